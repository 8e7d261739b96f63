// Hot Nut on both sides of a scripted session: the fuse's marks, a holder's whole fuse and the blow-up
// the client replays, passes by ramming and their quiet time, the draw among the players a dedicated
// server may give the nut to, a holder leaving or wasted, a head-on that wastes both cars, the end of
// the game, the client's refusal of unknown players and the server-only operations.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Network/NetGame_HotNut.h"
#include "library/scene/THierarchy.h"
#include "tests/network/BombModeFixture.h"

namespace modetest
{
namespace
{
using HotNut = NetGame_HotNut;

// Plays NetGame_HotNut through the fixture's scripted session. StartHotNut sets up and starts the
// server, FirstNut runs the waiting time out until a holder is drawn, and the tests then act on
// the server's game and check its fields and the messages it sent. Tests that call PlayAsClient go
// on to check the client's state, so server checks must come before that call. GiveNutTo writes
// the holder alone: it sends no message and leaves the state and the fuse as they were, so a nut
// must already be out for it to act like a pass.
class HotNutTest : public BombModeFixture<NetGame_HotNut>
{
protected:
    // A one-minute fuse.
    void StartHotNut()
    {
        // The setup has to be filled in before StartServer. The one-minute limit is what the tests
        // later meet as a fuse of 60.0.
        m_Setup.type = NETGAME_HOT_NUT;
        m_Setup.useTimeLimit = true;
        m_Setup.timeLimitMinutes = 1;
        StartServer();
    }
    // The 15 s before the first nut run out.
    void FirstNut()
    {
        // The two ticks add up to only 0.08 s, so it is the clock moved by AdvanceTime that runs
        // the wait out; the extra 0.1 s puts it clearly past the limit.
        Game()->Tick(0.04f);
        AdvanceTime(HotNut::NEXT_NUT + 0.1f);
        Game()->Tick(0.04f);
        ASSERT_EQ(Game()->m_nState, 1);
        ASSERT_NE(Game()->m_pNutHolder, nullptr);
    }
    // The holder of the nut, handed to the player at once as a pass would.
    void GiveNutTo(PlayerInfo* p) { Game()->m_pNutHolder = p; }
};

TEST(HotNutFuse, AStepPaysTheHighestMarkItCrossesAndNoOther)
{
    struct Case
    {
        float before, after;
        int32_t points;
    };
    // A mark counts when before lies above it and after is on or below it: 41 to 40 pays, 40 to 39
    // does not pay again. When a step crosses several, the highest decides: 1.5 to 0.5 pays the 5
    // points of the last mark, but 2.5 to 0.5 meets a 1-point mark first and pays just 1.
    const Case cases[] = {
        {41.0f, 40.0f, 1}, {40.5f, 39.0f, 1}, {40.0f, 39.0f, 0}, {21.0f, 9.0f, 1},  {10.5f, 4.0f, 1},
        {2.5f, 0.5f, 1},   {1.5f, 0.5f, 5},   {1.0f, 0.0f, 0},   {0.9f, 0.5f, 0},  {45.0f, 0.0f, 1},
        {3.0f, 3.0f, 0},   {60.0f, 41.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotNut::FusePoints(c.before, c.after), c.points) << c.before << " -> " << c.after;
}

TEST_F(HotNutTest, AHolderFrom45sToTheEndCollectsTenThenLosesNineAndTheClientSeesTheBlast)
{
    StartHotNut();
    WatchTicker();
    FirstNut();
    PlayerInfo* holder = Game()->m_pNutHolder;
    const uint32_t holderDpid = DpidOf(holder);
    EXPECT_TRUE(TickerHas(std::string(holder->m_DriverName.c_str()) + "STR_HotNut_HasTheHotNut"));
    EXPECT_EQ(DpidsSentToMe(NETMSG_GOT_NUT), std::vector<uint32_t>{holderDpid});
    EXPECT_EQ(Game()->m_fTimeRemaining, 60.0f);
    EXPECT_TRUE(Game()->ShowTimer());

    // Starting at 45 keeps the whole run of marks ahead, since the first one lies at 40.
    Game()->m_fTimeRemaining = 45.0f;
    int32_t most = 0;
    // The 45 s left take about 180 steps of 0.25 s. The bound of 200 ends the loop even if the nut
    // never blows up.
    for (int i = 0; i < 200 && Game()->m_nState == 1; ++i)
    {
        AdvanceTime(0.25f);
        Game()->Tick(0.25f);
        // The peak is kept because the blow-up takes its points within the last tick: 10
        // collected, less 9, leaves the 1 checked below.
        most = std::max(most, holder->m_iPoints);
    }
    EXPECT_EQ(most, 10);
    EXPECT_EQ(holder->m_iPoints, 1);
    EXPECT_EQ(Game()->m_nState, 0);
    EXPECT_EQ(Game()->m_pNutHolder, nullptr);
    EXPECT_EQ(Game()->m_fTimeRemaining, HotNut::NEXT_NUT);
    EXPECT_FALSE(Game()->ShowTimer());
    EXPECT_NE(holder->m_pVehicle->m_Car.m_Damage.m_bWasted, 0) << "wrecked";
    EXPECT_NE(holder->m_pVehicle->m_Car.m_Damage.m_DamageFlags & NET_WASTED_SELF, 0u);
    EXPECT_EQ(DpidsSentToMe(NETMSG_BLOW_UP_THE_NUT), std::vector<uint32_t>{holderDpid});

    PlayAsClient();
    // The player is found again by the id saved on the server's side, not through the earlier
    // pointer.
    PlayerInfo* seen = Player(holderDpid);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->m_iPoints, 1) << "the server's scores";
    EXPECT_EQ(Game()->m_nState, 0);
    EXPECT_EQ(Game()->m_pNutHolder, nullptr);
    EXPECT_EQ(Game()->m_fTimeRemaining, HotNut::NEXT_NUT);
    ASSERT_NE(seen->m_pVehicle, nullptr);
    EXPECT_NE(seen->m_pVehicle->m_Car.m_Damage.m_bWasted, 0) << "wrecked here too";
}

TEST_F(HotNutTest, TheListMarksTheHolder)
{
    StartHotNut();
    FirstNut();
    PlayerInfo* holder = Game()->m_pNutHolder;
    // The holder is drawn, so its place in the list is not known beforehand; two points against
    // none put it on the first line.
    holder->m_iPoints = 2;
    const std::vector<NetGameListLine> lines = Game()->ScoreListLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "2  " + std::string(holder->m_DriverName.c_str()) + " 100% NUT!");
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].text.find("NUT!"), std::string::npos) << lines[i].text;
}

