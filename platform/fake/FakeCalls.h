#pragma once
// The call recorder and failure script that every fake back end of the platform layers is built on.
//
// A layer's fake (graphics, the software display, windows, and the input, audio, dialog, movie, video
// and network layers after them) takes three steps:
// 1. an enum of the calls it fakes, ending in Count, with a name for each for its logs;
// 2. a record struct with a member `call` of that enum, the arguments worth checking, and
//    `std::string ToString() const` (one line, the call's name first);
// 3. a FakeRecorder<Record> and a FakeFailures<Call, Result> in the fake's state. Every faked call
//    that can fail asks `failures.Next(call)` first: when it gives a result, the call fails with it
//    and does nothing else. However the call ends, it fills its record and hands it to
//    `recorder.Add`. The fake's public class forwards Records/Count/Find/Log and
//    FailNext/ClearFailures to the two, so tests read every fake the same way.
// Result is what a call of the layer answers when it fails: a result code (GfxResult), or the error
// text of a layer whose calls answer false and keep their last error (the window layer).
//
// Scripted input (events, key states, what a device reports) is the fake's own state, set through
// its public class and played back as the faked calls ask for it.
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

template <typename Record>
class FakeRecorder
{
public:
    using Call = decltype(Record::call);

    const Record& Add(Record record)
    {
        m_Records.push_back(std::move(record));
        return m_Records.back();
    }

    const std::vector<Record>& Records() const { return m_Records; }
    void Clear() { m_Records.clear(); }

    size_t Count(Call call) const
    {
        size_t n = 0;
        for (const Record& r : m_Records)
            n += r.call == call ? 1 : 0;
        return n;
    }

    // The records of one kind of call, in order.
    std::vector<Record> Find(Call call) const
    {
        std::vector<Record> found;
        for (const Record& r : m_Records)
            if (r.call == call)
                found.push_back(r);
        return found;
    }

    // Every record's ToString, one a line.
    std::string Log() const
    {
        std::string log;
        for (const Record& r : m_Records)
        {
            log += r.ToString();
            log += '\n';
        }
        return log;
    }

private:
    std::vector<Record> m_Records;
};

template <typename Call, typename Result>
class FakeFailures
{
public:
    // The next `times` calls of that kind fail with the result (times < 0: every call from now on;
    // 0 scripts nothing). A script given while another of the same call is still running waits for it
    // to run out; scripts of different calls run side by side.
    void FailNext(Call call, Result result, int times = 1)
    {
        if (times != 0)
            m_Scripts[call].push_back(Script{std::move(result), times});
    }

    // The failure the next call of this kind meets, which it uses up; nothing when none is scripted.
    std::optional<Result> Next(Call call)
    {
        auto it = m_Scripts.find(call);
        if (it == m_Scripts.end() || it->second.empty())
            return std::nullopt;
        Script& s = it->second.front();
        Result result = s.result;
        if (s.times > 0 && --s.times == 0)
            it->second.pop_front();
        return result;
    }

    // True while a failure is waiting for that call.
    bool Pending(Call call) const
    {
        auto it = m_Scripts.find(call);
        return it != m_Scripts.end() && !it->second.empty();
    }

    void Clear() { m_Scripts.clear(); }

private:
    struct Script
    {
        Result result;
        int times;
    };
    std::map<Call, std::deque<Script>> m_Scripts;
};
