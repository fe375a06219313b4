/*
 * Handles POSIX path texts as raw bytes, with '/' as the only separator. file_name and parent_text
 * walk backward from the end: prefix_length and last_piece peel pieces off while the root or a
 * leading "." is kept intact, and pop_path is built on parent_text. The normalize, join and
 * resolve commands split the text with path_components and rebuild it with push_path and pop_path,
 * so each Parent component removes the last kept component. Only current_directory asks the system
 * for anything, and utf8_path passes text through only after is_valid_utf8 accepts it.
 */
#include "native/paths.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace selvarine::native {

namespace {

bool starts_with_separator(std::string_view text)
{
    return !text.empty() && text.front() == '/';
}

// Bytes before the body: the root's one '/' or a leading current-directory ".".
// The body is what the component walk splits at '/'.
std::size_t prefix_length(std::string_view path)
{
    if (starts_with_separator(path))
        return 1;
    // Only a "." standing alone or before '/' counts as prefix, so "./a" and "." give 1, while
    // ".a" and ".." give 0 and stay in the body.
    if (path.starts_with('.') && (path.size() == 1 || path[1] == '/'))
        return 1;
    return 0;
}

struct BackPiece {
    std::string_view text;
    std::size_t size;                   // bytes to drop, separator before the piece included
    std::optional<ComponentKind> kind;  // none for an empty piece or a dropped "."
};

// The last piece of path[0, end) after the prefix.
BackPiece last_piece(std::string_view path, std::size_t prefix, std::size_t end)
{
    std::string_view body = path.substr(prefix, end - prefix);
    std::size_t separator = body.rfind('/');
    std::string_view piece = separator == std::string_view::npos ? body : body.substr(separator + 1);
    // The size includes the separator, so subtracting it puts end on that '/': for "a/b/" with end
    // 4 the piece is empty with size 1, then end 3 gives "b" with size 2, leaving end 1.
    std::size_t size = piece.size() + (separator == std::string_view::npos ? 0 : 1);
    if (piece.empty() || piece == ".")
        return { piece, size, std::nullopt };
    if (piece == "..")
        return { piece, size, ComponentKind::Parent };
    return { piece, size, ComponentKind::Normal };
}

} // namespace

std::vector<PathComponent> path_components(std::string_view path)
{
    std::vector<PathComponent> components;
    bool rooted = starts_with_separator(path);
    std::size_t position = 0;
    if (rooted) {
        components.push_back({ ComponentKind::Root, path.substr(0, 1) });
        while (position < path.size() && path[position] == '/')
            ++position;
    }
    bool first_piece = true;
    // Looping while position <= size also visits the piece after the last '/'; a trailing '/'
    // yields an empty piece there, which is dropped, and an empty path yields no components.
    while (position <= path.size()) {
        std::size_t separator = path.find('/', position);
        if (separator == std::string_view::npos)
            separator = path.size();
        std::string_view piece = path.substr(position, separator - position);
        if (piece == ".") {
            // A "." survives only as the first piece of a relative text, so "./a/." gives
            // CurrentDir and then "a".
            if (!rooted && first_piece)
                components.push_back({ ComponentKind::CurrentDir, piece });
        } else if (piece == "..") {
            components.push_back({ ComponentKind::Parent, piece });
        } else if (!piece.empty()) {
            components.push_back({ ComponentKind::Normal, piece });
        }
        first_piece = false;
        position = separator + 1;
    }
    return components;
}

std::optional<std::string_view> file_name(std::string_view path)
{
    std::size_t prefix = prefix_length(path);
    std::size_t end = path.size();
    // The first piece with a kind decides, so "a/b/." gives "b" while "a/.." gives none; if only
    // the prefix remains, as for "/" or ".", the loop ends and the result is none.
    while (end > prefix) {
        BackPiece piece = last_piece(path, prefix, end);
        if (piece.kind) {
            if (*piece.kind == ComponentKind::Normal)
                return piece.text;
            return std::nullopt;
        }
        end -= piece.size;
    }
    return std::nullopt;
}

