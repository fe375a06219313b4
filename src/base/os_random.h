#pragma once
// Bytes from the operating system's random source.

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace selvarine {

// Fills `out` from getrandom(2); fails with the system's description.
Result<> fill_os_random(std::span<std::uint8_t> out);

// One unsigned 32-bit value in native byte order. The random source is taken to be
// available; on failure this aborts the process.
std::uint32_t os_random_u32();

} // namespace selvarine
