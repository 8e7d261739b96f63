/*
 * Opens one display driver of the software backend, picks a display mode, builds the front and
 * back buffers, and keeps a record of the result that can be written to and read from a text
 * profile. Create walks the backend's drivers and hands each to EnumCreateDriver, which runs the
 * whole setup for the first match and reports back through m_bDriverFound and m_bCreateFailed. The
 * steps share m_Settings, m_DisplayModes and m_pDirectDraw7, so the driver must be open before
 * modes, buffers or capabilities are touched. Teardown runs the other way: buffers first, driver
 * last. SaveDescription and LoadDescription must agree line for line.
 */
#include "library/render/TRenderDevice_DD.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/TRenderAPI.h"
#include "library/render/TRenderDevice_D3D.h"
#include "platform/window/Window.h"

namespace
{
// Shows a blocking-style failure text under the colour buffer caption; CreateColourBuffers is its
// one caller here, as other setup failures go to the debug log.
void Fail(const char* text)
{
    dbg_MessageBox(text, DDDEV_COLOUR_BUFFERS_CAPTION, D3DDEV_MESSAGEBOX_STYLE);
}

// Reads the next line and scans exactly `fields` values from it; false on a missing line or a
// line that does not hold them all.
bool ScanLine(FILE* file, int fields, const char* format, ...) __attribute__((format(scanf, 3, 4)));
bool ScanLine(FILE* file, int fields, const char* format, ...)
{
    char line[PROFILE_LINE_MAX + 1];
    if (!ReadProfileLine(file, line, int(sizeof(line))))
        return false;
    va_list args;
    va_start(args, format);
    const int got = std::vsscanf(line, format, args);
    va_end(args);
    // A short line gives a smaller count and an empty one gives EOF, so both fail. With the format
    // "%x,%x,%x", the line "1,2" yields 2 against 3 fields.
    return got == fields;
}

// Whole-line texts. An empty text is written as one space: the reader skips empty lines and would
// take the next field for this one.
bool ReadText(FILE* file, char* field)
{
    // The line buffer sets the size contract: `field` must have room for DEVICE_TEXT_MAX + 1
    // bytes, as the copy below has no length check of its own.
    char line[DEVICE_TEXT_MAX + 1];
    if (!ReadProfileLine(file, line, int(sizeof(line))))
        return false;
    size_t n = std::strlen(line);
    // The carriage return has to go before the one-space test. Otherwise an empty text from a file
    // with CRLF line ends would arrive as two characters and be kept as a text.
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
    if (n == 1 && line[0] == ' ')
        line[0] = '\0';
    std::memcpy(field, line, std::strlen(line) + 1);
    return true;
}

// Counterpart of ReadText: each call puts out exactly one line. A null pointer is treated like an
// empty text.
void WriteText(FILE* file, const char* text)
{
    if (!text || !*text)
    {
        std::fputs(" \n", file);
        return;
    }
    // A line break inside the text would split it in two and shift every later field, so it
    // becomes a space: "A\nB" is stored as "A B" and reads back that way.
    for (const char* p = text; *p; ++p)
        std::fputc(*p == '\n' || *p == '\r' ? ' ' : *p, file);
    std::fputc('\n', file);
}
} // namespace

TRenderDevice_DD::TRenderDevice_DD() : m_bDriverFound(false), m_bCreateFailed(false)
{
    m_Caps = DefaultCaps();
}

TRenderDevice_DD::~TRenderDevice_DD()
{
    ReleaseObjects();
}

// Limits assumed until a driver or a profile supplies others. The value initialisation leaves all
// remaining fields, such as flags and video memory, at zero.
TDeviceCaps TRenderDevice_DD::DefaultCaps()
{
    TDeviceCaps caps{};
    caps.minTextureWidth = 1;
    caps.minTextureHeight = 1;
    caps.maxTextureWidth = 1024;
    caps.maxTextureHeight = 1024;
    caps.textureUnits = 1;
    caps.blendStages = 1;
    return caps;
}

// Filter for the mode list. RGB is required even of palette modes; 8-bit palette modes pass at
// 640x480 and 320x240, other formats only at 640x480 with 16 bits. So 320x240 with 16 bits is
// dropped.
bool TRenderDevice_DD::KeepsMode(const GfxSoftMode& mode)
{
    const GfxSoftPixelFormat& f = mode.format;
    if (!(f.flags & GFXSOFT_PIXEL_RGB))
        return false;
    if (f.flags & GFXSOFT_PIXEL_PALETTE8)
        return f.bitCount == 8 && ((mode.width == 640 && mode.height == 480) || (mode.width == 320 && mode.height == 240));
    return f.bitCount == 16 && mode.width == 640 && mode.height == 480;
}

