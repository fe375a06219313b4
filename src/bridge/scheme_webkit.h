#pragma once
// The engine side of the custom URL schemes: turns WebKit scheme requests into bridge
// requests and bridge responses back into engine responses. Main thread only.

#include "bridge/bridge_request.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace selvarine::bridge {

// Finishes `request` with `response` (main thread); the body is handed to the engine
// without a copy.
void finish_scheme_request(WebKitURISchemeRequest* request, BridgeResponse response);

// Reads the request's whole body from the engine's stream.
Bytes read_scheme_request_body(WebKitURISchemeRequest* request);

// The request's headers as a HeaderMap.
HeaderMap scheme_request_headers(WebKitURISchemeRequest* request);

// Answers a request with status, content type, extra headers and body.
void finish_scheme_request(WebKitURISchemeRequest* request, unsigned status, std::string_view content_type,
    const std::vector<std::pair<std::string, std::string>>& headers, std::string body);

} // namespace selvarine::bridge
