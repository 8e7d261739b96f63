// The power-up driving modes every driver carries (hover, spikes, bad gas, solid granite) and the two
// entry points through which network play applies another machine's split and bend of the body.
#include <cmath>
#include <cstring>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/AnimatedPropManager.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"
#include "library/scene/TSplashEmitter.h"
#include "library/sound/SoundSample.h"
#include "vehicles/CarDriver.h"

namespace
{
constexpr float kProbeHeight = 0.3f;
constexpr float kSlopeShift = 2.4f;
constexpr float kRayLength = 5.2f;
// With no hit a ray ends 2.6 below the rest point, just as far as the probe starts above it, so
// both extremes give the spring the same largest distance.
constexpr float kRestDistance = 2.6f;
constexpr float kSpring = 159.6f;
constexpr float kThrust = 40.0f;
constexpr float kSteer = -15.0f;
constexpr float kDamping = 0.5f;
constexpr float kUprightLimit = 0.5f;
// The probe square in the body frame, in the order the step takes them.
constexpr float kProbes[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};

constexpr float kSpikeReach = 0.6f;
constexpr float kSpikeTip = 0.2f;
constexpr float kSpikeHitRadius = 1.3f;
constexpr float kSpikeHitWidth = 0.82f;
constexpr float kSpikeWearRate = 70.0f;
constexpr int32_t kSpikeMaxDamage = 100;

// What a peer may ask of a bend: the angles the impacts themselves stay within.
constexpr float kMaxBendX = 0.5235988f;
// The two limits are 30 degrees about x and 50 degrees about y, in radians.
constexpr float kMaxBendY = 0.8726646f;

// Limits a value to the range from -limit to limit; a NaN would pass through unchanged, as both
// comparisons fail.
float Clamp(float v, float limit)
{
    return v < -limit ? -limit : (v > limit ? limit : v);
}

// A wheel's centre and axle in the world, through the body's centre-of-mass pose.
void WheelInWorld(const TRigidBody& body, const TCarWheel& wheel, Vec3* centre, Vec3* axle)
{
    body.m_pose.TransformPoint(centre, wheel.m_Matrix.pos);
    // The first row of the wheel matrix is the axle. It is rotated but not translated, so it stays
    // a direction while the centre becomes a point.
    const Vec3 row{wheel.m_Matrix.rot.m[0][0], wheel.m_Matrix.rot.m[0][1], wheel.m_Matrix.rot.m[0][2]};
    body.m_pose.Rotate(axle, row);
}

float RandUnit()
{
    return float(rnd_Rand()) * (1.0f / 32768.0f);
}
}  // namespace

// --- switching --------------------------------------------------------------------------------------

void CarDriver::HoverOn()
{
    m_bHover = 1;
    m_Car.m_OneShotSample = Sound_FindSample("HOVERON");
    m_Car.HoverOn();
}

void CarDriver::HoverOff()
{
    // Does nothing while hover is still allowed on the car or is already off, so repeated calls do
    // not replay the switch-off sample.
    if (m_Car.m_bHoverAllowed || !m_bHover)
        return;
    m_bHover = 0;
    m_Car.m_OneShotSample = Sound_FindSample("HOVEROFF");
    m_Car.HoverOff();
}

void CarDriver::SpikesOn()
{
    m_bSpikes = 1;
    m_Car.m_OneShotSample = Sound_FindSample("SPIKES");
    m_Car.SpikesOn();
}

void CarDriver::SpikesOff()
{
    if (m_Car.m_bSpikesAllowed || !m_bSpikes)
        return;
    m_bSpikes = 0;
    // The grind flag must be cleared here: UpdateSpikes returns at once when m_bSpikes is 0 and
    // would leave the last value standing.
    m_Car.m_bSpikeGrind = 0;
    m_Car.m_OneShotSample = Sound_FindSample("SPIKES");
    m_Car.SpikesOff();
}

void CarDriver::SetBadGas(uint8_t flag)
{
    m_bBadGas = flag;
}

void CarDriver::SetSolidGranite(uint8_t flag)
{
    if (m_Car.m_pHierarchy)
        m_Car.m_pHierarchy->m_bSolid = flag != 0;
    m_bSolidGranite = flag;
    // Recorded on every call, a change or not: playback reads the record as the state to return to.
    if (g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD)
    {
        // The recorded value is the inverse of the flag: 0 while the granite is on, 1 while it is
        // off.
        const int32_t value = flag ? 0 : 1;
        g_pReplayStream->WriteRecord(m_ReplayChannels[DRIVER_CHANNEL_GRANITE], &value, 4);
    }
}

// --- the network's body changes ---------------------------------------------------------------------

