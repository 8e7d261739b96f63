// The hardware renderer's object: construction and the device set-up, matrices, viewport, clearing,
// fog, the frame, and the handling of failed device calls.
#include "library/render/d3d/TD3DRender.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "library/foundation/dbg.h"
#include "library/render/d3d/TD3DScreenImage.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "platform/sys/SysClock.h"
#include "platform/window/Window.h"

// Turns the renderer's state into device calls. The constructor caches pointers to the device's
// settings and capability records, then sends a complete starting state, and later calls change
// parts of it. SetViewport and Clear first draw what is queued. A frame runs from BeginFrame to
// EndFrame, which draws the last batch inside the scene, and Present then shows it. Failed results
// end in D3D_CheckResult, which repairs the device in rounds or gives up through D3D_FatalResult.
// The settings record is shared with the device object, so a flag changed here is seen wherever
// that record is read.
TRenderDevice_D3D* g_pD3DDevice = nullptr;

namespace
{
// DrawRect2D builds its four corners here; the store is at least this big whatever size it is given.
constexpr int32_t kMinScratchBytes = 4 * 40;

// How long BeginFrame and a windowed present wait for blits still running.
constexpr int kMaxBlitWaits = 100000;

// The fog formulas divide by far minus near, so the two distances must differ.
constexpr float kDefaultNear = 0.2f;
constexpr float kDefaultFar = 200.0f;

// Lays the position in the fourth row, so points multiply from the left as rows: the origin (0, 0,
// 0) comes out at m.pos, and the last column stays 0, 0, 0, 1.
GfxMatrix MatrixFrom34(const Mat34& m)
{
    GfxMatrix out;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = m.rot.m[r][c];
        out.m[r][3] = 0.0f;
    }
    out.m[3][0] = m.pos.x;
    out.m[3][1] = m.pos.y;
    out.m[3][2] = m.pos.z;
    out.m[3][3] = 1.0f;
    return out;
}

void SetIdentity(Mat34& m)
{
    std::memset(&m, 0, sizeof(m));
    m.rot.m[0][0] = m.rot.m[1][1] = m.rot.m[2][2] = 1.0f;
}

// What a result means, for the debug trace of a fatal device failure.
void TraceDirectXError(GfxResult hr)
{
    dbg_Trace("DirectX result 0x%08X: %s\n", D3D_ResultWord(hr), gfx_ResultName(hr));
}
}  // namespace

