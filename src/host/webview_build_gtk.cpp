// Building the web view: data directory, engine context, settings, scripts and schemes.
#include "host/host_gtk.h"

#include "host/host_services_gtk.h"
#include "native/base_directory.h"
#include "scripts/mouse_button.js.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

namespace selvarine::host {

namespace {

// Callback data for web-view signal handlers. The weak pointer keeps the handlers from holding the
// HostWebView alive.
struct WebViewContext {
    Host* host;
    std::weak_ptr<HostWebView> webview;
};

// Each connection owns its own heap copy of the context, and GLib deletes it through the destroy
// notify when the handler is disconnected or the instance goes away.
template<typename Handler>
SignalConnection connect(gpointer instance, const char* signal, Handler handler, WebViewContext context)
{
    auto* data = new WebViewContext(std::move(context));
    gulong id = g_signal_connect_data(instance, signal, G_CALLBACK(handler), data,
        [](gpointer owned, GClosure*) { delete static_cast<WebViewContext*>(owned); }, GConnectFlags {});
    return SignalConnection(instance, id);
}

// The synthetic event for the back (8) and forward (9) mouse buttons: the page-side
// function called with one JSON description of the native event.
std::string mouse_button_script(GdkEventButton* event, unsigned held)
{
    // Builds a DOM-style buttons mask. GDK buttons 1, 3 and 2 map to bits 1, 2 and 4, and back and
    // forward map to 8 and 16. For example, left held while back is pressed gives 1|8 = 9.
    int buttons = 0;
    if (event->state & GDK_BUTTON1_MASK)
        buttons |= 1;
    if (event->state & GDK_BUTTON3_MASK)
        buttons |= 2;
    if (event->state & GDK_BUTTON2_MASK)
        buttons |= 4;
    if (held & 1)
        buttons |= 8;
    if (held & 2)
        buttons |= 16;
    // The click count is read from the GDK event type: a double or triple press gives 2 or 3, and
    // anything else gives 1.
    const int detail = event->type == GDK_2BUTTON_PRESS ? 2 : event->type == GDK_3BUTTON_PRESS ? 3 : 1;
    OrderedJson native {
        { "type", event->type == GDK_BUTTON_RELEASE ? "mouseup" : "mousedown" },
        { "button", event->button == 8 ? 3 : 4 },
        { "buttons", buttons },
        { "detail", detail },
        { "x", static_cast<long long>(event->x) },
        { "y", static_cast<long long>(event->y) },
        { "ctrlKey", (event->state & GDK_CONTROL_MASK) != 0 },
        { "metaKey", (event->state & GDK_SUPER_MASK) != 0 },
        { "shiftKey", (event->state & GDK_SHIFT_MASK) != 0 },
        { "altKey", (event->state & GDK_MOD1_MASK) != 0 },
    };
    // Trailing newlines and spaces are trimmed so the call parentheses follow the embedded
    // expression directly.
    std::string script(scripts::mouse_button);
    while (!script.empty() && (script.back() == '\n' || script.back() == ' '))
        script.pop_back();
    return script + "(" + to_json_text(native) + ");";
}

// Handles only the back (8) and forward (9) buttons; other buttons return FALSE so the engine
// handles them as usual.
gboolean on_mouse_button(GtkWidget*, GdkEventButton* event, WebViewContext* context)
{
    if (event->button != 8 && event->button != 9)
        return FALSE;
    auto webview = context->webview.lock();
    if (!webview)
        return FALSE;
    // Back sets bit 1 and forward sets bit 2 of held_buttons. Release clears the bit, and every
    // press type sets it.
    const unsigned bit = event->button == 8 ? 1 : 2;
    if (event->type == GDK_BUTTON_RELEASE)
        webview->held_buttons &= ~bit;
    else
        webview->held_buttons |= bit;
    // GTK follows the second click's press with an extra double-press event. Only plain presses
    // and releases dispatch a script, so a double click yields two mousedowns, not three.
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE)
        (void)webview->evaluate_script(mouse_button_script(event, webview->held_buttons));
    // TRUE stops further handling of these two buttons even when no script was sent.
    return TRUE;
}

} // namespace

// Gives one engine context per data directory and caches it in m_web_contexts, so web views that
// share a directory also share storage, cookies and schemes.
Result<WebKitWebContext*> Host::web_context_for(const std::string& data_directory)
{
    if (auto found = m_web_contexts.find(data_directory); found != m_web_contexts.end())
        return found->second.context.get();

    // The same directory serves as both the base data and the base cache directory.
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_directory.c_str(), "base-cache-directory", data_directory.c_str(), nullptr));
    auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    auto cookies_path = data_directory + "/cookies";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
        cookies_path.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    // Automation is enabled only when the variable is exactly "true"; an unset variable or any
    // other value leaves it off.
    const char* automation = g_getenv("ORVAN_WEBVIEW_AUTOMATION");
    webkit_web_context_set_automation_allowed(context.get(), automation && std::strcmp(automation, "true") == 0);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_web_context_set_use_system_appearance_for_scrollbars(context.get(), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    m_services->register_schemes(context.get());
    // A WebDriver session drives the configured window's web view.
    g_signal_connect(context.get(), "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, Host* host) {
            g_signal_connect(session, "create-web-view",
                G_CALLBACK(+[](WebKitAutomationSession*, Host* owner) -> WebKitWebView* {
                    // Returns the first web view, in webview_labels order, whose widget still
                    // exists. If none exists, null is returned and the session gets no view.
                    for (const auto& [window_label, label] : owner->webview_labels())
                        if (auto webview = owner->find_webview(label); webview && webview->view())
                            return webview->view();
                    return nullptr;
                }),
                host);
        }),
        this);
    auto* raw = context.get();
    // The map entry owns the context, so the raw pointer returned stays valid while the entry
    // remains.
    m_web_contexts.emplace(data_directory, WebContextEntry { std::move(context), { "ipc", "orvan" } });
    return raw;
}

