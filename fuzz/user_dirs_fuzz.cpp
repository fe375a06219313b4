// The user-dirs.dirs reader over arbitrary file content. The wanted name is the text
// of the first line up to the first '=' after "XDG_", so matching lines are common.
#include "native/user_dirs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view content(reinterpret_cast<const char*>(data), size);
    std::string_view wanted = "DESKTOP";
    if (content.starts_with("XDG_")) {
        std::string_view key = content.substr(4, content.find('=') == std::string_view::npos ? 0 : content.find('=') - 4);
        if (key.ends_with("_DIR"))
            wanted = key.substr(0, key.size() - 4);
    }
    auto found = selvarine::native::find_user_dir(content, wanted, "/h");
    // Every answer is absolute: either the quoted absolute value or home with the rest.
    if (found && !found->starts_with('/'))
        std::abort();
    (void)selvarine::native::unescape_user_dir(content);
    return 0;
}