// An index past the end gives null, so callers can probe without asking for the count first.
TDisplayMode* TRenderDevice_DD::GetDisplayMode(uint32_t index)
{
    return index < m_DisplayModes.Count() ? m_DisplayModes.At(index) : nullptr;
}

// --- Creation ---------------------------------------------------------------------------------

HRESULT TRenderDevice_DD::Create(const TDeviceSettings& settings)
{
    // The record of this device ends with the driver; the device identity is not its business.
    const TGuid keptDevice = m_Settings.deviceGuid;
    m_Settings = settings;
    m_Settings.deviceGuid = keptDevice;

    // Both flags carry the outcome out of EnumCreateDriver, whose return value only says whether
    // to go on. They must be cleared here or an earlier attempt would decide this one.
    m_bDriverFound = m_bCreateFailed = false;
    std::vector<GfxDriverDesc> drivers;
    if (gfx_Succeeded(gfx_SoftBackend().EnumerateDrivers(drivers)))
    {
        for (const GfxDriverDesc& driver : drivers)
            if (!EnumCreateDriver(driver))
                break;
    }
    // An empty driver list, a failed enumeration and a list without a match all leave
    // m_bDriverFound false and end in E_FAIL.
    if (m_bDriverFound && !m_bCreateFailed && IsLive())
        return S_OK;
    ReleaseObjects();
    return E_FAIL;
}

// Returns true to move on to the next driver and false to stop. Stopping covers success and
// failure alike: once a driver matches, no other is tried, and m_bCreateFailed tells the two
// apart. Each step below runs only while `failure` is still null, so the first error is the one
// logged.
bool TRenderDevice_DD::EnumCreateDriver(const GfxDriverDesc& driver)
{
    // Only the primary driver comes without an identity, and it is always taken.
    if (!driver.guid.IsZero() && !GuidEqual(GuidFromGfx(driver.guid), m_Settings.driverGuid))
        return true;
    m_bDriverFound = true;
    SetText(m_DriverName, driver.name.c_str());
    SetText(m_DriverDescription, driver.description.c_str());

    const char* failure = nullptr;
    bool modeSet = false;
    GfxResult result = GfxResult::Ok;
    m_pDirectDraw7 = gfx_SoftBackend().OpenDriver(driver.guid, result);
    if (!m_pDirectDraw7 || !gfx_Succeeded(result))
    {
        // The backend may hand back an object together with a failing result; dropping it keeps a
        // half-opened driver from being used.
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
            // The order matters: the query fills m_DisplayModes, the search returns an index into
            // that list or a negative value, and SetDisplayMode takes that index. It also claims
            // exclusive cooperation itself, which is why only the windowed branch sets a level
            // here.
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
    // Buffers go before the mode is restored, and the driver goes last because RestoreDisplayMode
    // does nothing without it.
    ReleaseColourBuffers();
    if (modeSet)
        RestoreDisplayMode();
    m_pDirectDraw7.reset();
    m_bCreateFailed = true;
    return false;
}

// Rebuilds the list from scratch, so after a failure it is empty rather than holding modes of an
// earlier driver. Indices used by SetDisplayMode refer to the filtered list, not to the backend's
// own enumeration.
HRESULT TRenderDevice_DD::QueryDisplayModes()
{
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

// Full screen uses a flipping chain whose back buffer is attached to the front one. Windowed mode
// uses the primary surface, a separate off-screen back buffer and a clipper tied to the window.
// Any failure shows a box, releases whatever was built and returns an error.
HRESULT TRenderDevice_DD::CreateColourBuffers()
{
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
        result = GfxResult::NotFound;
    }
    if (!failure)
    {
        GfxSoftSurfaceDesc primary;
        primary.caps = GFXSOFT_SURFACE_PRIMARY;
        if (fullScreen)
        {
            primary.caps |= GFXSOFT_SURFACE_FLIP;
            // The front buffer is not counted: three buffers in the settings ask for two back
            // buffers. The check above keeps this subtraction from reaching zero or wrapping.
            primary.backBufferCount = m_Settings.nBuffers - 1;
        }
        m_pFrontBuffer = m_pDirectDraw7->CreateSurface(primary, result);
        if (!m_pFrontBuffer || !gfx_Succeeded(result))
            failure = "FAILED: m_pDirectDraw7->CreateSurface";
    }
    if (!failure && fullScreen)
    {
        m_pBackBuffer = m_pFrontBuffer->GetAttachedBackBuffer(result);
        if (!m_pBackBuffer || !gfx_Succeeded(result))
            failure = "FAILED: m_pFrontBuffer->GetAttachedSurface";
    }
    else if (!failure)
    {
        // A window always has one front and one back buffer, so the setting is overwritten with
        // what really exists, and SaveDescription then records 2.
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
        if (!failure && !gfx_Succeeded(result = m_pFrontBuffer->SetClipper(m_pClipper.get())))
            failure = "FAILED: m_pFrontBuffer->SetClipper";
    }
    if (!failure)
        return S_OK;
    Fail(failure);
    ReleaseColourBuffers();
    // A null object can come with a successful result; E_FAIL then stands in, so that a failure is
    // never returned as success.
    return gfx_Succeeded(result) ? E_FAIL : HResultFromGfx(result);
}

HRESULT TRenderDevice_DD::QueryCapabilities()
{
    if (m_HardwareCaps.canRenderWindowed)
        m_Caps.deviceFlags |= DEVCAP_WINDOWED;
    else
        m_Settings.bFullScreen = 1;
    // Failing to learn the memory sizes does not fail the creation: both values become zero and
    // the method still returns S_OK.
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
    // Any negative HRESULT counts as failed, so -1 is enough for FAILED in the caller.
    if (!m_Settings.bFullScreen)
        return -1;
    if (!m_pDirectDraw7 || modeIndex >= m_DisplayModes.Count())
        return HR_INVALIDCALL;
    // Exclusive cooperation is requested before the mode is changed. Already holding it is no
    // error, which lets the mode be changed again on a live device.
    GfxResult result = m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Exclusive);
    if (!gfx_Succeeded(result) && result != GfxResult::ExclusiveModeAlreadySet)
        return HResultFromGfx(result);
    const TDisplayMode* m = m_DisplayModes.Get(modeIndex);
    result = m_pDirectDraw7->SetDisplayMode(m->width, m->height, m->bits, m->refresh);
    if (!gfx_Succeeded(result))
    {
        m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Normal);
        return HResultFromGfx(result);
    }
    return S_OK;
}

