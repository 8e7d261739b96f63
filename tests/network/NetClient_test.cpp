// The client's node on the scripted network: what joining sends, the handshake's messages as the
// server sends them, players made, renamed and destroyed, the server going away, pings by session
// mode, the spawn refused in the score sheet, and the checks every received value passes first.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/tasks/TaskList.h"
#include "Network/NetGame.h"
#include "Network/NetGame_FreeForAll.h"
#include "Scripts/GameScripts.h"
#include "Network/PacketRecords.h"
#include "rules/PowerupManager.h"
#include "tests/network/ClientFixture.h"
#include "vehicles/NetCarDriver.h"

using namespace clienttest;

namespace
{
// Feeds a joined client node with scripted messages and system notices, then reads what it did
// from four places: the records it sent, its log, the player lists and the game's global state.
// Most messages act as soon as they are handled, while a player's leaving and a lost session wait
// for the next Update. A player is held either in the connected list (known, not in play) or in
// the database's player list (in play), and many tests move one between the two by hand to set up
// a case.
class NetClientTest : public ClientFixture
{
};

// The body sends nothing itself: the fixture has joined by the time it runs, so the records looked
// at here are those of the join.
TEST_F(NetClientTest, JoiningMovesTheLocalPlayerToTheConnectedListAndSendsItsInformation)
{
    EXPECT_TRUE(m_pClient->m_ConnectedList.Contains(m_pLocal));
    EXPECT_FALSE(g_pBleakDB->m_Players.Contains(m_pLocal));
    ASSERT_NE(m_pLocal->m_pNetPlayer, nullptr);
    EXPECT_EQ(m_pLocal->m_pNetPlayer->m_dpid, LOCAL);
    EXPECT_EQ(m_pLocal->m_pNetPlayer->m_bRemote, 0);
    const auto infos = Sent(NETMSG_PLAYER_INFO);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].from, LOCAL);
    EXPECT_EQ(infos[0].to, SERVER);
    EXPECT_NE(infos[0].flags & NET_SEND_GUARANTEED, 0u);
    PacketReader r(infos[0].data.data(), uint32_t(infos[0].data.size()));
    // The record is read before the sequence is asked for, with the same reader, so a layout that
    // no longer matches Read fails here first.
    PlayerInfoRecord record;
    ASSERT_TRUE(record.Read(r));
    EXPECT_EQ(record.dpid, LOCAL);
    EXPECT_STREQ(record.name, "Me");
    // The sequence is the flag bit with a number of 0 beside it, so equality with the bare flag
    // checks the marking and the number together.
    EXPECT_EQ(r.GetSeq(), PACKET_SEQ_FLAG) << "the first guaranteed message to the server is number 0";
}

// The two messages are tested in the order the server sends them: the game info fills the manager
// and the lap option, and the level init then acts on the level's options.
TEST_F(NetClientTest, GameInfoStoresTheParametersAndLevelInitSetsTheLevelOptions)
{
    m_pLocal->m_CarName = "DemoCar";
    // The fields go in a fixed order: race, type, option bits, three 16-bit limits (wasted, time,
    // recover delay), money, laps, two bytes of which the second is the dedicated flag, the
    // server's car and the car seed. Different numbers are used for the limits, so a swap of two
    // neighbours shows.
    FromServer(Bytes(NETMSG_GAME_INFO).Text("NoSuchRace").U8(3).U32(0x0F).U16(5).U16(6).U16(7).U32(900).U32(4)
                   .U8(0).U8(1).Text("DemoCar").U8(77).Data());
    const NetManager& m = *g_pNetManager;
    EXPECT_EQ(m.m_iGameType, 3);
    EXPECT_EQ(m.m_uGameOptionBits, 0x0Fu);
    EXPECT_EQ(m.m_uWastedLimit, 5);
    EXPECT_EQ(m.m_uTimeLimit, 6);
    EXPECT_EQ(m.m_uRecoverDelay, 7);
    EXPECT_EQ(m.m_iInitialMoney, 900);
    EXPECT_EQ(m.m_bDedicatedServer, 1);
    EXPECT_EQ(m.m_iServerCarIndex, g_pBleakDB->GetCarIndex("DemoCar"));
    EXPECT_EQ(m.m_iRandomCarSeed, 77);
    EXPECT_EQ(g_pBleakDB->m_pOptions->m_iNetNumberLaps, 4);
    // A race name the client does not have leaves the index at -1 and a line in the log, but does
    // not discard the message: the other fields are stored as usual.
    EXPECT_EQ(kzGame::s_iRaceIndex, -1);
    EXPECT_TRUE(Logged("unknown race in game info 'NoSuchRace'"));

    // Set to true first, so that the false below can only come from the level init.
    kzGame::s_bFreeDriving = true;
    FromServer(Bytes(NETMSG_LEVEL_INIT).Data());
    EXPECT_FALSE(kzGame::s_bFreeDriving);
    EXPECT_STREQ(g_pBleakDB->m_pOptions->m_Car.c_str(), "DemoCar");
    EXPECT_TRUE(Logged("recved level init..."));

    // Players made after the game info start with its money.
    EXPECT_EQ(Known(ANN, "Ann")->m_uCredits, 900u);
}

