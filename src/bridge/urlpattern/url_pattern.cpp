/*
 * Compiles a URL pattern into eight per-component matchers and runs them against URLs or component
 * dictionaries. A constructor string is decoded, tokenized and split by ConstructorStringParser
 * into a UrlPatternInit. process_init then fills gaps from a base URL and, for inputs,
 * canonicalises each field. create turns absent fields into "*" and compile_component turns each
 * field into a CompiledComponent, either a byte-level shortcut or an RE2 expression. test and exec
 * split the input into eight values in Component order and succeed only when every component
 * accepts its value.
 */
#include "bridge/urlpattern/url_pattern.h"

#include "bridge/urlpattern/pattern_parser.h"
#include "bridge/urlpattern/unicode.h"
#include "bridge/urlpattern/url_record.h"

#include <re2/re2.h>

namespace selvarine::urlpattern {

namespace detail {

// ECMAScript's "." (and so the full wildcard) stops at these.
inline bool has_line_terminator(std::string_view value)
{
    // Scans bytes rather than code points; the three-byte check needs i + 2 in range, so a
    // truncated sequence at the end is not counted.
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\n' || c == '\r')
            return true;
        // U+2028 and U+2029 in UTF-8.
        if (c == '\xE2' && i + 2 < value.size() && value[i + 1] == '\x80'
            && (value[i + 2] == '\xA8' || value[i + 2] == '\xA9'))
            return true;
    }
    return false;
}

// One compiled component, shared read-only between patterns through shared_ptr. pattern_string
// feeds the getters, group_names lists capture names in group order, and empty_is_absent must hold
// one flag per name because exec indexes both by the same position.
struct CompiledComponent {
    // Components of the common shapes are matched without an expression, with the same
    // result: "*" (MatchAll), fixed text (Exact), fixed text then "*" (Prefix).
    enum class Shortcut { None, MatchAll, Exact, Prefix };

    std::string pattern_string;
    std::unique_ptr<re2::RE2> regex; // only for Shortcut::None
    std::vector<std::string> group_names;
    // Per group: an empty capture means the group did not take part. ECMAScript rejects
    // an iteration of "(x)?" that matches nothing, and RE2 does not; the overall match is
    // the same either way, only the group's value differs.
    std::vector<bool> empty_is_absent;
    // Set when any part is a Regexp part; UrlPattern::has_regexp_groups ORs this over all eight
    // components.
    bool has_regexp_groups = false;
    Shortcut shortcut = Shortcut::None;
    std::string fixed; // the exact text, or the prefix before the wildcard

    // Length of the wildcard's capture when the shortcut matches, else nullopt.
    std::optional<size_t> shortcut_match(std::string_view value) const
    {
        // Returns the number of trailing bytes the wildcard took, e.g. Prefix with fixed "/api/"
        // on "/api/v1" gives 2, Exact on an equal value gives 0, and MatchAll on "a\nb" fails
        // because the wildcard cannot cross a line terminator.
        switch (shortcut) {
        case Shortcut::MatchAll:
            if (has_line_terminator(value))
                return std::nullopt;
            return value.size();
        case Shortcut::Exact:
            if (value != fixed)
                return std::nullopt;
            return 0;
        case Shortcut::Prefix:
            // substr clamps its count, so a value shorter than fixed yields a shorter string that
            // compares unequal instead of throwing.
            if (value.substr(0, fixed.size()) != fixed || has_line_terminator(value.substr(fixed.size())))
                return std::nullopt;
            return value.size() - fixed.size();
        case Shortcut::None:
            break;
        }
        return std::nullopt;
    }

    bool test(std::string_view value) const
    {
        if (shortcut != Shortcut::None)
            return shortcut_match(value).has_value();
        // A default-constructed string_view can have a null data(); an empty literal is
        // substituted so the piece always points somewhere.
        return re2::RE2::FullMatch(re2::StringPiece(value.data() ? value.data() : "", value.size()), *regex);
    }

    // Fills the groups of a match, or returns false.
    bool exec(std::string_view value, std::vector<std::pair<std::string, std::optional<std::string>>>& groups) const
    {
        // Cleared first so a failed match never leaves groups from a previous call.
        groups.clear();
        if (shortcut != Shortcut::None) {
            auto captured = shortcut_match(value);
            if (!captured)
                return false;
            // Exact has no groups; MatchAll and Prefix have exactly the wildcard's group, whose
            // text is the last captured bytes, e.g. "/api/v1" with captured 2 yields "v1".
            if (shortcut != Shortcut::Exact)
                groups.emplace_back(group_names.front(), std::string(value.substr(value.size() - *captured)));
            return true;
        }
        // Slot 0 receives the whole match, so there is one more slot than named groups.
        std::vector<re2::StringPiece> pieces(group_names.size() + 1);
        const re2::StringPiece text(value.data() ? value.data() : "", value.size());
        // ANCHOR_BOTH makes exec agree with test's FullMatch: the whole value must match, not a
        // substring.
        if (!regex->Match(text, 0, text.size(), re2::RE2::ANCHOR_BOTH, pieces.data(), static_cast<int>(pieces.size())))
            return false;
        for (size_t i = 0; i < group_names.size(); ++i) {
            const re2::StringPiece& piece = pieces[i + 1];
            // A null piece means the group did not take part; an empty piece is also reported as
            // absent when its part is a bare optional group, mirroring ECMAScript.
            if (piece.data() == nullptr || (piece.empty() && empty_is_absent[i]))
                groups.emplace_back(group_names[i], std::nullopt);
            else
                groups.emplace_back(group_names[i], std::string(piece.data(), piece.size()));
        }
        return true;
    }
};

} // namespace detail

