/*
 * Tests how a rigid body is built, integrated, put to sleep, shared and torn down inside the
 * global dynamics world. Bodies are built from memory blocks, from text descriptors in a temporary
 * asset folder, or from another body, then driven by direct calls instead of a full world step.
 * The fixture starts the world before each test and expects it to be empty after shutdown, so a
 * body must leave every list, the registry and the grid when it is destroyed. Expected values are
 * worked out by hand from mass, dimensions, time step and damping.
 */
#include "library/dynamics/TRigidBody.h"

#include <cmath>
#include <limits>
#include <memory>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TDynamics.h"
#include "library/foundation/Random.h"
#include "tests/dynamics/DynamicsTestUtil.h"

using dyntest::MakeBody;

namespace
{
class RigidBodyTest : public ::testing::Test
{
protected:
    void SetUp() override { TDynamics::Init(nullptr, 0.0f); }
    // Locals of a test are destroyed before this runs, so a body still active at the end of a test
    // has to leave the world through its own destructor before the shutdown.
    void TearDown() override
    {
        TDynamics::Shutdown();
        dyntest::ExpectWorldEmpty();
    }
};

// Passed to a body as its user data. The callbacks are static because the body calls them as plain
// functions and hands back only that pointer.
struct Counter
{
    int wakes = 0;
    int sleeps = 0;
    static void Wake(void* p) { ++static_cast<Counter*>(p)->wakes; }
    static void Sleep(void* p) { ++static_cast<Counter*>(p)->sleeps; }
};
}  // namespace

TEST_F(RigidBodyTest, BlockGivesMassInertiaAndCentre)
{
    // The extents are halves, so the box measures 2 x 4 x 6. With mass 12 the factor mass / 12 is
    // 1, which gives a first inertia term of 16 + 36 = 52, a second of 4 + 36 = 40 and an inverse
    // third of 1 / 20.
    const std::vector<uint8_t> block = dyntest::BodyBlock(12.0f, {1, 2, 3}, {0.5f, 0, 0});
    TRigidBody body;
    body.InitFromDesc(block.data(), int32_t(block.size()), "car.dcol");
    EXPECT_FLOAT_EQ(body.m_mass, 12.0f);
    EXPECT_FLOAT_EQ(body.m_invMass, 1.0f / 12.0f);
    // Dimensions 2 x 4 x 6.
    EXPECT_FLOAT_EQ(body.m_inertia.m[0][0], 1.0f * (16 + 36));
    EXPECT_FLOAT_EQ(body.m_inertia.m[1][1], 1.0f * (4 + 36));
    EXPECT_FLOAT_EQ(body.m_invInertia.m[2][2], 1.0f / (4 + 16));
    EXPECT_FLOAT_EQ(body.m_restitution, 0.0f);
    EXPECT_FLOAT_EQ(body.m_friction, 1.0f);
    EXPECT_EQ(body.m_childIndex, -1);
    ASSERT_NE(body.m_pShape, nullptr);
    EXPECT_EQ(body.m_pShape->m_hullVertexCount, 8);
    EXPECT_TRUE(body.IsTouched()) << "construction ends by marking the body touched";

    // The pose places the centre of mass, not the model origin. Without rotation the origin lies
    // at 10 - 0.5 = 9.5, and the render pose must follow at once, without waiting for an
    // interpolation.
    body.SetPose(Pose{{0, 0, 0, 1}, {10, 0, 0}});
    EXPECT_FLOAT_EQ(body.m_modelPose.pos.x, 9.5f) << "model origin = position - centre of mass";
    EXPECT_FLOAT_EQ(body.m_renderModelPose.pos.x, 9.5f);
}

