// A dedicated server started where there is no display at all (the video driver named is none that
// exists, and no X display): it hosts, loads its level, prints its status page to standard output
// and, on SIGTERM, shuts down normally with exit code 0. Space at the server only hides and shows its
// page. A port another program holds ends it at once with the reason and the failed start-up's
// code. Its rotation script plays its games one after another while clients come and go.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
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

// Seconds in game before the signal: the page is printed about once a second.
constexpr double kInGameSeconds = 2.5;

// A run with no display to be had.
ChildOptions ServerOptions(const TempDir& user, int port, double timeoutSeconds)
{
    ChildOptions options = NetRunOptions(user.Path(), port, timeoutSeconds);
    options.environment["SDL_VIDEODRIVER"] = "nosuchdriver";
    options.environment["DISPLAY"] = std::nullopt;
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    return options;
}

TEST(Dedicated, StartsWithoutADisplayPrintsItsPageAndStopsOnSigterm)
{
    TempDir user("bkn_e2e_dedicated");
    // A port nobody holds: on a fixed one a run overlapping another in the same network namespace
    // could not bind it.
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    ChildOptions options = ServerOptions(user, port, 90.0);
    struct Watch
    {
        std::string log;
        bool inGame = false;
        bool sent = false;
        std::chrono::steady_clock::time_point since{};
    };
    auto watch = std::make_shared<Watch>();
    watch->log = user.Path() + "/dbg.txt";
    options.whileRunning = [watch](pid_t pid) {
        if (watch->sent)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!watch->inGame)
        {
            watch->inGame = Contains(ReadFile(watch->log), "NET: server done level init");
            watch->since = now;
            return;
        }
        if (std::chrono::duration<double>(now - watch->since).count() >= kInGameSeconds)
        {
            kill(pid, SIGTERM);
            watch->sent = true;
        }
    };
    const ChildResult run = RunChild(GamePath(), {"-create", "-dedicated", "-serverName", "demo"}, options);
    const std::string log = user.Read("dbg.txt");
    ASSERT_TRUE(Contains(log, "NET: Autolaunch server created")) << "the server did not host on port " << port << ":\n"
                                                                 << log;
    ASSERT_TRUE(watch->sent) << run.Describe() << log;
    EXPECT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_EQ(MissingInOrder(run.out, {"status: BKN2000 Dedicated Server (Alt-F4 to quit)",
                                       "status: Session Name : 'demo'", "status: Players : 1/",
                                       "status: Type : FREE_FOR_ALL", "status: Games played : 0",
                                       "status: GameState : GAMESTATE_INGAME", "status: Uptime : ",
                                       "status: FPS : ", "status: Player List : ", "status:   (server player)",
                                       "status: Connected List : "}),
              "")
        << run.out;
    EXPECT_TRUE(Contains(run.out, "NET: Autolaunch server created")) << "the log's lines are on standard output too";
    EXPECT_FALSE(Contains(log, "Message Box Caption")) << log;
    EXPECT_TRUE(Contains(log, "Normal shutdown.")) << log;
}