namespace {

using detail::CompiledComponent;
using detail::EncodingCallback;
using detail::PartType;
using detail::PatternOptions;
using detail::Token;
using detail::TokenType;
using url::detail::EncodeSet;
using url::detail::ParseState;
using url::detail::UrlRecord;

// Indices shared by FIELDS, the component array, Values and the result outputs in match_values, so
// all four must keep this order.
enum Component : size_t { PROTOCOL, USERNAME, PASSWORD, HOSTNAME, PORT, PATHNAME, SEARCH, HASH };

// Member pointers let loops read or write a UrlPatternInit field by Component index.
constexpr std::optional<std::string> UrlPatternInit::* FIELDS[] = {
    &UrlPatternInit::protocol,
    &UrlPatternInit::username,
    &UrlPatternInit::password,
    &UrlPatternInit::hostname,
    &UrlPatternInit::port,
    &UrlPatternInit::pathname,
    &UrlPatternInit::search,
    &UrlPatternInit::hash,
};

// The schemes matches_special_scheme tries against a compiled protocol pattern.
constexpr const char* SPECIAL_SCHEMES[] = { "ftp", "file", "http", "https", "ws", "wss" };

// --- Canonicalisation of pattern text and of dictionary inputs ---------------------

UrlRecord dummy_url()
{
    // Parsed once on first use; each call returns a copy so callers can modify their record
    // freely. It is a special URL with a host, so state-override parses behave as they would for a
    // real http-like URL.
    static const UrlRecord DUMMY = [] {
        UrlRecord record;
        url::detail::basic_parse("https://dummy.invalid/", nullptr, record);
        return record;
    }();
    return DUMMY;
}

// Validates a scheme by appending an authority and parsing a whole URL, then keeps only the parsed
// scheme, so "HTTPS" becomes "https". Empty input returns empty without parsing.
Result<std::string> canonicalize_protocol(std::string_view value)
{
    if (value.empty())
        return std::string();
    UrlRecord record;
    if (!url::detail::basic_parse(std::string(value) + "://dummy.invalid/", nullptr, record))
        return fail("invalid protocol \"" + std::string(value) + "\"");
    return record.scheme;
}

// Percent-encodes with the userinfo set; it never fails.
Result<std::string> canonicalize_userinfo(std::string_view value)
{
    std::string out;
    url::detail::percent_encode_append(out, value, EncodeSet::Userinfo);
    return out;
}

// Parses with the Hostname state override into a copy of the dummy record and returns the host it
// leaves, or empty if none.
Result<std::string> canonicalize_hostname(std::string_view value)
{
    if (value.empty())
        return std::string();
    UrlRecord record = dummy_url();
    if (!url::detail::basic_parse(value, nullptr, record, ParseState::Hostname))
        return fail("invalid hostname \"" + std::string(value) + "\"");
    return record.host.value_or("");
}

// Accepts only hex digits, brackets and colons and lowercases letters, e.g. "[::ABCD]" becomes
// "[::abcd]"; the address structure itself is not checked.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value)
{
    std::string out;
    for (char c : value) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':')
            return fail("invalid IPv6 hostname \"" + std::string(value) + "\"");
        out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// With a protocol the record carries that scheme, so when the parser leaves no port, as the URL
// Standard does for a scheme's default port, the result is empty, e.g. "443" with "https".
Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol = std::nullopt)
{
    if (value.empty())
        return std::string();
    UrlRecord record;
    if (protocol)
        record.scheme = std::string(*protocol);
    if (!url::detail::basic_parse(value, nullptr, record, ParseState::Port))
        return fail("invalid port \"" + std::string(value) + "\"");
    return record.port ? std::to_string(*record.port) : std::string();
}

// Parses in the PathStart state against the dummy special URL, so dot segments are resolved and
// characters encoded as for http paths.
Result<std::string> canonicalize_pathname(std::string_view value)
{
    if (value.empty())
        return std::string();
    // A leading "/-" keeps a relative value from being resolved or losing dot segments
    // at its start; it is cut off again below.
    const bool leading_slash = value.front() == '/';
    // Example: "a/b" becomes "/-a/b", serialises to "/-a/b", and the first two characters are
    // removed again to give "a/b".
    std::string modified = leading_slash ? "" : "/-";
    modified += value;
    UrlRecord record = dummy_url();
    // The dummy's own path is cleared so the result contains only segments from the value.
    record.path.clear();
    if (!url::detail::basic_parse(modified, nullptr, record, ParseState::PathStart))
        return fail("invalid pathname \"" + std::string(value) + "\"");
    std::string result = record.serialize_path();
    if (!leading_slash)
        result = result.size() >= 2 ? result.substr(2) : std::string();
    return result;
}

