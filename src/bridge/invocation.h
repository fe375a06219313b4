#pragma once
// One command call from a page, its answer, and the one-shot route of that answer.

#include "base/json.h"
#include "base/result.h"
#include "bridge/urlpattern/url.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace selvarine::bridge {

using CallbackId = std::uint32_t;
using Bytes = std::vector<std::uint8_t>;

// HTTP-style header list: names compare case-insensitively, a name may repeat.
class HeaderMap {
public:
    void append(std::string name, std::string value) { m_entries.emplace_back(std::move(name), std::move(value)); }
    // First value stored under `name` (ASCII case-insensitive), or nullptr.
    const std::string* find(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

// The argument payload: one JSON value, or raw bytes. A JSON value is taken apart with
// release_json when the body goes (a page may send arrays of millions of numbers).
class InvocationBody : public std::variant<Json, Bytes> {
public:
    using std::variant<Json, Bytes>::variant;
    using std::variant<Json, Bytes>::operator=;
    InvocationBody() = default;
    InvocationBody(const InvocationBody&) = default;
    InvocationBody(InvocationBody&&) noexcept = default;
    InvocationBody& operator=(const InvocationBody&) = default;
    InvocationBody& operator=(InvocationBody&&) noexcept = default;
    ~InvocationBody();
};

struct Invocation {
    std::string command;   // full name as sent; a group receives its own command name
    CallbackId callback = 0;
    CallbackId error = 0;
    url::Url url;          // where the call came from
    InvocationBody body;
    HeaderMap headers;
    std::string invoke_key;
};

// A successful answer body: JSON text (compact) or raw bytes.
struct JsonText {
    std::string text;
};
using Payload = std::variant<JsonText, Bytes>;
// Ok(payload) or Err(error value as compact JSON text).
using InvocationResult = std::expected<Payload, JsonText>;

// Where an answer goes back to: the invocation's command and callback ids.
struct AnswerRoute {
    std::string command;
    CallbackId callback = 0;
    CallbackId error = 0;
};

// A transport's delivery of one answer. Called at most once, from any thread.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    virtual void deliver(const AnswerRoute& route, InvocationResult result) = 0;
};

// One-shot answer route shared by whoever may answer (GUI thread or a worker).
// Copies share the same state; the first answer wins and later ones are ignored.
class InvocationResponder {
public:
    InvocationResponder(AnswerRoute route, std::unique_ptr<ResponseSink> sink);

    // Returns false when the invocation was already answered.
    bool respond(InvocationResult result);

    bool answer_json(const OrderedJson& value) { return respond(Payload { JsonText { to_json_text(value) } }); }
    bool answer_json_text(std::string text) { return respond(Payload { JsonText { std::move(text) } }); }
    bool answer_bytes(Bytes bytes) { return respond(Payload { std::move(bytes) }); }
    // Rejects with the message as a JSON string.
    bool reject(std::string_view message);
    bool reject_json(const Json& value) { return respond(std::unexpected(JsonText { to_json_text(value) })); }
    bool reject(const Error& error) { return reject(error.message); }

    const AnswerRoute& route() const { return m_state->route; }

private:
    struct State {
        AnswerRoute route;
        std::mutex lock;
        std::unique_ptr<ResponseSink> sink; // taken out by the one answer
    };
    std::shared_ptr<State> m_state;
};

} // namespace selvarine::bridge
