// The game's console commands on the demo database, car and an opponent: what each line replies and
// what it changes, the base set from a new console and the full set after "cheats"; and the game
// core's reports and car change behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <functional>
#include <memory>
#include <string>

#include "Core/controls/GameControls.h"
#include "Core/game/Adventure.h"
#include "Core/game/ConsoleCommands.h"
#include "Core/game/GameKeys.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameReports.h"
#include "Core/game/kzGame.h"
#include "ai/ArticulatedBridge.h"
#include "ai/PedManager.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/TrackInfo.h"
#include "library/console/TConsole.h"
#include "library/dynamics/TRigidBody.h"
#include "library/render/TRender.h"
#include "library/foundation/tmr.h"
#include "library/input/TInputManager.h"
#include "platform/input/InputFake.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestClock.h"
#include "tests/gamedata/DemoOpponent.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/demogen/DemoBridge.h"
#include "vehicles/CarControls.h"
#include "vehicles/HumanDriver.h"

namespace
{

// Gives the commands a small running game to act on: one database with a player, a race and a
// track, a car, a roster with one opponent, and a mission. The commands find these through the
// kzGame statics and other globals, so SetUp points those at the fixture's objects, and a test
// takes an object away by nulling its global. The console starts with the base set only; a test
// that needs the full set calls Cheats() first.
class ConsoleCommandsTest : public VehicleWorldFixture
{
public:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this test
        // the code below would go on building on a half-made world.
        if (HasFatalFailure())
            return;
        UseTestClock();
        // The script jumps back to its own label after each wait, so the mission reaches no result
        // by itself and a result seen in a test comes from a command. The file and its folder have
        // to be in place before the Mission below is built from it.
        m_MissionDir.Write("assets/console_wait.txt", "@wait WAITVBL GOTO wait");
        ASSERT_TRUE(AddAssetFolder(m_MissionDir.Path()));
        m_pDB = std::make_unique<BleakDB>("Options.txt");
        // Game data and player data share one database here, so a player made through it and the
        // races the commands look up belong together.
        g_pBleakDB = g_pPlayerDB = m_pDB.get();
        ASSERT_GT(m_pDB->m_Races.Count(), 0);
        ASSERT_GT(m_pDB->m_Tracks.Count(), 0);
        m_pPlayer = m_pDB->CreatePlayer("Tester", 0, 0);
        ASSERT_NE(m_pPlayer, nullptr);
        m_pDB->m_Players.Append(m_pPlayer);
        // Head() may be followed without a null test because both counts were asserted above.
        // Taking the first race also fixes the index the level command has to store, 0.
        m_pRace = static_cast<RaceInfo*>(m_pDB->m_Races.Head()->pItem);
        m_pTrack = static_cast<TrackInfo*>(m_pDB->m_Tracks.Head()->pItem);
        // The fake goes in before the input manager is built, so that the manager starts on it and
        // not on real devices. TearDown removes it only after the manager is gone.
        inp_SetBackend(&m_Fake);
        m_pManager = std::make_unique<TInputManager>(nullptr, true);
        m_pControls = std::make_unique<CarControls>(m_pManager.get());
        m_pDriver = std::make_unique<HumanDriver>(m_pControls.get(), 0, DEMO_CAR_DESCRIPTOR);
        m_pRoster = std::make_unique<RaceRoster>();
        // Held by a plain pointer: the global opponent list is what TearDown deletes from, so an
        // opponent in that list must not be owned by a smart pointer as well.
        m_pOpponent = new DemoOpponent(true, false);
        g_RosterOpponents.Append(m_pOpponent);
        m_pMission = std::make_unique<Mission>(TString("console_wait.txt"), 0);

