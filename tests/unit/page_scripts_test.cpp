/*
 * Tests `build_page_scripts`: the order of the scripts, how group scripts are wrapped, and how
 * values are written into the scripts as JSON. Some checks work on the built text only. Others
 * write the scripts to a `TempDir` and run `node`, either `--check` for syntax or a harness that
 * runs the scripts in a fake window; both kinds skip when `node` is missing. `run_harness` passes
 * the script sources and the substituted values to the harness as one JSON file. It fails when the
 * exit status is non-zero or the output contains "FAILED".
 */
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace selvarine;
using namespace selvarine::bridge;

namespace {

// The exact text expected as the first script: a frozen `window.ipc` whose `postMessage` forwards
// to the 'ipc' message handler.
constexpr std::string_view SHIM = "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: function(x) { "
                                  "window.webkit.messageHandlers['ipc'].postMessage(x) } }) })";
// Contains no quote or backslash, so its JSON form is simply the text between double quotes.
constexpr std::string_view KEY = "Zk8#wQ2*pL!x7&Vb?d^m";
// Ends in a line comment: the wrapper must still close its scope.
constexpr std::string_view GROUP_SCRIPT = "window.groupScriptRan = true; // no newline after this";

std::vector<std::string_view> group_scripts()
{
    // The empty middle entry must be dropped: three group scripts go in, and two appear after the
    // five bridge scripts.
    return { GROUP_SCRIPT, {}, window_group_page_script() };
}

struct CommandOutput {
    int status = -1;
    std::string output;
};

CommandOutput run_command(const std::string& command)
{
    CommandOutput result;
    // Stderr is merged into the captured output so that node's error messages appear in failure
    // messages.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer {};
    size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), read);
    }
    int status = pclose(pipe);
    // A child ended by a signal reports -1, the same as a failed `popen`.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool have_node()
{
    return run_command("node --version").status == 0;
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "page_scripts_XXXXXX").string();
        // `mkdtemp` fills in the X's in place; if it fails, `m_path` stays empty, which the tests
        // assert against.
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    // Not copyable, so the directory is removed exactly once.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    std::filesystem::path write(const std::string& name, std::string_view text) const
    {
        auto file = m_path / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before `node` reads it.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

private:
    std::filesystem::path m_path;
};

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

void run_harness(const PageScriptValues& values)
{
    if (!have_node()) {
        // `GTEST_SKIP` returns from this helper and marks the test skipped; the callers do nothing
        // after this call.
        GTEST_SKIP() << "node is not installed; the page scripts were not run";
    }
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    Json input;
    input["scripts"] = Json::array();
    // The harness gets the sources in installation order, the same order the page would run them
    // in.
    for (const auto& script : build_page_scripts(values, group_scripts())) {
        input["scripts"].push_back(script.source);
    }
    input["invokeKey"] = values.invoke_key;
    input["windowLabel"] = values.window_label;
    input["webviewLabel"] = values.webview_label;
    auto file = dir.write("input.json", input.dump());
    auto harness = std::filesystem::path(SELVARINE_SOURCE_DIR) / "tests/unit/page_scripts_harness.js";
    auto result = run_command("node " + quoted(harness) + " " + quoted(file));
    EXPECT_EQ(result.status, 0) << result.output;
    // A non-zero exit and a "FAILED" anywhere in the output each fail the test on their own.
    EXPECT_EQ(result.output.find("FAILED"), std::string::npos) << result.output;
}

} // namespace

TEST(PageScripts, InstallationOrderAndWrapping)
{
    auto set = build_page_scripts({ .invoke_key = KEY, .window_label = "main", .webview_label = "main" }, group_scripts());
    ASSERT_EQ(set.size(), 7u); // five bridge scripts, then the two non-empty group scripts
    EXPECT_EQ(set[0].source, SHIM);
    EXPECT_NE(set[1].source.find("'isOrvan'"), std::string::npos);
    EXPECT_NE(set[2].source.find("'postMessage'"), std::string::npos);
    EXPECT_NE(set[3].source.find("'metadata'"), std::string::npos);
    EXPECT_NE(set[4].source.find("'invoke'"), std::string::npos);
    // Each group script is wrapped in a function that runs at once, with a newline before "})();",
    // so a script ending in a line comment does not comment out the closing.
    EXPECT_EQ(set[5].source, "(function () { " + std::string(GROUP_SCRIPT) + "\n})();");
    EXPECT_TRUE(set[6].source.starts_with("(function () { "));
    EXPECT_NE(set[6].source.find("data-orvan-drag-region"), std::string::npos);
    for (const auto& script : set) {
        EXPECT_TRUE(script.main_frame_only);
        // No script may keep a `__SELVARINE_` placeholder that was not substituted.
        EXPECT_EQ(script.source.find("__SELVARINE_"), std::string::npos) << script.source;
    }
}

