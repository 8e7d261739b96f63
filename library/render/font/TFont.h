#pragma once
// Bitmap fonts: glyph images packed into one or more texture pages, described by a ".ftc" text that
// lists, per character code, the glyph's rectangle in its page, its advance width and its height.
// Text is drawn as one textured quad per glyph, in screen space or as camera-facing quads in the world.
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"

class TRender;
struct TTextureRecord;
struct TRenderRect;

// One glyph: its rectangle within its page (0..1), advance width and height in pixels, page number.
struct TFontGlyph
{
    float u0, v0, u1, v1;
    int32_t advance;
    int32_t height;
    int32_t page;

    bool Exists() const { return advance != 0 && height != 0; }
};

constexpr int32_t FONT_GLYPH_COUNT = 256;
// Pages 0..255.
constexpr int32_t FONT_MAX_PAGES = 256;
// Largest advance width or height a descriptor may give a glyph; keeps every width sum in range.
constexpr int32_t FONT_MAX_GLYPH_SIZE = 4096;
// Largest magnitude of a texture coordinate in a descriptor (a page number included).
constexpr double FONT_MAX_COORDINATE = 65536.0;

// Colours the screen-space drawers use.
constexpr uint32_t FONT_WHITE = 0xFFFFFFFFu;
constexpr uint32_t FONT_SHADOW_COLOUR = 0x77000000u;

// Name of page texture `page` (0-based) of a font of pageCount pages: the font's own name for a
// single page, else the name followed by page + 1.
std::string fnt_PageTextureName(const char* fontName, int32_t page, int32_t pageCount);

class TFont
{
public:
    // Without a renderer the font stays empty (no glyphs) until it is loaded.
    TFont(TRender* render, const char* name);
    virtual ~TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    // Reads name + ".ftc" through the asset manager and loads its page textures (when there is a
    // renderer). A missing descriptor or page fails in the asset manager or the texture loader; a
    // descriptor this font cannot hold is fatal ("Invalid Font Descriptor: %s").
    void Load(const char* name);
    // The glyph table of a descriptor text, without loading pages; replaces the current table.
    void ParseDescriptor(const TBuffer& text, const char* name);

    int32_t GetTextWidth(const char* text) const;
    int32_t GetCharWidth(int32_t code) const;
    // Width up to the first space, newline or end.
    int32_t GetWordWidth(const char* text) const;
    void GetGlyph(int32_t code, TFontGlyph* out) const;
    const TFontGlyph& Glyph(int32_t code) const { return m_Glyphs[uint8_t(code)]; }
    TTextureRecord* GetGlyphTexture(int32_t code) const;
    TTextureRecord* GetPageTexture(int32_t index) const;

    int32_t GetLineHeight() const { return m_LineHeight; }
    int32_t GetPageCount() const { return m_PageCount; }
    TRender* GetRender() const { return m_pRender; }

    // Glyphs at their own size from (x, y); with multiline a newline returns to x and moves down by
    // the height of 'W'. Returns how far the pen moved down.
    float DrawString(float x, float y, float unused, uint32_t topColour, uint32_t bottomColour, const char* text,
                     bool multiline);
    // Glyphs scaled; the bottom colour is white and a newline always starts a new line.
    float DrawStringScaled(float x, float y, float scale, uint32_t colour, const char* text);
    // Line by line in white, a line height apart; returns the y after the last line.
    float DrawTextMultiline(float x, float y, const char* text);
    // The text stretched to fill the rectangle, with an optional drop shadow; returns its height.
    int32_t DrawText(const TRenderRect& rect, float unused, uint32_t topColour, uint32_t bottomColour, const char* text,
                     bool shadow);
    // Camera-facing glyphs of a fixed pitch at a world position; returns the pen's final x.
    float Draw3DText(float x, float y, float z, float size, uint32_t colour, float unused, const char* text);

private:
    void ReleasePages();
    // Sets up the state every screen-space drawer uses (after pushing the state pair).
    void BeginScreenText();
    // The screen-space pen of DrawString and DrawStringScaled: glyphs scaled from (x, y), a newline
    // (with multiline) back to x and down by the scaled height of 'W'. Returns how far the pen moved down.
    float DrawPen(float x, float y, float scale, uint32_t topColour, uint32_t bottomColour, const char* text,
                  bool multiline);
    void DrawGlyphRect(const TFontGlyph& glyph, float x, float y, float w, float h, uint32_t topColour,
                       uint32_t bottomColour);

    TRender* m_pRender;
    int32_t m_LineHeight;
    int32_t m_PageCount;
    std::vector<TTextureRecord*> m_Pages;
    TFontGlyph m_Glyphs[FONT_GLYPH_COUNT];
};
