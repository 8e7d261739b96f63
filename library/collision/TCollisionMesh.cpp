/*
 * Loads a static collision mesh from a binary asset and answers line, sphere and box queries on
 * it. Load reads the asset into temporary arrays, checks them, and then copies them into the
 * mesh's own memory, with a ready-made polygon for each leaf. The queries pass a box to Walk and
 * test the polygon of each leaf it hands back. The polygon scratch buffer and the walk stack are
 * shared by the live meshes, sized for the largest and freed with the last one, so a polygon
 * returned from the scratch buffer lasts only until the buffer is next filled or replaced.
 */
#include "library/collision/TCollisionMesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/collision/CollisionReaderInternal.h"
#include "library/collision/TAttributeIndexFactory.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"

TAttributeIndexFactory* g_pAttributeIndexFactory = nullptr;

namespace
{
// Counts meshes whose Load succeeded; the destructor that brings it to 0 frees the shared buffers.
int32_t s_LiveMeshes = 0;
int32_t s_LargestCorners = 0;
uint8_t* s_pPolygonScratch = nullptr;
std::vector<TCollisionNode*> s_WalkStack;

// Sums over the edges instead of crossing two of them, so collinear corners at the start do no
// harm. The triangle (0,0,0), (1,0,0), (0,1,0) sums to (0, 0, 1): counter-clockwise corners face
// the viewer. A polygon without area gives a zero vector.
Vec3 UnitNewell(const Vec3* vertices, const int32_t* idx, int32_t n)
{
    Vec3 nn{0, 0, 0};
    for (int32_t i = 0; i < n; ++i)
    {
        const Vec3& a = vertices[idx[i]];
        const Vec3& b = vertices[idx[i + 1 < n ? i + 1 : 0]];
        nn.x += (a.y - b.y) * (a.z + b.z);
        nn.y += (a.z - b.z) * (a.x + b.x);
        nn.z += (a.x - b.x) * (a.y + b.y);
    }
    const float l = nn.Length();
    return l > 0.0f ? nn * (1.0f / l) : Vec3{0, 0, 0};
}

// Load carries on after its checks as if they had passed, so this must not return.
[[noreturn]] void Refuse(const char* name, const char* why)
{
    dbg_ThrowError("Bad collision mesh \"%s\": %s\n", name ? name : "", why);
}

Vec3 AbsVec(const Vec3& v)
{
    return Vec3{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}
}  // namespace

int32_t TCollisionMesh::LiveMeshes()
{
    return s_LiveMeshes;
}

int32_t TCollisionMesh::LargestCorners()
{
    return s_LargestCorners;
}

std::vector<TCollisionNode*>& TCollisionMesh::WalkStack()
{
    return s_WalkStack;
}

TCollisionMesh::TCollisionMesh(const char* descriptorName)
    : m_pAttribute(nullptr), m_pRoot(nullptr), m_pIndices(nullptr), m_pVertices(nullptr), m_pNodes(nullptr),
      m_pPolygons(nullptr), m_debugTexture(nullptr), m_nodeCount(0), m_vertexCount(0), m_pTextureOwner(nullptr)
{
    TBuffer descriptor = GetAsset(descriptorName);
    // The descriptor holds the mesh's asset name as a string and, optionally, a second string that
    // names the attribute header.
    TLex lex(descriptor);
    const TString meshName = lex.GetString();
    TBuffer mesh = GetAsset(meshName.c_str());
    if (lex.TokenType() == TLEX_STRING)
    {
        const TString attribute = lex.GetString();
        if (g_pAttributeIndexFactory)
            m_pAttribute = g_pAttributeIndexFactory->Create(attribute.c_str());
    }
    else if (g_pAttributeIndexFactory)
    {
        m_pAttribute = g_pAttributeIndexFactory->Create(nullptr);
    }
    try
    {
        Load(mesh, meshName.c_str());
    }
    catch (...)
    {
        // A constructor that throws gets no destructor call, so the index has to be handed back
        // here.
        if (m_pAttribute && g_pAttributeIndexFactory)
            g_pAttributeIndexFactory->Destroy(m_pAttribute);
        throw;
    }
    // The number printed is the largest over the live meshes, which may come from one loaded
    // earlier.
    dbg_Trace("Static collision mesh %s -nVertsInLargestPoly- is %d\n", descriptorName, s_LargestCorners);
}

// Once this succeeds the mesh owns attribute and its destructor passes it to the installed
// factory, so it must be one that factory can destroy. If Load throws, the caller still owns it.
TCollisionMesh::TCollisionMesh(const TBuffer& meshAsset, const char* name, TSurfaceAttributeIndex* attribute)
    : m_pAttribute(attribute), m_pRoot(nullptr), m_pIndices(nullptr), m_pVertices(nullptr), m_pNodes(nullptr),
      m_pPolygons(nullptr), m_debugTexture(nullptr), m_nodeCount(0), m_vertexCount(0), m_pTextureOwner(nullptr)
{
    Load(meshAsset, name);
}

// The asset holds the vertex count and vertices, the leaf, corner and node counts, the leaf
// records, the inner node records and the root index. Leaves become nodes 0 to L - 1 and inner
// nodes follow. Members are not touched until the data has passed its checks, so a refusal leaves
// nothing to undo.
void TCollisionMesh::Load(const TBuffer& meshAsset, const char* name)
{
    TCollisionReader r{meshAsset.GetData(), meshAsset.Size(), 0, name, Refuse};
    const int32_t V = r.Int("the vertex count is missing");
    if (V < 0)
        Refuse(name, "the vertex count is negative");
    // Checked before the vector is made, so a false count is refused without asking for its
    // memory. The product is taken in 64 bits because a large V times 12 overflows 32.
    r.Need(int64_t(V) * 12, "the vertices run past the end");
    std::vector<Vec3> vertices(static_cast<size_t>(V));
    if (V > 0)
        r.Copy(vertices.data(), int64_t(V) * 12);
    const int32_t L = r.Int("the leaf count is missing");
    const int32_t I = r.Int("the corner total is missing");
    const int32_t N = r.Int("the node count is missing");
    if (L < 0 || I < 0 || N < L)
        Refuse(name, "the leaf, corner or node count is out of range");
    // Every leaf record takes at least 44 bytes and every inner node 32, so the counts are bounded by
    // the bytes left before anything is allocated for them.
    r.Need(int64_t(L) * 40 + int64_t(N - L) * 32 + 4, "the node records run past the end");
    if (int64_t(I) > (r.size - r.at) / 4)
        Refuse(name, "the corner total runs past the end");

    // Each leaf takes its attribute word, its corner count and then its corners. A triangle and a
    // quad have I = 7 and L = 2, which makes 11 words, with leafStart 0 and 5.
    std::vector<int32_t> indices(size_t(I) + 2 * size_t(L));
    std::vector<TCollisionNode> nodes(static_cast<size_t>(N));
    int32_t write = 0;
    int32_t largest = 0;
    for (int32_t k = 0; k < L; ++k)
    {
        r.Need(32, "a leaf record runs past the end");
        TCollisionNode& node = nodes[size_t(k)];
        r.Copy(&node.box, 24);
        const int32_t attribute = r.Int("a leaf record runs past the end");
        const int32_t n = r.Int("a leaf record runs past the end");
        if (n < 3)
            Refuse(name, "a leaf has fewer than 3 corners");
        // Tested before anything is written, because n comes from the asset and could run past the
        // array.
        if (int64_t(write) + 2 + n > int64_t(indices.size()))
            Refuse(name, "the leaves hold more corners than the corner total");
        r.Need(int64_t(n) * 4, "a leaf record runs past the end");
        node.leafStart = write;
        node.polygonAt = -1;  // placed once every leaf is read
        node.first = node.second = nullptr;
        indices[size_t(write)] = attribute;
        indices[size_t(write) + 1] = n;
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t index = r.Int("a leaf record runs past the end");
            // BuildPolygon and Triangulate use these indices without a test, so a bad one has to
            // be refused here.
            if (index < 0 || index >= V)
                Refuse(name, "a leaf names a vertex out of range");
            indices[size_t(write) + 2 + size_t(i)] = index;
        }
        write += n + 2;
        if (n > largest)
            largest = n;
    }
    if (write != int32_t(indices.size()))
        Refuse(name, "the corner total is not the sum of the leaves' corners");
    for (int32_t k = L; k < N; ++k)
    {
        r.Need(32, "an inner node record runs past the end");
        TCollisionNode& node = nodes[size_t(k)];
        r.Copy(&node.box, 24);
        const int32_t a = r.Int("an inner node record runs past the end");
        const int32_t b = r.Int("an inner node record runs past the end");
        // -1 stands for no child. A child may come before or after its parent in the array, so the
        // order of the records does not rule out a cycle and the walk below has to.
        if (a < -1 || a >= N || b < -1 || b >= N)
            Refuse(name, "an inner node names a child out of range");
        node.leafStart = -1;
        node.polygonAt = -1;
        // These point into the temporary vector, which must not change size from here on; they are
        // redirected to m_pNodes when the nodes are copied.
        node.first = a >= 0 ? &nodes[size_t(a)] : nullptr;
        node.second = b >= 0 ? &nodes[size_t(b)] : nullptr;
    }
    const int32_t root = r.Int("the root index is missing");
    if (N > 0 && (root < 0 || root >= N))
        Refuse(name, "the root index is out of range");

