/*
 * Converts a domain to its ASCII form for the URL parser. ASCII input is only lower-cased.
 * Otherwise the domain is split into labels at four full-stop characters, and each label goes
 * through label_to_ascii, which lower-cases plain ASCII labels and hands the rest to libidn2 for
 * UTS #46 mapping and validation. libidn2 answers in ASCII, so mapped labels are decoded back from
 * Punycode by the local decoder and re-encoded by the local encoder only when non-ASCII code
 * points remain. Labels refused only for hyphens or length are retried piece by piece.
 */
#include "bridge/urlpattern/idna.h"

#include "bridge/urlpattern/unicode.h"

#include <idn2.h>

#include <cstdint>
#include <memory>

namespace selvarine::url::detail {

namespace {

// --- Punycode (RFC 3492) ----------------------------------------------------------

constexpr std::uint32_t BASE = 36, T_MIN = 1, T_MAX = 26, SKEW = 38, DAMP = 700, INITIAL_BIAS = 72, INITIAL_N = 128;

// RFC 3492 bias adaptation. The delta is damped (by 700 after the first code point, by 2 after
// later ones) and raised by delta / points. It is then cut by 35 per step while above 455, each
// step adding 36. Example: adapt(1000, 1, true) damps to 1, adds 1 to reach 2, skips the loop and
// returns 36*2/40 = 1.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first)
{
    delta = first ? delta / DAMP : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((BASE - T_MIN) * T_MAX) / 2) {
        delta /= BASE - T_MIN;
        k += BASE;
    }
    return k + (BASE - T_MIN + 1) * delta / (delta + SKEW);
}

// Digit values 0 to 25 become 'a' to 'z' and 26 to 35 become '0' to '9'; 27 gives '1'.
char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Basic code points are copied first, followed by '-' only when there were any. Each remaining
// code point, taken in increasing order, then adds a delta that counts both its step in value and
// its position among the code points handled so far.
std::optional<std::string> punycode_encode(std::u32string_view input)
{
    std::string out;
    for (char32_t c : input) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
    }
    const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0)
        out.push_back('-');
    std::uint32_t n = INITIAL_N, delta = 0, bias = INITIAL_BIAS;
    const auto total = static_cast<std::uint32_t>(input.size());
    while (handled < total) {
        std::uint32_t m = UINT32_MAX;
        for (char32_t c : input) {
            if (c >= n && c < m)
                m = c;
        }
        // A delta that would overflow 32 bits fails the label instead of wrapping.
        if ((m - n) > (UINT32_MAX - delta) / (handled + 1))
            return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0)
                return std::nullopt;
            if (c == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = BASE;; k += BASE) {
                    // The threshold is clamped between 1 and 26: with the initial bias 72, k = 36
                    // and k = 72 give 1, and k = 108 reaches bias + 26 and gives 26.
                    const std::uint32_t t = k <= bias ? T_MIN : (k >= bias + T_MAX ? T_MAX : k - bias);
                    if (q < t)
                        break;
                    out.push_back(encode_digit(t + (q - t) % (BASE - t)));
                    q = (q - t) / (BASE - t);
                }
                out.push_back(encode_digit(q));
                bias = adapt(delta, handled + 1, handled == basic);
                delta = 0;
                ++handled;
            }
        }
        ++delta;
        ++n;
    }
    return out;
}

