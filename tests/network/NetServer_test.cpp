// The hosting machine's node on the scripted network: the join handshake in its order, the spawn of a
// client that finished loading first, the start points, the next race of a round, the announcement
// of movable objects, what it passes on and what it refuses, and the players it admits and destroys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetDiag.h"
#include "Network/NetGame.h"
#include "Network/NetGame_FreeForAll.h"
#include "Network/NetManager.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "Network/Packet.h"
#include "Network/PacketRecords.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "effects/SpawnSparkles.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/tmr.h"
#include "library/render/TRender.h"
#include "library/tnet/TNet.h"
#include "platform/net/NetFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/gamedata/DemoDrivers.h"
#include "tools/demogen/DemoObjects.h"
#include "vehicles/NetCarDriver.h"

namespace
{
// The log checks spell Ann's id out as 0x00000002, so a change here means changing those strings
// too. Both ids must also stay apart from NET_DPID_HOST and from the numbers that single cases use
// for strangers and extra clients, such as 9, 10 and up, 41 to 44, 77 and 99.
constexpr uint32_t ANN = 2;
constexpr uint32_t BOB = 3;

// One packet as a client builds it.
class Bytes
{
public:
    // Begin writes the type ahead of the fields, and each writer below returns the object, so a
    // packet reads as one chain whose order of calls is the order of its fields. Nothing checks
    // that chain against a record, which is what lets the cases build malformed packets.
    explicit Bytes(uint8_t type)
    {
        m_Packet.Begin(type);
    }
    Bytes& U8(uint8_t v)
    {
        m_Packet.WriteU8(v);
        return *this;
    }
    Bytes& U16(uint16_t v)
    {
        m_Packet.WriteU16(v);
        return *this;
    }
    Bytes& U32(uint32_t v)
    {
        m_Packet.WriteU32(v);
        return *this;
    }
    Bytes& F32(float v)
    {
        m_Packet.WriteF32(v);
        return *this;
    }
    Bytes& Text(const char* text)
    {
        m_Packet.WriteString(text);
        return *this;
    }
    // Copies the bytes out, because most packets are built from a temporary that is gone at the
    // end of the expression.
    std::vector<uint8_t> Data() const
    {
        return std::vector<uint8_t>(m_Packet.GetBuffer(), m_Packet.GetBuffer() + m_Packet.GetLength());
    }

private:
    Packet m_Packet{PACKET_MAX_MESSAGE};
};

// The dpid here is the one inside the message. From takes the transport's sender separately, so a
// case can let Ann send information that claims to be about Bob.
std::vector<uint8_t> PlayerInfoFrom(uint32_t dpid, const char* name)
{
    return Bytes(NETMSG_PLAYER_INFO).U32(dpid).Text(name).Text("").U32(0).U32(0).U8(0).U32(0).U32(0).F32(-1.0f)
        .F32(1.0f).Data();
}

// Seven floats follow the id: the position (x, 0, 0) and then the identity rotation with w last.
// Since x goes in unchecked, passing a NaN makes an otherwise well-formed pose invalid.
std::vector<uint8_t> PoseFrom(uint8_t type, uint32_t dpid, float x)
{
    return Bytes(type).U32(dpid).F32(x).F32(0).F32(0).F32(0).F32(0).F32(0).F32(1).Data();
}

class NetServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Some cases provoke fatal errors and catch them as ErrorException, so the run must not
        // stop at a message box.
        dbg_SetMessageBoxesSuppressed(true);
        m_Folders.WriteSmallestDatabase(OptionsText());
        // A race's position in this file is its index: "a" is 0, "b" is 1, "c" is 2 and "BullDogs"
        // is 3. The next-race cases depend on this order, on the TYPE numbers and on the last
        // name, so a new race belongs at the end.
        Put("races.txt", "RACE \"a\" NAME \"a\" TRACK \"Only\" TYPE 16 END\n"
                         "RACE \"b\" NAME \"b\" TRACK \"Only\" TYPE 64 END\n"
                         "RACE \"c\" NAME \"c\" TRACK \"Only\" TYPE 16 END\n"
                         "RACE \"d\" NAME \"BullDogs\" TRACK \"Only\" TYPE 0 END\n");
        Put("text/wasted_UK.txt", "WASTED_SELF \"%1 ate it\"\n");
        Put("text/Races_Strings_UK.txt", "RACE \"a\" END\nRACE \"b\" END\nRACE \"c\" END\nRACE \"d\" END\n");
        if (m_bWithCars)
        {
            DemoDrivers::WriteCarFiles(m_Folders.Root() + "/game");
            Put("Car_Descriptor.txt", std::string("CAR NAME \"DemoCar\" DESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR + "\" END\n");
            Put("text/Car_Strings_UK.txt", "CAR END\n");
            // The movable objects' palette and models, without the demo block's placements: the
            // database would take their folder for a track.
            for (const TDemoFile& f : demo_BuildObjectFiles())
                if (f.path.rfind(DEMO_OBJECTS_FOLDER, 0) == 0)
                    m_Folders.WriteGame(f.path, f.bytes);
            // Three start points, the second turned a quarter about the vertical.
            Put("Respawn.txt", "0.0 0.0 0.0 0.0\n100.0 0.0 0.0 1.5707964\n0.0 0.0 50.0 0.0\n");
            m_Drivers.Start();
        }
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        // The options come from the asset folder, so the files have to be written and the folder
        // mounted before this. The database in turn must exist before the local player can be put
        // into its list.
        g_pBleakDB = new BleakDB("Options.txt");
        m_pLocal = new PlayerInfo();
        m_pLocal->m_DriverName = "Host";
        g_pBleakDB->m_Players.Append(m_pLocal);
        // Has to be set before the server is created: the host is already one of the server's
        // connected players when a case starts.
        kzGame::s_pLocalPlayer = m_pLocal;

        NetManager* manager = NetManager::CreateInstance();
        manager->Activate();
        ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByType(NET_CONNECTION_TCPIP)));
        ASSERT_TRUE(manager->CreateServer());
        m_pServer = manager->GetServer();
        ASSERT_NE(m_pServer, nullptr);
        // Forgets the calls made while the session was set up, so that a case counts just what it
        // causes itself.
        m_Net.ClearRecords();
    }
    void TearDown() override
    {
        // The manager goes first, and the server with it, while the database and the local player
        // pointer are still in place. The rest undoes SetUp in reverse.
        NetManager::DestroyInstance();
        g_NetworkCars.Clear();
        kzGame::s_pLocalPlayer = nullptr;
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        TStringsDatabase::UnloadAll();
        dbg_SetMessageBoxesSuppressed(false);
    }
    // SetUp calls this before it writes the options file, so a derived fixture can change the
    // session's settings by overriding it. A call from the constructor would not reach the
    // override.
    virtual std::string OptionsText() const { return "OPTIONS NET_PLAYER_NAME \"Host\" NET_NUMBER_LAPS 3 END"; }
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // A DirectPlay create notice and, when joining, the client's first message.
    void Create(uint32_t dpid)
    {
        // A system message has sender 0, its kind in the first four bytes and its argument, here
        // the new player's id, in the last parameter.
        const uint32_t kind = NET_SYS_CREATE_PLAYER;
        m_pServer->HandleMessage(0, 0, reinterpret_cast<const uint8_t*>(&kind), 4, intptr_t(dpid));
    }
    void Join(uint32_t dpid, const char* name)
    {
        // The create notice has to come first: a message from an id that has no player is logged
        // and dropped whole.
        Create(dpid);
        From(dpid, PlayerInfoFrom(dpid, name));
    }
    void From(uint32_t dpid, const std::vector<uint8_t>& data)
    {
        // The sender given here is what the transport vouches for. The server holds the ids inside
        // the message against it.
        m_pServer->HandleMessage(dpid, NET_DPID_HOST, data.data(), uint32_t(data.size()), 0);
    }
    // Gives null once a player has been destroyed, which is how the cases tell that somebody is
    // gone.
    PlayerInfo* Player(uint32_t dpid) { return m_pServer->FindSender(dpid); }

    // The message types sent to the dpid since the records were last cleared, in order.
    std::vector<int> TypesTo(uint32_t dpid) const
    {
        std::vector<int> types;
        // Other kinds of call, such as drops and chat, are recorded too and are left out here. The
        // test for empty data guards the read of the first byte, which is the message's type.
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
            if (r.to == dpid && !r.data.empty())
                types.push_back(r.data[0]);
        return types;
    }
    std::vector<NetFakeRecord> SentTo(uint32_t dpid, uint8_t type) const
    {
        std::vector<NetFakeRecord> out;
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
            if (r.to == dpid && !r.data.empty() && r.data[0] == type)
                out.push_back(r);
        return out;
    }
    static uint32_t DpidIn(const NetFakeRecord& r)
    {
        // Valid just for messages whose body begins with an id, such as player info, spawn and
        // player left. The reader is given the whole packet and its first read yields the first
        // field after the header.
        PacketReader reader(r.data.data(), uint32_t(r.data.size()));
        return reader.ReadId();
    }

    // The demo car in the database and what a car needs, for the cases that spawn real cars.
    bool m_bWithCars = false;
    DemoDrivers m_Drivers;
    // Members are built before SetUp and destroyed after TearDown, so the scripted network is
    // there for the manager's whole life.
    NetFakeNetwork m_Net;
    TestGameFolders m_Folders{"bkn_netserver"};
    TempLog m_Log;
    PlayerInfo* m_pLocal = nullptr;
    NetServer* m_pServer = nullptr;
    // The cases assign these four statics directly. The guards put the old values back when the
    // fixture object is destroyed, so one case's game state does not leak into the next.
    ScopedGlobal<int32_t> m_KeepState{kzGame::s_iGameState};
    ScopedGlobal<int32_t> m_KeepRequest{kzGame::s_iRequestedState};
    ScopedGlobal<int32_t> m_KeepRace{kzGame::s_iRaceIndex};
    ScopedGlobal<int32_t> m_KeepPhase{kzGame::s_iRacePhase};
};

