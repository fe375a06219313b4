/*
 * Compiles a shell-style wildcard source to elements (literal, any-one, any-run, set) and matches
 * whole labels against them. A source with no wildcard is compared byte for byte; otherwise
 * matches walks the label one code point at a time, calling matches_one for each non-star element
 * and falling back only to the latest star.
 */
#include "bridge/urlpattern/window_pattern.h"

#include "bridge/urlpattern/unicode.h"

namespace selvarine::urlpattern {

using url::detail::next_code_point;

Result<WindowPattern> WindowPattern::compile(std::string_view source)
{
    WindowPattern pattern;
    pattern.m_source = std::string(source);
    const std::u32string code_points = url::detail::decode_utf8(source);
    // Cleared by any "*", "?" or "[".
    bool literal_only = true;
    for (size_t i = 0; i < code_points.size(); ++i) {
        const char32_t c = code_points[i];
        if (c == '*') {
            literal_only = false;
            // A run of stars means the same as one.
            if (pattern.m_elements.empty() || pattern.m_elements.back().kind != Element::Kind::AnyRun)
                pattern.m_elements.push_back({ .kind = Element::Kind::AnyRun });
            continue;
        }
        if (c == '?') {
            literal_only = false;
            pattern.m_elements.push_back({ .kind = Element::Kind::AnyOne });
            continue;
        }
        if (c != '[') {
            pattern.m_elements.push_back({ .kind = Element::Kind::Literal, .literal = c });
            continue;
        }
        literal_only = false;
        Element set { .kind = Element::Kind::Set };
        size_t j = i + 1;
        // Only a "!" immediately after "[" negates; anywhere else it is an ordinary member.
        if (j < code_points.size() && code_points[j] == '!') {
            set.negated = true;
            ++j;
        }
        // A "]" first in the set is a member, not the end.
        bool first = true;
        bool closed = false;
        for (; j < code_points.size(); ++j) {
            const char32_t member = code_points[j];
            if (member == ']' && !first) {
                closed = true;
                break;
            }
            first = false;
            // A "-" between two members makes a range, but not when the next character is "]": in
            // "[a-]" the "-" is a plain member and the "]" closes the set.
            if (j + 2 < code_points.size() && code_points[j + 1] == '-' && code_points[j + 2] != ']') {
                set.ranges.push_back({ member, code_points[j + 2] });
                j += 2;
            } else {
                set.ranges.push_back({ member, member });
            }
        }
        if (!closed)
            return fail("invalid window pattern \"" + pattern.m_source + "\": unterminated \"[\"");
        pattern.m_elements.push_back(std::move(set));
        i = j;
    }
    pattern.m_literal_only = literal_only;
    return pattern;
}

// An AnyRun consumes nothing here because matches handles stars itself; a range whose first
// exceeds its last matches no code point.
bool WindowPattern::matches_one(const Element& element, char32_t c) const
{
    switch (element.kind) {
    case Element::Kind::Literal:
        return element.literal == c;
    case Element::Kind::AnyOne:
        return true;
    case Element::Kind::AnyRun:
        return false;
    case Element::Kind::Set: {
        bool in_set = false;
        for (const auto& range : element.ranges)
            in_set = in_set || (c >= range.first && c <= range.last);
        return in_set != element.negated;
    }
    }
    return false;
}

bool WindowPattern::matches(std::string_view label) const
{
    if (m_literal_only)
        return label == m_source;
    // Greedy matching that, on a mismatch, only retries from the most recent "*": each
    // retry advances the label, so the work is bounded by pattern x label.
    const size_t count = m_elements.size();
    size_t p = 0, s = 0;
    std::optional<size_t> star;
    size_t star_label = 0;
    // For "a*c" and "abcbc": "a" matches, the star records offset 1, and each mismatch (running
    // out of pattern after the first "c" included) resumes after the star with its run one code
    // point longer, until the last "c" ends both together.
    while (s < label.size()) {
        if (p < count && m_elements[p].kind == Element::Kind::AnyRun) {
            star = p++;
            star_label = s;
            continue;
        }
        size_t next = s;
        const char32_t c = next_code_point(label, next);
        if (p < count && matches_one(m_elements[p], c)) {
            ++p;
            s = next;
            continue;
        }
        if (!star)
            return false;
        p = *star + 1;
        next_code_point(label, star_label);
        s = star_label;
    }
    // Trailing stars can match the empty run, so "*" matches an empty label.
    while (p < count && m_elements[p].kind == Element::Kind::AnyRun)
        ++p;
    return p == count;
}

} // namespace selvarine::urlpattern
