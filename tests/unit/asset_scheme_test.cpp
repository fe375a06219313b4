#include "bridge/asset_scheme.h"
#include "host/drop_paths.h"

#include <gtest/gtest.h>

#include <map>

namespace selvarine::bridge {
namespace {

// The lookup closure captures this, so the store must outlive it; std::less<> lets find take a
// string_view key without building a string.
struct FakeStore {
    std::map<std::string, std::string, std::less<>> files;
    std::vector<std::string> asked;
    AssetLookup lookup()
    {
        return [this](std::string_view key) -> std::optional<std::string> {
            asked.emplace_back(key);
            auto found = files.find(key);
            return found == files.end() ? std::nullopt : std::optional(found->second);
        };
    }
};

// Only host localhost yields a path; a URL with no slash after the host gives "", and so does any
// other host.
TEST(AssetScheme, RequestPathCutsQueryAndFragment)
{
    EXPECT_EQ(asset_request_path("orvan://localhost"), "");
    EXPECT_EQ(asset_request_path("orvan://localhost/"), "/");
    EXPECT_EQ(asset_request_path("orvan://localhost/a/b?x=1#y"), "/a/b");
    EXPECT_EQ(asset_request_path("orvan://other/a"), "");
}

// Order: the path with its trailing slash trimmed, then with ".html", then "/index.html" under it,
// then the root "/index.html"; the walk stops at the first hit. Paths are percent-decoded before
// the lookup.
TEST(AssetScheme, LookupTriesPathThenHtmlThenIndexThenRootIndex)
{
    FakeStore store;
    store.files["/index.html"] = "<!doctype html>";
    auto asset = lookup_asset("/docs/", store.lookup());
    ASSERT_TRUE(asset);
    EXPECT_EQ(store.asked, (std::vector<std::string> { "/docs", "/docs.html", "/docs/index.html", "/index.html" }));

    store.files["/docs.html"] = "docs";
    store.asked.clear();
    ASSERT_TRUE(lookup_asset("/docs", store.lookup()));
    EXPECT_EQ(store.asked, (std::vector<std::string> { "/docs", "/docs.html" }));

    store.asked.clear();
    ASSERT_TRUE(lookup_asset("", store.lookup()));
    EXPECT_EQ(store.asked.front(), "/index.html");

    store.asked.clear();
    ASSERT_TRUE(lookup_asset("/a%20b", store.lookup()));
    EXPECT_EQ(store.asked.front(), "/a b");
}

// The message names the path without its leading slash.
TEST(AssetScheme, MissingAssetNamesThePath)
{
    FakeStore store;
    auto asset = lookup_asset("/x.js", store.lookup());
    ASSERT_FALSE(asset);
    EXPECT_EQ(asset.error().message, "asset not found: x.js");
}

// An HTML doctype, in any letter case, or the PNG signature decides the type even against the
// file's extension.
TEST(AssetScheme, SignatureBeforeExtension)
{
    for (const char* doctype : { "<!doctype html>\n<p>x", "<!DOCTYPE HTML><p>x", "<!DocType Html><p>x" }) {
        EXPECT_EQ(asset_content_type("app.js", doctype), "text/html") << doctype;
        EXPECT_EQ(asset_content_type("index.html", doctype), "text/html") << doctype;
    }
    EXPECT_EQ(asset_content_type("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), "image/png");
}

// An unknown extension or none at all falls back to text/html, and .svg is exempt from sniffing.
TEST(AssetScheme, ExtensionTableForUnrecognisedContent)
{
    const std::pair<const char*, const char*> cases[] = {
        { "a.css", "text/css" }, { "a.less", "text/css" }, { "a.csv", "text/csv" }, { "a.js", "text/javascript" },
        { "a.mjs", "text/javascript" }, { "a.json", "application/json" }, { "a.jsonld", "application/ld+json" },
        { "a.txt", "text/plain" }, { "a.bin", "application/octet-stream" }, { "a.svg", "image/svg+xml" },
        { "a.unknown", "text/html" }, { "noextension", "text/html" },
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(asset_content_type(path, "plain words"), type) << path;
    // An .svg is never sniffed, whatever its bytes.
    EXPECT_EQ(asset_content_type("a.svg", "<!doctype html>"), "image/svg+xml");
}

// The default port 443 is dropped, and URLs like data: and about: have the origin "null".
TEST(AssetScheme, WindowOrigin)
{
    EXPECT_EQ(window_origin("https://korvelin.quintarelvos.fr/selvarine.php"), "https://korvelin.quintarelvos.fr");
    EXPECT_EQ(window_origin("http://127.0.0.1:47811/x"), "http://127.0.0.1:47811");
    EXPECT_EQ(window_origin("https://example.com:443/"), "https://example.com");
    EXPECT_EQ(window_origin("data:text/html,x"), "null");
    EXPECT_EQ(window_origin("about:blank"), "null");
}

TEST(DropPaths, UriListBecomesDecodedPaths)
{
    EXPECT_EQ(host::drop_uri_to_path("file:///tmp/a%20b.txt"), "/tmp/a b.txt");
    EXPECT_EQ(host::drop_uri_to_path("/already/plain"), "/already/plain");
    EXPECT_EQ(host::drop_uri_to_path("file:///bad%FF"), "/bad\xEF\xBF\xBD");
    EXPECT_EQ(host::parse_uri_list("# comment\r\nfile:///a\r\nfile:///b%25\n\n"),
        (std::vector<std::string> { "/a", "/b%" }));
}

} // namespace
} // namespace selvarine::bridge
