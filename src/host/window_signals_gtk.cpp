// Native window signals turned into window events for the hooks.
#include "host/host_gtk.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace selvarine::host {

namespace {

struct SignalContext {
    Host* host;
    std::weak_ptr<HostWindow> window;
};

std::uint32_t physical_size(int logical, int scale)
{
    return static_cast<std::uint32_t>(std::clamp<long long>(static_cast<long long>(logical) * scale, 0, UINT32_MAX));
}

std::int32_t physical_position(int logical, int scale)
{
    return static_cast<std::int32_t>(std::clamp<long long>(static_cast<long long>(logical) * scale, INT32_MIN, INT32_MAX));
}

// The host window behind a native window; resolved through the registry on first use
// because signals are connected before the window is registered.
std::shared_ptr<HostWindow> find(SignalContext* context, GtkWindow* native)
{
    if (auto window = context->window.lock())
        return window;
    for (const auto& label : context->host->window_labels())
        if (auto window = context->host->find_window(label); window && window->window == native) {
            context->window = window;
            return window;
        }
    return nullptr;
}

template<typename Handler>
SignalConnection connect(GtkWindow* window, const char* signal, Handler handler, SignalContext context)
{
    auto* data = new SignalContext(context);
    gulong id = g_signal_connect_data(window, signal, G_CALLBACK(handler), data,
        [](gpointer owned, GClosure*) { delete static_cast<SignalContext*>(owned); }, GConnectFlags {});
    return SignalConnection(window, id);
}

} // namespace

void Host::connect_window_signals(HostWindow& host_window)
{
    GtkWindow* native_window = host_window.window;
    host_window.scale_factor = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(native_window)));
    SignalContext context { this, {} };

    host_window.signals.push_back(connect(native_window, "configure-event",
        +[](GtkWindow* native, GdkEventConfigure* event, SignalContext* ctx) -> gboolean {
            auto window = find(ctx, native);
            if (!window)
                return FALSE;
            int scale = window->scale_factor;
            WindowEvent resized = window_event::Resized { physical_size(event->width, scale), physical_size(event->height, scale) };
            window->run_hooks(resized);
            int x = 0, y = 0;
            if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(native)))
                gdk_window_get_root_origin(surface, &x, &y);
            WindowEvent moved = window_event::Moved { physical_position(x, scale), physical_position(y, scale) };
            window->run_hooks(moved);
            return FALSE;
        },
        context));

    host_window.signals.push_back(connect(native_window, "window-state-event",
        +[](GtkWindow* native, GdkEventWindowState* event, SignalContext* ctx) -> gboolean {
            if (auto window = find(ctx, native)) {
                window->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                window->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
            }
            return FALSE;
        },
        context));

    auto focus = +[](GtkWindow* native, GdkEventFocus* event, SignalContext* ctx) -> gboolean {
        if (auto window = find(ctx, native)) {
            WindowEvent changed = window_event::Focus { event->in != 0 };
            window->run_hooks(changed);
        }
        return FALSE;
    };
    host_window.signals.push_back(connect(native_window, "focus-in-event", focus, context));
    host_window.signals.push_back(connect(native_window, "focus-out-event", focus, context));

    host_window.signals.push_back(connect(native_window, "notify::scale-factor",
        +[](GtkWindow* native, GParamSpec*, SignalContext* ctx) {
            auto window = find(ctx, native);
            if (!window)
                return;
            window->scale_factor = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(native)));
            int width = 0, height = 0;
            gtk_window_get_size(native, &width, &height);
            WindowEvent changed = window_event::ScaleChanged { static_cast<double>(window->scale_factor),
                physical_size(width, window->scale_factor), physical_size(height, window->scale_factor) };
            window->run_hooks(changed);
        },
        context));

    // A close request never destroys the window directly: the hooks may veto it.
    host_window.signals.push_back(connect(native_window, "delete-event",
        +[](GtkWindow* native, GdkEvent*, SignalContext* ctx) -> gboolean {
            auto window = find(ctx, native);
            if (!window)
                return TRUE;
            CloseRequest request;
            WindowEvent requested = window_event::CloseRequested { &request };
            window->run_hooks(requested);
            if (!request.prevent)
                gtk_widget_destroy(GTK_WIDGET(native));
            return TRUE;
        },
        context));

    host_window.signals.push_back(connect(native_window, "destroy",
        +[](GtkWindow* native, SignalContext* ctx) {
            if (auto window = find(ctx, native))
                ctx->host->window_destroyed(window->label);
        },
        context));
}

} // namespace selvarine::host