// For non-special schemes the value is parsed as an opaque path on a fresh record with no scheme
// or host.
Result<std::string> canonicalize_opaque_pathname(std::string_view value)
{
    if (value.empty())
        return std::string();
    UrlRecord record;
    record.has_opaque_path = true;
    if (!url::detail::basic_parse(value, nullptr, record, ParseState::OpaquePath))
        return fail("invalid pathname \"" + std::string(value) + "\"");
    return record.opaque_path;
}

Result<std::string> canonicalize_search(std::string_view value)
{
    if (value.empty())
        return std::string();
    // Parsed as the query of a special URL, so a quote is percent-encoded as real URLs have it.
    UrlRecord record = dummy_url();
    // Starts from an empty query so the returned query holds only the parsed value.
    record.query = "";
    if (!url::detail::basic_parse(value, nullptr, record, ParseState::Query))
        return fail("invalid search \"" + std::string(value) + "\"");
    return record.query.value_or("");
}

Result<std::string> canonicalize_hash(std::string_view value)
{
    if (value.empty())
        return std::string();
    UrlRecord record;
    // Starts from an empty fragment on a fresh record, so the result is just the encoded value.
    record.fragment = "";
    if (!url::detail::basic_parse(value, nullptr, record, ParseState::Fragment))
        return fail("invalid hash \"" + std::string(value) + "\"");
    return record.fragment.value_or("");
}

// --- Dictionary processing ---------------------------------------------------------

enum class InitType { Pattern, Url };

// In pattern mode base URL text is escaped so pattern syntax inside it, such as "*" or ":", is
// matched literally.
std::string process_base_url_string(std::string_view input, InitType type)
{
    if (type != InitType::Pattern)
        return std::string(input);
    return detail::escape_pattern_string(input);
}

// Pattern mode also accepts "\/" and "{/", which start with a slash once the escape or group is
// removed; e.g. "{/foo}" is absolute, "foo" is not.
bool is_absolute_pathname(std::string_view input, InitType type)
{
    if (input.empty())
        return false;
    if (input[0] == '/')
        return true;
    if (type == InitType::Url)
        return false;
    if (input.size() < 2)
        return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Url mode starts every field as an empty string, so each field is present afterwards; Pattern
// mode leaves unset fields nullopt for create to turn into "*". A base URL supplies a field only
// if no field before it in the order protocol, hostname, port, pathname, search, hash was given.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type)
{
    UrlPatternInit result;
    if (type == InitType::Url) {
        for (auto field : FIELDS)
            result.*field = std::string();
    }
    std::optional<UrlRecord> base;
    if (init.base_url) {
        UrlRecord record;
        // A base URL that does not parse is an error in both modes.
        if (!url::detail::basic_parse(*init.base_url, nullptr, record))
            return fail("invalid base URL \"" + *init.base_url + "\"");
        base = std::move(record);
        const bool protocol = init.protocol.has_value(), hostname = init.hostname.has_value(),
                   port = init.port.has_value(), pathname = init.pathname.has_value(),
                   search = init.search.has_value(), username = init.username.has_value();
        if (!protocol)
            result.protocol = process_base_url_string(base->scheme, type);
        // Username and password are inherited from the base only for Url inputs, never for
        // patterns.
        if (type != InitType::Pattern && !protocol && !hostname && !port && !username)
            result.username = process_base_url_string(base->username, type);
        if (type != InitType::Pattern && !protocol && !hostname && !port && !username && !init.password)
            result.password = process_base_url_string(base->password, type);
        if (!protocol && !hostname)
            result.hostname = process_base_url_string(base->host.value_or(""), type);
        if (!protocol && !hostname && !port)
            result.port = process_base_url_string(base->port ? std::to_string(*base->port) : "", type);
        if (!protocol && !hostname && !port && !pathname)
            result.pathname = process_base_url_string(base->serialize_path(), type);
        if (!protocol && !hostname && !port && !pathname && !search)
            result.search = process_base_url_string(base->query.value_or(""), type);
        if (!protocol && !hostname && !port && !pathname && !search && !init.hash)
            result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
    const bool pattern = type == InitType::Pattern;
    if (init.protocol) {
        std::string_view value = *init.protocol;
        // A trailing ':' is dropped, so "https:" and "https" are treated alike.
        if (!value.empty() && value.back() == ':')
            value.remove_suffix(1);
        if (pattern) {
            result.protocol = std::string(value);
        } else {
            auto canonical = canonicalize_protocol(value);
            if (!canonical)
                return std::unexpected(canonical.error());
            result.protocol = std::move(*canonical);
        }
    }
    // Shared step for username, password and hostname: pattern text is stored raw, input text is
    // canonicalised and any failure is passed up.
    const auto apply = [&](const std::optional<std::string>& input, std::optional<std::string>& output,
                           Result<std::string> (*canonicalize)(std::string_view)) -> Result<void> {
        if (!input)
            return {};
        if (pattern) {
            output = *input;
            return {};
        }
        auto canonical = canonicalize(*input);
        if (!canonical)
            return std::unexpected(canonical.error());
        output = std::move(*canonical);
        return {};
    };
    if (auto done = apply(init.username, result.username, canonicalize_userinfo); !done)
        return std::unexpected(done.error());
    if (auto done = apply(init.password, result.password, canonicalize_userinfo); !done)
        return std::unexpected(done.error());
    if (auto done = apply(init.hostname, result.hostname, canonicalize_hostname); !done)
        return std::unexpected(done.error());
    if (init.port) {
        if (pattern) {
            result.port = *init.port;
        } else {
            // The protocol used here may come from init or from the base, and lets the scheme's
            // default port canonicalise to empty.
            auto canonical = result.protocol ? canonicalize_port(*init.port, *result.protocol)
                                             : canonicalize_port(*init.port);
            if (!canonical)
                return std::unexpected(canonical.error());
            result.port = std::move(*canonical);
        }
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative pathname is resolved against the base path's directory, e.g. base "/a/b" with
        // "c" gives "/a/c"; bases with opaque paths are not used.
        if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, type)) {
            // The base path is escaped before joining in pattern mode, so only the relative part
            // keeps its pattern syntax.
            const std::string base_path = process_base_url_string(base->serialize_path(), type);
            const size_t slash = base_path.rfind('/');
            if (slash != std::string::npos)
                pathname = base_path.substr(0, slash + 1) + pathname;
        }
        if (pattern) {
            result.pathname = std::move(pathname);
        } else {
            const std::string protocol = result.protocol.value_or("");
            // Special schemes and an unknown protocol get hierarchical path canonicalisation; any
            // other scheme is treated as an opaque path.
            auto canonical = (protocol.empty() || url::detail::is_special_scheme(protocol))
                ? canonicalize_pathname(pathname)
                : canonicalize_opaque_pathname(pathname);
            if (!canonical)
                return std::unexpected(canonical.error());
            result.pathname = std::move(*canonical);
        }
    }
    if (init.search) {
        std::string_view value = *init.search;
        // A leading '?' is dropped, so "?q" and "q" are treated alike.
        if (!value.empty() && value.front() == '?')
            value.remove_prefix(1);
        if (pattern) {
            result.search = std::string(value);
        } else {
            auto canonical = canonicalize_search(value);
            if (!canonical)
                return std::unexpected(canonical.error());
            result.search = std::move(*canonical);
        }
    }
    if (init.hash) {
        std::string_view value = *init.hash;
        // A leading '#' is dropped in the same way.
        if (!value.empty() && value.front() == '#')
            value.remove_prefix(1);
        if (pattern) {
            result.hash = std::string(value);
        } else {
            auto canonical = canonicalize_hash(value);
            if (!canonical)
                return std::unexpected(canonical.error());
            result.hash = std::move(*canonical);
        }
    }
    return result;
}

