/*
 * Resolves command names sent by pages to the window, webview and app handlers, and builds each
 * JSON answer. Window and web-view calls are claimed in handle and passed to answer_on_pool. The
 * task then reads an optional label and falls back to the caller's own label. It fetches one
 * snapshot from WindowBackend through invoke_on_main and converts the logical values to physical
 * JSON with the shared helpers at the bottom. The two listing commands skip the label and the
 * GUI-thread call, and app commands answer straight from the stored identity.
 */
#include "host/window_commands.h"

#include "base/main_thread.h"
#include "bridge/argument_reader.h"
#include "bridge/page_scripts.h"
#include "host/pixels.h"

#include <array>
#include <exception>
#include <utility>
#include <variant>

namespace selvarine::host {

namespace {

// Returned through fail whenever the resolved label names no window, including when the window
// disappears between dispatch and the GUI-thread read.
constexpr const char WINDOW_NOT_FOUND[] = "window not found";
constexpr const char WEBVIEW_NOT_FOUND[] = "webview not found";

// Window commands answered from one snapshot of the window.
enum class WindowQuery {
    ScaleFactor,
    InnerPosition,
    OuterPosition,
    InnerSize,
    OuterSize,
    IsFullscreen,
    IsMinimized,
    IsMaximized,
    IsFocused,
    IsDecorated,
    IsResizable,
    IsMaximizable,
    IsMinimizable,
    IsClosable,
    IsVisible,
    IsEnabled,
    IsAlwaysOnTop,
    Title,
};

// The other window commands.
enum class WindowAction {
    GetAllWindows,
    CursorPosition,
    Theme,
    CurrentMonitor,
    PrimaryMonitor,
    MonitorFromPoint,
    AvailableMonitors,
    InternalToggleMaximize,
};

using WindowCommand = std::variant<WindowQuery, WindowAction>;

// activity_name and scene_identifier are admitted by the access table but have no
// handler here, so the dispatcher answers them as not found.
std::optional<WindowCommand> window_command_named(std::string_view name)
{
    // Names are matched exactly and case-sensitively by linear search, queries before actions, so
    // a name listed in both tables would resolve as a query. For example, "theme" passes through
    // all 18 query entries and then matches WindowAction::Theme; an unknown name gives nullopt,
    // and handle then returns false without claiming the call.
    constexpr std::array<std::pair<std::string_view, WindowQuery>, 18> QUERIES { {
        { "scale_factor", WindowQuery::ScaleFactor },
        { "inner_position", WindowQuery::InnerPosition },
        { "outer_position", WindowQuery::OuterPosition },
        { "inner_size", WindowQuery::InnerSize },
        { "outer_size", WindowQuery::OuterSize },
        { "is_fullscreen", WindowQuery::IsFullscreen },
        { "is_minimized", WindowQuery::IsMinimized },
        { "is_maximized", WindowQuery::IsMaximized },
        { "is_focused", WindowQuery::IsFocused },
        { "is_decorated", WindowQuery::IsDecorated },
        { "is_resizable", WindowQuery::IsResizable },
        { "is_maximizable", WindowQuery::IsMaximizable },
        { "is_minimizable", WindowQuery::IsMinimizable },
        { "is_closable", WindowQuery::IsClosable },
        { "is_visible", WindowQuery::IsVisible },
        { "is_enabled", WindowQuery::IsEnabled },
        { "is_always_on_top", WindowQuery::IsAlwaysOnTop },
        { "title", WindowQuery::Title },
    } };
    constexpr std::array<std::pair<std::string_view, WindowAction>, 8> ACTIONS { {
        { "get_all_windows", WindowAction::GetAllWindows },
        { "cursor_position", WindowAction::CursorPosition },
        { "theme", WindowAction::Theme },
        { "current_monitor", WindowAction::CurrentMonitor },
        { "primary_monitor", WindowAction::PrimaryMonitor },
        { "monitor_from_point", WindowAction::MonitorFromPoint },
        { "available_monitors", WindowAction::AvailableMonitors },
        { "internal_toggle_maximize", WindowAction::InternalToggleMaximize },
    } };
    for (const auto& [text, query] : QUERIES)
        if (text == name)
            return query;
    for (const auto& [text, action] : ACTIONS)
        if (text == name)
            return action;
    return std::nullopt;
}

OrderedJson window_answer(WindowQuery query, const WindowState& state)
{
    // The scale is an integer, so every physical value below is the logical value times a whole
    // factor.
    const int scale = state.scale_factor;
    switch (query) {
    case WindowQuery::ScaleFactor:
        // Sent as a double so pages get the same JSON number type as the monitor scaleFactor; a
        // factor of 2 is answered as 2.0.
        return static_cast<double>(scale);
    case WindowQuery::InnerPosition:
        return physical_position_json(state.inner_position, scale);
    case WindowQuery::OuterPosition:
        return physical_position_json(state.outer_position, scale);
    case WindowQuery::InnerSize:
        return physical_size_json(state.inner_size, scale);
    case WindowQuery::OuterSize:
        return physical_size_json(state.outer_size, scale);
    case WindowQuery::IsFullscreen:
        return state.fullscreen;
    case WindowQuery::IsMinimized:
        return state.minimized;
    case WindowQuery::IsMaximized:
        return state.maximized;
    case WindowQuery::IsFocused:
        return state.focused;
    case WindowQuery::IsDecorated:
        return state.decorated;
    case WindowQuery::IsResizable:
        return state.resizable;
    case WindowQuery::IsMaximizable:
    // Both are answered true without reading the snapshot, matching the rule in
    // InternalToggleMaximize that every window is maximizable here.
    case WindowQuery::IsMinimizable:
        return true;
    case WindowQuery::IsClosable:
        return state.closable;
    case WindowQuery::IsVisible:
        return state.visible;
    case WindowQuery::IsEnabled:
        return state.enabled;
    case WindowQuery::IsAlwaysOnTop:
        return state.always_on_top;
    case WindowQuery::Title:
        return state.title;
    }
    // Reached only for a value outside the enumerators; pages then receive JSON null.
    return nullptr;
}

OrderedJson optional_monitor_json(const std::optional<MonitorState>& monitor)
{
    // An absent monitor becomes JSON null, not an error, so callers can report "no monitor" as a
    // successful answer.
    return monitor ? monitor_info_json(*monitor) : OrderedJson(nullptr);
}

Result<std::optional<std::string>> read_label(const bridge::ArgumentReader& arguments)
{
    // A failure from the reader is returned unchanged by both callers before any label is
    // resolved.
    return arguments.optional<std::string>("label");
}

// Only the three placement answers pay for display-server round trips; inner_size is known
// locally, so is_maximized or inner_size read with Local.
WindowDetail detail_for(WindowQuery query)
{
    switch (query) {
    case WindowQuery::InnerPosition:
    case WindowQuery::OuterPosition:
    case WindowQuery::OuterSize:
        return WindowDetail::WithPlacement;
    default:
        return WindowDetail::Local;
    }
}

// Reads the window on the GUI thread; "window not found" when it is gone.
Result<WindowState> window_state(WindowBackend& backend, const std::string& label, WindowDetail detail)
{
    // The result has three outcomes: an error from invoke_on_main, which is passed through; an
    // empty optional, which becomes "window not found"; or the snapshot itself.
    auto state = invoke_on_main<std::optional<WindowState>>([&] { return backend.window(label, detail); });
    if (!state)
        return std::unexpected(std::move(state.error()));
    if (!*state)
        return fail(WINDOW_NOT_FOUND);
    return std::move(**state);
}

Result<OrderedJson> run_window_action(WindowBackend& backend, WindowAction action, const bridge::ArgumentReader& arguments,
    const std::string& label)
{
    // Every action below checks that the window exists inside the same GUI-thread call that reads
    // its data, so the check and the values come from one moment.
    switch (action) {
    case WindowAction::GetAllWindows:
    case WindowAction::CursorPosition:
        break; // answered before a window is selected
    case WindowAction::Theme: {
        struct Themes {
            std::optional<Theme> configured, desktop;
        };
        auto themes = invoke_on_main<std::optional<Themes>>([&]() -> std::optional<Themes> {
            auto state = backend.window(label, WindowDetail::Local);
            if (!state)
                return std::nullopt;
            return Themes { state->configured_theme, backend.desktop_theme() };
        });
        if (!themes)
            return std::unexpected(std::move(themes.error()));
        if (!*themes)
            return fail(WINDOW_NOT_FOUND);
        // Precedence is the window's configured theme, then the desktop scheme, then Light. For
        // example, with no configured theme and a Dark desktop the answer is "dark"; if neither
        // can be read it is "light".
        return theme_name((*themes)->configured.value_or((*themes)->desktop.value_or(Theme::Light)));
    }
    case WindowAction::CurrentMonitor: {
        // Outer optional: the window exists. Inner: a monitor was found.
        auto monitor = invoke_on_main<std::optional<std::optional<MonitorState>>>(
            [&]() -> std::optional<std::optional<MonitorState>> {
                if (!backend.window(label, WindowDetail::Local))
                    return std::nullopt;
                // When no monitor shows the window, this falls back to the primary monitor. That
                // may itself be nullopt, and pages then get null.
                if (auto shown_on = backend.window_monitor(label))
                    return std::optional<std::optional<MonitorState>>(std::in_place, std::move(shown_on));
                return std::optional<std::optional<MonitorState>>(std::in_place, backend.primary_monitor());
            });
        if (!monitor)
            return std::unexpected(std::move(monitor.error()));
        if (!*monitor)
            return fail(WINDOW_NOT_FOUND);
        return optional_monitor_json(**monitor);
    }
    case WindowAction::PrimaryMonitor: {
        auto monitor = invoke_on_main<std::optional<std::optional<MonitorState>>>(
            [&]() -> std::optional<std::optional<MonitorState>> {
                if (!backend.window(label, WindowDetail::Local))
                    return std::nullopt;
                return std::optional<std::optional<MonitorState>>(std::in_place, backend.primary_monitor());
            });
        if (!monitor)
            return std::unexpected(std::move(monitor.error()));
        if (!*monitor)
            return fail(WINDOW_NOT_FOUND);
        return optional_monitor_json(**monitor);
    }
    case WindowAction::MonitorFromPoint: {
        // Both coordinates are required, and a missing x fails before y is read.
        auto x = arguments.required<double>("x");
        if (!x)
            return std::unexpected(std::move(x.error()));
        auto y = arguments.required<double>("y");
        if (!y)
            return std::unexpected(std::move(y.error()));
        // The point is reduced to integers before the hit test against the monitors' logical
        // geometry.
        const std::int32_t point_x = truncated_coordinate(*x), point_y = truncated_coordinate(*y);
        auto monitors = invoke_on_main<std::optional<std::vector<MonitorState>>>(
            [&]() -> std::optional<std::vector<MonitorState>> {
                if (!backend.window(label, WindowDetail::Local))
                    return std::nullopt;
                // The window check only gates the answer; the monitor list is not filtered by the
                // window.
                return backend.monitors();
            });
        if (!monitors)
            return std::unexpected(std::move(monitors.error()));
        if (!*monitors)
            return fail(WINDOW_NOT_FOUND);
        // The test uses each monitor's full geometry, not its work area.
        const MonitorState* found = monitor_containing(**monitors, point_x, point_y);
        // A point outside every monitor answers null rather than failing.
        return found ? monitor_info_json(*found) : OrderedJson(nullptr);
    }
    case WindowAction::AvailableMonitors: {
        auto monitors = invoke_on_main<std::optional<std::vector<MonitorState>>>(
            [&]() -> std::optional<std::vector<MonitorState>> {
                if (!backend.window(label, WindowDetail::Local))
                    return std::nullopt;
                return backend.monitors();
            });
        if (!monitors)
            return std::unexpected(std::move(monitors.error()));
        if (!*monitors)
            return fail(WINDOW_NOT_FOUND);
        // The list keeps the backend's display order and is empty when there are no monitors.
        OrderedJson list = OrderedJson::array();
        for (const auto& monitor : **monitors)
            list.push_back(monitor_info_json(monitor));
        return list;
    }
    case WindowAction::InternalToggleMaximize: {
        // The toggle reads maximized and flips it within a single GUI-thread call, so it acts on
        // the state at that instant.
        auto found = invoke_on_main<bool>([&] {
            auto state = backend.window(label, WindowDetail::Local);
            if (!state)
                return false;
            // A window the user cannot resize is left as it is. Every window is
            // maximizable on this platform.
            if (state->resizable)
                backend.set_maximized(label, !state->maximized);
            // A non-resizable window still counts as found, so pages get null and not an error
            // even though nothing changed.
            return true;
        });
        if (!found)
            return std::unexpected(std::move(found.error()));
        if (!*found)
            return fail(WINDOW_NOT_FOUND);
        return nullptr;
    }
    }
    // GetAllWindows and CursorPosition never reach this function from run_window_command, because
    // they are answered before the label is read.
    return nullptr;
}

Result<OrderedJson> run_window_command(WindowBackend& backend, WindowCommand command, const bridge::CommandCall& call)
{
    bridge::ArgumentReader arguments(call.invocation.command, call.invocation.body);
    if (const auto* action = std::get_if<WindowAction>(&command)) {
        // Listing windows uses the registry snapshot directly, with no label and no GUI-thread
        // hop, and returns labels in registry order.
        if (*action == WindowAction::GetAllWindows) {
            OrderedJson labels = OrderedJson::array();
            for (auto& label : backend.window_labels())
                labels.push_back(std::move(label));
            return labels;
        }
        if (*action == WindowAction::CursorPosition) {
            auto pointer = invoke_on_main<std::optional<PointerState>>([&] { return backend.pointer(); });
            if (!pointer)
                return std::unexpected(std::move(pointer.error()));
            if (!*pointer)
                return fail("the display has no pointer");
            // The pointer's logical position is multiplied by its own scale without rounding; x
            // 10.5 at scale 2 is answered as 21.0.
            const double scale = (*pointer)->scale_factor;
            return OrderedJson { { "x", (*pointer)->x * scale }, { "y", (*pointer)->y * scale } };
        }
    }
    // The label is read only after the two shortcuts, so a malformed label argument cannot make
    // them fail.
    auto requested = read_label(arguments);
    if (!requested)
        return std::unexpected(std::move(requested.error()));
    // An absent or empty label targets the calling window; {"label":""} sent from window "main"
    // acts on "main".
    const std::string label = target_label(*requested, call.caller.window_label);
    if (const auto* action = std::get_if<WindowAction>(&command))
        return run_window_action(backend, *action, arguments, label);
    const auto query = std::get<WindowQuery>(command);
    // The detail level depends on the query, so only placement questions trigger the costlier
    // read.
    auto state = window_state(backend, label, detail_for(query));
    if (!state)
        return std::unexpected(std::move(state.error()));
    return window_answer(query, *state);
}

enum class WebViewCommand { GetAllWebviews, WebviewPosition, WebviewSize };

// internal_toggle_devtools is admitted but has no handler: developer tools are not part
// of this program.
std::optional<WebViewCommand> webview_command_named(std::string_view name)
{
    if (name == "get_all_webviews")
        return WebViewCommand::GetAllWebviews;
    if (name == "webview_position")
        return WebViewCommand::WebviewPosition;
    if (name == "webview_size")
        return WebViewCommand::WebviewSize;
    return std::nullopt;
}

Result<OrderedJson> run_webview_command(WindowBackend& backend, WebViewCommand command, const bridge::CommandCall& call)
{
    // This needs no arguments and no GUI-thread call; each entry pairs the owning window's label
    // with the web view's label.
    if (command == WebViewCommand::GetAllWebviews) {
        OrderedJson list = OrderedJson::array();
        for (auto& webview : backend.webviews())
            list.push_back(OrderedJson { { "window_label", std::move(webview.window_label) }, { "label", std::move(webview.label) } });
        return list;
    }
    bridge::ArgumentReader arguments(call.invocation.command, call.invocation.body);
    auto requested = read_label(arguments);
    if (!requested)
        return std::unexpected(std::move(requested.error()));
    // The fallback here is the caller's web-view label, not its window label.
    const std::string label = target_label(*requested, call.caller.webview_label);
    auto state = invoke_on_main<std::optional<WebViewState>>([&] { return backend.webview(label); });
    if (!state)
        return std::unexpected(std::move(state.error()));
    if (!*state)
        return fail(WEBVIEW_NOT_FOUND);
    const auto& webview = **state;
    switch (command) {
    case WebViewCommand::GetAllWebviews:
        // Unreachable, because the listing command returned above; the case keeps the switch
        // exhaustive.
        break;
    case WebViewCommand::WebviewPosition:
        // Web-view values are scaled by the window's factor, which WebViewState carries.
        return physical_position_json(webview.position, webview.scale_factor);
    case WebViewCommand::WebviewSize:
        return physical_size_json(webview.size, webview.scale_factor);
    }
    return nullptr;
}

enum class AppCommand { Version, Name, RuntimeVersion, Identifier, BundleType, SupportsMultipleWindows };

// register_listener and remove_listener are admitted but have no handler.
std::optional<AppCommand> app_command_named(std::string_view name)
{
    // Matching works as in window_command_named: exact names and first match wins.
    constexpr std::array<std::pair<std::string_view, AppCommand>, 6> COMMANDS { {
        { "version", AppCommand::Version },
        { "name", AppCommand::Name },
        { "orvan_version", AppCommand::RuntimeVersion },
        { "identifier", AppCommand::Identifier },
        { "bundle_type", AppCommand::BundleType },
        { "supports_multiple_windows", AppCommand::SupportsMultipleWindows },
    } };
    for (const auto& [text, command] : COMMANDS)
        if (text == name)
            return command;
    return std::nullopt;
}

} // namespace

OrderedJson physical_size_json(const LogicalSize& size, int scale)
{
    // Extents and coordinates go through separate conversions, physical_extent and
    // physical_coordinate.
    return OrderedJson { { "width", physical_extent(size.width, scale) }, { "height", physical_extent(size.height, scale) } };
}

OrderedJson physical_position_json(const LogicalPoint& point, int scale)
{
    return OrderedJson { { "x", physical_coordinate(point.x, scale) }, { "y", physical_coordinate(point.y, scale) } };
}

OrderedJson monitor_info_json(const MonitorState& monitor)
{
    const int scale = monitor.scale_factor;
    OrderedJson info = OrderedJson::object();
    // A monitor without a model name is sent with "name": null, so the key is always present.
    info["name"] = monitor.name ? OrderedJson(*monitor.name) : OrderedJson(nullptr);
    info["size"] = physical_size_json(monitor.geometry.size, scale);
    info["position"] = physical_position_json(monitor.geometry.position, scale);
    OrderedJson work_area = OrderedJson::object();
    work_area["position"] = physical_position_json(monitor.work_area.position, scale);
    work_area["size"] = physical_size_json(monitor.work_area.size, scale);
    // The work area is nested with position before size, while the top level has size before
    // position; OrderedJson keeps this insertion order.
    info["workArea"] = std::move(work_area);
    info["scaleFactor"] = static_cast<double>(scale);
    return info;
}

const MonitorState* monitor_containing(const std::vector<MonitorState>& monitors, std::int32_t x, std::int32_t y)
{
    for (const auto& monitor : monitors) {
        const auto& area = monitor.geometry;
        // The bounds are half-open: a monitor at x 0 with width 1920 contains x 1919 but not x
        // 1920, so a point on a shared border belongs to the monitor that starts there.
        // Overlapping monitors resolve to the first one in order.
        if (x >= area.position.x && x < area.position.x + area.size.width && y >= area.position.y
            && y < area.position.y + area.size.height)
            return &monitor;
    }
    return nullptr;
}

std::string target_label(const std::optional<std::string>& requested, std::string_view caller)
{
    // An empty requested label counts as absent, so pages cannot target a window whose label is
    // empty.
    if (!requested || requested->empty())
        return std::string(caller);
    return *requested;
}

bool WindowGroup::handle(bridge::CommandCall& call)
{
    auto command = window_command_named(call.invocation.command);
    if (!command)
        return false;
    // The backend is captured by reference and lives in m_backend, which is why the pool must be
    // destroyed before the group. The command is copied, because this stack frame ends before the
    // task runs.
    bridge::answer_on_pool(m_pool, call, [&backend = *m_backend, command = *command](const bridge::CommandCall& running) {
        return run_window_command(backend, command, running);
    });
    // Returning true claims the call at once, even though its answer is sent later by the pool
    // task.
    return true;
}

std::string_view WindowGroup::page_script() const
{
    return bridge::window_group_page_script();
}

bool WebViewGroup::handle(bridge::CommandCall& call)
{
    auto command = webview_command_named(call.invocation.command);
    if (!command)
        return false;
    bridge::answer_on_pool(m_pool, call, [&backend = *m_backend, command = *command](const bridge::CommandCall& running) {
        return run_webview_command(backend, command, running);
    });
    return true;
}

bool AppGroup::handle(bridge::CommandCall& call)
{
    // Unlike the other groups, no pool or GUI thread is involved; the answer comes from the
    // identity stored at construction.
    auto command = app_command_named(call.invocation.command);
    if (!command)
        return false;
    OrderedJson answer;
    switch (*command) {
    case AppCommand::Version:
        answer = m_identity.version;
        break;
    case AppCommand::Name:
        answer = m_identity.name;
        break;
    case AppCommand::RuntimeVersion:
        // The runtime version is the compile-time constant, converted to std::string for the JSON
        // value.
        answer = std::string(RUNTIME_VERSION);
        break;
    case AppCommand::Identifier:
        answer = m_identity.identifier;
        break;
    case AppCommand::BundleType:
        // An absent bundle type is answered as JSON null.
        answer = m_identity.bundle_type ? OrderedJson(*m_identity.bundle_type) : OrderedJson(nullptr);
        break;
    case AppCommand::SupportsMultipleWindows:
        answer = true;
        break;
    }
    // Each recognised command reaches this single answer, so the responder is called exactly once
    // per claimed call.
    call.responder.answer_json(answer);
    return true;
}

} // namespace selvarine::host
