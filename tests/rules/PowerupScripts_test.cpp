// The power-up effects that run on the task list: the zapper's chain with its shrinking range, its
// pay and its charge (found again by type), the spring push of the punch and the repulsor, the
// flame's travel and the thrown power-up's arc.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/entry/AppEntry.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "effects/TEffectManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "rules/PowerupManager.h"
#include "rules/PowerupScripts.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/BlastAssets.h"
#include "tools/demogen/DemoBlast.h"

namespace
{
// A pedestrian standing at a point that notes what the scripts do to it.
class TargetPed : public Pedestrian
{
public:
    // The point goes into the model frame because that is where the scripts read a pedestrian's
    // place: moving m_ModelFrame.pos later moves the end of a running flame.
    explicit TargetPed(const Vec3& at) { m_ModelFrame.pos = at; }
    // Replaces the base behaviour, so a hit is just counted. Both the gone state and the dead flag
    // are set, as either one takes a pedestrian out of the zapper's search and a chain must not
    // pick the same victim twice.
    void BlowApart() override
    {
        ++blownApart;
        m_iState = PED_STATE_GONE;
        m_bDead = true;
    }
    // The two vectors grow together, so states[i] and forced[i] describe the same call. The new
    // state takes effect at once, without the base class's handling.
    void SetState(int32_t state, bool force) override
    {
        states.push_back(state);
        forced.push_back(force);
        m_iState = state;
    }
    int blownApart = 0;
    std::vector<int32_t> states;
    std::vector<bool> forced;
};

// Stands in for the game's pedestrian manager and owns its pedestrians. Clearing peds destroys
// them, so no script that refers to one may still be running at that point.
class Crowd : public PedManager
{
public:
    TargetPed& Add(const Vec3& at)
    {
        // The vector holds pointers, so a reference returned from here stays valid when later
        // additions make the vector grow.
        peds.push_back(std::make_unique<TargetPed>(at));
        return *peds.back();
    }
    int32_t NumPeds() const override { return int32_t(peds.size()); }
    Pedestrian* GetPed(int32_t index) const override
    {
        // An index outside the crowd, negative or past the end, gives null. The test of a flame
        // aimed at nobody depends on this for both -1 and 0 in an empty crowd.
        return index >= 0 && index < NumPeds() ? peds[size_t(index)].get() : nullptr;
    }
    std::vector<std::unique_ptr<TargetPed>> peds;
};

// A pedestrian whose aim point (1 above its position) lies at the point.
Vec3 Below(const Vec3& aim)
{
    // For the aim point (0, 0, 10) the pedestrian stands at (0, -1, 10). Distances between aim
    // points along z are then plain differences of z, with no height mixed in.
    return aim - Vec3{0.0f, 1.0f, 0.0f};
}

// Gives each test a fresh game around the scripts: a database with a race, a crowd, a player, two
// bodies and a task list that moves only when the test steps it. Time is therefore exact, and a
// test can stop just before or just after a script's deadline.
class PowerupScriptsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the files are written before the folder is mounted, and the folder is
        // mounted before the database is constructed from its options file.
        m_Folders.WriteSmallestDatabase("OPTIONS END");
        for (const TDemoFile& f : demo_BuildBlastFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        m_pDb = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = m_pDb.get();
        m_pDb->m_pCurrentRace = &m_Race;
        m_Race.m_fCountdown = 60.0f;
        TDynamics::Init(nullptr, 0.0f);
        // With the car at the origin, a zapper chain starts at z = 0 and the first hop equals the
        // z of the first aim point.
        m_Car.m_pose.pos = Vec3{0.0f, 0.0f, 0.0f};
        m_Player.m_uCredits = 1000;
        // The switches are global to the process, so they are cleared here and again in TearDown;
        // otherwise the invulnerable switch set by one test would leak into the next.
        app_ClearGlobalEffectSwitches();
        hie_SetRender(&m_Render);
    }
    void TearDown() override
    {
        // Tasks go first, while the effects, the renderer and the database they work with still
        // exist.
        m_Tasks.RemoveAll();
        m_pEffects.reset();
        hie_SetRender(nullptr);
        TDynamics::Shutdown();
        m_pDb->m_pCurrentRace = nullptr;
        g_pBleakDB = nullptr;
        m_pDb.reset();
        TStringsDatabase::UnloadAll();
        app_ClearGlobalEffectSwitches();
    }

