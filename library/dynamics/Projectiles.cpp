// The pedestrians' thrown weapons: each live particle's segment, from its position to its next
// position one step ahead, is tested against the bodies near it, then against the static world. A
// strike on a body pushes it (or sets off an explosion); a strike on the world bursts into flames with
// a breaking-bottle sound unless it lands in water.
#include <cmath>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamicsSound.h"
#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/math/SpecialVolume.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TFlameEmitter.h"
#include "library/scene/TQuadEmitter.h"

namespace
{
constexpr float kBurstSize = 5.0f;
constexpr float kBlastRadiusSquared = 25.0f;
constexpr uint32_t kBottleColour = 0x383838;

void Explode(const Vec3& point, float strength)
{
    if (g_pExplodeAnimManager)
        g_pExplodeAnimManager->SpawnBurst(point, kBurstSize, 1);
    TDynamics::AddExplosion(point, kBlastRadiusSquared, strength, nullptr);
}

// The first body near the start whose shape the segment meets, with the nearest hit on that shape.
TRigidBody* FirstBodyHit(const Vec3& start, const Vec3& end, TCollisionHit* hit)
{
    TBodyGrid* grid = TDynamics::GetGrid();
    if (!grid)
        return nullptr;
    for (TRigidBody* body = grid->FirstNear(start); body; body = grid->NextNear(body))
    {
        if (body->m_bIgnoreProjectiles || !body->m_pShape)
            continue;
        // The shared hit list may hold records of other tests; only this shape's hit counts.
        col_ClearContacts();
        *hit = body->m_pShape->FindNearestSegmentHit(start, end, body->m_modelPose);
        col_ClearContacts();
        if (hit->m_kind == COL_HIT_IMPACT)
            return body;
    }
    return nullptr;
}

void StrikeBody(TRigidBody* body, const TCollisionHit& hit, const TQuadParticleType& type, float dt)
{
    if (type.explosive > 0.0f)
    {
        Explode(hit.m_point, type.explosive);
        return;
    }
    if (!(type.impactSquared > 0.0f))
        return;
    const float k = std::sqrt(type.impactSquared);
    const Vec3& n = hit.m_normal;
    body->m_velocity += n * body->m_invMass;
    body->Wake();
    body->ClampVelocities();
    body->IntegratePose(dt);
    body->MarkTouched();
    // The reported point lies a little back from the hit, towards where the body is going.
    Vec3 dir = hit.m_point - body->m_nextPose.pos;
    const float length = dir.Length();
    if (length > 0.0f)
        dir = dir * (1.0f / length);
    const Vec3 point = hit.m_point - dir * 0.2f;
    const Vec3 normal = n * (1.0f / k);
    if (k > body->m_hitImpulse)
    {
        body->m_hitKind = RB_HIT_CONTACT;
        body->m_hitPoint = point;
        body->m_hitNormal = normal;
        body->m_hitFeature = 0;
        body->m_hitImpulse = k;
    }
    if (body->m_bKeepContactReports)
    {
        TContactReport* report = body->AddContactReport();
        report->normal = normal;
        report->point = point;
        report->feature = 0;
        report->impulse = k;
        report->other = nullptr;
        report->kind = RB_REPORT_PROJECTILE;
    }
}

bool InWater(const Vec3& point)
{
    const SpecialVolume* volumes = TDynamics::GetSpecialVolumes();
    return volumes && volumes->TestPoint(point, SPECVOL_WATER1) >= 0;
}

void StrikeWorld(const Vec3& point, const TQuadParticleType& type)
{
    if (type.explosive > 0.0f)
    {
        Explode(point, type.explosive);
        return;
    }
    // A bottle that lands in water neither burns nor is heard breaking.
    if (InWater(point))
        return;
    if (g_pFlameEmitter)
        g_pFlameEmitter->Spawn(point, 1.0f, kBottleColour, 3, 6.0f);
    const float at[3] = {point.x, point.y, point.z};
    dyn_SendSoundMsg3D(dyn_BottleSample(), 1.0f, 1, at, nullptr, 0.0f, -1);
}
}  // namespace

void dyn_TestProjectiles(float dt)
{
    TQuadEmitterBase* emitter = g_pPedWeaponEmitter;
    if (!emitter || emitter->GetLiveCount() <= 0)
        return;
    static const TQuadParticleType kInert{0.0f, 0.0f};
    for (TQuadParticle* p = emitter->FirstLive(); p;)
    {
        const TQuadParticleType& type = p->type ? *p->type : kInert;
        const Vec3 start = p->position;
        const Vec3 end = p->nextPosition;
        TCollisionHit hit;
        if (TRigidBody* body = FirstBodyHit(start, end, &hit))
        {
            StrikeBody(body, hit, type, dt);
            emitter->KillCurrent();
            p = emitter->NextLive();
            continue;
        }
        hit = TStaticCollision::LineTest(start, end, false, true);
        if (hit.m_kind == COL_HIT_IMPACT)
        {
            StrikeWorld(hit.m_point, type);
            emitter->KillCurrent();
            // One world strike a pass: the rest wait for the next pass or step.
            return;
        }
        p = emitter->NextLive();
    }
}
