/*
 * Text reaches standard output only while an atomic flag is set, and each write is flushed at once
 * so that output is not held back in the buffer.
 */
#include "platform/sys/SysConsole.h"

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<bool> s_Open{false};
}

void sys_ConsoleOpen()
{
    s_Open.store(true);
}

void sys_ConsoleClose()
{
    if (s_Open.exchange(false))
        std::fflush(stdout);
}

bool sys_ConsoleIsOpen()
{
    return s_Open.load();
}

void sys_ConsoleWrite(const char* text)
{
    if (!text || !s_Open.load())
        return;
    std::fputs(text, stdout);
    std::fflush(stdout);
}
