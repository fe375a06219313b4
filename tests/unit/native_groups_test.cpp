/*
 * Tests the native command groups by sending them invocations and capturing the answer each one
 * sends back. `call_with_body` builds an `Invocation` and a `CommandCall` whose responder hands
 * the result to a `CapturingSink`, and the sink writes it into the `Captured` inside the returned
 * `Outcome`. `handle` reports whether the group knew the command. `Captured` reads ok answers as
 * JSON text and error answers as a JSON string message. `FakeEnvironment` supplies fixed variables
 * so path results do not depend on the machine. The `ImageCommands` fixture shares one
 * `ResourceRegistries` between `ImageGroup` and `ResourcesGroup`, so an image created by one group
 * can be closed by the other.
 */
#include "native/image.h"
#include "native/path_group.h"
#include "native/paths.h"
#include "native/resource_groups.h"

#include <gtest/gtest.h>

#include <map>

namespace selvarine::native {
namespace {

using bridge::CommandCall;
using bridge::InvocationResult;

// What the page would receive: ok with JSON text, or the error value.
struct Captured {
    // Stays empty until the sink delivers, and it also stays empty when the group did not handle
    // the command.
    std::optional<InvocationResult> result;

    bool ok() const { return result && result->has_value(); }
    std::string ok_text() const
    {
        // A failure becomes readable text instead of an exception, so an `EXPECT_EQ` against the
        // expected answer prints the reason when it fails.
        if (!ok())
            return "<not ok: " + (result ? result->error().text : std::string("no answer")) + ">";
        // The first dereference unwraps the optional and the second unwraps the expected result;
        // `std::get` throws if the ok value is not the `JsonText` alternative.
        return std::get<bridge::JsonText>(**result).text;
    }
    Json ok_json() const { return Json::parse(ok_text()); }
    std::string error_message() const
    {
        if (!result || result->has_value())
            return "<not an error>";
        // The error text is itself JSON, a quoted string, so it is parsed and then unwrapped with
        // `get<std::string>`; a non-string error would throw here.
        return Json::parse(result->error().text).get<std::string>();
    }
};

// Test sink that stores whatever is delivered into the `Captured` it was given; the route is
// ignored.
class CapturingSink final : public bridge::ResponseSink {
public:
    explicit CapturingSink(Captured& captured)
        : m_captured(captured)
    {
    }
    void deliver(const bridge::AnswerRoute&, InvocationResult result) override { m_captured.result = std::move(result); }

private:
    // Held by reference, so the `Captured` must still exist when `deliver` runs.
    Captured& m_captured;
};

struct Outcome {
    bool recognised;
    Captured answer;
};

Outcome call_with_body(bridge::CommandGroup& group, std::string command, bridge::InvocationBody body,
    std::string window = "main", std::string webview = "main")
{
    Outcome outcome;
    // The origin only has to parse; the tests never depend on which URL it is.
    auto origin = url::Url::parse("https://example.com/");
    EXPECT_TRUE(origin);
    bridge::Invocation invocation {
        .command = command, .callback = 1, .error = 2, .url = *origin, .body = std::move(body), .headers = {}, .invoke_key = {}
    };
    // The responder's route repeats the command and the callback and error ids 1 and 2 from the
    // invocation, and the caller's window and webview labels decide which registries the group
    // uses.
    CommandCall call {
        .invocation = std::move(invocation),
        .responder = bridge::InvocationResponder({ command, 1, 2 }, std::make_unique<CapturingSink>(outcome.answer)),
        .access = {},
        .caller = { std::move(window), std::move(webview) },
    };
    // False means the group does not know the command; in that case no answer is delivered and
    // `answer.result` stays empty.
    outcome.recognised = group.handle(call);
    return outcome;
}

Outcome call(bridge::CommandGroup& group, std::string command, std::string_view json_args)
{
    // `Json::parse` throws on malformed argument text, so a typo in a test table shows up as an
    // exception, not as a wrong answer.
    return call_with_body(group, std::move(command), bridge::InvocationBody(Json::parse(json_args)));
}

class FakeEnvironment final : public Environment {
public:
    // `std::less<>` lets `find` take the `string_view` directly, without building a temporary
    // `std::string`.
    std::map<std::string, std::string, std::less<>> variables;

