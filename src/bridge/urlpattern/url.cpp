/*
 * Parses URLs as a state machine over code points and parses hosts as domains, IPv4, IPv6 or
 * opaque text, with percent-encoding and serialization helpers. Url::parse converts the optional
 * base Url back into a UrlRecord with UrlAccess::record_of and runs basic_parse to fill a fresh
 * record. UrlAccess::from_record then writes that record into one href string and records the
 * begin/end span of each component, and Url's accessors return slices of href by those spans.
 * basic_parse can also start in a given state (a state override) to change one component of an
 * existing record. In that mode it returns as soon as that component is done.
 */
#include "bridge/urlpattern/url.h"

#include "bridge/urlpattern/idna.h"
#include "bridge/urlpattern/unicode.h"
#include "bridge/urlpattern/url_record.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace selvarine::url {

namespace detail {

namespace {

// This sentinel is what code_point_at and parse_ipv6's at() return outside the input. No decoded
// code point can equal it, because decoding yields at most U+10FFFF.
constexpr char32_t END_OF_INPUT = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char32_t to_ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The precondition is that c is a hex digit. For example, 'F' lowers to 'f', giving 'f' - 'a' + 10
// = 15.
unsigned hex_value(char32_t c)
{
    if (is_ascii_digit(c))
        return c - '0';
    return to_ascii_lower(c) - 'a' + 10;
}

// Every byte outside printable ASCII is encoded in every set, including all bytes of multi-byte
// UTF-8. Each set then lists its extra printable characters. Path contains all of Query and
// Fragment, Userinfo extends Path, and Component extends Userinfo.
bool in_encode_set(unsigned char byte, EncodeSet set)
{
    if (byte < 0x20 || byte > 0x7E)
        return true;
    const auto in = [byte](std::string_view chars) { return chars.find(static_cast<char>(byte)) != std::string_view::npos; };
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return in(" \"<>`");
    case EncodeSet::Query:
        return in(" \"#<>");
    case EncodeSet::SpecialQuery:
        return in(" \"#<>'");
    case EncodeSet::Path:
        return in(" \"#<>?^`{}");
    case EncodeSet::Userinfo:
        return in(" \"#<>?^`{}/:;=@[\\]|");
    case EncodeSet::Component:
        return in(" \"#<>?^`{}/:;=@[\\]|$%&+,");
    }
    // This is reached only for a value that matches none of the enumerators.
    return true;
}

// Uses uppercase hex. For example, 0xE9 becomes "%E9".
void percent_encode_byte(std::string& out, unsigned char byte)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(HEX[byte >> 4]);
    out.push_back(HEX[byte & 0xF]);
}

// The code point is expanded to UTF-8 first, and each byte is tested separately. For example,
// U+00E9 becomes C3 A9, which is written as "%C3%A9" in every set because both bytes are at least
// 0x80.
void percent_encode_code_point(std::string& out, char32_t c, EncodeSet set)
{
    std::string bytes;
    append_utf8(bytes, c);
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (in_encode_set(byte, set))
            percent_encode_byte(out, byte);
        else
            out.push_back(ch);
    }
}

// A '%' not followed by two hex digits is copied unchanged, so "%4" and "%zz" survive while "%41"
// becomes "A". The result is raw bytes and need not be valid UTF-8.
std::string percent_decode(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1]))
            && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16
                + hex_value(static_cast<unsigned char>(input[i + 2]))));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

bool is_forbidden_host_code_point(char32_t c)
{
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c)
{
    // Adds C0 controls, '%' and DEL to the host set. This check runs on the ASCII form of a domain
    // after percent-decoding.
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// --- IPv4 -------------------------------------------------------------------------

// Parses one dotted part; values beyond 2^32 saturate (they only need to compare as too big).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    // An empty part, as in "1..2", is not a number.
    if (input.empty())
        return std::nullopt;
    // A "0x" or "0X" prefix selects hex. A leading '0' followed by more characters selects octal,
    // and a lone "0" is decimal. For example, "0x1F" gives 31 and "010" gives 8, while "09" fails
    // because 9 is not an octal digit. "0x" with nothing after it reads as 0.
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        value = value * radix + digit;
        // Capping at 2^40 keeps value * 16 + 15 far below 2^64. The cap still exceeds every limit
        // parse_ipv4 compares against, the largest being 2^32.
        if (value > (std::uint64_t(1) << 40))
            value = std::uint64_t(1) << 40;
    }
    return value;
}

