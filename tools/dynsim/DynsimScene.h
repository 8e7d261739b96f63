#pragma once
// The crate drop of the dynamics tool, shared by the tool, the viewer, the tests and the benchmark so
// that all of them run one scene: crates in columns of four at the middle of the demo block, dropped
// onto its floor and stepped the way every owner steps its bodies (each body's own step, then the
// world's).
//
// Columns stand in a 5 x 5 grid 1.25 apart around the block's centre, filled row by row; crate i is
// crate i % 4 of column i / 4, its centre at height 1, 2.5, 4 or 5.5. Each is turned by up to 0.3 rad
// about an axis drawn from rnd_Rand seeded with 1, so that they land on each other, topple and rest.
//
// Needs the asset manager on a folder holding the demo block (its collision, its physics bounds and
// the crate); the scene makes and ends the dynamics world itself.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "library/collision/SurfaceAttributes.h"
#include "library/collision/TAttributeIndexFactory.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"
#include "library/foundation/dbg.h"
#include "library/math/MathTypes.h"
#include "tools/demogen/DemoCity.h"

constexpr float DYNSIM_STEP = 0.04f;
constexpr int32_t DYNSIM_GRID_SIDE = 5;
constexpr int32_t DYNSIM_COLUMN_HEIGHT = 4;
constexpr int32_t DYNSIM_MAX_CRATES = DYNSIM_GRID_SIDE * DYNSIM_GRID_SIDE * DYNSIM_COLUMN_HEIGHT;
constexpr float DYNSIM_COLUMN_SPACING = 1.25f;
constexpr float DYNSIM_LEVELS[DYNSIM_COLUMN_HEIGHT] = {1.0f, 2.5f, 4.0f, 5.5f};
constexpr float DYNSIM_MAX_TURN = 0.3f;
constexpr uint32_t DYNSIM_SEED = 1;
// The tool's default: 15 s.
constexpr int32_t DYNSIM_DEFAULT_STEPS = 375;

static_assert(sizeof(Pose) == 28, "the scene's hash reads a pose as its 28 bytes");

// The start poses of count crates (1 to DYNSIM_MAX_CRATES); the same for every caller. Reseeds the
// program's random sequence.
inline std::vector<Pose> dynsim_StartPoses(int32_t count)
{
    rnd_Seed(DYNSIM_SEED);
    const auto unit = [] { return float(rnd_Rand()) / float(RND_MAX); };
    std::vector<Pose> poses;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t column = i / DYNSIM_COLUMN_HEIGHT;
        const int32_t level = i % DYNSIM_COLUMN_HEIGHT;
        const float half = 0.5f * float(DYNSIM_GRID_SIDE - 1);
        const float x = (float(column % DYNSIM_GRID_SIDE) - half) * DYNSIM_COLUMN_SPACING;
        const float z = (float(column / DYNSIM_GRID_SIDE) - half) * DYNSIM_COLUMN_SPACING;
        // An axis uniform over the sphere: a point of the cube kept when it lies inside the ball.
        Vec3 axis{0, 0, 0};
        float length = 0.0f;
        do
        {
            axis = Vec3{2.0f * unit() - 1.0f, 2.0f * unit() - 1.0f, 2.0f * unit() - 1.0f};
            length = axis.Length();
        } while (!(length > 0.05f && length <= 1.0f));
        axis = axis * (1.0f / length);
        const float angle = DYNSIM_MAX_TURN * unit();
        const float s = std::sin(0.5f * angle);
        Pose pose;
        pose.q.Set(axis.x * s, axis.y * s, axis.z * s, std::cos(0.5f * angle));
        pose.pos = Vec3{x, DYNSIM_LEVELS[level], z};
        poses.push_back(pose);
    }
    return poses;
}

