/*
 * Runs BridgeDispatcher over fake command groups and a recording sink, and checks which
 * invocations are admitted, refused or dropped, together with the exact answer text each one
 * produces. The fixture builds an AccessTable in which local and remote pages in window `main` are
 * allowed a list of command names and remote pages are denied one. It registers two groups named
 * `window` and one channel group, and sends diagnostics to a temporary file that diagnostics()
 * reads back. dispatch() builds an Invocation and a responder tied to a new Outcome, so each
 * call's answer is captured on its own. split_command is also tested directly.
 */
#include "bridge/access.h"
#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>

namespace selvarine::bridge {
namespace {

// The 20-character key the dispatcher is built with; tests pass other keys to cause a mismatch.
constexpr std::string_view KEY = "abcdefghij0123456789";
constexpr std::string_view REMOTE_PAGE = "https://pages.example.org/";

// What reached the page, if anything.
struct Outcome {
    // An empty optional means nothing was delivered, which is how a dropped invocation shows up.
    std::optional<InvocationResult> result;
};

class RecordingSink final : public ResponseSink {
public:
    explicit RecordingSink(Outcome& outcome)
        : m_outcome(outcome)
    {
    }
    // The route is ignored and each delivery overwrites the last, so only the latest answer is
    // kept.
    void deliver(const AnswerRoute&, InvocationResult result) override { m_outcome.result = std::move(result); }

private:
    Outcome& m_outcome;
};

// A group that knows a fixed set of commands, records what it was handed and answers
// with its own command name.
class FakeGroup final : public CommandGroup {
public:
    FakeGroup(std::string name, std::set<std::string, std::less<>> commands)
        : m_name(std::move(name))
        , m_commands(std::move(commands))
    {
    }
    std::string_view name() const override { return m_name; }
    bool handle(CommandCall& call) override
    {
        // Every call is recorded, including those the group then declines, so tests can see which
        // groups were reached and with how many admitting entries.
        calls.push_back({ call.invocation.command, call.caller.window_label, call.access.size() });
        // Returning false reports that this group lacks the command; the expected answers below
        // show this surfacing as "Command <name> not found".
        if (!m_commands.contains(call.invocation.command))
            return false;
        // The answer names the group and the command, so a test can tell which group served the
        // call.
        call.responder.answer_json(OrderedJson(m_name + "/" + call.invocation.command));
        return true;
    }

    struct Call {
        std::string command;
        std::string window;
        std::size_t access_entries;
    };
    std::vector<Call> calls;

private:
    std::string m_name;
    std::set<std::string, std::less<>> m_commands;
};

AccessEntry local_entry(std::string_view window)
{
    // A local origin carries no URL pattern; the window pattern is compiled from the label, and
    // value() assumes the label compiles.
    return { .origin = { .kind = OriginMatcher::Kind::Local, .pattern = std::nullopt, .pattern_source = {} },
        .windows = { urlpattern::WindowPattern::compile(window).value() },
        .webviews = {},
        .scope = std::nullopt };
}

AccessEntry remote_entry(std::string_view pattern, std::string_view window)
{
    // A remote entry keeps both the compiled pattern and its source text.
    return { .origin = { .kind = OriginMatcher::Kind::Remote,
                 .pattern = urlpattern::UrlPattern::compile(pattern).value(),
                 .pattern_source = std::string(pattern) },
        .windows = { urlpattern::WindowPattern::compile(window).value() },
        .webviews = {},
        .scope = std::nullopt };
}

AccessTable test_table()
{
    AccessTable table;
    auto both = [] {
        std::vector<AccessEntry> entries;
        entries.push_back(local_entry("main"));
        entries.push_back(remote_entry("https://pages.example.org/*", "main"));
        return entries;
    };
    // Each listed key gets both entries. The list includes a trailing bar, an extra third piece
    // and a name without the plugin prefix, so that those forms pass the ACL and reach routing.
    for (auto command : { "plugin:window|inner_size", "plugin:window|no_such_command", "plugin:tray|set_icon",
             "plugin:window|inner_size|extra", "plugin:window|denied", "plugin:window|", "app_command" })
        table.allowed.emplace(command, both());
    std::vector<AccessEntry> denied;
    // The denial covers remote pages in any window, so local pages keep the access that the
    // allowed entries give them.
    denied.push_back(remote_entry("https://pages.example.org/*", "*"));
    table.denied.emplace("plugin:window|denied", std::move(denied));
    return table;
}

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest()
        : m_authority(test_table())
        , m_diagnostics(std::tmpfile())
    {
        // add returns a reference to the stored group, which is cast back to FakeGroup so that its
        // recorded calls can be inspected. Registration order matters: the first `window` group is
        // the one that gets routed to.
        m_window = static_cast<FakeGroup*>(&m_registry.add(std::make_unique<FakeGroup>("window", std::set<std::string, std::less<>> { "inner_size" })));
        // A second group of the same name is never reached: the first one wins.
        m_shadowed = static_cast<FakeGroup*>(&m_registry.add(std::make_unique<FakeGroup>("window", std::set<std::string, std::less<>> { "no_such_command" })));
        m_channel = static_cast<FakeGroup*>(
            &m_registry.add(std::make_unique<FakeGroup>("__ORVAN_CHANNEL__", std::set<std::string, std::less<>> { "fetch" })));
        // The dispatcher is emplaced last because it takes the authority, the registry and the
        // diagnostics file, all of which must already exist.
        m_dispatcher.emplace(InvokeKey::from_text(std::string(KEY)), m_authority, m_registry, m_diagnostics);
    }
    // A file from std::tmpfile is removed when it is closed.
    ~DispatcherTest() override { std::fclose(m_diagnostics); }

