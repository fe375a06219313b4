/*
 * Implements the URL pattern string grammar. tokenize splits a pattern into tokens, and
 * PatternParser groups them into Parts: fixed text, or named or numbered groups with prefix,
 * suffix and modifier. All literal text passes through the caller's encoding callback.
 * generate_pattern_string writes Parts back as pattern text, adding braces and escapes where plain
 * text would read differently. generate_regexp builds an RE2 expression with one capture per
 * non-fixed Part and fills the group names in capture order. Pattern-level wildcard texts are only
 * compared and printed; generate_regexp builds its own RE2 forms.
 */
#include "bridge/urlpattern/pattern_parser.h"

#include "bridge/urlpattern/regexp_translate.h"
#include "bridge/urlpattern/unicode.h"

#include <glib.h>

#include <optional>

namespace selvarine::urlpattern::detail {

using url::detail::append_utf8;
using url::detail::decode_utf8;
using url::detail::encode_utf8;
using url::detail::next_code_point;

namespace {

// Pattern-level text of the full wildcard; a regexp group equal to it is stored as FullWildcard.
constexpr std::string_view FULL_WILDCARD_REGEXP = ".*";

// A few listed code points are decided before the general-category test; otherwise letters of any
// case class and letter numbers may start an identifier.
bool is_id_start(char32_t c)
{
    switch (c) {
    case 0x1885:
    case 0x1886:
    case 0x2118:
    case 0x212E:
    case 0x309B:
    case 0x309C:
        return true;
    case 0x2E2F: // a letter, but pattern syntax
        return false;
    default:
        break;
    }
    switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_LETTER_NUMBER:
        return true;
    default:
        return false;
    }
}

// Everything that may start an identifier may continue one, along with listed code points, a
// range, nonspacing and spacing marks, decimal digits and connector punctuation.
bool is_id_continue(char32_t c)
{
    if (is_id_start(c))
        return true;
    switch (c) {
    case 0x00B7:
    case 0x0387:
    case 0x19DA:
    case 0x30FB:
    case 0xFF65:
        return true;
    default:
        break;
    }
    if (c >= 0x1369 && c <= 0x1371)
        return true;
    if (c == 0x2E2F)
        return false;
    switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_CONNECT_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

// position and length count code points; the result is UTF-8.
std::string substring(std::u32string_view input, size_t position, size_t length)
{
    return encode_utf8(input.substr(position, length));
}

// Backslash-escapes regexp syntax characters so the delimiter can sit inside a pattern-level
// class; delimiter "/" gives "[^\/]+?".
std::string escape_regexp_string(std::string_view input)
{
    std::string out;
    for (char c : input) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string segment_wildcard_regexp(const PatternOptions& options)
{
    return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string_view modifier_string(PartModifier modifier)
{
    switch (modifier) {
    case PartModifier::None:
        return "";
    case PartModifier::Optional:
        return "?";
    case PartModifier::ZeroOrMore:
        return "*";
    case PartModifier::OneOrMore:
        return "+";
    }
    return "";
}

char32_t first_code_point(std::string_view s)
{
    size_t pos = 0;
    return s.empty() ? 0 : next_code_point(s, pos);
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the final code point;
// empty text gives 0.
char32_t last_code_point(std::string_view s)
{
    if (s.empty())
        return 0;
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return first_code_point(s.substr(start));
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, const PatternOptions& options, const EncodingCallback& encode)
        : m_tokens(std::move(tokens))
        , m_options(options)
        , m_encode(encode)
        , m_segment_wildcard(segment_wildcard_regexp(options))
    {
    }

    // Each round takes one of four shapes. An optional char followed by a name and/or a regexp or
    // wildcard makes a part. A lone char or escaped char joins the pending fixed text. "{" opens a
    // group of prefix text, optional name or regexp, suffix text and "}". Anything else flushes
    // the pending text and must be the End token.
    Result<std::vector<Part>> run()
    {
        while (m_index < m_tokens.size()) {
            const Token* char_token = try_consume(TokenType::Char);
            const Token* name_token = try_consume(TokenType::Name);
            const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token || regexp_or_wildcard) {
                std::string prefix = char_token ? char_token->value : "";
                // A char before a name or regexp becomes the part's prefix only when it equals
                // options.prefix: with prefix "/", "/:id" gives a part prefixed "/", while ".:id"
                // moves "." into the pending fixed text.
                if (!prefix.empty() && prefix != m_options.prefix) {
                    m_pending_fixed += prefix;
                    prefix.clear();
                }
                if (auto added = maybe_add_part_from_pending(); !added)
                    return std::unexpected(added.error());
                const Token* modifier = try_consume_modifier();
                if (auto added = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !added)
                    return std::unexpected(added.error());
                continue;
            }
            const Token* fixed = char_token;
            if (!fixed)
                fixed = try_consume(TokenType::EscapedChar);
            if (fixed) {
                m_pending_fixed += fixed->value;
                continue;
            }
            if (try_consume(TokenType::Open)) {
                std::string prefix = consume_text();
                name_token = try_consume(TokenType::Name);
                regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
                std::string suffix = consume_text();
                if (!try_consume(TokenType::Close))
                    return fail("invalid pattern: expected \"}\"");
                const Token* modifier = try_consume_modifier();
                if (auto added = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier); !added)
                    return std::unexpected(added.error());
                continue;
            }
            if (auto added = maybe_add_part_from_pending(); !added)
                return std::unexpected(added.error());
            // tokenize always ends the list with an End token, so m_index still points at a token
            // when this fails.
            if (!try_consume(TokenType::End))
                return fail("invalid pattern: unexpected \"" + m_tokens[m_index].value + "\"");
        }
        return std::move(m_parts);
    }

private:
    const Token* try_consume(TokenType type)
    {
        if (m_index >= m_tokens.size() || m_tokens[m_index].type != type)
            return nullptr;
        return &m_tokens[m_index++];
    }

    const Token* try_consume_modifier()
    {
        if (const Token* token = try_consume(TokenType::OtherModifier))
            return token;
        return try_consume(TokenType::Asterisk);
    }

    // An asterisk counts as a wildcard only when no name came before it. In ":id*" it is left for
    // try_consume_modifier and makes id ZeroOrMore, while a lone "*" is a full wildcard.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token)
    {
        const Token* token = try_consume(TokenType::Regexp);
        if (!name_token && !token)
            token = try_consume(TokenType::Asterisk);
        return token;
    }

    // Collects plain and escaped chars up to the first other token; the tokenizer has already
    // dropped the escaping backslashes, so the text is literal.
    std::string consume_text()
    {
        std::string result;
        for (;;) {
            const Token* token = try_consume(TokenType::Char);
            if (!token)
                token = try_consume(TokenType::EscapedChar);
            if (!token)
                return result;
            result += token->value;
        }
    }

    // The pending text is cleared only after encoding succeeds; on failure it is left as it was.
    Result<void> maybe_add_part_from_pending()
    {
        if (m_pending_fixed.empty())
            return {};
        auto encoded = m_encode(m_pending_fixed);
        if (!encoded)
            return std::unexpected(encoded.error());
        m_pending_fixed.clear();
        m_parts.push_back(Part { .type = PartType::FixedText, .value = std::move(*encoded) });
        return {};
    }

    // A group without name, regexp or modifier is plain text and joins the pending fixed text, so
    // "a{b}c" yields one fixed part encoded from "abc". Pending text is flushed before any new
    // part, so parts keep source order.
    Result<void> add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
        const std::string& suffix, const Token* modifier_token)
    {
        PartModifier modifier = PartModifier::None;
        if (modifier_token) {
            if (modifier_token->value == "?")
                modifier = PartModifier::Optional;
            else if (modifier_token->value == "*")
                modifier = PartModifier::ZeroOrMore;
            else if (modifier_token->value == "+")
                modifier = PartModifier::OneOrMore;
        }
        if (!name_token && !regexp_or_wildcard && modifier == PartModifier::None) {
            m_pending_fixed += prefix;
            return {};
        }
        if (auto added = maybe_add_part_from_pending(); !added)
            return added;
        // A modified group without name or regexp, such as "{abc}?", becomes a fixed-text part
        // that carries the modifier; an empty one such as "{}?" adds nothing.
        if (!name_token && !regexp_or_wildcard) {
            if (prefix.empty())
                return {};
            auto encoded = m_encode(prefix);
            if (!encoded)
                return std::unexpected(encoded.error());
            m_parts.push_back(Part { .type = PartType::FixedText, .value = std::move(*encoded), .modifier = modifier });
            return {};
        }
        std::string regexp_value;
        if (!regexp_or_wildcard)
            regexp_value = m_segment_wildcard;
        else if (regexp_or_wildcard->type == TokenType::Asterisk)
            regexp_value = FULL_WILDCARD_REGEXP;
        else
            regexp_value = regexp_or_wildcard->value;
        PartType type = PartType::Regexp;
        // A regexp written out equal to a wildcard's text is stored as that wildcard; "(.*)"
        // becomes FullWildcard with an empty value.
        if (regexp_value == m_segment_wildcard) {
            type = PartType::SegmentWildcard;
            regexp_value.clear();
        } else if (regexp_value == FULL_WILDCARD_REGEXP) {
            type = PartType::FullWildcard;
            regexp_value.clear();
        }
        // Unnamed groups are numbered 0, 1, ... in source order. A custom name never begins with a
        // digit, so it cannot clash with these, and generate_pattern_string tells the two kinds
        // apart by the first character.
        std::string name;
        if (name_token)
            name = name_token->value;
        else
            name = std::to_string(m_next_numeric_name++);
        // Group names must be unique across the pattern; fixed-text parts have empty names, which
        // a name token never has.
        for (const auto& part : m_parts) {
            if (part.name == name)
                return fail("invalid pattern: duplicate group name \"" + name + "\"");
        }
        auto encoded_prefix = m_encode(prefix);
        if (!encoded_prefix)
            return std::unexpected(encoded_prefix.error());
        auto encoded_suffix = m_encode(suffix);
        if (!encoded_suffix)
            return std::unexpected(encoded_suffix.error());
        m_parts.push_back(Part { .type = type,
            .value = std::move(regexp_value),
            .modifier = modifier,
            .name = std::move(name),
            .prefix = std::move(*encoded_prefix),
            .suffix = std::move(*encoded_suffix) });
        return {};
    }

    std::vector<Token> m_tokens;
    // m_options and m_encode are held by reference, so the parser must not outlive them;
    // parse_pattern_string uses it only as a temporary.
    const PatternOptions& m_options;
    const EncodingCallback& m_encode;
    std::string m_segment_wildcard;
    std::vector<Part> m_parts;
    // Literal text gathered across tokens and emitted as one FixedText part when a group or the
    // end is reached.
    std::string m_pending_fixed;
    size_t m_index = 0;
    unsigned m_next_numeric_name = 0;
};

void append_re2_text(std::string& out, std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size())
        append_re2_literal(out, next_code_point(text, pos));
}

} // namespace

