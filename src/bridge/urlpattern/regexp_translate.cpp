/*
 * Translates an ECMAScript regular expression, including the "v" flag's class set notation, into
 * an equivalent RE2 expression string. Translator decodes the source into code points and parses
 * it by recursive descent: disjunction, alternative, term, then atom and quantifier. Groups and
 * classes recurse with a depth counter bounded by MAX_NESTING. Character classes are built as
 * ClassValue, a CodePointSet of explicit ranges plus RE2 property items, and are written out with
 * \x{..} escapes by class_to_re2. Features RE2 cannot express, such as look-around,
 * back-references, the m modifier, set operations on properties and multi-character class strings,
 * are refused rather than approximated. Only the first error message is kept, and run reports it.
 */
#include "bridge/urlpattern/regexp_translate.h"

#include "bridge/urlpattern/unicode.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace selvarine::urlpattern::detail {

namespace {

constexpr char32_t MAX_CODE_POINT = 0x10FFFF;
// Shared bound for group nesting (parse_disjunction) and class nesting (parse_class_contents), so
// deeply nested input ends in an error instead of recursing further.
constexpr int MAX_NESTING = 200;

// A set of code points as sorted, disjoint, non-adjacent inclusive ranges.
class CodePointSet {
public:
    using Range = std::pair<char32_t, char32_t>;

    // Appends one inclusive range and renormalises, so every add re-sorts all ranges. Callers pass
    // first <= last; the class range parser checks this before calling.
    void add(char32_t first, char32_t last)
    {
        m_ranges.emplace_back(first, last);
        normalize();
    }
    // Merging a whole set works the same way: concatenate the ranges, then let normalize sort them
    // and fuse overlaps.
    void add(const CodePointSet& other)
    {
        m_ranges.insert(m_ranges.end(), other.m_ranges.begin(), other.m_ranges.end());
        normalize();
    }
    // Emits the gaps between the sorted ranges. Example: {[0x30,0x39]} gives [0,0x2F] and
    // [0x3A,0x10FFFF]. An empty set gives the full range, and a set ending at MAX_CODE_POINT
    // leaves next at 0x110000, so no tail is added.
    CodePointSet complement() const
    {
        CodePointSet out;
        char32_t next = 0;
        for (const auto& [first, last] : m_ranges) {
            // A gap exists only when this range starts past the next uncovered code point. Because
            // the ranges are non-adjacent, first - 1 never falls below next here.
            if (first > next)
                out.m_ranges.emplace_back(next, first - 1);
            next = last + 1;
        }
        if (next <= MAX_CODE_POINT)
            out.m_ranges.emplace_back(next, MAX_CODE_POINT);
        return out;
    }
    // Two-pointer walk over both sorted lists. Each step keeps the overlap of the current pair,
    // then advances the range that ends first, since it cannot overlap anything later in the other
    // list. Example: {[0,9],[20,29]} with {[5,24]} gives [5,9] and [20,24].
    CodePointSet intersect(const CodePointSet& other) const
    {
        CodePointSet out;
        size_t i = 0, j = 0;
        while (i < m_ranges.size() && j < other.m_ranges.size()) {
            const char32_t first = std::max(m_ranges[i].first, other.m_ranges[j].first);
            const char32_t last = std::min(m_ranges[i].second, other.m_ranges[j].second);
            if (first <= last)
                out.m_ranges.emplace_back(first, last);
            // On equal ends j advances; i's range is then compared with j's next range, which
            // starts after the shared end, so it yields no overlap.
            if (m_ranges[i].second < other.m_ranges[j].second)
                ++i;
            else
                ++j;
        }
        return out;
    }
    // A minus B is computed as A intersected with the complement of B.
    CodePointSet subtract(const CodePointSet& other) const { return intersect(other.complement()); }
    const std::vector<Range>& ranges() const { return m_ranges; }

private:
    // Restores the invariant after appends: sort by start, then fuse ranges that overlap or touch.
    // Example: [1,3],[4,6],[5,9] becomes [1,9], because 4 <= 3 + 1 and 5 <= 6 + 1.
    void normalize()
    {
        std::sort(m_ranges.begin(), m_ranges.end());
        std::vector<Range> merged;
        for (const auto& range : m_ranges) {
            if (!merged.empty() && range.first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, range.second);
            else
                merged.push_back(range);
        }
        m_ranges = std::move(merged);
    }