    // One walk from the root: a node met again while it is still on the path closes a cycle.
    if (N > 0)
    {
        // The path is kept in a vector rather than in recursive calls, so a deep tree cannot
        // exhaust the call stack. Nodes that the root does not reach are not visited here.
        std::vector<uint8_t> state(static_cast<size_t>(N), 0);  // 0 new, 1 on the path, 2 done
        std::vector<std::pair<int32_t, int32_t>> path;  // node, next child to enter
        std::vector<int32_t> finished;                  // children before their parents
        path.emplace_back(root, 0);
        state[size_t(root)] = 1;
        while (!path.empty())
        {
            auto& [at, child] = path.back();
            const TCollisionNode& node = nodes[size_t(at)];
            const TCollisionNode* next = child == 0 ? node.first : (child == 1 ? node.second : nullptr);
            if (child >= 2)
            {
                state[size_t(at)] = 2;
                finished.push_back(at);
                path.pop_back();
                continue;
            }
            // Stepped before the push below, since emplace_back may move the path's storage and
            // leave at and child dangling.
            ++child;
            if (!next)
                continue;
            const int32_t ni = int32_t(next - nodes.data());
            if (state[size_t(ni)] == 1)
                Refuse(name, "the node tree has a cycle");
            if (state[size_t(ni)] == 0)
            {
                state[size_t(ni)] = 1;
                path.emplace_back(ni, 0);
            }
        }
        // A shared child is walked once for every way down to it: nodes that share a chain of
        // children make a walk that never ends. Visits are counted parents first and held to a few
        // per node.
        const int64_t limit = 2 * int64_t(N) + 2;
        std::vector<int64_t> visits(static_cast<size_t>(N), 0);
        visits[size_t(root)] = 1;
        int64_t total = 0;
        // Children finish before their parents, so in reverse a node's count is complete when it
        // is read. In a chain of 4 nodes where each names the next as both children, the visits
        // are 1, 2, 4 and 8; the total of 15 exceeds the limit of 10 and the mesh is refused.
        for (auto it = finished.rbegin(); it != finished.rend(); ++it)
        {
            const TCollisionNode& node = nodes[size_t(*it)];
            const int64_t v = visits[size_t(*it)];
            total += v;
            if (total > limit)
                Refuse(name, "the node tree shares its nodes too often");
            for (const TCollisionNode* next : {node.first, node.second})
                if (next)
                    visits[size_t(next - nodes.data())] += v;
        }
    }