TEST_F(NetServerTest, AClientJoiningAPlayingServerGetsTheHandshakeInOrderThenItsSpawn)
{
    kzGame::s_iGameState = GAMESTATE_INGAME;
    // Bob joins but does not report his level loaded. He is there to show which messages go to
    // everybody and which to the new client alone.
    Join(BOB, "Bob");
    m_Net.ClearRecords();

    Join(ANN, "Ann");
    // Game info, every player's info (the host, Bob, Ann herself), Ann's broadcast, level init.
    EXPECT_EQ(TypesTo(ANN), (std::vector<int>{NETMSG_GAME_INFO, NETMSG_PLAYER_INFO, NETMSG_PLAYER_INFO,
                                              NETMSG_PLAYER_INFO, NETMSG_PLAYER_INFO, NETMSG_LEVEL_INIT}));
    std::vector<uint32_t> infos;
    for (const NetFakeRecord& r : SentTo(ANN, NETMSG_PLAYER_INFO))
        infos.push_back(DpidIn(r));
    // Ann's own id comes twice: once in the list of all players sent to her, and once in the
    // announcement of her arrival, which is the single message Bob gets.
    EXPECT_EQ(infos, (std::vector<uint32_t>{NET_DPID_HOST, BOB, ANN, ANN}));
    EXPECT_EQ(TypesTo(BOB), (std::vector<int>{NETMSG_PLAYER_INFO})) << "the others hear of the new player";
    // Covers the sends to both clients. The handshake goes out once, so a lost message would not
    // be made good by a later one.
    for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
        EXPECT_NE(r.flags & NET_SEND_GUARANTEED, 0u) << "type " << int(r.data[0]);

    m_Net.ClearRecords();
    // The client's report is what triggers the spawn. Go-active has to precede the spawn, and Bob
    // hears of neither.
    From(ANN, Bytes(NETMSG_DONE_LEVEL_INIT).Data());
    EXPECT_EQ(TypesTo(ANN), (std::vector<int>{NETMSG_GO_ACTIVE, NETMSG_SPAWN_PLAYER}));
    ASSERT_EQ(SentTo(ANN, NETMSG_SPAWN_PLAYER).size(), 1u);
    EXPECT_EQ(DpidIn(SentTo(ANN, NETMSG_SPAWN_PLAYER)[0]), ANN);
    EXPECT_TRUE(TypesTo(BOB).empty());
}

TEST_F(NetServerTest, AClientReadyBeforeTheServerIsSpawnedAtDoneLevelInit)
{
    // The server is itself still loading, so Ann's report can only be remembered in m_bReady.
    // DoneLevelInit later reads that memory to decide who is spawned.
    kzGame::s_iGameState = GAMESTATE_START_LEVEL;
    Join(ANN, "Ann");
    Join(BOB, "Bob");
    m_Net.ClearRecords();

    From(ANN, Bytes(NETMSG_DONE_LEVEL_INIT).Data());
    EXPECT_TRUE(TypesTo(ANN).empty()) << "nothing until the server itself has loaded";
    EXPECT_EQ(Player(ANN)->m_pNetPlayer->m_bReady, 1);
    EXPECT_EQ(Player(BOB)->m_pNetPlayer->m_bReady, 0);

    NetGame_FreeForAll game;
    // Declared after the game, so it is destroyed before it and the global does not point at a
    // dead object even for a moment.
    ScopedGlobal<NetGame*> useGame(kzGame::s_pNetGame, &game);
    m_pServer->DoneLevelInit();
    EXPECT_EQ(SentTo(ANN, NETMSG_GO_ACTIVE).size(), 1u);
    // Going active does not depend on being ready: Bob gets this message while still loading, and
    // just the spawn is held back for him.
    EXPECT_EQ(SentTo(BOB, NETMSG_GO_ACTIVE).size(), 1u);
    EXPECT_EQ(SentTo(ANN, NETMSG_SPAWN_PLAYER).size(), 1u) << "the ready client";
    EXPECT_TRUE(SentTo(BOB, NETMSG_SPAWN_PLAYER).empty()) << "a client still loading";
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME) << "the server's own player goes active";
}

