#pragma once
// Processor faults as signals on a stack of their own, the raw stack walk and the few
// async-signal-safe file calls a crash report needs.
#include <cstddef>
#include <cstdint>

struct SysFaultInfo
{
    int signalNumber = 0;  // SIGSEGV, SIGBUS, SIGFPE, SIGILL
    int signalCode = 0;    // the signal's si_code (FPE_INTDIV, SEGV_MAPERR, ...)
    uintptr_t faultAddress = 0; // the address the signal names (memory accessed or instruction)
    uintptr_t ip = 0;      // instruction, stack and frame pointers of the faulting context
    uintptr_t sp = 0;
    uintptr_t bp = 0;
    int accessWrite = -1;  // for memory faults: 0 read, 1 write, -1 not known
    bool stackOverflow = false; // the access fell just beyond the stack pointer
};

// Called on the alternate stack with the fault; it must not return (the fault would repeat).
using SysFaultHandler = void (*)(const SysFaultInfo& fault);

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE and SIGILL on an alternate stack, replacing
// whatever handled them before. False when the system refuses.
bool sys_InstallFaultHandler(SysFaultHandler handler);
// Puts the previous handlers back (for tests that install and remove within one process).
void sys_RemoveFaultHandler();

// Fills up to max return addresses of the current stack, innermost first; returns the count.
int sys_CaptureStack(void** frames, int max);
// Symbol and module of an address; null when not known. The texts belong to the loader.
bool sys_DescribeAddress(const void* address, const char** symbol, const char** module);

// Plain descriptor calls, safe inside a signal handler.
int sys_OpenForAppend(const char* path);
void sys_WriteAll(int fd, const char* data, size_t length);
void sys_CloseFd(int fd);
[[noreturn]] void sys_ExitImmediately(int code);
