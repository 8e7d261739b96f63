/*
 * Draws the menu's textured quads, text, images, panels and backgrounds through the global
 * renderer, and does little or nothing while that is null. Sizes and positions mostly come in as
 * menu units and are turned into pixels by the screen scale factors, with y growing upwards.
 * Images, panels and tiled backgrounds all end in the quad's draw, which sends either one polygon
 * or, on the software renderer, a clipped screen rectangle. Text goes glyph by glyph through the
 * font, which overwrites the world matrix, so the text block saves and restores it. Most draws put
 * back the renderer settings they change, because the nodes share one renderer.
 */
#include "frontend/menu/MenuPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Core/game/kzGame.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/PolygonData.h"
#include "library/render/font/TFont.h"
#include "library/render/image/Targa.h"

static_assert(MENUQUAD_STATE == 148 && MENUQUAD_STATE_COLOURED == 149);
static_assert(MENUQUAD_FORMAT == 65 && MENUQUAD_FORMAT_COLOURED == 73);
static_assert(MENUFONT_STATE == 145 && MENUBACKDROP_STATE == 405);

// Pixels per menu unit across the screen: at 1.25, a width of 640 units covers 800 pixels.
float GetScreenScaleX()
{
    return kzGame::s_fScreenScaleX;
}

float GetScreenScaleY()
{
    return kzGame::s_fScreenScaleY;
}

namespace
{
// Render flags the menu's quads never draw with: coloured and grey lighting.
constexpr uint32_t MENU_NO_LIGHT_FLAGS = RFLAG_COLOUREDLIGHT | RFLAG_GREYLIGHT;  // 24

// The comparison is exact, so the slightest turn or scaling in the matrix answers false and sends
// the quad down the polygon path.
bool IsIdentity(const Mat33& r)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (r.m[i][j] != (i == j ? 1.0f : 0.0f))
                return false;
    return true;
}

// A point of the world matrix's object space on the screen, in pixels (y down).
void ToScreen(TRender& render, const Mat34& world, const Vec3& p, float* sx, float* sy)
{
    Vec3 w, v;
    world.TransformPoint(&w, p);
    render.GetViewMatrix()->TransformPoint(&v, w);
    // This is a copy, so multiplying in the post-projection leaves the renderer's own matrix
    // untouched. Vectors are rows, which is why each sum below walks a column of m. The depth
    // column is left out because only x, y and the divisor w are needed.
    Mat44 proj = *render.GetProjectionMatrix();
    proj.Multiply(&proj, *render.GetPostProjectionMatrix());
    const float* m = proj.m;
    const float cx = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
    const float cy = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
    float cw = v.x * m[3] + v.y * m[7] + v.z * m[11] + m[15];
    // Keeps the perspective divide below from dividing by zero.
    if (cw == 0.0f)
        cw = 1.0f;
    *sx = cx / cw * render.GetViewportScaleX() + render.GetViewportOffsetX();
    *sy = cy / cw * render.GetViewportScaleY() + render.GetViewportOffsetY();
}

// Corners of DrawRect2D: {u, v}, or {colour, u, v} with vertex colours.
struct RectCornerColoured
{
    // The colour comes before u and v, and the field order must stay as it is because the array is
    // handed to the renderer as raw corner data.
    uint32_t colour;
    float u, v;
};
struct RectCorner
{
    float u, v;
};
}  // namespace

// ---------------------------------------------------------------------------------------------------
// MenuQuad

MenuQuad::MenuQuad(const char* textureName, float width, float height, bool withColours)
    : m_bColoured(withColours),
      m_fWidth(width * GetScreenScaleX()),
      m_fHeight(height * GetScreenScaleY()),
      m_uState(withColours ? MENUQUAD_STATE_COLOURED : MENUQUAD_STATE),
      m_uFormat(withColours ? MENUQUAD_FORMAT_COLOURED : MENUQUAD_FORMAT)
{
    for (uint32_t& c : m_Colours)
        c = 0xFFFFFFFFu;
    // Width and height were set above, so the SetPosition that follows can build the corners at
    // the origin and give them the default texture coordinates.
    SetTexture(textureName);
    SetPosition(Vec3{}, true);
}

MenuQuad::~MenuQuad()
{
    ReleaseOwned();
}

