// Image library throughput on a 512 x 512 picture: resizing by each kind of routine and the colour
// quantiser (histogram plus median cut).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "library/render/image/ImageResample.h"
#include "library/render/image/Quantise.h"
#include "library/render/image/TImage.h"

namespace
{
// Measures resizing and colour quantising on one shared picture. The picture is built on first
// use, and each benchmark asks for it before its timed loop, so making it is not counted. The
// quantiser and the resizers take it as constant input, so all of them work on the same pixels.
// Rates are in source pixels, 512 x 512 = 262144 per iteration, whatever the output size.
constexpr int32_t kSide = 512;

// Smooth gradients with a little pattern noise and some transparent texels: many distinct colours,
// like a real skin.
TImage MakePicture()
{
    TImage image = img_NewImage(IMGFMT_RGBA32, kSide, kSide);
    uint8_t* p = image.m_Pixels.LockPtr();
    uint32_t noise = 12345;
    for (int32_t y = 0; y < kSide; ++y)
    {
        for (int32_t x = 0; x < kSide; ++x)
        {
            // A linear congruential step from a fixed seed, so the picture is the same in every
            // run. The low bits of such a generator repeat in short cycles, so n (0 to 15) comes
            // from bits 16 to 19.
            noise = noise * 1103515245u + 12345u;
            const uint32_t n = (noise >> 16) & 15;
            // Transparency goes by 32 x 32 tiles: tile (3, 4) sums to 7 and is transparent, tile
            // (3, 5) is opaque.
            const uint32_t alpha = ((x / 32 + y / 32) % 7 == 0) ? 0 : IMG_ALPHA_OPAQUE;
            img_StoreWord(p + 4 * (y * kSide + x), img_PackRGBA(uint32_t(x / 2) + n, uint32_t(y / 2) + n,
                                                                uint32_t((x + y) / 4) + n, alpha));
        }
    }
    image.m_Pixels.UnlockPtr(p);
    return image;
}

const TImage& Picture()
{
    static const TImage picture = MakePicture();
    return picture;
}

void BM_Resize(benchmark::State& state)
{
    const int32_t w = int32_t(state.range(0));
    const int32_t h = int32_t(state.range(1));
    const TImage& source = Picture();
    for (auto _ : state)
    {
        TImage out = img_Resize(source, w, h, nullptr);
        benchmark::DoNotOptimize(out.m_Pixels.GetData());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
    state.SetLabel("source pixels");
}
// Box (256), area on both axes (300), bilinear (1024), the two mixed routines.
BENCHMARK(BM_Resize)->Args({256, 256})->Args({300, 300})->Args({1024, 1024})->Args({1024, 256})->Args({300, 700});

void BM_ResampleArea(benchmark::State& state)
{
    const TImage& source = Picture();
    for (auto _ : state)
    {
        TImage out = img_ResampleArea(source, 300, 300, nullptr);
        benchmark::DoNotOptimize(out.m_Pixels.GetData());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}
BENCHMARK(BM_ResampleArea);

void BM_Quantise(benchmark::State& state)
{
    const TImage& source = Picture();
    const uint8_t* p = source.m_Pixels.GetData();
    const int32_t colours = int32_t(state.range(0));
    int32_t produced = 0;
    for (auto _ : state)
    {
        // A new quantiser for each iteration, so that the histogram starts without the colours of
        // the last one.
        TColourQuantiser q;
        for (int32_t i = 0; i < kSide * kSide; ++i)
            q.AddColour(img_LoadWord(p + 4 * i));
        produced = q.Quantise(colours);
        benchmark::DoNotOptimize(q.m_pColours);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
    state.counters["colours"] = produced;
}
BENCHMARK(BM_Quantise)->Arg(256)->Arg(16);
} // namespace
