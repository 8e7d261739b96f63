#pragma once
// The convex collision shape of a rigid body: a hull (vertices, faces, edges with outward normals),
// optional spheres and optional probe segments, in the body's model frame.
#include <cstdint>

#include "library/collision/TCollisionHit.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class TBreakableObject;
class TCollisionMesh;

struct TCollisionSphere
{
    Vec3 centre;
    float radius;
};

struct TCollisionEdge
{
    int32_t a;
    int32_t b;
};

// An edge-against-polygon-edge contact held until the pass ends, so that the two polygons sharing a
// mesh edge give one contact.
struct TPendingEdge
{
    Vec3 point;
    Vec3 normal;
    Vec3 polygonNormal;
    float fraction;
    uint32_t feature;
    TPendingEdge* next;
};

// Largest corner count of a shape face; the face tests copy corners into buffers of this size.
constexpr int32_t COL_MAX_FACE_CORNERS = 8;

// The rigid-body header that precedes a shape block in ".dcol" files and the body blocks of hierarchy
// files.
struct TBodyBlockHeader
{
    float mass;
    Vec3 dimensions;
    int32_t reserved;
    Vec3 centreOfMass;
};
constexpr int32_t COL_BODY_HEADER_SIZE = 32;

class TCollisionShape
{
public:
    // A shape block of size bytes, checked against its size; owner names the asset in the refusal.
    TCollisionShape(const void* block, int32_t size, const char* owner);
    // A stand-alone shape asset, loaded by name.
    explicit TCollisionShape(const char* assetName);
    // The wheel ring: 8 spheres of radius width/2 on a circle in the y-z plane.
    TCollisionShape(float radius, float width);
    // Deep copy; the copy has no name and its base box is the source's current box.
    explicit TCollisionShape(const TCollisionShape& source);
    ~TCollisionShape();
    TCollisionShape& operator=(const TCollisionShape&) = delete;

    // Reads a rigid-body block (header, then the shape block): the header into header, the shape
    // returned new. A header under 32 bytes or a mass that is not finite and above 0 is refused.
    static TCollisionShape* FromBodyBlock(const void* data, int32_t size, const char* owner, TBodyBlockHeader* header);

    void AddProbe(const Vec3& start, const Vec3& end);

    // Face walking: words of the face at word offset at (normal, count, indices).
    Vec3 FaceNormal(int32_t at) const;
    int32_t FaceCorners(int32_t at) const { return m_pFaces[at + 3]; }
    const int32_t* FaceIndices(int32_t at) const { return m_pFaces + at + 4; }
    int32_t NextFace(int32_t at) const { return at + 4 + m_pFaces[at + 3]; }
    int32_t FaceWordCount() const;

    // --- contact passes ---
    void PrepareWorldTest(const Mat34& start, const Mat34& end);
    TCollisionHit* CollideStaticMesh(TCollisionMesh* mesh, bool resting);
    TCollisionHit* CollideMovingMesh(TCollisionMesh* mesh, const Mat34& start, const Mat34& end, bool resting);
    // The object's colliding pieces; call after PrepareWorldTest with the same transforms. Normals of the
    // corner-against-face contacts point out of this shape; the dynamics turns them.
    TCollisionHit* CollideBreakable(TBreakableObject* object, const Mat34& start, const Mat34& end, bool resting);
    TCollisionHit* Collide(TCollisionShape* other, const Mat34& start, const Mat34& end, const Mat34& otherStart,
                           const Mat34& otherEnd, bool resting);

    // --- queries and deformation ---
    bool ContainsSphere(const Pose& pose, const Vec3& point, float radius) const;
    bool SegmentHitsBox(const Vec3& start, const Vec3& end, float margin, const Pose& pose) const;
    TCollisionHit ClosestBoxPoint(const Vec3& point, const Pose& pose) const;
    void SegmentHitsFaces(const Vec3& start, const Vec3& end, const Pose& pose) const;
    TCollisionHit FindNearestSegmentHit(const Vec3& start, const Vec3& end, const Pose& pose) const;
    void Crush(int32_t axis, bool side);
    void Bend(float ax, float ay, float az, const Vec3& pivot, float referenceZ, const TCollisionShape& source);
    void Scale(float factor);
    int32_t FindVertexNear(float x, float y, float z, float radius) const;
    int32_t FirstProbeAtVertex(float x, float y, float z, float radius);
    int32_t NextProbeAtVertex();

    // Draws faces and spheres in the renderer's current world matrix.
    void DebugDraw();

    // --- fields ---
    TString m_name;
    AABox m_localBox;
    int32_t m_probeVertex;
    int32_t m_probeScan;
    AABox m_baseBox;
    int32_t m_hullVertexCount;
    int32_t m_vertexCount;
    int32_t m_sphereCount;
    int32_t m_faceCount;
    int32_t m_edgeCount;
    int32_t m_probeCount;
    Vec3* m_pVertices;
    TCollisionSphere* m_pSpheres;
    int32_t* m_pFaces;
    TCollisionEdge* m_pEdges;
    Vec3* m_pEdgeNormals;
    TCollisionEdge* m_pProbes;
    Mat34 m_startTransform;
    Mat34 m_endTransform;

private:
    void Clear();
    // The arrays the shape owns, freed (a shape whose parse failed frees what the parse had made).
    void FreeArrays();
    void Parse(const uint8_t* block, int32_t size, const char* owner);
    void JoinScratch();
    void LeaveScratch();
    // Face normals by Newell's method and edge normals from the faces that hold each edge.
    void RecomputeNormals();
    // Probe, face and edge passes of CollideStaticMesh at one polygon.
    void CollideWithPolygon(const struct TCollisionPolygon* poly, const AABox& leafBox, bool resting);
    // Every pass of CollideBreakable at one piece; centre is the shape's box centre at the start and
    // cornerMove takes a fixed world point to where it moves as seen from the shape's start pose.
    void CollideWithPiece(struct TCollisionPolygon* poly, const AABox& nodeBox, const Vec3& centre,
                          const Mat34& cornerMove, bool resting);
};

// The scratch shared by every shape, sized for the largest shape alive.
struct TShapeScratch
{
    int32_t liveShapes;
    Vec3* positions;
    int32_t positionCapacity;
    bool edgesExist;
    int32_t edgeCapacity;
    Vec3* edgeStart;   // collected edges: first end at the start of the step
    Vec3* edgeEnd;     // second end at the start
    Vec3* edgeMove;    // unused by the single-shape passes; kept with the others
    int32_t* edgeOwner;
    TPendingEdge** pending;
    AABox* edgeBounds;
};
extern TShapeScratch g_ShapeScratch;

// Frees the work arrays of shape-against-shape passes (with the rest of the scratch).
void col_FreeCollideScratch();

// A shape that is refused names this text.
[[noreturn]] void col_RefuseBlock(const char* owner, const char* why);
