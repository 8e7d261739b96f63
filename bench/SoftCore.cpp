// The software core: building the palette tables (what the cache file saves at every start after
// the first) and presenting a 640 x 480 8-bit frame through the software display layer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/render/soft/SoftwareCore.h"
#include "library/render/soft/TRenderDevice_DD.h"
#include "platform/gfx/GfxSoft.h"
#include "platform/window/Window.h"

namespace
{
std::vector<uint8_t> Palette()
{
    std::vector<uint8_t> bytes(1024);
    for (int i = 0; i < 256; ++i)
    {
        bytes[4 * i] = uint8_t(i * 7);
        bytes[4 * i + 1] = uint8_t(i * 13);
        bytes[4 * i + 2] = uint8_t(i * 29);
    }
    return bytes;
}

void BM_BuildPaletteBlock(benchmark::State& state)
{
    const std::vector<uint8_t> palette = Palette();
    for (auto _ : state)
    {
        TBuffer block = swc_BuildPaletteBlock(palette.data());
        benchmark::DoNotOptimize(block.GetData());
    }
}
BENCHMARK(BM_BuildPaletteBlock)->Unit(benchmark::kMillisecond);

// A 640 x 480 x 8 device on the recording display in a hidden window; range(0) 1 = full screen
// (flip), 0 = windowed (blit into a 640 x 480 client rectangle).
void BM_Present640x480(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GfxSoftFakeBackend backend;
    gfx_SetSoftBackend(&backend);
    WndWindow* window = wnd_Create("bench", 640, 480, WND_HIDDEN);
    TDeviceSettings s{};
    s.hWnd = window;
    s.bFullScreen = state.range(0) ? 1 : 0;
    s.nBuffers = 2;
    s.mode = TDisplayMode{640, 480, 8, 0};
    TRenderDevice_DD device;
    if (!window || FAILED(device.Create(s)))
    {
        state.SkipWithError("the device could not be made");
        wnd_Destroy(window);
        gfx_SetSoftBackend(nullptr);
        return;
    }
    const std::vector<uint8_t> palette = Palette();
    swc_InstallPaletteTables(swc_BuildPaletteBlock(palette.data()));
    swc_Init(&device);
    swc_ApplyPalette();
    for (auto _ : state)
    {
        int32_t pitch = 0;
        auto* bits = static_cast<uint8_t*>(swc_LockBackBuffer(pitch));
        for (int y = 0; y < 480; ++y)
            std::memset(bits + y * pitch, y & 255, 640);
        swc_UnlockBackBuffer();
        benchmark::DoNotOptimize(swc_Present());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
    swc_Shutdown();
    device.ReleaseObjects();
    wnd_Destroy(window);
    gfx_SetSoftBackend(nullptr);
}
BENCHMARK(BM_Present640x480)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
} // namespace
