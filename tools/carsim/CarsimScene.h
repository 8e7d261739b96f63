#pragma once
// The car drive of the car tool, shared by the tool, the viewer, the tests and the benchmark so that
// all of them run one scene: the demo car on the demo block under a scripted driver, stepped the way
// the world step steps it (each driver's Update, then the world's step, then each driver's Simulate).
//
// The cars start on the east side of the ring road facing south along it (-z). Scripts:
//   throttle   full throttle all the way;
//   turn       full throttle for 3 s, then half throttle at full lock to the left;
//   handbrake  full throttle for 5 s, then off the throttle onto the hand brake;
//   lock60     full throttle until 60 km/h, then full lock to the left with the throttle held; the car
//              starts by the block's kerb so that the whole turn lies on the road's asphalt;
//   crash      two cars head on along the east side: car 0, the local player's, from the south at
//              full throttle, car 1, a computer opponent, from the north at half throttle. The scene
//              then plays the game's part around them: the player's record (made when the database
//              has none), the race whose clock the awards add to, the head-up display's messages.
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

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/hud/HudMessages.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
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
#include "library/scene/HierarchyDamageHooks.h"
#include "library/scene/MeshPositions.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"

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
// lock60: the lock goes on at this speed; the car runs south 1.5 units off the block's edge, with the
// road's whole width to its left.
constexpr float CARSIM_LOCK60_SPEED = 60.0f;
constexpr float CARSIM_LOCK60_START_X = DEMO_BLOCK_HALF + 1.5f;
// The crash: both cars on the east side, 70 units apart, heading for each other.
constexpr int32_t CARSIM_CRASH_CARS = 2;
constexpr float CARSIM_CRASH_X = 36.0f;
constexpr float CARSIM_CRASH_Z[CARSIM_CRASH_CARS] = {-35.0f, 35.0f};
constexpr float CARSIM_CRASH_THROTTLE[CARSIM_CRASH_CARS] = {1.0f, 0.5f};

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
    Lock60,
    Crash,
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
    else if (std::strcmp(name, "lock60") == 0)
        out = TCarsimScript::Lock60;
    else if (std::strcmp(name, "crash") == 0)
        out = TCarsimScript::Crash;
    else
        return false;
    return true;
}

// Vertices of the car's body that stand off their undamaged places: the whole body's while the car
// is in two halves.
inline int32_t carsim_MovedVertices(const TCar& car)
{
    THierarchy* h = car.m_bSplit && car.m_pSavedHierarchy ? car.m_pSavedHierarchy : car.m_pHierarchy;
    if (!h || !h->m_pOriginalVertices)
        return 0;
    int32_t moved = 0;
    for (int32_t m = 0; m < h->m_iMeshCount; ++m)
    {
        const Vec3* original = h->m_pOriginalVertices[m];
        if (!original || !h->m_ppMeshes[m])
            continue;
        hie_ForEachPosition(h->m_ppMeshes[m], [&](uint8_t* p, int32_t v) {
            const Vec3 now = vec3_Load(p);
            if (now.x != original[v].x || now.y != original[v].y || now.z != original[v].z)
                ++moved;
        });
    }
    return moved;
}

// What an impact did, for the crash's report.
struct TCarsimImpact
{
    float t;
    int32_t car;
    float strength;
    int32_t moved;
    int32_t healthBefore;
    int32_t healthAfter;
};
using TCarsimImpactLog = std::vector<TCarsimImpact>;

// A scripted driver's impacts are logged with the car's index, the time and what they did.
template <class Base>
class TCarsimImpactLogger : public Base
{
public:
    template <class... Args>
    explicit TCarsimImpactLogger(Args&&... args) : Base(std::forward<Args>(args)...)
    {
    }

    void HandleImpact(const Vec3& normal, const Vec3& pointA, const Vec3& pointB, bool hasPointB, const Vec3& velocity,
                      const Mat34& pose, CarDriver* other, float strength) override
    {
        const int32_t before = this->m_Car.GetHealthPercent();
        Base::HandleImpact(normal, pointA, pointB, hasPointB, velocity, pose, other, strength);
        if (m_pLog)
            m_pLog->push_back(TCarsimImpact{*m_pTime, m_Index, strength, carsim_MovedVertices(this->m_Car), before,
                                            this->m_Car.GetHealthPercent()});
    }

