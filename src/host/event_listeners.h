#pragma once
// Who listens to which event: the page listeners the host knows of, per web view, and
// the listeners inside the host itself.

#include "host/event_destination.h"
#include "host/event_name.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::host {

using ListenerId = std::uint32_t;

// The next id of the one process-wide counter (page and host listeners alike), starting
// at 0 and wrapping after 2^32 ids. Thread-safe.
ListenerId next_listener_id();

// The page listeners the host knows of: web-view label → event name → (destination, id)
// pairs in registration order. An event's entry exists only while it has listeners;
// entries of web views that went away are kept. Thread-safe (one mutex); callers that
// also hold the web-view registry lock must take it first.
class PageListenerRegistry {
public:
    void add(std::string_view webview_label, const EventName& name, EventDestination destination, ListenerId id);
    // Removes the id from the name's entry of every web view; unknown ids and names are
    // ignored.
    void remove(const EventName& name, ListenerId id);
    // The ids of the web view's listeners of `name` that `filter` passes, in registration
    // order; nullopt when the web view has no entry for the name at all.
    std::optional<std::vector<ListenerId>> matching(
        std::string_view webview_label, const EventName& name, const EmissionFilter& filter) const;
    // True when any web view listens to `name` with destination Window or WebviewWindow
    // labelled `window_label`.
    bool has_window_listener(std::string_view window_label, std::string_view name) const;

private:
    struct Listener {
        EventDestination destination;
        ListenerId id;
    };
    using EventMap = std::map<std::string, std::vector<Listener>, std::less<>>;

    mutable std::mutex m_lock;
    std::map<std::string, EventMap, std::less<>> m_webviews;
};

// One emission as a host callback sees it.
struct HostEvent {
    ListenerId id;
    std::string payload; // JSON text
};
using HostCallback = std::function<void(HostEvent)>;

// Callbacks inside the host. A callback may emit, listen or unlisten: an emission made
// while another one is being delivered is queued and delivered, in order, once the
// current one has called its callbacks.
class HostListenerRegistry {
public:
    ListenerId listen(const EventName& name, EventDestination destination, HostCallback callback);
    void unlisten(ListenerId id);
    // Calls the callbacks of `name` that `filter` passes, each with a copy of the payload
    // and its own id, unless another emission is being delivered right now: then this one
    // is queued and the delivering thread calls its callbacks after its own.
    void emit(const EventName& name, const EmissionFilter& filter, std::string payload);

private:
    struct Listener {
        ListenerId id;
        EventDestination destination;
        std::shared_ptr<const HostCallback> callback;
    };
    struct Emission {
        EventName name;
        EmissionFilter filter;
        std::string payload;
    };

    std::mutex m_lock; // guards everything below; never held while a callback runs
    std::map<std::string, std::vector<Listener>, std::less<>> m_listeners;
    std::deque<Emission> m_pending;
    bool m_delivering = false;
};

} // namespace selvarine::host
