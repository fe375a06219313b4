#pragma once
// Dropped files arrive as a URI list; pages get plain paths.

#include <string>
#include <string_view>
#include <vector>

namespace selvarine::host {

// Drops a leading "file://" and percent-decodes the rest as UTF-8, replacing invalid
// sequences with U+FFFD.
std::string drop_uri_to_path(std::string_view uri);

// Splits a text/uri-list body (CRLF or LF separated, '#' lines are comments) into paths.
std::vector<std::string> parse_uri_list(std::string_view body);

} // namespace selvarine::host
