/*
 * Runs TDynamics::Step at a fixed time step over small scenes and checks what each step leaves
 * behind: pass counts, poses, overlap answers, frozen or parked bodies, fatal errors and
 * repeatable results. The fixture keeps the boxes and floors; Box adds a body with a starting
 * velocity and Place puts an existing one somewhere else. Overlap queries wait in a ring until a
 * step answers them through a callback, so tests read the answers from a struct passed as user
 * data. The drop scene steps each body before the world, as owners do.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TBodyGrid.h"
#include "tests/dynamics/StepTestUtil.h"

using steptest::At;
using steptest::kDt;

namespace
{
class DynamicsStepTest : public steptest::StepWorld
{
};

// --- passes -------------------------------------------------------------------------------------

TEST_F(DynamicsStepTest, NoContactRunsOnePassAContactRowTwo)
{
    Floor(0.0f);
    // Far above the floor, so the step finds no contact to solve.
    TRigidBody* box = Box(At(0, 3, 0), Vec3{0, -1, 0});
    TDynamics::Step(kDt);
    EXPECT_EQ(TDynamics::GetStepStats().passes, 1);
    EXPECT_EQ(TDynamics::GetStepStats().contactRows, 0);
    EXPECT_FLOAT_EQ(TDynamics::GetTime(), kDt);

    // The box has half extent 0.5, so its underside starts 0.01 above the floor and a speed of 3
    // carries it through within the step. That yields contact rows and with them the second pass.
    Place(box, At(0, 0.51f, 0), Vec3{0, -3, 0});
    TDynamics::Step(kDt);
    EXPECT_EQ(TDynamics::GetStepStats().passes, 2);
    EXPECT_GT(TDynamics::GetStepStats().contactRows, 0);
    EXPECT_EQ(dyn_CurrentPass(), 0) << "outside a step the pass reads 0";
    EXPECT_FLOAT_EQ(dyn_CurrentStepTime(), kDt);
}

TEST_F(DynamicsStepTest, PosesBecomeCurrentAndTouchedBodiesAreResetNextStep)
{
    TRigidBody* box = Box(At(0, 3, 0), Vec3{1, 0, 0});
    // A hit record filled in by hand, as if left from the step before. MarkTouched flags the body
    // so that the next step clears the record.
    box->m_hitImpulse = 5.0f;
    box->m_hitKind = RB_HIT_CONTACT;
    box->m_bHitByBody = true;
    box->MarkTouched();
    TDynamics::Step(kDt);
    EXPECT_FLOAT_EQ(box->m_pose.pos.x, kDt);
    EXPECT_FLOAT_EQ(box->m_prevPose.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(box->m_hitImpulse, 0.0f);
    EXPECT_EQ(box->m_hitKind, RB_HIT_NONE);
    EXPECT_FALSE(box->m_bHitByBody);
    EXPECT_FALSE(box->IsTouched());
    EXPECT_FALSE(box->m_bInGrid) << "between steps only frozen and in-grid bodies lie in the grid";
}

// --- overlap queries ----------------------------------------------------------------------------

struct Answers
{
    // Counted apart from the answer, so that a query never answered can be told from one answered
    // with false.
    int calls = 0;
    bool last = false;
};

void Record(void* data, bool hit)
{
    Answers* a = static_cast<Answers*>(data);
    ++a->calls;
    a->last = hit;
}

class OverlapQueryTest : public DynamicsStepTest
{
protected:
    // Fills in the query but does not queue it; the caller does that. The answers must live until
    // the query has been answered or has left the ring, because the callback writes to them.
    void Ask(TOverlapQuery& q, const Vec3& centre, Answers* answers)
    {
        q.m_box = AABox{centre, {1, 1, 1}};
        q.m_pfnCallback = Record;
        q.m_pUserData = answers;
    }
};

TEST_F(OverlapQueryTest, AQueryQueuedTwiceIsAnsweredOnce)
{
    Box(At(0, 0, 0));
    TOverlapQuery q;
    Answers answers;
    Ask(q, Vec3{0.5f, 0, 0}, &answers);
    // The second call finds the query already in the ring and adds nothing. An answer takes the
    // query out again, so each further answer needs a new Queue.
    q.Queue();
    q.Queue();
    EXPECT_EQ(TDynamics::CountOverlapQueries(), 1);
    TDynamics::Step(kDt);
    EXPECT_EQ(answers.calls, 1);
    EXPECT_TRUE(answers.last);
    EXPECT_FALSE(q.m_bQueued);
    EXPECT_EQ(TDynamics::CountOverlapQueries(), 0);
    TDynamics::Step(kDt);
    EXPECT_EQ(answers.calls, 1) << "not queued again: no answer";
}

struct QueryCase
{
    // Becomes the end of the test's name, so it must be unique and hold only characters that
    // googletest accepts there.
    const char* name;
    bool ignoreTheBody;
    bool sameGroup;
    Vec3 centre;
    bool expect;
};

class OverlapAnswerTest : public OverlapQueryTest, public ::testing::WithParamInterface<QueryCase>
{
};

TEST_P(OverlapAnswerTest, Answers)
{
    const QueryCase& c = GetParam();
    TRigidBody* body = Box(At(0, 0, 0));
    // Set in all cases: a query whose own group is left alone still meets this body.
    body->m_groupId = 7;
    TOverlapQuery q;
    Answers answers;
    Ask(q, c.centre, &answers);
    if (c.ignoreTheBody)
        q.m_pIgnore = body;
    if (c.sameGroup)
        q.m_group = 7;
    q.Queue();
    TDynamics::Step(kDt);
    EXPECT_EQ(answers.calls, 1);
    EXPECT_EQ(answers.last, c.expect);
}

// The body reaches 0.5 from the origin and the query box 1 from its centre, so they touch at
// exactly 1.5 and are 0.1 apart at 1.6. The last two queries sit right on the body, so only the
// exclusion can turn their answer to false.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlapAnswerTest,
    ::testing::Values(QueryCase{"Overlapping", false, false, {1.0f, 0, 0}, true},
                      QueryCase{"TouchingCounts", false, false, {1.5f, 0, 0}, true},
                      QueryCase{"Apart", false, false, {1.6f, 0, 0}, false},
                      QueryCase{"OnlyTheIgnoredBody", true, false, {0, 0, 0}, false},
                      QueryCase{"OnlyItsOwnGroup", false, true, {0, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A callback that queues its query again (the owner wants a fresh answer) or destroys it.
struct Requeue
{
    TOverlapQuery* query;
    int calls = 0;
    bool destroy = false;
};

// The user data is the test's own struct, not part of the query, so it can still be written after
// the delete. Nulling the pointer lets the test see that the query is gone.
void Again(void* data, bool)
{
    Requeue* r = static_cast<Requeue*>(data);
    ++r->calls;
    if (r->destroy)
    {
        delete r->query;
        r->query = nullptr;
    }
    else
    {
        r->query->Queue();
    }
}

TEST_F(OverlapQueryTest, ACallbackMayQueueAgainOrDestroyItsQuery)
{
    Requeue again{new TOverlapQuery};
    again.query->m_pfnCallback = Again;
    again.query->m_pUserData = &again;
    // The callback queues the query each time it runs, so answering it again within the same step
    // would never end.
    again.query->Queue();
    TDynamics::Step(kDt);
    EXPECT_EQ(again.calls, 1) << "queued again inside its callback: answered in the next step";
    EXPECT_TRUE(again.query->m_bQueued);
    TDynamics::Step(kDt);
    EXPECT_EQ(again.calls, 2);
    // Its second callback has put it back in the ring, so this destroys a query that is still
    // queued, and the count must drop to 0.
    delete again.query;
    EXPECT_EQ(TDynamics::CountOverlapQueries(), 0);

    Requeue gone{new TOverlapQuery, 0, true};
    gone.query->m_pfnCallback = Again;
    gone.query->m_pUserData = &gone;
    TOverlapQuery plain;
    Answers answers;
    Ask(plain, Vec3{0, 0, 0}, &answers);
    plain.Queue();
    gone.query->Queue();
    TDynamics::Step(kDt);
    EXPECT_EQ(gone.calls, 1);
    EXPECT_EQ(gone.query, nullptr);
    EXPECT_EQ(answers.calls, 1) << "the ring goes on after a query destroyed in its callback";
    EXPECT_EQ(TDynamics::CountOverlapQueries(), 0);
}

TEST_F(OverlapQueryTest, CancelledAndDestroyedQueriesLeaveTheRing)
{
    Answers a1, a2, a3;
    TOverlapQuery q1, q2;
    Ask(q1, Vec3{0, 0, 0}, &a1);
    Ask(q2, Vec3{0, 0, 0}, &a2);
    q1.Queue();
    q2.Queue();
    {
        // Destroyed at the end of this scope while still queued. Its destructor has to unlink it,
        // or the next step would walk into a dead object.
        TOverlapQuery q3;
        Ask(q3, Vec3{0, 0, 0}, &a3);
        q3.Queue();
        EXPECT_EQ(TDynamics::CountOverlapQueries(), 3);
    }
    q1.Cancel();
    // Cancelling a query that is no longer queued must change nothing: the count stays at 1.
    q1.Cancel();
    EXPECT_EQ(TDynamics::CountOverlapQueries(), 1);
    TDynamics::Step(kDt);
    EXPECT_EQ(a1.calls, 0);
    EXPECT_EQ(a2.calls, 1);
    EXPECT_FALSE(a2.last) << "no bodies";
    EXPECT_EQ(a3.calls, 0);
}

// --- rest, freeze, parking and the fatal --------------------------------------------------------

TEST_F(DynamicsStepTest, StillForFourSecondsFreezesIntoTheGrid)
{
    TRigidBody* box = Box(At(0, 0, 0));
    // Less than 1.4 dt of motion a step.
    auto creep = [&]() {
        // Placing the box at its current pose only renews the velocity, so each step moves it 0.5
        // dt, under the limit for resting.
        Place(box, box->m_pose, Vec3{0.5f, 0, 0});
        TDynamics::Step(kDt);
    };
    // Stops just short of the freeze: over 3.7 s of rest, but not yet over 4.
    for (int i = 0; i < 95; ++i)
        creep();
    EXPECT_TRUE(box->IsSimulated());
    EXPECT_GT(box->m_restTime, 3.7f);

    // One larger move starts the count again.
    Place(box, box->m_pose, Vec3{2.0f, 0, 0});
    TDynamics::Step(kDt);
    EXPECT_FLOAT_EQ(box->m_restTime, 0.0f);

    int steps = 0;
    // The cap ends the loop if the box never freezes, so the test fails on the count instead of
    // hanging.
    while (box->IsSimulated() && steps < 200)
    {
        creep();
        ++steps;
    }
    int expected = 0;
    // Adds up dt in floats just as the rest time grows, because dividing 4 by dt could round to a
    // count that is one off.
    for (float rest = 0.0f; !(rest > 4.0f); rest += kDt)
        ++expected;
    EXPECT_EQ(steps, expected) << "frozen on the first step whose rest time passes 4 s";
    EXPECT_FALSE(box->IsSimulated());
    EXPECT_FALSE(box->InBodyCollision());
    EXPECT_TRUE(box->m_bInGrid);
    EXPECT_FLOAT_EQ(box->m_restTime, 0.0f);
    TBodyGrid* grid = TDynamics::GetGrid();
    bool found = false;
    for (TRigidBody* b = grid->FirstNear(box->m_pose.pos); b; b = grid->NextNear(b))
        found = found || b == box;
    EXPECT_TRUE(found);
}

// A frozen body made a tester (as an animated body asking for contacts is) meets the moving bodies only:
// rows against frozen neighbours posed deep in it would wake them all into a pile.
TEST_F(DynamicsStepTest, AFrozenTesterMeetsMovingBodiesNotFrozenOnes)
{
    TRigidBody* tester = Box(At(0, 0, 0));
    // The boxes are 1 wide and 0.6 apart, so they overlap by 0.4 and only their being frozen keeps
    // contact rows away.
    TRigidBody* neighbour = Box(At(0.6f, 0, 0));
    tester->Freeze();
    neighbour->Freeze();
    // Must follow Freeze, which takes a body out of body collision.
    tester->SetBodyCollision(true);
    TDynamics::Step(kDt);
    EXPECT_EQ(TDynamics::GetStepStats().contactRows, 0);
    EXPECT_FALSE(neighbour->IsSimulated());
    EXPECT_FALSE(tester->IsSimulated());
    EXPECT_TRUE(neighbour->m_bInGrid);

    // Overlaps the tester by 0.4 but lies 1.2 from the neighbour, so the rows come from the tester
    // alone.
    TRigidBody* mover = Box(At(-0.6f, 0, 0), Vec3{1, 0, 0});
    TDynamics::Step(kDt);
    EXPECT_GT(TDynamics::GetStepStats().contactRows, 0) << "the moving box still meets the frozen tester";
    EXPECT_TRUE(mover->IsSimulated());
}

TEST_F(DynamicsStepTest, BeyondTenThousandIsParkedNotReported)
{
    // The velocity already takes the next pose past -10000 before the step begins, while the other
    // box stays within the limit at 9999.
    TRigidBody* low = Box(At(0, -9999, 0), Vec3{0, -50, 0});
    TRigidBody* inside = Box(At(0, 9999, 0), Vec3{0, 0, 0});
    EXPECT_LT(low->m_nextPose.pos.y, -10000.0f);
    TDynamics::Step(kDt);
    EXPECT_FLOAT_EQ(low->m_nextPose.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(low->m_nextPose.pos.y, -666666.0f);
    EXPECT_FLOAT_EQ(low->m_nextPose.pos.z, 0.0f);
    EXPECT_FALSE(low->IsSimulated());
    EXPECT_TRUE(inside->IsSimulated());
}

TEST_F(DynamicsStepTest, ANonFinitePositionIsFatal)
{
    TRigidBody* box = Box(At(0, 0, 0));
    // With both kinds of collision off, the test is about the position check alone. A NaN makes
    // every ordered comparison false, so a plain distance limit would not catch it.
    box->SetBodyCollision(false);
    box->SetWorldCollision(false);
    box->m_nextPose.pos.y = std::numeric_limits<float>::quiet_NaN();
    const std::string text = dyntest::ErrorOf([] { TDynamics::Step(kDt); });
    EXPECT_NE(text.find("Dynamic Object Invalid NextFrame.pos After Clamp\nName: " +
                        std::string(box->m_pShape->m_name.c_str()) + "\nMass: 10.000000"),
              std::string::npos)
        << text;
    // The next pose is made finite again so that only the current one is bad.
    box->m_nextPose.pos.y = 0.0f;
    box->m_pose.pos.x = std::numeric_limits<float>::infinity();
    EXPECT_NE(dyntest::ErrorOf([] { TDynamics::Step(kDt); }).find("Dynamic Object Invalid NextFrame.pos"),
              std::string::npos)
        << "the current position is checked too";
}
}  // namespace

// --- a small scene --------------------------------------------------------------------------------

namespace
{
// Boxes dropped in two columns onto a floor, each turned a little: owners step them, then the world.
class DropScene : public steptest::StepWorld
{
protected:
    void Build()
    {
        Floor(0.0f);
        for (int i = 0; i < 6; ++i)
        {
            // Two columns at x = 0 and 1.3, three rows at y = 0.6, 1.8 and 3.0. Box 5, for
            // example, starts at (1.3, 3.0, 0.2), turned by 0.6. Nothing here is random, so each
            // build gives the same start.
            Pose p = At(float(i % 2) * 1.3f, 0.6f + 1.2f * float(i / 2), float(i % 3) * 0.1f);
            p.q.RotateAxis(Vec3{0.3f, 1, 0.2f}, 0.1f * float(i + 1));
            Box(p);
        }
    }
    void Run(int steps)
    {
        for (int s = 0; s < steps; ++s)
        {
            for (const auto& b : bodies)
                b->Step(kDt);
            TDynamics::Step(kDt);
        }
    }
    // Copies the poses, so they remain usable after the bodies have been cleared.
    std::vector<Pose> Poses() const
    {
        std::vector<Pose> out;
        for (const auto& b : bodies)
            out.push_back(b->m_pose);
        return out;
    }
};

TEST_F(DropScene, SettlesAboveTheFloorAndFreezes)
{
    Build();
    // The first 50 steps let the pools grow to what the falling and landing boxes need; the block
    // count is taken only then.
    Run(50);
    const int32_t blocks = TDynamics::GetPoolBlocks();
    Run(250);
    EXPECT_EQ(TDynamics::GetPoolBlocks(), blocks) << "records are reused: the pools stop growing";
    int frozen = 0;
    for (const auto& b : bodies)
    {
        // A box lying flat has its centre at 0.5, which leaves 0.1 for sinking in.
        EXPECT_GT(b->m_pose.pos.y, 0.4f) << "no box sinks through the floor";
        EXPECT_LT(b->m_pose.pos.y, 4.0f);
        EXPECT_LT(b->m_velocity.Length(), 0.5f);
        frozen += b->IsSimulated() ? 0 : 1;
    }
    EXPECT_GE(frozen, 4) << "resting boxes freeze";
}

TEST_F(DropScene, TwoRunsFromInitGiveTheSamePoses)
{
    Build();
    Run(120);
    const std::vector<Pose> first = Poses();
    // The old boxes and floor go before Init, so the second run starts with nothing of the first
    // in the world.
    bodies.clear();
    floors.clear();
    TDynamics::Init("", 0.0f);
    Build();
    Run(120);
    const std::vector<Pose> second = Poses();
    // Has to stop the test on a mismatch, since the loop indexes both vectors by the first one's
    // size. The byte comparison is stricter than comparing floats: it even tells 0 from -0.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(Pose)), 0) << "box " << i;
}
}  // namespace
