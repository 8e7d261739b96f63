// The server's cost of a full session, and what the bots of a load run receive.
//
// BM_ServerUpdate16Clients: a server on the scripted network layer, in game on the demo block, with
// sixteen clients joined and spawned (each with its network car). Each frame every client's car state
// arrives once, and the host's forward filter is asked about it for each of the other fifteen, as the
// layer's host asks before it passes a client's state on; then one network manager update takes the
// sixteen messages (walk, guaranteed check, each state into its car) and runs the server's update
// (pings, drops, wastings, new objects). "x frame" is the frame's time over the 40 ms network frame
// (goal: at most 0.025, about 1 ms); "allocs/frame" its allocations.
//
// BM_LoadRun: the optimised dedicated server with NET_MAX_PLAYERS 16 on a free port, and netbots' 16
// bots joining it for 20 s. From the bots' summary (measured from the last spawn to the end): "rx /
// 3000" is a bot's bytes received off the wire a second over Quake III's default client rate of
// 3000 B/s, "rx / rate" the same over the data rate the bots ask for, "states / 20" the car states a
// bot takes a second from each other car over Quake III's 20 Hz snapshots; "state rx / rate" the car
// states' own bytes over the rate, what the game's rate model shares out. /-1/0: no rate limit (the
// options' default; reported); /2200/0: NET_MAX_DATA_RATE 2200 (goal: rx / 3000 at most 0.8 and
// rx / rate at most 1.1); /2200/1: the same in a client-server session (the server started with
// -clientserver), where the server passes every state on and the clients do not ping each other.
// "least fps / 25" and "mean fps / 25" are the server's page frame rates with the session full (all
// 17 players spawned, the first such page left out) over the network frame's 25 Hz (goal: least at
// least 1). "joined" and "spawned" count the bots that did.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "Network/Packet.h"
#include "Network/PacketRecords.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "bench/BenchDemoGame.h"
#include "bench/BenchProcess.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/car/CarPowerTables.h"
#include "library/dynamics/TDynamics.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/scene/THierarchy.h"
#include "platform/net/NetFake.h"
#include "platform/sys/SysFolders.h"
#include "library/foundation/ByteOrder.h"
#include "vehicles/NetCarDriver.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/TempDir.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoWasted.h"
#include "tools/dynsim/DynsimScene.h"
#include "tools/netbots/NetbotsSummary.h"

namespace
{
constexpr int32_t kClients = 16;
constexpr uint32_t kFirstClient = 2;
constexpr double kNetworkFrame = 0.040;
constexpr int32_t kFramesPerIteration = 100;

// The demo database and what a car needs, and a server of the scripted layer in game in it.
struct TServerWorld : BenchDemoGame
{
    NetFakeNetwork net;
    PlayerInfo* local = nullptr;
    NetServer* server = nullptr;

    // The network manager reads the wasted messages' templates.
    TServerWorld() : BenchDemoGame("bkn_bench_netserver", {demo_BuildWastedFiles()})
    {
        if (!error.empty())
            return;
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        OpenDatabase();
        local = new PlayerInfo();
        local->m_DriverName = "Host";
        db->m_Players.Append(local);
        kzGame::s_pLocalPlayer = local;
        kzGame::s_iGameState = GAMESTATE_INGAME;

        NetManager* manager = NetManager::CreateInstance();
        manager->Activate();
        if (!manager->SelectConnection(manager->FindConnectionByType(NET_CONNECTION_TCPIP)) || !manager->CreateServer() ||
            (server = manager->GetServer()) == nullptr)
        {
            error = "the scripted layer hosted no server";
            return;
        }
        for (uint32_t dpid = kFirstClient; dpid < kFirstClient + kClients; ++dpid)
        {
            net.ArriveCreate(dpid, "c");
            Arrive(dpid, InfoPacket(dpid));
            Packet done(PACKET_HEADER_SIZE);
            done.Begin(NETMSG_DONE_LEVEL_INIT);
            net.Arrive(dpid, NET_DPID_HOST, std::vector<uint8_t>(done.GetBuffer(), done.GetBuffer() + done.GetLength()));
        }
        manager->Update();
        int32_t cars = 0;
        for (uint32_t dpid = kFirstClient; dpid < kFirstClient + kClients; ++dpid)
        {
            const PlayerInfo* player = NetNode::FindActivePlayer(dpid);
            cars += player != nullptr && player->m_pVehicle != nullptr ? 1 : 0;
        }
        if (cars != kClients)
            error = "only " + std::to_string(cars) + " of the clients were spawned with a car";
        net.ClearRecords();
    }
    ~TServerWorld()
    {
        NetManager::DestroyInstance();
        g_NetworkCars.Clear();
        kzGame::s_pLocalPlayer = nullptr;
    }
    TServerWorld(const TServerWorld&) = delete;
    TServerWorld& operator=(const TServerWorld&) = delete;

