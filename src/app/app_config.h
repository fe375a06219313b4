/*
 * Value types for the program's settings: a three-part version, colours, theme and style enums,
 * window and web-view settings with their defaults, security, build and bundle settings, all
 * gathered in AppConfig. Fields left out of a designated initialiser keep the defaults written
 * here, so a default change reaches every window that does not override it. AppConfig::window is
 * the only lookup and finds a window by its label.
 */
#pragma once
// The compiled-in configuration: identity, the one window and its web view, and the
// security settings. Built once by build_app_definition and read-only afterwards.

#include "bridge/urlpattern/url.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace selvarine::app {

// All three parts default to 0; text() joins them with dots, and equality compares the parts
// member by member.
struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string text() const;
    bool operator==(const Version&) const = default;
};

// Parses a plain three-part version "M.m.p" (no pre-release or build part).
std::optional<Version> parse_version(std::string_view text);

// No member has a default, so a Color must be value-initialised or given all four channels (0 to
// 255 each).
struct Color {
    std::uint8_t red, green, blue, alpha;
};

enum class ThemeSetting { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

struct OverflowMargin {
    std::uint32_t width, height;
};

// Where a web view starts: an external URL, a path in the asset store, or a custom-scheme URL.
struct WebviewUrl {
    enum class Kind { External, App, CustomProtocol };
    Kind kind;
    std::string text; // the URL, or the asset path
};

// Defaults describe a window labelled "main" that loads the asset path "index.html" at 800x600 and
// is resizable, closable and visible. Designated initialisers must name fields in this declaration
// order, so a new field's position matters to every place that builds one.
struct WindowSettings {
    std::string label = "main";
    bool create = true;
    // Kind App means `text` is a path in the asset store, not a URL.
    WebviewUrl url { WebviewUrl::Kind::App, "index.html" };
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800.0, height = 600.0;
    std::optional<double> min_width, min_height, max_width, max_height;
    // Absent means unset; a bool or a width/height margin otherwise.
    std::optional<std::variant<bool, OverflowMargin>> prevent_overflow;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::string title = "Orvan App";
    bool fullscreen = false, focus = true, focusable = true, transparent = false, maximized = false;
    bool visible = true, decorations = true, always_on_bottom = false, always_on_top = false;
    bool visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<ThemeSetting> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<std::pair<double, double>> traffic_light_position;
    bool hidden_title = false, accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier, additional_browser_args;
    bool shadow = true;
    std::optional<Json> window_effects;
    bool incognito = false;
    std::optional<std::string> parent, proxy_url;
    bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false, use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false, allow_link_preview = true, disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    // A 16-byte identifier, kept as raw bytes.
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
    std::optional<std::string> activity_name, created_by_activity_name, requested_by_scene_identifier;
    bool general_autofill_enabled = true;
};

struct AssetProtocolSettings {
    bool enabled = false;
    std::vector<std::string> allowed_paths;
    std::vector<std::string> denied_paths;
};

struct SecuritySettings {
    std::optional<std::string> csp, dev_csp;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    AssetProtocolSettings asset_protocol;
    std::string pattern = "brownfield";
    std::vector<std::string> capabilities;
    std::optional<std::map<std::string, std::string>> headers;
};

struct BuildSettings {
    std::string frontend_dist = "../web";
};

struct BundleSettings {
    std::vector<std::string> icons;
};

// Holds both the parsed `version` and `version_text`, the text it was parsed from, so they must be
// set together.
struct AppConfig {
    std::string product_name;
    Version version;
    std::string version_text;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    bool tray_icon = false;
    bool with_global_api = false;
    bool enable_gtk_app_id = false;
    // Keyed by name; std::map keeps the keys sorted, not in insertion order.
    std::map<std::string, Json> plugins;
    BuildSettings build;
    BundleSettings bundle;

    // Linear scan that returns the first window with the label, or nullptr. The pointer points
    // into `windows` and is invalidated if that vector reallocates.
    const WindowSettings* window(std::string_view label) const;
};

} // namespace selvarine::app
