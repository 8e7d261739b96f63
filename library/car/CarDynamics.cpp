// The car's own physics: each update reads the wheel probes the collision pass filled, works out the
// engine drive and the brakes, then integrates the body in fixed sub-steps of 0.004 s with the
// suspension, the steering, the tyre model, the rev limiter and the air resistance. The body's pose
// slots are handed back to the world step so that it can turn them into previous and current poses.
// Also here: the small operations of the engine revs, the rear burst and the steering set-up.
#include <algorithm>
#include <cmath>

#include "library/car/CarPowerTables.h"
#include "library/car/TCar.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TParticleEmitter.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"

namespace
{
const float kPi = std::acos(-1.0f);
const float kRpmToRadPerSec = kPi / 30.0f;
const float kRadPerSecToRpm = 30.0f / kPi;
const float kRadToDeg = 180.0f / kPi;

constexpr float kGravity = 9.81f;
constexpr float kRevLimitRpm = 8000.0f;
// Gears are indices into m_pGearRatios and neutral is slot 1, not 0, so a test for "in gear"
// compares with this constant and never with zero.
constexpr int32_t kNeutral = 1;
constexpr float kHandbrakeTorque = 100000.0f;

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The limit must not be negative, since std::clamp needs its low bound at or below its high one. A
// NaN fails both comparisons and comes back unchanged, so callers that need a finite value test
// for it separately.
float ClampSigned(float v, float limit)
{
    return std::clamp(v, -limit, limit);
}

// Clamps each axis on its own, so the length can still exceed the limit: with 100 on all three
// axes it is about 173.
Vec3 ClampComponents(const Vec3& v, float limit)
{
    return Vec3{ClampSigned(v.x, limit), ClampSigned(v.y, limit), ClampSigned(v.z, limit)};
}

// A missing table or a gear out of range gives 0, which callers read as "engine not connected":
// WheelSpin skips the rev limiter and GetEngineRpmAtGear falls back to the carried neutral revs.
float GearRatio(const TCar& car, int32_t gear)
{
    if (!car.m_pGearRatios || gear < 0 || gear >= car.m_GearCount)
        return 0.0f;
    return car.m_pGearRatios[gear];
}

bool IsDriven(const TCarWheel& w)
{
    return (w.m_Flags & CARWHEEL_DRIVEN) != 0;
}

// The surface of the body's collisions: the level's meshes share one material table, so the first
// static mesh's index names them all. A level without static meshes has no record (and no sparks).
TSurfaceAttribute* HitSurface(uint32_t feature)
{
    const TPtrListNode* node = TStaticCollision::GetList().Head();
    if (!node || !node->pItem)
        return nullptr;
    const TCollisionMesh* mesh = static_cast<const TStaticCollision*>(node->pItem)->m_pMesh;
    if (!mesh || !mesh->m_pAttribute)
        return nullptr;
    return mesh->m_pAttribute->Get(feature);
}

// What the part of the update before the sub-steps hands to them.
struct TStepState
{
    // Driven wheels still on the car, counted by EngineAndBrakes; WheelSpin divides by it under
    // the same test, so the two must agree on which wheels count.
    int32_t drivenAttached = 0;
    // Set by ReadContacts when a driven wheel has ground. While it is false, Tyres sends the drive
    // to the driven wheels in the air instead.
    bool drivenTouching = false;
    // Torque handed to each driven wheel in full; it is not shared out between them.
    float drive = 0.0f;
    bool screechSurface = false;
    float camberScale = 1.0f;
    float camberSum = 0.0f;
    // The first non-zero camber met in the first sub-step, which the other wheels are compared
    // with; 0 means none is recorded yet.
    float recordedCamber = 0.0f;
};

// Turns the hit stored on the body into sound, spark and impact state. Without a contact the
// impulse and surface are cleared, but m_HitNormal keeps its last value and the impact bits stay
// as they were.
void CollisionReport(TCar& car)
{
    TRigidBody* body = car.m_pBody;
    car.m_ImpactMagnitude = 0.0f;
    car.m_bSparksThisFrame = 0;
    if (body->m_hitKind != RB_HIT_CONTACT)
    {
        car.m_Collision.m_HitImpulse = 0.0f;
        car.m_Collision.m_pSurface = nullptr;
        return;
    }
    car.m_Collision.m_HitImpulse = body->m_hitImpulse;
    car.m_Collision.m_HitNormal = body->m_hitNormal;
    TSurfaceAttribute* surface = HitSurface(body->m_hitFeature);
    car.m_Collision.m_pSurface = surface;

    // The small push along the normal lifts the sparks off the surface. It is part of the speed
    // tested next, where the squared 25 means 5 m/s.
    const Vec3 v = body->GetPointVelocity(body->m_hitPoint) + body->m_hitNormal * 0.1f;
    if (surface && surface->sparkiness != 0.0f && v.LengthSq() > 25.0f)
    {
        if (g_pSparkEmitter)
            g_pSparkEmitter->Spawn(body->m_hitPoint + body->m_hitNormal * 0.01f, v, body->m_hitNormal,
                                   surface->sparkiness, 0.1f, 0);
        car.m_bSparksThisFrame = 1;
    }

    float impulse = 0.0f;
    for (const TContactReport* r = body->m_pContactReports; r; r = r->next)
        impulse += r->impulse;
    // Impulse over mass is the speed change the contacts caused, so the thresholds are in m/s
    // whatever the car weighs: 12000 in total on a 1000 kg car gives 12, which sets the medium
    // bit. One bit at most is added per call and none is cleared here.
    car.m_ImpactMagnitude = impulse * body->m_invMass;
    if (car.m_ImpactMagnitude > 30.0f)
        car.m_ImpactBits |= CAR_IMPACT_HEAVY;
    else if (car.m_ImpactMagnitude > 5.0f)
        car.m_ImpactBits |= CAR_IMPACT_MEDIUM;
    else if (car.m_ImpactMagnitude > 0.2f)
        car.m_ImpactBits |= CAR_IMPACT_SMALL;
    else if (car.m_ImpactMagnitude > 0.1f)
        car.m_ImpactBits |= CAR_IMPACT_LIGHT;
}

// Matches probe i to wheel i; a wheel beyond the probe count, or a detached one, is treated as off
// the ground whatever its probe says. This has to run before the wall ride, the custom gravity and
// the drive, which use the contacts and counts it leaves.
void ReadContacts(TCar& car, float dt, TStepState& st)
{
    TRigidBody* body = car.m_pBody;
    car.m_WheelsTouching = 0;
    car.m_WheelsAttached = 0;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        TCarWheel& w = car.m_pWheels[i];
        if (!w.m_bDetached)
            ++car.m_WheelsAttached;
        // Saved before TakeGround or LoseGround can touch the contact point, so the previous
        // position really is the last update's.
        w.m_PrevContactPos = w.m_ContactPoint;
        const TProbeHit* probe = i < body->m_probeCount ? &body->m_pProbes[i] : nullptr;
        if (!probe || !probe->hit || w.m_bDetached)
        {
            w.LoseGround();
            continue;
        }
        w.TakeGround(*probe);
        if (IsDriven(w))
            st.drivenTouching = true;

        // Rough ground and a wobbling wheel both shake the body, so a wheel with wobble bumps even
        // on a smooth surface. Wobble 0.5 on bumpiness 1 gives a strength of 4.
        const float bumpiness = w.m_pSurface ? w.m_pSurface->bumpiness : 0.0f;
        if (bumpiness > 0.0f || w.m_Wobble != 0.0f)
        {
            w.Bump(*body, 6.0f * w.m_Wobble + bumpiness, dt);
        }

        // A car with a wheel on the ground is kept awake. The body under the wheel has its forces
        // cleared here because Suspension and Tyre add theirs to it during the sub-steps.
        body->Wake();
        if (w.m_pContactBody)
            w.m_pContactBody->ClearForces();
        ++car.m_WheelsTouching;
    }
}

