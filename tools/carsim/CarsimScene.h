#pragma once
// The car drive of the car tool, shared by the tool, the viewer, the tests and the benchmark so that
// all of them run one scene: the demo car on the demo block under a scripted driver, stepped the way
// the world step steps it (each driver's Update, then the world's step, then each driver's Simulate).
//
// The cars start on the east side of the ring road facing south along it (-z). Scripts:
//   throttle   full throttle all the way;
//   turn       full throttle for 3 s, then half throttle at full lock to the left;
//   handbrake  full throttle for 5 s, then off the throttle onto the hand brake.
// The gearbox is the automatic one throughout.
//
// Needs the asset manager on a folder holding the demo block and car, the surface attributes and
// the power tables; the scene makes and ends the dynamics world itself.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/car/CarGameValues.h"
#include "library/car/CarStatusLine.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/GameSwitches.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/soft/TSoftRender.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "vehicles/CarDriver.h"

constexpr const char* CARSIM_CAR_DESCRIPTOR = DEMO_CAR_DESCRIPTOR;
constexpr float CARSIM_STEP = 0.04f;
constexpr int32_t CARSIM_STEPS_PER_SECOND = 25;
constexpr int32_t CARSIM_DEFAULT_SECONDS = 10;
constexpr int32_t CARSIM_MAX_CARS = 8;
constexpr uint32_t CARSIM_SEED = 1;
// The first car stands in the middle of the east side of the road near its north end, facing south,
// so that a straight run at full throttle has the whole side and the grass beyond ahead of it, and a
// turn to the left runs out onto the open grass east of the road; the others stand in three lanes,
// rows of three 8 units apart behind it.
constexpr float CARSIM_START_X = DEMO_START_POS[0];
constexpr float CARSIM_START_Z = 36.0f;
constexpr float CARSIM_START_HEIGHT = DEMO_START_POS[1];
constexpr int32_t CARSIM_LANES = 3;
constexpr float CARSIM_LANE_OFFSETS[CARSIM_LANES] = {0.0f, -3.5f, 3.5f};
constexpr float CARSIM_SPACING = 8.0f;
constexpr float CARSIM_TURN_AFTER = 3.0f;
constexpr float CARSIM_HANDBRAKE_AFTER = 5.0f;

// The renderer a car's hierarchy loads its meshes and textures into when no display is up: the
// software renderer without a device, set up as a dedicated server's (small work buffers, one texture
// standing in for all, so that the software renderer's own texture versions need not exist). Made only
// when no renderer is installed; the viewer's own is left alone.
class TCarsimHeadlessRender
{
public:
    TCarsimHeadlessRender()
    {
        if (hie_GetRender())
            return;
        m_bWasDedicated = g_GameSwitches.bDedicated;
        g_GameSwitches.bDedicated = 1;
        m_pRender = std::make_unique<TSoftRender>(nullptr, RENDERAPI_DEDICATED_WORK_BUFFER, RENDERAPI_DEDICATED_WORK_BUFFER);
        hie_SetRender(m_pRender.get());
    }
    ~TCarsimHeadlessRender()
    {
        if (!m_pRender)
            return;
        hie_SetRender(nullptr);
        m_pRender.reset();
        g_GameSwitches.bDedicated = m_bWasDedicated;
    }
    TCarsimHeadlessRender(const TCarsimHeadlessRender&) = delete;
    TCarsimHeadlessRender& operator=(const TCarsimHeadlessRender&) = delete;

private:
    std::unique_ptr<TSoftRender> m_pRender;
    uint8_t m_bWasDedicated = 0;
};

enum class TCarsimScript
{
    Throttle,
    Turn,
    Handbrake,
};

// False for a name that is not a script.
inline bool carsim_ParseScript(const char* name, TCarsimScript& out)
{
    if (std::strcmp(name, "throttle") == 0)
        out = TCarsimScript::Throttle;
    else if (std::strcmp(name, "turn") == 0)
        out = TCarsimScript::Turn;
    else if (std::strcmp(name, "handbrake") == 0)
        out = TCarsimScript::Handbrake;
    else
        return false;
    return true;
}

// A driver whose controls are a function of its own clock.
// "t=<s> speed=<km/h> gear=<gear> rpm=<revs> x=<x> y=<y> z=<z>" for a car at t seconds: the line the
// car tool and the viewer's drive print.
inline std::string carsim_StatusLine(TCar& car, float t) { return car_StatusLine(car, t); }

