#pragma once
// The graphics layer: display drivers, 3-D devices, textures, image surfaces and vertex buffers.
//
// The renderer above was written for a driver/device pair that draws screen-space vertices with a
// fixed set of render and texture-stage states. This layer offers those operations at the same level
// in its own terms: a backend lists drivers; a driver opened on a window makes the colour and depth
// buffers and then the device; the device takes states, transforms and draws, and owns the
// resources. Two backends: OpenGL 3.3 core (gfx_OpenGLBackend) and a recording fake (GfxFake.h).
//
// Conventions:
// - Colours are 32-bit 0xAARRGGBB.
// - Screen coordinates are pixels from the top-left corner of the back buffer, y downward, with pixel
//   centres at integer coordinates.
// - Matrices multiply row vectors (v' = v M); clip-space z runs 0..w, as the renderer sets it up.
// - Surfaces and texture levels are locked top row first; a row is `pitch` bytes apart.
// - Every call that can fail returns a GfxResult; failures leave state as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct WndWindow;

enum class GfxResult : int32_t
{
    Ok = 0,
    Failed = -1,
    InvalidCall = -2, // bad arguments, or a call out of order
    Unsupported = -3, // the backend cannot do it
    NotFound = -4,    // no driver, device or mode of that identity
    OutOfVideoMemory = -5,
    OutOfMemory = -6,
    StillDrawing = -7, // try again
    SurfaceLost = -8,  // surfaces must be restored
    WrongMode = -9,    // the display mode changed under the device
    NotInScene = -10,  // drawing or EndScene outside BeginScene/EndScene
    ExclusiveModeAlreadySet = -11,
    NoContext = -12, // no graphics context could be made on the window
};

constexpr bool gfx_Succeeded(GfxResult r)
{
    return r == GfxResult::Ok;
}
const char* gfx_ResultName(GfxResult r);
// Details of the last failure in this layer (the system's own error text), for the log.
std::string gfx_GetLastErrorText();
void gfx_SetLastErrorText(const std::string& text);

// 32-bit fold of a name (FNV-1a), the identity of drivers and devices in profiles. The device fold
// covers the vendor and renderer names together.
uint32_t gfx_FoldName(const char* name);
uint32_t gfx_FoldDeviceName(const char* vendor, const char* renderer);

// A 16-byte identity in the layout profiles store: one 32-bit, two 16-bit words and 8 bytes.
struct GfxGuid
{
    uint32_t a = 0;
    uint16_t b = 0;
    uint16_t c = 0;
    uint8_t d[8] = {};

    bool IsZero() const;
    bool operator==(const GfxGuid& other) const;
    bool operator!=(const GfxGuid& other) const { return !(*this == other); }
};
// The identity made from a 32-bit id: the id as the first word, the rest zero.
GfxGuid gfx_GuidFromId(uint32_t id);

// Pixel formats of textures, image surfaces and the back buffer (16 and 32 bits per pixel).
enum class GfxFormat : uint8_t
{
    Unknown,
    R5G6B5,
    X1R5G5B5,
    A1R5G5B5,
    A4R4G4B4,
    X8R8G8B8,
    A8R8G8B8,
};

constexpr uint32_t GFX_PIXEL_RGB = 0x1;
constexpr uint32_t GFX_PIXEL_ALPHA = 0x2; // the alpha mask holds alpha

struct GfxPixelFormat
{
    uint32_t flags = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
};
GfxPixelFormat gfx_DescribeFormat(GfxFormat format);
uint32_t gfx_BytesPerPixel(GfxFormat format);
const char* gfx_FormatName(GfxFormat format);

struct GfxDepthFormat
{
    uint32_t depthBits = 0;
    uint32_t stencilBits = 0;
};

struct GfxDisplayMode
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    uint32_t refresh = 0; // Hz, 0 = any
};

