// The hardware renderer's polygon batch: clipped polygons become screen-space vertices and fans of
// indices in one triangle list, drawn only when something forces it; and the two screen-space draws
// of the table, DrawRect2D and FillViewport.
#include <cmath>
#include <cstring>

#include "library/foundation/ByteOrder.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/d3d/TRenderDevice_D3D.h"

namespace
{
// Cursor forms over the host-order field helpers: each moves p past the field.
void PutFloat(uint8_t*& p, float v)
{
    mem_StoreF32(p, v);
    p += 4;
}

void PutWord(uint8_t*& p, uint32_t v)
{
    mem_StoreU32(p, v);
    p += 4;
}

float GetFloat(const uint8_t*& p)
{
    const float v = mem_LoadF32(p);
    p += 4;
    return v;
}

// The bits of a float, without a call in an unoptimised build.
RENDER_ALWAYS_INLINE inline uint32_t FloatBits(float f)
{
    return __builtin_bit_cast(uint32_t, f);
}

uint32_t GetWord(const uint8_t*& p)
{
    const uint32_t v = mem_LoadU32(p);
    p += 4;
    return v;
}
}  // namespace

uint32_t TD3DRender::D3D_FogFactor(float w) const
{
    if (!(w > m_FogStart))
        return 0xFF000000u;
    if (w < m_FogEnd)
    {
        float f = std::round((m_FogEnd - w) * m_FogScale);
        f = std::fmin(std::fmax(f, 0.0f), 255.0f);
        return uint32_t(f) << 24;
    }
    return 0;
}

void TD3DRender::D3D_DrawBatch()
{
    if (m_BatchIndexCount != 0)
    {
        GfxDevice* device = GetGfxDevice();
        D3D_Checked([&] {
            return device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, m_VertexFormatCode, m_BatchVertices,
                                                uint32_t(m_BatchVertexCount), m_BatchIndices,
                                                uint32_t(m_BatchIndexCount));
        });
    }
    m_BatchIndexCount = 0;
    m_BatchVertexCount = 0;
    m_BatchWrite = 0;
}

void TD3DRender::EmitPolygon(TClipVertex** vertices, int32_t count, uint8_t* /*pool*/)
{
    // The pipeline hands over convex polygons of 3 to 128 vertices; anything else has no fan.
    if (count < 3 || count > RENDER_MAX_CLIP_VERTICES)
        return;
    const int32_t newIndices = 3 * (count - 2);
    const int32_t bytes = count * int32_t(m_VertexStride);
    if (m_BatchIndexCount + newIndices >= D3D_BATCH_MAX_INDICES || m_BatchWrite + bytes > D3D_BATCH_VERTEX_BYTES)
        D3D_DrawBatch();

    const uint32_t code = m_VertexFormatCode;
    const uint32_t applied = m_AppliedPair.flags;
    const bool textured = m_AppliedPair.texture != nullptr;
    const bool vertexFog = (applied & RSTATE_FOG) && (m_pSettings->renderFlags & RENDERSET_VERTEXFOG);
    const int sets = (code & GFX_VERTEX_TEX2) ? 2 : (code & GFX_VERTEX_TEX1) ? 1 : 0;

    // Written after the batch's end and counted only once the whole polygon is there. Each vertex is
    // put together in words and copied in once: a call a field is most of the cost of an unoptimised
    // build, where every car hands over thousands of triangles a frame.
    const uint32_t colourKept = m_ConstantColour & ~m_ConstantColourMask;
    const uint32_t colourMask = m_ConstantColourMask;
    const float scaleX = m_ViewScaleX, scaleY = m_ViewScaleY;
    const float offsetX = m_ViewOffsetX, offsetY = m_ViewOffsetY;
    uint8_t* p = m_BatchVertices + m_BatchWrite;
    for (int32_t i = 0; i < count; ++i)
    {
        const TClipVertex* v = vertices[i];
        const float w = v->w;
        if (!(w > 0.0f))
            return;
        const float rhw = 1.0f / w;
        uint32_t words[10];
        int n = 0;
        words[n++] = FloatBits(rhw * scaleX * v->x + offsetX);
        words[n++] = FloatBits(scaleY * v->y * rhw + offsetY);
        words[n++] = FloatBits(rhw * v->z);
        words[n++] = FloatBits(rhw);
        if (code & GFX_VERTEX_DIFFUSE)
            words[n++] = colourKept | (v->colour & colourMask);
        if (code & GFX_VERTEX_SPECULAR)
        {
            uint32_t specular = 0;
            if (applied & RSTATE_SPECULAR)
            {
                specular = v->specular;
                // The fog factor owns the alpha byte: the lit specular brings 255 there.
                if (vertexFog)
                    specular = (specular & 0x00FFFFFFu) | D3D_FogFactor(w);
            }
            else if (vertexFog)
                specular = D3D_FogFactor(w);
            words[n++] = specular;
        }
        if (sets >= 1)
        {
            words[n++] = FloatBits(textured ? v->u : v->u2);
            words[n++] = FloatBits(textured ? v->v : v->v2);
        }
        if (sets >= 2)
        {
            words[n++] = FloatBits(v->u2);
            words[n++] = FloatBits(v->v2);
        }
        std::memcpy(p, words, size_t(n) * 4);
        p += size_t(n) * 4;
    }

    const uint16_t v0 = uint16_t(m_BatchVertexCount);
    uint16_t* index = m_BatchIndices + m_BatchIndexCount;
    for (int32_t i = 0; i < count - 2; ++i)
    {
        *index++ = v0;
        *index++ = uint16_t(v0 + i + 1);
        *index++ = uint16_t(v0 + i + 2);
    }
    m_BatchVertexCount += count;
    m_BatchIndexCount += newIndices;
    m_BatchWrite += bytes;
}

