// Crates at rest: what a resting crate costs per step, and the second pass's refresh of the first
// pass's patch rows between two bodies.
#include "library/dynamics/ContactRowsInternal.h"
#include "library/dynamics/TContactRow.h"
#include "tests/dynamics/StepTestUtil.h"

using steptest::At;
using steptest::kDt;

namespace
{
class RestingCrateTest : public steptest::StepWorld
{
protected:
    // Every body's own step, then the world's, n times.
    void Run(int32_t n)
    {
        for (int32_t s = 0; s < n; ++s)
        {
            for (const auto& body : bodies)
                body->Step(kDt);
            TDynamics::Step(kDt);
        }
    }
};

// Pass 1 aims a kept patch row at A's own point velocity along the normal: a crate lying on a crate
// that the first pass left sinking is not held by a row that sees no relative motion.
TEST_F(RestingCrateTest, PassOneAimsKeptPatchRowsAtTheFirstBodysOwnVelocity)
{
    TRigidBody* top = Box(At(0, 1.5f, 0), Vec3{0, 0, 0}, 1.0f);
    TRigidBody* below = Box(At(0, 0.5f, 0), Vec3{0, 0, 0}, 1.0f);
    TBodyIsland* islands = nullptr;
    const Vec3 up{0, 1, 0};
    const Vec3 point{0.5f, 1.0f, 0.5f};
    ASSERT_NE(dyn_MakeContactRow(&islands, top, below, up, point, 0, 0.0f, DYN_TARGET_BODY_PATCH_OTHER, true, true), nullptr);
    ASSERT_NE(dyn_MakeContactRow(&islands, top, nullptr, up, point, 0, 0.25f, DYN_TARGET_STATIC_PATCH, true, true), nullptr);
    dyn_EndPass(&islands);
    ASSERT_EQ(dyn_PersistentRowCount(), 2);

    // Both sink together and the top one turns: the pair has no relative normal velocity.
    top->m_velocity = Vec3{0, -0.4f, 0};
    top->m_angularVelocity = Vec3{0, 0, 1.0f};
    below->m_velocity = Vec3{0, -0.4f, 0};
    below->m_angularVelocity = Vec3{0, 0, 1.0f};
    dyn_RefreshPersistentRows(&islands);
    const float own = DotProduct(top->GetPointVelocity(point), up);
    ASSERT_NE(islands, nullptr);
    int32_t rows = 0;
    for (TContactRow* row = islands->firstRow; row; row = row->next, ++rows)
        EXPECT_FLOAT_EQ(row->target, own + row->surfaceTerm) << (row->bodyB ? "against a body" : "against the world");
    EXPECT_EQ(rows, 2);
    dyn_EndPass(&islands);
    dyn_ReleasePersistentRows();
}

// A crate resting flat on a flat floor makes its four lower corners' impacts in pass 0 and nothing in
// pass 1, and freezes after its four seconds of rest.
TEST_F(RestingCrateTest, ACrateOnTheFloorMakesFourRowsAStepAndFreezes)
{
    Floor(0.0f);
    TRigidBody* crate = Box(At(0, 0.6f, 0), Vec3{0, 0, 0}, 1.0f);
    Run(25);
    ASSERT_TRUE(crate->IsSimulated());
    Run(1);
    const TDynamicsStepStats& stats = TDynamics::GetStepStats();
    EXPECT_EQ(stats.passes, 2);
    EXPECT_EQ(stats.contactRows, 4);
    EXPECT_NEAR(crate->m_pose.pos.y, 0.5f, 0.02f);
    Run(125);
    EXPECT_FALSE(crate->IsSimulated());
    EXPECT_NEAR(crate->m_pose.pos.y, 0.5f, 0.02f);
}
}  // namespace
