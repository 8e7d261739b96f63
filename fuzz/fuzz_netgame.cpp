// Mode messages at a network game on the scripted network. The first byte picks the game type (its
// low three bits modulo 6) and the side (bit 3 set: the server hears two clients, dpids 2 and 3; clear: the
// client of dpid 2 hears the server, with the other client 3 known); the game is set up the way a
// level starts, every player spawned with the demo car. The rest is a run of records {selector,
// length, length bytes}: the selector picks a mode message (and, on the server, which client sends
// it), the bytes are its payload, and a step of game time follows with the mode's tick and the
// network update. After every record the mode must still hold a state of its own set, a finite clock
// that is not negative and players that are still in the session.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetClient.h"
#include "Network/NetGame.h"
#include "Network/NetGame_FoxNHounds.h"
#include "Network/NetGame_HotNut.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "Network/Packet.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzNet.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/car/CarPowerTables.h"
#include "library/dynamics/TDynamics.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/tmr.h"
#include "library/scene/THierarchy.h"
#include "library/tnet/TNet.h"
#include "platform/net/NetFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoObjects.h"
#include "tools/dynsim/DynsimScene.h"
#include "vehicles/CarDriver.h"

namespace
{
constexpr uint32_t kServer = 1;
constexpr uint32_t kClient = 2;
constexpr uint32_t kOther = 3;

// What a client may send that a mode acts on, and what the server announces.
constexpr uint8_t kToServer[] = {NETMSG_RECOVER,         NETMSG_CAR_TO_CAR_COLLISION, NETMSG_RESPAWN_REQUEST,
                                 NETMSG_WASTE_REQUEST,   NETMSG_WASTED_BY,            NETMSG_PLAYER_STATE,
                                 NETMSG_DONE_LEVEL_INIT, NETMSG_PLAYER_LEFT};
constexpr uint8_t kToClient[] = {
    NETMSG_RECOVER,        NETMSG_WASTED,          NETMSG_GAME_CLOCK,       NETMSG_GOT_NUT,
    NETMSG_BLOW_UP_THE_NUT, NETMSG_BULLDOGS_STATE, NETMSG_START_RACE,       NETMSG_COMPLETED_ALL_LAPS,
    NETMSG_CHECKPOINT_PASSED, NETMSG_WRONG_CHECKPOINT, NETMSG_LAP_COMPLETED, NETMSG_SCORE,
    NETMSG_FINAL_LAP,      NETMSG_KNOCKED_OUT,     NETMSG_ASSIGN_THE_FOX,   NETMSG_FOX_IS_THE_WINNER,
    NETMSG_PLAYER_LEFT,    NETMSG_PLAYER_STATE,    NETMSG_UPDATE_GAME_PARAMS};

int64_t s_Millis = 0;
const tmr_ClockSource kClock = {
    [](int64_t* frequency) {
        *frequency = 1000;
        return true;
    },
    [] { return s_Millis; },
    [] { return uint32_t(s_Millis); },
};

std::vector<uint8_t> Message(uint8_t type, const uint8_t* payload, size_t size)
{
    Packet p(PACKET_MAX_MESSAGE);
    p.Begin(type);
    p.WriteBytes(payload, uint32_t(size));
    return std::vector<uint8_t>(p.GetBuffer(), p.GetBuffer() + p.GetLength());
}

// The database, the game folder and what a car needs, once for the run.
struct World
{
    World()
    {
        dbg_SetMessageBoxesSuppressed(true);
        tmr_SetClockSource(&kClock);
        tmr_Init();
        const std::string game = folders.Root() + "/game";
        const auto put = [&](const std::string& relative, const std::string& text) {
            folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
        };
        folders.WriteSmallestDatabase("OPTIONS NET_PLAYER_NAME \"Me\" END");
        // The demo's files as the drivers' tests lay them out: the car under "drivers", with the
        // drivers' bonus page.
        const std::string carFolder = DEMO_CAR_FOLDER;
        std::vector<TDemoFile> files;
        for (TDemoFile& f : demo_BuildFiles())
        {
            if (f.path.rfind(DEMO_CITY_FOLDER, 0) == 0)
                continue;
            if (f.path.rfind(carFolder, 0) == 0)
                f.path = "assets/drivers" + f.path.substr(carFolder.size());
            files.push_back(std::move(f));
        }
        const std::string bonus = "CAR_BONUS \"bonus\"\n";
        files.push_back({"assets/text/CarBonusStrings_UK.txt", std::vector<uint8_t>(bonus.begin(), bonus.end())});
        // The bomb model of the bomb modes is among the demo's objects.
        for (TDemoFile& f : demo_BuildObjectFiles())
            if (f.path.rfind(DEMO_OBJECTS_FOLDER, 0) == 0)
                files.push_back(std::move(f));
        std::string error;
        demo_WriteFileList(game, files, error);
        put("Car_Descriptor.txt", std::string("CAR NAME \"DemoCar\" DESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR + "\" END\n");
        put("text/Car_Strings_UK.txt", "CAR END\n");
        put("text/wasted_UK.txt", "WASTED_SELF \"%1 ate it\"\nWASTED_BY \"%1 wasted by %2\"\n");
        put("races.txt", "RACE \"a\" NAME \"a\" TRACK \"Only\" TYPE 80 END\n");
        put("text/Races_Strings_UK.txt", "RACE \"a\" END\n");
        MountAssetFolder(game);
        g_pBleakDB = new BleakDB("Options.txt");
        // Both limits in use, short enough that a run of inputs reaches the end of a game.
        GameOptions* options = g_pBleakDB->m_pOptions;
        options->m_bNetUseTimeLimit = true;
        options->m_iNetTimeLimit = 1;
        options->m_bNetUseWastedLimit = true;
        options->m_iNetWastedLimit = 3;
        options->m_iNetNumberLaps = 2;
        options->m_fNetMaxDataRate = -1.0f;
        options->m_fNetDataRateFalloff = 1.0f;
        InitPowerTables();
        hie_SetRender(&render);
        TDynamics::Init(nullptr, 0.0f);
    }
    ~World()
    {
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        TStringsDatabase::UnloadAll();
        AssetMgr_Destroy();
        tmr_SetClockSource(nullptr);
    }
    TestGameFolders folders{"bkn_fuzz_netgame"};
    RecordingRender render;
    TDynsimSurfaces surfaces;
};

bool InSession(const PlayerInfo* player)
{
    NetNode* node = g_pNetManager != nullptr ? g_pNetManager->GetNode() : nullptr;
    return player == nullptr || g_pBleakDB->m_Players.Contains(player) ||
           (node != nullptr && node->m_ConnectedList.Contains(player));
}

void Check(int32_t type)
{
    const NetGame* game = kzGame::s_pNetGame;
    if (game == nullptr || game->m_nGameType != type)
        fuzz::Broken("the mode is gone or changed");
    const int32_t state = game->m_nState;
    switch (type)
    {
    case NETGAME_FREE_FOR_ALL:
        if (state != 0)
            fuzz::Broken("Free For All left state 0");
        break;
    case NETGAME_DEATH_RACE:
    case NETGAME_KNOCKOUT_RACE:
        if (state < 0 || state > 2)
            fuzz::Broken("a race state outside line-up, racing and results");
        break;
    default:
        if (state != 0 && state != 1)
            fuzz::Broken("a round state outside 0 and 1");
        break;
    }
    if (!std::isfinite(game->m_fTimeRemaining) || game->m_fTimeRemaining < 0.0f)
        fuzz::Broken("the clock is not a time");
    if (game->m_bGameOver > 1)
        fuzz::Broken("game over is not a flag");
    if (const auto* fox = dynamic_cast<const NetGame_FoxNHounds*>(game); fox != nullptr && !InSession(fox->m_pFoxPlayer))
        fuzz::Broken("the fox left the session");
    if (const auto* nut = dynamic_cast<const NetGame_HotNut*>(game); nut != nullptr && !InSession(nut->m_pNutHolder))
        fuzz::Broken("the nut holder left the session");
}

// The local player's record with its car and network record, as the level close leaves it.
void FreeLocal(PlayerInfo*& local)
{
    if (local == nullptr)
        return;
    g_pBleakDB->m_Players.Remove(local);
    delete local->m_pVehicle;
    local->m_pVehicle = nullptr;
    delete local->m_pNetPlayer;
    local->m_pNetPlayer = nullptr;
    delete local;
    local = nullptr;
}

// A server of the type with clients 2 and 3 in play; its messages to the client are kept when asked.
NetServer* StartServer(int32_t type, PlayerInfo*& local, NetFakeNetwork& net)
{
    local = new PlayerInfo();
    local->m_DriverName = "Host";
    g_pBleakDB->m_Players.Append(local);
    kzGame::s_pLocalPlayer = local;
    g_pBleakDB->m_pOptions->m_iNetSelectedType = type;
    NetManager* manager = NetManager::CreateInstance();
    kzGame::s_pNetManager = manager;
    manager->Activate();
    if (!manager->SelectConnection(manager->FindConnectionByType(NET_CONNECTION_TCPIP)) || !manager->CreateServer())
        fuzz::Broken("no server");
    NetServer* server = manager->GetServer();
    kzGame::s_iGameState = GAMESTATE_START_LEVEL;
    for (uint32_t dpid : {kClient, kOther})
    {
        fuzz::SystemMessage(server, 0, NET_SYS_CREATE_PLAYER, dpid);
        const std::vector<uint8_t> join = fuzz::PlayerInfoOf(dpid, dpid == kClient ? "Me" : "Other");
        server->HandleMessage(dpid, NET_DPID_HOST, join.data(), uint32_t(join.size()), 0);
        const std::vector<uint8_t> done = Message(NETMSG_DONE_LEVEL_INIT, nullptr, 0);
        server->HandleMessage(dpid, NET_DPID_HOST, done.data(), uint32_t(done.size()), 0);
    }
    kzGame::CreateNetGame();
    server->DoneLevelInit();
    // Each client answers its spawn as a client does, so that the server passes it on to the other.
    for (const NetFakeRecord& r : net.Find(NetFakeCall::Send))
        if ((r.to == kClient || r.to == kOther) && r.data.size() >= PACKET_HEADER_SIZE && r.data[0] == NETMSG_SPAWN_PLAYER)
        {
            std::vector<uint8_t> answer = r.data;
            answer[0] = NETMSG_PLAYER_JUST_SPAWNED;
            answer[5] = 0;
            server->HandleMessage(r.to, NET_DPID_HOST, answer.data(), uint32_t(answer.size()), 0);
        }
    kzGame::s_iGameState = GAMESTATE_INGAME;
    return server;
}

void StopSession(PlayerInfo*& local)
{
    kzGame::DestroyNetGame();
    NetManager::DestroyInstance();
    kzGame::s_pNetManager = nullptr;
    g_NetworkCars.Clear();
    FreeLocal(local);
    g_pBleakDB->m_Players.Clear();
    kzGame::s_pLocalPlayer = nullptr;
}

// What the server of the type sends client 2 from its start to its level start, made once per type.
const std::vector<std::vector<uint8_t>>& ServerStream(int32_t type)
{
    static std::vector<std::vector<uint8_t>> s_Streams[NETGAME_TYPE_COUNT];
    static bool s_bMade[NETGAME_TYPE_COUNT] = {};
    if (!s_bMade[type])
    {
        s_bMade[type] = true;
        NetFakeNetwork net;
        PlayerInfo* local = nullptr;
        StartServer(type, local, net);
        for (const NetFakeRecord& r : net.Find(NetFakeCall::Send))
            if (r.to == kClient && r.from == NET_DPID_HOST)
                s_Streams[type].push_back(r.data);
        StopSession(local);
    }
    return s_Streams[type];
}

NetNode* StartClient(int32_t type, NetFakeNetwork& net, PlayerInfo*& local)
{
    const std::vector<std::vector<uint8_t>>& stream = ServerStream(type);
    local = new PlayerInfo();
    local->m_DriverName = "Me";
    g_pBleakDB->m_Players.Append(local);
    kzGame::s_pLocalPlayer = local;
    NetManager* manager = NetManager::CreateInstance();
    kzGame::s_pNetManager = manager;
    manager->Activate();
    if (!manager->SelectConnection(manager->FindConnectionByType(NET_CONNECTION_TCPIP)))
        fuzz::Broken("no connection on the scripted network");
    net.SetClientDpid(kClient);
    NetSessionDesc session;
    session.application = TNET_APPLICATION;
    session.name = "demo (BKN Net Version 1.1)";
    session.flags = NET_SESSION_FLAGS;
    if (!manager->CreateClient(&session))
        fuzz::Broken("no client");
    NetNode* node = manager->GetNode();
    kzGame::s_iGameState = GAMESTATE_INGAME;
    for (uint32_t dpid : {kServer, kOther})
        fuzz::SystemMessage(node, kClient, NET_SYS_CREATE_PLAYER, dpid);
    for (const std::vector<uint8_t>& m : stream)
    {
        node->HandleMessage(kServer, kClient, m.data(), uint32_t(m.size()), 0);
        if (!m.empty() && m[0] == NETMSG_LEVEL_INIT && kzGame::s_pNetGame == nullptr)
            kzGame::CreateNetGame();
    }
    if (kzGame::s_pNetGame == nullptr)
        fuzz::Broken("the client made no mode");
    return node;
}

void RunOne(int32_t type, bool server, const uint8_t* data, size_t size)
{
    s_Millis = 100000;
    // The server's stream is made on a scripted network of its own, before the client's.
    if (!server)
        ServerStream(type);
    s_Millis = 100000;
    NetFakeNetwork net;
    PlayerInfo* local = nullptr;
    NetNode* node = server ? static_cast<NetNode*>(StartServer(type, local, net)) : StartClient(type, net, local);
    const uint32_t self = server ? NET_DPID_HOST : kClient;
    Check(type);
    size_t at = 0;
    while (at + 2 <= size)
    {
        const uint8_t selector = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const uint8_t* payload = data + at + 2;
        at += 2 + length;
        const uint8_t type8 = server ? kToServer[selector % std::size(kToServer)]
                                     : kToClient[selector % std::size(kToClient)];
        const uint32_t sender = server ? ((selector & 0x80) != 0 ? kOther : kClient) : kServer;
        const std::vector<uint8_t> m = Message(type8, payload, length);
        node->HandleMessage(sender, self, m.data(), uint32_t(m.size()), 0);
        // Up to 3.1 s of game time, in network frames.
        const float step = float((selector >> 3) & 0x0F) * 0.2f + 0.04f;
        s_Millis += int64_t(step * 1000.0f);
        if (kzGame::s_pNetGame != nullptr)
            kzGame::s_pNetGame->Tick(step);
        g_pNetManager->Update();
        Check(type);
        kzGame::s_pNetGame->DrawScoreList(10.0f, 10.0f);
    }
    StopSession(local);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 1 || size > 4096)
        return 0;
    // No fatal error is caught: a mode that a peer's message can stop is a fault.
    RunOne(int32_t((data[0] & 0x07) % NETGAME_TYPE_COUNT), (data[0] & 0x08) != 0, data + 1, size - 1);
    return 0;
}

