// The race and mission end on the demo car and database: the in-game work of the tick ends a race
// once, lists the earnings on the message layers, pays them, records the career, coasts the car out
// and moves through the bonus screen when the tallies are done.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/GameRaceEnd.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "Network/NetGame.h"
#include "Scripts/GameScripts.h"
#include "ai/PedManager.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/HudTexts.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/SaveGame.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/foundation/tmr.h"
#include "library/input/TInputManager.h"
#include "library/sound/SoundMessages.h"
#include "rules/Mission.h"
#include "platform/input/InputFake.h"
#include "tests/common/QuietNetGame.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/common/TestClock.h"
#include "tests/gamedata/DemoOpponent.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "vehicles/CarControls.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace
{
// The key that the coast-out test holds down through the fake input backend; no other test here
// presses one.
constexpr uint8_t kUp = 200;
// The in-game frame of these tests: a quarter second keeps the countdown's arithmetic exact.
constexpr float kFrame = 0.25f;

// Race end texts, by their keys (the tests run without the text pages, so each text is its key).
const char* const kWinner = "zoomer_RaceOverWinner";
// Title expected when a race of type 1 ends on its pedestrian quota; kOpponents below is the title
// for type 2, where the whole field is wasted.
const char* const kPeds = "zoomer_RaceOverKilledPeds";
const char* const kOpponents = "zoomer_RaceOverKilledOpponents";

// The samples the race end played, by name.
std::vector<std::string> g_Names;
// Names in the order they were started, so a test can compare the whole sequence as well as count
// one name. ResetRace empties it, which lets each case of a table start from silence.
std::vector<std::string> g_Played;

// Gives each new name the next index of g_Names and returns the old index for a name already seen,
// so the number the game receives maps straight back to a name in Msg2D. Names are only appended
// between resets, which keeps those indices stable; after ResetRace clears the list, an earlier
// index no longer means the same name.
int32_t FindSample(const char* name)
{
    for (size_t i = 0; i < g_Names.size(); ++i)
        if (g_Names[i] == name)
            return int32_t(i);
    g_Names.emplace_back(name);
    return int32_t(g_Names.size() - 1);
}

// Stands in for the sound library's 2D entry. Only message 1 counts as a play, and a sample number
// outside the name list is dropped instead of indexing past its end.
int32_t Msg2D(int32_t sample, float /*volume*/, uint32_t message, float /*pitch*/, int32_t handle)
{
    if (message == 1 && sample >= 0 && size_t(sample) < g_Names.size())
        g_Played.push_back(g_Names[size_t(sample)]);
    // A caller that passes a handle gets the same one back; one that passes a negative handle gets
    // 1, so the game sees a sound that did start.
    return handle >= 0 ? handle : 1;
}

// Read by RaceEndDriver::Update as soon as m_bDrives is set, so a test must point this at its
// input manager before it lets the car drive.
TInputManager* g_pInput = nullptr;
// The race missions of these tests, a few statements each, in a folder searched before the demo's.
const char* const kMissionRunning = "endrun.txt";
const char* const kMissionWon = "endwon.txt";  // banks the clock's rest, then succeeds
const char* const kMissionFailed = "endfailed.txt";

// The local car: it stands still, as the race end's tests look at the end and not at the drive,
// unless a test lets it drive; then every world sub-step reads the test's input first.
class RaceEndDriver : public HumanDriver
{
public:
    using HumanDriver::HumanDriver;
    void Update(float dt) override
    {
        // With the flag clear, neither the controls nor the physics of the car advance, so
        // position and throttle cannot disturb the checks of the race end.
        if (!m_bDrives)
            return;
        // The poll must come before the base update: it carries the keys set on the fake backend
        // into the controls that HumanDriver then reads in the same step.
        g_pInput->Poll(dt);
        HumanDriver::Update(dt);
    }
    void Simulate(float dt, float f, float c) override
    {
        if (m_bDrives)
            HumanDriver::Simulate(dt, f, c);
    }
    bool m_bDrives = false;
};

// A plain copy of one tally line, so the expected list can be written as literals and compared
// after the message layer has moved on.
struct Tally
{
    std::string text;
    // 64 bits wide so that -1 can mark a title without colliding with an amount, and so sums near
    // the 32-bit limits are compared without wrapping.
    int64_t amount;  // -1: a title line
    bool highlight;
};

// Builds one demo car, database, player and set of message layers per test and points the game's
// globals at them. SetUp creates what lasts for the whole test and ends with ResetRace, which
// table tests call again for each case. TearDown then detaches the globals before it frees what
// they point to.
class RaceEndTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        // A fatal assertion inside the base SetUp only leaves that function, so the failure has to
        // be checked here before anything is built on a half-made world.
        if (HasFatalFailure())
            return;
        // Static, so the table outlives SetUp, since the game plays sounds through it during the
        // test body. TearDown removes it again.
        static const TSoundFront front = {FindSample, Msg2D, nullptr};
        Sound_SetFront(&front);
        // The tick reads its frame time from a clock the test moves.
        UseTestClock();
        g_fFrameTime = 0.0f;
        m_SavedSettings = g_GameDataSettings;
        // The three scripts must exist before the folder is added and before RunMission opens them
        // by name. This one loops on a wait and so never reaches a result.
        m_MissionDir.Write(std::string("assets/") + kMissionRunning, "@wait WAITVBL GOTO wait");
        m_MissionDir.Write(std::string("assets/") + kMissionWon, "SET_GAME_TIME 60 60 60 SET_MISSION_SUCCESS");
        m_MissionDir.Write(std::string("assets/") + kMissionFailed, "SET_MISSION_FAIL");
        ASSERT_TRUE(AddAssetFolder(m_MissionDir.Path()));
        m_pDB = std::make_unique<BleakDB>("Options.txt");
        // Career lookups and world lookups share one database here, so the player, races and cars
        // the tests change are the ones the game code sees.
        g_pBleakDB = g_pPlayerDB = m_pDB.get();
        ASSERT_GT(m_pDB->m_Races.Count(), 0);
        m_pPlayer = m_pDB->CreatePlayer("Tester", 0, 0);
        ASSERT_NE(m_pPlayer, nullptr);
        m_pDB->m_Players.Append(m_pPlayer);
        m_pRace = static_cast<RaceInfo*>(m_pDB->m_Races.Head()->pItem);
        // ResetRace asserts that the fresh progress has this race as its current one, so the
        // choice must be made before the first reset.
        m_pDB->m_pCurrentRace = m_pRace;

        // The fake backend goes in before the input manager is created, and TearDown takes it out
        // only after the manager is gone.
        inp_SetBackend(&m_Fake);
        m_pManager = std::make_unique<TInputManager>(nullptr, true);
        m_pControls = std::make_unique<CarControls>(m_pManager.get());
        m_pDriver = std::make_unique<RaceEndDriver>(m_pControls.get(), 0, DEMO_CAR_DESCRIPTOR);
        m_UseRace = std::make_unique<ScopedGlobal<RaceInfo*>>(kzGame::s_pRace, m_pRace);
        m_pCamera = std::make_unique<TCamera>();
        // The level's display, without a renderer: the tick's update reaches the layers through it.
        m_KeepMessages = std::make_unique<ScopedGlobal<THudMessages*>>(g_pHudMessages);
        // The previous g_pHudMessages is kept one line earlier because ResetRace overwrites that
        // global with the fixture's own layers; TearDown puts it back before those layers are
        // destroyed.
        m_pDisplay = std::make_unique<THud>(nullptr, 640, 480);
        m_UseDisplay = std::make_unique<ScopedGlobal<THud*>>(g_pHud, m_pDisplay.get());
        ResetRace();
    }
    void TearDown() override
    {
        using namespace kzGame;
        // The global is cleared before the mission it points to is destroyed. The rest of this
        // function keeps the same order: first the global, then the object.
        s_pMission = nullptr;
        m_pMission.reset();
        ClearRoster();
        s_pLocalPlayer = nullptr;
        s_pLocalCar = nullptr;
        s_pPlayerCamera = nullptr;
        m_UseRace.reset();
        m_UseDisplay.reset();
        m_pDisplay.reset();
        m_KeepMessages.reset();
        // The lists are raw pointers owned by the game's globals, so they are deleted and nulled
        // here. Deleting null is harmless, which covers a SetUp that stopped before ResetRace made
        // them.
        delete s_pTaskList;
        s_pTaskList = nullptr;
        delete s_pTimerList;
        s_pTimerList = nullptr;
        s_Enables = TGameEnables{};
        s_bFreeDriving = 0;
        s_bNetworkGame = 0;
        s_iGameState = GAMESTATE_NONE;
        // Requested and previous state go back together, so the next test does not find a state
        // change still pending from this one.
        s_iRequestedState = s_iPreviousState = GAMESTATE_STARTUP;
        s_iRacePhase = RACEPHASE_NONE;
        s_bRaceEnding = 0;
        s_iFrontEndScreen = 0;
        s_bAutosavePending = 0;
        s_fLevelTime = 0.0f;
        s_fFrameTime = s_fStateTime = s_fFrameCounter = 0.0f;
        s_fTimeScale = 1.0f;
        s_fWorldRemainder = 0.0f;
        s_bClampFrameTime = 1;
        s_bLetterboxActive = 0;
        // Destruction runs against construction: the camera has the driver as its target, the
        // driver was built on the controls, and the controls on the input manager, so each user
        // goes before what it uses.
        m_pHud.reset();
        m_pCamera.reset();
        m_pDriver.reset();
        m_pControls.reset();
        m_pManager.reset();
        inp_SetBackend(nullptr);
        g_pRaceProgress = nullptr;
        m_pProgress.reset();
        g_pBleakDB = g_pPlayerDB = nullptr;
        m_pDB.reset();
        // Tests change the difficulty in these shared settings, so the copy taken in SetUp is
        // written back whole.
        g_GameDataSettings = m_SavedSettings;
        Sound_SetFront(nullptr);
        // Removing the clock source first lets tmr_Init start again from the normal clock and not
        // from the test's counter.
        tmr_SetClockSource(nullptr);
        tmr_Init();
        VehicleWorldFixture::TearDown();
    }
    // The roster list holds untyped pointers, so each entry must be cast before it is deleted. The
    // count is a separate global and is reset along with the list, or the all-wasted rule would
    // count opponents that no longer exist.
    static void ClearRoster()
    {
        for (void* p : g_RosterOpponents)
            delete static_cast<TAIOpponent*>(p);
        g_RosterOpponents.Clear();
        g_iRosterOpponentCount = 0;
    }
    // A race of the first world just started: one lap, a minute on the clock, the player's record,
    // the career, the message layers and the game core's race globals fresh.
    void ResetRace()
    {
        // Both sound lists are cleared together, because the entries of one are looked up through
        // the other.
        g_Names.clear();
        g_Played.clear();
        ClearRoster();
        g_GameDataSettings.iDifficulty = 0;
        m_pPlayer->ResetRaceState();
        m_pPlayer->m_uCredits = 1000;
        // Zero means no recovery was used, which is what earns the no-recovery bonus of 30000.
        // FinishTable sets 3 seconds to lose it.
        m_pPlayer->m_fLastRecovery = 0.0f;
        // The career starts with no power upgrades while the car further down gets some, so a test
        // can see that winning carries the car's upgrades into the career.
        m_pPlayer->SetUpgradeLevels(CAR_UPGRADE_POWER, 0, 0, 0);
        m_pDB->m_pOptions->m_bWastedOn = false;
        m_pDB->m_pOptions->m_bAutosave = false;
        // A new progress object starts with no completions and no best times, so the records one
        // case leaves cannot satisfy the next.
        m_pProgress = std::make_unique<RaceProgress>(m_pDB.get());
        g_pRaceProgress = m_pProgress.get();
        // A failure here returns from ResetRace only. Callers that loop over cases therefore test
        // HasFatalFailure afterwards before they go on.
        ASSERT_EQ(m_pProgress->GetCurrentRaceStats()->pRace, m_pRace);
        // Type 4 is won on laps. FinishTable switches to 1 for the pedestrian quota and to 2 for a
        // fully wasted field.
        m_pRace->m_iType = 4;
        m_pRace->m_iLaps = 1;
        m_pRace->m_iPedestrianTotal = 0;
        m_pRace->m_fCountdown = 60.0f;
        m_pRace->m_bCountdownRunning = true;
        m_pRace->m_bCountdownFrozen = false;
        m_pRace->m_bMission = false;
        m_pDriver->m_Car.m_Damage.m_bWasted = 0;
        m_pDriver->m_bControlsEnabled = 1;
        // The values are level 2, 3 slots and a maximum of 4, as the win test reads them back
        // through GetUpgradeLevels. They differ from each other, so swapped fields would show.
        m_pDriver->m_Car.m_Upgrades[CAR_UPGRADE_POWER] = TCarUpgrade{2, 3, 4};
        m_pCamera->SetTarget(m_pDriver.get(), 0);
        m_pCamera->SetMode(1, 0, 0);
        // New message layers per reset mean that the tallies, popups and autosave notice start
        // empty.
        m_pHud = std::make_unique<THudMessages>(&m_Render, 640, 480);
        // A fixed seed keeps a case independent of how many random numbers earlier cases drew.
        rnd_Seed(1);

        using namespace kzGame;
        // Each text its key, as before start-up localises them.
        for (int i = 0; i < GLOBAL_TEXT_COUNT; ++i)
            s_GlobalTexts[i] = GLOBAL_TEXT_KEYS[i];
        s_pLocalPlayer = m_pPlayer;
        s_pLocalCar = m_pDriver.get();
        s_pPlayerCamera = m_pCamera.get();
        g_pHudMessages = m_pHud.get();
        delete s_pTaskList;
        s_pTaskList = new TaskList();
        delete s_pTimerList;
        s_pTimerList = new TimerList();
        s_pMission = nullptr;
        m_pMission.reset();
        s_Enables = TGameEnables{};
        // The display switch starts off so that a check for 1 after the end proves that the race
        // end turned it on.
        s_Enables.bHud = 0;
        s_bNetworkGame = 0;
        s_bFreeDriving = 0;
        // The three states must agree: a request that differed from the current state would make
        // the first Frame switch away before the race was checked.
        s_iGameState = s_iRequestedState = s_iPreviousState = GAMESTATE_INGAME;
        s_iRacePhase = RACEPHASE_RACING;
        s_bRaceEnding = 0;
        // Deliberately neither of the screens a race end selects, so a check on the screen
        // afterwards shows that it was written.
        s_iFrontEndScreen = 1;
        s_bAutosavePending = 0;
        s_fLevelTime = 0.0f;
        s_fRaceStartTime = 0.0f;
        s_fTimeScale = 1.0f;
        s_fWorldRemainder = 0.0f;
        // Frames of up to a quarter second are taken whole.
        s_bClampFrameTime = 0;
    }

    // The race mission of the script, run for a frame with the clock at banked seconds: the won
    // script banks them and succeeds, the failed one fails, the running one waits.
    Mission& RunMission(const char* script, float banked = 0.0f)
    {
        // The global lets go of the old mission before the assignment below destroys it.
        kzGame::s_pMission = nullptr;
        m_pMission = std::make_unique<Mission>(TString(script), 0);
        kzGame::s_pMission = m_pMission.get();
        // The clock is set before the update because the won script banks what is left in that
        // very frame. With 7.5 seconds banked, the later time bonus is 7.5 x 20 = 150, whatever
        // the clock shows afterwards.
        m_pRace->m_fCountdown = banked;
        m_pMission->Update(kFrame);
        return *m_pMission;
    }

    // One pass of the main loop: the tick, then the switch a request asked for.
    static void Frame(float dt = kFrame)
    {
        // The test clock counts whole microseconds, so the product is rounded: 0.25 s adds 250000,
        // and 0.05f, which is not exact in binary, still adds 50000.
        g_TestClockMicros += static_cast<int64_t>(double(dt) * 1000000.0 + 0.5);
        kzGame::Tick();
        if (kzGame::IsStateChangePending())
            kzGame::SwitchGameState();
    }
    // The driver finishes its last lap in this frame.
    void FinishLaps(float secondsLeft)
    {
        // The tick takes its own quarter second off the clock before the end is checked, so that
        // much is added first. For 12.5 seconds left the clock starts at 12.75 and pays 12.5 x 20
        // = 250.
        m_pRace->m_fCountdown = secondsLeft + kFrame;
        // Equal to the race's lap count from ResetRace, which completes the race on the next tick.
        m_pPlayer->m_iLaps = 1;
        Frame();
    }
    // Copies the layer's queued tallies in order. The title marker becomes -1 here, so the tests
    // need not know its stored value.
    std::vector<Tally> Tallies() const
    {
        std::vector<Tally> out;
        for (void* p : m_pHud->GetTallies())
        {
            const auto* t = static_cast<const TCreditTally*>(p);
            out.push_back(Tally{t->text.c_str(), t->uTarget == HUD_TALLY_TITLE ? -1 : int64_t(t->uTarget),
                                t->iHighlight != 0});
        }
        return out;
    }
    int Plays(const char* name) const
    {
        int n = 0;
        for (const std::string& s : g_Played)
            n += s == name ? 1 : 0;
        return n;
    }
    // The record of the current race, read anew on each call because ResetRace replaces the
    // progress object.
    const RaceStats& Stats() const { return *m_pProgress->GetCurrentRaceStats(); }

    InpFakeBackend m_Fake;
    TempDir m_MissionDir{"bkn_race_end"};
    std::unique_ptr<Mission> m_pMission;
    std::unique_ptr<BleakDB> m_pDB;
    std::unique_ptr<RaceProgress> m_pProgress;
    std::unique_ptr<TInputManager> m_pManager;
    std::unique_ptr<CarControls> m_pControls;
    std::unique_ptr<RaceEndDriver> m_pDriver;
    std::unique_ptr<ScopedGlobal<RaceInfo*>> m_UseRace;
    std::unique_ptr<TCamera> m_pCamera;
    std::unique_ptr<THudMessages> m_pHud;
    // Holds no new value; it only remembers the global so that TearDown can restore it.
    std::unique_ptr<ScopedGlobal<THudMessages*>> m_KeepMessages;
    std::unique_ptr<THud> m_pDisplay;
    std::unique_ptr<ScopedGlobal<THud*>> m_UseDisplay;
    // Both raw pointers belong to objects reached through m_pDB, so they must not be used once the
    // database is reset.
    PlayerInfo* m_pPlayer = nullptr;
    RaceInfo* m_pRace = nullptr;
    TGameDataSettings m_SavedSettings;
};

