#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Core/game/FramePacer.h"

namespace
{
using kzGame::FramePacer;
using Clock = FramePacer::Clock;
using std::chrono::microseconds;

// A clock that moves only when told, and a sleep that records the time it was asked to wait until and
// moves the clock there, as the wall clock would have moved.
Clock::time_point g_Now;
std::vector<Clock::time_point> g_Waits;
Clock::time_point FakeNow() { return g_Now; }
void FakeSleepUntil(Clock::time_point due)
{
    g_Waits.push_back(due);
    g_Now = due;
}

class FramePacerTest : public testing::Test
{
protected:
    void SetUp() override { Reset(); }
    static void Reset()
    {
        g_Now = Clock::time_point(std::chrono::seconds(100));
        g_Waits.clear();
    }
    FramePacer m_Pacer{&FakeNow, &FakeSleepUntil};
};

// Frames of given lengths of work, each paced to a least length: the times waited until.
struct PaceCase
{
    const char* name;
    long long leastUs;
    std::vector<long long> workUs; // the work of each frame after the first call
    std::vector<long long> waitsUs; // the waits asked, as times since the first call
};

TEST_F(FramePacerTest, AFrameShorterThanItsLeastLengthWaitsOutTheRest)
{
    const PaceCase cases[] = {
        {"short frames wait to the least length", 16667, {5000, 16000, 1}, {16667, 33334, 50001}},
        {"a frame as long as the least waits for nothing", 16667, {16667, 4000}, {33334}},
        {"a long frame is not made up for by the next", 16667, {40000, 10000}, {56667}},
        {"no least length never waits", 0, {1000, 1000}, {}},
    };
    for (const PaceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        FramePacer pacer{&FakeNow, &FakeSleepUntil};
        const Clock::time_point start = g_Now;
        pacer.Pace(microseconds(c.leastUs));
        EXPECT_TRUE(g_Waits.empty()) << "the first call only begins a frame";
        for (long long work : c.workUs)
        {
            g_Now += microseconds(work);
            pacer.Pace(microseconds(c.leastUs));
        }
        std::vector<long long> waits;
        for (Clock::time_point due : g_Waits)
            waits.push_back(std::chrono::duration_cast<microseconds>(due - start).count());
        EXPECT_EQ(waits, c.waitsUs);
    }
}

TEST_F(FramePacerTest, AClockGoneBackOrStoodStillDoesNotWait)
{
    m_Pacer.Pace(microseconds(16667));
    g_Now -= microseconds(5000);
    m_Pacer.Pace(microseconds(16667));
    EXPECT_TRUE(g_Waits.empty()) << "a clock before the frame's start";
    const Clock::time_point restart = g_Now;
    m_Pacer.Pace(microseconds(16667));
    EXPECT_TRUE(g_Waits.empty()) << "a clock that has not moved since the start";
    g_Now += microseconds(1000);
    m_Pacer.Pace(microseconds(16667));
    ASSERT_EQ(g_Waits.size(), 1u) << "the clock moving on again paces the frame";
    EXPECT_EQ(g_Waits[0], restart + microseconds(16667)) << "from the frame begun where the clock went back to";
}

TEST_F(FramePacerTest, TheFreeFrameIsASixtiethOfASecondGivenInSeconds)
{
    m_Pacer.Pace(kzGame::FREE_FRAME_SECONDS);
    const Clock::time_point start = g_Now;
    g_Now += microseconds(1000);
    m_Pacer.Pace(kzGame::FREE_FRAME_SECONDS);
    ASSERT_EQ(g_Waits.size(), 1u);
    const auto waited = std::chrono::duration_cast<microseconds>(g_Waits[0] - start).count();
    EXPECT_EQ(waited, 16666) << "1/60 s to the microsecond";
}
}  // namespace
