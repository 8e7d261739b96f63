#include "Core/tasks/TimerList.h"

#include <new>

#include "library/foundation/tmr.h"

Timer::Timer(TimerCallback callback, float duration, void* userData, int32_t value, bool deleteOwner)
    : m_fDuration(duration), m_bDeleteOwner(deleteOwner ? 1 : 0), m_iValue(value), m_pUserData(userData),
      m_pCallback(callback)
{
}

Timer::~Timer()
{
    if (!m_bDeleteOwner || !m_pUserData)
        return;
    m_bDestroying = 1;
    if (m_pCallback)
        m_pCallback(this, m_pUserData, m_iValue);
    else if (m_pUserDelete)
        m_pUserDelete(m_pUserData);
}

void Timer::Update(float step)
{
    m_fElapsed += step;
    m_fBlinkPhase += step;
    if (m_fDuration > 0.0f && m_fElapsed >= m_fDuration)
    {
        m_bDone = 1;
        return;
    }
    if (m_fBlinkPeriod > 0.0f)
    {
        if (m_fBlinkPhase >= m_fBlinkPeriod)
        {
            m_fBlinkPhase -= m_fBlinkPeriod;
            if (m_fBlinkPhase > m_fBlinkPeriod)
                m_fBlinkPhase = m_fBlinkPeriod;
            m_bOn = m_bOn ? 0 : 1;
        }
    }
    else
    {
        m_bOn = 1;
    }
    Fire();
}

void Timer::Fire()
{
    if (m_pCallback && m_bOn)
        m_pCallback(this, m_pUserData, m_iValue);
}

// ---------------------------------------------------------------------------------------------------

TimerList::~TimerList()
{
    RemoveAll();
}

Timer* TimerList::Add(TimerCallback callback, float duration, void* userData, int32_t value, bool deleteOwner)
{
    // Ids run over the whole life of the list; 0 is never one.
    if (++m_uSerial == 0)
        m_uSerial = 1;
    Timer* timer = new (std::nothrow) Timer(callback, duration, userData, value, deleteOwner);
    if (!timer)
        return nullptr;
    Node* node = new (std::nothrow) Node{timer, nullptr};
    if (!node)
    {
        // Not the list's yet: its user data stays the caller's.
        timer->m_bDeleteOwner = 0;
        delete timer;
        return nullptr;
    }
    timer->m_uId = m_uSerial;
    if (m_pTail)
        m_pTail->next = node;
    else
        m_pHead = node;
    m_pTail = node;
    ++m_iNodeCount;
    ++m_iLiveCount;
    return timer;
}

void TimerList::Update()
{
    Update(g_fFrameDelta);
}

void TimerList::Update(float frameTime)
{
    float step = frameTime;
    if (step > MAX_STEP)
        step = MAX_STEP;
    // A clock that stepped back does not run the timers backwards.
    if (!(step > 0.0f))
        step = 0.0f;

    ++m_iUpdateDepth;
    for (Node* node = m_pHead; node; node = node->next)
    {
        Timer* timer = node->timer;
        if (!timer)
            continue;
        if (timer->m_bDone)
        {
            RemoveEntry(timer);
            continue;
        }
        ++timer->m_iStepping;
        timer->Update(step);
        if (--timer->m_iStepping == 0 && timer->m_bRemoved)
            delete timer;
    }
    if (--m_iUpdateDepth == 0)
        Sweep();
}

TimerList::Node* TimerList::FindNode(const Timer* timer) const
{
    if (!timer)
        return nullptr;
    for (Node* node = m_pHead; node; node = node->next)
    {
        if (node->timer == timer)
            return node;
    }
    return nullptr;
}

Timer* TimerList::FindByCallback(TimerCallback callback) const
{
    for (Node* node = m_pHead; node; node = node->next)
    {
        if (node->timer && node->timer->m_pCallback == callback)
            return node->timer;
    }
    return nullptr;
}

bool TimerList::RemoveByCallback(TimerCallback callback)
{
    Timer* timer = FindByCallback(callback);
    if (!timer)
        return false;
    RemoveEntry(timer);
    return true;
}

bool TimerList::Remove(Timer* timer)
{
    if (!FindNode(timer))
        return false;
    RemoveEntry(timer);
    return true;
}

void TimerList::RemoveEntry(Timer* timer)
{
    Node* node = FindNode(timer);
    if (!node)
        return;
    // Out of the list before its destruction call-back runs, so that the call-back sees the list
    // without it.
    node->timer = nullptr;
    --m_iLiveCount;
    if (m_iUpdateDepth == 0)
        Sweep();
    if (timer->m_iStepping > 0)
        timer->m_bRemoved = true;
    else
        delete timer;
}

void TimerList::RemoveAll()
{
    // A destruction call-back may add timers; they go too. The nodes stay until the walk is over.
    ++m_iUpdateDepth;
    for (Node* node = m_pHead; node; node = node->next)
    {
        if (node->timer)
            RemoveEntry(node->timer);
    }
    if (--m_iUpdateDepth == 0)
        Sweep();
}

void TimerList::Sweep()
{
    Node* previous = nullptr;
    for (Node* node = m_pHead; node;)
    {
        Node* next = node->next;
        if (node->timer)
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
