/*
 * Keeps the program's clock and derives the frame values from it. tmr_Init chooses between the
 * counter and the millisecond fallback and stores the start point; tmr_GetTime measures from that
 * start, and tmr_UpdateFrame publishes the result. A new clock source needs a tmr_Init after it,
 * because the stored start and tick length belong to the old one. The sine table is independent of
 * the clock and holds zeros until BuildSineTable has run.
 */
#include "library/foundation/tmr.h"

#include <cmath>

#include "platform/sys/SysClock.h"

float g_fFrameTime = 0.0f;
float g_fFrameDelta = 0.0f;
float g_fInvFrameDelta = 0.0f;

namespace
{
float s_SineTable[SINE_TABLE_SIZE];

bool SystemFrequency(int64_t* frequency)
{
    *frequency = sys_CounterFrequency();
    return *frequency > 0;
}

const tmr_ClockSource kSystemClock = {SystemFrequency, sys_CounterNow, sys_MillisecondCount};

tmr_ClockSource s_Source = kSystemClock;
bool s_UseMillisecondTimer = false;
int64_t s_StartCounter = 0;
uint32_t s_StartMilliseconds = 0;
double s_SecondsPerTick = 0.0;
} // namespace

float* g_pSinTable = s_SineTable;
float* g_pCosTable = s_SineTable + 64;

void BuildSineTable()
{
    const double step = 2.0 * M_PI / 256.0;
    for (int i = 0; i < SINE_TABLE_SIZE; ++i)
        s_SineTable[i] = float(std::sin(double(i) * step));
}

void tmr_SetClockSource(const tmr_ClockSource* source)
{
    s_Source = source ? *source : kSystemClock;
}

void tmr_Init()
{
    int64_t frequency = 0;
    // The frequency is tested again because a source may answer true and still leave 0, which
    // would make the division below infinite.
    if (s_Source.queryFrequency && s_Source.counter && s_Source.queryFrequency(&frequency) && frequency > 0)
    {
        s_UseMillisecondTimer = false;
        s_StartCounter = s_Source.counter();
        s_SecondsPerTick = 1.0 / double(frequency);
    }
    else
    {
        s_UseMillisecondTimer = true;
        s_StartMilliseconds = s_Source.milliseconds ? s_Source.milliseconds() : sys_MillisecondCount();
        s_SecondsPerTick = 0.001;
    }
}

bool tmr_IsMillisecondMode()
{
    return s_UseMillisecondTimer;
}

long double tmr_GetTime()
{
    if (s_UseMillisecondTimer)
    {
        uint32_t now = s_Source.milliseconds ? s_Source.milliseconds() : sys_MillisecondCount();
        // Unsigned difference: stays right across the wrap of the 32-bit count.
        uint32_t elapsed = now - s_StartMilliseconds;
        // A start of 0xFFFFFFF0 and a count of 0x10 give 32, so 0.032 s.
        return (long double)elapsed * 0.001L;
    }
    if (!s_Source.counter)
        return 0.0L;
    int64_t elapsed = s_Source.counter() - s_StartCounter;
    return (long double)elapsed * (long double)s_SecondsPerTick;
}

void tmr_UpdateFrame()
{
    // Taken before the overwrite: times 2.0 and 2.25 give a delta of 0.25 and an inverse of 4.
    float previous = g_fFrameTime;
    g_fFrameTime = float(tmr_GetTime());
    g_fFrameDelta = g_fFrameTime - previous;
    // Two updates inside one clock tick: no finite inverse, so report none rather than infinity.
    g_fInvFrameDelta = g_fFrameDelta != 0.0f ? 1.0f / g_fFrameDelta : 0.0f;
}
