// One crush pass of a car-like body: eight panels of 480 vertices each under their damage nodes,
// placed by their transforms (two of them turned), on a car turned and moved in the world, hit at the
// front left. BM_CrushPass_Own is THierarchy::ApplyImpact recording the change list (record mode 1);
// BM_CrushPass_Reference is a plain loop written here over the same vertices, decoded once into flat
// arrays: the distance test, the dent, the limit box, the test against the car's centre, then every
// face normal. The set-up fails unless both move the same vertices to the same places. Each pass
// starts from the undamaged body, put back outside the timed part. "time x reference" is our pass
// over the plain loop's, measured side by side in BM_CrushPass_Own (the goal is 1.5 or less).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/MeshRecord.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/scene/DamageTestCar.h"

namespace
{
using damagetest::At;
using damagetest::CarBuilder;
using damagetest::DamageFields;
using damagetest::Identity;

constexpr int kColumns = 24;
constexpr int kRows = 20;
constexpr float kForce = 10.0f;  // a dent 0.9 deep at the impact point

struct TPanel
{
    Vec3 origin, u, v;  // model frame: origin + u s + v t for s, t in 0..1
    float turn;          // of the panel's transform about Y
};

// The plain loop's copy of one mesh.
struct TPlainMesh
{
    Mat34 toModel, fromModel, toWorldInverse;
    std::vector<Vec3> positions, original;
    std::vector<int32_t> indices;
    std::vector<Vec3> normals;
};

struct TScene
{
    TempDir game{"bkn_bench_damage"};
    RecordingRender render;
    std::unique_ptr<THierarchy> car;
    std::vector<std::vector<uint8_t>> undamaged;  // each mesh record as loaded
    std::vector<TPlainMesh> plain;
    Mat34 carWorld;
    Vec3 point, direction;
    int32_t vertices = 0;
    int32_t moved = 0;

