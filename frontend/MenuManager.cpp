/*
 * Runs a two-item menu without drawing it: Update polls the input, moves the selection and turns a
 * choice into a game state request. OpenScreen only records and logs the screen number, and the
 * items are the same for each screen.
 */
#include "frontend/MenuManager.h"

#include "Core/base/kzGame.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"

namespace
{
const char* const kItems[MenuManager::ITEM_COUNT] = {"Start the demo race", "Quit"};
}

MenuManager::MenuManager(TInputManager* input, BleakDB* database) : m_pInput(input), m_pDatabase(database) {}

const char* MenuManager::GetItemText(int32_t item)
{
    if (item < 0 || item >= ITEM_COUNT)
        return "";
    return kItems[item];
}

void MenuManager::OpenScreen(int32_t screen)
{
    m_iScreen = (screen < 0 || screen > SCREEN_TYPE_MAX) ? 0 : screen;
    m_iSelection = ITEM_START_RACE;
    dbg_Printf("Front end screen %d: \"%s\", \"%s\"\n", m_iScreen, kItems[0], kItems[1]);
}

void MenuManager::MoveSelection(int32_t step)
{
    // The remainder of a negative number is negative in C++, so ITEM_COUNT is added before the
    // second one. With two items, a step of -1 from item 0 gives -1, then 1, the last item.
    m_iSelection = ((m_iSelection + step) % ITEM_COUNT + ITEM_COUNT) % ITEM_COUNT;
}

void MenuManager::Select()
{
    if (m_iSelection == ITEM_QUIT)
    {
        kzGame::RequestGameState(GAMESTATE_EXIT);
        return;
    }
    // The race settings are put in place before the level is requested.
    kzGame::s_bFreeDriving = 0;
    if (m_pDatabase != nullptr && m_pDatabase->m_pOptions != nullptr)
        m_pDatabase->m_pOptions->m_bFreeDriving = false;
    kzGame::s_iRaceIndex = 0;
    kzGame::RequestGameState(GAMESTATE_START_LEVEL);
}

void MenuManager::Back() { kzGame::RequestGameState(GAMESTATE_EXIT); }

void MenuManager::Update(float dt)
{
    if (m_pInput == nullptr)
        return;
    // The queries below follow this poll. Up wins over down and back over select, and a select in
    // the same update acts on the item just moved to.
    m_pInput->Poll(dt);
    if (m_pInput->MenuUp())
        MoveSelection(-1);
    else if (m_pInput->MenuDown())
        MoveSelection(1);
    if (m_pInput->MenuBack())
        Back();
    else if (m_pInput->MenuSelectPressed())
        Select();
}

// The two items have no font to be drawn with until the front end's screens arrive; the game core
// clears the frame around this call.
void MenuManager::Draw() {}
