/*
 * Tests the host event system: which event names are valid, how EventDestination is read from and
 * written to JSON, the EmissionFilter table that decides which listener targets an emission
 * reaches, and EventBus delivery to web views and host callbacks. A page listener is registered by
 * handing a listen script to the calling web view. An emission evaluates one delivery script in
 * each web view that has an entry for the name, and parse_delivery pulls the event, payload and
 * listener ids out of it with a regex. FakeDirectory supplies RecordingWebViews that record each
 * evaluated script and fail hand-over while their refuse flag is set. Later tests cover host
 * callbacks, concurrent emission, close-request vetoes and window events turned into named page
 * events.
 */
#include "event_test_support.h"
#include "host/event_bus.h"
#include "host/event_destination.h"
#include "host/event_name.h"
#include "host/event_scripts.h"
#include "host/event_window_forwarding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace selvarine::host {
namespace {

using testing::FakeDirectory;
using testing::RecordingWebView;

EventName name_of(std::string text)
{
    // value() assumes the name is valid; every name passed here follows the rule.
    return EventName::create(std::move(text)).value();
}

// What one delivery script hands to the page's dispatcher.
struct Delivery {
    std::string event;
    std::string payload;
    std::vector<ListenerId> ids;
};

Delivery parse_delivery(const std::string& script)
{
    // The pattern matches the whole script. Group 1 is the quoted event name, which cannot contain
    // a quote; group 2 is the payload, taken up to the last `}, [`; group 3 is a comma-separated
    // id list that may be empty.
    static const std::regex FORM(R"(^\(function \(\) \{ const fn = window\['__internal_unstable_listeners_function_id__'\]; )"
                                 R"(fn && fn\(\{event: '([^']*)', payload: (.*)\}, \[([0-9,]*)\]\) \}\)\(\)$)");
    std::smatch match;
    if (!std::regex_match(script, match, FORM)) {
        ADD_FAILURE() << "not a delivery script: " << script;
        return {};
    }
    // The payload is kept as raw text, so tests compare it with exact JSON.
    Delivery delivery { match[1], match[2], {} };
    std::string ids = match[3];
    // "3,17" gives ids 3 and then 17; an empty list gives no ids.
    for (std::size_t start = 0; start < ids.size();) {
        auto end = ids.find(',', start);
        if (end == std::string::npos)
            end = ids.size();
        delivery.ids.push_back(static_cast<ListenerId>(std::stoul(ids.substr(start, end - start))));
        start = end + 1;
    }
    return delivery;
}

Delivery last_delivery(const RecordingWebView& view)
{
    // An empty Delivery is returned after the failure is recorded, so the caller's comparisons
    // fail as well instead of reading a missing script.
    if (view.scripts.empty()) {
        ADD_FAILURE() << "no script was evaluated";
        return {};
    }
    // Only the newest script is parsed; earlier ones are ignored.
    return parse_delivery(view.scripts.back());
}

TEST(EventName, AdmitsUnicodeAlphanumericsAndFourPunctuationMarks)
{
    struct Case {
        std::string_view name;
        bool valid;
    };
    // The empty name is valid. Letters and digits outside ASCII pass, while spaces, dots, quotes,
    // backslashes, line breaks, symbols, malformed UTF-8 and an embedded NUL fail.
    const Case cases[] = {
        { "", true },
        { "a/b:c_d-1", true },
        { "orvan://close-requested", true },
        { "\xce\xb1\xce\xbb\xcf\x86\xce\xb1", true },                 // Greek "alpha"
        { "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", true }, // Cyrillic "privet"
        { "\xd9\xa1\xd9\xa2", true },                                  // Arabic-Indic digits
        { "my event", false },
        { "a.b", false },
        { "it's", false },    // would end the quoted name in a script
        { "a\\b", false },    // would escape inside the quoted name
        { "a\nb", false },
        { "a\xe2\x80\xa8" "b", false }, // line separator
        { "\xf0\x9f\x98\x80", false },  // emoji: a symbol, not a letter
        { "\xff", false },              // invalid UTF-8
        { "\xce", false },              // truncated sequence
        { std::string_view("a\0b", 3), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(is_valid_event_name(c.name), c.valid);
        auto name = EventName::create(std::string(c.name));
        // EventName::create applies the same rule as is_valid_event_name and fails with exactly
        // EVENT_NAME_RULE_TEXT.
        EXPECT_EQ(name.has_value(), c.valid);
        if (!name) {
            EXPECT_EQ(name.error().message, EVENT_NAME_RULE_TEXT);
        }
    }
}

TEST(EventName, ArgumentErrorsCarryTheRuleOrTheTypeMismatch)
{
    // The body holds a name that breaks the rule, a number and a valid name, one for each kind of
    // result.
    bridge::InvocationBody body = Json::parse(R"({"bad":"my event","number":5,"good":"a/b"})");
    bridge::ArgumentReader reader("listen", body);
    // A rule failure is prefixed with the argument and the command names, followed by the rule
    // text.
    EXPECT_EQ(reader.required<EventName>("bad").error().message,
        "invalid args `bad` for command `listen`: Event name must include only alphanumeric characters, "
        "`-`, `/`, `:` and `_`.");
    // A value of the wrong JSON type gives a type-mismatch message instead of the rule text.
    EXPECT_EQ(reader.required<EventName>("number").error().message,
        "invalid args `number` for command `listen`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(reader.required<EventName>("good").value().text(), "a/b");
}

TEST(EventDestination, DecodesTaggedObjects)
{
    struct Case {
        std::string_view json;
        std::optional<EventDestination> destination;
        std::string_view error;
    };
    // The kind tag is case-sensitive and may come after the label; a label is ignored for Any and
    // App, extra fields are ignored and an empty label is accepted. Missing fields, wrong types,
    // unknown kinds and a value that is not an object each give their own message.
    const Case cases[] = {
        { R"({"kind":"Any"})", EventDestination::any(), "" },
        { R"({"kind":"App","label":"ignored"})", EventDestination::app(), "" },
        { R"({"kind":"AnyLabel","label":"main"})", EventDestination::any_label("main"), "" },
        { R"({"label":"main","kind":"Window"})", EventDestination::window("main"), "" },
        { R"({"kind":"Webview","label":""})", EventDestination::webview(""), "" },
        { R"({"kind":"WebviewWindow","label":"w","extra":1})", EventDestination::webview_window("w"), "" },
        { R"({"kind":"Window"})", std::nullopt, "missing field `label`" },
        { R"({"kind":"Window","label":7})", std::nullopt, "invalid type: integer `7`, expected a string" },
        { R"({"kind":"window","label":"main"})", std::nullopt,
            "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
            "`WebviewWindow`" },
        { R"({"label":"main"})", std::nullopt, "missing field `kind`" },
        { R"({"kind":1})", std::nullopt, "invalid type: integer `1`, expected variant identifier" },
        { R"("Any")", std::nullopt, "invalid type: string \"Any\", expected internally tagged enum EventDestination" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto decoded = bridge::FromJson<EventDestination>::convert(Json::parse(c.json));
        if (c.destination) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            EXPECT_EQ(*decoded, *c.destination);
        } else {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
}

TEST(EventDestination, WritesKindBeforeLabel)
{
    struct Case {
        EventDestination destination;
        std::string_view json;
    };
    // Output always puts kind first, leaves out the label for Any and App, and JSON-escapes the
    // label.
    const Case cases[] = {
        { EventDestination::any(), R"({"kind":"Any"})" },
        { EventDestination::app(), R"({"kind":"App"})" },
        { EventDestination::any_label("main"), R"({"kind":"AnyLabel","label":"main"})" },
        { EventDestination::window("main"), R"({"kind":"Window","label":"main"})" },
        { EventDestination::webview("a\"b"), R"({"kind":"Webview","label":"a\"b"})" },
        { EventDestination::webview_window("main"), R"({"kind":"WebviewWindow","label":"main"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_json_text(destination_to_json(c.destination)), c.json);
}

// Which listener destinations each emission reaches. Columns follow LISTENERS; '1' means
// the listener receives the emission.
TEST(EmissionFilter, MatchesTheDestinationTable)
{
    // Column order: Any, AnyLabel main, AnyLabel other, App, Window main, Window other, Webview
    // main, WebviewWindow main.
    const EventDestination listeners[] = {
        EventDestination::any(),
        EventDestination::any_label("main"),
        EventDestination::any_label("other"),
        EventDestination::app(),
        EventDestination::window("main"),
        EventDestination::window("other"),
        EventDestination::webview("main"),
        EventDestination::webview_window("main"),
    };
    struct Row {
        std::string_view emission;
        EmissionFilter filter;
        std::string_view receives;
    };
    // Compare two rows. A page emission to Window main ("11001000") reaches Any, AnyLabel main and
    // Window main but not WebviewWindow main. The host's to_window("main") ("10001001") reaches
    // Any, Window main and WebviewWindow main but not AnyLabel main.
    const Row rows[] = {
        // clang-format off
        //                                                                      Any ALm ALo App Wm Wo Vm VWm
        { "emit (everyone)",          EmissionFilter::everyone(),                              "11111111" },
        { "to Any",                   EmissionFilter::to(EventDestination::any()),             "11111111" },
        { "to AnyLabel main",         EmissionFilter::to(EventDestination::any_label("main")), "11001011" },
        { "to Window main",           EmissionFilter::to(EventDestination::window("main")),    "11001000" },
        { "to Window other",          EmissionFilter::to(EventDestination::window("other")),   "10100100" },
        { "to Webview main",          EmissionFilter::to(EventDestination::webview("main")),   "11000010" },
        { "to WebviewWindow main",    EmissionFilter::to(EventDestination::webview_window("main")), "11000001" },
        { "to App",                   EmissionFilter::to(EventDestination::app()),             "10010000" },
        { "to window main (host)",    EmissionFilter::to_window("main"),                       "10001001" },
        { "to window other (host)",   EmissionFilter::to_window("other"),                      "10000100" },
        // clang-format on
    };
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < std::size(listeners); ++column) {
            SCOPED_TRACE(std::string(row.emission) + " -> " + to_json_text(destination_to_json(listeners[column])));
            // passes() must agree with the character in this listener's column.
            EXPECT_EQ(row.filter.passes(listeners[column]), row.receives[column] == '1');
        }
    }
}

// Two web views: `main` in window `main`, and `side` in window `other`. Members are built in
// declaration order, so the directory and both views exist before the bus is given the directory.
class EventBusTest : public ::testing::Test {
protected:
    FakeDirectory directory;
    RecordingWebView& main_view = directory.add("main", "main");
    RecordingWebView& side_view = directory.add("side", "other");
    EventBus bus { directory };

    ListenerId listen(RecordingWebView& view, std::string_view webview, std::string event, EventDestination target,
        bridge::CallbackId handler = 1)
    {
        // The helper requires that exactly one script, the listen script, reached the calling
        // view, then clears the view's scripts so later counts see only deliveries; a failed
        // listen gives id 0.
        auto before = view.scripts.size();
        auto id = bus.listen(webview, name_of(std::move(event)), target, handler);
        EXPECT_TRUE(id.has_value());
        EXPECT_EQ(view.scripts.size(), before + 1) << "the listen script goes to the calling web view";
        view.scripts.clear();
        return id.value_or(0);
    }
};

TEST_F(EventBusTest, DeliversToWebViewsWithAnEntryForTheName)
{
    auto first = listen(main_view, "main", "x", EventDestination::any(), 7);
    // Registering the same handler twice gives two distinct ids.
    auto second = listen(main_view, "main", "x", EventDestination::any(), 7); // same callback again
    EXPECT_NE(first, second);

    ASSERT_TRUE(bus.emit(name_of("x"), R"({"a":1})"));
    // Two listeners in one web view still give a single script, which carries both ids in the
    // order they were registered.
    ASSERT_EQ(main_view.scripts.size(), 1u);
    auto delivery = last_delivery(main_view);
    EXPECT_EQ(delivery.event, "x");
    EXPECT_EQ(delivery.payload, R"({"a":1})");
    EXPECT_EQ(delivery.ids, (std::vector<ListenerId> { first, second }));
    EXPECT_TRUE(side_view.scripts.empty()) << "no listener of x there";

    ASSERT_TRUE(bus.emit(name_of("y"), "null"));
    // A name with no listener anywhere evaluates no script, so the count stays at 1.
    EXPECT_EQ(main_view.scripts.size(), 1u) << "no listener of y";
}

TEST_F(EventBusTest, DeliveryScriptHasTheExactForm)
{
    auto id = listen(main_view, "main", "orvan://resize", EventDestination::window("main"));
    ASSERT_TRUE(bus.emit(name_of("orvan://resize"), R"({"width":800,"height":600})"));
    ASSERT_EQ(main_view.scripts.size(), 1u);
    // The event name is single-quoted, the payload is inserted raw, and the ids are a comma list.
    EXPECT_EQ(main_view.scripts[0],
        "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn({event: "
        "'orvan://resize', payload: {\"width\":800,\"height\":600}}, ["
            + std::to_string(id) + "]) })()");
}

TEST_F(EventBusTest, ListenScriptDefinesTheListenerEntry)
{
    // Called directly rather than through the helper, so the listen script is kept for inspection.
    auto id = bus.listen("main", name_of("a/b"), EventDestination::window("main"), 42);
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(main_view.scripts.size(), 1u);
    const auto& script = main_view.scripts[0];
    // The script defines three levels: a root object, an object per event name and an entry per
    // listener id holding the target JSON and the handler id; only the per-id entry is marked
    // configurable.
    EXPECT_NE(script.find("Object.defineProperty(window, '__internal_unstable_listeners_object_id__', "
                          "{ value: Object.create(null) })"),
        std::string::npos);
    EXPECT_NE(script.find("Object.defineProperty(window['__internal_unstable_listeners_object_id__'], 'a/b', "
                          "{ value: Object.create(null) })"),
        std::string::npos);
    EXPECT_NE(script.find("Object.defineProperty(window['__internal_unstable_listeners_object_id__']['a/b'], '"
                          + std::to_string(*id)
                          + "', { value: {target: {\"kind\":\"Window\",\"label\":\"main\"}, handlerId: 42}, "
                            "configurable: true })"),
        std::string::npos)
        << script;
}

TEST_F(EventBusTest, ListenerIsRecordedOnlyAfterItsScriptWasHandedOver)
{
    // While the view refuses, listen fails with the hand-over's error and records nothing.
    main_view.refuse = true;
    auto refused = bus.listen("main", name_of("x"), EventDestination::any(), 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "main loop gone");

    auto unknown = bus.listen("nowhere", name_of("x"), EventDestination::any(), 1);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "webview not found");

    main_view.refuse = false;
    ASSERT_TRUE(bus.emit(name_of("x"), "null"));
    // Nothing was recorded by either failed listen, so the emission finds no entry and evaluates
    // no script.
    EXPECT_TRUE(main_view.scripts.empty());
}

TEST_F(EventBusTest, UnlistenStopsDeliveryAndLeavesEmptyListsForRemainingListeners)
{
    auto app = listen(main_view, "main", "x", EventDestination::app());
    auto window = listen(main_view, "main", "x", EventDestination::window("main"));

    // Other listeners of x remain: a script is still evaluated, with no ids.
    bus.unlisten(name_of("x"), window);
    // The App listener does not pass an emission to Window main and the Window listener is gone,
    // yet the view still has an entry for x, so a script with an empty id list is evaluated.
    ASSERT_TRUE(bus.emit_to(EventDestination::window("main"), name_of("x"), "null"));
    ASSERT_EQ(main_view.scripts.size(), 1u);
    EXPECT_TRUE(last_delivery(main_view).ids.empty());

    bus.unlisten(name_of("x"), 999999);   // never issued: ignored
    bus.unlisten(name_of("other"), app);  // wrong name: ignored
    // The App listener passes an emission addressed to App.
    ASSERT_TRUE(bus.emit_to(EventDestination::app(), name_of("x"), "null"));
    EXPECT_EQ(last_delivery(main_view).ids, std::vector<ListenerId> { app });

    // The only listener left goes: no script at all.
    bus.unlisten(name_of("x"), app);
    main_view.scripts.clear();
    // With no listener left, the view has no entry for x and gets no script at all.
    ASSERT_TRUE(bus.emit(name_of("x"), "null"));
    EXPECT_TRUE(main_view.scripts.empty());
}

TEST_F(EventBusTest, RefusedHandOverStopsTheEmission)
{
    auto& third = directory.add("third", "third");
    listen(main_view, "main", "x", EventDestination::any());
    listen(side_view, "side", "x", EventDestination::any());
    listen(third, "third", "x", EventDestination::any());
    bool host_called = false;
    // A host listener of x shows whether host callbacks run when a web view hand-over fails.
    bus.listen_host(name_of("x"), EventDestination::any(), [&](HostEvent) { host_called = true; });

    side_view.refuse = true;
    // The emission stops at the refusing view and returns its error; the view added after it and
    // the host callbacks are never reached.
    auto emitted = bus.emit(name_of("x"), "null");
    ASSERT_FALSE(emitted.has_value());
    EXPECT_EQ(emitted.error().message, "main loop gone");
    EXPECT_EQ(main_view.scripts.size(), 1u) << "web views before the failure got the event";
    EXPECT_TRUE(third.scripts.empty());
    EXPECT_FALSE(host_called);
}

TEST_F(EventBusTest, HostCallbacksGetFilteredEmissionsAndMayEmit)
{
    std::vector<std::string> calls;
    ListenerId first_id = 0;
    // first_id is assigned when listen_host returns, before any emission, so the callback can
    // compare event.id with it; "a1 1 1" records that they are equal.
    first_id = bus.listen_host(name_of("a"), EventDestination::any(), [&](HostEvent event) {
        calls.push_back("a1 " + event.payload + " " + std::to_string(event.id == first_id));
        // Emitting from a callback must neither deadlock nor run before the current
        // emission has called all its callbacks.
        EXPECT_TRUE(bus.emit(name_of("b"), "2"));
        EXPECT_TRUE(bus.emit(name_of("c"), "3"));
    });
    bus.listen_host(name_of("a"), EventDestination::any(), [&](HostEvent event) { calls.push_back("a2 " + event.payload); });
    bus.listen_host(name_of("b"), EventDestination::any(), [&](HostEvent event) { calls.push_back("b " + event.payload); });
    bus.listen_host(name_of("c"), EventDestination::any(), [&](HostEvent event) { calls.push_back("c " + event.payload); });
    // A Window main listener does not pass an emission addressed to App, so "a-window" must never
    // appear.
    bus.listen_host(name_of("a"), EventDestination::window("main"), [&](HostEvent) { calls.push_back("a-window"); });
    auto removed = bus.listen_host(name_of("a"), EventDestination::any(), [&](HostEvent) { calls.push_back("removed"); });
    // Removed before any emission, so "removed" never appears.
    bus.unlisten_host(removed);

    ASSERT_TRUE(bus.emit_to(EventDestination::app(), name_of("a"), "1"));
    // Both callbacks for `a` finish before `b` and `c` run, and those two run in the order they
    // were emitted from the callback.
    EXPECT_EQ(calls, (std::vector<std::string> { "a1 1 1", "a2 1", "b 2", "c 3" }));

    calls.clear();
    // An emission to window main reaches the Any listener of `b`.
    ASSERT_TRUE(bus.emit_to_window("main", name_of("b"), "4"));
    EXPECT_EQ(calls, std::vector<std::string> { "b 4" });
}

// Emissions from several threads, some made from inside callbacks, are each delivered
// exactly once: an emission queued while another thread delivers must not be stranded.
TEST(HostListenerRegistry, ConcurrentEmissionsAreAllDelivered)
{
    // The registry is used directly, with no bus or web views.
    HostListenerRegistry registry;
    const auto a = name_of("a");
    const auto b = name_of("b");
    std::atomic<int> a_calls { 0 };
    std::atomic<int> b_calls { 0 };
    registry.listen(a, EventDestination::any(), [&](HostEvent event) {
        ++a_calls;
        if (event.payload == "1")
            registry.emit(b, EmissionFilter::everyone(), "null");
    });
    registry.listen(b, EventDestination::any(), [&](HostEvent) { ++b_calls; });

    constexpr int THREADS = 4;
    constexpr int EMISSIONS = 500;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread) {
        threads.emplace_back([&] {
            for (int emission = 0; emission < EMISSIONS; ++emission)
                registry.emit(a, EmissionFilter::everyone(), emission % 2 ? "1" : "0");
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(a_calls.load(), THREADS * EMISSIONS);
    // 4 threads × 500 emissions give 2000 calls for `a`, and half of them give 1000 calls for `b`.
    EXPECT_EQ(b_calls.load(), THREADS * EMISSIONS / 2);
}

TEST_F(EventBusTest, CloseVetoOnlyForListenersOfThisWindow)
{
    struct Case {
        std::string_view event;
        EventDestination target;
        bool prevents;
        bool delivered;
    };
    // Only Window main and WebviewWindow main listeners veto the close. An Any listener receives
    // the event without vetoing, AnyLabel main and Webview main neither receive nor veto, and a
    // resize listener never vetoes.
    const Case cases[] = {
        { "orvan://close-requested", EventDestination::window("main"), true, true },
        { "orvan://close-requested", EventDestination::webview_window("main"), true, true },
        { "orvan://close-requested", EventDestination::any(), false, true },
        { "orvan://close-requested", EventDestination::any_label("main"), false, false },
        { "orvan://close-requested", EventDestination::webview("main"), false, false },
        { "orvan://close-requested", EventDestination::window("other"), false, false },
        { "orvan://resize", EventDestination::window("main"), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_json_text(destination_to_json(c.target)) + " " + std::string(c.event));
        // The listener may sit in any web view, here one of another window.
        auto id = listen(side_view, "side", std::string(c.event), c.target);

        // The request is sent twice so that a veto is shown not to change a later request;
        // has_page_listener must agree with the veto.
        for (int request_count = 0; request_count < 2; ++request_count) {
            CloseRequest request;
            ASSERT_TRUE(forward_window_event(bus, "main", WindowKind::WebViewWindow, window_event::CloseRequested { &request }));
            EXPECT_EQ(request.prevent, c.prevents);
            EXPECT_EQ(bus.has_page_listener("main", "orvan://close-requested"), c.prevents);
            if (c.event == "orvan://close-requested") {
                auto delivery = last_delivery(side_view);
                EXPECT_EQ(delivery.event, "orvan://close-requested");
                EXPECT_EQ(delivery.payload, "null");
                // The side view has an entry for the name, so it always gets a close-requested
                // script, which holds the listener's id only when the filter lets it through.
                EXPECT_EQ(delivery.ids.size(), c.delivered ? 1u : 0u);
            }
        }

        bus.unlisten(name_of(std::string(c.event)), id);
        CloseRequest request;
        ASSERT_TRUE(forward_window_event(bus, "main", WindowKind::WebViewWindow, window_event::CloseRequested { &request }));
        // After the listener is removed, the same request is no longer vetoed.
        EXPECT_FALSE(request.prevent) << "no veto once the listener is gone";
        side_view.scripts.clear();
    }
}

TEST_F(EventBusTest, WindowEventsBecomePageEventsWithExactPayloads)
{
    struct Case {
        WindowEvent event;
        std::string_view name;
        std::string_view payload;
    };
    // Floating-point values keep a `.0`, paths are JSON-escaped, a lost focus becomes the blur
    // event, and the theme is written as a lowercase string.
    const Case cases[] = {
        { window_event::Resized { 1280, 800 }, "orvan://resize", R"({"width":1280,"height":800})" },
        { window_event::Moved { -5, 7 }, "orvan://move", R"({"x":-5,"y":7})" },
        { window_event::Destroyed {}, "orvan://destroyed", "null" },
        { window_event::Focus { true }, "orvan://focus", "null" },
        { window_event::Focus { false }, "orvan://blur", "null" },
        { window_event::ScaleChanged { 1.0, 2560, 1600 }, "orvan://scale-change",
            R"({"scaleFactor":1.0,"size":{"width":2560,"height":1600}})" },
        { window_event::ScaleChanged { 1.5, 3, 4 }, "orvan://scale-change",
            R"({"scaleFactor":1.5,"size":{"width":3,"height":4}})" },
        { window_event::DragEnter { { "/tmp/a b.txt", "/x\"y" }, 10.0, 20.5 }, "orvan://drag-enter",
            R"({"paths":["/tmp/a b.txt","/x\"y"],"position":{"x":10.0,"y":20.5}})" },
        { window_event::DragOver { 0.0, -1.25 }, "orvan://drag-over", R"({"position":{"x":0.0,"y":-1.25}})" },
        { window_event::DragDrop { { "/tmp/a b.txt" }, 3.0, 4.0 }, "orvan://drag-drop",
            R"({"paths":["/tmp/a b.txt"],"position":{"x":3.0,"y":4.0}})" },
        { window_event::DragDrop { {}, 3.0, 4.0 }, "orvan://drag-drop", R"({"paths":[],"position":{"x":3.0,"y":4.0}})" },
        { window_event::DragLeave {}, "orvan://drag-leave", "null" },
        { window_event::ThemeChanged { Theme::Dark }, "orvan://theme-changed", R"("dark")" },
        { window_event::ThemeChanged { Theme::Light }, "orvan://theme-changed", R"("light")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto id = listen(side_view, "side", std::string(c.name), EventDestination::any());
        // An Any listener passes every filter, so each event reaches the side view whatever its
        // destination.
        ASSERT_TRUE(forward_window_event(bus, "main", WindowKind::Plain, c.event));
        ASSERT_EQ(side_view.scripts.size(), 1u);
        auto delivery = last_delivery(side_view);
        EXPECT_EQ(delivery.event, c.name);
        EXPECT_EQ(delivery.payload, c.payload);
        EXPECT_EQ(delivery.ids, std::vector<ListenerId> { id });
        // The listener is removed and the scripts cleared so each case starts with no entry and no
        // recorded scripts.
        bus.unlisten(name_of(std::string(c.name)), id);
        side_view.scripts.clear();
    }
}

TEST_F(EventBusTest, WindowEventsReachWindowListenersAndDragEventsTheLabel)
{
    auto any_label = listen(main_view, "main", "orvan://resize", EventDestination::any_label("main"));
    auto window = listen(main_view, "main", "orvan://resize", EventDestination::window("main"));
    auto drop_label = listen(main_view, "main", "orvan://drag-drop", EventDestination::any_label("main"));
    auto drop_webview = listen(main_view, "main", "orvan://drag-drop", EventDestination::webview("main"));

    // Window events go to the window: AnyLabel listeners do not get them.
    ASSERT_TRUE(forward_window_event(bus, "main", window_event::Resized { 1, 2 }));
    EXPECT_EQ(last_delivery(main_view).ids, std::vector<ListenerId> { window });
    // ... but do get an emission addressed to the window by a page.
    ASSERT_TRUE(bus.emit_to(EventDestination::window("main"), name_of("orvan://resize"), "null"));
    // An emission addressed to Window main passes AnyLabel main too, so both ids arrive in
    // registration order.
    EXPECT_EQ(last_delivery(main_view).ids, (std::vector<ListenerId> { any_label, window }));

    // "main" holds the web view "main": drag events go to the label.
    const WindowEvent drop = window_event::DragDrop { { "/tmp/a b.txt" }, 1.0, 2.0 };
    // This call passes no window kind. Window `main` holds web view `main`, so the drag event is
    // addressed to the label and passes both AnyLabel main and Webview main.
    ASSERT_TRUE(forward_window_event(bus, "main", drop));
    EXPECT_EQ(last_delivery(main_view).ids, (std::vector<ListenerId> { drop_label, drop_webview }));
    // A plain window's drag events go to the window.
    ASSERT_TRUE(forward_window_event(bus, "main", WindowKind::Plain, drop));
    // Sent as a window event, the drop passes neither listener, so the script has no ids.
    EXPECT_TRUE(last_delivery(main_view).ids.empty());
    // "other" holds only the web view "side": not a web-view window.
    auto other_drop = listen(side_view, "side", "orvan://drag-drop", EventDestination::any_label("other"));
    ASSERT_TRUE(forward_window_event(bus, "other", drop));
    // Window `other` is treated as a plain window, so AnyLabel other does not pass and the id list
    // is empty.
    EXPECT_TRUE(last_delivery(side_view).ids.empty());
    (void)other_drop;
}

TEST_F(EventBusTest, CreationEventsGoToEveryone)
{
    auto app = listen(side_view, "side", "orvan://window-created", EventDestination::app());
    auto webview = listen(side_view, "side", "orvan://webview-created", EventDestination::webview("x"));
    // Creation events go to everyone, so an App listener and a Webview listener for an unrelated
    // label both receive them.
    ASSERT_TRUE(emit_window_created(bus, "main"));
    auto delivery = last_delivery(side_view);
    EXPECT_EQ(delivery.event, "orvan://window-created");
    EXPECT_EQ(delivery.payload, R"({"label":"main"})");
    EXPECT_EQ(delivery.ids, std::vector<ListenerId> { app });
    ASSERT_TRUE(emit_webview_created(bus, "main"));
    delivery = last_delivery(side_view);
    EXPECT_EQ(delivery.event, "orvan://webview-created");
    EXPECT_EQ(delivery.payload, R"({"label":"main"})");
    EXPECT_EQ(delivery.ids, std::vector<ListenerId> { webview });
}

} // namespace
} // namespace selvarine::host