// A server whose port another program holds has failed to start: it says which port and why, on its
// terminal and in its log, and ends with the failed start-up's code, not as a normal shutdown.
TEST(Dedicated, APortHeldByAnotherProgramEndsTheServerWithTheReason)
{
    TempDir user("bkn_e2e_dedicated");
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    // Held on every address, as the server binds it.
    const int held = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    const bool bound = bind(held, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    const ChildResult run = bound ? RunChild(GamePath(), {"-create", "-dedicated", "-serverName", "demo"},
                                             ServerOptions(user, port, 60.0))
                                  : ChildResult{};
    close(held);
    ASSERT_TRUE(bound) << "port " << port << " could not be held";
    const std::string log = user.Read("dbg.txt");
    const std::string line =
        "NET: Dedicated server could not host on port " + std::to_string(port) + ": Address already in use\n";
    EXPECT_TRUE(run.Exited(1)) << run.Describe();
    EXPECT_TRUE(Contains(run.out, line)) << run.out;
    EXPECT_TRUE(Contains(log, line)) << log;
    EXPECT_FALSE(Contains(log, "Normal shutdown.")) << log;
    EXPECT_FALSE(Contains(run.out, "Normal shutdown.")) << run.out;
    EXPECT_FALSE(Contains(log, "Message Box Caption")) << log;
}

struct Page
{
    std::string state;
    int uptime = -1;
};

// The game state and uptime of each printed page, in order.
std::vector<Page> PrintedPages(const std::string& out)
{
    std::vector<Page> pages;
    std::istringstream in(out);
    std::string line;
    const std::string stateHead = "status: GameState : ";
    while (std::getline(in, line))
    {
        int seconds = 0;
        if (line.rfind(stateHead, 0) == 0)
            pages.push_back({line.substr(stateHead.size())});
        else if (std::sscanf(line.c_str(), "status: Uptime : %d seconds", &seconds) == 1 && !pages.empty())
            pages.back().uptime = seconds;
    }
    return pages;
}

// Space at the server, pressed in game at 11 s and at 16 s of its fixed clock: the page stops being
// printed for those 5 s and comes back; the server goes on in game and ends on its frame count.
TEST(Dedicated, SpaceHidesAndShowsThePageAndNothingElse)
{
    TempDir user("bkn_e2e_dedicated");
    user.Write("space.txt", std::string("11.00 down 57\n11.10 up 57\n16.00 down 57\n16.10 up 57\n"));
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    const ChildResult run = RunChild(GamePath(),
                                     {"-create", "-dedicated", "-serverName", "demo", "-fs", "0.04", "-fr", "525",
                                      "-is", user / "space.txt"},
                                     ServerOptions(user, port, 120.0));
    const std::string log = user.Read("dbg.txt");
    ASSERT_TRUE(Contains(log, "NET: Autolaunch server created")) << "the server did not host on port " << port << ":\n"
                                                                 << log;
    EXPECT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_TRUE(Contains(run.out, "bkn2000: 525 frames")) << run.out;
    EXPECT_TRUE(Contains(log, "Normal shutdown.")) << log;
    EXPECT_FALSE(Contains(log, "Message Box Caption")) << log;
    const std::vector<Page> pages = PrintedPages(run.out);
    // One gap of the 5 s with the page off (give or take the second between prints), the server in
    // game on both sides of it; each other page a second after the one before.
    int gaps = 0;
    size_t after = 0;
    for (size_t i = 1; i < pages.size(); ++i)
    {
        const int step = pages[i].uptime - pages[i - 1].uptime;
        if (step >= 4 && step <= 6)
        {
            ++gaps;
            after = i;
        }
        else
            EXPECT_TRUE(step >= 0 && step <= 2) << "pages " << i - 1 << " and " << i << ":\n" << run.out;
    }
    ASSERT_EQ(gaps, 1) << run.out;
    EXPECT_LT(after, pages.size() - 1) << "pages after the page came back:\n" << run.out;
    for (size_t i = after - 1; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].state, "GAMESTATE_INGAME") << "page " << i << ":\n" << run.out;
}