// Everything before the last '-' is taken as basic code points and must be ASCII; without a '-',
// the whole input is encoded deltas. Digits are read case-insensitively, and each decoded value
// splits into a code point step (i / length) and an insertion position (i % length).
std::optional<std::u32string> punycode_decode(std::string_view input)
{
    std::u32string out;
    size_t basic_end = input.rfind('-');
    if (basic_end == std::string_view::npos) {
        basic_end = 0;
    } else {
        for (size_t i = 0; i < basic_end; ++i) {
            const auto c = static_cast<unsigned char>(input[i]);
            if (c >= 0x80)
                return std::nullopt;
            out.push_back(c);
        }
        ++basic_end;
    }
    std::uint32_t n = INITIAL_N, i = 0, bias = INITIAL_BIAS;
    for (size_t pos = basic_end; pos < input.size();) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = BASE;; k += BASE) {
            if (pos >= input.size())
                return std::nullopt;
            const auto c = static_cast<unsigned char>(input[pos++]);
            std::uint32_t digit = 0;
            if (c >= 'a' && c <= 'z')
                digit = c - 'a';
            else if (c >= 'A' && c <= 'Z')
                digit = c - 'A';
            else if (c >= '0' && c <= '9')
                digit = c - '0' + 26;
            else
                return std::nullopt;
            if (digit > (UINT32_MAX - i) / w)
                return std::nullopt;
            i += digit * w;
            const std::uint32_t t = k <= bias ? T_MIN : (k >= bias + T_MAX ? T_MAX : k - bias);
            if (digit < t)
                break;
            if (w > UINT32_MAX / (BASE - t))
                return std::nullopt;
            w *= BASE - t;
        }
        const auto length = static_cast<std::uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, length, old_i == 0);
        // Raising n past U+10FFFF is refused before the addition, so n cannot wrap; surrogates are
        // refused just below.
        if (i / length > 0x10FFFF - n)
            return std::nullopt;
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
            return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

// --- UTS #46 through libidn2 ------------------------------------------------------

