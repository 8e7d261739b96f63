// Queued explosions: each pushes every body of the grid near its centre, weaker with the distance to
// the nearest point of the body's box, and credits the strongest push as the body's hit.
#include <cmath>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"

namespace
{
constexpr int32_t kMaxExplosions = 100;

struct TExplosion
{
    Vec3 centre;
    float radiusSquared;
    float strength;
    TRigidBody* source;
};

TExplosion s_Explosions[kMaxExplosions];
int32_t s_ExplosionCount = 0;

void Push(TRigidBody* body, const TExplosion& e, float dt)
{
    if (!body->m_pShape)
        return;
    // The hit's normal points from the centre through the nearest box point (up from the box centre).
    const TCollisionHit nearest = body->m_pShape->ClosestBoxPoint(e.centre, body->m_modelPose);
    const float d2 = (e.centre - nearest.m_point).LengthSq();
    if (!(d2 < e.radiusSquared))
        return;
    const float push = e.strength * std::exp(-4.6f * std::sqrt(d2 / e.radiusSquared));
    const Vec3& d = nearest.m_normal;
    if (!body->m_bSolverReady)
        body->PrepareForSolver();
    const Vec3 impulse = d * push;
    body->m_velocity += impulse * body->m_invMass;
    Vec3 spin;
    CrossProduct(e.centre - body->m_pose.pos, impulse).Rotate(&spin, body->m_worldInvInertia);
    body->m_angularVelocity += spin;
    body->Wake();
    body->ClampVelocities();
    body->IntegratePose(dt);
    body->MarkTouched();
    if (push > body->m_hitImpulse)
    {
        body->m_hitKind = RB_HIT_EXPLOSION;
        body->m_hitPoint = Vec3{0, 0, 0};
        body->m_hitNormal = d;
        body->m_hitFeature = 0;
        body->m_hitImpulse = push;
        body->m_pLastHitBy = e.source;
        body->m_bHitByBody = true;
    }
}
}  // namespace

void TDynamics::AddExplosion(const Vec3& centre, float radiusSquared, float strength, TRigidBody* source)
{
    if (s_ExplosionCount >= kMaxExplosions)
        return;
    s_Explosions[s_ExplosionCount++] = TExplosion{centre, radiusSquared, strength, source};
}

void dyn_ApplyExplosions(float dt)
{
    TBodyGrid* grid = TDynamics::GetGrid();
    if (grid)
        for (int32_t i = 0; i < s_ExplosionCount; ++i)
        {
            const TExplosion& e = s_Explosions[i];
            for (TRigidBody* body = grid->FirstNear(e.centre); body;)
            {
                // Waking takes the body out of the grid: step on before it loses its link.
                TRigidBody* next = grid->NextNear(body);
                Push(body, e, dt);
                body = next;
            }
        }
    s_ExplosionCount = 0;
}
