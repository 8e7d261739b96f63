#pragma once
// Screen type 1: the main menu, or the in-game menu when the front end was entered from a race. A
// column of text buttons chosen once, when the screen is made, from the game state, the network flag
// and the play mode.
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class MenuManager;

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