// Gives back the texture only when this quad loaded it by name; a handle lent through
// SetTextureHandle is just forgotten. Both fields are reset, so calling it again does nothing.
void MenuQuad::ReleaseOwned()
{
    if (m_bOwnsTexture && m_pTexture && g_pRender)
        g_pRender->ReleaseTexture(m_pTexture);
    m_pTexture = nullptr;
    m_bOwnsTexture = false;
}

// The old texture goes first, even when name is null. A failed or skipped load leaves the quad
// without a texture, and Draw then keeps whatever texture the renderer has set.
void MenuQuad::SetTexture(const char* name)
{
    ReleaseOwned();
    if (name && g_pRender)
    {
        m_pTexture = g_pRender->LoadTexture(name);
        m_bOwnsTexture = m_pTexture != nullptr;
    }
}

// The quad borrows the handle: ReleaseOwned has cleared the ownership flag and it stays cleared.
// The caller must keep the texture alive while the quad can draw it, and release it afterwards.
void MenuQuad::SetTextureHandle(TTextureRecord* texture)
{
    ReleaseOwned();
    m_pTexture = texture;
}

// The position is the bottom-left corner. The order is top-left, bottom-left, bottom-right,
// top-right, and the texture coordinates and colours use the same indices, so changing it here
// means changing the flips and DrawAsRect too.
void MenuQuad::PlaceCorners()
{
    const float x = m_Position.x, y = m_Position.y, z = m_Position.z;
    m_Corners[0] = Corner{x, y + m_fHeight, z};
    m_Corners[1] = Corner{x, y, z};
    m_Corners[2] = Corner{x + m_fWidth, y, z};
    m_Corners[3] = Corner{x + m_fWidth, y + m_fHeight, z};
}

void MenuQuad::SetSize(float width, float height)
{
    m_fWidth = width * GetScreenScaleX();
    m_fHeight = height * GetScreenScaleY();
    PlaceCorners();
}

Vec3 MenuQuad::GetPosition() const
{
    return Vec3{m_Position.x / GetScreenScaleX(), m_Position.y / GetScreenScaleY(), m_Position.z};
}

// Takes menu units and stores pixels; z is not scaled. Pass false for resetCoordinates to keep
// flips or custom texture coordinates, since true overwrites all four with the full texture.
void MenuQuad::SetPosition(const Vec3& p, bool resetCoordinates)
{
    m_Position = Vec3{p.x * GetScreenScaleX(), p.y * GetScreenScaleY(), p.z};
    PlaceCorners();
    if (resetCoordinates)
        SetTextureCoordinates({0.0f, 0.0f}, {0.0f, MENUQUAD_UV_END}, {MENUQUAD_UV_END, MENUQUAD_UV_END},
                              {MENUQUAD_UV_END, 0.0f});
}

void MenuQuad::SetTextureCoordinates(MenuUV a, MenuUV b, MenuUV c, MenuUV d)
{
    m_UV[0] = a;
    m_UV[1] = b;
    m_UV[2] = c;
    m_UV[3] = d;
}

void MenuQuad::GetTextureCoordinates(MenuUV out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = m_UV[i];
}

// Swaps the left corners with the right ones (0 with 3, 1 with 2) in texture space only. The quad
// stays where it is, and a second call undoes the first.
void MenuQuad::FlipHorizontal()
{
    std::swap(m_UV[0], m_UV[3]);
    std::swap(m_UV[1], m_UV[2]);
}

void MenuQuad::FlipVertical()
{
    std::swap(m_UV[0], m_UV[1]);
    std::swap(m_UV[2], m_UV[3]);
}

void MenuQuad::SetColour(uint32_t argb)
{
    if (!m_bColoured)
        return;
    for (uint32_t& c : m_Colours)
        c = argb;
}

// An index outside 0 to 3 is ignored. Unlike SetColour, this stores the colour on an uncoloured
// quad as well, but drawing never reads it there.
void MenuQuad::SetVertexColour(uint32_t argb, int32_t index)
{
    if (index >= 0 && index < 4)
        m_Colours[index] = argb;
}

