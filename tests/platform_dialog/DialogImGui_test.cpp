// The Dear ImGui back end, headless: a real window and GL context under the offscreen video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogImGui.h"
#include "platform/sys/SysSignal.h"

namespace
{
constexpr int32_t kButton = 1;
constexpr int32_t kPicture = 2;
constexpr int32_t kCheck = 3;

struct Pixel
{
    int r, g, b;
};

Pixel At(const std::vector<uint8_t>& rgba, int32_t width, float x, float y)
{
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return Pixel{rgba[i], rgba[i + 1], rgba[i + 2]};
}

// A key press as SDL delivers one: every byte of the event set, the scancode too (a brace-initialised
// union zeroes its first member only, and the ImGui back end indexes its key table by the scancode).
SDL_Event KeyDown(uint32_t windowId, SDL_Keycode key)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.windowID = windowId;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    return e;
}

class DialogImGuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dlg_SetBackend(nullptr);
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (!driver || std::string(driver) != "offscreen")
            GTEST_SKIP() << "needs SDL_VIDEODRIVER=offscreen";
    }
    void TearDown() override
    {
        dlg_ImGuiSetFrameHook(nullptr);
        dlg_ImGuiSetMouse(false, 0, 0, false);
    }
};

// Shows a picture of one colour, presses the check box and then the button with the mouse, and reads
// the frames back.
TEST_F(DialogImGuiTest, DrawsThePictureAndTakesMouseClicks)
{
    DlgTemplate t;
    t.id = 9;
    t.title = "Headless";
    t.width = 200;
    t.height = 120;
    t.Add(DlgControlKind::Picture, kPicture, "", 20, 20, 40, 30)
        .Add(DlgControlKind::CheckBox, kCheck, "Tick", 100, 20, 80, 20)
        .Add(DlgControlKind::Button, kButton, "Play", 100, 80, 80, 24);
    std::vector<int32_t> commands;
    auto handler = [&](Dialog& d, const DlgMessage& m) {
        if (m.event == DlgEvent::Init)
        {
            std::vector<uint8_t> red(40 * 30 * 4);
            for (size_t i = 0; i < red.size(); i += 4)
            {
                red[i] = 250;
                red[i + 3] = 255;
            }
            d.SetPicture(kPicture, 40, 30, red);
        }
        if (m.event == DlgEvent::Command)
        {
            commands.push_back(m.id);
            if (m.id == kButton)
                d.End(5);
        }
        return true;
    };

    Pixel inside{}, outside{};
    bool read = false;
    int32_t frames = 0;
    // Frame by frame: look, then move onto the check box, press, release; then the same on the button.
    dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
        frames = f.frame + 1;
        if (f.frame == 1)
        {
            std::vector<uint8_t> rgba;
            int32_t w = 0, h = 0;
            read = dlg_ImGuiReadPixels(rgba, w, h);
            ASSERT_TRUE(read);
            ASSERT_EQ(w, 200);
            ASSERT_EQ(h, 120);
            inside = At(rgba, w, 40, 35);
            outside = At(rgba, w, 10, 100);
        }
        const int32_t target = f.frame < 6 ? kCheck : kButton;
        float x = 0, y = 0, cw = 0, ch = 0;
        if (!dlg_ImGuiControlRect(target, x, y, cw, ch))
            return;
        const int step = f.frame % 4;
        dlg_ImGuiSetMouse(true, x + 8, y + ch / 2, step == 2);
        if (f.frame > 40)
            f.dialog->End(-3); // the clicks never arrived
    });
    EXPECT_EQ(dlg_RunModal(t, handler), 5);
    ASSERT_TRUE(read);
    EXPECT_GT(inside.r, 200);
    EXPECT_LT(inside.g, 30);
    EXPECT_LT(inside.b, 30);
    EXPECT_LT(outside.r, 150) << "the background is not the picture's colour";
    EXPECT_EQ(commands, (std::vector<int32_t>{kCheck, kButton}));
    EXPECT_LT(frames, 40);
}

// Return presses the default button; Escape closes the dialog.
TEST_F(DialogImGuiTest, KeysOfTheDialogWindow)
{
    struct Case
    {
        SDL_Keycode key;
        int32_t result;
    } cases[] = {{SDLK_RETURN, 11}, {SDLK_ESCAPE, DLG_CANCEL}, {SDLK_a, -3}};
    for (const Case& c : cases)
    {
        DlgTemplate t;
        t.width = 160;
        t.height = 80;
        t.Add(DlgControlKind::Button, 4, "Other", 10, 10, 60, 24)
            .Add(DlgControlKind::Button, kButton, "Default", 80, 10, 60, 24, DLG_DEFAULT_BUTTON);
        auto handler = [](Dialog& d, const DlgMessage& m) {
            if (m.event == DlgEvent::Command)
                d.End(m.id == kButton ? 11 : 12);
            return false;
        };
        dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
            if (f.frame == 1)
            {
                SDL_Event e = KeyDown(SDL_GetWindowID(SDL_GL_GetCurrentWindow()), c.key);
                SDL_PushEvent(&e);
            }
            if (f.frame > 10)
                f.dialog->End(-3);
        });
        EXPECT_EQ(dlg_RunModal(t, handler), c.result) << SDL_GetKeyName(c.key);
    }
}