    // The leaves' polygons, one record after another: at most 7 bytes for every byte of the corners
    // read, checked to stay within the offsets' range.
    int64_t polygonBytes = 0;
    for (int32_t k = 0; k < L; ++k)
    {
        // The cast cannot overflow: the sum so far was checked against INT32_MAX when the leaf
        // before was added.
        nodes[size_t(k)].polygonAt = int32_t(polygonBytes);
        polygonBytes += int64_t(TCollisionPolygon::Bytes(indices[size_t(nodes[size_t(k)].leafStart) + 1]));
        if (polygonBytes > INT32_MAX)
            Refuse(name, "the leaves' polygons take too many bytes");
    }

    // Everything checked: take the arrays.
    m_vertexCount = V;
    m_nodeCount = N;
    // At least one element is requested, since malloc may return null for 0 bytes and an empty
    // mesh would then look like a failed allocation.
    m_pVertices = static_cast<Vec3*>(std::malloc(sizeof(Vec3) * size_t(V > 0 ? V : 1)));
    m_pIndices = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (indices.size() > 0 ? indices.size() : 1)));
    m_pNodes = static_cast<TCollisionNode*>(std::malloc(sizeof(TCollisionNode) * size_t(N > 0 ? N : 1)));
    m_pPolygons = static_cast<uint8_t*>(std::malloc(size_t(polygonBytes > 0 ? polygonBytes : 1)));
    if (!m_pVertices || !m_pIndices || !m_pNodes || !m_pPolygons)
        dbg_OutOfMemory(long(sizeof(TCollisionNode) * size_t(N) + size_t(polygonBytes)));
    if (V > 0)
        std::memcpy(m_pVertices, vertices.data(), sizeof(Vec3) * size_t(V));
    if (!indices.empty())
        std::memcpy(m_pIndices, indices.data(), sizeof(int32_t) * indices.size());
    // BuildPolygon reads m_pVertices and m_pIndices, so both must be filled by now.
    for (int32_t k = 0; k < L; ++k)
        BuildPolygon(nodes[size_t(k)].leafStart,
                     reinterpret_cast<TCollisionPolygon*>(m_pPolygons + nodes[size_t(k)].polygonAt));
    for (int32_t k = 0; k < N; ++k)
    {
        TCollisionNode node = nodes[size_t(k)];
        // The distance from the start of the vector is the node's index, which holds equally in
        // m_pNodes.
        if (node.first)
            node.first = m_pNodes + (node.first - nodes.data());
        if (node.second)
            node.second = m_pNodes + (node.second - nodes.data());
        m_pNodes[k] = node;
    }
    m_pRoot = N > 0 ? m_pNodes + root : nullptr;

    // The buffer is replaced when this mesh has a polygon with more corners than any live one, or
    // when there is no buffer yet. Its contents are not carried over, so polygon pointers into the
    // old one become invalid.
    if (largest > s_LargestCorners || !s_pPolygonScratch)
    {
        if (largest > s_LargestCorners)
            s_LargestCorners = largest;
        std::free(s_pPolygonScratch);
        s_pPolygonScratch = static_cast<uint8_t*>(std::malloc(TCollisionPolygon::Bytes(s_LargestCorners)));
        if (!s_pPolygonScratch)
            dbg_OutOfMemory(long(TCollisionPolygon::Bytes(s_LargestCorners)));
    }
    // Grown but not shrunk here, since a larger mesh that is still loaded needs its own size.
    if (s_WalkStack.size() < size_t(N) + 1)
        s_WalkStack.resize(size_t(N) + 1);
    ++s_LiveMeshes;
}

