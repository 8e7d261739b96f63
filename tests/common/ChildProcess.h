#pragma once
// Runs one of the project's programs as a process of its own, with a time limit, and keeps what it
// wrote to its standard output and error apart, with how it ended. The child gets a process group of
// its own so that a run past its limit is killed with everything it started.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct ChildOptions
{
    // Variables set for the child (over the inherited ones); a variable mapped to nullopt is removed.
    std::map<std::string, std::optional<std::string>> environment;
    // Empty: the current folder.
    std::string workingDir;
    // Past this the child and its process group are killed (SIGKILL) and the run counts as timed out.
    double timeoutSeconds = 120.0;
    // Called about every 50 ms while the child runs, with its process id (also its process group's):
    // for a test that acts on the running child, a signal once it is up.
    std::function<void(pid_t pid)> whileRunning;
};

struct ChildResult
{
    bool started = false;  // false: the program could not be started (error says why)
    bool timedOut = false;
    int exitCode = -1;     // the exit status; -1 when the child was ended by a signal
    int signal = 0;        // the signal that ended the child, 0 when it exited
    std::string out;       // standard output
    std::string err;       // standard error
    std::string error;     // why it could not be started or waited for

    bool Exited(int code) const { return started && !timedOut && signal == 0 && exitCode == code; }
    // How the run ended and what it wrote, for a failed assertion's message.
    std::string Describe() const
    {
        std::string s;
        if (!started)
            s = "not started: " + error;
        else if (timedOut)
            s = "killed after its time limit";
        else if (signal != 0)
            s = std::string("ended by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
        else
            s = "exit code " + std::to_string(exitCode);
        return s + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
    }
};

namespace child_detail
{
inline double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A child runs headless unless the test or its caller picked a driver: no display and no sound card
// are needed wherever the test binary is started (ctest sets the same for the test itself).
inline void AddHeadlessDefaults(std::map<std::string, std::string>& vars)
{
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"SDL_VIDEODRIVER", "offscreen"},
                                      {"SDL_AUDIODRIVER", "dummy"},
                                      {"ALSOFT_DRIVERS", "null"}})
        vars.try_emplace(name, value);
}

inline std::vector<std::string> Environment(const ChildOptions& options)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; e && *e; ++e)
    {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            vars[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    AddHeadlessDefaults(vars);
    for (const auto& [name, value] : options.environment)
    {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars)
        out.push_back(name + "=" + value);
    return out;
}

inline void Close(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
}  // namespace child_detail

// Starts program (a path, not searched for) with the arguments (without the program's name), reads
// both of its outputs until it ends or its time runs out, and waits for it.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                            const ChildOptions& options = {})
{
    using namespace child_detail;
    ChildResult r;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    {
        r.error = std::string("pipe: ") + std::strerror(errno);
        Close(outPipe[0]), Close(outPipe[1]), Close(errPipe[0]), Close(errPipe[1]);
        return r;
    }

    std::vector<std::string> env = Environment(options);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes' ends are close-on-exec; the copies made onto 1 and 2 are not.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    // Whatever the test program blocks or ignores is not passed on.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    Close(outPipe[1]);
    Close(errPipe[1]);
    if (spawned != 0)
    {
        r.error = program + ": " + std::strerror(spawned);
        Close(outPipe[0]), Close(errPipe[0]);
        return r;
    }
    r.started = true;

    // Both pipes are drained together: a child that fills one while the other is read would stall.
    const double deadline = Now() + options.timeoutSeconds;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0)
    {
        const double left = deadline - Now();
        if (left <= 0.0)
        {
            r.timedOut = true;
            break;
        }
        const double wait = options.whileRunning && left > 0.05 ? 0.05 : left;
        const int n = poll(fds, 2, int(wait * 1000.0) + 1);
        if (n < 0 && errno != EINTR)
        {
            r.error = std::string("poll: ") + std::strerror(errno);
            r.timedOut = true;  // cannot watch it any longer: end it
            break;
        }
        for (int i = 0; i < 2 && n > 0; ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
            if (got > 0)
                sinks[i]->append(buffer, size_t(got));
            else if (got == 0 || errno != EINTR)
            {
                ::close(fds[i].fd);
                fds[i].fd = -1;  // poll skips negative descriptors
            }
        }
        if (options.whileRunning)
            options.whileRunning(pid);
    }
    if (r.timedOut)
        kill(-pid, SIGKILL);
    Close(fds[0].fd);
    Close(fds[1].fd);

    // Both outputs closed before the time ran out: the child is ending, or handed its outputs to
    // something it started. Give it the rest of its time, then end it.
    int status = 0;
    for (;;)
    {
        const pid_t w = waitpid(pid, &status, r.timedOut ? 0 : WNOHANG);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR)
        {
            r.error = std::string("waitpid: ") + std::strerror(errno);
            return r;
        }
        if (w == 0)
        {
            if (Now() >= deadline)
            {
                r.timedOut = true;
                kill(-pid, SIGKILL);
            }
            else
            {
                if (options.whileRunning)
                    options.whileRunning(pid);
                const timespec pause{0, 5 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
        }
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

// The program's full path when it is on PATH; empty otherwise.
inline std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "";
    size_t start = 0;
    while (start < folders.size())
    {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// Arguments of xvfb-run for the command on a virtual X server of its own (screen: Xvfb's "-screen"
// text, or empty for xvfb-run's default). "-a" alone takes the first free display number, and two
// test processes starting together would both take it: each process starts its search elsewhere.
// By default Xvfb resets whenever its last client leaves, destroying every window; a program that
// closes one display connection as it opens the next (a dialog's, then the game window's) loses its
// new window to that reset when the machine is busy, so the server never resets here.
inline std::vector<std::string> XvfbRunArguments(const std::vector<std::string>& command, const std::string& screen = "")
{
    std::vector<std::string> arguments = {"-a", "-n", std::to_string(100 + (getpid() % 2000) * 4), "-s",
                                          "-screen 0 " + (screen.empty() ? std::string("1280x1024x24") : screen) +
                                              " -noreset"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}
