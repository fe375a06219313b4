/*
 * Pins the behaviour of parse_script_message, which reads a JSON text into a message holding
 * command, callback, error, payload, headers looked up by lower-case name, a blocked flag and an
 * invoke key. On failure it returns an error whose exact text the tests compare. Missing or
 * repeated members, wrong types, out-of-range numbers, bad headers, syntax errors and excess
 * nesting each have their own wording. console_error_script embeds such a text in a console.error
 * call whose argument remains one JSON string literal.
 */
#include "bridge/script_message.h"

#include <gtest/gtest.h>

namespace selvarine::bridge {
namespace {

TEST(ScriptMessage, ParsesAllMembersAndIgnoresOthers)
{
    // Unknown members at the top level and inside options are skipped, even one holding its own
    // "cmd". A header stored as "Orvan-Channel-Id" is found under its lower-case name, and values
    // keep characters such as a tab.
    auto message = parse_script_message(R"({
        "extra": {"cmd": "not this", "nested": [1, [2, {"x": 3}]]},
        "cmd": "plugin:window|inner_size",
        "callback": 4294967295,
        "error": 0,
        "payload": {"a": [1, 2.5, "s", null, true, {"b": {}}], "c": []},
        "options": {"headers": {"Orvan-Channel-Id": "7", "X-Tab": "a\tb"}, "customProtocolIpcBlocked": true, "other": 1},
        "__ORVAN_INVOKE_KEY__": "abcdefghij0123456789",
        "more": 5
    })");
    ASSERT_TRUE(message) << message.error().message;
    EXPECT_EQ(message->command, "plugin:window|inner_size");
    // 4294967295 is the largest u32, and callback accepts it.
    EXPECT_EQ(message->callback, 4294967295u);
    EXPECT_EQ(message->error, 0u);
    EXPECT_EQ(message->payload, Json::parse(R"({"a": [1, 2.5, "s", null, true, {"b": {}}], "c": []})"));
    ASSERT_NE(message->headers.find("orvan-channel-id"), nullptr);
    EXPECT_EQ(*message->headers.find("orvan-channel-id"), "7");
    EXPECT_EQ(*message->headers.find("x-tab"), "a\tb");
    EXPECT_TRUE(message->custom_protocol_ipc_blocked);
    EXPECT_EQ(message->invoke_key, "abcdefghij0123456789");
}

TEST(ScriptMessage, OptionsDefaultWhenAbsentOrNull)
{
    // Absent, null and empty options all give no headers and a false blocked flag.
    for (std::string_view options : { "", R"(,"options":null)", R"(,"options":{})" }) {
        SCOPED_TRACE(options);
        std::string text = R"({"cmd":"c","callback":1,"error":2,"payload":7,"__ORVAN_INVOKE_KEY__":"k")" + std::string(options) + "}";
        auto message = parse_script_message(text);
        ASSERT_TRUE(message) << message.error().message;
        EXPECT_TRUE(message->headers.empty());
        EXPECT_FALSE(message->custom_protocol_ipc_blocked);
        EXPECT_EQ(message->payload, Json(7));
    }
}

TEST(ScriptMessage, FailuresCarryDecoderTexts)
{
    // The members of a valid message; each case replaces or removes some.
    auto message_with = [](std::string_view replaced, std::string_view replacement) {
        // replace() acts on the first occurrence of each snippet, so every replaced snippet is
        // unique in this text.
        std::string text = R"({"cmd":"c","callback":1,"error":2,"payload":null,"__ORVAN_INVOKE_KEY__":"k"})";
        if (!replaced.empty())
            text.replace(text.find(replaced), replaced.size(), replacement);
        return text;
    };
    struct Case {
        std::string text;
        std::string_view message;
    };
    // An empty object reports cmd, the first required member. Integers outside u32 give "invalid
    // value", while a wrong JSON type gives "invalid type". A header needs a name that is
    // non-empty and has no space, and a value without a line break.
    const Case cases[] = {
        { message_with(R"("cmd":"c",)", ""), "missing field `cmd`" },
        { message_with(R"("callback":1,)", ""), "missing field `callback`" },
        { message_with(R"("error":2,)", ""), "missing field `error`" },
        { message_with(R"("payload":null,)", ""), "missing field `payload`" },
        { message_with(R"(,"__ORVAN_INVOKE_KEY__":"k")", ""), "missing field `__ORVAN_INVOKE_KEY__`" },
        { "{}", "missing field `cmd`" },
        { message_with(R"("cmd":"c")", R"("cmd":"c","cmd":"c")"), "duplicate field `cmd`" },
        { message_with(R"("payload":null)", R"("payload":{},"payload":[])"), "duplicate field `payload`" },
        // A repeat is reported when met, before a later syntax error.
        { message_with(R"("error":2,)", R"("error":2,"error":3,}})"), "duplicate field `error`" },
        { message_with(R"("payload":null)", R"("payload":null,"options":{"headers":{},"headers":{}})"),
            "duplicate field `headers`" },
        { message_with(R"("cmd":"c")", R"("cmd":1)"), "invalid type: integer `1`, expected a string" },
        { message_with(R"("callback":1)", R"("callback":-1)"), "invalid value: integer `-1`, expected u32" },
        { message_with(R"("callback":1)", R"("callback":4294967296)"), "invalid value: integer `4294967296`, expected u32" },
        { message_with(R"("error":2)", R"("error":2.5)"), "invalid type: floating point `2.5`, expected u32" },
        { message_with(R"("error":2)", R"("error":"2")"), R"(invalid type: string "2", expected u32)" },
        { message_with(R"("k")", "null"), "invalid type: null, expected a string" },
        { message_with(R"("payload":null)", R"("payload":null,"options":[])"), "invalid type: sequence, expected a map" },
        { message_with(R"("payload":null)", R"("payload":null,"options":{"headers":"x"})"),
            R"(invalid type: string "x", expected a map)" },
        { message_with(R"("payload":null)", R"("payload":null,"options":{"customProtocolIpcBlocked":1})"),
            "invalid type: integer `1`, expected a boolean" },
        { message_with(R"("payload":null)", R"("payload":null,"options":{"headers":{"a":1}})"),
            "invalid type: integer `1`, expected a string" },
        { message_with(R"("payload":null)", R"("payload":null,"options":{"headers":{"a b":"v"}})"), "invalid header `a b` `v`" },
        { message_with(R"("payload":null)", R"("payload":null,"options":{"headers":{"":"v"}})"), "invalid header `` `v`" },
        { message_with(R"("payload":null)", R"("payload":null,"options":{"headers":{"a":"x\ny"}})"), "invalid header `a` `x\ny`" },
        { "[]", "invalid type: sequence, expected a message object" },
        { "\"text\"", R"(invalid type: string "text", expected a message object)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto message = parse_script_message(c.text);
        ASSERT_FALSE(message);
        EXPECT_EQ(message.error().message, c.message);
    }
}

TEST(ScriptMessage, SyntaxErrorsGiveTheParserDescription)
{
    // Empty text, an unclosed object, a trailing comma, data after the object and a byte that is
    // not valid UTF-8 all fail in the JSON reader, so only the "parse error" prefix is checked.
    for (std::string_view text : { "", "{", R"({"cmd":"c",})", "{} {}", "\xFF" }) {
        SCOPED_TRACE(text);
        auto message = parse_script_message(text);
        ASSERT_FALSE(message);
        EXPECT_TRUE(message.error().message.starts_with("parse error")) << message.error().message;
    }
}

// Guards against nesting deep enough to overflow the stack of whatever later copies or
// serialises the payload: the message object and its members may nest 128 levels.
TEST(ScriptMessage, NestingIsLimited)
{
    // Builds a valid message whose named member holds depth nested empty arrays; the "ignored"
    // member is unknown, so the limit also covers members that are skipped.
    auto message_with = [](std::string_view member, std::size_t depth) {
        std::string text = R"({"cmd":"c","callback":1,"error":2,"__ORVAN_INVOKE_KEY__":"k",)";
        if (member != "payload")
            text += R"("payload":null,)";
        text += "\"" + std::string(member) + "\":";
        text.append(depth, '[');
        text.append(depth, ']');
        return text + "}";
    };
    for (std::string_view member : { "payload", "ignored" }) {
        SCOPED_TRACE(member);
        // 127 arrays plus the enclosing message object make 128 levels, the most allowed; 128
        // arrays make 129.
        auto within = parse_script_message(message_with(member, 127));
        ASSERT_TRUE(within) << within.error().message;
        // A depth of 100000 must fail with the same error as a depth just past the limit.
        for (std::size_t depth : { 128, 100000 }) {
            auto beyond = parse_script_message(message_with(member, depth));
            ASSERT_FALSE(beyond);
            EXPECT_EQ(beyond.error().message, "recursion limit exceeded");
        }
    }
}

TEST(ScriptMessage, ConsoleErrorScriptKeepsTheMessageInert)
{
    EXPECT_EQ(console_error_script("missing field `cmd`"), "console.error(\"missing field `cmd`\")");
    // A hostile text stays one string literal.
    std::string hostile = "\"); alert(1); (\"\\\n\u2028</script>";
    std::string script = console_error_script(hostile);
    ASSERT_TRUE(script.starts_with("console.error(") && script.ends_with(")"));
    // Drops the 14 characters of "console.error(" and the closing parenthesis; the rest must parse
    // back as one JSON string equal to the input, so no quote or backslash in it ended the literal
    // early.
    auto argument = script.substr(14, script.size() - 15);
    EXPECT_EQ(Json::parse(argument).get<std::string>(), hostile);
}

} // namespace
} // namespace selvarine::bridge
