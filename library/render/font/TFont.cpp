/*
 * Reads a bitmap font and draws text with it. Load parses the descriptor into a table of 256
 * glyphs and then loads one texture per page; the measuring and drawing methods look up each byte
 * of the text in that table and skip codes without a glyph. Screen text goes through
 * BeginScreenText once per string and DrawGlyphRect per glyph, world text through polygons built
 * in Draw3DText. The drawers move a pen from glyph to glyph, and those that touch the renderer
 * themselves first check that there is one.
 */
#include "library/render/font/TFont.h"

#include <cmath>
#include <cstring>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStrSplit.h"
#include "library/foundation/dbg.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

namespace
{
// Vertex formats and states of the text drawers.
constexpr uint32_t SCREEN_TEXT_FORMAT = VFMT_COLOUR | VFMT_UV;                   // 72
constexpr uint32_t WORLD_TEXT_FORMAT = VFMT_COUNTED | VFMT_COLOUR | VFMT_UV;     // 73
constexpr uint32_t SCREEN_TEXT_STATE = RSTATE_VERTEXCOLOUR | RSTATE_BLEND | RSTATE_DEPTHWRITE;  // 273
constexpr uint32_t WORLD_TEXT_STATE =
    RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED | RSTATE_BLEND | RSTATE_DEPTHTEST;     // 149

// One corner of DrawRect2D in format 72: colour, then u, v.
struct TTextCorner
{
    uint32_t colour;
    float u, v;
};
// The corners go to the renderer as an array of raw words, one colour and two floats each; padding
// would shift each corner after the first.
static_assert(sizeof(TTextCorner) == 12);

[[noreturn]] void InvalidDescriptor(const char* name)
{
    dbg_ThrowError("Invalid Font Descriptor: %s", name ? name : "");
}

// A coordinate the float fields can hold without losing the page number's meaning.
bool IsCoordinateAllowed(double c)
{
    // NaN and infinity are refused too, which keeps them out of the conversion to a page number.
    return std::isfinite(c) && std::fabs(c) <= FONT_MAX_COORDINATE;
}

// Negative sizes are refused, so a pen never runs backwards and the line height never drops below
// zero.
bool IsSizeAllowed(int32_t size)
{
    return size >= 0 && size <= FONT_MAX_GLYPH_SIZE;
}

// The glyphs' advances summed to the end of the text, or with toWordEnd to its first space or
// newline; a sum past INT32_MAX answers INT32_MAX.
int32_t AdvanceOf(const TFontGlyph* glyphs, const char* text, bool toWordEnd)
{
    if (!text)
        return 0;
    // Summed in 64 bits and checked after each glyph, so the sum cannot overflow before it is
    // capped.
    int64_t width = 0;
    for (const char* p = text; *p && !(toWordEnd && (*p == ' ' || *p == '\n')); ++p)
    {
        // char may be signed: without the cast, codes above 127 would index before the table.
        const TFontGlyph& g = glyphs[uint8_t(*p)];
        if (g.Exists())
            width += g.advance;
        if (width > INT32_MAX)
            return INT32_MAX;
    }
    return int32_t(width);
}
}  // namespace

std::string fnt_PageTextureName(const char* fontName, int32_t page, int32_t pageCount)
{
    std::string name = fontName ? fontName : "";
    // A single page has the font's plain name; three pages of "font" are "font1", "font2" and
    // "font3".
    if (pageCount > 1)
        name += std::to_string(page + 1);
    return name;
}

TFont::TFont(TRender* render, const char* name) : m_pRender(render), m_LineHeight(0), m_PageCount(0), m_Glyphs{}
{
    if (m_pRender)
        Load(name);
}

TFont::~TFont()
{
    ReleasePages();
}

void TFont::ReleasePages()
{
    // Entries are null between ParseDescriptor and the loading of the page, and there is nothing
    // to release for those.
    for (TTextureRecord* page : m_Pages)
        if (page && m_pRender)
            m_pRender->ReleaseTexture(page);
    m_Pages.clear();
}

