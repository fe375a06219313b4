// parse_json must give exactly what the JSON library's parser gives: the same value with
// the same number kinds, or the same error text.

#include "bridge/json_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace selvarine::bridge {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// Equality that also tells 1 (unsigned) from 1 (signed) and 1.0.
bool same(const Json& a, const Json& b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other)
            if (it.key() != other.key() || !same(it.value(), other.value()))
                return false;
        return true;
    }
    return a == b;
}

void expect_agreement(std::string_view text)
{
    auto ours = parse_json(bytes_of(text));
    auto library = detail::parse_json_by_library(bytes_of(text));
    ASSERT_EQ(ours.has_value(), library.has_value()) << text;
    if (ours)
        EXPECT_TRUE(same(*ours, *library)) << text << " -> " << ours->dump() << " vs " << library->dump();
    else
        EXPECT_EQ(ours.error().message, library.error().message) << text;
}

TEST(JsonParse, AgreesWithTheLibraryOnValuesAndErrors)
{
    const std::string_view cases[] = {
        // values, with the kinds of numbers the library picks
        R"({"rgba":[0,255,17],"width":2,"height":1})", " [ ] ", "{}", "\t\r\n null \n", "true", "false",
        "0", "-0", "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
        "1.5", "-0.0", "1e2", "1E+2", "2.5e-3", "1e-400", "4.9e-324", "123456789012345678901234567890",
        R"({"a":1,"a":[2],"b":{"a":3}})", R"(["\"\\\/\b\f\n\r\t", "\u0000\u00e9\u20AC", "\ud83d\ude00"])",
        "[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"]",
        // refused by both, with the library's text
        "", " ", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{1:2}", "01", "-", "1.", ".5", "1e", "+1", "tru",
        "nul", "[", "]", "\"open", "\"\x01\"", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"",
        "\"\\ud800\\u0041\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"",
        "\"\xff\"", "1e400", "-1e400", "[1] x", "{} {}", "\xef\xbb\xbf[1]", "NaN", "[1,2,3]]",
    };
    for (auto text : cases)
        expect_agreement(text);
}

TEST(JsonParse, FlatNumberArraysAreSizedExactly)
{
    for (std::string_view text : { "[7]", "[1,2,3]", " [ 0 , -1.5e3 ,2 ] ", "[[1,2],[3]]" }) {
        auto value = parse_json(text);
        ASSERT_TRUE(value) << text;
        for (const auto& array : value->front().is_array() ? *value : Json::array({ *value }))
            EXPECT_EQ(array.get_ref<const Json::array_t&>().capacity(), array.size()) << text;
    }
}

TEST(JsonParse, NestingLimitHoldsOnBothSidesOfIt)
{
    for (std::size_t depth : { JSON_NESTING_LIMIT, JSON_NESTING_LIMIT + 1, std::size_t { 4000 } }) {
        std::string arrays = std::string(depth, '[') + std::string(depth, ']');
        std::string objects;
        for (std::size_t i = 0; i < depth; ++i)
            objects += "{\"k\":";
        objects += "1" + std::string(depth, '}');
        for (const auto& text : { arrays, objects }) {
            expect_agreement(text);
            EXPECT_EQ(parse_json(text).has_value(), depth <= JSON_NESTING_LIMIT) << depth;
        }
    }
    EXPECT_EQ(parse_json(std::string(JSON_NESTING_LIMIT + 1, '[')).error().message, JSON_NESTING_ERROR);
}

} // namespace
} // namespace selvarine::bridge

namespace selvarine {
namespace {

TEST(ReleaseJson, EmptiesContainersAtAnyDepthAndLeavesScalars)
{
    Json value = bridge::parse_json(R"({"rgba":[1,2,3],"nested":[[{"a":[4]}],"s"],"n":5})").value();
    release_json(value);
    EXPECT_TRUE(value.is_object() && value.empty());

    // Deeper than the walk goes: the rest is left to the library's own teardown.
    Json deep = Json::array();
    Json* at = &deep;
    for (int i = 0; i < 5000; ++i)
        at = &at->emplace_back(Json::array());
    release_json(deep, 16);
    EXPECT_TRUE(deep.empty());

    Json scalar = 7;
    release_json(scalar);
    EXPECT_EQ(scalar, 7);
}

} // namespace
} // namespace selvarine
