#pragma once
// Names, memory and processor of the running machine, for the start-up report in the log.
#include <cstdint>
#include <string>

struct SysMemoryInfo
{
    uint32_t loadPercent = 0; // share of physical memory in use
    uint64_t totalPhysical = 0; // bytes
    uint64_t availPhysical = 0;
    uint64_t totalPageFile = 0; // swap
    uint64_t availPageFile = 0;
    uint64_t totalVirtual = 0; // commit limit of the system
    uint64_t availVirtual = 0;
};

// From /proc/meminfo; false when it cannot be read or names no physical memory.
bool sys_GetMemoryInfo(SysMemoryInfo& info);
// Reads the fields of a /proc/meminfo text (kB values); false when MemTotal is missing.
bool sys_ParseMemInfo(const char* text, SysMemoryInfo& info);

bool sys_GetComputerName(std::string& name);
bool sys_GetUserName(std::string& name);

// The first processor's "model name" and "vendor_id" from /proc/cpuinfo; each empty when missing.
// False when the file cannot be read.
bool sys_GetProcessorIdentity(std::string& identifier, std::string& vendor);
// The value of "key : value" in the first block of a /proc/cpuinfo text; empty when missing.
std::string sys_CpuInfoValue(const char* text, const char* key);

// The processor identification instruction: vendor text (12 characters) and whether a time-stamp
// counter exists. False when there is no such instruction on this machine.
bool sys_GetProcessorVendor(char vendor[13], bool& hasTimeStamp);
// The time-stamp counter; 0 on machines without one.
uint64_t sys_ReadTimeStamp();
