/*
 * Parses the four "event" commands and runs each on the worker pool against the shared EventBus.
 * handle() only recognises the command name synchronously. Argument reading, the bus call and the
 * answer all happen later in run() on a pool thread. Arguments are read in a fixed order and the
 * first missing or invalid one becomes the command's error, so later arguments go unchecked.
 */
#include "host/event_group.h"

#include "bridge/argument_reader.h"
#include "scripts/event.js.h"

#include <array>
#include <optional>
#include <utility>

namespace selvarine::host {

namespace {

enum class Command { Listen, Unlisten, Emit, EmitTo };

// A linear search over the four names with an exact, case-sensitive match.
std::optional<Command> command_named(std::string_view name)
{
    constexpr std::array<std::pair<std::string_view, Command>, 4> COMMANDS { {
        { "listen", Command::Listen },
        { "unlisten", Command::Unlisten },
        { "emit", Command::Emit },
        { "emit_to", Command::EmitTo },
    } };
    for (const auto& [text, command] : COMMANDS) {
        if (text == name)
            return command;
    }
    return std::nullopt;
}

// The optional "payload" as JSON text; absent and null both read as "null".
Result<std::string> read_payload(const bridge::ArgumentReader& arguments)
{
    // Reader errors are passed on unchanged. An empty optional means the member is absent.
    auto payload = arguments.optional<Json>("payload");
    if (!payload)
        return std::unexpected(std::move(payload.error()));
    if (!*payload)
        return std::string(NO_PAYLOAD);
    return to_json_text(**payload);
}

// The command's answer as JSON text, or its error.
Result<OrderedJson> run(EventBus& bus, Command command, const bridge::CommandCall& call)
{
    bridge::ArgumentReader arguments(call.invocation.command, call.invocation.body);
    switch (command) {
    case Command::Listen: {
        auto name = arguments.required<EventName>("event");
        if (!name)
            return std::unexpected(std::move(name.error()));
        auto target = arguments.required<EventDestination>("target");
        if (!target)
            return std::unexpected(std::move(target.error()));
        auto handler = arguments.required<bridge::CallbackId>("handler");
        if (!handler)
            return std::unexpected(std::move(handler.error()));
        // The listener belongs to the calling web view, whatever labels the page sends in its
        // arguments.
        auto id = bus.listen(call.caller.webview_label, *name, *target, *handler);
        if (!id)
            return std::unexpected(std::move(id.error()));
        // The answer is the new id as a JSON number. The Unlisten command takes this value back as
        // `eventId`.
        return OrderedJson(*id);
    }
    case Command::Unlisten: {
        auto name = arguments.required<EventName>("event");
        if (!name)
            return std::unexpected(std::move(name.error()));
        auto id = arguments.required<ListenerId>("eventId");
        if (!id)
            return std::unexpected(std::move(id.error()));
        // Answers null even for an id or name that was never registered, because the registry
        // ignores unknown ones.
        bus.unlisten(*name, *id);
        return OrderedJson(nullptr);
    }
    case Command::Emit: {
        auto name = arguments.required<EventName>("event");
        if (!name)
            return std::unexpected(std::move(name.error()));
        auto payload = read_payload(arguments);
        if (!payload)
            return std::unexpected(std::move(payload.error()));
        if (auto emitted = bus.emit(*name, std::move(*payload)); !emitted)
            return std::unexpected(std::move(emitted.error()));
        return OrderedJson(nullptr);
    }
    case Command::EmitTo: {
        // emit_to reads `target` before `event`, so a call missing both reports the target.
        auto target = arguments.required<EventDestination>("target");
        if (!target)
            return std::unexpected(std::move(target.error()));
        auto name = arguments.required<EventName>("event");
        if (!name)
            return std::unexpected(std::move(name.error()));
        auto payload = read_payload(arguments);
        if (!payload)
            return std::unexpected(std::move(payload.error()));
        if (auto emitted = bus.emit_to(*target, *name, std::move(*payload)); !emitted)
            return std::unexpected(std::move(emitted.error()));
        return OrderedJson(nullptr);
    }
    }
    return OrderedJson(nullptr);
}

} // namespace

bool EventGroup::handle(bridge::CommandCall& call)
{
    auto command = command_named(call.invocation.command);
    if (!command)
        return false;
    // The bus is captured by reference and the command by value. The task runs after handle()
    // returns, so it must not touch handle()'s locals, and it receives the call again as
    // `running`.
    bridge::answer_on_pool(m_pool, call, [&bus = m_bus, command = *command](const bridge::CommandCall& running) {
        return run(bus, command, running);
    });
    // True means the group took the call; its answer comes from the pool task.
    return true;
}

std::string_view EventGroup::page_script() const
{
    return scripts::event;
}

} // namespace selvarine::host
