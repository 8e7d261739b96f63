#pragma once
// The rigid-body world of a level: one block of module state (clock, special volumes, the body grid,
// the five body lists, the body registry) and the world's ray and sweep queries. There is no world
// object; bodies join and leave the lists through their own operations.
#include <cstdint>

#include "library/collision/TCollisionHit.h"
#include "library/foundation/TPtrList.h"
#include "library/math/MathTypes.h"

class SpecialVolume;
class TBodyGrid;
class TRigidBody;
struct TBodyLink;

// The five lists a body can be in.
enum TBodyList : int32_t
{
    DYN_LIST_BODY_COLLISION = 0,  // tested against other bodies
    DYN_LIST_WORLD_COLLISION,     // tested against the static world, moving props and breakables
    DYN_LIST_IN_GRID,             // laid in the grid as obstacles at the start of every step
    DYN_LIST_SIMULATED,           // predicted pose made current at the end of every step
    DYN_LIST_TOUCHED,             // involved in anything during the current step
    DYN_LIST_COUNT
};

namespace TDynamics
{
// Clock = startTime; the grid is made from the bounds file (five reals minX minZ maxX maxZ cell),
// or over +-2000 with 34.15-unit cells when the name is null or empty. An earlier grid is destroyed.
void Init(const char* boundsName, float startTime);
void Shutdown();
void SetSpecialVolumes(SpecialVolume* volumes);
SpecialVolume* GetSpecialVolumes();
float GetTime();
// Null between Shutdown and Init.
TBodyGrid* GetGrid();
// One fixed step after every owner stepped its bodies: explosions, projectiles, contacts and joints
// resolved in one or two passes, then every simulated body's predicted pose made current.
void Step(float dt);
// Queued for the next pass of a step; beyond 100 queued the explosion is ignored.
void AddExplosion(const Vec3& centre, float radiusSquared, float strength, TRigidBody* source);
// Overlap queries waiting for the next step.
int32_t CountOverlapQueries();

// Head of a list (newest first, linked through the bodies' links).
TRigidBody* GetListHead(TBodyList list);
// The link of body that belongs to list.
TBodyLink& Link(TRigidBody* body, TBodyList list);
// Push at the head unless in; unlink if in. Both answer whether anything changed.
bool JoinList(TRigidBody* body, TBodyList list);
bool LeaveList(TRigidBody* body, TBodyList list);
int32_t CountList(TBodyList list);

// The bodies that segment queries may hit (TRigidBody*; Activate appends, Deactivate removes).
TPtrList& GetBodyRegistry();

// Nearest of the static line test (two-sided off: one-sided, not stopping at the first mesh) and the
// breakables' line test. A static result at fraction 1 or more reads as no hit.
TCollisionHit LineTestWorld(const Vec3& start, const Vec3& end);
TCollisionHit SweepTestWorld(const Vec3& start, const Vec3& end, float radius);
// Nearest hit of the segment on the shape of any registered body, at its current model pose. Empties
// the shared contact list before and after.
TCollisionHit FindNearestBodyHit(const Vec3& start, const Vec3& end);
}  // namespace TDynamics

// A box-overlap question asked of the grid's bodies, answered once in the next step (pedestrians and
// traffic embed one). The owner keeps the fields current and queues it when it wants an answer.
class TOverlapQuery
{
public:
    TOverlapQuery();
    ~TOverlapQuery();
    TOverlapQuery(const TOverlapQuery&) = delete;
    TOverlapQuery& operator=(const TOverlapQuery&) = delete;

    void Queue();
    void Cancel();

    AABox m_box;         // centre and half extents
    int32_t m_group;     // bodies of this group are skipped; -1: none
    TRigidBody* m_pIgnore;
    void (*m_pfnCallback)(void* userData, bool hit);
    void* m_pUserData;
    bool m_bQueued;
    TOverlapQuery* m_pNext;
    TOverlapQuery* m_pPrev;
};

// What the last step did, for tools and benchmarks.
struct TDynamicsStepStats
{
    int32_t passes;         // 1 or 2
    int32_t contactRows;    // over both passes; joint rows not counted
    int32_t largestIsland;  // rows solved in the largest island of either pass
};

namespace TDynamics
{
const TDynamicsStepStats& GetStepStats();
// Blocks taken from the heap by the pools the step draws on (rows, islands, hits, pending contacts,
// triangles); they are kept until exit, so the count only grows.
int32_t GetPoolBlocks();
}  // namespace TDynamics

class TLex;
// A real of a descriptor; an integer token reads as the same value.
float dyn_ReadReal(TLex& lex);
