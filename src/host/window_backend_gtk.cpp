/*
 * Answers window, web-view, monitor, pointer and theme queries for the GTK host. Each query looks
 * a window or web view up by label in the host, then reads live values from GTK and combines them
 * with flags the host tracks itself. An unknown label, or a window or widget already destroyed,
 * yields nullopt or does nothing. The monitor helpers turn a GdkMonitor into a MonitorState with a
 * scale of at least 1, and app_identity builds the app's identity from the definition and the
 * bundle type.
 */
#include "host/window_backend_gtk.h"

#include "host/bundle_type.h"
#include "host/host_gtk.h"

#include <algorithm>

namespace selvarine::host {

namespace {

LogicalRect rect_of(const GdkRectangle& area)
{
    return { { static_cast<double>(area.x), static_cast<double>(area.y) },
        { static_cast<double>(area.width), static_cast<double>(area.height) } };
}

MonitorState monitor_state(GdkMonitor* monitor)
{
    MonitorState state;
    if (const char* model = gdk_monitor_get_model(monitor))
        state.name = model;
    GdkRectangle area {};
    gdk_monitor_get_geometry(monitor, &area);
    state.geometry = rect_of(area);
    gdk_monitor_get_workarea(monitor, &area);
    state.work_area = rect_of(area);
    // The scale is floored at 1 so callers can multiply and divide by it without special cases.
    state.scale_factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return state;
}

std::optional<MonitorState> monitor_state_or_none(GdkMonitor* monitor)
{
    if (!monitor)
        return std::nullopt;
    return monitor_state(monitor);
}

// The live native window of an open host window, or null.
GtkWindow* native_window(Host& host, std::string_view label)
{
    auto window = host.find_window(label);
    return window ? window->window : nullptr;
}

// A setting with an unlisted enum value maps to nullopt, the same as no setting.
std::optional<Theme> theme_of(std::optional<app::ThemeSetting> setting)
{
    if (!setting)
        return std::nullopt;
    switch (*setting) {
    case app::ThemeSetting::Light:
        return Theme::Light;
    case app::ThemeSetting::Dark:
        return Theme::Dark;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> GtkWindowBackend::window_labels()
{
    return m_host.window_labels();
}

std::vector<WebViewReference> GtkWindowBackend::webviews()
{
    std::vector<WebViewReference> references;
    // The labels come from a temporary returned by value, so they are moved rather than copied.
    for (auto& [window_label, label] : m_host.webview_labels())
        references.push_back({ std::move(window_label), std::move(label) });
    return references;
}

// Without WithPlacement, only sizes and flags are filled and positions keep their defaults.
std::optional<WindowState> GtkWindowBackend::window(std::string_view label, WindowDetail detail)
{
    auto host_window = m_host.find_window(label);
    if (!host_window || !host_window->window)
        return std::nullopt;
    GtkWindow* window = host_window->window;
    GtkWidget* widget = GTK_WIDGET(window);

    WindowState state;
    state.scale_factor = std::max(1, gtk_widget_get_scale_factor(widget));
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    state.inner_size = { static_cast<double>(width), static_cast<double>(height) };
    state.outer_size = state.inner_size;
    // GTK's window position serves as the fallback for both positions when the window has no
    // surface yet.
    if (detail == WindowDetail::WithPlacement) {
        int x = 0, y = 0;
        gtk_window_get_position(window, &x, &y);
        state.inner_position = state.outer_position = { static_cast<double>(x), static_cast<double>(y) };
        // Once the window is on screen its surface knows where the content and the frame are.
        if (GdkWindow* surface = gtk_widget_get_window(widget)) {
            // The origin gives the content's screen position, and the root origin gives the
            // frame's; the frame extents replace the outer size with the decorated size.
            gdk_window_get_origin(surface, &x, &y);
            state.inner_position = { static_cast<double>(x), static_cast<double>(y) };
            gdk_window_get_root_origin(surface, &x, &y);
            state.outer_position = { static_cast<double>(x), static_cast<double>(y) };
            GdkRectangle frame {};
            gdk_window_get_frame_extents(surface, &frame);
            state.outer_size = { static_cast<double>(frame.width), static_cast<double>(frame.height) };
        }
    }

    // These four come from the host's tracked state rather than from GTK queries, so they reflect
    // what the host last set or saw.
    state.fullscreen = host_window->fullscreen;
    state.minimized = host_window->minimized;
    state.maximized = host_window->maximized;
    state.always_on_top = host_window->always_on_top;
    state.focused = gtk_window_is_active(window);
    state.decorated = gtk_window_get_decorated(window);
    state.resizable = gtk_window_get_resizable(window);
    state.closable = gtk_window_get_deletable(window);
    state.visible = gtk_widget_is_visible(widget);
    state.enabled = gtk_widget_is_sensitive(widget);
    if (const char* title = gtk_window_get_title(window))
        state.title = title;
    // configured_theme is set only when the config lists this window label.
    if (const auto* settings = m_host.definition().config.window(host_window->label))
        state.configured_theme = theme_of(settings->theme);
    return state;
}

std::optional<WebViewState> GtkWindowBackend::webview(std::string_view label)
{
    auto host_webview = m_host.find_webview(label);
    if (!host_webview || !host_webview->view())
        return std::nullopt; // unknown, or its widget was destroyed by the page
    GtkWidget* view = GTK_WIDGET(host_webview->view());
    WebViewState state;
    state.scale_factor = std::max(1, gtk_widget_get_scale_factor(view));
    int x = 0, y = 0;
    // Position is relative to the toplevel. A view that is its own toplevel, or a translation that
    // fails, reports 0,0.
    if (GtkWidget* toplevel = gtk_widget_get_toplevel(view); toplevel && toplevel != view)
        if (!gtk_widget_translate_coordinates(view, toplevel, 0, 0, &x, &y))
            x = y = 0;
    state.position = { static_cast<double>(x), static_cast<double>(y) };
    state.size = { static_cast<double>(gtk_widget_get_allocated_width(view)),
        static_cast<double>(gtk_widget_get_allocated_height(view)) };
    return state;
}

std::optional<MonitorState> GtkWindowBackend::window_monitor(std::string_view label)
{
    GtkWindow* window = native_window(m_host, label);
    GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (!surface)
        return std::nullopt;
    // Returns nullopt for an unknown window or one that is not realized yet, since there is then
    // no surface to ask.
    return monitor_state_or_none(gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface));
}

std::optional<MonitorState> GtkWindowBackend::primary_monitor()
{
    GdkDisplay* display = gdk_display_get_default();
    return display ? monitor_state_or_none(gdk_display_get_primary_monitor(display)) : std::nullopt;
}

std::vector<MonitorState> GtkWindowBackend::monitors()
{
    std::vector<MonitorState> all;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return all;
    const int count = gdk_display_get_n_monitors(display);
    // Null monitors are skipped, so the result can be shorter than the reported count.
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
            all.push_back(monitor_state(monitor));
    return all;
}

std::optional<PointerState> GtkWindowBackend::pointer()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!device)
        return std::nullopt;
    PointerState state;
    // The position is in root-window coordinates. The scale keeps its default when the display has
    // no default group window.
    gdk_device_get_position_double(device, nullptr, &state.x, &state.y);
    if (GdkWindow* group = gdk_display_get_default_group(display))
        state.scale_factor = std::max(1, gdk_window_get_scale_factor(group));
    return state;
}

std::optional<Theme> GtkWindowBackend::desktop_theme()
{
    return m_host.desktop_theme();
}

// Asks GTK to maximize or unmaximize; the maximized flag the host tracks changes only when a
// window-state event arrives.
void GtkWindowBackend::set_maximized(std::string_view label, bool maximized)
{
    GtkWindow* window = native_window(m_host, label);
    if (!window)
        return;
    if (maximized)
        gtk_window_maximize(window);
    else
        gtk_window_unmaximize(window);
}

AppIdentity app_identity(const app::AppDefinition& definition)
{
    // Without a bundle marker, bundle_type stays empty.
    auto type = bundle_type();
    return AppIdentity {
        .name = definition.package.name,
        .version = definition.package.version.text(),
        .identifier = definition.config.identifier,
        .bundle_type = type ? std::optional<std::string>(*type) : std::nullopt,
    };
}

} // namespace selvarine::host
