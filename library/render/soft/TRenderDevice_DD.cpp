/*
 * Opens a display driver, sets the display up, builds the surfaces the software renderer draws
 * into and shows, and keeps a text profile of the result. Create copies the settings and walks the
 * drivers; EnumCreateDriver takes the first that matches and runs the steps in order: open,
 * identify, capabilities, mode or cooperative level, colour buffers, video memory. The steps share
 * m_Settings, which some of them change, and m_DisplayModes, whose indices SetDisplayMode takes.
 * Surfaces and clipper come from the driver, so the release code drops the driver last.
 * SaveDescription and LoadDescription must agree line for line.
 */
#include "library/render/soft/TRenderDevice_DD.h"

#include <vector>

#include "library/foundation/dbg.h"
#include "platform/window/Window.h"

namespace
{
void Fail(const char* text)
{
    dbg_MessageBox(text, DDDEV_COLOUR_BUFFERS_CAPTION, D3DDEV_MESSAGEBOX_STYLE);
}
} // namespace

TRenderDevice_DD::TRenderDevice_DD() : m_bDriverFound(false), m_bCreateFailed(false)
{
    m_Caps = DefaultCaps();
}

TRenderDevice_DD::~TRenderDevice_DD()
{
    // Needed although the members are smart pointers: left to themselves they would go in reverse
    // order of declaration, which destroys the driver before the surfaces and the clipper made
    // from it.
    ReleaseObjects();
}

TDeviceCaps TRenderDevice_DD::DefaultCaps()
{
    // The braces zero the fields not set below, so the device flags and video memory start at 0
    // until QueryCapabilities fills them in.
    TDeviceCaps caps{};
    caps.minTextureWidth = 1;
    caps.minTextureHeight = 1;
    caps.maxTextureWidth = 1024;
    caps.maxTextureHeight = 1024;
    caps.textureUnits = 1;
    caps.blendStages = 1;
    return caps;
}

bool TRenderDevice_DD::KeepsMode(const GfxSoftMode& mode)
{
    const GfxSoftPixelFormat& f = mode.format;
    // The RGB flag is required of palettised modes too, so an 8-bit mode passes only with both
    // flags set.
    if (!(f.flags & GFXSOFT_PIXEL_RGB))
        return false;
    // The palette flag decides the branch before the depth is looked at: 320 x 240 passes at 8
    // bits with a palette, but is refused at 16 bits.
    if (f.flags & GFXSOFT_PIXEL_PALETTE8)
        return f.bitCount == 8 && ((mode.width == 640 && mode.height == 480) || (mode.width == 320 && mode.height == 240));
    return f.bitCount == 16 && mode.width == 640 && mode.height == 480;
}

TDisplayMode* TRenderDevice_DD::GetDisplayMode(uint32_t index)
{
    return index < m_DisplayModes.Count() ? m_DisplayModes.At(index) : nullptr;
}

// --- Creation ---------------------------------------------------------------------------------

HRESULT TRenderDevice_DD::Create(const TDeviceSettings& settings)
{
    // The record of this device ends with the driver; the device identity is not its business.
    const TGuid keptDevice = m_Settings.deviceGuid;
    // A working copy that creation may alter: a window forces nBuffers to 2, and a driver that
    // cannot render windowed sets bFullScreen. Read m_Settings afterwards, not the caller's
    // structure.
    m_Settings = settings;
    m_Settings.deviceGuid = keptDevice;

    m_bDriverFound = m_bCreateFailed = false;
    std::vector<GfxDriverDesc> drivers;
    if (gfx_Succeeded(gfx_SoftBackend().EnumerateDrivers(drivers)))
    {
        for (const GfxDriverDesc& driver : drivers)
            if (!EnumCreateDriver(driver))
                break;
    }
    // All three are checked because an empty or failed enumeration leaves both flags false, which
    // alone would not tell success from nothing found.
    if (m_bDriverFound && !m_bCreateFailed && IsLive())
        return S_OK;
    ReleaseObjects();
    return E_FAIL;
}

