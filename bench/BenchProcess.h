#pragma once
// What the benchmarks that run the game as processes of its own share: a whole file's text, a free
// UDP port on 127.0.0.1 (FreeLoopbackPort, shared with the tests), and a program running beside the
// benchmark with its standard output in a file, killed if it outlives the run.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/FreePort.h"

extern char** environ;

// The file's bytes; empty when it cannot be read.
inline std::string bench_ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program started with this process's environment, the variables in `set` set and those in
// `unset` taken out; its standard output goes to outPath, its errors nowhere.
class TBenchProcess
{
public:
    TBenchProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& set, const std::string& outPath,
                  const std::vector<std::string>& unset = {})
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const char* eq = std::strchr(*e, '=');
            const std::string name = eq != nullptr ? std::string(*e, size_t(eq - *e)) : std::string(*e);
            bool keep = set.count(name) == 0;
            for (const std::string& drop : unset)
                keep = keep && name != drop;
            if (keep)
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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TBenchProcess() { Stop(SIGKILL); }
    TBenchProcess(const TBenchProcess&) = delete;
    TBenchProcess& operator=(const TBenchProcess&) = delete;

    bool Started() const { return m_Pid > 0; }
    // Waits until it exits or the moment passes (then kills it): true when it ended with 0 by itself.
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
        Stop(SIGKILL);
        return false;
    }
    // Sends the signal; SIGKILL also waits for the end, any other leaves that to Wait.
    void Stop(int signal)
    {
        if (m_Pid <= 0)
            return;
        kill(m_Pid, signal);
        if (signal == SIGKILL)
        {
            int status = 0;
            waitpid(m_Pid, &status, 0);
            m_Pid = -1;
        }
    }

private:
    pid_t m_Pid = -1;
};
