// URL patterns against the web-platform-tests URL Pattern data, plus this program's own
// remote-origin pattern and the regular-expression translation.

#include "base/json.h"
#include "bridge/urlpattern/url.h"
#include "bridge/urlpattern/url_pattern.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

using selvarine::Json;
using selvarine::url::Url;
using selvarine::urlpattern::UrlPattern;
using selvarine::urlpattern::UrlPatternComponentResult;
using selvarine::urlpattern::UrlPatternInit;
using selvarine::urlpattern::UrlPatternOptions;
using selvarine::urlpattern::UrlPatternResult;

namespace {

// Component names in URL order, where the index also serves as a position, as
// default_pattern_string uses to find earlier components.
constexpr const char* COMPONENTS[] = { "protocol", "username", "password", "hostname", "port", "pathname", "search",
    "hash" };

// The data holds lone UTF-16 surrogate escapes, which the JSON reader refuses; a browser
// reads them as U+FFFD, and so do we.
std::string replace_lone_surrogates(const std::string& text)
{
    // Reads four hex digits of either case starting at at, giving nullopt if the text ends first
    // or any character is not a hex digit.
    const auto hex4 = [&](size_t at) -> std::optional<unsigned> {
        if (at + 4 > text.size())
            return std::nullopt;
        unsigned value = 0;
        for (size_t i = at; i < at + 4; ++i) {
            const char c = text[i];
            value *= 16;
            if (c >= '0' && c <= '9')
                value += c - '0';
            else if (c >= 'a' && c <= 'f')
                value += c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value += c - 'A' + 10;
            else
                return std::nullopt;
        }
        return value;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        if (text[i + 1] != 'u') {
            out.append(text, i, 2); // any other escape, "\\" included
            ++i;
            continue;
        }
        auto value = hex4(i + 2);
        if (!value || *value < 0xD800 || *value > 0xDFFF) {
            out.append(text, i, 2);
            ++i;
            continue;
        }
        if (*value <= 0xDBFF && i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
            auto trail = hex4(i + 8);
            if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
                out.append(text, i, 12);
                i += 11;
                continue;
            }
        }
        // The six characters of the lone escape become the replacement; i += 5 plus the loop's ++i
        // steps past them.
        out += "\\uFFFD";
        i += 5;
    }
    return out;
}

Json load_data()
{
    std::ifstream file(std::string(SELVARINE_TESTDATA_DIR) + "/urlpattern/urlpatterntestdata.json");
    std::stringstream text;
    text << file.rdbuf();
    // Surrogates are replaced on the raw text because the reader refuses the escapes before any
    // value could be fixed.
    return Json::parse(replace_lone_surrogates(text.str()));
}

