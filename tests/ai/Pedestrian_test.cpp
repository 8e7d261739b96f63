// The pedestrian on the demo types: state entries and the requests they refuse or turn into other
// states, the frozen pose of an unseen pedestrian, the target test, the pool of overlap queries, the
// collision a query answer gives, and the clip changes played back both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/entry/AppEntry.h"
#include "Core/game/kzGame.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "library/anim/TAnimController.h"
#include "library/anim/TAnimSet.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TReplayStream.h"
#include "tests/ai/PedTestUtil.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
using pedtest::PedAssetsFixture;

// Adds nothing to the fixture and only gives these tests a suite name of their own. The tests
// never delete what Make returns, whereas pedtest::Bare hands over a unique_ptr.
class PedestrianTest : public PedAssetsFixture
{
};

// Each row gets a fresh pedestrian and one unforced request, so the rows don't depend on each
// other or on their order.
TEST_F(PedestrianTest, StateRequestsTakeTheirEntriesOrTurnIntoOthers)
{
    // Each case: the pedestrian's type, behaviour, style and distance to the car, what it is in, what
    // is asked, and what it ends in.
    const struct
    {
        const char* name;
        int32_t type;
        int32_t style;
        // A squared distance: 399 and 401 lie on either side of 20 x 20, so the two flee rows
        // bracket an activation distance of 20.
        float carDistSq;
        int32_t from;
        int32_t asked;
        int32_t ends;
    } cases[] = {
        {"flee near the car", DEMO_PED_TYPE_MALE, PED_STYLE_NORMAL, 399.0f, PED_STATE_IDLE, PED_STATE_FLEE, PED_STATE_FLEE},
        {"flee beyond the activation distance idles", DEMO_PED_TYPE_MALE, PED_STYLE_NORMAL, 401.0f, PED_STATE_WALK,
         PED_STATE_FLEE, PED_STATE_IDLE},
        {"a drunk asked to panic flees", DEMO_PED_TYPE_MALE, PED_STYLE_DRUNK, 0.0f, PED_STATE_IDLE, PED_STATE_PANIC,
         PED_STATE_FLEE},
        {"a drunk asked to catch breath idles", DEMO_PED_TYPE_MALE, PED_STYLE_DRUNK, 0.0f, PED_STATE_FLEE,
         PED_STATE_CATCH_BREATH, PED_STATE_IDLE},
        {"taunt with the clip", DEMO_PED_TYPE_MALE, PED_STYLE_NORMAL, 0.0f, PED_STATE_IDLE, PED_STATE_TAUNT,
         PED_STATE_TAUNT},
        {"taunt without the clip flees", DEMO_PED_TYPE_HORSE, PED_STYLE_NORMAL, 0.0f, PED_STATE_IDLE, PED_STATE_TAUNT,
         PED_STATE_FLEE},
        {"burning is final", DEMO_PED_TYPE_MALE, PED_STYLE_NORMAL, 0.0f, PED_STATE_BURNING, PED_STATE_FLEE,
         PED_STATE_BURNING},
        {"swimming is final", DEMO_PED_TYPE_MALE, PED_STYLE_NORMAL, 0.0f, PED_STATE_SWIM, PED_STATE_IDLE,
         PED_STATE_SWIM},
        {"a wander point within 1.0 pauses at once", DEMO_PED_TYPE_MALE, PED_STYLE_NORMAL, 0.0f, PED_STATE_IDLE,
         PED_STATE_WANDER, PED_STATE_WANDER_PAUSE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pedestrian* p = Make(c.type);
        // The starting state is written straight into the field, so its own entry never runs. That
        // allows a row to begin in any state, and a row that starts in flee begins without having
        // asked for a query.
        p->m_iState = c.from;
        p->m_iStyle = c.style;
        p->m_fCarDistSq = c.carDistSq;
        p->m_fWanderRadius = 0.5f;  // every point it can pick lies within 1.0
        // Not forced, so the starting and requested states must differ in each row; otherwise the
        // request would count as a repeat and do nothing.
        p->SetState(c.asked);
        EXPECT_EQ(p->m_iState, c.ends);
        // Only a runner holds a query.
        EXPECT_EQ(p->m_pQuery != nullptr, c.ends == PED_STATE_FLEE);
    }
}

TEST_F(PedestrianTest, TheSameStateIsEnteredAgainOnlyWhenForcedAndBurningOutlivesEveryRequest)
{
    Pedestrian* p = Make(DEMO_PED_TYPE_MALE);
    p->SetState(PED_STATE_IDLE);
    ASSERT_EQ(p->m_iState, PED_STATE_IDLE);
    // Marker values that a state entry would overwrite. They survive the plain repeat, then the
    // forced one resets the clock to 0 and the timer to 5.
    p->m_fStateTime = 3.0f;
    p->m_fStateTimer = 1.0f;
    p->SetState(PED_STATE_IDLE);
    EXPECT_EQ(p->m_fStateTime, 3.0f) << "nothing happens";
    EXPECT_EQ(p->m_fStateTimer, 1.0f);
    p->SetState(PED_STATE_IDLE, true);
    EXPECT_EQ(p->m_fStateTime, 0.0f);
    EXPECT_EQ(p->m_fStateTimer, 5.0f) << "the idle clip's timer";

    p->SetState(PED_STATE_BURNING);
    EXPECT_EQ(p->m_iState, PED_STATE_BURNING);
    EXPECT_GE(p->m_fBurnStart, 0.0f);
    // The requests are forced, yet still refused: the force flag gets past the same-state check
    // but not past burning. Even the gone and ragdoll states cannot be reached through SetState
    // from here.
    for (const int32_t s : {PED_STATE_FLEE, PED_STATE_IDLE, PED_STATE_GONE, PED_STATE_RAGDOLL})
    {
        p->SetState(s, true);
        EXPECT_EQ(p->m_iState, PED_STATE_BURNING) << s;
    }
}

// The catch-breath entry plays "Tired", so a set without that clip idles instead (the test on "Panic"
// would play the default clip with the idle callback).
TEST_F(PedestrianTest, CatchingBreathNeedsTheTiredClip)
{
    Pedestrian* p = Make(DEMO_PED_TYPE_MALE);
    p->m_iState = PED_STATE_FLEE;
    // A reference into the animation set itself, not a copy, so clearing the flag changes the set
    // until it is put back below.
    TAnimClipList& tired = p->GetAnimSet()->m_Lists[PED_ANIM_TIRED];
    const bool had = tired.m_bHasOwnClips;
    tired.m_bHasOwnClips = false;
    p->SetState(PED_STATE_CATCH_BREATH);
    EXPECT_EQ(p->m_iState, PED_STATE_IDLE);
    tired.m_bHasOwnClips = had;
    // The first request ended in idle, so flee is put back by hand to give the second request the
    // same start. Only the clip flag differs between the two.
    p->m_iState = PED_STATE_FLEE;
    p->SetState(PED_STATE_CATCH_BREATH);
    EXPECT_EQ(p->m_iState, PED_STATE_CATCH_BREATH);
    EXPECT_EQ(p->m_pAnim->GetAnimation(), p->GetAnimSet()->GetClipList(PED_ANIM_TIRED)->Get(0));
}

TEST_F(PedestrianTest, GlobalModesTurnRequestsAround)
{
    ScopedGlobal<uint8_t> panic(g_AppGlobalEffectSwitches[PED_MODE_ALL_PANIC], 1);
    Pedestrian* p = Make(DEMO_PED_TYPE_MALE);
    p->SetState(PED_STATE_FLEE);
    EXPECT_EQ(p->m_iState, PED_STATE_PANIC) << "all panic";
    Pedestrian* drunk = Make(DEMO_PED_TYPE_MALE);
    drunk->m_iStyle = PED_STYLE_DRUNK;
    // The mode replaces the taunt by the panic state itself. This differs from a drunk asked for
    // panic directly with the modes off, which ends in flee.
    drunk->SetState(PED_STATE_TAUNT);
    EXPECT_EQ(drunk->m_iState, PED_STATE_PANIC) << "takes the state, plays the panic clip";
    EXPECT_EQ(drunk->m_fWalkSpeed, 0.0f);

    // The scoped value above lasts to the end of the test, so all-panic is cleared by hand here;
    // otherwise both modes would be on at once.
    g_AppGlobalEffectSwitches[PED_MODE_ALL_PANIC] = 0;
    ScopedGlobal<uint8_t> calm(g_AppGlobalEffectSwitches[PED_MODE_NO_PANIC], 1);
    Pedestrian* q = Make(DEMO_PED_TYPE_MALE);
    q->SetState(PED_STATE_PANIC);
    EXPECT_EQ(q->m_iState, PED_STATE_FLEE) << "no panic";
}

TEST_F(PedestrianTest, AnUnseenPedestrianKeepsThePoseItHadAfterFourSeconds)
{
    Pedestrian* p = Make(DEMO_PED_TYPE_MALE);
    p->SetState(PED_STATE_WALK);
    p->m_bVisible = false;
    std::vector<float> times;
    // Step i ends at (i + 1) x 0.25 s, so times[14] is taken at 3.75 s, times[15] at 4 s and
    // times[16] at 4.25 s, the first one that must stand still.
    for (int32_t i = 0; i < 20; ++i)
    {
        p->Animate(0.25f);
        times.push_back(p->m_pAnim->GetTime());
    }
    EXPECT_NE(times[14], times[15]) << "still playing at 4 s";
    for (int32_t i = 16; i < 20; ++i)
        EXPECT_EQ(times[size_t(i)], times[15]) << "frozen after 4 s, step " << i;
    p->m_bVisible = true;
    p->Animate(0.25f);
    EXPECT_NE(p->m_pAnim->GetTime(), times[15]) << "seen again, it moves";
    // 20 unseen steps and one seen make 5.25 s. A quarter is exact in binary, so the sum can be
    // compared without a tolerance.
    EXPECT_EQ(p->m_fStateTime, 21 * 0.25f) << "the state clock ran all along";
}

TEST_F(PedestrianTest, AtTargetIsStrictlyWithinHalfAUnit)
{
    Pedestrian* p = Make(DEMO_PED_TYPE_MALE);
    // 0.5 squared is 0.25, exactly the limit, which is not within it; 0.49 below gives 0.2401 and
    // passes.
    p->SetTarget(Vec3{0.5f, 0.0f, 0.0f});
    EXPECT_FALSE(p->AtTarget());
    EXPECT_EQ(p->m_fTargetDistSq, 0.25f);
    p->SetTarget(Vec3{0.49f, 0.0f, 0.0f});
    EXPECT_TRUE(p->AtTarget());
    // The difference between the two targets, 0.49 - 0.5, as the pedestrian itself has not moved.
    EXPECT_NEAR(p->m_TargetStep.x, -0.01f, 1e-6f);
}

TEST_F(PedestrianTest, RunnersShareAPoolOfAHundredQueries)
{
    std::vector<std::unique_ptr<Pedestrian>> crowd;
    const int32_t before = ped_FreeQueries();
    // The pool is shared by the whole process, so a query kept by an earlier test would show up
    // here.
    ASSERT_EQ(before, PED_QUERY_POOL);
    // One runner more than there are queries, so that the last one finds the pool empty.
    for (int32_t i = 0; i < PED_QUERY_POOL + 1; ++i)
    {
        crowd.push_back(pedtest::Bare(Vec3{float(i), 0.0f, 0.0f}));
        crowd.back()->SetState(PED_STATE_FLEE);
    }
    EXPECT_EQ(ped_FreeQueries(), 0);
    EXPECT_EQ(crowd.back()->m_pQuery, nullptr) << "the pool is empty: it runs without one";
    EXPECT_EQ(crowd.back()->m_iState, PED_STATE_FLEE);
    crowd[0]->SetState(PED_STATE_WALK);
    EXPECT_NE(crowd[0]->m_pQuery, nullptr) << "walking keeps it";
    crowd[0]->SetState(PED_STATE_STAND);
    EXPECT_EQ(crowd[0]->m_pQuery, nullptr);
    // The freed query stays in the pool: the runner that went without is not given it afterwards.
    EXPECT_EQ(ped_FreeQueries(), 1);
    crowd.clear();
    EXPECT_EQ(ped_FreeQueries(), PED_QUERY_POOL) << "each gives its own back";
}

// The animation channel: played back either way, the clip of each change comes back.
TEST_F(PedestrianTest, ClipChangesPlayBackBothWays)
{
    TReplayStream stream;
    ScopedGlobal<TReplayStream*> useStream(g_pReplayStream, &stream);
    ScopedGlobal<float> clock(kzGame::s_fLevelTime, 0.0f);
    TReplayClient ticker;
    // A channel of the test's own that writes one byte in each frame from the first step on, so
    // that frames without a clip change still hold a record.
    const int32_t tick = stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, ticker.GetClientId()});
    const uint8_t byte = 0;
    stream.BeginFrame(0.0f);
    Pedestrian* p = Make(DEMO_PED_TYPE_MALE);
    p->SetState(PED_STATE_IDLE);
    // Frame n stands at n x 0.5 s: the walk starts at 1.0 s, the flight at 2.0 s, and the
    // recording ends at 3.0 s. Each pass closes the previous frame before moving the clock, so the
    // last one is closed after the loop.
    for (int32_t frame = 1; frame <= 6; ++frame)
    {
        stream.EndFrame();
        kzGame::s_fLevelTime = 0.5f * float(frame);
        stream.BeginFrame(kzGame::s_fLevelTime);
        stream.WriteRecord(tick, &byte, 1);
        if (frame == 2)
            p->SetState(PED_STATE_WALK);
        if (frame == 4)
            p->SetState(PED_STATE_FLEE);
    }
    stream.EndFrame();
    const auto clip = [&] { return std::string(p->m_pAnim->GetAnimation()->m_TypeName.c_str()); };
    ASSERT_EQ(clip(), "Run");
    stream.SetMode(REPLAY_MODE_PLAYBACK);
    stream.SetDirection(-1);
    // 1.5 s lies between the two changes, so going backwards undoes the flight but not the walk.
    stream.PlayTo(1.5f);
    EXPECT_EQ(clip(), "Walk") << "back before the flight";
    stream.PlayTo(0.5f);
    EXPECT_EQ(clip(), "Wait") << "back before the walk";
    stream.SetDirection(1);
    stream.PlayTo(2.75f);
    EXPECT_EQ(clip(), "Run");
    stream.SetMode(REPLAY_MODE_RECORD);
    EXPECT_EQ(clip(), "Run") << "the live clip again";
}