// --- Component compilation ----------------------------------------------------------

Result<std::shared_ptr<const CompiledComponent>> compile_component(std::string_view input,
    const EncodingCallback& encode, const PatternOptions& options)
{
    // Each pattern part is canonicalised through encode as it is parsed; a failure there fails the
    // whole component.
    auto parts = detail::parse_pattern_string(input, options, encode);
    if (!parts)
        return std::unexpected(parts.error());
    auto component = std::make_shared<CompiledComponent>();
    // generate_regexp fills group_names even when a shortcut is used later, since exec needs the
    // wildcard's name.
    auto expression = detail::generate_regexp(*parts, options, component->group_names);
    if (!expression)
        return std::unexpected(expression.error());
    component->pattern_string = detail::generate_pattern_string(*parts, options);
    // One flag per non-fixed part, in part order; a part flags an empty capture as absent only
    // when it is optional with no prefix or suffix, i.e. the "(x)?" case.
    for (const auto& part : *parts) {
        if (part.type != PartType::FixedText)
            component->empty_is_absent.push_back(part.modifier == detail::PartModifier::Optional
                && part.prefix.empty() && part.suffix.empty());
        component->has_regexp_groups = component->has_regexp_groups || part.type == PartType::Regexp;
    }

    // Leading fixed text, then at most one unmodified full wildcard without suffix.
    const auto& list = *parts;
    // Collects the run of leading fixed-text parts that have no modifier into one literal.
    size_t fixed_count = 0;
    std::string fixed;
    while (fixed_count < list.size() && list[fixed_count].type == PartType::FixedText
        && list[fixed_count].modifier == detail::PartModifier::None)
        fixed += list[fixed_count++].value;
    // Shortcuts compare bytes exactly, so they are only used when the match is case-sensitive.
    if (!options.ignore_case) {
        // Every part fixed (including no parts) gives Exact; with an empty literal it then matches
        // only the empty value.
        if (fixed_count == list.size()) {
            component->shortcut = CompiledComponent::Shortcut::Exact;
        } else if (fixed_count + 1 == list.size() && list.back().type == PartType::FullWildcard
            && list.back().modifier == detail::PartModifier::None && list.back().suffix.empty()) {
            // An unmodified wildcard's prefix is mandatory, so it joins the literal; e.g. a fixed
            // "/api" then "*" with prefix "/" gives fixed "/api/" and Prefix.
            fixed += list.back().prefix;
            // No literal at all, as for a lone "*", gives MatchAll.
            component->shortcut = fixed.empty() ? CompiledComponent::Shortcut::MatchAll
                                                : CompiledComponent::Shortcut::Prefix;
        }
    }
    // With a shortcut no RE2 object is built, so regex stays null and only shortcut_match is used.
    if (component->shortcut != CompiledComponent::Shortcut::None) {
        component->fixed = std::move(fixed);
        return std::shared_ptr<const CompiledComponent>(std::move(component));
    }

    re2::RE2::Options re2_options;
    // Values are matched as UTF-8, and ignore_case maps to RE2's case-insensitive mode.
    re2_options.set_encoding(re2::RE2::Options::EncodingUTF8);
    re2_options.set_case_sensitive(!options.ignore_case);
    // Errors are not logged; the message is returned through fail instead.
    re2_options.set_log_errors(false);
    component->regex = std::make_unique<re2::RE2>(*expression, re2_options);
    if (!component->regex->ok())
        return fail("invalid pattern \"" + std::string(input) + "\": " + component->regex->error());
    // exec pairs capture slots with group_names by position, so a count mismatch is rejected
    // rather than misreporting groups.
    if (static_cast<size_t>(component->regex->NumberOfCapturingGroups()) != component->group_names.size())
        return fail("invalid pattern \"" + std::string(input) + "\": unexpected capturing groups");
    return std::shared_ptr<const CompiledComponent>(std::move(component));
}