// Only members present in the object are set, so the pattern constructor can tell an absent
// component from an empty one; every present value must be a string.
UrlPatternInit init_from_json(const Json& object)
{
    UrlPatternInit init;
    const auto take = [&](const char* key, std::optional<std::string>& field) {
        if (object.contains(key))
            field = object.at(key).get<std::string>();
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

// Returns the compiled pattern string of a component by name, and any name not matched falls
// through to hash, so callers pass only names from COMPONENTS.
const std::string& getter(const UrlPattern& pattern, std::string_view component)
{
    if (component == "protocol")
        return pattern.protocol();
    if (component == "username")
        return pattern.username();
    if (component == "password")
        return pattern.password();
    if (component == "hostname")
        return pattern.hostname();
    if (component == "port")
        return pattern.port();
    if (component == "pathname")
        return pattern.pathname();
    if (component == "search")
        return pattern.search();
    return pattern.hash();
}

// Same mapping as getter, applied to a match result, with the same fall-through to hash.
const UrlPatternComponentResult& result_component(const UrlPatternResult& result, std::string_view component)
{
    if (component == "protocol")
        return result.protocol;
    if (component == "username")
        return result.username;
    if (component == "password")
        return result.password;
    if (component == "hostname")
        return result.hostname;
    if (component == "port")
        return result.port;
    if (component == "pathname")
        return result.pathname;
    if (component == "search")
        return result.search;
    return result.hash;
}

// An entry without the key lists nothing; otherwise it checks each string item of the array.
bool listed(const Json& entry, const char* key, std::string_view component)
{
    if (!entry.contains(key))
        return false;
    for (const auto& item : entry.at(key)) {
        if (item.get<std::string>() == component)
            return true;
    }
    return false;
}

// The harness's default for a component string that expected_obj leaves out.
std::string default_pattern_string(const Json& entry, size_t component_index)
{
    const std::string component = COMPONENTS[component_index];
    // A component listed as exactly empty defaults to "" before any other rule.
    if (listed(entry, "exactly_empty_components", component))
        return "";
    const Json& pattern = entry.at("pattern");
    // In a dictionary pattern, a given component is used as written.
    if (!pattern.empty() && pattern[0].is_object()) {
        if (pattern[0].contains(component))
            return pattern[0].at(component).get<std::string>();
        if (component_index >= 3) {
            static constexpr size_t EARLIER[] = { 0, 3, 4, 5, 6 };
            for (size_t earlier : EARLIER) {
                if (earlier < component_index && pattern[0].contains(COMPONENTS[earlier]))
                    return "*";
            }
        }
    }
    // The base comes from baseURL in a dictionary or from a second string argument, and username
    // and password never inherit from it.
    std::optional<std::string> base;
    if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL"))
        base = pattern[0].at("baseURL").get<std::string>();
    else if (pattern.size() > 1 && pattern[1].is_string())
        base = pattern[1].get<std::string>();
    if (base && component != "username" && component != "password") {
        auto url = Url::parse(*base);
        if (url) {
            if (component == "protocol")
                return std::string(url->scheme());
            if (component == "hostname")
                return std::string(url->host());
            if (component == "port")
                return std::string(url->port());
            if (component == "pathname")
                return std::string(url->pathname());
            if (component == "search")
                return std::string(url->query().value_or(""));
            // Everything after search is hash here, taken from the base fragment or "" when the
            // base has none.
            return std::string(url->fragment().value_or(""));
        }
    }
    // With no base, or a base that does not parse, the default is the wildcard.
    return "*";
}

// Skip marks entries whose argument order the typed interface cannot express.
enum class Outcome { Pass, Fail, Skip };

struct Verdict {
    Outcome outcome;
    std::string detail;
};

// Writes groups as {name:"value",...}, with undefined for a group that took no part, in the
// result's own order, for failure text.
std::string describe_groups(const UrlPatternComponentResult& component)
{
    std::string out = "{";
    for (const auto& [name, value] : component.groups)
        out += name + ":" + (value ? "\"" + *value + "\"" : "undefined") + ",";
    return out + "}";
}

// Builds the pattern from the entry's arguments and compares each compiled component string with
// expected_obj or its default. It then runs test and exec on the inputs and compares them with
// expected_match. problems collects every mismatch, so one failing entry reports all of them at
// once.
Verdict run_entry(const Json& entry)
{
    const Json& args = entry.at("pattern");
    // Two entries pass arguments in an order that the typed interface cannot express.
    if (args.size() == 2 && args[0].is_object() && args[1].is_string())
        return { Outcome::Skip, "a base URL string with a dictionary pattern cannot be written in the C++ API" };
    if (args.size() == 3 && args[1].is_object())
        return { Outcome::Skip, "options before the base URL cannot be written in the C++ API" };

    UrlPatternOptions options;
    // ignoreCase may sit in any object argument, including a dictionary pattern itself, so every
    // argument is scanned.
    for (const auto& arg : args) {
        if (arg.is_object() && arg.contains("ignoreCase"))
            options.ignore_case = arg.at("ignoreCase").get<bool>();
    }
    // Starts as a failure, which each branch below replaces.
    selvarine::Result<UrlPattern> pattern = selvarine::fail("no pattern");
    // No arguments give an all-default dictionary. A string pattern may take a string base URL
    // second. Otherwise the first argument is a dictionary.
    if (args.empty()) {
        pattern = UrlPattern::create(UrlPatternInit {}, options);
    } else if (args[0].is_string()) {
        std::optional<std::string> base;
        if (args.size() > 1 && args[1].is_string())
            base = args[1].get<std::string>();
        pattern = UrlPattern::create(args[0].get<std::string>(),
            base ? std::optional<std::string_view>(*base) : std::nullopt, options);
    } else {
        pattern = UrlPattern::create(init_from_json(args[0]), options);
    }

    const Json expected_obj = entry.value("expected_obj", Json());
    // An expected_obj of "error" means construction must fail, and nothing else in the entry is
    // checked then.
    if (expected_obj.is_string() && expected_obj.get<std::string>() == "error") {
        if (pattern)
            return { Outcome::Fail, "constructor should fail" };
        return { Outcome::Pass, "" };
    }
    if (!pattern)
        return { Outcome::Fail, "constructor failed: " + pattern.error().message };

    std::string problems;
    // Pattern strings are checked even for entries that expect a match, using the defaults when
    // expected_obj leaves a component out.
    for (size_t i = 0; i < 8; ++i) {
        const std::string component = COMPONENTS[i];
        std::string expected = (expected_obj.is_object() && expected_obj.contains(component))
            ? expected_obj.at(component).get<std::string>()
            : default_pattern_string(entry, i);
        const std::string& got = getter(*pattern, component);
        if (got != expected)
            problems += component + " pattern: got \"" + got + "\" want \"" + expected + "\"; ";
    }

    // Entries without inputs or expected_match check only construction and the pattern strings.
    if (!entry.contains("inputs") || !entry.contains("expected_match"))
        return { problems.empty() ? Outcome::Pass : Outcome::Fail, problems };

    const Json& inputs = entry.at("inputs");
    // Both start as success and are reassigned in whichever branch runs, so only that branch's
    // results decide.
    selvarine::Result<bool> tested = false;
    selvarine::Result<std::optional<UrlPatternResult>> executed = std::optional<UrlPatternResult>();
    // No inputs or a dictionary input go through the UrlPatternInit overloads, and a string input
    // through the string overloads; in both, a second input is a base URL string.
    if (inputs.empty() || inputs[0].is_object()) {
        const UrlPatternInit init = inputs.empty() ? UrlPatternInit {} : init_from_json(inputs[0]);
        std::optional<std::string> base;
        if (inputs.size() > 1)
            base = inputs[1].get<std::string>();
        const auto base_view = base ? std::optional<std::string_view>(*base) : std::nullopt;
        tested = pattern->test(init, base_view);
        executed = pattern->exec(init, base_view);
    } else {
        std::optional<std::string> base;
        if (inputs.size() > 1)
            base = inputs[1].get<std::string>();
        const auto base_view = base ? std::optional<std::string_view>(*base) : std::nullopt;
        tested = pattern->test(inputs[0].get<std::string>(), base_view);
        executed = pattern->exec(inputs[0].get<std::string>(), base_view);
        // The program's own entry point: a parsed URL.
        if (!base) {
            // Without a base, whenever the input parses as a URL and test succeeded, the Url
            // overload must give the same answer as the string one.
            if (auto url = Url::parse(inputs[0].get<std::string>()); url && tested
                && pattern->test(*url) != *tested)
                problems += "test(Url) disagrees with test(string); ";
        }
    }

    const Json& expected_match = entry.at("expected_match");
    // A string expected_match marks inputs that must make test and exec fail outright, not merely
    // not match.
    if (expected_match.is_string()) {
        if (tested || executed)
            problems += "test/exec should fail; ";
        return { problems.empty() ? Outcome::Pass : Outcome::Fail, problems };
    }
    if (!tested || !executed)
        return { Outcome::Fail, problems + "test/exec failed unexpectedly" };
    // null means both succeed without a match: test false and exec empty.
    if (expected_match.is_null()) {
        if (*tested)
            problems += "test() should be false; ";
        if (executed->has_value())
            problems += "exec() should be null; ";
        return { problems.empty() ? Outcome::Pass : Outcome::Fail, problems };
    }
    if (!*tested)
        problems += "test() should be true; ";
    if (!executed->has_value())
        return { Outcome::Fail, problems + "exec() should match" };
    // Each component's wanted input and groups come from expected_match. A component it omits
    // wants an empty input and, unless listed as exactly empty, a single group "0" holding "".
    for (const char* component : COMPONENTS) {
        const UrlPatternComponentResult& got = result_component(**executed, component);
        std::string want_input;
        std::map<std::string, std::optional<std::string>> want_groups;
        if (expected_match.contains(component)) {
            const Json& want = expected_match.at(component);
            want_input = want.at("input").get<std::string>();
            for (const auto& [name, value] : want.at("groups").items())
                want_groups[name] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
        } else if (!listed(entry, "exactly_empty_components", component)) {
            want_groups["0"] = "";
        }
        // Copying into a map makes the comparison ignore group order.
        std::map<std::string, std::optional<std::string>> got_groups(got.groups.begin(), got.groups.end());
        if (got.input != want_input)
            problems += std::string(component) + " input: got \"" + got.input + "\" want \"" + want_input + "\"; ";
        if (got_groups != want_groups)
            problems += std::string(component) + " groups differ: got " + describe_groups(got) + "; ";
    }
    return { problems.empty() ? Outcome::Pass : Outcome::Fail, problems };
}

// True for entries whose pattern is a single constructor string and whose input, if any, is a
// single URL string.
bool is_constructor_string_with_url_string_input(const Json& entry)
{
    const Json& args = entry.at("pattern");
    if (args.size() != 1 || !args[0].is_string())
        return false;
    if (!entry.contains("inputs"))
        return true;
    const Json& inputs = entry.at("inputs");
    return inputs.size() == 1 && inputs[0].is_string();
}

} // namespace

TEST(UrlPatternTestData, EveryEntryOfTheWebPlatformData)
{
    const Json data = load_data();
    // The count pins the data file's size, so a changed file shows up as a failure here.
    ASSERT_EQ(data.size(), 369u);
    size_t passed = 0, skipped = 0, subset_total = 0, subset_passed = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const Json& entry = data[i];
        const bool in_subset = is_constructor_string_with_url_string_input(entry);
        subset_total += in_subset;
        const Verdict verdict = run_entry(entry);
        // Skips are printed and passes counted. Each failure is recorded with its index and full
        // entry, and the loop goes on to the next entry.
        switch (verdict.outcome) {
        case Outcome::Pass:
            ++passed;
            subset_passed += in_subset;
            break;
        case Outcome::Skip:
            ++skipped;
            std::cout << "skipped #" << i << ": " << verdict.detail << "\n";
            break;
        case Outcome::Fail:
            ADD_FAILURE() << "#" << i << " " << entry.dump() << "\n    " << verdict.detail;
            break;
        }
    }
    std::cout << "urlpatterntestdata.json: " << passed << " of " << data.size() << " entries pass, " << skipped
              << " skipped; constructor strings with URL-string inputs: " << subset_passed << " of " << subset_total
              << "\n";
    // This subset is never skipped, so it must pass in full.
    EXPECT_EQ(subset_passed, subset_total);
}