// Opposes the point's speed along n in either direction, at 8000 per m/s: 0.5 m/s along n gives a
// force of 4000 against it. The force is integrated at once, ahead of the normal sub-steps.
void WallRideDamping(TRigidBody* body, const Vec3& point, const Vec3& n, float dt)
{
    const Vec3 v = body->GetPointVelocity(point);
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
        return;
    body->AddForceAtPoint(n * (-8000.0f * DotProduct(v, n)), point);
    body->IntegrateVelocity(dt);
}

// Holds the car on a wall or a ceiling: the ground's normal, whatever it is, becomes the car's floor.
void WallRide(TCar& car, float dt)
{
    TRigidBody* body = car.m_pBody;
    const Vec3 g = car.GetWheelContactNormal();
    Vec3 gBody, xAxis;
    body->m_pose.InverseRotate(&gBody, g);
    body->m_pose.Rotate(&xAxis, Vec3{1, 0, 0});
    body->m_velocity -= CrossProduct(gBody, xAxis);

    Vec3 p1, p2;
    body->m_pose.TransformPoint(&p1, Vec3{0, 0, 2});
    body->m_pose.TransformPoint(&p2, Vec3{0, 0, -1});
    // The exponential makes the pull fade in with speed: it is 0 at rest and reaches 0.63 of its
    // full size at 100 m/s.
    const float pull = (gBody.y - 0.96f) * (1.0f - std::exp(-0.01f * body->m_velocity.Length())) * 1000.0f * body->m_mass;
    const Vec3 f = g * pull;
    body->ClearForces();
    body->AddForceAtPoint(f, p1);
    body->IntegrateVelocity(dt);
    const float fLen = f.Length();
    // A zero force has no direction, so the normalisation and both damping passes are skipped to
    // avoid dividing by zero.
    const bool pulled = fLen != 0.0f;
    const Vec3 n = pulled ? f * (1.0f / fLen) : Vec3{0, 0, 0};
    if (pulled)
        WallRideDamping(body, p1, n, dt);
    // The top gear is selected with or without a pull. The handbrake still wins, as
    // EngineAndBrakes runs later and puts the car in neutral.
    if (car.m_GearCount > 0)
        car.m_Gear = car.m_GearCount - 1;
    if (pulled)
        WallRideDamping(body, p2, n, dt);
    body->ClearForces();
}

