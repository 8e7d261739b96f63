#pragma once
// A network game mode played on both sides of a scripted session, one side at a time (the network
// manager, the game database and the local player are the program's one each).
//
// The server side (StartServer): the manager hosts on the scripted network with the options of
// m_Setup, the clients "Me" (dpid 2), "Ann" (3), "Bob" (4) and, with four players, "Cal" (5) join
// and report their level loaded, the game core makes the mode of the type (MakeMode) as it does at
// level load, and the server's level start spawns every ready client and, unless m_Setup says
// otherwise, its own player "Host" (1). Every player then has a car of the demo car and is in play;
// the game state is in game. Everything the server sends is recorded; ServerSent and ServerSentTo
// read it.
//
// The client side (PlayAsClient): the server side ends, keeping what it sent to "Me"; a client
// joins as "Me" (the ClientFixture's setup, on the test's clock), hears the server's players
// created, and is fed that whole stream in its order, the sequence numbers intact; its mode is made
// right after the level init, where a client's level load would make it. The client's mode and
// players then hold what the server's messages told it.
//
//     TEST_F(ModeFixture, ...)
//     {
//         m_Setup.type = NETGAME_HOT_NUT;
//         StartServer();
//         Mode()->PlayerWasted(Player(ANN), Player(BOB), 2);
//         EXPECT_EQ(ServerSentTo(LOCAL, NETMSG_WASTED).size(), 1u);
//         PlayAsClient();
//         EXPECT_EQ(Player(BOB)->m_iPoints, 1);
//     }
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Network/NetGame.h"
#include "Network/NetServer.h"
#include "tests/network/ClientFixture.h"

namespace modetest
{
using clienttest::ANN;
using clienttest::BOB;
using clienttest::LOCAL;
using clienttest::SERVER;
constexpr uint32_t CAL = 5;

// Every text the modes and the network car look up on "Misc_Strings": each key's text is the key
// itself, so a test reads which text a message took.
inline const char* const MODE_TEXT_KEYS[] = {
    "STR_NetYouWastedEm", "STR_DeathRace_FinishedTheRace", "STR_DeathRace_FinalLap",
    "STR_DeathRace_CompletedALap", "STR_DeathRace_Waiting", "STR_DeathRace_LineUp", "STR_DeathRace_Results",
    "STR_DeathRace_Continue", "STR_KnockoutRace_YouGotKnockedOut", "STR_KnockoutRace_GotKnockedOut",
    "STR_KnockoutRace_Lineup", "STR_KnockoutRace_Results", "STR_HitEscapeToQuit", "STR_NetScores",
    "STR_NetFinalScores", "STR_NetPressSpace", "STR_NetWaitingForServer", "STR_NetGoingToNextLevel",
    "STR_BritishBulldogs_Bulldog", "STR_BritishBulldogs_Convert1", "STR_BritishBulldogs_Convert4",
    "STR_BritishBulldogs_EndRound", "STR_BritishBulldogs_Kingdog", "STR_BritishBulldogs_LastOne",
    "STR_BritishBulldogs_NewKing", "STR_BritishBulldogs_ReachedSafeZone", "STR_FoxNHounds_IsTheFox",
    "STR_HotNut_GotHotNut", "STR_HotNut_HasTheHotNut", "STR_RecoverCancelled", "STR_RecoveringSoon",
};

// The session's game, as the server's options give it.
struct ModeSetup
{
    int32_t type = NETGAME_FREE_FOR_ALL;
    // 3: "Me", "Ann", "Bob"; 4 adds "Cal".
    int32_t clients = 3;
    bool useWastedLimit = false;
    int32_t wastedLimit = 0;
    bool useTimeLimit = false;
    int32_t timeLimitMinutes = 0;
    int32_t laps = 3;
    // The server plays no car of its own; its clients hear the session is dedicated.
    bool dedicated = false;
    // The server's own player is spawned at the level start (a dedicated server's too, unless cleared).
    bool serverInPlay = true;
};

class ModeFixture : public clienttest::ClientFixture
{
protected:
    // Nothing happens until the test starts a side.
    void SetUp() override {}
    void TearDown() override
    {
        if (m_nSide == SIDE_SERVER)
            StopServer();
        else if (m_nSide == SIDE_CLIENT)
        {
            kzGame::DestroyNetGame();
            // The client's own car, spawned by the server's word, goes before the world it is in.
            if (m_pLocal != nullptr)
            {
                delete m_pLocal->m_pVehicle;
                m_pLocal->m_pVehicle = nullptr;
            }
            ClientFixture::TearDown();
        }
        m_nSide = SIDE_NONE;
    }