// Answers true when the quad has been dealt with, which includes having nothing visible to draw,
// and false when the caller must send it as a polygon. Two opposite corners describe the whole
// rectangle only while the world matrix has no rotation or scaling, hence the identity test.
bool MenuQuad::DrawAsRect(TRender& render)
{
    Mat34 world;
    render.GetWorldMatrix(&world);
    if (!IsIdentity(world.rot))
        return false;
    float x0, y0, x1, y1;
    ToScreen(render, world, Vec3{m_Corners[0].x, m_Corners[0].y, m_Corners[0].z}, &x0, &y0);
    ToScreen(render, world, Vec3{m_Corners[2].x, m_Corners[2].y, m_Corners[2].z}, &x1, &y1);
    // Screen y runs down: corner 0 (top-left) is the smaller y unless the view turns it over.
    const bool mirrorX = x1 < x0, mirrorY = y1 < y0;
    const float left = std::min(x0, x1), right = std::max(x0, x1);
    const float top = std::min(y0, y1), bottom = std::max(y0, y1);
    // An empty rectangle counts as done. Written as !(a > b), the test also catches NaN
    // coordinates, and it keeps the divisions by width and height further down from dividing by
    // zero.
    if (!(right > left) || !(bottom > top))
        return true;

    TRenderRect vp;
    render.GetViewport(&vp);
    // Clips the rectangle to the viewport; a quad wholly outside it leaves nothing and is done.
    const float cl = std::max(left, float(vp.x)), cr = std::min(right, float(vp.x + vp.width));
    const float ct = std::max(top, float(vp.y)), cb = std::min(bottom, float(vp.y + vp.height));
    if (!(cr > cl) || !(cb > ct))
        return true;

    // Texture coordinates across the kept part, from the quad's own corner coordinates.
    auto lerp = [](MenuUV a, MenuUV b, float t) { return MenuUV{a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t}; };
    // How far into the quad the kept part starts and ends, from 0 to 1. A quad from x = -50 to 150
    // in a viewport starting at 0 keeps 0 to 150, so fl = 50 / 200 = 0.25 and fr = 1: the texture
    // starts a quarter of the way in instead of being squeezed.
    float fl = (cl - left) / (right - left), fr = (cr - left) / (right - left);
    float ft = (ct - top) / (bottom - top), fb = (cb - top) / (bottom - top);
    if (mirrorX)
    {
        std::swap(fl, fr);
        fl = 1.0f - fl;
        fr = 1.0f - fr;
    }
    if (mirrorY)
    {
        std::swap(ft, fb);
        ft = 1.0f - ft;
        fb = 1.0f - fb;
    }
    // Bilinear over the four corners: 0 top-left, 1 bottom-left, 2 bottom-right, 3 top-right.
    auto at = [&](float s, float t) {
        const MenuUV topUV = lerp(m_UV[0], m_UV[3], s);
        const MenuUV bottomUV = lerp(m_UV[1], m_UV[2], s);
        return lerp(topUV, bottomUV, t);
    };
    const MenuUV uv[4] = {at(fl, ft), at(fl, fb), at(fr, fb), at(fr, ft)};
    // The corner struct has to agree with the vertex format that Draw has just set, which depends
    // on the same flag.
    if (m_bColoured)
    {
        const RectCornerColoured corners[4] = {{m_Colours[0], uv[0].u, uv[0].v},
                                               {m_Colours[1], uv[1].u, uv[1].v},
                                               {m_Colours[2], uv[2].u, uv[2].v},
                                               {m_Colours[3], uv[3].u, uv[3].v}};
        render.DrawRect2D(cl, ct, cr - cl, cb - ct, corners);
    }
    else
    {
        const RectCorner corners[4] = {{uv[0].u, uv[0].v}, {uv[1].u, uv[1].v}, {uv[2].u, uv[2].v}, {uv[3].u, uv[3].v}};
        render.DrawRect2D(cl, ct, cr - cl, cb - ct, corners);
    }
    return true;
}

