// Fox'n'Hounds on a server with three clients and on a client fed what that server sent: the draw of
// the fox, tags and their grace time, the recovery bonus, a new fox when the fox is wasted or leaves,
// the fox's win, and the client's handling of the fox messages.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/hud/HudMessages.h"
#include "Core/hud/TRadar.h"
#include "Network/NetGame_FoxNHounds.h"
#include "Network/NetGame_FreeForAll.h"
#include "library/dynamics/TRigidBody.h"
#include "tests/common/HudTexts.h"
#include "vehicles/CarDriver.h"
#include "tests/network/ModeFixture.h"

using namespace modetest;
using clienttest::Bytes;

namespace
{
// Runs Fox'n'Hounds rounds on a server and then checks that a client reaches the same state. Tests
// adjust m_Setup before StartServer, since it reads the mode and limits from there, then get a fox
// by a real draw or by MakeFox, move time with Play and inject client messages. Results are read
// from the mode's own fields and from the recorded outgoing messages. After PlayAsClient the same
// accessors, Fox(), Player() and m_pLocal, refer to the client's side, so server values needed
// later must be saved first.
class FoxTest : public ModeFixture
{
protected:
    FoxTest()
    {
        m_Setup.type = NETGAME_FOX_N_HOUNDS;
        // One minute makes the fox's clock 60 s, the number that MakeFox and the tests'
        // expectations rely on.
        m_Setup.timeLimitMinutes = 1;
    }
    void MakeMode() override
    {
        // The global owns the mode through a raw pointer, so the old one is freed before it is
        // replaced. A mode pointer saved earlier dangles after this.
        delete kzGame::s_pNetGame;
        kzGame::s_pNetGame = new NetGame_FoxNHounds();
    }
    NetGame_FoxNHounds* Fox() const { return ModeAs<NetGame_FoxNHounds>(); }
    // The ticker from here on.
    void WatchTicker()
    {
        m_pHud = std::make_unique<THudMessages>(nullptr, 640, 480);
        g_pHudMessages = m_pHud.get();
    }
    // Matches a whole ticker line, not a part of it. WatchTicker must have run first, because
    // m_pHud is null until then.
    bool TickerHas(const std::string& line) const
    {
        for (const std::string& t : TickerTexts(*m_pHud))
            if (t == line)
                return true;
        return false;
    }
    std::unique_ptr<THudMessages> m_pHud;
    // Declared after m_pHud so that it is destroyed first: the global gets its old value back
    // before the HUD it pointed to is freed.
    ScopedGlobal<THudMessages*> m_KeepHud{g_pHudMessages};
    void Play(float seconds, float step = 0.5f)
    {
        // The small slack keeps rounding from adding a tick when the step is not exact in binary,
        // such as 0.1. With the default step, Play(5.5f) makes 11 ticks.
        for (float t = 0.0f; t < seconds - 1e-4f; t += step)
        {
            // Time moves before the tick, so the mode already sees the new time while it handles
            // the step.
            AdvanceTime(step);
            Mode()->Tick(step);
        }
    }
    // The fox the server named in its newest message 39 (0 for none).
    uint32_t LastAssigned(uint32_t to = LOCAL) const
    {
        const std::vector<NetFakeRecord> sent = ServerSentTo(to, NETMSG_ASSIGN_THE_FOX);
        // No message at all must differ from a message that says there is no fox, which carries 0.
        if (sent.empty())
            return 0xFFFFFFFFu;
        PacketReader r = Reader(sent.back());
        return r.ReadId();
    }
    // A missing player gives 0, the same value message 39 uses for no fox, so the two can be
    // compared directly.
    static uint32_t DpidOf(const PlayerInfo* p) { return p != nullptr && p->m_pNetPlayer != nullptr ? p->m_pNetPlayer->m_dpid : 0; }
    // Makes the player the fox being hunted, as a draw would.
    void MakeFox(uint32_t dpid)
    {
        // Sets the server's state only: no message 39 goes out and nothing is announced. A test
        // that replays to a client needs a real draw or a tag afterwards.
        Fox()->m_pFoxPlayer = Player(dpid);
        Fox()->m_nState = NetGame_FoxNHounds::STATE_HUNTING;
        Fox()->m_fTimeRemaining = 60.0f;
    }
    // A client reports its car hitting another.
    void Ram(uint32_t from, uint32_t other)
    {
        FromClient(from, Bytes(NETMSG_CAR_TO_CAR_COLLISION).U32(from).U32(other).Data());
    }
};

TEST_F(FoxTest, AfterTheWaitTheServerPicksAFoxInPlayAndEveryClientHuntsTheSameOne)
{
    StartServer();
    EXPECT_EQ(Fox()->m_nState, NetGame_FoxNHounds::STATE_WAITING);
    EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, 5.0f);
    EXPECT_FALSE(Fox()->ShowTimer());
    ClearSent();
    // The wait ends at 5 s, and the extra half second makes sure the draw has happened. The new
    // clock may have lost up to one 0.5 s step by then, hence the 0.51 tolerance below.
    Play(5.5f);
    ASSERT_NE(Fox()->m_pFoxPlayer, nullptr);
    EXPECT_TRUE(InPlay(Fox()->m_pFoxPlayer));
    EXPECT_EQ(Fox()->m_nState, NetGame_FoxNHounds::STATE_HUNTING);
    EXPECT_TRUE(Fox()->ShowTimer());
    EXPECT_NEAR(Fox()->m_fTimeRemaining, 60.0f, 0.51f) << "the fox's clock is the time limit";
    const uint32_t fox = DpidOf(Fox()->m_pFoxPlayer);
    for (uint32_t dpid : {LOCAL, ANN, BOB})
        EXPECT_EQ(LastAssigned(dpid), fox) << dpid;

