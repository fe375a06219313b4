#include "base/main_thread.h"
#include "host/bundle_type.h"
#include "host/pixels.h"
#include "host/window_commands.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <mutex>

namespace selvarine::host {
namespace {

// The one answer of a call: "ok <json>" or "error <json>".
class PromiseSink final : public bridge::ResponseSink {
public:
    explicit PromiseSink(std::promise<std::string> promise)
        : m_promise(std::move(promise))
    {
    }
    void deliver(const bridge::AnswerRoute&, bridge::InvocationResult result) override
    {
        if (!result) {
            m_promise.set_value("error " + result.error().text);
            return;
        }
        const auto* json = std::get_if<bridge::JsonText>(&*result);
        m_promise.set_value(json ? "ok " + json->text : "bytes");
    }

private:
    std::promise<std::string> m_promise;
};

// Scripted GTK stand-in. Records every GUI-thread method called from another thread.
class FakeBackend final : public WindowBackend {
public:
    std::map<std::string, WindowState, std::less<>> windows;
    std::map<std::string, WebViewState, std::less<>> webview_states;
    std::vector<std::string> window_order;
    std::vector<WebViewReference> references;
    std::vector<MonitorState> monitor_list;
    std::optional<std::size_t> primary;
    std::map<std::string, std::size_t, std::less<>> shown_on;
    std::optional<PointerState> pointer_state;
    std::optional<Theme> desktop;
    std::mutex requests_lock;
    std::vector<std::pair<std::string, bool>> maximize_requests;
    std::atomic<int> calls_off_gui_thread { 0 };

    std::vector<std::string> window_labels() override { return window_order; }
    std::vector<WebViewReference> webviews() override { return references; }

    std::optional<WindowState> window(std::string_view label, WindowDetail detail) override
    {
        gui_only();
        auto found = windows.find(label);
        if (found == windows.end())
            return std::nullopt;
        WindowState state = found->second;
        if (detail == WindowDetail::Local) // what is asked of the display server stays unread
            state.inner_position = state.outer_position = {}, state.outer_size = {};
        return state;
    }
    std::optional<WebViewState> webview(std::string_view label) override
    {
        gui_only();
        auto found = webview_states.find(label);
        return found == webview_states.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<MonitorState> window_monitor(std::string_view label) override
    {
        gui_only();
        auto found = shown_on.find(label);
        return found == shown_on.end() ? std::nullopt : std::optional(monitor_list.at(found->second));
    }
    std::optional<MonitorState> primary_monitor() override
    {
        gui_only();
        return primary ? std::optional(monitor_list.at(*primary)) : std::nullopt;
    }
    std::vector<MonitorState> monitors() override
    {
        gui_only();
        return monitor_list;
    }
    std::optional<PointerState> pointer() override
    {
        gui_only();
        return pointer_state;
    }
    std::optional<Theme> desktop_theme() override
    {
        gui_only();
        return desktop;
    }
    void set_maximized(std::string_view label, bool maximized) override
    {
        gui_only();
        std::lock_guard guard(requests_lock);
        maximize_requests.emplace_back(std::string(label), maximized);
    }

private:
    void gui_only()
    {
        if (!on_main_thread())
            ++calls_off_gui_thread;
    }
};

WindowState main_window_state()
{
    WindowState state;
    state.scale_factor = 2;
    state.inner_position = { 10, 20.5 };
    state.outer_position = { 9, 0 };
    state.inner_size = { 1280, 800 };
    state.outer_size = { 1282, 830 };
    state.fullscreen = true;
    state.minimized = false;
    state.maximized = true;
    state.focused = true;
    state.decorated = true;
    state.resizable = true;
    state.closable = false;
    state.visible = true;
    state.enabled = false;
    state.always_on_top = true;
    state.title = "Selvarine KorVelin";
    return state;
}

MonitorState monitor(std::optional<std::string> name, LogicalRect geometry, LogicalRect work_area, int scale)
{
    return MonitorState { std::move(name), geometry, work_area, scale };
}

class WindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        adopt_main_thread(); // this test thread plays the GUI thread
        backend_owner = std::make_unique<FakeBackend>();
        fake = backend_owner.get();
        fake->windows["main"] = main_window_state();
        WindowState second;
        second.inner_size = { 300, 200 };
        second.title = "second";
        fake->windows["second"] = second;
        fake->window_order = { "main", "second" };
        fake->webview_states["main"] = WebViewState { 2, { 0, 24.5 }, { 1280, 775.5 } };
        fake->webview_states["side"] = WebViewState { 1, { 5, 6 }, { 7, 8 } };
        fake->references = { { "main", "main" }, { "second", "side" } };
        fake->monitor_list = {
            monitor("Left panel", { { 0, 0 }, { 960, 540 } }, { { 0, 20 }, { 960, 520 } }, 2),
            monitor(std::nullopt, { { 960, 0 }, { 1920, 1080 } }, { { 960, 0 }, { 1920, 1080 } }, 1),
        };
        window_group = std::make_unique<WindowGroup>(std::move(backend_owner), pool);
        auto webview_backend = std::make_unique<FakeBackend>();
        webview_fake = webview_backend.get();
        webview_fake->webview_states = fake->webview_states;
        webview_fake->references = fake->references;
        webview_group = std::make_unique<WebViewGroup>(std::move(webview_backend), pool);
    }

