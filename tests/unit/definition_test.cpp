/*
 * Checks the application definition returned by build_app_definition: its identity and package
 * data, the settings of its single window, the default window icon, the embedded asset store and
 * the version parser. definition() builds the definition once, in a function-local static, and
 * every test reads that shared copy through a const reference. A failed build is therefore
 * reported only by the first test that reaches it.
 */
#include "app/build_config.h"
#include "app/definition.h"

#include <gtest/gtest.h>

namespace selvarine::app {
namespace {

const AppDefinition& definition()
{
    static const AppDefinition built = [] {
        auto result = build_app_definition();
        // Reports a failed build together with its error message; the message is read only when
        // the result holds an error.
        EXPECT_TRUE(result) << (result ? "" : result.error().message);
        return std::move(*result);
    }();
    return built;
}

TEST(Definition, IdentityAndPackage)
{
    const auto& config = definition().config;
    EXPECT_EQ(config.product_name, "Korvelin Selvarine");
    // Version is compared as three numeric parts; package.version.text() renders the same value as
    // "0.1.0".
    EXPECT_EQ(config.version, (Version { 0, 1, 0 }));
    EXPECT_EQ(config.identifier, "fr.quintarelvos.korvelin.selvarine");
    EXPECT_EQ(definition().package.name, "Korvelin Selvarine");
    EXPECT_EQ(definition().package.version.text(), "0.1.0");
    EXPECT_EQ(definition().package.package_name, "selvarine-desktop");
    EXPECT_EQ(config.security.pattern, "brownfield");
    EXPECT_FALSE(config.security.freeze_prototype);
    EXPECT_FALSE(config.with_global_api);
    EXPECT_FALSE(config.enable_gtk_app_id);
}

TEST(Definition, OnlyTheMainWindowWithItsSettings)
{
    const auto& config = definition().config;
    ASSERT_EQ(config.windows.size(), 1u);
    // Looking up an unknown label gives nullptr rather than an error, which is why `main` is
    // checked for null before it is used.
    EXPECT_EQ(config.window("other"), nullptr);
    const WindowSettings* main = config.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->title, "Selvarine KorVelin");
    // The expected URL is read from the build constant, so the test follows whatever page the
    // build points at.
    EXPECT_EQ(main->url.text, std::string(build::REMOTE_PAGE));
    EXPECT_EQ(main->width, 1280.0);
    EXPECT_EQ(main->height, 800.0);
    EXPECT_EQ(main->min_width, 800.0);
    EXPECT_EQ(main->min_height, 600.0);
    // max_width is an optional and is left unset.
    EXPECT_FALSE(main->max_width);
    EXPECT_TRUE(main->fullscreen);
    EXPECT_TRUE(main->center);
    EXPECT_FALSE(main->closable);
    EXPECT_TRUE(main->focus);
    EXPECT_FALSE(main->focusable);
    EXPECT_TRUE(main->resizable);
    EXPECT_TRUE(main->drag_drop_enabled);
    EXPECT_FALSE(main->zoom_hotkeys_enabled);
    EXPECT_FALSE(main->incognito);
    // background_color is an optional that must be set before its channels can be read.
    ASSERT_TRUE(main->background_color);
    EXPECT_EQ(main->background_color->red, 42);
    EXPECT_EQ(main->background_color->green, 16);
    EXPECT_EQ(main->background_color->blue, 8);
    EXPECT_EQ(main->background_color->alpha, 255);
}

TEST(Definition, IconIsThe32PixelProductIcon)
{
    const auto& icon = definition().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 × 32 pixels × 4 bytes per RGBA pixel gives 4096 bytes.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // The centre-left edge is the opaque orange-red of the square; the corner is see-through.
    auto pixel = [&](int x, int y) { return icon.rgba.substr(static_cast<size_t>((y * 32 + x) * 4), 4); };
    // pixel() takes the 4 bytes at the row-major offset (y × 32 + x) × 4, so (3, 16) starts at
    // byte (512 + 3) × 4 = 2060.
    EXPECT_EQ(pixel(3, 16), std::string("\xD0\x44\x23\xFF", 4));
    // Byte 3 of a pixel is its alpha channel.
    EXPECT_EQ(static_cast<unsigned char>(pixel(0, 0)[3]), 0);
}

TEST(AssetStore, ForwardingPageByteForByteAndFreshBuffers)
{
    const auto& assets = definition().assets;
    auto page = assets.get("/index.html");
    ASSERT_TRUE(page);
    // The page is a zero-delay meta refresh to the remote page named in the build configuration.
    std::string expected = "<!doctype html>\n"
                           "<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Korvelin Selvarine</title>\n"
                           "<meta http-equiv=\"refresh\" content=\"0;url="
        + std::string(build::REMOTE_PAGE)
        + "\"></head>\n"
          "<body>Chargement de Selvarine\xE2\x80\xA6</body></html>\n";
    EXPECT_EQ(*page, expected);
    auto again = assets.get("/index.html");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *page);
    // Each get returns a new buffer: the content is equal but the storage is not shared.
    EXPECT_NE(again->data(), page->data());
    // Paths match exactly: the leading slash is required and case matters.
    EXPECT_FALSE(assets.get("index.html"));
    EXPECT_FALSE(assets.get("/INDEX.HTML"));
}

TEST(Version, ParsesOnlyPlainThreePartVersions)
{
    EXPECT_EQ(parse_version("0.1.0"), (Version { 0, 1, 0 }));
    EXPECT_EQ(parse_version("10.20.30"), (Version { 10, 20, 30 }));
    // Refused: empty text, fewer or more than three parts, a non-digit part, a leading zero, a
    // suffix, leading whitespace and an empty middle part.
    for (const char* bad : { "", "1", "1.2", "1.2.3.4", "1.2.x", "01.2.3", "1.2.3-beta", " 1.2.3", "1..3" })
        EXPECT_FALSE(parse_version(bad)) << bad;
}

} // namespace
} // namespace selvarine::app
