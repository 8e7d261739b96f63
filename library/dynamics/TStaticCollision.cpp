/*
 * Keeps two global registries, one of collision meshes and one of breakable objects, and answers
 * world queries by asking each registered entry in turn. Constructors join a registry; destructors
 * leave it and delete the mesh or object they own. Line and sweep tests start from an empty hit
 * and merge each answer by the same nearest-hit rule. A mesh entry that is unregistered keeps its
 * mesh but takes no part in queries or drawing.
 */
#include "library/dynamics/TStaticCollision.h"

#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TBreakableLoader.h"
#include "library/foundation/dbg.h"

namespace
{
// The items are untyped, and the loops below cast them straight back, so whoever appends through
// GetList must add only the matching class.
TPtrList s_Static;
TPtrList s_Breakable;

// The nearest-hit rule of both lists: a hit replaces the running result when it is nearer.
void Keep(TCollisionHit& best, const TCollisionHit& hit)
{
    // The comparison is strict, so of two equally near hits the one earlier in the list stays. The
    // copy's link is cut so that the result stands alone.
    if (hit.m_kind == COL_HIT_IMPACT && hit.m_fraction < best.m_fraction)
    {
        best = hit;
        best.m_pNext = nullptr;
    }
}
}  // namespace

TStaticCollision::TStaticCollision(const char* descriptorName) : m_pMesh(new TCollisionMesh(descriptorName))
{
    s_Static.Append(this);
}

TStaticCollision::TStaticCollision(TCollisionMesh* mesh) : m_pMesh(mesh)
{
    s_Static.Append(this);
}

TStaticCollision::~TStaticCollision()
{
    delete m_pMesh;
    s_Static.Remove(this);
}

void TStaticCollision::Register()
{
    // The constructor has already appended the entry; a second copy would have its mesh tested
    // twice and its triangles collected twice.
    if (!s_Static.Contains(this))
        s_Static.Append(this);
}

void TStaticCollision::Unregister()
{
    s_Static.Remove(this);
}

TPtrList& TStaticCollision::GetList()
{
    return s_Static;
}

void TStaticCollision::DrawAll()
{
    for (void* item : s_Static)
        static_cast<TStaticCollision*>(item)->m_pMesh->DebugDraw(0xFFFFFFFFu);
}

TCollisionHit TStaticCollision::LineTest(const Vec3& start, const Vec3& end, bool stopAtFirst, bool oneSided)
{
    TCollisionHit best = col_NoHit();
    for (void* item : s_Static)
    {
        const TCollisionHit hit = static_cast<TStaticCollision*>(item)->m_pMesh->LineTest(start, end, oneSided);
        Keep(best, hit);
        // This gives the first hit in list order, not the nearest: with hits at 0.8 and then 0.3
        // it returns 0.8, where the full walk returns 0.3.
        if (stopAtFirst && hit.m_kind == COL_HIT_IMPACT)
            break;
    }
    return best;
}

TCollisionHit TStaticCollision::SweepTest(const Vec3& start, const Vec3& end, float radius)
{
    TCollisionHit best = col_NoHit();
    for (void* item : s_Static)
        Keep(best, static_cast<TStaticCollision*>(item)->m_pMesh->SphereSweep(start, end, radius));
    return best;
}

AABox TStaticCollision::GetWorldBounds()
{
    AABox box{{0, 0, 0}, {0, 0, 0}};
    // A mesh without a root adds nothing, so an empty list yields just the point at the origin.
    for (void* item : s_Static)
        if (const TCollisionNode* root = static_cast<TStaticCollision*>(item)->m_pMesh->m_pRoot)
            box.GetUnion(&box, root->box);
    return box;
}

TCollisionTriangle* TStaticCollision::CollectTriangles(const AABox& box)
{
    TCollisionTriangle* all = nullptr;
    for (void* item : s_Static)
    {
        TCollisionTriangle* list = static_cast<TStaticCollision*>(item)->m_pMesh->GetTrianglesInBox(box);
        if (!list)
            continue;
        // The new chain's tail is joined to what was gathered before: A1-A2 followed by B1 becomes
        // B1-A1-A2. No triangle is copied.
        TCollisionTriangle* last = list;
        while (last->next)
            last = last->next;
        last->next = all;
        all = list;
    }
    return all;
}

// --- breakables --------------------------------------------------------------------------------

TBreakableLoader* g_pBreakableLoader = nullptr;

TBreakableCollision::TBreakableCollision(const char* descriptorName) : m_pObject(nullptr)
{
    if (!g_pBreakableLoader)
        dbg_ThrowError("No loader for the breakable object \"%s\"\n", descriptorName ? descriptorName : "");
    m_pObject = g_pBreakableLoader->LoadObject(descriptorName);
    if (!m_pObject)
        dbg_ThrowError("The breakable object \"%s\" could not be loaded\n", descriptorName ? descriptorName : "");
    // Joined last, so an object that failed to load is not listed; the queries use m_pObject
    // without a null test.
    s_Breakable.Append(this);
}

TBreakableCollision::TBreakableCollision(TBreakableObject* object) : m_pObject(object)
{
    s_Breakable.Append(this);
}

TBreakableCollision::~TBreakableCollision()
{
    delete m_pObject;
    s_Breakable.Remove(this);
}

void TBreakableCollision::Draw()
{
    m_pObject->Draw();
}

TPtrList& TBreakableCollision::GetList()
{
    return s_Breakable;
}

TCollisionHit TBreakableCollision::LineTest(const Vec3& start, const Vec3& end, bool stopAtFirst)
{
    TCollisionHit best = col_NoHit();
    for (void* item : s_Breakable)
    {
        const TCollisionHit hit = static_cast<TBreakableCollision*>(item)->m_pObject->LineTest(start, end);
        Keep(best, hit);
        // As with the meshes, stopping early answers whether something is hit, not what is
        // nearest.
        if (stopAtFirst && hit.m_kind == COL_HIT_IMPACT)
            break;
    }
    return best;
}

TCollisionHit TBreakableCollision::SweepTest(const Vec3& start, const Vec3& end, float radius)
{
    TCollisionHit best = col_NoHit();
    for (void* item : s_Breakable)
        Keep(best, static_cast<TBreakableCollision*>(item)->m_pObject->SweepTest(start, end, radius));
    return best;
}
