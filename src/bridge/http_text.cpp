/*
 * Byte-level checks on header text and on UTF-8. The token and field-value predicates test each
 * byte against a fixed set, and parse_decimal_u32 reads a bounded decimal. utf8_sequence measures
 * one UTF-8 sequence, so utf8_lossy can walk a buffer one sequence at a time, copying well-formed
 * sequences and writing U+FFFD for each ill-formed subpart.
 */
#include "bridge/http_text.h"

namespace selvarine::bridge {

namespace {

// The tchar set is ASCII letters, digits and the fifteen listed symbols; separators such as '(',
// ':' or space, and every byte at or above 0x80, are refused.
bool is_tchar(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

} // namespace

int utf8_sequence(std::string_view s)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    int needed;
    // These bounds apply to the first continuation byte only. E0, ED, F0 and F4 narrow them to
    // exclude overlong forms, surrogates and code points past U+10FFFF, and after one byte the
    // loop resets them to 80..BF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    // A failure at continuation i returns -i, the number of bytes checked so far. E0 80 gives -1
    // because 80 is below A0, and F0 90 80 at the end of input gives -3.
    for (int i = 1; i <= needed; ++i) {
        if (static_cast<std::size_t>(i) >= s.size())
            return -i;
        unsigned char c = byte(static_cast<std::size_t>(i));
        if (c < low || c > high)
            return -i;
        low = 0x80;
        high = 0xBF;
    }
    return needed + 1;
}

bool is_visible_ascii(std::string_view text)
{
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c != '\t' && (c < 0x20 || c >= 0x7F))
            return false;
    }
    return true;
}

bool is_http_token(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!is_tchar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool is_http_field_value(std::string_view text)
{
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The check runs after every digit, so value is at most 0xFFFFFFFF before the next
        // multiply and never overflows 64 bits; "4294967296" fails on its last digit.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        int length = utf8_sequence(bytes);
        if (length > 0) {
            out.append(bytes.substr(0, static_cast<std::size_t>(length)));
            bytes.remove_prefix(static_cast<std::size_t>(length));
        } else {
            out.append("\xEF\xBF\xBD");
            // The whole maximal subpart is skipped, so a truncated "\xE0\xA0" at the end yields
            // one U+FFFD, not two.
            bytes.remove_prefix(static_cast<std::size_t>(-length));
        }
    }
    return out;
}

} // namespace selvarine::bridge