    // Assets beyond the smallest database and the demo car (a race list, a level's volumes): both
    // sides call it before their database loads. Put writes below the assets folder.
    virtual void WriteAssets() {}
    // The game core's level load makes the mode: the server's from its options' type, a client's
    // from the type the game information gave it.
    virtual void MakeMode() { kzGame::CreateNetGame(); }

    void StartServer()
    {
        ASSERT_EQ(m_nSide, SIDE_NONE);
        m_nSide = SIDE_SERVER;
        dbg_SetMessageBoxesSuppressed(true);
        UseTestClock();
        NetGame::s_bTextsLoaded = false;
        m_KeepDedicated = kzGame::s_bDedicated;
        kzGame::s_bDedicated = m_Setup.dedicated ? 1 : 0;

        DemoDrivers::WriteCarFiles(m_Folders.Root() + "/game");
        ASSERT_NO_FATAL_FAILURE(LoadDatabase("Host"));
        GameOptions* options = g_pBleakDB->m_pOptions;
        options->m_iNetSelectedType = m_Setup.type;
        options->m_bNetUseWastedLimit = m_Setup.useWastedLimit;
        options->m_iNetWastedLimit = m_Setup.wastedLimit;
        options->m_bNetUseTimeLimit = m_Setup.useTimeLimit;
        options->m_iNetTimeLimit = m_Setup.timeLimitMinutes;
        options->m_iNetNumberLaps = m_Setup.laps;
        ASSERT_NO_FATAL_FAILURE(StartLocalManager("Host"));
        NetManager* manager = g_pNetManager;
        kzGame::s_pNetManager = manager;
        ASSERT_TRUE(manager->CreateServer());
        m_pServer = manager->GetServer();
        ASSERT_NE(m_pServer, nullptr);
        m_Net.ClearRecords();

        // The level loads: the clients join and finish loading before the server does.
        kzGame::s_iGameState = GAMESTATE_START_LEVEL;
        const uint32_t dpids[] = {LOCAL, ANN, BOB, CAL};
        const char* const names[] = {"Me", "Ann", "Bob", "Cal"};
        for (int32_t i = 0; i < m_Setup.clients && i < 4; ++i)
        {
            const uint32_t kind = NET_SYS_CREATE_PLAYER;
            m_pServer->HandleMessage(0, 0, reinterpret_cast<const uint8_t*>(&kind), 4, intptr_t(dpids[i]));
            FromClient(dpids[i], clienttest::PlayerInfoOf(dpids[i], names[i], ""));
            FromClient(dpids[i], clienttest::Bytes(NETMSG_DONE_LEVEL_INIT).Data());
        }
        MakeMode();
        ASSERT_NE(kzGame::s_pNetGame, nullptr);
        if (!m_Setup.serverInPlay)
        {
            // Level start without the server's own spawn.
            m_pServer->SendGoActive();
            for (int32_t i = 0; i < m_Setup.clients && i < 4; ++i)
                if (PlayerInfo* p = m_pServer->FindConnectedPlayer(dpids[i]))
                    m_pServer->SendSpawnPlayer(p);
        }
        else
            m_pServer->DoneLevelInit();
        // Each client spawns where it was told and says so; the server passes that on to the others.
        for (int32_t i = 0; i < m_Setup.clients && i < 4; ++i)
            for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
                if (r.to == dpids[i] && !r.data.empty() && r.data[0] == NETMSG_SPAWN_PLAYER)
                    FromClient(dpids[i], AsClientMessage(r.data, NETMSG_PLAYER_JUST_SPAWNED));
        kzGame::s_iGameState = GAMESTATE_INGAME;
        for (int32_t i = 0; i < m_Setup.clients && i < 4; ++i)
        {
            PlayerInfo* p = Player(dpids[i]);
            ASSERT_NE(p, nullptr) << names[i];
            ASSERT_TRUE(g_pBleakDB->m_Players.Contains(p)) << names[i] << " in play";
            ASSERT_NE(p->m_pVehicle, nullptr) << names[i];
        }
        if (m_Setup.serverInPlay)
            ASSERT_NE(m_pLocal->m_pVehicle, nullptr);
    }

    // Ends whichever side plays and forgets what the server sent: a table of cases starts each case
    // on a fresh session.
    void EndSession()
    {
        TearDown();
        m_Kept.clear();
        m_Net.ClearRecords();
    }

