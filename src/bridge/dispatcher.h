#pragma once
// Routes every invocation, from either transport: invoke-key check, authorization, then
// the command group that owns the command.

#include "bridge/command_registry.h"
#include "bridge/invocation.h"
#include "bridge/invoke_key.h"

#include <cstdio>
#include <string_view>

namespace selvarine::bridge {

class AccessAuthority;

inline constexpr std::string_view GROUP_COMMAND_PREFIX = "plugin:";

// A command name split as the dispatcher reads it: "plugin:<group>|<name>[|ignored…]".
struct CommandName {
    bool is_group_command = false;
    std::string_view group; // empty for application commands
    std::string_view name;  // the command's own name; empty when there is no '|'
};
CommandName split_command(std::string_view command);

class BridgeDispatcher {
public:
    // `access` and `registry` must outlive the dispatcher. `diagnostics` receives the one
    // line written on an invoke-key mismatch (standard error by default).
    BridgeDispatcher(InvokeKey key, const AccessAuthority& access, const CommandRegistry& registry,
        std::FILE* diagnostics = stderr);

    // Answers through `responder` unless the invoke key does not match, in which case the
    // invocation is dropped unanswered. Main thread (both transports deliver there).
    void dispatch(CallerContext caller, Invocation invocation, InvocationResponder responder) const;

    const InvokeKey& invoke_key() const { return m_key; }

private:
    void report_key_mismatch(std::string_view received) const;

    InvokeKey m_key;
    const AccessAuthority& m_access;
    const CommandRegistry& m_registry;
    std::FILE* m_diagnostics;
};

} // namespace selvarine::bridge
