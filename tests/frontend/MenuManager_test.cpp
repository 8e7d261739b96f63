// The menu manager driven through the input manager over the scripted input back end: the screen
// factory and its cache, the switch behind the doors, the history that back walks, keys to the
// focused control, presses and clicks through the pointer, the menu sounds, the hidden switches, the
// title screen's hand-over, the modal dialog's nested ticks and the front end's log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/input/TInputManager.h"
#include "library/sound/SoundMessages.h"
#include "platform/input/InputFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuFrameTest.h"

namespace
{
// These codes go into the fake keyboard, and the same numbers come out in HandleKey, so one
// constant serves both to press a key and to check what a control received.
constexpr uint8_t KEY_ESCAPE = 0x01;
constexpr uint8_t KEY_A = 0x1E;
constexpr uint8_t KEY_LEFT_CONTROL = 0x1D;
constexpr uint8_t KEY_UP = 0xC8;
constexpr uint8_t KEY_DOWN = 0xD0;
// Seconds per frame. The frame counts below are chosen against it: 500 frames are 10 seconds, 20
// frames are 0.4.
constexpr float FRAME = 0.02f;
// The fake mouse moves the cursor this far (menu units) a count.
constexpr float UNITS_PER_COUNT = 0.64f;

// --- what the manager plays ---------------------------------------------------------------------

struct Played
{
    std::string name;
    uint32_t message;
};
// The position of a name in this list is the sample number that FindSample hands out, and Play2D
// turns the number back into the name. It must not be cleared under a living manager, which may
// still hold numbers from it.
std::vector<std::string> g_SampleNames;
std::vector<Played> g_Played;

// Stands in for the sound bank. A name asked for the first time is added, so any name but "none"
// is found, and the same name gives the same number again.
int32_t FindSample(const char* name)
{
    const std::string n = name != nullptr ? name : "";
    if (n == "none")
        return -1;
    for (size_t i = 0; i < g_SampleNames.size(); ++i)
        if (g_SampleNames[i] == n)
            return int32_t(i);
    g_SampleNames.push_back(n);
    return int32_t(g_SampleNames.size() - 1);
}

// Notes the sample and its message and drops the other arguments. Messages that play and messages
// that end a sound land in the same list, and a negative sample is noted as "?".
int32_t Play2D(int32_t sample, float, uint32_t message, float, int32_t)
{
    g_Played.push_back(Played{sample >= 0 ? g_SampleNames[size_t(sample)] : "?", message});
    return 7;
}

// The menu's own sounds among what played (the doors play their servos too).
std::vector<std::string> MenuSounds()
{
    std::vector<std::string> out;
    for (const Played& p : g_Played)
        if (p.name == "STRUCTSELECT" || p.name == "SCRAPE" || p.name == "BACKFIRE" || p.name == "STRUCTHILIGHT")
            out.push_back(p.name);
    return out;
}

// --- screens and controls -----------------------------------------------------------------------

// A screen that counts its openings and closings, shows the pointer as screens do, and goes back
// its own way when given a back callback.
class TestScreen : public TMenu
{
public:
    explicit TestScreen(int32_t type) : m_iType(type) {}
    // Joins the scene at the end of its children. It must also show the pointer, because the menu
    // sounds play only while the pointer is visible.
    void Open() override
    {
        ++opened;
        if (pMenuScene != nullptr)
            pMenuScene->AddChild(this);
        if (pMenuSystem != nullptr && pMenuSystem->GetPointer() != nullptr)
            pMenuSystem->GetPointer()->ClearFlags(MENUNODE_HIDDEN);
    }
    void Close() override
    {
        ++closed;
        TMenu::Close();
    }
    int32_t Type() const { return m_iType; }

    int opened = 0;
    int closed = 0;

private:
    int32_t m_iType;
};

// The latest screen made for each type, without owning it. A missing entry proves that the type
// has not been made since SetUp, which the title screen's test relies on.
std::map<int32_t, TestScreen*> g_Made;

// A maker receives the manager but not the type, so the type is fixed as a template argument. Each
// instantiation is then a plain function that can be registered for one screen type.
template <int32_t TYPE>
MenuPage* MakeTestScreen(MenuManager*)
{
    auto* screen = new TestScreen(TYPE);
    g_Made[TYPE] = screen;
    return screen;
}

// A control that is a 50 x 50 pointer target and keeps what reaches it.
class TestControl : public MenuControl
{
public:
    TestControl()
    {
        // Without the target flag the pointer would pass the control by, and the press and click
        // tests would count nothing.
        SetFlags(MENUNODE_TARGET);
        SetZ(1.0f);
    }
    int32_t GetControlType() const override { return MENU_CONTROL_BUTTON; }
    // The bounds are relative to the control's position: placed at (100, 100) it reaches to 150
    // both ways, so a pointer at (120, 120) is on it.
    void GetBounds(MenuBounds* out) override { *out = MenuBounds{0, 0, 50, 50}; }
    // The result decides what follows: false leaves the key untaken, and it is offered again as a
    // character; true ends it here.
    bool HandleKey(int32_t key) override
    {
        keys.push_back(key);
        return takesKeys;
    }
    bool HandleChar(int32_t ch) override
    {
        chars.push_back(ch);
        return true;
    }
    // Counts first and then lets the base class do its usual work, so a counted press still
    // behaves like a press on a real control.
    void OnPointerDown(float x, float y) override
    {
        ++downs;
        MenuControl::OnPointerDown(x, y);
    }
    void OnPointerUp(float x, float y) override
    {
        ++ups;
        MenuControl::OnPointerUp(x, y);
    }
    // Focus changes are counted and nothing more; the base class is not called.
    void GainFocus() override { ++gains; }
    void LoseFocus() override { ++losses; }

    std::vector<int32_t> keys, chars;
    bool takesKeys = false;
    int downs = 0, ups = 0, gains = 0, losses = 0;
};

// --- the fixture --------------------------------------------------------------------------------

class MenuManagerTest : public ::testing::Test
{
protected:
    // The order matters: the sound front and the input back end are in place before the input
    // manager and the menu manager are built, because both may use them from their constructors.
    // The lists are emptied first, so that what the constructors do is recorded from zero.
    void SetUp() override
    {
        // Without the door files on disk the manager could not be built, so the test ends here and
        // not in a less clear failure later.
        ASSERT_TRUE(m_Doors.written);
        AddFrameStrings();
        g_Made.clear();
        g_SampleNames.clear();
        g_Played.clear();
        MenuScene::ResetHit();
        MenuControl::s_pFocused = nullptr;
        TSoundFront front;
        front.pfnFindSample = FindSample;
        front.pfnMsg2D = Play2D;
        Sound_SetFront(&front);
        inp_SetBackend(&m_Fake);
        m_pInput = std::make_unique<TInputManager>(nullptr, true);
        m_pManager = std::make_unique<MenuManager>(m_pInput.get(), nullptr);
    }
    // Takes things down in the reverse order of SetUp. The menu manager holds a pointer to the
    // input manager and so goes before it, and the back end is withdrawn once nobody polls it.
    void TearDown() override
    {
        m_pManager.reset();
        m_pInput.reset();
        inp_SetBackend(nullptr);
        Sound_SetFront(nullptr);
        MenuControl::s_pFocused = nullptr;
        MenuScene::ResetHit();
        TStringsDatabase::UnloadAll();
    }