struct GfxRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct GfxViewport
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct GfxMatrix
{
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct GfxLockedRect
{
    void* bits = nullptr;
    int32_t pitch = 0; // bytes from one row to the next
    uint32_t width = 0;
    uint32_t height = 0;
    GfxFormat format = GfxFormat::Unknown;
};

// ---------------------------------------------------------------------------------------------------
// What drivers and devices offer.

struct GfxDriverDesc
{
    GfxGuid guid; // all zero for the primary display driver
    std::string name;
    std::string description;
};

struct GfxDriverIdentifier
{
    GfxGuid identifier;       // identity of the display hardware behind the driver
    uint32_t pciVendorId = 0; // 0 when unknown
    uint32_t pciDeviceId = 0;
};

struct GfxDriverCaps
{
    bool canRenderWindowed = false;
    bool wideSurfaces = false; // surfaces wider than the display
    uint32_t videoMemory = 0;  // bytes, 0 when unknown
};

struct GfxDeviceCaps
{
    bool hardwareRasterisation = false;
    bool drawsTransformedVertices = false; // takes screen-space vertices
    bool hardwareTransformAndLight = false;
    bool separateTextureMemories = false;
    bool renders16 = false; // back-buffer depths the device draws into
    bool renders24 = false;
    bool renders32 = false;
    // Rasterisation.
    bool dither = false;
    bool antiAliasSortIndependent = false;
    bool fogTable = false; // per-pixel fog from depth
    bool fogVertex = false;
    bool fogRange = false;
    bool fogW = false; // per-pixel fog from eye distance
    bool fogZ = false;
    bool mipLodBias = false;
    bool anisotropy = false;
    // Textures.
    bool texturePow2Only = false;
    bool textureSquareOnly = false;
    bool textureColourKey = false;
    bool textureAlphaPalette = false;
    bool alphaCompareGreaterEqual = false;
    bool bumpEnvMap = false;
    bool bumpEnvMapLuminance = false;
    bool minFilterPoint = false;
    bool minFilterLinear = false;
    bool minFilterAnisotropic = false;
    bool magFilterPoint = false;
    bool magFilterLinear = false;
    bool magFilterAnisotropic = false;
    bool mipFilterPoint = false;
    bool mipFilterLinear = false;
    uint32_t minTextureWidth = 0;
    uint32_t minTextureHeight = 0;
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxSimultaneousTextures = 0;
};

struct GfxDeviceDesc
{
    GfxGuid guid;
    std::string name;
    std::string description;
    GfxDeviceCaps caps;
};

// The capabilities of the OpenGL device for a texture size limit and an anisotropy limit (1 = none).
GfxDeviceCaps gfx_OpenGLDeviceCaps(uint32_t maxTextureSize, uint32_t maxAnisotropy);
// Texture formats the OpenGL device offers, in the order it lists them.
std::vector<GfxFormat> gfx_OpenGLTextureFormats();
std::vector<GfxDepthFormat> gfx_OpenGLDepthFormats();
// Display modes a device offers for the display's own modes and desktop: every listed size and every
// common size that fits the desktop (640 x 480 always), each at 16 and 32 bits, since buffers are
// drawn at any size and scaled to the window. Sorted by bits, width, height, refresh (highest first).
std::vector<GfxDisplayMode> gfx_OfferedDisplayModes(const std::vector<GfxDisplayMode>& displayModes,
                                                    const GfxDisplayMode& desktop);

// ---------------------------------------------------------------------------------------------------
// States.

enum class GfxRenderState : uint8_t
{
    ZEnable,          // bool
    ZWriteEnable,     // bool
    ZFunc,            // GfxCompare
    AlphaTestEnable,  // bool
    AlphaFunc,        // GfxCompare
    AlphaRef,         // 0..255
    AlphaBlendEnable, // bool
    SrcBlend,         // GfxBlend
    DestBlend,        // GfxBlend
    CullMode,         // GfxCull
    DitherEnable,     // bool
    AntiAlias,        // bool (ignored by the OpenGL backend)
    SpecularEnable,   // bool: add the specular colour after the texture stages
    ColourKeyEnable,  // bool: colour-keyed texels are removed
    FogEnable,        // bool
    FogColour,        // 0x00RRGGBB (alpha ignored)
    FogTableMode,     // GfxFogMode: per-pixel fog
    FogVertexMode,    // GfxFogMode: per-vertex fog (screen-space vertices carry the factor themselves)
    FogStart,         // float bits
    FogEnd,           // float bits
    FogDensity,       // float bits
    FogTableFromW,    // bool: per-pixel fog reads eye distance (w) rather than depth (z); default 1
    RangeFogEnable,   // bool: vertex fog from distance rather than depth (world-space vertices)
    Lighting,         // bool (recorded; lighting is done above this layer)
    Clipping,         // bool (recorded)
    NormalizeNormals, // bool (recorded)
    Count
};

enum class GfxStageState : uint8_t
{
    ColourOp,      // GfxTexOp
    ColourArg1,    // GfxTexArg
    ColourArg2,    // GfxTexArg
    AlphaOp,       // GfxTexOp
    AlphaArg1,     // GfxTexArg
    AlphaArg2,     // GfxTexArg
    TexCoordIndex, // which coordinate pair of the vertex, 0 or 1
    AddressU,      // GfxAddress
    AddressV,      // GfxAddress
    MinFilter,     // GfxFilter (Point, Linear, Anisotropic)
    MagFilter,     // GfxFilter (Point, Linear, Anisotropic)
    MipFilter,     // GfxFilter (None, Point, Linear)
    MipLodBias,    // float bits
    MaxAnisotropy, // 1..
    BumpEnvMat00,  // float bits; bump states are recorded only (no device offers bump mapping)
    BumpEnvMat01,
    BumpEnvMat10,
    BumpEnvMat11,
    BumpEnvLScale,
    BumpEnvLOffset,
    Count
};

// Texture stages the interface accepts; the OpenGL backend blends the first two.
constexpr uint32_t GFX_MAX_STAGES = 8;
constexpr uint32_t GFX_BLEND_STAGES = 2;

enum class GfxCompare : uint32_t
{
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always,
};

enum class GfxBlend : uint32_t
{
    Zero,
    One,
    SrcColour,
    InvSrcColour,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColour,
    InvDestColour,
    SrcAlphaSat,
};

// Which triangles are removed, by their winding on screen (y downward).
enum class GfxCull : uint32_t
{
    None,
    Clockwise,
    CounterClockwise,
};

enum class GfxFogMode : uint32_t
{
    None,
    Exp,
    Exp2,
    Linear,
};

enum class GfxTexOp : uint32_t
{
    Disable, // this stage and every later one are off
    SelectArg1,
    SelectArg2,
    Modulate,
    Modulate2x,
    Modulate4x,
    Add,
    AddSigned,
    Subtract,
    BlendDiffuseAlpha,
    BlendTextureAlpha,
    BumpEnvMap,          // no device offers bump mapping: passes the current colour on
    BumpEnvMapLuminance, // likewise
};

enum class GfxTexArg : uint32_t
{
    Current, // the result of the stage before; the diffuse colour on the first stage
    Diffuse,
    Specular,
    Texture,
};

enum class GfxAddress : uint32_t
{
    Wrap,
    Mirror,
    Clamp,
};

enum class GfxFilter : uint32_t
{
    None,
    Point,
    Linear,
    Anisotropic,
};

template <typename E> constexpr uint32_t gfx_Value(E e)
{
    return static_cast<uint32_t>(e);
}
uint32_t gfx_FloatBits(float f);
float gfx_BitsFloat(uint32_t bits);
const char* gfx_RenderStateName(GfxRenderState state);
const char* gfx_StageStateName(GfxStageState state);
// The device's value of every render state and stage state before anything is set.
uint32_t gfx_DefaultRenderState(GfxRenderState state);
uint32_t gfx_DefaultStageState(uint32_t stage, GfxStageState state);

// Checks shared by every backend, so that the fake refuses what the real device refuses.
bool gfx_IsValidRenderState(GfxRenderState state, uint32_t value);
bool gfx_IsValidStageState(uint32_t stage, GfxStageState state, uint32_t value);
// A viewport lies inside a back buffer of that size, with 0 <= minZ <= maxZ <= 1.
bool gfx_IsValidViewport(const GfxViewport& viewport, uint32_t width, uint32_t height);
// The most mip levels a texture of that size can have (down to 1 x 1).
uint32_t gfx_MaxMipLevels(uint32_t width, uint32_t height);
// The back-buffer format a device gives colour buffers of that depth.
GfxFormat gfx_BackBufferFormatForBits(uint32_t bits);

enum class GfxTransform : uint8_t
{
    World,
    View,
    Projection,
};

// ---------------------------------------------------------------------------------------------------
// Vertices. A format is a set of these bits; the fields follow in this order: position (x, y, z and
// 1/w for screen-space vertices, x, y, z otherwise, floats), diffuse (32-bit colour), specular (32-bit
// colour; its alpha is the vertex fog factor, 255 = no fog), then 0 to 2 pairs of texture coordinates.

constexpr uint32_t GFX_VERTEX_SCREEN = 0x01; // x, y in pixels, z 0..1, 1/w
constexpr uint32_t GFX_VERTEX_WORLD = 0x02;  // x, y, z through world, view and projection
constexpr uint32_t GFX_VERTEX_DIFFUSE = 0x04;
constexpr uint32_t GFX_VERTEX_SPECULAR = 0x08;
constexpr uint32_t GFX_VERTEX_TEX1 = 0x10;
constexpr uint32_t GFX_VERTEX_TEX2 = 0x20;

// Bytes per vertex of a format, 0 when the format is not valid (exactly one position kind, at most one
// texture count, no unknown bits).
uint32_t gfx_VertexStride(uint32_t format);

enum class GfxPrimitive : uint8_t
{
    PointList,
    LineList,
    LineStrip,
    TriangleList,
    TriangleStrip,
    TriangleFan,
};

constexpr uint32_t GFX_CLEAR_TARGET = 0x1;
constexpr uint32_t GFX_CLEAR_DEPTH = 0x2;
constexpr uint32_t GFX_CLEAR_STENCIL = 0x4;

constexpr uint32_t GFX_LOCK_READONLY = 0x1;
constexpr uint32_t GFX_LOCK_WRITEONLY = 0x2;
constexpr uint32_t GFX_LOCK_DISCARD = 0x4;     // vertex buffers: the old contents are not needed
constexpr uint32_t GFX_LOCK_NOOVERWRITE = 0x8; // vertex buffers: vertices in use are left alone

// ---------------------------------------------------------------------------------------------------
// Resources. Each belongs to the device that made it and is freed by deleting it; resources may
// outlive their device (they are then dead but safe to delete).

class GfxTexture
{
public:
    virtual ~GfxTexture() = default;
    virtual GfxFormat GetFormat() const = 0;
    virtual uint32_t GetLevelCount() const = 0;
    virtual uint32_t GetWidth(uint32_t level) const = 0; // 0 for a level it does not have
    virtual uint32_t GetHeight(uint32_t level) const = 0;
    virtual bool IsColourKeyed() const = 0;
    // Locks one mip level for writing. Texels read through a lock are undefined: textures are filled,
    // not edited. Unlock hands the level to the device.
    virtual GfxResult Lock(uint32_t level, GfxLockedRect& rect) = 0;
    virtual GfxResult Unlock(uint32_t level) = 0;
};

// A 2-D picture in the back buffer's format, copied to the back buffer by blits.
class GfxSurface
{
public:
    virtual ~GfxSurface() = default;
    virtual GfxFormat GetFormat() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual GfxResult Lock(uint32_t flags, GfxLockedRect& rect) = 0;
    virtual GfxResult Unlock() = 0;
    virtual GfxResult IsLost() = 0;  // Ok, or SurfaceLost
    virtual GfxResult Restore() = 0; // the contents must be filled again afterwards
};

class GfxVertexBuffer
{
public:
    virtual ~GfxVertexBuffer() = default;
    virtual uint32_t GetFormat() const = 0;
    virtual uint32_t GetVertexCount() const = 0;
    // The whole buffer; `size` is its length in bytes.
    virtual GfxResult Lock(uint32_t flags, void*& data, uint32_t& size) = 0;
    virtual GfxResult Unlock() = 0;
};

struct GfxTextureDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1; // mip levels, each half the size of the one above (at least 1 x 1)
    GfxFormat format = GfxFormat::Unknown;
    bool colourKey = false; // texels equal to 0 are the colour key
};

