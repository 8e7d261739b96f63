#pragma once
// The game core's display timers: one-shot, periodic and blinking callbacks, stepped once per drawn
// frame. The list owns its timers; removing one deletes it.
#include <cstdint>

#include "Core/tasks/SteppedList.h"

class Timer;
// Called with (timer, user data, value) on every step the timer fires, and once more when a timer
// that owns its user data is destroyed (the timer's destroying flag is set then).
using TimerCallback = void (*)(Timer* timer, void* userData, int32_t value);
// Frees user data that a timer without a callback owns.
using TimerUserDelete = void (*)(void* userData);

class Timer
{
public:
    Timer(TimerCallback callback, float duration, void* userData, int32_t value, bool deleteOwner);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    // An owner of its user data hands it back to the callback, else to its deleter.
    virtual ~Timer();

    // Advances by step seconds and fires when on; the step that reaches the duration ends the
    // timer without a call.
    void Update(float step);
    void Fire();

    // > 0 toggles the on flag once per period.
    void SetBlinkPeriod(float seconds) { m_fBlinkPeriod = seconds; }
    void SetUserDelete(TimerUserDelete deleter) { m_pUserDelete = deleter; }

    uint32_t m_uId = 0;
    float m_fElapsed = 0.0f;
    // > 0: the timer ends when elapsed reaches it; 0: it runs until removed.
    float m_fDuration;
    float m_fBlinkPeriod = 0.0f;
    float m_fBlinkPhase = 0.0f;
    uint8_t m_bOn = 1;
    uint8_t m_bDone = 0;
    uint8_t m_bDeleteOwner;
    uint8_t m_bDestroying = 0;
    int32_t m_iValue;
    void* m_pUserData;
    TimerCallback m_pCallback;

private:
    template <class>
    friend class SteppedList;
    TimerUserDelete m_pUserDelete = nullptr;
    // While its own step runs, a removed timer is only marked; the step's end deletes it.
    int32_t m_iStepping = 0;
    bool m_bRemoved = false;
};

class TimerList
{
public:
    // The longest step a timer takes, so that blinks and fades stay smooth after a stall.
    static constexpr float MAX_STEP = 0.08f;

    TimerList() = default;
    TimerList(const TimerList&) = delete;
    TimerList& operator=(const TimerList&) = delete;
    ~TimerList();

    // The new timer, with the next serial id (never 0), appended; null when it cannot be allocated
    // (the list is unchanged but for its serial counter).
    Timer* Add(TimerCallback callback, float duration, void* userData, int32_t value, bool deleteOwner);
    // Steps every timer by the frame time, at most MAX_STEP; timers done since the last update go.
    void Update();
    // The same with an explicit frame time.
    void Update(float frameTime);

    Timer* FindByCallback(TimerCallback callback) const;
    bool RemoveByCallback(TimerCallback callback);
    // False, with nothing done, for a timer that is not in this list.
    bool Remove(Timer* timer);
    void RemoveEntry(Timer* timer);
    void RemoveAll();

    int32_t Count() const { return m_Timers.Count(); }
    uint32_t LastSerial() const { return m_uSerial; }

private:
    uint32_t m_uSerial = 0;
    SteppedList<Timer> m_Timers;
};
