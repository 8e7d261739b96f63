#pragma once
// A look inside the running main loop: the loop pumps the window system's messages before every
// tick, and the pump asks the system once for a message it does not have. The recording window
// back end, installed and started for the watch's length, runs the test's check at that moment.
#include <functional>
#include <utility>

#include "platform/window/Window.h"
#include "platform/window/WindowFake.h"

class FrameWatchWindow final : public WndFakeBackend
{
public:
    explicit FrameWatchWindow(std::function<void()> onFrame) : m_OnFrame(std::move(onFrame)) {}
    bool PollSystemEvent(WndEvent& event, const void*& system) override
    {
        const bool got = WndFakeBackend::PollSystemEvent(event, system);
        if (!got && m_OnFrame)
            m_OnFrame();
        return got;
    }

private:
    std::function<void()> m_OnFrame;
};

// Put up before anything opens a window (a start-up with a display) and kept until it is gone.
class FrameWatch
{
public:
    explicit FrameWatch(std::function<void()> onFrame) : m_Window(std::move(onFrame))
    {
        wnd_SetBackend(&m_Window);
        wnd_Init();
    }
    ~FrameWatch()
    {
        while (m_Window.InitCount() > 0)
            wnd_Shutdown();
        wnd_SetBackend(nullptr);
    }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

private:
    FrameWatchWindow m_Window;
};