void MenuQuad::Draw()
{
    if (!g_pRender)
        return;
    TRender& render = *g_pRender;
    // Each push reports whether it worked, and only a successful one is popped at the end, so the
    // renderer's stacks stay balanced. The vertex format is saved and restored separately.
    const bool pushedState = render.PushState();
    const bool pushedMatrices = render.PushMatrices();
    const uint32_t format = render.GetVertexFormat();
    if (m_pTexture)
        render.SetTexture(m_pTexture);
    render.RemoveRenderFlags(MENU_NO_LIGHT_FLAGS);
    render.SetState(m_uState);
    render.SetVertexFormat(m_uFormat);
    // The rectangle path is tried only on the software renderer. Other renderers, and quads with a
    // turned or scaled world matrix, take the polygon below.
    if (!render.IsSoftware() || !DrawAsRect(render))
    {
        // One count word, then for each corner x, y, z, the colour if there is one, u and v. Six
        // words a corner make 25 at most; an uncoloured quad fills only 21.
        uint32_t polygon[1 + 4 * 6];
        uint32_t* out = polygon;
        *out++ = 4;
        for (int i = 0; i < 4; ++i)
        {
            rnd_PutFloat(out, m_Corners[i].x);
            rnd_PutFloat(out, m_Corners[i].y);
            rnd_PutFloat(out, m_Corners[i].z);
            if (m_bColoured)
                *out++ = m_Colours[i];
            rnd_PutFloat(out, m_UV[i].u);
            rnd_PutFloat(out, m_UV[i].v);
        }
        render.DrawPolygons(polygon, 1);
    }
    render.SetVertexFormat(format);
    if (pushedMatrices)
        render.PopMatrices();
    if (pushedState)
        render.PopState();
}

// ---------------------------------------------------------------------------------------------------
// MenuFont

MenuFont::MenuFont(const char* name) : m_pFont(new TFont(g_pRender, name)) {}

MenuFont::~MenuFont()
{
    delete m_pFont;
}

// The width is in unscaled font units; callers apply the screen scale. A character the font lacks
// has width 0, so it takes no room in a line, and DrawChar skips it.
int32_t MenuFont::GetCharWidth(int32_t ch) const
{
    const TFontGlyph& g = m_pFont->Glyph(ch);
    return g.Exists() ? g.advance : 0;
}

int32_t MenuFont::GetHeight() const
{
    return m_pFont->GetLineHeight();
}

// Draws one glyph with the matrix's origin at its bottom-left corner. The quad is as wide as the
// glyph's advance, so neighbouring glyphs meet without a gap. Sort mode, state and vertex format
// are put back, but the world matrix and texture are not: the caller must restore the matrix, as
// MenuTextBlock::Draw does.
void MenuFont::DrawChar(int32_t ch, float scale, const Mat34& matrix, uint32_t colour)
{
    if (!g_pRender)
        return;
    const TFontGlyph& g = m_pFont->Glyph(ch);
    if (!g.Exists())
        return;
    TRender& render = *g_pRender;
    const float w = float(g.advance) * GetScreenScaleX() * scale;
    const float h = float(g.height) * GetScreenScaleY() * scale;
    const int32_t sortMode = render.GetSortMode();
    const uint32_t state = render.GetState();
    const uint32_t format = render.GetVertexFormat();
    render.SetWorldMatrix(matrix);
    render.SetTexture(m_pFont->GetPageTexture(g.page));
    render.SetState(MENUFONT_STATE);
    render.SetSortMode(1);
    render.SetVertexFormat(MENUQUAD_FORMAT_COLOURED);
    const float corners[4][4] = {
        {0.0f, h, g.u0, g.v0},
        {0.0f, 0.0f, g.u0, g.v1},
        {w, 0.0f, g.u1, g.v1},
        {w, h, g.u1, g.v0},
    };
    uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    rnd_PackFlatQuad(polygon, corners, colour);
    render.DrawPolygons(polygon, 1);
    render.SetVertexFormat(format);
    render.SetSortMode(sortMode);
    render.SetState(state);
}

// ---------------------------------------------------------------------------------------------------
// MenuTextBlock

MenuTextBlock::MenuTextBlock(const char* text, int32_t /*ignoredInteger*/, MenuFont* font, float x, float y, float z,
                             float /*ignoredFloat*/, bool shiftLeft)
    : m_Text(text ? text : ""), m_pFont(font)
{
    m_Matrix.SetIdentity();
    // Moves the start left by 0.35 for each character: a text of length 10 starts 3.5 further
    // left.
    if (shiftLeft)
        x -= 0.35f * float(m_Text.Length());
    m_Start = Vec3{x, y, z};
}

void MenuTextBlock::Update(float dt)
{
    // The growth climbs with dt while hovered and falls at the same rate otherwise, held between 0
    // and 0.25. A hover that ends half way shrinks from the size reached, without a jump.
    m_fTime += dt;
    if (m_bHover)
        m_fGrowth = std::min(m_fGrowth + dt, 0.25f);
    else
        m_fGrowth = std::max(m_fGrowth - dt, 0.0f);
}

