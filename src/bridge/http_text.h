#pragma once
// Small checks on HTTP header text shared by both bridge transports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selvarine::bridge {

// Every byte is a visible ASCII character or a horizontal tab.
bool is_visible_ascii(std::string_view text);
// RFC 9110 token: one or more of the "tchar" characters.
bool is_http_token(std::string_view text);
// A valid header field value: no control characters other than tab, no DEL. Bytes
// above 0x7F (UTF-8) are allowed.
bool is_http_field_value(std::string_view text);
// Decimal unsigned 32-bit number with an optional leading '+' and nothing else.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
// Length of the well-formed UTF-8 sequence at the start of `bytes` (not empty), or the
// negated length of its maximal ill-formed subpart (at least 1).
int utf8_sequence(std::string_view bytes);
// Replaces every ill-formed UTF-8 sequence with U+FFFD (one per maximal subpart).
std::string utf8_lossy(std::string_view bytes);

} // namespace selvarine::bridge