    MenuManager& M() { return *m_pManager; }

    // One frame as the game tick runs it: the tasks, the game keys' poll, then the menu.
    void Frame(float dt = FRAME)
    {
        // The doors and the title screen's wait run as tasks. Updating them first lets the menu's
        // update see where they stand in this same frame.
        m_Tasks.Update(dt);
        m_pInput->Poll(dt);
        M().Update(dt);
    }
    // Frames until no switch is under way; false when it never ended.
    bool Settle(int frames = 500)
    {
        // Runs no frame when the manager is already idle. The limit of 500 frames keeps doors that
        // are stuck from hanging the test, and the state is read once more at the end, so a switch
        // that ends on the last frame still counts.
        for (int i = 0; i < frames && (M().GetTransitionState() != MENUTRANSITION_IDLE); ++i)
            Frame();
        return M().GetTransitionState() == MENUTRANSITION_IDLE;
    }
    // Opens a screen and waits until it is the current one. The cast holds only for the types
    // whose maker is MakeTestScreen; a title screen or a missing screen must go through OpenScreen
    // instead. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    TestScreen* Open(int32_t type)
    {
        EXPECT_NE(M().OpenScreen(type), nullptr);
        EXPECT_TRUE(Settle());
        return static_cast<TestScreen*>(M().GetCurrentScreen());
    }
    // Spends one frame with the key down and one with it up, so the release is seen too and the
    // next Press of the same key is a new one.
    void Press(uint8_t key)
    {
        m_Fake.SetKey(key, true);
        Frame();
        m_Fake.SetKey(key, false);
        Frame();
    }
    // The cursor to (x, y) in menu units, through the mouse: home to the top left, then on.
    void PointAt(float x, float y)
    {
        // Far more counts than the screen is wide or high, so the cursor ends in the corner
        // wherever it was. The frame after it applies this move before the second one starts from
        // there.
        m_Fake.MoveMouse(-10000, -10000);
        Frame();
        // Mouse counts grow downwards and menu y grows upwards, hence 480 - y. For (120, 120) this
        // gives 187.5 and 562.5 counts, rounded to 188 and 563, so the cursor lands at about
        // (120.32, 119.68). Rounding costs at most 0.32 units, so aim well inside a control.
        m_Fake.MoveMouse(int32_t(std::lround(x / UNITS_PER_COUNT)),
                         int32_t(std::lround((480.0f - y) / UNITS_PER_COUNT)));
        Frame();
    }
    // One frame for each change, so a press and its release fall into separate updates.
    void Button(bool down)
    {
        m_Fake.SetMouseButton(0, down);
        Frame();
    }
    // A control at (x, y) pixels on the screen.
    TestControl* Place(MenuPage* screen, float x, float y)
    {
        // The fixture owns the control and the screen merely has it as a child. The returned
        // pointer stays good when the vector grows, since growth moves the unique_ptr and not the
        // control.
        m_Controls.push_back(std::make_unique<TestControl>());
        TestControl* c = m_Controls.back().get();
        c->SetPosition(x, y, 1.0f);
        screen->AddChild(c);
        return c;
    }

    DemoMenuDoors m_Doors{"bkn_menu_manager"};
    // With both scales at 1, the pixels given to Place and the menu units given to PointAt are the
    // same numbers.
    ScopedGlobal<float> m_ScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> m_ScaleY{kzGame::s_fScreenScaleY, 1.0f};
    // The manager is updated without a renderer here; the drawing test puts its own in place for
    // its duration.
    ScopedGlobal<TRender*> m_NoRender{g_pRender, nullptr};
    TaskList m_Tasks;
    // Declared after the list it points to, so the global is put back before the list is
    // destroyed.
    ScopedGlobal<TaskList*> m_UseTasks{kzGame::s_pTaskList, &m_Tasks};
    // Five types get counting screens. The title screen keeps its own maker, and type 13 is left
    // without one on purpose for the test of missing makers.
    ScopedScreenMaker m_Maker1{MENUSCREEN_START, MakeTestScreen<MENUSCREEN_START>};
    ScopedScreenMaker m_Maker2{MENUSCREEN_CREDITS, MakeTestScreen<MENUSCREEN_CREDITS>};
    ScopedScreenMaker m_Maker5{5, MakeTestScreen<5>};
    ScopedScreenMaker m_Maker6{6, MakeTestScreen<6>};
    ScopedScreenMaker m_Maker7{7, MakeTestScreen<7>};
    // Declared before the input manager, which polls it, so it outlives it even when a test stops
    // early.
    InpFakeBackend m_Fake;
    std::unique_ptr<TInputManager> m_pInput;
    std::unique_ptr<MenuManager> m_pManager;
    // Declared last, so the controls go before the screens they hang in.
    std::vector<std::unique_ptr<TestControl>> m_Controls;
};

// --- the factory and the switch ------------------------------------------------------------------

TEST_F(MenuManagerTest, ScreenTypesOutsideTheTableChangeNothing)
{
    TestScreen* a = Open(5);
    for (int32_t type : {26, -1, 1000})
    {
        EXPECT_EQ(M().OpenScreen(type), nullptr) << type;
        // The null result alone would not prove a refusal, because MENUSCREEN_NONE returns null as
        // well and does start a switch. The state and both screens have to be unchanged too.
        EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_IDLE) << type;
        EXPECT_EQ(M().GetNextScreen(), a) << type;
        EXPECT_EQ(M().GetCurrentScreen(), a) << type;
    }
    EXPECT_EQ(a->closed, 0);
}

TEST_F(MenuManagerTest, EachTypeIsMadeOnceAndKeptInTheCache)
{
    // GetScreen makes the page and stores it without starting a switch; OpenScreen then finds the
    // stored page and returns the same pointer.
    MenuPage* first = M().GetScreen(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(M().GetScreen(5), first);
    EXPECT_EQ(M().OpenScreen(5), first);
    EXPECT_EQ(M().ScreenTypeOf(first), 5);
    // Type 19 is no screen: the switch closes the current one and opens none.
    TestScreen* a = Open(6);
    EXPECT_EQ(M().OpenScreen(MENUSCREEN_NONE), nullptr);
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_CLOSING);
    ASSERT_TRUE(Settle());
    // An idle manager can thus have no current screen, and code that asks for one must be ready
    // for null.
    EXPECT_EQ(M().GetCurrentScreen(), nullptr);
    EXPECT_EQ(a->closed, 1);
}

