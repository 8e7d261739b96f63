// The car's regular work around its physics: the logic-step update, the visual update between the
// last two physics poses, and the drawing.
#include <cmath>
#include <cstring>

#include "library/car/CarGameValues.h"
#include "library/car/CarInternal.h"
#include "library/car/TCar.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/render/TRender.h"
#include "library/render/font/Sprites.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TCarShadow.h"
#include "library/scene/TFlameEmitter.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TTyreMarks.h"

namespace
{
constexpr float HALF_PI = 1.5707964f;

// Spikes come out or fold away in a quarter of a second; hover folds the wheels at this rate.
constexpr float SPIKE_RATE = 4.0f;
constexpr float FOLD_RATE = 3.5f;
// Spikes turn about the axle at this rate (rad per second of game time).
constexpr float SPIKE_SPIN = 6.0f;

// Squared eye distances: the shadow is full below the first and gone at the second, which is also
// where brake lights stop being drawn; flames are drawn up to the third.
constexpr float SHADOW_FULL_DISTANCE_SQ = 900.0f;
constexpr float LIGHTS_DISTANCE_SQ = 5625.0f;
// The fade is linear in the squared distance: a car 60 units away has (5625 - 3600) / 4725, a
// shadow of about 0.43.
constexpr float SHADOW_FADE_INV = 1.0f / (LIGHTS_DISTANCE_SQ - SHADOW_FULL_DISTANCE_SQ);
constexpr float FLAMES_DISTANCE_SQ = 7225.0f;

// Tyre marks.
constexpr float OIL_TEST_RADIUS = 8.0f;
// Held in the top byte of a wheel's mark colour. It lifts the wheel's skid to at least 160 / 256 =
// 0.625 and wears off in UpdateVisuals.
constexpr uint32_t OIL_PICKED_UP = 160;
constexpr float MARK_MIN_SKID = 0.25f;
constexpr float MARK_LIFT = 0.1f;
// A mark is not joined across a jump of 10 units or more, nor over a step too short to give a side.
constexpr float MARK_JOIN_MAX_SQ = 100.0f;
constexpr float MARK_JOIN_MIN_SQ = 0.0001f;

// Exhaust effects.
constexpr float SMOKE_INTERVAL = 0.05f;
constexpr float FLAME_INTERVAL = 0.1f;
constexpr uint32_t EXHAUST_SMOKE_COLOUR = 0xa0a0a0a0u;
constexpr float EXHAUST_SMOKE_SIZE = 0.2f;
constexpr float EXHAUST_FLAME_DRIFT = 0.8f;

constexpr uint32_t BRAKE_LIGHT_COLOUR = 0xFFFF0000u;
constexpr uint32_t SPIKE_VERTEX_FORMAT = VFMT_COUNTED | VFMT_NORMAL | VFMT_COLOUR | VFMT_UV;
constexpr uint32_t DRAW_PASS = VIS_PARTIAL | CLIP_ALL;

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

Mat34 PoseMatrix(const Pose& pose)
{
    Mat34 m;
    pose.GetMatrix(&m);
    return m;
}

// The translation of a hierarchy node's matrix.
Vec3 NodeTranslation(const THierarchy& h, int32_t node)
{
    Mat34 m;
    h.GetNodeMatrix(&m, node);
    return m.pos;
}

// A damaged brake light goes dark with the bit it sits on: a node under a body-owner transform whose
// detached word is 1 has come off the car.
bool LightOnLooseBit(THierarchy& h, int32_t node)
{
    // Climbs from the light to the nearest transform, the light's own node included. With none
    // found the light counts as attached.
    const THierarchyNode* n = h.GetNode(node);
    while (n && n->m_uKind != HNODE_TRANSFORM)
        n = n->m_pParent;
    if (!n || (n->m_uSubtype != HSUB_FOLLOWBODY && n->m_uSubtype != HSUB_TEXTUREPAIR))
        return false;
    const THierarchyNode* parent = n->m_pParent;
    return parent && parent->m_uKind == HNODE_TRANSFORM && parent->m_uSubtype == HSUB_BODYOWNER &&
           parent->GetWord0() == 1u;
}

// One spike set as counted polygons of the spike vertex format.
struct TSpikePolygons
{
    uint8_t bytes[2 * (4 + 4 * 36)];
};

// Writes a count of 4 before each polygon and 36 bytes per vertex, in the field order that
// SPIKE_VERTEX_FORMAT asks for. Two polygons fill the buffer exactly: 2 * (4 + 144) = 296 bytes.
void PackSpikes(const TCarSpikeSet& set, TSpikePolygons* out)
{
    uint8_t* p = out->bytes;
    for (const auto& polygon : set.m_Vertices)
    {
        const uint32_t count = 4;
        std::memcpy(p, &count, 4);
        p += 4;
        for (const TCarSpikeVertex& v : polygon)
        {
            std::memcpy(p, &v.m_Position, 12);
            std::memcpy(p + 12, &v.m_Normal, 12);
            std::memcpy(p + 24, &v.m_Colour, 4);
            std::memcpy(p + 28, v.m_UV, 8);
            p += 36;
        }
    }
}
}  // namespace

