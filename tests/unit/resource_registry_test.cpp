/*
 * Exercises the resource registry and the image-value helpers built on it. A registry draws ids
 * from an IdSource callable, which tests script here so that collisions can be forced. add stores
 * a resource under a fresh id. get checks both the stored kind text and the requested C++ type.
 * close and clear remove entries. Tracked counts its close() calls in an int the test owns, so
 * each test can tell whether removing an entry also closed it. ResourceRegistries groups one
 * application registry with per-label window and webview registries, and the image tests decode
 * JSON forms into a variant and turn that variant into an RgbaImage through a registry.
 */
#include "native/image.h"
#include "native/resource_registry.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <thread>

namespace selvarine::native {
namespace {

// Resource stub whose kind text is chosen per instance and whose close() only bumps a counter, so
// the registry's calls to close() can be counted.
class Tracked final : public NativeResource {
public:
    Tracked(std::string_view kind, int* closes)
        : m_kind(kind)
        , m_closes(closes)
    {
    }
    std::string_view kind() const override { return m_kind; }
    void close() override { ++*m_closes; }

private:
    std::string m_kind;
    // Not owned: the int must outlive every Tracked pointing at it, which each test meets by
    // declaring it as a local beside the registry.
    int* m_closes;
};

// Hands out the listed ids in order.
ResourceRegistry::IdSource scripted_ids(std::deque<ResourceId> ids)
{
    // The deque lives behind a shared_ptr so the returned callable stays copyable yet every copy
    // pops from the same queue; each test scripts exactly the ids its adds will draw.
    auto queue = std::make_shared<std::deque<ResourceId>>(std::move(ids));
    return [queue] {
        ResourceId id = queue->front();
        queue->pop_front();
        return id;
    };
}

TEST(ResourceRegistry, RedrawsTakenIdsAndAcceptsZero)
{
    // Trace: the first add draws 0, which is free, so zero is a usable id. The second draws 0
    // again (taken) and then 7. The third draws 0 and 7 (both taken) and then 9. That is six draws
    // for three stored entries.
    ResourceRegistry registry(scripted_ids({ 0, 0, 7, 0, 7, 9 }));
    int closes = 0;
    EXPECT_EQ(registry.add(std::make_shared<Tracked>("Image", &closes)), 0u);
    EXPECT_EQ(registry.add(std::make_shared<Tracked>("Image", &closes)), 7u);
    EXPECT_EQ(registry.add(std::make_shared<Tracked>("Image", &closes)), 9u);
    EXPECT_EQ(registry.size(), 3u);
}

TEST(ResourceRegistry, RandomIdsAreDistinctAndNotSequential)
{
    // The default constructor supplies its own id source; the test checks only that its ids are
    // distinct and do not simply count up.
    ResourceRegistry registry;
    int closes = 0;
    std::set<ResourceId> ids;
    ResourceId previous = registry.add(std::make_shared<Tracked>("Image", &closes));
    ids.insert(previous);
    bool any_gap = false;
    for (int i = 0; i < 64; ++i) {
        ResourceId id = registry.add(std::make_shared<Tracked>("Image", &closes));
        // A single id that is not its predecessor plus one is enough; a plain counter would give
        // 64 consecutive steps and leave any_gap false.
        any_gap = any_gap || id != previous + 1;
        previous = id;
        ids.insert(id);
    }
    // 65 is the first add plus the 64 in the loop, so no id was handed out twice.
    EXPECT_EQ(ids.size(), 65u);
    EXPECT_TRUE(any_gap);
}

TEST(ResourceRegistry, GetDemandsTheKind)
{
    // Id 1 holds a Tracked of kind "MenuItem" and id 2 holds a 1×1 RgbaImage.
    ResourceRegistry registry(scripted_ids({ 1, 2 }));
    int closes = 0;
    registry.add(std::make_shared<Tracked>("MenuItem", &closes));
    registry.add(std::make_shared<RgbaImage>(Bytes { 1, 2, 3, 4 }, 1, 1));

    EXPECT_TRUE(registry.get(1, "MenuItem"));
    auto wrong_kind = registry.get<RgbaImage>(1, RgbaImage::KIND);
    // Asking for the image kind on the menu item's id gives the same message as an id that does
    // not exist.
    ASSERT_FALSE(wrong_kind);
    EXPECT_EQ(wrong_kind.error().message, "The resource id 1 is invalid.");
    auto image = registry.get<RgbaImage>(2, RgbaImage::KIND);
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)->width(), 1u);
    // Right kind text but another type: still invalid rather than a bad cast.
    EXPECT_FALSE(registry.get<RgbaImage>(1, "MenuItem"));
    // The largest 32-bit id, never added, shows the message prints the id unsigned and in full.
    auto missing = registry.get(4294967295u, "Image");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "The resource id 4294967295 is invalid.");
}

