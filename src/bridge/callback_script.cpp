/*
 * Builds the runCallback scripts that hand one value to a page callback: an id, then JSON text, a
 * byte array or any expression. Each builder first computes the exact length of its value, so that
 * with_value reserves the whole script once and then appends prefix, id, separator, value and
 * suffix. JSON text longer than the threshold that starts with '{' or '[' is wrapped in a
 * single-quoted JSON.parse call, with backslashes, quotes and line breaks escaped, unless that
 * call would reach the call limit. for_json checks its text before building; the other builders
 * take their value as given.
 */
#include "bridge/callback_script.h"

#include "base/json.h"
#include "bridge/json_error.h"

#include <charconv>

namespace selvarine::bridge {

namespace {

constexpr std::string_view PREFIX = "window.__ORVAN_INTERNALS__.runCallback(";
constexpr std::string_view SEPARATOR = ", ";
constexpr std::string_view SUFFIX = ")";
constexpr std::string_view PARSE_OPEN = "JSON.parse('";
constexpr std::string_view PARSE_CLOSE = "')";

// Room for the id's decimal digits: to_chars writes into a buffer of this size, and with_value
// reserves this much whatever the id's real length.
constexpr std::size_t MAX_ID_DIGITS = 10;

// Characters that cannot stand as themselves inside a single-quoted literal. Line
// breaks never occur inside JSON strings but may separate tokens.
bool needs_escape(char c)
{
    return c == '\\' || c == '\'' || c == '\n' || c == '\r';
}

void append_id(std::string& out, CallbackId id)
{
    char digits[MAX_ID_DIGITS];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, id);
    out.append(digits, end);
}

// value_size must match exactly what append_value writes, so that the single reserve covers the
// whole script and no append reallocates.
std::string with_value(CallbackId id, std::size_t value_size, auto&& append_value)
{
    std::string script;
    script.reserve(PREFIX.size() + MAX_ID_DIGITS + SEPARATOR.size() + value_size + SUFFIX.size());
    script += PREFIX;
    append_id(script, id);
    script += SEPARATOR;
    append_value(script);
    script += SUFFIX;
    return script;
}

bool wants_json_parse(std::string_view json_text)
{
    return json_text.size() > CallbackScript::JSON_PARSE_THRESHOLD && (json_text.front() == '{' || json_text.front() == '[');
}

std::size_t decimal_length(std::uint8_t value)
{
    return value >= 100 ? 3 : value >= 10 ? 2 : 1;
}

} // namespace

namespace {

// How a JSON text is written as a value: plain, or as a JSON.parse call of `size` characters.
struct JsonValueForm {
    bool parse_call = false;
    std::size_t size = 0;
};

// Escapes are counted in advance so that the size matches what append_json_value_as writes; a call
// that would be too long falls back to the literal.
JsonValueForm json_value_form(std::string_view json_text)
{
    if (!wants_json_parse(json_text))
        return { false, json_text.size() };
    std::size_t escapes = 0;
    for (char c : json_text)
        escapes += needs_escape(c);
    // A 20000-character object with 3 characters to escape gives 12 + 20000 + 3 + 2 = 20017
    // characters.
    std::size_t call_size = PARSE_OPEN.size() + json_text.size() + escapes + PARSE_CLOSE.size();
    if (call_size >= CallbackScript::JSON_PARSE_CALL_LIMIT)
        return { false, json_text.size() };
    return { true, call_size };
}

void append_json_value_as(std::string& out, std::string_view json_text, JsonValueForm form)
{
    if (!form.parse_call) {
        out += json_text;
        return;
    }
    out += PARSE_OPEN;
    for (char c : json_text) {
        if (needs_escape(c)) {
            out += '\\';
            // Line breaks become \n and \r escapes, which JSON.parse reads back as the same
            // whitespace between tokens.
            c = c == '\n' ? 'n' : c == '\r' ? 'r' : c;
        }
        out += c;
    }
    out += PARSE_CLOSE;
}

} // namespace

void CallbackScript::append_json_value(std::string& out, std::string_view json_text)
{
    auto form = json_value_form(json_text);
    out.reserve(out.size() + form.size);
    append_json_value_as(out, json_text, form);
}

Result<std::string> CallbackScript::for_json(CallbackId id, std::string_view json_text)
{
    // The text goes into a script: only one complete JSON value may pass.
    if (!Json::accept(json_text)) {
        // accept gives no reason, so parse runs only to catch its exception's description; if
        // parse does not throw, the generic message below is returned.
        try {
            auto reparsed = Json::parse(json_text); // only reached on failure, for its description
            (void)reparsed;
        } catch (const std::exception& failure) {
            return fail(json_error_description(failure));
        }
        return fail("invalid JSON text");
    }
    auto form = json_value_form(json_text);
    return with_value(id, form.size, [&](std::string& out) { append_json_value_as(out, json_text, form); });
}

std::string CallbackScript::for_bytes(CallbackId id, std::span<const std::uint8_t> bytes)
{
    // Two brackets, plus one comma between each pair of bytes, plus each byte's digits: {7, 42,
    // 255} gives 2 + 2 + 1 + 2 + 3 = 10, the length of "[7,42,255]".
    std::size_t array_size = 2 + (bytes.empty() ? 0 : bytes.size() - 1);
    for (auto byte : bytes)
        array_size += decimal_length(byte);
    // Digits and commas need no escaping, so the JSON.parse form only adds its frame.
    bool parse_form = array_size > JSON_PARSE_THRESHOLD && PARSE_OPEN.size() + array_size + PARSE_CLOSE.size() < JSON_PARSE_CALL_LIMIT;
    std::size_t value_size = array_size + (parse_form ? PARSE_OPEN.size() + PARSE_CLOSE.size() : 0);
    return with_value(id, value_size, [&](std::string& out) {
        if (parse_form)
            out += PARSE_OPEN;
        out += '[';
        bool first = true;
        for (auto byte : bytes) {
            if (!first)
                out += ',';
            first = false;
            char digits[3];
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, byte);
            out.append(digits, end);
        }
        out += ']';
        if (parse_form)
            out += PARSE_CLOSE;
    });
}

std::string CallbackScript::with_expression(CallbackId id, std::string_view expression)
{
    return with_value(id, expression.size(), [&](std::string& out) { out += expression; });
}

} // namespace selvarine::bridge
