// Parts of the layer every backend shares: names, identities, formats, defaults, backend choice.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/gfx/Gfx.h"

namespace
{
// Plain globals without a lock: set and read them from one thread at a time. The text stays until
// the next gfx_SetLastErrorText, so a later success does not clear it.
std::string s_LastErrorText;
// Null stands for the OpenGL backend. The pointer is borrowed: nothing here deletes it, so an
// installed backend must live until it is replaced.
GfxBackend* s_Backend = nullptr;

// Profiles identify drivers and devices by these folds, so a change to either constant would
// orphan the stored identities.
constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

// Carries on from the fold h, so calls can be chained over several texts. Null text counts as
// empty and gives h back unchanged.
uint32_t FoldBytes(uint32_t h, const char* text)
{
    // Read as unsigned char, since a signed byte above 127 would be sign-extended and flip the
    // upper 24 bits of the fold as well.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
    {
        h ^= *p;
        // Unsigned arithmetic wraps modulo 2^32, which the hash relies on.
        h *= kFnvPrime;
    }
    return h;
}
} // namespace

const char* gfx_ResultName(GfxResult r)
{
    // There is no default case, so compilers can warn when a new result lacks a name. A value
    // outside the enum falls through to "Unknown".
    switch (r)
    {
    case GfxResult::Ok: return "Ok";
    case GfxResult::Failed: return "Failed";
    case GfxResult::InvalidCall: return "InvalidCall";
    case GfxResult::Unsupported: return "Unsupported";
    case GfxResult::NotFound: return "NotFound";
    case GfxResult::OutOfVideoMemory: return "OutOfVideoMemory";
    case GfxResult::OutOfMemory: return "OutOfMemory";
    case GfxResult::StillDrawing: return "StillDrawing";
    case GfxResult::SurfaceLost: return "SurfaceLost";
    case GfxResult::WrongMode: return "WrongMode";
    case GfxResult::NotInScene: return "NotInScene";
    case GfxResult::ExclusiveModeAlreadySet: return "ExclusiveModeAlreadySet";
    case GfxResult::NoContext: return "NoContext";
    }
    return "Unknown";
}

std::string gfx_GetLastErrorText()
{
    return s_LastErrorText;
}

void gfx_SetLastErrorText(const std::string& text)
{
    s_LastErrorText = text;
}

uint32_t gfx_FoldName(const char* name)
{
    // A null or empty name folds to the basis itself, not to 0.
    return FoldBytes(kFnvBasis, name);
}

uint32_t gfx_FoldDeviceName(const char* vendor, const char* renderer)
{
    // A separator byte, so that moving text between the two names changes the fold.
    uint32_t h = FoldBytes(kFnvBasis, vendor);
    // Without this step "ab" + "c" and "a" + "bc" would both fold as "abc". The byte 0xFF does not
    // occur in UTF-8 text, so it cannot be mistaken for part of a name.
    h ^= 0xFFu;
    h *= kFnvPrime;
    return FoldBytes(h, renderer);
}

bool GfxGuid::IsZero() const
{
    return *this == GfxGuid{};
}

bool GfxGuid::operator==(const GfxGuid& other) const
{
    return a == other.a && b == other.b && c == other.c && std::memcmp(d, other.d, sizeof(d)) == 0;
}

// Id 0 gives the all-zero identity, which OpenDriver takes as the primary display driver, so any
// other driver needs a non-zero id.
GfxGuid gfx_GuidFromId(uint32_t id)
{
    GfxGuid guid;
    guid.a = id;
    return guid;
}

