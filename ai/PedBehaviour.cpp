// The crowd's slow brain, five times a second: the x-sorted neighbour list, the pushes that keep
// pedestrians apart, walkers stepping aside or waiting behind each other, the state timers, and the
// flight from (or charge at) the car with its wall and ledge tests. Per-frame movement and the
// states' entry actions are the pedestrian's own.
#include <cmath>

#include "ai/PedData.h"
#include "ai/PedNav.h"
#include "ai/Pedestrian.h"
#include "library/anim/TAnimController.h"
#include "library/car/TCar.h"
#include "library/dynamics/CollQueries.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "vehicles/CarDriver.h"

namespace
{
// A walker closer than this (squared) to its target stops looking for pedestrians ahead.
constexpr float AHEAD_SEARCH_MIN_SQ = 9.0f;
// Head-on walkers turn aside this much at a time, at most five times.
constexpr float SIDESTEP_COS = 0.98480775f;  // cos 10 degrees
constexpr float SIDESTEP_SIN = 0.17364818f;  // sin 10 degrees
constexpr int32_t SIDESTEP_TURNS = 5;
// A charger attacks within 5.5 units and flees a car coming at it faster than 9 units per second.
constexpr float SMASH_RANGE_SQ = 30.25f;
constexpr float CHARGE_NERVE = -9.0f;
// Air lost per second under water.
constexpr float DROWN_RATE = 10.0f;
// The flight's probe: from 1.0 above the feet, 0.6 s of running ahead, a ledge deeper than 1.5 below.
constexpr float PROBE_HEIGHT = 1.0f;
constexpr float PROBE_TIME = 0.6f;
constexpr float PROBE_RADIUS = 0.5f;
constexpr float LEDGE_DEPTH = 1.5f;

float PersonalSpace(const Pedestrian* ped)
{
    return ped->m_pType ? ped->m_pType->m_fRadius : 0.5f;
}

const TRigidBody* CarBody(const CarDriver* car)
{
    return car ? car->m_Car.m_pBody : nullptr;
}

bool IsHit(const TCollisionHit& hit)
{
    return hit.m_kind != COL_HIT_NONE;
}
}  // namespace

void PedNavNetwork::SortByX()
{
    Pedestrian** a = m_ppSorted;
    float* x = m_pSortedX;
    for (int32_t i = 0; i < m_iPedCount; ++i)
        x[i] = a[i]->m_ModelFrame.pos.x;
    for (int32_t i = 1; i < m_iPedCount; ++i)
    {
        Pedestrian* p = a[i];
        const float key = x[i];
        int32_t j = i;
        // Left only past strictly larger x: equal keys keep their order.
        while (j > 0 && x[j - 1] > key)
        {
            a[j] = a[j - 1];
            x[j] = x[j - 1];
            --j;
        }
        a[j] = p;
        x[j] = key;
    }
    // The rest of what the neighbour windows read, in the new order.
    for (int32_t i = 0; i < m_iPedCount; ++i)
    {
        const Pedestrian* p = a[i];
        m_pSortedY[i] = p->m_ModelFrame.pos.y;
        m_pSortedZ[i] = p->m_ModelFrame.pos.z;
        m_pSortedRadius[i] = PersonalSpace(p);
        m_pSortedVisible[i] = p->m_bVisible ? 1.0f : 0.0f;
    }
}

void PedNavNetwork::ComputeSeparation()
{
    const int32_t n = m_iPedCount;
    const float* const x = m_pSortedX;
    const float* const y = m_pSortedY;
    const float* const z = m_pSortedZ;
    const float* const vis = m_pSortedVisible;
    float* const dx = m_pDriftX;
    float* const dy = m_pDriftY;
    float* const dz = m_pDriftZ;
    // Pushes of the positions SortByX took.
    for (int32_t i = 0; i < n; ++i)
        dx[i] = dy[i] = dz[i] = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        if (vis[i] == 0.0f)
            continue;
        const float r = m_pSortedRadius[i];
        const float r2 = r * r;
        const float px = x[i], py = y[i], pz = z[i];
        // Each pair once, from the one with the smaller x, whose radius alone decides.
        for (int32_t j = i + 1; j < n && x[j] - px < r; ++j)
        {
            // Walkers along a pavement in z share a window in x: most are ruled out by z alone.
            const float ez = pz - z[j];
            if (!(ez * ez < r2))
                continue;
            const float ex = px - x[j], ey = py - y[j];
            const float l2 = ex * ex + ey * ey + ez * ez;
            if (!(l2 < r2) || vis[j] == 0.0f)
                continue;
            float ux = 1.0f, uy = 0.0f, uz = 0.0f;
            if (l2 > 0.0f)
            {
                const float k = 1.0f / std::sqrt(l2);
                ux = ex * k;
                uy = ey * k;
                uz = ez * k;
            }
            dx[i] += ux;
            dy[i] += uy;
            dz[i] += uz;
            dx[j] -= ux;
            dy[j] -= uy;
            dz[j] -= uz;
        }
    }
    for (int32_t i = 0; i < n; ++i)
        m_ppSorted[i]->m_Drift = Vec3{dx[i], dy[i], dz[i]};
}

