/*
 * Steps TimerList objects by hand and checks when timers fire, blink, expire and are destroyed.
 * Record sorts its calls into two kinds by the timer's destroying flag, so the elapsed entries
 * count firings alone and destruction is counted apart. Most tests pass the step to Update
 * directly; the step-limit test calls it without an argument and sets the global g_fFrameDelta
 * instead. The last tests change the list from inside a callback, through Meddle and SpawnTimer,
 * to fix what the running step may still visit.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Core/tasks/TimerList.h"
#include "MeddlerTestUtil.h"
#include "library/foundation/tmr.h"

namespace
{
// What a timer's callback saw: one entry per call, the timer's elapsed time then.
struct Calls
{
    std::vector<float> elapsed;
    int destroyed = 0;
};

void Record(Timer* timer, void* userData, int32_t)
{
    Calls* calls = static_cast<Calls*>(userData);
    if (timer->m_bDestroying)
        ++calls->destroyed;
    else
        calls->elapsed.push_back(timer->m_fElapsed);
}

void Other(Timer*, void*, int32_t) {}

TEST(TimerList, AOneShotTimerFiresUntilItsLastStepAndGoesOnTheNext)
{
    TimerList list;
    Calls calls;
    Timer* timer = list.Add(&Record, 1.0f, &calls, 0, false);
    ASSERT_NE(timer, nullptr);
    // A sixteenth is exact in binary, and so are its sums, which is why the recorded times can be
    // compared with == below.
    const float frame = 1.0f / 16.0f;
    std::vector<float> expected;
    for (int i = 1; i <= 15; ++i)
    {
        list.Update(frame);
        expected.push_back(float(i) * frame);
    }
    EXPECT_EQ(calls.elapsed, expected);

    // The sixteenth step reaches 1.0: the timer is silent but still listed, and only the
    // seventeenth step removes it. Code that looks a timer up can therefore still find it for one
    // step after its last call.
    list.Update(frame);
    EXPECT_EQ(calls.elapsed.size(), 15u) << "no call on the step that reaches the duration";
    EXPECT_EQ(list.FindByCallback(&Record), timer);
    EXPECT_EQ(list.Count(), 1);

    list.Update(frame);
    EXPECT_EQ(list.FindByCallback(&Record), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(calls.elapsed.size(), 15u);
}

TEST(TimerList, AStepIsTheFrameTimeLimitedToEightHundredths)
{
    // Long frames are cut to MAX_STEP and negative ones raised to 0. A step of 0 still makes a
    // call, so each row expects exactly one entry.
    struct Case
    {
        float frameTime;
        float step;
    } cases[] = {
        {0.02f, 0.02f},
        {TimerList::MAX_STEP, TimerList::MAX_STEP},
        {0.5f, TimerList::MAX_STEP},
        {30.0f, TimerList::MAX_STEP},
        {0.0f, 0.0f},
        {-1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        TimerList list;
        Calls calls;
        // A duration of 0 sets no end: such timers go on firing for as long as a test steps them.
        list.Add(&Record, 0.0f, &calls, 0, false);
        g_fFrameDelta = c.frameTime;
        list.Update();
        ASSERT_EQ(calls.elapsed.size(), 1u) << c.frameTime;
        EXPECT_FLOAT_EQ(calls.elapsed[0], c.step) << c.frameTime;
    }
    // The global outlives this test, so it is put back to 0 for the ones that follow.
    g_fFrameDelta = 0.0f;
}

// Lengths of the runs of frames on which the timer fired and did not, starting with a firing run.
std::vector<int> BlinkRuns(float frameTime, int frames)
{
    TimerList list;
    Calls calls;
    Timer* timer = list.Add(&Record, 0.0f, &calls, 0, false);
    timer->SetBlinkPeriod(0.5f);
    // Starts with an empty firing run, so even indices are always firing runs and odd ones silent;
    // a timer silent from the first frame would give a leading 0.
    std::vector<int> runs{0};
    bool firing = true;
    for (int frame = 0; frame < frames; ++frame)
    {
        const size_t before = calls.elapsed.size();
        list.Update(frameTime);
        // The callback leaves no other trace, so a frame counts as fired when the record has grown
        // during it.
        const bool fired = calls.elapsed.size() > before;
        if (fired != firing)
        {
            runs.push_back(0);
            firing = fired;
        }
        ++runs.back();
    }
    return runs;
}

TEST(TimerList, ABlinkingTimerFiresOnlyWhileItsOnFlagIsSet)
{
    // 64 frames a second: the frame that completes a half-second period turns the flag over.
    const std::vector<int> exact = BlinkRuns(1.0f / 64.0f, 31 + 32 * 4);
    // Half a second is 32 frames of 1/64. The flag turns before the call on frame 32, so that
    // frame is already silent and the first run is 31 long; each later run has its full 32.
    EXPECT_EQ(exact, (std::vector<int>{31, 32, 32, 32, 32}));

    // 60 frames a second: on for about 30 frames, off for about 30, and so on.
    const std::vector<int> runs = BlinkRuns(1.0f / 60.0f, 600);
    // Ten seconds hold twenty half-second periods, and rounding may move a turn by a frame since
    // 1/60 is not exact in binary. The first run is a frame short and the last is cut off by the
    // end, so the loop checks neither.
    ASSERT_GE(runs.size(), 19u);
    for (size_t i = 1; i + 1 < runs.size(); ++i)
    {
        EXPECT_GE(runs[i], 29) << i;
        EXPECT_LE(runs[i], 31) << i;
    }
}

TEST(TimerList, IdsCountOnAcrossRemovalsAndAreNeverZero)
{
    TimerList list;
    Calls calls;
    EXPECT_EQ(list.Add(&Record, 0.0f, &calls, 0, false)->m_uId, 1u);
    EXPECT_EQ(list.Add(&Record, 0.0f, &calls, 0, false)->m_uId, 2u);
    // Removal does not wind the counter back, so an id kept from an earlier timer cannot match a
    // later one here.
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Add(&Record, 0.0f, &calls, 0, false)->m_uId, 3u);
    EXPECT_EQ(list.LastSerial(), 3u);
}

TEST(TimerList, RemovingAnEntryThatIsNotInTheListDoesNothing)
{
    TimerList list;
    TimerList other;
    Calls calls;
    Timer* mine = list.Add(&Record, 0.0f, &calls, 0, false);
    Timer* theirs = other.Add(&Record, 0.0f, &calls, 0, false);

    EXPECT_FALSE(list.Remove(theirs));
    EXPECT_FALSE(list.Remove(nullptr));
    EXPECT_FALSE(list.RemoveByCallback(&Other));
    // RemoveEntry is given the other list's timer and its effect is read from the counts: both
    // lists must still hold one.
    list.RemoveEntry(theirs);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(other.Count(), 1);

    EXPECT_TRUE(list.Remove(mine));
    EXPECT_FALSE(list.Remove(mine));
    EXPECT_TRUE(other.RemoveByCallback(&Record));
    EXPECT_EQ(other.FindByCallback(&Record), nullptr);
}

TEST(TimerList, ATimerThatOwnsItsDataHandsItBackOnDestruction)
{
    // Only a timer that owns its data reports its end, and by one route: the callback if there is
    // one, otherwise the deleter. Without ownership neither is called.
    struct Case
    {
        bool callback;
        bool deleteOwner;
        int destroyedCalls;
        int deleterCalls;
    } cases[] = {
        {true, true, 1, 0},
        {true, false, 0, 0},
        {false, true, 0, 1},
        {false, false, 0, 0},
    };
    // Static, so that the lambda can reach it without a capture and still convert to a plain
    // function pointer; it is set back to 0 for each case.
    static int s_iDeleted;
    for (const Case& c : cases)
    {
        s_iDeleted = 0;
        // Declared outside the inner block because the list's destructor may call Record, which
        // writes here. The deleter only counts and must not free this local.
        Calls calls;
        {
            TimerList list;
            Timer* timer = list.Add(c.callback ? &Record : nullptr, 0.0f, &calls, 0, c.deleteOwner);
            timer->SetUserDelete([](void*) { ++s_iDeleted; });
            list.Update(0.01f);
        }
        EXPECT_EQ(calls.destroyed, c.destroyedCalls) << c.callback << c.deleteOwner;
        EXPECT_EQ(s_iDeleted, c.deleterCalls) << c.callback << c.deleteOwner;
    }
}

// Callbacks that change the list while it is being stepped.
using TimerMeddler = Meddler<TimerList, Timer>;

void Meddle(Timer* timer, void* userData, int32_t)
{
    // The meddler counts steps, so a destruction call must neither be counted nor change the list.
    if (timer->m_bDestroying)
        return;
    static_cast<TimerMeddler*>(userData)->Meddle(timer,
                                                 [](TimerList& list) { list.Add(&Other, 0.0f, nullptr, 0, false); });
}

TEST(TimerList, CallbacksMayRemoveAnyTimerAndAddNewOnes)
{
    TimerList list;
    TimerMeddler first;
    Calls second;
    TimerMeddler third;
    first.list = &list;
    third.list = &list;
    list.Add(&Meddle, 0.0f, &first, 0, false);
    // Owns its data, so its removal shows up as one destroying call even though it never fires.
    Timer* next = list.Add(&Record, 0.0f, &second, 0, true);
    list.Add(&Meddle, 0.0f, &third, 0, false);
    // The first removes the one after it; the third removes itself and adds one.
    first.victim = next;
    third.removeSelf = true;
    third.addOne = true;

    list.Update(0.01f);
    EXPECT_TRUE(second.elapsed.empty()) << "a timer removed earlier in the step is not stepped";
    EXPECT_EQ(second.destroyed, 1);
    EXPECT_EQ(third.calls, 1);
    // Three timers, less the victim, plus the added one, less the third itself.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_NE(list.FindByCallback(&Other), nullptr);

    list.Update(0.01f);
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(third.calls, 1);
}

struct TimerSpawner
{
    TimerList* list = nullptr;
    Calls* spawned = nullptr;
    int calls = 0;
};

void SpawnTimer(Timer* timer, void* userData, int32_t)
{
    if (timer->m_bDestroying)
        return;
    auto* spawner = static_cast<TimerSpawner*>(userData);
    // The count goes up on every step but only the first one adds a timer, so the list stops
    // growing at two.
    if (spawner->calls++ == 0)
        spawner->list->Add(&Record, 0.0f, spawner->spawned, 0, false);
}

TEST(TimerList, ATimerAddedByTheLastOneIsFirstSteppedInTheNextUpdate)
{
    TimerList list;
    Calls spawned;
    TimerSpawner spawner{&list, &spawned};
    list.Add(&SpawnTimer, 0.0f, &spawner, 0, false);

    list.Update(0.05f);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(spawned.elapsed.empty());
    list.Update(0.05f);
    ASSERT_EQ(spawned.elapsed.size(), 1u);
    // One step's worth, not 0.1: the new timer's clock did not run in the update that added it.
    EXPECT_FLOAT_EQ(spawned.elapsed[0], 0.05f);
    EXPECT_EQ(spawner.calls, 2);
}
}  // namespace