TEST_F(MenuManagerTest, ASwitchWaitsForTheDoorsToShutAndThenToOpen)
{
    // The manager found the doors from an earlier front end and shut them.
    ASSERT_TRUE(pMenuDoors->IsClosed());
    TestScreen* a = Open(5);
    EXPECT_TRUE(pMenuDoors->IsOpen());
    EXPECT_EQ(a->opened, 1);
    M().OpenScreen(6);
    Frame();
    EXPECT_EQ(pMenuDoors->GetState(), MENUDOORS_CLOSING);
    EXPECT_EQ(M().GetCurrentScreen(), a);
    int frames = 0;
    // The counter bounds the wait in case the doors never report that they are shut.
    while (!pMenuDoors->IsClosed() && frames++ < 500)
        Frame();
    EXPECT_EQ(M().GetCurrentScreen(), a);
    // The frame in which the doors finish shutting still has the old screen as the current one.
    // The manager swaps the screens in the following update, which also starts the opening.
    Frame();
    EXPECT_EQ(M().GetCurrentScreen(), g_Made[6]);
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_OPENING);
    EXPECT_EQ(a->closed, 1);
}

TEST_F(MenuManagerTest, TheTitleScreenSwitchesOnTheNextUpdate)
{
    Open(5);
    ASSERT_TRUE(pMenuDoors->IsOpen());
    MenuPage* title = M().OpenScreen(MENUSCREEN_TITLE);
    ASSERT_NE(title, nullptr);
    // The state says closing although the doors do not move: for the title screen the next update
    // swaps at once, behind doors that stay open.
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_CLOSING);
    EXPECT_TRUE(pMenuDoors->IsOpen());
    Frame();
    EXPECT_TRUE(pMenuDoors->IsOpen());
    EXPECT_EQ(M().GetCurrentScreen(), title);
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_OPENING);
    // A title screen without text: no label and no countdown of its own.
    auto* message = dynamic_cast<MenuMessage*>(title);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetLabel(), nullptr);
    // Zero here means that no countdown runs. A message with text starts at 10 seconds.
    EXPECT_EQ(message->GetRemainingTime(), 0.0f);
}

TEST_F(MenuManagerTest, AScreenWithoutAMakerSaysSoAndGoesBackByItself)
{
    TestScreen* a = Open(5);
    // Only the OpenScreen call is captured, which shows that the line is written when the page is
    // made and not when it appears.
    testing::internal::CaptureStdout();
    MenuPage* missing = M().OpenScreen(13);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("frontend: screen 13 has no maker\n"), std::string::npos) << out;
    auto* message = dynamic_cast<MenuMessage*>(missing);
    ASSERT_NE(message, nullptr);
    ASSERT_NE(message->GetLabel(), nullptr);
    EXPECT_STREQ(message->GetLabel()->GetText(), "Not built yet");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(M().GetCurrentScreen(), missing);
    for (int i = 0; i < 600 && M().GetCurrentScreen() == missing; ++i)
        Frame();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(M().GetCurrentScreen(), a);
}

// --- history and back ----------------------------------------------------------------------------

TEST_F(MenuManagerTest, TheHistoryKeepsNoRepeatsAndAtMost99Entries)
{
    // The pages come from GetScreen, so no switch runs and the history holds exactly what is
    // pushed below.
    MenuPage* a = M().GetScreen(5);
    MenuPage* b = M().GetScreen(6);
    MenuPage* c = M().GetScreen(7);
    // A null page, as there is before the first screen opens, leaves no entry.
    M().PushHistory(nullptr);
    EXPECT_EQ(M().GetHistoryTop(), 0);
    M().PushHistory(a);
    M().PushHistory(a);
    EXPECT_EQ(M().GetHistoryTop(), 1);
    // Alternates the pages because a repeat of the top entry is dropped. One entry is there
    // already; i = 2 adds b, i = 3 adds a, and the odd last step, 99, leaves a on top.
    for (int32_t i = 2; i <= MENU_HISTORY_SIZE; ++i)
        M().PushHistory(i % 2 == 0 ? b : a);
    EXPECT_EQ(M().GetHistoryTop(), MENU_HISTORY_SIZE);
    // A push on a full history is lost; it does not push out the oldest entry. Entry 99 is
    // therefore still a and not c.
    M().PushHistory(c);
    EXPECT_EQ(M().GetHistoryTop(), MENU_HISTORY_SIZE);
    EXPECT_EQ(M().GetHistoryEntry(MENU_HISTORY_SIZE), a);
    // Entries count from 1 up to the top, and a number above the top gives null.
    EXPECT_EQ(M().GetHistoryEntry(MENU_HISTORY_SIZE + 1), nullptr);
}

