#pragma once
// Shell-style wildcard pattern for window and web-view labels: "*" matches any run of
// characters (the empty run included), "?" any one character, "[...]" one character of
// a set (ranges "a-z", "!" right after "[" negates), everything else itself. Matching is
// case-sensitive, covers the whole label and works on Unicode characters (UTF-8).

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::urlpattern {

class WindowPattern {
public:
    // Fails on an unterminated "[".
    static Result<WindowPattern> compile(std::string_view source);

    // Whole-label match; time O(pattern length x label length), no backtracking.
    bool matches(std::string_view label) const;

    const std::string& source() const { return m_source; }

private:
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Element {
        enum class Kind { Literal, AnyOne, AnyRun, Set };
        Kind kind;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges = {};
    };

    WindowPattern() = default;
    bool matches_one(const Element& element, char32_t c) const;

    std::string m_source;
    std::vector<Element> m_elements;
    bool m_literal_only = false; // no wildcard at all: a plain byte comparison suffices
};

} // namespace selvarine::urlpattern