void MenuTextBlock::Draw(uint32_t colour, const Mat34* matrix)
{
    if (!m_pFont || !g_pRender)
        return;
    // Each glyph is placed through the world matrix; the node's is given back for what it draws next.
    Mat34 nodeWorld;
    g_pRender->GetWorldMatrix(&nodeWorld);
    const float scale = GetScale();
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    // The start offset is added before the caller's matrix is applied, so that matrix turns and
    // moves the start point along with the text.
    Mat34 pen = m_Matrix;
    pen.pos += m_Start;
    if (matrix)
        pen.Multiply(&pen, *matrix);
    // The hover scale is left out here although the advances use it, so lines keep their distance
    // while the glyphs grow.
    const float lineHeight = float(m_pFont->GetHeight()) * sy;
    float dx = 0.0f, dy = 0.0f;
    for (const char* p = m_Text.GetText(); *p; ++p)
    {
        // The cast keeps characters above 127 from becoming negative glyph numbers where char is
        // signed.
        const int32_t ch = uint8_t(*p);
        if (ch == '\n')
        {
            dx = 0.0f;
            dy -= lineHeight;
            continue;
        }
        const float advance = float(m_pFont->GetCharWidth(ch)) * sx * scale;
        // The limit is a width measured from the start of the line. With w = 100, a glyph of
        // advance 10 at dx = 95 is not drawn, yet dx still moves on to 105, so the rest of that
        // line stays hidden too; a newline starts again at 0.
        if (!m_pClip || dx + advance <= m_pClip->w)
        {
            Mat34 at = pen;
            Vec3 offset{dx, dy, 0.0f}, turned;
            // The offset is turned by the pen's rotation, so a rotated text runs along its own
            // baseline and not along the screen's x axis.
            pen.RotateVector(&turned, offset);
            at.pos += turned;
            m_pFont->DrawChar(ch, scale, at, colour);
        }
        dx += advance;
    }
    g_pRender->SetWorldMatrix(nodeWorld);
}

// Gives the size in pixels without the hover scale. The width is that of the widest line: with
// advances of 10, 12 and 8 at scale 1, "AB", a newline and "C" measure 22 wide and two lines high.
// An empty text is still one line high, and without a font both sizes are 0.
void MenuTextBlock::Measure(MenuTextSize* out) const
{
    const float sx = GetScreenScaleX();
    const float lineHeight = m_pFont ? float(m_pFont->GetHeight()) * GetScreenScaleY() : 0.0f;
    float widest = 0.0f, line = 0.0f;
    int32_t lines = 1;
    for (const char* p = m_Text.GetText(); *p; ++p)
    {
        if (*p == '\n')
        {
            ++lines;
            line = 0.0f;
            continue;
        }
        line += m_pFont ? float(m_pFont->GetCharWidth(uint8_t(*p))) * sx : 0.0f;
        widest = std::max(widest, line);
    }
    out->width = widest;
    out->height = lineHeight * float(lines);
}

// Breaks lines by turning spaces into newlines inside the stored text, so the length stays the
// same, but wrapping again at a larger width does not join lines back together. The width is in
// pixels.
void MenuTextBlock::Wrap(float width)
{
    if (!m_pFont)
        return;
    std::string text = m_Text.GetText();
    const float sx = GetScreenScaleX();
    float line = 0.0f;
    ptrdiff_t lastSpace = -1, lastBreak = -1;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\n')
        {
            line = 0.0f;
            lastSpace = lastBreak = ptrdiff_t(i);
            continue;
        }
        if (c == ' ')
            lastSpace = ptrdiff_t(i);
        line += float(m_pFont->GetCharWidth(uint8_t(c))) * sx;
        // Breaks at the latest space, provided it comes after the last break; a word with no such
        // space stays whole however long it is. With 10 pixels a character and a width of 50, "aaa
        // bbb" reaches 60 at index 5, and the space at index 3 becomes the newline.
        if (line > width && lastSpace > lastBreak)
        {
            text[size_t(lastSpace)] = '\n';
            lastBreak = lastSpace;
            // The line now starts after that space; what lies between is not counted again.
            line = 0.0f;
        }
    }
    m_Text = text.c_str();
}

// ---------------------------------------------------------------------------------------------------
// MenuImage, MenuScanLines

