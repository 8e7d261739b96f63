/*
 * Keeps the software renderer's shared state and does the work around the drawing itself: depth
 * buffer, floating-point precision, palette tables, surface access, presenting and screenshots.
 * swc_Init fills g_SoftCore from the device; swc_BuildPaletteTables then yields a table block,
 * cached or computed, and swc_InstallPaletteTables copies it into the state, where
 * swc_ApplyPalette and the texel encoders read it. Surfaces and driver are fetched from the device
 * on each use, so a missing device shows up as a null pointer. Failed locks and unlocks pass
 * through swc_CheckResult, which allows another try, waits for lost surfaces or raises an error.
 */
#include "library/render/soft/SoftwareCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/foundation/fpu.h"
#include "library/render/soft/TRenderDevice_DD.h"
#include "platform/sys/SysClock.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/window/Window.h"

// Owns the depth buffer and the palette object, which swc_Shutdown frees. The device, its settings
// and its caps are borrowed.
SoftwareCoreState g_SoftCore;

namespace
{
// Screens beyond this side are refused as an allocation failure.
constexpr int32_t kMaxScreenSide = 8192;

// Sum of the absolute differences of red, green and blue, from 0 to 765, with the top byte
// ignored. Pure red against pure green gives 255 + 255 = 510.
uint32_t Distance(uint32_t a, uint32_t b)
{
    const int32_t dr = int32_t((a >> 16) & 0xFF) - int32_t((b >> 16) & 0xFF);
    const int32_t dg = int32_t((a >> 8) & 0xFF) - int32_t((b >> 8) & 0xFF);
    const int32_t db = int32_t(a & 0xFF) - int32_t(b & 0xFF);
    return uint32_t(std::abs(dr) + std::abs(dg) + std::abs(db));
}

void FreeZBuffer()
{
    delete[] g_SoftCore.zBuffer;
    g_SoftCore.zBuffer = nullptr;
    g_SoftCore.zBufferSize = 0;
}

void ReleasePalette()
{
    delete g_SoftCore.palette;
    g_SoftCore.palette = nullptr;
}

// The device keeps ownership. Callers fetch the pointer again on each attempt instead of holding
// it across a wait.
GfxSoftSurface* BackBuffer()
{
    return g_SoftCore.device ? g_SoftCore.device->m_pBackBuffer.get() : nullptr;
}

GfxSoftSurface* FrontBuffer()
{
    return g_SoftCore.device ? g_SoftCore.device->m_pFrontBuffer.get() : nullptr;
}

GfxSoftDriver* Driver()
{
    return g_SoftCore.device ? g_SoftCore.device->m_pDirectDraw7.get() : nullptr;
}

// Does not return, which is why functions with a result may end in a call to it without a return
// statement.
[[noreturn]] void DirectXFailure(HRESULT result)
{
    dbg_DirectXError(result);
    dbg_ThrowError("DirectX error");
}

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && sys_CompareNoCase(a.c_str(), b.c_str()) == 0;
}

// A cache file the program wrote that cannot be used is kept aside rather than lost.
void MoveCacheAside(const char* cacheName)
{
    if (!g_pAssetMgr)
        return;
    // Only what lies in the user folder is the program's own; the game folder is never written.
    const std::string found = g_pAssetMgr->FindPath(cacheName).c_str();
    if (found.empty())
        return;
    const std::string path = sys_ResolvePath(found.c_str());
    if (!sys_MoveAside(path.c_str()))
        dbg_Printf("Palette table cache \"%s\" could not be moved aside\n", path.c_str());
}

