#include "platform/sys/SysFpu.h"

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#define SYS_HAVE_X87 1
#else
#define SYS_HAVE_X87 0
#endif

namespace
{
#if !SYS_HAVE_X87
// No x87 unit: keep the word so that saving and restoring still round-trips; default as x87 resets it.
uint32_t s_SoftWord = 0x037F;
#endif

void ApplyRounding(uint32_t word)
{
    switch ((word >> 10) & 3)
    {
    case 0: std::fesetround(FE_TONEAREST); break;
#ifdef FE_DOWNWARD
    case 1: std::fesetround(FE_DOWNWARD); break;
#endif
#ifdef FE_UPWARD
    case 2: std::fesetround(FE_UPWARD); break;
#endif
#ifdef FE_TOWARDZERO
    case 3: std::fesetround(FE_TOWARDZERO); break;
#endif
    default: break;
    }
}
} // namespace

uint32_t sys_FpuGetControlWord()
{
#if SYS_HAVE_X87
    fpu_control_t cw = 0;
    _FPU_GETCW(cw);
    return uint32_t(cw) & 0xFFFF;
#else
    return s_SoftWord;
#endif
}

void sys_FpuSetControlWord(uint32_t word)
{
    word &= 0xFFFF;
#if SYS_HAVE_X87
    fpu_control_t cw = fpu_control_t(word);
    _FPU_SETCW(cw);
#else
    s_SoftWord = word;
#endif
    // fesetround rewrites the x87 rounding bits too, with the same value, so the word stays as set.
    ApplyRounding(word);
}