TEST_F(MenuManagerTest, BackSwapsTheLastTwoScreensForEveryBackRecordsTheScreenItLeaves)
{
    TestScreen* a = Open(5);
    TestScreen* b = Open(6);
    // Opening the first screen recorded nothing, as there was no screen to leave. Opening the
    // second recorded the first.
    EXPECT_EQ(M().GetHistoryTop(), 1);
    EXPECT_EQ(M().GetHistoryEntry(1), a);

    Press(KEY_ESCAPE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(M().GetCurrentScreen(), a);
    // Back took a off the history and recorded b in its place, so the depth stays at 1 and the
    // next Escape leads to b again.
    EXPECT_EQ(M().GetHistoryTop(), 1);
    EXPECT_EQ(M().GetHistoryEntry(1), b);

    Press(KEY_ESCAPE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(M().GetCurrentScreen(), b);
    EXPECT_EQ(M().GetHistoryEntry(1), a);
}

TEST_F(MenuManagerTest, BackOnTheFirstScreenReopensIt)
{
    TestScreen* a = Open(5);
    EXPECT_EQ(M().GetHistoryTop(), 0);
    Press(KEY_ESCAPE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(M().GetCurrentScreen(), a);
    // The screen goes through a whole switch to itself: one close and a second opening. It is not
    // recorded, so the history stays empty.
    EXPECT_EQ(a->closed, 1);
    EXPECT_EQ(a->opened, 2);
    EXPECT_EQ(M().GetHistoryTop(), 0);
}

// Ignores its owner and goes through the global manager. Events other than back are dropped,
// because the same kind of callback also receives presses and clicks.
void RequestBackOf(void*, intptr_t, MenuControl*, int32_t event)
{
    if (event == MENU_EVENT_BACK && pMenuSystem != nullptr)
        pMenuSystem->RequestBack();
}

// Counts its calls in the int passed as owner and asks for nothing, so the screen stays where it
// is.
void IgnoreBack(void* owner, intptr_t, MenuControl*, int32_t) { ++*static_cast<int*>(owner); }

TEST_F(MenuManagerTest, AScreensBackCallbackDecidesWhatBackDoes)
{
    TestScreen* a = Open(5);
    TestScreen* b = Open(6);
    int asked = 0;
    b->SetBackCallback(IgnoreBack, &asked, 0);
    Press(KEY_ESCAPE);
    // Press spans two frames, one down and one up, yet the callback ran once: the way back is tied
    // to the key going down and not to each frame.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_IDLE);
    EXPECT_EQ(M().GetCurrentScreen(), b);

    // A callback that asks for the way back goes back in the same frame.
    b->SetBackCallback(RequestBackOf, nullptr, 0);
    Press(KEY_ESCAPE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(M().GetCurrentScreen(), a);

    // A request alone goes back too, with a history to go back in; every update forgets it.
    M().RequestBack();
    Frame();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(M().GetCurrentScreen(), b);
    EXPECT_FALSE(M().IsBackRequested());
}

TEST_F(MenuManagerTest, ARequestWithAnEmptyHistoryIsForgotten)
{
    TestScreen* a = Open(5);
    // This is where a request differs from Escape: with an empty history Escape reopens the
    // screen, while a request does nothing and is dropped by the update.
    M().RequestBack();
    Frame();
    EXPECT_FALSE(M().IsBackRequested());
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_IDLE);
    EXPECT_EQ(a->closed, 0);
}

// --- keys, the pointer and sounds ---------------------------------------------------------------

TEST_F(MenuManagerTest, MenuKeysPlayTheirSoundsWhileThePointerShows)
{
    Open(5);
    ASSERT_FALSE(M().GetPointer()->TestFlags(MENUNODE_HIDDEN));
    // Opening the screen made sounds of its own, so the list is emptied before the keys are
    // counted.
    g_Played.clear();
    Press(KEY_DOWN);
    Press(KEY_UP);
    EXPECT_EQ(MenuSounds(), (std::vector<std::string>{"SCRAPE", "SCRAPE"}));
    Press(KEY_ESCAPE);  // back on the first screen: it opens again
    ASSERT_TRUE(Settle());
    // None of the test's controls is here, so the sound belongs to the press itself and not to a
    // control being hit. Press and release together give one STRUCTSELECT.
    PointAt(400.0f, 300.0f);
    Button(true);
    Button(false);
    EXPECT_EQ(MenuSounds(), (std::vector<std::string>{"SCRAPE", "SCRAPE", "BACKFIRE", "STRUCTSELECT"}));
    for (const Played& p : g_Played)
        if (p.name == "SCRAPE")
        {
            EXPECT_EQ(p.message, 1u);
        }
}

TEST_F(MenuManagerTest, WithThePointerHiddenKeysStillReachTheFocusedControlButNoSoundPlays)
{
    TestScreen* a = Open(5);
    TestControl* c = Place(a, 100.0f, 100.0f);
    // Set directly and not by a click, so the control's count of gained focus stays at zero.
    MenuControl::s_pFocused = c;
    // This has to follow Open, because the test screen shows the pointer when it opens.
    M().GetPointer()->SetFlags(MENUNODE_HIDDEN);
    g_Played.clear();
    Press(KEY_A);
    Press(KEY_DOWN);
    EXPECT_TRUE(MenuSounds().empty());
    // Both keys arrive as keys. Down has no character, so just the 'a' follows.
    EXPECT_EQ(c->keys, (std::vector<int32_t>{KEY_A, KEY_DOWN}));
    // A key the control does not take comes again as its character.
    EXPECT_EQ(c->chars, (std::vector<int32_t>{'a'}));

    c->takesKeys = true;
    Press(KEY_A);
    // The second A was taken as a key, so no further character came and the count is still the one
    // from before.
    EXPECT_EQ(c->chars.size(), 1u);
}

TEST_F(MenuManagerTest, AClickIsAPressAndAReleaseOverTheSameControlWithoutCtrl)
{
    TestScreen* a = Open(5);
    TestControl* c = Place(a, 100.0f, 100.0f);
    TestControl* other = Place(a, 300.0f, 100.0f);

    // The point lies inside c, which covers 100 to 150, and well clear of the other control at
    // 300.
    PointAt(120.0f, 120.0f);
    Button(true);
    EXPECT_EQ(c->downs, 1);
    EXPECT_TRUE(c->TestFlags(MENUNODE_PRESSED));
    EXPECT_EQ(MenuControl::s_pFocused, c);
    EXPECT_EQ(c->gains, 1);
    Button(false);
    EXPECT_EQ(c->ups, 1);
    EXPECT_FALSE(c->TestFlags(MENUNODE_PRESSED));

    // Let go over another control: neither is clicked.
    Button(true);
    PointAt(320.0f, 120.0f);
    Button(false);
    EXPECT_EQ(c->ups, 1);
    EXPECT_EQ(other->ups, 0);
    EXPECT_EQ(other->downs, 0);

    // Let go with Ctrl held: no click.
    PointAt(120.0f, 120.0f);
    Button(true);
    // Ctrl goes down after the press and before the release, so the press still counts and only
    // the click is withheld.
    m_Fake.SetKey(KEY_LEFT_CONTROL, true);
    Button(false);
    m_Fake.SetKey(KEY_LEFT_CONTROL, false);
    // Three presses reached the control, and only the first of them was released over it without
    // Ctrl.
    EXPECT_EQ(c->downs, 3);
    EXPECT_EQ(c->ups, 1);
}

// Screens sit first in the scene, under the frame background (z 10) that fills the screen: the
// background takes no press of theirs.
TEST_F(MenuManagerTest, AScreenFirstInTheSceneUnderTheShownFrameGetsItsClicks)
{
    TestScreen* a = Open(5);
    // The test screen adds itself last when it opens. Moving it to the front puts it in the order
    // under test, with the background after it.
    a->Detach();
    pMenuScene->AddChildFirst(a);
    ASSERT_NE(pMenuSystem->GetFrameBackground(), nullptr);
    // Hidden, the background could not be in the way, and the test would pass without showing
    // anything.
    pMenuSystem->GetFrameBackground()->ClearFlags(MENUNODE_HIDDEN);
    TestControl* c = Place(a, 300.0f, 200.0f);
    PointAt(320.0f, 220.0f);
    Button(true);
    Button(false);
    EXPECT_EQ(c->downs, 1);
    EXPECT_EQ(c->ups, 1);
}

TEST_F(MenuManagerTest, APressOnEmptySpaceTakesTheFocusAway)
{
    TestScreen* a = Open(5);
    TestControl* c = Place(a, 100.0f, 100.0f);
    PointAt(120.0f, 120.0f);
    Button(true);
    Button(false);
    ASSERT_EQ(MenuControl::s_pFocused, c);
    PointAt(500.0f, 400.0f);
    Button(true);
    // The focus goes at the press; the release has not happened yet.
    EXPECT_EQ(MenuControl::s_pFocused, nullptr);
    EXPECT_EQ(c->losses, 1);
    Button(false);
}

TEST_F(MenuManagerTest, ADialogBoxCoversTheScreenForThePointer)
{
    TestScreen* a = Open(5);
    TestControl* c = Place(a, 100.0f, 100.0f);
    MenuDialogBox dialog("Sure?", MENUDIALOG_OK);
    // The box has z 15 and the control z 1. The presses go to (120, 120), straight at the control,
    // and still do not reach it.
    dialog.SetPosition(200.0f, 176.0f, 15.0f);
    a->AddChild(&dialog);
    PointAt(120.0f, 120.0f);
    Button(true);
    Button(false);
    EXPECT_EQ(c->downs, 0);
    EXPECT_EQ(c->ups, 0);
    // The dialog lives on this function's stack while the screen lives on, so it must leave the
    // screen before the function ends.
    dialog.Detach();
}

TEST_F(MenuManagerTest, DuringASwitchNothingReachesTheScreens)
{
    TestScreen* a = Open(5);
    TestControl* c = Place(a, 100.0f, 100.0f);
    MenuControl::s_pFocused = c;
    M().OpenScreen(6);
    // Held from before the first frame of the switch until after the last. If keys got through at
    // any moment of it, the control would have noted one.
    m_Fake.SetKey(KEY_A, true);
    ASSERT_TRUE(Settle());
    m_Fake.SetKey(KEY_A, false);
    Frame();
    EXPECT_TRUE(c->keys.empty());
    EXPECT_EQ(M().GetCurrentScreen(), g_Made[6]);
    // The switch took the focus away.
    EXPECT_EQ(MenuControl::s_pFocused, nullptr);
    EXPECT_EQ(c->losses, 1);
}

TEST_F(MenuManagerTest, WhileTheLoadingOverlayMovesNothingReachesTheScreens)
{
    // Two screens are opened so that Escape would have an entry to go back to; staying on b then
    // shows that the key was held off.
    Open(5);
    TestScreen* b = Open(6);
    TestControl* c = Place(b, 100.0f, 100.0f);
    MenuControl::s_pFocused = c;
    M().ShowLoadingScreen();
    ASSERT_NE(pLoadingScreen, nullptr);
    EXPECT_EQ(pLoadingScreen->GetParent(), M().GetScene());
    // Showing the overlay also sets the music. FindSample returns the number already given to that
    // name, so this compares the two by name.
    EXPECT_EQ(M().GetMusicSample(), FindSample("STRUCTGARAGE"));
    ASSERT_FALSE(pLoadingScreen->IsIdle());
    g_Played.clear();
    PointAt(120.0f, 120.0f);
    Button(true);
    Button(false);
    Press(KEY_A);
    Press(KEY_DOWN);
    Press(KEY_ESCAPE);
    // Checked again after the input: the ten frames between take 0.2 seconds, and the overlay was
    // still moving at the end, so none of the input came too late to count.
    ASSERT_FALSE(pLoadingScreen->IsIdle());
    EXPECT_EQ(c->downs, 0);
    EXPECT_EQ(c->ups, 0);
    EXPECT_TRUE(c->keys.empty());
    EXPECT_TRUE(MenuSounds().empty());
    EXPECT_EQ(M().GetCurrentScreen(), b);
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_IDLE);
}

TEST_F(MenuManagerTest, ADraggedNodeFollowsThePointerOnlyAlongItsAxesUnlessEverythingDrags)
{
    TestScreen* a = Open(5);
    TestControl* c = Place(a, 100.0f, 100.0f);
    c->SetFlags(MENUNODE_DRAG_X);
    PointAt(120.0f, 120.0f);
    Button(true);
    EXPECT_TRUE(c->TestFlags(MENUNODE_DRAGGING));
    m_Fake.MoveMouse(100, 100);  // 64 units right and 64 down
    Frame();
    Vec3 at;
    c->GetPosition(&at);
    // 100 counts are 64 units, so x goes from 100 to 164. The same move down is ignored, because
    // the control has no flag for that axis.
    EXPECT_NEAR(at.x, 164.0f, 0.01f);
    EXPECT_EQ(at.y, 100.0f);
    Button(false);
    EXPECT_FALSE(c->TestFlags(MENUNODE_DRAGGING));

    c->ClearFlags(MENUNODE_DRAG_X);
    M().GetScene()->SetDragAll(true);
    // The control now covers 164 to 214 in x, so the pointer has to aim at 180 to pick it up
    // again.
    PointAt(180.0f, 120.0f);
    Button(true);
    m_Fake.MoveMouse(100, 100);
    Frame();
    Button(false);
    c->GetPosition(&at);
    // With everything draggable the axis flags no longer matter: x goes from 164 to 228, and y
    // from 100 down to 36, since down lowers y.
    EXPECT_NEAR(at.x, 228.0f, 0.01f);
    EXPECT_NEAR(at.y, 36.0f, 0.01f);
}

// --- the callbacks screens give their controls ----------------------------------------------------

TEST_F(MenuManagerTest, TheScreensCallbacksActOnlyOnAClick)
{
    Open(5);
    // Three calls that must do nothing: an event that is not a click, screen type 0, and no
    // manager as owner. The state is checked once for all three.
    MenuManager::OpenScreenCallback(&M(), 6, nullptr, MENU_EVENT_PRESSED);
    MenuManager::OpenScreenCallback(&M(), 0, nullptr, MENU_EVENT_CLICK);
    MenuManager::OpenScreenCallback(nullptr, 6, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_IDLE);
    MenuManager::OpenScreenCallback(&M(), 6, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(M().GetNextScreen(), M().GetScreen(6));
    ASSERT_TRUE(Settle());
    MenuManager::RequestBackCallback(&M(), 0, nullptr, MENU_EVENT_PRESSED);
    EXPECT_FALSE(M().IsBackRequested());
    // The callback just sets the request. No frame runs after it, so the request is still there to
    // be read.
    MenuManager::RequestBackCallback(&M(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_TRUE(M().IsBackRequested());
}

TEST_F(MenuManagerTest, StartingTheRaceShutsTheDoorsClearsThemAwayAndAsksForTheRace)
{
    ScopedGlobal<int32_t> state(kzGame::s_iGameState, GAMESTATE_UI);
    ScopedGlobal<int32_t> requested(kzGame::s_iRequestedState, GAMESTATE_UI);
    ScopedGlobal<int32_t> phase(kzGame::s_iRacePhase, RACEPHASE_FRONT_END);
    // Starts at a value other than MENUSCREEN_START, so that the callback's write to it can be
    // seen.
    ScopedGlobal<int32_t> entry(kzGame::s_iFrontEndScreen, 0);
    TestScreen* a = Open(5);
    MenuManager::StartRaceCallback(&M(), 0, nullptr, MENU_EVENT_CLICK);
    // The screen is closed inside the call itself and does not wait for the doors as a normal
    // switch would.
    EXPECT_EQ(a->closed, 1);
    EXPECT_EQ(pMenuDoors->GetState(), MENUDOORS_CLOSING);
    EXPECT_EQ(kzGame::s_iFrontEndScreen, MENUSCREEN_START);
    float t = 0.0f;
    // Only the tasks are updated, not the manager, so what follows is done by tasks alone. By 0.76
    // seconds the doors are gone, but the race has not been asked for yet; that happens before
    // 0.9.
    for (; t < 0.76f; t += FRAME)
        m_Tasks.Update(FRAME);
    EXPECT_EQ(pMenuDoors, nullptr);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI);
    for (; t < 0.9f; t += FRAME)
        m_Tasks.Update(FRAME);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_RACING);
}

TEST_F(MenuManagerTest, RestartingTheFrontEndAsksForItsStartAfterTheDoorsShut)
{
    ScopedGlobal<int32_t> state(kzGame::s_iGameState, GAMESTATE_INGAME_UI);
    ScopedGlobal<int32_t> requested(kzGame::s_iRequestedState, GAMESTATE_INGAME_UI);
    ScopedGlobal<int32_t> phase(kzGame::s_iRacePhase, RACEPHASE_RACING);
    ScopedGlobal<int32_t> entry(kzGame::s_iFrontEndScreen, 0);
    Open(5);
    MenuManager::RestartFrontEndCallback(&M(), 0, nullptr, MENU_EVENT_PRESSED);
    // A press must not queue the request; otherwise the click that follows would add a second one.
    EXPECT_EQ(m_Tasks.FindById(TASK_DELAYED_STATE_REQUEST), nullptr);
    MenuManager::RestartFrontEndCallback(&M(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(pMenuDoors->GetState(), MENUDOORS_CLOSING);
    EXPECT_EQ(kzGame::s_iFrontEndScreen, MENUSCREEN_START);
    // Long enough for the doors to shut and for the delayed request behind them to come due.
    for (float t = 0.0f; t < 0.9f; t += FRAME)
        m_Tasks.Update(FRAME);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI_START);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_NONE);
}

// --- the hidden switches -------------------------------------------------------------------------

TEST_F(MenuManagerTest, TheSwitchPatternOpensTheCredits)
{
    Open(5);
    // Any other pattern does nothing.
    for (int32_t i : {0, 4})
        Click(M().GetSmallSwitch(i));
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_IDLE);
    Click(M().GetSmallSwitch(7));
    Click(M().GetSmallSwitch(8));
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_IDLE);
    // Clicking 7 a second time takes it off again. With 7 on as well the pattern did not match;
    // with exactly 0, 4 and 8 on it does, so an extra switch spoils it.
    Click(M().GetSmallSwitch(7));
    EXPECT_EQ(M().GetTransitionState(), MENUTRANSITION_CLOSING);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(M().GetCurrentScreen(), g_Made[MENUSCREEN_CREDITS]);
}

TEST_F(MenuManagerTest, TheDebugToggleArmsAfter121QuickEventsThenDragsEverything)
{
    // No frame runs in this test, so this clock moves only where countedEvent adds to it, and the
    // gaps between events are exact.
    ScopedGlobal<float> clock(g_fFrameTime, 100.0f);
    MenuCheckbox* last = M().GetTallSwitch(3);
    MenuCheckbox* first = M().GetTallSwitch(0);
    {
        // With the variable unset, two full rounds of on and off leave the count at zero.
        ScopedEnv locked(MENU_UNLOCK_VARIABLE, nullptr);
        for (int i = 0; i < 4; ++i)
            Click(last);
        EXPECT_EQ(M().GetDebugToggleCount(), 0);
    }
    ScopedEnv unlocked(MENU_UNLOCK_VARIABLE, "1");
    // The first counted event starts the count; one that comes late starts it again.
    auto countedEvent = [&](float gap) {
        g_fFrameTime += gap;
        Click(last);  // on: mask 8
        Click(last);  // off
    };
    countedEvent(0.1f);
    EXPECT_EQ(M().GetDebugToggleCount(), 0);
    // Half a second between events is still quick enough, so the count grows by one each time; the
    // 0.9 seconds further down are too long and set it back to zero.
    for (int i = 0; i < 50; ++i)
        countedEvent(0.5f);
    EXPECT_EQ(M().GetDebugToggleCount(), 50);
    countedEvent(0.9f);
    EXPECT_EQ(M().GetDebugToggleCount(), 0);

    testing::internal::CaptureStdout();
    // The count stands at zero, so this stops one event short and the next one arms the toggle.
    for (int i = 0; i < MENU_DEBUG_TOGGLE_COUNT - 1; ++i)
        countedEvent(0.1f);
    EXPECT_FALSE(M().IsDebugToggleArmed());
    countedEvent(0.1f);
    EXPECT_TRUE(M().IsDebugToggleArmed());
    // Arming changes nothing in the scene yet. The click on the first switch then turns dragging
    // on.
    EXPECT_FALSE(M().GetScene()->GetDragAll());
    Click(first);
    EXPECT_TRUE(M().GetScene()->GetDragAll());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("message: \"Cheats enabled\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("message: \"Wackadoo\"\n"), std::string::npos) << out;
}