TEST(PageScripts, ValuesAreWrittenAsJson)
{
    struct Case {
        OrderedJson value;
        std::string_view parse_form;
        std::string_view literal;
    };
    const Case cases[] = {
        { "linux", R"(JSON.parse('"linux"'))", R"("linux")" },
        { "it's", R"(JSON.parse('"it\'s"'))", R"("it's")" },
        { "a\\b\"c", R"(JSON.parse('"a\\\\b\\"c"'))", R"("a\\b\"c")" },
        { "</script>\n", R"(JSON.parse('"</script>\\n"'))", R"("</script>\n")" },
        { "\xE2\x80\xA8\xC3\xA9", R"(JSON.parse('"\\u2028\\u00e9"'))", R"("\u2028\u00e9")" },
        { OrderedJson { { "pattern", "brownfield" } }, R"(JSON.parse('{"pattern":"brownfield"}'))",
            R"({"pattern":"brownfield"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(json_parse_expression(c.value), c.parse_form);
        EXPECT_EQ(json_literal(c.value), c.literal);
    }
}

TEST(PageScripts, SubstitutedValuesLandOnlyWhereTheyBelong)
{
    // Without group scripts, only the five bridge scripts are built.
    auto set = build_page_scripts({ .invoke_key = KEY, .window_label = "win", .webview_label = "view" }, {});
    const std::string key_form = "JSON.parse('\"" + std::string(KEY) + "\"')";
    for (size_t i = 0; i < set.size(); ++i) {
        const auto& text = set[i].source;
        size_t first = text.find(KEY);
        // Only the third script, the `postMessage` one, carries the key, the fetch channel name
        // and the platform string.
        if (i == 2) {
            EXPECT_NE(text.find(key_form), std::string::npos) << text;
            EXPECT_EQ(text.find(KEY, first + 1), std::string::npos) << "the key is written once";
            EXPECT_NE(text.find(R"(JSON.parse('"plugin:__ORVAN_CHANNEL__|fetch"'))"), std::string::npos);
            EXPECT_NE(text.find(R"(JSON.parse('"linux"'))"), std::string::npos);
        } else {
            EXPECT_EQ(first, std::string::npos) << "script " << i;
        }
    }
    // The labels go into the metadata script as plain JSON literals, not through `JSON.parse`.
    EXPECT_NE(set[3].source.find(R"(("win", "view"))"), std::string::npos) << set[3].source;
    EXPECT_NE(set[4].source.find(R"((JSON.parse('{"pattern":"brownfield"}')))"), std::string::npos);
}

TEST(PageScripts, EveryScriptPassesNodeSyntaxCheck)
{
    if (!have_node()) {
        GTEST_SKIP() << "node is not installed; syntax not checked";
    }
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    auto set = build_page_scripts({ .invoke_key = KEY, .window_label = "main", .webview_label = "main" }, group_scripts());
    for (size_t i = 0; i < set.size(); ++i) {
        auto file = dir.write("script_" + std::to_string(i) + ".js", set[i].source);
        auto result = run_command("node --check " + quoted(file));
        EXPECT_EQ(result.status, 0) << "script " << i << ":\n" << result.output;
    }
}

TEST(PageScripts, BehaveInAFakeWindow)
{
    run_harness({ .invoke_key = KEY, .window_label = "main", .webview_label = "main" });
}

// Hostile values must come out of the scripts as the same text and run nothing: quotes of
// both kinds, backslashes, a closing script tag, U+2028, a template literal and a
// placeholder that the substitution must not expand a second time.
TEST(PageScripts, HostileValuesStayInert)
{
    // The script tag, U+2028 and the `${...}` part must all arrive as plain characters in the fake
    // window.
    const std::string hostile = "x'\"\\');globalThis.pwned=1;//</script>\xE2\x80\xA8${globalThis.pwned=2}";
    const std::string key = "k'\\'); globalThis.pwned=3; ('";
    const std::string webview = "__SELVARINE_INVOKE_KEY__\"+(globalThis.pwned=4)+\"";
    run_harness({ .invoke_key = key, .window_label = hostile, .webview_label = webview });
}