// Items 12 to 19 of the update: gearbox, engine, drive and brakes.
void EngineAndBrakes(TCar& car, float dt, TStepState& st)
{
    TRigidBody* body = car.m_pBody;
    // Done before the ratio is looked up, so the handbrake cuts the drive in this same update and
    // the change into neutral below records the revs.
    if (car.m_bHandbrake)
        car.m_Gear = kNeutral;

    float spinSum = 0.0f;
    int32_t n = 0;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        const TCarWheel& w = car.m_pWheels[i];
        if (IsDriven(w) && !w.m_bDetached)
        {
            ++n;
            spinSum += w.m_Spin;
        }
    }
    st.drivenAttached = n;

    const float ratio = GearRatio(car, car.m_Gear);
    float torque = 0.0f;
    bool engineBrakes = false;
    if (car.m_Gear != kNeutral && n > 0)
    {
        // Engine speed is the mean spin of the attached driven wheels times the gearing. Two
        // wheels at 50 rad/s with ratio 2 and final drive 4 give 400 rad/s, about 3820 rpm.
        const float rpm = ratio * car.m_FinalDrive / float(n) * spinSum * kRadPerSecToRpm;
        torque = car.m_Curves[0].Evaluate(rpm) * car.m_Throttle * car.m_PowerScale * car.m_FinalDrive;
        // The sign is tested before the gear ratio is applied, because a ratio may carry a sign of
        // its own. A negative torque becomes extra brake torque on the driven wheels instead of
        // drive.
        if (torque < 0.0f)
            engineBrakes = true;
        else
            torque *= ratio;
    }

    // Through neutral the engine keeps its revs: they come back as wheel spin when a gear goes in.
    if (car.m_Gear == kNeutral && car.m_PrevGear != kNeutral)
    {
        // Neutral revs are kept in units of 900 rad/s, so an engine at 450 rad/s is stored as 0.5.
        // With no driven wheel left the old value stays.
        if (n > 0)
            car.m_NeutralRevs = GearRatio(car, car.m_PrevGear) * car.m_FinalDrive / float(n) * spinSum / 900.0f;
    }
    else if (car.m_Gear != kNeutral && car.m_PrevGear == kNeutral)
    {
        const float gearing = ratio * car.m_FinalDrive;
        // Guards the division below, which undoes the scaling used on the way into neutral: stored
        // revs of 0.5 with a gearing of 8 set each driven wheel to 56.25 rad/s.
        if (gearing != 0.0f)
        {
            for (int32_t i = 0; i < car.m_WheelCount; ++i)
            {
                TCarWheel& w = car.m_pWheels[i];
                if (IsDriven(w) && !w.m_bDetached)
                    w.m_Spin = car.m_NeutralRevs * 900.0f / gearing;
            }
        }
        engineBrakes = false;
    }
    // Updated only after both gear-change tests, which need the gear of the last update.
    car.m_PrevGear = car.m_Gear;

    // Engine damage costs nothing until it passes the mid-fifties, then power falls to a floor of
    // 0.3: 40 points give 1.2, taken as 1; 60 give 0.8; 90 give 0.2, raised to 0.3.
    float k = (100.0f - float(car.m_Damage.m_PartDamage[CARPART_ENGINE])) * 0.02f;
    if (k > 0.9f)
        k = 1.0f;
    else if (k < 0.3f)
        k = 0.3f;
    st.drive = k * torque * car_PowerTableEntry(g_PowerTable, car.m_Upgrades[CAR_UPGRADE_POWER].m_Level);

    car.m_bBrakeLightsOn = car.m_Brake > 0.25f;
    // Runs in every gear and has no bounds here; GetEngineRpmAtGear pulls the value back into
    // range when it is asked in neutral. Leaving a gear for neutral overwrites it while a driven
    // wheel is attached.
    if (car.m_Throttle > 0.125f)
        car.m_NeutralRevs += 2.0f * dt;
    else
        car.m_NeutralRevs -= dt;

    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        TCarWheel& w = car.m_pWheels[i];
        if (w.m_bDetached)
            continue;
        // On a 1000 kg car, full brake gives an undriven wheel 2000 + 100 = 2100 and a driven one
        // 0.7 x 2000 + 100 = 1500. The mass term is a constant drag that the 0.7 does not reduce.
        float b = car.m_Brake * 2000.0f;
        if (car.m_bHandbrake && IsDriven(w))
        {
            b += kHandbrakeTorque;
            // Acts on the whole body, but only when the handbrake is on and at least one driven
            // wheel is still attached.
            if (car.m_bStopDead)
            {
                body->m_velocity = Vec3{0, 0, 0};
                body->m_angularVelocity = Vec3{0, 0, 0};
            }
        }
        if (IsDriven(w))
        {
            if (engineBrakes)
                b += std::fabs(torque);
            b *= 0.7f;
        }
        w.m_BrakeTorque = body->m_mass * 0.1f + b;
    }

    // The negative torque has already gone into the brake torque, so leaving it in the drive would
    // count it twice.
    if (engineBrakes)
        st.drive = 0.0f;

    car.m_MaxSkid = 0.0f;
    st.screechSurface = false;
    st.camberScale = 1.0f;
    st.camberSum = 0.0f;
    st.recordedCamber = 0.0f;
}

// Spring and damper force of each touching wheel. It must run before Tyres in a sub-step: it
// clears the drive torque Tyres adds to, and leaves in m_SuspForce the load the tyre model reads.
void Suspension(TCar& car)
{
    TRigidBody* body = car.m_pBody;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        car.m_pWheels[i].m_DriveTorque = 0.0f;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        TCarWheel& w = car.m_pWheels[i];
        if (!w.m_bTouching)
            continue;
        Vec3 mount;
        body->m_pose.TransformPoint(&mount, w.m_Mount.pos);
        // The spring is linear from the bottom stop: 0.1 above it at a stiffness of 20000 and
        // scale 1 gives 2000.
        float f = (w.m_SuspPos - w.m_SuspBottom) * w.m_Stiffness * car.m_StiffnessScale;
        const Vec3& n = w.m_ContactNormal;
        // Only the mount's speed along the ground normal, relative to the ground, is damped;
        // sliding over the surface is left to the tyres.
        const Vec3 r = n * DotProduct(body->GetPointVelocity(mount) - w.m_GroundVelocity, n);
        Vec3 rBody;
        body->m_pose.InverseRotate(&rBody, r);
        f += -DotProduct(rBody, w.m_SuspDir) * w.m_Damping * car.m_DampingScale;
        // Each wheel may push or pull with at most the car's whole weight, 9810 for 1000 kg, so a
        // hard landing cannot throw the car off. Wall riding lifts this cap.
        if (!car.m_bWallRide)
            f = ClampSigned(f, kGravity * body->m_mass);
        Vec3 dirWorld;
        body->m_pose.Rotate(&dirWorld, w.m_SuspDir);
        // Only the share of the strut's push that lies along the normal reaches the ground, so a
        // tilted car is held up less.
        f *= DotProduct(dirWorld, n);
        body->AddForceAtPoint(n * f, mount);
        if (w.m_pContactBody)
            w.m_pContactBody->AddForceAtPoint(n * -f, mount);
        w.m_SuspForce = f;
    }
}

