// Line tests on the demo block's static collision mesh against the same triangles in Bullet's
// bounding-volume tree: 10,000 fixed segments, each ray one item.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <time.h>

#include "bench/BenchClock.h"
#include "library/collision/TCollisionMesh.h"
#include "library/foundation/Random.h"
#include "library/foundation/TBuffer.h"
#include "tools/demogen/DemoCity.h"

namespace
{
// Also the number of items each timed iteration reports for one side.
constexpr int32_t kSegments = 10000;
// Compared against fractions of a segment's length, not distances: on a segment 100 long it allows
// the two hit points to lie 0.01 apart.
constexpr float kFractionTolerance = 1e-4f;

struct Segment
{
    Vec3 start, end;
};

float Uniform(float low, float high)
{
    // A draw of 0 gives low and a draw of 32767 gives high, so both ends can come up.
    return low + (high - low) * float(rnd_Rand()) / 32767.0f;
}

// Starts over the ground and a little beyond it, up to above the tallest roof; directions spread over
// the sphere; lengths 1 to 100.
std::vector<Segment> MakeSegments()
{
    // Seeding before the first draw makes every run test the same segments; adding or reordering a
    // draw below changes all that follow it.
    rnd_Seed(1);
    std::vector<Segment> out;
    out.reserve(kSegments);
    const float reach = DEMO_GROUND_HALF + 5.0f;
    for (int32_t i = 0; i < kSegments; ++i)
    {
        // Braces evaluate their arguments left to right, so x, y and z take their draws in the
        // same order with every compiler.
        const Vec3 start{Uniform(-reach, reach), Uniform(0.0f, 40.0f), Uniform(-reach, reach)};
        // A uniform height on the unit sphere with a uniform angle about the axis covers its
        // surface evenly; two uniform angles would crowd the poles.
        const float cz = Uniform(-1.0f, 1.0f);
        const float phi = Uniform(0.0f, 2.0f * std::numbers::pi_v<float>);
        // Keeps dir at unit length: cz = 0.6 gives r = 0.8. The clamp stops rounding from handing
        // sqrt a negative number.
        const float r = std::sqrt(std::fmax(0.0f, 1.0f - cz * cz));
        const Vec3 dir{r * std::cos(phi), cz, r * std::sin(phi)};
        // dir has unit length, so the last draw is the segment's length.
        out.push_back({start, start + dir * Uniform(1.0f, 100.0f)});
    }
    return out;
}

btVector3 Bt(const Vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

// Both sides of the comparison, made once and checked to agree before anything is timed.
struct Scene
{
    std::unique_ptr<TCollisionMesh> own;
    std::vector<Segment> segments;

    // Bullet keeps plain pointers from the world down to these triangles. Members are destroyed in
    // reverse order, so the world must stay declared after everything it points to.
    btTriangleMesh triangles;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    btCollisionObject object;
    btDefaultCollisionConfiguration configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    btDbvtBroadphase broadphase;
    std::unique_ptr<btCollisionWorld> world;

    std::string error;  // empty when the two agree
    int32_t hits = 0;

    Scene()
    {
        for (const TDemoFile& f : demo_BuildFiles())
        {
            // Matches the end of the path. The size test comes first because the subtraction below
            // is unsigned and would wrap for a shorter path.
            if (f.path.size() >= std::string(DEMO_CITY_COLLISION_MESH).size() &&
                f.path.compare(f.path.size() - std::string(DEMO_CITY_COLLISION_MESH).size(), std::string::npos,
                               DEMO_CITY_COLLISION_MESH) == 0)
                own = std::make_unique<TCollisionMesh>(TBuffer(f.bytes.data(), int32_t(f.bytes.size())),
                                                       DEMO_CITY_COLLISION_MESH, nullptr);
        }
        if (!own)
        {
            error = "the demo has no collision mesh";
            return;
        }
        // Every polygon's fan, as the mesh itself splits it.
        const AABox everything{{0, 0, 0}, {1e6f, 1e6f, 1e6f}};
        TCollisionTriangle* list = own->GetTrianglesInBox(everything);
        int32_t count = 0;
        for (const TCollisionTriangle* t = list; t; t = t->next, ++count)
            triangles.addTriangle(Bt(t->a), Bt(t->b), Bt(t->c), false);
        // The triangles have been copied into Bullet's mesh by now, so the list can go.
        col_FreeTriangles(&list);
        if (count == 0)
        {
            error = "the collision mesh holds no triangles";
            return;
        }
        // The constructor builds the tree from the triangles present now, so they must all be
        // added before this.
        shape = std::make_unique<btBvhTriangleMeshShape>(&triangles, true);
        object.setCollisionShape(shape.get());
        dispatcher = std::make_unique<btCollisionDispatcher>(&configuration);
        world = std::make_unique<btCollisionWorld>(dispatcher.get(), &broadphase, &configuration);
        world->addCollisionObject(&object);
        world->updateAabbs();

        segments = MakeSegments();
        for (size_t i = 0; i < segments.size(); ++i)
        {
            const Segment& s = segments[i];
            const TCollisionHit a = own->LineTest(s.start, s.end, false);
            btCollisionWorld::ClosestRayResultCallback b(Bt(s.start), Bt(s.end));
            world->rayTest(Bt(s.start), Bt(s.end), b);
            const bool ownHit = a.m_kind == COL_HIT_IMPACT;
            // A miss counts as the full segment, 1.0, so the test below also requires our own
            // fraction to be about 1 on a miss.
            const float bulletFraction = b.hasHit() ? float(b.m_closestHitFraction) : 1.0f;
            // Fractions of 0.5000 and 0.5002 differ by 2e-4 and fail; so does a hit on one side
            // only, however close the fractions.
            if (ownHit != b.hasHit() || std::fabs(a.m_fraction - bulletFraction) > kFractionTolerance)
            {
                char text[256];
                std::snprintf(text, sizeof(text), "segment %zu: own %s at %.6f, Bullet %s at %.6f", i,
                              ownHit ? "hit" : "miss", double(a.m_fraction), b.hasHit() ? "hit" : "miss",
                              double(bulletFraction));
                error = text;
                return;
            }
            hits += ownHit;
        }
    }
    ~Scene()
    {
        // The world is still null when the constructor returned early. Removal happens here, while
        // the broadphase and dispatcher it uses still exist.
        if (world)
            world->removeCollisionObject(&object);
    }
};

Scene& GetScene()
{
    // Built on the first call and shared by the three benchmarks, so the comparison runs once,
    // before the first timed loop.
    static Scene scene;
    return scene;
}

bool Ready(benchmark::State& state)
{
    const Scene& scene = GetScene();
    if (!scene.error.empty())
    {
        // The caller must return without entering its loop after this.
        state.SkipWithError(("the line tests disagree: " + scene.error).c_str());
        return false;
    }
    state.counters["hits"] = double(scene.hits);
    return true;
}

void BM_RayDemoBlock_Own(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const Scene& scene = GetScene();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const Segment& s : scene.segments)
            sum += scene.own->LineTest(s.start, s.end, false).m_fraction;
        // Using the sum keeps the compiler from dropping the line tests as dead work.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.segments.size()));
}
BENCHMARK(BM_RayDemoBlock_Own);

void BM_RayDemoBlock_Bullet(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Scene& scene = GetScene();
    for (auto _ : state)
    {
        btScalar sum = 0;
        for (const Segment& s : scene.segments)
        {
            const btVector3 from = Bt(s.start), to = Bt(s.end);
            // Made afresh for each ray: the callback holds the closest fraction so far, and a
            // reused one would cut later rays short at an earlier hit.
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            scene.world->rayTest(from, to, hit);
            sum += hit.m_closestHitFraction;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.segments.size()));
}
BENCHMARK(BM_RayDemoBlock_Bullet);

// Both sides in one iteration, timed apart, so that they see the same machine load: "x Bullet" is
// the speed of the mesh's line test as a multiple of Bullet's (Bullet's time over ours).
void BM_RayDemoBlock_OwnVsBullet(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Scene& scene = GetScene();
    double own = 0.0, peer = 0.0;
    for (auto _ : state)
    {
        const double t0 = bench_ThreadSeconds();
        float ownSum = 0.0f;
        for (const Segment& s : scene.segments)
            ownSum += scene.own->LineTest(s.start, s.end, false).m_fraction;
        // One reading ends our part and starts Bullet's, so no time falls between them.
        const double t1 = bench_ThreadSeconds();
        btScalar peerSum = 0;
        for (const Segment& s : scene.segments)
        {
            const btVector3 from = Bt(s.start), to = Bt(s.end);
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            scene.world->rayTest(from, to, hit);
            peerSum += hit.m_closestHitFraction;
        }
        const double t2 = bench_ThreadSeconds();
        own += t1 - t0;
        peer += t2 - t1;
        // Both sums are consumed after the last clock reading, outside either side's time.
        benchmark::DoNotOptimize(ownSum);
        benchmark::DoNotOptimize(peerSum);
    }
    const double rays = double(state.iterations()) * double(scene.segments.size());
    state.counters["own ns"] = own * 1e9 / rays;
    state.counters["Bullet ns"] = peer * 1e9 / rays;
    // With 0.02 s for ours and 0.03 s for Bullet's this gives 1.5; zero stands for a time too
    // short to measure.
    state.counters["x Bullet"] = own > 0.0 ? peer / own : 0.0;
    state.SetLabel("speed as a multiple of Bullet's (goal x Bullet >= 1.0)");
    // Doubled because each segment is tested once by each side.
    state.SetItemsProcessed(state.iterations() * int64_t(scene.segments.size()) * 2);
}
BENCHMARK(BM_RayDemoBlock_OwnVsBullet)->Unit(benchmark::kMicrosecond);
}  // namespace