    // The line effects, made over the demo arrow model on the recording renderer.
    TEffectManager& Effects()
    {
        // Made on first use, so tests that don't look at effect slots skip the loading. The caller
        // still has to install the result as TEffectManager::s_pInstance for the scripts to find
        // it.
        if (!m_pEffects)
        {
            g_pAssetMgr->StartSearchingAt("assets\\stuff", false);
            m_pEffects = std::make_unique<TEffectManager>();
        }
        return *m_pEffects;
    }

    // Steps the task list until the task is gone or the time runs out; the time it took.
    float RunOut(float dt = 0.01f, float limit = 10.0f)
    {
        float t = 0.0f;
        // The limit keeps a script that never ends from hanging the run. Reaching it is not
        // reported here, so a test that cares checks that the task count is 0 afterwards.
        while (m_Tasks.Count() > 0 && t < limit)
        {
            m_Tasks.Update(dt);
            t += dt;
        }
        return t;
    }

    // A held zapper of 20 shots, as the pickup gives it.
    HeldItem* HoldZapper()
    {
        // The type must match the last argument of SCR_StartZapper, since the shot is taken from
        // the held item of that type.
        m_Powerups.AddHeldItem(49, 20.0f);
        return m_Powerups.Selected1();
    }

    TestGameFolders m_Folders{"bkn_pscripts"};
    std::unique_ptr<BleakDB> m_pDb;
    RaceInfo m_Race;
    TaskList m_Tasks;
    Crowd m_Crowd;
    PlayerInfo m_Player;
    TRigidBody m_Car;
    TRigidBody m_Other;
    PowerupManager m_Powerups{PowerupManager::EmptyTag{}};
    fxtest::BlastRender m_Render;
    std::unique_ptr<TEffectManager> m_pEffects;
    // These guards are declared after the objects they point to. Members are destroyed in reverse
    // order, so each global gets its old value back before the object behind it goes away.
    ScopedGlobal<TaskList*> m_UseTasks{kzGame::s_pTaskList, &m_Tasks};
    ScopedGlobal<PedManager*> m_UseCrowd{kzGame::s_pPedManager, &m_Crowd};
    ScopedGlobal<PlayerInfo*> m_UsePlayer{kzGame::s_pLocalPlayer, &m_Player};
    ScopedGlobal<PowerupManager*> m_UsePowerups{kzGame::s_pPowerups, &m_Powerups};
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &m_Render};
};

// --- zapper ---------------------------------------------------------------------------------------