GfxPixelFormat gfx_DescribeFormat(GfxFormat format)
{
    // Starts all zero and stays so for Unknown, which is how gfx_BytesPerPixel comes to return 0
    // for it.
    GfxPixelFormat f;
    switch (format)
    {
    // Fields are in the order flags, bits, red, green, blue, alpha. Here red is bits 11 to 15,
    // green 5 to 10 and blue 0 to 4.
    case GfxFormat::R5G6B5: f = {GFX_PIXEL_RGB, 16, 0xF800, 0x07E0, 0x001F, 0}; break;
    // Same colour masks as A1R5G5B5, but the top bit is unused, so the alpha mask is 0 and the
    // alpha flag is left out.
    case GfxFormat::X1R5G5B5: f = {GFX_PIXEL_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0}; break;
    case GfxFormat::A1R5G5B5: f = {GFX_PIXEL_RGB | GFX_PIXEL_ALPHA, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}; break;
    case GfxFormat::A4R4G4B4: f = {GFX_PIXEL_RGB | GFX_PIXEL_ALPHA, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}; break;
    case GfxFormat::X8R8G8B8: f = {GFX_PIXEL_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0}; break;
    case GfxFormat::A8R8G8B8: f = {GFX_PIXEL_RGB | GFX_PIXEL_ALPHA, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}; break;
    case GfxFormat::Unknown: break;
    }
    return f;
}

uint32_t gfx_BytesPerPixel(GfxFormat format)
{
    // Gives 2 or 4, and 0 for Unknown, so rule that format out before dividing by the result.
    return gfx_DescribeFormat(format).bitsPerPixel / 8;
}

const char* gfx_FormatName(GfxFormat format)
{
    switch (format)
    {
    case GfxFormat::R5G6B5: return "R5G6B5";
    case GfxFormat::X1R5G5B5: return "X1R5G5B5";
    case GfxFormat::A1R5G5B5: return "A1R5G5B5";
    case GfxFormat::A4R4G4B4: return "A4R4G4B4";
    case GfxFormat::X8R8G8B8: return "X8R8G8B8";
    case GfxFormat::A8R8G8B8: return "A8R8G8B8";
    case GfxFormat::Unknown: break;
    }
    return "Unknown";
}

uint32_t gfx_FloatBits(float f)
{
    uint32_t bits;
    // Copies the bit pattern without converting the number: 1.0f becomes 0x3F800000. A pointer
    // cast would break the aliasing rules. Float states such as FogStart travel through the
    // uint32_t state calls this way.
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

float gfx_BitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t gfx_VertexStride(uint32_t format)
{
    constexpr uint32_t known = GFX_VERTEX_SCREEN | GFX_VERTEX_WORLD | GFX_VERTEX_DIFFUSE | GFX_VERTEX_SPECULAR |
                               GFX_VERTEX_TEX1 | GFX_VERTEX_TEX2;
    if (format & ~known)
        return 0;
    const uint32_t position = format & (GFX_VERTEX_SCREEN | GFX_VERTEX_WORLD);
    // One test refuses both bad cases: no position bit leaves 0 and both bits leave 0x03, and
    // neither equals a single flag.
    if (position != GFX_VERTEX_SCREEN && position != GFX_VERTEX_WORLD)
        return 0;
    // GFX_VERTEX_TEX2 alone means two coordinate pairs; it is not added to GFX_VERTEX_TEX1.
    if ((format & GFX_VERTEX_TEX1) && (format & GFX_VERTEX_TEX2))
        return 0;
    // Four floats with 1/w, or three without. For example screen, diffuse, specular and TEX1
    // (0x1D) make 16 + 4 + 4 + 8 = 32 bytes.
    uint32_t stride = position == GFX_VERTEX_SCREEN ? 16 : 12;
    if (format & GFX_VERTEX_DIFFUSE)
        stride += 4;
    if (format & GFX_VERTEX_SPECULAR)
        stride += 4;
    if (format & GFX_VERTEX_TEX1)
        stride += 8;
    if (format & GFX_VERTEX_TEX2)
        stride += 16;
    return stride;
}

const char* gfx_RenderStateName(GfxRenderState state)
{
    // Indexed by the enum value, so the order must follow GfxRenderState. The assertion below
    // checks only the number of names; two swapped entries would still compile.
    static const char* const kNames[] = {
        "ZEnable",          "ZWriteEnable",     "ZFunc",      "AlphaTestEnable", "AlphaFunc",      "AlphaRef",
        "AlphaBlendEnable", "SrcBlend",         "DestBlend",  "CullMode",        "DitherEnable",   "AntiAlias",
        "SpecularEnable",   "ColourKeyEnable",  "FogEnable",  "FogColour",       "FogTableMode",   "FogVertexMode",
        "FogStart",         "FogEnd",           "FogDensity", "FogTableFromW",   "RangeFogEnable", "Lighting",
        "Clipping",         "NormalizeNormals",
    };
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(GfxRenderState::Count));
    size_t i = static_cast<size_t>(state);
    // Count and anything above it would index past the table, so they get "Unknown".
    return i < static_cast<size_t>(GfxRenderState::Count) ? kNames[i] : "Unknown";
}

