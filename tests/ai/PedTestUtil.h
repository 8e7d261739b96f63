#pragma once
// The demo block's pedestrians for the manager's and the pedestrian's tests: the car assets, the demo
// figure's sets, models and types loaded as a level would, a parked car to stand near, bare
// pedestrians (no type, no body) for what needs none of them, static quads to stand and run on, and
// the demo city as the level being played.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "ai/PedData.h"
#include "ai/PedManager.h"
#include "ai/PedNav.h"
#include "ai/Pedestrian.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/math/Geometry.h"
#include "tests/car/CarFixture.h"
#include "tests/collision/CollisionTestUtil.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoFigure.h"
#include "tools/demogen/DemoPeds.h"
#include "vehicles/CarDriver.h"

namespace pedtest
{
class ParkedCar : public CarDriver
{
public:
    ParkedCar() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) {}
    void ReadControls(float) override {}
};

inline std::unique_ptr<Pedestrian> Bare(const Vec3& at, int32_t state = PED_STATE_IDLE)
{
    auto p = std::make_unique<Pedestrian>();
    p->m_bActive = 1;
    p->m_iState = state;
    p->m_ModelFrame.pos = at;
    return p;
}

// One static quad whose front faces `normal`, whichever way round the corners are given.
inline std::unique_ptr<TStaticCollision> StaticQuad(std::vector<Vec3> corners, const Vec3& normal)
{
    Vec3 n;
    geom_NewellNormal(&n, corners.data(), 4);
    if (DotProduct(n, normal) < 0.0f)
        std::swap(corners[1], corners[3]);
    coltest::MeshSpec spec;
    spec.vertices = corners;
    spec.leaves = {{0, {0, 1, 2, 3}}};
    return std::make_unique<TStaticCollision>(coltest::MakeMesh(spec));
}

class PedAssetsFixture : public cartest::CarAssetsFixture
{
protected:
    void SetUp() override
    {
        cartest::CarAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        std::vector<TDemoFile> files = demo_BuildFigureFiles();
        const std::vector<TDemoFile> peds = demo_BuildPedFiles();
        files.insert(files.end(), peds.begin(), peds.end());
        std::string error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", files, error), 0) << error;
        AssetMgr_Destroy();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        TStringsDatabase::SetLanguage(DEMO_LANGUAGES[0]);
        TDynamics::Init(nullptr, 0.0f);
        g_PedModule = PedModuleState{};
        ASSERT_TRUE(ped_LoadLibrary(DEMO_PEDS_DESCRIPTION, "Human", true, m_Library));
        m_pCar = std::make_unique<ParkedCar>();
        ASSERT_NE(m_pCar->m_Car.m_pBody, nullptr);
        PutCar(Vec3{0.0f, 0.0f, 0.0f});
    }
    void TearDown() override
    {
        m_Peds.clear();
        m_pCar.reset();
        m_Library.Release();
        TDynamics::Shutdown();
        TStringsDatabase::UnloadAll();
        cartest::CarAssetsFixture::TearDown();
    }

    void PutCar(const Vec3& at) { m_pCar->m_Car.m_pBody->m_pose.pos = at; }
    // A pedestrian of the demo type, standing at the point, in use.
    Pedestrian* Make(int32_t type, const Vec3& at = Vec3{0.0f, 0.0f, 0.0f})
    {
        auto p = std::make_unique<Pedestrian>(&m_Library.types[size_t(type)]);
        p->m_iSkinIndex = type;
        p->m_ModelFrame.pos = at;
        p->SetActive(true);
        m_Peds.push_back(std::move(p));
        return m_Peds.back().get();
    }

    PedLibrary m_Library;
    std::unique_ptr<ParkedCar> m_pCar;
    std::vector<std::unique_ptr<Pedestrian>> m_Peds;
};

// The demo city as the level being played (its track and a race current, the track's flag woman
// off), and a pedestrian manager over the demo walkways with a level file of the test's text.
class PedLevelFixture : public PedAssetsFixture
{
protected:
    void SetUp() override
    {
        PedAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_pTrack = std::make_unique<TrackInfo>("DemoCity.txt");
        m_pTrack->m_iFlagWaverOn = 0;
        kzGame::s_pTrack = m_pTrack.get();
        kzGame::s_pRace = &m_Race;
    }
    void TearDown() override
    {
        m_pManager.reset();
        kzGame::s_pTrack = nullptr;
        kzGame::s_pRace = nullptr;
        m_pTrack.reset();
        PedAssetsFixture::TearDown();
    }

    static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

    // A manager of the description with its level pedestrians loaded from the text.
    PedManager& Load(const std::string& levelText, const char* description = DEMO_PEDS_DESCRIPTION)
    {
        m_Folders.WriteGame("assets/tracks/DemoCity/Level Peds/Test_Peds.txt", Bytes(levelText));
        AssetMgr_Destroy();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        m_pManager = std::make_unique<PedManager>();
        PedManager& m = *m_pManager;
        EXPECT_TRUE(ped_LoadLibrary(description, "Human", true, m.m_Library));
        m.m_LevelPedsFile = "Test_Peds.txt";
        m.m_pNav = new PedNavNetwork;
        m.m_pNav->Init(0, nullptr, nullptr);
        ped_LoadNavNodes(DEMO_PED_NODES, *m.m_pNav, nullptr);
        m.LoadLevelPeds();
        return m;
    }

    std::unique_ptr<TrackInfo> m_pTrack;
    RaceInfo m_Race;
    std::unique_ptr<PedManager> m_pManager;
};
}  // namespace pedtest