    TScene()
    {
        setenv("BKN_GAME_DIR", game.Path().c_str(), 1);
        render.Initialize(64, 48, 32);
        hie_SetRender(&render);
        const TPanel panels[] = {
            {{-0.85f, 1.0f, -1.6f}, {1.7f, 0, 0}, {0, 0, 2.2f}, 0.0f},      // roof
            {{-0.85f, 0.75f, 0.6f}, {1.7f, 0, 0}, {0, 0, 1.05f}, 0.1f},     // bonnet
            {{-0.85f, 0.75f, -2.25f}, {1.7f, 0, 0}, {0, 0, 0.6f}, 0.0f},    // boot
            {{0.9f, -0.15f, -2.25f}, {0, 1.1f, 0}, {0, 0, 3.9f}, 0.0f},     // left side
            {{-0.9f, -0.15f, -2.25f}, {0, 1.1f, 0}, {0, 0, 3.9f}, 0.0f},    // right side
            {{-0.85f, -0.15f, 1.7f}, {1.7f, 0, 0}, {0, 0.85f, 0}, -0.1f},   // nose
            {{-0.85f, -0.15f, -2.3f}, {1.7f, 0, 0}, {0, 0.85f, 0}, 0.0f},   // tail
            {{-0.85f, -0.2f, -2.25f}, {1.7f, 0, 0}, {0, 0, 3.9f}, 0.0f},    // floor
        };
        CarBuilder b("bench");
        const int root = b.Transform(b.Group(), Identity());
        std::vector<Mat34> places;
        for (const TPanel& panel : panels)
        {
            const Vec3 centre = panel.origin + panel.u * 0.5f + panel.v * 0.5f;
            Mat34 place = Identity();
            place.RotateY(panel.turn);
            place.pos = centre;
            places.push_back(place);
            Mat34 inverse;
            place.GetRigidInverse(&inverse);
            std::vector<Vec3> positions;
            for (int j = 0; j < kRows; ++j)
                for (int i = 0; i < kColumns; ++i)
                {
                    const Vec3 p = panel.origin + panel.u * (float(i) / (kColumns - 1)) + panel.v * (float(j) / (kRows - 1));
                    Vec3 local;
                    inverse.TransformPoint(&local, p);
                    positions.push_back(local);
                }
            std::vector<std::array<int32_t, 3>> triangles;
            for (int j = 0; j + 1 < kRows; ++j)
                for (int i = 0; i + 1 < kColumns; ++i)
                {
                    const int32_t a = j * kColumns + i;
                    triangles.push_back({a, a + 1, a + kColumns});
                    triangles.push_back({a + 1, a + kColumns + 1, a + kColumns});
                }
            b.Mesh(b.Transform(root, place, HSUB_TEXTUREPAIR, DamageFields(1, 0, 1e26f, 0, 100)), positions, triangles);
        }
        game.MakeDir("assets");
        b.Write([this](const std::string& n, const std::vector<uint8_t>& bytes) { game.Write("assets/" + n, bytes); },
                "bench.hie");
        const std::string head(damagetest::kDamageHead);
        game.Write("assets/damage.txt", std::vector<uint8_t>(head.begin(), head.end()));
        if (!MountAssetFolder(game.Path()))
            std::abort();
        car = std::make_unique<THierarchy>("bench.hie", "", "", "", "");
        car->SetupDeformation("damage.txt", root);

        carWorld = Identity();
        carWorld.RotateY(0.7f);
        carWorld.pos = Vec3{100.0f, 0.5f, 50.0f};
        carWorld.TransformPoint(&point, Vec3{0.7f, 0.7f, 1.3f});
        const Vec3 d{-0.5f, -0.3f, -0.8f};
        carWorld.RotateVector(&direction, d * (1.0f / d.Length()));

        for (int32_t m = 0; m < car->m_iMeshCount; ++m)
        {
            const TMeshRecord* mesh = car->m_ppMeshes[m];
            const auto* bytes = reinterpret_cast<const uint8_t*>(mesh);
            undamaged.emplace_back(bytes, bytes + render.GetMeshSize(mesh));
            TPlainMesh p;
            p.toModel = places[size_t(m)];
            p.toModel.GetRigidInverse(&p.fromModel);
            Mat34 toWorld;
            p.toModel.Multiply(&toWorld, carWorld);
            toWorld.GetRigidInverse(&p.toWorldInverse);
            p.positions = damagetest::Positions(*car, m);
            p.original = p.positions;
            const uint8_t* data = static_cast<const uint8_t*>(mesh->Data());
            const uint8_t* tri = data + 4 + p.positions.size() * 12;
            for (uint32_t t = 0; t < mesh->Count(); ++t, tri += 96)
                for (int c = 0; c < 3; ++c)
                {
                    int32_t index;
                    std::memcpy(&index, tri + 12 + c * 4, 4);
                    p.indices.push_back(index);
                }
            p.normals.resize(mesh->Count());
            vertices += int32_t(p.positions.size());
            plain.push_back(std::move(p));
        }
        Check();
    }

    void Restore()
    {
        for (int32_t m = 0; m < car->m_iMeshCount; ++m)
            std::memcpy(car->m_ppMeshes[m], undamaged[size_t(m)].data(), undamaged[size_t(m)].size());
        for (TPlainMesh& p : plain)
            p.positions = p.original;
    }

    void Own()
    {
        const Vec3 shard{0.0f, 0.0f, 0.0f};
        car->ApplyImpact(point, direction, kForce, shard, carWorld, HIE_DETACH_BY_THRESHOLD, HIE_RECORD, true);
    }

    void Reference()
    {
        const Vec3 e = car->m_BodyBoxMax - car->m_BodyBoxMin;
        const float r2 = (0.35f * e.x) * (0.35f * e.x) + (0.35f * e.y) * (0.35f * e.y) + (0.35f * e.z) * (0.35f * e.z);
        const float depth = kForce * 1.0f * 0.09f;
        const Vec3 lo = car->m_LimitMin, hi = car->m_LimitMax;
        for (TPlainMesh& m : plain)
        {
            Vec3 c, dir;
            m.toWorldInverse.TransformPoint(&c, point);
            m.toWorldInverse.RotateVector(&dir, direction);
            for (size_t i = 0; i < m.positions.size(); ++i)
            {
                const Vec3 p = m.positions[i];
                const float d2 = (p - c).LengthSq();
                if (d2 > r2)
                    continue;
                const float k = (1.0f - std::sqrt(d2 / r2)) * depth;
                if (k < 0.05f)
                    continue;
                Vec3 q = p + dir * k, om, qm, pm;
                m.toModel.TransformPoint(&om, m.original[i]);
                m.toModel.TransformPoint(&qm, q);
                m.toModel.TransformPoint(&pm, p);
                float* qa = &qm.x;
                const float* oa = &om.x;
                const float* la = &lo.x;
                const float* ha = &hi.x;
                for (int a = 0; a < 3; ++a)
                {
                    if (oa[a] > la[a] && oa[a] < ha[a])
                        qa[a] = oa[a];
                    else if (oa[a] < la[a] && qa[a] > la[a])
                        qa[a] = la[a];
                    else if (oa[a] > ha[a] && qa[a] < ha[a])
                        qa[a] = ha[a];
                }
                if (pm.LengthSq() < qm.LengthSq())
                    continue;
                m.fromModel.TransformPoint(&m.positions[i], qm);
            }
            for (size_t t = 0; t < m.normals.size(); ++t)
            {
                const Vec3 a = m.positions[size_t(m.indices[t * 3])];
                m.normals[t] = CrossProduct(m.positions[size_t(m.indices[t * 3 + 1])] - a,
                                            m.positions[size_t(m.indices[t * 3 + 2])] - a);
            }
        }
    }

