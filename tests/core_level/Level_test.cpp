// Level load and close over a small database with the shared level files of the demo, and the
// program's level runs over the built demo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/entry/AppEntry.h"
#include "Core/game/GameLevel.h"
#include "Core/hud/THud.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "ai/ArticulatedBridge.h"
#include "ai/Pathfollower.h"
#include "ai/TAIPath.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TConstraint.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/math/TSplineModelLoader.h"
#include "library/render/TGlowSprite.h"
#include "library/render/TRender.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/SplineHierarchy.h"
#include "effects/TLensFlare.h"
#include "effects/Weather.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/MenuAssets.h"
#include "tests/common/OutputLines.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/dynamics/DynamicsTestUtil.h"
#include "tests/common/TempDir.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/TempLog.h"
#include "tools/demogen/DemoBlast.h"
#include "tools/demogen/DemoBlood.h"
#include "tools/demogen/DemoLevel.h"
#include "vehicles/TCamera.h"

namespace
{
// The clock moves on by this much every time it is read while set, as a slow load's would.
int64_t g_Counter = 0;
// Added to g_Counter on each read. The clock source counts 1000000 to the second, so this is in
// microseconds. At 0 time stands still, and a test then moves it by changing g_Counter itself.
int64_t g_StepPerRead = 0;

// The frame time at each run of RecordingTask. It is a global that outlives a test, so a test that
// uses it clears it first.
std::vector<float> g_TaskSteps;
void RecordingTask(Task* /*task*/, void* /*userData*/, int32_t /*value*/) { g_TaskSteps.push_back(kzGame::s_fFrameTime); }

// Each test gets its own game folder, database, task and timer lists and clock, while the level
// itself lives in the globals of kzGame. A test loads and closes levels through those globals and
// compares the counts and search positions from before with those after.
class LevelTest : public ::testing::Test
{
protected:
    LevelTest() : m_Folders("bkn_core_level") {}
    void SetUp() override
    {
        // Static, so that the address given to tmr_SetClockSource stays valid after SetUp returns.
        // TearDown takes the source away again.
        static const tmr_ClockSource clock = {
            [](int64_t* f) {
                *f = 1000000;
                return true;
            },
            [] { return g_Counter += g_StepPerRead; }, [] { return static_cast<uint32_t>(g_Counter / 1000); }};
        // The counter is set before tmr_Init runs, so the timing starts from zero and not from
        // where an earlier test left the clock.
        g_Counter = 0;
        g_StepPerRead = 0;
        tmr_SetClockSource(&clock);
        tmr_Init();
        dbg_SetMessageBoxesSuppressed(true);
        kzGame::s_pTaskList = new TaskList();
        kzGame::s_pTimerList = new TimerList();
        kzGame::s_iRaceIndex = 0;
        kzGame::s_bFreeDriving = 0;
        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", m_Track);
        Put("text/Misc_Strings_UK.txt", "STR_Yes \"Yes\"\n");
        // The order of the records gives the race indices the tests use: 0 is "r", a timed race,
        // and 1 is "m", a mission. Both run on track "t". Any other index names no race.
        Put("races.txt", "RACE \"r\" NAME \"r\" TRACK \"t\" TIMER 30.0 30.0 30.0 END\n"
                         "RACE \"m\" NAME \"m\" TRACK \"t\" MISSION 1 END\n");
        Put("text/Races_Strings_UK.txt", "RACE \"r\" WORLD \"A\" END\nRACE \"m\" WORLD \"A\" END\n");
        Put("Car_Descriptor.txt", "");
        Put("text/Car_Strings_UK.txt", "");
        Put("difficulty.txt", "END");
        Put("tracks/t/starting_grid_desc.txt", "r\n  SLOT 1.0 2.0 3.0 0.0\nEND\n");
        Put("text/CarBonusStrings_UK.txt", "HEADON \"Head-on!\"\n");
        Put("tracks/t/cop_desc.txt", "default\nEND\n");
        Put("tracks/t/restricted.txt", "r\nEND\n");
        Put("tracks/t/water.lst", "1 \"water.seq\" \"DemoZub\"\n");
        Put("tracks/t/water.seq", "set framerate 5\n");
        // A list of no drone types: a drone manager without traffic.
        Put("tracks/t/drones.txt", "0\n");
        // A bridge of two planks of a one-node model, and a follower of nothing on no path.
        THieWriteDesc plank;
        Mat34 identity;
        identity.SetIdentity();
        plank.matrices = {{identity, ""}};
        plank.nodes = {{HNODE_TRANSFORM, 0, -1, -1}};
        Put("movableobjects/plank.hie", hie_WriteDescriptor(plank));
        m_Folders.WriteGame("assets/movableobjects/plank.dcol", dyntest::BodyBlock(50.0f, Vec3{5.0f, 0.1f, 1.0f}));
        Put("movableobjects/bridges.txt", "1 \"bridge.txt\"\n");
        Put("movableobjects/bridge.txt", "\"plank.hie\" \"plank.dcol\" 2 0.0 5.0 0.0 0.0 5.0 4.0 2.0\n");
        Put("tracks/t/followers.txt", "1 \"none\" \"none\" \"none\" 1.0 0 0 1.0 0 0\n");
        // The files every level shares: the camera points (none), the level models, "assets\stuff".
        m_Folders.WriteGame("assets/stuff/blekcam.dat", std::vector<uint8_t>(4, 0));
        // A network game's level makes the chat display, which reads the console's font.
        std::string font;
        // One line for each printable character, 32 to 126: its code, the left and top of its
        // cell, the right and bottom, then 6 by 10. The cells lie side by side, each 1/256 wide:
        // character 64 gives "64 0.250000 0.0 0.253906 0.1 6 10".
        for (int c = 32; c < 127; ++c)
            font += std::to_string(c) + " " + std::to_string(c / 256.0) + " 0.0 " + std::to_string((c + 1) / 256.0) +
                    " 0.1 6 10\n";
        // Ends the list: -1 stands where the next character code would.
        font += "-1\n";
        m_Folders.WriteGame("assets/stuff/LucidaConsole6x10.ftc", std::vector<uint8_t>(font.begin(), font.end()));
        // rfind with position 0 tests for a prefix. Only what lies under "assets/stuff/" is taken,
        // so no other file of the demo can replace the small options, race and track files written
        // above.
        for (const TDemoFile& f : demo_BuildLevelFiles())
            if (f.path.rfind("assets/stuff/", 0) == 0)
                m_Folders.WriteGame(f.path, f.bytes);
        // The mortar's description comes with the cars' files.
        std::vector<TDemoFile> mortar;
        demo_AddMortarTailFiles(mortar);
        for (const TDemoFile& f : mortar)
            m_Folders.WriteGame(f.path, f.bytes);
        for (const TDemoFile& f : demo_BuildBlastFiles())
            if (f.path.rfind("assets/stuff/", 0) == 0)
                m_Folders.WriteGame(f.path, f.bytes);
        for (const TDemoFile& f : demo_BuildBloodFiles())
            if (f.path.rfind("assets/stuff/", 0) == 0)
                m_Folders.WriteGame(f.path, f.bytes);
        // The loading script shows the front end's doors and overlay while the level loads.
        WriteMenuAssets(m_Folders);
        // The string pages are global, so those read from an earlier test's folder have to go
        // before this test's database is read. The asset manager and its sources then come before
        // the database, which is built from the files just written.
        TStringsDatabase::UnloadAll();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        m_Db = std::make_unique<BleakDB>("Options.txt");
        // From here g_pBleakDB points at this test's database. The optional lets SetTrack and
        // TearDown end that at a chosen moment, before the database itself is destroyed.
        m_UseDb.emplace(g_pBleakDB, m_Db.get());
        m_UseRender.emplace(g_pRender, &m_Render);
    }
    void TearDown() override
    {
        // The close comes first, while the renderer, the lists and the database it works with
        // still exist. A test that stopped at a failed ASSERT may leave a level loaded; after a
        // test that closed its own, this is one more close with nothing to take down.
        kzGame::CloseLevel();
        m_UseRender.reset();
        delete kzGame::s_pTaskList;
        kzGame::s_pTaskList = nullptr;
        delete kzGame::s_pTimerList;
        kzGame::s_pTimerList = nullptr;
        // The global is put back before the database goes, so that it does not point at a
        // destroyed object.
        m_UseDb.reset();
        m_Db.reset();
        AssetMgr_Destroy();
        TStringsDatabase::UnloadAll();
        // tmr_Init follows the change of source, as in SetUp, so that no timing begun on the
        // test's clock is carried on.
        tmr_SetClockSource(nullptr);
        tmr_Init();
        dbg_SetMessageBoxesSuppressed(false);
        kzGame::s_bFreeDriving = 0;
    }
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The track's record anew, and the database read again over it.
    void SetTrack(const std::string& text)
    {
        // The old database is detached and destroyed before the file is written, and the new one
        // reads everything again, the races and options included. Pointers into the old database
        // and options set on it are lost, so a caller sets its options after this call, and calls
        // it with no level loaded.
        m_UseDb.reset();
        m_Db.reset();
        Put("tracks/t/t.txt", text);
        TStringsDatabase::UnloadAll();
        m_Db = std::make_unique<BleakDB>("Options.txt");
        m_UseDb.emplace(g_pBleakDB, m_Db.get());
    }
    // The search start of each asset source, in the order of the manager's list. Equal lists
    // before a load and after a close show that the level put back every search position it moved
    // and left no source behind.
    std::vector<int32_t> SearchStarts() const
    {
        std::vector<int32_t> starts;
        for (AssetMgr_PriorityCombined::Entry* e = g_pAssetMgr->GetFirstEntry(); e != nullptr; e = e->pNext)
            starts.push_back(e->pSource->m_iSearchStart);
        return starts;
    }
    // These are EXPECTs, so a difference in one count does not hide the others. The tests pass a
    // count taken before the load and not zeros: whatever was alive already is then no leak.
    static void ExpectCountsEqual(const kzGame::TLevelCounts& a, const kzGame::TLevelCounts& b)
    {
        EXPECT_EQ(a.hierarchies, b.hierarchies);
        EXPECT_EQ(a.textures, b.textures);
        EXPECT_EQ(a.bodies, b.bodies);
        EXPECT_EQ(a.articulated, b.articulated);
    }

