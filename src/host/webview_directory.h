#pragma once
// The host's live web views as the platform-neutral code sees them. Implemented by the
// GTK host; every operation may be called from any thread.

#include "base/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace selvarine::host {

// Hands scripts to one web view. Scripts handed over before the first page commit are
// queued and run in the first committed document; after that they run at once. Scripts
// of one web view always run in hand-over order.
class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    // Fails only with the posting error when the main loop no longer takes work.
    virtual Result<> evaluate_script(std::string script) = 0;
};

struct WebViewEntry {
    std::string_view label;
    std::string_view window_label;
    ScriptTarget& scripts;
};

class WebViewDirectory {
public:
    virtual ~WebViewDirectory() = default;
    // Visits every registered web view, in registry order, with the web-view registry
    // locked for the whole walk. `visit` must not call back into the directory.
    virtual void for_each_webview(const std::function<void(const WebViewEntry&)>& visit) = 0;
    // Looks the web view up by label and hands it the script; fails with
    // "webview not found" for an unknown label.
    virtual Result<> evaluate_script(std::string_view webview_label, std::string script) = 0;
};

} // namespace selvarine::host
