#include "platform/sys/SysSignal.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// Lock-free, so that the handler may touch it.
std::atomic<int> s_QuitSignal{-1}; // -1: none; 0: asked in code; else the signal number
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction s_OldTerm {};
struct sigaction s_OldInt {};
bool s_Installed = false;

extern "C" void OnQuitSignal(int signal)
{
    s_QuitSignal.store(signal, std::memory_order_relaxed);
}
} // namespace

void sys_InstallQuitSignals()
{
    if (s_Installed)
        return;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted reads and waits: the request is looked at by the loops, not by them.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &s_OldTerm);
    sigaction(SIGINT, &action, &s_OldInt);
    s_Installed = true;
}

void sys_RemoveQuitSignals()
{
    if (!s_Installed)
        return;
    sigaction(SIGTERM, &s_OldTerm, nullptr);
    sigaction(SIGINT, &s_OldInt, nullptr);
    s_Installed = false;
}

bool sys_QuitSignalsInstalled()
{
    return s_Installed;
}

bool sys_QuitSignalled()
{
    return s_QuitSignal.load(std::memory_order_relaxed) >= 0;
}

bool sys_TakeQuitSignal()
{
    return s_QuitSignal.exchange(-1, std::memory_order_relaxed) >= 0;
}

void sys_ClearQuitSignal()
{
    s_QuitSignal.store(-1, std::memory_order_relaxed);
}

void sys_RequestQuit()
{
    s_QuitSignal.store(0, std::memory_order_relaxed);
}

int32_t sys_LastQuitSignal()
{
    const int signal = s_QuitSignal.load(std::memory_order_relaxed);
    return signal > 0 ? signal : 0;
}

bool sys_IsTerminal(int fd)
{
    return isatty(fd) == 1;
}

bool sys_WaitForKeyOnTerminal()
{
    if (!sys_IsTerminal(STDIN_FILENO))
        return false;
    std::fputs("Press a key to continue . . .", stdout);
    std::fflush(stdout);
    termios old {};
    const bool raw = tcgetattr(STDIN_FILENO, &old) == 0;
    if (raw)
    {
        termios t = old;
        t.c_lflag &= tcflag_t(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    char c = 0;
    // A quit signal ends the wait too: the read returns early only when it is not restarted, so
    // poll in short slices.
    while (!sys_QuitSignalled())
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(STDIN_FILENO, &set);
        timeval tv{0, 100000};
        if (select(STDIN_FILENO + 1, &set, nullptr, nullptr, &tv) > 0)
        {
            // A key, the end of input or an error: the wait is over either way.
            const ssize_t got = read(STDIN_FILENO, &c, 1);
            static_cast<void>(got);
            break;
        }
    }
    if (raw)
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::fputs("\n", stdout);
    return true;
}
