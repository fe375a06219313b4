#pragma once
// The window commands' view of the GTK host: values read from GTK and from the state the
// host tracks for its windows.

#include "host/window_commands.h"

namespace selvarine::app {
struct AppDefinition;
}

namespace selvarine::host {

class Host;

class GtkWindowBackend final : public WindowBackend {
public:
    // The host outlives the backend.
    explicit GtkWindowBackend(Host& host)
        : m_host(host)
    {
    }

    std::vector<std::string> window_labels() override;
    std::vector<WebViewReference> webviews() override;
    std::optional<WindowState> window(std::string_view label, WindowDetail detail) override;
    std::optional<WebViewState> webview(std::string_view label) override;
    std::optional<MonitorState> window_monitor(std::string_view label) override;
    std::optional<MonitorState> primary_monitor() override;
    std::vector<MonitorState> monitors() override;
    std::optional<PointerState> pointer() override;
    std::optional<Theme> desktop_theme() override;
    void set_maximized(std::string_view label, bool maximized) override;

private:
    Host& m_host;
};

// The identity the "app" group answers, from the definition and the executable's
// bundle marker.
AppIdentity app_identity(const app::AppDefinition& definition);

} // namespace selvarine::host
