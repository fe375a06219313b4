/*
 * Provides a fake WebViewDirectory for event tests whose web views record the scripts they are
 * asked to evaluate. add registers a view and returns its RecordingWebView. Tests then read
 * scripts, set refuse to make evaluation fail, and read last_thread to see which thread evaluated.
 * Directory visits and lookups by label hold one mutex.
 */
#pragma once
// A web-view directory for event tests: each web view records the scripts handed to it.

#include "host/webview_directory.h"

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace selvarine::host::testing {

class RecordingWebView final : public ScriptTarget {
public:
    Result<> evaluate_script(std::string script) override
    {
        // A refused script is not recorded, and last_thread keeps its previous value.
        if (refuse)
            return fail("main loop gone");
        scripts.push_back(std::move(script));
        last_thread = std::this_thread::get_id();
        return {};
    }

    std::vector<std::string> scripts;
    bool refuse = false;
    std::thread::id last_thread;
};

class FakeDirectory final : public WebViewDirectory {
public:
    RecordingWebView& add(std::string label, std::string window_label)
    {
        auto& view = m_views.emplace_back(std::move(label), std::move(window_label));
        return view.target;
    }

    RecordingWebView& view(std::string_view label)
    {
        for (auto& view : m_views)
            if (view.label == label)
                return view.target;
        // Throws instead of returning a reference when no view has the label.
        throw std::logic_error("no such web view");
    }

    void for_each_webview(const std::function<void(const WebViewEntry&)>& visit) override
    {
        std::lock_guard lock(m_lock);
        for (auto& view : m_views)
            visit(WebViewEntry { view.label, view.window_label, view.target });
    }

    Result<> evaluate_script(std::string_view label, std::string script) override
    {
        std::lock_guard lock(m_lock);
        for (auto& view : m_views)
            if (view.label == label)
                return view.target.evaluate_script(std::move(script));
        // An unknown label fails without touching any view.
        return fail("webview not found");
    }

private:
    struct View {
        View(std::string l, std::string w)
            : label(std::move(l))
            , window_label(std::move(w))
        {
        }
        std::string label;
        std::string window_label;
        RecordingWebView target;
    };
    std::mutex m_lock;
    std::deque<View> m_views; // stable addresses
};

} // namespace selvarine::host::testing