// A body resting frozen in the grid is met by the cars that test against the grid; its own testing
// stays off whatever the query answers, and a simulated one follows the answer.
TEST_F(PedestrianTest, OnlyASimulatedBodyTakesItsCollisionFromTheQuery)
{
    Pedestrian* p = Make(DEMO_PED_TYPE_MALE);
    ASSERT_NE(p->m_pBody, nullptr);
    ASSERT_FALSE(p->m_pBody->IsSimulated());
    ped_OnOverlap(p, true);
    EXPECT_FALSE(p->m_pBody->InBodyCollision());
    p->m_pBody->Wake();
    // Switched off first, so that the answer below is seen to turn it on, whatever Wake left.
    p->m_pBody->SetBodyCollision(false);
    ped_OnOverlap(p, true);
    EXPECT_TRUE(p->m_pBody->InBodyCollision());
    ped_OnOverlap(p, false);
    EXPECT_FALSE(p->m_pBody->InBodyCollision());
}

TEST_F(PedestrianTest, TheFacingTurnsTowardTheHeading)
{
    Pedestrian* p = Make(DEMO_PED_TYPE_MALE);
    p->m_bVisible = true;
    p->m_fWalkSpeed = 0.0f;
    p->m_Facing = Vec3{1.0f, 0.0f, 0.0f};
    p->m_Heading = Vec3{0.0f, 0.0f, 1.0f};
    p->Move(0.1f);
    // One step blends 0.8 of the facing with 0.2 of the heading and scales the result back to unit
    // length: (0.8, 0, 0.2) has length 0.825, giving about (0.970, 0, 0.243).
    const float k = 1.0f / std::sqrt(0.8f * 0.8f + 0.2f * 0.2f);
    EXPECT_NEAR(p->m_Facing.x, 0.8f * k, 1e-6f);
    EXPECT_NEAR(p->m_Facing.z, 0.2f * k, 1e-6f);
    // Nearly opposite: a step toward a quarter turn instead of through zero.
    p->m_Facing = Vec3{1.0f, 0.0f, 0.0f};
    // A plain blend would give 0.8 - 0.2 = 0.6 along x, which scales back to the old facing, so it
    // would never turn. The expected result is the same as for a heading along z.
    p->m_Heading = Vec3{-1.0f, 0.0f, 0.0f};
    p->Move(0.1f);
    EXPECT_NEAR(p->m_Facing.x, 0.8f * k, 1e-6f);
    EXPECT_NEAR(p->m_Facing.z, 0.2f * k, 1e-6f);
    // Unseen, it faces the heading at once; walking moves it along its facing.
    p->m_bVisible = false;
    p->m_fWalkSpeed = 2.0f;
    // 2.0 x 0.5 s is one unit along the new facing. The earlier moves had no walk speed, so it
    // starts from x = 0 and ends at -1.
    p->Move(0.5f);
    EXPECT_EQ(p->m_Facing.x, -1.0f);
    EXPECT_NEAR(p->m_ModelFrame.pos.x, -1.0f, 1e-6f);
}
}  // namespace
