// The renderer's state, matrices, texture tables, lights and save stacks.
#include "library/render/TRender.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/foundation/dbg.h"
#include "library/render/ColourOps.h"

// Keeps the renderer's requested settings and hands them to the device only when something is
// about to draw. Setters write into the requested pair or the current matrix block and raise a
// dirty flag; ApplyDirty later passes these to ApplyState and ApplyMatrices. The save stacks copy
// the requested side only, so a pop takes effect through the same flags. Texture handles resolve
// in two steps, handle to slot to record, with -1 and null for a miss. Light colours, ambient and
// the viewport transform bypass the flags and are stored ready to use.
TLightSetBase* g_pLightSet = nullptr;

namespace
{
// Clearing everything first also zeroes the translation, so only the diagonal is left to set.
void SetIdentity34(Mat34& m)
{
    std::memset(&m, 0, sizeof(m));
    m.rot.m[0][0] = m.rot.m[1][1] = m.rot.m[2][2] = 1.0f;
}

void SetIdentity44(Mat44& m)
{
    std::memset(&m, 0, sizeof(m));
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
}

uint8_t* AllocateWorkBuffer(int32_t size)
{
    // A zero or negative size still asks for one byte, because calloc may return null for zero
    // bytes and the check below would take that for running out of memory.
    const size_t bytes = size > 0 ? size_t(size) : 0;
    // Zeroed, so that fields a vertex does not use still read as defined values.
    void* block = std::calloc(bytes > 0 ? bytes : 1, 1);
    if (!block)
        dbg_OutOfMemory(long(bytes));
    return static_cast<uint8_t*>(block);
}
}  // namespace

TRender* g_pRender = nullptr;

// Both dirty flags start true, so the first ApplyDirty sends state and matrices even if no setter
// has run. Negative buffer sizes become 0. The device pointer is only stored; the destructor frees
// nothing but the three work buffers.
TRender::TRender(TRenderDevice* device, int32_t recordStoreSize, int32_t vertexPoolSize)
    : m_bDebugMeshSpheres(false),
      m_DisplayWidth(0),
      m_DisplayHeight(0),
      m_VertexFormat(0),
      m_pDevice(device),
      m_NextTextureHandle(1),
      m_pBackgroundImage(nullptr),
      m_ConstantColour(0),
      m_ConstantColourMask(0xFFFFFFFFu),
      m_ViewportX(0),
      m_ViewportY(0),
      m_ViewportWidth(0),
      m_ViewportHeight(0),
      m_pOccluders(nullptr),
      m_bStateDirty(true),
      m_bMatricesDirty(true),
      m_pEnvironmentTexture(nullptr),
      m_pSecondTexture(nullptr),
      m_SecondTextureColour(0x00FFFFFFu),
      m_ClipMask(CLIP_ALL),
      m_ClipVertexSize(int32_t(sizeof(TClipVertex))),
      m_InputVertexSize(12),
      m_ClipNear(0.0f),
      m_ClipFar(0.0f),
      m_BucketScale(0.0f),
      m_ViewScaleX(0.0f),
      m_ViewScaleY(0.0f),
      m_ViewOffsetX(0.0f),
      m_ViewOffsetY(0.0f),
      m_SortMode(0),
      m_DeferredCount(0),
      m_RecordStoreSize(recordStoreSize > 0 ? recordStoreSize : 0),
      m_VertexPoolSize(vertexPoolSize > 0 ? vertexPoolSize : 0),
      m_StateTop(0),
      m_MatrixTop(0),
      m_FrustumKx(1.0f),
      m_FrustumKy(1.0f),
      m_FrustumNx(2.0f),
      m_FrustumNy(2.0f),
      m_bDeferredInSubmit(false),
      m_bGenericPipeline(false),
      m_CacheGeneration(0)
{
    std::memset(&m_Stats, 0, sizeof(m_Stats));
    for (int i = 0; i < RENDER_TEXTURE_SLOTS; ++i)
    {
        // -1 marks a handle without a slot; GetTextureRecordBySlot turns it into null, so lookups
        // need no separate test for unused handles.
        m_TextureSlots[i] = -1;
        m_TextureRecords[i] = nullptr;
    }

    m_RequestedPair = TRenderStatePair{0, nullptr};
    // The applied pair equals the requested one although nothing has reached the device yet; the
    // dirty flag, not a comparison of the two, forces the first send.
    m_AppliedPair = m_RequestedPair;

    std::memset(&m_CurrentBlock, 0, sizeof(m_CurrentBlock));
    SetIdentity34(m_CurrentBlock.world);
    SetIdentity34(m_CurrentBlock.view);
    SetIdentity44(m_CurrentBlock.projection);
    SetIdentity44(m_CurrentBlock.postProjection);
    m_CurrentBlock.nearDist = 0.2f;
    m_CurrentBlock.farDist = 200.0f;
    m_CurrentBlock.clipPlaneMask = CLIP_ALL;
    m_CurrentBlock.renderFlags = 0;
    m_AppliedBlock = m_CurrentBlock;

    m_ObjectEye = m_EyeWorld = Vec3{0.0f, 0.0f, 0.0f};
    m_ObjectViewDir = m_ViewDirWorld = Vec3{0.0f, 0.0f, -1.0f};
    m_LightDirection = Vec3{0.0f, 0.0f, -1.0f};
    m_LightColour[0] = m_LightColour[1] = m_LightColour[2] = 1.0f;
    m_LightColourPacked = 0xFFFFFFFFu;
    m_ObjectLightDir = m_LightDirection;
    m_HalfVector = Vec3{0.0f, 0.0f, 1.0f};
    // Inside a constructor a virtual call runs this class's own version, so an override in a
    // derived renderer is not reached here.
    SetAmbient(0.5f);

    m_SideSigns[0] = -1.0f;
    m_SideSigns[1] = 1.0f;
    m_SideSigns[2] = 1.0f;
    m_SideSigns[3] = -1.0f;
    SetIdentity44(m_ProjectionInUse);
    SetIdentity44(m_Composite);
    SetIdentity34(m_WorldView);

    m_pRecordStore = AllocateWorkBuffer(m_RecordStoreSize);
    m_pVertexPool = AllocateWorkBuffer(m_VertexPoolSize);
    m_pVertexPool2 = AllocateWorkBuffer(m_VertexPoolSize);
    // The write positions point into the buffers, so they can be set only after the allocations
    // above.
    m_pVertexPoolPos = m_pVertexPool;
    m_pRecordPos = m_pRecordStore;
    ResetBuckets();

    std::memset(&m_Draw, 0, sizeof(m_Draw));
    std::memset(m_CacheStamps, 0, sizeof(m_CacheStamps));
}

