/*
 * Header lookup, the body's teardown and the one-shot answer. respond moves the sink out of the
 * shared state under the lock, so only the first caller across all copies gets the sink, and it
 * delivers outside the lock.
 */
#include "bridge/invocation.h"

#include <algorithm>

namespace selvarine::bridge {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b)
{
    // Only A to Z are folded, so bytes outside that range, including non-ASCII ones, must match
    // exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

InvocationBody::~InvocationBody()
{
    if (auto* json = std::get_if<Json>(this))
        release_json(*json);
}

const std::string* HeaderMap::find(std::string_view name) const
{
    for (const auto& [key, value] : m_entries)
        if (ascii_iequal(key, name))
            return &value;
    return nullptr;
}

InvocationResponder::InvocationResponder(AnswerRoute route, std::unique_ptr<ResponseSink> sink)
    : m_state(std::make_shared<State>())
{
    m_state->route = std::move(route);
    m_state->sink = std::move(sink);
}

bool InvocationResponder::respond(InvocationResult result)
{
    std::unique_ptr<ResponseSink> sink;
    {
        std::lock_guard guard(m_state->lock);
        // Delivery happens after the lock is released; a later respond finds the sink null and
        // returns false.
        sink = std::move(m_state->sink);
    }
    if (!sink)
        return false;
    sink->deliver(m_state->route, std::move(result));
    return true;
}

bool InvocationResponder::reject(std::string_view message)
{
    return respond(std::unexpected(JsonText { to_json_text(Json(std::string(message))) }));
}

} // namespace selvarine::bridge
