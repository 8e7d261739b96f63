/*
 * Opens the graphics driver and the 3-D device that a settings record names, records what they
 * offer, and writes or reads that description as a block of text lines. Create walks the drivers,
 * the matching driver walks its devices, and the matching device is built in steps: depth formats,
 * display mode or window, colour buffers, depth buffer, 3-D device, then texture formats,
 * capabilities and format choices. Later steps read the lists and capabilities that earlier ones
 * filled, so their order matters. When a step fails, what was made so far is released, newest
 * first, and Create returns E_FAIL. The texture choices in the settings are indexes into the
 * texture format list and have no meaning apart from it.
 */
#include "library/render/d3d/TRenderDevice_D3D.h"

#include <cstring>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/foundation/fpu.h"
#include "platform/window/Window.h"

namespace
{
const char* const kDriverCaption = "TRenderDevice_D3D::EnumCreateDriver";
const char* const kDeviceCaption = "TRenderDevice_D3D::EnumCreateDevice";
const char* const kColourCaption = "CreateColourBuffers Error";
const char* const kDepthCaption = "CreateDepthBuffer Error";

// The first letter lands in the lowest byte: 'D', 'X', 'T', '1' gives 0x31545844. The uint8_t
// casts keep a negative char from spreading its sign bits over the higher bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

void Fail(const char* text, const char* caption)
{
    dbg_MessageBox(text, caption, D3DDEV_MESSAGEBOX_STYLE);
}

// Assembles the word byte by byte, so the result depends on neither the host's byte order nor the
// pointer's alignment. StoreLittleWord is the exact inverse.
uint32_t LittleWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLittleWord(uint8_t* p, uint32_t w)
{
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

// The GUID as the four 32-bit words of its 16 bytes.
void GuidWords(const TGuid& g, uint32_t w[4])
{
    w[0] = g.Data1;
    // Data2 takes the low half and Data3 the high half, as the bytes lie in a little-endian GUID.
    // 11223344-5566-7788-99aa-bbccddeeff00 becomes the words 11223344, 77885566, ccbbaa99 and
    // 00ffeedd.
    w[1] = uint32_t(g.Data2) | uint32_t(g.Data3) << 16;
    w[2] = LittleWord(g.Data4);
    w[3] = LittleWord(g.Data4 + 4);
}

TGuid GuidFromWords(const uint32_t w[4])
{
    TGuid g{};
    g.Data1 = w[0];
    // The narrowing cast keeps the low 16 bits, which is where GuidWords put Data2; the shift on
    // the next line brings Data3 down from the high half.
    g.Data2 = uint16_t(w[1]);
    g.Data3 = uint16_t(w[1] >> 16);
    StoreLittleWord(g.Data4, w[2]);
    StoreLittleWord(g.Data4 + 4, w[3]);
    return g;
}

// --- Profile block lines ----------------------------------------------------------------------

bool ReadGuid(FILE* file, TGuid& guid)
{
    uint32_t w[4];
    if (!ScanProfileLine(file, 4, "%x,%x,%x,%x", &w[0], &w[1], &w[2], &w[3]))
        return false;
    // Assigned only after all four words were read, so a bad line leaves the caller's GUID as it
    // was.
    guid = GuidFromWords(w);
    return true;
}

void WriteGuid(FILE* file, const TGuid& guid)
{
    uint32_t w[4];
    GuidWords(guid, w);
    // %x drops leading zeros, so the word 00ffeedd is written as ffeedd; the %x in ReadGuid
    // accepts both forms.
    std::fprintf(file, "%x,%x,%x,%x\n", w[0], w[1], w[2], w[3]);
}

bool ReadCount(FILE* file, uint32_t& count)
{
    // The count decides how many lines the caller reads next, so a number above the limit is
    // refused before a loop can run on it. On false the count may still hold the refused number.
    return ScanProfileLine(file, 1, "%u", &count) && count <= D3DDEV_MAX_LIST_RECORDS;
}

// --- Default options --------------------------------------------------------------------------

struct FormatKey
{
    // MatchKeys passes this as both the mask and the wanted value: a bit set here must be set in
    // the format, while a clear bit demands nothing.
    uint32_t kind;
    // Bits per channel, one byte each, packed as MakeTextureFormat does it: 0x00050605 is no
    // alpha, 5 red, 6 green and 5 blue bits; 0x01050505 has one alpha bit and 5 for each colour.
    uint32_t channels;
};

const FormatKey kOpaqueKeys[] = {{0, 0x00050605}, {0, 0x00050505}, {0x01, 0x01050505}, {0x03, 0},
                                 {0x01, 0x04040404}, {0, 0x00080808}, {0, 0x08080808}, {0, 0x00030302}};
const FormatKey kTranslucentKeys[] = {{0x01, 0x04040404}, {0x03, 0}, {0x01, 0x08080808}, {0x01, 0x01050505}};
const FormatKey kTransparentKeys[] = {{0x01, 0x01050505}, {0x01, 0x04040404}, {0x03, 0}, {0x01, 0x08080808}};
// For bump formats the low byte counts luminance bits instead of blue: 0x00050506 is 5 and 5
// offset bits with 6 of luminance, 0x00080800 has no luminance.
const FormatKey kBumpKeys[] = {{0x04, 0x00080800}, {0x04, 0x00050506}, {0x04, 0x00080808}};

template <size_t N>
int32_t MatchKeys(TRenderDevice& device, const FormatKey (&keys)[N], uint32_t channelMask)
{
    // The order of the keys is the order of preference and outranks the order of the device's
    // list: a later key is tried only when no format at all fitted the earlier ones.
    for (const FormatKey& key : keys)
    {
        const int32_t index = device.FindTextureFormatMasked(channelMask, key.channels & channelMask, key.kind, key.kind, 0);
        if (index >= 0)
            return index;
    }
    return -1;
}

bool ValidIndex(int32_t index, uint32_t count)
{
    return index >= 0 && uint32_t(index) < count;
}
}  // namespace

TRenderDevice_D3D::TRenderDevice_D3D()
    : m_pClipper(nullptr),
      m_bBackBuffer(false),
      m_bFrontBuffer(false),
      m_bZBuffer(false),
      m_pDirect3D7(nullptr),
      m_PciVendorId(0),
      m_PciDeviceId(0),
      m_bDriverFound(false),
      m_bDeviceFound(false),
      m_bCreateFailed(false)
{
}

TRenderDevice_D3D::~TRenderDevice_D3D()
{
    // Works on a device that was never created too, such as the scratch one in LoadDescription:
    // with no driver open, the release steps only reset fields.
    ReleaseObjects();
}

// --- Creation ---------------------------------------------------------------------------------

HRESULT TRenderDevice_D3D::Create(const TDeviceSettings& settings)
{
    // The steps below read m_Settings rather than the argument, and some write it back:
    // CreateColourBuffers may change the buffer count, and the chosen formats end up there.
    m_Settings = settings;
    // The lowered precision stays in force after a successful creation; the failure path pops the
    // control word saved here.
    fpu_PushControlWord();
    fpu_SetPrecision(FPU_PRECISION_24);

    m_bDriverFound = m_bDeviceFound = m_bCreateFailed = false;
    std::vector<GfxDriverDesc> drivers;
    if (gfx_Succeeded(gfx_Backend().EnumerateDrivers(drivers)))
    {
        for (const GfxDriverDesc& driver : drivers)
            if (!EnumCreateDriver(driver))
                break;
    }
    // A GUID that matched nothing leaves its found flag false without any step having failed, so
    // the found flags are tested as well as the failure flag.
    if (m_bDriverFound && m_bDeviceFound && !m_bCreateFailed && m_pD3DDevice)
        return S_OK;

    // Nothing live stays behind a failed creation, whichever step it met.
    ReleaseObjects();
    fpu_PopControlWord();
    return E_FAIL;
}

// Returns true to go on to the next driver and false to stop. After a match the answer is false
// whether creation worked or not; Create learns the outcome from the member flags.
bool TRenderDevice_D3D::EnumCreateDriver(const GfxDriverDesc& driver)
{
    const TGuid guid = GuidFromGfx(driver.guid);
    if (!GuidEqual(guid, m_Settings.driverGuid))
        return true;
    m_bDriverFound = true;
    SetText(m_DriverName, driver.name.c_str());
    SetText(m_DriverDescription, driver.description.c_str());

    const char* failure = nullptr;
    GfxResult result = GfxResult::Ok;
    std::vector<GfxDeviceDesc> devices;
    m_pDirectDraw7 = gfx_Backend().OpenDriver(driver.guid, result);
    // A driver object that comes back together with a failing result is dropped as well, so the
    // steps below see either a working driver or none.
    if (!m_pDirectDraw7 || !gfx_Succeeded(result))
    {
        m_pDirectDraw7.reset();
        failure = "FAILED: DirectDrawCreateEx";
    }
    if (!failure)
    {
        GfxDriverIdentifier identifier;
        if (!gfx_Succeeded(m_pDirectDraw7->GetIdentifier(identifier)))
            failure = "FAILED: IDirectDraw7->GetDeviceIdentifier";
        else
        {
            m_PciVendorId = identifier.pciVendorId;
            m_PciDeviceId = identifier.pciDeviceId;
            m_DriverId = FoldGuid(GuidFromGfx(identifier.identifier));
        }
    }
    if (!failure)
    {
        m_HardwareCaps = GfxDriverCaps{};
        if (!gfx_Succeeded(m_pDirectDraw7->GetCaps(m_HardwareCaps)))
            failure = "FAILED: IDirectDraw7->GetCaps";
    }
    if (!failure)
        m_pDirect3D7 = m_pDirectDraw7.get();  // the layer's driver is its own 3-D interface
    if (!failure && !gfx_Succeeded(m_pDirect3D7->EnumerateDevices(devices)))
        failure = "FAILED: IDirect3D7->EnumDevices";
    if (failure)
    {
        Fail(failure, kDriverCaption);
        // m_pDirect3D7 is borrowed from the driver object, so it is cleared before the reset that
        // gives up that object.
        m_pDirect3D7 = nullptr;
        m_pDirectDraw7.reset();
        m_bCreateFailed = true;
        return false;
    }
    // A driver without the wanted device raises no message here: m_bDeviceFound stays false, and
    // that makes Create fail.
    for (const GfxDeviceDesc& device : devices)
        if (!EnumCreateDevice(device))
            break;
    return false;
}

// Same answers as EnumCreateDriver: true to go on, false to stop. Each step runs only while no
// failure text is set, so the text reported at the end names the first step that failed.
bool TRenderDevice_D3D::EnumCreateDevice(const GfxDeviceDesc& device)
{
    const TGuid guid = GuidFromGfx(device.guid);
    if (!GuidEqual(guid, m_Settings.deviceGuid))
        return true;
    m_bDeviceFound = true;
    SetText(m_DeviceName, device.name.c_str());
    SetText(m_DeviceDescription, device.description.c_str());
    m_DeviceRecord = device;

    // How far creation got, for the undo: 4 display mode set, 5 colour buffers, 6 depth buffer,
    // 7 3-D device.
    int made = 0;
    const char* failure = nullptr;
    // The depth formats are asked for before the display or window is touched, so a failure here
    // has nothing to undo.
    if (FAILED(QueryDepthBufferFormats()))
        failure = "FAILED: QueryDepthBufferFormats";
    else if (m_Settings.bFullScreen)
    {
        int32_t mode = -1;
        if (FAILED(QueryDisplayModes()))
            failure = "FAILED: QueryDisplayModes";
        else if ((mode = FindDisplayMode(m_Settings.mode)) < 0)
            failure = "FAILED: FindDisplayMode";
        else if (FAILED(SetDisplayMode(uint32_t(mode))))
            failure = "FAILED: SetDisplayMode";
        else
            made = 4;
    }
    else
    {
        // A window shares the desktop's pixel depth, so the device must be able to render at that
        // depth. With no driver the depth is 0, which none of the three tests accepts, so the
        // driver pointer is not used further down.
        const uint32_t bits = m_pDirectDraw7 ? m_pDirectDraw7->GetDesktopBits() : 0;
        const GfxDeviceCaps& caps = m_DeviceRecord.caps;
        const bool renders = (bits == 16 && caps.renders16) || (bits == 24 && caps.renders24) ||
                             (bits == 32 && caps.renders32);
        if (!renders)
            failure = "FAILED: Invalid desktop bit depth for windowed rendering";
        else if (!gfx_Succeeded(m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Normal)))
            failure = "FAILED: m_pDirectDraw7->SetCooperativeLevel";
    }

