// Building the native window from its settings.
#include "host/host_gtk.h"

#include <cmath>
#include <cstdio>

namespace selvarine::host {

namespace {

// A logical width and height pair.
struct Size {
    double width, height;
};

// Minimums are applied before maximums, so a maximum wins when they conflict. For example, width
// 800 with minimum 1000 and maximum 900 becomes 1000, then 900.
Size clamp_to_limits(const app::WindowSettings& settings)
{
    Size size { settings.width, settings.height };
    if (settings.min_width)
        size.width = std::max(size.width, *settings.min_width);
    if (settings.min_height)
        size.height = std::max(size.height, *settings.min_height);
    if (settings.max_width)
        size.width = std::min(size.width, *settings.max_width);
    if (settings.max_height)
        size.height = std::min(size.height, *settings.max_height);
    return size;
}

// Picks the monitor at the configured point when both coordinates are given, otherwise the primary
// monitor, otherwise the first one, and null when the display reports none.
GdkMonitor* monitor_for(GdkDisplay* display, const app::WindowSettings& settings)
{
    if (settings.x && settings.y) {
        if (auto* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(*settings.x), static_cast<int>(*settings.y)))
            return monitor;
    }
    if (auto* primary = gdk_display_get_primary_monitor(display))
        return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// The centred logical position on the monitor's work area, computed in physical pixels.
std::optional<std::pair<int, int>> centred_position(GtkWindow* window, const app::WindowSettings& settings)
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = display ? monitor_for(display, settings) : nullptr;
    if (!monitor)
        return std::nullopt;
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    Size size = clamp_to_limits(settings);
    long long width = std::llround(size.width * scale);
    long long height = std::llround(size.height * scale);
    long long area_x = static_cast<long long>(area.x) * scale, area_y = static_cast<long long>(area.y) * scale;
    long long area_width = static_cast<long long>(area.width) * scale, area_height = static_cast<long long>(area.height) * scale;
    // An OverflowMargin is subtracted as given from the scaled work-area extent. A true bool caps
    // the window at the work area, and false or no setting leaves the size unchanged.
    if (auto* margin = settings.prevent_overflow ? std::get_if<app::OverflowMargin>(&*settings.prevent_overflow) : nullptr) {
        width = std::min(width, area_width - margin->width);
        height = std::min(height, area_height - margin->height);
    } else if (settings.prevent_overflow && std::get<bool>(*settings.prevent_overflow)) {
        width = std::min(width, area_width);
        height = std::min(height, area_height);
    }
    long long x = area_x + (area_width - width) / 2;
    long long y = area_y + (area_height - height) / 2;
    // Integer division truncates toward zero when converting back to logical pixels.
    return std::pair { static_cast<int>(x / scale), static_cast<int>(y / scale) };
}

void apply_background(GtkWindow* window, const app::Color& color)
{
    char css[128];
    // The alpha channel goes from 0..255 to a CSS fraction, so 255 prints as 1 and 128 as about
    // 0.502.
    std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%g); }", color.red, color.green, color.blue,
        color.alpha / 255.0);
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
        GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Does nothing when the pixel buffer holds fewer than width×height×4 bytes. Otherwise the pixels
// are read as 8-bit RGBA with a row stride of width×4.
void apply_icon(GtkWindow* window, const app::IconImage& icon)
{
    if (icon.rgba.size() < static_cast<size_t>(icon.width) * icon.height * 4)
        return;
    // The pixbuf borrows the compiled-in pixels, which live as long as the program.
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon.rgba.data()),
        GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
        static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
}

} // namespace

// Creates the GTK window and applies the settings in order: focus, size and limits, deferred
// maximize, position, visual, content box, title, fullscreen, showing, stacking, icon and
// background. Signals are connected last.
Result<std::shared_ptr<HostWindow>> Host::build_window(const app::WindowSettings& settings)
{
    auto host_window = std::make_shared<HostWindow>();
    host_window->label = settings.label;
    GtkWidget* widget = gtk_application_window_new(m_application.get());
    auto* window = GTK_WINDOW(widget);
    host_window->window = window;
    // The window accepts focus only when both focus and focusable are set.
    gtk_window_set_accept_focus(window, settings.focus && settings.focusable);

    gtk_window_set_default_size(window, 1, 1);
    // The requested size is rounded to whole logical pixels.
    gtk_window_resize(window, static_cast<int>(std::lround(settings.width)), static_cast<int>(std::lround(settings.height)));

    GdkGeometry hints {};
    int mask = 0;
    // Size hints are set only when some limit exists. A missing minimum becomes 0 and a missing
    // maximum becomes G_MAXINT.
    if (settings.min_width || settings.min_height) {
        hints.min_width = settings.min_width ? static_cast<int>(*settings.min_width) : 0;
        hints.min_height = settings.min_height ? static_cast<int>(*settings.min_height) : 0;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (settings.max_width || settings.max_height) {
        hints.max_width = settings.max_width ? static_cast<int>(*settings.max_width) : G_MAXINT;
        hints.max_height = settings.max_height ? static_cast<int>(*settings.max_height) : G_MAXINT;
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask)
        gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));

    if (settings.maximized) {
        // Maximizing is deferred to an idle callback at G_PRIORITY_HIGH_IDLE. The callback holds
        // its own window reference, which GLib releases when the source is removed.
        g_idle_add_full(100, [](gpointer data) -> gboolean {
            gtk_window_maximize(GTK_WINDOW(data));
            return G_SOURCE_REMOVE;
        }, g_object_ref(window), g_object_unref);
    }
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_deletable(window, settings.closable);

    // An explicit position takes precedence over centring, and centring without a usable monitor
    // leaves placement to the window manager.
    if (settings.x && settings.y) {
        gtk_window_move(window, static_cast<int>(*settings.x), static_cast<int>(*settings.y));
    } else if (settings.center) {
        if (auto position = centred_position(window, settings))
            gtk_window_move(window, position->first, position->second);
    }

    if (settings.transparent) {
        // The RGBA visual is used only if the screen offers one; the window is marked
        // app-paintable in either case.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
            gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
    }

    // build_webview packs the web view into this vertical box.
    host_window->content_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), host_window->content_box);
    gtk_window_set_title(window, settings.title.c_str());

    if (settings.fullscreen) {
        gtk_window_fullscreen(window);
        // The flag is recorded because the window queries report the host's tracked flags rather
        // than asking GTK.
        host_window->fullscreen = true;
    }
    // The window is shown only when it is visible, and nothing else here shows it.
    if (settings.visible)
        gtk_widget_show_all(widget);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_keep_below(window, settings.always_on_bottom);
    gtk_window_set_keep_above(window, settings.always_on_top);
    host_window->always_on_top = settings.always_on_top;
    if (settings.visible_on_all_workspaces)
        gtk_window_stick(window);
    // The definition's default icon is used only when no icon is set yet.
    if (!gtk_window_get_icon(window))
        apply_icon(window, definition().default_window_icon);
    if (settings.background_color)
        apply_background(window, *settings.background_color);

    connect_window_signals(*host_window);
    return host_window;
}

} // namespace selvarine::host
