/*
 * Answers a segment or sphere query with one hit, the nearer of the world's and the resting
 * bodies'. Both public functions run a TDynamics world test and NearestGridBodyHit, then let
 * Nearer choose by hit fraction. The body pass clears the shared contact list before and after its
 * use, so a caller must copy contacts it still needs.
 */
#include "library/dynamics/CollQueries.h"

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"

namespace
{
// The nearest face hit over the bodies resting in the grid.
TCollisionHit NearestGridBodyHit(const Vec3& start, const Vec3& end, const TRigidBody* ignore)
{
    col_ClearContacts();
    for (TRigidBody* body = TDynamics::GetListHead(DYN_LIST_IN_GRID); body;
         body = TDynamics::Link(body, DYN_LIST_IN_GRID).pNext)
        if (body != ignore && body->m_pShape)
            body->m_pShape->SegmentHitsFaces(start, end, body->m_modelPose);
    TCollisionHit best = col_NoHit();
    for (const TCollisionHit* h = col_GetContacts(); h; h = h->m_pNext)
        if (h->m_fraction < best.m_fraction)
            best = *h;
    // The copy still links into the contact list, which is cleared next.
    best.m_pNext = nullptr;
    col_ClearContacts();
    return best;
}

TCollisionHit Nearer(TCollisionHit world, const TCollisionHit& body)
{
    if (world.m_kind == COL_HIT_NONE || world.m_fraction >= 1.0f)
        world = col_NoHit();
    // A body at 0.4 beats a world hit at 0.5; on equal fractions the world's hit stays.
    if (body.m_kind != COL_HIT_NONE && body.m_fraction < world.m_fraction)
        world = body;
    world.m_pNext = nullptr;
    return world;
}
}  // namespace

TCollisionHit coll_LineTestAll(const Vec3& start, const Vec3& end, const TRigidBody* ignore)
{
    return Nearer(TDynamics::LineTestWorld(start, end), NearestGridBodyHit(start, end, ignore));
}

TCollisionHit coll_SweepSphereAll(const Vec3& start, const Vec3& end, float radius, const TRigidBody* ignore)
{
    return Nearer(TDynamics::SweepTestWorld(start, end, radius), NearestGridBodyHit(start, end, ignore));
}
