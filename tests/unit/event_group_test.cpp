/*
 * Drives EventGroup's commands as if the web view "main" had invoked them, and checks each answer
 * string and each script the recording web view receives. The fixture wires a FakeDirectory
 * holding one recording view into an EventBus, a one-thread WorkerPool and the group.
 * call_with_body builds a CommandCall whose responder ends in a PromiseSink, so the test thread
 * waits on the future until the worker answers. delivered pulls the event, the payload and the
 * listener ids out of a delivery script, so expectations compare only those three parts.
 */
#include "event_test_support.h"
#include "host/event_group.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace selvarine::host {
namespace {

using testing::FakeDirectory;

// The one answer of a call: "ok <json>" or "error <json>".
class PromiseSink final : public bridge::ResponseSink {
public:
    // The sink owns the promise, so deliver may run at most once: a second set_value on a
    // std::promise throws.
    explicit PromiseSink(std::promise<std::string> promise)
        : m_promise(std::move(promise))
    {
    }
    void deliver(const bridge::AnswerRoute&, bridge::InvocationResult result) override
    {
        // A failed result becomes "error " followed by the error text, which tests compare with
        // the JSON encoding of the expected message.
        if (!result) {
            m_promise.set_value("error " + result.error().text);
            return;
        }
        // A JSON payload becomes "ok <text>". A bytes payload collapses to the bare word "bytes",
        // so tests cannot see its content.
        const auto* json = std::get_if<bridge::JsonText>(&*result);
        m_promise.set_value(json ? "ok " + json->text : "bytes");
    }

private:
    std::promise<std::string> m_promise;
};

// Members are initialised in declaration order. main_view needs directory, bus refers to
// directory, and group refers to bus and pool, so reordering them would use a member before it is
// constructed.
class EventGroupTest : public ::testing::Test {
protected:
    FakeDirectory directory;
    testing::RecordingWebView& main_view = directory.add("main", "main");
    EventBus bus { directory };
    bridge::WorkerPool pool { 1 };
    EventGroup group { bus, pool };

    // Runs `command` as if the web view "main" had invoked it; returns its answer.
    std::string call_with_body(std::string command, bridge::InvocationBody body)
    {
        // The future is taken before the promise is moved into the sink, while the test still
        // holds the promise.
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
            .caller = { .window_label = "main", .webview_label = "main" },
        };
        // False means the group did not take the command. No answer is awaited, and the literal
        // "unrecognised" stands in for it.
        if (!group.handle(call))
            return "unrecognised";
        // Waits until the pool's worker thread answers through the PromiseSink.
        return answer.get();
    }

    // Text bodies are parsed into Json first. Tests that need a bytes body call call_with_body
    // directly.
    std::string call(std::string command, std::string_view json) { return call_with_body(std::move(command), Json::parse(json)); }
};

// The payload and ids handed to the page's dispatcher by a delivery script.
std::string delivered(const std::string& script)
{
    // Matches the tail of a delivery script. Group 1 is the single-quoted event name, group 2 is
    // the payload (greedy, so it may contain braces) and group 3 is the bracketed id list. For
    // example, "...fn({event: 'x', payload: {"a":1}}, [0]) })()" yields "x {"a":1} [0]".
    static const std::regex FORM(R"(fn\(\{event: '([^']*)', payload: (.*)\}, (\[[0-9,]*\])\) \}\)\(\)$)");
    std::smatch match;
    // A script that does not match is returned whole behind a prefix, so the failing expectation
    // shows it.
    if (!std::regex_search(script, match, FORM))
        return "not a delivery: " + script;
    return std::string(match[1]) + " " + std::string(match[2]) + " " + std::string(match[3]);
}

TEST_F(EventGroupTest, RecognisesItsFourCommandsOnly)
{
    EXPECT_EQ(group.name(), "event");
    // "listen_all" is not one of the group's commands, so handle declines it.
    EXPECT_EQ(call("listen_all", "{}"), "unrecognised");
    EXPECT_NE(group.page_script().find("__ORVAN_EVENT_PLUGIN_INTERNALS__"), std::string_view::npos);
}