// True if the protocol pattern accepts any special scheme, e.g. "http{s}?" or "*" do, "data" does
// not.
bool matches_special_scheme(const CompiledComponent& protocol)
{
    for (const char* scheme : SPECIAL_SCHEMES) {
        if (protocol.test(scheme))
            return true;
    }
    return false;
}

// Options with both strings empty, used for every component except hostname and a special
// pathname.
PatternOptions default_options(bool ignore_case) { return PatternOptions { "", "", ignore_case }; }

// --- Constructor strings -------------------------------------------------------------

class ConstructorStringParser {
public:
    // Splits a constructor string into components with a token state machine. Each component's
    // text runs from the token at m_component_start to the current token; change_state stores it
    // into m_result, and rewind returns to the component start to rescan it in another state.
    ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
        : m_input(std::move(input))
        , m_tokens(std::move(tokens))
    {
    }

    Result<UrlPatternInit> run()
    {
        while (m_token_index < m_tokens.size()) {
            m_token_increment = 1;
            if (m_tokens[m_token_index].type == TokenType::End) {
                // Reaching the end without a ':' means there is no protocol, so the whole string
                // is rescanned as a pathname, or as a search or hash if it starts with '?' or '#';
                // e.g. "/foo?bar" gives pathname "/foo" and search "bar".
                if (m_state == State::Init) {
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::Hash, 1);
                    else if (is_search_prefix())
                        change_state(State::Search, 1);
                    else
                        change_state(State::Pathname, 0);
                    m_token_index += m_token_increment;
                    continue;
                }
                if (m_state == State::Authority) {
                    rewind_and_set_state(State::Hostname);
                    m_token_index += m_token_increment;
                    continue;
                }
                // Any other state stores its last component and stops.
                change_state(State::Done, 0);
                break;
            }
            // Inside "{...}" tokens are skipped until the closing brace, so separators in a group
            // never switch components.
            if (m_group_depth > 0) {
                if (is_group_close()) {
                    --m_group_depth;
                } else {
                    m_token_index += m_token_increment;
                    continue;
                }
            }
            if (is_group_open()) {
                ++m_group_depth;
                m_token_index += m_token_increment;
                continue;
            }
            if (auto stepped = step(); !stepped)
                return std::unexpected(stepped.error());
            m_token_index += m_token_increment;
        }
        // A hostname without a port means the default port, so port becomes empty rather than
        // staying unset and later becoming "*".
        if (m_result.hostname && !m_result.port)
            m_result.port = "";
        return m_result;
    }

