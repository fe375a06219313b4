#pragma once
// One open window and one web view, as the GTK host keeps them. Main thread only unless
// a member says otherwise.

#include "app/app_config.h"
#include "base/gobject_ptr.h"
#include "host/webview_directory.h"
#include "host/window_event.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace selvarine::host {

using WindowEventHook = std::function<void(WindowEvent&)>;

struct HostWindow {
    std::string label;
    GtkWindow* window = nullptr;     // owned by GTK (the application keeps it); null once destroyed
    GtkWidget* content_box = nullptr;
    bool fullscreen = false;          // the full-screen state last set by the host
    bool always_on_top = false;       // the keep-above state last set by the host
    bool maximized = false;           // tracked from window-state events
    bool minimized = false;
    int scale_factor = 1;
    std::vector<WindowEventHook> hooks;
    std::vector<SignalConnection> signals;

    // Runs every hook with the event, in registration order.
    void run_hooks(WindowEvent& event);
};

class HostWebView final : public ScriptTarget, public std::enable_shared_from_this<HostWebView> {
public:
    HostWebView(std::string label, std::string window_label)
        : m_label(std::move(label))
        , m_window_label(std::move(window_label))
    {
    }

    const std::string& label() const { return m_label; }
    const std::string& window_label() const { return m_window_label; }

    // Any thread. Queued until the first commit, then run in hand-over order.
    Result<> evaluate_script(std::string script) override;

    // Main thread only.
    WebKitWebView* view() const { return m_view; }
    void attach(WebKitWebView* view);
    void committed();

    std::vector<SignalConnection> signals;
    unsigned held_buttons = 0; // back (1) and forward (2) mouse buttons held down

private:
    void drain();

    std::string m_label;
    std::string m_window_label;
    WebKitWebView* m_view = nullptr; // weak: cleared when the widget is destroyed

    std::mutex m_queue_lock;
    std::vector<std::string> m_pending;
    bool m_committed = false;
    bool m_drain_posted = false;
};

} // namespace selvarine::host