TCollisionMesh::~TCollisionMesh()
{
    if (m_debugTexture && m_pTextureOwner)
        m_pTextureOwner->ReleaseTexture(m_debugTexture);
    std::free(m_pNodes);
    std::free(m_pPolygons);
    std::free(m_pIndices);
    std::free(m_pVertices);
    // With the last mesh the shared buffers go too, and the largest corner count returns to 0 so
    // that the next mesh sizes them afresh. The swap frees the vector's memory, which clear would
    // keep.
    if (--s_LiveMeshes <= 0)
    {
        s_LiveMeshes = 0;
        std::free(s_pPolygonScratch);
        s_pPolygonScratch = nullptr;
        s_LargestCorners = 0;
        std::vector<TCollisionNode*>().swap(s_WalkStack);
    }
    if (m_pAttribute && g_pAttributeIndexFactory)
        g_pAttributeIndexFactory->Destroy(m_pAttribute);
}

// Builds the polygon again from the leaf's words into the shared scratch buffer. The next
// GetPolygon or CopyPolygon, on this or another mesh, overwrites it. leafStart must be that of a
// leaf, not the -1 of an inner node.
TCollisionPolygon* TCollisionMesh::GetPolygon(int32_t leafStart) const
{
    TCollisionPolygon* poly = reinterpret_cast<TCollisionPolygon*>(s_pPolygonScratch);
    BuildPolygon(leafStart, poly);
    return poly;
}