bool TRenderDevice_DD::EnumCreateDriver(const GfxDriverDesc& driver)
{
    // Only the primary driver comes without an identity, and it is always taken.
    if (!driver.guid.IsZero() && !GuidEqual(GuidFromGfx(driver.guid), m_Settings.driverGuid))
        return true;
    // From here on every path returns false: the first driver taken ends the enumeration, and its
    // failure is not followed by a try with the next one.
    m_bDriverFound = true;
    SetText(m_DriverName, driver.name.c_str());
    SetText(m_DriverDescription, driver.description.c_str());

    // Doubles as the error state: once it is set, the later steps are skipped and control falls
    // through to the common clean-up at the end.
    const char* failure = nullptr;
    bool modeSet = false;
    GfxResult result = GfxResult::Ok;
    m_pDirectDraw7 = gfx_SoftBackend().OpenDriver(driver.guid, result);
    if (!m_pDirectDraw7 || !gfx_Succeeded(result))
    {
        // Also drops a driver that was handed over together with a failing result.
        m_pDirectDraw7.reset();
        failure = "FAILED: DirectDrawCreateEx";
    }
    if (!failure)
    {
        GfxDriverIdentifier identifier;
        if (!gfx_Succeeded(m_pDirectDraw7->GetIdentifier(identifier)))
            failure = "FAILED: IDirectDraw7->GetDeviceIdentifier";
        else
            m_DriverId = FoldGuid(GuidFromGfx(identifier.identifier));
    }
    if (!failure)
    {
        m_HardwareCaps = GfxSoftDriverCaps{};
        m_EmulationCaps = GfxSoftDriverCaps{};
        if (!gfx_Succeeded(m_pDirectDraw7->GetCaps(m_HardwareCaps, m_EmulationCaps)))
            failure = "FAILED: IDirectDraw7->GetCaps";
    }
    if (!failure)
    {
        if (m_Settings.bFullScreen)
        {
            // The order matters: the query fills the list that is searched, the index found is
            // only good for that list, and the exclusive level taken by SetDisplayMode comes
            // before the flipping chain is created.
            int32_t mode = -1;
            if (FAILED(QueryDisplayModes()))
                failure = "FAILED: QueryDisplayModes";
            else if ((mode = FindDisplayMode(m_Settings.mode)) < 0)
                failure = "FAILED: FindDisplayMode";
            else if (FAILED(SetDisplayMode(uint32_t(mode))))
                failure = "FAILED: SetDisplayMode";
            else
                modeSet = true;
        }
        else if (!gfx_Succeeded(m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Normal)))
            failure = "FAILED: m_pDirectDraw7->SetCooperativeLevel";
    }
    if (!failure && FAILED(CreateColourBuffers()))
        failure = "FAILED: CreateColourBuffers";
    if (!failure && FAILED(QueryCapabilities()))
        failure = "FAILED: QueryCapabilities";
    if (!failure)
        return false;

    // No box of its own: only the colour buffers show theirs.
    dbg_Printf("TRenderDevice_DD::EnumCreateDriver %s\n", failure);
    // Buffers first, then the display mode, then the driver, because RestoreDisplayMode does
    // nothing once the driver is gone. The mode is put back only if this call had set it.
    ReleaseColourBuffers();
    if (modeSet)
        RestoreDisplayMode();
    m_pDirectDraw7.reset();
    m_bCreateFailed = true;
    return false;
}

HRESULT TRenderDevice_DD::QueryDisplayModes()
{
    // Cleared before any check, so a failed query leaves an empty list rather than the modes of an
    // earlier driver.
    m_DisplayModes.Clear();
    if (!m_pDirectDraw7)
        return HR_INVALIDCALL;
    std::vector<GfxSoftMode> modes;
    const GfxResult result = m_pDirectDraw7->EnumerateDisplayModes(modes);
    if (!gfx_Succeeded(result))
        return HResultFromGfx(result);
    for (const GfxSoftMode& m : modes)
        if (KeepsMode(m))
            m_DisplayModes.Append(TDisplayMode{m.width, m.height, m.format.bitCount, m.refresh});
    return S_OK;
}