TEST_F(EventGroupTest, ArgumentFailuresAnswerTheArgumentErrorAndDoNothing)
{
    struct Case {
        std::string_view command;
        std::string_view body;
        std::string_view error;
    };
    // Each expected message names the rejected argument in backticks. The answer carries the JSON
    // string encoding of that message.
    const Case cases[] = {
        { "listen", R"({"event":"my event","target":{"kind":"Any"},"handler":1})",
            "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, "
            "`/`, `:` and `_`." },
        { "listen", R"({"event":7,"target":{"kind":"Any"},"handler":1})",
            "invalid args `event` for command `listen`: invalid type: integer `7`, expected a string" },
        { "listen", R"({"event":"x","target":{"kind":"Window"},"handler":1})",
            "invalid args `target` for command `listen`: missing field `label`" },
        { "listen", R"({"event":"x","target":{"kind":"Everyone"},"handler":1})",
            "invalid args `target` for command `listen`: unknown variant `Everyone`, expected one of `Any`, "
            "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`" },
        { "listen", R"({"event":"x","target":{"kind":"Any"},"handler":-1})",
            "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32" },
        { "listen", R"({"event":"x","target":{"kind":"Any"}})",
            "invalid args `handler` for command `listen`: command listen missing required key handler" },
        { "unlisten", R"({"event":"x","eventId":4294967296})",
            "invalid args `eventId` for command `unlisten`: invalid value: integer `4294967296`, expected u32" },
        { "emit", R"({"event":"a b"})",
            "invalid args `event` for command `emit`: Event name must include only alphanumeric characters, `-`, "
            "`/`, `:` and `_`." },
        { "emit_to", R"({"event":"x"})",
            "invalid args `target` for command `emit_to`: command emit_to missing required key target" },
        { "emit_to", R"({"target":{"kind":"App"},"event":"x y"})",
            "invalid args `event` for command `emit_to`: Event name must include only alphanumeric characters, `-`, "
            "`/`, `:` and `_`." },
    };
    // A listener of "x" that would see any emission.
    ASSERT_EQ(call("listen", R"({"event":"x","target":{"kind":"Any"},"handler":9})").substr(0, 3), "ok ");
    // Registering the listener evaluated a script in main. Clearing it lets the loop prove that no
    // rejected call evaluates anything.
    main_view.scripts.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // 4294967296 is 2^32, one past the largest u32, so the unlisten id is refused even though
        // it is a valid integer.
        EXPECT_EQ(call(std::string(c.command), c.body), "error " + to_json_text(Json(std::string(c.error))));
        EXPECT_TRUE(main_view.scripts.empty()) << "nothing may be registered or emitted";
    }

    // A bytes body has no named keys, so emit fails on its first argument, event.
    EXPECT_EQ(call_with_body("emit", bridge::Bytes { 1, 2 }),
        "error " + to_json_text(Json("invalid args `event` for command `emit`: command emit expected a value for key "
                                     "event but the IPC call used a bytes payload")));
}

TEST_F(EventGroupTest, ListenEmitUnlistenRoundTrip)
{
    // The answer is "ok <id>". The id text is reused below to build the expected deliveries and
    // the unlisten body.
    auto answer = call("listen", R"({"event":"x","target":{"kind":"Window","label":"main"},"handler":9})");
    ASSERT_TRUE(answer.starts_with("ok ")) << answer;
    auto id = answer.substr(3);
    ASSERT_EQ(main_view.scripts.size(), 1u);
    // The registration script carries the handler callback 9 given in the body.
    EXPECT_NE(main_view.scripts[0].find("handlerId: 9"), std::string::npos);
    // The recording view keeps the id of the thread that evaluated the last script. It differs
    // from the test thread here.
    EXPECT_NE(main_view.last_thread, std::this_thread::get_id()) << "commands run on the worker pool";
    main_view.scripts.clear();

    struct Case {
        std::string_view command;
        std::string_view body;
        std::string delivery;
    };
    // Each expectation reads "event payload [ids]". A missing or null payload shows as null. The
    // App target reaches no listener of window main, so its id list is empty, yet a delivery
    // script is still evaluated.
    const Case cases[] = {
        { "emit", R"({"event":"x"})", "x null [" + id + "]" },
        { "emit", R"({"event":"x","payload":null})", "x null [" + id + "]" },
        { "emit", R"({"event":"x","payload":{"a":1}})", R"(x {"a":1} [)" + id + "]" },
        { "emit_to", R"({"target":{"kind":"Any"},"event":"x","payload":"s"})", R"(x "s" [)" + id + "]" },
        { "emit_to", R"({"target":{"kind":"AnyLabel","label":"main"},"event":"x","payload":[1,2.5]})",
            "x [1,2.5] [" + id + "]" },
        { "emit_to", R"({"target":{"kind":"App"},"event":"x"})", "x null []" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Both emit and emit_to answer null on success.
        EXPECT_EQ(call(std::string(c.command), c.body), "ok null");
        ASSERT_EQ(main_view.scripts.size(), 1u);
        EXPECT_EQ(delivered(main_view.scripts[0]), c.delivery);
        main_view.scripts.clear();
    }

    EXPECT_EQ(call("unlisten", R"({"event":"x","eventId":)" + id + "}"), "ok null");
    EXPECT_TRUE(main_view.scripts.empty()) << "unlisten evaluates nothing";
    // An id that was never issued still answers null rather than an error.
    EXPECT_EQ(call("unlisten", R"({"event":"x","eventId":123456})"), "ok null") << "unknown ids are ignored";
    EXPECT_EQ(call("emit", R"({"event":"x"})"), "ok null");
    EXPECT_TRUE(main_view.scripts.empty());
}

TEST_F(EventGroupTest, EmissionFailureRejectsTheCall)
{
    ASSERT_TRUE(call("listen", R"({"event":"x","target":{"kind":"Any"},"handler":9})").starts_with("ok "));
    // refuse makes every evaluation fail with "main loop gone". Both emission and listen
    // registration pass that failure back as the command's error.
    main_view.refuse = true;
    EXPECT_EQ(call("emit", R"({"event":"x"})"), "error \"main loop gone\"");
    EXPECT_EQ(call("listen", R"({"event":"x","target":{"kind":"Any"},"handler":9})"), "error \"main loop gone\"");
}

} // namespace
} // namespace selvarine::host