Pedestrian* PedNavNetwork::FindPedAhead(int32_t sortedIndex)
{
    if (sortedIndex < 0 || sortedIndex >= m_iPedCount)
        return nullptr;
    Pedestrian* r = m_ppSorted[sortedIndex];
    if (!r->m_bVisible)
        return nullptr;
    const float a = PersonalSpace(r);
    const Vec3 look = r->m_ModelFrame.pos + r->m_Heading * (1.1f * a);
    if (Pedestrian* known = r->m_pAhead)
        if (known->m_bActive && (known->m_ModelFrame.pos - look).LengthSq() < a * a)
            return known;
    // The window runs over the positions the array was sorted by this step.
    const float* x = m_pSortedX;
    const float* y = m_pSortedY;
    const float* z = m_pSortedZ;
    auto inWay = [&](int32_t j) {
        return std::fabs(z[j] - look.z) < a && std::fabs(y[j] - look.y) < a && m_ppSorted[j]->m_bActive;
    };
    for (int32_t j = sortedIndex + 1; j < m_iPedCount && x[j] - look.x < a; ++j)
        if (inWay(j))
            return r->m_pAhead = m_ppSorted[j];
    for (int32_t j = sortedIndex - 1; j >= 0 && look.x - x[j] < a; --j)
        if (inWay(j))
            return r->m_pAhead = m_ppSorted[j];
    return nullptr;
}

Vec3 PedNavNetwork::AvoidCar(const Pedestrian* ped, const CarDriver* car) const
{
    const TRigidBody* body = CarBody(car);
    if (!body)
        return Vec3{0.0f, 0.0f, 0.0f};
    const Vec3 c = body->m_pose.pos;
    const Vec3 v = body->m_velocity;
    const Vec3 p = ped->GetPosition();
    if (v.x == 0.0f && v.z == 0.0f)
        return Vec3{p.x - c.x, 0.0f, p.z - c.z};
    const float s = std::sqrt(v.x * v.x + v.z * v.z);
    const float ux = v.x / s;
    const float uz = v.z / s;
    // Positive when the pedestrian is behind the car.
    const float w = (c.x - p.x) * ux + (c.z - p.z) * uz;
    const float side = ux * (c.z - p.z) - (c.x - p.x) * uz;
    float ex, ez;
    if (w > 0.0f)
    {
        // Away from where the car will be in a second.
        ex = p.x - c.x - v.x;
        ez = p.z - c.z - v.z;
    }
    else if (w < -s)
    {
        // More than a second ahead of it: straight away.
        ex = p.x - c.x;
        ez = p.z - c.z;
    }
    else if (side > 0.0f)
    {
        // In its way: off to the side it is on.
        ex = v.z;
        ez = -v.x;
    }
    else
    {
        ex = -v.z;
        ez = v.x;
    }
    const float el = std::sqrt(ex * ex + ez * ez);
    if (el > 0.0f)
    {
        ex /= el;
        ez /= el;
    }
    Vec3 away = p - c;
    const float al = away.Length();
    if (al > 0.0f)
        away.Scale(1.0f / al);
    return Vec3{(away.x + ex) * 0.5f, 0.0f, (away.z + ez) * 0.5f};
}