// ASCII letters, '$' and '_' may start a name, and digits may follow. Other code points use the
// identifier classes above, with U+200C and U+200D allowed after the first.
bool is_valid_name_code_point(char32_t c, bool first)
{
    if (c < 0x80) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
        return letter || (!first && c >= '0' && c <= '9');
    }
    if (first)
        return is_id_start(c);
    return is_id_continue(c) || c == 0x200C || c == 0x200D;
}

// index is where the current token starts; add records a token there and moves index to next, so
// each branch decides how far its token reaches. A value holds only part of the span: a Name drops
// the ':', a Regexp its parentheses and an EscapedChar its backslash. The list always ends with an
// End token at position length.
Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy)
{
    std::vector<Token> tokens;
    const size_t length = input.size();
    size_t index = 0;
    const auto add = [&](TokenType type, size_t next, size_t value_position, size_t value_length) {
        tokens.push_back(Token { type, index, substring(input, value_position, value_length) });
        index = next;
    };
    const auto add_default = [&](TokenType type, size_t next) { add(type, next, index, next - index); };
    // Strict tokenizing fails; lenient tokenizing records an invalid character instead.
    const auto tokenizing_error = [&](size_t next, size_t value_position) {
        if (policy == TokenizePolicy::Strict)
            return false;
        add(TokenType::InvalidChar, next, value_position, next - value_position);
        return true;
    };
    const auto fail_at = [&](size_t position) {
        return fail("invalid pattern: unexpected character at position " + std::to_string(position));
    };

    while (index < length) {
        const char32_t c = input[index];
        size_t next = index + 1;
        if (c == '*') {
            add_default(TokenType::Asterisk, next);
            continue;
        }
        if (c == '+' || c == '?') {
            add_default(TokenType::OtherModifier, next);
            continue;
        }
        if (c == '\\') {
            // A trailing backslash escapes nothing; otherwise the EscapedChar holds just the next
            // code point, so "\+" gives "+".
            if (index == length - 1) {
                if (!tokenizing_error(next, index))
                    return fail_at(index);
                continue;
            }
            const size_t escaped_index = next;
            ++next;
            add(TokenType::EscapedChar, next, escaped_index, next - escaped_index);
            continue;
        }
        if (c == '{') {
            add_default(TokenType::Open, next);
            continue;
        }
        if (c == '}') {
            add_default(TokenType::Close, next);
            continue;
        }
        if (c == ':') {
            size_t name_position = next;
            const size_t name_start = name_position;
            while (name_position < length
                && is_valid_name_code_point(input[name_position], name_position == name_start))
                ++name_position;
            // An empty name, as when ':' is followed by '/' or the end, is an error. In lenient
            // mode only the ':' becomes an InvalidChar, and the characters after it are tokenized
            // again.
            if (name_position <= name_start) {
                if (!tokenizing_error(name_start, index))
                    return fail_at(index);
                continue;
            }
            add(TokenType::Name, name_position, name_start, name_position - name_start);
            continue;
        }
        // Scans a regexp group up to its matching ')'. It refuses non-ASCII code points, a '?'
        // right after the opening '(', a trailing backslash, a nested '(' not followed by '?', an
        // unclosed group and an empty "()". Escaped characters are skipped, so "\)" does not close
        // the group. For "(\d+)" the value is "\d+".
        if (c == '(') {
            int depth = 1;
            size_t regexp_position = next;
            const size_t regexp_start = regexp_position;
            bool error = false;
            while (regexp_position < length) {
                char32_t r = input[regexp_position];
                next = regexp_position + 1;
                if (r >= 0x80 || (regexp_position == regexp_start && r == '?')) {
                    error = true;
                    break;
                }
                if (r == '\\') {
                    if (regexp_position == length - 1) {
                        error = true;
                        break;
                    }
                    r = input[next];
                    ++next;
                    if (r >= 0x80) {
                        error = true;
                        break;
                    }
                    regexp_position = next;
                    continue;
                }
                if (r == ')') {
                    --depth;
                    if (depth == 0) {
                        regexp_position = next;
                        break;
                    }
                } else if (r == '(') {
                    ++depth;
                    if (regexp_position == length - 1) {
                        error = true;
                        break;
                    }
                    if (input[next] != '?') {
                        error = true;
                        break;
                    }
                }
                regexp_position = next;
            }
            if (!error && depth != 0)
                error = true;
            // regexp_position sits just past the ')', so a span of one means the group held
            // nothing.
            if (!error && regexp_position - regexp_start - 1 == 0)
                error = true;
            // In lenient mode only the '(' becomes an InvalidChar, and scanning resumes at the
            // next code point.
            if (error) {
                if (!tokenizing_error(regexp_start, index))
                    return fail_at(index);
                continue;
            }
            add(TokenType::Regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
            continue;
        }
        add_default(TokenType::Char, next);
    }
    add(TokenType::End, index, index, 0);
    return tokens;
}

// Tokenizing is strict here, so any tokenizer error ends the parse with a message that names the
// position.
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
    const EncodingCallback& encode)
{
    auto tokens = tokenize(decode_utf8(input), TokenizePolicy::Strict);
    if (!tokens)
        return std::unexpected(tokens.error());
    return PatternParser(std::move(*tokens), options, encode).run();
}

