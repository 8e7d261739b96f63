// The paint shop: a pasted 256 x 256 picture made into a skin texture family (resampled, quantised,
// three files written) against its named peer, the resampler and the quantiser alone on the same
// picture; and the every-frame paste check while another client holds an image on the clipboard.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A virtual X server of the program's own, so that the run neither needs nor touches a player's
// display and clipboard; it is stopped at exit, after the window layer's connections are closed.
pid_t s_XServer = -1;

void StopXServer()
{
    if (s_XServer > 0)
    {
        kill(s_XServer, SIGTERM);
        waitpid(s_XServer, nullptr, 0);
        s_XServer = -1;
    }
}

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// True when a server runs and DISPLAY names it.
bool StartXServer()
{
    if (s_XServer > 0)
        return true;
    const int number = 300 + int(getpid() % 400);
    const std::string display = ":" + std::to_string(number);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (access(socket.c_str(), F_OK) == 0)
        return false;
    s_XServer = Spawn({"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    if (s_XServer <= 0)
        return false;
    std::atexit(StopXServer);
    for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
        usleep(50000);
    if (access(socket.c_str(), F_OK) != 0)
        return false;
    return setenv("DISPLAY", display.c_str(), 1) == 0;
}

// Another client, xclip, holds an image on a virtual X server's clipboard when both programs are
// installed, and the check reads the layer's last fetch; otherwise the recording back end holds a
// packed DIB.
void BM_ClipboardHasSquareBitmap(benchmark::State& state)
{
    const std::vector<uint8_t> bits(size_t(64) * 64 * 4, 200);
    const std::vector<uint8_t> dib = wnd_DibFromBits(64, 64, bits.data());
    // The benchmark is entered several times; the server and the copy are made once.
    static bool s_Tried = false;
    static bool x11 = false;
    static TUserFolder folder("bkn_bench_clip");
    std::vector<uint8_t> bmp;
    if (!s_Tried && !folder.path.empty() && wnd_ImageFileFromDib(WndImageFormat::Bmp, dib, bmp) && StartXServer())
    {
        const std::string file = folder.path + "/square.bmp";
        int status = 1;
        const pid_t xclip =
            sys_WriteFileAtomic(file.c_str(), bmp.data(), bmp.size())
                ? Spawn({"xclip", "-selection", "clipboard", "-t", "image/bmp", "-i", file})
                : -1;
        // xclip leaves a child serving the selection and returns; the server's end ends that child.
        x11 = xclip > 0 && waitpid(xclip, &status, 0) == xclip && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    s_Tried = true;
    if (x11)
    {
        // Until the layer's first fetch is in, the answer is "none".
        for (int i = 0; i < 200 && !ClipboardHasSquareBitmap(); ++i)
            usleep(10000);
    }
    WndFakeBackend fake;
    if (!x11)
    {
        fake.SetClipboardContent(dib);
        wnd_SetBackend(&fake);
    }
    bool any = ClipboardHasSquareBitmap();
    const uint64_t before = benchalloc::Count();
    int64_t frames = 0;
    for (auto _ : state)
    {
        any = ClipboardHasSquareBitmap() || any;
        ++frames;
    }
    const uint64_t allocations = benchalloc::Count() - before;
    // Counted in every thread: the layer's fetch, twice a second, allocates; a frame's check does not.
    state.counters["allocations_per_frame"] = frames > 0 ? double(allocations) / double(frames) : 0.0;
    state.counters["x11"] = x11 ? 1 : 0;
    state.counters["square"] = any ? 1 : 0;
    if (!x11)
        wnd_SetBackend(nullptr);
}
BENCHMARK(BM_ClipboardHasSquareBitmap)->Unit(benchmark::kNanosecond);
}  // namespace
