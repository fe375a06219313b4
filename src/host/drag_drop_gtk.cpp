// File drag-and-drop on a web view: URI-list drags are taken over by the host and
// reported to the window-event hooks; the page never sees the native drop.
#include "host/drop_paths.h"
#include "host/host_gtk.h"

namespace selvarine::host {

namespace {

// Per-web-view drag progress shared by the four signal handlers: entered marks that an enter was
// requested, dropping that the next data is for a drop, x and y hold the last pointer position,
// and self lets idles hold a weak reference.
struct DragState {
    Host* host = nullptr;
    std::weak_ptr<HostWebView> webview;
    bool entered = false;
    bool dropping = false;
    double x = 0, y = 0;
    std::weak_ptr<DragState> self;
};

GdkAtom uri_list_atom()
{
    return gdk_atom_intern_static_string("text/uri-list");
}

// Only drags offering text/uri-list are handled; the handlers return FALSE otherwise so other
// handlers can take the drag.
bool carries_uri_list(GdkDragContext* context)
{
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom())
            return true;
    return false;
}

void run_window_hooks(DragState& state, WindowEvent event)
{
    auto webview = state.webview.lock();
    if (!webview)
        return;
    if (auto window = state.host->find_window(webview->window_label()))
        window->run_hooks(event);
}

// The first motion requests the data instead of reporting, and later motions report DragOver;
// answering COPY and returning TRUE claims the drag.
gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, DragState* state)
{
    if (!carries_uri_list(context))
        return FALSE;
    state->x = x;
    state->y = y;
    if (!state->entered) {
        state->entered = true;
        // The paths arrive in drag-data-received, which reports the enter.
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else {
        run_window_hooks(*state, window_event::DragOver { static_cast<double>(x), static_cast<double>(y) });
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, DragState* state)
{
    if (!carries_uri_list(context))
        return FALSE;
    // Set before requesting data so on_data reports a drop, and so a pending leave idle sees it
    // and stays silent.
    state->dropping = true;
    state->x = x;
    state->y = y;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, DragState* state)
{
    if (gtk_selection_data_get_target(data) != uri_list_atom())
        return;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    // A non-positive length gives an empty list.
    auto paths = parse_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), length > 0 ? static_cast<size_t>(length) : 0));
    // A drop resets entered so the next drag starts with a fresh enter, and finishes the drag as
    // successful without deleting the source data.
    if (state->dropping) {
        state->dropping = false;
        state->entered = false;
        run_window_hooks(*state, window_event::DragDrop { std::move(paths), state->x, state->y });
        gtk_drag_finish(context, TRUE, FALSE, time);
    } else {
        // Data asked for by the first motion becomes DragEnter with the position that motion
        // stored.
        run_window_hooks(*state, window_event::DragEnter { std::move(paths), state->x, state->y });
    }
}

void on_leave(GtkWidget*, GdkDragContext*, guint, DragState* state)
{
    // GTK also reports a leave right before a drop; only a real leave is forwarded.
    // The idle holds a weak reference: the web view may be gone by then.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
        // Runs after the drop's signals have been handled, so a leave that precedes a drop finds
        // dropping set (or entered cleared) and is ignored.
        auto drag = static_cast<std::weak_ptr<DragState>*>(data)->lock();
        if (drag && drag->entered && !drag->dropping) {
            drag->entered = false;
            run_window_hooks(*drag, window_event::DragLeave {});
        }
        return G_SOURCE_REMOVE;
    }, new std::weak_ptr<DragState>(state->self), [](gpointer data) { delete static_cast<std::weak_ptr<DragState>*>(data); });
}

} // namespace

void Host::connect_drag_and_drop(HostWebView& webview)
{
    WebKitWebView* view = webview.view();
    // Stored as object data whose destructor deletes the shared_ptr, while the handlers get the
    // raw pointer, valid as long as the widget holds it.
    auto owned = std::make_shared<DragState>();
    owned->host = this;
    owned->webview = webview.weak_from_this();
    owned->self = owned;
    DragState* state = owned.get();
    // The state lives as long as the web view widget.
    g_object_set_data_full(G_OBJECT(view), "selvarine-drag-state", new std::shared_ptr<DragState>(std::move(owned)),
        [](gpointer data) { delete static_cast<std::shared_ptr<DragState>*>(data); });
    webview.signals.emplace_back(view, g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state));
    webview.signals.emplace_back(view, g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state));
    webview.signals.emplace_back(view, g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state));
    webview.signals.emplace_back(view, g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state));
}

} // namespace selvarine::host