class TScriptedDriver : public CarDriver
{
public:
    TScriptedDriver(const char* descriptor, TCarsimScript script) : CarDriver(0, descriptor, false), m_Script(script)
    {
        m_Car.Reset();
    }

    // The human driver's order of work, with the script in place of the controls.
    void Update(float dt) override
    {
        if (m_Car.m_pBody)
            m_Car.m_pBody->Wake();
        m_GearChangeTimer += dt;
        ReadControls(dt);
        m_Car.Update(dt);
        CarDriver::Update(dt);
        m_Time += dt;
    }

    void ReadControls(float /*dt*/) override
    {
        TCar& car = m_Car;
        car.m_Throttle = 1.0f;
        car.m_Brake = 0.0f;
        car.m_Steer = 0.0f;
        car.m_bHandbrake = 0;
        if (m_Script == TCarsimScript::Turn && m_Time >= CARSIM_TURN_AFTER)
        {
            car.m_Throttle = 0.5f;
            car.m_Steer = 1.0f;
        }
        else if (m_Script == TCarsimScript::Handbrake && m_Time >= CARSIM_HANDBRAKE_AFTER)
        {
            car.m_Throttle = 0.0f;
            car.m_bHandbrake = 1;
        }
        AutoShift();
    }

    float Time() const { return m_Time; }

private:
    TCarsimScript m_Script;
    float m_Time = 0.0f;
};

class TCarsimScene
{
public:
    TCarsimScene(TCarsimScript script, int32_t cars)
    {
        if (cars < 1 || cars > CARSIM_MAX_CARS)
            dbg_ThrowError("carsim: %d cars asked, the scene holds 1 to %d\n", int(cars), int(CARSIM_MAX_CARS));
        rnd_Seed(CARSIM_SEED);
        g_CarGameValues.fGameTime = 0.0f;
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
        for (int32_t i = 0; i < cars; ++i)
        {
            auto driver = std::make_unique<TScriptedDriver>(CARSIM_CAR_DESCRIPTOR, script);
            // Along the ring road, the car's forward axis (+z) turned half round onto -z.
            Pose pose;
            pose.q.Set(0.0f, 1.0f, 0.0f, 0.0f);
            pose.pos = Vec3{CARSIM_START_X + CARSIM_LANE_OFFSETS[i % CARSIM_LANES], CARSIM_START_HEIGHT,
                            CARSIM_START_Z + CARSIM_SPACING * float(i / CARSIM_LANES)};
            driver->SetPose(pose);
            m_Drivers.push_back(std::move(driver));
        }
    }
    ~TCarsimScene()
    {
        m_Drivers.clear();
        m_pFloor.reset();
        TDynamics::Shutdown();
    }
    TCarsimScene(const TCarsimScene&) = delete;
    TCarsimScene& operator=(const TCarsimScene&) = delete;

    // One logic step of the world, then the frame's visual update at the step's end.
    void Step()
    {
        LogicStep();
        for (const auto& driver : m_Drivers)
            driver->Simulate(CARSIM_STEP, 0.0f, 0.0f);
    }
    // The step without the frame's work: what the benchmark times.
    void LogicStep()
    {
        for (const auto& driver : m_Drivers)
            driver->Update(CARSIM_STEP);
        TDynamics::Step(CARSIM_STEP);
        ++m_Steps;
        g_CarGameValues.fGameTime = float(m_Steps) * CARSIM_STEP;
    }

    int32_t Count() const { return int32_t(m_Drivers.size()); }
    int32_t Steps() const { return m_Steps; }
    TScriptedDriver& Driver(int32_t i) const { return *m_Drivers[size_t(i)]; }

    // "t=<s> speed=<km/h> gear=<gear> rpm=<revs> x=<x> y=<y> z=<z>" for car i at the current step.
    std::string Line(int32_t i) const { return carsim_StatusLine(Driver(i).m_Car, float(m_Steps) * CARSIM_STEP); }

private:
    std::unique_ptr<TStaticCollision> m_pFloor;
    std::vector<std::unique_ptr<TScriptedDriver>> m_Drivers;
    int32_t m_Steps = 0;
};
