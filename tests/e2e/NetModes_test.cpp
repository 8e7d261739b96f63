// Each network game mode played out by real programs over 127.0.0.1: a host (-create) whose own
// options pick the mode, the race and its limits, and clients that join it 2 s apart, every one on
// the fixed step driving from an input script (or idle), in a small window. Once the host's mode says
// the game is over the host quits; each client goes on to the host's quit and is then told to quit.
// Every process logs the mode's final scores as the level closes, and they all agree; each mode's own
// outcome shows in them. Free For All runs again through the lossy, slow relay.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/FreePort.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tests/e2e/NetRunUtil.h"

namespace
{
using namespace e2e;

// A run never takes longer than this, whatever happens in it. The clock modes' minute of game time
// took some 230 s with seven cases at once on three cores, where a frame of the fixed step takes
// three to four times its 0.04 s: the bound leaves such a run room to end.
constexpr double kTimeout = 480.0;
// The host's frames at most (the fixed step is 0.04 s): past them it quits whether or not the game
// ended, and the case fails on its missing outcome. The longest game, Fox'n'Hounds, is over by about
// frame 2700 on a loaded machine.
constexpr int kHostFrameBound = 4000;
// What the host waits after its game is over before it quits, so that the last score messages reach
// every client first; longer through the relay.
constexpr double kSettleSeconds = 3.0;
constexpr double kRelaySettleSeconds = 5.0;

// The host's log lines that end a game: the standard end and the races' finish check.
const char* const kGameOverLines[] = {"EndGame", "m_bGameOver reached."};

std::string DataFile(const std::string& name)
{
    return std::string(BKN_E2E_DATA_DIR) + "/" + name;
}

// The user folder every process starts from, made once: the options file and the display profile
// of a first short run, set to a 320 x 240 window.
const TempDir& TemplateUser()
{
    static const std::unique_ptr<TempDir> user = [] {
        auto made = std::make_unique<TempDir>("bkn_e2e_netmodes");
        MakeSmallWindowProfile(*made);
        return made;
    }();
    return *user;
}

// A process's user folder: the template's files, its options changed as given.
void MakeUser(const TempDir& user, const std::map<std::string, std::string>& options)
{
    MakeNetUser(TemplateUser(), user, options);
}

struct Player
{
    std::string script;  // below the data folder; empty: no keys
};

struct ModeRun
{
    int type;  // NET_SELECTED_TYPE
    std::map<std::string, std::string> hostOptions;
    std::vector<Player> players;  // the host first
    bool relay = false;
};

struct Outcome
{
    std::vector<ChildResult> runs;
    std::vector<std::string> logs;
};

// Reads a growing log now and then from the watcher of a running child.
class LogWatch
{
public:
    explicit LogWatch(std::string path) : m_Path(std::move(path)) {}
    // True once the log holds one of the lines (looked at every tenth call, about every 0.5 s).
    bool Holds(const std::vector<std::string>& lines)
    {
        if (m_bSeen || ++m_nCalls % 10 != 0)
            return m_bSeen;
        const std::string text = ReadFile(m_Path);
        for (const std::string& line : lines)
            m_bSeen = m_bSeen || Contains(text, line);
        return m_bSeen;
    }

private:
    std::string m_Path;
    int m_nCalls = 0;
    bool m_bSeen = false;
};

// Tells the child to quit (the game closes its level and shuts down normally) `delay` seconds after
// its log first shows one of the lines.
std::function<void(pid_t)> QuitAfter(const std::string& log, std::vector<std::string> lines, double delay)
{
    struct State
    {
        LogWatch watch;
        std::vector<std::string> lines;
        double delay;
        bool sent = false;
        std::chrono::steady_clock::time_point seen{};
    };
    auto s = std::make_shared<State>(State{LogWatch(log), std::move(lines), delay});
    return [s](pid_t pid) {
        if (s->sent)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (s->seen == std::chrono::steady_clock::time_point{})
        {
            if (s->watch.Holds(s->lines))
                s->seen = now;
            return;
        }
        if (std::chrono::duration<double>(now - s->seen).count() >= s->delay)
        {
            kill(pid, SIGTERM);
            s->sent = true;
        }
    };
}

std::vector<std::string> GameArguments(const Player& player, int frames)
{
    std::vector<std::string> args = {"-fs", "0.04", "-fr", std::to_string(frames), "-sd", "1"};
    if (!player.script.empty())
    {
        args.push_back("-is");
        args.push_back(DataFile(player.script));
    }
    return args;
}

// Plays the run on ports nobody holds: two runs of a case on one fixed port in one network namespace
// would share a host, the second's failing to bind while its clients join the first's.
void Play(const ModeRun& run, Outcome& o)
{
    const int port = FreeLoopbackPort();
    const int relayPort = FreeLoopbackPortBut(port);
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    ASSERT_NE(relayPort, 0) << "no second free port on 127.0.0.1";
    const size_t n = run.players.size();
    std::vector<std::unique_ptr<TempDir>> users;
    for (size_t i = 0; i < n; ++i)
    {
        users.push_back(std::make_unique<TempDir>("bkn_e2e_netmode"));
        std::map<std::string, std::string> options = {{"NET_PLAYER_NAME", "\"P" + std::to_string(i + 1) + "\""}};
        if (i == 0)
        {
            options["NET_SELECTED_TYPE"] = std::to_string(run.type);
            for (const auto& [key, value] : run.hostOptions)
                options[key] = value;
        }
        MakeUser(*users[i], options);
    }
    Relay relay;
    const double settle = run.relay ? kRelaySettleSeconds : kSettleSeconds;

    std::vector<std::future<ChildResult>> children;
    {
        ChildOptions options = NetRunOptions(users[0]->Path(), port, kTimeout);
        std::vector<std::string> gameOver(std::begin(kGameOverLines), std::end(kGameOverLines));
        options.whileRunning = QuitAfter(users[0]->Path() + "/dbg.txt", gameOver, settle);
        std::vector<std::string> args = {"-create", "-serverName", "demo"};
        for (const std::string& a : GameArguments(run.players[0], kHostFrameBound))
            args.push_back(a);
        children.push_back(std::async(std::launch::async, [options, args] { return RunChild(GamePath(), args, options); }));
    }
    ASSERT_TRUE(WaitUntilHosting(*users[0])) << "the host did not host on port " << port << ":\n"
                                              << users[0]->Read("dbg.txt");
    if (run.relay)
        relay.Start(relayPort, port);
    const std::string address = run.relay ? Localhost(relayPort) : std::string("127.0.0.1");
    for (size_t i = 1; i < n; ++i)
    {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ChildOptions options = NetRunOptions(users[i]->Path(), port, kTimeout);
        options.whileRunning = QuitAfter(users[i]->Path() + "/dbg.txt", {"ServerQuit!"}, 1.0);
        std::vector<std::string> args = {"-join", address};
        // A client outlasts the host by far: it ends on the host's quit.
        for (const std::string& a : GameArguments(run.players[i], 2 * kHostFrameBound))
            args.push_back(a);
        children.push_back(std::async(std::launch::async, [options, args] { return RunChild(GamePath(), args, options); }));
    }
    for (size_t i = 0; i < n; ++i)
    {
        o.runs.push_back(children[i].get());
        o.logs.push_back(users[i]->Read("dbg.txt"));
    }
    relay.Stop();
}

struct Score
{
    unsigned dpid = 0;
    int points = 0;
    int status = 0;
};

struct FinalLine
{
    bool found = false;
    int type = -1, over = -1;
    std::string shared;  // the line without this process's own dpid
    std::vector<Score> scores;
};

// The one final line of a process's output.
FinalLine ReadFinal(const std::string& out, std::string& problem)
{
    FinalLine f;
    std::istringstream in(out);
    std::string line;
    int count = 0;
    while (std::getline(in, line))
    {
        const size_t at = line.find("netgame: final ");
        if (at == std::string::npos)
            continue;
        ++count;
        line = line.substr(at);
        unsigned local = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "netgame: final type=%d over=%d local=0x%x scores=%n", &f.type, &f.over, &local,
                        &used) < 3 ||
            used == 0)
        {
            problem = "unreadable: " + line;
            return f;
        }
        f.found = true;
        const size_t localAt = line.find(" local=");
        f.shared = line.substr(0, localAt) + line.substr(line.find(' ', localAt + 1));
        std::stringstream list(line.substr(size_t(used)));
        std::string entry;
        f.scores.clear();
        while (std::getline(list, entry, ','))
        {
            Score s;
            if (std::sscanf(entry.c_str(), "%u:%d:%d", &s.dpid, &s.points, &s.status) == 3)
                f.scores.push_back(s);
        }
    }
    if (count != 1)
        problem = "final lines: " + std::to_string(count);
    return f;
}

