/*
 * Reads the kernel's description through uname and splits its release text into numbers.
 */
#include "platform/sys/SysInfo.h"

#include <sys/utsname.h>

void sys_ParseVersionNumbers(const char* release, int& major, int& minor, int& build)
{
    int* parts[3] = {&major, &minor, &build};
    for (int* p : parts)
        *p = 0;
    if (!release)
        return;
    const char* c = release;
    for (int i = 0; i < 3; ++i)
    {
        if (*c < '0' || *c > '9')
            return;
        long value = 0;
        while (*c >= '0' && *c <= '9')
        {
            // Caps the value at nine digits so that it fits an int: "123456789012" gives
            // 123456789, and the remaining digits are skipped.
            if (value < 100000000)
                value = value * 10 + (*c - '0');
            ++c;
        }
        *parts[i] = int(value);
        // "6.1.0-18-amd64" gives 6, 1 and 0; "5.15" stops here with build still 0.
        if (*c != '.')
            return;
        ++c;
    }
}

bool sys_GetVersionInfo(SysVersionInfo& info)
{
    info = SysVersionInfo{};
    utsname u{};
    if (uname(&u) != 0)
        return false;
    info.name = u.sysname;
    info.release = u.release;
    info.machine = u.machine;
    sys_ParseVersionNumbers(u.release, info.major, info.minor, info.build);
    return true;
}
