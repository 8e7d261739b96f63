#include "library/dynamics/TConstraint.h"

#include <cmath>
#include <memory>
#include <vector>

#include "library/dynamics/ContactRowsInternal.h"
#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TContactRow.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
Quat AxisAngle(const Vec3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

const Quat kIdentity{0, 0, 0, 1};

void ExpectVecNear(const Vec3& got, const Vec3& want, const char* what, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

std::vector<TContactRow*> RowsOf(TBodyIsland* islands)
{
    std::vector<TContactRow*> rows;
    for (TBodyIsland* i = islands; i; i = i->next)
        if (!i->mergedInto)
            for (TContactRow* r = i->firstRow; r; r = r->next)
                rows.push_back(r);
    return rows;
}

class JointTest : public ::testing::Test
{
protected:
    void SetUp() override { TDynamics::Init(nullptr, 0.0f); }
    void TearDown() override
    {
        dyn_EndPass(&m_Islands);
        for (TArticulatedBody* list : m_Lists)
            TArticulatedBody::ArticulatedBodyList.Remove(list);
        m_Lists.clear();
        m_Owned.clear();
        m_Bodies.clear();
        EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), 0);
        TDynamics::Shutdown();
        dyntest::ExpectWorldEmpty();
    }

    TRigidBody* Body(const Vec3& pos, const Quat& q = kIdentity)
    {
        m_Bodies.emplace_back(dyntest::MakeBody(10.0f, {0.5f, 0.5f, 0.5f}));
        TRigidBody* b = m_Bodies.back().get();
        b->SetPose(Pose{q, pos});
        return b;
    }

    // A list registered with the step, as owners do.
    TArticulatedBody* List()
    {
        m_Owned.push_back(std::make_unique<TArticulatedBody>());
        TArticulatedBody* list = m_Owned.back().get();
        TArticulatedBody::ArticulatedBodyList.Append(list);
        m_Lists.push_back(list);
        return list;
    }

    // One pass's joint rows, the rows of the pass before back in their pool.
    TBodyIsland* BuildRows()
    {
        dyn_EndPass(&m_Islands);
        dyn_BuildJointRows(&m_Islands);
        return m_Islands;
    }

    static std::vector<int32_t> Ids(const TArticulatedBody& list)
    {
        std::vector<int32_t> ids;
        for (const TArticulatedBody::Node* n = list.m_pHead; n; n = n->next)
            ids.push_back(n->joint->m_id);
        return ids;
    }

    std::vector<std::unique_ptr<TRigidBody>> m_Bodies;
    std::vector<std::unique_ptr<TArticulatedBody>> m_Owned;
    std::vector<TArticulatedBody*> m_Lists;
    TBodyIsland* m_Islands = nullptr;
};
}  // namespace

TEST(ConstraintDefaults, BreakableOnlyOnceGivenAFlag)
{
    const TConstraint j;
    EXPECT_EQ(j.m_pBroken, nullptr);
    EXPECT_FLOAT_EQ(j.m_breakImpulse, 10.0f);
    EXPECT_FLOAT_EQ(j.m_breakDistanceSq, 0.04f);
    EXPECT_FLOAT_EQ(j.m_breakCos, -1.0f);
    EXPECT_EQ(j.m_pfnOnBreak, nullptr);

    const TArticulatedBody list;
    EXPECT_EQ(list.m_count, 0);
    EXPECT_EQ(list.m_pHead, nullptr);
    EXPECT_EQ(list.m_pTail, nullptr);
}

