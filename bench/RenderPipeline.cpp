// Triangles per second through the polygon pipeline: transform, outcodes, culling, coloured lighting,
// clipping and emission into a recording renderer. The scene is 20,000 lit, textured triangles facing
// the camera; a third of them straddle the left or right edge of the view and are clipped.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/common/RecordingRender.h"

namespace
{
constexpr int kTriangles = 20000;

// Triangles in format 0x4C: position, normal, colour, u, v. Each sits at a view distance between
// nearest and farthest; every third one straddles the left or right edge of the view.
std::vector<uint8_t> BuildScene(float nearest, float farthest)
{
    std::vector<uint8_t> bytes;
    auto word = [&](uint32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    };
    auto real = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        word(v);
    };
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    for (int i = 0; i < kTriangles; ++i)
    {
        const float d = nearest + (farthest - nearest) * next();
        // The default view spans x in -d/2..d/2 and y in -0.375 d..0.375 d at distance d.
        const float edge = 0.5f * d;
        const float cx = (i % 3 == 0) ? (i % 2 ? edge : -edge) : (next() - 0.5f) * 1.4f * edge;
        const float cy = (next() - 0.5f) * 0.6f * d;
        const float s = 0.03f * d;
        const float corner[3][2] = {{-s, -s}, {s, -s}, {0.0f, s}};
        for (int k = 0; k < 3; ++k)
        {
            real(cx + corner[k][0]);
            real(cy + corner[k][1]);
            real(-d);
            real(0.3f * (next() - 0.5f));
            real(0.3f * (next() - 0.5f));
            real(0.9f);
            word(0xFF000000u | uint32_t(next() * 16777215.0f));
            real(corner[k][0] / s * 0.5f + 0.5f);
            real(corner[k][1] / s * 0.5f + 0.5f);
        }
    }
    return bytes;
}

std::unique_ptr<RecordingRender> MakeRenderer(TTextureRecord* texture)
{
    auto r = std::make_unique<RecordingRender>(4194304, 4194304);
    r->Initialize(640, 480, 32);
    r->keepPolygons = false;
    r->SetTexture(texture);
    r->SetState(RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    r->SetRenderFlags(RFLAG_COLOUREDLIGHT);
    r->SetLightDirection(Vec3{0.3f, -0.5f, -0.8f});
    r->SetLightColour(Vec3{1.0f, 0.9f, 0.8f});
    r->SetAmbient(0.3f);
    r->SetVertexFormat(VFMT_NORMAL | VFMT_COLOUR | VFMT_UV);
    return r;
}

void BM_LitTrianglesImmediate(benchmark::State& state)
{
    const std::vector<uint8_t> scene = BuildScene(10.0f, 11.0f);
    TTextureRecord texture{1, 1};
    auto r = MakeRenderer(&texture);
    for (auto _ : state)
    {
        r->DrawPolygons(scene.data(), kTriangles);
        benchmark::DoNotOptimize(r->checksum);
    }
    const TRenderStats& stats = r->GetStats();
    state.counters["clipped/frame"] = double(stats.polygonsClipped) / double(state.iterations());
    state.counters["emitted/frame"] = double(r->emittedPolygons) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}
BENCHMARK(BM_LitTrianglesImmediate)->Unit(benchmark::kMicrosecond);

// Deferred into the depth buckets and flushed, with the scene spread over most of the depth range
// (the buckets keep short lists only when depths spread out, as they do in a level).
void BM_LitTrianglesDepthSorted(benchmark::State& state)
{
    const std::vector<uint8_t> scene = BuildScene(5.0f, 195.0f);
    TTextureRecord texture{1, 1};
    auto r = MakeRenderer(&texture);
    r->SetSortMode(1);
    for (auto _ : state)
    {
        r->DrawPolygons(scene.data(), kTriangles);
        r->FlushSortedPolygons();
        benchmark::DoNotOptimize(r->checksum);
    }
    state.counters["clipped/frame"] = double(r->GetStats().polygonsClipped) / double(state.iterations());
    state.counters["early flushes"] = double(r->GetStats().earlyFlushes);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}
BENCHMARK(BM_LitTrianglesDepthSorted)->Unit(benchmark::kMicrosecond);
}  // namespace
