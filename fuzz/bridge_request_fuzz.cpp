// Bridge scheme requests: method, URI, headers and body, written like an HTTP request:
//   METHOD URI\n(Name: value\n)*\nBODY
// Every parse either answers or yields an invocation; the answer paths run too.

#include "bridge/argument_reader.h"
#include "bridge/bridge_request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace selvarine::bridge;

namespace {

// Returns the text before the next '\n' and consumes that newline. With no newline it returns and
// consumes the rest: "a\nb" gives "a" and leaves "b", and "ab" gives "ab" and leaves "".
std::string_view take_line(std::string_view& input)
{
    auto end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view request_line = take_line(input);
    // Splits at the first space only. A line with no space becomes the method, with an empty URI.
    auto space = request_line.find(' ');
    std::string_view method = request_line.substr(0, space);
    std::string_view uri = space == std::string_view::npos ? std::string_view {} : request_line.substr(space + 1);

    HeaderMap headers;
    // Header lines run until the first empty line or the end of input; whatever remains becomes
    // the body.
    while (!input.empty()) {
        std::string_view line = take_line(input);
        if (line.empty())
            break;
        // A line with no colon becomes a name with an empty value; one leading space after the
        // colon is dropped, as in "Name: value".
        auto colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view {} : line.substr(colon + 1);
        if (value.starts_with(' '))
            value.remove_prefix(1);
        headers.append(std::string(name), std::string(value));
    }
    Bytes body(input.begin(), input.end());

    (void)command_from_path(uri);
    // The input size's parity picks the webview state, so both presence branches get exercised
    // across inputs.
    auto outcome = process_bridge_request({ .method = method, .uri = uri, .headers = std::move(headers), .body = std::move(body) },
        size % 2 ? WebViewPresence::Present : WebViewPresence::Gone);
    if (auto* invocation = std::get_if<Invocation>(&outcome)) {
        // Reads typed arguments only to drive the reader over the fuzzed body; their results and
        // errors are ignored.
        ArgumentReader reader("fuzz", invocation->body);
        (void)reader.required<std::string>("label");
        (void)reader.optional<std::uint32_t>("id");
        (void)reader.optional<std::vector<std::uint8_t>>("bytes");
        // Builds a response from the command name as JSON text so the answer path runs for each
        // invocation.
        auto response = response_for_result(Payload { JsonText { invocation->command } });
        (void)response.body_bytes();
    } else {
        auto& response = std::get<BridgeResponse>(outcome);
        // Every answer that is not an invocation must carry the wildcard CORS header; anything
        // else traps and is reported as a crash.
        if (response.header("access-control-allow-origin") != "*")
            __builtin_trap();
    }
    return 0;
}
