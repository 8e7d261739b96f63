#pragma once
// The level's collidable geometry in two global lists: static collision meshes and breakable objects.
// The dynamics step and the world queries walk them.
#include <cstdint>

#include "library/collision/TCollisionHit.h"
#include "library/foundation/TPtrList.h"
#include "library/math/MathTypes.h"

class TCollisionMesh;
struct TCollisionTriangle;
struct TCollisionPolygon;

class TStaticCollision
{
public:
    // Builds the mesh from its descriptor and joins the list.
    explicit TStaticCollision(const char* descriptorName);
    // Takes over a mesh built elsewhere (an animated prop's, a test's) and joins the list.
    explicit TStaticCollision(TCollisionMesh* mesh);
    ~TStaticCollision();
    TStaticCollision(const TStaticCollision&) = delete;
    TStaticCollision& operator=(const TStaticCollision&) = delete;

    // Back into the list after Unregister; an entry already in it stays there once.
    void Register();
    void Unregister();

    static void DrawAll();
    static TCollisionHit LineTest(const Vec3& start, const Vec3& end, bool stopAtFirst, bool oneSided);
    static TCollisionHit SweepTest(const Vec3& start, const Vec3& end, float radius);
    // The union of every mesh's root box and the zero box at the origin.
    static AABox GetWorldBounds();
    // One chain of every mesh's triangles inside the box; the caller frees it (col_FreeTriangles).
    static TCollisionTriangle* CollectTriangles(const AABox& box);
    static TPtrList& GetList();

    TCollisionMesh* m_pMesh;
};

// What the dynamics uses of a breakable object: the piece-wise mesh that cracks and breaks. The object
// itself lives with the level objects; it reaches this list through TBreakableCollision's loader.
struct TBreakableNode
{
    AABox box;
    int32_t piece;  // -1 for an inner node
    TBreakableNode* first;
    TBreakableNode* second;
};

// State word: low byte 1 intact, 2 cracked, 3 broken; bits 8 and 9 flags of the breakable mesh.
struct TBreakablePieceState
{
    int32_t typeIndex;
    uint32_t state;
    int32_t vertexCount;
    float* vertices;  // per vertex: position, then texture coordinates
};

struct TBreakableType
{
    int32_t kind;  // 2 or 3
    float crackSpeed;
    float breakSpeed;
    float debris;
    int32_t sound;  // sample; -1 for none
};

// Pieces whose flag word carries this take part in collision.
constexpr uint32_t BREAKABLE_COLLIDES = 0x200;

class TBreakableObject
{
public:
    virtual ~TBreakableObject() = default;
    virtual void Draw() = 0;
    // Hits whose feature word is the struck piece; kind 1 when nothing is hit.
    virtual TCollisionHit LineTest(const Vec3& start, const Vec3& end) = 0;
    virtual TCollisionHit SweepTest(const Vec3& start, const Vec3& end, float radius) = 0;
    virtual TBreakableNode* GetRoot() = 0;
    virtual uint32_t GetPieceFlags(int32_t piece) = 0;
    // A colliding piece as a polygon whose attribute word identifies it (valid until the next call).
    virtual TCollisionPolygon* GetPiecePolygon(int32_t piece) = 0;
    virtual TBreakablePieceState* GetPieceState(int32_t piece) = 0;
    virtual const TBreakableType* GetType(int32_t typeIndex) = 0;
};

class TBreakableCollision
{
public:
    // The object from its descriptor through s_pfnLoadObject, then joins the list.
    explicit TBreakableCollision(const char* descriptorName);
    // Takes over an object made elsewhere and joins the list.
    explicit TBreakableCollision(TBreakableObject* object);
    ~TBreakableCollision();
    TBreakableCollision(const TBreakableCollision&) = delete;
    TBreakableCollision& operator=(const TBreakableCollision&) = delete;

    void Draw();
    static TCollisionHit LineTest(const Vec3& start, const Vec3& end, bool stopAtFirst);
    static TCollisionHit SweepTest(const Vec3& start, const Vec3& end, float radius);
    static TPtrList& GetList();

    // Filled by the level objects at start-up; with none a breakable descriptor cannot be loaded.
    static TBreakableObject* (*s_pfnLoadObject)(const char* descriptorName);

    TBreakableObject* m_pObject;
};
