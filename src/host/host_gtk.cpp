/*
 * Runs the GTK side of the host. create draws the invoke key, build starts GTK, registers the
 * application and then builds the services, and run enters the loop, whose activate handler
 * creates each configured window. Windows and web views sit in two mutex-guarded registries
 * readable from any thread, and a main-thread store holds windows whose GTK window still exists.
 * When that store empties, the application quits. run never returns: it flushes stdio and ends the
 * process with _exit.
 */
#include "host/host_gtk.h"

#include "base/main_thread.h"
#include "host/host_services_gtk.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace selvarine::host {

namespace {

// Labels may hold only letters and digits (Unicode) and - / : _.
bool valid_label(std::string_view label)
{
    // The whole label must be valid UTF-8 before it is walked with g_utf8_next_char; an empty
    // label passes, since the loop then runs zero times.
    if (!g_utf8_validate(label.data(), static_cast<gssize>(label.size()), nullptr))
        return false;
    for (const char* p = label.data(); p < label.data() + label.size(); p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (!g_unichar_isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_')
            return false;
    }
    return true;
}

} // namespace

Result<std::unique_ptr<Host>> Host::create()
{
    // Built with new because the constructor is private to Host.
    std::unique_ptr<Host> host(new Host());
    auto key = bridge::InvokeKey::generate();
    if (!key)
        return std::unexpected(key.error());
    host->m_invoke_key = std::move(*key);
    return host;
}

Host::~Host()
{
    // Unsubscribes only when an id was taken and the bus is held; an id of 0 means no
    // subscription.
    if (m_theme_subscription && m_session_bus)
        g_dbus_connection_signal_unsubscribe(m_session_bus.get(), m_theme_subscription);
}

std::expected<void, HostBuildError> Host::build(app::AppDefinition definition, int* argc, char*** argv)
{
    // Stored first because HostServices::create below reads the definition through definition().
    m_definition.emplace(std::move(definition));

    if (!gtk_init_check(argc, argv))
        return std::unexpected(HostBuildError { HostBuildError::Kind::GtkInit, "Failed to initialize GTK" });
    g_main_context_acquire(g_main_context_default());
    adopt_main_thread();

    m_application = GObjectPtr<GtkApplication>::adopt(gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS));
    GErrorPtr error;
    if (!g_application_register(G_APPLICATION(m_application.get()), nullptr, error.out()))
        return std::unexpected(HostBuildError { HostBuildError::Kind::GtkInit, error.message() });
    start_theme_watch();

    auto services = HostServices::create(*this);
    if (!services)
        return std::unexpected(HostBuildError { HostBuildError::Kind::Other, services.error().message });
    m_services = std::move(*services);
    return {};
}

void Host::run()
{
    // Windows are created from activate, once the application runs, not during build.
    g_signal_connect(m_application.get(), "activate", G_CALLBACK(activate), this);
    // GTK already took its own options; the program has none, so the application sees
    // only the program name.
    char* program_argv[] = { const_cast<char*>(g_get_prgname() ? g_get_prgname() : "selvarine-desktop"), nullptr };
    int code = g_application_run(G_APPLICATION(m_application.get()), 1, program_argv);
    close_main_queue();
    // A failed startup exits with 101 and skips clearing resources; _exit runs no atexit handlers
    // or static destructors, so stdio is flushed by hand just before it.
    if (m_startup_failed)
        code = 101;
    else
        m_services->clear_resources();
    std::fflush(nullptr);
    _exit(code);
}

void Host::activate(GApplication*, gpointer self)
{
    auto& host = *static_cast<Host*>(self);
    // Settings with create false are skipped; the first failure prints its message, marks the
    // startup as failed and quits, so later windows are never created.
    for (const auto& settings : host.definition().config.windows) {
        if (!settings.create)
            continue;
        if (auto created = host.create_window(settings); !created) {
            std::fprintf(stderr, "Failed to setup app: %s\n", created.error().message.c_str());
            host.m_startup_failed = true;
            g_application_quit(G_APPLICATION(host.m_application.get()));
            return;
        }
    }
}

