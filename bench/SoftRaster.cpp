// Software rasteriser throughput: a 640 x 480 8-bit screen covered by textured triangles in
// perspective (the far rows four times as deep as the near ones), for each texture kind, as one
// screenful of large triangles and as 16 x 16-pixel quads, and translucent quads all at one depth
// (a screen overlay's). The depth sign flips every frame, as the renderer's clear does, so every
// pixel passes its depth test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "library/render/soft/SoftRaster.h"

namespace
{
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kLog2Texture = 8;
constexpr int32_t kLevels = 5;

struct Scene
{
    explicit Scene(int32_t kind)
        : frame(size_t(kWidth * kHeight), 17), z(size_t(kWidth * kHeight), 0), blend(65536), levels(kLevels),
          texels(kLevels)
    {
        for (int32_t i = 0; i < 65536; ++i)
            blend[size_t(i)] = uint8_t((i >> 8) + (i & 255));
        for (int32_t l = 0; l < kLevels; ++l)
        {
            const int32_t side = 1 << (kLog2Texture - l);
            texels[size_t(l)].resize(size_t(side * side));
            for (int32_t y = 0; y < side; ++y)
                for (int32_t x = 0; x < side; ++x)
                    texels[size_t(l)][size_t(y * side + x)] = uint8_t(((x >> 2) ^ (y >> 2)) & 1 ? 40 + x : 0);
            TSoftTextureLevel& level = levels[size_t(l)];
            level.kind = kind;
            level.texels = texels[size_t(l)].data();
            level.log2Width = kLog2Texture - l;
            level.log2Height = kLog2Texture - l;
            level.levelsLeft = kLevels - l;
            swr_BuildSpanRoutine(level.span, kind, level.texels, level.log2Width, level.log2Height);
        }
    }

    // q for a screen row: depth grows fourfold from the bottom row to the top one.
    static float QOfRow(int32_t y)
    {
        const float w = 4.0f - 3.0f * float(y) / float(kHeight);
        return 4194304.0f / w;
    }

    // Quads of cell x cell pixels, each repeating the texture once, split into two triangles; flat
    // ones all at one depth, as screen overlays are drawn.
    std::vector<TSoftTriangle> Triangles(int32_t cell, bool flat = false)
    {
        std::vector<TSoftTriangle> out;
        for (int32_t y = 0; y < kHeight; y += cell)
            for (int32_t x = 0; x < kWidth; x += cell)
            {
                const int32_t x1 = x + cell, y1 = y + cell;
                const float q0 = flat ? QOfRow(0) : QOfRow(y), q1 = flat ? QOfRow(0) : QOfRow(y1);
                const TSoftVertex a{x, y, q0, 0, 0}, b{x1, y, q0, 1, 0}, c{x1, y1, q1, 1, 1}, d{x, y1, q1, 0, 1};
                out.push_back(TSoftTriangle{0, 5, levels.data(), {a, b, c}});
                out.push_back(TSoftTriangle{0, 5, levels.data(), {a, c, d}});
            }
        return out;
    }

    TSoftRasterTarget Target(float scale) { return {frame.data(), z.data(), kWidth, kHeight, scale, blend.data()}; }

    std::vector<uint8_t> frame;
    std::vector<int32_t> z;
    std::vector<uint8_t> blend;
    std::vector<TSoftTextureLevel> levels;
    std::vector<std::vector<uint8_t>> texels;
};

void BM_Screen(benchmark::State& state)
{
    const int32_t kind = int32_t(state.range(0));
    const int32_t cell = int32_t(state.range(1));
    Scene scene(kind);
    const std::vector<TSoftTriangle> triangles = scene.Triangles(cell, state.range(2) != 0);
    float scale = 0.5f;
    for (auto _ : state)
    {
        scale = -scale;
        const TSoftRasterTarget target = scene.Target(scale);
        for (TSoftTriangle t : triangles)
            swr_SetupTriangle(t, target);
        benchmark::DoNotOptimize(scene.frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] =
        benchmark::Counter(double(kWidth) * kHeight, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles"] =
        benchmark::Counter(double(triangles.size()), benchmark::Counter::kIsIterationInvariantRate);
}
// Kind (1 opaque, 4 keyed, 2 translucent), quad size in pixels (160: a screenful of large triangles)
// and flat (1: every quad at one depth, as a head-up display's panels are drawn).
BENCHMARK(BM_Screen)
    ->ArgNames({"kind", "cell", "flat"})
    ->Args({SOFTTEX_OPAQUE, 160, 0})
    ->Args({SOFTTEX_OPAQUE, 16, 0})
    ->Args({SOFTTEX_KEYED, 16, 0})
    ->Args({SOFTTEX_TRANSLUCENT, 16, 0})
    ->Args({SOFTTEX_TRANSLUCENT, 160, 1})
    ->Args({SOFTTEX_TRANSLUCENT, 16, 1});
}  // namespace
