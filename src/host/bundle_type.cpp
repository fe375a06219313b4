#include "host/bundle_type.h"

#include <array>
#include <utility>

namespace selvarine::host {

namespace {

// Packaging searches the executable for these bytes and rewrites the last three. The
// array is writable data, kept even if unused, and only ever read through volatile
// accesses, so the compiler can neither drop it, split it nor fold what it holds.
[[gnu::used]] volatile char bundle_marker_bytes[BUNDLE_MARKER_SIZE + 1] = "__ORVAN_BUNDLE_TYPE_VAR_APP";

// A copy taken once; the file cannot change under a running process.
const std::array<char, BUNDLE_MARKER_SIZE>& marker_copy()
{
    static const std::array<char, BUNDLE_MARKER_SIZE> copy = [] {
        std::array<char, BUNDLE_MARKER_SIZE> bytes {};
        for (std::size_t i = 0; i < BUNDLE_MARKER_SIZE; ++i)
            bytes[i] = bundle_marker_bytes[i];
        return bytes;
    }();
    return copy;
}

} // namespace

std::optional<std::string_view> bundle_type_of_marker(std::string_view marker)
{
    if (marker.size() < 3)
        return std::nullopt;
    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> TYPES { {
        { "DEB", "deb" },
        { "RPM", "rpm" },
        { "APP", "appimage" },
        { "MSI", "msi" },
        { "NSS", "nsis" },
    } };
    const auto letters = marker.substr(marker.size() - 3);
    for (const auto& [code, type] : TYPES)
        if (letters == code)
            return type;
    return std::nullopt;
}

std::string_view bundle_marker()
{
    const auto& copy = marker_copy();
    return { copy.data(), copy.size() };
}

std::optional<std::string_view> bundle_type()
{
    return bundle_type_of_marker(bundle_marker());
}

} // namespace selvarine::host
