/*
 * Builds the script texts installed into each web view. The five built-in scripts have their
 * placeholders replaced in a single scan by substitute, with each value turned into script text by
 * json_parse_expression or json_literal. Each non-empty group script is then appended, wrapped in
 * its own function.
 */
#include "bridge/page_scripts.h"

#include "scripts/bootstrap.js.h"
#include "scripts/core.js.h"
#include "scripts/drag_region.js.h"
#include "scripts/invoke.js.h"
#include "scripts/ipc_shim.js.h"
#include "scripts/metadata.js.h"

#include <utility>

namespace selvarine::bridge {

namespace {

constexpr std::string_view OS_NAME = "linux";
constexpr std::string_view PLACEHOLDER_PREFIX = "__SELVARINE_";

struct Substitution {
    std::string_view placeholder;
    std::string text;
};

std::string json_text_ascii(const OrderedJson& value)
{
    // ASCII-only output keeps U+2028/U+2029 and any other non-ASCII character escaped.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

bool is_placeholder_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces each placeholder of `script` in one pass over the script's own text, so a
// substituted value is never scanned again (a label that spells a placeholder stays text).
std::string substitute(std::string_view script, const std::vector<Substitution>& substitutions)
{
    std::string out;
    out.reserve(script.size() + 256);
    size_t pos = 0;
    while (pos < script.size()) {
        // A token runs from the prefix through the capital letters, digits and underscores that
        // follow; a token not found in the table is copied back unchanged.
        size_t start = script.find(PLACEHOLDER_PREFIX, pos);
        if (start == std::string_view::npos) {
            break;
        }
        size_t end = start + PLACEHOLDER_PREFIX.size();
        while (end < script.size() && is_placeholder_char(script[end])) {
            ++end;
        }
        std::string_view token = script.substr(start, end - start);
        // Text between the previous token and this one is copied as is.
        out.append(script.substr(pos, start - pos));
        const Substitution* match = nullptr;
        for (const auto& substitution : substitutions) {
            if (substitution.placeholder == token) {
                match = &substitution;
                break;
            }
        }
        if (match != nullptr) {
            out.append(match->text);
        } else {
            out.append(token);
        }
        pos = end;
    }
    out.append(script.substr(pos));
    return out;
}

} // namespace

std::string json_parse_expression(const OrderedJson& value)
{
    std::string json = json_text_ascii(value);
    std::string out = "JSON.parse('";
    out.reserve(json.size() + 16);
    // Escaping only the backslash and the single quote is enough inside the quoted string, because
    // the JSON text is ASCII with its control characters already escaped. For example, "it's"
    // becomes JSON.parse('"it\'s"').
    for (char c : json) {
        if (c == '\\' || c == '\'') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.append("')");
    return out;
}

std::string json_literal(const OrderedJson& value)
{
    return json_text_ascii(value);
}

std::string_view window_group_page_script()
{
    return scripts::drag_region;
}

PageScriptSet build_page_scripts(const PageScriptValues& values, const std::vector<std::string_view>& group_scripts)
{
    // The invoke key, OS name, channel command and pattern object go in as JSON.parse expressions;
    // the two labels go in as JSON literals.
    const std::vector<Substitution> substitutions {
        { "__SELVARINE_INVOKE_KEY__", json_parse_expression(std::string(values.invoke_key)) },
        { "__SELVARINE_OS_NAME__", json_parse_expression(std::string(OS_NAME)) },
        { "__SELVARINE_CHANNEL_FETCH_COMMAND__", json_parse_expression(std::string(CHANNEL_FETCH_COMMAND)) },
        { "__SELVARINE_PATTERN__", json_parse_expression(OrderedJson { { "pattern", "brownfield" } }) },
        { "__SELVARINE_WINDOW_LABEL__", json_literal(std::string(values.window_label)) },
        { "__SELVARINE_WEBVIEW_LABEL__", json_literal(std::string(values.webview_label)) },
    };

    PageScriptSet set;
    // Five built-in scripts plus one per group script; this is an upper bound, since empty group
    // scripts are skipped.
    set.reserve(5 + group_scripts.size());
    // Every built-in script gets the same substitution table; entries whose placeholders a script
    // does not contain are simply unused.
    for (std::string_view script : { scripts::ipc_shim, scripts::bootstrap, scripts::invoke, scripts::metadata, scripts::core }) {
        set.push_back(PageScript { substitute(script, substitutions), true });
    }
    for (std::string_view group_script : group_scripts) {
        if (group_script.empty()) {
            continue;
        }
        // The line break keeps a trailing line comment of the group's text from swallowing
        // the closing of the scope.
        std::string wrapped = "(function () { ";
        wrapped.append(group_script);
        wrapped.append("\n})();");
        set.push_back(PageScript { std::move(wrapped), true });
    }
    return set;
}

} // namespace selvarine::bridge
