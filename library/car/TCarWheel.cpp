/*
 * Turns descriptor codes into wheel flags and updates one wheel's contact, bump and roll phases,
 * and drawn matrix. TakeGround and LoseGround store the two outcomes of a ground probe. Bump adds
 * to the contact TakeGround stored, so repeating it without a new probe piles the offsets up.
 * UpdateMatrix reads the suspension position and roll phase left by the others.
 */
#include "library/car/TCarWheel.h"

#include <cmath>

#include "library/car/CarInternal.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"

namespace
{
const float kPi = float(std::acos(-1.0));
constexpr float TWO_PI = 6.2831855f;

// The phase brought into [-pi, pi] by whole turns; one already there is returned untouched.
float WrapPhase(float phase)
{
    if (phase > kPi || phase < -kPi)
    {
        phase = std::fmod(phase + kPi, TWO_PI);
        // fmod keeps the sign of its input. A phase of -4 gives -0.858 here, 5.425 after the added
        // turn and 2.283 at the end.
        if (phase < 0.0f)
            phase += TWO_PI;
        phase -= kPi;
    }
    return phase;
}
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
    // Fraction 0 is the top and 1 the bottom: with top 0.1, bottom -0.3 and fraction 0.25 the
    // position is 0.
    m_SuspPos = m_SuspTop + (m_SuspBottom - m_SuspTop) * probe.fraction;
}

void TCarWheel::Bump(const TRigidBody& body, float amplitude, float dt)
{
    m_BumpPhase = WrapPhase(m_BumpPhase + dt * m_Spin * 0.4f);
    // The sine less one lies in [-2, 0], so a positive amplitude moves the contact only against
    // the suspension direction, by at most a tenth of the amplitude.
    const float offset = (std::sin(m_BumpPhase) - 1.0f) * amplitude * 0.05f;
    Vec3 u;
    body.m_pose.Rotate(&u, m_SuspDir);
    m_ContactPoint += u * offset;
    m_SuspPos += offset;
    // The time derivative of the offset above; the factors 0.4 and 0.05 must change in both
    // places.
    m_GroundVelocity += u * (0.4f * std::cos(m_BumpPhase) * m_Spin * amplitude * 0.05f);
}

void TCarWheel::Roll(float dt)
{
    m_RollPhase += dt * m_Spin;
    // One correction is enough while a step adds less than a full turn.
    if (m_RollPhase >= TWO_PI)
        m_RollPhase -= TWO_PI;
    else if (m_RollPhase <= -TWO_PI)
        m_RollPhase += TWO_PI;
}

void TCarWheel::UpdateMatrix()
{
    Mat34 m;
    m.SetIdentity();
    m.RotateZ(m_Wobble);
    m.RotateX(m_RollPhase);
    m.RotateY(m_SteerAngle);
    m.RotateZ(m_FoldAngle);
    m_Matrix = car_Product(car_Product(m, m_Tilt), m_Mount);
    m_Matrix.pos += m_SuspDir * m_SuspPos;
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
