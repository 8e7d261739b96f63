// The network game modes' shared base, played by a mode made of nothing but the shared rules: the
// clock, the standard wasted, end-of-game and score-sheet rules, the score-sheet list, the ready
// checks of a dedicated session, the collision report and the final log line, on a server with three
// clients and on a client fed what that server sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/tasks/TaskList.h"
#include "Network/NetClient.h"
#include "Scripts/GameScripts.h"
#include "library/render/font/TFont.h"
#include "tests/common/RecordingRender.h"
#include "Network/NetGame.h"
#include "tests/network/ModeFixture.h"

using namespace modetest;

namespace
{
// Every operation a mode must supply is the base's shared one.
class StandardMode : public NetGame
{
public:
    // The type comes from m_Setup through MakeMode, so one class stands for a free-for-all or a
    // race and the shared rules branch on m_nGameType alone.
    explicit StandardMode(int32_t type) { m_nGameType = type; }
    void PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how) override
    {
        StandardPlayerWasted(victim, culprit, how);
    }
    // Only counted, so that the clock test can tell a clock that started at 0 from one that has
    // run out.
    void OutOfTime() override { ++outOfTime; }
    void EndGame() override { StandardEndGame(); }
    void ExitScoreSheet() override { StandardExitScoreSheet(); }
    void DrawScoreSheet() override { DrawCommonSheet(); }
    void Reset() override {}
    void PlayerLeft(PlayerInfo* /*player*/) override {}
    // The frame time is ignored: both timers read the game's clock, so a test moves them with
    // AdvanceTime and not with the value it passes here. When the exit timer fires, the sheet is
    // left with no key pressed.
    void Tick(float /*dt*/) override
    {
        UpdateCountdown();
        if (UpdateExitTimer())
            ExitScoreSheet();
    }
    int outOfTime = 0;
};

class NetGameTest : public ModeFixture
{
protected:
    // Reads m_Setup when a side is made, so a test must fill in m_Setup before it starts that
    // side.
    void MakeMode() override { kzGame::s_pNetGame = new StandardMode(m_Setup.type); }
    StandardMode* Standard() const { return ModeAs<StandardMode>(); }

    // Points in the order of the dpids given. A player that is not there gives -999, which no case
    // expects, so the comparison fails instead of a null pointer being read.
    std::vector<int32_t> PointsOf(const std::vector<uint32_t>& dpids)
    {
        std::vector<int32_t> points;
        for (uint32_t dpid : dpids)
            points.push_back(Player(dpid) != nullptr ? Player(dpid)->m_iPoints : -999);
        return points;
    }
};

