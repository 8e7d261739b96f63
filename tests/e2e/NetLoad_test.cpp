// A dedicated server under load: the message-level players of tools/netbots fill a session of
// sixteen (17 with the server's own player) and play in it for a while, one more being turned away;
// and a hostile peer joins a server that rotates its games with two bots in it, and is dropped while
// the bots play on into the next game. The servers run where there is no display, as a dedicated
// server does.
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/FreePort.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tests/e2e/NetRunUtil.h"
#include "tools/netbots/NetbotsSummary.h"

namespace
{
using namespace e2e;

// Seconds the sixteen bots play once every one of them has spawned. On a loaded machine the bots may
// take long to get in (about 5 s when not), so the run ends on that, not at a fixed time; kLoadSeconds
// is only its bound. The server prints its page once a second of game time, and a loaded server's
// game time runs slower than the clock (its frame time is bounded: at a few frames a second, a page
// comes every few seconds), so the case asks for two pages of the full session, not one for each of
// these seconds.
constexpr const char* kFullSessionPlay = "15";
constexpr const char* kLoadSeconds = "120";
// The longest either run may take, whatever happens in it.
constexpr double kTimeout = 240.0;

ChildOptions ServerRun(const TempDir& user, int port)
{
    ChildOptions options = NetRunOptions(user.Path(), port, kTimeout);
    options.environment["SDL_VIDEODRIVER"] = "nosuchdriver";
    options.environment["DISPLAY"] = std::nullopt;
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    return options;
}

// The installed options with one value changed, as the server's own.
void WriteServerOptions(const TempDir& user, const std::string& key, const std::string& value)
{
    std::string text = ReadFile(GameDir() + "/assets/Options.txt");
    const std::string head = "  " + key + " ";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << key;
    text.replace(at, text.find('\n', at) - at, head + value);
    user.Write("assets/Options.txt", text);
}

// A dedicated server in the background, told to stop (SIGTERM) by the test.
class Server
{
public:
    Server(const TempDir& user, int port, std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"-create", "-dedicated", "-serverName", "load"};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildOptions options = ServerRun(user, port);
        auto stop = m_Stop;
        auto sent = std::make_shared<bool>(false);
        options.whileRunning = [stop, sent](pid_t pid) {
            if (*stop && !*sent)
            {
                kill(pid, SIGTERM);
                *sent = true;
            }
        };
        m_Run = std::async(std::launch::async, [args, options] { return RunChild(GamePath(), args, options); });
    }
    ~Server()
    {
        if (m_Run.valid())
            Stop();
    }
    ChildResult Stop()
    {
        *m_Stop = true;
        return m_Run.get();
    }

private:
    std::shared_ptr<std::atomic<bool>> m_Stop = std::make_shared<std::atomic<bool>>(false);
    std::future<ChildResult> m_Run;
};

ChildResult RunBots(int port, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {"--to", std::to_string(port), "--seed", "7"};
    args.insert(args.end(), extra.begin(), extra.end());
    ChildOptions options;
    options.timeoutSeconds = kTimeout;
    return RunChild(BKN_E2E_NETBOTS, args, options);
}

