// Build tool: draws the 32x32 product icon as straight (non-premultiplied) RGBA.
// An orange-red rounded square with soft corners, a white initial "S" and a line of
// small white lettering underneath. Optionally also writes a PPM preview on black.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

constexpr int SIZE = 32;
struct Pixel { uint8_t r, g, b, a; };
std::array<Pixel, SIZE * SIZE> canvas {};

// Coverage of pixel (x, y) by a rounded square inset by 1 pixel with corner radius 7,
// estimated with 4x4 supersampling so the corners come out partly transparent.
double square_coverage(int x, int y)
{
    constexpr double lo = 1.0, hi = SIZE - 1.0, radius = 7.0;
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            double px = x + (sx + 0.5) / 4.0, py = y + (sy + 0.5) / 4.0;
            double cx = std::clamp(px, lo + radius, hi - radius);
            double cy = std::clamp(py, lo + radius, hi - radius);
            bool in_box = px >= lo && px <= hi && py >= lo && py <= hi;
            if (in_box && std::hypot(px - cx, py - cy) <= radius)
                ++inside;
        }
    return inside / 16.0;
}

// 5x7 glyph of the initial, drawn at double size.
constexpr std::array<std::string_view, 7> INITIAL = {
    ".####", "#....", "#....", ".###.", "....#", "....#", "####.",
};

// 3x5 glyphs for the small lettering.
struct Glyph { char c; std::array<std::string_view, 5> rows; };
constexpr std::array<Glyph, 5> SMALL = { {
    { 'S', { "###", "#..", "###", "..#", "###" } },
    { 'E', { "###", "#..", "##.", "#..", "###" } },
    { 'L', { "#..", "#..", "#..", "#..", "###" } },
    { 'V', { "#.#", "#.#", "#.#", "#.#", ".#." } },
    { 'A', { ".#.", "#.#", "###", "#.#", "#.#" } },
} };

void white(int x, int y)
{
    if (x < 0 || y < 0 || x >= SIZE || y >= SIZE)
        return;
    auto& p = canvas[static_cast<size_t>(y * SIZE + x)];
    p = { 255, 255, 255, p.a };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.rgba> [preview.ppm]\n", argv[0]);
        return 2;
    }
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            double c = square_coverage(x, y);
            canvas[static_cast<size_t>(y * SIZE + x)] = { 208, 68, 35, static_cast<uint8_t>(std::lround(c * 255)) };
        }
    // Initial: 10x14 pixels, centred horizontally, starting at row 4.
    for (int gy = 0; gy < 7; ++gy)
        for (int gx = 0; gx < 5; ++gx)
            if (INITIAL[static_cast<size_t>(gy)][static_cast<size_t>(gx)] == '#')
                for (int d = 0; d < 4; ++d)
                    white(11 + gx * 2 + d % 2, 4 + gy * 2 + d / 2);
    // Lettering "SELVA": 5 glyphs of 3 columns with 1 column between, rows 21 to 25.
    constexpr std::string_view word = "SELVA";
    int left = (SIZE - (static_cast<int>(word.size()) * 4 - 1)) / 2;
    for (size_t i = 0; i < word.size(); ++i) {
        auto glyph = std::find_if(SMALL.begin(), SMALL.end(), [&](const Glyph& g) { return g.c == word[i]; });
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx)
                if (glyph->rows[static_cast<size_t>(gy)][static_cast<size_t>(gx)] == '#')
                    white(left + static_cast<int>(i) * 4 + gx, 21 + gy);
    }
    std::ofstream out(argv[1], std::ios::binary);
    for (const auto& p : canvas)
        out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b)).put(static_cast<char>(p.a));
    if (argc > 2) {
        std::ofstream ppm(argv[2], std::ios::binary);
        ppm << "P6\n" << SIZE << ' ' << SIZE << "\n255\n";
        for (const auto& p : canvas)
            for (uint8_t ch : { p.r, p.g, p.b })
                ppm.put(static_cast<char>(ch * p.a / 255));
    }
    return out ? 0 : 1;
}
