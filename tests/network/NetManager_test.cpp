// The network manager on the scripted network: its life and what it takes from the options,
// activation and deactivation, hosting (player limit, session flags and name) and joining, the send
// path (throttle, numbering of guaranteed messages, resend requests and answers, the probe), the
// receive callback, the random cars, and the automatic launch (its address, the version check of the
// sessions it finds); the server name and the game script's file name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/GameScript.h"
#include "Network/NetDiag.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/Packet.h"
#include "frontend/MenuConnect.h"
#include "Network/WastedMessages.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/tmr.h"
#include "library/tnet/TNet.h"
#include "platform/fake/SysFake.h"
#include "platform/net/NetFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"

namespace
{
// Nothing advances this time by itself: a test assigns it to move the clock, in milliseconds.
// SetUp puts it back to 0 before the timer starts, so no test inherits another's time.
int64_t s_Milliseconds = 0;
// A frequency of 1000 makes one counter tick equal one millisecond. The 64-bit counter and the
// 32-bit reading come from the same variable, so they can never disagree. The lambdas capture
// nothing, which lets them convert to plain function pointers; s_Milliseconds must therefore stay
// at namespace scope.
const tmr_ClockSource kClock = {
    [](int64_t* frequency) {
        *frequency = 1000;
        return true;
    },
    [] { return s_Milliseconds; }, [] { return uint32_t(s_Milliseconds); }};

// Payload bytes count up from 0, so 3 gives 0, 1, 2, and a payload over 256 bytes starts again at
// 0. The bytes are copied out because the Packet dies on return. In the result byte 0 is the type
// and byte 5 the number of a guaranteed message, still 0 here: tests either let Send number it or
// write byte 5 themselves.
std::vector<uint8_t> MakePacket(uint8_t type, uint32_t payloadBytes = 0)
{
    Packet packet(PACKET_MAX_MESSAGE);
    packet.Begin(type);
    for (uint32_t i = 0; i < payloadBytes; ++i)
        packet.WriteU8(uint8_t(i));
    return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.GetLength());
}

// The word alone tells two sessions apart, so sessions offered at the same time need different
// ones. The flags and user0 are what a joining client reads its mode from: 0xB040 makes it
// client-server, and a user0 of 1 or 3 marks a dedicated server.
NetSessionDesc Session(uint32_t word, const std::string& name, uint32_t flags = 0, uint32_t user0 = 0)
{
    NetSessionDesc s;
    s.instance.words[0] = word;
    s.application = TNET_APPLICATION;
    s.name = name;
    s.flags = flags;
    s.user[0] = user0;
    s.maxPlayers = 8;
    s.address.host = "127.0.0.1";
    return s;
}

// Each test gets new folders and a new fake network, but the manager, the database, the launch
// settings and the game flags are globals. TearDown puts those back before the members are
// destroyed, so a manager still active closes its session on a network that still exists. A global
// changed by a test and not listed in TearDown has to be restored by the test itself.
class NetManagerTest : public ::testing::Test
{
protected:
    // The fake clock goes in before tmr_Init, so that the timer starts from time 0 of that clock
    // and not from the machine's.
    void SetUp() override
    {
        s_Milliseconds = 0;
        tmr_SetClockSource(&kClock);
        tmr_Init();
    }
    // The order matters. The manager goes first, while the database and the fake network it works
    // with still exist. The local player belongs to the database's list, so its global pointer is
    // cleared before the database is deleted. Last, the clock source is removed and the timer
    // started again, so later tests do not run on a stopped clock. Tests without a manager or a
    // database pass through here too: both deletions accept null.
    void TearDown() override
    {
        NetManager::DestroyInstance();
        net_ClearAutolaunch();
        net_ClearServerName();
        net_bDroppedByThrottle = 0;
        net_bShowNetStats = 0;
        net_bAnnounceOldVersion = false;
        kzGame::s_bNetworkGame = 0;
        kzGame::s_bDedicated = 0;
        GameScript::SetFileName(GAMESCRIPT_DEFAULT_NAME);
        MenuConnect::SetStatusText("");
        MenuConnect::SetExitDelay(0.0f);
        kzGame::s_pLocalPlayer = nullptr;
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        TStringsDatabase::UnloadAll();
        tmr_SetClockSource(nullptr);
        tmr_Init();
    }
    // The path is relative to the assets folder. The text is written byte for byte, without a
    // terminating zero.
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A database of the demo's two cars (and a third) with the options, the wasted texts and the
    // game-type names.
    void MakeDatabase(const std::string& options)
    {
        // The option text is placed between OPTIONS and END, so callers pass bare pairs such as
        // NET_REPAIR 0, and an empty string leaves the block empty.
        m_Folders.WriteSmallestDatabase("OPTIONS " + options + " END");
        Put("Car_Descriptor.txt", "CAR NAME \"zed\" DESCRIPTOR \"zedDescriptor.txt\" END\n"
                                  "CAR NAME \"kestrel4\" DESCRIPTOR \"kestrel4Descriptor.txt\" END\n"
                                  "CAR NAME \"DemoCar\" DESCRIPTOR \"DemoCarDescriptor.txt\" END\n");
        // One CAR block for each of the three cars in Car_Descriptor.txt; a car added there needs
        // a block here as well.
        Put("text/Car_Strings_UK.txt", "CAR END\nCAR END\nCAR END\n");
        Put("cars/zed/zedDescriptor.txt", "x");
        Put("cars/kestrel4/kestrel4Descriptor.txt", "x");
        Put("cars/DemoCar/DemoCarDescriptor.txt", "x");
        // Only two of the game-type names are given. The lookup of the others then falls back to
        // the key, which the activation test relies on when it expects STR_NetDeathRace for type
        // 1.
        Put("text/Misc_Strings_UK.txt", "STR_NetFreeForAll \"Free For All\"\nSTR_NetHotNut \"Hot Nut\"\n");
        Put("text/wasted_UK.txt", "WASTED_SELF \"%1 ate it\"\n");
        // The files have to be written, the folder mounted and the language chosen before the
        // BleakDB below is built from them. A failed ASSERT returns from this helper only, not
        // from the calling test.
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        TStringsDatabase::SetLanguage("UK");
        g_pBleakDB = new BleakDB("Options.txt");
        // The local player, the database's as the game's start makes it.
        auto* local = new PlayerInfo;
        // The list owns the player from here on, while s_pLocalPlayer merely points at it. A test
        // that deletes the database early therefore clears that pointer as well.
        g_pBleakDB->m_Players.Append(local);
        kzGame::s_pLocalPlayer = local;
    }
    // An active manager on the one TCP/IP connection, enumerating.
    NetManager* Connected(const std::string& options = "")
    {
        MakeDatabase(options);
        NetManager* manager = NetManager::CreateInstance();
        manager->Activate();
        // The connections can be looked up only after Activate: without a transport, asking for
        // the list is a fatal error, as the test of fatal uses shows.
        NetConnection* tcp = manager->FindConnectionByType(NETCONNECTION_TCPIP);
        EXPECT_NE(tcp, nullptr);
        EXPECT_TRUE(manager->SelectConnection(tcp));
        return manager;
    }
    // The helper returns a value, so it has to use EXPECT: gtest's ASSERT macros work only in
    // functions returning void. The records are cleared at the end, so a test counts its own calls
    // and not those of connecting and hosting.
    NetManager* Hosting(const std::string& options = "")
    {
        NetManager* manager = Connected(options);
        EXPECT_TRUE(manager->CreateServer());
        m_Net.ClearRecords();
        return manager;
    }
    // Picks the sends whose first byte, the message type, matches. An empty message is passed over
    // before that byte is read. The result covers everything since the last ClearRecords, so
    // repeated calls return a growing list unless the test clears in between.
    std::vector<NetFakeRecord> SendsOf(uint8_t type) const
    {
        std::vector<NetFakeRecord> out;
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
            if (!r.data.empty() && r.data[0] == type)
                out.push_back(r);
        return out;
    }

    TestGameFolders m_Folders{"bkn_netmanager"};
    // Tests script it by making the next call fail, queueing arrivals or offering sessions, and
    // then read back the calls it recorded.
    NetFakeNetwork m_Net;
    // The database's own local player while one exists.
    ScopedGlobal<PlayerInfo*> m_UseLocal{kzGame::s_pLocalPlayer, nullptr};
};

