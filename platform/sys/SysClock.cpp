/*
 * The counter, millisecond and second readings all derive from one nanosecond reading of the
 * monotonic clock, so they share a time base. Sleeping goes through a replaceable pointer, and
 * local time comes from the separate wall clock, which can be set back.
 */
#include "platform/sys/SysClock.h"

#include <cerrno>
#include <ctime>

namespace
{
constexpr int64_t kNanosPerSecond = 1000000000;

int64_t MonotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}
} // namespace

int64_t sys_CounterFrequency()
{
    return kNanosPerSecond;
}

int64_t sys_CounterNow()
{
    return MonotonicNanos();
}

uint32_t sys_MillisecondCount()
{
    // The cast keeps the low 32 bits. Measure spans by unsigned subtraction, which survives the
    // wrap: 5 - 4294967290 gives 11.
    return uint32_t(uint64_t(MonotonicNanos() / 1000000));
}

double sys_MonotonicSeconds()
{
    return double(MonotonicNanos()) / double(kNanosPerSecond);
}

namespace
{
class SystemSleeper final : public SysSleeper
{
public:
    void Sleep(uint32_t milliseconds) override
    {
        timespec request{};
        request.tv_sec = time_t(milliseconds / 1000);
        // nanosleep rejects a nanosecond part of a full second or more, so 2500 ms is split into 2
        // s and 500000000 ns.
        request.tv_nsec = long(milliseconds % 1000) * 1000000L;
        // Resume after signals until the whole span has passed.
        while (nanosleep(&request, &request) != 0 && errno == EINTR)
        {
        }
    }
};
SystemSleeper s_SystemSleeper;
} // namespace

SysSleeper* g_pSysSleeper = &s_SystemSleeper;

SysSleeper& sys_SystemSleeper()
{
    return s_SystemSleeper;
}

void sys_Sleep(uint32_t milliseconds)
{
    g_pSysSleeper->Sleep(milliseconds);
}

SysLocalTime sys_GetLocalTime()
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    SysLocalTime out{};
    // tm counts years from 1900 and months from 0.
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    return out;
}