void ExpectTallies(const std::vector<Tally>& got, const std::vector<Tally>& want)
{
    // The sizes must match before the loop indexes both lists. The assertion ends only this
    // helper, so a calling test carries on to its own checks.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_EQ(got[i].text, want[i].text) << "tally " << i;
        EXPECT_EQ(got[i].amount, want[i].amount) << "tally " << i;
        EXPECT_EQ(got[i].highlight, want[i].highlight) << "tally " << i;
    }
}

TEST_F(RaceEndTest, AWinAtTheEasiestLevelWithTwelveAndAHalfSecondsLeftPays55250)
{
    TempLog log;
    FinishLaps(12.5f);

    // At difficulty 0 the completion pays 25000, the time 12.5 x 20 = 250 and the clean run 30000,
    // together 55250. Only the total is highlighted.
    ExpectTallies(Tallies(), {{kWinner, -1, false},
                              {"tCompletion_Bonus", 25000, false},
                              {"tTime_bonus", 250, false},
                              {"tNo_recovery_bonus", 30000, false},
                              {"tTotal_cash_advance", 55250, true}});
    EXPECT_EQ(m_pPlayer->m_uCredits, 1000u + 55250u);
    EXPECT_EQ(kzGame::s_iFrontEndScreen, kzGame::FRONTEND_SCREEN_WON);
    EXPECT_EQ(kzGame::s_bAutosavePending, 1);
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN);
    EXPECT_EQ(Plays("RACECOMPLETE"), 1);
    EXPECT_EQ(Stats().iCompletions, 1);
    EXPECT_FLOAT_EQ(Stats().fBestRace, kFrame) << "the race time is the level clock since the start";
    EXPECT_EQ(kzGame::s_Enables.bHud, 1);
    EXPECT_EQ(m_pCamera->m_nMode, CAMERA_SPIN_VIEW);
    // The career began at zero power upgrades, so these numbers can only have come from the car's
    // {2, 3, 4}.
    int32_t maxSlots = 0, slots = 0, level = 0;
    m_pPlayer->GetUpgradeLevels(CAR_UPGRADE_POWER, &maxSlots, &slots, &level);
    EXPECT_EQ(maxSlots, 4);
    EXPECT_EQ(slots, 3);
    EXPECT_EQ(level, 2);
    const std::string text = log.Text();
    const size_t end = text.find("race-end: status=4 wasted=0 screen=23\n");
    ASSERT_NE(end, std::string::npos) << text;
    // The search starts at the race-end line, which also proves the order: the end is logged first
    // and the payment, 1000 + 55250 = 56250, after it.
    EXPECT_NE(text.find("credits: 1000 -> 56250\n", end), std::string::npos) << text;
}