// A client that reports its level loaded is spawned at once only into the level the server plays; on
// the sheet of a level whose next one is announced it waits, ready, for the server's own level start.
TEST_F(NetServerTest, ALoadedClientIsSpawnedAtOnceOnlyIntoTheServersCurrentLevel)
{
    // The second and third rows differ only in the announcement of the next level, which shows
    // that the state alone does not decide. On the score sheet a client is spawned as long as the
    // level it loaded is still the current one.
    const struct
    {
        int32_t state;
        bool nextLevelAnnounced;
        bool spawned;
    } cases[] = {
        {GAMESTATE_INGAME, false, true},
        {GAMESTATE_INGAME_SCORESHEET, false, true},
        {GAMESTATE_INGAME_SCORESHEET, true, false},
        {GAMESTATE_START_LEVEL, false, false},
    };
    // A new id for each row, 41 to 44, because clients of earlier rows stay in the session and
    // might already be spawned or ready.
    uint32_t dpid = 40;
    for (const auto& c : cases)
    {
        SCOPED_TRACE("state " + std::to_string(c.state) + (c.nextLevelAnnounced ? ", next level announced" : ""));
        kzGame::s_iGameState = c.state;
        NetGame_FreeForAll game;
        game.m_bGoingToNextLevel = c.nextLevelAnnounced ? 1 : 0;
        ScopedGlobal<NetGame*> useGame(kzGame::s_pNetGame, &game);
        ++dpid;
        Join(dpid, "Ann");
        m_Net.ClearRecords();
        From(dpid, Bytes(NETMSG_DONE_LEVEL_INIT).Data());
        EXPECT_EQ(SentTo(dpid, NETMSG_SPAWN_PLAYER).size(), c.spawned ? 1u : 0u);
        EXPECT_EQ(SentTo(dpid, NETMSG_GO_ACTIVE).size(), c.spawned ? 1u : 0u);
        // The flag is set only for a client that has to wait. One spawned at once keeps it at 0,
        // so a later DoneLevelInit finds nothing left over to spawn.
        EXPECT_EQ(Player(dpid)->m_pNetPlayer->m_bReady, c.spawned ? 0 : 1);
    }
}

TEST_F(NetServerTest, LevelInitGoesToEveryJoinedClientWithTheServersCarOnlyWhenItSetsIt)
{
    Join(ANN, "Ann");
    Join(BOB, "Bob");
    kzGame::s_iRaceIndex = 1;
    for (const bool serverSetsCar : {false, true})
    {
        SCOPED_TRACE(serverSetsCar);
        g_pNetManager->m_uGameOptionBits = serverSetsCar ? NET_SERVER_SET_CAR : 0;
        // Set again in each pass, because InitiateLevelInit puts the state back to joined. Without
        // this the second pass would check a value left by the first.
        Player(ANN)->m_pNetPlayer->m_nActiveState = NETPLAYER_IN_PLAY;
        m_Net.ClearRecords();
        m_pServer->InitiateLevelInit();
        for (uint32_t dpid : {ANN, BOB})
        {
            const std::vector<NetFakeRecord> sent = SentTo(dpid, NETMSG_LEVEL_INIT);
            ASSERT_EQ(sent.size(), 1u);
            // With NET_SERVER_SET_CAR the packet carries a string after the header, and an empty
            // string takes one byte. Without the option the header is the whole message.
            EXPECT_EQ(sent[0].data.size(), PACKET_HEADER_SIZE + (serverSetsCar ? 1u : 0u)) << "the car's name, empty here";
        }
        EXPECT_TRUE(SentTo(NET_DPID_HOST, NETMSG_LEVEL_INIT).empty());
        EXPECT_EQ(Player(ANN)->m_pNetPlayer->m_nActiveState, NETPLAYER_JOINED);
        // Race index 1 is "b" in the fixture's file: starting the level copies the name of the
        // current race into the options.
        EXPECT_STREQ(g_pBleakDB->m_pOptions->m_Race.c_str(), "b");
        EXPECT_STREQ(m_pLocal->m_DriverName.c_str(), "Host");
    }
}

TEST_F(NetServerTest, TheStartPointFarthestFromItsNearestCarIsChosenAndWithoutCarsTheyGoInTurn)
{
    const SparklePoint points[3] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 50, 0}};
    struct Case
    {
        const char* name;
        std::vector<Vec3> cars;
        int32_t expected;
    };
    // For each point the distance to its nearest car counts, and the largest of these wins. Cars
    // on the first two points give 0, 0 and 50, so index 2. Cars at z 10 and z 50 give 10, about
    // 100.5 and 0, so index 1. One car on the third gives 50, about 112 and 0, again index 1. From
    // (50, 0, 25) all three are about 55.9 away, and a tie goes to the lowest index.
    const Case cases[] = {
        {"cars on the first two", {{0, 0, 0}, {100, 0, 0}}, 2},
        {"cars near the first and the third", {{0, 0, 10}, {0, 0, 50}}, 1},
        {"one car on the third", {{0, 0, 50}}, 1},
        {"equally far from all three: the earliest", {{50, 0, 25}}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int32_t turn = 0;
        EXPECT_EQ(net_ChooseStartPoint(points, 3, c.cars.data(), int32_t(c.cars.size()), &turn), c.expected);
        EXPECT_EQ(turn, 0) << "the turn moves only without cars";
    }
    // Without cars there is no distance to compare, so the caller's counter picks the point and
    // moves on: 0, 1, 2 and then back to 0. The counter belongs to the caller, who must keep it
    // between spawns.
    int32_t turn = 0;
    std::vector<int32_t> order;
    for (int i = 0; i < 4; ++i)
        order.push_back(net_ChooseStartPoint(points, 3, nullptr, 0, &turn));
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 0}));
    // With no points at all there is no valid index, and -1 says so whatever the counter holds.
    EXPECT_EQ(net_ChooseStartPoint(points, 0, nullptr, 0, &turn), -1);

    // The heading turns the car about the vertical: a quarter turn faces it along x.
    Vec3 position;
    Quat orientation;
    net_StartPointPose(SparklePoint{1, 2, 3, MATH_PI / 2.0f}, &position, &orientation);
    // The position is passed through unchanged and can be compared exactly. The direction below
    // goes through sines and cosines of a rounded angle and needs a tolerance.
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.z, 3.0f);
    Vec3 forward;
    quat_RotateVector(&forward, orientation, Vec3{0, 0, 1});
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
}

