#pragma once
// JSON types. Parsed input uses Json; values written back to pages use OrderedJson so
// that object keys keep the order in which they were inserted.

#include <nlohmann/json.hpp>

namespace selvarine {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact serialisation (no spaces), as every text sent to a page is written.
// Invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string to_json_text(const OrderedJson& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string to_json_text(const Json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Destroys the contents of `value` leaf-first, leaving it an empty container. The JSON
// library's own teardown first moves every element of a container onto a heap stack (so
// that any depth is safe), which for an array of a million numbers costs more than parsing
// it did. Values nested deeper than `depth_limit` are left to the library.
inline void release_json(Json& value, std::size_t depth_limit = 256)
{
    if (depth_limit == 0)
        return;
    if (auto* array = value.get_ptr<Json::array_t*>()) {
        for (auto& element : *array)
            if (element.is_structured())
                release_json(element, depth_limit - 1);
        array->clear();
    } else if (auto* object = value.get_ptr<Json::object_t*>()) {
        for (auto& member : *object)
            if (member.second.is_structured())
                release_json(member.second, depth_limit - 1);
        object->clear();
    }
}

} // namespace selvarine