// vertexPoolSize serves twice, for the base class's pool and as the wished size of the scratch
// store. The result handler captures this and is handed on to the texture code, so failures there
// reach the same recovery as those of the renderer.
TD3DRender::TD3DRender(TRenderDevice_D3D* device, int32_t recordStoreSize, int32_t vertexPoolSize)
    : TRender(device, recordStoreSize, vertexPoolSize),
      m_pD3D(device),
      m_pSettings(nullptr),
      m_pCaps(nullptr),
      m_pBumpFormat(nullptr),
      m_pOpaqueFormat(nullptr),
      m_pTranslucentFormat(nullptr),
      m_pTransparentFormat(nullptr),
      m_pScreenImages(nullptr),
      m_ResultHandler([this](GfxResult hr) { D3D_CheckResult(hr); }),
      m_Textures(*this, TD3DHandleTables{m_TextureSlots, m_TextureRecords, &m_NextTextureHandle}),
      m_FrameCount(0),
      m_FogStart(0.0f),
      m_FogEnd(0.0f),
      m_FogScale(1.0f),
      m_ClearColour(0),
      m_ClearDepth(1.0f),
      m_ClearStencil(0),
      m_DeviceViewport{0, 0, 0, 0},
      m_VertexStride(20),
      m_VertexFormatCode(GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE),
      m_LastBoundKind(1),
      m_bMultiStage(false),
      m_bBumpMapping(false),
      m_bLodBias(false),
      m_pScratchVertices(nullptr),
      m_ScratchSize(0),
      m_PendingColourKey{0, 0},
      m_PendingAlphaRef{0, 0},
      m_BatchIndexCount(0),
      m_BatchVertexCount(0),
      m_BatchWrite(0),
      m_RecoveryCount(0),
      m_HandlerDepth(0)
{
    // Later steps use the device and driver without testing them, so a device object that lacks
    // either must be refused here.
    if (!device || !device->GetD3DDevice() || !device->GetDirectDraw())
        dbg_ThrowError("TD3DRender: the render device is not live");

    // Scratch store, the global device, the cached records.
    m_ScratchSize = vertexPoolSize > kMinScratchBytes ? vertexPoolSize : kMinScratchBytes;
    // Four corners of at most ten 32-bit words make 160 bytes, so a vertexPoolSize of 100 still
    // gives 160. The nothrow form yields null on failure, which lets the shortage go to
    // dbg_OutOfMemory with its size.
    m_pScratchVertices.reset(new (std::nothrow) uint8_t[size_t(m_ScratchSize)]());
    if (!m_pScratchVertices)
        dbg_OutOfMemory(long(m_ScratchSize));
    g_pD3DDevice = device;
    std::memset(m_StageCache, 0, sizeof(m_StageCache));
    std::memset(m_StageSurfaces, 0, sizeof(m_StageSurfaces));
    std::memset(m_BatchVertices, 0, sizeof(m_BatchVertices));
    std::memset(m_BatchIndices, 0, sizeof(m_BatchIndices));
    // Must come before anything that reads m_pSettings or m_pCaps, both still null up to here.
    D3D_CacheDeviceRecords();

    // The display size from the current display mode.
    GfxDisplayMode mode;
    D3D_Checked([&] { return GetGfxDriver()->GetDisplayMode(mode); });
    m_DisplayWidth = int32_t(mode.width);
    m_DisplayHeight = int32_t(mode.height);
    // This first view goes out with bump mapping false, because the capability flags are worked
    // out further down; the second call then passes the real value.
    UpdateTextureDevice();

    // View defaults, projection, clear values, viewport.
    const int32_t w = int32_t(m_pSettings->mode.width);
    const int32_t h = int32_t(m_pSettings->mode.height);
    m_CurrentBlock.renderFlags = RFLAG_MESHCULLING;
    // SetFogRange reads near and far from this block, so they have to be set before the fog range
    // is sent at the end.
    m_CurrentBlock.nearDist = kDefaultNear;
    m_CurrentBlock.farDist = kDefaultFar;
    m_CurrentBlock.clipPlaneMask = CLIP_ALL;
    SetIdentity(m_CurrentBlock.world);
    SetIdentity(m_CurrentBlock.view);
    // Compares the display with a 4:3 shape: 1024 by 768 gives 1, while 1920 by 1080 gives 1.333,
    // which turns a mode height of 480 into 640 in the call below. A display height of zero falls
    // back to 1 instead of dividing by it.
    const float aspect = m_DisplayHeight > 0 ? float(m_DisplayWidth) * 0.75f / float(m_DisplayHeight) : 1.0f;
    SetPerspective(float(w), float(w), aspect * float(h), kDefaultNear, kDefaultFar);
    m_bMatricesDirty = true;
    ApplyMatrices(m_CurrentBlock);
    // Depth 1.0 is the far end of the viewport's range, so with the less-or-equal test below
    // anything inside the range passes against a cleared buffer.
    SetClearValues(0xFF000000u, 1.0f, 0);
    SetViewport(0, 0, w, h);

    // Conversion tables of the chosen formats.
    m_Textures.SetUpTextures();
    m_LastBoundKind = 1;

    // Stage 0 unbound; applied and requested state vertex colour, depth test, depth write.
    D3D_BindStageTexture(0, nullptr);
    // Has to agree with the fixed states sent below: depth test with ZEnable, depth write with
    // ZWriteEnable, and no blend, fog or specular bit. EmitPolygon reads the applied pair to
    // decide what goes into a vertex.
    m_AppliedPair = TRenderStatePair{RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE, nullptr};
    m_RequestedPair = m_AppliedPair;
    // Stride and format code must change together: four position floats and one colour word are 20
    // bytes, and EmitPolygon counts the batch's bytes by this stride.
    m_VertexStride = 20;
    m_VertexFormatCode = GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE;

    // Fixed render states.
    const uint32_t renderFlags = m_pSettings->renderFlags;
    D3D_SetRenderState(GfxRenderState::DitherEnable, (renderFlags & RENDERSET_DITHER) ? 1 : 0);
    D3D_SetRenderState(GfxRenderState::AntiAlias, (renderFlags & RENDERSET_ANTIALIAS) ? 1 : 0);
    D3D_SetRenderState(GfxRenderState::ZEnable, 1);
    D3D_SetRenderState(GfxRenderState::Lighting, 0);
    D3D_SetRenderState(GfxRenderState::Clipping, 1);
    D3D_SetRenderState(GfxRenderState::NormalizeNormals, 0);
    D3D_SetRenderState(GfxRenderState::SpecularEnable, 0);
    D3D_SetRenderState(GfxRenderState::ZWriteEnable, 1);
    // Equal depth passes, so a surface drawn again at the same depth replaces the earlier one.
    D3D_SetRenderState(GfxRenderState::ZFunc, gfx_Value(GfxCompare::LessEqual));
    D3D_SetRenderState(GfxRenderState::AlphaBlendEnable, 0);
    // One and Zero give the source colour unchanged, which matches blending being off.
    D3D_SetRenderState(GfxRenderState::SrcBlend, gfx_Value(GfxBlend::One));
    D3D_SetRenderState(GfxRenderState::DestBlend, gfx_Value(GfxBlend::Zero));
    D3D_SetRenderState(GfxRenderState::CullMode, gfx_Value(GfxCull::None));

    // Fog mode: pixel fog needs table or W fog on the device.
    const uint32_t raster = m_pCaps->rasterFlags;
    // The bits are cleared in the settings record itself, not in a copy, so SetFogRange later
    // takes the branch that fits the mode chosen here.
    if (!(raster & (RASTERCAP_TABLEFOG | RASTERCAP_WFOG)))
        m_pSettings->renderFlags &= ~uint32_t(0x4 | 0x20 | 0x40);
    // Read afresh, because the renderFlags copy above was taken before the bits were cleared.
    const uint32_t fogFlags = m_pSettings->renderFlags;
    // Table fog wins when both kinds are asked for, and the other mode is set to None in each
    // branch so that only one is active. SetFogRange tests the flags in the same order and must
    // keep doing so.
    if (fogFlags & 0x4)
    {
        D3D_SetRenderState(GfxRenderState::FogVertexMode, gfx_Value(GfxFogMode::None));
        D3D_SetRenderState(GfxRenderState::RangeFogEnable, 0);
        D3D_SetRenderState(GfxRenderState::FogTableMode, gfx_Value(GfxFogMode::Linear));
        // Without W-based fog the table reads depth, as the fog range below expects.
        D3D_SetRenderState(GfxRenderState::FogTableFromW, (fogFlags & 0x20) ? 1 : 0);
    }
    else if (fogFlags & RENDERSET_VERTEXFOG)
    {
        D3D_SetRenderState(GfxRenderState::FogTableMode, gfx_Value(GfxFogMode::None));
        D3D_SetRenderState(GfxRenderState::FogVertexMode, gfx_Value(GfxFogMode::Linear));
        D3D_SetRenderState(GfxRenderState::RangeFogEnable, (raster & RASTERCAP_RANGEFOG) ? 1 : 0);
    }
    else
    {
        D3D_SetRenderState(GfxRenderState::FogTableMode, gfx_Value(GfxFogMode::None));
        D3D_SetRenderState(GfxRenderState::FogVertexMode, gfx_Value(GfxFogMode::None));
    }

    // Device world and view identity.
    const GfxMatrix identity;
    // Overrides what ApplyMatrices sent above: there even an identity view went out with its z
    // column negated, here it is plain. FlushMatrices sends the block's own transforms when they
    // are marked dirty.
    D3D_Checked([&] { return GetGfxDevice()->SetTransform(GfxTransform::World, identity); });
    D3D_Checked([&] { return GetGfxDevice()->SetTransform(GfxTransform::View, identity); });

    // Alpha test: always on, greater-or-equal; the reference decides.
    m_PendingAlphaRef = TD3DPendingState{1, 1};
    D3D_SetRenderState(GfxRenderState::AlphaFunc, gfx_Value(GfxCompare::GreaterEqual));
    D3D_SetRenderState(GfxRenderState::AlphaTestEnable, 1);
    m_PendingColourKey = TD3DPendingState{1, 0};

    // Capability flags.
    m_bMultiStage = (m_pCaps->textureFlags & TEXCAP_MULTITEXTURE) != 0;
    // Needs both several texture stages on the device and the bump flag in the settings; either
    // one missing turns it off.
    m_bBumpMapping = m_bMultiStage && (m_pSettings->textureFlags & TEXCAP_BUMPENV) != 0;
    m_bLodBias = m_pD3D->m_DeviceRecord.caps.mipLodBias;
    UpdateTextureDevice();

    // Every stage: settings filters, clamped, unbound, passing the incoming colour on.
    const int32_t units = int32_t(m_pCaps->textureUnits < uint32_t(D3D_MAX_TEXTURE_STAGES) ? m_pCaps->textureUnits
                                                                                         : D3D_MAX_TEXTURE_STAGES);
    // The unit count is capped at D3D_MAX_TEXTURE_STAGES, which keeps s inside m_StageCache; a
    // device reporting no units skips the loop.
    for (int32_t s = 0; s < units; ++s)
    {
        TD3DStageCache& c = m_StageCache[s];
        c.lodBias = 0.0f;
        // The cache was zeroed, which would read as already sent, so each value is marked dirty
        // before D3D_SendStageStates runs.
        c.minDirty = c.magDirty = c.mipDirty = 1;
        c.minFilter = m_pSettings->minFilter;
        c.magFilter = m_pSettings->magFilter;
        c.mipFilter = m_pSettings->mipFilter;
        c.lodBiasDirty = 1;
        c.wrapUDirty = c.wrapVDirty = 1;
        c.wrapU = c.wrapV = 0;
        D3D_BindStageTexture(s, nullptr);
        D3D_SendStageStates(s);
        D3D_SetStageState(s, GfxStageState::ColourArg1, gfx_Value(GfxTexArg::Texture));
        D3D_SetStageState(s, GfxStageState::ColourArg2, gfx_Value(GfxTexArg::Current));
        D3D_SetStageState(s, GfxStageState::AlphaArg1, gfx_Value(GfxTexArg::Texture));
        D3D_SetStageState(s, GfxStageState::AlphaArg2, gfx_Value(GfxTexArg::Current));
        // Argument 2 is the incoming colour, so selecting it leaves the unbound texture out of the
        // result.
        D3D_SetStageState(s, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg2));
        D3D_SetStageState(s, GfxStageState::AlphaOp, gfx_Value(GfxTexOp::SelectArg2));
    }

    // Pending states, coordinates, fog colour and range.
    D3D_SendPendingStates();
    D3D_SetStageState(0, GfxStageState::TexCoordIndex, 0);
    SetFogColour(0.0f, 0.0f, 0.0f);
    // Depends on the near and far distances and on the fog flags as they stand after the clearing
    // above.
    SetFogRange(100.0f, 200.0f);

    // The handler holds this, so it must not outlive the renderer; the destructor takes it out
    // before anything else.
    m_Textures.SetForgetHandler([this](TD3DTextureRecord* record) { D3D_ForgetTexture(record); });
}