// Pedestrians one after the other along z, each hop a given length: the chain reaches the next one
// while the hop is shorter than its range (30, then 0.7 times the last), and stops at the first that
// is not.
TEST_F(PowerupScriptsTest, TheZapperChainsWhileEachHopIsWithinItsShrinkingRange)
{
    struct Case
    {
        const char* name;
        // Distances from one aim point to the next; the first is measured from the car.
        std::vector<float> hops;
        int victims;
    };
    // Each range is 0.7 times the last: 30, 21, 14.7, 10.29. In the third case 25 is under 30 and
    // 20.5 under 21, but 15 is over 14.7, so two go. The failing hops lie just past their limits,
    // so a range that shrank too little would show.
    const Case cases[] = {
        {"nobody within 30", {30.5f}, 0},
        {"the second hop past 21", {29.5f, 21.5f}, 1},
        {"the third hop past 14.7", {25.0f, 20.5f, 15.0f}, 2},
        {"the fourth hop past 10.29", {25.0f, 20.0f, 14.5f, 10.5f}, 3},
        {"four within 30, 21, 14.7, 10.29", {25.0f, 20.0f, 14.5f, 10.0f}, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so everything a chain changes is put back first. Destroying
        // the old crowd is fine here because the previous case ran its task to the end.
        m_Crowd.peds.clear();
        m_Player.m_uCredits = 1000;
        m_Player.m_iPedsKilled = 0;
        m_Race.m_fCountdown = 60.0f;
        // Drops the item left from the previous case, so that each case starts with one full
        // zapper.
        m_Powerups.ClearHeld(49);
        HeldItem* item = HoldZapper();
        ASSERT_NE(item, nullptr);
        const float before = item->amount;
        // The chain starts at the car body's centre of mass.
        float z = 0.0f;
        for (float hop : c.hops)
        {
            // Hops add up to positions: {25, 20.5, 15} puts the aim points at z = 25, 45.5 and
            // 60.5.
            z += hop;
            m_Crowd.Add(Below(Vec3{0.0f, 0.0f, z}));
        }
        ASSERT_NE(SCR_StartZapper(&m_Car, 2.0f, 0.5f, 49), nullptr);
        RunOut();
        EXPECT_EQ(m_Tasks.Count(), 0);
        // Victims fall in order along the line, so exactly the first ones are hit, once each, and
        // those behind the break are untouched.
        for (size_t i = 0; i < m_Crowd.peds.size(); ++i)
            EXPECT_EQ(m_Crowd.peds[i]->blownApart, int(i) < c.victims ? 1 : 0) << "pedestrian " << i;
        // Each victim pays 50 credits and adds 2 seconds: four victims make 1200 credits and a
        // countdown of 68.
        EXPECT_EQ(m_Player.m_uCredits, uint32_t(1000 + 50 * c.victims));
        EXPECT_EQ(m_Player.m_iPedsKilled, c.victims);
        EXPECT_FLOAT_EQ(m_Race.m_fCountdown, 60.0f + 2.0f * float(c.victims));
        // One shot spent for a chain, none for a miss.
        EXPECT_FLOAT_EQ(item->amount, before - (c.victims > 0 ? 1.0f : 0.0f));
    }
}

TEST_F(PowerupScriptsTest, TheZapperSkipsWhoIsBlownApartDeadOrUnderAFlame)
{
    // The three to be skipped stand nearer than the fair one, each with a single reason set. They
    // also stay within the 21 units of the second hop, so they must be passed over again after the
    // fair one is hit.
    m_Crowd.Add(Below(Vec3{0.0f, 0.0f, 5.0f})).m_iState = PED_STATE_GONE;
    m_Crowd.Add(Below(Vec3{0.0f, 0.0f, 6.0f})).m_bTargeted = true;
    m_Crowd.Add(Below(Vec3{0.0f, 0.0f, 7.0f})).m_bDead = true;
    TargetPed& fair = m_Crowd.Add(Below(Vec3{0.0f, 0.0f, 8.0f}));
    HoldZapper();
    ASSERT_NE(SCR_StartZapper(&m_Car, 2.0f, 0.5f, 49), nullptr);
    RunOut();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_Crowd.peds[i]->blownApart, 0) << "pedestrian " << i;
    EXPECT_EQ(fair.blownApart, 1);
    EXPECT_EQ(m_Player.m_uCredits, 1050u);
}

TEST_F(PowerupScriptsTest, TheZapperDoesNothingToPedestriansThatCannotBeHurt)
{
    m_Crowd.Add(Below(Vec3{0.0f, 0.0f, 5.0f}));
    HeldItem* item = HoldZapper();
    // Set after the zapper is held and before it starts. With no victim found there is no first
    // hop to charge for, so the item keeps all 20 shots.
    g_AppGlobalEffectSwitches[PED_MODE_INVULNERABLE] = 1;
    ASSERT_NE(SCR_StartZapper(&m_Car, 2.0f, 0.5f, 49), nullptr);
    RunOut();
    EXPECT_EQ(m_Crowd.peds[0]->blownApart, 0);
    EXPECT_EQ(m_Player.m_uCredits, 1000u);
    EXPECT_FLOAT_EQ(item->amount, 20.0f);
}

