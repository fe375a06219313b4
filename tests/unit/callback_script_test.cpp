/*
 * Checks the JavaScript that CallbackScript builds to pass a callback id and a value to the page's
 * runCallback hook. JSON that is not an object or array, and objects or arrays of at most 10240
 * bytes, are written as they are. Longer objects and arrays are wrapped in JSON.parse of a
 * single-quoted literal. value_of cuts the value out of a script and unquote_single undoes the
 * literal, so each case can compare what the page would see with the input. The tests also cover
 * refusal of text that is not one JSON value, byte vectors written as number arrays under the same
 * size rule, and raw expressions.
 */
#include "bridge/callback_script.h"

#include <gtest/gtest.h>

namespace selvarine::bridge {
namespace {

// Every script must start with this exact text; value_of adds the id and a comma and space to
// build the expected head.
constexpr std::string_view PREFIX = "window.__ORVAN_INTERNALS__.runCallback(";

// The value expression of a callback script for `id`.
std::string value_of(std::string_view script, CallbackId id)
{
    std::string head = std::string(PREFIX) + std::to_string(id) + ", ";
    // The first 80 characters are enough to show which head was written without printing a script
    // of many kilobytes.
    EXPECT_TRUE(script.starts_with(head)) << script.substr(0, 80);
    EXPECT_TRUE(script.ends_with(")"));
    // Strips the head and the single closing parenthesis, so `...runCallback(5, null)` checked
    // against id 5 gives `null`.
    return std::string(script.substr(head.size(), script.size() - head.size() - 1));
}

// Undoes a single-quoted JavaScript literal with the escapes the builder uses; fails
// the test on any character that would end or break the literal.
std::string unquote_single(std::string_view literal)
{
    std::string out;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        char c = literal[i];
        EXPECT_NE(c, '\'') << "unescaped quote at " << i;
        EXPECT_NE(c, '\n') << "raw line break at " << i;
        // A backslash takes the next character with it: `n` and `r` become line breaks, and
        // anything else, such as a quote or a backslash, is kept as written.
        if (c == '\\') {
            char next = literal[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += c;
        }
    }
    return out;
}

// A JSON object text of exactly `size` bytes holding an awkward string.
std::string object_of_size(std::size_t size, std::string_view inner = R"(it's a \"quote\" and \\ )")
{
    std::string text = R"({"s":")" + std::string(inner);
    // With the default inner text the prefix `{"s":"` plus 24 inner bytes is 30 bytes, so a size
    // of 10240 appends 10240 - 30 - 2 = 10208 x's before the two closing bytes.
    text.append(size - text.size() - 2, 'x');
    text += "\"}";
    EXPECT_EQ(text.size(), size);
    return text;
}

TEST(CallbackScript, SmallJsonIsWrittenAsItself)
{
    EXPECT_EQ(CallbackScript::for_json(5, R"({"a":1})").value(), R"(window.__ORVAN_INTERNALS__.runCallback(5, {"a":1}))");
    EXPECT_EQ(CallbackScript::for_json(4294967295u, "null").value(), "window.__ORVAN_INTERNALS__.runCallback(4294967295, null)");
    // A single quote inside a JSON string needs no escaping in the plain form, because no
    // single-quoted literal is built.
    EXPECT_EQ(CallbackScript::for_json(0, R"("x'y")").value(), R"(window.__ORVAN_INTERNALS__.runCallback(0, "x'y"))");
}

TEST(CallbackScript, JsonParseFormStartsAbove10240BytesForObjectsAndArrays)
{
    struct Case {
        std::string json;
        bool parse_form;
    };
    // 20002 bytes, far over the limit, but a string value and not an object or array.
    std::string long_string = "\"" + std::string(20000, 'a') + "\"";
    std::string array_10241 = "[1";
    // Starts at 2 bytes and grows by 2 with each `,1` until it reaches 10240; the closing bracket
    // then makes 10241.
    while (array_10241.size() < 10240)
        array_10241 += ",1";
    array_10241 += "]"; // 10241 bytes
    const Case cases[] = {
        { object_of_size(10240), false },
        { object_of_size(10241), true },
        { object_of_size(50000), true },
        { array_10241, true },
        { long_string, false }, // not an object or array
        { " " + object_of_size(20000), false }, // the first character decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.json.size()) + " bytes starting with " + c.json.substr(0, 1));
        // The same id goes to the builder and to value_of, so a wrong id in the head fails the
        // starts_with check.
        auto value = value_of(CallbackScript::for_json(9, c.json).value(), 9);
        if (!c.parse_form) {
            EXPECT_EQ(value, c.json);
            continue;
        }
        ASSERT_TRUE(value.starts_with("JSON.parse('") && value.ends_with("')"));
        // 12 is the length of `JSON.parse('`, and 14 adds the closing `')`; the text between them
        // must unescape to the input byte for byte.
        EXPECT_EQ(unquote_single(std::string_view(value).substr(12, value.size() - 14)), c.json);
    }
}

// Line breaks between JSON tokens would end the single-quoted literal early.
TEST(CallbackScript, JsonParseFormEscapesLineBreaks)
{
    // CR LF and a final LF sit between tokens, outside the string value; the 12000 y's push the
    // text past the limit so that the parse form is used.
    std::string json = "{\r\n  \"s\": \"" + std::string(12000, 'y') + "\"\n}";
    auto value = value_of(CallbackScript::for_json(1, json).value(), 1);
    ASSERT_TRUE(value.starts_with("JSON.parse('"));
    EXPECT_EQ(unquote_single(std::string_view(value).substr(12, value.size() - 14)), json);
}

TEST(CallbackScript, RefusesTextThatIsNotOneJsonValue)
{
    // Empty text, two values, text that would close the call early and run more code, an
    // incomplete object, a bare identifier and a single-quoted literal are all refused with a
    // message starting with "parse error".
    for (std::string_view text : { "", "1 2", "1); alert(1); (1", "{", "undefined", "'x'" }) {
        SCOPED_TRACE(text);
        auto script = CallbackScript::for_json(1, text);
        ASSERT_FALSE(script);
        EXPECT_TRUE(script.error().message.starts_with("parse error")) << script.error().message;
    }
}

TEST(CallbackScript, BytesBecomeAnArrayOfNumbers)
{
    // An empty byte vector gives `[]`, not an empty parse form.
    EXPECT_EQ(CallbackScript::for_bytes(3, {}), "window.__ORVAN_INTERNALS__.runCallback(3, [])");
    const std::vector<std::uint8_t> bytes { 0, 9, 10, 99, 100, 255 };
    EXPECT_EQ(CallbackScript::for_bytes(3, bytes), "window.__ORVAN_INTERNALS__.runCallback(3, [0,9,10,99,100,255])");

    // n two-digit bytes make an array text of 3n + 1 characters: 3413 give exactly
    // 10240, 3414 give 10243.
    std::vector<std::uint8_t> at_limit(3413, 42);
    auto plain = value_of(CallbackScript::for_bytes(3, at_limit), 3);
    EXPECT_EQ(plain.size(), 10240u);
    // The plain array must also parse back to one element per byte.
    EXPECT_EQ(Json::parse(plain).size(), 3413u);

    std::vector<std::uint8_t> over_limit(3414, 42);
    auto parsed = value_of(CallbackScript::for_bytes(3, over_limit), 3);
    ASSERT_TRUE(parsed.starts_with("JSON.parse('[42,42,") && parsed.ends_with(",42]')"));
    // The parse form is trimmed with the same 12 and 14 as above, and the array inside must equal
    // the byte vector converted to Json.
    EXPECT_EQ(Json::parse(parsed.substr(12, parsed.size() - 14)), Json(over_limit));
}

TEST(CallbackScript, ExpressionsAreInsertedAsGiven)
{
    // The expression is neither quoted nor checked: unquoted keys and spaces appear between the
    // comma and space and the closing parenthesis.
    EXPECT_EQ(CallbackScript::with_expression(8, "{ end: true, index: 3 }"),
        "window.__ORVAN_INTERNALS__.runCallback(8, { end: true, index: 3 })");
}

} // namespace
} // namespace selvarine::bridge