TEST_F(NetGameTest, TheServersClockReachesEveryClientEveryTwoSecondsAndAClockOfZeroNeverRuns)
{
    struct Case
    {
        float start;
        float left;
        size_t sent;
    };
    // Six steps of a second: more than 2 s since the last message at the third and the sixth.
    const Case cases[] = {{60.0f, 54.0f, 2u}, {0.0f, 0.0f, 0u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        StartServer();
        Mode()->m_fTimeRemaining = c.start;
        // Drops what the start of the session sent, so that only the countdown's own messages are
        // counted.
        ClearSent();
        // Seven calls with a second after each: six seconds lie between the first and the last, so
        // 60 becomes 54. The second added after the last call is never counted.
        for (int i = 0; i <= 6; ++i)
        {
            Mode()->UpdateCountdown();
            AdvanceTime(1.0f);
        }
        EXPECT_FLOAT_EQ(Mode()->m_fTimeRemaining, c.left);
        EXPECT_EQ(Standard()->outOfTime, 0);
        for (uint32_t dpid : {LOCAL, ANN, BOB})
            EXPECT_EQ(ServerSentTo(dpid, NETMSG_GAME_CLOCK).size(), c.sent) << dpid;
        const std::vector<NetFakeRecord> sent = ServerSentTo(LOCAL, NETMSG_GAME_CLOCK);
        // The clock of 0 sends nothing, so there is no last message to read. For 60 the last one
        // went out at the sixth second and must carry 54.
        if (!sent.empty())
        {
            PacketReader r = Reader(sent.back());
            EXPECT_FLOAT_EQ(r.ReadF32(), c.left);
        }

        PlayAsClient();
        EXPECT_FLOAT_EQ(Mode()->m_fTimeRemaining, c.left) << "the client takes the server's clock";
        Mode()->UpdateCountdown();
        EXPECT_TRUE(Sent(NETMSG_GAME_CLOCK).empty()) << "a client never sends the clock";
        // Each case ends its session, so that the next StartServer begins with new scores, clock
        // and messages.
        EndSession();
    }
}

TEST_F(NetGameTest, AWastingScoresTheSameOnBothSidesAndTheKillAtTheLimitEndsTheGameAtOnce)
{
    struct Case
    {
        const char* what;
        uint32_t victim;
        uint32_t culprit;
        int32_t culpritPoints;  // before the wasting
        std::vector<int32_t> points;  // Me, Ann, Bob after it
        bool over;
    };
    // A kill is worth 1 to the culprit and a suicide costs the victim 1. In the second case Ann
    // starts at 1, her kill makes 2, and 2 is the limit, so the game ends with that very wasting.
    const Case cases[] = {
        {"Ann wastes Bob below the limit", BOB, ANN, 0, {0, 1, 0}, false},
        {"Ann's kill that reaches the limit of 2", BOB, ANN, 1, {0, 2, 0}, true},
        {"a suicide goes below 0", ANN, 0, 0, {0, -1, 0}, false},
        {"a culprit naming the victim is a suicide", BOB, BOB, 0, {0, 0, -1}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Setup.useWastedLimit = true;
        m_Setup.wastedLimit = 2;
        StartServer();
        // A culprit of 0 means nobody, so there is no player to give points to. In the last case
        // the culprit is the victim, and adding 0 changes nothing.
        if (c.culprit != 0)
            Player(c.culprit)->AddPoints(c.culpritPoints);
        ReportWasted(c.victim, c.culprit);
        EXPECT_EQ(PointsOf({LOCAL, ANN, BOB}), c.points);
        EXPECT_TRUE(Waiting(Player(c.victim))) << "the victim waits for its respawn";
        EXPECT_EQ(Mode()->m_bGameOver, c.over ? 1 : 0);
        EXPECT_EQ(Mode()->m_bCanContinue, c.over ? 1 : 0) << "the server may leave the final sheet";
        // Compared both ways: the sheet is requested when the game ends and at no other wasting of
        // these cases. The suicide follows the case that ended the game, so a new session must
        // also start without the old request.
        EXPECT_EQ(kzGame::s_iRequestedState == GAMESTATE_INGAME_SCORESHEET, c.over);

        PlayAsClient();
        EXPECT_EQ(PointsOf({LOCAL, ANN, BOB}), c.points);
        EXPECT_TRUE(Waiting(Player(c.victim)));
        // "Me" is the victim in none of the cases, so it stays in play on its own client even when
        // the game is over.
        EXPECT_TRUE(InPlay(m_pLocal));
        EXPECT_EQ(Mode()->m_bGameOver, c.over ? 1 : 0);
        EXPECT_EQ(Mode()->m_bCanContinue, 0) << "a client waits for the server";
        EndSession();
    }
}

// Ann's kill of Bob at the limit of 1 ends the game; a wasting after it, a wreck still hitting or
// hit, leaves the final scores as they stand on either side.
TEST_F(NetGameTest, OnceTheGameIsOverAWastingScoresNothingOnEitherSide)
{
    struct Case
    {
        const char* what;
        uint32_t victim;
        uint32_t culprit;
    };
    // Each case would change the final scores if it still counted: the first would give Me 1, the
    // second would take Ann back to 0 and the third would raise her to 2.
    const Case cases[] = {
        {"the winner wasted by another", ANN, LOCAL},
        {"the winner's suicide", ANN, 0},
        {"the winner wastes another", LOCAL, ANN},
    };
    const std::vector<int32_t> final = {0, 1, 0};  // Me, Ann, Bob
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Setup.useWastedLimit = true;
        m_Setup.wastedLimit = 1;
        StartServer();
        ReportWasted(BOB, ANN);
        // Asserted, because the second wasting proves nothing unless the first one has ended the
        // game.
        ASSERT_EQ(Mode()->m_bGameOver, 1);
        ReportWasted(c.victim, c.culprit);
        EXPECT_EQ(PointsOf({LOCAL, ANN, BOB}), final);
        EXPECT_TRUE(Waiting(Player(c.victim))) << "wasted all the same";
        EXPECT_EQ(Mode()->m_bCanContinue, 1) << "the server may still leave the final sheet";

        PlayAsClient();
        EXPECT_EQ(Mode()->m_bGameOver, 1);
        EXPECT_EQ(PointsOf({LOCAL, ANN, BOB}), final);
        EXPECT_TRUE(Waiting(Player(c.victim)));
        EXPECT_EQ(Mode()->m_bCanContinue, 0) << "a client still waits for the server";
        EndSession();
    }
}

TEST_F(NetGameTest, TheLocalVictimMayLeaveTheSheetAndRespawnsTheServerItselfAClientByAsking)
{
    m_Setup.useWastedLimit = true;
    // The limit is far above what is wasted here, so the sheet that appears is the victim's own
    // and not the final one.
    m_Setup.wastedLimit = 5;
    StartServer();
    // The host wastes itself: a server's own wasting, reported by its own car.
    m_pLocal->m_pVehicle->m_Car.m_Damage.m_bJustGotWasted = 1;
    // The flag on the car's damage has no effect by itself; the server's update finds it and
    // applies the wasting. No culprit is named, so it is a suicide and costs a point.
    m_pServer->Update();
    ASSERT_TRUE(Waiting(m_pLocal));
    EXPECT_EQ(m_pLocal->m_iPoints, -1);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME_SCORESHEET);
    EXPECT_TRUE(Mode()->CanExitScoreSheet());
    Mode()->ExitScoreSheet();
    EXPECT_TRUE(InPlay(m_pLocal)) << "the server spawns its own player";
    EXPECT_EQ(Mode()->m_bCanContinue, 0);
    EXPECT_EQ(m_pLocal->m_pVehicle->m_bActive, 1);
    // The host is in play again by now, so a second exit must not spawn it twice: it is refused
    // with a log line.
    Mode()->ExitScoreSheet();
    EXPECT_TRUE(ClientFixture::Logged("'Host' (0x00000001) tried to respawn from scoresheet while already active"));

    // "Me" wastes itself on its client.
    ReportWasted(LOCAL, 0);
    PlayAsClient();
    ASSERT_TRUE(Waiting(m_pLocal));
    EXPECT_TRUE(Mode()->CanExitScoreSheet());
    // A client may not place itself. Leaving the sheet sends one request, and the player stays
    // among the waiting until an answer arrives.
    Mode()->ExitScoreSheet();
    EXPECT_EQ(Sent(NETMSG_RESPAWN_REQUEST).size(), 1u);
    EXPECT_TRUE(Waiting(m_pLocal)) << "until the server says where";
}