    // Both passes from the undamaged body move the same vertices to the same places.
    void Check()
    {
        Restore();
        Own();
        Reference();
        moved = 0;
        for (int32_t m = 0; m < car->m_iMeshCount; ++m)
        {
            const std::vector<Vec3> ours = damagetest::Positions(*car, m);
            const TPlainMesh& p = plain[size_t(m)];
            for (size_t i = 0; i < ours.size(); ++i)
            {
                const bool oursMoved = std::memcmp(&ours[i], &p.original[i], sizeof(Vec3)) != 0;
                const bool plainMoved = std::memcmp(&p.positions[i], &p.original[i], sizeof(Vec3)) != 0;
                // The impact point comes into each mesh's frame from 110 units away: a few float steps of
                // that distance is as alike as two ways of getting there can be.
                if (oursMoved != plainMoved || (ours[i] - p.positions[i]).Length() > 1e-4f)
                {
                    std::fprintf(stderr, "bench_Damage: mesh %d vertex %zu differs from the plain loop: (%.9g %.9g %.9g) against (%.9g %.9g %.9g) from (%.9g %.9g %.9g)\n", int(m), i, ours[i].x, ours[i].y, ours[i].z, p.positions[i].x, p.positions[i].y, p.positions[i].z, p.original[i].x, p.original[i].y, p.original[i].z);
                    std::abort();
                }
                moved += oursMoved;
            }
        }
        if (moved < vertices / 10)
        {
            std::fprintf(stderr, "bench_Damage: the impact moves only %d of %d vertices\n", int(moved), int(vertices));
            std::abort();
        }
        Restore();
    }
};

TScene& Scene()
{
    static TScene s_Scene;
    return s_Scene;
}

void BM_CrushPass_Own(benchmark::State& state)
{
    TScene& scene = Scene();
    double ours = 0.0, reference = 0.0;
    for (auto _ : state)
    {
        scene.Restore();
        double t0 = bench_ThreadSeconds();
        scene.Own();
        double t1 = bench_ThreadSeconds();
        ours += t1 - t0;
        state.SetIterationTime(t1 - t0);
        t0 = bench_ThreadSeconds();
        scene.Reference();
        t1 = bench_ThreadSeconds();
        reference += t1 - t0;
        benchmark::DoNotOptimize(scene.plain.data());
        benchmark::ClobberMemory();
    }
    const double passes = double(state.iterations());
    state.counters["us/pass"] = ours * 1e6 / passes;
    state.counters["reference us/pass"] = reference * 1e6 / passes;
    state.counters["time x reference"] = reference > 0.0 ? ours / reference : 0.0;
    state.counters["vertices"] = double(scene.vertices);
    state.counters["moved"] = double(scene.moved);
}
BENCHMARK(BM_CrushPass_Own)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CrushPass_Reference(benchmark::State& state)
{
    TScene& scene = Scene();
    for (auto _ : state)
    {
        scene.Restore();
        const double t0 = bench_ThreadSeconds();
        scene.Reference();
        state.SetIterationTime(bench_ThreadSeconds() - t0);
        benchmark::DoNotOptimize(scene.plain.data());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = double(scene.vertices);
}
BENCHMARK(BM_CrushPass_Reference)->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace
