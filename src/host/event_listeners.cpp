/*
 * Keeps page listeners and host callbacks behind separate mutexes and hands out ids from one
 * shared atomic counter. PageListenerRegistry only records which page listeners exist, and
 * EventBus reads it to build delivery scripts. HostListenerRegistry also delivers. Its emit()
 * snapshots the matching callbacks under the lock and releases the lock while calling them.
 * Emissions that arrive meanwhile are queued, so one thread at a time delivers them, in arrival
 * order.
 */
#include "host/event_listeners.h"

#include <algorithm>
#include <atomic>

namespace selvarine::host {

namespace {

std::atomic<ListenerId> s_listener_counter { 0 };

} // namespace

ListenerId next_listener_id()
{
    // Relaxed ordering suffices because only the uniqueness of the returned value matters.
    // fetch_add gives each caller a different value until the counter wraps.
    return s_listener_counter.fetch_add(1, std::memory_order_relaxed);
}

void PageListenerRegistry::add(
    std::string_view webview_label, const EventName& name, EventDestination destination, ListenerId id)
{
    std::lock_guard lock(m_lock);
    auto webview = m_webviews.find(webview_label);
    if (webview == m_webviews.end())
        webview = m_webviews.emplace(std::string(webview_label), EventMap {}).first;
    auto& events = webview->second;
    auto event = events.find(name.text());
    if (event == events.end())
        event = events.emplace(name.text(), std::vector<Listener> {}).first;
    event->second.push_back(Listener { std::move(destination), id });
}

void PageListenerRegistry::remove(const EventName& name, ListenerId id)
{
    std::lock_guard lock(m_lock);
    for (auto& [label, events] : m_webviews) {
        auto event = events.find(name.text());
        if (event == events.end())
            continue;
        std::erase_if(event->second, [id](const Listener& listener) { return listener.id == id; });
        // Dropping an emptied event entry keeps matching()'s nullopt meaning "no listeners of this
        // name". The web-view entry itself stays.
        if (event->second.empty())
            events.erase(event);
    }
}

std::optional<std::vector<ListenerId>> PageListenerRegistry::matching(
    std::string_view webview_label, const EventName& name, const EmissionFilter& filter) const
{
    std::lock_guard lock(m_lock);
    auto webview = m_webviews.find(webview_label);
    // Both misses give nullopt, while an entry whose listeners all fail the filter gives an empty
    // list.
    if (webview == m_webviews.end())
        return std::nullopt;
    auto event = webview->second.find(name.text());
    if (event == webview->second.end())
        return std::nullopt;
    std::vector<ListenerId> ids;
    for (const auto& listener : event->second) {
        if (filter.passes(listener.destination))
            ids.push_back(listener.id);
    }
    return ids;
}

bool PageListenerRegistry::has_window_listener(std::string_view window_label, std::string_view name) const
{
    std::lock_guard lock(m_lock);
    for (const auto& [label, events] : m_webviews) {
        // The transparent std::less<> comparator lets a string_view key be looked up without
        // building a std::string.
        auto event = events.find(name);
        if (event == events.end())
            continue;
        for (const auto& listener : event->second) {
            auto kind = listener.destination.kind;
            if ((kind == DestinationKind::Window || kind == DestinationKind::WebviewWindow)
                && listener.destination.label == window_label)
                return true;
        }
    }
    return false;
}

ListenerId HostListenerRegistry::listen(const EventName& name, EventDestination destination, HostCallback callback)
{
    auto id = next_listener_id();
    std::lock_guard lock(m_lock);
    auto event = m_listeners.find(name.text());
    if (event == m_listeners.end())
        event = m_listeners.emplace(name.text(), std::vector<Listener> {}).first;
    event->second.push_back(
        Listener { id, std::move(destination), std::make_shared<const HostCallback>(std::move(callback)) });
    return id;
}

void HostListenerRegistry::unlisten(ListenerId id)
{
    std::lock_guard lock(m_lock);
    for (auto event = m_listeners.begin(); event != m_listeners.end();) {
        std::erase_if(event->second, [id](const Listener& listener) { return listener.id == id; });
        // erase returns the next iterator, so the loop advances exactly once per entry whether or
        // not it drops that entry.
        event = event->second.empty() ? m_listeners.erase(event) : std::next(event);
    }
}

// A delivering flag stands in for a try-lock on the registry: the thread that finds it
// clear becomes the deliverer and drains the queue; everyone else only appends. Unlike
// std::mutex::try_lock, the flag cannot fail spuriously and strand a queued emission.
void HostListenerRegistry::emit(const EventName& name, const EmissionFilter& filter, std::string payload)
{
    std::unique_lock lock(m_lock);
    m_pending.push_back(Emission { name, filter, std::move(payload) });
    // A nested or concurrent emit only queues. For example, a callback that emits B while A is
    // being delivered returns at once, and the delivering thread takes B from the queue after A's
    // callbacks.
    if (m_delivering)
        return;
    m_delivering = true;
    while (!m_pending.empty()) {
        auto emission = std::move(m_pending.front());
        m_pending.pop_front();

        // Targets are chosen when the emission leaves the queue, so listeners added or removed
        // before then are taken into account.
        std::vector<std::pair<ListenerId, std::shared_ptr<const HostCallback>>> targets;
        if (auto event = m_listeners.find(emission.name.text()); event != m_listeners.end()) {
            for (const auto& listener : event->second) {
                if (emission.filter.passes(listener.destination))
                    targets.emplace_back(listener.id, listener.callback);
            }
        }

        // Unlocking here is what lets a callback listen, unlisten or emit without deadlocking on
        // m_lock.
        lock.unlock();
        for (const auto& [id, callback] : targets) {
            // A throwing callback must not leave the flag set and stall every later
            // emission; its exception has nowhere to go.
            try {
                (*callback)(HostEvent { id, emission.payload });
            } catch (...) {
            }
        }
        lock.lock();
    }
    m_delivering = false;
}

} // namespace selvarine::host
