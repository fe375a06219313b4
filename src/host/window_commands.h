#pragma once
// The "window", "webview" and "app" command groups: what a page may ask about its
// window, its web view, the monitors and the application.
//
// Window and web-view commands run as tasks on the worker pool. Each task reads what it
// needs from the WindowBackend on the GUI thread (invoke_on_main), then converts the
// logical values GTK reports to physical pixels and answers from the worker. Application
// commands answer at once on the dispatching thread.

#include "base/json.h"
#include "bridge/command_group.h"
#include "bridge/worker_pool.h"
#include "host/window_event.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::host {

struct LogicalPoint {
    double x = 0, y = 0;
};

struct LogicalSize {
    double width = 0, height = 0;
};

struct LogicalRect {
    LogicalPoint position;
    LogicalSize size;
};

// One monitor as GTK reports it, in logical pixels.
struct MonitorState {
    std::optional<std::string> name; // the model name; none when GTK has none
    LogicalRect geometry;
    LogicalRect work_area;
    int scale_factor = 1;
};

// One window as GTK reports it and as the host tracks it, in logical pixels.
// How much of a window's state a reading needs. Where the window and its frame sit on the
// screen (inner and outer position, outer size) is asked of the display server, a round
// trip each; everything else is known locally.
enum class WindowDetail { Local, WithPlacement };

struct WindowState {
    int scale_factor = 1;
    LogicalPoint inner_position; // the content area   (WithPlacement)
    LogicalPoint outer_position; // the frame          (WithPlacement)
    LogicalSize inner_size;
    LogicalSize outer_size;      //                    (WithPlacement)
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = false;
    bool resizable = false;
    bool closable = false;
    bool visible = false;
    bool enabled = false;
    bool always_on_top = false;
    std::string title;
    std::optional<Theme> configured_theme;
};

// One web view widget inside its window, in logical pixels.
struct WebViewState {
    int scale_factor = 1; // its window's
    LogicalPoint position; // origin inside the window
    LogicalSize size;      // allocated size
};

struct WebViewReference {
    std::string window_label;
    std::string label;
};

// The pointer on the screen (fractional logical pixels) and the scale factor to apply.
struct PointerState {
    double x = 0, y = 0;
    int scale_factor = 1;
};

// Where the window and web-view commands read their values. Methods marked GUI thread
// are only ever called there (through invoke_on_main); the others may run anywhere.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // Any thread: registry snapshots, in registry order.
    virtual std::vector<std::string> window_labels() = 0;
    virtual std::vector<WebViewReference> webviews() = 0;

    // GUI thread. nullopt when no open window / live web view has that label.
    virtual std::optional<WindowState> window(std::string_view label, WindowDetail detail) = 0;
    virtual std::optional<WebViewState> webview(std::string_view label) = 0;
    // GUI thread. The monitor showing the window's surface; nullopt when the window has
    // no surface or no monitor shows it.
    virtual std::optional<MonitorState> window_monitor(std::string_view label) = 0;
    virtual std::optional<MonitorState> primary_monitor() = 0;
    // GUI thread. Every monitor, in the display's order.
    virtual std::vector<MonitorState> monitors() = 0;
    // GUI thread. nullopt when the display has no pointer.
    virtual std::optional<PointerState> pointer() = 0;
    // GUI thread. The desktop colour scheme, when it could be read.
    virtual std::optional<Theme> desktop_theme() = 0;
    // GUI thread. Asks the window manager to (un)maximise the window.
    virtual void set_maximized(std::string_view label, bool maximized) = 0;
};

// JSON shapes given to pages (keys in this order).
OrderedJson physical_size_json(const LogicalSize& size, int scale);        // {"width","height"}
OrderedJson physical_position_json(const LogicalPoint& point, int scale);  // {"x","y"}
// {"name","size","position","workArea":{"position","size"},"scaleFactor"}, scaled by the
// monitor's own factor.
OrderedJson monitor_info_json(const MonitorState& monitor);
// The monitor whose geometry contains the point (logical pixels), first in order; nullptr
// when none does.
const MonitorState* monitor_containing(const std::vector<MonitorState>& monitors, std::int32_t x, std::int32_t y);

// The label a command acts on: the requested one, or the caller's when the request is
// absent or empty.
std::string target_label(const std::optional<std::string>& requested, std::string_view caller);

class WindowGroup final : public bridge::CommandGroup {
public:
    // The pool must be destroyed (joining its tasks) before the group.
    WindowGroup(std::unique_ptr<WindowBackend> backend, bridge::WorkerPool& pool)
        : m_backend(std::move(backend))
        , m_pool(pool)
    {
    }

    std::string_view name() const override { return "window"; }
    bool handle(bridge::CommandCall& call) override;
    // Starts window moves from drag regions.
    std::string_view page_script() const override;

private:
    std::unique_ptr<WindowBackend> m_backend;
    bridge::WorkerPool& m_pool;
};

class WebViewGroup final : public bridge::CommandGroup {
public:
    WebViewGroup(std::unique_ptr<WindowBackend> backend, bridge::WorkerPool& pool)
        : m_backend(std::move(backend))
        , m_pool(pool)
    {
    }

    std::string_view name() const override { return "webview"; }
    bool handle(bridge::CommandCall& call) override;

private:
    std::unique_ptr<WindowBackend> m_backend;
    bridge::WorkerPool& m_pool;
};

// The application's identity as the "app" group answers it.
struct AppIdentity {
    std::string name;       // the package name
    std::string version;    // the package version
    std::string identifier; // the application identifier
    std::optional<std::string> bundle_type;
};

inline constexpr std::string_view RUNTIME_VERSION = "2.11.5";

class AppGroup final : public bridge::CommandGroup {
public:
    explicit AppGroup(AppIdentity identity)
        : m_identity(std::move(identity))
    {
    }

    std::string_view name() const override { return "app"; }
    // Answers before returning, on the calling thread.
    bool handle(bridge::CommandCall& call) override;

private:
    AppIdentity m_identity;
};

} // namespace selvarine::host