    if (!failure)
    {
        if (FAILED(CreateColourBuffers()))
            failure = "FAILED: CreateColourBuffers";
        else
            made = 5;
    }
    if (!failure)
    {
        const int32_t depth = FindDepthBufferFormat(m_Settings.depthBits, m_Settings.stencilBits);
        if (depth < 0)
            failure = "FAILED: FindDepthBufferFormat";
        else if (FAILED(CreateDepthBuffer(uint32_t(depth))))
            failure = "FAILED: CreateDepthBuffer";
        else
            made = 6;
    }
    if (!failure)
    {
        if (FAILED(Create3DDevice()))
            failure = "FAILED: Create3DDevice";
        else
            made = 7;
    }
    // The queries need the finished device: QueryTextureFormats asks it for its list,
    // IntegrityCheck judges that list and the capabilities, and the format choice below picks from
    // both.
    if (!failure && FAILED(QueryTextureFormats()))
        failure = "FAILED: QueryTextureFormats";
    if (!failure && FAILED(QueryCapabilities()))
        failure = "FAILED: QueryCapabilities";
    if (!failure && FAILED(IntegrityCheck()))
        failure = "FAILED: IntegrityCheck";
    if (!failure)
    {
        m_DeviceId = FoldGuid(guid);
        // An opaque format of -1 marks settings without choices, which receive the full set of
        // defaults, filters and flags included. Any other value keeps the caller's choices, and
        // only format indexes that do not fit this device are replaced.
        const HRESULT hr = m_Settings.opaqueFormat == -1 ? SetDefaultOptions() : RepairFormatChoices();
        if (FAILED(hr))
            failure = "FAILED: SetDefaultOptions";
    }
    if (!failure)
        return false;

