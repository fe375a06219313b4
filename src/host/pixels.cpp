/*
 * Converts the logical pixels GTK reports into physical pixels by multiplying by the scale and
 * rounding, or truncates page coordinates; every result then passes through one clamp, so NaN and
 * out-of-range doubles map to defined integers.
 */
#include "host/pixels.h"

#include <cmath>
#include <limits>

namespace selvarine::host {

namespace {

// Clamps before converting: a double outside the target range has no defined conversion.
template<typename Int>
Int clamp_to(double value)
{
    constexpr auto low = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<Int>::max());
    if (std::isnan(value))
        return 0;
    // For the unsigned target, low is 0, so any negative product returns 0. For example,
    // physical_extent(-3, 2) gives 0, while physical_coordinate(-1.25, 2) rounds -2.5 to -3.
    if (value <= low)
        return std::numeric_limits<Int>::min();
    if (value >= high)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

} // namespace

std::uint32_t physical_extent(double logical, int scale)
{
    return clamp_to<std::uint32_t>(std::round(logical * scale));
}

std::int32_t physical_coordinate(double logical, int scale)
{
    return clamp_to<std::int32_t>(std::round(logical * scale));
}

std::int32_t truncated_coordinate(double value)
{
    return clamp_to<std::int32_t>(std::trunc(value));
}

} // namespace selvarine::host
