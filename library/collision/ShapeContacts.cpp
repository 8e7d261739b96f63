// Continuous contacts of a moving collision shape against static meshes and other shapes. Every
// feature is taken at its position under the start and the end transform of the step, and the
// primitive tests find the fraction of the step at which contact begins.
#include <cmath>
#include <vector>

#include "library/collision/BoxTreeWalk.h"
#include "library/collision/CollisionTests.h"
#include "library/collision/TBreakableObject.h"
#include "library/collision/TCollisionMesh.h"
#include "library/collision/TCollisionShape.h"
#include "library/math/Geometry.h"

namespace
{
// World box around the shape's local box at both ends of the step. PrepareWorldTest sets it;
// CollideStaticMesh and CollideBreakable walk their trees with it, so a box left from another step
// would visit the wrong leaves.
AABox s_QueryBox{};
bool s_bResting = false;
// Positions of the two shapes of Collide: start pose, and end pose seen from the other's start pose.
std::vector<Vec3> s_WorkA, s_WorkB;
// The breakable walk's stack of second children; grows to the deepest object tree met.
std::vector<TBreakableNode*> s_BreakableStack;

constexpr float EDGE_BOUNDS_GROWTH = 0.1f;
// Tolerance per axis, not a distance: two points 0.009 apart on all three axes still match,
// although they lie about 0.0156 apart.
constexpr float PENDING_MATCH = 0.01f;

// Starts from a box of zero size at the first point and widens it point by point, so n must be at
// least 1.
AABox BoxOf(const Vec3* points, int32_t n)
{
    AABox b{points[0], {0, 0, 0}};
    for (int32_t i = 1; i < n; ++i)
        b.AddPoint(points[i]);
    return b;
}

// Adds to the half extents, so the box gets wider by twice the amount: a growth of 0.1 adds 0.2 to
// the full size on each axis.
void Grow(AABox* b, float by)
{
    b->half += Vec3{by, by, by};
}

// Encloses the two end poses. That also covers points moving in a straight line between them,
// which is how the segment tests treat vertices, but not the arc of a real rotation.
AABox SweptBox(const AABox& local, const Mat34& start, const Mat34& end)
{
    AABox a, b;
    local.GetTransformed(&a, start);
    local.GetTransformed(&b, end);
    a.GetUnion(&a, b);
    return a;
}

// Keeps the surface part of a mesh attribute and drops the upper 16 bits, which CollideWithPolygon
// reads as edge skip flags: 0x00050003 becomes 3.
uint32_t Low(uint32_t attribute)
{
    return attribute & 0xFFFFu;
}

bool Near(const Vec3& a, const Vec3& b)
{
    return std::fabs(a.x - b.x) < PENDING_MATCH && std::fabs(a.y - b.y) < PENDING_MATCH &&
           std::fabs(a.z - b.z) < PENDING_MATCH;
}

// this = a applied, then b, then c.
Mat34 Chain(const Mat34& a, const Mat34& b, const Mat34& c)
{
    Mat34 ab, abc;
    a.Multiply(&ab, b);
    ab.Multiply(&abc, c);
    return abc;
}

// Turns the records still waiting after a walk into contacts. These are edge crossings for which
// no second polygon turned up at the same point, so they go out with the normal they were stored
// with. The lists end up empty and the records go back to the pool.
void EmitPending(int32_t edgeCount)
{
    TPendingEdge** heads = g_ShapeScratch.pending;
    for (int32_t e = 0; e < edgeCount; ++e)
    {
        TPendingEdge* p = heads[e];
        while (p)
        {
            // Read before Give, because the record belongs to the pool afterwards and its link can
            // no longer be relied on.
            TPendingEdge* next = p->next;
            col_PushContact(TCollisionHit{COL_HIT_IMPACT, p->fraction, p->normal, p->point, p->feature, nullptr});
            g_PendingPool.Give(p);
            p = next;
        }
        heads[e] = nullptr;
    }
}

// Resets the list heads without giving any record back; that is the work of EmitPending and
// PushShared, so a walk has to end in EmitPending.
void ClearPending(int32_t edgeCount)
{
    for (int32_t e = 0; e < edgeCount; ++e)
        g_ShapeScratch.pending[e] = nullptr;
}

// The link that holds the edge's pending record within the match distance of X, or the list's null end.
TPendingEdge** FindPending(TPendingEdge** head, const Vec3& X)
{
    // Walking by the address of each link, not by record, lets PushShared unlink a match with one
    // write, whether it is first in the list or further down.
    TPendingEdge** link = head;
    while (*link && !Near((*link)->point, X))
        link = &(*link)->next;
    return link;
}

// Puts the new record at the front of the edge's list, so FindPending meets the latest crossings
// first.
void AddPending(TPendingEdge** head, const Vec3& point, const Vec3& normal, const Vec3& polygonNormal, float fraction,
                uint32_t feature)
{
    TPendingEdge* p = static_cast<TPendingEdge*>(g_PendingPool.Take());
    *p = TPendingEdge{point, normal, polygonNormal, fraction, feature, *head};
    *head = p;
}

// The contact of a shape edge across the mesh edge two polygons share: its normal is kept between the
// two polygons' normals (or snapped to one of them), then the waiting record is retired.
void PushShared(TPendingEdge** link, Vec3 n, const Vec3& Nold, const Vec3& NP, uint32_t feature)
{
    TPendingEdge* found = *link;
    // h is the cosine of the angle between the two polygon normals. A normal further from Nold
    // than NP is gets replaced by NP, and the reverse for the other side. With h = 0.8, an n at
    // 0.5 to Nold becomes NP; an n at 0.9 to Nold but 0.5 to NP becomes Nold. For coplanar
    // polygons h is 1, so a tilted edge normal snaps to the common plane normal.
    const float h = DotProduct(NP, Nold);
    if (DotProduct(n, Nold) < h)
        n = NP;
    if (DotProduct(n, NP) < h)
        n = Nold;
    // Fraction and point come from the polygon met first, the feature from the one met second.
    // Once the record is retired, a third polygon at the same point starts a new one.
    col_PushContact(TCollisionHit{COL_HIT_IMPACT, found->fraction, n, found->point, feature, nullptr});
    *link = found->next;
    g_PendingPool.Give(found);
}

using TSegmentTest = void (*)(const Vec3&, const Vec3&, const TCollisionPolygon*, TCollisionHit*, uint32_t);

// Every hull vertex's motion against the polygon; contacts sit at the vertices' start positions.
void PushHullVertices(const Vec3* pos, int32_t hullCount, const TCollisionPolygon* poly, TSegmentTest test,
                      uint32_t flags, uint32_t feature)
{
    for (int32_t k = 0; k < hullCount; ++k)
    {
        // A fresh record per vertex keeps an earlier vertex's hit from limiting a later one, so
        // each vertex can give its own contact.
        TCollisionHit rec = col_FreshHit();
        test(pos[2 * k], pos[2 * k + 1], poly, &rec, flags);
        if (rec.m_kind == COL_HIT_IMPACT)
            col_PushContact(TCollisionHit{COL_HIT_IMPACT, rec.m_fraction, poly->normal, pos[2 * k], feature, nullptr});
    }
}

// A shape edge already piercing the polygon at the start of the step: a resting contact where it meets
// the plane, with its fraction along the edge.
void PushEdgePiercing(const Vec3& A0, const Vec3& A1, const TCollisionPolygon* poly, uint32_t flags, uint32_t feature)
{
    // Both points are start positions of the edge, so the fraction runs from A0 to A1 and is not a
    // time within the step.
    TCollisionHit rec = col_FreshHit();
    col_SegmentPolygon(A0, A1, poly, &rec, flags);
    if (rec.m_kind == COL_HIT_IMPACT)
        col_PushContact(TCollisionHit{COL_HIT_RESTING, rec.m_fraction, poly->normal, rec.m_point, feature, nullptr});
}
}  // namespace

