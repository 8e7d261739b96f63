#include "ai/TAIOpponent.h"

#include <cmath>

#include "ai/TAIPathFinder.h"
#include "gamedata/CarInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/math/MathTypes.h"
#include "Core/base/kzGame.h"

TOpponentShared* TAIOpponent::s_pShared = nullptr;
TPtrList* TAIOpponent::s_pOpponentList = nullptr;
float TAIOpponent::s_Nastiness = 0.0f;
int32_t TAIOpponent::s_AggressionLevel = 1;
float TAIOpponent::s_Clock = 0.0f;
TAIPathFinder* TAIOpponent::s_pRacePath = nullptr;
int32_t TAIOpponent::s_PathSteps = 0;
bool TAIOpponent::s_bRouteSearched = false;
int32_t TAIOpponent::s_RouteSearches = 0;
bool TAIOpponent::s_bNoWarp = false;
bool TAIOpponent::s_bDrawRaceLine = false;

TAIOpponent::TAIOpponent(int32_t number, CarInfo* car, TAIPathFinder* finder, bool cop, bool mayWarp)
    : CarDriver(DRIVER_KIND, car->m_Descriptor.c_str(), false)
{
    m_Number = number;
    m_pFinder = finder;
    m_bCop = cop ? 1 : 0;
    m_bMayWarp = mayWarp ? 1 : 0;
    m_bHostile = 1;
    m_DriverType = car->m_iDriverType;
    m_DisplayName = car->m_DisplayName;

    // The first made heads the chain; each later one goes in directly behind the head.
    CarDriver*& first = kzGame::s_pFirstOpponent;
    if (!first)
    {
        first = this;
    }
    else
    {
        m_pPrevOpponent = first;
        m_pNextOpponent = first->m_pNextOpponent;
        if (m_pNextOpponent)
            m_pNextOpponent->m_pPrevOpponent = this;
        first->m_pNextOpponent = this;
    }
}

TAIOpponent::~TAIOpponent()
{
    if (m_pPrevOpponent)
        m_pPrevOpponent->m_pNextOpponent = m_pNextOpponent;
    else if (kzGame::s_pFirstOpponent == this)
        kzGame::s_pFirstOpponent = m_pNextOpponent;
    if (m_pNextOpponent)
        m_pNextOpponent->m_pPrevOpponent = m_pPrevOpponent;
    m_pNextOpponent = m_pPrevOpponent = nullptr;
}

// Placeholders until the think lands.
void TAIOpponent::Update(float dt)
{
    if (!m_bInPlay)
        return;
    ReadControls(dt);
    m_Car.Update(dt);
    CarDriver::Update(dt);
}

void TAIOpponent::Simulate(float dt, float f, float c)
{
    if (m_bInPlay)
        CarDriver::Simulate(dt, f, c);
}

void TAIOpponent::Draw()
{
    if (m_bInPlay)
        CarDriver::Draw();
}

void TAIOpponent::Think(float dt)
{
    m_fStepLength = dt;
    m_Car.ClearControls();
}
void TAIOpponent::OnCarImpact(CarDriver*, float, bool) {}
void TAIOpponent::UpdateSounds(float) {}
void TAIOpponent::UpdatePlayerRelation() {}
void TAIOpponent::CheckWasted() {}
bool TAIOpponent::CheckOutOfWorld()
{
    return false;
}
void TAIOpponent::RespawnAtNearestPathPoint() {}
void TAIOpponent::RespawnAtRandomSection() {}
void TAIOpponent::RespawnAt(const Vec3&) {}

bool TAIOpponent::PlaceCar(const Vec3& point, const Vec3& direction)
{
    Pose pose;
    quat_Identity(&pose.q);
    if (direction.x != 0.0f || direction.z != 0.0f)
        quat_RotateUnitAxis(&pose.q, Vec3{0.0f, 1.0f, 0.0f}, std::atan2(direction.x, direction.z));
    pose.pos = point;
    SetPose(pose);
    return true;
}

bool TAIOpponent::Teleport(const Vec3&, const Vec3&)
{
    return false;
}

void TAIOpponent::EnterPlay()
{
    m_bInPlay = 1;
}

void TAIOpponent::LeavePlay()
{
    m_bInPlay = 0;
}

void TAIOpponent::SuspendFor(float seconds)
{
    if (s_Clock + seconds > m_SuspendedUntil)
        m_SuspendedUntil = s_Clock + seconds;
}

void TAIOpponent::Resume()
{
    m_SuspendedUntil = 0.0f;
}

int32_t TAIOpponent::AdjustUpgradeLevel(int32_t level, int32_t, bool)
{
    return level;
}

void TAIOpponent::ResetRouteBudget()
{
    s_bRouteSearched = false;
    if (s_pShared)
        s_pShared->m_bSearchedThisFrame = false;
}

void TAIOpponent::dbg_DrawAIRaceLine() {}

void TAIOpponent::ResetModule()
{
    s_Clock = 0.0f;
    s_PathSteps = 0;
    s_RouteSearches = 0;
    s_bRouteSearched = false;
    s_bDrawRaceLine = false;
}
