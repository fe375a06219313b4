#pragma once
// Everything the host runs besides windows: the access authority, the bridge dispatcher
// and its transports, the command groups, the event bus and the resource registries.

#include "base/result.h"
#include "host/host_window_gtk.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace selvarine::host {

class Host;

class HostServices {
public:
    static Result<std::unique_ptr<HostServices>> create(Host& host);
    ~HostServices();

    // The page scripts of one web view, in installation order (shim first).
    std::vector<std::string> page_scripts(const std::string& window_label, const std::string& webview_label) const;
    // Registers the bridge and app-asset schemes on a new engine context (main thread).
    void register_schemes(WebKitWebContext* context);
    // Connects the script-message handler "ipc" of a new web view (main thread).
    void connect_script_messages(HostWebView& webview, WebKitUserContentManager* manager);

    void window_created(HostWindow& window);
    void webview_created(HostWebView& webview);
    // Clears every resource registry: application, windows, web views.
    void clear_resources();

    struct Impl;

private:
    explicit HostServices(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace selvarine::host
