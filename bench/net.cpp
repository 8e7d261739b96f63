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
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Network/GuaranteedStore.h"
#include "Network/Packet.h"
#include "Network/PacketRecords.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "bench/BenchUserFolder.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFolders.h"

extern char** environ;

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

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A UDP port on 127.0.0.1 that nothing holds now, or 0.
int FreePort()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

// One game process, its standard output in out.txt of its user folder.
class GameProcess
{
public:
    GameProcess(const std::string& user, int port, const std::vector<std::string>& arguments) : m_User(user)
    {
        const std::string game = sys_GetExecutableDir();
        const std::string program = game + "/bkn2000";
        std::map<std::string, std::string> set = {
            {"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"ALSOFT_DRIVERS", "null"},
            {"CI", "1"}, {"BKN_GAME_DIR", game}, {"BKN_USER_DIR", user}, {"BKN_NET_PORT", std::to_string(port)}};
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const char* eq = std::strchr(*e, '=');
            if (eq == nullptr || set.count(std::string(*e, size_t(eq - *e))) == 0)
                environment.emplace_back(*e);
        }
        for (const auto& [name, value] : set)
            environment.push_back(name + "=" + value);
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string outPath = user + "/out.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~GameProcess() { Kill(); }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    bool Started() const { return m_Pid > 0; }
    // Waits until it exits or the moment passes: true when it ended with 0 by itself.
    bool Wait(std::chrono::steady_clock::time_point until)
    {
        while (m_Pid > 0)
        {
            int status = 0;
            const pid_t done = waitpid(m_Pid, &status, WNOHANG);
            if (done == m_Pid)
            {
                m_Pid = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            if (done < 0 || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Kill();
        return false;
    }
    void Kill()
    {
        if (m_Pid <= 0)
            return;
        kill(m_Pid, SIGKILL);
        int status = 0;
        waitpid(m_Pid, &status, 0);
        m_Pid = -1;
    }
    std::string Out() const { return ReadAll(m_User + "/out.txt"); }
    std::string Log() const { return ReadAll(m_User + "/dbg.txt"); }

private:
    std::string m_User;
    pid_t m_Pid = -1;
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

void BM_TwoMachineRun(benchmark::State& state)
{
    for (auto _ : state)
    {
        TUserFolder hostUser("bkn_bench_nethost");
        TUserFolder joinUser("bkn_bench_netjoin");
        const int port = FreePort();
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
        // The client looks for the session a few rounds only: it starts once the host hosts.
        std::this_thread::sleep_for(kClientDelay);
        while (host.Log().find("NET: Autolaunch server created") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
