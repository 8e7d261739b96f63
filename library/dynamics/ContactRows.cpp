// Rows and islands of a pass, the island solve with its bookkeeping, and the friction pass.
#include <cmath>
#include <cstring>

#include "library/collision/TCollisionHit.h"
#include "library/dynamics/ConstraintSolver.h"
#include "library/dynamics/ContactRowsInternal.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TContactRow.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"

namespace
{
// 1024-byte blocks; the counts are those of the 32-bit records (92 and 12 bytes), so a block holds the
// same number of records whatever the pointer size.
TCollisionPool s_RowPool(int32_t(sizeof(TContactRow)), 10);
TCollisionPool s_IslandPool(int32_t(sizeof(TBodyIsland)), 84);

// Persistent rows of pass 0: patch rows only, so never more than a pass's contact rows.
TContactRow* s_Persistent[DYN_MAX_CONTACT_ROWS];
// Kept rows outlive dyn_EndPass; only dyn_ReleasePersistentRows sets this back to 0.
// s_PassContactRows restarts in dyn_BeginPass, and s_LargestIsland when it is read.
int32_t s_PersistentCount = 0;
int32_t s_PassContactRows = 0;
int32_t s_LargestIsland = 0;

// A merge does not visit the bodies of the absorbed island, so their m_pIsland goes stale.
// Following mergedInto finds the island that holds the rows, over several steps if it was itself
// absorbed later.
TBodyIsland* LiveIsland(TBodyIsland* island)
{
    while (island && island->mergedInto)
        island = island->mergedInto;
    return island;
}

// Velocity of A's point at p as seen from B. A null b stands for a world at rest.
Vec3 RelativeVelocity(const TRigidBody* a, const TRigidBody* b, const Vec3& p)
{
    Vec3 u = a->GetPointVelocity(p);
    if (b)
        u -= b->GetPointVelocity(p);
    return u;
}

Vec3 WorldInvInertia(const TRigidBody* body, const Vec3& v)
{
    Vec3 out;
    v.Rotate(&out, body->m_worldInvInertia);
    return out;
}
}  // namespace

namespace TDynamics
{
// Links a row into the island shared by its bodies, joining two islands if the row bridges them. A
// null row is taken zeroed from the pool; a given row keeps its other fields and is only relinked,
// so it must not already be in a chain.
TContactRow* NewRow(TBodyIsland** islands, TRigidBody* a, TRigidBody* b, TContactRow* row)
{
    if (!row)
    {
        row = static_cast<TContactRow*>(s_RowPool.Take());
        std::memset(static_cast<void*>(row), 0, sizeof *row);
    }
    TBodyIsland* island = a ? LiveIsland(a->m_pIsland) : nullptr;
    TBodyIsland* other = b ? LiveIsland(b->m_pIsland) : nullptr;
    if (island)
    {
        if (other && other != island)
        {
            // B's rows go to the end of A's chain; B's island forwards to A's from now on.
            TContactRow** tail = &island->firstRow;
            while (*tail)
                tail = &(*tail)->next;
            *tail = other->firstRow;
            // The absorbed island stays in the pass's list until dyn_EndPass. Were its chain not
            // emptied, the rows would be reached from both islands and given back to the pool
            // twice.
            other->firstRow = nullptr;
            other->mergedInto = island;
        }
    }
    else if (other)
    {
        island = other;
    }
    else
    {
        island = static_cast<TBodyIsland*>(s_IslandPool.Take());
        island->firstRow = nullptr;
        island->mergedInto = nullptr;
        island->next = *islands;
        *islands = island;
    }
    if (a)
        a->m_pIsland = island;
    // B joins even when only A had an island: a body in two live islands would be solved twice.
    if (b)
        b->m_pIsland = island;
    row->bodyA = a;
    row->bodyB = b;
    // New rows go in front, so dyn_SolveIslands meets the newest first and its limits cut off the
    // older tail.
    row->next = island->firstRow;
    island->firstRow = row;
    return row;
}

// The row is recorded but not yet linked: NewRow has to follow. Null when the table is full.
TContactRow* NewPersistentRow()
{
    if (s_PersistentCount >= DYN_MAX_CONTACT_ROWS)
        return nullptr;
    TContactRow* row = static_cast<TContactRow*>(s_RowPool.Take());
    std::memset(static_cast<void*>(row), 0, sizeof *row);
    s_Persistent[s_PersistentCount++] = row;
    return row;
}
}  // namespace TDynamics

