#pragma once
// The hardware renderer: TRender on the Direct3D-style device of the graphics layer. The base keeps
// everything device-independent; this class turns the applied state into render and texture-stage
// states, batches the clipped polygons the pipeline emits into one indexed triangle list, owns the
// device's textures and screen images, clears, begins and ends scenes and presents frames.
//
// All drawing uses screen-space vertices (x, y in pixels, z, 1/w); the device's world, view and
// projection transforms only mirror the renderer's matrices, for the merged static meshes.
//
// The member functions are spread over several files: TD3DRender.cpp (object, set-up, matrices,
// viewport, clear, fog, frames, failure handling), TD3DRenderState.cpp (state mapping and stage
// cache), TD3DBatch.cpp (polygon batch, DrawRect2D, FillViewport), TD3DScreenImage.cpp (screen
// images, restore, screenshot) and TD3DTexture.cpp (LoadTexture, CreateTexture, ReleaseTexture).
#include <cstdint>
#include <memory>

#include "library/render/d3d/TD3DTexture.h"
#include "library/render/TRender.h"
#include "library/render/device/TRenderDevice.h"
#include "library/render/d3d/TexelConvert.h"
#include "platform/gfx/Gfx.h"

class TRenderDevice_D3D;
struct TD3DScreenImage;

// The live device the Direct3D code draws through, set by the renderer's construction (null while no
// renderer exists).
extern TRenderDevice_D3D* g_pD3DDevice;

constexpr int D3D_MAX_TEXTURE_STAGES = 8;
constexpr int D3D_BATCH_VERTEX_BYTES = 24000;
constexpr int D3D_BATCH_MAX_INDICES = 600;
// Rounds the failure handler spends on one result, and how deep recoveries may nest, before the
// failure is taken as fatal (one device call is repeated at most D3D_MAX_CALL_RETRIES times).
constexpr int D3D_MAX_HANDLER_ROUNDS = 16;
constexpr int D3D_MAX_HANDLER_DEPTH = 4;

// Filter indices of the stage cache (rows of the filter tables).
enum : uint32_t
{
    D3DFILTER_NONE = 0,     // point, no mip filtering
    D3DFILTER_POINT = 1,
    D3DFILTER_LINEAR = 2,
    D3DFILTER_ANISOTROPIC = 4,
};

// Cached sampler states of one texture stage; an entry reaches the device only when it is dirty.
struct TD3DStageCache
{
    float lodBias;
    uint32_t minDirty, minFilter;
    uint32_t magDirty, magFilter;
    uint32_t mipDirty, mipFilter;
    uint8_t lodBiasDirty;
    uint8_t wrapUDirty, wrapU;
    uint8_t wrapVDirty, wrapV;
};

// A render state kept back until the end of ApplyState or of a stage bind.
struct TD3DPendingState
{
    uint32_t dirty;
    uint32_t value;
};

class TD3DRender : public TRender
{
public:
    // Built on a live device; the render API passes 4,194,304 for both sizes.
    TD3DRender(TRenderDevice_D3D* device, int32_t recordStoreSize, int32_t vertexPoolSize);
    ~TD3DRender() override;

    void Initialize(int32_t width, int32_t height, int32_t bitsPerPixel) override;
    bool IsSoftware() override { return false; }
    void FlipToGDISurface() override;

    // Textures (TD3DTexture.cpp).
    TTextureRecord* LoadTexture(const char* name) override;
    TTextureRecord* CreateTexture(TMipLevelList& levels) override;
    void ReleaseTexture(TTextureRecord* record) override;
    void SetStageTexture(int32_t stage, int32_t handle) override;

    // Screen images (TD3DScreenImage.cpp).
    TImageRecord* CreateImage(const TImage& image) override;
    TImageRecord* LoadImage(const char* name) override;
    void ReleaseImage(TImageRecord** image) override;
    void BlitImage(TImageRecord* image, const TRenderRect* source, const TRenderRect* dest) override;
    void SetBackgroundImage(TImageRecord* image) override;
    TImageRecord* GetBackgroundImage() override;

    void ApplyMatrices(const TRenderMatrixBlock& block) override;
    void FlushMatrices() override;