void PedNavNetwork::Movement(Pedestrian* ped, CarDriver* car, float factor)
{
    const Vec3 pos = ped->GetPosition();
    if (TOverlapQuery* query = ped->m_pQuery)
    {
        query->m_box = AABox{pos, Vec3{2.0f, 2.0f, 2.0f}};
        query->m_group = int32_t(ped_GroupId());
        query->Queue();
    }
    if (!CarBody(car))
        return;
    Vec3 f = AvoidCar(ped, car);
    if (ped_ModeOn(PED_MODE_REVERSED_FLIGHT))
        f = -f;
    f.Scale(factor);
    const float fl = std::sqrt(f.x * f.x + f.z * f.z);
    // Standing right on the car's centre gives no way out: keep the way it faces.
    const Vec3 n = fl > 0.0f ? Vec3{f.x / fl, 0.0f, f.z / fl} : Vec3{ped->m_Facing.x, 0.0f, ped->m_Facing.z};
    const float speed = ped->m_fWalkSpeed;
    const TRigidBody* own = ped->m_pBody;
    const Vec3 S = pos + Vec3{0.0f, PROBE_HEIGHT, 0.0f};
    const Vec3 E = S + n * (speed * PROBE_TIME);

    TCollisionHit h = coll_SweepSphereAll(S, E, PROBE_RADIUS, own);
    bool wallTest = false;
    if (h.m_kind == COL_HIT_IMPACT && ped->HasClip(PED_ANIM_BACK_UP_AGAINST_WALL) && ped->m_iStyle == PED_STYLE_NORMAL)
    {
        h = coll_LineTestAll(S, E, own);
        wallTest = true;
    }
    if (!IsHit(h))
    {
        if (!IsHit(coll_LineTestAll(E, E - Vec3{0.0f, LEDGE_DEPTH, 0.0f}, own)))
        {
            // Running on would take it over an edge.
            ped->SetState(PED_STATE_PANIC, false);
            return;
        }
        ped->FaceGround(n.x, n.z);
        return;
    }
    if (wallTest && std::fabs(h.m_normal.y) < 0.1f)
    {
        ped->m_TargetOffset = h.m_normal;
        ped->SetState(PED_STATE_BACK_TO_WALL, false);
        ped->m_bBlocked = true;
        ped->FaceGround(h.m_normal.x, h.m_normal.z);
        ped->m_Target = Vec3{h.m_point.x + 0.1f * h.m_normal.x, pos.y, h.m_point.z + 0.1f * h.m_normal.z};
        return;
    }
    // Slide along whatever is in the way; pushed off it when already close.
    Vec3 m{h.m_normal.x, 0.0f, h.m_normal.z};
    if (DotProduct(S - h.m_point, m) < 0.4f)
        ped->m_Drift += m * ((speed + 1.0f) * 0.2f - DotProduct(ped->m_Facing, m) * speed);
    Vec3 t{-m.z, 0.0f, m.x};
    if (t.x * f.x + t.z * f.z < 0.0f)
        t = -t;
    const Vec3 E2 = S + t * (speed * PROBE_TIME);
    if (IsHit(coll_LineTestAll(S, E2, own)))
        ped->SetState(PED_STATE_IDLE, false);
    else
        ped->FaceGround(t.x, t.z);
}

void PedNavNetwork::StepWalker(Pedestrian* ped, int32_t sortedIndex, float dt)
{
    if (ped->m_pNavNode)
        ped->m_pNavNode->StepPed(ped, dt);
    // Arrived, sent to wait at a road or gone: the node decided for this step.
    if (!ped->m_bActive || ped->m_iState != PED_STATE_WALK || !ped->m_bVisible)
        return;
    if (!(ped->m_fTargetDistSq >= AHEAD_SEARCH_MIN_SQ))
    {
        ped->FaceTarget();
        ped->m_bFollowTarget = true;
        return;
    }
    Pedestrian* ahead = FindPedAhead(sortedIndex);
    if (!ahead)
    {
        if (!ped->m_bFollowTarget)
        {
            ped->FaceTarget();
            ped->m_bFollowTarget = true;
        }
        return;
    }
    if (DotProduct(ahead->m_Facing, ped->m_Facing) > 0.0f)
    {
        // Behind a slower one going the same way: wait for the way to clear.
        ped->SetState(PED_STATE_STAND, false);
        return;
    }
    // Coming the other way: step aside, ten degrees at a time.
    float x = ped->m_Facing.x;
    float z = ped->m_Facing.z;
    for (int32_t turn = 0; turn < SIDESTEP_TURNS; ++turn)
    {
        const float nx = x * SIDESTEP_COS - z * SIDESTEP_SIN;
        const float nz = z * SIDESTEP_COS + x * SIDESTEP_SIN;
        x = nx;
        z = nz;
        ped->FaceGround(x, z);
        if (!FindPedAhead(sortedIndex))
        {
            ped->m_bFollowTarget = false;
            return;
        }
    }
    ped->FaceTarget();
    ped->m_bFollowTarget = true;
}

