#pragma once
// The system layer's fake: a sleeper that waits for nothing and records every sleep asked of it. The
// system layer sits below the fakes' recorder, so its fake lives here. A test puts it in
// g_pSysSleeper for its length (ScopedGlobal), and sys_Sleep then only records.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake/FakeCalls.h"
#include "platform/sys/SysClock.h"

enum class SysCall : uint8_t
{
    Sleep,
    Count
};

inline const char* sys_CallName(SysCall call)
{
    return call == SysCall::Sleep ? "Sleep" : "?";
}

struct SysRecord
{
    SysCall call = SysCall::Sleep;
    uint32_t milliseconds = 0;
    std::string ToString() const { return std::string(sys_CallName(call)) + " " + std::to_string(milliseconds); }
};

class SysFakeSleeper : public SysSleeper
{
public:
    void Sleep(uint32_t milliseconds) override { m_Recorder.Add(SysRecord{SysCall::Sleep, milliseconds}); }

    const std::vector<SysRecord>& Records() const { return m_Recorder.Records(); }
    size_t Count(SysCall call) const { return m_Recorder.Count(call); }
    std::vector<SysRecord> Find(SysCall call) const { return m_Recorder.Find(call); }
    std::string Log() const { return m_Recorder.Log(); }
    void ClearRecords() { m_Recorder.Clear(); }
    // The spans of every sleep so far, in order.
    std::vector<uint32_t> Sleeps() const
    {
        std::vector<uint32_t> spans;
        for (const SysRecord& r : m_Recorder.Records())
            spans.push_back(r.milliseconds);
        return spans;
    }

private:
    FakeRecorder<SysRecord> m_Recorder;
};
