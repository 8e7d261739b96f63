#include "library/render/soft/TSoftRender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/foundation/GameSwitches.h"
#include "library/foundation/dbg.h"
#include "library/render/soft/SoftRaster.h"
#include "library/render/soft/SoftTexture.h"
#include "library/render/soft/SoftwareCore.h"
#include "library/render/soft/TRenderDevice_DD.h"

namespace
{
// A display side beyond this is not a display: refused before anything is allocated for it.
constexpr int32_t kMaxFrameSide = 16384;

// 2^22: q = 2^22 / w keeps the depth values of the rasteriser in range for w from the near plane out.
constexpr float kDepthNumerator = 4194304.0f;

// Screen coordinates and texel positions are truncated to integers; a value that no integer of the
// rasteriser could hold (or NaN) is refused instead of converted.
bool Truncate(float value, int32_t& out)
{
    if (!(value > -1.0e9f && value < 1.0e9f))
        return false;
    out = int32_t(value);
    return true;
}

// How a palette index is written into a back buffer of more than 8 bits: each channel of the palette
// colour placed under its mask.
uint32_t PackChannel(uint32_t value8, uint32_t mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u))
        ++shift;
    int bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u))
        ++bits;
    const uint32_t v = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
    return (v << shift) & mask;
}

TRenderDevice_DD* SoftDevice()
{
    return g_SoftCore.device;
}

bool Dedicated()
{
    return g_GameSwitches.bDedicated != 0;
}
}  // namespace

TSoftRender::TSoftRender(TRenderDevice* device, int32_t recordStoreSize, int32_t vertexPoolSize)
    : TRender(device, recordStoreSize, vertexPoolSize),
      m_pFrameBuffer(nullptr),
      m_FrameBufferSize(0),
      m_Width(0),
      m_Height(0),
      m_pWorkBuffer(nullptr),
      m_WorkBufferSize(recordStoreSize > 0 ? recordStoreSize : 0),
      m_NameTable(SOFTRENDER_NAME_BUCKETS),
      m_pCommandPos(nullptr),
      m_ClearColour(0)
{
    m_pWorkBuffer = static_cast<uint8_t*>(std::calloc(size_t(m_WorkBufferSize > 0 ? m_WorkBufferSize : 1), 1));
    if (!m_pWorkBuffer)
        dbg_OutOfMemory(long(m_WorkBufferSize));
    m_pCommandPos = m_pWorkBuffer;

    swc_Init(device);
    TRenderDevice_DD* dd = SoftDevice();
    if (!Dedicated() && dd && dd->m_pDirectDraw7)
    {
        // Only asked so that a display taken away while the game started is recovered here.
        GfxSoftMode mode;
        HRESULT hr = HResultFromGfx(dd->m_pDirectDraw7->GetDisplayMode(mode));
        for (int attempt = 1; FAILED(hr) && attempt < SWC_PRESENT_ATTEMPTS; ++attempt)
        {
            swc_CheckResult(hr);
            hr = HResultFromGfx(dd->m_pDirectDraw7->GetDisplayMode(mode));
        }
        if (FAILED(hr))
            dbg_Printf("TSoftRender: the display mode could not be read (0x%08X)\n", uint32_t(hr));
    }

    const TDeviceSettings* settings = device ? device->GetSettings() : nullptr;
    const int32_t width = settings ? int32_t(settings->mode.width) : 0;
    const int32_t height = settings ? int32_t(settings->mode.height) : 0;
    m_Width = width;
    m_Height = height;
    m_CurrentBlock.renderFlags = 0;
    InitializeView(width, height);

    m_RequestedPair = TRenderStatePair{RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE, nullptr};
    m_AppliedPair = m_RequestedPair;
    g_SoftCore.depthScale = 0.5f;

    AllocateFrameBuffer(g_SoftCore.width, g_SoftCore.height);

    TBuffer tables;
    BuildPaletteTables(tables);
    SetPaletteTables(tables);
    ApplyPalette();
    // Looked up once the tables are in: before, every colour would map to index 0.
    m_ClearColour = swc_NearestColour(0xFF000000u);
}

