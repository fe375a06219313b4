/*
 * Turns a text/uri-list drag payload into file paths: lines are split on LF with a trailing CR
 * removed, and blank and "#" lines are skipped.
 */
#include "host/drop_paths.h"

#include "base/percent.h"
#include "bridge/http_text.h"

namespace selvarine::host {

std::string drop_uri_to_path(std::string_view uri)
{
    constexpr std::string_view prefix = "file://";
    if (uri.starts_with(prefix))
        uri.remove_prefix(prefix.size());
    return bridge::utf8_lossy(percent_decode(uri));
}

std::vector<std::string> parse_uri_list(std::string_view body)
{
    std::vector<std::string> paths;
    while (!body.empty()) {
        size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view {} : body.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        paths.push_back(drop_uri_to_path(line));
    }
    return paths;
}

} // namespace selvarine::host