// ---------------------------------------------------------------------------------------------------
// The device: states, drawing and resources on the buffers of its driver.

class GfxDevice
{
public:
    virtual ~GfxDevice() = default;

    virtual const GfxDeviceDesc& GetDesc() const = 0;
    virtual GfxResult EnumerateTextureFormats(std::vector<GfxFormat>& formats) = 0;

    virtual GfxResult SetRenderState(GfxRenderState state, uint32_t value) = 0;
    virtual GfxResult GetRenderState(GfxRenderState state, uint32_t& value) = 0;
    virtual GfxResult SetStageState(uint32_t stage, GfxStageState state, uint32_t value) = 0;
    virtual GfxResult GetStageState(uint32_t stage, GfxStageState state, uint32_t& value) = 0;
    virtual GfxResult SetTexture(uint32_t stage, GfxTexture* texture) = 0;
    virtual GfxResult SetTransform(GfxTransform which, const GfxMatrix& matrix) = 0;
    virtual GfxResult SetViewport(const GfxViewport& viewport) = 0;
    virtual GfxResult GetViewport(GfxViewport& viewport) = 0;

    // Clears the rectangle (the viewport when null), always within the viewport.
    virtual GfxResult Clear(uint32_t flags, const GfxRect* rect, uint32_t colour, float z, uint32_t stencil) = 0;
    virtual GfxResult BeginScene() = 0;
    virtual GfxResult EndScene() = 0;

