#pragma once
// JSON types. Parsed input uses Json; values written back to pages use OrderedJson so
// that object keys keep the order in which they were inserted.

#include <nlohmann/json.hpp>

namespace selvarine {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact serialisation (no spaces), as every text sent to a page is written.
// Invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string to_json_text(const OrderedJson& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string to_json_text(const Json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace selvarine
