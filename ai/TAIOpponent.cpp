#include "ai/TAIOpponent.h"

#include <cmath>

#include "gamedata/CarInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/math/MathTypes.h"
#include "Core/base/kzGame.h"

TPtrList* TAIOpponent::s_pOpponentList = nullptr;
float TAIOpponent::s_Nastiness = 0.0f;
int32_t TAIOpponent::s_AggressionLevel = 1;
float TAIOpponent::s_Clock = 0.0f;
TRosterPath* TAIOpponent::s_pRacePath = nullptr;
int32_t TAIOpponent::s_PathSteps = 0;
bool TAIOpponent::s_bRouteSearched = false;
int32_t TAIOpponent::s_RouteSearches = 0;

TAIOpponent::TAIOpponent(int32_t number, CarInfo* car, TRosterPath* path, bool cop, bool extra)
    : CarDriver(DRIVER_KIND, car->m_Descriptor.c_str(), false)
{
    m_Number = number;
    m_pPath = path;
    m_bCop = cop ? 1 : 0;
    m_bExtra = extra ? 1 : 0;
    m_bHostile = 1;
    m_DriverType = car->m_iDriverType;
    m_DisplayName = car->m_DisplayName;

    // Chained at the head: the drivers find an opponent's car by walking the chain.
    CarDriver*& first = kzGame::s_pFirstOpponent;
    m_pNextOpponent = first;
    m_pPrevOpponent = nullptr;
    if (first)
        first->m_pPrevOpponent = this;
    first = this;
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

void TAIOpponent::ReadControls(float /*dt*/)
{
    m_Car.ClearControls();
}

void TAIOpponent::Update(float dt)
{
    if (!m_bInPlay)
        return;
    if (m_bSuspended && !IsSuspended())
        m_bSuspended = 0;
    ReadControls(dt);
    m_Car.Update(dt);
    CarDriver::Update(dt);
    if (m_Car.m_Damage.m_bWasted)
        m_bWasted = 1;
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

void TAIOpponent::EnterPlay()
{
    m_bInPlay = 1;
    m_bWasted = 0;
}

void TAIOpponent::LeavePlay()
{
    m_bInPlay = 0;
}

void TAIOpponent::SuspendFor(float seconds)
{
    const float end = s_Clock + seconds;
    if (!m_bSuspended || end > m_SuspendUntil)
        m_SuspendUntil = end;
    m_bSuspended = 1;
}

void TAIOpponent::Resume()
{
    m_bSuspended = 0;
    m_SuspendUntil = 0.0f;
}

bool TAIOpponent::IsSuspended() const
{
    return m_bSuspended && s_Clock < m_SuspendUntil;
}

void TAIOpponent::PlaceCar(float x, float y, float z, float dx, float /*dy*/, float dz, bool /*flag*/)
{
    Pose pose;
    quat_Identity(&pose.q);
    // A direction with no horizontal part keeps the car facing +z.
    if (dx != 0.0f || dz != 0.0f)
        quat_RotateUnitAxis(&pose.q, Vec3{0.0f, 1.0f, 0.0f}, std::atan2(dx, dz));
    pose.pos = Vec3{x, y, z};
    SetPose(pose);
}

// The opponents' engine and speech come with their driving.
void TAIOpponent::UpdateSounds() {}

void TAIOpponent::ResetRouteBudget()
{
    s_bRouteSearched = false;
}

void TAIOpponent::ResetModule()
{
    s_Clock = 0.0f;
    s_PathSteps = 0;
    s_RouteSearches = 0;
    s_bRouteSearched = false;
}