MenuImage::MenuImage(float width, float height, const char* textureName)
    : MenuControl(),
      m_fUnitWidth(width),
      m_fUnitHeight(height),
      m_fPixelWidth(width * GetScreenScaleX()),
      m_fPixelHeight(height * GetScreenScaleY()),
      m_Quad(textureName, width, height, true)
{
}

void MenuImage::Draw()
{
    m_Quad.Draw();
}

// The quad reports its position in menu units, so it is scaled back to pixels here. The conversion
// to integers drops the fraction: a width of 100.7 gives 100.
void MenuImage::GetBounds(MenuBounds* out)
{
    const Vec3 p = m_Quad.GetPosition();
    *out = MenuBounds{int32_t(p.x * GetScreenScaleX()), int32_t(p.y * GetScreenScaleY()), int32_t(m_fPixelWidth),
                      int32_t(m_fPixelHeight)};
}

// The unit size, the pixel size and the quad must change together, or GetBounds would disagree
// with what is drawn. The quad is given units because it applies the screen scale itself.
void MenuImage::SetSize(float width, float height)
{
    m_fUnitWidth = width;
    m_fUnitHeight = height;
    m_fPixelWidth = width * GetScreenScaleX();
    m_fPixelHeight = height * GetScreenScaleY();
    m_Quad.SetSize(width, height);
}

namespace
{
// Cuts down to a whole number of 32-unit cells: 100 / 32 = 3.125 gives 3 cells, or 96. Anything
// from 0 to just under 32 becomes 0.
float Floor32(float v)
{
    return float(int32_t(v / 32.0f) * 32);
}
}  // namespace

MenuSkull::MenuSkull() : MenuImage(32.0f, 32.0f, "SkullGreen") {}

void MenuSkull::Update(float dt)
{
    MenuImage::Update(dt);
    // The angle is in radians and scaled by dt, so the speed of the spin does not depend on the
    // frame rate.
    RotateZ(m_fSpin * dt);
}

MenuScanLines::MenuScanLines(float width, float height) : MenuImage(Floor32(width), Floor32(height), "screen_linesTiled")
{
    // One texture repeat covers 32 screen pixels, not 32 menu units, so the line pattern keeps its
    // size at any resolution: 640 units give 20 repeats at scale 1 and 40 at scale 2. Coordinates
    // above 1 need a texture that repeats.
    const float u = m_fUnitWidth / 32.0f * GetScreenScaleX();
    const float v = m_fUnitHeight / 32.0f * GetScreenScaleY();
    m_Quad.SetTextureCoordinates({0.01f, 0.01f}, {0.01f, v}, {u, v}, {u, 0.01f});
}

// ---------------------------------------------------------------------------------------------------
// MenuPanel

namespace
{
// The order must match the PANEL_ piece indices, because the constructor loads by position and
// Draw picks by index.
const char* const kPanelPieces[PANEL_TEXTURES] = {"panel_TL", "panel_TM", "panel_TR", "panel_ML",
                                                  "panel_MM", "panel_MR", "panel_skull"};
}

MenuPanel::MenuPanel(float width, float height, int32_t style)
    : MenuImage(Floor32(width), Floor32(height), nullptr), m_iStyle(style)
{
    m_iControlType = MENU_CONTROL_PANEL;
    // The size has already been cut to multiples of 32, so these divisions are exact: a panel
    // asked for at 100 by 70 becomes 96 by 64, which is 3 columns and 2 rows.
    m_iColumns = int32_t(m_fUnitWidth) / 32;
    m_iRows = int32_t(m_fUnitHeight) / 32;
    if (!g_pRender)
        return;
    if (style == 2)
    {
        m_pTextures[PANEL_STRIP_END] = g_pRender->LoadTexture("titleslider_end");
        m_pTextures[PANEL_STRIP_MIDDLE] = g_pRender->LoadTexture("titleslider_middle");
        return;
    }
    for (int32_t i = 0; i < PANEL_TEXTURES; ++i)
        m_pTextures[i] = g_pRender->LoadTexture(kPanelPieces[i]);
}

MenuPanel::~MenuPanel()
{
    // The quad only borrows the panel's textures. It lets go of the last one before they are
    // released, and its own destructor, which runs later, then finds nothing to release.
    m_Quad.SetTextureHandle(nullptr);
    for (TTextureRecord*& t : m_pTextures)
    {
        if (t && g_pRender)
            g_pRender->ReleaseTexture(t);
        t = nullptr;
    }
}

