// Skinning 100 figures of the demo skin a frame: each figure's controller advances and evaluates its
// walk, then every body part of the skin's finest level is blended by the pose's bones. The peer is a
// plain matrix-palette loop written here over the same vertices, decoded once into flat records,
// run on the same pose right after ours, so that both see the same machine load: "time x plain" is
// our blend's time over the plain loop's (the goal is 1.2 or less). "us/frame" is our blend of the
// 100 figures, "evaluate us/frame" the controllers' advance and evaluation.
//
// BM_DrawFigures draws the 100 figures through the renderer's skinned pipeline (blend, transform,
// light, clip) into a renderer that only counts, for scale.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "library/anim/TAnimController.h"
#include "library/anim/TSkinnedModel.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"
#include "library/math/TFrame.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoFigure.h"

namespace
{
constexpr int32_t kFigures = 100;
constexpr float kFrame = 1.0f / 60.0f;

// One skin vertex as the plain loop takes it: its position and up to four bones with weights (a
// lone bone weighs 1; no bone keeps the position).
struct TPlainVertex
{
    Vec3 position;
    int32_t count;
    int32_t bone[4];
    float weight[4];
};

struct TScene
{
    TempDir game{"bkn_bench_skin"};
    std::unique_ptr<TAnimSet> set;
    std::unique_ptr<TSkinnedModel> model;
    std::vector<std::unique_ptr<TAnimController>> figures;
    std::vector<TPlainVertex> plain;  // every part of level 0, in order
    int32_t vertices = 0;

    TScene()
    {
        setenv("BKN_GAME_DIR", game.Path().c_str(), 1);
        std::string error;
        if (demo_WriteFileList(game.Path(), demo_BuildFigureFiles(), error) < 0 || !MountAssetFolder(game.Path()))
            std::abort();
        TLex lex(GetAsset(DEMO_FIGURE_SETS));
        set = std::make_unique<TAnimSet>(lex, DEMO_FIGURE_SETS, g_AnimTypeNames, ANIM_TYPE_COUNT);
        TAnimSet* sets[] = {set.get()};
        model = std::make_unique<TSkinnedModel>(DEMO_FIGURE_SKIN, sets, 1);
        for (int32_t i = 0; i < kFigures; ++i)
        {
            figures.push_back(std::make_unique<TAnimController>(model.get()));
            figures.back()->SetAnimation(ANIM_TYPE_WALK);
            figures.back()->SetTime(float(i) * 0.0137f);
        }
        for (int32_t part = 0; part < DEMO_FIGURE_BONES; ++part)
            Decode(model->GetPartBlock(0, part, false));
        vertices = int32_t(plain.size());
    }

    void Decode(const uint8_t* block)
    {
        const uint8_t* p = TSkinnedModel::PartPolygons(block);
        const int32_t count = TSkinnedModel::PartPolygonCount(block);
        for (int32_t k = 0; k < count; ++k)
        {
            const uint32_t n = le_ReadU32(p);
            p += 4;
            for (uint32_t i = 0; i < n; ++i)
            {
                TPlainVertex v{};
                v.position = Vec3{le_ReadF32(p), le_ReadF32(p + 4), le_ReadF32(p + 8)};
                const uint8_t* b = p + 24;
                p += 28;
                for (int j = 0; j < 4; ++j)
                    if (b[j] != 0)
                    {
                        v.bone[v.count] = b[j] - 1;
                        v.weight[v.count] = 1.0f;
                        ++v.count;
                    }
                if (b[1] != 0)
                    for (int j = 0; j < v.count; ++j, p += 4)
                        v.weight[j] = le_ReadF32(p);
                plain.push_back(v);
            }
            p += size_t(n) * 12;
        }
    }
};

TScene& Scene()
{
    static TScene s_Scene;
    return s_Scene;
}

int32_t BlendOurs(const TSkinnedModel& model, const Mat44* bones, Vec3* out, int32_t capacity)
{
    int32_t written = 0;
    for (int32_t part = 0; part < DEMO_FIGURE_BONES; ++part)
        written += model.BlendPart(bones, 0, part, false, out + written, capacity - written);
    return written;
}

void BlendPlain(const std::vector<TPlainVertex>& vertices, const Mat44* bones, Vec3* out)
{
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const TPlainVertex& v = vertices[i];
        if (v.count == 0)
        {
            out[i] = v.position;
            continue;
        }
        Vec3 sum{0.0f, 0.0f, 0.0f};
        for (int32_t j = 0; j < v.count; ++j)
        {
            const float* m = bones[v.bone[j]].m;
            const float w = v.weight[j];
            sum.x += (v.position.x * m[0] + v.position.y * m[4] + v.position.z * m[8] + m[12]) * w;
            sum.y += (v.position.x * m[1] + v.position.y * m[5] + v.position.z * m[9] + m[13]) * w;
            sum.z += (v.position.x * m[2] + v.position.y * m[6] + v.position.z * m[10] + m[14]) * w;
        }
        out[i] = sum;
    }
}