// Recomputed each sub-step from the body's current velocity, and before Tyres, which builds the
// wheel frame from m_SteerAngle. In hover mode the wheels keep the angle they had.
void Steering(TCar& car)
{
    TRigidBody* body = car.m_pBody;
    Vec3 v;
    body->m_pose.InverseRotate(&v, body->m_velocity);
    float maximum = car.m_SteerMax;
    const float speed = v.Length();
    // At rest the formula's limit is the full angle.
    if (v.z >= 0.0f && speed > 0.0f)
    {
        const float along = v.z / speed;
        // The lock shrinks with forward speed: with a dependency of 1, going straight at 20 m/s
        // leaves exp(-0.7), about half. Rolling backwards keeps the full lock, and a sideways
        // slide gives some of it back through the squared ratio.
        maximum = car.m_SteerMax * std::exp(-0.035f * car.m_SteerSpeedDep * along * along * v.z);
    }
    const float angle = -maximum * car.m_Steer;
    if (car.m_bHover)
        return;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        TCarWheel& w = car.m_pWheels[i];
        if (w.m_Flags & CARWHEEL_STEERED)
            w.m_SteerAngle = (w.m_Flags & CARWHEEL_STEERED_OPPOSITE) ? -angle : angle;
    }
}

// Called from each sliding tyre's sub-step, so the timers are what hold down the spawn rate. Each
// effect restarts its own timer when its conditions are met, even if its emitter does not exist.
void WheelEffects(TCar& car, TCarWheel& w, const TSurfaceAttribute& surface, float slipSpeed)
{
    const TRigidBody* body = car.m_pBody;
    const Vec3& p = w.m_ContactPoint;
    const Vec3& n = w.m_ContactNormal;
    if ((surface.effects & SURFACE_GENERATE_SMOKE) && w.m_EffectTimers[0] > 0.05f && w.m_Skid > 0.25f && slipSpeed > 4.0f)
    {
        w.m_EffectTimers[0] = 0.0f;
        if (g_pSmokeEmitter)
        {
            const Vec3 at = p + n * 0.1f;
            const Vec3 vel = body->GetPointVelocity(p);
            g_pSmokeEmitter->Spawn(&at, &vel, 0.2f, 0x80a0a0a0u);
        }
    }
    if ((surface.effects & SURFACE_GENERATE_DUST) && w.m_EffectTimers[1] > 0.1f && body->m_velocity.LengthSq() > 9.0f)
    {
        w.m_EffectTimers[1] = 0.0f;
        if (g_pSmokeEmitter2)
        {
            const Vec3 at = p + n * 0.35f;
            const Vec3 vel = body->GetPointVelocity(p);
            g_pSmokeEmitter2->Spawn(&at, &vel, 0.7f, surface.dustColour);
        }
    }
    if ((surface.effects & SURFACE_GENERATE_GRASS) && IsDriven(w) && w.m_EffectTimers[2] > 0.005f && w.m_Skid > 0.2f)
    {
        w.m_EffectTimers[2] = 0.0f;
        if (g_pParticleEmitter)
        {
            // Blades are thrown off the ground in proportion to the rim speed: 100 rad/s on a 0.3
            // m wheel adds 3 m/s along the normal.
            const Vec3 vel = body->GetPointVelocity(p) + n * (std::fabs(w.m_Spin * w.m_Radius) * 0.1f);
            g_pParticleEmitter->Spawn(p + n * 0.25f, vel, 0.5f, surface.grassColour);
        }
    }
}