// Must run before CollideStaticMesh or CollideBreakable, which read the box, positions and edge
// bounds left here. Vertex k owns slots 2k (start) and 2k + 1 (end), and the sphere centres follow
// in pairs after the vertices.
void TCollisionShape::PrepareWorldTest(const Mat34& start, const Mat34& end)
{
    s_QueryBox = SweptBox(m_localBox, start, end);
    Vec3* pos = g_ShapeScratch.positions;
    for (int32_t k = 0; k < m_hullVertexCount; ++k)
    {
        start.TransformPoint(&pos[2 * k], m_pVertices[k]);
        end.TransformPoint(&pos[2 * k + 1], m_pVertices[k]);
    }
    // Vertices past the hull count get their end position in the even slot and nothing in the odd
    // one. Probes read even slots, so a probe built on these vertices is tested at the end pose;
    // an edge must not use them, since it also needs the odd slot.
    for (int32_t k = m_hullVertexCount; k < m_vertexCount; ++k)
        end.TransformPoint(&pos[2 * k], m_pVertices[k]);
    for (int32_t j = 0; j < m_sphereCount; ++j)
    {
        // With 10 vertices, sphere 0 takes slots 20 and 21 and sphere 1 takes 22 and 23. The
        // sphere loops of both polygon passes rely on the same offset.
        start.TransformPoint(&pos[2 * m_vertexCount + 2 * j], m_pSpheres[j].centre);
        end.TransformPoint(&pos[2 * m_vertexCount + 2 * j + 1], m_pSpheres[j].centre);
    }
    for (int32_t e = 0; e < m_edgeCount; ++e)
    {
        const Vec3 four[4] = {pos[2 * m_pEdges[e].a], pos[2 * m_pEdges[e].b], pos[2 * m_pEdges[e].a + 1],
                              pos[2 * m_pEdges[e].b + 1]};
        AABox b = BoxOf(four, 4);
        // An edge that lies along an axis and barely moves has an almost flat box; the growth
        // gives it thickness, so the later overlap check does not drop polygons right beside it.
        Grow(&b, EDGE_BOUNDS_GROWTH);
        g_ShapeScratch.edgeBounds[e] = b;
    }
    // Kept because edge normals, and the shape's faces in CollideWithPiece, are turned into world
    // space later, during the walk.
    m_startTransform = start;
    m_endTransform = end;
}

