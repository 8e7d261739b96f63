#pragma once
// The floating-point unit's control word (x87 layout: precision control in bits 8-9, rounding
// control in bits 10-11). Setting it also applies its rounding mode to SSE arithmetic, where the
// program's float maths actually runs on x86-64.
#include <cstdint>

uint32_t sys_FpuGetControlWord();
void sys_FpuSetControlWord(uint32_t word);
