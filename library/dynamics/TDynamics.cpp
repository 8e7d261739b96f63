/*
 * Holds the state of the physics world (clock, grid, body lists, queued overlap queries) and
 * advances it one step at a time. A step clears what the last one touched, then runs a pass that
 * gathers contact and joint rows into islands and solves them, with a second pass only if the
 * first made contact rows. After that it empties the grid of moving bodies, advances the simulated
 * ones and lets joints break. Init builds the grid and Shutdown deletes it; neither touches the
 * body lists or the queries.
 */
#include "library/dynamics/TDynamics.h"

#include <cmath>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/ContactRowsInternal.h"
#include "library/dynamics/TDynamicsSound.h"
#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"

namespace
{
struct TDynamicsState
{
    float clock = 0.0f;
    SpecialVolume* volumes = nullptr;
    TBodyGrid* grid = nullptr;
    TRigidBody* heads[DYN_LIST_COUNT] = {};
    int32_t pass = 0;
    float stepTime = 0.04f;
    // Kept apart from the sample number, so that whatever the lookup returned is remembered and
    // not asked for again.
    bool bottleLooked = false;
    int32_t bottleSample = -1;
    // The latest query queued, in a circular list; null when none waits.
    TOverlapQuery* overlapHead = nullptr;
    int32_t overlapCount = 0;
};
TDynamicsState s_World;
TPtrList s_Registry;
TDynamicsStepStats s_Stats{0, 0, 0};

// Indexed by TBodyList, so the entries must keep the order of that enumeration.
constexpr TBodyLink TRigidBody::*kLinks[DYN_LIST_COUNT] = {
    &TRigidBody::m_bodyLink, &TRigidBody::m_worldLink, &TRigidBody::m_inGridLink, &TRigidBody::m_simulatedLink,
    &TRigidBody::m_touchedLink,
};
}  // namespace

// 0 in the first pass and between steps, 1 in the second pass.
int32_t dyn_CurrentPass()
{
    return s_World.pass;
}

float dyn_CurrentStepTime()
{
    return s_World.stepTime;
}

int32_t dyn_BottleSample()
{
    // Looked up once, on the first use, through the sound hooks start-up installed.
    if (!s_World.bottleLooked)
    {
        s_World.bottleSample = dyn_FindSample("BOTTLE");
        s_World.bottleLooked = true;
    }
    return s_World.bottleSample;
}

void dyn_ForgetBottleSample()
{
    s_World.bottleLooked = false;
    s_World.bottleSample = -1;
}

