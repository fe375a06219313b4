/*
 * Parses the JSON text the page posts to the "ipc" handler into a ScriptMessage in one streaming
 * pass. MessageHandler receives nlohmann's SAX events and refuses anything but an object at the
 * top. It notes each known top-level member once, in arrival order, and stores scalar members
 * straight into a per-member slot. Nested values are built into that slot through the library's
 * DOM builder, and unknown members are passed over without building. parse_script_message then
 * converts the slots in arrival order and finally reports the first required member that never
 * appeared.
 */
#include "bridge/script_message.h"

#include "bridge/argument_reader.h"
#include "bridge/http_text.h"
#include "bridge/json_error.h"
#include "bridge/json_parse.h"

#include <array>
#include <optional>

namespace selvarine::bridge {

namespace {

// Cmd through InvokeKey are numbered 0 to 5 to match MEMBER_NAMES, the slot indexes and the seen
// bits; Ignored, the seventh value, has no slot or bit.
enum class Member { Cmd, Callback, Error, Payload, Options, InvokeKey, Ignored };

constexpr std::size_t MEMBER_COUNT = 6; // the known members, Ignored excluded

constexpr std::array<std::string_view, MEMBER_COUNT> MEMBER_NAMES
    = { "cmd", "callback", "error", "payload", "options", "__ORVAN_INVOKE_KEY__" };

// A linear search over the six names; any other key, including one that differs only in case, maps
// to Ignored.
Member member_named(std::string_view name)
{
    for (std::size_t i = 0; i < MEMBER_COUNT; ++i)
        if (MEMBER_NAMES[i] == name)
            return static_cast<Member>(i);
    return Member::Ignored;
}

std::string duplicate_field(std::string_view name)
{
    return "duplicate field `" + std::string(name) + "`";
}

// Streams the message once: top-level members are checked for repeats as their keys
// arrive, known members are built into their own slots, others are skipped unbuilt.
class MessageHandler {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return scalar(Json(value)); }
    // The lexer clears its buffer before the next token, so the text may be taken.
    bool string(string_t& value) { return scalar(Json(std::move(value))); }
    bool binary(binary_t&) { return fail_with("invalid type: byte array, expected a message object"); }

    // The object opened at depth 0 is the message itself and never reaches a builder; deeper
    // objects go through open().
    bool start_object(std::size_t size)
    {
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        return open([&](auto& builder) { return builder.start_object(size); });
    }

    bool end_object()
    {
        return close([&](auto& builder) { return builder.end_object(); });
    }

    bool start_array(std::size_t size)
    {
        if (m_depth == 0)
            return fail_with("invalid type: sequence, expected a message object");
        return open([&](auto& builder) { return builder.start_array(size); });
    }

    bool end_array()
    {
        return close([&](auto& builder) { return builder.end_array(); });
    }

    // At depth 1 a key picks the member that the following values belong to. m_member then stays
    // fixed while that member's nested value streams, since deeper keys never change it. A member
    // named twice fails on its second key, and because each member is recorded only once, m_order
    // never receives more than MEMBER_COUNT entries.
    bool key(string_t& name)
    {
        if (m_depth == 1) {
            m_member = member_named(name);
            if (m_member == Member::Ignored)
                return true;
            auto bit = 1u << static_cast<unsigned>(m_member);
            if (m_seen & bit)
                return fail_with(duplicate_field(name));
            m_seen |= bit;
            m_order[m_order_size++] = m_member;
            return true;
        }
        if (m_member == Member::Ignored)
            return true;
        // The options object has its own fields, which may not repeat either.
        if (m_depth == 2 && m_member == Member::Options) {
            // Any other options field gets bit 0, which never matches and is never recorded, so
            // only these two are checked; the built object keeps one value per name, so a repeat
            // can only be caught here.
            unsigned bit = name == "headers" ? 1u : name == "customProtocolIpcBlocked" ? 2u : 0u;
            if (m_options_seen & bit)
                return fail_with(duplicate_field(name));
            m_options_seen |= bit;
        }
        return m_builder->key(name);
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        return fail_with(json_error_description(error));
    }

