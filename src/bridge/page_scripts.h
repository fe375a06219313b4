#pragma once
// The scripts installed into every web view before the page's own scripts run.

#include "base/json.h"
#include "bridge/command_group.h" // CHANNEL_FETCH_COMMAND

#include <string>
#include <string_view>
#include <vector>

namespace selvarine::bridge {

struct PageScript {
    std::string source;
    // Installed into the top frame only; frames inside the page get nothing.
    bool main_frame_only = true;
};

// In installation order: message-handler shim, bootstrap, transport, metadata, core, then
// the command groups' own scripts.
using PageScriptSet = std::vector<PageScript>;

struct PageScriptValues {
    std::string_view invoke_key;
    std::string_view window_label;
    std::string_view webview_label;
};

// `group_scripts` are the groups' page scripts in CommandRegistry order (empty ones are
// skipped); each is installed wrapped in its own function scope.
PageScriptSet build_page_scripts(const PageScriptValues& values, const std::vector<std::string_view>& group_scripts);

// The window group's page script: starts window moves from drag regions.
std::string_view window_group_page_script();

// A value as inert script text: a JSON.parse call on a single-quoted string holding the
// compact JSON text (backslashes and single quotes escaped; non-ASCII written as \u escapes).
std::string json_parse_expression(const OrderedJson& value);
// A value as a JSON literal, which is also a valid script expression.
std::string json_literal(const OrderedJson& value);

} // namespace selvarine::bridge
