#pragma once
// Render devices: one way of drawing on one display adapter. The abstract TRenderDevice and the records
// every device shares: its display settings, its capability summary and its three lists (display
// modes, depth-buffer formats, texture formats). The hardware and software devices derive from it.
#include <cstdint>
#include <cstdio>

#include "library/foundation/TGrowArray.h"
#include "platform/gfx/Gfx.h"
#include "platform/sys/SysMessageBox.h"

// Results of the device and render API operations: negative is failure.
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// A profile block that cannot be read as written: refused as a whole, never half-read. Negative,
// so callers that only test for failure see one.
constexpr HRESULT E_PROFILE_DAMAGED = int32_t(0x8004F001u);

// A 16-byte identifier of a driver or device, laid out as the system enumerates it.
struct TGuid
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// The 32-bit fold that stands for a GUID in driver ids, device ids and hardware signatures:
// Data1 ^ (Data2 << 16 | Data3) ^ (Data4[0..3] as a little-endian word) ^ (Data4[4..7] likewise).
uint32_t FoldGuid(const TGuid& guid);

// Layer results as device results: success is S_OK, a failure keeps the layer's code in the low
// word of a negative result, so that callers can still tell the kinds apart.
constexpr HRESULT HResultFromGfx(GfxResult r)
{
    return r == GfxResult::Ok ? S_OK : int32_t(0x88760000u | (uint32_t(-int32_t(r)) & 0xFFFFu));
}
constexpr GfxResult GfxFromHResult(HRESULT hr)
{
    if (hr >= 0)
        return GfxResult::Ok;
    if ((uint32_t(hr) & 0xFFFF0000u) != 0x88760000u)
        return GfxResult::Failed;
    return GfxResult(-int32_t(uint32_t(hr) & 0xFFFFu));
}
constexpr HRESULT HR_OUTOFVIDEOMEMORY = HResultFromGfx(GfxResult::OutOfVideoMemory);
constexpr HRESULT HR_EXCLUSIVEMODEALREADYSET = HResultFromGfx(GfxResult::ExclusiveModeAlreadySet);
constexpr HRESULT HR_NOTFOUND = HResultFromGfx(GfxResult::NotFound);
constexpr HRESULT HR_INVALIDCALL = HResultFromGfx(GfxResult::InvalidCall);

// Identities between the layer's form and the profile's.
TGuid GuidFromGfx(const GfxGuid& guid);
GfxGuid GfxFromGuid(const TGuid& guid);
bool GuidEqual(const TGuid& a, const TGuid& b);

// Style of the creation failure boxes.
constexpr uint32_t D3DDEV_MESSAGEBOX_STYLE = SYS_MB_ICONERROR | SYS_MB_TOPMOST;

// Width of a channel mask: the bit positions from the lowest set bit to the highest, both included
// (0 for a zero mask).
uint32_t CountMaskBits(uint32_t mask);

// Display mode; in a search key a refresh of 0 matches any rate.
struct TDisplayMode
{
    uint32_t width;
    uint32_t height;
    uint32_t bits;
    uint32_t refresh;
};

// Pixel-format flags of TPixelFormat.
enum : uint32_t
{
    PIXFMT_RGB = 0x1,
    PIXFMT_ALPHAPIXELS = 0x2,
    PIXFMT_PALETTEINDEXED1 = 0x4,
    PIXFMT_PALETTEINDEXED2 = 0x8,
    PIXFMT_PALETTEINDEXED4 = 0x10,
    PIXFMT_PALETTEINDEXED8 = 0x20,
    PIXFMT_FOURCC = 0x40,
    PIXFMT_ZBUFFER = 0x80,
    PIXFMT_STENCILBUFFER = 0x100,
    PIXFMT_ZPIXELS = 0x200,
    PIXFMT_BUMPDUDV = 0x400,
    PIXFMT_BUMPLUMINANCE = 0x800,
};

