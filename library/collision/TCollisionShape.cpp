/*
 * Builds a rigid body's collision shape from a binary block, wheel dimensions or another shape,
 * and rederives its normals from its current vertices. Each constructor runs Clear first, so that
 * every pointer is null, then fills the arrays and calls JoinScratch last. JoinScratch counts the
 * shape in g_ShapeScratch and enlarges the work arrays there, which all shapes share; the
 * destructor undoes the count, and the last shape to go frees them. Parse refuses bad input by
 * throwing, and the constructor that called it then frees whatever arrays were already made.
 */
#include "library/collision/TCollisionShape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/collision/CollisionReaderInternal.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"

TShapeScratch g_ShapeScratch = {};

namespace
{
// Memory comes from malloc and is left uninitialised, because the arrays are released with free
// and AddProbe resizes some with realloc. T must therefore be a plain type that can be copied as
// bytes. A count of zero or less gives null.
template <typename T>
T* AllocArray(int64_t count)
{
    if (count <= 0)
        return nullptr;
    const size_t bytes = size_t(count) * sizeof(T);
    T* p = static_cast<T*>(std::malloc(bytes));
    if (!p)
        dbg_OutOfMemory(long(bytes));
    return p;
}

template <typename T>
T* CopyArray(const T* src, int64_t count)
{
    // A count of zero yields null, so an absent source array is never read.
    T* p = AllocArray<T>(count);
    if (p)
        std::memcpy(p, src, size_t(count) * sizeof(T));
    return p;
}

// The old contents are dropped, not carried over, so nothing may expect positions to survive the
// creation of a shape or an added probe. Capacity never shrinks here.
void GrowPositions(int32_t need)
{
    TShapeScratch& s = g_ShapeScratch;
    if (need < 16)
        need = 16;
    if (s.positionCapacity < need)
    {
        std::free(s.positions);
        s.positions = AllocArray<Vec3>(need);
        s.positionCapacity = need;
    }
}

void FreeEdgeScratch()
{
    TShapeScratch& s = g_ShapeScratch;
    std::free(s.edgeStart);
    std::free(s.edgeEnd);
    std::free(s.edgeMove);
    std::free(s.edgeOwner);
    std::free(s.pending);
    std::free(s.edgeBounds);
    s.edgeStart = s.edgeEnd = s.edgeMove = nullptr;
    s.edgeOwner = nullptr;
    s.pending = nullptr;
    s.edgeBounds = nullptr;
    s.edgeCapacity = 0;
    s.edgesExist = false;
}

// Room is made for two entries per edge, so a shape with 12 edges needs 24. The arrays are
// replaced together and share one capacity. For a shape without edges need is 0 and the pointers
// stay null, which is why edgesExist, not a pointer, records that this has run.
void GrowEdges(int32_t edgeCount)
{
    TShapeScratch& s = g_ShapeScratch;
    const int32_t need = 2 * edgeCount;
    if (s.edgesExist && s.edgeCapacity >= need)
        return;
    FreeEdgeScratch();
    s.edgeStart = AllocArray<Vec3>(need);
    s.edgeEnd = AllocArray<Vec3>(need);
    s.edgeMove = AllocArray<Vec3>(need);
    s.edgeOwner = AllocArray<int32_t>(need);
    s.pending = AllocArray<TPendingEdge*>(need);
    // malloc leaves garbage, so each slot is nulled to mean that no contact is pending.
    for (int32_t i = 0; i < need; ++i)
        s.pending[i] = nullptr;
    s.edgeBounds = AllocArray<AABox>(need);
    s.edgeCapacity = need;
    s.edgesExist = true;
}

// A zero-length vector comes back as zero instead of being divided by zero, so a collapsed face
// gets a zero normal.
Vec3 Unit(const Vec3& v)
{
    const float l = v.Length();
    return l > 0.0f ? v * (1.0f / l) : Vec3{0, 0, 0};
}
}  // namespace

// Does not return: Parse relies on the throw to stop before a rejected count or index is used.
void col_RefuseBlock(const char* owner, const char* why)
{
    dbg_ThrowError("Bad collision shape in \"%s\": %s\n", owner ? owner : "", why);
}

void TCollisionShape::Clear()
{
    m_localBox = AABox{{0, 0, 0}, {0, 0, 0}};
    m_probeVertex = -1;
    m_probeScan = 0;
    m_baseBox = m_localBox;
    m_hullVertexCount = m_vertexCount = m_sphereCount = m_faceCount = m_edgeCount = m_probeCount = 0;
    m_pVertices = nullptr;
    m_pSpheres = nullptr;
    m_pFaces = nullptr;
    m_pEdges = nullptr;
    m_pEdgeNormals = nullptr;
    m_pProbes = nullptr;
    m_startTransform.SetIdentity();
    m_endTransform.SetIdentity();
}