void TFont::ParseDescriptor(const TBuffer& text, const char* name)
{
    // Built aside and taken over whole, so a refused descriptor leaves nothing half-read.
    TFontGlyph glyphs[FONT_GLYPH_COUNT] = {};
    int32_t lineHeight = 0;
    // Starts at 1, so even a descriptor without glyphs has a page.
    int32_t pageCount = 1;

    TLex lex(text);
    for (;;)
    {
        const int32_t code = lex.GetInt();
        if (code == -1)
            break;
        double u0 = lex.GetFloat();
        const double v0 = lex.GetFloat();
        double u1 = lex.GetFloat();
        const double v1 = lex.GetFloat();
        const int32_t advance = lex.GetInt();
        const int32_t height = lex.GetInt();

        // Checked before any conversion to int32_t or float. InvalidDescriptor throws, and up to
        // here the font's members are unchanged.
        if (!IsCoordinateAllowed(u0) || !IsCoordinateAllowed(v0) || !IsCoordinateAllowed(u1) ||
            !IsCoordinateAllowed(v1) || !IsSizeAllowed(advance) || !IsSizeAllowed(height))
            InvalidDescriptor(name);

        int32_t page = 0;
        // The page comes from u0 alone, since u1 may lie right on the page's edge. For u0 1.25 and
        // u1 2.0 the page is 1 and the rectangle runs from 0.25 to 1.0; taken from u1 it would be
        // page 2.
        if (u0 >= 1.0)
        {
            if (u0 >= double(FONT_MAX_PAGES))
                InvalidDescriptor(name);
            page = int32_t(u0);
            u0 -= page;
            u1 -= page;
        }
        if (page + 1 > pageCount)
            pageCount = page + 1;
        if (height > lineHeight)
            lineHeight = height;

        // Just the low byte of the code counts, so 321 lands on 65; a repeated code replaces the
        // earlier glyph.
        glyphs[uint8_t(code)] = TFontGlyph{float(u0), float(v0), float(u1), float(v1), advance, height, page};
    }

    // The old pages are released before the list is overwritten, as it holds the only pointers the
    // font has to them. The new entries stay null until Load fills them.
    ReleasePages();
    std::memcpy(m_Glyphs, glyphs, sizeof(m_Glyphs));
    m_LineHeight = lineHeight;
    m_PageCount = pageCount;
    m_Pages.assign(size_t(pageCount), nullptr);
}

void TFont::Load(const char* name)
{
    const std::string base = name ? name : "";
    const TBuffer text = GetAsset((base + ".ftc").c_str());
    // Has to come before the loop: it sizes m_Pages and sets m_PageCount, on which the texture
    // names depend.
    ParseDescriptor(text, base.c_str());
    if (!m_pRender)
        return;
    for (int32_t i = 0; i < m_PageCount; ++i)
        m_Pages[size_t(i)] = m_pRender->LoadTexture(fnt_PageTextureName(base.c_str(), i, m_PageCount).c_str());
}

int32_t TFont::GetTextWidth(const char* text) const
{
    // Newlines do not end the count, so a text of several lines gives the sum of them all.
    return AdvanceOf(m_Glyphs, text, false);
}

int32_t TFont::GetCharWidth(int32_t code) const
{
    // A negative char is accepted: -28 becomes 228.
    const TFontGlyph& g = m_Glyphs[uint8_t(code)];
    return g.Exists() ? g.advance : 0;
}

int32_t TFont::GetWordWidth(const char* text) const
{
    return AdvanceOf(m_Glyphs, text, true);
}

void TFont::GetGlyph(int32_t code, TFontGlyph* out) const
{
    if (out)
        *out = m_Glyphs[uint8_t(code)];
}

TTextureRecord* TFont::GetGlyphTexture(int32_t code) const
{
    // A code without a glyph has a zeroed entry, so it answers the first page's texture.
    return GetPageTexture(m_Glyphs[uint8_t(code)].page);
}

TTextureRecord* TFont::GetPageTexture(int32_t index) const
{
    // Before a load the page count is 0 and any index answers null.
    if (index < 0 || index >= m_PageCount || size_t(index) >= m_Pages.size())
        return nullptr;
    return m_Pages[size_t(index)];
}

void TFont::BeginScreenText()
{
    m_pRender->SetSortMode(1);
    m_pRender->SetVertexFormat(SCREEN_TEXT_FORMAT);
    m_pRender->SetState(SCREEN_TEXT_STATE);
}

void TFont::DrawGlyphRect(const TFontGlyph& g, float x, float y, float w, float h, uint32_t topColour,
                          uint32_t bottomColour)
{
    // Corners run top left, bottom left, bottom right, top right; the two colours thus blend from
    // the top edge to the bottom edge.
    const TTextCorner corners[4] = {
        {topColour, g.u0, g.v0},
        {bottomColour, g.u0, g.v1},
        {bottomColour, g.u1, g.v1},
        {topColour, g.u1, g.v0},
    };
    m_pRender->SetTexture(GetPageTexture(g.page));
    m_pRender->DrawRect2D(x, y, w, h, corners);
}

float TFont::DrawString(float x, float y, float /*unused*/, uint32_t topColour, uint32_t bottomColour, const char* text,
                        bool multiline)
{
    return DrawPen(x, y, 1.0f, topColour, bottomColour, text, multiline);
}

float TFont::DrawStringScaled(float x, float y, float scale, uint32_t colour, const char* text)
{
    return DrawPen(x, y, scale, colour, FONT_WHITE, text, true);
}

