#pragma once
// Saving and restoring the floating-point control word around code that changes its precision.
#include <cstdint>

constexpr int FPU_STACK_SIZE = 1024;

// Precision control values (bits 8-9 of the control word).
constexpr int FPU_PRECISION_24 = 0;
constexpr int FPU_PRECISION_53 = 2;
constexpr int FPU_PRECISION_64 = 3;

void fpu_PushControlWord();
// Restores the word saved by the matching push. Pushes beyond the stack's capacity are counted and
// logged but not stored; their pops restore nothing, so later pairs still match.
void fpu_PopControlWord();
// Replaces bits 8-9 of the current control word by p (0, 2 or 3), keeping the others.
void fpu_SetPrecision(int p);
uint32_t fpu_GetControlWord();
int fpu_GetStackDepth();
