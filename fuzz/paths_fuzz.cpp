// Path functions over arbitrary bytes: the first line is one path, every line is an
// element of a path list. Checks the properties the commands rely on.
#include "native/base_directory.h"
#include "native/paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace selvarine::native;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool has_dot_component(std::string_view path)
{
    for (const auto& component : path_components(path))
        if (component.kind == ComponentKind::CurrentDir || component.kind == ComponentKind::Parent)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= input.size();) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        lines.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::string_view path = lines.front();

    (void)path_components(path);
    std::string normalized = normalize_path(path);
    (void)path_dirname(path);
    (void)path_extname(path);
    (void)path_basename(path, lines.size() > 1 ? std::optional<std::string_view>(lines[1]) : std::nullopt);
    check(path_is_absolute(path) == path.starts_with('/'));

    if (auto parent = parent_text(path))
        check(path.starts_with(*parent) && parent->size() < path.size());
    if (auto name = file_name(path)) {
        check(!name->empty() && name->find('/') == std::string_view::npos);
        check(*name != "." && *name != "..");
    }

    std::string joined = join_paths(lines);
    check(!joined.empty());

    // Resolving against an absolute directory gives an absolute path free of "." and "..".
    std::string resolved = resolve_paths(lines, "/w");
    check(resolved.starts_with('/'));
    check(!has_dot_component(resolved));

    // A resource path argument can never leave the resource directory.
    std::string relative = resource_relative_path(path);
    check(!relative.starts_with('/'));
    for (const auto& component : path_components(relative))
        check(component.kind == ComponentKind::Normal);
    check(pushed_path("/res", relative).starts_with("/res/"));

    (void)is_valid_utf8(input);
    return 0;
}
