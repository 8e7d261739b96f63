/*
 * Fills a column of text buttons in the constructor and dresses the screen each time it opens:
 * title, pointer, frame, music and a cleared free driving mode. Plain entries go straight to the
 * manager's own callbacks, with the manager as owner and a screen number as user value. Free
 * driving, restart and abort come back to the static handlers here, which act on a click alone.
 * Restart and abort both leave the race through LeaveRaceForFrontEnd before the manager is asked
 * for the next screen.
 */
#include "frontend/MenuStart.h"

#include <cstdio>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "frontend/MenuButtonColumn.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "library/foundation/TStringsDatabase.h"

namespace
{
using screens::Country;
using screens::MiscText;
constexpr int32_t COUNTRY_FRENCH = 2;
constexpr int32_t COUNTRY_SPANISH = 5;

// The race the next level load plays; null when the index is outside the database's list.
const RaceInfo* CurrentRace()
{
    if (g_pBleakDB == nullptr || kzGame::s_iRaceIndex < 0)
        return nullptr;
    // The list is walked and counted rather than indexed: with index 2 the test sees 0, 1 and 2
    // and answers the third race, while an index past the last race runs out of the loop to the
    // null below.
    int32_t i = 0;
    for (void* race : g_pBleakDB->m_Races)
        if (i++ == kzGame::s_iRaceIndex)
            return static_cast<const RaceInfo*>(race);
    return nullptr;
}

void DeactivateNetwork()
{
    if (g_pNetManager != nullptr)
        g_pNetManager->Deactivate();
    kzGame::s_bNetworkGame = 0;
}

// The start menu's column: French captions are longer, so the column is narrower and further right.
class Column
{
public:
    Column(TMenu* screen, MenuManager* manager)
        : m_Buttons(screen, Country() == COUNTRY_FRENCH), m_pManager(manager)
    {
    }
    void Add(const char* caption, MenuCallback fn, void* owner, intptr_t user) { m_Buttons.Add(caption, fn, owner, user); }
    void AddKey(const char* key, MenuCallback fn, void* owner, intptr_t user)
    {
        Add(MiscText(key).GetText(), fn, owner, user);
    }
    void AddScreen(const char* key, int32_t screen)
    {
        AddKey(key, MenuManager::OpenScreenCallback, m_pManager, screen);
    }

private:
    MenuButtonColumn m_Buttons;
    MenuManager* m_pManager;
};

// Out of the race and straight into the front end: a state switch would close the in-game menu's
// state over the hub.
void LeaveRaceForFrontEnd()
{
    // Current and requested state get the same value, so that no switch is left waiting when the
    // level closes.
    kzGame::s_iRequestedState = GAMESTATE_UI;
    kzGame::s_iGameState = GAMESTATE_UI;
    kzGame::s_iRacePhase = RACEPHASE_FRONT_END;
    kzGame::CloseLevel();
}
}  // namespace

