/*
 * Table tests for the path helpers: splitting into components, parent text, push and pop,
 * normalize, join, resolve, dirname, basename and extname, the absolute test and the UTF-8 check.
 * Only '/' separates components; a backslash is an ordinary character throughout. Each table row
 * is one input with the exact output the helper must give, and `SCOPED_TRACE` names the input when
 * a row fails. Failing helpers return a `Result` whose message is compared word for word.
 */
#include "native/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selvarine::native {
namespace {

// In these tables a backslash written "\\" is one byte: an ordinary path character.

TEST(PathComponents, SplitsRootCurrentParentAndNormalPieces)
{
    using K = ComponentKind;
    struct Case {
        std::string_view path;
        std::vector<PathComponent> expected;
    };
    // Repeated slashes collapse, "." is kept only at the start and never after a root, ".." stays
    // as `Parent`, and names like ".a" or "..." are `Normal`.
    const Case cases[] = {
        { "", {} },
        { "/", { { K::Root, "/" } } },
        { "///a//b/", { { K::Root, "/" }, { K::Normal, "a" }, { K::Normal, "b" } } },
        { "./a/./b/.", { { K::CurrentDir, "." }, { K::Normal, "a" }, { K::Normal, "b" } } },
        { "/./a", { { K::Root, "/" }, { K::Normal, "a" } } },
        { "a/../..", { { K::Normal, "a" }, { K::Parent, ".." }, { K::Parent, ".." } } },
        { ".a/...", { { K::Normal, ".a" }, { K::Normal, "..." } } },
        { "a\\b/c", { { K::Normal, "a\\b" }, { K::Normal, "c" } } },
        { "//", { { K::Root, "/" } } },
        { ".", { { K::CurrentDir, "." } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_components(c.path), c.expected);
    }
}

TEST(PathModel, ParentTextKeepsTheInputsOwnPrefix)
{
    struct Case {
        std::string_view path;
        std::optional<std::string_view> parent;
    };
    // The parent is a slice of the input's own text, so "a//b/c" gives "a//b" rather than a
    // rebuilt "a/b". A single relative component gives "", while a root alone or empty input gives
    // no parent.
    const Case cases[] = {
        { "a/b", "a" },
        { "a//b/", "a" },
        { "a/./b", "a" },
        { "/a", "/" },
        { "//a", "/" },
        { "/./a", "/" },
        { "./a", "." },
        { "a", "" },
        { ".", "" },
        { "./", "" },
        { "..", "" },
        { "a/..", "a" },
        { "a//b/c", "a//b" },
        { "a/b/./", "a" },
        { "/", std::nullopt },
        { "//", std::nullopt },
        { "/.", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(parent_text(c.path), c.parent);
    }
}

TEST(PathModel, PushAndPop)
{
    struct PushCase {
        std::string_view base, piece, expected;
    };
    // A piece that starts with '/' replaces the base, an empty piece adds a trailing slash, and a
    // base ending in a backslash still gets '/', because the backslash does not separate.
    const PushCase pushes[] = {
        { "a", "b", "a/b" },
        { "a/", "b", "a/b" },
        { "", "b", "b" },
        { "a", "", "a/" },
        { "a", "/b", "/b" },
        { "a\\", "b", "a\\/b" },
    };
    for (const auto& c : pushes) {
        SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.piece));
        EXPECT_EQ(pushed_path(c.base, c.piece), c.expected);
    }
    struct PopCase {
        std::string_view base, expected;
    };
    // Popping the root leaves "/", and popping the only relative component leaves "".
    const PopCase pops[] = { { "/a/b", "/a" }, { "/a", "/" }, { "/", "/" }, { "", "" }, { "a", "" } };
    for (const auto& c : pops) {
        SCOPED_TRACE(c.base);
        std::string base(c.base);
        pop_path(base);
        EXPECT_EQ(base, c.expected);
    }
}

TEST(PathCommands, Normalize)
{
    struct Case {
        std::string_view path, expected;
    };
    // These exact outputs must stay as they are, including "/" → "//", "./" → "/" and "../.." →
    // "", even though a plain clean-up would give other results.
    const Case cases[] = {
        { "", "" },
        { ".", "." },
        { "..", ".." },
        { "./", "/" },
        { "../", "/" },
        { "/", "//" },
        { "/a/b/../c/", "/a/c/" },
        { "a/../../b", "b" },
        { "/../a", "/a" },
        { "a//b/./c", "a/b/c" },
        { "a\\", "a\\/" },
        { "a\\/b", "a\\b" },
        { "../..", "" },
        { "./a", "a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(normalize_path(c.path), c.expected);
    }
}

TEST(PathCommands, Join)
{
    struct Case {
        std::vector<std::string> paths;
        std::string_view expected;
    };
    // No pieces, or only empty ones, give "."; a later absolute piece does not restart the path
    // ("a", "/b" → "a/b"); and a leading ".." is dropped.
    const Case cases[] = {
        { {}, "." },
        { { "" }, "." },
        { { "a", "", "b" }, "a/b" },
        { { "/a", "../.." }, "/" },
        { { "a", "/b" }, "a/b" },
        { { "a\\", "b" }, "a\\b" },
        { { "a/" }, "a" },
        { { "/", "a" }, "/a" },
        { { "..", "a" }, "a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.paths));
        EXPECT_EQ(join_paths(c.paths), c.expected);
    }
}

TEST(PathCommands, ResolveAgainstAWorkingDirectory)
{
    struct Case {
        std::vector<std::string> paths;
        std::string_view expected;
    };
    // Resolution starts at "/w", an absolute piece starts over from it, and ".." stops at the
    // root.
    const Case cases[] = {
        { {}, "/w" },
        { { "a", "./b", "../c" }, "/w/a/c" },
        { { "x", "/etc", "p" }, "/etc/p" },
        { { "../../../.." }, "/" },
        { { "" }, "/w" },
        { { "a\\b" }, "/w/a\\b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.paths));
        EXPECT_EQ(resolve_paths(c.paths, "/w"), c.expected);
    }
}

TEST(PathCommands, ResolveReadsTheProcessWorkingDirectory)
{
    auto cwd = current_directory();
    ASSERT_TRUE(cwd);
    std::vector<std::string> none;
    // Without a base, the process working directory is read, which can fail; that is why the
    // result is checked before use.
    auto resolved = resolve_paths(none);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, resolve_paths(none, *cwd));
}

TEST(PathCommands, DirnameBasenameExtname)
{
    struct Case {
        std::string_view path;
        std::optional<std::string_view> ext;
        Result<std::string> dirname, basename, extname;
    };
    // Failures are built from these fixed messages and compared by message only.
    auto none_parent = fail("path does not have a parent");
    auto none_base = fail("path does not have a basename");
    auto none_ext = fail("path does not have an extension");
    // `ext` is removed only when it matches the end of the name: ".txt" → "b", "txt" → "b.", and
    // "b.txt" → "". The extension is the text after the last dot, but a name that starts with its
    // only dot has none, and "b." has an empty one.
    const Case cases[] = {
        { "a/b.txt", {}, "a", "b.txt", "txt" },
        { "/a", {}, "/", "a", none_ext },
        { "a", {}, "", "a", none_ext },
        { "a/..", {}, "a", none_base, none_ext },
        { "/", {}, none_parent, none_base, none_ext },
        { "", {}, none_parent, none_base, none_ext },
        { "/a/b.txt", ".txt", "/a", "b", "txt" },
        { "/a/b.txt", "txt", "/a", "b.", "txt" },
        { "/a/b.txt", "c", "/a", "b.txt", "txt" },
        { "/a/b.txt", "", "/a", "b.txt", "txt" },
        { "/a/b.txt", "b.txt", "/a", "", "txt" },
        { "/a/b/", {}, "/a", "b", none_ext },
        { "a/b.tar.gz", {}, "a", "b.tar.gz", "gz" },
        { "a/b.", {}, "a", "b.", "" },
        { "a/.bashrc", {}, "a", ".bashrc", none_ext },
        { "a/..b", {}, "a", "..b", "b" },
        { "a/b", {}, "a", "b", none_ext },
        { "a/b/.", {}, "a", "b", none_ext },
        { ".", {}, "", none_base, none_ext },
    };
    // Successes must hold equal strings, and failures must carry equal messages.
    auto same = [](const Result<std::string>& actual, const Result<std::string>& expected) {
        if (expected)
            return actual && *actual == *expected;
        return !actual && actual.error().message == expected.error().message;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " ext=" + std::string(c.ext.value_or("<none>")));
        EXPECT_TRUE(same(path_dirname(c.path), c.dirname));
        EXPECT_TRUE(same(path_basename(c.path, c.ext), c.basename));
        EXPECT_TRUE(same(path_extname(c.path), c.extname));
    }
}

TEST(PathCommands, IsAbsolute)
{
    EXPECT_TRUE(path_is_absolute("/x"));
    EXPECT_FALSE(path_is_absolute("x/y"));
    EXPECT_FALSE(path_is_absolute(""));
    // A leading backslash is an ordinary character, so "\\x" is relative.
    EXPECT_FALSE(path_is_absolute("\\x"));
}

TEST(PathCommands, RefusesResultsThatAreNotUtf8)
{
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        { "", true },
        { "/h\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80", true },
        { "/a\xff", false },
        { "/a\xc3", false },           // truncated sequence
        { "/\xc0\xaf", false },        // overlong '/'
        { "/\xed\xa0\x80", false },    // surrogate
        { "/\xf4\x90\x80\x80", false }, // above U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        auto checked = utf8_path(std::string(c.text));
        EXPECT_EQ(checked.has_value(), c.valid);
        if (!c.valid) {
            // Every kind of bad byte sequence gives this one fixed message.
            EXPECT_EQ(checked.error().message, "JSON error: path contains invalid UTF-8 characters");
        }
    }
}

} // namespace
} // namespace selvarine::native