// Runs the logic step. Child bodies and detached wheels are stepped before the early return, so
// loose parts keep moving when the car itself is deactivated. Clearing m_bVisualsCurrent tells the
// next UpdateVisuals to fetch new wheel contacts.
void TCar::Update(float dt)
{
    m_bVisualsCurrent = 0;
    if (m_pHierarchy)
        m_pHierarchy->StepChildBodies(dt);
    for (int32_t i = 0; i < m_WheelCount; ++i)
        if (m_pWheels[i].m_bDetached && m_pWheels[i].m_pWheelBody)
            m_pWheels[i].m_pWheelBody->Step(dt);
    if (m_bDeactivated || !m_pBody)
        return;

    // The pop power-up kicks the car upwards every four seconds.
    if (m_PopTimer >= 0.0f)
    {
        // A negative timer means the power-up is off. Zeroing it after a kick drops the overshoot,
        // so each kick comes at the first step past four seconds.
        m_PopTimer += dt;
        if (m_PopTimer > 4.0f)
        {
            m_pBody->m_velocity.y += 10.0f;
            m_PopTimer = 0.0f;
        }
    }

    StepDynamics(dt);
    if (m_bMortarTail)
        StepMortarTail(dt);

    m_LastVelocity[0] = m_pBody->m_velocity.x;
    m_LastVelocity[1] = m_pBody->m_velocity.y;
    m_LastVelocity[2] = m_pBody->m_velocity.z;
    m_LastVelocity[3] = m_pBody->m_angularVelocity.x;
    m_LastVelocity[4] = m_pBody->m_angularVelocity.y;
    m_LastVelocity[5] = m_pBody->m_angularVelocity.z;

    // The reports are there because the constructor sets m_bKeepContactReports. Flames are added
    // before dousing, so one lit in this step is already on the car when DouseFiresInWater runs.
    for (const TContactReport* r = m_pBody->m_pContactReports; r; r = r->next)
        if (r->kind == RB_REPORT_PROJECTILE)
            AddBottleFlame(r->point);
    DouseFiresInWater();
}