TEST_F(JointTest, AddTakesTheAnchorIntoBAndTheAxisThroughTheAnchor)
{
    // A at (1, 2, 3) turned a quarter about y: its anchor (1, 0, 0) is at (1, 2, 2) in the world and the
    // axis from its centre through the anchor points along -z.
    const Quat quarterY = AxisAngle({0, 1, 0}, 0.5f * MATH_PI);
    const Quat quarterX = AxisAngle({1, 0, 0}, 0.5f * MATH_PI);
    struct Case
    {
        const char* what;
        bool withB;
        Quat bq;
        Vec3 anchorB, axisA, axisB;
    };
    const Case cases[] = {
        {"B unturned", true, kIdentity, {1, 0, 0}, {1, 0, 0}, {0, 0, -1}},
        {"B turned a quarter about x", true, quarterX, {1, 0, 0}, {1, 0, 0}, {0, -1, 0}},
        // World joint: the world point, the world axis, and the axis in A's frame.
        {"world joint", false, kIdentity, {1, 2, 2}, {0, 0, -1}, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TRigidBody* a = Body({1, 2, 3}, quarterY);
        TRigidBody* b = c.withB ? Body({0, 2, 2}, c.bq) : nullptr;
        TArticulatedBody list;
        TConstraint* first = list.Add(a, b, {1, 0, 0}, 0.25f);
        ExpectVecNear(first->m_anchorB, c.anchorB, "anchorB");
        ExpectVecNear(first->m_axisA, c.axisA, "axisA");
        ExpectVecNear(first->m_axisB, c.axisB, "axisB");
        EXPECT_EQ(first->m_pBodyA, a);
        EXPECT_EQ(first->m_pBodyB, b);
        EXPECT_FLOAT_EQ(first->m_limit1, 0.25f);
        EXPECT_FLOAT_EQ(first->m_limit2, -2.0f);
        EXPECT_FLOAT_EQ(first->m_breakCos, -1.0f);
        // The axis is normalised whatever the anchor's length.
        TConstraint* second = list.Add(a, b, {4, 0, 0}, -1.0f);
        ExpectVecNear(second->m_axisA, c.axisA, "axisA of a far anchor");
        EXPECT_EQ(first->m_id, 1);
        EXPECT_EQ(second->m_id, 2);
        EXPECT_EQ(list.m_count, 2);
        EXPECT_EQ(list.m_pTail->joint, second);
    }
}

TEST_F(JointTest, AddWithAxesKeepsTheAxesGiven)
{
    TRigidBody* a = Body({0, 0, 0});
    TRigidBody* b = Body({0, 3, 0}, AxisAngle({0, 0, 1}, 0.5f * MATH_PI));
    TArticulatedBody list;
    list.Add(a, b, {0, 1, 0}, -1.0f);
    TConstraint* j = list.AddWithAxes(a, b, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, 0.0f, 0.5f);
    ExpectVecNear(j->m_axisA, {0, 0, 1}, "axisA");
    ExpectVecNear(j->m_axisB, {1, 0, 0}, "axisB");
    ExpectVecNear(j->m_axis2B, {0, 1, 0}, "axis2B");
    // World anchor (0, 1, 0) is 2 below B; B's x axis points along world y, so that is -2 on B's x.
    ExpectVecNear(j->m_anchorB, {-2, 0, 0}, "anchorB");
    EXPECT_FLOAT_EQ(j->m_limit1, 0.0f);
    EXPECT_FLOAT_EQ(j->m_limit2, 0.5f);
    EXPECT_FLOAT_EQ(j->m_breakCos, -1.0f);
    EXPECT_EQ(j->m_id, 2);
}

TEST_F(JointTest, BreakSettersChangeOnlyJointsOfTheirList)
{
    TRigidBody* a = Body({0, 0, 0});
    TRigidBody* b = Body({2, 0, 0});
    TArticulatedBody mine, other;
    TConstraint* own = mine.Add(a, b, {1, 0, 0}, -1.0f);
    TConstraint* foreign = other.Add(a, b, {1, 0, 0}, -1.0f);
    uint8_t flag = 0;
    int user = 0;
    auto onBreak = [](void*) {};

    for (TConstraint* j : {own, foreign})
    {
        mine.SetBreakLink(j, &flag, 1000.0f, 0.5f);
        mine.SetBreakAngle(j, {1, 0, 0}, {0, 1, 0}, 0.1f, onBreak, &user);
    }
    EXPECT_EQ(own->m_pBroken, &flag);
    EXPECT_FLOAT_EQ(own->m_breakImpulse, 1000.0f);
    EXPECT_FLOAT_EQ(own->m_breakDistanceSq, 0.25f) << "the distance is kept squared";
    EXPECT_FLOAT_EQ(own->m_breakCos, 0.1f);
    ExpectVecNear(own->m_breakAxisA, {1, 0, 0}, "breakAxisA");
    ExpectVecNear(own->m_breakAxisB, {0, 1, 0}, "breakAxisB");
    EXPECT_NE(own->m_pfnOnBreak, nullptr);
    EXPECT_EQ(own->m_pBreakUserData, &user);

    EXPECT_EQ(foreign->m_pBroken, nullptr);
    EXPECT_FLOAT_EQ(foreign->m_breakImpulse, 10.0f);
    EXPECT_FLOAT_EQ(foreign->m_breakDistanceSq, 0.04f);
    EXPECT_FLOAT_EQ(foreign->m_breakCos, -1.0f);
    EXPECT_EQ(foreign->m_pfnOnBreak, nullptr);
}

TEST_F(JointTest, RemoveUnlinksAnyNodeAndKeepsTheTail)
{
    struct Case
    {
        int removed;  // index of the joint removed, of four
        std::vector<int32_t> left;
    };
    const Case cases[] = {{0, {2, 3, 4}}, {1, {1, 3, 4}}, {3, {1, 2, 3}}};
    TRigidBody* a = Body({0, 0, 0});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.removed);
        TArticulatedBody list;
        std::vector<TConstraint*> joints;
        for (int i = 0; i < 4; ++i)
            joints.push_back(list.Add(a, nullptr, {1, 0, 0}, -1.0f));
        list.Remove(joints[size_t(c.removed)]);
        EXPECT_EQ(Ids(list), c.left);
        EXPECT_EQ(list.m_count, 3);
        // The next joint lands at the end and is numbered by the new count.
        TConstraint* added = list.Add(a, nullptr, {1, 0, 0}, -1.0f);
        EXPECT_EQ(list.m_pTail->joint, added);
        EXPECT_EQ(added->m_id, 4);
        EXPECT_EQ(Ids(list).size(), 4u);
    }

    // A joint of another list is left alone (and alive).
    TArticulatedBody mine, other;
    mine.Add(a, nullptr, {1, 0, 0}, -1.0f);
    TConstraint* foreign = other.Add(a, nullptr, {1, 0, 0}, -1.0f);
    mine.Remove(foreign);
    EXPECT_EQ(mine.m_count, 1);
    EXPECT_EQ(other.m_pHead->joint, foreign);
    EXPECT_EQ(foreign->m_id, 1);

    // The last joint removed leaves an empty list that takes new joints.
    mine.Remove(mine.m_pHead->joint);
    EXPECT_EQ(mine.m_pHead, nullptr);
    EXPECT_EQ(mine.m_pTail, nullptr);
    mine.Add(a, nullptr, {1, 0, 0}, -1.0f);
    EXPECT_EQ(mine.m_pHead, mine.m_pTail);
}