// Backslash-escapes pattern syntax characters so fixed text reads back as text; "a:b" becomes
// "a\:b".
std::string escape_pattern_string(std::string_view input)
{
    std::string out;
    for (char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Writes each part in its shortest form and adds "{...}" only where plain text would read back
// differently. The checks below cover three cases: any suffix or a prefix that differs from
// options.prefix, a custom name that the next part would extend, and a preceding fixed text that
// ends in the prefix character.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options)
{
    std::string result;
    const char32_t prefix_code_point = first_code_point(options.prefix);
    for (size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::FixedText) {
            if (part.modifier == PartModifier::None) {
                result += escape_pattern_string(part.value);
                continue;
            }
            result += '{';
            result += escape_pattern_string(part.value);
            result += '}';
            result += modifier_string(part.modifier);
            continue;
        }
        const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // Without braces, ":foo" followed by fixed text "bar" would print as ":foobar" and read as
        // one name, so it becomes "{:foo}bar". An unnamed next part would likewise attach its
        // regexp to the name.
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard
            && part.modifier == PartModifier::None && next && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::FixedText)
                needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
            else
                needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
        }
        // With options.prefix "/", a fixed text "a/" followed by an unprefixed ":id" is written
        // "a/{:id}", since "a/:id" would give the part a "/" prefix.
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText
            && !options.prefix.empty() && last_code_point(previous->value) == prefix_code_point)
            needs_grouping = true;
        if (needs_grouping)
            result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name)
            result += ":" + part.name;
        if (part.type == PartType::Regexp) {
            result += "(" + part.value + ")";
        } else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += "(" + segment_wildcard_regexp(options) + ")";
        } else if (part.type == PartType::FullWildcard) {
            // An unnamed full wildcard is written "*" only where it cannot read as a modifier.
            // After an unmodified non-text part such as ":id" it becomes "(.*)", since ":id*"
            // would parse as id with a ZeroOrMore modifier.
            if (!custom_name
                && (!previous || previous->type == PartType::FixedText || previous->modifier != PartModifier::None
                    || needs_grouping || !part.prefix.empty()))
                result += "*";
            else
                result += "(" + std::string(FULL_WILDCARD_REGEXP) + ")";
        }
        // When a custom-named segment wildcard has a suffix starting with a name character, a
        // backslash goes before the suffix, so "{:id\x}" does not read x as part of the name.
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty()
            && is_valid_name_code_point(first_code_point(part.suffix), false))
            result += "\\";
        result += escape_pattern_string(part.suffix);
        if (needs_grouping)
            result += "}";
        result += modifier_string(part.modifier);
    }
    return result;
}

