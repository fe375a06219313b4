/*
 * Checks the bridge that turns a custom-scheme request into a command invocation.
 * process_bridge_request answers OPTIONS and any other non-POST method itself, refuses a POST when
 * the web view is gone, and otherwise hands off to parse_bridge_invocation, whose header checks
 * run in a fixed order and each fail with their own text. A successful parse gives an Invocation
 * holding the percent-decoded command, the callback and error ids, the Origin as a URL, the key,
 * all request headers, and a body that is JSON or raw bytes depending on the content type.
 * response_for_result and InvocationResponder build the answers, and every response shown carries
 * the same CORS headers.
 */
#include "bridge/bridge_request.h"
#include "bridge/http_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace selvarine::bridge {
namespace {

using namespace std::string_view_literals;

// A percent-encoded command path, which command_from_path decodes to plugin:window|inner_size.
constexpr std::string_view COMMAND_URI = "ipc://localhost/plugin%3Awindow%7Cinner_size";

// Names a header to replace with value, or to remove when value is nullopt, relative to the
// well-formed set.
struct HeaderCase {
    std::string_view name;
    std::optional<std::string_view> value; // nullopt: header left out
};

// A well-formed request's headers with some replaced or removed.
HeaderMap request_headers(const std::vector<HeaderCase>& changes = {})
{
    // Base headers keep their order. A change that names a base header replaces it, or drops it
    // when its value is nullopt.
    std::vector<std::pair<std::string_view, std::string_view>> base {
        { "Content-Type", "application/json" },
        { "Orvan-Invoke-Key", "abcdefghij0123456789" },
        { "Origin", "https://pages.example.org" },
        { "Orvan-Callback", "11" },
        { "Orvan-Error", "12" },
    };
    HeaderMap headers;
    for (auto [name, value] : base) {
        bool changed = false;
        for (const auto& change : changes) {
            if (change.name == name) {
                changed = true;
                if (change.value)
                    headers.append(std::string(name), std::string(*change.value));
            }
        }
        if (!changed)
            headers.append(std::string(name), std::string(value));
    }
    for (const auto& change : changes) {
        // Changes that name headers outside the base are appended at the end; a nullopt for such a
        // name adds nothing.
        bool in_base = std::ranges::any_of(base, [&](const auto& entry) { return entry.first == change.name; });
        if (!in_base && change.value)
            headers.append(std::string(change.name), std::string(*change.value));
    }
    return headers;
}

Bytes bytes_of(std::string_view text)
{
    // The bytes are copied one by one, so embedded zero bytes counted by the view's size are kept.
    return Bytes(text.begin(), text.end());
}

std::string body_text(const BridgeResponse& response)
{
    auto bytes = response.body_bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The names are looked up in different letter cases, so header() must match them without regard to
// case.
void expect_cors_headers(const BridgeResponse& response)
{
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(response.header("access-control-expose-headers"), "Orvan-Response");
}

// Each case breaks one header while the earlier checks still pass, or breaks two to show which
// check comes first. Every parse failure becomes a 500 text/plain response carrying the check's
// message.
TEST(BridgeRequest, ParseFailuresAnswerTheirTextInCheckOrder)
{
    struct Case {
        std::vector<HeaderCase> changes;
        std::string_view body;
        std::string_view message;
    };
    // The content type is matched without regard to case; in the message only text/plain is
    // lowercased, while the parameters appear as sent. Values with control or non-ASCII bytes are
    // refused as not strings. Ids must be plain decimal u32: a leading + is allowed, but no blank,
    // minus, empty value or hex. The body {x is never parsed, since the missing Orvan-Error header
    // fails first.
    const Case cases[] = {
        { { { "Content-Type", "application" } }, "", "unknown content type" },
        { { { "Content-Type", "application/json; charset" } }, "", "unknown content type" },
        { { { "Content-Type", "text/plain" } }, "", "content type text/plain is not implemented" },
        { { { "Content-Type", "TEXT/Plain;Charset=UTF-8" } }, "", "content type text/plain;Charset=UTF-8 is not implemented" },
        // The content type is checked before the key, the key before the Origin.
        { { { "Content-Type", "bad" }, { "Orvan-Invoke-Key", std::nullopt } }, "", "unknown content type" },
        { { { "Orvan-Invoke-Key", std::nullopt }, { "Origin", std::nullopt } }, "", "missing Orvan-Invoke-Key header" },
        { { { "Orvan-Invoke-Key", "key\x01" } }, "", "Orvan invoke key header value must be a string" },
        { { { "Origin", std::nullopt }, { "Orvan-Callback", std::nullopt } }, "", "missing Origin header" },
        { { { "Origin", "https://caf\xC3\xA9.example" } }, "", "Origin header value must be a string" },
        { { { "Origin", "null" } }, "", "Origin header is not a valid URL" },
        { { { "Orvan-Callback", std::nullopt }, { "Orvan-Error", std::nullopt } }, "", "missing Orvan-Callback header" },
        { { { "Orvan-Callback", "\x7F" } }, "", "Orvan callback header value must be a string" },
        { { { "Orvan-Callback", "4294967296" } }, "", "Orvan callback header value must be a numeric string" },
        { { { "Orvan-Callback", "-1" } }, "", "Orvan callback header value must be a numeric string" },
        { { { "Orvan-Callback", "" } }, "", "Orvan callback header value must be a numeric string" },
        { { { "Orvan-Callback", "+" } }, "", "Orvan callback header value must be a numeric string" },
        { { { "Orvan-Callback", " 1" } }, "", "Orvan callback header value must be a numeric string" },
        { { { "Orvan-Error", std::nullopt } }, "{x", "missing Orvan-Error header" },
        { { { "Orvan-Error", "\x80" } }, "", "Orvan error header value must be a string" },
        { { { "Orvan-Error", "0x1" } }, "", "Orvan error header value must be a numeric string" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto outcome = process_bridge_request(
            { .method = "POST", .uri = COMMAND_URI, .headers = request_headers(c.changes), .body = bytes_of(c.body) },
            WebViewPresence::Present);
        // A failed parse is answered directly, so the outcome holds a response rather than an
        // Invocation.
        ASSERT_TRUE(std::holds_alternative<BridgeResponse>(outcome));
        const auto& response = std::get<BridgeResponse>(outcome);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_EQ(response.header("Orvan-Response"), "");
        EXPECT_EQ(body_text(response), c.message);
        expect_cors_headers(response);
    }
}

TEST(BridgeRequest, JsonParseFailureAnswersTheParserDescription)
{
    // The body stops in the middle of an object; the parser's own message is passed back, and only
    // its prefix is checked.
    auto invocation = parse_bridge_invocation(COMMAND_URI, request_headers(), bytes_of("{\"a\":"));
    ASSERT_FALSE(invocation);
    EXPECT_TRUE(invocation.error().message.starts_with("parse error")) << invocation.error().message;
}

// Guards against bodies nested deep enough to overflow the stack of whatever later
// copies or serialises them.
TEST(BridgeRequest, JsonBodyNestingIsLimited)
{
    // Builds depth opening brackets followed by as many closing ones.
    auto nested = [](std::size_t depth) {
        std::string text(depth, '[');
        text.append(depth, ']');
        return bytes_of(text);
    };
    auto within = parse_bridge_invocation(COMMAND_URI, request_headers(), nested(128));
    ASSERT_TRUE(within) << within.error().message;
    // One level past 128 already fails, and a million levels fail with the same message.
    for (std::size_t depth : { 129, 1000000 }) {
        auto beyond = parse_bridge_invocation(COMMAND_URI, request_headers(), nested(depth));
        ASSERT_FALSE(beyond);
        EXPECT_EQ(beyond.error().message, "recursion limit exceeded");
    }
}

// The query and fragment are not part of the command, +7 reads as 7, the Origin gains a trailing /
// once parsed as a URL, and the extra header is kept.
TEST(BridgeRequest, ParsesAWellFormedRequest)
{
    auto outcome = process_bridge_request({ .method = "POST",
                                              .uri = "ipc://localhost/plugin%3Awindow%7Cinner_size?x=1#frag",
                                              .headers = request_headers({ { "Orvan-Callback", "+7" }, { "X-Extra", "v" } }),
                                              .body = bytes_of(R"({"label":"main"})") },
        WebViewPresence::Present);
    ASSERT_TRUE(std::holds_alternative<Invocation>(outcome));
    const auto& invocation = std::get<Invocation>(outcome);
    EXPECT_EQ(invocation.command, "plugin:window|inner_size");
    EXPECT_EQ(invocation.callback, 7u);
    EXPECT_EQ(invocation.error, 12u);
    EXPECT_EQ(invocation.url.href(), "https://pages.example.org/");
    EXPECT_EQ(invocation.invoke_key, "abcdefghij0123456789");
    EXPECT_EQ(std::get<Json>(invocation.body), Json::parse(R"({"label":"main"})"));
    ASSERT_NE(invocation.headers.find("x-extra"), nullptr); // every request header is kept
    // Five base headers plus X-Extra.
    EXPECT_EQ(invocation.headers.entries().size(), 6u);
}

// A missing or unreadable Content-Type leaves the body as raw bytes. application/json in any case,
// with blanks or parameters, is parsed, and an empty JSON body becomes {}.
TEST(BridgeRequest, BodyFollowsTheContentType)
{
    struct Case {
        std::optional<std::string_view> content_type;
        std::string_view body;
        std::optional<std::string_view> json; // nullopt: raw bytes equal to the body
    };
    const Case cases[] = {
        { std::nullopt, "", std::nullopt },
        { std::nullopt, "{\"a\":1}", std::nullopt },
        { "application/octet-stream", "\x00\xFF"sv, std::nullopt },
        { "application/json\x01", "[1]", std::nullopt }, // unreadable: raw bytes
        { "application/json", "", "{}" },
        { "Application/JSON; charset=\"utf-8\"", "[1,2]", "[1,2]" },
        { " application/json ; charset=utf-8 ;", "null", "null" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type.value_or("(none)"));
        auto invocation
            = parse_bridge_invocation(COMMAND_URI, request_headers({ { "Content-Type", c.content_type } }), bytes_of(c.body));
        ASSERT_TRUE(invocation) << invocation.error().message;
        if (c.json) {
            EXPECT_EQ(std::get<Json>(invocation->body), Json::parse(*c.json));
        } else {
            ASSERT_TRUE(std::holds_alternative<Bytes>(invocation->body));
            EXPECT_EQ(std::get<Bytes>(invocation->body), bytes_of(c.body));
        }
    }
}

// Raw bodies are handed over, not copied or re-encoded, in both directions.
TEST(BridgeRequest, RawBytesMoveThroughWithoutCopies)
{
    Bytes body(4096, 0xAB);
    // The buffer's address is taken before the move; the same address afterwards shows that its
    // storage was passed through.
    const auto* data = body.data();
    // With no Content-Type header the body stays raw bytes.
    auto invocation = parse_bridge_invocation(COMMAND_URI, request_headers({ { "Content-Type", std::nullopt } }), std::move(body));
    ASSERT_TRUE(invocation);
    EXPECT_EQ(std::get<Bytes>(invocation->body).data(), data);

    Bytes answer(4096, 0xCD);
    const auto* answer_data = answer.data();
    // A byte payload is answered as octet-stream with Orvan-Response ok, still using the same
    // storage.
    auto response = response_for_result(Payload { std::move(answer) });
    EXPECT_EQ(response.body_bytes().data(), answer_data);
    EXPECT_EQ(response.content_type, "application/octet-stream");
    EXPECT_EQ(response.header("Orvan-Response"), "ok");
}

// OPTIONS is answered even when the web view is gone, with an empty 200 and allow-headers *. Other
// methods get 405, and a POST without a web view gets 500.
TEST(BridgeRequest, MethodsAndWebViewPresence)
{
    auto request = [](std::string_view method) {
        return BridgeRequest { .method = method, .uri = COMMAND_URI, .headers = request_headers(), .body = {} };
    };

    auto preflight = std::get<BridgeResponse>(process_bridge_request(request("OPTIONS"), WebViewPresence::Gone));
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.content_type, "");
    EXPECT_EQ(preflight.header("access-control-allow-headers"), "*");
    EXPECT_TRUE(preflight.body_bytes().empty());
    expect_cors_headers(preflight);

    // The method is compared exactly, so lowercase post is refused along with the empty method.
    for (auto method : { "GET", "PUT", "post", "" }) {
        SCOPED_TRACE(method);
        auto response = std::get<BridgeResponse>(process_bridge_request(request(method), WebViewPresence::Present));
        EXPECT_EQ(response.status, 405);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_EQ(body_text(response), "only POST and OPTIONS are allowed");
        expect_cors_headers(response);
    }

    auto gone = std::get<BridgeResponse>(process_bridge_request(request("POST"), WebViewPresence::Gone));
    EXPECT_EQ(gone.status, 500);
    EXPECT_EQ(body_text(gone), "failed to acquire webview reference");
    expect_cors_headers(gone);
}

// Success and error results are both status 200 JSON; only the Orvan-Response value, ok or error,
// tells them apart.
TEST(BridgeRequest, AnswersBecomeResponses)
{
    auto ok = response_for_result(Payload { JsonText { R"({"width":800})" } });
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.content_type, "application/json");
    EXPECT_EQ(ok.header("orvan-response"), "ok");
    EXPECT_EQ(body_text(ok), R"({"width":800})");
    expect_cors_headers(ok);

    auto error = response_for_result(std::unexpected(JsonText { R"("window not found")" }));
    EXPECT_EQ(error.status, 200);
    EXPECT_EQ(error.content_type, "application/json");
    EXPECT_EQ(error.header("Orvan-Response"), "error");
    EXPECT_EQ(body_text(error), R"("window not found")");
    expect_cors_headers(error);

    std::optional<BridgeResponse> finished;
    // The sink stores the finished response; finished is already set when reject returns, so
    // delivery happens during the call.
    InvocationResponder responder({ .command = "c", .callback = 1, .error = 2 },
        std::make_unique<SchemeResponseSink>([&](BridgeResponse response) { finished = std::move(response); }));
    // The message comes back wrapped as a JSON string.
    responder.reject("nope");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->header("Orvan-Response"), "error");
    EXPECT_EQ(body_text(*finished), R"("nope")");
}

