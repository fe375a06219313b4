/*
 * Builds the bridge's access table from a fixed catalogue of permission groups, where each group
 * lists its commands and the members of its "default" bundle. A grant names an origin kind (local,
 * or remote with a URL pattern), window and webview label patterns, and permission references.
 * expand_grants compiles each grant into one AccessEntry, expands its references from
 * "core:default" to each group's default bundle to single allow-/deny- permissions, and files a
 * copy of the entry under every resulting command key in the allowed or denied map.
 * build_access_table runs this over the two default grants, both limited to the "main" window.
 * never_admitted_commands and compile_origin_pattern reuse the same catalogue and pattern rules.
 */
#include "app/access_table.h"

#include <algorithm>
#include <set>
#include <utility>

namespace selvarine::app {

namespace {

using bridge::AccessEntry;
using bridge::AccessTable;
using bridge::OriginMatcher;

// ---- Command groups: every command, and the permissions of the "default" bundle ----

constexpr std::string_view APP_COMMANDS[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
    "name", "orvan_version", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
    "set_dock_visibility", "supports_multiple_windows", "version",
};
// Every *_DEFAULT member must be the allow- or deny- name of a command in the same group's list,
// with '_' written as '-'; otherwise resolve_group_permission fails and so does every build of the
// table.
constexpr std::string_view APP_DEFAULT[] = {
    "allow-version", "allow-name", "allow-orvan-version", "allow-identifier", "allow-bundle-type",
    "allow-supports-multiple-windows", "allow-register-listener", "allow-remove-listener",
};

// The default bundle admits every event command, so none of them appear in
// never_admitted_commands.
constexpr std::string_view EVENT_COMMANDS[] = { "emit", "emit_to", "listen", "unlisten" };
constexpr std::string_view EVENT_DEFAULT[] = { "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to" };

constexpr std::string_view IMAGE_COMMANDS[] = { "from_bytes", "from_path", "new", "rgba", "size" };
constexpr std::string_view IMAGE_DEFAULT[] = { "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
    "allow-size" };

constexpr std::string_view MENU_COMMANDS[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
    "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
    "text",
};
constexpr std::string_view MENU_DEFAULT[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
    "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
    "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
    "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon",
};

constexpr std::string_view PATH_COMMANDS[] = { "basename", "dirname", "extname", "is_absolute", "join",
    "normalize", "resolve", "resolve_directory" };
constexpr std::string_view PATH_DEFAULT[] = { "allow-resolve-directory", "allow-resolve", "allow-normalize",
    "allow-join", "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute" };

constexpr std::string_view RESOURCES_COMMANDS[] = { "close" };
constexpr std::string_view RESOURCES_DEFAULT[] = { "allow-close" };

constexpr std::string_view TRAY_COMMANDS[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};
constexpr std::string_view TRAY_DEFAULT[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click",
};

constexpr std::string_view WEBVIEW_COMMANDS[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
    "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
    "webview_hide", "webview_position", "webview_show", "webview_size",
};
// Only four of the webview commands are admitted by default; the rest, such as create_webview, are
// never admitted.
constexpr std::string_view WEBVIEW_DEFAULT[] = { "allow-get-all-webviews", "allow-webview-position",
    "allow-webview-size", "allow-internal-toggle-devtools" };

constexpr std::string_view WINDOW_COMMANDS[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
    "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
    "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
    "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
    "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
    "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
    "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
};
// Mostly getters, plus internal_toggle_maximize; setters such as set_title are left out, so the
// default grants never allow them.
constexpr std::string_view WINDOW_DEFAULT[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
    "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
    "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
    "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
    "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize",
};

// In the order of the core default bundle.
constexpr PermissionGroup GROUPS[] = {
    { "path", PATH_COMMANDS, PATH_DEFAULT },
    { "event", EVENT_COMMANDS, EVENT_DEFAULT },
    { "window", WINDOW_COMMANDS, WINDOW_DEFAULT },
    { "webview", WEBVIEW_COMMANDS, WEBVIEW_DEFAULT },
    { "app", APP_COMMANDS, APP_DEFAULT },
    { "image", IMAGE_COMMANDS, IMAGE_DEFAULT },
    { "resources", RESOURCES_COMMANDS, RESOURCES_DEFAULT },
    { "menu", MENU_COMMANDS, MENU_DEFAULT },
    { "tray", TRAY_COMMANDS, TRAY_DEFAULT },
};

// The core default bundle: the default bundle of every group.
constexpr std::string_view CORE_DEFAULT[] = {
    "path:default", "event:default", "window:default", "webview:default", "app:default", "image:default",
    "resources:default", "menu:default", "tray:default",
};

// The only window pattern of both default grants.
constexpr std::string_view MAIN_WINDOW = "main";
// Checked before the colon split in expand_reference, because "core" is not a group in GROUPS.
constexpr std::string_view CORE_DEFAULT_NAME = "core:default";
constexpr std::string_view DEFAULT_BUNDLE = "default";

// ---- Expansion ----

enum class Effect { Allow, Deny };

// One expanded permission: the command it names and whether it allows or denies it.
struct Command {
    std::string key; // "plugin:<group>|<command>"
    Effect effect;
};

// ("window", "inner_size") gives "plugin:window|inner_size", the form resolve is called with.
std::string command_key(std::string_view group, std::string_view command)
{
    std::string key = "plugin:";
    key.append(group);
    key.push_back('|');
    key.append(command);
    return key;
}

// Swaps each '_' for '-': ("allow-", "inner_size") gives "allow-inner-size".
std::string permission_name(std::string_view prefix, std::string_view command)
{
    std::string name(prefix);
    for (char c : command) {
        name.push_back(c == '_' ? '-' : c);
    }
    return name;
}

// Linear search by name; returns a pointer into the static GROUPS array, or nullptr for an unknown
// group.
const PermissionGroup* find_group(std::string_view name)
{
    auto it = std::ranges::find(GROUPS, name, &PermissionGroup::name);
    return it == std::end(GROUPS) ? nullptr : &*it;
}

// One permission of a group: the command it names and whether it allows or denies it.
Result<Command> resolve_group_permission(const PermissionGroup& group, std::string_view permission)
{
    // Builds both names for each command in turn and returns the first match, so
    // "allow-is-enabled" in the window group resolves to is_enabled with Effect::Allow.
    for (std::string_view command : group.commands) {
        if (permission == allow_permission(command)) {
            return Command { command_key(group.name, command), Effect::Allow };
        }
        if (permission == deny_permission(command)) {
            return Command { command_key(group.name, command), Effect::Deny };
        }
    }
    return fail("unknown permission `" + std::string(group.name) + ":" + std::string(permission) + "`");
}

// Expands one permission reference (a bundle or a single permission) into commands.
Result<void> expand_reference(std::string_view reference, std::vector<Command>& out)
{
    // Each member is a "group:default" reference, so this recurses once per group. The first
    // failure is returned; commands already appended stay in out, and the callers either discard
    // them or ignore the error.
    if (reference == CORE_DEFAULT_NAME) {
        for (std::string_view bundle : CORE_DEFAULT) {
            if (auto expanded = expand_reference(bundle, out); !expanded) {
                return expanded;
            }
        }
        return {};
    }
    // A reference with no colon, such as "window", gets no group and fails. The substr below runs
    // only once a group was found, so colon is then a real position.
    size_t colon = reference.find(':');
    const PermissionGroup* group = colon == std::string_view::npos ? nullptr : find_group(reference.substr(0, colon));
    if (group == nullptr) {
        return fail("unknown permission `" + std::string(reference) + "`");
    }
    std::string_view permission = reference.substr(colon + 1);
    // "default" expands the whole bundle in its listed order; any other text must name one
    // permission of the group.
    if (permission == DEFAULT_BUNDLE) {
        for (std::string_view member : group->default_bundle) {
            auto command = resolve_group_permission(*group, member);
            if (!command) {
                return std::unexpected(command.error());
            }
            out.push_back(std::move(*command));
        }
        return {};
    }
    auto command = resolve_group_permission(*group, permission);
    if (!command) {
        return std::unexpected(command.error());
    }
    out.push_back(std::move(*command));
    return {};
}

// All or nothing: the first source that fails to compile fails the whole list, with that source
// quoted in the message.
Result<std::vector<urlpattern::WindowPattern>> compile_window_patterns(const std::vector<std::string_view>& sources)
{
    std::vector<urlpattern::WindowPattern> patterns;
    for (std::string_view source : sources) {
        auto pattern = urlpattern::WindowPattern::compile(source);
        if (!pattern) {
            return fail("invalid window pattern `" + std::string(source) + "`: " + pattern.error().message);
        }
        patterns.push_back(std::move(*pattern));
    }
    return patterns;
}

// A local entry carries no pattern. A remote entry keeps both the compiled pattern and its source
// text, and fails if the source does not compile.
Result<AccessEntry> make_entry(const Grant& grant)
{
    AccessEntry entry { .origin = { .kind = grant.origin, .pattern = std::nullopt, .pattern_source = {} },
        .windows = {}, .webviews = {}, .scope = std::nullopt };
    switch (grant.origin) {
    case OriginMatcher::Kind::Local:
        break;
    case OriginMatcher::Kind::Remote: {
        auto pattern = compile_origin_pattern(grant.remote_pattern);
        if (!pattern) {
            return fail("invalid remote origin pattern `" + grant.remote_pattern + "`: " + pattern.error().message);
        }
        entry.origin.pattern = std::move(*pattern);
        entry.origin.pattern_source = grant.remote_pattern;
        break;
    }
    }
    auto windows = compile_window_patterns(grant.windows);
    if (!windows) {
        return std::unexpected(windows.error());
    }
    auto webviews = compile_window_patterns(grant.webviews);
    if (!webviews) {
        return std::unexpected(webviews.error());
    }
    entry.windows = std::move(*windows);
    entry.webviews = std::move(*webviews);
    return entry;
}

// True when the value is absent, empty, or equal to a non-empty also. With also "/", a pathname of
// "/" counts as empty.
bool is_empty_or(const std::optional<std::string>& value, std::string_view also = {})
{
    return !value.has_value() || value->empty() || (!also.empty() && *value == also);
}

} // namespace

std::string allow_permission(std::string_view command)
{
    return permission_name("allow-", command);
}

std::string deny_permission(std::string_view command)
{
    return permission_name("deny-", command);
}

std::span<const PermissionGroup> permission_groups()
{
    return GROUPS;
}

std::vector<Grant> default_grants(std::string_view maker_origin)
{
    std::string remote = std::string(maker_origin) + "/*";
    return {
        Grant { .origin = OriginMatcher::Kind::Local, .remote_pattern = {}, .windows = { MAIN_WINDOW },
            .webviews = {}, .permissions = { CORE_DEFAULT_NAME } },
        Grant { .origin = OriginMatcher::Kind::Remote, .remote_pattern = std::move(remote),
            .windows = { MAIN_WINDOW }, .webviews = {}, .permissions = { CORE_DEFAULT_NAME } },
    };
}

// Any failing grant or reference fails the whole call, so a partial table is never returned.
Result<bridge::AccessTable> expand_grants(std::span<const Grant> grants)
{
    AccessTable table;
    // Grants are processed in order, so a command's entry list follows the order of the grants
    // that name it.
    for (const Grant& grant : grants) {
        auto entry = make_entry(grant);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        std::vector<Command> commands;
        for (std::string_view reference : grant.permissions) {
            if (auto expanded = expand_reference(reference, commands); !expanded) {
                return std::unexpected(expanded.error());
            }
        }
        // A command named twice by one grant still gets that grant's entry once.
        std::set<std::pair<std::string_view, Effect>> added;
        for (const Command& command : commands) {
            if (!added.emplace(command.key, command.effect).second) {
                continue;
            }
            // The effect alone picks the map; a denied command is filed in denied while its
            // entries in allowed stay.
            auto& map = command.effect == Effect::Allow ? table.allowed : table.denied;
            // The compiled patterns are shared between copies, so nothing is compiled twice.
            map[command.key].push_back(*entry);
        }
    }
    return table;
}

Result<bridge::AccessTable> build_access_table(std::string_view maker_origin)
{
    auto grants = default_grants(maker_origin);
    return expand_grants(grants);
}

// Expands only the core default bundle, then lists every catalogued command that no Allow entry
// names, in GROUPS order; "plugin:window|set_title" is one result.
std::vector<std::string> never_admitted_commands()
{
    std::vector<Command> admitted;
    for (std::string_view bundle : CORE_DEFAULT) {
        // The data above is fixed; an unknown permission would fail every build of the table.
        (void)expand_reference(bundle, admitted);
    }
    std::vector<std::string> never;
    for (const PermissionGroup& group : GROUPS) {
        for (std::string_view command : group.commands) {
            std::string key = command_key(group.name, command);
            // Scans the whole expanded list for each command, so the cost is the command count
            // times the bundle size.
            bool allowed = std::ranges::any_of(admitted, [&](const Command& c) { return c.key == key && c.effect == Effect::Allow; });
            if (!allowed) {
                never.push_back(std::move(key));
            }
        }
    }
    return never;
}

// Parses the constructor string into its fields, then widens the fields that were left open, so
// the pattern restricts only the scheme, host and port it names.
Result<urlpattern::UrlPattern> compile_origin_pattern(std::string_view constructor_string)
{
    auto init = urlpattern::UrlPattern::parse_constructor_string(constructor_string);
    if (!init) {
        return std::unexpected(init.error());
    }
    if (is_empty_or(init->pathname, "/")) {
        init->pathname = "*";
    }
    // An empty search or hash becomes "*", so a page such as "/selvarine.php?lang=fr#start" still
    // matches.
    if (is_empty_or(init->search)) {
        init->search = "*";
    }
    if (is_empty_or(init->hash)) {
        init->hash = "*";
    }
    return urlpattern::UrlPattern::create(*init);
}

} // namespace selvarine::app