    const std::string& error() const { return m_error; }
    std::span<const Member> order() const { return { m_order.data(), m_order_size }; }
    bool seen(Member member) const { return m_seen & (1u << static_cast<unsigned>(member)); }
    Json& slot(Member member) { return m_slots[static_cast<std::size_t>(member)]; }

private:
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

    bool fail_with(std::string message)
    {
        m_error = std::move(message);
        return false;
    }

    // Routes a finished scalar. At depth 0 it is a bare top-level value and fails; under an
    // ignored member it is dropped. Directly under the message it becomes the member's whole
    // value, and deeper it is one element of a value being built.
    bool scalar(Json value)
    {
        if (m_depth == 0)
            return fail_with(invalid_type(value, "a message object"));
        if (m_member == Member::Ignored)
            return true;
        if (m_depth == 1) {
            slot(m_member) = std::move(value);
            return true;
        }
        return forward_scalar(std::move(value));
    }

    bool forward_scalar(Json value)
    {
        // The builder takes scalars through its typed entry points.
        switch (value.type()) {
        case Json::value_t::null:
            return m_builder->null();
        case Json::value_t::boolean:
            return m_builder->boolean(value.get<bool>());
        case Json::value_t::number_integer:
            return m_builder->number_integer(value.get<number_integer_t>());
        case Json::value_t::number_unsigned:
            return m_builder->number_unsigned(value.get<number_unsigned_t>());
        case Json::value_t::number_float:
            return m_builder->number_float(value.get<number_float_t>(), {});
        case Json::value_t::string:
            return m_builder->string(value.get_ref<string_t&>());
        // scalar() is only called with null, boolean, number or string values, so these cases are
        // not reached from it.
        case Json::value_t::object:
        case Json::value_t::array:
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
        }
        return false;
    }

    template<typename Event>
    bool open(Event event)
    {
        // The message object is the first level.
        if (m_depth + 1 > JSON_NESTING_LIMIT)
            return fail_with(std::string(JSON_NESTING_ERROR));
        // Ignored members still count in the depth, so close() finds the matching end, but nothing
        // is built.
        if (m_member == Member::Ignored) {
            ++m_depth;
            return true;
        }
        // A fresh builder is made for each container value met directly under the message, and it
        // writes into that member's slot.
        if (m_depth == 1)
            m_builder.emplace(slot(m_member), true);
        ++m_depth;
        return event(*m_builder);
    }

    template<typename Event>
    bool close(Event event)
    {
        // Depth falls before the checks. Returning to 0 ends the message; returning to 1 ends a
        // member's container value, and its builder is then dropped so the next member starts
        // fresh.
        --m_depth;
        if (m_depth == 0)
            return true; // end of the message object
        if (m_member == Member::Ignored)
            return true;
        bool ok = event(*m_builder);
        if (m_depth == 1)
            m_builder.reset();
        return ok;
    }

