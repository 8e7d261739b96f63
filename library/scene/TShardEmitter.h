#pragma once
// The shard emitter (flying triangle shards), as the skinned models, the breakables and the car's body
// damage see it. The effects module creates
// the one object; until then g_pShardEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

struct TMeshRecord;
struct TTextureRecord;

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

    // Triangle shards thrown from a whole mesh (a damage node swinging open): `params` points at five
    // floats (the body damage passes 1.0, 5.0, 1.5, 0 and 2 pi), posed by the mesh-to-world matrix,
    // thrown with the shard vector along the direction, drawn with the texture. An emitter without
    // mesh shards throws none.
    virtual void SpawnFromMesh(const TMeshRecord* /*mesh*/, const float* /*params*/, const Mat34& /*meshToWorld*/,
                               const Vec3& /*shard*/, const Vec3& /*direction*/, TTextureRecord* /*texture*/,
                               float /*scale*/)
    {
    }
};

// The program's shard emitter; null when absent.
extern TShardEmitter* g_pShardEmitter;