// The tyre of one loaded wheel in one sub-step.
void Tyre(TCar& car, int32_t index, bool firstSubStep, TStepState& st)
{
    TRigidBody* body = car.m_pBody;
    TCarWheel& w = car.m_pWheels[index];
    const bool driven = IsDriven(w);

    // Tilt, wobble, steering, then the mount: each applied after the one before.
    Mat34 frame = w.m_Tilt;
    frame.RotateZ(0.7f * w.m_Wobble);
    frame.RotateY(w.m_SteerAngle);
    frame.Multiply(&frame, w.m_Mount);
    frame.pos = w.m_Mount.pos + w.m_SuspDir * w.m_SuspPos;
    // The contact point sits at one edge of the tread, on the +x side for even wheel indices and
    // the -x side for odd ones, so the order of the wheels in the array matters.
    const float side = (index % 2 == 0) ? 0.5f * car.m_WheelWidth : -0.5f * car.m_WheelWidth;
    Vec3 c, axle, up, forward;
    frame.TransformPoint(&c, Vec3{side, -w.m_Radius, 0.0f});
    body->m_pose.TransformPoint(&c, c);
    body->m_pose.Rotate(&axle, frame.rot.Row(0));
    body->m_pose.Rotate(&up, frame.rot.Row(1));
    body->m_pose.Rotate(&forward, frame.rot.Row(2));

    const Vec3& n = w.m_ContactNormal;
    const float cosUp = DotProduct(up, n);
    // Rejects a wheel lying on its side or upside down against the ground. Written as a negation
    // so that a NaN is rejected too.
    if (!(cosUp > 0.01f))
        return;
    w.m_SuspForce *= cosUp;

    // f is the rolling direction in the ground plane, s the sideways one, and u the wheel's up at
    // right angles to the axle. Camber is the angle from the normal to u in degrees, 0 when the
    // axle lies parallel to the ground.
    Vec3 f = CrossProduct(axle, n);
    vec3_NormalizeInPlace(f);
    const Vec3 s = CrossProduct(n, f);
    const Vec3 u = CrossProduct(f, axle);
    const float us = DotProduct(u, s);
    const float camber = std::atan2(us, DotProduct(u, n)) * kRadToDeg;
    const float camberSign = us > 0.0f ? 1.0f : -1.0f;

    // The spread between wheels is gathered in the first sub-step only, so the later ones use a
    // settled scale. Cambers of 2, -1 and 3 degrees add up 3 + 1 = 4.
    if (firstSubStep)
    {
        if (st.recordedCamber == 0.0f)
            st.recordedCamber = camber;
        else
            st.camberSum += std::fabs(st.recordedCamber - camber);
        if (st.camberSum > 4.0f)
            st.camberScale *= 1.0f / (st.camberSum - 4.0f);
    }

    Vec3 contactVelocity;
    // Measuring how far the contact point moved since the last sub-step also catches the movement
    // from steering and suspension, which the body's point velocity leaves out. A remote car, or a
    // wheel with no stored point, uses the body's velocity.
    if (w.m_bHasPrevContact && !car.m_bRemote)
        contactVelocity = (c - w.m_PrevContactPoint) * CAR_SUBSTEP_INV;
    else
        contactVelocity = body->GetPointVelocity(c);
    w.m_PrevContactPoint = c;
    w.m_bHasPrevContact = 1;

    const Vec3 rel = contactVelocity - w.m_GroundVelocity;
    const Vec3 vt = rel - n * DotProduct(rel, n);
    const float vtLen = vt.Length();
    const bool sliding = vt.LengthSq() > 0.001f;
    // The floor of 3.5 m/s keeps the slip ratio from blowing up when the car barely moves.
    const float refSpeed = std::max(vtLen, 3.5f);
    // Slip is the ground speed minus the rim speed: at 20 m/s with 60 rad/s on a 0.3 m wheel it is
    // 2 m/s, a ratio of 0.1.
    const Vec3 slip = vt - f * (w.m_Spin * w.m_Radius);
    // Below about 0.03 m/s the slip has no usable direction, so no friction is applied, but the
    // drive still goes through or the car could never pull away from rest.
    if (slip.LengthSq() < 0.001f)
    {
        if (driven)
            w.m_DriveTorque += st.drive;
        return;
    }

    const float slipLen = slip.Length();
    const Vec3 d = slip * (1.0f / slipLen);
    const float rho = slipLen / refSpeed;
    float mu = car.m_Curves[1].Evaluate(std::min(rho, 10.0f));
    // The two handbrakes stack on driven wheels, to 0.49 of the grip, while steered wheels gain a
    // little, so the driven end lets go first.
    if (driven)
    {
        if (car.m_bHandbrake)
            mu *= 0.7f;
        if (car.m_bHandbrake2)
            mu *= 0.7f;
    }
    if (w.m_Flags & CARWHEEL_STEERED)
    {
        if (car.m_bHandbrake || car.m_Brake > 0.5f)
            mu *= 1.2f;
        if (car.m_bHandbrake2 && vtLen < 5.0f)
            mu *= 1.2f;
    }

    const TSurfaceAttribute* surface = w.m_pSurface;
    float groundK = 100.0f;
    if (surface)
    {
        groundK = surface->dampening * 100.0f;
        mu *= surface->wheelFriction;
        if (surface->effects & SURFACE_GENERATE_TYRE_SCREECH)
            st.screechSurface = true;
    }
    else
    {
        st.screechSurface = true;
    }

    // Oil on the tyre: the grip drops and the same slip reads as more skid.
    const float oil = std::clamp(float(w.m_MarkColour >> 24) * 0.0625f, 1.0f, 12.0f);
    // An alpha byte of 64 in the mark colour gives oil 4. With a grip scale of 1 that leaves a
    // quarter of the grip, and a slip ratio of 0.1 reads as 0.4, so the skid becomes 0.1 where a
    // dry tyre shows 0.
    const float grip = car.m_GripScale / oil;
    const float muOil = grip * mu;
    const float rhoOil = rho / grip;
    w.m_Skid = sliding ? std::clamp(rhoOil - 0.3f, 0.0f, 1.0f) : 0.0f;
    car.m_MaxSkid = std::max(car.m_MaxSkid, w.m_Skid);

    if (surface)
        WheelEffects(car, w, *surface, slipLen);

    const float absCamber = std::fabs(camber);
    const float mu3 = car.m_Curves[4].Evaluate(absCamber * st.camberScale) * muOil;
    if (mu3 < 0.0f)
        return;
    const float load = car.m_Curves[2].Evaluate(w.m_SuspForce) * w.m_SuspForce;
    // Friction scales with the car's mass and not with this wheel's load: 1000 kg at a coefficient
    // of 1 gives 2450 against the slip. The load only enters the sideways camber force below.
    Vec3 force = d * -(mu3 * body->m_mass * 2.45f);
    if (std::fabs(w.m_Spin * w.m_Radius) > 2.0f && rhoOil < 0.5f)
        force += s * (load * camberSign * car.m_Curves[3].Evaluate(absCamber) * car.m_Curves[4].Evaluate(absCamber));

    // The road's torque on the axle, cut where it would carry the spin past the rolling speed.
    float tau = -DotProduct(force, forward) * w.m_Radius;
    const float vl = DotProduct(vt, f);
    const float before = vl - w.m_Spin * w.m_Radius;
    const float after = vl - (w.m_Spin + tau * CAR_SUBSTEP / w.m_SpinInertia) * w.m_Radius;
    // A sign change means the torque would overshoot within one step, making the wheel oscillate.
    // At 10 m/s on a 0.5 m wheel spinning at 18 rad/s, the torque is then set to bring it to
    // exactly 20.
    if ((before < 0.0f) != (after < 0.0f))
        tau = (vl / w.m_Radius - w.m_Spin) * w.m_SpinInertia * CAR_SUBSTEP_INV;
    w.m_RoadTorque += tau;

    // The ground's own drag joins the force after the road torque is worked out, so it slows the
    // body but does not act on the wheel's spin.
    Vec3 ground = vt * -groundK;
    const float groundLen = ground.Length();
    if (groundLen > 0.1f * body->m_mass)
        ground = ground * (body->m_mass / groundLen);
    force += ground;

    // A tyre already slipping by 0.2 or more gets a fifth of the drive, which works as traction
    // control: 500 becomes 100. The second handbrake switches this off.
    if (driven)
        w.m_DriveTorque += (rhoOil >= 0.2f && !car.m_bHandbrake2) ? 0.2f * st.drive : st.drive;

    body->AddForceAtPoint(force, c);
    if (w.m_pContactBody)
        w.m_pContactBody->AddForceAtPoint(-force, c);
}

