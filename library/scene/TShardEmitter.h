#pragma once
// The shard emitter (flying triangle shards), as the skinned models see it. The effects module creates
// the one object; until then g_pShardEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TShardEmitter
{
public:
    virtual ~TShardEmitter() = default;

    // Throws triangle shards from the polygons of one part block of a skin file, posed by the bone
    // matrices. `params` points at five floats (the skinned models pass 1.5, 4.0, 2.0, 3.0, 3.0).
    virtual void EmitFromSkinPart(const void* partBlock, const Mat44* bones, const float* params, const Mat34& matrix,
                                  const void* velocityData, const Vec3& point, void* userData) = 0;

    // Shards of one broken polygon: vertexCount vertices laid out as vertexFlags says (0x49: position,
    // packed colour, u, v), posed by the transform, thrown with the velocity along the normal.
    virtual void SpawnPolygon(uint32_t vertexFlags, const float* vertices, int32_t vertexCount,
                              const Mat34& transform, const Vec3& velocity, const Vec3& normal, float debris,
                              float scale) = 0;
};

// The program's shard emitter; null when absent.
extern TShardEmitter* g_pShardEmitter;
