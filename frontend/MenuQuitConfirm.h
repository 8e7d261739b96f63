#pragma once
// Screen types 3 and 4: Yes or No to ending the program (variant 0) or to leaving the current game
// for the front end's start (variant 1).
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class MenuManager;
class MenuText;

constexpr int32_t MENUQUIT_PROGRAM = 0;
constexpr int32_t MENUQUIT_GAME = 1;

class MenuQuitConfirm : public TMenu
{
public:
    MenuQuitConfirm(int32_t variant, MenuManager* manager);

    void Open() override;
    void Close() override;

    // Owner: the screen.
    static void OnYes(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    MenuText* GetQuestion() const { return m_pQuestion; }
    int32_t GetVariant() const { return m_iVariant; }

private:
    MenuManager* m_pManager;
    MenuText* m_pQuestion = nullptr;
    int32_t m_iVariant;
};

// The factory's makers of screen types 3 and 4.
MenuPage* MenuQuitConfirm_MakeProgram(MenuManager* manager);
MenuPage* MenuQuitConfirm_MakeGame(MenuManager* manager);