HRESULT TRenderDevice_DD::RestoreDisplayMode()
{
    if (!m_pDirectDraw7)
        return S_OK;
    // The window goes back to normal cooperation even when restoring fails; the returned code
    // speaks for the restore alone.
    const GfxResult result = m_pDirectDraw7->RestoreDisplayMode();
    if (wnd_IsWindow(GetWindow()))
        m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Normal);
    return HResultFromGfx(result);
}

// --- Release ----------------------------------------------------------------------------------

void TRenderDevice_DD::ReleaseColourBuffers()
{
    // The front buffer was given a raw pointer to the clipper, so it is detached before the
    // clipper is let go.
    if (m_pFrontBuffer && m_pClipper)
        m_pFrontBuffer->SetClipper(nullptr);
    m_pClipper.reset();
    m_pBackBuffer.reset();
    m_pFrontBuffer.reset();
}

// Resets the recorded driver data as well as the objects, whereas ReleaseObjects leaves the record
// alone.
void TRenderDevice_DD::Release()
{
    ClearDescription();
    m_Caps = DefaultCaps();
    m_HardwareCaps = GfxSoftDriverCaps{};
    m_EmulationCaps = GfxSoftDriverCaps{};
    m_DriverId = 0;
    ReleaseObjects();
}

// Surfaces and clipper came from the driver object, so that one is dropped last. Repeated calls
// are harmless, since resetting an empty pointer does nothing.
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
    const TDeviceSettings& s = m_Settings;
    const TDeviceCaps& c = m_Caps;
    std::fprintf(file, "%x\n", m_DriverId);
    WriteText(file, m_DriverName);
    WriteText(file, m_DriverDescription);
    std::fprintf(file, "%u\n", c.videoMemory);
    std::fprintf(file, "%u\n", c.reserved);
    std::fprintf(file, "%x,%x,%x\n", c.deviceFlags, c.rasterFlags, c.textureFlags);
    std::fprintf(file, "%x,%x,%x\n", c.minFilterFlags, c.magFilterFlags, c.mipFilterFlags);
    std::fprintf(file, "%x,%x,%x\n", c.maxAnisotropy, c.textureUnits, c.blendStages);
    std::fprintf(file, "%x,%x\n", c.minTextureWidth, c.minTextureHeight);
    std::fprintf(file, "%x,%x\n", c.maxTextureWidth, c.maxTextureHeight);
    // The count comes before the modes because the reader needs it to know how many lines belong
    // to the list.
    std::fprintf(file, "%u\n", m_DisplayModes.Count());
    for (uint32_t i = 0; i < m_DisplayModes.Count(); ++i)
    {
        const TDisplayMode* m = m_DisplayModes.Get(i);
        std::fprintf(file, "%u,%u,%u,%u\n", m->width, m->height, m->bits, m->refresh);
    }
    std::fprintf(file, "%u,%u\n", s.bFullScreen ? 1u : 0u, s.nBuffers);
    std::fprintf(file, "%u,%u,%u,%u\n", s.mode.width, s.mode.height, s.mode.bits, s.mode.refresh);
    std::fprintf(file, "%u\n", s.textureQuality);
    // The stream's error flag stays set once a write fails, so one check at the end covers all the
    // lines above.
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
    // Starting from copies keeps the values the block does not hold, such as the driver and device
    // identities in the settings.
    TDeviceCaps c = m_Caps;
    TDeviceSettings s = m_Settings;
    uint32_t count = 0, full = 0;
    std::vector<TDisplayMode> modes;
    // The && chain reads strictly left to right and stops at the first bad line. The limit on the
    // count is part of it, so an oversized number ends the load before any mode is read.
    bool ok = ScanLine(file, 1, "%x", &driverId) && ReadText(file, name) && ReadText(file, description) &&
              ScanLine(file, 1, "%u", &c.videoMemory) && ScanLine(file, 1, "%u", &c.reserved) &&
              ScanLine(file, 3, "%x,%x,%x", &c.deviceFlags, &c.rasterFlags, &c.textureFlags) &&
              ScanLine(file, 3, "%x,%x,%x", &c.minFilterFlags, &c.magFilterFlags, &c.mipFilterFlags) &&
              ScanLine(file, 3, "%x,%x,%x", &c.maxAnisotropy, &c.textureUnits, &c.blendStages) &&
              ScanLine(file, 2, "%x,%x", &c.minTextureWidth, &c.minTextureHeight) &&
              ScanLine(file, 2, "%x,%x", &c.maxTextureWidth, &c.maxTextureHeight) &&
              ScanLine(file, 1, "%u", &count) && count <= DDDEV_MAX_PROFILE_MODES;
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        TDisplayMode m{};
        ok = ScanLine(file, 4, "%u,%u,%u,%u", &m.width, &m.height, &m.bits, &m.refresh);
        modes.push_back(m);
    }
    ok = ok && ScanLine(file, 2, "%u,%u", &full, &s.nBuffers) &&
         ScanLine(file, 4, "%u,%u,%u,%u", &s.mode.width, &s.mode.height, &s.mode.bits, &s.mode.refresh) &&
         ScanLine(file, 1, "%u", &s.textureQuality);
    if (!ok)
        return E_PROFILE_DAMAGED;

    // Only 1 means full screen; any other number loads as windowed.
    s.bFullScreen = full == 1;
    m_DriverId = driverId;
    SetText(m_DriverName, name);
    SetText(m_DriverDescription, description);
    m_Caps = c;
    m_Settings = s;
    m_DisplayModes.Clear();
    for (const TDisplayMode& m : modes)
        m_DisplayModes.Append(m);
    return S_OK;
}

// --- Hooks of the software render API -----------------------------------------------------------

TRenderDevice* dd_MakeDevice()
{
    // The object comes from plain new, so whoever receives the pointer has to delete it.
    return new TRenderDevice_DD();
}

void dd_ReleaseDeviceObjects(TRenderDevice* device)
{
    // A null pointer or a device of another class fails the cast and is left untouched.
    if (auto* dd = dynamic_cast<TRenderDevice_DD*>(device))
        dd->ReleaseObjects();
}
