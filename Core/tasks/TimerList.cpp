/*
 * Steps a list of owned timers by a limited frame time and calls their callbacks.
 * TimerList::Update limits the step, and Timer::Update then advances the clocks, ends the timer or
 * flips its blink flag, and goes through Fire, which calls back only while that flag is on.
 */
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
    // Only an owner with user data gets a final call; for other timers destruction is silent.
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
            // The remainder is carried over to keep the rhythm: with a period of 0.5, a phase of
            // 0.56 flips the flag and leaves 0.06.
            m_fBlinkPhase -= m_fBlinkPeriod;
            // One step flips the flag once at most. With a period of 0.02 and a step of 0.08, the
            // 0.06 left over is cut to 0.02, so a long step leaves no backlog beyond one period.
            if (m_fBlinkPhase > m_fBlinkPeriod)
                m_fBlinkPhase = m_fBlinkPeriod;
            m_bOn = m_bOn ? 0 : 1;
        }
    }
    else
    {
        // Blinking switched off during a dark phase must not leave the timer silent.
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
    if (!m_Timers.Append(timer))
    {
        // Not the list's yet: its user data stays the caller's.
        timer->m_bDeleteOwner = 0;
        delete timer;
        return nullptr;
    }
    timer->m_uId = m_uSerial;
    return timer;
}

void TimerList::Update()
{
    Update(g_fFrameDelta);
}

// A frame of 0.25 seconds advances the timers by 0.08 only, so after a stall they run behind real
// time.
void TimerList::Update(float frameTime)
{
    float step = frameTime;
    if (step > MAX_STEP)
        step = MAX_STEP;
    // A clock that stepped back does not run the timers backwards.
    if (!(step > 0.0f))
        step = 0.0f;
    m_Timers.Step(step, [](const Timer*) { return true; });
}

Timer* TimerList::FindByCallback(TimerCallback callback) const
{
    return m_Timers.FindIf([callback](const Timer* timer) { return timer->m_pCallback == callback; });
}

// Takes out one timer per call; when several share the callback, the caller has to repeat until it
// returns false.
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
    if (!m_Timers.Contains(timer))
        return false;
    m_Timers.RemoveEntry(timer);
    return true;
}

void TimerList::RemoveEntry(Timer* timer)
{
    m_Timers.RemoveEntry(timer);
}

void TimerList::RemoveAll()
{
    m_Timers.RemoveAll();
}
