// The replay's video capture: ReplayViewer::CaptureFrame of a 640 x 480 24-bit screen copy into a
// 320 x 240 uncompressed recording (the copy handed over, checked, decoded, area-averaged, packed
// and written through the video layer's FFmpeg back end) against the video layer writing ready
// 320 x 240 frames into a file of its own, in the same run, on the thread's CPU clock:
// ms_capture and ms_write a frame, and capture_over_write (goal: at most 2, with ms_capture under 40).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/ReplayCapture.h"
#include "Core/game/ReplayViewer.h"
#include "bench/BenchClock.h"
#include "bench/BenchUserFolder.h"
#include "library/render/image/Targa.h"
#include "platform/sys/SysFile.h"
#include "platform/video/Video.h"
#include "tests/common/RecordingRender.h"

namespace
{
constexpr int32_t kScreenW = 640;
constexpr int32_t kScreenH = 480;
constexpr int32_t kVideoW = 320;
constexpr int32_t kVideoH = 240;

// A screen with something in every part: gradients and a band.
class ScreenRender : public RecordingRender
{
public:
    ScreenRender() : tga(TGA_HEADER_SIZE + size_t(kScreenW) * kScreenH * 3, 0)
    {
        tga[2] = 2;
        tga[12] = uint8_t(kScreenW);
        tga[13] = uint8_t(kScreenW >> 8);
        tga[14] = uint8_t(kScreenH);
        tga[15] = uint8_t(kScreenH >> 8);
        tga[16] = 24;
        uint8_t* p = tga.data() + TGA_HEADER_SIZE;
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x, p += 3)
            {
                const bool band = (x + y) % 97 < 12;
                p[0] = band ? 250 : uint8_t(x / 3);
                p[1] = uint8_t(y ^ x);
                p[2] = band ? 30 : uint8_t(255 - y / 2);
            }
    }
    int32_t SaveScreenshot(TBuffer& out) override
    {
        out = TBuffer(tga.data(), int32_t(tga.size()));
        return int32_t(tga.size());
    }
    std::vector<uint8_t> tga;
};

void BM_ReplayCapture640To320Raw(benchmark::State& state)
{
    TUserFolder user("bkn_bench_capture");
    if (user.path.empty() || setenv("BKN_USER_DIR", user.path.c_str(), 1) != 0)
    {
        state.SkipWithError("no user folder");
        return;
    }
    const std::string prefs = "*\n20424944\n24\n0\n3\n1\n0\n";
    if (!sys_WriteFileAtomic((user.path + "/" + REPLAY_PREFS_FILE).c_str(), prefs.data(), prefs.size()))
    {
        state.SkipWithError("no preferences file");
        return;
    }
    ScreenRender render;
    TRender* const saved = g_pRender;
    {
        ReplayViewer viewer;
        g_pRender = &render;
        viewer.ToggleRecording();

        std::string error;
        std::unique_ptr<VideoWriter> peer = video_FfmpegBackend()->Open(user.path + "/peer.avi", error);
        VideoStreamInfo info;
        info.rate = 15;
        info.right = kVideoW;
        info.bottom = kVideoH;
        VideoBitmapHeader header;
        header.width = kVideoW;
        header.height = kVideoH;
        if (!viewer.IsRecording() || !peer || !peer->CreateStream(info) || !peer->SetCompressor(VideoCompressOptions{}) ||
            !peer->SetFormat(header))
        {
            g_pRender = saved;
            state.SkipWithError("a recording does not start");
            return;
        }
        std::vector<uint8_t> ready;
        ReplayCapture_ConvertTarga(render.tga.data(), int32_t(render.tga.size()), kVideoW, kVideoH, 24, ready);

        double capturing = 0, writing = 0;
        int32_t frames = 0;
        for (auto _ : state)
        {
            const double t0 = bench_ThreadSeconds();
            viewer.CaptureFrame();
            const double t1 = bench_ThreadSeconds();
            uint32_t written = 0;
            peer->WriteFrame(frames, ready.data(), uint32_t(ready.size()), written);
            const double t2 = bench_ThreadSeconds();
            capturing += t1 - t0;
            writing += t2 - t1;
            ++frames;
        }
        if (viewer.m_iFrameCounter != frames)
            state.SkipWithError("the capture dropped frames");
        viewer.StopRecording();
        peer->Close();
        const double n = frames > 0 ? double(frames) : 1.0;
        state.counters["ms_capture"] = capturing * 1000.0 / n;
        state.counters["ms_write"] = writing * 1000.0 / n;
        state.counters["capture_over_write"] = writing > 0 ? capturing / writing : 0.0;
    }
    g_pRender = saved;
    unsetenv("BKN_USER_DIR");
}
// Each frame grows the two files by 230 KB: a fixed count keeps them small.
BENCHMARK(BM_ReplayCapture640To320Raw)->Iterations(200)->Unit(benchmark::kMillisecond);
}  // namespace