    void SetFogRange(float start, float end) override;
    void GetFogRange(float* start, float* end) override;
    void SetFogColour(float r, float g, float b) override;
    uint32_t GetFogColour() override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void SetClearValues(uint32_t colour, float depth, uint32_t stencil) override;
    void Clear(uint32_t flags) override;

    void ApplyState(const TRenderStatePair* pair) override;
    void FlushState() override;
    void DrawRect2D(float x, float y, float width, float height, const void* corners) override;
    // The same, with the answer: false when the rectangle does not lie inside the viewport.
    bool DrawRect2DChecked(float x, float y, float width, float height, const void* corners);
    void FillViewport(const uint32_t* colours) override;

    void BeginFrame() override;
    void EndFrame() override;
    void Present() override;
    int32_t SaveScreenshot(TBuffer& out) override;
    void EmitPolygon(TClipVertex** vertices, int32_t count, uint8_t* pool) override;

    // --- internal operations shared by the Direct3D files ---
    void D3D_CacheDeviceRecords();
    // The failure handler of every checked device call. Returns when the failure was dealt with
    // (the caller tries again); a failure it cannot deal with is fatal.
    void D3D_CheckResult(GfxResult hr);
    GfxResult D3D_RestoreDevice();
    GfxResult D3D_BeginScene();
    GfxResult D3D_PresentFrame();
    // Makes a device call, repeating it through D3D_CheckResult while it fails; after
    // D3D_MAX_CALL_RETRIES consecutive failures the last one is fatal. Once the program was asked to
    // quit (while a recovery waited for the display) the call is given up and its failure returned,
    // so that the game loop gets to see the request.
    template <typename Call> GfxResult D3D_Checked(Call&& call);
    // The fatal "DirectX Error : 0x%08X" for a result (shows the desktop first when it can).
    [[noreturn]] void D3D_FatalResult(GfxResult hr);
    bool D3D_QuitRequested() const;

    void D3D_BindStageTexture(int32_t stage, TD3DTextureRecord* record);
    void D3D_SendStageStates(int32_t stage);
    void D3D_SendPendingStates();
    void D3D_UpdateVertexLayout();
    void D3D_DrawBatch();
    uint32_t D3D_FogFactor(float w) const;
    // A texture at its last release: the batch drawn while it is there, the device brought to the
    // applied pair without it and every stage holding its surface unbound; the requested pair, the
    // saved pairs, the environment and second texture and the deferred polygons hold none instead.
    void D3D_ForgetTexture(TD3DTextureRecord* record);

    void RestoreImages();
    int32_t D3D_CaptureBackBuffer(TBuffer& out);

    // Checked render and stage states.
    void D3D_SetRenderState(GfxRenderState state, uint32_t value);
    void D3D_SetStageState(int32_t stage, GfxStageState state, uint32_t value);
    void D3D_SetTexture(int32_t stage, GfxTexture* texture);

    // --- read access for the Direct3D files, tools and tests ---
    TRenderDevice_D3D* GetD3DDevice() const { return m_pD3D; }
    GfxDevice* GetGfxDevice() const;
    GfxDriver* GetGfxDriver() const;
    int32_t GetDisplayWidth() const { return m_DisplayWidth; }
    int32_t GetDisplayHeight() const { return m_DisplayHeight; }
    int32_t GetBatchIndexCount() const { return m_BatchIndexCount; }
    int32_t GetBatchVertexCount() const { return m_BatchVertexCount; }
    uint32_t GetBatchVertexFormat() const { return m_VertexFormatCode; }
    uint32_t GetBatchVertexStride() const { return m_VertexStride; }
    float GetFogScale() const { return m_FogScale; }
    int32_t GetLastBoundKind() const { return m_LastBoundKind; }
    bool IsMultiStage() const { return m_bMultiStage; }
    bool UsesBumpMapping() const { return m_bBumpMapping; }
    bool HasLodBias() const { return m_bLodBias; }
    const TD3DStageCache& GetStageCache(int32_t stage) const { return m_StageCache[stage]; }
    // The surface last bound on a stage through D3D_SetTexture (null: none).
    GfxTexture* GetStageSurface(int32_t stage) const { return m_StageSurfaces[stage]; }
    const TD3DPendingState& GetPendingColourKey() const { return m_PendingColourKey; }
    const TD3DPendingState& GetPendingAlphaRef() const { return m_PendingAlphaRef; }
    TD3DScreenImage* GetScreenImageList() const { return m_pScreenImages; }
    const TRenderRect& GetDeviceViewport() const { return m_DeviceViewport; }
    // Rounds spent by the failure handler and retries of device calls since construction.
    int32_t GetRecoveryCount() const { return m_RecoveryCount; }