    Fail(failure, kDeviceCaption);
    // The undo falls through from the newest object to the oldest. A failure in IntegrityCheck,
    // for example, finds made at 7 and passes all the tests, while a failed depth buffer finds 5
    // and releases just the colour buffers and, in full screen, the display mode.
    if (made >= 7)
        m_pD3DDevice.reset();
    if (made >= 6)
        ReleaseDepthBuffer();
    if (made >= 5)
        ReleaseColourBuffers();
    // A windowed device also gets to 5 and beyond without having set a display mode, so the level
    // alone does not tell whether there is a mode to restore.
    if (made >= 4 && m_Settings.bFullScreen)
        RestoreDisplayMode();
    m_bCreateFailed = true;
    return false;
}

HRESULT TRenderDevice_D3D::QueryDepthBufferFormats()
{
    // Cleared before anything can fail, so a failed query leaves an empty list and not the formats
    // of an earlier device.
    m_DepthFormats.Clear();
    if (!m_pDirect3D7)
        return HR_INVALIDCALL;
    std::vector<GfxDepthFormat> formats;
    const GfxResult result = m_pDirect3D7->EnumerateDepthFormats(GfxFromGuid(m_Settings.deviceGuid), formats);
    if (!gfx_Succeeded(result))
        return HResultFromGfx(result);
    for (const GfxDepthFormat& f : formats)
    {
        // The layer's bit counts become flags: 24 depth and 8 stencil bits set both, 16 and 0 set
        // only the depth flag, and 0 and 0 set neither, which drops the format from the list.
        TPixelFormat pf{};
        if (f.depthBits)
            pf.flags |= PIXFMT_ZBUFFER;
        if (f.stencilBits)
            pf.flags |= PIXFMT_STENCILBUFFER;
        pf.zBitDepth = f.depthBits;
        pf.stencilBitDepth = f.stencilBits;
        if (!(pf.flags & (PIXFMT_ZBUFFER | PIXFMT_STENCILBUFFER)) || (pf.flags & PIXFMT_ZPIXELS))
            continue;
        TDepthFormat record{};
        record.depthBits = (pf.flags & PIXFMT_ZBUFFER) ? pf.zBitDepth : 0;
        record.stencilBits = (pf.flags & PIXFMT_STENCILBUFFER) ? pf.stencilBitDepth : 0;
        record.pixelFormat = pf;
        m_DepthFormats.Append(record);
    }
    return S_OK;
}

HRESULT TRenderDevice_D3D::QueryDisplayModes()
{
    m_DisplayModes.Clear();
    if (!m_pDirectDraw7)
        return HR_INVALIDCALL;
    std::vector<GfxDisplayMode> modes;
    const GfxResult result = m_pDirectDraw7->EnumerateDisplayModes(modes);
    if (!gfx_Succeeded(result))
        return HResultFromGfx(result);
    const GfxDeviceCaps& caps = m_DeviceRecord.caps;
    for (const GfxDisplayMode& m : modes)
    {
        // SetDisplayMode takes an index into this list, so a mode whose depth the device cannot
        // render is kept from being selected by leaving it out here.
        const bool renders = (m.bits == 16 && caps.renders16) || (m.bits == 24 && caps.renders24) ||
                             (m.bits == 32 && caps.renders32);
        if (!renders)
            continue;
        // On a device with separate texture memories a mode 1024 wide is dropped, while one
        // exactly 800 wide stays.
        if (caps.separateTextureMemories && m.width > 800)
            continue;
        m_DisplayModes.Append(TDisplayMode{m.width, m.height, m.bits, m.refresh});
    }
    return S_OK;
}

