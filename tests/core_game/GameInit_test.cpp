// What the game level's Init makes and Shutdown takes down again around the main loop, and the
// network manager of the program level: a headless run of a few fixed frames over the start-up list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "ai/OpponentObjectives.h"
#include "gamedata/BleakDB.h"
#include "library/foundation/TReplayStream.h"
#include "library/sound/SoundReplay.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/AudioFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/MenuAssets.h"
#include "tests/core_game/FrameWatch.h"
#include "Core/startup/GameStartup.h"

namespace
{
// Checks what exists at three moments of a run: after Startup, while the frames go, and after Run
// has returned. A watch copies what each frame sees into g_Seen, since the game level's objects
// are gone again by the time Run hands back control. The fixture writes a small asset folder,
// records audio calls on a fake back end and limits the run to a few fixed frames. TearDown must
// put back the static state of the game core, which would otherwise reach the next test.
struct SeenDuringRun
{
    bool replayStream = false;
    uint32_t ringSize = 0;
    int32_t replayMode = -1;
    bool recorder = false;
    bool netManager = false;
};
// The watch lambdas capture nothing, so what they see goes to an object of static storage. SetUp
// resets it, and the defaults make a run without a single watched frame fail the checks.
SeenDuringRun g_Seen;

class GameInitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedSwitches = g_AppSwitches;
        g_AppSwitches = TAppSwitches{};
        g_AppSwitches.bFixedStepGiven = true;
        g_AppSwitches.fFixedStep = 0.02f;
        g_AppSwitches.bFramesGiven = true;
        // Three frames of 0.02 s make 0.06 s of game time, after which Run returns by itself.
        g_AppSwitches.iFrames = 3;
        m_Folders.WriteSmallestDatabase("OPTIONS TOKEN_OPT_SPEAKER_CONFIGURATION 3 END");
        WriteMenuAssets(m_Folders);
        // RunAway2 is left out on purpose: the test of the names expects its key to come back in
        // place of a text.
        const std::string misc = "s_tRecoverCost \"Recovery\"\neOpponentObjective_RunAway1 \"Fleeing\"\n";
        m_Folders.WriteGame("assets/text/Misc_Strings_UK.txt", std::vector<uint8_t>(misc.begin(), misc.end()));
        audio_SetBackend(&m_Audio);
        g_Seen = SeenDuringRun{};
    }
    void TearDown() override
    {
        // Destroy goes first, while the audio back end and the asset folder it may still use are
        // in place. The lines after it reset statics.
        kzGame::Destroy();
        Sound_SetProvider(0);
        audio_SetBackend(nullptr);
        g_AppSwitches = m_SavedSwitches;
        kzGame::s_bQuit = 0;
        kzGame::s_iRunning = 1;
        kzGame::s_iGameState = GAMESTATE_NONE;
        kzGame::s_iRequestedState = GAMESTATE_STARTUP;
        kzGame::s_fFrameCounter = 0.0f;
        ResetObjectiveNames();
    }
    static TStartupOptions Options()
    {
        TStartupOptions o;
        o.logName = "bkn_init.txt";
        o.display = false;
        return o;
    }

    TestGameFolders m_Folders{"bkn_game_init"};
    AudioFakeBackend m_Audio;
    TAppSwitches m_SavedSwitches;
};

TEST_F(GameInitTest, StartupLocalisesTheObjectivesInitMakesTheReplayStreamAndRecorderAndSetsTheSpeakers)
{
    ASSERT_TRUE(kzGame::Startup(Options()));
    // The network manager of the program level: made by Startup, inactive, kept by the game core.
    ASSERT_NE(g_pNetManager, nullptr);
    EXPECT_EQ(kzGame::s_pNetManager, g_pNetManager);
    EXPECT_FALSE(g_pNetManager->IsActive());
    EXPECT_EQ(g_pReplayStream, nullptr) << "the stream belongs to the game level";
    // The objective names are localised with the camera modes; one the page lacks keeps its key.
    EXPECT_STREQ(GetObjectiveName(7).c_str(), "Fleeing");
    EXPECT_STREQ(GetObjectiveName(8).c_str(), "eOpponentObjective_RunAway2");

    // The same provider value is expected back as the handle of the recorded speaker call.
    Sound_SetProvider(AUDIO_PROVIDER_SOFTWARE);
    {
        FrameWatch watch([] {
            // Each frame overwrites the last one's values, so the checks see the state of the
            // final frame.
            g_Seen.replayStream = g_pReplayStream != nullptr;
            g_Seen.ringSize = g_pReplayStream != nullptr ? g_pReplayStream->GetRingSize() : 0;
            g_Seen.replayMode = g_pReplayStream != nullptr ? g_pReplayStream->GetMode() : -1;
            g_Seen.recorder = Sound_GetReplayClient() != nullptr;
            g_Seen.netManager = kzGame::s_pNetManager != nullptr;
        });
        testing::internal::CaptureStdout();
        kzGame::Run();
        testing::internal::GetCapturedStdout();
    }

    EXPECT_TRUE(g_Seen.replayStream);
    EXPECT_EQ(g_Seen.ringSize, 2048576u);
    EXPECT_EQ(g_Seen.replayMode, REPLAY_MODE_RECORD);
    EXPECT_TRUE(g_Seen.recorder);
    EXPECT_TRUE(g_Seen.netManager);
    const std::vector<AudioRecord> speakers = m_Audio.Find(AudioCall::SetSpeakerType);
    // One call for the whole run: the configuration is not sent again with each frame.
    ASSERT_EQ(speakers.size(), 1u);
    EXPECT_EQ(speakers[0].handle, AUDIO_PROVIDER_SOFTWARE);
    EXPECT_EQ(speakers[0].i[0], 3) << "the player's speaker configuration";

    // Shutdown: the recorder and the stream are gone; the manager lives on to Destroy.
    EXPECT_EQ(Sound_GetReplayClient(), nullptr);
    EXPECT_EQ(g_pReplayStream, nullptr);
    EXPECT_NE(g_pNetManager, nullptr);
    kzGame::Destroy();
    EXPECT_EQ(g_pNetManager, nullptr);
    EXPECT_EQ(kzGame::s_pNetManager, nullptr);
}

TEST_F(GameInitTest, AStreamInstalledBeforeInitIsUsedAndLeftToItsOwner)
{
    ASSERT_TRUE(kzGame::Startup(Options()));
    // The size of 4096 differs from the 2048576 of the stream Init makes, so the size alone tells
    // which of the two the frames used.
    TReplayStream own(4096);
    g_pReplayStream = &own;
    {
        FrameWatch watch([] { g_Seen.ringSize = g_pReplayStream != nullptr ? g_pReplayStream->GetRingSize() : 0; });
        testing::internal::CaptureStdout();
        kzGame::Run();
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(g_Seen.ringSize, 4096u);
    EXPECT_EQ(g_pReplayStream, &own) << "Shutdown deletes only the stream Init made";
    // The pointer is cleared before the local stream goes out of scope, and so before TearDown
    // calls Destroy.
    g_pReplayStream = nullptr;
}
}  // namespace