TEST_F(RaceEndTest, TheCarCoastsOutTurningWhateverThePlayerHolds)
{
    // The world step drives the local car on the demo floor.
    g_pInput = m_pManager.get();
    // The input pointer is already set at this point; the first world step after this line polls
    // through it.
    m_pDriver->m_bDrives = true;
    // The world is stepped only for a loaded level, which this fixture otherwise leaves unset.
    ScopedGlobal loaded(kzGame::s_bLevelLoaded, uint8_t(1));
    TRigidBody& body = *m_pDriver->m_Car.m_pBody;
    Pose pose;
    pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec3 com;
    pose.Rotate(&com, body.m_centreOfMass);
    // The body's pose is that of its centre of mass, so the rotated offset is added to put the
    // car's own origin at the road point. With the identity rotation above, the offset is added
    // unchanged.
    pose.pos = Vec3{cartest::kRoadX, 0.1f, cartest::kRoadZ} + com;
    body.SetPose(pose);
    body.ResetMotion();
    // The key stays down to the end of the test. The first frames prove that it does drive the
    // car, without which a zero throttle later would prove nothing.
    m_Fake.SetKey(kUp, true);
    for (int i = 0; i < 4; ++i)
        Frame();
    ASSERT_GT(m_pDriver->m_Car.m_Throttle, 0.0f) << "the player drives before the end";
    FinishLaps(10.0f);
    ASSERT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN);
    for (int i = 0; i < 8; ++i)
        Frame();
    const TCar& car = m_pDriver->m_Car;
    EXPECT_EQ(m_pDriver->m_bControlsEnabled, 0);
    EXPECT_EQ(car.m_Throttle, 0.0f) << "Up held after the end does not drive the car";
    // The turn may go to either side, so only the size of the steering is fixed.
    EXPECT_EQ(std::fabs(car.m_Steer), 0.7f);
}

TEST_F(RaceEndTest, AnEndIsHandledOnce)
{
    TempLog log;
    FinishLaps(12.5f);
    const size_t tallies = Tallies().size();
    // The lap count still satisfies the win during these five seconds, so only the handled state
    // keeps the end from being paid, recorded and logged a second time.
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(Tallies().size(), tallies);
    EXPECT_EQ(m_pPlayer->m_uCredits, 1000u + 55250u);
    EXPECT_EQ(Stats().iCompletions, 1);
    EXPECT_EQ(Plays("RACECOMPLETE"), 1);
    EXPECT_EQ(log.Count("race-end: "), 1);
    EXPECT_EQ(log.Count("credits: "), 1);
}

// What each finish pays: the title, the difficulty's completion bonus, the time bonus, the
// no-recovery bonus only without a recovery, and the total.
TEST_F(RaceEndTest, FinishTable)
{
    struct Case
    {
        const char* name;
        int32_t raceType;
        int32_t difficulty;
        float recovery;
        const char* title;
        int64_t completion;
        bool noRecovery;
    };
    // The level has pedestrians, so the quota counts.
    PedManager peds;
    // Declared after the manager, so the global is restored before the manager it points to is
    // destroyed.
    ScopedGlobal<PedManager*> usePeds(kzGame::s_pPedManager, &peds);
    // Completion pays 25000, 20000 or 17000 for difficulty 0, 1 or 2, and 7 is treated as 2. The
    // second row, for example, totals 17000 + 100 + 30000 = 47100.
    const Case cases[] = {
        {"laps, normal, recovered", 4, 1, 3.0f, kWinner, 20000, false},
        {"pedestrian quota, hard", 1, 2, 0.0f, kPeds, 17000, true},
        {"every opponent wasted, easy", 2, 0, 0.0f, kOpponents, 25000, true},
        {"a difficulty outside 0..2 pays as the nearest", 4, 7, 0.0f, kWinner, 17000, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetRace();
        ASSERT_FALSE(HasFatalFailure());
        g_GameDataSettings.iDifficulty = c.difficulty;
        m_pRace->m_iType = c.raceType;
        m_pPlayer->m_fLastRecovery = c.recovery;
        // The quota is met in all the cases, just as the laps and the wrecked opponent are. The
        // title therefore shows that only the rule of the race's own type decides the finish.
        m_pRace->m_iPedestrianTotal = 3;
        m_pPlayer->m_iPedsKilled = 3;
        // A wrecked opponent of the field, for the all-wasted rule.
        g_RosterOpponents.Append(new DemoOpponent(true, true));
        // The count is kept apart from the list and must match it. ResetRace frees the opponent
        // and zeroes both before the next case.
        g_iRosterOpponentCount = 1;
        kzGame::s_fLevelTime = 41.0f;
        // Five seconds left pay 5 x 20 = 100, the time bonus in each row.
        FinishLaps(5.0f);

        std::vector<Tally> want = {{c.title, -1, false}, {"tCompletion_Bonus", c.completion, false},
                                   {"tTime_bonus", 100, false}};
        int64_t total = c.completion + 100;
        if (c.noRecovery)
        {
            want.push_back({"tNo_recovery_bonus", 30000, false});
            total += 30000;
        }
        want.push_back({"tTotal_cash_advance", total, true});
        ExpectTallies(Tallies(), want);
        EXPECT_EQ(int64_t(m_pPlayer->m_uCredits), 1000 + total);
        EXPECT_EQ(kzGame::s_iFrontEndScreen, kzGame::FRONTEND_SCREEN_WON);
        // The level clock starts at 41 and gains the finishing frame, and the race started at 0,
        // so the recorded time is 41.25.
        const float raceTime = 41.0f + kFrame;
        EXPECT_FLOAT_EQ(Stats().fBestRace, raceTime);
        if (c.raceType == 2)
        {
            EXPECT_FLOAT_EQ(Stats().fFastestWasteAll, raceTime);
        }
        else
        {
            EXPECT_NE(Stats().fFastestWasteAll, raceTime) << "only the all-wasted finish records it";
        }
    }
}

TEST_F(RaceEndTest, OutOfTimePaysNothingAndOpensScreen10)
{
    TempLog log;
    // Less than one frame is left, so the quarter second of the next tick takes the clock below
    // zero.
    m_pRace->m_fCountdown = 0.1f;
    Frame();
    ExpectTallies(Tallies(), {{"zoomer_RaceOutOfTime", -1, false}});
    EXPECT_EQ(m_pPlayer->m_uCredits, 1000u);
    EXPECT_EQ(kzGame::s_iFrontEndScreen, kzGame::FRONTEND_SCREEN_RESULT);
    EXPECT_EQ(kzGame::s_bAutosavePending, 0);
    EXPECT_EQ(Stats().iCompletions, 0);
    EXPECT_EQ(Plays("OUTOFTIME"), 1);
    EXPECT_EQ(m_pDriver->m_bControlsEnabled, 0);
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN);
    EXPECT_EQ(log.Count("race-end: status=1 wasted=0 screen=10\n"), 1);
    EXPECT_EQ(log.Count("credits: "), 0);
}