// Always returns at least one part, and empty parts are kept. For example, "a..b." gives "a", "",
// "b", "", and an empty input gives one empty part.
std::vector<std::string_view> split_on_dots(std::string_view input)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a host is sent to IPv4 parsing. One trailing empty part from a final dot is
// ignored, unless it is the only part.
bool ends_in_a_number(std::string_view input)
{
    auto parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // An all-decimal last part counts even when it is not a valid number, such as "09". Such a
    // host then goes to parse_ipv4 and fails there instead of being accepted as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    // This also catches hex and octal forms, such as "foo.0x7f".
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input)
{
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    // Every part except the last must fit in one byte.
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // The last part fills the remaining bytes: with n parts its limit is 256^(5-n). For example,
    // in "192.168.1", n = 3 and the limit is 2^16. The result is 1 + (192 << 24) + (168 << 16),
    // which is 192.168.0.1. numbers is never empty here.
    const std::uint64_t limit = std::uint64_t(1) << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::nullopt;
    std::uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address)
{
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((address >> (8 * i)) & 0xFF);
        if (i != 0)
            out.push_back('.');
    }
    return out;
}

// --- IPv6 -------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input)
{
    // The address is parsed as eight 16-bit pieces. compress holds the piece index where "::"
    // appeared, and the pieces written after it are moved to the end at the finish.
    std::array<std::uint16_t, 8> address {};
    size_t piece_index = 0;
    std::optional<size_t> compress;
    size_t pointer = 0;
    const auto at = [&](size_t i) { return i < input.size() ? input[i] : END_OF_INPUT; };

    // A leading ':' must be part of "::". Piece 0 stays zero, and compress points at piece 1.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != END_OF_INPUT) {
        if (piece_index == 8)
            return std::nullopt;
        if (at(pointer) == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 16 + hex_value(at(pointer));
            ++pointer;
            ++length;
        }
        // A '.' means an embedded IPv4 tail. The pointer rewinds over the hex digits just read so
        // they are reparsed as decimal. The tail needs two pieces, so it must start at piece 6 or
        // earlier.
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            pointer -= length;
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(pointer) != END_OF_INPUT) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(pointer)))
                    return std::nullopt;
                while (is_ascii_digit(at(pointer))) {
                    const unsigned number = at(pointer) - '0';
                    // A number with a leading zero, such as "01", is rejected.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            // The IPv4 tail must end the input.
            break;
        }
        // A single ':' separates pieces. A ':' as the last character of the input fails.
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == END_OF_INPUT)
                return std::nullopt;
        } else if (at(pointer) != END_OF_INPUT) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Example "1::2": piece 0 is 1 and compress is 2. The value 2 lands in piece 2, so
        // piece_index is 3 and one swap moves it to piece 7, giving 1:0:0:0:0:0:0:2.
        size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address)
{
    // The first longest run of two or more zero pieces is compressed.
    std::optional<size_t> compress;
    // Starting at 1 means only runs of two or more zeros are compressed. The strict > keeps the
    // first of equally long runs. For example, 1:0:0:2:0:0:0:3 compresses at index 4, giving
    // "1:0:0:2::3".
    size_t best_length = 1;
    for (size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    bool ignore_zero = false;
    for (size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (compress == i) {
            // After the first piece, the previous piece already wrote a ':', so one more ':' makes
            // "::". An all-zero address prints as "::".
            out += (i == 0) ? "::" : ":";
            // Skips the rest of the zero run. The first non-zero piece clears the flag.
            ignore_zero = true;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 0xF;
            // Drops leading zero digits but always prints the final digit, so 0 prints as "0" and
            // 0x00AB as "ab".
            if (digit == 0 && leading && shift != 0)
                continue;
            leading = false;
            out.push_back(HEX[digit]);
        }
        if (i != 7)
            out.push_back(':');
    }
    return out;
}

// --- Paths ------------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s)
{
    // Matches exactly two characters: an ASCII letter followed by ':' or '|', such as "C:" or
    // "c|".
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s)
{
    return is_windows_drive_letter(s) && s[1] == ':';
}

// Requires a drive letter at pointer followed by the end of input or by '/', '\\', '?' or '#'. So
// "C:/x" matches but "C:x" does not. pointer may be -1 after a step back, so negative values are
// rejected.
bool starts_with_windows_drive_letter(const std::u32string& input, std::ptrdiff_t pointer)
{
    const auto size = static_cast<std::ptrdiff_t>(input.size());
    if (pointer < 0 || size - pointer < 2)
        return false;
    if (!is_ascii_alpha(input[pointer]) || (input[pointer + 1] != ':' && input[pointer + 1] != '|'))
        return false;
    if (size - pointer == 2)
        return true;
    const char32_t third = input[pointer + 2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (to_ascii_lower(static_cast<unsigned char>(a[i])) != to_ascii_lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Dot segments also match their percent-encoded forms in any case, because path buffers hold
// already-encoded text.
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s)
{
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.")
        || equals_ignoring_ascii_case(s, "%2e%2e");
}

void shorten_path(UrlRecord& url)
{
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

// Counts every byte that is not a 10xxxxxx continuation byte, which is the number of code points
// in valid UTF-8. The Authority state uses it to rewind the code-point pointer over a byte buffer.
size_t count_code_points(std::string_view utf8)
{
    size_t count = 0;
    for (char ch : utf8) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }

} // namespace

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

// file and non-special schemes have no default port.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool UrlRecord::is_special() const { return is_special_scheme(scheme); }

std::string UrlRecord::serialize_path() const
{
    // An opaque path is already encoded text and is written as is.
    if (has_opaque_path)
        return opaque_path;
    std::string out;
    for (const auto& segment : path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string UrlRecord::serialize(bool exclude_fragment) const
{
    std::string out = scheme;
    out.push_back(':');
    if (host) {
        out += "//";
        // Credentials are written only together with a host.
        if (includes_credentials()) {
            out += username;
            if (!password.empty()) {
                out.push_back(':');
                out += password;
            }
            out.push_back('@');
        }
        out += *host;
        if (port) {
            out.push_back(':');
            out += std::to_string(*port);
        }
    }
    // With no host, a path whose first segment is empty would read back as "//authority". For
    // example, the path ["", "x"] is written as "/.//x" instead.
    if (!host && !has_opaque_path && path.size() > 1 && path[0].empty())
        out += "/.";
    out += serialize_path();
    if (query) {
        out.push_back('?');
        out += *query;
    }
    if (!exclude_fragment && fragment) {
        out.push_back('#');
        out += *fragment;
    }
    return out;
}

// Bytes below 0x80 are tested directly. Longer sequences are decoded and re-encoded with
// next_code_point. Invalid bytes therefore come out as U+FFFD, which is "%EF%BF%BD".
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set)
{
    size_t pos = 0;
    while (pos < input.size()) {
        const auto byte = static_cast<unsigned char>(input[pos]);
        if (byte < 0x80) {
            if (in_encode_set(byte, set))
                percent_encode_byte(out, byte);
            else
                out.push_back(static_cast<char>(byte));
            ++pos;
            continue;
        }
        percent_encode_code_point(out, next_code_point(input, pos), set);
    }
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque)
{
    // A bracketed host must be a valid IPv6 address. It is stored in its canonical compressed
    // form, keeping the brackets.
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here too, because its last character is not ']'.
        if (input.back() != ']' || input.size() < 2)
            return std::nullopt;
        auto address = parse_ipv6(decode_utf8(input.substr(1, input.size() - 2)));
        if (!address)
            return std::nullopt;
        return "[" + serialize_ipv6(*address) + "]";
    }
    // Opaque hosts, used by non-special schemes, are only screened for forbidden code points.
    // Controls and non-ASCII are then percent-encoded, and nothing is decoded.
    if (is_opaque) {
        const std::u32string code_points = decode_utf8(input);
        for (char32_t c : code_points) {
            if (is_forbidden_host_code_point(c))
                return std::nullopt;
        }
        std::string out;
        percent_encode_append(out, input, EncodeSet::C0Control);
        return out;
    }
    // Special schemes require a non-empty host.
    if (input.empty())
        return std::nullopt;
    // Percent-escapes are decoded before domain conversion, so "%41" is checked as "A".
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii)
        return std::nullopt;
    for (char ch : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch)))
            return std::nullopt;
    }
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address)
            return std::nullopt;
        return serialize_ipv4(*address);
    }
    return ascii;
}

