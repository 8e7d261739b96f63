/*
 * Draws one textured square at a world point, turned to face the camera, in the size and colour
 * the caller gives. The object holds its reference to the sheet from construction to destruction,
 * and a draw puts back the render state, matrices and sort mode it found.
 */
#include "effects/TGlowSprite.h"

#include "library/render/PolygonData.h"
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
    // The push results are kept so that a pop below undoes only a push that succeeded. The sort
    // mode is saved and put back by hand.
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

    // The size is half the side: 0.5 gives a square one unit wide. v grows as y falls, so the glow
    // stands upright.
    const float s = size;
    const float corners[4][4] = {
        {-s, s, GLOW_UV_LOW, GLOW_UV_LOW},
        {-s, -s, GLOW_UV_LOW, GLOW_UV_HIGH},
        {s, -s, GLOW_UV_HIGH, GLOW_UV_HIGH},
        {s, s, GLOW_UV_HIGH, GLOW_UV_LOW},
    };
    uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    rnd_PackFlatQuad(polygon, corners, colour);
    render->DrawPolygons(polygon, 1);

    if (pushedState)
        render->PopState();
    if (pushedMatrices)
        render->PopMatrices();
    render->SetSortMode(sortMode);
}