// The normal velocity the solve has to take away: a lone row leaves its point at u - target. With
// u = -4 and both restitutions 0.5, pair is 1.5 and a body impact gives -6, so the bodies part at
// 2. A negative u means closing, as the normal points towards A.
float dyn_RowTarget(TRowTarget kind, float u, const TRigidBody* a, const TRigidBody* b, float surfaceTerm)
{
    const float eA = a->m_restitution;
    const float pair = 1.0f + (eA + (b ? b->m_restitution : 0.0f)) * 0.5f;
    const float bias = a->m_contactBias + (b ? b->m_contactBias : 0.0f);
    switch (kind)
    {
    case DYN_TARGET_BODY_IMPACT:
        return u * pair;
    case DYN_TARGET_BODY_PATCH_FIRST:
        // The 0.15 makes resting bodies separate slowly, and a positive bias weakens that push.
        // Here it stays outside the restitution factor; for the other patch rows it is inside.
        // With u = 0, no bias and pair = 1.5 the targets are -0.15 and -0.225.
        return u * pair - 0.15f + bias;
    case DYN_TARGET_BODY_PATCH_OTHER:
        return (u - 0.15f + bias) * pair;
    case DYN_TARGET_WORLD_IMPACT:
    {
        const float t = u + surfaceTerm;
        // Slow contacts do not bounce. With eA = 0.5, t = -3 gives -4.5 and leaves at 1.5, while t
        // = -1.5 is just brought to rest.
        return std::fabs(t) > 2.0f ? t * (1.0f + eA) : t;
    }
    case DYN_TARGET_STATIC_PATCH:
    {
        const float t = std::fabs(u) > 2.0f ? u * (1.0f + eA) : u;
        // The 0.5 is taken off after the bounce, so even a motionless resting point gets a push
        // outwards.
        return t - 0.5f;
    }
    case DYN_TARGET_PROP_PATCH:
    {
        // surfaceTerm is minus the prop's surface velocity along the normal, so t is the closing
        // speed relative to the moving prop.
        float t = u + surfaceTerm;
        if (std::fabs(t) > 0.5f)
            t *= 1.0f + eA;
        return t - 0.5f;
    }
    case DYN_TARGET_BREAKABLE_IMPACT:
        return u;
    case DYN_TARGET_BREAKABLE_RESTING:
        return u - 0.5f;
    }
    return u;
}

// Makes a bounded row from one hit, with the target taken from the bodies' velocities at this
// moment. Returns null when the pass's limit or the persistent table is full, and the bodies are
// then left unmarked. Joint rows do not pass through here and are not counted.
TContactRow* dyn_MakeContactRow(TBodyIsland** islands, TRigidBody* a, TRigidBody* b, const Vec3& normal,
                                const Vec3& point, uint32_t feature, float surfaceTerm, TRowTarget kind,
                                bool persistent, bool frictional)
{
    if (s_PassContactRows >= DYN_MAX_CONTACT_ROWS)
        return nullptr;
    // The island matrix and the friction step both read the world inverse inertia, so the bodies
    // must be prepared before any solve.
    if (!a->m_bSolverReady)
        a->PrepareForSolver();
    if (b && !b->m_bSolverReady)
        b->PrepareForSolver();
    TContactRow* row = nullptr;
    if (persistent)
    {
        row = TDynamics::NewPersistentRow();
        if (!row)
            return nullptr;
        TDynamics::NewRow(islands, a, b, row);
    }
    else
    {
        row = TDynamics::NewRow(islands, a, b, nullptr);
    }
    row->normal = normal;
    row->point = point;
    // The arms are fixed here; a persistent row keeps them, its point and its normal in later
    // passes, where only the target is refreshed.
    row->armA = point - a->m_pose.pos;
    row->armB = b ? point - b->m_pose.pos : Vec3{0, 0, 0};
    row->surfaceTerm = surfaceTerm;
    // This flag is what makes dyn_EndPass spare the row.
    row->patch = persistent ? 1 : 0;
    row->bounded = 1;
    row->frictional = frictional ? 1 : 0;
    row->joint = nullptr;
    row->impulse = Vec3{0, 0, 0};
    row->feature = feature;
    row->target = dyn_RowTarget(kind, DotProduct(RelativeVelocity(a, b, point), normal), a, b, surfaceTerm);
    // Passes after the first collide touched bodies only, so a body that gets a row is tested
    // again.
    a->MarkTouched();
    if (b)
        b->MarkTouched();
    ++s_PassContactRows;
    return row;
}