TEST_F(NetGameTest, ADedicatedServerLeavesTheFinalSheetFiveSecondsAfterTheGameEndsOnEveryMachine)
{
    m_Setup.dedicated = true;
    // The server's own player takes no part, so nobody at that machine could press a key to leave
    // the sheet; the timer has to do it.
    m_Setup.serverInPlay = false;
    StartServer();
    Mode()->EndGame();
    EXPECT_EQ(Mode()->m_bGameOver, 1);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME_SCORESHEET);
    // The two steps straddle the limit: 4.9 s after the end nothing happens, and 4.9 + 0.2 = 5.1 s
    // is past the five seconds.
    AdvanceTime(4.9f);
    Mode()->Tick(0.04f);
    EXPECT_EQ(Mode()->m_bGoingToNextLevel, 0) << "not yet";
    // Cleared just before the tick that leaves the sheet, so that the one game info counted below
    // can only come from that tick.
    ClearSent();
    AdvanceTime(0.2f);
    Mode()->Tick(0.04f);
    EXPECT_EQ(Mode()->m_bGoingToNextLevel, 1) << "without a key";
    EXPECT_EQ(Mode()->m_bCanContinue, 0);
    EXPECT_FALSE(InPlay(Player(ANN))) << "everybody waits for the next level";
    EXPECT_EQ(ServerSentTo(LOCAL, NETMSG_GAME_INFO).size(), 1u) << "the clients hear of the next game";
    // Going on to the next level does not reopen the game: the log line still reports it as over.
    const std::string line = Mode()->FinalLine();
    EXPECT_NE(line.find(" over=1 "), std::string::npos) << line;
}