    PlayAsClient();
    ASSERT_NE(Fox(), nullptr);
    EXPECT_EQ(Fox()->m_nState, NetGame_FoxNHounds::STATE_HUNTING);
    ASSERT_NE(Fox()->m_pFoxPlayer, nullptr);
    EXPECT_EQ(DpidOf(Fox()->m_pFoxPlayer), fox);
    // The client starts a full clock of its own when it learns of the fox, so the value is exact
    // here.
    EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, 60.0f);
}

TEST_F(FoxTest, ADedicatedServersOwnPlayerIsNeverTheFoxAndTheOthersAreDrawnEvenly)
{
    m_Setup.dedicated = true;
    StartServer();
    // Without this check, the server's absence from the draws could merely mean that it was not in
    // play.
    ASSERT_TRUE(InPlay(m_pLocal)) << "the server's own player counts in play";
    std::map<uint32_t, int> drawn;
    constexpr int DRAWS = 600;
    for (int i = 0; i < DRAWS; ++i)
    {
        // Clearing the fox makes each round a first draw, not a handover from the previous fox.
        Fox()->m_pFoxPlayer = nullptr;
        Fox()->AssignTheFox();
        ASSERT_NE(Fox()->m_pFoxPlayer, nullptr);
        ++drawn[DpidOf(Fox()->m_pFoxPlayer)];
    }
    EXPECT_EQ(drawn.count(SERVER), 0u);
    // Three players, 200 each on average: a draw that skipped one or doubled another is far off.
    for (uint32_t dpid : {LOCAL, ANN, BOB})
    {
        // The accepted range is 141 to 259. The standard deviation of a fair draw is about 11.5,
        // so chance hardly ever leaves it, while a player drawn twice as often as the others would
        // average 300. One who is never drawn reads as 0 from the map.
        EXPECT_GT(drawn[dpid], DRAWS / 3 - 60) << dpid;
        EXPECT_LT(drawn[dpid], DRAWS / 3 + 60) << dpid;
    }
}