// Writes the block to the user folder's "assets" as the cache, and enters it in the user folder's
// source so that this run finds it too. A cache that cannot be written only costs the next start
// the time to build it again.
void WriteCache(const char* cacheName, const TBuffer& block)
{
    const std::string folder = sys_GetUserDir() + "/assets";
    const std::string path = folder + "/" + cacheName;
    // The atomic write keeps an interrupted run from leaving a partial cache under the final name.
    if (!sys_MakeDirs(folder.c_str()) ||
        !sys_WriteFileAtomic(path.c_str(), block.GetData(), size_t(block.Size())))
    {
        dbg_Printf("Palette table cache \"%s\" could not be written\n", path.c_str());
        return;
    }
    if (!g_pAssetMgr || !g_pAssetMgr->m_pHead)
        return;
    // The file is entered only when the first source in the list is the user folder itself; with
    // another source in front, the cache is written but not added to the index.
    AssetSource_Index* first = g_pAssetMgr->m_pHead->pSource;
    const TString userRoot = AssetMgr_FolderRoot(sys_GetUserDir().c_str());
    if (first && SameText(first->GetRoot().c_str(), userRoot.c_str()))
        g_pAssetMgr->AddFile((std::string("assets\\") + cacheName).c_str());
}
} // namespace

// --- Life cycle -------------------------------------------------------------------------------

void swc_Init(TRenderDevice* device)
{
    SoftwareCoreState& c = g_SoftCore;
    // A device of another type gives null here, while its settings and caps are still used below.
    c.device = dynamic_cast<TRenderDevice_DD*>(device);
    c.settings = device ? device->GetSettings() : nullptr;
    c.caps = device ? device->GetCaps() : nullptr;
    c.fullscreen = c.settings && c.settings->bFullScreen ? 1 : 0;
    const uint32_t w = c.settings ? c.settings->mode.width : 0;
    const uint32_t h = c.settings ? c.settings->mode.height : 0;
    // A palette made for a device before this one is not kept.
    ReleasePalette();
    // Initialising again on a mode change keeps the one saved control word.
    if (!c.fpuPushed)
    {
        fpu_PushControlWord();
        c.fpuPushed = true;
    }
    // Set on every call, also when the control word was already saved by an earlier one.
    fpu_SetPrecision(FPU_PRECISION_24);

    // The old buffer goes before the new size is examined, so a refused size cannot leave a buffer
    // behind that no longer matches the stored dimensions.
    FreeZBuffer();
    // The limit also keeps the 16.16 values in range: 8192 << 16 is 536,870,912, which fits a
    // signed 32-bit integer.
    if (w > uint32_t(kMaxScreenSide) || h > uint32_t(kMaxScreenSide))
    {
        c.width = c.height = c.widthFixed = c.heightFixed = 0;
        DBG_ABORT_TRACE("Couldn't allocate the Z-Buffer in software");
    }
    c.width = int32_t(w);
    c.height = int32_t(h);
    c.widthFixed = c.width << 16;
    c.heightFixed = c.height << 16;
    c.depthScale = 0.5f;
    const size_t count = size_t(w) * size_t(h);
    // With no settings or a zero side there is no buffer, and zBuffer stays null with size 0.
    if (count)
    {
        // The nothrow form turns a failed allocation into a null that the next test can report;
        // the parentheses clear every depth to 0.
        c.zBuffer = new (std::nothrow) int32_t[count]();
        if (!c.zBuffer)
            DBG_ABORT_TRACE("Couldn't allocate the Z-Buffer in software");
        c.zBufferSize = int32_t(count);
    }
}

void swc_Shutdown()
{
    SoftwareCoreState& c = g_SoftCore;
    FreeZBuffer();
    ReleasePalette();
    // The flag pairs each push with one pop, so calling this twice, or without swc_Init, does not
    // pop a control word that was not saved here.
    if (c.fpuPushed)
    {
        fpu_PopControlWord();
        c.fpuPushed = false;
    }
}

// --- Palette tables ---------------------------------------------------------------------------

