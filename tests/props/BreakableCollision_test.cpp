// Breakables in the level's static collision: built by the breakable holder through the installed
// loader, answering the world's queries, and cracked or shattered by a body that strikes them in the
// dynamics step.
#include <gtest/gtest.h>

#include <memory>

#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TBreakableLoader.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TReplayStream.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/dynamics/DynamicsTestUtil.h"
#include "tests/props/BreakableTestUtil.h"

using namespace brktest;

namespace
{
// Puts panes into the static collision through TBreakableCollision and checks them from outside,
// by line and sweep queries and by a moving body. The fixture installs the loader first, Register
// then writes a description and makes the holder, and the tests reach the breakable through the
// holder's m_pObject. The strike test also needs the replay stream and the dynamics set up before
// the holder is made, and takes them down after it is gone.
class BreakableCollisionTest : public BreakableTest
{
protected:
    void SetUp() override
    {
        BreakableTest::SetUp();
        TBreakable::InstallLoader();
    }
    // The loader goes when the test ends.
    ScopedGlobal<TBreakableLoader*> m_KeepLoader{g_pBreakableLoader};
    // The holder of a breakable of panes under one material of the kind.
    std::unique_ptr<TBreakableCollision> Register(const std::vector<std::vector<THieMeshVertex>>& panes, int32_t kind)
    {
        // The description has to be written before the holder is made from it. All the panes share
        // this one material, so the kind applies to each of them.
        WriteBreakable(OneMeshGeometry("fence"), {panes}, {Material{"fence", kind, "NONE", 1.0f, 4.0f, 0.5f}});
        return std::make_unique<TBreakableCollision>("brk.txt");
    }
};
}  // namespace

TEST_F(BreakableCollisionTest, TheHolderBuildsItThroughTheLoaderAndTheWorldQueriesReachIt)
{
    // The list is global, so the test compares against the count it finds instead of assuming an
    // empty list.
    const int32_t before = TBreakableCollision::GetList().Count();
    {
        auto holder = Register({Pane(10.0f), Pane(30.0f)}, 2);
        EXPECT_EQ(TBreakableCollision::GetList().Count(), before + 1);
        // The holder's object is checked for its real type: a null here means the loader built
        // something other than a TBreakable.
        auto* breakable = dynamic_cast<TBreakable*>(holder->m_pObject);
        ASSERT_NE(breakable, nullptr);
        EXPECT_EQ(breakable->GetPieceCount(), 2);

        const TCollisionHit line = TBreakableCollision::LineTest(Vec3{0, 1, 0}, Vec3{40, 1, 0}, false);
        ASSERT_EQ(line.m_kind, COL_HIT_IMPACT);
        // The first pane stands at x = 10 on a segment 40 long: 10 / 40 = 0.25. The feature is the
        // index of the piece hit.
        EXPECT_NEAR(line.m_fraction, 0.25f, 1e-5f);
        EXPECT_EQ(line.m_feature, 0u);
        const TCollisionHit world = TDynamics::LineTestWorld(Vec3{40, 1, 0}, Vec3{0, 1, 0});
        ASSERT_EQ(world.m_kind, COL_HIT_IMPACT);
        EXPECT_NEAR(world.m_fraction, 0.25f, 1e-5f);
        // Run backwards, the segment meets the pane at x = 30 first, again after 10 of 40 units,
        // so only the feature tells the two hits apart.
        EXPECT_EQ(world.m_feature, 1u);
        const TCollisionHit sweep = TDynamics::SweepTestWorld(Vec3{0, 1, 0}, Vec3{40, 1, 0}, 0.5f);
        ASSERT_EQ(sweep.m_kind, COL_HIT_IMPACT);
        // The sphere's centre stops one radius short of the pane: (10 - 0.5) / 40 = 0.2375.
        EXPECT_NEAR(sweep.m_fraction, 9.5f / 40.0f, 1e-4f) << "the sphere touches the first pane";
    }
    EXPECT_EQ(TBreakableCollision::GetList().Count(), before) << "the holder leaves the list with its object";
    EXPECT_EQ(m_pPolygons->released, std::vector<std::string>{"fence"});
}

