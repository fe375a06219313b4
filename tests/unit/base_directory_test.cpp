/*
 * Checks how base directories are resolved. find_user_dir parses the text of a user-dirs.dirs
 * file. resolve_directory maps a DirectoryCode and an optional path to a final path, reading
 * variables, the password-entry home and the executable path from a FakeEnvironment, and APPDIR
 * from a LaunchEnvironment. The BaseDirectories fixture builds its context afresh on each request,
 * so a test changes env or launch and then asks again; the tests show that even the user-dirs file
 * is read again on every request. TempDir supplies real files for the cases that read
 * user-dirs.dirs or look for a lib directory beside the executable. The last tests use the real
 * process environment and the JSON conversion of DirectoryCode.
 */
#include "native/base_directory.h"
#include "native/user_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <unistd.h>

namespace selvarine::native {
namespace {

TEST(UserDirsFile, FindsTheFirstMatchingLine)
{
    // wanted is the part between XDG_ and _DIR; an empty expected means no line in content gives a
    // usable value.
    struct Case {
        std::string_view name;
        std::string_view content;
        std::string_view wanted;
        std::optional<std::string_view> expected;
    };
    // The value must be double-quoted and either start with $HOME/, which is replaced by the home
    // argument, or be absolute. A value of exactly $HOME/ counts as disabled, and the search goes
    // on to later lines. A backslash keeps the next byte, and a lone trailing backslash is
    // dropped. Blanks around the key and the = are skipped, but a carriage return is not, so the
    // closing quote is no longer last. XDG_DIR cannot match an empty name, because the XDG_ and
    // _DIR affixes may not overlap. $HOME//abs leaves /abs, an absolute rest, which replaces the
    // home.
    const Case cases[] = {
        { "home relative", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "DESKTOP", "/h/Bureau" },
        { "home itself is disabled", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "DESKTOP", std::nullopt },
        { "absolute with escape", "XDG_DESKTOP_DIR=\"/data/My\\ Desk\"", "DESKTOP", "/data/My Desk" },
        { "trailing lone backslash dropped", "XDG_DESKTOP_DIR=\"/d\\\"", "DESKTOP", "/d" },
        { "escaped backslash kept", "XDG_DESKTOP_DIR=\"/a\\\\b\"", "DESKTOP", "/a\\b" },
        { "blanks around key and value", " \tXDG_MUSIC_DIR \t=\t \"/m\"  ", "MUSIC", "/m" },
        { "first matching line wins", "XDG_MUSIC_DIR=\"/one\"\nXDG_MUSIC_DIR=\"/two\"\n", "MUSIC", "/one" },
        { "malformed first line skipped", "XDG_MUSIC_DIR=/bare\nXDG_MUSIC_DIR=\"/two\"\n", "MUSIC", "/two" },
        { "disabled line does not stop the search", "XDG_MUSIC_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\"/m\"", "MUSIC", "/m" },
        { "other names ignored", "XDG_DOWNLOAD_DIR=\"/d\"\n", "DESKTOP", std::nullopt },
        { "name is case-sensitive", "XDG_desktop_DIR=\"/d\"\n", "DESKTOP", std::nullopt },
        { "relative value skipped", "XDG_DESKTOP_DIR=\"Desktop\"\n", "DESKTOP", std::nullopt },
        { "unquoted home value skipped", "XDG_DESKTOP_DIR=$HOME/Desktop\n", "DESKTOP", std::nullopt },
        { "single quote value skipped", "XDG_DESKTOP_DIR=\"\n", "DESKTOP", std::nullopt },
        { "seven byte key overlapping affixes", "XDG_DIR=\"/x\"\n", "", std::nullopt },
        { "empty name with eight byte key", "XDG__DIR=\"/x\"\n", "", "/x" },
        { "line without equals", "XDG_DESKTOP_DIR \"/x\"\n", "DESKTOP", std::nullopt },
        { "carriage return stays in the line", "XDG_DESKTOP_DIR=\"/x\"\r\n", "DESKTOP", std::nullopt },
        { "comment line", "# XDG_DESKTOP_DIR=\"/x\"\n", "DESKTOP", std::nullopt },
        { "value split at the first equals", "XDG_DESKTOP_DIR=\"/a=b\"", "DESKTOP", "/a=b" },
        { "home prefix with absolute rest replaces home", "XDG_DESKTOP_DIR=\"$HOME//abs\"", "DESKTOP", "/abs" },
        { "invalid UTF-8 in the name", "XDG_\xff_DIR=\"/x\"", "\xff", std::nullopt },
        { "empty content", "", "DESKTOP", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The home is /h, so $HOME/Bureau becomes /h/Bureau.
        auto found = find_user_dir(c.content, c.wanted, "/h");
        // Turns the view into an owning optional so both sides have the same shape; an empty
        // expectation stays nullopt.
        EXPECT_EQ(found, c.expected ? std::optional<std::string>(*c.expected) : std::nullopt);
    }
}

// An environment the test controls; the password entry and the executable too.
class FakeEnvironment final : public Environment {
public:
    // std::less<> makes lookups transparent, so variable() can search with a string_view without
    // building a std::string.
    std::map<std::string, std::string, std::less<>> variables;
    // The value password_home returns; HomeRule also sets it to an empty string to show that an
    // empty entry is as useless as none.
    std::optional<std::string> password;
    // Leaving this empty makes executable_path fail, which the resource tests use to get unknown
    // path.
    std::optional<std::string> executable;

    // A name absent from the map reads as unset, while a name mapped to an empty string is set but
    // empty; TMPDIR and HOME are treated differently in those two cases.
    std::optional<std::string> variable(std::string_view name) const override
    {
        auto entry = variables.find(name);
        if (entry == variables.end())
            return std::nullopt;
        return entry->second;
    }
    std::optional<std::string> password_home() const override { return password; }
    std::optional<std::string> executable_path() const override { return executable; }
};

// Owns a fresh directory under the system temporary path for one test and deletes it, with
// everything inside, when destroyed.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer;
        // pattern.data() provides it.
        std::string pattern = (std::filesystem::temp_directory_path() / "base-dir-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        // A failure is recorded but the constructor goes on, leaving m_path as the unreplaced
        // pattern.
        EXPECT_NE(made, nullptr);
        m_path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    const std::string& path() const { return m_path; }
    void write(const std::string& relative, std::string_view content) const
    {
        // The relative name is joined under the directory; parents are created first so nested
        // names such as .config/user-dirs.dirs can be written.
        std::filesystem::path file = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(file.parent_path());
        // Binary mode writes the content bytes exactly as given, escapes and all.
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    std::string m_path;
};

// The App codes append this identifier to their base directory, while Resource uses the product
// name, whose space appears unchanged in the expected paths.
constexpr std::string_view IDENTIFIER = "fr.example.app";
constexpr std::string_view PRODUCT = "Sel App";

// Every request reads the current env and launch, so a test can change them between calls and see
// the effect at once.
class BaseDirectories : public testing::Test {
protected:
    FakeEnvironment env;
    LaunchEnvironment launch;

    // Builds a new DirectoryContext on every call from the constants and the current launch, so
    // setting launch.appdir affects the next request.
    Result<std::string> resolve(DirectoryCode code, std::optional<std::string_view> path = std::nullopt) const
    {
        DirectoryContext context { .app_identifier = std::string(IDENTIFIER),
            .product_name = std::string(PRODUCT),
            .launch = launch };
        return resolve_directory(code, path, context, env);
    }

    void expect(DirectoryCode code, std::optional<std::string_view> path, std::string_view expected) const
    {
        auto resolved = resolve(code, path);
        // The streamed message is only evaluated when the assertion fails, that is when there is
        // an error to read; on failure ASSERT leaves this helper, not the whole test.
        ASSERT_TRUE(resolved) << resolved.error().message;
        EXPECT_EQ(*resolved, expected);
    }

    void expect_unknown(DirectoryCode code) const
    {
        auto resolved = resolve(code);
        // As with expect, *resolved is only read when the assertion fails, which means a value is
        // present.
        ASSERT_FALSE(resolved) << *resolved;
        EXPECT_EQ(resolved.error().message, "unknown path");
    }
};

// With only HOME set, each base falls back to its dotted directory under home. The App codes add
// /identifier, AppLog adds /logs after that, and Runtime has no fallback at all.
TEST_F(BaseDirectories, FallBackToHomeWithoutXdgVariables)
{
    env.variables["HOME"] = "/h";
    struct Case {
        DirectoryCode code;
        std::string_view expected;
    };
    // Holds the slash and the identifier, e.g. /fr.example.app, appended to the base of each App
    // code.
    const std::string app = "/" + std::string(IDENTIFIER);
    const Case cases[] = {
        { DirectoryCode::Cache, "/h/.cache" },
        { DirectoryCode::Config, "/h/.config" },
        { DirectoryCode::Data, "/h/.local/share" },
        { DirectoryCode::LocalData, "/h/.local/share" },
        { DirectoryCode::Executable, "/h/.local/bin" },
        { DirectoryCode::Font, "/h/.local/share/fonts" },
        { DirectoryCode::Home, "/h" },
    };
    for (const auto& c : cases) {
        // The code is traced as its number so that a failing case can be told apart.
        SCOPED_TRACE(static_cast<int>(c.code));
        expect(c.code, std::nullopt, c.expected);
    }
    expect(DirectoryCode::AppConfig, std::nullopt, "/h/.config" + app);
    expect(DirectoryCode::AppData, std::nullopt, "/h/.local/share" + app);
    expect(DirectoryCode::AppLocalData, std::nullopt, "/h/.local/share" + app);
    expect(DirectoryCode::AppCache, std::nullopt, "/h/.cache" + app);
    expect(DirectoryCode::AppLog, std::nullopt, "/h/.local/share" + app + "/logs");
    expect_unknown(DirectoryCode::Runtime);
}

// An XDG variable is used only when its value is absolute; a relative or empty value falls back to
// the dotted directory under home. Values are otherwise taken exactly as set.
TEST_F(BaseDirectories, XdgVariablesCountOnlyWhenAbsolute)
{
    env.variables["HOME"] = "/h";
    env.variables["XDG_CACHE_HOME"] = "relative/dir";
    env.variables["XDG_CONFIG_HOME"] = "/cfg";
    env.variables["XDG_DATA_HOME"] = "";
    // The trailing slash survives into the Executable result unchanged.
    env.variables["XDG_BIN_HOME"] = "/bin/";
    env.variables["XDG_RUNTIME_DIR"] = "/run/user/7";
    expect(DirectoryCode::Cache, std::nullopt, "/h/.cache");
    expect(DirectoryCode::Config, std::nullopt, "/cfg");
    expect(DirectoryCode::AppConfig, std::nullopt, "/cfg/" + std::string(IDENTIFIER));
    expect(DirectoryCode::Data, std::nullopt, "/h/.local/share");
    expect(DirectoryCode::Executable, std::nullopt, "/bin/");
    // The path argument x is pushed onto the absolute runtime directory.
    expect(DirectoryCode::Runtime, "x", "/run/user/7/x");

    // Once the variable is relative, Runtime has no answer, since it has no home fallback.
    env.variables["XDG_RUNTIME_DIR"] = "run";
    expect_unknown(DirectoryCode::Runtime);
}

// Home comes from HOME when it is set and non-empty, even if it is relative, and otherwise from
// the password entry; when both fail, every code built on home is unknown.
TEST_F(BaseDirectories, HomeRule)
{
    env.password = "/var/u";
    expect(DirectoryCode::Home, std::nullopt, "/var/u");
    env.variables["HOME"] = "";
    // An empty HOME counts as unset, so the password entry is used.
    expect(DirectoryCode::Home, std::nullopt, "/var/u");
    env.variables["HOME"] = "rel/home"; // taken as it is
    expect(DirectoryCode::Home, std::nullopt, "rel/home");
    // Codes built on home follow the relative home too: rel/home plus /.config.
    expect(DirectoryCode::Config, std::nullopt, "rel/home/.config");

    env.variables.erase("HOME");
    // An empty password home is no better than none.
    env.password = "";
    expect_unknown(DirectoryCode::Home);
    expect_unknown(DirectoryCode::Config);
    expect_unknown(DirectoryCode::AppLog);
    env.variables["XDG_CONFIG_HOME"] = "/cfg"; // the variable needs no home
    expect(DirectoryCode::Config, std::nullopt, "/cfg");
}

// The path argument is joined like a filesystem push: an absolute path replaces the base, an empty
// one adds a separator, and .. parts are kept without being resolved.
TEST_F(BaseDirectories, PathArgumentIsPushed)
{
    env.variables["HOME"] = "/h";
    expect(DirectoryCode::Home, "/etc/hosts", "/etc/hosts");
    // An empty path still adds the separator, so /h becomes /h/.
    expect(DirectoryCode::Home, "", "/h/");
    expect(DirectoryCode::Home, "a/../b", "/h/a/../b");
    expect(DirectoryCode::AppLog, "x.log", "/h/.local/share/" + std::string(IDENTIFIER) + "/logs/x.log");
}

// Temp takes TMPDIR as it is, even when empty or relative, and falls back to /tmp only when the
// variable is unset.
TEST_F(BaseDirectories, TemporaryDirectory)
{
    expect(DirectoryCode::Temp, std::nullopt, "/tmp");
    env.variables["TMPDIR"] = "";
    // A set but empty TMPDIR gives an empty result, and pushing x onto it gives just x.
    expect(DirectoryCode::Temp, std::nullopt, "");
    expect(DirectoryCode::Temp, "x", "x");
    env.variables["TMPDIR"] = "rel";
    expect(DirectoryCode::Temp, "x", "rel/x");
}

// user-dirs.dirs is read from .config under home, or from an absolute XDG_CONFIG_HOME, and $HOME
// inside it becomes the resolved home.
TEST_F(BaseDirectories, UserDirectoriesFromTheFile)
{
    TempDir home;
    env.variables["HOME"] = home.path();
    expect_unknown(DirectoryCode::Desktop); // no file

    home.write(".config/user-dirs.dirs",
        "# written by a desktop tool\n"
        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
        "XDG_DOCUMENTS_DIR=\"/data/My\\ Docs\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Musique\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Images\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME/Modeles\"\n");
    expect(DirectoryCode::Desktop, std::nullopt, home.path() + "/Bureau");
    expect(DirectoryCode::Desktop, "a.txt", home.path() + "/Bureau/a.txt");
    // XDG_DOWNLOAD_DIR is $HOME/ alone, which counts as disabled, so Download has no answer.
    expect_unknown(DirectoryCode::Download);
    // The escaped space in the file comes out as a plain space.
    expect(DirectoryCode::Document, std::nullopt, "/data/My Docs");
    expect(DirectoryCode::Audio, std::nullopt, home.path() + "/Musique");
    expect(DirectoryCode::Picture, std::nullopt, home.path() + "/Images");
    expect(DirectoryCode::Public, std::nullopt, home.path() + "/Public");
    expect(DirectoryCode::Video, std::nullopt, home.path() + "/Videos");
    expect(DirectoryCode::Template, std::nullopt, home.path() + "/Modeles");

    // An absolute XDG_CONFIG_HOME moves the file; a relative one is ignored.
    TempDir config;
    config.write("user-dirs.dirs", "XDG_DESKTOP_DIR=\"/elsewhere\"\n");
    env.variables["XDG_CONFIG_HOME"] = config.path();
    expect(DirectoryCode::Desktop, std::nullopt, "/elsewhere");
    env.variables["XDG_CONFIG_HOME"] = "relative";
    expect(DirectoryCode::Desktop, std::nullopt, home.path() + "/Bureau");

    // The file is read at each request.
    home.write(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/changed\"\n");
    expect(DirectoryCode::Desktop, std::nullopt, "/changed");

    // Without a home there is no user directory, even with a file elsewhere.
    env.variables.erase("HOME");
    env.variables["XDG_CONFIG_HOME"] = config.path();
    expect_unknown(DirectoryCode::Desktop);
}

// Resource is lib/product in the parent of the executable's directory when that directory exists,
// in canonical form. Otherwise it is /usr/lib/product, with APPDIR in front when set.
TEST_F(BaseDirectories, ResourceDirectoryRule)
{
    TempDir root;
    // The executable file itself is never created; only the directory layout around it matters.
    env.executable = root.path() + "/bin/app";
    // Nothing installed beside the executable: /usr/lib, or under APPDIR.
    expect(DirectoryCode::Resource, std::nullopt, "/usr/lib/Sel App");
    launch.appdir = "/mnt/app";
    expect(DirectoryCode::Resource, std::nullopt, "/mnt/app/usr/lib/Sel App");

    // ../lib/<product> beside the executable wins, with ".." resolved.
    root.write("lib/Sel App/marker", "");
    // bin must exist as well for a path that passes through bin and then .. to resolve to lib.
    std::filesystem::create_directories(root.path() + "/bin");
    // canonical also resolves any symlink in the temporary path, so the expected value is the
    // fully resolved one.
    auto canonical = std::filesystem::canonical(root.path() + "/lib/Sel App").string();
    expect(DirectoryCode::Resource, std::nullopt, canonical);

    // Without an executable path, even the /usr/lib fallback is not offered.
    env.executable.reset();
    expect_unknown(DirectoryCode::Resource);
}

// A path argument is folded under the resource directory: . parts are dropped, each .. becomes
// _up_, a leading / becomes _root_, and empty parts from repeated slashes vanish, so no argument
// can leave the base.
TEST_F(BaseDirectories, ResourcePathArgumentNeverLeavesTheResourceDirectory)
{
    launch.appdir = "/A";
    const std::string base = "/A/usr/lib/Sel App";
    // Nothing exists beside this executable, so the base is APPDIR followed by /usr/lib/Sel App.
    env.executable = "/nonexistent-dir/bin/app";
    struct Case {
        std::string_view path;
        std::string expected;
    };
    // For ./a/../../b, the . is dropped, a is kept and each .. turns into _up_, giving
    // a/_up_/_up_/b. Both an empty path and . give the base plus a trailing /.
    const Case cases[] = {
        { "../icons/./a.png", base + "/_up_/icons/a.png" },
        { "/etc/x", base + "/_root_/etc/x" },
        { "./a/../../b", base + "/a/_up_/_up_/b" },
        { "", base + "/" },
        { ".", base + "/" },
        { "//x//y/", base + "/_root_/x/y" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expect(DirectoryCode::Resource, c.path, c.expected);
    }
}

// A home holding a byte that is not valid UTF-8 makes the request fail with the JSON conversion
// message instead of returning the path.
TEST_F(BaseDirectories, ResultsThatAreNotUtf8AreRefused)
{
    env.variables["HOME"] = "/h\xff";
    auto resolved = resolve(DirectoryCode::Home);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message, "JSON error: path contains invalid UTF-8 characters");
}

// DirectoryCode converts from JSON only as an unsigned 16-bit integer from 1 to 23, and the error
// shows which stage refused the value.
TEST(DirectoryCodeArgument, AcceptsOneToTwentyThreeOnly)
{
    using bridge::FromJson;
    // The exact text the out-of-set error spells out after the rejected value.
    const std::string list = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";
    struct Case {
        Json value;
        std::optional<std::string> error; // none: accepted
    };
    // 65535 fits u16 and fails only the set check; 65536 and -1 fail the u16 range first; 3.5 and
    // "3" fail on their type.
    const Case cases[] = {
        { 1, std::nullopt },
        { 23, std::nullopt },
        { 0, "invalid value: 0, expected one of: " + list },
        { 24, "invalid value: 24, expected one of: " + list },
        { 65535, "invalid value: 65535, expected one of: " + list },
        { 65536, "invalid value: integer `65536`, expected u16" },
        { -1, "invalid value: integer `-1`, expected u16" },
        { 3.5, "invalid type: floating point `3.5`, expected u16" },
        { "3", "invalid type: string \"3\", expected u16" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        auto code = FromJson<DirectoryCode>::convert(c.value);
        if (c.error) {
            ASSERT_FALSE(code);
            EXPECT_EQ(code.error(), *c.error);
        } else {
            ASSERT_TRUE(code);
            // An accepted value maps to the enumerator with the same number.
            EXPECT_EQ(static_cast<std::uint16_t>(*code), c.value.get<std::uint16_t>());
        }
    }
}

// Uses the real process: variables are read from the live environment at each call, the executable
// path matches /proc/self/exe in canonical form, and the home matches getpwuid.
TEST(SystemEnvironment, ReadsVariablesAndTheExecutable)
{
    ::setenv("SELVARINE_BASE_DIR_TEST", "/v", 1);
    EXPECT_EQ(system_environment().variable("SELVARINE_BASE_DIR_TEST"), "/v");
    ::unsetenv("SELVARINE_BASE_DIR_TEST");
    EXPECT_EQ(system_environment().variable("SELVARINE_BASE_DIR_TEST"), std::nullopt);

    auto executable = system_environment().executable_path();
    ASSERT_TRUE(executable);
    EXPECT_EQ(*executable, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(system_environment().executable_path(), executable); // computed once, same answer

    // The password home is checked only when the system has an entry with a home for this user.
    const passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) {
        EXPECT_EQ(system_environment().password_home(), std::string(entry->pw_dir));
    }

    ::setenv("APPDIR", "/launch", 1);
    // capture reads APPDIR at the moment it is called, so each call sees the current environment.
    EXPECT_EQ(LaunchEnvironment::capture().appdir, "/launch");
    ::unsetenv("APPDIR");
    EXPECT_EQ(LaunchEnvironment::capture().appdir, std::nullopt);
}

} // namespace
} // namespace selvarine::native
