#pragma once
// The bridge scheme ("ipc://localhost/<command>") without its transport: a request as
// method, URI, headers and whole body goes in; either the response to send at once or
// the Invocation to dispatch comes out. Answers become responses with
// response_for_result(); SchemeResponseSink does that for an InvocationResponder.

#include "bridge/invocation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace selvarine::bridge {

inline constexpr std::string_view BRIDGE_SCHEME = "ipc";

inline constexpr std::string_view CONTENT_TYPE_JSON = "application/json";
inline constexpr std::string_view CONTENT_TYPE_BYTES = "application/octet-stream";
inline constexpr std::string_view CONTENT_TYPE_TEXT = "text/plain";

inline constexpr std::string_view WEBVIEW_GONE_MESSAGE = "failed to acquire webview reference";
inline constexpr std::string_view METHOD_NOT_ALLOWED_MESSAGE = "only POST and OPTIONS are allowed";

struct ResponseHeader {
    std::string_view name; // static text
    std::string_view value;
};

// One HTTP answer. Header names and values are static texts, so building a response
// allocates nothing beyond its body, and the body is moved in, never copied.
struct BridgeResponse {
    std::uint16_t status = 200;
    std::string_view content_type; // empty: no content type
    // Every header other than the content type, "access-control-*" included.
    std::array<ResponseHeader, 4> header_storage {};
    std::size_t header_count = 0;
    std::variant<std::string, Bytes> body;

    std::span<const ResponseHeader> headers() const { return { header_storage.data(), header_count }; }
    // The value of `name` (ASCII case-insensitive), or empty.
    std::string_view header(std::string_view name) const;
    std::span<const std::uint8_t> body_bytes() const;
};

BridgeResponse preflight_response();
BridgeResponse method_not_allowed_response();
// 500, text/plain, carrying `message` (parse failures, a web view that is gone).
BridgeResponse text_error_response(std::string message);
// 200 with "Orvan-Response" "ok" (JSON or bytes) or "error" (JSON error value).
BridgeResponse response_for_result(InvocationResult result);

struct BridgeRequest {
    std::string_view method;
    std::string_view uri;
    HeaderMap headers; // moved into the Invocation
    Bytes body;        // the whole body; moved into a raw Invocation body
};

enum class WebViewPresence { Present, Gone };

// Either an answer to send now or an invocation to dispatch.
using BridgeRequestOutcome = std::variant<BridgeResponse, Invocation>;

// Method check, web-view check, then parse_bridge_invocation.
BridgeRequestOutcome process_bridge_request(BridgeRequest request, WebViewPresence webview);

// Parses the request into an Invocation, checking in a fixed order and stopping at the
// first failure: command path, content type, invoke key, Origin, callback id, error id,
// body. The error's message is the text answered with status 500.
Result<Invocation> parse_bridge_invocation(std::string_view uri, HeaderMap headers, Bytes body);

// The command named by a bridge URL path: the path without its leading '/',
// percent-decoded, ill-formed UTF-8 replaced with U+FFFD.
std::string command_from_path(std::string_view path);

// Delivers an answer as a response through `finish` (which the transport uses to
// complete the engine request on the GUI thread).
class SchemeResponseSink final : public ResponseSink {
public:
    explicit SchemeResponseSink(std::move_only_function<void(BridgeResponse)> finish)
        : m_finish(std::move(finish))
    {
    }
    void deliver(const AnswerRoute& route, InvocationResult result) override;

private:
    std::move_only_function<void(BridgeResponse)> m_finish;
};

} // namespace selvarine::bridge