void TD3DRender::DrawFan(const void* vertices, uint32_t format)
{
    GfxDevice* device = GetGfxDevice();
    D3D_Checked([&] { return device->DrawPrimitive(GfxPrimitive::TriangleFan, format, vertices, 4); });
}

void TD3DRender::DrawRect2D(float x, float y, float width, float height, const void* corners)
{
    DrawRect2DChecked(x, y, width, height, corners);
}

bool TD3DRender::DrawRect2DChecked(float x, float y, float width, float height, const void* corners)
{
    const float vx = float(m_ViewportX);
    const float vy = float(m_ViewportY);
    if (!(vx <= x && vy <= y && x + width <= vx + float(m_ViewportWidth) && y + height <= vy + float(m_ViewportHeight)))
        return false;
    if (!PushState())
        return false;
    RemoveStateBits(RSTATE_FOG | RSTATE_SPECULAR);
    FlushState();
    // Whatever is batched was drawn before this rectangle.
    D3D_DrawBatch();

    const uint32_t code = m_VertexFormatCode;
    const uint32_t stride = m_VertexStride;
    const bool colour = (m_AppliedPair.flags & RSTATE_VERTEXCOLOUR) != 0;
    const bool textured = m_AppliedPair.texture != nullptr;
    const float cornerX[4] = {x, x, x + width, x + width};
    const float cornerY[4] = {y, y + height, y + height, y};
    std::memset(m_pScratchVertices.get(), 0, size_t(stride) * 4);
    const uint8_t* attributes = static_cast<const uint8_t*>(corners);
    for (int i = 0; i < 4; ++i)
    {
        uint8_t* p = m_pScratchVertices.get() + size_t(i) * stride;
        PutFloat(p, cornerX[i]);
        PutFloat(p, cornerY[i]);
        PutFloat(p, 0.1f);
        PutFloat(p, 1.0f);
        if (code & GFX_VERTEX_DIFFUSE)
        {
            const uint32_t c = (colour && attributes) ? GetWord(attributes) : 0xFFFFFFFFu;
            PutWord(p, c);
        }
        if (code & GFX_VERTEX_SPECULAR)
            p += 4;
        if (textured && attributes && (code & (GFX_VERTEX_TEX1 | GFX_VERTEX_TEX2)))
        {
            PutFloat(p, GetFloat(attributes));
            PutFloat(p, GetFloat(attributes));
        }
    }
    DrawFan(m_pScratchVertices.get(), code);
    PopState();
    return true;
}

void TD3DRender::FillViewport(const uint32_t* colours)
{
    if (!PushState())
        return;
    SetState(RSTATE_VERTEXCOLOUR | RSTATE_BLEND);
    SetTexture(nullptr);
    FlushState();
    D3D_DrawBatch();

    const float vx = float(m_DeviceViewport.x);
    const float vy = float(m_DeviceViewport.y);
    const float right = vx + float(m_DeviceViewport.width) - 0.01f;
    const float bottom = vy + float(m_DeviceViewport.height) - 0.01f;
    const float cornerX[4] = {vx, vx, right, right};
    const float cornerY[4] = {vy, bottom, bottom, vy};
    uint8_t* p = m_pScratchVertices.get();
    for (int i = 0; i < 4; ++i)
    {
        PutFloat(p, cornerX[i]);
        PutFloat(p, cornerY[i]);
        PutFloat(p, 0.5f);
        PutFloat(p, 2.0f);
        PutWord(p, colours[i]);
    }
    DrawFan(m_pScratchVertices.get(), GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE);
    PopState();
}