TEST_F(HotNutTest, TheBombRidesOverTheHolderAlone)
{
    StartHotNut();
    // This draw must leave nothing behind, so the counts below come from the second draw alone.
    DrawMode();
    EXPECT_TRUE(m_Render.worlds.empty()) << "no nut yet";
    FirstNut();
    // Apart, so that each has its own place for the bomb.
    float x = 0.0f;
    for (void* item : g_pBleakDB->m_Players)
        MoveTo(static_cast<PlayerInfo*>(item), x += 10.0f, 0.0f, 0.0f);
    DrawMode();
    for (void* item : g_pBleakDB->m_Players)
    {
        const auto* p = static_cast<const PlayerInfo*>(item);
        EXPECT_EQ(m_Render.CountAt(BombAt(p)), p == Game()->m_pNutHolder ? 1 : 0) << p->m_DriverName.c_str();
    }
}

TEST_F(HotNutTest, APassWithinThreeSecondsOfTheLastIsIgnored)
{
    StartHotNut();
    FirstNut();
    std::vector<PlayerInfo*> others;
    for (void* p : g_pBleakDB->m_Players)
        if (p != Game()->m_pNutHolder)
            others.push_back(static_cast<PlayerInfo*>(p));
    ASSERT_GE(others.size(), 3u);
    PlayerInfo* first = Game()->m_pNutHolder;
    auto ram = [&](PlayerInfo* a, PlayerInfo* b) { Game()->CarToCarCollision(a->m_pVehicle, b->m_pVehicle); };
    // Ten seconds are burnt off first, so that a fuse lit anew by a pass would show as 60 and not
    // as the value kept here.
    AdvanceTime(10.0f);
    Game()->Tick(0.04f);
    const float fuse = Game()->m_fTimeRemaining;
    ASSERT_LT(fuse, 60.0f);
    // Drops the message for the first holder, so the list checked below holds the passes only.
    ClearSent();

    ram(others[0], others[1]);
    EXPECT_EQ(Game()->m_pNutHolder, first) << "neither holds it";
    ram(others[0], first);
    EXPECT_EQ(Game()->m_pNutHolder, others[0]) << "passed to the one that rammed the holder";
    AdvanceTime(2.9f);
    ram(others[0], others[2]);
    EXPECT_EQ(Game()->m_pNutHolder, others[0]) << "too soon";
    // 2.9 s and 0.2 s make 3.1 s since the pass that counted. The refused ram in between must not
    // start the quiet time again, or this one would be refused too.
    AdvanceTime(0.2f);
    ram(others[2], others[0]);
    EXPECT_EQ(Game()->m_pNutHolder, others[2]);
    EXPECT_EQ(DpidsSentToMe(NETMSG_GOT_NUT), (std::vector<uint32_t>{DpidOf(others[0]), DpidOf(others[2])}));
    EXPECT_EQ(Game()->m_fTimeRemaining, fuse) << "a pass does not light a new fuse";

    // A player in play without a car takes no nut from a report without its car.
    PlayerInfo carless;
    // The list holds the address of a local object, so it must be taken out again before the test
    // returns.
    g_pBleakDB->m_Players.Append(&carless);
    // Well past the three seconds, so the quiet time cannot be what stops the pass.
    AdvanceTime(5.0f);
    Game()->CarToCarCollision(nullptr, others[2]->m_pVehicle);
    EXPECT_EQ(Game()->m_pNutHolder, others[2]);
    g_pBleakDB->m_Players.Remove(&carless);
}