    // 0 outside the message, 1 inside it, 2 and up inside a member's value.
    std::size_t m_depth = 0;
    Member m_member = Member::Ignored;
    // Bit i is set once member i has been seen.
    unsigned m_seen = 0;
    unsigned m_options_seen = 0;
    // Known members in the order their keys arrived; only the first m_order_size entries are
    // filled.
    std::array<Member, MEMBER_COUNT> m_order {};
    std::size_t m_order_size = 0;
    std::array<Json, MEMBER_COUNT> m_slots;
    std::optional<Builder> m_builder;
    std::string m_error;
};

// Moves the text out of the slot rather than copying it; each slot is read only once.
Result<std::string> string_member(Json& value)
{
    if (!value.is_string())
        return fail(invalid_type(value, "a string"));
    return std::move(value.get_ref<std::string&>());
}

Result<CallbackId> id_member(const Json& value)
{
    auto id = FromJson<std::uint32_t>::convert(value);
    if (!id)
        return fail(std::move(id.error()));
    return *id;
}

// A null options value counts as no options. Each header name must be an HTTP token and each value
// an HTTP field value before it is appended, and the first bad header fails the whole message.
Result<> read_options(Json& options, ScriptMessage& message)
{
    if (options.is_null())
        return {};
    if (!options.is_object())
        return fail(invalid_type(options, "a map"));
    if (auto blocked = options.find("customProtocolIpcBlocked"); blocked != options.end()) {
        if (!blocked->is_boolean())
            return fail(invalid_type(*blocked, "a boolean"));
        message.custom_protocol_ipc_blocked = blocked->get<bool>();
    }
    auto headers = options.find("headers");
    if (headers == options.end())
        return {};
    if (!headers->is_object())
        return fail(invalid_type(*headers, "a map"));
    for (auto& [name, value] : headers->items()) {
        if (!value.is_string())
            return fail(invalid_type(value, "a string"));
        auto& text = value.get_ref<std::string&>();
        if (!is_http_token(name) || !is_http_field_value(text))
            return fail("invalid header `" + name + "` `" + text + "`");
        message.headers.append(name, std::move(text));
    }
    return {};
}

} // namespace

// Members are converted in the order they arrived, so a bad member is reported before a missing
// one: {"cmd":1} fails with an invalid-type error for cmd, not with "missing field `callback`".
Result<ScriptMessage> parse_script_message(std::string_view text)
{
    MessageHandler handler;
    bool parsed;
    try {
        parsed = Json::sax_parse(text, &handler);
    } catch (const std::exception& failure) {
        // Allocation failure or a library error the handler did not catch.
        return fail(json_error_description(failure));
    }
    if (!parsed)
        return fail(handler.error());

    ScriptMessage message;
    for (Member member : handler.order()) {
        Json& value = handler.slot(member);
        // A default-constructed read holds success, so a member without a conversion step passes.
        Result<> read;
        switch (member) {
        case Member::Cmd:
            if (auto command = string_member(value))
                message.command = std::move(*command);
            else
                read = std::unexpected(std::move(command.error()));
            break;
        case Member::Callback:
        case Member::Error:
            if (auto id = id_member(value))
                (member == Member::Callback ? message.callback : message.error) = *id;
            else
                read = std::unexpected(std::move(id.error()));
            break;
        case Member::Payload:
            message.payload = std::move(value);
            break;
        case Member::Options:
            read = read_options(value, message);
            break;
        case Member::InvokeKey:
            if (auto key = string_member(value))
                message.invoke_key = std::move(*key);
            else
                read = std::unexpected(std::move(key.error()));
            break;
        // Never in the order, since key() does not record ignored members.
        case Member::Ignored:
            break;
        }
        if (!read)
            return std::unexpected(std::move(read.error()));
    }
    // Required members are checked in MEMBER_NAMES order, so {"cmd":"x"} reports "missing field
    // `callback`"; only options may be absent.
    for (std::size_t i = 0; i < MEMBER_COUNT; ++i) {
        auto member = static_cast<Member>(i);
        if (member != Member::Options && !handler.seen(member))
            return fail("missing field `" + std::string(MEMBER_NAMES[i]) + "`");
    }
    return message;
}

// Every field but custom_protocol_ipc_blocked is moved into the invocation.
Invocation script_message_invocation(ScriptMessage message, url::Url page_url)
{
    return Invocation {
        .command = std::move(message.command),
        .callback = message.callback,
        .error = message.error,
        .url = std::move(page_url),
        .body = std::move(message.payload),
        .headers = std::move(message.headers),
        .invoke_key = std::move(message.invoke_key),
    };
}

// The message is written as JSON string text, which stands in the script as a single string
// argument.
std::string console_error_script(std::string_view message)
{
    return "console.error(" + to_json_text(Json(std::string(message))) + ")";
}

} // namespace selvarine::bridge