float TFont::DrawPen(float x, float y, float scale, uint32_t topColour, uint32_t bottomColour, const char* text,
                     bool multiline)
{
    // Returns before anything is pushed, so an empty text leaves the renderer's state alone.
    if (!text || !*text || !m_pRender)
        return 0.0f;
    const bool pushed = m_pRender->PushState();
    BeginScreenText();
    // The step is the height of 'W', not the line height: tall accents do not spread the lines.
    const float newlineStep = scale * float(m_Glyphs[uint8_t('W')].height);
    float penX = x;
    float penY = y;
    for (const char* p = text; *p; ++p)
    {
        // Without multiline a newline is looked up like any other code.
        if (multiline && *p == '\n')
        {
            penX = x;
            penY += newlineStep;
            continue;
        }
        const TFontGlyph& g = m_Glyphs[uint8_t(*p)];
        if (!g.Exists())
            continue;
        const float w = float(g.advance) * scale;
        DrawGlyphRect(g, penX, penY, w, float(g.height) * scale, topColour, bottomColour);
        penX += w;
    }
    if (pushed)
        m_pRender->PopState();
    // The answer is how far the pen moved down, not the text's width: two newlines at scale 2 with
    // a 'W' 16 high give 64.
    return penY - y;
}

float TFont::DrawTextMultiline(float x, float y, const char* text)
{
    if (!text || !*text)
        return y;
    TStrSplit lines(text);
    float lineY = y;
    while (const char* line = lines.Next('\n'))
    {
        DrawString(x, lineY, 0.0f, FONT_WHITE, FONT_WHITE, line, false);
        // Lines step by the tallest glyph of the font here, unlike the 'W' step inside DrawPen.
        // The result is the y below the last line.
        lineY += float(m_LineHeight);
    }
    return lineY;
}

int32_t TFont::DrawText(const TRenderRect& rect, float /*unused*/, uint32_t topColour, uint32_t bottomColour,
                        const char* text, bool shadow)
{
    if (!text || !*text || !m_pRender)
        return 0;
    const int32_t total = GetTextWidth(text);
    // Nothing has a glyph: no width to stretch over.
    if (total <= 0)
        return rect.height;

    const bool pushed = m_pRender->PushState();
    const int32_t sortMode = m_pRender->GetSortMode();
    BeginScreenText();
    // Stretches the text to the rectangle's exact width: advances summing to 100 in a width of 200
    // give scale 2, so an advance of 12 is drawn 24 wide. The height ignores the scale, each glyph
    // fills the rectangle's.
    const float scale = float(rect.width) / float(total);
    const float h = float(rect.height);
    const float top = float(rect.y);
    const bool drawShadow = shadow && !m_pRender->IsSoftware();
    float penX = float(rect.x);
    for (const char* p = text; *p; ++p)
    {
        const TFontGlyph& g = m_Glyphs[uint8_t(*p)];
        if (!g.Exists())
            continue;
        const float w = float(g.advance) * scale;
        // The shadow lies one unit right and down and is drawn first, so the glyph covers it.
        if (drawShadow)
            DrawGlyphRect(g, penX + 1.0f, top + 1.0f, w, h, FONT_SHADOW_COLOUR, FONT_SHADOW_COLOUR);
        DrawGlyphRect(g, penX, top, w, h, topColour, bottomColour);
        penX += w;
    }
    if (pushed)
        m_pRender->PopState();
    // BeginScreenText changed the sort mode, so it is set back explicitly after the pop.
    m_pRender->SetSortMode(sortMode);
    return rect.height;
}

float TFont::Draw3DText(float x, float y, float z, float size, uint32_t colour, float /*unused*/, const char* text)
{
    if (!text || !*text || !m_pRender)
        return 0.0f;
    TRender& render = *m_pRender;
    const bool pushedState = render.PushState();
    render.SetState(WORLD_TEXT_STATE);
    const bool pushedMatrices = render.PushMatrices();
    render.SetRenderFlags(RFLAG_CAMERAFACING);
    render.SetVertexFormat(WORLD_TEXT_FORMAT);
    const int32_t sortMode = render.GetSortMode();
    render.SetSortMode(1);

    Mat34 world;
    world.SetIdentity();
    world.pos = Vec3{x, y, z};
    render.SetWorldMatrix(world);

    // Each glyph is a square of the full size whatever its advance, and the first one is centred
    // on the given position.
    const float s = size * 0.5f;
    float penX = 0.0f;
    float penY = 0.0f;
    for (const char* p = text; *p; ++p)
    {
        if (*p == '\n')
        {
            penX = 0.0f;
            // y points up here, so a new line goes down by subtracting.
            penY -= size;
            continue;
        }
        const TFontGlyph& g = m_Glyphs[uint8_t(*p)];
        if (!g.Exists())
            continue;
        // For the same reason the lower corners take v1, the bottom of the glyph's rectangle.
        const float corners[4][4] = {
            {penX - s, penY - s, g.u0, g.v1},
            {penX - s, penY + s, g.u0, g.v0},
            {penX + s, penY + s, g.u1, g.v0},
            {penX + s, penY - s, g.u1, g.v1},
        };
        uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
        rnd_PackFlatQuad(polygon, corners, colour);
        // Each glyph on its own page's texture, not whatever texture the caller left current.
        render.SetTexture(GetPageTexture(g.page));
        render.DrawPolygons(polygon, 1);
        penX += size;
    }

    if (pushedMatrices)
        render.PopMatrices();
    if (pushedState)
        render.PopState();
    render.SetSortMode(sortMode);
    // Width of the last line only, as each newline resets the pen: "AB\nC" at size 2 answers 2.
    return penX;
}