HRESULT TRenderDevice_D3D::CreateColourBuffers()
{
    // The depth buffer has to go first: ReleaseColourBuffers clears m_bBackBuffer, and this test
    // would then no longer find the depth buffer to release.
    if (m_bZBuffer && m_bBackBuffer)
        ReleaseDepthBuffer();
    ReleaseColourBuffers();
    if (!m_pDirectDraw7)
        return HR_INVALIDCALL;

    const bool fullScreen = m_Settings.bFullScreen != 0;
    const char* failure = nullptr;
    HRESULT hr = S_OK;
    if (fullScreen && m_Settings.nBuffers <= 1)
    {
        // A flipping chain without a back buffer: there is nothing to render into.
        failure = "FAILED: m_pFrontBuffer->GetAttachedSurface";
        hr = HR_NOTFOUND;
    }
    else
    {
        // A window gets exactly two buffers whatever count was asked for, and the new count stays
        // in m_Settings.
        if (!fullScreen)
            m_Settings.nBuffers = 2;
        GfxColourBufferDesc desc;
        desc.window = GetWindow();
        desc.fullScreen = fullScreen;
        desc.bufferCount = m_Settings.nBuffers;
        desc.width = m_Settings.mode.width;
        desc.height = m_Settings.mode.height;
        desc.bits = m_Settings.mode.bits;
        const GfxResult result = m_pDirectDraw7->CreateColourBuffers(desc);
        if (!gfx_Succeeded(result))
        {
            failure = "FAILED: m_pDirectDraw7->CreateSurface";
            hr = HResultFromGfx(result);
        }
        else
        {
            m_bFrontBuffer = m_bBackBuffer = true;
            if (!fullScreen)
                m_pClipper = GetWindow();  // the layer clips to the window it was given
        }
    }
    if (!failure)
        return S_OK;
    // EnumCreateDevice reports the same failure again under its own caption: this message names
    // the inner call, the later one the creation step.
    Fail(failure, kColourCaption);
    ReleaseColourBuffers();
    return hr;
}

HRESULT TRenderDevice_D3D::CreateDepthBuffer(uint32_t depthFormatIndex)
{
    // An existing depth buffer is replaced. It is given up before the new one is tried, so after a
    // failure the device has none.
    if (m_bZBuffer && m_bBackBuffer)
        ReleaseDepthBuffer();

    char text[128];
    HRESULT hr = S_OK;
    // The back buffer must exist already, so CreateColourBuffers has to run before this. The index
    // is checked against the list that QueryDepthBufferFormats filled.
    if (!m_pDirectDraw7 || !m_bBackBuffer)
        hr = HR_INVALIDCALL;  // no back buffer to describe
    else if (depthFormatIndex >= m_DepthFormats.Count())
        hr = HR_NOTFOUND;
    else
    {
        const TDepthFormat* format = m_DepthFormats.Get(depthFormatIndex);
        GfxDepthFormat depth;
        depth.depthBits = format->depthBits;
        depth.stencilBits = format->stencilBits;
        hr = HResultFromGfx(m_pDirectDraw7->CreateDepthBuffer(depth));
        if (SUCCEEDED(hr))
        {
            m_bZBuffer = true;
            return S_OK;
        }
    }
    if (hr == HR_OUTOFVIDEOMEMORY)
        std::snprintf(text, sizeof(text), "FAILED(OUTOFVIDEOMEMORY): m_pDirectDraw7->CreateSurface");
    else
        std::snprintf(text, sizeof(text), "FAILED(0x%08x): CreateDepthBuffer", uint32_t(hr));
    Fail(text, kDepthCaption);
    return hr;
}

HRESULT TRenderDevice_D3D::Create3DDevice()
{
    m_pD3DDevice.reset();
    if (!m_pDirect3D7)
        return HR_INVALIDCALL;
    GfxResult result = GfxResult::Ok;
    m_pD3DDevice = m_pDirect3D7->CreateDevice(GfxFromGuid(m_Settings.deviceGuid), result);
    if (!m_pD3DDevice || !gfx_Succeeded(result))
    {
        m_pD3DDevice.reset();
        // A missing device with an Ok result must still reach the caller as a failure, so E_FAIL
        // stands in for the result in that case.
        return gfx_Succeeded(result) ? E_FAIL : HResultFromGfx(result);
    }
    return S_OK;
}

TPixelFormat TRenderDevice_D3D::PixelFormatFromGfx(GfxFormat format)
{
    const GfxPixelFormat f = gfx_DescribeFormat(format);
    TPixelFormat pf{};
    if (f.flags & GFX_PIXEL_RGB)
        pf.flags |= PIXFMT_RGB;
    if (f.flags & GFX_PIXEL_ALPHA)
        pf.flags |= PIXFMT_ALPHAPIXELS;
    pf.bitCount = f.bitsPerPixel;
    pf.redMask = f.redMask;
    pf.greenMask = f.greenMask;
    pf.blueMask = f.blueMask;
    pf.alphaMask = f.alphaMask;
    return pf;
}

// Turns a pixel format into the kind and channel words that the format choice compares. On false
// the output has already been reset and perhaps partly filled, so it may be used only after true.
bool TRenderDevice_D3D::MakeTextureFormat(const TPixelFormat& pf, bool alphaPalette, bool bumpOps,
                                          TTextureFormat& format)
{
    format = TTextureFormat{};
    format.pixelFormat = pf;
    if (pf.flags & PIXFMT_RGB)
    {
        // Palettes of 1, 2 and 4 bits are refused; an 8-bit one is accepted and counts as having
        // alpha only if the palette itself can carry it.
        if (pf.flags & (PIXFMT_PALETTEINDEXED1 | PIXFMT_PALETTEINDEXED2 | PIXFMT_PALETTEINDEXED4))
            return false;
        uint32_t alpha = 0;
        if (pf.flags & PIXFMT_PALETTEINDEXED8)
        {
            format.kind |= TEXKIND_PALETTIZED;
            if (alphaPalette)
                format.kind |= TEXKIND_ALPHA;
        }
        else if (pf.flags & PIXFMT_ALPHAPIXELS)
        {
            format.kind |= TEXKIND_ALPHA;
            alpha = CountMaskBits(pf.alphaMask);
        }
        // The top byte of kind holds the bits per texel, above the flags. A 16-bit format with
        // masks F800, 07E0 and 001F puts 0x10 there and gets the channels 0x00050605, which is the
        // first opaque key.
        format.kind |= pf.bitCount << 24;
        format.channels = alpha << 24 | CountMaskBits(pf.redMask) << 16 | CountMaskBits(pf.greenMask) << 8 |
                          CountMaskBits(pf.blueMask);
        return true;
    }
    if (pf.flags & PIXFMT_FOURCC)
    {
        static const struct
        {
            uint32_t code;
            uint32_t flag;
        } kCodes[] = {{FourCC('D', 'X', 'T', '1'), TEXKIND_DXT1}, {FourCC('D', 'X', 'T', '2'), TEXKIND_DXT2},
                      {FourCC('D', 'X', 'T', '3'), TEXKIND_DXT3}, {FourCC('D', 'X', 'T', '4'), TEXKIND_DXT4},
                      {FourCC('D', 'X', 'T', '5'), TEXKIND_DXT5}};
        for (const auto& c : kCodes)
            if (pf.fourCC == c.code)
            {
                // A compressed format has no channel masks to count, so the channel word holds the
                // four-character code itself.
                format.kind = c.flag | pf.bitCount << 24;
                format.channels = pf.fourCC;
                return true;
            }
        return false;
    }
    if ((pf.flags & PIXFMT_BUMPDUDV) && bumpOps)
    {
        format.kind = TEXKIND_BUMP | pf.bitCount << 24;
        // The blue mask means luminance only when the luminance flag is set; otherwise that byte
        // stays 0. The red and green masks hold the two offsets.
        const uint32_t luminance = (pf.flags & PIXFMT_BUMPLUMINANCE) ? CountMaskBits(pf.blueMask) : 0;
        format.channels = CountMaskBits(pf.redMask) << 16 | CountMaskBits(pf.greenMask) << 8 | luminance;
        return true;
    }
    return false;
}