TEST(ResourceRegistry, CloseCallsCloseOnceAndClearDoesNot)
{
    ResourceRegistry registry(scripted_ids({ 5, 6 }));
    int closes = 0;
    registry.add(std::make_shared<Tracked>("Menu", &closes));
    registry.add(std::make_shared<Tracked>("Menu", &closes));

    // close removes the entry and calls close() once; the second close finds no entry, reports the
    // id invalid and leaves the count at 1.
    EXPECT_TRUE(registry.close(5));
    EXPECT_EQ(closes, 1);
    auto again = registry.close(5);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "The resource id 5 is invalid.");
    EXPECT_EQ(closes, 1);

    // clear empties the registry without calling close() on what it held, so closes stays 1 while
    // size drops to 0.
    registry.clear();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(registry.size(), 0u);
}

TEST(ResourceRegistry, ClosedObjectLivesWhileOthersHoldIt)
{
    ResourceRegistry registry(scripted_ids({ 3 }));
    auto image = std::make_shared<RgbaImage>(Bytes { 9 }, 1, 1);
    registry.add(image);
    ASSERT_TRUE(registry.close(3));
    // After close the registry holds no reference, so the count is back to the test's own single
    // pointer and the pixels are still readable.
    EXPECT_EQ(image.use_count(), 1);
    EXPECT_EQ(image->rgba(), Bytes { 9 });
}

