// The renderer's side of the special volumes: their debug texture and the drawing of their quads.
#include <cstring>

#include "library/math/SpecialVolume.h"
#include "library/render/TRender.h"

namespace
{
// Counted polygons whose vertices carry a normal, a colour and one UV pair.
constexpr uint32_t DEBUG_VERTEX_FORMAT = VFMT_COUNTED | VFMT_NORMAL | VFMT_COLOUR | VFMT_UV;
// Vertex colour, two-sided, blended, depth-tested and depth-written.
constexpr uint32_t DEBUG_STATE = RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED | RSTATE_BLEND | RSTATE_DEPTHTEST |
                                 RSTATE_DEPTHWRITE;
static_assert(DEBUG_VERTEX_FORMAT == 77 && DEBUG_STATE == 405);

// A small soft area of the flare texture, corners 0 to 3.
const float DEBUG_UV[4][2] = {{0.15f, 0.65f}, {0.35f, 0.65f}, {0.35f, 0.85f}, {0.15f, 0.85f}};

// One polygon as the pipeline reads it: the count, then position, normal, colour, u, v per vertex.
struct DebugQuad
{
    uint8_t bytes[4 + 4 * 36];
};

DebugQuad MakeQuad(const SpecialVolumeQuad& quad, uint32_t colour)
{
    DebugQuad out;
    uint8_t* p = out.bytes;
    const int32_t count = 4;
    std::memcpy(p, &count, 4);
    p += 4;
    for (int k = 0; k < 4; ++k)
    {
        std::memcpy(p, &quad.corners[k], 12);
        std::memcpy(p + 12, &quad.normal, 12);
        std::memcpy(p + 24, &colour, 4);
        std::memcpy(p + 28, DEBUG_UV[k], 8);
        p += 36;
    }
    return out;
}
} // namespace

void SpecialVolume::LoadDebugTexture(TRender& render)
{
    if (m_ReleaseDebugTexture)
        m_ReleaseDebugTexture();
    m_ReleaseDebugTexture = nullptr;
    m_pDebugTexture = render.LoadTexture("FlaresFX");
    if (m_pDebugTexture)
    {
        TRender* owner = &render;
        TTextureRecord* texture = m_pDebugTexture;
        m_ReleaseDebugTexture = [owner, texture]() { owner->ReleaseTexture(texture); };
    }
}

void SpecialVolume::DrawDebug(TRender& render, uint32_t colour)
{
    render.PushState();
    render.PushMatrices();
    render.SetWorldIdentity();
    render.SetTexture(m_pDebugTexture);
    render.SetVertexFormat(DEBUG_VERTEX_FORMAT);
    render.SetRenderFlags(0);
    render.SetSortMode(0);
    render.SetState(DEBUG_STATE);
    for (int32_t q = 0; q < m_iQuadCount; ++q)
    {
        const DebugQuad polygon = MakeQuad(m_pQuads[q], colour);
        render.DrawPolygons(polygon.bytes, 1);
    }
    render.PopMatrices();
    render.PopState();
}