// --- the title screen ---------------------------------------------------------------------------

TEST_F(MenuManagerTest, TheTitleScreenHandsOverToTheStartMenuAfterFiveSecondsUnrecorded)
{
    MenuPage* title = M().OpenScreen(MENUSCREEN_TITLE);
    Frame();
    ASSERT_EQ(M().GetCurrentScreen(), title);
    // The frame that made the title current has already used up one step of the time.
    float t = FRAME;
    while (t < 4.9f)
    {
        Frame();
        t += FRAME;
    }
    EXPECT_EQ(M().GetCurrentScreen(), title);
    // Up to here the start menu has not even been made; that happens at the hand-over.
    EXPECT_EQ(g_Made.count(MENUSCREEN_START), 0u);
    // Adds 0.4 seconds to the 4.9, which carries the wait past five.
    for (int i = 0; i < 20; ++i)
        Frame();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(M().GetCurrentScreen(), g_Made[MENUSCREEN_START]);
    // The switch is made with recording turned off, so back cannot return to the title. Recording
    // is on again once the switch is over.
    EXPECT_EQ(M().GetHistoryTop(), 0);
    EXPECT_TRUE(M().GetPushHistory());
    EXPECT_EQ(m_Tasks.FindById(TASK_MENU_TITLE), nullptr);
}