bool basic_parse(std::string_view raw_input, const UrlRecord* base, UrlRecord& url, ParseState state_override)
{
    // With a state override, the input is a single component value. Leading and trailing C0
    // controls and spaces are then not trimmed.
    const bool has_override = state_override != ParseState::None;
    std::u32string input;
    {
        std::u32string decoded = decode_utf8(raw_input);
        size_t begin = 0, end = decoded.size();
        if (!has_override) {
            while (begin < end && is_c0_control_or_space(decoded[begin]))
                ++begin;
            while (end > begin && is_c0_control_or_space(decoded[end - 1]))
                --end;
        }
        input.reserve(end - begin);
        // Tab, LF and CR are removed anywhere in the input, not only at the ends.
        for (size_t i = begin; i < end; ++i) {
            if (decoded[i] != '\t' && decoded[i] != '\n' && decoded[i] != '\r')
                input.push_back(decoded[i]);
        }
    }

    ParseState state = has_override ? state_override : ParseState::SchemeStart;
    std::string buffer;
    // at_sign_seen makes earlier '@' characters part of the userinfo. inside_brackets keeps ':'
    // inside an IPv6 literal from starting a port. password_token_seen marks that the first ':' of
    // the userinfo has been passed, across several '@'.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const auto size = static_cast<std::ptrdiff_t>(input.size());
    // pointer is signed because states step back with --pointer and Scheme sets it to -1. The
    // ++pointer at the bottom of the loop then lands on the index the next state needs.
    std::ptrdiff_t pointer = 0;
    const auto code_point_at = [&](std::ptrdiff_t i) { return (i >= 0 && i < size) ? input[i] : END_OF_INPUT; };

    for (;;) {
        const char32_t c = code_point_at(pointer);
        // This is computed on every pass, so a scheme set in one pass affects the next code point.
        const bool special = url.is_special();
        switch (state) {
        case ParseState::None:
            return false;
        case ParseState::SchemeStart:
            if (is_ascii_alpha(c)) {
                buffer.push_back(static_cast<char>(to_ascii_lower(c)));
                state = ParseState::Scheme;
            } else if (!has_override) {
                state = ParseState::NoScheme;
                --pointer;
            } else {
                return false;
            }
            break;
        case ParseState::Scheme:
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                buffer.push_back(static_cast<char>(to_ascii_lower(c)));
            } else if (c == ':') {
                if (has_override) {
                    // With an override, a scheme change between special and non-special is
                    // ignored. So is a change to "file" while credentials or a port exist, and a
                    // change away from "file" with an empty host. Returning true leaves url
                    // unchanged.
                    if (is_special_scheme(url.scheme) != is_special_scheme(buffer))
                        return true;
                    if ((url.includes_credentials() || url.port) && buffer == "file")
                        return true;
                    if (url.scheme == "file" && url.host && url.host->empty())
                        return true;
                }
                url.scheme = buffer;
                if (has_override) {
                    // A port equal to the new scheme's default is dropped. For example, changing
                    // to https with port 443 removes the port.
                    if (url.port && url.port == default_port(url.scheme))
                        url.port.reset();
                    return true;
                }
                buffer.clear();
                if (url.scheme == "file") {
                    state = ParseState::File;
                } else if (url.is_special() && base && base->scheme == url.scheme) {
                    state = ParseState::SpecialRelativeOrAuthority;
                } else if (url.is_special()) {
                    state = ParseState::SpecialAuthoritySlashes;
                } else if (code_point_at(pointer + 1) == '/') {
                    state = ParseState::PathOrAuthority;
                    ++pointer;
                } else {
                    // Any other non-special scheme, such as "mailto:x", gets an opaque path.
                    url.has_opaque_path = true;
                    url.opaque_path.clear();
                    url.path.clear();
                    state = ParseState::OpaquePath;
                }
            } else if (!has_override) {
                buffer.clear();
                state = ParseState::NoScheme;
                // A character that cannot belong to a scheme means the input had none, as in
                // "foo/bar". Parsing restarts from index 0 in NoScheme after the ++pointer.
                pointer = -1;
            } else {
                return false;
            }
            break;
        case ParseState::NoScheme:
            // Relative input needs a base. A base with an opaque path accepts only fragment-only
            // input such as "#x".
            if (!base || (base->has_opaque_path && c != '#'))
                return false;
            if (base->has_opaque_path && c == '#') {
                url.scheme = base->scheme;
                url.has_opaque_path = true;
                url.opaque_path = base->opaque_path;
                url.path.clear();
                url.query = base->query;
                url.fragment = "";
                state = ParseState::Fragment;
            } else if (base->scheme != "file") {
                state = ParseState::Relative;
                --pointer;
            } else {
                state = ParseState::File;
                --pointer;
            }
            break;
        case ParseState::SpecialRelativeOrAuthority:
            // Used when the scheme matches a special base. "//" starts an authority, and anything
            // else resolves against the base.
            if (c == '/' && code_point_at(pointer + 1) == '/') {
                state = ParseState::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            } else {
                state = ParseState::Relative;
                --pointer;
            }
            break;
        case ParseState::PathOrAuthority:
            if (c == '/') {
                state = ParseState::Authority;
            } else {
                state = ParseState::Path;
                --pointer;
            }
            break;
        case ParseState::Relative:
            // Copying the base scheme first lets the is_special test below use it.
            url.scheme = base->scheme;
            if (c == '/' || (url.is_special() && c == '\\')) {
                state = ParseState::RelativeSlash;
            } else {
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                // Path-relative input drops the last base segment, so "a/b" against "/x/y" gives
                // "/x/a/b". Empty input keeps the base URL without its fragment.
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = "";
                    state = ParseState::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = ParseState::Fragment;
                } else if (c != END_OF_INPUT) {
                    url.query.reset();
                    shorten_path(url);
                    state = ParseState::Path;
                    --pointer;
                }
            }
            break;
        case ParseState::RelativeSlash:
            // "/" followed by another slash starts a new authority. A single slash keeps the base
            // authority but not the base path, so the path becomes absolute.
            if (special && (c == '/' || c == '\\')) {
                state = ParseState::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = ParseState::Authority;
            } else {
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                state = ParseState::Path;
                --pointer;
            }
            break;
        case ParseState::SpecialAuthoritySlashes:
            state = ParseState::SpecialAuthorityIgnoreSlashes;
            // Consumes "//" when present. Otherwise the pointer steps back, and the next state
            // skips any run of '/' and '\\'.
            if (c == '/' && code_point_at(pointer + 1) == '/')
                ++pointer;
            else
                --pointer;
            break;
        case ParseState::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = ParseState::Authority;
                --pointer;
            }
            break;
        case ParseState::Authority:
            if (c == '@') {
                if (at_sign_seen)
                    buffer = "%40" + buffer;
                at_sign_seen = true;
                size_t pos = 0;
                while (pos < buffer.size()) {
                    const char32_t cp = next_code_point(buffer, pos);
                    // Only the first ':' splits username from password. Any later ':' is encoded
                    // into the password.
                    if (cp == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    percent_encode_code_point(password_token_seen ? url.password : url.username, cp,
                        EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_sign_seen && buffer.empty())
                    return false;
                // No '@' ended this run, so the buffer was host text. The pointer rewinds over its
                // code points plus the current one. For "ex.com/", the pointer at '/' goes back 7,
                // and the ++ lands on 'e'.
                pointer -= static_cast<std::ptrdiff_t>(count_code_points(buffer)) + 1;
                buffer.clear();
                state = ParseState::Host;
            } else {
                append_utf8(buffer, c);
            }
            break;
        case ParseState::Host:
        case ParseState::Hostname:
            // A file URL's host is set through FileHost, even with a Host override.
            if (has_override && url.scheme == "file") {
                --pointer;
                state = ParseState::FileHost;
            } else if (c == ':' && !inside_brackets) {
                if (buffer.empty())
                    return false;
                // A hostname override may not include a port.
                if (state_override == ParseState::Hostname)
                    return false;
                auto host = parse_host(buffer, !special);
                if (!host)
                    return false;
                url.host = std::move(*host);
                buffer.clear();
                state = ParseState::Port;
            } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --pointer;
                if (special && buffer.empty())
                    return false;
                // An override may not clear the host of a URL that has credentials or a port. It
                // returns true with url unchanged.
                if (has_override && buffer.empty() && (url.includes_credentials() || url.port))
                    return true;
                auto host = parse_host(buffer, !special);
                if (!host)
                    return false;
                url.host = std::move(*host);
                buffer.clear();
                state = ParseState::PathStart;
                if (has_override)
                    return true;
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                append_utf8(buffer, c);
            }
            break;
        case ParseState::Port:
            if (is_ascii_digit(c)) {
                buffer.push_back(static_cast<char>(c));
            } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special && c == '\\') || has_override) {
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char digit : buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        // The check runs after each digit, so "65536" fails before any wraparound.
                        if (port > 65535)
                            return false;
                    }
                    const auto value = static_cast<std::uint16_t>(port);
                    if (default_port(url.scheme) == value)
                        url.port.reset();
                    else
                        url.port = value;
                    buffer.clear();
                    if (has_override)
                        return true;
                }
                // With an override, an empty port fails.
                if (has_override)
                    return false;
                state = ParseState::PathStart;
                --pointer;
            } else {
                return false;
            }
            break;
        case ParseState::File:
            url.scheme = "file";
            // file URLs always have a host, possibly empty. A base's host replaces it below.
            url.host = "";
            if (c == '/' || c == '\\') {
                state = ParseState::FileSlash;
            } else if (base && base->scheme == "file") {
                url.host = base->host;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = "";
                    state = ParseState::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = ParseState::Fragment;
                } else if (c != END_OF_INPUT) {
                    url.query.reset();
                    // Input that starts with a drive letter replaces the base path instead of
                    // resolving against it.
                    if (!starts_with_windows_drive_letter(input, pointer))
                        shorten_path(url);
                    else
                        url.path.clear();
                    state = ParseState::Path;
                    --pointer;
                }
            } else {
                state = ParseState::Path;
                --pointer;
            }
            break;
        case ParseState::FileSlash:
            if (c == '/' || c == '\\') {
                state = ParseState::FileHost;
            } else {
                if (base && base->scheme == "file") {
                    url.host = base->host;
                    if (!starts_with_windows_drive_letter(input, pointer) && !base->path.empty()
                        && is_normalized_windows_drive_letter(base->path[0]))
                        url.path.push_back(base->path[0]);
                }
                state = ParseState::Path;
                --pointer;
            }
            break;
        case ParseState::FileHost:
            if (c == END_OF_INPUT || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer;
                if (!has_override && is_windows_drive_letter(buffer)) {
                    // The buffer is kept: it becomes the first path segment.
                    state = ParseState::Path;
                } else if (buffer.empty()) {
                    url.host = "";
                    if (has_override)
                        return true;
                    state = ParseState::PathStart;
                } else {
                    auto host = parse_host(buffer, false);
                    if (!host)
                        return false;
                    // "localhost" is stored as the empty host.
                    if (*host == "localhost")
                        host->clear();
                    url.host = std::move(*host);
                    if (has_override)
                        return true;
                    buffer.clear();
                    state = ParseState::PathStart;
                }
            } else {
                append_utf8(buffer, c);
            }
            break;
        case ParseState::PathStart:
            // For special schemes, the leading '/' or '\\' is consumed here and not turned into an
            // empty segment.
            if (special) {
                state = ParseState::Path;
                if (c != '/' && c != '\\')
                    --pointer;
            } else if (!has_override && c == '?') {
                url.query = "";
                state = ParseState::Query;
            } else if (!has_override && c == '#') {
                url.fragment = "";
                state = ParseState::Fragment;
            } else if (c != END_OF_INPUT) {
                state = ParseState::Path;
                if (c != '/')
                    --pointer;
            } else if (has_override && !url.host) {
                // With an override and no host, empty input gives a single empty segment.
                url.path.emplace_back();
            }
            break;
        case ParseState::Path: {
            const bool slash = c == '/' || (special && c == '\\');
            if (c == END_OF_INPUT || slash || (!has_override && (c == '?' || c == '#'))) {
                // ".." removes the previous segment. At the end of the path it also adds an empty
                // segment, so "/a/b/.." gives ["a", ""], serialized as "/a/".
                if (is_double_dot_segment(buffer)) {
                    shorten_path(url);
                    if (!slash)
                        url.path.emplace_back();
                } else if (is_single_dot_segment(buffer) && !slash) {
                    url.path.emplace_back();
                } else if (!is_single_dot_segment(buffer)) {
                    // Only the first segment of a file path is normalized from "C|" to "C:".
                    if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    url.path.push_back(buffer);
                }
                buffer.clear();
                if (c == '?') {
                    url.query = "";
                    state = ParseState::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = ParseState::Fragment;
                }
            } else {
                // The buffer holds percent-encoded text, which is why the dot checks also accept
                // "%2e".
                percent_encode_code_point(buffer, c, EncodeSet::Path);
            }
            break;
        }
        case ParseState::OpaquePath:
            if (c == '?') {
                url.query = "";
                state = ParseState::Query;
            } else if (c == '#') {
                url.fragment = "";
                state = ParseState::Fragment;
            } else if (c == ' ') {
                const char32_t next = code_point_at(pointer + 1);
                // A space directly before '?' or '#' is written as "%20", and all other spaces
                // stay literal.
                url.opaque_path += (next == '?' || next == '#') ? "%20" : " ";
            } else if (c != END_OF_INPUT) {
                percent_encode_code_point(url.opaque_path, c, EncodeSet::C0Control);
            }
            break;
        case ParseState::Query:
            // The raw query is collected and then encoded in one pass. Special schemes also encode
            // '\''. With an override, '#' stays in the query and is encoded as "%23".
            if ((!has_override && c == '#') || c == END_OF_INPUT) {
                if (!url.query)
                    url.query = "";
                percent_encode_append(*url.query, buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                buffer.clear();
                if (c == '#') {
                    url.fragment = "";
                    state = ParseState::Fragment;
                }
            } else {
                append_utf8(buffer, c);
            }
            break;
        case ParseState::Fragment:
            if (c != END_OF_INPUT) {
                if (!url.fragment)
                    url.fragment = "";
                percent_encode_code_point(*url.fragment, c, EncodeSet::Fragment);
            }
            break;
        }
        // The loop ends only after END_OF_INPUT has been handled in the current state.
        if (pointer >= size)
            break;
        ++pointer;
    }
    return true;
}

