/*
 * Holds what render devices share: GUID folding and comparison, linear searches over the
 * enumerated lists, and the text profile's readers and writers. Reading goes line by line through
 * ReadProfileLine, with ScanProfileLine parsing numbers and ReadProfileText taking whole-line
 * texts. Nothing in the profile labels a field, so each reader must consume lines in the order its
 * writer emits them. The block readers are static and fill records passed in by the caller, while
 * the writers and searches work on the device's own members.
 */
#include "library/render/device/TRenderDevice.h"

#include <cstdarg>
#include <cstring>

#include "library/foundation/ByteOrder.h"

uint32_t FoldGuid(const TGuid& guid)
{
    const uint8_t* d = guid.Data4;
    // Reading the bytes as little-endian keeps the fold the same on any host. With Data1 = 1,
    // Data2 = 2, Data3 = 3 and Data4 all zero, the result is 1 ^ 0x00020003 = 0x00020002.
    const uint32_t low = le_ReadU32(d);
    const uint32_t high = le_ReadU32(d + 4);
    return guid.Data1 ^ (uint32_t(guid.Data2) << 16 | guid.Data3) ^ low ^ high;
}

uint32_t CountMaskBits(uint32_t mask)
{
    // Without a set bit the scans below would never stop and would shift past the word.
    if (mask == 0)
        return 0;
    int low = 0;
    while (!(mask & (1u << low)))
        ++low;
    int high = 31;
    while (!(mask & (1u << high)))
        --high;
    // This is a span, not a population count: 0x0F0F has low 0 and high 11 and gives 12, though
    // only 8 bits are set.
    return uint32_t(high - low + 1);
}

bool ReadProfileLine(FILE* file, char* line, int bufferSize)
{
    if (bufferSize <= 0)
        return false;
    // Terminated before the file is tested, so a caller with a null file still gets an empty
    // string.
    line[0] = '\0';
    if (!file || bufferSize == 1)
        return false;

    for (;;)
    {
        int length = 0;
        int c = 0;
        bool sawAny = false;
        while ((c = std::fgetc(file)) != EOF)
        {
            sawAny = true;
            if (c == '\n')
                break;
            // A line longer than the buffer is cut; its tail is read and dropped so that the following
            // fields stay on their own lines.
            if (length < bufferSize - 1)
                line[length++] = char(c);
        }
        line[length] = '\0';
        if (!sawAny)
            return false;  // end of file: an empty line
        // A blank line ending in CR LF is not skipped if the stream delivers the CR, since that
        // makes length 1.
        if (c == '\n' && length == 0)
            continue;  // a line holding nothing but its newline
        // A last line that ends at the end of the file without a newline is also returned here;
        // the next call then reports false.
        return true;
    }
}

bool ScanProfileLine(FILE* file, int fields, const char* format, ...)
{
    char line[PROFILE_LINE_MAX + 1];
    if (!ReadProfileLine(file, line, int(sizeof(line))))
        return false;
    va_list args;
    va_start(args, format);
    const int got = std::vsscanf(line, format, args);
    va_end(args);
    // The count must match exactly, so `fields` has to equal the conversions in the format. Text
    // after the last value is ignored, and on failure the values already scanned stay written.
    return got == fields;
}

bool ReadProfileText(FILE* file, char* field)
{
    char line[DEVICE_TEXT_MAX + 1];
    if (!ReadProfileLine(file, line, int(sizeof(line))))
        return false;
    size_t n = std::strlen(line);
    // The CR goes first, so that an empty text stored as a space and CR LF still matches the
    // single-space test below.
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
    // Undoes the placeholder of WriteProfileText; a text that really was one space therefore reads
    // back as empty.
    if (n == 1 && line[0] == ' ')
        line[0] = '\0';
    std::memcpy(field, line, std::strlen(line) + 1);
    return true;
}

void WriteProfileText(FILE* file, const char* text)
{
    if (!text || !*text)
    {
        std::fputs(" \n", file);
        return;
    }
    for (const char* p = text; *p; ++p)
        std::fputc(*p == '\n' || *p == '\r' ? ' ' : *p, file);
    std::fputc('\n', file);
}