// A pixel format as the graphics layer enumerates it. The masks mean red, green, blue and alpha for
// RGB formats, du, dv and luminance (red, green, blue) for bump formats; depth formats carry their bit
// depths instead.
struct TPixelFormat
{
    uint32_t flags;
    uint32_t fourCC;
    uint32_t bitCount;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
    uint32_t zBitDepth;
    uint32_t stencilBitDepth;
};

// Texture-format kind flags (bits 0-7 of TTextureFormat::kind; bits 24-31 hold the bits per pixel).
enum : uint32_t
{
    TEXKIND_ALPHA = 0x01,
    TEXKIND_PALETTIZED = 0x02,
    TEXKIND_BUMP = 0x04,
    TEXKIND_DXT1 = 0x08,
    TEXKIND_DXT2 = 0x10,
    TEXKIND_DXT3 = 0x20,
    TEXKIND_DXT4 = 0x40,
    TEXKIND_DXT5 = 0x80,
};

// A texture format; (kind, channels) is its key in the profile and the presets.
struct TTextureFormat
{
    uint32_t kind;
    uint32_t channels;
    TPixelFormat pixelFormat;
};

// A depth-buffer format; (depthBits, stencilBits) is its key.
struct TDepthFormat
{
    uint32_t depthBits;
    uint32_t stencilBits;
    TPixelFormat pixelFormat;
};

// The display settings of a device, edited in place by the settings pages and the configuration dialog.
struct TDeviceSettings
{
    void* hWnd;                  // window the device renders into
    uint8_t bFullScreen;         // 1 exclusive full screen, 0 windowed
    uint32_t nBuffers;           // 2 double, 3 triple buffering
    TDisplayMode mode;
    uint32_t depthBits;
    uint32_t stencilBits;
    uint32_t renderFlags;        // RENDERSET_* bits
    uint32_t textureFlags;       // device texture bits without 0x20, plus 0x8 colour key or 0x10 alpha test
    float lodBias;
    uint32_t textureQuality;     // textures at 100 / 2^n percent
    uint32_t maxAnisotropy;
    uint8_t bFilterTransparency;
    uint32_t minFilter;          // 1 point, 2 linear, 4 anisotropic
    uint32_t magFilter;
    uint32_t mipFilter;          // 0 none, 1 point, 2 linear
    int32_t bumpFormat;          // texture-format index, -1 none
    int32_t opaqueFormat;        // -1: the default options have not been chosen yet
    int32_t translucentFormat;
    int32_t transparentFormat;
    TGuid driverGuid;            // all zero: the primary display driver
    TGuid deviceGuid;            // only the hardware device uses it
};

// TDeviceSettings::renderFlags.
enum : uint32_t
{
    RENDERSET_DITHER = 0x1,
    RENDERSET_ANTIALIAS = 0x2,
    RENDERSET_PIXELFOG = 0x24,
    RENDERSET_VERTEXFOG = 0x8,
};

// The capability summary: fifteen 32-bit words.
struct TDeviceCaps
{
    uint32_t deviceFlags;   // DEVCAP_*
    uint32_t rasterFlags;   // RASTERCAP_*
    uint32_t textureFlags;  // TEXCAP_*
    uint32_t videoMemory;
    uint32_t reserved;
    uint32_t minFilterFlags;
    uint32_t magFilterFlags;
    uint32_t mipFilterFlags;
    uint32_t maxAnisotropy;
    uint32_t minTextureWidth;
    uint32_t minTextureHeight;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t textureUnits;
    uint32_t blendStages;
};
static_assert(sizeof(TDeviceCaps) == 15 * 4);

enum : uint32_t
{
    DEVCAP_HWRASTER = 0x1,
    DEVCAP_HWTNL = 0x2,
    DEVCAP_WINDOWED = 0x4,

    RASTERCAP_DITHER = 0x1,
    RASTERCAP_ANTIALIAS = 0x2,
    RASTERCAP_TABLEFOG = 0x4,
    RASTERCAP_VERTEXFOG = 0x8,
    RASTERCAP_RANGEFOG = 0x10,
    RASTERCAP_WFOG = 0x20,
    RASTERCAP_ZFOG = 0x40,

