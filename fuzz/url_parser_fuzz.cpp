// Fuzzes the URL parser. Input: a URL, optionally followed by a newline and a base URL.
// Checks that a parsed URL serialises to a string that parses back to itself.

#include "bridge/urlpattern/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using selvarine::url::Url;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    const std::string_view input = text.substr(0, newline);
    std::optional<Url> base;
    if (newline != std::string_view::npos) {
        auto parsed = Url::parse(text.substr(newline + 1));
        if (parsed)
            base = std::move(*parsed);
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (!url)
        return 0;
    (void)url->origin();
    auto again = Url::parse(url->href());
    if (!again || again->href() != url->href())
        __builtin_trap();
    // Resolving the empty string against a URL gives it back without its fragment.
    if (!url->has_opaque_path()) {
        auto self = Url::parse("", &*url);
        if (!self || self->href().size() > url->href().size())
            __builtin_trap();
    }
    return 0;
}
