#pragma once
// The access table compiled into the program: which bridge commands a page may call,
// from which origin and in which window. It is written as the definition reads: command
// groups with their commands and default bundles, the core default bundle, and the two
// grants made for the window "main"; the table is their expansion.

#include "base/result.h"
#include "bridge/access.h"
#include "bridge/urlpattern/url_pattern.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::app {

// A command group as its permissions see it.
struct PermissionGroup {
    std::string_view name;
    // Every command the group has; each has an "allow-" and a "deny-" permission.
    std::span<const std::string_view> commands;
    // The permissions of the group's bundle "default".
    std::span<const std::string_view> default_bundle;
};

// Permission names of a command: "allow-inner-size" / "deny-inner-size" for "inner_size".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// One grant: who (origin, window and web-view label patterns) gets which permissions.
// A permission is named "<group>:<permission>" ("window:allow-title"), "<group>:default"
// for a group's default bundle, or "core:default" for the core default bundle.
struct Grant {
    bridge::OriginMatcher::Kind origin = bridge::OriginMatcher::Kind::Local;
    std::string remote_pattern; // URL Pattern constructor string; for Remote grants
    std::vector<std::string_view> windows;
    std::vector<std::string_view> webviews;
    std::vector<std::string_view> permissions;
};

// The groups in the order of the core default bundle.
std::span<const PermissionGroup> permission_groups();

// The program's grants: local pages and "<maker_origin>/*", both for the window "main".
std::vector<Grant> default_grants(std::string_view maker_origin);

// Expands grants into a table: every allowed command gets one entry per grant (in grant
// order), every denied command likewise in the denied map. Fails on an unknown
// permission or a pattern that does not compile.
Result<bridge::AccessTable> expand_grants(std::span<const Grant> grants);

// The program's table. `maker_origin` is the maker's site: scheme, host and optional port
// ("https://korvelin.quintarelvos.fr").
Result<bridge::AccessTable> build_access_table(std::string_view maker_origin);

// Commands that some group has but that no grant of the program can admit, as command keys.
std::vector<std::string> never_admitted_commands();

// A remote origin pattern, compiled from its constructor string after completing a missing
// or empty pathname (or "/"), search and hash to "*".
Result<urlpattern::UrlPattern> compile_origin_pattern(std::string_view constructor_string);

} // namespace selvarine::app
