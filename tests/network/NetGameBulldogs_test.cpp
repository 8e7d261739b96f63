// British Bulldogs on both sides of a scripted session: the round the server places and announces and
// the client replays, the runner's clock tested before its safe zone, conversions by ramming and the
// round's end on the last runner, the dedicated server's own player left out, the nine a round can
// place, and the client's refusal of events it cannot place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "Network/NetGame_BritishBulldogs.h"
#include "tests/network/BombModeFixture.h"

namespace modetest
{
namespace
{
using Bulldogs = NetGame_BritishBulldogs;

// Plays rounds of the mode on a server and reads back the BULLDOGS_STATE messages that "Me"
// received, each as a pair of dpid and event code. A test starts the server, lets the wait between
// rounds run out, and then drives the game with collisions, moved cars, clock steps and Ticks.
// Some go on to play the same session as a client and compare the state it arrives at. The
// defaulted equality lets whole sequences of events be compared, order included; a dpid of 0 means
// that the event names nobody.
struct Event
{
    uint32_t dpid;
    uint32_t code;
    bool operator==(const Event&) const = default;
};

// Adds to the mode fixture the few readings these tests share: the events sent, and the runners
// and bulldogs as dpids, which stay comparable when the test changes from the server to the
// client.
class BulldogsTest : public BombModeFixture<NetGame_BritishBulldogs>
{
protected:
    // The events of message 30 that reached "Me", in order.
    std::vector<Event> Events() const
    {
        std::vector<Event> out;
        for (const NetFakeRecord& r : ServerSentTo(LOCAL, NETMSG_BULLDOGS_STATE))
        {
            PacketReader reader = Reader(r);
            const uint32_t dpid = reader.ReadId();
            out.push_back(Event{dpid, reader.ReadU32()});
        }
        return out;
    }
    // The 5 s between rounds run out on the server: the first round starts.
    void StartFirstRound()
    {
        Game()->Tick(0.04f);
        // The wait follows the clock and not the argument of Tick: two ticks of 0.04 s would not
        // use it up. The extra 0.1 s carries the clock clearly past the end.
        AdvanceTime(Bulldogs::BETWEEN_ROUNDS + 0.1f);
        Game()->Tick(0.04f);
        // A failed ASSERT in a helper leaves the helper alone, so the test would go on; the
        // failure is reported all the same.
        ASSERT_EQ(Game()->m_nState, 1);
    }
    // The first m_nRunners entries of the array are the ones that count, in the order in which the
    // runners stand.
    std::vector<uint32_t> RunnerDpids() const
    {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < Game()->m_nRunners; ++i)
            out.push_back(DpidOf(Game()->m_apRunners[i]));
        return out;
    }
    std::vector<uint32_t> BulldogDpids() const
    {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < Game()->m_nBulldogs; ++i)
            out.push_back(DpidOf(Game()->m_apBulldogs[i]));
        return out;
    }
};

// The server's placing is checked in three forms: its own state, the messages it sent, and the
// state a client builds from them.
TEST_F(BulldogsTest, TheServersFirstRoundPlacesKingAndRunnersAndTheClientReplaysIt)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    StartServer();
    ASSERT_NE(Game()->m_pBombModel, nullptr);
    EXPECT_TRUE(Game()->ShowTimer()) << "the wait between rounds shows";
    const std::vector<uint32_t> order = InPlayDpids();
    // Four in play make one king and three runners, the numbers the expectations below are built
    // on.
    ASSERT_EQ(order.size(), 4u);
    StartFirstRound();

    // The first in play is king, the others run in the list's order from the two ends.
    EXPECT_EQ(DpidOf(Game()->m_pKingDog), order[0]);
    EXPECT_EQ(RunnerDpids(), std::vector<uint32_t>(order.begin() + 1, order.end()));
    EXPECT_EQ(Game()->m_nPlaced, 4);
    const Vec3 king = Body(Game()->m_pKingDog)->m_pose.pos;
    EXPECT_EQ(king.z, Bulldogs::KING_START.z);
    for (int32_t i = 0; i < Game()->m_nRunners; ++i)
    {
        SCOPED_TRACE(i);
        const Vec3 at = Body(Game()->m_apRunners[i])->m_pose.pos;
        EXPECT_EQ(at.x, Bulldogs::RUNNER_STARTS[i].x);
        EXPECT_EQ(at.z, Bulldogs::RUNNER_STARTS[i].z);
        // The runners start at the two ends in turn, so their headings alternate: 0 for the high
        // end, 1 for the low one.
        EXPECT_EQ(Game()->m_anHeading[i], i % 2);
        EXPECT_EQ(Game()->m_afRunnerTime[i], Bulldogs::RUNNER_TIME);
    }
    const std::vector<Event> announced = Events();
    // The start of the round has to come first and the king before the runners, with the runners
    // in placing order, since a client fills its own runner list from this sequence.
    const std::vector<Event> expected = {{0, BULLDOGS_EVENT_ROUND_STARTED},
                                         {order[0], BULLDOGS_EVENT_NEW_KING},
                                         {order[1], BULLDOGS_EVENT_PLACED},
                                         {order[2], BULLDOGS_EVENT_PLACED},
                                         {order[3], BULLDOGS_EVENT_PLACED}};
    EXPECT_EQ(announced, expected);
    // Asked while Game() is still the server's; after PlayAsClient the same call would question
    // the client's mode.
    const bool meRuns = Game()->IsRunner(Player(LOCAL));

    PlayAsClient();
    ASSERT_NE(Game(), nullptr);
    EXPECT_EQ(Game()->m_nState, 1);
    EXPECT_EQ(DpidOf(Game()->m_pKingDog), order[0]);
    EXPECT_EQ(RunnerDpids(), std::vector<uint32_t>(order.begin() + 1, order.end()));
    EXPECT_EQ(Game()->ShowTimer(), meRuns) << "a runner sees its own clock";
}

