/*
 * Draws single textured quads in the world. TSprite keeps a counted reference to a texture it is
 * given and builds its polygon anew on each Draw, while TImageQuad loads its own texture by name
 * and keeps a polygon built once per load. Both need Init or Load first and draw nothing without a
 * texture. Each draw saves the renderer's state and matrices and pops only what was really pushed.
 */
#include "library/render/font/Sprites.h"

#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"
#include "library/render/TTexture.h"

// --- TSprite ----------------------------------------------------------------------------------------

TSprite::TSprite() : m_pTexture(nullptr), m_UV{}, m_pRender(nullptr) {}

// The texture reference is not dropped here; the owner calls Release while the renderer is still
// alive.
TSprite::~TSprite() = default;

void TSprite::Init(TRender& render, TTextureRecord* texture, const float cornerA[2], const float cornerB[2])
{
    // Init on a sprite that still holds a texture would otherwise leave that reference behind.
    if (m_pTexture && m_pTexture != texture)
        Release();
    // A repeated Init with the same texture only changes the rectangle: the reference already held
    // is kept, neither dropped nor doubled.
    const bool newReference = texture && texture != m_pTexture;
    m_pRender = &render;
    m_pTexture = texture;
    m_UV[0][0] = cornerA[0];
    m_UV[0][1] = cornerA[1];
    m_UV[1][0] = cornerA[0];
    m_UV[1][1] = cornerB[1];
    m_UV[2][0] = cornerB[0];
    m_UV[2][1] = cornerB[1];
    m_UV[3][0] = cornerB[0];
    m_UV[3][1] = cornerA[1];
    if (newReference)
        render.AddTextureRef(texture->handle);
}

bool TSprite::Release()
{
    if (!m_pTexture || !m_pRender)
        return false;
    m_pRender->ReleaseTextureHandle(m_pTexture->handle);
    m_pTexture = nullptr;
    return true;
}

void TSprite::Draw(const Vec3& position, float size, const uint32_t* colour)
{
    if (!m_pTexture || !m_pRender)
        return;
    TRender& render = *m_pRender;
    // Without a colour the texture is drawn with opaque white.
    const uint32_t c = colour ? *colour : 0xFFFFFFFFu;

    const bool pushedState = render.PushState();
    render.SetTexture(m_pTexture);
    render.SetState(149);
    const bool pushedMatrices = render.PushMatrices();
    render.RemoveRenderFlags(RFLAG_COLOUREDLIGHT);
    render.AddRenderFlags(RFLAG_CAMERAFACING);
    render.SetVertexFormat(VFMT_COUNTED | VFMT_COLOUR | VFMT_UV);
    // Kept apart from the pushed state and put back last, after both pops, so the caller's sort
    // mode holds whatever they restore.
    const int32_t sortMode = render.GetSortMode();
    render.SetSortMode(1);

    Mat34 world;
    world.SetIdentity();
    world.pos = position;
    render.SetWorldMatrix(world);

    // The square is centred on the position: size 2 gives corners from -1 to 1.
    const float h = size * 0.5f;
    const float corners[4][4] = {{-h, -h, m_UV[0][0], m_UV[0][1]},
                                 {-h, h, m_UV[1][0], m_UV[1][1]},
                                 {h, h, m_UV[2][0], m_UV[2][1]},
                                 {h, -h, m_UV[3][0], m_UV[3][1]}};
    uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    rnd_PackFlatQuad(polygon, corners, c);
    render.DrawPolygons(polygon, 1);

    if (pushedState)
        render.PopState();
    if (pushedMatrices)
        render.PopMatrices();
    render.SetSortMode(sortMode);
}

// --- TImageQuad -------------------------------------------------------------------------------------

TImageQuad::TImageQuad(TRender& render)
    : m_Width(0), m_Height(0), m_pPolygon(nullptr), m_pTexture(nullptr), m_Render(render)
{
}

// The renderer is held by reference and used here, so it must outlive a quad that has a texture.
TImageQuad::~TImageQuad()
{
    delete[] m_pPolygon;
    if (m_pTexture)
        m_Render.ReleaseTexture(m_pTexture);
}

int32_t TImageQuad::LoadQuad(const char* name, int32_t* width, int32_t* height)
{
    const std::string base = name ? name : "";
    {
        // The descriptor is needed for the size alone and is gone at the end of this block; the
        // texture itself is loaded further down.
        const TTexture descriptor(GetAsset((base + ".tx").c_str()));
        m_Width = int32_t(descriptor.GetWidth());
        m_Height = int32_t(descriptor.GetHeight());
    }
    if (width)
        *width = m_Width;
    if (height)
        *height = m_Height;

    // v grows downwards in the image while y grows upwards, so the upper corners carry v = 0.
    static const float corners[4][5] = {
        {-0.5f, 0.5f, 0.0f, 0.0f, 0.0f},
        {-0.5f, -0.5f, 0.0f, 0.0f, 1.0f},
        {0.5f, -0.5f, 0.0f, 1.0f, 1.0f},
        {0.5f, 0.5f, 0.0f, 1.0f, 0.0f},
    };
    delete[] m_pPolygon;
    m_pPolygon = new uint32_t[IMAGEQUAD_POLYGON_WORDS];
    uint32_t* out = m_pPolygon;
    *out++ = 4;
    // One count word and 4 x 5 floats fill exactly the 21 words allocated.
    for (const auto& corner : corners)
        for (float f : corner)
            rnd_PutFloat(out, f);

    if (m_pTexture)
    {
        m_Render.ReleaseTexture(m_pTexture);
        // Cleared before the load, so that an exception from it cannot make the destructor release
        // the old texture again.
        m_pTexture = nullptr;
    }
    m_pTexture = m_Render.LoadTexture(base.c_str());
    return 0;
}

void TImageQuad::DrawQuad()
{
    // Also covers a texture that LoadTexture answered with null.
    if (!m_pPolygon || !m_pTexture)
        return;
    const bool pushedState = m_Render.PushState();
    const bool pushedMatrices = m_Render.PushMatrices();
    m_Render.SetTexture(m_pTexture);
    m_Render.SetSortMode(0);
    m_Render.SetVertexFormat(VFMT_COUNTED | VFMT_UV);
    m_Render.DrawPolygons(m_pPolygon, 1);
    if (pushedMatrices)
        m_Render.PopMatrices();
    if (pushedState)
        m_Render.PopState();
}