TEST_F(MenuManagerTest, TheTitleScreenWaitsForTheDoorsToBeFullyOpen)
{
    MenuPage* title = M().OpenScreen(MENUSCREEN_TITLE);
    // 250 frames are five seconds, right at the edge of the hand-over.
    for (int i = 0; i < 250; ++i)
        Frame();
    ASSERT_EQ(M().GetCurrentScreen(), title);
    ASSERT_TRUE(pMenuDoors->IsOpen());
    pMenuDoors->Close(true);
    // Two more seconds with the doors shut: the time is long up, but the task stays in the list
    // and waits.
    for (int i = 0; i < 100; ++i)
        Frame();
    EXPECT_EQ(M().GetCurrentScreen(), title);
    EXPECT_NE(m_Tasks.FindById(TASK_MENU_TITLE), nullptr);
    pMenuDoors->Open(true);
    for (int i = 0; i < 5; ++i)
        Frame();
    // Only the next screen is looked at, because the switch has just begun and the title may still
    // be the current one.
    EXPECT_EQ(M().GetNextScreen(), g_Made[MENUSCREEN_START]);
}

TEST_F(MenuManagerTest, ClearingTheTaskListAlsoHandsOverButAGoingManagerDoesNot)
{
    M().OpenScreen(MENUSCREEN_TITLE);
    Frame();
    // Ends the title's task before its time, and the end of the task does the hand-over, just as
    // if the wait had run out.
    m_Tasks.RemoveAll();
    EXPECT_EQ(M().GetNextScreen(), g_Made[MENUSCREEN_START]);
    // Recording stays off until the switch is over, so the title is not recorded when it is left.
    EXPECT_FALSE(M().GetPushHistory());

    // Reset first and on its own. Assigning the new manager directly would build it while the old
    // one still exists, and both use the same globals.
    m_pManager.reset();
    m_pManager = std::make_unique<MenuManager>(m_pInput.get(), nullptr);
    M().OpenScreen(MENUSCREEN_TITLE);
    ASSERT_NE(m_Tasks.FindById(TASK_MENU_TITLE), nullptr);
    // The manager takes its title task out of the list as it goes. Left there, the task would
    // later hand over through a manager that no longer exists.
    m_pManager.reset();
    EXPECT_EQ(m_Tasks.FindById(TASK_MENU_TITLE), nullptr);
    EXPECT_EQ(pMenuSystem, nullptr);
    m_pManager = std::make_unique<MenuManager>(m_pInput.get(), nullptr);
}

