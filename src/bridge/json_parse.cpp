#include "bridge/json_parse.h"

#include "bridge/json_error.h"

namespace selvarine::bridge {

namespace {

// nlohmann's DOM builder with a nesting count in front of it.
class LimitedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit LimitedBuilder(Json& root)
        : m_builder(root, false)
    {
    }

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return m_builder.number_float(value, text); }
    bool string(string_t& value) { return m_builder.string(value); }
    bool binary(binary_t& value) { return m_builder.binary(value); }
    bool key(string_t& value) { return m_builder.key(value); }

    bool start_object(std::size_t size) { return enter() && m_builder.start_object(size); }
    bool start_array(std::size_t size) { return enter() && m_builder.start_array(size); }
    bool end_object()
    {
        --m_depth;
        return m_builder.end_object();
    }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        m_error = json_error_description(error);
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    bool enter()
    {
        if (++m_depth > JSON_NESTING_LIMIT) {
            m_error = JSON_NESTING_ERROR;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::size_t m_depth = 0;
    std::string m_error;
};

template<typename Input>
Result<Json> parse_limited(Input&& input)
{
    Json value;
    LimitedBuilder builder(value);
    try {
        if (!Json::sax_parse(std::forward<Input>(input), &builder))
            return fail(builder.error());
    } catch (const std::exception& failure) {
        return fail(json_error_description(failure));
    }
    return value;
}

} // namespace

Result<Json> parse_json(std::string_view text)
{
    return parse_limited(text);
}

Result<Json> parse_json(std::span<const std::uint8_t> bytes)
{
    return parse_limited(bytes);
}

} // namespace selvarine::bridge
