#pragma once
// A frame held to a least length of wall time. Nothing else paces the game's frames (there is no
// vsync): a network game's machines wait out their fixed step, and a game without a fixed step
// waits out a sixtieth of a second, so that neither runs ahead nor spins a core.
#include <chrono>
#include <thread>

namespace kzGame
{
class FramePacer
{
public:
    using Clock = std::chrono::steady_clock;
    using NowFunction = Clock::time_point (*)();
    using SleepFunction = void (*)(Clock::time_point);

    // The wall clock and its sleep unless a test gives its own.
    explicit FramePacer(NowFunction now = &Clock::now, SleepFunction sleepUntil = &SleepUntil)
        : m_Now(now), m_SleepUntil(sleepUntil)
    {
    }

    // Waits until the frame begun at the last call has lasted `least`, then begins the next one. The
    // first call, a frame already that long, and a clock gone back to before the frame's start wait
    // for nothing; a long frame is not made up for by a short one after it.
    void Pace(Clock::duration least)
    {
        const Clock::time_point now = m_Now();
        if (m_bStarted && least > Clock::duration::zero() && now > m_Start && now < m_Start + least)
            m_SleepUntil(m_Start + least);
        m_Start = m_Now();
        m_bStarted = true;
    }
    void Pace(double leastSeconds)
    {
        Pace(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(leastSeconds)));
    }

private:
    static void SleepUntil(Clock::time_point due) { std::this_thread::sleep_until(due); }

    NowFunction m_Now;
    SleepFunction m_SleepUntil;
    Clock::time_point m_Start{};
    bool m_bStarted = false;
};

// The least length of a frame of a game without a fixed step.
inline constexpr double FREE_FRAME_SECONDS = 1.0 / 60.0;
}  // namespace kzGame
