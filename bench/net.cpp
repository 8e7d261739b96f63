// The network packets' per-message cost.
//
// BM_WalkFourPackets_VsPlainSum: net_WalkMessage over one message of four packets (a car state, a
// ping, a ping reply and a sequenced score), each checked by the guaranteed store and dispatched by
// type to a handler that reads its fields, against a plain loop summing the same bytes. "walk / plain"
// is the walk's time over the loop's (goal: at most 4).
//
// BM_StoreAndCheck: GuaranteedStore::Store of a 60-byte packet to one of four recipients and the
// receiving check of its number, as every guaranteed message costs its sender and its receiver;
// "allocs/msg" must be 0.
//
// BM_TwoMachineRun: the optimised game hosting the demo block (-create) and, 3 s later and once it
// hosts, a second one joining it over 127.0.0.1, each in a user folder of its own on a free port,
// both driving from input scripts on the fixed step, both killed if they outlast a limit; the host
// closes first, while both still have the other's car. From each side's "net-stats" line at its
// level's close, over the seconds from the other car's first state to its last: "client rx / 3000"
// is the client's received bytes per second over Quake III's default client rate of 3000 B/s (goal:
// at most 1.0; the level's bytes from before the first state count too, so it errs high); "client
// states / 20" the states per second it took for the host's car over Quake III's 20 Hz snapshots
// (goal: at least 0.5); "host rx / 3000" and "host states / 20" the same on the host for the
// client's car.
//
// BM_FourPlayerFreeForAll: the same host in Free For All (the options' default type, on its default
// arena) and three clients joining it at once, each driving from the input script. For each client,
// its received bytes per second over the shortest span any of the three other cars sent it states
// (so that it errs high, counting the bytes of the time before all four were in); "worst client rx /
// 3000" is the highest of the three over Quake III's client rate (goal: at most 1.0), "mean client
// rx / 3000" their mean. /0: the options' defaults, under which the server sends each client every
// other car at every network frame (no falloff, no rate limit); /3000: each client's options ask for
// at most 3000 B/s (NET_MAX_DATA_RATE), which the server's relay intervals share out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "Network/GuaranteedStore.h"
#include "Network/Packet.h"
#include "Network/PacketRecords.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "bench/BenchProcess.h"
#include "bench/BenchUserFolder.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFolders.h"

namespace
{
constexpr int32_t kMessages = 20000;

class SummingHandler : public PacketHandler
{
public:
    bool CheckGuaranteed(PacketReader& reader, uint32_t sender) override
    {
        return store.CheckReceived(reader.GetSeq(), sender).skip;
    }
    void HandlePacket(PacketReader& reader, uint32_t) override
    {
        switch (reader.GetType())
        {
        case NETMSG_CAR_STATE:
        {
            sum += reader.ReadId();
            CarStateBlock state;
            if (state.Read(reader))
                sum += state.counter + uint32_t(state.position[0]);
            break;
        }
        case NETMSG_PING:
        case NETMSG_PING_REPLY:
            sum += uint32_t(reader.ReadF32() * 1000.0f);
            break;
        case NETMSG_SCORE:
            sum += reader.ReadId() + uint32_t(reader.ReadI16());
            break;
        default:
            break;
        }
    }
    GuaranteedStore store;
    uint64_t sum = 0;
};

std::vector<uint8_t> FourPackets()
{
    std::vector<uint8_t> message;
    Packet p(PACKET_MAX_MESSAGE);
    auto take = [&] { message.insert(message.end(), p.GetBuffer(), p.GetBuffer() + p.GetLength()); };
    p.Begin(NETMSG_CAR_STATE);
    p.WriteU32(2);
    CarStateBlock state;
    state.position[0] = 12.0f;
    state.counter = 40;
    state.Write(p);
    take();
    p.Begin(NETMSG_PING);
    p.WriteF32(1.25f);
    take();
    p.Begin(NETMSG_PING_REPLY);
    p.WriteF32(1.5f);
    take();
    p.Begin(NETMSG_SCORE);
    p.WriteU32(2);
    p.WriteU16(5);
    take();
    return message;
}

uint64_t PlainSum(const uint8_t* data, uint32_t size)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < size; ++i)
        sum += data[i];
    return sum;
}

