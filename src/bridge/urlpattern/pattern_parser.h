#pragma once
// The pattern-string syntax of URL patterns: tokenizer, part list, the canonical
// pattern string, and the RE2 expression a part list compiles to.

#include "base/result.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::urlpattern::detail {

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
    TokenType type;
    size_t index; // in code points
    std::string value;
};

enum class TokenizePolicy { Strict, Lenient };

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type;
    std::string value = {};
    PartModifier modifier = PartModifier::None;
    std::string name = {};
    std::string prefix = {};
    std::string suffix = {};
};

struct PatternOptions {
    std::string delimiter; // one code point or empty
    std::string prefix;    // one code point or empty
    bool ignore_case = false;
};

// Canonicalises fixed text of one component.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
    const EncodingCallback& encode);

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

// The RE2 expression (unanchored; match it against the whole value) and the group names
// in order of their capturing groups.
Result<std::string> generate_regexp(const std::vector<Part>& parts, const PatternOptions& options,
    std::vector<std::string>& names);

std::string escape_pattern_string(std::string_view input);
bool is_valid_name_code_point(char32_t c, bool first);

} // namespace selvarine::urlpattern::detail
