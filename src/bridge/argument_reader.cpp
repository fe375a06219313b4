/*
 * Turns JSON argument members into typed values and words any mismatch the way a strict decoder
 * does: "invalid type" or "invalid value", naming the value received and the type expected.
 * ArgumentReader::lookup finds the named member in an object body, a FromJson specialisation
 * converts it, and argument_error wraps the reason with the key and the command name.
 * describe_json_value, describe_float and integer_text build the value descriptions that both
 * kinds of error share.
 */
#include "bridge/argument_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace selvarine::bridge {

namespace {

// Floats are named with a decimal point even when integral ("3.0"), never with an
// exponent, so that "1e3" and "1000.0" read the same in an error.
std::string describe_float(double value)
{
    // NaN and the infinities are named directly, since fixed notation cannot write them.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Fixed notation of an extreme double runs to a few hundred digits, so the buffer is sized for
    // the widest form.
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // If to_chars fails, std::to_string's six-decimal form is used instead.
    if (ec != std::errc {})
        return std::to_string(value);
    std::string text(buffer, end);
    // Shortest fixed output drops an integral fraction: 3.0 prints "3", and ".0" makes it "3.0".
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string invalid_value(std::string_view described, std::string_view expected)
{
    std::string text = "invalid value: ";
    text += described;
    text += ", expected ";
    text += expected;
    return text;
}

std::string integer_text(std::string_view digits)
{
    std::string text = "integer `";
    text += digits;
    text += '`';
    return text;
}

// Integral conversion as a strict decoder does it: JSON integers only (a float, even
// an integral one, is the wrong type), and the value must fit the target.
template<typename T>
std::expected<T, std::string> to_integer(const Json& value, std::string_view expected)
{
    // An unsigned JSON number is compared with T's maximum in 64 bits: 300 for u8 exceeds 255 and
    // gives "invalid value: integer `300`, expected u8".
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return std::unexpected(invalid_value(integer_text(std::to_string(number)), expected));
        return static_cast<T>(number);
    }
    // A signed JSON number must fall within T's range. For an unsigned T it must also be
    // non-negative, so -1 for u32 reports integer `-1`.
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        bool fits;
        if constexpr (std::is_signed_v<T>)
            fits = number >= std::numeric_limits<T>::min() && number <= std::numeric_limits<T>::max();
        else
            fits = number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<T>::max();
        if (!fits)
            return std::unexpected(invalid_value(integer_text(std::to_string(number)), expected));
        return static_cast<T>(number);
    }
    // Floats, strings and every other kind reach here, so 3.0 for u16 gives "invalid type:
    // floating point `3.0`, expected u16".
    return std::unexpected(invalid_type(value, expected));
}

} // namespace

std::string describe_json_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    // A discarded value is described like null.
    case Json::value_t::discarded:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
        return integer_text(std::to_string(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
        return integer_text(std::to_string(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
        return "floating point `" + describe_float(value.get<double>()) + "`";
    case Json::value_t::string:
        // The string is quoted as JSON text, so the value 3 held as text reads as string "3".
        return "string " + to_json_text(value);
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    }
    return "null";
}

std::string invalid_type(const Json& value, std::string_view expected)
{
    std::string text = "invalid type: ";
    text += describe_json_value(value);
    text += ", expected ";
    text += expected;
    return text;
}

std::expected<std::string, std::string> FromJson<std::string>::convert(const Json& value)
{
    if (!value.is_string())
        return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> FromJson<bool>::convert(const Json& value)
{
    if (!value.is_boolean())
        return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

std::expected<std::uint8_t, std::string> FromJson<std::uint8_t>::convert(const Json& value)
{
    return to_integer<std::uint8_t>(value, "u8");
}

std::expected<std::uint16_t, std::string> FromJson<std::uint16_t>::convert(const Json& value)
{
    return to_integer<std::uint16_t>(value, "u16");
}

std::expected<std::uint32_t, std::string> FromJson<std::uint32_t>::convert(const Json& value)
{
    return to_integer<std::uint32_t>(value, "u32");
}

std::expected<std::uint64_t, std::string> FromJson<std::uint64_t>::convert(const Json& value)
{
    return to_integer<std::uint64_t>(value, "u64");
}

std::expected<std::int32_t, std::string> FromJson<std::int32_t>::convert(const Json& value)
{
    return to_integer<std::int32_t>(value, "i32");
}

std::expected<double, std::string> FromJson<double>::convert(const Json& value)
{
    // Integers are valid floats; nothing else is.
    if (!value.is_number())
        return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

Error ArgumentReader::argument_error(std::string_view key, std::string_view reason) const
{
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += m_command;
    text += "`: ";
    text += reason;
    return Error { std::move(text) };
}

Result<const Json*> ArgumentReader::lookup(std::string_view key, bool required) const
{
    // An empty key is refused before the body is examined.
    if (key.empty())
        return fail("command " + std::string(m_command) + " has an argument with no name with a non-optional value");

    // A bytes body has no named members, so any key lookup against it is an argument error.
    const auto* json = std::get_if<Json>(&m_body);
    if (!json) {
        std::string reason = "command ";
        reason += m_command;
        reason += " expected a value for key ";
        reason += key;
        reason += " but the IPC call used a bytes payload";
        return std::unexpected(argument_error(key, reason));
    }

    const Json* member = nullptr;
    // A body that is not an object yields no member: optional arguments then read as absent, and
    // required ones fail as missing.
    if (json->is_object()) {
        // Heterogeneous find: no std::string is built for the key.
        auto found = json->find(key);
        if (found != json->end())
            member = &*found;
    }
    if (!member && required) {
        std::string reason = "command ";
        reason += m_command;
        reason += " missing required key ";
        reason += key;
        return std::unexpected(argument_error(key, reason));
    }
    // nullptr here means absent but optional; the caller then treats JSON null the same way.
    return member;
}

} // namespace selvarine::bridge