// Runs for each leaf polygon of a mesh: spheres, hull vertices, edges, then probes. Sphere, vertex
// and probe hits become contacts at once, while edge hits wait in the pending lists, because the
// polygon on the other side of a mesh edge may come from a later leaf.
void TCollisionShape::CollideWithPolygon(const TCollisionPolygon* poly, const AABox& leafBox, bool resting)
{
    const Vec3* pos = g_ShapeScratch.positions;
    const uint32_t attribute = poly->Attribute();
    const Vec3& NP = poly->normal;
    // The sphere test needs a writable record, as each corner has a scratch field for its edge
    // distance. A mesh polygon is therefore written to during a query and must not be tested from
    // two threads at once.
    TCollisionPolygon* P = const_cast<TCollisionPolygon*>(poly);

    for (int32_t j = 0; j < m_sphereCount; ++j)
        col_SphereSweepFace(pos[2 * m_vertexCount + 2 * j], pos[2 * m_vertexCount + 2 * j + 1], m_pSpheres[j].radius,
                            P, COL_LOW_HALF);

    if (m_faceCount > 0)
        PushHullVertices(pos, m_hullVertexCount, poly, col_SegmentPolygonThrough, COL_LOW_HALF, Low(attribute));

    const int32_t n = poly->count;
    for (int32_t e = 0; e < m_edgeCount; ++e)
    {
        if (!g_ShapeScratch.edgeBounds[e].Overlaps(leafBox))
            continue;
        const Vec3& A0 = pos[2 * m_pEdges[e].a];
        const Vec3& A1 = pos[2 * m_pEdges[e].b];
        const Vec3& B0 = pos[2 * m_pEdges[e].a + 1];
        const Vec3& B1 = pos[2 * m_pEdges[e].b + 1];
        TPendingEdge** head = &g_ShapeScratch.pending[e];
        for (int32_t i = 0; i < n; ++i)
        {
            // Bit 16 + i switches off polygon edge i: 0x00050003 skips edges 0 and 2. The bound of
            // 16 keeps the shift within 32 bits, so edges from index 16 on have no flag and are
            // tested whenever the bounds overlap.
            if (i < 16 && (attribute & (1u << (16 + i))))
                continue;
            Vec3 X, nn;
            float t;
            if (!geom_SweptEdgeEdge(A0, A1, B0, B1, poly->V(i), poly->V(i + 1 < n ? i + 1 : 0), &X, &nn, &t, false))
                continue;
            // The first polygon to report a crossing at X leaves a record; the next one within the
            // match distance settles it through PushShared. This gives one blended contact instead
            // of two along a shared mesh edge.
            TPendingEdge** link = FindPending(head, X);
            if (!*link)
            {
                AddPending(head, X, NP, NP, t, Low(attribute));
                continue;
            }
            Vec3 edgeNormal;
            m_startTransform.RotateVector(&edgeNormal, m_pEdgeNormals[e]);
            // The swept edge test may return either direction, so the normal is turned against the
            // shape's own edge normal before it is blended.
            if (DotProduct(edgeNormal, nn) > 0.0f)
                nn = -nn;
            PushShared(link, nn, (*link)->normal, NP, Low(attribute));
        }
        if (resting)
            PushEdgePiercing(A0, A1, poly, COL_LOW_HALF, Low(attribute));
    }

    for (int32_t i = 0; i < m_probeCount; ++i)
    {
        TCollisionHit rec = col_FreshHit();
        col_SegmentPolygonThrough(pos[2 * m_pProbes[i].a], pos[2 * m_pProbes[i].b], poly, &rec, COL_LOW_HALF);
        // The probe index sits in the top 8 bits above the surface attribute: probe 2 on attribute
        // 5 gives 0x02000005. Indices above 255 would not fit.
        if (rec.m_kind == COL_HIT_IMPACT)
            col_PushContact(TCollisionHit{COL_HIT_PROBE, rec.m_fraction, NP, rec.m_point,
                                          Low(attribute) | (uint32_t(i) << 24), nullptr});
    }
}

