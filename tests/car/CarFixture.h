#pragma once
// A real car on the demo block: the demo files generated into a temporary game folder, the asset
// manager over it, the dynamics world from the block's physics bounds with the block's static
// collision and surfaces, and a TCar built from the demo car's descriptor. Tests that need a car on
// the ground derive from CarFixture; PlaceCar puts it somewhere, LogicSteps runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "library/car/CarPowerTables.h"
#include "library/car/TCar.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/math/MathTypes.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/dynsim/DynsimScene.h"

namespace cartest
{
// The world's fixed logic step.
constexpr float kLogicStep = 0.04f;
// On the east side of the ring road, facing +z along it.
constexpr float kRoadX = DEMO_START_POS[0];
constexpr float kRoadZ = DEMO_START_POS[2];

// The text with its first `from` replaced by `to` (a descriptor broken or renamed in one place); a
// text without `from` fails the test.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Puts a car's body with the car's model origin (on the ground under the middle of the car) at
// origin, turned by yaw about +y, at rest.
inline void PlaceCarBody(TRigidBody& body, const Vec3& origin, float yaw = 0.0f)
{
    Pose pose;
    pose.q.Set(0.0f, std::sin(0.5f * yaw), 0.0f, std::cos(0.5f * yaw));
    Vec3 com;
    pose.Rotate(&com, body.m_centreOfMass);
    pose.pos = origin + com;
    body.SetPose(pose);
    body.ResetMotion();
    body.Wake();
}

// The game folder with the demo block, car and database files, the asset manager, the surfaces and a
// renderer without a device (hierarchies load their meshes and textures into one), without a world
// or a car: for tests that build their own.
class CarAssetsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbg_SetMessageBoxesSuppressed(true);
        // As the game's start-up fills them: the engine's drive is scaled by the power table.
        InitPowerTables();
        const std::string game = m_Folders.Root() + "/game";
        std::string error;
        ASSERT_GT(demo_WriteFiles(game, error), 0) << error;
        ASSERT_GT(demo_WriteFileList(game, demo_BuildDatabaseFiles(), error), 0) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        m_pSurfaces = std::make_unique<TDynsimSurfaces>();
        hie_SetRender(&m_Render);
    }
    void TearDown() override
    {
        hie_SetRender(nullptr);
        m_pSurfaces.reset();
        dbg_SetMessageBoxesSuppressed(false);
    }

    TestGameFolders m_Folders{"bkn_car"};
    std::unique_ptr<TDynsimSurfaces> m_pSurfaces;
    RecordingRender m_Render;
};

// The world up and the demo car built in it, standing at rest at the model origin (where Reset
// leaves it) until PlaceCar moves it.
class CarFixture : public CarAssetsFixture
{
protected:
    void SetUp() override
    {
        CarAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
        m_pCar = std::make_unique<TCar>(DEMO_CAR_DESCRIPTOR, false);
    }
    void TearDown() override
    {
        m_pCar.reset();
        m_pFloor.reset();
        TDynamics::Shutdown();
        CarAssetsFixture::TearDown();
    }

    // Puts the car's model origin (on the ground under the middle of the car) at origin, turned by
    // yaw about +y, at rest.
    void PlaceCar(const Vec3& origin, float yaw = 0.0f) const { PlaceCarBody(*m_pCar->m_pBody, origin, yaw); }
    // On the road, the wheels a little above it, so that the car drops onto its suspension.
    void PlaceOnRoad() const { PlaceCar(Vec3{kRoadX, 0.1f, kRoadZ}); }

    // n logic steps as the world step runs them: the car's update (with the controls set by before,
    // when given), then the world's step.
    void LogicSteps(int32_t n, const std::function<void(TCar&, int32_t)>& before = nullptr) const
    {
        for (int32_t i = 0; i < n; ++i)
        {
            if (before)
                before(*m_pCar, i);
            m_pCar->Update(kLogicStep);
            TDynamics::Step(kLogicStep);
        }
    }

    std::unique_ptr<TStaticCollision> m_pFloor;
    std::unique_ptr<TCar> m_pCar;
};
}  // namespace cartest