TEST_F(NetGameTest, AClientOfADedicatedServerConfirmsItIsReadyAndTheServerWaitsForAllButItself)
{
    // The client's side: unready until its record's state says so; never on a server that plays.
    m_Setup.dedicated = true;
    m_Setup.serverInPlay = false;
    StartServer();
    EXPECT_FALSE(Mode()->IsLocalPlayerUnready()) << "the dedicated server itself";
    struct Ready
    {
        const char* what;
        std::vector<uint32_t> ready;
        bool all;
    };
    const Ready readies[] = {
        {"nobody", {}, false},
        {"two of three", {LOCAL, ANN}, false},
        {"every client; the server's own never counts", {LOCAL, ANN, BOB}, true},
    };
    for (const Ready& r : readies)
    {
        SCOPED_TRACE(r.what);
        // Every client is set back to unready first, since the states of the case before would
        // otherwise still count. The message is the dpid followed by one byte, 0 for unready and 1
        // for ready.
        for (uint32_t dpid : {LOCAL, ANN, BOB})
            FromClient(dpid, clienttest::Bytes(NETMSG_PLAYER_STATE).U32(dpid).U8(0).Data());
        for (uint32_t dpid : r.ready)
            FromClient(dpid, clienttest::Bytes(NETMSG_PLAYER_STATE).U32(dpid).U8(1).Data());
        EXPECT_EQ(kzGame::DedicatedPlayersReady(), r.all);
    }
    // Alone with one client that is ready: one player counted besides the server's own is enough.
    for (uint32_t dpid : {ANN, BOB})
        m_pServer->DestroyPlayer(dpid);
    // "Me" is still ready from the last case. With Ann and Bob gone, it and the server's own
    // player are the only ones left, and the server's own is not waited for.
    EXPECT_TRUE(kzGame::DedicatedPlayersReady());

    PlayAsClient();
    EXPECT_EQ(g_pNetManager->m_bDedicatedServer, 1);
    m_pLocal->m_pNetPlayer->m_nState = 0;
    EXPECT_TRUE(Mode()->IsLocalPlayerUnready());
    m_pLocal->m_pNetPlayer->m_nState = 1;
    EXPECT_FALSE(Mode()->IsLocalPlayerUnready());
    EndSession();

    // The same unready state on a session whose server plays: the answer depends on the kind of
    // server as well as on the state.
    m_Setup.dedicated = false;
    m_Setup.serverInPlay = true;
    StartServer();
    PlayAsClient();
    m_pLocal->m_pNetPlayer->m_nState = 0;
    EXPECT_FALSE(Mode()->IsLocalPlayerUnready()) << "a server that plays needs no confirmation";
}

TEST_F(NetGameTest, TheSheetListsAtMostTwentyByPointsTheLaterOfEqualsFirst)
{
    m_Setup.clients = 4;
    StartServer();
    Player(ANN)->m_iPoints = 3;
    Player(BOB)->m_iPoints = 3;
    Player(CAL)->m_iPoints = -2;
    // The suicide does two things: it takes Cal from -2 to -3 and moves it from the players in
    // play to the waiting, so the sheet must draw on both lists.
    ReportWasted(CAL, 0);
    ASSERT_TRUE(Waiting(Player(CAL)));
    // In play first, in their list's order, then the waiting.
    std::vector<PlayerInfo*> gathered;
    for (void* p : g_pBleakDB->m_Players)
        gathered.push_back(static_cast<PlayerInfo*>(p));
    for (void* p : m_pServer->m_ConnectedList)
        gathered.push_back(static_cast<PlayerInfo*>(p));
    // The place of a player in the gathering order, which decides between equal points. If the
    // order were Ann, then Bob, both with 3 points, Bob would be listed first.
    const auto position = [&](const PlayerInfo* p) { return std::find(gathered.begin(), gathered.end(), p) - gathered.begin(); };
    const bool annFirst = position(Player(ANN)) > position(Player(BOB));

    std::vector<NetGame::SheetEntry> sheet = Mode()->GatherSheetEntries();
    std::vector<PlayerInfo*> order;
    for (const NetGame::SheetEntry& e : sheet)
        order.push_back(e.player);
    // The host and four clients. Places 2 and 3 belong to the host and "Me", both with 0 points,
    // and are not checked.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], annFirst ? Player(ANN) : Player(BOB)) << "of equal points the later gathered";
    EXPECT_EQ(order[1], annFirst ? Player(BOB) : Player(ANN));
    EXPECT_EQ(order[4], Player(CAL)) << "-3 points, last";
    for (const NetGame::SheetEntry& e : sheet)
        EXPECT_EQ(e.ready, InPlay(e.player) ? 1 : 0) << "without a dedicated server, in play is ready";

    // Many more waiting: the list stops at twenty.
    std::vector<std::unique_ptr<PlayerInfo>> crowd;
    // The crowd has 100 to 129 points, more than any real player, so points alone would give it
    // the whole list.
    for (int i = 0; i < 30; ++i)
    {
        crowd.push_back(std::make_unique<PlayerInfo>());
        crowd.back()->m_iPoints = 100 + i;
        m_pServer->m_ConnectedList.Append(crowd.back().get());
    }
    sheet = Mode()->GatherSheetEntries();
    // The limit applies while gathering, before the sort. Five real players leave room for
    // crowd[0] to crowd[14], whose best has 114 points; crowd[15] has 115 and is still left out,
    // while Cal with -3 keeps its place.
    EXPECT_EQ(sheet.size(), NETGAME_SHEET_MAX);
    // The four in play and Cal are gathered first; the first fifteen of the crowd fill the list.
    EXPECT_EQ(sheet.front().player, crowd[14].get());
    EXPECT_EQ(sheet.back().player, Player(CAL));
    EXPECT_TRUE(std::none_of(sheet.begin(), sheet.end(), [&](const NetGame::SheetEntry& e) { return e.player == crowd[15].get(); }));
    // The connected list holds plain pointers to players that the crowd owns, so they must come
    // out before the crowd is destroyed at the end of the test. The checks above are EXPECTs, so a
    // failure there does not skip this.
    for (const auto& p : crowd)
        m_pServer->m_ConnectedList.Remove(p.get());
}