TEST_F(JointTest, RemoveBodyConstraintsKeepsJointsWithABreakFlag)
{
    TRigidBody* a = Body({0, 0, 0});
    TRigidBody* b = Body({2, 0, 0});
    TRigidBody* c = Body({4, 0, 0});
    TRigidBody* d = Body({6, 0, 0});
    TArticulatedBody list;
    uint8_t flag = 0;
    list.Add(a, b, {1, 0, 0}, -1.0f);                                   // 1: A side, goes
    list.SetBreakLink(list.Add(a, b, {1, 0, 0}, -1.0f), &flag, 10, 1);  // 2: flagged, stays
    list.Add(c, a, {1, 0, 0}, -1.0f);                                   // 3: B side, goes
    list.Add(c, d, {1, 0, 0}, -1.0f);                                   // 4: other bodies, stays
    list.Add(a, nullptr, {1, 0, 0}, -1.0f);                             // 5: world joint of A, goes
    list.RemoveBodyConstraints(a);
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(list.m_count, 2);
    EXPECT_EQ(list.m_pTail->joint->m_id, 4) << "the tail moved back when the last joint went";
    EXPECT_EQ(list.Add(d, nullptr, {1, 0, 0}, -1.0f)->m_id, 3);
    EXPECT_EQ(Ids(list).size(), 3u);
}

TEST_F(JointTest, ClearEmptiesAndDestructionUnregisters)
{
    TRigidBody* a = Body({0, 0, 0});
    TArticulatedBody* list = List();
    for (int i = 0; i < 3; ++i)
        list->Add(a, nullptr, {1, 0, 0}, -1.0f);
    list->Clear();
    EXPECT_EQ(list->m_count, 0);
    EXPECT_EQ(list->m_pHead, nullptr);
    EXPECT_EQ(list->m_pTail, nullptr);
    EXPECT_EQ(list->Add(a, nullptr, {1, 0, 0}, -1.0f)->m_id, 1);

    // An owner that deletes its list without unregistering it does not leave the step a dangling entry.
    TArticulatedBody* forgotten = new TArticulatedBody;
    forgotten->Add(a, nullptr, {1, 0, 0}, -1.0f);
    TArticulatedBody::ArticulatedBodyList.Append(forgotten);
    delete forgotten;
    EXPECT_FALSE(TArticulatedBody::ArticulatedBodyList.Contains(forgotten));
    EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), 1);
}

