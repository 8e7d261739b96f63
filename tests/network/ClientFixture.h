#pragma once
// A client joined to a scripted session: the database holds the demo car (its files under the test's
// game folder), the local player is the game core's, the manager is active on the scripted network
// and has joined a session as dpid 2, and the clock is the test's own. Messages from the server are
// built field by field and handed to the client as the transport would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetClient.h"
#include "Network/NetDiag.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/Packet.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/tmr.h"
#include "library/tnet/TNet.h"
#include "platform/net/NetFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/gamedata/DemoDrivers.h"

namespace clienttest
{
constexpr uint32_t SERVER = 1;
constexpr uint32_t LOCAL = 2;
constexpr uint32_t ANN = 3;
constexpr uint32_t BOB = 4;

// One packet as the server builds it.
class Bytes
{
public:
    explicit Bytes(uint8_t type) { m_Packet.Begin(type); }
    Bytes& U8(uint8_t v) { return m_Packet.WriteU8(v), *this; }
    Bytes& U16(uint16_t v) { return m_Packet.WriteU16(v), *this; }
    Bytes& U32(uint32_t v) { return m_Packet.WriteU32(v), *this; }
    Bytes& F32(float v) { return m_Packet.WriteF32(v), *this; }
    Bytes& Text(const char* text) { return m_Packet.WriteString(text), *this; }
    Bytes& Pose(float x, float y, float z) { return F32(x).F32(y).F32(z).F32(0).F32(0).F32(0).F32(1); }
    std::vector<uint8_t> Data() const
    {
        return std::vector<uint8_t>(m_Packet.GetBuffer(), m_Packet.GetBuffer() + m_Packet.GetLength());
    }

private:
    Packet m_Packet{PACKET_MAX_MESSAGE};
};

inline std::vector<uint8_t> PlayerInfoOf(uint32_t dpid, const char* name, const char* car, float rate = -1.0f)
{
    return Bytes(NETMSG_PLAYER_INFO).U32(dpid).Text(name).Text(car).U32(0).U32(0).U8(0).U32(0).U32(0).F32(rate)
        .F32(1.0f).Data();
}

// The test's clock: seconds that only the test moves.
inline int64_t s_Millis = 0;

class ClientFixture : public ::testing::Test
{
protected:
    // This machine's player under the name, in play, and the manager activated on the scripted
    // network's TCP/IP connection.
    void StartLocalManager(const char* name)
    {
        m_pLocal = new PlayerInfo();
        m_pLocal->m_DriverName = name;
        g_pBleakDB->m_Players.Append(m_pLocal);
        kzGame::s_pLocalPlayer = m_pLocal;
        NetManager* manager = NetManager::CreateInstance();
        manager->Activate();
        ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByType(NET_CONNECTION_TCPIP)));
    }

    void SetUp() override
    {
        dbg_SetMessageBoxesSuppressed(true);
        static const tmr_ClockSource clock = {
            [](int64_t* frequency) {
                *frequency = 1000;
                return true;
            },
            [] { return s_Millis; },
            [] { return uint32_t(s_Millis); },
        };
        s_Millis = 0;
        tmr_SetClockSource(&clock);
        tmr_Init();
        SetTime(100.0f);

        DemoDrivers::WriteCarFiles(m_Folders.Root() + "/game");
        m_Folders.WriteSmallestDatabase("OPTIONS NET_PLAYER_NAME \"Me\" END");
        Put("Car_Descriptor.txt", std::string("CAR NAME \"DemoCar\" DESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR +
                                      "\" END\n");
        Put("text/Car_Strings_UK.txt", "CAR END\n");
        Put("text/wasted_UK.txt", "WASTED_SELF \"%1 ate it\"\n");
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        g_pBleakDB = new BleakDB("Options.txt");
        ASSERT_NE(g_pBleakDB->m_pDefaultCar, nullptr);
        g_pBleakDB->m_pOptions->m_fNetMaxDataRate = -1.0f;
        g_pBleakDB->m_pOptions->m_fNetDataRateFalloff = 1.0f;
        ASSERT_NO_FATAL_FAILURE(StartLocalManager("Me"));
        NetManager* manager = g_pNetManager;
        m_Net.SetClientDpid(LOCAL);
        NetSessionDesc session;
        session.application = TNET_APPLICATION;
        session.name = "demo (BKN Net Version 1.1)";
        session.flags = m_SessionFlags;
        ASSERT_TRUE(manager->CreateClient(&session));
        m_pClient = manager->GetClient();
        ASSERT_NE(m_pClient, nullptr);
    }
    void TearDown() override
    {
        NetManager::DestroyInstance();
        m_Drivers.Clear();
        kzGame::s_pLocalPlayer = nullptr;
        if (g_pBleakDB != nullptr)
            g_pBleakDB->m_Players.Clear();
        delete m_pLocal;
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        g_NetworkCars.Clear();
        TStringsDatabase::UnloadAll();
        tmr_SetClockSource(nullptr);
        tmr_Init();
        dbg_SetMessageBoxesSuppressed(false);
    }
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    static void SetTime(float seconds) { s_Millis = int64_t(seconds * 1000.0f + 0.5f); }

    void System(uint32_t kind, uint32_t dpid)
    {
        m_pClient->HandleMessage(0, LOCAL, reinterpret_cast<const uint8_t*>(&kind), 4, intptr_t(dpid));
    }
    void FromServer(const std::vector<uint8_t>& data)
    {
        m_pClient->HandleMessage(SERVER, LOCAL, data.data(), uint32_t(data.size()), 0);
    }
    // A remote player the session knows, in the connected list.
    PlayerInfo* Known(uint32_t dpid, const char* name)
    {
        System(NET_SYS_CREATE_PLAYER, dpid);
        FromServer(PlayerInfoOf(dpid, name, "DemoCar"));
        return m_pClient->FindPlayerAnywhere(dpid);
    }

    std::vector<NetFakeRecord> Sent(uint8_t type) const
    {
        std::vector<NetFakeRecord> out;
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
            if (!r.data.empty() && r.data[0] == type)
                out.push_back(r);
        return out;
    }
    // Whether the network log's newest lines hold the text.
    static bool Logged(const std::string& text)
    {
        for (int32_t age = 0; age < NETDIAG_LINE_COUNT && g_pNetDiag != nullptr; ++age)
            if (const char* line = g_pNetDiag->GetLine(age); line != nullptr && text == line)
                return true;
        return false;
    }
    static int CountLogged(const std::string& text)
    {
        int n = 0;
        for (int32_t age = 0; age < NETDIAG_LINE_COUNT && g_pNetDiag != nullptr; ++age)
            if (const char* line = g_pNetDiag->GetLine(age); line != nullptr && text == line)
                ++n;
        return n;
    }

    uint32_t m_SessionFlags = NET_SESSION_FLAGS;
    NetFakeNetwork m_Net;
    TestGameFolders m_Folders{"bkn_netclient"};
    TempLog m_Log;
    PlayerInfo* m_pLocal = nullptr;
    NetClient* m_pClient = nullptr;
    DemoDrivers m_Drivers;
    ScopedGlobal<int32_t> m_KeepState{kzGame::s_iGameState};
    ScopedGlobal<int32_t> m_KeepRequest{kzGame::s_iRequestedState};
    ScopedGlobal<int32_t> m_KeepRace{kzGame::s_iRaceIndex};
    ScopedGlobal<int32_t> m_KeepTrack{kzGame::s_iTrackIndex};
    ScopedGlobal<NetGame*> m_KeepGame{kzGame::s_pNetGame};
    // Loading a player's car asks the next tick to clamp its step once; a case that loads one and
    // ticks no more would hand that clamp to whatever the next case times.
    ScopedGlobal<uint8_t> m_KeepClampOnce{kzGame::s_bClampOnce};
};
}  // namespace clienttest
