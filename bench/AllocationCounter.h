#pragma once
// Counts the program's allocations and their releases: replaces the global operator new and delete
// of the one benchmark program that includes it (include it in exactly one file of a program).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace benchalloc
{
inline std::atomic<uint64_t> g_NewCalls{0};
inline std::atomic<uint64_t> g_DeleteCalls{0};

// Allocations so far.
inline uint64_t Count()
{
    return g_NewCalls.load(std::memory_order_relaxed);
}
// Releases so far; deleting null releases nothing and is not counted.
inline uint64_t Deletes()
{
    return g_DeleteCalls.load(std::memory_order_relaxed);
}
// Allocations not released yet. Signed: what was allocated before the counter's operators took over
// (nothing, in practice) may still be released through them.
inline int64_t Live()
{
    return int64_t(Count()) - int64_t(Deletes());
}

inline void Release(void* p) noexcept
{
    if (p)
    {
        g_DeleteCalls.fetch_add(1, std::memory_order_relaxed);
        std::free(p);
    }
}
}  // namespace benchalloc

// GCC pairs the replaced operators below with the library's own when it inlines them and warns of a
// mismatch that is not there: both sides use malloc and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size)
{
    benchalloc::g_NewCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// The nothrow forms too: their blocks come back through the delete below, which frees with free.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    benchalloc::g_NewCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { benchalloc::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { benchalloc::Release(p); }
void operator delete(void* p) noexcept { benchalloc::Release(p); }
void operator delete[](void* p) noexcept { benchalloc::Release(p); }
void operator delete(void* p, size_t) noexcept { benchalloc::Release(p); }
void operator delete[](void* p, size_t) noexcept { benchalloc::Release(p); }
