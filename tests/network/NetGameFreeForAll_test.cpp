// Free For All on a server with three clients and on a client fed what that server sent: the clock
// only with the time limit in use, the wasted limit, and the score sheet's order of players.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Network/NetGame_FreeForAll.h"
#include "tests/network/ModeFixture.h"

using namespace modetest;

namespace
{
// The mode with its sheet lines noted instead of drawn: which player, with which ready flag.
class NotedFreeForAll : public NetGame_FreeForAll
{
public:
    struct Line
    {
        const PlayerInfo* player;
        uint8_t ready;
        float y;
    };
    void DrawScoreSheetLine(PlayerInfo* player, uint8_t ready) override
    {
        m_Lines.push_back({player, ready, m_fCursorY});
        NetGame_FreeForAll::DrawScoreSheetLine(player, ready);
    }
    std::vector<Line> m_Lines;
};

class FreeForAllTest : public ModeFixture
{
protected:
    void MakeMode() override
    {
        delete kzGame::s_pNetGame;
        kzGame::s_pNetGame = new NotedFreeForAll();
    }
    NotedFreeForAll* Game() const { return ModeAs<NotedFreeForAll>(); }
    // A minute and a second of play with a time limit of 1 minute, in use or not, on the server and
    // then on a client fed what the server sent.
    void PlayOneMinute(bool useTimeLimit)
    {
        m_Setup.useTimeLimit = useTimeLimit;
        m_Setup.timeLimitMinutes = 1;
        StartServer();
        ASSERT_NE(Game(), nullptr);
        EXPECT_EQ(Game()->m_nGameType, NETGAME_FREE_FOR_ALL);
        EXPECT_EQ(Game()->ShowTimer(), useTimeLimit);
        ClearSent();
        Play(61);
        EXPECT_EQ(Game()->m_bGameOver, useTimeLimit ? 1 : 0);
        EXPECT_EQ(Game()->m_bCanContinue, useTimeLimit ? 1 : 0) << "the server may leave the final sheet";
        EXPECT_EQ(ServerSentTo(LOCAL, NETMSG_GAME_CLOCK).empty(), !useTimeLimit);
        EXPECT_EQ(kzGame::s_iRequestedState == GAMESTATE_INGAME_SCORESHEET, useTimeLimit);

        PlayAsClient();
        ASSERT_NE(Game(), nullptr);
        Play(5);
        EXPECT_EQ(Game()->m_bGameOver, useTimeLimit ? 1 : 0) << "the client's clock follows the server's to 0";
        EXPECT_EQ(Game()->m_bCanContinue, 0) << "a client waits for the server";
    }
    // Ticks the mode once a second for the seconds.
    void Play(int seconds)
    {
        for (int i = 0; i < seconds; ++i)
        {
            AdvanceTime(1.0f);
            Mode()->Tick(1.0f);
        }
    }
};

TEST_F(FreeForAllTest, WithTheTimeLimitInUseTheClockEndsTheGameOnEveryMachine)
{
    PlayOneMinute(true);
}

TEST_F(FreeForAllTest, WithTheTimeLimitOffThereIsNoClockAtAll)
{
    PlayOneMinute(false);
}

TEST_F(FreeForAllTest, TheWastingThatReachesTheWastedLimitEndsTheGameOnBothSides)
{
    m_Setup.useWastedLimit = true;
    m_Setup.wastedLimit = 2;
    StartServer();
    ReportWasted(BOB, ANN);
    EXPECT_EQ(Game()->m_bGameOver, 0);
    EXPECT_TRUE(Waiting(Player(BOB)));
    FromClient(BOB, clienttest::Bytes(NETMSG_RESPAWN_REQUEST).Data());
    ASSERT_TRUE(InPlay(Player(BOB)));
    ReportWasted(LOCAL, 0);
    EXPECT_EQ(Player(LOCAL)->m_iPoints, -1) << "a suicide costs a point";
    EXPECT_EQ(Game()->m_bGameOver, 0);
    ReportWasted(BOB, ANN);
    EXPECT_EQ(Game()->m_bGameOver, 1) << "Ann's second wasting reaches the limit";
    EXPECT_EQ(Player(ANN)->m_iPoints, 2);

    PlayAsClient();
    EXPECT_EQ(Game()->m_bGameOver, 1);
    EXPECT_EQ(Player(ANN)->m_iPoints, 2);
    EXPECT_EQ(m_pLocal->m_iPoints, -1);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME_SCORESHEET) << "the local player was wasted";
}

