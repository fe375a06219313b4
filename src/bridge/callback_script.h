#pragma once
// CallbackScript: "window.__ORVAN_INTERNALS__.runCallback({id}, {value})", the script by
// which the host hands one value to a page callback.

#include "base/result.h"
#include "bridge/invocation.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace selvarine::bridge {

struct CallbackScript {
    // JSON text longer than this that starts with '{' or '[' is written as a JSON.parse
    // call, which the page's engine parses faster than a large literal.
    static constexpr std::size_t JSON_PARSE_THRESHOLD = 10240;
    // A JSON.parse call this long or longer is not built; the literal is used instead.
    static constexpr std::size_t JSON_PARSE_CALL_LIMIT = 1073741822;

    // Fails with the parser's description when `json_text` is not one JSON value.
    static Result<std::string> for_json(CallbackId id, std::string_view json_text);
    // The bytes as a JSON array of numbers, under the same rule as JSON text.
    static std::string for_bytes(CallbackId id, std::span<const std::uint8_t> bytes);
    // Any JavaScript expression as the value; the caller vouches for it.
    static std::string with_expression(CallbackId id, std::string_view expression);

    // Appends the expression for already validated JSON text (plain or JSON.parse form).
    static void append_json_value(std::string& out, std::string_view json_text);
};

} // namespace selvarine::bridge
