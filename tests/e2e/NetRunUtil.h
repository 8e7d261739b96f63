#pragma once
// Shared pieces of the network end-to-end cases: text searches over a log, the options of a game run
// on a port of its own, a player's user folder made from a template's, the wait for a host to host,
// a two-game rotation, and the lossy, slow relay between processes.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "tests/e2e/E2ETestUtil.h"

extern char** environ;

namespace e2e
{
inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The first part not found after the one before it; empty when each is.
inline std::string MissingInOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& part : parts)
    {
        const size_t found = text.find(part, at);
        if (found == std::string::npos)
            return part;
        at = found + part.size();
    }
    return "";
}

// A headless game run in the user folder with the port in BKN_NET_PORT.
inline ChildOptions NetRunOptions(const std::string& user, int port, double timeoutSeconds)
{
    ChildOptions options = GameRunOptions(user, timeoutSeconds);
    options.environment["BKN_NET_PORT"] = std::to_string(port);
    return options;
}

// The options text with each key's line set to its value.
inline std::string WithOptions(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [key, value] : values)
    {
        const std::string head = "  " + key + " ";
        const size_t at = text.find(head);
        if (at == std::string::npos)
        {
            ADD_FAILURE() << "no option " << key;
            continue;
        }
        const size_t end = text.find('\n', at);
        text.replace(at, end - at, head + value);
    }
    return text;
}

// A player's user folder: the template's display and sound profiles and its options changed as given.
inline void MakeNetUser(const TempDir& from, const TempDir& user, const std::map<std::string, std::string>& options)
{
    for (const char* file : {"BKN2000.gfx", "BKN2000.snd"})
        if (std::filesystem::exists(from / file))
            std::filesystem::copy_file(from / file, user / file);
    std::filesystem::create_directories(user / "assets");
    const std::string text = WithOptions(ReadFile(from / "assets/Options.txt"), options);
    std::FILE* f = std::fopen((user / "assets/Options.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A game script of a minute's Free For All, then a minute's Fox'n'Hounds, both in the arena.
constexpr const char* kMinuteRotation = "FREE_FOR_ALL\n"
                                        "  TRACK \"Arena\"\n"
                                        "  USE_TIME_LIMIT 1\n"
                                        "  TIME_LIMIT 1\n"
                                        "  USE_WASTED_LIMIT 0\n"
                                        "END\n"
                                        "FOX_AND_HOUNDS\n"
                                        "  TRACK \"Arena\"\n"
                                        "  TIME_LIMIT 1\n"
                                        "END\n";

// Waits until the host's log says it hosts or that it could not (at most a minute: a slow machine
// takes longer to start); true when it hosts. A host that could not bind its port (another run's
// server holds it) fails, and clients sent to that port would join the other run's session.
inline bool WaitUntilHosting(const TempDir& hostUser)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;)
    {
        const std::string log = ReadFile(hostUser.Path() + "/dbg.txt");
        if (Contains(log, "NET: Autolaunch server created"))
            return true;
        if (Contains(log, "NET: Autolaunch server failed") || std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

inline std::string Localhost(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// The relay as a process of its own: 5 % of the datagrams lost, the rest 80 +- 20 ms late, from its
// start until it is told to stop.
class Relay
{
public:
    ~Relay() { Stop(); }
    void Start(int listen, int to)
    {
        const std::vector<std::string> args = {BKN_E2E_NETRELAY, "--listen", std::to_string(listen), "--to",
                                               std::to_string(to), "--loss", "5", "--delay", "80", "--jitter", "20",
                                               "--seed", "1"};
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_Pid, BKN_E2E_NETRELAY, nullptr, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
    }
    // True when it was running and stopped on being told to.
    bool Stop()
    {
        if (m_Pid <= 0)
            return false;
        kill(m_Pid, SIGTERM);
        int status = 0;
        waitpid(m_Pid, &status, 0);
        m_Pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_Pid = -1;
};
}  // namespace e2e