TEST_F(FreeForAllTest, AClientTakesTheServersClockAndEndsWhenTheServersRanOutAndItsGameOverFlag)
{
    m_Setup.useTimeLimit = true;
    m_Setup.timeLimitMinutes = 1;
    StartServer();
    PlayAsClient();
    struct Case
    {
        const char* what;
        float clock;
        float expected;
        uint8_t over;
    };
    const Case cases[] = {
        {"a clock", 30.0f, 30.0f, 0},
        {"a negative clock is skipped", -5.0f, 30.0f, 0},
        {"a clock that is no number is skipped", std::nanf(""), 30.0f, 0},
        {"a huge clock is skipped", 1e9f, 30.0f, 0},
        {"the server's clock ran out", 0.0f, 0.0f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FromServer(clienttest::Bytes(NETMSG_GAME_CLOCK).F32(c.clock).Data());
        EXPECT_FLOAT_EQ(Game()->m_fTimeRemaining, c.expected);
        EXPECT_EQ(Game()->m_bGameOver, c.over);
    }
    // The server's word on whether the game is over is a flag, whatever byte carries it.
    FromServer(clienttest::Bytes(NETMSG_UPDATE_GAME_PARAMS).U8(0).Data());
    EXPECT_EQ(Game()->m_bGameOver, 0);
    FromServer(clienttest::Bytes(NETMSG_UPDATE_GAME_PARAMS).U8(7).Data());
    EXPECT_EQ(Game()->m_bGameOver, 1);
    EXPECT_EQ(g_pNetManager->m_bGameOver, 1);
}

TEST_F(FreeForAllTest, TheFinalSheetListsThePlayersInTheirListsOrderNotByPoints)
{
    StartServer();
    ReportWasted(ANN, 0);
    std::vector<const PlayerInfo*> inPlay;
    for (void* p : g_pBleakDB->m_Players)
        inPlay.push_back(static_cast<const PlayerInfo*>(p));
    ASSERT_EQ(inPlay.size(), 3u) << "Ann waits after her suicide";
    // The last in play leads.
    PlayerInfo* leader = const_cast<PlayerInfo*>(inPlay.back());
    leader->AddPoints(5);

    Game()->DrawScoreSheet();
    ASSERT_FALSE(Game()->m_Lines.empty());
    EXPECT_EQ(Game()->m_Lines.front().player, leader) << "during the game the sheet is by points";

    Game()->m_Lines.clear();
    Game()->EndGame();
    Game()->DrawScoreSheet();
    const std::vector<NotedFreeForAll::Line>& lines = Game()->m_Lines;
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < inPlay.size(); ++i)
    {
        EXPECT_EQ(lines[i].player, inPlay[i]) << i;
        EXPECT_EQ(lines[i].ready, 1) << i;
    }
    EXPECT_EQ(lines[3].player, Player(ANN));
    EXPECT_EQ(lines[3].ready, 0) << "a waiting player is not ready";
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(lines[i].y - lines[i - 1].y, 28.0f) << "lines spaced 28 more than a plain list's";
    EXPECT_GE(lines[0].y, 104.0f) << "the list starts 84 below the title";

    // Leaving the final sheet moves the server to the next game, which clears the game-over flag:
    // the sheet then shows only the next level's notice, not the scores again.
    Game()->ExitScoreSheet();
    ASSERT_EQ(Game()->m_bGoingToNextLevel, 1);
    Game()->m_Lines.clear();
    Game()->DrawScoreSheet();
    EXPECT_TRUE(Game()->m_Lines.empty());
}
}  // namespace
