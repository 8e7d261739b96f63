/*
 * Advances one shared 32-bit state and returns its bits 16 to 30.
 */
#include "library/foundation/Random.h"

namespace
{
uint32_t s_RandNext = 1;
}

int32_t rnd_Rand()
{
    s_RandNext = s_RandNext * 1103515245u + 12345u;
    return int32_t((s_RandNext / 65536u) % 32768u);
}

void rnd_Seed(uint32_t seed)
{
    s_RandNext = seed;
}