TEST_F(HotNutTest, ADedicatedServerDrawsEveryOtherPlayerAndNeverItsOwn)
{
    m_Setup.dedicated = true;
    StartHotNut();
    // The server's own player is in play, so its absence from the draw is due to the dedicated
    // setting and not to its state.
    ASSERT_TRUE(InPlay(m_pLocal));
    std::map<uint32_t, int> drawn;
    for (int i = 0; i < 300; ++i)
    {
        // State and holder are put back before each draw, so that every round assigns from a game
        // without a nut.
        Game()->m_nState = 0;
        Game()->m_pNutHolder = nullptr;
        Game()->AssignTheNut();
        ASSERT_NE(Game()->m_pNutHolder, nullptr);
        ++drawn[DpidOf(Game()->m_pNutHolder)];
    }
    EXPECT_EQ(drawn.count(SERVER), 0u);
    ASSERT_EQ(drawn.size(), 3u);
    // 300 draws among three players average 100 each with a spread of about 8, so an even draw
    // practically never falls to 60.
    for (const auto& [dpid, n] : drawn)
        EXPECT_GT(n, 60) << dpid;
}

TEST_F(HotNutTest, WithFewerThanTwoPlayersTheNextTryIsInFiveSeconds)
{
    m_Setup.dedicated = true;
    // A dedicated server's own player does not count, which leaves a single candidate.
    m_Setup.clients = 1;
    StartHotNut();
    ClearSent();
    Game()->AssignTheNut();
    EXPECT_EQ(Game()->m_nState, 0);
    EXPECT_EQ(Game()->m_pNutHolder, nullptr);
    EXPECT_EQ(Game()->m_fTimeRemaining, HotNut::RETRY);
    EXPECT_TRUE(ServerSent(NETMSG_GOT_NUT).empty());
}

