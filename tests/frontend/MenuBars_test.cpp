// The frame's bars: the message bar's ring, its states and what it shows (messages of screens that
// are gone are skipped, a repeated text only stays up a little longer), the title bar's two labels,
// the pointer that follows the input manager and is never hit, and the name-entry popup's slide,
// focus and default enter callback.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/PlayerInfo.h"
#include "library/input/TInputManager.h"
#include "platform/input/InputFake.h"
#include "tests/frontend/MenuFrameTest.h"

namespace
{
// ---------------------------------------------------------------------------------------------------
// The message bar without a manager: every message counts as the current screen's.

class MessageBarTest : public MenuFrameTest
{
protected:
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        bar = std::make_unique<MenuMessageBar>(nullptr);
        bar->SetPosition(670.0f, 80.0f, 1.0f);
        scene.AddChild(bar.get());
    }
    void TearDown() override
    {
        bar.reset();
        MenuFrameTest::TearDown();
    }
    // Steps until the bar is idle again, noting each text it puts up and each state it passes.
    void RunOut(std::vector<std::string>* shown, std::vector<int32_t>* states = nullptr)
    {
        std::string last = bar->GetShownText().GetText();
        int32_t state = bar->GetState();
        if (states)
            states->push_back(state);
        ASSERT_TRUE(StepUntil([&] {
            if (bar->GetState() != state)
            {
                state = bar->GetState();
                if (states)
                    states->push_back(state);
            }
            if (bar->GetShownText() != last.c_str())
            {
                last = bar->GetShownText().GetText();
                if (bar->GetState() == MENUBAR_SHOWING)
                    shown->push_back(last);
            }
            return bar->IsIdle();
        }));
    }

    std::unique_ptr<MenuMessageBar> bar;
};

TEST_F(MessageBarTest, OfElevenMessagesPostedAtOnceTheEleventhIsDropped)
{
    std::vector<std::string> posted;
    for (int i = 1; i <= 10; ++i)
    {
        posted.push_back("message " + std::to_string(i));
        EXPECT_EQ(bar->Post(nullptr, posted.back().c_str(), 0.2f, false), i);
    }
    EXPECT_EQ(bar->Post(nullptr, "message 11", 0.2f, false), 0);
    // Nothing empty is queued either: it would read as a free slot.
    EXPECT_EQ(bar->Post(nullptr, "", 0.2f, false), 0);
    EXPECT_EQ(bar->Post(nullptr, nullptr, 0.2f, false), 0);

    bar->Show(nullptr, "message 12", 0.2f, false);  // slides in; the ring is still full
    std::vector<std::string> shown;
    RunOut(&shown);
    EXPECT_EQ(shown, posted);
    // Read slots are free again.
    EXPECT_EQ(bar->Post(nullptr, "again", 0.2f, false), 1);
}

TEST_F(MessageBarTest, StatesRunIdleSlidingInShowingSlidingOutIdle)
{
    EXPECT_TRUE(bar->IsIdle());
    bar->Show(nullptr, "Game saved", 0.5f, true);
    std::vector<std::string> shown;
    std::vector<int32_t> states;
    RunOut(&shown, &states);
    EXPECT_EQ(states, (std::vector<int32_t>{MENUBAR_SLIDING_IN, MENUBAR_SHOWING, MENUBAR_SLIDING_OUT, MENUBAR_IDLE}));
    EXPECT_EQ(shown, std::vector<std::string>{"Game saved"});
    EXPECT_EQ(bar->GetLabelColour(), MENUBAR_RED);
    EXPECT_STREQ(bar->GetLabel()->GetText(), " ");
    EXPECT_FLOAT_EQ(bar->GetX(), 670.0f);

    // It comes to rest where it shows, whatever the frame rate did to the glide.
    bar->Show(nullptr, "again", 0.5f, false);
    ASSERT_TRUE(StepUntil([&] { return bar->GetState() == MENUBAR_SHOWING; }, 2000, 0.033f));
    EXPECT_FLOAT_EQ(bar->GetX(), 140.0f);
    EXPECT_FLOAT_EQ(bar->GetY(), 80.0f);
    EXPECT_FLOAT_EQ(bar->GetZ(), 1.0f);
}

