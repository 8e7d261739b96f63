/*
 * Wraps a graphics device behind the same interface, so callers can draw through it without
 * knowing that it is there. Calls that set state, bind textures or draw first add to one shared
 * set of totals and then go to the inner device, whose result is returned unchanged. The totals
 * run on until they are reset, so figures for a single frame need a reset at its start and a read
 * at its end.
 */
#pragma once
// A device that hands every call on to the real one and counts what a frame costs beyond the draw
// calls the layer counts itself: triangles drawn, texture binds and state changes, the figures
// batching is judged by. The viewer slips it in front of the live device when asked for statistics.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/Gfx.h"

// Plain totals since the last reset. They are 64 bits wide, so long runs without a reset do not
// overflow them in practice.
struct TDrawCounts
{
    int64_t drawCalls = 0;
    int64_t triangles = 0;
    int64_t textureBinds = 0;
    int64_t renderStates = 0;
    int64_t stageStates = 0;
};

class TCountingDevice : public GfxDevice
{
public:
    // Takes ownership of the real device. It must not be null, since the forwarding methods use it
    // without a check.
    explicit TCountingDevice(std::unique_ptr<GfxDevice> inner) : m_pInner(std::move(inner)) {}

    const TDrawCounts& GetCounts() const { return m_Counts; }
    // Clears only the totals kept here; the inner device's own draw call count goes on.
    void ResetCounts() { m_Counts = TDrawCounts{}; }
    // The pointer is only lent: the wrapper still owns the device. Calls made straight on it
    // bypass the totals.
    GfxDevice* GetInner() const { return m_pInner.get(); }

    const GfxDeviceDesc& GetDesc() const override { return m_pInner->GetDesc(); }
    GfxResult EnumerateTextureFormats(std::vector<GfxFormat>& formats) override
    {
        return m_pInner->EnumerateTextureFormats(formats);
    }

    GfxResult SetRenderState(GfxRenderState state, uint32_t value) override
    {
        // Counted before the call and whatever its result, so a state set again to the value it
        // already has, or one the device refuses, still adds one.
        ++m_Counts.renderStates;
        return m_pInner->SetRenderState(state, value);
    }
    GfxResult GetRenderState(GfxRenderState state, uint32_t& value) override
    {
        // Reading a state back is not a change and leaves the totals alone.
        return m_pInner->GetRenderState(state, value);
    }
    GfxResult SetStageState(uint32_t stage, GfxStageState state, uint32_t value) override
    {
        ++m_Counts.stageStates;
        return m_pInner->SetStageState(stage, state, value);
    }
    GfxResult GetStageState(uint32_t stage, GfxStageState state, uint32_t& value) override
    {
        return m_pInner->GetStageState(stage, state, value);
    }
    GfxResult SetTexture(uint32_t stage, GfxTexture* texture) override
    {
        // Each call counts as a bind, including one that passes null or the texture already bound
        // to that stage.
        ++m_Counts.textureBinds;
        return m_pInner->SetTexture(stage, texture);
    }
    GfxResult SetTransform(GfxTransform which, const GfxMatrix& matrix) override
    {
        return m_pInner->SetTransform(which, matrix);
    }
    GfxResult SetViewport(const GfxViewport& viewport) override { return m_pInner->SetViewport(viewport); }
    GfxResult GetViewport(GfxViewport& viewport) override { return m_pInner->GetViewport(viewport); }

    GfxResult Clear(uint32_t flags, const GfxRect* rect, uint32_t colour, float z, uint32_t stencil) override
    {
        return m_pInner->Clear(flags, rect, colour, z, stencil);
    }
    GfxResult BeginScene() override { return m_pInner->BeginScene(); }
    GfxResult EndScene() override { return m_pInner->EndScene(); }

