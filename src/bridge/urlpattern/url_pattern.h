#pragma once
// URL patterns following the WHATWG URL Pattern standard: the constructor-string and
// init (dictionary) forms, component canonicalisation, the pattern-string syntax (named
// groups, regexp groups, modifiers, wildcards) and matching. Every component is compiled
// once to an RE2 program, so matching runs in linear time whatever the input; regexp
// groups that RE2 cannot express (back-references, look-around) are rejected.

#include "base/result.h"
#include "bridge/urlpattern/url.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selvarine::urlpattern {

// The dictionary form of a pattern (or of an input to match). Absent members are nullopt.
struct UrlPatternInit {
    std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;
};

struct UrlPatternOptions {
    bool ignore_case = false;
};

// One component of an exec() result: the input text and the groups by name ("0", "1"...
// for unnamed ones); a group that did not take part in the match has no value.
struct UrlPatternComponentResult {
    std::string input;
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
    UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

namespace detail {
struct CompiledComponent;
}

class UrlPattern {
public:
    using Options = UrlPatternOptions;

    // Splits a constructor string into its components. Without a base URL a string
    // that names no protocol fails, as the constructor does.
    static Result<UrlPatternInit> parse_constructor_string(std::string_view input);
    // The dictionary constructor (init.base_url optional).
    static Result<UrlPattern> create(const UrlPatternInit& init, Options options = {});
    // The string constructor with an optional base URL.
    static Result<UrlPattern> create(std::string_view input, std::optional<std::string_view> base_url,
        Options options = {});
    // parse_constructor_string + create.
    static Result<UrlPattern> compile(std::string_view constructor_string);

    // Whether every component of `url` matches. Compiles nothing and allocates nothing
    // on the common paths.
    bool test(const url::Url& url) const;
    // The standard's test(): a URL string relative to an optional base URL string, or a
    // dictionary. Fails (like the standard's TypeError) only when a base URL string
    // accompanies a dictionary; an input that cannot be processed simply does not match.
    Result<bool> test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    Result<bool> test(const UrlPatternInit& input, std::optional<std::string_view> base_url = std::nullopt) const;
    // The standard's exec(): nullopt when there is no match.
    Result<std::optional<UrlPatternResult>> exec(std::string_view input,
        std::optional<std::string_view> base_url = std::nullopt) const;
    Result<std::optional<UrlPatternResult>> exec(const UrlPatternInit& input,
        std::optional<std::string_view> base_url = std::nullopt) const;

    // Component pattern strings as the standard's getters give them.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;
    bool has_regexp_groups() const;

private:
    static constexpr size_t COMPONENT_COUNT = 8;
    using Components = std::array<std::shared_ptr<const detail::CompiledComponent>, COMPONENT_COUNT>;

    explicit UrlPattern(Components components)
        : m_components(std::move(components))
    {
    }

    using Values = std::array<std::string_view, COMPONENT_COUNT>;
    std::optional<UrlPatternResult> match_values(const Values& values) const;
    bool test_values(const Values& values) const;

    // Shared and immutable once built, so patterns copy cheaply.
    Components m_components;
};

} // namespace selvarine::urlpattern