// Can run several times between two physics updates. f is the blend passed to the Interpolate
// calls; c goes to UpdateFlames alone. The body has to be interpolated before the exhausts, which
// are placed from its blended pose.
void TCar::UpdateVisuals(float dt, float f, float c)
{
    // Spikes.
    if (m_bSpikes)
        m_SpikeExtension = m_SpikeExtension < 1.0f ? m_SpikeExtension + SPIKE_RATE * dt : 1.0f;
    else
        m_SpikeExtension = m_SpikeExtension > 0.0f ? m_SpikeExtension - SPIKE_RATE * dt : 0.0f;

    // Hover folds the wheels flat under the car, with the steering held straight.
    const float target = m_bHover ? HALF_PI : 0.0f;
    // The clamp lets the last step land on the target: with dt 0.1 the limit is 0.35, so from 1.4
    // the step is only 0.1708.
    const float step = Clamp(target - m_FoldAngle, -FOLD_RATE * dt, FOLD_RATE * dt);
    if (step != 0.0f || m_bHover)
    {
        m_FoldAngle += step;
        for (int32_t i = 0; i < m_WheelCount; ++i)
        {
            TCarWheel& w = m_pWheels[i];
            // Wheels at negative x fold with the opposite sign. Those within 0.0001 of the centre
            // line count as positive, so rounding can't flip them.
            w.m_FoldAngle = (w.m_Mount.pos.x + 0.0001f < 0.0f ? -1.0f : 1.0f) * m_FoldAngle;
            if (m_bHover)
                w.m_SteerAngle = 0.0f;
        }
    }

    for (int32_t i = 0; i < m_WheelCount; ++i)
        if (m_pWheels[i].m_bDetached && m_pWheels[i].m_pWheelBody)
            m_pWheels[i].m_pWheelBody->Interpolate(f);
    if (m_pHierarchy)
        m_pHierarchy->InterpolateChildBodies(f);
    if (!m_pBody)
        return;
    m_pBody->Interpolate(f);

    // Once per physics update the wheels take their contacts from the probes again.
    if (!m_bVisualsCurrent)
    {
        m_WheelsAttached = 0;
        for (int32_t i = 0; i < m_WheelCount; ++i)
        {
            TCarWheel& w = m_pWheels[i];
            if (!w.m_bDetached)
                ++m_WheelsAttached;
            // Saved before the new contact is read, and for wheels without one as well: such a
            // wheel gets equal previous and current points, so blending between them holds still.
            w.m_PrevContactPos = w.m_ContactPoint;
            if (w.m_bDetached || i >= m_pBody->m_probeCount || !m_pBody->m_pProbes[i].hit)
                continue;
            // The constructor adds one probe per wheel in wheel order, and this index relies on
            // it.
            const TProbeHit& probe = m_pBody->m_pProbes[i];
            w.m_ContactNormal = probe.normal;
            w.m_ContactPoint = probe.point;
            w.m_GroundVelocity = probe.otherVelocity;
        }
    }

    // Oil wears off by about 128 per second in whole units: a dt of 1/60 gives 2.13, cut to 2. The
    // lower bound keeps very short frames from removing nothing, and the upper one limits a long
    // frame to 10.
    const float d = Clamp(std::trunc(dt * 128.0f), 1.0f, 10.0f);
    const uint32_t decay = uint32_t(d);
    for (int32_t i = 0; i < m_WheelCount; ++i)
    {
        TCarWheel& w = m_pWheels[i];
        for (float& t : w.m_EffectTimers)
            t += dt;
        w.Roll(dt);
        w.UpdateMatrix();

        if (!g_pTyreMarkManager || !(m_WheelWidth > 0.0f))
            continue;
        uint32_t spillBits = 0;
        if (g_pOilSpillEmitter && g_pOilSpillEmitter->FindAt(w.m_ContactPoint, OIL_TEST_RADIUS, &spillBits))
            w.m_MarkColour = ((w.m_MarkColour | spillBits) & 0x00FFFFFFu) | (OIL_PICKED_UP << 24);
        uint32_t oil = w.m_MarkColour >> 24;
        // The floor is written into m_Skid itself, before this frame's wear is taken off. Oil of
        // 64 or more therefore meets the marking limit of 0.25 even when the wheel hardly skids.
        if (w.m_Skid < float(oil) / 256.0f)
            w.m_Skid = float(oil) / 256.0f;
        oil = oil > decay ? oil - decay : 0;
        w.m_MarkColour = (w.m_MarkColour & 0x00FFFFFFu) | (oil << 24);

        const bool marks = w.m_pSurface && (w.m_pSurface->effects & SURFACE_GENERATE_SKID_MARK) && w.m_bLoaded &&
                           w.m_Skid >= MARK_MIN_SKID;
        if (!marks)
        {
            w.m_bMarking = 0;
            w.m_MarkSide = Vec3{0.0f, 0.0f, 0.0f};
            continue;
        }
        // Blended with the same fraction as the body, so marks keep up with the drawn car between
        // physics updates.
        const Vec3 p = w.m_PrevContactPos + (w.m_ContactPoint - w.m_PrevContactPos) * f;
        const float jumpSq = (p - w.m_LastMarkPoint).LengthSq();
        // The first marking frame only records its point. A quad needs two points more than 0.01
        // and less than 10 units apart.
        if (w.m_bMarking && jumpSq > MARK_JOIN_MIN_SQ && jumpSq < MARK_JOIN_MAX_SQ)
        {
            Vec3 side = CrossProduct(p - w.m_LastMarkPoint, w.m_ContactNormal);
            const float length = side.Length();
            if (length > 0.0f)
            {
                // Half the wheel width to each side: a width of 0.3 gives a side 0.15 long and a
                // strip 0.3 wide. The length test avoids dividing by zero when the movement runs
                // along the normal.
                side = side * (0.5f * m_WheelWidth / length);
                // A new strip has no earlier edge and starts square. Later quads begin at the side
                // kept from the quad before, so their edges meet.
                if (w.m_MarkSide.LengthSq() == 0.0f)
                    w.m_MarkSide = side;
                const Vec3 lift = w.m_ContactNormal * MARK_LIFT;
                const Vec3 corners[4] = {p - side + lift, w.m_LastMarkPoint - w.m_MarkSide + lift,
                                         w.m_LastMarkPoint + w.m_MarkSide + lift, p + side + lift};
                const uint32_t colour = w.m_pSurface->skidMarkColour | w.m_MarkColour;
                const uint32_t colours[4] = {colour, colour, colour, colour};
                // The picked-up tint fades only when a quad is laid, after that quad's colour was
                // taken. Channels of 15 or less drop to zero; larger ones lose at most 10, so the
                // subtraction can't wrap: 32 at decay 2 becomes 30. The oil byte is left alone.
                uint32_t faded = w.m_MarkColour & 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8)
                {
                    const uint32_t channel = (w.m_MarkColour >> shift) & 0xFFu;
                    faded |= (channel > 15 ? channel - decay : 0u) << shift;
                }
                w.m_MarkColour = faded;
                g_pTyreMarkManager->AddQuad(corners, colours, w.m_Skid);
                w.m_MarkSide = side;
            }
        }
        w.m_LastMarkPoint = p;
        w.m_bMarking = 1;
    }

    if (m_bSplit && m_pSecondBody)
        m_pSecondBody->Interpolate(f);
    if (m_bMortarTail)
        InterpolateMortarTail(f);
    UpdateFlames(dt, c);

    // Exhausts, at the interpolated model pose.
    const float now = g_CarGameValues.fGameTime;
    const Mat34 model = PoseMatrix(m_pBody->m_renderModelPose);
    for (int32_t k = 0; k < 2; ++k)
    {
        const int32_t node = m_SmokeNodes[k];
        // Each exhaust keeps its own clock, so a puff comes at most every 0.05 seconds per node;
        // -1 means there is no such node.
        if (node != -1 && now - m_LastSmoke[k] >= SMOKE_INTERVAL && m_pHierarchy && m_pHierarchy->IsTransformNode(node))
        {
            Vec3 at;
            model.TransformPoint(&at, NodeTranslation(*m_pHierarchy, node));
            const Vec3 velocity = m_pBody->GetPointVelocity(at);
            if (g_pSmokeEmitter)
                g_pSmokeEmitter->Spawn(&at, &velocity, EXHAUST_SMOKE_SIZE, EXHAUST_SMOKE_COLOUR);
            m_LastSmoke[k] = now;
        }
        const int32_t flame = m_FlameNodes[k];
        if (flame != -1 && now - m_LastFlame[k] >= FLAME_INTERVAL && m_pHierarchy && m_pHierarchy->IsTransformNode(flame))
        {
            Vec3 at;
            model.TransformPoint(&at, NodeTranslation(*m_pHierarchy, flame));
            if (g_pExplodeAnimManager)
                g_pExplodeAnimManager->SpawnAt(at, m_pBody->m_velocity * EXHAUST_FLAME_DRIFT, 1.0f, 0);
            m_LastFlame[k] = now;
        }
    }

    if (m_pHierarchy)
        m_pHierarchy->Animate(dt, m_WheelCount > 0 ? m_pWheels[0].m_Spin : 0.0f);
    // Set last, so further frames before the next Update reuse the contacts just taken and keep
    // the previous ones to blend from.
    m_bVisualsCurrent = 1;
}