HRESULT TRenderDevice_D3D::QueryTextureFormats()
{
    m_TextureFormats.Clear();
    if (!m_pD3DDevice)
        return HR_INVALIDCALL;
    std::vector<GfxFormat> formats;
    const GfxResult result = m_pD3DDevice->EnumerateTextureFormats(formats);
    if (!gfx_Succeeded(result))
        return HResultFromGfx(result);
    // The layer's drivers keep no palettes, so no palette carries alpha.
    const bool alphaPalette = false;
    const bool bumpOps = m_DeviceRecord.caps.bumpEnvMap || m_DeviceRecord.caps.bumpEnvMapLuminance;
    for (GfxFormat f : formats)
    {
        TTextureFormat record;
        // Refused formats are left out, so an index into this list is not the format's position in
        // the layer's enumeration.
        if (MakeTextureFormat(PixelFormatFromGfx(f), alphaPalette, bumpOps, record))
            m_TextureFormats.Append(record);
    }
    return S_OK;
}

HRESULT TRenderDevice_D3D::QueryCapabilities()
{
    // The flag words are built up with |= below, and the early return for a device without
    // textures skips the rest, so both rely on starting from zero.
    std::memset(&m_Caps, 0, sizeof(m_Caps));
    const GfxDeviceCaps& c = m_DeviceRecord.caps;

    if (m_HardwareCaps.canRenderWindowed)
        m_Caps.deviceFlags |= DEVCAP_WINDOWED;
    else
        m_Settings.bFullScreen = 1;
    // Both hardware flags need hardware rasterisation: transform and lighting in hardware does not
    // count on its own.
    if (c.hardwareRasterisation && c.drawsTransformedVertices)
        m_Caps.deviceFlags |= DEVCAP_HWRASTER;
    if (c.hardwareTransformAndLight && c.hardwareRasterisation)
        m_Caps.deviceFlags |= DEVCAP_HWTNL;

    if (c.dither)
        m_Caps.rasterFlags |= RASTERCAP_DITHER;
    if (c.antiAliasSortIndependent)
        m_Caps.rasterFlags |= RASTERCAP_ANTIALIAS;
    if (c.fogTable)
        m_Caps.rasterFlags |= RASTERCAP_TABLEFOG;
    if (c.fogVertex)
        m_Caps.rasterFlags |= RASTERCAP_VERTEXFOG;
    if (c.fogRange)
        m_Caps.rasterFlags |= RASTERCAP_RANGEFOG;
    // W fog and Z fog each imply table fog. A device that reports W fog alone thus gets both of
    // the flags that ChooseDefaultOptions wants before it turns on pixel fog.
    if (c.fogW)
        m_Caps.rasterFlags |= RASTERCAP_WFOG | RASTERCAP_TABLEFOG;
    if (c.fogZ)
        m_Caps.rasterFlags |= RASTERCAP_ZFOG | RASTERCAP_TABLEFOG;

    m_Caps.blendStages = c.maxTextureBlendStages;
    // With 4 simultaneous textures a device gets 4 units and the multitexture flag, but if its
    // texture memories are separate it is treated as having 1 unit and no flag. A reported 0 or 1
    // is taken as it is.
    if (c.maxSimultaneousTextures <= 1)
        m_Caps.textureUnits = c.maxSimultaneousTextures;
    else if (c.separateTextureMemories)
        m_Caps.textureUnits = 1;
    else
    {
        m_Caps.textureUnits = c.maxSimultaneousTextures;
        m_Caps.textureFlags |= TEXCAP_MULTITEXTURE;
    }
    // Not an error at this point: the texture limits and filters stay zero, and IntegrityCheck
    // turns the device down for its missing units.
    if (m_Caps.textureUnits == 0)
        return S_OK;

    m_Caps.minTextureWidth = c.minTextureWidth;
    m_Caps.minTextureHeight = c.minTextureHeight;
    m_Caps.maxTextureWidth = c.maxTextureWidth;
    m_Caps.maxTextureHeight = c.maxTextureHeight;
    m_Caps.maxAnisotropy = c.maxAnisotropy;

    if (c.texturePow2Only)
        m_Caps.textureFlags |= TEXCAP_POW2;
    if (c.textureSquareOnly)
        m_Caps.textureFlags |= TEXCAP_SQUAREONLY;
    if (c.textureColourKey)
        m_Caps.textureFlags |= TEXCAP_COLOURKEY;
    if (c.mipLodBias)
        m_Caps.textureFlags |= TEXCAP_LODBIAS;
    if (c.anisotropy)
        m_Caps.textureFlags |= TEXCAP_ANISOTROPY;
    if (c.alphaCompareGreaterEqual)
        m_Caps.textureFlags |= TEXCAP_ALPHATEST;
    if (c.bumpEnvMap)
        m_Caps.textureFlags |= TEXCAP_BUMPENV;

    if (c.minFilterPoint)
        m_Caps.minFilterFlags |= FILTERCAP_POINT;
    if (c.minFilterLinear)
        m_Caps.minFilterFlags |= FILTERCAP_LINEAR;
    if (c.minFilterAnisotropic)
        m_Caps.minFilterFlags |= FILTERCAP_ANISOTROPIC;
    if (c.magFilterPoint)
        m_Caps.magFilterFlags |= FILTERCAP_POINT;
    if (c.magFilterLinear)
        m_Caps.magFilterFlags |= FILTERCAP_LINEAR;
    if (c.magFilterAnisotropic)
        m_Caps.magFilterFlags |= FILTERCAP_ANISOTROPIC;
    if (c.mipFilterPoint)
        m_Caps.mipFilterFlags |= FILTERCAP_POINT;
    if (c.mipFilterLinear)
        m_Caps.mipFilterFlags |= FILTERCAP_LINEAR;
    return S_OK;
}

