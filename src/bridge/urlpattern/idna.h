#pragma once
// Domain to ASCII as the URL parser needs it: UTS #46 processing, non-transitional,
// without the STD3 ASCII rules, hyphen checks or DNS length limits.

#include <optional>
#include <string>
#include <string_view>

namespace selvarine::url::detail {

// `domain` is UTF-8 (already percent-decoded). Returns the lower-case ASCII form, or
// nullopt when the domain is not valid.
std::optional<std::string> domain_to_ascii(std::string_view domain);

} // namespace selvarine::url::detail