    virtual GfxResult DrawPrimitive(GfxPrimitive primitive, uint32_t vertexFormat, const void* vertices,
                                    uint32_t vertexCount) = 0;
    virtual GfxResult DrawIndexedPrimitive(GfxPrimitive primitive, uint32_t vertexFormat, const void* vertices,
                                           uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) = 0;
    // Indices count from firstVertex in the buffer.
    virtual GfxResult DrawIndexedPrimitiveVB(GfxPrimitive primitive, GfxVertexBuffer* buffer, uint32_t firstVertex,
                                             uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) = 0;

    virtual std::unique_ptr<GfxTexture> CreateTexture(const GfxTextureDesc& desc, GfxResult& result) = 0;
    virtual std::unique_ptr<GfxSurface> CreateImageSurface(uint32_t width, uint32_t height, GfxResult& result) = 0;
    virtual std::unique_ptr<GfxVertexBuffer> CreateVertexBuffer(uint32_t vertexFormat, uint32_t vertexCount,
                                                                GfxResult& result) = 0;
    // Drops the device's copies of managed textures (they come back on use).
    virtual GfxResult EvictManagedTextures() = 0;

    virtual GfxFormat GetBackBufferFormat() const = 0;
    virtual uint32_t GetBackBufferWidth() const = 0;
    virtual uint32_t GetBackBufferHeight() const = 0;
    // The back buffer and its depth buffer made again at another size, 16 bits giving a 5-6-5 one and
    // more an 8-8-8 one, in place: the device and every texture, surface and vertex buffer it made
    // stay. Its contents are undefined afterwards; on failure the buffers are as they were. A device
    // that cannot answers Unsupported.
    virtual GfxResult ResizeBackBuffer(uint32_t /*width*/, uint32_t /*height*/, uint32_t /*bits*/)
    {
        return GfxResult::Unsupported;
    }
    // Read access to the back buffer (screenshots); top row first.
    virtual GfxResult LockBackBuffer(GfxLockedRect& rect) = 0;
    virtual GfxResult UnlockBackBuffer() = 0;
    // Copies a surface rectangle (the whole surface when null) to the back buffer: at (x, y) at the
    // same size, or stretched over the destination rectangle. Render states do not apply.
    virtual GfxResult BlitFast(GfxSurface* surface, const GfxRect* source, int32_t x, int32_t y) = 0;
    virtual GfxResult Blit(GfxSurface* surface, const GfxRect* source, const GfxRect& destination) = 0;
    // Ok once earlier blits are done, StillDrawing while they run.
    virtual GfxResult GetBlitStatus() = 0;
    // Shows the back buffer in the window, scaled to the window's drawable keeping its proportions.
    virtual GfxResult Present() = 0;
    // Draw calls that reached the device since it was made (for frame statistics and benchmarks).
    virtual uint64_t GetDrawCallCount() const = 0;
};