const char* gfx_StageStateName(GfxStageState state)
{
    // Must keep the order of GfxStageState, for the same reason as the render state names.
    static const char* const kNames[] = {
        "ColourOp",     "ColourArg1",    "ColourArg2",   "AlphaOp",       "AlphaArg1",
        "AlphaArg2",    "TexCoordIndex", "AddressU",     "AddressV",      "MinFilter",
        "MagFilter",    "MipFilter",     "MipLodBias",   "MaxAnisotropy", "BumpEnvMat00",
        "BumpEnvMat01", "BumpEnvMat10",  "BumpEnvMat11", "BumpEnvLScale", "BumpEnvLOffset",
    };
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(GfxStageState::Count));
    size_t i = static_cast<size_t>(state);
    return i < static_cast<size_t>(GfxStageState::Count) ? kNames[i] : "Unknown";
}

uint32_t gfx_DefaultRenderState(GfxRenderState state)
{
    switch (state)
    {
    case GfxRenderState::ZEnable:
    case GfxRenderState::ZWriteEnable:
    case GfxRenderState::FogTableFromW:
    case GfxRenderState::Lighting:
    case GfxRenderState::Clipping: return 1;
    case GfxRenderState::ZFunc: return gfx_Value(GfxCompare::LessEqual);
    case GfxRenderState::AlphaFunc: return gfx_Value(GfxCompare::Always);
    case GfxRenderState::SrcBlend: return gfx_Value(GfxBlend::One);
    // One and Zero give source * 1 + destination * 0, so turning on blending alone still just
    // replaces the pixel.
    case GfxRenderState::DestBlend: return gfx_Value(GfxBlend::Zero);
    case GfxRenderState::CullMode: return gfx_Value(GfxCull::CounterClockwise);
    case GfxRenderState::FogEnd:
    // These are float states, so the default is the bit pattern of 1.0f and not the integer 1.
    case GfxRenderState::FogDensity: return gfx_FloatBits(1.0f);
    // Zero serves as false, as GfxFogMode::None, as black and as the bits of 0.0f for FogStart. A
    // new state with another default needs its own case.
    default: return 0;
    }
}

uint32_t gfx_DefaultStageState(uint32_t stage, GfxStageState state)
{
    switch (state)
    {
    // Stage 0 multiplies texture by Current, which is the diffuse colour on the first stage. Later
    // stages start disabled.
    case GfxStageState::ColourOp: return gfx_Value(stage == 0 ? GfxTexOp::Modulate : GfxTexOp::Disable);
    case GfxStageState::AlphaOp: return gfx_Value(stage == 0 ? GfxTexOp::SelectArg1 : GfxTexOp::Disable);
    case GfxStageState::ColourArg1:
    case GfxStageState::AlphaArg1: return gfx_Value(GfxTexArg::Texture);
    case GfxStageState::ColourArg2:
    case GfxStageState::AlphaArg2: return gfx_Value(GfxTexArg::Current);
    // Each stage starts on the coordinate pair of its own number: stage 1 reads pair 1.
    case GfxStageState::TexCoordIndex: return stage;
    case GfxStageState::AddressU:
    case GfxStageState::AddressV: return gfx_Value(GfxAddress::Wrap);
    case GfxStageState::MinFilter:
    case GfxStageState::MagFilter: return gfx_Value(GfxFilter::Point);
    case GfxStageState::MipFilter: return gfx_Value(GfxFilter::None);
    case GfxStageState::MaxAnisotropy: return 1;
    default: return 0;
    }
}