namespace {

// The single remote-origin pattern that the cases below check.
constexpr const char* MAKER_PATTERN = "https://korvelin.quintarelvos.fr/*";

// What the access table does before compiling a remote pattern: no, empty or "/"
// pathname becomes "*"; no or empty search and hash become "*".
UrlPattern compile_access_pattern(std::string_view source)
{
    // Parses the source and then fills in wildcards before compiling.
    auto init = UrlPattern::parse_constructor_string(source);
    EXPECT_TRUE(init.has_value()) << source;
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
        init->pathname = "*";
    if (!init->search || init->search->empty())
        init->search = "*";
    if (!init->hash || init->hash->empty())
        init->hash = "*";
    auto pattern = UrlPattern::create(*init);
    EXPECT_TRUE(pattern.has_value()) << (pattern ? "" : pattern.error().message);
    return std::move(*pattern);
}

bool accepts(const UrlPattern& pattern, std::string_view input)
{
    // Input that does not parse as a URL is simply not accepted.
    auto url = Url::parse(input);
    return url && pattern.test(*url);
}

} // namespace

TEST(UrlPattern, MakerPatternAdmitsOnlyTheMakerSite)
{
    struct Case {
        const char* url;
        bool accepted;
    };
    // Refusals cover another scheme, a non-default port, the host placed in the path or the
    // userinfo, a longer, prefixed or suffixed host, a trailing dot and a hyphen in place of a
    // dot.
    const Case cases[] = {
        {"https://korvelin.quintarelvos.fr/", true},
        {"https://korvelin.quintarelvos.fr", true},
        {"https://korvelin.quintarelvos.fr/selvarine.php", true},
        {"https://korvelin.quintarelvos.fr/a/b/c?x=1&y=%20#frag", true},
        {"https://korvelin.quintarelvos.fr/?#", true},
        {"https://KORVELIN.Quintarelvos.FR/page", true}, // hosts are case-folded by the parser
        {"https://korvelin.quintarelvos.fr:443/", true}, // the default port is no port
        {"http://korvelin.quintarelvos.fr/", false},
        {"wss://korvelin.quintarelvos.fr/", false},
        {"https://korvelin.quintarelvos.fr:8443/", false},
        {"https://korvelin.quintarelvos.fr:80/", false},
        {"https://evil.example/", false},
        {"https://evil.example/korvelin.quintarelvos.fr/", false},
        {"https://korvelin.quintarelvos.fr.evil.example/", false},
        {"https://sub.korvelin.quintarelvos.fr/", false},
        {"https://evilkorvelin.quintarelvos.fr/", false},
        {"https://korvelin.quintarelvos.fr./", false},
        {"https://korvelin-quintarelvos.fr/", false},
        {"https://korvelin.quintarelvos.fr@evil.example/", false}, // userinfo, other host
        {"orvan://localhost/index.html", false},
        {"file:///korvelin.quintarelvos.fr/", false},
    };
    const UrlPattern direct = *UrlPattern::compile(MAKER_PATTERN);
    const UrlPattern completed = compile_access_pattern(MAKER_PATTERN);
    const UrlPattern bare_host = compile_access_pattern("https://korvelin.quintarelvos.fr");
    // All three compiled forms must agree on every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(accepts(direct, c.url), c.accepted);
        EXPECT_EQ(accepts(completed, c.url), c.accepted);
        EXPECT_EQ(accepts(bare_host, c.url), c.accepted);
    }
}