TEST_F(JointTest, ArmsAreRefreshedFromTheCurrentPoses)
{
    TRigidBody* a = Body({0, 0, 0});
    TRigidBody* b = Body({2, 0, 0});
    TArticulatedBody* list = List();
    TConstraint* body = list->Add(a, b, {1, 0, 0}, -1.0f);
    TConstraint* world = list->Add(a, nullptr, {1, 0, 0}, -1.0f);
    a->SetPose(Pose{AxisAngle({0, 0, 1}, 0.5f * MATH_PI), {0, 1, 0}});
    b->SetPose(Pose{kIdentity, {3, 0, 0}});
    BuildRows();
    ExpectVecNear(body->m_armA, {0, 1, 0}, "armA: the anchor turned by A");
    ExpectVecNear(body->m_armB, {-3, 2, 0}, "armB: from B to A's anchor");
    ExpectVecNear(world->m_armB, {0, 0, 0}, "no B, no arm");
    EXPECT_EQ(list->m_bActive, 1);
}

TEST_F(JointTest, AnchorsMoreThanTheBreakDistanceApartSetTheFlag)
{
    // A's anchor sits at (1, 0, 0); B is moved up by s, which moves its anchor exactly s away, so the
    // squared separation is rounded exactly as the squared break distance is.
    struct Case
    {
        float s;
        bool broken;
    };
    const Case cases[] = {{0.0f, false}, {0.1f, false}, {0.2f, false}, {0.20001f, true}, {0.3f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.s);
        TRigidBody* a = Body({0, 0, 0});
        TRigidBody* b = Body({2, 0, 0});
        TArticulatedBody* list = List();
        TConstraint* j = list->Add(a, b, {1, 0, 0}, -1.0f);
        EXPECT_EQ(j->m_anchorB.x, -1.0f);
        uint8_t flag = 0;
        list->SetBreakLink(j, &flag, 1000.0f, 0.2f);
        b->SetPose(Pose{kIdentity, {2, c.s, 0}});

        TBodyIsland* islands = BuildRows();
        EXPECT_EQ(flag, c.broken ? 1 : 0);
        EXPECT_EQ(RowsOf(islands).size(), c.broken ? 0u : 3u) << "a broken joint makes no rows";
        // Broken stays broken, even when the anchors meet again; the joint stays in its list.
        b->SetPose(Pose{kIdentity, {2, 0, 0}});
        islands = BuildRows();
        EXPECT_EQ(RowsOf(islands).size(), c.broken ? 0u : 3u);
        EXPECT_EQ(list->m_count, 1);
        TArticulatedBody::ArticulatedBodyList.Remove(list);
    }
}

TEST_F(JointTest, AJointWithoutAFlagNeverBreaksByDistance)
{
    TRigidBody* a = Body({0, 0, 0});
    TRigidBody* b = Body({2, 0, 0});
    TArticulatedBody* list = List();
    TConstraint* j = list->Add(a, b, {1, 0, 0}, -1.0f);
    b->SetPose(Pose{kIdentity, {50, 40, 0}});
    TBodyIsland* islands = BuildRows();
    EXPECT_EQ(j->m_pBroken, nullptr);
    EXPECT_EQ(RowsOf(islands).size(), 3u);
}

TEST_F(JointTest, AListWhoseBodiesANeitherMoveNorWereTouchedMakesNoRows)
{
    TRigidBody* a = Body({0, 0, 0});
    TRigidBody* b = Body({2, 0, 0});
    TArticulatedBody* list = List();
    list->Add(a, b, {1, 0, 0}, -1.0f);
    // Only B is touched: the list still sleeps.
    TDynamics::LeaveList(a, DYN_LIST_TOUCHED);
    ASSERT_FALSE(a->IsSimulated());
    ASSERT_TRUE(b->IsTouched());
    TBodyIsland* islands = BuildRows();
    EXPECT_EQ(list->m_bActive, 0);
    EXPECT_TRUE(RowsOf(islands).empty());
    EXPECT_FALSE(b->m_bConstrained);

    a->Activate();
    islands = BuildRows();
    EXPECT_EQ(list->m_bActive, 1);
    EXPECT_EQ(RowsOf(islands).size(), 3u);
    a->Deactivate();
}

