/*
 * Builds the host's non-window services in HostServices::Impl and wires them into WebKit. Page
 * requests arrive two ways: the "ipc" URI scheme (on_bridge_request) and the "ipc" script-message
 * handler (on_script_message). Both turn page input into a bridge::Invocation, attach a responder
 * that routes the answer back, and pass both to Impl::dispatch. The "orvan" scheme serves the
 * definition's assets. window_created and webview_created set up resource registries, window-event
 * forwarding and the created announcements.
 */
#include "host/host_services_gtk.h"

#include "base/main_thread.h"
#include "bridge/access.h"
#include "bridge/asset_scheme.h"
#include "bridge/command_registry.h"
#include "bridge/dispatcher.h"
#include "bridge/fallback_responder.h"
#include "bridge/script_message.h"
#include "bridge/page_scripts.h"
#include "bridge/scheme_webkit.h"
#include "bridge/worker_pool.h"
#include "host/event_bus.h"
#include "host/event_group.h"
#include "host/event_window_forwarding.h"
#include "host/host_gtk.h"
#include "host/window_backend_gtk.h"
#include "native/base_directory.h"
#include "native/path_group.h"
#include "native/resource_groups.h"
#include "native/resource_registry.h"

#include <memory>
#include <vector>

namespace selvarine::host {

struct HostServices::Impl {
    // Members are built in declaration order, not in this list's order: authority and registry
    // come before dispatcher, which is given both, and bus gets the Host as its WebViewDirectory.
    explicit Impl(Host& owner)
        : host(owner)
        , authority(owner.definition().access_table)
        , bus(owner)
        , dispatcher(owner.invoke_key(), authority, registry)
    {
    }

    Host& host;
    bridge::AccessAuthority authority;
    native::ResourceRegistries registries;
    EventBus bus;
    bridge::CommandRegistry registry;
    bridge::BridgeDispatcher dispatcher;
    // Empty until create captures it; PathGroup receives it by dereference.
    std::optional<native::LaunchEnvironment> launch;
    // Declared last: destroyed first, so no task outlives the groups it uses.
    bridge::WorkerPool pool;

    void dispatch(bridge::CallerContext caller, bridge::Invocation invocation, bridge::InvocationResponder responder);
};

HostServices::HostServices(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

HostServices::~HostServices() = default;

Result<std::unique_ptr<HostServices>> HostServices::create(Host& host)
{
    // Impl exists before any group, since groups receive its bus, pool and registries.
    auto impl = std::make_unique<Impl>(host);
    const auto& definition = host.definition();
    auto& registry = impl->registry;
    // Fixed registration order; each group is ready before the next one is added.
    impl->launch = native::LaunchEnvironment::capture();
    registry.add(std::make_unique<native::PathGroup>(definition.config.identifier, definition.package.name, *impl->launch));
    registry.add(std::make_unique<EventGroup>(impl->bus, impl->pool));
    // The window and web-view groups each get their own GtkWindowBackend over the same host.
    registry.add(std::make_unique<WindowGroup>(std::make_unique<GtkWindowBackend>(host), impl->pool));
    registry.add(std::make_unique<WebViewGroup>(std::make_unique<GtkWindowBackend>(host), impl->pool));
    registry.add(std::make_unique<AppGroup>(app_identity(definition)));
    registry.add(std::make_unique<native::ResourcesGroup>(impl->registries));
    registry.add(std::make_unique<native::ImageGroup>(impl->registries));
    return std::unique_ptr<HostServices>(new HostServices(std::move(impl)));
}

std::vector<std::string> HostServices::page_scripts(const std::string& window_label, const std::string& webview_label) const
{
    std::vector<std::string_view> group_scripts;
    for (const auto& group : m_impl->registry.groups())
        group_scripts.push_back(group->page_script());
    // The group scripts are string_views into the groups, valid while the registry holds them;
    // only each built script's source is returned.
    auto set = bridge::build_page_scripts({ m_impl->host.invoke_key().text(), window_label, webview_label }, group_scripts);
    std::vector<std::string> scripts;
    for (auto& script : set)
        scripts.push_back(std::move(script.source));
    return scripts;
}

namespace {

struct SchemeContext {
    HostServices::Impl* services;
};

// The web view a scheme request came from, by engine view.
std::shared_ptr<HostWebView> webview_of(Host& host, WebKitURISchemeRequest* request)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    for (const auto& [window_label, label] : host.webview_labels())
        if (auto webview = host.find_webview(label); webview && webview->view() == view)
            return webview;
    return nullptr;
}

void on_bridge_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto& services = *static_cast<HostServices::Impl*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A request without a URI is failed at once with a GIO error.
    if (!uri) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "Could not get uri.");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto webview = webview_of(services.host, request);
    bridge::BridgeRequest parsed { method ? method : "", uri, bridge::scheme_request_headers(request),
        bridge::read_scheme_request_body(request) };
    // Web-view absence is passed as Gone; the outcome is either a finished BridgeResponse or an
    // Invocation still to run.
    auto outcome = bridge::process_bridge_request(std::move(parsed),
        webview ? bridge::WebViewPresence::Present : bridge::WebViewPresence::Gone);
    if (auto* response = std::get_if<bridge::BridgeResponse>(&outcome)) {
        bridge::finish_scheme_request(request, std::move(*response));
        return;
    }
    auto& invocation = std::get<bridge::Invocation>(outcome);
    // The engine request stays alive until the one answer finishes it on the GUI thread.
    auto held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    // The sink may be called from any thread: on the main thread it finishes the request at once,
    // elsewhere it posts the finish there, and the post's result is discarded.
    auto sink = std::make_unique<bridge::SchemeResponseSink>([held = std::move(held)](bridge::BridgeResponse response) mutable {
        auto finish = [held = std::move(held), response = std::move(response)]() mutable {
            bridge::finish_scheme_request(held.get(), std::move(response));
        };
        if (on_main_thread())
            finish();
        else
            (void)post_to_main(std::move(finish));
    });
    // The responder copies command, callback and error from the invocation before it is moved into
    // dispatch.
    bridge::InvocationResponder responder({ invocation.command, invocation.callback, invocation.error }, std::move(sink));
    services.dispatch({ webview->window_label(), webview->label() }, std::move(invocation), std::move(responder));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto& services = *static_cast<HostServices::Impl*>(data);
    const auto& definition = services.host.definition();
    auto webview = webview_of(services.host, request);
    // start_url stays empty when the web view is unknown or no window settings carry its label;
    // window_origin of it fills the CORS header.
    std::string start_url;
    if (webview)
        if (const auto* settings = definition.config.window(webview->label()))
            start_url = settings->url.text;
    std::vector<std::pair<std::string, std::string>> headers { { "Access-Control-Allow-Origin",
        bridge::window_origin(start_url) } };
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto asset = bridge::lookup_asset(bridge::asset_request_path(uri ? uri : ""),
        [&](std::string_view key) { return definition.assets.get(key); });
    // A failed lookup answers 500 with the error text as plain text; success answers 200 with the
    // asset's content type; both carry the same header.
    if (!asset) {
        bridge::finish_scheme_request(request, 500, "text/plain", headers, asset.error().message);
        return;
    }
    bridge::finish_scheme_request(request, 200, asset->content_type, headers, std::move(asset->bytes));
}

} // namespace