    // The server side ends (the mode first, as at a level's close); the client side plays what it
    // sent to "Me".
    void PlayAsClient()
    {
        ASSERT_EQ(m_nSide, SIDE_SERVER);
        const std::vector<NetFakeRecord> stream = ServerStreamTo(LOCAL);
        std::vector<uint32_t> others;
        for (void* list : {static_cast<void*>(&g_pBleakDB->m_Players), static_cast<void*>(&m_pServer->m_ConnectedList)})
            for (void* p : *static_cast<TPtrList*>(list))
            {
                const auto* player = static_cast<PlayerInfo*>(p);
                if (player != nullptr && player->m_pNetPlayer != nullptr && player->m_pNetPlayer->m_dpid != LOCAL)
                    others.push_back(player->m_pNetPlayer->m_dpid);
            }
        StopServer();

        m_nSide = SIDE_CLIENT;
        StartClient();
        if (HasFatalFailure())
            return;
        kzGame::s_iGameState = GAMESTATE_INGAME;
        for (uint32_t dpid : others)
            System(NET_SYS_CREATE_PLAYER, dpid);
        for (const NetFakeRecord& r : stream)
        {
            FromServer(r.data);
            if (!r.data.empty() && r.data[0] == NETMSG_LEVEL_INIT && kzGame::s_pNetGame == nullptr)
                MakeMode();
        }
        ASSERT_NE(kzGame::s_pNetGame, nullptr);
        m_nServerFed = stream.size();
    }

    // --- either side ---
    NetGame* Mode() const { return kzGame::s_pNetGame; }
    template <typename T>
    T* ModeAs() const
    {
        return dynamic_cast<T*>(kzGame::s_pNetGame);
    }
    // The player of the dpid in play or waiting, on the side being played.
    PlayerInfo* Player(uint32_t dpid)
    {
        NetNode* node = g_pNetManager != nullptr ? g_pNetManager->GetNode() : nullptr;
        return node != nullptr ? node->FindPlayerAnywhere(dpid) : nullptr;
    }
    static bool InPlay(const PlayerInfo* p) { return g_pBleakDB != nullptr && g_pBleakDB->m_Players.Contains(p); }
    bool Waiting(const PlayerInfo* p) const
    {
        NetNode* node = g_pNetManager != nullptr ? g_pNetManager->GetNode() : nullptr;
        return node != nullptr && node->m_ConnectedList.Contains(p);
    }

    // --- the server side ---
    // A client's packet as the transport hands it to the server.
    void FromClient(uint32_t dpid, const std::vector<uint8_t>& data)
    {
        m_pServer->HandleMessage(dpid, NET_DPID_HOST, data.data(), uint32_t(data.size()), 0);
    }
    // The client reports the wasting by its culprit (0: by nobody) and the server's next update
    // tells everybody.
    void ReportWasted(uint32_t victim, uint32_t culprit)
    {
        if (culprit != 0)
            FromClient(victim, clienttest::Bytes(NETMSG_WASTED_BY).U32(culprit).Data());
        else
            FromClient(victim, clienttest::Bytes(NETMSG_WASTE_REQUEST).Data());
        m_pServer->Update();
    }
    // The messages of the type the server sent since the last ClearSent (to every recipient).
    std::vector<NetFakeRecord> ServerSent(uint8_t type) const
    {
        std::vector<NetFakeRecord> out;
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
            if (r.from == NET_DPID_HOST && !r.data.empty() && r.data[0] == type)
                out.push_back(r);
        return out;
    }
    std::vector<NetFakeRecord> ServerSentTo(uint32_t dpid, uint8_t type) const
    {
        std::vector<NetFakeRecord> out;
        for (const NetFakeRecord& r : ServerSent(type))
            if (r.to == dpid)
                out.push_back(r);
        return out;
    }
    // Forgets what was sent so far for ServerSent (the client side is still fed all of it).
    void ClearSent()
    {
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
            m_Kept.push_back(r);
        m_Net.ClearRecords();
    }
    // A recorded message of the server as a client would send the same fields: the type replaced and
    // the server's sequence number taken off (a client numbers its own).
    static std::vector<uint8_t> AsClientMessage(std::vector<uint8_t> data, uint8_t type)
    {
        if (data.size() >= PACKET_HEADER_SIZE)
        {
            data[0] = type;
            data[5] = 0;
        }
        return data;
    }
    // A recorded message's reader, past its header.
    static PacketReader Reader(const NetFakeRecord& r) { return PacketReader(r.data.data(), uint32_t(r.data.size())); }
    // Seconds on the test's clock (both sides share it).
    static void AdvanceTime(float seconds) { clienttest::s_Millis += int64_t(seconds * 1000.0f + 0.5f); }
    static float Now() { return float(clienttest::s_Millis) / 1000.0f; }

    ModeSetup m_Setup;
    NetServer* m_pServer = nullptr;
    size_t m_nServerFed = 0;

private:
    enum Side
    {
        SIDE_NONE,
        SIDE_SERVER,
        SIDE_CLIENT
    };