// A page chosen by code stays the page drawn: the tab ImGui showed before does not take it back.
TEST_F(DialogImGuiTest, SheetDrawsThePageChosen)
{
    auto page = [](const char* title, int32_t id) {
        DlgTemplate t;
        t.title = title;
        t.width = 200;
        t.height = 80;
        t.Add(DlgControlKind::CheckBox, id, title, 10, 10, 120, 20);
        return DlgPage{t, nullptr, 0};
    };
    DlgSheet sheet("Options", {page("First", 100), page("Second", 200)});
    std::vector<size_t> drawn;
    bool secondDrawn = false;
    dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
        drawn.push_back(f.sheet->GetCurrent());
        float x, y, w, h;
        if (f.frame > 1)
            secondDrawn = dlg_ImGuiControlRect(200, x, y, w, h) && !dlg_ImGuiControlRect(100, x, y, w, h);
        if (f.frame == 0)
            f.sheet->UserSelectPage(1);
        if (f.frame == 6)
            f.sheet->UserOk();
    });
    EXPECT_EQ(dlg_RunSheet(sheet), 1);
    EXPECT_EQ(drawn, (std::vector<size_t>{0, 1, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(secondDrawn);
}

// Two modeless dialogs in windows of their own: a key goes to the window it was pressed in.
TEST_F(DialogImGuiTest, ModelessDialogsHearOnlyTheirOwnKeys)
{
    DlgTemplate t;
    t.width = 120;
    t.height = 60;
    t.Add(DlgControlKind::Button, kButton, "Default", 10, 10, 80, 24, DLG_DEFAULT_BUTTON);
    std::vector<int32_t> pressed;
    auto handler = [&](int32_t who) {
        return [&pressed, who](Dialog&, const DlgMessage& m) {
            if (m.event == DlgEvent::Command)
                pressed.push_back(who);
            return true;
        };
    };
    DlgModeless a = dlg_CreateModeless(t, handler(1));
    DlgModeless b = dlg_CreateModeless(t, handler(2));
    ASSERT_TRUE(a && b);
    uint32_t windowOfB = 0;
    dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
        if (f.dialog == b.get())
            windowOfB = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    });
    dlg_PumpModeless();
    ASSERT_NE(windowOfB, 0u);
    SDL_Event e = KeyDown(windowOfB, SDLK_RETURN);
    SDL_PushEvent(&e);
    dlg_PumpModeless();
    dlg_PumpModeless();
    EXPECT_EQ(pressed, (std::vector<int32_t>{2}));
}

// Texts are drawn without their shortcut markers; the controls keep them, and a click on the button
// still reaches the handler by its id.
TEST_F(DialogImGuiTest, ShortcutMarkersAreNotDrawn)
{
    DlgTemplate t;
    t.title = "Display set-up";
    t.width = 260;
    t.height = 160;
    t.Add(DlgControlKind::Button, kButton, "&Play", 150, 120, 90, 24, DLG_DEFAULT_BUTTON)
        .Add(DlgControlKind::CheckBox, kCheck, "A && B", 10, 10, 120, 20)
        .Add(DlgControlKind::Radio, 4, "Tail&", 10, 40, 120, 20)
        .Add(DlgControlKind::Static, 5, "&&&Go", 10, 70, 120, 20)
        .Add(DlgControlKind::Edit, 6, "R&D", 140, 10, 100, 20);
    struct Drawn
    {
        int32_t id;
        std::string label;
    };
    const Drawn expected[] = {{kButton, "Play"}, {kCheck, "A & B"}, {4, "Tail"}, {5, "&Go"}};
    std::vector<std::string> labels(std::size(expected));
    std::string stored;
    float radioWidth = 0;
    dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
        if (f.frame == 1)
        {
            for (size_t i = 0; i < std::size(expected); ++i)
                EXPECT_TRUE(dlg_ImGuiControlLabel(expected[i].id, labels[i])) << expected[i].id;
            std::string none;
            EXPECT_FALSE(dlg_ImGuiControlLabel(6, none)) << "an edit field's text is not a label";
            stored = f.dialog->GetText(kButton);
            float x, y, h;
            EXPECT_TRUE(dlg_ImGuiControlRect(4, x, y, radioWidth, h));
            f.dialog->UserClick(kButton);
        }
        if (f.frame > 10)
            f.dialog->End(-3);
    });
    auto handler = [](Dialog& d, const DlgMessage& m) {
        if (m.event == DlgEvent::Command && m.id == kButton)
            d.End(21);
        return true;
    };
    EXPECT_EQ(dlg_RunModal(t, handler), 21);
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(labels[i], expected[i].label) << expected[i].id;
    EXPECT_EQ(stored, "&Play");

    // The radio button is as wide as one whose text was written without the marker.
    t.controls[2].text = "Tail";
    float plainWidth = 0;
    dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
        float x, y, h;
        if (f.frame == 1 && dlg_ImGuiControlRect(4, x, y, plainWidth, h))
            f.dialog->End(22);
        if (f.frame > 10)
            f.dialog->End(-3);
    });
    EXPECT_EQ(dlg_RunModal(t, handler), 22);
    EXPECT_GT(radioWidth, 0.0f);
    EXPECT_EQ(radioWidth, plainWidth);
}

