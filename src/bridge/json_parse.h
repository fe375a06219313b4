#pragma once
// Parsing JSON that a page sent. Values nested deeper than JSON_NESTING_LIMIT are
// refused: copying, comparing or serialising a JSON value recurses once per level, and a
// few hundred kilobytes of brackets would otherwise overflow the stack of whichever
// command touches the value.

#include "base/json.h"
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace selvarine::bridge {

// Arrays and objects may nest this many levels (the outermost one included).
inline constexpr std::size_t JSON_NESTING_LIMIT = 128;
inline constexpr std::string_view JSON_NESTING_ERROR = "recursion limit exceeded";

// One JSON value; fails with the parser's description.
Result<Json> parse_json(std::string_view text);
Result<Json> parse_json(std::span<const std::uint8_t> bytes);

namespace detail {
// The JSON library's own parser with the same nesting limit: what parse_json must agree
// with on every input (tests and fuzzing compare the two).
Result<Json> parse_json_by_library(std::span<const std::uint8_t> bytes);
} // namespace detail

} // namespace selvarine::bridge
