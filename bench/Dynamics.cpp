// The dynamics tool's drop of 100 crates onto the demo block's floor, 250 steps of 0.04 s an iteration
// (falling, colliding, resting), through TDynamics::Step and through Bullet's discrete dynamics world
// with the same start poses, masses and floor triangles. Making either world is not timed.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "bench/BenchClock.h"
#include "library/collision/TCollisionMesh.h"
#include "library/foundation/AssetMgr.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempDir.h"
#include "tools/demogen/DemoCity.h"
#include "tools/dynsim/DynsimScene.h"

namespace
{
constexpr int32_t kCrates = 100;
constexpr int32_t kSteps = 250;

btVector3 Bt(const Vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

// The demo block written into a temporary game folder and mounted, with the surface attributes, for
// the whole program; the floor's triangles for Bullet.
struct Assets
{
    TempDir folder{"bkn_bench_dynamics"};
    std::unique_ptr<TDynsimSurfaces> surfaces;
    btTriangleMesh triangles;
    std::string error;

    Assets()
    {
        if (demo_WriteFiles(folder.Path(), error) < 0)
            return;
        if (!MountAssetFolder(folder.Path()))
        {
            error = "the demo folder could not be mounted";
            return;
        }
        surfaces = std::make_unique<TDynsimSurfaces>();
        TCollisionMesh mesh(DEMO_CITY_COLLISION);
        const AABox everything{{0, 0, 0}, {1e6f, 1e6f, 1e6f}};
        TCollisionTriangle* list = mesh.GetTrianglesInBox(everything);
        int32_t count = 0;
        for (const TCollisionTriangle* t = list; t; t = t->next, ++count)
            triangles.addTriangle(Bt(t->a), Bt(t->b), Bt(t->c), false);
        col_FreeTriangles(&list);
        if (count == 0)
            error = "the floor holds no triangles";
    }
    ~Assets()
    {
        surfaces.reset();
        AssetMgr_Destroy();
    }
};

Assets& GetAssets()
{
    static Assets assets;
    return assets;
}

bool Ready(benchmark::State& state)
{
    const Assets& assets = GetAssets();
    if (!assets.error.empty())
    {
        state.SkipWithError(assets.error.c_str());
        return false;
    }
    return true;
}

// Bullet's side: crates of the same size, mass, friction and damping as ours on the same triangles.
struct BulletScene
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::unique_ptr<btBvhTriangleMeshShape> floorShape;
    std::unique_ptr<btRigidBody> floor;
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> crates;

    explicit BulletScene(btTriangleMesh& triangles)
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        floorShape = std::make_unique<btBvhTriangleMeshShape>(&triangles, true);
        floor = std::make_unique<btRigidBody>(0.0f, nullptr, floorShape.get());
        floor->setFriction(1.0f);
        world.addRigidBody(floor.get());
        btVector3 inertia;
        box.calculateLocalInertia(DEMO_CRATE_MASS, inertia);
        // Our integration damps v by e^(-0.02 dt) and the spin by e^(-0.25 dt); Bullet's by (1 - d)^dt.
        const float linear = 1.0f - std::exp(-0.02f), angular = 1.0f - std::exp(-0.25f);
        for (const Pose& p : dynsim_StartPoses(kCrates))
        {
            const btTransform start(btQuaternion(p.q.x, p.q.y, p.q.z, p.q.w), Bt(p.pos));
            motions.push_back(std::make_unique<btDefaultMotionState>(start));
            btRigidBody::btRigidBodyConstructionInfo info(DEMO_CRATE_MASS, motions.back().get(), &box, inertia);
            info.m_friction = 1.0f;
            info.m_linearDamping = linear;
            info.m_angularDamping = angular;
            crates.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(crates.back().get());
        }
    }
    ~BulletScene()
    {
        for (auto& c : crates)
            world.removeRigidBody(c.get());
        world.removeRigidBody(floor.get());
    }
    void Step() { world.stepSimulation(DYNSIM_STEP, 0); }
    int32_t Sleeping() const
    {
        int32_t n = 0;
        for (const auto& c : crates)
            n += c->getActivationState() == ISLAND_SLEEPING;
        return n;
    }
};

