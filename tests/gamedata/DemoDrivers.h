#pragma once
// Real drivers of the demo car for the record and rules tests: the demo car's files go into the
// test's game folder before the asset manager is mounted over it, and the first driver brings up
// what a car needs (the power tables, a renderer without a device for its hierarchy, the surfaces and
// the dynamics world). The player's car is a human driver without controls; a target is a plain
// driver. The radar stand-in tells which markers show a target.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/car/CarPowerTables.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoCity.h"
#include "tools/dynsim/DynsimScene.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/VehicleGameValues.h"

// A driver with no input of its own.
class DemoTargetDriver : public CarDriver
{
public:
    DemoTargetDriver() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) {}
    void ReadControls(float /*dt*/) override {}
};

// Marker flags as the drivers set them: 1 shown as the target, 0 normal.
class DemoRadar : public TVehicleRadar
{
public:
    TRadarMarker* AddMarker(int32_t, uint32_t, float, bool) override { return nullptr; }
    void RemoveMarker(TRadarMarker*) override {}
    void SetMarkerIcon(TRadarMarker*, int32_t) override {}
    void SetMarkerFlags(TRadarMarker* marker, uint32_t flags) override { m_Flags[marker] = flags; }
    void SetMarkerPosition(TRadarMarker*, const Vec3&, const Vec3&) override {}

    // 1 shown as the target, -1 shown as normal, 0 never told.
    int ShownAsTarget(const CarDriver& driver) const
    {
        const auto it = m_Flags.find(driver.m_pRadarMarker);
        return it == m_Flags.end() ? 0 : (it->second == 1 ? 1 : -1);
    }
    std::map<TRadarMarker*, uint32_t> m_Flags;
};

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
        for (TDemoFile& f : demo_BuildFiles())
        {
            if (f.path.rfind(DEMO_CITY_FOLDER, 0) == 0)
                continue;
            if (f.path.rfind(carFolder, 0) == 0)
                f.path = "assets/drivers" + f.path.substr(carFolder.size());
            files.push_back(std::move(f));
        }
        // The drivers' bonus page; its texts are never shown here.
        const std::string page = "CAR_BONUS \"bonus\"\n";
        files.push_back({"assets/text/CarBonusStrings_UK.txt", std::vector<uint8_t>(page.begin(), page.end())});
        std::string error;
        ASSERT_GT(demo_WriteFileList(gameFolder, files, error), 0) << error;
    }
    ~DemoDrivers() { Clear(); }

    // The player's driver at the position; its radar marker is its own address.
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
    // The drivers go before the world they stand in.
    void Clear()
    {
        m_Drivers.clear();
        if (m_bStarted)
        {
            g_VehicleGameValues.pRadar = m_pSavedRadar;
            TDynamics::Shutdown();
            m_pSurfaces.reset();
            hie_SetRender(nullptr);
            m_bStarted = false;
        }
    }
    static void SetPosition(CarDriver& driver, const Vec3& position) { driver.m_Car.m_pBody->m_pose.pos = position; }

    DemoRadar m_Radar;

private:
    void Start()
    {
        if (m_bStarted)
            return;
        m_bStarted = true;
        InitPowerTables();
        hie_SetRender(&m_Render);
        m_pSurfaces = std::make_unique<TDynsimSurfaces>();
        TDynamics::Init(nullptr, 0.0f);
        m_pSavedRadar = g_VehicleGameValues.pRadar;
        g_VehicleGameValues.pRadar = &m_Radar;
    }
    void Keep(CarDriver* driver, const Vec3& position)
    {
        m_Drivers.emplace_back(driver);
        // Any distinct address serves as the marker: the radar stand-in only compares them.
        driver->m_pRadarMarker = reinterpret_cast<TRadarMarker*>(driver);
        SetPosition(*driver, position);
    }

    bool m_bStarted = false;
    RecordingRender m_Render;
    std::unique_ptr<TDynsimSurfaces> m_pSurfaces;
    TVehicleRadar* m_pSavedRadar = nullptr;
    std::vector<std::unique_ptr<CarDriver>> m_Drivers;
};