TSoftRender::~TSoftRender()
{
    // Textures still loaded belong to this renderer's tables: free them with it.
    swt_FreeAllTextures(GetTextureTables());
    if (g_SoftCore.frameBuffer == m_pFrameBuffer)
        g_SoftCore.frameBuffer = nullptr;
    std::free(m_pWorkBuffer);
    std::free(m_pFrameBuffer);
    swc_Shutdown();
}

void TSoftRender::AllocateFrameBuffer(int32_t width, int32_t height)
{
    if (width > kMaxFrameSide || height > kMaxFrameSide)
        dbg_ThrowError("TSoftRender: a display of %d x %d is not supported\n", width, height);
    const bool wasTarget = g_SoftCore.frameBuffer && g_SoftCore.frameBuffer == m_pFrameBuffer;
    std::free(m_pFrameBuffer);
    m_pFrameBuffer = nullptr;
    m_FrameBufferSize = 0;
    if (width > 0 && height > 0)
    {
        // Whole words, so that the clear may fill four pixels at a time up to the last pixel.
        const int32_t bytes = (width * height + 3) & ~3;
        m_pFrameBuffer = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
        if (!m_pFrameBuffer)
            dbg_OutOfMemory(long(bytes));
        m_FrameBufferSize = bytes;
        m_Width = width;
        m_Height = height;
    }
    else
        m_Width = m_Height = 0;
    if (wasTarget)
        g_SoftCore.frameBuffer = m_pFrameBuffer;
}

void TSoftRender::Initialize(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    swc_Init(m_pDevice);
    m_CurrentBlock.renderFlags = 0;
    InitializeView(width, height);
    // The frame and the Z-buffer share the core's geometry, whatever size the view was given.
    if (g_SoftCore.width != width || g_SoftCore.height != height)
        dbg_Printf("TSoftRender::Initialize: %d x %d asked, the display is %d x %d\n", width, height,
                   g_SoftCore.width, g_SoftCore.height);
    AllocateFrameBuffer(g_SoftCore.width, g_SoftCore.height);
    if (bitsPerPixel == 8)
        ApplyPalette();
}

void TSoftRender::FlipToGDISurface()
{
    TRenderDevice_DD* dd = SoftDevice();
    if (dd && dd->m_pDirectDraw7)
        dd->m_pDirectDraw7->FlipToGDISurface();
}

void TSoftRender::SetStageTexture(int32_t /*stage*/, int32_t handle)
{
    SetTexture(GetTextureRecord(handle));
}

TImageRecord* TSoftRender::CreateImage(const TImage& /*image*/)
{
    return nullptr;
}

TImageRecord* TSoftRender::LoadImage(const char* /*name*/)
{
    return nullptr;
}

void TSoftRender::ReleaseImage(TImageRecord** /*image*/) {}

void TSoftRender::BlitImage(TImageRecord* /*image*/, const TRenderRect* /*source*/, const TRenderRect* /*dest*/) {}

void TSoftRender::SetBackgroundImage(TImageRecord* /*image*/) {}

TImageRecord* TSoftRender::GetBackgroundImage()
{
    return nullptr;
}

void TSoftRender::ApplyMatrices(const TRenderMatrixBlock& block)
{
    TRender::ApplyMatrices(block);
}

void TSoftRender::FlushMatrices()
{
    TRender::ApplyMatrices(m_CurrentBlock);
}

void TSoftRender::SetFogRange(float /*start*/, float /*end*/) {}

void TSoftRender::GetFogRange(float* start, float* end)
{
    if (start)
        *start = 0.0f;
    if (end)
        *end = 0.0f;
}

void TSoftRender::SetFogColour(float /*r*/, float /*g*/, float /*b*/) {}

uint32_t TSoftRender::GetFogColour()
{
    return 0;
}

TTextureRecord* TSoftRender::SetEnvironmentTexture(TTextureRecord* record)
{
    return record;
}

void TSoftRender::SetClearValues(uint32_t colour, float /*depth*/, uint32_t /*stencil*/)
{
    m_ClearColour = swc_NearestColour(colour);
}