TEST_F(NetServerTest, WithoutStartPointsTheSpawnIsAtTheLevelDefault)
{
    ScopedGlobal<SpawnSparkles*> noPoints(kzGame::s_pSpawnSparkles, nullptr);
    Vec3 position{9, 9, 9};
    // A valid rotation other than the identity, so the checks below can pass only if the call
    // really writes the orientation. Having no start points is not a failure: the result is still
    // true.
    Quat orientation{0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(m_pServer->GetRespawnPoint(m_pLocal, &position, &orientation));
    EXPECT_EQ(orientation.w, 1.0f);
    EXPECT_EQ(orientation.x, 0.0f);
}

TEST_F(NetServerTest, TheNextRaceFollowsTheGameTypesFlags)
{
    struct Case
    {
        const char* name;
        int32_t type;
        int32_t current;
        int32_t expected;
    };
    // The fixture's races carry TYPE 16, 64, 16 and 0. Game types 1 and 2 look for 16: from index
    // 0 the next is 2, and from 2 the search wraps to 0. Types 0 and 4 look for 64, which index 1
    // alone has, so a search from there goes full circle and returns to it. Type 3 goes by the
    // name and ignores the flags, which is how it finds index 3 with TYPE 0.
    const Case cases[] = {
        {"death race from the first", 1, 0, 2},
        {"death race wraps", 1, 2, 0},
        {"knockout race as death race", 2, 0, 2},
        {"free for all takes 0x40", 0, 0, 1},
        {"free for all comes back to the only one", 0, 1, 1},
        {"fox'n'hounds as free for all", 4, 2, 1},
        {"bulldogs by name, any case", 3, 0, 3},
        {"any other type", 7, 0, NETSERVER_FALLBACK_RACE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(net_NextRaceFor(c.type, c.current), c.expected);
    }
}

TEST_F(NetServerTest, NextLevelSendsEveryClientTheGameAgainWithTheNextRace)
{
    Join(ANN, "Ann");
    m_Net.ClearRecords();
    // Type 1 from race 0 leads to index 2, whose name is "c". The index has to move before the
    // message is built, because the message names the race to load.
    g_pBleakDB->m_pOptions->m_iNetSelectedType = 1;
    kzGame::s_iRaceIndex = 0;
    m_pServer->NextLevel();
    EXPECT_EQ(kzGame::s_iRaceIndex, 2);
    const std::vector<NetFakeRecord> sent = SentTo(ANN, NETMSG_GAME_INFO);
    ASSERT_EQ(sent.size(), 1u);
    PacketReader reader(sent[0].data.data(), uint32_t(sent[0].data.size()));
    GameInfoRecord info;
    ASSERT_TRUE(info.Read(reader));
    EXPECT_STREQ(info.raceName, "c");
    EXPECT_EQ(info.gameType, 1);
}

TEST_F(NetServerTest, APendingListOfFiveIsAnnouncedLastFirstOnePerUpdate)
{
    Join(ANN, "Ann");
    NetPlayer* ann = Player(ANN)->m_pNetPlayer;
    NetPendingMob mobs[5];
    for (int16_t i = 0; i < 5; ++i)
    {
        // The id is the palette index plus 100, so every announcement can be checked for keeping
        // the two together, whatever order they come in.
        mobs[i].id = int16_t(100 + i);
        mobs[i].paletteIndex = i;
    }
    ann->SetPendingMobs(mobs, 5);
    // Set by hand in place of the client's loading report and spawn, which this case does not
    // need.
    ann->m_nActiveState = NETPLAYER_IN_PLAY;
    m_Net.ClearRecords();

    std::vector<int> announced;
    // Six updates for five objects: the last shows that nothing more is sent once the list is used
    // up.
    for (int update = 0; update < 6; ++update)
    {
        // The records are not cleared inside the loop, so a new announcement shows as a count one
        // higher than before the update.
        const size_t before = SentTo(ANN, NETMSG_NEW_MOB).size();
        m_pServer->Update();
        const std::vector<NetFakeRecord> sent = SentTo(ANN, NETMSG_NEW_MOB);
        ASSERT_LE(sent.size(), before + 1) << "at most one a update";
        if (sent.size() == before + 1)
        {
            PacketReader r(sent.back().data.data(), uint32_t(sent.back().data.size()));
            announced.push_back(r.ReadI16());
            EXPECT_EQ(r.ReadI16(), 100 + announced.back());
        }
    }
    EXPECT_EQ(announced, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(ann->m_pPendingMobs, nullptr) << "the list is freed once announced";
}

TEST_F(NetServerTest, AnUnhandledClientStateIsFatal)
{
    Join(ANN, "Ann");
    // A number that the update has no branch for. It must stop with an error and not pass over the
    // player silently.
    Player(ANN)->m_pNetPlayer->m_nActiveState = 2;
    EXPECT_THROW(m_pServer->Update(), ErrorException);
}

TEST_F(NetServerTest, OnlyTheFourMovableObjectEventsAreKnown)
{
    // A null object is accepted for these events and leaves the count of moving objects at 0.
    for (const int32_t event : {MOB_EVENT_FORGET, MOB_EVENT_MOVING, MOB_EVENT_MOVED})
    {
        SCOPED_TRACE(event);
        EXPECT_NO_THROW(m_pServer->NotifyMobEvent(nullptr, event));
    }
    EXPECT_EQ(m_pServer->GetMovingCount(), 0) << "no object, nothing noted";
    // The event number is checked even when there is no object, so a wrong one cannot hide behind
    // a null pointer.
    for (const int32_t event : {-1, 4, 99})
    {
        SCOPED_TRACE(event);
        EXPECT_THROW(m_pServer->NotifyMobEvent(nullptr, event), ErrorException);
    }
}

TEST_F(NetServerTest, ARepulsificationFromAnInactivePlayerIsLoggedAndNotPassedOn)
{
    Join(ANN, "Ann");
    Join(BOB, "Bob");
    m_Net.ClearRecords();
    // Ann has joined but has not reported her level loaded, so she is not active. The packet
    // itself is well formed and names its sender, which sets it apart from those that get a player
    // dropped.
    From(ANN, Bytes(NETMSG_REPULSIFICATION).U32(ANN).Data());
    EXPECT_EQ(m_Log.Count("RecvRepulsification for inactive player 'Ann' 0x00000002"), 1);
    EXPECT_TRUE(m_Net.Find(NetFakeCall::Send).empty());
    EXPECT_NE(Player(ANN), nullptr) << "not a fault: Ann stays";
}

TEST_F(NetServerTest, APacketThatFailsItsChecksDropsItsSenderAndTheOthersHear)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    const float nan = std::nanf("");
    // The rows fall into groups: an id that is not the sender's, a number outside its table or
    // kinds, a value no calculation could use, a body too short for its fields, and a damaged
    // header. The collision names Bob and the host, so Ann reports something she had no part in.
    // The truncated pickup stops before its three position floats.
    const Case cases[] = {
        {"player info for another player", PlayerInfoFrom(BOB, "Bob")},
        {"car damage of another car", Bytes(NETMSG_CAR_DAMAGE).U32(BOB).U32(0).U32(0).U16(0).U8(0).Data()},
        {"body change of another car", Bytes(NETMSG_BODY_CHANGE).U32(BOB).U16(1).Data()},
        {"another player's state", Bytes(NETMSG_PLAYER_STATE).U32(BOB).U8(1).Data()},
        {"another player's name", Bytes(NETMSG_PLAYER_NAME).U32(BOB).Text("Eve").Data()},
        {"split on no axis", Bytes(NETMSG_SPLIT_STATE).U32(ANN).U8(1).Data()},
        {"a pivot of no kind", Bytes(NETMSG_PIVOT_CHANGE).U32(ANN).U8(2).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0)
                                   .Data()},
        {"a collision between two others", Bytes(NETMSG_CAR_TO_CAR_COLLISION).U32(BOB).U32(NET_DPID_HOST).Data()},
        {"a data rate that would divide by zero", Bytes(NETMSG_DATA_RATE).F32(1.0f).F32(0.0f).Data()},
        {"a power-up past the table", Bytes(NETMSG_GOT_POWERUP).U32(ANN).U32(111).F32(0).F32(0).F32(0).Data()},
        {"a power-up state past the table", Bytes(NETMSG_POWERUP_STATE_CHANGE).U32(ANN).U8(111).U8(1).Data()},
        {"a dropping of no kind", Bytes(NETMSG_EXCRETION).U32(ANN).F32(0).F32(0).F32(0).F32(0).F32(1).F32(0).U8(4).Data()},
        {"a spawn pose that is no number", PoseFrom(NETMSG_PLAYER_JUST_SPAWNED, ANN, nan)},
        {"a car state that is no number", Bytes(NETMSG_CAR_STATE).U32(ANN).U8(0x04).F32(nan).F32(0).F32(0).F32(0).F32(0)
                                              .F32(0).F32(1).F32(0).U32(0).Data()},
        {"a truncated pickup", Bytes(NETMSG_GOT_POWERUP).U32(ANN).U32(3).Data()},
        {"a length past the message", [] {
             std::vector<uint8_t> d = Bytes(NETMSG_PING).F32(1.0f).Data();
             // Byte 1 belongs to the length field. 40 claims more bytes than the header and one
             // float take up.
             d[1] = 40;
             return d;
         }()},
        {"a wrong marker", [] {
             std::vector<uint8_t> d = Bytes(NETMSG_PING).F32(1.0f).Data();
             // Byte 10 holds the marker that the reader compares. The rest of this ping stays
             // valid, so the marker alone decides.
             d[10] = 0x1A;
             return d;
         }()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Join(ANN, "Ann");
        // From the second row on Bob is still in the session. His create notice is then a repeat
        // that makes no second player, while Ann was dropped and is admitted anew.
        Join(BOB, "Bob");
        // Lets the server finish whatever the joins left for its update, before the records are
        // cleared and the drops are counted.
        m_pServer->Update();
        m_Net.ClearRecords();
        From(ANN, c.data);
        // The faulty packet only marks its sender. The drop waits for the next update, because the
        // message is handled while the transport is still delivering.
        EXPECT_EQ(m_Net.Count(NetFakeCall::DropPlayer), 0u) << "not from inside the transport's receiving";
        // Until it is gone, nothing more of it is heard.
        From(ANN, Bytes(NETMSG_PING).F32(1.0f).Data());
        EXPECT_TRUE(SentTo(ANN, NETMSG_PING_REPLY).empty());
        m_pServer->Update();
        EXPECT_EQ(m_Net.Count(NetFakeCall::DropPlayer), 1u);
        EXPECT_EQ(Player(ANN), nullptr);
        ASSERT_NE(Player(BOB), nullptr) << "the server goes on";
        const std::vector<NetFakeRecord> left = SentTo(BOB, NETMSG_PLAYER_LEFT);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(DpidIn(left[0]), ANN);
        // The first byte of the bad packet is its type, so this looks for that same type among the
        // messages sent to Bob.
        EXPECT_TRUE(SentTo(BOB, c.data[0]).empty()) << "nothing of it passed on";
    }
}

TEST_F(NetServerTest, TheSameEventsFromTheirOwnPlayerPass)
{
    Join(ANN, "Ann");
    Join(BOB, "Bob");
    m_Net.ClearRecords();
    // The counterpart to the refused packets: three of these types were refused there for a
    // foreign id or a zero rate, and a spawn pose for a NaN. With Ann's own id and usable values
    // they must go through.
    const std::vector<std::vector<uint8_t>> fine = {
        Bytes(NETMSG_PLAYER_STATE).U32(ANN).U8(1).Data(),
        Bytes(NETMSG_DATA_RATE).F32(1.0f).F32(2000.0f).Data(),
        Bytes(NETMSG_PLAYER_NAME).U32(ANN).Text("Annabel").Data(),
        PoseFrom(NETMSG_PLAYER_JUST_SPAWNED, ANN, 5.0f),
    };
    for (const std::vector<uint8_t>& data : fine)
        From(ANN, data);
    m_pServer->Update();
    EXPECT_EQ(m_Net.Count(NetFakeCall::DropPlayer), 0u);
    ASSERT_NE(Player(ANN), nullptr);
    EXPECT_STREQ(Player(ANN)->m_DriverName.c_str(), "Annabel");
    // The second of the two floats is the maximum rate, the one that may not be zero.
    EXPECT_EQ(Player(ANN)->m_pNetPlayer->m_fMaxDataRate, 2000.0f);
    // Passed on: the state to all, the rate to the others, the name and the spawn to all.
    EXPECT_EQ(SentTo(BOB, NETMSG_PLAYER_STATE).size(), 1u);
    EXPECT_EQ(SentTo(BOB, NETMSG_DATA_RATE).size(), 1u);
    EXPECT_TRUE(SentTo(ANN, NETMSG_DATA_RATE).empty());
    EXPECT_EQ(SentTo(BOB, NETMSG_PLAYER_NAME).size(), 1u);
    ASSERT_EQ(SentTo(BOB, NETMSG_PLAYER_JUST_SPAWNED).size(), 1u);
    EXPECT_EQ(DpidIn(SentTo(BOB, NETMSG_PLAYER_JUST_SPAWNED)[0]), ANN);
}

TEST_F(NetServerTest, PlayersAreAdmittedOnceUpToTheSessionsSizeAndDestroyedOnce)
{
    Create(ANN);
    Create(ANN);
    EXPECT_EQ(m_Log.Count("player 0x00000002 already connected - not creating a new one"), 1);
    EXPECT_EQ(m_pServer->m_ConnectedList.Count(), 2) << "the host and Ann";

    // The host counts towards the limit, so the loop admits fewer clients than
    // NET_MAX_SESSION_PLAYERS. It has to end before id 99, which the next step needs as an unused
    // one.
    for (uint32_t dpid = 10; m_pServer->m_ConnectedList.Count() < NET_MAX_SESSION_PLAYERS; ++dpid)
        Create(dpid);
    EXPECT_EQ(m_Net.Count(NetFakeCall::DropPlayer), 0u);
    Create(99);
    EXPECT_EQ(Player(99), nullptr) << "one past the session's size";
    // The surplus client gets no player object, yet the transport still knows it. The update is
    // what removes it there.
    m_pServer->Update();
    EXPECT_EQ(m_Net.Count(NetFakeCall::DropPlayer), 1u);

    m_Net.ClearRecords();
    m_pServer->DestroyPlayer(ANN);
    EXPECT_EQ(Player(ANN), nullptr);
    EXPECT_EQ(SentTo(10, NETMSG_PLAYER_LEFT).size(), 1u);
    // The second call finds no player and ends with a log line. A leave notice arriving after the
    // server has already removed somebody is therefore harmless.
    m_pServer->DestroyPlayer(ANN);
    EXPECT_EQ(m_Log.Count("unknown player 0x00000002 dropped"), 1);
}

TEST_F(NetServerTest, PingsGoOutEveryHalfSecondOfUpdatesOrOfADedicatedServersFrames)
{
    Join(ANN, "Ann");
    struct Case
    {
        const char* name;
        uint8_t dedicated;
        float frameTime;
        int pingUpdate;  // the update that sends the first ping
    };
    // The ping is due once half a second has built up. In steps of 0.04, twelve updates make 0.48
    // and the thirteenth makes 0.52. A dedicated server adds its own frame time: at 0.006, 83
    // updates make 0.498 and the 84th makes 0.504. The first row has that same short frame but
    // still expects 13, so a host must count 0.04 for each update.
    const Case cases[] = {
        {"a host: one update a network frame, whatever its frames", 0, 0.006f, 13},
        {"a dedicated server at the network frame", 1, 0.04f, 13},
        {"a dedicated server at about 170 frames a second", 1, 0.006f, 84},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedGlobal<uint8_t> dedicated(kzGame::s_bDedicated, c.dedicated);
        ScopedGlobal<float> frame(kzGame::s_fFrameTime, c.frameTime);
        // A ping goes out first: each case starts from the one it sends.
        for (int i = 0; i < 200 && SentTo(ANN, NETMSG_PING).empty(); ++i)
            m_pServer->Update();
        m_Net.ClearRecords();
        int first = 0;
        // The limit of 200 lies well above the longest expected wait of 84. If no ping comes,
        // first stays 0 and the check fails, where an open loop would hang.
        for (int i = 1; i <= 200 && first == 0; ++i)
        {
            m_pServer->Update();
            if (!SentTo(ANN, NETMSG_PING).empty())
                first = i;
        }
        EXPECT_EQ(first, c.pingUpdate);
    }
}

TEST_F(NetServerTest, AMessageFromAStrangerIsDroppedWhole)
{
    Join(ANN, "Ann");
    m_Net.ClearRecords();
    // Nobody with id 9 was created. The message is logged and gets no answer, although a ping from
    // a known player would get one.
    From(9, Bytes(NETMSG_PING).F32(1.0f).Data());
    EXPECT_EQ(m_Log.Count("recved pkt from unknown player 0x00000009"), 1);
    EXPECT_TRUE(m_Net.Find(NetFakeCall::Send).empty());
}

std::vector<uint8_t> CarStateFrom(uint32_t dpid)
{
    // Flags 0 goes with the full layout: position (1, 2, 3), the identity rotation with w last,
    // six zeros, 2000 and the counter 7. The relay case recognises the state by position[1] being
    // 2 and the counter being 7.
    return Bytes(NETMSG_CAR_STATE).U32(dpid).U8(0).F32(1).F32(2).F32(3).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0)
        .F32(0).F32(0).F32(0).F32(0).F32(2000.0f).U32(7).Data();
}

TEST_F(NetServerTest, TheHostForwardsOnlyCleanCarStatesAndPingsBetweenClientsAndDropsWhoeverSendsMore)
{
    const std::vector<uint8_t> ping = Bytes(NETMSG_PING).F32(1.0f).Data();
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        bool forwarded;
    };
    // Player information from Ann about herself is in order when sent to the server, but clients
    // may not send it to each other. The last row takes one byte off a valid ping, so an allowed
    // type does not excuse a broken packet.
    const Case cases[] = {
        {"a ping", ping, true},
        {"a car state", CarStateFrom(ANN), true},
        {"a player's information", PlayerInfoFrom(ANN, "Ann"), false},
        {"a ping cut short", std::vector<uint8_t>(ping.begin(), ping.end() - 1), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Join(ANN, "Ann");
        Join(BOB, "Bob");
        m_pServer->Update();
        m_Net.ClearRecords();
        // Asks the host, in the transport's place, whether a packet from Ann may go on to Bob. A
        // refusal has a second effect: Ann is marked and the next update drops her.
        EXPECT_EQ(m_Net.Forwards(ANN, BOB, c.data), c.forwarded);
        m_pServer->Update();
        EXPECT_EQ(m_Net.Count(NetFakeCall::DropPlayer), c.forwarded ? 0u : 1u);
        EXPECT_EQ(Player(ANN) != nullptr, c.forwarded);
    }

    // In a session of peers the transport passes the states on; the server keeps them to itself.
    Join(ANN, "Ann");
    Join(BOB, "Bob");
    m_Net.ClearRecords();
    From(ANN, CarStateFrom(ANN));
    EXPECT_TRUE(m_Net.Find(NetFakeCall::Send).empty());
}

// Seconds, set by the cases. It is a global because the clock's functions capture nothing and have
// to read it from somewhere.
double g_Clock = 0.0;
const tmr_ClockSource TEST_CLOCK = {
    [](int64_t* frequency) {
        *frequency = 1000;
        return true;
    },
    [] { return int64_t(g_Clock * 1000.0); },
    [] { return uint32_t(g_Clock * 1000.0); },
};

// A session in which clients reach only the server: it relays what they would send each other.
class NetServerClientServerTest : public NetServerTest
{
protected:
    void SetUp() override
    {
        // The clock is replaced and started before the base SetUp creates the server, so no time
        // taken while setting up comes from the real clock.
        tmr_SetClockSource(&TEST_CLOCK);
        g_Clock = 0.0;
        tmr_Init();
        NetServerTest::SetUp();
    }
    void TearDown() override
    {
        // The server must be gone before the real clock returns, or it would see time jump while
        // still running.
        NetServerTest::TearDown();
        tmr_SetClockSource(nullptr);
        tmr_Init();
    }
    std::string OptionsText() const override
    {
        return "OPTIONS NET_PLAYER_NAME \"Host\" NET_NUMBER_LAPS 3 NET_CLIENT_SERVER_MODE 1 END";
    }
};

TEST_F(NetServerClientServerTest, ACarStateIsRelayedToEachOtherClientAtItsInterval)
{
    ASSERT_TRUE(g_pNetManager->IsClientServerSession());
    Join(ANN, "Ann");
    Join(BOB, "Bob");
    m_Net.ClearRecords();
    // The clock stands still unless a case moves it, so the intervals below are exact and do not
    // depend on how fast the test runs.
    g_Clock = 10.0;
    From(ANN, CarStateFrom(ANN));
    std::vector<NetFakeRecord> relayed = SentTo(BOB, NETMSG_CAR_STATE);
    ASSERT_EQ(relayed.size(), 1u);
    // Car states are sent without guarantee, since the next one replaces a lost one.
    EXPECT_EQ(relayed[0].flags & NET_SEND_GUARANTEED, 0u);
    PacketReader r(relayed[0].data.data(), uint32_t(relayed[0].data.size()));
    EXPECT_EQ(r.ReadId(), ANN);
    CarStateBlock block;
    ASSERT_TRUE(block.Read(r));
    // Without cars the two are as far apart as can be: the longest interval, sent without motion.
    EXPECT_NE(block.flags & CARSTATE_FAR, 0);
    EXPECT_EQ(block.position[1], 2.0f);
    EXPECT_EQ(block.counter, 7u);
    EXPECT_TRUE(SentTo(ANN, NETMSG_CAR_STATE).empty()) << "never back to its sender";

    // The records are kept from here on, so the count tells what happened: after half the interval
    // it is still 1 and the state is withheld, and after the full interval since the first relay
    // it becomes 2.
    g_Clock = 10.0 + NETPLAYER_MAX_INTERVAL / 2;
    From(ANN, CarStateFrom(ANN));
    EXPECT_EQ(SentTo(BOB, NETMSG_CAR_STATE).size(), 1u) << "within the interval";
    g_Clock = 10.0 + NETPLAYER_MAX_INTERVAL;
    From(ANN, CarStateFrom(ANN));
    EXPECT_EQ(SentTo(BOB, NETMSG_CAR_STATE).size(), 2u) << "once the interval has passed";
}

TEST_F(NetServerClientServerTest, APingReplyIsAnsweredWithTheLatencyTable)
{
    Join(ANN, "Ann");
    Join(BOB, "Bob");
    Player(BOB)->m_pNetPlayer->m_fLatency = 0.1f;
    m_Net.ClearRecords();
    g_Clock = 2.0;
    // The reply brings back 1.0, the time its ping was sent, and the clock reads 2.0, so a second
    // has passed. The case asks just for a latency above 0 and takes the stored value for the sums
    // below, so it does not depend on how the measurement is weighted.
    From(ANN, Bytes(NETMSG_PING_REPLY).F32(1.0f).Data());
    const float annLatency = Player(ANN)->m_pNetPlayer->m_fLatency;
    EXPECT_GT(annLatency, 0.0f);
    const std::vector<NetFakeRecord> sent = SentTo(ANN, NETMSG_PING_TABLE);
    ASSERT_EQ(sent.size(), 1u);
    PacketReader r(sent[0].data.data(), uint32_t(sent[0].data.size()));
    PingTableRecord table;
    ASSERT_TRUE(table.Read(r));
    ASSERT_EQ(table.count, 3) << "the host, Ann and Bob";
    for (int32_t i = 0; i < table.count; ++i)
    {
        SCOPED_TRACE(i);
        // Bob, for example, is listed with his 0.1 plus Ann's latency, because in this session
        // whatever passes between them goes through the server.
        const float own = Player(table.dpid[i])->m_pNetPlayer->m_fLatency;
        // Everybody else is as far from Ann as from the server and Ann from the server.
        EXPECT_FLOAT_EQ(table.latency[i], table.dpid[i] == ANN ? own : own + annLatency);
    }
}

TEST_F(NetServerClientServerTest, AClientsChatIsSaidAgainToEverybodyCutToItsBuffer)
{
    Join(ANN, "Ann");
    m_Net.ClearRecords();
    const std::string longText(300, 'x');
    TNetChat chat;
    // The structure holds a pointer to the text, and its own address travels in the message's last
    // argument. Both locals must therefore outlive the call.
    chat.text = longText.c_str();
    const uint32_t kind = NET_SYS_CHAT;
    m_pServer->HandleMessage(0, 0, reinterpret_cast<const uint8_t*>(&kind), 4, reinterpret_cast<intptr_t>(&chat));
    const std::vector<NetFakeRecord> said = m_Net.Find(NetFakeCall::SendChat);
    ASSERT_EQ(said.size(), 1u);
    // The 300 characters have to exceed NETSERVER_CHAT_MAX for the cut to show. Overlong text is
    // shortened and still passed on.
    EXPECT_EQ(said[0].text, std::string(NETSERVER_CHAT_MAX, 'x'));
    EXPECT_EQ(said[0].to, NET_DPID_ALL);
}
// Clients that spawn real cars of the demo car.
class NetServerCarsTest : public NetServerTest
{
protected:
    // Set in the constructor because the base SetUp reads it, and SetUp runs once the object is
    // complete.
    NetServerCarsTest() { m_bWithCars = true; }

    // Joined and spawned while the server plays.
    PlayerInfo* Spawned(uint32_t dpid, const char* name)
    {
        // Gives a car only while the server's state is in game, so the callers set that first. In
        // another state the player would come back waiting and without a vehicle.
        Join(dpid, name);
        From(dpid, Bytes(NETMSG_DONE_LEVEL_INIT).Data());
        return Player(dpid);
    }
};

// The test clock for one case of a fixture that runs on the real one.
struct TestClockScope
{
    // The server already exists when this is used, so its time jumps to the given start. The scope
    // ends with the case, before TearDown, and starting the timer again after each change makes it
    // take up the new source.
    explicit TestClockScope(double start)
    {
        tmr_SetClockSource(&TEST_CLOCK);
        g_Clock = start;
        tmr_Init();
    }
    ~TestClockScope()
    {
        tmr_SetClockSource(nullptr);
        tmr_Init();
    }
};

TEST_F(NetServerCarsTest, AWasteRequestIsReportedAtTheNextUpdateWithItsCulprit)
{
    kzGame::s_iGameState = GAMESTATE_INGAME;
    const TestClockScope clock(100.0);
    // Where the named culprit Bob is when the report comes: in play, or waiting since the server
    // reported his own wasting that many seconds before, or waiting without any wasting.
    constexpr double IN_PLAY = -1.0;
    // Both markers are negative, so one test for zero or more separates them from a real number of
    // seconds, and the max below turns them into no wait at all.
    constexpr double NEVER_WASTED = -2.0;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        uint8_t how;
        uint32_t culprit;
        double bobWastedAgo;
    };
    // A named culprit counts if he is in play or was himself wasted no longer than
    // NET_WASTED_BY_GRACE ago; the two crash rows lie half a second on either side of that limit.
    // Otherwise, and when the victim names itself, a stranger or nobody, the report says it was
    // the victim's own doing, with culprit 0.
    const Case cases[] = {
        {"wasted by an active player", Bytes(NETMSG_WASTED_BY).U32(BOB).Data(), NET_WASTED_BY_CAR, BOB, IN_PLAY},
        {"wasted by a stranger: by itself", Bytes(NETMSG_WASTED_BY).U32(77).Data(), NET_WASTED_SELF, 0, IN_PLAY},
        {"wasted by itself", Bytes(NETMSG_WASTED_BY).U32(ANN).Data(), NET_WASTED_SELF, 0, IN_PLAY},
        {"asked to be wasted", Bytes(NETMSG_WASTE_REQUEST).Data(), NET_WASTED_SELF, 0, IN_PLAY},
        // Both wasted in one crash, the other's report first: his wasting took him out of play
        // before this report crossed the network, and he still did it.
        {"wasted by a player wasted just before", Bytes(NETMSG_WASTED_BY).U32(BOB).Data(), NET_WASTED_BY_CAR, BOB,
         NET_WASTED_BY_GRACE - 0.5},
        {"wasted by a player wasted long before", Bytes(NETMSG_WASTED_BY).U32(BOB).Data(), NET_WASTED_SELF, 0,
         NET_WASTED_BY_GRACE + 0.5},
        {"wasted by a player waiting unwasted", Bytes(NETMSG_WASTED_BY).U32(BOB).Data(), NET_WASTED_SELF, 0,
         NEVER_WASTED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerInfo* ann = Spawned(ANN, "Ann");
        PlayerInfo* bob = Spawned(BOB, "Bob");
        ASSERT_NE(ann->m_pVehicle, nullptr);
        ASSERT_NE(bob->m_pVehicle, nullptr);
        ASSERT_TRUE(g_pBleakDB->m_Players.Contains(ann)) << "spawned: active";
        m_Net.ClearRecords();
        if (c.bobWastedAgo >= 0.0)
        {
            // Goes through the server's own report, because that is what notes when Bob was
            // wasted. Moving him between the lists by hand, as below, leaves no such time.
            From(BOB, Bytes(NETMSG_WASTE_REQUEST).Data());
            m_pServer->Update();
            ASSERT_EQ(SentTo(ANN, NETMSG_WASTED).size(), 1u) << "Bob's own wasting reported";
        }
        if (c.bobWastedAgo != IN_PLAY)
        {
            // As the network game does with a wasted player.
            g_pBleakDB->m_Players.Remove(bob);
            m_pServer->m_ConnectedList.Append(bob);
        }
        // The clock moves after Bob's wasting was reported and before Ann's request comes in, so
        // the given seconds are exactly the age of his wasting when she names him.
        g_Clock += std::max(c.bobWastedAgo, 0.0);
        m_Net.ClearRecords();

        From(ANN, c.data);
        EXPECT_TRUE(SentTo(BOB, NETMSG_WASTED).empty()) << "reported by the update";
        m_pServer->Update();
        const std::vector<NetFakeRecord> sent = SentTo(BOB, NETMSG_WASTED);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].flags & NET_SEND_GUARANTEED, 0u);
        PacketReader r(sent[0].data.data(), uint32_t(sent[0].data.size()));
        EXPECT_EQ(r.ReadId(), ANN);
        // The byte is masked because just these two bits are of interest here and it may carry
        // others.
        EXPECT_EQ(r.ReadU8() & (NET_WASTED_BY_CAR | NET_WASTED_SELF), c.how);
        EXPECT_EQ(r.ReadId(), c.culprit);
        EXPECT_EQ(SentTo(ANN, NETMSG_WASTED).size(), 1u) << "the victim hears it too";
        EXPECT_EQ(m_pServer->DropQueueCount(), 0);
        EXPECT_EQ(ann->m_pVehicle->m_Car.m_Damage.m_bJustGotWasted, 0) << "reported once";
        // Without clearing the records: the count staying at 1 proves that the request was used up
        // by the first update.
        m_pServer->Update();
        EXPECT_EQ(SentTo(BOB, NETMSG_WASTED).size(), 1u);

        // Both leave after every row, so the next one starts with new cars and with both players
        // back in play.
        m_pServer->DestroyPlayer(ANN);
        m_pServer->DestroyPlayer(BOB);
    }
}

