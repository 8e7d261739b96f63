/*
 * Asks the player to confirm quitting, either the whole program or just the current game. The
 * variant given at construction is kept, and it decides both the wording of the question and what
 * OnYes does, so the two agree. No goes back through the manager and changes nothing else here.
 */
#include "frontend/MenuQuitConfirm.h"

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"

namespace
{
using screens::MiscText;
constexpr int32_t COUNTRY_GERMAN = 3;
constexpr int32_t COUNTRY_SPANISH = 5;

// The height is in menu units and is scaled here together with the fixed x of 175. The owner must
// be what the callback casts it to: the screen for OnYes, which reads the variant, and the manager
// for going back.
MenuButton* MakeButton(TMenu* screen, float y, const char* key, MenuCallback fn, void* owner)
{
    auto* button = new MenuButton(175.0f * GetScreenScaleX(), y * GetScreenScaleY(), 320.0f, 100.0f,
                                  MiscText(key).GetText(), MenuManager::GetMenuFont(4), nullptr, 0);
    button->SetCallback(fn, owner, 0);
    screen->AddOwned(button);
    return button;
}
}  // namespace

MenuQuitConfirm::MenuQuitConfirm(int32_t variant, MenuManager* manager) : m_pManager(manager), m_iVariant(variant)
{
    AddOwned(new MenuPicture("generic"));
    MakeButton(this, 240.0f, "STR_Yes", OnYes, this);
    MakeButton(this, 200.0f, "STR_No", MenuManager::RequestBackCallback, manager);

    const GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
    // Without a database or options the country is 0, which selects the larger font, 1.
    const int32_t country = options != nullptr ? options->m_iCountry : 0;
    // German and Spanish questions do not fit in the larger font.
    const int32_t font = country == COUNTRY_GERMAN || country == COUNTRY_SPANISH ? 0 : 1;
    // Every variant other than MENUQUIT_PROGRAM gets the question about the current game, the same
    // split that OnYes makes.
    const char* key = variant == MENUQUIT_PROGRAM ? "STR_AreYouSureYouWantToQuitBKN2000"
                                                  : "STR_AreYouSureYouWantToQuitThisGame";
    m_pQuestion = new MenuText(MiscText(key).GetText(), MenuManager::GetMenuFont(font));
    m_pQuestion->SetPosition(330.0f * GetScreenScaleX(), 330.0f * GetScreenScaleY(), 1.0f);
    m_pQuestion->CentreOnOrigin();
    AddOwned(m_pQuestion);
}

void MenuQuitConfirm::Open()
{
    if (m_pManager == nullptr)
        return;
    m_pManager->ShowScreen(this, MiscText("STR_WassuuuupQUESTIONMARK").GetText(), false);
    m_pManager->SetMusic("STRUCTSTART");
}

void MenuQuitConfirm::Close()
{
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

void MenuQuitConfirm::OnYes(void* owner, intptr_t, MenuControl* sender, int32_t event)
{
    auto* screen = static_cast<MenuQuitConfirm*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr)
        return;
    // Leaving the program is a delayed request, made with 0.8, so this call returns first. The
    // other branch reuses the manager's callback, and passes the manager as owner and the click
    // event on, as if the button had called it directly.
    if (screen->m_iVariant == MENUQUIT_PROGRAM)
        kzGame::RequestGameStateDelayed(0.8f, GAMESTATE_EXIT, RACEPHASE_NONE, true);
    else
        MenuManager::RestartFrontEndCallback(screen->m_pManager, 0, sender, event);
}

// The variant is fixed by the choice of maker, since a maker receives only the manager.
MenuPage* MenuQuitConfirm_MakeProgram(MenuManager* manager)
{
    return new MenuQuitConfirm(MENUQUIT_PROGRAM, manager);
}

MenuPage* MenuQuitConfirm_MakeGame(MenuManager* manager)
{
    return new MenuQuitConfirm(MENUQUIT_GAME, manager);
}