void TCollisionShape::FreeArrays()
{
    std::free(m_pVertices);
    std::free(m_pSpheres);
    std::free(m_pFaces);
    std::free(m_pEdges);
    std::free(m_pEdgeNormals);
    std::free(m_pProbes);
}

// Reads in block order: box, spheres, vertices, faces, edge pairs, edge normals. Vertices must
// come before faces and edges, whose indices are checked against m_vertexCount.
void TCollisionShape::Parse(const uint8_t* block, int32_t size, const char* owner)
{
    // A negative size is treated as 0, so the first Need turns it down.
    TCollisionReader r{block, size < 0 ? 0 : size, 0, owner, col_RefuseBlock};
    r.Need(24, "the block is shorter than its box");
    r.Copy(&m_localBox, 24);
    m_sphereCount = r.Count(16, "the sphere count runs past the block");
    m_pSpheres = AllocArray<TCollisionSphere>(m_sphereCount);
    r.Copy(m_pSpheres, int64_t(m_sphereCount) * 16);
    m_vertexCount = r.Count(12, "the vertex count runs past the block");
    m_pVertices = AllocArray<Vec3>(m_vertexCount);
    r.Copy(m_pVertices, int64_t(m_vertexCount) * 12);
    // AddProbe later appends to the vertex array without changing this count, so hull vertices
    // remain those below m_hullVertexCount.
    m_hullVertexCount = m_vertexCount;

    m_faceCount = r.Count(16, "the face count runs past the block");
    // Faces vary in length, so the first pass only checks them and moves the cursor, and the whole
    // run is copied afterwards. A face is 12 bytes of normal, a 4-byte corner count and 4 bytes
    // per corner: a triangle takes 28 bytes, or 7 words.
    const int64_t facesAt = r.at;
    for (int32_t f = 0; f < m_faceCount; ++f)
    {
        r.Need(16, "a face runs past the block");
        r.at += 12;
        const int32_t n = r.Int("a face runs past the block");
        // The upper limit matters beyond loading: RecomputeNormals copies corners into a fixed
        // array of COL_MAX_FACE_CORNERS.
        if (n < 3 || n > COL_MAX_FACE_CORNERS)
            col_RefuseBlock(owner, "a face has fewer than 3 or more than 8 corners");
        r.Need(int64_t(n) * 4, "a face runs past the block");
        for (int32_t k = 0; k < n; ++k)
        {
            const int32_t index = r.Int("a face runs past the block");
            if (index < 0 || index >= m_vertexCount)
                col_RefuseBlock(owner, "a face names a vertex out of range");
        }
    }
    const int64_t faceWords = (r.at - facesAt) / 4;
    m_pFaces = AllocArray<int32_t>(faceWords);
    if (m_pFaces)
        std::memcpy(m_pFaces, block + facesAt, size_t(faceWords) * 4);

    // The 20 bytes per edge are 8 for the index pair and 12 for the normal, stored as two
    // consecutive arrays rather than interleaved.
    m_edgeCount = r.Count(20, "the edge count runs past the block");
    m_pEdges = AllocArray<TCollisionEdge>(m_edgeCount);
    r.Copy(m_pEdges, int64_t(m_edgeCount) * 8);
    for (int32_t e = 0; e < m_edgeCount; ++e)
        if (m_pEdges[e].a < 0 || m_pEdges[e].a >= m_vertexCount || m_pEdges[e].b < 0 || m_pEdges[e].b >= m_vertexCount)
            col_RefuseBlock(owner, "an edge names a vertex out of range");
    m_pEdgeNormals = AllocArray<Vec3>(m_edgeCount);
    r.Copy(m_pEdgeNormals, int64_t(m_edgeCount) * 12);
    m_baseBox = m_localBox;
}

TCollisionShape::TCollisionShape(const void* block, int32_t size, const char* owner)
{
    Clear();
    try
    {
        Parse(static_cast<const uint8_t*>(block), size, owner);
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the arrays must be freed here.
        // Those not yet made are still null from Clear, and freeing null does nothing.
        FreeArrays();
        throw;
    }
    // Joining only after a successful parse keeps liveShapes balanced, since a refused shape never
    // reaches LeaveScratch.
    JoinScratch();
}

