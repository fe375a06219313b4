#pragma once
// Translation of the ECMAScript regular expressions that URL patterns embed (parsed as
// with the "v" flag) into RE2 syntax. RE2 runs in linear time; what it cannot express
// (back-references, look-around, strings in character classes) is refused, as are
// expressions that are not valid ECMAScript.

#include "base/result.h"

#include <string>
#include <string_view>

namespace selvarine::urlpattern::detail {

// Returns an RE2 expression matching what `source` matches. Named groups inside the
// expression become non-capturing, so that only the pattern's own groups capture.
Result<std::string> translate_regexp(std::string_view source);

// RE2 text for one code point as a literal ("a", "\x{2F}").
void append_re2_literal(std::string& out, char32_t c);

} // namespace selvarine::urlpattern::detail