TEST_F(NetServerCarsTest, EachUpdateSetsTheInterpolationLagOfEveryCarInPlay)
{
    kzGame::s_iGameState = GAMESTATE_INGAME;
    PlayerInfo* ann = Spawned(ANN, "Ann");
    ASSERT_NE(ann, nullptr);
    // The lag is kept in the network driver, so a client's vehicle must be of that type. Any other
    // type would give null here.
    auto* car = dynamic_cast<NetCarDriver*>(ann->m_pVehicle);
    ASSERT_NE(car, nullptr);
    ann->m_pNetPlayer->m_fLatency = 0.05f;
    m_pServer->Update();
    EXPECT_FLOAT_EQ(car->m_Interp.m_fLead, 0.05f);
    EXPECT_FLOAT_EQ(car->m_Interp.m_fWindow, 0.15f);

    // The car stays while its player is put back to joined. If the update went by the car alone,
    // the lead would follow the latency down to 0.02.
    ann->m_pNetPlayer->m_nActiveState = NETPLAYER_JOINED;
    ann->m_pNetPlayer->m_fLatency = 0.02f;
    m_pServer->Update();
    EXPECT_FLOAT_EQ(car->m_Interp.m_fLead, 0.05f) << "only a player in play";
    ann->m_pNetPlayer->m_nActiveState = NETPLAYER_IN_PLAY;
}

