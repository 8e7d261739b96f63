#pragma once
// What the front end draws with: a textured quad, the menu font and its text blocks, and the basic
// pictures built from them (an image, scan lines, the 32-unit panel, the six-tile background, the
// background picture and the full-screen backdrop). Sizes come in menu units (640 x 480) and are
// kept in pixels; positions inside a primitive are relative to its node's matrix, which the tree's
// draw walk has given the renderer as its world matrix.
#include <cstdint>

#include "frontend/menu/MenuControl.h"
#include "library/foundation/TString.h"
#include "library/render/TRender.h"

class TFont;

// The menu-unit factors: screen width / 640 and screen height / 480.
float GetScreenScaleX();
float GetScreenScaleY();

constexpr uint32_t MENUQUAD_STATE = RSTATE_TWOSIDED | RSTATE_BLEND | RSTATE_DEPTHTEST;  // 148
constexpr uint32_t MENUQUAD_STATE_COLOURED = MENUQUAD_STATE | RSTATE_VERTEXCOLOUR;     // 149
constexpr uint32_t MENUQUAD_FORMAT = VFMT_COUNTED | VFMT_UV;                           // 65
constexpr uint32_t MENUQUAD_FORMAT_COLOURED = MENUQUAD_FORMAT | VFMT_COLOUR;           // 73
// Texture coordinates stop short of 1 so that filtering never wraps onto the opposite edge.
constexpr float MENUQUAD_UV_END = 0.99f;

struct MenuUV
{
    float u, v;
};

// Vertices run top-left, bottom-left, bottom-right, top-right (y grows upwards).
class MenuQuad
{
public:
    MenuQuad(const char* textureName, float width, float height, bool withColours);
    ~MenuQuad();
    MenuQuad(const MenuQuad&) = delete;
    MenuQuad& operator=(const MenuQuad&) = delete;

    void SetSize(float width, float height);  // menu units
    Vec3 GetPosition() const;                 // menu units
    // The quad covers x to x + width and y to y + height at depth z (menu units in).
    void SetPosition(const Vec3& p, bool resetCoordinates);
    void SetTextureCoordinates(MenuUV a, MenuUV b, MenuUV c, MenuUV d);
    void GetTextureCoordinates(MenuUV out[4]) const;
    void FlipHorizontal();
    void FlipVertical();
    void SetColour(uint32_t argb);
    void SetVertexColour(uint32_t argb, int32_t index);
    // Loads and owns the texture; null for none.
    void SetTexture(const char* name);
    // Uses a texture that someone else owns.
    void SetTextureHandle(TTextureRecord* texture);
    TTextureRecord* GetTexture() const { return m_pTexture; }
    void Draw();

    float GetPixelWidth() const { return m_fWidth; }
    float GetPixelHeight() const { return m_fHeight; }
    uint32_t GetState() const { return m_uState; }
    uint32_t GetFormat() const { return m_uFormat; }
    uint32_t GetVertexColour(int32_t index) const { return m_Colours[index & 3]; }

private:
    struct Corner
    {
        float x, y, z;
    };
    void ReleaseOwned();
    void PlaceCorners();
    // The software renderer's path for an unrotated quad: a screen rectangle clipped to the viewport.
    bool DrawAsRect(TRender& render);

    TTextureRecord* m_pTexture = nullptr;
    bool m_bOwnsTexture = false;
    bool m_bColoured;
    Corner m_Corners[4];
    uint32_t m_Colours[4];
    MenuUV m_UV[4];
    float m_fWidth, m_fHeight;  // pixels
    Vec3 m_Position{};          // pixels, z as given
    uint32_t m_uState;
    uint32_t m_uFormat;
};

constexpr uint32_t MENUFONT_STATE = RSTATE_VERTEXCOLOUR | RSTATE_BLEND | RSTATE_DEPTHTEST;  // 145

class MenuFont
{
public:
    explicit MenuFont(const char* name);
    ~MenuFont();
    MenuFont(const MenuFont&) = delete;
    MenuFont& operator=(const MenuFont&) = delete;

    // The advance in font pixels; 0 without a glyph.
    int32_t GetCharWidth(int32_t ch) const;
    int32_t GetHeight() const;
    // The glyph quad (advance x X x scale by height x Y x scale) at the matrix's origin.
    void DrawChar(int32_t ch, float scale, const Mat34& matrix, uint32_t colour);
    TFont* GetFont() const { return m_pFont; }

private:
    TFont* m_pFont;
};

struct MenuClipRect
{
    float x, y, w, h;
};

struct MenuTextSize
{
    float width, height;
};

class MenuTextBlock
{
public:
    MenuTextBlock(const char* text, int32_t ignoredInteger, MenuFont* font, float x, float y, float z,
                  float ignoredFloat, bool shiftLeft);