        using namespace kzGame;
        s_pLocalPlayer = m_pPlayer;
        s_pLocalCar = m_pDriver.get();
        s_pRace = m_pRace;
        s_pTrack = m_pTrack;
        s_pRaceRoster = m_pRoster.get();
        s_pMission = m_pMission.get();
        // The requested state starts equal to the current one, so a command that asks for a change
        // shows as a difference between the two, and a refused command leaves GAMESTATE_INGAME in
        // both.
        s_iGameState = s_iRequestedState = GAMESTATE_INGAME;
        s_bNetworkGame = 0;
        s_bFreeCameraCheat = 0;
        for (int i = 0; i < DEBUG_SWITCH_COUNT; ++i)
            SetDebugSwitch(i, 0);
        // Difficulty 1 is the known start for the rows that change it: a refused value has to
        // leave 1 behind, and an accepted 2 differs from it.
        g_GameDataSettings.iDifficulty = 1;
        Console_RegisterBase(&m_Console);
    }
    void TearDown() override
    {
        using namespace kzGame;
        // The factors are a plain array, put back by hand from the copy taken when the fixture was
        // constructed; otherwise a damagefactor test would change the damage in later tests.
        std::copy(std::begin(m_HitFactors), std::end(m_HitFactors), std::begin(g_DriverPlayerHitFactor));
        TAIOpponent::s_bDrawRaceLine = false;
        // The list holds untyped pointers, so each needs its type back before delete can run a
        // destructor. Opponents added by dropcar are freed here too, and a test that has already
        // emptied the list leaves nothing to do.
        for (void* p : g_RosterOpponents)
            delete static_cast<TAIOpponent*>(p);
        g_RosterOpponents.Clear();
        g_iRosterOpponentCount = 0;
        // Taken down against the order of building: the driver was given the controls and the
        // controls were given the input manager, each as a raw pointer, so the user goes before
        // what it uses.
        m_pMission.reset();
        m_pRoster.reset();
        m_pDriver.reset();
        m_pControls.reset();
        m_pManager.reset();
        inp_SetBackend(nullptr);
        g_pBleakDB = g_pPlayerDB = nullptr;
        m_pDB.reset();
        // Takes the test clock out and starts the timer again, so that later tests don't run on a
        // clock that moves only when a test sets it.
        tmr_SetClockSource(nullptr);
        tmr_Init();
        // The base goes last, since the car and the opponent were built on top of the world it set
        // up.
        VehicleWorldFixture::TearDown();
    }
    // Each call starts with an empty reply, so an empty result means that this line said nothing.
    // The result of Execute is dropped: an unknown command and a silent one can look alike here,
    // and tests that must tell them apart call Execute themselves.
    std::string Run(const char* line)
    {
        TString reply;
        m_Console.Execute(line, reply);
        return reply.c_str();
    }
    void Cheats() { Run("cheats"); }

    TConsole m_Console{nullptr, nullptr, nullptr};
    // Filled from the globals while the fixture is constructed, which comes before SetUp and
    // before a command can change them.
    float m_HitFactors[3] = {g_DriverPlayerHitFactor[0], g_DriverPlayerHitFactor[1], g_DriverPlayerHitFactor[2]};
    InpFakeBackend m_Fake;
    TempDir m_MissionDir{"bkn_console_cmds"};
    std::unique_ptr<BleakDB> m_pDB;
    std::unique_ptr<TInputManager> m_pManager;
    std::unique_ptr<CarControls> m_pControls;
    std::unique_ptr<HumanDriver> m_pDriver;
    std::unique_ptr<RaceRoster> m_pRoster;
    std::unique_ptr<Mission> m_pMission;
    // These four are views for the tests, and nothing is deleted through them. They are good only
    // as long as the roster list and the database keep the objects.
    DemoOpponent* m_pOpponent = nullptr;
    PlayerInfo* m_pPlayer = nullptr;
    RaceInfo* m_pRace = nullptr;
    TrackInfo* m_pTrack = nullptr;

    // Each guard takes its global's value at construction and puts it back when the fixture is
    // destroyed, which is after TearDown. SetUp and the tests may therefore write to these globals
    // freely; a further global changed by a test needs a guard here or a reset in TearDown.
    ScopedGlobal<TGameDataSettings> m_KeepSettings{g_GameDataSettings};
    ScopedGlobal<PlayerInfo*> m_KeepPlayer{kzGame::s_pLocalPlayer};
    ScopedGlobal<RaceInfo*> m_KeepRace{kzGame::s_pRace};
    ScopedGlobal<TrackInfo*> m_KeepTrack{kzGame::s_pTrack};
    ScopedGlobal<RaceRoster*> m_KeepRoster{kzGame::s_pRaceRoster};
    ScopedGlobal<Mission*> m_KeepMission{kzGame::s_pMission};
    ScopedGlobal<int32_t> m_KeepRequested{kzGame::s_iRequestedState};
    ScopedGlobal<int32_t> m_KeepRaceIndex{kzGame::s_iRaceIndex};
    ScopedGlobal<uint8_t> m_KeepNetwork{kzGame::s_bNetworkGame};
    ScopedGlobal<uint8_t> m_KeepFreeCamera{kzGame::s_bFreeCameraCheat};
    ScopedGlobal<TConsole*> m_KeepConsole{g_pConsole};
    ScopedGlobal<kzGame::TNetStatsHistory> m_KeepNetStats{kzGame::s_NetStatsHistory};
};

TEST_F(ConsoleCommandsTest, ANewConsoleHasTheBannerAndOnlyTheBaseCommands)
{
    EXPECT_STREQ(m_Console.GetStatusText().c_str(), "BKN 2000 v1.159 (UK)");
    EXPECT_EQ(Run("info"), "Version: 1.159\nCountry: UK\n");
    EXPECT_EQ(Run("alllevels"), "All levels are available");
    TString reply;
    // Execute is called directly because its false result is what marks an unknown command; the
    // reply text alone would not show it.
    EXPECT_FALSE(m_Console.Execute("credits", reply)) << "the cheats come with cheats";
    EXPECT_EQ(kzGame::s_bFreeCameraCheat, 0);

    EXPECT_EQ(Run("cheats"), "Would you like to play a game?\nHow about global thermonuclear war?\n");
    EXPECT_EQ(kzGame::s_bFreeCameraCheat, 1);
    // A second cheats registers every name again; the first registration answers, once.
    Cheats();
    // Taken after both registrations. If both of them answered, the balance would rise by 20000
    // and not by 10000.
    const uint32_t credits = m_pPlayer->m_uCredits;
    EXPECT_EQ(Run("credits"), "Player awarded 10000 credits");
    EXPECT_EQ(m_pPlayer->m_uCredits, credits + 10000u);
}