TEST_F(RaceEndTest, AWastedCarEndsTheRaceWithItsTitle)
{
    TempLog log;
    m_pDriver->m_Car.m_Damage.m_bWasted = 1;
    // The last lap in the same frame does not make a waste a win.
    m_pPlayer->m_iLaps = 1;
    Frame();
    ExpectTallies(Tallies(), {{"zoomer_RaceOverWasted", -1, false}});
    EXPECT_EQ(Plays("WASTED"), 1);
    EXPECT_EQ(m_pPlayer->m_uCredits, 1000u);
    EXPECT_EQ(kzGame::s_iFrontEndScreen, kzGame::FRONTEND_SCREEN_RESULT);
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN);
    EXPECT_EQ(log.Count("race-end: status=0 wasted=1 screen=10\n"), 1);
}

TEST_F(RaceEndTest, AWastedFreeDriveAbandonsUnlessWastedDrivingIsOn)
{
    kzGame::s_bFreeDriving = 1;
    m_pDriver->m_Car.m_Damage.m_bWasted = 1;

    // With wasted driving allowed, the wreck is ignored over a full second of frames. The flag is
    // then turned off on the same wreck, so the option alone makes the difference.
    m_pDB->m_pOptions->m_bWastedOn = true;
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_INGAME) << "the drive goes on";
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_RACING);
    EXPECT_TRUE(Tallies().empty());
    EXPECT_FALSE(m_pProgress->IsAbandoned());

    m_pDB->m_pOptions->m_bWastedOn = false;
    // This is no plain query: when it finds the wrecked free drive it marks the progress
    // abandoned, picks the result screen, moves the phase to ending and queues the delayed state
    // request. The checks below read those effects, so the call must come first.
    EXPECT_FALSE(kzGame::IsRaceRunning());
    EXPECT_TRUE(m_pProgress->IsAbandoned());
    EXPECT_EQ(kzGame::s_iFrontEndScreen, kzGame::FRONTEND_SCREEN_RESULT);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_ENDING);
    EXPECT_EQ(kzGame::s_bRaceEnding, 1);
    EXPECT_NE(kzGame::s_pTaskList->FindById(TASK_DELAYED_STATE_REQUEST), nullptr);
    EXPECT_TRUE(Tallies().empty()) << "an abandoned drive lists nothing";
}

TEST_F(RaceEndTest, TheRaceRunsOnlyInGameAndWhileRacing)
{
    struct Case
    {
        int32_t state;
        int32_t phase;
        uint8_t raceEndSwitch;
        bool running;
    };
    // The race runs in the two in-game states with phase racing or none and the switch set. Each
    // later row changes one of these conditions from a running row, so a wrong answer points at
    // one condition.
    const Case cases[] = {
        {GAMESTATE_INGAME, RACEPHASE_RACING, 1, true},
        {GAMESTATE_INGAME_CUTSCENE, RACEPHASE_RACING, 1, true},
        {GAMESTATE_INGAME, RACEPHASE_NONE, 1, true},
        {GAMESTATE_INGAME, RACEPHASE_RACING, 0, false},
        {GAMESTATE_INGAME, RACEPHASE_FRONT_END, 1, false},
        {GAMESTATE_INGAME, RACEPHASE_ENDING, 1, false},
        {GAMESTATE_INGAME, RACEPHASE_OVER, 1, false},
        {GAMESTATE_MISSION_BONUS_SCREEN, RACEPHASE_RACING, 1, false},
        {GAMESTATE_INGAME_UI, RACEPHASE_RACING, 1, false},
        {GAMESTATE_REPLAY, RACEPHASE_RACING, 1, false},
    };
    for (const Case& c : cases)
    {
        kzGame::s_iGameState = c.state;
        kzGame::s_iRacePhase = c.phase;
        kzGame::s_Enables.bRaceEnd = c.raceEndSwitch;
        EXPECT_EQ(kzGame::IsRaceRunning(), c.running) << "state " << c.state << " phase " << c.phase;
    }
}

TEST_F(RaceEndTest, ANetworkGameDoesNotEndHere)
{
    kzGame::s_bNetworkGame = 1;
    // In a single-player race this wreck would end the game at once. Calling the check directly
    // shows that the network flag alone holds it back.
    m_pDriver->m_Car.m_Damage.m_bWasted = 1;
    kzGame::CheckRaceEnd(kFrame);
    EXPECT_TRUE(Tallies().empty());
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
}

TEST_F(RaceEndTest, TheBonusScreenMovesOnWhenTheTalliesAreDoneAndShowsTheAutosave)
{
    m_pDB->m_pOptions->m_bAutosave = true;
    FinishLaps(12.5f);
    ASSERT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN);
    Frame();
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN) << "the tallies still count";
    EXPECT_EQ(m_pHud->GetAutosaveTime(), 0.0f);
    int frames = 0;
    // The bound of 800 frames, 40 seconds of game time, stops the loop if the tallies never
    // finish; the state check after it then reports the failure.
    while (kzGame::s_iGameState == GAMESTATE_MISSION_BONUS_SCREEN && frames < 800)
    {
        Frame(0.05f);
        ++frames;
    }
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT);
    EXPECT_TRUE(m_pHud->AreTalliesIdle());
    EXPECT_GT(m_pHud->GetAutosaveTime(), 0.0f) << "the notice of a pending autosave";
    // The notice follows the save: the autosave is on disk before the level is left.
    SaveGameList list;
    list.Scan();
    const SaveGame* save = list.GetNext(true);
    ASSERT_NE(save, nullptr);
    EXPECT_STREQ(save->m_Path.c_str(), "Save\\Bkn2000A.sve");
    // A second save here would mean that the autosave was written twice under different names or
    // also went to the other slot.
    EXPECT_EQ(list.GetNext(false), nullptr);
}

TEST_F(RaceEndTest, WithoutADisplayTheEndPaysAndTheBonusScreenMovesOnAtOnce)
{
    // Both display globals are nulled, so the end has nowhere to list its tallies. The cast gives
    // the template a pointer type to deduce, which a bare nullptr would not.
    ScopedGlobal noDisplay(g_pHud, static_cast<THud*>(nullptr));
    ScopedGlobal noMessages(g_pHudMessages, static_cast<THudMessages*>(nullptr));
    FinishLaps(12.5f);
    EXPECT_EQ(m_pPlayer->m_uCredits, 1000u + 55250u);
    ASSERT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN);
    // One frame is enough, since without message layers there are no tallies to wait for.
    Frame();
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT);
}

// --- the bonus screen's close and the saves ------------------------------------------------------

// What the save folder holds: the autosave (slot 1) and the saves of slot 0.
struct SavedGames
{
    int autosaves = 0;
    int saves = 0;
    std::string autosaveDescription;
    std::string autosaveName;
};

// Reads the folder afresh through the game's own list. GetNext(true) starts at the beginning and
// GetNext(false) carries on. A save is told apart by its path alone: the fixed autosave name
// counts as slot 1 and anything else as a normal save.
SavedGames ScanSaves()
{
    SavedGames out;
    SaveGameList list;
    list.Scan();
    for (SaveGame* save = list.GetNext(true); save != nullptr; save = list.GetNext(false))
    {
        if (std::strcmp(save->m_Path.c_str(), "Save\\Bkn2000A.sve") == 0)
        {
            ++out.autosaves;
            out.autosaveDescription = save->m_Description.c_str();
            out.autosaveName = save->m_Name.c_str();
        }
        else
            ++out.saves;
    }
    return out;
}

// Adds the career's end to the race end fixture: a won campaign, the close of the bonus screen on
// its own, and a look at the garage.
class BonusCloseTest : public RaceEndTest
{
protected:
    // The first world won with its last race named as the campaign's final one.
    void WinCampaign()
    {
        RaceGroup* group = m_pProgress->GetGroup(0);
        ASSERT_NE(group, nullptr);
        ASSERT_GT(group->uRaceCount, 0u);
        RaceStats& last = group->Races[group->uRaceCount - 1];
        ASSERT_NE(last.pRace, nullptr);
        // The name is written into the database's race, so it outlasts a ResetRace. The
        // completions live in the progress object, which ResetRace renews, so later cases still
        // start with the campaign unwon.
        last.pRace->m_Name = "PoliceState_Mission3";
        last.iCompletions = 1;
        group->bCompleted = 1;
        ASSERT_TRUE(m_pProgress->IsPoliceStateMission3Complete());
    }
    // The waiting bonus screen of a race closes towards the front end.
    static void CloseBonusScreen()
    {
        using namespace kzGame;
        // The states are set by hand and only the close is called, so nothing of the front end
        // state that follows is entered.
        s_iGameState = GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT;
        s_iRequestedState = GAMESTATE_UI_START;
        CloseState();
    }
    // Compares by the car's descriptor and stops at the first one missing. It would be true for a
    // database without cars, which is why the test using it first asserts that there are some.
    bool OwnsEveryCar() const
    {
        for (void* p : m_pDB->m_Cars)
            if (!m_pPlayer->HasCarInGarage(static_cast<const CarInfo*>(p)->m_Descriptor.c_str()))
                return false;
        return true;
    }
    // The closing movie's flag is the level's; each case starts and ends without it.
    ScopedGlobal<uint8_t> m_UseMovieFlag{kzGame::s_bClosingMovie, uint8_t(0)};
};