UrlRecord UrlAccess::record_of(const Url& url)
{
    UrlRecord record;
    record.scheme = std::string(url.scheme());
    record.username = std::string(url.username());
    record.password = std::string(url.password());
    if (url.has_host())
        record.host = std::string(url.host());
    // The port text was written by from_record from a 16-bit value, so it holds only digits that
    // fit.
    if (!url.port().empty()) {
        std::uint32_t port = 0;
        for (char digit : url.port())
            port = port * 10 + static_cast<std::uint32_t>(digit - '0');
        record.port = static_cast<std::uint16_t>(port);
    }
    const std::string_view path = url.pathname();
    if (url.has_opaque_path()) {
        record.has_opaque_path = true;
        record.opaque_path = std::string(path);
    } else if (!path.empty()) {
        // Splits after the leading '/'. For example, "/a/b" gives ["a", "b"] and "/" gives [""]. A
        // "/." prefix is not part of the pathname span.
        size_t start = 1;
        for (;;) {
            const size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) {
                record.path.emplace_back(path.substr(start));
                break;
            }
            record.path.emplace_back(path.substr(start, slash - start));
            start = slash + 1;
        }
    }
    if (auto query = url.query())
        record.query = std::string(*query);
    if (auto fragment = url.fragment())
        record.fragment = std::string(*fragment);
    return record;
}

