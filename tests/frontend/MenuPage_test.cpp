// Pages and controls: the one callback form and who fires it, enabling and the focused control, and
// what a screen owns: every owned widget is destroyed once with the screen, attached or not.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/menu/MenuControl.h"
#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuPrimitives.h"

namespace
{
// Exercises pages and controls on their own, without a manager: each test calls the pointer, back,
// activate, update or close entry itself and looks at the result. Callbacks lead to one recorder
// that appends its arguments to a global list, so a test can check who fired, with what data and
// in which order. The ownership tests count destructor runs through an integer that outlives the
// controls. The list and the focused control are shared by all tests, so the fixture clears both
// before each one.
struct Fired
{
    void* owner;
    intptr_t user;
    MenuControl* sender;
    int32_t event;
};

std::vector<Fired> g_Fired;

// Fits the control, back and action callbacks alike, as they share one signature. The owner is
// stored and compared but never dereferenced, so a test may pass the address of a plain int.
void Record(void* owner, intptr_t user, MenuControl* sender, int32_t event)
{
    g_Fired.push_back(Fired{owner, user, sender, event});
}

class TestControl : public MenuControl
{
public:
    // The counter is borrowed and must outlive the control, since the destructor writes to it.
    // Tests that do not count leave it null.
    explicit TestControl(int* destroyed = nullptr) : m_pDestroyed(destroyed) {}
    ~TestControl() override
    {
        if (m_pDestroyed != nullptr)
            ++*m_pDestroyed;
    }
    int32_t GetControlType() const override { return MENU_CONTROL_LABEL; }

private:
    int* m_pDestroyed;
};

class MenuPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Fired.clear();
        // The focus is static and could still point at a control from an earlier test.
        MenuControl::s_pFocused = nullptr;
    }
};

TEST_F(MenuPageTest, ControlsFirePressAndClickThroughTheirCallback)
{
    TestControl control;
    int owner = 0;
    control.SetCallback(Record, &owner, 42);
    control.OnPointerDown(3.0f, 4.0f);
    control.OnPointerUp(3.0f, 4.0f);
    // Pointer down reports the press and pointer up the click, in that order. The assertion guards
    // the two indexed reads that follow.
    ASSERT_EQ(g_Fired.size(), 2u);
    EXPECT_EQ(g_Fired[0].event, MENU_EVENT_PRESSED);
    EXPECT_EQ(g_Fired[1].event, MENU_EVENT_CLICK);
    for (const Fired& f : g_Fired)
    {
        EXPECT_EQ(f.owner, &owner);
        EXPECT_EQ(f.user, 42);
        EXPECT_EQ(f.sender, &control);
    }
    // Replaces the 42 given along with the callback: there is one user value, and the next event
    // carries the new one.
    control.SetUserData(7);
    EXPECT_EQ(control.GetUserData(), 7);
    EXPECT_TRUE(control.FireCallback(MENU_EVENT_VALUE_CHANGED));
    EXPECT_EQ(g_Fired.back().user, 7) << "the user data is the callback's user";
}

TEST_F(MenuPageTest, AControlWithoutCallbackDoesNothing)
{
    TestControl control;
    control.OnPointerDown(0.0f, 0.0f);
    control.OnPointerUp(0.0f, 0.0f);
    // The result tells whether a callback was there to fire: false here, true for a control that
    // has one.
    EXPECT_FALSE(control.FireCallback(MENU_EVENT_CLICK));
    EXPECT_TRUE(g_Fired.empty());
    EXPECT_FALSE(control.HandleKey(28));
    EXPECT_FALSE(control.HandleChar('a'));
}

TEST_F(MenuPageTest, ControlsStartEnabledInFrontOfTheirPageAndCountTheirActivation)
{
    TestControl control;
    EXPECT_EQ(control.GetKind(), MENUNODE_KIND_CONTROL);
    EXPECT_TRUE(control.IsEnabled());
    EXPECT_FLOAT_EQ(control.GetZ(), 1.0f);
    control.Disable();
    EXPECT_FALSE(control.IsEnabled());
    control.Enable();
    EXPECT_TRUE(control.IsEnabled());

    control.SetVelocity(10.0f, 0.0f, 0.0f);
    // The two steps add up to 0.75 seconds, which at 10 units a second moves the control to 7.5.
    // Activating starts the time again from zero.
    control.Update(0.5f);
    control.Update(0.25f);
    EXPECT_FLOAT_EQ(control.GetActivationTime(), 0.75f);
    EXPECT_FLOAT_EQ(control.GetX(), 7.5f) << "a control still moves as a node";
    control.Activate();
    EXPECT_FLOAT_EQ(control.GetActivationTime(), 0.0f);
}

TEST_F(MenuPageTest, DestroyingTheFocusedControlLeavesNoFocus)
{
    // Made on the heap so that it can be destroyed while it still has the focus.
    auto* control = new TestControl();
    TestControl other;
    MenuControl::s_pFocused = control;
    delete control;
    EXPECT_EQ(MenuControl::s_pFocused, nullptr);
    MenuControl::s_pFocused = &other;
    {
        TestControl unfocused;
    }
    EXPECT_EQ(MenuControl::s_pFocused, &other) << "only the focused control clears the focus";
    MenuControl::s_pFocused = nullptr;
}