TEST_F(FoxTest, WithFewerThanTwoPlayersToHuntTheServerWaitsAndTellsTheClientsThereIsNoFox)
{
    // The dedicated server's own player cannot be the fox, so one client leaves too few players
    // for a hunt.
    m_Setup.dedicated = true;
    m_Setup.clients = 1;
    StartServer();
    ClearSent();
    Play(5.5f);
    EXPECT_EQ(Fox()->m_pFoxPlayer, nullptr);
    EXPECT_EQ(Fox()->m_nState, NetGame_FoxNHounds::STATE_WAITING);
    EXPECT_NEAR(Fox()->m_fTimeRemaining, 5.0f, 0.51f) << "the next try is 5 s on";
    // 0 proves that a message was sent; silence would give 0xFFFFFFFF.
    EXPECT_EQ(LastAssigned(), 0u);

    PlayAsClient();
    EXPECT_EQ(Fox()->m_pFoxPlayer, nullptr);
    EXPECT_EQ(Fox()->m_nState, NetGame_FoxNHounds::STATE_WAITING);
    EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, 5.0f);
}

TEST_F(FoxTest, ATagMakesTheRammedOrRammingHoundTheFoxButASecondWithinThreeSecondsIsIgnored)
{
    StartServer();
    WatchTicker();
    MakeFox(ANN);
    // Runs the clock down to about 50 s, so that a restart at 60 can be told from a clock left
    // alone.
    Play(10.0f);
    ClearSent();
    struct Step
    {
        const char* what;
        float wait;
        uint32_t from, other;
        uint32_t fox;
        bool announced;
    };
    // The rows run in order and build on each other. The tag in row two starts the grace time; row
    // three comes 2 s later and is ignored, row four at 2 + 1.5 = 3.5 s and counts. It comes only
    // 1.5 s after the ignored ram, so an ignored ram must not renew the grace time.
    const Step steps[] = {
        {"two hounds collide", 0.0f, LOCAL, BOB, ANN, false},
        {"the fox rams a hound", 0.0f, ANN, BOB, BOB, true},
        {"a hound rams the new fox 2 s later", 2.0f, LOCAL, BOB, BOB, false},
        {"a hound rams the fox 3.5 s after the tag", 1.5f, LOCAL, BOB, LOCAL, true},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        // Time moves without a tick, so the grace time passes while the fox's clock stands still
        // and can be compared exactly.
        AdvanceTime(s.wait);
        const float clock = Fox()->m_fTimeRemaining;
        const size_t before = ServerSentTo(LOCAL, NETMSG_ASSIGN_THE_FOX).size();
        Ram(s.from, s.other);
        EXPECT_EQ(Fox()->m_pFoxPlayer, Player(s.fox));
        EXPECT_EQ(ServerSentTo(LOCAL, NETMSG_ASSIGN_THE_FOX).size(), before + (s.announced ? 1 : 0));
        if (s.announced)
        {
            EXPECT_EQ(LastAssigned(), s.fox);
            EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, 60.0f) << "a new fox's clock starts again";
            EXPECT_TRUE(TickerHas(Player(s.fox)->m_DriverName.c_str() + std::string("STR_FoxNHounds_IsTheFox")));
        }
        else
            EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, clock);
    }

    PlayAsClient();
    EXPECT_EQ(Fox()->m_pFoxPlayer, m_pLocal) << "the client hunts the server's fox: itself";
}

TEST_F(FoxTest, TheFoxCarriesARadarMarkerAboveItsCarWhileThereIsOne)
{
    StartServer();
    MakeFox(ANN);
    Play(0.5f);
    TRadarMarker* marker = Fox()->m_pFoxMarker;
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->type, 31);
    EXPECT_EQ(marker->flags, 3) << "kept on the radar's rim while out of range";
    const Vec3 car = Player(ANN)->m_pVehicle->m_Car.m_pBody->m_pose.pos;
    EXPECT_FLOAT_EQ(marker->position.x, car.x);
    EXPECT_GT(marker->position.y, car.y) << "at the car's top";

    Fox()->m_pFoxPlayer = nullptr;
    // The marker follows the fox only when the mode ticks, so one step is needed after the fox is
    // cleared.
    Play(0.5f);
    EXPECT_EQ(Fox()->m_pFoxMarker, nullptr) << "no fox, no marker";
}