    void LogImpactsTo(TCarsimImpactLog* log, const float* time, int32_t index)
    {
        m_pLog = log;
        m_pTime = time;
        m_Index = index;
    }

private:
    TCarsimImpactLog* m_pLog = nullptr;
    const float* m_pTime = nullptr;
    int32_t m_Index = 0;
};

// The script's controls at a time: what ReadControls sets on the car.
inline void carsim_ScriptControls(TCarsimScript script, float time, float crashThrottle, TCar& car)
{
    car.m_Throttle = script == TCarsimScript::Crash ? crashThrottle : 1.0f;
    car.m_Brake = 0.0f;
    car.m_Steer = 0.0f;
    car.m_bHandbrake = 0;
    if (script == TCarsimScript::Turn && time >= CARSIM_TURN_AFTER)
    {
        car.m_Throttle = 0.5f;
        car.m_Steer = 1.0f;
    }
    else if (script == TCarsimScript::Handbrake && time >= CARSIM_HANDBRAKE_AFTER)
    {
        car.m_Throttle = 0.0f;
        car.m_bHandbrake = 1;
    }
}

// lock60's controls on top of the script's full throttle: once the car has reached the speed the lock
// stays on, whatever the speed does in the slide.
inline void carsim_Lock60Controls(bool& locked, TCar& car)
{
    if (!locked && car.m_pBody && car.m_pBody->m_velocity.Length() * 3.6f >= CARSIM_LOCK60_SPEED)
        locked = true;
    if (locked)
        car.m_Steer = 1.0f;
}

// A driver whose controls are a function of its own clock.
// "t=<s> speed=<km/h> gear=<gear> rpm=<revs> x=<x> y=<y> z=<z>" for a car at t seconds: the line the
// car tool and the viewer's drive print.
inline std::string carsim_StatusLine(TCar& car, float t) { return car_StatusLine(car, t); }

class TScriptedDriver : public TCarsimImpactLogger<CarDriver>
{
public:
    TScriptedDriver(const char* descriptor, TCarsimScript script, float crashThrottle = 1.0f)
        : TCarsimImpactLogger<CarDriver>(0, descriptor, false), m_Script(script), m_CrashThrottle(crashThrottle)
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
        carsim_ScriptControls(m_Script, m_Time, m_CrashThrottle, m_Car);
        if (m_Script == TCarsimScript::Lock60)
            carsim_Lock60Controls(m_bLocked, m_Car);
        AutoShift();
    }

    float Time() const { return m_Time; }

private:
    TCarsimScript m_Script;
    float m_CrashThrottle;
    float m_Time = 0.0f;
    bool m_bLocked = false;
};

// The local player's driver under the script: the human driver's own update (trail, stunts, the
// player's flags on its car), without its controls.
class TScriptedHumanDriver : public TCarsimImpactLogger<HumanDriver>
{
public:
    TScriptedHumanDriver(const char* descriptor, TCarsimScript script, float crashThrottle)
        : TCarsimImpactLogger<HumanDriver>(nullptr, 0, descriptor), m_Script(script), m_CrashThrottle(crashThrottle)
    {
    }

    void Update(float dt) override
    {
        HumanDriver::Update(dt);
        m_Time += dt;
    }

    void ReadControls(float /*dt*/) override
    {
        carsim_ScriptControls(m_Script, m_Time, m_CrashThrottle, m_Car);
        AutoShift();
    }

private:
    TCarsimScript m_Script;
    float m_CrashThrottle;
    float m_Time = 0.0f;
};

