#include "library/car/TCarWheel.h"

#include <cmath>

#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"

namespace
{
const float kPi = float(std::acos(-1.0));
}  // namespace

uint32_t car_PlacementFlags(int32_t code)
{
    switch (code)
    {
    case 3:
        return CARWHEEL_DRIVEN;
    case 1:
        return CARWHEEL_DRIVEN | CARWHEEL_DETACHABLE;
    case 0:
        return CARWHEEL_DETACHABLE;
    case -1:
        return CARWHEEL_SPIN_REVERSED | CARWHEEL_DETACHABLE;
    case -3:
        return CARWHEEL_SPIN_REVERSED;
    default:
        return 0;
    }
}

uint32_t car_SteeringFlags(int32_t code)
{
    if (code > 0)
        return CARWHEEL_STEERED;
    if (code < 0)
        return CARWHEEL_STEERED | CARWHEEL_STEERED_OPPOSITE;
    return 0;
}

void TCarWheel::LoseGround()
{
    m_bTouching = 0;
    m_bLoaded = 0;
    m_SuspPos = m_SuspBottom;
    m_Skid = 0.0f;
    m_SurfaceId = -1;
    m_pSurface = nullptr;
    m_GroundVelocity = Vec3{0.0f, 0.0f, 0.0f};
    m_pContactBody = nullptr;
}

void TCarWheel::TakeGround(const TProbeHit& probe)
{
    m_bTouching = 1;
    m_bLoaded = 1;
    m_SurfaceId = int32_t(probe.feature);
    m_ContactNormal = probe.normal;
    m_ContactPoint = probe.point;
    m_GroundVelocity = probe.otherVelocity;
    m_pSurface = probe.attribute;
    m_pContactBody = probe.other;
    m_SuspPos = m_SuspTop + (m_SuspBottom - m_SuspTop) * probe.fraction;
}

void TCarWheel::Reset()
{
    m_SuspPos = m_SuspBottom;
    m_Spin = 0.0f;
    m_RollPhase = 0.0f;
    m_DriveTorque = 0.0f;
    m_SteerAngle = 0.0f;
    m_FoldAngle = 0.0f;
    m_Wobble = 0.0f;
    m_Skid = 0.0f;
    m_SurfaceId = 0;
    m_pSurface = nullptr;
    m_bHasPrevContact = 0;
    m_PrevContactPoint = Vec3{0.0f, 0.0f, 0.0f};
    for (float& t : m_EffectTimers)
        t = 0.0f;
    m_PrevContactPos = Vec3{0.0f, 0.0f, 0.0f};
    m_bMarking = 0;
    m_BumpPhase = float(rnd_Rand()) / 32768.0f * kPi;
}