int32_t dyn_TakeLargestIsland()
{
    const int32_t n = s_LargestIsland;
    s_LargestIsland = 0;
    return n;
}

// Call before a pass generates contacts, or the rows of the previous pass still count against the
// limit.
void dyn_BeginPass()
{
    s_PassContactRows = 0;
}

int32_t dyn_PassContactRows()
{
    return s_PassContactRows;
}

int32_t dyn_PersistentRowCount()
{
    return s_PersistentCount;
}

// Relinks the rows kept from pass 0, whose islands dyn_EndPass has freed. Run it once per later
// pass and never in pass 0: a row linked twice would make its chain circular. The new target has
// no restitution or offset, so it only stops the remaining approach.
void dyn_RefreshPersistentRows(TBodyIsland** islands)
{
    for (int32_t i = 0; i < s_PersistentCount; ++i)
    {
        TContactRow* row = s_Persistent[i];
        TDynamics::NewRow(islands, row->bodyA, row->bodyB, row);
        // A's own point velocity, against a body as against the world: measured relative to B, a kept
        // row between two crates that pass 0 left moving together pushes nothing, and a pile sinks.
        row->target = DotProduct(row->bodyA->GetPointVelocity(row->point), row->normal) + row->surfaceTerm;
    }
}

// Solves each live island for its impulses, then turns them into velocity changes. Bodies are read
// and written through their velocities only; positions are not moved here.
void dyn_SolveIslands(TBodyIsland* islands, int32_t pass)
{
    TSolverSystem& system = mat_GetSystem();
    // DYN_MAX_ISLAND_ROWS must not exceed MAT_MAX_ROWS, since the same index n fills the system's
    // arrays.
    TContactRow* rows[DYN_MAX_ISLAND_ROWS];
    TRigidBody* bodies[2 * DYN_MAX_ISLAND_ROWS];
    const float clock = TDynamics::GetTime();
    for (TBodyIsland* island = islands; island; island = island->next)
    {
        if (island->mergedInto || !island->firstRow)
            continue;
        int32_t n = 0, contacts = 0;
        // Rows beyond either limit stay in the chain but get no impulse from this solve.
        for (TContactRow* row = island->firstRow; row && n < DYN_MAX_ISLAND_ROWS && contacts < DYN_MAX_ISLAND_CONTACTS;
             row = row->next)
        {
            rows[n] = row;
            row->impulse = Vec3{0, 0, 0};
            // The system is A * lambda = -target; the solver overwrites b with the lambdas.
            system.b[n] = -row->target;
            system.bounded[n] = row->bounded;
            row->bodyA->m_bInIsland = true;
            if (row->bodyB)
                row->bodyB->m_bInIsland = true;
            // Only contact rows (all frictional) count against the contact limit: a joint's point and
            // second limit rows carry no joint link but are joint rows all the same.
            if (row->frictional)
                ++contacts;
            ++n;
        }
        // m_bInIsland serves as a mark for listing each body once: the first row that meets a
        // marked body clears the mark, so a body with three rows is added and zeroed a single
        // time.
        int32_t bodyCount = 0;
        for (int32_t i = 0; i < n; ++i)
            for (TRigidBody* body : {rows[i]->bodyA, rows[i]->bodyB})
                if (body && body->m_bInIsland)
                {
                    body->m_bInIsland = false;
                    body->m_linImpulse = Vec3{0, 0, 0};
                    body->m_angImpulse = Vec3{0, 0, 0};
                    bodies[bodyCount++] = body;
                }

        if (n > s_LargestIsland)
            s_LargestIsland = n;
        mat_BuildIslandMatrix(rows, n, system.a);
        mat_SolveBounded(system.a, system.b, system.bounded, n);

        for (int32_t i = 0; i < n; ++i)
        {
            TContactRow* row = rows[i];
            TRigidBody* a = row->bodyA;
            TRigidBody* b = row->bodyB;
            const float lambda = system.b[i];
            const Vec3 P = row->normal * lambda;
            // Breaking is only reported through the flag; the impulse is still applied in full
            // below.
            if (row->joint && row->joint->m_pBroken && lambda > row->joint->m_breakImpulse)
                *row->joint->m_pBroken = 1;
            // m_hitImpulse is a running maximum, so the body keeps the details of its strongest
            // contact. It is not reset here.
            if (row->frictional && lambda > a->m_hitImpulse)
            {
                a->m_hitKind = RB_HIT_CONTACT;
                a->m_hitPoint = row->point;
                a->m_hitNormal = row->normal;
                a->m_hitFeature = row->feature;
                a->m_hitImpulse = lambda;
            }
            if (a->m_bKeepContactReports)
            {
                // r->next is read into the new value before the assignment, which keeps the
                // report's list link intact.
                TContactReport* r = a->AddContactReport();
                *r = TContactReport{row->normal, row->point, row->feature, lambda, b,
                                    b ? RB_REPORT_BODY : RB_REPORT_WORLD, r->next};
            }
            row->impulse += P;
            // In pass 0 a contact with a heavy-impact body scales the impulse its partner
            // receives. The two sides may then differ; row->impulse, the hit records and the
            // reports keep the unscaled value.
            const bool hard = row->frictional && pass == 0;
            const float scaleA = hard && b && b->m_bHeavyImpact ? DYN_HEAVY_IMPACT_SCALE : 1.0f;
            a->m_linImpulse += P * scaleA;
            a->m_angImpulse += CrossProduct(row->armA, P) * scaleA;
            if (!b)
                continue;
            // The last-hit links of both bodies depend on B's maximum alone: a row that beats only
            // A's record leaves them unchanged.
            if (row->frictional && lambda > b->m_hitImpulse)
            {
                b->m_hitKind = RB_HIT_CONTACT;
                b->m_hitPoint = row->point;
                b->m_hitNormal = row->normal;
                b->m_hitFeature = row->feature;
                b->m_hitImpulse = lambda;
                a->m_bHitByBody = true;
                b->m_bHitByBody = true;
                a->m_pLastHitBy = b;
                b->m_pLastHitBy = a;
                a->m_lastHitTime = clock;
                b->m_lastHitTime = clock;
            }
            const float scaleB = hard && a->m_bHeavyImpact ? DYN_HEAVY_IMPACT_SCALE : 1.0f;
            b->m_linImpulse -= P * scaleB;
            b->m_angImpulse -= CrossProduct(row->armB, P) * scaleB;
            if (b->m_bKeepContactReports)
            {
                // The normal is negated so that it points towards the reporting body, as in A's
                // report.
                TContactReport* r = b->AddContactReport();
                *r = TContactReport{-row->normal, row->point, row->feature, lambda, a, RB_REPORT_BODY, r->next};
            }
        }

        // Velocities change only after all rows are summed, as the lambdas were solved together
        // for the velocities before the solve.
        for (int32_t i = 0; i < bodyCount; ++i)
        {
            TRigidBody* body = bodies[i];
            body->m_velocity += body->m_linImpulse * body->m_invMass;
            body->m_angularVelocity += WorldInvInertia(body, body->m_angImpulse);
        }

        // Friction needs the solved normal impulses and the updated velocities, so it comes last.
        // Rows are handled in turn, each seeing the slip left by those before it.
        if (pass == 0)
            for (int32_t i = 0; i < n; ++i)
                if (rows[i]->frictional)
                    rows[i]->bodyA->ApplyFrictionImpulse(rows[i]);
    }
}

