/*
 * parse_json first runs DirectParser, a recursive-descent parser over the raw bytes. When
 * DirectParser returns nothing, the input is parsed again by parse_limited, which feeds the
 * library's SAX parser into LimitedBuilder. Both paths enforce JSON_NESTING_LIMIT: DirectParser
 * checks depth as it enters each array or object, and LimitedBuilder counts start and end events.
 * DirectParser reports no errors itself, so every error text comes from the library path, through
 * json_error_description or JSON_NESTING_ERROR.
 */
#include "bridge/json_parse.h"

#include "base/memory_advice.h"
#include "bridge/http_text.h"
#include "bridge/json_error.h"
#include "bridge/urlpattern/unicode.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace selvarine::bridge {

namespace {

// nlohmann's DOM builder with a nesting count in front of it.
class LimitedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit LimitedBuilder(Json& root)
        : m_builder(root, false)
    {
    }

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return m_builder.number_float(value, text); }
    bool string(string_t& value) { return m_builder.string(value); }
    bool binary(binary_t& value) { return m_builder.binary(value); }
    bool key(string_t& value) { return m_builder.key(value); }

    // Depth is raised before the builder sees the container, so the 129th nested level is refused
    // with JSON_NESTING_ERROR and sax_parse stops.
    bool start_object(std::size_t size) { return enter() && m_builder.start_object(size); }
    bool start_array(std::size_t size) { return enter() && m_builder.start_array(size); }
    bool end_object()
    {
        --m_depth;
        return m_builder.end_object();
    }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }

    // Returning false makes sax_parse end with false, and parse_limited then reports the
    // description stored here.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        m_error = json_error_description(error);
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    bool enter()
    {
        if (++m_depth > JSON_NESTING_LIMIT) {
            m_error = JSON_NESTING_ERROR;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::size_t m_depth = 0;
    std::string m_error;
};

template<typename Input>
Result<Json> parse_limited(Input&& input)
{
    Json value;
    LimitedBuilder builder(value);
    try {
        // Failures seen by the builder make sax_parse return false; anything thrown inside the
        // library is caught below and its text is trimmed the same way.
        if (!Json::sax_parse(std::forward<Input>(input), &builder))
            return fail(builder.error());
    } catch (const std::exception& failure) {
        return fail(json_error_description(failure));
    }
    return value;
}

// A direct parser for well-formed input, which is nearly all input: it builds the same
// value as the library's parser (same number kinds, last duplicate key wins) several times
// faster, which matters for the megabytes of number arrays pages send. Anything it does not
// accept (malformed text, too deep nesting, a byte-order mark, non-finite numbers) makes it
// give up, and the library parses the input again to give the result and error text.
class DirectParser {
public:
    // The span must outlive the parser, since only pointers into it are kept.
    explicit DirectParser(std::span<const std::uint8_t> input)
        : m_at(input.data())
        , m_end(input.data() + input.size())
    {
    }

    // Trailing bytes after the value, even a second value, make the whole parse give up.
    std::optional<Json> parse()
    {
        skip_space();
        Json value;
        if (!value_into(value, 0))
            return std::nullopt;
        skip_space();
        if (m_at != m_end)
            return std::nullopt;
        return value;
    }

private:
    void skip_space()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool take(char expected)
    {
        if (m_at == m_end || *m_at != static_cast<std::uint8_t>(expected))
            return false;
        ++m_at;
        return true;
    }

    bool literal(std::string_view word)
    {
        // The length check comes first, so the loop below never reads past m_end.
        if (static_cast<std::size_t>(m_end - m_at) < word.size())
            return false;
        for (char c : word)
            if (*m_at++ != static_cast<std::uint8_t>(c))
                return false;
        return true;
    }

    // Dispatches on the first byte. depth counts the containers around out and is raised only on
    // entering '{' or '['.
    bool value_into(Json& out, std::size_t depth)
    {
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{':
            return object_into(out, depth + 1);
        case '[':
            return array_into(out, depth + 1);
        case '"': {
            std::string text;
            if (!string_into(text))
                return false;
            out = std::move(text);
            return true;
        }
        case 't':
            // The value is set before the literal is checked; on a mismatch the whole parse is
            // discarded anyway.
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = nullptr;
            return literal("null");
        default:
            // Any other byte, including '-' and a byte-order mark, goes to number_into, which
            // rejects whatever is not a number.
            return number_into(out);
        }
    }

    bool array_into(Json& out, std::size_t depth)
    {
        // The top-level value has depth 0 and each '[' or '{' adds one, so at most 128 levels
        // pass, matching LimitedBuilder's count.
        if (depth > JSON_NESTING_LIMIT)
            return false;
        ++m_at; // '['
        out = Json::array();
        auto& elements = *out.get_ptr<Json::array_t*>();
        // Storage is reserved only when the lookahead finds a flat number array; 0 means an empty,
        // nested or mixed array, which grows normally.
        if (std::size_t count = flat_number_count()) {
            elements.reserve(count);
            advise_huge_pages(elements.data(), count * sizeof(Json));
        }
        skip_space();
        if (take(']'))
            return true;
        for (;;) {
            skip_space();
            // The element is default-constructed in place and then filled, so no Json value is
            // moved into the vector.
            if (!value_into(elements.emplace_back(), depth))
                return false;
            skip_space();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
        }
    }

    // The element count of a flat array of numbers whose '[' was just taken (m_at is at
    // its first element), or 0 for anything else. Large payloads are such arrays:
    // reserving their storage up front writes each element once instead of moving it at
    // every growth.
    std::size_t flat_number_count() const
    {
        std::size_t commas = 0, digits = 0;
        for (const std::uint8_t* at = m_at; at != m_end; ++at) {
            switch (*at) {
            case ',':
                ++commas;
                break;
            case ']':
                // Each well-formed element has at least one digit, so digits exceeds commas. "[1,
                // 2, 3]" has 3 digits and 2 commas, giving 3; "[]" and "[,]" give 0.
                return digits > commas ? commas + 1 : 0;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                ++digits;
                break;
            case '-': case '+': case '.': case 'e': case 'E': case ' ': case '\t': case '\n': case '\r':
                break;
            default:
                // Any other byte, such as a quote, bracket or letter, ends the scan at once, so a
                // nested or mixed array costs only a short look.
                return 0;
            }
        }
        return 0;
    }

    bool object_into(Json& out, std::size_t depth)
    {
        if (depth > JSON_NESTING_LIMIT)
            return false;
        ++m_at; // '{'
        out = Json::object();
        // operator[] on the map inserts a null value for a new key and hands back the existing
        // slot for a repeated one, which value_into then overwrites.
        auto& members = *out.get_ptr<Json::object_t*>();
        skip_space();
        if (take('}'))
            return true;
        std::string key;
        for (;;) {
            skip_space();
            // Keys must be strings; key is cleared and reused across members so its buffer is
            // kept.
            key.clear();
            if (m_at == m_end || *m_at != '"' || !string_into(key))
                return false;
            skip_space();
            if (!take(':'))
                return false;
            skip_space();
            // A repeated key takes the later value, as with the library.
            if (!value_into(members[key], depth))
                return false;
            skip_space();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool hex4(std::uint32_t& unit)
    {
        // Four bytes must remain. m_at moves even on failure, which does not matter because any
        // failure abandons the whole parse.
        if (m_end - m_at < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t c = *m_at++;
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= c - '0';
            else if (c >= 'a' && c <= 'f')
                unit |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                unit |= c - 'A' + 10;
            else
                return false;
        }
        return true;
    }

    // Called with m_at on the opening quote; it appends the decoded text and leaves m_at just past
    // the closing quote.
    bool string_into(std::string& text)
    {
        ++m_at; // opening quote
        for (;;) {
            const std::uint8_t* run = m_at;
            // Printable ASCII other than the quote and the backslash is copied with one append per
            // run.
            while (m_at != m_end && *m_at >= 0x20 && *m_at < 0x80 && *m_at != '"' && *m_at != '\\')
                ++m_at;
            text.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(m_at - run));
            if (m_at == m_end)
                return false;
            std::uint8_t c = *m_at;
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c >= 0x80) {
                // Well-formed UTF-8 only (no overlong forms, no surrogates, nothing past U+10FFFF).
                const auto* bytes = reinterpret_cast<const char*>(m_at);
                // The view passed here is non-empty because m_at != m_end. A negative result means
                // ill-formed bytes, which are left to the library to report.
                int length = utf8_sequence(std::string_view(bytes, static_cast<std::size_t>(m_end - m_at)));
                if (length < 0)
                    return false;
                text.append(bytes, static_cast<std::size_t>(length));
                m_at += length;
                continue;
            }
            if (c != '\\')
                return false; // a control character
            ++m_at;
            if (m_at == m_end)
                return false;
            switch (*m_at++) {
            case '"': text.push_back('"'); break;
            case '\\': text.push_back('\\'); break;
            case '/': text.push_back('/'); break;
            case 'b': text.push_back('\b'); break;
            case 'f': text.push_back('\f'); break;
            case 'n': text.push_back('\n'); break;
            case 'r': text.push_back('\r'); break;
            case 't': text.push_back('\t'); break;
            case 'u': {
                std::uint32_t unit;
                if (!hex4(unit))
                    return false;
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    std::uint32_t second;
                    if (!take('\\') || !take('u') || !hex4(second) || second < 0xDC00 || second > 0xDFFF)
                        return false;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
                }
                // Surrogate code points never reach this line: single units outside D800..DFFF
                // pass through, and pairs combine to 0x10000 or above.
                url::detail::append_utf8(text, static_cast<char32_t>(unit));
                break;
            }
            default:
                return false;
            }
        }
    }

    static bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?: an integer that fits 64 bits is
    // unsigned when not negative and signed when negative; everything else is a double.
    bool number_into(Json& out)
    {
        // start keeps the '-', so from_chars sees the sign in both the signed and the double
        // conversions.
        const std::uint8_t* start = m_at;
        bool negative = take('-');
        if (m_at == m_end || !digit(*m_at))
            return false;
        // A leading zero stands alone. In "01" only "0" is read here, and the leftover '1' makes
        // the caller give up.
        if (*m_at == '0')
            ++m_at;
        else
            while (m_at != m_end && digit(*m_at))
                ++m_at;
        bool integral = true;
        if (m_at != m_end && *m_at == '.') {
            integral = false;
            ++m_at;
            if (m_at == m_end || !digit(*m_at))
                return false;
            while (m_at != m_end && digit(*m_at))
                ++m_at;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            integral = false;
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (m_at == m_end || !digit(*m_at))
                return false;
            while (m_at != m_end && digit(*m_at))
                ++m_at;
        }
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(m_at);
        // Integers outside the 64-bit range fail from_chars and fall through to double, so
        // 18446744073709551616 becomes a number_float.
        if (integral) {
            if (negative) {
                std::int64_t value;
                // A negative integer is stored as signed; "-0" gives signed 0.
                if (auto [end, error] = std::from_chars(first, last, value); error == std::errc() && end == last) {
                    out = Json::number_integer_t(value);
                    return true;
                }
            } else {
                std::uint64_t value;
                if (auto [end, error] = std::from_chars(first, last, value); error == std::errc() && end == last) {
                    out = Json::number_unsigned_t(value);
                    return true;
                }
            }
        }
        double value;
        auto [end, error] = std::from_chars(first, last, value);
        // A double out of range, such as 1e400, fails here, so the library decides what to do with
        // it.
        if (error != std::errc() || end != last || !std::isfinite(value))
            return false;
        out = Json::number_float_t(value);
        return true;
    }

    // m_at is the read position and only advances; m_end is one past the last input byte.
    const std::uint8_t* m_at;
    const std::uint8_t* m_end;
};

} // namespace

namespace detail {

Result<Json> parse_json_by_library(std::span<const std::uint8_t> bytes)
{
    return parse_limited(bytes);
}

} // namespace detail

Result<Json> parse_json(std::string_view text)
{
    // The same bytes are viewed as unsigned through a span, without a copy.
    return parse_json(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<Json> parse_json(std::span<const std::uint8_t> bytes)
{
    // The library runs only when DirectParser gives up, so malformed input is read twice.
    if (auto value = DirectParser(bytes).parse())
        return std::move(*value);
    return parse_limited(bytes);
}

} // namespace selvarine::bridge