// Two fields are tried beyond their range: game types 6 and 255, and lap counts 0 and 301 with an
// acceptable type. The values are checked before anything is stored, so a refused message does not
// leave half of its parameters behind.
TEST_F(NetClientTest, GameInfoOutOfRangeIsSkippedAndChangesNothing)
{
    const struct
    {
        uint8_t type;
        uint32_t laps;
    } cases[] = {{6, 3}, {255, 3}, {2, 0}, {2, 301}};
    for (const auto& c : cases)
    {
        // Both sentinels are set anew for each case and differ from what the message carries (a
        // wasted limit of 1 against 9 here), so a partial store cannot pass unnoticed.
        g_pNetManager->m_iGameType = 1;
        g_pNetManager->m_uWastedLimit = 9;
        FromServer(Bytes(NETMSG_GAME_INFO).Text("r").U8(c.type).U32(0).U16(1).U16(1).U16(1).U32(0).U32(c.laps)
                       .U8(0).U8(0).Text("").U8(0).Data());
        EXPECT_EQ(g_pNetManager->m_iGameType, 1) << int(c.type) << " " << c.laps;
        EXPECT_EQ(g_pNetManager->m_uWastedLimit, 9);
    }
}

// One player goes through three messages: the first makes the record, the second changes the name,
// car and statistics, the third has a name that is too long. The last step sends the same kind of
// message for the local dpid, which must leave the local record as it was.
TEST_F(NetClientTest, PlayerInfoCreatesRenamesAndTakesTheReportedStatisticsButNeverForTheLocalDpid)
{
    FromServer(PlayerInfoOf(ANN, "Ann", "DemoCar"));
    PlayerInfo* ann = m_pClient->FindConnectedPlayer(ANN);
    ASSERT_NE(ann, nullptr) << "an unknown player is made from its information";
    EXPECT_TRUE(Logged("got player info for unknown player 0x00000003"));
    EXPECT_STREQ(ann->m_DriverName.c_str(), "Ann");
    EXPECT_EQ(ann->m_pNetPlayer->m_bRaceStatsSet, 1);

    // After the name and car come the points (12), a further number, the wasted flag, the laps
    // (2), the next checkpoint (5), the maximum data rate (500) and its falloff (2).
    FromServer(Bytes(NETMSG_PLAYER_INFO).U32(ANN).Text("Annie").Text("Nope").U32(12).U32(1).U8(1).U32(2).U32(5)
                   .F32(500.0f).F32(2.0f).Data());
    EXPECT_STREQ(ann->m_DriverName.c_str(), "Annie");
    EXPECT_TRUE(Logged("'Ann' changed name to 'Annie'"));
    EXPECT_TRUE(Logged("unknown car 'Nope'  - loaded default car instead"));
    // A car the client does not know is replaced by the default car, so the player still has car
    // information to be spawned with.
    EXPECT_EQ(ann->m_pCarInfo, g_pBleakDB->m_pDefaultCar);
    EXPECT_EQ(ann->m_iPoints, 12);
    EXPECT_EQ(ann->m_iFinishStatus, 0);
    EXPECT_EQ(ann->m_pNetPlayer->m_bWastedAtJoin, 1);
    EXPECT_EQ(ann->m_pNetPlayer->m_nLapsCompleted, 2u);
    EXPECT_EQ(ann->m_pNetPlayer->m_nNextCheckpoint, 5u);
    EXPECT_EQ(ann->m_pNetPlayer->m_fMaxDataRate, 500.0f);
    EXPECT_EQ(ann->m_pNetPlayer->m_fDataRateFalloff, 2.0f);

    // Forty characters are more than NET_NAME_MAX, so the stored length must come out as the limit
    // itself and not as the length sent.
    const std::string longName(40, 'x');
    FromServer(PlayerInfoOf(ANN, longName.c_str(), "DemoCar"));
    EXPECT_EQ(ann->m_DriverName.Length(), NET_NAME_MAX) << "names are cut on receipt";

    m_pLocal->m_DriverName = "Me";
    // The message has a new name and an unknown car, yet neither the name nor the statistics flag
    // of the local player moves: this machine is the authority on its own record.
    FromServer(PlayerInfoOf(LOCAL, "Impostor", "Nope"));
    EXPECT_STREQ(m_pLocal->m_DriverName.c_str(), "Me");
    EXPECT_EQ(m_pLocal->m_pNetPlayer->m_bRaceStatsSet, 0);
}

// The limit is tried by both ways in which a player can be announced, the player information and
// the system's create notice.
TEST_F(NetClientTest, NoMorePlayersThanASessionHoldsAreMade)
{
    // The local player and the others fill the session.
    for (uint32_t dpid = 10; dpid < 10 + NET_MAX_SESSION_PLAYERS - 1; ++dpid)
        FromServer(PlayerInfoOf(dpid, "p", "DemoCar"));
    // The loop makes one player fewer than the session holds, and the local player, in the same
    // list since the join, is the last one counted.
    EXPECT_EQ(m_pClient->m_ConnectedList.Count(), NET_MAX_SESSION_PLAYERS);
    FromServer(PlayerInfoOf(99, "one too many", "DemoCar"));
    System(NET_SYS_CREATE_PLAYER, 98);
    EXPECT_EQ(m_pClient->FindPlayerAnywhere(99), nullptr);
    EXPECT_EQ(m_pClient->FindPlayerAnywhere(98), nullptr);
    EXPECT_EQ(m_pClient->CreatePlayer(0), nullptr) << "0 addresses everybody";
    EXPECT_EQ(m_pClient->CreatePlayer(PACKET_NO_DPID), nullptr);
}