// Works like CollideWithPolygon with three differences: the whole attribute word is delivered,
// edge normals are oriented by the shape's centre instead of its edge normals, and the piece's
// corners are also tested against the shape's faces. poly must be writable for the sphere test.
void TCollisionShape::CollideWithPiece(TCollisionPolygon* poly, const AABox& nodeBox, const Vec3& centre,
                                       const Mat34& cornerMove, bool resting)
{
    const Vec3* pos = g_ShapeScratch.positions;
    const uint32_t attribute = poly->Attribute();
    const Vec3& NP = poly->normal;

    for (int32_t j = 0; j < m_sphereCount; ++j)
        col_SphereSweepFace(pos[2 * m_vertexCount + 2 * j], pos[2 * m_vertexCount + 2 * j + 1], m_pSpheres[j].radius,
                            poly, 0);

    if (m_faceCount > 0)
        PushHullVertices(pos, m_hullVertexCount, poly, col_SegmentPolygon, 0, attribute);

    const int32_t n = poly->count;
    for (int32_t e = 0; e < m_edgeCount; ++e)
    {
        if (!g_ShapeScratch.edgeBounds[e].Overlaps(nodeBox))
            continue;
        const Vec3& A0 = pos[2 * m_pEdges[e].a];
        const Vec3& A1 = pos[2 * m_pEdges[e].b];
        const Vec3& B0 = pos[2 * m_pEdges[e].a + 1];
        const Vec3& B1 = pos[2 * m_pEdges[e].b + 1];
        TPendingEdge** head = &g_ShapeScratch.pending[e];
        // Breakable polygons carry no edge flags: every edge takes part.
        for (int32_t i = 0; i < n; ++i)
        {
            Vec3 X, nn;
            float t;
            if (!geom_SweptEdgeEdge(A0, A1, B0, B1, poly->V(i), poly->V(i + 1 < n ? i + 1 : 0), &X, &nn, &t, false))
                continue;
            // Towards the shape's centre: the way the body is pushed.
            if (DotProduct(X - centre, nn) > 0.0f)
                nn = -nn;
            TPendingEdge** link = FindPending(head, X);
            if (!*link)
            {
                // A normal turned back over the polygon (into its side of the edge) becomes the
                // polygon's normal; a neighbour across the edge may still blend it.
                if (DotProduct(nn, poly->E(i)) < 0.0f)
                    nn = NP;
                // Stores both the normal to emit if no neighbour comes and the plain polygon
                // normal. PushShared gets the latter, since its limits are meant to be the two
                // polygon normals and not an edge normal.
                AddPending(head, X, nn, NP, t, attribute);
                continue;
            }
            PushShared(link, nn, (*link)->polygonNormal, NP, attribute);
        }
        if (resting)
            PushEdgePiercing(A0, A1, poly, 0, attribute);
    }

    // The piece's corners against the shape's faces, the shape held at its start pose; the corners move
    // by the shape's motion reversed. The face normal points out of the shape.
    if (m_faceCount > 0)
    {
        Vec3 corners[COL_MAX_FACE_CORNERS];
        for (int32_t f = 0, at = 0; f < m_faceCount; ++f, at = NextFace(at))
        {
            const int32_t fc = FaceCorners(at);
            for (int32_t i = 0; i < fc; ++i)
                m_startTransform.TransformPoint(&corners[i], m_pVertices[FaceIndices(at)[i]]);
            Vec3 normal;
            m_startTransform.RotateVector(&normal, FaceNormal(at));
            // The face lives in a single module buffer that the next call overwrites, so all
            // corners of the piece are tested before the loop moves to the next face.
            const TCollisionPolygon* face = col_MakeFacePolygon(corners, fc, normal);
            for (int32_t i = 0; i < n; ++i)
            {
                const Vec3& p = poly->V(i);
                Vec3 moved;
                // The corner stands still in the world, so seen from the shape it moves backwards:
                // if the shape moves 2 along x, a corner at x = 5 travels to x = 3.
                cornerMove.TransformPoint(&moved, p);
                TCollisionHit rec = col_FreshHit();
                col_SegmentPolygon(p, moved, face, &rec, 0);
                if (rec.m_kind == COL_HIT_IMPACT)
                    col_PushContact(TCollisionHit{COL_HIT_IMPACT, rec.m_fraction, normal, p, attribute, nullptr});
            }
        }
    }
}