    // Kept sorted, disjoint and non-adjacent by normalize. complement relies on this order.
    std::vector<Range> m_ranges;
};

// A character class under construction: explicit code points plus RE2 property items
// ("\p{Lu}", "\P{Greek}") that only unions can carry.
struct ClassValue {
    // Code points written explicitly, or taken from \d, \s, \w, \p{Any} and \p{ASCII}.
    CodePointSet set;
    // Complete RE2 items such as "\p{Lu}", pasted verbatim inside the brackets. They cannot be
    // complemented or intersected as code points, so set operations and most negations refuse
    // them.
    std::vector<std::string> properties;
};

// ASCII digits only, so \d matches no other Unicode decimal digits.
CodePointSet digit_set()
{
    CodePointSet set;
    set.add('0', '9');
    return set;
}

// ASCII letters, digits and underscore only. \w gets no Unicode word characters.
CodePointSet word_set()
{
    CodePointSet set;
    set.add('0', '9');
    set.add('A', 'Z');
    set.add('a', 'z');
    set.add('_', '_');
    return set;
}

// WhiteSpace and LineTerminator of ECMAScript.
CodePointSet space_set()
{
    // Single code points are added one by one; each add keeps the set normalised.
    CodePointSet set;
    for (char32_t c : { 0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0xA0u, 0x1680u, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu,
             0x3000u, 0xFEFFu })
        set.add(c, c);
    // The contiguous run of spaces U+2000 through U+200A is added as one range.
    set.add(0x2000, 0x200A);
    return set;
}

// Used for "." when dotAll is off: the dot becomes the negated class of these four code points.
CodePointSet line_terminator_set()
{
    CodePointSet set;
    for (char32_t c : { 0x0Au, 0x0Du, 0x2028u, 0x2029u })
        set.add(c, c);
    return set;
}

// Writes a code point as \x{HEX} in upper-case hex with leading zeros dropped. The scan starts at
// bit 20 because 0x10FFFF needs six hex digits. Example: 0x2028 gives "\x{2028}". 0 gives "\x{0}",
// because the digit at shift 0 is always written.
void append_hex(std::string& out, char32_t c)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += "\\x{";
    bool leading = true;
    for (int shift = 20; shift >= 0; shift -= 4) {
        const unsigned digit = (c >> shift) & 0xF;
        if (digit == 0 && leading && shift != 0)
            continue;
        leading = false;
        out.push_back(HEX[digit]);
    }
    out.push_back('}');
}

// Surrogate code points never occur in UTF-8 text; RE2 leaves them out of classes.
void append_class_ranges(std::string& out, const CodePointSet& set)
{
    // A range that crosses the surrogate block is split around it. Example: [0xD000,0xE100] is
    // written as \x{D000}-\x{D7FF}\x{E000}-\x{E100}. A range entirely inside 0xD800..0xDFFF writes
    // nothing.
    for (auto [first, last] : set.ranges()) {
        const auto emit = [&out](char32_t a, char32_t b) {
            append_hex(out, a);
            if (b != a) {
                out.push_back('-');
                append_hex(out, b);
            }
        };
        if (last < 0xD800 || first > 0xDFFF) {
            emit(first, last);
            continue;
        }
        if (first < 0xD800)
            emit(first, 0xD7FF);
        if (last > 0xDFFF)
            emit(0xE000, last);
    }
}

// Tells whether anything would remain after append_class_ranges drops the surrogates. A set of
// only surrogates counts as empty.
bool has_non_surrogate(const CodePointSet& set)
{
    for (auto [first, last] : set.ranges()) {
        if (first < 0xD800 || last > 0xDFFF)
            return true;
    }
    return false;
}

// Negates the whole code point range, so it matches nothing. It and ANYTHING stand in for classes
// whose bracket form would otherwise come out with nothing between the brackets.
constexpr std::string_view NOTHING = "[^\\x{0}-\\x{10FFFF}]";
constexpr std::string_view ANYTHING = "[\\x{0}-\\x{10FFFF}]";

// Builds "[...]" or "[^...]" from the explicit ranges and property items. If neither contributes
// anything, the class matches nothing. Its negation then matches any code point, so "[]" becomes
// NOTHING and "[^]" becomes ANYTHING.
std::string class_to_re2(const ClassValue& value, bool negated)
{
    const bool empty = !has_non_surrogate(value.set) && value.properties.empty();
    if (empty)
        return std::string(negated ? ANYTHING : NOTHING);
    std::string out = negated ? "[^" : "[";
    append_class_ranges(out, value.set);
    for (const auto& property : value.properties)
        out += property;
    out.push_back(']');
    return out;
}

std::string set_to_re2(const CodePointSet& set, bool negated)
{
    return class_to_re2(ClassValue { set, {} }, negated);
}

// Characters that may be escaped to stand for themselves, both outside and inside classes.
bool is_syntax_character(char32_t c)
{
    switch (c) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
        return true;
    default:
        return false;
    }
}

// In a v-flag class these may also be escaped as identity escapes (see parse_character_escape with
// in_class).
bool is_class_set_reserved_punctuator(char32_t c)
{
    return c < 0x80 && std::string_view("&-!#%,:;<=>@`~").find(static_cast<char>(c)) != std::string_view::npos;
}