bool gfx_IsValidRenderState(GfxRenderState state, uint32_t value)
{
    switch (state)
    {
    case GfxRenderState::ZFunc:
    // Each bound is the last enumerator, which works because the enums count up from 0 without
    // gaps. ZFunc accepts 7 (Always) and refuses 8. A value added at the end of an enum needs its
    // bound moved here.
    case GfxRenderState::AlphaFunc: return value <= gfx_Value(GfxCompare::Always);
    case GfxRenderState::SrcBlend:
    case GfxRenderState::DestBlend: return value <= gfx_Value(GfxBlend::SrcAlphaSat);
    case GfxRenderState::CullMode: return value <= gfx_Value(GfxCull::CounterClockwise);
    case GfxRenderState::FogTableMode:
    case GfxRenderState::FogVertexMode: return value <= gfx_Value(GfxFogMode::Linear);
    // The remaining states take any 32-bit value, so only the state itself is checked.
    default: return static_cast<uint32_t>(state) < static_cast<uint32_t>(GfxRenderState::Count);
    }
}

bool gfx_IsValidStageState(uint32_t stage, GfxStageState state, uint32_t value)
{
    if (stage >= GFX_MAX_STAGES)
        return false;
    switch (state)
    {
    case GfxStageState::ColourOp:
    case GfxStageState::AlphaOp: return value <= gfx_Value(GfxTexOp::BumpEnvMapLuminance);
    case GfxStageState::ColourArg1:
    case GfxStageState::ColourArg2:
    case GfxStageState::AlphaArg1:
    case GfxStageState::AlphaArg2: return value <= gfx_Value(GfxTexArg::Texture);
    // Bounded by the number of stages, so that the default index of every stage, up to 7, is
    // itself valid.
    case GfxStageState::TexCoordIndex: return value < GFX_MAX_STAGES;
    case GfxStageState::AddressU:
    case GfxStageState::AddressV: return value <= gfx_Value(GfxAddress::Clamp);
    case GfxStageState::MinFilter:
    case GfxStageState::MagFilter:
    case GfxStageState::MipFilter: return value <= gfx_Value(GfxFilter::Anisotropic);
    default: return static_cast<uint32_t>(state) < static_cast<uint32_t>(GfxStageState::Count);
    }
}

bool gfx_IsValidViewport(const GfxViewport& v, uint32_t width, uint32_t height)
{
    // The sums are made in 64 bits, since x + width could overflow int32_t and wrongly pass. On a
    // 640-wide buffer x = 1 with width 640 reaches 641 and is refused. A NaN depth fails too, as
    // every comparison with it is false.
    return v.x >= 0 && v.y >= 0 && v.width > 0 && v.height > 0 &&
           static_cast<int64_t>(v.x) + v.width <= static_cast<int64_t>(width) &&
           static_cast<int64_t>(v.y) + v.height <= static_cast<int64_t>(height) && v.minZ >= 0.0f && v.maxZ <= 1.0f &&
           v.minZ <= v.maxZ;
}

uint32_t gfx_MaxMipLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    // The longer side decides, halved and rounded down until it is 1. 256 x 64 takes 8 halvings,
    // so 9 levels; a side of 5 goes 5, 2, 1 for 3 levels.
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

GfxFormat gfx_BackBufferFormatForBits(uint32_t bits)
{
    return bits <= 16 ? GfxFormat::R5G6B5 : GfxFormat::X8R8G8B8;
}

GfxDeviceCaps gfx_OpenGLDeviceCaps(uint32_t maxTextureSize, uint32_t maxAnisotropy)
{
    // Capabilities not set below stay false or 0, including the power-of-two and square limits on
    // textures.
    GfxDeviceCaps caps;
    caps.hardwareRasterisation = true;
    caps.drawsTransformedVertices = true;
    // Transform and lighting are the renderer's own: the device is the plain rasterising kind that the
    // renderer picks by default.
    caps.hardwareTransformAndLight = false;
    caps.renders16 = caps.renders24 = caps.renders32 = true;
    caps.dither = true;
    caps.fogTable = true;
    caps.fogVertex = true;
    caps.fogW = true;
    caps.mipLodBias = true;
    caps.anisotropy = maxAnisotropy > 1;
    caps.textureColourKey = true;
    caps.alphaCompareGreaterEqual = true;
    caps.minFilterPoint = caps.minFilterLinear = true;
    caps.magFilterPoint = caps.magFilterLinear = true;
    caps.minFilterAnisotropic = caps.magFilterAnisotropic = maxAnisotropy > 1;
    caps.mipFilterPoint = caps.mipFilterLinear = true;
    caps.minTextureWidth = caps.minTextureHeight = 1;
    caps.maxTextureWidth = caps.maxTextureHeight = maxTextureSize;
    // A limit of 0 is reported as 1, meaning none, which matches the default of the MaxAnisotropy
    // state.
    caps.maxAnisotropy = maxAnisotropy > 0 ? maxAnisotropy : 1;
    caps.maxTextureBlendStages = GFX_BLEND_STAGES;
    caps.maxSimultaneousTextures = GFX_BLEND_STAGES;
    return caps;
}