// The stored names are the scrambled ones: none holds its command's plain name, and each is a
// command once the full set is in.
TEST_F(ConsoleCommandsTest, TheStoredNamesHoldNoPlainText)
{
    Cheats();
    const std::vector<const char*> stored = Console_StoredNames();
    // Without a lower bound an empty or cut-down list would pass, since the loop below would have
    // little or nothing to check.
    ASSERT_GT(stored.size(), 20u);
    for (const char* name : stored)
    {
        const TString plain = TConsole::UnscrambleName(name);
        SCOPED_TRACE(plain.c_str());
        // The plain name must not occur anywhere inside the stored one, which is stricter than the
        // two being different.
        EXPECT_EQ(std::strstr(name, plain.c_str()), nullptr);
        if (plain.Equals("cheats"))
            continue;
        // Only the fact that the command exists counts here. The commands do run, one after
        // another on the same game, so their replies depend on what earlier ones did and are not
        // compared.
        TString reply;
        EXPECT_TRUE(m_Console.Execute(plain.c_str(), reply));
    }
}

// Each row: the state before (network game or not), the typed line, the reply, and what it changed.
TEST_F(ConsoleCommandsTest, CommandsReplyAndChangeWhatTheyShould)
{
    // The rows share one fixture and run from top to bottom, each on the state the rows before it
    // left. A row that is moved or inserted can change what later rows should expect.
    Cheats();
    const std::string firstName = m_pRace->m_Name.c_str();
    std::string upper = firstName;
    // Swaps the case of each letter and leaves other characters alone: DemoMainRoad would become
    // dEMOmAINrOAD. The level command has to refuse this spelling, while words such as OFF and
    // FAIL are taken in either case.
    for (char& c : upper)
        c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const std::string wrongCase = "level " + upper;
    const std::string rightCase = "level " + firstName;

    struct Case
    {
        bool network;
        std::string line;
        std::string reply;
        // Gets the fixture as an argument, so the lambdas need no captures and can reach its
        // public members. That is why the fixture's members are public and not protected.
        std::function<void(ConsoleCommandsTest&)> check;
    };
    const Case cases[] = {
        {false, "ai", "",
         [](ConsoleCommandsTest& t) { EXPECT_FALSE(t.m_pOpponent->IsSuspended()) << "ai alone does nothing"; }},
        {false, "ai OFF", "AI's Off.", [](ConsoleCommandsTest& t) { EXPECT_TRUE(t.m_pOpponent->IsSuspended()); }},
        {false, "ai on", "AI's On.", [](ConsoleCommandsTest& t) { EXPECT_FALSE(t.m_pOpponent->IsSuspended()); }},
        {false, "ai waste", "Ding those suckers!", [](ConsoleCommandsTest&) {}},
        {false, "ai paths", "", [](ConsoleCommandsTest&) { EXPECT_EQ(kzGame::GetDebugSwitch(3), 1); }},
        {false, "ai racepath", "OK, raceline is green",
         [](ConsoleCommandsTest&) { EXPECT_TRUE(TAIOpponent::s_bDrawRaceLine); }},
        {false, "endlevel", "Ending level successfully",
         [](ConsoleCommandsTest& t) {
             EXPECT_EQ(t.m_pMission->GetResult(), Mission::RESULT_SUCCEEDED);
             // endlevel has to set two things, the mission's result and the player's finish
             // status; the mission's result alone would not mark the race as finished for the
             // player.
             EXPECT_EQ(t.m_pPlayer->m_iFinishStatus, FINISH_ALL_LAPS);
         }},
        {false, "endlevel FAIL", "Ending level fail",
         [](ConsoleCommandsTest& t) { EXPECT_EQ(t.m_pMission->GetResult(), Mission::RESULT_FAILED); }},
        {false, "debugswitch 2", "Shitters Enabled.",
         [](ConsoleCommandsTest&) {
             EXPECT_EQ(kzGame::GetDebugSwitch(2), 1);
             // Switch 3 was turned on by the "ai paths" row above, so a 0 here shows that choosing
             // switch 2 cleared it.
             EXPECT_EQ(kzGame::GetDebugSwitch(3), 0) << "every other switch cleared";
         }},
        {false, "debugswitch 9", "Shitters Disabled.",
         [](ConsoleCommandsTest&) {
             // With 9 no switch is left on, not even the 2 from the row before, so such a number
             // serves as "all off".
             for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
                 EXPECT_EQ(kzGame::GetDebugSwitch(i), 0) << i;
         }},
        {false, "debugswitch x9", "error", [](ConsoleCommandsTest&) {}},
        {false, "difficulty 3", "", [](ConsoleCommandsTest&) { EXPECT_EQ(g_GameDataSettings.iDifficulty, 1); }},
        {false, "difficulty 2", "Done", [](ConsoleCommandsTest&) { EXPECT_EQ(g_GameDataSettings.iDifficulty, 2); }},
        {false, wrongCase, "Track not found.",
         [](ConsoleCommandsTest&) { EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME); }},
        {false, rightCase, "Restarting Level.",
         [](ConsoleCommandsTest&) {
             EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_START_LEVEL);
             // The index is the race's place in the database list, and the name typed was that of
             // the first race.
             EXPECT_EQ(kzGame::s_iRaceIndex, 0);
         }},
        {false, "invincible", "You are Invincible!!!",
         [](ConsoleCommandsTest& t) { EXPECT_EQ(t.m_pDriver->m_bIgnoreImpacts, 1); }},
        {false, "invincible", "Don't get hurt now!!!",
         [](ConsoleCommandsTest& t) { EXPECT_EQ(t.m_pDriver->m_bIgnoreImpacts, 0); }},
        {false, "buyall", "Buy all cars is ON!", [](ConsoleCommandsTest&) { EXPECT_TRUE(g_GameDataSettings.bFreePurchase); }},
        // The factor of the current difficulty, 2 since the row above.
        {false, "damagefactor 7", "", [](ConsoleCommandsTest&) { EXPECT_FLOAT_EQ(g_DriverPlayerHitFactor[2], 1.2f); }},
        {false, "damagefactor", "Current value is 1.200000", [](ConsoleCommandsTest&) {}},
        {false, "damagefactor 2.5", "Done",
         [](ConsoleCommandsTest&) {
             EXPECT_FLOAT_EQ(g_DriverPlayerHitFactor[2], 2.5f);
             // Only the entry of the current difficulty, 2, moves to 2.5. The entry for 1 keeps
             // its value, so the command does not write the whole array.
             EXPECT_FLOAT_EQ(g_DriverPlayerHitFactor[1], 1.6f);
         }},
        {false, "peds sideways", "Ped manager not active", [](ConsoleCommandsTest&) {}},
        {false, "powerups ON", "Powerups manager not active", [](ConsoleCommandsTest&) {}},
        {false, "winmission", "Done",
         [](ConsoleCommandsTest& t) { EXPECT_EQ(t.m_pMission->GetResult(), Mission::RESULT_SUCCEEDED); }},
        {false, "missioncheat", "You are a chetah\npetah.",
         [](ConsoleCommandsTest& t) { EXPECT_EQ(t.m_pMission->m_bCheat, 1); }},
        {false, "dropcar", "Specify a car", [](ConsoleCommandsTest&) {}},
        {false, "car", "Specify car name damnit.", [](ConsoleCommandsTest&) {}},
        {false, "car nosuchcar", "Car Descriptor Doesn't exist", [](ConsoleCommandsTest&) {}},
        {false, "hold", "", [](ConsoleCommandsTest&) { EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME_HOLD); }},
        {false, "almostwasted", "You are almost wasted!!!",
         [](ConsoleCommandsTest& t) {
             // At 98 the engine is badly damaged while the car still counts as not wasted. The
             // wasteme row, which does set m_bWasted, therefore stands at the end of the table.
             EXPECT_EQ(t.m_pDriver->m_Car.m_Damage.m_PartDamage[CARPART_ENGINE], 98);
             EXPECT_FALSE(t.m_pDriver->m_Car.m_Damage.m_bWasted);
         }},
        // In a network game the cheats say and do nothing.
        {true, "credits", "", [](ConsoleCommandsTest&) {}},
        {true, "invincible", "", [](ConsoleCommandsTest& t) { EXPECT_EQ(t.m_pDriver->m_bIgnoreImpacts, 0); }},
        {true, "car nosuchcar", "", [](ConsoleCommandsTest&) {}},
        {true, "ai off", "", [](ConsoleCommandsTest& t) { EXPECT_FALSE(t.m_pOpponent->IsSuspended()); }},
        {false, "wasteme", "You are wasted!!!",
         [](ConsoleCommandsTest& t) {
             EXPECT_TRUE(t.m_pDriver->m_Car.m_Damage.m_bWasted);
             EXPECT_EQ(t.m_pDriver->m_Car.m_Damage.m_DamageFlags & 4u, 4u);
         }},
    };
    // The single-player credits cheat has its own test. Here the only credits row is in a network
    // game, so the balance must be the same after the whole table.
    const uint32_t credits = m_pPlayer->m_uCredits;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Set again for each row, so the network rows don't leak into the wasteme row that follows
        // them.
        kzGame::s_bNetworkGame = c.network ? 1 : 0;
        EXPECT_EQ(Run(c.line.c_str()), c.reply);
        c.check(*this);
    }
    EXPECT_EQ(m_pPlayer->m_uCredits, credits);
}

