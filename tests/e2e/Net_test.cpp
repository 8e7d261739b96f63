// Two programs share the block over 127.0.0.1: one hosts (-create), the other joins it once it
// hosts (-join), each in a user folder of its own with a port nobody held in BKN_NET_PORT, both
// in a small window on the fixed step driving from input scripts. The host's and the client's logs
// show the join in its order, each car's "net-car" positions at the same car-state counter agree on
// both machines, the client's exit is a player leaving on the host, and both shut down normally.
// Then the same through a lossy, slow relay; with the host dropping guaranteed packets (typed on
// its console) so that both sides ask for and resend them; a client refusing a host that announces
// version 1.0; and a hostile player that the host drops before a later client still joins and
// spawns.
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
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

#include "tests/common/FreePort.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tests/e2e/NetRunUtil.h"

namespace
{
using namespace e2e;

// The client runs 15 s of its fixed step from just after the host hosts: it is in the level from
// about 9 s of its run. The host runs until the case has what it checks (the client's run over, and
// its leave seen when the case looks for it) and is then told to quit: on a loaded machine a host on
// a fixed count of frames ended before the client's leave reached it. Its frames are only a bound.
constexpr const char* kHostFrameBound = "2500";
constexpr const char* kClientFrames = "380";
constexpr auto kClientDelay = std::chrono::milliseconds(500);
constexpr double kTimeout = 120.0;
// The longest the host is given, once the client has ended, to see it leave.
constexpr double kLeaveSeconds = 30.0;
// The host's line of the client's leaving.
constexpr const char* kClientLeft = "(0x00000002) left the game";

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

std::vector<std::string> HostArguments(const std::string& script)
{
    return {"-create", "-serverName", "demo", "-fs", "0.04", "-fr", kHostFrameBound, "-sd", "1", "-is",
            std::string(BKN_E2E_DATA_DIR) + "/" + script};
}

// The host in the background, told to quit (SIGTERM: it closes its level and shuts down normally)
// when the case has what it needs from it.
class Host
{
public:
    Host(const TempDir& user, int port, const std::string& script, const std::map<std::string, std::string>& env = {})
        : m_User(user)
    {
        ChildOptions options = NetRunOptions(user.Path(), port);
        for (const auto& [key, value] : env)
            options.environment[key] = value;
        auto quit = m_Quit;
        auto sent = std::make_shared<bool>(false);
        options.whileRunning = [quit, sent](pid_t pid) {
            if (*quit && !*sent)
            {
                kill(pid, SIGTERM);
                *sent = true;
            }
        };
        const std::vector<std::string> args = HostArguments(script);
        m_Run = std::async(std::launch::async, [args, options] { return RunChild(GamePath(), args, options); });
    }
    ~Host()
    {
        if (m_Run.valid())
            End();
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Once its log holds the line (at most `seconds`; at once for none), the host is told to quit;
    // its run.
    ChildResult End(const char* line = nullptr, double seconds = 0.0)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (line != nullptr && !Contains(m_User.Read("dbg.txt"), line) && std::chrono::steady_clock::now() < until &&
               m_Run.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
        {
        }
        *m_Quit = true;
        return m_Run.get();
    }

private:
    const TempDir& m_User;
    std::shared_ptr<std::atomic<bool>> m_Quit = std::make_shared<std::atomic<bool>>(false);
    std::future<ChildResult> m_Run;
};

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
// between); beforeClient runs just before the client starts. The host ends once the client has, and
// has seen it leave when leaveSeen (bounded: the case's check then fails on the missing line).
Pair RunPair(int port, const std::string& hostScript, const std::string& clientAddress, bool leaveSeen,
             const std::function<void()>& beforeClient = {}, const char* clientFrames = kClientFrames)
{
    TempDir hostUser("bkn_e2e_nethost");
    TempDir clientUser("bkn_e2e_netjoin");
    Pair p;
    Host host(hostUser, port, hostScript);
    if (!WaitUntilHosting(hostUser))
    {
        ADD_FAILURE() << "the host did not host on port " << port << ":\n" << hostUser.Read("dbg.txt");
        return p;
    }
    std::this_thread::sleep_for(kClientDelay);
    if (beforeClient)
        beforeClient();
    p.client = RunChild(GamePath(), ClientArguments(clientAddress, clientFrames), NetRunOptions(clientUser.Path(), port));
    p.host = leaveSeen ? host.End(kClientLeft, kLeaveSeconds) : host.End();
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
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    const Pair p = RunPair(port, "net_host.txt", "127.0.0.1", true);
    ExpectJoinedAndAgreed(p, 4, true);
}

TEST(NetGame, ThroughALossySlowRelayTheCarsStillAgree)
{
    const int host = FreeLoopbackPort();
    const int relay = FreeLoopbackPortBut(host);
    ASSERT_NE(host, 0) << "no free port on 127.0.0.1";
    ASSERT_NE(relay, 0) << "no second free port on 127.0.0.1";
    Relay r;
    // Every round trip of the join is slower through it: the client runs 5 s longer.
    const Pair p = RunPair(host, "net_host.txt", Localhost(relay), false, [&] { r.Start(relay, host); }, "505");
    EXPECT_TRUE(r.Stop()) << "the relay ran and stopped when told";
    ExpectJoinedAndAgreed(p, 2, false);
}

TEST(NetGame, DroppedGuaranteedPacketsAreAskedForAndResent)
{
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    const Pair p = RunPair(port, "net_host_drop.txt", "127.0.0.1", false);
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
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    TempDir hostUser("bkn_e2e_nethost");
    TempDir clientUser("bkn_e2e_netjoin");
    Host host(hostUser, port, "net_host.txt", {{"BKN_NET_ANNOUNCE_1_0", "1"}});
    ASSERT_TRUE(WaitUntilHosting(hostUser)) << hostUser.Read("dbg.txt");
    std::this_thread::sleep_for(kClientDelay);
    const ChildResult client = RunChild(GamePath(), ClientArguments("127.0.0.1", "450"), NetRunOptions(clientUser.Path(), port));
    const ChildResult hostRun = host.End();
    EXPECT_TRUE(hostRun.Exited(0)) << hostRun.Describe();
    const std::string log = clientUser.Read("dbg.txt");
    EXPECT_EQ(MissingInOrder(log, {"NET: Found session with incompatible version 1.0", "NET: Giving up looking for sessions"}),
              "")
        << log;
    EXPECT_FALSE(Contains(log, "recved game info")) << log;
}

TEST(NetGame, AHostilePlayerIsDroppedAndALaterClientStillSpawns)
{
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    TempDir hostUser("bkn_e2e_nethost");
    TempDir clientUser("bkn_e2e_netjoin");
    Host host(hostUser, port, "net_host.txt");
    // The hostile player looks for the session once.
    ASSERT_TRUE(WaitUntilHosting(hostUser)) << hostUser.Read("dbg.txt");
    ChildOptions hostileOptions;
    hostileOptions.timeoutSeconds = kTimeout;
    const ChildResult hostile = RunChild(BKN_E2E_NETHOSTILE,
                                         {"--to", std::to_string(port), "--corpus", BKN_E2E_HOSTILE_CORPUS, "--seed", "1"},
                                         hostileOptions);
    const ChildResult client = RunChild(GamePath(), ClientArguments("127.0.0.1"), NetRunOptions(clientUser.Path(), port));
    const ChildResult hostRun = host.End();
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
