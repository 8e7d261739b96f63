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
    const float minX = dyn_ReadReal(lex);
    const float minZ = dyn_ReadReal(lex);
    const float maxX = dyn_ReadReal(lex);
    const float maxZ = dyn_ReadReal(lex);
    const float cell = dyn_ReadReal(lex);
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