// Draws from the poses that UpdateVisuals blended, so that has to run first. The parts set the
// shared matrix as they need it; the one push at the start and the pop at the end give the
// caller's matrix back.
void TCar::Draw(bool lightsAndShadows)
{
    TRender* render = g_pRender;
    if (!render || !m_pBody)
        return;
    // The hierarchy is drawn at the model origin; wheel mounts are kept from the centre of mass.
    const Mat34 model = PoseMatrix(m_pBody->m_renderModelPose);
    const Mat34 centre = PoseMatrix(m_pBody->m_renderPose);
    if (!hie_PushMatrix())
        return;
    hie_SetMatrix(model);
    const float distanceSq = render->DistanceSqToEye(m_pBody->m_renderPose.pos);

    const bool debugShapes = g_CarGameValues.bCollisionDebug;
    if (debugShapes)
    {
        if (m_pBody->m_pShape)
            m_pBody->m_pShape->DebugDraw();
    }
    else if (m_pHierarchy)
    {
        m_pHierarchy->Draw(m_BodyNode, DRAW_PASS);
    }

    if (lightsAndShadows && m_pShadow && distanceSq < LIGHTS_DISTANCE_SQ)
    {
        const float intensity = distanceSq < SHADOW_FULL_DISTANCE_SQ
                                    ? 1.0f
                                    : Clamp((LIGHTS_DISTANCE_SQ - distanceSq) * SHADOW_FADE_INV, 0.0f, 1.0f);
        m_pShadow->Draw(model, intensity, Vec3{0.0f, -1.0f, 0.0f});
    }

    // Light positions were recorded once from the newly loaded hierarchy, so they no longer fit a
    // bent or split body.
    if (!debugShapes && m_bBrakeLightsOn && !m_bBent && !m_bSplit && distanceSq < LIGHTS_DISTANCE_SQ && m_pHierarchy)
    {
        for (int32_t i = 0; i < m_BrakeLightCount; ++i)
        {
            const TCarBrakeLight& light = m_pBrakeLights[i];
            if (!light.m_pSprite || LightOnLooseBit(*m_pHierarchy, light.m_Node))
                continue;
            Vec3 at;
            model.TransformPoint(&at, light.m_Position);
            light.m_pSprite->Draw(at, m_BrakeLightSize, &BRAKE_LIGHT_COLOUR);
        }
    }

    if (m_bSplit && m_pSecondBody)
    {
        hie_SetMatrix(PoseMatrix(m_pSecondBody->m_renderModelPose));
        if (debugShapes)
        {
            if (m_pSecondBody->m_pShape)
                m_pSecondBody->m_pShape->DebugDraw();
        }
        else if (m_pSecondHierarchy)
        {
            m_pSecondHierarchy->Draw(m_BodyNode, DRAW_PASS);
        }
    }
    const Mat34 secondCentre = m_bSplit && m_pSecondBody ? PoseMatrix(m_pSecondBody->m_renderPose) : centre;
    for (int32_t i = 0; i < m_WheelCount && m_pHierarchy; ++i)
    {
        const TCarWheel& w = m_pWheels[i];
        if (w.m_bDetached && w.m_pWheelBody)
        {
            hie_SetMatrix(PoseMatrix(w.m_pWheelBody->m_renderPose));
            m_pHierarchy->Draw(w.m_CentredNode, DRAW_PASS);
            continue;
        }
        // A split car's wheels follow the half they lie in.
        const bool onSecond = m_bSplit && ((m_SplitAxis == 0 && !(w.m_Mount.pos.x < 0.0f)) ||
                                           (m_SplitAxis == 2 && !(w.m_Mount.pos.z < 0.0f)));
        // A mount at exactly zero on the split axis goes with the second half, since the test is
        // for not negative.
        const Mat34& frame = onSecond ? secondCentre : centre;
        hie_SetMatrix(car_Product(w.m_Matrix, frame));
        m_pHierarchy->Draw(w.m_CentredNode, DRAW_PASS);

        if (m_SpikeExtension == 0.0f || w.m_bDetached || m_bSplit || w.m_Mount.pos.x == 0.0f)
            continue;
        if (!render->PushState())
            continue;
        render->SetTexture(s_pFlareTexture);
        render->SetState(RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED | RSTATE_BLEND | RSTATE_ADDITIVE | RSTATE_DEPTHTEST);
        const uint32_t format = render->GetVertexFormat();
        render->SetVertexFormat(SPIKE_VERTEX_FORMAT);
        Mat34 spin;
        spin.SetIdentity();
        spin.RotateX(g_CarGameValues.fGameTime * SPIKE_SPIN);
        // Only the axle's row is scaled, so the spikes grow sideways and keep their thickness. The
        // 0.01 keeps a barely opened set from being flat; half out gives 0.51.
        const float grow = m_SpikeExtension + 0.01f;
        for (int col = 0; col < 3; ++col)
            spin.rot.m[0][col] *= grow;
        // The product runs from the spike outwards: spin in the wheel's own space, then the wheel
        // on the car, then the car in the world.
        hie_SetMatrix(car_Product(car_Product(spin, w.m_Matrix), frame));
        TSpikePolygons polygons;
        PackSpikes(m_SpikeQuads[w.m_Mount.pos.x < 0.0f ? 0 : 1], &polygons);
        render->DrawPolygons(polygons.bytes, 2);
        render->SetVertexFormat(format);
        render->PopState();
    }

    if (m_bMortarTail)
        DrawMortarTail();

    if (distanceSq < FLAMES_DISTANCE_SQ && g_pFlameEmitter)
    {
        // Flames are drawn under an identity matrix, so their positions have to be in world space
        // already.
        Mat34 world;
        world.SetIdentity();
        hie_SetMatrix(world);
        for (int32_t i = 0; i < m_FireNodeCount; ++i)
            if (m_pFireNodes[i].m_Effect != -1)
                g_pFlameEmitter->DrawFlame(&m_pFireNodes[i].m_Flame);
        TCarBottleFlame* flame = m_pCurrentFlame;
        // The walk is bounded twice, by the active count and by the end of the chain, so a count
        // larger than the chain can't run past it.
        for (int32_t i = 0; i < m_ActiveFlames && flame; ++i, flame = flame->m_pNext)
            g_pFlameEmitter->DrawFlame(&flame->m_Flame);
    }
    hie_PopMatrix();
}