// ---------------------------------------------------------------------------------------------------
// A driver: one display adapter with its display modes, colour and depth buffers and devices.

enum class GfxCooperation : uint8_t
{
    Normal,    // windowed
    Exclusive, // full screen, display modes may be changed
};

struct GfxColourBufferDesc
{
    WndWindow* window = nullptr;
    bool fullScreen = false;
    uint32_t bufferCount = 2; // 2 double, 3 triple buffering
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 16; // full screen: 16 gives a 5-6-5 back buffer, 24 or 32 an 8-8-8 one; windowed
                        // buffers take the desktop's depth
};

class GfxDriver
{
public:
    virtual ~GfxDriver() = default;

    virtual GfxResult GetIdentifier(GfxDriverIdentifier& identifier) = 0;
    virtual GfxResult GetCaps(GfxDriverCaps& caps) = 0;
    virtual GfxResult EnumerateDevices(std::vector<GfxDeviceDesc>& devices) = 0;
    virtual GfxResult EnumerateDepthFormats(const GfxGuid& device, std::vector<GfxDepthFormat>& formats) = 0;
    virtual GfxResult EnumerateDisplayModes(std::vector<GfxDisplayMode>& modes) = 0;
    // The display's current mode: the one set while exclusive, else the desktop's.
    virtual GfxResult GetDisplayMode(GfxDisplayMode& mode) = 0;
    virtual uint32_t GetDesktopBits() = 0;