TRenderDevice::TRenderDevice() : m_DriverId(0), m_DeviceId(0)
{
    m_DriverName[0] = m_DriverDescription[0] = m_DeviceName[0] = m_DeviceDescription[0] = '\0';
    std::memset(&m_Settings, 0, sizeof(m_Settings));
    std::memset(&m_Caps, 0, sizeof(m_Caps));
}

TRenderDevice::~TRenderDevice() = default;

int32_t TRenderDevice::FindDepthBufferFormatInList(uint32_t depthBits, uint32_t stencilBits) const
{
    for (uint32_t i = 0; i < m_DepthFormats.Count(); ++i)
    {
        const TDepthFormat* f = m_DepthFormats.Get(i);
        if (f->depthBits == depthBits && f->stencilBits == stencilBits)
            return int32_t(i);
    }
    return -1;
}

int32_t TRenderDevice::FindTextureFormatInList(uint32_t kind, uint32_t channels, uint32_t start) const
{
    for (uint32_t i = start; i < m_TextureFormats.Count(); ++i)
    {
        const TTextureFormat* f = m_TextureFormats.Get(i);
        if (f->kind == kind && f->channels == channels)
            return int32_t(i);
    }
    return -1;
}

// Bits outside the masks are ignored, and a value with bits outside its mask never matches. With
// kindMask and kindValue both 0x02, a kind of 0x08000002 matches whatever its upper bits. To find
// further matches, pass the last result plus 1 as start.
int32_t TRenderDevice::FindTextureFormatMaskedInList(uint32_t channelMask, uint32_t channelValue, uint32_t kindMask,
                                                     uint32_t kindValue, uint32_t start) const
{
    for (uint32_t i = start; i < m_TextureFormats.Count(); ++i)
    {
        const TTextureFormat* f = m_TextureFormats.Get(i);
        if ((f->kind & kindMask) == kindValue && (f->channels & channelMask) == channelValue)
            return int32_t(i);
    }
    return -1;
}

int32_t TRenderDevice::FindDisplayModeInList(const TDisplayMode& key) const
{
    for (uint32_t i = 0; i < m_DisplayModes.Count(); ++i)
    {
        const TDisplayMode* m = m_DisplayModes.Get(i);
        if (m->width == key.width && m->height == key.height && m->bits == key.bits &&
            (key.refresh == 0 || m->refresh == key.refresh))
            return int32_t(i);
    }
    return -1;
}

// Ids, settings and capabilities keep their values; the lists only drop their counts and hold on
// to their storage.
void TRenderDevice::ClearDescription()
{
    m_DriverName[0] = m_DriverDescription[0] = m_DeviceName[0] = m_DeviceDescription[0] = '\0';
    m_DisplayModes.Clear();
    m_DepthFormats.Clear();
    m_TextureFormats.Clear();
}