// The crash's game around its two cars, given back as it was when the scene ends: the local car and
// the opponents' chain, the player's record (made when the database has none), the race the time
// awards go to (the first of the database's while none is current, its clock from 0), the
// head-up display's messages (made when there are none) and the bend and split chances.
class TCarsimCrashGame
{
public:
    TCarsimCrashGame(HumanDriver* local, CarDriver* opponent, int32_t bendChance, int32_t splitChance)
        : m_pKeptLocal(kzGame::s_pLocalCar), m_pKeptOpponents(kzGame::s_pFirstOpponent),
          m_pKeptMessages(g_pHudMessages), m_KeptOptions(g_HierarchyDamageOptions)
    {
        kzGame::s_pLocalCar = local;
        kzGame::s_pFirstOpponent = opponent;
        if (bendChance >= 0)
            g_HierarchyDamageOptions.iChanceOfBend = bendChance;
        if (splitChance >= 0)
            g_HierarchyDamageOptions.iChanceOfSplit = splitChance;
        if (!g_pHudMessages)
        {
            m_pMessages = std::make_unique<THudMessages>(nullptr, 640, 480);
            g_pHudMessages = m_pMessages.get();
        }
        if (BleakDB* db = g_pBleakDB)
        {
            m_pPlayer = db->FindLocalPlayer();
            if (!m_pPlayer)
            {
                m_pPlayer = db->CreatePlayer("Carsim", db->m_iDefaultCarIndex, 0);
                db->m_Players.Append(m_pPlayer);
                m_bOwnPlayer = true;
            }
            m_pKeptVehicle = m_pPlayer->m_pVehicle;
            m_pPlayer->m_pVehicle = local;
            m_pKeptRace = db->m_pCurrentRace;
            if (!db->m_pCurrentRace && db->m_Races.Head())
                db->m_pCurrentRace = static_cast<RaceInfo*>(db->m_Races.Head()->pItem);
            if (RaceInfo* race = db->m_pCurrentRace)
            {
                m_KeptCountdown = race->m_fCountdown;
                race->m_fCountdown = 0.0f;
            }
            m_StartCredits = m_pPlayer->m_uCredits;
        }
    }
    ~TCarsimCrashGame()
    {
        if (BleakDB* db = g_pBleakDB)
        {
            if (RaceInfo* race = db->m_pCurrentRace)
                race->m_fCountdown = m_KeptCountdown;
            db->m_pCurrentRace = m_pKeptRace;
            if (m_pPlayer)
                m_pPlayer->m_pVehicle = m_pKeptVehicle;
            if (m_bOwnPlayer)
            {
                db->m_Players.Remove(m_pPlayer);
                delete m_pPlayer;
            }
        }
        g_pHudMessages = m_pKeptMessages;
        m_pMessages.reset();
        g_HierarchyDamageOptions = m_KeptOptions;
        kzGame::s_pFirstOpponent = m_pKeptOpponents;
        kzGame::s_pLocalCar = m_pKeptLocal;
    }
    TCarsimCrashGame(const TCarsimCrashGame&) = delete;
    TCarsimCrashGame& operator=(const TCarsimCrashGame&) = delete;

    PlayerInfo* Player() const { return m_pPlayer; }
    // Credits and whole seconds of race time won since the scene began.
    int64_t CreditsWon() const { return m_pPlayer ? int64_t(m_pPlayer->m_uCredits) - int64_t(m_StartCredits) : 0; }
    int32_t TimeWon() const
    {
        const RaceInfo* race = g_pBleakDB ? g_pBleakDB->m_pCurrentRace : nullptr;
        return race ? int32_t(race->m_fCountdown) : 0;
    }

private:
    HumanDriver* m_pKeptLocal;
    CarDriver* m_pKeptOpponents;
    THudMessages* m_pKeptMessages;
    THierarchyDamageOptions m_KeptOptions;
    std::unique_ptr<THudMessages> m_pMessages;
    PlayerInfo* m_pPlayer = nullptr;
    bool m_bOwnPlayer = false;
    CarDriver* m_pKeptVehicle = nullptr;
    RaceInfo* m_pKeptRace = nullptr;
    float m_KeptCountdown = 0.0f;
    uint32_t m_StartCredits = 0;
};

// A car's state after the crash or the repair.
struct TCarsimCarReport
{
    int32_t health;
    int32_t parts[CAR_PART_COUNT];
    int32_t moved;
    bool wasted;
    bool bent;
    bool split;
    int32_t wheelsOff;
};

inline TCarsimCarReport carsim_CarReport(TCar& car)
{
    TCarsimCarReport r{};
    r.health = car.GetHealthPercent();
    for (int32_t i = 0; i < CAR_PART_COUNT; ++i)
        r.parts[i] = car.m_Damage.m_PartDamage[i];
    r.moved = carsim_MovedVertices(car);
    r.wasted = car.m_Damage.m_bWasted != 0;
    r.bent = car.m_bBent != 0;
    r.split = car.m_bSplit != 0;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        r.wheelsOff += car.m_pWheels[i].m_bDetached ? 1 : 0;
    return r;
}