Url UrlAccess::from_record(const UrlRecord& record)
{
    Url url;
    std::string& out = url.m_href;
    // Sets a span to cover the text appended since begin and marks it present. Spans that are
    // never marked stay absent, as with query and fragment.
    const auto mark = [&out](Url::Span& span, size_t begin) {
        span.begin = begin;
        span.end = out.size();
        span.present = true;
    };
    out = record.scheme;
    mark(url.m_scheme, 0);
    out.push_back(':');
    // Without a host, the username and password spans are empty positions right after ':'.
    url.m_username.begin = url.m_username.end = out.size();
    url.m_password = url.m_username;
    if (record.host) {
        out += "//";
        size_t begin = out.size();
        out += record.username;
        mark(url.m_username, begin);
        url.m_password.begin = url.m_password.end = out.size();
        if (record.includes_credentials()) {
            if (!record.password.empty()) {
                out.push_back(':');
                begin = out.size();
                out += record.password;
                mark(url.m_password, begin);
            }
            out.push_back('@');
        }
        begin = out.size();
        out += *record.host;
        mark(url.m_host, begin);
        // The port span defaults to an empty position right after the host.
        url.m_port.begin = url.m_port.end = out.size();
        if (record.port) {
            out.push_back(':');
            begin = out.size();
            out += std::to_string(*record.port);
            mark(url.m_port, begin);
        }
    }
    if (!record.host && !record.has_opaque_path && record.path.size() > 1 && record.path[0].empty())
        out += "/.";
    // The "/." prefix is written before begin, so pathname() excludes it.
    size_t begin = out.size();
    out += record.serialize_path();
    mark(url.m_path, begin);
    url.m_opaque_path = record.has_opaque_path;
    if (record.query) {
        out.push_back('?');
        begin = out.size();
        out += *record.query;
        mark(url.m_query, begin);
    }
    if (record.fragment) {
        out.push_back('#');
        begin = out.size();
        out += *record.fragment;
        mark(url.m_fragment, begin);
    }
    return url;
}

} // namespace detail