TEST_F(FoxTest, TheFoxsRecoveryGivesItTenSecondsMoreOnBothSides)
{
    StartServer();
    MakeFox(ANN);
    Play(10.0f);
    const float clock = Fox()->m_fTimeRemaining;
    FromClient(BOB, Bytes(NETMSG_RECOVER).U32(BOB).Data());
    EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, clock) << "a hound's recovery";
    FromClient(ANN, Bytes(NETMSG_RECOVER).U32(ANN).Data());
    EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, clock + 10.0f) << "the fox's recovery";

    // MakeFox told nobody, so a real draw is made to give the client a fox. It is random, which is
    // why the hound below is chosen by who the fox turned out to be.
    Fox()->m_pFoxPlayer = nullptr;
    Fox()->AssignTheFox();
    PlayAsClient();
    PlayerInfo* fox = Fox()->m_pFoxPlayer;
    ASSERT_NE(fox, nullptr);
    const uint32_t hound = fox == Player(ANN) ? BOB : ANN;
    FromServer(Bytes(NETMSG_RECOVER).U32(hound).Data());
    EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, 60.0f);
    // The draw may fall on the local player, and the bonus is then not checked on the client.
    // Otherwise 60 + 10 = 70 shows that the bonus is not capped at the time limit.
    if (fox != m_pLocal)
    {
        FromServer(Bytes(NETMSG_RECOVER).U32(DpidOf(fox)).Data());
        EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, 70.0f);
    }
}

TEST_F(FoxTest, TheFoxBeingWastedOrLeavingPicksANewFoxWithAFreshClock)
{
    for (const bool leaves : {false, true})
    {
        SCOPED_TRACE(leaves ? "the fox leaves" : "the fox is wasted");
        StartServer();
        MakeFox(ANN);
        // Leaves about 40 s on the clock, so the 60 expected below can only come from a restart.
        Play(20.0f);
        ClearSent();
        if (leaves)
            m_pServer->DestroyPlayer(ANN);
        else
            ReportWasted(ANN, BOB);
        PlayerInfo* fox = Fox()->m_pFoxPlayer;
        ASSERT_NE(fox, nullptr);
        EXPECT_NE(DpidOf(fox), ANN);
        EXPECT_TRUE(InPlay(fox));
        EXPECT_FLOAT_EQ(Fox()->m_fTimeRemaining, 60.0f);
        EXPECT_EQ(LastAssigned(), DpidOf(fox));
        // Ends the round by hand so that the next StartServer begins afresh. The framework calls
        // TearDown once more after the test, so it must tolerate being called again.
        TearDown();
    }
}

TEST_F(FoxTest, WhenTheFoxsClockRunsOutTheFoxWinsAPointAndTheGameEndsEverywhere)
{
    StartServer();
    MakeFox(BOB);
    ClearSent();
    Play(61.0f);
    EXPECT_EQ(Fox()->m_bGameOver, 1);
    EXPECT_EQ(Fox()->m_pFoxPlayer, nullptr);
    // The ticks go on for about a second after the win, so a count of one also shows that the win
    // is not announced again.
    ASSERT_EQ(ServerSentTo(LOCAL, NETMSG_FOX_IS_THE_WINNER).size(), 1u);
    EXPECT_EQ(Reader(ServerSentTo(LOCAL, NETMSG_FOX_IS_THE_WINNER)[0]).ReadId(), BOB);
    EXPECT_EQ(Player(BOB)->m_iPoints, 1);
    for (uint32_t dpid : {LOCAL, ANN})
        EXPECT_EQ(Player(dpid)->m_iPoints, 0) << dpid;
    EXPECT_EQ(m_pLocal->m_iPoints, 0);
    // The final sheet may stay up: no new fox is drawn, nobody scores again.
    ClearSent();
    // Longer than a 5 s wait plus a 60 s hunt, so a second round would have had time to start and
    // score.
    Play(70.0f);
    EXPECT_EQ(Fox()->m_pFoxPlayer, nullptr);
    EXPECT_TRUE(ServerSent(NETMSG_ASSIGN_THE_FOX).empty());
    EXPECT_EQ(Player(BOB)->m_iPoints, 1);

    PlayAsClient();
    EXPECT_EQ(Fox()->m_bGameOver, 1);
    EXPECT_EQ(Fox()->m_pFoxPlayer, nullptr);
    EXPECT_EQ(Player(BOB)->m_iPoints, 1);
    // On the client m_pLocal is the player LOCAL, so the server's own player is now looked up by
    // its id.
    for (uint32_t dpid : {SERVER, ANN})
        EXPECT_EQ(Player(dpid)->m_iPoints, 0) << dpid;
    EXPECT_EQ(m_pLocal->m_iPoints, 0);
}