TEST_F(NetManagerTest, OneInstanceFromCreateToDestroyTakesTheOptions)
{
    MakeDatabase("NET_THROTTLE_MESSAGES 1 NET_THROTTLE_MSG_COUNT 20 NET_THROTTLE_BYTE_COUNT 3000 "
                 "NET_PLAYER_CAR \"DemoCar\"");
    ASSERT_EQ(g_pNetManager, nullptr);
    NetManager* manager = NetManager::CreateInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(g_pNetManager, manager);
    EXPECT_EQ(NetManager::CreateInstance(), manager) << "a second call keeps the one manager";

    EXPECT_TRUE(manager->m_bThrottleOn);
    EXPECT_EQ(manager->m_iThrottleMessageCount, 20);
    EXPECT_EQ(manager->m_iThrottleByteCount, 3000);
    // The expected index is looked up by name rather than written as a number, so the test does
    // not depend on the order of the car list.
    const int32_t car = g_pBleakDB->GetCarIndex("DemoCar");
    ASSERT_GE(car, 0);
    EXPECT_EQ(manager->m_iServerCarIndex, car);
    // Inactive, with nothing counted and no connection chosen.
    EXPECT_FALSE(manager->IsActive());
    EXPECT_EQ(manager->GetNode(), nullptr);
    EXPECT_EQ(manager->GetTNet(), nullptr);
    EXPECT_EQ(manager->m_iConnectionKind, NET_CONNECTION_NONE);
    EXPECT_TRUE(manager->m_bDialogConnection);
    // None of these counters can be negative after construction, so a sum of 0 shows that all six
    // are 0.
    EXPECT_EQ(manager->m_iBytesSent + manager->m_iBytesReceived + manager->m_iGuaranteedSent +
                  manager->m_iGuaranteedReceived + manager->m_iResent + manager->m_iResendRequests,
              0);

    NetManager::DestroyInstance();
    EXPECT_EQ(g_pNetManager, nullptr);
    NetManager::DestroyInstance();  // nothing left to destroy
    EXPECT_EQ(g_pNetManager, nullptr);
}

TEST_F(NetManagerTest, ACarTheListDoesNotHoldAndNoDatabaseLeaveNoServerCar)
{
    // The name is not among the three cars that MakeDatabase lists, so the lookup gives -1, which
    // stands for no server car.
    MakeDatabase("NET_PLAYER_CAR \"moth\"");
    EXPECT_EQ(NetManager::CreateInstance()->m_iServerCarIndex, -1);
    NetManager::DestroyInstance();

    // The pointer is cleared first because the player it points at is deleted along with the
    // database. The manager created next has no options to read and must fall back to its own
    // defaults: no server car and the throttle off.
    kzGame::s_pLocalPlayer = nullptr;
    delete g_pBleakDB;
    g_pBleakDB = nullptr;
    NetManager* manager = NetManager::CreateInstance();
    EXPECT_EQ(manager->m_iServerCarIndex, -1);
    EXPECT_FALSE(manager->m_bThrottleOn);
}

// No database is made here, so creating, updating and deactivating must all work while g_pBleakDB
// is null.
TEST_F(NetManagerTest, InactiveUpdateAndDeactivateChangeNothingButTheLaunch)
{
    NetManager* manager = NetManager::CreateInstance();
    // An arbitrary non-zero value: an Update that ran its work or reset the counters while
    // inactive would show as a change from 7.
    manager->m_iBytesSent = 7;
    manager->Update();
    EXPECT_EQ(manager->m_iBytesSent, 7);
    EXPECT_FALSE(manager->IsActive());

    ASSERT_TRUE(net_SetAutolaunchAddr("10.0.0.1"));
    ASSERT_TRUE(net_IsAutolaunch());
    // Deactivate forgets the automatic launch even when there is nothing to deactivate, so a
    // launch set earlier does not survive it. The empty record list shows that the network was not
    // touched on the way.
    manager->Deactivate();
    EXPECT_FALSE(net_IsAutolaunch());
    EXPECT_FALSE(manager->IsActive());
    EXPECT_EQ(manager->GetNode(), nullptr);
    EXPECT_EQ(m_Net.Records().size(), 0u) << m_Net.Log();
}

TEST_F(NetManagerTest, ActivateSwitchesNetworkingOnAndASecondActivateIsFatal)
{
    MakeDatabase("");
    NetManager* manager = NetManager::CreateInstance();
    manager->Activate();
    EXPECT_TRUE(manager->IsActive());
    EXPECT_NE(manager->GetTNet(), nullptr);
    EXPECT_NE(g_pNetDiag, nullptr);
    EXPECT_EQ(kzGame::s_bNetworkGame, 1);
    // Activate brings up the transport but chooses no connection; that is the separate step of
    // SelectConnection.
    EXPECT_EQ(manager->m_iConnectionKind, NET_CONNECTION_NONE);
    EXPECT_GE(manager->m_iRandomCarSeed, 0);
    EXPECT_LE(manager->m_iRandomCarSeed, 255);
    // The game-type names are loaded by Activate and emptied again by Deactivate. Valid types run
    // from 0 to 5, and a number outside that range gives an empty string rather than an error.
    EXPECT_STREQ(net_GameTypeName(0), "Free For All");
    EXPECT_STREQ(net_GameTypeName(5), "Hot Nut");
    EXPECT_STREQ(net_GameTypeName(1), "STR_NetDeathRace") << "a text the page lacks shows its key";
    EXPECT_STREQ(net_GameTypeName(6), "");
    EXPECT_STREQ(net_GameTypeName(-1), "");
    EXPECT_EQ(g_WastedMessages.m_Self.Count(), 1);

    // ErrorOf returns the text of the fatal error, compared whole with its prefix and line ends.
    // The manager is reached through the global, so the lambda needs no capture. It is still
    // active afterwards, as the Deactivate below requires.
    EXPECT_EQ(ErrorOf([] { g_pNetManager->Activate(); }),
              "Application Exception:\nNET: Activate called when system was already active\n\n");

    manager->Deactivate();
    EXPECT_FALSE(manager->IsActive());
    EXPECT_EQ(manager->GetTNet(), nullptr);
    EXPECT_EQ(g_pNetDiag, nullptr);
    EXPECT_EQ(kzGame::s_bNetworkGame, 0);
    EXPECT_STREQ(net_GameTypeName(0), "");
    EXPECT_EQ(g_WastedMessages.m_Self.Count(), 0);
    // Once more after a deactivation.
    manager->Activate();
    EXPECT_TRUE(manager->IsActive());
}

TEST_F(NetManagerTest, ANetworkLogThatWasThereAlreadyIsLeftToItsMaker)
{
    MakeDatabase("");
    // The log lives on this test's stack, so a manager that deleted it would corrupt memory.
    // Activate may create a log only when the global is null, and may later delete only one it
    // created. The scoped global is declared after the log and so is undone before the log goes.
    NetDiag own(2);
    ScopedGlobal<NetDiag*> useOwn(g_pNetDiag, &own);
    NetManager* manager = NetManager::CreateInstance();
    manager->Activate();
    EXPECT_EQ(g_pNetDiag, &own);
    manager->Deactivate();
    EXPECT_EQ(g_pNetDiag, &own);
    // The manager is destroyed while active this time, so leaving a borrowed log alone is checked
    // on that path as well as on an explicit Deactivate.
    manager->Activate();
    NetManager::DestroyInstance();
    EXPECT_EQ(g_pNetDiag, &own);
}

// The stages are walked in order: no manager, a manager without a transport, then a transport
// without a node. Each stage has its own error text, which tells a maintainer how far the set-up
// had come.
TEST_F(NetManagerTest, FatalUsesWithoutATransportOrANode)
{
    EXPECT_EQ(ErrorOf([] { net_Callback(2, 1, "x", 1, 0); }),
              "Application Exception:\nNET: net_Callback called when NetManager not initialised\n\n");
    MakeDatabase("");
    NetManager::CreateInstance();
    EXPECT_EQ(ErrorOf([] { g_pNetManager->GetConnectionList(); }),
              "Application Exception:\nNET: GetConnectionList when no TNet instantiated\n\n");
    g_pNetManager->Activate();
    // The arguments are the sender, the recipient, the data, its length and the flags. One byte is
    // passed, hence the count of 1 expected below.
    EXPECT_EQ(ErrorOf([] { net_Callback(2, 1, "x", 1, 0); }),
              "Application Exception:\nNET: no client or server to receive msgs\n\n");
    EXPECT_EQ(g_pNetManager->m_iBytesReceived, 1) << "counted before the node is looked for";
    EXPECT_FALSE(g_pNetManager->IsIPXInstalled());
    EXPECT_EQ(g_pNetManager->GetSessionList(), nullptr) << "no connection chosen yet";
    EXPECT_FALSE(g_pNetManager->SessionListIsDirty());
    EXPECT_FALSE(g_pNetManager->SelectConnection(nullptr));
    // A null connection is a plain refusal that returns false, while a connection that is not in
    // the manager's list is fatal.
    NetConnection stranger;
    EXPECT_EQ(ErrorOf([&] { g_pNetManager->SelectConnection(&stranger); }),
              "Application Exception:\nNET: SelectConnection: NetConnection not in list\n\n");
}

