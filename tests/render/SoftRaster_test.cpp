// The software rasteriser on small 8-bit frames with known texels: which pixels a triangle covers,
// exact texel mapping and clipping at every screen edge, perspective once per 8 pixels, depth per
// group of 8 and without clearing between frames, the three texture kinds, wrapping, mip choice and
// the triangles that must draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library/render/soft/SoftRaster.h"

namespace
{
constexpr uint8_t BACKGROUND = 0xEE;

// A frame with its Z-buffer and a blend table whose results are easy to tell apart (background XOR
// texel).
struct Canvas
{
    Canvas(int32_t w, int32_t h) : width(w), height(h), frame(size_t(w * h), BACKGROUND), z(size_t(w * h), 0), blend(65536)
    {
        for (int32_t g = 0; g < 256; ++g)
            for (int32_t t = 0; t < 256; ++t)
                blend[size_t(g * 256 + t)] = uint8_t(g ^ t);
    }
    TSoftRasterTarget Target() { return TSoftRasterTarget{frame.data(), z.data(), width, height, depthScale, blend.data()}; }
    uint8_t At(int32_t x, int32_t y) const { return frame[size_t(y * width + x)]; }
    int32_t Z(int32_t x, int32_t y) const { return z[size_t(y * width + x)]; }
    void Fill(uint8_t index) { std::fill(frame.begin(), frame.end(), index); }

    int32_t width, height;
    float depthScale = 0.5f;
    std::vector<uint8_t> frame;
    std::vector<int32_t> z;
    std::vector<uint8_t> blend;
};

// Texture levels laid out as the loader lays them: one block, largest first.
struct Texture
{
    Texture(int32_t kind, int32_t log2W, int32_t log2H, int32_t count,
            const std::function<uint8_t(int32_t level, int32_t x, int32_t y)>& texel)
        : levels(size_t(count)), texels(size_t(count))
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const int32_t lw = std::max(0, log2W - i), lh = std::max(0, log2H - i);
            const int32_t w = 1 << lw, h = 1 << lh;
            texels[size_t(i)].resize(size_t(w * h));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    texels[size_t(i)][size_t(y * w + x)] = texel(i, x, y);
            TSoftTextureLevel& l = levels[size_t(i)];
            l.kind = kind;
            l.texels = texels[size_t(i)].data();
            l.log2Width = lw;
            l.log2Height = lh;
            l.levelsLeft = count - i;
            swr_BuildSpanRoutine(l.span, kind, l.texels, lw, lh);
        }
    }
    TSoftTextureLevel* First() { return levels.data(); }

    std::vector<TSoftTextureLevel> levels;
    std::vector<std::vector<uint8_t>> texels;
};

// 16 x 16 texels, each (row << 4) | column.
Texture Grid(int32_t kind = SOFTTEX_OPAQUE)
{
    return Texture(kind, 4, 4, 1, [](int32_t, int32_t x, int32_t y) { return uint8_t(y << 4 | x); });
}

Texture Solid(uint8_t texel, int32_t kind = SOFTTEX_OPAQUE)
{
    return Texture(kind, 2, 2, 1, [texel](int32_t, int32_t, int32_t) { return texel; });
}

TSoftTriangle Tri(TSoftTextureLevel* level, TSoftVertex a, TSoftVertex b, TSoftVertex c)
{
    return TSoftTriangle{0, 5, level, {a, b, c}};
}

void Draw(Canvas& canvas, TSoftTriangle t)
{
    swr_SetupTriangle(t, canvas.Target());
}

// A square of side 16 pixels at (ox, oy) whose texture runs 0..1 across it, q the same everywhere:
// texel (x - ox, y - oy) lands exactly on pixel (x, y).
void DrawSquare(Canvas& canvas, TSoftTextureLevel* level, int32_t ox, int32_t oy, float q = 1024.0f)
{
    const TSoftVertex a{ox, oy, q, 0, 0}, b{ox + 16, oy, q, 1, 0}, c{ox + 16, oy + 16, q, 1, 1}, d{ox, oy + 16, q, 0, 1};
    Draw(canvas, Tri(level, a, b, c));
    Draw(canvas, Tri(level, a, c, d));
}

