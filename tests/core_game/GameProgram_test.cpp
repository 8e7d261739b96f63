// The game core's program level over the start-up list, without a display: a headless run of a
// given number of fixed-length frames.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/startup/GameStartup.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceProgress.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "platform/gfx/GfxFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/MenuAssets.h"
#include "tests/common/LevelModules.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/core_game/FrameWatch.h"

namespace
{
// Runs the whole program level, from Startup through Run to Destroy, on a game folder of tiny text
// files. The switches fix the length and number of frames, so Run ends by itself, and a watch
// called on each frame records what can be seen only during the run. Afterwards the tests read the
// game core's statics and the log file. One run has no display, one goes through the menus into a
// race on a fake graphics back end, and one fails in Startup. Destroy has to follow in every case,
// even after a failure.
class GameProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", "NAME \"T\"");
        Put("races.txt", "RACE \"r\" NAME \"r\" TRACK \"t\" END\n");
        Put("Car_Descriptor.txt", "// none\n");
        Put("text/Races_Strings_UK.txt", "RACE \"r\" WORLD \"A\" END\n");
        Put("text/Car_Strings_UK.txt", "// none\n");
        Put("text/Misc_Strings_UK.txt", "zoomer_RaceOverWinner \"Winner!\"\ns_POWStringCaught \"Caught\"\n");
        Put("difficulty.txt", "END");
        // The second argument names the built game's folder, which the start-up test of the game
        // level does without.
        WriteMenuAssets(m_Folders, BKN_BUILT_GAME_DIR);
    }
    void TearDown() override
    {
        // Destroy runs while the test folder still exists, since the members go only after
        // TearDown. The statics below it outlive Destroy and are reset by hand.
        kzGame::Destroy();
        kzGame::s_bQuit = 0;
        kzGame::s_iRunning = 1;
        kzGame::s_iGameState = GAMESTATE_NONE;
        kzGame::s_iRequestedState = GAMESTATE_STARTUP;
        kzGame::s_fFrameCounter = 0.0f;
        kzGame::s_bConsoleMode = 0;
    }
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Reads the log that Options names, in binary so that no character is changed. If the file
    // cannot be opened the result is empty, and the searches in it fail.
    std::string Log() const
    {
        std::ifstream in(m_Folders.Root() + "/user/bkn_game.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static TStartupOptions Options()
    {
        TStartupOptions o;
        o.logName = "bkn_game.txt";
        o.display = false;
        return o;
    }
    TestGameFolders m_Folders{"bkn_game_program"};
    ScopedGlobal<TAppSwitches> m_UseSwitches{g_AppSwitches, TAppSwitches{}};
};

TEST_F(GameProgramTest, AHeadlessRunTakesFixedFramesEndsAfterTheirCountAndShutsDown)
{
    g_AppSwitches.bFixedStepGiven = true;
    g_AppSwitches.fFixedStep = 0.02f;
    g_AppSwitches.bFramesGiven = true;
    g_AppSwitches.iFrames = 6;
    g_AppSwitches.bSeedGiven = true;
    g_AppSwitches.iSeed = 1234;
    g_AppSwitches.bQuickExit = true;

    ASSERT_TRUE(kzGame::Startup(Options()));
    ASSERT_NE(g_pBleakDB, nullptr);
    // Taken before the run, so that the list can be compared after the local player has joined and
    // left it.
    const int32_t players = g_pBleakDB->m_Players.Count();
    EXPECT_NE(g_pRaceProgress, nullptr);
    // The texts at 1 and 14 come from the two lines SetUp wrote into the strings file.
    EXPECT_STREQ(kzGame::s_GlobalTexts[1].c_str(), "Winner!");
    EXPECT_STREQ(kzGame::s_GlobalTexts[14].c_str(), "Caught");

    // Static because the watch lambda captures nothing. A static keeps its content when the test
    // is repeated in one process, hence the clearing.
    static std::vector<float> frameTimes;
    frameTimes.clear();
    static bool localPlayerListed = false;
    localPlayerListed = false;
    std::string out;
    {
        FrameWatch watch([] {
            frameTimes.push_back(kzGame::s_fFrameTime);
            localPlayerListed = kzGame::s_pLocalPlayer != nullptr && kzGame::s_pLocalPlayer->IsLocal() &&
                                g_pBleakDB->m_Players.Contains(kzGame::s_pLocalPlayer);
            // Should the frame count fail to end the run, the watch quits it after 101 frames, and
            // the check for 6 then fails instead of the test hanging.
            if (frameTimes.size() > 100)
                kzGame::Quit();
        });
        testing::internal::CaptureStdout();
        kzGame::Run();
        out = testing::internal::GetCapturedStdout();
    }

    EXPECT_NE(out.find("bkn2000: 6 frames, first frame after "), std::string::npos) << out;
    EXPECT_TRUE(kzGame::IsQuitting());
    EXPECT_EQ(kzGame::s_fFrameCounter, 6.0f);
    EXPECT_TRUE(g_pBleakDB->m_pOptions->m_bUseQuickMenu);
    // The frame before the first tick is timed from start-up; every later one is exactly the step.
    ASSERT_EQ(frameTimes.size(), 6u);
    EXPECT_NEAR(kzGame::s_fFrameTime, 0.02f, 1e-6f);
    EXPECT_TRUE(localPlayerListed);
    // The watch saw a local player during the last frame, so this null pointer is the work of the
    // shutdown.
    EXPECT_EQ(kzGame::s_pLocalPlayer, nullptr);
    EXPECT_EQ(g_pBleakDB->m_Players.Count(), players) << "the local player left the list at shutdown";
    // Shutdown emptied the global texts.
    EXPECT_STREQ(kzGame::s_GlobalTexts[1].c_str(), "");

    // The generator was seeded with the number given (nothing in this run draws from it).
    const int32_t afterRun = rnd_Rand();
    rnd_Seed(1234);
    EXPECT_EQ(rnd_Rand(), afterRun);

    const std::string log = Log();
    EXPECT_NE(log.find("Language Version: "), std::string::npos);
    EXPECT_NE(log.find("UiInit()"), std::string::npos);

    // TearDown calls Destroy once more after this, so a second call has to be harmless.
    kzGame::Destroy();
    EXPECT_EQ(g_pRaceProgress, nullptr);
    EXPECT_EQ(g_pBleakDB, nullptr);
    EXPECT_FALSE(core_IsStarted("log"));
}

TEST_F(GameProgramTest, WithADisplayTheMenuStartsTheDemoRaceAndTheExitClosesTheLevel)
{
    GfxFakeBackend gfx;
    gfx_SetBackend(&gfx);
    g_AppSwitches.bFixedStepGiven = true;
    g_AppSwitches.fFixedStep = 0.02f;
    g_AppSwitches.bFramesGiven = true;
    g_AppSwitches.iFrames = 10;
    // The race starts round the menus.
    g_AppSwitches.bRaceIndexGiven = true;
    // Index 0 is the only race in the list. Giving it starts the race without any menu input.
    g_AppSwitches.iRaceIndex = 0;
    TStartupOptions options = Options();
    options.display = true;
    options.windowed = true;
    options.width = 400;
    options.height = 300;
    options.windowTitle = "game core test";
    // The race has time on its clock, so that it runs past the ten frames.
    Put("races.txt", "RACE \"r\" NAME \"r\" TRACK \"t\" TIMER 60.0 60.0 60.0 END\n");
    // One entry a frame, so the first and the last show where the run began and how far it came.
    static std::vector<int32_t> states;
    states.clear();
    // The main window is the watch's.
    FrameWatch watch([] {
        states.push_back(kzGame::GetGameState());
        if (states.size() > 100)
            kzGame::Quit();
    });
    ASSERT_TRUE(kzGame::Startup(options));
    // The smallest database has none of a level's files: the level is its track, searched in its
    // folder, with the world the frames step.
    const kzGame::TLevelModule level[] = {RealLevelModule("track"), RealLevelModule("level folder"), RealLevelModule("dynamics")};
    // The list is replaced only for this test and before Run, which loads the level. The span does
    // not own the modules, so the array must outlive it.
    ScopedGlobal useLevel(kzGame::s_LevelModules, std::span<const kzGame::TLevelModule>(level));

    testing::internal::CaptureStdout();
    kzGame::Run();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(kzGame::s_UiViewport[2], 400);
    EXPECT_EQ(kzGame::s_UiViewport[3], 300);
    // 400 / 640 and 300 / 480 both give 0.625, so the picture keeps its proportions.
    EXPECT_FLOAT_EQ(kzGame::s_fScreenScaleX, 0.625f);
    EXPECT_FLOAT_EQ(kzGame::s_fScreenScaleY, 0.625f);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), GAMESTATE_UI);
    // The race has to be reached within the ten frames, and the run ends while it is still on; the
    // closing of the level checked below is therefore done by the shutdown.
    EXPECT_EQ(states.back(), GAMESTATE_INGAME);
    EXPECT_EQ(kzGame::s_fFrameCounter, 10.0f);
    const std::string log = Log();
    const size_t load = log.find("Loading Race/Mission..<assets\\tracks\\t>");
    ASSERT_NE(load, std::string::npos) << log;
    // Each search starts where the one before found its text, so the order of load, close start
    // and close end is checked as well.
    const size_t closeStart = log.find("LEVEL CLOSE START", load);
    ASSERT_NE(closeStart, std::string::npos);
    EXPECT_NE(log.find("LEVEL CLOSE END", closeStart), std::string::npos);
    EXPECT_EQ(log.find("LEVEL CLOSE START", closeStart + 1), std::string::npos) << "closed once";
    // The graphics back end is a local of this test and is gone before TearDown, so Destroy has to
    // run here, ahead of its removal.
    kzGame::Destroy();
    gfx_SetBackend(nullptr);
}

TEST_F(GameProgramTest, AStartUpThatFailsIsFatalAndDestroyTakesDownWhatStarted)
{
    // The game folder's options file is game data: a damaged one is fatal.
    Put("Options.txt", "OPTIONS COUNTRY \"unterminated");
    // A fatal error could otherwise put up a message box and keep an unattended run waiting.
    dbg_SetMessageBoxesSuppressed(true);
    EXPECT_THROW(kzGame::Startup(Options()), ErrorException);
    EXPECT_EQ(g_pBleakDB, nullptr);
    // The exception does not undo the parts that had already started: the log is still up, and
    // Destroy is what takes it down.
    EXPECT_TRUE(core_IsStarted("log"));
    kzGame::Destroy();
    EXPECT_FALSE(core_IsStarted("log"));
    dbg_SetMessageBoxesSuppressed(false);
}
}  // namespace