    TEXCAP_MULTITEXTURE = 0x1,
    TEXCAP_SQUAREONLY = 0x2,
    TEXCAP_POW2 = 0x4,
    TEXCAP_COLOURKEY = 0x8,
    TEXCAP_ALPHATEST = 0x10,
    TEXCAP_BUMPENV = 0x20,
    TEXCAP_LODBIAS = 0x40,
    TEXCAP_ANISOTROPY = 0x80,

    FILTERCAP_POINT = 0x1,
    FILTERCAP_LINEAR = 0x2,
    FILTERCAP_ANISOTROPIC = 0x4,
};

// One of a device's three lists: a count and a growable array of records in enumeration order.
// Index access grows the array, so the count is the only bound; callers keep indices below it.
template <typename T>
class TDeviceList
{
public:
    uint32_t Count() const { return m_Count; }
    T* At(uint32_t index) { return m_Items.At(int32_t(index)); }
    const T* Get(uint32_t index) const { return index < m_Count ? m_Items.Peek(int32_t(index)) : nullptr; }
    void Append(const T& record) { *m_Items.At(int32_t(m_Count++)) = record; }
    // Makes this list a copy of `other`, record for record.
    void Assign(const TDeviceList& other)
    {
        Clear();
        for (uint32_t i = 0; i < other.Count(); ++i)
            Append(*other.Get(i));
    }
    void Clear() { m_Count = 0; }
    void Free()
    {
        m_Count = 0;
        m_Items.Free();
    }

private:
    uint32_t m_Count = 0;
    TGrowArray<T> m_Items;
};

// Longest text field of a device (names and descriptions), without the terminator.
constexpr int DEVICE_TEXT_MAX = 511;
// Longest line ReadProfileLine returns, without the terminator.
constexpr int PROFILE_LINE_MAX = 4095;

// Reads the next line of the display profile into `line` (at most bufferSize - 1 characters; the rest
// of a longer line is skipped so that the next call starts on the next line). Lines holding nothing but
// a newline are skipped and one trailing newline is stripped. At the end of the file the line is empty
// and the result false.
bool ReadProfileLine(FILE* file, char* line, int bufferSize);

// Reads the next profile line and scans exactly `fields` values from it; false on a missing line or a
// line that does not hold them all.
bool ScanProfileLine(FILE* file, int fields, const char* format, ...) __attribute__((format(scanf, 3, 4)));

// A whole-line text field of the profile (at most DEVICE_TEXT_MAX characters into a field of
// DEVICE_TEXT_MAX + 1). An empty text is written as one space: the reader skips empty lines and would
// take the next field for this one. Line breaks inside a text are written as spaces.
bool ReadProfileText(FILE* file, char* field);
void WriteProfileText(FILE* file, const char* text);

class TRenderDevice
{
public:
    TRenderDevice();
    virtual ~TRenderDevice();

    TRenderDevice(const TRenderDevice&) = delete;
    TRenderDevice& operator=(const TRenderDevice&) = delete;

    // The device's block of the profile file.
    virtual HRESULT LoadDescription(FILE* file) = 0;
    virtual HRESULT SaveDescription(FILE* file) = 0;

    // Copies the settings into the device's own and creates the live objects they name.
    virtual HRESULT Create(const TDeviceSettings& settings) = 0;
    // Releases every live object and clears names and lists.
    virtual void Release() = 0;

    // The accessors answer from the records below, which every device fills the same way; a device
    // overrides one only where it keeps its answer elsewhere.
    // The device's own settings record; callers edit it in place.
    virtual TDeviceSettings* GetSettings() { return &m_Settings; }
    virtual uint32_t GetDeviceId() { return m_DriverId ^ m_DeviceId; }
    virtual const char* GetDriverName() { return m_DriverName; }
    virtual const char* GetDriverDescription() { return m_DriverDescription; }
    virtual const char* GetDeviceName() { return m_DeviceName; }
    virtual const char* GetDeviceDescription() { return m_DeviceDescription; }
    virtual TDeviceCaps* GetCaps() { return &m_Caps; }

