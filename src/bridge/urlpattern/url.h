#pragma once
// A URL parsed by the WHATWG URL Standard's basic URL parser.

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace selvarine::url {

namespace detail {
struct UrlAccess;
}

class Url {
public:
    // Parses `input` (absolute, or relative to `base`). Fails with a short description.
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    // The serialisation ("href").
    const std::string& href() const { return m_href; }
    // Scheme without the ':' ("https").
    std::string_view scheme() const;
    std::string_view username() const;
    std::string_view password() const;
    // Serialised host ("example.com", "[::1]", "127.0.0.1"); empty when the URL has none.
    std::string_view host() const;
    bool has_host() const;
    // Port as text; empty when absent or the scheme's default.
    std::string_view port() const;
    // Path as serialised ("/a/b", or an opaque path).
    std::string_view pathname() const;
    // Query and fragment without their '?'/'#'; nullopt when absent.
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;

    // True for URLs such as "mailto:x" or "data:..." whose path is one opaque string.
    bool has_opaque_path() const { return m_opaque_path; }
    // The serialised origin ("https://example.com:8443"), or "null" for an opaque origin.
    std::string origin() const;

private:
    friend struct detail::UrlAccess;

    Url() = default;
    std::string_view slice(size_t begin, size_t end) const { return std::string_view(m_href).substr(begin, end - begin); }

    std::string m_href;
    // Offsets of each component inside m_href.
    struct Span {
        size_t begin = 0, end = 0;
        bool present = false;
    };
    Span m_scheme, m_username, m_password, m_host, m_port, m_path, m_query, m_fragment;
    bool m_opaque_path = false;
};

} // namespace selvarine::url