// A child run in the background, told to quit (SIGTERM, or SIGINT as from a terminal) by the test
// when it asks.
class Background
{
public:
    Background(std::vector<std::string> args, ChildOptions options) : m_Quit(std::make_shared<std::atomic<int>>(0))
    {
        auto quit = m_Quit;
        auto sent = std::make_shared<bool>(false);
        options.whileRunning = [quit, sent](pid_t pid) {
            if (*quit != 0 && !*sent)
            {
                kill(pid, *quit);
                *sent = true;
            }
        };
        m_Run = std::async(std::launch::async, [args, options] { return RunChild(GamePath(), args, options); });
    }
    ~Background()
    {
        if (m_Run.valid())
        {
            Quit();
            m_Run.wait();
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void Quit(int signal = SIGTERM) { *m_Quit = signal; }
    ChildResult Result() { return m_Run.get(); }

private:
    std::shared_ptr<std::atomic<int>> m_Quit;  // the signal to send, 0 for none yet
    std::future<ChildResult> m_Run;
};

// Waits (at most `seconds`) until the test holds; true when it does.
bool WaitUntil(const std::function<bool()>& test, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!test())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Longest a rotation run lasts: two games of a minute with their loads, score sheets and clients.
constexpr double kRotationTimeout = 420.0;

// The scores of the final line of game type `type` in a process's output, as dpid and points; the
// dpid of the process's own player in `local`.
std::vector<std::pair<unsigned, int>> FinalScores(const std::string& out, int type, unsigned& local)
{
    std::vector<std::pair<unsigned, int>> scores;
    const std::string head = "netgame: final type=" + std::to_string(type) + " ";
    const size_t at = out.find(head);
    if (at == std::string::npos)
        return scores;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    int over = 0, used = 0;
    if (std::sscanf(line.c_str(), "netgame: final type=%*d over=%d local=0x%x scores=%n", &over, &local, &used) < 2 ||
        used == 0)
        return scores;
    std::stringstream list(line.substr(size_t(used)));
    std::string entry;
    while (std::getline(list, entry, ','))
    {
        unsigned dpid = 0;
        int points = 0, status = 0;
        if (std::sscanf(entry.c_str(), "%u:%d:%d", &dpid, &points, &status) == 3)
            scores.emplace_back(dpid, points);
    }
    return scores;
}

// Clients come and go while the server plays its rotation: A joins at once and leaves in the first
// game (on SIGINT), B joins during it, C once A has left. After both games the server is told to stop;
// each client quits on the server's end of the session. The run takes a port nobody holds: on a fixed
// one, a run overlapping another in the same network namespace found the port taken, its server
// gave up, and its clients joined the other run's game as players of the same names.
TEST(Dedicated, RotationPlaysItsGamesWhileClientsComeAndGo)
{
    TempDir server("bkn_e2e_rotation");
    server.Write("assets/rotation.txt", std::string(kMinuteRotation));
    TempDir profile("bkn_e2e_rotation");
    MakeSmallWindowProfile(profile);
    std::vector<std::unique_ptr<TempDir>> users;
    for (const char* name : {"A", "B", "C"})
    {
        users.push_back(std::make_unique<TempDir>("bkn_e2e_rotation"));
        MakeNetUser(profile, *users.back(), {{"NET_PLAYER_NAME", std::string("\"") + name + "\""}});
    }
    // Taken just before the server binds it: the profile run above takes seconds.
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    const auto serverLog = [&] { return ReadFile(server / "dbg.txt"); };
    const auto client = [&](size_t i) {
        return std::make_unique<Background>(std::vector<std::string>{"-join", "127.0.0.1", "-fs", "0.04"},
                                            NetRunOptions(users[i]->Path(), port, kRotationTimeout));
    };

    Background host({"-create", "-dedicated", "-gamescript", "rotation.txt", "-serverName", "demo"},
                    ServerOptions(server, port, kRotationTimeout));
    ASSERT_TRUE(WaitUntilHosting(server)) << "the server did not host on port " << port << ":\n" << serverLog();
    auto a = client(0);
    const bool aIn = WaitUntil([&] { return Contains(serverLog(), "Spawn: 'A' "); }, 90.0);
    auto b = client(1);
    const bool bIn = WaitUntil([&] { return Contains(serverLog(), "Spawn: 'B' "); }, 90.0);
    // Long enough for a page with all three.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    a->Quit(SIGINT);
    const bool aLeft = WaitUntil([&] { return Contains(serverLog(), ") left the game"); }, 60.0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto c = client(2);
    // The level after the second game has been set up: two games played.
    const bool rotated =
        WaitUntil([&] { return CountOf(serverLog(), "server done level init") >= 3; }, kRotationTimeout - 60.0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    host.Quit();
    const ChildResult hostRun = host.Result();
    std::vector<ChildResult> clientRuns;
    clientRuns.push_back(a->Result());
    bool toldTheEnd[2] = {false, false};
    for (size_t i : {size_t(1), size_t(2)})
    {
        const std::string log = users[i]->Path() + "/dbg.txt";
        toldTheEnd[i - 1] = WaitUntil([&] { return Contains(ReadFile(log), "ServerQuit!"); }, 30.0);
        Background& run = i == 1 ? *b : *c;
        run.Quit();
        clientRuns.push_back(run.Result());
    }

    const std::string log = serverLog();
    ASSERT_TRUE(aIn && bIn && aLeft && rotated) << aIn << bIn << aLeft << rotated << "\n" << log;
    // B came and A went in the first game.
    EXPECT_EQ(MissingInOrder(log, {"Spawn: 'B' ", ") left the game", "EndGame"}), "") << log;
    EXPECT_TRUE(toldTheEnd[0] && toldTheEnd[1]) << "the clients were told the session ended";
    EXPECT_TRUE(hostRun.Exited(0)) << hostRun.Describe();
    EXPECT_TRUE(Contains(log, "Normal shutdown.")) << log;
    EXPECT_EQ(MissingInOrder(hostRun.out, {"status: Game Script : 'rotation.txt'", "status: Type : FREE_FOR_ALL",
                                           "status: Players : 3/", "status: Players : 2/", "status: Players : 3/",
                                           "status: Type : FOX_AND_HOUNDS", "status: Games played : 2"}),
              "")
        << hostRun.out;
    const size_t left = hostRun.out.find(") left the game");
    ASSERT_NE(left, std::string::npos) << hostRun.out;
    const size_t lineStart = hostRun.out.rfind('\n', left) + 1;
    EXPECT_TRUE(Contains(hostRun.out.substr(lineStart, left - lineStart), "'A' (0x")) << "A left:\n" << hostRun.out;
    for (size_t i = 0; i < clientRuns.size(); ++i)
        EXPECT_TRUE(clientRuns[i].Exited(0)) << "client " << i << ": " << clientRuns[i].Describe();

    // The fox's point went to a client, never to the server's own player.
    unsigned local = 0;
    const std::vector<std::pair<unsigned, int>> scores = FinalScores(hostRun.out, 4, local);
    ASSERT_EQ(scores.size(), 3u) << hostRun.out;
    int points = 0;
    for (const auto& [dpid, score] : scores)
    {
        points += score;
        if (dpid == local)
            EXPECT_EQ(score, 0) << "the server's own player scored:\n" << hostRun.out;
    }
    EXPECT_EQ(points, 1) << hostRun.out;
    // B and C saw the same result; the server's own player is no player of theirs.
    std::vector<std::pair<unsigned, int>> theirs;
    for (const auto& score : scores)
        if (score.first != local)
            theirs.push_back(score);
    for (size_t i : {size_t(1), size_t(2)})
    {
        unsigned own = 0;
        EXPECT_EQ(FinalScores(clientRuns[i].out, 4, own), theirs) << "client " << i << ":\n" << clientRuns[i].out;
    }
}
}  // namespace