// The order matters: the stages let go of their textures before the registered ones are released,
// so the device is not left with a texture that is going away.
TD3DRender::~TD3DRender()
{
    // The stages are unbound below and nothing draws any more: textures going now need no forgetting.
    m_Textures.SetForgetHandler(nullptr);
    m_pScratchVertices.reset();
    GfxDevice* device = GetGfxDevice();
    if (device)
    {
        const uint32_t units = m_pCaps ? m_pCaps->textureUnits : 0;
        for (uint32_t s = 0; s < units && s < uint32_t(D3D_MAX_TEXTURE_STAGES); ++s)
            device->SetTexture(s, nullptr);
    }
    m_Textures.ReleaseRegistered();
    // Screen images still held by their owners lose their surfaces with the renderer.
    while (m_pScreenImages)
    {
        // The list head moves to the next image before this one is freed, because the link is
        // stored in the image itself.
        TD3DScreenImage* image = m_pScreenImages;
        m_pScreenImages = image->next;
        image->surface.reset();
        image->image.Clear();
        D3D_FreeScreenImage(image);
    }
    // Another renderer may have put its own device here since; only this renderer's entry is
    // cleared.
    if (g_pD3DDevice == m_pD3D)
        g_pD3DDevice = nullptr;
}

// Asks the device object each time and keeps no copy, so a device replaced there is picked up at
// once.
GfxDevice* TD3DRender::GetGfxDevice() const
{
    return m_pD3D ? m_pD3D->GetD3DDevice() : nullptr;
}