// The four players are given one condition each: king with a point, caught, lagging and waiting.
// The list must tell them apart by word, colour and place.
TEST_F(BulldogsTest, TheListNamesTheKingAndTheBulldogsThenTheWaitingInRed)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    StartServer();
    StartFirstRound();
    PlayerInfo* king = Game()->m_pKingDog;
    // The three are taken before the collision, because a catch removes its runner from the array
    // and the others move up.
    PlayerInfo* caught = Game()->m_apRunners[0];
    PlayerInfo* lagging = Game()->m_apRunners[1];
    PlayerInfo* waiting = Game()->m_apRunners[2];
    Game()->CarToCarCollision(king->m_pVehicle, caught->m_pVehicle);
    // A latency of 0.6 s is enough to turn the line to the lag colour.
    lagging->m_pNetPlayer->m_fLatency = 0.6f;
    // One waits on the score sheet.
    g_pBleakDB->m_Players.Remove(waiting);
    m_pServer->m_ConnectedList.Append(waiting);
    auto name = [](const PlayerInfo* p) { return std::string(p->m_DriverName.c_str()); };

    const std::vector<NetGameListLine> lines = Game()->ScoreListLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "1  " + name(king) + " 100% STR_BritishBulldogs_Kingdog") << "the most points first";
    EXPECT_EQ(lines[0].colour1, 0xFF22FF22u);
    // The caught and the lagging player both have 0 points, so their lines are looked up by text
    // and not by position.
    const auto find = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const NetGameListLine& l) { return l.text == text; });
    };
    EXPECT_NE(find("0  " + name(caught) + " 100% STR_BritishBulldogs_Bulldog"), lines.end());
    const auto lag = find("0  " + name(lagging) + " 100%");
    ASSERT_NE(lag, lines.end()) << "a runner has no word";
    EXPECT_EQ(lag->colour1, 0xFFFFBB33u);
    EXPECT_EQ(lines[3].text, "0  " + name(waiting));
    EXPECT_EQ(lines[3].colour1, 0xFFFF2222u);
    EXPECT_EQ(lines[3].colour2, 0xFF881111u);
    // The list is put back as it was, so the fixture finds the player where it left it.
    m_pServer->m_ConnectedList.Remove(waiting);
    g_pBleakDB->m_Players.Append(waiting);
}