// FNV-1a, 64 bits.
class TCarsimHash
{
public:
    void Add(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
        {
            m_Value ^= p[i];
            m_Value *= 0x100000001b3ull;
        }
    }
    template <class T>
    void AddValue(const T& v)
    {
        Add(&v, sizeof v);
    }
    uint64_t Value() const { return m_Value; }

private:
    uint64_t m_Value = 0xcbf29ce484222325ull;
};

// What the crash asks of the scene beyond the script: the bend and split chances in percent (-1: as
// the hierarchies have them).
struct TCarsimCrashOptions
{
    int32_t bendChance = -1;
    int32_t splitChance = -1;
};

class TCarsimScene
{
public:
    // A crash always has its two cars, lock60 its one.
    TCarsimScene(TCarsimScript script, int32_t cars, const TCarsimCrashOptions& crash = {})
    {
        if (script == TCarsimScript::Crash)
            cars = CARSIM_CRASH_CARS;
        const float startX = script == TCarsimScript::Lock60 ? CARSIM_LOCK60_START_X : CARSIM_START_X;
        if (script == TCarsimScript::Lock60)
            cars = 1;
        if (cars < 1 || cars > CARSIM_MAX_CARS)
            dbg_ThrowError("carsim: %d cars asked, the scene holds 1 to %d\n", int(cars), int(CARSIM_MAX_CARS));
        rnd_Seed(CARSIM_SEED);
        g_CarGameValues.fGameTime = 0.0f;
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
        if (script == TCarsimScript::Crash)
        {
            MakeCrash(crash);
            return;
        }
        for (int32_t i = 0; i < cars; ++i)
        {
            auto driver = std::make_unique<TScriptedDriver>(CARSIM_CAR_DESCRIPTOR, script);
            // Along the ring road, the car's forward axis (+z) turned half round onto -z.
            Pose pose;
            pose.q.Set(0.0f, 1.0f, 0.0f, 0.0f);
            pose.pos = Vec3{startX + CARSIM_LANE_OFFSETS[i % CARSIM_LANES], CARSIM_START_HEIGHT,
                            CARSIM_START_Z + CARSIM_SPACING * float(i / CARSIM_LANES)};
            driver->SetPose(pose);
            m_Drivers.push_back(std::move(driver));
        }
    }
    ~TCarsimScene()
    {
        // The game's globals go back before the drivers they name.
        m_pCrash.reset();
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
        m_Time = float(m_Steps) * CARSIM_STEP;
        for (const auto& driver : m_Drivers)
            driver->Update(CARSIM_STEP);
        TDynamics::Step(CARSIM_STEP);
        ++m_Steps;
        g_CarGameValues.fGameTime = float(m_Steps) * CARSIM_STEP;
    }

    int32_t Count() const { return int32_t(m_Drivers.size()); }
    int32_t Steps() const { return m_Steps; }
    CarDriver& Driver(int32_t i) const { return *m_Drivers[size_t(i)]; }

    // "t=<s> speed=<km/h> gear=<gear> rpm=<revs> x=<x> y=<y> z=<z>" for car i at the current step.
    std::string Line(int32_t i) const { return carsim_StatusLine(Driver(i).m_Car, float(m_Steps) * CARSIM_STEP); }

