/*
 * Converts between UTF-8 bytes and code points. next_code_point reads one sequence at a time and
 * checks each continuation byte against a range chosen by the lead byte. decode_utf8 runs it over
 * a whole string. append_utf8 and encode_utf8 go the other way, writing surrogates and values
 * above U+10FFFF as U+FFFD, so their output is always well-formed UTF-8.
 */
#include "bridge/urlpattern/unicode.h"

namespace selvarine::url::detail {

char32_t next_code_point(std::string_view input, size_t& pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(input[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t needed = 0;
    char32_t value = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        // Bytes 80..C1 and F5..FF cannot start a sequence, so exactly one byte is consumed. For
        // example, a lone 0xC0 yields U+FFFD and decoding resumes at the next byte.
        ++pos;
        return REPLACEMENT_CHARACTER;
    }
    size_t i = pos + 1;
    for (size_t k = 0; k < needed; ++k, ++i) {
        if (i >= input.size() || byte(i) < lower || byte(i) > upper) {
            // Example: for E2 82 41, the check fails at 41, so pos stops there. The caller gets
            // U+FFFD and then decodes 'A' on the next call.
            pos = i; // the maximal subpart read so far is replaced; the offending byte is re-read
            return REPLACEMENT_CHARACTER;
        }
        lower = 0x80;
        upper = 0xBF;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    return value;
}

std::u32string decode_utf8(std::string_view input)
{
    std::u32string out;
    // Each byte yields at most one code point, so the input size is an upper bound on the output
    // length.
    out.reserve(input.size());
    size_t pos = 0;
    while (pos < input.size())
        out.push_back(next_code_point(input, pos));
    return out;
}

void append_utf8(std::string& out, char32_t c)
{
    // Surrogate code points have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF)
        c = REPLACEMENT_CHARACTER;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Out-of-range values recurse once with U+FFFD, which takes the 3-byte branch and ends the
        // recursion.
        append_utf8(out, REPLACEMENT_CHARACTER);
    }
}

std::string encode_utf8(std::u32string_view input)
{
    std::string out;
    // Each code point takes at least one byte, so this is a lower bound on the output size.
    out.reserve(input.size());
    for (char32_t c : input)
        append_utf8(out, c);
    return out;
}

} // namespace selvarine::url::detail