TEST(UrlPattern, ConstructorStringSplitsComponents)
{
    auto init = UrlPattern::parse_constructor_string(MAKER_PATTERN);
    ASSERT_TRUE(init.has_value());
    EXPECT_EQ(init->protocol, "https");
    EXPECT_EQ(init->hostname, "korvelin.quintarelvos.fr");
    // A port is set to empty once a host is seen, while search, hash and username, never reached,
    // stay unset.
    EXPECT_EQ(init->port, ""); // a host without port means the default port only
    EXPECT_EQ(init->pathname, "/*");
    EXPECT_FALSE(init->search.has_value());
    EXPECT_FALSE(init->hash.has_value());
    EXPECT_FALSE(init->username.has_value());

    // compile fills unset search and hash with "*", while the empty port stays empty, so only the
    // default port matches.
    auto pattern = UrlPattern::compile(MAKER_PATTERN);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(pattern->protocol(), "https");
    EXPECT_EQ(pattern->hostname(), "korvelin.quintarelvos.fr");
    EXPECT_EQ(pattern->port(), "");
    EXPECT_EQ(pattern->pathname(), "/*");
    EXPECT_EQ(pattern->search(), "*");
    EXPECT_EQ(pattern->hash(), "*");
    // Plain wildcards and fixed text involve no regexp groups.
    EXPECT_FALSE(pattern->has_regexp_groups());

    // Without a base URL a relative pattern has no protocol and is refused.
    for (const char* relative : {"/foo", "example.com/foo", "*"}) {
        SCOPED_TRACE(relative);
        EXPECT_FALSE(UrlPattern::parse_constructor_string(relative).has_value());
        EXPECT_FALSE(UrlPattern::compile(relative).has_value());
    }
}