TEST(NetLoad, SixteenBotsFillADedicatedServerAndPlayInIt)
{
    TempDir user("bkn_e2e_netload");
    WriteServerOptions(user, "NET_MAX_PLAYERS", "16");
    // A port of its own: another run's server on a fixed one would take these bots.
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    Server server(user, port, {});
    ASSERT_TRUE(WaitUntilHosting(user)) << user.Read("dbg.txt");
    auto running = std::async(std::launch::async,
                              [port] {
                                  return RunBots(port, {"--bots", "16", "--rounds", "1", "--play", kFullSessionPlay,
                                                             "--seconds", kLoadSeconds});
                              });
    // Once the session is full, one more player is turned away at the door.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && !Contains(user.Read("dbg.txt"), "Spawn: 'bot16'"))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ChildResult late = RunBots(port, {"--bots", "1", "--seconds", "1", "--name", "late"});
    const ChildResult bots = running.get();
    const ChildResult run = server.Stop();
    const std::string log = user.Read("dbg.txt");

    EXPECT_TRUE(late.Exited(1)) << late.Describe();
    EXPECT_TRUE(Contains(late.out, "netbots: bot 1 could not join: join Refused")) << late.out;

    EXPECT_TRUE(bots.Exited(0)) << bots.Describe();
    std::map<std::string, double> summary = netbots_ReadSummary(bots.out);
    ASSERT_FALSE(summary.empty()) << bots.Describe();
    EXPECT_EQ(summary["joined"], 16) << bots.out;
    EXPECT_EQ(summary["spawned"], 16) << bots.out;
    EXPECT_EQ(summary["dropped"], 0) << bots.out;
    EXPECT_LE(summary["last_spawn_s"], 60.0) << bots.out;
    // Guaranteed delivery kept every stream whole, and nothing they were sent was malformed.
    EXPECT_EQ(summary["gaps"] + summary["refused"] + summary["bad"], 0) << bots.out;
    EXPECT_GT(summary["states_per_s"], 0.0) << "the bots hear each other's cars:\n" << bots.out;

    EXPECT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_TRUE(Contains(log, "Normal shutdown.")) << log;
    for (const char* refusal : {"session full", "dropping 0x", "Reached SERVER_TIMEOUT"})
        EXPECT_FALSE(Contains(log, refusal)) << refusal;
    // The server stayed in game with the session full over two of its pages (the rates leave out the
    // first); its frame rate there is the bench's figure.
    EXPECT_GE(netbots_FullSessionFrameRates(run.out, "17/17").size(), 1u) << "pages with the session full:\n" << run.out;
}

TEST(NetLoad, AHostilePeerIsDroppedWhileTwoBotsPlayOnIntoTheNextGame)
{
    TempDir user("bkn_e2e_nethostile");
    user.Write("assets/rotation.txt", std::string(kMinuteRotation));
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    Server server(user, port, {"-gamescript", "rotation.txt"});
    ASSERT_TRUE(WaitUntilHosting(user)) << user.Read("dbg.txt");
    // The bots stay until both have spawned in the second game.
    auto bots = std::async(std::launch::async,
                           [port] { return RunBots(port, {"--bots", "2", "--seconds", "200", "--rounds", "2"}); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until &&
           !(Contains(user.Read("dbg.txt"), "Spawn: 'bot01'") && Contains(user.Read("dbg.txt"), "Spawn: 'bot02'")))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ChildOptions hostileOptions;
    hostileOptions.timeoutSeconds = 60.0;
    const ChildResult hostile = RunChild(BKN_E2E_NETHOSTILE,
                                         {"--to", std::to_string(port), "--corpus", BKN_E2E_HOSTILE_CORPUS},
                                         hostileOptions);
    const ChildResult botRun = bots.get();
    const ChildResult run = server.Stop();
    const std::string log = user.Read("dbg.txt");

    EXPECT_TRUE(hostile.Exited(0)) << hostile.Describe();
    EXPECT_TRUE(Contains(hostile.out, "dropped by the host")) << hostile.out;
    EXPECT_TRUE(Contains(log, "NetServer: dropping 0x")) << log;

    EXPECT_TRUE(botRun.Exited(0)) << botRun.Describe();
    std::map<std::string, double> summary = netbots_ReadSummary(botRun.out);
    EXPECT_EQ(summary["dropped"], 0) << botRun.out;
    EXPECT_GE(summary["spawns"], 2) << "both bots spawned in both games:\n" << botRun.out;
    EXPECT_EQ(summary["gaps"] + summary["refused"] + summary["bad"], 0) << botRun.out;

    EXPECT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_EQ(MissingInOrder(run.out, {"status: Type : FREE_FOR_ALL", "status: Players : 3/",
                                       "status: Type : FOX_AND_HOUNDS", "status: Games played : 1",
                                       "status: Players : 3/"}),
              "")
        << run.out;
    EXPECT_TRUE(Contains(log, "Normal shutdown.")) << log;
}
}  // namespace