// The first run waits for the bolt to leave the car: 0.01 x |(1.5 w, -7.5 h, 0)|; each hop then waits
// 0.01 s per unit before the victim goes.
TEST_F(PowerupScriptsTest, TheZapperWaitsForItsBoltBeforeEachVictimGoes)
{
    // For w = 2 and h = 0.4 the offset is (3, -3, 0), whose length is the root of 18, about 4.24,
    // so the wait is about 0.042 s.
    EXPECT_FLOAT_EQ(SCR_ZapperFirstWait(2.0f, 0.4f), 0.01f * std::sqrt(18.0f));
    TargetPed& first = m_Crowd.Add(Below(Vec3{0.0f, 0.0f, 10.0f}));
    HoldZapper();
    ASSERT_NE(SCR_StartZapper(&m_Car, 2.0f, 0.4f, 49), nullptr);
    // The steps bracket both waits. At 0.03 s the first wait of 0.042 s is still running; at 0.05
    // s it is over and the shot is spent. The 10 unit hop then takes 0.1 s more, so the victim
    // stands at 0.10 s and is gone by 0.16 s.
    m_Tasks.Update(0.03f);
    EXPECT_EQ(m_Powerups.CountHeld(49), 20) << "nothing hit before the bolt's first wait";
    m_Tasks.Update(0.02f);
    EXPECT_EQ(m_Powerups.CountHeld(49), 19) << "the first hop found its victim";
    EXPECT_EQ(first.blownApart, 0) << "the victim goes when the bolt has covered the hop (0.1 s)";
    m_Tasks.Update(0.05f);
    EXPECT_EQ(first.blownApart, 0);
    m_Tasks.Update(0.06f);
    EXPECT_EQ(first.blownApart, 1);
}

// The charge is spent by type when the first victim is found: an item used up and freed while the
// bolt is on its way costs nothing, and nothing reads it.
TEST_F(PowerupScriptsTest, AZapperWhoseItemIsGoneBeforeItsFirstHopSpendsNothing)
{
    m_Crowd.Add(Below(Vec3{0.0f, 0.0f, 10.0f}));
    HeldItem* item = HoldZapper();
    ASSERT_NE(SCR_StartZapper(&m_Car, 2.0f, 0.5f, 49), nullptr);
    // The item runs out and the manager's update frees it.
    item->amount = 0.0f;
    // No task has been stepped yet, so the item is freed during the bolt's first wait. The pointer
    // item dangles from here on and must not be used; the checks below go through the manager
    // instead.
    m_Powerups.Update(0.0f, false, false, false, false, &m_Player);
    ASSERT_EQ(m_Powerups.Held1().Count(), 0);
    RunOut();
    EXPECT_EQ(m_Crowd.peds[0]->blownApart, 1);
    EXPECT_EQ(m_Powerups.CountHeld(49), 0);
    EXPECT_EQ(m_Player.m_uCredits, 1050u);
}

TEST_F(PowerupScriptsTest, TheZapperEndsAtOnceWithoutPedestrians)
{
    // Hides the fixture's crowd until the end of the test, when the guard puts it back.
    ScopedGlobal<PedManager*> none(kzGame::s_pPedManager, nullptr);
    HoldZapper();
    // The start still succeeds without a crowd; the script finds out when it first runs. Zero
    // sizes make the first wait zero, so two short steps are enough for it to end.
    ASSERT_NE(SCR_StartZapper(&m_Car, 0.0f, 0.0f, 49), nullptr);
    m_Tasks.Update(0.01f);
    m_Tasks.Update(0.01f);
    EXPECT_EQ(m_Tasks.Count(), 0);
    EXPECT_EQ(m_Powerups.CountHeld(49), 20);
    EXPECT_EQ(m_Player.m_uCredits, 1000u);
}