// The same departure is reported twice, by the network system and by the server. Both reports are
// queued, the first handled frees the record, and the second must find nobody and end in a log
// line instead of freeing it again.
TEST_F(NetClientTest, ADestroyNoticeThenPlayerLeftDestroysOnceAndLogsTheSecondAsUnknown)
{
    ASSERT_NE(Known(ANN, "Ann"), nullptr);
    System(NET_SYS_DESTROY_PLAYER, ANN);
    FromServer(Bytes(NETMSG_PLAYER_LEFT).U32(ANN).Data());
    EXPECT_NE(m_pClient->FindPlayerAnywhere(ANN), nullptr) << "both wait for the update";
    // One Update handles both reports in the order they came, which is why the lines for the
    // destruction and for the unknown player are both expected after it.
    m_pClient->Update();
    EXPECT_EQ(m_pClient->FindPlayerAnywhere(ANN), nullptr);
    EXPECT_TRUE(Logged("'Ann' (0x00000003) left the game (was inactive)"));
    EXPECT_TRUE(Logged("destroyed 0x00000003 ok (connected)"));
    EXPECT_TRUE(Logged("unknown player 0x00000003 dropped"));
    EXPECT_TRUE(Logged("WARNING! Player wasn't properly removed"));
    EXPECT_EQ(CountLogged("unknown player 0x00000003 dropped"), 1);
}

// The local record is also held by the fixture and the client itself, so the server's word that
// this dpid has left must not destroy it.
TEST_F(NetClientTest, ThePlayerLeftOfTheLocalDpidNeverFreesTheLocalRecord)
{
    FromServer(Bytes(NETMSG_PLAYER_LEFT).U32(LOCAL).Data());
    // Departures are carried out in Update; without this call the check below would hold for any
    // behaviour.
    m_pClient->Update();
    EXPECT_EQ(m_pClient->FindPlayerAnywhere(LOCAL), m_pLocal);
}

// The loss of the server's player takes two updates: the first destroys the record and raises
// m_bServerQuit, the second acts on the flag by asking for the front end and resetting the play
// mode.
TEST_F(NetClientTest, TheServerPlayersDestructionReturnsToTheFrontEndOnce)
{
    ASSERT_NE(Known(SERVER, "Host"), nullptr);
    kzGame::s_iGameState = GAMESTATE_INGAME;
    kzGame::s_iRequestedState = GAMESTATE_INGAME;
    System(NET_SYS_DESTROY_PLAYER, SERVER);
    m_pClient->Update();  // destroys it and sets the quit flag
    EXPECT_EQ(m_pClient->m_bServerQuit, 1);
    m_pClient->Update();
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI_START);
    EXPECT_EQ(g_GameDataSettings.iPlayMode, 0);
    // The requested state is put back so that a second handling would be visible: the session lost
    // notice that follows must not ask for the front end again.
    kzGame::s_iRequestedState = GAMESTATE_INGAME;
    System(NET_SYS_SESSION_LOST, 0);
    m_pClient->Update();
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME) << "the quit is handled once";
}

// The silence is counted from 100 s on the test clock. At 219 s it has lasted 119 s and the game
// goes on; at 221 s it has lasted 121 s and the client leaves for the front end as it does when
// the server quits.
TEST_F(NetClientTest, TwoMinutesOfSilenceInGameCountAsTheServerGone)
{
    m_pClient->SetInGame(true);
    kzGame::s_iRequestedState = GAMESTATE_INGAME;
    SetTime(100.0f + 119.0f);
    m_pClient->Update();
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    SetTime(100.0f + 121.0f);
    m_pClient->Update();
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI_START);
}

// Pings are paced by counting updates and not by the clock: twelve updates send nothing and the
// thirteenth sends one. The count has to start from zero here, so no Update may be added before
// the loop.
TEST_F(NetClientTest, APeerClientPingsEveryThirteenthUpdateAndAnswersPings)
{
    m_Net.ClearRecords();
    for (int i = 0; i < 12; ++i)
        m_pClient->Update();
    EXPECT_TRUE(Sent(NETMSG_PING).empty());
    m_pClient->Update();
    ASSERT_EQ(Sent(NETMSG_PING).size(), 1u);
    EXPECT_EQ(Sent(NETMSG_PING)[0].to, 0u) << "to everybody";

    m_Net.ClearRecords();
    // The size of 15 is written out because the message exists only as a temporary, which lives
    // until the end of this call. It must be changed together with the layout of the ping.
    m_pClient->HandleMessage(ANN, LOCAL, Bytes(NETMSG_PING).F32(42.5f).Data().data(), 15, 0);
    const auto replies = Sent(NETMSG_PING_REPLY);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].to, ANN) << "peer mode answers the sender";
    PacketReader r(replies[0].data.data(), uint32_t(replies[0].data.size()));
    // The float comes back bit for bit, hence the exact comparison: the sender subtracts it from
    // its own clock to get the round trip, so the answering side must not alter it.
    EXPECT_EQ(r.ReadF32(), 42.5f);
}

