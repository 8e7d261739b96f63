#pragma once
// Screen type 1: the main menu, or the in-game menu when the front end was entered from a race. A
// column of text buttons chosen once, when the screen is made, from the game state, the network flag
// and the play mode.
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class MenuManager;

// The column's layout, in menu units: the first row, the gap to the second and the rows after it.
constexpr float MENUSTART_FIRST_ROW = 328.0f;
constexpr float MENUSTART_ROW_STEP = 40.0f;
constexpr float MENUSTART_X = 220.0f;
constexpr float MENUSTART_WIDTH = 240.0f;
// French captions are longer; the column is narrower and further right to keep clear of the frame.
constexpr float MENUSTART_X_FRENCH = 270.0f;
constexpr float MENUSTART_WIDTH_FRENCH = 204.0f;
constexpr float MENUSTART_ROW_HEIGHT = 32.0f;
constexpr int32_t MENUSTART_FONT = 4;

class MenuStart : public TMenu
{
public:
    explicit MenuStart(MenuManager* manager);

    void Open() override;
    void Close() override;

    static void OnFreeDriving(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnRestart(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnAbort(void* owner, intptr_t user, MenuControl* sender, int32_t event);

private:
    MenuManager* m_pManager;
};

// The factory's maker of screen type 1.
MenuPage* MenuStart_Make(MenuManager* manager);
