/*
 * Converts images between the JSON forms pages send and the RgbaImage resources kept natively.
 * decode_image_value tries a string, a byte array, a 32-bit id and a pixel object in that order,
 * and to_image turns an id or pixel object into a shared RgbaImage while refusing the other forms.
 * bytes_as_json_array writes bytes back as a JSON array, using a digit table built at compile time
 * instead of number formatting.
 */
#include "native/image.h"

#include <array>
#include <limits>

namespace selvarine::native {

namespace {

// Accepts unsigned values and non-negative signed ones up to 4294967295; -1, 4294967296 and
// non-integers give none.
std::optional<std::uint32_t> json_u32(const Json& value)
{
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(number);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(number);
    }
    return std::nullopt;
}

// All three keys must be present and valid; extra keys are ignored and the byte count is not
// compared with width and height.
std::optional<image_value::Pixels> decode_pixels(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto rgba = value.find("rgba");
    auto width = value.find("width");
    auto height = value.find("height");
    if (rgba == value.end() || width == value.end() || height == value.end())
        return std::nullopt;
    auto w = json_u32(*width);
    auto h = json_u32(*height);
    if (!w || !h)
        return std::nullopt;
    auto bytes = json_byte_array(*rgba);
    if (!bytes)
        return std::nullopt;
    return image_value::Pixels { std::move(*bytes), *w, *h };
}

// "0" to "255", so that large pixel arrays are written without number formatting.
struct ByteTexts {
    // Up to three digit characters per value, the fourth slot unused; length holds the count, e.g.
    // 173 is "173" with length 3 and 7 is "7" with length 1.
    std::array<std::array<char, 4>, 256> text {};
    std::array<std::uint8_t, 256> length {};

    constexpr ByteTexts()
    {
        for (int n = 0; n < 256; ++n) {
            int i = 0;
            if (n >= 100)
                text[n][i++] = static_cast<char>('0' + n / 100);
            if (n >= 10)
                text[n][i++] = static_cast<char>('0' + n / 10 % 10);
            text[n][i++] = static_cast<char>('0' + n % 10);
            length[n] = static_cast<std::uint8_t>(i);
        }
    }
};

// Filled at compile time by the constexpr constructor.
constexpr ByteTexts BYTE_TEXTS;

} // namespace

std::optional<Bytes> json_byte_array(const Json& value)
{
    if (!value.is_array())
        return std::nullopt;
    const auto& elements = value.get_ref<const Json::array_t&>();
    // Sized from the element count up front so each element is written in place; an empty array
    // gives empty bytes.
    Bytes bytes(elements.size());
    std::size_t i = 0;
    for (const Json& element : elements) {
        std::uint64_t number;
        if (element.is_number_unsigned())
            number = element.get<std::uint64_t>();
        else if (element.is_number_integer() && element.get<std::int64_t>() >= 0)
            number = static_cast<std::uint64_t>(element.get<std::int64_t>());
        else
            return std::nullopt;
        // Anything above 255, like a negative or non-integer element, rejects the whole array.
        if (number > 255)
            return std::nullopt;
        bytes[i++] = static_cast<std::uint8_t>(number);
    }
    return bytes;
}

std::expected<ImageValue, std::string> decode_image_value(const Json& value)
{
    // The order decides ambiguous input: an integer array always becomes encoded bytes and a bare
    // integer an id, so pixels must come as an object.
    if (value.is_string())
        return image_value::FilePath { value.get<std::string>() };
    if (auto bytes = json_byte_array(value))
        return image_value::EncodedBytes { std::move(*bytes) };
    if (auto id = json_u32(value))
        return image_value::Id { *id };
    if (auto pixels = decode_pixels(value))
        return std::move(*pixels);
    return std::unexpected(std::string(IMAGE_VALUE_MISMATCH));
}

Result<std::shared_ptr<const RgbaImage>> to_image(ImageValue value, const ResourceRegistry& registry)
{
    struct Convert {
        const ResourceRegistry& registry;

        Result<std::shared_ptr<const RgbaImage>> operator()(image_value::FilePath&) const
        {
            return fail("expected RGBA image data, found a file path");
        }
        Result<std::shared_ptr<const RgbaImage>> operator()(image_value::EncodedBytes&) const
        {
            return fail("expected RGBA image data, found raw bytes");
        }
        Result<std::shared_ptr<const RgbaImage>> operator()(image_value::Id& id) const
        {
            // The registry lookup's error is returned unchanged when the id is unknown or names
            // another kind.
            auto image = registry.get<RgbaImage>(id.rid, RgbaImage::KIND);
            if (!image)
                return std::unexpected(std::move(image.error()));
            return std::shared_ptr<const RgbaImage>(std::move(*image));
        }
        Result<std::shared_ptr<const RgbaImage>> operator()(image_value::Pixels& pixels) const
        {
            // The pixel bytes are moved into the new image, which is not stored in the registry.
            return std::make_shared<const RgbaImage>(std::move(pixels.rgba), pixels.width, pixels.height);
        }
    };
    return std::visit(Convert { registry }, value);
}

std::string bytes_as_json_array(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // Each byte needs at most three digits plus a comma, and two more for the brackets: three 255s
    // write "[255,255,255]", 13 of the 14 reserved characters; an empty span gives "[]".
    text.resize(bytes.size() * 4 + 2);
    char* out = text.data();
    *out++ = '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            *out++ = ',';
        const auto& digits = BYTE_TEXTS.text[bytes[i]];
        std::uint8_t length = BYTE_TEXTS.length[bytes[i]];
        for (std::uint8_t k = 0; k < length; ++k)
            *out++ = digits[k];
    }
    *out++ = ']';
    // Shrinks the string to the characters actually written.
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

} // namespace selvarine::native
