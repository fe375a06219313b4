#pragma once
// How this executable was packaged, read from a marker that packaging tools overwrite in
// place in the executable file.

#include <cstddef>
#include <optional>
#include <string_view>

namespace selvarine::host {

// "__ORVAN_BUNDLE_TYPE_VAR_" followed by three letters: 27 bytes, no terminator counted.
inline constexpr std::size_t BUNDLE_MARKER_SIZE = 27;

// The bundle type named by the marker's last three letters ("DEB" → "deb", "RPM" → "rpm",
// "APP" → "appimage", "MSI" → "msi", "NSS" → "nsis"), or nullopt for anything else.
std::optional<std::string_view> bundle_type_of_marker(std::string_view marker);

// The marker as it is in the running executable (read at run time, never folded).
std::string_view bundle_marker();
// bundle_type_of_marker(bundle_marker()).
std::optional<std::string_view> bundle_type();

} // namespace selvarine::host