TEST_F(NetManagerTest, TheConnectionGoesToTheOptionsAddressOrTheLaunchAddress)
{
    struct Case
    {
        const char* launch;  // null: no automatic launch
        bool asHost;
        const char* expected;
    };
    const std::string port = std::to_string(net_DefaultPort());
    const Case cases[] = {
        {nullptr, false, "10.1.1.7"},
        {"join 127.0.0.2 now", false, "127.0.0.2"},
        {"127.0.0.3:5000", false, "127.0.0.3:5000"},
        // A host's launch keeps the options' address.
        {nullptr, true, "10.1.1.7"},
    };
    MakeDatabase("NET_IP_ADDRESS \"10.1.1.7\"");
    for (const Case& c : cases)
    {
        // The launch settings are globals apart from the manager, so destroying the manager at the
        // end of a case does not reset them.
        net_ClearAutolaunch();
        if (c.launch != nullptr)
        {
            ASSERT_TRUE(net_SetAutolaunchAddr(c.launch));
        }
        if (c.asHost)
            net_SetAutolaunchServer();
        NetManager* manager = NetManager::CreateInstance();
        manager->Activate();
        // Drops what Activate recorded, so the single Initialize and the single session request
        // counted below belong to SelectConnection.
        m_Net.ClearRecords();
        ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByName(TNET_TCPIP_NAME)));
        const std::vector<NetFakeRecord> init = m_Net.Find(NetFakeCall::Initialize);
        ASSERT_EQ(init.size(), 1u) << m_Net.Log();
        const std::string expected =
            std::string(c.expected).find(':') != std::string::npos ? c.expected : std::string(c.expected) + ":" + port;
        EXPECT_EQ(init[0].text, expected);
        EXPECT_EQ(manager->m_iConnectionKind, NET_CONNECTION_TCPIP);
        // The flag starts as true and is turned off for TCP/IP, where the address is already known
        // from the options or the launch.
        EXPECT_FALSE(manager->m_bDialogConnection);
        EXPECT_TRUE(manager->m_bEnumerating);
        EXPECT_EQ(m_Net.Count(NetFakeCall::RequestSessions), 1u) << "looking for sessions at once";
        EXPECT_EQ(manager->GetConnectionIndex(NETCONNECTION_TCPIP), 0);
        EXPECT_EQ(manager->GetConnectionIndex(NETCONNECTION_MODEM), -1);
        EXPECT_EQ(manager->FindConnectionByType(NETCONNECTION_IPX), nullptr);
        NetManager::DestroyInstance();
    }
}

TEST_F(NetManagerTest, HostingSetsTheLimitFlagsAndNameOfTheSession)
{
    // The first group of fields is input, from maxPlayers to serverName; players, flags and name
    // are what the hosted session must show. A null name means the name is not compared in that
    // case.
    struct Case
    {
        const char* what;
        int32_t maxPlayers;  // option NET_MAX_PLAYERS
        bool clientServer;   // option NET_CLIENT_SERVER_MODE
        int32_t kind;
        bool dedicated;
        const char* serverName;  // from the command line; null: none
        int32_t players;
        uint32_t flags;
        const char* name;
    };
    // With an option of 8, a modem or serial link cuts the limit to 2, and a dedicated server
    // raises it to 8 + 1 = 9 because its own player takes a place without driving. Client-server
    // mode adds 0x1000 to the session flags, turning 0xA040 into 0xB040. A name from the command
    // line wins over the option's Yard, and both get the version added.
    const Case cases[] = {
        {"TCP/IP", 8, false, NET_CONNECTION_TCPIP, false, nullptr, 8, 0xA040, "Yard (BKN Net Version 1.1)"},
        {"a modem holds two", 8, false, NET_CONNECTION_MODEM, false, nullptr, 2, 0xA040, nullptr},
        {"a serial cable holds two", 8, false, NET_CONNECTION_SERIAL, false, nullptr, 2, 0xA040, nullptr},
        {"a dedicated server's own player does not drive", 8, false, NET_CONNECTION_TCPIP, true, nullptr, 9, 0xA040,
         nullptr},
        {"client-server", 4, true, NET_CONNECTION_TCPIP, false, nullptr, 4, 0xB040, nullptr},
        {"the command line's name", 8, false, NET_CONNECTION_TCPIP, false, "demo", 8, 0xA040,
         "demo (BKN Net Version 1.1)"},
    };
    MakeDatabase("");
    // One database serves all the cases: the options are changed in place, and the manager made
    // anew in each round picks them up.
    GameOptions* options = g_pBleakDB->m_pOptions;
    options->m_NetSessionName = "Yard";
    for (const Case& c : cases)
    {
        options->m_iNetMaxPlayers = c.maxPlayers;
        options->m_bNetClientServerMode = c.clientServer;
        kzGame::s_bDedicated = c.dedicated ? 1 : 0;
        net_ClearServerName();
        if (c.serverName != nullptr)
            net_SetServerName(c.serverName);
        NetManager* manager = NetManager::CreateInstance();
        manager->Activate();
        ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByType(NETCONNECTION_TCPIP))) << c.what;
        // The kind is overwritten after a TCP/IP connection has been selected, so the limits of
        // modem and serial links can be tested without such a connection. It has to happen before
        // CreateServer, which derives the limit from it.
        manager->m_iConnectionKind = c.kind;
        m_Net.ClearRecords();
        ASSERT_TRUE(manager->CreateServer()) << c.what;
        const std::vector<NetFakeRecord> host = m_Net.Find(NetFakeCall::Host);
        ASSERT_EQ(host.size(), 1u) << c.what;
        EXPECT_EQ(manager->GetMaxPlayers(), c.players) << c.what;
        // For a Host call the fake network keeps the player limit in the record's recipient field.
        EXPECT_EQ(host[0].to, uint32_t(c.players)) << c.what;
        EXPECT_EQ(host[0].flags, c.flags) << c.what;
        EXPECT_EQ(manager->IsClientServerSession(), c.clientServer) << c.what;
        if (c.name != nullptr)
        {
            EXPECT_EQ(host[0].text, c.name) << c.what;
        }
        EXPECT_EQ(manager->m_bDedicatedServer, c.dedicated ? 1 : 0) << c.what;
        // The server's own player, and the server for it.
        const std::vector<NetFakeRecord> player = m_Net.Find(NetFakeCall::CreatePlayer);
        ASSERT_EQ(player.size(), 1u) << c.what;
        EXPECT_EQ(player[0].flags, NET_PLAYER_SERVER) << c.what;
        EXPECT_TRUE(manager->IsHosting()) << c.what;
        EXPECT_NE(manager->GetNode(), nullptr) << c.what;
        EXPECT_EQ(manager->GetLocalDpid(), NET_DPID_HOST) << c.what;
        EXPECT_FALSE(manager->m_bEnumerating) << c.what;
        // A manager has at most one node. Neither a second server nor a client beside the server
        // is turned down with false: both are fatal.
        EXPECT_EQ(ErrorOf([] { g_pNetManager->CreateServer(); }),
                  "Application Exception:\nNET: server already created\n\n")
            << c.what;
        EXPECT_EQ(ErrorOf([] { g_pNetManager->CreateClient(nullptr); }),
                  "Application Exception:\nNET: server already created - can't create client\n\n")
            << c.what;
        NetManager::DestroyInstance();
    }
}

TEST_F(NetManagerTest, TheServerTakesTheGameParametersFromTheOptions)
{
    // The unwanted options are written out as 0, so the expected bits do not rest on the options'
    // defaults. The mask is compared as a whole, which also proves that those options set no bit.
    NetManager* manager = Hosting("NET_RECOVER 1 NET_WEAPONS 1 NET_RANDOM_NOVELTY_CARS 1 NET_FREE_GIFT_POWERUPS 1 "
                                  "NET_REPAIR 0 NET_CARS_ON_MAP 0 NET_USE_TIME_LIMIT 0 NET_USE_WASTED_LIMIT 0 "
                                  "NET_SERVER_SET_CAR 0 NET_RANDOM_FAST_CARS 0 NET_RANDOM_ANY_CARS 0 "
                                  "NET_WASTED_LIMIT 12 NET_TIME_LIMIT 9 NET_RECOVER_DELAY 3 NET_INITIAL_MONEY 4500");
    EXPECT_EQ(manager->m_uGameOptionBits, NET_RECOVER | NET_WEAPONS | NET_RANDOM_NOVELTY_CARS | NET_FREE_GIFT_POWERUPS);
    EXPECT_EQ(manager->m_uWastedLimit, 12);
    EXPECT_EQ(manager->m_uTimeLimit, 9);
    EXPECT_EQ(manager->m_uRecoverDelay, 3);
    EXPECT_EQ(manager->m_iInitialMoney, 4500);
    // The server's own player waits in the connected list; a spawned one is in the database's.
    EXPECT_EQ(manager->GetPlayerCount(), 1);
    auto* spawned = new PlayerInfo;
    g_pBleakDB->m_Players.Append(spawned);
    EXPECT_EQ(manager->GetPlayerCount(), 2);
}