TEST_F(BonusCloseTest, ClosingTheBonusScreenRewardsTheCampaignOnceAndSavesAsDue)
{
    struct Case
    {
        const char* label;
        bool campaignWon;
        int32_t rewardsBefore;
        bool pending;
        bool autosaveOption;
        bool freeDriving;
        int32_t rewardsAfter;
        bool everyCar;
        int saves;      // slot 0
        int autosaves;  // slot 1
    };
    // A first campaign win rewards and writes both slots, even with nothing pending and the option
    // off. In the other rows only a pending autosave with the option on writes slot 1, and free
    // driving blocks that too. A reward count of 1 keeps the reward from being given again.
    const Case cases[] = {
        {"campaign won, never rewarded", true, 0, false, false, false, 1, true, 1, 1},
        {"campaign won, rewarded before", true, 1, true, true, false, 1, false, 0, 1},
        {"campaign won before, autosave off", true, 1, true, false, false, 1, false, 0, 0},
        {"a race won with the autosave on", false, 0, true, true, false, 0, false, 0, 1},
        {"autosave option off", false, 0, true, false, false, 0, false, 0, 0},
        {"nothing won", false, 0, false, true, false, 0, false, 0, 0},
        {"free driving", false, 0, true, true, true, 0, false, 0, 0},
    };
    ASSERT_GT(m_pDB->m_Cars.Count(), 1);
    for (const Case& c : cases)
    {
        // A fresh career, a fresh garage and an empty save folder.
        ResetRace();
        SaveGameList list;
        list.Scan();
        // The search restarts from the head on each pass because the delete changes the list being
        // walked.
        while (SaveGame* save = list.GetNext(true))
            list.Delete(save);
        m_pPlayer->ClearGarage();
        // Proves that the garage really lacks a car, so owning them all afterwards can only be the
        // reward.
        ASSERT_FALSE(OwnsEveryCar());
        if (c.campaignWon)
            WinCampaign();
        // Set after the reset, so that the count each row asks for is what the close finds.
        m_pPlayer->m_iCareerRewardCount = c.rewardsBefore;
        kzGame::s_bAutosavePending = c.pending ? 1 : 0;
        m_pDB->m_pOptions->m_bAutosave = c.autosaveOption;
        kzGame::s_bFreeDriving = c.freeDriving ? 1 : 0;
        kzGame::s_bClosingMovie = 0;

        CloseBonusScreen();

        EXPECT_EQ(m_pPlayer->m_iCareerRewardCount, c.rewardsAfter) << c.label;
        EXPECT_EQ(OwnsEveryCar(), c.everyCar) << c.label;
        EXPECT_EQ(kzGame::s_bClosingMovie, c.rewardsAfter > c.rewardsBefore ? 1 : 0) << c.label;
        const SavedGames saved = ScanSaves();
        EXPECT_EQ(saved.saves, c.saves) << c.label;
        EXPECT_EQ(saved.autosaves, c.autosaves) << c.label;
        // The pending flag is dropped in all the rows, also where the option or free driving meant
        // that no file was written.
        EXPECT_EQ(kzGame::s_bAutosavePending, 0) << c.label;
        EXPECT_EQ(kzGame::s_fTimeScale, 1.0f) << c.label;
    }
}

TEST_F(BonusCloseTest, TheSaveIsNamedAfterThePlayerAndDescribedByTheNextRaceToWin)
{
    m_pPlayer->m_uCredits = 4321;
    const RaceGroup* group = m_pProgress->GetFirstUncompletedGroup();
    const RaceStats* race = m_pProgress->GetFirstUncompletedRace();
    ASSERT_NE(group, nullptr);
    ASSERT_NE(race, nullptr);
    ASSERT_NE(race->pRace, nullptr);
    ASSERT_FALSE(race->pRace->m_DisplayName.IsEmpty());
    const uint32_t time = kzGame::SaveGameToSlot(1);
    EXPECT_NE(time, 0u);
    SavedGames saved = ScanSaves();
    ASSERT_EQ(saved.autosaves, 1);
    EXPECT_EQ(saved.autosaveName, "Tester");
    // The description is the group's name, a colon and a space, the race's display name, then a
    // new line with the credits.
    EXPECT_EQ(saved.autosaveDescription,
              std::string(group->Name) + ": " + race->pRace->m_DisplayName.c_str() + "\n4321 Credits");

    // Every race won: the last group's last race is the one named.
    m_pProgress->UnlockAll();
    // Unlocking alone does not win the races, so each one also gets a completion. With none left
    // to win, the description falls back to the last race of the last group.
    for (int32_t g = 0; g < m_pProgress->GetGroupCount(); ++g)
        for (uint32_t r = 0; r < m_pProgress->GetGroup(g)->uRaceCount; ++r)
            m_pProgress->GetGroup(g)->Races[r].iCompletions = 1;
    const RaceGroup* lastGroup = m_pProgress->GetGroup(m_pProgress->GetGroupCount() - 1);
    const RaceStats& lastRace = lastGroup->Races[lastGroup->uRaceCount - 1];
    EXPECT_NE(kzGame::SaveGameToSlot(1), 0u);
    saved = ScanSaves();
    EXPECT_EQ(saved.autosaves, 1) << "the autosave is one file, written over";
    EXPECT_EQ(saved.autosaveDescription,
              std::string(lastGroup->Name) + ": " + lastRace.pRace->m_DisplayName.c_str() + "\n4321 Credits");

    // A career with no race at all: no group and no race to name.
    RaceProgress empty(nullptr);
    // Made without a database, this progress has no groups, so both lookups return null and the
    // save has to cope with that.
    ASSERT_EQ(empty.GetFirstUncompletedRace(), nullptr);
    ASSERT_EQ(empty.GetFirstUncompletedGroup(), nullptr);
    {
        // Scoped to the one save, so the real progress is current again before the local one goes
        // away.
        ScopedGlobal useEmpty(g_pRaceProgress, &empty);
        EXPECT_NE(kzGame::SaveGameToSlot(0), 0u);
    }
    saved = ScanSaves();
    EXPECT_EQ(saved.saves, 1);
    SaveGameList list;
    list.Scan();
    bool found = false;
    for (SaveGame* save = list.GetNext(true); save != nullptr; save = list.GetNext(false))
        if (std::strcmp(save->m_Path.c_str(), "Save\\Bkn2000A.sve") != 0)
        {
            found = true;
            // The separators stay when both names are empty, which leaves the colon and space
            // before the line break.
            EXPECT_STREQ(save->m_Description.c_str(), ": \n4321 Credits");
        }
    EXPECT_TRUE(found);
}

TEST_F(BonusCloseTest, TheAutosaveNoticeFollowsOnlyASaveThatSucceeded)
{
    m_pDB->m_pOptions->m_bAutosave = true;
    // A file where the save folder should be: nothing can be saved.
    m_Folders.WriteUser("Save", std::vector<uint8_t>{'x'});
    TempLog log;
    FinishLaps(12.5f);
    ASSERT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN);
    for (int frames = 0; kzGame::s_iGameState == GAMESTATE_MISSION_BONUS_SCREEN && frames < 800; ++frames)
        Frame(0.05f);
    ASSERT_EQ(kzGame::s_iGameState, GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT);
    EXPECT_EQ(m_pHud->GetAutosaveTime(), 0.0f) << "no notice without a save";
    // The failure is logged once on the way to the waiting screen. The close below is then
    // expected to add no second line for either slot.
    EXPECT_EQ(log.Count("Unable to save the game into slot 1\n"), 1);
    // The close does not try again.
    kzGame::s_iRequestedState = GAMESTATE_END_LEVEL;
    kzGame::SwitchGameState();
    EXPECT_EQ(log.Count("Unable to save the game into slot "), 1);
    // The flag is cleared even though the save failed, and that is what stops a retry at the
    // close.
    EXPECT_EQ(kzGame::s_bAutosavePending, 0);
}