    // --- the crash ---
    const TCarsimCrashGame* Crash() const { return m_pCrash.get(); }
    // Every impact so far, in order.
    const TCarsimImpactLog& Impacts() const { return m_Impacts; }
    // The "impact: " and "popup: " lines since the last call, impacts first.
    std::vector<std::string> TakeEventLines()
    {
        std::vector<std::string> lines;
        char line[256];
        for (size_t i = m_ImpactsShown; i < m_Impacts.size(); ++i)
        {
            const TCarsimImpact& e = m_Impacts[i];
            std::snprintf(line, sizeof line, "impact: t=%.2f car=%d strength=%.3f moved=%d health=%d->%d", double(e.t),
                          int(e.car), double(e.strength), int(e.moved), int(e.healthBefore), int(e.healthAfter));
            lines.push_back(line);
        }
        m_ImpactsShown = m_Impacts.size();
        if (g_pHudMessages)
        {
            int32_t n = 0;
            for (void* p : g_pHudMessages->GetTextPopups())
            {
                if (n++ < m_PopupsShown)
                    continue;
                const std::string text = static_cast<const THudPopup*>(p)->text.c_str();
                if (text == CarDriver::GetBonusString(CAR_BONUS_HEADON).c_str())
                    ++m_HeadOns;
                lines.push_back("popup: " + text);
            }
            m_PopupsShown = n;
        }
        return lines;
    }
    // HEADON popups among the lines taken so far.
    int32_t HeadOns() const { return m_HeadOns; }
    // An instant, charged repair of every car; the credits it cost each.
    std::vector<int64_t> RepairAll()
    {
        std::vector<int64_t> costs;
        for (const auto& driver : m_Drivers)
        {
            const PlayerInfo* player = m_pCrash ? m_pCrash->Player() : nullptr;
            const int64_t before = player ? int64_t(player->m_uCredits) : 0;
            driver->Repair(0.0f, true, true);
            costs.push_back(player ? before - int64_t(player->m_uCredits) : 0);
        }
        return costs;
    }
    // FNV-1a 64 of the cars (body pose and velocity, parts, health, wasted, bent and split, every
    // body vertex) and the player's winnings.
    uint64_t StateHash() const
    {
        TCarsimHash hash;
        for (const auto& driver : m_Drivers)
        {
            TCar& car = driver->m_Car;
            if (const TRigidBody* body = car.m_pBody)
            {
                hash.AddValue(body->m_pose);
                hash.AddValue(body->m_velocity);
            }
            hash.AddValue(car.m_Damage.m_PartDamage);
            hash.AddValue(car.GetHealthPercent());
            hash.AddValue(car.m_Damage.m_bWasted);
            hash.AddValue(car.m_bBent);
            hash.AddValue(car.m_bSplit);
            THierarchy* h = car.m_bSplit && car.m_pSavedHierarchy ? car.m_pSavedHierarchy : car.m_pHierarchy;
            for (int32_t m = 0; h && m < h->m_iMeshCount; ++m)
                if (h->m_ppMeshes[m])
                    hie_ForEachPosition(h->m_ppMeshes[m], [&](uint8_t* p, int32_t) { hash.Add(p, 12); });
        }
        if (m_pCrash)
        {
            hash.AddValue(m_pCrash->CreditsWon());
            hash.AddValue(m_pCrash->TimeWon());
        }
        return hash.Value();
    }

private:
    void MakeCrash(const TCarsimCrashOptions& options)
    {
        auto local = std::make_unique<TScriptedHumanDriver>(CARSIM_CAR_DESCRIPTOR, TCarsimScript::Crash,
                                                            CARSIM_CRASH_THROTTLE[0]);
        auto opponent = std::make_unique<TScriptedDriver>(CARSIM_CAR_DESCRIPTOR, TCarsimScript::Crash,
                                                          CARSIM_CRASH_THROTTLE[1]);
        local->LogImpactsTo(&m_Impacts, &m_Time, 0);
        opponent->LogImpactsTo(&m_Impacts, &m_Time, 1);
        // Car 0 heads north (+z), car 1 south (its forward axis turned half round).
        Pose pose;
        pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
        pose.pos = Vec3{CARSIM_CRASH_X, CARSIM_START_HEIGHT, CARSIM_CRASH_Z[0]};
        local->SetPose(pose);
        pose.q.Set(0.0f, 1.0f, 0.0f, 0.0f);
        pose.pos = Vec3{CARSIM_CRASH_X, CARSIM_START_HEIGHT, CARSIM_CRASH_Z[1]};
        opponent->SetPose(pose);
        m_pCrash = std::make_unique<TCarsimCrashGame>(local.get(), opponent.get(), options.bendChance,
                                                      options.splitChance);
        m_Drivers.push_back(std::move(local));
        m_Drivers.push_back(std::move(opponent));
    }

    std::unique_ptr<TStaticCollision> m_pFloor;
    std::vector<std::unique_ptr<CarDriver>> m_Drivers;
    int32_t m_Steps = 0;
    // The time of the step running.
    float m_Time = 0.0f;
    std::unique_ptr<TCarsimCrashGame> m_pCrash;
    TCarsimImpactLog m_Impacts;
    size_t m_ImpactsShown = 0;
    int32_t m_PopupsShown = 0;
    int32_t m_HeadOns = 0;
};
