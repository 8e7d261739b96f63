// The update of a car another machine drives: its body's pose and velocity come from the network, and
// the car keeps only what the picture and the sound need in step with that motion. No force of the
// engine, brakes or tyres reaches the body.
#include <cmath>

#include "library/car/CarInternal.h"
#include "library/car/TCar.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSmokeEmitter.h"

namespace
{
constexpr float TWO_PI = 6.2831855f;

// Wheel smoke where the wheel slides sideways or its spin jumps; dust at speed.
constexpr float SMOKE_MIN_SPEED = 1.0f;
constexpr float SMOKE_MAX_FORWARD_SHARE = 0.92f;
constexpr float SMOKE_SPIN_JUMP = 1.3f;
constexpr uint32_t SMOKE_COLOUR = 0x80a0a0a0u;
constexpr float DUST_INTERVAL = 0.1f;
constexpr float DUST_MIN_SPEED_SQ = 9.0f;

void ReadProbe(TCar& car, TCarWheel& w, const TProbeHit* probe, float dt)
{
    const TRigidBody& body = *car.m_pBody;
    if (!probe || !probe->hit)
    {
        w.LoseGround();
        return;
    }
    w.TakeGround(*probe);
    const float bumpiness = w.m_pSurface ? w.m_pSurface->bumpiness : 0.0f;
    if (bumpiness > 0.0f)
    {
        w.Bump(body, bumpiness, dt);
    }
}

void SurfaceEffects(const TCar& car, TCarWheel& w, const Vec3& wheelVelocity, float spinChange)
{
    const TSurfaceAttribute& surface = *w.m_pSurface;
    const TRigidBody& body = *car.m_pBody;
    const Vec3& p = w.m_ContactPoint;
    const Vec3& n = w.m_ContactNormal;
    const float speed = wheelVelocity.Length();
    if (surface.effects & SURFACE_GENERATE_SMOKE)
    {
        const bool sliding = speed > SMOKE_MIN_SPEED && std::fabs(wheelVelocity.z / speed) < SMOKE_MAX_FORWARD_SHARE;
        if ((sliding || spinChange > SMOKE_SPIN_JUMP) && g_pSmokeEmitter)
        {
            const Vec3 at = p + n * 0.1f;
            const Vec3 velocity = body.GetPointVelocity(p);
            g_pSmokeEmitter->Spawn(&at, &velocity, 0.2f, SMOKE_COLOUR);
        }
    }
    if ((surface.effects & SURFACE_GENERATE_DUST) && w.m_EffectTimers[1] > DUST_INTERVAL &&
        body.m_velocity.LengthSq() > DUST_MIN_SPEED_SQ)
    {
        w.m_EffectTimers[1] = 0.0f;
        if (g_pSmokeEmitter2)
        {
            const Vec3 at = p + n * 0.35f;
            const Vec3 velocity = body.GetPointVelocity(p);
            g_pSmokeEmitter2->Spawn(&at, &velocity, 0.7f, surface.dustColour);
        }
    }
    // Surfaces that take tyre marks get them all the time from a remote car: its slip is unknown.
    if (surface.effects & SURFACE_GENERATE_SKID_MARK)
        w.m_Skid = 1.0f;
}
}  // namespace

void TCar::UpdateRemote(float dt)
{
    TRigidBody* body = m_pBody;
    if (!body)
        return;
    if (m_bSplit && m_pSecondBody)
        m_pSecondBody->Step(dt);
    UpdateWheelMisalignment();
    if (m_pHierarchy)
        m_pHierarchy->StepChildBodies(dt);
    m_bBrakeLightsOn = m_Brake > 0.25f ? 1 : 0;

    for (int32_t i = 0; i < m_WheelCount; ++i)
    {
        TCarWheel& w = m_pWheels[i];
        if (w.m_bDetached)
        {
            if (w.m_pWheelBody)
                w.m_pWheelBody->Step(dt);
            continue;
        }
        w.m_PrevContactPos = w.m_ContactPoint;
        TProbeHit* probe = i < body->m_probeCount ? &body->m_pProbes[i] : nullptr;
        ReadProbe(*this, w, probe, dt);
        if (probe && probe->hit)
        {
            // The wheel's axes (side, up, forward) as drawn, steered but not rolled.
            Mat34 turn;
            turn.SetIdentity();
            turn.RotateY(w.m_SteerAngle);
            const Mat34 frame = car_Product(car_Product(turn, w.m_Tilt), w.m_Mount);
            Vec3 world = body->GetPointVelocity(w.m_ContactPoint), local;
            body->m_pose.InverseRotate(&local, world);
            const Vec3 inWheel{DotProduct(local, frame.rot.Row(0)), DotProduct(local, frame.rot.Row(1)),
                               DotProduct(local, frame.rot.Row(2))};
            const float before = w.m_Spin;
            // Revolutions per second, where the local step keeps radians per second.
            w.m_Spin = w.m_Radius > 0.0f ? inWheel.z / (TWO_PI * w.m_Radius) : 0.0f;
            w.m_Skid = 0.0f;
            if (w.m_pSurface && m_bBuilt)
                SurfaceEffects(*this, w, inWheel, std::fabs(w.m_Spin - before));
            w.Roll(dt);
            probe->hit = 0;
        }
        // The received input is taken as the angle itself, in radians.
        if ((w.m_Flags & CARWHEEL_STEERED) && !m_bHover)
            w.m_SteerAngle = (w.m_Flags & CARWHEEL_STEERED_OPPOSITE) ? m_Steer : -m_Steer;

        w.UpdateMatrix();
    }

    if (m_bThrust)
    {
        Vec3 zAxis;
        body->m_pose.Rotate(&zAxis, Vec3{0.0f, 0.0f, 1.0f});
        EmitRearBurst(zAxis * (40.0f * dt * m_Throttle));
    }

    body->m_hitImpulse = 0.0f;
    body->m_hitKind = RB_HIT_NONE;
    body->ClearLastHit();
}
