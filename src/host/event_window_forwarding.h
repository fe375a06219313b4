#pragma once
// Turns native window events into page events ("orvan://resize", ...), and announces
// new windows and web views.

#include "base/result.h"
#include "host/event_bus.h"
#include "host/window_event.h"

#include <string_view>

namespace selvarine::host {

// A web-view window holds a web view with the window's own label; its drag events are
// addressed to that label (AnyLabel), reaching listeners of the web view as well.
enum class WindowKind { Plain, WebViewWindow };

// The forwarding hook of one window: emits the page event for `event`. On a close
// request it first sets the request's prevent flag when a page listens to
// "orvan://close-requested" addressed to Window or WebviewWindow `window_label`.
// Returns the emission's failure (a web view that no longer takes scripts).
Result<> forward_window_event(EventBus& bus, std::string_view window_label, WindowKind kind, const WindowEvent& event);
// The same, asking the bus's directory whether the window is a web-view window (only
// drag events need to know).
Result<> forward_window_event(EventBus& bus, std::string_view window_label, const WindowEvent& event);

// "orvan://window-created" / "orvan://webview-created" with {"label":L}, to everyone.
Result<> emit_window_created(EventBus& bus, std::string_view window_label);
Result<> emit_webview_created(EventBus& bus, std::string_view webview_label);

} // namespace selvarine::host