// Gives the caller a polygon it may write to while the stored one stays unchanged. The copy fits
// because the scratch buffer is sized for the largest polygon of the live meshes.
TCollisionPolygon* TCollisionMesh::CopyPolygon(const TCollisionNode* leaf) const
{
    const TCollisionPolygon* ready = LeafPolygon(leaf);
    std::memcpy(s_pPolygonScratch, ready, TCollisionPolygon::Bytes(ready->count));
    return reinterpret_cast<TCollisionPolygon*>(s_pPolygonScratch);
}

void TCollisionMesh::BuildPolygon(int32_t leafStart, TCollisionPolygon* poly) const
{
    const uint32_t attribute = uint32_t(m_pIndices[leafStart]);
    const int32_t n = m_pIndices[leafStart + 1];
    const int32_t* idx = m_pIndices + leafStart + 2;
    poly->normal = UnitNewell(m_pVertices, idx, n);
    poly->count = n;
    TCollisionCorner* c = poly->Corners();
    for (int32_t i = 0; i < n; ++i)
    {
        c[i].corner = m_pVertices[idx[i]];
        // Edge cross normal points out of a convex polygon, in its plane: the edge (1,0,0) with
        // the normal (0,0,1) gives (0,-1,0), away from a triangle that lies above that edge. The
        // last corner's edge closes back to corner 0.
        const Vec3 e = CrossProduct(m_pVertices[idx[i + 1 < n ? i + 1 : 0]] - c[i].corner, poly->normal);
        const float l = e.Length();
        c[i].edgeNormal = l > 0.0f ? e * (1.0f / l) : Vec3{0, 0, 0};
        c[i].scratch = 0.0f;
    }
    poly->SetAttribute(attribute);
}

// Cuts the polygon into a fan from corner 0, which fits a convex one, and links the triangles last
// first: a quad gives (0,2,3) and then (0,1,2). The nodes come from g_TrianglePool and the caller
// returns them with col_FreeTriangles.
TCollisionTriangle* TCollisionMesh::Triangulate(int32_t leafStart) const
{
    const uint32_t attribute = uint32_t(m_pIndices[leafStart]);
    const int32_t n = m_pIndices[leafStart + 1];
    const int32_t* idx = m_pIndices + leafStart + 2;
    if (n < 3)
        return nullptr;
    const Vec3 normal = UnitNewell(m_pVertices, idx, n);
    TCollisionTriangle* chain = nullptr;
    for (int32_t k = 1; k <= n - 2; ++k)
    {
        TCollisionTriangle* t = static_cast<TCollisionTriangle*>(g_TrianglePool.Take());
        // The low 16 bits are the slot number that TSurfaceAttributeIndex::Get looks up.
        t->attribute = int32_t(attribute & 0xFFFFu);
        t->a = m_pVertices[idx[0]];
        t->b = m_pVertices[idx[k]];
        t->c = m_pVertices[idx[k + 1]];
        t->normal = normal;
        t->next = chain;
        chain = t;
    }
    return chain;
}