HRESULT TRenderDevice_DD::CreateColourBuffers()
{
    // Starting from nothing lets the step be repeated on a live device. The driver itself is kept.
    ReleaseColourBuffers();
    if (!m_pDirectDraw7)
        return HR_INVALIDCALL;

    const bool fullScreen = m_Settings.bFullScreen != 0;
    const char* failure = nullptr;
    GfxResult result = GfxResult::Ok;
    if (fullScreen && m_Settings.nBuffers <= 1)
    {
        // A flipping chain without a back buffer leaves nothing to draw into.
        failure = "FAILED: m_pFrontBuffer->GetAttachedSurface";
        // Set by hand because no display call has failed here; the exit below turns it into the
        // returned code.
        result = GfxResult::NotFound;
    }
    if (!failure)
    {
        GfxSoftSurfaceDesc primary;
        primary.caps = GFXSOFT_SURFACE_PRIMARY;
        if (fullScreen)
        {
            primary.caps |= GFXSOFT_SURFACE_FLIP;
            // The count leaves out the front buffer: nBuffers of 3 asks for 2 back buffers. The
            // check above keeps it at 1 or more.
            primary.backBufferCount = m_Settings.nBuffers - 1;
        }
        m_pFrontBuffer = m_pDirectDraw7->CreateSurface(primary, result);
        if (!m_pFrontBuffer || !gfx_Succeeded(result))
            failure = "FAILED: m_pDirectDraw7->CreateSurface";
    }
    if (!failure && fullScreen)
    {
        // In full screen the back buffer belongs to the front buffer's chain and is fetched from
        // it, not created on its own.
        m_pBackBuffer = m_pFrontBuffer->GetAttachedBackBuffer(result);
        if (!m_pBackBuffer || !gfx_Succeeded(result))
            failure = "FAILED: m_pFrontBuffer->GetAttachedSurface";
    }
    else if (!failure)
    {
        // A window has no chain, just the primary and one offscreen surface of the mode's size and
        // depth, so the count is corrected to what exists.
        m_Settings.nBuffers = 2;
        GfxSoftSurfaceDesc back;
        back.caps = GFXSOFT_SURFACE_OFFSCREEN | GFXSOFT_SURFACE_VIDEOMEMORY;
        back.width = m_Settings.mode.width;
        back.height = m_Settings.mode.height;
        back.bits = m_Settings.mode.bits;
        m_pBackBuffer = m_pDirectDraw7->CreateSurface(back, result);
        if (!m_pBackBuffer || !gfx_Succeeded(result))
            failure = "FAILED: m_pDirectDraw7->CreateSurface";
        if (!failure)
        {
            m_pClipper = m_pDirectDraw7->CreateClipper(result);
            if (!m_pClipper || !gfx_Succeeded(result))
                failure = "FAILED: m_pDirectDraw7->CreateClipper";
        }
        if (!failure && !gfx_Succeeded(result = m_pClipper->SetWindow(GetWindow())))
            failure = "FAILED: m_pClipper->SetHWnd";
        // Comes last, when the clipper already knows its window, so that drawing to the primary is
        // limited to that window.
        if (!failure && !gfx_Succeeded(result = m_pFrontBuffer->SetClipper(m_pClipper.get())))
            failure = "FAILED: m_pFrontBuffer->SetClipper";
    }
    if (!failure)
        return S_OK;
    Fail(failure);
    ReleaseColourBuffers();
    // A step can yield a null object with a success code; E_FAIL then keeps the failure from being
    // returned as success.
    return gfx_Succeeded(result) ? E_FAIL : HResultFromGfx(result);
}

HRESULT TRenderDevice_DD::QueryCapabilities()
{
    if (m_HardwareCaps.canRenderWindowed)
        m_Caps.deviceFlags |= DEVCAP_WINDOWED;
    else
        m_Settings.bFullScreen = 1;
    // Failing to read the memory is not an error: both figures become 0 and creation goes on. The
    // field named reserved receives the free amount.
    uint32_t total = 0, free = 0;
    if (m_pDirectDraw7 && gfx_Succeeded(m_pDirectDraw7->GetAvailableVideoMemory(total, free)))
    {
        m_Caps.videoMemory = total;
        m_Caps.reserved = free;
    }
    else
        m_Caps.videoMemory = m_Caps.reserved = 0;
    return S_OK;
}

// --- Display modes ----------------------------------------------------------------------------

HRESULT TRenderDevice_DD::SetDisplayMode(uint32_t modeIndex)
{
    if (!wnd_IsWindow(GetWindow()))
        return HR_INVALIDCALL;
    // Negative, so FAILED is true for it: a windowed device never changes the display mode.
    if (!m_Settings.bFullScreen)
        return -1;
    if (!m_pDirectDraw7 || modeIndex >= m_DisplayModes.Count())
        return HR_INVALIDCALL;
    GfxResult result = m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Exclusive);
    // A display that is already exclusive counts as success, which allows a second mode change
    // without leaving full screen.
    if (!gfx_Succeeded(result) && result != GfxResult::ExclusiveModeAlreadySet)
        return HResultFromGfx(result);
    const TDisplayMode* m = m_DisplayModes.Get(modeIndex);
    result = m_pDirectDraw7->SetDisplayMode(m->width, m->height, m->bits, m->refresh);
    if (!gfx_Succeeded(result))
    {
        // Gives up the exclusive level just taken, so a refused mode does not leave the window
        // holding the display.
        m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Normal);
        return HResultFromGfx(result);
    }
    return S_OK;
}