TEST_F(RaceEndTest, TheTimeBonusOfBadCountdownsStaysInRange)
{
    struct Case
    {
        float seconds;
        int32_t bonus;
    };
    // The bonus is the seconds times 20 with the fraction cut off: 0.049 x 20 = 0.98 gives 0.
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so the limits
    // have to be applied before the conversion.
    const Case cases[] = {
        {12.5f, 250},
        {0.049f, 0},
        {0.0f, 0},
        {-5.0f, 0},  // a countdown below 0 earns nothing
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {1.0e9f, INT32_MAX},  // x 20 is past the int range: held at its top
        {std::numeric_limits<float>::infinity(), INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kzGame::TimeBonus(c.seconds), c.bonus) << c.seconds;
}

TEST_F(RaceEndTest, AHugeTimeBonusNeitherWrapsTheTotalNorTheWallet)
{
    // Ten below the top, so even a small payment would wrap an unchecked 32-bit sum.
    m_pPlayer->m_uCredits = UINT32_MAX - 10;
    FinishLaps(1.0e9f);
    const std::vector<Tally> tallies = Tallies();
    ASSERT_EQ(tallies.size(), 5u);
    // Index 2 is the time bonus, held at its top. Adding 25000 and 30000 to it would pass the int
    // range, so the total at index 4 is held at the same limit.
    EXPECT_EQ(tallies[2].amount, INT32_MAX);
    EXPECT_EQ(tallies[4].amount, INT32_MAX) << "the total is held to what can be paid";
    EXPECT_EQ(m_pPlayer->m_uCredits, UINT32_MAX);
}

// The mission end: the result, the state it came in and the car decide the sound and the title;
// only a success in the closing cut-scene pays.
TEST_F(RaceEndTest, MissionTable)
{
    struct Case
    {
        const char* name;
        int32_t state;
        int32_t result;
        bool wasted;
        bool timeUp;
        const char* sound;
        const char* title;  // null: the bonus tallies
        bool won;
    };
    // In the cut-scene a failure is named by its cause: wreck, clock, or neither. In game an
    // intact car gets the out-of-time title even with time left, though its sound is still FAILED.
    // The in-game success in the last row is recorded as a win but shows a message and pays
    // nothing.
    const Case cases[] = {
        {"success in the cut-scene", GAMESTATE_INGAME_CUTSCENE, 2, false, false, "RACECOMPLETE", nullptr, true},
        {"wasted in the cut-scene", GAMESTATE_INGAME_CUTSCENE, 1, true, false, "WASTED", "missionFail_Wasted", false},
        {"out of time in the cut-scene", GAMESTATE_INGAME_CUTSCENE, 1, false, true, "OUTOFTIME",
         "missionFail_OutOfTime", false},
        {"scripted failure, car intact", GAMESTATE_INGAME_CUTSCENE, 1, false, false, "FAILED",
         "missionFail_Ambiguous", false},
        {"failure in game", GAMESTATE_INGAME, 1, false, false, "FAILED", "missionFail_OutOfTime", false},
        {"wasted in game", GAMESTATE_INGAME, 1, true, false, "WASTED", "missionFail_Wasted", false},
        {"success in game", GAMESTATE_INGAME, 2, false, false, "RACECOMPLETE", "finishMissionBonusMessage", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetRace();
        ASSERT_FALSE(HasFatalFailure());
        m_pRace->m_bMission = true;
        // Current and requested state are set alike, so the request found afterwards must come
        // from the mission end.
        kzGame::s_iGameState = kzGame::s_iRequestedState = c.state;
        m_pDriver->m_Car.m_Damage.m_bWasted = c.wasted ? 1 : 0;
        // The mission runs before the clock gets the case's value, so the time bonus rests on the
        // 7.5 seconds banked here and not on the 60 that follow.
        const Mission& mission = RunMission(c.result == 2 ? kMissionWon : kMissionFailed, 7.5f);
        ASSERT_EQ(mission.GetResult(), c.result);
        m_pRace->m_fCountdown = c.timeUp ? 0.1f : 60.0f;
        // Draws the number the game is about to draw, then seeds again so that the game gets the
        // same one. This holds only while the zombies bonus is the first random number
        // CheckMissionEnd uses.
        rnd_Seed(5);
        const int64_t zombies = rnd_Rand() % 4000;
        rnd_Seed(5);
        kzGame::CheckMissionEnd(kFrame);

        EXPECT_EQ(g_Played, std::vector<std::string>{c.sound});
        EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_MISSION_BONUS_SCREEN);
        EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_OVER);
        // A won mission opens the same screen as a failed one, unlike a won race.
        EXPECT_EQ(kzGame::s_iFrontEndScreen, kzGame::FRONTEND_SCREEN_RESULT);
        EXPECT_EQ(kzGame::s_Enables.bHud, 1);
        EXPECT_EQ(Stats().iCompletions, c.won ? 1 : 0);
        EXPECT_EQ(kzGame::s_bAutosavePending, c.won ? 1 : 0);
        if (c.title != nullptr)
        {
            ExpectTallies(Tallies(), {{c.title, -1, false}});
            EXPECT_EQ(m_pPlayer->m_uCredits, 1000u);
        }
        else
        {
            // 25000 is the completion at difficulty 0, and 150 is 7.5 banked seconds x 20.
            const int64_t total = 25000 + 150 + zombies + 30000;
            ExpectTallies(Tallies(), {{"tCompletion_Bonus", 25000, false},
                                      {"tTime_bonus", 150, false},
                                      {"tZombies_impressed_bonus", zombies, false},
                                      {"tNo_recovery_bonus", 30000, false},
                                      {"tTotal_cash_advance", total, true}});
            EXPECT_EQ(int64_t(m_pPlayer->m_uCredits), 1000 + total);
        }
    }
}

TEST_F(RaceEndTest, AMissionStillRunningOrOfAnotherRaceEndsNothing)
{
    m_pRace->m_bMission = true;
    Mission& mission = RunMission(kMissionRunning, 60.0f);
    // Values other than the two outcomes come only from the console's direct writes.
    for (int32_t result : {0, 3, -1})
    {
        mission.m_nResult = result;
        kzGame::CheckMissionEnd(kFrame);
        EXPECT_TRUE(Tallies().empty()) << result;
        EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME) << result;
    }
    // Without a race mission the mission race runs on.
    kzGame::s_pMission = nullptr;
    kzGame::CheckMissionEnd(kFrame);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    // A mission's result does not end a race that is no mission.
    m_pRace->m_bMission = false;
    // The script has succeeded, which leaves the race's own mission flag as the only thing holding
    // the end back.
    ASSERT_EQ(RunMission(kMissionWon, 60.0f).GetResult(), 2);
    kzGame::CheckMissionEnd(kFrame);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
}

// The race mission fails when the clock has run out or the car is wrecked, but only while it runs:
// a success stands. A level script has no end conditions, and a free drive's clock ends nothing.
TEST_F(RaceEndTest, TheRaceMissionFailsOnTheClockOrAWreckOnlyWhileRunning)
{
    struct Case
    {
        const char* name;
        const char* script;
        bool levelScript;
        bool freeDrive;
        float countdown;
        bool wasted;
        int32_t result;
    };
    const Case cases[] = {
        {"running, time left", kMissionRunning, false, false, 30.0f, false, 0},
        {"running, the clock run out", kMissionRunning, false, false, 0.0f, false, 1},
        {"running, the car wrecked", kMissionRunning, false, false, 30.0f, true, 1},
        {"won, then the clock runs out", kMissionWon, false, false, 0.0f, false, 2},
        {"won, then wrecked", kMissionWon, false, false, 30.0f, true, 2},
        {"a level script, the clock run out", kMissionRunning, true, false, 0.0f, true, 0},
        {"a free drive's clock", kMissionRunning, false, true, 0.0f, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetRace();
        ASSERT_FALSE(HasFatalFailure());
        Mission mission(TString(c.script), c.levelScript ? 1 : 0);
        // The first update runs with time left and the car whole, so the won script reaches its
        // success before the clock or the wreck of the case is applied.
        m_pRace->m_fCountdown = 30.0f;
        mission.Update(kFrame);
        kzGame::s_bFreeDriving = c.freeDrive ? 1 : 0;
        m_pRace->m_fCountdown = c.countdown;
        m_pDriver->m_Car.m_Damage.m_bWasted = c.wasted ? 1 : 0;
        // Several updates show that the result stays put and is not changed by a later look at the
        // same conditions.
        for (int i = 0; i < 3; ++i)
            mission.Update(kFrame);
        EXPECT_EQ(mission.GetResult(), c.result);
        kzGame::s_bFreeDriving = 0;
    }
}

TEST_F(RaceEndTest, TheZombiesBonusIsBelow4000OverManySeeds)
{
    // Staying below 4000 would also hold for a bonus stuck near zero, so at least one of the 40
    // seeds must reach the upper half.
    bool sawLarge = false;
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        ResetRace();
        ASSERT_FALSE(HasFatalFailure());
        m_pRace->m_bMission = true;
        ASSERT_EQ(RunMission(kMissionWon, 7.5f).GetResult(), 2);
        // Only a success in the cut-scene lists the bonus tallies, so this state is needed for
        // index 2 to exist.
        kzGame::s_iGameState = kzGame::s_iRequestedState = GAMESTATE_INGAME_CUTSCENE;
        rnd_Seed(seed);
        kzGame::CheckMissionEnd(kFrame);
        const std::vector<Tally> tallies = Tallies();
        ASSERT_EQ(tallies.size(), 5u);
        ASSERT_EQ(tallies[2].text, "tZombies_impressed_bonus");
        EXPECT_GE(tallies[2].amount, 0);
        EXPECT_LT(tallies[2].amount, 4000);
        sawLarge = sawLarge || tallies[2].amount >= 2000;
    }
    EXPECT_TRUE(sawLarge) << "the bonus spreads over its range";
}

// --- the race start's countdown on the same car -----------------------------------------------------

