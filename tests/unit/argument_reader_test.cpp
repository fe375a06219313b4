/*
 * Tests ArgumentReader, which pulls named arguments for one command out of an InvocationBody
 * holding either JSON or raw Bytes, and FromJson<T>::convert, which turns one JSON value into a
 * C++ type or a reason string. required and optional build on convert and wrap its reason as
 * "invalid args `key` for command `name`: ...". The error for an empty key carries only the
 * command name, with no such wrapping. The tests pin the exact error texts, so any change to
 * wording shows up here.
 */
#include "bridge/argument_reader.h"

#include <gtest/gtest.h>

namespace selvarine::bridge {
namespace {

InvocationBody json_body(std::string_view text)
{
    return Json::parse(text);
}

// Turns a conversion into its error text, with an empty string for success, so the reason table
// can use "" to mean the value converts.
template<typename T>
std::string reason_of(const std::expected<T, std::string>& converted)
{
    return converted ? std::string() : converted.error();
}

TEST(ArgumentReader, ReadsPresentMembers)
{
    auto body = json_body(R"({"label":"main","width":800,"scale":1.5,"flag":true,"list":[1,2],"any":{"a":null}})");
    // The command name appears only in error texts; the same key may be read more than once, as
    // label is below.
    ArgumentReader reader("set_size", body);

    EXPECT_EQ(reader.required<std::string>("label").value(), "main");
    EXPECT_EQ(reader.required<std::uint16_t>("width").value(), 800);
    EXPECT_EQ(reader.required<double>("scale").value(), 1.5);
    EXPECT_EQ(reader.required<double>("width").value(), 800.0); // integers are valid floats
    EXPECT_TRUE(reader.required<bool>("flag").value());
    EXPECT_EQ(reader.required<std::vector<std::uint8_t>>("list").value(), (std::vector<std::uint8_t> { 1, 2 }));
    EXPECT_EQ(reader.required<Json>("any").value(), Json::parse(R"({"a":null})"));
    // optional on a present, well-typed member gives a filled optional inside a successful result.
    EXPECT_EQ(reader.optional<std::string>("label").value(), std::optional<std::string>("main"));
}

// Missing member, null member and a body that is not an object all give success holding an empty
// optional, not an error.
TEST(ArgumentReader, OptionalIsAbsentForMissingNullOrNonObjectBody)
{
    struct Case {
        std::string_view body;
    };
    constexpr Case cases[] = { { R"({})" }, { R"({"title":null})" }, { R"([1,2])" }, { R"("text")" }, { R"(null)" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto body = json_body(c.body);
        ArgumentReader reader("set_title", body);
        auto title = reader.optional<std::string>("title");
        ASSERT_TRUE(title.has_value()) << title.error().message;
        EXPECT_FALSE(title->has_value());
    }
}

TEST(ArgumentReader, RuleFailuresCarryExactTexts)
{
    struct Case {
        std::string_view body; // empty: raw bytes
        std::string_view key;
        bool required;
        std::string_view message;
    };
    constexpr Case cases[] = {
        // Rule 1: no key at all; not wrapped in the argument text.
        { "{}", "", true, "command inner_size has an argument with no name with a non-optional value" },
        { "{}", "", false, "command inner_size has an argument with no name with a non-optional value" },
        // Rule 2 holds for optional arguments too.
        { "", "label", true,
            "invalid args `label` for command `inner_size`: command inner_size expected a value for key label but the "
            "IPC call used a bytes payload" },
        { "", "label", false,
            "invalid args `label` for command `inner_size`: command inner_size expected a value for key label but the "
            "IPC call used a bytes payload" },
        // Rule 3: a missing member and a body that is not an object read the same.
        { "{}", "label", true, "invalid args `label` for command `inner_size`: command inner_size missing required key label" },
        { "[1]", "label", true, "invalid args `label` for command `inner_size`: command inner_size missing required key label" },
        // Rule 4: a present member of the wrong type, required or optional.
        { R"({"label":1})", "label", true, "invalid args `label` for command `inner_size`: invalid type: integer `1`, expected a string" },
        { R"({"label":false})", "label", false,
            "invalid args `label` for command `inner_size`: invalid type: boolean `false`, expected a string" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // An empty body field selects a raw Bytes body {1, 2}, which is what triggers the
        // bytes-payload rule.
        InvocationBody body = c.body.empty() ? InvocationBody(Bytes { 1, 2 }) : json_body(c.body);
        ArgumentReader reader("inner_size", body);
        std::string message = c.required ? reader.required<std::string>(c.key).error().message
                                         : reader.optional<std::string>(c.key).error().message;
        EXPECT_EQ(message, c.message);
    }
}

// Each conversion names the received value and the expected type as a strict decoder
// would; integers never silently truncate or wrap.
TEST(ArgumentReader, ConversionReasons)
{
    struct Case {
        std::string_view value;
        std::string_view type;
        std::string_view reason; // empty: converts
    };
    constexpr Case cases[] = {
        { R"("3")", "u16", R"(invalid type: string "3", expected u16)" },
        { "3.5", "u32", "invalid type: floating point `3.5`, expected u32" },
        { "3.0", "u32", "invalid type: floating point `3.0`, expected u32" },
        { "-1", "u32", "invalid value: integer `-1`, expected u32" },
        { "70000", "u16", "invalid value: integer `70000`, expected u16" },
        { "65535", "u16", "" },
        { "256", "u8", "invalid value: integer `256`, expected u8" },
        { "4294967295", "u32", "" },
        { "4294967296", "u32", "invalid value: integer `4294967296`, expected u32" },
        { "18446744073709551615", "u64", "" },
        { "-2147483648", "i32", "" },
        { "2147483648", "i32", "invalid value: integer `2147483648`, expected i32" },
        { "-2147483649", "i32", "invalid value: integer `-2147483649`, expected i32" },
        { "null", "string", "invalid type: null, expected a string" },
        { "true", "u32", "invalid type: boolean `true`, expected u32" },
        { "[1]", "string", "invalid type: sequence, expected a string" },
        { R"({"a":1})", "bool", "invalid type: map, expected a boolean" },
        { R"("x")", "f64", R"(invalid type: string "x", expected f64)" },
        { R"("a\"b")", "bool", R"(invalid type: string "a\"b", expected a boolean)" },
        { "1", "vec", "invalid type: integer `1`, expected a sequence" },
        { R"([1,"2"])", "vec", R"(invalid type: string "2", expected u32)" },
    };
    // Dispatches on the type tag to the matching FromJson specialisation; an unknown tag fails the
    // test.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " as " + std::string(c.type));
        Json value = Json::parse(c.value);
        std::string reason;
        if (c.type == "u8")
            reason = reason_of(FromJson<std::uint8_t>::convert(value));
        else if (c.type == "u16")
            reason = reason_of(FromJson<std::uint16_t>::convert(value));
        else if (c.type == "u32")
            reason = reason_of(FromJson<std::uint32_t>::convert(value));
        else if (c.type == "u64")
            reason = reason_of(FromJson<std::uint64_t>::convert(value));
        else if (c.type == "i32")
            reason = reason_of(FromJson<std::int32_t>::convert(value));
        else if (c.type == "f64")
            reason = reason_of(FromJson<double>::convert(value));
        else if (c.type == "string")
            reason = reason_of(FromJson<std::string>::convert(value));
        else if (c.type == "bool")
            reason = reason_of(FromJson<bool>::convert(value));
        else if (c.type == "vec")
            reason = reason_of(FromJson<std::vector<std::uint32_t>>::convert(value));
        else
            FAIL() << "unknown type";
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(ArgumentReader, ConvertedValuesAreExact)
{
    // Boundary values come back unchanged: the largest u16 and u64 and a negative i32.
    EXPECT_EQ(FromJson<std::uint16_t>::convert(Json::parse("65535")).value(), 65535);
    EXPECT_EQ(FromJson<std::int32_t>::convert(Json::parse("-7")).value(), -7);
    EXPECT_EQ(FromJson<std::uint64_t>::convert(Json::parse("18446744073709551615")).value(), UINT64_MAX);
}

} // namespace
} // namespace selvarine::bridge