TBuffer swc_BuildPaletteBlock(const uint8_t* paletteBytes)
{
    // paletteBytes must hold 256 groups of four bytes; the fourth byte of each is not read.
    TBuffer block(SWC_TABLE_BLOCK_SIZE);
    uint8_t* out = block.Lock();
    std::memset(out, 0, size_t(SWC_TABLE_BLOCK_SIZE));
    uint8_t* entries = out + SWC_ENTRIES_OFFSET;
    uint8_t* nearest = out + SWC_NEAREST_OFFSET;
    uint8_t* nearestOpaque = out + SWC_NEAREST_OPAQUE_OFFSET;
    uint8_t* blend = out + SWC_BLEND_OFFSET;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
    {
        const uint8_t* p = paletteBytes + 4 * i;
        // The word has red in bits 16 to 23 and blue in the low byte. File bytes 0x10, 0x20, 0x30
        // give 0x302010, stored as 0x30, 0x20, 0x10 in the entries and in file order in the
        // colours.
        const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        colours[i] = word;
        entries[4 * i + 0] = uint8_t(word >> 16);
        entries[4 * i + 1] = uint8_t(word >> 8);
        entries[4 * i + 2] = uint8_t(word);
        entries[4 * i + 3] = 0;
        uint8_t* c = out + SWC_COLOURS_OFFSET + 4 * i;
        c[0] = uint8_t(word);
        c[1] = uint8_t(word >> 8);
        c[2] = uint8_t(word >> 16);
        c[3] = 0;
    }
    // Covers every 5-6-5 colour, comparing each with the whole palette. That is about 16.7 million
    // distances, which is the work the cache saves.
    for (uint32_t h = 0; h < 65536; ++h)
    {
        // The dropped low bits are filled with zeros, so 0xFFFF stands for 0xF8FCF8 and lies 7 + 3
        // + 7 = 17 away from a white entry.
        const uint32_t colour = ((h >> 11) * 8) << 16 | (((h >> 5) & 63) * 4) << 8 | (h & 31) * 8;
        uint32_t best = Distance(colour, colours[0]), bestIndex = 0;
        // The opaque search leaves out index 0, which keyed textures use for the hole. Starting
        // from the largest distance makes entry 1 the first candidate.
        uint32_t bestOpaque = ~0u, bestOpaqueIndex = 1;
        for (uint32_t i = 1; i < 256; ++i)
        {
            const uint32_t d = Distance(colour, colours[i]);
            // The strict comparison lets the lowest index win when two entries are equally near.
            if (d < best)
            {
                best = d;
                bestIndex = i;
            }
            if (d < bestOpaque)
            {
                bestOpaque = d;
                bestOpaqueIndex = i;
            }
        }
        nearest[h] = uint8_t(bestIndex);
        nearestOpaque[h] = uint8_t(bestOpaqueIndex);
    }
    // Each row belongs to a background palette index and each column to a translucent texel, so a
    // drawn pixel is looked up at background * 256 + texel. This loop reads the nearest table and
    // therefore has to follow the one that fills it.
    for (uint32_t g = 0; g < 256; ++g)
    {
        const uint32_t B = colours[g];
        const uint32_t br = (B >> 16) & 0xFF, bg = (B >> 8) & 0xFF, bb = B & 0xFF;
        // Texel 0 keeps the background's own index, without a trip through the nearest table that
        // might pick another entry.
        blend[g * 256] = uint8_t(g);
        for (uint32_t t = 1; t < 256; ++t)
        {
            const uint32_t level = t >> 6;
            // Each two-bit channel is spread over the full range: 0, 85, 170 or 255.
            const uint32_t tr = ((t >> 4) & 3) * 85, tg = ((t >> 2) & 3) * 85, tb = (t & 3) * 85;
            // The level sets the texel's share of the mix: a quarter, a half, three quarters or
            // all of it. A channel of 255 over a background of 100 gives 138, 177, 216 and 255.
            auto mix = [level](uint32_t T, uint32_t Bc) -> uint32_t {
                switch (level)
                {
                case 0: return (T + 3 * Bc) / 4;
                case 1: return (T + Bc) / 2;
                case 2: return (3 * T + Bc) / 4;
                default: return T;
                }
            };
            const uint32_t r = mix(tr, br), gr = mix(tg, bg), b = mix(tb, bb);
            blend[g * 256 + t] = nearest[(r >> 3) << 11 | (gr >> 2) << 5 | (b >> 3)];
        }
    }
    block.Unlock();
    return block;
}