MenuStart::MenuStart(MenuManager* manager) : m_pManager(manager)
{
    AddOwned(new MenuPicture("generic"));
    Column column(this, manager);
    // Read before anything here can clear the flag, and used by the in-game menu only; the main
    // menu below reads the flag afresh.
    const bool network = kzGame::s_bNetworkGame != 0;

    if (kzGame::s_iGameState == GAMESTATE_INGAME_UI)
    {
        const bool selectLevel = kzGame::s_iRacePhase == RACEPHASE_FRONT_END;
        if (selectLevel)
        {
            column.AddScreen("STR_SelectLevel", MENUSCREEN_RACE_SELECT);
        }
        else
        {
            const RaceInfo* race = CurrentRace();
            // A network game is called a game whatever it plays; otherwise only a known mission is
            // called a mission, so a race that cannot be found falls back to the plain race word.
            const TString word = MiscText(network                          ? "STR_Game"
                                          : race != nullptr && race->m_bMission ? "STR_Mission"
                                                                                 : "STR_Race");
            char caption[256];
            const auto entry = [&](const char* key, MenuCallback fn) {
                // One buffer serves the entries in turn, each a verb and the word chosen above; a
                // caption over 255 characters is cut.
                std::snprintf(caption, sizeof caption, "%s %s", MiscText(key).GetText(), word.GetText());
                column.Add(caption, fn, manager, 0);
            };
            entry("STR_Resume", MenuManager::StartRaceCallback);
            if (!network)
                entry("STR_Restart", OnRestart);
            // A network game is left by restarting the front end, a single player one by OnAbort,
            // which goes on to the race selection.
            entry("STR_Abort", network ? MenuManager::RestartFrontEndCallback : OnAbort);
        }
        if (!network)
        {
            column.AddKey("STR_NewGame", MenuManager::RestartFrontEndCallback, manager, 0);
            column.AddScreen("STR_LoadGame", MENUSCREEN_LOAD_SAVE);
        }
        column.AddScreen("STR_Options", MENUSCREEN_OPTIONS);
        column.AddScreen("STR_Quit", MENUSCREEN_QUIT);
        // Back does what the column's first entry does: the race selection when there is no race
        // to resume, otherwise the race goes on.
        if (selectLevel)
            SetBackCallback(MenuManager::OpenScreenCallback, manager, MENUSCREEN_RACE_SELECT);
        else
            SetBackCallback(MenuManager::StartRaceCallback, manager, 0);
        // The in-game menu must end here, or the lines below would take down the network game
        // being played.
        return;
    }

    // A launch from the command line goes on into the network game it set up.
    if (!net_IsAutolaunch())
        DeactivateNetwork();
    column.AddKey("STR_FreeDriving", OnFreeDriving, manager, 0);
    column.AddScreen("STR_SinglePlayer", MENUSCREEN_NEW_GAME);
    column.AddScreen("STR_MultiPlayer", MENUSCREEN_NET_CONNECTION);
    // The flag is tested after the call above may have cleared it, so loading is left out only for
    // a network game kept by a command line launch.
    if (kzGame::s_bNetworkGame == 0)
        column.AddScreen("STR_LoadGame", MENUSCREEN_LOAD_SAVE);
    column.AddScreen("STR_Options", MENUSCREEN_OPTIONS);
    column.AddScreen("STR_Quit", MENUSCREEN_QUIT);
    SetBackCallback(MenuManager::OpenScreenCallback, manager, MENUSCREEN_QUIT);
}

void MenuStart::Open()
{
    g_GameDataSettings.bFreePlay = false;
    const bool inGame = kzGame::s_iGameState == GAMESTATE_INGAME_UI;
    if (!inGame)
        DeactivateNetwork();
    if (m_pManager != nullptr)
    {
        if (MenuPointer* pointer = m_pManager->GetPointer())
            pointer->ClearFlags(MENUNODE_HIDDEN);
        if (inGame)
            m_pManager->ShowTitle(MiscText("STR_InGameMenu").GetText(), Country() == COUNTRY_SPANISH);
        else
            m_pManager->ShowTitle(MiscText("STR_MainMenu").GetText(), false);
        if (MenuTiledBackground* frame = m_pManager->GetFrameBackground())
            frame->ClearFlags(MENUNODE_HIDDEN);
        if (MenuScene* scene = m_pManager->GetScene())
        {
            // Out of the old parent first, then in as the scene's first child, so that the scene's
            // other children are drawn over the page.
            Detach();
            scene->AddChildFirst(this);
        }
    }
    if (g_pRaceProgress != nullptr)
        g_pRaceProgress->SetFreeDriving(false);
    if (m_pManager != nullptr)
        m_pManager->SetMusic("STRUCTSTART");
}

void MenuStart::Close()
{
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

void MenuStart::OnFreeDriving(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* manager = static_cast<MenuManager*>(owner);
    if (event != MENU_EVENT_CLICK || manager == nullptr)
        return;
    if (g_pRaceProgress != nullptr && g_pRaceProgress->HasAvailableRace())
    {
        // This test has to come before the mode is switched on: entering free driving starts from
        // the first selection, while a player already in it keeps the current one.
        if (!g_pRaceProgress->IsFreeDriving())
            g_pRaceProgress->SetCurrent(0, 0);
        g_pRaceProgress->SetFreeDriving(true);
        manager->OpenScreen(MENUSCREEN_RACE_SELECT);
        return;
    }
    manager->ShowMessage(MiscText("STR_NoFreeRacesAvailableYet").GetText(), true);
}

void MenuStart::OnAbort(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* manager = static_cast<MenuManager*>(owner);
    if (event != MENU_EVENT_CLICK || manager == nullptr)
        return;
    LeaveRaceForFrontEnd();
    manager->OpenScreen(MENUSCREEN_RACE_SELECT);
}

void MenuStart::OnRestart(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* manager = static_cast<MenuManager*>(owner);
    if (event != MENU_EVENT_CLICK || manager == nullptr)
        return;
    LeaveRaceForFrontEnd();
    if (g_pRaceProgress != nullptr)
        g_pRaceProgress->GetCurrentRaceStats()->iAttempts += 1;
    manager->ShowLoadingScreen();
}

MenuPage* MenuStart_Make(MenuManager* manager)
{
    return new MenuStart(manager);
}
