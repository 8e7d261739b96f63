#pragma once
// The shard emitter (triangles of broken things flying off under gravity), as the car's body damage,
// the breakables and the skinned models see it. The effects module's TShardEmitter derives from it;
// the level's load creates the one object, and until then g_pShardEmitter is null and callers test it
// first.
//
// Every break takes a parameter block of five floats: the base speed along the direction, the range of
// the random speed added to each axis, a third value no break reads, the factor of the push vector
// (times one random draw) and the largest spin in radians a second. Nothing breaks without a texture.
#include <cstdint>

#include "library/math/MathTypes.h"

struct TMeshRecord;
struct TTextureRecord;

class TShardEmitterBase
{
public:
    virtual ~TShardEmitterBase() = default;

    // One shard per triangle of a mesh record of indexed triangles (a damage node swinging open: the
    // body damage passes 1.0, 5.0, 1.5, 0 and 2 pi), its corners scaled about each triangle's centre,
    // placed by the model matrix.
    virtual void ShatterMesh(const TMeshRecord* mesh, const float* params, const Mat34& model, const Vec3& direction,
                             const Vec3& push, TTextureRecord* texture, float scale) = 0;

    // Three to seven shards per triangle of one polygon (a fan) laid out in the vertex format of the
    // flags: its vertex count first when the flags count polygons, a face normal after it when they
    // say so, then per vertex the position and the attributes of the format. The breakables pass 0x49.
    virtual void ShatterPolygons(uint32_t formatFlags, const void* polygon, const float* params, const Mat34& model,
                                 const Vec3& direction, const Vec3& push, TTextureRecord* texture, float scale) = 0;

    // One shard per polygon of a skin's part block (seven header words, the polygon count, the
    // polygons) at the pose of the bone matrices (the skinned models pass 1.5, 4.0, 2.0, 3.0, 3.0).
    virtual void ShatterSkinnedMesh(const void* partBlock, const Mat44* bones, const float* params, const Mat34& model,
                                    const Vec3& direction, const Vec3& push, TTextureRecord* texture) = 0;
};

// The program's shard emitter; null when absent.
extern TShardEmitterBase* g_pShardEmitter;