TEST_F(DialogImGuiTest, ReadingPixelsOutsideAFrameFails)
{
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    EXPECT_FALSE(dlg_ImGuiReadPixels(rgba, w, h));
}
// Headless with nobody driving the frames, a modal dialog answers at once as Return would, or as the
// close box would when it has no default button; no window is made for it.
TEST_F(DialogImGuiTest, HeadlessModalAnswersItsDefaultAtOnce)
{
    struct Case
    {
        uint32_t style;
        int32_t result;
    };
    for (const Case c : {Case{DLG_DEFAULT_BUTTON, 7}, Case{0, DLG_CANCEL}})
    {
        SCOPED_TRACE(c.style);
        DlgTemplate t;
        t.title = "Launcher";
        t.width = 120;
        t.height = 60;
        t.Add(DlgControlKind::Button, 9, "Other", 10, 10, 40, 20);
        t.Add(DlgControlKind::Button, kButton, "Start", 60, 10, 40, 20, c.style);
        std::vector<int32_t> pressed;
        auto handler = [&](Dialog& d, const DlgMessage& m) {
            if (m.event == DlgEvent::Command)
            {
                pressed.push_back(m.id);
                d.End(7);
            }
            return false;
        };
        const int windowsBefore = SDL_WasInit(SDL_INIT_VIDEO) ? 1 : 0;
        EXPECT_EQ(dlg_RunModal(t, handler), c.result);
        EXPECT_EQ(pressed, c.style ? std::vector<int32_t>{kButton} : std::vector<int32_t>{});
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO) ? 1 : 0, windowsBefore) << "a window was made";
    }
}

// A quit signal while a modal dialog runs closes it as its close box would.
TEST_F(DialogImGuiTest, QuitSignalClosesAModalDialog)
{
    sys_ClearQuitSignal();
    DlgTemplate t;
    t.title = "Waiting";
    t.width = 120;
    t.height = 60;
    t.Add(DlgControlKind::Button, kButton, "Start", 10, 10, 40, 20, DLG_DEFAULT_BUTTON);
    dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
        if (f.frame == 1)
            sys_RequestQuit();
        if (f.frame > 20)
            f.dialog->End(-3); // the request never arrived
    });
    EXPECT_EQ(dlg_RunModal(t, [](Dialog&, const DlgMessage&) { return false; }), DLG_CANCEL);
    EXPECT_FALSE(sys_QuitSignalled());
}
} // namespace

// A click on another page's tab shows that page, also from a page with a list (a child window of
// its own) and from one with a page placed in it.
TEST_F(DialogImGuiTest, AClickOnATabShowsItsPage)
{
    auto page = [](const char* title, int32_t id) {
        DlgTemplate t;
        t.title = title;
        t.width = 420;
        t.height = 200;
        t.Add(DlgControlKind::CheckBox, id, title, 10, 10, 120, 20)
            .Add(DlgControlKind::ListBox, id + 1, "", 220, 40, 190, 80);
        return DlgPage{t, nullptr, 0};
    };
    DlgSheet sheet("Options", {page("First", 100), page("Second", 200)});
    DlgTemplate inner;
    inner.width = 640;
    inner.height = 420;
    for (int32_t k = 0; k < 12; ++k)
    {
        inner.Add(DlgControlKind::Static, 300 + k, "label", 10 + 330 * (k % 2), 10 + 28 * k, 110, 18);
        inner.Add(k % 3 == 0 ? DlgControlKind::TrackBar : DlgControlKind::ComboBox, 400 + k, "", 125 + 330 * (k % 2),
                  10 + 28 * k, 170, 22);
    }
    Dialog child(inner, nullptr);
    sheet.Page(0).AddChild(&child, 0, 40);
    sheet.Page(1).AddItem(201, "an item");
    std::vector<size_t> drawn;
    dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
        drawn.push_back(f.sheet->GetCurrent());
        // The second tab lies right of the first ("First" and its padding take some 50 pixels), the
        // first at the left edge; each is pressed for two frames.
        const bool second = f.frame < 10;
        const int32_t at = f.frame % 10;
        dlg_ImGuiSetMouse(true, second ? 75.0f : 15.0f, 12.0f, at >= 3 && at < 5);
        if (f.frame == 20)
            f.sheet->UserOk();
    });
    EXPECT_EQ(dlg_RunSheet(sheet), 1);
    dlg_ImGuiSetMouse(false, 0, 0, false);
    ASSERT_EQ(drawn.size(), 21u);
    EXPECT_EQ(drawn[0], 0u);
    EXPECT_EQ(drawn[9], 1u);
    EXPECT_EQ(drawn[20], 0u);
}
