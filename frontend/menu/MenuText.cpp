/*
 * Text is shown in two ways. A label hands its whole string to one text block and lends it the
 * current world matrix at draw time, while MenuText builds a child node for each character and
 * lets the tree walks update and draw them. Each glyph runs its own delay and alpha easing, so a
 * text's fade is just the starting values given to MakeGlyph. The typewriter keeps a second glyph
 * list for the text on its way out, and every glyph pointer must sit in just one of the lists,
 * which delete what they hold.
 */
#include "frontend/menu/MenuText.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "library/render/api/TRenderProfile.h"
#include "library/render/font/TFont.h"

namespace
{
bool SoftwareRenderer()
{
    return g_pRenderProfile && g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE);
}

bool Skipped(int32_t ch)
{
    return ch == '\r' || ch == '\n';
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// MenuLabel

MenuLabel::MenuLabel(const char* text, MenuFont* font, float x, float y, float z)
    : m_pFont(font), m_Block(text, 0, font, 0.0f, 0.0f, 0.0f, 0.0f, true)
{
    // The block is drawn through the label's own world matrix, so it starts at the label's origin
    // (less its shift); giving it the label's position as well would place the text twice as far.
    SetPosition(x, y, z);
    // Makes the label a candidate in the scene's hit test, which otherwise passes over it unless
    // everything is draggable.
    SetFlags(MENUNODE_TARGET);
}

void MenuLabel::Update(float dt)
{
    MenuControl::Update(dt);
    m_Block.Update(dt);
}

void MenuLabel::Draw()
{
    // The hover flag is good for one draw: it is handed to the block and cleared below, so it must
    // be set again each frame for the text to keep growing. The growth itself advances in Update.
    m_Block.SetHover(TestFlags(MENUNODE_HOVER) != 0);
    if (g_pRender)
        g_pRender->GetWorldMatrix(m_Block.GetMatrixPtr());
    m_Block.Draw(m_uColour, nullptr);
    ClearFlags(MENUNODE_HOVER);
}

void MenuLabel::GetBounds(MenuBounds* out)
{
    // For three lines of 20 pixels measuring 60 in height, y is 20 - 60 = -40, and the box runs
    // from -40 to 20.
    MenuTextSize size;
    m_Block.Measure(&size);
    // Lines below the first run down from the origin; the first rises one line height above it.
    const float line = m_pFont ? float(m_pFont->GetHeight()) * GetScreenScaleY() : 0.0f;
    *out = MenuBounds{0, int32_t(line - size.height), int32_t(size.width), int32_t(size.height)};
}

void MenuLabel::SetText(const char* text)
{
    m_Block.SetText(text ? text : "");
}

void MenuLabel::Printf(const char* format, ...)
{
    char buffer[MENULABEL_PRINTF_SIZE];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a cut result still counts as
    // written and is shown. A formatting error leaves the old text in place.
    if (written > 0 && buffer[0] != '\0')
        SetText(buffer);
}

void MenuLabel::Wrap(float width)
{
    m_Block.Wrap(width);
}

void MenuLabel::SetFont(MenuFont* font)
{
    // The block keeps its font for life: make it again with the same text and start.
    const Vec3 start = m_Block.GetStart();
    const TString text = m_Block.GetText();
    m_pFont = font;
    // The saved start already contains the left shift, so the new block is told not to shift
    // again. Its hover growth begins again at 0.
    m_Block = MenuTextBlock(text.GetText(), 0, font, start.x, start.y, start.z, 0.0f, false);
    // The new block has no clip of its own until it is given the label's.
    m_Block.SetClip(GetClip());
}

void MenuLabel::SetClip(const MenuClipRect* rect)
{
    m_bClipped = rect != nullptr;
    if (rect)
        m_Clip = *rect;
    // The block keeps a pointer, so it gets the label's own copy and the caller's rectangle may be
    // a temporary.
    m_Block.SetClip(GetClip());
}

void MenuLabel::SetColour(uint32_t argb)
{
    m_uColour = argb;
}

// ---------------------------------------------------------------------------------------------------
// MenuGlyph

namespace
{
float AdvanceUnits(MenuFont* font, int32_t ch)
{
    return font ? float(font->GetCharWidth(ch)) : 0.0f;
}

float HeightUnits(MenuFont* font)
{
    return font ? float(font->GetHeight()) : 0.0f;
}
}  // namespace

MenuGlyph::MenuGlyph(int32_t ch, MenuFont* font)
    : MenuNode(MENUNODE_KIND_PLAIN),
      m_iChar(ch),
      m_pFont(font),
      m_Quad(nullptr, AdvanceUnits(font, ch), HeightUnits(font), true)
{
    // The quad has turned menu units into pixels by now; the bounds drop the fractions.
    m_Bounds = MenuBounds{0, 0, int32_t(m_Quad.GetPixelWidth()), int32_t(m_Quad.GetPixelHeight())};
    if (!font)
        return;
    const TFontGlyph& g = font->GetFont()->Glyph(ch);
    if (!g.Exists())
        return;
    // The page texture still belongs to the font, so the font must outlive the glyph.
    m_Quad.SetTextureHandle(font->GetFont()->GetPageTexture(g.page));
    // The order follows the quad's corners: top-left, bottom-left, bottom-right, top-right.
    m_Quad.SetTextureCoordinates({g.u0, g.v0}, {g.u0, g.v1}, {g.u1, g.v1}, {g.u1, g.v0});
}

void MenuGlyph::Update(float dt)
{
    if (m_fStartDelay > 0.0f)
    {
        // The frame that uses up the delay does not start the fade, and its surplus time is
        // dropped. A delay of 0.02 with frames of 0.016 goes to 0.004, then -0.012, and the fade
        // begins on the third update.
        m_fStartDelay -= dt;
        return;
    }
    MenuNode::Update(dt);
    const int32_t count = m_bSingleColour ? 1 : 4;
    for (int32_t i = 0; i < count; ++i)
    {
        VertexAlpha& v = m_Vertices[i];
        // The dirty flag forces the colour through to the quad even when the alpha is already at
        // its target, as after SetColour.
        if (!m_bDirty && v.current == v.target)
            continue;
        const float gap = v.target - v.current;
        // A step of more than the whole gap (a long frame) would overshoot and, past twice the gap,
        // swing ever wider; it lands on the target instead.
        if (std::fabs(gap) >= 0.005f)
            v.current += gap * std::min(dt * v.rate, 1.0f);
        else
            v.current = v.target;
        // SetAlpha accepts values outside 0 to 1; 1.2 would give 306, which no longer fits the
        // alpha byte.
        const int32_t alpha = std::clamp(int32_t(v.current * 255.0f), 0, 255);
        const uint32_t colour = (v.colour & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
        if (m_bSingleColour)
            m_Quad.SetColour(colour);
        else
            m_Quad.SetVertexColour(colour, i);
    }
    m_bDirty = false;
}

void MenuGlyph::Draw()
{
    m_Quad.Draw();
}

void MenuGlyph::GetBounds(MenuBounds* out)
{
    *out = m_Bounds;
}

void MenuGlyph::SetAlpha(float alpha)
{
    for (VertexAlpha& v : m_Vertices)
        v.current = alpha;
    m_bDirty = true;
}

void MenuGlyph::SetTargetAlpha(float alpha)
{
    for (VertexAlpha& v : m_Vertices)
        v.target = alpha;
    m_bDirty = true;
}

void MenuGlyph::SetRate(float rate)
{
    for (VertexAlpha& v : m_Vertices)
        v.rate = rate;
}

void MenuGlyph::SetColour(uint32_t rgb)
{
    for (VertexAlpha& v : m_Vertices)
        v.colour = (v.colour & 0xFF000000u) | (rgb & 0x00FFFFFFu);
    m_bDirty = true;
}

// ---------------------------------------------------------------------------------------------------
// MenuText

MenuText::MenuText(const char* text, MenuFont* font) : m_pFont(font)
{
    MenuText::SetText(text);
}

MenuText::~MenuText()
{
    DestroyGlyphs(m_Glyphs);
}

void MenuText::DestroyGlyphs(GlyphList& list)
{
    // The list must hold live glyphs only. One deleted by another route, such as the scene's
    // delete flag, would be deleted a second time here.
    for (MenuGlyph* g : list)
        delete g;
    list.clear();
}

float MenuText::AdvanceOf(int32_t ch) const
{
    return AdvanceUnits(m_pFont, ch) * GetScreenScaleX();
}

void MenuText::MeasureHeight()
{
    m_fHeight = HeightUnits(m_pFont) * GetScreenScaleY();
}

MenuGlyph* MenuText::MakeGlyph(int32_t ch, float x, float alpha, float target, float delay)
{
    MenuGlyph* g = new MenuGlyph(ch, m_pFont);
    // One alpha drives the whole quad, so only vertex 0 is animated.
    g->SetSingleColour(true);
    g->SetColour(m_uColour);
    g->SetAlpha(alpha);
    g->SetTargetAlpha(target);
    g->SetRate(m_fFadeRate);
    g->SetStartDelay(delay);
    g->SetPosition(x, 0.0f, 0.0f);
    AddChild(g);
    return g;
}

void MenuText::SetText(const char* text)
{
    m_Text = text ? text : "";
    DestroyGlyphs(m_Glyphs);
    float pen = m_fPenStartX;
    if (m_pFont)
    {
        for (const char* p = m_Text.GetText(); *p; ++p)
        {
            // The cast keeps bytes above 127 positive where char is signed, so they reach the font
            // as 128 to 255.
            const int32_t ch = uint8_t(*p);
            if (Skipped(ch))
                continue;
            // Current and target alpha are both 1, so there is nothing to fade.
            m_Glyphs.push_back(MakeGlyph(ch, pen, 1.0f, 1.0f, 0.0f));
            pen += AdvanceOf(ch);
        }
    }
    m_fWidth = pen - m_fPenStartX;
    MeasureHeight();
}

void MenuText::SetTextCentred(const char* text)
{
    // On a typewriter text this shows the new text at once and leaves the fading list alone.
    MenuText::SetText(text);
    // The middle of the screen, 20 units right; the width is already in pixels.
    const float start = (320.0f + 20.0f) * GetScreenScaleX() - m_fWidth / 2.0f;
    // On a screen 640 wide, a text 100 pixels wide starts at 340 - 50 = 290. The pen start is not
    // changed, so a later SetText begins there again.
    for (MenuGlyph* g : m_Glyphs)
        g->MoveX(start - m_fPenStartX);
}

void MenuText::CentreOnOrigin()
{
    // Rounding keeps the shift to whole pixels: a width of 101 moves the glyphs by 51. The move is
    // relative, so a second call shifts them again.
    const float half = std::round(m_fWidth / 2.0f);
    for (MenuGlyph* g : m_Glyphs)
        g->MoveX(-half);
}

void MenuText::Printf(const char* format, ...)
{
    char buffer[MENUTEXT_PRINTF_SIZE];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Unlike the label's Printf, an error or an empty result clears the text. The call is virtual,
    // so a typewriter types the result in.
    SetText(written < 0 ? "" : buffer);
}

void MenuText::SetColour(uint32_t rgb)
{
    m_uColour = rgb;
    // Glyphs a typewriter is fading out are in its other list and keep their old colour.
    for (MenuGlyph* g : m_Glyphs)
        g->SetColour(rgb);
}

void MenuText::SetAlpha(float alpha, bool currentOnly)
{
    for (MenuGlyph* g : m_Glyphs)
    {
        g->SetAlpha(alpha);
        // With currentOnly the old target stands, so each glyph eases back to it from the new
        // alpha.
        if (!currentOnly)
            g->SetTargetAlpha(alpha);
    }
}

MenuGlyph* MenuText::GetGlyph(int32_t index) const
{
    return index >= 0 && index < GetGlyphCount() ? m_Glyphs[size_t(index)] : nullptr;
}

void MenuText::GetBounds(MenuBounds* out)
{
    // Read from the first glyph because centring moves the glyphs and not the pen start.
    const float x = m_Glyphs.empty() ? m_fPenStartX : m_Glyphs.front()->GetX();
    *out = MenuBounds{int32_t(x), 0, int32_t(m_fWidth), int32_t(m_fHeight)};
}

// ---------------------------------------------------------------------------------------------------
// MenuTypewriterText

MenuTypewriterText::MenuTypewriterText(const char* text, MenuFont* font) : MenuText(nullptr, font)
{
    // The base constructor got a null text and so made no glyphs; the first text is typed in from
    // here.
    SetText(text, 0.0f, MENUTYPEWRITER_DELAY_STEP);
}

MenuTypewriterText::~MenuTypewriterText()
{
    DestroyGlyphs(m_Fading);
}

void MenuTypewriterText::SetText(const char* text)
{
    SetText(text, 0.0f, MENUTYPEWRITER_DELAY_STEP);
}

void MenuTypewriterText::SetText(const char* text, float startDelay, float delayStep)
{
    // The shown text starts to fade; the one that was fading goes, and its list takes the new text.
    if (SoftwareRenderer())
        DestroyGlyphs(m_Glyphs);
    // Under the software renderer the list is already empty here, so the old text vanishes without
    // a fade.
    for (MenuGlyph* g : m_Glyphs)
    {
        g->SetTargetAlpha(0.0f);
        g->SetRate(MENUTYPEWRITER_FADE_OUT_RATE);
    }
    // Must come before the swap, which then gives m_Glyphs an empty list to fill. Text replaced
    // twice in quick succession loses its oldest glyphs at once, and faded ones stay as nodes
    // until the next change.
    DestroyGlyphs(m_Fading);
    std::swap(m_Glyphs, m_Fading);

    m_Text = text ? text : "";
    float pen = m_fPenStartX;
    float delay = startDelay;
    if (m_pFont)
    {
        for (const char* p = m_Text.GetText(); *p; ++p)
        {
            const int32_t ch = uint8_t(*p);
            if (Skipped(ch))
                continue;
            // Starts at alpha 0 and heads for 1. With a step of 0.01 the delays run 0, 0.01, 0.02;
            // skipped characters use up none.
            m_Glyphs.push_back(MakeGlyph(ch, pen, 0.0f, 1.0f, delay));
            delay += delayStep;
            // The extra 2 pixels are not scaled and also follow the last glyph, so three advances
            // of 20 make a width of 66.
            pen += AdvanceOf(ch) + 2.0f;
        }
    }
    m_fWidth = pen - m_fPenStartX;
    MeasureHeight();
    if (m_bAutoCentre)
        CentreOnOrigin();
}

MenuGlyph* MenuTypewriterText::GetFadingGlyph(int32_t index) const
{
    return index >= 0 && index < GetFadingCount() ? m_Fading[size_t(index)] : nullptr;
}