// Returns the triangles of the leaves that Walk reports for box. They are neither clipped nor
// tested one by one, so some may lie outside it. Null means none, and the caller frees the list
// with col_FreeTriangles.
TCollisionTriangle* TCollisionMesh::GetTrianglesInBox(const AABox& box) const
{
    TCollisionTriangle* list = nullptr;
    Walk(box, [&](const TCollisionNode* leaf) {
        TCollisionTriangle* chain = Triangulate(leaf->leafStart);
        if (!chain)
            return;
        TCollisionTriangle* tail = chain;
        while (tail->next)
            tail = tail->next;
        tail->next = list;
        list = chain;
    });
    return list;
}

void col_FreeTriangles(TCollisionTriangle** list)
{
    TCollisionTriangle* t = *list;
    while (t)
    {
        // Read before Give, because the pool links its free nodes through their first word and may
        // overwrite the triangle.
        TCollisionTriangle* next = t->next;
        g_TrianglePool.Give(t);
        t = next;
    }
    *list = nullptr;
}

// Gives 0 for a segment of length 0.01 or less, or one whose length is not finite, and at least 1
// otherwise. Length 10 gives 0.7 and so 1 piece, 60 gives 1.7 and so 2, and 100 gives 2.5, which
// rounds to the even 2.
int32_t TCollisionMesh::LinePieces(const Vec3& start, const Vec3& end)
{
    const Vec3 d = end - start;
    const float l2 = d.LengthSq();
    if (!(l2 > 0.0001f) || !std::isfinite(l2))
        return 0;
    // About 50 units a piece, the count rounded half to even. A segment long enough to need more than
    // a million pieces is still cut into a million.
    const float k = std::nearbyint(std::sqrt(l2) * 0.02f + 0.5f);
    return k > 1000000.0f ? 1000000 : int32_t(k);
}

// Cuts the line into pieces and walks the tree with a small box for each, where one box around a
// long slanted line would take in far more leaves. Pieces run from start to end, so the first one
// with a hit ends the search.
TCollisionHit TCollisionMesh::LineTest(const Vec3& start, const Vec3& end, bool oneSided) const
{
    TCollisionHit hit = col_NoHit();
    const int32_t k = LinePieces(start, end);
    if (k == 0)
        return hit;
    const Vec3 step = (end - start) * (1.0f / float(k));
    const Vec3 half = AbsVec(step * 0.5f) * 1.02f;
    for (int32_t i = 0; i < k; ++i)
    {
        // Both ends are computed from start, not added up, so rounding does not build up and one
        // piece ends exactly where the next begins.
        const Vec3 a = start + step * float(i);
        const Vec3 b = start + step * float(i + 1);
        const AABox box{start + step * (float(i) + 0.5f), half};
        Walk(box, [&](const TCollisionNode* leaf) {
            const TCollisionPolygon* poly = LeafPolygon(leaf);
            if (oneSided)
                col_SegmentPolygonFront(a, b, poly, &hit);
            else
                col_SegmentPolygon(a, b, poly, &hit, 0);
        });
        if (hit.m_kind == COL_HIT_IMPACT)
        {
            // The fraction is turned from a share of the piece into a share of the line: 0.5
            // within piece 2 of 4 becomes (2 + 0.5) / 4 = 0.625.
            hit.m_fraction = (float(i) + hit.m_fraction) / float(k);
            break;
        }
    }
    return hit;
}

// Uses one box around the whole motion, widened by radius on each side, so the fraction already
// refers to the full path and needs no conversion. Long sweeps are not cut into pieces as in
// LineTest and can reach many leaves.
TCollisionHit TCollisionMesh::SphereSweep(const Vec3& start, const Vec3& end, float radius) const
{
    TCollisionHit hit = col_NoHit();
    const Vec3 r{radius, radius, radius};
    const AABox box{(start + end) * 0.5f, AbsVec((end - start) * 0.5f) + r};
    Walk(box, [&](const TCollisionNode* leaf) {
        col_SphereSweepPolygonBest(start, end, radius, CopyPolygon(leaf), &hit);
    });
    return hit;
}