HRESULT TRenderDevice_D3D::IntegrityCheck()
{
    if (m_Caps.textureUnits == 0)
        return E_FAIL;
    // One filter flag in any of the three groups is enough; only a device with none at all is
    // refused.
    if (m_Caps.minFilterFlags == 0 && m_Caps.magFilterFlags == 0 && m_Caps.mipFilterFlags == 0)
        return E_FAIL;
    // At least one format with alpha is required.
    for (uint32_t i = 0; i < m_TextureFormats.Count(); ++i)
        if (m_TextureFormats.Get(i)->kind & TEXKIND_ALPHA)
            return S_OK;
    return E_FAIL;
}

HRESULT TRenderDevice_D3D::ChooseDefaultOptions(TDeviceSettings& s)
{
    s.opaqueFormat = MatchKeys(*this, kOpaqueKeys, 0xFFFFFFFFu);
    // When no preferred layout exists, any channel layout will do. The kind mask 0xFC ignores the
    // two lowest bits and requires the other flag bits of that byte to be clear.
    if (s.opaqueFormat < 0)
        s.opaqueFormat = FindTextureFormatMasked(0, 0, 0xFC, 0, 0);
    if (s.opaqueFormat < 0)
        return E_FAIL;

    s.translucentFormat = MatchKeys(*this, kTranslucentKeys, 0xFFFFFFFFu);
    // Here the mask 0xFD with the value 0x01 requires the lowest kind bit and leaves the next one
    // free, again with any channel layout.
    if (s.translucentFormat < 0)
        s.translucentFormat = FindTextureFormatMasked(0, 0, 0xFD, 0x01, 0);
    if (s.translucentFormat < 0)
        return E_FAIL;

    // The capability word is masked directly with the setting's flag, so dithering has to be the
    // same bit in both sets.
    s.renderFlags = m_Caps.rasterFlags & RENDERSET_DITHER;
    // Pixel fog is switched on only for W-based table fog; a device with Z-based table fog alone
    // does not get it by default.
    if ((m_Caps.rasterFlags & RASTERCAP_TABLEFOG) && (m_Caps.rasterFlags & RASTERCAP_WFOG))
        s.renderFlags |= RENDERSET_PIXELFOG;
    if (m_Caps.rasterFlags & RASTERCAP_VERTEXFOG)
        s.renderFlags |= RENDERSET_VERTEXFOG;

    // Settings and capabilities share the TEXCAP_ bits, so the device's features are switched on
    // as they are, except bump mapping, which starts off even where a bump format is chosen below.
    s.textureFlags = m_Caps.textureFlags & ~uint32_t(TEXCAP_BUMPENV);
    if (m_Caps.textureFlags & TEXCAP_ALPHATEST)
    {
        s.transparentFormat = MatchKeys(*this, kTransparentKeys, 0xFFFFFFFFu);
        if (s.transparentFormat < 0)
            s.transparentFormat = FindTextureFormatMasked(0, 0, 0xFD, 0x01, 0);
        // The translucent format is already known to be valid here, so with alpha test this choice
        // cannot fail.
        if (s.transparentFormat < 0)
            s.transparentFormat = s.translucentFormat;
        s.textureFlags = (s.textureFlags & ~uint32_t(TEXCAP_COLOURKEY)) | TEXCAP_ALPHATEST;
    }
    else if (m_Caps.textureFlags & TEXCAP_COLOURKEY)
    {
        // Colour keying needs no alpha channel, so the opaque format serves. Each branch leaves
        // exactly one of the two transparency flags set, alpha test being preferred when the
        // device has both.
        s.transparentFormat = s.opaqueFormat;
        s.textureFlags = (s.textureFlags & ~uint32_t(TEXCAP_ALPHATEST)) | TEXCAP_COLOURKEY;
    }
    else
        return E_FAIL;

    // The mask leaves the top byte out of the comparison. Having no bump format is no failure: the
    // index is then -1.
    s.bumpFormat = (m_Caps.textureFlags & TEXCAP_BUMPENV) ? MatchKeys(*this, kBumpKeys, 0x00FFFFFFu) : -1;

    s.lodBias = 0.0f;
    s.bFilterTransparency = 1;
    s.maxAnisotropy = 1;
    s.textureQuality = 0;
    // 2 stands for linear and 1 for point; the mip filter can also be 0, when the device has
    // neither.
    s.minFilter = (m_Caps.minFilterFlags & FILTERCAP_LINEAR) ? 2 : 1;
    s.magFilter = (m_Caps.magFilterFlags & FILTERCAP_LINEAR) ? 2 : 1;
    s.mipFilter = (m_Caps.mipFilterFlags & FILTERCAP_LINEAR) ? 2 : (m_Caps.mipFilterFlags & FILTERCAP_POINT) ? 1 : 0;
    return S_OK;
}

HRESULT TRenderDevice_D3D::SetDefaultOptions()
{
    // The choice is made on a copy, because ChooseDefaultOptions may fail after it has already
    // written some fields.
    TDeviceSettings chosen = m_Settings;
    const HRESULT hr = ChooseDefaultOptions(chosen);
    if (SUCCEEDED(hr))
        m_Settings = chosen;
    return hr;
}