TCollisionShape::TCollisionShape(const char* assetName)
{
    Clear();
    m_name = assetName;
    TBuffer bytes = GetAsset(assetName);
    try
    {
        Parse(bytes.GetData(), bytes.Size(), assetName);
    }
    catch (...)
    {
        FreeArrays();
        throw;
    }
    JoinScratch();
}

TCollisionShape::TCollisionShape(float radius, float width)
{
    Clear();
    // A zero in this entry is taken to mean that the tables have not been filled, so the first
    // wheel builds them before the loop reads them.
    if (g_pSinTable[64] == 0.0f)
        BuildSineTable();
    m_localBox = AABox{{0, 0, 0}, {width, 2.0f * radius, 2.0f * radius}};
    m_baseBox = m_localBox;
    m_sphereCount = 8;
    m_pSpheres = AllocArray<TCollisionSphere>(8);
    // The circle is pulled in by one sphere radius so that the spheres reach out exactly to the
    // wheel's radius. With radius 0.5 and width 0.2 the centres lie at 0.4 and each sphere adds
    // 0.1.
    const float ring = radius - width / 2.0f;
    for (int32_t i = 0; i < 8; ++i)
    {
        m_pSpheres[i].centre = Vec3{0.0f, ring * g_pCosTable[32 * i], ring * g_pSinTable[32 * i]};
        m_pSpheres[i].radius = width / 2.0f;
    }
    JoinScratch();
}

TCollisionShape::TCollisionShape(const TCollisionShape& source)
{
    Clear();
    m_localBox = source.m_localBox;
    m_baseBox = source.m_localBox;
    m_hullVertexCount = source.m_hullVertexCount;
    m_vertexCount = source.m_vertexCount;
    m_sphereCount = source.m_sphereCount;
    m_faceCount = source.m_faceCount;
    m_edgeCount = source.m_edgeCount;
    m_probeCount = source.m_probeCount;
    m_pVertices = CopyArray(source.m_pVertices, m_vertexCount);
    m_pSpheres = CopyArray(source.m_pSpheres, m_sphereCount);
    // The word count is taken from the source because this shape has no face data to walk yet.
    m_pFaces = CopyArray(source.m_pFaces, source.FaceWordCount());
    m_pEdges = CopyArray(source.m_pEdges, m_edgeCount);
    m_pEdgeNormals = CopyArray(source.m_pEdgeNormals, m_edgeCount);
    m_pProbes = CopyArray(source.m_pProbes, m_probeCount);
    JoinScratch();
}

TCollisionShape::~TCollisionShape()
{
    FreeArrays();
    m_name.Clear();
    LeaveScratch();
}

// The caller owns the returned shape. The header is written out before the shape block is parsed,
// so it is already filled if that parse throws.
TCollisionShape* TCollisionShape::FromBodyBlock(const void* data, int32_t size, const char* owner,
                                                TBodyBlockHeader* header)
{
    if (!data || size < COL_BODY_HEADER_SIZE)
        col_RefuseBlock(owner, "the body header is shorter than 32 bytes");
    const uint8_t* p = static_cast<const uint8_t*>(data);
    TBodyBlockHeader h;
    // Fields are copied one by one from their byte offsets, so data need not be aligned. They end
    // at 20 + 12 = 32, where the shape block starts.
    std::memcpy(&h.mass, p, 4);
    std::memcpy(&h.dimensions, p + 4, 12);
    std::memcpy(&h.reserved, p + 16, 4);
    std::memcpy(&h.centreOfMass, p + 20, 12);
    if (!std::isfinite(h.mass) || !(h.mass > 0.0f))
        col_RefuseBlock(owner, "the body's mass is not a finite number above 0");
    if (header)
        *header = h;
    return new TCollisionShape(p + COL_BODY_HEADER_SIZE, size - COL_BODY_HEADER_SIZE, owner);
}

// Walks every face, since lengths differ, and returns the offset just past the last one. A quad
// followed by a triangle gives 8 + 7 = 15.
int32_t TCollisionShape::FaceWordCount() const
{
    int32_t at = 0;
    for (int32_t f = 0; f < m_faceCount; ++f)
        at = NextFace(at);
    return at;
}

Vec3 TCollisionShape::FaceNormal(int32_t at) const
{
    Vec3 n;
    // The normal's floats are stored in an int32_t array, so their bytes are copied rather than
    // read through a cast pointer.
    std::memcpy(&n, m_pFaces + at, 12);
    return n;
}

