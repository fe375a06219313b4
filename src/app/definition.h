#pragma once
// The whole compiled-in definition of the program, built once at start-up.

#include "app/app_config.h"
#include "base/result.h"
#include "bridge/access.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace selvarine::app {

// 32x32 straight RGBA, rows top to bottom; refers to the compiled-in pixels.
struct IconImage {
    std::string_view rgba;
    std::uint32_t width = 0, height = 0;
};

// The program's own pages: Brotli streams keyed by absolute path, decompressed on every lookup.
class AssetStore {
public:
    explicit AssetStore(std::map<std::string, std::string_view, std::less<>> compressed)
        : m_compressed(std::move(compressed))
    {
    }
    // A fresh decompressed buffer, or nullopt when the key is absent (exact, case-sensitive).
    std::optional<std::string> get(std::string_view key) const;
    bool contains(std::string_view key) const { return m_compressed.contains(key); }

private:
    std::map<std::string, std::string_view, std::less<>> m_compressed;
};

struct PackageIdentity {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppDefinition {
    AppConfig config;
    bridge::AccessTable access_table;
    IconImage default_window_icon;
    AssetStore assets;
    PackageIdentity package;
};

// Builds the definition from compiled-in constants; touches no file, variable or display.
Result<AppDefinition> build_app_definition();

} // namespace selvarine::app