bool is_label_separator(char32_t c) { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

// The characters that transitional and non-transitional processing treat differently.
bool has_deviation_character(std::u32string_view label)
{
    for (char32_t c : label) {
        if (c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D)
            return true;
    }
    return false;
}

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

// HyphenOrLength marks the libidn2 errors that map_label works around by splitting; every other
// failure is final.
enum class MapError { Invalid, HyphenOrLength };

// error is only meaningful when label is nullopt.
struct Mapped {
    std::optional<std::u32string> label;
    MapError error = MapError::Invalid;
};

// Maps and validates one label with libidn2 and returns it in Unicode form.
Mapped map_label_whole(std::u32string_view label)
{
    const std::string utf8 = encode_utf8(label);
    char* raw = nullptr;
    int rc = idn2_to_ascii_8z(utf8.c_str(), &raw, IDN2_NONTRANSITIONAL);
    std::unique_ptr<char, Idn2Free> out(raw);
    // libidn2 applies IDNA2008's repertoire on top of UTS #46, refusing symbols such as
    // U+2603 that UTS #46 keeps. Transitional processing does not, and gives the same
    // mapping whenever the label holds none of the four deviation characters.
    if (rc == IDN2_DISALLOWED && !has_deviation_character(label)) {
        raw = nullptr;
        rc = idn2_to_ascii_8z(utf8.c_str(), &raw, IDN2_TRANSITIONAL);
        out.reset(raw);
    }
    // Classified separately so that map_label can tell a hyphen or length refusal from a refusal
    // of the characters themselves.
    if (rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND || rc == IDN2_PUNYCODE_BIG_OUTPUT || rc == IDN2_TOO_BIG_LABEL
        || rc == IDN2_TOO_BIG_DOMAIN)
        return { std::nullopt, MapError::HyphenOrLength };
    if (rc != IDN2_OK || !out)
        return { std::nullopt, MapError::Invalid };
    const std::string_view ascii(out.get());
    // An "xn--" answer is decoded back to Unicode so the caller gets the mapped code points, which
    // lets pieces be joined. An ASCII answer is passed on as code points.
    if (ascii.size() >= 4 && ascii.substr(0, 4) == "xn--") {
        auto decoded = punycode_decode(ascii.substr(4));
        if (!decoded)
            return { std::nullopt, MapError::Invalid };
        return { std::move(decoded), MapError::Invalid };
    }
    return { decode_utf8(ascii), MapError::Invalid };
}

// The URL standard turns off UTS #46's hyphen checks and DNS length limits, which
// libidn2 always applies. When those are the only objection, the label is mapped in
// pieces: split at ASCII hyphens (kept as they are), and long pieces further before
// ASCII letters or digits (which never combine with what precedes them).
std::optional<std::u32string> map_label(std::u32string_view label)
{
    // A label that mapped whole, or that failed for any other reason, is final.
    Mapped whole = map_label_whole(label);
    if (whole.label || whole.error == MapError::Invalid)
        return std::move(whole.label);

    constexpr size_t PIECE_LIMIT = 16;
    std::u32string result;
    size_t start = 0;
    // Maps label[start, end) and appends the result; an empty range, as between two adjacent
    // hyphens, adds nothing.
    const auto flush = [&](size_t end) -> bool {
        if (end == start)
            return true;
        Mapped piece = map_label_whole(label.substr(start, end - start));
        if (!piece.label)
            return false;
        result += *piece.label;
        start = end;
        return true;
    };
    for (size_t i = 0; i < label.size(); ++i) {
        const char32_t c = label[i];
        if (c == '-') {
            if (!flush(i))
                return std::nullopt;
            result.push_back('-');
            start = i + 1;
            continue;
        }
        const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Once a piece holds 16 code points, it is cut before the next ASCII letter or digit; a
        // run of 40 such characters gives pieces of 16, 16 and 8.
        if (ascii_alnum && i - start >= PIECE_LIMIT && !flush(i))
            return std::nullopt;
    }
    if (!flush(label.size()))
        return std::nullopt;
    return result;
}

// An empty label stays empty, so a domain ending in a separator keeps its trailing '.'. Plain
// ASCII labels are only lower-cased, except those starting with "xn--", which go through libidn2
// to be checked. A mapped result that is all ASCII is used as it is; otherwise it is
// Punycode-encoded behind "xn--".
std::optional<std::string> label_to_ascii(std::u32string_view label)
{
    if (label.empty())
        return std::string();
    bool plain_ascii = true;
    for (char32_t c : label)
        plain_ascii = plain_ascii && c < 0x80;
    if (plain_ascii) {
        std::string lower = encode_utf8(label);
        for (char& ch : lower) {
            if (ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch - 'A' + 'a');
        }
        if (lower.rfind("xn--", 0) != 0)
            return lower;
    }
    auto mapped = map_label(label);
    if (!mapped)
        return std::nullopt;
    bool ascii = true;
    for (char32_t c : *mapped)
        ascii = ascii && c < 0x80;
    if (ascii)
        return encode_utf8(*mapped);
    auto encoded = punycode_encode(*mapped);
    if (!encoded)
        return std::nullopt;
    return "xn--" + *encoded;
}

} // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain)
{
    bool ascii = true;
    for (char ch : domain)
        ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    std::string result;
    if (ascii) {
        // An ASCII domain is only lower-cased, "xn--" labels included.
        result = domain;
        for (char& ch : result) {
            if (ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch - 'A' + 'a');
        }
    } else {
        const std::u32string input = decode_utf8(domain);
        size_t start = 0;
        // i runs one past the end so the last label is converted too. Each separator (U+002E,
        // U+3002, U+FF0E or U+FF61) is written as '.', so "a", U+3002, "b" gives "a.b".
        for (size_t i = 0; i <= input.size(); ++i) {
            if (i < input.size() && !is_label_separator(input[i]))
                continue;
            auto label = label_to_ascii(std::u32string_view(input).substr(start, i - start));
            if (!label)
                return std::nullopt;
            if (start != 0)
                result.push_back('.');
            result += *label;
            start = i + 1;
        }
    }
    // An empty result, as from an empty domain, is refused.
    if (result.empty())
        return std::nullopt;
    return result;
}

} // namespace selvarine::url::detail