void CarDriver::ApplySplitState(int32_t state)
{
    // States 0 and 2 go to SplitBody and -1 joins the body again. Any other number, 1 included, is
    // ignored.
    if (state == 0 || state == 2)
        m_Car.SplitBody(state);
    else if (state == -1)
        m_Car.Unsplit();
}

void CarDriver::ApplyPivotChange(CarBodyChange change)
{
    if (change.m_Kind != DRIVER_BEND_BEND && change.m_Kind != DRIVER_BEND_UNBEND)
        return;
    const float values[6] = {change.m_Angles[0], change.m_Angles[1], change.m_Angles[2],
                             change.m_Pivot.x,   change.m_Pivot.y,   change.m_Pivot.z};
    // The finite test has to come before the box test and the clamps, since every comparison with
    // a NaN is false and both would let it through.
    bool finite = std::isfinite(change.m_ReferenceZ);
    for (float v : values)
        finite = finite && std::isfinite(v);
    if (!finite)
    {
        dbg_Printf("CarDriver: a body change with a value that is no number is refused\n");
        return;
    }
    // A peer's message is outside input: the pivot must lie on the body, the turn within what an
    // impact could bend.
    if (m_Car.m_pBody && m_Car.m_pBody->m_pShape)
    {
        // Pivot and box are both in the body's local frame, so the test is a plain comparison per
        // axis with the half extents. Without a body or shape it is skipped.
        const AABox& box = m_Car.m_pBody->m_pShape->m_localBox;
        const Vec3 d = change.m_Pivot - box.centre;
        if (std::fabs(d.x) > box.half.x || std::fabs(d.y) > box.half.y || std::fabs(d.z) > box.half.z)
        {
            dbg_Printf("CarDriver: a body change with its pivot outside the body is refused\n");
            return;
        }
    }
    // Angles that are too large are reduced, not refused: a request of 1.0 about x is applied as
    // 0.5235988. The z angle must be finite like the others but is replaced by 0.
    const float x = Clamp(change.m_Angles[0], kMaxBendX);
    const float y = Clamp(change.m_Angles[1], kMaxBendY);
    const float z = 0.0f;
    if (change.m_Kind == DRIVER_BEND_BEND)
        m_Car.Bend(x, y, z, change.m_Pivot, change.m_ReferenceZ, false);
    else
        m_Car.Unbend(x, y, z, change.m_Pivot, change.m_ReferenceZ);
}

// --- hover ------------------------------------------------------------------------------------------