    virtual GfxResult SetCooperativeLevel(WndWindow* window, GfxCooperation level) = 0;
    virtual GfxResult SetDisplayMode(const GfxDisplayMode& mode) = 0;
    virtual GfxResult RestoreDisplayMode() = 0;
    // Ok while the device may draw; SurfaceLost/WrongMode after the display was taken away.
    virtual GfxResult TestCooperativeLevel() = 0;
    virtual GfxResult RestoreAllSurfaces() = 0;
    // Makes the desktop visible again (message boxes over a full-screen game).
    virtual GfxResult FlipToDesktop() = 0;

    virtual GfxResult CreateColourBuffers(const GfxColourBufferDesc& desc) = 0;
    virtual void ReleaseColourBuffers() = 0;
    // A depth buffer of the back buffer's size for an enumerated format; needs the colour buffers.
    virtual GfxResult CreateDepthBuffer(const GfxDepthFormat& format) = 0;
    virtual void ReleaseDepthBuffer() = 0;
    // The device of that identity on the colour and depth buffers made before.
    virtual std::unique_ptr<GfxDevice> CreateDevice(const GfxGuid& device, GfxResult& result) = 0;
};

class GfxBackend
{
public:
    virtual ~GfxBackend() = default;
    virtual const char* GetName() const = 0;
    virtual GfxResult EnumerateDrivers(std::vector<GfxDriverDesc>& drivers) = 0;
    // Opens the driver of that identity (all zero: the primary display driver).
    virtual std::unique_ptr<GfxDriver> OpenDriver(const GfxGuid& driver, GfxResult& result) = 0;
};

// The OpenGL backend (one per process).
GfxBackend& gfx_OpenGLBackend();
// The backend in use: the OpenGL one unless another was installed (tests install the fake).
GfxBackend& gfx_Backend();
void gfx_SetBackend(GfxBackend* backend); // null: back to OpenGL