void TSoftRender::Clear(uint32_t flags)
{
    if (Dedicated())
        return;
    if ((flags & 2) && m_pFrameBuffer)
        std::memset(m_pFrameBuffer, m_ClearColour, size_t(m_FrameBufferSize));
    if (flags & 1)
    {
        g_SoftCore.depthScale = -g_SoftCore.depthScale;
        // The sign flip makes last frame's depths lose against this frame's, but a pixel left alone
        // for a frame would keep the depth of the frame before, of this frame's sign, and could hide
        // what is drawn behind it now. Zeroing every second frame leaves no value two frames old.
        if (g_SoftCore.depthScale > 0.0f)
            flags |= 8;
    }
    if ((flags & 8) && g_SoftCore.zBuffer && g_SoftCore.zBufferSize > 0)
        std::memset(g_SoftCore.zBuffer, 0, size_t(g_SoftCore.zBufferSize) * sizeof(int32_t));
}

void TSoftRender::ApplyState(const TRenderStatePair* pair)
{
    if (!pair)
        return;
    RecordAppliedState(*pair);
}

void TSoftRender::FlushState()
{
    ApplyState(&m_RequestedPair);
    m_bStateDirty = false;
}

void TSoftRender::SetSortMode(int32_t mode)
{
    if (mode == 0 || mode == 2)
        m_SortMode = mode;
}

TBuffer& TSoftRender::BuildPaletteTables(TBuffer& out)
{
    out = swc_BuildPaletteTables(SWC_PALETTE_NAME);
    return out;
}

void TSoftRender::SetPaletteTables(TBuffer tables)
{
    if (!swc_InstallPaletteTables(tables))
        dbg_Printf("TSoftRender: a palette-table block of %d bytes is not installed\n", int32_t(tables.Size()));
}

void TSoftRender::ApplyPalette()
{
    if (!Dedicated())
        swc_ApplyPalette();
}

void TSoftRender::DrawRect2D(float x, float y, float width, float height, const void* corners)
{
    if (!(x >= 0.0f) || !(y >= 0.0f) || !(x + width <= float(m_Width)) || !(y + height <= float(m_Height)))
        return;
    ApplyDirty();

    int32_t x0 = 0, y0 = 0, w = 0, h = 0;
    if (!Truncate(x, x0) || !Truncate(y, y0) || !Truncate(width + 0.4f, w) || !Truncate(height + 0.4f, h))
        return;
    if (w <= 1 || h <= 1 || !m_pFrameBuffer)
        return;
    // The rounding of the size may reach one pixel past the rectangle: never past the frame.
    if (x0 + w > m_Width)
        w = m_Width - x0;
    if (y0 + h > m_Height)
        h = m_Height - y0;

    const auto* level = static_cast<const TSoftTextureLevel*>(m_AppliedPair.texture);
    if (!level)
    {
        for (int32_t row = 0; row < h; ++row)
            std::memset(m_pFrameBuffer + size_t(y0 + row) * size_t(m_Width) + size_t(x0), 0, size_t(w));
        return;
    }
    if (!corners || !level->texels || level->log2Width < 0 || level->log2Width > SOFT_MAX_LOG2_SIZE ||
        level->log2Height < 0 || level->log2Height > SOFT_MAX_LOG2_SIZE)
        return;

    // Corners top-left, bottom-left, bottom-right: {u, v}, or {colour, u, v} with vertex colour.
    const size_t stride = (m_AppliedPair.flags & RSTATE_VERTEXCOLOUR) ? 12 : 8;
    const size_t uvAt = stride - 8;
    const auto* bytes = static_cast<const uint8_t*>(corners);
    float ua, va, vb, ub;
    std::memcpy(&ua, bytes + uvAt, 4);
    std::memcpy(&va, bytes + uvAt + 4, 4);
    std::memcpy(&vb, bytes + stride + uvAt + 4, 4);
    std::memcpy(&ub, bytes + 2 * stride + uvAt, 4);

    const int32_t W = 1 << level->log2Width;
    const int32_t H = 1 << level->log2Height;
    int32_t startU = 0, startV = 0, spanU = 0, spanV = 0;
    if (!Truncate(ua * float(W), startU) || !Truncate(va * float(H), startV) ||
        !Truncate(float(W) * (ub - ua) + 0.4f, spanU) || !Truncate(float(H) * (vb - va) + 0.4f, spanV))
        return;
    const int64_t columnStep = int64_t(spanU) * 65536 / w;
    const int64_t rowStep = int64_t(spanV) * 65536 / h;

    // Coordinates outside 0..1 repeat the texture, as they do on polygons. Every row reads the same
    // texel columns: they are worked out once for a band of columns, and the band's rows read them.
    const uint8_t* texels = level->texels;
    const uint8_t* blend = g_SoftCore.blend;
    const bool translucent = level->kind == SOFTTEX_TRANSLUCENT;
    constexpr int32_t kBand = 256;
    uint16_t columns[kBand];
    for (int32_t first = 0; first < w; first += kBand)
    {
        const int32_t count = w - first < kBand ? w - first : kBand;
        int64_t columnAt = int64_t(first) * columnStep;
        for (int32_t i = 0; i < count; ++i, columnAt += columnStep)
            columns[i] = uint16_t((int64_t(startU) + (columnAt >> 16)) & (W - 1));
        int64_t rowAt = 0;
        for (int32_t row = 0; row < h; ++row, rowAt += rowStep)
        {
            const int32_t tv = int32_t((int64_t(startV) + (rowAt >> 16)) & (H - 1));
            const uint8_t* source = texels + size_t(tv) * size_t(W);
            uint8_t* dest = m_pFrameBuffer + size_t(y0 + row) * size_t(m_Width) + size_t(x0 + first);
            if (translucent)
            {
                for (int32_t i = 0; i < count; ++i)
                    dest[i] = blend[size_t(dest[i]) * 256 + source[columns[i]]];
            }
            else
            {
                for (int32_t i = 0; i < count; ++i)
                {
                    const uint8_t texel = source[columns[i]];
                    if (texel)
                        dest[i] = texel;
                }
            }
        }
    }
}

