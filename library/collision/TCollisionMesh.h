#pragma once
// A static collision mesh: convex polygons in a tree of axis-aligned boxes, with the line test, the
// moving-sphere test and the triangles inside a box. Level geometry and animated props own them.
#include <cstdint>
#include <vector>

#include "library/collision/BoxTreeWalk.h"
#include "library/collision/CollisionTests.h"
#include "library/collision/TCollisionHit.h"
#include "library/foundation/TBuffer.h"
#include "library/math/MathTypes.h"

class TSurfaceAttributeIndex;
struct TTextureRecord;

struct TCollisionNode
{
    AABox box;
    int32_t leafStart;  // position of the leaf record in m_pIndices; -1 for an inner node
    TCollisionNode* first;
    TCollisionNode* second;
};

struct TCollisionTriangle
{
    int32_t attribute;
    Vec3 a;
    Vec3 b;
    Vec3 c;
    Vec3 normal;
    TCollisionTriangle* next;
};

class TCollisionMesh
{
public:
    // Loads the descriptor (the mesh asset's name, then optionally the attribute's name) and the mesh.
    explicit TCollisionMesh(const char* descriptorName);
    // A mesh from the bytes of a mesh asset, checked; name names it in a refusal. The attribute index is
    // taken over (may be null).
    TCollisionMesh(const TBuffer& meshAsset, const char* name, TSurfaceAttributeIndex* attribute);
    ~TCollisionMesh();
    TCollisionMesh(const TCollisionMesh&) = delete;
    TCollisionMesh& operator=(const TCollisionMesh&) = delete;

    // The leaf as a polygon in the module's polygon scratch (valid until the next call).
    TCollisionPolygon* GetPolygon(int32_t leafStart) const;
    TCollisionTriangle* Triangulate(int32_t leafStart) const;
    TCollisionTriangle* GetTrianglesInBox(const AABox& box) const;
    TCollisionHit LineTest(const Vec3& start, const Vec3& end, bool oneSided) const;
    TCollisionHit SphereSweep(const Vec3& start, const Vec3& end, float radius) const;
    void DebugDraw(uint32_t colour);

    // Calls visit(node) for every leaf whose box overlaps box, node first, then the first child's
    // subtree, then the second child's.
    template <typename Visit>
    void Walk(const AABox& box, Visit&& visit) const;

    // Pieces a line test cuts a segment into (0 for one too short to test).
    static int32_t LinePieces(const Vec3& start, const Vec3& end);

    int32_t NodeCount() const { return m_nodeCount; }
    static int32_t LiveMeshes();
    static int32_t LargestCorners();

    TSurfaceAttributeIndex* m_pAttribute;
    TCollisionNode* m_pRoot;
    int32_t* m_pIndices;
    Vec3* m_pVertices;
    TCollisionNode* m_pNodes;
    TTextureRecord* m_debugTexture;

private:
    void Load(const TBuffer& meshAsset, const char* name);
    // The walk's stack of second children, shared by every mesh and sized at load for the deepest tree.
    static std::vector<TCollisionNode*>& WalkStack();

    int32_t m_nodeCount;
    int32_t m_vertexCount;
    class TRender* m_pTextureOwner;
};

void col_FreeTriangles(TCollisionTriangle** list);

template <typename Visit>
void TCollisionMesh::Walk(const AABox& box, Visit&& visit) const
{
    col_WalkBoxTree(m_pRoot, box, WalkStack(), [&](const TCollisionNode* node) {
        if (node->leafStart >= 0)
            visit(node);
    });
}