// The same fixture with the client-server flag added to the session. The tests built on it check
// what changes when traffic passes through the server instead of going from player to player.
class NetClientServerModeTest : public ClientFixture
{
protected:
    // The flags are set in the constructor because gtest runs it before SetUp; set in a test body,
    // they would come after the join.
    NetClientServerModeTest() { m_SessionFlags = NET_SESSION_FLAGS | NET_SESSION_CLIENT_SERVER; }
};

// Forty updates are enough for three pings of a peer client (at 13, 26 and 39), so the absence of
// pings is due to the session mode. The ping arrives from Ann, yet the reply is addressed to the
// server.
TEST_F(NetClientServerModeTest, AClientOfAClientServerSessionNeverPingsAndAnswersThroughTheServer)
{
    m_Net.ClearRecords();
    for (int i = 0; i < 40; ++i)
        m_pClient->Update();
    EXPECT_TRUE(Sent(NETMSG_PING).empty());
    m_pClient->HandleMessage(ANN, LOCAL, Bytes(NETMSG_PING).F32(1.0f).Data().data(), 15, 0);
    ASSERT_EQ(Sent(NETMSG_PING_REPLY).size(), 1u);
    EXPECT_EQ(Sent(NETMSG_PING_REPLY)[0].to, SERVER);
}

// With the score sheet open, the server's spawn is dropped with a log line. The local player stays
// in the connected list and the server is not told that it has spawned.
TEST_F(NetClientTest, TheSpawnIsRefusedInTheScoreSheetWithoutARespawnRequest)
{
    // Deactivating the manager ends the network game.
    kzGame::s_pNetGame = new NetGame_FreeForAll();
    g_pNetManager->m_iGameType = NETGAME_FREE_FOR_ALL;
    // The state is what causes the refusal: the message itself has the local dpid and a usable
    // pose.
    kzGame::s_iGameState = GAMESTATE_INGAME_SCORESHEET;
    FromServer(Bytes(NETMSG_SPAWN_PLAYER).U32(LOCAL).Pose(1, 2, 3).Data());
    EXPECT_TRUE(Logged("Didn't spawn ourselves because we're in scoresheet"));
    EXPECT_TRUE(m_pClient->m_ConnectedList.Contains(m_pLocal)) << "not spawned";
    EXPECT_TRUE(Sent(NETMSG_PLAYER_JUST_SPAWNED).empty());
}

// The reasons for refusal are tried one after the other on the same client: a known player who is
// not the local one, a dpid nobody has (77, logged as 0x4d), and three bad poses for the right
// dpid.
TEST_F(NetClientTest, ASpawnForAnotherOrUnknownPlayerOrWithABadPoseIsRefused)
{
    ASSERT_NE(Known(ANN, "Ann"), nullptr);
    // A state other than the score sheet, so that the refusals below come from the dpid and the
    // pose.
    kzGame::s_iGameState = GAMESTATE_WAITING_FOR_PLAYERS;
    FromServer(Bytes(NETMSG_SPAWN_PLAYER).U32(ANN).Pose(1, 2, 3).Data());
    EXPECT_TRUE(Logged("should have been 0x00000002 but it was 0x00000003"));
    FromServer(Bytes(NETMSG_SPAWN_PLAYER).U32(77).Pose(1, 2, 3).Data());
    EXPECT_TRUE(Logged("unknown player 0x0000004d wanted to spawn at 1,2,3"));
    // Not a number, too far out, not a rotation.
    FromServer(Bytes(NETMSG_SPAWN_PLAYER).U32(LOCAL).F32(NAN).F32(0).F32(0).F32(0).F32(0).F32(0).F32(1).Data());
    FromServer(Bytes(NETMSG_SPAWN_PLAYER).U32(LOCAL).Pose(2e5f, 0, 0).Data());
    // The rotation is 0, 0, 0, 3, whose length is 3 where a rotation has length 1. Its numbers are
    // finite and small, so a check for range alone would let it through.
    FromServer(Bytes(NETMSG_SPAWN_PLAYER).U32(LOCAL).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(3).Data());
    EXPECT_TRUE(m_pClient->m_ConnectedList.Contains(m_pLocal));
    EXPECT_TRUE(Sent(NETMSG_PLAYER_JUST_SPAWNED).empty());
}