    GfxResult DrawPrimitive(GfxPrimitive primitive, uint32_t vertexFormat, const void* vertices,
                            uint32_t vertexCount) override
    {
        Count(primitive, vertexCount);
        return m_pInner->DrawPrimitive(primitive, vertexFormat, vertices, vertexCount);
    }
    GfxResult DrawIndexedPrimitive(GfxPrimitive primitive, uint32_t vertexFormat, const void* vertices,
                                   uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override
    {
        // Triangles come from the indices, not the vertices: a quad drawn as a list with 4
        // vertices and 6 indices counts as 2.
        Count(primitive, indexCount);
        return m_pInner->DrawIndexedPrimitive(primitive, vertexFormat, vertices, vertexCount, indices, indexCount);
    }
    GfxResult DrawIndexedPrimitiveVB(GfxPrimitive primitive, GfxVertexBuffer* buffer, uint32_t firstVertex,
                                     uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override
    {
        Count(primitive, indexCount);
        return m_pInner->DrawIndexedPrimitiveVB(primitive, buffer, firstVertex, vertexCount, indices, indexCount);
    }

    // Textures, like surfaces and vertex buffers, are the inner device's own objects and are not
    // wrapped, so they can be handed back to it as they are in later calls.
    std::unique_ptr<GfxTexture> CreateTexture(const GfxTextureDesc& desc, GfxResult& result) override
    {
        return m_pInner->CreateTexture(desc, result);
    }
    std::unique_ptr<GfxSurface> CreateImageSurface(uint32_t width, uint32_t height, GfxResult& result) override
    {
        return m_pInner->CreateImageSurface(width, height, result);
    }
    std::unique_ptr<GfxVertexBuffer> CreateVertexBuffer(uint32_t vertexFormat, uint32_t vertexCount,
                                                        GfxResult& result) override
    {
        return m_pInner->CreateVertexBuffer(vertexFormat, vertexCount, result);
    }
    GfxResult EvictManagedTextures() override { return m_pInner->EvictManagedTextures(); }

    GfxFormat GetBackBufferFormat() const override { return m_pInner->GetBackBufferFormat(); }
    uint32_t GetBackBufferWidth() const override { return m_pInner->GetBackBufferWidth(); }
    uint32_t GetBackBufferHeight() const override { return m_pInner->GetBackBufferHeight(); }
    GfxResult ResizeBackBuffer(uint32_t width, uint32_t height, uint32_t bits) override
    {
        return m_pInner->ResizeBackBuffer(width, height, bits);
    }
    GfxResult LockBackBuffer(GfxLockedRect& rect) override { return m_pInner->LockBackBuffer(rect); }
    GfxResult UnlockBackBuffer() override { return m_pInner->UnlockBackBuffer(); }
    // Blits, like clears, pass through uncounted, so the totals say nothing of the work they
    // cause.
    GfxResult BlitFast(GfxSurface* surface, const GfxRect* source, int32_t x, int32_t y) override
    {
        return m_pInner->BlitFast(surface, source, x, y);
    }
    GfxResult Blit(GfxSurface* surface, const GfxRect* source, const GfxRect& destination) override
    {
        return m_pInner->Blit(surface, source, destination);
    }
    GfxResult GetBlitStatus() override { return m_pInner->GetBlitStatus(); }
    GfxResult Present() override { return m_pInner->Present(); }
    // This is the inner device's figure, which ResetCounts does not touch, so it need not equal
    // drawCalls in the totals.
    uint64_t GetDrawCallCount() const override { return m_pInner->GetDrawCallCount(); }

private:
    // The one place where draws are counted; elements is the vertex count of a plain draw and the
    // index count of an indexed one.
    void Count(GfxPrimitive primitive, uint32_t elements)
    {
        ++m_Counts.drawCalls;
        switch (primitive)
        {
        case GfxPrimitive::TriangleList:
            // Whole triangles only: 7 elements give 2, and the one left over is dropped.
            m_Counts.triangles += elements / 3;
            break;
        case GfxPrimitive::TriangleStrip:
        case GfxPrimitive::TriangleFan:
            // After the first three elements each further one adds a triangle, so 6 give 4. The
            // test matters because elements is unsigned: 1 - 2 would wrap to 4294967295.
            m_Counts.triangles += elements >= 3 ? elements - 2 : 0;
            break;
        // Other primitives count as a draw call but add no triangles.
        default:
            break;
        }
    }

    // Sole owner of the real device, which is destroyed together with the wrapper.
    std::unique_ptr<GfxDevice> m_pInner;
    TDrawCounts m_Counts;
};