// FailNext affects one call only, so each step fails at a chosen point while the calls before it
// succeed.
TEST_F(NetManagerTest, FailedHostingOrJoiningLeavesNoNode)
{
    NetManager* manager = Connected();
    m_Net.FailNext(NetFakeCall::Host, NetResult::Failed);
    EXPECT_FALSE(manager->CreateServer());
    EXPECT_EQ(manager->GetNode(), nullptr);
    // Hosting now succeeds and creating the server's own player fails, so the session exists but
    // no node may remain. That CreateServer could be called again at all shows the first failure
    // left no server behind, which would have been a fatal error.
    m_Net.FailNext(NetFakeCall::CreatePlayer, NetResult::Failed);
    EXPECT_FALSE(manager->CreateServer());
    EXPECT_EQ(manager->GetNode(), nullptr);
    NetManager::DestroyInstance();

    manager = NetManager::CreateInstance();
    manager->Activate();
    ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByType(NETCONNECTION_TCPIP)));
    const NetSessionDesc session = Session(7, "x (BKN Net Version 1.1)");
    m_Net.FailNext(NetFakeCall::Join, NetResult::Refused);
    EXPECT_FALSE(manager->CreateClient(&session));
    EXPECT_EQ(manager->GetNode(), nullptr);
    EXPECT_TRUE(manager->m_bEnumerating) << "a failed join goes on looking";
    // With no client yet, a null session is refused with false. Once a client exists the same call
    // is fatal, as the joining test shows.
    EXPECT_FALSE(manager->CreateClient(nullptr));
    // The same failure weighs differently on the two sides: a server without its own player
    // returns false, whereas a client that has joined and cannot create its player ends in a fatal
    // error.
    m_Net.FailNext(NetFakeCall::CreatePlayer, NetResult::Failed);
    EXPECT_EQ(ErrorOf([] {
                  const NetSessionDesc s = Session(7, "x (BKN Net Version 1.1)");
                  g_pNetManager->CreateClient(&s);
              }),
              "Application Exception:\nNET: CreatePlayer (client) failed\n\n");
}

TEST_F(NetManagerTest, JoiningTakesTheSessionsFlagsAndBuildsTheClient)
{
    struct Case
    {
        uint32_t flags;
        uint32_t user0;
        bool clientServer;
        bool dedicated;
    };
    // The mode comes from the flags and the dedicated mark from user0, independently of each
    // other: 0xB040 with 1 gives both, while 0xA040 with 3 gives a dedicated server without
    // client-server mode.
    const Case cases[] = {{0xA040, 0, false, false}, {0xB040, 1, true, true}, {0xA040, 3, false, true}};
    for (const Case& c : cases)
    {
        NetManager* manager = Connected();
        // The number the fake network will hand to the joining player; it must come back from
        // GetLocalDpid.
        m_Net.SetClientDpid(12);
        const NetSessionDesc session = Session(9, "x (BKN Net Version 1.1)", c.flags, c.user0);
        ASSERT_TRUE(manager->CreateClient(&session));
        EXPECT_EQ(manager->IsClientServerSession(), c.clientServer);
        EXPECT_EQ(manager->m_bDedicatedServer, c.dedicated ? 1 : 0);
        EXPECT_EQ(manager->GetLocalDpid(), 12u);
        EXPECT_NE(manager->GetClient(), nullptr);
        EXPECT_FALSE(manager->IsHosting());
        EXPECT_FALSE(manager->m_bEnumerating);
        // The client introduces itself to the server, numbered from 0.
        ASSERT_FALSE(SendsOf(NETMSG_PLAYER_INFO).empty()) << m_Net.Log();
        // Byte 5 holds the flag 0x80 plus the number, so 0x80 is number 0, the first guaranteed
        // message to the server.
        EXPECT_EQ(SendsOf(NETMSG_PLAYER_INFO)[0].data[5], 0x80);
        EXPECT_EQ(ErrorOf([] { g_pNetManager->CreateClient(nullptr); }),
                  "Application Exception:\nNET: client already created\n\n");
        EXPECT_EQ(ErrorOf([] { g_pNetManager->CreateServer(); }),
                  "Application Exception:\nNET: client already created - can't create server\n\n");
        // Connected makes a new database each round, so the manager, the local player pointer and
        // the old database are cleared here in the order TearDown uses.
        NetManager::DestroyInstance();
        kzGame::s_pLocalPlayer = nullptr;
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
    }
}

TEST_F(NetManagerTest, TheThrottleDropsUnguaranteedSendsOverEitherLimit)
{
    struct Case
    {
        const char* what;
        bool throttle;
        uint32_t queuedMessages;
        uint32_t queuedBytes;
        bool guaranteed;
        bool sent;
    };
    // Both limits are exceeded only by a strictly larger value: 21 messages over 20 or 3001 bytes
    // over 3000 drop the send, while 20 and 3000 still pass. One limit is enough. Guaranteed sends
    // are exempt, since a dropped one would leave a gap in the recipient's numbering.
    const Case cases[] = {
        {"21 queued over a count of 20", true, 21, 0, false, false},
        {"20 queued is within the count", true, 20, 0, false, true},
        {"bytes over their limit", true, 0, 3001, false, false},
        {"bytes at their limit", true, 0, 3000, false, true},
        {"a guaranteed one always goes", true, 21, 9000, true, true},
        {"throttle off", false, 21, 9000, false, true},
    };
    NetManager* manager = Hosting("NET_THROTTLE_MSG_COUNT 20 NET_THROTTLE_BYTE_COUNT 3000");
    const std::vector<uint8_t> state = MakePacket(NETMSG_CAR_STATE, 4);
    for (const Case& c : cases)
    {
        manager->m_bThrottleOn = c.throttle;
        net_bDroppedByThrottle = 0;
        m_Net.SetSendQueue(c.queuedMessages, c.queuedBytes);
        m_Net.ClearRecords();
        const int32_t bytesBefore = manager->m_iBytesSent;
        // Send returns true even when the throttle drops the message, so a caller does not take it
        // for a failure. The drop shows only in net_bDroppedByThrottle and in a byte counter that
        // does not move.
        EXPECT_TRUE(manager->Send(1, 2, state.data(), uint32_t(state.size()), c.guaranteed ? NET_SEND_GUARANTEED : 0))
            << c.what;
        EXPECT_EQ(m_Net.Count(NetFakeCall::Send), c.sent ? 1u : 0u) << c.what;
        EXPECT_EQ(net_bDroppedByThrottle, c.sent ? 0 : 1) << c.what;
        EXPECT_EQ(manager->m_iBytesSent - bytesBefore, c.sent ? int32_t(state.size()) : 0) << c.what;
        if (c.sent)
        {
            EXPECT_EQ(m_Net.Find(NetFakeCall::Send)[0].flags, c.guaranteed ? NET_SEND_GUARANTEED : 0u) << c.what;
        }
    }
}

TEST_F(NetManagerTest, WhileTheStatisticsShowEachSendSmoothsTheQueueSizes)
{
    NetManager* manager = Hosting();
    // A queue of 100 messages could otherwise set off the throttle, and the sends under test would
    // not go out.
    manager->m_bThrottleOn = false;
    const std::vector<uint8_t> state = MakePacket(NETMSG_CAR_STATE);
    m_Net.SetSendQueue(100, 1000);
    // These two arrivals are never fetched, as no Update runs, so the receive queue holds 2
    // messages throughout.
    m_Net.Arrive(2, 1, state);
    m_Net.Arrive(2, 1, state);
    ASSERT_TRUE(manager->Send(1, 2, state.data(), uint32_t(state.size()), 0));
    EXPECT_FLOAT_EQ(manager->m_fSendQueueMessages, 0.0f) << "nothing read while the statistics are hidden";
    net_bShowNetStats = 1;
    ASSERT_TRUE(manager->Send(1, 2, state.data(), uint32_t(state.size()), 0));
    // Each send keeps 99 percent of the old value and adds 1 percent of the present queue. From 0,
    // the 100 messages give 1, the 1000 bytes give 10 and the 2 waiting messages give 0.02. The
    // next send gives 0.99 + 1 = 1.99, so the value creeps towards the true size instead of
    // jumping.
    EXPECT_FLOAT_EQ(manager->m_fSendQueueMessages, 1.0f);
    EXPECT_FLOAT_EQ(manager->m_fSendQueueBytes, 10.0f);
    EXPECT_FLOAT_EQ(manager->m_fReceiveQueueMessages, 0.02f);
    ASSERT_TRUE(manager->Send(1, 2, state.data(), uint32_t(state.size()), 0));
    EXPECT_FLOAT_EQ(manager->m_fSendQueueMessages, 0.99f * 1.0f + 1.0f);
}

