/*
 * Checks Z85 encoding and decoding, and the InvokeKey built on the same alphabet. Encoding works
 * on 4-byte groups and decoding on 5-character groups, so inputs of other lengths fail instead of
 * being padded. Both calls return an empty result on failure, and empty input encodes to an empty
 * string. Keys are checked for length, alphabet, freshness and exact matching.
 */
#include "bridge/invoke_key.h"
#include "bridge/z85.h"

#include <gtest/gtest.h>

namespace selvarine::bridge {
namespace {

TEST(Z85, EncodesTheReferenceVector)
{
    const std::vector<std::uint8_t> bytes { 0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B };
    EXPECT_EQ(z85_encode(bytes).value(), "HelloWorld");
    EXPECT_EQ(z85_decode("HelloWorld").value(), bytes);
}

TEST(Z85, RoundTripsExtremeGroups)
{
    // An all-zero group and an all-0xFF group sit at opposite ends of the 32-bit range.
    const std::vector<std::uint8_t> bytes { 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4 };
    auto text = z85_encode(bytes).value();
    EXPECT_EQ(text.substr(0, 10), "00000%nSc0");
    EXPECT_EQ(z85_decode(text).value(), bytes);
    EXPECT_EQ(z85_encode({}).value(), "");
}

TEST(Z85, RejectsMalformedInput)
{
    const std::vector<std::uint8_t> three { 1, 2, 3 };
    // Three bytes is not a multiple of four, so there is no partial group to encode.
    EXPECT_FALSE(z85_encode(three));
    EXPECT_FALSE(z85_decode("Hell"));
    EXPECT_FALSE(z85_decode("Hell\""));  // not in the alphabet
    EXPECT_FALSE(z85_decode("#####")); // 84 * (85^4 + ... + 1) overflows 32 bits
}

TEST(InvokeKey, IsTwentyAlphabetCharactersFreshPerGeneration)
{
    auto a = InvokeKey::generate();
    auto b = InvokeKey::generate();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->text().size(), InvokeKey::LENGTH);
    for (char c : a->text())
        EXPECT_NE(Z85_ALPHABET.find(c), std::string_view::npos) << c;
    // Two generations in a row must differ.
    EXPECT_NE(a->text(), b->text());
}

TEST(InvokeKey, MatchesOnlyTheExactBytes)
{
    auto key = InvokeKey::from_text("abcdefghij0123456789");
    EXPECT_TRUE(key.matches("abcdefghij0123456789"));
    // Rejects a key one byte short, one byte long, or differing only in its first or last byte.
    EXPECT_FALSE(key.matches("abcdefghij012345678"));
    EXPECT_FALSE(key.matches("abcdefghij01234567890"));
    EXPECT_FALSE(key.matches("Abcdefghij0123456789"));
    EXPECT_FALSE(key.matches("abcdefghij012345678X"));
    EXPECT_FALSE(key.matches(""));
}

} // namespace
} // namespace selvarine::bridge
