/*
 * Sets a morph mesh and a breakable fence in the scene and sums up their state in one line.
 * Advance moves the morph alone; the pane counts are read from the fence's own object whenever
 * they are asked for, so Line shows the state at the moment of the call.
 */
#include "tools/hieview/HieViewBreakables.h"

#include <cstdio>

#include "library/anim/TMorphMesh.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/props/TBreakable.h"
#include "library/render/TRender.h"
#include "tools/demogen/DemoBreakables.h"

THieViewBreakables::THieViewBreakables()
{
    m_pMorph.reset(createMorphData(DEMO_MORPH_MODEL, DEMO_MORPH_KEY_COUNT, DEMO_MORPH_KEYS, DEMO_MORPH_DURATION));
    m_pFence = std::make_unique<TBreakableCollision>(DEMO_FENCE_DESCRIPTOR);
    m_pFenceObject = static_cast<TBreakable*>(m_pFence->m_pObject);
}

THieViewBreakables::~THieViewBreakables()
{
    m_pFence.reset();
    m_pMorph.reset();
}

void THieViewBreakables::Advance(double t)
{
    // The mesh takes a time step, not a time: after a call at 1.0, one at 1.5 moves it on by 0.5.
    m_pMorph->Advance(float(t - m_LastTime));
    m_LastTime = t;
}

void THieViewBreakables::Draw(TRender& render)
{
    Mat34 at;
    at.SetIdentity();
    at.pos = Vec3{DEMO_MORPH_POS[0], DEMO_MORPH_POS[1], DEMO_MORPH_POS[2]};
    render.SetWorldMatrix(at);
    m_pMorph->Draw();
    // The morph was drawn under its own offset, which must not carry over to the fence.
    render.SetWorldIdentity();
    m_pFence->Draw();
    render.SetWorldIdentity();
}

int32_t THieViewBreakables::Panes() const
{
    return m_pFenceObject->GetPieceCount();
}

int32_t THieViewBreakables::StandingPanes() const
{
    return m_pFenceObject->GetStandingCount();
}

std::string THieViewBreakables::Line() const
{
    char text[128];
    std::snprintf(text, sizeof text, "breakables: panes=%d/%d morph key=%d t=%.3f", int(StandingPanes()), int(Panes()),
                  int(m_pMorph->GetCurrentKey()), double(m_pMorph->GetTimeInKey()));
    return text;
}