TEST_F(ConsoleCommandsTest, WithoutTheirObjectsTheCommandsSaySo)
{
    Cheats();
    // Only the globals are nulled. The fixture still owns the car and the mission, and TearDown
    // frees them as usual.
    kzGame::s_pLocalCar = nullptr;
    kzGame::s_pMission = nullptr;
    // The list has to be cleared along with the deletes, or TearDown would delete the same
    // opponent again. From here on m_pOpponent points at a freed object and must not be used in
    // this test.
    for (void* p : g_RosterOpponents)
        delete static_cast<TAIOpponent*>(p);
    g_RosterOpponents.Clear();
    // Two of these commands stay silent when their object is missing and the others name what is
    // absent. The point is as much that none of them follows a null pointer as what it says.
    const struct
    {
        const char* line;
        const char* reply;
    } cases[] = {
        {"wasteme", "There's no player car to waste"},
        {"almostwasted", "There's no player car to almost waste"},
        {"invincible", ""},
        {"ai off", "No AI Cars."},
        {"winmission", "Not a mission"},
        {"missioncheat", "No Mission found....odd."},
        {"endlevel", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.reply);
    }
}

// The adventure takes the program's console's lines over until it is left.
TEST_F(ConsoleCommandsTest, AdventureTakesTheLinesUntilExitAdventure)
{
    // The adventure works on the program's console, so the global has to be the console under test
    // for its line handler to change.
    g_pConsole = &m_Console;
    Cheats();
    // Marks the screen before the adventure starts; the row scan below then shows that starting it
    // cleared the old text.
    m_Console.Print("old text");
    kzGame::s_bNetworkGame = 1;
    EXPECT_EQ(Run("adventure"), "");
    EXPECT_EQ(m_Console.lineHandler, nullptr) << "not in a network game";
    kzGame::s_bNetworkGame = 0;
    // A fixed seed makes the start the same on each run. It is set back to 0 right after the
    // start, so that later adventures don't inherit it.
    Adventure_SetSeed(7);
    Run("adventure");
    Adventure_SetSeed(0);
    EXPECT_EQ(m_Console.lineHandler, Adventure_LineHandler);
    for (int32_t row = 0; row < CONSOLE_ROWS; ++row)
        EXPECT_EQ(std::string(m_Console.GetRow(row).c_str()).find("old text"), std::string::npos) << row;
    EXPECT_EQ(Run("credits"), "") << "a line goes to the adventure, not to the commands";
    EXPECT_EQ(Run("exit adventure"), "End Adventure");
    EXPECT_EQ(m_Console.lineHandler, nullptr);
    // The command set outlives the adventure: once the handler is gone the same console answers
    // again with nothing registered anew.
    EXPECT_EQ(Run("info"), "Version: 1.159\nCountry: UK\n");
}