TEST_F(RigidBodyTest, BadBlocksAreRefusedNamingTheAsset)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<uint8_t> shortHeader = dyntest::BodyBlock(1.0f, {1, 1, 1});
    // One byte less than the 32-byte header, the closest length that must still be refused.
    shortHeader.resize(31);
    // In the last case each input is finite, but 1e30 squared exceeds the float range, so the
    // check has to cover the computed inertia as well as the fields read.
    const Case cases[] = {
        {"header under 32 bytes", shortHeader},
        {"mass 0", dyntest::BodyBlock(0.0f, {1, 1, 1})},
        {"negative mass", dyntest::BodyBlock(-1.0f, {1, 1, 1})},
        {"mass not a number", dyntest::BodyBlock(std::numeric_limits<float>::quiet_NaN(), {1, 1, 1})},
        {"infinite mass", dyntest::BodyBlock(std::numeric_limits<float>::infinity(), {1, 1, 1})},
        {"centre not finite", dyntest::BodyBlock(1.0f, {1, 1, 1}, {std::numeric_limits<float>::infinity(), 0, 0})},
        {"dimensions overflowing the inertia", dyntest::BodyBlock(1.0f, {1e30f, 1, 1})},
    };
    for (const Case& c : cases)
    {
        const std::string error = dyntest::ErrorOf([&] {
            TRigidBody body;
            body.InitFromDesc(c.block.data(), int32_t(c.block.size()), "broken.dcol");
        });
        EXPECT_NE(error.find("broken.dcol"), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(RigidBodyTest, DescriptorTakesNumbersOrTheShapeBox)
{
    dyntest::AssetFolder assets;
    coltest::ShapeSpec spec = coltest::BoxSpec({1, 2, 3});
    // Moves the box centre off the origin, so a centre of 0.5 in the body can only have come from
    // this box.
    spec.box = AABox{{0.5f, 0, 0}, {1, 2, 3}};
    assets.Add("hull.shp", spec.Block().b);
    // The first "box" stands in place of the three dimensions and the second in place of the three
    // centre coordinates, as the numeric line below shows.
    assets.Add("words.txt", "\"hull.shp\" 6 box 0.0 box");
    assets.Add("numbers.txt", "\"hull.shp\" 6 2 4 6 0.0 0 0.25 0");
    assets.Add("nomass.txt", "\"hull.shp\" 0 2 4 6 0.0 0 0 0");

    TRigidBody words;
    words.InitFromDescriptor("words.txt");
    // Mass 6 gives the factor 0.5. The half extents 2 and 3 are used undoubled, so the term is 0.5
    // * 13 = 6.5, while the numeric descriptor with full sizes 4 and 6 gives 26 for the same hull.
    EXPECT_FLOAT_EQ(words.m_inertia.m[0][0], 0.5f * (4 + 9)) << "the shape's half extents as dimensions";
    EXPECT_FLOAT_EQ(words.m_centreOfMass.x, 0.5f) << "the shape's box centre";

    TRigidBody numbers;
    numbers.InitFromDescriptorNumeric("numbers.txt");
    EXPECT_FLOAT_EQ(numbers.m_inertia.m[0][0], 0.5f * (16 + 36));
    EXPECT_FLOAT_EQ(numbers.m_centreOfMass.y, 0.25f);

    EXPECT_NE(dyntest::ErrorOf([] {
                  TRigidBody b;
                  b.InitFromDescriptorNumeric("words.txt");
              }),
              "")
        << "the numeric form takes no words";
    EXPECT_NE(dyntest::ErrorOf([] {
                  TRigidBody b;
                  b.InitFromDescriptor("nomass.txt");
              }).find("nomass.txt"),
              std::string::npos);
}

TEST_F(RigidBodyTest, VelocityIsCappedInLengthAndSpin)
{
    std::unique_ptr<TRigidBody> body(MakeBody());
    body->m_velocity = Vec3{1000, 0, 0};
    body->m_angularVelocity = Vec3{0, 100, 0};
    // Both speeds are far above their caps and must come out exactly at them, with no damping on
    // top: 277.78 * exp(-0.0008) would be about 277.56, outside the tolerance.
    body->IntegrateVelocity(0.04f);
    EXPECT_NEAR(body->m_velocity.Length(), 277.78f, 0.01f);
    EXPECT_NEAR(body->m_angularVelocity.Length(), 4.0f * MATH_PI, 1e-4f);

    body->m_velocity = Vec3{10, 0, 0};
    body->m_angularVelocity = Vec3{0, 1, 0};
    // A step of one second makes the exponents equal to the damping rates: 10 becomes about 9.802
    // and 1 becomes about 0.779.
    body->IntegrateVelocity(1.0f);
    EXPECT_NEAR(body->m_velocity.x, 10.0f * std::exp(-0.02f), 1e-5f) << "linear damping below the cap";
    EXPECT_NEAR(body->m_angularVelocity.y, std::exp(-0.25f), 1e-5f) << "angular damping below the cap";
}

TEST_F(RigidBodyTest, ClampReplacesBrokenComponentsAndBoundsTheRest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::unique_ptr<TRigidBody> body(MakeBody());
    // Components are treated one by one. A broken y velocity becomes -0.1, a broken spin component
    // becomes 0, and finite values are held within -100 to 100. 3e38 is still a finite float but
    // lies above 2^127, about 1.7e38, so it counts as broken.
    body->m_velocity = Vec3{5, nan, -500};
    body->m_angularVelocity = Vec3{inf, 3e38f, 150};
    body->ClampVelocities();
    EXPECT_FLOAT_EQ(body->m_velocity.x, 5.0f);
    EXPECT_FLOAT_EQ(body->m_velocity.y, -0.1f);
    EXPECT_FLOAT_EQ(body->m_velocity.z, -100.0f);
    EXPECT_FLOAT_EQ(body->m_angularVelocity.x, 0.0f);
    EXPECT_FLOAT_EQ(body->m_angularVelocity.y, 0.0f) << "2^127 or more counts as broken";
    EXPECT_FLOAT_EQ(body->m_angularVelocity.z, 100.0f);

    // Draws the expected numbers first, then seeds again so that the clamp repeats the same
    // sequence. x takes the first draw and z the second; a draw spent on the finite y would shift
    // z and fail the test.
    rnd_Seed(7);
    const float expectX = float(rnd_Rand()) / 32768.0f * 2.0f;
    const float expectZ = float(rnd_Rand()) / 32768.0f * 2.0f;
    rnd_Seed(7);
    body->m_velocity = Vec3{-inf, 1e30f, nan};
    body->ClampVelocities();
    EXPECT_FLOAT_EQ(body->m_velocity.x, expectX) << "drawn from the game's generator";
    EXPECT_FLOAT_EQ(body->m_velocity.y, 100.0f) << "1e30 is finite: only clamped";
    EXPECT_FLOAT_EQ(body->m_velocity.z, expectZ);
}

TEST_F(RigidBodyTest, StepIntegratesOnlySimulatedBodies)
{
    std::unique_ptr<TRigidBody> body(MakeBody(2.0f));
    body->SetPose(Pose{{0, 0, 0, 1}, {0, 5, 0}});
    body->Step(0.04f);
    EXPECT_FLOAT_EQ(body->m_nextPose.pos.y, 5.0f) << "not simulated: nothing happens";
    EXPECT_FLOAT_EQ(body->m_velocity.y, 0.0f);

    body->SetSimulated(true);
    body->m_gravity = Vec3{0, 0, 0};
    body->Step(0.04f);
    // Comparing bytes is stricter than comparing floats: even a rounding change from renormalising
    // the rotation would fail.
    EXPECT_EQ(std::memcmp(&body->m_nextPose, &body->m_pose, sizeof(Pose)), 0) << "at rest without force: exactly still";

    body->m_gravity = Vec3{0, -9.81f, 0};
    body->Step(0.04f);
    // Gravity is added first and the sum is then damped: -0.3924 * exp(-0.0008) is about -0.39209.
    // The position moves with this new velocity, not the old one, and reaches about 4.98432.
    EXPECT_NEAR(body->m_velocity.y, -9.81f * 0.04f * std::exp(-0.02f * 0.04f), 1e-6f);
    EXPECT_NEAR(body->m_nextPose.pos.y, 5.0f + body->m_velocity.y * 0.04f, 1e-6f);
    EXPECT_FLOAT_EQ(body->m_pose.pos.y, 5.0f) << "the current pose waits for the world step";
    body->AdvanceFrame();
    EXPECT_FLOAT_EQ(body->m_prevPose.pos.y, 5.0f);
    EXPECT_FLOAT_EQ(body->m_pose.pos.y, body->m_nextPose.pos.y);

    // Halfway between the previous pose at 5 and the current one at about 4.98432, so about
    // 4.99216.
    body->Interpolate(0.5f);
    EXPECT_NEAR(body->m_renderPose.pos.y, (5.0f + body->m_pose.pos.y) * 0.5f, 1e-6f);
    body->Deactivate();
}

TEST_F(RigidBodyTest, PoseTurnsAboutTheWorldSpinAxis)
{
    std::unique_ptr<TRigidBody> body(MakeBody());
    // Half a second at pi radians per second is a quarter turn. Calling the pose step alone keeps
    // damping and gravity out of the result.
    body->m_angularVelocity = Vec3{0, MATH_PI, 0};
    body->m_velocity = Vec3{1, 0, 0};
    body->IntegratePose(0.5f);
    EXPECT_FLOAT_EQ(body->m_nextPose.pos.x, 0.5f);
    Vec3 x;
    body->m_nextPose.Rotate(&x, Vec3{1, 0, 0});
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.z, -1.0f, 1e-6f) << "a quarter turn about +y takes +x to -z";
}

TEST_F(RigidBodyTest, CallbacksRunOnRealChangesOnly)
{
    std::unique_ptr<TRigidBody> body(MakeBody());
    Counter count;
    body->SetUserData(&count);
    body->SetWakeCallback(&Counter::Wake);
    body->SetSleepCallback(&Counter::Sleep);
    body->SetSimulated(true);
    body->SetSimulated(true);
    EXPECT_EQ(count.wakes, 1);
    body->SetSimulated(false);
    body->SetSimulated(false);
    EXPECT_EQ(count.sleeps, 1);
    // The body is asleep at this point, so waking it is a real change and counts, unlike the
    // repeated SetSimulated(true) above.
    body->Wake();
    EXPECT_EQ(count.wakes, 2);
    body->Deactivate();
    EXPECT_EQ(count.sleeps, 1) << "deactivation never calls the sleep callback";
    EXPECT_FALSE(body->IsSimulated());
}

TEST_F(RigidBodyTest, ActivationJoinsTheListsAndTheRegistryOnce)
{
    std::unique_ptr<TRigidBody> a(MakeBody()), b(MakeBody());
    a->Activate();
    // The second activation must change nothing; a body linked twice would show up as a count of 3
    // below.
    a->Activate();
    b->Activate();
    EXPECT_EQ(TDynamics::GetBodyRegistry().Count(), 2);
    EXPECT_EQ(TDynamics::CountList(DYN_LIST_SIMULATED), 2);
    EXPECT_EQ(TDynamics::CountList(DYN_LIST_BODY_COLLISION), 2);
    EXPECT_EQ(TDynamics::CountList(DYN_LIST_WORLD_COLLISION), 2);
    EXPECT_EQ(TDynamics::GetListHead(DYN_LIST_SIMULATED), b.get()) << "joining pushes at the head";

    a->Deactivate();
    EXPECT_EQ(TDynamics::GetBodyRegistry().Count(), 1);
    EXPECT_EQ(TDynamics::CountList(DYN_LIST_SIMULATED), 1);
    EXPECT_EQ(TDynamics::CountList(DYN_LIST_TOUCHED), 1);
    EXPECT_FALSE(a->m_bRegistered);
    // b goes with its destructor: the lists must not keep it.
}

TEST_F(RigidBodyTest, FreezeRestsInTheGridAndWakeTakesItOut)
{
    std::unique_ptr<TRigidBody> body(MakeBody());
    body->SetPose(Pose{{0, 0, 0, 1}, {100, 0, 50}});
    Counter count;
    body->SetUserData(&count);
    body->SetSleepCallback(&Counter::Sleep);
    body->Activate();
    // Freezing swaps the body collision list for a place in the grid, and needs valid world bounds
    // for that. Unlike deactivation it does call the sleep callback.
    body->Freeze();
    EXPECT_EQ(count.sleeps, 1);
    EXPECT_TRUE(body->m_bInGrid);
    EXPECT_FALSE(body->InBodyCollision());
    EXPECT_TRUE(body->m_bBoundsValid);
    EXPECT_FLOAT_EQ(body->m_worldBounds.centre.x, 100.0f);
    const TBodyGrid* grid = TDynamics::GetGrid();
    // Rows follow z and columns follow x, so the pose (100, 0, 50) is looked up as row 50, column
    // 100.
    EXPECT_EQ(grid->Cell(grid->Row(50), grid->Column(100)), body.get());
    body->Wake();
    EXPECT_FALSE(body->m_bInGrid);
    EXPECT_TRUE(body->InBodyCollision() && body->InWorldCollision() && body->IsSimulated());

    // Waking normally puts the body back into the body collision list, so the flag has to be
    // respected there and not just when it is set.
    body->m_bNoBodyCollision = true;
    body->Freeze();
    body->Wake();
    EXPECT_FALSE(body->InBodyCollision()) << "a body kept out of body tests stays out";

    body->m_bNoGridWhenFrozen = true;
    body->Freeze();
    EXPECT_FALSE(body->m_bInGrid);
}

TEST_F(RigidBodyTest, ParkedBodiesAreFrozenFarBelow)
{
    std::unique_ptr<TRigidBody> body(MakeBody());
    body->Activate();
    body->ParkOutOfWorld();
    EXPECT_FLOAT_EQ(body->m_nextPose.pos.y, -666666.0f);
    EXPECT_FALSE(body->IsSimulated());
}

TEST_F(RigidBodyTest, SharedBodiesLeaveTheShapeToItsOwner)
{
    std::unique_ptr<TRigidBody> owner(MakeBody());
    owner->AddProbe(Vec3{0, 0, 0}, Vec3{0, -1, 0});
    {
        // The inner scope destroys the sharing body first, so the owner's shape can be read
        // afterwards to show that it was not freed.
        TRigidBody shared;
        shared.InitShared(*owner);
        EXPECT_EQ(shared.m_pShape, owner->m_pShape);
        EXPECT_TRUE(shared.m_bSharedShape);
        ASSERT_EQ(shared.m_probeCount, 1);
        // The probe was added to the owner, yet the sharing body gets an entry for it too,
        // starting without a hit.
        EXPECT_FLOAT_EQ(shared.m_pProbes[0].fraction, RB_PROBE_NO_HIT);
        EXPECT_FLOAT_EQ(shared.m_mass, owner->m_mass);
    }
    EXPECT_EQ(owner->m_pShape->m_probeCount, 1) << "the owner's shape outlived the sharing body";

    owner->m_velocity = Vec3{1, 2, 3};
    owner->SetPose(Pose{{0, 0, 0, 1}, {4, 5, 6}});
    TRigidBody copy;
    // In contrast to sharing, a copy gets a shape of its own and takes over the motion state as
    // well.
    copy.InitCopy(*owner);
    EXPECT_NE(copy.m_pShape, owner->m_pShape);
    EXPECT_FALSE(copy.m_bSharedShape);
    EXPECT_FLOAT_EQ(copy.m_pose.pos.y, 5.0f) << "a copy keeps the poses";
    EXPECT_FLOAT_EQ(copy.m_velocity.z, 3.0f);
    EXPECT_EQ(copy.m_probeCount, 1);
}

TEST_F(RigidBodyTest, ChildrenRecordTheirParent)
{
    std::unique_ptr<TRigidBody> parent(MakeBody()), a(MakeBody()), b(MakeBody());
    parent->AttachChild(a.get());
    parent->AttachChild(b.get());
    ASSERT_EQ(parent->m_childCount, 2);
    EXPECT_EQ(parent->m_childFlagCount, 2);
    EXPECT_EQ(parent->m_ppChildren[1], b.get());
    EXPECT_EQ(b->m_pParent, parent.get());
    EXPECT_EQ(b->m_childIndex, 1);
    EXPECT_EQ(parent->m_pChildFlags[0], 0);
    // A child that goes first leaves no dangling entry.
    a.reset();
    // The slot is cleared in place. Closing the gap would move b into slot 0 while its recorded
    // index is still 1.
    EXPECT_EQ(parent->m_ppChildren[0], nullptr);
    parent.reset();
    // Destroying the parent does not destroy its children; it only clears their link back to it.
    EXPECT_EQ(b->m_pParent, nullptr);
}

TEST_F(RigidBodyTest, GroupIdsCountUp)
{
    const uint32_t first = TRigidBody::NewGroupId();
    EXPECT_GE(first, 1u);
    // Only the difference between two successive ids is fixed here; the starting value just has to
    // be nonzero.
    EXPECT_EQ(TRigidBody::NewGroupId(), first + 1);
}

TEST_F(RigidBodyTest, ContactReportsGoBackToThePool)
{
    std::unique_ptr<TRigidBody> body(MakeBody());
    for (int i = 0; i < 30; ++i)
        body->AddContactReport()->impulse = float(i);
    EXPECT_FLOAT_EQ(body->m_pContactReports->impulse, 29.0f) << "newest first";
    // The test never activates this body, yet deactivating it must still hand back all 30 reports
    // and leave the list empty.
    body->Deactivate();
    EXPECT_EQ(body->m_pContactReports, nullptr);
}
