#pragma once
// Ends a headless run of the game once its log shows what the case looks for, instead of letting it
// idle on to its frame bound: how many frames the level's close and the front end's return take
// depends on the machine's speed, so a bound that always reaches them runs on for a long while on a
// fast one. The bound stays, well past the lines, for a run that never shows them: its case then
// fails on their absence.
#include <functional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/types.h>

#include "tests/e2e/E2ETestUtil.h"

namespace e2e
{
// A ChildOptions::whileRunning that sends the child SIGTERM (it closes its level and shuts down
// normally, as a quit does) once the log at logPath holds `lines`, each after the one before. The
// log is read about every half second.
inline std::function<void(pid_t)> QuitOnceLogShows(std::string logPath, std::vector<std::string> lines)
{
    return [logPath = std::move(logPath), lines = std::move(lines), calls = 0, sent = false](pid_t pid) mutable {
        if (sent || ++calls % 10 != 0)
            return;
        const std::string log = ReadFile(logPath);
        size_t at = 0;
        for (const std::string& line : lines)
        {
            at = log.find(line, at);
            if (at == std::string::npos)
                return;
            at += line.size();
        }
        sent = kill(pid, SIGTERM) == 0;
    };
}
}  // namespace e2e
