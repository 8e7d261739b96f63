/*
 * Catches processor faults, gathers the registers and address into a SysFaultInfo and passes it to
 * one installed handler, then lets the signal's default action end the process. The stack, symbol
 * and descriptor helpers are for that handler to build and write its report. Handler, alternate
 * stack and saved actions are static and shared by the whole process.
 */
#include "platform/sys/SysCrash.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{
SysFaultHandler s_Handler = nullptr;
// Big enough for the report formatting and dladdr; static, so nothing is allocated at fault time.
alignas(16) char s_AltStack[256 * 1024];
const int s_Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Entry i holds the earlier action for s_Signals[i], so the two arrays must keep the same length
// and order.
struct sigaction s_Previous[4];
bool s_bInstalled = false;

// A fault this close beyond the stack pointer means the stack ran out.
constexpr uintptr_t STACK_OVERFLOW_REACH = 64 * 1024;

void OnSignal(int sig, siginfo_t* info, void* context)
{
    SysFaultInfo fault;
    fault.signalNumber = sig;
    fault.signalCode = info ? info->si_code : 0;
    fault.faultAddress = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    if (uc)
    {
        fault.ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
        fault.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
        fault.bp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
        // Only x86-64 memory faults fill this in; elsewhere accessWrite keeps its -1.
        if (sig == SIGSEGV || sig == SIGBUS)
            fault.accessWrite = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0; // page-fault write bit
    }
#elif defined(__aarch64__)
    if (uc)
    {
        fault.ip = static_cast<uintptr_t>(uc->uc_mcontext.pc);
        fault.sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
        fault.bp = static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
    }
#else
    (void)uc;
#endif
    // With sp at 0x7fff0000, a fault at 0x7ffefff0 is 16 bytes below and counts as overflow. A
    // null access lies far more than 64 KiB below and does not.
    if (sig == SIGSEGV && fault.sp != 0 && fault.faultAddress < fault.sp &&
        fault.sp - fault.faultAddress <= STACK_OVERFLOW_REACH)
        fault.stackOverflow = true;
    // For SIGFPE and SIGILL the signal's address is the instruction itself, so it can replace a
    // missing ip. For memory faults it is the data address, so ip stays 0.
    if (fault.ip == 0 && sig != SIGSEGV && sig != SIGBUS)
        fault.ip = fault.faultAddress;
    if (s_Handler)
        s_Handler(fault);
    // A handler that returns would re-run the faulting instruction; the default action ends it.
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending and ends the process
    // when OnSignal returns.
    raise(sig);
}
} // namespace

bool sys_InstallFaultHandler(SysFaultHandler handler)
{
    // The first backtrace loads the unwinder, which allocates; do it now, not inside the fault.
    void* warm[4];
    backtrace(warm, 4);

    stack_t ss{};
    ss.ss_sp = s_AltStack;
    ss.ss_size = sizeof(s_AltStack);
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0)
        return false;
    // Set before the signals are hooked, so a fault during the loop already finds it.
    s_Handler = handler;
    struct sigaction sa{};
    sa.sa_sigaction = OnSignal;
    sigemptyset(&sa.sa_mask);
    // Reset: a second fault inside the report ends the process instead of looping.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int i = 0; i < 4; ++i)
    {
        // On a repeated install the current action is OnSignal itself; saving it would lose the
        // original that sys_RemoveFaultHandler has to restore.
        struct sigaction* keep = s_bInstalled ? nullptr : &s_Previous[i];
        if (sigaction(s_Signals[i], &sa, keep) != 0)
            return false;
    }
    s_bInstalled = true;
    return true;
}

void sys_RemoveFaultHandler()
{
    if (!s_bInstalled)
        return;
    for (int i = 0; i < 4; ++i)
        sigaction(s_Signals[i], &s_Previous[i], nullptr);
    s_bInstalled = false;
    s_Handler = nullptr;
}

int sys_CaptureStack(void** frames, int max)
{
    if (!frames || max <= 0)
        return 0;
    return backtrace(frames, max);
}

bool sys_DescribeAddress(const void* address, const char** symbol, const char** module)
{
    Dl_info info{};
    if (symbol)
        *symbol = nullptr;
    if (module)
        *module = nullptr;
    if (!address || dladdr(address, &info) == 0)
        return false;
    // dladdr can find the module but no symbol, so the symbol may be null even when the result is
    // true.
    if (symbol)
        *symbol = info.dli_sname;
    if (module)
        *module = info.dli_fname;
    return true;
}

int sys_OpenForAppend(const char* path)
{
    if (!path || !*path)
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void sys_WriteAll(int fd, const char* data, size_t length)
{
    if (fd < 0 || !data)
        return;
    while (length > 0)
    {
        // A write may take only part: 60 of 100 bytes leaves 40 for the next round. An interrupted
        // write is retried, and any other failure drops the rest without telling the caller.
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void sys_CloseFd(int fd)
{
    if (fd >= 0)
        close(fd);
}

void sys_ExitImmediately(int code)
{
    // Skips exit handlers and stdio flushing, which could hang or fault again in a broken process.
    _exit(code);
}
