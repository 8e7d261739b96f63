#pragma once
// The animated props as the dynamics sees them. The level objects create the one manager when a level
// has animated props; until then g_pAnimatedPropManager is null and callers test it first.
#include <cstdint>

#include "library/collision/TCollisionHit.h"
#include "library/math/MathTypes.h"

class TCollisionMesh;

// A prop that collides: its mesh moves with the prop's frame.
class TAnimatedProp
{
public:
    virtual ~TAnimatedProp() = default;
    virtual TCollisionMesh* GetCollisionMesh() = 0;
    // A body's current and next model poses as matrices in the prop's previous and current frames.
    virtual void ToPropFrame(const Pose& current, const Pose& next, Mat34* start, Mat34* end) = 0;
    // A point and a direction of the prop's frame in the world.
    virtual Vec3 PointToWorld(const Vec3& point) = 0;
    virtual Vec3 NormalToWorld(const Vec3& normal) = 0;
    // Velocity of the prop's surface at a world point.
    virtual Vec3 SurfaceVelocity(const Vec3& point) = 0;
};

class AnimatedPropManager
{
public:
    virtual ~AnimatedPropManager() = default;
    // Nearest hit of the segment on any animated prop; kind 1 when nothing is hit.
    virtual void LineTest(TCollisionHit* hit, const Vec3& start, const Vec3& end, bool stopAtFirst, bool oneSided) = 0;
    virtual int32_t GetCollidablePropCount() = 0;
    virtual TAnimatedProp* GetCollidableProp(int32_t index) = 0;
};

extern AnimatedPropManager* g_pAnimatedPropManager;
