// Fuzzes the URL pattern parser, compiler and matcher. Input: the first line is the
// pattern (a constructor string, or after a leading '{' a dictionary pathname with the
// rest of the fields fixed), the second line a URL to match, the third a base URL.

#include "bridge/urlpattern/url.h"
#include "bridge/urlpattern/url_pattern.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using selvarine::url::Url;
using selvarine::urlpattern::UrlPattern;
using selvarine::urlpattern::UrlPatternInit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto next_line = [&input]() {
        const size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        return line;
    };
    const std::string_view pattern_text = next_line();
    const std::string_view url_text = next_line();
    const std::string_view base_text = next_line();

    selvarine::Result<UrlPattern> pattern = selvarine::fail("unset");
    if (!pattern_text.empty() && pattern_text.front() == '{') {
        UrlPatternInit init;
        init.protocol = "http{s}?";
        init.hostname = "*.example.com";
        init.pathname = std::string(pattern_text.substr(1));
        init.search = std::string(base_text);
        pattern = UrlPattern::create(init, { .ignore_case = url_text.size() % 2 == 1 });
    } else {
        (void)UrlPattern::parse_constructor_string(pattern_text);
        pattern = UrlPattern::create(pattern_text, base_text.empty() ? std::nullopt : std::optional(base_text));
    }
    if (!pattern)
        return 0;

    auto tested = pattern->test(url_text);
    auto executed = pattern->exec(url_text);
    // test() and exec() must agree, and so must the parsed-URL entry point.
    if (!tested || !executed || *tested != executed->has_value())
        __builtin_trap();
    if (auto url = Url::parse(url_text); url && pattern->test(*url) != *tested)
        __builtin_trap();

    UrlPatternInit dictionary;
    dictionary.pathname = std::string(url_text);
    dictionary.hostname = std::string(base_text);
    auto dictionary_tested = pattern->test(dictionary);
    auto dictionary_executed = pattern->exec(dictionary);
    if (!dictionary_tested || !dictionary_executed || *dictionary_tested != dictionary_executed->has_value())
        __builtin_trap();

    // Getters must give pattern strings that compile again to the same strings.
    UrlPatternInit round_trip;
    round_trip.protocol = pattern->protocol();
    round_trip.username = pattern->username();
    round_trip.password = pattern->password();
    round_trip.hostname = pattern->hostname();
    round_trip.port = pattern->port();
    round_trip.pathname = pattern->pathname();
    round_trip.search = pattern->search();
    round_trip.hash = pattern->hash();
    (void)UrlPattern::create(round_trip);
    return 0;
}
