#pragma once
// Two small drawing classes on the renderer: the camera-facing sprite cut from a texture (effects,
// markers) and the image quad, a ".tx" image on a unit square in the XY plane drawn with the caller's
// world matrix and state (the radar's map readout).
#include <cstdint>

#include "library/math/MathTypes.h"

class TRender;
struct TTextureRecord;

class TSprite
{
public:
    TSprite();
    ~TSprite();
    TSprite(const TSprite&) = delete;
    TSprite& operator=(const TSprite&) = delete;

    // Keeps the texture (with a reference of its own) and the rectangle from corner A (u0, v0) to
    // corner B (u1, v1). A texture kept from an earlier Init is released first.
    void Init(TRender& render, TTextureRecord* texture, const float cornerA[2], const float cornerB[2]);
    // Drops the reference; false when there was no texture.
    bool Release();
    // A camera-facing square of the given size at a world position, unlit, depth-sorted.
    void Draw(const Vec3& position, float size, const uint32_t* colour);

    TTextureRecord* GetTexture() const { return m_pTexture; }

    TTextureRecord* m_pTexture;
    // Corners in the order (u0, v0), (u0, v1), (u1, v1), (u1, v0).
    float m_UV[4][2];

private:
    TRender* m_pRender;
};

// The quad polygon: vertex count 4, then four vertices of x, y, z, u, v.
constexpr int32_t IMAGEQUAD_POLYGON_WORDS = 1 + 4 * 5;

class TImageQuad
{
public:
    explicit TImageQuad(TRender& render);
    virtual ~TImageQuad();
    TImageQuad(const TImageQuad&) = delete;
    TImageQuad& operator=(const TImageQuad&) = delete;

    // Reads name + ".tx" for the image size (also written to width and height), builds the quad and
    // loads the texture by name, releasing an earlier one. Returns 0.
    virtual int32_t Load(const char* name, int32_t* width, int32_t* height) = 0;
    // Draws the quad with the caller's state flags and world matrix; nothing before a Load.
    virtual void Draw() = 0;

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    const uint32_t* GetPolygon() const { return m_pPolygon; }
    TTextureRecord* GetTexture() const { return m_pTexture; }

protected:
    // What both renderers' quads do.
    int32_t LoadQuad(const char* name, int32_t* width, int32_t* height);
    void DrawQuad();

    int32_t m_Width;
    int32_t m_Height;
    uint32_t* m_pPolygon;
    TTextureRecord* m_pTexture;
    TRender& m_Render;
};

// The quad for the hardware renderer.
class TImageQuad_D3D : public TImageQuad
{
public:
    explicit TImageQuad_D3D(TRender& render) : TImageQuad(render) {}
    int32_t Load(const char* name, int32_t* width, int32_t* height) override { return LoadQuad(name, width, height); }
    void Draw() override { DrawQuad(); }
};

// The quad for the software renderer.
class TImageQuad_Soft : public TImageQuad
{
public:
    explicit TImageQuad_Soft(TRender& render) : TImageQuad(render) {}
    int32_t Load(const char* name, int32_t* width, int32_t* height) override { return LoadQuad(name, width, height); }
    void Draw() override { DrawQuad(); }
};