HRESULT TRenderDevice_DD::RestoreDisplayMode()
{
    if (!m_pDirectDraw7)
        return S_OK;
    const GfxResult result = m_pDirectDraw7->RestoreDisplayMode();
    // The level drops to normal even if the mode could not be restored, but the value returned
    // reports the restoration alone.
    if (wnd_IsWindow(GetWindow()))
        m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Normal);
    return HResultFromGfx(result);
}

// --- Release ----------------------------------------------------------------------------------

void TRenderDevice_DD::ReleaseColourBuffers()
{
    // The front buffer was given the clipper as a bare pointer, so it is detached while both still
    // exist.
    if (m_pFrontBuffer && m_pClipper)
        m_pFrontBuffer->SetClipper(nullptr);
    m_pClipper.reset();
    m_pBackBuffer.reset();
    m_pFrontBuffer.reset();
}

void TRenderDevice_DD::Release()
{
    ClearDescription();
    m_Caps = DefaultCaps();
    m_HardwareCaps = GfxSoftDriverCaps{};
    m_EmulationCaps = GfxSoftDriverCaps{};
    m_DriverId = 0;
    ReleaseObjects();
}

void TRenderDevice_DD::ReleaseObjects()
{
    m_pClipper.reset();
    m_pBackBuffer.reset();
    m_pFrontBuffer.reset();
    m_pDirectDraw7.reset();
}

// --- Profile block ----------------------------------------------------------------------------

HRESULT TRenderDevice_DD::SaveDescription(FILE* file)
{
    if (!file)
        return E_FAIL;
    // The identity is written in hexadecimal and must be read back with %x. A line added or moved
    // here needs the same change in LoadDescription.
    std::fprintf(file, "%x\n", m_DriverId);
    WriteProfileText(file, m_DriverName);
    WriteProfileText(file, m_DriverDescription);
    WriteProfileCaps(file);
    WriteProfileModes(file);
    WriteProfileScreen(file);
    std::fprintf(file, "%u\n", m_Settings.textureQuality);
    // The stream's error flag is sticky, so one test at the end covers the writes above.
    return std::ferror(file) ? E_FAIL : S_OK;
}

HRESULT TRenderDevice_DD::LoadDescription(FILE* file)
{
    if (!file)
        return E_FAIL;
    // Read into scratch fields first, so that a damaged block changes nothing.
    uint32_t driverId = 0;
    char name[DEVICE_TEXT_MAX + 1] = {};
    char description[DEVICE_TEXT_MAX + 1] = {};
    // Caps and settings start as copies of the current ones, so fields the block does not carry
    // keep their values when the copies are stored back.
    TDeviceCaps c = m_Caps;
    TDeviceSettings s = m_Settings;
    TDeviceList<TDisplayMode> modes;
    // The && chain fixes the reading order and stops at the first bad line. After a failure the
    // file position is somewhere inside the block.
    const bool ok = ScanProfileLine(file, 1, "%x", &driverId) && ReadProfileText(file, name) &&
                    ReadProfileText(file, description) && ReadProfileCaps(file, c) &&
                    ReadProfileModes(file, DDDEV_MAX_PROFILE_MODES, modes) && ReadProfileScreen(file, s) &&
                    ScanProfileLine(file, 1, "%u", &s.textureQuality);
    if (!ok)
        return E_PROFILE_DAMAGED;

    // Reached only after the whole block was read; nothing below can reject it, so the fields
    // change together.
    m_DriverId = driverId;
    SetText(m_DriverName, name);
    SetText(m_DriverDescription, description);
    m_Caps = c;
    m_Settings = s;
    m_DisplayModes.Assign(modes);
    return S_OK;
}

// --- Hooks of the software render API -----------------------------------------------------------

TRenderDevice* dd_MakeDevice()
{
    // The caller owns the new device; it has no driver or surfaces until Create.
    return new TRenderDevice_DD();
}

void dd_ReleaseDeviceObjects(TRenderDevice* device)
{
    // The cast gives null for a null pointer or another kind of device, and both are ignored.
    if (auto* dd = dynamic_cast<TRenderDevice_DD*>(device))
        dd->ReleaseObjects();
}
