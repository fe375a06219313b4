#pragma once
// The URL record behind selvarine::url::Url and the basic URL parser with its state
// overrides, shared with the URL pattern code (which canonicalises pattern text by
// running single parser states on dummy URLs).

#include "bridge/urlpattern/url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::url::detail {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host; // serialised; "" is the empty host
    std::optional<std::uint16_t> port;
    bool has_opaque_path = false;
    std::string opaque_path;       // when has_opaque_path
    std::vector<std::string> path; // segments otherwise
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
    std::string serialize_path() const;
    std::string serialize(bool exclude_fragment = false) const;
};

enum class ParseState {
    None,
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component };

bool is_special_scheme(std::string_view scheme);
// The special scheme's default port, or nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Runs the basic URL parser over `input` into `url`. With a state override the parser
// starts in that state and modifies `url` in place, as the URL setters do. Returns false
// on failure (url may then be partly modified).
bool basic_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
    ParseState state_override = ParseState::None);

// UTF-8 percent-encodes every code point of `input` that is in `set`, appending to out.
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);

// Host parser (returns the serialised host, or nullopt on failure).
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// Conversions between the public Url and its record.
struct UrlAccess {
    static UrlRecord record_of(const Url& url);
    static Url from_record(const UrlRecord& record);
};

} // namespace selvarine::url::detail
