#pragma once
// The world the driver and camera tests run in: the demo game folder with the car's renderer and power
// tables, the first text language, the dynamics world with the demo block's floor, and the game core's
// globals the drivers read given back as they were after every test.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/base/kzGame.h"
#include "Core/controls/GameControls.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "library/car/CarGameValues.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/car/CarFixture.h"
#include "tools/demogen/DemoCity.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoDatabase.h"
#include "tests/common/HudTexts.h"
#include "vehicles/TCamera.h"
#include "vehicles/TCarCockpit.h"

class VehicleWorldFixture : public cartest::CarAssetsFixture
{
protected:
    void SetUp() override
    {
        cartest::CarAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        TStringsDatabase::SetLanguage(DEMO_LANGUAGES[0]);
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
        g_CarGameValues = TCarGameValues{};
    }
    void TearDown() override
    {
        g_CarGameValues = TCarGameValues{};
        m_pFloor.reset();
        TDynamics::Shutdown();
        TStringsDatabase::UnloadAll();
        cartest::CarAssetsFixture::TearDown();
    }

    std::unique_ptr<TStaticCollision> m_pFloor;

    // What the drivers read of the game core, given back after every test whatever it set.
    ScopedGlobal<THud*> m_KeepHud{g_pHud};
    ScopedGlobal<THudMessages*> m_KeepHudMessages{g_pHudMessages};
    ScopedGlobal<GameControls*> m_KeepControls{g_pGameControls};
    ScopedGlobal<TFrame*> m_KeepCurrentCamera{kzGame::s_pCurrentCamera};
    ScopedGlobal<TFrame*> m_KeepFreeCamera{kzGame::s_pFreeCamera};
    ScopedGlobal<HumanDriver*> m_KeepLocalCar{kzGame::s_pLocalCar};
    ScopedGlobal<CarDriver*> m_KeepFirstOpponent{kzGame::s_pFirstOpponent};
    ScopedGlobal<int32_t> m_KeepGameState{kzGame::s_iGameState};
    ScopedGlobal<uint8_t> m_KeepWastedDriving{kzGame::s_bWastedDriving};
    ScopedGlobal<uint8_t> m_KeepRepairsDisabled{kzGame::s_bRepairsDisabled};
    ScopedGlobal<bool> m_KeepCockpitView{TCamera::s_bCockpitViewAllowed};
    ScopedGlobal<bool (*)(int32_t)> m_KeepEditControls{g_pfnCockpitEditControlHeld};
};