private:
    enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

    Result<void> step()
    {
        switch (m_state) {
        case State::Init:
            // The first literal ':' proves there is a protocol, so scanning restarts from the
            // beginning in the Protocol state.
            if (is_protocol_suffix())
                rewind_and_set_state(State::Protocol);
            break;
        case State::Protocol:
            if (is_protocol_suffix()) {
                // The protocol text is compiled here only to learn whether it can match a special
                // scheme.
                auto protocol = compile_component(make_component_string(), canonicalize_protocol, default_options(false));
                if (!protocol)
                    return std::unexpected(protocol.error());
                m_protocol_is_special = matches_special_scheme(**protocol);
                State next = State::Pathname;
                size_t skip = 1;
                // "//" after ':' leads to an authority, skipping ':' and both slashes; a special
                // protocol without slashes also goes to the authority, skipping only ':', so
                // "https:example.com/x" still has host "example.com".
                if (next_is_authority_slashes()) {
                    next = State::Authority;
                    skip = 3;
                } else if (m_protocol_is_special) {
                    next = State::Authority;
                }
                change_state(next, skip);
            }
            break;
        case State::Authority:
            // The authority state only looks ahead: an '@' means userinfo comes first, a path,
            // search or hash start means there was none, and either way it rewinds to rescan from
            // the authority start.
            if (is_identity_terminator())
                rewind_and_set_state(State::Username);
            else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                rewind_and_set_state(State::Hostname);
            break;
        case State::Username:
            if (is_password_prefix())
                change_state(State::Password, 1);
            else if (is_identity_terminator())
                change_state(State::Hostname, 1);
            break;
        case State::Password:
            if (is_identity_terminator())
                change_state(State::Hostname, 1);
            break;
        case State::Hostname:
            // Bracket depth keeps the colons of an IPv6 literal such as "[::1]" from being read as
            // a port prefix.
            if (is_ipv6_open())
                ++m_ipv6_bracket_depth;
            else if (is_ipv6_close())
                --m_ipv6_bracket_depth;
            else if (is_port_prefix() && m_ipv6_bracket_depth == 0)
                change_state(State::Port, 1);
            else if (is_pathname_start())
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Port:
            if (is_pathname_start())
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Pathname:
            if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Search:
            if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Hash:
        case State::Done:
            break;
        }
        return {};
    }

    // Maps a state to the result field that receives its text; Init, Authority and Done have none.
    std::optional<std::string>* field_of(State state)
    {
        switch (state) {
        case State::Protocol:
            return &m_result.protocol;
        case State::Username:
            return &m_result.username;
        case State::Password:
            return &m_result.password;
        case State::Hostname:
            return &m_result.hostname;
        case State::Port:
            return &m_result.port;
        case State::Pathname:
            return &m_result.pathname;
        case State::Search:
            return &m_result.search;
        case State::Hash:
            return &m_result.hash;
        case State::Init:
        case State::Authority:
        case State::Done:
            return nullptr;
        }
        return nullptr;
    }

    static bool in(State state, std::initializer_list<State> states)
    {
        for (State s : states) {
            if (s == state)
                return true;
        }
        return false;
    }

    void change_state(State new_state, size_t skip)
    {
        if (auto* field = field_of(m_state))
            *field = make_component_string();
        // From Init nothing was skipped, and at Done no later component follows, so neither fills
        // implied fields.
        if (m_state != State::Init && new_state != State::Done) {
            if (in(m_state, { State::Protocol, State::Authority, State::Username, State::Password })
                && in(new_state, { State::Port, State::Pathname, State::Search, State::Hash }) && !m_result.hostname)
                m_result.hostname = "";
            if (in(m_state,
                    { State::Protocol, State::Authority, State::Username, State::Password, State::Hostname, State::Port })
                && in(new_state, { State::Search, State::Hash }) && !m_result.pathname)
                m_result.pathname = m_protocol_is_special ? "/" : "";
            if (in(m_state,
                    { State::Protocol, State::Authority, State::Username, State::Password, State::Hostname, State::Port,
                        State::Pathname })
                && new_state == State::Hash && !m_result.search)
                m_result.search = "";
        }
        m_state = new_state;
        // skip steps over separator tokens such as ':' or '?' so they are not part of the next
        // component.
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    // Goes back to the current component's first token without storing anything.
    void rewind()
    {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }

    void rewind_and_set_state(State state)
    {
        rewind();
        m_state = state;
    }

    // An index past the end returns the last token, so lookahead near the end never reads out of
    // bounds.
    const Token& safe_token(size_t index) const
    {
        if (index < m_tokens.size())
            return m_tokens[index];
        return m_tokens.back();
    }

    // Matches only literal-type tokens with that exact text, so pattern syntax carrying the same
    // character does not count as a separator.
    bool is_non_special_pattern_char(size_t index, std::string_view value) const
    {
        const Token& token = safe_token(index);
        if (token.value != value)
            return false;
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar
            || token.type == TokenType::InvalidChar;
    }

    bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool next_is_authority_slashes() const
    {
        return is_non_special_pattern_char(m_token_index + 1, "/") && is_non_special_pattern_char(m_token_index + 2, "/");
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, "@"); }
    bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, "/"); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, "#"); }
    bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, "["); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, "]"); }
    bool is_group_open() const { return m_tokens[m_token_index].type == TokenType::Open; }
    bool is_group_close() const { return m_tokens[m_token_index].type == TokenType::Close; }

    // A "?" is a search prefix unless it is the modifier of what precedes it.
    bool is_search_prefix() const
    {
        // A '?' of another token type is still a search prefix unless it follows a name, regexp,
        // group close or asterisk, where it is that token's optional modifier, e.g. the '?' in
        // ":id?".
        if (is_non_special_pattern_char(m_token_index, "?"))
            return true;
        if (m_tokens[m_token_index].value != "?")
            return false;
        if (m_token_index == 0)
            return true;
        const Token& previous = safe_token(m_token_index - 1);
        return previous.type != TokenType::Name && previous.type != TokenType::Regexp
            && previous.type != TokenType::Close && previous.type != TokenType::Asterisk;
    }

    std::string make_component_string() const
    {
        // Token indices are code-point offsets into m_input, and the slice is converted back to
        // UTF-8.
        const Token& token = m_tokens[m_token_index];
        const size_t start = safe_token(m_component_start).index;
        const size_t end = token.index;
        return url::detail::encode_utf8(std::u32string_view(m_input).substr(start, end - start));
    }

    std::u32string m_input;
    std::vector<Token> m_tokens;
    UrlPatternInit m_result;
    // Token index where the current component begins.
    size_t m_component_start = 0;
    size_t m_token_index = 0;
    // How far run advances after the current step; 0 after a state change or rewind.
    size_t m_token_increment = 1;
    int m_group_depth = 0;
    int m_ipv6_bracket_depth = 0;
    bool m_protocol_is_special = false;
    State m_state = State::Init;
};

