/*
 * Checks how FallbackResponder chooses between answering a call with a runCallback script and
 * handing the answer to a channel sender. answer builds an InvocationResponder around a
 * FallbackResponder whose script and channel sinks append to a Delivered record. It responds once
 * and returns what each sink received. run_callback builds the exact script text expected for a
 * callback id and value.
 */
#include "bridge/fallback_responder.h"

#include <gtest/gtest.h>

namespace selvarine::bridge {
namespace {

// Success and failure use distinct ids, so a script shows which callback received the answer.
constexpr CallbackId SUCCESS = 10;
constexpr CallbackId FAILURE = 20;

struct Delivered {
    std::vector<std::string> scripts;
    std::vector<std::pair<CallbackId, Payload>> channel;
};

// Answers once through a FallbackResponder and records where the answer went.
Delivered answer(std::string_view command, bool blocked, InvocationResult result, bool with_channel)
{
    Delivered delivered;
    ChannelSend channel;
    if (with_channel)
        channel = [&](CallbackId id, Payload body) { delivered.channel.emplace_back(id, std::move(body)); };
    InvocationResponder responder({ .command = std::string(command), .callback = SUCCESS, .error = FAILURE },
        std::make_unique<FallbackResponder>([&](std::string script) { delivered.scripts.push_back(std::move(script)); },
            blocked, std::move(channel)));
    // respond must report success for every case here.
    EXPECT_TRUE(responder.respond(std::move(result)));
    return delivered;
}

std::string run_callback(CallbackId id, std::string_view value)
{
    return "window.__ORVAN_INTERNALS__.runCallback(" + std::to_string(id) + ", " + std::string(value) + ")";
}

TEST(FallbackResponder, ChannelDecision)
{
    // A channel may carry an answer only when the message is not blocked and the command is not
    // the channel's own fetch command.
    EXPECT_TRUE(channel_may_carry("plugin:menu|new", false));
    EXPECT_FALSE(channel_may_carry("plugin:menu|new", true));
    EXPECT_FALSE(channel_may_carry("plugin:__ORVAN_CHANNEL__|fetch", false));

    struct Case {
        std::string_view command;
        bool blocked;
        Payload payload;
        FallbackRoute route;
    };
    // For an unblocked, non-fetch command, a JSON object, a JSON array or bytes (even empty bytes)
    // take the channel. A JSON string and empty text take a script. Blocked messages and fetch
    // always take a script.
    const Case cases[] = {
        { "plugin:app|version", false, JsonText { R"({"a":1})" }, FallbackRoute::Channel },
        { "plugin:app|version", false, JsonText { "[1]" }, FallbackRoute::Channel },
        { "plugin:app|version", false, JsonText { R"("0.1.0")" }, FallbackRoute::Script },
        { "plugin:app|version", false, JsonText { "" }, FallbackRoute::Script },
        { "plugin:app|version", false, Bytes {}, FallbackRoute::Channel },
        { "plugin:app|version", true, JsonText { R"({"a":1})" }, FallbackRoute::Script },
        { "plugin:app|version", true, Bytes { 1 }, FallbackRoute::Script },
        { "plugin:__ORVAN_CHANNEL__|fetch", false, JsonText { "[1]" }, FallbackRoute::Script },
        { "plugin:__ORVAN_CHANNEL__|fetch", false, Bytes { 1 }, FallbackRoute::Script },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.blocked ? " blocked" : ""));
        EXPECT_EQ(fallback_route(c.command, c.blocked, c.payload), c.route);
    }
}