TEST_F(NetManagerTest, ChatGoesFromTheLocalPlayerToEverybodyOnlyInASession)
{
    MakeDatabase("");
    NetManager* manager = NetManager::CreateInstance();
    // Chat without a transport, and later without a player in a session, is dropped quietly rather
    // than treated as a fatal error.
    manager->SendChatMessage("nobody hears");
    manager->Activate();
    ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByType(NETCONNECTION_TCPIP)));
    manager->SendChatMessage("not yet");
    EXPECT_EQ(m_Net.Count(NetFakeCall::SendChat), 0u) << "no player of a session yet";
    m_Net.SetClientDpid(7);
    const NetSessionDesc session = Session(3, "x (BKN Net Version 1.1)");
    ASSERT_TRUE(manager->CreateClient(&session));
    manager->SendChatMessage("Rook: hi");
    // A null text is ignored, so one chat record is expected below and not two.
    manager->SendChatMessage(nullptr);
    const std::vector<NetFakeRecord> chat = m_Net.Find(NetFakeCall::SendChat);
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].from, 7u);
    EXPECT_EQ(chat[0].to, NET_DPID_ALL);
    EXPECT_EQ(chat[0].text, "Rook: hi");
}

TEST_F(NetManagerTest, DeactivatingEndsTheSessionAndTheNode)
{
    NetManager* manager = Hosting();
    ASSERT_TRUE(m_Net.SessionOpen());
    manager->Deactivate();
    EXPECT_FALSE(m_Net.SessionOpen());
    EXPECT_EQ(m_Net.Count(NetFakeCall::Close), 1u);
    EXPECT_EQ(manager->GetNode(), nullptr);
    EXPECT_EQ(manager->GetServer(), nullptr);
    // A number of 0 stands for no local player; the host's own was NET_DPID_HOST while the session
    // ran.
    EXPECT_EQ(manager->GetLocalDpid(), 0u);
    EXPECT_FALSE(manager->m_bEnumerating);
    manager->Update();  // inactive: nothing polled
    EXPECT_EQ(m_Net.Count(NetFakeCall::Receive), 0u);
}

TEST_F(NetManagerTest, GuaranteedSendsAreNumberedPerRecipientInACopy)
{
    NetManager* manager = Hosting();
    // seqByte is what byte 5 of the packet must hold on the wire, and counted tells whether the
    // counter of guaranteed sends must go up by one.
    struct Case
    {
        const char* what;
        uint8_t type;
        uint32_t to;
        uint32_t flags;
        uint8_t seqByte;
        bool counted;
    };
    // The cases build on each other and must keep their order. Recipient 2 gets 0x80 and 0x81,
    // recipient 3 starts its own row at 0x80, and the last message to 2 gets 0x82 because nothing
    // in between used up one of its numbers. Messages to the local player or to everybody are
    // counted as guaranteed but have no row of numbers.
    const Case cases[] = {
        {"the first to 2", NETMSG_SCORE, 2, NET_SEND_GUARANTEED, 0x80, true},
        {"the second to 2", NETMSG_SCORE, 2, NET_SEND_GUARANTEED, 0x81, true},
        {"the first to 3", NETMSG_SCORE, 3, NET_SEND_GUARANTEED, 0x80, true},
        {"unguaranteed", NETMSG_CAR_STATE, 2, 0, 0x00, false},
        {"a resend request is never numbered", NETMSG_RESEND_REQUEST, 2, NET_SEND_GUARANTEED, 0x00, false},
        {"to the local player: counted, not numbered", NETMSG_SCORE, NET_DPID_HOST, NET_SEND_GUARANTEED, 0x00, true},
        {"to everybody: not numbered", NETMSG_SCORE, NET_DPID_ALL, NET_SEND_GUARANTEED, 0x00, true},
        {"the third to 2", NETMSG_SCORE, 2, NET_SEND_GUARANTEED, 0x82, true},
    };
    for (const Case& c : cases)
    {
        m_Net.ClearRecords();
        const std::vector<uint8_t> packet = MakePacket(c.type, 2);
        std::vector<uint8_t> buffer = packet;
        const int32_t countedBefore = manager->m_iGuaranteedSent;
        ASSERT_TRUE(manager->Send(1, c.to, buffer.data(), uint32_t(buffer.size()), c.flags)) << c.what;
        const std::vector<NetFakeRecord> sends = m_Net.Find(NetFakeCall::Send);
        ASSERT_EQ(sends.size(), 1u) << c.what;
        EXPECT_EQ(sends[0].data[5], c.seqByte) << c.what;
        EXPECT_EQ(sends[0].data.size(), packet.size()) << c.what;
        // The number goes into a copy, so a caller can send one buffer to several recipients, each
        // with its own number.
        EXPECT_EQ(buffer, packet) << c.what << ": the caller's buffer is left as built";
        EXPECT_EQ(manager->m_iGuaranteedSent - countedBefore, c.counted ? 1 : 0) << c.what;
    }
    // Three numbered messages went to recipient 2, with the numbers 0, 1 and 2, so the next is 3.
    EXPECT_EQ(manager->GetGuaranteedStore().GetNextSeq(2), 3);
    // Without a transport nothing goes.
    manager->Deactivate();
    const std::vector<uint8_t> packet = MakePacket(NETMSG_SCORE);
    EXPECT_FALSE(manager->Send(1, 2, packet.data(), uint32_t(packet.size()), NET_SEND_GUARANTEED));
}

TEST_F(NetManagerTest, AGapAsksForEveryMissingNumberAndAnOldOneAsksForNone)
{
    struct Case
    {
        uint8_t expected;
        uint8_t received;
        std::vector<uint8_t> requests;
    };
    // Numbers have 7 bits and run from 127 back to 0. Expecting 126 and getting 1 is a gap of 3,
    // so 126, 127, 0 and 1 are asked for. The received number is in the list too, because that
    // packet is not handled now. Expecting 10 and getting 9 is 127 steps forward, which counts as
    // old; so do the 70 steps from 0 to 70.
    const Case cases[] = {
        {5, 7, {5, 6, 7}},
        {126, 1, {126, 127, 0, 1}},
        {10, 9, {}},
        {0, 70, {}},
    };
    NetManager* manager = Hosting();
    for (const Case& c : cases)
    {
        // Forgets what is known of sender 4, so every case starts with number 0 expected.
        manager->GetGuaranteedStore().Purge(4);
        // Bring the expectation from 0 to the case's number.
        for (int32_t n = 0; n < c.expected; ++n)
        {
            // Packets arriving in order are accepted: CheckGuaranteed returns false, meaning
            // handle it, and the expected number moves up by one. After n from 0 to 4 the store
            // expects 5.
            std::vector<uint8_t> in = MakePacket(NETMSG_SCORE);
            in[5] = uint8_t(PACKET_SEQ_FLAG | n);
            PacketReader reader(in.data(), uint32_t(in.size()));
            ASSERT_FALSE(manager->CheckGuaranteed(reader, 4));
        }
        m_Net.ClearRecords();
        const int32_t requestsBefore = manager->m_iResendRequests;
        std::vector<uint8_t> in = MakePacket(NETMSG_SCORE);
        in[5] = uint8_t(PACKET_SEQ_FLAG | c.received);
        PacketReader reader(in.data(), uint32_t(in.size()));
        // True tells the caller not to handle the packet, both for one that came too early and for
        // one that is old.
        EXPECT_TRUE(manager->CheckGuaranteed(reader, 4)) << int(c.expected) << " " << int(c.received);
        std::vector<uint8_t> asked;
        for (const NetFakeRecord& r : SendsOf(NETMSG_RESEND_REQUEST))
        {
            EXPECT_EQ(r.to, 4u);
            EXPECT_EQ(r.from, NET_DPID_HOST);
            EXPECT_EQ(r.flags, NET_SEND_GUARANTEED);
            // A request is the header and a single byte, the missing number.
            ASSERT_EQ(r.data.size(), PACKET_HEADER_SIZE + 1);
            EXPECT_EQ(r.data[5], 0) << "resend requests are not numbered";
            asked.push_back(r.data[PACKET_HEADER_SIZE]);
        }
        EXPECT_EQ(asked, c.requests) << int(c.expected) << " " << int(c.received);
        EXPECT_EQ(manager->m_iResendRequests - requestsBefore, int32_t(c.requests.size()));
        // Because the expectation does not move, the resent packets are accepted in their order:
        // after the gap from 5 to 7 the store waits for 5 first.
        EXPECT_EQ(manager->GetGuaranteedStore().GetExpected(4), c.expected) << "the expectation stays";
    }
    // An unsequenced packet is handled and not counted.
    const int32_t received = manager->m_iGuaranteedReceived;
    std::vector<uint8_t> plain = MakePacket(NETMSG_CAR_STATE);
    PacketReader reader(plain.data(), uint32_t(plain.size()));
    EXPECT_FALSE(manager->CheckGuaranteed(reader, 4));
    EXPECT_EQ(manager->m_iGuaranteedReceived, received);
}