TEST(ResourceRegistry, ConcurrentAddsAndClosesKeepIdsUnique)
{
    ResourceRegistry registry;
    // Each thread adds 500 images and closes those added at even i, so 250 remain per thread: 4 ×
    // 500 / 2 = 1000 in total.
    constexpr int THREADS = 4, ADDS = 500;
    std::vector<std::vector<ResourceId>> ids(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < ADDS; ++i) {
                // Each thread appends only to its own vector, so only the registry is shared
                // between threads.
                ids[static_cast<std::size_t>(t)].push_back(registry.add(std::make_shared<RgbaImage>(Bytes {}, 0, 0)));
                if (i % 2 == 0) {
                    EXPECT_TRUE(registry.close(ids[static_cast<std::size_t>(t)].back()));
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(registry.size(), static_cast<std::size_t>(THREADS * ADDS / 2));
    for (const auto& list : ids)
        for (std::size_t i = 1; i < list.size(); i += 2) {
            EXPECT_TRUE(registry.get(list[i], RgbaImage::KIND));
        }
}

TEST(ResourceRegistries, ScopesByLabelAndExitOrder)
{
    // The four scripted ids cover the four adds below.
    ResourceRegistries registries(scripted_ids({ 1, 2, 3, 4 }));
    // No registry exists for a label before it is created, so lookup gives null.
    EXPECT_EQ(registries.window("main"), nullptr);
    auto window = registries.create_window("main");
    auto webview = registries.create_webview("main");
    // Creating an existing label returns the same registry, while a window and a webview with one
    // label get separate registries.
    EXPECT_EQ(registries.create_window("main"), window);
    EXPECT_NE(window, webview);
    EXPECT_EQ(registries.webview("main"), webview);

    int closes = 0;
    registries.application()->add(std::make_shared<Tracked>("Image", &closes));
    window->add(std::make_shared<Tracked>("Image", &closes));
    webview->add(std::make_shared<Tracked>("Image", &closes));
    // clear_all empties all three registries and, like clear, calls no close().
    registries.clear_all();
    EXPECT_EQ(registries.application()->size() + window->size() + webview->size(), 0u);
    EXPECT_EQ(closes, 0);

    // Removing a label drops its registry without closing anything it held.
    webview->add(std::make_shared<Tracked>("Image", &closes));
    // Removing the webview label leaves the window of the same label in place.
    registries.remove_webview("main");
    EXPECT_EQ(registries.webview("main"), nullptr);
    EXPECT_EQ(registries.window("main"), window);
    // The test's pointer kept the removed registry alive, and dropping it still closes nothing.
    webview.reset();
    EXPECT_EQ(closes, 0);
}

// The JSON shape picks the alternative: a string gives FilePath, an array EncodedBytes (even when
// empty), an integer Id, an object Pixels.
TEST(ImageValue, DecodesFormsInOrder)
{
    using namespace image_value;
    auto decode = [](std::string_view text) { return decode_image_value(Json::parse(text)); };

    auto path = decode(R"("icon.png")");
    ASSERT_TRUE(path);
    EXPECT_EQ(std::get<FilePath>(*path).path, "icon.png");

    auto bytes = decode("[137, 80, 78, 71]");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<EncodedBytes>(*bytes).bytes, (Bytes { 137, 80, 78, 71 }));
    auto empty = decode("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::holds_alternative<EncodedBytes>(*empty));

    auto id = decode("4294967295");
    ASSERT_TRUE(id);
    EXPECT_EQ(std::get<Id>(*id).rid, 4294967295u);

    // Members may come in any order, and an unknown member such as "other" is ignored.
    auto pixels = decode(R"({"width": 1, "rgba": [0,0,0,255], "height": 2, "other": "x"})");
    ASSERT_TRUE(pixels);
    EXPECT_EQ(std::get<Pixels>(*pixels).rgba, (Bytes { 0, 0, 0, 255 }));
    EXPECT_EQ(std::get<Pixels>(*pixels).width, 1u);
    EXPECT_EQ(std::get<Pixels>(*pixels).height, 2u);

    // Each text has the shape of one form but breaks its range or type. Bytes must be integers
    // 0–255. An id must be an integer that fits 32 bits, so 3.0 is refused. Pixels need all three
    // members, a non-negative size and byte values. null and booleans match no form, and every
    // case gives the one IMAGE_VALUE_MISMATCH error.
    const std::string_view mismatches[] = {
        "[1, 256]",
        "[1, -1]",
        "[1.5]",
        "-1",
        "4294967296",
        "3.0",
        "null",
        "true",
        R"({"rgba": [0], "width": 1})",
        R"({"rgba": [0], "width": 1, "height": -1})",
        R"({"rgba": [300], "width": 1, "height": 1})",
        R"({"rgba": "x", "width": 1, "height": 1})",
    };
    for (auto text : mismatches) {
        SCOPED_TRACE(text);
        auto value = decode(text);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error(), IMAGE_VALUE_MISMATCH);
    }
}

// to_image accepts an Id, looked up as an RgbaImage in the registry, or Pixels, which build a new
// image. Id 10 is the stored image and id 11 is a Menu-kind Tracked.
TEST(ImageValue, ConvertsToImages)
{
    ResourceRegistry registry(scripted_ids({ 10, 11 }));
    auto stored = std::make_shared<RgbaImage>(Bytes { 1, 2, 3, 4 }, 1, 1);
    registry.add(stored);
    int closes = 0;
    registry.add(std::make_shared<Tracked>("Menu", &closes));
    auto convert = [&](std::string_view text) {
        auto value = decode_image_value(Json::parse(text));
        EXPECT_TRUE(value);
        return to_image(std::move(*value), registry);
    };

    auto shared = convert("10");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->get(), stored.get()); // the same object, not a copy

    struct Refusal {
        std::string_view text, message;
    };
    // Path and byte forms are refused with text naming the form. Id 11 has the wrong kind and id
    // 12 is absent, and both give the same invalid-id message.
    const Refusal refusals[] = {
        { R"("icon.png")", "expected RGBA image data, found a file path" },
        { "[137, 80, 78, 71]", "expected RGBA image data, found raw bytes" },
        { "11", "The resource id 11 is invalid." },
        { "12", "The resource id 12 is invalid." },
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.text);
        auto image = convert(r.text);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().message, r.message);
    }

    auto made = convert(R"({"rgba": [0,0,0,255], "width": 1, "height": 1})");
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)->rgba(), (Bytes { 0, 0, 0, 255 }));
    EXPECT_EQ(registry.size(), 2u); // pixels make an image without storing it
}

TEST(ImageValue, BytesAsJsonArray)
{
    // Decimal values are joined by commas with no spaces, and an empty input gives "[]".
    EXPECT_EQ(bytes_as_json_array({}), "[]");
    const Bytes bytes { 0, 9, 10, 99, 100, 255 };
    EXPECT_EQ(bytes_as_json_array(bytes), "[0,9,10,99,100,255]");
    // The round trip covers every byte value, including the digit-count boundaries at 9/10 and
    // 99/100.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Json::parse(bytes_as_json_array(all)).get<Bytes>(), all);
}

} // namespace
} // namespace selvarine::native
