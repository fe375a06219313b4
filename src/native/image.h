#pragma once
// Raw RGBA images that pages create, and the JSON forms in which pages pass images.

#include "bridge/argument_reader.h"
#include "bridge/invocation.h"
#include "native/resource_registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace selvarine::native {

using bridge::Bytes;

// Pixels in R, G, B, A order, rows top to bottom. Never changed after creation; the
// byte count is kept as given and not checked against the size.
class RgbaImage final : public NativeResource {
public:
    static constexpr std::string_view KIND = "Image";

    RgbaImage(Bytes rgba, std::uint32_t width, std::uint32_t height)
        : m_rgba(std::move(rgba))
        , m_width(width)
        , m_height(height)
    {
    }

    std::string_view kind() const override { return KIND; }

    const Bytes& rgba() const { return m_rgba; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

private:
    const Bytes m_rgba;
    const std::uint32_t m_width;
    const std::uint32_t m_height;
};

// The bridge forms of an image, in the order they are tried.
namespace image_value {
struct FilePath {
    std::string path;
};
struct EncodedBytes {
    Bytes bytes;
};
struct Id {
    ResourceId rid;
};
struct Pixels {
    Bytes rgba;
    std::uint32_t width;
    std::uint32_t height;
};
} // namespace image_value

using ImageValue = std::variant<image_value::FilePath, image_value::EncodedBytes, image_value::Id, image_value::Pixels>;

inline constexpr std::string_view IMAGE_VALUE_MISMATCH
    = "data did not match any image form: expected a file path, image bytes, a resource id "
      "or an object with rgba, width and height";

// Tries string, array of bytes, unsigned 32-bit id, then the pixel object; the first
// that fits wins. Fails with IMAGE_VALUE_MISMATCH.
std::expected<ImageValue, std::string> decode_image_value(const Json& value);

// A JSON array of integers 0..255 as bytes, in one pass; none if anything else.
std::optional<Bytes> json_byte_array(const Json& value);

// The image a value stands for: an id names an image of `registry` (shared, not copied),
// pixels make a new image. Paths and encoded bytes are refused (no decoders here).
Result<std::shared_ptr<const RgbaImage>> to_image(ImageValue value, const ResourceRegistry& registry);

// The bytes as a compact JSON array of numbers ("[0,255,...]").
std::string bytes_as_json_array(std::span<const std::uint8_t> bytes);

} // namespace selvarine::native

namespace selvarine::bridge {

template<>
struct FromJson<native::ImageValue> {
    static std::expected<native::ImageValue, std::string> convert(const Json& value)
    {
        return native::decode_image_value(value);
    }
};

} // namespace selvarine::bridge
