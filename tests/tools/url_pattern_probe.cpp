// Reads a JSON array of cases, [{"pattern": "<constructor string>", "urls": ["<url>", ...]}, ...],
// on standard input and prints what our URL pattern matcher makes of each, as a JSON array
// in the same order:
//   {"ok": true, "components": {"protocol": ..., ..., "hash": ...}, "hasRegExpGroups": bool,
//    "tests": [{"match": bool, "groups": {component: {name: value|null}}}, ...]}
// or {"ok": false, "error": "<message>"} when the constructor string is refused. "groups"
// is present only for a match, and only for components that captured a group. The
// end-to-end suite runs the same cases through the web engine and compares.

#include "base/json.h"
#include "bridge/urlpattern/url_pattern.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using selvarine::Json;
using selvarine::OrderedJson;
using selvarine::urlpattern::UrlPattern;
using selvarine::urlpattern::UrlPatternComponentResult;
using selvarine::urlpattern::UrlPatternResult;

OrderedJson groups_of(const UrlPatternComponentResult& component)
{
    OrderedJson groups = OrderedJson::object();
    for (const auto& [name, value] : component.groups)
        groups[name] = value ? OrderedJson(*value) : OrderedJson(nullptr);
    return groups;
}

OrderedJson match_groups(const UrlPatternResult& result)
{
    const std::pair<const char*, const UrlPatternComponentResult*> components[] = {
        { "protocol", &result.protocol }, { "username", &result.username }, { "password", &result.password },
        { "hostname", &result.hostname }, { "port", &result.port }, { "pathname", &result.pathname },
        { "search", &result.search }, { "hash", &result.hash },
    };
    OrderedJson groups = OrderedJson::object();
    for (const auto& [name, component] : components) {
        if (!component->groups.empty())
            groups[name] = groups_of(*component);
    }
    return groups;
}

OrderedJson test_url(const UrlPattern& pattern, const std::string& url)
{
    OrderedJson outcome = OrderedJson::object();
    auto matched = pattern.test(url);
    if (!matched) {
        outcome["error"] = matched.error().message;
        return outcome;
    }
    outcome["match"] = *matched;
    if (*matched) {
        auto result = pattern.exec(url);
        if (!result)
            outcome["execError"] = result.error().message;
        else if (!*result)
            outcome["execMatch"] = false; // test() and exec() disagree: reported as such
        else
            outcome["groups"] = match_groups(**result);
    }
    return outcome;
}

OrderedJson probe_case(const Json& entry)
{
    OrderedJson out = OrderedJson::object();
    const auto& text = entry.at("pattern").get_ref<const std::string&>();
    auto pattern = UrlPattern::compile(text);
    if (!pattern) {
        out["ok"] = false;
        out["error"] = pattern.error().message;
        return out;
    }
    out["ok"] = true;
    out["components"] = OrderedJson {
        { "protocol", pattern->protocol() }, { "username", pattern->username() },
        { "password", pattern->password() }, { "hostname", pattern->hostname() }, { "port", pattern->port() },
        { "pathname", pattern->pathname() }, { "search", pattern->search() }, { "hash", pattern->hash() },
    };
    out["hasRegExpGroups"] = pattern->has_regexp_groups();
    OrderedJson tests = OrderedJson::array();
    if (entry.contains("urls")) {
        for (const auto& url : entry.at("urls"))
            tests.push_back(test_url(*pattern, url.get_ref<const std::string&>()));
    }
    out["tests"] = std::move(tests);
    return out;
}

} // namespace

int main()
{
    try {
        std::string input;
        char buffer[65536];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
            input.append(buffer, got);
        Json cases = Json::parse(input);
        if (!cases.is_array()) {
            std::cerr << "url_pattern_probe: expected a JSON array of cases\n";
            return 2;
        }
        OrderedJson results = OrderedJson::array();
        for (const auto& entry : cases)
            results.push_back(probe_case(entry));
        std::cout << selvarine::to_json_text(results) << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "url_pattern_probe: " << error.what() << "\n";
        return 2;
    }
}
