// The demo races' starts over the demo database: the level's race scripts fly the mission race's
// intro paths round the start, and count the other races down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/tasks/TaskList.h"
#include "Scripts/GameScripts.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/math/SplineBezier.h"
#include "library/scene/SplineHierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoRacePaths.h"
#include "vehicles/TCamera.h"

namespace
{
// The fixture writes the demo database and the intro paths into a temporary game folder, opens the
// asset manager on it and points the game's globals at objects of its own. The tests then start a
// race, either through the race scripts' load entry or by calling the fly-by directly. They judge
// the result by the tasks left in m_Tasks and by the game state those tasks request. No game loop
// runs here, so a test steps the tasks and sets the current state itself.
class DemoIntro : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the first assertion that can leave SetUp early, because TearDown still runs
        // then and writes m_Saved back.
        m_Saved = g_GameDataSettings;
        g_GameDataSettings = TGameDataSettings{};
        std::vector<TDemoFile> files = demo_BuildDatabaseFiles();
        // The paths join the database's list, so that a single write puts both in the same folder.
        demo_AddIntroPathFiles(files);
        std::string error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", files, error), 0) << error;
        TStringsDatabase::UnloadAll();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        spline_UseHierarchies();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, so the asset manager is still there when the
        // spline hierarchies go.
        spline_RemoveHierarchies();
        AssetMgr_Destroy();
        TStringsDatabase::UnloadAll();
        g_GameDataSettings = m_Saved;
    }
    static const kzGame::TLevelModule* RaceScripts()
    {
        for (const kzGame::TLevelModule& m : kzGame::LEVEL_MODULES)
            if (std::strcmp(m.name, "race scripts") == 0)
                return &m;
        return nullptr;
    }
    static RaceInfo* FindRace(BleakDB& db, const char* name)
    {
        // The list holds untyped pointers. The first race whose name matches exactly, case
        // included, is returned, or null when there is none.
        for (void* item : db.m_Races)
            if (std::strcmp(static_cast<RaceInfo*>(item)->m_Name.c_str(), name) == 0)
                return static_cast<RaceInfo*>(item);
        return nullptr;
    }

    TestGameFolders m_Folders{"bkn_demo_intro"};
    TGameDataSettings m_Saved;
    // Declared ahead of m_UseTasks, which takes its address. Members are destroyed in reverse
    // order, so the list outlives that guard.
    TaskList m_Tasks;
    ScopedGlobal<TaskList*> m_UseTasks{kzGame::s_pTaskList, &m_Tasks};
    ScopedGlobal<TCamera*> m_UseCamera{kzGame::s_pPlayerCamera, nullptr};
    ScopedGlobal<THudMessages*> m_UseMessages{g_pHudMessages, nullptr};
    ScopedGlobal<int32_t> m_UseState{kzGame::s_iGameState, int32_t(GAMESTATE_START_LEVEL)};
    ScopedGlobal<int32_t> m_UseRequested{kzGame::s_iRequestedState, int32_t(GAMESTATE_START_LEVEL)};
    ScopedGlobal<uint8_t> m_UseStarting{kzGame::s_bRaceStartCountdown};
    ScopedGlobal<uint8_t> m_UseNetwork{kzGame::s_bNetworkGame, uint8_t(0)};
};
}  // namespace

TEST_F(DemoIntro, TheMissionRaceFliesItsIntroAndEveryOtherRaceCountsDown)
{
    BleakDB db("Options.txt");
    ScopedGlobal useDb(g_pBleakDB, &db);
    const kzGame::TLevelModule* scripts = RaceScripts();
    ASSERT_NE(scripts, nullptr);
    ASSERT_NE(scripts->load, nullptr);
    // The track's folder is where the level load searches from.
    g_pAssetMgr->StartSearchingAt("assets\\tracks\\DemoCity", true);
    int32_t flyBys = 0;
    for (const TDemoRace& demo : g_DemoRaces)
    {
        SCOPED_TRACE(demo.name);
        RaceInfo* race = FindRace(db, demo.name);
        ASSERT_NE(race, nullptr);
        // Set before load() and renewed on each pass, as the scripts are loaded once for every
        // race in the table.
        ScopedGlobal useRace(kzGame::s_pRace, race);
        const bool intro = std::strcmp(demo.name, DEMO_INTRO_RACE) == 0;
        EXPECT_EQ(intro, race->m_bMission != 0) << "the mission race is the one with an intro";
        ASSERT_TRUE(scripts->load());
        EXPECT_EQ(m_Tasks.FindById(TASK_INTRO_FLYBY) != nullptr, intro);
        EXPECT_EQ(m_Tasks.FindById(TASK_START_COUNTDOWN) != nullptr, !intro);
        flyBys += intro;
        ASSERT_TRUE(scripts->unload());
        // An empty list here keeps one race's task from being found in the next race's checks.
        EXPECT_EQ(m_Tasks.Count(), 0);
    }
    EXPECT_EQ(flyBys, 1);
}

