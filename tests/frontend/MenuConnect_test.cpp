// The automatic launch's connect screen: the status line and the exit delay kept before the screen
// exists and shown by it at once after, the countdown to the exit, and an open that starts the
// launch at once (here a join that finds no session and gives up).
#include <gtest/gtest.h>

#include <string>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "frontend/FrontEndScreens.h"
#include "frontend/MenuConnect.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuPrimitives.h"
#include "gamedata/PlayerInfo.h"
#include "platform/fake/SysFake.h"
#include "platform/net/NetFake.h"
#include "tests/common/TempLog.h"
#include "tests/frontend/MenuScreenTest.h"

namespace
{
// The status text, the exit delay, the automatic launch and the table of screen makers are all
// static, so they outlive a test. SetUp and TearDown put them to neutral values around each one,
// and a test that changes further globals has to restore them itself, as the ScopedGlobal lines
// do. The manager owns the screen and makes it when Screen() first asks for it, which lets a test
// set things up before the screen exists.
class MenuConnectTest : public MenuScreenTest
{
protected:
    MenuConnectTest() : MenuScreenTest({.tag = "bkn_menu_connect", .strings = "STR_Back \"Back\"\n"}) {}

    void SetUp() override
    {
        MenuScreenTest::SetUp();
        // A failed ASSERT in the base's SetUp returns from that function only, so without this
        // check the rest would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        MenuConnect::SetStatusText("");
        MenuConnect::SetExitDelay(0.0f);
        // The maker has to be in the table before a test asks the manager for the screen. The one
        // it replaces is kept for TearDown to put back.
        m_pOldMaker = MenuManager::RegisterScreenMaker(MENUSCREEN_CONNECT, MenuConnect_Make);
        MakeManager(nullptr);
    }
    void TearDown() override
    {
        NetManager::DestroyInstance();
        // The launch tests leave an address or the server choice behind. If that stayed, the next
        // test's Open would start a launch of its own.
        net_ClearAutolaunch();
        kzGame::s_bNetworkGame = 0;
        MenuConnect::SetStatusText("");
        MenuConnect::SetExitDelay(0.0f);
        MenuScreenTest::TearDown();
        MenuManager::RegisterScreenMaker(MENUSCREEN_CONNECT, m_pOldMaker);
    }
    void WriteGameFiles() override
    {
        const std::string wasted = "WASTED_SELF \"%1 ate it\"\n";
        m_Folders.WriteGame("assets/text/wasted_UK.txt", std::vector<uint8_t>(wasted.begin(), wasted.end()));
    }
    MenuConnect* Screen()
    {
        // The cast gives null when the manager has no such screen or one of another class, which
        // is why the tests assert the result before using it.
        return dynamic_cast<MenuConnect*>(m_pManager->GetScreen(MENUSCREEN_CONNECT));
    }
    // The countdown does not change the game state itself: it queues a delayed request, and that
    // task in the list is what shows the exit was asked for.
    bool ExitRequested() const { return m_Tasks.FindById(TASK_DELAYED_STATE_REQUEST) != nullptr; }

    MenuScreenMaker m_pOldMaker = nullptr;
};

TEST_F(MenuConnectTest, TheFactoryMakesTheConnectScreenForType25)
{
    // The game's makers for the test's length only: the table outlives the test.
    MenuScreenMaker old[MENUSCREEN_TYPE_COUNT];
    // FrontEnd_RegisterScreens writes to the shared table, so every entry is saved first and put
    // back before any screen is made.
    for (int32_t type = 0; type < MENUSCREEN_TYPE_COUNT; ++type)
        old[type] = MenuManager::GetScreenMaker(type);
    FrontEnd_RegisterScreens();
    EXPECT_EQ(MenuManager::GetScreenMaker(MENUSCREEN_CONNECT), &MenuConnect_Make);
    for (int32_t type = 0; type < MENUSCREEN_TYPE_COUNT; ++type)
        MenuManager::RegisterScreenMaker(type, old[type]);
    MenuTiledBackground* frame = m_pManager->GetFrameBackground();
    // Hidden beforehand, so that a clear flag further down can only come from the making of the
    // screen. A missing frame is reported by the assertion there.
    if (frame != nullptr)
        frame->SetFlags(MENUNODE_HIDDEN);
    MenuConnect* screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(MenuConnect::GetLive(), screen);
    ASSERT_NE(screen->GetLabel(), nullptr);
    EXPECT_FLOAT_EQ(screen->GetLabel()->GetX(), 0.0f);
    EXPECT_FLOAT_EQ(screen->GetLabel()->GetY(), MENUCONNECT_STATUS_Y);
    EXPECT_FLOAT_EQ(screen->GetLabel()->GetZ(), MENUCONNECT_STATUS_Z);
    EXPECT_EQ(Children<MenuPicture>(*screen).size(), 1u) << "the background picture";
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->TestFlags(MENUNODE_HIDDEN), 0u) << "the screen shows the frame background";
    // The manager's end takes the screen with it, so the pointer in screen must not be used after
    // this.
    m_pManager.reset();
    EXPECT_EQ(MenuConnect::GetLive(), nullptr) << "the screen's end clears the live record";
}