GfxDriver* TD3DRender::GetGfxDriver() const
{
    return m_pD3D ? m_pD3D->GetDirectDraw() : nullptr;
}

// Stores pointers, not copies. UpdateTextureDevice has to follow, as it does in the constructor
// and in Initialize, or the texture code keeps working from the earlier records.
void TD3DRender::D3D_CacheDeviceRecords()
{
    m_pSettings = m_pD3D->GetSettings();
    m_pCaps = m_pD3D->GetCaps();
    // Format indices come from the display profile: one outside the device's list names no format.
    auto format = [this](int32_t index) -> const TTextureFormat* {
        // With 8 formats, index 7 is found, while 8 and -1 give null, so users of these pointers
        // must expect null.
        if (index < 0 || uint32_t(index) >= m_pD3D->GetTextureFormatCount())
            return nullptr;
        return m_pD3D->GetTextureFormat(uint32_t(index));
    };
    m_pBumpFormat = format(m_pSettings->bumpFormat);
    m_pOpaqueFormat = format(m_pSettings->opaqueFormat);
    m_pTranslucentFormat = format(m_pSettings->translucentFormat);
    m_pTransparentFormat = format(m_pSettings->transparentFormat);
}

// Builds the whole view from the members every time. Call it again after a change to the cached
// records, the display width or the bump mapping flag.
void TD3DRender::UpdateTextureDevice()
{
    TD3DTextureDevice view;
    view.device = GetGfxDevice();
    view.settings = m_pSettings;
    view.caps = m_pCaps;
    view.bumpFormat = m_pBumpFormat;
    view.opaqueFormat = m_pOpaqueFormat;
    view.translucentFormat = m_pTranslucentFormat;
    view.transparentFormat = m_pTransparentFormat;
    view.wideSurfaces = m_pD3D->m_HardwareCaps.wideSurfaces;
    view.displayWidth = m_DisplayWidth;
    view.bumpMapping = m_bBumpMapping;
    view.checkResult = m_ResultHandler;
    m_Textures.SetDevice(view);
}

