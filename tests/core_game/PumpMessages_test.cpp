#include <gtest/gtest.h>

#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowFake.h"
#include "tests/core_game/GameCoreFixture.h"

namespace
{
class PumpMessagesTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        wnd_SetBackend(&m_Window);
        ASSERT_TRUE(wnd_Init());
        s_Dispatched.clear();
        kzGame::s_pfnDispatch = [](const WndEvent& event) { s_Dispatched.push_back(event.type); };
    }
    void TearDown() override
    {
        GameCoreTest::TearDown();
        wnd_ClearQuitRequest();
        wnd_Shutdown();
        wnd_SetBackend(nullptr);
    }
    static void Queue(WndFakeBackend& window, WndEventType type)
    {
        WndEvent event;
        event.type = type;
        window.QueueEvent(event);
    }
    WndFakeBackend m_Window;
    static inline std::vector<WndEventType> s_Dispatched;
};

TEST_F(PumpMessagesTest, EventsGoToTheWindowProcedureUntilTheQuitRequestWhichQuitsAndStops)
{
    EnterState(GAMESTATE_UI);
    UiInit();
    Queue(m_Window, WndEventType::KeyDown);
    Queue(m_Window, WndEventType::Close);
    Queue(m_Window, WndEventType::Quit);
    Queue(m_Window, WndEventType::KeyUp);
    EXPECT_FALSE(kzGame::PumpMessages());
    EXPECT_EQ(s_Dispatched, (std::vector<WndEventType>{WndEventType::KeyDown, WndEventType::Close}));
    EXPECT_EQ(kzGame::s_iRunning, 0);
    EXPECT_TRUE(kzGame::IsQuitting());
    EXPECT_EQ(kzGame::s_pMenuManager, nullptr) << "quitting closed the front end";
    // Once stopped, the pump takes nothing more.
    EXPECT_FALSE(kzGame::PumpMessages());
    EXPECT_EQ(s_Dispatched.size(), 2u);
}

TEST_F(PumpMessagesTest, AnEmptyQueueKeepsRunning)
{
    EXPECT_TRUE(kzGame::PumpMessages());
    EXPECT_FALSE(kzGame::IsQuitting());
    EXPECT_TRUE(s_Dispatched.empty());
}
}  // namespace