    Outcome dispatch(std::string command, std::string_view page = REMOTE_PAGE, std::string_view window = "main",
        std::string_view key = KEY)
    {
        Outcome outcome;
        // Callback and error ids are fixed at 1 and 2, and the body is an empty object.
        Invocation invocation {
            .command = command,
            .callback = 1,
            .error = 2,
            .url = url::Url::parse(page).value(),
            .body = Json::object(),
            .headers = {},
            .invoke_key = std::string(key),
        };
        // The sink writes into the local outcome, and the outcome is returned right after dispatch
        // returns, so these tests see only answers delivered during the call.
        InvocationResponder responder({ .command = command, .callback = 1, .error = 2 }, std::make_unique<RecordingSink>(outcome));
        m_dispatcher->dispatch({ .window_label = std::string(window), .webview_label = std::string(window) },
            std::move(invocation), std::move(responder));
        return outcome;
    }

    std::string diagnostics()
    {
        // Buffered writes are flushed before rewinding so the read sees every line written so far.
        std::fflush(m_diagnostics);
        std::rewind(m_diagnostics);
        std::string text;
        for (int c; (c = std::fgetc(m_diagnostics)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

    AccessAuthority m_authority;
    CommandRegistry m_registry;
    std::FILE* m_diagnostics;
    std::optional<BridgeDispatcher> m_dispatcher;
    FakeGroup* m_window = nullptr;
    FakeGroup* m_shadowed = nullptr;
    FakeGroup* m_channel = nullptr;
};

// The answer as the page receives it: "ok:<json>" or "err:<json>".
std::string answer_text(const Outcome& outcome)
{
    // "(none)" marks no delivery; otherwise the error text or the JsonText alternative of the
    // success is prefixed with err: or ok:.
    if (!outcome.result)
        return "(none)";
    if (!*outcome.result)
        return "err:" + outcome.result->error().text;
    return "ok:" + std::get<JsonText>(**outcome.result).text;
}

TEST_F(DispatcherTest, GatesAndRoutesWithExactTexts)
{
    struct Case {
        std::string_view command;
        std::string_view page;
        std::string_view window;
        std::string_view answer;
    };
    constexpr Case cases[] = {
        // Admitted and routed to the first group of that name, with its own name.
        { "plugin:window|inner_size", REMOTE_PAGE, "main", R"(ok:"window/inner_size")" },
        { "plugin:window|inner_size", "orvan://localhost/index.html", "main", R"(ok:"window/inner_size")" },
        { "plugin:window|inner_size", "https://pages.example.org/deep/path?q=1#f", "main", R"(ok:"window/inner_size")" },
        // Pieces after a second bar are ignored for routing; the key is still the full name.
        { "plugin:window|inner_size|extra", REMOTE_PAGE, "main", R"(ok:"window/inner_size")" },
        // Refused: wrong window, unknown origin, key not in the table, case differs, denied.
        { "plugin:window|inner_size", REMOTE_PAGE, "other", R"(err:"Command plugin:window|inner_size not allowed by ACL")" },
        { "plugin:window|inner_size", "http://localhost/", "main", R"(err:"Command plugin:window|inner_size not allowed by ACL")" },
        { "plugin:window|outer_size", REMOTE_PAGE, "main", R"(err:"Command plugin:window|outer_size not allowed by ACL")" },
        { "plugin:window|Inner_Size", REMOTE_PAGE, "main", R"(err:"Command plugin:window|Inner_Size not allowed by ACL")" },
        { "plugin:window|denied", REMOTE_PAGE, "main", R"(err:"Command plugin:window|denied not allowed by ACL")" },
        { "plugin:window", REMOTE_PAGE, "main", R"(err:"Command plugin:window not allowed by ACL")" },
        // Admitted for local pages although denied for remote ones; the group lacks it.
        { "plugin:window|denied", "orvan://localhost/", "main", R"(err:"Command denied not found")" },
        // Admitted but unserved.
        { "plugin:tray|set_icon", REMOTE_PAGE, "main", R"(err:"plugin tray not found")" },
        { "plugin:window|no_such_command", REMOTE_PAGE, "main", R"(err:"Command no_such_command not found")" },
        { "plugin:window|", "orvan://localhost/", "main", R"(err:"Command  not found")" },
        // Application commands: checked when remote, otherwise simply not found.
        { "app_command", "orvan://localhost/", "other", R"(err:"Command app_command not found")" },
        { "unlisted", "orvan://localhost/", "main", R"(err:"Command unlisted not found")" },
        { "unlisted", REMOTE_PAGE, "main", R"(err:"Command unlisted not allowed by ACL")" },
        { "app_command", REMOTE_PAGE, "main", R"(err:"Command app_command not found")" },
        // The channel fetch is never refused, from any origin or window.
        { "plugin:__ORVAN_CHANNEL__|fetch", "https://elsewhere.example/", "other", R"(ok:"__ORVAN_CHANNEL__/fetch")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::string(c.page) + " in " + std::string(c.window));
        EXPECT_EQ(answer_text(dispatch(std::string(c.command), c.page, c.window)), c.answer);
    }
    // The second `window` group is never called, not even for the command only it knows.
    EXPECT_TRUE(m_shadowed->calls.empty());
    // Admitted and refused invocations write no diagnostics; only a key mismatch does.
    EXPECT_EQ(diagnostics(), "");
}

TEST_F(DispatcherTest, GroupReceivesOwnNameCallerAndAdmittingEntries)
{
    dispatch("plugin:window|inner_size", REMOTE_PAGE, "main");
    dispatch("plugin:__ORVAN_CHANNEL__|fetch", REMOTE_PAGE, "main");
    ASSERT_EQ(m_window->calls.size(), 1u);
    EXPECT_EQ(m_window->calls[0].command, "inner_size");
    EXPECT_EQ(m_window->calls[0].window, "main");
    EXPECT_EQ(m_window->calls[0].access_entries, 1u); // the remote entry only
    ASSERT_EQ(m_channel->calls.size(), 1u);
    EXPECT_EQ(m_channel->calls[0].access_entries, 0u); // exempt, not admitted
}

// A wrong key is dropped before anything else runs: no answer, no group call, and one
// diagnostic line that shows the received key but never the expected one.
TEST_F(DispatcherTest, KeyMismatchDropsTheInvocationAndReportsOnce)
{
    // Keys that differ in the last character, an empty key, and the right key with a trailing
    // space.
    for (std::string_view key : { "abcdefghij012345678X", "", "abcdefghij0123456789 " }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(answer_text(dispatch("plugin:window|inner_size", REMOTE_PAGE, "main", key)), "(none)");
    }
    // A key containing a line break, with a command that is not in the table; it is still dropped
    // without an answer, because the key is checked first.
    EXPECT_EQ(answer_text(dispatch("plugin:window|outer_size", REMOTE_PAGE, "main", "bad\nkey")), "(none)");
    EXPECT_TRUE(m_window->calls.empty());

    std::string text = diagnostics();
    std::vector<std::string> lines;
    // Splits the text on '\n' and requires that every line ends with one; four drops must give
    // exactly four lines.
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "unterminated line";
        lines.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("abcdefghij012345678X"), std::string::npos) << lines[0];
    // The received line break appears as a backslash and `n`, so one drop stays on one diagnostic
    // line.
    EXPECT_NE(lines[3].find(R"(bad\nkey)"), std::string::npos) << lines[3];
    // The third received key begins with the expected key followed by a space, so the search adds
    // a closing quote to avoid matching it.
    EXPECT_EQ(text.find(std::string(KEY) + "\""), std::string::npos) << "the expected key leaked: " << text;
}

TEST(SplitCommand, Pieces)
{
    struct Case {
        std::string_view command;
        bool group_command;
        std::string_view group;
        std::string_view name;
    };
    // The lowercase `plugin:` prefix is required. The group is the text up to the first bar and
    // the name the text between the first and second bars; a missing bar or missing text gives an
    // empty piece.
    constexpr Case cases[] = {
        { "plugin:window|inner_size", true, "window", "inner_size" },
        { "plugin:window", true, "window", "" },
        { "plugin:window|", true, "window", "" },
        { "plugin:a|b|c|d", true, "a", "b" },
        { "plugin:|x", true, "", "x" },
        { "plugin:", true, "", "" },
        { "Plugin:window|x", false, "", "" },
        { "window|inner_size", false, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto parts = split_command(c.command);
        EXPECT_EQ(parts.is_group_command, c.group_command);
        EXPECT_EQ(parts.group, c.group);
        EXPECT_EQ(parts.name, c.name);
    }
}

} // namespace
} // namespace selvarine::bridge
