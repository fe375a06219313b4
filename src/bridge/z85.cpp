/*
 * Converts between bytes and Z85 text: each 4-byte group is read as a big-endian 32-bit number and
 * written as 5 base-85 digits, most significant first.
 */
#include "bridge/z85.h"

#include <array>

namespace selvarine::bridge {

namespace {

// Maps each byte to its alphabet index, or -1 for any byte outside the alphabet.
constexpr std::array<std::int8_t, 256> make_decode_table()
{
    std::array<std::int8_t, 256> table {};
    table.fill(-1);
    for (std::size_t i = 0; i < Z85_ALPHABET.size(); ++i)
        table[static_cast<unsigned char>(Z85_ALPHABET[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto DECODE_TABLE = make_decode_table();

} // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() % 4 != 0)
        return fail("z85: input length must be a multiple of 4");
    std::string text(bytes.size() / 4 * 5, '\0');
    char* out = text.data();
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t { bytes[i] } << 24) | (std::uint32_t { bytes[i + 1] } << 16)
            | (std::uint32_t { bytes[i + 2] } << 8) | std::uint32_t { bytes[i + 3] };
        // Fills the 5 characters from the last, so the least significant digit lands rightmost;
        // for value 85 the digits are 0,0,0,1,0.
        for (int digit = 4; digit >= 0; --digit) {
            out[digit] = Z85_ALPHABET[value % 85];
            value /= 85;
        }
        out += 5;
    }
    return text;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text)
{
    if (text.size() % 5 != 0)
        return fail("z85: input length must be a multiple of 5");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // Empty text passes the length check and yields no bytes.
        std::uint64_t value = 0;
        for (std::size_t j = 0; j < 5; ++j) {
            auto digit = DECODE_TABLE[static_cast<unsigned char>(text[i + j])];
            if (digit < 0)
                return fail("z85: invalid character");
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        // Five digits can reach 85^5 - 1 = 4437053124, beyond 0xFFFFFFFF, which is why value is
        // 64-bit and checked.
        if (value > 0xFFFFFFFFu)
            return fail("z85: group out of range");
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return bytes;
}

} // namespace selvarine::bridge
