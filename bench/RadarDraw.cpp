// The radar's draw with 100 markers (a third of them flagged for the edge, a third pinging) on the
// recording renderer, whose polygons are counted and not kept: the hardware minimap, the software
// minimap and the full map view. The markers come from the radar's fixed pool and every pass walks
// the ring once, so a frame allocates nothing (allocs_per_frame 0). The Time column is one frame's
// draw.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Core/hud/TRadar.h"
#include "bench/AllocationCounter.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
constexpr int32_t MARKERS = 100;

class BenchRender : public RecordingRender
{
public:
    explicit BenchRender(bool software) : m_bSoftware(software)
    {
        keepPolygons = false;
        Initialize(800, 600, 32);
    }
    bool IsSoftware() override { return m_bSoftware; }

private:
    bool m_bSoftware;
};

// A radar without assets over a 4 x 4 map of 200-unit views, with its markers scattered over it.
class BenchRadar : public TRadar
{
public:
    BenchRadar()
    {
        SetMapExtent(200.0f, 200.0f, 4, 4, 0.0f, 0.0f);
        SetMinimapSize(64, 64);
        for (int32_t i = 0; i < MARKERS; ++i)
        {
            const float x = float((i * 37) % 800) - 400.0f, z = float((i * 53) % 800) - 400.0f;
            const int32_t flags = i % 3 == 0 ? RADAR_MARKER_EDGE : (i % 3 == 1 ? RADAR_MARKER_PINGS : 0);
            AddMarker(i % 32, 60.0f, 0xFFFFFFFFu, 0xFF00FF00u, Vec3{x, 0.0f, z}, Vec3{0.0f, 0.0f, 1.0f}, flags,
                      flags & RADAR_MARKER_PINGS ? 2 : 0);
        }
        for (int32_t i = 0; i < 40; ++i)
            AddRaceLineSegment(Vec3{float(i) * 10.0f, 0.0f, 0.0f}, Vec3{float(i + 1) * 10.0f, 0.0f, 0.0f});
    }
};

void RunDraw(benchmark::State& state, bool software, int32_t mode)
{
    BenchRender render(software);
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    BenchRadar radar;
    Pose pose;
    quat_Identity(&pose.q);
    pose.pos = Vec3{10.0f, 0.0f, -20.0f};
    radar.UpdatePings(1.0f, pose.pos);
    radar.Draw(0, 0, 800, 600, pose, mode);  // the first frame sets the edge icons
    const uint64_t before = benchalloc::Count();
    const int64_t polygonsBefore = render.emittedPolygons;
    int64_t frames = 0;
    for (auto _ : state)
    {
        radar.Draw(0, 0, 800, 600, pose, mode);
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs_per_frame"] = double(benchalloc::Count() - before) / n;
    state.counters["polygons_per_frame"] = double(render.emittedPolygons - polygonsBefore) / n;
    benchmark::DoNotOptimize(render.checksum);
}

void BM_RadarMinimapHardware(benchmark::State& state)
{
    RunDraw(state, false, 0);
}
void BM_RadarMinimapSoftware(benchmark::State& state)
{
    RunDraw(state, true, 0);
}
void BM_RadarFullMap(benchmark::State& state)
{
    RunDraw(state, false, 1);
}
}  // namespace

BENCHMARK(BM_RadarMinimapHardware);
BENCHMARK(BM_RadarMinimapSoftware);
BENCHMARK(BM_RadarFullMap);