TRender::~TRender()
{
    std::free(m_pRecordStore);
    std::free(m_pVertexPool);
    std::free(m_pVertexPool2);
}

// Called by an implementation once its device can accept work, since SetViewport flushes and the
// matrices are applied at once. The perspective takes three quarters of the width as its height,
// whatever height is passed: 800 by 500 gives 800, 800, 600. The real height reaches only the
// display size and the viewport.
void TRender::InitializeView(int32_t width, int32_t height)
{
    m_DisplayWidth = width;
    m_DisplayHeight = height;
    m_CurrentBlock.nearDist = 0.2f;
    m_CurrentBlock.farDist = 200.0f;
    m_CurrentBlock.clipPlaneMask = CLIP_ALL;
    SetIdentity34(m_CurrentBlock.world);
    SetIdentity34(m_CurrentBlock.view);
    const float w = float(width);
    SetPerspective(w, w, 0.75f * w, 0.2f, 200.0f);
    ApplyMatrices(m_CurrentBlock);
    SetViewport(0, 0, width, height);
}

// The state flag is cleared here, but the matrix flag is not: that is left to ApplyMatrices, and
// an override that leaves it set would have the matrices derived again on each call.
void TRender::ApplyDirty()
{
    if (m_bStateDirty)
    {
        ApplyState(&m_RequestedPair);
        m_bStateDirty = false;
    }
    if (m_bMatricesDirty)
        ApplyMatrices(m_CurrentBlock);
}

void TRender::ResetStats()
{
    std::memset(&m_Stats, 0, sizeof(m_Stats));
}

// Writes four floats. PopMatrices reads the saved factors back by index, so this order and the one
// there must stay the same.
void TRender::GetFrustumFactors(float* out) const
{
    out[0] = m_FrustumKx;
    out[1] = m_FrustumKy;
    out[2] = m_FrustumNx;
    out[3] = m_FrustumNy;
}

// --- textures -----------------------------------------------------------------------------------

TTextureRecord* TRender::CreateTexture(TMipLevelList& /*levels*/)
{
    // The base class cannot build a texture, so callers of a renderer that does not override this
    // get null.
    return nullptr;
}

