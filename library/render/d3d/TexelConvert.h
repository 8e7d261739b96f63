#pragma once
// Texel conversion for the hardware renderer: TImage pixels (RGBA bytes with alpha 0..128, or 8-bit
// indices) into the pixel format of a texture level or a screen-image surface. The three RGB texture
// formats get per-channel lookup tables built once, so that a texel is the OR of four table entries;
// bump formats get du, dv and luminance tables and are computed from a height map; palettized formats
// are copied index by index; screen images are converted through their surface's masks directly.
// Every writer can repeat each source texel 2^ws times along the row and each row 2^hs times, which
// square-only devices need.
//
// The writers work on a locked destination (TD3DTexelTarget) so that every format can be filled and
// checked in memory; the D3D_Convert* / D3D_CopyIndexed / D3D_FillSurfaceFromImage forms lock a level
// of a device texture or a surface, write, unlock, and report the bytes filled.
#include <cstdint>
#include <functional>

#include "library/render/image/TImage.h"
#include "library/render/device/TRenderDevice.h"
#include "platform/gfx/Gfx.h"

// --- failure handling of device calls ----------------------------------------------------------------

// The renderer's handling of a failed device call: it gets each failed result before the call is made
// again, and recovers (restores lost surfaces, begins the scene) or raises. An empty handler recovers
// nothing. A call that still fails after D3D_MAX_CALL_RETRIES tries is fatal:
// "DirectX Error : 0x%08X" with the last result.
using TD3DResultHandler = std::function<void(GfxResult)>;
constexpr int D3D_MAX_CALL_RETRIES = 16;

// Makes the call until it succeeds, through the handler.
GfxResult D3D_CallChecked(const TD3DResultHandler& handler, const std::function<GfxResult()>& call);
// The 32-bit word a failed result is reported with.
uint32_t D3D_ResultWord(GfxResult result);

// --- pixel formats ----------------------------------------------------------------------------------

// The pixel format of a layer format (RGB masks, alpha flagged with PIXFMT_ALPHAPIXELS); zero for
// GfxFormat::Unknown.
TPixelFormat D3D_PixelFormatOf(GfxFormat format);
// The layer format whose bits and masks equal the pixel format's; Unknown for palettized, bump and
// compressed formats and any mask set the layer does not offer.
GfxFormat D3D_GfxFormatOf(const TPixelFormat& format);
// Bytes a texel takes: (bits + 7) / 8.
uint32_t D3D_BytesPerTexel(const TPixelFormat& format);

// --- tables -----------------------------------------------------------------------------------------

// Trailing zero bits of the mask and the mask moved down by them. False (both 0) for a zero mask,
// whose shift has no meaning.
bool D3D_MaskShift(uint32_t mask, uint32_t& shift, uint32_t& max);

constexpr int D3D_COLOUR_TABLE_SIZE = 1025;
constexpr int D3D_COLOUR_TABLE_GREEN = 256;
constexpr int D3D_COLOUR_TABLE_BLUE = 512;
constexpr int D3D_COLOUR_TABLE_ALPHA = 768;  // 129 entries, alpha 0..128
constexpr int D3D_COLOUR_TABLE_KEYBLUE = 1024;

// One table of an RGB texture format: red, green and blue for byte values 0..255, alpha for 0..128
// (zero without an alpha mask), and the smallest non-zero blue, which stands in for opaque black
// when black is the colour key.
struct TD3DColourTables
{
    uint32_t entries[D3D_COLOUR_TABLE_SIZE];
    bool valid;  // false: the format lacks a colour mask and cannot be filled
};

constexpr int D3D_BUMP_TABLE_SIZE = 768;
constexpr int D3D_BUMP_TABLE_DV = 256;
constexpr int D3D_BUMP_TABLE_LUMINANCE = 512;

// du, dv and luminance (only with PIXFMT_BUMPLUMINANCE) for byte values 0..255; the du, dv and
// luminance masks are the format's red, green and blue masks.
struct TD3DBumpTables
{
    uint32_t entries[D3D_BUMP_TABLE_SIZE];
    bool luminance;
    bool valid;  // false: the format lacks the du or dv mask
};

// Tables of an RGB format; false (tables zero, not valid) for a format without a red, green or blue
// mask (the compressed formats), or with the alpha flag but no alpha mask.
bool D3D_BuildColourTables(const TPixelFormat& format, TD3DColourTables& tables);
bool D3D_BuildBumpTables(const TPixelFormat& format, TD3DBumpTables& tables);
// The format's masks and flags as one debug-trace line.
void D3D_PixelFormatDump(const char* label, const TPixelFormat& format);

// --- writers into a locked destination ---------------------------------------------------------------

// width x height texels, rows pitch bytes apart. The writers never touch anything outside it: a source
// smaller than the destination (after replication) leaves zero texels, a larger one is cut.
struct TD3DTexelTarget
{
    uint8_t* bits;
    int32_t pitch;
    uint32_t width;
    uint32_t height;
    TPixelFormat format;
};

// Each RGBA pixel: T[R] | T[256 + G] | T[512 + B]; with the colour key, a texel that came out 0 from a
// pixel of non-zero alpha takes T[1024]; then | T[768 + A]. An indexed image must be expanded first
// (it is written as zeros). Returns the bytes filled: width x height x bytes per texel.
uint32_t D3D_WriteRGBA(const TD3DColourTables& tables, const TD3DTexelTarget& target, const TImage& image,
                       bool colourKey, uint32_t ws, uint32_t hs);
// One height byte a pixel (an indexed image, or the red byte of an RGBA one): du = h(x, y) - h(x + 1, y)
// wrapping to the row's first pixel, dv = h(x, y) - h(x, y + 1) where the row below the last is row 0
// read at column W - 1 - x; both modulo 256; texel T[du] | T[256 + dv] (| T[512 + h] with luminance).
uint32_t D3D_WriteBumpMap(const TD3DBumpTables& tables, const TD3DTexelTarget& target, const TImage& image,
                          uint32_t ws, uint32_t hs);
// Indices into a 4-bit (even texel in the low nibble) or an 8-bit palettized destination. Any other
// palette flag combination aborts ("Unsupported Pixel format\n"). Returns the bytes filled (half a
// byte a texel for 4 bits).
uint32_t D3D_WriteIndexed(const TD3DTexelTarget& target, const TImage& image, uint32_t ws, uint32_t hs);
// Screen images: RGBA pixels through the destination's own masks, rounded per pixel. A palettized
// destination aborts ("Not a Raw image!"), one that is not RGB aborts ("Unsupported pixel format!").
void D3D_WriteFromImage(const TD3DTexelTarget& target, const TImage& image, bool colourKey, uint32_t ws, uint32_t hs);

// --- the same on device resources (lock with retries, write, unlock) ----------------------------------

uint32_t D3D_ConvertRGBA(const TD3DColourTables& tables, GfxTexture& texture, uint32_t level, const TImage& image,
                         bool colourKey, uint32_t ws, uint32_t hs, const TD3DResultHandler& handler);
uint32_t D3D_ConvertBumpMap(const TD3DBumpTables& tables, GfxTexture& texture, uint32_t level, const TImage& image,
                            uint32_t ws, uint32_t hs, const TD3DResultHandler& handler);
uint32_t D3D_CopyIndexed(GfxTexture& texture, uint32_t level, const TImage& image, uint32_t ws, uint32_t hs,
                         const TD3DResultHandler& handler);
void D3D_FillSurfaceFromImage(GfxSurface& surface, const TImage& image, bool colourKey, uint32_t ws, uint32_t hs,
                              const TD3DResultHandler& handler);
