// Two programs share the block over 127.0.0.1: one hosts (-create), the other joins it once it
// hosts (-join), each in a user folder of its own with the port of the case in BKN_NET_PORT, both
// in a small window on the fixed step driving from input scripts. The host's and the client's logs
// show the join in its order, each car's "net-car" positions at the same car-state counter agree on
// both machines, the client's exit is a player leaving on the host, and both shut down normally.
// Then the same through a lossy, slow relay; with the host dropping guaranteed packets (typed on
// its console) so that both sides ask for and resend them; a client refusing a host that announces
// version 1.0; and a hostile player that the host drops before a later client still joins and
// spawns.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>


#include "tests/e2e/E2ETestUtil.h"
#include "tests/e2e/NetRunUtil.h"

namespace
{
using namespace e2e;

// The host runs 20 s of its fixed step, the client 15 s of its own from just after the host hosts:
// the client is in the level from about 9 s of its run and leaves before the host ends.
constexpr const char* kHostFrames = "500";
constexpr const char* kClientFrames = "380";
constexpr auto kClientDelay = std::chrono::milliseconds(500);
constexpr double kTimeout = 120.0;

struct CarLine
{
    bool local = false;
    float x = 0, y = 0, z = 0, v = 0;
};
// (dpid, frame) -> the line, for one side's local or remote lines.
using CarLines = std::map<std::pair<unsigned, int>, CarLine>;

void ReadCarLines(const std::string& out, CarLines& local, CarLines& remote)
{
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
    {
        int frame = 0, isLocal = 0;
        unsigned dpid = 0;
        CarLine c;
        if (std::sscanf(line.c_str(), "net-car: frame=%d dpid=0x%x local=%d x=%f y=%f z=%f v=%f", &frame, &dpid,
                        &isLocal, &c.x, &c.y, &c.z, &c.v) != 7)
            continue;
        c.local = isLocal != 0;
        (c.local ? local : remote)[{dpid, frame}] = c;
    }
}

// The remote lines of one machine against the sender's own lines of the other: the count that
// pair, the first that has no sender's line (the sender logs every state it sends), and the first
// that disagrees by more than 1.0 + 0.3 v.
struct Agreement
{
    int pairs = 0;
    std::string unpaired;
    std::string worst;
};
Agreement Compare(const CarLines& sender, const CarLines& taker)
{
    Agreement a;
    for (const auto& [key, seen] : taker)
    {
        const auto it = sender.find(key);
        if (it == sender.end())
        {
            if (a.unpaired.empty())
                a.unpaired = "dpid " + std::to_string(key.first) + " frame " + std::to_string(key.second);
            continue;
        }
        ++a.pairs;
        const CarLine& sent = it->second;
        const float d = std::sqrt((seen.x - sent.x) * (seen.x - sent.x) + (seen.y - sent.y) * (seen.y - sent.y) +
                                  (seen.z - sent.z) * (seen.z - sent.z));
        if (d > 1.0f + 0.3f * sent.v && a.worst.empty())
            a.worst = "dpid " + std::to_string(key.first) + " frame " + std::to_string(key.second) + " off by " +
                      std::to_string(d);
    }
    return a;
}

// The display profile of a first short run, set to a 320 x 240 window, made once: every run of a
// case starts from it, since its checks read the logs only and a small window draws for less.
const TempDir& ProfileUser()
{
    static const std::unique_ptr<TempDir> user = [] {
        auto made = std::make_unique<TempDir>("bkn_e2e_netprofile");
        MakeSmallWindowProfile(*made);
        return made;
    }();
    return *user;
}

ChildOptions NetRunOptions(const std::string& user, int port)
{
    for (const char* file : {"BKN2000.gfx", "BKN2000.snd"})
        if (std::filesystem::exists(ProfileUser() / file))
            std::filesystem::copy_file(ProfileUser() / file, user + "/" + file,
                                       std::filesystem::copy_options::overwrite_existing);
    ChildOptions options = GameRunOptions(user, kTimeout);
    options.environment["BKN_NET_PORT"] = std::to_string(port);
    return options;
}

std::vector<std::string> HostArguments(const std::string& script, const char* frames = kHostFrames)
{
    return {"-create", "-serverName", "demo", "-fs", "0.04", "-fr", frames, "-sd", "1", "-is",
            std::string(BKN_E2E_DATA_DIR) + "/" + script};
}

std::vector<std::string> ClientArguments(const std::string& address, const char* frames = kClientFrames)
{
    return {"-join", address, "-fs", "0.04", "-fr", frames, "-sd", "2", "-is",
            std::string(BKN_E2E_DATA_DIR) + "/net_join.txt"};
}

struct Pair
{
    ChildResult host, client;
    std::string hostLog, clientLog;
};

// The host, and once it hosts the client at the address (the host's port unless a relay stands
// between); beforeClient runs just before the client starts.
Pair RunPair(int port, const std::string& hostScript, const std::string& clientAddress,
             const std::function<void()>& beforeClient = {}, const char* hostFrames = kHostFrames,
             const char* clientFrames = kClientFrames)
{
    TempDir hostUser("bkn_e2e_nethost");
    TempDir clientUser("bkn_e2e_netjoin");
    const ChildOptions hostOptions = NetRunOptions(hostUser.Path(), port);
    auto host = std::async(std::launch::async,
                           [&] { return RunChild(GamePath(), HostArguments(hostScript, hostFrames), hostOptions); });
    WaitUntilHosting(hostUser);
    std::this_thread::sleep_for(kClientDelay);
    if (beforeClient)
        beforeClient();
    Pair p;
    p.client = RunChild(GamePath(), ClientArguments(clientAddress, clientFrames), NetRunOptions(clientUser.Path(), port));
    p.host = host.get();
    p.hostLog = hostUser.Read("dbg.txt");
    p.clientLog = clientUser.Read("dbg.txt");
    return p;
}

// leaveSeen: the client's leaving reaches the host at once (through the relay its notice may be
// lost, and the host ends before the connection times out).
void ExpectJoinedAndAgreed(const Pair& p, int minPairs, bool leaveSeen)
{
    ASSERT_TRUE(p.host.Exited(0)) << p.host.Describe();
    ASSERT_TRUE(p.client.Exited(0)) << p.client.Describe();
    EXPECT_EQ(MissingInOrder(p.hostLog, {"sent game info to", "sent level init to", "RecvDoneLevelInit from"}), "")
        << p.hostLog;
    EXPECT_EQ(MissingInOrder(p.clientLog, {"recved game info", "recved level init...", "client sent done level init",
                                           "RecvPlayerSpawn", "Spawn: '"}),
              "")
        << p.clientLog;
    if (leaveSeen)
        EXPECT_TRUE(Contains(p.hostLog, "(0x00000002) left the game")) << p.hostLog;
    EXPECT_TRUE(Contains(p.hostLog, "Normal shutdown.")) << p.hostLog;
    EXPECT_TRUE(Contains(p.clientLog, "Normal shutdown.")) << p.clientLog;

    CarLines hostOwn, hostSeen, clientOwn, clientSeen;
    ReadCarLines(p.host.out, hostOwn, hostSeen);
    ReadCarLines(p.client.out, clientOwn, clientSeen);
    const Agreement hostCar = Compare(hostOwn, clientSeen);
    const Agreement clientCar = Compare(clientOwn, hostSeen);
    EXPECT_GE(hostCar.pairs, minPairs) << "the host's car as the client saw it\n" << p.client.out;
    EXPECT_GE(clientCar.pairs, minPairs) << "the client's car as the host saw it\n" << p.host.out;
    EXPECT_EQ(hostCar.unpaired, "") << p.host.out << p.client.out;
    EXPECT_EQ(clientCar.unpaired, "") << p.host.out << p.client.out;
    EXPECT_EQ(hostCar.worst, "");
    EXPECT_EQ(clientCar.worst, "");
    EXPECT_TRUE(Contains(p.client.out, "net-stats: peer=0x00000001")) << p.client.out;
}

TEST(NetGame, AHostAndAClientShareTheBlock)
{
    const Pair p = RunPair(47921, "net_host.txt", "127.0.0.1");
    ExpectJoinedAndAgreed(p, 4, true);
}

TEST(NetGame, ThroughALossySlowRelayTheCarsStillAgree)
{
    constexpr int host = 47931, relay = 47932;
    Relay r;
    // Every round trip of the join is slower through it: both run 5 s longer.
    const Pair p = RunPair(host, "net_host.txt", Localhost(relay), [&] { r.Start(relay, host); }, "625", "505");
    EXPECT_TRUE(r.Stop()) << "the relay ran and stopped when told";
    ExpectJoinedAndAgreed(p, 2, false);
}

TEST(NetGame, DroppedGuaranteedPacketsAreAskedForAndResent)
{
    const Pair p = RunPair(47941, "net_host_drop.txt", "127.0.0.1");
    ASSERT_TRUE(p.host.Exited(0)) << p.host.Describe();
    ASSERT_TRUE(p.client.Exited(0)) << p.client.Describe();
    EXPECT_TRUE(Contains(p.hostLog, "Dropping guaranteed packets is ON")) << p.hostLog;
    EXPECT_TRUE(Contains(p.clientLog, "Guaranteed recieved ERROR")) << p.clientLog;
    EXPECT_TRUE(Contains(p.hostLog, "INFO: Resending packet")) << p.hostLog;
    // Both in game all the same.
    EXPECT_TRUE(Contains(p.clientLog, "Spawn: '")) << p.clientLog;
    EXPECT_TRUE(Contains(p.host.out, "local=0")) << "the host took the client's car states";
    EXPECT_TRUE(Contains(p.client.out, "local=0")) << "the client took the host's car states";
}

TEST(NetGame, AClientGivesUpOnAHostOfVersionOnePointZero)
{
    constexpr int port = 47951;
    TempDir hostUser("bkn_e2e_nethost");
    TempDir clientUser("bkn_e2e_netjoin");
    ChildOptions hostOptions = NetRunOptions(hostUser.Path(), port);
    hostOptions.environment["BKN_NET_ANNOUNCE_1_0"] = "1";
    auto host = std::async(std::launch::async, [&] { return RunChild(GamePath(), HostArguments("net_host.txt"), hostOptions); });
    WaitUntilHosting(hostUser);
    std::this_thread::sleep_for(kClientDelay);
    const ChildResult client = RunChild(GamePath(), ClientArguments("127.0.0.1", "450"), NetRunOptions(clientUser.Path(), port));
    const ChildResult hostRun = host.get();
    EXPECT_TRUE(hostRun.Exited(0)) << hostRun.Describe();
    const std::string log = clientUser.Read("dbg.txt");
    EXPECT_EQ(MissingInOrder(log, {"NET: Found session with incompatible version 1.0", "NET: Giving up looking for sessions"}),
              "")
        << log;
    EXPECT_FALSE(Contains(log, "recved game info")) << log;
}

TEST(NetGame, AHostilePlayerIsDroppedAndALaterClientStillSpawns)
{
    constexpr int port = 47961;
    TempDir hostUser("bkn_e2e_nethost");
    TempDir clientUser("bkn_e2e_netjoin");
    const ChildOptions hostOptions = NetRunOptions(hostUser.Path(), port);
    auto host = std::async(std::launch::async, [&] { return RunChild(GamePath(), HostArguments("net_host.txt"), hostOptions); });
    // The hostile player looks for the session once.
    WaitUntilHosting(hostUser);
    ChildOptions hostileOptions;
    hostileOptions.timeoutSeconds = kTimeout;
    const ChildResult hostile = RunChild(BKN_E2E_NETHOSTILE,
                                         {"--to", std::to_string(port), "--corpus", BKN_E2E_HOSTILE_CORPUS, "--seed", "1"},
                                         hostileOptions);
    const ChildResult client = RunChild(GamePath(), ClientArguments("127.0.0.1"), NetRunOptions(clientUser.Path(), port));
    const ChildResult hostRun = host.get();
    EXPECT_TRUE(hostile.Exited(0)) << hostile.Describe();
    ASSERT_TRUE(hostRun.Exited(0)) << hostRun.Describe();
    ASSERT_TRUE(client.Exited(0)) << client.Describe();
    const std::string hostLog = hostUser.Read("dbg.txt");
    const std::string clientLog = clientUser.Read("dbg.txt");
    EXPECT_TRUE(Contains(hostLog, "NetServer: dropping 0x00000002")) << hostLog;
    EXPECT_TRUE(Contains(hostLog, "Normal shutdown.")) << hostLog;
    EXPECT_TRUE(Contains(clientLog, "Spawn: '")) << clientLog;
}
}  // namespace
