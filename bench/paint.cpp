// The paint shop: a pasted 256 x 256 picture made into a skin texture family (resampled, quantised,
// three files written) against its named peer, the resampler and the quantiser alone on the same
// picture; and the every-frame paste check while another client holds an image on the clipboard.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "bench/BenchUserFolder.h"
#include "frontend/SkinClipboard.h"
#include "frontend/SkinFiles.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/image/ImageResample.h"
#include "library/render/image/Quantise.h"
#include "platform/sys/SysFile.h"
#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowFake.h"

namespace
{
constexpr int32_t kSide = 256;

// A picture with many colours, as a photograph pasted from another program would have.
TImage Picture(int32_t w, int32_t h)
{
    TImage image = img_NewImage(IMGFMT_RGBA32, w, h);
    uint8_t* p = image.m_Pixels.Lock();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x, p += 4)
            img_StoreWord(p, img_PackRGBA(uint32_t(x * 7 + y), uint32_t(y * 5 + x / 3), uint32_t((x ^ y) * 3), 128));
    image.m_Pixels.Unlock();
    return image;
}

// The peer's work: the resample the family makes (a copy at this size) and the 256-colour palette.
void Peer(const TImage& picture)
{
    const TImage resized = img_Resize(picture, kSide, kSide, nullptr);
    TColourQuantiser quantiser;
    const uint8_t* p = resized.m_Pixels.GetData();
    for (int32_t i = 0; i < kSide * kSide; ++i)
        quantiser.AddColour(img_LoadWord(p + size_t(i) * 4));
    benchmark::DoNotOptimize(quantiser.Quantise(256));
}

void BM_BuildSkinTexture256(benchmark::State& state)
{
    TUserFolder user("bkn_bench_paint");
    if (user.path.empty() || setenv("BKN_USER_DIR", user.path.c_str(), 1) != 0)
    {
        state.SkipWithError("no user folder");
        return;
    }
    AssetMgr_Create();
    const TImage picture = Picture(kSide, kSide);
    double building = 0, peer = 0;
    int64_t runs = 0;
    for (auto _ : state)
    {
        const double t0 = bench_ThreadSeconds();
        if (!BuildSkinTexture(SKIN_ASSETS_FOLDER, SKIN_TEMP_TEXTURE, picture))
        {
            state.SkipWithError("the family was not written");
            break;
        }
        const double t1 = bench_ThreadSeconds();
        Peer(picture);
        const double t2 = bench_ThreadSeconds();
        building += t1 - t0;
        peer += t2 - t1;
        ++runs;
    }
    const double n = runs > 0 ? double(runs) : 1.0;
    state.counters["ms_build"] = building * 1000.0 / n;
    state.counters["ms_peer"] = peer * 1000.0 / n;
    state.counters["build_over_peer"] = peer > 0 ? building / peer : 0.0;
    AssetMgr_Destroy();
    unsetenv("BKN_USER_DIR");
}
BENCHMARK(BM_BuildSkinTexture256)->Iterations(20)->Unit(benchmark::kMillisecond);

// With an X display the image is held by another program (xclip, when installed) and the check reads
// the layer's last fetch; without one the recording back end holds a packed DIB.
void BM_ClipboardHasSquareBitmap(benchmark::State& state)
{
    const std::vector<uint8_t> bits(size_t(64) * 64 * 4, 200);
    const std::vector<uint8_t> dib = wnd_DibFromBits(64, 64, bits.data());
    bool x11 = false;
    TUserFolder folder("bkn_bench_clip");
    std::vector<uint8_t> bmp;
    if (std::getenv("DISPLAY") && !folder.path.empty() && wnd_ImageFileFromDib(WndImageFormat::Bmp, dib, bmp))
    {
        const std::string file = folder.path + "/quadrants.bmp";
        x11 = sys_WriteFileAtomic(file.c_str(), bmp.data(), bmp.size()) &&
              std::system(("xclip -selection clipboard -t image/bmp -i " + file + " >/dev/null 2>&1 </dev/null").c_str()) == 0;
    }
    WndFakeBackend fake;
    if (!x11)
    {
        fake.SetClipboardContent(dib);
        wnd_SetBackend(&fake);
    }
    bool any = false;
    // The first call starts the fetch; the frames after it are what the loop pays.
    any = ClipboardHasSquareBitmap();
    const uint64_t before = benchalloc::Count();
    int64_t frames = 0;
    for (auto _ : state)
    {
        any = ClipboardHasSquareBitmap() || any;
        ++frames;
    }
    const uint64_t allocations = benchalloc::Count() - before;
    state.counters["allocations_per_frame"] = frames > 0 ? double(allocations) / double(frames) : 0.0;
    state.counters["x11"] = x11 ? 1 : 0;
    state.counters["square"] = any ? 1 : 0;
    if (!x11)
        wnd_SetBackend(nullptr);
}
BENCHMARK(BM_ClipboardHasSquareBitmap)->Unit(benchmark::kNanosecond);
}  // namespace
