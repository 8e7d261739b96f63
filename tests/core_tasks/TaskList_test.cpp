/*
 * Drives a TaskList by hand with fixed time steps and checks which tasks get called, when, and
 * with what age and signals. Record writes what it sees into the Calls passed as user data, so a
 * test adds a task, calls Update and reads the vectors back. Tasks that change the list from
 * inside a step go through Meddle or Spawn, whose user data carries the list pointer. Each test
 * builds its own lists and records, so no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/tasks/TaskList.h"
#include "MeddlerTestUtil.h"

namespace
{
struct Calls
{
    std::vector<float> age;        // one entry a call during the list's steps
    std::vector<uint32_t> signals;  // the signals at each call
    int doneAfter = 0;              // sets the done flag on that call (0: never)
};

void Record(Task* task, void* userData, int32_t)
{
    Calls* calls = static_cast<Calls*>(userData);
    calls->age.push_back(task->m_fAge);
    calls->signals.push_back(task->m_uSignals);
    // The age is pushed first, so the count includes this call: with doneAfter 3 the third call is
    // still recorded and then sets the flag.
    if (calls->doneAfter > 0 && int(calls->age.size()) == calls->doneAfter)
        task->m_bDone = 1;
}

// Does nothing, but has an address of its own, so FindByCallback can tell its tasks from Record's.
void Other(Task*, void*, int32_t) {}

TEST(TaskList, ATaskWithATimeoutIsSilentThenCalledEveryStepUntilDone)
{
    TaskList list;
    Calls calls;
    calls.doneAfter = 3;
    ASSERT_NE(list.AddWithTimeout(2.0f, 114, &Record, 0.0f, &calls, 0), nullptr);
    // Seven steps of 0.25 make 1.75 seconds, short of the two-second time-out; the eighth reaches
    // 2.0, the age the first call records. Quarters add up exactly in binary, so rounding cannot
    // move the boundary.
    for (int step = 1; step <= 7; ++step)
        list.Update(0.25f);
    EXPECT_TRUE(calls.age.empty());

    list.Update(0.25f);
    ASSERT_EQ(calls.age.size(), 1u);
    EXPECT_FLOAT_EQ(calls.age[0], 2.0f);
    EXPECT_TRUE(calls.signals[0] & TASK_SIGNAL_TIMEOUT);

    list.Update(0.25f);
    list.Update(0.25f);
    EXPECT_EQ(calls.age.size(), 3u);
    // The third call has set the done flag, yet the task stays listed until the next Update takes
    // it out.
    EXPECT_EQ(list.Count(), 1);
    list.Update(0.25f);
    EXPECT_EQ(calls.age.size(), 3u) << "a done task goes without another call";
    EXPECT_EQ(list.FindById(114), nullptr);
}

TEST(TaskList, WaitForTheTimeoutBitWithoutSecondsMakesAnyTaskRunnableAtOnce)
{
    TaskList list;
    Calls calls;
    Task* task = list.Add(105, &Record, 0.0f, &calls, 0);
    // A result of 0 means the wait is not met yet, so the task sleeps through both updates.
    EXPECT_EQ(task->WaitFor(0x4, 0, 0.0f), 0u);
    list.Update(0.1f);
    list.Update(0.1f);
    EXPECT_TRUE(calls.age.empty()) << "waiting on a bit nobody signalled";

    // With zero seconds the timeout bit counts as met at once: WaitFor returns it and leaves both
    // wait masks clear, so the next Update calls the task.
    EXPECT_EQ(task->WaitFor(TASK_SIGNAL_TIMEOUT, 0, 0.0f), TASK_SIGNAL_TIMEOUT);
    EXPECT_EQ(task->m_uWaitAny, 0u);
    EXPECT_EQ(task->m_uWaitAll, 0u);
    list.Update(0.1f);
    EXPECT_EQ(calls.age.size(), 1u);
}

TEST(TaskList, ASignalWakesAWaitingTask)
{
    TaskList list;
    Calls calls;
    Task* task = list.Add(107, &Record, 0.0f, &calls, 0);
    // The first argument is an any-of mask: 0x8 alone ends the wait although 0x2 never arrives,
    // and the callback then sees exactly 0x8.
    task->WaitFor(0x2 | 0x8, 0, 0.0f);
    list.Update(0.1f);
    EXPECT_TRUE(task->IsWaiting());
    task->Signal(0x8);
    EXPECT_FALSE(task->IsWaiting());
    list.Update(0.1f);
    ASSERT_EQ(calls.signals.size(), 1u);
    EXPECT_EQ(calls.signals[0], 0x8u);
}

TEST(TaskList, ATaskThatAskedForItIsCalledOnceMoreWhenTheListGoes)
{
    // Both records live outside the inner block because the list's destructor makes the last call
    // and writes into one of them.
    Calls calls;
    Calls plain;
    {
        TaskList list;
        list.Add(110, &Record, 0.0f, &calls, 0)->WaitFor(TASK_SIGNAL_LAST_CALL, 0, 0.0f);
        // The control case: this task is waiting too, but on an ordinary bit, so it goes without a
        // call.
        list.Add(110, &Record, 0.0f, &plain, 0)->WaitFor(0x1, 0, 0.0f);
        list.Update(0.1f);
        EXPECT_TRUE(calls.age.empty());
    }
    ASSERT_EQ(calls.signals.size(), 1u);
    EXPECT_TRUE(calls.signals[0] & TASK_SIGNAL_DESTROYED);
    EXPECT_TRUE(plain.age.empty());
}

TEST(TaskList, SerialNumbersKeepCountingFromLevelToLevel)
{
    TaskList list;
    EXPECT_EQ(list.Add(107, &Other, 0.0f, nullptr, 0)->m_uSerial, 1u);
    EXPECT_EQ(list.Add(107, &Other, 0.0f, nullptr, 0)->m_uSerial, 2u);
    // Empties the list but leaves the serial counter alone, so the next task gets 3 and not 1
    // again.
    list.RemoveAll();
    Task* next = list.Add(108, &Other, 0.0f, nullptr, 0);
    EXPECT_EQ(next->m_uSerial, 3u);
    EXPECT_EQ(next->m_iId, 108);
    EXPECT_EQ(list.Count(), 1);
}

TEST(TaskList, ADurationEndsTheTaskWithoutAFinalCall)
{
    TaskList list;
    Calls calls;
    list.Add(101, &Record, 0.5f, &calls, 0);
    // The first step leaves the age at 0.25 and makes the one call; the second reaches the 0.5
    // duration and makes none.
    list.Update(0.25f);
    list.Update(0.25f);
    list.Update(0.25f);
    EXPECT_EQ(calls.age.size(), 1u);
    EXPECT_EQ(list.Count(), 0);
}

TEST(TaskList, TheFilterAndTheEnableMaskChooseWhatIsStepped)
{
    // The filter and the mask must both let the task through. Filter 0 accepts task 105, and 116
    // rejects it. Masks 0x2 and 0x3 have bit 0x2 in common, so the task is stepped; 0x2 and 0x1
    // have none, and in the last row even a matching filter id does not help.
    struct Case
    {
        int32_t filterId;
        uint32_t enableMask;
        uint32_t taskMask;
        bool stepped;
    } cases[] = {
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {105, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {116, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {0, 0x2, 0x3, true},
        {0, 0x2, 0x1, false},
        {105, 0x2, 0x1, false},
    };
    for (const Case& c : cases)
    {
        TaskList list;
        Calls calls;
        list.Add(105, &Record, 0.0f, &calls, 0)->m_uMask = c.taskMask;
        list.SetFilterId(c.filterId);
        list.SetEnableMask(c.enableMask);
        list.Update(0.1f);
        EXPECT_EQ(calls.age.size(), c.stepped ? 1u : 0u) << c.filterId << " " << c.enableMask << " " << c.taskMask;
    }
}

TEST(TaskList, LookupsFindTheFirstFromTheHeadAndRemovalChecksMembership)
{
    TaskList list;
    TaskList other;
    // Two tasks share id 104, so the lookup by id has to pick the one added first, and the second
    // only once the first is gone.
    Task* first = list.Add(104, &Other, 0.0f, nullptr, 0);
    Task* second = list.Add(104, &Record, 0.0f, nullptr, 0);
    Task* foreign = other.Add(104, &Other, 0.0f, nullptr, 0);
    EXPECT_EQ(list.FindById(104), first);
    EXPECT_EQ(list.FindByCallback(&Record), second);
    EXPECT_EQ(list.FindById(999), nullptr);
    // A live task of another list is refused, and the count at the end shows that its own list
    // kept it.
    EXPECT_FALSE(list.Remove(foreign));
    EXPECT_FALSE(list.Remove(nullptr));
    EXPECT_TRUE(list.Remove(first));
    EXPECT_FALSE(list.Remove(first));
    EXPECT_EQ(list.FindById(104), second);
    EXPECT_EQ(other.Count(), 1);
}

TEST(TaskList, DataBlocksAreZeroedAndTheNewestComesFirst)
{
    TaskList list;
    Task* task = list.Add(116, &Other, 0.0f, nullptr, 0);
    EXPECT_EQ(task->GetData(0), nullptr);
    EXPECT_EQ(task->AllocData(0), nullptr);
    EXPECT_EQ(task->AllocData(-8), nullptr);

    auto* older = static_cast<uint8_t*>(task->AllocData(64));
    ASSERT_NE(older, nullptr);
    // The pattern shows up any overlap: the newer block must read as zeroes while the last byte
    // here keeps 0xAB.
    std::memset(older, 0xAB, 64);
    auto* newer = static_cast<uint8_t*>(task->AllocData(40));
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(task->GetData(0), newer);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(newer[i], 0) << i;
    EXPECT_EQ(older[63], 0xAB);
    // The blocks go with the task (the sanitizer build reports a leak otherwise).
    list.RemoveAll();
}

using TaskMeddler = Meddler<TaskList, Task>;

// Adapts the shared meddler to the task callback signature. The task it adds runs Other, so an
// addition never sets off more changes.
void Meddle(Task* task, void* userData, int32_t)
{
    static_cast<TaskMeddler*>(userData)->Meddle(task,
                                                [](TaskList& list) { list.Add(999, &Other, 0.0f, nullptr, 0); });
}

TEST(TaskList, CallbacksMayRemoveAnyTaskAndAddNewOnes)
{
    TaskList list;
    TaskMeddler first;
    Calls second;
    TaskMeddler third;
    first.list = &list;
    third.list = &list;
    list.Add(107, &Meddle, 0.0f, &first, 0);
    Task* next = list.Add(108, &Record, 0.0f, &second, 0);
    list.Add(109, &Meddle, 0.0f, &third, 0);
    next->WaitFor(0, 0, 0.0f);
    // The victim is the very next task, so the step loses the entry it would go to next. Three
    // tasks, less the victim, plus task 999, less the third itself, leave two.
    first.victim = next;
    third.removeSelf = true;
    third.addOne = true;

    list.Update(0.04f);
    EXPECT_TRUE(second.age.empty());
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_NE(list.FindById(999), nullptr);
    EXPECT_EQ(list.FindById(109), nullptr);

    list.Update(0.04f);
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(third.calls, 1);
}

// The last task adds one with a two-second time-out: the new task's clock starts in the next pass,
// so its first call comes two seconds of steps later, not one step sooner.
struct Spawner
{
    TaskList* list = nullptr;
    Calls* spawned = nullptr;
    bool done = false;
};

// Adds its task once, then marks its own task done so that it leaves the list in a later pass.
void Spawn(Task* task, void* userData, int32_t)
{
    auto* spawner = static_cast<Spawner*>(userData);
    if (!spawner->done)
        spawner->list->AddWithTimeout(2.0f, 105, &Record, 0.0f, spawner->spawned, 0);
    spawner->done = true;
    task->m_bDone = 1;
}

TEST(TaskList, ATaskAddedByTheLastOneFirstRunsInTheNextPass)
{
    TaskList list;
    Calls spawned;
    Spawner spawner{&list, &spawned};
    Calls before;
    list.Add(101, &Record, 0.0f, &before, 0);
    list.Add(104, &Spawn, 0.0f, &spawner, 0);

    list.Update(0.5f);
    ASSERT_NE(list.FindById(105), nullptr);
    EXPECT_FLOAT_EQ(list.FindById(105)->m_fAge, 0.0f) << "the new task was stepped in the pass that made it";
    int passes = 0;
    // The limit of 10 ends the loop if the task is never called. Four passes of 0.5 make the two
    // seconds; had the clock started in the pass that added the task, three would do.
    while (spawned.age.empty() && passes < 10)
    {
        list.Update(0.5f);
        ++passes;
    }
    EXPECT_EQ(passes, 4);
    // One call in the spawning pass and four in the loop.
    EXPECT_EQ(before.age.size(), 5u);
}

}  // namespace