TEST_F(MessageBarTest, AMessageIsShownForItsSecondsInItsColour)
{
    bar->Show(nullptr, "Not enough credits", 1.0f, true);
    bar->Post(nullptr, "Bought", 1.0f, false);
    ASSERT_TRUE(StepUntil([&] { return bar->GetShownText() == "Not enough credits"; }));
    EXPECT_EQ(bar->GetLabelColour(), MENUBAR_RED);
    EXPECT_STREQ(bar->GetLabel()->GetText(), "Not enough credits");
    int frames = 0;
    ASSERT_TRUE(StepUntil([&] {
        ++frames;
        return bar->GetShownText() == "Bought";
    }));
    // One second at 0.02 s a frame, and the frame that takes the next message.
    EXPECT_NEAR(frames, 52, 2);
    EXPECT_EQ(bar->GetLabelColour(), MENUBAR_GREEN);
}

struct RepeatCase
{
    const char* what;
    const char* second;
    float secondsShown;  // the time the second message starts with
    const char* label;   // what the label then shows
};

TEST_F(MessageBarTest, TheSameTextAgainShowsForATenthOfItsSeconds)
{
    const RepeatCase cases[] = {
        {"same text", "Car bought", 0.2f, "Car bought"},
        {"same text, other case", "CAR BOUGHT", 0.2f, "Car bought"},
        {"other text", "Car sold", 2.0f, "Car sold"},
    };
    for (const RepeatCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        bar->Show(nullptr, "Car bought", 2.0f, false);
        bar->Post(nullptr, c.second, 2.0f, true);
        ASSERT_TRUE(StepUntil([&] { return bar->GetState() == MENUBAR_SHOWING && bar->GetTimeLeft() > 1.9f; }));
        // The first message's time runs out; the frame after takes the second.
        ASSERT_TRUE(StepUntil([&] { return bar->GetTimeLeft() <= 0.0f; }));
        Step();
        EXPECT_NEAR(bar->GetTimeLeft(), c.secondsShown, 1e-4f);
        EXPECT_STREQ(bar->GetLabel()->GetText(), c.label);
        EXPECT_EQ(bar->GetLabelColour(), MENUBAR_RED);
        std::vector<std::string> ignored;
        RunOut(&ignored);
    }
}

TEST_F(MessageBarTest, AMessageForABarOnItsWayOutTurnsItBack)
{
    bar->Show(nullptr, "first", 0.1f, false);
    ASSERT_TRUE(StepUntil([&] { return bar->GetState() == MENUBAR_SLIDING_OUT; }));
    Step();
    bar->Show(nullptr, "second", 0.1f, false);
    EXPECT_EQ(bar->GetState(), MENUBAR_SLIDING_IN);
    ASSERT_TRUE(StepUntil([&] { return bar->GetShownText() == "second"; }));
    EXPECT_EQ(bar->GetState(), MENUBAR_SHOWING);
}

TEST_F(MessageBarTest, WithoutATaskListTheBarStillComesAndGoes)
{
    ScopedGlobal<TaskList*> noTasks(kzGame::s_pTaskList, nullptr);
    bar->Show(nullptr, "no glides", 0.1f, false);
    EXPECT_EQ(bar->GetState(), MENUBAR_SHOWING);
    EXPECT_FLOAT_EQ(bar->GetX(), 140.0f);
    std::vector<std::string> shown;
    RunOut(&shown);
    EXPECT_EQ(shown, std::vector<std::string>{"no glides"});
    EXPECT_FLOAT_EQ(bar->GetX(), 670.0f);
}

TEST_F(MessageBarTest, TheBarCoversTheWholeFrameForTheHitTest)
{
    MenuBounds b;
    bar->GetBounds(&b);
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.w, 1025);
    EXPECT_EQ(b.h, 512);
}

// ---------------------------------------------------------------------------------------------------
// The message bar of a manager: a message counts for the screen that was current when it came.

MenuPage* g_pScreens[2] = {};
MenuPage* MakeFirst(MenuManager*)
{
    return g_pScreens[0] = new TMenu();
}
MenuPage* MakeSecond(MenuManager*)
{
    return g_pScreens[1] = new TMenu();
}