void BM_WalkFourPackets_VsPlainSum(benchmark::State& state)
{
    dbg_SetMessageBoxesSuppressed(true);
    std::vector<uint8_t> message = FourPackets();
    // The score is sequenced: each message carries the next number, as a sender's would.
    const size_t scoreSeq = message.size() - (PACKET_HEADER_SIZE + 6) + 5;
    SummingHandler handler;
    int32_t last = 0;
    uint64_t plain = 0;
    double walkTime = 0.0, plainTime = 0.0;
    uint32_t seq = 0;
    for (auto _ : state)
    {
        // Each loop timed whole: a clock read per message would cost more than the work.
        const double t0 = bench_ThreadSeconds();
        for (int32_t m = 0; m < kMessages; ++m)
        {
            message[scoreSeq] = uint8_t(PACKET_SEQ_FLAG | (seq++ & 0x7F));
            net_WalkMessage(message.data(), uint32_t(message.size()), 2, handler, last);
        }
        const double t1 = bench_ThreadSeconds();
        for (int32_t m = 0; m < kMessages; ++m)
        {
            message[scoreSeq] = uint8_t(PACKET_SEQ_FLAG | (seq & 0x7F));
            plain += PlainSum(message.data(), uint32_t(message.size()));
            benchmark::ClobberMemory();
        }
        const double t2 = bench_ThreadSeconds();
        walkTime += t1 - t0;
        plainTime += t2 - t1;
    }
    benchmark::DoNotOptimize(handler.sum);
    benchmark::DoNotOptimize(plain);
    const double n = double(state.iterations()) * kMessages;
    state.counters["walk ns"] = walkTime * 1e9 / n;
    state.counters["plain ns"] = plainTime * 1e9 / n;
    state.counters["walk / plain"] = plainTime > 0.0 ? walkTime / plainTime : 0.0;
    state.counters["bytes"] = double(message.size());
}
BENCHMARK(BM_WalkFourPackets_VsPlainSum)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StoreAndCheck(benchmark::State& state)
{
    dbg_SetMessageBoxesSuppressed(true);
    GuaranteedStore sender;
    GuaranteedStore receiver;
    Packet p(PACKET_MAX_MESSAGE);
    p.Begin(NETMSG_GOT_POWERUP);
    for (int i = 0; i < 12; ++i)
        p.WriteU32(uint32_t(i));
    uint64_t allocations = 0;
    int64_t skipped = 0;
    float time = 0.0f;
    for (auto _ : state)
    {
        for (int32_t m = 0; m < kMessages; ++m)
        {
            const uint32_t to = 2 + uint32_t(m & 3);
            const uint64_t before = benchalloc::Count();
            const int32_t seq = sender.Store(to, p.GetBuffer(), p.GetLength(), time);
            skipped += receiver.CheckReceived(uint8_t(PACKET_SEQ_FLAG | seq), to).skip;
            allocations += benchalloc::Count() - before;
            time += 0.001f;
        }
    }
    const double n = double(state.iterations()) * kMessages;
    state.counters["allocs/msg"] = double(allocations) / n;
    state.counters["skipped"] = double(skipped);
}
BENCHMARK(BM_StoreAndCheck)->Unit(benchmark::kMillisecond)->Iterations(5);
// The two machines' run.
constexpr const char* kHostFrames = "500";  // 20 s of the fixed step
constexpr const char* kClientFrames = "505";  // the client is in the level from about 9 s of its own
constexpr auto kClientDelay = std::chrono::seconds(3);
constexpr auto kRunLimit = std::chrono::seconds(120);
constexpr double kPeerRate = 3000.0;  // Quake III's default client rate, bytes per second
constexpr double kPeerSnapshots = 20.0;  // its snapshots per second

// "<seconds> down|up <scan code>": 200 up arrow, 208 down arrow. Forward and back from when each is
// in the level.
constexpr const char* kHostScript = "6.00 down 200\n8.50 up 200\n9.00 down 208\n11.00 up 208\n11.50 down 200\n"
                                    "14.00 up 200\n14.50 down 208\n16.50 up 208\n17.00 down 200\n19.50 up 200\n"
                                    "20.00 down 208\n22.00 up 208\n";
constexpr const char* kJoinScript = "9.50 down 200\n12.00 up 200\n12.50 down 208\n14.50 up 208\n15.00 down 200\n"
                                    "17.50 up 200\n18.00 down 208\n20.00 up 208\n20.50 down 200\n23.00 up 200\n"
                                    "23.50 down 208\n25.50 up 208\n";