class CountdownTest : public RaceEndTest
{
protected:
    // Puts the race in the state before its start: clock stopped and controls off, so that a test
    // can see the countdown turn both on.
    void SetUp() override
    {
        RaceEndTest::SetUp();
        if (HasFatalFailure())
            return;
        g_GameDataSettings.iDifficulty = 1;
        m_pRace->m_bCountdownRunning = false;
        m_pDriver->m_bControlsEnabled = 0;
    }
    // The task list stepped in tenths, as the tick steps it.
    static void Run(float seconds)
    {
        // The margin of half a step absorbs the rounding of repeated 0.1 additions: 0.1 gives
        // exactly one step, 0.2 two and 1.0 ten.
        for (float t = 0.0f; t < seconds - 0.05f; t += 0.1f)
            kzGame::s_pTaskList->Update(0.1f);
    }
    // Looks the task up on each call and returns null once it has ended. The pointer leads into
    // the task's own data, so it must not be kept across an update that may remove the task.
    TCountdownData* Data() const
    {
        Task* task = kzGame::s_pTaskList->FindById(TASK_RACE_MESSAGES);
        return task != nullptr ? static_cast<TCountdownData*>(task->GetData(0)) : nullptr;
    }
};

// What the player has, what is taken, and whether the penalty popup shows.
struct JumpStartCase
{
    uint32_t credits;
    uint32_t paid;
    bool popup;
};

// The car moves 5.1 squared units off its start before the first count: the penalty is charged
// once when the credits cover it, "HEYYOU" plays either way, the counts and their sprites are
// skipped and the race still starts at count 0.
TEST_F(CountdownTest, AJumpStartIsChargedOnceSilencesTheCountsAndTheRaceStillStarts)
{
    // The penalty is 2000. Exactly 2000 credits cover it and go to 0; with 1500 nothing is taken,
    // not even a part.
    const JumpStartCase cases[] = {{2000, 2000, true}, {1500, 0, false}};
    for (const JumpStartCase& c : cases)
    {
        ResetRace();
        // ResetRace puts back difficulty 0 and a running clock, so what SetUp prepared for the
        // countdown has to be set again in each case.
        g_GameDataSettings.iDifficulty = 1;
        m_pRace->m_bCountdownRunning = false;
        m_pPlayer->m_uCredits = c.credits;
        ASSERT_NE(SCR_StartCountdown(), nullptr);
        // A step of no length lets the task set up its data and free the controls without using up
        // any of the first wait.
        kzGame::s_pTaskList->Update(0.0f);
        ASSERT_NE(Data(), nullptr);
        EXPECT_EQ(Data()->uPenalty, 2000u);
        EXPECT_EQ(m_pDriver->m_bControlsEnabled, 1) << "the player may move during the count";
        // Moving along one axis by the root of 5.1 gives a squared distance of 5.1, just enough to
        // count as a jump start.
        m_pDriver->m_Car.m_pBody->m_pose.pos.x += std::sqrt(5.1f);
        Run(0.1f);
        EXPECT_EQ(Plays("HEYYOU"), 1) << c.credits;
        EXPECT_EQ(m_pPlayer->m_uCredits, c.credits - c.paid);
        const std::vector<std::string> popups = PopupTexts(*m_pHud);
        if (c.popup)
            EXPECT_EQ(popups, std::vector<std::string>{"Jumpstart Penalty: 2000"});
        else
            EXPECT_TRUE(popups.empty()) << popups.front();
        // Further moves cost nothing.
        m_pDriver->m_Car.m_pBody->m_pose.pos.x += 5.0f;
        EXPECT_FALSE(m_pRace->m_bCountdownRunning);
        Run(3.0f);
        EXPECT_TRUE(m_pRace->m_bCountdownRunning) << c.credits;
        // The finished task leaves the list on the next update, so one more is needed before
        // looking for it.
        kzGame::s_pTaskList->Update(0.0f);
        EXPECT_EQ(kzGame::s_pTaskList->FindById(TASK_RACE_MESSAGES), nullptr);
        EXPECT_EQ(m_pPlayer->m_uCredits, c.credits - c.paid);
        EXPECT_EQ(Plays("HEYYOU"), 1);
        for (const char* count : {"THREE", "TWO", "ONE", "GO"})
            EXPECT_EQ(Plays(count), 0) << count;
        // Silent counts must not leave sprites either, so no sprite timer may exist after the
        // whole countdown.
        EXPECT_EQ(kzGame::s_pTimerList->FindByCallback(SCR_CountdownSpriteTimer), nullptr);
    }
}

// Without a jump start each count plays its sample and shows its sprite a second apart, and GO
// starts the race's clock.
TEST_F(CountdownTest, EachCountPlaysItsSampleAndShowsItsSpriteASecondApart)
{
    ASSERT_NE(SCR_StartCountdown(), nullptr);
    kzGame::s_pTaskList->Update(0.0f);
    // Only the task list is stepped in this test, so the level clock stays at 7 and the start time
    // taken at GO must equal it.
    kzGame::s_fLevelTime = 7.0f;
    const char* const names[] = {"THREE", "TWO", "ONE", "GO"};
    for (int i = 0; i < 4; ++i)
    {
        // The first count comes one step after the start and the others a full second apart, so
        // the list of samples grows by one name per pass.
        Run(i == 0 ? 0.1f : 1.0f);
        EXPECT_EQ(g_Played, std::vector<std::string>(names, names + i + 1)) << i;
        Timer* sprite = kzGame::s_pTimerList->FindByCallback(SCR_CountdownSpriteTimer);
        ASSERT_NE(sprite, nullptr) << i;
        // Removing the sprite makes the next pass find the new count's timer and not this one.
        kzGame::s_pTimerList->RemoveEntry(sprite);
    }
    EXPECT_TRUE(m_pRace->m_bCountdownRunning);
    EXPECT_FLOAT_EQ(kzGame::s_fRaceStartTime, 7.0f) << "the race clock starts at GO";
    EXPECT_EQ(m_pPlayer->m_uCredits, 1000u);
}

// A step while the screen fade runs waits 0.2 s and does not count; so does one in the in-game menu.
TEST_F(CountdownTest, AStepDuringAFadeOrTheMenuWaitsAFifthOfASecondWithoutCounting)
{
    Task* task = SCR_StartCountdown();
    ASSERT_NE(task, nullptr);
    kzGame::s_pTaskList->Update(0.0f);
    kzGame::StartFade(0.0f, 1.0f, 0, 5.0f, 0.0f, false, false, false);
    ASSERT_TRUE(kzGame::IsFadeRunning());
    Run(0.1f);
    EXPECT_TRUE(g_Played.empty());
    // The count has not moved from three, so the delay postpones the countdown and loses none of
    // it.
    EXPECT_EQ(Data()->iCount, 3);
    EXPECT_FLOAT_EQ(task->m_fTimeout, 0.2f);

    // Clearing the timers ends the fade, which leaves the menu state as the only reason to wait in
    // the second half.
    kzGame::s_pTimerList->RemoveAll();
    kzGame::s_iGameState = GAMESTATE_INGAME_UI;
    Run(0.2f);
    EXPECT_TRUE(g_Played.empty());
    EXPECT_FLOAT_EQ(task->m_fTimeout, 0.2f);
    kzGame::s_iGameState = GAMESTATE_INGAME;
    Run(0.2f);
    EXPECT_EQ(g_Played, std::vector<std::string>{"THREE"});
}

// In free play with FREERACE_FREEDRIVE_TOGGLE clear the count starts at 0: the first step plays GO,
// shows the GO sprite and starts the race; with it set the count starts at three.
TEST_F(CountdownTest, FreePlayWithoutTheFreeDriveToggleStartsAtGo)
{
    struct Case
    {
        bool toggle;
        const char* first;
        bool running;
    };
    for (const Case c : {Case{false, "GO", true}, Case{true, "THREE", false}})
    {
        ResetRace();
        m_pRace->m_bCountdownRunning = false;
        kzGame::s_bFreeDriving = 1;
        m_pDB->m_pOptions->m_bFreeRaceFreeDriveToggle = c.toggle;
        ASSERT_NE(SCR_StartCountdown(), nullptr);
        kzGame::s_pTaskList->Update(0.0f);
        Run(0.1f);
        EXPECT_EQ(g_Played, std::vector<std::string>{c.first}) << c.toggle;
        EXPECT_EQ(m_pRace->m_bCountdownRunning, c.running) << c.toggle;
        Timer* sprite = kzGame::s_pTimerList->FindByCallback(SCR_CountdownSpriteTimer);
        ASSERT_NE(sprite, nullptr);
        // The timer carries the count whose sprite it shows, 0 being GO.
        EXPECT_EQ(sprite->m_iValue, c.toggle ? 3 : 0);
    }
}