// Every car of the database whose descriptor is there loads and takes a crush; a broken one is named.
TEST_F(ConsoleCommandsTest, LoadAllCarsLoadsEachCarAndNamesTheFirstThatFails)
{
    Cheats();
    m_pPlayer->m_pCarInfo = m_pDB->FindCar(DEMO_CAR_DESCRIPTOR, false);
    ASSERT_NE(m_pPlayer->m_pCarInfo, nullptr);
    EXPECT_EQ(Run("loadallcars"), "All cars loaded ok.");
    EXPECT_EQ(kzGame::s_pLocalCar, m_pDriver.get()) << "the player's own car is not replaced";
    // A car whose descriptor is there but does not read.
    CarInfo* broken = static_cast<CarInfo*>(m_pDB->m_Cars.Head()->pItem);
    const TString keep = broken->m_Descriptor;
    // The file has to exist: a car without a descriptor file is passed over, so a missing file
    // would not bring up the failure. This text is found but cannot be read as a car.
    m_MissionDir.Write("assets/BrokenDescriptor.txt", "CAR_BODY ???");
    ASSERT_TRUE(AddAssetFolder(m_MissionDir.Path()));
    broken->m_Descriptor = "BrokenDescriptor.txt";
    EXPECT_EQ(Run("loadallcars"), std::string("Failed on ") + broken->m_Name.c_str() + "!");
    broken->m_Descriptor = keep;
}

