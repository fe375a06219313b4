#pragma once
// The app-asset scheme: serves the program's own pages at "orvan://localhost".

#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace selvarine::bridge {

inline constexpr std::string_view APP_ASSET_ORIGIN = "orvan://localhost";

struct Asset {
    std::string bytes;
    std::string content_type;
};

// The store as the scheme sees it: a fresh buffer for a key, or nothing.
using AssetLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The request URL's path on the asset origin: cut at the first '?' or '#'; the rest after
// "orvan://localhost" when the text starts with it and is longer, else empty.
std::string asset_request_path(std::string_view request_url);

// Finds the asset for a request path, with the fall-backs to ".html", "/index.html"
// and "index.html"; fails with "asset not found: {path}".
Result<Asset> lookup_asset(std::string_view path, const AssetLookup& store);

// File-signature sniffing first (unless the path ends in ".svg"), then the extension.
std::string asset_content_type(std::string_view path, std::string_view bytes);

// The window origin of a web view started at `url`: "null" for data: URLs and URLs
// without a host, else scheme://host[:port].
std::string window_origin(std::string_view url);

} // namespace selvarine::bridge
