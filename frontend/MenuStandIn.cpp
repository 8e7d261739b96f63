#include "frontend/MenuStandIn.h"

#include "Core/base/kzGame.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "library/render/font/TFont.h"

namespace
{
const char* const kItems[MenuStandIn::ITEM_COUNT] = {"Start the demo race", "Quit"};
}

MenuStandIn::MenuStandIn(TInputManager* input, BleakDB* database) : m_pInput(input), m_pDatabase(database) {}

const char* MenuStandIn::GetItemText(int32_t item)
{
    if (item < 0 || item >= ITEM_COUNT)
        return "";
    return kItems[item];
}

void MenuStandIn::OpenScreen(int32_t screen)
{
    m_iScreen = (screen < 0 || screen > SCREEN_TYPE_MAX) ? 0 : screen;
    m_iSelection = ITEM_START_RACE;
    dbg_Printf("Front end screen %d: \"%s\", \"%s\"\n", m_iScreen, kItems[0], kItems[1]);
    dbg_Printf("frontend: screen %d\n", m_iScreen);
}

void MenuStandIn::MoveSelection(int32_t step)
{
    m_iSelection = ((m_iSelection + step) % ITEM_COUNT + ITEM_COUNT) % ITEM_COUNT;
}

void MenuStandIn::Select()
{
    if (m_iSelection == ITEM_QUIT)
    {
        kzGame::RequestGameState(GAMESTATE_EXIT);
        return;
    }
    kzGame::s_bFreeDriving = 0;
    if (m_pDatabase != nullptr && m_pDatabase->m_pOptions != nullptr)
        m_pDatabase->m_pOptions->m_bFreeDriving = false;
    kzGame::s_iRaceIndex = kzGame::s_iStartRaceIndex;
    kzGame::RequestGameState(GAMESTATE_START_LEVEL);
}

void MenuStandIn::Back() { kzGame::RequestGameState(GAMESTATE_EXIT); }

void MenuStandIn::Update(float dt)
{
    // The game keys poll the input once a frame before the state's work.
    (void)dt;
    if (m_pInput == nullptr)
        return;
    if (m_pInput->MenuUp())
        MoveSelection(-1);
    else if (m_pInput->MenuDown())
        MoveSelection(1);
    if (m_pInput->MenuBack())
        Back();
    else if (m_pInput->MenuSelectPressed())
    {
        Select();
        // The race starts within this frame; the key that chose it must not act in the game as well
        // (Enter is also the recover key).
        m_pInput->FlushInput();
    }
}

void MenuStandIn::Draw()
{
    if (m_pFont == nullptr)
        return;
    const float lineHeight = static_cast<float>(m_pFont->GetLineHeight() > 0 ? m_pFont->GetLineHeight() : 16);
    for (int32_t i = 0; i < ITEM_COUNT; ++i)
    {
        // The selected item in yellow, the other in grey.
        const uint32_t colour = i == m_iSelection ? 0xFFFFFF40u : 0xFFA0A0A0u;
        m_pFont->DrawString(64.0f, 160.0f + static_cast<float>(i) * lineHeight * 2.0f, 0.0f, colour, colour, kItems[i],
                            false);
    }
}
