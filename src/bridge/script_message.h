#pragma once
// The script-message fallback's wire format: one JSON object posted by the page to
// the "ipc" message handler after a bridge-scheme request failed.

#include "bridge/invocation.h"

#include <string>
#include <string_view>

namespace selvarine::bridge {

struct ScriptMessage {
    std::string command;
    CallbackId callback = 0;
    CallbackId error = 0;
    Json payload;
    HeaderMap headers;                        // options.headers
    bool custom_protocol_ipc_blocked = false; // options.customProtocolIpcBlocked
    std::string invoke_key;
};

// Members "cmd", "callback", "error", "payload" and "__ORVAN_INVOKE_KEY__" are required,
// "options" is optional, others are ignored; a repeated member is an error. Failure
// texts follow the decoder ("missing field `cmd`", "duplicate field `cmd`",
// "invalid type: …", "invalid header `{name}` `{value}`").
Result<ScriptMessage> parse_script_message(std::string_view text);

// The invocation of a parsed message; `page_url` is the web view's current URL.
Invocation script_message_invocation(ScriptMessage message, url::Url page_url);

// "console.error({message as a JSON string})": how a parse failure is reported in the page.
std::string console_error_script(std::string_view message);

} // namespace selvarine::bridge