// Every process exited normally with the same final line of the type, which it returns.
FinalLine ExpectAgreed(const Outcome& o, int type, size_t players)
{
    FinalLine first;
    for (size_t i = 0; i < o.runs.size(); ++i)
    {
        SCOPED_TRACE("process " + std::to_string(i + 1));
        EXPECT_TRUE(o.runs[i].Exited(0)) << o.runs[i].Describe() << "\n" << o.logs[i];
        EXPECT_TRUE(Contains(o.logs[i], "Normal shutdown.")) << o.logs[i];
        std::string problem;
        const FinalLine f = ReadFinal(o.runs[i].out, problem);
        EXPECT_EQ(problem, "") << o.runs[i].out;
        if (!f.found)
            continue;
        EXPECT_EQ(f.type, type) << f.shared;
        EXPECT_EQ(f.scores.size(), players) << f.shared;
        if (!first.found)
            first = f;
        else
            EXPECT_EQ(f.shared, first.shared) << "the processes disagree";
    }
    return first;
}

int MaxPoints(const FinalLine& f)
{
    int best = INT32_MIN;
    for (const Score& s : f.scores)
        best = std::max(best, s.points);
    return best;
}

ModeRun FreeForAll(bool relay)
{
    const Player driver{"netmodes_drive.txt"};
    return ModeRun{0,
                   {{"NET_PLAYER_RACE", "\"Arena\""}, {"NET_USE_TIME_LIMIT", "1"}, {"NET_TIME_LIMIT", "1"}},
                   {driver, driver, driver, driver},
                   relay};
}