void TRenderDevice::SetText(char* field, const char* text)
{
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    // The cut leaves the last byte of the 512-byte field for the terminator.
    if (n > size_t(DEVICE_TEXT_MAX))
        n = DEVICE_TEXT_MAX;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// The first two lines are decimal and the others hexadecimal, in an order that differs from the
// struct's; ReadProfileCaps must follow any change made here.
void TRenderDevice::WriteProfileCaps(FILE* file) const
{
    const TDeviceCaps& c = m_Caps;
    std::fprintf(file, "%u\n", c.videoMemory);
    std::fprintf(file, "%u\n", c.reserved);
    std::fprintf(file, "%x,%x,%x\n", c.deviceFlags, c.rasterFlags, c.textureFlags);
    std::fprintf(file, "%x,%x,%x\n", c.minFilterFlags, c.magFilterFlags, c.mipFilterFlags);
    std::fprintf(file, "%x,%x,%x\n", c.maxAnisotropy, c.textureUnits, c.blendStages);
    std::fprintf(file, "%x,%x\n", c.minTextureWidth, c.minTextureHeight);
    std::fprintf(file, "%x,%x\n", c.maxTextureWidth, c.maxTextureHeight);
}

bool TRenderDevice::ReadProfileCaps(FILE* file, TDeviceCaps& c)
{
    // The chain stops at the first bad line, leaving the later fields untouched and the earlier
    // ones overwritten.
    return ScanProfileLine(file, 1, "%u", &c.videoMemory) && ScanProfileLine(file, 1, "%u", &c.reserved) &&
           ScanProfileLine(file, 3, "%x,%x,%x", &c.deviceFlags, &c.rasterFlags, &c.textureFlags) &&
           ScanProfileLine(file, 3, "%x,%x,%x", &c.minFilterFlags, &c.magFilterFlags, &c.mipFilterFlags) &&
           ScanProfileLine(file, 3, "%x,%x,%x", &c.maxAnisotropy, &c.textureUnits, &c.blendStages) &&
           ScanProfileLine(file, 2, "%x,%x", &c.minTextureWidth, &c.minTextureHeight) &&
           ScanProfileLine(file, 2, "%x,%x", &c.maxTextureWidth, &c.maxTextureHeight);
}

void TRenderDevice::WriteProfileModes(FILE* file) const
{
    std::fprintf(file, "%u\n", m_DisplayModes.Count());
    for (uint32_t i = 0; i < m_DisplayModes.Count(); ++i)
    {
        const TDisplayMode* m = m_DisplayModes.Get(i);
        std::fprintf(file, "%u,%u,%u,%u\n", m->width, m->height, m->bits, m->refresh);
    }
}

bool TRenderDevice::ReadProfileModes(FILE* file, uint32_t maxModes, TDeviceList<TDisplayMode>& modes)
{
    uint32_t count = 0;
    // The count is checked before any mode is read, so an excessive one appends nothing.
    bool ok = ScanProfileLine(file, 1, "%u", &count) && count <= maxModes;
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        TDisplayMode m{};
        ok = ScanProfileLine(file, 4, "%u,%u,%u,%u", &m.width, &m.height, &m.bits, &m.refresh);
        // The record is appended even when its line failed to scan, so the list is meaningful only
        // if the result is true. With a count of 3 and a damaged second line, it gains two
        // records, the second incomplete.
        modes.Append(m);
    }
    return ok;
}

void TRenderDevice::WriteProfileScreen(FILE* file) const
{
    const TDeviceSettings& s = m_Settings;
    std::fprintf(file, "%u,%u\n", s.bFullScreen ? 1u : 0u, s.nBuffers);
    std::fprintf(file, "%u,%u,%u,%u\n", s.mode.width, s.mode.height, s.mode.bits, s.mode.refresh);
}

bool TRenderDevice::ReadProfileScreen(FILE* file, TDeviceSettings& s)
{
    // Scanned into a full word because %u stores 32 bits and bFullScreen is a single byte.
    uint32_t full = 0;
    if (!ScanProfileLine(file, 2, "%u,%u", &full, &s.nBuffers) ||
        !ScanProfileLine(file, 4, "%u,%u,%u,%u", &s.mode.width, &s.mode.height, &s.mode.bits, &s.mode.refresh))
        return false;
    // Any value other than 1 reads as windowed.
    s.bFullScreen = full == 1;
    return true;
}

TGuid GuidFromGfx(const GfxGuid& guid)
{
    TGuid g{};
    g.Data1 = guid.a;
    g.Data2 = guid.b;
    g.Data3 = guid.c;
    std::memcpy(g.Data4, guid.d, sizeof(g.Data4));
    return g;
}

GfxGuid GfxFromGuid(const TGuid& guid)
{
    GfxGuid g;
    g.a = guid.Data1;
    g.b = guid.Data2;
    g.c = guid.Data3;
    std::memcpy(g.d, guid.Data4, sizeof(g.d));
    return g;
}

// Compares the whole identifier; FoldGuid squeezes 128 bits into 32, so different GUIDs can share
// a fold.
bool GuidEqual(const TGuid& a, const TGuid& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}