TEST_F(DemoIntro, TheEyeCirclesTheStartLookingAtTheCarForOnePassThenTheGameGoesOn)
{
    BleakDB db("Options.txt");
    ScopedGlobal useDb(g_pBleakDB, &db);
    RaceInfo* race = FindRace(db, DEMO_INTRO_RACE);
    ASSERT_NE(race, nullptr);
    EXPECT_STREQ(race->m_CameraPath.c_str(), DEMO_INTRO_EYE_PATH);
    EXPECT_STREQ(race->m_CameraInterestPath.c_str(), DEMO_INTRO_LOOK_AT_PATH);
    ScopedGlobal useRace(kzGame::s_pRace, race);
    g_pAssetMgr->StartSearchingAt("assets\\tracks\\DemoCity", true);
    ASSERT_TRUE(SCR_StartIntroFlyBy());
    Task* task = m_Tasks.FindById(TASK_INTRO_FLYBY);
    ASSERT_NE(task, nullptr);
    auto* data = static_cast<TFlyByData*>(task->GetData(0));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->pEyePath, nullptr);
    ASSERT_NE(data->pLookAtPath, nullptr);
    EXPECT_NEAR(data->pEyePath->GetTotalDuration(), DEMO_INTRO_PASS_SECONDS, 0.01f);

    // Round the start: the eye at its height and radius in every quarter, the look-at point by the car.
    bool quarters[4] = {};
    for (int i = 0; i < 32; ++i)
    {
        // Samples run from 0 to 31/32, so the end of the pass is not sampled.
        const float t = float(i) / 32.0f;
        SCOPED_TRACE(t);
        Vec3 eye, at;
        data->pEyePath->GetPoint(&eye, t);
        data->pLookAtPath->GetPoint(&at, t);
        const float dx = eye.x - DEMO_START_POS[0], dz = eye.z - DEMO_START_POS[2];
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), DEMO_INTRO_EYE_RADIUS, 0.1f * DEMO_INTRO_EYE_RADIUS);
        EXPECT_NEAR(eye.y, DEMO_INTRO_EYE_HEIGHT, 0.5f);
        // One slot for each pair of signs: dx = -1 and dz = 2 give 1 + 0 = 1, both negative give 1
        // + 2 = 3.
        quarters[(dx >= 0.0f ? 0 : 1) + (dz >= 0.0f ? 0 : 2)] = true;
        const float ax = at.x - DEMO_START_POS[0], az = at.z - DEMO_START_POS[2];
        // Only an upper limit: the look-at point may come as near the start as it likes, while the
        // eye must keep its radius within a tenth.
        EXPECT_LE(std::sqrt(ax * ax + az * az), 1.2f * DEMO_INTRO_LOOK_AT_RADIUS);
        EXPECT_NEAR(at.y, DEMO_START_POS[1], 0.3f);
    }
    for (bool q : quarters)
        EXPECT_TRUE(q);

    // Nothing before the game is in game; then a cut-scene for one pass (no cut-scene text to wait
    // for), and back in game.
    for (int i = 0; i < 5; ++i)
        m_Tasks.Update(0.1f);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_START_LEVEL);
    // The tasks only request states, so the move into the game is made by hand.
    kzGame::s_iGameState = GAMESTATE_INGAME;
    m_Tasks.Update(0.1f);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME_CUTSCENE);
    float flown = 0.0f;
    // The limit of three passes makes a fly-by that never ends fail the checks below instead of
    // hanging the test.
    while (m_Tasks.FindById(TASK_INTRO_FLYBY) != nullptr && flown < 3.0f * DEMO_INTRO_PASS_SECONDS)
    {
        m_Tasks.Update(0.1f);
        flown += 0.1f;
    }
    EXPECT_EQ(m_Tasks.FindById(TASK_INTRO_FLYBY), nullptr);
    // The update that requested the cut-scene is not counted in flown, so the lower limit leaves
    // room for that 0.1 s step and for rounding.
    EXPECT_GE(flown, DEMO_INTRO_PASS_SECONDS - 0.2f);
    EXPECT_LE(flown, DEMO_INTRO_PASS_SECONDS + 0.5f);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
}