TEST_F(MenuConnectTest, TheStatusLineIsKeptAndShownAtOnceAndCutToItsBuffer)
{
    // Set while no screen exists: the text has to wait in the static buffer until Screen() makes
    // one.
    MenuConnect::SetStatusText("Creating server...");
    MenuConnect* screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(MenuConnect::GetStatusText(), "Creating server...");
    MenuConnect::SetStatusText("Connecting to 127.0.0.1");
    EXPECT_STREQ(screen->GetLabel()->GetText(), "Connecting to 127.0.0.1") << "the live screen shows it at once";

    // Longer than the buffer on purpose. The last place is the terminator's, so
    // MENUCONNECT_STATUS_SIZE - 1 characters remain, in the kept text and in the label alike.
    const std::string longText(400, 'x');
    MenuConnect::SetStatusText(longText.c_str());
    EXPECT_EQ(std::string(MenuConnect::GetStatusText()), longText.substr(0, MENUCONNECT_STATUS_SIZE - 1));
    EXPECT_EQ(std::string(screen->GetLabel()->GetText()), longText.substr(0, MENUCONNECT_STATUS_SIZE - 1));
    // Null counts as an empty line.
    MenuConnect::SetStatusText(nullptr);
    EXPECT_STREQ(MenuConnect::GetStatusText(), "");
}

TEST_F(MenuConnectTest, TheCountdownEndsTheProgramOnlyWhenItRunsOut)
{
    struct Case
    {
        const char* what;
        float delay;
        int steps;  // of 0.5 s
        bool exit;
    };
    // Steps of 0.5 s are exact in a float, so 5 s has exactly 0.5 left after nine steps and
    // reaches 0 on the tenth. With 0.25 the first step overshoots, and the countdown must still
    // read 0 afterwards, not -0.25.
    const Case cases[] = {
        {"5 s: not yet after 4.5 s", 5.0f, 9, false},
        {"5 s: after 5 s", 5.0f, 10, true},
        {"a delay of 0 never ends it", 0.0f, 40, false},
        {"a short delay", 0.25f, 1, true},
    };
    MenuConnect* screen = Screen();
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases)
    {
        // A request left by the case before would make ExitRequested() true for a case that
        // expects none.
        m_Tasks.RemoveAll();
        MenuConnect::SetExitDelay(c.delay);
        EXPECT_FLOAT_EQ(screen->GetCountdown(), c.delay) << c.what << ": the live screen takes it at once";
        for (int i = 0; i < c.steps; ++i)
            screen->Update(0.5f);
        EXPECT_EQ(ExitRequested(), c.exit) << c.what;
        if (c.exit)
        {
            const Task* task = m_Tasks.FindById(TASK_DELAYED_STATE_REQUEST);
            EXPECT_FLOAT_EQ(task->m_fTimeout, MENUCONNECT_EXIT_FADE) << c.what;
            EXPECT_FLOAT_EQ(screen->GetCountdown(), 0.0f) << c.what;
            // Once: the countdown stays at 0.
            m_Tasks.RemoveAll();
            screen->Update(0.5f);
            EXPECT_FALSE(ExitRequested()) << c.what;
        }
    }
}

TEST_F(MenuConnectTest, TheExitStateFollowsTheDelayAndItsFade)
{
    struct Case
    {
        float delay;
        float exitAt;  // seconds after the delay was set; 0: never within the run
    };
    // Each exit time is the delay plus 0.8 s of fade: 5.0 gives 5.8 and 1.0 gives 1.8.
    const Case cases[] = {{5.0f, 5.8f}, {1.0f, 1.8f}, {0.0f, 0.0f}};
    constexpr float FRAME = 0.05f;
    constexpr int FRAMES = 400;  // 20 s
    MenuConnect* screen = Screen();
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases)
    {
        m_Tasks.RemoveAll();
        // The case before may have left GAMESTATE_EXIT here, which would end the loop on its first
        // frame with a time of 0.05.
        kzGame::s_iRequestedState = GAMESTATE_UI;
        MenuConnect::SetExitDelay(c.delay);
        float requestedAt = 0.0f;
        // A requestedAt of 0 stands for "not yet". Frames count from 1, so a real time cannot be
        // mistaken for it.
        for (int frame = 1; frame <= FRAMES && requestedAt == 0.0f; ++frame)
        {
            // The screen queues the request and the task list then runs it down, so both must be
            // updated for the state to change. The two frames of tolerance below allow for this
            // hand-over and for rounding in the repeated 0.05 steps.
            screen->Update(FRAME);
            m_Tasks.Update(FRAME);
            if (kzGame::s_iRequestedState == GAMESTATE_EXIT)
                requestedAt = float(frame) * FRAME;
        }
        if (c.exitAt == 0.0f)
            EXPECT_EQ(requestedAt, 0.0f) << "a delay of " << c.delay << " asked for the exit";
        else
            EXPECT_NEAR(requestedAt, c.exitAt, 2.0f * FRAME) << "delay " << c.delay;
    }
}

