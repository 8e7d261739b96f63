/*
 * Brackets an emitter's draw in renderer state: both pushes come before the first state change,
 * and the destructor undoes in reverse order only the pushes that returned true, then restores the
 * sort mode by value.
 */
#include "effects/EmitterDraw.h"

TEmitterDrawScope::TEmitterDrawScope(TRender* render, uint32_t state)
    : m_pRender(render),
      m_bPushedState(render->PushState()),
      m_bPushedMatrices(render->PushMatrices()),
      m_iSortMode(render->GetSortMode())
{
    m_pRender->SetState(state);
    m_pRender->SetSortMode(1);
    m_World.SetIdentity();
}

TEmitterDrawScope::TEmitterDrawScope(TRender* render, uint32_t state, uint32_t vertexFormat)
    : TEmitterDrawScope(render, state)
{
    m_pRender->SetVertexFormat(vertexFormat);
}

TEmitterDrawScope::~TEmitterDrawScope()
{
    if (m_bPushedMatrices)
        m_pRender->PopMatrices();
    if (m_bPushedState)
        m_pRender->PopState();
    m_pRender->SetSortMode(m_iSortMode);
}