TEST_F(NetManagerTest, AResendRequestIsAnsweredFromTheStoreStraightToTheTransport)
{
    NetManager* manager = Hosting();
    std::vector<uint8_t> packet = MakePacket(NETMSG_SCORE, 3);
    // The first guaranteed message to player 5 gets number 0 and is kept in the store, from which
    // the request below is answered.
    ASSERT_TRUE(manager->Send(1, 5, packet.data(), uint32_t(packet.size()), NET_SEND_GUARANTEED));
    m_Net.ClearRecords();
    const int32_t sentBefore = manager->m_iGuaranteedSent;
    const int32_t bytesBefore = manager->m_iBytesSent;

    // The arguments are the player who asks and the number asked for. The stored message goes out
    // again under its old number, 0x80, so the recipient can fit it into the gap. It bypasses
    // Send, which would give it a new number and count it twice.
    EXPECT_EQ(manager->HandleResendRequest(5, 0), ResendResult::Ready);
    const std::vector<NetFakeRecord> sends = m_Net.Find(NetFakeCall::Send);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].to, 5u);
    EXPECT_EQ(sends[0].flags, NET_SEND_GUARANTEED);
    EXPECT_EQ(sends[0].data[5], 0x80);
    EXPECT_EQ(sends[0].data.size(), packet.size());
    EXPECT_EQ(manager->m_iResent, 1);
    EXPECT_EQ(manager->m_iGuaranteedSent, sentBefore) << "a resend is not a new send";
    EXPECT_EQ(manager->m_iBytesSent, bytesBefore);

    m_Net.ClearRecords();
    // Number 9 was never sent to player 5, and nothing at all was sent to player 6. Both requests
    // are answered with NotFound and leave the network and the resend counter alone.
    EXPECT_EQ(manager->HandleResendRequest(5, 9), ResendResult::NotFound);
    EXPECT_EQ(manager->HandleResendRequest(6, 0), ResendResult::NotFound);
    EXPECT_EQ(m_Net.Count(NetFakeCall::Send), 0u);
    EXPECT_EQ(manager->m_iResent, 1);
}

TEST_F(NetManagerTest, ARecipientSilentForOverASecondGetsOneProbePerUpdate)
{
    NetManager* manager = Hosting();
    const std::vector<uint8_t> packet = MakePacket(NETMSG_SCORE);
    // Both sends happen at time 0, so the two recipients have been silent for equally long when
    // the clock is moved on.
    ASSERT_TRUE(manager->Send(1, 2, packet.data(), uint32_t(packet.size()), NET_SEND_GUARANTEED));
    ASSERT_TRUE(manager->Send(1, 3, packet.data(), uint32_t(packet.size()), NET_SEND_GUARANTEED));
    m_Net.ClearRecords();

    // 900 ms is short of the second of silence that a probe needs, and 1200 ms is past it.
    s_Milliseconds = 900;
    manager->Update();
    EXPECT_TRUE(SendsOf(NETMSG_GUARANTEED_PROBE).empty()) << "not silent for a second yet";

    s_Milliseconds = 1200;
    manager->Update();
    std::vector<NetFakeRecord> probes = SendsOf(NETMSG_GUARANTEED_PROBE);
    ASSERT_EQ(probes.size(), 1u) << m_Net.Log();
    // The score message was number 0, so the probe is number 1, 0x80 + 1. Being numbered, it lets
    // a recipient that missed the score notice the gap and ask for it.
    EXPECT_EQ(probes[0].data[5], 0x81) << "the probe carries the next number";
    EXPECT_EQ(probes[0].flags, NET_SEND_GUARANTEED);
    const uint32_t first = probes[0].to;

    // The clock has not moved. One probe goes out per update, and sending it marks its recipient
    // as heard from the send side, so this update picks the other one and the third finds nobody.
    // The records are not cleared, so the counts add up.
    manager->Update();
    probes = SendsOf(NETMSG_GUARANTEED_PROBE);
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_NE(probes[1].to, first) << "the other silent recipient next";

    manager->Update();
    EXPECT_EQ(SendsOf(NETMSG_GUARANTEED_PROBE).size(), 2u) << "both were touched by their probes";
}

TEST_F(NetManagerTest, ReceivedMessagesReachTheNodeAndAreCounted)
{
    NetManager* manager = Hosting();
    // Three bytes are too short even for the header, whose number sits at byte 5, yet they count
    // as received.
    const std::vector<uint8_t> garbage = {1, 2, 3};
    m_Net.Arrive(2, 1, garbage);
    manager->Update();
    EXPECT_EQ(manager->m_iBytesReceived, 3);
}

TEST_F(NetManagerTest, ThePlayersGuaranteedStateIsForgottenWhenCreatedOrDestroyed)
{
    NetManager* manager = Hosting();
    const std::vector<uint8_t> packet = MakePacket(NETMSG_SCORE);
    for (uint32_t dpid : {1u, 6u})
        ASSERT_TRUE(manager->Send(1, dpid, packet.data(), uint32_t(packet.size()), NET_SEND_GUARANTEED));
    GuaranteedStore& store = manager->GetGuaranteedStore();
    ASSERT_EQ(store.GetNextSeq(6), 1);

    PlayerInfo server;
    // The PlayerInfo objects are on the stack and their net players on the heap. The test deletes
    // the net players itself and clears the pointers at the end, before the PlayerInfo objects are
    // destroyed.
    server.m_pNetPlayer = new NetPlayer(1, &server, true);
    PlayerInfo six;
    six.m_pNetPlayer = new NetPlayer(6, &six, true);
    // The first one created is the host's own player, then comes player 6. Creation drops the
    // numbering kept for that id, so a newcomer who gets an id used before starts at 0, as his own
    // side expects.
    manager->OnPlayerCreated(&server);
    manager->OnPlayerCreated(&six);
    EXPECT_EQ(store.GetNextSeq(6), 0);
    // Moves the next number to 1 again; otherwise the 0 after OnPlayerDestroyed would prove
    // nothing.
    ASSERT_TRUE(manager->Send(1, 6, packet.data(), uint32_t(packet.size()), NET_SEND_GUARANTEED));
    manager->OnPlayerDestroyed(6);
    EXPECT_EQ(store.GetNextSeq(6), 0);
    manager->OnPlayerCreated(nullptr);

    // A player exists once the database's list holds it. Having a net player is not enough, and
    // null is simply not found.
    EXPECT_FALSE(net_PlayerExists(&six));
    EXPECT_FALSE(net_PlayerExists(nullptr));
    g_pBleakDB->m_Players.Append(&six);
    EXPECT_TRUE(net_PlayerExists(&six));
    // The player has to leave the list before the test ends: it is a stack object, and the
    // database outlives it until TearDown.
    g_pBleakDB->m_Players.Remove(&six);
    delete server.m_pNetPlayer;
    server.m_pNetPlayer = nullptr;
    delete six.m_pNetPlayer;
    six.m_pNetPlayer = nullptr;
}

TEST_F(NetManagerTest, RandomCarsComeFromThePoolOfTheOptionBits)
{
    struct Case
    {
        const char* what;
        uint32_t bits;
        int32_t seed;
        uint32_t dpid;
        int32_t tableIndex;
    };
    // The entry is the seed plus the player's id, modulo the size of the pool: 17 novelty cars, 33
    // fast ones or all 50. For novelty, 10 + 12 = 22 leaves 5, which is table index 14. For fast,
    // 1 + 1 = 2 is table index 3, because index 1 is a novelty car and is skipped. With several
    // pool bits set, the any pool wins.
    const Case cases[] = {
        {"novelty: entry 22 mod 17 = 5", NET_RANDOM_NOVELTY_CARS, 10, 12, 14},
        {"novelty wraps to its first", NET_RANDOM_NOVELTY_CARS, 0, 17, 1},
        {"any: entry 60 mod 50", NET_RANDOM_ANY_CARS, 50, 10, 10},
        {"any wins over novelty", NET_RANDOM_ANY_CARS | NET_RANDOM_NOVELTY_CARS, 3, 0, 3},
        {"fast: its first entry", NET_RANDOM_FAST_CARS, 0, 0, 0},
        {"fast skips the novelty cars", NET_RANDOM_FAST_CARS, 1, 1, 3},
        {"fast: entry 33 mod 33", NET_RANDOM_FAST_CARS, 20, 13, 0},
        {"no pool bit is the fast pool", 0, 0, 3, 4},
    };
    MakeDatabase("");
    NetManager* manager = NetManager::CreateInstance();
    for (const Case& c : cases)
    {
        // The bits and the seed are set by hand, with no Activate: choosing a car needs no
        // transport, and the seed would otherwise be random.
        manager->m_uGameOptionBits = c.bits;
        manager->m_iRandomCarSeed = c.seed;
        EXPECT_EQ(manager->GetRandomCarTableIndex(c.dpid), c.tableIndex) << c.what;
        // The table index leads to a name, and the name to the index in the database's car list.
        // The two indexes are different numbers and must not be mixed up.
        EXPECT_EQ(manager->GetRandomCar(c.dpid), g_pBleakDB->GetCarIndex(net_CarTableName(c.tableIndex))) << c.what;
    }
    // The table names the demo's cars, so every entry is in its car list.
    for (int32_t i = 0; i < NET_CAR_TABLE_SIZE; ++i)
        EXPECT_GE(g_pBleakDB->GetCarIndex(net_CarTableName(i)), 0) << i;
    EXPECT_STREQ(net_CarTableName(NET_CAR_TABLE_SIZE), "");
    EXPECT_STREQ(net_CarTableName(-1), "");

    // The seed is random, so the range is checked over several draws rather than one.
    for (int i = 0; i < 20; ++i)
    {
        manager->NewRandomCarSeed();
        EXPECT_GE(manager->m_iRandomCarSeed, 0);
        EXPECT_LE(manager->m_iRandomCarSeed, 255);
    }
}