// What our side saw, summed over the runs and their steps.
struct OwnFigures
{
    double seconds = 0.0;
    double passes = 0.0;
    double contactRows = 0.0;
    double largestIsland = 0.0;  // the largest of any step
    double frozen = 0.0;         // at the end of each run
    double poolBlocks = 0.0;     // at the end of the last run
};

void RunOwn(benchmark::State& state, OwnFigures& figures)
{
    state.PauseTiming();
    auto scene = std::make_unique<TDynsimScene>(kCrates);
    state.ResumeTiming();
    double seconds = 0.0;
    for (int32_t i = 0; i < kSteps; ++i)
    {
        const double t0 = bench_ThreadSeconds();
        scene->Step();
        seconds += bench_ThreadSeconds() - t0;
        const TDynamicsStepStats& s = TDynamics::GetStepStats();
        figures.passes += s.passes;
        figures.contactRows += s.contactRows;
        figures.largestIsland = std::fmax(figures.largestIsland, double(s.largestIsland));
    }
    figures.seconds += seconds;
    state.PauseTiming();
    figures.frozen += scene->Frozen();
    figures.poolBlocks = dynsim_PoolBlocks();
    scene.reset();
    state.ResumeTiming();
}

double RunBullet(benchmark::State& state, double& sleeping)
{
    state.PauseTiming();
    auto scene = std::make_unique<BulletScene>(GetAssets().triangles);
    state.ResumeTiming();
    const double t0 = bench_ThreadSeconds();
    for (int32_t i = 0; i < kSteps; ++i)
        scene->Step();
    const double seconds = bench_ThreadSeconds() - t0;
    state.PauseTiming();
    sleeping += scene->Sleeping();
    scene.reset();
    state.ResumeTiming();
    return seconds;
}

void ReportOwn(benchmark::State& state, const OwnFigures& f)
{
    const double runs = double(state.iterations());
    const double steps = runs * kSteps;
    state.counters["ms/step"] = f.seconds * 1e3 / steps;
    state.counters["passes/step"] = f.passes / steps;
    state.counters["rows/step"] = f.contactRows / steps;
    state.counters["largest island"] = f.largestIsland;
    state.counters["frozen"] = f.frozen / runs;
    state.counters["pool blocks"] = f.poolBlocks;
}

void BM_Boxes100_Own(benchmark::State& state)
{
    if (!Ready(state))
        return;
    OwnFigures figures;
    for (auto _ : state)
        RunOwn(state, figures);
    ReportOwn(state, figures);
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_Boxes100_Own)->Unit(benchmark::kMillisecond);

void BM_Boxes100_Bullet(benchmark::State& state)
{
    if (!Ready(state))
        return;
    double seconds = 0.0, sleeping = 0.0;
    for (auto _ : state)
        seconds += RunBullet(state, sleeping);
    const double runs = double(state.iterations());
    state.counters["ms/step"] = seconds * 1e3 / (runs * kSteps);
    state.counters["sleeping"] = sleeping / runs;
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_Boxes100_Bullet)->Unit(benchmark::kMillisecond);

// Both sides in one iteration, timed apart, so that they see the same machine load: "time x Bullet"
// is our time per step over Bullet's (goal: at most 1.0).
void BM_Boxes100_OwnVsBullet(benchmark::State& state)
{
    if (!Ready(state))
        return;
    OwnFigures figures;
    double peer = 0.0, sleeping = 0.0;
    for (auto _ : state)
    {
        RunOwn(state, figures);
        peer += RunBullet(state, sleeping);
    }
    ReportOwn(state, figures);
    const double runs = double(state.iterations());
    state.counters["Bullet ms/step"] = peer * 1e3 / (runs * kSteps);
    state.counters["time x Bullet"] = peer > 0.0 ? figures.seconds / peer : 0.0;
    state.SetLabel("time per step as a multiple of Bullet's (goal time x Bullet <= 1.0)");
    state.SetItemsProcessed(state.iterations() * kSteps * 2);
}
BENCHMARK(BM_Boxes100_OwnVsBullet)->Unit(benchmark::kMillisecond);
}  // namespace
