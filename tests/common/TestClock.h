#pragma once
// A timer clock that the test moves by hand: its time is g_TestClockMicros microseconds.
#include <cstdint>

#include "library/foundation/tmr.h"

inline int64_t g_TestClockMicros = 0;

// The clock back at 0 and the timer reading it.
inline void UseTestClock()
{
    static const tmr_ClockSource clock = {
        [](int64_t* frequency) {
            *frequency = 1000000;
            return true;
        },
        [] { return g_TestClockMicros; }, [] { return static_cast<uint32_t>(g_TestClockMicros / 1000); }};
    g_TestClockMicros = 0;
    tmr_SetClockSource(&clock);
    tmr_Init();
}
