#include "bridge/dispatcher.h"

#include "bridge/access.h"
#include "bridge/fallback_responder.h"

namespace selvarine::bridge {

CommandName split_command(std::string_view command)
{
    if (!command.starts_with(GROUP_COMMAND_PREFIX))
        return {};
    std::string_view rest = command.substr(GROUP_COMMAND_PREFIX.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return { .is_group_command = true, .group = rest, .name = {} };
    std::string_view name = rest.substr(bar + 1);
    return { .is_group_command = true, .group = rest.substr(0, bar), .name = name.substr(0, name.find('|')) };
}

BridgeDispatcher::BridgeDispatcher(InvokeKey key, const AccessAuthority& access, const CommandRegistry& registry,
    std::FILE* diagnostics)
    : m_key(std::move(key))
    , m_access(access)
    , m_registry(registry)
    , m_diagnostics(diagnostics)
{
}

void BridgeDispatcher::report_key_mismatch(std::string_view received) const
{
    // Written as a JSON string so that whatever the page sent stays on one line. The
    // expected key is never written.
    std::string line = "invoke key mismatch: received " + to_json_text(Json(std::string(received))) + "\n";
    std::fwrite(line.data(), 1, line.size(), m_diagnostics);
    std::fflush(m_diagnostics);
}

void BridgeDispatcher::dispatch(CallerContext caller, Invocation invocation, InvocationResponder responder) const
{
    // `origin` points into `invocation.url`: use it only before the invocation moves.
    Origin origin = AccessAuthority::classify(invocation.url);

    if (!m_key.matches(invocation.invoke_key)) {
        report_key_mismatch(invocation.invoke_key);
        return; // the responder dies unanswered: the page's promise stays pending
    }

    auto admitted = m_access.resolve(invocation.command, caller.window_label, caller.webview_label, origin);

    const std::string& command = invocation.command;
    CommandName parts = split_command(command);

    bool checked = parts.is_group_command || origin.kind == Origin::Kind::Remote || m_access.has_application_manifest();
    if (checked && !admitted && command != CHANNEL_FETCH_COMMAND) {
        responder.reject("Command " + command + " not allowed by ACL");
        return;
    }

    if (!parts.is_group_command) {
        // The application defines no commands of its own.
        responder.reject("Command " + command + " not found");
        return;
    }

    CommandGroup* group = m_registry.find(parts.group);
    if (!group) {
        responder.reject("plugin " + std::string(parts.group) + " not found");
        return;
    }

    // The group sees its own command name; trimmed in place, without a new string.
    auto name_offset = static_cast<std::size_t>(parts.name.data() - command.data());
    auto name_size = parts.name.size();
    if (parts.name.empty())
        invocation.command.clear();
    else
        invocation.command.erase(name_offset + name_size).erase(0, name_offset);

    CommandCall call {
        .invocation = std::move(invocation),
        .responder = std::move(responder),
        .access = admitted ? std::move(*admitted) : std::vector<const AccessEntry*> {},
        .caller = std::move(caller),
    };
    if (!group->handle(call))
        call.responder.reject("Command " + call.invocation.command + " not found");
}

} // namespace selvarine::bridge
