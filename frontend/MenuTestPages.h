#pragma once
// The two pages that `-menuTest` puts in the front end in place of the start menu (screen type 1)
// and the options hub (type 14): every widget of the menu framework on one page or the other, each
// reporting what happens to it as a "menutest: <widget> event=<n> value=<text>" line on stdout, so
// that a scripted run shows the framework working end to end.
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class MenuArrowSelector;
class MenuBackdrop;
class MenuButton;
class MenuCheckbox;
class MenuColourArrows;
class MenuDifficultySelector;
class MenuImageButton;
class MenuLabel;
class MenuList;
class MenuManager;
class MenuPanel;
class MenuPicture;
class MenuScanLines;
class MenuScrollList;
class MenuSkull;
class MenuText;
class MenuTextBox;
class MenuTypewriterText;
class MenuValueSlider;

constexpr int32_t MENUTEST_PAGE1_SCREEN = 1;
constexpr int32_t MENUTEST_PAGE2_SCREEN = 14;
// The lines of page 2's scroll list.
constexpr int32_t MENUTEST_SCROLL_LINES = 12;

// Writes one "menutest:" line; a null value prints as empty.
void MenuTest_Report(const char* widget, int32_t event, const char* value);

// Page 1: the background picture, every kind of button and the slider (one button disabled), the
// text widgets, an editable text box with the title-strip frame, the difficulty selector, a skull,
// and buttons for the manager's services: a Yes/No dialog, a red message, the name popup, the next
// page and Quit.
class MenuTestPage1 : public TMenu
{
public:
    explicit MenuTestPage1(MenuManager* manager);
    ~MenuTestPage1() override;

    void Open() override;
    void Close() override;
    // Reports the name-entry popup's answer once it has gone.
    void Update(float dt) override;

    MenuTextBox* GetTextBox() const { return m_pTextBox; }
    MenuButton* GetDisabledButton() const { return m_pDisabled; }

private:
    static void OnWidget(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnTextBoxEnter(intptr_t user);
    void ReportText(int32_t event);

    MenuManager* m_pManager;
    MenuPicture* m_pPicture = nullptr;
    MenuButton* m_pButton = nullptr;
    MenuButton* m_pDisabled = nullptr;
    MenuImageButton* m_pImageButton = nullptr;
    MenuCheckbox* m_pCheckbox = nullptr;
    MenuColourArrows* m_pArrows[2] = {};
    MenuValueSlider* m_pSlider = nullptr;
    MenuLabel* m_pLabel = nullptr;
    MenuText* m_pText = nullptr;
    MenuTypewriterText* m_pTypewriter = nullptr;
    MenuTextBox* m_pTextBox = nullptr;
    MenuDifficultySelector* m_pDifficulty = nullptr;
    MenuSkull* m_pSkull = nullptr;
    MenuButton* m_pDialogButton = nullptr;
    MenuButton* m_pMessageButton = nullptr;
    MenuButton* m_pPopupButton = nullptr;
    MenuButton* m_pNextButton = nullptr;
    MenuButton* m_pQuitButton = nullptr;
    int32_t m_iLastSliderValue = -1;
    bool m_bPopupShown = false;
};

// Page 2: the full-screen backdrop, panels of the three styles, a list, a scroll list of twelve
// lines, an arrow selector, scan lines, and "Loading", which slides the loading overlay in and out
// again without starting a level.
class MenuTestPage2 : public TMenu
{
public:
    explicit MenuTestPage2(MenuManager* manager);
    ~MenuTestPage2() override;

    // Under the frame, as page 1, with the backdrop first in the scene until Close takes it back.
    void Open() override;
    void Close() override;
    // Watches the loading overlay that "Loading" started: once it is fully shown it is sent away
    // again, and once it has gone the doors open on the page once more.
    void Update(float dt) override;

    MenuScrollList* GetScrollList() const { return m_pScrollList; }

private:
    static void OnWidget(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    // What the loading overlay is doing for "Loading".
    enum : int32_t
    {
        LOADING_NONE,
        LOADING_COMING,
        LOADING_GOING,
    };

    MenuManager* m_pManager;
    MenuBackdrop* m_pBackdrop = nullptr;
    MenuPanel* m_pPanels[3] = {};
    MenuList* m_pList = nullptr;
    MenuScrollList* m_pScrollList = nullptr;
    MenuArrowSelector* m_pSelector = nullptr;
    MenuScanLines* m_pScanLines = nullptr;
    MenuButton* m_pLoadingButton = nullptr;
    int32_t m_iLoading = LOADING_NONE;
    // The game option that "Loading" borrows, as it was.
    bool m_bQuickMenu = false;
};

// The factory's makers of the two pages.
MenuPage* MenuTest_MakePage1(MenuManager* manager);
MenuPage* MenuTest_MakePage2(MenuManager* manager);
// Makes the manager's factory build the two pages as screen types 1 and 14.
void MenuTest_RegisterPages();