TEST_F(NetGameTest, AClientReportsItsCollisionsWithBothPlayersAndTheServerReportsNone)
{
    StartServer();
    ClearSent();
    Mode()->CarToCarCollision(Player(ANN)->m_pVehicle, Player(BOB)->m_pVehicle);
    EXPECT_TRUE(ServerSent(NETMSG_CAR_TO_CAR_COLLISION).empty());

    PlayAsClient();
    EXPECT_EQ(Mode()->m_bSpawnNoticed, 1) << "the client heard its spawn";
    // The report carries the two dpids in the order of the arguments, the client's own car first.
    Mode()->CarToCarCollision(m_pLocal->m_pVehicle, Player(ANN)->m_pVehicle);
    const std::vector<NetFakeRecord> sent = Sent(NETMSG_CAR_TO_CAR_COLLISION);
    ASSERT_EQ(sent.size(), 1u);
    PacketReader r = Reader(sent[0]);
    EXPECT_EQ(r.ReadId(), LOCAL);
    EXPECT_EQ(r.ReadId(), ANN);
    // Without a second player there is no dpid to send. The count covers the whole session, so it
    // stays at the one report from before.
    Mode()->CarToCarCollision(m_pLocal->m_pVehicle, nullptr);
    EXPECT_EQ(Sent(NETMSG_CAR_TO_CAR_COLLISION).size(), 1u) << "a car of nobody's is not reported";
}

TEST_F(NetGameTest, TheFinalLineListsBothListsByDpidWithTheRaceStatusOnlyInRaces)
{
    struct Case
    {
        int32_t type;
        int32_t state;
        const char* expected;  // after "local=0x0000000N "
    };
    // Each score reads dpid:points:finish status. Ann is dpid 3 and among the waiting, yet stands
    // between 2 and 4, so the order is by dpid and not by list. The status of "Me" shows as 4 in
    // the races and as 0 in the free-for-all. State 2 makes the knockout race over but not the
    // free-for-all.
    const Case cases[] = {
        {NETGAME_FREE_FOR_ALL, 2, "type=0 over=0 local=0x%08x scores=1:0:0,2:1:0,3:-1:0,4:0:0"},
        {NETGAME_DEATH_RACE, 0, "type=1 over=0 local=0x%08x scores=1:0:0,2:1:4,3:-1:0,4:0:0"},
        {NETGAME_KNOCKOUT_RACE, 2, "type=2 over=1 local=0x%08x scores=1:0:0,2:1:4,3:-1:0,4:0:0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        m_Setup.type = c.type;
        StartServer();
        ReportWasted(ANN, 0);
        Player(LOCAL)->m_iPoints = 1;
        Player(LOCAL)->m_iFinishStatus = FINISH_ALL_LAPS;
        Mode()->m_nState = c.state;
        char expected[160];
        // The case's text is itself the format: its %08x takes the dpid of the machine that writes
        // the line, 1 for the server here and 2 for the client below.
        std::snprintf(expected, sizeof expected, (std::string("netgame: final ") + c.expected).c_str(), 1u);
        EXPECT_EQ(Mode()->FinalLine(), expected);

        PlayAsClient();
        // The server's values were written straight into its own players, so the client's copies
        // need them too. Ann's -1 is not set by hand: it has to come from the wasting that the
        // server sent.
        Player(LOCAL)->m_iPoints = 1;
        Player(LOCAL)->m_iFinishStatus = FINISH_ALL_LAPS;
        Mode()->m_nState = c.state;
        std::snprintf(expected, sizeof expected, (std::string("netgame: final ") + c.expected).c_str(), 2u);
        EXPECT_EQ(Mode()->FinalLine(), expected) << "the same line but for the machine's own dpid";
        EndSession();
    }
}

// A renderer of a display device: the loading screen may wait on it.
class DeviceRender : public RecordingRender
{
public:
    bool IsSoftware() override { return false; }
};

TEST_F(NetGameTest, AClientKeepsItsLoadingScreenUntilItHearsItsSpawn)
{
    struct Case
    {
        const char* what;
        bool noticed;
        bool early;
        bool serverQuit;
        bool software;
        bool kept;
    };
    // The screen is kept only when nothing speaks against it: no spawn heard during the load or
    // before it, a server still there, and a renderer that is not software. Each of the other
    // cases changes just one of these.
    const Case cases[] = {
        {"the spawn came during the load", true, false, false, false, false},
        {"no spawn yet", false, false, false, false, true},
        {"the spawn came before the mode was made", false, true, false, false, false},
        {"the server has quit", false, false, true, false, false},
        {"the software renderer never waits", false, false, false, true, false},
    };
    StartServer();
    PlayAsClient();
    TaskList tasks;
    ScopedGlobal<TaskList*> useTasks(kzGame::s_pTaskList, &tasks);
    // One module with null functions, so that LoadLevel runs through its steps without loading
    // anything. The array must outlive the scope below, whose span points into it.
    const kzGame::TLevelModule nothing[] = {{"nothing", nullptr, nullptr}};
    ScopedGlobal useModules(kzGame::s_LevelModules, std::span<const kzGame::TLevelModule>(nothing));
    ScopedGlobal<uint8_t> network(kzGame::s_bNetworkGame, 1);
    ScopedGlobal<uint8_t> loaded(kzGame::s_bLevelLoaded);
    DeviceRender device;
    RecordingRender software;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScopedGlobal<TRender*> useRender(g_pRender, c.software ? static_cast<TRender*>(&software) : &device);
        // All three flags are written in every case, since the one before leaves its own values
        // behind.
        Mode()->m_bSpawnNoticed = c.noticed ? 1 : 0;
        net_bEarlySpawn = c.early ? 1 : 0;
        m_pClient->m_bServerQuit = c.serverQuit ? 1 : 0;
        ASSERT_TRUE(kzGame::LoadLevel());
        EXPECT_EQ(tasks.FindById(TASK_LOAD_SCRIPT) != nullptr, c.kept);
        EXPECT_EQ(tasks.FindById(TASK_NET_KEEP_ALIVE), nullptr) << "the game's tick updates the network now";
        // The load uses the early notice up. Left set, it would take down the next level's loading
        // screen before that level's spawn was heard.
        EXPECT_EQ(net_bEarlySpawn, 0);
        EXPECT_EQ(TLex::s_ProgressHook, nullptr);
        if (c.kept)
        {
            Mode()->OnSpawnNotice();
            EXPECT_EQ(tasks.FindById(TASK_LOAD_SCRIPT), nullptr) << "the spawn notice takes it down";
            EXPECT_EQ(Mode()->m_bSpawnNoticed, 1);
        }
        // A task left over from this case would be found by the next one and taken for its own.
        tasks.RemoveAll();
    }
    m_pClient->m_bServerQuit = 0;
}