TEST_F(MenuConnectTest, OpenStartsTheLaunchAndAFailedJoinCountsDownItsDelay)
{
    NetFakeNetwork net;
    SysFakeSleeper sleeper;
    ScopedGlobal<SysSleeper*> useSleeper(g_pSysSleeper, &sleeper);
    PlayerInfo* local = new PlayerInfo;
    m_pDb->m_Players.Append(local);
    ScopedGlobal<PlayerInfo*> useLocal(kzGame::s_pLocalPlayer, local);
    NetManager::CreateInstance();
    MenuConnect::SetStatusText("before");
    ASSERT_TRUE(net_SetAutolaunchAddr("127.0.0.1"));

    MenuConnect* screen = Screen();
    ASSERT_NE(screen, nullptr);
    TempLog log;
    screen->Open();
    EXPECT_TRUE(pMenuDoors == nullptr || pMenuDoors->IsOpen()) << "the launch waits for the doors";
    EXPECT_EQ(log.Count("NET: Giving up looking for sessions\n"), 1) << log.Text();
    EXPECT_EQ(log.Count("NET: Autolaunch client failed to connect\n"), 1);
    // No Update has run since Open, so the launch failed and set both the text and the delay
    // before Open returned.
    EXPECT_STREQ(screen->GetLabel()->GetText(), "Couldn't connect to game");
    EXPECT_FLOAT_EQ(screen->GetCountdown(), NET_AUTOLAUNCH_EXIT_DELAY);
    EXPECT_EQ(net.Count(NetFakeCall::Join), 0u);

    // Nine half seconds must leave time over and the tenth must use it up, so these counts hold
    // for a NET_AUTOLAUNCH_EXIT_DELAY above 4.5 s and up to 5 s. Change them together.
    for (int i = 0; i < 9; ++i)
        screen->Update(0.5f);
    EXPECT_FALSE(ExitRequested());
    screen->Update(0.5f);
    EXPECT_TRUE(ExitRequested());
}

TEST_F(MenuConnectTest, WithoutALaunchOpenLeavesTheNetworkAlone)
{
    NetFakeNetwork net;
    SysFakeSleeper sleeper;
    ScopedGlobal<SysSleeper*> useSleeper(g_pSysSleeper, &sleeper);
    MenuConnect::SetStatusText("Waiting");
    MenuConnect::SetExitDelay(3.0f);
    MenuConnect* screen = Screen();
    ASSERT_NE(screen, nullptr);
    TempLog log;
    screen->Open();
    EXPECT_EQ(log.Count("NET: Connect screen opened without an automatic launch\n"), 1) << log.Text();
    // Not one network call may be recorded, not even a search for sessions.
    EXPECT_TRUE(net.Records().empty()) << net.Log();
    // What was kept before the screen opened shows.
    EXPECT_STREQ(screen->GetLabel()->GetText(), "Waiting");
    EXPECT_FLOAT_EQ(screen->GetCountdown(), 3.0f);
}

TEST_F(MenuConnectTest, AFailedHostLaunchShowsItsStatusAndReplacesTheKeptDelay)
{
    NetFakeNetwork net;
    SysFakeSleeper sleeper;
    ScopedGlobal<SysSleeper*> useSleeper(g_pSysSleeper, &sleeper);
    // Differs from the launch's own delay, so the last check can tell which of the two is
    // counting.
    MenuConnect::SetExitDelay(2.0f);
    MenuConnect* screen = Screen();
    ASSERT_NE(screen, nullptr);
    // A host's launch whose hosting fails: the status it writes shows and its delay replaces the one
    // kept.
    net_SetAutolaunchServer();
    // The failure has to be waiting before Open, because Open does the hosting.
    net.FailNext(NetFakeCall::Host, NetResult::Failed);
    NetManager::CreateInstance();
    TempLog log;
    screen->Open();
    EXPECT_EQ(log.Count("NET: Autolaunch server failed\n"), 1) << log.Text();
    EXPECT_STREQ(screen->GetLabel()->GetText(), "Couldn't create server");
    EXPECT_FLOAT_EQ(screen->GetCountdown(), NET_AUTOLAUNCH_EXIT_DELAY);
}
}  // namespace