TEST_F(NetManagerTest, ARandomCarTheListLacksIsTheDefaultCar)
{
    // The database is built by hand here because MakeDatabase would list all three cars. With zed
    // as the only car, whatever name the table gives for ids 0 to 3 must end in the default car,
    // never in an index of -1.
    m_Folders.WriteSmallestDatabase("OPTIONS END");
    Put("Car_Descriptor.txt", "CAR NAME \"zed\" DESCRIPTOR \"zedDescriptor.txt\" END\n");
    Put("text/Car_Strings_UK.txt", "CAR END\n");
    Put("cars/zed/zedDescriptor.txt", "x");
    ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
    g_pBleakDB = new BleakDB("Options.txt");
    NetManager* manager = NetManager::CreateInstance();
    manager->m_uGameOptionBits = NET_RANDOM_ANY_CARS;
    for (uint32_t dpid = 0; dpid < 4; ++dpid)
        EXPECT_EQ(manager->GetRandomCar(dpid), g_pBleakDB->m_iDefaultCarIndex);
}

TEST_F(NetManagerTest, TheInputFrameOffsetStartsAt1Point1)
{
    EXPECT_FLOAT_EQ(net_GetInputFrameOffset(), 1.1f);
    net_SetInputFrameOffset(2.5f);
    EXPECT_FLOAT_EQ(net_GetInputFrameOffset(), 2.5f);
    // The offset is a global that TearDown does not touch, so the test puts the starting value
    // back itself.
    net_SetInputFrameOffset(1.1f);
}

TEST_F(NetManagerTest, TheSessionVersionIsReadAfterTheTag)
{
    struct Case
    {
        const char* name;
        bool found;
        int32_t major;
        int32_t minor;
    };
    // Both numbers, the dot between them and their place after the tag are needed. Numbers may
    // have several digits, as 12.34 shows. A missing tag, an empty version, a letter in place of a
    // number or a text that ends after the major number all count as no version.
    const Case cases[] = {
        {"demo (BKN Net Version 1.1)", true, 1, 1},
        {"demo (BKN Net Version 1.0)", true, 1, 0},
        {" (BKN Net Version 12.34)", true, 12, 34},
        {"demo", false, 0, 0},
        {"demo (BKN Net Version )", false, 0, 0},
        {"demo (BKN Net Version x.1)", false, 0, 0},
        {"demo (BKN Net Version 1", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        int32_t major = -1, minor = -1;
        EXPECT_EQ(net_ReadSessionVersion(c.name, major, minor), c.found) << c.name;
        if (c.found)
        {
            EXPECT_EQ(major, c.major) << c.name;
            EXPECT_EQ(minor, c.minor) << c.name;
        }
    }
    int32_t major = 0, minor = 0;
    EXPECT_FALSE(net_ReadSessionVersion(nullptr, major, minor));
}

TEST_F(NetManagerTest, TheAutomaticConnectSkipsOtherVersionsAndJoinsOurs)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> sessions;
        bool joined;
        const char* joinedName;
    };
    const Case cases[] = {
        {"version 1.0 is skipped", {"old (BKN Net Version 1.0)"}, false, nullptr},
        {"version 1.1 is joined", {"new (BKN Net Version 1.1)"}, true, "new (BKN Net Version 1.1)"},
        {"the compatible one of two", {"old (BKN Net Version 1.0)", "new (BKN Net Version 1.1)"}, true,
         "new (BKN Net Version 1.1)"},
        {"none at all", {}, false, nullptr},
    };
    // Waiting goes through this fake sleeper, which records the sleeps, so the failing cases do
    // not wait the 12 x 25 x 10 ms = 3 seconds in real time and the number of sleeps can be
    // checked.
    SysFakeSleeper sleeper;
    ScopedGlobal<SysSleeper*> useSleeper(g_pSysSleeper, &sleeper);
    for (const Case& c : cases)
    {
        MakeDatabase("");
        ASSERT_TRUE(net_SetAutolaunchAddr("127.0.0.1"));
        // Numbers the sessions from 1 upwards. After the loop it is one past the last number used,
        // which the removal at the end of the case relies on.
        uint32_t word = 1;
        for (const std::string& name : c.sessions)
            m_Net.AddSession(Session(word++, name));
        m_Net.ClearRecords();
        MenuConnect::SetExitDelay(0.0f);
        TempLog log;
        EXPECT_EQ(net_AutolaunchConnect(), c.joined) << c.what;
        const std::vector<NetFakeRecord> joins = m_Net.Find(NetFakeCall::Join);
        if (c.joined)
        {
            ASSERT_EQ(joins.size(), 1u) << c.what;
            EXPECT_EQ(joins[0].text, c.joinedName) << c.what;
            // The test creates no manager itself: net_AutolaunchConnect makes it, and it stays in
            // the global after a successful join.
            EXPECT_NE(g_pNetManager->GetClient(), nullptr) << c.what;
            EXPECT_EQ(log.Count("NET: Giving up looking for sessions\n"), 0) << c.what;
            EXPECT_FLOAT_EQ(MenuConnect::GetExitDelay(), 0.0f) << c.what;
        }
        else
        {
            EXPECT_TRUE(joins.empty()) << c.what;
            // The search gives up once, after reporting in each round that it found nothing
            // compatible. An empty network and one with only old sessions end the same way, with
            // the status text and the exit delay set for the connect screen.
            EXPECT_EQ(log.Count("NET: Giving up looking for sessions\n"), 1) << c.what;
            EXPECT_EQ(log.Count("NET: Could't find a compatible session. Still looking...\n"),
                      NET_AUTOCONNECT_ROUNDS)
                << c.what;
            EXPECT_STREQ(MenuConnect::GetStatusText(), "Couldn't connect to game") << c.what;
            EXPECT_FLOAT_EQ(MenuConnect::GetExitDelay(), NET_AUTOLAUNCH_EXIT_DELAY) << c.what;
            // 12 rounds of 25 sleeps of 10 ms.
            EXPECT_EQ(sleeper.Count(SysCall::Sleep), size_t(NET_AUTOCONNECT_ROUNDS * NET_AUTOCONNECT_TICKS_PER_ROUND))
                << c.what;
        }
        // True for the case with two sessions as well: the old one is reported there even though
        // the search goes on to join the other.
        const bool old = !c.sessions.empty() && c.sessions[0].find("1.0") != std::string::npos;
        EXPECT_EQ(log.Count("NET: Found session with incompatible version 1.0\n") > 0, old) << c.what;
        sleeper.ClearRecords();
        // The fake network lasts for the whole test, so sessions left in it would be found again
        // in the next case.
        for (uint32_t w = 1; w < word; ++w)
        {
            NetGuid instance;
            instance.words[0] = w;
            m_Net.RemoveSession(instance);
        }
        NetManager::DestroyInstance();
        net_ClearAutolaunch();
        kzGame::s_pLocalPlayer = nullptr;
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
    }
}

TEST_F(NetManagerTest, TheTestSwitchMakesAHostAnnounceVersion1Point0)
{
    struct Case
    {
        bool flag;
        const char* env;
        const char* name;
    };
    // Either the flag or the environment variable is enough to announce 1.0. The variable counts
    // by its value: 0 is the same as not having it.
    const Case cases[] = {
        {false, nullptr, "demo (BKN Net Version 1.1)"},
        {true, nullptr, "demo (BKN Net Version 1.0)"},
        {false, "1", "demo (BKN Net Version 1.0)"},
        {false, "0", "demo (BKN Net Version 1.1)"},
    };
    MakeDatabase("NET_SESSION_NAME \"demo\"");
    for (const Case& c : cases)
    {
        net_bAnnounceOldVersion = c.flag;
        // Lives for one round of the loop, so the variable is in place while the server is created
        // and is put back before the next case.
        ScopedEnv env(NET_OLD_VERSION_ENV, c.env);
        NetManager* manager = NetManager::CreateInstance();
        manager->Activate();
        ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByType(NETCONNECTION_TCPIP)));
        m_Net.ClearRecords();
        ASSERT_TRUE(manager->CreateServer());
        const std::vector<NetFakeRecord> hosted = m_Net.Find(NetFakeCall::Host);
        ASSERT_EQ(hosted.size(), 1u);
        EXPECT_EQ(hosted[0].text, c.name) << c.flag << " " << (c.env != nullptr ? c.env : "-");
        NetManager::DestroyInstance();
    }
}

