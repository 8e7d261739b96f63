// The stand-in front end driven by its keys through the input manager over the scripted input back
// end: the arrows move the selection, Enter acts on the selected item, Escape asks to quit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/base/kzGame.h"
#include "frontend/MenuStandIn.h"
#include "library/input/TInputManager.h"
#include "platform/input/InputFake.h"

namespace
{
constexpr uint8_t KEY_ESCAPE = 0x01;
constexpr uint8_t KEY_ENTER = 0x1C;
constexpr uint8_t KEY_UP = 0xC8;
constexpr uint8_t KEY_DOWN = 0xD0;

class MenuKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        inp_SetBackend(&m_Input);
        m_pManager = std::make_unique<TInputManager>(nullptr, true);
        m_pMenu = std::make_unique<MenuStandIn>(m_pManager.get(), nullptr);
        m_pMenu->OpenScreen(0);
        kzGame::s_iGameState = GAMESTATE_UI;
        kzGame::s_iRequestedState = GAMESTATE_UI;
        kzGame::s_bFreeDriving = 1;
        kzGame::s_iRaceIndex = 5;
    }
    void TearDown() override
    {
        m_pMenu.reset();
        m_pManager.reset();
        inp_SetBackend(nullptr);
        kzGame::s_iGameState = GAMESTATE_NONE;
        kzGame::s_iRequestedState = GAMESTATE_STARTUP;
        kzGame::s_bFreeDriving = 0;
        kzGame::s_iRaceIndex = 0;
    }
    // One frame as the tick runs it: the game keys poll, then the menu reads.
    void Frame()
    {
        m_pManager->Poll(0.02f);
        m_pMenu->Update(0.02f);
    }
    // One key pressed for a frame and let go the next.
    void Press(uint8_t key)
    {
        m_Input.SetKey(key, true);
        Frame();
        m_Input.SetKey(key, false);
        Frame();
    }

    InpFakeBackend m_Input;
    std::unique_ptr<TInputManager> m_pManager;
    std::unique_ptr<MenuStandIn> m_pMenu;
};

struct KeysCase
{
    const char* what;
    std::vector<uint8_t> keys;
    int32_t requested;
    uint8_t freeDriving;  // after the keys
    int32_t raceIndex;
};

TEST_F(MenuKeysTest, EnterActsOnTheSelectedItemAndEscapeQuits)
{
    const KeysCase cases[] = {
        {"nothing pressed", {}, GAMESTATE_UI, 1, 5},
        {"Enter on the demo race", {KEY_ENTER}, GAMESTATE_START_LEVEL, 0, 0},
        {"down to Quit, Enter", {KEY_DOWN, KEY_ENTER}, GAMESTATE_EXIT, 1, 5},
        {"down and up again, Enter", {KEY_DOWN, KEY_UP, KEY_ENTER}, GAMESTATE_START_LEVEL, 0, 0},
        {"up wraps round to Quit", {KEY_UP, KEY_ENTER}, GAMESTATE_EXIT, 1, 5},
        {"Escape", {KEY_ESCAPE}, GAMESTATE_EXIT, 1, 5},
    };
    for (const KeysCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_pMenu->OpenScreen(0);
        kzGame::s_iRequestedState = GAMESTATE_UI;
        kzGame::s_bFreeDriving = 1;
        kzGame::s_iRaceIndex = 5;
        for (uint8_t key : c.keys)
            Press(key);
        EXPECT_EQ(kzGame::s_iRequestedState, c.requested);
        EXPECT_EQ(kzGame::s_bFreeDriving, c.freeDriving);
        EXPECT_EQ(kzGame::s_iRaceIndex, c.raceIndex);
    }
}

TEST_F(MenuKeysTest, AKeyHeldActsOnceAndWithoutAnInputManagerNothingActs)
{
    m_Input.SetKey(KEY_DOWN, true);
    Frame();
    Frame();
    m_Input.SetKey(KEY_DOWN, false);
    EXPECT_EQ(m_pMenu->GetSelection(), MenuStandIn::ITEM_QUIT) << "one step, not two";

    MenuStandIn silent(nullptr, nullptr);
    silent.OpenScreen(0);
    silent.Update(0.02f);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI);
}
}  // namespace
