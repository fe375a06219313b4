#include "bridge/access.h"

#include <algorithm>
#include <utility>

namespace selvarine::bridge {

namespace {

// The program's own content is served from "orvan://localhost" (the app-asset scheme).
constexpr std::string_view APP_ASSET_SCHEME = "orvan";
constexpr std::string_view APP_ASSET_HOST = "localhost";

bool origin_matches(const OriginMatcher& matcher, const Origin& origin)
{
    switch (matcher.kind) {
    case OriginMatcher::Kind::Local:
        return origin.kind == Origin::Kind::Local;
    case OriginMatcher::Kind::Remote:
        return origin.kind == Origin::Kind::Remote && origin.url != nullptr && matcher.pattern.has_value()
            && matcher.pattern->test(*origin.url);
    }
    return false;
}

bool any_matches(const std::vector<urlpattern::WindowPattern>& patterns, std::string_view label)
{
    return std::ranges::any_of(patterns, [label](const auto& pattern) { return pattern.matches(label); });
}

bool labels_match(const AccessEntry& entry, std::string_view window_label, std::string_view webview_label)
{
    return any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label);
}

} // namespace

AccessAuthority::AccessAuthority(AccessTable table, bool has_application_manifest)
    : m_table(std::move(table))
    , m_has_manifest(has_application_manifest)
{
}

Origin AccessAuthority::classify(const url::Url& url)
{
    // "Relative to orvan://localhost" (same scheme, host and port) is covered by the first
    // test, since the scheme and host are the same and the port plays no part in it. The
    // application registers no scheme of its own beyond the app-asset one; the bridge
    // scheme "ipc" is not the program's content.
    if (url.scheme() == APP_ASSET_SCHEME && url.host() == APP_ASSET_HOST) {
        return Origin { .kind = Origin::Kind::Local, .url = &url };
    }
    return Origin { .kind = Origin::Kind::Remote, .url = &url };
}

std::optional<std::vector<const AccessEntry*>> AccessAuthority::resolve(std::string_view command,
    std::string_view window_label, std::string_view webview_label, const Origin& origin) const
{
    std::lock_guard lock(m_lock);

    // A denial looks only at the origin, never at windows or web views.
    if (auto denied = m_table.denied.find(command); denied != m_table.denied.end()) {
        bool refused = std::ranges::any_of(denied->second, [&](const AccessEntry& entry) { return origin_matches(entry.origin, origin); });
        if (refused) {
            return std::nullopt;
        }
    }

    auto allowed = m_table.allowed.find(command);
    if (allowed == m_table.allowed.end()) {
        return std::nullopt;
    }
    std::vector<const AccessEntry*> admitting;
    for (const AccessEntry& entry : allowed->second) {
        // Labels first: they are cheaper to test than a URL pattern.
        if (labels_match(entry, window_label, webview_label) && origin_matches(entry.origin, origin)) {
            if (admitting.empty()) {
                admitting.reserve(allowed->second.size());
            }
            admitting.push_back(&entry);
        }
    }
    if (admitting.empty()) {
        return std::nullopt;
    }
    return admitting;
}

bool AccessAuthority::has_application_manifest() const
{
    std::lock_guard lock(m_lock);
    return m_has_manifest;
}

} // namespace selvarine::bridge