// One triangle over the whole 16 x 16 frame, texels 1:1 as with DrawSquare. Pixels on the shared
// edge of two triangles are drawn by both, so blending tests keep to one triangle.
void Cover(Canvas& canvas, TSoftTextureLevel* level, float q)
{
    Draw(canvas, Tri(level, {0, 0, q, 0, 0}, {32, 0, q, 2, 0}, {0, 32, q, 0, 2}));
}

std::vector<std::pair<int32_t, int32_t>> RowSpans(const Canvas& canvas)
{
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (int32_t y = 0; y < canvas.height; ++y)
    {
        int32_t lo = -1, hi = -1;
        for (int32_t x = 0; x < canvas.width; ++x)
            if (canvas.At(x, y) != BACKGROUND)
            {
                if (lo < 0)
                    lo = x;
                hi = x;
            }
        rows.emplace_back(lo, hi);
    }
    return rows;
}

TEST(SoftRasterCoverage, RowsRunFromTopToBottomVertexAndColumnsBetweenTheEdgeColumns)
{
    struct Case
    {
        const char* name;
        std::array<TSoftVertex, 3> v;
        // Expected (first, last) column per row, -1 for an empty row.
        std::function<std::pair<int32_t, int32_t>(int32_t y)> expect;
    };
    const auto none = std::make_pair(-1, -1);
    const std::vector<Case> cases = {
        {"flat top, vertical left edge",
         {{{0, 0, 1, 0, 0}, {8, 0, 1, 0, 0}, {0, 8, 1, 0, 0}}},
         [&](int32_t y) { return y <= 8 ? std::make_pair(0, 8 - y) : none; }},
        {"flat bottom, edges of half slope (columns rounded down)",
         {{{4, 0, 1, 0, 0}, {8, 8, 1, 0, 0}, {0, 8, 1, 0, 0}}},
         [&](int32_t y) {
             return y <= 8 ? std::make_pair(int32_t(std::floor(4.0 - y / 2.0)), int32_t(std::floor(4.0 + y / 2.0)))
                           : none;
         }},
        {"middle vertex on the left; the bottom row ends when the edges cross",
         {{{6, 0, 1, 0, 0}, {10, 10, 1, 0, 0}, {0, 5, 1, 0, 0}}},
         [&](int32_t y) {
             // Left: slope round(-6/5 x 65536) to row 5, then 2 a row; right: round(4/10 x 65536).
             static const int32_t left[] = {6, 4, 3, 2, 1, 0, 2, 4, 6, 8};
             static const int32_t right[] = {6, 6, 6, 7, 7, 7, 8, 8, 9, 9};
             return y < 10 ? std::make_pair(left[y], right[y]) : none;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 16);
        Texture tex = Solid(1);
        Draw(canvas, Tri(tex.First(), c.v[0], c.v[1], c.v[2]));
        const auto rows = RowSpans(canvas);
        for (int32_t y = 0; y < canvas.height; ++y)
            EXPECT_EQ(rows[size_t(y)], c.expect(y)) << "row " << y;
    }
}

TEST(SoftRasterCoverage, EveryVertexOrderCoversTheSamePixels)
{
    const std::vector<std::array<TSoftVertex, 3>> triangles = {
        {{{6, 0, 1, 0, 0}, {10, 10, 1, 0, 0}, {0, 5, 1, 0, 0}}},
        {{{1, 2, 1, 0, 0}, {13, 2, 1, 0, 0}, {7, 14, 1, 0, 0}}},   // flat top
        {{{7, 1, 1, 0, 0}, {14, 12, 1, 0, 0}, {2, 12, 1, 0, 0}}},  // flat bottom
        {{{-4, 3, 1, 0, 0}, {20, 7, 1, 0, 0}, {5, -6, 1, 0, 0}}},  // crosses three screen edges
    };
    for (size_t t = 0; t < triangles.size(); ++t)
    {
        SCOPED_TRACE("triangle " + std::to_string(t));
        std::array<int, 3> order = {0, 1, 2};
        Texture tex = Solid(1);
        Canvas reference(16, 16);
        Draw(reference, Tri(tex.First(), triangles[t][0], triangles[t][1], triangles[t][2]));
        int permutations = 0;
        do
        {
            Canvas canvas(16, 16);
            Draw(canvas, Tri(tex.First(), triangles[t][size_t(order[0])], triangles[t][size_t(order[1])],
                             triangles[t][size_t(order[2])]));
            EXPECT_EQ(canvas.frame, reference.frame) << order[0] << order[1] << order[2];
            ++permutations;
        } while (std::next_permutation(order.begin(), order.end()));
        EXPECT_EQ(permutations, 6);
        EXPECT_NE(std::count(reference.frame.begin(), reference.frame.end(), uint8_t(1)), 0);
    }
}

TEST(SoftRasterCoverage, TwoTrianglesOfAQuadLeaveNoGap)
{
    Canvas canvas(16, 16);
    Texture tex = Solid(1);
    const TSoftVertex a{2, 2, 1, 0, 0}, b{12, 2, 1, 0, 0}, c{12, 9, 1, 0, 0}, d{2, 9, 1, 0, 0};
    Draw(canvas, Tri(tex.First(), a, b, c));
    Draw(canvas, Tri(tex.First(), a, c, d));
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
        {
            const bool inside = x >= 2 && x <= 12 && y >= 2 && y <= 9;
            EXPECT_EQ(canvas.At(x, y), inside ? 1 : BACKGROUND) << x << "," << y;
        }
}

TEST(SoftRasterCoverage, RowsAllOnOneLineDrawOneSpanAndAPointDrawsItsTexel)
{
    Canvas canvas(16, 16);
    Texture grid = Grid();
    Draw(canvas, Tri(grid.First(), {3, 2, 1, 0, 0}, {9, 2, 1, 0, 0}, {6, 2, 1, 0, 0}));
    EXPECT_EQ(RowSpans(canvas)[2], std::make_pair(3, 9));
    // One pixel: no gradient to take, the texel of its own u, v (8, 4) and its own depth.
    Draw(canvas, Tri(grid.First(), {5, 5, 100, 0.5f, 0.25f}, {5, 5, 100, 0.5f, 0.25f}, {5, 5, 100, 0.5f, 0.25f}));
    EXPECT_EQ(canvas.At(5, 5), 4 << 4 | 8);
    EXPECT_EQ(canvas.Z(5, 5), 50);
    EXPECT_EQ(std::count_if(canvas.frame.begin(), canvas.frame.end(), [](uint8_t p) { return p != BACKGROUND; }), 8);
}

TEST(SoftRasterMapping, TexelsLandExactlyAndClippingAtEachEdgeKeepsThem)
{
    struct Case
    {
        const char* name;
        int32_t ox, oy;
    };
    const Case cases[] = {
        {"inside", 0, 0},     {"over the left edge", -5, 0},  {"over the top edge", 0, -7},
        {"over the right edge", 6, 0}, {"over the bottom edge", 0, 9}, {"over two edges", -3, -4},
        {"far over the left edge", -15, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 16);
        Texture grid = Grid();
        DrawSquare(canvas, grid.First(), c.ox, c.oy);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
            {
                const bool covered = x >= c.ox && x <= c.ox + 16 && y >= c.oy && y <= c.oy + 16;
                // The column and row 16 beyond the square are u or v = 1: the texture starts again.
                const int32_t expected = covered ? (((y - c.oy) & 15) << 4 | ((x - c.ox) & 15)) : BACKGROUND;
                ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
            }
    }
}

TEST(SoftRasterMapping, TriangleWhollyOffScreenOrUnusableDrawsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        std::array<TSoftVertex, 3> v;
    };
    const Case cases[] = {
        {"left of the screen", {{{-9, 0, 1, 0, 0}, {-1, 0, 1, 0, 0}, {-5, 8, 1, 0, 0}}}},
        {"right of the screen", {{{16, 0, 1, 0, 0}, {30, 0, 1, 0, 0}, {20, 8, 1, 0, 0}}}},
        {"above the screen", {{{0, -9, 1, 0, 0}, {9, -9, 1, 0, 0}, {4, -1, 1, 0, 0}}}},
        {"below the screen", {{{0, 16, 1, 0, 0}, {9, 16, 1, 0, 0}, {4, 20, 1, 0, 0}}}},
        {"a vertex behind the eye", {{{0, 0, 1, 0, 0}, {9, 0, -1, 0, 0}, {4, 9, 1, 0, 0}}}},
        {"q not a number", {{{0, 0, 1, 0, 0}, {9, 0, nan, 0, 0}, {4, 9, 1, 0, 0}}}},
        {"infinite q", {{{0, 0, inf, 0, 0}, {9, 0, 1, 0, 0}, {4, 9, 1, 0, 0}}}},
        {"u not a number", {{{0, 0, 1, nan, 0}, {9, 0, 1, 0, 0}, {4, 9, 1, 0, 0}}}},
        {"column beyond the fixed-point range", {{{-40000, 0, 1, 0, 0}, {9, 0, 1, 0, 0}, {4, 9, 1, 0, 0}}}},
        {"row beyond the fixed-point range", {{{0, 0, 1, 0, 0}, {9, 0, 1, 0, 0}, {4, 40000, 1, 0, 0}}}},
    };
    Texture tex = Solid(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 16);
        Draw(canvas, Tri(tex.First(), c.v[0], c.v[1], c.v[2]));
        EXPECT_EQ(std::count(canvas.frame.begin(), canvas.frame.end(), BACKGROUND), 256);
        EXPECT_EQ(std::count(canvas.z.begin(), canvas.z.end(), 0), 256);
    }
    Canvas canvas(16, 16);
    Draw(canvas, Tri(nullptr, {0, 0, 1, 0, 0}, {9, 0, 1, 0, 0}, {4, 9, 1, 0, 0}));
    EXPECT_EQ(std::count(canvas.frame.begin(), canvas.frame.end(), BACKGROUND), 256);
}