// The bomb's place is worked out along the car's own up axis. An upright car could not show this,
// as its up axis is the world's, so the king is laid on its side.
TEST_F(BulldogsTest, TheBombRidesOverTheKingAndEachBulldogUpItsOwnUpAxis)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    StartServer();
    StartFirstRound();
    PlayerInfo* king = Game()->m_pKingDog;
    PlayerInfo* dog = Game()->m_apRunners[0];
    PlayerInfo* runner = Game()->m_apRunners[1];
    Game()->CarToCarCollision(king->m_pVehicle, dog->m_pVehicle);
    // The king on its side: its up axis is the world's -x.
    Pose side = Body(king)->m_pose;
    // A quarter turn about z, in the order x, y, z, w: it takes the up axis (0, 1, 0) to (-1, 0,
    // 0).
    side.q = Quat{0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
    Body(king)->SetPose(side);
    // The offset depends on the car's height, and a height of zero would weaken the check of the
    // distance below.
    ASSERT_GT(net_CarHeight(king->m_pVehicle), 0.0f);

    DrawMode();
    const Vec3 overKing = BombAt(king);
    EXPECT_LT(overKing.x, Body(king)->m_pose.pos.x - 0.6f) << "beside the car on its side";
    EXPECT_EQ(m_Render.CountAt(overKing), 1);
    EXPECT_EQ(m_Render.CountAt(BombAt(dog)), 1);
    EXPECT_EQ(m_Render.CountAt(BombAt(runner)), 0) << "no bomb over a runner";
}

// The order of the two tests decides the middle case: at 120.5 s the clock has run out although
// the car stands in the safe zone, so the runner is caught and gets no point.
TEST_F(BulldogsTest, TheRunnersClockIsTestedBeforeItsSafeZone)
{
    struct Case
    {
        const char* name;
        float seconds;
        float z;
        bool caught;
        int32_t points;
    };
    // The zone at the high end begins between z 729 and z 731, and the runner's time lies between
    // 119 and 120.5 s. The third case crosses neither limit, so nothing changes.
    const Case cases[] = {
        {"home with time left", 119.0f, 731.0f, false, 1},
        {"home as the time runs out", 120.5f, 731.0f, true, 0},
        {"short of home", 60.0f, 729.0f, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Setup.type = NETGAME_BRITISH_BULLDOGS;
        StartServer();
        StartFirstRound();
        // Runner 0 starts at the low end and heads for the high one.
        PlayerInfo* runner = Game()->m_apRunners[0];
        ASSERT_NE(runner, nullptr);
        const int32_t before = runner->m_iPoints;
        Game()->Tick(0.04f);
        AdvanceTime(c.seconds);
        MoveTo(runner, 0.0f, -162.0f, c.z);
        ClearSent();
        Game()->Tick(0.04f);
        EXPECT_EQ(Game()->IsBulldog(runner), c.caught);
        EXPECT_EQ(runner->m_iPoints - before, c.points);
        if (c.points != 0)
        {
            // An arrival turns the runner round and gives it its full time again, so it can score
            // by running back.
            EXPECT_EQ(Game()->m_anHeading[0], 1) << "now for the low end";
            EXPECT_EQ(Game()->m_afRunnerTime[0], Bulldogs::RUNNER_TIME);
        }
        // Each case needs a session of its own, so it is taken down inside the loop. gtest calls
        // TearDown once more after the body, which therefore has to bear being called twice.
        TearDown();
        m_Setup = ModeSetup{};
    }
}

// The rule is applied to the pair and not to who hit whom: a catch needs one runner and one dog,
// in either order. The point goes to the dog of the pair, king or not.
TEST_F(BulldogsTest, RammingConvertsOnlyARunnerHitByTheKingOrABulldog)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    StartServer();
    StartFirstRound();
    PlayerInfo* king = Game()->m_pKingDog;
    PlayerInfo* r0 = Game()->m_apRunners[0];
    PlayerInfo* r1 = Game()->m_apRunners[1];
    PlayerInfo* r2 = Game()->m_apRunners[2];
    auto ram = [&](PlayerInfo* a, PlayerInfo* b) { Game()->CarToCarCollision(a->m_pVehicle, b->m_pVehicle); };

    ram(r0, r1);
    EXPECT_EQ(Game()->m_nRunners, 3) << "two runners";
    ram(r0, king);
    EXPECT_TRUE(Game()->IsBulldog(r0)) << "a runner that rams the king is caught";
    EXPECT_EQ(king->m_iPoints, 1);
    ram(r0, king);
    EXPECT_EQ(king->m_iPoints, 1) << "two dogs";
    EXPECT_EQ(r0->m_iPoints, 0);
    ram(r0, r1);
    EXPECT_TRUE(Game()->IsBulldog(r1)) << "a bulldog rams a runner";
    EXPECT_EQ(r0->m_iPoints, 1);
    // Bulldogs are listed in the order they were caught, and the runner left over has moved to the
    // front of its list.
    EXPECT_EQ(BulldogDpids(), (std::vector<uint32_t>{DpidOf(r0), DpidOf(r1)}));
    EXPECT_EQ(RunnerDpids(), std::vector<uint32_t>{DpidOf(r2)});
}

