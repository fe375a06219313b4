#pragma once
// Command groups: named sets of commands that the dispatcher routes invocations to.

#include "bridge/invocation.h"

#include <string>
#include <string_view>
#include <vector>

namespace selvarine::bridge {

struct AccessEntry;

// The channel-data command: exempt from authorization, known by name to the page scripts.
inline constexpr std::string_view CHANNEL_FETCH_COMMAND = "plugin:__ORVAN_CHANNEL__|fetch";

// The window and web view that sent an invocation.
struct CallerContext {
    std::string window_label;
    std::string webview_label;
};

// One routed call. `invocation.command` holds the command's own name (no group prefix).
struct CommandCall {
    Invocation invocation;
    InvocationResponder responder;
    std::vector<const AccessEntry*> access; // the entries that admitted the call
    CallerContext caller;
};

class CommandGroup {
public:
    virtual ~CommandGroup() = default;
    virtual std::string_view name() const = 0;
    // Returns false when the group has no command of that name (the call is left intact).
    // A recognised call may be moved from and answered now or later, from any thread.
    virtual bool handle(CommandCall& call) = 0;
    // The group's page script (installed wrapped in a function scope), or empty.
    virtual std::string_view page_script() const { return {}; }
};

} // namespace selvarine::bridge