    // The client's numbered guaranteed packet, as its manager sends it.
    void Arrive(uint32_t dpid, const Packet& packet)
    {
        std::vector<uint8_t> data(packet.GetBuffer(), packet.GetBuffer() + packet.GetLength());
        PacketReader reader;
        reader.Attach(data.data(), uint32_t(data.size()));
        reader.SetSeq(uint8_t(m_NextSeq[dpid]++));
        net.Arrive(dpid, NET_DPID_HOST, std::move(data));
    }
    static const Packet& InfoPacket(uint32_t dpid)
    {
        static Packet packet(PACKET_MAX_MESSAGE);
        PlayerInfoRecord info;
        info.dpid = dpid;
        std::snprintf(info.name, sizeof info.name, "c%u", dpid);
        std::snprintf(info.carName, sizeof info.carName, "%s", "kestrel4");
        packet.Begin(NETMSG_PLAYER_INFO);
        info.Write(packet);
        return packet;
    }

    std::map<uint32_t, int> m_NextSeq;
};

// Client c's car state at frame f: a circle of its own about the block's middle.
std::vector<uint8_t> CarState(uint32_t dpid, int32_t frame)
{
    static Packet packet(PACKET_MAX_MESSAGE);
    CarStateBlock state;
    const float a = 0.05f * float(frame) + 0.4f * float(dpid);
    const float r = 20.0f + float(dpid);
    state.position[0] = r * std::cos(a);
    state.position[1] = 1.0f;
    state.position[2] = r * std::sin(a);
    state.orientation[1] = std::sin(a * 0.5f);
    state.orientation[3] = std::cos(a * 0.5f);
    state.velocity[0] = -r * 0.05f * 25.0f * std::sin(a);
    state.velocity[2] = r * 0.05f * 25.0f * std::cos(a);
    state.angularVelocity[1] = 1.25f;
    state.engineRpm = 3000.0f;
    state.counter = uint32_t(frame);
    packet.Begin(NETMSG_CAR_STATE);
    packet.WriteU32(dpid);
    state.Write(packet);
    return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.GetLength());
}

void BM_ServerUpdate16Clients(benchmark::State& state)
{
    TServerWorld world;
    if (!world.error.empty())
    {
        state.SkipWithError(world.error.c_str());
        return;
    }
    // The states are made before timing: a client's work, not the server's.
    std::vector<std::vector<std::vector<uint8_t>>> frames(kFramesPerIteration);
    for (int32_t f = 0; f < kFramesPerIteration; ++f)
        for (uint32_t dpid = kFirstClient; dpid < kFirstClient + kClients; ++dpid)
            frames[size_t(f)].push_back(CarState(dpid, f));
    double seconds = 0.0;
    uint64_t allocations = 0;
    int64_t frameCount = 0, refused = 0;
    for (auto _ : state)
    {
        for (int32_t f = 0; f < kFramesPerIteration; ++f)
        {
            // The arrivals are the scripted layer's, queued untimed; the filter and the update are
            // the host's work.
            // Each state newer than the last, as a sender's counter runs: its last field.
            for (int32_t c = 0; c < kClients; ++c)
            {
                std::vector<uint8_t>& message = frames[size_t(f)][size_t(c)];
                le_WriteU32(message.data() + message.size() - 4, uint32_t(frameCount));
                world.net.Arrive(kFirstClient + uint32_t(c), NET_DPID_HOST, message);
            }
            const uint64_t before = benchalloc::Count();
            const double t0 = bench_ThreadSeconds();
            for (int32_t c = 0; c < kClients; ++c)
                for (int32_t to = 0; to < kClients; ++to)
                    if (to != c && !world.net.Forwards(kFirstClient + uint32_t(c), kFirstClient + uint32_t(to),
                                                       frames[size_t(f)][size_t(c)]))
                        ++refused;
            g_pNetManager->Update();
            seconds += bench_ThreadSeconds() - t0;
            allocations += benchalloc::Count() - before;
            ++frameCount;
            world.net.ClearRecords();
        }
    }
    // Every car took the last frame's state: the frames were handled, not turned away.
    for (uint32_t dpid = kFirstClient; dpid < kFirstClient + kClients; ++dpid)
    {
        const PlayerInfo* player = NetNode::FindActivePlayer(dpid);
        const auto* car = player != nullptr ? dynamic_cast<const NetCarDriver*>(player->m_pVehicle) : nullptr;
        if (car == nullptr || car->m_nPacketFrame != int32_t(frameCount - 1))
        {
            state.SkipWithError("a car did not take the last state");
            return;
        }
    }
    const double frame = seconds / double(frameCount);
    state.counters["frame us"] = frame * 1e6;
    state.counters["x frame"] = frame / kNetworkFrame;
    state.counters["allocs/frame"] = double(allocations) / double(frameCount);
    state.counters["refused"] = double(refused);
}
BENCHMARK(BM_ServerUpdate16Clients)->Unit(benchmark::kMillisecond)->Iterations(10);

