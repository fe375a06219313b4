#include "bridge/scheme_webkit.h"

#include "base/gobject_ptr.h"
#include "base/memory_advice.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace selvarine::bridge {

namespace {

// Wraps a body in a GBytes that owns it: the engine reads it without a copy.
template<typename Body>
GBytes* bytes_owning(Body body)
{
    auto* owned = new Body(std::move(body));
    return g_bytes_new_with_free_func(owned->data(), owned->size(),
        [](gpointer data) { delete static_cast<Body*>(data); }, owned);
}

void finish(WebKitURISchemeRequest* request, unsigned status, std::string_view content_type, SoupMessageHeaders* headers,
    GBytes* body)
{
    gsize size = g_bytes_get_size(body);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
    g_bytes_unref(body);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    // The header map replaces what set_content_type would set: the type goes into it.
    if (!content_type.empty()) {
        std::string type(content_type);
        soup_message_headers_replace(headers, "Content-Type", type.c_str());
        webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, BridgeResponse response)
{
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : response.headers()) {
        std::string name(header.name), value(header.value);
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    GBytes* body = std::visit([](auto& content) { return bytes_owning(std::move(content)); }, response.body);
    finish(request, response.status, response.content_type, headers, body);
}

void finish_scheme_request(WebKitURISchemeRequest* request, unsigned status, std::string_view content_type,
    const std::vector<std::pair<std::string, std::string>>& header_list, std::string body)
{
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : header_list)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    finish(request, status, content_type, headers, bytes_owning(std::move(body)));
}

Bytes read_scheme_request_body(WebKitURISchemeRequest* request)
{
    Bytes body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request); // transfer full
    if (!stream)
        return body;
    auto owned = GObjectPtr<GInputStream>::adopt(stream);
    // Read through a small buffer: most bodies are a few bytes, and growing the vector
    // only by what arrived never zero-fills memory that is then overwritten.
    std::uint8_t chunk[16 * 1024];
    for (;;) {
        gsize read = 0;
        if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr))
            break;
        if (body.size() + read > body.capacity()) {
            // Grow into storage advised before it is first written: on large bodies the
            // page faults of fresh memory cost more than the copying.
            Bytes larger;
            larger.reserve(std::max(body.capacity() * 2, body.size() + read));
            advise_huge_pages(larger.data(), larger.capacity());
            larger.assign(body.begin(), body.end());
            body.swap(larger);
        }
        body.insert(body.end(), chunk, chunk + read);
        if (read < sizeof chunk)
            break;
    }
    return body;
}

HeaderMap scheme_request_headers(WebKitURISchemeRequest* request)
{
    HeaderMap map;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers)
        return map;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
        map.append(name, value);
    return map;
}

} // namespace selvarine::bridge
