#pragma once
// The host runtime: owns the definition, the windows and web views, the bridge and the
// event machinery, and runs the GTK main loop until the last window is gone.

#include "app/definition.h"
#include "bridge/invoke_key.h"
#include "base/gobject_ptr.h"
#include "host/host_window_gtk.h"
#include "host/webview_directory.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace selvarine::host {

class HostServices; // bridge, events and command groups (host_services_gtk.cpp)

// Why building the host failed: GTK could not start, or anything else.
struct HostBuildError {
    enum class Kind { GtkInit, Other };
    Kind kind;
    std::string detail;
};

class Host final : public WebViewDirectory {
public:
    // Step one of start-up: draws the invoke key. Fails when the random source does.
    static Result<std::unique_ptr<Host>> create();
    ~Host() override;

    // Builds the managers, starts GTK and registers the command groups.
    std::expected<void, HostBuildError> build(app::AppDefinition definition, int* argc, char*** argv);
    // Runs the loop; ends the process with the loop's exit code. Never returns.
    [[noreturn]] void run();

    const app::AppDefinition& definition() const { return *m_definition; }
    const bridge::InvokeKey& invoke_key() const { return *m_invoke_key; }

    // WebViewDirectory (any thread).
    void for_each_webview(const std::function<void(const WebViewEntry&)>& visit) override;
    Result<> evaluate_script(std::string_view webview_label, std::string script) override;

    // Registry snapshots and lookups (any thread).
    std::vector<std::string> window_labels();
    std::vector<std::pair<std::string, std::string>> webview_labels(); // (window label, label)
    std::shared_ptr<HostWebView> find_webview(std::string_view label);
    std::shared_ptr<HostWindow> find_window(std::string_view label);

    // Main thread only.
    void on_window_event(std::string_view window_label, WindowEventHook hook);
    std::optional<Theme> desktop_theme() const { return m_desktop_theme; }
    HostServices& services() { return *m_services; }

private:
    Host() = default;
    Result<> create_window(const app::WindowSettings& settings);
    Result<std::shared_ptr<HostWindow>> build_window(const app::WindowSettings& settings);
    Result<std::shared_ptr<HostWebView>> build_webview(const app::WindowSettings& settings, HostWindow& window);
    Result<WebKitWebContext*> web_context_for(const std::string& data_directory);
    void connect_window_signals(HostWindow& window);
    void connect_webview_signals(HostWebView& webview);
    void connect_drag_and_drop(HostWebView& webview);
    void window_destroyed(const std::string& label);
    void start_theme_watch();
    void theme_changed(Theme theme);
    static void activate(GApplication* application, gpointer self);

    std::optional<bridge::InvokeKey> m_invoke_key;
    std::optional<app::AppDefinition> m_definition;
    std::unique_ptr<HostServices> m_services;
    GObjectPtr<GtkApplication> m_application;

    std::mutex m_windows_lock;
    std::vector<std::shared_ptr<HostWindow>> m_windows; // window registry, in creation order
    std::mutex m_webviews_lock;
    std::vector<std::shared_ptr<HostWebView>> m_webviews; // web-view registry, in creation order
    // Native window store (main thread): windows whose GTK window still exists.
    std::vector<std::shared_ptr<HostWindow>> m_window_store;

    struct WebContextEntry {
        GObjectPtr<WebKitWebContext> context;
        std::vector<std::string> schemes;
    };
    std::map<std::string, WebContextEntry> m_web_contexts; // by data directory

    std::optional<Theme> m_desktop_theme;
    GObjectPtr<GDBusConnection> m_session_bus;
    guint m_theme_subscription = 0;
    bool m_startup_failed = false;
};

} // namespace selvarine::host