Result<> Host::create_window(const app::WindowSettings& settings)
{
    if (!valid_label(settings.label))
        return fail("Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
    // A new label must be unused in both registries, windows and web views alike.
    if (find_window(settings.label) || find_webview(settings.label))
        return fail("a window with label `" + settings.label + "` already exists");

    auto window = build_window(settings);
    if (!window)
        return std::unexpected(window.error());
    auto webview = build_webview(settings, **window);
    if (!webview) {
        // The GTK window was never registered, so destroying it is the only cleanup needed.
        gtk_widget_destroy(GTK_WIDGET((*window)->window));
        return std::unexpected(webview.error());
    }
    {
        // Registered before window_created runs, because the forwarding hook it installs looks the
        // window up with find_window; the web view is likewise registered before webview_created.
        std::lock_guard guard(m_windows_lock);
        m_windows.push_back(*window);
    }
    m_window_store.push_back(*window);
    m_services->window_created(**window);
    {
        std::lock_guard guard(m_webviews_lock);
        m_webviews.push_back(*webview);
    }
    m_services->webview_created(**webview);
    return {};
}

void Host::window_destroyed(const std::string& label)
{
    // The registry lock is released before the Destroyed hooks run, so hooks can call find_window
    // or the other lookups without deadlocking on the non-recursive mutex.
    std::shared_ptr<HostWindow> window;
    {
        std::lock_guard guard(m_windows_lock);
        auto found = std::ranges::find(m_windows, label, &HostWindow::label);
        if (found == m_windows.end())
            return;
        window = *found;
        m_windows.erase(found);
    }
    {
        std::lock_guard guard(m_webviews_lock);
        std::erase_if(m_webviews, [&](const auto& webview) { return webview->window_label() == label; });
    }
    // Cleared before the hooks run, so they see the GTK window as already gone.
    window->window = nullptr;
    WindowEvent destroyed = window_event::Destroyed {};
    window->run_hooks(destroyed);
    std::erase(m_window_store, window);
    // Emptying the store ends g_application_run in run.
    if (m_window_store.empty())
        g_application_quit(G_APPLICATION(m_application.get()));
}

void Host::for_each_webview(const std::function<void(const WebViewEntry&)>& visit)
{
    std::lock_guard guard(m_webviews_lock);
    // visit runs under m_webviews_lock, so it must not call find_webview, evaluate_script or
    // webview_labels on this Host.
    for (const auto& webview : m_webviews)
        visit(WebViewEntry { webview->label(), webview->window_label(), *webview });
}

Result<> Host::evaluate_script(std::string_view webview_label, std::string script)
{
    // The lock is held only for the lookup; the script is evaluated after it is released.
    auto webview = find_webview(webview_label);
    if (!webview)
        return fail("webview not found");
    return webview->evaluate_script(std::move(script));
}

std::vector<std::string> Host::window_labels()
{
    std::lock_guard guard(m_windows_lock);
    std::vector<std::string> labels;
    for (const auto& window : m_windows)
        labels.push_back(window->label);
    return labels;
}

std::vector<std::pair<std::string, std::string>> Host::webview_labels()
{
    std::lock_guard guard(m_webviews_lock);
    std::vector<std::pair<std::string, std::string>> labels;
    for (const auto& webview : m_webviews)
        labels.emplace_back(webview->window_label(), webview->label());
    return labels;
}

std::shared_ptr<HostWebView> Host::find_webview(std::string_view label)
{
    std::lock_guard guard(m_webviews_lock);
    auto found = std::ranges::find_if(m_webviews, [&](const auto& webview) { return webview->label() == label; });
    return found == m_webviews.end() ? nullptr : *found;
}

std::shared_ptr<HostWindow> Host::find_window(std::string_view label)
{
    std::lock_guard guard(m_windows_lock);
    auto found = std::ranges::find_if(m_windows, [&](const auto& window) { return window->label == label; });
    return found == m_windows.end() ? nullptr : *found;
}

void Host::on_window_event(std::string_view window_label, WindowEventHook hook)
{
    // A hook for an unknown label is dropped without error.
    if (auto window = find_window(window_label))
        window->hooks.push_back(std::move(hook));
}

} // namespace selvarine::host