TEST_F(NetServerCarsTest, ASpawnedClientIsActiveAndOthersHearOfIt)
{
    kzGame::s_iGameState = GAMESTATE_INGAME;
    PlayerInfo* ann = Spawned(ANN, "Ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->m_pNetPlayer->m_nActiveState, NETPLAYER_IN_PLAY);
    // Spawning moves a player from the server's connected list to the database's active one. A
    // player must not stand in both, or a new client would be told of him twice over.
    EXPECT_FALSE(m_pServer->m_ConnectedList.Contains(ann));
    EXPECT_TRUE(g_pBleakDB->m_Players.Contains(ann));
    m_Net.ClearRecords();
    Join(BOB, "Bob");
    std::vector<uint32_t> infos;
    for (const NetFakeRecord& r : SentTo(BOB, NETMSG_PLAYER_INFO))
        infos.push_back(DpidIn(r));
    // The active players first, then the connected ones: Ann, then the host (not yet spawned) and Bob.
    EXPECT_EQ(infos, (std::vector<uint32_t>{ANN, NET_DPID_HOST, BOB, BOB}));
}
TEST_F(NetServerCarsTest, SpawnsTakeTheTracksStartPointsInTurnThenTheOneFarthestFromTheCars)
{
    RecordingRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    // Loaded with the recording renderer already in place. The declaration order also has the
    // points and their global pointer gone before that renderer is.
    SpawnSparkles points("Respawn.txt");
    ScopedGlobal<SpawnSparkles*> usePoints(kzGame::s_pSpawnSparkles, &points);
    kzGame::s_iGameState = GAMESTATE_INGAME;

    // Nobody in play: the points in turn.
    std::vector<float> xs;
    for (int i = 0; i < 4; ++i)
    {
        Vec3 position;
        Quat orientation;
        ASSERT_TRUE(m_pServer->GetRespawnPoint(m_pLocal, &position, &orientation));
        // The sum of x and z tells the three points apart: 0, 100 and 50. Four calls run through
        // them once and return to the first, which leaves the second next in turn for Ann.
        xs.push_back(position.x + position.z);
    }
    EXPECT_EQ(xs, (std::vector<float>{0.0f, 100.0f, 50.0f, 0.0f}));

    // Ann takes the next in turn, the second point, turned a quarter about the vertical.
    m_Net.ClearRecords();
    Spawned(ANN, "Ann");
    ASSERT_EQ(SentTo(ANN, NETMSG_SPAWN_PLAYER).size(), 1u);
    PlayerPoseRecord annPose;
    {
        // A copy, because the vector returned by SentTo ends with this statement and the reader
        // works on the record's bytes.
        const NetFakeRecord sent = SentTo(ANN, NETMSG_SPAWN_PLAYER)[0];
        PacketReader r(sent.data.data(), uint32_t(sent.data.size()));
        ASSERT_TRUE(annPose.Read(r));
    }
    EXPECT_EQ(annPose.position[0], 100.0f);
    // A turn by 90 degrees about the vertical has the half angle of 45 in the quaternion, so y and
    // w are both the square root of a half.
    EXPECT_NEAR(annPose.orientation[1], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(annPose.orientation[3], std::sqrt(0.5f), 1e-5f);

    // Bob goes where Ann's car is farthest: the third point, 112 away, rather than the first, 100.
    Spawned(BOB, "Bob");
    ASSERT_EQ(SentTo(BOB, NETMSG_SPAWN_PLAYER).size(), 1u);
    PlayerPoseRecord bobPose;
    const NetFakeRecord sent = SentTo(BOB, NETMSG_SPAWN_PLAYER)[0];
    PacketReader r(sent.data.data(), uint32_t(sent.data.size()));
    ASSERT_TRUE(bobPose.Read(r));
    EXPECT_EQ(bobPose.position[0], 0.0f);
    // The z decides: x is 0 at the first point as well, so the check before this would not tell
    // the two apart.
    EXPECT_EQ(bobPose.position[2], 50.0f);
}
TEST_F(NetServerCarsTest, AClientJoiningAPlayingServerIsToldOfOneMovableObjectAnUpdate)
{
    RecordingRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    TReplayStream stream;
    ScopedGlobal<TReplayStream*> useStream(g_pReplayStream, &stream);
    // The objects need these dynamics for their bodies. The setting is global, and the end of the
    // case takes it back.
    hie_SetDynamics(dyn_GetHierarchyDynamics());
    MovableObject::ResetSerials();
    auto objects = std::make_unique<MovableObjectManager>("", "", 1, "");
    ScopedGlobal<MovableObjectManager*> useObjects(kzGame::s_pMovableObjects, objects.get());
    std::vector<MovableObject*> bins;
    for (int i = 0; i < 3; ++i)
    {
        // The bins stand at x 0, 10 and 20, so the position in an announcement also shows which of
        // them is meant.
        bins.push_back(objects->Spawn(TString("DemoBin"), Vec3{float(10 * i), 0.45f, 0}, 1, 0));
        ASSERT_NE(bins.back(), nullptr);
    }
    kzGame::s_iGameState = GAMESTATE_INGAME;
    Join(ANN, "Ann");
    m_Net.ClearRecords();
    From(ANN, Bytes(NETMSG_DONE_LEVEL_INIT).Data());
    // No object is announced together with the spawn. The list is worked off by the updates that
    // follow, which spreads the messages out.
    EXPECT_EQ(TypesTo(ANN), (std::vector<int>{NETMSG_GO_ACTIVE, NETMSG_SPAWN_PLAYER}));

    // From the manager's list's end, the last made first, one an update, then nothing.
    for (int update = 0; update < 4; ++update)
    {
        SCOPED_TRACE(update);
        m_Net.ClearRecords();
        m_pServer->Update();
        const std::vector<NetFakeRecord> sent = SentTo(ANN, NETMSG_NEW_MOB);
        if (update == 3)
        {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].flags & NET_SEND_GUARANTEED, 0u);
        // Updates 0, 1 and 2 expect bins 2, 1 and 0. The fourth update has left the loop body
        // before this, so the index does not go below zero.
        const MovableObject* bin = bins[size_t(2 - update)];
        PacketReader r(sent[0].data.data(), uint32_t(sent[0].data.size()));
        EXPECT_EQ(r.ReadI16(), objects->GetPaletteIndex(bin));
        EXPECT_EQ(r.ReadI16(), bin->m_iSerial);
        EXPECT_EQ(r.ReadF32(), bin->m_pBody->m_pose.pos.x);
    }
    // The order matters: the client goes while the objects its list was made from still exist,
    // then the objects go while the dynamics are still set, and the dynamics last.
    m_pServer->DestroyPlayer(ANN);
    objects.reset();
    hie_SetDynamics(nullptr);
}
}  // namespace