std::vector<GfxFormat> gfx_OpenGLTextureFormats()
{
    return {GfxFormat::R5G6B5,   GfxFormat::X1R5G5B5, GfxFormat::A1R5G5B5,
            GfxFormat::A4R4G4B4, GfxFormat::X8R8G8B8, GfxFormat::A8R8G8B8};
}

std::vector<GfxDepthFormat> gfx_OpenGLDepthFormats()
{
    // Pairs of depth bits and stencil bits; only the last one has a stencil.
    return {{16, 0}, {24, 0}, {24, 8}};
}

// With 1920 x 1080 at 60 Hz as the only listed mode and as the desktop, seven smaller common sizes
// join it, while 1600 x 1200 and 1920 x 1200 are too tall. Eight sizes at two depths make 16
// modes.
std::vector<GfxDisplayMode> gfx_OfferedDisplayModes(const std::vector<GfxDisplayMode>& displayModes,
                                                    const GfxDisplayMode& desktop)
{
    struct Size
    {
        uint32_t width, height;
    };
    static const Size kCommon[] = {{640, 480},   {800, 600},  {1024, 768},  {1280, 720},  {1280, 960},
                                   {1280, 1024}, {1600, 900}, {1600, 1200}, {1920, 1080}, {1920, 1200}};
    std::vector<GfxDisplayMode> sizes;
    // The listed depth is dropped, because every size is offered at both depths below. Entries
    // with a zero side are skipped.
    for (const GfxDisplayMode& m : displayModes)
        if (m.width > 0 && m.height > 0)
            sizes.push_back({m.width, m.height, 0, m.refresh});
    for (const Size& s : kCommon)
    {
        // 640 x 480 is always there: the renderer's first creation asks for it.
        bool fits = (s.width <= desktop.width && s.height <= desktop.height) || (s.width == 640 && s.height == 480);
        // Compares size only, so a listed size keeps its real refresh rates and gets no extra
        // entry with refresh 0.
        bool listed = std::any_of(sizes.begin(), sizes.end(),
                                  [&](const GfxDisplayMode& m) { return m.width == s.width && m.height == s.height; });
        if (fits && !listed)
            sizes.push_back({s.width, s.height, 0, 0});
    }
    std::vector<GfxDisplayMode> modes;
    for (uint32_t bits : {16u, 32u})
        for (GfxDisplayMode m : sizes)
        {
            m.bits = bits;
            modes.push_back(m);
        }
    std::sort(modes.begin(), modes.end(), [](const GfxDisplayMode& x, const GfxDisplayMode& y) {
        // The refresh rates are swapped between the tuples, which reverses that key alone: 75 Hz
        // comes before 60 Hz at the same size.
        return std::make_tuple(x.bits, x.width, x.height, y.refresh) <
               std::make_tuple(y.bits, y.width, y.height, x.refresh);
    });
    // std::unique removes only neighbouring duplicates, so it needs the sort above. They arise
    // when the display lists one size and rate at several depths.
    modes.erase(std::unique(modes.begin(), modes.end(),
                            [](const GfxDisplayMode& x, const GfxDisplayMode& y) {
                                return x.bits == y.bits && x.width == y.width && x.height == y.height &&
                                       x.refresh == y.refresh;
                            }),
                modes.end());
    return modes;
}

GfxBackend& gfx_Backend()
{
    // Chosen anew on each call, and gfx_OpenGLBackend is not called while another backend is
    // installed.
    return s_Backend ? *s_Backend : gfx_OpenGLBackend();
}

void gfx_SetBackend(GfxBackend* backend)
{
    // Affects later gfx_Backend calls only; references and drivers already obtained still belong
    // to the earlier backend.
    s_Backend = backend;
}