// Relies on PrepareWorldTest for the current step. The returned list is the shared contact list,
// which the next query clears, so the caller has to use it before then.
TCollisionHit* TCollisionShape::CollideStaticMesh(TCollisionMesh* mesh, bool resting)
{
    col_ClearContacts();
    ClearPending(m_edgeCount);
    s_bResting = resting;
    mesh->Walk(s_QueryBox, [&](const TCollisionNode* leaf) {
        CollideWithPolygon(mesh->GetPolygon(leaf->leafStart), leaf->box, s_bResting);
    });
    // Has to wait until the walk is over: emitting earlier would send out a crossing before its
    // neighbouring polygon had a chance to blend it.
    EmitPending(m_edgeCount);
    return col_GetContacts();
}

// The mesh's polygons are used untransformed, so start and end must already be expressed in the
// mesh's frame.
TCollisionHit* TCollisionShape::CollideMovingMesh(TCollisionMesh* mesh, const Mat34& start, const Mat34& end,
                                                  bool resting)
{
    PrepareWorldTest(start, end);
    return CollideStaticMesh(mesh, resting);
}

// Although it takes both transforms, the query box, positions and edge bounds still come from
// PrepareWorldTest, which must have been called with the same pair.
TCollisionHit* TCollisionShape::CollideBreakable(TBreakableObject* object, const Mat34& start, const Mat34& end,
                                                 bool resting)
{
    col_ClearContacts();
    ClearPending(m_edgeCount);
    m_startTransform = start;
    m_endTransform = end;
    s_bResting = resting;
    Vec3 centre;
    start.TransformPoint(&centre, m_localBox.centre);
    Mat34 endInv, cornerMove;
    end.GetRigidInverse(&endInv);
    // Takes a world point into the shape's end pose and puts it back through the start pose, which
    // is the shape's motion reversed.
    endInv.Multiply(&cornerMove, start);
    col_WalkBoxTree(object->GetRoot(), s_QueryBox, s_BreakableStack, [&](const TBreakableNode* node) {
        // Passes over nodes that hold no piece and pieces whose collide flag is off, so clearing
        // that flag takes a piece out of contact without changing the tree.
        if (node->piece < 0 || !(object->GetPieceFlags(node->piece) & BREAKABLE_COLLIDES))
            return;
        CollideWithPiece(object->GetPiecePolygon(node->piece), node->box, centre, cornerMove, s_bResting);
    });
    EmitPending(m_edgeCount);
    return col_GetContacts();
}