void HostServices::register_schemes(WebKitWebContext* context)
{
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Each scheme is marked secure before its handler is registered; the Impl pointer is passed
    // with no destroy notify, so Impl must outlive the context's use of it.
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_web_context_register_uri_scheme(context, "ipc", on_bridge_request, m_impl.get(), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, "orvan");
    webkit_web_context_register_uri_scheme(context, "orvan", on_asset_request, m_impl.get(), nullptr);
}

namespace {

struct MessageContext {
    HostServices::Impl* services;
    std::weak_ptr<HostWebView> webview;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, MessageContext* context)
{
    // Only a weak pointer is held, so a message for a destroyed web view, or one whose view is
    // cleared, is dropped.
    auto webview = context->webview.lock();
    if (!webview || !webview->view())
        return; // the web view is gone: drop the message
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    GCharPtr text = GCharPtr::adopt(jsc_value_to_string(value));
    auto message = bridge::parse_script_message(text ? text.get() : "");
    // A malformed message is reported to the page's console instead of being dispatched.
    if (!message) {
        (void)webview->evaluate_script(bridge::console_error_script(message.error().message));
        return;
    }
    const char* page = webkit_web_view_get_uri(webview->view());
    // A missing or unparseable page URI falls back to about:blank; if even that fails, the message
    // is dropped.
    auto page_url = url::Url::parse(page ? page : "about:blank");
    if (!page_url)
        page_url = url::Url::parse("about:blank");
    if (!page_url)
        return;
    // Read before the message is moved into the invocation.
    const bool blocked = message->custom_protocol_ipc_blocked;
    auto invocation = bridge::script_message_invocation(std::move(*message), std::move(*page_url));
    // Answers go back as scripts evaluated in the web view, held weakly so that replies to a
    // closed web view are dropped.
    auto sink = std::make_unique<bridge::FallbackResponder>(
        [weak = std::weak_ptr<HostWebView>(webview)](std::string script) {
            if (auto target = weak.lock())
                (void)target->evaluate_script(std::move(script));
        },
        blocked);
    bridge::InvocationResponder responder({ invocation.command, invocation.callback, invocation.error }, std::move(sink));
    context->services->dispatch({ webview->window_label(), webview->label() }, std::move(invocation), std::move(responder));
}

} // namespace

void HostServices::connect_script_messages(HostWebView& webview, WebKitUserContentManager* manager)
{
    // The context is freed by the destroy-notify lambda when the handler's closure goes away; its
    // weak pointer never keeps the web view alive.
    auto* context = new MessageContext { m_impl.get(), webview.weak_from_this() };
    gulong id = g_signal_connect_data(manager, "script-message-received::ipc", G_CALLBACK(on_script_message), context,
        [](gpointer owned, GClosure*) { delete static_cast<MessageContext*>(owned); }, GConnectFlags {});
    webview.signals.emplace_back(manager, id);
    webkit_user_content_manager_register_script_message_handler(manager, "ipc");
}

void HostServices::window_created(HostWindow& window)
{
    m_impl->registries.create_window(window.label);
    auto* bus = &m_impl->bus;
    std::string label = window.label;
    // The hook captures the bus pointer and a label copy, never the HostWindow; the created event
    // is deferred with post_to_main rather than emitted here.
    m_impl->host.on_window_event(label, [bus, label](WindowEvent& event) { (void)forward_window_event(*bus, label, event); });
    (void)post_to_main([bus, label] { (void)emit_window_created(*bus, label); });
}

void HostServices::webview_created(HostWebView& webview)
{
    m_impl->registries.create_webview(webview.label());
    auto* bus = &m_impl->bus;
    (void)post_to_main([bus, label = webview.label()] { (void)emit_webview_created(*bus, label); });
}

void HostServices::clear_resources()
{
    // Called by Host::run only after a normal end of the loop.
    m_impl->registries.clear_all();
}

void HostServices::Impl::dispatch(bridge::CallerContext caller, bridge::Invocation invocation, bridge::InvocationResponder responder)
{
    dispatcher.dispatch(std::move(caller), std::move(invocation), std::move(responder));
}

} // namespace selvarine::host