// The power-up and pedestrian switches look for "on" or "off" anywhere in the argument, any case.
TEST_F(ConsoleCommandsTest, PowerupsAndPedsSwitchTheirManagers)
{
    Cheats();
    PowerupManager powerups{PowerupManager::EmptyTag{}};
    PedManager peds;
    // Both managers are declared before their guards. Locals are destroyed in reverse order, so
    // the globals get their old values back before the managers go away.
    ScopedGlobal<PowerupManager*> usePowerups(kzGame::s_pPowerups, &powerups);
    ScopedGlobal<PedManager*> usePeds(kzGame::s_pPedManager, &peds);
    // Both managers are checked after each row, so a row for one also shows that the other was
    // left alone. A row with a bad argument repeats the state of the row before it. The first row
    // expects the pedestrians off because a new PedManager starts inactive.
    const struct
    {
        const char* line;
        const char* reply;
        bool powerupsOn;
        bool pedsOff;
    } cases[] = {
        {"powerups OFF", "Powerups are off", false, true},
        {"powerup  nitro ", "Power up manager not on", false, true},
        {"powerups turn them on", "Powerups are on", true, true},
        {"powerups maybe", "Bad parameters", true, true},
        {"powerups", "Bad parameters", true, true},
        {"powerup no such thing", "Power up not found", true, true},
        {"peds On", "Peds are on", true, false},
        {"peds sideways", "Bad parameters", true, false},
        {"peds off", "Peds are off", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.reply);
        EXPECT_EQ(powerups.IsEnabled(), c.powerupsOn);
        EXPECT_EQ(peds.m_bInactive, c.pedsOff);
    }
}

// dropcar takes the name before "descriptor.txt" and drops that car 7 above the player's.
TEST_F(ConsoleCommandsTest, DropCarDropsAnOpponentAboveThePlayer)
{
    Cheats();
    ASSERT_NE(m_pDriver->m_Car.m_pBody, nullptr);
    // A copy of the position, not a reference, so the comparison below uses the place the player
    // had before the drop.
    const Vec3 at = m_pDriver->m_Car.m_pBody->m_pose.pos;
    const int32_t before = RaceRoster::GetOpponentCount();
    // An unknown name is answered with silence, so the unchanged count is what shows that no
    // half-made opponent stayed in the roster.
    EXPECT_EQ(Run("dropcar NoSuchCar"), "");
    EXPECT_EQ(RaceRoster::GetOpponentCount(), before);
    EXPECT_EQ(Run("dropcar democar"), "Look out below!");
    ASSERT_EQ(RaceRoster::GetOpponentCount(), before + 1);
    // New opponents go to the end, so the old count is the index of the dropped one. The assertion
    // above makes sure that this index exists.
    const TAIOpponent* dropped = RaceRoster::GetOpponent(before);
    ASSERT_NE(dropped, nullptr);
    ASSERT_NE(dropped->m_Car.m_pBody, nullptr);
    // Placed at 7 above: the placing stands the car on its wheels from there.
    EXPECT_GE(dropped->m_Car.m_pBody->m_pose.pos.y, at.y + 7.0f - 1e-3f);
    EXPECT_NEAR(dropped->m_Car.m_pBody->m_pose.pos.x, at.x, 1e-3f);
}

TEST_F(ConsoleCommandsTest, LevelWithoutANameListsTheRaces)
{
    Cheats();
    // Built from the same list and in the same order as the command walks it, so races may be
    // added to the demo data without changing this test.
    std::string expected = "\nTracks Available: ";
    for (void* item : m_pDB->m_Races)
        expected += std::string("<") + static_cast<RaceInfo*>(item)->m_Name.c_str() + ">";
    EXPECT_EQ(Run("level"), expected);
    // Guards the comparison above, which would also hold for an empty race list.
    EXPECT_NE(expected.find("<DemoMainRoad>"), std::string::npos) << expected;
}

TEST_F(ConsoleCommandsTest, LastLapAndLastCheckpointPutThePlayerNearTheEnd)
{
    Cheats();
    m_pRace->m_iLaps = 3;
    m_pRace->m_iNumCheckpoints = 5;
    // Each command stops one short of the race's total: 3 laps give 2 laps done, and 5 checkpoints
    // give 4 as the next one.
    Run("lastlap");
    Run("lastcheckpoint");
    EXPECT_EQ(m_pPlayer->m_iLaps, 2);
    EXPECT_EQ(m_pPlayer->m_iNextCheckpoint, 4);
}

TEST_F(ConsoleCommandsTest, FogInfoPrintsTheTrackKeysAndTheSettersChangeThem)
{
    m_pTrack->m_iFogSky = 1;
    kzGame::SetSkyFogColour(0.5f, 0.25f, 1.0f);
    kzGame::SetSkyFogRange(150.0f, 260.0f);
    kzGame::SetTrackFog(0);
    // Stored while the track fog is off. The first report leaves it out, since a group that is off
    // prints only its switch, and the second shows 0.24, so switching the fog does not lose the
    // values.
    kzGame::SetTrackFogDist(0.24f);
    EXPECT_STREQ(kzGame::GetFogInfo().c_str(), "Sky Fog Settings:\nFOG_SKY        1\nFOG_SKY_COLOUR 0.50 0.25 1.00\n"
                                               "FOG_SKY_NEAR   150.00\nFOG_SKY_FAR    260.00\n\nTrack Fog Settings\n"
                                               "FOG_TRACK        0\n");
    kzGame::SetTrackFog(1);
    kzGame::SetTrackFogColour(0.7f, 0.76f, 0.84f);
    kzGame::SetTrackFogOffset(3.0f);
    kzGame::SetSkyFog(0);
    EXPECT_STREQ(kzGame::GetFogInfo().c_str(), "Sky Fog Settings:\nFOG_SKY        0\n\nTrack Fog Settings\n"
                                               "FOG_TRACK        1\nFOG_TRACK_COLOUR 0.70 0.76 0.84\n"
                                               "FOG_TRACK_DIST   0.24\nFOG_TRACK_OFFSET 3.00\n");
    kzGame::s_pTrack = nullptr;
    // Has to be ignored without a track. m_pTrack still points at the old one, whose fog was last
    // set to 1, so a write that slipped through would show as 0.
    kzGame::SetTrackFog(0);
    EXPECT_STREQ(kzGame::GetFogInfo().c_str(), "Error GetFogInfo(): No track loaded\n");
    EXPECT_EQ(m_pTrack->m_iFogTrack, 1) << "no track, no change";
}

