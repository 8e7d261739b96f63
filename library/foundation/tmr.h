#pragma once
// The global clock, the published frame times and the sine table.
#include <cstdint>

// Frame values published by tmr_UpdateFrame.
extern float g_fFrameTime;     // clock at the last update, seconds
extern float g_fFrameDelta;    // time between the last two updates, seconds
extern float g_fInvFrameDelta; // 1 / g_fFrameDelta; 0 while the delta is 0

// 320 entries of sin(i * 2pi / 256): a whole turn of 256 steps and a quarter more, so that
// g_pCosTable (entry 64 on) gives the cosine for angle indices 0..255 as well.
constexpr int SINE_TABLE_SIZE = 320;
extern float* g_pSinTable;
extern float* g_pCosTable;

void BuildSineTable();

// Where the clock reads its time. The default is the system's monotonic counter; tests swap in
// their own counter, or a millisecond timer alone, to reach cases a real clock cannot.
struct tmr_ClockSource
{
    // Ticks per second of the counter; false when there is no counter (millisecond mode).
    bool (*queryFrequency)(int64_t* frequency);
    int64_t (*counter)();
    // A 32-bit millisecond count that wraps.
    uint32_t (*milliseconds)();
};

// Null restores the system's clock. Takes effect at the next tmr_Init.
void tmr_SetClockSource(const tmr_ClockSource* source);

void tmr_Init();
bool tmr_IsMillisecondMode();
// Seconds since tmr_Init.
long double tmr_GetTime();
void tmr_UpdateFrame();