    void TearDown() override
    {
        EXPECT_EQ(fake->calls_off_gui_thread.load(), 0) << "a GUI-thread backend method ran on a worker";
        EXPECT_EQ(webview_fake->calls_off_gui_thread.load(), 0) << "a GUI-thread backend method ran on a worker";
    }

    struct Outcome {
        bool recognised = false;
        std::string answer; // empty when nothing answered
    };

    // Hands the call to the group as the dispatcher would, then runs the GUI loop until
    // the group has answered.
    static Outcome call_body(bridge::CommandGroup& group, std::string command, bridge::InvocationBody body,
        bridge::CallerContext caller = { "main", "main" })
    {
        std::promise<std::string> promise;
        auto answer = promise.get_future();
        bridge::CommandCall call {
            .invocation = bridge::Invocation {
                .command = command,
                .callback = 1,
                .error = 2,
                .url = url::Url::parse("https://example.com/").value(),
                .body = std::move(body),
                .headers = {},
                .invoke_key = {},
            },
            .responder = bridge::InvocationResponder({ command, 1, 2 }, std::make_unique<PromiseSink>(std::move(promise))),
            .access = {},
            .caller = std::move(caller),
        };
        Outcome outcome;
        outcome.recognised = group.handle(call);
        if (!outcome.recognised)
            return outcome;
        // Liveness guard only: a lost answer fails the test instead of hanging it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            while (g_main_context_iteration(nullptr, FALSE)) { }
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << command << " was never answered";
                return outcome;
            }
        }
        outcome.answer = answer.get();
        return outcome;
    }

    static Outcome call(bridge::CommandGroup& group, std::string command, std::string_view json_args = "{}",
        bridge::CallerContext caller = { "main", "main" })
    {
        return call_body(group, std::move(command), bridge::InvocationBody(Json::parse(json_args)), std::move(caller));
    }

    std::string window(std::string command, std::string_view json_args = "{}", bridge::CallerContext caller = { "main", "main" })
    {
        return call(*window_group, std::move(command), json_args, std::move(caller)).answer;
    }

    std::string webview(std::string command, std::string_view json_args = "{}", bridge::CallerContext caller = { "main", "main" })
    {
        return call(*webview_group, std::move(command), json_args, std::move(caller)).answer;
    }

    std::unique_ptr<FakeBackend> backend_owner;
    FakeBackend* fake = nullptr;
    FakeBackend* webview_fake = nullptr;
    std::unique_ptr<WindowGroup> window_group;
    std::unique_ptr<WebViewGroup> webview_group;
    // Last: destroyed first, joining every task before the groups and backends go.
    bridge::WorkerPool pool { 2 };
};

