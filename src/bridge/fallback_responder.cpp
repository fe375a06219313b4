#include "bridge/fallback_responder.h"

#include "bridge/callback_script.h"

namespace selvarine::bridge {

namespace {

// The one failure a callback script can have: text that is not JSON. Its description
// becomes a JSON string, which always builds.
std::string error_script(CallbackId error, const Error& failure)
{
    return CallbackScript::for_json(error, to_json_text(Json(failure.message))).value();
}

} // namespace

bool channel_may_carry(std::string_view command, bool custom_protocol_ipc_blocked)
{
    return !custom_protocol_ipc_blocked && command != CHANNEL_FETCH_COMMAND;
}

FallbackRoute fallback_route(std::string_view command, bool custom_protocol_ipc_blocked, const Payload& payload)
{
    if (!channel_may_carry(command, custom_protocol_ipc_blocked))
        return FallbackRoute::Script;
    if (const auto* json = std::get_if<JsonText>(&payload)) {
        bool structured = !json->text.empty() && (json->text.front() == '{' || json->text.front() == '[');
        return structured ? FallbackRoute::Channel : FallbackRoute::Script;
    }
    return FallbackRoute::Channel;
}

FallbackResponder::FallbackResponder(EvaluateScript evaluate, bool custom_protocol_ipc_blocked, ChannelSend channel)
    : m_evaluate(std::move(evaluate))
    , m_channel(std::move(channel))
    , m_custom_protocol_ipc_blocked(custom_protocol_ipc_blocked)
{
}

void FallbackResponder::evaluate_error(CallbackId error, std::string_view json_text)
{
    auto script = CallbackScript::for_json(error, json_text);
    m_evaluate(script ? std::move(*script) : error_script(error, script.error()));
}

void FallbackResponder::evaluate_json(const AnswerRoute& route, std::string_view json_text)
{
    auto script = CallbackScript::for_json(route.callback, json_text);
    m_evaluate(script ? std::move(*script) : error_script(route.error, script.error()));
}

void FallbackResponder::deliver(const AnswerRoute& route, InvocationResult result)
{
    if (!result) {
        evaluate_error(route.error, result.error().text);
        return;
    }
    Payload& payload = *result;
    auto route_kind = fallback_route(route.command, m_custom_protocol_ipc_blocked, payload);
    // FIXME: until channels exist the transport passes no sender and channel answers are
    // evaluated directly, which is what the page expects while the scheme is blocked.
    if (route_kind == FallbackRoute::Channel && m_channel) {
        if (const auto* json = std::get_if<JsonText>(&payload); json && !Json::accept(json->text)) {
            // Same outcome as the script path: the text never reaches the page.
            evaluate_json(route, json->text);
            return;
        }
        m_channel(route.callback, std::move(payload));
        return;
    }
    if (const auto* json = std::get_if<JsonText>(&payload))
        evaluate_json(route, json->text);
    else
        m_evaluate(CallbackScript::for_bytes(route.callback, std::get<Bytes>(payload)));
}

} // namespace selvarine::bridge