// --- services -----------------------------------------------------------------------------------

TEST_F(MenuManagerTest, ServicesWriteTheirLogLines)
{
    testing::internal::CaptureStdout();
    Open(5);
    M().ShowTitle("Main menu", false);
    // A null title writes no line at all, which the search for an empty title below confirms.
    M().ShowTitle(nullptr, false);
    M().ShowMessage("Saved", false);
    M().ShowMessage("No money", true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("frontend: screen 5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("frontend: title \"Main menu\"\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("frontend: title \"\""), std::string::npos) << out;
    EXPECT_NE(out.find("message: \"Saved\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("message: \"No money\" red\n"), std::string::npos) << out;
    EXPECT_FALSE(M().GetTitleBar()->TestFlags(MENUNODE_HIDDEN));
}

TEST_F(MenuManagerTest, MusicChangesOnlyForAnotherSample)
{
    // Four calls give four messages: the first plays, the repeat is silent, the change ends the
    // old sample and plays the new one, and "none" just ends the last.
    M().SetMusic("STRUCTSTART");
    M().SetMusic("STRUCTSTART");
    M().SetMusic("STRUCTGARAGE");
    M().SetMusic("none");
    ASSERT_EQ(g_Played.size(), 4u);
    EXPECT_EQ(g_Played[0].name, "STRUCTSTART");
    EXPECT_EQ(g_Played[0].message, 17u);
    EXPECT_EQ(g_Played[1].name, "STRUCTSTART");
    // The old sample receives its message before the new one plays, so two pieces of music do not
    // overlap.
    EXPECT_EQ(g_Played[1].message, 38u);
    EXPECT_EQ(g_Played[2].name, "STRUCTGARAGE");
    EXPECT_EQ(g_Played[3].name, "STRUCTGARAGE");
    EXPECT_EQ(g_Played[3].message, 38u);
    // A name that is not found leaves the manager with no music, so the next real name counts as a
    // change.
    EXPECT_EQ(M().GetMusicSample(), -1);
}

TEST_F(MenuManagerTest, FontsAndBackgroundsOutsideTheirTablesAreNull)
{
    EXPECT_EQ(GetMenuFont(-1), nullptr);
    EXPECT_EQ(GetMenuFont(MENU_FONT_COUNT), nullptr);
    EXPECT_EQ(GetMenuBackground(-1), nullptr);
    EXPECT_EQ(GetMenuBackground(MENU_BACKGROUND_COUNT), nullptr);
    // Asking twice gives the same font object, and different numbers give different ones.
    EXPECT_EQ(GetMenuFont(1), GetMenuFont(1));
    EXPECT_NE(GetMenuFont(1), GetMenuFont(3));
    // A background asked for again leaves where it was shown.
    MenuTiledBackground* frame = M().GetFrameBackground();
    ASSERT_EQ(frame->GetParent(), M().GetScene());
    EXPECT_EQ(GetMenuBackground(MENU_BACKGROUND_SURROUND), frame);
    EXPECT_EQ(frame->GetParent(), nullptr);
    // Asking for the background took it out of the scene, so it is put back where the manager had
    // it.
    M().GetScene()->AddChild(frame);
}

// --- the modal dialog ---------------------------------------------------------------------------

class MenuDialogTest : public MenuManagerTest
{
protected:
    void SetUp() override
    {
        MenuManagerTest::SetUp();
        kzGame::s_iGameState = GAMESTATE_UI;
        // Current and requested state are equal, so no change of state is pending while the dialog
        // runs its own ticks.
        kzGame::s_iRequestedState = GAMESTATE_UI;
    }
    void TearDown() override
    {
        kzGame::s_iGameState = GAMESTATE_NONE;
        kzGame::s_iRequestedState = GAMESTATE_STARTUP;
        // A quit left set would end the dialog loop of the next test at once, so it is cleared
        // along with the states.
        kzGame::s_bQuit = 0;
        MenuManagerTest::TearDown();
    }
    // A task of the game's list that runs act on the given tick of the dialog's loop.
    void OnTick(int tick, void (*act)())
    {
        // The task's function captures nothing and so reads its settings from static members. One
        // action can be pending at a time; a second call would overwrite the first.
        s_iTick = tick;
        s_pAct = act;
        m_Tasks.Add(
            900,
            [](Task* task, void*, int32_t) {
                // With tick 3 the count goes to 2, then 1, then 0, so the action runs on the third
                // update. The task then marks itself done and does not run again.
                if (--s_iTick > 0)
                    return;
                s_pAct();
                task->m_bDone = 1;
            },
            0.0f, nullptr, 0);
    }
    static inline int s_iTick = 0;
    static inline void (*s_pAct)() = nullptr;
    // Starts at zero because the frame limit is compared with this counter.
    ScopedGlobal<float> m_Counter{kzGame::s_fFrameCounter, 0.0f};
    ScopedGlobal<TAppSwitches> m_Switches{g_AppSwitches};
};

TEST_F(MenuDialogTest, TheAnswerIsThePressedButton)
{
    Open(5);
    // ShowModalDialog does not return until the dialog ends, so the answer has to come from inside
    // its loop. Button 0 is the OK button here.
    OnTick(3, [] { pMenuSystem->GetModalDialog()->GetButton(0)->OnPointerUp(0.0f, 0.0f); });
    testing::internal::CaptureStdout();
    const int32_t answer = M().ShowModalDialog("Really?", MENUDIALOG_OK | MENUDIALOG_CANCEL);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, MENUDIALOG_OK);
    EXPECT_NE(out.find("dialog: \"Really?\" -> 4\n"), std::string::npos) << out;
    EXPECT_EQ(M().GetModalDialog(), nullptr);
    // The dialog was a child of the screen while it ran, and it is gone from there as well.
    EXPECT_EQ(M().GetCurrentScreen()->GetFirstChild(), nullptr);
}

TEST_F(MenuDialogTest, AnUnansweredDialogEndsWithTheRunsFrameLimitOrAQuit)
{
    Open(5);
    g_AppSwitches.bFramesGiven = true;
    g_AppSwitches.iFrames = 5;
    EXPECT_EQ(M().ShowModalDialog("Nobody answers", MENUDIALOG_YES | MENUDIALOG_NO), 0);
    // An answer of 0 means that no button was pressed. The counter shows that the loop ran up to
    // its limit and did not give up early.
    EXPECT_GE(kzGame::s_fFrameCounter, 5.0f);
    EXPECT_EQ(M().GetModalDialog(), nullptr);

    // The counter already stands at the limit, so leaving the limit on would end the second dialog
    // before the quit could be tested.
    g_AppSwitches.bFramesGiven = false;
    OnTick(2, [] { kzGame::s_bQuit = 1; });
    EXPECT_EQ(M().ShowModalDialog("Nobody answers", MENUDIALOG_OK), 0);
    EXPECT_EQ(M().GetModalDialog(), nullptr);
}