TTextureRecord* TRender::SetTexture(TTextureRecord* record)
{
    // Compares with the requested texture, not the applied one. Switching from A to B and back to
    // A before a draw therefore leaves the state dirty and costs one extra apply. No reference is
    // counted here.
    if (record != m_RequestedPair.texture)
    {
        m_RequestedPair.texture = record;
        m_bStateDirty = true;
    }
    return record;
}

TTextureRecord* TRender::GetTexture()
{
    return m_RequestedPair.texture;
}

TTextureRecord* TRender::SetEnvironmentTexture(TTextureRecord* record)
{
    m_pEnvironmentTexture = record;
    return record;
}

void TRender::SetSecondTexture(TTextureRecord* record)
{
    m_pSecondTexture = record;
}

void TRender::SetSecondTextureColour(const uint32_t* colour)
{
    // Null keeps the previous colour.
    if (colour)
        m_SecondTextureColour = *colour;
}

int32_t TRender::GetTextureSlot(int32_t handle) const
{
    if (handle < 0 || handle >= RENDER_TEXTURE_SLOTS)
        return -1;
    return m_TextureSlots[handle];
}

TTextureRecord* TRender::GetTextureRecordBySlot(int32_t slot) const
{
    if (slot < 0 || slot >= RENDER_TEXTURE_SLOTS)
        return nullptr;
    return m_TextureRecords[slot];
}

TTextureRecord* TRender::GetTextureRecord(int32_t handle) const
{
    // An out-of-range handle gives slot -1, which the second lookup rejects in turn, so each kind
    // of miss ends as null.
    return GetTextureRecordBySlot(GetTextureSlot(handle));
}

int32_t TRender::AddTextureRef(int32_t handle)
{
    // Handle 0 means no texture and counts as a success without touching a record, so a result of
    // 0 is left to mean an unknown handle.
    if (handle == 0)
        return 1;
    TTextureRecord* record = GetTextureRecord(handle);
    if (!record)
        return 0;
    return ++record->refCount;
}

bool TRender::ReleaseTextureHandle(int32_t handle)
{
    TTextureRecord* record = GetTextureRecord(handle);
    if (!record)
        return false;
    // The reference count is not changed here; ReleaseTexture of the implementation decides what
    // happens to the record.
    ReleaseTexture(record);
    return true;
}

// --- matrices -----------------------------------------------------------------------------------

void TRender::SetNearPlane(float nearDist)
{
    // The getter returns this value at once, but the matrices in use keep the old distance until
    // the next apply.
    m_CurrentBlock.nearDist = nearDist;
    m_bMatricesDirty = true;
}

void TRender::SetFarPlane(float farDist)
{
    m_CurrentBlock.farDist = farDist;
    m_bMatricesDirty = true;
}

float TRender::GetNearPlane()
{
    return m_CurrentBlock.nearDist;
}

float TRender::GetFarPlane()
{
    return m_CurrentBlock.farDist;
}

uint32_t TRender::SetOptionBits(uint32_t bits)
{
    m_CurrentBlock.clipPlaneMask |= bits;
    m_bMatricesDirty = true;
    return bits;
}

uint32_t TRender::ClearOptionBits(uint32_t bits)
{
    // With a mask of 0x3F, clearing CLIP_FAR (0x20) leaves 0x1F and returns 0xFFFFFFDF. The result
    // is the inverted argument, not the new mask, so it cannot serve to restore the old one.
    m_CurrentBlock.clipPlaneMask &= ~bits;
    m_bMatricesDirty = true;
    return ~bits;
}

void TRender::SetWorldIdentity()
{
    SetIdentity34(m_CurrentBlock.world);
    m_bMatricesDirty = true;
}

void TRender::SetWorldMatrix(const Mat34& world)
{
    m_CurrentBlock.world = world;
    m_bMatricesDirty = true;
}

Mat34* TRender::GetWorldMatrix(Mat34* out)
{
    *out = m_CurrentBlock.world;
    return out;
}

void TRender::SetViewIdentity()
{
    SetIdentity34(m_CurrentBlock.view);
    m_bMatricesDirty = true;
}

void TRender::SetViewMatrix(const Mat34& view)
{
    m_CurrentBlock.view = view;
    m_bMatricesDirty = true;
}