    void UseTestClock()
    {
        static const tmr_ClockSource clock = {
            [](int64_t* frequency) {
                *frequency = 1000;
                return true;
            },
            [] { return clienttest::s_Millis; },
            [] { return uint32_t(clienttest::s_Millis); },
        };
        clienttest::s_Millis = 0;
        tmr_SetClockSource(&clock);
        tmr_Init();
        SetTime(100.0f);
    }
    void WriteCommonAssets()
    {
        std::string page = "s_tRecoverCost \"Recovery\"\n";
        for (const char* key : MODE_TEXT_KEYS)
            page += std::string(key) + " \"" + key + "\"\n";
        Put("text/Misc_Strings_UK.txt", page);
        Put("Car_Descriptor.txt", std::string("CAR NAME \"DemoCar\" DESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR + "\" END\n");
        Put("text/Car_Strings_UK.txt", "CAR END\n");
        Put("text/wasted_UK.txt", "WASTED_SELF \"%1 ate it\"\nWASTED_BY \"%1 wasted by %2\"\n");
        WriteAssets();
    }
    // Every message to the dpid since the server started, in order.
    std::vector<NetFakeRecord> ServerStreamTo(uint32_t dpid) const
    {
        std::vector<NetFakeRecord> out;
        for (const NetFakeRecord& r : m_Kept)
            if (r.to == dpid && r.from == NET_DPID_HOST)
                out.push_back(r);
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
            if (r.to == dpid && r.from == NET_DPID_HOST)
                out.push_back(r);
        return out;
    }
    // The game database on the common assets, this machine's player named in its options, the data
    // rate left unlimited.
    void LoadDatabase(const char* playerName)
    {
        m_Folders.WriteSmallestDatabase(std::string("OPTIONS NET_PLAYER_NAME \"") + playerName + "\" END");
        WriteCommonAssets();
        m_Drivers.Start();
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        g_pBleakDB = new BleakDB("Options.txt");
        ASSERT_NE(g_pBleakDB->m_pDefaultCar, nullptr);
        g_pBleakDB->m_pOptions->m_fNetMaxDataRate = -1.0f;
        g_pBleakDB->m_pOptions->m_fNetDataRateFalloff = 1.0f;
    }
    // ClientFixture's client, on the server side's assets and with the session's dedicated mark.
    void StartClient()
    {
        dbg_SetMessageBoxesSuppressed(true);
        UseTestClock();
        NetGame::s_bTextsLoaded = false;
        ASSERT_NO_FATAL_FAILURE(LoadDatabase("Me"));
        // The server side saved its options in the user folder: the client has a name of its own.
        g_pBleakDB->m_pOptions->m_NetPlayerName = "Me";
        ASSERT_NO_FATAL_FAILURE(StartLocalManager("Me"));
        NetManager* manager = g_pNetManager;
        kzGame::s_pNetManager = manager;
        m_Net.SetClientDpid(LOCAL);
        NetSessionDesc session;
        session.application = TNET_APPLICATION;
        session.name = "demo (BKN Net Version 1.1)";
        session.flags = NET_SESSION_FLAGS;
        session.user[0] = m_Setup.dedicated ? NET_SESSION_USER_DEDICATED : 0;
        ASSERT_TRUE(manager->CreateClient(&session));
        m_pClient = manager->GetClient();
        ASSERT_NE(m_pClient, nullptr);
        m_Net.ClearRecords();
    }
    void StopServer()
    {
        // The level closes before the session ends.
        kzGame::DestroyNetGame();
        PlayerInfo* local = m_pLocal;
        NetManager::DestroyInstance();
        kzGame::s_pNetManager = nullptr;
        m_pServer = nullptr;
        g_NetworkCars.Clear();
        if (g_pBleakDB != nullptr)
            g_pBleakDB->m_Players.Remove(local);
        if (local != nullptr)
        {
            delete local->m_pVehicle;
            delete local->m_pNetPlayer;
            local->m_pNetPlayer = nullptr;
            delete local;
        }
        m_pLocal = nullptr;
        kzGame::s_pLocalPlayer = nullptr;
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        m_Drivers.Clear();
        TStringsDatabase::UnloadAll();
        kzGame::s_bDedicated = m_KeepDedicated;
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
            m_Kept.push_back(r);
        m_Net.ClearRecords();
        tmr_SetClockSource(nullptr);
        tmr_Init();
        dbg_SetMessageBoxesSuppressed(false);
        m_nSide = SIDE_NONE;
    }

    int32_t m_nSide = SIDE_NONE;
    uint8_t m_KeepDedicated = 0;
    std::vector<NetFakeRecord> m_Kept;
    ScopedGlobal<NetManager*> m_KeepManager{kzGame::s_pNetManager};
};
}  // namespace modetest
