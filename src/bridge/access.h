#pragma once
// The access table and the authority that decides, for every invocation, whether the
// calling page may run the command.

#include "bridge/urlpattern/url.h"
#include "bridge/urlpattern/url_pattern.h"
#include "bridge/urlpattern/window_pattern.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::bridge {

// Where an invocation comes from: the program's own content, or anything else.
struct Origin {
    enum class Kind { Local, Remote };
    Kind kind;
    const url::Url* url; // the invocation's URL (non-owning; used for Remote matching)
};

struct OriginMatcher {
    enum class Kind { Local, Remote };
    Kind kind;
    std::optional<urlpattern::UrlPattern> pattern; // set for Remote
    std::string pattern_source;                     // the pattern as written
};

struct AccessEntry {
    OriginMatcher origin;
    std::vector<urlpattern::WindowPattern> windows;
    std::vector<urlpattern::WindowPattern> webviews;
    std::optional<std::uint64_t> scope;
};

// Keys are full command names, compared byte for byte.
using AccessMap = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

struct AccessTable {
    AccessMap allowed;
    AccessMap denied;
};

class AccessAuthority {
public:
    explicit AccessAuthority(AccessTable table, bool has_application_manifest = false);

    // Local for "orvan://localhost" and URLs relative to it; Remote otherwise.
    static Origin classify(const url::Url& url);

    // The admitting entries (in table order), or nullopt when the call is refused.
    std::optional<std::vector<const AccessEntry*>> resolve(std::string_view command, std::string_view window_label,
        std::string_view webview_label, const Origin& origin) const;

    bool has_application_manifest() const;

    const AccessTable& table() const { return m_table; }

private:
    AccessTable m_table;
    bool m_has_manifest;
    mutable std::mutex m_lock; // held for one resolve or one manifest read
};

} // namespace selvarine::bridge
