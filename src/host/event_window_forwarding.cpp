/*
 * Maps each native window event to a page event (a name, an addressing mode and a JSON payload)
 * and emits it through the event bus. forward_window_event first sets the close-request veto, then
 * builds the event with page_event and checks the name with EventName::create. It sends drag
 * events of web-view windows to every target with the window's label through emit_to, and every
 * other event to the window alone through emit_to_window. The two-argument overload asks the bus
 * for the WindowKind, and emit_created builds the {"label":L} announcements.
 */
#include "host/event_window_forwarding.h"

#include "base/json.h"

#include <type_traits>

namespace selvarine::host {

namespace {

// page_event emits this name, and forward_window_event checks for a listener of it before
// emitting, so the two stay in step only by sharing this constant.
constexpr std::string_view CLOSE_REQUESTED = "orvan://close-requested";

// ToWindow events reach the window's own listeners only; Drag events may instead be addressed to
// any target with the label, when the window is a web-view window.
enum class Addressing { ToWindow, Drag };

struct PageEvent {
    std::string_view name;
    Addressing addressing;
    std::string payload; // JSON text
};

// OrderedJson keeps insertion order, so the text is always x then y; position_json(3, 4.5) gives
// {"x":3.0,"y":4.5}.
OrderedJson position_json(double x, double y)
{
    OrderedJson position = OrderedJson::object();
    position["x"] = x;
    position["y"] = y;
    return position;
}

OrderedJson size_json(std::uint32_t width, std::uint32_t height)
{
    OrderedJson size = OrderedJson::object();
    size["width"] = width;
    size["height"] = height;
    return size;
}

// Shared by drag-enter and drag-drop, which carry both the paths and the pointer position, e.g.
// {"paths":["/a"],"position":{"x":1.0,"y":2.0}}; drag-over carries only the position and
// drag-leave nothing.
OrderedJson drop_json(const std::vector<std::string>& paths, double x, double y)
{
    OrderedJson payload = OrderedJson::object();
    payload["paths"] = paths;
    payload["position"] = position_json(x, y);
    return payload;
}

// Floats are written by the encoder with at least one decimal digit (1.0).
PageEvent page_event(const WindowEvent& event)
{
    // std::visit selects one branch per alternative at compile time; the static_assert in the
    // final else makes any new WindowEvent alternative a compile error until it gets its own
    // branch.
    return std::visit(
        [](const auto& data) -> PageEvent {
            using T = std::decay_t<decltype(data)>;
            // Built once per call so that every no-data branch returns the same std::string
            // payload.
            const std::string none(NO_PAYLOAD);
            if constexpr (std::is_same_v<T, window_event::Resized>) {
                return { "orvan://resize", Addressing::ToWindow, to_json_text(size_json(data.width, data.height)) };
            } else if constexpr (std::is_same_v<T, window_event::Moved>) {
                OrderedJson payload = OrderedJson::object();
                payload["x"] = data.x;
                payload["y"] = data.y;
                return { "orvan://move", Addressing::ToWindow, to_json_text(payload) };
            } else if constexpr (std::is_same_v<T, window_event::CloseRequested>) {
                return { CLOSE_REQUESTED, Addressing::ToWindow, none };
            } else if constexpr (std::is_same_v<T, window_event::Destroyed>) {
                return { "orvan://destroyed", Addressing::ToWindow, none };
            } else if constexpr (std::is_same_v<T, window_event::Focus>) {
                return { data.gained ? "orvan://focus" : "orvan://blur", Addressing::ToWindow, none };
            } else if constexpr (std::is_same_v<T, window_event::ScaleChanged>) {
                OrderedJson payload = OrderedJson::object();
                payload["scaleFactor"] = data.factor;
                payload["size"] = size_json(data.width, data.height);
                return { "orvan://scale-change", Addressing::ToWindow, to_json_text(payload) };
            } else if constexpr (std::is_same_v<T, window_event::DragEnter>) {
                return { "orvan://drag-enter", Addressing::Drag, to_json_text(drop_json(data.paths, data.x, data.y)) };
            } else if constexpr (std::is_same_v<T, window_event::DragOver>) {
                OrderedJson payload = OrderedJson::object();
                payload["position"] = position_json(data.x, data.y);
                return { "orvan://drag-over", Addressing::Drag, to_json_text(payload) };
            } else if constexpr (std::is_same_v<T, window_event::DragDrop>) {
                return { "orvan://drag-drop", Addressing::Drag, to_json_text(drop_json(data.paths, data.x, data.y)) };
            } else if constexpr (std::is_same_v<T, window_event::DragLeave>) {
                return { "orvan://drag-leave", Addressing::Drag, none };
            } else {
                static_assert(std::is_same_v<T, window_event::ThemeChanged>);
                // The payload is the theme's name as a bare JSON string, not an object.
                return { "orvan://theme-changed", Addressing::ToWindow, to_json_text(OrderedJson(theme_name(data.theme))) };
            }
        },
        event);
}

// Must list the same alternatives as the Drag branches of page_event; a drag event missing here
// would get WindowKind::Plain in the overload below and reach only the window.
bool is_drag_event(const WindowEvent& event)
{
    return std::holds_alternative<window_event::DragEnter>(event) || std::holds_alternative<window_event::DragOver>(event)
        || std::holds_alternative<window_event::DragDrop>(event) || std::holds_alternative<window_event::DragLeave>(event);
}

Result<> emit_created(EventBus& bus, std::string_view event_name, std::string_view label)
{
    // The fixed name still goes through EventName::create; a failure is returned as it is and
    // nothing is emitted.
    auto name = EventName::create(std::string(event_name));
    if (!name)
        return std::unexpected(std::move(name.error()));
    OrderedJson payload = OrderedJson::object();
    payload["label"] = label;
    return bus.emit(*name, to_json_text(payload));
}

} // namespace

Result<> forward_window_event(EventBus& bus, std::string_view window_label, WindowKind kind, const WindowEvent& event)
{
    // The flag is set before anything is emitted, so it holds even if the emission below fails;
    // with no request or no listener the flag is left untouched.
    if (const auto* close = std::get_if<window_event::CloseRequested>(&event)) {
        if (close->request && bus.has_page_listener(window_label, CLOSE_REQUESTED))
            close->request->prevent = true;
    }

    auto page = page_event(event);
    auto name = EventName::create(std::string(page.name));
    if (!name)
        return std::unexpected(std::move(name.error()));
    // A drag event of a web-view window reaches the window and the web view sharing its label;
    // drag events of plain windows fall through to the window-only path.
    if (page.addressing == Addressing::Drag && kind == WindowKind::WebViewWindow)
        return bus.emit_to(EventDestination::any_label(std::string(window_label)), *name, std::move(page.payload));
    return bus.emit_to_window(window_label, *name, std::move(page.payload));
}

Result<> forward_window_event(EventBus& bus, std::string_view window_label, const WindowEvent& event)
{
    // The bus directory is consulted only for drag events; every other event passes Plain, which
    // changes nothing for it.
    auto kind = is_drag_event(event) && bus.is_webview_window(window_label) ? WindowKind::WebViewWindow : WindowKind::Plain;
    return forward_window_event(bus, window_label, kind, event);
}

Result<> emit_window_created(EventBus& bus, std::string_view window_label)
{
    return emit_created(bus, "orvan://window-created", window_label);
}

Result<> emit_webview_created(EventBus& bus, std::string_view webview_label)
{
    return emit_created(bus, "orvan://webview-created", webview_label);
}

} // namespace selvarine::host