TEST_F(HotNutTest, AHolderLeavingPassesAFreshNutAndAHolderWastedBlowsItUp)
{
    StartHotNut();
    FirstNut();
    // Ann holds it and leaves ("Me" stays to hear what follows).
    GiveNutTo(Player(ANN));
    const uint32_t gone = ANN;
    // Burns 20 s off the fuse, so that the 60.0 below can only come from a new one.
    AdvanceTime(20.0f);
    Game()->Tick(0.04f);
    ClearSent();
    m_pServer->DestroyPlayer(gone);
    ASSERT_NE(Game()->m_pNutHolder, nullptr);
    EXPECT_NE(DpidOf(Game()->m_pNutHolder), gone);
    EXPECT_EQ(Game()->m_fTimeRemaining, 60.0f) << "a fresh fuse";
    EXPECT_EQ(DpidsSentToMe(NETMSG_GOT_NUT).size(), 1u);

    PlayerInfo* holder = Game()->m_pNutHolder;
    ClearSent();
    Game()->PlayerWasted(holder, nullptr, NET_WASTED_SELF);
    EXPECT_EQ(Game()->m_pNutHolder, nullptr);
    EXPECT_EQ(Game()->m_nState, 0);
    EXPECT_EQ(DpidsSentToMe(NETMSG_BLOW_UP_THE_NUT), std::vector<uint32_t>{DpidOf(holder)});
}

// Ann and Bob waste each other in one head-on; each machine judges its own car, and Bob's report
// comes after Ann's wasting took her out of play. Ann still wasted him, unless her own wasting lies
// further back than the grace the server gives a report on its way.
TEST_F(HotNutTest, AHeadOnThatWastesBothCreditsEachWhenTheSecondReportComesInTime)
{
    struct Case
    {
        const char* name;
        float reportAfter;
        int32_t annPoints, bobPoints;
        uint32_t culpritHeard;
    };
    // No nut is out here, so the points come from the wastings alone. Bob gets 1 for Ann in each
    // row. In time, his own wasting gives Ann 1 and costs him nothing; past the grace it counts as
    // nobody's doing and costs him that point, 1 - 1 = 0.
    const Case cases[] = {
        {"in the same exchange", 0.0f, 1, 1, ANN},
        {"within the grace", NET_WASTED_BY_GRACE - 0.5f, 1, 1, ANN},
        {"past the grace: by nobody", NET_WASTED_BY_GRACE + 0.5f, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartHotNut();
        ReportWasted(ANN, BOB);
        ASSERT_TRUE(Waiting(Player(ANN)));
        AdvanceTime(c.reportAfter);
        // Removes the notice of Ann's wasting, so the single one left to read is Bob's.
        ClearSent();
        ReportWasted(BOB, ANN);
        EXPECT_TRUE(Waiting(Player(BOB)));
        EXPECT_EQ(Player(ANN)->m_iPoints, c.annPoints);
        EXPECT_EQ(Player(BOB)->m_iPoints, c.bobPoints);
        const std::vector<NetFakeRecord> wasted = ServerSentTo(LOCAL, NETMSG_WASTED);
        ASSERT_EQ(wasted.size(), 1u);
        PacketReader r = Reader(wasted[0]);
        EXPECT_EQ(r.ReadId(), BOB);
        // One byte lies between the victim's id and the culprit's and must be read past.
        r.ReadU8();
        EXPECT_EQ(r.ReadId(), c.culpritHeard);

        PlayAsClient();
        EXPECT_EQ(Player(ANN)->m_iPoints, c.annPoints) << "the client's scores";
        EXPECT_EQ(Player(BOB)->m_iPoints, c.bobPoints) << "the client's scores";
        // Each row starts a server of its own, so the session has to be closed first.
        EndSession();
    }
}

TEST_F(HotNutTest, TheKillThatEndsTheGameBlowsUpItsVictimsNutAndAWastingAfterItNone)
{
    m_Setup.useWastedLimit = true;
    // With a limit of one, Bob's first kill ends the game in the same report that blows up Ann's
    // nut.
    m_Setup.wastedLimit = 1;
    StartHotNut();
    FirstNut();
    GiveNutTo(Player(ANN));
    ClearSent();
    ReportWasted(ANN, BOB);
    EXPECT_EQ(Game()->m_bGameOver, 1);
    EXPECT_EQ(DpidsSentToMe(NETMSG_BLOW_UP_THE_NUT), std::vector<uint32_t>{ANN});
    // The blow-up is all Ann loses; being wasted by Bob takes no further point.
    EXPECT_EQ(Player(ANN)->m_iPoints, -HotNut::BLOW_UP_POINTS);
    EXPECT_EQ(Player(BOB)->m_iPoints, 1);

    GiveNutTo(Player(LOCAL));
    ClearSent();
    ReportWasted(LOCAL, 0);
    EXPECT_TRUE(ServerSent(NETMSG_BLOW_UP_THE_NUT).empty());
    EXPECT_EQ(Game()->m_pNutHolder, Player(LOCAL));
    EXPECT_EQ(Player(LOCAL)->m_iPoints, 0);
}

TEST_F(HotNutTest, OnceTheGameIsOverTheFuseNeitherPaysNorBlowsUp)
{
    StartHotNut();
    FirstNut();
    PlayerInfo* holder = Game()->m_pNutHolder;
    Game()->EndGame();
    EXPECT_EQ(Game()->m_bGameOver, 1);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME_SCORESHEET);
    // Read after EndGame, so that only what the ticks might add or take is compared.
    const int32_t points = holder->m_iPoints;
    ClearSent();
    // 70 s outlast the 60 s fuse, so the marks and the end would all have been passed.
    for (int i = 0; i < 70; ++i)
    {
        AdvanceTime(1.0f);
        Game()->Tick(1.0f);
    }
    EXPECT_EQ(holder->m_iPoints, points);
    EXPECT_TRUE(ServerSent(NETMSG_BLOW_UP_THE_NUT).empty());
    EXPECT_TRUE(ServerSent(NETMSG_GOT_NUT).empty());
}

