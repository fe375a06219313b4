// Window-label globs: whole-label, case-sensitive, per Unicode character.

#include "bridge/urlpattern/window_pattern.h"

#include <gtest/gtest.h>

#include <string>

using selvarine::urlpattern::WindowPattern;

TEST(WindowPattern, MatchesWholeLabels)
{
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false}, // case-sensitive
        {"main", "main2", false}, // whole label, not a prefix
        {"main", "xmain", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"main-*", "main-", true},
        {"main-*", "main-settings", true},
        {"main-*", "main", false},
        {"*-panel", "left-panel", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"a*c", "abcbc", true}, // retry after the first "c"
        {"?", "x", true},
        {"?", "", false},
        {"?", "xy", false},
        {"w?n", "win", true},
        {"w?n", "wn", false},
        {"?", "\xC3\xA9", true}, // one character, two bytes
        {"??", "\xC3\xA9", false},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true},
        {"?t?", "\xE6\x97\xA5t\xF0\x9F\x98\x80", true}, // three- and four-byte characters
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[a-z]x", "qx", true},
        {"[a-z]x", "Qx", false},
        {"[!a-z]x", "Qx", true},
        {"[!a-z]x", "qx", false},
        {"[!a-z]", "", false},
        {"[]]", "]", true}, // "]" first is a member
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[a-]", "-", true}, // "-" last is a member
        {"[-a]", "-", true},
        {"[*?]", "*", true}, // no wildcards inside a set
        {"[*?]", "x", false},
        {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true}, // range of code points, not bytes
        {"[\xC3\xA0-\xC3\xBF]", "\xC3\x80", false},
        {"win[0-9]*", "win7-extra", true},
        {"**", "x", true},
        {"a\\*", "a\\bc", true}, // backslash is an ordinary character
        {"a\\*", "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.label);
        auto pattern = WindowPattern::compile(c.pattern);
        ASSERT_TRUE(pattern.has_value());
        EXPECT_EQ(pattern->matches(c.label), c.matches);
        EXPECT_EQ(pattern->source(), c.pattern);
    }
}

TEST(WindowPattern, UnterminatedSetIsAnError)
{
    for (const char* source : {"[", "[abc", "main[", "[!", "[]", "[!]", "a[b-"}) {
        SCOPED_TRACE(source);
        auto pattern = WindowPattern::compile(source);
        ASSERT_FALSE(pattern.has_value());
        EXPECT_NE(pattern.error().message.find("unterminated"), std::string::npos);
    }
}

TEST(WindowPattern, ManyStarsDoNotBacktrackExponentially)
{
    // A naive recursive matcher takes exponential time on this; the bounded matcher
    // answers at once.
    std::string source;
    for (int i = 0; i < 30; ++i)
        source += "*a";
    source += "b";
    auto pattern = WindowPattern::compile(source);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_FALSE(pattern->matches(std::string(5000, 'a')));
    EXPECT_TRUE(pattern->matches(std::string(5000, 'a') + "b"));
}