class ManagedBarTest : public MenuFrameTest
{
protected:
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        manager = std::make_unique<MenuFrameManager>();
        // The screens show the frame; these test pages do not.
        (*manager)->GetFrameBackground()->ClearFlags(MENUNODE_HIDDEN);
    }
    void TearDown() override
    {
        manager.reset();
        g_pScreens[0] = g_pScreens[1] = nullptr;
        MenuFrameTest::TearDown();
    }
    void Frame(float dt = 0.02f)
    {
        tasks.Update(dt);
        (*manager)->Update(dt);
        // Every text the bar puts up, in order.
        MenuMessageBar* bar = (*manager)->GetMessageBar();
        if (bar->GetState() == MENUBAR_SHOWING && (shown.empty() || shown.back() != bar->GetShownText().GetText()))
            shown.push_back(bar->GetShownText().GetText());
    }
    bool Open(int32_t type, MenuPage** screen)
    {
        MenuManager& m = **manager;
        m.OpenScreen(type);
        for (int i = 0; i < 2000 && (m.GetCurrentScreen() != *screen || *screen == nullptr ||
                                     m.GetTransitionState() != MENUTRANSITION_IDLE);
             ++i)
            Frame();
        return *screen != nullptr && m.GetCurrentScreen() == *screen;
    }

    ScopedScreenMaker firstMaker{MENUSCREEN_CREDITS, MakeFirst};
    ScopedScreenMaker secondMaker{MENUSCREEN_OPTIONS, MakeSecond};
    std::unique_ptr<MenuFrameManager> manager;
    std::vector<std::string> shown;
};

TEST_F(ManagedBarTest, AMessageOfAScreenThatIsNoLongerCurrentIsSkipped)
{
    MenuManager* menu = &**manager;
    ASSERT_NE(menu->GetScreen(MENUSCREEN_OPTIONS), nullptr);
    ASSERT_TRUE(Open(MENUSCREEN_CREDITS, &g_pScreens[0]));
    MenuMessageBar* bar = menu->GetMessageBar();
    ASSERT_NE(bar, nullptr);
    bar->Show(menu->GetCurrentScreen(), "for the first screen", 30.0f, false);
    bar->Post(g_pScreens[0], "also for the first screen", 3.0f, false);
    bar->Post(g_pScreens[1], "for the second screen", 3.0f, false);
    for (int i = 0; i < 2000 && bar->GetShownText() != "for the first screen"; ++i)
        Frame();
    ASSERT_EQ(bar->GetShownText(), "for the first screen");
    EXPECT_EQ(bar->GetScreen(), g_pScreens[0]);

    // The first screen goes while its message shows: its time is cut short, its other message is
    // skipped, and the second screen's shows.
    ASSERT_TRUE(Open(MENUSCREEN_OPTIONS, &g_pScreens[1]));
    for (int i = 0; i < 2000 && !bar->IsIdle(); ++i)
        Frame();
    EXPECT_TRUE(bar->IsIdle());
    EXPECT_EQ(shown, (std::vector<std::string>{"for the first screen", "for the second screen"}));
}

// ---------------------------------------------------------------------------------------------------
// The title bar

TEST_F(MenuFrameTest, TheTitleBarShowsOneOfItsTwoLabels)
{
    MenuTitleBar title;
    EXPECT_EQ(title.GetControlType(), MENU_CONTROL_IMAGE);
    title.SetText("Garage");
    EXPECT_STREQ(title.GetTitleLabel()->GetText(), "Garage");
    EXPECT_STREQ(title.GetSmallLabel()->GetText(), "Garage");
    EXPECT_FLOAT_EQ(title.GetTitleLabel()->GetFadeRate(), 0.8f);

    struct Case
    {
        void (MenuTitleBar::*use)();
        bool small;
    };
    for (const Case& c : {Case{&MenuTitleBar::UseSmallFont, true}, Case{&MenuTitleBar::UseTitleFont, false},
                          Case{&MenuTitleBar::UseSmallFont, true}})
    {
        (title.*c.use)();
        EXPECT_EQ(title.IsSmallFontShown(), c.small);
        EXPECT_EQ(title.GetSmallLabel()->TestFlags(MENUNODE_HIDDEN) == 0, c.small);
        EXPECT_EQ(title.GetTitleLabel()->TestFlags(MENUNODE_HIDDEN) == 0, !c.small);
    }
    // A new text comes up in the title font.
    title.SetText("Options");
    EXPECT_FALSE(title.IsSmallFontShown());
    EXPECT_EQ(title.GetTitleLabel()->TestFlags(MENUNODE_HIDDEN), 0u);
}

