/*
 * Gathers memory, host, user and processor facts from /proc text files, the C library and, on x86,
 * the CPUID and RDTSC instructions. The memory and processor queries work in two steps: a getter
 * reads the whole file into a string, then a parser that opens no file picks the fields out of the
 * text, so the parsers work on any text handed to them. No state is kept between calls, and each
 * query reads its source afresh.
 */
#include "platform/sys/SysSystemInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <pwd.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace
{
bool ReadWholeFile(const char* path, std::string& text)
{
    // Read through to the end rather than by size, because files under /proc report a length of 0.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The number after "Name:" at the start of a line; false when the line is missing.
bool MemField(const char* text, const char* name, uint64_t& kb)
{
    const size_t len = std::strlen(name);
    for (const char* line = text; line && *line;)
    {
        // The colon must follow directly, so a longer field name that merely begins with this one
        // is passed over. strncmp stops at the end of the text, so line[len] is looked at only
        // after a full match.
        if (std::strncmp(line, name, len) == 0 && line[len] == ':')
        {
            // strtoull skips the padding before the number and stops at the unit behind it.
            kb = std::strtoull(line + len + 1, nullptr, 10);
            return true;
        }
        line = std::strchr(line, '\n');
        if (line)
            ++line;
    }
    return false;
}
} // namespace

bool sys_ParseMemInfo(const char* text, SysMemoryInfo& info)
{
    // Cleared first, so that every false return leaves zeros and not the figures of an earlier
    // call.
    info = SysMemoryInfo{};
    if (!text)
        return false;
    uint64_t total = 0, avail = 0, swapTotal = 0, swapFree = 0, commitLimit = 0, committed = 0;
    // A zero total is refused here because it is the divisor of the load below.
    if (!MemField(text, "MemTotal", total) || total == 0)
        return false;
    // Older kernels have no MemAvailable: free memory is the closest figure.
    if (!MemField(text, "MemAvailable", avail))
        MemField(text, "MemFree", avail);
    // Keeps the unsigned total - avail from wrapping round to a huge load.
    if (avail > total)
        avail = total;
    // The results of these four are not checked: a missing field keeps its 0.
    MemField(text, "SwapTotal", swapTotal);
    MemField(text, "SwapFree", swapFree);
    MemField(text, "CommitLimit", commitLimit);
    MemField(text, "Committed_AS", committed);
    info.totalPhysical = total * 1024;
    info.availPhysical = avail * 1024;
    // Rounded down: a total of 16000 kB with 4000 available gives 12000 * 100 / 16000 = 75.
    info.loadPercent = static_cast<uint32_t>((total - avail) * 100 / total);
    info.totalPageFile = swapTotal * 1024;
    info.availPageFile = (swapFree < swapTotal ? swapFree : swapTotal) * 1024;
    info.totalVirtual = commitLimit * 1024;
    // Under overcommit the committed amount can exceed the limit; the unsigned difference would
    // wrap, so 0 is given.
    info.availVirtual = (committed < commitLimit ? commitLimit - committed : 0) * 1024;
    return true;
}

bool sys_GetMemoryInfo(SysMemoryInfo& info)
{
    std::string text;
    if (!ReadWholeFile("/proc/meminfo", text))
    {
        info = SysMemoryInfo{};
        return false;
    }
    return sys_ParseMemInfo(text.c_str(), info);
}

bool sys_GetComputerName(std::string& name)
{
    char buf[256] = {};
    // One byte is held back from the call: a name that is cut short may come without a terminator,
    // and the zeroed last byte supplies it.
    if (gethostname(buf, sizeof(buf) - 1) != 0 || buf[0] == '\0')
        return false;
    name = buf;
    return true;
}

bool sys_GetUserName(std::string& name)
{
    struct passwd pw{};
    struct passwd* result = nullptr;
    char buf[4096];
    // A user without an entry gives return code 0 and a null result, so both are tested. The name
    // points into buf and has to be copied before returning.
    if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &result) == 0 && result && result->pw_name &&
        result->pw_name[0])
    {
        name = result->pw_name;
        return true;
    }
    const char* env = std::getenv("USER");
    if (env && *env)
    {
        name = env;
        return true;
    }
    return false;
}

std::string sys_CpuInfoValue(const char* text, const char* key)
{
    if (!text || !key)
        return {};
    const size_t len = std::strlen(key);
    for (const char* line = text; *line;)
    {
        const char* end = std::strchr(line, '\n');
        const size_t lineLen = end ? static_cast<size_t>(end - line) : std::strlen(line);
        if (lineLen == 0)
            break; // end of the first processor's block
        // Strictly longer, since a line that is only the key has no room for the colon.
        if (lineLen > len && std::strncmp(line, key, len) == 0)
        {
            // The key must be whole: "model" is not "model name".
            const char* colon = line + len;
            while (colon < line + lineLen && (*colon == ' ' || *colon == '\t'))
                ++colon;
            if (colon < line + lineLen && *colon == ':')
            {
                const char* v = colon + 1;
                const char* stop = line + lineLen;
                while (v < stop && (*v == ' ' || *v == '\t'))
                    ++v;
                // stop never moves below v, so a key with nothing behind its colon gives an empty
                // string.
                while (stop > v && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r'))
                    --stop;
                return std::string(v, stop);
            }
        }
        if (!end)
            break;
        line = end + 1;
    }
    return {};
}

bool sys_GetProcessorIdentity(std::string& identifier, std::string& vendor)
{
    std::string text;
    identifier.clear();
    vendor.clear();
    if (!ReadWholeFile("/proc/cpuinfo", text))
        return false;
    identifier = sys_CpuInfoValue(text.c_str(), "model name");
    if (identifier.empty())
        identifier = sys_CpuInfoValue(text.c_str(), "Processor"); // some ARM kernels
    vendor = sys_CpuInfoValue(text.c_str(), "vendor_id");
    if (vendor.empty())
        vendor = sys_CpuInfoValue(text.c_str(), "CPU implementer");
    return true;
}

bool sys_GetProcessorVendor(char vendor[13], bool& hasTimeStamp)
{
    vendor[0] = '\0';
    hasTimeStamp = false;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return false;
    // CPUID leaf 0 returns the vendor text in the order EBX, EDX, ECX, hence b, d, c.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = '\0';
    unsigned a1 = 0, b1 = 0, c1 = 0, d1 = 0;
    // Leaf 0 leaves the highest supported leaf in a, so leaf 1 is asked for only when it exists;
    // bit 4 of its EDX is the time-stamp counter flag.
    if (a >= 1 && __get_cpuid(1, &a1, &b1, &c1, &d1))
        hasTimeStamp = (d1 & (1u << 4)) != 0;
    return true;
#else
    return false;
#endif
}

uint64_t sys_ReadTimeStamp()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}