namespace TDynamics
{
namespace
{
// The bounds file is outside input: a broken one stops the level with its name.
[[noreturn]] void RefuseBounds(const char* name, const char* why)
{
    dbg_ThrowError("Bad physics bounds in \"%s\": %s\n", name, why);
}

// One value of the bounds file: an integer or a real, finite as a float.
float ReadBound(TLex& lex, const char* name)
{
    if (lex.TokenType() != TLEX_INTEGER && lex.TokenType() != TLEX_REAL)
        RefuseBounds(name, "five numbers are needed: min x, min z, max x, max z, cell size");
    const float v = dyn_ReadReal(lex);
    if (!std::isfinite(v))
        RefuseBounds(name, "a value is not a finite number");
    return v;
}

// Cells a side: the grid clamps a cell index to 1..n-2, which needs 3.
constexpr float kFewestCells = 3.0f;
// Tested as below this plus one, because the grid drops the fraction: 1024.6 becomes 1024 cells
// and passes, while 1025 is refused.
constexpr float kMostCells = 1024.0f;
}  // namespace

void Init(const char* boundsName, float startTime)
{
    s_World.clock = startTime;
    // Volumes set before Init are dropped here, so a level has to set its own afterwards.
    s_World.volumes = nullptr;
    // The destructor unlinks any bodies still filed in the old grid. The pointer is cleared before
    // the bounds are read, so a refusal further down leaves no grid instead of a dangling one.
    delete s_World.grid;
    s_World.grid = nullptr;
    if (!boundsName || !*boundsName)
    {
        s_World.grid = new TBodyGrid(-2000.0f, -2000.0f, 4000.0f, 4000.0f, 34.15f, "default bounds");
        dyn_EnsureReplayClient();
        return;
    }
    TBuffer text = GetAsset(boundsName);
    TLex lex(text);
    const float minX = ReadBound(lex, boundsName);
    const float minZ = ReadBound(lex, boundsName);
    const float maxX = ReadBound(lex, boundsName);
    const float maxZ = ReadBound(lex, boundsName);
    const float cell = ReadBound(lex, boundsName);
    if (!(maxX > minX) || !(maxZ > minZ))
        RefuseBounds(boundsName, "max is not above min on both axes");
    // The grid's own arithmetic: a size that overflows gives an infinite count and is refused here.
    const float columns = (maxX - minX) / cell;
    const float rows = (maxZ - minZ) / cell;
    // This also covers the cell size itself: zero gives an infinite count and a negative size a
    // negative count, and both fall outside the range.
    if (!(columns >= kFewestCells && columns < kMostCells + 1.0f) ||
        !(rows >= kFewestCells && rows < kMostCells + 1.0f))
        RefuseBounds(boundsName, "the cell size does not give 3 to 1024 cells a side");
    s_World.grid = new TBodyGrid(minX, minZ, maxX - minX, maxZ - minZ, cell, boundsName);
    dyn_EnsureReplayClient();
}

void Shutdown()
{
    dyn_DestroyReplayClient();
    delete s_World.grid;
    s_World.grid = nullptr;
}

// Only the pointer is kept, so the volumes must outlive their use here, until they are replaced or
// Init clears them.
void SetSpecialVolumes(SpecialVolume* volumes)
{
    s_World.volumes = volumes;
}

SpecialVolume* GetSpecialVolumes()
{
    return s_World.volumes;
}

float GetTime()
{
    return s_World.clock;
}

TBodyGrid* GetGrid()
{
    return s_World.grid;
}

TRigidBody* GetListHead(TBodyList list)
{
    return s_World.heads[list];
}

// Each body carries one link per list, so it can be in several lists at once without any
// allocation.
TBodyLink& Link(TRigidBody* body, TBodyList list)
{
    return body->*kLinks[list];
}

// Adds at the head, so a walk already under way does not meet the new body. ppPrev holds the
// address of the pointer leading to the body, either the head slot or the previous body's pNext,
// which lets LeaveList unlink without a special case for the head. The result tells whether
// membership changed.
bool JoinList(TRigidBody* body, TBodyList list)
{
    TBodyLink& link = Link(body, list);
    if (link.bMember)
        return false;
    TRigidBody*& head = s_World.heads[list];
    link.pNext = head;
    if (head)
        Link(head, list).ppPrev = &link.pNext;
    link.ppPrev = &head;
    head = body;
    link.bMember = true;
    return true;
}

bool LeaveList(TRigidBody* body, TBodyList list)
{
    TBodyLink& link = Link(body, list);
    if (!link.bMember)
        return false;
    *link.ppPrev = link.pNext;
    if (link.pNext)
        Link(link.pNext, list).ppPrev = link.ppPrev;
    // This wipes pNext too, so a loop that may drop its current body has to read the next one
    // beforehand.
    link = TBodyLink{nullptr, nullptr, false};
    return true;
}

int32_t CountList(TBodyList list)
{
    int32_t n = 0;
    for (TRigidBody* b = s_World.heads[list]; b; b = Link(b, list).pNext)
        ++n;
    return n;
}

TPtrList& GetBodyRegistry()
{
    return s_Registry;
}
}  // namespace TDynamics

// --- the step ----------------------------------------------------------------------------------

