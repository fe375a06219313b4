#include "host/host_window_gtk.h"

#include "base/main_thread.h"

namespace selvarine::host {

void HostWindow::run_hooks(WindowEvent& event)
{
    // A hook may register further hooks; iterate over a snapshot.
    auto snapshot = hooks;
    for (auto& hook : snapshot)
        hook(event);
}

void HostWebView::attach(WebKitWebView* view)
{
    m_view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&m_view));
}

Result<> HostWebView::evaluate_script(std::string script)
{
    // Never runs the script inline: callers may hold registry locks, and those are never
    // held while calling into the engine. The drain on the main loop keeps hand-over order.
    bool post = false;
    {
        std::lock_guard guard(m_queue_lock);
        m_pending.push_back(std::move(script));
        if (!m_committed)
            return {};
        if (!m_drain_posted)
            post = m_drain_posted = true;
    }
    if (!post)
        return {}; // a drain is already on its way
    auto posted = post_to_main([self = shared_from_this()] { self->drain(); });
    if (!posted) {
        std::lock_guard guard(m_queue_lock);
        m_drain_posted = false;
        m_pending.clear();
    }
    return posted;
}

void HostWebView::committed()
{
    {
        std::lock_guard guard(m_queue_lock);
        if (m_committed)
            return;
        m_committed = true;
    }
    drain();
}

void HostWebView::drain()
{
    std::vector<std::string> scripts;
    {
        std::lock_guard guard(m_queue_lock);
        scripts.swap(m_pending);
        m_drain_posted = false;
    }
    if (!m_view)
        return;
    for (const auto& script : scripts)
        webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr,
            nullptr, nullptr, nullptr, nullptr);
}

} // namespace selvarine::host
