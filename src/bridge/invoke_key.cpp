/*
 * Creates the invoke key from operating-system randomness encoded as Z85 text, and compares
 * received keys against it.
 */
#include "bridge/invoke_key.h"

#include "base/os_random.h"
#include "bridge/z85.h"

#include <array>
#include <cstdint>

namespace selvarine::bridge {

Result<InvokeKey> InvokeKey::generate()
{
    std::array<std::uint8_t, RANDOM_BYTES> bytes {};
    if (auto filled = fill_os_random(bytes); !filled)
        return std::unexpected(std::move(filled.error()));
    auto text = z85_encode(bytes);
    if (!text)
        return std::unexpected(std::move(text.error()));
    return InvokeKey(std::move(*text));
}

bool InvokeKey::matches(std::string_view received) const
{
    if (received.size() != m_text.size())
        return false;
    // Every byte pair is XORed into one accumulator with no early exit; a length mismatch has
    // already returned before this loop.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < received.size(); ++i)
        difference |= static_cast<unsigned char>(received[i] ^ m_text[i]);
    return difference == 0;
}

} // namespace selvarine::bridge