// names is cleared, then gets one entry per non-fixed part in the order of the capture groups, so
// it describes only this call's result.
Result<std::string> generate_regexp(const std::vector<Part>& parts, const PatternOptions& options,
    std::vector<std::string>& names)
{
    std::string segment_wildcard;
    // An empty delimiter lets a segment wildcard match any code point; otherwise the class
    // excludes each delimiter code point.
    if (options.delimiter.empty()) {
        segment_wildcard = "[\\x{0}-\\x{10FFFF}]+?";
    } else {
        segment_wildcard = "[^";
        append_re2_text(segment_wildcard, options.delimiter);
        segment_wildcard += "]+?";
    }
    // "." of ECMAScript stops at line terminators.
    static constexpr std::string_view FULL_WILDCARD = "[^\\x{A}\\x{D}\\x{2028}\\x{2029}]*";

    std::string result;
    names.clear();
    for (const Part& part : parts) {
        const std::string_view modifier = modifier_string(part.modifier);
        // Fixed text is matched literally; with a modifier it is wrapped in a non-capturing group
        // so the modifier covers the whole text.
        if (part.type == PartType::FixedText) {
            if (part.modifier == PartModifier::None) {
                append_re2_text(result, part.value);
            } else {
                result += "(?:";
                append_re2_text(result, part.value);
                result += ")";
                result += modifier;
            }
            continue;
        }
        names.push_back(part.name);
        std::string regexp_value;
        switch (part.type) {
        case PartType::SegmentWildcard:
            regexp_value = segment_wildcard;
            break;
        case PartType::FullWildcard:
            regexp_value = FULL_WILDCARD;
            break;
        // Regexp bodies are translated to RE2 syntax, and a failure names the original body in its
        // message.
        case PartType::Regexp: {
            auto translated = translate_regexp(part.value);
            if (!translated)
                return fail("invalid regular expression \"" + part.value + "\": " + translated.error().message);
            regexp_value = std::move(*translated);
            break;
        }
        case PartType::FixedText:
            break;
        }
        std::string prefix, suffix;
        append_re2_text(prefix, part.prefix);
        append_re2_text(suffix, part.suffix);
        // Without prefix or suffix, a repeated group is wrapped as "((?:v)*)" so that one capture
        // holds every repetition, not only the last.
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional)
                result += "(" + regexp_value + ")" + std::string(modifier);
            else
                result += "((?:" + regexp_value + ")" + std::string(modifier) + ")";
            continue;
        }
        if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
            result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + std::string(modifier);
            continue;
        }
        // A repeated group with a prefix or suffix captures the whole run in one group: the first
        // value, then any number of suffix, prefix and value sequences. With prefix "/" and
        // one-or-more, "/a/b" is captured as "a/b"; zero-or-more makes the whole construct
        // optional.
        result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value + "))*)"
            + suffix + ")";
        if (part.modifier == PartModifier::ZeroOrMore)
            result += "?";
    }
    return result;
}

} // namespace selvarine::urlpattern::detail