    TD3DTextures& GetTextures() { return m_Textures; }
    // The failure handler as the texture and conversion routines take it.
    const TD3DResultHandler& GetResultHandler() const { return m_ResultHandler; }
    uint32_t GetFrameCount() const { return m_FrameCount; }

private:
    void SendPendingIfDirty(TD3DPendingState& pending, GfxRenderState state);
    void SetPending(TD3DPendingState& pending, uint32_t value);
    void UpdateKindStates(const TD3DTextureRecord* record);
    void CacheTextureSamplers(int32_t stage, const TD3DTextureRecord* record, bool& kindStatesChanged);
    void ApplyStateMultiStage(uint32_t& flags, TTextureRecord* texture, uint32_t& changed);
    void ApplyStateSingleStage(uint32_t& flags, TTextureRecord* texture, uint32_t& changed);
    void ApplyStateRenderStates(uint32_t flags, uint32_t changed);
    void SetBaseColourOpForTextureChange(int32_t stage, TTextureRecord* texture);
    void DrawFan(const void* vertices, uint32_t format);

    // The device view the textures read, refreshed from the cached device records.
    void UpdateTextureDevice();

    TRenderDevice_D3D* m_pD3D;
    TDeviceSettings* m_pSettings;
    TDeviceCaps* m_pCaps;
    const TTextureFormat* m_pBumpFormat;
    const TTextureFormat* m_pOpaqueFormat;
    const TTextureFormat* m_pTranslucentFormat;
    const TTextureFormat* m_pTransparentFormat;

    TD3DScreenImage* m_pScreenImages;
    TD3DResultHandler m_ResultHandler;
    TD3DTextures m_Textures;
    uint32_t m_FrameCount;

    float m_FogStart;
    float m_FogEnd;
    float m_FogScale;
    uint32_t m_ClearColour;
    float m_ClearDepth;
    uint32_t m_ClearStencil;
    TRenderRect m_DeviceViewport;

    uint32_t m_VertexStride;
    uint32_t m_VertexFormatCode;
    int32_t m_LastBoundKind;
    bool m_bMultiStage;
    bool m_bBumpMapping;
    bool m_bLodBias;
    std::unique_ptr<uint8_t[]> m_pScratchVertices;
    int32_t m_ScratchSize;

    TD3DPendingState m_PendingColourKey;
    TD3DPendingState m_PendingAlphaRef;
    TD3DStageCache m_StageCache[D3D_MAX_TEXTURE_STAGES];
    GfxTexture* m_StageSurfaces[D3D_MAX_TEXTURE_STAGES];

    int32_t m_BatchIndexCount;
    int32_t m_BatchVertexCount;
    int32_t m_BatchWrite;  // bytes used in the vertex buffer
    alignas(4) uint8_t m_BatchVertices[D3D_BATCH_VERTEX_BYTES];
    uint16_t m_BatchIndices[D3D_BATCH_MAX_INDICES];

    int32_t m_RecoveryCount;
    int32_t m_HandlerDepth;  // D3D_CheckResult may be reached again from inside a recovery
};

template <typename Call> GfxResult TD3DRender::D3D_Checked(Call&& call)
{
    GfxResult r = call();
    int failures = 0;
    while (!gfx_Succeeded(r))
    {
        if (++failures > D3D_MAX_CALL_RETRIES)
            D3D_FatalResult(r);
        ++m_RecoveryCount;
        D3D_CheckResult(r);
        if (D3D_QuitRequested())
            return r;
        r = call();
    }
    return r;
}
