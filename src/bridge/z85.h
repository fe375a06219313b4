#pragma once
// Z85, the printable binary-to-text encoding of ZeroMQ RFC 32: every 4 bytes become
// 5 characters of an 85-character alphabet that needs no escaping in JSON or scripts.

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::bridge {

inline constexpr std::string_view Z85_ALPHABET
    = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Fails unless the length is a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// Fails unless the length is a multiple of 5, every character is in the alphabet and
// every group fits 32 bits.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

} // namespace selvarine::bridge