TEST(SoftRasterSpan, PerspectiveIsExactEvery8PixelsAndLinearBetween)
{
    // 64 x 1 texels numbered by column. q falls from 4 to 1 over 17 pixels while u x q rises from 0 to
    // 1: u is 0.2 at pixel 8 and 1 at pixel 16 (the texture's start again).
    Canvas canvas(20, 1);
    Texture ramp(SOFTTEX_OPAQUE, 6, 0, 1, [](int32_t, int32_t x, int32_t) { return uint8_t(x); });
    const float left[3] = {4.0f, 0.0f, 0.0f};
    const float right[3] = {1.0f, 1.0f, 0.0f};
    swr_SetupSpan(canvas.Target(), *ramp.First(), 0, 0, 16, left, right);
    // Group 1 steps (838861 >> 3) = 104857 a pixel in 16.16 units, group 2 (4194304 - 838861) >> 3.
    // Dividing at every pixel would give column 4 at pixel 4, not 6.
    const uint8_t expected[17] = {0, 1, 3, 4, 6, 7, 9, 11, 12, 19, 25, 31, 38, 44, 51, 57, 0};
    for (int32_t x = 0; x < 17; ++x)
        EXPECT_EQ(canvas.At(x, 0), expected[x]) << "pixel " << x;
    // Depth: round(4 x 0.5) = 2, round(2.5 x 0.5) = 1, one value per group of 8.
    for (int32_t x = 0; x < 17; ++x)
        EXPECT_EQ(canvas.Z(x, 0), x < 8 ? 2 : (x < 16 ? 1 : 0)) << "pixel " << x;
    EXPECT_EQ(canvas.At(17, 0), BACKGROUND);
}