void CarDriver::UpdateHover(float dt)
{
    TRigidBody* body = m_Car.m_pBody;
    if (!body)
        return;
    TRigidBody& b = *body;
    const Pose& r = b.m_pose;
    // The step builds its whole set of forces from zero, so anything gathered on the body before
    // this call is dropped.
    b.ClearForces();
    Vec3 normalSum{0.0f, 0.0f, 0.0f};
    bool anyHit = false;
    bool inWater = false;
    const float slope = m_HoverSlope;
    const SpecialVolume* volumes = TDynamics::GetSpecialVolumes();
    // Each of the four probes carries a quarter of the mass, which makes the force computed below
    // an acceleration, independent of the car's weight.
    const float share = b.m_mass * 0.25f;

    for (const auto& probe : kProbes)
    {
        Vec3 p;
        // The square moves along the body by the slope measured in the previous step. For a level
        // car facing a 30 degree rise the slope is -0.5, so the probes look 1.2 further ahead.
        r.TransformPoint(&p, Vec3{probe[0], kProbeHeight, probe[1] - kSlopeShift * slope});
        // The ray runs straight down in the world, whatever the tilt of the body.
        const Vec3 end = p - Vec3{0.0f, kRayLength, 0.0f};
        Vec3 h = end;
        Vec3 n{0.0f, 1.0f, 0.0f};
        float f = 1.0f;

        const TCollisionHit ground = TStaticCollision::LineTest(p, end, false, true);
        if (ground.m_kind == COL_HIT_IMPACT)
        {
            h = ground.m_point;
            n = ground.m_normal;
            f = ground.m_fraction;
            anyHit = true;
        }
        if (g_pAnimatedPropManager)
        {
            // The prop test ends at the ground point found above, so props underneath the ground
            // are not reached.
            TCollisionHit prop = col_NoHit();
            g_pAnimatedPropManager->LineTest(&prop, p, h, false, true);
            if (prop.m_kind != COL_HIT_NONE && prop.m_fraction < f)
            {
                h = prop.m_point;
                n = prop.m_normal;
                f = prop.m_fraction;
                anyHit = true;
            }
        }
        if (volumes)
        {
            float t = 1.0f;
            if (volumes->Test(p, h, SPECVOL_WATER1, nullptr, &t) >= 0 && t < f)
            {
                h = p + (h - p) * t;
                n = Vec3{0.0f, 1.0f, 0.0f};
                anyHit = true;
                if (g_pSplashEmitter)
                    g_pSplashEmitter->Spawn(h, 1.0f, 0);
            }
            // A probe that starts under water takes its own position as the surface. That is 2.6
            // above the rest point and gives the full upward push; inWater also keeps the forces
            // from being cleared below.
            if (volumes->TestPoint(p, SPECVOL_WATER1) >= 0)
            {
                h = p;
                n = Vec3{0.0f, 1.0f, 0.0f};
                anyHit = true;
                inWater = true;
            }
        }

        const Vec3 rest = p - Vec3{0.0f, kRestDistance, 0.0f};
        const float distance = (h - rest).Length();
        const float side = h.y > rest.y ? 1.0f : (h.y < rest.y ? -1.0f : 0.0f);
        // The velocity of the probe point itself, linear plus spin, so that a car that pitches or
        // rolls is damped at each corner separately.
        const Vec3 u = b.m_velocity + CrossProduct(b.m_angularVelocity, p - b.m_modelPose.pos);
        // The spring grows with the square root of the distance and loses the point's vertical
        // speed. Ground 1.6 below the probe is 1.0 above rest and gives sqrt(159.6), about 12.6
        // upwards; a probe that hits nothing gives about 20.4 downwards.
        const float force = side * std::sqrt(kSpring * distance) - u.y;
        b.AddForceAtPoint(Vec3{0.0f, force * share, 0.0f}, p);
        // The quarters add up to the mean normal. A probe without a hit contributes straight up.
        normalSum += n * 0.25f;
    }

    Vec3 forward;
    r.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
    Vec3 thrust = forward * (b.m_mass * m_Car.m_Throttle * kThrust);
    // Gear 0 is reverse, so the same throttle pushes backwards.
    if (m_Car.m_Gear == 0)
        thrust = -thrust;
    b.AddForce(thrust);

    Vec3 side, ahead;
    r.Rotate(&side, Vec3{1.0f, 0.0f, 0.0f});
    r.TransformPoint(&ahead, Vec3{0.0f, 0.0f, 1.0f});
    // The sideways push acts one unit ahead of the body's origin, so it turns the nose as well as
    // moving the car.
    b.AddForceAtPoint(side * (b.m_mass * m_Car.m_Steer * kSteer), ahead);

    Vec3 above;
    r.TransformPoint(&above, Vec3{0.0f, 1.0f, 0.0f});
    // Two equal and opposite forces, one above the body and one at its model position: they add no
    // net push, only a torque that turns a tilted car upright.
    b.AddForceAtPoint(Vec3{0.0f, b.m_mass, 0.0f}, above);
    b.AddForceAtPoint(Vec3{0.0f, -b.m_mass, 0.0f}, b.m_modelPose.pos);

    // Kept for the next step, where it shifts the probes; this step has already used the old
    // value.
    m_HoverSlope = DotProduct(forward, normalSum);

    Vec3 up;
    r.Rotate(&up, Vec3{0.0f, 1.0f, 0.0f});
    // The forces are thrown away when no probe found a surface or the car leans more than 60
    // degrees (up.y below 0.5). Water overrides both conditions.
    if ((!anyHit || up.y < kUprightLimit) && !inWater)
        b.ClearForces();

    b.IntegrateVelocity(dt);
    // Exponential decay makes the damping independent of the step length: at dt 0.02 the factor is
    // about 0.99. It is applied before the pose moves, so the pose uses the damped speeds.
    const float decay = std::exp(-kDamping * dt);
    b.m_velocity = b.m_velocity * decay;
    b.m_angularVelocity = b.m_angularVelocity * decay;
    b.IntegratePose(dt);
}

// --- spikes -----------------------------------------------------------------------------------------