TEST_F(ConsoleCommandsTest, NetStatsTwiceInOneInstantKeepTheSmoothedRates)
{
    // The fields are the last time, then the smoothed sent and received rates. 51 and 102 are
    // chosen so that one quiet interval gives whole numbers: (0 + 50 x 51) / 51 = 50 and (0 + 50 x
    // 102) / 51 = 100.
    kzGame::s_NetStatsHistory = kzGame::TNetStatsHistory{0.0f, 51.0f, 102.0f};
    g_TestClockMicros = 2000000;
    const std::string first = kzGame::GetNetStats().c_str();
    const kzGame::TNetStatsHistory after = kzGame::s_NetStatsHistory;
    EXPECT_FLOAT_EQ(after.fLastTime, 2.0f);
    EXPECT_FLOAT_EQ(after.fSmoothedSent, 50.0f) << "no bytes over 2 s: (0 + 50 x 51) / 51";
    // The clock has not moved, so the interval is zero: there is no rate to work out, and
    // smoothing again would pull 50 and 100 down further. The same text has to come back.
    const std::string second = kzGame::GetNetStats().c_str();
    EXPECT_FLOAT_EQ(kzGame::s_NetStatsHistory.fSmoothedSent, after.fSmoothedSent);
    EXPECT_FLOAT_EQ(kzGame::s_NetStatsHistory.fSmoothedReceived, after.fSmoothedReceived);
    EXPECT_NE(second.find("Sent per sec\t:\t0\t\n\t\t\t\t\t(50)\t\n"), std::string::npos) << second;
    EXPECT_NE(second.find("Rcvd per sec\t:\t0\t\n\t\t\t\t\t(100)\t\n"), std::string::npos) << second;
    EXPECT_EQ(first, second);
}

TEST_F(ConsoleCommandsTest, ChangingThePlayersCar)
{
    m_pPlayer->m_pCarInfo = m_pDB->FindCar(DEMO_CAR_DESCRIPTOR, false);
    ASSERT_NE(m_pPlayer->m_pCarInfo, nullptr);
    // A marker for the car object itself: a car loaded afresh would not carry this damage, so
    // finding 40 later shows that nothing was rebuilt.
    m_pDriver->m_Car.m_Damage.m_PartDamage[CARPART_ENGINE] = 40;
    std::string other = DEMO_CAR_DESCRIPTOR;
    // Upper-cases the descriptor. A match that minded the case would take it for another car and
    // replace the one being driven.
    for (char& c : other)
        c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_TRUE(kzGame::ChangePlayerCar(other.c_str())) << "the car already driven, in another case";
    EXPECT_EQ(kzGame::s_pLocalCar, m_pDriver.get());
    EXPECT_EQ(m_pDriver->m_Car.m_Damage.m_PartDamage[CARPART_ENGINE], 40) << "its damage kept";
    EXPECT_FALSE(kzGame::ChangePlayerCar("NoSuchCarDescriptor.txt"));
    EXPECT_EQ(kzGame::s_pLocalCar, m_pDriver.get());
    // The same call succeeded above, so the state is the only thing that can make it fail now.
    kzGame::s_iGameState = GAMESTATE_INGAME_UI;
    EXPECT_FALSE(kzGame::ChangePlayerCar(other.c_str())) << "only in game";
}