// The sprite grows 1.1 times as fast across as up and fades in as 200 sin(a pi) until 0.4 of its
// time, then out linearly to 0 at its end.
TEST_F(CountdownTest, TheSpriteGrowsAndFadesInAsASineThenOutLinearly)
{
    ScopedGlobal useScaleX(kzGame::s_fScreenScaleX, 1.0f);
    ScopedGlobal useScaleY(kzGame::s_fScreenScaleY, 1.0f);
    m_pDB->m_pOptions->m_fViewPortSize = 1.0f;
    Timer* timer = SCR_AddCountdownSprite(2, 1.6f);
    ASSERT_NE(timer, nullptr);
    auto* sprite = static_cast<TCountdownSprite*>(timer->m_pUserData);
    // Four steps of 0.08 s make 0.32 of the 1.6 seconds, a fifth of the sprite's time. The alpha
    // is then 200 sin(0.2 pi), about 117.6, and the scales are 0.2 upwards and 0.22 across.
    for (int i = 0; i < 4; ++i)
        kzGame::s_pTimerList->Update(0.08f);
    EXPECT_NEAR(sprite->fAlpha, 200.0f * std::sin(0.2f * 3.14159265f), 1e-3f);
    EXPECT_NEAR(sprite->fScaleX, 1.1f * 0.2f, 1e-5f);
    EXPECT_NEAR(sprite->fScaleY, 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(sprite->fU0, 94.0f / 256.0f);
    EXPECT_FLOAT_EQ(sprite->fU1, 196.0f / 256.0f);
    EXPECT_FLOAT_EQ(sprite->fV1, 65.0f / 128.0f);
    // The picture spans 196 - 94 = 102 of the texture's 256 texels, so half of that share of 640
    // gives a base width of 127.5.
    EXPECT_NEAR(sprite->fBaseWidth, 0.5f * (102.0f / 256.0f) * 640.0f, 1e-3f);

    // Past 0.4 of its time the fade starts from the alpha the sprite had, and falls with each step.
    float before = sprite->fAlpha;
    // One step is 0.08 / 1.6 = 0.05 of the time, so the loop stops while the next step would still
    // reach 0.4. The alpha it keeps in before is the one the fade out must start from.
    while (timer->m_fElapsed / timer->m_fDuration + 0.05f < 0.4f)
    {
        kzGame::s_pTimerList->Update(0.08f);
        EXPECT_NEAR(sprite->fAlpha, 200.0f * std::sin(timer->m_fElapsed / 1.6f * 3.14159265f), 1e-3f);
        before = sprite->fAlpha;
    }
    kzGame::s_pTimerList->Update(0.08f);
    float a = timer->m_fElapsed / timer->m_fDuration;
    ASSERT_GE(a, 0.4f);
    // Dividing by 0.6, the share of time left at 0.4, makes the fade begin at the full kept alpha
    // and reach 0 at the end; at 0.7 it would be half.
    EXPECT_NEAR(sprite->fAlpha, before * (1.0f - a) / 0.6f, 1e-2f);
    float last = sprite->fAlpha;
    // Stops short of the timer's 1.6 seconds because the sprite is the timer's data and must not
    // be read once the timer has gone. The last step goes from 1.44 to 1.52, where 0.05 / 0.6
    // leaves about 0.083 of the kept alpha, under the tenth checked below.
    while (kzGame::s_pTimerList->FindByCallback(SCR_CountdownSpriteTimer) != nullptr && timer->m_fElapsed < 1.5f)
    {
        kzGame::s_pTimerList->Update(0.08f);
        EXPECT_LT(sprite->fAlpha, last);
        EXPECT_GE(sprite->fAlpha, 0.0f);
        last = sprite->fAlpha;
    }
    EXPECT_LT(last, 0.1f * before);

    // A count outside 0 to 3 ends its timer at once; leaving the in-game state ends the others.
    ASSERT_NE(SCR_AddCountdownSprite(4, 1.6f), nullptr);
    kzGame::s_iGameState = GAMESTATE_INGAME_UI;
    kzGame::s_pTimerList->Update(0.08f);
    kzGame::s_pTimerList->Update(0.08f);
    EXPECT_EQ(kzGame::s_pTimerList->FindByCallback(SCR_CountdownSpriteTimer), nullptr);
}

// The race start holds the car, pans the camera in from 5.5 above behind it, and once that height
// is down to 0.9 of the car's half-height ends and starts the countdown.
TEST_F(CountdownTest, TheRaceStartPansTheCameraInThenStartsTheCountdown)
{
    // Both are set opposite to what the race start should leave, so the checks after the first
    // update prove that it changed them.
    m_pRace->m_bCountdownRunning = true;
    m_pDriver->m_bControlsEnabled = 1;
    ASSERT_NE(SCR_StartRace(), nullptr);
    EXPECT_EQ(kzGame::s_bRaceStartCountdown, 1);
    kzGame::s_pTaskList->Update(0.0f);
    EXPECT_FALSE(m_pRace->m_bCountdownRunning);
    EXPECT_EQ(m_pDriver->m_bControlsEnabled, 0);
    EXPECT_EQ(s_bCameraStep, 0);
    EXPECT_EQ(kzGame::s_pCurrentCamera, m_pCamera.get());
    EXPECT_FLOAT_EQ(m_pCamera->m_ExtraHeight, 5.5f);
    // The distance grows with the logarithm of the extra height. At 5.5 the factor is ln(2.75 +
    // e), about 1.7, and at no height it would be ln(e) = 1, the plain base distance.
    EXPECT_NEAR(m_pCamera->m_FollowDistance, m_pCamera->m_BaseDistance * std::log(5.5f / 2.0f + 2.71828f), 1e-4f);
    Run(1.4f);
    EXPECT_FLOAT_EQ(m_pCamera->m_ExtraHeight, 5.5f) << "the pan waits a second and a half";
    // This takes the total to 1.6 seconds, just past the wait of 1.5, so the height must have
    // begun to fall.
    Run(0.2f);
    EXPECT_LT(m_pCamera->m_ExtraHeight, 5.5f);
    EXPECT_NE(kzGame::s_pTaskList->FindById(TASK_START_COUNTDOWN), nullptr);
    // Taken from the collision box of the car's body, so the end height of the pan follows the car
    // in use.
    const float halfHeight = m_pDriver->m_Car.m_pBody->m_pShape->m_localBox.half.y;
    // At most 200 steps, 20 seconds, so a pan that never ends fails the next check and does not
    // hang the test.
    for (int i = 0; i < 200 && kzGame::s_pTaskList->FindById(TASK_START_COUNTDOWN) != nullptr; ++i)
        Run(0.1f);
    EXPECT_EQ(kzGame::s_pTaskList->FindById(TASK_START_COUNTDOWN), nullptr);
    EXPECT_LE(m_pCamera->m_ExtraHeight, 0.9f * halfHeight);
    EXPECT_GT(m_pCamera->m_FollowDistance, m_pCamera->m_BaseDistance) << "only the height reaches its end";
    EXPECT_NE(kzGame::s_pTaskList->FindById(TASK_RACE_MESSAGES), nullptr);
    EXPECT_EQ(s_bCameraStep, 1);
    EXPECT_EQ(m_pCamera->m_bHeadingFollow, 1);
    EXPECT_EQ(kzGame::s_Enables.bReplayRecording, 1);
}

// A network mode that counts the ends of the race start's pan.
class PanningMode : public QuietNetGame
{
public:
    void DonePanning() override { ++panned; }
    int panned = 0;
};

// In a network game the pan's end is the mode's: no countdown of its own.
TEST_F(CountdownTest, ANetworkGamesPanEndsInItsModeInsteadOfTheCountdown)
{
    // Declared before the two scoped globals, so the game stops pointing at this mode before it is
    // destroyed.
    PanningMode mode;
    ScopedGlobal<NetGame*> useMode(kzGame::s_pNetGame, &mode);
    ScopedGlobal<uint8_t> network(kzGame::s_bNetworkGame, 1);
    ASSERT_NE(SCR_StartRace(), nullptr);
    for (int i = 0; i < 300 && kzGame::s_pTaskList->FindById(TASK_START_COUNTDOWN) != nullptr; ++i)
        Run(0.1f);
    EXPECT_EQ(kzGame::s_pTaskList->FindById(TASK_START_COUNTDOWN), nullptr);
    // Told once only, although the loop kept stepping the task until it left the list.
    EXPECT_EQ(mode.panned, 1);
    EXPECT_EQ(kzGame::s_pTaskList->FindById(TASK_RACE_MESSAGES), nullptr);
}

// The fly-by waits for the in-game state; its first in-game call opens the cut-scene, and without
// paths it finishes there, back in game with the chase camera.
TEST_F(CountdownTest, TheFlyByDoesNothingBeforeTheGameIsInGame)
{
    // Differs from the fly-by's own 1500, so finding 800 again at the end proves that the old far
    // clip was kept and restored.
    m_pCamera->m_fFarClip = 800.0f;
    kzGame::s_iGameState = kzGame::s_iRequestedState = GAMESTATE_START_LEVEL;
    Task* task = SCR_AddIntroFlyBy(nullptr, nullptr);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(m_pCamera->m_nMode, CAMERA_LOOK_AT);
    EXPECT_FLOAT_EQ(m_pCamera->m_fFarClip, 1500.0f);
    Run(1.0f);
    auto* data = static_cast<TFlyByData*>(task->GetData(0));
    // -1 marks a fly-by that has not started; after ten steps outside the in-game state it is
    // still unset.
    EXPECT_EQ(data->fStartTime, -1.0f);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_START_LEVEL);
    EXPECT_EQ(kzGame::s_pTaskList->FindById(TASK_INTRO_FLYBY), task);

    kzGame::s_iGameState = GAMESTATE_INGAME;
    // Two steps are enough: with no paths to follow, the fly-by ends in its first in-game call and
    // leaves the list. The requested state is back at in-game, so no cut-scene is left pending.
    Run(0.2f);
    EXPECT_EQ(kzGame::s_pTaskList->FindById(TASK_INTRO_FLYBY), nullptr);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    EXPECT_EQ(m_pCamera->m_nMode, CAMERA_CHASE_HIGH);
    EXPECT_FLOAT_EQ(m_pCamera->m_fFarClip, 800.0f);
}
}  // namespace