TBuffer swc_BuildPaletteTables(const char* paletteName)
{
    if (!paletteName || !*paletteName)
        dbg_ThrowError("No palette named for the software renderer\n");
    const std::string cacheName = std::string(paletteName) + "x";

    TBuffer palette;
    // The palette may be absent at this point, because a cache of the right size is enough on its
    // own.
    const bool havePalette = g_pAssetMgr && g_pAssetMgr->TryGet(paletteName, palette);
    // A short palette is refused before the comparison with the cache reads its bytes.
    if (havePalette && palette.Size() < SWC_PALETTE_FILE_SIZE)
        dbg_ThrowError("Palette \"%s\" holds %d bytes, not %d\n", paletteName, palette.Size(), SWC_PALETTE_FILE_SIZE);

    TBuffer cached;
    if (g_pAssetMgr && g_pAssetMgr->TryGet(cacheName.c_str(), cached))
    {
        if (cached.Size() != SWC_TABLE_BLOCK_SIZE)
        {
            dbg_Printf("Palette table cache \"%s\" holds %d bytes, not %d: built again\n", cacheName.c_str(),
                       cached.Size(), SWC_TABLE_BLOCK_SIZE);
            MoveCacheAside(cacheName.c_str());
        }
        else if (!havePalette)
            return cached;
        else
        {
            // A cache made from another palette would colour everything wrongly for good.
            const uint8_t* p = palette.GetData();
            // Comparing the stored colours is enough, since the other tables in the block are all
            // computed from them. The fourth byte must be 0 because that is what
            // swc_BuildPaletteBlock writes there.
            const uint8_t* colours = cached.GetData() + SWC_COLOURS_OFFSET;
            bool same = true;
            for (int i = 0; i < 256 && same; ++i)
                same = colours[4 * i] == p[4 * i] && colours[4 * i + 1] == p[4 * i + 1] &&
                       colours[4 * i + 2] == p[4 * i + 2] && colours[4 * i + 3] == 0;
            if (same)
                return cached;
            // This cache is not moved aside; WriteCache below stores the new block under the same
            // name.
            dbg_Printf("Palette table cache \"%s\" was made from another palette: built again\n", cacheName.c_str());
        }
    }

    if (!havePalette)
        palette = GetAsset(paletteName); // raises the asset manager's error for a missing palette
    // Needed for a palette that has just come from GetAsset, which the earlier size check did not
    // see.
    if (palette.Size() < SWC_PALETTE_FILE_SIZE)
        dbg_ThrowError("Palette \"%s\" holds %d bytes, not %d\n", paletteName, palette.Size(), SWC_PALETTE_FILE_SIZE);
    TBuffer block = swc_BuildPaletteBlock(palette.GetData());
    WriteCache(cacheName.c_str(), block);
    return block;
}

bool swc_InstallPaletteTables(const TBuffer& block)
{
    // Checked before anything is copied, so a refused block leaves the installed tables as they
    // were.
    if (block.Size() != SWC_TABLE_BLOCK_SIZE || !block.GetData())
    {
        dbg_Printf("Palette tables of %d bytes refused (%d expected)\n", block.Size(), SWC_TABLE_BLOCK_SIZE);
        return false;
    }
    SoftwareCoreState& c = g_SoftCore;
    const uint8_t* p = block.GetData();
    std::memcpy(c.paletteEntries, p + SWC_ENTRIES_OFFSET, sizeof(c.paletteEntries));
    for (int i = 0; i < 256; ++i)
    {
        const uint8_t* w = p + SWC_COLOURS_OFFSET + 4 * i;
        // Putting the word together byte by byte gives the same value whatever the machine's byte
        // order.
        c.paletteColours[i] = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
    }
    std::memcpy(c.nearestColour, p + SWC_NEAREST_OFFSET, sizeof(c.nearestColour));
    std::memcpy(c.nearestOpaque, p + SWC_NEAREST_OPAQUE_OFFSET, sizeof(c.nearestOpaque));
    std::memcpy(c.blend, p + SWC_BLEND_OFFSET, sizeof(c.blend));
    return true;
}