TEST_F(PowerupScriptsTest, TheZapperLaysTwoBoltsAHop)
{
    TEffectManager& fx = Effects();
    ScopedGlobal<TEffectManager*> use(TEffectManager::s_pInstance, &fx);
    m_Crowd.Add(Below(Vec3{0.0f, 0.0f, 10.0f}));
    HoldZapper();
    // Zero sizes remove the first wait, so a single step lays the bolts. The hop itself lasts 0.1
    // s, so they are still in their slots when looked at.
    ASSERT_NE(SCR_StartZapper(&m_Car, 0.0f, 0.0f, 49), nullptr);
    m_Tasks.Update(0.01f);
    int bolts = 0;
    // The script doesn't hand out its slot numbers, so all slots are searched by type.
    for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
    {
        const EffectSlot& s = fx.Slot(i);
        if (s.type != EFFECT_BOLT)
            continue;
        ++bolts;
        EXPECT_FLOAT_EQ(s.start.z, 0.0f);
        EXPECT_FLOAT_EQ((s.end - Vec3{0.0f, 0.0f, 10.0f}).Length(), 0.0f);
    }
    EXPECT_EQ(bolts, 2);
}

// --- spring push ----------------------------------------------------------------------------------

TEST_F(PowerupScriptsTest, TheSpringPushesAtTwoTenthsAndEndsAfterFourTenths)
{
    struct Case
    {
        const char* name;
        bool target;
        bool noRecoil;
        float recoil;  // of the impulse's x, on the puller
    };
    const Case cases[] = {
        {"punch: the victim, no recoil", true, true, 0.0f},
        {"repulsor: both", true, false, -0.1f},
        {"repulsor without a target: the puller still recoils", false, false, -0.1f},
    };
    const Vec3 impulse{10.0f, 2.0f, 0.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Velocities and hit marks would carry over from the previous case and hide a missing push
        // or add to a new one.
        m_Car.m_velocity = Vec3{0.0f, 0.0f, 0.0f};
        m_Other.m_velocity = Vec3{0.0f, 0.0f, 0.0f};
        m_Other.m_pLastHitBy = nullptr;
        m_Other.m_bHitByBody = false;
        // Slot -1 means there is no spring to draw; the push runs on its timing all the same.
        ASSERT_NE(SCR_StartSpringPush(-1, &m_Car, c.target ? &m_Other : nullptr, impulse, c.noRecoil), nullptr);
        for (int i = 0; i < 3; ++i)
            m_Tasks.Update(0.05f);
        EXPECT_FLOAT_EQ(m_Other.m_velocity.x, 0.0f) << "nothing before 0.2 s";
        EXPECT_FLOAT_EQ(m_Car.m_velocity.x, 0.0f);
        // Brings the time from 0.15 to 0.25 s, across the 0.2 s mark. The impulse (10, 2, 0) then
        // shows up unchanged as the target's velocity, and with recoil the puller gets -0.1 of it,
        // (-1, -0.2, 0).
        m_Tasks.Update(0.1f);
        EXPECT_FLOAT_EQ(m_Other.m_velocity.x, c.target ? 10.0f : 0.0f);
        EXPECT_FLOAT_EQ(m_Other.m_velocity.y, c.target ? 2.0f : 0.0f);
        EXPECT_FLOAT_EQ(m_Car.m_velocity.x, 10.0f * c.recoil);
        EXPECT_FLOAT_EQ(m_Car.m_velocity.y, 2.0f * c.recoil);
        if (c.target)
        {
            EXPECT_EQ(m_Other.m_pLastHitBy, &m_Car) << "the push counts as the puller's hit";
            EXPECT_TRUE(m_Other.m_bHitByBody);
        }
        m_Tasks.Update(0.1f);
        EXPECT_EQ(m_Tasks.Count(), 1) << "still there at 0.35 s";
        m_Tasks.Update(0.1f);
        // The time is already 0.45 s; this extra step leaves room for the list to drop the
        // finished task.
        m_Tasks.Update(0.01f);
        EXPECT_EQ(m_Tasks.Count(), 0) << "gone once past 0.4 s";
        EXPECT_FLOAT_EQ(m_Other.m_velocity.x, c.target ? 10.0f : 0.0f) << "pushed once";
    }
}

TEST_F(PowerupScriptsTest, APushThatIsNoNumberIsNotStarted)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each component is spoiled once, with a different kind of bad value. A NaN added to a
    // velocity would stay in it through all later sums, so the push is refused before a task
    // exists.
    for (const Vec3& impulse : {Vec3{nan, 0.0f, 0.0f}, Vec3{0.0f, inf, 0.0f}, Vec3{0.0f, 0.0f, -inf}})
        EXPECT_EQ(SCR_StartSpringPush(-1, &m_Car, &m_Other, impulse, false), nullptr);
    EXPECT_EQ(m_Tasks.Count(), 0);
}

