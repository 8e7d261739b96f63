/*
 * Builds two pages of menu widgets and prints a line for the answers they give, so that a run can
 * be followed from the output. Each page has one static OnWidget that gets the page as owner and
 * tells the widgets apart by the user value. While open, a page hangs under the manager's frame
 * background, and Close has to undo what Open changed there. Two answers come long after their
 * click, the name popup's and the loading overlay's, so the click only notes that one is due and
 * the page's Update watches for it.
 */
#include "frontend/MenuTestPages.h"

#include <cstdio>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuDifficultySelector.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/render/TRender.h"

namespace
{
// What each callback's user value names.
enum : int32_t
{
    W_BUTTON,
    W_DISABLED,
    W_IMAGE_BUTTON,
    W_CHECKBOX,
    W_ARROW_UP,
    W_ARROW_DOWN,
    W_SLIDER,
    W_LABEL,
    W_DIALOG,
    W_MESSAGE,
    W_POPUP,
    W_NEXT,
    W_QUIT,
    // OnWidget turns the lamp into a table index by subtracting W_LAMP_RED, so the three must stay
    // together in this order.
    W_LAMP_RED,
    W_LAMP_YELLOW,
    W_LAMP_GREEN,
    W_LOADING,
    // A line's number is added to the base of its list, so Bravo is 101. OnWidget on page 2 tests
    // the bases from the highest down, and a list of more than 100 lines would run into the next
    // base.
    W_LIST = 100,        // + the line
    W_SCROLL_LIST = 200, // + the line
    W_SELECTOR = 300,    // + the item
};

const char* const kListLines[] = {"Alpha", "Bravo", "Charlie"};
const char* const kSelectorItems[] = {"Easy", "Medium", "Hard"};

float Sx(float x)
{
    return x * GetScreenScaleX();
}
float Sy(float y)
{
    return y * GetScreenScaleY();
}

GameOptions* Options()
{
    return g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
}

MenuFont* Font(int32_t id)
{
    return MenuManager::GetMenuFont(id);
}

// A text button of the page at (x, y) menu units.
MenuButton* MakeButton(TMenu* page, float x, float y, const char* text, MenuCallback fn, int32_t user)
{
    // The page is both owner of the button and owner value of its callback; the pointer handed
    // back is for the caller to keep, not to delete.
    auto* button = new MenuButton(Sx(x), Sy(y), 128.0f, 32.0f, text, Font(0), nullptr, 0);
    button->SetCallback(fn, page, user);
    page->AddOwned(button);
    return button;
}

void Place(MenuNode* node, float x, float y, float z = 1.0f)
{
    node->SetPosition(Sx(x), Sy(y), z);
}

// The page as a child of the manager's frame background, which shows, and the pointer shows too. The
// frame's tiles are not drawn while a page is up, as they would cover the page's picture; its
// switches, bars and scan lines stay. Leaving, the page hides the frame again, as the manager made
// it, so that a screen without the frame is not drawn behind its tiles.
void AttachToFrame(MenuManager* manager, MenuPage* page)
{
    if (!manager)
        return;
    if (MenuTiledBackground* frame = manager->GetFrameBackground())
    {
        frame->ClearFlags(MENUNODE_HIDDEN | MENUNODE_DRAW);
        // The page leaves its present parent before it is hung under the frame, so that it is
        // never in the tree twice.
        page->Detach();
        frame->AddChild(page);
    }
    if (MenuPointer* pointer = manager->GetPointer())
        pointer->ClearFlags(MENUNODE_HIDDEN);
}

void DetachFromFrame(MenuManager* manager, TMenu* page)
{
    // Named with its class to get the base version: a plain Close would call the page's override,
    // which calls this function, without end.
    page->TMenu::Close();
    if (MenuTiledBackground* frame = manager ? manager->GetFrameBackground() : nullptr)
        frame->SetFlags(MENUNODE_HIDDEN | MENUNODE_DRAW);
}
}  // namespace

