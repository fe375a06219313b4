// The host's event scripts and the event group's page script, run against the real
// page scripts in node (skipped when node is missing).
#include "event_test_support.h"
#include "bridge/page_scripts.h"
#include "host/event_group.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace selvarine::host {
namespace {

// status stays -1 when the process could not be started or did not exit normally. Otherwise it
// holds the exit code.
struct CommandOutput {
    int status = -1;
    std::string output;
};

CommandOutput run_command(const std::string& command)
{
    CommandOutput result;
    // popen runs the command through the shell and captures only standard output.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer {};
    std::size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), read);
    int status = pclose(pipe);
    // A child killed by a signal has no exit code, so it is reported as -1, like a failed popen.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Every event name these tests use is valid, so the create result is unwrapped directly.
EventName name_of(std::string text)
{
    return EventName::create(std::move(text)).value();
}

class EventPageTest : public ::testing::Test {
protected:
    // Skips each test of the fixture unless `node --version` exits with 0.
    void SetUp() override
    {
        if (run_command("node --version 2>/dev/null").status != 0)
            GTEST_SKIP() << "node is not installed; the event scripts were not run";
    }

    // Hands the scripts recorded so far to the page as steps, in order.
    void take_scripts()
    {
        // Each recorded script becomes one "run" step, in recording order. The vector is then
        // cleared, so the next call adds only newer scripts.
        for (auto& script : view.scripts)
            steps.push_back(Json { { "run", std::move(script) } });
        view.scripts.clear();
    }

    // The step carries the pair [event, id] for the page to unregister.
    void unregister(std::string event, ListenerId id) { steps.push_back(Json { { "unregister", { event, id } } }); }

    // Runs the page with every step; returns the harness's report.
    Json run_page(const std::vector<bridge::CallbackId>& handlers)
    {
        // The input gives the harness the built page scripts (including the group's page script),
        // the callback ids to register as handlers, and the steps in order.
        Json input;
        input["page"] = Json::array();
        for (const auto& script :
            bridge::build_page_scripts({ .invoke_key = "key", .window_label = "main", .webview_label = "main" },
                { group.page_script() }))
            input["page"].push_back(script.source);
        input["handlers"] = handlers;
        input["steps"] = steps;

        // The directory name includes the process id, so concurrent test processes do not share an
        // input file. It is removed once node returns.
        auto dir = std::filesystem::temp_directory_path() / ("event_page_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        auto file = dir / "input.json";
        std::ofstream(file, std::ios::binary) << input.dump();
        auto harness = std::filesystem::path(SELVARINE_SOURCE_DIR) / "tests/unit/event_page_harness.js";
        // Both paths are single-quoted for the shell.
        auto result = run_command("node '" + harness.string() + "' '" + file.string() + "'");
        std::filesystem::remove_all(dir);
        EXPECT_EQ(result.status, 0) << result.output;
        // Parsing without exceptions yields a discarded value on malformed output, so the next
        // expectation can print the raw output instead of throwing.
        auto report = Json::parse(result.output, nullptr, false);
        EXPECT_FALSE(report.is_discarded()) << result.output;
        return report;
    }

    testing::FakeDirectory directory;
    testing::RecordingWebView& view = directory.add("main", "main");
    EventBus bus { directory };
    bridge::WorkerPool pool { 1 };
    EventGroup group { bus, pool };
    Json steps = Json::array();
};

Json record(bridge::CallbackId handler, std::string_view event, Json payload, ListenerId id)
{
    return Json { { "handler", handler }, { "event", event }, { "payload", std::move(payload) }, { "id", id } };
}

TEST_F(EventPageTest, ListenersRunInThePageAndUnregisterDropsOnlyTheCallback)
{
    const std::string cyrillic = "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    unregister("a/b", 1); // before any listener: the listeners object does not exist yet

    auto window_listener = bus.listen("main", name_of("a/b"), EventDestination::window("main"), 7).value();
    auto any_listener = bus.listen("main", name_of("a/b"), EventDestination::any(), 7).value(); // same callback
    auto unicode_listener = bus.listen("main", name_of(cyrillic), EventDestination::webview("main"), 8).value();
    // This window emission reaches both a/b listeners. The later App emission reaches only the Any
    // listener, as the expected records show.
    ASSERT_TRUE(bus.emit_to(EventDestination::window("main"), name_of("a/b"), R"({"a":1})"));
    ASSERT_TRUE(bus.emit(name_of(cyrillic), "null"));
    ASSERT_TRUE(bus.emit_to(EventDestination::app(), name_of("a/b"), R"("s")"));
    take_scripts();

    unregister("a/b", window_listener); // drops callback 7, which both listeners share
    unregister("a/b", 123456);          // no such listener
    unregister("nothing", 1);           // no such event
    // Callback 7 is gone, but this delivery still names both a/b listeners. It produces the two
    // warnings and no record.
    ASSERT_TRUE(bus.emit(name_of("a/b"), "2"));
    take_scripts();

    auto report = run_page({ 7, 8 });
    EXPECT_EQ(report["errors"], Json::array()) << "no script or call may throw";
    // Records appear in delivery order, and each one pairs the callback with the listener id that
    // matched.
    EXPECT_EQ(report["records"],
        (Json {
            record(7, "a/b", { { "a", 1 } }, window_listener),
            record(7, "a/b", { { "a", 1 } }, any_listener),
            record(8, cyrillic, nullptr, unicode_listener),
            record(7, "a/b", "s", any_listener),
        }));
    EXPECT_EQ(report["warnings"], 2) << "the last delivery names two listeners whose callback is gone";

    const auto& facts = report["facts"];
    // The property is read-only, not enumerable, not configurable and a data property rather than
    // an accessor.
    const Json fixed = { { "writable", false }, { "enumerable", false }, { "configurable", false }, { "accessor", false } };
    EXPECT_EQ(facts["support"], fixed);
    EXPECT_EQ(facts["supportMembers"], Json { "unregisterListener" });
    EXPECT_EQ(facts["listenersObject"], fixed);
    EXPECT_TRUE(facts["listenersNullPrototype"].get<bool>());
    const auto& event = facts["events"]["a/b"];
    EXPECT_EQ(event["flags"], fixed);
    EXPECT_TRUE(event["nullPrototype"].get<bool>());
    ASSERT_EQ(event["listeners"].size(), 2u) << "entries stay after unregisterListener";
    EXPECT_EQ(event["listeners"][0]["id"], std::to_string(window_listener));
    // Unlike the other properties checked, a listener entry stays configurable.
    EXPECT_EQ(event["listeners"][0]["flags"],
        (Json { { "writable", false }, { "enumerable", false }, { "configurable", true }, { "accessor", false } }));
    EXPECT_EQ(event["listeners"][0]["value"], Json::parse(R"({"target":{"kind":"Window","label":"main"},"handlerId":7})"));
    EXPECT_TRUE(facts["events"].contains(cyrillic));
}

} // namespace
} // namespace selvarine::host
