#pragma once
// How the particle emitters draw. Nothing live, or no renderer, draws nothing and touches no renderer
// state. Otherwise the draw runs inside a scope that saves the renderer's state, matrices and sort
// mode, sets the emitter's state (and vertex format) and the sorted mode, places each record with a
// world matrix that is a translation alone, and puts the state, the matrices and the sort mode back
// at its end.
#include <cstdint>

#include "effects/TEmitter.h"
#include "library/math/MathTypes.h"
#include "library/render/TRender.h"

class TEmitterDrawScope
{
public:
    TEmitterDrawScope(TRender* render, uint32_t state);
    TEmitterDrawScope(TRender* render, uint32_t state, uint32_t vertexFormat);
    ~TEmitterDrawScope();
    TEmitterDrawScope(const TEmitterDrawScope&) = delete;
    TEmitterDrawScope& operator=(const TEmitterDrawScope&) = delete;

    TRender* Render() const { return m_pRender; }
    // The world matrix: the identity moved to the point.
    void PlaceAt(const Vec3& at)
    {
        m_World.pos = at;
        m_pRender->SetWorldMatrix(m_World);
    }
    // One counted polygon.
    void Draw(const uint32_t* polygon) { m_pRender->DrawPolygons(polygon, 1); }

private:
    TRender* m_pRender;
    bool m_bPushedState;
    bool m_bPushedMatrices;
    int32_t m_iSortMode;
    Mat34 m_World;
};

// The renderer a pool's draw goes to: null without one or without a live record.
template <class R>
TRender* emitter_DrawTarget(const TParticlePool<R>& pool)
{
    return pool.LiveCount() > 0 ? g_pRender : nullptr;
}

// What every record of a pool is drawn with.
struct TEmitterLook
{
    uint32_t state;
    uint32_t vertexFormat;
    TTextureRecord* texture;
    uint32_t renderFlags;
};

// Each live record, oldest first, drawn by draw(scope, record) inside a scope of the look.
template <class R, class F>
void emitter_DrawPool(TParticlePool<R>& pool, const TEmitterLook& look, F&& draw)
{
    TRender* render = emitter_DrawTarget(pool);
    if (!render)
        return;
    TEmitterDrawScope scope(render, look.state, look.vertexFormat);
    render->SetTexture(look.texture);
    render->SetRenderFlags(look.renderFlags);
    pool.DrawWalk([&](R& r) { draw(scope, r); });
}
