#pragma once
// How a command reads its named arguments from the invocation body.

#include "base/json.h"
#include "base/result.h"
#include "bridge/invocation.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::bridge {

// Converts one JSON value to T. On failure the reason is the decoder's description,
// worded like "invalid type: string \"3\", expected u16". Specialise for own types.
template<typename T>
struct FromJson;

// Describes a JSON value the way decoder errors name it: `string "3"`, `integer `-1``,
// `floating point `3.5``, `boolean `true``, `null`, `sequence`, `map`.
std::string describe_json_value(const Json& value);
// "invalid type: {described value}, expected {what}"
std::string invalid_type(const Json& value, std::string_view expected);

template<> struct FromJson<std::string> { static std::expected<std::string, std::string> convert(const Json&); };
template<> struct FromJson<bool> { static std::expected<bool, std::string> convert(const Json&); };
template<> struct FromJson<std::uint8_t> { static std::expected<std::uint8_t, std::string> convert(const Json&); };
template<> struct FromJson<std::uint16_t> { static std::expected<std::uint16_t, std::string> convert(const Json&); };
template<> struct FromJson<std::uint32_t> { static std::expected<std::uint32_t, std::string> convert(const Json&); };
template<> struct FromJson<std::uint64_t> { static std::expected<std::uint64_t, std::string> convert(const Json&); };
template<> struct FromJson<std::int32_t> { static std::expected<std::int32_t, std::string> convert(const Json&); };
template<> struct FromJson<double> { static std::expected<double, std::string> convert(const Json&); };
template<> struct FromJson<Json> { static std::expected<Json, std::string> convert(const Json& v) { return v; } };

template<typename T>
struct FromJson<std::vector<T>> {
    static std::expected<std::vector<T>, std::string> convert(const Json& value)
    {
        if (!value.is_array())
            return std::unexpected(invalid_type(value, "a sequence"));
        std::vector<T> out;
        out.reserve(value.size());
        for (const auto& element : value) {
            auto item = FromJson<T>::convert(element);
            if (!item)
                return std::unexpected(std::move(item.error()));
            out.push_back(std::move(*item));
        }
        return out;
    }
};

class ArgumentReader {
public:
    // `command` is the command's own name without the group prefix ("inner_size").
    ArgumentReader(std::string_view command, const InvocationBody& body)
        : m_command(command)
        , m_body(body)
    {
    }

    template<typename T>
    Result<T> required(std::string_view key) const
    {
        auto member = lookup(key, true);
        if (!member)
            return std::unexpected(std::move(member.error()));
        return convert<T>(key, **member);
    }

    // Absent member, JSON null, or a body that is not an object: nullopt.
    template<typename T>
    Result<std::optional<T>> optional(std::string_view key) const
    {
        auto member = lookup(key, false);
        if (!member)
            return std::unexpected(std::move(member.error()));
        if (!*member || (*member)->is_null())
            return std::optional<T> {};
        auto value = convert<T>(key, **member);
        if (!value)
            return std::unexpected(std::move(value.error()));
        return std::optional<T>(std::move(*value));
    }

    std::string_view command() const { return m_command; }
    // "invalid args `{key}` for command `{command}`: {reason}"
    Error argument_error(std::string_view key, std::string_view reason) const;

private:
    // The member for `key`: nullptr when absent and not required; an error when the
    // key is empty, the body is raw bytes, or a required member is missing.
    Result<const Json*> lookup(std::string_view key, bool required) const;

    template<typename T>
    Result<T> convert(std::string_view key, const Json& value) const
    {
        auto converted = FromJson<T>::convert(value);
        if (!converted)
            return std::unexpected(argument_error(key, converted.error()));
        return std::move(*converted);
    }

    std::string_view m_command;
    const InvocationBody& m_body;
};

} // namespace selvarine::bridge
