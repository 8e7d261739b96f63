#pragma once
// The shard emitter (flying triangle shards), as the skinned models see it. The effects module creates
// the one object; until then g_pShardEmitter is null and callers test it first.
#include "library/math/MathTypes.h"

class TShardEmitter
{
public:
    virtual ~TShardEmitter() = default;

    // Throws triangle shards from the polygons of one part block of a skin file, posed by the bone
    // matrices. `params` points at five floats (the skinned models pass 1.5, 4.0, 2.0, 3.0, 3.0).
    virtual void EmitFromSkinPart(const void* partBlock, const Mat44* bones, const float* params, const Mat34& matrix,
                                  const void* velocityData, const Vec3& point, void* userData) = 0;
};

// The program's shard emitter; null when absent.
extern TShardEmitter* g_pShardEmitter;