// Does not need PrepareWorldTest and works out its own positions. It does overwrite the edge
// bounds in the shared scratch, so PrepareWorldTest must run again before the next mesh or
// breakable query. Contacts go out directly, without the pending lists.
TCollisionHit* TCollisionShape::Collide(TCollisionShape* other, const Mat34& start, const Mat34& end,
                                        const Mat34& otherStart, const Mat34& otherEnd, bool resting)
{
    col_ClearContacts();
    s_bResting = resting;
    TCollisionShape& A = *this;
    TCollisionShape& B = *other;

    // Sphere pairs.
    if (A.m_sphereCount > 0 && B.m_sphereCount > 0)
        for (int32_t i = 0; i < A.m_sphereCount; ++i)
        {
            Vec3 a0, a1;
            start.TransformPoint(&a0, A.m_pSpheres[i].centre);
            end.TransformPoint(&a1, A.m_pSpheres[i].centre);
            for (int32_t j = 0; j < B.m_sphereCount; ++j)
            {
                Vec3 b0, b1;
                otherStart.TransformPoint(&b0, B.m_pSpheres[j].centre);
                otherEnd.TransformPoint(&b1, B.m_pSpheres[j].centre);
                TCollisionHit rec = col_NoHit();
                // Passing the difference of the centres at both ends turns two moving spheres into
                // one moving past a fixed one at the origin.
                if (!col_SphereSphere(a0 - b0, a1 - b1, A.m_pSpheres[i].radius, B.m_pSpheres[j].radius, &rec))
                    continue;
                // The test's point is relative to the other sphere's centre, so that centre at the
                // moment of contact is added. A centre going from x = 0 to x = 4 with fraction
                // 0.25 contributes x = 1.
                rec.m_point = b0 + (b1 - b0) * rec.m_fraction + rec.m_point;
                col_PushContact(rec);
            }
        }

    // Spheres against faces, one way only; the face owner is held at its start pose.
    TCollisionShape* F = nullptr;
    TCollisionShape* S = nullptr;
    bool flip = false;
    // If both shapes have spheres and faces, this branch wins and the other's spheres are not
    // tested against this shape's faces. flip tells the test that this shape owns the spheres.
    if (A.m_sphereCount > 0 && B.m_faceCount > 0)
    {
        F = &B;
        S = &A;
        flip = true;
    }
    else if (A.m_faceCount > 0 && B.m_sphereCount > 0)
    {
        F = &A;
        S = &B;
        flip = false;
    }
    if (F)
    {
        const Mat34& fStart = F == &A ? start : otherStart;
        const Mat34& fEnd = F == &A ? end : otherEnd;
        const Mat34& sStart = S == &A ? start : otherStart;
        const Mat34& sEnd = S == &A ? end : otherEnd;
        Mat34 fEndInv;
        fEnd.GetRigidInverse(&fEndInv);
        // Carries a sphere from its end pose into the face owner's local space and out again at
        // the owner's start pose. If the owner rises by 1 and the sphere stays put, the sphere
        // appears to sink by 1.
        const Mat34 rel = Chain(sEnd, fEndInv, fStart);
        Vec3 corners[COL_MAX_FACE_CORNERS];
        for (int32_t f = 0, at = 0; f < F->m_faceCount; ++f, at = F->NextFace(at))
        {
            const int32_t n = F->FaceCorners(at);
            for (int32_t i = 0; i < n; ++i)
                fStart.TransformPoint(&corners[i], F->m_pVertices[F->FaceIndices(at)[i]]);
            Vec3 normal;
            fStart.RotateVector(&normal, F->FaceNormal(at));
            TCollisionPolygon* poly = col_MakeFacePolygon(corners, n, normal);
            for (int32_t j = 0; j < S->m_sphereCount; ++j)
            {
                Vec3 c0, c1;
                sStart.TransformPoint(&c0, S->m_pSpheres[j].centre);
                rel.TransformPoint(&c1, S->m_pSpheres[j].centre);
                col_SphereSweepPolygon(c0, c1, S->m_pSpheres[j].radius, poly, flip);
            }
        }
    }

    // Positions of both hulls: at the start, and at the end seen from the other's start pose.
    Mat34 endInv, otherEndInv;
    end.GetRigidInverse(&endInv);
    otherEnd.GetRigidInverse(&otherEndInv);
    const Mat34 relA = Chain(end, otherEndInv, otherStart);  // A's end, relative to B held at its start
    const Mat34 relB = Chain(otherEnd, endInv, start);       // B's end, relative to A held at its start
    // Same pair layout as the shared positions, but here every vertex gets both slots. The vectors
    // keep their capacity between calls, so repeated queries of similar size do not allocate.
    s_WorkA.resize(size_t(2 * A.m_vertexCount) + 1);
    s_WorkB.resize(size_t(2 * B.m_vertexCount) + 1);
    for (int32_t k = 0; k < A.m_vertexCount; ++k)
    {
        start.TransformPoint(&s_WorkA[size_t(2 * k)], A.m_pVertices[k]);
        relA.TransformPoint(&s_WorkA[size_t(2 * k + 1)], A.m_pVertices[k]);
    }
    for (int32_t k = 0; k < B.m_vertexCount; ++k)
    {
        otherStart.TransformPoint(&s_WorkB[size_t(2 * k)], B.m_pVertices[k]);
        relB.TransformPoint(&s_WorkB[size_t(2 * k + 1)], B.m_pVertices[k]);
    }

    // Edges that come near the other shape's grown swept box.
    AABox boxA = SweptBox(A.m_localBox, start, end);
    AABox boxB = SweptBox(B.m_localBox, otherStart, otherEnd);
    Grow(&boxA, EDGE_BOUNDS_GROWTH);
    Grow(&boxB, EDGE_BOUNDS_GROWTH);
    // The shared edge arrays are borrowed for both shapes: this shape's edges fill entries from 0,
    // the other's follow from countA. Together they must fit the arrays.
    int32_t* collected = g_ShapeScratch.edgeOwner;
    AABox* bounds = g_ShapeScratch.edgeBounds;
    int32_t countA = 0, countB = 0;
    auto collect = [&](const TCollisionShape& s, const Mat34& m0, const Mat34& m1, const AABox& against, int32_t base) {
        int32_t count = 0;
        for (int32_t e = 0; e < s.m_edgeCount; ++e)
        {
            Vec3 four[4];
            m0.TransformPoint(&four[0], s.m_pVertices[s.m_pEdges[e].a]);
            m0.TransformPoint(&four[1], s.m_pVertices[s.m_pEdges[e].b]);
            m1.TransformPoint(&four[2], s.m_pVertices[s.m_pEdges[e].a]);
            m1.TransformPoint(&four[3], s.m_pVertices[s.m_pEdges[e].b]);
            const AABox b = BoxOf(four, 4);
            if (!b.Overlaps(against))
                continue;
            collected[base + count] = e;
            bounds[base + count] = b;
            ++count;
        }
        return count;
    };
    // If either shape has no edges both counts stay 0, and the resting edge tests in the face pass
    // below then have nothing to go through.
    if (A.m_edgeCount > 0 && B.m_edgeCount > 0)
    {
        // This shape goes first because its count is the base at which the other's entries start.
        countA = collect(A, start, end, boxB, 0);
        countB = collect(B, otherStart, otherEnd, boxA, countA);
        for (int32_t i = 0; i < countA; ++i)
        {
            const TCollisionEdge& ea = A.m_pEdges[collected[i]];
            Vec3 edgeNormal;
            start.RotateVector(&edgeNormal, A.m_pEdgeNormals[collected[i]]);
            for (int32_t j = 0; j < countB; ++j)
            {
                // The bounds use the real motion of both shapes and only rule out distant pairs.
                // The exact test then holds the other's edge at its start and gives this shape's
                // edge the relative motion.
                if (!bounds[i].Overlaps(bounds[countA + j]))
                    continue;
                const TCollisionEdge& eb = B.m_pEdges[collected[countA + j]];
                Vec3 X, nn;
                float t;
                if (!geom_SweptEdgeEdge(s_WorkA[size_t(2 * ea.a)], s_WorkA[size_t(2 * ea.b)],
                                        s_WorkA[size_t(2 * ea.a + 1)], s_WorkA[size_t(2 * ea.b + 1)],
                                        s_WorkB[size_t(2 * eb.a)], s_WorkB[size_t(2 * eb.b)], &X, &nn, &t, false))
                    continue;
                if (DotProduct(nn, edgeNormal) > 0.0f)
                    nn = -nn;
                col_PushContact(TCollisionHit{COL_HIT_IMPACT, t, nn, X, 0, nullptr});
            }
        }
    }

    // Faces of one held at its start pose against the other's moving vertices, edges and probes.
    if (A.m_faceCount > 0 && B.m_faceCount > 0)
    {
        auto faces = [&](const TCollisionShape& H, const Mat34& hStart, const TCollisionShape& M,
                         const std::vector<Vec3>& work, const Mat34& mStart, const Mat34& mEnd, float sign,
                         int32_t edgeBase, int32_t edgeCount, uint32_t probeBit) {
            Vec3 corners[COL_MAX_FACE_CORNERS];
            for (int32_t f = 0, at = 0; f < H.m_faceCount; ++f, at = H.NextFace(at))
            {
                const int32_t n = H.FaceCorners(at);
                // The face segment tests want corners clockwise about N, so the order is reversed:
                // for four corners, 0, 1, 2, 3 land in slots 3, 2, 1, 0.
                for (int32_t i = 0; i < n; ++i)
                    hStart.TransformPoint(&corners[n - 1 - i], H.m_pVertices[H.FaceIndices(at)[i]]);
                Vec3 N;
                hStart.RotateVector(&N, H.FaceNormal(at));
                for (int32_t k = 0; k < M.m_hullVertexCount; ++k)
                {
                    TCollisionHit rec = col_NoHit();
                    if (col_SegmentFaceFront(work[size_t(2 * k)], work[size_t(2 * k + 1)], corners, N, n, &rec))
                        col_PushContact(TCollisionHit{COL_HIT_IMPACT, rec.m_fraction, N * sign, rec.m_point, 0, nullptr});
                }
                if (s_bResting)
                    for (int32_t c = 0; c < edgeCount; ++c)
                    {
                        const int32_t e = collected[edgeBase + c];
                        const TCollisionEdge& edge = M.m_pEdges[e];
                        TCollisionHit rec = col_NoHit();
                        // Uses even slots, the start positions, so it finds edges that already
                        // pierce the face before any motion.
                        if (!col_SegmentFace(work[size_t(2 * edge.a)], work[size_t(2 * edge.b)], corners, N, n, &rec))
                            continue;
                        Vec3 edgeNormal;
                        mStart.RotateVector(&edgeNormal, M.m_pEdgeNormals[e]);
                        // One piercing gives two contacts at the same point, one along the face
                        // normal and one along the edge normal, with opposite signs applied so
                        // that both follow the same direction rule.
                        col_PushContact(TCollisionHit{COL_HIT_RESTING, rec.m_fraction, N * sign, rec.m_point, 0, nullptr});
                        col_PushContact(
                            TCollisionHit{COL_HIT_RESTING, rec.m_fraction, edgeNormal * -sign, rec.m_point, 0, nullptr});
                    }
                for (int32_t i = 0; i < M.m_probeCount; ++i)
                {
                    Vec3 p0, p1;
                    mEnd.TransformPoint(&p0, M.m_pVertices[M.m_pProbes[i].a]);
                    mEnd.TransformPoint(&p1, M.m_pVertices[M.m_pProbes[i].b]);
                    TCollisionHit rec = col_NoHit();
                    // Bit 0 of the feature tells whose probe it was: probe 3 of the other shape
                    // gives 0x03000001, probe 3 of this shape 0x03000000.
                    if (col_SegmentFaceFront(p0, p1, corners, N, n, &rec))
                        col_PushContact(TCollisionHit{COL_HIT_PROBE, rec.m_fraction, N * sign, rec.m_point,
                                                      (uint32_t(i) << 24) | probeBit, nullptr});
                }
            }
        };
        // B against A's faces: normals turned towards A; B's edge normal as it stands.
        faces(A, start, B, s_WorkB, otherStart, otherEnd, -1.0f, countA, countB, 1u);
        // A against B's faces: B's normals already point towards A; A's edge normal negated.
        faces(B, otherStart, A, s_WorkA, start, end, 1.0f, 0, countA, 0u);
    }
    return col_GetContacts();
}

// Swapping with an empty temporary releases the memory, which clear() would keep. The buffers grow
// again on the next query, so this must not be called while one is running.
void col_FreeCollideScratch()
{
    std::vector<Vec3>().swap(s_WorkA);
    std::vector<Vec3>().swap(s_WorkB);
    std::vector<TBreakableNode*>().swap(s_BreakableStack);
}