// These must be escaped to appear literally inside a class. parse_class_operand refuses them
// unescaped.
bool is_class_set_syntax_character(char32_t c)
{
    return c < 0x80 && std::string_view("()[]{}/-\\|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Doubled forms of these, such as "&&" or "!!", are reserved in a class. double_punctuator_ahead
// checks for them.
bool is_class_set_reserved_double_punctuator_char(char32_t c)
{
    return c < 0x80 && std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_hex(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only valid after is_hex. OR-ing 0x20 lower-cases A..F, so 'B' and 'b' both give 11.
unsigned hex_value(char32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// General_Category values by their long names, as ECMAScript accepts them.
std::optional<std::string_view> general_category(std::string_view name)
{
    // Maps both short and long category aliases, plus the digit/punct/cntrl aliases, to the short
    // names RE2 accepts in \p{..}.
    static constexpr std::pair<std::string_view, std::string_view> TABLE[] = {
        { "L", "L" }, { "Letter", "L" }, { "Lu", "Lu" }, { "Uppercase_Letter", "Lu" }, { "Ll", "Ll" },
        { "Lowercase_Letter", "Ll" }, { "Lt", "Lt" }, { "Titlecase_Letter", "Lt" }, { "Lm", "Lm" },
        { "Modifier_Letter", "Lm" }, { "Lo", "Lo" }, { "Other_Letter", "Lo" }, { "M", "M" }, { "Mark", "M" },
        { "Combining_Mark", "M" }, { "Mn", "Mn" }, { "Nonspacing_Mark", "Mn" }, { "Mc", "Mc" },
        { "Spacing_Mark", "Mc" }, { "Me", "Me" }, { "Enclosing_Mark", "Me" }, { "N", "N" }, { "Number", "N" },
        { "Nd", "Nd" }, { "Decimal_Number", "Nd" }, { "digit", "Nd" }, { "Nl", "Nl" }, { "Letter_Number", "Nl" },
        { "No", "No" }, { "Other_Number", "No" }, { "P", "P" }, { "Punctuation", "P" }, { "punct", "P" },
        { "Pc", "Pc" }, { "Connector_Punctuation", "Pc" }, { "Pd", "Pd" }, { "Dash_Punctuation", "Pd" },
        { "Ps", "Ps" }, { "Open_Punctuation", "Ps" }, { "Pe", "Pe" }, { "Close_Punctuation", "Pe" },
        { "Pi", "Pi" }, { "Initial_Punctuation", "Pi" }, { "Pf", "Pf" }, { "Final_Punctuation", "Pf" },
        { "Po", "Po" }, { "Other_Punctuation", "Po" }, { "S", "S" }, { "Symbol", "S" }, { "Sm", "Sm" },
        { "Math_Symbol", "Sm" }, { "Sc", "Sc" }, { "Currency_Symbol", "Sc" }, { "Sk", "Sk" },
        { "Modifier_Symbol", "Sk" }, { "So", "So" }, { "Other_Symbol", "So" }, { "Z", "Z" }, { "Separator", "Z" },
        { "Zs", "Zs" }, { "Space_Separator", "Zs" }, { "Zl", "Zl" }, { "Line_Separator", "Zl" }, { "Zp", "Zp" },
        { "Paragraph_Separator", "Zp" }, { "C", "C" }, { "Other", "C" }, { "Cc", "Cc" }, { "Control", "Cc" },
        { "cntrl", "Cc" }, { "Cf", "Cf" }, { "Format", "Cf" }, { "Co", "Co" }, { "Private_Use", "Co" },
        { "Cs", "Cs" }, { "Surrogate", "Cs" },
    };
    // Linear scan. An unknown name gives nullopt, and the caller decides between error and other
    // property kinds.
    for (const auto& [key, value] : TABLE) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Property names and values may contain only ASCII letters, digits and underscore. Anything else
// in \p{...} is an error.
bool is_property_name_char(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Single-use parser: m_pos starts at 0 and only moves forward, so run is meant to be called once
// per instance.
class Translator {
public:
    // The source is decoded to code points so that peek and m_pos count characters, not UTF-8
    // bytes.
    explicit Translator(std::string_view source)
        : m_input(url::detail::decode_utf8(source))
    {
    }

    // parse_disjunction returns at a ')' it did not open. Any input left over therefore means an
    // unmatched ")": for "a)b" parsing stops at position 1 of 3.
    Result<std::string> run()
    {
        std::string out;
        if (!parse_disjunction(out, 0))
            return fail(m_error);
        if (m_pos != m_input.size())
            return fail("unbalanced \")\" in regular expression");
        return out;
    }

private:
    bool at_end() const { return m_pos >= m_input.size(); }
    // Past the end it returns 0xFFFFFFFF, which matches no character test. This lets callers look
    // ahead several positions without bounds checks.
    char32_t peek(size_t ahead = 0) const
    {
        return m_pos + ahead < m_input.size() ? m_input[m_pos + ahead] : 0xFFFFFFFF;
    }
    // Keeps only the first message. Outer callers that also call error while unwinding, such as
    // the range check in parse_class_contents, do not overwrite the more specific cause. Always
    // returns false, so callers can write "return error(...)".
    bool error(std::string message)
    {
        if (m_error.empty())
            m_error = std::move(message);
        return false;
    }

    bool parse_disjunction(std::string& out, int depth)
    {
        // Depth counts group nesting; parse_group passes depth + 1 for each level.
        if (depth > MAX_NESTING)
            return error("regular expression nested too deeply");
        if (!parse_alternative(out, depth))
            return false;
        // The '|' is copied through unchanged. Empty alternatives, as in "a|" or "|b", are
        // accepted because parse_alternative may parse zero terms.
        while (peek() == '|') {
            ++m_pos;
            out.push_back('|');
            if (!parse_alternative(out, depth))
                return false;
        }
        return true;
    }

    bool parse_alternative(std::string& out, int depth)
    {
        // Stops before '|' and ')' and leaves them to parse_disjunction and parse_group.
        while (!at_end() && peek() != '|' && peek() != ')') {
            if (!parse_term(out, depth))
                return false;
        }
        return true;
    }

    bool is_quantifier_start() const
    {
        const char32_t c = peek();
        return c == '*' || c == '+' || c == '?' || c == '{';
    }

    bool parse_term(std::string& out, int depth)
    {
        const char32_t c = peek();
        // Assertions take no quantifier.
        if (c == '^' || c == '$' || (c == '\\' && (peek(1) == 'b' || peek(1) == 'B'))) {
            // ^ and $ become \A and \z, the absolute start and end of text. The m modifier is
            // refused, so they never mean line boundaries.
            if (c == '^') {
                out += "\\A";
                ++m_pos;
            } else if (c == '$') {
                out += "\\z";
                ++m_pos;
            } else {
                out += peek(1) == 'b' ? "\\b" : "\\B";
                m_pos += 2;
            }
            // An assertion followed by a quantifier, as in "^*" or "\b+", is an error.
            if (is_quantifier_start())
                return error("nothing to repeat");
            return true;
        }
        std::string atom;
        if (!parse_atom(atom, depth))
            return false;
        out += atom;
        return parse_quantifier(out);
    }

    // Copies *, + and ? through. Braced counts are rewritten in normal form: "{3,3}" becomes
    // "{3}", "{2,}" stays "{2,}" and "{2,5}?" stays lazy. A '{' not followed by digits is an
    // error, not a literal brace.
    bool parse_quantifier(std::string& out)
    {
        const char32_t c = peek();
        if (c == '*' || c == '+' || c == '?') {
            out.push_back(static_cast<char>(c));
            ++m_pos;
        } else if (c == '{') {
            ++m_pos;
            auto min = parse_decimal();
            if (!min)
                return error("incomplete quantifier");
            std::optional<std::uint64_t> max = min;
            bool open = false;
            if (peek() == ',') {
                ++m_pos;
                if (peek() == '}') {
                    open = true;
                } else {
                    max = parse_decimal();
                    if (!max)
                        return error("incomplete quantifier");
                }
            }
            if (peek() != '}')
                return error("incomplete quantifier");
            ++m_pos;
            // A closed range must not run backwards; for example, "{5,2}" is refused.
            if (!open && *max < *min)
                return error("numbers out of order in quantifier");
            // RE2 refuses counts above 1000; so do we, rather than approximate.
            if (*min > 1000 || (!open && *max > 1000))
                return error("repetition count too large");
            // Rebuilt from the parsed numbers, so leading zeros as in "{02}" come out as "{2}".
            out += '{';
            out += std::to_string(*min);
            if (open) {
                out += ',';
            } else if (*max != *min) {
                out += ',';
                out += std::to_string(*max);
            }
            out += '}';
        } else {
            return true;
        }
        if (peek() == '?') {
            out.push_back('?');
            ++m_pos;
        }
        // A second quantifier after the optional lazy mark, as in "a**" or "a+?+", is an error.
        if (is_quantifier_start())
            return error("nothing to repeat");
        return true;
    }

    // Reads a run of decimal digits. It saturates at 1'000'000'000, so very long digit strings
    // neither overflow nor drop below the 1000 limit checked by the caller.
    std::optional<std::uint64_t> parse_decimal()
    {
        if (!(peek() >= '0' && peek() <= '9'))
            return std::nullopt;
        std::uint64_t value = 0;
        while (peek() >= '0' && peek() <= '9') {
            value = std::min<std::uint64_t>(value * 10 + (peek() - '0'), 1'000'000'000);
            ++m_pos;
        }
        return value;
    }

    bool parse_atom(std::string& out, int depth)
    {
        const char32_t c = peek();
        switch (c) {
        case '.':
            ++m_pos;
            // Without dotAll the dot excludes line terminators: it is written as
            // "[^\x{A}\x{D}\x{2028}-\x{2029}]", with 2028 and 2029 merged by normalize.
            out += m_dot_all ? std::string(ANYTHING) : set_to_re2(line_terminator_set(), true);
            return true;
        case '(':
            return parse_group(out, depth);
        case '[': {
            ++m_pos;
            bool negated = false;
            if (peek() == '^') {
                negated = true;
                ++m_pos;
            }
            ClassValue value;
            // A top-level class starts one nesting level below the current group depth, so classes
            // and groups share the MAX_NESTING budget.
            if (!parse_class_contents(value, depth + 1))
                return false;
            out += class_to_re2(value, negated);
            return true;
        }
        case '\\':
            return parse_atom_escape(out);
        case '*':
        case '+':
        case '?':
        case '{':
            // A quantifier with no atom before it, as at the start of an alternative.
            return error("nothing to repeat");
        case ')':
        case ']':
        case '}':
        case '|':
            return error("lone quantifier bracket or parenthesis");
        default:
            // Any other code point is a literal and is written through append_re2_literal.
            ++m_pos;
            append_re2_literal(out, c);
            return true;
        }
    }

    bool parse_group(std::string& out, int depth)
    {
        ++m_pos; // '('
        // An s modifier in parse_modifiers changes m_dot_all for the group body only. The saved
        // value is restored at the closing parenthesis.
        const bool saved_dot_all = m_dot_all;
        if (peek() == '?') {
            const char32_t kind = peek(1);
            // Look-ahead "(?=", "(?!" and look-behind "(?<=", "(?<!" are refused; a plain "(?<"
            // continues as a named group.
            if (kind == '=' || kind == '!' || (kind == '<' && (peek(2) == '=' || peek(2) == '!')))
                return error("look-around assertions are not supported");
            if (kind == ':') {
                m_pos += 2;
                out += "(?:";
            } else if (kind == '<') {
                m_pos += 2;
                if (!parse_group_name())
                    return false;
                // Only the pattern's own groups capture.
                out += "(?:";
            } else {
                // Anything else after "(?" is read as modifier flags; only the '?' is skipped
                // here.
                m_pos += 1;
                if (!parse_modifiers(out))
                    return false;
            }
        } else {
            // Plain groups are made non-capturing too, so that the only capturing groups are those
            // of the surrounding pattern.
            out += "(?:";
        }
        if (!parse_disjunction(out, depth + 1))
            return false;
        if (peek() != ')')
            return error("unterminated group");
        ++m_pos;
        out.push_back(')');
        m_dot_all = saved_dot_all;
        return true;
    }

    // Accepts an ASCII identifier of letters, '_' and '$', with digits allowed after the first
    // character. The name is validated and then dropped, since the group does not capture. An
    // empty name or a missing '>' is an error.
    bool parse_group_name()
    {
        const size_t start = m_pos;
        while (!at_end() && peek() != '>') {
            const char32_t c = peek();
            const bool first = m_pos == start;
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'
                || (!first && c >= '0' && c <= '9');
            if (!ok)
                return error("invalid capture group name");
            ++m_pos;
        }
        if (at_end() || m_pos == start)
            return error("invalid capture group name");
        ++m_pos; // '>'
        return true;
    }

    // "(?ims-ims:" group modifiers; "m" would change what ^ and $ mean and is refused.
    bool parse_modifiers(std::string& out)
    {
        // Flags before '-' go to add and flags after it to remove. A second '-' falls into the
        // invalid-group branch.
        std::string add, remove;
        bool removing = false;
        while (!at_end() && peek() != ':') {
            const char32_t c = peek();
            if (c == '-' && !removing) {
                removing = true;
            } else if (c == 'i' || c == 's' || c == 'm') {
                std::string& target = removing ? remove : add;
                // A flag may appear only once across both lists, so "(?ii:" and "(?i-i:" are both
                // refused.
                if (add.find(static_cast<char>(c)) != std::string::npos
                    || remove.find(static_cast<char>(c)) != std::string::npos)
                    return error("repeated flag in modifiers");
                target.push_back(static_cast<char>(c));
            } else {
                return error("invalid group");
            }
            ++m_pos;
        }
        // Reaching the end before ':' is refused, and so is "(?-:", which names no flag.
        if (at_end() || (add.empty() && remove.empty()))
            return error("invalid group");
        ++m_pos; // ':'
        if (add.find('m') != std::string::npos || remove.find('m') != std::string::npos)
            return error("the multiline modifier is not supported");
        // Example: "(?s-i:" sets m_dot_all and writes "(?-i:". The s flag never reaches RE2,
        // because dots are expanded by parse_atom.
        if (add.find('s') != std::string::npos)
            m_dot_all = true;
        if (remove.find('s') != std::string::npos)
            m_dot_all = false;
        // Dots are written out explicitly, so only case folding reaches RE2.
        const bool add_i = add.find('i') != std::string::npos;
        const bool remove_i = remove.find('i') != std::string::npos;
        // add and remove cannot both hold 'i', since repeated flags are refused above.
        if (add_i)
            out += "(?i:";
        else if (remove_i)
            out += "(?-i:";
        else
            out += "(?:";
        return true;
    }

    // Tries a class escape first and a single-character escape second. Numbered (\1..\9) and named
    // (\k) back-references are refused because RE2 has none. \0 is left to parse_character_escape.
    bool parse_atom_escape(std::string& out)
    {
        ++m_pos; // '\'
        if (at_end())
            return error("\\ at end of pattern");
        const char32_t c = peek();
        if (c >= '1' && c <= '9')
            return error("back-references are not supported");
        if (c == 'k')
            return error("back-references are not supported");
        ClassValue value;
        bool negated = false;
        auto is_class = parse_class_escape(value, negated);
        if (!is_class)
            return false;
        if (*is_class) {
            out += class_to_re2(value, negated);
            return true;
        }
        auto code_point = parse_character_escape(false);
        if (!code_point)
            return false;
        append_re2_literal(out, *code_point);
        return true;
    }

    // \d \D \s \S \w \W \p{..} \P{..} at m_pos (after the backslash). Returns true when
    // it was one (value/negated filled), false when it is something else, nullopt on error.
    std::optional<bool> parse_class_escape(ClassValue& value, bool& negated)
    {
        // Sets the code point set here and the negation at the end, so \D, \S and \W reuse the
        // positive sets.
        const char32_t c = peek();
        switch (c) {
        case 'd':
        case 'D':
            value.set = digit_set();
            break;
        case 's':
        case 'S':
            value.set = space_set();
            break;
        case 'w':
        case 'W':
            value.set = word_set();
            break;
        case 'p':
        case 'P': {
            // The 'p' is skipped here and parse_property consumes through '}', so this branch
            // returns early instead of reaching the shared ++m_pos below.
            ++m_pos;
            auto property = parse_property();
            if (!property)
                return std::nullopt;
            negated = c == 'P';
            if (property->first)
                value.set = *property->first;
            else
                value.properties.push_back(property->second);
            return true;
        }
        default:
            return false;
        }
        // Skips the single escape letter.
        ++m_pos;
        negated = c == 'D' || c == 'S' || c == 'W';
        return true;
    }

    // After "\p": "{Name}" or "{Name=Value}". Gives an explicit set or an RE2 item.
    std::optional<std::pair<std::optional<CodePointSet>, std::string>> parse_property()
    {
        // Returns either an explicit set (first) or an RE2 item (second). Examples: "\p{gc=Lu}"
        // gives "\p{Lu}", "\p{Letter}" gives "\p{L}", "\p{Script=Greek}" gives "\p{Greek}",
        // "\p{ASCII}" gives the set [0,0x7F]. Other binary properties are refused.
        if (peek() != '{') {
            error("invalid property name");
            return std::nullopt;
        }
        ++m_pos;
        std::string name, value;
        bool has_value = false;
        while (!at_end() && peek() != '}') {
            const char32_t c = peek();
            // Only the first '=' splits name from value. A second '=' is not a name character and
            // is refused.
            if (c == '=' && !has_value) {
                has_value = true;
            } else if (is_property_name_char(c)) {
                (has_value ? value : name).push_back(static_cast<char>(c));
            } else {
                error("invalid property name");
                return std::nullopt;
            }
            ++m_pos;
        }
        // Unterminated braces, an empty name or "Name=" with an empty value are all errors.
        if (at_end() || name.empty() || (has_value && value.empty())) {
            error("invalid property name");
            return std::nullopt;
        }
        ++m_pos; // '}'
        using Out = std::pair<std::optional<CodePointSet>, std::string>;
        if (has_value) {
            // A General_Category value must be in the table. An unknown value falls through to the
            // unsupported-property error below.
            if (name == "General_Category" || name == "gc") {
                if (auto category = general_category(value))
                    return Out { std::nullopt, "\\p{" + std::string(*category) + "}" };
            } else if (name == "Script" || name == "sc" || name == "Script_Extensions" || name == "scx") {
                // RE2 knows scripts by their long names; an unknown one fails to compile.
                return Out { std::nullopt, "\\p{" + value + "}" };
            }
            error("unsupported property \"" + name + "=" + value + "\"");
            return std::nullopt;
        }
        // A bare name is tried as a category first, then as Any or ASCII, which are given as
        // explicit ranges so they can take part in set operations.
        if (auto category = general_category(name))
            return Out { std::nullopt, "\\p{" + std::string(*category) + "}" };
        CodePointSet set;
        if (name == "Any") {
            set.add(0, MAX_CODE_POINT);
            return Out { set, {} };
        }
        if (name == "ASCII") {
            set.add(0, 0x7F);
            return Out { set, {} };
        }
        error("unsupported property \"" + name + "\"");
        return std::nullopt;
    }

    // A CharacterEscape at m_pos (after the backslash). In a class the class-set
    // punctuators and \b (backspace) are allowed too.
    std::optional<char32_t> parse_character_escape(bool in_class)
    {
        // The escape letter is consumed first, so each case reads what follows it.
        const char32_t c = peek();
        ++m_pos;
        switch (c) {
        case 'f':
            return 0x0C;
        case 'n':
            return 0x0A;
        case 'r':
            return 0x0D;
        case 't':
            return 0x09;
        case 'v':
            return 0x0B;
        case 'c': {
            const char32_t letter = peek();
            if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) {
                ++m_pos;
                // Control escape: the letter's code modulo 32. Example: \cJ is 'J' (74), and 74 %
                // 32 = 10, a line feed. 'j' (106) also gives 10.
                return letter % 32;
            }
            error("invalid unicode escape");
            return std::nullopt;
        }
        case '0':
            // \0 followed by another digit would be a legacy octal escape and is refused.
            if (peek() >= '0' && peek() <= '9') {
                error("invalid decimal escape");
                return std::nullopt;
            }
            return 0;
        case 'x':
            // Exactly two hex digits; "\x4" or "\xG0" is an error.
            if (is_hex(peek()) && is_hex(peek(1))) {
                const char32_t value = hex_value(peek()) * 16 + hex_value(peek(1));
                m_pos += 2;
                return value;
            }
            error("invalid escape");
            return std::nullopt;
        case 'u':
            return parse_unicode_escape();
        default:
            break;
        }
        // Identity escapes are limited to syntax characters and '/'. Inside a class, reserved
        // punctuators and \b (backspace, 0x08) are added. Any other letter, such as \a, is an
        // error.
        if (is_syntax_character(c) || c == '/')
            return c;
        if (in_class && (is_class_set_reserved_punctuator(c)))
            return c;
        if (in_class && c == 'b')
            return 0x08;
        error("invalid escape");
        return std::nullopt;
    }

    std::optional<char32_t> parse_unicode_escape()
    {
        if (peek() == '{') {
            ++m_pos;
            char32_t value = 0;
            size_t digits = 0;
            while (is_hex(peek())) {
                value = value * 16 + hex_value(peek());
                if (value > MAX_CODE_POINT) {
                    error("invalid unicode escape");
                    return std::nullopt;
                }
                ++m_pos;
                ++digits;
            }
            if (digits == 0 || peek() != '}') {
                error("invalid unicode escape");
                return std::nullopt;
            }
            ++m_pos;
            return value;
        }
        // Reads four hex digits at offset `at` from m_pos without consuming them.
        const auto four_hex = [this](size_t at) -> std::optional<char32_t> {
            char32_t value = 0;
            for (size_t i = 0; i < 4; ++i) {
                if (!is_hex(peek(at + i)))
                    return std::nullopt;
                value = value * 16 + hex_value(peek(at + i));
            }
            return value;
        };
        auto value = four_hex(0);
        if (!value) {
            error("invalid unicode escape");
            return std::nullopt;
        }
        m_pos += 4;
        // A surrogate pair written as two escapes is one code point.
        if (*value >= 0xD800 && *value <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            auto trail = four_hex(2);
            if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
                m_pos += 6;
                return 0x10000 + ((*value - 0xD800) << 10) + (*trail - 0xDC00);
            }
        }
        return value;
    }

    // --- Character classes with the "v" flag's set notation -----------------------

    bool double_punctuator_ahead() const
    {
        // Catches doubled reserved punctuators such as "!!" or "&&". "--" is not in this list; the
        // class parser handles it as the difference operator.
        return is_class_set_reserved_double_punctuator_char(peek()) && peek(1) == peek();
    }

    // Parses up to and including the closing ']'.
    bool parse_class_contents(ClassValue& value, int depth)
    {
        // Class nesting shares the depth budget with groups; nested classes pass depth + 1.
        if (depth > MAX_NESTING)
            return error("character class nested too deeply");
        // "[]" leaves value empty, so class_to_re2 renders it as NOTHING, or ANYTHING when
        // negated.
        if (peek() == ']') {
            ++m_pos;
            return true;
        }
        ClassValue first;
        std::optional<char32_t> first_char;
        if (!parse_class_operand(first, first_char, depth))
            return false;
        // The token after the first operand decides the class kind: "&&" or "--" make the whole
        // class an intersection or difference, and anything else makes it a union.
        if (peek() == '&' && peek(1) == '&')
            return parse_class_operation(value, std::move(first), true, depth);
        if (peek() == '-' && peek(1) == '-')
            return parse_class_operation(value, std::move(first), false, depth);
        // A union of characters, ranges and nested operands. `pending` is the last single
        // character, which a following "-" makes the start of a range.
        bool has_pending = first_char.has_value();
        char32_t pending = first_char.value_or(0);
        value = std::move(first);
        for (;;) {
            if (at_end())
                return error("unterminated character class");
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            // Range: "[a-z0]" keeps 'a' pending, reads 'z' as the upper bound, adds [a,z] and
            // clears pending, so a second '-' right after is refused. The upper operand must be a
            // single character, so "[a-\d]" and "[\d-z]" are both errors.
            if (peek() == '-' && peek(1) != '-') {
                if (!has_pending)
                    return error("invalid character class");
                ++m_pos;
                ClassValue upper;
                std::optional<char32_t> upper_char;
                if (!parse_class_operand(upper, upper_char, depth) || !upper_char)
                    return error("invalid character class");
                if (*upper_char < pending)
                    return error("range out of order in character class");
                value.set.add(pending, *upper_char);
                has_pending = false;
                continue;
            }
            // Union and set operators cannot be mixed in one class; "[ab&&c]" is refused. Nested
            // brackets group them instead.
            if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-'))
                return error("invalid set operation in character class");
            ClassValue operand;
            std::optional<char32_t> operand_char;
            if (!parse_class_operand(operand, operand_char, depth))
                return false;
            value.set.add(operand.set);
            value.properties.insert(value.properties.end(), operand.properties.begin(), operand.properties.end());
            has_pending = operand_char.has_value();
            pending = operand_char.value_or(0);
        }
    }

    // Folds operands left to right with the one operator chosen by the first "&&" or "--". Mixing
    // "&&" and "--" at one level is refused. Example: "[\w--[a-z]]" gives [0-9A-Z_]. Property
    // operands are refused because only explicit sets can be intersected or subtracted.
    bool parse_class_operation(ClassValue& value, ClassValue first, bool intersection, int depth)
    {
        if (!first.properties.empty())
            return error("set operations on properties are not supported");
        CodePointSet result = first.set;
        const char32_t op = intersection ? '&' : '-';
        for (;;) {
            if (peek() == ']') {
                ++m_pos;
                value.set = result;
                return true;
            }
            if (peek() != op || peek(1) != op)
                return error("invalid set operation in character class");
            m_pos += 2;
            // A third '&', as in "&&&", is refused.
            if (intersection && peek() == '&')
                return error("invalid set operation in character class");
            ClassValue operand;
            std::optional<char32_t> operand_char;
            if (!parse_class_operand(operand, operand_char, depth))
                return false;
            if (!operand.properties.empty())
                return error("set operations on properties are not supported");
            result = intersection ? result.intersect(operand.set) : result.subtract(operand.set);
        }
    }

    // One ClassSetOperand: a character (reported through `single`), a nested class, a
    // class escape or a \q{...} string set.
    bool parse_class_operand(ClassValue& value, std::optional<char32_t>& single, int depth)
    {
        if (at_end())
            return error("unterminated character class");
        // Refuses a doubled reserved punctuator where an operand should start.
        if (double_punctuator_ahead())
            return error("invalid set operation in character class");
        const char32_t c = peek();
        if (c == '[') {
            ++m_pos;
            bool negated = false;
            if (peek() == '^') {
                negated = true;
                ++m_pos;
            }
            ClassValue nested;
            if (!parse_class_contents(nested, depth + 1))
                return false;
            // Nested classes go through apply_negation, which only complements explicit sets.
            return apply_negation(value, std::move(nested), negated);
        }
        if (c == '\\') {
            ++m_pos;
            if (at_end())
                return error("\\ at end of pattern");
            if (peek() == 'q' && peek(1) == '{')
                return parse_class_strings(value, single);
            ClassValue escaped;
            bool negated = false;
            auto is_class = parse_class_escape(escaped, negated);
            if (!is_class)
                return false;
            if (*is_class)
                return apply_negation(value, std::move(escaped), negated);
            auto code_point = parse_character_escape(true);
            if (!code_point)
                return false;
            value.set.add(*code_point, *code_point);
            single = *code_point;
            return true;
        }
        // Class syntax characters such as '(' or '/' must be escaped inside a class.
        if (is_class_set_syntax_character(c))
            return error("invalid character in character class");
        ++m_pos;
        value.set.add(c, c);
        single = c;
        return true;
    }

    // Complements explicit sets directly. A negated class with one property and no other code
    // points turns into the opposite property item. item[1] is the letter after the backslash, so
    // "[^\p{Lu}]" becomes "\P{Lu}". Any other mix of properties and negation is refused.
    bool apply_negation(ClassValue& value, ClassValue operand, bool negated)
    {
        if (!negated) {
            value = std::move(operand);
            return true;
        }
        if (operand.properties.empty()) {
            value.set = operand.set.complement();
            return true;
        }
        // A lone negated property can stay a property: \P{x} is [^\p{x}].
        if (operand.properties.size() == 1 && !has_non_surrogate(operand.set)) {
            std::string item = operand.properties.front();
            item[1] = item[1] == 'p' ? 'P' : 'p';
            value.properties.push_back(item);
            return true;
        }
        return error("negated classes with properties are not supported");
    }

    // \q{a|b|c}: only single characters can be written as a class in RE2.
    bool parse_class_strings(ClassValue& value, std::optional<char32_t>& single)
    {
        m_pos += 2; // "q{"
        std::u32string current;
        for (;;) {
            if (at_end())
                return error("unterminated class string disjunction");
            const char32_t c = peek();
            if (c == '}' || c == '|') {
                ++m_pos;
                if (current.size() != 1)
                    return error("strings in character classes are not supported");
                value.set.add(current[0], current[0]);
                current.clear();
                if (c == '}')
                    break;
                continue;
            }
            if (c == '\\') {
                ++m_pos;
                if (at_end())
                    return error("\\ at end of pattern");
                auto code_point = parse_character_escape(true);
                if (!code_point)
                    return false;
                current.push_back(*code_point);
                continue;
            }
            // Unescaped class syntax characters and doubled punctuators are refused inside \q{...}
            // as well.
            if (is_class_set_syntax_character(c) || double_punctuator_ahead())
                return error("invalid character in class string disjunction");
            current.push_back(c);
            ++m_pos;
        }
        // The result is a set, not one character, so it can never start a range.
        single.reset();
        return true;
    }

    // Source as code points; m_pos indexes it.
    std::u32string m_input;
    size_t m_pos = 0;
    // Whether "." currently matches line terminators. Only parse_modifiers sets it, and
    // parse_group restores it.
    bool m_dot_all = false;
    // First error recorded; empty while parsing succeeds.
    std::string m_error;
};

} // namespace

// Writes ASCII letters and digits as they are and every other code point as \x{..}, so RE2
// metacharacters never need separate escaping. For example '.' becomes "\x{2E}".
void append_re2_literal(std::string& out, char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        out.push_back(static_cast<char>(c));
        return;
    }
    // A lone surrogate cannot occur in UTF-8 text.
    if (c >= 0xD800 && c <= 0xDFFF) {
        out += NOTHING;
        return;
    }
    append_hex(out, c);
}

// Each call builds a fresh Translator, so no parse state carries over between calls.
Result<std::string> translate_regexp(std::string_view source)
{
    return Translator(source).run();
}

} // namespace selvarine::urlpattern::detail
