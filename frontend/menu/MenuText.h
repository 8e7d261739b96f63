#pragma once
// The widgets that show text: the label drawn from a text block with a hover zoom, and the text made
// of one node per character, whose glyphs fade in and out one by one (the typewriter variant types a
// new text in while the old one fades away). Positions are in pixels; advances count at the screen
// scale X.
#include <cstdint>
#include <vector>

#include "frontend/menu/MenuPrimitives.h"
#include "library/foundation/TString.h"

// What Printf formats into; a longer result is cut.
constexpr int32_t MENULABEL_PRINTF_SIZE = 260;
constexpr int32_t MENUTEXT_PRINTF_SIZE = 1024;

class MenuLabel : public MenuControl
{
public:
    // The label sits at (x, y, z); its text starts there, shifted left a little by its length.
    MenuLabel(const char* text, MenuFont* font, float x, float y, float z);

    int32_t GetControlType() const override { return MENU_CONTROL_LABEL; }
    // The control's update and the hover growth.
    void Update(float dt) override;
    // Grows while the pointer is over it (and clears that flag).
    void Draw() override;
    // The measured text: every line, from the top of the first.
    void GetBounds(MenuBounds* out) override;

    void SetText(const char* text);
    // An empty result leaves the text as it was.
    void Printf(const char* format, ...) TSTRING_PRINTF_LIKE(2, 3);
    void Wrap(float width);
    void SetFont(MenuFont* font);
    // Copies the rectangle (x, y, width, height in pixels); null for none.
    void SetClip(const MenuClipRect* rect);
    void SetColour(uint32_t argb);

    const char* GetText() const { return m_Block.GetText().GetText(); }
    MenuFont* GetFont() const { return m_pFont; }
    uint32_t GetColour() const { return m_uColour; }
    const MenuClipRect* GetClip() const { return m_bClipped ? &m_Clip : nullptr; }
    MenuTextBlock& GetBlock() { return m_Block; }

protected:
    MenuFont* m_pFont;
    MenuTextBlock m_Block;
    MenuClipRect m_Clip{};
    bool m_bClipped = false;
    uint32_t m_uColour = 0xFFFFFFFFu;
};

// One character of a MenuText: a quad the glyph's advance wide and the font's height high, whose
// alpha eases towards a target once its start delay has run out.
class MenuGlyph : public MenuNode
{
public:
    MenuGlyph(int32_t ch, MenuFont* font);

    void Update(float dt) override;
    void Draw() override;
    void GetBounds(MenuBounds* out) override;

    // Every vertex's animation at once (in single-colour mode only vertex 0 is read).
    void SetAlpha(float alpha);
    void SetTargetAlpha(float alpha);
    void SetRate(float rate);
    // RGB; the alpha byte comes from the animation.
    void SetColour(uint32_t rgb);
    void SetStartDelay(float seconds) { m_fStartDelay = seconds; }
    void SetSingleColour(bool on) { m_bSingleColour = on; }

    int32_t GetChar() const { return m_iChar; }
    float GetAlpha() const { return m_Vertices[0].current; }
    float GetTargetAlpha() const { return m_Vertices[0].target; }
    float GetRate() const { return m_Vertices[0].rate; }
    uint32_t GetColour() const { return m_Vertices[0].colour; }
    float GetStartDelay() const { return m_fStartDelay; }
    bool IsSingleColour() const { return m_bSingleColour; }
    bool IsDirty() const { return m_bDirty; }
    MenuQuad& GetQuad() { return m_Quad; }

private:
    struct VertexAlpha
    {
        float current = 1.0f;
        float target = 0.5f;
        float rate = 2.5f;
        uint32_t colour = 0xFFFF0000u;
    };

    int32_t m_iChar;
    [[maybe_unused]] MenuFont* m_pFont;
    MenuQuad m_Quad;
    float m_fStartDelay = 0.0f;
    MenuBounds m_Bounds{};
    VertexAlpha m_Vertices[4];
    bool m_bSingleColour = false;
    bool m_bDirty = true;
};

class MenuText : public MenuControl
{
public:
    // A null font makes no glyphs: the text is kept, 0 wide.
    MenuText(const char* text, MenuFont* font);
    ~MenuText() override;

    int32_t GetControlType() const override { return MENU_CONTROL_TEXT; }
    // From the first glyph, the text's width and height.
    void GetBounds(MenuBounds* out) override;

    // One glyph per character but "\r" and "\n", fully shown, on one line from the pen start.
    virtual void SetText(const char* text);
    // Sets the text (without going through an override of SetText, so that an override may call
    // this) and centres it on the screen's middle, 20 units right.
    void SetTextCentred(const char* text);
    // Moves every glyph left by half the width.
    void CentreOnOrigin();
    void Printf(const char* format, ...) TSTRING_PRINTF_LIKE(2, 3);

    float GetWidth() const { return m_fWidth; }
    float GetHeight() const { return m_fHeight; }
    // RGB of every glyph, and of the glyphs of later texts; their alpha animation goes on.
    void SetColour(uint32_t rgb);
    uint32_t GetColour() const { return m_uColour; }
    // The current alpha of every glyph, and the target too unless currentOnly.
    void SetAlpha(float alpha, bool currentOnly = false);
    // The rate given to glyphs made from now on.
    void SetFadeRate(float rate) { m_fFadeRate = rate; }
    float GetFadeRate() const { return m_fFadeRate; }

    const char* GetText() const { return m_Text.GetText(); }
    MenuFont* GetFont() const { return m_pFont; }
    int32_t GetGlyphCount() const { return int32_t(m_Glyphs.size()); }
    MenuGlyph* GetGlyph(int32_t index) const;

protected:
    using GlyphList = std::vector<MenuGlyph*>;

    // Destroys the glyphs of the list and empties it.
    static void DestroyGlyphs(GlyphList& list);
    // A glyph of ch as a child at x, single colour, with the given animation.
    MenuGlyph* MakeGlyph(int32_t ch, float x, float alpha, float target, float delay);
    float AdvanceOf(int32_t ch) const;
    void MeasureHeight();

    TString m_Text;
    MenuFont* m_pFont;
    GlyphList m_Glyphs;  // the shown text's
    float m_fPenStartX = 0.0f;
    float m_fWidth = 0.0f;   // pixels
    float m_fHeight = 0.0f;  // pixels
    float m_fFadeRate = 0.3f;
    uint32_t m_uColour = 0xFF0000u;  // a new glyph's
};

// The per-character delay of the plain SetText.
constexpr float MENUTYPEWRITER_DELAY_STEP = 0.01f;
// The rate at which a replaced text fades away.
constexpr float MENUTYPEWRITER_FADE_OUT_RATE = 1.5f;

class MenuTypewriterText : public MenuText
{
public:
    MenuTypewriterText(const char* text, MenuFont* font);
    ~MenuTypewriterText() override;

    // SetText(text, 0, MENUTYPEWRITER_DELAY_STEP).
    void SetText(const char* text) override;
    // The shown text fades out while this one types in: each character fades in after its delay,
    // startDelay for the first and delayStep more for every next one.
    void SetText(const char* text, float startDelay, float delayStep);
    void SetAutoCentre(bool on) { m_bAutoCentre = on; }
    bool GetAutoCentre() const { return m_bAutoCentre; }

    int32_t GetFadingCount() const { return int32_t(m_Fading.size()); }
    MenuGlyph* GetFadingGlyph(int32_t index) const;

private:
    // The two lists trade places at every text change: the shown one starts fading, the faded one
    // is emptied and takes the new text.
    GlyphList m_Fading;
    bool m_bAutoCentre = false;
};