void PedNavNetwork::BehaviourStep(float dt, CarDriver* car)
{
    SortByX();
    ComputeSeparation();
    const TRigidBody* carBody = CarBody(car);
    for (int32_t i = 0; i < m_iPedCount; ++i)
    {
        Pedestrian* ped = m_ppSorted[i];
        if (!ped->m_bActive || ped->m_iBehaviour == PED_BEHAVIOUR_PLAYER_CONTROLLED)
            continue;
        float factor = 1.0f;
        ped->m_pAhead = nullptr;
        switch (ped->m_iState)
        {
        case PED_STATE_FLEE:
        case 5:
            Movement(ped, car, factor);
            break;
        case PED_STATE_WALK:
            StepWalker(ped, i, dt);
            break;
        case PED_STATE_STAND:
            if (!FindPedAhead(i))
                ped->SetState(PED_STATE_WALK, false);
            break;
        case PED_STATE_4:
            ped->SetState(PED_STATE_IDLE, false);
            break;
        case PED_STATE_6:
            if (!FindPedAhead(i))
                ped->SetState(PED_STATE_4, false);
            break;
        case PED_STATE_PANIC:
        case PED_STATE_TAUNT:
            if (carBody)
            {
                const Vec3 d = carBody->m_pose.pos - ped->GetPosition();
                if (d.x != 0.0f || d.z != 0.0f)
                    ped->FaceGround(d.x, d.z);
            }
            break;
        case PED_STATE_WAIT_ROAD:
            if (ped->m_pNavNode)
                ped->m_pNavNode->StepPed(ped, dt);
            break;
        case PED_STATE_IDLE:
        {
            if (!ped->m_bVisible)
                break;
            ped->m_fStateTimer -= dt;
            if (ped->m_fStateTimer >= 0.0f || ped->m_pStandardClip)
                break;
            ped->m_fStateTimer = 2.5f + 2.5f * float(rnd_Rand()) / 32768.0f;
            const int32_t row = ped->m_iStyle >= 0 && ped->m_iStyle < PED_STYLE_COUNT ? ped->m_iStyle : PED_STYLE_NORMAL;
            const PedWalkStyle& style = g_PedWalkStyles[row];
            if (!style.standLoops)
            {
                ped->PlayAnimation(style.stand, PED_PLAY_BLEND);
                if (ped->m_pAnim)
                    ped->m_pAnim->SetEndCallback(ped_OnIdleAnimEnd, ped);
            }
            break;
        }
        case PED_STATE_WALK_OFFSET:
            if ((ped->m_Target - ped->GetPosition()).LengthSq() < 0.01f)
            {
                ped->m_bBlocked = false;
                ped->SetState(PED_STATE_IDLE, false);
            }
            break;
        case PED_STATE_SWIM:
        {
            ped->m_fAir -= DROWN_RATE * dt;
            if (ped->m_fAir >= 0.0f)
            {
                // Rise or sink to half a unit above the bottom.
                const Vec3 p = ped->GetPosition();
                const TCollisionHit hit = TStaticCollision::LineTest(p + Vec3{0.0f, 0.5f, 0.0f},
                                                                     p - Vec3{0.0f, 0.5f, 0.0f}, false, false);
                Vec3& h = ped->m_Heading;
                h.y = 0.0f;
                const float l = std::sqrt(h.x * h.x + h.z * h.z);
                if (l > 0.0f)
                    h.Scale(1.0f / l);
                if (hit.m_kind == COL_HIT_IMPACT)
                {
                    h.y = hit.m_point.y + 0.5f - p.y;
                    const float l3 = h.Length();
                    if (l3 > 0.0f)
                        h.Scale(1.0f / l3);
                }
            }
            else
            {
                ped->Ragdoll();
                if (ped->m_pBody)
                {
                    ped->m_pBody->SetInGrid(false);
                    ped->m_pBody->Wake();
                }
                ped->Kill();
                ped->m_fStateTime = 1000.0f;
            }
            break;
        }
        case PED_STATE_WANDER:
            ped->m_fStateTimer -= dt;
            if (ped->m_fStateTimer < 0.0f)
                ped->SetState(PED_STATE_WANDER_PAUSE, false);
            break;
        case PED_STATE_WANDER_PAUSE:
            ped->m_fStateTimer -= dt;
            if (ped->m_fStateTimer < 0.0f)
                ped->SetState(PED_STATE_WANDER, false);
            break;
        case PED_STATE_BURNING:
            if (ped->m_fBurnTime > 3.0f && !ped->m_bRagdoll)
            {
                if (ped->m_pBody)
                    ped->m_pBody->Wake();
                ped->Ragdoll();
            }
            if (ped->m_fBurnTime >= 6.0f && !ped->m_bDead)
                ped->Kill();
            break;
        case PED_STATE_CHARGE:
        {
            if (!carBody)
                break;
            const Vec3 d = carBody->m_pose.pos - ped->GetPosition();
            const float l2 = d.LengthSq();
            if (l2 >= SMASH_RANGE_SQ)
            {
                const float closing = DotProduct(d * (1.0f / std::sqrt(l2)), carBody->m_velocity);
                if (!(closing <= CHARGE_NERVE))
                    factor = -1.0f;
                Movement(ped, car, factor);
            }
            else
            {
                ped->SetState(PED_STATE_SMASH, false);
                factor = -1.0f;
                Movement(ped, car, factor);
            }
            break;
        }
        default:
            break;
        }
    }
}