void CarDriver::UpdateSpikes(float dt)
{
    if (!m_bSpikes)
        return;
    TCar& own = m_Car;
    // Rebuilt in every step: cleared here and set again only by a strike further down.
    own.m_bSpikeGrind = 0;
    if (!own.m_pBody)
        return;
    const TRigidBody& body = *own.m_pBody;
    for (void* item : TCar::s_LiveCars)
    {
        // The first empty entry ends the walk over the live cars.
        TCar* other = static_cast<TCar*>(item);
        if (!other)
            break;
        if (other == &own || !other->m_pBody)
            continue;
        // A cheap test before the wheels, with squares to avoid a root. It sums diameters, not
        // radii: cars of 4 and 5 are skipped once they are 9 or more apart.
        const float reach = other->m_BodyDiameter + own.m_BodyDiameter;
        if (reach * reach <= (other->m_pBody->m_pose.pos - body.m_pose.pos).LengthSq())
            continue;
        // Wheels past the wear table carry no spike.
        const int32_t wheels = own.m_WheelCount < DRIVER_SPIKE_WHEELS ? own.m_WheelCount : DRIVER_SPIKE_WHEELS;
        for (int32_t i = 0; i < wheels; ++i)
        {
            const TCarWheel& wheel = own.m_pWheels[i];
            // The sign of the mount's x tells the side of the car and thus which way is outwards.
            // A wheel mounted at 0 has no side and carries no spike.
            const float mountX = wheel.m_Mount.pos.x;
            if (wheel.m_bDetached || mountX == 0.0f)
                continue;
            Vec3 centre, axle;
            WheelInWorld(body, wheel, &centre, &axle);
            const float sigma = mountX > 0.0f ? 1.0f : -1.0f;
            // The tip stands outside the wheel: with a wheel width of 0.5 it lies 0.5 x 0.6 + 0.2
            // = 0.5 from the centre along the axle.
            const Vec3 tip = centre + axle * ((own.m_WheelWidth * kSpikeReach + kSpikeTip) * sigma);
            bool struck = false;
            for (int32_t j = 0; j < other->m_WheelCount; ++j)
            {
                const TCarWheel& theirs = other->m_pWheels[j];
                if (theirs.m_bDetached)
                    continue;
                Vec3 v, b;
                WheelInWorld(*other->m_pBody, theirs, &v, &b);
                // The tip strikes when it is within 1.3 wheel radii of the other wheel's centre
                // and within 0.82 wheel widths of it along that wheel's axle.
                if ((v - tip).Length() >= kSpikeHitRadius * theirs.m_Radius ||
                    std::fabs(DotProduct(tip - v, b)) >= kSpikeHitWidth * other->m_WheelWidth)
                    continue;
                struck = true;
                own.m_bSpikeGrind = 1;
                if (g_pSparkEmitter)
                {
                    const float r1 = RandUnit();
                    const float r2 = RandUnit();
                    const float r3 = RandUnit();
                    g_pSparkEmitter->Spawn(tip, Vec3{0.0f, 1.0f, 0.0f}, Vec3{r1 - 0.5f, r2, r3 - 0.5f}, 20.0f, 0.04f, 1);
                }
                // GetWheelPart's result is checked before it indexes the damage table, and a
                // strike on a wheel without a valid part still sparks and counts as struck.
                const int32_t part = other->GetWheelPart(j);
                // Straight into the part, past the cap the damage rules keep: spikes wear a wheel out.
                if (part >= 0 && part < CAR_PART_COUNT && m_SpikeWear[i] > 1.0f &&
                    other->m_Damage.m_PartDamage[part] < kSpikeMaxDamage)
                {
                    other->m_Damage.m_PartDamage[part] += 1;
                    m_SpikeWear[i] -= 1.0f;
                    other->UpdateWheelMisalignment();
                }
            }
            // Contact earns wear that later strikes spend one point at a time. At dt 0.02 a step
            // adds 1.4, so the first step does no damage from an empty store and the second does
            // one point. A remote car adds nothing to the store.
            if (struck && !other->m_bRemote)
                m_SpikeWear[i] += dt * kSpikeWearRate;
        }
    }
}

// --- bad gas ----------------------------------------------------------------------------------------

void CarDriver::UpdateBadGas(float /*dt*/)
{
    TCar& car = m_Car;
    if (car.m_pBody)
    {
        Vec3 points[2];
        for (Vec3& point : points)
        {
            // Two random points across the back of the damage box, x from -0.5 to 0.499, carried
            // into the world by the body's pose.
            const float x = float(rnd_Rand() % 1000 - 500) * 0.001f;
            car.m_pBody->m_pose.TransformPoint(&point, Vec3{x, 0.0f, car.m_Damage.m_DamageBoxMin.z});
        }
        if (g_pSmokeEmitter)
        {
            const Vec3 rise{0.0f, 1.0f, 0.0f};
            for (const Vec3& point : points)
            {
                // Small random spreads around one dark colour: red 32 to 36, green 27 to 31, blue
                // 1 to 4, with the top byte set to full. The size runs from 2.5 up to just under
                // 3.
                const uint32_t red = uint32_t(32.0f + float(rnd_Rand() % 1000) * 0.005f);
                const uint32_t green = uint32_t(27.0f + float(rnd_Rand() % 1000) * 0.005f);
                const uint32_t blue = uint32_t(1.0f + float(rnd_Rand() % 1000) * 0.004f);
                const float size = 2.5f + float(rnd_Rand() % 1000) * 0.0005f;
                const uint32_t colour = 0xFF000000u | (red << 16) | (green << 8) | blue;
                g_pSmokeEmitter->Spawn(&point, &rise, size, colour);
            }
        }
    }
    // Tested after the smoke, so a car wasted during bad gas still smokes in this step and then
    // stops.
    if (car.m_Damage.m_bWasted)
        m_bBadGas = 0;
}