TEST(PhysicalPixels, ScalesRoundsHalfAwayFromZeroAndClampsToTheResultType)
{
    enum class Rule { Extent, Coordinate, PointCoordinate };
    constexpr double INF = std::numeric_limits<double>::infinity();
    struct Case {
        Rule rule;
        double value;
        int scale; // unused by PointCoordinate
        long long expected;
    };
    const Case cases[] = {
        { Rule::Extent, 1280, 2, 2560 },
        { Rule::Extent, 800, 1, 800 },
        { Rule::Extent, 0.5, 1, 1 },           // half away from zero, not to even
        { Rule::Extent, 2.5, 1, 3 },
        { Rule::Extent, 1.25, 2, 3 },          // 2.5 after scaling
        { Rule::Extent, 1.2, 3, 4 },           // 3.6
        { Rule::Extent, 0.4, 1, 0 },
        { Rule::Extent, -3, 2, 0 },            // sizes never go negative
        { Rule::Extent, 3e9, 2, 4294967295LL },
        { Rule::Extent, 4294967295.0, 1, 4294967295LL },
        { Rule::Extent, INF, 1, 4294967295LL },
        { Rule::Coordinate, 160, 2, 320 },
        { Rule::Coordinate, 1.5, 1, 2 },
        { Rule::Coordinate, -0.5, 1, -1 },     // half away from zero on the negative side
        { Rule::Coordinate, -1.5, 1, -2 },
        { Rule::Coordinate, -0.25, 2, -1 },
        { Rule::Coordinate, -0.4, 1, 0 },
        { Rule::Coordinate, 2e9, 2, 2147483647LL },
        { Rule::Coordinate, -2e9, 2, -2147483648LL },
        { Rule::Coordinate, -INF, 1, -2147483648LL },
        { Rule::PointCoordinate, 3.9, 0, 3 },  // truncated, not rounded
        { Rule::PointCoordinate, -3.9, 0, -3 },
        { Rule::PointCoordinate, 1e12, 0, 2147483647LL },
        { Rule::PointCoordinate, -1e12, 0, -2147483648LL },
        { Rule::PointCoordinate, 2147483647.9, 0, 2147483647LL },
        { Rule::PointCoordinate, -2147483648.9, 0, -2147483648LL },
        { Rule::PointCoordinate, std::nan(""), 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << static_cast<int>(c.rule) << " value " << c.value << " scale " << c.scale);
        long long got = 0;
        switch (c.rule) {
        case Rule::Extent:
            got = physical_extent(c.value, c.scale);
            break;
        case Rule::Coordinate:
            got = physical_coordinate(c.value, c.scale);
            break;
        case Rule::PointCoordinate:
            got = truncated_coordinate(c.value);
            break;
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(WindowCommandsTest, EveryWindowQueryAnswersFromItsOwnSourceInPhysicalPixels)
{
    struct Case {
        const char* command;
        const char* expected;
    };
    const Case cases[] = {
        { "scale_factor", R"(ok 2.0)" },
        { "inner_position", R"(ok {"x":20,"y":41})" },
        { "outer_position", R"(ok {"x":18,"y":0})" },
        { "inner_size", R"(ok {"width":2560,"height":1600})" },
        { "outer_size", R"(ok {"width":2564,"height":1660})" },
        { "is_fullscreen", "ok true" },
        { "is_minimized", "ok false" },
        { "is_maximized", "ok true" },
        { "is_focused", "ok true" },
        { "is_decorated", "ok true" },
        { "is_resizable", "ok true" },
        { "is_maximizable", "ok true" },
        { "is_minimizable", "ok true" },
        { "is_closable", "ok false" },
        { "is_visible", "ok true" },
        { "is_enabled", "ok false" },
        { "is_always_on_top", "ok true" },
        { "title", R"(ok "Selvarine KorVelin")" },
        { "get_all_windows", R"(ok ["main","second"])" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(window(c.command), c.expected);
    }
    // The always-true answers still need the window to exist.
    EXPECT_EQ(window("is_maximizable", R"({"label":"other"})"), R"(error "window not found")");
}

TEST_F(WindowCommandsTest, SelectsTheCallersWindowUnlessAnotherLabelIsNamed)
{
    struct Case {
        const char* args;
        const char* caller_window;
        const char* expected;
    };
    const Case cases[] = {
        { "{}", "main", R"(ok {"width":2560,"height":1600})" },
        { R"({"label":null})", "main", R"(ok {"width":2560,"height":1600})" },
        { R"({"label":""})", "main", R"(ok {"width":2560,"height":1600})" },
        { R"({"label":"main"})", "second", R"(ok {"width":2560,"height":1600})" },
        { R"({"label":""})", "second", R"(ok {"width":300,"height":200})" },
        { R"({"label":"second"})", "main", R"(ok {"width":300,"height":200})" },
        { R"({"label":"other"})", "main", R"(error "window not found")" },
        { R"({"label":"Main"})", "main", R"(error "window not found")" },
        { R"({"label":7})", "main",
            R"(error "invalid args `label` for command `inner_size`: invalid type: integer `7`, expected a string")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(window("inner_size", c.args, { c.caller_window, "main" }), c.expected);
    }
    // Every window-selecting command fails the same way for an unknown label.
    for (const char* command : { "title", "theme", "current_monitor", "primary_monitor", "available_monitors",
             "internal_toggle_maximize" }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(window(command, R"({"label":"other"})"), R"(error "window not found")");
    }
    EXPECT_EQ(window("monitor_from_point", R"({"label":"other","x":1,"y":1})"), R"(error "window not found")");
    EXPECT_TRUE(fake->maximize_requests.empty());
}

TEST_F(WindowCommandsTest, WebViewCommandsSelectTheCallingWebViewAndConvertWithItsScale)
{
    struct Case {
        const char* command;
        const char* args;
        const char* caller_webview;
        const char* expected;
    };
    const Case cases[] = {
        { "webview_position", "{}", "main", R"(ok {"x":0,"y":49})" },
        { "webview_size", R"({"label":null})", "main", R"(ok {"width":2560,"height":1551})" },
        { "webview_size", R"({"label":""})", "side", R"(ok {"width":7,"height":8})" },
        { "webview_position", R"({"label":"side"})", "main", R"(ok {"x":5,"y":6})" },
        { "webview_size", R"({"label":"other"})", "main", R"(error "webview not found")" },
        { "webview_position", R"({"label":"other"})", "main", R"(error "webview not found")" },
        { "get_all_webviews", "{}", "main", R"(ok [{"window_label":"main","label":"main"},{"window_label":"second","label":"side"}])" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        EXPECT_EQ(webview(c.command, c.args, { "main", c.caller_webview }), c.expected);
    }
}

TEST_F(WindowCommandsTest, AdmittedCommandsWithoutHandlerAreLeftToTheDispatcher)
{
    struct Case {
        bridge::CommandGroup* group;
        const char* command;
    };
    AppGroup app_group(AppIdentity { "n", "1.0.0", "id", std::nullopt });
    const Case cases[] = {
        { window_group.get(), "activity_name" },
        { window_group.get(), "scene_identifier" },
        { window_group.get(), "set_title" }, // refused by the access table before it gets here
        { window_group.get(), "start_dragging" },
        { window_group.get(), "" },
        { webview_group.get(), "internal_toggle_devtools" },
        { webview_group.get(), "webview_close" },
        { &app_group, "register_listener" },
        { &app_group, "remove_listener" },
        { &app_group, "app_hide" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto outcome = call(*c.group, c.command);
        EXPECT_FALSE(outcome.recognised);
        EXPECT_EQ(outcome.answer, "");
    }
}

TEST_F(WindowCommandsTest, MonitorInfoKeepsKeyOrderScalesByItsOwnFactorAndNamesNull)
{
    const std::string left = R"({"name":"Left panel","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
                             R"("workArea":{"position":{"x":0,"y":40},"size":{"width":1920,"height":1040}},"scaleFactor":2.0})";
    const std::string right = R"({"name":null,"size":{"width":1920,"height":1080},"position":{"x":960,"y":0},)"
                              R"("workArea":{"position":{"x":960,"y":0},"size":{"width":1920,"height":1080}},"scaleFactor":1.0})";
    EXPECT_EQ(to_json_text(monitor_info_json(fake->monitor_list[0])), left);
    EXPECT_EQ(window("available_monitors"), "ok [" + left + "," + right + "]");

    // Primary monitor: null until the display names one.
    EXPECT_EQ(window("primary_monitor"), "ok null");
    fake->primary = 1;
    EXPECT_EQ(window("primary_monitor"), "ok " + right);

    // Current monitor: the one showing the window, else the primary, else null.
    EXPECT_EQ(window("current_monitor"), "ok " + right);
    fake->shown_on["main"] = 0;
    EXPECT_EQ(window("current_monitor"), "ok " + left);
    fake->shown_on.clear();
    fake->primary.reset();
    EXPECT_EQ(window("current_monitor"), "ok null");
}

TEST_F(WindowCommandsTest, MonitorFromPointTruncatesClampsAndFindsOnlyAContainingMonitor)
{
    struct Case {
        const char* args;
        const char* expected_name; // "null" for the nameless monitor, nullptr for no monitor
    };
    const Case cases[] = {
        { R"({"x":0,"y":0})", "\"Left panel\"" },
        { R"({"x":959.9,"y":539.99})", "\"Left panel\"" }, // truncated into the first monitor
        { R"({"x":960,"y":0})", "null" },
        { R"({"x":2879.5,"y":1079.5})", "null" },
        { R"({"x":2880,"y":0})", nullptr },                // just past the right edge
        { R"({"x":-0.5,"y":-0.5})", "\"Left panel\"" },    // truncation toward zero gives (0, 0)
        { R"({"x":-1,"y":0})", nullptr },
        { R"({"x":1e12,"y":10})", nullptr },               // clamped to 2147483647 first
        { R"({"x":-1e12,"y":-1e12})", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto answer = window("monitor_from_point", c.args);
        if (!c.expected_name) {
            EXPECT_EQ(answer, "ok null");
            continue;
        }
        ASSERT_EQ(answer.rfind("ok {", 0), 0u) << answer;
        EXPECT_EQ(Json::parse(answer.substr(3))["name"].dump(), c.expected_name);
    }
    EXPECT_EQ(window("monitor_from_point", R"({"x":"a","y":1})"),
        R"(error "invalid args `x` for command `monitor_from_point`: invalid type: string \"a\", expected f64")");
    EXPECT_EQ(window("monitor_from_point", R"({"x":1})"),
        R"(error "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y")");
}

TEST_F(WindowCommandsTest, ThemeIsConfiguredElseDesktopElseLight)
{
    EXPECT_EQ(window("theme"), R"(ok "light")");
    fake->desktop = Theme::Dark;
    EXPECT_EQ(window("theme"), R"(ok "dark")");
    fake->windows["main"].configured_theme = Theme::Light;
    EXPECT_EQ(window("theme"), R"(ok "light")");
    fake->windows["second"].configured_theme = Theme::Dark;
    fake->desktop = Theme::Light;
    EXPECT_EQ(window("theme", R"({"label":"second"})"), R"(ok "dark")");
}

TEST_F(WindowCommandsTest, ToggleMaximizeFlipsAResizableWindowAndLeavesAFixedOneAlone)
{
    EXPECT_EQ(window("internal_toggle_maximize"), "ok null"); // main is maximised
    fake->windows["second"].resizable = true;
    EXPECT_EQ(window("internal_toggle_maximize", R"({"label":"second"})"), "ok null");
    fake->windows["main"].resizable = false;
    EXPECT_EQ(window("internal_toggle_maximize"), "ok null");
    std::vector<std::pair<std::string, bool>> expected { { "main", false }, { "second", true } };
    EXPECT_EQ(fake->maximize_requests, expected);
}

TEST_F(WindowCommandsTest, CursorPositionIsFractionalAndScaledAndTakesNoLabel)
{
    fake->pointer_state = PointerState { 10.25, 20.5, 2 };
    EXPECT_EQ(window("cursor_position"), R"(ok {"x":20.5,"y":41.0})");
    // "label" is not an argument here: even an unknown one is ignored.
    EXPECT_EQ(window("cursor_position", R"({"label":"other"})"), R"(ok {"x":20.5,"y":41.0})");
    fake->pointer_state.reset();
    EXPECT_EQ(window("cursor_position").rfind("error ", 0), 0u);
}

TEST_F(WindowCommandsTest, BytesPayloadIsAnArgumentErrorForTheOptionalLabel)
{
    auto outcome = call_body(*window_group, "is_focused", bridge::InvocationBody(bridge::Bytes { 1, 2 }));
    EXPECT_EQ(outcome.answer, R"(error "invalid args `label` for command `is_focused`: command is_focused expected a value )"
                              R"(for key label but the IPC call used a bytes payload")");
}

TEST_F(WindowCommandsTest, UnreachableGuiLoopFailsWithTheSendError)
{
    close_main_queue();
    auto inner = window("inner_size");
    auto webview_size = webview("webview_size");
    adopt_main_thread();
    EXPECT_EQ(inner, R"(error "failed to send message to the webview")");
    EXPECT_EQ(webview_size, R"(error "failed to send message to the webview")");
}

TEST(AppGroup, AnswersAtOnceOnTheCallingThread)
{
    struct Case {
        const char* command;
        std::optional<std::string> bundle;
        const char* expected;
    };
    const Case cases[] = {
        { "version", "appimage", R"(ok "0.1.0")" },
        { "name", "appimage", R"(ok "Korvelin Selvarine")" },
        { "orvan_version", "appimage", R"(ok "2.11.5")" },
        { "identifier", "appimage", R"(ok "fr.example.app")" },
        { "bundle_type", "appimage", R"(ok "appimage")" },
        { "bundle_type", std::nullopt, "ok null" },
        { "supports_multiple_windows", "appimage", "ok true" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        AppGroup group(AppIdentity { "Korvelin Selvarine", "0.1.0", "fr.example.app", c.bundle });
        std::promise<std::string> promise;
        auto answer = promise.get_future();
        bridge::CommandCall call {
            .invocation = bridge::Invocation { .command = c.command, .url = url::Url::parse("https://example.com/").value() },
            .responder = bridge::InvocationResponder({ c.command, 1, 2 }, std::make_unique<PromiseSink>(std::move(promise))),
            .access = {},
            .caller = { "main", "main" },
        };
        ASSERT_TRUE(group.handle(call));
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.expected);
    }
}

TEST(BundleType, MapsTheMarkersLastThreeLetters)
{
    struct Case {
        std::string_view marker;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        { "__ORVAN_BUNDLE_TYPE_VAR_DEB", "deb" },
        { "__ORVAN_BUNDLE_TYPE_VAR_RPM", "rpm" },
        { "__ORVAN_BUNDLE_TYPE_VAR_APP", "appimage" },
        { "__ORVAN_BUNDLE_TYPE_VAR_MSI", "msi" },
        { "__ORVAN_BUNDLE_TYPE_VAR_NSS", "nsis" },
        { "__ORVAN_BUNDLE_TYPE_VAR_deb", std::nullopt }, // letters compare exactly
        { "__ORVAN_BUNDLE_TYPE_VAR_DMG", std::nullopt },
        { "__ORVAN_BUNDLE_TYPE_VAR_XYZ", std::nullopt },
        { std::string_view("__ORVAN_BUNDLE_TYPE_VAR_\0\0\0", 27), std::nullopt },
        { "AP", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        EXPECT_EQ(bundle_type_of_marker(c.marker), c.expected);
    }
    // This build's own marker, read from the executable's data.
    EXPECT_EQ(bundle_marker(), "__ORVAN_BUNDLE_TYPE_VAR_APP");
    EXPECT_EQ(bundle_marker().size(), BUNDLE_MARKER_SIZE);
    EXPECT_EQ(bundle_type(), std::optional<std::string_view>("appimage"));
}

} // namespace
} // namespace selvarine::host