TEST_F(HotNutTest, TheClientTakesTheServersHolderAndSkipsUnknownPlayers)
{
    StartHotNut();
    PlayAsClient();
    ASSERT_EQ(Game()->m_nState, 0);
    // Both messages are a type byte followed by the player's 32-bit id; 77 is the 0x0000004d in
    // the log line.
    auto nut = [](uint8_t type, uint32_t dpid) { return clienttest::Bytes(type).U32(dpid).Data(); };

    FromServer(nut(NETMSG_GOT_NUT, 77));
    EXPECT_EQ(Game()->m_pNutHolder, nullptr);
    EXPECT_TRUE(Logged("NETMSG_GOT_NUT for unknown player 0x0000004d - skipped"));
    FromServer(nut(NETMSG_GOT_NUT, ANN));
    EXPECT_EQ(Game()->m_pNutHolder, Player(ANN));
    EXPECT_EQ(Game()->m_nState, 1);
    EXPECT_FALSE(Game()->m_pBombModel->m_bTranslucent) << "another's nut is solid";
    FromServer(nut(NETMSG_GOT_NUT, LOCAL));
    EXPECT_TRUE(Game()->m_pBombModel->m_bTranslucent) << "our own nut is see-through";
    // An unknown id must leave the present holder and the running nut alone.
    FromServer(nut(NETMSG_BLOW_UP_THE_NUT, 77));
    EXPECT_EQ(Game()->m_pNutHolder, Player(LOCAL));
    FromServer(nut(NETMSG_BLOW_UP_THE_NUT, LOCAL));
    EXPECT_EQ(Game()->m_pNutHolder, nullptr);
    EXPECT_EQ(Game()->m_nState, 0);
    EXPECT_EQ(Game()->m_fTimeRemaining, HotNut::NEXT_NUT);
}

TEST_F(HotNutTest, TheServersDecisionsAreRefusedOnAClientAndItsClockDecidesNothing)
{
    StartHotNut();
    PlayAsClient();
    EXPECT_THROW(Game()->AssignTheNut(), ErrorException);
    EXPECT_THROW(Game()->BlowUpTheNut(), ErrorException);
    Game()->Tick(0.04f);
    // The same wait brings out the first nut on a server, as FirstNut relies on.
    AdvanceTime(HotNut::NEXT_NUT + 1.0f);
    Game()->Tick(0.04f);
    EXPECT_EQ(Game()->m_nState, 0) << "only the server assigns";
    EXPECT_EQ(Game()->m_pNutHolder, nullptr);
}
}  // namespace
}  // namespace modetest