const Mat34* TRender::GetViewMatrix()
{
    // Points into the live block, so a later SetViewMatrix or PopMatrices changes what the caller
    // sees; copy the matrix to keep it.
    return &m_CurrentBlock.view;
}

const Mat44* TRender::GetProjectionMatrix()
{
    return &m_CurrentBlock.projection;
}

void TRender::SetProjectionMatrix(const Mat44& projection)
{
    m_CurrentBlock.projection = projection;
    m_bMatricesDirty = true;
}

void TRender::SetPostProjectionMatrix(const Mat44& post)
{
    m_CurrentBlock.postProjection = post;
    m_bMatricesDirty = true;
}

const Mat44* TRender::GetPostProjectionMatrix()
{
    return &m_CurrentBlock.postProjection;
}

uint32_t TRender::SetRenderFlags(uint32_t bits)
{
    const uint32_t old = m_CurrentBlock.renderFlags;
    // The orthographic bit comes from the old word whatever the caller passes: old 0x9 with bits
    // 0x12 gives 0x13. Passing a returned word back later thus restores all flags but that one.
    const uint32_t next = (bits & ~RFLAG_ORTHOGRAPHIC) | (old & RFLAG_ORTHOGRAPHIC);
    if (next != old)
    {
        m_CurrentBlock.renderFlags = next;
        m_bMatricesDirty = true;
    }
    return old;
}

uint32_t TRender::AddRenderFlags(uint32_t bits)
{
    const uint32_t old = m_CurrentBlock.renderFlags;
    const uint32_t next = old | (bits & ~RFLAG_ORTHOGRAPHIC);
    if (next != old)
    {
        m_CurrentBlock.renderFlags = next;
        m_bMatricesDirty = true;
    }
    return next;
}

uint32_t TRender::RemoveRenderFlags(uint32_t bits)
{
    const uint32_t old = m_CurrentBlock.renderFlags;
    // The orthographic bit is taken out of the request before inverting, so it survives: old 0x43
    // with bits 0x41 gives 0x03.
    const uint32_t next = old & ~(bits & ~RFLAG_ORTHOGRAPHIC);
    if (next != old)
    {
        m_CurrentBlock.renderFlags = next;
        m_bMatricesDirty = true;
    }
    return next;
}

// --- viewport and colours -----------------------------------------------------------------------

void TRender::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Pending and deferred polygons go out before the rectangle changes; otherwise they would be
    // drawn with a viewport they were not submitted under.
    Flush();
    FlushSortedPolygons();
    m_ViewportX = x;
    m_ViewportY = y;
    m_ViewportWidth = width;
    m_ViewportHeight = height;
    // The factor is slightly under one half so that the far edge stays inside the viewport. For x
    // 0 and width 640, scale and offset are both 319.9968, which puts clip x -1 at 0 and +1 at
    // 639.9936.
    m_ViewScaleX = float(width) * 0.499995f;
    // Negative because clip y points up and screen y down: for y 0 and height 480, clip y +1 lands
    // at 0 and -1 at 479.9952. The y offset below needs the positive half, so it computes it again
    // instead of using this scale.
    m_ViewScaleY = -float(height) * 0.499995f;
    m_ViewOffsetX = float(x) + m_ViewScaleX;
    m_ViewOffsetY = float(y) + float(height) * 0.499995f;
}

void TRender::GetViewport(TRenderRect* out)
{
    out->x = m_ViewportX;
    out->y = m_ViewportY;
    out->width = m_ViewportWidth;
    out->height = m_ViewportHeight;
}

void TRender::SetConstantColour(uint32_t colour)
{
    m_ConstantColour = colour;
}

void TRender::SetConstantColourMask(uint32_t mask)
{
    m_ConstantColourMask = mask;
}

uint32_t TRender::GetConstantColour()
{
    return m_ConstantColour;
}

uint32_t TRender::GetConstantColourMask()
{
    return m_ConstantColourMask;
}

void TRender::FillViewport(const uint32_t* /*colours*/) {}

// --- light --------------------------------------------------------------------------------------

void TRender::SetLightDirection(const Vec3& direction)
{
    Vec3 d = direction;
    const float len = d.Length();
    // A zero direction would poison every lit vertex with values that are not numbers; keep the last one.
    if (len > 0.0f && std::isfinite(len))
    {
        d.Scale(1.0f / len);
        m_LightDirection = d;
    }
    // The direction shares the matrix flag and so takes part in the next ApplyMatrices. The flag
    // is raised even when the new direction was rejected.
    m_bMatricesDirty = true;
}