    void Update(float dt);
    void SetHover(bool on) { m_bHover = on; }
    // Draws with the pen at the block's position, composed with matrix when given.
    void Draw(uint32_t colour, const Mat34* matrix);
    void Measure(MenuTextSize* out) const;
    // Turns spaces into line breaks so that no line is wider than width pixels where it can be.
    void Wrap(float width);

    void SetText(const char* text) { m_Text = text; }
    const TString& GetText() const { return m_Text; }
    void SetClip(const MenuClipRect* clip) { m_pClip = clip; }
    float GetGrowth() const { return m_fGrowth; }
    float GetScale() const { return m_fBaseScale + 0.4f * m_fGrowth; }
    Vec3 GetStart() const { return m_Start; }
    Mat34* GetMatrixPtr() { return &m_Matrix; }

private:
    TString m_Text;
    MenuFont* m_pFont;
    float m_fTime = 0.0f;
    float m_fGrowth = 0.0f;
    bool m_bHover = false;
    float m_fBaseScale = 1.0f;
    [[maybe_unused]] float m_fConstant = 0.03f;
    Mat34 m_Matrix;
    Vec3 m_Start;
    const MenuClipRect* m_pClip = nullptr;
};

class MenuImage : public MenuControl
{
public:
    MenuImage(float width, float height, const char* textureName);
    void Draw() override;
    void GetBounds(MenuBounds* out) override;
    void SetSize(float width, float height);
    MenuQuad& GetQuad() { return m_Quad; }
    int32_t GetControlType() const override { return m_iControlType; }

protected:
    int32_t m_iControlType = MENU_CONTROL_IMAGE;
    float m_fUnitWidth, m_fUnitHeight;
    float m_fPixelWidth, m_fPixelHeight;
    MenuQuad m_Quad;
};

class MenuScanLines : public MenuImage
{
public:
    MenuScanLines(float width, float height);
};

// The spinning marker: a green skull that turns about z as it updates.
class MenuSkull : public MenuImage
{
public:
    MenuSkull();
    void Update(float dt) override;
    void SetSpin(float radiansPerSecond) { m_fSpin = radiansPerSecond; }
    float GetSpin() const { return m_fSpin; }

private:
    float m_fSpin = 1.5f;
};

enum : int32_t
{
    PANEL_TL,
    PANEL_TM,
    PANEL_TR,
    PANEL_ML,
    PANEL_MM,
    PANEL_MR,
    PANEL_SKULL,
    PANEL_TEXTURES,
    PANEL_STRIP_END = 0,
    PANEL_STRIP_MIDDLE = 1,
};

class MenuPanel : public MenuImage
{
public:
    MenuPanel(float width, float height, int32_t style);
    ~MenuPanel() override;
    void Draw() override;
    // Between the two framed styles, which share their pieces; a title strip stays one.
    void SetStyle(int32_t style)
    {
        if (m_iStyle != 2 && style != 2)
            m_iStyle = style;
    }
    int32_t GetStyle() const { return m_iStyle; }
    int32_t GetColumns() const { return m_iColumns; }
    int32_t GetRows() const { return m_iRows; }

private:
    void DrawCell(TTextureRecord* texture, int32_t column, int32_t row, bool flipH, bool flipV);

    int32_t m_iStyle;
    int32_t m_iColumns, m_iRows;
    TTextureRecord* m_pTextures[PANEL_TEXTURES] = {};
};

constexpr int32_t MENU_BACKGROUND_TILES = 6;

class MenuTiledBackground : public MenuControl
{
public:
    explicit MenuTiledBackground(const char* name);
    ~MenuTiledBackground() override;
    void Draw() override;
    // No bounds of its own (the node's empty ones): a background behind the screens, at the frame's
    // depth, would otherwise take every press meant for them.
    MenuQuad* GetTile(int32_t index) const { return m_pTiles[index]; }
    int32_t GetControlType() const override { return MENU_CONTROL_TILED_BACKGROUND; }

private:
    MenuQuad* m_pTiles[MENU_BACKGROUND_TILES] = {};
};

class MenuPicture : public MenuNode
{
public:
    explicit MenuPicture(const char* name);
    ~MenuPicture() override;
    void Load(const char* name);
    void Draw() override;
    bool Exists() const { return m_bExists; }
    TImageRecord* GetImage() const { return m_pImage; }

private:
    void Release();
    TImageRecord* m_pImage = nullptr;
    bool m_bExists = false;
};

constexpr uint32_t MENUBACKDROP_STATE =
    RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED | RSTATE_BLEND | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE;  // 405
constexpr uint32_t MENUBACKDROP_FORMAT = VFMT_COUNTED | VFMT_UV;               // 65
constexpr float MENUBACKDROP_DEPTH = -18.0f;

class MenuBackdrop : public MenuNode
{
public:
    explicit MenuBackdrop(const char* textureName);
    ~MenuBackdrop() override;
    void Update(float dt) override;
    void Draw() override;
    float GetTime() const { return m_fTime; }

private:
    TTextureRecord* m_pTexture = nullptr;
    float m_fTime = 0.0f;
};
