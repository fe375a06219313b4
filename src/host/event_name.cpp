/*
 * Checks event names against the character rule using GLib's Unicode tables. Passing names are
 * wrapped in EventName, which the JSON reader produces for command arguments.
 */
#include "host/event_name.h"

#include <glib.h>

namespace selvarine::host {

bool is_valid_event_name(std::string_view name)
{
    if (name.empty())
        return true;
    const char* text = name.data();
    const char* end = text + name.size();
    if (!g_utf8_validate(text, static_cast<gssize>(name.size()), nullptr))
        return false;
    for (const char* position = text; position < end; position = g_utf8_next_char(position)) {
        gunichar character = g_utf8_get_char(position);
        // g_unichar_isalnum follows Unicode categories, so letters and digits of any script pass,
        // not only ASCII ones.
        if (g_unichar_isalnum(character))
            continue;
        // Only these four ASCII punctuation characters pass; any other character, space included,
        // fails the whole name.
        if (character == '-' || character == '/' || character == ':' || character == '_')
            continue;
        return false;
    }
    return true;
}

Result<EventName> EventName::create(std::string name)
{
    if (!is_valid_event_name(name))
        return fail(std::string(EVENT_NAME_RULE_TEXT));
    return EventName(std::move(name));
}

} // namespace selvarine::host

namespace selvarine::bridge {

std::expected<host::EventName, std::string> FromJson<host::EventName>::convert(const Json& value)
{
    auto text = FromJson<std::string>::convert(value);
    if (!text)
        return std::unexpected(std::move(text.error()));
    auto name = host::EventName::create(std::move(*text));
    // Only the rule's message text is carried on as the conversion's reason.
    if (!name)
        return std::unexpected(std::move(name.error().message));
    return std::move(*name);
}

} // namespace selvarine::bridge
