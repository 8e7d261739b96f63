/*
 * Checks how contacts turn into rows, how rows gather into islands, and what the solved impulses
 * and friction do to the bodies. Many tests build a small world of boxes and floors, run one
 * TDynamics::Step, then read velocities, hit fields and step counters from the bodies and the
 * static stats. The tests of merging, the island cap, row targets and friction call the lower
 * functions directly, so they must keep the order of a pass themselves: make rows, solve, then end
 * the pass so that rows return to the shared pool. Expected values are worked out by hand from
 * speed, restitution, mass and arm.
 */
#include <cmath>
#include <set>

#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/AnimatedPropManager.h"
#include "library/dynamics/ContactRowsInternal.h"
#include "library/dynamics/TContactRow.h"
#include "tests/dynamics/StepTestUtil.h"
#include "tests/common/ScopedGlobal.h"

using steptest::At;
using steptest::kDt;

namespace
{
// Fixture for the tests without parameters. GoogleTest builds a new fixture object for each test,
// so the bodies and floors gathered in one test do not reach the next.
class ContactRowsTest : public steptest::StepWorld
{
};

// --- impacts and resting contact on a static mesh ---------------------------------------------

struct ImpactCase
{
    const char* name;
    // Downward speed given as a positive number; the test negates it.
    float speed;
    float restitution;
    float expectUp;
};

class StaticImpactTest : public steptest::StepWorld, public ::testing::WithParamInterface<ImpactCase>
{
};

// An impact faster than 2 leaves at speed times restitution: 3 x 0.5 = 1.5 and 5 x 0.8 = 4. At
// exactly 2 or below the box just stops, whatever its restitution, so 1 with 0.9 gives 0. The
// AtTwo case pins the comparison as strict.
TEST_P(StaticImpactTest, ReboundsAboveTwoAndStopsAtOrBelow)
{
    const ImpactCase& c = GetParam();
    Floor(0.0f);
    // The box reaches 0.5 below its centre, so it starts 0.01 above the floor and meets it during
    // the step. That makes this an impact and not a resting contact.
    TRigidBody* box = Box(At(0, 0.51f, 0), Vec3{0, -c.speed, 0});
    box->m_restitution = c.restitution;
    TDynamics::Step(kDt);
    EXPECT_NEAR(box->m_velocity.y, c.expectUp, 0.02f);
    EXPECT_NEAR(box->m_velocity.x, 0.0f, 1e-3f);
    EXPECT_NEAR(box->m_velocity.z, 0.0f, 1e-3f);
    EXPECT_GT(box->m_hitImpulse, 0.0f);
    EXPECT_EQ(box->m_hitKind, RB_HIT_CONTACT);
}

INSTANTIATE_TEST_SUITE_P(Speeds, StaticImpactTest,
                         ::testing::Values(ImpactCase{"Fast", 3.0f, 0.5f, 1.5f}, ImpactCase{"Bouncy", 5.0f, 0.8f, 4.0f},
                                           ImpactCase{"Dead", 4.0f, 0.0f, 0.0f}, ImpactCase{"AtTwo", 2.0f, 0.5f, 0.0f},
                                           ImpactCase{"Slow", 1.0f, 0.9f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactRowsTest, RestingContactLeavesTheSurfaceAtHalfAUnit)
{
    Floor(0.0f);
    // The bottom lies at 0.498 - 0.5 = -0.002, already under the surface, and the box has no
    // speed. The 0.5 upward speed therefore comes from the resting-contact target alone, not from
    // restitution.
    TRigidBody* box = Box(At(0, 0.498f, 0));
    TDynamics::Step(kDt);
    EXPECT_NEAR(box->m_velocity.y, 0.5f, 0.02f);
}

// --- moving props -------------------------------------------------------------------------------

// One prop: a floor at its origin, its frame rising at speed; its frame of the step before one step lower.
class RisingFloor : public TAnimatedProp, public AnimatedPropManager
{
public:
    // The height is where the floor stands at the end of the step; the start height is derived
    // from it by going back speed x kDt.
    RisingFloor(float height, float speed) : m_Mesh(coltest::MakeMesh(coltest::FloorSpec(5.0f))), m_Height(height), m_Speed(speed) {}
    TCollisionMesh* GetCollisionMesh() override { return m_Mesh.get(); }
    // Gives the body's two poses as seen from the prop. Each loses the floor height of its own
    // moment, so a still body appears to sink by speed x kDt in the prop's frame, and that
    // apparent motion is what can cross the surface. Subtracting the same height from both would
    // hide the floor's rise. The prop never turns, so only y changes.
    void ToPropFrame(const Pose& current, const Pose& next, Mat34* start, Mat34* end) override
    {
        current.GetMatrix(start);
        next.GetMatrix(end);
        start->pos.y -= m_Height - m_Speed * kDt;
        end->pos.y -= m_Height;
    }
    // Uses the height at the end of the step, matching the end matrix of ToPropFrame.
    Vec3 PointToWorld(const Vec3& p) override { return Vec3{p.x, p.y + m_Height, p.z}; }
    Vec3 NormalToWorld(const Vec3& n) override { return n; }
    Vec3 SurfaceVelocity(const Vec3&) override { return Vec3{0, m_Speed, 0}; }
    // Line tests through this manager report no hit, so only the mesh contact can affect the box.
    void LineTest(TCollisionHit* hit, const Vec3&, const Vec3&, bool, bool) override { *hit = col_NoHit(); }
    int32_t GetCollidablePropCount() override { return 1; }
    // The object is both the manager and its single prop, so the index does not matter.
    TAnimatedProp* GetCollidableProp(int32_t) override { return this; }

private:
    // Owned here; GetCollisionMesh hands out a plain pointer that is valid only while the prop
    // lives.
    std::unique_ptr<TCollisionMesh> m_Mesh;
    float m_Height;
    float m_Speed;
};

struct PropCase
{
    const char* name;
    float speed;
    float restitution;
    float expectUp;
};

class MovingPropTest : public steptest::StepWorld, public ::testing::WithParamInterface<PropCase>
{
protected:
};

// A box at rest just above a floor rising into it: the surface's speed counts as the impact speed.
TEST_P(MovingPropTest, TheSurfaceVelocityEntersTheTarget)
{
    // With speed 3 and restitution 0.5 the box leaves at 3 x 1.5 = 4.5: the floor's own speed plus
    // the bounce. A speed of 1 is under the bounce limit of 2, so the box is only carried along at
    // 1.
    const PropCase& c = GetParam();
    // The floor rises from just below the box's bottom (0.005) to above it during the step.
    RisingFloor prop(c.speed * kDt - 0.01f, c.speed);
    // Declared after the prop, so it is destroyed first and the global is not left in its scope
    // with a dead prop.
    ScopedGlobal<AnimatedPropManager*> useProp(g_pAnimatedPropManager, &prop);
    TRigidBody* box = Box(At(0, 0.505f, 0));
    box->m_restitution = c.restitution;
    TDynamics::Step(kDt);
    EXPECT_NEAR(box->m_velocity.y, c.expectUp, 0.02f);
    EXPECT_GT(TDynamics::GetStepStats().contactRows, 0);
}

INSTANTIATE_TEST_SUITE_P(Lifts, MovingPropTest,
                         ::testing::Values(PropCase{"FastBounces", 3.0f, 0.5f, 4.5f},
                                           PropCase{"SlowCarries", 1.0f, 0.5f, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- body against body --------------------------------------------------------------------------

TEST_F(ContactRowsTest, BoxOnBoxMakesFourPatchRowsAtTheExtremeCorners)
{
    // Made by hand because a larger box is needed: the extents are half sizes, so its top is at y
    // = 1. The vector holds smart pointers, which keeps the raw pointer valid when later bodies
    // make the vector grow.
    bodies.emplace_back(dyntest::MakeBody(10.0f, Vec3{1, 1, 1}));
    TRigidBody* lower = bodies.back().get();
    lower->SetPose(At(0, 0, 0));
    lower->SetInGrid(true);
    // The bottom is at 1.498 - 0.5 = 0.998, a 0.002 overlap with the lower box. The turn of 0.3
    // about y stops pairs of corners from tying along the x or z axis.
    Pose turned = At(0, 1.498f, 0);
    turned.q.RotateAxis(Vec3{0, 1, 0}, 0.3f);
    TRigidBody* upper = Box(turned);
    // Set before the step because the report list is walked after it.
    upper->m_bKeepContactReports = true;

    TDynamics::Step(kDt);
    const TDynamicsStepStats& stats = TDynamics::GetStepStats();
    EXPECT_EQ(stats.contactRows, 4);
    EXPECT_EQ(stats.passes, 2);

    // The upper box's bottom corners, each of which is an extreme along one tangent.
    std::vector<Vec3> corners;
    for (float x : {-0.5f, 0.5f})
        for (float z : {-0.5f, 0.5f})
        {
            Vec3 p;
            turned.TransformPoint(&p, Vec3{x, -0.5f, z});
            corners.push_back(p);
        }
    std::set<int> seen;
    int reports = 0;
    for (const TContactReport* r = upper->m_pContactReports; r; r = r->next, ++reports)
    {
        EXPECT_EQ(r->other, lower);
        EXPECT_EQ(r->kind, RB_REPORT_BODY);
        EXPECT_NEAR(r->normal.y, 1.0f, 1e-3f) << "the patch normal points towards the body processed";
        // Stays -1 when no corner is within 0.01. The check below rejects that value, so the set
        // size of 4 proves that each corner was reported and not merely four reports.
        int match = -1;
        for (int i = 0; i < 4; ++i)
            if ((r->point - corners[size_t(i)]).Length() < 0.01f)
                match = i;
        EXPECT_GE(match, 0) << "report at " << r->point.x << " " << r->point.y << " " << r->point.z;
        seen.insert(match);
    }
    EXPECT_EQ(reports, 8) << "four rows in pass 0, the same four again in pass 1";
    EXPECT_EQ(seen.size(), 4u);
    // Both boxes start at rest, so the signs show that the contact pushes them apart, the upper
    // one up and the lower one down.
    EXPECT_GT(upper->m_velocity.y, 0.0f);
    EXPECT_LT(lower->m_velocity.y, 0.0f);
    EXPECT_EQ(upper->m_pLastHitBy, lower);
    EXPECT_EQ(lower->m_pLastHitBy, upper);
}

// Children take part in their parent's tests only with the collide bit of their child flag.
class ChildContactTest : public steptest::StepWorld, public ::testing::WithParamInterface<uint8_t>
{
};

// The same child is tried against a floor and then against a body, once per flag value. Comparing
// two booleans checks both directions: contact must happen with the collide bit and must not
// happen without it, even if the other bit is set.
TEST_P(ChildContactTest, AChildCollidesThroughItsParentWithFlagBitOne)
{
    const uint8_t flag = GetParam();
    const bool collides = (flag & RB_CHILD_COLLIDES) != 0;
    Floor(0.0f);
    bodies.emplace_back(dyntest::MakeBody(10.0f, Vec3{1, 1, 1}));
    TRigidBody* obstacle = bodies.back().get();
    obstacle->SetPose(At(10, 1, 0));
    obstacle->SetInGrid(true);
    // High above the floor and far from the obstacle, so the parent makes no contact of its own
    // and the counted rows can come only from the child.
    TRigidBody* parent = Box(At(0, 5, 0));
    bodies.emplace_back(dyntest::MakeBody(1.0f, Vec3{0.5f, 0.5f, 0.5f}));
    TRigidBody* child = bodies.back().get();
    parent->AttachChild(child);
    // Slot 0 belongs to this child, the only one attached.
    parent->m_pChildFlags[0] = flag;
    // One child falling onto the floor, the other (the same body, moved) into the obstacle's side.
    Place(child, At(0, 0.51f, 0), Vec3{0, -3, 0});
    TDynamics::Step(kDt);
    EXPECT_EQ(child->m_hitImpulse > 0.0f, collides) << "against the floor";
    EXPECT_EQ(TDynamics::GetStepStats().contactRows > 0, collides);

    // The child's right side is at 8.49 + 0.5 = 8.99 and the obstacle's face at 10 - 1 = 9, so
    // moving at 3 it closes the 0.01 gap within the step. The parent and obstacle are put back
    // too, since the first step may have moved them.
    Place(child, At(8.49f, 1, 0), Vec3{3, 0, 0});
    Place(parent, At(0, 5, 0), Vec3{0, 0, 0});
    obstacle->SetPose(At(10, 1, 0));
    obstacle->SetInGrid(true);
    TDynamics::Step(kDt);
    EXPECT_EQ(child->m_pLastHitBy == obstacle, collides) << "against a body of the grid";
}

INSTANTIATE_TEST_SUITE_P(Flags, ChildContactTest,
                         ::testing::Values(uint8_t(0), RB_CHILD_STEPS, RB_CHILD_COLLIDES,
                                           uint8_t(RB_CHILD_STEPS | RB_CHILD_COLLIDES)));

struct HeavyCase
{
    const char* name;
    bool heavyCar;
    // 1 means equal and opposite impulses; 4.1 means the drone gains 4.1 units of momentum for
    // each unit the car loses, so momentum is deliberately not conserved in that case.
    float ratio;  // drone's momentum change over the car's
};

class HeavyImpactTest : public steptest::StepWorld, public ::testing::WithParamInterface<HeavyCase>
{
};

TEST_P(HeavyImpactTest, TheStruckBodyTakesTheHeavyScale)
{
    const HeavyCase& c = GetParam();
    // The facing sides are at -0.52 and -0.5, leaving a 0.02 gap for the car to close during the
    // step.
    TRigidBody* car = Box(At(-1.02f, 0, 0), Vec3{5, 0, 0}, 2.0f);
    TRigidBody* drone = Box(At(0, 0, 0), Vec3{0, 0, 0}, 1.0f);
    car->m_bHeavyImpact = c.heavyCar;
    TDynamics::Step(kDt);
    const float carChange = car->m_mass * (5.0f - car->m_velocity.x);
    const float droneChange = drone->m_mass * drone->m_velocity.x;
    // Guards the division below: without a real impact the ratio would mean nothing.
    ASSERT_GT(carChange, 0.1f);
    EXPECT_NEAR(droneChange / carChange, c.ratio, 0.01f * c.ratio);
    EXPECT_TRUE(car->m_bHitByBody);
    EXPECT_TRUE(drone->m_bHitByBody);
    EXPECT_FLOAT_EQ(car->m_lastHitTime, kDt);
}

INSTANTIATE_TEST_SUITE_P(Ramming, HeavyImpactTest,
                         ::testing::Values(HeavyCase{"HeavyCar", true, 4.1f}, HeavyCase{"PlainCar", false, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- probes -------------------------------------------------------------------------------------

class ProbeOrderTest : public steptest::StepWorld, public ::testing::WithParamInterface<bool>
{
};

// The two floors are the same in both runs; only the order they are added changes. A later,
// farther hit must not replace a nearer one, and a later, nearer hit must replace a farther one.
TEST_P(ProbeOrderTest, NearerHitWinsWhicheverMeshComesFirst)
{
    const bool nearerFirst = GetParam();
    Floor(nearerFirst ? 0.5f : 0.0f);
    Floor(nearerFirst ? 0.0f : 0.5f);
    TRigidBody* box = Box(At(0, 2, 0));
    // Both points are in the box's frame. In the world the probe runs from y = 1.5 to y = -1, a
    // length of 2.5. The floor at 0.5 is met after 1.0, giving the fraction 0.4; the one at 0
    // would give 0.6.
    box->AddProbe(Vec3{0, -0.5f, 0}, Vec3{0, -3, 0});
    TDynamics::Step(kDt);
    EXPECT_EQ(TDynamics::GetStepStats().contactRows, 0) << "a probe hit makes no row";
    // Without rows there is nothing to solve, so no second pass follows, unlike the box-on-box
    // test with its two.
    EXPECT_EQ(TDynamics::GetStepStats().passes, 1);
    ASSERT_EQ(box->m_probeCount, 1);
    const TProbeHit& probe = box->m_pProbes[0];
    EXPECT_EQ(probe.hit, 1);
    EXPECT_NEAR(probe.fraction, 0.4f, 1e-4f);
    EXPECT_NEAR(probe.point.y, 0.5f, 1e-4f);
    EXPECT_NEAR(probe.normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(probe.other, nullptr);
    EXPECT_FLOAT_EQ(box->m_velocity.y, 0.0f);

    // The next step starts from nothing again.
    floors.clear();
    TDynamics::Step(kDt);
    EXPECT_EQ(box->m_pProbes[0].hit, 0);
    EXPECT_FLOAT_EQ(box->m_pProbes[0].fraction, RB_PROBE_NO_HIT);
}

INSTANTIATE_TEST_SUITE_P(MeshOrder, ProbeOrderTest, ::testing::Bool());

// --- limits -------------------------------------------------------------------------------------

TEST_F(ContactRowsTest, RowsBeyondEightHundredAreDroppedSilently)
{
    // The boxes stand 2 apart and are 1 wide, so they touch the floor but not each other. The
    // demand is 210 x 4 = 840 rows against a limit of 800, which serves exactly 200 boxes.
    Floor(0.0f, 100.0f);
    // 210 boxes, four impact rows each: the last ten bodies tested get none.
    for (int i = 0; i < 210; ++i)
        Box(At(float(i % 15) * 2.0f - 14.0f, 0.51f, float(i / 15) * 2.0f - 14.0f), Vec3{0, -3, 0});
    TDynamics::Step(kDt);
    EXPECT_EQ(TDynamics::GetStepStats().contactRows, DYN_MAX_CONTACT_ROWS);
    int stopped = 0, falling = 0;
    for (const auto& b : bodies)
    {
        if (std::fabs(b->m_velocity.y) < 0.02f)
            ++stopped;
        else if (b->m_velocity.y == -3.0f)
            ++falling;
    }
    EXPECT_EQ(stopped, 200);
    EXPECT_EQ(falling, 10);
}

// A car rides on its probes: a pass whose rows a pile of bodies used up still gives them the ground.
TEST_F(ContactRowsTest, ProbesFindTheGroundInAPassWithNoRowsLeft)
{
    Floor(0.0f, 100.0f);
    // Made first, tested last: the pile's rows are all made by then.
    TRigidBody* rider = Box(At(40, 2, 40));
    // The probe ends at y = 2 - 3 = -1, so it crosses the floor at y = 0. The rider itself hangs
    // clear of the floor and far from the pile, and needs no rows.
    rider->AddProbe(Vec3{0, -0.5f, 0}, Vec3{0, -3, 0});
    for (int i = 0; i < 210; ++i)
        Box(At(float(i % 15) * 2.0f - 14.0f, 0.51f, float(i / 15) * 2.0f - 14.0f), Vec3{0, -3, 0});
    TDynamics::Step(kDt);
    ASSERT_EQ(TDynamics::GetStepStats().contactRows, DYN_MAX_CONTACT_ROWS);
    ASSERT_EQ(rider->m_probeCount, 1);
    EXPECT_EQ(rider->m_pProbes[0].hit, 1);
    EXPECT_NEAR(rider->m_pProbes[0].point.y, 0.0f, 1e-4f);
}

// --- islands ------------------------------------------------------------------------------------

TEST_F(ContactRowsTest, NewRowMergesIslandsAndKeepsEveryRow)
{
    // The boxes are far apart, so the only links between them are the rows made by hand below.
    TRigidBody* a = Box(At(0, 0, 0));
    TRigidBody* b = Box(At(5, 0, 0));
    TRigidBody* c = Box(At(9, 0, 0));
    TBodyIsland* islands = nullptr;
    TContactRow* ra = TDynamics::NewRow(&islands, a, nullptr, nullptr);
    TContactRow* rc = TDynamics::NewRow(&islands, c, nullptr, nullptr);
    ASSERT_NE(a->m_pIsland, c->m_pIsland);
    TBodyIsland* islandA = a->m_pIsland;
    TBodyIsland* islandC = c->m_pIsland;
    EXPECT_EQ(islands, islandC) << "new islands are pushed on the pass's list";
    EXPECT_EQ(islandC->next, islandA);

    // Joins two bodies that already have islands. The first body's island survives, while the
    // other is emptied and left with a forwarding pointer.
    TContactRow* rac = TDynamics::NewRow(&islands, a, c, nullptr);
    EXPECT_EQ(islandC->mergedInto, islandA);
    EXPECT_EQ(islandC->firstRow, nullptr);
    EXPECT_EQ(c->m_pIsland, islandA);
    // Pushed at the head; the merged island's rows appended at the end.
    ASSERT_EQ(islandA->firstRow, rac);
    EXPECT_EQ(rac->next, ra);
    EXPECT_EQ(ra->next, rc);
    EXPECT_EQ(rc->next, nullptr);

    // A body without an island adopts its partner's, followed through the merge.
    c->m_pIsland = islandC;
    TContactRow* rbc = TDynamics::NewRow(&islands, b, c, nullptr);
    EXPECT_EQ(b->m_pIsland, islandA);
    EXPECT_EQ(islandA->firstRow, rbc);
    EXPECT_EQ(rbc->joint, nullptr);

    // Read before the pass ends. Four rows are in use here (ra, rc, rac and rbc), so the four made
    // afterwards must all fit in what the pool got back.
    const int32_t blocks = dyn_RowPoolBlocks();
    dyn_EndPass(&islands);
    EXPECT_EQ(islands, nullptr);
    EXPECT_EQ(a->m_pIsland, nullptr);
    EXPECT_EQ(b->m_pIsland, nullptr);
    EXPECT_EQ(c->m_pIsland, nullptr);
    // Rows back in the pool are taken again before any new block.
    for (int i = 0; i < 4; ++i)
        TDynamics::NewRow(&islands, a, nullptr, nullptr);
    EXPECT_EQ(dyn_RowPoolBlocks(), blocks);
    // Returns the rows of the second round as well, so that neither the pool nor the body's island
    // pointer carries over.
    dyn_EndPass(&islands);
}

TEST_F(ContactRowsTest, IslandSolvesAtMostFortyContactRows)
{
    Floor(0.0f);
    TRigidBody* box = Box(At(0, 0.51f, 0), Vec3{0, -3, 0});
    TBodyIsland* islands = nullptr;
    // Starts the row count of the pass afresh; the check for 50 below depends on it.
    dyn_BeginPass();
    // Fifty rows pushing up at the box's centre; only forty reach the solver.
    for (int i = 0; i < 50; ++i)
        dyn_MakeContactRow(&islands, box, nullptr, Vec3{0, 1, 0}, box->m_pose.pos, 0, 0.0f, DYN_TARGET_WORLD_IMPACT,
                           false, true);
    EXPECT_EQ(dyn_PassContactRows(), 50);
    // Read once and dropped, so that the value checked after the solve comes from this solve and
    // not from earlier steps.
    dyn_TakeLargestIsland();
    dyn_SolveIslands(islands, 0);
    EXPECT_EQ(dyn_TakeLargestIsland(), DYN_MAX_ISLAND_CONTACTS);
    EXPECT_NEAR(box->m_velocity.y, 0.0f, 0.02f) << "u below 2 in size: the speed is removed";
    int solved = 0;
    // One body means one island, so this list reaches all fifty rows. They are identical, so how
    // the impulse is split is not checked exactly: some rows must carry impulse, and no more than
    // forty may.
    for (TContactRow* r = islands->firstRow; r; r = r->next)
        solved += r->impulse.y != 0.0f ? 1 : 0;
    EXPECT_GT(solved, 0);
    EXPECT_LE(solved, DYN_MAX_ISLAND_CONTACTS);
    dyn_EndPass(&islands);
}

// --- row targets --------------------------------------------------------------------------------

struct TargetCase
{
    const char* name;
    TRowTarget kind;
    float u;
    // Has the same sign sense as u: a negative value means the surface moves towards the body.
    float surface;
    // The target is the change of normal speed with its sign reversed. Going from -3 to a rebound
    // of 1.5 is a change of 4.5, hence -4.5.
    float expect;
};

class RowTargetTest : public steptest::StepWorld, public ::testing::WithParamInterface<TargetCase>
{
};

TEST_P(RowTargetTest, FollowsTheRowKind)
{
    const TargetCase& c = GetParam();
    TRigidBody* a = Box(At(0, 0, 0));
    TRigidBody* b = Box(At(3, 0, 0));
    a->m_restitution = 0.5f;
    b->m_restitution = 0.3f;
    a->m_contactBias = 0.01f;
    b->m_contactBias = 0.02f;
    // Relies on the enum order: the body-against-body kinds come first and end with
    // DYN_TARGET_BODY_PATCH_OTHER. A new kind must go on the right side of that value.
    const bool withB = c.kind <= DYN_TARGET_BODY_PATCH_OTHER;
    // For a world impact, u and surface are added before the limit of 2 is applied: -2.5 - 0.5 =
    // -3 bounces to -3 x 1.5 = -4.5, while -1.5 - 0.5 = -2 stays -2. Resting on a static mesh
    // takes a further 0.5 off: -3 x 1.5 - 0.5 = -5. The breakable kinds ignore restitution, so -3
    // stays -3 or becomes -3.5.
    EXPECT_NEAR(dyn_RowTarget(c.kind, c.u, a, withB ? b : nullptr, c.surface), c.expect, 1e-5f);
}

// e_A 0.5, e_B 0.3: the pair's factor 1.4; biases 0.03.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RowTargetTest,
    ::testing::Values(TargetCase{"BodyImpact", DYN_TARGET_BODY_IMPACT, -2.0f, 0, -2.8f},
                      TargetCase{"BodyPatchFirst", DYN_TARGET_BODY_PATCH_FIRST, -1.0f, 0, -1.4f - 0.15f + 0.03f},
                      TargetCase{"BodyPatchOther", DYN_TARGET_BODY_PATCH_OTHER, -1.0f, 0, (-1.0f - 0.15f + 0.03f) * 1.4f},
                      TargetCase{"PropImpactFast", DYN_TARGET_WORLD_IMPACT, -2.5f, -0.5f, -4.5f},
                      TargetCase{"PropImpactSlow", DYN_TARGET_WORLD_IMPACT, -1.5f, -0.5f, -2.0f},
                      TargetCase{"StaticPatchSlow", DYN_TARGET_STATIC_PATCH, -1.0f, 0, -1.5f},
                      TargetCase{"StaticPatchFast", DYN_TARGET_STATIC_PATCH, -3.0f, 0, -5.0f},
                      TargetCase{"PropPatch", DYN_TARGET_PROP_PATCH, -0.4f, -0.2f, -0.9f - 0.5f},
                      TargetCase{"PropPatchSlow", DYN_TARGET_PROP_PATCH, -0.4f, 0.0f, -0.9f},
                      TargetCase{"BreakableImpact", DYN_TARGET_BREAKABLE_IMPACT, -3.0f, 0, -3.0f},
                      TargetCase{"BreakableResting", DYN_TARGET_BREAKABLE_RESTING, -3.0f, 0, -3.5f}),
    [](const auto& info) { return std::string(info.param.name); });

// --- friction -----------------------------------------------------------------------------------

struct FrictionCase
{
    const char* name;
    Vec3 velocity;  // of A; B (when there) at rest
    float friction;
    bool withB;
    float expectAx;  // A's sideways speed after
};

class FrictionTest : public steptest::StepWorld, public ::testing::WithParamInterface<FrictionCase>
{
};

// A row at A's centre with a solved normal impulse of 10 (A mass 10): no turning, K = the inverse masses.
TEST_P(FrictionTest, RemovesTheSlideUpToPointFourOfTheNormalImpulse)
{
    // The impulse needed to stop the slide is slide / K, with K = 0.1 for A alone. A slide of 0.2
    // needs 2, under the limit of 4, and stops. A slide of 1 needs 10, is cut to 4, and loses 4 /
    // 10 = 0.4. Against B, K = 0.8, so 0.4 needs 0.5 and A slows by 0.05 to 0.35.
    const FrictionCase& c = GetParam();
    TRigidBody* a = Box(At(0, 0, 0), c.velocity);
    TRigidBody* b = Box(At(0, -1, 0));
    a->m_friction = c.friction;
    // Must come before friction is applied and after the poses are set, as it readies the bodies'
    // solver data for their current state.
    a->PrepareForSolver();
    b->PrepareForSolver();
    TContactRow row{};
    row.bodyA = a;
    row.bodyB = c.withB ? b : nullptr;
    row.normal = Vec3{0, 1, 0};
    row.point = a->m_pose.pos;
    row.armA = Vec3{0, 0, 0};
    row.armB = c.withB ? row.point - b->m_pose.pos : Vec3{0, 0, 0};
    // Written by hand in place of a solve, so the friction limit is known exactly: 0.4 x 10 x
    // friction.
    row.impulse = Vec3{0, 10, 0};
    a->ApplyFrictionImpulse(&row);
    EXPECT_NEAR(a->m_velocity.x, c.expectAx, 1e-5f);
    EXPECT_FLOAT_EQ(a->m_velocity.y, c.velocity.y) << "friction acts only along the surface";
    if (c.withB)
    {
        // What A loses, B gains: in the AgainstABody case 0.05 x 10 = 0.5.
        EXPECT_NEAR(b->m_velocity.x * b->m_mass, (c.velocity.x - a->m_velocity.x) * a->m_mass, 1e-4f)
            << "B receives the opposite impulse";
    }
    EXPECT_FLOAT_EQ(b->m_velocity.y, 0.0f);
}

// Limit 0.4 x 10 x friction; needed = slide / K.
INSTANTIATE_TEST_SUITE_P(
    Slides, FrictionTest,
    ::testing::Values(FrictionCase{"SlowStops", {0.2f, -1, 0}, 1.0f, false, 0.0f},
                      FrictionCase{"FastIsLimited", {1.0f, -1, 0}, 1.0f, false, 0.6f},
                      FrictionCase{"LowFriction", {1.0f, 0, 0}, 0.5f, false, 0.8f},
                      FrictionCase{"NoSlideNoImpulse", {0.0f, -1, 0}, 1.0f, false, 0.0f},
                      // B's arm of 1 adds 0.6 (its inverse inertia) to K = 0.2: needed 0.5.
                      FrictionCase{"AgainstABody", {0.4f, 0, 0}, 1.0f, true, 0.35f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactRowsTest, FrictionOfALandingBoxIsBoundedByItsNormalImpulse)
{
    Floor(0.0f);
    // The slide is far too fast to be stopped. If the landing just removes the fall of 3, friction
    // can take at most 0.4 x 3 = 1.2 off the sideways speed of 10. The mass is the same in both
    // directions, so speeds can stand in for momentum in the ratio below.
    TRigidBody* fast = Box(At(0, 0.51f, 0), Vec3{10, -3, 0});
    TDynamics::Step(kDt);
    EXPECT_GT(fast->m_velocity.x, 0.0f);
    EXPECT_LT(fast->m_velocity.x, 10.0f);
    // Momentum taken sideways over taken upwards: at most 0.4 (friction 1).
    EXPECT_LE((10.0f - fast->m_velocity.x) / (fast->m_velocity.y + 3.0f), 0.4f + 1e-3f);
}
}  // namespace