Result<UrlPatternInit> parse_constructor_string_without_base_check(std::string_view input)
{
    // Works on code points so token indices line up with m_input; lenient tokenizing lets stray
    // characters through as tokens instead of failing.
    std::u32string code_points = url::detail::decode_utf8(input);
    auto tokens = detail::tokenize(code_points, detail::TokenizePolicy::Lenient);
    if (!tokens)
        return std::unexpected(tokens.error());
    return ConstructorStringParser(std::move(code_points), std::move(*tokens)).run();
}

// A hostname pattern is treated as IPv6 when it starts with '[', or with "{[" or "\[", which
// become '[' once the group or escape is removed.
bool is_ipv6_hostname_pattern(std::string_view input)
{
    if (input.size() < 2)
        return false;
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

} // namespace

// Without a base URL a result with no protocol is rejected, since nothing could supply one.
Result<UrlPatternInit> UrlPattern::parse_constructor_string(std::string_view input)
{
    auto init = parse_constructor_string_without_base_check(input);
    if (!init)
        return init;
    if (!init->protocol)
        return fail("invalid URL pattern \"" + std::string(input) + "\": a relative pattern needs a base URL");
    return init;
}

Result<UrlPattern> UrlPattern::create(std::string_view input, std::optional<std::string_view> base_url,
    Options options)
{
    auto init = parse_constructor_string_without_base_check(input);
    if (!init)
        return std::unexpected(init.error());
    // A base URL may supply the protocol, so the check is only needed when none is given; the base
    // is then inherited by process_init.
    if (!base_url && !init->protocol)
        return fail("invalid URL pattern \"" + std::string(input) + "\": a relative pattern needs a base URL");
    if (base_url)
        init->base_url = std::string(*base_url);
    return create(*init, options);
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string)
{
    // No base URL and default options.
    return create(constructor_string, std::nullopt);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, Options options)
{
    // Fields left unset here become "*" below, so an omitted component matches anything.
    auto processed = process_init(init, InitType::Pattern);
    if (!processed)
        return std::unexpected(processed.error());
    for (auto field : FIELDS) {
        if (!((*processed).*field))
            (*processed).*field = "*";
    }
    // The protocol is always set after the loop above; a literal default port such as "443" for
    // "https" becomes empty, matching how URLs report default ports.
    if (auto port = url::detail::default_port(*processed->protocol);
        port && url::detail::is_special_scheme(*processed->protocol) && *processed->port == std::to_string(*port))
        processed->port = "";

    const bool ignore_case = options.ignore_case;
    const PatternOptions plain = default_options(ignore_case);
    // Hostname and special pathname components get their own option strings; every other component
    // uses plain.
    const PatternOptions hostname_options { ".", "", ignore_case };
    const PatternOptions pathname_options { "/", "/", ignore_case };
    Components components;
    const auto compile_into = [&](size_t index, const EncodingCallback& encode,
                                  const PatternOptions& component_options) -> Result<void> {
        auto compiled = compile_component(*((*processed).*FIELDS[index]), encode, component_options);
        if (!compiled)
            return std::unexpected(compiled.error());
        components[index] = std::move(*compiled);
        return {};
    };
    // canonicalize_port takes a second parameter, so a one-argument wrapper is needed to fit
    // EncodingCallback.
    const EncodingCallback port_callback = [](std::string_view value) { return canonicalize_port(value); };
    if (auto r = compile_into(PROTOCOL, canonicalize_protocol, plain); !r)
        return std::unexpected(r.error());
    if (auto r = compile_into(USERNAME, canonicalize_userinfo, plain); !r)
        return std::unexpected(r.error());
    if (auto r = compile_into(PASSWORD, canonicalize_userinfo, plain); !r)
        return std::unexpected(r.error());
    // IPv6 hostname patterns are checked by the narrow character filter rather than by hostname
    // parsing.
    const bool ipv6 = is_ipv6_hostname_pattern(*processed->hostname);
    if (auto r = compile_into(HOSTNAME, ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname, hostname_options);
        !r)
        return std::unexpected(r.error());
    if (auto r = compile_into(PORT, port_callback, plain); !r)
        return std::unexpected(r.error());
    // The pathname's encoding and options depend on the compiled protocol, so PROTOCOL must be
    // compiled before PATHNAME.
    const bool special = matches_special_scheme(*components[PROTOCOL]);
    if (auto r = compile_into(PATHNAME, special ? canonicalize_pathname : canonicalize_opaque_pathname,
            special ? pathname_options : plain);
        !r)
        return std::unexpected(r.error());
    if (auto r = compile_into(SEARCH, canonicalize_search, plain); !r)
        return std::unexpected(r.error());
    if (auto r = compile_into(HASH, canonicalize_hash, plain); !r)
        return std::unexpected(r.error());
    return UrlPattern(std::move(components));
}