// With three runners, the second catch leaves one, who gets a point at that moment while the round
// goes on. The round ends when that one is caught as well.
TEST_F(BulldogsTest, TheLastRunnerScoresOnTheSecondLastsCatchAndKingsTheNextRound)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    StartServer();
    WatchTicker();
    StartFirstRound();
    PlayerInfo* king = Game()->m_pKingDog;
    PlayerInfo* r0 = Game()->m_apRunners[0];
    PlayerInfo* r1 = Game()->m_apRunners[1];
    PlayerInfo* last = Game()->m_apRunners[2];

    Game()->CarToCarCollision(king->m_pVehicle, r0->m_pVehicle);
    EXPECT_EQ(last->m_iPoints, 0);
    Game()->CarToCarCollision(king->m_pVehicle, r1->m_pVehicle);
    EXPECT_EQ(last->m_iPoints, 1) << "the last one standing";
    EXPECT_TRUE(TickerHas(std::string(last->m_DriverName.c_str()) + "STR_BritishBulldogs_LastOne"));
    EXPECT_EQ(Game()->m_nState, 1);

    ClearSent();
    // r0 was caught above and is a bulldog now, so its collision counts as a catch.
    Game()->CarToCarCollision(r0->m_pVehicle, last->m_pVehicle);
    EXPECT_TRUE(TickerHas(std::string(last->m_DriverName.c_str()) + "STR_BritishBulldogs_EndRound"));
    EXPECT_EQ(Game()->m_nState, 0);
    EXPECT_EQ(Game()->m_pNextKing, last);
    EXPECT_EQ(Game()->m_pKingDog, nullptr);
    EXPECT_EQ(Game()->m_fTimeRemaining, Bulldogs::BETWEEN_ROUNDS);
    // The catch is announced before the end of the round, and the end names nobody: the next king
    // is made known when the next round places him.
    EXPECT_EQ(Events(), (std::vector<Event>{{DpidOf(last), BULLDOGS_EVENT_CONVERTED}, {0, BULLDOGS_EVENT_ROUND_ENDED}}));

    Game()->Tick(0.04f);
    AdvanceTime(Bulldogs::BETWEEN_ROUNDS + 0.1f);
    Game()->Tick(0.04f);
    EXPECT_EQ(Game()->m_pKingDog, last) << "the last caught is king";
    EXPECT_EQ(Game()->m_nRunners, 3);
    // The old king has no claim to the place and runs with the others.
    EXPECT_TRUE(Game()->IsRunner(king));
}

// A departure ends the round whoever it was, here a runner, and without a next king, since nobody
// was caught last. All pointers to the placed players are dropped, so none is left to the
// destroyed record.
TEST_F(BulldogsTest, APlayerLeavingEndsTheRoundAndTheNextRoundPlacesTheRest)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    StartServer();
    StartFirstRound();
    const uint32_t gone = DpidOf(Game()->m_apRunners[1]);
    m_pServer->DestroyPlayer(gone);
    EXPECT_EQ(Game()->m_nState, 0);
    EXPECT_EQ(Game()->m_pKingDog, nullptr);
    EXPECT_EQ(Game()->m_pNextKing, nullptr);
    EXPECT_EQ(Game()->m_nRunners, 0);

    Game()->Tick(0.04f);
    AdvanceTime(Bulldogs::BETWEEN_ROUNDS + 0.1f);
    Game()->Tick(0.04f);
    // Of the four players three remain, one king and two runners.
    EXPECT_EQ(Game()->m_nPlaced, 3);
    const std::vector<uint32_t> runners = RunnerDpids();
    EXPECT_EQ(std::count(runners.begin(), runners.end(), gone), 0);
}

// The server's own player is in the list of those in play but has no one at the wheel in a
// dedicated session, so the placing passes over it and places the other three.
TEST_F(BulldogsTest, ADedicatedServersOwnPlayerIsNeitherKingNorRunner)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    m_Setup.dedicated = true;
    StartServer();
    ASSERT_TRUE(InPlay(m_pLocal)) << "the server's own player is in play";
    StartFirstRound();
    EXPECT_NE(Game()->m_pKingDog, m_pLocal);
    EXPECT_FALSE(Game()->IsRunner(m_pLocal));
    EXPECT_EQ(Game()->m_nPlaced, 3);
    // The count compared is the three placeable: the round goes on.
    ClearSent();
    Game()->Tick(0.04f);
    EXPECT_TRUE(Events().empty());
}

