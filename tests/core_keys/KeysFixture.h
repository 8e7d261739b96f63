#pragma once
// The game keys over the scripted keyboard: the game controls on temporary game and user folders
// with the smallest game database, the game core's state globals put back around each test, and a
// camera that follows a car so that its modes can be set.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/controls/GameControls.h"
#include "Core/game/GameKeys.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/car/TCar.h"
#include "library/console/TConsole.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputDevice.h"
#include "platform/input/InputFake.h"
#include "tests/common/AssetFolder.h"
#include "vehicles/TCamera.h"

// Default keys of the actions the tests press.
namespace keys
{
constexpr uint8_t ESCAPE = 1;
constexpr uint8_t MINUS = 12;   // "Reduce Clipping Distance"
constexpr uint8_t EQUALS = 13;  // "Increase Clipping Distance"
constexpr uint8_t P = 25;       // "Pause"
constexpr uint8_t M = 50;       // CONTROLS_CAR_CHANGE
constexpr uint8_t F4 = 62;
constexpr uint8_t F6 = 64;
constexpr uint8_t PAD_ENTER = 156;  // "Toggle Replay"
constexpr uint8_t PRINT = 183;      // "Screen Shot"
}  // namespace keys

class KeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        inp_SetBackend(&m_Input);
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage("UK");
        m_bBoxesWere = dbg_GetMessageBoxesSuppressed();
        dbg_SetMessageBoxesSuppressed(true);
        m_Folders.WriteSmallestDatabase("OPTIONS END");
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        g_pBleakDB = new BleakDB("Options.txt");
        g_pGameControls = new GameControls(nullptr, false);
        kzGame::s_pTaskList = new TaskList();
        kzGame::s_pTimerList = new TimerList();
        ResetGame();
        kzGame::s_pPlayerCamera = new TCamera();
        // The camera keeps a mode only while it has a car to follow; the modes never read it.
        kzGame::s_pPlayerCamera->m_pTargetCar = reinterpret_cast<TCar*>(m_CarStandIn);
        kzGame::s_pPlayerCamera->m_nMode = CAMERA_CHASE_TRY;
    }
    void TearDown() override
    {
        delete kzGame::s_pPlayerCamera;
        kzGame::s_pPlayerCamera = nullptr;
        ResetGame();
        delete kzGame::s_pTaskList;
        kzGame::s_pTaskList = nullptr;
        delete kzGame::s_pTimerList;
        kzGame::s_pTimerList = nullptr;
        delete g_pGameControls;
        g_pGameControls = nullptr;
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        inp_SetBackend(nullptr);
        input_ResetNames();
        TStringsDatabase::UnloadAll();
        AssetMgr_Destroy();
        dbg_SetMessageBoxesSuppressed(m_bBoxesWere);
    }
    static void ResetGame()
    {
        using namespace kzGame;
        s_iGameState = GAMESTATE_NONE;
        s_iRequestedState = GAMESTATE_NONE;
        s_iRacePhase = RACEPHASE_NONE;
        s_bFreeDriving = 0;
        s_bNetworkGame = 0;
        s_bRaceStartCountdown = 0;
        s_bRadar3D = 0;
        s_bChatTyping = 0;
        s_iFrontEndScreen = 0;
        s_iSpectatedOpponent = -1;
        s_Enables = TGameEnables{};
        s_KeyHooks = TGameKeyHooks{};
        s_pCurrentCamera = nullptr;
        s_fStateTime = 0.0f;
        s_bLevelLoaded = 0;
    }
    static void Enter(int32_t state, int32_t phase = RACEPHASE_RACING)
    {
        kzGame::s_iGameState = state;
        kzGame::s_iRequestedState = state;
        kzGame::s_iRacePhase = phase;
    }
    // The key down for one frame of game keys and up for the next.
    void Press(uint8_t key)
    {
        m_Input.SetKey(key, true);
        kzGame::ProcessGameKeys(0.02f);
        m_Input.SetKey(key, false);
        kzGame::ProcessGameKeys(0.02f);
    }
    // The task and timer lists stepped as the tick steps them.
    static void RunLists(float seconds)
    {
        for (float t = 0.0f; t < seconds; t += 0.02f)
        {
            kzGame::s_pTaskList->Update(0.02f);
            kzGame::s_pTimerList->Update(0.02f);
        }
    }
    static GameOptions& Options() { return *g_pBleakDB->m_pOptions; }
    std::string UserPath(const std::string& relative) const { return m_Folders.Root() + "/user/" + relative; }

    InpFakeBackend m_Input;
    TestGameFolders m_Folders{"bkn_keys"};
    bool m_bBoxesWere = false;
    alignas(16) unsigned char m_CarStandIn[16] = {};
};