// Stops at the first component that rejects its value.
bool UrlPattern::test_values(const Values& values) const
{
    for (size_t i = 0; i < COMPONENT_COUNT; ++i) {
        if (!m_components[i]->test(values[i]))
            return false;
    }
    return true;
}

// outputs follows Component order; each component's input is recorded only after its match
// succeeds, and any failure discards the whole result.
std::optional<UrlPatternResult> UrlPattern::match_values(const Values& values) const
{
    UrlPatternResult result;
    UrlPatternComponentResult* outputs[] = { &result.protocol, &result.username, &result.password, &result.hostname,
        &result.port, &result.pathname, &result.search, &result.hash };
    for (size_t i = 0; i < COMPONENT_COUNT; ++i) {
        if (!m_components[i]->exec(values[i], outputs[i]->groups))
            return std::nullopt;
        outputs[i]->input = std::string(values[i]);
    }
    return result;
}

bool UrlPattern::test(const url::Url& url) const
{
    // A missing query or fragment becomes empty, so such a URL matches a search or hash pattern
    // that accepts the empty string.
    const Values values {
        url.scheme(),
        url.username(),
        url.password(),
        url.host(),
        url.port(),
        url.pathname(),
        url.query().value_or(std::string_view()),
        url.fragment().value_or(std::string_view()),
    };
    return test_values(values);
}

namespace {

// A failed parse of either the base or the input gives nullopt rather than an error.
std::optional<url::Url> parse_input(std::string_view input, std::optional<std::string_view> base_url)
{
    std::optional<url::Url> base;
    if (base_url) {
        auto parsed = url::Url::parse(*base_url);
        if (!parsed)
            return std::nullopt;
        base = std::move(*parsed);
    }
    auto url = url::Url::parse(input, base ? &*base : nullptr);
    if (!url)
        return std::nullopt;
    return std::move(*url);
}

} // namespace

Result<bool> UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const
{
    auto url = parse_input(input, base_url);
    // An input that does not parse as a URL yields false, not an error.
    return url && test(*url);
}

Result<bool> UrlPattern::test(const UrlPatternInit& input, std::optional<std::string_view> base_url) const
{
    // A dictionary carries its own base_url field, so a separate base string is rejected as an
    // error.
    if (base_url)
        return fail("a base URL string cannot accompany a dictionary input");
    auto processed = process_init(input, InitType::Url);
    // A dictionary whose fields fail to canonicalise does not match, rather than being an error.
    if (!processed)
        return false;
    Values values;
    for (size_t i = 0; i < COMPONENT_COUNT; ++i)
        values[i] = *((*processed).*FIELDS[i]);
    return test_values(values);
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(std::string_view input,
    std::optional<std::string_view> base_url) const
{
    auto url = parse_input(input, base_url);
    // An unparseable input gives an empty result instead of an error.
    if (!url)
        return std::optional<UrlPatternResult>();
    const Values values {
        url->scheme(),
        url->username(),
        url->password(),
        url->host(),
        url->port(),
        url->pathname(),
        url->query().value_or(std::string_view()),
        url->fragment().value_or(std::string_view()),
    };
    return match_values(values);
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input,
    std::optional<std::string_view> base_url) const
{
    if (base_url)
        return fail("a base URL string cannot accompany a dictionary input");
    auto processed = process_init(input, InitType::Url);
    // As in test, a dictionary that fails processing simply does not match.
    if (!processed)
        return std::optional<UrlPatternResult>();
    Values values;
    for (size_t i = 0; i < COMPONENT_COUNT; ++i)
        values[i] = *((*processed).*FIELDS[i]);
    return match_values(values);
}

// The getters return the pattern text regenerated from the parsed parts, not the raw input.
const std::string& UrlPattern::protocol() const { return m_components[PROTOCOL]->pattern_string; }
const std::string& UrlPattern::username() const { return m_components[USERNAME]->pattern_string; }
const std::string& UrlPattern::password() const { return m_components[PASSWORD]->pattern_string; }
const std::string& UrlPattern::hostname() const { return m_components[HOSTNAME]->pattern_string; }
const std::string& UrlPattern::port() const { return m_components[PORT]->pattern_string; }
const std::string& UrlPattern::pathname() const { return m_components[PATHNAME]->pattern_string; }
const std::string& UrlPattern::search() const { return m_components[SEARCH]->pattern_string; }
const std::string& UrlPattern::hash() const { return m_components[HASH]->pattern_string; }

// True when any component contains a custom regexp part.
bool UrlPattern::has_regexp_groups() const
{
    for (const auto& component : m_components) {
        if (component->has_regexp_groups)
            return true;
    }
    return false;
}

} // namespace selvarine::urlpattern
