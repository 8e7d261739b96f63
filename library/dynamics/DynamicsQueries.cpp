// The world's ray and sweep queries over the static meshes, the breakables and the registered bodies.
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"

namespace
{
// The fixed hit wins ties: with fixed at 0.4, a breakable impact at 0.3 replaces it, but one at
// 0.4 does not.
TCollisionHit Nearest(TCollisionHit fixed, const TCollisionHit& breakable)
{
    if (fixed.m_fraction >= 1.0f)
        fixed = col_NoHit();
    if (breakable.m_kind == COL_HIT_IMPACT && breakable.m_fraction < fixed.m_fraction)
        fixed = breakable;
    // The copied record may still link into a contact list, so the link is cut before it goes to
    // the caller.
    fixed.m_pNext = nullptr;
    return fixed;
}
}  // namespace

namespace TDynamics
{
TCollisionHit LineTestWorld(const Vec3& start, const Vec3& end)
{
    return Nearest(TStaticCollision::LineTest(start, end, false, true), TBreakableCollision::LineTest(start, end, false));
}

TCollisionHit SweepTestWorld(const Vec3& start, const Vec3& end, float radius)
{
    return Nearest(TStaticCollision::SweepTest(start, end, radius), TBreakableCollision::SweepTest(start, end, radius));
}

TCollisionHit FindNearestBodyHit(const Vec3& start, const Vec3& end)
{
    // The face tests below leave their hits in a shared list, so records of earlier tests must go
    // first or they could win.
    col_ClearContacts();
    for (void* item : GetBodyRegistry())
    {
        const TRigidBody* body = static_cast<const TRigidBody*>(item);
        if (body->m_pShape)
            body->m_pShape->SegmentHitsFaces(start, end, body->m_modelPose);
    }
    TCollisionHit best = col_NoHit();
    const TCollisionHit* nearest = nullptr;
    // Fractions of 2 or more are passed over, and of equal fractions the first in the list stays.
    for (const TCollisionHit* h = col_GetContacts(); h; h = h->m_pNext)
        if (h->m_fraction < 2.0f && (!nearest || h->m_fraction < nearest->m_fraction))
            nearest = h;
    if (nearest)
    {
        // Copied by value because nearest points into the list that is cleared below.
        best = *nearest;
        best.m_pNext = nullptr;
    }
    col_ClearContacts();
    return best;
}
}  // namespace TDynamics