// Eleven are in play and nine are placed, the king and eight runners. The server compares the
// placed with those it could place, so the two left over must not look like a change that calls
// for a new round.
TEST_F(BulldogsTest, ARoundPlacesNineAndTheRestDoNotRestartIt)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    StartServer();
    // Seven more players in play, without cars: eleven in all.
    std::vector<std::unique_ptr<PlayerInfo>> extra;
    for (int i = 0; i < 7; ++i)
    {
        extra.push_back(std::make_unique<PlayerInfo>());
        g_pBleakDB->m_Players.Append(extra.back().get());
    }
    StartFirstRound();
    // The seven added players have no cars, so the placing must also cope with a player that
    // cannot be moved to a start.
    EXPECT_EQ(Game()->m_nPlaced, Bulldogs::MAX_PLACED);
    EXPECT_NE(Game()->m_pKingDog, nullptr);
    EXPECT_EQ(Game()->m_nRunners, Bulldogs::MAX_PLAYERS);
    ClearSent();
    Game()->Tick(0.04f);
    Game()->Tick(0.04f);
    EXPECT_EQ(Game()->m_nPlaced, Bulldogs::MAX_PLACED);
    EXPECT_TRUE(Events().empty()) << "no restart";
    // The player list holds plain pointers to records owned by the vector, so they are taken out
    // before the vector frees them.
    for (auto& p : extra)
        g_pBleakDB->m_Players.Remove(p.get());
}

// Both ways in which the game could still go on are tried after its end: a runner reaching its
// safe zone, and the wait after a round running out.
TEST_F(BulldogsTest, OnceTheGameIsOverNoRoundStartsAndNobodyScores)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    StartServer();
    StartFirstRound();
    PlayerInfo* runner = Game()->m_apRunners[0];
    const int32_t points = runner->m_iPoints;
    Game()->m_bGameOver = 1;
    ClearSent();
    // The same position inside the high zone that earns a point in the clock test.
    MoveTo(runner, 0.0f, -162.0f, 731.0f);
    Game()->Tick(0.04f);
    EXPECT_EQ(runner->m_iPoints, points) << "no safe arrival scores";
    Game()->EndRound(nullptr);
    // Clears whatever the end of the round sent, so the events looked for below can only come from
    // a new round.
    ClearSent();
    Game()->Tick(0.04f);
    AdvanceTime(Bulldogs::BETWEEN_ROUNDS + 0.1f);
    Game()->Tick(0.04f);
    EXPECT_EQ(Game()->m_nState, 0);
    EXPECT_TRUE(Events().empty());
}

// The client must keep its state when an event cannot be applied, be it for its player or for its
// code.
TEST_F(BulldogsTest, TheClientSkipsEventsForUnknownPlayersAndIgnoresUnknownCodes)
{
    m_Setup.type = NETGAME_BRITISH_BULLDOGS;
    StartServer();
    StartFirstRound();
    // Read from the server's game before the change to the client, as the value the client has to
    // keep.
    const uint32_t king = DpidOf(Game()->m_pKingDog);
    PlayAsClient();
    ASSERT_EQ(Game()->m_nState, 1);
    auto event = [](uint32_t dpid, uint32_t code) {
        return clienttest::Bytes(NETMSG_BULLDOGS_STATE).U32(dpid).U32(code).Data();
    };

    FromServer(event(77, BULLDOGS_EVENT_PLACED));
    EXPECT_EQ(Game()->m_nRunners, 3);
    EXPECT_TRUE(Logged("NETMSG_BULLDOGS_STATE for unknown player 0x0000004d - skipped")) << m_Log.Text();
    // These events name a known player, the king, so the code alone decides that nothing happens.
    FromServer(event(king, 6));
    FromServer(event(king, 0xFFFFFFFFu));
    EXPECT_EQ(DpidOf(Game()->m_pKingDog), king);
    EXPECT_EQ(Game()->m_nState, 1);
    // The dpid is checked for this event too, although ending a round needs no player: 77 is
    // refused, and the same event with 0 ends the round.
    FromServer(event(77, BULLDOGS_EVENT_ROUND_ENDED));
    EXPECT_EQ(Game()->m_nState, 1) << "a round's end names nobody or a known player";
    FromServer(event(0, BULLDOGS_EVENT_ROUND_ENDED));
    EXPECT_EQ(Game()->m_nState, 0);
    EXPECT_EQ(Game()->m_pKingDog, nullptr);
}
}  // namespace
}  // namespace modetest
