/*
 * Turns a bridge request into either a ready response or a parsed Invocation, and turns an
 * invocation's result back into a response. process_bridge_request answers OPTIONS and other
 * non-POST methods directly and refuses when the web view is gone. Otherwise it calls
 * parse_bridge_invocation, which takes the command from the URL path, checks the content type and
 * the invoke-key, Origin, callback and error headers, and decodes the body. Every response starts
 * from base_response with its CORS headers, and response_for_result marks the outcome in the
 * Orvan-Response header. Parsing of request URIs and Origins is cached per thread.
 */
#include "bridge/bridge_request.h"

#include "base/percent.h"
#include "bridge/http_text.h"
#include "bridge/json_parse.h"

#include <algorithm>
#include <optional>

namespace selvarine::bridge {

namespace {

constexpr std::string_view ALLOW_ORIGIN = "access-control-allow-origin";
constexpr std::string_view EXPOSE_HEADERS = "access-control-expose-headers";
constexpr std::string_view ALLOW_HEADERS = "access-control-allow-headers";
// It is named in access-control-expose-headers so that page scripts may read it across origins.
constexpr std::string_view RESPONSE_HEADER = "Orvan-Response";

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequal(std::string_view a, std::string_view b)
{
    // Sequences of different lengths compare unequal.
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

BridgeResponse base_response(std::uint16_t status, std::string_view content_type)
{
    BridgeResponse response;
    response.status = status;
    response.content_type = content_type;
    // Every response allows any origin and exposes the response-marker header.
    response.header_storage[0] = { ALLOW_ORIGIN, "*" };
    response.header_storage[1] = { EXPOSE_HEADERS, RESPONSE_HEADER };
    response.header_count = 2;
    return response;
}

void add_header(BridgeResponse& response, std::string_view name, std::string_view value)
{
    response.header_storage[response.header_count++] = { name, value };
}

bool is_ows(char c)
{
    return c == ' ' || c == '\t';
}

// A media type: type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) ).
struct MediaType {
    std::string_view type;
    std::string_view subtype;
    std::string_view parameters; // from the first ';' on, as sent

    bool is(std::string_view essence) const
    {
        // The essence must have exactly the combined length, and each half compares
        // case-insensitively: "application/json" matches type "Application" with subtype "JSON".
        return essence.size() == type.size() + 1 + subtype.size() && ascii_iequal(essence.substr(0, type.size()), type)
            && essence[type.size()] == '/' && ascii_iequal(essence.substr(type.size() + 1), subtype);
    }

    // Essence lower-cased, then the parameters as sent.
    std::string text() const
    {
        std::string out;
        for (char c : type)
            out += ascii_lower(c);
        out += '/';
        for (char c : subtype)
            out += ascii_lower(c);
        // Parameters are appended byte for byte as sent, without case folding.
        out += parameters;
        return out;
    }
};

std::optional<MediaType> parse_media_type(std::string_view text)
{
    // Only spaces and tabs count as surrounding whitespace.
    while (!text.empty() && is_ows(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ows(text.back()))
        text.remove_suffix(1);

    std::size_t pos = 0;
    auto take_token = [&]() -> std::string_view {
        std::size_t start = pos;
        // Token characters are tested one byte at a time with the shared HTTP token check.
        while (pos < text.size() && is_http_token(text.substr(pos, 1)))
            ++pos;
        return text.substr(start, pos - start);
    };
    auto skip_ows = [&] {
        while (pos < text.size() && is_ows(text[pos]))
            ++pos;
    };

    MediaType media;
    media.type = take_token();
    // The type must be non-empty and directly followed by '/', with no whitespace between them.
    if (media.type.empty() || pos >= text.size() || text[pos] != '/')
        return std::nullopt;
    ++pos;
    media.subtype = take_token();
    if (media.subtype.empty())
        return std::nullopt;
    // The parameters view begins right after the subtype, so whitespace before the first ';' is
    // kept: "text/plain ; a=b" keeps " ; a=b".
    std::size_t parameters_start = pos;

    while (true) {
        skip_ows();
        if (pos == text.size())
            break;
        // After the subtype or a parameter, anything but optional whitespace and ';' makes the
        // whole media type invalid.
        if (text[pos] != ';')
            return std::nullopt;
        ++pos;
        skip_ows();
        if (pos == text.size())
            break; // a trailing ';' carries no parameter
        if (take_token().empty() || pos >= text.size() || text[pos] != '=')
            return std::nullopt;
        ++pos;
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                char c = text[pos++];
                // A backslash escapes the next byte, so \" does not close the string. A backslash
                // as the last byte is invalid.
                if (c == '\\') {
                    if (pos == text.size())
                        return std::nullopt;
                    ++pos;
                } else if (c == '"') {
                    closed = true;
                    break;
                }
            }
            // An unterminated quoted string is invalid.
            if (!closed)
                return std::nullopt;
        } else if (take_token().empty()) {
            return std::nullopt;
        }
    }
    media.parameters = text.substr(parameters_start);
    return media;
}

// A header that must be present and visible ASCII.
Result<std::string_view> visible_header(const HeaderMap& headers, std::string_view name, std::string_view missing,
    std::string_view not_text)
{
    const std::string* value = headers.find(name);
    if (!value)
        return fail(std::string(missing));
    if (!is_visible_ascii(*value))
        return fail(std::string(not_text));
    return std::string_view(*value);
}

Result<CallbackId> callback_header(const HeaderMap& headers, std::string_view name, std::string_view missing,
    std::string_view not_text, std::string_view not_numeric)
{
    auto text = visible_header(headers, name, missing, not_text);
    if (!text)
        return std::unexpected(std::move(text.error()));
    // The value must parse as a decimal 32-bit number; otherwise the header's own numeric-string
    // message is reported.
    auto id = parse_decimal_u32(*text);
    if (!id)
        return fail(std::string(not_numeric));
    return *id;
}

} // namespace

std::string_view BridgeResponse::header(std::string_view name) const
{
    // The first entry with a case-insensitively equal name wins. An absent header gives an empty
    // view.
    for (const auto& entry : headers())
        if (ascii_iequal(entry.name, name))
            return entry.value;
    return {};
}

std::span<const std::uint8_t> BridgeResponse::body_bytes() const
{
    // A text body is viewed as bytes in place, without copying.
    if (const auto* text = std::get_if<std::string>(&body))
        return { reinterpret_cast<const std::uint8_t*>(text->data()), text->size() };
    return std::get<Bytes>(body);
}

BridgeResponse preflight_response()
{
    auto response = base_response(200, {});
    // Allowing any request header lets the page's custom bridge headers pass the preflight.
    add_header(response, ALLOW_HEADERS, "*");
    return response;
}

BridgeResponse method_not_allowed_response()
{
    auto response = base_response(405, CONTENT_TYPE_TEXT);
    response.body = std::string(METHOD_NOT_ALLOWED_MESSAGE);
    return response;
}

BridgeResponse text_error_response(std::string message)
{
    auto response = base_response(500, CONTENT_TYPE_TEXT);
    response.body = std::move(message);
    return response;
}

BridgeResponse response_for_result(InvocationResult result)
{
    // A failed command still answers with status 200. Pages tell it apart by Orvan-Response
    // "error", with the error's text as the JSON body.
    if (!result) {
        auto response = base_response(200, CONTENT_TYPE_JSON);
        add_header(response, RESPONSE_HEADER, "error");
        response.body = std::move(result.error().text);
        return response;
    }
    if (auto* json = std::get_if<JsonText>(&*result)) {
        auto response = base_response(200, CONTENT_TYPE_JSON);
        add_header(response, RESPONSE_HEADER, "ok");
        response.body = std::move(json->text);
        return response;
    }
    // A success that is not JSON text holds raw bytes and is sent with the bytes content type.
    auto response = base_response(200, CONTENT_TYPE_BYTES);
    add_header(response, RESPONSE_HEADER, "ok");
    response.body = std::move(std::get<Bytes>(*result));
    return response;
}

std::string command_from_path(std::string_view path)
{
    // The leading '/' goes, and the rest is percent-decoded: "/get%20size" names the command "get
    // size".
    if (!path.empty())
        path.remove_prefix(1);
    std::string decoded = percent_decode(path);
    // Decoded text that is pure ASCII is returned as is; any other bytes go through lossy UTF-8
    // conversion.
    const bool ascii = std::ranges::all_of(decoded, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? decoded : utf8_lossy(decoded);
}

namespace {

// The last URL parsed from a text, kept per thread. A page sends the same Origin with
// every call, and mostly the same few command URIs; parsing is a pure function of the
// text, so a repeated text is answered with a copy of the earlier result.
class RememberedUrl {
public:
    Result<url::Url> parse(std::string_view text)
    {
        // A hit returns a copy of the remembered URL. Only successful parses replace the memory,
        // so a bad text leaves the earlier entry in place.
        if (m_url && text == m_text)
            return *m_url;
        auto url = url::Url::parse(text);
        if (url) {
            m_text.assign(text);
            m_url = *url;
        }
        return url;
    }

private:
    std::string m_text;
    std::optional<url::Url> m_url;
};

Result<url::Url> parse_request_uri(std::string_view uri)
{
    // URIs and Origins have separate caches, so alternating between them does not evict either
    // one.
    thread_local RememberedUrl remembered;
    return remembered.parse(uri);
}

Result<url::Url> parse_origin(std::string_view origin)
{
    thread_local RememberedUrl remembered;
    return remembered.parse(origin);
}

} // namespace

Result<Invocation> parse_bridge_invocation(std::string_view uri, HeaderMap headers, Bytes body)
{
    auto url = parse_request_uri(uri);
    if (!url)
        return std::unexpected(std::move(url.error()));
    std::string command = command_from_path(url->pathname());

    // Absent or unreadable: raw bytes.
    MediaType media_type { .type = "application", .subtype = "octet-stream", .parameters = {} };
    // A Content-Type that is absent or not visible ASCII keeps the octet-stream default. One that
    // is present but malformed fails the request.
    if (const std::string* content_type = headers.find("Content-Type"); content_type && is_visible_ascii(*content_type)) {
        auto parsed = parse_media_type(*content_type);
        if (!parsed)
            return fail("unknown content type");
        media_type = *parsed;
    }

    // Headers are checked in a fixed order (invoke key, Origin, callback, error), so the first
    // missing one decides the message.
    auto key = visible_header(headers, "Orvan-Invoke-Key", "missing Orvan-Invoke-Key header",
        "Orvan invoke key header value must be a string");
    if (!key)
        return std::unexpected(std::move(key.error()));

    auto origin = visible_header(headers, "Origin", "missing Origin header", "Origin header value must be a string");
    if (!origin)
        return std::unexpected(std::move(origin.error()));
    // The parsed Origin, not the request URI, becomes the invocation's url.
    auto origin_url = parse_origin(*origin);
    if (!origin_url)
        return fail("Origin header is not a valid URL");

    auto callback = callback_header(headers, "Orvan-Callback", "missing Orvan-Callback header",
        "Orvan callback header value must be a string", "Orvan callback header value must be a numeric string");
    if (!callback)
        return std::unexpected(std::move(callback.error()));
    auto error = callback_header(headers, "Orvan-Error", "missing Orvan-Error header",
        "Orvan error header value must be a string", "Orvan error header value must be a numeric string");
    if (!error)
        return std::unexpected(std::move(error.error()));

    InvocationBody invocation_body;
    // Bytes bodies pass through untouched. An empty JSON body becomes an empty object, so its
    // optional arguments read as absent.
    if (media_type.is(CONTENT_TYPE_BYTES)) {
        invocation_body = std::move(body);
    } else if (media_type.is(CONTENT_TYPE_JSON)) {
        if (body.empty()) {
            invocation_body = Json::object();
        } else {
            auto parsed = parse_json(std::span<const std::uint8_t>(body));
            if (!parsed)
                return std::unexpected(std::move(parsed.error()));
            invocation_body = std::move(*parsed);
        }
    } else {
        // Any other type fails, naming its lower-cased essence plus the parameters as sent, for
        // example "content type text/plain;charset=utf-8 is not implemented".
        return fail("content type " + media_type.text() + " is not implemented");
    }

    // key views storage inside headers, so it is copied here, before headers is moved into the
    // result.
    std::string invoke_key(*key);
    return Invocation {
        .command = std::move(command),
        .callback = *callback,
        .error = *error,
        .url = std::move(*origin_url),
        .body = std::move(invocation_body),
        .headers = std::move(headers),
        .invoke_key = std::move(invoke_key),
    };
}

BridgeRequestOutcome process_bridge_request(BridgeRequest request, WebViewPresence webview)
{
    // A preflight is answered even when the web view is gone, since the presence check comes after
    // it.
    if (request.method == "OPTIONS")
        return preflight_response();
    if (request.method != "POST")
        return method_not_allowed_response();
    switch (webview) {
    case WebViewPresence::Present:
        break;
    case WebViewPresence::Gone:
        return text_error_response(std::string(WEBVIEW_GONE_MESSAGE));
    }
    auto invocation = parse_bridge_invocation(request.uri, std::move(request.headers), std::move(request.body));
    if (!invocation)
        return text_error_response(std::move(invocation.error().message));
    return std::move(*invocation);
}

void SchemeResponseSink::deliver(const AnswerRoute&, InvocationResult result)
{
    // The route is not consulted: the result is converted and handed straight to the stored finish
    // callback.
    m_finish(response_for_result(std::move(result)));
}

} // namespace selvarine::bridge
