// The pedestrian manager: the quarter slices of the activation, the distances that activate and
// deactivate, the behaviour step's clock, the size change and the clock change played backward.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/game/kzGame.h"
#include "ai/PedManager.h"
#include "ai/PedNav.h"
#include "ai/Pedestrian.h"
#include "library/foundation/TReplayStream.h"
#include "tests/ai/PedTestUtil.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
using pedtest::Bare;

// A manager over bare pedestrians, which it owns.
class Crowd
{
public:
    // The module state is global, so a scale, clock factor or accumulator left by an earlier test
    // would carry over. The manager member is built before this body runs, so the reset also
    // overwrites anything its constructor put there.
    Crowd() { g_PedModule = PedModuleState{}; }
    ~Crowd() = default;
    Pedestrian* Add(const Vec3& at, int32_t state = PED_STATE_IDLE)
    {
        // The release hands the pedestrian to the manager, and the returned pointer is only
        // borrowed. A further Add may move the vector's array but not the pedestrians themselves.
        m_Manager.m_Peds.push_back(Bare(at, state).release());
        return m_Manager.m_Peds.back();
    }
    PedManager m_Manager;
};

TEST(PedManager, ActivationExaminesAQuarterOfTheCrowdAFrameTheLastSliceToTheEnd)
{
    // A slice is the count divided by four, rounded down. Seven give slices of one, and the fourth
    // frame takes the remaining four; three give empty slices until the fourth frame takes them
    // all.
    const struct
    {
        int32_t count;
        std::vector<std::vector<int32_t>> slices;
    } cases[] = {
        {7, {{0}, {1}, {2}, {3, 4, 5, 6}}},
        {3, {{}, {}, {}, {0, 1, 2}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        Crowd crowd;
        for (int32_t i = 0; i < c.count; ++i)
            crowd.Add(Vec3{1000.0f + float(i), 0.0f, 0.0f});
        for (const auto& slice : c.slices)
        {
            // A squared distance cannot be negative, so -1 marks a pedestrian as not examined, and
            // a value of 0 or more afterwards shows that this frame's slice reached it.
            for (Pedestrian* p : crowd.m_Manager.m_Peds)
                p->m_fCarDistSq = -1.0f;
            crowd.m_Manager.Update(0.0f, nullptr);
            std::vector<int32_t> seen;
            for (int32_t i = 0; i < c.count; ++i)
                if (crowd.m_Manager.m_Peds[size_t(i)]->m_fCarDistSq >= 0.0f)
                    seen.push_back(i);
            EXPECT_EQ(seen, slice);
        }
    }
}

// Runs the activation against the fixture's car. The time step is 0, so a change of state comes
// from the distances and not from running timers.
class PedManagerCarTest : public pedtest::PedAssetsFixture
{
protected:
    // Four frames: every pedestrian's slice comes round once.
    void Cycle(PedManager& m)
    {
        // With a single pedestrian the first three slices are empty and only the fourth frame
        // examines it, so fewer frames would test nothing.
        for (int32_t i = 0; i < 4; ++i)
            m.Update(0.0f, m_pCar.get());
    }
};

TEST_F(PedManagerCarTest, AThrowerStaysWithinItsDeactivationDistance)
{
    Crowd crowd;
    Pedestrian* thrower = crowd.Add(Vec3{15.5f, 0.0f, 0.0f}, PED_STATE_THROW);
    thrower->m_iBehaviour = PED_BEHAVIOUR_THROWER;
    // The thrower starts activated, so the deactivation distance alone decides whether it stays
    // so.
    thrower->m_bActivated = true;
    Cycle(crowd.m_Manager);
    EXPECT_TRUE(thrower->m_bActivated) << "15.5 from the car: 240.25 is within 250";
    EXPECT_EQ(thrower->m_iState, PED_STATE_THROW);
    // Moving the model frame is enough, as the distance is taken from it: 16 squared is 256,
    // beyond 250.
    thrower->m_ModelFrame.pos.x = 16.0f;
    Cycle(crowd.m_Manager);
    EXPECT_FALSE(thrower->m_bActivated);
    EXPECT_EQ(thrower->m_iState, PED_STATE_IDLE) << "calmed down";
}

TEST_F(PedManagerCarTest, TheFlagWomanDropsBeyondAHundredForGood)
{
    Crowd crowd;
    Pedestrian* woman = crowd.Add(Vec3{50.0f, 0.0f, 0.0f}, PED_STATE_TAUNT);
    woman->m_iBehaviour = PED_BEHAVIOUR_FLAG_WAVER;
    Cycle(crowd.m_Manager);
    EXPECT_TRUE(woman->m_bActivated);
    EXPECT_EQ(woman->m_iState, PED_STATE_TAUNT) << "her activation does nothing";
    // She stands at 50, so the car at -51 is 101 away, just past the hundred.
    PutCar(Vec3{-51.0f, 0.0f, 0.0f});
    Cycle(crowd.m_Manager);
    EXPECT_FALSE(woman->m_bActivated);
    EXPECT_EQ(woman->m_iState, PED_STATE_IDLE);
    // The car is back at 50 from her, a distance at which she was still taunting before, but her
    // state has already dropped to idle.
    PutCar(Vec3{0.0f, 0.0f, 0.0f});
    Cycle(crowd.m_Manager);
    EXPECT_EQ(woman->m_iState, PED_STATE_IDLE) << "she never waves again";
}

TEST_F(PedManagerCarTest, TheFlagWomanStartsWithATauntOrRunsWithoutOne)
{
    // The horse stands in for a flag woman whose set has no taunt, which makes StartFlagWoman fall
    // back to fleeing.
    for (const int32_t type : {int32_t(DEMO_PED_TYPE_FLAG_WOMAN), int32_t(DEMO_PED_TYPE_HORSE)})
    {
        PedManager manager;
        Pedestrian* woman = Make(type);
        woman->m_iBehaviour = PED_BEHAVIOUR_FLAG_WAVER;
        woman->SetState(PED_STATE_IDLE);
        manager.m_Peds.push_back(woman);
        manager.m_iFlagWoman = 0;
        manager.StartFlagWoman();
        EXPECT_EQ(woman->m_iState, type == DEMO_PED_TYPE_HORSE ? PED_STATE_FLEE : PED_STATE_TAUNT) << type;
        manager.m_Peds.clear();  // the fixture owns her
    }
}

TEST(PedManager, OneBehaviourStepAFrameAtMost)
{
    Crowd crowd;
    Pedestrian* wanderer = crowd.Add(Vec3{1000.0f, 0.0f, 0.0f}, PED_STATE_WANDER);
    wanderer->m_fStateTimer = 1.0f;
    PedNavNetwork* net = new PedNavNetwork;
    net->Init(0, nullptr, nullptr);
    // The network gets the address of the vector's array, so this must follow the last Add: a
    // growing vector could move the array.
    net->SetPeds(crowd.m_Manager.m_Peds.data(), 1);
    crowd.m_Manager.m_pNav = net;
    // The frame adds 0.5 to the accumulator and one step takes 0.2 off it and off the timer, which
    // leaves 0.3 and 0.8. The rest is not caught up within the same frame.
    crowd.m_Manager.Update(0.5f, nullptr);
    EXPECT_FLOAT_EQ(wanderer->m_fStateTimer, 0.8f) << "one step of 0.2 in a frame of 0.5";
    EXPECT_NEAR(g_PedModule.behaviourAccumulator, 0.3f, 1e-6f);
    crowd.m_Manager.Update(0.5f, nullptr);
    EXPECT_FLOAT_EQ(wanderer->m_fStateTimer, 0.6f);
    // A slower clock runs the steps less often.
    g_PedModule.behaviourAccumulator = 0.0f;
    // At a factor of 0.25 a frame of 0.5 counts for 0.125, short of a step of 0.2. The second
    // frame brings it to 0.25, and one step runs.
    g_PedModule.clockFactor = 0.25f;
    crowd.m_Manager.Update(0.5f, nullptr);
    EXPECT_FLOAT_EQ(wanderer->m_fStateTimer, 0.6f);
    crowd.m_Manager.Update(0.5f, nullptr);
    EXPECT_FLOAT_EQ(wanderer->m_fStateTimer, 0.4f);
}

TEST(PedManager, SizeChangesRunTwoSecondsAndTheReturnEndsUnscaled)
{
    Crowd crowd;
    PedManager& m = crowd.m_Manager;
    m.m_bInactive = false;
    // The scale goes evenly from 1 to 2 over two seconds: 1.25 after 0.5 s, 1.75 after 1.5 s and 2
    // after 2 s.
    m.SetScale(true, 2.0f, 2.0f, 2.0f);
    m.Simulate(0.5f, 0.0f);
    EXPECT_TRUE(g_PedModule.scaled);
    EXPECT_FLOAT_EQ(g_PedModule.scale.y, 1.25f);
    m.Simulate(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(g_PedModule.scale.x, 1.75f);
    m.Simulate(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(g_PedModule.scale.z, 2.0f) << "at 2 s it is there";
    EXPECT_GE(m.m_fScaleTimer, 0.0f) << "and ends with the next frame";
    m.Simulate(0.1f, 0.0f);
    // A negative timer means that no change is running. The reached size stays in force and
    // becomes the start of the next change.
    EXPECT_LT(m.m_fScaleTimer, 0.0f);
    EXPECT_TRUE(g_PedModule.scaled);
    EXPECT_FLOAT_EQ(g_PedModule.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(m.m_StartScale.x, 2.0f);

    m.SetScale(false, 1.0f, 1.0f, 1.0f);
    m.Simulate(1.0f, 0.0f);
    EXPECT_TRUE(g_PedModule.scaled) << "scaled while it returns";
    EXPECT_FLOAT_EQ(g_PedModule.scale.x, 1.5f);
    // This frame runs to 2.5 s, past the end. The scale stops at exactly 1 instead of going below
    // it, and the scaled flag is cleared.
    m.Simulate(1.5f, 0.0f);
    EXPECT_FALSE(g_PedModule.scaled);
    EXPECT_FLOAT_EQ(g_PedModule.scale.x, 1.0f);
    EXPECT_EQ(g_PedModule.pitchOffset, 0.0f);
}

TEST(PedManager, PlayingBackwardPastAClockChangeRestoresTheOldFactor)
{
    TReplayStream stream;
    ScopedGlobal<TReplayStream*> useStream(g_pReplayStream, &stream);
    ScopedGlobal<float> clock(kzGame::s_fLevelTime, 0.0f);
    // Something writes every frame, as in a level, so that every frame is kept.
    TReplayClient ticker;
    // The ticker's channel has nothing to do with pedestrians; its one byte a frame only keeps the
    // frames from being empty.
    const int32_t tick = stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, ticker.GetClientId()});
    const uint8_t byte = 0;
    stream.BeginFrame(0.0f);
    PedManager manager(nullptr, "");
    EXPECT_TRUE(manager.m_bInactive);
    for (int32_t frame = 1; frame <= 4; ++frame)
    {
        // The open frame is closed before the clock moves on, so each frame is stamped with its
        // own whole second, and the change made after BeginFrame belongs to the frame at time 2.
        stream.EndFrame();
        kzGame::s_fLevelTime = float(frame);
        stream.BeginFrame(kzGame::s_fLevelTime);
        stream.WriteRecord(tick, &byte, 1);
        if (frame == 2)
            manager.SetTimeScale(0.5f);
    }
    EXPECT_EQ(g_PedModule.clockFactor, 0.5f);
    EXPECT_EQ(g_PedModule.lastClockChange, 2.0f);
    // The last recorded frame has to be closed before the stream turns to playback.
    stream.EndFrame();
    stream.SetMode(REPLAY_MODE_PLAYBACK);
    stream.SetDirection(-1);
    stream.PlayTo(3.0f);
    EXPECT_EQ(g_PedModule.clockFactor, 0.5f) << "not yet past it";
    // Going from 3 to 1 crosses the change at 2, which brings back both the old factor and the old
    // time of change. Playing forward to 3 crosses it again and applies the new pair.
    stream.PlayTo(1.0f);
    EXPECT_EQ(g_PedModule.clockFactor, 1.0f);
    EXPECT_EQ(g_PedModule.lastClockChange, 0.0f);
    stream.SetDirection(1);
    stream.PlayTo(3.0f);
    EXPECT_EQ(g_PedModule.clockFactor, 0.5f);
    EXPECT_EQ(g_PedModule.lastClockChange, 2.0f);
}

TEST(PedManager, MissionMarksAndLevelWideStyles)
{
    Crowd crowd;
    PedManager& m = crowd.m_Manager;
    m.m_bInactive = false;
    // Three pedestrians have skin 1, but only two are to be marked, so index 3 is the one left
    // over. It is made a smasher first so that its turn to a waiter shows.
    const int32_t skins[] = {0, 1, 1, 1, 0};
    for (const int32_t skin : skins)
        crowd.Add(Vec3{0.0f, 0.0f, 0.0f})->m_iSkinIndex = skin;
    m.m_Peds[3]->m_iBehaviour = PED_BEHAVIOUR_SMASHER;
    m.MarkForMission(2, 1);
    EXPECT_EQ(g_PedModule.markedAlive, 2);
    EXPECT_TRUE(m.m_Peds[1]->m_bMissionMarked);
    EXPECT_TRUE(m.m_Peds[2]->m_bMissionMarked);
    EXPECT_FALSE(m.m_Peds[3]->m_bMissionMarked);
    EXPECT_EQ(m.m_Peds[3]->m_iBehaviour, PED_BEHAVIOUR_WAITER) << "the rest of the skin waits";
    // Removing a marked pedestrian moves one from the alive count to the killed count.
    m.m_Peds[1]->Remove();
    EXPECT_EQ(g_PedModule.markedAlive, 1);
    EXPECT_EQ(g_PedModule.markedKilled, 1);
    EXPECT_FALSE(m.m_Peds[1]->m_bActive);

    // The styles: one-legged walkers keep theirs.
    const int32_t styles[] = {PED_STYLE_NORMAL, PED_STYLE_NO_LEFT_LEG, PED_STYLE_DANCING, PED_STYLE_NO_RIGHT_LEG,
                              PED_STYLE_RUNNING};
    for (size_t i = 0; i < 5; ++i)
        m.m_Peds[i]->m_iStyle = styles[i];
    m.SetAllDrunk();
    const int32_t drunk[] = {PED_STYLE_DRUNK, PED_STYLE_NO_LEFT_LEG, PED_STYLE_DRUNK, PED_STYLE_NO_RIGHT_LEG,
                             PED_STYLE_DRUNK};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(m.m_Peds[i]->m_iStyle, drunk[i]) << i;
    // The former dancer at index 2 is already drunk, so no dancer is left and this call must
    // change nothing.
    m.ClearDancing();
    EXPECT_EQ(m.m_Peds[0]->m_iStyle, PED_STYLE_DRUNK) << "only dancers stop dancing";
    m.ClearDrunk();
    EXPECT_EQ(m.m_Peds[0]->m_iStyle, PED_STYLE_NORMAL);
    EXPECT_EQ(m.m_Peds[1]->m_iStyle, PED_STYLE_NO_LEFT_LEG);

    m.SetTranslucent();
    // The two tints differ only in the top byte, the alpha: 0x60 when translucent and 0xFF when
    // opaque.
    EXPECT_EQ(m.m_Peds[0]->m_uTint, 0x60AAAAAAu);
    m.SetOpaque();
    EXPECT_EQ(m.m_Peds[0]->m_uTint, 0xFFAAAAAAu);
}

TEST(PedManager, BodyPartsOfUnknownBodiesAreRefused)
{
    PedManager manager;
    TPedBodyPart part;
    // The pivot gets a value that shows whether the refused call wrote to its output.
    part.pivot = Vec3{7.0f, 7.0f, 7.0f};
    EXPECT_FALSE(manager.GetBodyPart(0, 0, &part));
    EXPECT_EQ(part.pivot.x, 7.0f) << "untouched";
    EXPECT_EQ(manager.GetPed(0), nullptr);
    EXPECT_EQ(manager.GetPed(-1), nullptr);
}
}  // namespace
