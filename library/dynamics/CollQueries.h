#pragma once
// Segment and sphere sweeps against everything a walker can bump into: the static world, the
// breakables and the bodies resting in the body grid.
#include "library/collision/TCollisionHit.h"
#include "library/math/MathTypes.h"

class TRigidBody;

// The nearer hit of the world's line test and the grid bodies' faces; ignore (may be null) is skipped.
TCollisionHit coll_LineTestAll(const Vec3& start, const Vec3& end, const TRigidBody* ignore = nullptr);
// The world's sphere sweep and, for the grid bodies, the segment along the sweep's axis: bodies are
// struck by its centre line only.
TCollisionHit coll_SweepSphereAll(const Vec3& start, const Vec3& end, float radius,
                                  const TRigidBody* ignore = nullptr);
