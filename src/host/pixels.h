#pragma once
// Logical pixels (what GTK reports) to the physical pixels pages are given.

#include <cstdint>

namespace selvarine::host {

// logical × scale, rounded half away from zero, clamped to 0..4294967295.
std::uint32_t physical_extent(double logical, int scale);
// logical × scale, rounded half away from zero, clamped to the signed 32-bit range.
std::int32_t physical_coordinate(double logical, int scale);
// A point coordinate from a page: truncated toward zero, clamped to the signed 32-bit range.
// NaN reads as 0.
std::int32_t truncated_coordinate(double value);

} // namespace selvarine::host