// One game process, its standard output in out.txt of its user folder.
class GameProcess
{
public:
    GameProcess(const std::string& user, int port, const std::vector<std::string>& arguments)
        : m_User(user),
          m_Process(sys_GetExecutableDir() + "/bkn2000", arguments,
                    {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"ALSOFT_DRIVERS", "null"},
                     {"CI", "1"}, {"BKN_GAME_DIR", sys_GetExecutableDir()}, {"BKN_USER_DIR", user},
                     {"BKN_NET_PORT", std::to_string(port)}},
                    user + "/out.txt")
    {
    }

    bool Started() const { return m_Process.Started(); }
    // Waits until it exits or the moment passes: true when it ended with 0 by itself.
    bool Wait(std::chrono::steady_clock::time_point until) { return m_Process.Wait(until); }
    void Kill() { m_Process.Stop(SIGKILL); }
    std::string Out() const { return bench_ReadAll(m_User + "/out.txt"); }
    std::string Log() const { return bench_ReadAll(m_User + "/dbg.txt"); }

private:
    std::string m_User;
    TBenchProcess m_Process;
};

struct NetStats
{
    bool found = false;
    double rxBps = 0.0;
    double statesPerSecond = 0.0;
};

// The line for the peer's car in one side's output, its rates over the seconds the car sent states.
NetStats ReadNetStats(const std::string& out, unsigned peer)
{
    NetStats stats;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
    {
        unsigned dpid = 0;
        double rx = 0.0, tx = 0.0, states = 0.0, wire = 0.0, level = 0.0, car = 0.0;
        if (std::sscanf(line.c_str(),
                        "net-stats: peer=0x%x rx_Bps=%lf tx_Bps=%lf states_per_s=%lf wire_rx_Bps=%lf level_s=%lf "
                        "car_s=%lf",
                        &dpid, &rx, &tx, &states, &wire, &level, &car) == 7 &&
            dpid == peer && car > 0.0)
        {
            stats.found = true;
            stats.rxBps = rx * level / car;
            stats.statesPerSecond = states * level / car;
        }
    }
    return stats;
}

// Every peer's line in one side's output: its rate over the shortest span of the peers' cars, and
// how many peers had a car that sent states.
struct AllNetStats
{
    int32_t peers = 0;
    double rxBps = 0.0;
};

AllNetStats ReadAllNetStats(const std::string& out)
{
    AllNetStats stats;
    double rx = 0.0, level = 0.0, shortest = 0.0;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
    {
        unsigned dpid = 0;
        double lineRx = 0.0, tx = 0.0, states = 0.0, wire = 0.0, lineLevel = 0.0, car = 0.0;
        if (std::sscanf(line.c_str(),
                        "net-stats: peer=0x%x rx_Bps=%lf tx_Bps=%lf states_per_s=%lf wire_rx_Bps=%lf level_s=%lf "
                        "car_s=%lf",
                        &dpid, &lineRx, &tx, &states, &wire, &lineLevel, &car) == 7 &&
            car > 0.0)
        {
            ++stats.peers;
            rx = lineRx;
            level = lineLevel;
            shortest = stats.peers == 1 ? car : std::min(shortest, car);
        }
    }
    if (stats.peers > 0)
        stats.rxBps = rx * level / shortest;
    return stats;
}