// Builds a web view in a fixed order. It settles the data directory, gets the shared context,
// creates and attaches the widget, then configures it, connects signals, adds page scripts, packs
// it into the window and finally loads the URL.
Result<std::shared_ptr<HostWebView>> Host::build_webview(const app::WindowSettings& settings, HostWindow& window)
{
    auto webview = std::make_shared<HostWebView>(settings.label, window.label);

    std::string data_directory;
    if (settings.data_directory) {
        data_directory = *settings.data_directory;
    } else {
        // The same directory pages get for the application's local data.
        native::DirectoryResolver resolver({ definition().config.identifier, definition().package.name, {} });
        auto resolved = resolver.base(native::DirectoryCode::AppLocalData);
        if (!resolved)
            return fail("failed to determine the data directory: no home directory");
        data_directory = std::move(*resolved);
    }
    // Creates missing parent directories with owner-only permissions; an existing directory is not
    // an error.
    if (g_mkdir_with_parents(data_directory.c_str(), 0700) != 0)
        return fail("failed to create the data directory " + data_directory + ": " + std::strerror(errno));

    auto context = web_context_for(data_directory);
    if (!context)
        return std::unexpected(context.error());
    // A view built on an automation-enabled context is marked as automation-controlled.
    const bool automation = webkit_web_context_is_automation_allowed(*context);

    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager",
        manager.get(), "is-controlled-by-automation", automation, nullptr));
    // Attaching happens before any signal is connected, because connect_webview_signals reads the
    // view through view().
    webview->attach(view);

    // Transparent takes precedence over a background colour. Colour channels go from 0..255 to
    // 0..1, so 128 becomes about 0.502. Without either setting, the engine's default background
    // stays.
    GdkRGBA background { 1, 1, 1, 1 };
    if (settings.transparent)
        background = { 0, 0, 0, 0 };
    else if (settings.background_color)
        background = { settings.background_color->red / 255.0, settings.background_color->green / 255.0,
            settings.background_color->blue / 255.0, settings.background_color->alpha / 255.0 };
    if (settings.transparent || settings.background_color)
        webkit_web_view_set_background_color(view, &background);

    if (WebKitInputMethodContext* input = webkit_web_view_get_input_method_context(view))
        webkit_input_method_context_set_enable_preedit(input, FALSE);
    WebKitSettings* engine = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_webgl(engine, TRUE);
    webkit_settings_set_enable_webaudio(engine, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(engine, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(engine, FALSE);
    webkit_settings_set_enable_page_cache(engine, TRUE);
    if (settings.user_agent)
        webkit_settings_set_user_agent(engine, settings.user_agent->c_str());
    webkit_settings_set_enable_developer_extras(engine, FALSE);
    webkit_settings_set_enable_javascript(engine, !settings.javascript_disabled);

    connect_webview_signals(*webview);
    if (settings.drag_drop_enabled)
        connect_drag_and_drop(*webview);

    m_services->connect_script_messages(*webview, manager.get());
    // Page scripts are injected into the top frame at document start. The manager keeps the script
    // it is given, so the local reference is dropped right away.
    for (const auto& script : m_services->page_scripts(window.label, webview->label())) {
        auto* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), user_script);
        webkit_user_script_unref(user_script);
    }

    // A 1×1 size request lets the window shrink below the page's natural size; the box packing
    // then expands the view to fill the content box.
    gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);
    gtk_box_pack_start(GTK_BOX(window.content_box), GTK_WIDGET(view), TRUE, TRUE, 0);

    // Any URL other than about:blank is loaded.
    if (settings.url.text != "about:blank")
        webkit_web_view_load_uri(view, settings.url.text.c_str());

    gtk_widget_show(GTK_WIDGET(view));
    if (settings.focus)
        gtk_widget_grab_focus(GTK_WIDGET(view));
    return webview;
}

// Each signal gets its own copy of the context, holding a weak reference to the web view, so a
// handler that fires after the web view is gone does nothing.
void Host::connect_webview_signals(HostWebView& webview)
{
    WebKitWebView* view = webview.view();
    WebViewContext context { this, webview.weak_from_this() };

    // The page called window.close(): the web view goes, the window stays.
    webview.signals.push_back(connect(view, "close", +[](WebKitWebView* native, WebViewContext*) {
        gtk_widget_destroy(GTK_WIDGET(native));
    }, context));

    webview.signals.push_back(connect(view, "load-changed",
        +[](WebKitWebView*, WebKitLoadEvent event, WebViewContext* ctx) {
            // Only the commit event matters. committed() ignores every commit after the first, so
            // later navigations do not re-run the pending queue.
            if (event == WEBKIT_LOAD_COMMITTED)
                if (auto target = ctx->webview.lock())
                    target->committed();
        },
        context));

    // Every navigation is allowed; other decisions keep the engine's defaults.
    webview.signals.push_back(connect(view, "decide-policy",
        +[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, WebViewContext*) -> gboolean {
            // Returning FALSE leaves non-navigation decisions to the engine's default handler, and
            // TRUE marks the navigation as decided.
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
                return FALSE;
            webkit_policy_decision_use(decision);
            return TRUE;
        },
        context));

    // Press and release share one handler, which tells them apart by event type.
    webview.signals.push_back(connect(view, "button-press-event", on_mouse_button, context));
    webview.signals.push_back(connect(view, "button-release-event", on_mouse_button, context));
}

} // namespace selvarine::host