// Sets up the view for a new size on the same device. The records are read again first; the fixed
// render states and stage settings of the constructor are not sent again.
void TD3DRender::Initialize(int32_t width, int32_t height, int32_t /*bitsPerPixel*/)
{
    D3D_CacheDeviceRecords();
    m_CurrentBlock.renderFlags = RFLAG_MESHCULLING;
    m_bMatricesDirty = true;
    InitializeView(width, height);
    SetClearValues(0xFF000000u, 1.0f, 0);
    UpdateTextureDevice();
}

void TD3DRender::FlipToGDISurface()
{
    if (GetGfxDriver())
        GetGfxDriver()->FlipToDesktop();
}

// --- device calls and their failures -------------------------------------------------------------

void TD3DRender::D3D_SetRenderState(GfxRenderState state, uint32_t value)
{
    D3D_Checked([&] { return GetGfxDevice()->SetRenderState(state, value); });
}

void TD3DRender::D3D_SetStageState(int32_t stage, GfxStageState state, uint32_t value)
{
    D3D_Checked([&] { return GetGfxDevice()->SetStageState(uint32_t(stage), state, value); });
}

void TD3DRender::D3D_SetTexture(int32_t stage, GfxTexture* texture)
{
    D3D_Checked([&] { return GetGfxDevice()->SetTexture(uint32_t(stage), texture); });
    // Keeps the record in step with the device; a stage outside the array is not recorded.
    if (stage >= 0 && stage < D3D_MAX_TEXTURE_STAGES)
        m_StageSurfaces[stage] = texture;
}