// ---------------------------------------------------------------------------------------------------
// The pointer

class PointerTest : public MenuFrameTest
{
protected:
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        inp_SetBackend(&input);
        inputManager = std::make_unique<TInputManager>(nullptr, true);
        inputManager->EnableMouseAxes(true);
    }
    void TearDown() override
    {
        inputManager.reset();
        inp_SetBackend(nullptr);
        MenuFrameTest::TearDown();
    }
    InpFakeBackend input;
    std::unique_ptr<TInputManager> inputManager;
};

TEST_F(PointerTest, ThePointerFollowsTheInputManagerAndIsNeverHit)
{
    ScopedGlobal<float> wide(kzGame::s_fScreenScaleX, 2.0f);
    ScopedGlobal<float> tall(kzGame::s_fScreenScaleY, 1.5f);
    MenuPointer pointer(inputManager.get());
    scene.AddChild(&pointer);

    input.MoveMouse(40, -30);
    inputManager->Poll(0.02f);
    const float cx = inputManager->GetCursorX(), cy = inputManager->GetCursorY();
    Step();
    EXPECT_FLOAT_EQ(pointer.GetX(), cx * 2.0f);
    EXPECT_FLOAT_EQ(pointer.GetY(), (cy - 32.0f) * 1.5f);
    EXPECT_FLOAT_EQ(pointer.GetZ(), MENUPOINTER_DEPTH);
    EXPECT_EQ(pointer.TestFlags(MENUNODE_TARGET), 0u);

    // Even the drag-all switch, which makes every node a target, finds no pointer over its own
    // picture.
    scene.SetDragAll(true);
    scene.SetPointer(pointer.GetX() + 10.0f, pointer.GetY() + 10.0f);
    MenuScene::ResetHit();
    Step();
    EXPECT_EQ(MenuScene::s_pHitNode, nullptr);
    scene.SetDragAll(false);

    // A marker on it turns by -0.08 radians each update.
    MenuSkull marker;
    marker.SetSpin(0.0f);
    pointer.AddChild(&marker);
    Step();
    Step();
    Mat34 m;
    marker.GetMatrix(&m);
    EXPECT_NEAR(std::atan2(m.rot.m[0][1], m.rot.m[0][0]), -0.16f, 1e-4f);
    marker.Detach();
    pointer.Detach();
}

// ---------------------------------------------------------------------------------------------------
// The name-entry popup

// A control that notes when it loses the focus.
class FocusNote : public MenuControl
{
public:
    int32_t GetControlType() const override { return MENU_CONTROL_LABEL; }
    void LoseFocus() override { ++lost; }
    int lost = 0;
};

class PopupTest : public MenuFrameTest
{
protected:
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        popup = std::make_unique<MenuInputPopup>();
        scene.AddChild(popup.get());
    }
    void TearDown() override
    {
        popup.reset();
        MenuFrameTest::TearDown();
    }
    std::unique_ptr<MenuInputPopup> popup;
};

TEST_F(PopupTest, ThePopupSlidesInTakesTheFocusAndSlidesOut)
{
    EXPECT_TRUE(popup->IsHidden());
    EXPECT_EQ(popup->TestFlags(MENUNODE_DRAW), 0u);
    EXPECT_FLOAT_EQ(popup->GetX(), -700.0f);
    EXPECT_FLOAT_EQ(popup->GetY(), 240.0f);
    EXPECT_FLOAT_EQ(popup->GetZ(), 2.0f);
    EXPECT_EQ(popup->GetTextBox()->GetCapacity(), 15);

    FocusNote other;
    MenuControl::s_pFocused = &other;
    popup->Show();
    EXPECT_EQ(popup->GetState(), MENUBAR_SLIDING_IN);
    EXPECT_NE(popup->TestFlags(MENUNODE_DRAW), 0u);
    // Each frame it covers 0.2 x 30 x dt of the way left.
    Step(0.02f);
    EXPECT_NEAR(popup->GetX(), -700.0f + 0.12f * 700.0f, 1e-3f);
    ASSERT_TRUE(StepUntil([&] { return popup->GetState() == MENUBAR_SHOWING; }));
    EXPECT_FLOAT_EQ(popup->GetX(), 0.0f);
    EXPECT_EQ(MenuControl::s_pFocused, popup->GetTextBox());
    EXPECT_EQ(other.lost, 1);

    popup->Dismiss();
    EXPECT_EQ(popup->GetState(), MENUBAR_SLIDING_OUT);
    EXPECT_EQ(MenuControl::s_pFocused, nullptr);
    ASSERT_TRUE(StepUntil([&] { return popup->IsHidden(); }));
    EXPECT_FLOAT_EQ(popup->GetX(), -700.0f);
    EXPECT_EQ(popup->TestFlags(MENUNODE_DRAW), 0u);
    // Dismissing a hidden popup changes nothing.
    popup->Dismiss();
    EXPECT_TRUE(popup->IsHidden());
}