TEST_F(FoxTest, AClientActsOnlyOnFoxMessagesThatNameKnownPlayers)
{
    StartServer();
    PlayAsClient();
    NetGame_FoxNHounds* fox = Fox();
    fox->ClientAssignTheFox(Player(ANN));
    struct Case
    {
        const char* what;
        std::vector<uint8_t> message;
        const PlayerInfo* fox;
        int32_t state;
        uint8_t over;
    };
    // The rows share one mode, so those to be skipped come first and must leave Ann as the fox, in
    // state 1. An id of 0 is valid when assigning, where it clears the fox and gives state 0, but
    // is refused as a winner. The last row shows that a winner is accepted even with no fox set.
    const Case cases[] = {
        {"an unknown fox", Bytes(NETMSG_ASSIGN_THE_FOX).U32(77).Data(), Player(ANN), 1, 0},
        {"a truncated message", Bytes(NETMSG_ASSIGN_THE_FOX).U8(2).Data(), Player(ANN), 1, 0},
        {"an unknown winner", Bytes(NETMSG_FOX_IS_THE_WINNER).U32(77).Data(), Player(ANN), 1, 0},
        {"no winner", Bytes(NETMSG_FOX_IS_THE_WINNER).U32(0).Data(), Player(ANN), 1, 0},
        {"a known fox", Bytes(NETMSG_ASSIGN_THE_FOX).U32(BOB).Data(), Player(BOB), 1, 0},
        {"no fox", Bytes(NETMSG_ASSIGN_THE_FOX).U32(0).Data(), nullptr, 0, 0},
        {"the winner", Bytes(NETMSG_FOX_IS_THE_WINNER).U32(BOB).Data(), nullptr, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FromServer(c.message);
        EXPECT_EQ(fox->m_pFoxPlayer, c.fox);
        EXPECT_EQ(fox->m_nState, c.state);
        EXPECT_EQ(fox->m_bGameOver, c.over);
    }
    // 77 is 0x4d, the unknown id from the first row.
    EXPECT_TRUE(Logged("NETMSG_ASSIGN_THE_FOX for unknown player 0x0000004d - skipped"));
}

TEST_F(FoxTest, AFoxWhoLeavesIsForgottenOnTheClientToo)
{
    StartServer();
    PlayAsClient();
    Fox()->ClientAssignTheFox(Player(ANN));
    System(NET_SYS_DESTROY_PLAYER, ANN);
    // The notice that Ann has gone takes effect only when the client handles its incoming messages
    // here.
    m_pClient->Update();
    EXPECT_EQ(Player(ANN), nullptr);
    EXPECT_EQ(Fox()->m_pFoxPlayer, nullptr) << "no pointer to the freed record is kept";
}

TEST_F(FoxTest, AnotherModeSkipsTheFoxMessages)
{
    m_Setup.type = NETGAME_FREE_FOR_ALL;
    StartServer();
    PlayAsClient();
    // This fixture's MakeMode builds a Fox'n'Hounds game whatever type m_Setup holds, so the other
    // mode has to be put in by hand.
    delete kzGame::s_pNetGame;
    kzGame::s_pNetGame = new NetGame_FreeForAll();
    FromServer(Bytes(NETMSG_FOX_IS_THE_WINNER).U32(ANN).Data());
    // The winner message must leave the other mode running, not end its game.
    EXPECT_EQ(Mode()->m_bGameOver, 0);
    EXPECT_TRUE(Logged("NETMSG_FOX_IS_THE_WINNER without a Fox'n'Hounds game - skipped"));
}
}  // namespace