namespace
{
// Clamps after rounding so that a component cannot spill into its neighbour's byte: 1.5 becomes
// 255 and -0.2 becomes 0.
uint32_t PackLightByte(float c)
{
    int32_t v = RoundToInt(c * 255.0f);
    if (!(v >= 0))
        v = 0;
    return uint32_t(v > 255 ? 255 : v);
}
}  // namespace

void TRender::SetLightColourBytes(int32_t r, int32_t g, int32_t b)
{
    // Clamped before packing and scaling, so both forms of the colour agree: 300, -5, 128 becomes
    // 255, 0, 128 and packs to 0xFFFF0080.
    r = r < 0 ? 0 : (r > 255 ? 255 : r);
    g = g < 0 ? 0 : (g > 255 ? 255 : g);
    b = b < 0 ? 0 : (b > 255 ? 255 : b);
    m_LightColourPacked = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    m_LightColour[0] = float(r) * 0.003921569f;
    m_LightColour[1] = float(g) * 0.003921569f;
    m_LightColour[2] = float(b) * 0.003921569f;
}

void TRender::SetLightColourRGB(float r, float g, float b)
{
    // Goes through the virtual setter, so an override of SetLightColour sees this call too.
    SetLightColour(Vec3{r, g, b});
}

void TRender::SetLightColour(const Vec3& colour)
{
    // The floats keep values outside 0 to 1 while the packed form is clamped: a red of 1.5 stays
    // 1.5 here but packs as 255.
    m_LightColour[0] = colour.x;
    m_LightColour[1] = colour.y;
    m_LightColour[2] = colour.z;
    m_LightColourPacked =
        0xFF000000u | PackLightByte(colour.x) << 16 | PackLightByte(colour.y) << 8 | PackLightByte(colour.z);
}

void TRender::SetAmbient(float ambient)
{
    m_Ambient = ambient;
    m_Ambient255 = ambient * 255.0f;
    m_OneMinusAmbient = 1.0f - ambient;
}

const Vec3* TRender::GetLightDirection()
{
    return &m_LightDirection;
}

const float* TRender::GetLightColour()
{
    return m_LightColour;
}

const Vec3* TRender::GetObjectViewDirection()
{
    // This and the eye and view getters below return values derived by ApplyMatrices; after
    // SetViewMatrix they describe the previous camera until the matrices are applied.
    return &m_ObjectViewDir;
}

const Vec3* TRender::GetViewDirection()
{
    return &m_ViewDirWorld;
}

const Vec3* TRender::GetObjectEyePosition()
{
    return &m_ObjectEye;
}

const Vec3* TRender::GetEyePosition()
{
    return &m_EyeWorld;
}

// --- state --------------------------------------------------------------------------------------

namespace
{
// The depth bias lives in the state word but changes the projection that ApplyMatrices derives, so a
// change of it must re-derive the matrices too.
bool DepthBiasChanged(uint32_t before, uint32_t after)
{
    // XOR leaves only the bits that differ, so a bias set both before and after does not count:
    // 0x880 to 0x800 is false, 0x880 to 0x80 is true.
    return ((before ^ after) & RSTATE_DEPTHBIAS) != 0;
}
}  // namespace

uint32_t TRender::RemoveStateBits(uint32_t bits)
{
    const uint32_t old = m_RequestedPair.flags;
    m_RequestedPair.flags &= ~bits;
    m_bStateDirty = true;
    if (DepthBiasChanged(old, m_RequestedPair.flags))
        m_bMatricesDirty = true;
    return ~bits;
}

uint32_t TRender::AddStateBits(uint32_t bits)
{
    const uint32_t old = m_RequestedPair.flags;
    m_RequestedPair.flags |= bits;
    m_bStateDirty = true;
    if (DepthBiasChanged(old, m_RequestedPair.flags))
        m_bMatricesDirty = true;
    return bits;
}

// Replaces the flags only; the texture of the requested pair stays. The old word is returned so
// that a caller can put it back.
uint32_t TRender::SetState(uint32_t flags)
{
    const uint32_t old = m_RequestedPair.flags;
    m_RequestedPair.flags = flags;
    m_bStateDirty = true;
    if (DepthBiasChanged(old, flags))
        m_bMatricesDirty = true;
    return old;
}

uint32_t TRender::GetState()
{
    return m_RequestedPair.flags;
}

