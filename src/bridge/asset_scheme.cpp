/*
 * Serves the app-asset origin. asset_request_path takes the path from a request URL, and
 * lookup_asset decodes it and tries a fixed series of store keys. asset_content_type chooses the
 * MIME type by HTML sniffing first, then the platform's content-type guess, then the file
 * extension. window_origin separately reduces a URL to scheme, host and port, or to "null".
 */
#include "bridge/asset_scheme.h"

#include "bridge/urlpattern/url.h"
#include "base/percent.h"
#include "bridge/http_text.h"

#include <gio/gio.h>

#include <array>
#include <utility>

namespace selvarine::bridge {

namespace {

std::string extension_content_type(std::string_view path)
{
    // The extension is whatever follows the last dot in the whole path, so "dir.v2/file" yields
    // "v2/file", which matches nothing.
    size_t dot = path.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view {} : path.substr(dot + 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> TABLE { {
        { "bin", "application/octet-stream" },
        { "css", "text/css" }, { "less", "text/css" }, { "sass", "text/css" }, { "styl", "text/css" },
        { "csv", "text/csv" },
        { "html", "text/html" },
        { "ico", "image/vnd.microsoft.icon" },
        { "js", "text/javascript" }, { "mjs", "text/javascript" },
        { "json", "application/json" },
        { "jsonld", "application/ld+json" },
        { "mp4", "video/mp4" },
        { "rtf", "application/rtf" },
        { "svg", "image/svg+xml" },
        { "txt", "text/plain" },
    } };
    // The search is linear. A path with no dot, or an unknown extension, falls back to text/html.
    if (dot != std::string_view::npos)
        for (const auto& [key, type] : TABLE)
            if (key == extension)
                return std::string(type);
    return "text/html";
}

// HTML by the web's sniffing rules: after leading whitespace, one of these openings in
// any letter case, followed by a space or '>'. The platform's sniffer knows only a few
// letter cases of them.
bool looks_like_html(std::string_view bytes)
{
    static constexpr std::string_view OPENINGS[] = { "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1",
        "<div", "<font", "<table", "<a", "<style", "<title", "<b", "<body", "<br", "<p", "<!--" };
    // Leading whitespace is skipped. Empty or all-whitespace data is never HTML.
    size_t start = bytes.find_first_not_of(" \t\n\f\r");
    if (start == std::string_view::npos)
        return false;
    bytes.remove_prefix(start);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::string_view opening : OPENINGS) {
        // The data must be longer than the opening, so that the character after it can be checked.
        if (bytes.size() <= opening.size())
            continue;
        bool same = true;
        // Only the input is lower-cased; the openings are already written in lower case.
        for (size_t i = 0; i < opening.size() && same; ++i)
            same = lower(bytes[i]) == opening[i];
        char next = bytes[opening.size()];
        // "<!--" needs no delimiter. The others need a space or '>', so "  <HTML>" matches but
        // "<brand" does not count as "<br".
        if (same && (opening == "<!--" || next == ' ' || next == '>'))
            return true;
    }
    return false;
}

} // namespace

std::string asset_request_path(std::string_view request_url)
{
    request_url = request_url.substr(0, request_url.find_first_of("?#"));
    if (request_url.starts_with(APP_ASSET_ORIGIN) && request_url.size() > APP_ASSET_ORIGIN.size())
        return std::string(request_url.substr(APP_ASSET_ORIGIN.size()));
    return {};
}

Result<Asset> lookup_asset(std::string_view request_path, const AssetLookup& store)
{
    // At most one trailing slash is dropped.
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    // Invalid UTF-8 left after percent-decoding is replaced rather than rejected.
    std::string path = utf8_lossy(percent_decode(request_path));
    // An empty path means the index page. Otherwise the first character, the '/' that
    // asset_request_path leaves, is removed.
    if (path.empty())
        path = "index.html";
    else
        path.erase(0, 1);

    // Store keys always start with '/'.
    auto key_for = [](const std::string& text) { return text.starts_with('/') ? text : "/" + text; };
    // For "/docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and then
    // "/index.html". The first one the store has wins.
    for (const std::string& candidate : { path, path + ".html", path + "/index.html", std::string("index.html") }) {
        if (auto bytes = store(key_for(candidate))) {
            Asset asset { std::move(*bytes), {} };
            // The type is judged by the requested path, not by the key found. "/docs" served from
            // "/docs.html" has no extension, so unless sniffing decides otherwise it becomes
            // text/html.
            asset.content_type = asset_content_type(path, asset.bytes);
            return asset;
        }
    }
    return fail("asset not found: " + path);
}

std::string asset_content_type(std::string_view path, std::string_view bytes)
{
    // SVG paths skip sniffing and go straight to the extension table, which gives image/svg+xml.
    if (!path.ends_with(".svg")) {
        if (looks_like_html(bytes))
            return "text/html";
        gboolean uncertain = FALSE;
        // With no file name, GIO guesses from the bytes alone. Both returned strings are freed
        // with g_free.
        gchar* guessed = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &uncertain);
        gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
        std::string sniffed = mime ? mime : "";
        g_free(mime);
        g_free(guessed);
        // Unknown data comes back as plain text or as generic bytes: use the extension then.
        if (!sniffed.empty() && !uncertain && sniffed != "text/plain" && sniffed != "application/octet-stream")
            return sniffed;
    }
    return extension_content_type(path);
}

std::string window_origin(std::string_view text)
{
    auto parsed = url::Url::parse(text);
    // Parse failures, data: URLs and URLs with no host or an empty host all have origin "null".
    if (!parsed || parsed->scheme() == "data" || !parsed->has_host() || parsed->host().empty())
        return "null";
    std::string origin = std::string(parsed->scheme()) + "://" + std::string(parsed->host());
    // The port appears only when the parsed URL carries one.
    if (!parsed->port().empty())
        origin += ":" + std::string(parsed->port());
    return origin;
}

} // namespace selvarine::bridge