HRESULT TRenderDevice_D3D::RepairFormatChoices()
{
    const uint32_t count = m_TextureFormats.Count();
    TDeviceSettings& s = m_Settings;
    // -1 is a valid choice meaning no bump format. An index beyond the list becomes -1 too and is
    // not replaced by a default, so it cannot make the repair fail.
    if (s.bumpFormat != -1 && !ValidIndex(s.bumpFormat, count))
        s.bumpFormat = -1;
    const bool opaque = ValidIndex(s.opaqueFormat, count);
    const bool translucent = ValidIndex(s.translucentFormat, count);
    const bool transparent = ValidIndex(s.transparentFormat, count);
    if (opaque && translucent && transparent)
        return S_OK;
    // Defaults are worked out on a copy and only the fields that did not fit are taken over, so
    // the other choices, such as filters and quality, stay as they were.
    TDeviceSettings defaults = s;
    if (FAILED(ChooseDefaultOptions(defaults)))
        return E_FAIL;
    dbg_Printf("Display device \"%s\": texture formats not on this device were replaced by its defaults\n",
               m_DeviceDescription);
    if (!opaque)
        s.opaqueFormat = defaults.opaqueFormat;
    if (!translucent)
        s.translucentFormat = defaults.translucentFormat;
    if (!transparent)
    {
        s.transparentFormat = defaults.transparentFormat;
        // The transparent format belongs with its transparency method.
        s.textureFlags = (s.textureFlags & ~uint32_t(TEXCAP_COLOURKEY | TEXCAP_ALPHATEST)) |
                         (defaults.textureFlags & (TEXCAP_COLOURKEY | TEXCAP_ALPHATEST));
    }
    return S_OK;
}

// --- Display modes ----------------------------------------------------------------------------

HRESULT TRenderDevice_D3D::SetDisplayMode(uint32_t modeIndex)
{
    if (!wnd_IsWindow(GetWindow()))
        return HR_INVALIDCALL;
    // -1 is negative and therefore counts as a failure under FAILED, although it is none of the
    // named codes.
    if (!m_Settings.bFullScreen)
        return -1;
    if (!m_pDirectDraw7 || modeIndex >= m_DisplayModes.Count())
        return HR_INVALIDCALL;
    // DirectDraw changes the display mode only for a window with exclusive access, so that comes
    // first. Finding exclusive mode already set is as good as success.
    GfxResult result = m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Exclusive);
    if (!gfx_Succeeded(result) && result != GfxResult::ExclusiveModeAlreadySet)
        return HResultFromGfx(result);
    const TDisplayMode* m = m_DisplayModes.Get(modeIndex);
    GfxDisplayMode mode;
    mode.width = m->width;
    mode.height = m->height;
    mode.bits = m->bits;
    mode.refresh = m->refresh;
    result = m_pDirectDraw7->SetDisplayMode(mode);
    if (!gfx_Succeeded(result))
    {
        // Gives the exclusive access back, so a refused mode does not leave the window holding the
        // display.
        m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Normal);
        return HResultFromGfx(result);
    }
    return S_OK;
}

HRESULT TRenderDevice_D3D::RestoreDisplayMode()
{
    if (!m_pDirectDraw7)
    {
        wnd_Raise(GetWindow());
        return S_OK;
    }
    const GfxResult result = m_pDirectDraw7->RestoreDisplayMode();
    // The window may already be gone during shutdown, so its cooperative level is reset only if it
    // still exists. The return value is that of the mode restore alone.
    if (wnd_IsWindow(GetWindow()))
        m_pDirectDraw7->SetCooperativeLevel(GetWindow(), GfxCooperation::Normal);
    wnd_Raise(GetWindow());
    return HResultFromGfx(result);
}

// --- Release ----------------------------------------------------------------------------------

void TRenderDevice_D3D::ReleaseDepthBuffer()
{
    // The flag guards the call and is cleared afterwards, so a second release does nothing.
    if (m_bZBuffer && m_pDirectDraw7)
        m_pDirectDraw7->ReleaseDepthBuffer();
    m_bZBuffer = false;
}

void TRenderDevice_D3D::ReleaseColourBuffers()
{
    if ((m_bFrontBuffer || m_bBackBuffer) && m_pDirectDraw7)
        m_pDirectDraw7->ReleaseColourBuffers();
    // The clipper is the window itself and is not owned, so it is only forgotten.
    m_pClipper = nullptr;
    m_bFrontBuffer = m_bBackBuffer = false;
}

void TRenderDevice_D3D::Release()
{
    ClearDescription();
    ReleaseObjects();
}

void TRenderDevice_D3D::ReleaseObjects()
{
    // Objects go in the reverse order of their creation: 3-D device, depth buffer, colour buffers,
    // display mode, driver. The depth buffer must precede the colour buffers, whose release clears
    // the flag tested next.
    m_pD3DDevice.reset();
    if (m_bZBuffer && m_bBackBuffer)
        ReleaseDepthBuffer();
    m_bZBuffer = false;
    ReleaseColourBuffers();
    m_pDirect3D7 = nullptr;
    // The mode is restored through the driver, so this comes before the driver is reset. The
    // pointer test also keeps a device that never opened a driver, like the scratch one in
    // LoadDescription, from raising the window.
    if (m_Settings.bFullScreen && m_pDirectDraw7)
        RestoreDisplayMode();
    m_pDirectDraw7.reset();
}

// --- Profile block ----------------------------------------------------------------------------