    std::optional<std::string> variable(std::string_view name) const override
    {
        auto entry = variables.find(name);
        if (entry == variables.end())
            return std::nullopt;
        return entry->second;
    }
    std::optional<std::string> password_home() const override { return std::nullopt; }
    std::optional<std::string> executable_path() const override { return "/opt/app/bin/app"; }
};

TEST(PathGroup, AnswersEachCommand)
{
    FakeEnvironment env;
    env.variables["HOME"] = "/h";
    // With appdir "/A", code 11 with "../icons/./a.png" gives "/A/usr/lib/Sel/_up_/icons/a.png":
    // the leading ".." becomes the `_up_` segment and "./" is dropped.
    PathGroup group("fr.example.app", "Sel", LaunchEnvironment { .appdir = "/A" }, env);
    EXPECT_EQ(group.name(), "path");

    struct Case {
        std::string command;
        std::string_view args;
        std::string_view answer; // JSON text
    };
    // Answers are compared as JSON text, so a string answer keeps its quotes, and `true` or
    // `false` has none.
    const Case cases[] = {
        { "join", R"({"paths": ["a", "", "b"]})", R"("a/b")" },
        { "join", R"({"paths": []})", R"(".")" },
        { "normalize", R"({"path": "/a/b/../c/"})", R"("/a/c/")" },
        { "dirname", R"({"path": "a/b.txt"})", R"("a")" },
        { "extname", R"({"path": "a/b.tar.gz"})", R"("gz")" },
        { "basename", R"({"path": "/a/b.txt", "ext": ".txt"})", R"("b")" },
        { "basename", R"({"path": "/a/b.txt", "ext": null})", R"("b.txt")" },
        { "basename", R"({"path": "/a/b.txt"})", R"("b.txt")" },
        { "is_absolute", R"({"path": "/x"})", "true" },
        { "is_absolute", R"({"path": ""})", "false" },
        { "resolve", R"({"paths": ["/x", "y", ".."]})", R"("/x")" },
        { "resolve_directory", R"({"directory": 3})", R"("/h/.config")" },
        { "resolve_directory", R"({"directory": 13, "path": null})", R"("/h/.config/fr.example.app")" },
        { "resolve_directory", R"({"directory": 21, "path": "/etc/hosts"})", R"("/etc/hosts")" },
        { "resolve_directory", R"({"directory": 11, "path": "../icons/./a.png"})", R"("/A/usr/lib/Sel/_up_/icons/a.png")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + std::string(c.args));
        auto outcome = call(group, c.command, c.args);
        EXPECT_TRUE(outcome.recognised);
        EXPECT_EQ(outcome.answer.ok_text(), c.answer);
    }
}

TEST(PathGroup, ResolveUsesTheWorkingDirectory)
{
    // No environment is passed; only the process working directory matters for `resolve`.
    PathGroup group("id", "Sel", {});
    auto cwd = current_directory();
    ASSERT_TRUE(cwd);
    auto outcome = call(group, "resolve", R"({"paths": ["a", "../b"]})");
    // Here "a" followed by "../b" cancels out, leaving the working directory plus "b".
    EXPECT_EQ(outcome.answer.ok_json(), Json(pushed_path(*cwd, "b")));
}

TEST(PathGroup, RefusesWithFixedTexts)
{
    FakeEnvironment env;
    PathGroup group("id", "Sel", {}, env);
    // The error text lists every accepted code, 1 through 23, so 0 and 24 are rejected with this
    // same list.
    const std::string codes = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";
    struct Case {
        std::string command;
        std::string_view args;
        std::string error;
    };
    // Argument errors name the first argument that fails. With directory 24 and path 5, the
    // directory error is reported, while a valid directory of 12 lets the path type error through.
    // A missing required key has its own wording.
    const Case cases[] = {
        { "dirname", R"({"path": "/"})", "path does not have a parent" },
        { "basename", R"({"path": "a/.."})", "path does not have a basename" },
        { "extname", R"({"path": "a/.bashrc"})", "path does not have an extension" },
        { "resolve_directory", R"({"directory": 21})", "unknown path" },
        { "resolve_directory", R"({"directory": 22})", "unknown path" },
        { "resolve_directory", R"({"directory": 0})",
            "invalid args `directory` for command `resolve_directory`: invalid value: 0, expected one of: " + codes },
        { "resolve_directory", R"({"directory": 24, "path": 5})",
            "invalid args `directory` for command `resolve_directory`: invalid value: 24, expected one of: " + codes },
        { "resolve_directory", R"({"directory": "3"})",
            "invalid args `directory` for command `resolve_directory`: invalid type: string \"3\", expected u16" },
        { "resolve_directory", R"({"directory": 3.5})",
            "invalid args `directory` for command `resolve_directory`: invalid type: floating point `3.5`, expected u16" },
        { "resolve_directory", R"({"directory": 12, "path": 5})",
            "invalid args `path` for command `resolve_directory`: invalid type: integer `5`, expected a string" },
        { "join", R"({"paths": "a"})", "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence" },
        { "normalize", R"({})", "invalid args `path` for command `normalize`: command normalize missing required key path" },
        { "basename", R"({"path": "a", "ext": 1})",
            "invalid args `ext` for command `basename`: invalid type: integer `1`, expected a string" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + std::string(c.args));
        auto outcome = call(group, c.command, c.args);
        EXPECT_TRUE(outcome.recognised);
        EXPECT_EQ(outcome.answer.error_message(), c.error);
    }

    // With TMPDIR holding a byte that is not UTF-8, code 12 fails with the UTF-8 error rather than
    // answering with a path.
    env.variables["TMPDIR"] = "/t\xff";
    auto invalid = call(group, "resolve_directory", R"({"directory": 12})");
    EXPECT_EQ(invalid.answer.error_message(), "JSON error: path contains invalid UTF-8 characters");

    auto unknown = call(group, "tempdir", "{}");
    // An unknown command is neither recognised nor answered, so the group leaves it for other
    // handlers.
    EXPECT_FALSE(unknown.recognised);
    EXPECT_FALSE(unknown.answer.result);
}

TEST(PathGroup, PageScriptDefinesTheSeparators)
{
    PathGroup group("id", "Sel", {});
    std::string_view script = group.page_script();
    // The page script registers the plugin under the name 'path' and writes the two separator
    // strings through `JSON.parse`.
    EXPECT_NE(script.find("Object.defineProperty(window.__ORVAN_INTERNALS__.plugins, 'path'"), std::string_view::npos);
    EXPECT_NE(script.find(R"(JSON.parse('"/"'))"), std::string_view::npos);
    EXPECT_NE(script.find(R"(JSON.parse('":"'))"), std::string_view::npos);
}

class ImageCommands : public testing::Test {
protected:
    // Declared before the groups, so it is constructed first and the groups receive a registry
    // that already exists.
    ResourceRegistries registries;
    ImageGroup images { registries };
    ResourcesGroup resources { registries };

    void SetUp() override
    {
        // These labels match the default caller in `call_with_body`, so images made by `new` land
        // in the "main" webview registry.
        registries.create_window("main");
        registries.create_webview("main");
    }

    ResourceId create(std::string_view args)
    {
        auto outcome = call(images, "new", args);
        EXPECT_TRUE(outcome.answer.ok()) << outcome.answer.ok_text();
        // On failure the expectation records the error and 0 is returned, so the test carries on.
        return outcome.answer.ok() ? outcome.answer.ok_json().get<ResourceId>() : 0;
    }

    std::string rid_args(ResourceId rid) const { return R"({"rid": )" + std::to_string(rid) + "}"; }
};

TEST_F(ImageCommands, NewThenSizeAndRgba)
{
    ResourceId empty = create(R"({"rgba": [], "width": 0, "height": 0})");
    EXPECT_EQ(call(images, "size", rid_args(empty)).answer.ok_text(), R"({"width":0,"height":0})");
    EXPECT_EQ(call(images, "rgba", rid_args(empty)).answer.ok_text(), "[]");

    // The pixel count does not have to match the size: 5 bytes for a 10 by 10 image are accepted
    // and returned unchanged.
    ResourceId odd = create(R"({"rgba": [1, 2, 3, 4, 255], "width": 10, "height": 10})");
    EXPECT_NE(odd, empty);
    EXPECT_EQ(call(images, "size", rid_args(odd)).answer.ok_text(), R"({"width":10,"height":10})");
    EXPECT_EQ(call(images, "rgba", rid_args(odd)).answer.ok_text(), "[1,2,3,4,255]");
    // Both images went into the caller's webview registry.
    EXPECT_EQ(registries.webview("main")->size(), 2u);
}

TEST_F(ImageCommands, LargeImageRoundTrip)
{
    // 1 << 18 = 262144 = 256 × 256 × 4, exactly one RGBA value per channel for a 256 by 256 image.
    const std::size_t count = 1 << 18;
    Json rgba = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        rgba.push_back(i % 256);
    Json args = { { "rgba", rgba }, { "width", 256 }, { "height", 256 } };
    // Passes the built `Json` directly, without going through argument text.
    auto created = call_with_body(images, "new", bridge::InvocationBody(args));
    ASSERT_TRUE(created.answer.ok());
    auto pixels = call(images, "rgba", rid_args(created.answer.ok_json().get<ResourceId>()));
    EXPECT_EQ(pixels.answer.ok_json(), rgba);
}

TEST_F(ImageCommands, Refusals)
{
    // A resource of another kind: `size` must refuse it with the same invalid-id text used for ids
    // that do not exist.
    class Menu final : public NativeResource {
    public:
        std::string_view kind() const override { return "Menu"; }
    };
    ResourceId menu = registries.webview("main")->add(std::make_shared<Menu>());
    // An image held in the window registry, which `rgba` does not find from a webview caller.
    ResourceId in_window = registries.window("main")->add(std::make_shared<RgbaImage>(Bytes {}, 0, 0));

    struct Case {
        std::string command;
        std::string args;
        std::string error;
    };
    const std::string invalid_menu = "The resource id " + std::to_string(menu) + " is invalid.";
    const std::string invalid_window = "The resource id " + std::to_string(in_window) + " is invalid.";
    // -1 and 4294967296 (2^32) both fall outside u32. For `new`, a missing `rgba` is reported
    // before the bad `width` type, so the keys are checked in the order rgba, width, height.
    const Case cases[] = {
        { "size", rid_args(menu), invalid_menu },
        { "rgba", rid_args(in_window), invalid_window },
        { "size", R"({"rid": -1})", "invalid args `rid` for command `size`: invalid value: integer `-1`, expected u32" },
        { "rgba", R"({"rid": 4294967296})",
            "invalid args `rid` for command `rgba`: invalid value: integer `4294967296`, expected u32" },
        { "new", R"({"width": "1"})", "invalid args `rgba` for command `new`: command new missing required key rgba" },
        { "new", R"({"rgba": [256], "width": 1, "height": 1})",
            "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8" },
        { "new", R"({"rgba": [], "width": "1"})",
            "invalid args `width` for command `new`: invalid type: string \"1\", expected u32" },
        { "new", R"({"rgba": [], "width": 1})", "invalid args `height` for command `new`: command new missing required key height" },
        { "from_bytes", R"({"bytes": [1]})", std::string(FROM_BYTES_UNSUPPORTED) },
        { "from_path", R"({})", std::string(FROM_PATH_UNSUPPORTED) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args);
        auto outcome = call(images, c.command, c.args);
        EXPECT_TRUE(outcome.recognised);
        EXPECT_EQ(outcome.answer.error_message(), c.error);
    }
    // from_path reads no argument, even from a raw-bytes body.
    auto raw = call_with_body(images, "from_path", bridge::InvocationBody(bridge::Bytes { 1, 2 }));
    EXPECT_EQ(raw.answer.error_message(), FROM_PATH_UNSUPPORTED);
    // Only the Menu remains in the webview registry; the window image is counted elsewhere, and
    // every refused command added nothing.
    EXPECT_EQ(registries.webview("main")->size(), 1u); // failed commands stored nothing

    // `close` belongs to the resources group and `new` to the image group, so each group declines
    // the other's command.
    EXPECT_FALSE(call(images, "close", "{}").recognised);
    EXPECT_FALSE(call(resources, "new", "{}").recognised);
}

TEST_F(ImageCommands, NewWithoutTheCallersRegistry)
{
    // The caller's webview "gone" has no registry, so `new` fails before it stores anything.
    auto outcome = call_with_body(images, "new", bridge::InvocationBody(Json::parse(R"({"rgba": [], "width": 0, "height": 0})")),
        "main", "gone");
    EXPECT_EQ(outcome.answer.error_message(), "webview not found");
}

TEST_F(ImageCommands, CloseTriesWebViewThenWindowThenApplication)
{
    ResourceId image = create(R"({"rgba": [], "width": 0, "height": 0})");
    ResourceId in_window = registries.window("main")->add(std::make_shared<RgbaImage>(Bytes {}, 0, 0));
    ResourceId in_app = registries.application()->add(std::make_shared<RgbaImage>(Bytes {}, 0, 0));
    ResourceId elsewhere = registries.create_webview("other")->add(std::make_shared<RgbaImage>(Bytes {}, 0, 0));

    // Each id is removed by its first close, which answers null, so a second close gets the
    // invalid-id error whichever registry held it.
    for (ResourceId rid : { image, in_window, in_app }) {
        SCOPED_TRACE(rid);
        auto first = call(resources, "close", rid_args(rid));
        EXPECT_TRUE(first.recognised);
        EXPECT_EQ(first.answer.ok_text(), "null");
        auto second = call(resources, "close", rid_args(rid));
        EXPECT_EQ(second.answer.error_message(), "The resource id " + std::to_string(rid) + " is invalid.");
    }
    // Another web view's registry is never consulted.
    auto foreign = call(resources, "close", rid_args(elsewhere));
    EXPECT_EQ(foreign.answer.error_message(), "The resource id " + std::to_string(elsewhere) + " is invalid.");
    EXPECT_TRUE(registries.webview("other")->contains(elsewhere));

    // An id beyond u32 is refused as an argument before any registry is searched.
    auto bad = call(resources, "close", R"({"rid": 4294967296})");
    EXPECT_EQ(bad.answer.error_message(),
        "invalid args `rid` for command `close`: invalid value: integer `4294967296`, expected u32");
}

} // namespace
} // namespace selvarine::native