// In play, a car state makes the client spawn a waiting player, so a bad position would go
// straight into a new car. Each value is put in the x of an otherwise ordinary state.
TEST_F(NetClientTest, CarStatesThatAreNoNumbersNeverSpawnAPlayer)
{
    ASSERT_NE(Known(ANN, "Ann"), nullptr);
    m_pClient->SetInGame(true);
    // The last value is finite: 200000 is refused for its distance, which a test for NaN and
    // infinity alone would miss.
    const float bad[] = {NAN, INFINITY, 2e5f};
    for (float v : bad)
    {
        FromServer(Bytes(NETMSG_CAR_STATE).U32(ANN).U8(CARSTATE_FAR).F32(v).F32(0).F32(0).F32(0).F32(0).F32(0)
                       .F32(1).F32(1000.0f).U32(1).Data());
        EXPECT_TRUE(m_pClient->m_ConnectedList.Contains(m_pClient->FindPlayerAnywhere(ANN))) << v;
        EXPECT_FALSE(Logged("spawning him because we're active")) << v;
    }
}

// A pair of falloff and rate is stored or refused as a whole. A negative rate is accepted with a
// falloff of 2, while the pair 1 and 0 and a falloff that is not a number are refused.
TEST_F(NetClientTest, DataRatesOfAnActivePlayerAreTakenOnlyWhenSafe)
{
    PlayerInfo* ann = Known(ANN, "Ann");
    // Moved by hand from the waiting to the playing, since this test is about a player in play.
    m_pClient->m_ConnectedList.Remove(ann);
    g_pBleakDB->m_Players.Append(ann);
    const struct
    {
        float falloff;
        float rate;
        bool taken;
    } cases[] = {{0.5f, 800.0f, true}, {1.0f, 0.0f, false}, {NAN, 800.0f, false}, {2.0f, -1.0f, true}};
    for (const auto& c : cases)
    {
        // No case sends 123, so finding it afterwards means that the message was refused.
        ann->m_pNetPlayer->m_fMaxDataRate = 123.0f;
        // The falloff comes before the rate here, the reverse of their order in the player
        // information message.
        FromServer(Bytes(NETMSG_DATA_RATE).U32(ANN).F32(c.falloff).F32(c.rate).Data());
        EXPECT_EQ(ann->m_pNetPlayer->m_fMaxDataRate, c.taken ? c.rate : 123.0f) << c.rate;
    }
}

// Two small messages that change one field each. The state is sent on when it changes, so the same
// value coming back must stop here or the machines would pass it around without end.
TEST_F(NetClientTest, AScoreSetsThePointsAndAPlayerStateIsSetAndPassedOn)
{
    PlayerInfo* ann = Known(ANN, "Ann");
    ann->m_iPoints = 4;
    // The points travel as 16 bits: -3 goes out as 65533 and has to be read as a signed number to
    // become -3 again.
    FromServer(Bytes(NETMSG_SCORE).U32(ANN).U16(uint16_t(-3)).Data());
    EXPECT_EQ(ann->m_iPoints, -3);
    m_Net.ClearRecords();
    FromServer(Bytes(NETMSG_PLAYER_STATE).U32(ANN).U8(1).Data());
    EXPECT_EQ(ann->m_pNetPlayer->m_nState, 1);
    EXPECT_EQ(Sent(NETMSG_PLAYER_STATE).size(), 1u) << "a change is passed on";
    FromServer(Bytes(NETMSG_PLAYER_STATE).U32(ANN).U8(1).Data());
    EXPECT_EQ(Sent(NETMSG_PLAYER_STATE).size(), 1u) << "the echo ends where the value is known";
}

// Several messages can share one buffer. The first has a type the client does not handle and no
// content, so the next header follows at once, and Ann's existence proves that reading went on
// from there.
TEST_F(NetClientTest, AnUnknownMessageTypeIsLoggedAndTheRestOfTheMessageTaken)
{
    std::vector<uint8_t> data = Bytes(NETMSG_CAR_CONTROLS).Data();
    const std::vector<uint8_t> info = PlayerInfoOf(ANN, "Ann", "DemoCar");
    data.insert(data.end(), info.begin(), info.end());
    FromServer(data);
    EXPECT_TRUE(Logged("recv unknown pkt type 42 last pkt 0"));
    EXPECT_NE(m_pClient->FindPlayerAnywhere(ANN), nullptr);
}
}  // namespace

