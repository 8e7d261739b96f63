#pragma once
// The level's collidable geometry in two global lists: static collision meshes and breakable objects.
// The dynamics step and the world queries walk them.
#include <cstdint>

#include "library/collision/TBreakableObject.h"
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

class TBreakableCollision
{
public:
    // The object from its descriptor through g_pBreakableLoader, then joins the list.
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

    TBreakableObject* m_pObject;
};