TEST(UrlPattern, SearchIsCanonicalisedAsInASpecialUrl)
{
    // A quote in a query of a special URL is percent-encoded by the URL parser; the
    // pattern must be written the same way or such URLs could never match.
    auto pattern = UrlPattern::compile("https://example.com/x?q=a'b");
    ASSERT_TRUE(pattern.has_value());
    // The quote appears as %27 in the compiled search string, the same form the URL parser gives
    // the query.
    EXPECT_EQ(pattern->search(), "q=a%27b");
    auto url = Url::parse("https://example.com/x?q=a'b");
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(pattern->test(*url));
}

TEST(UrlPattern, RegexpGroupsTranslateOrAreRefused)
{
    struct Case {
        const char* pattern;
        bool compiles;
        const char* url; // checked when compiles
        bool matches;
    };
    const Case cases[] = {
        {"https://h/:id(\\d+)", true, "https://h/42", true},
        {"https://h/:id(\\d+)", true, "https://h/4x", false},
        {"https://h/(\\p{Lu}+)", true, "https://h/ABC", true},
        {"https://h/(\\p{Lu}+)", true, "https://h/AbC", false},
        {"https://h/(\\p{General_Category=Decimal_Number}+)", true, "https://h/123", true},
        {"https://h/([\\w--[a-z]]+)", true, "https://h/AB_9", true},
        {"https://h/([\\w--[a-z]]+)", true, "https://h/ABc", false},
        {"https://h/([^a-c]+)", true, "https://h/xyz", true},
        {"https://h/([^a-c]+)", true, "https://h/xbz", false},
        {"https://h/((?i:ab)c)", true, "https://h/ABc", true},
        {"https://h/((?i:ab)c)", true, "https://h/ABC", false},
        {"https://h/(a|b)/x", true, "https://h/b/x", true},
        {"https://h/(\\u{61}\\x62\\u0063)", true, "https://h/abc", true},
        {"https://h/(\\.)", true, "https://h/%2e", false},
        {"https://h/((?<inner>a)b)", true, "https://h/ab", true}, // inner names do not capture
        {"https://h/((?:a)\\1)", false, nullptr, false}, // back-reference
        {"https://h/((?:a)\\k<x>)", false, nullptr, false},
        {"https://h/((?=a)a)", false, nullptr, false}, // look-ahead
        {"https://h/((?!a)b)", false, nullptr, false},
        {"https://h/((?<=a)b)", false, nullptr, false}, // look-behind
        {"https://h/((?<!a)b)", false, nullptr, false},
        {"https://h/(a{2000})", false, nullptr, false}, // beyond RE2's repetition limit
        {"https://h/(a{3,2})", false, nullptr, false},
        {"https://h/(a**)", false, nullptr, false},
        {"https://h/(])", false, nullptr, false},
        {"https://h/({)", false, nullptr, false},
        {"https://h/([a-])", false, nullptr, false}, // "-" must be escaped with the v flag
        {"https://h/([a&&&b])", false, nullptr, false},
        {"https://h/([\\q{abc}])", false, nullptr, false}, // class strings are not supported
        {"https://h/(\\p{Nonexistent})", false, nullptr, false},
        {"https://h/(\\c)", false, nullptr, false},
        {"https://h/((?m:^a))", false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto pattern = UrlPattern::compile(c.pattern);
        ASSERT_EQ(pattern.has_value(), c.compiles) << (pattern ? "" : pattern.error().message);
        if (!c.compiles)
            continue;
        // Every compiling case uses a custom regexp, so has_regexp_groups is true for each.
        EXPECT_TRUE(pattern->has_regexp_groups());
        EXPECT_EQ(accepts(*pattern, c.url), c.matches);
    }
}

TEST(UrlPattern, ExecReportsGroupsByNameAndIndex)
{
    // "*?" would be an optional wildcard: the "?" that starts the search is escaped.
    auto pattern = UrlPattern::compile("https://:sub.example.com/:section/*\\?q=:query");
    ASSERT_TRUE(pattern.has_value());
    auto result = pattern->exec("https://docs.example.com/guide/intro/part?q=url");
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    const UrlPatternResult& match = **result;
    using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // Named groups keep their names, and the "*" wildcard is numbered from "0"; the pathname input
    // is the path alone, without host or query.
    EXPECT_EQ(match.hostname.groups, (Groups {{"sub", "docs"}}));
    EXPECT_EQ(match.pathname.groups, (Groups {{"section", "guide"}, {"0", "intro/part"}}));
    EXPECT_EQ(match.search.groups, (Groups {{"query", "url"}}));
    EXPECT_EQ(match.pathname.input, "/guide/intro/part");

    // An optional group that does not take part has no value, not an empty one.
    auto optional = UrlPattern::compile("https://h/a/:x?");
    ASSERT_TRUE(optional.has_value());
    auto none = optional->exec("https://h/a");
    ASSERT_TRUE(none && none->has_value());
    // The optional :x has no value when it takes no part in the match, not an empty one.
    EXPECT_EQ((*none)->pathname.groups, (Groups {{"x", std::nullopt}}));
}

TEST(UrlPattern, IgnoreCaseOption)
{
    auto sensitive = UrlPattern::create("https://example.com/Foo/:x", std::nullopt);
    auto insensitive = UrlPattern::create("https://example.com/Foo/:x", std::nullopt, {.ignore_case = true});
    ASSERT_TRUE(sensitive && insensitive);
    // Case folding applies to the fixed pathname text "Foo", not only to the named part.
    EXPECT_FALSE(accepts(*sensitive, "https://example.com/foo/1"));
    EXPECT_TRUE(accepts(*insensitive, "https://example.com/foo/1"));
    EXPECT_TRUE(accepts(*insensitive, "https://example.com/FOO/1"));
}

TEST(UrlPattern, CopiesShareTheCompiledMatcher)
{
    auto original = UrlPattern::compile("https://example.com/:a(\\d+)");
    ASSERT_TRUE(original.has_value());
    const UrlPattern copy = *original;
    original = *UrlPattern::compile("https://other.org/*");
    // The copy still matches its own source after the original is reassigned, so assignment leaves
    // the copy's compiled state alone.
    EXPECT_TRUE(accepts(copy, "https://example.com/12"));
    EXPECT_FALSE(accepts(copy, "https://other.org/12"));
    EXPECT_TRUE(accepts(*original, "https://other.org/12"));
}

TEST(UrlPattern, AdversarialExpressionsMatchInLinearTime)
{
    // Each of these takes exponential time in a backtracking engine on a long run of
    // "a" followed by a mismatch; RE2 answers directly.
    const std::string input = "https://h/" + std::string(20000, 'a') + "!";
    // Nested quantifiers, overlapping alternation, many wildcards and repeated named parts in one
    // path; each must compile and reject the 20001-character path.
    for (const char* source : {"https://h/((?:a+)+b)", "https://h/((?:a|aa)*b)", "https://h/((?:a*)*b)",
             "https://h/*a*a*a*a*a*a*a*a*a*a*b", "https://h/:x+a:y+a:z+b"}) {
        SCOPED_TRACE(source);
        auto pattern = UrlPattern::compile(source);
        ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
        EXPECT_FALSE(accepts(*pattern, input));
    }
}

TEST(UrlPattern, UnprocessableInputsDoNotMatch)
{
    auto pattern = UrlPattern::compile("https://example.com/*");
    ASSERT_TRUE(pattern.has_value());
    // test answers false, not an error, when the input or its base cannot be parsed.
    EXPECT_EQ(pattern->test("not a url"), false);
    EXPECT_EQ(pattern->test("/relative"), false);
    EXPECT_EQ(pattern->test("/path", "also not a url"), false);
    // A relative path resolves against a valid base and then matches.
    EXPECT_EQ(pattern->test("/path", "https://example.com/base"), true);
    UrlPatternInit bad_port;
    // 99999 exceeds 65535, so no URL can be formed from this dictionary and test gives false.
    bad_port.port = "99999";
    EXPECT_EQ(pattern->test(bad_port), false);
    // A base URL string next to a dictionary is a usage error, not a mismatch.
    EXPECT_FALSE(pattern->test(UrlPatternInit {}, "https://example.com/").has_value());
}
