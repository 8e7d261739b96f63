// A body in water: drag on its motion and spin, a keel force that rights it, buoyancy, and splashes
// where it crosses the surface. Water is a special volume of the water type outside every dry one.
#include <cmath>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/math/SpecialVolume.h"
#include "library/scene/TBubbleEmitter.h"
#include "library/scene/TSplashEmitter.h"

namespace
{
constexpr float kMinSplash = 1.5f;
constexpr float kMaxSplash = 16.0f;
constexpr float kKeelStrength = 0.08f;
constexpr float kLightInWater = 0.25f;
// Height above a body from which the surface is looked for.
constexpr float kSurfaceProbe = 1000.0f;

// Each component moves towards zero by its share of drag, stopping at zero rather than reversing.
Vec3 Drag(const Vec3& v, const Vec3& drag)
{
    auto one = [](float value, float d) {
        const float after = value - d;
        return (value > 0.0f && after < 0.0f) || (value < 0.0f && after > 0.0f) ? 0.0f : after;
    };
    return Vec3{one(v.x, drag.x), one(v.y, drag.y), one(v.z, drag.z)};
}

float SplashSize(const TRigidBody* body)
{
    const float extent = body->m_pShape ? body->m_pShape->m_localBox.half.Length() : 0.0f;
    const float size = extent * body->m_velocity.Length() * body->m_mass * 0.00025f;
    if (!(size >= kMinSplash))
        return kMinSplash;
    return size > kMaxSplash ? kMaxSplash : size;
}

// A splash where the last move crossed the surface of a water volume; fraction is where the cross
// lies when the test names no face passage.
void Splash(const SpecialVolume* volumes, const TRigidBody* body, int32_t entering, float fraction)
{
    const Vec3& from = body->m_prevPose.pos;
    const Vec3& to = body->m_pose.pos;
    if (volumes->Test(from, to, SPECVOL_WATER1, nullptr, &fraction) < 0)
        return;
    if (g_pSplashEmitter)
        g_pSplashEmitter->Spawn(from + (to - from) * fraction, SplashSize(body), entering);
}
}  // namespace

void dyn_StepWater(TRigidBody* body, float dt)
{
    const SpecialVolume* volumes = TDynamics::GetSpecialVolumes();
    const Vec3& pos = body->m_pose.pos;
    const bool inWater =
        volumes && volumes->TestPoint(pos, SPECVOL_WATER1) >= 0 && volumes->TestPoint(pos, SPECVOL_DRYPIPE1) < 0;
    if (!inWater)
    {
        if ((body->m_flags & RB_IN_WATER) && volumes)
            Splash(volumes, body, 0, 0.0f);
        body->m_flags &= ~RB_IN_WATER;
        return;
    }

    float k = SpecialVolume::s_TypeTable[SPECVOL_WATER1].values[1] * dt * 0.5f;
    float f = 1.0f;
    if (body->m_flags & RB_LIGHT_IN_WATER)
    {
        f = kLightInWater;
        k *= kLightInWater;
    }

    const Vec3 v = body->m_velocity;
    body->m_velocity = Drag(v, v * (v.Length() * k * body->m_invMass * body->m_waterDrag));
    const Vec3 w = body->m_angularVelocity;
    body->m_angularVelocity = Drag(w, w * (w.Length() * body->m_waterDrag));

    // The keel: a drag on a point above the centre of mass, which turns the body upright.
    body->ClearForces();
    Vec3 keel;
    body->m_pose.TransformPoint(&keel, Vec3{0, 2, 0});
    const Vec3 u = body->GetPointVelocity(keel);
    const float speed = u.Length();
    if (speed > 0.0f)
    {
        body->AddForceAtPoint(u * (-kKeelStrength * f * body->m_mass * speed), keel);
        body->IntegrateVelocity(dt);
    }

    if (!(body->m_flags & RB_IN_WATER))
    {
        Splash(volumes, body, 1, 1.0f);
        body->m_flags |= RB_IN_WATER;
    }

    if (dt * 3.0f > float(rnd_Rand()) / 32768.0f)
    {
        const Vec3 top{pos.x, pos.y + kSurfaceProbe, pos.z};
        float fraction = 0.0f;
        float surface = top.y;
        if (volumes->Test(top, pos, SPECVOL_WATER1, nullptr, &fraction) >= 0)
            surface = top.y + (pos.y - top.y) * fraction;
        if (g_pBubbleEmitter)
            g_pBubbleEmitter->Spawn(pos, surface);
    }

    if (body->m_buoyancy > 0.0f)
    {
        Vec3 at;
        body->m_pose.TransformPoint(&at, body->m_buoyancyPoint);
        body->AddForceAtPoint(Vec3{0, body->m_buoyancy, 0}, at);
        body->IntegrateVelocity(dt);
        body->ClampVelocities();
        body->IntegratePose(dt);
    }
}
