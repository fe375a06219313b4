#pragma once
// The publish/subscribe bus between pages and the host. Pages subscribe through the
// "event" command group; the host and pages emit; every matching page listener is run
// by a delivery script evaluated in its web view.

#include "base/result.h"
#include "bridge/invocation.h"
#include "host/event_destination.h"
#include "host/event_listeners.h"
#include "host/event_name.h"
#include "host/webview_directory.h"

#include <string>
#include <string_view>

namespace selvarine::host {

// The payload written when an emission carries none.
inline constexpr std::string_view NO_PAYLOAD = "null";

// Every operation may be called from any thread. Locks: an emission walks the web views
// under the web-view registry lock and takes the page-listener lock inside it; listen,
// unlisten and has_page_listener take only the page-listener lock.
class EventBus {
public:
    // `directory` must outlive the bus.
    explicit EventBus(WebViewDirectory& directory)
        : m_directory(directory)
    {
    }

    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    // `payload_json` is compact JSON text from our encoder ("null" for no payload).
    // The emission reaches pages first, then host callbacks. When a web view refuses a
    // script, the emission stops there (web views visited earlier got the event; host
    // callbacks get nothing) and the failure is returned.
    Result<> emit(const EventName& name, std::string payload_json);
    // To the listeners that `destination` reaches; Any is the same as emit().
    Result<> emit_to(const EventDestination& destination, const EventName& name, std::string payload_json);
    // To listeners addressed to Any, or to Window / WebviewWindow `window_label`
    // (not AnyLabel). Host only.
    Result<> emit_to_window(std::string_view window_label, const EventName& name, std::string payload_json);

    // True when a page listens to `name` with destination Window or WebviewWindow
    // labelled `window_label` (the close veto). Takes only the page-listener lock.
    bool has_page_listener(std::string_view window_label, std::string_view name) const;

    // Registers a listener of the web view `webview_label`: evaluates the listen script
    // there and records the listener only once the script was handed over. Returns the
    // new id, or the hand-over failure ("webview not found" for an unknown label).
    Result<ListenerId> listen(std::string_view webview_label, const EventName& name,
        const EventDestination& destination, bridge::CallbackId handler);
    // Forgets the page listener `id` of `name` in every web view. Evaluates nothing;
    // the page unregisters its own callback.
    void unlisten(const EventName& name, ListenerId id);

    // Callbacks inside the host (none are registered by the program itself).
    ListenerId listen_host(const EventName& name, EventDestination destination, HostCallback callback)
    {
        return m_host_listeners.listen(name, std::move(destination), std::move(callback));
    }
    void unlisten_host(ListenerId id) { m_host_listeners.unlisten(id); }

    // True when a web view labelled like the window lives in it: such a window gets its
    // drag events addressed to its label.
    bool is_webview_window(std::string_view window_label);

private:
    Result<> deliver(const EventName& name, const EmissionFilter& filter, std::string payload_json);

    WebViewDirectory& m_directory;
    PageListenerRegistry m_page_listeners;
    HostListenerRegistry m_host_listeners;
};

} // namespace selvarine::host
