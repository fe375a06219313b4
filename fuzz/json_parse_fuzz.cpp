// JSON a page sends: the direct parser must agree with the library's parser on every
// input, value for value (number kinds included) or error text for error text.

#include "bridge/json_parse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace selvarine;

namespace {

bool same(const Json& a, const Json& b)
{
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_object()) {
        for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other)
            if (it.key() != other.key() || !same(it.value(), other.value()))
                return false;
        return true;
    }
    return a == b || (a.is_number_float() && a.get<double>() != a.get<double>() && b.get<double>() != b.get<double>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> input(data, size);
    auto ours = bridge::parse_json(input);
    auto library = bridge::detail::parse_json_by_library(input);
    if (ours.has_value() != library.has_value())
        std::abort();
    if (ours ? !same(*ours, *library) : ours.error().message != library.error().message)
        std::abort();
    return 0;
}