Result<Url> Url::parse(std::string_view input, const Url* base)
{
    std::optional<detail::UrlRecord> base_record;
    if (base)
        base_record = detail::UrlAccess::record_of(*base);
    detail::UrlRecord record;
    // Any parse failure is reported only as "invalid URL".
    if (!detail::basic_parse(input, base_record ? &*base_record : nullptr, record))
        return fail("invalid URL");
    return detail::UrlAccess::from_record(record);
}

std::string_view Url::scheme() const { return slice(m_scheme.begin, m_scheme.end); }
std::string_view Url::username() const { return slice(m_username.begin, m_username.end); }
std::string_view Url::password() const { return slice(m_password.begin, m_password.end); }
std::string_view Url::host() const { return slice(m_host.begin, m_host.end); }
bool Url::has_host() const { return m_host.present; }
std::string_view Url::port() const { return slice(m_port.begin, m_port.end); }
std::string_view Url::pathname() const { return slice(m_path.begin, m_path.end); }

std::optional<std::string_view> Url::query() const
{
    if (!m_query.present)
        return std::nullopt;
    return slice(m_query.begin, m_query.end);
}

std::optional<std::string_view> Url::fragment() const
{
    if (!m_fragment.present)
        return std::nullopt;
    return slice(m_fragment.begin, m_fragment.end);
}

std::string Url::origin() const
{
    const std::string_view s = scheme();
    if (s == "blob") {
        auto inner = Url::parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return inner->origin();
        return "null";
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
        std::string out(s);
        out += "://";
        out += host();
        if (!port().empty()) {
            out.push_back(':');
            out += port();
        }
        return out;
    }
    return "null";
}

} // namespace selvarine::url