TEST(NetModes, FreeForAllEndsOnItsClockAlike)
{
    Outcome o;
    ASSERT_NO_FATAL_FAILURE(Play(FreeForAll(false), o));
    const FinalLine f = ExpectAgreed(o, 0, 4);
    EXPECT_EQ(f.over, 1) << f.shared;
}

TEST(NetModes, FreeForAllThroughALossySlowRelayStillAgrees)
{
    Outcome o;
    ASSERT_NO_FATAL_FAILURE(Play(FreeForAll(true), o));
    const FinalLine f = ExpectAgreed(o, 0, 4);
    EXPECT_EQ(f.over, 1) << f.shared;
}

TEST(NetModes, DeathRaceBothFinishFirstAndSecond)
{
    Outcome o;
    ASSERT_NO_FATAL_FAILURE(Play(ModeRun{1,
                                         {{"NET_PLAYER_RACE", "\"DemoStrip\""}, {"NET_NUMBER_LAPS", "1"}},
                                         {{"netmodes_race_host.txt"}, {"netmodes_up25.txt"}}},
                                 o));
    const FinalLine f = ExpectAgreed(o, 1, 2);
    EXPECT_EQ(f.over, 1) << f.shared;
    std::vector<int> points;
    for (const Score& s : f.scores)
    {
        EXPECT_EQ(s.status, 4) << "finished by laps: " << f.shared;
        points.push_back(s.points);
    }
    // The host, who set off first, finished first.
    EXPECT_EQ(points, (std::vector<int>{3, 2})) << f.shared;
}

