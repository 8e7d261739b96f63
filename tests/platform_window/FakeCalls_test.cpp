/*
 * Checks the two templates that fake back ends are built from: FakeRecorder, which keeps the calls
 * made, and FakeFailures, which hands out scripted results. A small call enum and record stand in
 * for a real layer. Scripts are queued with FailNext and used up by Next, one per call, and the
 * tests compare the results met with those expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakeCalls.h"

namespace
{

// The numeric values appear in the expected log text, so reordering these entries breaks the
// recorder test.
enum class Call
{
    Open,
    Read,
    Close,
};

// The recorder sorts records by the call field and builds its log from ToString, one line each:
// Open with 7 becomes "0:7".
struct Record
{
    Call call = Call::Open;
    int argument = 0;
    std::string ToString() const { return std::to_string(static_cast<int>(call)) + ":" + std::to_string(argument); }
};

TEST(FakeRecorder, KeepsCallsInOrderAndFindsThemByKind)
{
    FakeRecorder<Record> recorder;
    // Add returns the record it stored, so a fake can go on filling it in or reading it.
    EXPECT_EQ(recorder.Add({Call::Open, 7}).argument, 7);
    recorder.Add({Call::Read, 1});
    recorder.Add({Call::Read, 2});
    recorder.Add({Call::Close, 0});
    recorder.Add({Call::Read, 3});

    ASSERT_EQ(recorder.Records().size(), 5u);
    EXPECT_EQ(recorder.Records()[1].call, Call::Read);
    EXPECT_EQ(recorder.Count(Call::Read), 3u);
    EXPECT_EQ(recorder.Count(Call::Close), 1u);
    // Find keeps the order of the calls even when other kinds lie between them.
    const std::vector<Record> reads = recorder.Find(Call::Read);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].argument, 1);
    EXPECT_EQ(reads[1].argument, 2);
    EXPECT_EQ(reads[2].argument, 3);
    EXPECT_EQ(recorder.Log(), "0:7\n1:1\n1:2\n2:0\n1:3\n");

    recorder.Clear();
    EXPECT_TRUE(recorder.Records().empty());
    EXPECT_EQ(recorder.Count(Call::Read), 0u);
    EXPECT_EQ(recorder.Log(), "");
}

// What a run of calls meets after a script: a result for each, 0 meaning "no failure".
std::vector<int> Play(FakeFailures<Call, int>& failures, const std::vector<Call>& calls)
{
    std::vector<int> met;
    // Next gives an empty optional when nothing is scripted; since that becomes 0 here, no script
    // in the table may use 0 as its result.
    for (Call c : calls)
        met.push_back(failures.Next(c).value_or(0));
    return met;
}

TEST(FakeFailures, ScriptsRunOutByCountPerCall)
{
    // A positive times is the number of calls that get the result, -1 never runs out and 0 adds
    // nothing.
    struct Script
    {
        Call call;
        int result;
        int times;
    };
    struct Case
    {
        const char* name;
        std::vector<Script> scripts;
        std::vector<Call> calls;
        std::vector<int> met;
    };
    const Call O = Call::Open, R = Call::Read, C = Call::Close;
    // In the last case, Open has result 1 twice and Read has 2 once. Read, Open, Read, Open, Open
    // then meet 2, 1, 0, 1, 0: each kind counts down on its own.
    const std::vector<Case> cases = {
        {"nothing scripted", {}, {O, R, C}, {0, 0, 0}},
        {"once by default", {{R, 5, 1}}, {R, R}, {5, 0}},
        {"a count", {{R, 5, 3}}, {R, R, R, R}, {5, 5, 5, 0}},
        {"for ever", {{R, 5, -1}}, {R, R, R, R, R}, {5, 5, 5, 5, 5}},
        {"zero scripts nothing", {{R, 5, 0}}, {R}, {0}},
        {"only the call scripted", {{R, 5, 1}}, {O, C, R, O}, {0, 0, 5, 0}},
        {"one call's scripts queue", {{R, 5, 2}, {R, 6, 1}}, {R, R, R, R}, {5, 5, 6, 0}},
        {"a script after for ever never runs", {{R, 5, -1}, {R, 6, 1}}, {R, R, R}, {5, 5, 5}},
        {"calls run side by side", {{O, 1, 2}, {R, 2, 1}}, {R, O, R, O, O}, {2, 1, 0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // New for every case, so scripts left over from one, such as those that never run out,
        // cannot leak into the next.
        FakeFailures<Call, int> failures;
        for (const Script& s : c.scripts)
            failures.FailNext(s.call, s.result, s.times);
        EXPECT_EQ(Play(failures, c.calls), c.met);
    }
}

TEST(FakeFailures, PendingAndClear)
{
    FakeFailures<Call, int> failures;
    EXPECT_FALSE(failures.Pending(Call::Read));
    failures.FailNext(Call::Read, 9, 1);
    failures.FailNext(Call::Close, 8, -1);
    EXPECT_TRUE(failures.Pending(Call::Read));
    // Next uses up the single scripted result, whereas Pending only looks.
    EXPECT_EQ(failures.Next(Call::Read), 9);
    EXPECT_FALSE(failures.Pending(Call::Read)) << "a used-up script is gone";
    EXPECT_TRUE(failures.Pending(Call::Close));
    // Clear is needed here because the script for Close has no end and would otherwise stay
    // pending.
    failures.Clear();
    EXPECT_FALSE(failures.Pending(Call::Close));
    EXPECT_FALSE(failures.Next(Call::Close).has_value());
}

TEST(FakeFailures, CallsKeyedByNameCarryTextResults)
{
    // A layer whose calls answer false keeps the error text; a fake may name its calls by string.
    FakeFailures<std::string, std::string> failures;
    failures.FailNext("Create", "no display", 2);
    // Asking for another name leaves the count for "Create" untouched, so both of its results are
    // still there.
    EXPECT_FALSE(failures.Next("Destroy").has_value());
    // value_or turns a missing result into a failed comparison instead of reading an empty
    // optional.
    EXPECT_EQ(failures.Next("Create").value_or(""), "no display");
    EXPECT_EQ(failures.Next("Create").value_or(""), "no display");
    EXPECT_FALSE(failures.Next("Create").has_value());
}

} // namespace