// FNV-1a 64 over each pose's 28 bytes, in body order.
inline uint64_t dynsim_HashPoses(const std::vector<Pose>& poses)
{
    uint64_t hash = 14695981039346656037ull;
    for (const Pose& pose : poses)
    {
        uint8_t bytes[sizeof(Pose)];
        std::memcpy(bytes, &pose, sizeof(Pose));
        for (uint8_t b : bytes)
        {
            hash ^= b;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// Blocks taken by the step's pools so far (they are never given back before exit).
inline int32_t dynsim_PoolBlocks()
{
    return TDynamics::GetPoolBlocks();
}

// The surface attributes the way the game's start-up installs them, for callers without it (tests and
// the benchmark), so that the floor's contacts read the same attributes as the tool's.
class TDynsimSurfaces
{
public:
    TDynsimSurfaces()
    {
        col_InitSurfaceAttributes();
        g_pAttributeIndexFactory = &m_Loader;
    }
    ~TDynsimSurfaces()
    {
        g_pAttributeIndexFactory = nullptr;
        col_ShutdownSurfaceAttributes();
    }
    TDynsimSurfaces(const TDynsimSurfaces&) = delete;
    TDynsimSurfaces& operator=(const TDynsimSurfaces&) = delete;

private:
    TSurfaceAttributeLoader m_Loader;
};

class TDynsimScene
{
public:
    // The world from the block's bounds file, the block's static collision, and count crates placed
    // and activated in index order.
    explicit TDynsimScene(int32_t count) : m_Name(DEMO_CRATE_BODY)
    {
        if (count < 1 || count > DYNSIM_MAX_CRATES)
            dbg_ThrowError("dynsim: %d crates asked, the scene holds 1 to %d\n", int(count), int(DYNSIM_MAX_CRATES));
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
        const TBuffer block = GetAsset(DEMO_CRATE_BODY);
        const std::vector<Pose> poses = dynsim_StartPoses(count);
        for (const Pose& pose : poses)
        {
            auto crate = std::make_unique<TRigidBody>();
            crate->InitFromDesc(block.GetData(), block.Size(), DEMO_CRATE_BODY);
            crate->m_pName = &m_Name;
            crate->SetPose(pose);
            crate->Activate();
            m_Crates.push_back(std::move(crate));
        }
    }
    ~TDynsimScene()
    {
        m_Crates.clear();
        m_pFloor.reset();
        TDynamics::Shutdown();
    }
    TDynsimScene(const TDynsimScene&) = delete;
    TDynsimScene& operator=(const TDynsimScene&) = delete;

    // One fixed step: every crate's own step (a frozen crate's does nothing), then the world's.
    void Step()
    {
        for (const auto& crate : m_Crates)
            crate->Step(DYNSIM_STEP);
        TDynamics::Step(DYNSIM_STEP);
        ++m_Steps;
    }

    int32_t Count() const { return int32_t(m_Crates.size()); }
    int32_t Steps() const { return m_Steps; }
    TRigidBody& Crate(int32_t i) const { return *m_Crates[size_t(i)]; }

    std::vector<Pose> Poses() const
    {
        std::vector<Pose> out;
        for (const auto& crate : m_Crates)
            out.push_back(crate->m_pose);
        return out;
    }
    uint64_t Hash() const { return dynsim_HashPoses(Poses()); }
    // Crates out of the simulated list: frozen by the step after their rest.
    int32_t Frozen() const
    {
        int32_t n = 0;
        for (const auto& crate : m_Crates)
            n += !crate->IsSimulated();
        return n;
    }
    float MaxSpeed() const
    {
        float top = 0.0f;
        for (const auto& crate : m_Crates)
            top = std::fmax(top, crate->m_velocity.Length());
        return top;
    }
    float MinY() const
    {
        float low = m_Crates.empty() ? 0.0f : m_Crates[0]->m_pose.pos.y;
        for (const auto& crate : m_Crates)
            low = std::fmin(low, crate->m_pose.pos.y);
        return low;
    }

private:
    TString m_Name;
    std::unique_ptr<TStaticCollision> m_pFloor;
    std::vector<std::unique_ptr<TRigidBody>> m_Crates;
    int32_t m_Steps = 0;
};