// --- the load run ---------------------------------------------------------------------------------

constexpr double kPeerRate = 3000.0;
constexpr double kPeerSnapshots = 20.0;
// The network frame's rate, 1 / 40 ms: what the full server keeps at least.
constexpr double kServerFrameRate = 25.0;
constexpr auto kRunLimit = std::chrono::seconds(120);

void BM_LoadRun(benchmark::State& state)
{
    const std::string rate = std::to_string(state.range(0));
    const std::string game = sys_GetExecutableDir();
    // The tools are built beside the game folder.
    const std::string bots = game + "/../tools/netbots";
    std::map<std::string, double> summary;
    std::vector<double> rates;
    for (auto _ : state)
    {
        TempDir user("bkn_bench_netload");
        std::string options = bench_ReadAll(game + "/assets/Options.txt");
        const size_t at = options.find("  NET_MAX_PLAYERS ");
        if (at == std::string::npos)
        {
            state.SkipWithError("the installed options have no NET_MAX_PLAYERS");
            return;
        }
        options.replace(at, options.find('\n', at) - at, "  NET_MAX_PLAYERS 16");
        user.Write("assets/Options.txt", options);
        const int port = FreeLoopbackPort();
        const auto until = std::chrono::steady_clock::now() + kRunLimit;
        std::vector<std::string> serverArgs = {"-create", "-dedicated", "-serverName", "load"};
        if (state.range(1) != 0)
            serverArgs.push_back("-clientserver");
        TBenchProcess server(game + "/bkn2000", serverArgs,
                             {{"SDL_VIDEODRIVER", "nosuchdriver"}, {"SDL_AUDIODRIVER", "dummy"}, {"ALSOFT_DRIVERS", "null"},
                              {"BKN_GAME_DIR", game}, {"BKN_USER_DIR", user.Path()}, {"BKN_NET_PORT", std::to_string(port)}},
                             user / "server.txt", {"DISPLAY", "WAYLAND_DISPLAY"});
        while (std::chrono::steady_clock::now() < until &&
               bench_ReadAll(user / "dbg.txt").find("NET: Autolaunch server created") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        TBenchProcess run(bots, {"--to", std::to_string(port), "--bots", "16", "--seconds", "20", "--seed", "3", "--rate", rate},
                          {}, user / "bots.txt", {"DISPLAY", "WAYLAND_DISPLAY"});
        run.Wait(until);
        server.Stop(SIGTERM);
        server.Wait(until);
        summary = netbots_ReadSummary(bench_ReadAll(user / "bots.txt"));
        rates = netbots_FullSessionFrameRates(bench_ReadAll(user / "server.txt"), "17/17");
    }
    if (summary.empty())
    {
        state.SkipWithError("the bots printed no summary");
        return;
    }
    const double wire = summary["wire_rx_Bps"];
    state.counters["rx / 3000"] = wire / kPeerRate;
    if (state.range(0) > 0)
    {
        state.counters["rx / rate"] = wire / double(state.range(0));
        // What the rate model spreads out: the car states alone, payload only.
        state.counters["state rx / rate"] = summary["state_rx_Bps"] / double(state.range(0));
    }
    state.counters["payload rx / 3000"] = summary["rx_Bps"] / kPeerRate;
    state.counters["states / 20"] = summary["states_per_s"] / kPeerSnapshots;
    if (!rates.empty())
    {
        double least = rates.front(), sum = 0.0;
        for (double fps : rates)
        {
            least = std::min(least, fps);
            sum += fps;
        }
        state.counters["least fps / 25"] = least / kServerFrameRate;
        state.counters["mean fps / 25"] = sum / double(rates.size()) / kServerFrameRate;
    }
    state.counters["joined"] = summary["joined"];
    state.counters["spawned"] = summary["spawned"];
}
BENCHMARK(BM_LoadRun)->Args({-1, 0})->Args({2200, 0})->Args({2200, 1})->Unit(benchmark::kSecond)->Iterations(1);
}  // namespace
