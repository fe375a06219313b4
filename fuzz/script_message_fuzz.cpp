// Script messages: any text as the page could post it. Parsed messages become
// invocations and their payloads go through the callback-script builder, as answers do.

#include "bridge/callback_script.h"
#include "bridge/http_text.h"
#include "bridge/script_message.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace selvarine::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto message = parse_script_message(text);
    if (!message) {
        (void)console_error_script(message.error().message);
        return 0;
    }
    (void)CallbackScript::for_json(message->callback, selvarine::to_json_text(message->payload));
    (void)CallbackScript::for_json(message->error, message->command);
    for (const auto& [name, value] : message->headers.entries())
        if (!is_http_token(name) || !is_http_field_value(value))
            __builtin_trap();
    return 0;
}
