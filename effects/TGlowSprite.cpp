#include "effects/TGlowSprite.h"

#include <cstring>

#include "library/render/TRender.h"

namespace
{
constexpr const char* GLOW_TEXTURE = "FlaresFx";
// Vertex colour, two-sided, blended: the glow is drawn over whatever is behind it.
constexpr uint32_t GLOW_STATE = RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED | RSTATE_BLEND;
constexpr uint32_t GLOW_FORMAT = VFMT_COUNTED | VFMT_COLOUR | VFMT_UV;
// The small glow in the sheet's upper-left quarter, kept off its edges.
constexpr float GLOW_UV_LOW = 0.27f;
constexpr float GLOW_UV_HIGH = 0.48f;

void PutFloat(uint32_t*& out, float f)
{
    std::memcpy(out++, &f, 4);
}
}  // namespace

TGlowSprite::TGlowSprite() : m_pTexture(g_pRender ? g_pRender->LoadTexture(GLOW_TEXTURE) : nullptr) {}

TGlowSprite::~TGlowSprite()
{
    if (m_pTexture && g_pRender)
        g_pRender->ReleaseTexture(m_pTexture);
}

void TGlowSprite::Draw(const Vec3& centre, float size, uint32_t colour)
{
    TRender* render = g_pRender;
    if (!render)
        return;
    const int32_t sortMode = render->GetSortMode();
    const bool pushedState = render->PushState();
    const bool pushedMatrices = render->PushMatrices();

    render->SetState(GLOW_STATE);
    render->SetRenderFlags(RFLAG_CAMERAFACING);
    render->SetSortMode(1);
    render->SetTexture(m_pTexture);
    render->SetVertexFormat(GLOW_FORMAT);
    Mat34 world;
    world.SetIdentity();
    world.pos = centre;
    render->SetWorldMatrix(world);

    const float s = size;
    const float corners[4][4] = {
        {-s, s, GLOW_UV_LOW, GLOW_UV_LOW},
        {-s, -s, GLOW_UV_LOW, GLOW_UV_HIGH},
        {s, -s, GLOW_UV_HIGH, GLOW_UV_HIGH},
        {s, s, GLOW_UV_HIGH, GLOW_UV_LOW},
    };
    uint32_t polygon[1 + 4 * 6];
    uint32_t* out = polygon;
    *out++ = 4;
    for (const auto& c : corners)
    {
        PutFloat(out, c[0]);
        PutFloat(out, c[1]);
        PutFloat(out, 0.0f);
        *out++ = colour;
        PutFloat(out, c[2]);
        PutFloat(out, c[3]);
    }
    render->DrawPolygons(polygon, 1);

    if (pushedState)
        render->PopState();
    if (pushedMatrices)
        render->PopMatrices();
    render->SetSortMode(sortMode);
}