struct StrikeCase
{
    const char* name;
    int32_t kind;
    uint32_t expectState;
    // Also gives the expected standing count, 1 or 0, as there is a single pane.
    bool expectDrawn;
    bool expectRayHit;
    float expectUShift;  // the texture quadrant of the new state
    float expectVShift;
};

class BreakableStrikeTest : public BreakableCollisionTest, public ::testing::WithParamInterface<StrikeCase>
{
};

TEST_P(BreakableStrikeTest, ABodyStrikingAPaneBreaksItInTheStep)
{
    const StrikeCase& c = GetParam();
    TReplayStream stream;
    // The global points at a local object, so it has to be cleared before this function returns.
    g_pReplayStream = &stream;
    TDynamics::Init("", 0.0f);
    {
        // Crack speed 1, break speed 4: a crate at 5 units a second shatters a brittle pane (kind 2)
        // and breaks a glass one (kind 3), which stays standing with its broken look.
        auto holder = Register({Pane(0.0f, 0x336699)}, c.kind);
        auto* breakable = static_cast<TBreakable*>(holder->m_pObject);
        // A copy, not a reference: the strike changes the piece's vertices in place, and the
        // shifts below are measured from these values.
        const TBreakableVertex intact = breakable->GetPiece(0).vertices[0];
        std::unique_ptr<TRigidBody> crate(dyntest::MakeBody(10.0f, Vec3{0.5f, 0.5f, 0.5f}));
        crate->Activate();
        crate->SetPose(Pose{{0, 0, 0, 1}, {-0.6f, 1.0f, 0.0f}});
        crate->m_velocity = Vec3{5.0f, 0.0f, 0.0f};
        crate->m_angularVelocity = Vec3{0, 0, 0};
        // Moves the crate 5 * 0.04 = 0.2 along x, from -0.6 to -0.4, towards the pane at x = 0.
        crate->IntegratePose(0.04f);
        stream.BeginFrame(1.0f);
        TDynamics::Step(0.04f);
        stream.EndFrame();

        const TBreakablePiece& piece = breakable->GetPiece(0);
        EXPECT_EQ(piece.state.state, c.expectState);
        EXPECT_EQ(breakable->GetStandingCount(), c.expectDrawn ? 1 : 0);
        EXPECT_EQ(piece.vertices[0].colour, intact.colour) << "the damage moves texture coordinates only";
        EXPECT_FLOAT_EQ(piece.vertices[0].x, intact.x);
        // Each case shifts one coordinate by 0.49 and leaves the other alone: u for the shattered
        // pane, v for the broken one.
        EXPECT_FLOAT_EQ(piece.vertices[0].u, intact.u + c.expectUShift);
        EXPECT_FLOAT_EQ(piece.vertices[0].v, intact.v + c.expectVShift);

        // The renderer is set for this one draw only, so the calls counted below come from the
        // pane after the strike.
        g_pRender = m_pPolygons;
        breakable->Draw();
        g_pRender = nullptr;
        EXPECT_EQ(m_pPolygons->calls.size(), c.expectDrawn ? 1u : 0u);
        const TCollisionHit ray = TDynamics::LineTestWorld(Vec3{-5, 1, 0}, Vec3{5, 1, 0});
        // The crate still exists here, yet the shattered case expects no hit, so the query must
        // not report bodies.
        EXPECT_EQ(ray.m_kind, c.expectRayHit ? COL_HIT_IMPACT : COL_HIT_NONE);
        // The crate goes first, then the holder at the end of the block, and only then the
        // dynamics.
        crate.reset();
    }
    TDynamics::Shutdown();
    g_pReplayStream = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Strikes, BreakableStrikeTest,
                         ::testing::Values(StrikeCase{"BrittleShatters", 2, 0x002u, false, false, 0.49f, 0.0f},
                                           StrikeCase{"GlassBreaks", 3, 0x103u, true, true, 0.0f, 0.49f}),
                         [](const ::testing::TestParamInfo<StrikeCase>& info) { return std::string(info.param.name); });