TEST_F(MenuPageTest, BackAnswersWhetherTheScreenHandlesIt)
{
    MenuPage page;
    EXPECT_EQ(page.GetKind(), MENUNODE_KIND_PAGE);
    EXPECT_FALSE(page.OnBack()) << "without a callback the manager goes back in its history";

    // A callback that ignores back still takes it: the manager does not go back.
    page.SetBackCallback([](void*, intptr_t, MenuControl*, int32_t) {}, nullptr, 0);
    EXPECT_TRUE(page.OnBack());

    int owner = 0;
    page.SetBackCallback(Record, &owner, 5);
    EXPECT_TRUE(page.OnBack());
    ASSERT_EQ(g_Fired.size(), 1u);
    EXPECT_EQ(g_Fired[0].event, MENU_EVENT_BACK);
    // The page does not pass itself as sender, so a back callback must cope with null there.
    EXPECT_EQ(g_Fired[0].sender, nullptr);
    EXPECT_EQ(g_Fired[0].user, 5);
}

TEST_F(MenuPageTest, ActivatingAPageFiresItsAction)
{
    MenuPage page;
    page.Activate();
    EXPECT_TRUE(g_Fired.empty());
    page.SetActionCallback(Record, &page, 9);
    page.Activate();
    ASSERT_EQ(g_Fired.size(), 1u);
    EXPECT_EQ(g_Fired[0].event, MENU_EVENT_ACTION);
    EXPECT_EQ(g_Fired[0].owner, &page);
}

TEST_F(MenuPageTest, PagesMoveButScreensStay)
{
    MenuPage page;
    // A screen ignores its velocity when updated, while the plain page moves 4 units in the one
    // second.
    TMenu screen;
    page.SetVelocity(4.0f, 0.0f, 0.0f);
    screen.SetVelocity(4.0f, 0.0f, 0.0f);
    page.Update(1.0f);
    screen.Update(1.0f);
    EXPECT_FLOAT_EQ(page.GetX(), 4.0f);
    EXPECT_FLOAT_EQ(screen.GetX(), 0.0f);
}

// Covers the three places an owned widget can be: still under the screen, under nothing, and under
// another parent. Detaching does not end the ownership, so all three are destroyed with the
// screen.
TEST_F(MenuPageTest, AScreenDestroysEveryOwnedWidgetOnceAttachedOrNot)
{
    int destroyed = 0;
    auto* screen = new TMenu();
    auto* kept = new TestControl(&destroyed);
    auto* detached = new TestControl(&destroyed);
    auto* moved = new TestControl(&destroyed);
    MenuNode elsewhere(MENUNODE_KIND_PLAIN);
    // Adding answers with the new number of owned widgets and also attaches the widget as the last
    // child.
    EXPECT_EQ(screen->AddOwned(kept), 1);
    EXPECT_EQ(screen->AddOwned(detached), 2);
    EXPECT_EQ(screen->AddOwned(moved), 3);
    EXPECT_EQ(kept->GetParent(), screen);
    EXPECT_EQ(screen->GetFirstChild(), kept);
    EXPECT_EQ(kept->GetNextSibling(), detached);

    detached->Detach();
    moved->Detach();
    // The widget now has an owner and a different parent. Its destruction must unlink it from that
    // parent, or the parent would keep a dangling child.
    elsewhere.AddChild(moved);
    delete screen;
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(elsewhere.GetFirstChild(), nullptr) << "a widget moved elsewhere left its new parent too";
}

TEST_F(MenuPageTest, DeleteOwnedEmptiesTheListForReuse)
{
    int destroyed = 0;
    TMenu screen;
    screen.AddOwned(new TestControl(&destroyed));
    screen.AddOwned(new TestControl(&destroyed));
    screen.DeleteOwned();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(screen.GetOwnedCount(), 0);
    EXPECT_EQ(screen.GetFirstChild(), nullptr);
    // Counting starts again at 1, which shows that the old entries are gone from the list and not
    // merely destroyed.
    EXPECT_EQ(screen.AddOwned(new TestControl(&destroyed)), 1);
}

TEST_F(MenuPageTest, ClosingAScreenDetachesIt)
{
    MenuNode scene(MENUNODE_KIND_PLAIN);
    TMenu screen;
    MenuPage panel;
    scene.AddChild(&screen);
    scene.AddChild(&panel);
    panel.Close();
    EXPECT_EQ(panel.GetParent(), &scene) << "a plain page stays where it is";
    screen.Close();
    EXPECT_EQ(screen.GetParent(), nullptr);
    EXPECT_EQ(scene.GetFirstChild(), &panel);
    // Locals are destroyed in reverse order, so the panel goes before the scene. It is unlinked
    // first.
    panel.Detach();
}

TEST_F(MenuPageTest, TheSkullSpinsAtItsRate)
{
    MenuSkull skull;
    EXPECT_EQ(skull.GetControlType(), MENU_CONTROL_IMAGE);
    skull.Update(0.5f);
    Mat34 m;
    skull.GetMatrix(&m);
    // Half a second at 1.5 radians a second about z, about its own origin.
    const float angle = std::atan2(m.rot.m[0][1], m.rot.m[0][0]);
    // 0.5 seconds at 1.5 radians a second is 0.75 radians, well below half a turn, so the angle
    // cannot wrap. The absolute value accepts either direction of spin.
    EXPECT_NEAR(std::fabs(angle), 0.75f, 1e-4f);
    EXPECT_FLOAT_EQ(skull.GetZ(), 1.0f);
}
}  // namespace