    // The plain track. Tests add their records to the end of this text and give the whole to
    // SetTrack.
    std::string m_Track = "NAME \"T\"\nSTART_POS 1.0 2.0 3.0\nSUN_VECTOR 0.0 -1.0 0.0\n";
    TestGameFolders m_Folders;
    std::unique_ptr<BleakDB> m_Db;
    // Declared after m_Db: members are destroyed in reverse order, so the global is put back first
    // even where TearDown did not reset it.
    std::optional<ScopedGlobal<BleakDB*>> m_UseDb;
    RecordingRender m_Render;
    std::optional<ScopedGlobal<TRender*>> m_UseRender;
};

TEST_F(LevelTest, ALoadBuildsTheLevelEndsItsTasksAndACloseTakesItAllDown)
{
    TempLog log;
    const kzGame::TLevelCounts before = kzGame::GetLevelCounts();
    const std::vector<int32_t> starts = SearchStarts();
    g_TaskSteps.clear();
    // Added before the load, so that the only runs it can record up to the check below are those
    // made while the level loads.
    kzGame::s_pTaskList->Add(900, RecordingTask, 0.0f, nullptr, 0);
    // Every read of the clock is a second: the progress hook's tasks still see at most 0.08 s.
    g_StepPerRead = 1000000;
    ASSERT_TRUE(kzGame::LoadLevel()) << log.Text();
    g_StepPerRead = 0;

    EXPECT_EQ(log.Count("Loading Race/Mission..<assets\\tracks\\t>\n"), 1);
    ASSERT_FALSE(g_TaskSteps.empty()) << "the tokenizer's hook ran the tasks during the load";
    // With a clock that jumps a second at each read, an unlimited step would be 1.0 or more, far
    // above the limit. The small addition only allows for float rounding.
    for (float dt : g_TaskSteps)
        EXPECT_LE(dt, 0.08f + 1e-6f);
    // Tasks 114 and 116 and the tokenizer's hook serve the load and must be gone when LoadLevel
    // returns. Task 108 belongs to the race: it is there now and must be gone after the close.
    EXPECT_EQ(kzGame::s_pTaskList->FindById(114), nullptr);
    EXPECT_EQ(kzGame::s_pTaskList->FindById(116), nullptr);
    EXPECT_EQ(TLex::s_ProgressHook, nullptr);
    EXPECT_NE(kzGame::s_pTaskList->FindById(108), nullptr) << "the start countdown of a single-player race";
    EXPECT_NE(kzGame::s_pPlayerCamera, nullptr);
    EXPECT_EQ(kzGame::s_pCurrentCamera, static_cast<TFrame*>(kzGame::s_pPlayerCamera));
    EXPECT_NE(kzGame::s_pZubModel, nullptr);
    EXPECT_NE(kzGame::s_pMortarDesc, nullptr);
    EXPECT_EQ(kzGame::s_fLevelTime, 0.0f);
    ASSERT_NE(kzGame::s_pTrack, nullptr);
    EXPECT_EQ(g_pBleakDB->m_pCurrentTrack, kzGame::s_pTrack);
    // The race's three TIMER values are all 30.0, so the result does not depend on which of them
    // is picked.
    EXPECT_FLOAT_EQ(kzGame::s_pRace->m_fCountdown, 30.0f);

    EXPECT_TRUE(kzGame::CloseLevel());
    const std::string text = log.Text();
    // The end line is looked for from the start line on, so the check covers their order as well
    // as their presence.
    const size_t start = text.find("LEVEL CLOSE START");
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(text.find("LEVEL CLOSE END", start), std::string::npos);
    EXPECT_EQ(kzGame::s_pPlayerCamera, nullptr);
    EXPECT_EQ(kzGame::s_pCurrentCamera, nullptr);
    EXPECT_EQ(kzGame::s_pTrack, nullptr);
    EXPECT_EQ(kzGame::s_pZubModel, nullptr);
    EXPECT_EQ(g_pBleakDB->m_pCurrentRace, nullptr);
    EXPECT_EQ(kzGame::s_pTaskList->FindById(108), nullptr);
    ExpectCountsEqual(kzGame::GetLevelCounts(), before);
    EXPECT_EQ(SearchStarts(), starts);
}

TEST_F(LevelTest, ASecondCloseOnlyLogsAndUnloadsTheStrings)
{
    ASSERT_TRUE(kzGame::LoadLevel());
    ASSERT_TRUE(kzGame::CloseLevel());
    // The switches serve as marks. Taking a level down would clear them, so finding them still set
    // after the second close shows that it skipped that work.
    for (uint8_t& on : g_AppGlobalEffectSwitches)
        on = 1;
    // With true GetPage loads the page; with false it only looks it up and gives 0 for one that is
    // not loaded. The lookup here proves that there is a page for the close to unload.
    TStringsDatabase::GetPage("Misc_Strings", true);
    ASSERT_NE(TStringsDatabase::GetPage("Misc_Strings", false), 0);
    // Opened after the first close, so the counts of one start and one end line below belong to
    // the second close alone.
    TempLog log;
    EXPECT_TRUE(kzGame::CloseLevel());
    for (int i = 0; i < APP_GLOBAL_EFFECT_SWITCHES; ++i)
        EXPECT_EQ(g_AppGlobalEffectSwitches[i], 1) << "nothing of the level is left to clear: switch " << i;
    // The switches are global, so the marks are cleared by hand for the tests that follow.
    app_ClearGlobalEffectSwitches();
    EXPECT_EQ(TStringsDatabase::GetPage("Misc_Strings", false), 0) << "the string pages go";
    EXPECT_EQ(log.Count("LEVEL CLOSE START"), 1);
    EXPECT_EQ(log.Count("LEVEL CLOSE END"), 1);
}

TEST_F(LevelTest, ALeftOverArticulatedBodyMakesTheCloseFalse)
{
    ASSERT_TRUE(kzGame::LoadLevel());
    // The fixture's address stands in for a body. It is no TArticulatedBody, so the entry is good
    // for being counted but not for being used.
    TArticulatedBody::ArticulatedBodyList.Append(this);
    TempLog log;
    const bool closed = kzGame::CloseLevel();
    // Taken out before the checks, so that the list is empty again for the close in TearDown and
    // for later tests, whatever the checks find.
    TArticulatedBody::ArticulatedBodyList.Remove(this);
    EXPECT_FALSE(closed);
    EXPECT_EQ(log.Count("\nError: TArticulatedBody::ArticulatedBodyList Still has 1 entries at level close\n"), 1);
}

TEST_F(LevelTest, WithoutTrackOrAmbientSoundsTheLoadIsFalseAndLeavesNothing)
{
    const kzGame::TLevelCounts before = kzGame::GetLevelCounts();
    // The database holds races 0 and 1 only, so the load fails for want of a race and track.
    kzGame::s_iRaceIndex = 7;
    EXPECT_FALSE(kzGame::LoadLevel());
    EXPECT_EQ(kzGame::s_pPlayerCamera, nullptr);
    EXPECT_EQ(TLex::s_ProgressHook, nullptr);
    EXPECT_EQ(kzGame::s_pTaskList->FindById(114), nullptr);

    // The index goes back to a real race, so that this load gets past the track and fails only at
    // the sounds. By then parts of the level exist, and the failed load has to take them down
    // itself, as no close is called here.
    kzGame::s_iRaceIndex = 0;
    SetTrack(m_Track + "AMBIENT_SOUNDS \"missing_sounds.txt\"\n");
    TempLog log;
    EXPECT_FALSE(kzGame::LoadLevel());
    EXPECT_EQ(log.Count("Unable to load the ambient sounds <missing_sounds.txt>"), 1);
    EXPECT_EQ(kzGame::s_pPlayerCamera, nullptr) << "the close took the cameras down";
    EXPECT_EQ(kzGame::s_pTrack, nullptr);
    EXPECT_EQ(TLex::s_ProgressHook, nullptr);
    ExpectCountsEqual(kzGame::GetLevelCounts(), before);
}

// The free drive's race, and the pedestrians' file by PED_TYPE.
TEST_F(LevelTest, FreeDriveAndPedestrianTable)
{
    GameOptions& options = *g_pBleakDB->m_pOptions;
    struct FreeCase
    {
        int32_t race;
        float timer;
        bool toggle;
        float countdown;
    };
    // A timer of 2.0 gives 120 s, that is 60 s for each unit. A timer of 0.5 would give 30 s by
    // that rule, but 60 s is expected: the countdown has a lower bound. The first case takes the
    // mission, the second the plain race.
    for (const FreeCase c : {FreeCase{1, 2.0f, false, 120.0f}, FreeCase{0, 0.5f, true, 60.0f}})
    {
        kzGame::s_bFreeDriving = 1;
        kzGame::s_iRaceIndex = c.race;
        options.m_fFreeRaceTimer = c.timer;
        // Set to the opposite of what is expected, so that a match below can only come from
        // LoadTrack having written it.
        options.m_bFreeRaceFreeDriveToggle = !c.toggle;
        // The track module's load is called alone here, without the rest of the level, and so
        // needs its own UnloadTrack at the end of each round.
        ASSERT_TRUE(kzGame::LoadTrack()) << c.race;
        EXPECT_EQ(options.m_bFreeRaceFreeDriveToggle, c.toggle) << c.race;
        ASSERT_NE(kzGame::s_pRace, nullptr);
        EXPECT_FALSE(kzGame::s_pRace->m_bMission) << "a free drive is a plain race";
        EXPECT_FLOAT_EQ(kzGame::s_pRace->m_fCountdown, c.countdown);
        int32_t i = 0;
        // The race list is walked, not indexed, so i counts along to the entry that s_iRaceIndex
        // picked.
        for (void* item : g_pBleakDB->m_Races)
            if (i++ == c.race)
            {
                EXPECT_NE(kzGame::s_pRace, item) << "the level's own copy";
                // The database's record keeps its own mission flag: race 1 is still a mission
                // although the level's copy is not. If the load changed the record itself, a later
                // normal run of that race would start as a plain one.
                EXPECT_EQ(static_cast<RaceInfo*>(item)->m_bMission, c.race == 1);
            }
        kzGame::UnloadTrack();
        EXPECT_EQ(kzGame::s_pFreeDriveRace, nullptr);
    }

    TrackInfo& track = *g_pBleakDB->FindTrack("t");
    struct PedCase
    {
        const char* type;
        const char* peds;
        const char* zombies;
        const char* want;
    };
    // 196 letters and "Ped" make 199 characters. Putting "Zombie" for "Ped", as in "CityPeds.txt"
    // to "CityZombies.txt", would make 202, and the case below expects an empty name instead. The
    // string must outlive the table, which keeps only its c_str().
    const std::string longName = std::string(196, 'x') + "Ped";
    // The type is compared without regard to case, and a zombie file named by the track wins over
    // one derived from the pedestrians' name. A name without "Ped", such as "City.txt", has
    // nothing to replace and gives an empty result, as does "ALIEN". A type outside these three is
    // a fatal error, checked after the loop.
    const PedCase cases[] = {
        {"Human", "CityPeds.txt", "", "CityPeds.txt"},
        {"Zombie", "CityPeds.txt", "", "CityZombies.txt"},
        {"zombie", "CityPeds.txt", "Undead.txt", "Undead.txt"},
        {"Zombie", "City.txt", "", ""},
        {"Zombie", longName.c_str(), "", ""},
        {"ALIEN", "CityPeds.txt", "", ""},
    };
    for (const PedCase& c : cases)
    {
        track.m_PedsDescriptor = c.peds;
        track.m_ZombiesDescriptor = c.zombies;
        EXPECT_STREQ(kzGame::PedDescriptorFor(track, c.type).c_str(), c.want) << c.type << " " << c.peds;
    }
    EXPECT_NE(ErrorOf([&] { kzGame::PedDescriptorFor(track, "Robot"); }).find("Options.txt: Invalid PED_TYPE string"),
              std::string::npos);
}

// Values of the track record the lighting and the shadows build on are refused, naming the record.
TEST_F(LevelTest, BadTrackValuesAreFatalNamingTheTrack)
{
    // In turn: a sun vector without a direction, a sky node number of 40, a negative water node,
    // and two numbers beyond the largest float, about 3.4e38, which cannot be stored as finite
    // values.
    const char* const records[] = {
        "SUN_VECTOR 0.0 0.0 0.0\n",
        "SKY_SPHERE \"zub.hie\"\nSKY_SPHERE_RENDER_NODE 40\n",
        "WATER_MESH \"zub.hie\"\nWATER_RENDER_NODE -2\n",
        "FOG_TRACK_DIST 100000000000000000000000000000000000000000.0\n",
        "SUN_VECTOR 100000000000000000000000000000000000000000.0 -1.0 0.0\n",
    };
    for (const char* record : records)
    {
        // Built without m_Track, which has a good SUN_VECTOR of its own, so that the record under
        // test is the only value of its kind.
        SetTrack("NAME \"T\"\n" + std::string(record));
        const std::string error = ErrorOf([] { kzGame::LoadLevel(); });
        EXPECT_NE(error.find("Track t.txt:"), std::string::npos) << record << error;
        // Checked before the close: the hook must already be gone when the fatal error leaves
        // LoadLevel, or the next file read would call into a load that is over.
        EXPECT_EQ(TLex::s_ProgressHook, nullptr) << record;
        // The close runs before the sky and the water are looked at, so both must be null whatever
        // the broken load had built by then.
        kzGame::CloseLevel();
        EXPECT_EQ(kzGame::s_pSky, nullptr);
        EXPECT_EQ(kzGame::s_pWaterMesh, nullptr);
    }
}

// --- the level as one list -----------------------------------------------------------------------

// What the level's modules leave in the globals: all of it null when no level is loaded.
std::vector<std::pair<const char*, const void*>> LevelGlobals()
{
    using namespace kzGame;
    // The pointers are read at the moment of the call, so the list has to be fetched anew after
    // each load or close. It reads through g_pBleakDB, which must be set. The names are also keys:
    // the full-load test picks its expected objects by them, and a name changed here alone would
    // drop that check without a failure.
    return {{"player camera", s_pPlayerCamera},
            {"free camera", s_pFreeCamera},
            {"current camera", s_pCurrentCamera},
            {"track", s_pTrack},
            {"race", s_pRace},
            {"free drive race", s_pFreeDriveRace},
            {"database track", g_pBleakDB->m_pCurrentTrack},
            {"database race", g_pBleakDB->m_pCurrentRace},
            {"static meshes", s_pStaticMeshList},
            {"occluders", s_pOccluders},
            {"breakables", s_pBreakables},
            {"spline editor", s_pSplineEditor},
            {"animated props", s_pAnimatedProps},
            {"AI path", s_pAIPath},
            {"AI path spline", s_pAIPathSpline},
            {"water mesh", s_pWaterMesh},
            {"hard shadow", s_pHardShadow},
            {"sequences", s_pAnimSequences},
            {"glow sprite", g_pGlowSprite},
            {"pedestrian camera", s_pPedCamera},
            {"environment texture", s_pEnvironmentTexture},
            {"lens flare", g_pLensFlare},
            {"weather", g_pWeather},
            {"sky", s_pSky},
            {"checkpoint volumes", s_pCheckpointVolumes},
            {"environment volumes", s_pEnvironmentVolumes},
            {"dynamic lights", s_pDynamicLights},
            {"renderer's lights", g_pLightSet},
            {"zub model", s_pZubModel},
            {"mortar", s_pMortarDesc},
            {"local car", s_pLocalCar},
            {"race roster", s_pRaceRoster},
            {"head-up display", g_pHud}};
}

// Beyond the pointers, the loaded flag, the module count, the tokenizer's hook and the level's
// tasks must be back to nothing. The bridges, the path followers and the drone manager are not in
// the list; their own tests check them.
void ExpectNoLevel(const std::string& label)
{
    for (const auto& [name, object] : LevelGlobals())
        EXPECT_EQ(object, nullptr) << name << " " << label;
    EXPECT_EQ(kzGame::s_bLevelLoaded, 0) << label;
    EXPECT_EQ(kzGame::s_iLevelModulesLoaded, 0) << label;
    EXPECT_EQ(TLex::s_ProgressHook, nullptr) << label;
    for (int32_t task : {108, 114, 116})
        EXPECT_EQ(kzGame::s_pTaskList->FindById(task), nullptr) << "task " << task << " " << label;
}

// Modules that write their calls down; the one at g_FailingModule fails its load.
std::vector<std::string> g_ModuleCalls;
// -1 matches no module, so every load succeeds.
int g_FailingModule = -1;

// A module is a pair of plain function pointers and cannot carry data, so the number is a template
// argument. The call is written down before the result is decided: a failing module's load shows
// in the list although its unload must not.
template <int I>
bool RecordedLoad()
{
    g_ModuleCalls.push_back("load " + std::to_string(I));
    return I != g_FailingModule;
}

template <int I>
bool RecordedUnload()
{
    g_ModuleCalls.push_back("unload " + std::to_string(I));
    return true;
}

bool FailingLoad() { return false; }

// The module count is what ties load and close together: it tells how many modules are up, and the
// close works back from it. These small modules make the order of the calls visible without a real
// level.
TEST_F(LevelTest, TheCloseUnloadsTheModulesBackwardsAndAFailedLoadOnlyWhatCameBefore)
{
    // Module 2 has nothing to load and module 3 nothing to unload.
    const kzGame::TLevelModule modules[] = {{"m0", RecordedLoad<0>, RecordedUnload<0>},
                                            {"m1", RecordedLoad<1>, RecordedUnload<1>},
                                            {"m2", nullptr, RecordedUnload<2>},
                                            {"m3", RecordedLoad<3>, nullptr},
                                            {"m4", RecordedLoad<4>, RecordedUnload<4>}};
    // The span only refers to the array above. The scope is declared after it and so ends first,
    // which puts the real list back before the array is gone.
    ScopedGlobal useModules(kzGame::s_LevelModules, std::span<const kzGame::TLevelModule>(modules));
    struct Case
    {
        int failing;
        std::vector<std::string> load;   // the calls of the load
        std::vector<std::string> close;  // and then of the close
    };
    // With module 3 failing, 0, 1 and 2 are up, as having no load counts as success. The unloads
    // then run 2, 1, 0. With module 4 failing, 3 is up as well but has no unload and is passed
    // over, so the same three calls follow. With module 0 failing nothing is up and nothing is
    // unloaded.
    const Case cases[] = {
        {-1, {"load 0", "load 1", "load 3", "load 4"}, {"unload 4", "unload 2", "unload 1", "unload 0"}},
        {0, {"load 0"}, {}},
        {1, {"load 0", "load 1", "unload 0"}, {}},
        {3, {"load 0", "load 1", "load 3", "unload 2", "unload 1", "unload 0"}, {}},
        {4, {"load 0", "load 1", "load 3", "load 4", "unload 2", "unload 1", "unload 0"}, {}},
    };
    for (const Case& c : cases)
    {
        const std::string label = "failing at " + std::to_string(c.failing);
        g_FailingModule = c.failing;
        g_ModuleCalls.clear();
        TempLog log;
        EXPECT_EQ(kzGame::LoadLevel(), c.failing < 0) << label;
        EXPECT_EQ(g_ModuleCalls, c.load) << label;
        if (c.failing >= 0)
        {
            // The failed load runs the close itself, even when the very first module fails, so no
            // level is left before the test's own close below.
            EXPECT_EQ(log.Count("LEVEL CLOSE START"), 1) << label;
            ExpectNoLevel(label);
        }
        else
        {
            // All five count, the one without a load and the one without an unload included.
            EXPECT_EQ(kzGame::s_iLevelModulesLoaded, 5);
            EXPECT_EQ(log.Count("LEVEL CLOSE START"), 0);
        }
        g_ModuleCalls.clear();
        // After a failed load this close finds nothing and must make no calls: a module unloaded
        // twice would show up here.
        EXPECT_TRUE(kzGame::CloseLevel()) << label;
        EXPECT_EQ(g_ModuleCalls, c.close) << label;
        ExpectNoLevel(label);
    }
    g_FailingModule = -1;
}

TEST_F(LevelTest, ACloseAfterAFullLoadLeavesEveryLevelGlobalNull)
{
    // The texture sequence of "water.lst" is bound to the water mesh's texture: it must go before
    // the mesh does.
    SetTrack(m_Track + "WATER_MESH \"zub.hie\"\nWATER_RENDER_NODE 0\nSKY_SPHERE \"zub.hie\"\n"
                       "SKY_SPHERE_RENDER_NODE 0\nHARDSHADOW_HIE \"zub.hie\"\nTEXTURE_ANIM_DESCRIPTOR \"water.lst\"\n");
    const kzGame::TLevelCounts before = kzGame::GetLevelCounts();
    const std::vector<int32_t> starts = SearchStarts();
    ExpectNoLevel("before the load");
    // The second round loads over what the first one closed, so it also shows that a level can be
    // loaded again in the same process.
    for (const uint8_t freeDriving : {0, 1})
    {
        const std::string label = freeDriving ? "free drive" : "race";
        kzGame::s_bFreeDriving = freeDriving;
        ASSERT_TRUE(kzGame::LoadLevel()) << label;
        EXPECT_EQ(kzGame::s_iLevelModulesLoaded, static_cast<int32_t>(kzGame::LEVEL_MODULES.size()));
        // What this track and this database make (no car without a player, no textures from the
        // recording renderer).
        const std::set<std::string> made = {"player camera", "free camera", "current camera", "track", "race",
                                            "database track", "database race", "static meshes", "water mesh", "sequences",
                                            "glow sprite", "lens flare", "weather", "sky", "zub model", "mortar",
                                            "race roster", "head-up display"};
        // Only the expected names are tested. Other entries may be set or null here, but all of
        // them must be null after the close.
        for (const auto& [name, object] : LevelGlobals())
            if (made.count(name) != 0)
                EXPECT_NE(object, nullptr) << name << " " << label;
        // The free drive's own race exists in that mode alone, while "race" is set in both.
        EXPECT_EQ(kzGame::s_pFreeDriveRace != nullptr, freeDriving == 1) << label;
        EXPECT_TRUE(kzGame::CloseLevel()) << label;
        ExpectNoLevel(label);
        ExpectCountsEqual(kzGame::GetLevelCounts(), before);
        EXPECT_EQ(SearchStarts(), starts) << label;
    }
}

// The bridges come with the level's objects whatever the game; the path followers with the level
// objects of a single-player game under their switch. The close takes both away.
TEST_F(LevelTest, TheBridgesAndThePathFollowersComeWithTheLevelAndGoAtItsClose)
{
    const struct
    {
        const char* label;
        bool followersOn;
        bool networkGame;
        bool followers;
    } cases[] = {
        {"single player", true, false, true},
        {"followers switched off", false, false, false},
        {"a network game", true, true, false},
    };
    SetTrack(m_Track + "ARTICULATED_BRIDGE_DESCRIPTOR \"bridges.txt\"\nPATH_FOLLOWERS \"followers.txt\"\n");
    const kzGame::TLevelCounts before = kzGame::GetLevelCounts();
    const std::vector<int32_t> starts = SearchStarts();
    for (const auto& c : cases)
    {
        // Set on the database that SetTrack has just made, and in every round, as the value stays
        // from one case to the next.
        m_Db->m_pOptions->m_bPathFollowers = c.followersOn;
        // Lives to the end of the round, so the level is closed under the same kind of game it was
        // loaded for.
        ScopedGlobal network(kzGame::s_bNetworkGame, uint8_t(c.networkGame ? 1 : 0));
        ASSERT_TRUE(kzGame::LoadLevel()) << c.label;
        ASSERT_NE(kzGame::s_pBridges, nullptr) << c.label;
        EXPECT_EQ(kzGame::s_pBridges->CountPlanks(), 2) << c.label;
        // The whole bridge is one articulated body, however many planks it has: one bridge of two
        // planks raises the count by 1.
        EXPECT_EQ(kzGame::GetLevelCounts().articulated, before.articulated + 1) << c.label;
        EXPECT_EQ(kzGame::s_pPathFollowers != nullptr, c.followers) << c.label;
        if (c.followers)
            EXPECT_EQ(kzGame::s_pPathFollowers->GetCount(), 1) << c.label;
        EXPECT_TRUE(kzGame::CloseLevel()) << c.label;
        EXPECT_EQ(kzGame::s_pBridges, nullptr) << c.label;
        EXPECT_EQ(kzGame::s_pPathFollowers, nullptr) << c.label;
        ExpectCountsEqual(kzGame::GetLevelCounts(), before);
        EXPECT_EQ(SearchStarts(), starts) << c.label;
    }
}

// The road network is the race's DRONE_PATHS, made with the drones' descriptor under the AI-paths
// switch in a single-player game, and the drone manager over it; "None" names no path.
TEST_F(LevelTest, TheAIPathAndItsSplineComeWithTheDronesOfASinglePlayerRace)
{
    // Given only the global, the scope saves its value and puts it back at the end of the test.
    // The call below changes the loader for the whole process.
    ScopedGlobal keepLoader(g_pSplineModelLoader);
    spline_UseHierarchies();
    struct Case
    {
        const char* label;
        bool dronesOn;
        const char* droneDescriptor;  // null: not set
        const char* dronePaths;       // null: not set
        bool networkGame;
        bool made;
    };
    // Only the first case has everything the road network needs. Each of the others takes away or
    // changes one condition, so a failure points at the condition that is not kept.
    const Case cases[] = {
        {"drones and a path", true, "drones.txt", "zub.hie", false, true},
        {"the AI-paths switch off", false, "drones.txt", "zub.hie", false, false},
        {"no drone descriptor", true, nullptr, "zub.hie", false, false},
        {"no path", true, "drones.txt", nullptr, false, false},
        {"the path None", true, "drones.txt", "None", false, false},
        {"a network game", true, "drones.txt", "zub.hie", true, false},
    };
    const kzGame::TLevelCounts before = kzGame::GetLevelCounts();
    for (const Case& c : cases)
    {
        // An unset path leaves the DRONE_PATHS record out altogether, which is a different case
        // from naming "None".
        std::string race = "RACE \"r\" NAME \"r\" TRACK \"t\" TIMER 30.0 30.0 30.0 ";
        if (c.dronePaths != nullptr)
            race += std::string("DRONE_PATHS \"") + c.dronePaths + "\" ";
        // Written before SetTrack, which reads the race list again along with the track. Race "m"
        // is written as before, so the indices stay the same.
        Put("races.txt", race + "END\nRACE \"m\" NAME \"m\" TRACK \"t\" MISSION 1 END\n");
        SetTrack(c.droneDescriptor != nullptr ? m_Track + "DRONE_DESCRIPTOR \"" + c.droneDescriptor + "\"\n" : m_Track);
        // The switch must follow SetTrack: set earlier, it would go with the old database.
        m_Db->m_pOptions->m_bDronesOn = c.dronesOn;
        ScopedGlobal network(kzGame::s_bNetworkGame, uint8_t(c.networkGame ? 1 : 0));
        ASSERT_TRUE(kzGame::LoadLevel()) << c.label;
        EXPECT_EQ(kzGame::s_pAIPath != nullptr, c.made) << c.label;
        EXPECT_EQ(kzGame::s_pAIPathSpline != nullptr, c.made) << c.label;
        EXPECT_EQ(kzGame::s_pDroneManager != nullptr, c.made) << c.label;
        if (c.made)
            EXPECT_NE(kzGame::s_pAIPathSpline->GetModel(), nullptr) << "the spline reads the path's model " << c.label;
        EXPECT_TRUE(kzGame::CloseLevel()) << c.label;
        EXPECT_EQ(kzGame::s_pAIPath, nullptr) << c.label;
        EXPECT_EQ(kzGame::s_pAIPathSpline, nullptr) << c.label;
        EXPECT_EQ(kzGame::s_pDroneManager, nullptr) << c.label;
        ExpectCountsEqual(kzGame::GetLevelCounts(), before);
    }
}

// The level's road network with one intersection of the test's: its light's period, the time left of
// its phase, its phase count and its phase.
class OneLightPath : public TAIPath
{
public:
    // The fields are found by position, so their order is fixed: 0 the period, 1 the time left, 2
    // the phase count, 3 the phase. Left() and Phase() read fields 1 and 3. The base's own
    // intersections are kept aside while the single one of the test takes their place.
    OneLightPath(float period, float left, int32_t phases, int32_t phase) : TAIPath("zub.hie", 0, false, 16)
    {
        m_Light.AddField('F', 4, &period);
        m_Light.AddField('F', 4, &left);
        m_Light.AddField('I', 4, &phases);
        m_Light.AddField('I', 4, &phase);
        m_Intersection.m_pNode = &m_Light;
        m_pOwnIntersections = m_pIntersections;
        m_iOwnCount = m_iIntersectionCount;
        m_pIntersections = &m_Intersection;
        m_iIntersectionCount = 1;
    }
    ~OneLightPath() override
    {
        // The destructor body runs before the members and the base are destroyed, so the base gets
        // its own array and count back and does not meet the test's intersection, which is a
        // member and not the base's to release.
        m_pIntersections = m_pOwnIntersections;
        m_iIntersectionCount = m_iOwnCount;
    }
    float Left() const { return m_Light.GetFieldFloat(1); }
    int32_t Phase() const { return m_Light.GetFieldInt(3); }

private:
    THierarchyNode m_Light;
    TAIPathIntersection m_Intersection;
    TAIPathIntersection* m_pOwnIntersections = nullptr;
    int32_t m_iOwnCount = 0;
};

TEST_F(LevelTest, TheTickAdvancesTheRoadNetworksLightsUnderTheAIPathsSwitch)
{
    ASSERT_TRUE(kzGame::LoadLevel());
    {
        // The path lives on the stack. The scope that puts it in s_pAIPath is declared after it
        // and the block ends before CloseLevel, so the global is back to its old value before the
        // path dies and the close does not meet it.
        OneLightPath path(0.5f, 0.5f, 2, 1);
        ScopedGlobal usePath(kzGame::s_pAIPath, static_cast<TAIPath*>(&path));
        // The current and the requested state are the same, so the ticks stay in the game and do
        // not begin a change of state.
        ScopedGlobal state(kzGame::s_iGameState, int32_t(GAMESTATE_INGAME));
        ScopedGlobal request(kzGame::s_iRequestedState, int32_t(GAMESTATE_INGAME));
        // The frames below are up to 0.625 s long. With the limit on, they would be cut and the
        // sums would not come out.
        ScopedGlobal clamp(kzGame::s_bClampFrameTime, uint8_t(0));
        ScopedGlobal enables(kzGame::s_Enables);
        // Starts the timing at the present count, so that the first tick measures just the 0.25 s
        // added for it.
        tmr_Init();
        // Reading the clock does not move it here, so a tick sees exactly the time added before
        // it. The 0.5 rounds to the nearest microsecond, and the lengths used are exact in binary,
        // such as 0.375 s for 375000.
        const auto frame = [](double seconds) {
            g_Counter += static_cast<int64_t>(seconds * 1000000.0 + 0.5);
            kzGame::Tick();
        };
        frame(0.25);
        EXPECT_FLOAT_EQ(path.Left(), 0.25f);
        EXPECT_EQ(path.Phase(), 1);
        // 0.25 s was left and 0.375 s passes, so the phase ends 0.125 s late. The next one starts
        // with the full period of 0.5 s, not with 0.375 s: the excess is dropped.
        frame(0.375);
        EXPECT_EQ(path.Phase(), 2) << "the phase ran out";
        EXPECT_FLOAT_EQ(path.Left(), 0.5f);
        kzGame::s_Enables.bAIPaths = 0;
        frame(0.25);
        EXPECT_FLOAT_EQ(path.Left(), 0.5f) << "the switch holds the lights";
        kzGame::s_Enables.bAIPaths = 1;
        // Again 0.125 s more than was left. A phase count of 2 allows the phases 0, 1 and 2, so
        // after 2 comes 0. Phase 0 starts with 1.25 s, two and a half times the period, where
        // phase 2 had just one period.
        frame(0.625);
        EXPECT_EQ(path.Phase(), 0) << "past the last phase the first comes again";
        EXPECT_FLOAT_EQ(path.Left(), 1.25f);
    }
    EXPECT_TRUE(kzGame::CloseLevel());
}

// The level's own modules up to each one, then a module that fails: what they made goes again.
TEST_F(LevelTest, ALoadThatFailsAfterAnyModuleLeavesNothingBehind)
{
    const kzGame::TLevelCounts before = kzGame::GetLevelCounts();
    const std::vector<int32_t> starts = SearchStarts();
    // The bound is inclusive: k is the number of real modules before the failing one, from none to
    // the complete level.
    for (size_t k = 0; k <= kzGame::LEVEL_MODULES.size(); ++k)
    {
        const std::string label = k == 0 ? std::string("at once") : std::string("after ") + kzGame::LEVEL_MODULES[k - 1].name;
        std::vector<kzGame::TLevelModule> modules(kzGame::LEVEL_MODULES.begin(), kzGame::LEVEL_MODULES.begin() + k);
        // Added before the span is taken, as growing the vector can move its contents and would
        // leave the span pointing at the old ones.
        modules.push_back({"failing", FailingLoad, nullptr});
        ScopedGlobal useModules(kzGame::s_LevelModules, std::span<const kzGame::TLevelModule>(modules));
        EXPECT_FALSE(kzGame::LoadLevel()) << label;
        // No close is called in this loop, so whatever is gone here was taken down by the failed
        // load itself. The next round also starts from this state.
        ExpectNoLevel(label);
        ExpectCountsEqual(kzGame::GetLevelCounts(), before);
        EXPECT_EQ(SearchStarts(), starts) << label;
    }
}

// --- the program over the built demo ------------------------------------------------------------

class LevelProcessTest : public ::testing::Test
{
protected:
    // The settings every run of the program shares. A variable set to nullopt is taken out of the
    // child's environment; the SDL and OpenAL drivers named here need neither a screen nor a sound
    // device.
    ChildOptions Options() const
    {
        ChildOptions o;
        // The test's user folder and the program's own game folder in place of any the test run was
        // given, and no display of the caller's.
        o.environment["BKN_USER_DIR"] = m_User.Path();
        o.environment["BKN_GAME_DIR"] = std::nullopt;
        o.environment["DISPLAY"] = std::nullopt;
        o.environment["SDL_VIDEODRIVER"] = "offscreen";
        o.environment["SDL_AUDIODRIVER"] = "dummy";
        o.environment["ALSOFT_DRIVERS"] = "null";
        o.timeoutSeconds = 280;
        return o;
    }
    // Read once the child has ended. If the file cannot be opened the result is an empty string,
    // and the searches in it fail as ordinary checks.
    std::string UserLog() const
    {
        std::ifstream in(m_User.Path() + "/dbg.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TempDir m_User{"level_process"};
};

TEST_F(LevelProcessTest, TwentyLevelCyclesLeaveNothingBehind)
{
    // Both renderers give the objects back; the heap is measured on the software one, as the hardware
    // one's driver keeps memory of its own over the first cycles.
    for (const char* api : {"0", "1"})
    {
        const ChildResult r = RunChild(BKN_ENTRY_PROGRAM, {"-lc", "20", "-ra", api}, Options());
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        const std::vector<std::string> lines = OutputLines(r.out, "level-cycle: ");
        // One line for the state before any cycle, numbered 0, and one for each of the 20 cycles.
        ASSERT_EQ(lines.size(), 21u) << r.out;
        EXPECT_EQ(LineFields(lines.front()).at("i"), "0");
        // The first line is counted while the front end is up, with its own models and textures; every
        // later one with the level just closed, as the first cycle's is.
        const auto first = LineFields(lines[1]);
        for (size_t i = 1; i < lines.size(); ++i)
        {
            const auto f = LineFields(lines[i]);
            EXPECT_EQ(f.at("i"), std::to_string(i));
            for (const char* key : {"hierarchies", "textures", "bodies", "articulated"})
                EXPECT_EQ(f.at(key), first.at(key)) << key << " after cycle " << i << " on renderer " << api;
            EXPECT_GT(std::stoi(f.at("load_ms")), 0);
        }
        // A sanitized build reports no heap (0): the check holds there trivially.
        if (std::string(api) == "1")
        {
            // Measured from the second cycle to the twentieth, so memory taken once by the first
            // cycle and kept does not count. That leaves less than 256 KB for 18 cycles together,
            // about 14 KB for each.
            EXPECT_LT(std::stoll(LineFields(lines.back()).at("heap_kb")) -
                          std::stoll(LineFields(lines[2]).at("heap_kb")),
                      256);
        }
        EXPECT_EQ(OutputLines(r.out, "bkn2000: level frames=30 ").size(), 1u) << r.out;
        EXPECT_NE(UserLog().find("Loading Race/Mission..<assets\\tracks\\democity>"), std::string::npos);
    }
}

TEST_F(LevelProcessTest, UpHeldDrivesTheCarAlongTheRoad)
{
    // The second race starts round the menus, its level loaded at the first frame; Up is held for 3 s
    // from 7 s, after the camera's pan and the count have let the race go. The frames are the world's
    // own 0.04 s steps: 11.5 s in half the frames of 0.02 s.
    m_User.Write("keys.txt", std::string("7 down 200\n10 up 200\n"));
    const ChildResult r = RunChild(BKN_ENTRY_PROGRAM,
                                   {"-fs", "0.04", "-fr", "288", "-ri", "1", "-is", m_User.Path() + "/keys.txt"},
                                   Options());
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::vector<std::string> drive = OutputLines(r.out, "drive: ");
    // The first and last lines are compared below, so there must be several of them for the
    // distance to mean anything.
    ASSERT_GE(drive.size(), 4u) << r.out;
    const auto start = LineFields(drive.front());
    const auto end = LineFields(drive.back());
    // The road on the east side of the block runs along z.
    EXPECT_NEAR(std::stof(end.at("x")), std::stof(start.at("x")), 2.0f) << r.out;
    // The signed difference is used, so the car must go forward, towards greater z, while the
    // check above keeps it within 2 units of its line in x.
    EXPECT_GT(std::stof(end.at("z")) - std::stof(start.at("z")), 10.0f) << r.out;
    EXPECT_EQ(OutputLines(r.out, "bkn2000: level frames=").size(), 1u) << r.out;
    EXPECT_NE(UserLog().find("Loading Race/Mission..<assets\\tracks\\democity>"), std::string::npos);
}
TEST_F(LevelProcessTest, TheRenderApiIsSavedInTheDisplayProfileAndABadRaceEndsTheRun)
{
    // The API is the second line of the profile. If the file cannot be read the result is empty,
    // which matches neither of the expected values.
    const auto savedApi = [this] {
        std::ifstream in(m_User.Path() + "/BKN2000.gfx");
        std::string version, api;
        std::getline(in, version);
        std::getline(in, api);
        return api;
    };
    // 1 comes first, then 0, so the second run has to write over a different saved value. The run
    // after the loop names no API and must leave the last one, 0, in place.
    for (const char* api : {"1", "0"})
    {
        const ChildResult r = RunChild(BKN_ENTRY_PROGRAM, {"-fs", "0.02", "-fr", "3", "-ra", api}, Options());
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_EQ(savedApi(), api);
    }
    const ChildResult again = RunChild(BKN_ENTRY_PROGRAM, {"-fs", "0.02", "-fr", "3"}, Options());
    ASSERT_TRUE(again.Exited(0)) << again.Describe();
    EXPECT_EQ(savedApi(), "0") << "kept for later runs";

    const ChildResult bad = RunChild(BKN_ENTRY_PROGRAM, {"-lc", "1", "-ri", "99"}, Options());
    // The run has to start and end by itself within the time limit. The exit code is not checked;
    // the reason is looked for in the log instead.
    EXPECT_TRUE(bad.started && !bad.timedOut) << bad.Describe();
    EXPECT_NE(UserLog().find("No race at index 99"), std::string::npos) << UserLog();
}
}  // namespace
