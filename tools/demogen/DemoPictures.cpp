/*
 * Paints two pictures in memory and encodes them as BMP bytes. Each painter returns a tight array
 * of red, green, blue bytes, top row first, and the writer turns that into a header and padded,
 * bottom-up rows. Everything is computed from the picture's size, so the same build yields the
 * same bytes on each run.
 */
#include "tools/demogen/DemoPictures.h"

#include <cmath>

namespace
{
// Low byte first, as BMP wants; bits above the 16th are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Night sky over a road to the horizon, the road's centre line in yellow.
std::vector<uint8_t> LauncherBackground(int32_t w, int32_t h)
{
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    // Integer maths: a height of 240 puts the horizon at row 132.
    const int32_t horizon = h * 11 / 20;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            if (y < horizon)
            {
                // Runs from 0 at the top to 253 just above a horizon at 132, so the sums below
                // stay within a byte.
                const int32_t t = y * 255 / horizon;
                p[0] = uint8_t(20 + t / 4);
                p[1] = uint8_t(10 + t / 8);
                p[2] = uint8_t(60 + t / 3);
                continue;
            }
            // The road narrows to the horizon's middle.
            const float depth = float(y - horizon) / float(h - horizon);
            const float half = 8.0f + depth * float(w) * 0.45f;
            const float dx = std::fabs(float(x) - float(w) * 0.5f);
            if (dx < half)
            {
                // Dashes: six rows painted, six bare, counted from the horizon; the half-width
                // grows from 1 to nearly 5 pixels.
                const bool line = dx < 1.0f + depth * 4.0f && ((y - horizon) / 6) % 2 == 0;
                p[0] = line ? 230 : 55;
                p[1] = line ? 200 : 55;
                p[2] = line ? 30 : 60;
            }
            else
            {
                p[0] = 30;
                p[1] = uint8_t(40 + depth * 40.0f);
                p[2] = 25;
            }
        }
    return rgb;
}

// A red disc with a white ring on black: readable at any icon size.
std::vector<uint8_t> Icon(int32_t size)
{
    // The zero fill is the black background: pixels at r 0.9 and beyond are never written.
    std::vector<uint8_t> rgb(size_t(size) * size_t(size) * 3, 0);
    const float c = float(size - 1) * 0.5f;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            // Scaled so that r is 1 at the middle of each edge and about 1.41 in the corners.
            const float r = std::hypot(float(x) - c, float(y) - c) / c;
            uint8_t* p = &rgb[(size_t(y) * size_t(size) + size_t(x)) * 3];
            if (r < 0.7f)
            {
                p[0] = 200;
                p[1] = 20;
                p[2] = 20;
            }
            else if (r < 0.9f)
                p[0] = p[1] = p[2] = 240;
        }
    return rgb;
}
} // namespace

std::vector<uint8_t> demo_WriteBmp24(int32_t width, int32_t height, const std::vector<uint8_t>& rgb)
{
    // Rows are padded to a multiple of 4 bytes: 33 pixels take 99 bytes, stored as 100.
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t pixels = stride * uint32_t(height);
    std::vector<uint8_t> out;
    out.reserve(54 + pixels);
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header.
    Put32(out, 54 + pixels);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    // A positive height declares the rows bottom-up, so the loop below must start from the last
    // one.
    Put32(out, uint32_t(height));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0); // uncompressed
    Put32(out, pixels);
    Put32(out, 2835); // 72 dots an inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int32_t y = height - 1; y >= 0; --y)
    {
        for (int32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // BMP stores blue first.
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
        for (uint32_t pad = uint32_t(width) * 3; pad < stride; ++pad)
            out.push_back(0);
    }
    return out;
}

std::vector<TDemoFile> demo_BuildPictureFiles()
{
    // Painter and writer must be given the same size, since the writer indexes the pixels by it.
    return {
        {"pictures/129.bmp", demo_WriteBmp24(320, 240, LauncherBackground(320, 240))},
        {"pictures/101.bmp", demo_WriteBmp24(32, 32, Icon(32))},
    };
}
