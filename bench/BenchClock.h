#pragma once
// The calling thread's CPU time, which a loaded machine's other work does not inflate.
#include <time.h>

inline double bench_ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