namespace
{
// A car state in the far form, which has the dpid, flags, pose and two more 4-byte values but no
// velocities. The position is x, 1, 0, so a test can recognise its state by x alone.
std::vector<uint8_t> CarStateOf(uint32_t dpid, float x)
{
    return Bytes(NETMSG_CAR_STATE).U32(dpid).U8(CARSTATE_FAR).Pose(x, 1.0f, 0.0f).F32(1000.0f).U32(7).Data();
}

// The latency has two sources, a player's own reply and the server's table, and both must reach
// the interpolator of that player's car as well as the player record.
TEST_F(NetClientTest, APingReplyOrThePingTableSetsThePlayersCarInterpolationLag)
{
    m_Drivers.Start();
    PlayerInfo* ann = Known(ANN, "Ann");
    m_pClient->SetInGame(true);
    const std::vector<uint8_t> state = CarStateOf(ANN, 9.0f);
    // Ann's own state, received in play, spawns her and gives her the car whose interpolator is
    // looked at below.
    m_pClient->HandleMessage(ANN, LOCAL, state.data(), uint32_t(state.size()), 0);
    auto* car = dynamic_cast<NetCarDriver*>(ann->m_pVehicle);
    ASSERT_NE(car, nullptr);

    // The reply returns a sending time of 10.0 and the clock stands at 10.4, a round trip of 0.4
    // s. The test asks for a positive latency and then compares the interpolator with that figure,
    // without fixing how the round trip is turned into it.
    SetTime(10.4f);
    const std::vector<uint8_t> reply = Bytes(NETMSG_PING_REPLY).F32(10.0f).Data();
    m_pClient->HandleMessage(ANN, LOCAL, reply.data(), uint32_t(reply.size()), 0);
    const float latency = ann->m_pNetPlayer->m_fLatency;
    ASSERT_GT(latency, 0.0f);
    EXPECT_FLOAT_EQ(car->m_Interp.m_fLead, latency) << "the measured lag, at the default lookahead priority";
    // The window is the lead plus a margin of 0.1 s, so it has to move whenever the latency does.
    EXPECT_FLOAT_EQ(car->m_Interp.m_fWindow, latency + 0.1f);

    // The table is a count followed by that many pairs of dpid and latency, here a single pair
    // with 0.07 s. The newer figure replaces the measured one.
    FromServer(Bytes(NETMSG_PING_TABLE).U8(1).U32(ANN).F32(0.07f).Data());
    EXPECT_FLOAT_EQ(ann->m_pNetPlayer->m_fLatency, 0.07f);
    EXPECT_FLOAT_EQ(car->m_Interp.m_fLead, 0.07f) << "the server's table";
}

// What a message may do depends on who sent it. Ann's attempts to introduce a player, remove Bob
// and move Bob's car are refused, and then her own car state is taken, which shows that the
// refusals did not come from her being ignored altogether.
TEST_F(NetClientTest, AnotherPlayerReachesUsWithItsOwnCarStateAndPingsAlone)
{
    m_Drivers.Start();
    PlayerInfo* ann = Known(ANN, "Ann");
    PlayerInfo* bob = Known(BOB, "Bob");
    m_pClient->SetInGame(true);
    // Calls the handler with Ann as the sender, where FromServer would give the messages the
    // server's authority.
    auto fromAnn = [&](const std::vector<uint8_t>& data) {
        m_pClient->HandleMessage(ANN, LOCAL, data.data(), uint32_t(data.size()), 0);
    };
    fromAnn(PlayerInfoOf(77, "Ghost", "DemoCar"));
    EXPECT_EQ(m_pClient->FindPlayerAnywhere(77), nullptr) << "only the server introduces players";
    fromAnn(Bytes(NETMSG_PLAYER_LEFT).U32(BOB).Data());
    // A removal would take effect in Update, so it has to run before Bob is looked for.
    m_pClient->Update();
    EXPECT_EQ(m_pClient->FindPlayerAnywhere(BOB), bob) << "nor removes them";
    fromAnn(CarStateOf(BOB, 9.0f));
    EXPECT_TRUE(m_pClient->m_ConnectedList.Contains(bob)) << "a car state for somebody else is refused";
    EXPECT_TRUE(Logged("NETMSG_CAR_STATE from player 0x00000003 refused"));

    fromAnn(CarStateOf(ANN, 9.0f));
    EXPECT_TRUE(g_pBleakDB->m_Players.Contains(ann)) << "its own state in play spawns it";
    ASSERT_NE(ann->m_pVehicle, nullptr);
    EXPECT_NEAR(ann->m_pVehicle->m_Car.m_pBody->m_pose.pos.x, 9.0f, 1e-4f);
    EXPECT_TRUE(Logged("spawning him because we're active"));
}

// One message to the server serves every other player, so its pace must suit the one who needs it
// most often: of the intervals 0.2 s and 0.5 s the client keeps 0.2 s.
TEST_F(NetClientServerModeTest, TheLocalCarGoesToTheServerAtTheSmallestIntervalTowardAnybody)
{
    m_pLocal->m_pVehicle = m_Drivers.Player(Vec3{0.0f, 0.0f, 0.0f});
    PlayerInfo* players[2] = {Known(ANN, "Ann"), Known(BOB, "Bob")};
    const float x[2] = {100.0f, 1000.0f};  // 0.2 and 0.5
    for (int i = 0; i < 2; ++i)
    {
        // Put in play with a car each, because the interval is worked out from the distance to the
        // other cars.
        m_pClient->m_ConnectedList.Remove(players[i]);
        g_pBleakDB->m_Players.Append(players[i]);
        players[i]->m_pVehicle = m_Drivers.Target(Vec3{x[i], 0.0f, 0.0f});
    }
    m_Net.ClearRecords();
    // Each time is measured from the last state sent. After 100.0 the state at 100.19 is 0.19 s
    // later and held back, 100.21 is sent, 100.3 is 0.09 s after that, and 100.42 is 0.21 s after
    // it and sent.
    const struct
    {
        float time;
        bool sent;
    } steps[] = {{100.0f, true}, {100.19f, false}, {100.21f, true}, {100.3f, false}, {100.42f, true}};
    for (const auto& s : steps)
    {
        SetTime(s.time);
        // The records pile up over the steps, so each step compares the count before and after its
        // own call.
        const size_t before = Sent(NETMSG_CAR_STATE).size();
        m_pClient->SendLocalCarState();
        EXPECT_EQ(Sent(NETMSG_CAR_STATE).size() - before, s.sent ? 1u : 0u) << s.time;
    }
    EXPECT_NEAR(m_pClient->m_fSendInterval, 0.2f, 1e-5f);
    for (const NetFakeRecord& r : Sent(NETMSG_CAR_STATE))
    {
        EXPECT_EQ(r.to, SERVER);
        // The flag byte stands after the header and the 4 bytes of the dpid.
        EXPECT_NE(r.data[PACKET_HEADER_SIZE + 4] & CARSTATE_FAR, 0) << "0.2 s apart: without motion";
        // Dpid 4, flags 1, pose 28 (seven floats) and two values of 4 bytes each: 41 bytes after
        // the header.
        EXPECT_EQ(r.data.size(), PACKET_HEADER_SIZE + 4 + 1 + 28 + 4 + 4) << "no velocities";
    }
    // The cars were made by m_Drivers, so the records let go of them before the fixture is taken
    // down.
    for (PlayerInfo* p : players)
        p->m_pVehicle = nullptr;
    m_pLocal->m_pVehicle = nullptr;
}
}  // namespace

