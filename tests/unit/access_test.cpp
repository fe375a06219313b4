/*
 * Tests how the access table and AccessAuthority decide which IPC commands a page may call.
 * build_access_table turns the maker origin into a table keyed by "plugin:group|command", and
 * expand_grants builds tables from explicit Grant lists, including denials.
 * AccessAuthority::classify sorts a parsed page URL into a Local or Remote Origin. resolve takes a
 * key, window label, web view label and that Origin, and returns the admitting entries, or an
 * empty result when the call is refused. The helper decide runs classify and then resolve, and
 * reduces the outcome to the kind of entry that admitted the call, so each case can be written as
 * one table row.
 */
#include "app/access_table.h"
#include "bridge/access.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace selvarine;
using bridge::AccessAuthority;
using bridge::AccessTable;
using bridge::Origin;
using bridge::OriginMatcher;

namespace {

constexpr std::string_view MAKER = "https://korvelin.quintarelvos.fr";

// The commands a page may ever call, per group.
const std::map<std::string, std::vector<std::string>> ADMITTED = {
    { "app", { "bundle_type", "identifier", "name", "register_listener", "remove_listener",
                 "supports_multiple_windows", "orvan_version", "version" } },
    { "event", { "emit", "emit_to", "listen", "unlisten" } },
    { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
    { "menu", { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text" } },
    { "path", { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory" } },
    { "resources", { "close" } },
    { "tray", { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                  "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                  "set_visible" } },
    { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
    { "window", { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                    "title" } },
};

// Commands the groups have but no page can ever call.
const std::map<std::string, std::vector<std::string>> NEVER_ADMITTED = {
    { "app", { "app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
                 "set_app_theme", "set_dock_visibility" } },
    { "webview", { "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
                     "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                     "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
                     "webview_show" } },
    { "window", { "center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
                    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
                    "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
                    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
                    "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
                    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
                    "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
                    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
                    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
                    "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize" } },
};

// Builds the exact keys the table uses, e.g. group "window" and command "inner_size" give
// "plugin:window|inner_size"; collecting them in a set makes comparisons ignore listing order.
std::set<std::string> keys_of(const std::map<std::string, std::vector<std::string>>& groups)
{
    std::set<std::string> keys;
    for (const auto& [group, commands] : groups) {
        for (const auto& command : commands) {
            keys.insert("plugin:" + group + "|" + command);
        }
    }
    return keys;
}

// Records a failure naming the text when it does not parse, so the offending case shows in the
// output.
url::Url parse(std::string_view text)
{
    auto url = url::Url::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return std::move(*url);
}

// On a build error the error message is printed and an empty AccessTable is returned, so the later
// checks fail instead of the test stopping; the ternary reads error() only when there is one.
AccessTable table_for(std::string_view maker)
{
    auto table = app::build_access_table(maker);
    EXPECT_TRUE(table.has_value()) << (table ? "" : table.error().message);
    return table ? std::move(*table) : AccessTable {};
}

enum class Decision { Refused, Local, Remote };

// The decision for one call: refused, or admitted by exactly one entry of the given kind.
Decision decide(const AccessAuthority& authority, std::string_view command, std::string_view page,
    std::string_view window, std::string_view webview = "main")
{
    auto url = parse(page);
    // classify keeps the address of url, which is a local here and so outlives the resolve call.
    auto entries = authority.resolve(command, window, webview, AccessAuthority::classify(url));
    // An empty result from resolve is how a refusal is reported.
    if (!entries) {
        return Decision::Refused;
    }
    // Every case run through decide is set up so that at most one entry admits; several admitting
    // entries would make the kind below ambiguous.
    EXPECT_EQ(entries->size(), 1u);
    switch (entries->front()->origin.kind) {
    case OriginMatcher::Kind::Local:
        return Decision::Local;
    case OriginMatcher::Kind::Remote:
        return Decision::Remote;
    }
    // Reached only if kind holds a value outside the two enumerators.
    return Decision::Refused;
}

} // namespace

// Each key must carry exactly two entries, local first and remote second, both limited to the
// window "main" with no web view patterns and no scope.
TEST(AccessTable, HoldsExactlyTheAdmittedCommandsWithLocalThenRemoteEntries)
{
    auto table = table_for(MAKER);
    std::set<std::string> actual;
    for (const auto& [key, entries] : table.allowed) {
        actual.insert(key);
        SCOPED_TRACE(key);
        ASSERT_EQ(entries.size(), 2u);
        const auto& local = entries[0];
        const auto& remote = entries[1];
        EXPECT_EQ(local.origin.kind, OriginMatcher::Kind::Local);
        EXPECT_FALSE(local.origin.pattern.has_value());
        EXPECT_EQ(remote.origin.kind, OriginMatcher::Kind::Remote);
        EXPECT_TRUE(remote.origin.pattern.has_value());
        EXPECT_EQ(remote.origin.pattern_source, std::string(MAKER) + "/*");
        for (const auto* entry : { &local, &remote }) {
            ASSERT_EQ(entry->windows.size(), 1u);
            EXPECT_EQ(entry->windows[0].source(), "main");
            EXPECT_TRUE(entry->webviews.empty());
            EXPECT_FALSE(entry->scope.has_value());
        }
    }
    // 92 is the total of ADMITTED's lists (8 app, 4 event, 5 image, 22 menu, 8 path, 1 resources,
    // 12 tray, 4 webview, 28 window), a fixed count that still fails if the table and ADMITTED
    // change together.
    EXPECT_EQ(actual.size(), 92u);
    EXPECT_EQ(actual, keys_of(ADMITTED));
    // build_access_table writes no denials: withheld commands are refused only because they have
    // no allowed entry.
    EXPECT_TRUE(table.denied.empty());
}

// The app's own list of withheld commands must equal the test's list, and each of them must be
// absent from the table and refused from both the local asset origin and a maker page in "main".
TEST(AccessTable, NeverAdmitsTheWithheldCommands)
{
    auto never = app::never_admitted_commands();
    EXPECT_EQ(std::set<std::string>(never.begin(), never.end()), keys_of(NEVER_ADMITTED));

    AccessAuthority authority(table_for(MAKER));
    for (const auto& key : keys_of(NEVER_ADMITTED)) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(authority.table().allowed.contains(key));
        EXPECT_EQ(decide(authority, key, "orvan://localhost/", "main"), Decision::Refused);
        EXPECT_EQ(decide(authority, key, std::string(MAKER) + "/selvarine.php", "main"), Decision::Refused);
    }
}

// A permission name is "allow-" or "deny-" followed by the command with underscores turned into
// hyphens, e.g. "inner_size" gives "allow-inner-size".
TEST(AccessTable, PermissionNamesFollowCommandNames)
{
    EXPECT_EQ(app::allow_permission("inner_size"), "allow-inner-size");
    EXPECT_EQ(app::deny_permission("set_as_windows_menu_for_nsapp"), "deny-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(app::allow_permission("close"), "allow-close");
}

TEST(AccessTable, BadDefinitionsFailToBuild)
{
    using app::Grant;
    // Grant fields, as these cases use them: origin kind, origin pattern (empty for local), window
    // patterns, web view patterns, then permissions written "group:name".
    const auto local = OriginMatcher::Kind::Local;
    const auto remote = OriginMatcher::Kind::Remote;
    struct Case {
        std::string_view what;
        Grant grant;
    };
    const Case cases[] = {
        { "unknown permission", { local, "", { "main" }, {}, { "window:allow-nothing" } } },
        { "unknown group", { local, "", { "main" }, {}, { "dock:default" } } },
        { "unknown bundle", { local, "", { "main" }, {}, { "core:everything" } } },
        { "window pattern", { local, "", { "[main" }, {}, { "core:default" } } },
        { "web view pattern", { local, "", { "main" }, { "[" }, { "core:default" } } },
        { "pattern without scheme", { remote, "korvelin.quintarelvos.fr/*", { "main" }, {}, { "core:default" } } },
        { "bad pattern group", { remote, "https://example.com/(", { "main" }, {}, { "core:default" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a table from that single grant, and the build must fail with a
        // non-empty message.
        auto table = app::expand_grants(std::span(&c.grant, 1));
        ASSERT_FALSE(table.has_value());
        EXPECT_FALSE(table.error().message.empty());
    }
    // build_access_table also fails when the maker text is not an origin.
    EXPECT_FALSE(app::build_access_table("not an origin").has_value());
}

// A pattern without a path matches any path, one with a path but no query matches any query and
// fragment, and one with a query still leaves the fragment free; scheme, host and port must match
// exactly, so http or an explicit port 8443 fail.
TEST(AccessTable, OriginPatternCompletesPathSearchAndHash)
{
    struct Case {
        std::string_view pattern;
        std::string_view url;
        bool matches;
    };
    const Case cases[] = {
        { "https://h.example", "https://h.example/any/path?q=1#f", true },
        { "https://h.example/", "https://h.example/any/path?q=1#f", true },
        { "https://h.example/*", "https://h.example/", true },
        { "https://h.example/a", "https://h.example/a?q=1#f", true },
        { "https://h.example/a", "https://h.example/b", false },
        { "https://h.example/a?x=1", "https://h.example/a?x=1#f", true },
        { "https://h.example/a?x=1", "https://h.example/a?x=2", false },
        { "https://h.example/*", "https://other.example/", false },
        { "https://h.example/*", "http://h.example/", false },
        { "https://h.example/*", "https://h.example:8443/", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.url));
        auto pattern = app::compile_origin_pattern(c.pattern);
        ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
        EXPECT_EQ(pattern->test(parse(c.url)), c.matches);
    }
}

// Only the scheme orvan with host localhost is local, whatever the port; another host, or
// localhost under another scheme, is remote.
TEST(AccessAuthority, ClassifiesOnlyTheAppAssetOriginAsLocal)
{
    struct Case {
        std::string_view url;
        Origin::Kind kind;
    };
    const Case cases[] = {
        { "orvan://localhost", Origin::Kind::Local },
        { "orvan://localhost/index.html?x#y", Origin::Kind::Local },
        { "orvan://localhost:8080/", Origin::Kind::Local },
        { "orvan://otherhost/", Origin::Kind::Remote },
        { "ipc://localhost/", Origin::Kind::Remote },
        { "http://localhost/", Origin::Kind::Remote },
        { "https://korvelin.quintarelvos.fr/", Origin::Kind::Remote },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = parse(c.url);
        auto origin = AccessAuthority::classify(url);
        EXPECT_EQ(origin.kind, c.kind);
        // The Origin holds the address of the URL passed in, not a copy, so that URL must stay
        // alive while the Origin is used.
        EXPECT_EQ(origin.url, &url);
    }
}

TEST(AccessAuthority, DecidesByOriginWindowAndExactKey)
{
    AccessAuthority authority(table_for(MAKER));
    // A table built from the maker origin reports no application manifest.
    EXPECT_FALSE(authority.has_application_manifest());
    struct Case {
        std::string_view command;
        std::string_view page;
        std::string_view window;
        std::string_view webview;
        Decision expected;
    };
    const Case cases[] = {
        // The maker's pages in the window "main", on any path, query or fragment.
        { "plugin:window|inner_size", "https://korvelin.quintarelvos.fr/", "main", "main", Decision::Remote },
        { "plugin:window|inner_size", "https://korvelin.quintarelvos.fr", "main", "main", Decision::Remote },
        { "plugin:window|inner_size", "https://korvelin.quintarelvos.fr/selvarine.php?a=1&b#frag", "main", "main",
            Decision::Remote },
        { "plugin:path|join", "https://korvelin.quintarelvos.fr/deep/er/", "main", "main", Decision::Remote },
        // The web view's own label plays no part.
        { "plugin:window|inner_size", "https://korvelin.quintarelvos.fr/", "main", "other", Decision::Remote },
        // Another window label refuses, whatever the origin and the web view label.
        { "plugin:window|inner_size", "https://korvelin.quintarelvos.fr/", "Main", "main", Decision::Refused },
        { "plugin:window|inner_size", "https://korvelin.quintarelvos.fr/", "main2", "main", Decision::Refused },
        { "plugin:window|inner_size", "https://korvelin.quintarelvos.fr/", "", "main", Decision::Refused },
        { "plugin:window|inner_size", "orvan://localhost/", "other", "main", Decision::Refused },
        // Other sites, schemes and ports.
        { "plugin:window|inner_size", "https://evil.example/", "main", "main", Decision::Refused },
        { "plugin:window|inner_size", "https://korvelin.quintarelvos.fr.evil.example/", "main", "main",
            Decision::Refused },
        { "plugin:window|inner_size", "https://sub.korvelin.quintarelvos.fr/", "main", "main", Decision::Refused },
        { "plugin:window|inner_size", "http://korvelin.quintarelvos.fr/", "main", "main", Decision::Refused },
        { "plugin:window|inner_size", "https://korvelin.quintarelvos.fr:8443/", "main", "main", Decision::Refused },
        { "plugin:window|inner_size", "http://localhost/", "main", "main", Decision::Refused },
        { "plugin:window|inner_size", "ipc://localhost/", "main", "main", Decision::Refused },
        // The program's own pages.
        { "plugin:window|inner_size", "orvan://localhost/", "main", "main", Decision::Local },
        { "plugin:window|inner_size", "orvan://localhost/index.html", "main", "main", Decision::Local },
        // Keys are compared byte for byte.
        { "plugin:window|Inner_size", "orvan://localhost/", "main", "main", Decision::Refused },
        { "Plugin:window|inner_size", "orvan://localhost/", "main", "main", Decision::Refused },
        { "plugin:WINDOW|inner_size", "orvan://localhost/", "main", "main", Decision::Refused },
        { "plugin:window|inner_size ", "orvan://localhost/", "main", "main", Decision::Refused },
        { "plugin:window|inner", "orvan://localhost/", "main", "main", Decision::Refused },
        { "window|inner_size", "orvan://localhost/", "main", "main", Decision::Refused },
        // Commands the table never admits, and an admitted command of a group nobody serves.
        { "plugin:window|set_title", "https://korvelin.quintarelvos.fr/", "main", "main", Decision::Refused },
        { "plugin:window|set_title", "orvan://localhost/", "main", "main", Decision::Refused },
        { "plugin:tray|new", "https://korvelin.quintarelvos.fr/", "main", "main", Decision::Remote },
    };
    // The last case shows the decision rests on the table key alone: tray|new is admitted remotely
    // whether or not anything serves that group.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::string(c.page) + " in " + std::string(c.window));
        EXPECT_EQ(decide(authority, c.command, c.page, c.window, c.webview), c.expected);
    }
}

// Test builds point the maker's origin at a loopback server with a port.
TEST(AccessAuthority, LoopbackMakerOriginKeepsItsPort)
{
    // The remote pattern keeps the port, and the host is compared as text, so port 47812 and the
    // name localhost are both refused although they reach the same machine.
    AccessAuthority authority(table_for("http://127.0.0.1:47811"));
    EXPECT_EQ(decide(authority, "plugin:app|name", "http://127.0.0.1:47811/selvarine.php", "main"), Decision::Remote);
    EXPECT_EQ(decide(authority, "plugin:app|name", "http://127.0.0.1:47812/", "main"), Decision::Refused);
    EXPECT_EQ(decide(authority, "plugin:app|name", "http://localhost:47811/", "main"), Decision::Refused);
}

TEST(AccessAuthority, RemoteMatcherNeedsAUrl)
{
    AccessAuthority authority(table_for(MAKER));
    // A remote origin with no URL has nothing to test the pattern against and is refused; local
    // entries carry no pattern, so a null URL still admits.
    EXPECT_FALSE(authority.resolve("plugin:app|name", "main", "main", Origin { Origin::Kind::Remote, nullptr }));
    EXPECT_TRUE(authority.resolve("plugin:app|name", "main", "main", Origin { Origin::Kind::Local, nullptr }));
}

// A denial refuses exactly the origins its matcher accepts, whatever the window, and
// leaves the allowed entries to decide for every other origin.
TEST(AccessAuthority, DenialRefusesOnlyTheOriginsItMatches)
{
    using app::Grant;
    const std::vector<Grant> grants = {
        { OriginMatcher::Kind::Local, "", { "main" }, {}, { "window:allow-inner-size" } },
        { OriginMatcher::Kind::Remote, "https://*.example/*", { "main" }, {},
            { "window:allow-inner-size", "window:allow-title" } },
        // The denial names a window nobody uses: windows play no part in denials.
        { OriginMatcher::Kind::Remote, "https://blocked.example/*", { "nowhere" }, {}, { "window:deny-inner-size" } },
        // Web-view patterns admit on their own.
        { OriginMatcher::Kind::Local, "", {}, { "side-*" }, { "app:default" } },
    };
    // The denial grant yields the one denied key, and the two grants that allow inner_size yield
    // its two allowed entries, local and remote.
    auto table = app::expand_grants(grants);
    ASSERT_TRUE(table.has_value()) << table.error().message;
    ASSERT_EQ(table->denied.size(), 1u);
    EXPECT_TRUE(table->denied.contains("plugin:window|inner_size"));
    EXPECT_EQ(table->allowed.at("plugin:window|inner_size").size(), 2u);
    AccessAuthority authority(std::move(*table));

    struct Case {
        std::string_view command;
        std::string_view page;
        std::string_view window;
        std::string_view webview;
        Decision expected;
    };
    const Case cases[] = {
        { "plugin:window|inner_size", "https://blocked.example/", "main", "main", Decision::Refused },
        { "plugin:window|inner_size", "https://blocked.example/", "nowhere", "main", Decision::Refused },
        { "plugin:window|inner_size", "https://fine.example/", "main", "main", Decision::Remote },
        { "plugin:window|inner_size", "orvan://localhost/", "main", "main", Decision::Local },
        { "plugin:window|title", "https://blocked.example/", "main", "main", Decision::Remote },
        { "plugin:app|name", "orvan://localhost/", "other", "side-panel", Decision::Local },
        { "plugin:app|name", "orvan://localhost/", "main", "main", Decision::Refused },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::string(c.page) + " in " + std::string(c.window));
        EXPECT_EQ(decide(authority, c.command, c.page, c.window, c.webview), c.expected);
    }
}

// Entries that admit are returned in table order.
TEST(AccessAuthority, ReturnsEveryAdmittingEntryInOrder)
{
    using app::Grant;
    // The page URL matches the first two patterns but not b.example, and "m*" matches the window
    // "main", so exactly two entries admit, in grant order.
    const std::vector<Grant> grants = {
        { OriginMatcher::Kind::Remote, "https://a.example/*", { "main" }, {}, { "app:allow-name" } },
        { OriginMatcher::Kind::Remote, "https://*.example/*", { "m*" }, {}, { "app:allow-name" } },
        { OriginMatcher::Kind::Remote, "https://b.example/*", { "main" }, {}, { "app:allow-name" } },
    };
    auto table = app::expand_grants(grants);
    ASSERT_TRUE(table.has_value()) << table.error().message;
    AccessAuthority authority(std::move(*table));
    auto url = parse("https://a.example/x");
    auto entries = authority.resolve("plugin:app|name", "main", "main", AccessAuthority::classify(url));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0]->origin.pattern_source, "https://a.example/*");
    EXPECT_EQ((*entries)[1]->origin.pattern_source, "https://*.example/*");
}
