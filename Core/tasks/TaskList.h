#pragma once
// The game core's delayed and waiting tasks, keyed by an id chosen by their creator: scripted
// sequences, delayed state changes, power-up actions. Stepped once per tick, and from the level
// load's progress hook. The list owns its tasks; removing one deletes it.
#include <cstddef>
#include <cstdint>

#include "Core/tasks/SteppedList.h"

class Task;
// Called with (task, user data, value) on every step the task is not waiting, and once more on
// destruction when it asked for that (TASK_SIGNAL_LAST_CALL in its wait-any mask).
using TaskCallback = void (*)(Task* task, void* userData, int32_t value);

// Signal bits with a fixed meaning.
constexpr uint32_t TASK_SIGNAL_TIMEOUT = 0x80000000u;
// In the wait-any mask: call the task once more when it is destroyed ...
constexpr uint32_t TASK_SIGNAL_LAST_CALL = 0x10000000u;
// ... with this bit set in its signals during that call.
constexpr uint32_t TASK_SIGNAL_DESTROYED = 0x08000000u;

class Task
{
public:
    Task(int32_t id, TaskCallback callback, float duration, void* userData, int32_t value);
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task();

    void Update(float dt);
    // Bit 31 in `any`: with seconds > 0 a time-out that raises TASK_SIGNAL_TIMEOUT, then a wait as
    // below; with seconds <= 0 no wait at all: both masks are cleared and the signals kept are
    // returned. Otherwise the signals are cleared and the masks widened; the result is 0.
    uint32_t WaitFor(uint32_t any, uint32_t all, float seconds);
    // Sets signal bits (others wake a waiting task this way).
    void Signal(uint32_t bits) { m_uSignals |= bits; }
    bool IsWaiting() const;

    // A zeroed block of size bytes, owned by the task; null for a size below 1 or when it cannot be
    // allocated.
    void* AllocData(int32_t size);
    // The most recently allocated block (every caller passes 0), null when there is none.
    void* GetData(int32_t index = 0) const;

    uint32_t m_uSignals = 0;
    uint32_t m_uWaitAny = 0;
    uint32_t m_uWaitAll = 0;
    uint32_t m_uSerial = 0;
    int32_t m_iId;
    uint32_t m_uMask = 0xFFFFFFFFu;
    float m_fElapsed = 0.0f;
    // > 0: the task ends when elapsed reaches it, without a final call.
    float m_fDuration;
    float m_fAge = 0.0f;
    float m_fTimeout = 0.0f;
    uint8_t m_bActive = 1;
    // Set by the callback to end the task at the list's next update.
    uint8_t m_bDone = 0;
    int32_t m_iValue;
    void* m_pUserData;
    TaskCallback m_pCallback;

private:
    template <class>
    friend class SteppedList;
    struct DataBlock
    {
        DataBlock* next;
        size_t reserved;
    };
    DataBlock* m_pData = nullptr;
    int32_t m_iStepping = 0;
    bool m_bRemoved = false;
};

class TaskList
{
public:
    TaskList() = default;
    TaskList(const TaskList&) = delete;
    TaskList& operator=(const TaskList&) = delete;
    ~TaskList();

    // The new task, appended at the tail with the next serial number; null when it cannot be
    // allocated (the list is unchanged but for its serial counter).
    Task* Add(int32_t id, TaskCallback callback, float duration, void* userData, int32_t value);
    // As Add, its first call once the time-out has run out.
    Task* AddWithTimeout(float seconds, int32_t id, TaskCallback callback, float duration, void* userData,
                         int32_t value);
    Task* Create(int32_t id, TaskCallback callback, float duration, void* userData, int32_t value);
    // Steps every task that passes the filter; tasks done since the last update go.
    void Update(float dt);

    Task* FindById(int32_t id) const;
    Task* FindByCallback(TaskCallback callback) const;
    // False, with nothing done, for a task that is not in this list.
    bool Remove(Task* task);
    void RemoveEntry(Task* task);
    void RemoveAll();

    // 0 steps every id, else only tasks of that id.
    void SetFilterId(int32_t id) { m_iFilterId = id; }
    // Only tasks whose mask shares a bit with it are stepped.
    void SetEnableMask(uint32_t mask) { m_uEnableMask = mask; }

    int32_t Count() const { return m_Tasks.Count(); }
    uint32_t LastSerial() const { return m_uSerial; }

private:
    int32_t m_iFilterId = 0;
    uint32_t m_uEnableMask = 0xFFFFFFFFu;
    uint32_t m_uSerial = 0;
    SteppedList<Task> m_Tasks;
};