void TCollisionShape::JoinScratch()
{
    ++g_ShapeScratch.liveShapes;
    GrowPositions(2 * (m_sphereCount + m_vertexCount));
    GrowEdges(m_edgeCount);
}

void TCollisionShape::LeaveScratch()
{
    TShapeScratch& s = g_ShapeScratch;
    // While any shape lives the scratch keeps its size, even if the largest shape has gone.
    if (--s.liveShapes > 0)
        return;
    s.liveShapes = 0;
    std::free(s.positions);
    s.positions = nullptr;
    s.positionCapacity = 0;
    FreeEdgeScratch();
    col_FreeCollideScratch();
}

// Adds two vertices after the existing ones and a probe that refers to them by index: with 8
// vertices the probe is {8, 9} and the count becomes 10. start and end must not refer into
// m_pVertices, because realloc may move that array before they are read.
void TCollisionShape::AddProbe(const Vec3& start, const Vec3& end)
{
    Vec3* vertices = static_cast<Vec3*>(std::realloc(m_pVertices, size_t(m_vertexCount + 2) * sizeof(Vec3)));
    if (!vertices)
        dbg_OutOfMemory(long(size_t(m_vertexCount + 2) * sizeof(Vec3)));
    m_pVertices = vertices;
    const int32_t first = m_vertexCount;
    m_pVertices[first] = start;
    m_pVertices[first + 1] = end;
    m_vertexCount += 2;

    TCollisionEdge* probes =
        static_cast<TCollisionEdge*>(std::realloc(m_pProbes, size_t(m_probeCount + 1) * sizeof(TCollisionEdge)));
    if (!probes)
        dbg_OutOfMemory(long(size_t(m_probeCount + 1) * sizeof(TCollisionEdge)));
    m_pProbes = probes;
    m_pProbes[m_probeCount++] = TCollisionEdge{first, first + 1};

    // The extra vertices raise the position need by four entries. m_localBox then grows to hold
    // the probe, while m_baseBox keeps its earlier extent.
    GrowPositions(2 * (m_sphereCount + m_vertexCount));
    m_localBox.AddPoint(start);
    m_localBox.AddPoint(end);
}

// Faces go first, because the edge pass sums the normals just written.
void TCollisionShape::RecomputeNormals()
{
    Vec3 corners[COL_MAX_FACE_CORNERS];
    for (int32_t f = 0, at = 0; f < m_faceCount; ++f, at = NextFace(at))
    {
        const int32_t n = FaceCorners(at);
        const int32_t* idx = FaceIndices(at);
        Vec3 nn{0, 0, 0};
        for (int32_t i = 0; i < n && i < COL_MAX_FACE_CORNERS; ++i)
            corners[i] = m_pVertices[idx[i]];
        for (int32_t i = 0; i < n; ++i)
        {
            // Each side adds its share to a vector whose length is twice the face's area, so no
            // single corner decides the direction and slightly bent faces still work. The unit
            // square (0,0), (1,0), (1,1), (0,1) in the x-y plane sums to (0, 0, 2), which becomes
            // (0, 0, 1).
            const Vec3& a = corners[i];
            const Vec3& b = corners[(i + 1) % n];
            nn.x += (a.y - b.y) * (a.z + b.z);
            nn.y += (a.z - b.z) * (a.x + b.x);
            nn.z += (a.x - b.x) * (a.y + b.y);
        }
        nn = Unit(nn);
        std::memcpy(m_pFaces + at, &nn, 12);
    }
    for (int32_t e = 0; e < m_edgeCount; ++e)
    {
        const int32_t va = m_pEdges[e].a;
        const int32_t vb = m_pEdges[e].b;
        Vec3 sum{0, 0, 0};
        for (int32_t f = 0, at = 0; f < m_faceCount; ++f, at = NextFace(at))
        {
            const int32_t n = FaceCorners(at);
            const int32_t* idx = FaceIndices(at);
            for (int32_t i = 0; i < n; ++i)
            {
                const int32_t p = idx[i];
                const int32_t q = idx[(i + 1) % n];
                // Neighbouring faces usually run along a shared edge in opposite directions, so
                // both orders match.
                if ((p == va && q == vb) || (p == vb && q == va))
                {
                    sum += FaceNormal(at);
                    // One match is enough, so a face counts once per edge.
                    break;
                }
            }
        }
        // Face normals are unit length, so faces weigh equally whatever their area: (0, 0, 1) and
        // (1, 0, 0) give about (0.707, 0, 0.707). An edge found in no face gets a zero normal.
        m_pEdgeNormals[e] = Unit(sum);
    }
}
