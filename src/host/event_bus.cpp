/*
 * Turns each emit entry point into one EmissionFilter and funnels it through deliver(). deliver()
 * evaluates one delivery script per web view with listeners of the name, then hands the emission
 * to the host callbacks. Listening evaluates a registration script in the page before the host
 * records the listener. Unlistening only drops the host's record.
 */
#include "host/event_bus.h"

#include "host/event_scripts.h"

#include <optional>

namespace selvarine::host {

Result<> EventBus::emit(const EventName& name, std::string payload_json)
{
    return deliver(name, EmissionFilter::everyone(), std::move(payload_json));
}

Result<> EventBus::emit_to(const EventDestination& destination, const EventName& name, std::string payload_json)
{
    return deliver(name, EmissionFilter::to(destination), std::move(payload_json));
}

Result<> EventBus::emit_to_window(std::string_view window_label, const EventName& name, std::string payload_json)
{
    return deliver(name, EmissionFilter::to_window(std::string(window_label)), std::move(payload_json));
}

bool EventBus::has_page_listener(std::string_view window_label, std::string_view name) const
{
    return m_page_listeners.has_window_listener(window_label, name);
}

Result<ListenerId> EventBus::listen(std::string_view webview_label, const EventName& name,
    const EventDestination& destination, bridge::CallbackId handler)
{
    // The id is drawn before the script runs, so a failed hand-over uses up an id that is never
    // recorded.
    auto id = next_listener_id();
    auto handed_over = m_directory.evaluate_script(webview_label, listen_script(name, id, destination, handler));
    if (!handed_over)
        return std::unexpected(std::move(handed_over.error()));
    m_page_listeners.add(webview_label, name, destination, id);
    return id;
}

void EventBus::unlisten(const EventName& name, ListenerId id)
{
    m_page_listeners.remove(name, id);
}

bool EventBus::is_webview_window(std::string_view window_label)
{
    bool found = false;
    m_directory.for_each_webview([&](const WebViewEntry& webview) {
        // Both labels must match: a web view labelled like the window counts only when it also
        // sits in that window.
        if (webview.label == window_label && webview.window_label == window_label)
            found = true;
    });
    return found;
}

Result<> EventBus::deliver(const EventName& name, const EmissionFilter& filter, std::string payload_json)
{
    std::optional<Error> failure;
    // Lock order: the directory holds the web-view registry lock around the walk, and
    // matching() takes the page-listener lock inside it, never the other way round.
    m_directory.for_each_webview([&](const WebViewEntry& webview) {
        if (failure)
            return;
        // nullopt skips the web view without a script. An empty list (listeners of the name exist
        // but none passes the filter) still evaluates a delivery script with no ids.
        auto ids = m_page_listeners.matching(webview.label, name, filter);
        if (!ids)
            return;
        auto handed_over = webview.scripts.evaluate_script(delivery_script(name, payload_json, *ids));
        if (!handed_over)
            failure = std::move(handed_over.error());
    });
    if (failure)
        return std::unexpected(std::move(*failure));

    m_host_listeners.emit(name, filter, std::move(payload_json));
    return {};
}

} // namespace selvarine::host