// Brakes the sliding at one contact, limited by its normal impulse and by A's friction alone. With
// impulse 10 and m_friction 0.5 the limit is 2; for a slip of 3 and k = 0.5, stopping needs 6, so
// 2 is applied and a slip of 2 remains.
void TRigidBody::ApplyFrictionImpulse(TContactRow* row)
{
    TRigidBody* b = row->bodyB;
    const Vec3 u = RelativeVelocity(this, b, row->point);
    const Vec3 t = -(u - row->normal * DotProduct(u, row->normal));
    const float length = t.Length();
    if (!(length > 0.0f))
        return;
    const Vec3 tHat = t * (1.0f / length);
    const float limit = row->impulse.Length() * m_friction * 0.4f;
    // k is the slip speed change per unit impulse along tHat: the rotational part through the arm
    // plus the inverse mass, for both bodies.
    float k = DotProduct(tHat, CrossProduct(WorldInvInertia(this, CrossProduct(row->armA, tHat)), row->armA)) + m_invMass;
    if (b)
        k += DotProduct(tHat, CrossProduct(WorldInvInertia(b, CrossProduct(row->armB, tHat)), row->armB)) + b->m_invMass;
    // Nothing can move along tHat, and the division below would fail.
    if (!(k > 0.0f))
        return;
    const float needed = -DotProduct(tHat, u) / k;
    // Taking the smaller value stops the slip at most and never reverses it.
    const float j = needed < limit ? needed : limit;
    const Vec3 J = tHat * j;
    m_velocity += J * m_invMass;
    m_angularVelocity += WorldInvInertia(this, CrossProduct(row->armA, J));
    if (b)
    {
        b->m_velocity -= J * b->m_invMass;
        b->m_angularVelocity -= WorldInvInertia(b, CrossProduct(row->armB, J));
    }
}

