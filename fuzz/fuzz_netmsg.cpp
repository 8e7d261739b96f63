// Received messages at a network node on the scripted network: the first byte picks the side (even:
// a client joined as dpid 2 takes the rest from the server, dpid 1; odd: the server takes it from a
// client that joined as dpid 2) and the rest arrives as one message from that known player, after a
// join so that the node has players and a car to act on. Whatever the bytes, the node refuses what
// it cannot use and runs on: its update afterwards and the manager's end are part of every input.
// The game folder has the demo car, so that a spawn can make a car.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetClient.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetServer.h"
#include "Network/Packet.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzNet.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/tnet/TNet.h"
#include "platform/net/NetFake.h"
#include "tests/common/AssetFolder.h"
#include "tools/demogen/DemoCity.h"

namespace
{
constexpr uint32_t kServer = 1;
constexpr uint32_t kClient = 2;
constexpr uint32_t kOther = 3;

// The database, the local player and the game folder, once for the run.
struct World
{
    World()
    {
        dbg_SetMessageBoxesSuppressed(true);
        const std::string game = folders.Root() + "/game";
        const auto put = [&](const std::string& relative, const std::string& text) {
            folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
        };
        folders.WriteSmallestDatabase("OPTIONS NET_PLAYER_NAME \"Me\" END");
        std::vector<TDemoFile> files;
        for (TDemoFile& f : demo_BuildFiles())
            if (f.path.rfind(DEMO_CITY_FOLDER, 0) != 0)
                files.push_back(std::move(f));
        std::string error;
        demo_WriteFileList(game, files, error);
        put("Car_Descriptor.txt", std::string("CAR NAME \"DemoCar\" DESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR + "\" END\n");
        put("text/Car_Strings_UK.txt", "CAR END\n");
        put("text/wasted_UK.txt", "WASTED_SELF \"%1 ate it\"\n");
        put("races.txt", "RACE \"a\" NAME \"a\" TRACK \"Only\" TYPE 64 END\n");
        put("text/Races_Strings_UK.txt", "RACE \"a\" END\n");
        MountAssetFolder(game);
        g_pBleakDB = new BleakDB("Options.txt");
        local = new PlayerInfo();
        local->m_DriverName = "Me";
    }
    ~World()
    {
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        delete local;
        TStringsDatabase::UnloadAll();
        AssetMgr_Destroy();
    }
    TestGameFolders folders{"bkn_fuzz_netmsg"};
    PlayerInfo* local = nullptr;
};

void RunOne(World& world, bool server, const uint8_t* data, size_t size)
{
    NetFakeNetwork net;
    g_pBleakDB->m_Players.Clear();
    g_pBleakDB->m_Players.Append(world.local);
    kzGame::s_pLocalPlayer = world.local;
    NetManager* manager = NetManager::CreateInstance();
    manager->Activate();
    if (!manager->SelectConnection(manager->FindConnectionByType(NET_CONNECTION_TCPIP)))
        fuzz::Broken("no connection on the scripted network");
    NetNode* node = nullptr;
    uint32_t self = 0, sender = 0;
    if (server)
    {
        if (!manager->CreateServer())
            fuzz::Broken("no server");
        node = manager->GetNode();
        self = kServer;
        sender = kClient;
        fuzz::SystemMessage(node, 0, NET_SYS_CREATE_PLAYER, kClient);
        const std::vector<uint8_t> join = fuzz::PlayerInfoOf(kClient, "Joiner");
        node->HandleMessage(kClient, NET_DPID_HOST, join.data(), uint32_t(join.size()), 0);
    }
    else
    {
        net.SetClientDpid(kClient);
        NetSessionDesc session;
        session.application = TNET_APPLICATION;
        session.name = "demo (BKN Net Version 1.1)";
        session.flags = NET_SESSION_FLAGS;
        if (!manager->CreateClient(&session))
            fuzz::Broken("no client");
        node = manager->GetNode();
        self = kClient;
        sender = kServer;
        fuzz::SystemMessage(node, kClient, NET_SYS_CREATE_PLAYER, kOther);
        const std::vector<uint8_t> other = fuzz::PlayerInfoOf(kOther, "Other");
        node->HandleMessage(kServer, kClient, other.data(), uint32_t(other.size()), 0);
    }
    if (node == nullptr)
        fuzz::Broken("no node");
    node->HandleMessage(sender, self, data, uint32_t(size), 0);
    manager->Update();
    NetManager::DestroyInstance();
    g_NetworkCars.Clear();
    g_pBleakDB->m_Players.Clear();
    kzGame::s_pLocalPlayer = nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 1 || size > PACKET_MAX_MESSAGE + 1)
        return 0;
    // No fatal error is caught: a node that a peer's message can stop is a fault.
    RunOne(world, (data[0] & 1) != 0, data + 1, size - 1);
    return 0;
}
