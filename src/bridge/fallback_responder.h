#pragma once
// Answers to script-message invocations: evaluated in the page as callback scripts, or,
// where allowed, handed to a channel so that no large script is evaluated.

#include "bridge/command_group.h"
#include "bridge/invocation.h"

#include <functional>
#include <string>
#include <string_view>

namespace selvarine::bridge {

// Hands a script to the web view's main frame (the transport posts it to the GUI loop).
using EvaluateScript = std::move_only_function<void(std::string script)>;
// Sends a body to a page callback through a channel without index.
using ChannelSend = std::move_only_function<void(CallbackId callback, Payload body)>;

enum class FallbackRoute { Channel, Script };

// A channel may carry the answer unless the command is the channel fetch itself (which
// would loop) or the page said the bridge scheme is blocked (a channel fetches through it).
bool channel_may_carry(std::string_view command, bool custom_protocol_ipc_blocked);

// The route of a successful answer: raw bytes always go by channel when allowed; JSON
// text only when it is an object or array.
FallbackRoute fallback_route(std::string_view command, bool custom_protocol_ipc_blocked, const Payload& payload);

class FallbackResponder final : public ResponseSink {
public:
    // Without `channel`, answers that could go by channel are evaluated directly too.
    FallbackResponder(EvaluateScript evaluate, bool custom_protocol_ipc_blocked, ChannelSend channel = {});

    void deliver(const AnswerRoute& route, InvocationResult result) override;

private:
    // The error callback with `json_text`, or with the failure's description when the
    // text is not JSON.
    void evaluate_error(CallbackId error, std::string_view json_text);
    void evaluate_json(const AnswerRoute& route, std::string_view json_text);

    EvaluateScript m_evaluate;
    ChannelSend m_channel;
    bool m_custom_protocol_ipc_blocked;
};

} // namespace selvarine::bridge