TEST(SoftRasterSpan, DepthIsOneValuePerGroupOf8)
{
    // q starts at 100 and rises by 16 every 8 pixels: depth 50, then 58, then 66.
    struct Case
    {
        int32_t last;  // xr
        int32_t groups;
    };
    const Case cases[] = {{0, 1}, {7, 1}, {8, 2}, {15, 2}, {16, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("span of " + std::to_string(c.last + 1) + " pixels");
        Canvas canvas(24, 1);
        Texture tex = Solid(1);
        const float left[3] = {100.0f, 0.0f, 0.0f};
        const float right[3] = {100.0f + 2.0f * float(c.last), 0.0f, 0.0f};
        swr_SetupSpan(canvas.Target(), *tex.First(), 0, 0, c.last, left, right);
        int32_t distinct = 0;
        for (int32_t x = 0; x <= c.last; ++x)
        {
            EXPECT_EQ(canvas.Z(x, 0), 50 + 8 * (x / 8)) << "pixel " << x;
            distinct += (x % 8 == 0);
        }
        EXPECT_EQ(distinct, c.groups);
        EXPECT_EQ(canvas.At(c.last + 1, 0), BACKGROUND);
    }
}

TEST(SoftRasterSpan, TextureCoordinatesWrapBothWays)
{
    struct Case
    {
        const char* name;
        float u0, u1, v;
        int32_t row;
    };
    const Case cases[] = {
        {"0 to 2", 0.0f, 2.0f, 0.0f, 0},
        {"-1 to 1, v -0.25", -1.0f, 1.0f, -0.25f, 12},
        {"3 to 5, v 2.5", 3.0f, 5.0f, 2.5f, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(40, 1);
        Texture grid = Grid();
        const float q = 256.0f;
        const float left[3] = {q, c.u0 * q, c.v * q};
        const float right[3] = {q, c.u1 * q, c.v * q};
        swr_SetupSpan(canvas.Target(), *grid.First(), 0, 0, 32, left, right);
        for (int32_t x = 0; x <= 32; ++x)
            EXPECT_EQ(canvas.At(x, 0), c.row << 4 | (x & 15)) << "pixel " << x;
    }
}

// The span routine one pixel at a time, straight from its definition: exact coordinates (a division)
// at the end of every group of 8 and linear steps between, one depth a group, each pixel tested on
// its own. The routines' shortcuts (one reciprocal for a span at one depth, a group written whole when
// all of it passes) must draw exactly this.
void ReferenceSpan(const TSoftTextureLevel& level, const TSoftSpan& s)
{
    const TSoftScaleRow& su = g_SoftScaleTable[level.log2Width];
    const TSoftScaleRow& sv = g_SoftScaleTable[level.log2Height];
    const uint32_t width = 1u << level.log2Width, height = 1u << level.log2Height;
    const auto depthOf = [](double value) -> int64_t {
        return !(value > -2147483648.0) ? INT32_MIN : !(value < 2147483647.0) ? INT32_MAX : std::llrint(value);
    };
    int64_t z = depthOf(double(s.q) * double(s.depthScale));
    const int64_t dz = depthOf(double(s.q + s.dq8) * double(s.depthScale)) - z;
    const bool positive = z >= 0;
    uint32_t U = uint32_t(swr_ToFixed(s.u, su)), V = uint32_t(swr_ToFixed(s.v, sv));
    double q = s.q, uq = s.uq, vq = s.vq;
    for (int32_t at = 0; at < s.count; at += 8)
    {
        q += s.dq8;
        uq += s.duq8;
        vq += s.dvq8;
        const double inv = 1.0 / q;
        const uint32_t endU = uint32_t(swr_ToFixed(uq * inv, su)), endV = uint32_t(swr_ToFixed(vq * inv, sv));
        const uint32_t dU = uint32_t(int32_t(endU - U) >> 3), dV = uint32_t(int32_t(endV - V) >> 3);
        const int32_t zc = int32_t(std::clamp<int64_t>(z, INT32_MIN, INT32_MAX));
        for (int32_t i = at; i < s.count && i < at + 8; ++i, U += dU, V += dV)
        {
            const uint8_t t = level.texels[((U >> 16) & (width - 1)) + ((V >> 16) & (height - 1)) * width];
            if (!(positive ? zc >= s.depths[i] : zc <= s.depths[i]))
                continue;
            if (level.kind == SOFTTEX_TRANSLUCENT)
                s.pixels[i] = s.blendTable[size_t(s.pixels[i]) * 256 + t];
            else if (level.kind == SOFTTEX_OPAQUE || t != 0)
            {
                s.depths[i] = zc;
                s.pixels[i] = t;
            }
        }
        U = endU;
        V = endV;
        z += dz;
    }
}

TEST(SoftRasterSpan, EveryKindDrawsWhatThePixelByPixelDefinitionDraws)
{
    // Random spans of each kind, at one depth (dq8 = 0, as screen quads are) or in perspective, over a
    // depth buffer holding values round the span's own so that whole groups pass, whole groups fail and
    // groups are split, in frames of both depth signs, with coordinates that wrap both ways.
    std::mt19937 random(2026);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const auto integer = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    std::vector<uint8_t> blend(65536);
    for (size_t i = 0; i < blend.size(); ++i)
        blend[i] = uint8_t((i >> 8) * 7 + (i & 255) * 3 + 1);
    int32_t groupsWhole = 0, groupsSplit = 0;
    for (const int32_t kind : {SOFTTEX_OPAQUE, SOFTTEX_KEYED, SOFTTEX_TRANSLUCENT})
        for (int32_t trial = 0; trial < 300; ++trial)
        {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", trial " + std::to_string(trial));
            const int32_t lw = integer(0, 8), lh = integer(0, 8);
            Texture tex(kind, lw, lh, 1, [&](int32_t, int32_t, int32_t) { return uint8_t(integer(0, 3) ? integer(1, 255) : 0); });
            const bool flat = trial % 2 == 0;
            const float depthScale = trial % 4 < 2 ? 0.5f : -0.5f;
            const int32_t count = integer(1, 70);
            TSoftSpan s{};
            s.count = count;
            s.q = uniform(200.0f, 40000.0f);
            // Far from the origin, where the coordinates' rounding decides more texels.
            const float reach = trial % 3 == 0 ? 300.0f : 3.0f;
            s.uq = uniform(-reach, reach) * s.q;
            s.vq = uniform(-reach, reach) * s.q;
            s.u = s.uq / s.q;
            s.v = s.vq / s.q;
            s.dq8 = flat ? 0.0f : uniform(-0.02f, 0.02f) * s.q;
            s.duq8 = uniform(-0.4f, 0.4f) * s.q;
            s.dvq8 = uniform(-0.4f, 0.4f) * s.q;
            s.depthScale = depthScale;
            s.blendTable = blend.data();
            const int32_t z = int32_t(std::lrint(double(s.q) * double(depthScale)));
            std::vector<uint8_t> frame(size_t(count) + 8);
            std::vector<int32_t> depths(size_t(count) + 8);
            const int32_t mode = integer(0, 2);  // all pass, all fail, mixed
            for (size_t i = 0; i < frame.size(); ++i)
            {
                frame[i] = uint8_t(integer(0, 255));
                const int32_t nearer = depthScale > 0 ? z + 1 + integer(0, 50) : z - 1 - integer(0, 50);
                const int32_t farther = depthScale > 0 ? z - integer(0, 50) : z + integer(0, 50);
                depths[i] = mode == 0 ? farther : mode == 1 ? nearer : (integer(0, 1) ? nearer : farther);
            }
            for (int32_t g = 0; g < count / 8; ++g)
            {
                int32_t passing = 0;
                for (int32_t i = 8 * g; i < 8 * g + 8; ++i)
                    passing += depthScale > 0 ? depths[size_t(i)] <= z : depths[size_t(i)] >= z;
                (passing == 8 ? groupsWhole : groupsSplit) += 1;
            }
            std::vector<uint8_t> expectedFrame = frame;
            std::vector<int32_t> expectedDepths = depths;
            TSoftSpan reference = s;
            reference.pixels = expectedFrame.data();
            reference.depths = expectedDepths.data();
            ReferenceSpan(*tex.First(), reference);
            s.pixels = frame.data();
            s.depths = depths.data();
            tex.First()->span.draw(tex.First()->span, s);
            ASSERT_EQ(frame, expectedFrame);
            ASSERT_EQ(depths, expectedDepths);
        }
    // Both ways through a group were taken.
    EXPECT_GT(groupsWhole, 100);
    EXPECT_GT(groupsSplit, 100);
}

TEST(SoftRasterSpan, SpansOutsideTheScreenAreSkipped)
{
    Canvas canvas(16, 4);
    Texture tex = Solid(1);
    const float values[3] = {1.0f, 0.0f, 0.0f};
    swr_SetupSpan(canvas.Target(), *tex.First(), 1, -9, -1, values, values);
    swr_SetupSpan(canvas.Target(), *tex.First(), 1, 16, 30, values, values);
    swr_SetupSpan(canvas.Target(), *tex.First(), -1, 0, 15, values, values);
    swr_SetupSpan(canvas.Target(), *tex.First(), 4, 0, 15, values, values);
    EXPECT_EQ(std::count(canvas.frame.begin(), canvas.frame.end(), BACKGROUND), 64);
    swr_SetupSpan(canvas.Target(), *tex.First(), 2, -3, 40, values, values);
    EXPECT_EQ(RowSpans(canvas)[2], std::make_pair(0, 15));
}

TEST(SoftRasterDepth, NearerWinsInBothOrdersAndFlippingTheSignReplacesClearing)
{
    // The far square covers the frame with texel 2; the near one covers the left part with 1.
    Texture nearTex = Solid(1), farTex = Solid(2);
    auto scene = [&](Canvas& canvas, bool nearFirst) {
        auto nearSquare = [&] {
            Draw(canvas, Tri(nearTex.First(), {0, 0, 2000, 0, 0}, {7, 0, 2000, 0, 0}, {7, 15, 2000, 0, 0}));
            Draw(canvas, Tri(nearTex.First(), {0, 0, 2000, 0, 0}, {7, 15, 2000, 0, 0}, {0, 15, 2000, 0, 0}));
        };
        auto farSquare = [&] { DrawSquare(canvas, farTex.First(), 0, 0, 1000.0f); };
        if (nearFirst)
        {
            nearSquare();
            farSquare();
        }
        else
        {
            farSquare();
            nearSquare();
        }
    };
    for (bool nearFirst : {true, false})
    {
        SCOPED_TRACE(nearFirst ? "near first" : "far first");
        Canvas canvas(16, 16);
        // Three frames; between them only the colour is cleared and the depth sign flips.
        for (int frame = 0; frame < 3; ++frame)
        {
            SCOPED_TRACE("frame " + std::to_string(frame));
            canvas.Fill(BACKGROUND);
            canvas.depthScale = frame % 2 == 0 ? 0.5f : -0.5f;
            scene(canvas, nearFirst);
            for (int32_t y = 0; y < 16; ++y)
                for (int32_t x = 0; x < 16; ++x)
                    ASSERT_EQ(canvas.At(x, y), x <= 7 ? 1 : 2) << x << "," << y;
            EXPECT_EQ(canvas.Z(3, 3), frame % 2 == 0 ? 1000 : -1000);
            EXPECT_EQ(canvas.Z(12, 3), frame % 2 == 0 ? 500 : -500);
        }
    }
}

TEST(SoftRasterKinds, KeyedHolesAndTranslucentTexelsWriteNoDepth)
{
    // Checkerboard of texel 0 (a hole) and texel 5.
    Texture keyed(SOFTTEX_KEYED, 4, 4, 1, [](int32_t, int32_t x, int32_t y) { return uint8_t((x + y) % 2 ? 5 : 0); });
    Texture glass = Solid(3, SOFTTEX_TRANSLUCENT);
    Texture far = Solid(9);
    Texture nearest = Solid(6);

    struct Case
    {
        const char* name;
        std::function<void(Canvas&)> draw;
        std::function<uint8_t(int32_t x, int32_t y)> colour;
        std::function<int32_t(int32_t x, int32_t y)> depth;
    };
    const std::vector<Case> cases = {
        {"keyed in front of opaque: the opaque one shows through the holes",
         [&](Canvas& c) {
             Cover(c, keyed.First(), 2000.0f);
             Cover(c, far.First(), 1000.0f);
         },
         [](int32_t x, int32_t y) { return uint8_t((x + y) % 2 ? 5 : 9); },
         [](int32_t x, int32_t y) { return (x + y) % 2 ? 1000 : 500; }},
        {"translucent over the background blends and keeps depth 0",
         [&](Canvas& c) { Cover(c, glass.First(), 1000.0f); },
         [](int32_t, int32_t) { return uint8_t(BACKGROUND ^ 3); },
         [](int32_t, int32_t) { return 0; }},
        {"translucent then a farther opaque: the opaque one still draws",
         [&](Canvas& c) {
             Cover(c, glass.First(), 1000.0f);
             Cover(c, far.First(), 500.0f);
         },
         [](int32_t, int32_t) { return uint8_t(9); },
         [](int32_t, int32_t) { return 250; }},
        {"translucent behind a nearer opaque is hidden",
         [&](Canvas& c) {
             Cover(c, nearest.First(), 2000.0f);
             Cover(c, glass.First(), 1000.0f);
         },
         [](int32_t, int32_t) { return uint8_t(6); },
         [](int32_t, int32_t) { return 1000; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 16);
        c.draw(canvas);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
            {
                ASSERT_EQ(canvas.At(x, y), c.colour(x, y)) << x << "," << y;
                ASSERT_EQ(canvas.Z(x, y), c.depth(x, y)) << x << "," << y;
            }
    }
}

TEST(SoftRasterMip, LevelFollowsTexelAreaAgainstPixelArea)
{
    // 256 x 256 with five levels, each filled with its own number; a right triangle of side s maps the
    // whole texture: texel area 65536 / 4^level against 4 s^2.
    struct Case
    {
        int32_t side;
        int32_t levels;
        int32_t expected;
    };
    const Case cases[] = {
        {20, 5, 3},   // 1024 < 1600
        {128, 5, 1},  // 65536 is not below 65536
        {129, 5, 0},
        {4, 5, 4},    // stops at the smallest level
        {4, 1, 0},    // one level is always used
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("side " + std::to_string(c.side) + ", " + std::to_string(c.levels) + " levels");
        Texture tex(SOFTTEX_OPAQUE, 8, 8, c.levels, [](int32_t level, int32_t, int32_t) { return uint8_t(10 + level); });
        Canvas canvas(140, 140);
        TSoftTriangle t =
            Tri(tex.First(), {0, 0, 1, 0, 0}, {c.side, 0, 1, 1, 0}, {0, c.side, 1, 0, 1});
        swr_SetupTriangle(t, canvas.Target());
        EXPECT_EQ(t.level, tex.First() + c.expected);
        EXPECT_EQ(canvas.At(1, 1), 10 + c.expected);
    }
}

TEST(SoftRasterMip, SpanRoutinesRefuseWhatTheyCannotDraw)
{
    uint8_t texels[4] = {};
    TSoftSpanRoutine routine{};
    EXPECT_ANY_THROW(swr_BuildSpanRoutine(routine, 3, texels, 1, 1));
    EXPECT_ANY_THROW(swr_BuildSpanRoutine(routine, SOFTTEX_OPAQUE, texels, 11, 0));
    EXPECT_ANY_THROW(swr_BuildSpanRoutine(routine, SOFTTEX_OPAQUE, texels, 0, -1));
    EXPECT_ANY_THROW(swr_BuildSpanRoutine(routine, SOFTTEX_OPAQUE, nullptr, 1, 1));
    swr_BuildSpanRoutine(routine, SOFTTEX_KEYED, texels, 10, 3);
    EXPECT_EQ(routine.rowShift, 6);
    EXPECT_EQ(routine.columnMask, 1023u);
    EXPECT_EQ(routine.rowMask, 1024u * 7u);
}

TEST(SoftRasterScale, ConversionConstantGivesRoundedFixedPointModulo32Bits)
{
    struct Case
    {
        int32_t row;
        double value;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 1.0, 65536},
        {4, 0.5, 8 << 16},
        {6, 0.2, 838861},              // 838860.8 rounded
        {10, -1.0 / 1024.0, -65536},
        {0, 1.0 / 131072.0, 0},        // half a unit rounds to even
        {0, 3.0 / 131072.0, 2},
        {10, 33.0, int32_t(uint32_t(33u << 26))},  // 33 x 2^26 wraps modulo 2^32
    };
    for (const Case& c : cases)
        EXPECT_EQ(swr_ToFixed(c.value, g_SoftScaleTable[c.row]), c.expected) << c.row << " " << c.value;
}
}  // namespace