void Tyres(TCar& car, bool firstSubStep, TStepState& st)
{
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        TCarWheel& w = car.m_pWheels[i];
        w.m_RoadTorque = 0.0f;
        if (!w.m_bLoaded)
        {
            // A driven wheel in the air gets drive only when no driven wheel has ground. The
            // reversed-spin flag matters only here; a loaded wheel takes the drive unflipped.
            if (!st.drivenTouching && IsDriven(w))
                w.m_DriveTorque += (w.m_Flags & CARWHEEL_SPIN_REVERSED) ? -st.drive : st.drive;
            continue;
        }
        Tyre(car, i, firstSubStep, st);
    }
}

void WheelSpin(TCar& car, const TStepState& st)
{
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        TCarWheel& w = car.m_pWheels[i];
        if (w.m_bDetached)
            continue;
        // Drive and road torque are applied first and the brake last, so the brake can hold a
        // wheel still. It stops at zero and never reverses the spin: 3 rad/s with a brake change
        // of 5 ends at 0.
        w.m_Spin += (w.m_RoadTorque + w.m_DriveTorque) * CAR_SUBSTEP / w.m_SpinInertia;
        const float b = w.m_BrakeTorque * CAR_SUBSTEP / w.m_SpinInertia;
        if (w.m_Spin > 0.0f)
            w.m_Spin = std::max(0.0f, w.m_Spin - b);
        else
            w.m_Spin = std::min(0.0f, w.m_Spin + b);
    }

    const float ratio = GearRatio(car, car.m_Gear);
    // Covers neutral with a zero ratio and a car without driven wheels, both of which would divide
    // by zero below.
    if (std::fabs(ratio) <= 0.01f || st.drivenAttached <= 0)
        return;
    float sum = 0.0f;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        const TCarWheel& w = car.m_pWheels[i];
        if (IsDriven(w) && !w.m_bDetached)
            sum += w.m_Spin;
    }
    const float avg = sum / float(st.drivenAttached);
    // The rev limit seen at the wheel: 8000 rpm is about 838 rad/s, so ratio 2 and final drive 4
    // allow 104.7 rad/s.
    const float limit = std::fabs(kRevLimitRpm * kRpmToRadPerSec / ratio / car.m_FinalDrive);
    float cut = 0.0f;
    if (avg > limit)
        cut = (avg - limit) / avg;
    else if (avg < -limit)
        cut = (avg + limit) / avg;
    else
        return;
    // All driven wheels lose the same fraction, so their mean lands on the limit while their
    // differences stay in proportion. A mean of 120 against 104.7 cuts about 0.13; the backwards
    // case gives the same positive fraction.
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        TCarWheel& w = car.m_pWheels[i];
        if (IsDriven(w) && !w.m_bDetached)
            w.m_Spin -= cut * w.m_Spin;
    }
}

// The two curves are read in km/h and their sum pushes along the car's own -z axis, not against
// its direction of travel.
void AirResistance(TCar& car, float speed)
{
    if (speed <= 1.0f)
        return;
    const float kmh = speed * 3.6f;
    const float r = car.m_Curves[6].Evaluate(kmh) + car.m_Curves[5].Evaluate(kmh);
    Vec3 f;
    car.m_pBody->m_pose.Rotate(&f, Vec3{0, 0, -r});
    car.m_pBody->AddForce(f);
}