TEST_F(NetManagerTest, ALongSessionNameIsCutBeforeItsVersion)
{
    const std::string longName(200, 'n');
    // The name is set before the manager hosts, since the session's name is composed in
    // CreateServer.
    net_SetServerName(longName);
    NetManager* manager = Connected();
    ASSERT_TRUE(manager->CreateServer());
    const std::vector<NetFakeRecord> hosted = m_Net.Find(NetFakeCall::Host);
    ASSERT_EQ(hosted.size(), 1u);
    // The whole text fills the limit exactly. The version with its leading blank takes 22
    // characters, so the name is cut to the limit less 22. Cutting the end instead would lose the
    // version, and a client looking for a compatible session would pass this host by.
    EXPECT_EQ(hosted[0].text.size(), NET_MAX_SESSION_NAME);
    int32_t major = 0, minor = 0;
    ASSERT_TRUE(net_ReadSessionVersion(hosted[0].text.c_str(), major, minor)) << hosted[0].text;
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
}

// A player's host that cannot host shows why on its connect screen and leaves after the delay; a
// dedicated server has nobody at that screen: it says in its log which port failed and why, and
// ends at once as a failed start.
TEST_F(NetManagerTest, TheAutomaticHostThatCannotHostFailsAsItsKindShould)
{
    struct Case
    {
        bool dedicated;
        const char* line;
        const char* status;  // the connect screen's, for a player's host
        float delay;
        bool startFailed;
    };
    // In both cases the port is filled into the line before it is looked for in the log. A null
    // status means that the connect screen's text is not compared, which fits the dedicated
    // server.
    const Case cases[] = {
        {false, "NET: Could not host on port %u: Failed\n", "Couldn't create server", NET_AUTOLAUNCH_EXIT_DELAY, false},
        {true, "NET: Dedicated server could not host on port %u: Failed\n", nullptr, 0.0f, true},
    };
    SysFakeSleeper sleeper;
    ScopedGlobal<SysSleeper*> useSleeper(g_pSysSleeper, &sleeper);
    // TearDown does not reset these two game globals, so the guards put back their old values when
    // the test ends.
    ScopedGlobal<uint8_t> startFailed(kzGame::s_bStartFailed);
    ScopedGlobal<int32_t> requested(kzGame::s_iRequestedState);
    MakeDatabase("");
    for (const Case& c : cases)
    {
        kzGame::s_bDedicated = c.dedicated ? 1 : 0;
        kzGame::s_bStartFailed = 0;
        kzGame::s_iRequestedState = GAMESTATE_NONE;
        MenuConnect::SetExitDelay(0.0f);
        net_SetAutolaunchServer();
        // Scripted anew in each round, because the failure is used up by the first Host call.
        m_Net.FailNext(NetFakeCall::Host, NetResult::Failed);
        TempLog log;
        EXPECT_FALSE(net_AutolaunchCreateServer()) << c.dedicated;
        char line[96];
        std::snprintf(line, sizeof line, c.line, unsigned(net_DefaultPort()));
        EXPECT_EQ(log.Count(line), 1) << log.Text();
        if (c.status != nullptr)
            EXPECT_STREQ(MenuConnect::GetStatusText(), c.status);
        EXPECT_FLOAT_EQ(MenuConnect::GetExitDelay(), c.delay) << c.dedicated;
        EXPECT_EQ(kzGame::s_bStartFailed != 0, c.startFailed) << c.dedicated;
        // The dedicated server marks the start as failed and asks for the exit state at once. The
        // player's host asks for no state here; its exit delay is set instead.
        EXPECT_EQ(kzGame::s_iRequestedState, c.startFailed ? GAMESTATE_EXIT : GAMESTATE_NONE) << c.dedicated;
        NetManager::DestroyInstance();
    }
}

TEST_F(NetManagerTest, TheLaunchSetsUpTheLocalPlayerFromTheOptions)
{
    SysFakeSleeper sleeper;
    ScopedGlobal<SysSleeper*> useSleeper(g_pSysSleeper, &sleeper);
    // Starts the car index at 0 for this test and restores it afterwards, since the launch
    // overwrites it.
    ScopedGlobal<int32_t> carIndex(kzGame::s_iCarIndex, 0);
    MakeDatabase("NET_PLAYER_NAME \"Rook\" NET_PLAYER_CAR \"DemoCar\"");
    ASSERT_TRUE(net_SetAutolaunchAddr("127.0.0.1"));
    // No session is offered, so the connect fails. The player's name and car must be set all the
    // same, which means they do not depend on finding a game.
    EXPECT_FALSE(net_AutolaunchConnect());
    const PlayerInfo* local = kzGame::s_pLocalPlayer;
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(std::string(local->m_DriverName.c_str()), "Rook");
    EXPECT_EQ(kzGame::s_iCarIndex, g_pBleakDB->GetCarIndex("DemoCar"));
    ASSERT_NE(local->m_pCarInfo, nullptr);
    EXPECT_EQ(std::string(local->m_CarName.c_str()), "DemoCar");
}

struct AddrCase
{
    const char* text;
    bool taken;
    const char* address;  // what is kept when taken
};

TEST_F(NetManagerTest, AutolaunchAddressFromTheFirstDigitToTheFirstBlankOrNewline)
{
    // 127 characters is the longest address taken, and 128 is refused outright rather than cut
    // short.
    const std::string longest(127, '7');
    const std::string tooLong(128, '7');
    const std::string longTail = "1.2.3.4 " + tooLong;
    const AddrCase cases[] = {
        {"join 192.168.0.2 x", true, "192.168.0.2"},
        {"192.168.0.2", true, "192.168.0.2"},
        {"  host:10.1.2.3\nrest", true, "10.1.2.3"},
        {"abc9", true, "9"},
        {"no digits here", false, ""},
        {"", false, ""},
        {longest.c_str(), true, longest.c_str()},
        {tooLong.c_str(), false, ""},
        // The cut comes first: a long text after the address does not matter.
        {longTail.c_str(), true, "1.2.3.4"},
    };
    for (const AddrCase& c : cases)
    {
        net_ClearAutolaunch();
        // The host mark is set first so that both outcomes can be seen: an accepted address clears
        // it, and a refused one leaves it and the launch alone. The address was emptied by the
        // line above, hence the empty string expected after a refusal.
        net_SetAutolaunchServer();
        TempLog log;
        EXPECT_EQ(net_SetAutolaunchAddr(c.text), c.taken) << c.text;
        EXPECT_EQ(net_IsAutolaunch(), true) << c.text;
        // Taken as a client: the host mark goes; refused: the launch stays as it was.
        EXPECT_EQ(net_IsAutolaunchAsHost(), !c.taken) << c.text;
        EXPECT_STREQ(net_GetAutolaunchAddr(), c.address) << c.text;
        const std::string good = "NET: Autolaunch addr '" + std::string(c.address) + "'\n";
        // An accepted address must appear in the log exactly as kept. For a refused one only the
        // start of the line is looked for, since the text after it differs from case to case.
        EXPECT_EQ(log.Count(c.taken ? good : std::string("NET: Bad autolaunch addr '")), 1) << c.text << "\n"
                                                                                            << log.Text();
    }
    net_ClearAutolaunch();
    EXPECT_FALSE(net_SetAutolaunchAddr(nullptr));
    EXPECT_FALSE(net_IsAutolaunch()) << "a refused address starts no launch";
}

TEST_F(NetManagerTest, TheServerNameIsGivenOnlyWhenSet)
{
    EXPECT_FALSE(net_IsServerNameGiven());
    // Without a name the getter returns an empty string, the same as for an empty name that was
    // given. Only net_IsServerNameGiven tells the two apart.
    EXPECT_EQ(net_GetServerName(), "");
    net_SetServerName("");
    EXPECT_TRUE(net_IsServerNameGiven()) << "an empty name given is still given";
    net_SetServerName("Smash Palace");
    EXPECT_EQ(net_GetServerName(), "Smash Palace");
    net_ClearServerName();
    EXPECT_FALSE(net_IsServerNameGiven());
}

TEST_F(NetManagerTest, GameScriptNameFitsItsBufferOrIsRefusedAndLogged)
{
    EXPECT_STREQ(GameScript::GetFileName(), "gamescript.txt");
    // 255 characters are the most that is taken and 256 are refused. A refusal changes nothing, so
    // the long name accepted before is still there.
    const std::string longest(255, 'g');
    const std::string tooLong(256, 'g');
    TempLog log;
    EXPECT_TRUE(GameScript::SetFileName("rotation.txt"));
    EXPECT_STREQ(GameScript::GetFileName(), "rotation.txt");
    EXPECT_TRUE(GameScript::SetFileName(longest.c_str()));
    EXPECT_EQ(std::string(GameScript::GetFileName()), longest);
    EXPECT_FALSE(GameScript::SetFileName(tooLong.c_str()));
    EXPECT_EQ(std::string(GameScript::GetFileName()), longest) << "the old name stays";
    EXPECT_FALSE(GameScript::SetFileName(nullptr));
    // Only the name of 256 characters leaves this line. The null name is refused as well but must
    // not add a second one.
    EXPECT_EQ(log.Count("GameScript::SetFileName - a name of 256 characters refused"), 1) << log.Text();
}
}  // namespace