// The car command drives another car of the database from the track's start; the old one goes and the
// opponents chase the new one.
TEST_F(ConsoleCommandsTest, TheCarCommandPutsThePlayerInAnotherCar)
{
    Cheats();
    // The controls' console without its font: the car's renderer is not the screen's.
    std::unique_ptr<GameControls> controls;
    {
        // The guard ends with the inner block, so the renderer is back before the command loads
        // the new car.
        ScopedGlobal<TRender*> noRender(g_pRender, nullptr);
        controls = std::make_unique<GameControls>(nullptr, false);
    }
    g_pGameControls = controls.get();
    // The command deletes the car it replaces, so the fixture has to give up ownership first;
    // otherwise TearDown would delete it a second time.
    HumanDriver* old = m_pDriver.release();
    kzGame::s_pLocalCar = old;
    m_pPlayer->m_pCarInfo = m_pDB->FindCar(DEMO_CAR_DESCRIPTOR, false);
    m_pPlayer->m_pVehicle = old;
    const std::string line = std::string("car ") + DEMO_DEFAULT_CAR;
    EXPECT_EQ(Run(line.c_str()), "Done");
    HumanDriver* now = kzGame::s_pLocalCar;
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_EQ(m_pPlayer->m_pVehicle, now);
    EXPECT_STREQ(m_pPlayer->m_CarName.c_str(), DEMO_DEFAULT_CAR);
    ASSERT_NE(m_pPlayer->m_pCarInfo, nullptr);
    EXPECT_STREQ(m_pPlayer->m_pCarInfo->m_Name.c_str(), DEMO_DEFAULT_CAR);
    ASSERT_NE(now->m_Car.m_pBody, nullptr);
    // Only x and z are compared with the start position. The height depends on how the car is
    // stood on its wheels.
    EXPECT_NEAR(now->m_Car.m_pBody->m_pose.pos.x, m_pTrack->m_StartPos[0], 1e-3f);
    EXPECT_NEAR(now->m_Car.m_pBody->m_pose.pos.z, m_pTrack->m_StartPos[2], 1e-3f);
    // Nothing else in the test owns the new car, so it is deleted here, after both pointers to it
    // are cleared, so that TearDown does not meet a freed car.
    kzGame::s_pLocalCar = nullptr;
    m_pPlayer->m_pVehicle = nullptr;
    delete now;
}

TEST_F(ConsoleCommandsTest, ReloadBridgesBuildsTheTracksListAgainOrNone)
{
    // Starts from no bridges, so the list found after the first reload was made by that call, and
    // the previous pointer returns at the end of the test.
    ScopedGlobal<ArticulatedBridgeList*> keep(kzGame::s_pBridges, nullptr);
    std::string error;
    TempDir bridges{"bkn_console_bridges"};
    ASSERT_GE(demo_WriteFileList(bridges.Path(), demo_BuildBridgeFiles(), error), 0) << error;
    ASSERT_TRUE(AddAssetFolder(bridges.Path()));
    const TString descriptor = m_pTrack->m_ArticulatedBridgeDescriptor;
    m_pTrack->m_ArticulatedBridgeDescriptor = DEMO_BRIDGE_LIST;
    kzGame::ReloadBridges();
    ASSERT_NE(kzGame::s_pBridges, nullptr);
    const int32_t count = kzGame::s_pBridges->GetCount();
    const int32_t planks = kzGame::s_pBridges->CountPlanks();
    EXPECT_GE(count, 1);
    // A reload replaces the list. If it added to the old one, both counts would double.
    kzGame::ReloadBridges();
    ASSERT_NE(kzGame::s_pBridges, nullptr);
    EXPECT_EQ(kzGame::s_pBridges->GetCount(), count) << "the same bridges again";
    EXPECT_EQ(kzGame::s_pBridges->CountPlanks(), planks);
    m_pTrack->m_ArticulatedBridgeDescriptor = "";
    kzGame::ReloadBridges();
    EXPECT_EQ(kzGame::s_pBridges, nullptr) << "an empty descriptor leaves the level without bridges";
    m_pTrack->m_ArticulatedBridgeDescriptor = DEMO_BRIDGE_LIST;
    // Builds a list again before the track is taken away, so the null below is the work of the
    // last call and not left over from the empty descriptor.
    kzGame::ReloadBridges();
    kzGame::s_pTrack = nullptr;
    kzGame::ReloadBridges();
    EXPECT_EQ(kzGame::s_pBridges, nullptr) << "no track, no bridges";
    m_pTrack->m_ArticulatedBridgeDescriptor = descriptor;
}

TEST_F(ConsoleCommandsTest, TheReports)
{
    // Values the report cannot sensibly hold, so a field that was not read would stand out in the
    // checks below.
    int chunks = -1, size = -1, total = -1;
    const std::string memory = kzGame::GetMemoryStats().c_str();
    // rfind with start position 0 can match only at the very beginning, which makes this a test
    // for the prefix.
    ASSERT_EQ(memory.rfind("no memory stats in release build\nAIFindPath: ", 0), 0u) << memory;
    ASSERT_EQ(std::sscanf(memory.c_str(), "no memory stats in release build\nAIFindPath: numChunks: %d  chunkSz: %d  total: %d",
                          &chunks, &size, &total),
              3)
        << memory;
    EXPECT_EQ(size, 128000);
    // Checks the total against the two numbers printed beside it, so the test does not depend on
    // how many chunks are in use.
    EXPECT_EQ(total, chunks * size);
    // The path-finding line depends on the roster; without one the report shrinks to its first
    // line, with no line break after it.
    kzGame::s_pRaceRoster = nullptr;
    EXPECT_STREQ(kzGame::GetMemoryStats().c_str(), "no memory stats in release build");
    EXPECT_FALSE(kzGame::DumpDynamicStats());
    EXPECT_NE(std::string(kzGame::GetRenderStats().c_str()).find("Polys Processed: "), std::string::npos);
}
}  // namespace