// The bodies the wheels stand on move at the car's rate; the world step then finishes them as usual.
void StepContactBodies(TCar& car)
{
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        TCarWheel& w = car.m_pWheels[i];
        TRigidBody* other = w.m_pContactBody;
        if (!other)
            continue;
        bool done = false;
        // Several wheels may stand on one body; it is advanced only for the first of them, or it
        // would move several steps in one.
        for (int32_t j = 0; j < i && !done; ++j)
            done = car.m_pWheels[j].m_pContactBody == other;
        if (!done)
        {
            other->IntegrateVelocity(CAR_SUBSTEP);
            other->IntegratePose(CAR_SUBSTEP);
            other->ClearForces();
        }
        // Refreshed for every wheel on the body, including those whose body was already advanced,
        // as the next sub-step's suspension and tyres measure against it.
        w.m_GroundVelocity = other->GetPointVelocity(w.m_ContactPoint);
    }
}

// The order matters: suspension gives the tyres their load, steering their direction, and the
// tyres give the wheels their torques, with every force in place before the body is integrated.
// The new pose is adopted at once so the next sub-step starts from it.
void SubStep(TCar& car, bool firstSubStep, TStepState& st)
{
    TRigidBody* body = car.m_pBody;
    body->ClearForces();
    body->ApplyGravity();
    Suspension(car);
    Steering(car);
    Tyres(car, firstSubStep, st);
    const float speed = body->m_velocity.Length();
    WheelSpin(car, st);
    AirResistance(car, speed);
    body->IntegrateVelocity(CAR_SUBSTEP);
    body->IntegratePose(CAR_SUBSTEP);
    body->m_pose = body->m_nextPose;
    body->m_modelPose = body->m_nextModelPose;
    StepContactBodies(car);
    car.m_StepRemainder -= CAR_SUBSTEP;
}
}  // namespace

void TCar::StepDynamics(float dt)
{
    TRigidBody* body = m_pBody;
    if (!body)
        return;

    if (m_bSplit && m_pSecondBody)
        m_pSecondBody->Step(dt);

    // The clamp turns infinities into the limit but lets NaN through, so the finite test has to
    // come after it.
    body->m_velocity = ClampComponents(body->m_velocity, 100.0f);
    body->m_angularVelocity = ClampComponents(body->m_angularVelocity, 40.0f);
    if (!Finite(body->m_velocity))
        body->m_velocity = Vec3{0, 0, 0};
    // Taken before anything moves the body, because the sub-steps overwrite both poses and the
    // world step needs the start of the update back.
    const Pose startPose = body->m_pose;
    const Pose startModelPose = body->m_modelPose;

    // A damaged wheel wears itself further as it rolls.
    const int32_t wearWheels = std::min(m_WheelCount, 4);
    for (int32_t i = 0; i < wearWheels; ++i)
    {
        const TCarWheel& w = m_pWheels[i];
        const int32_t part = GetWheelPart(i);
        const float d = float(m_Damage.m_PartDamage[part]) * w.m_Spin * w.m_Radius * dt * (1.0f / 750.0f);
        // Small or backward wear is dropped, not saved up. With 99 damage points and 60 m/s at the
        // rim, a 1/60 s update adds 0.132, so the eighth one reaches 1.056, costs the part 1 point
        // and carries 0.056 on.
        if (d > 0.1f)
        {
            m_WheelWear[i] += d;
            if (m_WheelWear[i] > 1.0f)
            {
                // A part takes at most 99 points: a runaway wheel's wear cannot overflow the count.
                const int32_t whole = int32_t(std::min(m_WheelWear[i], 1000.0f));
                AddPartDamage(part, whole);
                m_WheelWear[i] -= float(whole);
            }
        }
    }

    TStepState st;
    ReadContacts(*this, dt, st);

    // Gravity follows the surface under the wheels. With no wheel touching, the normal falls back
    // to straight up and gravity is the usual one.
    if (m_bCustomGravity)
        body->m_gravity = GetWheelContactNormal() * -kGravity;

    if (m_bWallRide && m_WheelsTouching > 0 && m_Throttle > 0.5f && m_Gear > 0)
        WallRide(*this, dt);

    if (m_bThrust)
    {
        Vec3 zAxis;
        body->m_pose.Rotate(&zAxis, Vec3{0, 0, 1});
        // Changes the velocity directly by up to 40 m/s², about 0.67 m/s in a 1/60 s update, hence
        // the second clamp.
        const Vec3 boost = zAxis * (40.0f * dt * m_Throttle);
        body->m_velocity = ClampComponents(body->m_velocity + boost, 100.0f);
        EmitRearBurst(boost);
    }

    if (m_bNoBrakes)
    {
        m_Brake = 0.0f;
        m_bHandbrake = 0;
    }
    // Overrides the controls before EngineAndBrakes reads them, but after the wall ride and the
    // thrust have used the throttle as it was.
    if (m_bFullThrottle)
    {
        m_Throttle = 1.0f;
        m_Brake = 0.0f;
        m_bHandbrake = 0;
    }

    // Leaves before the time is added up, so a car that wakes later does not run a burst of
    // sub-steps to catch up.
    if (m_bDeactivated || !body->IsSimulated())
        return;

    // A valid leftover lies between 0 and one sub-step; anything else is discarded. With 0.002
    // left over and a dt of 0.0167, four sub-steps run and 0.0027 is carried to the next update.
    if (m_StepRemainder > CAR_SUBSTEP || m_StepRemainder < 0.0f)
        m_StepRemainder = dt;
    else
        m_StepRemainder += dt;

    CollisionReport(*this);
    EngineAndBrakes(*this, dt, st);

    bool first = true;
    while (m_StepRemainder > CAR_SUBSTEP)
    {
        SubStep(*this, first, st);
        first = false;
    }

    m_SurfaceSound = -1;
    if (body->m_velocity.Length() > 1.0f && m_PlayerFlags[1] != 0)
    {
        // The first wheel in array order that has a surface decides the sound; -1 means none.
        for (int32_t i = 0; i < m_WheelCount; ++i)
        {
            if (m_pWheels[i].m_pSurface)
            {
                m_SurfaceSound = m_pWheels[i].m_pSurface->sound;
                break;
            }
        }
    }
    // m_MaxSkid is the largest skid of all wheels and sub-steps; it is dropped when no tyre met a
    // surface that screeches.
    if (!st.screechSurface)
        m_MaxSkid = 0.0f;

    // The world step advances these: the pose reached becomes current, the start pose previous.
    body->m_nextPose = body->m_pose;
    body->m_nextModelPose = body->m_modelPose;
    body->m_pose = startPose;
    body->m_modelPose = startModelPose;
    if (!Finite(body->m_velocity))
        body->m_velocity = Vec3{0, 0, 0};
}