std::optional<std::string_view> file_extension(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

std::optional<std::string_view> parent_text(std::string_view path)
{
    std::size_t prefix = prefix_length(path);
    std::size_t end = path.size();
    // Drop the last component together with the empty and "." pieces after it.
    bool dropped = false;
    while (end > prefix) {
        BackPiece piece = last_piece(path, prefix, end);
        // end shrinks before the kind is tested, so the component that is found leaves together
        // with its leading '/'.
        end -= piece.size;
        if (piece.kind) {
            dropped = true;
            break;
        }
    }
    if (!dropped) {
        // Only the prefix is left: a root has no parent, a leading "." has the empty one.
        if (prefix == 0 || starts_with_separator(path))
            return std::nullopt;
        return path.substr(0, 0);
    }
    // Then the separators and "." pieces before it, never the prefix.
    while (end > prefix) {
        BackPiece piece = last_piece(path, prefix, end);
        if (piece.kind)
            break;
        end -= piece.size;
    }
    // Examples: "a/./b" gives "a", "/a" gives "/" because the prefix is never eaten, and "a" gives
    // the empty text.
    return path.substr(0, end);
}

void push_path(std::string& base, std::string_view piece)
{
    if (starts_with_separator(piece)) {
        base.assign(piece);
        return;
    }
    // "a" and "b" give "a/b", as do "a/" and "b"; an empty piece still adds the '/', turning "a"
    // into "a/".
    if (!base.empty() && base.back() != '/')
        base += '/';
    base += piece;
}

std::string pushed_path(std::string_view base, std::string_view piece)
{
    std::string result(base);
    push_path(result, piece);
    return result;
}

void pop_path(std::string& base)
{
    // The parent is a view of base's own leading bytes, so truncating base to its size leaves
    // exactly that text.
    if (auto parent = parent_text(base))
        base.resize(parent->size());
}

namespace {

// Plain normalization shared by normalize and join.
std::string plain_normalization(std::string_view path)
{
    std::string result;
    for (const PathComponent& component : path_components(path)) {
        switch (component.kind) {
        case ComponentKind::Root:
            result = "/";
            break;
        case ComponentKind::CurrentDir:
            break;
        case ComponentKind::Parent:
            // When there is nothing left to pop, as with an empty text or "/", the text stays
            // unchanged, so "../a" becomes "a" and "/../a" becomes "/a".
            pop_path(result);
            break;
        case ComponentKind::Normal:
            if (!result.empty() && result.back() != '/' && result.back() != '\\')
                result += '/';
            result += component.text;
            break;
        }
    }
    return result;
}

bool ends_with_separator_or_backslash(std::string_view text)
{
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

} // namespace

std::string normalize_path(std::string_view path)
{
    std::string result = plain_normalization(path);
    // Only ".." and "." are given back as they were when everything cancels; "a/.." still gives
    // the empty text.
    if (result.empty() && path == "..")
        return "..";
    if (result.empty() && path == ".")
        return ".";
    // Components never carry a trailing separator, so it is restored from the input: "a/b/" stays
    // "a/b/".
    if (ends_with_separator_or_backslash(path))
        result += '/';
    return result;
}

std::string join_paths(std::span<const std::string> paths)
{
    std::string text;
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        // Each non-empty path is closed with '/', so a later absolute path does not restart the
        // text: ["a", "/b"] becomes "a//b/" and then "a/b".
        text += path;
        if (!ends_with_separator_or_backslash(path))
            text += '/';
    }
    std::string result = plain_normalization(text);
    if (result.empty())
        return ".";
    return result;
}

std::string resolve_paths(std::span<const std::string> paths, std::string_view working_directory)
{
    std::string base(working_directory);
    for (const std::string& path : paths)
        push_path(base, path);
    std::string result;
    // For working directory "/home/u" and paths ["a", "../b"], the text "/home/u/a/../b" is
    // rebuilt as "/home/u/b".
    for (const PathComponent& component : path_components(base)) {
        switch (component.kind) {
        case ComponentKind::Root:
            result = "/";
            break;
        case ComponentKind::CurrentDir:
            break;
        case ComponentKind::Parent:
            pop_path(result);
            break;
        case ComponentKind::Normal:
            push_path(result, component.text);
            break;
        }
    }
    return result;
}

Result<std::string> resolve_paths(std::span<const std::string> paths)
{
    auto working_directory = current_directory();
    if (!working_directory)
        return fail("failed to read current dir: " + working_directory.error().message);
    return resolve_paths(paths, *working_directory);
}

Result<std::string> path_dirname(std::string_view path)
{
    auto parent = parent_text(path);
    if (!parent)
        return fail("path does not have a parent");
    return std::string(*parent);
}

Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext)
{
    auto name = file_name(path);
    if (!name)
        return fail("path does not have a basename");
    std::string_view result = *name;
    if (ext && result.ends_with(*ext))
        result.remove_suffix(ext->size());
    return std::string(result);
}

Result<std::string> path_extname(std::string_view path)
{
    auto name = file_name(path);
    if (!name)
        return fail("path does not have an extension");
    auto extension = file_extension(*name);
    if (!extension)
        return fail("path does not have an extension");
    return std::string(*extension);
}

bool path_is_absolute(std::string_view path)
{
    return starts_with_separator(path);
}

Result<std::string> current_directory()
{
    std::string buffer(256, '\0');
    while (true) {
        // getcwd reports ERANGE when the buffer is too small, so the size doubles (256, 512, 1024,
        // ...) until the path fits; on success the string is cut at the terminating zero.
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        int error = errno;
        if (error != ERANGE) {
            char message[256];
            // This form of strerror_r returns a pointer to the text, which may point at a static
            // string instead of message.
            const char* text = ::strerror_r(error, message, sizeof message);
            return fail(text != nullptr ? text : "unknown error");
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        // Lead bytes 0xC0 and 0xC1, the range 0x80–0xBF and every byte from 0xF5 up reach the
        // final else and fail.
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            if (byte == 0xE0)
                low = 0xA0; // no overlong forms
            if (byte == 0xED)
                high = 0x9F; // no surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            if (byte == 0xF0)
                low = 0x90;
            if (byte == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        // The length check comes before any continuation byte is read, so a lead too close to the
        // end returns false without reading past the text.
        if (size - i < length)
            return false;
        auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

Result<std::string> utf8_path(std::string path)
{
    if (!is_valid_utf8(path))
        return fail("JSON error: path contains invalid UTF-8 characters");
    return path;
}

} // namespace selvarine::native