HRESULT TRenderDevice_D3D::SaveDescription(FILE* file)
{
    if (!file)
        return E_FAIL;
    // The block has no field names: LoadDescription finds each value by its position alone, so a
    // line added, removed or moved here needs the same change there.
    const TDeviceSettings& s = m_Settings;
    std::fprintf(file, "%x\n", m_DriverId);
    WriteGuid(file, s.driverGuid);
    WriteProfileText(file, m_DriverName);
    WriteProfileText(file, m_DriverDescription);
    std::fprintf(file, "%x\n", m_DeviceId);
    std::fprintf(file, "%x\n", m_PciVendorId);
    std::fprintf(file, "%x\n", m_PciDeviceId);
    WriteGuid(file, s.deviceGuid);
    WriteProfileText(file, m_DeviceName);
    WriteProfileText(file, m_DeviceDescription);
    WriteProfileCaps(file);
    std::fprintf(file, "%u\n", m_DepthFormats.Count());
    // Only the bit counts are stored, so depth formats read back have an empty pixel format; the
    // texture formats below likewise keep just their channel and kind words.
    for (uint32_t i = 0; i < m_DepthFormats.Count(); ++i)
        std::fprintf(file, "%u,%u\n", m_DepthFormats.Get(i)->depthBits, m_DepthFormats.Get(i)->stencilBits);
    std::fprintf(file, "%u\n", m_TextureFormats.Count());
    for (uint32_t i = 0; i < m_TextureFormats.Count(); ++i)
        std::fprintf(file, "%08x,%08x\n", m_TextureFormats.Get(i)->channels, m_TextureFormats.Get(i)->kind);
    WriteProfileModes(file);
    WriteProfileScreen(file);
    std::fprintf(file, "%u,%u\n", s.depthBits, s.stencilBits);
    std::fprintf(file, "%x,%x\n", s.renderFlags, s.textureFlags);
    std::fprintf(file, "%u,%u\n", s.textureQuality, s.maxAnisotropy);
    std::fprintf(file, "%x,%x,%x\n", s.minFilter, s.magFilter, s.mipFilter);
    // The bias keeps two decimals, so 0.333 comes back as 0.33.
    std::fprintf(file, "%u,%.2f\n", s.bFilterTransparency ? 1u : 0u, double(s.lodBias));
    // The indexes are written as unsigned hexadecimal, so -1 appears as ffffffff; LoadDescription
    // casts it back to -1.
    std::fprintf(file, "%x,%x,%x,%x\n", uint32_t(s.bumpFormat), uint32_t(s.opaqueFormat), uint32_t(s.translucentFormat),
                 uint32_t(s.transparentFormat));
    // The stream's error mark stays set once a write has failed, so this one test covers the lines
    // written above.
    return std::ferror(file) ? E_FAIL : S_OK;
}

HRESULT TRenderDevice_D3D::LoadDescription(FILE* file)
{
    if (!file)
        return E_FAIL;
    // Read into a scratch device first, so that a damaged block changes nothing.
    TRenderDevice_D3D d;
    TDeviceSettings& s = d.m_Settings;
    TDeviceCaps& c = d.m_Caps;
    // Settings that the block does not hold keep this device's values, because the whole record is
    // copied back at the end.
    s = m_Settings;
    uint32_t count = 0;
    uint32_t filter = 0;
    uint32_t formats[4];
    // The chain stops at the first bad line, and the file is then left wherever reading ended.
    bool ok = ScanProfileLine(file, 1, "%x", &d.m_DriverId) && ReadGuid(file, s.driverGuid) &&
              ReadProfileText(file, d.m_DriverName) && ReadProfileText(file, d.m_DriverDescription) &&
              ScanProfileLine(file, 1, "%x", &d.m_DeviceId) && ScanProfileLine(file, 1, "%x", &d.m_PciVendorId) &&
              ScanProfileLine(file, 1, "%x", &d.m_PciDeviceId) && ReadGuid(file, s.deviceGuid) &&
              ReadProfileText(file, d.m_DeviceName) && ReadProfileText(file, d.m_DeviceDescription) &&
              ReadProfileCaps(file, c);
    ok = ok && ReadCount(file, count);
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        TDepthFormat f{};
        // The record is appended even if its line was bad; that is harmless, since the loop then
        // ends and the scratch lists are thrown away.
        ok = ScanProfileLine(file, 2, "%u,%u", &f.depthBits, &f.stencilBits);
        d.m_DepthFormats.Append(f);
    }
    ok = ok && ReadCount(file, count);
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        TTextureFormat f{};
        ok = ScanProfileLine(file, 2, "%x,%x", &f.channels, &f.kind);
        d.m_TextureFormats.Append(f);
    }
    ok = ok && ReadProfileModes(file, D3DDEV_MAX_LIST_RECORDS, d.m_DisplayModes) && ReadProfileScreen(file, s) &&
         ScanProfileLine(file, 2, "%u,%u", &s.depthBits, &s.stencilBits) &&
         ScanProfileLine(file, 2, "%x,%x", &s.renderFlags, &s.textureFlags) &&
         ScanProfileLine(file, 2, "%u,%u", &s.textureQuality, &s.maxAnisotropy) &&
         ScanProfileLine(file, 3, "%x,%x,%x", &s.minFilter, &s.magFilter, &s.mipFilter) &&
         ScanProfileLine(file, 2, "%u,%f", &filter, &s.lodBias) &&
         ScanProfileLine(file, 4, "%x,%x,%x,%x", &formats[0], &formats[1], &formats[2], &formats[3]);
    if (!ok)
        return E_PROFILE_DAMAGED;

    // Any number other than 1 reads as off.
    s.bFilterTransparency = filter == 1;
    s.bumpFormat = int32_t(formats[0]);
    s.opaqueFormat = int32_t(formats[1]);
    s.translucentFormat = int32_t(formats[2]);
    s.transparentFormat = int32_t(formats[3]);

    // From here on nothing can be refused, so description, capabilities, settings and lists are
    // replaced together and the format indexes keep pointing into the list they were saved with.
    m_DriverId = d.m_DriverId;
    m_DeviceId = d.m_DeviceId;
    m_PciVendorId = d.m_PciVendorId;
    m_PciDeviceId = d.m_PciDeviceId;
    SetText(m_DriverName, d.m_DriverName);
    SetText(m_DriverDescription, d.m_DriverDescription);
    SetText(m_DeviceName, d.m_DeviceName);
    SetText(m_DeviceDescription, d.m_DeviceDescription);
    m_Caps = c;
    m_Settings = s;
    m_DepthFormats.Assign(d.m_DepthFormats);
    m_TextureFormats.Assign(d.m_TextureFormats);
    m_DisplayModes.Assign(d.m_DisplayModes);
    return S_OK;
}