Vec3 TCar::GetWheelContactNormal() const
{
    Vec3 sum{0, 0, 0};
    int32_t count = 0;
    for (int32_t i = 0; i < m_WheelCount; ++i)
    {
        const TCarWheel& w = m_pWheels[i];
        if (w.m_bTouching && !w.m_bDetached)
        {
            sum += w.m_ContactNormal;
            ++count;
        }
    }
    const float len = sum.Length();
    // Normals that cancel out, such as wheels on two facing walls, have no mean direction and give
    // straight up, as does a car with no wheel touching.
    if (count == 0 || !(len > 0.0f))
        return Vec3{0, 1, 0};
    return sum * (1.0f / len);
}

// The current gear only decides whether the wheels turn the engine; the revs are worked out for
// the gear asked about, so a caller can see what a shift would give. Wheels at 50 rad/s with ratio
// 1.5 and final drive 4 give about 2865 rpm.
float TCar::GetEngineRpmAtGear(int32_t gear)
{
    if (GearRatio(*this, m_Gear) != 0.0f)
    {
        float sum = 0.0f;
        int32_t n = 0;
        for (int32_t i = 0; i < m_WheelCount; ++i)
        {
            if (IsDriven(m_pWheels[i]))
            {
                sum += m_pWheels[i].m_Spin;
                ++n;
            }
        }
        // A car without driven wheels has no engine load to read revs from.
        if (n == 0)
            return 0.0f;
        return sum / float(n) * GearRatio(*this, gear) * m_FinalDrive * kRadPerSecToRpm;
    }
    // In neutral the revs flutter just around the carried value once it is up.
    if (m_Throttle > 0.125f && m_NeutralRevs > 1.0f)
        m_NeutralRevs = 1.025f - float(rnd_Rand()) * 0.05f / 32768.0f;
    // The query writes back to m_NeutralRevs, so calling it in neutral also affects the wheel spin
    // set when a gear next goes in.
    if (m_NeutralRevs < 0.0f)
        m_NeutralRevs = 0.0f;
    return m_NeutralRevs * 900.0f * kRadPerSecToRpm;
}

void TCar::EmitRearBurst(const Vec3& velocity)
{
    if (!m_pBody)
        return;
    const Vec3& bodyVelocity = m_pBody->m_velocity;
    const float size = 1.0f + 0.05f * bodyVelocity.Length();
    Vec3 forward;
    m_pBody->m_pose.Rotate(&forward, Vec3{0, 0, 1});
    // One unit behind the body's origin. The burst grows with speed, to twice its size at 20 m/s,
    // and the smoke leaves against the given velocity.
    const Vec3 q = m_pBody->m_pose.pos - forward;
    if (g_pExplodeAnimManager)
        g_pExplodeAnimManager->SpawnAt(q, bodyVelocity * 0.8f, 0.5f * size, 0);
    if (g_pSmokeEmitter)
    {
        const Vec3 back = -velocity;
        g_pSmokeEmitter->Spawn(&q, &back, size, 0xFF888888u);
    }
}

void TCar::ForgetBody(TRigidBody* body)
{
    // Without this test, null would match every probe that has no other body and wipe its hit.
    if (!body)
        return;
    for (int32_t i = 0; i < m_WheelCount; ++i)
    {
        if (m_pWheels[i].m_pContactBody == body)
            m_pWheels[i].m_pContactBody = nullptr;
    }
    if (!m_pBody)
        return;
    for (int32_t i = 0; i < m_pBody->m_probeCount; ++i)
    {
        TProbeHit& probe = m_pBody->m_pProbes[i];
        if (probe.other == body)
        {
            // The whole hit is reset and not only the pointer, since its other fields describe
            // contact with the body that is going.
            probe = TProbeHit{};
            probe.fraction = RB_PROBE_NO_HIT;
        }
    }
    if (m_pBody->m_pLastHitBy == body)
        m_pBody->m_pLastHitBy = nullptr;
}

// Any live car may hold a pointer to the body from its wheels, probes or last hit, so all of them
// must drop it before the body is destroyed.
void TCar::ForgetBodyEverywhere(TRigidBody* body)
{
    for (void* item : s_LiveCars)
        static_cast<TCar*>(item)->ForgetBody(body);
}

void TCar::SetSteerMaxAngle(float degrees)
{
    m_bCustomSteering = 1;
    // Halved again by the console's read-back.
    m_SteerMax = degrees * kPi / 90.0f;
}

// Feeds the exponent in Steering: 0 keeps the full lock at every speed and larger values cut it
// sooner. The value is stored unchecked, and a negative one would widen the lock with speed.
void TCar::SetSteerSpeedDependency(float value)
{
    m_bCustomSteering = 1;
    m_SteerSpeedDep = value;
}