TEST_F(PowerupScriptsTest, TheSpringFollowsBothBodies)
{
    TEffectManager& fx = Effects();
    ScopedGlobal<TEffectManager*> use(TEffectManager::s_pInstance, &fx);
    m_Other.m_pose.pos = Vec3{0.0f, 0.0f, 8.0f};
    const int32_t slot = fx.Spawn(EFFECT_SPRING, m_Car.m_pose.pos, m_Other.m_pose.pos);
    ASSERT_GE(slot, 0);
    ASSERT_NE(SCR_StartSpringPush(slot, &m_Car, &m_Other, Vec3{0.0f, 0.0f, 5.0f}, true), nullptr);
    // Both bodies move after the start, so ends remembered from the spawn (x = 0 and z = 8) would
    // fail the checks. One step of 0.05 s is enough, well before the push.
    m_Car.m_pose.pos = Vec3{1.0f, 0.0f, 0.0f};
    m_Other.m_pose.pos = Vec3{1.0f, 0.0f, 9.0f};
    m_Tasks.Update(0.05f);
    EXPECT_FLOAT_EQ(fx.Slot(slot).start.x, 1.0f);
    EXPECT_FLOAT_EQ(fx.Slot(slot).end.z, 9.0f);
}

// --- flame ----------------------------------------------------------------------------------------

// The flame runs 30 units a second from its start to 1 above the pedestrian, who then burns.
TEST_F(PowerupScriptsTest, TheFlameTravelsThirtyUnitsASecondThenThePedestrianBurns)
{
    struct Case
    {
        float distance;
        float seconds;
    };
    for (const Case& c : {Case{30.0f, 1.0f}, Case{15.0f, 0.5f}, Case{6.0f, 0.2f}})
    {
        SCOPED_TRACE(c.distance);
        m_Crowd.peds.clear();
        // The aim point is at height 1, like the flame's start, so the flame's way is exactly the
        // case's distance.
        TargetPed& victim = m_Crowd.Add(Below(Vec3{0.0f, 1.0f, c.distance}));
        ASSERT_NE(SCR_StartFlame(0, -1, Vec3{0.0f, 1.0f, 0.0f}), nullptr);
        EXPECT_TRUE(victim.m_bTargeted) << "no other weapon takes it now";
        float t = 0.0f;
        // Stops a little short of arrival, so rounding in the summed steps can't decide the
        // result. For 6 units, due at 0.2 s, it ends near 0.17 s, and the five steps below carry
        // it to about 0.22 s.
        while (t + 0.01f < c.seconds - 0.02f)
        {
            m_Tasks.Update(0.01f);
            t += 0.01f;
        }
        EXPECT_TRUE(victim.states.empty()) << "still on its way at " << t;
        EXPECT_EQ(m_Tasks.Count(), 1);
        for (int i = 0; i < 5; ++i)
            m_Tasks.Update(0.01f);
        ASSERT_EQ(victim.states.size(), 1u);
        EXPECT_EQ(victim.states[0], PED_STATE_BURNING);
        EXPECT_FALSE(victim.forced[0]);
        m_Tasks.Update(0.01f);
        EXPECT_EQ(m_Tasks.Count(), 0);
    }
}

TEST_F(PowerupScriptsTest, TheFlameIsDrawnToThePedestrianAsItMoves)
{
    TEffectManager& fx = Effects();
    ScopedGlobal<TEffectManager*> use(TEffectManager::s_pInstance, &fx);
    TargetPed& victim = m_Crowd.Add(Vec3{0.0f, 0.0f, 20.0f});
    const int32_t slot = fx.Spawn(EFFECT_BLAST_TRAIL, Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 1.0f, 20.0f});
    ASSERT_GE(slot, 0);
    ASSERT_NE(SCR_StartFlame(0, slot, Vec3{0.0f, 1.0f, 0.0f}), nullptr);
    // The pedestrian walks off after the flame has started. The end has to follow to its new place
    // plus 1 in height, (2, 1, 21).
    victim.m_ModelFrame.pos = Vec3{2.0f, 0.0f, 21.0f};
    m_Tasks.Update(0.01f);
    EXPECT_FLOAT_EQ(fx.Slot(slot).end.x, 2.0f);
    EXPECT_FLOAT_EQ(fx.Slot(slot).end.y, 1.0f);
    EXPECT_FLOAT_EQ(fx.Slot(slot).end.z, 21.0f);
}

