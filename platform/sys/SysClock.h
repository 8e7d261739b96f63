#pragma once
// Monotonic clock, sleep and local time.
#include <cstdint>

// A monotonic counter and its ticks per second; the counter never goes back.
int64_t sys_CounterFrequency();
int64_t sys_CounterNow();
// Milliseconds of the monotonic clock, wrapping at 2^32 like a 32-bit millisecond timer.
uint32_t sys_MillisecondCount();
// Seconds of the monotonic clock.
double sys_MonotonicSeconds();

// Waits through the installed sleeper.
void sys_Sleep(uint32_t milliseconds);

// What sys_Sleep waits with: the system's, or a test's fake (platform/fake/SysFake.h) put in its
// place for the test's length. Never null.
class SysSleeper
{
public:
    virtual ~SysSleeper() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
};
// nanosleep, resumed after signals until the whole span has passed.
SysSleeper& sys_SystemSleeper();
extern SysSleeper* g_pSysSleeper;

struct SysLocalTime
{
    int year;   // e.g. 2024
    int month;  // 1..12
    int day;    // 1..31
    int hour;   // 0..23
    int minute; // 0..59
    int second; // 0..60
};

SysLocalTime sys_GetLocalTime();
