// The dynamics tool's crate drop, run in the test's own process on the demo block generated into a
// temporary game folder: where the crates start, the pose hash, and that a run from Init always ends
// on the same poses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "tests/common/AssetFolder.h"
#include "tools/demogen/DemoCity.h"
#include "tools/dynsim/DynsimScene.h"

namespace
{
// The determinism scene: 20 crates (the first five columns), 100 steps.
constexpr int32_t kCrates = 20;
constexpr int32_t kSteps = 100;
// The final poses' hash of that scene. It changes only with a deliberate change of the step, said in
// the commit that changes it.
constexpr uint64_t kGoldenHash = 0x8aac1fcaed0117c7ull;

class DynsimScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_GT(demo_WriteFiles(m_Folders.Root() + "/game", error), 0) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        m_pSurfaces = std::make_unique<TDynsimSurfaces>();
    }
    void TearDown() override { m_pSurfaces.reset(); }

    static std::vector<Pose> Run(int32_t crates, int32_t steps)
    {
        TDynsimScene scene(crates);
        for (int32_t i = 0; i < steps; ++i)
            scene.Step();
        return scene.Poses();
    }

    TestGameFolders m_Folders{"bkn_dynsim_scene"};
    std::unique_ptr<TDynsimSurfaces> m_pSurfaces;
};

float TurnAngle(const Quat& q)
{
    return 2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w)));
}
}  // namespace

// Columns of four on a 5 x 5 grid 1.25 apart around the block's centre, at heights 1, 2.5, 4 and 5.5,
// each turned by at most 0.3 rad; a smaller scene is the start of the larger one.
TEST(DynsimStart, CratesStandInColumnsOfFourTurnedALittle)
{
    const std::vector<Pose> poses = dynsim_StartPoses(DYNSIM_MAX_CRATES);
    ASSERT_EQ(poses.size(), size_t(100));
    const float heights[4] = {1.0f, 2.5f, 4.0f, 5.5f};
    float largest = 0.0f;
    for (int32_t i = 0; i < 100; ++i)
    {
        SCOPED_TRACE(testing::Message() << "crate " << i);
        const int32_t column = i / 4;
        EXPECT_EQ(poses[i].pos.x, 1.25f * float(column % 5 - 2));
        EXPECT_EQ(poses[i].pos.z, 1.25f * float(column / 5 - 2));
        EXPECT_EQ(poses[i].pos.y, heights[i % 4]);
        const Quat& q = poses[i].q;
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
        const float angle = TurnAngle(q);
        EXPECT_LE(angle, 0.3f + 1e-5f);
        largest = std::fmax(largest, angle);
    }
    // The turns spread over the range rather than all being nil.
    EXPECT_GT(largest, 0.25f);
    // Inside the block, clear of its buildings.
    EXPECT_LT(2.5f + 0.5f, DEMO_BLOCK_HALF);

    const std::vector<Pose> few = dynsim_StartPoses(kCrates);
    ASSERT_EQ(few.size(), size_t(kCrates));
    EXPECT_EQ(std::memcmp(few.data(), poses.data(), sizeof(Pose) * few.size()), 0);
}

// FNV-1a 64 over the poses' bytes in order, against values worked out apart from the code.
TEST(DynsimStart, TheHashIsFnv1aOverEachPosesBytes)
{
    struct Case
    {
        const char* name;
        std::vector<Pose> poses;
        uint64_t hash;
    };
    Pose zero;
    std::memset(&zero, 0, sizeof(zero));
    Pose some;
    some.q.Set(0, 0, 0, 1);
    some.pos = Vec3{1.5f, -2.0f, 3.0f};
    const Case cases[] = {
        {"no poses", {}, 0xcbf29ce484222325ull},
        {"one zero pose", {zero}, 0x17d9c15239d081d5ull},
        {"identity turn at (1.5, -2, 3)", {some}, 0x608ab4a3e05df405ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dynsim_HashPoses(c.poses), c.hash);
    }
    // Order matters.
    EXPECT_NE(dynsim_HashPoses({zero, some}), dynsim_HashPoses({some, zero}));
}