TEST(NetModes, KnockoutRaceKnocksTheIdlePlayerOut)
{
    Outcome o;
    ASSERT_NO_FATAL_FAILURE(Play(ModeRun{2,
                                         {{"NET_PLAYER_RACE", "\"DemoStrip\""}, {"NET_NUMBER_LAPS", "1"}},
                                         {{"netmodes_race_host.txt"}, {"netmodes_up.txt"}, {""}}},
                                 o));
    const FinalLine f = ExpectAgreed(o, 2, 3);
    ASSERT_EQ(f.scores.size(), 3u);
    // The players in the order they joined: the host 1, the clients 2 and 3, the last one idle.
    EXPECT_EQ(f.scores[2].status, 2) << "the idle one, knocked out: " << f.shared;
    EXPECT_EQ(f.scores[0].status, 4) << f.shared;
    EXPECT_EQ(f.scores[1].status, 4) << f.shared;
}

// The modes that end on a wasting play with the car the host sets, which one hit wastes.
std::map<std::string, std::string> TincanLimitOne(const char* race)
{
    return {{"NET_PLAYER_RACE", std::string("\"") + race + "\""},
            {"NET_SERVER_SET_CAR", "1"},
            {"NET_PLAYER_CAR", "\"Tincan\""},
            {"NET_USE_WASTED_LIMIT", "1"},
            {"NET_WASTED_LIMIT", "1"}};
}

// The host is the first round's king, the client runner 0. The king drives round the lane's turn and
// back down it on the grass at a walk; the runner comes up the lane at some 20 and meets it nose to
// nose, the faster of the two: the king is wasted with the runner its culprit, whose point ends the
// game. The runner's own nose takes a fifth of the knock, and the wreck's blast that wastes it too
// comes after the ending, which scores nothing.
TEST(NetModes, BritishBulldogsEndsOnTheKingWastedHeadOnByTheRunner)
{
    Outcome o;
    ASSERT_NO_FATAL_FAILURE(Play(ModeRun{3, TincanLimitOne("bulldogs"), {{"netmodes_up.txt"}, {"netmodes_up.txt"}}}, o));
    const FinalLine f = ExpectAgreed(o, 3, 2);
    EXPECT_EQ(f.over, 1) << f.shared;
    EXPECT_GE(MaxPoints(f), 1) << f.shared;
}

TEST(NetModes, FoxNHoundsGivesTheFoxThePointWhenItsClockRunsOut)
{
    Outcome o;
    ASSERT_NO_FATAL_FAILURE(
        Play(ModeRun{4,
                     {{"NET_PLAYER_RACE", "\"Arena\""}, {"NET_USE_TIME_LIMIT", "1"}, {"NET_TIME_LIMIT", "1"}},
                     {{""}, {""}, {""}}},
             o));
    const FinalLine f = ExpectAgreed(o, 4, 3);
    std::vector<int> points;
    for (const Score& s : f.scores)
        points.push_back(s.points);
    std::sort(points.begin(), points.end());
    EXPECT_EQ(points, (std::vector<int>{0, 0, 1})) << f.shared;
}

// The host sets off later than the client (its level starts some 5 s earlier), so that the two meet
// head-on near the middle at about 8 and 15, the host the slower. Each machine judges its own car in
// its own view of the crash (the server the client's too, in its view): the slower car is wasted by
// the faster, or the faster one is, by the other's wreck, once it has become the slower; the first
// kill ends the game, and a wasting after it scores nothing.
TEST(NetModes, HotNutEndsOnAHeadOnWasting)
{
    Outcome o;
    ASSERT_NO_FATAL_FAILURE(Play(ModeRun{5, TincanLimitOne("Arena"), {{"netmodes_up18.txt"}, {"netmodes_up12.txt"}}}, o));
    const FinalLine f = ExpectAgreed(o, 5, 2);
    EXPECT_EQ(f.over, 1) << f.shared;
    EXPECT_GE(MaxPoints(f), 1) << f.shared;
}
}  // namespace
