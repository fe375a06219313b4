/*
 * Extracts one directory path from the text of a user-dirs file by testing its lines in turn.
 * path_of_line splits a line at '=', matches the middle of the key against the wanted name, and
 * accepts only a quoted value that is absolute or starts with "$HOME/". Accepted values are
 * unescaped by unescape_user_dir.
 */
#include "native/user_dirs.h"

#include "native/paths.h"

namespace selvarine::native {

namespace {

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

constexpr std::string_view KEY_PREFIX = "XDG_";
constexpr std::string_view KEY_SUFFIX = "_DIR";
constexpr std::string_view HOME_PREFIX = "$HOME/";

std::optional<std::string> path_of_line(std::string_view line, std::string_view wanted, std::string_view home)
{
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view key = trim_blanks(line.substr(0, equals));
    // The key must hold both parts without overlap, so "XDG_DIR" (7 bytes, under 8) is refused,
    // while "XDG__DIR" gives an empty name.
    if (key.size() < KEY_PREFIX.size() + KEY_SUFFIX.size() || !key.starts_with(KEY_PREFIX) || !key.ends_with(KEY_SUFFIX))
        return std::nullopt;
    std::string_view name = key.substr(KEY_PREFIX.size(), key.size() - KEY_PREFIX.size() - KEY_SUFFIX.size());
    if (!is_valid_utf8(name) || name != wanted)
        return std::nullopt;

    std::string_view value = trim_blanks(line.substr(equals + 1));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    std::string_view inner = value.substr(1, value.size() - 2);
    if (inner == HOME_PREFIX)
        return std::nullopt;
    // Example: wanted "MUSIC", home "/home/u" and the line XDG_MUSIC_DIR = "$HOME/Music" give
    // "/home/u/Music", since blanks around '=' are trimmed.
    if (inner.starts_with(HOME_PREFIX))
        return pushed_path(home, unescape_user_dir(inner.substr(HOME_PREFIX.size())));
    if (inner.starts_with('/'))
        return unescape_user_dir(inner);
    return std::nullopt;
}

} // namespace

std::string unescape_user_dir(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash is skipped and the byte after it is copied as is, so a doubled backslash
        // yields one and a lone trailing one is dropped.
        if (text[i] == '\\') {
            if (++i == text.size())
                break;
        }
        result += text[i];
    }
    return result;
}

std::optional<std::string> find_user_dir(std::string_view content, std::string_view wanted, std::string_view home)
{
    std::size_t position = 0;
    // A final '\n' leaves an empty last line, which has no '=' and matches nothing.
    while (position <= content.size()) {
        std::size_t newline = content.find('\n', position);
        if (newline == std::string_view::npos)
            newline = content.size();
        if (auto path = path_of_line(content.substr(position, newline - position), wanted, home))
            return path;
        position = newline + 1;
    }
    return std::nullopt;
}

} // namespace selvarine::native
