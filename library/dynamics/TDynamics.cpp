#include "library/dynamics/TDynamics.h"

#include "library/dynamics/DynamicsHooks.h"
#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"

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
    bool bottleLooked = false;
    int32_t bottleSample = -1;
};
TDynamicsState s_World;
TPtrList s_Registry;

constexpr TBodyLink TRigidBody::*kLinks[DYN_LIST_COUNT] = {
    &TRigidBody::m_bodyLink, &TRigidBody::m_worldLink, &TRigidBody::m_inGridLink, &TRigidBody::m_simulatedLink,
    &TRigidBody::m_touchedLink,
};
}  // namespace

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
    return s_World.bottleSample;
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
constexpr float kMostCells = 1024.0f;
}  // namespace

void Init(const char* boundsName, float startTime)
{
    s_World.clock = startTime;
    s_World.volumes = nullptr;
    delete s_World.grid;
    s_World.grid = nullptr;
    if (!boundsName || !*boundsName)
    {
        s_World.grid = new TBodyGrid(-2000.0f, -2000.0f, 4000.0f, 4000.0f, 34.15f, "default bounds");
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
    if (!(columns >= kFewestCells && columns < kMostCells + 1.0f) ||
        !(rows >= kFewestCells && rows < kMostCells + 1.0f))
        RefuseBounds(boundsName, "the cell size does not give 3 to 1024 cells a side");
    s_World.grid = new TBodyGrid(minX, minZ, maxX - minX, maxZ - minZ, cell, boundsName);
}

void Shutdown()
{
    delete s_World.grid;
    s_World.grid = nullptr;
}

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

TBodyLink& Link(TRigidBody* body, TBodyList list)
{
    return body->*kLinks[list];
}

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