// --- drawing ------------------------------------------------------------------------------------

class ClearRender : public RecordingRender
{
public:
    ClearRender() { Initialize(640, 480, 32); }
    // Notes the flags and passes the call on, so the recording underneath stays complete.
    void Clear(uint32_t flags) override
    {
        clears.push_back(flags);
        RecordingRender::Clear(flags);
    }
    std::vector<uint32_t> clears;
};

TEST_F(MenuManagerTest, DrawClearsByItsModeAndGivesTheRendererBackAsItWas)
{
    ClearRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    // Set to known values beforehand, so the checks at the end can tell that Draw put them back.
    render.SetSortMode(0);
    render.SetState(0);
    // The first clear is the manager's; the camera and its end node clear again for their views.
    std::vector<uint32_t> first;
    auto draw = [&] {
        render.clears.clear();
        M().Draw();
        // A draw that cleared nothing is noted as 0, which differs from all the expected values.
        first.push_back(render.clears.empty() ? 0u : render.clears.front());
    };
    draw();
    M().SetClearMode(1);
    draw();
    M().SetClearMode(MENU_CLEAR_DEFAULT);
    int image = 0;
    // Only the address counts, as a sign that an image is set. It points at an int, so nothing on
    // this path may read an image record through it.
    render.SetBackgroundImage(reinterpret_cast<TImageRecord*>(&image));
    draw();
    render.SetBackgroundImage(nullptr);
    // The first draw clears with 3, mode 1 clears with 1, and the default mode with a background
    // image set also comes down to 1.
    EXPECT_EQ(first, (std::vector<uint32_t>{3, 1, 1}));
    EXPECT_EQ(render.GetSortMode(), 0);
    EXPECT_EQ(render.GetState(), 0u);
    // The stack is as it was: a pop now is refused.
    EXPECT_FALSE(render.PopState());
}

// --- MenuMessage --------------------------------------------------------------------------------

TEST_F(MenuManagerTest, AMessageWithTextGoesBackAtTheFirstFrameBelowZero)
{
    struct Case
    {
        float dt;
        int framesBeforeBack;  // frames that leave it waiting
    };
    // Half-second frames land on exactly 0 after 20; only the 21st takes it below.
    for (const Case& c : {Case{0.5f, 20}, Case{0.3f, 33}, Case{2.5f, 4}})
    {
        MenuMessage message("Hello", &M());
        EXPECT_EQ(message.GetRemainingTime(), 10.0f);
        for (int i = 0; i < c.framesBeforeBack; ++i)
            message.Update(c.dt);
        EXPECT_FALSE(M().IsBackRequested()) << c.dt;
        message.Update(c.dt);
        EXPECT_TRUE(M().IsBackRequested()) << c.dt;
        // The manager's update forgets the request; the history is empty, so it leads nowhere. The
        // next check therefore sees only what the message does afterwards.
        Frame();
        // Time goes on below zero, but the message has asked once and does not ask again.
        message.Update(c.dt);
        EXPECT_FALSE(M().IsBackRequested()) << c.dt;
    }
    // Without text there is no countdown, so even 100 seconds bring no request.
    MenuMessage silent(nullptr, &M());
    for (int i = 0; i < 100; ++i)
        silent.Update(1.0f);
    EXPECT_FALSE(M().IsBackRequested());
}

TEST_F(MenuManagerTest, AMessageOpensBehindEverythingInTheScene)
{
    MenuMessage message("Hello", &M());
    ASSERT_NE(message.GetLabel(), nullptr);
    EXPECT_EQ(message.GetLabel()->GetParent(), &message);
    EXPECT_EQ(message.GetLabel()->GetFont(), GetMenuFont(3));
    Vec3 at;
    message.GetLabel()->GetPosition(&at);
    EXPECT_EQ(at.x, 100.0f);
    EXPECT_EQ(at.y, 350.0f);
    EXPECT_EQ(at.z, 1.0f);
    message.Open();
    // Unlike the test screens, a message puts itself first among the scene's children.
    EXPECT_EQ(M().GetScene()->GetFirstChild(), &message);
    // Closing takes the message out of the scene, which must happen before this local object is
    // destroyed.
    message.Close();
    EXPECT_EQ(message.GetParent(), nullptr);
}
}  // namespace

// A front end that cannot open (here no menu folder to search) raises its error and leaves no
// half-made manager, scene or input behind for the next one to trip over.
TEST(MenuManagerBuild, AFrontEndThatCannotOpenLeavesNoManagerBehind)
{
    TestGameFolders folders("bkn_menu_missing");
    ASSERT_TRUE(MountAssetFolder(folders.Root() + "/game"));
    const bool boxes = dbg_GetMessageBoxesSuppressed();
    // The error would otherwise open a message box and hold up the run. The earlier setting is
    // kept and put back at the end.
    dbg_SetMessageBoxesSuppressed(true);
    InpFakeBackend fake;
    inp_SetBackend(&fake);
    {
        // The inner block ends the input manager's life before the back end it polls is withdrawn.
        TInputManager input(nullptr, true);
        // An object whose constructor throws gets no destructor call, so the constructor itself
        // has to undo the globals it has set by then. The three checks at the end look at exactly
        // those.
        EXPECT_THROW(MenuManager(&input, nullptr), ErrorException);
    }
    inp_SetBackend(nullptr);
    dbg_SetMessageBoxesSuppressed(boxes);
    EXPECT_EQ(pMenuSystem, nullptr);
    EXPECT_EQ(pMenuScene, nullptr);
    EXPECT_EQ(pMenuInput, nullptr);
}

// The screens keep asking the manager for the page; after every page went and came back they get
// the page that is there now, not a handle that names none.
TEST(MenuManagerStrings, TheMiscPageIsLookedUpAgainOnceItsPagesWereUnloaded)
{
    // Pages left from an earlier test would take part in the lookup, so the test begins with none.
    TStringsDatabase::UnloadAll();
    AddFrameStrings();
    const int32_t first = GetMiscStrings();
    ASSERT_NE(first, 0);
    // While the page exists, asking again gives the same handle.
    EXPECT_EQ(GetMiscStrings(), first);
    TStringsDatabase::UnloadAll();
    AddFrameStrings();
    const int32_t again = GetMiscStrings();
    // The page that came back has a new handle. A lookup that kept the old one without checking it
    // would return a handle that no longer names a page.
    EXPECT_NE(again, first);
    EXPECT_NE(TStringsDatabase::FindPage(again), nullptr);
    EXPECT_STREQ(TStringsDatabase::SetSection(again, "STR_Yes").GetText(), "Yes");
}