TEST_F(DynsimScene, TheSceneRefusesMoreCratesThanItsColumnsHold)
{
    for (int32_t count : {0, -1, DYNSIM_MAX_CRATES + 1})
    {
        SCOPED_TRACE(count);
        EXPECT_THROW({ TDynsimScene scene(count); }, ErrorException);
    }
}

// The step's figures: a crate in the air makes no rows and one pass; landed ones rows in two passes,
// islands within the solver's limit; the pools only grow.
TEST_F(DynsimScene, TheStepsFiguresFollowTheDrop)
{
    {
        // One crate, its bottom a third of a unit above the floor, touches nothing in its first step.
        TDynsimScene one(1);
        one.Step();
        EXPECT_EQ(TDynamics::GetStepStats().passes, 1);
        EXPECT_EQ(TDynamics::GetStepStats().contactRows, 0);
        EXPECT_EQ(TDynamics::GetStepStats().largestIsland, 0);
    }
    TDynsimScene scene(kCrates);
    int32_t blocks = TDynamics::GetPoolBlocks();
    int32_t landed = 0;
    for (int32_t i = 0; i < 50; ++i)
    {
        scene.Step();
        const TDynamicsStepStats& s = TDynamics::GetStepStats();
        SCOPED_TRACE(testing::Message() << "step " << i);
        EXPECT_EQ(s.passes, s.contactRows > 0 ? 2 : 1);
        EXPECT_LE(s.largestIsland, 100);
        EXPECT_LE(s.largestIsland, s.contactRows);
        landed += s.contactRows > 0;
        EXPECT_GE(TDynamics::GetPoolBlocks(), blocks);
        blocks = TDynamics::GetPoolBlocks();
    }
    EXPECT_GT(landed, 30);
    EXPECT_GT(blocks, 0);
}

// Two runs from Init end on byte-identical poses, whatever the heap holds around the second one (a
// step that ordered anything by address would differ), and on the golden hash.
TEST_F(DynsimScene, ARunFromInitEndsOnTheSamePosesEveryTime)
{
    const std::vector<Pose> first = Run(kCrates, kSteps);
    EXPECT_EQ(TDynamics::CountList(DYN_LIST_SIMULATED), 0);

    // Allocations of odd sizes kept alive through the second run move its bodies elsewhere.
    std::vector<std::unique_ptr<uint8_t[]>> ballast;
    for (int32_t i = 0; i < 200; ++i)
        ballast.push_back(std::make_unique<uint8_t[]>(size_t(24 + 40 * (i % 7))));
    const std::vector<Pose> second = Run(kCrates, kSteps);

    ASSERT_EQ(first.size(), size_t(kCrates));
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(Pose)), 0) << "crate " << i;
    // The crates moved: the drop is not a run that did nothing.
    const std::vector<Pose> start = dynsim_StartPoses(kCrates);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_LT(first[i].pos.y, start[i].pos.y - 0.2f) << "crate " << i;
    EXPECT_EQ(dynsim_HashPoses(first), kGoldenHash)
        << std::hex << "hash 0x" << dynsim_HashPoses(first) << " (golden 0x" << kGoldenHash << ")";
}

// The first five columns dropped for the tool's fifteen seconds: every crate ends on the floor, none
// sunk into it, and all but a couple frozen.
TEST_F(DynsimScene, TwentyCratesRestOnTheFloorWithinFifteenSeconds)
{
    TDynsimScene scene(kCrates);
    for (int32_t i = 0; i < DYNSIM_DEFAULT_STEPS; ++i)
        scene.Step();
    for (int32_t i = 0; i < scene.Count(); ++i)
    {
        const Vec3& at = scene.Crate(i).m_pose.pos;
        // A unit crate's centre is at least 0.5 above the floor it lies on.
        EXPECT_GT(at.y, 0.49f) << "crate " << i << " sunk into the floor";
        EXPECT_LT(at.y, 3.0f) << "crate " << i;
        EXPECT_LT(std::fabs(at.x) + std::fabs(at.z), 20.0f) << "crate " << i << " thrown off";
    }
    EXPECT_GE(scene.Frozen(), kCrates - 2);
    EXPECT_LT(scene.MaxSpeed(), 0.5f);
}