// The page falls back only after a scheme failure, so its messages are marked blocked:
// every answer is then a callback script, whatever its size or kind.
TEST(FallbackResponder, BlockedMessagesAreAnsweredByScript)
{
    auto json = answer("plugin:app|version", true, Payload { JsonText { R"({"v":"0.1.0"})" } }, true);
    EXPECT_TRUE(json.channel.empty());
    // The JSON text is placed verbatim as the callback's second argument.
    EXPECT_EQ(json.scripts, std::vector { run_callback(SUCCESS, R"({"v":"0.1.0"})") });

    auto bytes = answer("plugin:app|version", true, Payload { Bytes { 0, 128, 255 } }, true);
    EXPECT_TRUE(bytes.channel.empty());
    // Bytes are written into the script as a JSON array of their values, so 0, 128 and 255 appear
    // as [0,128,255].
    EXPECT_EQ(bytes.scripts, std::vector { run_callback(SUCCESS, "[0,128,255]") });

    auto error = answer("plugin:app|version", true, std::unexpected(JsonText { R"("window not found")" }), true);
    // An error goes to the failure callback, 20, even when blocked.
    EXPECT_EQ(error.scripts, std::vector { run_callback(FAILURE, R"("window not found")") });
}

TEST(FallbackResponder, ChannelCarriesStructuredAnswersWhenAllowed)
{
    // With a channel sender: objects, arrays and bytes go by channel; other JSON and
    // errors are evaluated.
    auto object = answer("plugin:app|version", false, Payload { JsonText { R"({"a":1})" } }, true);
    EXPECT_TRUE(object.scripts.empty());
    ASSERT_EQ(object.channel.size(), 1u);
    EXPECT_EQ(object.channel[0].first, SUCCESS);
    // The channel receives the success callback id and the unchanged JSON text.
    EXPECT_EQ(std::get<JsonText>(object.channel[0].second).text, R"({"a":1})");

    auto bytes = answer("plugin:app|version", false, Payload { Bytes { 7 } }, true);
    ASSERT_EQ(bytes.channel.size(), 1u);
    EXPECT_EQ(std::get<Bytes>(bytes.channel[0].second), Bytes { 7 });

    auto scalar = answer("plugin:app|version", false, Payload { JsonText { "42" } }, true);
    EXPECT_TRUE(scalar.channel.empty());
    EXPECT_EQ(scalar.scripts, std::vector { run_callback(SUCCESS, "42") });

    auto error = answer("plugin:app|version", false, std::unexpected(JsonText { R"({"code":1})" }), true);
    EXPECT_TRUE(error.channel.empty());
    EXPECT_EQ(error.scripts, std::vector { run_callback(FAILURE, R"({"code":1})") });

    // The fetch command itself is never answered by channel.
    auto fetch = answer("plugin:__ORVAN_CHANNEL__|fetch", false, Payload { JsonText { "[1]" } }, true);
    EXPECT_TRUE(fetch.channel.empty());
    EXPECT_EQ(fetch.scripts, std::vector { run_callback(SUCCESS, "[1]") });

    // Without a sender (channels not wired yet), channel answers are evaluated directly.
    auto direct = answer("plugin:app|version", false, Payload { Bytes { 7 } }, false);
    // With no sender, a payload that would take the channel is evaluated as a script, and its
    // bytes are written as a JSON array.
    EXPECT_EQ(direct.scripts, std::vector { run_callback(SUCCESS, "[7]") });
}

TEST(FallbackResponder, TextThatIsNotJsonRejectsWithTheDescription)
{
    for (bool blocked : { true, false }) {
        SCOPED_TRACE(blocked);
        // Text that is not JSON, whether in a successful payload or in an error, always ends in
        // the failure callback, and never on the channel.
        for (auto result : { InvocationResult(Payload { JsonText { "{oops" } }), InvocationResult(std::unexpected(JsonText { "oops" })) }) {
            auto delivered = answer("plugin:app|version", blocked, std::move(result), true);
            EXPECT_TRUE(delivered.channel.empty());
            ASSERT_EQ(delivered.scripts.size(), 1u);
            const auto& script = delivered.scripts[0];
            std::string head = "window.__ORVAN_INTERNALS__.runCallback(" + std::to_string(FAILURE) + ", ";
            ASSERT_TRUE(script.starts_with(head) && script.ends_with(")")) << script;
            // Strips the script's head and trailing ")" to parse the callback argument. That
            // argument must be a JSON string starting with "parse error".
            auto value = Json::parse(script.substr(head.size(), script.size() - head.size() - 1));
            EXPECT_TRUE(value.get<std::string>().starts_with("parse error")) << value;
        }
    }
}

} // namespace
} // namespace selvarine::bridge
