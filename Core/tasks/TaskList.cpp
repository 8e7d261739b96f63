/*
 * Keeps a list of owned tasks and calls their callbacks step by step. TaskList::Update picks tasks
 * by id filter and mask; a stepped Task advances its clocks, ends when its duration is reached,
 * and otherwise calls its callback unless it is waiting. WaitFor and Signal change the bits that
 * IsWaiting reads on the next step.
 */
#include "Core/tasks/TaskList.h"

#include <cstdlib>
#include <new>

Task::Task(int32_t id, TaskCallback callback, float duration, void* userData, int32_t value)
    : m_iId(id), m_fDuration(duration), m_iValue(value), m_pUserData(userData), m_pCallback(callback)
{
}

Task::~Task()
{
    // The last call comes before the data blocks are freed, so the callback can still use GetData.
    if (m_uWaitAny & TASK_SIGNAL_LAST_CALL)
    {
        m_uSignals |= TASK_SIGNAL_DESTROYED;
        if (m_pCallback)
            m_pCallback(this, m_pUserData, m_iValue);
    }
    while (m_pData)
    {
        DataBlock* next = m_pData->next;
        std::free(m_pData);
        m_pData = next;
    }
}

bool Task::IsWaiting() const
{
    // An empty wait-any mask means no waiting at all; otherwise one signalled bit of that mask is
    // enough to end the wait.
    return m_uWaitAny != 0 && (m_uWaitAny & m_uSignals) == 0 && (m_uWaitAll & m_uSignals) == m_uWaitAll;
}

void Task::Update(float dt)
{
    m_fElapsed += dt;
    m_fAge += dt;
    // Tested before the wait, so time spent waiting counts and a task can end without ever being
    // called.
    if (m_fDuration > 0.0f && m_fElapsed >= m_fDuration)
    {
        m_bDone = 1;
        return;
    }
    if (m_fTimeout != 0.0f)
    {
        // A time-out of 0.5 with steps of 0.2 goes 0.3, 0.1, -0.1: the third step raises the bit,
        // and the callback can run in that same step.
        m_fTimeout -= dt;
        if (!(m_fTimeout > 0.0f))
            m_uSignals |= TASK_SIGNAL_TIMEOUT;
    }
    if (IsWaiting())
        return;
    if (m_pCallback)
        m_pCallback(this, m_pUserData, m_iValue);
}

uint32_t Task::WaitFor(uint32_t any, uint32_t all, float seconds)
{
    if (any & TASK_SIGNAL_TIMEOUT)
    {
        if (!(seconds > 0.0f))
        {
            // Of the bits asked for, keeps those already signalled and adds the time-out bit, so
            // the result is never 0 here.
            m_uSignals = (any | all) & (m_uSignals | TASK_SIGNAL_TIMEOUT);
            m_uWaitAny = 0;
            m_uWaitAll = 0;
            return m_uSignals;
        }
        m_fTimeout = seconds;
    }
    m_uSignals = 0;
    m_uWaitAll |= all;
    m_uWaitAny |= any;
    return 0;
}

void* Task::AllocData(int32_t size)
{
    if (size < 1)
        return nullptr;
    void* raw = std::calloc(1, sizeof(DataBlock) + size_t(size));
    if (!raw)
        return nullptr;
    DataBlock* block = static_cast<DataBlock*>(raw);
    // Pushed at the front, which is why GetData finds the newest block.
    block->next = m_pData;
    block->reserved = 0;
    m_pData = block;
    return block + 1;
}

void* Task::GetData(int32_t) const
{
    return m_pData ? static_cast<void*>(m_pData + 1) : nullptr;
}

// ---------------------------------------------------------------------------------------------------

TaskList::~TaskList()
{
    RemoveAll();
}

Task* TaskList::Create(int32_t id, TaskCallback callback, float duration, void* userData, int32_t value)
{
    if (++m_uSerial == 0)
        m_uSerial = 1;
    Task* task = new (std::nothrow) Task(id, callback, duration, userData, value);
    if (!task)
        return nullptr;
    if (!m_Tasks.Append(task))
    {
        // A new task has an empty wait-any mask, so this delete makes no last call.
        delete task;
        return nullptr;
    }
    task->m_uSerial = m_uSerial;
    return task;
}

Task* TaskList::Add(int32_t id, TaskCallback callback, float duration, void* userData, int32_t value)
{
    return Create(id, callback, duration, userData, value);
}

Task* TaskList::AddWithTimeout(float seconds, int32_t id, TaskCallback callback, float duration, void* userData,
                               int32_t value)
{
    Task* task = Add(id, callback, duration, userData, value);
    // The duration runs during the time-out too: with seconds 2 and duration 5, calls come between
    // about 2 and 5 seconds.
    if (task)
        task->WaitFor(TASK_SIGNAL_TIMEOUT, 0, seconds);
    return task;
}

void TaskList::Update(float dt)
{
    m_Tasks.Step(dt, [this](const Task* task) {
        return (m_iFilterId == 0 || m_iFilterId == task->m_iId) && (task->m_uMask & m_uEnableMask) != 0;
    });
}

Task* TaskList::FindById(int32_t id) const
{
    return m_Tasks.FindIf([id](const Task* task) { return task->m_iId == id; });
}

Task* TaskList::FindByCallback(TaskCallback callback) const
{
    return m_Tasks.FindIf([callback](const Task* task) { return task->m_pCallback == callback; });
}

bool TaskList::Remove(Task* task)
{
    if (!m_Tasks.Contains(task))
        return false;
    m_Tasks.RemoveEntry(task);
    return true;
}

// Leaves out the membership check that Remove makes, so the caller must know the task is in this
// list.
void TaskList::RemoveEntry(Task* task)
{
    m_Tasks.RemoveEntry(task);
}

void TaskList::RemoveAll()
{
    m_Tasks.RemoveAll();
}
