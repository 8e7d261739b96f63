#include "library/car/TCarWheel.h"

#include <cmath>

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