void swc_ApplyPalette()
{
    SoftwareCoreState& c = g_SoftCore;
    GfxSoftDriver* driver = Driver();
    GfxSoftSurface* front = FrontBuffer();
    if (!driver || !front)
    {
        dbg_Trace("palette create failed");
        return;
    }
    GfxResult result = GfxResult::Ok;
    // The palette object is created once and then updated in place. swc_InstallPaletteTables alone
    // changes nothing on the display; this function passes the entries on.
    if (!c.palette)
    {
        std::unique_ptr<GfxSoftPalette> palette = driver->CreatePalette(c.paletteEntries, result);
        if (!palette || !gfx_Succeeded(result))
        {
            dbg_Trace("palette create failed");
            return;
        }
        // The state takes over ownership here, and ReleasePalette deletes the object later.
        c.palette = palette.release();
    }
    else if (!gfx_Succeeded(c.palette->SetEntries(0, 256, c.paletteEntries)))
    {
        dbg_Trace("palette set entries failed");
        return;
    }
    // Bound on every call, whether the palette was just created or only updated.
    if (!gfx_Succeeded(front->SetPalette(c.palette)))
        dbg_Trace("palette bind failed");
}

// --- Texel encoders ---------------------------------------------------------------------------

uint8_t swc_NearestColour(uint32_t argb)
{
    return g_SoftCore.nearestColour[swc_Colour565(argb)];
}

uint8_t swc_NearestOpaqueColour(uint32_t argb)
{
    // On the 0..128 alpha scale, 64 is still the hole and 65 is solid. The table used for solid
    // pixels holds no 0, so a solid pixel cannot turn into a hole.
    if ((argb >> 24) < 65)
        return 0;
    return g_SoftCore.nearestOpaque[swc_Colour565(argb)];
}

uint8_t swc_TranslucentTexel(uint32_t argb)
{
    const uint32_t alpha = argb >> 24;
    // Also protects the subtraction below: an alpha of 15 would give 0 - 1 and wrap around.
    if (alpha < 16)
        return 0;
    // Alpha 16 to 47 gives level 0, 48 to 79 level 1, 80 to 111 level 2 and 112 upward level 3.
    // The clamp matters from 144 on, beyond the usual 0..128 scale.
    uint32_t level = (alpha + 16) / 32 - 1;
    if (level > 3)
        level = 3;
    // Rounds each channel to the nearest multiple of 85: 42 becomes 0, 43 becomes 1, 128 becomes 2
    // and 255 becomes 3. With alpha 64, the colour 255, 128, 0 packs to 64 + 48 + 8 + 0 = 120.
    const uint32_t r = (((argb >> 16) & 0xFF) + 42) / 85;
    const uint32_t g = (((argb >> 8) & 0xFF) + 42) / 85;
    const uint32_t b = ((argb & 0xFF) + 42) / 85;
    return uint8_t(level << 6 | r << 4 | g << 2 | b);
}

// --- Locking and presenting -------------------------------------------------------------------

void* swc_LockBackBuffer(int32_t& pitch)
{
    // Pitch stays 0 whenever null is returned. Callers must test the pointer, because having no
    // back buffer or a quit request ends the call without raising an error.
    pitch = 0;
    for (int attempt = 0; attempt < SWC_LOCK_ATTEMPTS; ++attempt)
    {
        // Fetched inside the loop because swc_CheckResult may pump window events while it waits
        // for lost surfaces, and the device may have changed by then.
        GfxSoftSurface* back = BackBuffer();
        if (!back)
            return nullptr;
        GfxSoftLock lock;
        const GfxResult r = back->Lock(GFX_LOCK_WRITEONLY | GFXSOFT_LOCK_WAIT, lock);
        if (gfx_Succeeded(r))
        {
            pitch = lock.pitch;
            return lock.bits;
        }
        if (!swc_CheckResult(HResultFromGfx(r)))
            return nullptr;
    }
    // Reached when every attempt ended in a result that allowed another try.
    DirectXFailure(SWC_STILLDRAWING);
}

void swc_UnlockBackBuffer()
{
    for (int attempt = 0; attempt < SWC_LOCK_ATTEMPTS; ++attempt)
    {
        GfxSoftSurface* back = BackBuffer();
        if (!back)
            return;
        const GfxResult r = back->Unlock();
        if (gfx_Succeeded(r))
            return;
        // False means the program was asked to quit while waiting for the surfaces, so the unlock
        // is given up.
        if (!swc_CheckResult(HResultFromGfx(r)))
            return;
    }
    DirectXFailure(SWC_STILLDRAWING);
}

