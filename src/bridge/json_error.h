#pragma once
// The description of a JSON library failure as the page sees it: the library's text
// without its internal "[json.exception.…] " tag.

#include <exception>
#include <string>
#include <string_view>

namespace selvarine::bridge {

inline std::string json_error_description(const std::exception& error)
{
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        auto end = text.find("] ");
        if (end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}

} // namespace selvarine::bridge