// The clients look for the session a few rounds only: they start once the host hosts (or the run's
// time is up).
void WaitUntilHosting(const GameProcess& host, std::chrono::steady_clock::time_point until)
{
    std::this_thread::sleep_for(kClientDelay);
    while (host.Log().find("NET: Autolaunch server created") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void BM_FourPlayerFreeForAll(benchmark::State& state)
{
    constexpr int32_t kClients = 3;
    const int64_t maxRate = state.range(0);
    for (auto _ : state)
    {
        TUserFolder hostUser("bkn_bench_ffahost");
        std::vector<std::unique_ptr<TUserFolder>> joinUsers;
        for (int32_t i = 0; i < kClients; ++i)
            joinUsers.push_back(std::make_unique<TUserFolder>("bkn_bench_ffajoin" + std::to_string(i)));
        const int port = FreeLoopbackPort();
        bool folders = !hostUser.path.empty();
        for (const auto& user : joinUsers)
            folders = folders && !user->path.empty();
        if (!folders || port == 0)
        {
            state.SkipWithError("no user folder or port");
            return;
        }
        std::ofstream(hostUser.path + "/host.txt") << kHostScript;
        for (const auto& user : joinUsers)
        {
            std::ofstream(user->path + "/join.txt") << kJoinScript;
            // The client's own options tell the server the rate it takes.
            if (maxRate > 0)
            {
                mkdir((user->path + "/assets").c_str(), 0755);
                std::ofstream(user->path + "/assets/Options.txt") << "NET_MAX_DATA_RATE " << maxRate << ".0\nEND\n";
            }
        }
        const auto until = std::chrono::steady_clock::now() + kRunLimit;
        GameProcess host(hostUser.path, port,
                         {"-create", "-serverName", "ffa", "-fs", "0.04", "-fr", kHostFrames, "-sd", "1", "-is",
                          hostUser.path + "/host.txt"});
        if (!host.Started())
        {
            state.SkipWithError("the host did not start");
            return;
        }
        WaitUntilHosting(host, until);
        std::vector<std::unique_ptr<GameProcess>> clients;
        for (int32_t i = 0; i < kClients; ++i)
        {
            std::vector<std::string> arguments = {"-join", "127.0.0.1", "-fs", "0.04", "-fr", kClientFrames, "-sd",
                                                  std::to_string(2 + i), "-is",
                                                  joinUsers[size_t(i)]->path + "/join.txt"};
            clients.push_back(std::make_unique<GameProcess>(joinUsers[size_t(i)]->path, port, arguments));
        }
        bool done = true;
        for (auto& client : clients)
            done = client->Wait(until) && done;
        done = host.Wait(until) && done;
        double worst = 0.0, sum = 0.0;
        for (auto& client : clients)
        {
            const AllNetStats stats = ReadAllNetStats(client->Out());
            if (stats.peers != kClients)
                done = false;
            worst = std::max(worst, stats.rxBps);
            sum += stats.rxBps;
        }
        if (!done)
        {
            state.SkipWithError("the run failed or a client had no net-stats line for each of the other three cars");
            return;
        }
        state.counters["worst client rx_Bps"] = worst;
        state.counters["worst client rx / 3000"] = worst / kPeerRate;
        state.counters["mean client rx / 3000"] = sum / kClients / kPeerRate;
    }
}
// One run of four whole processes: its figures are the counters, not the time.
BENCHMARK(BM_FourPlayerFreeForAll)->Arg(0)->Arg(3000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_TwoMachineRun(benchmark::State& state)
{
    for (auto _ : state)
    {
        TUserFolder hostUser("bkn_bench_nethost");
        TUserFolder joinUser("bkn_bench_netjoin");
        const int port = FreeLoopbackPort();
        if (hostUser.path.empty() || joinUser.path.empty() || port == 0)
        {
            state.SkipWithError("no user folder or port");
            return;
        }
        std::ofstream(hostUser.path + "/host.txt") << kHostScript;
        std::ofstream(joinUser.path + "/join.txt") << kJoinScript;
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + kRunLimit;
        GameProcess host(hostUser.path, port,
                         {"-create", "-serverName", "demo", "-fs", "0.04", "-fr", kHostFrames, "-sd", "1", "-is",
                          hostUser.path + "/host.txt"});
        if (!host.Started())
        {
            state.SkipWithError("the host did not start");
            return;
        }
        WaitUntilHosting(host, until);
        GameProcess client(joinUser.path, port,
                           {"-join", "127.0.0.1", "-fs", "0.04", "-fr", kClientFrames, "-sd", "2", "-is",
                            joinUser.path + "/join.txt"});
        const bool clientDone = client.Wait(until);
        const bool hostDone = host.Wait(until);
        // The host's player is 1, the first to join 2.
        const NetStats onClient = ReadNetStats(client.Out(), 1);
        const NetStats onHost = ReadNetStats(host.Out(), 2);
        if (!clientDone || !hostDone || !onClient.found || !onHost.found)
        {
            state.SkipWithError("the run failed or left no net-stats line for the other's car");
            return;
        }
        state.counters["client rx_Bps"] = onClient.rxBps;
        state.counters["client states_per_s"] = onClient.statesPerSecond;
        state.counters["client rx / 3000"] = onClient.rxBps / kPeerRate;
        state.counters["client states / 20"] = onClient.statesPerSecond / kPeerSnapshots;
        state.counters["host rx_Bps"] = onHost.rxBps;
        state.counters["host states_per_s"] = onHost.statesPerSecond;
        state.counters["host rx / 3000"] = onHost.rxBps / kPeerRate;
        state.counters["host states / 20"] = onHost.statesPerSecond / kPeerSnapshots;
    }
}
// One run of two whole processes: its figures are the counters, not the time.
BENCHMARK(BM_TwoMachineRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
} // namespace