HRESULT swc_Present()
{
    SoftwareCoreState& c = g_SoftCore;
    GfxSoftSurface* front = FrontBuffer();
    GfxSoftSurface* back = BackBuffer();
    GfxSoftDriver* driver = Driver();
    // Nothing to show on: there is no display to present to.
    if (!front || !back || !driver)
        return S_OK;
    // Full screen swaps the surfaces and needs no window rectangle; the rest of the function
    // serves windowed mode.
    if (c.fullscreen)
        return HResultFromGfx(front->Flip(true));

    WndWindow* window = c.settings ? static_cast<WndWindow*>(c.settings->hWnd) : nullptr;
    GfxRect client;
    bool minimised = false;
    const GfxResult r = driver->GetClientRect(window, client, minimised);
    if (!gfx_Succeeded(r))
        return HResultFromGfx(r);
    // A window with no visible area counts as a successful present, so the caller sees no error
    // while it is minimised.
    if (minimised || client.width <= 0 || client.height <= 0)
        return S_OK;
    // The windowed primary is addressed in the window's client coordinates.
    GfxResult blit = GfxResult::StillDrawing;
    // Only a busy result is tried again. A lost surface or another failure is returned for the
    // caller to handle, as this function does not call swc_CheckResult.
    for (int attempt = 0; attempt < SWC_BLIT_ATTEMPTS && blit == GfxResult::StillDrawing; ++attempt)
        blit = front->Blit(&client, back, nullptr, true);
    return HResultFromGfx(blit);
}

// True tells the caller to carry on or try again, and false that a quit was requested during the
// wait. Results other than success, busy and lost surface raise an error and do not return.
bool swc_CheckResult(HRESULT result)
{
    if (SUCCEEDED(result) || result == SWC_STILLDRAWING)
        return true;
    if (result == SWC_SURFACELOST)
        return swc_RestoreSurfaces();
    DirectXFailure(result);
}

bool swc_RestoreSurfaces()
{
    SoftwareCoreState& c = g_SoftCore;
    // Counts only rounds in which the display could be used. While the cooperative level test
    // fails in windowed mode, the wait has no limit except a quit request.
    int ownedRounds = 0;
    for (;;)
    {
        GfxSoftDriver* driver = Driver();
        GfxSoftSurface* front = FrontBuffer();
        GfxSoftSurface* back = BackBuffer();
        if (!driver || !front)
            return true; // nothing left to restore
        const bool proceed = c.fullscreen || gfx_Succeeded(driver->TestCooperativeLevel());
        if (proceed)
        {
            if (front->IsLost() == GfxResult::SurfaceLost)
                front->Restore();
            // In full screen the back buffer is neither restored nor tested separately here; the
            // front surface decides.
            if (!c.fullscreen && back && back->IsLost() == GfxResult::SurfaceLost)
                back->Restore();
            // The surfaces are asked again after Restore, so the outcome rests on their actual
            // state and not on what Restore returned.
            const bool frontBack = front->IsLost() == GfxResult::Ok;
            const bool backBack = c.fullscreen || !back || back->IsLost() == GfxResult::Ok;
            if (frontBack && backBack)
                return true;
            // The display is ours and still nothing comes back: waiting longer will not help.
            if (++ownedRounds >= SWC_RESTORE_MAX_OWNED_ROUNDS)
                DirectXFailure(SWC_SURFACELOST);
        }
        // Events must keep flowing during the wait: they keep the window responding and are how a
        // quit request gets noticed.
        wnd_PumpEvents();
        if (wnd_QuitRequested())
            return false;
        // A negative wait is taken as 0, since the conversion to unsigned would otherwise make it
        // enormous.
        sys_Sleep(uint32_t(c.restoreWaitMs > 0 ? c.restoreWaitMs : 0));
    }
}

// --- Screenshot -------------------------------------------------------------------------------