// The text a renderer of glyph rectangles was given, read back: a text ends where the pen jumps or
// the font changes. The fonts' glyphs are 8 x 16 and each one's u is its character code / 256.
class TextRender : public RecordingRender
{
public:
    struct Text
    {
        std::string text;
        std::string font;
        float x, y;
        uint32_t colour;
    };
    // Makes a new record on every call and remembers the name it was loaded under, which is how
    // DrawRect2D later knows the font. The records are held by unique_ptr, so their addresses, the
    // keys of m_Names, stay valid while the vector grows.
    TTextureRecord* LoadTexture(const char* name) override
    {
        m_Records.push_back(std::make_unique<TTextureRecord>());
        m_Records.back()->refCount = 1;
        RegisterTexture(m_Records.back().get(), int32_t(m_Records.size()) + 10);
        m_Names[m_Records.back().get()] = name;
        return m_Records.back().get();
    }
    // Takes one glyph per rectangle. The first corner starts with 4 bytes of colour, then its u as
    // a float. A glyph joins the last text if it has the same font and row and begins where the
    // last one ended: after one at x = 80, 8 wide, the next must be at 88.
    void DrawRect2D(float x, float y, float w, float /*h*/, const void* corners) override
    {
        // A rectangle whose texture was not loaded through this renderer is no glyph and is left
        // out of the texts.
        const auto it = m_Names.find(GetTexture());
        if (it == m_Names.end())
            return;
        const uint8_t* c = static_cast<const uint8_t*>(corners);
        uint32_t colour = 0;
        float u = 0.0f;
        std::memcpy(&colour, c, 4);
        std::memcpy(&u, c + 4, 4);
        // Rounded, not cut off: the font file holds six decimals, so 'A' (65) is stored as
        // 0.253906, which times 256 gives 64.99994. Cutting that off would read it as '@'.
        const char ch = char(int(std::lround(u * 256.0f)));
        // The check for an empty list comes first: after a test clears the texts, the last pen
        // position is still the old one and there is no text to append to.
        if (!texts.empty() && m_LastFont == it->second && std::fabs(m_LastY - y) < 0.01f && std::fabs(m_LastEnd - x) < 0.01f)
            texts.back().text += ch;
        else
            texts.push_back(Text{std::string(1, ch), it->second, x, y, colour});
        m_LastFont = it->second;
        m_LastY = y;
        m_LastEnd = x + w;
    }
    // Finds the first text that matches as a whole. The pointer goes into texts, so it must not be
    // used after the next drawing.
    const Text* Find(const std::string& text) const
    {
        for (const Text& t : texts)
            if (t.text == text)
                return &t;
        return nullptr;
    }
    std::vector<std::string> Strings() const
    {
        std::vector<std::string> out;
        for (const Text& t : texts)
            out.push_back(t.text);
        return out;
    }
    std::vector<Text> texts;

private:
    std::vector<std::unique_ptr<TTextureRecord>> m_Records;
    std::map<const TTextureRecord*, std::string> m_Names;
    std::string m_LastFont;
    float m_LastY = 0.0f;
    float m_LastEnd = 0.0f;
};

