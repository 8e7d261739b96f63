#include "Core/tasks/TaskList.h"

#include <cstdlib>
#include <new>

Task::Task(int32_t id, TaskCallback callback, float duration, void* userData, int32_t value)
    : m_iId(id), m_fDuration(duration), m_iValue(value), m_pUserData(userData), m_pCallback(callback)
{
}

Task::~Task()
{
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
    return m_uWaitAny != 0 && (m_uWaitAny & m_uSignals) == 0 && (m_uWaitAll & m_uSignals) == m_uWaitAll;
}

void Task::Update(float dt)
{
    m_fElapsed += dt;
    m_fAge += dt;
    if (m_fDuration > 0.0f && m_fElapsed >= m_fDuration)
    {
        m_bDone = 1;
        return;
    }
    if (m_fTimeout != 0.0f)
    {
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
    Node* node = new (std::nothrow) Node{task, nullptr};
    if (!node)
    {
        delete task;
        return nullptr;
    }
    task->m_uSerial = m_uSerial;
    if (m_pTail)
        m_pTail->next = node;
    else
        m_pHead = node;
    m_pTail = node;
    ++m_iNodeCount;
    ++m_iLiveCount;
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
    if (task)
        task->WaitFor(TASK_SIGNAL_TIMEOUT, 0, seconds);
    return task;
}

void TaskList::Update(float dt)
{
    ++m_iWalkDepth;
    for (Node* node = m_pHead; node; node = node->next)
    {
        Task* task = node->task;
        if (!task)
            continue;
        if (task->m_bDone)
        {
            RemoveEntry(task);
            continue;
        }
        if ((m_iFilterId != 0 && m_iFilterId != task->m_iId) || (task->m_uMask & m_uEnableMask) == 0)
            continue;
        ++task->m_iStepping;
        task->Update(dt);
        if (--task->m_iStepping == 0 && task->m_bRemoved)
            delete task;
    }
    if (--m_iWalkDepth == 0)
        Sweep();
}

TaskList::Node* TaskList::FindNode(const Task* task) const
{
    if (!task)
        return nullptr;
    for (Node* node = m_pHead; node; node = node->next)
    {
        if (node->task == task)
            return node;
    }
    return nullptr;
}

Task* TaskList::FindById(int32_t id) const
{
    for (Node* node = m_pHead; node; node = node->next)
    {
        if (node->task && node->task->m_iId == id)
            return node->task;
    }
    return nullptr;
}

Task* TaskList::FindByCallback(TaskCallback callback) const
{
    for (Node* node = m_pHead; node; node = node->next)
    {
        if (node->task && node->task->m_pCallback == callback)
            return node->task;
    }
    return nullptr;
}

bool TaskList::Remove(Task* task)
{
    if (!FindNode(task))
        return false;
    RemoveEntry(task);
    return true;
}

void TaskList::RemoveEntry(Task* task)
{
    Node* node = FindNode(task);
    if (!node)
        return;
    // Out of the list before its last call runs, so that the call sees the list without it.
    node->task = nullptr;
    --m_iLiveCount;
    if (m_iWalkDepth == 0)
        Sweep();
    if (task->m_iStepping > 0)
        task->m_bRemoved = true;
    else
        delete task;
}

void TaskList::RemoveAll()
{
    // A last call may add tasks; they go too. The nodes stay until the walk is over.
    ++m_iWalkDepth;
    for (Node* node = m_pHead; node; node = node->next)
    {
        if (node->task)
            RemoveEntry(node->task);
    }
    if (--m_iWalkDepth == 0)
        Sweep();
}

void TaskList::Sweep()
{
    Node* previous = nullptr;
    for (Node* node = m_pHead; node;)
    {
        Node* next = node->next;
        if (node->task)
        {
            previous = node;
        }
        else
        {
            if (previous)
                previous->next = next;
            else
                m_pHead = next;
            if (m_pTail == node)
                m_pTail = previous;
            delete node;
            --m_iNodeCount;
        }
        node = next;
    }
}
