// The tick's replay frames: each in-game frame closes the replay block it opened the frame before and
// opens the next at the new level time, only while replay recording is on and the stream records.
#include <gtest/gtest.h>

#include <cstdint>

#include "library/foundation/TReplayStream.h"
#include "tests/core_game/GameCoreFixture.h"

namespace
{
class ReplayFrameTest : public GameCoreTest
{
protected:
    void TearDown() override
    {
        g_pReplayStream = nullptr;
        GameCoreTest::TearDown();
    }
};

struct ReplayCase
{
    uint8_t recording;
    int32_t mode;
    int32_t blocks;
};

TEST_F(ReplayFrameTest, EachFrameStoresTheBlockOfTheFrameBeforeAtItsLevelTime)
{
    const ReplayCase cases[] = {
        {1, REPLAY_MODE_RECORD, 2},
        {0, REPLAY_MODE_RECORD, 0},
        {1, REPLAY_MODE_PLAYBACK, 0},
    };
    for (const ReplayCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "recording " << int(c.recording) << " mode " << c.mode);
        TReplayStream stream(65536);
        g_pReplayStream = &stream;
        TReplayClient client;
        const int32_t channel = stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, client.GetClientId()});
        if (c.mode != REPLAY_MODE_RECORD)
            stream.SetMode(c.mode);
        kzGame::s_fLevelTime = 0.0f;
        kzGame::s_Enables.bReplayRecording = c.recording;
        EnterState(GAMESTATE_INGAME);
        const uint32_t record = 0x12345678u;
        // A record written between frames lands in the block the frame before opened.
        Frame(0.03);
        stream.WriteRecord(channel, &record, sizeof record);
        Frame(0.05);
        stream.WriteRecord(channel, &record, sizeof record);
        Frame(0.02);

        EXPECT_EQ(stream.GetBlockCount(), c.blocks);
        if (c.blocks == 2)
        {
            EXPECT_NEAR(stream.GetBlockTime(stream.GetOldest()), 0.03f, 1e-5f);
            EXPECT_NEAR(stream.GetBlockTime(stream.GetNewest()), 0.08f, 1e-5f);
        }
        g_pReplayStream = nullptr;
        RestartClock();
    }
}

TEST_F(ReplayFrameTest, OutsideTheInGameStatesNoBlockIsClosed)
{
    TReplayStream stream(65536);
    g_pReplayStream = &stream;
    TReplayClient client;
    const int32_t channel = stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, client.GetClientId()});
    EnterState(GAMESTATE_INGAME);
    Frame(0.04);
    const uint32_t record = 1;
    stream.WriteRecord(channel, &record, sizeof record);
    EnterState(GAMESTATE_UI);
    Frame(0.04);
    Frame(0.04);
    EXPECT_EQ(stream.GetBlockCount(), 0);
    // Back in game the open block is stored at the time it was opened.
    EnterState(GAMESTATE_INGAME);
    Frame(0.04);
    ASSERT_EQ(stream.GetBlockCount(), 1);
    EXPECT_NEAR(stream.GetBlockTime(stream.GetNewest()), 0.04f, 1e-5f);
    g_pReplayStream = nullptr;
}
}  // namespace