TEST_F(JointTest, PointRowsPullTheAnchorsTogether)
{
    // A world joint whose anchor has drifted (0, 0.5, 0) off its point while A moves and spins.
    TRigidBody* a = Body({0, 0, 0});
    TArticulatedBody* list = List();
    TConstraint* j = list->Add(a, nullptr, {1, 0, 0}, -1.0f);
    a->SetPose(Pose{kIdentity, {0, 0.5f, 0}});
    a->m_velocity = Vec3{1, 2, 3};
    a->m_angularVelocity = Vec3{0, 0, 1};  // the anchor at +x moves along +y
    a->m_bSolverReady = false;
    TDynamics::LeaveList(a, DYN_LIST_TOUCHED);
    a->SetSimulated(true);

    TBodyIsland* islands = BuildRows();
    const std::vector<TContactRow*> rows = RowsOf(islands);
    ASSERT_EQ(rows.size(), 3u);
    // Anchor velocity w = (1, 3, 3), offset e = (0, 0.5, 0).
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float targets[3] = {1.0f, 3.0f + 20.0f * 0.5f, 3.0f};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Rows are pushed at the head of the island, so the chain holds z, y, x.
        const TContactRow* r = rows[size_t(2 - i)];
        ExpectVecNear(r->normal, axes[i], "normal");
        EXPECT_NEAR(r->target, targets[i], 1e-5f);
        EXPECT_EQ(r->bodyA, a);
        EXPECT_EQ(r->bodyB, nullptr);
        ExpectVecNear(r->armA, {1, 0, 0}, "armA");
        ExpectVecNear(r->armB, {0, 0, 0}, "armB");
        EXPECT_EQ(r->bounded, 0);
        EXPECT_EQ(r->frictional, 0);
        EXPECT_EQ(r->patch, 0);
        EXPECT_EQ(r->joint, nullptr);
    }
    EXPECT_TRUE(a->m_bConstrained);
    EXPECT_TRUE(a->IsTouched());
    EXPECT_TRUE(a->m_bSolverReady);
    (void)j;
    a->SetSimulated(false);
}

