/*
 * Assembles the compiled-in definition: parses the version constant and the remote page URL from
 * the build constants, fills an AppConfig with a single main window, builds the access table from
 * the maker origin, and joins them with the icon, asset store and package identity. Each step that
 * can fail returns its error through Result, and the definition is built only when all succeed.
 * Also implements version parsing and printing, the window lookup, and the asset store's Brotli
 * decompression.
 */
#include "app/definition.h"

#include "app/access_table.h"
#include "app/build_config.h"
#include "app/icon_rgba.h"
#include "app/index_html_br.h"

#include <brotli/decode.h>

#include <charconv>

namespace selvarine::app {

namespace {

constexpr std::string_view PRODUCT_NAME = "Korvelin Selvarine";
constexpr std::string_view VERSION = "0.1.0";
constexpr std::string_view IDENTIFIER = "fr.quintarelvos.korvelin.selvarine";
constexpr std::string_view WINDOW_TITLE = "Selvarine KorVelin";

// Overrides only what differs from the WindowSettings defaults: an external URL, centred, 1280x800
// with an 800x600 minimum, fullscreen, neither closable nor focusable. The overrides must stay in
// the struct's declaration order.
WindowSettings main_window(std::string remote_page)
{
    return WindowSettings {
        .label = "main",
        .url = { WebviewUrl::Kind::External, std::move(remote_page) },
        .center = true,
        .width = 1280.0,
        .height = 800.0,
        .min_width = 800.0,
        .min_height = 600.0,
        .closable = false,
        .title = std::string(WINDOW_TITLE),
        .fullscreen = true,
        .focusable = false,
        .background_color = Color { 42, 16, 8, 255 },
    };
}

} // namespace

std::string Version::text() const
{
    // {1, 2, 3} gives "1.2.3".
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<Version> parse_version(std::string_view text)
{
    Version version;
    // Lets one loop fill major, minor and patch in that order.
    std::uint64_t* parts[] = { &version.major, &version.minor, &version.patch };
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    // Tracing "0.1.0": i=0 reads 0; i=1 skips '.' and reads 1; i=2 skips '.' and reads 0; the
    // cursor then sits at the end, so the parse succeeds.
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (cursor == end || *cursor != '.')
                return std::nullopt;
            ++cursor;
        }
        // No leading zeros except "0" itself, as version numbers are written.
        if (cursor != end && *cursor == '0' && cursor + 1 != end && cursor[1] >= '0' && cursor[1] <= '9')
            return std::nullopt;
        // Unsigned from_chars reads decimal digits only, so a leading '+' or '-' yields no digits.
        auto [next, error] = std::from_chars(cursor, end, *parts[i]);
        // Rejects both an empty part ("1..2") and a value too large for 64 bits
        // (errc::result_out_of_range).
        if (error != std::errc() || next == cursor)
            return std::nullopt;
        cursor = next;
    }
    if (cursor != end)
        return std::nullopt;
    return version;
}

const WindowSettings* AppConfig::window(std::string_view label) const
{
    for (const auto& settings : windows)
        if (settings.label == label)
            return &settings;
    return nullptr;
}

std::optional<std::string> AssetStore::get(std::string_view key) const
{
    auto found = m_compressed.find(key);
    if (found == m_compressed.end())
        return std::nullopt;
    std::string_view stream = found->second;
    // A decoder that cannot be created gives nullopt, the same answer as a missing key.
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder)
        return std::nullopt;
    std::string out;
    size_t available_in = stream.size();
    auto next_in = reinterpret_cast<const uint8_t*>(stream.data());
    BrotliDecoderResult result;
    // Each pass decodes into a 4096-byte buffer and appends only the filled part, sizeof buffer
    // minus available_out; the loop repeats while the decoder reports that more output is pending.
    do {
        uint8_t buffer[4096];
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Destroyed before the result check, so the decoder is freed on success and on failure alike.
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
    return out;
}

Result<AppDefinition> build_app_definition()
{
    auto version = parse_version(VERSION);
    if (!version)
        return fail("invalid version " + std::string(VERSION));
    // The window gets href(), the parsed URL's serialisation, not the raw constant.
    auto remote_page = url::Url::parse(build::REMOTE_PAGE);
    if (!remote_page)
        return fail("invalid window url: " + remote_page.error().message);

    // Fields not named here keep their defaults, such as the security settings and an empty plugin
    // map.
    AppConfig config {
        .product_name = std::string(PRODUCT_NAME),
        .version = *version,
        .version_text = std::string(VERSION),
        .identifier = std::string(IDENTIFIER),
        .windows = { main_window(remote_page->href()) },
        .bundle = { .icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico" } },
    };

    // The table's error is passed on unchanged.
    auto access_table = build_access_table(build::MAKER_ORIGIN);
    if (!access_table)
        return std::unexpected(access_table.error());

    PackageIdentity package {
        .name = config.product_name,
        .version = config.version,
        .authors = "Quintarelvos",
        .description = "Client desktop Orvan pour KorVelin Selvarine",
        .package_name = "selvarine-desktop",
    };

    // The icon is a 32x32 view of the embedded pixels, and the asset store holds the single key
    // "/index.html", matched exactly.
    return AppDefinition {
        .config = std::move(config),
        .access_table = std::move(*access_table),
        .default_window_icon = { embedded::ICON_RGBA, 32, 32 },
        .assets = AssetStore({ { "/index.html", embedded::INDEX_HTML_BR } }),
        .package = std::move(package),
    };
}

} // namespace selvarine::app