    virtual uint32_t GetDepthFormatCount() { return m_DepthFormats.Count(); }
    virtual TDepthFormat* GetDepthFormat(uint32_t index) { return m_DepthFormats.At(index); }
    virtual HRESULT CreateDepthBuffer(uint32_t depthFormatIndex) = 0;
    virtual int32_t FindDepthBufferFormat(uint32_t depthBits, uint32_t stencilBits)
    {
        return FindDepthBufferFormatInList(depthBits, stencilBits);
    }

    virtual uint32_t GetTextureFormatCount() { return m_TextureFormats.Count(); }
    virtual TTextureFormat* GetTextureFormat(uint32_t index) { return m_TextureFormats.At(index); }
    virtual int32_t FindTextureFormat(uint32_t kind, uint32_t channels, uint32_t start)
    {
        return FindTextureFormatInList(kind, channels, start);
    }
    virtual int32_t FindTextureFormatMasked(uint32_t channelMask, uint32_t channelValue, uint32_t kindMask,
                                            uint32_t kindValue, uint32_t start)
    {
        return FindTextureFormatMaskedInList(channelMask, channelValue, kindMask, kindValue, start);
    }

    virtual uint32_t GetDisplayModeCount() { return m_DisplayModes.Count(); }
    virtual TDisplayMode* GetDisplayMode(uint32_t index) { return m_DisplayModes.At(index); }
    virtual HRESULT SetDisplayMode(uint32_t modeIndex) = 0;
    virtual HRESULT RestoreDisplayMode() = 0;
    virtual int32_t FindDisplayMode(const TDisplayMode& key) { return FindDisplayModeInList(key); }

protected:
    // The searches every device with lists shares.
    int32_t FindDepthBufferFormatInList(uint32_t depthBits, uint32_t stencilBits) const;
    int32_t FindTextureFormatInList(uint32_t kind, uint32_t channels, uint32_t start) const;
    int32_t FindTextureFormatMaskedInList(uint32_t channelMask, uint32_t channelValue, uint32_t kindMask,
                                          uint32_t kindValue, uint32_t start) const;
    int32_t FindDisplayModeInList(const TDisplayMode& key) const;

    // The parts of the profile block every device writes alike: the capability summary (its lines
    // from the video memory on), a counted list of display modes and the full-screen and mode lines of
    // the settings. A reader fills only what it is given, so a damaged block can be read into scratch
    // records; the mode list is bounded by maxModes.
    void WriteProfileCaps(FILE* file) const;
    static bool ReadProfileCaps(FILE* file, TDeviceCaps& caps);
    void WriteProfileModes(FILE* file) const;
    static bool ReadProfileModes(FILE* file, uint32_t maxModes, TDeviceList<TDisplayMode>& modes);
    void WriteProfileScreen(FILE* file) const;
    static bool ReadProfileScreen(FILE* file, TDeviceSettings& settings);

    // Empties the four texts and the three lists.
    void ClearDescription();
    // Copies text into one of the 512-byte text fields, cut at 511 characters.
    static void SetText(char* field, const char* text);

public:
    char m_DriverName[DEVICE_TEXT_MAX + 1];
    char m_DriverDescription[DEVICE_TEXT_MAX + 1];
    char m_DeviceName[DEVICE_TEXT_MAX + 1];
    char m_DeviceDescription[DEVICE_TEXT_MAX + 1];
    uint32_t m_DriverId;
    uint32_t m_DeviceId;

    TDeviceSettings m_Settings;
    TDeviceCaps m_Caps;

    TDeviceList<TDisplayMode> m_DisplayModes;
    TDeviceList<TDepthFormat> m_DepthFormats;
    TDeviceList<TTextureFormat> m_TextureFormats;
};