// Frees the pass's islands and its non-persistent rows, and detaches the bodies. Call it after the
// solve and before dyn_RefreshPersistentRows builds new islands.
void dyn_EndPass(TBodyIsland** islands)
{
    for (TBodyIsland* island = *islands; island;)
    {
        TBodyIsland* next = island->next;
        for (TContactRow* row = island->firstRow; row;)
        {
            // Read before the row goes back to the pool, where its memory may be reused; the
            // island's next is saved for the same reason.
            TContactRow* following = row->next;
            // Bodies of joint rows need not be touched: leave none pointing at a freed island.
            if (row->bodyA)
                row->bodyA->m_pIsland = nullptr;
            if (row->bodyB)
                row->bodyB->m_pIsland = nullptr;
            // Persistent rows are still listed in s_Persistent and keep their bodies for the next
            // pass.
            if (!row->patch)
                s_RowPool.Give(row);
            row = following;
        }
        s_IslandPool.Give(island);
        island = next;
    }
    *islands = nullptr;
}

// Call after the last dyn_EndPass of the step: an island still holding these rows would walk
// released memory.
void dyn_ReleasePersistentRows()
{
    for (int32_t i = 0; i < s_PersistentCount; ++i)
        s_RowPool.Give(s_Persistent[i]);
    s_PersistentCount = 0;
}

int32_t dyn_RowPoolBlocks()
{
    return s_RowPool.BlockCount();
}

int32_t dyn_IslandPoolBlocks()
{
    return s_IslandPool.BlockCount();
}