TEST_F(PopupTest, ALongFrameNeverCarriesThePopupPastItsTarget)
{
    popup->Show();
    Step(0.5f);
    EXPECT_LE(popup->GetX(), 0.0f);
    EXPECT_GE(popup->GetX(), -700.0f);
    ASSERT_TRUE(StepUntil([&] { return popup->GetState() == MENUBAR_SHOWING; }, 10, 0.5f));
    EXPECT_FLOAT_EQ(popup->GetX(), 0.0f);
}

TEST_F(PopupTest, HideNowHidesFromEveryState)
{
    struct Case
    {
        const char* what;
        int frames;  // after Show
        bool dismiss;
    };
    for (const Case& c : {Case{"sliding in", 2, false}, Case{"shown", 200, false}, Case{"sliding out", 200, true}})
    {
        SCOPED_TRACE(c.what);
        popup->Show();
        for (int i = 0; i < c.frames; ++i)
            Step();
        if (c.dismiss)
            popup->Dismiss();
        if (!c.dismiss && c.frames > 100)
        {
            ASSERT_EQ(MenuControl::s_pFocused, popup->GetTextBox());
        }
        popup->HideNow();
        EXPECT_TRUE(popup->IsHidden());
        EXPECT_FLOAT_EQ(popup->GetX(), -700.0f);
        EXPECT_FLOAT_EQ(popup->GetY(), 240.0f);
        EXPECT_EQ(popup->TestFlags(MENUNODE_DRAW), 0u);
        EXPECT_EQ(MenuControl::s_pFocused, nullptr);
        // It stays put.
        Step();
        EXPECT_FLOAT_EQ(popup->GetX(), -700.0f);
    }
}

intptr_t g_EnteredUser = 0;
void NoteEnter(intptr_t user)
{
    g_EnteredUser = user;
}

TEST_F(PopupTest, EnterNamesTheLocalPlayerUnlessTheScreenTakesIt)
{
    PlayerInfo player;
    ScopedGlobal<PlayerInfo*> local(kzGame::s_pLocalPlayer, &player);
    popup->Show();
    ASSERT_TRUE(StepUntil([&] { return popup->GetState() == MENUBAR_SHOWING; }));
    popup->GetTextBox()->SetText("Max Damage");
    popup->GetTextBox()->HandleKey(MENUKEY_ENTER);
    EXPECT_STREQ(player.m_DriverName.GetText(), "Max Damage");
    EXPECT_EQ(popup->GetState(), MENUBAR_SLIDING_OUT);

    // A screen's own callback takes Enter instead; null gives the default back.
    popup->SetEnterCallback(NoteEnter, 77);
    popup->Show();
    popup->GetTextBox()->SetText("Other");
    popup->GetTextBox()->HandleKey(MENUKEY_ENTER);
    EXPECT_EQ(g_EnteredUser, 77);
    EXPECT_STREQ(player.m_DriverName.GetText(), "Max Damage");
    EXPECT_EQ(popup->GetState(), MENUBAR_SLIDING_IN);

    popup->SetEnterCallback(nullptr);
    popup->GetTextBox()->HandleKey(MENUKEY_ENTER);
    EXPECT_STREQ(player.m_DriverName.GetText(), "Other");
    EXPECT_EQ(popup->GetState(), MENUBAR_SLIDING_OUT);
}
}  // namespace
