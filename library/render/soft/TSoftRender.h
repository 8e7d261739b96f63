#pragma once
// The software renderer: TRender for machines without 3-D hardware. It draws 8-bit palette indices
// into a frame buffer of its own with the software rasteriser and Z-buffer, keeps its textures as
// 8-bit texel levels, and copies each finished frame into the software device's back buffer before
// presenting it. Everything device-independent (matrices, state words, polygon submission, clipping,
// projection) stays with TRender; only textured polygons are drawn.
//
// The member functions live in TSoftRender.cpp, except LoadTexture and ReleaseTexture, which belong
// to the texture manager (SoftTexture.cpp).
#include <cstdint>

#include "library/foundation/THashTable.h"
#include "library/render/TRender.h"

class TRenderDevice;

// Buckets of the texture name table.
constexpr uint32_t SOFTRENDER_NAME_BUCKETS = 11;

// Texture name (lower case, after substitution) to its texture record.
using TSoftNameTable = THashTable<TTextureRecord*>;

// The renderer's texture tables as the texture manager fills them: handle to slot, slot to record, the
// next new handle, and the name table.
struct TSoftTextureTables
{
    int32_t* slots;             // RENDER_TEXTURE_SLOTS entries, -1 = unused
    TTextureRecord** records;   // RENDER_TEXTURE_SLOTS entries, null = free
    int32_t* nextHandle;
    TSoftNameTable* names;
};

class TSoftRender : public TRender
{
public:
    // Built on the software device; the render API passes 4,194,304 for both sizes, or 1,024 on a
    // dedicated server. The first size is also the size of the rasteriser's work buffer.
    TSoftRender(TRenderDevice* device, int32_t recordStoreSize, int32_t vertexPoolSize);
    ~TSoftRender() override;

    void Initialize(int32_t width, int32_t height, int32_t bitsPerPixel) override;
    bool IsSoftware() override { return true; }
    void FlipToGDISurface() override;

    // Textures (SoftTexture.cpp).
    TTextureRecord* LoadTexture(const char* name) override;
    void ReleaseTexture(TTextureRecord* record) override;
    // Makes the handle's record the requested texture; the stage does not matter here.
    void SetStageTexture(int32_t stage, int32_t handle) override;

    // No screen images in software.
    TImageRecord* CreateImage(const TImage& image) override;
    TImageRecord* LoadImage(const char* name) override;
    void ReleaseImage(TImageRecord** image) override;
    void BlitImage(TImageRecord* image, const TRenderRect* source, const TRenderRect* dest) override;
    void SetBackgroundImage(TImageRecord* image) override;
    TImageRecord* GetBackgroundImage() override;

    void ApplyMatrices(const TRenderMatrixBlock& block) override;
    // Applies the current matrix block every time, dirty or not.
    void FlushMatrices() override;

    // No fog in software.
    void SetFogRange(float start, float end) override;
    void GetFogRange(float* start, float* end) override;
    void SetFogColour(float r, float g, float b) override;
    uint32_t GetFogColour() override;
    // No environment stage: nothing is stored.
    TTextureRecord* SetEnvironmentTexture(TTextureRecord* record) override;

    // The clear colour becomes the nearest palette index of the colour; depth and stencil are unused.
    void SetClearValues(uint32_t colour, float depth, uint32_t stencil) override;
    // 2 fills the frame, 1 flips the depth sign (in place of clearing the Z-buffer), 8 zeroes the
    // Z-buffer. Nothing on a dedicated server.
    void Clear(uint32_t flags) override;

    void ApplyState(const TRenderStatePair* pair) override;
    void FlushState() override;
    // Keeps 0 and 2; polygons are never deferred into depth buckets here.
    void SetSortMode(int32_t mode) override;

    // Builds (or reads from the cache) the tables of the software palette, "Bleak3.pal".
    TBuffer& BuildPaletteTables(TBuffer& out) override;
    void SetPaletteTables(TBuffer tables) override;
    // Nothing on a dedicated server.
    void ApplyPalette() override;

    // A textured or filled screen rectangle; nothing unless it lies inside the screen.
    void DrawRect2D(float x, float y, float width, float height, const void* corners) override;
    // A true-colour picture in 5-6-5 (a movie's) drawn over `dest` of the frame: `source` of the
    // picture, clipped to it, is scaled onto `dest` pixel by pixel, each colour becoming its nearest
    // palette index; what falls outside the frame is dropped. `pitch` counts pixels. The screen images
    // of CreateImage do not exist here, so this is how such a picture reaches the display.
    void DrawPicture565(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch,
                        const TRenderRect& source, const TRenderRect& dest);

    void BeginFrame() override;
    void EndFrame() override;
    // Copies the frame into the back buffer and presents it. Nothing on a dedicated server.
    void Present() override;
    int32_t SaveScreenshot(TBuffer& out) override;
    void EmitPolygon(TClipVertex** vertices, int32_t count, uint8_t* pool) override;

    // --- read access for the texture manager, the rasteriser, tools and tests ---
    uint8_t* GetFrameBuffer() const { return m_pFrameBuffer; }
    int32_t GetFrameBufferSize() const { return m_FrameBufferSize; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    uint8_t* GetWorkBuffer() const { return m_pWorkBuffer; }
    int32_t GetWorkBufferSize() const { return m_WorkBufferSize; }
    uint8_t GetClearColour() const { return m_ClearColour; }
    TSoftNameTable& GetNameTable() { return m_NameTable; }
    TSoftTextureTables GetTextureTables();

private:
    // Puts the finished frame into the back buffer at the back buffer's depth; false when there is
    // no back buffer to fill.
    bool FillBackBuffer();
    // A frame buffer of width x height indices, the old one freed.
    void AllocateFrameBuffer(int32_t width, int32_t height);

    uint8_t* m_pFrameBuffer;
    int32_t m_FrameBufferSize;
    int32_t m_Width;
    int32_t m_Height;
    uint8_t* m_pWorkBuffer;
    int32_t m_WorkBufferSize;
    TSoftNameTable m_NameTable;
    uint8_t* m_pCommandPos;
    uint8_t m_ClearColour;
};
