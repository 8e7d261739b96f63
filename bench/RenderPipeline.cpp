// Triangles per second through the polygon pipeline: transform, outcodes, culling, coloured lighting,
// clipping and emission into a recording renderer. The scene is 20,000 lit, textured triangles facing
// the camera; a third of them straddle the left or right edge of the view and are clipped.
#include <benchmark/benchmark.h>

#include <time.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bench/BenchClock.h"
#include "library/render/ColourOps.h"
#include "tests/common/RecordingRender.h"

namespace
{
// CPU time of this thread: what the work itself took, whatever else the core was running.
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

// The recorder with the view and light constants a straight-line loop needs.
class BenchRender : public RecordingRender
{
public:
    using RecordingRender::RecordingRender;
    using TRender::m_Ambient255;
    using TRender::m_LightColour;
    using TRender::m_ObjectEye;
    using TRender::m_ObjectLightDir;
    using TRender::m_OneMinusAmbient;
    using TRender::m_SideSigns;
};

std::unique_ptr<BenchRender> MakeRenderer(TTextureRecord* texture)
{
    auto r = std::make_unique<BenchRender>(4194304, 4194304);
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
// --- the pipeline beside straight-line code ------------------------------------------------------
// A loop written for this one scene only (triangles of format 0x4C, coloured light, vertex colour,
// textured, perspective, all six planes): the same transform, culling, lighting and clipping written
// out plainly, with nothing chosen at run time. Its polygons are checked against the pipeline's,
// vertex by vertex, before anything is timed, so both do the same work.
class ReferenceLoop
{
public:
    explicit ReferenceLoop(const BenchRender& r)
        : m_Near(r.GetClipNear()), m_Far(r.GetClipFar()), m_Eye(r.m_ObjectEye), m_Light(r.m_ObjectLightDir)
    {
        std::memcpy(m_M, r.GetComposite().m, sizeof(m_M));
        for (int i = 0; i < 3; ++i)
            m_Base[i] = r.m_LightColour[i] * r.m_Ambient255;
        m_Diffuse = r.m_OneMinusAmbient;
        std::memcpy(m_Sign, r.m_SideSigns, sizeof(m_Sign));
    }

    // Draws the scene; with keep, the emitted polygons are kept for the check.
    void Draw(const uint8_t* p, int triangles, bool keep)
    {
        if (keep)
            polygons.clear();
        for (int k = 0; k < triangles; ++k, p += 3 * kStride)
        {
            Vec3 pos[3];
            for (int i = 0; i < 3; ++i)
                std::memcpy(&pos[i], p + i * kStride, 12);
            const Vec3 normal = CrossProduct(pos[1] - pos[0], pos[2] - pos[0]);
            if (DotProduct(pos[0] - m_Eye, normal) > 0.0f)
                continue;
            TClipVertex v[3];
            uint32_t andCodes = ~0u, orCodes = 0;
            for (int i = 0; i < 3; ++i)
            {
                const Vec3 q = pos[i];
                v[i].x = q.x * m_M[0] + q.y * m_M[4] + q.z * m_M[8] + m_M[12];
                v[i].y = q.x * m_M[1] + q.y * m_M[5] + q.z * m_M[9] + m_M[13];
                v[i].z = q.x * m_M[2] + q.y * m_M[6] + q.z * m_M[10] + m_M[14];
                v[i].w = q.x * m_M[3] + q.y * m_M[7] + q.z * m_M[11] + m_M[15];
                v[i].outcode = Outcode(v[i]);
                andCodes &= v[i].outcode;
                orCodes |= v[i].outcode;
            }
            if (andCodes)
                continue;
            for (int i = 0; i < 3; ++i)
            {
                const uint8_t* a = p + i * kStride + 12;
                Vec3 n;
                uint32_t c;
                std::memcpy(&n, a, 12);
                std::memcpy(&c, a + 12, 4);
                std::memcpy(&v[i].u, a + 16, 8);
                const float d = -DotProduct(n, m_Light);
                float rgb[3] = {m_Base[0], m_Base[1], m_Base[2]};
                if (d > 0.0f)
                {
                    const float kd = d * m_Diffuse;
                    rgb[0] += float((c >> 16) & 0xFF) * kd;
                    rgb[1] += float((c >> 8) & 0xFF) * kd;
                    rgb[2] += float(c & 0xFF) * kd;
                }
                v[i].colour = (c & 0xFF000000u) | Byte(rgb[0]) << 16 | Byte(rgb[1]) << 8 | Byte(rgb[2]);
            }
            if (orCodes == 0)
            {
                const TClipVertex* list[3] = {&v[0], &v[1], &v[2]};
                Emit(list, 3, keep);
            }
            else
                Clip(v, orCodes, keep);
        }
    }

    std::vector<std::vector<TClipVertex>> polygons;
    int64_t emitted = 0;
    double checksum = 0.0;

private:
    static constexpr size_t kStride = 36;

    static uint32_t Byte(float f)
    {
        f = f > 0.0f ? f : 0.0f;
        f = f < 255.0f ? f : 255.0f;
        return uint32_t(f + 0.5f);
    }
    uint32_t Outcode(const TClipVertex& v) const
    {
        return uint32_t(v.x < -v.w) | uint32_t(v.x > v.w) << 1 | uint32_t(v.y > v.w) << 2 | uint32_t(v.y < -v.w) << 3 |
               uint32_t(v.w < m_Near) << 4 | uint32_t(v.w > m_Far) << 5;
    }
    void Emit(const TClipVertex* const* list, int n, bool keep)
    {
        ++emitted;
        if (keep)
        {
            std::vector<TClipVertex> poly;
            for (int i = 0; i < n; ++i)
                poly.push_back(*list[i]);
            polygons.push_back(poly);
        }
        else
            checksum += double(list[0]->x) + double(list[n - 1]->w);
    }
    void Clip(const TClipVertex* v, uint32_t orCodes, bool keep)
    {
        const TClipVertex* bufA[16] = {&v[0], &v[1], &v[2]};
        const TClipVertex* bufB[16];
        const TClipVertex** in = bufA;
        const TClipVertex** out = bufB;
        int count = 3, made = 0;
        for (int plane = 0; plane < 6 && orCodes; ++plane)
        {
            static const uint32_t kBit[6] = {0x10, 0x20, 0x1, 0x2, 0x4, 0x8};
            const uint32_t bit = kBit[plane];
            if (!(orCodes & bit))
                continue;
            int m = 0;
            const TClipVertex* a = in[count - 1];
            for (int j = 0; j < count; ++j)
            {
                const TClipVertex* b = in[j];
                const bool aIn = !(a->outcode & bit), bIn = !(b->outcode & bit);
                if (aIn != bIn)
                {
                    TClipVertex& nv = m_New[made++];
                    float t;
                    if (plane < 2)
                    {
                        const float pw = plane == 0 ? m_Near : m_Far;
                        t = (pw - a->w) / (b->w - a->w);
                        Lerp(nv, *a, *b, t);
                        nv.w = pw;
                        nv.z = plane == 0 ? 0.0f : 0.99999f * pw;
                    }
                    else
                    {
                        const float s = m_Sign[plane - 2];
                        const bool axisX = plane < 4;
                        const float da = s * a->w - (axisX ? a->x : a->y);
                        const float db = s * b->w - (axisX ? b->x : b->y);
                        t = da / (da - db);
                        Lerp(nv, *a, *b, t);
                        (axisX ? nv.x : nv.y) = s * nv.w;
                    }
                    nv.outcode = Outcode(nv);
                    out[m++] = &nv;
                }
                if (bIn)
                    out[m++] = b;
                a = b;
            }
            std::swap(in, out);
            count = m;
            if (count < 3)
                return;
            orCodes = 0;
            for (int j = 0; j < count; ++j)
                orCodes |= in[j]->outcode;
        }
        Emit(in, count, keep);
    }
    static void Lerp(TClipVertex& o, const TClipVertex& a, const TClipVertex& b, float t)
    {
        o.x = a.x + (b.x - a.x) * t;
        o.y = a.y + (b.y - a.y) * t;
        o.z = a.z + (b.z - a.z) * t;
        o.w = a.w + (b.w - a.w) * t;
        o.colour = LerpColour(a.colour, b.colour, t);
        o.u = a.u + (b.u - a.u) * t;
        o.v = a.v + (b.v - a.v) * t;
    }

    float m_M[16];
    float m_Near, m_Far;
    Vec3 m_Eye, m_Light;
    float m_Base[3];
    float m_Diffuse;
    float m_Sign[4];
    TClipVertex m_New[16];
};

// Same vertex, as far as the state drawn with writes it.
bool SameVertex(const TClipVertex& a, const TClipVertex& b)
{
    return std::memcmp(&a.x, &b.x, 16) == 0 && a.outcode == b.outcode && a.colour == b.colour &&
           std::memcmp(&a.u, &b.u, 8) == 0;
}

// One run draws the scene through the pipeline (the specialised code, then the general path) and
// through the reference loop, each timed apart within the same iteration.
void BM_LitTrianglesBesideReference(benchmark::State& state)
{
    const std::vector<uint8_t> scene = BuildScene(10.0f, 11.0f);
    TTextureRecord texture{1, 1};
    auto r = MakeRenderer(&texture);
    r->FlushState();
    r->FlushMatrices();

    // Set-up: the polygons must match, vertex by vertex.
    r->keepPolygons = true;
    r->DrawPolygons(scene.data(), kTriangles);
    ReferenceLoop reference(*r);
    reference.Draw(scene.data(), kTriangles, true);
    bool same = r->polygons.size() == reference.polygons.size();
    for (size_t p = 0; same && p < r->polygons.size(); ++p)
    {
        const auto& a = r->polygons[p].vertices;
        const auto& b = reference.polygons[p];
        same = a.size() == b.size();
        for (size_t i = 0; same && i < a.size(); ++i)
            same = SameVertex(a[i], b[i]);
    }
    const int32_t clipped = r->GetStats().polygonsClipped;
    if (!same)
    {
        state.SkipWithError("the reference loop does not emit the pipeline's polygons");
        return;
    }
    r->keepPolygons = false;
    r->polygons.clear();
    r->ResetStats();

    double specialised = 0.0, generic = 0.0, plain = 0.0;
    for (auto _ : state)
    {
        const double t0 = bench_ThreadSeconds();
        r->SetGenericPipeline(false);
        r->DrawPolygons(scene.data(), kTriangles);
        const double t1 = bench_ThreadSeconds();
        r->SetGenericPipeline(true);
        r->DrawPolygons(scene.data(), kTriangles);
        const double t2 = bench_ThreadSeconds();
        reference.Draw(scene.data(), kTriangles, false);
        const double t3 = bench_ThreadSeconds();
        specialised += (t1 - t0);
        generic += (t2 - t1);
        plain += (t3 - t2);
        benchmark::DoNotOptimize(r->checksum);
        benchmark::DoNotOptimize(reference.checksum);
    }
    const double triangles = double(state.iterations()) * kTriangles;
    state.counters["pipeline Mtri/s"] = triangles / specialised * 1e-6;
    state.counters["general Mtri/s"] = triangles / generic * 1e-6;
    state.counters["reference Mtri/s"] = triangles / plain * 1e-6;
    state.counters["pipeline/reference"] = specialised / plain;
    state.counters["general/pipeline"] = generic / specialised;
    state.counters["clipped"] = clipped;
    char label[96];
    std::snprintf(label, sizeof(label), "%zu polygons checked; goal 10 Mtri/s", reference.polygons.size());
    state.SetLabel(label);
}
BENCHMARK(BM_LitTrianglesBesideReference)->Unit(benchmark::kMillisecond);
}  // namespace