int32_t swc_Screenshot(TBuffer& out)
{
    // Returns the file size in bytes, or 0 on failure with out left unchanged.
    GfxSoftSurface* back = BackBuffer();
    if (!back)
        return 0;
    GfxSoftLock lock;
    if (!gfx_Succeeded(back->Lock(GFX_LOCK_READONLY | GFXSOFT_LOCK_WAIT, lock)))
        return 0;
    const GfxSoftPixelFormat& f = lock.format;
    const bool palettised = (f.flags & GFXSOFT_PIXEL_PALETTE8) != 0 && f.bitCount == 8;
    // Bytes per pixel in the file. Palettised screens are written as 24-bit colour, so one source
    // byte becomes three.
    const uint32_t B = palettised ? 3 : f.bitCount / 8;
    const uint32_t w = lock.width, h = lock.height;
    // The extra 44 bytes are the 18-byte header and the 26-byte trailer, so a 640 x 480 palettised
    // screen gives 921,600 + 44 = 921,644. The 64-bit sum lets the check below see a size that
    // would not fit 32 bits.
    const uint64_t size = uint64_t(B) * w * h + 44;
    // The header stores each side in 16 bits and TBuffer takes a signed 32-bit size, hence the
    // upper limits. The pitch must cover a full row, or the copy would read beyond it.
    if (!lock.bits || B < 2 || B > 4 || w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF || size > 0x7FFFFFFFull ||
        uint64_t(lock.pitch) < uint64_t(w) * (palettised ? 1 : B))
    {
        // The surface is already locked at this point, so this early exit has to unlock it as
        // well.
        back->Unlock();
        return 0;
    }

    TBuffer file{int32_t(size)};
    uint8_t* p = file.Lock();
    std::memset(p, 0, size_t(size));
    p[2] = 2; // uncompressed true colour
    p[12] = uint8_t(w);
    p[13] = uint8_t(w >> 8);
    p[14] = uint8_t(h);
    p[15] = uint8_t(h >> 8);
    p[16] = uint8_t(B * 8);
    // After the pixel loops dst stands at the trailer. Its first eight bytes stay 0 from the
    // memset, the 17-character signature follows, and the last byte, also 0, ends it: 8 + 17 + 1 =
    // 26.
    uint8_t* dst = p + 18;

    enum class Conversion
    {
        Palette,
        From565,
        Copy,
        SwapRedBlue,
        Zero,
    };
    // Masks that match none of the cases below leave the cleared pixels, so the result is a black
    // image of the right size.
    Conversion conversion = Conversion::Zero;
    if (palettised)
        conversion = Conversion::Palette;
    else if (B == 2 && f.redMask == 0xF800 && f.greenMask == 0x07E0 && f.blueMask == 0x001F)
        conversion = Conversion::From565;
    else if (B == 2 && f.redMask == 0x7C00 && f.greenMask == 0x03E0 && f.blueMask == 0x001F)
        conversion = Conversion::Copy;
    else if (B >= 3 && f.redMask == 0x00FF0000)
        conversion = Conversion::Copy;
    else if (B >= 3 && f.redMask == 0x000000FF && f.blueMask == 0x00FF0000)
        conversion = Conversion::SwapRedBlue;

    const uint8_t* entries = g_SoftCore.paletteEntries;
    const uint8_t* bits = static_cast<const uint8_t*>(lock.bits);
    for (uint32_t row = 0; row < h; ++row)
    {
        // Rows are taken from the bottom up, because the header's zero descriptor byte places the
        // image's origin at the lower left.
        const uint8_t* src = bits + int64_t(h - 1 - row) * lock.pitch;
        for (uint32_t x = 0; x < w; ++x, dst += B)
        {
            switch (conversion)
            {
            case Conversion::Palette:
            {
                // The entries are stored red, green, blue, while Targa wants blue first.
                const uint8_t* e = entries + 4 * src[x];
                dst[0] = e[2];
                dst[1] = e[1];
                dst[2] = e[0];
                break;
            }
            case Conversion::From565:
            {
                const uint32_t v = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
                // Targa's 16-bit pixels are 5-5-5, so red and green move down one bit and green
                // loses its lowest. Pure green 0x07E0 becomes 0x03E0.
                const uint32_t v555 = ((v >> 1) & 0x7FE0) | (v & 0x001F);
                dst[0] = uint8_t(v555);
                dst[1] = uint8_t(v555 >> 8);
                break;
            }
            case Conversion::Copy:
                std::memcpy(dst, src + size_t(x) * B, B);
                break;
            case Conversion::SwapRedBlue:
                std::memcpy(dst, src + size_t(x) * B, B);
                std::swap(dst[0], dst[2]);
                break;
            case Conversion::Zero:
                break;
            }
        }
    }
    back->Unlock();
    // Trailer: no extension area, no developer directory, the signature.
    std::memcpy(dst + 8, "TRUEVISION-XFILE.", 17);
    file.Unlock();
    out = file;
    return int32_t(size);
}