void MenuPanel::DrawCell(TTextureRecord* texture, int32_t column, int32_t row, bool flipH, bool flipV)
{
    // One quad is reused for every cell. Calling its own SetSize leaves the panel's overall size
    // alone.
    m_Quad.SetSize(32.0f, 32.0f);
    m_Quad.SetTextureHandle(texture);
    // Row 0 is the top row; y grows upwards.
    m_Quad.SetPosition(Vec3{32.0f * float(column), 32.0f * float(m_iRows - 1 - row), 0.0f}, true);
    // The flips must follow SetPosition, which has just reset the texture coordinates; otherwise
    // the flip of the previous cell would carry over into this one.
    if (flipH)
        m_Quad.FlipHorizontal();
    if (flipV)
        m_Quad.FlipVertical();
    m_Quad.Draw();
}

void MenuPanel::Draw()
{
    if (m_iStyle == 2)
    {
        for (int32_t c = 0; c < m_iColumns; ++c)
        {
            // Both ends use the same piece, mirrored at the right. A strip of one column counts as
            // the left end and is not mirrored. Passing the last row puts the strip at y = 0
            // however tall the panel is.
            const bool end = c == 0 || c == m_iColumns - 1;
            DrawCell(m_pTextures[end ? PANEL_STRIP_END : PANEL_STRIP_MIDDLE], c, m_iRows - 1, c > 0 && end,
                     false);
        }
        return;
    }
    for (int32_t r = 0; r < m_iRows; ++r)
    {
        // The last row is the first one upside down.
        const bool edgeRow = r == 0 || r == m_iRows - 1;
        // The r > 0 test lets a panel of a single row draw as an upright top row.
        const bool flipV = r > 0 && r == m_iRows - 1;
        for (int32_t c = 0; c < m_iColumns; ++c)
        {
            // Left wins when there is only one column. In style 0 the right edge is the left piece
            // mirrored; other styles have right-hand pieces of their own. In a style 0 panel of 4
            // by 3, column 3 of row 1 is PANEL_ML flipped across, and column 3 of row 2 is
            // PANEL_TL flipped both ways.
            const bool left = c == 0, right = c > 0 && c == m_iColumns - 1;
            int32_t piece;
            bool flipH = false;
            if (left)
                piece = edgeRow ? PANEL_TL : PANEL_ML;
            else if (right && m_iStyle == 0)
            {
                piece = edgeRow ? PANEL_TL : PANEL_ML;
                flipH = true;
            }
            else if (right)
                piece = edgeRow ? PANEL_TR : PANEL_MR;
            else
                piece = edgeRow ? PANEL_TM : PANEL_MM;
            DrawCell(m_pTextures[piece], c, r, flipH, flipV);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// MenuTiledBackground

namespace
{
// The three columns add up to 256 + 256 + 128 = 640 menu units.
constexpr float kTileWidths[3] = {256.0f, 256.0f, 128.0f};
}

MenuTiledBackground::MenuTiledBackground(const char* name) : MenuControl()
{
    SetFlags(MENUNODE_TARGET);
    for (int32_t i = 0; i < MENU_BACKGROUND_TILES; ++i)
    {
        // Texture numbers start at 1: the name "sky" would load sky1, sky2 and so on, left to
        // right, upper row first.
        const TString texture = TString::Format("%s%d", name ? name : "", i + 1);
        m_pTiles[i] = new MenuQuad(texture.GetText(), kTileWidths[i % 3], 256.0f, false);
    }
}

MenuTiledBackground::~MenuTiledBackground()
{
    for (MenuQuad*& tile : m_pTiles)
    {
        delete tile;
        tile = nullptr;
    }
}

void MenuTiledBackground::Draw()
{
    if (!g_pRender)
        return;
    Mat34 node;
    g_pRender->GetWorldMatrix(&node);
    for (int32_t i = 0; i < MENU_BACKGROUND_TILES; ++i)
    {
        const int32_t column = i % 3;
        const int32_t row = i < 3 ? 1 : 0;  // tiles 1 to 3 are the upper row
        Mat34 at = node;
        // A step of 256 suits all three columns, as only the last is narrower. The upper row
        // starts at 256 - 32 = 224 and ends at 480; the lower one starts at -32, so its bottom 32
        // units lie below the node's origin.
        Vec3 offset{256.0f * GetScreenScaleX() * float(column), (256.0f * float(row) - 32.0f) * GetScreenScaleY(),
                    0.0f},
            turned;
        node.RotateVector(&turned, offset);
        at.pos += turned;
        g_pRender->SetWorldMatrix(at);
        m_pTiles[i]->Draw();
    }
    g_pRender->SetWorldMatrix(node);
}

// ---------------------------------------------------------------------------------------------------
// MenuPicture

MenuPicture::MenuPicture(const char* name) : MenuNode(MENUNODE_KIND_PLAIN)
{
    if (name)
        Load(name);
}

MenuPicture::~MenuPicture()
{
    Release();
}

void MenuPicture::Release()
{
    if (!m_pImage || !g_pRender)
    {
        m_pImage = nullptr;
        m_bExists = false;
        return;
    }
    // The renderer must stop using the image as its background before the image is released, or it
    // would be left holding a dead pointer.
    if (g_pRender->GetBackgroundImage() == m_pImage)
        g_pRender->SetBackgroundImage(nullptr);
    g_pRender->ReleaseImage(&m_pImage);
    m_pImage = nullptr;
    m_bExists = false;
}

void MenuPicture::Load(const char* name)
{
    // The old picture goes even when the new name is null or the load fails, so the node never
    // keeps showing the previous one.
    Release();
    if (!name || !g_pRender)
        return;
    const TString file = TString::Format("%s.tga", name);
    const TImage image = tga_Parse(GetAsset(file.GetText()));
    m_pImage = g_pRender->CreateImage(image);
    m_bExists = m_pImage != nullptr;
}

void MenuPicture::Draw()
{
    // Nothing is drawn here: the image is handed to the renderer as its background. Without an
    // image this clears the background, including one set by another node.
    if (g_pRender)
        g_pRender->SetBackgroundImage(m_bExists ? m_pImage : nullptr);
}

// ---------------------------------------------------------------------------------------------------
// MenuBackdrop

MenuBackdrop::MenuBackdrop(const char* textureName) : MenuNode(MENUNODE_KIND_PLAIN)
{
    if (textureName && g_pRender)
        m_pTexture = g_pRender->LoadTexture(textureName);
}

MenuBackdrop::~MenuBackdrop()
{
    if (m_pTexture && g_pRender)
        g_pRender->ReleaseTexture(m_pTexture);
}

void MenuBackdrop::Update(float dt)
{
    // MenuNode::Update is not called, so velocity and acceleration do not move the backdrop.
    m_fTime += dt;
}

void MenuBackdrop::Draw()
{
    if (!g_pRender)
        return;
    TRender& render = *g_pRender;
    const int32_t sortMode = render.GetSortMode();
    const uint32_t format = render.GetVertexFormat();
    const bool pushedState = render.PushState();
    const bool pushedMatrices = render.PushMatrices();
    if (m_pTexture)
        render.SetTexture(m_pTexture);
    render.SetState(MENUBACKDROP_STATE);
    render.SetVertexFormat(MENUBACKDROP_FORMAT);
    render.SetRenderFlags(RFLAG_ORTHOGRAPHIC);
    render.SetSortMode(0);
    // The quad covers the 640 by 480 menu area, scaled to pixels. Its corners follow the same
    // order as MenuQuad's, with v running from 0 at the top to 1 at the bottom.
    const float w = 640.0f * GetScreenScaleX(), h = 480.0f * GetScreenScaleY(), z = MENUBACKDROP_DEPTH;
    const float corners[4][5] = {{0.0f, h, z, 0.0f, 0.0f}, {0.0f, 0.0f, z, 0.0f, 1.0f}, {w, 0.0f, z, 1.0f, 1.0f},
                                 {w, h, z, 1.0f, 0.0f}};
    uint32_t polygon[1 + 4 * 5];
    uint32_t* out = polygon;
    *out++ = 4;
    for (const auto& c : corners)
        for (float f : c)
            rnd_PutFloat(out, f);
    render.DrawPolygons(polygon, 1);
    if (pushedMatrices)
        render.PopMatrices();
    if (pushedState)
        render.PopState();
    // Sort mode and vertex format were read before the pushes and are put back by hand after the
    // pops.
    render.SetVertexFormat(format);
    render.SetSortMode(sortMode);
}
