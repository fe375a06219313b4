#pragma once
// POSIX path manipulation over byte strings. Only '/' separates; '\' is an ordinary
// byte. Nothing here touches the file system except current_directory().

#include "base/result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::native {

// One component of a path text (`PathComponents`):
// - a text starting with '/' has the root first (any run of leading '/' is one root);
// - the rest splits at '/', empty pieces dropped;
// - "." pieces are dropped, except a first piece "." of a relative text (CurrentDir);
// - ".." is Parent, anything else Normal (byte for byte).
enum class ComponentKind { Root, CurrentDir, Parent, Normal };

struct PathComponent {
    ComponentKind kind;
    std::string_view text; // the bytes of the piece ("/" for the root)

    bool operator==(const PathComponent&) const = default;
};

std::vector<PathComponent> path_components(std::string_view path);

// The last component if it is Normal, else none.
std::optional<std::string_view> file_name(std::string_view path);
// Text after the last '.' of a file name; none without a '.' or when only the dot
// starts the name (".bashrc"). "a." has the empty extension.
std::optional<std::string_view> file_extension(std::string_view name);
// The path's own prefix without its last component and the separators and dropped "."
// pieces before it; none without components or when only the root is left.
std::optional<std::string_view> parent_text(std::string_view path);

// Push: an absolute piece replaces `base`; otherwise one '/' separates them unless
// `base` is empty or already ends with '/'.
void push_path(std::string& base, std::string_view piece);
std::string pushed_path(std::string_view base, std::string_view piece);
// Pop: replaces `base` by its parent text; leaves it unchanged when there is none.
void pop_path(std::string& base);

// The commands of the "path" group as pure functions.
std::string normalize_path(std::string_view path);
std::string join_paths(std::span<const std::string> paths);
std::string resolve_paths(std::span<const std::string> paths, std::string_view working_directory);
// Reads the working directory; fails with "failed to read current dir: {os error}".
Result<std::string> resolve_paths(std::span<const std::string> paths);
Result<std::string> path_dirname(std::string_view path);
Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext);
Result<std::string> path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

// The process's working directory, or the system's error text.
Result<std::string> current_directory();

bool is_valid_utf8(std::string_view text);
// Passes `path` through when it is valid UTF-8; otherwise fails with
// "JSON error: path contains invalid UTF-8 characters".
Result<std::string> utf8_path(std::string path);

} // namespace selvarine::native