// The sheets and the list drawn with the game's three fonts on a 640 x 480 screen.
class NetGameDrawTest : public NetGameTest
{
protected:
    // One line per printable character, 32 to 126, with its code, texture corners and size, closed
    // by -1. All three fonts get the same glyphs, so only the texture's name tells them apart.
    void WriteAssets() override
    {
        std::string font;
        for (int c = 32; c < 127; ++c)
            font += std::to_string(c) + " " + std::to_string(c / 256.0) + " 0.0 " + std::to_string((c + 1) / 256.0) +
                    " 0.1 8 16\n";
        font += "-1\n";
        for (const char* name : {"HandelSMALL_Hud", "handelLarge", "LucidaConsole6x10"})
            Put(std::string(name) + ".ftc", font);
    }
    // After a side starts: the fonts over its assets.
    void UseFonts()
    {
        m_Render.Initialize(640, 480, 32);
        // The old scope must end before the new one is made. With the assignment alone, the new
        // scope would be built first, and the old one would then put its saved renderer back over
        // it.
        m_UseRender.reset();
        m_UseRender = std::make_unique<ScopedGlobal<TRender*>>(g_pRender, &m_Render);
        m_pFonts.clear();
        m_UseFonts.clear();
        const std::pair<int, const char*> fonts[] = {{0, "HandelSMALL_Hud"}, {1, "handelLarge"}, {3, "LucidaConsole6x10"}};
        for (const auto& [index, name] : fonts)
        {
            m_pFonts.push_back(std::make_unique<TFont>(&m_Render, name));
            m_UseFonts.push_back(std::make_unique<ScopedGlobal<TFont*>>(kzGame::s_pFonts[index], m_pFonts.back().get()));
        }
    }
    // Clears the texts first, so the result is one drawing of the sheet and nothing from the one
    // before.
    std::vector<std::string> DrawSheet()
    {
        m_Render.texts.clear();
        Mode()->DrawScoreSheet();
        return m_Render.Strings();
    }
    static bool Has(const std::vector<std::string>& texts, const std::string& text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // The fonts and the renderer go back before the side stops: that clears the renderer the side
    // set, which the restore would otherwise set again after the fixture is gone.
    void TearDown() override
    {
        // The font slots are restored before the fonts are destroyed, so that no slot is left
        // pointing at a font that is gone.
        m_UseFonts.clear();
        m_pFonts.clear();
        m_UseRender.reset();
        NetGameTest::TearDown();
    }
    // Declared before the scopes and the fonts that point to it, so it is destroyed after them.
    TextRender m_Render;
    std::unique_ptr<ScopedGlobal<TRender*>> m_UseRender;
    std::vector<std::unique_ptr<TFont>> m_pFonts;
    std::vector<std::unique_ptr<ScopedGlobal<TFont*>>> m_UseFonts;
};

TEST_F(NetGameDrawTest, TheSheetShowsTheScoresThenTheFinalScoresWithTheHintsOfEachSide)
{
    StartServer();
    UseFonts();
    Player(ANN)->m_DriverName = std::string(30, 'A').c_str();
    std::vector<std::string> texts = DrawSheet();
    ASSERT_NE(m_Render.Find("STR_NetScores"), nullptr);
    // The text is 13 glyphs of 8, so 104 wide, and starts at (640 - 104) / 2 = 268.
    EXPECT_FLOAT_EQ(m_Render.Find("STR_NetScores")->x, float((640 - 13 * 8) / 2)) << "centred";
    EXPECT_FLOAT_EQ(m_Render.Find("STR_NetScores")->y, 20.0f);
    ASSERT_NE(m_Render.Find("STR_NetPressSpace"), nullptr);
    EXPECT_FLOAT_EQ(m_Render.Find("STR_NetPressSpace")->y, 416.0f);
    EXPECT_FALSE(Has(texts, "STR_HitEscapeToQuit"));
    // Points, name and car of each: the name column is 192 wide, a longer name is cut to it.
    const TextRender::Text* me = m_Render.Find("Me");
    ASSERT_NE(me, nullptr);
    // The left edge at 80, the points column of 64 and a gap of 20 put the names at 164.
    EXPECT_FLOAT_EQ(me->x, 80.0f + 64.0f + 20.0f);
    EXPECT_EQ(me->colour, 0xFF00FF5Bu) << "in play: ready";
    // 192 / 8 = 24 glyphs fit the name column, so 24 of the 30 letters are left.
    EXPECT_TRUE(Has(texts, std::string(24, 'A')));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "DemoCar"), 4);
    const TextRender::Text* car = m_Render.Find("DemoCar");
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(car->x, 164.0f + 192.0f + 20.0f);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "0"), 4) << "every player's points";

    Mode()->EndGame();
    texts = DrawSheet();
    EXPECT_TRUE(Has(texts, "STR_NetFinalScores"));
    ASSERT_NE(m_Render.Find("STR_NetPressSpace"), nullptr) << "the server may go on";
    // The hint moves up by 28, from 416 to 388, because the line about quitting now takes the
    // lowest place.
    EXPECT_FLOAT_EQ(m_Render.Find("STR_NetPressSpace")->y, 388.0f);
    ASSERT_NE(m_Render.Find("STR_HitEscapeToQuit"), nullptr);
    EXPECT_EQ(m_Render.Find("STR_HitEscapeToQuit")->font, "HandelSMALL_Hud");
    EXPECT_FLOAT_EQ(m_Render.Find("STR_HitEscapeToQuit")->y, 416.0f);

    Mode()->ExitScoreSheet();
    texts = DrawSheet();
    // The whole list is compared, so no score, name or hint may be drawn beside this one line. It
    // stands in the middle of the screen: (480 - 16) / 2 = 232.
    EXPECT_EQ(texts, std::vector<std::string>{"STR_NetGoingToNextLevel"});
    EXPECT_FLOAT_EQ(m_Render.texts[0].y, 232.0f);
    m_UseFonts.clear();
    m_pFonts.clear();

    // A client at the end of the same game (its own rules end it as the server's do): the final
    // sheet waits for the server.
    EndSession();
    StartServer();
    PlayAsClient();
    Mode()->EndGame();
    // Called again only after the client's side is up, because the fonts are read from the assets
    // of the side that is running.
    UseFonts();
    texts = DrawSheet();
    EXPECT_TRUE(Has(texts, "STR_NetFinalScores"));
    EXPECT_TRUE(Has(texts, "STR_NetWaitingForServer"));
    EXPECT_TRUE(Has(texts, "Me")) << "the client's own name";
    EXPECT_FALSE(Has(texts, "STR_NetPressSpace"));
    m_UseFonts.clear();
    m_pFonts.clear();
}

