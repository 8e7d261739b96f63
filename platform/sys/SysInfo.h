#pragma once
// Facts about the running system, for the log header and reports.
#include <string>

struct SysVersionInfo
{
    std::string name;    // kernel name, e.g. "Linux"
    std::string release; // full release text, e.g. "6.1.0-18-amd64"
    std::string machine; // e.g. "x86_64"
    int major = 0;
    int minor = 0;
    int build = 0;
};

// Fills the info from the kernel; false (and zero numbers) when it cannot be read.
bool sys_GetVersionInfo(SysVersionInfo& info);

// Splits a release text such as "6.1.0-18-amd64" or "5.15" into up to three leading numbers;
// missing numbers are 0.
void sys_ParseVersionNumbers(const char* release, int& major, int& minor, int& build);
