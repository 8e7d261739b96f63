#include <gtest/gtest.h>

#include "Core/entry/AppEntry.h"
#include "platform/sys/SysSignal.h"
#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowFake.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/core_game/GameCoreFixture.h"

namespace
{
// The game as the window procedure sees it: only its quit requests count.
class QuitCounter final : public TAppGame
{
public:
    void ResetSwitches() override {}
    bool Startup() override { return true; }
    void Destroy() override {}
    void SetConsoleMode(bool) override {}
    void Run() override {}
    void Quit() override { ++quits; }
    bool IsRacing() override { return false; }
    bool IsNetworkGame() override { return false; }
    bool IsCountdownRunning() override { return false; }
    void RequestPause() override {}
    int quits = 0;
};

class PumpMessagesTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        wnd_SetBackend(&m_Window);
        ASSERT_TRUE(wnd_Init());
        m_pWindow = wnd_Create("pump", 64, 48, 0);
        m_Window.ClearRecords();
    }
    void TearDown() override
    {
        GameCoreTest::TearDown();
        wnd_ClearQuitRequest();
        wnd_Destroy(m_pWindow);
        wnd_Shutdown();
        wnd_SetBackend(nullptr);
    }
    void Queue(WndEventType type)
    {
        WndEvent event;
        event.type = type;
        event.window = m_pWindow;
        m_Window.QueueEvent(event);
    }
    WndFakeBackend m_Window;
    WndWindow* m_pWindow = nullptr;
    QuitCounter m_Game;
    ScopedGlobal<TAppGame*> m_UseGame{g_pAppGame, &m_Game};
};

// A quit signal taken by another pump (a renderer's restore wait, an input device's idle) before the
// game's own still ends the game.
TEST_F(PumpMessagesTest, AQuitAnotherPumpTookStillStopsTheGame)
{
    EnterState(GAMESTATE_UI);
    UiInit();
    sys_RequestQuit();
    wnd_PumpEvents();
    ASSERT_FALSE(sys_QuitSignalled()) << "the other pump took the signal";
    EXPECT_FALSE(kzGame::PumpMessages());
    EXPECT_EQ(kzGame::s_iRunning, 0);
    EXPECT_TRUE(kzGame::IsQuitting());
}

// The window procedure puts the window on top for a focus gained, off the top for one lost, and
// asks the game to quit for a close: what it did shows which events reached it.
TEST_F(PumpMessagesTest, EventsGoToTheWindowProcedureUntilTheQuitRequestWhichQuitsAndStops)
{
    EnterState(GAMESTATE_UI);
    UiInit();
    Queue(WndEventType::FocusGained);
    Queue(WndEventType::Close);
    Queue(WndEventType::Quit);
    Queue(WndEventType::FocusLost);
    EXPECT_FALSE(kzGame::PumpMessages());
    EXPECT_EQ(m_Window.Log(), "SetTopmost on\n");
    EXPECT_EQ(m_Game.quits, 1) << "the close reached the window procedure, the quit request did not";
    EXPECT_EQ(kzGame::s_iRunning, 0);
    EXPECT_TRUE(kzGame::IsQuitting());
    EXPECT_EQ(pMenuSystem, nullptr) << "quitting closed the front end";
    // Once stopped, the pump takes nothing more.
    EXPECT_FALSE(kzGame::PumpMessages());
    EXPECT_EQ(m_Window.Log(), "SetTopmost on\n");
    EXPECT_EQ(m_Window.PendingEventCount(), 1u);
}

TEST_F(PumpMessagesTest, AnEmptyQueueKeepsRunning)
{
    EXPECT_TRUE(kzGame::PumpMessages());
    EXPECT_FALSE(kzGame::IsQuitting());
    EXPECT_EQ(m_Window.Log(), "");
    EXPECT_EQ(m_Game.quits, 0);
}
}  // namespace