namespace
{
// A wasting goes through the client's checks to the network game, which moves the victim to the
// connected list and changes the points. The first message comes before there is a game and must
// end in a log line alone.
TEST_F(NetClientTest, AWastingReachesTheNetworkGameOnlyWholeAndForAKnownVictim)
{
    const auto wasted = [](uint32_t victim, uint32_t culprit) {
        return Bytes(NETMSG_WASTED).U32(victim).U8(2).U32(culprit).Data();
    };
    PlayerInfo* ann = Known(ANN, "Ann");
    PlayerInfo* bob = Known(BOB, "Bob");
    FromServer(wasted(ANN, BOB));
    EXPECT_TRUE(Logged("RecvWasted but no net game is up."));

    // Deactivating the manager ends the network game.
    kzGame::s_pNetGame = new NetGame_FreeForAll();
    ann->m_pVehicle = m_Drivers.Target();
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        const char* logged;
        bool taken;
        int32_t annPoints;
        int32_t bobPoints;
    };
    // Two cases are dropped whole: the message that ends before its culprit and the unknown victim
    // (77 is 0x4d). An unknown culprit (78 is 0x4e) does not stop the wasting: like a victim named
    // as its own culprit, it costs Ann a point and gives nobody one.
    const Case cases[] = {
        {"by Bob", wasted(ANN, BOB), "remote player wasted someone", true, 0, 1},
        {"a message without its culprit", Bytes(NETMSG_WASTED).U32(ANN).U8(2).Data(), "bad wasted skipped", false, 0, 0},
        {"an unknown victim", wasted(77, BOB), "RecvWasted for unknown player 0x0000004d", false, 0, 0},
        {"a culprit gone: credited to nobody", wasted(ANN, 78), "RecvWasted by unknown player 0x0000004e", true, -1, 0},
        {"the victim as its own culprit", wasted(ANN, ANN), "no culprit for this wasting", true, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A wasting that is taken leaves Ann in the connected list, so each turn puts her back in
        // play. The check before Append keeps her from being listed twice after a case that was
        // refused.
        m_pClient->m_ConnectedList.Remove(ann);
        if (!g_pBleakDB->m_Players.Contains(ann))
            g_pBleakDB->m_Players.Append(ann);
        ann->m_iPoints = bob->m_iPoints = 0;
        FromServer(c.data);
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_EQ(m_pClient->m_ConnectedList.Contains(ann), c.taken) << "the victim waits";
        EXPECT_EQ(ann->m_iPoints, c.annPoints);
        EXPECT_EQ(bob->m_iPoints, c.bobPoints);
    }
    ann->m_pVehicle = nullptr;
}
}  // namespace

namespace
{
// An effect timer holds a plain pointer to its player, so the timers must go before the record is
// freed or the next timer update would use freed memory.
TEST_F(NetClientTest, ALeavingPlayersLastingEffectsEndWithItAndOthersStay)
{
    PowerupManager manager{PowerupManager::EmptyTag{}};
    // Puts the test's manager in the game's global for the length of this scope.
    ScopedGlobal<PowerupManager*> useManager(kzGame::s_pPowerups, &manager);
    PlayerInfo* ann = Known(ANN, "Ann");
    PlayerInfo* bob = Known(BOB, "Bob");
    manager.Timers().Append(new PowerupEffectTimer{30, 5.0f, ann, 5});
    // Bob's timer stands between two of Ann's, so the removal has to go on after its first match
    // and also take the last entry.
    manager.Timers().Append(new PowerupEffectTimer{31, 5.0f, bob, 5});
    manager.Timers().Append(new PowerupEffectTimer{32, 5.0f, ann, 5});
    System(NET_SYS_DESTROY_PLAYER, ANN);
    m_pClient->Update();
    ASSERT_EQ(manager.Timers().Count(), 1) << "no timer keeps the freed record";
    EXPECT_EQ(static_cast<PowerupEffectTimer*>(manager.Timers().Head()->pItem)->player, bob);
}
}  // namespace