TEST(BridgeRequest, RepeatedAndAlternatingUrlsEachKeepTheirOwnParse)
{
    // Command URIs and Origins repeat from call to call; each call still gets its own.
    const std::pair<std::string_view, std::string_view> calls[] = {
        { "ipc://localhost/plugin%3Aapp%7Cversion", "https://pages.example.org" },
        { "ipc://localhost/plugin%3Aapp%7Cversion", "https://pages.example.org" },
        { "ipc://localhost/plugin%3Aapp%7Cname", "http://127.0.0.1:47811" },
        { "ipc://localhost/plugin%3Aapp%7Cversion", "https://pages.example.org" },
    };
    for (auto [uri, origin] : calls) {
        auto invocation = parse_bridge_invocation(uri, request_headers({ { "Origin", std::string(origin) } }), bytes_of("{}"));
        ASSERT_TRUE(invocation) << uri;
        EXPECT_EQ(invocation->command, command_from_path(uri.substr(std::string_view("ipc://localhost").size())));
        EXPECT_EQ(invocation->url.href(), std::string(origin) + "/");
    }
    // The null Origin still fails after earlier successful calls with the same URI.
    auto refused = parse_bridge_invocation(calls[0].first, request_headers({ { "Origin", "null" } }), bytes_of("{}"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Origin header is not a valid URL");
}

// Decoding never fails: invalid or cut-off UTF-8 is replaced with the replacement character, and
// malformed percent escapes stay as literal text.
TEST(BridgeRequest, CommandPathIsPercentDecodedAsLossyUtf8)
{
    struct Case {
        std::string_view path;
        std::string_view command;
    };
    // A leading / is dropped. A truncated sequence gives one replacement. A byte that cuts a
    // sequence short is kept and decoded on its own. Each byte of an encoded surrogate gets its
    // own replacement.
    constexpr Case cases[] = {
        { "/plugin%3Awindow%7Cinner_size", "plugin:window|inner_size" },
        { "/plugin:app|version", "plugin:app|version" },
        { "/caf%C3%A9", "caf\xC3\xA9" },
        { "/%FF", "\xEF\xBF\xBD" },
        { "/%E2%82", "\xEF\xBF\xBD" },        // truncated sequence: one replacement
        { "/%E2%82%41", "\xEF\xBF\xBD" "A" }, // the byte that breaks it is kept
        { "/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // surrogate
        { "/a%zzb%4", "a%zzb%4" },
        { "/a%2", "a%2" },
        { "/", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(command_from_path(c.path), c.command);
    }
}

// Leading + and zeros are accepted; an empty value, a sign alone, a minus, overflow past
// 4294967295, decimals and exponents are refused.
TEST(HttpText, DecimalU32)
{
    EXPECT_EQ(parse_decimal_u32("0"), 0u);
    EXPECT_EQ(parse_decimal_u32("+42"), 42u);
    EXPECT_EQ(parse_decimal_u32("0004294967295"), 4294967295u);
    for (auto bad : { "", "+", "++1", "-0", "4294967296", "99999999999999999999", "1.0", "1e3" })
        EXPECT_EQ(parse_decimal_u32(bad), std::nullopt) << bad;
}

} // namespace
} // namespace selvarine::bridge