TEST_F(JointTest, LimitRowsPushViolatedAxesBack)
{
    const float quarter = 0.5f * MATH_PI;
    struct Case
    {
        const char* what;
        float limit1, limit2;
        float bTurn;        // B turned about z
        int limitRows;      // rows besides the three point rows
        float firstErr;     // violation of the joint-linked row, capped
        float tip2;         // A's tip of the second row: its axis, or reversed
        float err2;         // violation of the second row, capped
    };
    // B's second axis leans (0.6, 0.8, 0): unturned it is 0.6 along A's axis (A's tip reverses), a
    // quarter turn makes it (-0.8, 0.6, 0); both violations are capped at 0.5.
    const Case cases[] = {
        {"within the limit", 0.5f, -2.0f, 0.0f, 0, 0, 0, 0},
        {"limit off", -1.0f, -2.0f, MATH_PI, 0, 0, 0, 0},
        {"quarter turn past 0.25", 0.25f, -2.0f, quarter, 1, 0.25f, 0, 0},
        {"half turn, capped", 0.25f, -2.0f, MATH_PI, 1, 0.5f, 0, 0},
        {"second limit only", 0.5f, 0.0f, 0.0f, 1, 0, -1, 0.5f},
        {"both limits", 0.25f, 0.0f, quarter, 2, 0.25f, 1, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TRigidBody* a = Body({0, 0, 0});
        TRigidBody* b = Body({2, 0, 0});
        TArticulatedBody* list = List();
        // Hinge axis x on both; the second axis of B leans towards x so it is not square to A's axis.
        const Vec3 lean{0.6f, 0.8f, 0};
        TConstraint* j = list->AddWithAxes(a, b, {1, 0, 0}, {1, 0, 0}, lean, {1, 0, 0}, c.limit1, c.limit2);
        const Quat bq = AxisAngle({0, 0, 1}, c.bTurn);
        b->SetPose(Pose{bq, {2, 0, 0}});
        b->m_velocity = Vec3{0, 1, 0};

        TBodyIsland* islands = BuildRows();
        const std::vector<TContactRow*> rows = RowsOf(islands);
        ASSERT_EQ(rows.size(), size_t(3 + c.limitRows));
        // Chain order is newest first: the limit rows were made before the point rows.
        std::vector<TContactRow*> limits(rows.end() - c.limitRows, rows.end());
        Vec3 axB;
        quat_RotateVector(&axB, bq, Vec3{1, 0, 0});
        const Vec3 p{1, 0, 0};
        for (TContactRow* r : limits)
        {
            EXPECT_EQ(r->bounded, 1);
            EXPECT_EQ(r->frictional, 0);
            EXPECT_EQ(r->bodyB, b);
            EXPECT_NEAR(r->normal.Length(), 1.0f, 1e-5f);
        }
        if (c.firstErr > 0)
        {
            TContactRow* first = limits.back();
            EXPECT_EQ(first->joint, j) << "the first limit row is the one the impulse break reads";
            Vec3 d = axB - Vec3{1, 0, 0};
            vec3_NormalizeInPlace(d);
            ExpectVecNear(first->normal, d, "normal from A's tip towards B's");
            ExpectVecNear(first->armA, p + Vec3{1, 0, 0}, "armA to A's tip");
            ExpectVecNear(first->armB, p + axB - Vec3{2, 0, 0}, "armB to B's tip");
            // Only B moves: its tip at velocity (0, 1, 0).
            EXPECT_NEAR(first->target, -d.y - 5.0f * c.firstErr, 1e-5f);
        }
        if (c.limit2 > -1.0f)
        {
            TContactRow* second = limits.front();
            EXPECT_EQ(second->joint, nullptr) << "only the first limit row can break the joint";
            Vec3 c2;
            quat_RotateVector(&c2, bq, lean);
            const Vec3 tipA{c.tip2, 0, 0};
            Vec3 d = c2 - tipA;
            vec3_NormalizeInPlace(d);
            ExpectVecNear(second->normal, d, "second normal");
            ExpectVecNear(second->armA, p + tipA, "second armA");
            ExpectVecNear(second->armB, p + c2 - Vec3{2, 0, 0}, "second armB");
            EXPECT_NEAR(second->target, -d.y - 5.0f * c.err2, 1e-5f);
        }
        TArticulatedBody::ArticulatedBodyList.Remove(list);
    }
}

TEST_F(JointTest, AWorldJointLimitHoldsAsAxisToTheWorldAxis)
{
    TRigidBody* a = Body({0, 0, 0});
    TArticulatedBody* list = List();
    list->Add(a, nullptr, {1, 0, 0}, 0.9f);
    // A turned a quarter about y: its axis now points along -z, square to the world axis x.
    a->SetPose(Pose{AxisAngle({0, 1, 0}, 0.5f * MATH_PI), {0, 0, 0}});
    a->m_velocity = Vec3{3, 0, 1};
    TBodyIsland* islands = BuildRows();
    const std::vector<TContactRow*> rows = RowsOf(islands);
    ASSERT_EQ(rows.size(), 4u);
    const TContactRow* r = rows.back();
    const float h = std::sqrt(0.5f);
    ExpectVecNear(r->normal, {-h, 0, -h}, "normal from the world axis to A's");
    EXPECT_NEAR(r->target, -4.0f * h, 1e-5f) << "A's velocity along the normal";
    ExpectVecNear(r->armA, {0, 0, 0}, "armA");
    EXPECT_EQ(r->bodyB, nullptr);
    EXPECT_EQ(r->bounded, 1);
    EXPECT_EQ(r->frictional, 0);
    EXPECT_EQ(r->joint, nullptr);
}

namespace
{
struct BreakLog
{
    int calls = 0;
    TArticulatedBody* list = nullptr;
    TConstraint* victim = nullptr;  // another joint the callback removes
    bool dropList = false;          // the callback unregisters and deletes the whole list
    static void OnBreak(void* p)
    {
        BreakLog* log = static_cast<BreakLog*>(p);
        ++log->calls;
        if (log->victim)
            log->list->Remove(log->victim);
        if (log->dropList)
        {
            TArticulatedBody::ArticulatedBodyList.Remove(log->list);
            delete log->list;
        }
    }
};
}  // namespace

TEST_F(JointTest, TheAngleBreakCallsBackOnceAndRemovesTheJoint)
{
    // Both bodies see the hinge axis x; B turns about z. Break cosine 0.1 is about 84.3 degrees.
    struct Case
    {
        const char* what;
        float turnDegrees;
        float breakCos;
        bool active;
        bool breaks;
    };
    const Case cases[] = {
        {"80 degrees holds", 80.0f, 0.1f, true, false},
        {"90 degrees breaks", 90.0f, 0.1f, true, true},
        {"never breaks at -1", 180.0f, -1.0f, true, false},
        {"a sleeping list is not tested", 180.0f, 0.1f, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TRigidBody* a = Body({0, 0, 0});
        TRigidBody* b = Body({2, 0, 0});
        TArticulatedBody* list = List();
        list->Add(a, b, {1, 0, 0}, -1.0f);
        TConstraint* hinge = list->AddWithAxes(a, b, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, -1.0f, -2.0f);
        BreakLog log;
        list->SetBreakAngle(hinge, {1, 0, 0}, {1, 0, 0}, c.breakCos, BreakLog::OnBreak, &log);
        b->SetPose(Pose{AxisAngle({0, 0, 1}, c.turnDegrees * MATH_PI / 180.0f), {2, 0, 0}});
        list->m_bActive = c.active ? 1 : 0;

        dyn_ApplyJointBreaks();
        dyn_ApplyJointBreaks();
        EXPECT_EQ(log.calls, c.breaks ? 1 : 0);
        const std::vector<int32_t> left = c.breaks ? std::vector<int32_t>{1} : std::vector<int32_t>{1, 2};
        EXPECT_EQ(Ids(*list), left);
        EXPECT_EQ(list->m_pTail->joint->m_id, c.breaks ? 1 : 2);
        TArticulatedBody::ArticulatedBodyList.Remove(list);
    }
}

TEST_F(JointTest, ABreakCallbackMayRemoveJointsAndLists)
{
    TRigidBody* a = Body({0, 0, 0});
    TRigidBody* b = Body({2, 0, 0}, AxisAngle({0, 0, 1}, MATH_PI));

    // The callback removes the joint that follows the broken one; both breaking joints still report.
    TArticulatedBody* list = List();
    BreakLog first, second;
    TConstraint* j1 = list->AddWithAxes(a, b, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, -1, -2);
    TConstraint* j2 = list->AddWithAxes(a, b, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, -1, -2);
    TConstraint* j3 = list->AddWithAxes(a, b, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, -1, -2);
    list->SetBreakAngle(j1, {}, {}, 0.1f, BreakLog::OnBreak, &first);
    list->SetBreakAngle(j3, {}, {}, 0.1f, BreakLog::OnBreak, &second);
    first.list = list;
    first.victim = j2;

    // A second list whose callback deletes the list itself, registered before the first.
    TArticulatedBody* doomed = new TArticulatedBody;
    TArticulatedBody::ArticulatedBodyList.InsertAfter(nullptr, doomed);
    BreakLog dropped;
    dropped.list = doomed;
    dropped.dropList = true;
    for (int i = 0; i < 2; ++i)
        doomed->SetBreakAngle(doomed->AddWithAxes(a, b, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, -1, -2), {}, {},
                              0.1f, BreakLog::OnBreak, &dropped);
    doomed->m_bActive = 1;
    list->m_bActive = 1;

    dyn_ApplyJointBreaks();
    EXPECT_EQ(dropped.calls, 1) << "the list went with the first callback";
    EXPECT_FALSE(TArticulatedBody::ArticulatedBodyList.Contains(doomed));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(list->m_count, 0);
    EXPECT_EQ(list->m_pHead, nullptr);
    EXPECT_EQ(list->m_pTail, nullptr);
}

// --- Through the step: rows solved with the island solve ---

namespace
{
constexpr float kDt = 0.04f;

Vec3 AnchorVelocity(const TConstraint& j)
{
    const TRigidBody* a = j.m_pBodyA;
    Vec3 w = a->m_velocity + CrossProduct(a->m_angularVelocity, j.m_armA);
    if (const TRigidBody* b = j.m_pBodyB)
        w -= b->m_velocity + CrossProduct(b->m_angularVelocity, j.m_armB);
    return w;
}
}  // namespace

TEST_F(JointTest, StepDrivesAWorldAnchorAtMinusTwentyTimesItsOffset)
{
    TRigidBody* a = Body({0, 0, 0});
    TArticulatedBody* list = List();
    TConstraint* j = list->Add(a, nullptr, {1, 0, 0}, -1.0f);
    a->Activate();
    a->SetPose(Pose{kIdentity, {0, 0.5f, -0.25f}});
    a->m_velocity = Vec3{1, 2, 3};
    a->m_angularVelocity = Vec3{0, 0, 1};

    TDynamics::Step(kDt);
    ExpectVecNear(AnchorVelocity(*j), {0, -10.0f, 5.0f}, "anchor velocity", 1e-4f);
    EXPECT_EQ(list->m_count, 1);
    a->Deactivate();
}

TEST_F(JointTest, StepBreaksByDistanceOnlyAJointWithAFlag)
{
    struct Case
    {
        const char* what;
        bool flagged;
        bool pulled;
    };
    const Case cases[] = {{"flagged: breaks, no rows", true, false}, {"no flag: holds however far", false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TRigidBody* a = Body({0, 0, 0});
        TRigidBody* b = Body({2, 0, 0});
        TArticulatedBody* list = List();
        TConstraint* j = list->Add(a, b, {1, 0, 0}, -1.0f);
        uint8_t flag = 0;
        if (c.flagged)
            list->SetBreakLink(j, &flag, 1.0e9f, 0.2f);
        a->Activate();
        b->Activate();
        b->SetPose(Pose{kIdentity, {2, 3.0f, 0}});

        for (int step = 0; step < 2; ++step)
        {
            TDynamics::Step(kDt);
            EXPECT_EQ(flag, c.flagged ? 1 : 0);
            EXPECT_EQ(a->m_bConstrained, c.pulled);
            EXPECT_EQ(b->m_bConstrained, c.pulled);
            EXPECT_EQ(a->m_velocity.y != 0.0f, c.pulled) << "only rows move the resting bodies";
        }
        EXPECT_EQ(list->m_count, 1) << "a broken joint stays for its owner to remove";
        a->Deactivate();
        b->Deactivate();
        TArticulatedBody::ArticulatedBodyList.Remove(list);
    }
}

TEST_F(JointTest, StepBreaksByImpulseOnTheFirstLimitRow)
{
    struct Case
    {
        const char* what;
        bool flagged;
        float breakImpulse;
        bool broken;
    };
    const Case cases[] = {
        {"small break impulse", true, 1.0e-3f, true},
        {"large break impulse", true, 1.0e6f, false},
        {"no flag", false, 1.0e-3f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TRigidBody* a = Body({0, 0, 0});
        TRigidBody* b = Body({2, 0, 0});
        TArticulatedBody* list = List();
        // Limit cosine 0.9 with B turned a quarter: the limit row pushes hard. Anchors coincide.
        TConstraint* j = list->Add(a, b, {1, 0, 0}, 0.9f);
        uint8_t flag = 0;
        if (c.flagged)
            list->SetBreakLink(j, &flag, c.breakImpulse, 100.0f);
        else
            j->m_breakImpulse = c.breakImpulse;
        a->Activate();
        b->Activate();
        b->SetPose(Pose{AxisAngle({0, 0, 1}, 0.5f * MATH_PI), {2, 0, 0}});

        TDynamics::Step(kDt);
        EXPECT_EQ(flag, c.broken ? 1 : 0);
        TDynamics::Step(kDt);
        EXPECT_EQ(a->m_bConstrained, !c.broken) << "rows in the next step only while unbroken";
        a->Deactivate();
        b->Deactivate();
        TArticulatedBody::ArticulatedBodyList.Remove(list);
    }
}

TEST_F(JointTest, JointRowsCountAgainstTheIslandLimitNotTheContactLimit)
{
    // A chain of bodies 2 apart, the first held to the world by its first joint, whose anchor has
    // drifted 0.5 along x. The world joint's rows are made first and so end the island's chain: they
    // are solved only while the island's rows fit. 14 links make 45 rows (over the 40 contacts, under
    // 100); 33 links make 102 and the world joint's y and x rows fall beyond the 100.
    struct Case
    {
        int links;
        bool held;
    };
    const Case cases[] = {{14, true}, {33, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.links);
        std::vector<TRigidBody*> chain;
        for (int i = 0; i <= c.links; ++i)
            chain.push_back(Body({2.0f * float(i), 0, 0}));
        TArticulatedBody* list = List();
        TConstraint* world = list->Add(chain[0], nullptr, {-1, 0, 0}, -1.0f);
        for (int i = 0; i < c.links; ++i)
            list->Add(chain[size_t(i)], chain[size_t(i) + 1], {1, 0, 0}, -1.0f);
        for (TRigidBody* b : chain)
            b->Activate();
        for (int i = 0; i <= c.links; ++i)
            chain[size_t(i)]->SetPose(Pose{kIdentity, {2.0f * float(i) + 0.5f, 0, 0}});

        TDynamics::Step(kDt);
        EXPECT_NEAR(AnchorVelocity(*world).x, c.held ? -10.0f : 0.0f, 1e-3f);
        for (TRigidBody* b : chain)
            b->Deactivate();
        TArticulatedBody::ArticulatedBodyList.Remove(list);
    }
}
