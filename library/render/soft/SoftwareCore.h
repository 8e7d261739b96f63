#pragma once
// The software core: the module state under the software renderer. The 8-bit frame geometry, the
// software Z-buffer, the display palette and the colour tables that map true colour onto the
// 256-colour palette, locking and presenting the back buffer, surface-loss recovery and the
// screenshot. It works on the surfaces of the software render device. One per process.
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"
#include "library/render/device/TRenderDevice.h"
#include "platform/gfx/GfxSoft.h"

class TRenderDevice_DD;

// The palette-table block: entries, colours and the three 64 K tables, in that order.
constexpr int32_t SWC_ENTRIES_OFFSET = 0;
constexpr int32_t SWC_COLOURS_OFFSET = 1024;
constexpr int32_t SWC_NEAREST_OFFSET = 2048;
constexpr int32_t SWC_NEAREST_OPAQUE_OFFSET = 67584;
constexpr int32_t SWC_BLEND_OFFSET = 133120;
constexpr int32_t SWC_TABLE_BLOCK_SIZE = 0x30800;  // 198,656 bytes
// Bytes of the palette asset that are read: 256 little-endian 0x00RRGGBB words.
constexpr int32_t SWC_PALETTE_FILE_SIZE = 1024;
// The palette the software renderer uses.
constexpr const char* SWC_PALETTE_NAME = "Bleak3.pal";

// Result codes of the core's display calls (negative is failure).
constexpr HRESULT SWC_SURFACELOST = HResultFromGfx(GfxResult::SurfaceLost);
constexpr HRESULT SWC_STILLDRAWING = HResultFromGfx(GfxResult::StillDrawing);
constexpr HRESULT SWC_WRONGMODE = HResultFromGfx(GfxResult::WrongMode);

// Attempts of a windowed blit while the surface is still drawing.
constexpr int SWC_BLIT_ATTEMPTS = 64;
// Wait between two rounds of surface recovery, in milliseconds.
constexpr int SWC_RESTORE_WAIT_MS = 200;
// Rounds of recovery in which the display is the program's but the surfaces still cannot be restored
// before the failure is taken as fatal.
constexpr int SWC_RESTORE_MAX_OWNED_ROUNDS = 50;
// Presents a caller retries after passing a failure to swc_CheckResult.
constexpr int SWC_PRESENT_ATTEMPTS = 16;
// Locks and unlocks of the back buffer tried before a failure that keeps coming back is fatal.
constexpr int SWC_LOCK_ATTEMPTS = 256;

struct SoftwareCoreState
{
    TRenderDevice_DD* device = nullptr;  // surfaces: m_pDirectDraw7, m_pFrontBuffer, m_pBackBuffer
    TDeviceSettings* settings = nullptr; // hWnd, bFullScreen, mode, textureQuality
    TDeviceCaps* caps = nullptr;         // maxTextureWidth, maxTextureHeight
    uint8_t fullscreen = 0;              // 1 presents by flipping, 0 by blitting into the window
    int32_t width = 0;                   // screen size in pixels
    int32_t height = 0;
    int32_t widthFixed = 0;              // the same, 16.16 fixed point
    int32_t heightFixed = 0;
    uint8_t* frameBuffer = nullptr;      // the renderer's width x height palette indices (not owned)
    int32_t* zBuffer = nullptr;          // owned, width x height
    float depthScale = 0.5f;             // +-0.5, the sign alternates frame by frame
    GfxSoftPalette* palette = nullptr;   // owned; attached to the primary surface

    uint8_t paletteEntries[1024] = {};   // red, green, blue, 0
    uint32_t paletteColours[256] = {};   // 0x00RRGGBB
    uint8_t nearestColour[65536] = {};   // index: 5-6-5 colour
    uint8_t nearestOpaque[65536] = {};   // the same over indices 1..255
    uint8_t blend[65536] = {};           // index: background * 256 + translucent texel

    bool fpuPushed = false;              // swc_Init pushed the control word and Shutdown has not popped it
    int32_t zBufferSize = 0;             // values in zBuffer
    int32_t restoreWaitMs = SWC_RESTORE_WAIT_MS; // between two rounds of surface recovery
};
extern SoftwareCoreState g_SoftCore;

// Takes the device's settings and capabilities, copies the fullscreen flag and the screen size,
// forgets the palette, sets single precision (pushing the control word once until swc_Shutdown) and
// allocates the Z-buffer (zeroed). A device that is not the software device gives no surfaces.
void swc_Init(TRenderDevice* device);
// Frees the Z-buffer, releases the palette, pops the control word.
void swc_Shutdown();

// The palette-table block for a palette asset: the cached block "<name>x" when the asset manager has
// one of the right size (and, when the palette is readable, of the same palette), otherwise built
// from the palette and written to the user folder's "assets" as the cache.
TBuffer swc_BuildPaletteTables(const char* paletteName);
// Builds the block from the 1,024 palette bytes alone (nothing read or written).
TBuffer swc_BuildPaletteBlock(const uint8_t* paletteBytes);
// Copies the five sections into the module state; false (tables unchanged) for a block of the wrong size.
bool swc_InstallPaletteTables(const TBuffer& block);
// Creates the display palette on first use, otherwise sets its 256 entries; attaches it to the primary.
void swc_ApplyPalette();

// 5-6-5 key of a 0xAARRGGBB colour (top 5, 6, 5 bits of red, green, blue).
constexpr uint32_t swc_Colour565(uint32_t argb)
{
    return ((argb >> 8) & 0xF800u) | ((argb >> 5) & 0x07E0u) | ((argb >> 3) & 0x001Fu);
}
// Texel encoders for textures (colours 0xAARRGGBB, image alpha 0..128 with 128 opaque).
// The nearest palette index over all entries.
uint8_t swc_NearestColour(uint32_t argb);
// The nearest over entries 1..255; alpha below 65 gives 0, the transparent texel.
uint8_t swc_NearestOpaqueColour(uint32_t argb);
// The translucent texel: alpha level (bits 6-7), red, green, blue levels (2 bits each), a level L
// standing for L x 85. Each channel's level is its value rounded to the nearest of 0, 85, 170, 255.
// Alpha level L blends the texel in at (L + 1) quarters: alpha 0..128 goes to the nearest of 32, 64,
// 96, 128 (16..47 gives 0, 112..128 gives 3); alpha below 16 gives texel 0, which leaves the pixel.
uint8_t swc_TranslucentTexel(uint32_t argb);

// Locks the back buffer for writing, retrying through swc_CheckResult; null without a back buffer.
void* swc_LockBackBuffer(int32_t& pitch);
void swc_UnlockBackBuffer();

// Flips (full screen) or blits into the window's client rectangle (windowed; nothing for a minimised
// or empty window). S_OK or the failure.
HRESULT swc_Present();
// After a failed display call: surface lost restores the surfaces; still drawing does nothing; any
// other failure is fatal ("DirectX error"). True when the call may be tried again, false when the
// program was asked to quit while the surfaces were being restored.
bool swc_CheckResult(HRESULT result);
// Restores lost surfaces, waiting while the display belongs to someone else. False when the program
// was asked to quit while waiting.
bool swc_RestoreSurfaces();

// The back buffer as a Targa file in memory; the byte count, 0 on failure (out untouched then).
int32_t swc_Screenshot(TBuffer& out);

// Diagnostics to the debug trace; the dump's text is also available on its own.
void swc_PixelFormatDump(const TPixelFormat& format);
TString swc_PixelFormatText(const TPixelFormat& format);
void dbg_DirectXError(HRESULT result);
