#pragma once
// The user's "user-dirs.dirs" file: lines of the form XDG_<NAME>_DIR="<path>".

#include <optional>
#include <string>
#include <string_view>

namespace selvarine::native {

// Finds the directory for `wanted` ("DESKTOP", "MUSIC", ...) in the file's content.
// Lines split at '\n' only; the first line that yields a path wins. A value must be
// quoted and either begin with "$HOME/" (appended to `home`; exactly "$HOME/" means
// disabled) or be absolute. A backslash makes the next byte literal.
std::optional<std::string> find_user_dir(std::string_view content, std::string_view wanted, std::string_view home);

// Removes each escaping backslash (and a trailing lone one).
std::string unescape_user_dir(std::string_view text);

} // namespace selvarine::native
