#pragma once
// Event names: every character a Unicode letter or digit, or one of '-', '/', ':', '_'.
// The empty name passes.

#include "base/result.h"
#include "bridge/argument_reader.h"

#include <compare>
#include <string>
#include <string_view>

namespace selvarine::host {

// The detail of the argument error for a name that breaks the rule.
inline constexpr std::string_view EVENT_NAME_RULE_TEXT
    = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Invalid UTF-8 (an embedded NUL included) fails the rule.
bool is_valid_event_name(std::string_view name);

// A name that passed the rule. Scripts write event names between single quotes, which
// is safe only because the rule lets no quote, backslash or line break through; so every
// path that writes a name into a script takes this type.
class EventName {
public:
    static Result<EventName> create(std::string name);

    const std::string& text() const { return m_text; }

    friend bool operator==(const EventName&, const EventName&) = default;
    friend auto operator<=>(const EventName&, const EventName&) = default;

private:
    explicit EventName(std::string text)
        : m_text(std::move(text))
    {
    }

    std::string m_text;
};

} // namespace selvarine::host

namespace selvarine::bridge {

// A JSON string that passes the event-name rule; a non-string gives the usual
// invalid-type reason.
template<>
struct FromJson<host::EventName> {
    static std::expected<host::EventName, std::string> convert(const Json& value);
};

} // namespace selvarine::bridge
