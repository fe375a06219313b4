#pragma once
// UTF-8 helpers shared by the URL parser and the pattern code.

#include <string>
#include <string_view>

namespace selvarine::url::detail {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes UTF-8; every maximal invalid subsequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view input);

// Decodes one code point at `pos` (advancing it); invalid bytes give U+FFFD.
char32_t next_code_point(std::string_view input, size_t& pos);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view input);

} // namespace selvarine::url::detail
