#pragma once
// The program's one random generator: a fixed linear congruential sequence, so that the same seed
// gives the same numbers on every machine (replays and network games depend on it).
#include <cstdint>

constexpr int32_t RND_MAX = 32767;

// Next number of the sequence, 0..RND_MAX.
int32_t rnd_Rand();
// Restarts the sequence; the program starts as if seeded with 1.
void rnd_Seed(uint32_t seed);