// --- Diagnostics ------------------------------------------------------------------------------

TString swc_PixelFormatText(const TPixelFormat& format)
{
    std::string text = "           PIXEL FORMAT FLAGS\n";
    text += std::string(80, '-') + "\n";
    struct Flag
    {
        const char* name;
        uint32_t bit; // 0: a flag formats here never carry
    };
    static const Flag flags[] = {
        {"DDPF_ALPHA", 0},
        {"DDPF_ALPHAPIXELS", PIXFMT_ALPHAPIXELS},
        {"DDPF_ALPHAPREMULT", 0},
        {"DDPF_BUMPLUMINANCE", PIXFMT_BUMPLUMINANCE},
        {"DDPF_BUMPDUDV", PIXFMT_BUMPDUDV},
        {"DDPF_COMPRESSED", 0},
        {"DDPF_FOURCC", PIXFMT_FOURCC},
        {"DDPF_LUMINANCE", 0},
        {"DDPF_PALETTEINDEXED1", PIXFMT_PALETTEINDEXED1},
        {"DDPF_PALETTEINDEXED2", PIXFMT_PALETTEINDEXED2},
        {"DDPF_PALETTEINDEXED4", PIXFMT_PALETTEINDEXED4},
        {"DDPF_PALETTEINDEXED8", PIXFMT_PALETTEINDEXED8},
        {"DDPF_PALETTEINDEXEDTO8", 0},
        {"DDPF_RGB", PIXFMT_RGB},
        {"DDPF_RGBTOYUV", 0},
        {"DDPF_STENCILBUFFER", PIXFMT_STENCILBUFFER},
        {"DDPF_YUV", 0},
        {"DDPF_ZBUFFER", PIXFMT_ZBUFFER},
        {"DDPF_ZPIXELS", PIXFMT_ZPIXELS},
    };
    for (const Flag& flag : flags)
    {
        // Flags listed with bit 0 are printed as not set, so the text shows the full list of names
        // for every format.
        const bool set = flag.bit && (format.flags & flag.bit);
        text += TString::Format("    [%s]    %s\n", set ? "X" : ".", flag.name).c_str();
    }
    // The bit count and masks are printed for RGB formats alone; for others the text ends after
    // the flag list.
    if (format.flags & PIXFMT_RGB)
    {
        text += TString::Format("RGB Bit count = %d\n", int(format.bitCount)).c_str();
        text += TString::Format("Red Mask   = 0x%08x\n", format.redMask).c_str();
        text += TString::Format("Green Mask = 0x%08x\n", format.greenMask).c_str();
        text += TString::Format("Blue Mask  = 0x%08x\n", format.blueMask).c_str();
        text += TString::Format("Alpha Mask = 0x%08x\n", format.alphaMask).c_str();
    }
    return TString(text.c_str());
}

void swc_PixelFormatDump(const TPixelFormat& format)
{
    // The text is passed as an argument and not as the format, so a percent sign in it would not
    // be interpreted.
    dbg_Trace("%s", swc_PixelFormatText(format).c_str());
}

void dbg_DirectXError(HRESULT result)
{
    // Only writes a trace line and returns; DirectXFailure is the one that goes on to raise the
    // error.
    dbg_Trace("DirectX error 0x%08x (%s)\n", uint32_t(result), gfx_ResultName(GfxFromHResult(result)));
}
