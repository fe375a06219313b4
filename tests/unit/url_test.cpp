// The URL parser against the web-platform-tests URL data, plus the accessors the rest
// of the program relies on.

#include "base/json.h"
#include "bridge/urlpattern/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using selvarine::Json;
using selvarine::url::Url;

namespace {

Json load_json(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return Json::parse(text.str());
}

// The URL API getters as the data states them.
struct Getters {
    std::string href, protocol, username, password, host, hostname, port, pathname, search, hash, origin;
};

Getters getters_of(const Url& url)
{
    Getters g;
    g.href = url.href();
    g.protocol = std::string(url.scheme()) + ":";
    g.username = url.username();
    g.password = url.password();
    g.hostname = url.host();
    g.port = url.port();
    g.host = g.hostname + (g.port.empty() ? "" : ":" + g.port);
    g.pathname = url.pathname();
    auto query = url.query();
    g.search = (query && !query->empty()) ? "?" + std::string(*query) : "";
    auto fragment = url.fragment();
    g.hash = (fragment && !fragment->empty()) ? "#" + std::string(*fragment) : "";
    g.origin = url.origin();
    return g;
}

// Returns an empty string when the entry passes, else what went wrong.
std::string check_entry(const Json& entry)
{
    const std::string input = entry.at("input").get<std::string>();
    std::optional<Url> base;
    if (!entry.at("base").is_null()) {
        auto parsed = Url::parse(entry.at("base").get<std::string>());
        if (!parsed)
            return "base failed to parse";
        base = std::move(*parsed);
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (entry.value("failure", false))
        return url ? "parsed as " + url->href() + " but should fail" : "";
    if (!url)
        return "failed to parse, expected " + entry.at("href").get<std::string>();
    const Getters got = getters_of(*url);
    std::string problems;
    const auto expect = [&](const char* key, const std::string& value) {
        if (entry.contains(key) && entry.at(key).get<std::string>() != value)
            problems += std::string(key) + ": got \"" + value + "\" want \"" + entry.at(key).get<std::string>() + "\"; ";
    };
    expect("href", got.href);
    expect("protocol", got.protocol);
    expect("username", got.username);
    expect("password", got.password);
    expect("host", got.host);
    expect("hostname", got.hostname);
    expect("port", got.port);
    expect("pathname", got.pathname);
    expect("search", got.search);
    expect("hash", got.hash);
    expect("origin", got.origin);
    // The serialisation must be stable: parsing the href again gives the same URL.
    if (problems.empty()) {
        auto again = Url::parse(got.href);
        if (!again || again->href() != got.href)
            problems += "href does not reparse to itself; ";
    }
    return problems;
}

} // namespace

TEST(UrlTestData, EveryEntryOfTheWebPlatformData)
{
    const Json data = load_json(std::string(SELVARINE_TESTDATA_DIR) + "/url/urltestdata.json");
    size_t total = 0, passed = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const Json& entry = data[i];
        if (!entry.is_object())
            continue; // section comments
        ++total;
        const std::string problem = check_entry(entry);
        if (problem.empty()) {
            ++passed;
            continue;
        }
        ADD_FAILURE() << "#" << i << " input " << entry.at("input").dump() << " base " << entry.at("base").dump()
                      << ": " << problem;
    }
    std::cout << "urltestdata.json: " << passed << " of " << total << " entries pass\n";
    EXPECT_EQ(total, 891u);
}

TEST(Url, ComponentAccessors)
{
    auto url = Url::parse("https://user:pa%20ss@Example.COM:8443/a/./b/../c?q=1#frag");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://user:pa%20ss@example.com:8443/a/c?q=1#frag");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->username(), "user");
    EXPECT_EQ(url->password(), "pa%20ss");
    EXPECT_TRUE(url->has_host());
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->pathname(), "/a/c");
    EXPECT_EQ(url->query(), "q=1");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->origin(), "https://example.com:8443");
    EXPECT_FALSE(url->has_opaque_path());
}

TEST(Url, AbsentAndEmptyComponentsDiffer)
{
    struct Case {
        const char* input;
        bool has_host;
        bool has_query;
        bool has_fragment;
    };
    const Case cases[] = {
        {"https://example.com/", true, false, false},
        {"https://example.com/?#", true, true, true},
        {"mailto:someone@example.com", false, false, false},
        {"foo://", true, false, false},
        {"file:///etc/hosts", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->has_host(), c.has_host);
        EXPECT_EQ(url->query().has_value(), c.has_query);
        EXPECT_EQ(url->fragment().has_value(), c.has_fragment);
    }
}

TEST(Url, DefaultPortIsDroppedAndOpaquePathsKept)
{
    auto url = Url::parse("HTTPS://example.com:443/x");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->port(), "");
    EXPECT_EQ(url->href(), "https://example.com/x");

    auto opaque = Url::parse("data:text/plain,a b");
    ASSERT_TRUE(opaque.has_value());
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_EQ(opaque->pathname(), "text/plain,a b");
    EXPECT_EQ(opaque->origin(), "null");
}

TEST(Url, RelativeResolutionAgainstAParsedBase)
{
    auto base = Url::parse("https://example.com/dir/page.html?x#y");
    ASSERT_TRUE(base.has_value());
    struct Case {
        const char* input;
        const char* href;
    };
    const Case cases[] = {
        {"other.html", "https://example.com/dir/other.html"},
        {"../up", "https://example.com/up"},
        {"?q", "https://example.com/dir/page.html?q"},
        {"#f", "https://example.com/dir/page.html?x#f"},
        {"//other.org/p", "https://other.org/p"},
        {"", "https://example.com/dir/page.html?x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input, &*base);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), c.href);
    }
    EXPECT_FALSE(Url::parse("relative/only").has_value());
}

TEST(Url, AnInputWithoutSchemeNeedsABase)
{
    // A scheme-relative or path-only string is refused without a base, never guessed.
    for (const char* input : {"//example.com/", "/path", "example.com", ""}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(Url::parse(input).has_value());
    }
}

TEST(Url, InternationalDomainNamesFollowNonTransitionalProcessing)
{
    struct Case {
        const char* input;
        const char* href; // nullptr: must fail
    };
    const Case cases[] = {
        {"http://faß.de/", "http://xn--fa-hia.de/"}, // kept, not mapped to "ss"
        {"http://☃.net/", "http://xn--n3h.net/"}, // symbols are valid under UTS #46
        {"http://ＥＸＡＭＰＬＥ。com/", "http://example.com/"}, // width mapping, ideographic full stop
        {"http://-é.com/", "http://xn----bga.com/"}, // hyphen checks are off
        {"http://é-.com/", "http://xn----9fa.com/"},
        {"http://ab--é.com/", "http://xn--ab---epa.com/"},
        {"http://éaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/",
            "http://xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-9cg/"}, // no length limit
        {"http://XN--ZCA.com/", "http://xn--zca.com/"},
        {"http://a\xE2\x80\x8C" "b.com/", nullptr}, // ZWNJ outside its allowed context
        {"http://\xD9\xA1" "a.com/", nullptr}, // bidi rule: Arabic digit followed by Latin
        {"http://\xEF\xBF\xBD.com/", nullptr}, // U+FFFD is never valid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        if (!c.href) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), c.href);
    }
}