TEST_F(PowerupScriptsTest, AFlameAtNobodyIsNotStarted)
{
    // The crowd is empty, so index 0 names nobody just as -1 does.
    EXPECT_EQ(SCR_StartFlame(0, -1, Vec3{0.0f, 0.0f, 0.0f}), nullptr);
    EXPECT_EQ(SCR_StartFlame(-1, -1, Vec3{0.0f, 0.0f, 0.0f}), nullptr);
    EXPECT_EQ(m_Tasks.Count(), 0);
}

// --- throw arc ------------------------------------------------------------------------------------

TEST_F(PowerupScriptsTest, TheThrowArcTurnsAmberAtTwoTenthsAndEndsAfterFourTenths)
{
    TEffectManager& fx = Effects();
    ScopedGlobal<TEffectManager*> use(TEffectManager::s_pInstance, &fx);
    m_Other.m_pose.pos = Vec3{0.0f, 0.0f, 12.0f};
    // The arc is spawned at height 1 while the car's centre is at 0, so a start of 0 later proves
    // that the script moved it.
    const int32_t slot = fx.Spawn(EFFECT_SPRING, Vec3{0.0f, 1.0f, 0.0f}, m_Other.m_pose.pos);
    ASSERT_GE(slot, 0);
    // The caller picks the first colour. The script leaves it alone at 0.15 s and has replaced it
    // by 0.25 s.
    fx.SetColour(slot, 0xFFFF0000u);
    ASSERT_NE(SCR_StartThrowArc(slot, &m_Car, &m_Other), nullptr);
    for (int i = 0; i < 3; ++i)
        m_Tasks.Update(0.05f);
    EXPECT_EQ(fx.Slot(slot).colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(fx.Slot(slot).start.y, 0.0f) << "the arc follows the thrower's centre of mass";
    m_Tasks.Update(0.1f);
    EXPECT_EQ(fx.Slot(slot).colour, THROW_LATE_COLOUR);
    m_Tasks.Update(0.1f);
    EXPECT_EQ(m_Tasks.Count(), 1);
    m_Tasks.Update(0.1f);
    m_Tasks.Update(0.01f);
    EXPECT_EQ(m_Tasks.Count(), 0);
}

TEST_F(PowerupScriptsTest, TheLevelCloseStopsEveryPowerupScript)
{
    // The zapper and the flame share this pedestrian; no step is taken, so all four scripts are
    // still pending when they are stopped.
    m_Crowd.Add(Below(Vec3{0.0f, 0.0f, 10.0f}));
    ASSERT_NE(SCR_StartZapper(&m_Car, 2.0f, 0.5f, 49), nullptr);
    ASSERT_NE(SCR_StartSpringPush(-1, &m_Car, &m_Other, Vec3{1.0f, 0.0f, 0.0f}, false), nullptr);
    ASSERT_NE(SCR_StartFlame(0, -1, Vec3{0.0f, 0.0f, 0.0f}), nullptr);
    ASSERT_NE(SCR_StartThrowArc(-1, &m_Car, &m_Other), nullptr);
    // A task with an id of its own, not started by a power-up script. It must survive, which shows
    // that the stop picks out its own tasks and doesn't empty the list.
    Task* other = m_Tasks.Add(1234, nullptr, 0.0f, nullptr, 0);
    ASSERT_NE(other, nullptr);
    SCR_StopPowerupScripts();
    EXPECT_EQ(m_Tasks.Count(), 1);
    EXPECT_EQ(m_Tasks.FindById(1234), other);
}
}  // namespace
