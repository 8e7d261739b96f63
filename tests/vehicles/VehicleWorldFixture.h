#pragma once
// The world the driver and camera tests run in: the demo game folder with the car's renderer and power
// tables, the first text language, the dynamics world with the demo block's floor, and the game values
// back at their defaults before and after every test.
#include <memory>

#include <gtest/gtest.h>

#include "library/car/CarGameValues.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/car/CarFixture.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "vehicles/VehicleGameValues.h"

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
        g_VehicleGameValues = TVehicleGameValues{};
        g_CarGameValues = TCarGameValues{};
    }
    void TearDown() override
    {
        g_VehicleGameValues = TVehicleGameValues{};
        g_CarGameValues = TCarGameValues{};
        m_pFloor.reset();
        TDynamics::Shutdown();
        TStringsDatabase::UnloadAll();
        cartest::CarAssetsFixture::TearDown();
    }

    std::unique_ptr<TStaticCollision> m_pFloor;
};