namespace
{
constexpr float kWorldLimit = 10000.0f;
constexpr float kRestMotion = 1.4f;
constexpr float kRestTime = 4.0f;

// Not-a-number fails every comparison and so counts as inside; AdvanceSimulated catches it with
// Finite right after. An infinite coordinate counts as outside.
bool OutOfWorld(const Vec3& p)
{
    return p.x > kWorldLimit || p.x < -kWorldLimit || p.y > kWorldLimit || p.y < -kWorldLimit || p.z > kWorldLimit ||
           p.z < -kWorldLimit;
}

bool Finite(const Vec3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Touching boxes count as overlapping here.
bool BoxesMeet(const AABox& a, const AABox& b)
{
    return std::fabs(a.centre.x - b.centre.x) <= a.half.x + b.half.x &&
           std::fabs(a.centre.y - b.centre.y) <= a.half.y + b.half.y &&
           std::fabs(a.centre.z - b.centre.z) <= a.half.z + b.half.z;
}

// True at the first body whose bounds meet the box. Only bodies filed in the nine cells around the
// box's centre are considered, and those of the query's own group are passed over before their
// bounds are worked out.
bool AnswerQuery(const TOverlapQuery& query)
{
    TBodyGrid* grid = s_World.grid;
    if (!grid)
        return false;
    for (TRigidBody* body = grid->FirstNear(query.m_box.centre); body; body = grid->NextNear(body))
    {
        if (int32_t(body->m_groupId) == query.m_group)
            continue;
        body->UpdateSweptBounds();
        if (BoxesMeet(body->m_worldBounds, query.m_box) && body != query.m_pIgnore)
            return true;
    }
    return false;
}

// The head is tested along with the count because a callback may cancel queries that still wait
// and so empty the ring early.
void AnswerOverlapQueries()
{
    // As many as were queued when the answers began: a callback that queues again waits a step.
    for (int32_t n = s_World.overlapCount; n > 0 && s_World.overlapHead; --n)
    {
        TOverlapQuery* query = s_World.overlapHead;
        const bool hit = AnswerQuery(*query);
        void (*callback)(void*, bool) = query->m_pfnCallback;
        void* userData = query->m_pUserData;
        // Out of the ring before its owner hears: the callback may queue it again or destroy it.
        query->Cancel();
        if (callback)
            callback(userData, hit);
    }
}

// Takes the head until the list is empty, which ends only because each turn removes that body. It
// runs at the start of a step, so hit results stay on the bodies after the step that made them.
void ResetTouched()
{
    while (TRigidBody* body = s_World.heads[DYN_LIST_TOUCHED])
    {
        body->m_hitImpulse = 0.0f;
        body->m_hitKind = RB_HIT_NONE;
        body->m_bHitByBody = false;
        body->m_bSolverReady = false;
        body->m_bConstrained = false;
        body->ResetProbes();
        body->ReleaseContactReports();
        TDynamics::LeaveList(body, DYN_LIST_TOUCHED);
    }
}

void RunPass(int32_t pass, float dt)
{
    s_World.pass = pass;
    dyn_BeginPass();
    TBodyIsland* islands = nullptr;
    TBodyGrid* grid = s_World.grid;
    for (TRigidBody* b = s_World.heads[DYN_LIST_BODY_COLLISION]; b; b = TDynamics::Link(b, DYN_LIST_BODY_COLLISION).pNext)
        if (grid && !b->m_bInGrid)
            grid->Insert(b);
    // Done in each pass, since the pass before may have moved these bodies.
    for (TRigidBody* b = s_World.heads[DYN_LIST_SIMULATED]; b; b = TDynamics::Link(b, DYN_LIST_SIMULATED).pNext)
        b->m_bBoundsValid = false;
    dyn_ApplyExplosions(dt);
    dyn_TestProjectiles(dt);
    // Overlap queries are answered once a step, before its contacts are solved. Persistent rows
    // are refreshed only in pass 1.
    if (pass == 0)
        AnswerOverlapQueries();
    else
        dyn_RefreshPersistentRows(&islands);
    dyn_CollideBodies(&islands, pass);
    dyn_CollideWorld(&islands, pass);
    dyn_BuildJointRows(&islands);
    dyn_SolveIslands(islands, pass);
    for (TRigidBody* b = s_World.heads[DYN_LIST_TOUCHED]; b; b = TDynamics::Link(b, DYN_LIST_TOUCHED).pNext)
    {
        // Islands last for one pass, so the pointer must go before dyn_EndPass or the next pass
        // would find a stale one.
        b->m_pIsland = nullptr;
        b->Wake();
        b->SetInGrid(false);
        b->ClampVelocities();
        // A touched body with neither an impulse nor a joint keeps the next pose it already has.
        if (b->m_hitImpulse != 0.0f || b->m_bConstrained)
            b->IntegratePose(dt);
    }
    dyn_EndPass(&islands);
}

void AdvanceSimulated(float dt)
{
    for (TRigidBody* b = s_World.heads[DYN_LIST_SIMULATED]; b;)
    {
        // Parking and freezing take the body out of the list.
        TRigidBody* next = TDynamics::Link(b, DYN_LIST_SIMULATED).pNext;
        if (OutOfWorld(b->m_nextPose.pos))
        {
            b->ParkOutOfWorld();
            b = next;
            continue;
        }
        if (!Finite(b->m_pose.pos) || !Finite(b->m_nextPose.pos))
            dbg_ThrowError("Dynamic Object Invalid NextFrame.pos After Clamp\nName: %s\nMass: %f",
                           b->m_pShape ? b->m_pShape->m_name.c_str() : "", double(b->m_mass));
        const Quat& q0 = b->m_pose.q;
        const Quat& q1 = b->m_nextPose.q;
        const float dqx = q1.x - q0.x, dqy = q1.y - q0.y, dqz = q1.z - q0.z, dqw = q1.w - q0.w;
        // For unit quaternions and small rotations this distance is about half the angle turned,
        // in radians.
        const float turn = std::sqrt(dqx * dqx + dqy * dqy + dqz * dqz + dqw * dqw);
        const float move = (b->m_nextPose.pos - b->m_pose.pos).Length();
        // The limit is a speed scaled by the step: at dt 0.04 it is 0.056, so a move of 0.03 with
        // a turn of 0.02 counts as rest. One step over the limit starts the rest time again, and
        // about 100 quiet steps in a row bring the freeze.
        if (dt * kRestMotion > turn + move)
        {
            b->m_restTime += dt;
            if (b->m_restTime > kRestTime)
            {
                // The body still gets its AdvanceFrame and water step below in the step that
                // freezes it.
                b->Freeze();
                b->m_restTime = 0.0f;
            }
        }
        else
        {
            b->m_restTime = 0.0f;
        }
        b->AdvanceFrame();
        dyn_StepWater(b, dt);
        b = next;
    }
}
}  // namespace

namespace TDynamics
{
void Step(float dt)
{
    dyn_BottleSample();  // looked up on the first step, before anything can need it
    dyn_EnsureReplayClient();
    s_World.clock += dt;
    // Set before the passes, so dyn_CurrentStepTime already gives this step's length to the code
    // they call.
    s_World.stepTime = dt;
    TBodyGrid* grid = s_World.grid;

    for (TRigidBody* b = s_World.heads[DYN_LIST_IN_GRID]; b; b = Link(b, DYN_LIST_IN_GRID).pNext)
        if (grid && !b->m_bInGrid && !b->m_bNoBodyContacts)
        {
            grid->Insert(b);
            b->m_bBoundsValid = false;
        }
    // Must precede pass 0, which gathers new hits and touched bodies.
    ResetTouched();

    RunPass(0, dt);
    s_Stats = TDynamicsStepStats{1, dyn_PassContactRows(), 0};
    // Joint rows alone never ask for a second pass.
    if (dyn_PassContactRows() > 0)
    {
        RunPass(1, dt);
        s_Stats.passes = 2;
        s_Stats.contactRows += dyn_PassContactRows();
    }
    s_Stats.largestIsland = dyn_TakeLargestIsland();
    s_World.pass = 0;

    dyn_ReleasePersistentRows();
    if (grid)
    {
        // Remove ignores a body that is not filed, so it does no harm that some were skipped above
        // or are in both lists.
        for (TRigidBody* b = s_World.heads[DYN_LIST_IN_GRID]; b; b = Link(b, DYN_LIST_IN_GRID).pNext)
            grid->Remove(b);
        // Bodies pass 1 laid in the grid as obstacles but did not process: between steps the grid holds
        // only frozen and in-grid bodies.
        for (TRigidBody* b = s_World.heads[DYN_LIST_BODY_COLLISION]; b; b = Link(b, DYN_LIST_BODY_COLLISION).pNext)
            grid->Remove(b);
    }

    AdvanceSimulated(dt);
    // Break callbacks run their owner's code, so they come last, when no body list is being
    // walked.
    dyn_ApplyJointBreaks();
}

const TDynamicsStepStats& GetStepStats()
{
    return s_Stats;
}

int32_t GetPoolBlocks()
{
    return dyn_RowPoolBlocks() + dyn_IslandPoolBlocks() + g_ContactPool.BlockCount() + g_PendingPool.BlockCount() +
           g_TrianglePool.BlockCount();
}

int32_t CountOverlapQueries()
{
    return s_World.overlapCount;
}
}  // namespace TDynamics

// --- overlap queries ---------------------------------------------------------------------------

TOverlapQuery::TOverlapQuery()
    : m_box{{0, 0, 0}, {0, 0, 0}}, m_group(-1), m_pIgnore(nullptr), m_pfnCallback(nullptr), m_pUserData(nullptr),
      m_bQueued(false), m_pNext(nullptr), m_pPrev(nullptr)
{
}

// Destroying a waiting query takes it out of the ring, so its callback is not called.
TOverlapQuery::~TOverlapQuery()
{
    Cancel();
}

// Links the query in after the current head and makes it the head; one already queued keeps its
// place. Queuing A, B and C on an empty ring gives the next order A, B, C and back to A, with the
// head at C. As Cancel moves the head to the next query, they are answered C, A, B if no callback
// alters the ring.
void TOverlapQuery::Queue()
{
    if (m_bQueued)
        return;
    TOverlapQuery* head = s_World.overlapHead;
    if (head)
    {
        m_pPrev = head;
        m_pNext = head->m_pNext;
        head->m_pNext->m_pPrev = this;
        head->m_pNext = this;
    }
    else
    {
        m_pNext = m_pPrev = this;
    }
    s_World.overlapHead = this;
    ++s_World.overlapCount;
    m_bQueued = true;
}

void TOverlapQuery::Cancel()
{
    if (!m_bQueued)
        return;
    // A query alone in the ring links to itself, so removing it empties the ring.
    if (m_pNext == this)
    {
        s_World.overlapHead = nullptr;
    }
    else
    {
        m_pPrev->m_pNext = m_pNext;
        m_pNext->m_pPrev = m_pPrev;
        if (s_World.overlapHead == this)
            s_World.overlapHead = m_pNext;
    }
    m_pNext = m_pPrev = nullptr;
    --s_World.overlapCount;
    m_bQueued = false;
}