TEST_F(NetGameDrawTest, TheListShowsThoseInPlayByPointsWithTheirHealthThenTheWaiting)
{
    StartServer();
    UseFonts();
    // Gives Ann 1 point and puts Bob among the waiting, so the list has both its parts and a clear
    // first line.
    ReportWasted(BOB, ANN);
    Player(LOCAL)->m_pNetPlayer->m_fLatency = 0.6f;
    m_Render.texts.clear();
    const float below = Mode()->DrawScoreList(10.0f, 150.0f);
    std::vector<std::string> lines = m_Render.Strings();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "1  Ann 100%") << "the most points first";
    EXPECT_EQ(lines[3], "0  Bob") << "the waiting after those in play, without health";
    for (const TextRender::Text& t : m_Render.texts)
        EXPECT_EQ(t.font, "LucidaConsole6x10");
    EXPECT_FLOAT_EQ(m_Render.texts[0].x, 10.0f);
    EXPECT_FLOAT_EQ(m_Render.texts[0].y, 150.0f);
    EXPECT_EQ(m_Render.texts[0].colour, 0xFF22FF22u);
    // Looked up by its text, since "Me" and the host have equal points and either may come first.
    // Its 0.6 s of latency is over the limit of half a second.
    const TextRender::Text* lagging = m_Render.Find("0  Me 100%");
    ASSERT_NE(lagging, nullptr);
    EXPECT_EQ(lagging->colour, 0xFFFFBB33u) << "a lag over half a second";
    // The last line is Bob's: the waiting are drawn in the same colour as a lagging player.
    EXPECT_EQ(m_Render.texts[3].colour, 0xFFFFBB33u);
    // The list returns where the next thing may be drawn: four lines of 16 and a gap of 4 below
    // 150 make 218.
    EXPECT_FLOAT_EQ(below, 150.0f + 4.0f * 16.0f + 4.0f);
    m_UseFonts.clear();
    m_pFonts.clear();
}
}  // namespace