namespace
{
// The same three calls are made for the local car and for Ann's. Both players are in play and have
// a car, so ownership is the one difference left to explain why nothing is sent for hers.
TEST_F(NetClientTest, TheClientSendsBodySplitPivotAndDamageForItsOwnCarAlone)
{
    PlayerInfo* ann = Known(ANN, "Ann");
    for (PlayerInfo* p : {m_pLocal, ann})
    {
        m_pClient->m_ConnectedList.Remove(p);
        g_pBleakDB->m_Players.Append(p);
        p->m_pVehicle = m_Drivers.Target();
    }
    const float pivot[7] = {0.1f, 0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.5f};
    // The last level does not fit in a byte, which shows how the levels are packed.
    const int32_t damage[NET_DAMAGE_LEVELS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 300};
    for (PlayerInfo* p : {m_pLocal, ann})
    {
        m_Net.ClearRecords();
        m_pClient->SendSplitState(p->m_pVehicle, 2);
        m_pClient->SendPivotChange(p->m_pVehicle, 1, pivot);
        m_pClient->SendCarDamage(p->m_pVehicle, damage);
        const size_t expected = p == m_pLocal ? 1u : 0u;
        EXPECT_EQ(Sent(NETMSG_SPLIT_STATE).size(), expected) << p->m_DriverName.c_str();
        EXPECT_EQ(Sent(NETMSG_PIVOT_CHANGE).size(), expected);
        ASSERT_EQ(Sent(NETMSG_CAR_DAMAGE).size(), expected);
        if (p == m_pLocal)
        {
            const NetFakeRecord damageSent = Sent(NETMSG_CAR_DAMAGE)[0];
            EXPECT_EQ(damageSent.flags & NET_SEND_GUARANTEED, 0u);
            PacketReader r(damageSent.data.data(), uint32_t(damageSent.data.size()));
            EXPECT_EQ(r.ReadId(), LOCAL);
            // After the dpid, one byte is left for each damage level.
            EXPECT_EQ(r.RemainingInPacket(), uint32_t(NET_DAMAGE_LEVELS));
            // 300 is 0x12C, so its low byte, 44, is what arrives: a level above 255 is cut and not
            // held at the maximum.
            EXPECT_EQ(damageSent.data.back(), uint8_t(300 & 0xFF)) << "the low byte of each level";
        }
    }
    for (PlayerInfo* p : {m_pLocal, ann})
        p->m_pVehicle = nullptr;
}
}  // namespace

namespace
{
// Each of the two arguments must be a player in play. Ann is, Bob waits in the connected list, and
// he is tried in both positions so that a check of one side alone would fail.
TEST_F(NetClientTest, ACollisionIsReportedOnlyBetweenTwoPlayersInPlay)
{
    PlayerInfo* ann = Known(ANN, "Ann");
    PlayerInfo* bob = Known(BOB, "Bob");
    m_pClient->m_ConnectedList.Remove(ann);
    g_pBleakDB->m_Players.Append(ann);
    const struct
    {
        PlayerInfo* a;
        PlayerInfo* b;
        // Ann paired with herself is sent because the test has just one player in play; it shows
        // that both places pass the check, and the client does not compare them.
        bool sent;
    } cases[] = {{ann, bob, false}, {bob, ann, false}, {ann, nullptr, false}, {ann, ann, true}};
    for (const auto& c : cases)
    {
        m_Net.ClearRecords();
        m_pClient->SendCarToCarCollision(c.a, c.b);
        ASSERT_EQ(Sent(NETMSG_CAR_TO_CAR_COLLISION).size(), c.sent ? 1u : 0u);
        if (c.sent)
        {
            const NetFakeRecord r = Sent(NETMSG_CAR_TO_CAR_COLLISION)[0];
            PacketReader reader(r.data.data(), uint32_t(r.data.size()));
            EXPECT_EQ(reader.ReadId(), ANN);
            EXPECT_EQ(reader.ReadId(), ANN);
            EXPECT_NE(r.flags & NET_SEND_GUARANTEED, 0u);
        }
    }
}
}  // namespace

namespace
{
// The loading screen runs as a task, so leaving during the level start has to reach the task's
// data as well as ask for the front end. A single Update does both, unlike the loss of the
// server's player, which needs two.
TEST_F(NetClientTest, AServerQuitDuringTheLevelStartClosesTheLoadingScreenAtOnce)
{
    TaskList tasks;
    ScopedGlobal<TaskList*> useTasks(kzGame::s_pTaskList, &tasks);
    TLoadScriptData data;
    // The task does nothing itself; it is there so that the client can find the script data
    // through the task list.
    ASSERT_NE(tasks.Add(TASK_LOAD_SCRIPT, [](Task*, void*, int32_t) {}, 0.0f, &data, 0), nullptr);
    kzGame::s_iGameState = GAMESTATE_START_LEVEL;
    System(NET_SYS_SESSION_LOST, 0);
    m_pClient->Update();
    EXPECT_EQ(data.bCloseImmediately, 1);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI_START);
    // The task points at data on this stack frame, which is destroyed before the list is. Emptying
    // the list here leaves no task with a dead pointer.
    tasks.RemoveAll();
}
}  // namespace
