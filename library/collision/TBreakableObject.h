#pragma once
// The breakable-object interface the collision passes and the dynamics see: the object's box tree of
// pieces, each piece's flags, polygon and damage state.
#include <cstdint>

#include "library/collision/TCollisionHit.h"
#include "library/math/MathTypes.h"

struct TCollisionPolygon;
struct TTextureRecord;

// What collision and dynamics use of a breakable object: the piece-wise mesh that cracks and breaks.
// The object itself lives with the level objects; it reaches the dynamics' breakable list through
// TBreakableCollision's loader.
struct TBreakableNode
{
    AABox box;
    int32_t piece;  // -1 for an inner node
    TBreakableNode* first;
    TBreakableNode* second;
};

// A piece's vertex as the breakable draws it (vertex format 0x49): position x, y, z, packed colour, u, v.
constexpr int32_t BREAKABLE_VERTEX_WORDS = 6;
constexpr int32_t BREAKABLE_VERTEX_U = 4;  // u, then v

// State word: low byte 1 intact, 2 cracked, 3 broken; bits 8 and 9 flags of the breakable mesh.
struct TBreakablePieceState
{
    int32_t typeIndex;
    uint32_t state;
    int32_t vertexCount;
    float* vertices;  // BREAKABLE_VERTEX_WORDS words a vertex
};

struct TBreakableType
{
    int32_t kind;  // 2 or 3
    float crackSpeed;
    float breakSpeed;
    float debris;
    int32_t sound;  // sample; -1 for none
    // The pieces' texture, which their shards are drawn with; none breaks into no shards.
    TTextureRecord* texture = nullptr;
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