void TRender::SetVertexFormat(uint32_t format)
{
    m_VertexFormat = format;
    // 12 bytes are the position. Normal plus UV (0x44) gives 12 + 12 + 8 = 32. The vertex count
    // and face normal are stored once per polygon and so are left out of this size.
    m_InputVertexSize = 12 + vfmt_AttributeBytes(format);
}

uint32_t TRender::GetVertexFormat()
{
    return m_VertexFormat;
}

void TRender::SetSortMode(int32_t mode)
{
    m_SortMode = mode;
}

int32_t TRender::GetSortMode()
{
    return m_SortMode;
}

TBuffer& TRender::BuildPaletteTables(TBuffer& out)
{
    // The base class has no palette, so the caller's buffer comes back released whatever it held.
    out.Release();
    return out;
}

void TRender::SetPaletteTables(TBuffer tables)
{
    tables.Release();
}

void TRender::ApplyPalette() {}

// The base class holds no batch of its own; SetViewport reaches an implementation's override
// through the virtual call.
void TRender::Flush() {}

// --- save stacks --------------------------------------------------------------------------------

bool TRender::PushState()
{
    // After a refused push the caller must skip the matching pop, or that pop would take an entry
    // saved by an outer caller.
    if (m_StateTop >= RENDER_STACK_DEPTH)
    {
        dbg_Printf("TRender::PushState: the state stack is full (%d entries), push refused\n", RENDER_STACK_DEPTH);
        return false;
    }
    m_StateStack[m_StateTop++] = m_RequestedPair;
    return true;
}

bool TRender::PopState()
{
    if (m_StateTop <= 0)
    {
        dbg_Printf("TRender::PopState: the state stack is empty, pop refused\n");
        return false;
    }
    const uint32_t old = m_RequestedPair.flags;
    // Restores flags and texture of the requested pair only; the device keeps the applied pair
    // until the next apply.
    m_RequestedPair = m_StateStack[--m_StateTop];
    m_bStateDirty = true;
    if (DepthBiasChanged(old, m_RequestedPair.flags))
        m_bMatricesDirty = true;
    return true;
}

bool TRender::PushMatrices()
{
    if (m_MatrixTop >= RENDER_STACK_DEPTH)
    {
        dbg_Printf("TRender::PushMatrices: the matrix stack is full (%d entries), push refused\n",
                   RENDER_STACK_DEPTH);
        return false;
    }
    m_MatrixStack[m_MatrixTop] = m_CurrentBlock;
    // The frustum factors belong to the projection, so they travel with the block.
    GetFrustumFactors(m_FrustumStack[m_MatrixTop]);
    // Raised only after both stacks are written, because the block and its frustum factors share
    // this one index.
    ++m_MatrixTop;
    return true;
}

bool TRender::PopMatrices()
{
    if (m_MatrixTop <= 0)
    {
        dbg_Printf("TRender::PopMatrices: the matrix stack is empty, pop refused\n");
        return false;
    }
    --m_MatrixTop;
    // The matrix block and the factors must come from the same entry, or the factors would
    // describe another projection.
    m_CurrentBlock = m_MatrixStack[m_MatrixTop];
    m_FrustumKx = m_FrustumStack[m_MatrixTop][0];
    m_FrustumKy = m_FrustumStack[m_MatrixTop][1];
    m_FrustumNx = m_FrustumStack[m_MatrixTop][2];
    m_FrustumNy = m_FrustumStack[m_MatrixTop][3];
    m_bMatricesDirty = true;
    return true;
}

void TRender::ForgetTextureInState(const TTextureRecord* record)
{
    if (m_AppliedPair.texture == record)
    {
        // A separate pair keeps the applied flags and drops the texture. It is sent at once rather
        // than marked dirty, because the record may be freed before the next draw.
        const TRenderStatePair withoutTexture{m_AppliedPair.flags, nullptr};
        ApplyState(&withoutTexture);
    }
    if (m_RequestedPair.texture == record)
    {
        m_RequestedPair.texture = nullptr;
        m_bStateDirty = true;
    }
    // Only entries below the top are live; those above it are overwritten by a push before a pop
    // can read them.
    for (int32_t i = 0; i < m_StateTop; ++i)
        if (m_StateStack[i].texture == record)
            m_StateStack[i].texture = nullptr;
    if (m_pEnvironmentTexture == record)
        m_pEnvironmentTexture = nullptr;
    if (m_pSecondTexture == record)
        m_pSecondTexture = nullptr;
}
