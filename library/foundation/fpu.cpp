/*
 * Saves and restores the FPU control word on a small fixed stack, so that each push can be paired
 * with a pop.
 */
#include "library/foundation/fpu.h"

#include "library/foundation/dbg.h"
#include "platform/sys/SysFpu.h"

namespace
{
uint32_t s_FpuStack[FPU_STACK_SIZE];
int s_FpuTop = 0;
int s_FpuOverflow = 0; // pushes refused because the stack was full
} // namespace

void fpu_PushControlWord()
{
    if (s_FpuTop >= FPU_STACK_SIZE)
    {
        if (s_FpuOverflow++ == 0)
            dbg_Printf("fpu_PushControlWord: stack full (%d words)\n", FPU_STACK_SIZE);
        return;
    }
    s_FpuStack[s_FpuTop++] = sys_FpuGetControlWord();
}

void fpu_PopControlWord()
{
    // Refused pushes are the innermost ones, so their pops come first and must restore nothing.
    if (s_FpuOverflow > 0)
    {
        --s_FpuOverflow;
        return;
    }
    if (s_FpuTop <= 0)
    {
        dbg_Printf("fpu_PopControlWord: stack empty\n");
        return;
    }
    sys_FpuSetControlWord(s_FpuStack[--s_FpuTop]);
}

void fpu_SetPrecision(int p)
{
    uint32_t word = sys_FpuGetControlWord();
    // Replaces only bits 8 and 9: p = 2 sets 0x200, and higher bits of p are dropped.
    word = (word & ~0x300u) | ((uint32_t(p) & 3u) << 8);
    sys_FpuSetControlWord(word);
}

uint32_t fpu_GetControlWord()
{
    return sys_FpuGetControlWord();
}

int fpu_GetStackDepth()
{
    return s_FpuTop + s_FpuOverflow;
}