void TSoftRender::DrawPicture565(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch,
                                 const TRenderRect& source, const TRenderRect& dest)
{
    if (!m_pFrameBuffer || !pixels || width <= 0 || height <= 0 || pitch < width || dest.width <= 0 ||
        dest.height <= 0)
        return;
    // Wide arithmetic throughout: the rectangles are the caller's and may lie anywhere.
    const int64_t sx0 = std::max<int64_t>(source.x, 0);
    const int64_t sy0 = std::max<int64_t>(source.y, 0);
    const int64_t sx1 = std::min<int64_t>(int64_t(source.x) + source.width, width);
    const int64_t sy1 = std::min<int64_t>(int64_t(source.y) + source.height, height);
    if (sx1 <= sx0 || sy1 <= sy0)
        return;
    const int64_t dx0 = std::max<int64_t>(dest.x, 0);
    const int64_t dy0 = std::max<int64_t>(dest.y, 0);
    const int64_t dx1 = std::min<int64_t>(int64_t(dest.x) + dest.width, m_Width);
    const int64_t dy1 = std::min<int64_t>(int64_t(dest.y) + dest.height, m_Height);
    const int64_t sw = sx1 - sx0, sh = sy1 - sy0;
    for (int64_t y = dy0; y < dy1; ++y)
    {
        const int64_t sy = sy0 + (y - dest.y) * sh / dest.height;
        const uint16_t* row = pixels + sy * pitch;
        uint8_t* out = m_pFrameBuffer + y * m_Width;
        for (int64_t x = dx0; x < dx1; ++x)
            out[x] = g_SoftCore.nearestColour[row[sx0 + (x - dest.x) * sw / dest.width]];
    }
}

void TSoftRender::BeginFrame()
{
    g_SoftCore.frameBuffer = m_pFrameBuffer;
}

void TSoftRender::EndFrame() {}

