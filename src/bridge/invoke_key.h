#pragma once
// The invoke key: a per-process secret that the host writes into its own page script
// and that must come back with every invocation, proving the call came through it.
// It lives in memory only; never log or persist it.

#include "base/result.h"

#include <string>
#include <string_view>

namespace selvarine::bridge {

class InvokeKey {
public:
    static constexpr std::size_t RANDOM_BYTES = 16;
    static constexpr std::size_t LENGTH = 20; // Z85 of 16 bytes

    // 16 bytes from the operating system's random source, Z85-encoded.
    static Result<InvokeKey> generate();
    // A fixed key (tests, benchmarks).
    static InvokeKey from_text(std::string text) { return InvokeKey(std::move(text)); }

    // For substitution into the page script only.
    std::string_view text() const { return m_text; }
    // Byte-for-byte comparison whose running time does not depend on where the first
    // difference is.
    bool matches(std::string_view received) const;

private:
    explicit InvokeKey(std::string text)
        : m_text(std::move(text))
    {
    }
    std::string m_text;
};

} // namespace selvarine::bridge