void MenuTest_Report(const char* widget, int32_t event, const char* value)
{
    std::printf("menutest: %s event=%d value=%s\n", widget, int(event), value ? value : "");
    // Flushed line by line so that a reader of the output sees each answer as it happens.
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------------
// Page 1

MenuTestPage1::MenuTestPage1(MenuManager* manager) : m_pManager(manager)
{
    m_pPicture = new MenuPicture("generic");
    AddOwned(m_pPicture);

    // The pressable kinds, down the left.
    m_pButton = MakeButton(this, 100.0f, 300.0f, "Button", OnWidget, W_BUTTON);
    m_pDisabled = MakeButton(this, 100.0f, 262.0f, "Disabled", OnWidget, W_DISABLED);
    // It has a callback like the others, so a press that got through would show up in the output.
    m_pDisabled->Disable();

    m_pImageButton = new MenuImageButton(Sx(244.0f), Sy(306.0f), 32.0f, 32.0f, nullptr);
    m_pImageButton->SetCallback(OnWidget, this, W_IMAGE_BUTTON);
    AddOwned(m_pImageButton);
    m_pCheckbox = new MenuCheckbox(Sx(244.0f), Sy(268.0f), 32.0f, 32.0f, nullptr);
    m_pCheckbox->SetCallback(OnWidget, this, W_CHECKBOX);
    AddOwned(m_pCheckbox);
    // Two arrows one above the other: 0 is the up arrow at 318, 1 the mirrored down arrow at 280.
    for (int32_t i = 0; i < 2; ++i)
    {
        m_pArrows[i] = new MenuColourArrows(Sx(304.0f), Sy(i == 0 ? 318.0f : 280.0f), 16.0f, 10.0f, nullptr);
        m_pArrows[i]->SetMirrored(i == 1);
        m_pArrows[i]->SetCallback(OnWidget, this, i == 0 ? W_ARROW_UP : W_ARROW_DOWN);
        AddOwned(m_pArrows[i]);
    }

    // Runs from 0 to 10 over 160 menu units, so a step of 1 is 16 units and the starting value 5
    // lies in the middle.
    m_pSlider = new MenuValueSlider(false);
    m_pSlider->SetMin(0.0f);
    m_pSlider->SetMax(10.0f);
    m_pSlider->SetStart(Vec3{Sx(32.0f), 0.0f, 0.0f});
    m_pSlider->SetEnd(Vec3{Sx(192.0f), 0.0f, 0.0f});
    m_pSlider->SetValue(5.0f);
    // Taken after SetValue and before the callback is set, so that only a change from the starting
    // value is reported.
    m_iLastSliderValue = m_pSlider->GetValueInt();
    Place(m_pSlider, 100.0f, 215.0f);
    m_pSlider->SetCallback(OnWidget, this, W_SLIDER);
    AddOwned(m_pSlider);

    // The text widgets.
    m_pLabel = new MenuLabel("A label", Font(0), Sx(100.0f), Sy(176.0f), 1.0f);
    m_pLabel->SetCallback(OnWidget, this, W_LABEL);
    AddOwned(m_pLabel);
    m_pText = new MenuText("A text", Font(0));
    Place(m_pText, 100.0f, 152.0f);
    AddOwned(m_pText);
    m_pTypewriter = new MenuTypewriterText("Typewriter", Font(0));
    Place(m_pTypewriter, 100.0f, 128.0f);
    AddOwned(m_pTypewriter);

    m_pTextBox = new MenuTextBox(100.0f, 80.0f, 128.0f, 32.0f, 15, 0, MENUTEXTBOX_EDITABLE | MENUTEXTBOX_TITLE_STRIP);
    // This callback carries one integer and no owner, so the page's address travels as that
    // integer and OnTextBoxEnter turns it back.
    m_pTextBox->SetEnterCallback(OnTextBoxEnter, intptr_t(this));
    AddOwned(m_pTextBox);

    m_pSkull = new MenuSkull();
    Place(m_pSkull, 120.0f, 44.0f);
    AddOwned(m_pSkull);

    // The difficulty dial: its lamps report through this page and then do what they do.
    m_pDifficulty = new MenuDifficultySelector();
    Place(m_pDifficulty, 250.0f, 42.0f);
    AddOwned(m_pDifficulty);
    // The lamps now call the page, so OnWidget has to pass each of their events on to
    // DifficultyLampCallback.
    m_pDifficulty->GetRedLamp()->SetCallback(OnWidget, this, W_LAMP_RED);
    m_pDifficulty->GetYellowLamp()->SetCallback(OnWidget, this, W_LAMP_YELLOW);
    m_pDifficulty->GetGreenLamp()->SetCallback(OnWidget, this, W_LAMP_GREEN);

    // The services, down the right.
    m_pDialogButton = MakeButton(this, 350.0f, 300.0f, "Yes or no", OnWidget, W_DIALOG);
    m_pMessageButton = MakeButton(this, 480.0f, 300.0f, "Red message", OnWidget, W_MESSAGE);
    m_pPopupButton = MakeButton(this, 350.0f, 262.0f, "Your name", OnWidget, W_POPUP);
    m_pNextButton = MakeButton(this, 480.0f, 262.0f, "Next page", OnWidget, W_NEXT);
    m_pQuitButton = MakeButton(this, 480.0f, 224.0f, "Quit", OnWidget, W_QUIT);
}

MenuTestPage1::~MenuTestPage1() = default;

void MenuTestPage1::Open()
{
    AttachToFrame(m_pManager, this);
    if (m_pManager)
        m_pManager->ShowTitle("Menu test 1", false);
}

void MenuTestPage1::Close()
{
    DetachFromFrame(m_pManager, this);
    // The switch hides the popup without an answer.
    m_bPopupShown = false;
    // The picture is the renderer's background: the next screen must not inherit it.
    if (g_pRender && m_pPicture && g_pRender->GetBackgroundImage() == m_pPicture->GetImage())
        g_pRender->SetBackgroundImage(nullptr);
}

void MenuTestPage1::Update(float dt)
{
    TMenu::Update(dt);
    // The popup names the player and goes by itself: its answer is reported once it has gone.
    MenuInputPopup* popup = m_pManager ? m_pManager->GetInputPopup() : nullptr;
    // Goes on only when the page itself showed the popup and it has hidden again; the flag falls
    // before the report, so one showing gives one line.
    if (!m_bPopupShown || !popup || !popup->IsHidden())
        return;
    m_bPopupShown = false;
    // The manager is not null here, as the popup came from it. Its player comes first, then the
    // game's, and with neither the name is empty.
    const PlayerInfo* player = m_pManager->GetLocalPlayer() ? m_pManager->GetLocalPlayer() : kzGame::s_pLocalPlayer;
    MenuTest_Report("popup", MENU_EVENT_CLICK, player ? player->m_DriverName.GetText() : "");
}

void MenuTestPage1::OnTextBoxEnter(intptr_t user)
{
    auto* self = reinterpret_cast<MenuTestPage1*>(user);
    if (self && self->m_pTextBox)
        MenuTest_Report("textbox", MENU_EVENT_CLICK, self->m_pTextBox->GetText());
}

// One handler for every callback of the page but the text box's. The slider and the lamps are
// dealt with first because they need events other than a click; after that a click is all that
// counts.
void MenuTestPage1::OnWidget(void* owner, intptr_t user, MenuControl* sender, int32_t event)
{
    auto* self = static_cast<MenuTestPage1*>(owner);
    if (!self)
        return;
    char value[64];
    switch (user)
    {
    case W_SLIDER:
        // Changes that leave the whole number as it was are dropped, so the output gets a line per
        // step and not per movement.
        if (event == MENU_EVENT_VALUE_CHANGED && self->m_pSlider->GetValueInt() != self->m_iLastSliderValue)
        {
            self->m_iLastSliderValue = self->m_pSlider->GetValueInt();
            std::snprintf(value, sizeof value, "%d", int(self->m_iLastSliderValue));
            MenuTest_Report("slider", event, value);
        }
        return;
    case W_LAMP_RED:
    case W_LAMP_YELLOW:
    case W_LAMP_GREEN:
    {
        static const intptr_t kLamps[] = {DIFFICULTY_LAMP_RED, DIFFICULTY_LAMP_YELLOW, DIFFICULTY_LAMP_GREEN};
        // Every event goes on, not just a click, and before the report, so that the difficulty
        // printed is the one after the lamp has acted.
        DifficultyLampCallback(self->m_pDifficulty, kLamps[user - W_LAMP_RED], sender, event);
        if (event == MENU_EVENT_CLICK)
        {
            std::snprintf(value, sizeof value, "%d", int(g_GameDataSettings.iDifficulty));
            MenuTest_Report("difficulty", event, value);
        }
        return;
    }
    default: break;
    }
    if (event != MENU_EVENT_CLICK)
        return;
    switch (user)
    {
    case W_BUTTON: MenuTest_Report("button", event, "Button"); break;
    case W_DISABLED: MenuTest_Report("disabled", event, "Disabled"); break;
    case W_IMAGE_BUTTON: MenuTest_Report("imagebutton", event, "clicked"); break;
    case W_CHECKBOX: MenuTest_Report("checkbox", event, self->m_pCheckbox->IsOn() ? "on" : "off"); break;
    case W_ARROW_UP: MenuTest_Report("arrows", event, "up"); break;
    case W_ARROW_DOWN: MenuTest_Report("arrows", event, "down"); break;
    case W_LABEL: MenuTest_Report("label", event, self->m_pLabel->GetText()); break;
    case W_DIALOG:
    {
        // Printed ahead of the dialog, since ShowModalDialog answers only once the dialog is done;
        // without a manager the answer is 0.
        MenuTest_Report("button", event, "Yes or no");
        const int32_t answer =
            self->m_pManager ? self->m_pManager->ShowModalDialog("Is this a test?", MENUDIALOG_YES | MENUDIALOG_NO) : 0;
        std::snprintf(value, sizeof value, "%d", int(answer));
        MenuTest_Report("dialog", event, value);
        break;
    }
    case W_MESSAGE:
        MenuTest_Report("button", event, "Red message");
        if (self->m_pManager)
            self->m_pManager->ShowMessage("A red message", true);
        break;
    case W_POPUP:
        MenuTest_Report("button", event, "Your name");
        if (self->m_pManager)
        {
            self->m_pManager->ShowInputPopup();
            // Tells Update to wait for the popup to hide and report the name then.
            self->m_bPopupShown = true;
        }
        break;
    case W_NEXT:
        MenuTest_Report("button", event, "Next page");
        if (self->m_pManager)
            self->m_pManager->OpenScreen(MENUTEST_PAGE2_SCREEN);
        break;
    case W_QUIT:
        MenuTest_Report("button", event, "Quit");
        kzGame::RequestGameState(GAMESTATE_EXIT);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Page 2

MenuTestPage2::MenuTestPage2(MenuManager* manager) : m_pManager(manager)
{
    m_pBackdrop = new MenuBackdrop("BridgeAlpha");
    AddOwned(m_pBackdrop);

    for (int32_t style = 0; style < 3; ++style)
    {
        // Styles 0 and 1 are squares of 96 at x 100 and 210, y 240; style 2 is a strip of 160 by
        // 32 at 330, 310.
        m_pPanels[style] = new MenuPanel(style == 2 ? 160.0f : 96.0f, style == 2 ? 32.0f : 96.0f, style);
        Place(m_pPanels[style], style == 2 ? 330.0f : 100.0f + 110.0f * float(style), style == 2 ? 310.0f : 240.0f);
        AddOwned(m_pPanels[style]);
    }

    m_pScanLines = new MenuScanLines(160.0f, 64.0f);
    Place(m_pScanLines, 330.0f, 240.0f);
    AddOwned(m_pScanLines);

    m_pList = new MenuList(Font(0), 160.0f, 96.0f);
    Place(m_pList, 100.0f, 110.0f);
    AddOwned(m_pList);
    for (int32_t i = 0; i < 3; ++i)
        m_pList->AddItem(kListLines[i], OnWidget, this, W_LIST + i);

    m_pScrollList = new MenuScrollList(Font(0), 160.0f, 128.0f);
    Place(m_pScrollList, 280.0f, 80.0f);
    AddOwned(m_pScrollList);
    for (int32_t i = 0; i < MENUTEST_SCROLL_LINES; ++i)
    {
        char line[32];
        std::snprintf(line, sizeof line, "Line %d", int(i + 1));
        m_pScrollList->AddItem(line, OnWidget, this, W_SCROLL_LIST + i);
    }

    m_pSelector = new MenuArrowSelector("Level", Font(0), 128.0f, 96.0f);
    Place(m_pSelector, 460.0f, 200.0f);
    AddOwned(m_pSelector);
    for (int32_t i = 0; i < 3; ++i)
        m_pSelector->AddItem(kSelectorItems[i], OnWidget, this, W_SELECTOR + i);
    // Only after the items are in, as there is nothing to select before.
    m_pSelector->Select(0);

    m_pLoadingButton = MakeButton(this, 460.0f, 80.0f, "Loading", OnWidget, W_LOADING);
}

MenuTestPage2::~MenuTestPage2() = default;

void MenuTestPage2::Open()
{
    AttachToFrame(m_pManager, this);
    // Under the frame the backdrop would be drawn after the title bar and the switches, and the
    // software renderer keeps to the tree's order: first in the scene, it lies behind everything.
    if (MenuScene* scene = m_pManager ? m_pManager->GetScene() : nullptr; scene && m_pBackdrop)
    {
        m_pBackdrop->Detach();
        scene->AddChildFirst(m_pBackdrop);
    }
    if (m_pManager)
        m_pManager->ShowTitle("Menu test 2", false);
}

void MenuTestPage2::Close()
{
    // Back to the page, so that a closed page leaves nothing of itself in the scene.
    if (m_pBackdrop && m_pBackdrop->GetParent() != this)
    {
        // Reached only when Open moved the backdrop to the scene; it goes back as first child, to
        // lie behind the page's other widgets.
        m_pBackdrop->Detach();
        AddChildFirst(m_pBackdrop);
    }
    DetachFromFrame(m_pManager, this);
}

void MenuTestPage2::Update(float dt)
{
    TMenu::Update(dt);
    LoadingScreen* loading = pLoadingScreen;
    // Loading passes through three states: a click sets LOADING_COMING, the overlay fully shown
    // turns it to LOADING_GOING, and the overlay idle again ends at LOADING_NONE. Each call makes
    // one change at most, so each line is printed once per showing.
    if (m_iLoading == LOADING_NONE || !loading)
        return;
    if (m_iLoading == LOADING_COMING && loading->GetState() == LOADING_SHOWN)
    {
        // The overlay has passed the point where it would have asked for the level.
        if (GameOptions* options = Options())
            options->m_bUseQuickMenu = m_bQuickMenu;
        MenuTest_Report("loading", MENU_EVENT_CLICK, "shown");
        loading->Hide();
        m_iLoading = LOADING_GOING;
    }
    else if (m_iLoading == LOADING_GOING && loading->IsIdle())
    {
        MenuTest_Report("loading", MENU_EVENT_CLICK, "gone");
        m_iLoading = LOADING_NONE;
        // The overlay leaves the doors shut, as a level load would; the page opens them again.
        if (pMenuDoors)
            pMenuDoors->Open(false);
    }
}

void MenuTestPage2::OnWidget(void* owner, intptr_t user, MenuControl* /*sender*/, int32_t event)
{
    auto* self = static_cast<MenuTestPage2*>(owner);
    if (!self || event != MENU_EVENT_CLICK)
        return;
    // The highest base is tested first, because 302 is also above the two lower ones: 302 gives
    // index 2 and so Hard. The remainder keeps the index inside the table.
    if (user >= W_SELECTOR)
    {
        MenuTest_Report("selector", event, kSelectorItems[(user - W_SELECTOR) % 3]);
        self->m_pSelector->CloseList();
        return;
    }
    if (user >= W_SCROLL_LIST)
    {
        char line[32];
        std::snprintf(line, sizeof line, "Line %d", int(user - W_SCROLL_LIST + 1));
        MenuTest_Report("scrolllist", event, line);
        return;
    }
    if (user >= W_LIST)
    {
        MenuTest_Report("list", event, kListLines[(user - W_LIST) % 3]);
        return;
    }
    // A second click while the overlay is up is ignored; otherwise m_bQuickMenu would save the
    // forced value and the player's setting would be lost.
    if (user == W_LOADING && self->m_iLoading == LOADING_NONE && self->m_pManager)
    {
        MenuTest_Report("button", event, "Loading");
        // The option that keeps the overlay from starting a level, for this one showing.
        if (GameOptions* options = Options())
        {
            self->m_bQuickMenu = options->m_bUseQuickMenu;
            options->m_bUseQuickMenu = true;
        }
        self->m_iLoading = LOADING_COMING;
        self->m_pManager->ShowLoadingScreen();
    }
}

// ---------------------------------------------------------------------------------------------------

MenuPage* MenuTest_MakePage1(MenuManager* manager)
{
    return new MenuTestPage1(manager);
}

MenuPage* MenuTest_MakePage2(MenuManager* manager)
{
    return new MenuTestPage2(manager);
}

// Has to run before either page is opened, as the manager gets a page's maker by its screen
// number.
void MenuTest_RegisterPages()
{
    MenuManager::RegisterScreenMaker(MENUTEST_PAGE1_SCREEN, MenuTest_MakePage1);
    MenuManager::RegisterScreenMaker(MENUTEST_PAGE2_SCREEN, MenuTest_MakePage2);
}