// D3D_CheckResult relies on this not returning: its default case has no way on of its own. The
// null tests let it run even when the device or its records are missing.
void TD3DRender::D3D_FatalResult(GfxResult hr)
{
    GfxDriver* driver = GetGfxDriver();
    if (GetGfxDevice() && driver && m_pCaps && (m_pCaps->deviceFlags & DEVCAP_WINDOWED))
        driver->FlipToDesktop();
    TraceDirectXError(hr);
    dbg_ThrowError("DirectX Error : 0x%08X", D3D_ResultWord(hr));
}

bool TD3DRender::D3D_QuitRequested() const
{
    return wnd_QuitRequested();
}

// Receives only the result, so it repairs the device but cannot repeat the failed call. Each
// repair yields a new result that the next round judges: SurfaceLost leads to a restore, its Ok
// counts one recovery, and round two returns. Running out of rounds is fatal.
void TD3DRender::D3D_CheckResult(GfxResult hr)
{
    // A recovery makes device calls of its own; they may fail into here again, but not without end.
    if (m_HandlerDepth >= D3D_MAX_HANDLER_DEPTH)
        D3D_FatalResult(hr);
    // Lowers the depth on every way out, including the early returns and an exception, so one
    // failure does not use up the nesting allowance of later ones.
    struct DepthGuard
    {
        int32_t& depth;
        explicit DepthGuard(int32_t& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(m_HandlerDepth);

    for (int round = 0; round < D3D_MAX_HANDLER_ROUNDS; ++round)
    {
        switch (hr)
        {
        case GfxResult::Ok:
        // A blit still in progress is not a failure and needs no repair.
        case GfxResult::StillDrawing:
            return;
        case GfxResult::SurfaceLost:
            hr = D3D_RestoreDevice();
            break;
        case GfxResult::WrongMode:
        {
            GfxResult r = D3D_RestoreDevice();
            if (r == GfxResult::Ok)
                return;
            // The restore still finds the wrong display mode, so the mode from the settings is
            // looked up and set again before the second attempt. An index below zero means the
            // device has no such mode, and the attempt is made without a change.
            if (r == GfxResult::WrongMode)
            {
                const int32_t index = m_pD3D->FindDisplayMode(m_pSettings->mode);
                if (index >= 0)
                    m_pD3D->SetDisplayMode(uint32_t(index));
            }
            hr = D3D_RestoreDevice();
            break;
        }
        case GfxResult::NotInScene:
            // Called directly and not through D3D_Checked, so a failure comes back into this loop
            // instead of nesting another handler.
            hr = GetGfxDevice()->BeginScene();
            break;
        default:
            D3D_FatalResult(hr);
        }
        ++m_RecoveryCount;
    }
    D3D_FatalResult(hr);
}

// Blocks for as long as the display belongs to someone else, testing about ten times a second.
GfxResult TD3DRender::D3D_RestoreDevice()
{
    GfxDriver* driver = GetGfxDriver();
    // Wait until the display is ours again; the window keeps being served meanwhile. A quit request
    // ends the wait and stays set for the game loop to see.
    while (!gfx_Succeeded(driver->TestCooperativeLevel()))
    {
        wnd_PumpEvents();
        // Ok here means only that waiting is over, nothing has been restored; any failure code
        // would send D3D_CheckResult into more rounds or a fatal error during shutdown.
        if (wnd_QuitRequested())
            return GfxResult::Ok;
        sys_Sleep(100);
    }
    RestoreImages();
    const GfxResult hr = driver->RestoreAllSurfaces();
    if (!gfx_Succeeded(hr))
        return hr;
    // Drops the video memory copies of managed textures; they are uploaded again from system
    // memory when next used.
    GetGfxDevice()->EvictManagedTextures();
    return GfxResult::Ok;
}

// --- matrices ------------------------------------------------------------------------------------

void TD3DRender::ApplyMatrices(const TRenderMatrixBlock& block)
{
    TRender::ApplyMatrices(block);

    const GfxMatrix world = MatrixFrom34(block.world);
    // The renderer's camera looks down -z, the device's down +z: the view's z column turns round.
    GfxMatrix view = MatrixFrom34(block.view);
    // A point 5 units ahead has z -5 for the renderer and +5 after this.
    for (int r = 0; r < 4; ++r)
        view.m[r][2] = -view.m[r][2];
    GfxMatrix projection;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            projection.m[r][c] = m_ProjectionInUse.At(r, c);
    // Undoes the turn for the z and w that come out of the projection. If m[2][3] was -1, z -5
    // gave w 5; now z +5 with m[2][3] at +1 gives the same 5. The view and projection changes must
    // stay paired.
    projection.m[2][2] = -projection.m[2][2];
    projection.m[2][3] = -projection.m[2][3];

    D3D_Checked([&] { return GetGfxDevice()->SetTransform(GfxTransform::World, world); });
    D3D_Checked([&] { return GetGfxDevice()->SetTransform(GfxTransform::View, view); });
    D3D_Checked([&] { return GetGfxDevice()->SetTransform(GfxTransform::Projection, projection); });
}

void TD3DRender::FlushMatrices()
{
    if (m_bMatricesDirty)
    {
        ApplyMatrices(m_CurrentBlock);
        // Cleared only after the transforms went out, so an exception on the way leaves them
        // marked for sending.
        m_bMatricesDirty = false;
    }
}

// --- fog -----------------------------------------------------------------------------------------

void TD3DRender::SetFogRange(float start, float end)
{
    // The caller's distances are kept unshifted, even when no fog mode is active, for GetFogRange
    // and D3D_FogFactor. What the device receives is converted below.
    m_FogStart = start;
    m_FogEnd = end;
    const uint32_t flags = m_pSettings->renderFlags;
    const float nearDist = m_CurrentBlock.nearDist;
    const float farDist = m_CurrentBlock.farDist;
    float fogStart;
    float fogEnd;
    if (flags & 0x4)
    {
        m_FogScale = 1.0f;
        if (flags & 0x20)
        {
            fogStart = start - nearDist;
            fogEnd = end - nearDist;
        }
        else
        {
            // Maps distance to a value that falls from 1 at near to 0 at far, so start comes out
            // larger than end: with near 0.2 and far 200, start 100 gives about 0.5005 and end 200
            // gives 0.
            const float k = 1.0f / (farDist - nearDist);
            fogStart = (farDist - start) * k;
            fogEnd = (farDist - end) * k;
        }
    }
    else if (flags & RENDERSET_VERTEXFOG)
    {
        // Spreads the fade over 255 steps for D3D_FogFactor: 100 to 200 gives 2.55, so w 160
        // yields 40 * 2.55 = 102. Start and end must differ.
        m_FogScale = 255.0f / (end - start);
        fogStart = start - nearDist;
        fogEnd = end - nearDist;
    }
    else
        return;
    // Render states take a 32-bit word, so the float's bits are passed and not its value converted
    // to an integer.
    D3D_SetRenderState(GfxRenderState::FogStart, gfx_FloatBits(fogStart));
    D3D_SetRenderState(GfxRenderState::FogEnd, gfx_FloatBits(fogEnd));
}

void TD3DRender::GetFogRange(float* start, float* end)
{
    if (start)
        *start = m_FogStart;
    if (end)
        *end = m_FogEnd;
}

void TD3DRender::SetFogColour(float r, float g, float b)
{
    // Truncated toward zero; values outside 0..1 are held to it so no channel spills into the next.
    auto channel = [](float c) { return uint32_t(int32_t(std::fmin(std::fmax(c, 0.0f), 1.0f) * 255.0f)); };
    // Alpha is always full. The colour (1, 0.5, 0) becomes 0xFFFF7F00, since 127.5 is cut to 127.
    const uint32_t colour = 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
    D3D_SetRenderState(GfxRenderState::FogColour, colour);
}

// Read back from the device, so it includes the alpha byte; the result is 0 if the call leaves the
// variable untouched.
uint32_t TD3DRender::GetFogColour()
{
    uint32_t colour = 0;
    GetGfxDevice()->GetRenderState(GfxRenderState::FogColour, colour);
    return colour;
}

// --- viewport and clearing -----------------------------------------------------------------------

void TD3DRender::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // What is queued belongs to the old viewport and must be drawn before it changes. The batch
    // goes last because the two flushes may still add to it.
    Flush();
    FlushSortedPolygons();
    D3D_DrawBatch();
    GfxViewport viewport;
    viewport.x = x;
    viewport.y = y;
    viewport.width = width;
    viewport.height = height;
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    GetGfxDevice()->SetViewport(viewport);
    // Kept apart from the base class's viewport; Clear, FillViewport and the background blit take
    // their rectangle from here.
    m_DeviceViewport = TRenderRect{x, y, width, height};
    TRender::SetViewport(x, y, width, height);
}

void TD3DRender::SetClearValues(uint32_t colour, float depth, uint32_t stencil)
{
    m_ClearColour = colour;
    m_ClearDepth = depth;
    m_ClearStencil = stencil;
}

void TD3DRender::Clear(uint32_t flags)
{
    // Without these flushes, polygons submitted before the clear would be drawn on top of the
    // cleared area.
    Flush();
    FlushSortedPolygons();
    D3D_DrawBatch();
    uint32_t mapped = 0;
    // Bit 0x1 is depth, 0x2 colour and 0x4 stencil, so 3 clears depth and colour. Only the
    // viewport's rectangle is cleared.
    if (flags & 0x1)
        mapped |= GFX_CLEAR_DEPTH;
    if (flags & 0x2)
        mapped |= GFX_CLEAR_TARGET;
    if (flags & 0x4)
        mapped |= GFX_CLEAR_STENCIL;
    const GfxRect rect{m_DeviceViewport.x, m_DeviceViewport.y, m_DeviceViewport.width, m_DeviceViewport.height};
    GetGfxDevice()->Clear(mapped, &rect, m_ClearColour, m_ClearDepth, m_ClearStencil);
}

// --- frames --------------------------------------------------------------------------------------

void TD3DRender::BeginFrame()
{
    if (m_pBackgroundImage)
    {
        BlitImage(m_pBackgroundImage, nullptr, &m_DeviceViewport);
        // The count bounds the wait: after that many polls the frame goes on even if the blit is
        // still running.
        for (int i = 0; i < kMaxBlitWaits && GetGfxDevice()->GetBlitStatus() == GfxResult::StillDrawing; ++i)
        {
        }
    }
    D3D_BeginScene();
}

GfxResult TD3DRender::D3D_BeginScene()
{
    const GfxResult first = GetGfxDevice()->BeginScene();
    if (!gfx_Succeeded(first))
    {
        // Closes a scene that may still be open before the failure is handled. The caller gets the
        // first result even when the recovery worked.
        D3D_Checked([&] { return GetGfxDevice()->EndScene(); });
        D3D_CheckResult(first);
    }
    return first;
}

void TD3DRender::EndFrame()
{
    // The batch has to reach the device while the scene is still open.
    D3D_DrawBatch();
    D3D_Checked([&] { return GetGfxDevice()->EndScene(); });
}

void TD3DRender::Present()
{
    // Counts calls, so a frame that is skipped for a minimised window counts too.
    ++m_FrameCount;
    ResetStats();
    D3D_Checked([&] { return D3D_PresentFrame(); });
}

GfxResult TD3DRender::D3D_PresentFrame()
{
    GfxDevice* device = GetGfxDevice();
    if (m_pSettings->bFullScreen)
    {
        // Failures are handled by this inner check, so the outer one in Present sees Ok.
        D3D_Checked([&] { return device->Present(); });
        return GfxResult::Ok;
    }
    WndWindow* window = static_cast<WndWindow*>(m_pSettings->hWnd);
    // A closed or minimised window, or one with no drawable area below, has nothing to show; that
    // counts as success, so no recovery starts.
    if (!wnd_IsWindow(window) || wnd_IsMinimised(window))
        return GfxResult::Ok;
    int width = 0;
    int height = 0;
    wnd_GetDrawableSize(window, width, height);
    if (width <= 0 || height <= 0)
        return GfxResult::Ok;
    device->Present();
    // Waits for the copy to the window to finish, with the same bound as in BeginFrame.
    for (int i = 0; i < kMaxBlitWaits && device->GetBlitStatus() == GfxResult::StillDrawing; ++i)
    {
    }
    return GfxResult::Ok;
}