void BM_SkinFigures(benchmark::State& state)
{
    TScene& scene = Scene();
    std::vector<Vec3> ours(size_t(scene.vertices)), plain(size_t(scene.vertices));
    double evaluate = 0.0, blend = 0.0, peer = 0.0;
    for (auto _ : state)
    {
        for (auto& figure : scene.figures)
        {
            double t0 = bench_ThreadSeconds();
            figure->Advance(kFrame);
            figure->Evaluate();
            double t1 = bench_ThreadSeconds();
            evaluate += t1 - t0;
            const int32_t n = BlendOurs(*scene.model, figure->GetMatrices(), ours.data(), scene.vertices);
            t0 = bench_ThreadSeconds();
            blend += t0 - t1;
            BlendPlain(scene.plain, figure->GetMatrices(), plain.data());
            t1 = bench_ThreadSeconds();
            peer += t1 - t0;
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(ours.data());
            benchmark::DoNotOptimize(plain.data());
            benchmark::ClobberMemory();
        }
    }
    const double frames = double(state.iterations());
    state.counters["us/frame"] = blend * 1e6 / frames;
    state.counters["plain us/frame"] = peer * 1e6 / frames;
    state.counters["evaluate us/frame"] = evaluate * 1e6 / frames;
    state.counters["time x plain"] = peer > 0.0 ? blend / peer : 0.0;
    state.counters["vertices/figure"] = double(scene.vertices);
    state.SetItemsProcessed(state.iterations() * kFigures);
}
BENCHMARK(BM_SkinFigures)->Unit(benchmark::kMicrosecond);

void BM_DrawFigures(benchmark::State& state)
{
    TScene& scene = Scene();
    RecordingRender render;
    render.keepPolygons = false;
    g_pRender = &render;
    render.Initialize(640, 480, 32);
    render.SetPerspective(0.65f * 640.0f, 640.0f, 480.0f, 0.5f, 300.0f);
    const Mat34 view = TFrame::LookingView(Vec3{0.0f, 6.0f, 30.0f}, Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    render.SetViewMatrix(view);
    render.SetTexture(nullptr);
    render.SetState(RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const double t0 = bench_ThreadSeconds();
        for (int32_t i = 0; i < kFigures; ++i)
        {
            TAnimController& figure = *scene.figures[size_t(i)];
            figure.Advance(kFrame);
            figure.Evaluate();
            Mat34 world;
            world.SetIdentity();
            world.pos = Vec3{float(i % 10) * 2.0f - 9.0f, 0.0f, float(i / 10) * -2.0f};
            render.SetWorldMatrix(world);
            for (int32_t part = 0; part < DEMO_FIGURE_BONES; ++part)
                figure.DrawPart(0, part, false, 0xFFC08040u);
        }
        render.FlushSortedPolygons();
        seconds += bench_ThreadSeconds() - t0;
    }
    g_pRender = nullptr;
    state.counters["us/frame"] = seconds * 1e6 / double(state.iterations());
    state.counters["polygons/frame"] = double(render.emittedPolygons) / double(state.iterations());
}
BENCHMARK(BM_DrawFigures)->Unit(benchmark::kMicrosecond);
}  // namespace