bool TSoftRender::FillBackBuffer()
{
    TRenderDevice_DD* dd = SoftDevice();
    GfxSoftSurface* back = dd ? dd->m_pBackBuffer.get() : nullptr;
    if (!back)
        return false;

    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(swc_LockBackBuffer(pitch));
    if (!bits)
        return false;
    const GfxSoftPixelFormat format = back->GetFormat();
    const int32_t bytesPerPixel = int32_t(format.bitCount / 8);
    const int32_t columns = m_Width < int32_t(back->GetWidth()) ? m_Width : int32_t(back->GetWidth());
    const int32_t rows = m_Height < int32_t(back->GetHeight()) ? m_Height : int32_t(back->GetHeight());
    const bool fits = bytesPerPixel >= 1 && bytesPerPixel <= 4 && pitch >= columns * bytesPerPixel;
    if (m_pFrameBuffer && fits && columns > 0 && rows > 0)
    {
        if (bytesPerPixel == 1)
        {
            for (int32_t row = 0; row < rows; ++row)
                std::memcpy(bits + size_t(row) * size_t(pitch), m_pFrameBuffer + size_t(row) * size_t(m_Width),
                            size_t(columns));
        }
        else
        {
            // A back buffer of more bits than the frame takes each index as its palette colour.
            uint32_t packed[256];
            for (int i = 0; i < 256; ++i)
            {
                const uint32_t c = g_SoftCore.paletteColours[i];
                packed[i] = PackChannel((c >> 16) & 0xFF, format.redMask) |
                            PackChannel((c >> 8) & 0xFF, format.greenMask) | PackChannel(c & 0xFF, format.blueMask);
            }
            for (int32_t row = 0; row < rows; ++row)
            {
                const uint8_t* source = m_pFrameBuffer + size_t(row) * size_t(m_Width);
                uint8_t* dest = bits + size_t(row) * size_t(pitch);
                for (int32_t column = 0; column < columns; ++column, dest += bytesPerPixel)
                {
                    const uint32_t p = packed[source[column]];
                    for (int32_t b = 0; b < bytesPerPixel; ++b)
                        dest[b] = uint8_t(p >> (8 * b));
                }
            }
        }
    }
    swc_UnlockBackBuffer();
    return true;
}

void TSoftRender::Present()
{
    if (Dedicated())
        return;
    if (!FillBackBuffer())
        return;
    HRESULT hr = swc_Present();
    for (int attempt = 1; FAILED(hr) && attempt < SWC_PRESENT_ATTEMPTS; ++attempt)
    {
        swc_CheckResult(hr);
        hr = swc_Present();
    }
    if (FAILED(hr))
        dbg_Printf("TSoftRender::Present: the frame stays unshown (0x%08X)\n", uint32_t(hr));
    ResetStats();
}

int32_t TSoftRender::SaveScreenshot(TBuffer& out)
{
    // The capture reads the back buffer, which only Present fills; bringing it up to date first
    // makes the shot show the frame just drawn whether it is taken before or after presenting
    // (after a flip the back buffer holds an older frame).
    if (!Dedicated())
        FillBackBuffer();
    return swc_Screenshot(out);
}

void TSoftRender::EmitPolygon(TClipVertex** vertices, int32_t count, uint8_t* /*pool*/)
{
    auto* level = static_cast<TSoftTextureLevel*>(m_AppliedPair.texture);
    if (!level || !vertices || count < 3 || count > RENDER_MAX_CLIP_VERTICES)
        return;
    if (m_WorkBufferSize < int32_t(sizeof(TSoftTriangle)))
    {
        ++m_Stats.polygonsRejected;
        return;
    }
    // Another renderer's geometry is not drawn into a frame that cannot hold it.
    const TSoftRasterTarget target = swr_CoreTarget();
    if (!target.frame || !target.zbuffer ||
        (target.frame == m_pFrameBuffer && int64_t(target.width) * target.height > m_FrameBufferSize))
        return;

    TSoftVertex screen[RENDER_MAX_CLIP_VERTICES];
    for (int32_t i = 0; i < count; ++i)
    {
        const TClipVertex* v = vertices[i];
        if (!(v->w > 0.0f))
            return;
        TSoftVertex& s = screen[i];
        const float rw = 1.0f / v->w;
        if (!Truncate(v->x * m_ViewScaleX * rw + m_ViewOffsetX, s.x) ||
            !Truncate(v->y * m_ViewScaleY * rw + m_ViewOffsetY, s.y))
            return;
        s.q = kDepthNumerator * rw;
        s.u = v->u;
        s.v = v->v;
    }

    m_pCommandPos = m_pWorkBuffer;
    auto* triangle = reinterpret_cast<TSoftTriangle*>(m_pCommandPos);
    for (int32_t k = 0; k + 2 < count; ++k)
    {
        triangle->reserved = 0;
        triangle->valueCount = 5;
        triangle->level = level;
        triangle->vertex[0] = screen[k + 2];
        triangle->vertex[1] = screen[k + 1];
        triangle->vertex[2] = screen[0];
        swr_SetupTriangle(*triangle);
    }
}

TSoftTextureTables TSoftRender::GetTextureTables()
{
    return TSoftTextureTables{m_TextureSlots, m_TextureRecords, &m_NextTextureHandle, &m_NameTable};
}
