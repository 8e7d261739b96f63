#pragma once
// Real drivers of the demo car for the record and rules tests: the demo car's files go into the
// test's game folder before the asset manager is mounted over it, and the first driver brings up
// what a car needs (the power tables, a renderer without a device for its hierarchy, the surfaces and
// the dynamics world). The player's car is a human driver without controls; a target is a plain
// driver, and a computer opponent is an AI driver in or out of play and wasted as a test says. The
// radar stand-in, the level's radar while they live, tells which markers show a target.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/hud/TRadar.h"
#include "gamedata/GameDataSettings.h"
#include "library/car/CarPowerTables.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/gamedata/DemoOpponent.h"
#include "tools/demogen/DemoCity.h"
#include "tools/dynsim/DynsimScene.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"

// A driver with no input of its own.
class DemoTargetDriver : public CarDriver
{
public:
    DemoTargetDriver() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) {}
    void ReadControls(float /*dt*/) override {}
};

// The level's radar for the record and rules tests: it hands out real markers and remembers the
// icon each was last given, which tells a target's look from a normal one.
class DemoRadar : public TRadar
{
public:
    TRadarMarker* AddMarker(int32_t type, float, uint32_t, uint32_t, const Vec3& position, const Vec3& direction,
                            int32_t flags, int32_t) override
    {
        m_Markers.push_back(std::make_unique<TRadarMarker>());
        TRadarMarker* marker = m_Markers.back().get();
        marker->type = type;
        marker->flags = flags;
        marker->position = position;
        marker->direction = direction;
        return marker;
    }
    void SetMarkerIcon(TRadarMarker* marker, int32_t cell) override
    {
        if (marker)
            m_Icons[marker] = cell;
    }
    void RemoveMarker(TRadarMarker*& marker) override { m_Icons.erase(marker); }

    // 1 shown as the target (flag 1 and the target icon), -1 shown as normal, 0 never told.
    int ShownAsTarget(const CarDriver& driver) const
    {
        const auto it = m_Icons.find(driver.m_pRadarMarker);
        if (it == m_Icons.end())
            return 0;
        return driver.m_pRadarMarker->flags == RADAR_MARKER_EDGE && it->second == DRIVER_ICON_TARGET ? 1 : -1;
    }

private:
    std::vector<std::unique_ptr<TRadarMarker>> m_Markers;
    std::map<const TRadarMarker*, int32_t> m_Icons;
};

// The demo generator's files, built once per test program: building them (the block, the car and
// their sounds) takes seconds under the sanitizers, and a case may want them more than once.
inline const std::vector<TDemoFile>& DemoBuildFilesOnce()
{
    static const std::vector<TDemoFile> files = demo_BuildFiles();
    return files;
}

class DemoDrivers
{
public:
    // Before the asset manager is mounted over gameFolder.
    // The demo block's files but its track, the car's out of the cars folder: the test's own
    // database would take either for one of its records.
    static void WriteCarFiles(const std::string& gameFolder)
    {
        const std::string carFolder = DEMO_CAR_FOLDER;
        std::vector<TDemoFile> files;
        for (const TDemoFile& built : DemoBuildFilesOnce())
        {
            if (built.path.rfind(DEMO_CITY_FOLDER, 0) == 0)
                continue;
            TDemoFile f = built;
            if (f.path.rfind(carFolder, 0) == 0)
                f.path = "assets/drivers" + f.path.substr(carFolder.size());
            files.push_back(std::move(f));
        }
        // The drivers' bonus page; its texts are never shown here.
        const std::string page = "CAR_BONUS \"bonus\"\n";
        files.push_back({"assets/text/CarBonusStrings_UK.txt", std::vector<uint8_t>(page.begin(), page.end())});
        std::string error;
        // Files already in place from an earlier case are left as they are.
        ASSERT_GE(demo_WriteFileList(gameFolder, files, error), 0) << error;
    }
    ~DemoDrivers() { Clear(); }

    // The player's driver at the position, with its marker on the radar stand-in.
    HumanDriver* Player(const Vec3& position = Vec3{})
    {
        Start();
        auto* driver = new HumanDriver(nullptr, 0, DEMO_CAR_DESCRIPTOR);
        Keep(driver, position);
        return driver;
    }
    CarDriver* Target(const Vec3& position = Vec3{})
    {
        Start();
        auto* driver = new DemoTargetDriver();
        Keep(driver, position);
        return driver;
    }
    // A computer opponent, kept with the other drivers; a test puts it in the roster's list itself.
    DemoOpponent* Opponent(bool inPlay, bool wasted, const Vec3& position = Vec3{})
    {
        Start();
        auto* driver = new DemoOpponent(inPlay, wasted);
        Keep(driver, position);
        return driver;
    }
    // The drivers go before the world they stand in.
    void Clear()
    {
        m_Drivers.clear();
        if (m_bStarted)
        {
            m_pUseRadar.reset();
            TDynamics::Shutdown();
            m_pSurfaces.reset();
            hie_SetRender(nullptr);
            m_bStarted = false;
        }
    }
    static void SetPosition(CarDriver& driver, const Vec3& position) { driver.m_Car.m_pBody->m_pose.pos = position; }

    DemoRadar m_Radar;

    // Brings up what a car needs; the first driver does it too.
    void Start()
    {
        if (m_bStarted)
            return;
        m_bStarted = true;
        InitPowerTables();
        hie_SetRender(&m_Render);
        m_pSurfaces = std::make_unique<TDynsimSurfaces>();
        TDynamics::Init(nullptr, 0.0f);
        m_pUseRadar = std::make_unique<ScopedGlobal<TRadar*>>(kzGame::s_pRadar, &m_Radar);
    }

private:
    void Keep(CarDriver* driver, const Vec3& position)
    {
        m_Drivers.emplace_back(driver);
        SetPosition(*driver, position);
        // The driver's own first update makes its marker (in a network game another player's car
        // is on the map only when the game's options put the cars there).
        driver->UpdateRadarMarker();
        if (!g_GameDataSettings.bNetworkGame)
        {
            EXPECT_NE(driver->m_pRadarMarker, nullptr);
        }
    }

    bool m_bStarted = false;
    RecordingRender m_Render;
    std::unique_ptr<TDynsimSurfaces> m_pSurfaces;
    std::unique_ptr<ScopedGlobal<TRadar*>> m_pUseRadar;
    std::vector<std::unique_ptr<CarDriver>> m_Drivers;
};
