/*
 * Holds a texture descriptor as a linked list of image sizes, each with its own list of named
 * images, and converts it to and from a byte record. Parse runs a bounded reader over the block,
 * replaces the old contents and builds the lists through AddLevelImage; Write adds up the exact
 * record size first and then fills it with an unchecked writer. The two must keep the same field
 * order and lengths. AddLevelImage puts larger levels first, and the size getters and Write rely
 * on that by taking the head of the list.
 */
#include "library/render/TTexture.h"

#include <cstring>
#include <new>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"

namespace
{
char* CopyText(const char* text, size_t length)
{
    // One byte more than the text for the terminator. The nothrow form routes a failure to
    // dbg_OutOfMemory, which must not return, since the copy below writes without another check.
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy)
        dbg_OutOfMemory(long(length + 1));
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* CopyText(const char* text)
{
    return text ? CopyText(text, std::strlen(text)) : nullptr;
}

void ReplaceText(char*& slot, const char* text)
{
    // The copy is made before the old text goes, so text may be the slot's own string, as in
    // SetName(m_pName). Null text empties the slot.
    char* copy = CopyText(text);
    delete[] slot;
    slot = copy;
}

// Bounded little-endian reader over one block: a read past the end fails and every later read
// fails too, so a parser can read on and check once.
class TRecordReader
{
public:
    TRecordReader(const uint8_t* data, int32_t size) : m_pData(data), m_Size(size), m_Pos(0), m_bOk(true) {}

    bool Ok() const { return m_bOk; }
    int32_t Position() const { return m_Pos; }

    bool Has(int32_t n)
    {
        // Comparing n with the bytes left avoids the overflow that m_Pos + n could have with a
        // huge n. With size 20 and position 16, n = 4 passes and n = 5 fails for good.
        if (m_bOk && n >= 0 && n <= m_Size - m_Pos)
            return true;
        m_bOk = false;
        return false;
    }
    uint8_t U8()
    {
        if (!Has(1))
            return 0;
        return m_pData[m_Pos++];
    }
    uint16_t U16()
    {
        if (!Has(2))
            return 0;
        const uint16_t v = le_ReadU16(m_pData + m_Pos);
        m_Pos += 2;
        return v;
    }
    uint32_t U32()
    {
        if (!Has(4))
            return 0;
        const uint8_t* p = m_pData + m_Pos;
        m_Pos += 4;
        return le_ReadU32(p);
    }
    float F32()
    {
        // After a failed read the bits are zero, so the result is 0.0f.
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // n bytes as a new owned text (cut at an embedded zero, like the zero-terminated copy it is).
    char* Bytes(int32_t n)
    {
        if (!Has(n))
            return nullptr;
        const char* src = reinterpret_cast<const char*>(m_pData + m_Pos);
        // The position moves by all n bytes even when the text is cut at an embedded zero, so the
        // next field is still read from its own place.
        m_Pos += n;
        return CopyText(src, strnlen(src, size_t(n)));
    }
    // A length byte L, then L - 1 characters: L = 0 is no text, L = 1 the empty text.
    char* Text()
    {
        const uint8_t length = U8();
        if (!m_bOk || length == 0)
            return nullptr;
        // A length byte of 5 reads 4 characters; 1 reads none and gives an allocated empty text,
        // which stays distinct from null.
        return Bytes(length - 1);
    }

private:
    const uint8_t* m_pData;
    int32_t m_Size;
    int32_t m_Pos;
    bool m_bOk;
};

// Writes little-endian fields at a moving pointer without any bounds check, so the caller must
// have sized the buffer for exactly what it writes.
class TRecordWriter
{
public:
    explicit TRecordWriter(uint8_t* p) : m_p(p) {}
    void U8(uint32_t v) { *m_p++ = uint8_t(v); }
    void U16(uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v)
    {
        // Low half first, and U8 cuts off the higher bits: 0x11223344 comes out as 44 33 22 11.
        U16(v);
        U16(v >> 16);
    }
    void F32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        U32(bits);
    }
    void Chars(const char* text, size_t n)
    {
        if (n)
            std::memcpy(m_p, text, n);
        m_p += n;
    }
    // Length byte (length + 1, or 0 for none) and the characters without a terminator.
    void Text(const char* text)
    {
        if (!text)
        {
            U8(0);
            return;
        }
        const size_t n = std::strlen(text);
        // This is why texts are capped at 254 characters: 254 gives 255, while 255 would give 256,
        // which U8 would store as 0, the mark for no text.
        U8(uint32_t(n + 1));
        Chars(text, n);
    }
private:
    uint8_t* m_p;
};

// Longest text a length byte can announce.
constexpr size_t MAX_RECORD_TEXT = 254;

size_t TextLength(const char* text)
{
    return text ? std::strlen(text) : 0;
}

void CheckWritableText(const char* what, const char* text)
{
    if (TextLength(text) > MAX_RECORD_TEXT)
        dbg_ThrowError("TTexture::Write: %s '%.40s...' is longer than %d characters\n", what, text,
                       int(MAX_RECORD_TEXT));
}
} // namespace

TTexture::TTexture()
{
    // SetDefaults leaves the pointers alone, so they must be null before anything can call
    // FreeAll.
    m_pBumpName = nullptr;
    m_pEnvironmentName = nullptr;
    m_pName = nullptr;
    m_pLevels = nullptr;
    SetDefaults();
}

// Delegating to the default constructor gives Parse null pointers to free. The result of Parse is
// dropped here; a rejected record shows only as an empty descriptor.
TTexture::TTexture(const TBuffer& record) : TTexture()
{
    Parse(record);
}

TTexture::~TTexture()
{
    FreeAll();
}

void TTexture::SetDefaults()
{
    m_Version = CURRENT_VERSION;
    m_bWrapU = true;
    m_bWrapV = true;
    m_bBumpMap = false;
    m_bEnvironmentMap = false;
    m_SizeRule = 0;
    m_bMipmaps = true;
    m_LodBias = 0.0f;
    m_AlphaMode = TEXALPHA_OPAQUE;
    // The count is reset here and not in FreeAll, so emptying a descriptor takes both calls.
    m_LevelCount = 0;
}

void TTexture::FreeAll()
{
    TTextureLevel* level = m_pLevels;
    while (level)
    {
        TTextureImage* image = level->m_pImages;
        while (image)
        {
            // The link is read before its node is deleted.
            TTextureImage* next = image->m_pNext;
            delete[] image->m_pName;
            delete image;
            image = next;
        }
        TTextureLevel* next = level->m_pNext;
        delete level;
        level = next;
    }
    // Clearing the pointers lets FreeAll run again, as it does when Parse fails and the destructor
    // follows.
    m_pLevels = nullptr;
    delete[] m_pName;
    delete[] m_pEnvironmentName;
    delete[] m_pBumpName;
    m_pName = nullptr;
    m_pEnvironmentName = nullptr;
    m_pBumpName = nullptr;
}

bool TTexture::Parse(const TBuffer& record)
{
    FreeAll();
    SetDefaults();

    const int32_t size = record.Size();
    const uint8_t* data = record.GetData();
    if (!data || size < 3 || data[0] != 'T' || data[1] != 'T' || data[2] != 'E')
        return false;

    TRecordReader in(data, size);
    in.U32();  // the magic; only its first three bytes mean anything
    uint32_t version = in.U32();
    const uint32_t storedLevelCount = in.U32();
    const int32_t alphaMode = int32_t(in.U32());

    // Each version added a group of fields at the end of the options. An older record skips the
    // groups it lacks and keeps their defaults: version 3 has no mipmap flag or bias, so they stay
    // true and 0. Raising version to the current one then marks the record as known for the tests
    // below.
    if (version >= 1 && version <= 6)
    {
        if (version >= 2)
        {
            m_bWrapU = in.U8() != 0;
            m_bWrapV = in.U8() != 0;
            m_bBumpMap = in.U8() != 0;
            m_pBumpName = in.Text();
        }
        if (version >= 3)
        {
            m_bEnvironmentMap = in.U8() != 0;
            m_pEnvironmentName = in.Text();
            m_SizeRule = in.U8();
        }
        if (version >= 4)
            m_bMipmaps = in.U8() != 0;
        if (version >= 5)
            m_LodBias = in.F32();
        version = CURRENT_VERSION;
    }
    m_pName = in.Text();

    // Known versions hold their largest level only; an unknown version keeps its own count.
    const uint32_t levels = version == CURRENT_VERSION ? 1 : storedLevelCount;
    // Testing in.Ok() in both loops stops them at the first failed read, so a huge stored count
    // cannot keep them running on a short block.
    for (uint32_t l = 0; l < levels && in.Ok(); ++l)
    {
        const uint32_t width = in.U16();
        const uint32_t height = in.U16();
        const uint32_t images = in.U32();
        for (uint32_t i = 0; i < images && in.Ok(); ++i)
        {
            const int32_t key = int32_t(in.U32());
            const uint8_t length = in.U8();
            // A length of 0 is an empty name with no terminator byte after it. Otherwise the
            // terminator is stored but not counted as a character: "wall" is 5, four characters
            // and a zero.
            char* name = length ? in.Bytes(length - 1) : CopyText("", 0);
            if (length)
                in.U8();  // the name's terminator
            // AddLevelImage makes its own copy, so name is freed below in every case. A repeated
            // key is refused there and the first image stays.
            if (in.Ok())
                AddLevelImage(key, width, height, name);
            delete[] name;
        }
    }

    if (!in.Ok())
    {
        dbg_Printf("TTexture: texture record of %d bytes is cut short, ignored\n", size);
        FreeAll();
        SetDefaults();
        return false;
    }

    // Set only once the whole record has been read, so a failed parse leaves the defaults.
    m_Version = version;
    m_AlphaMode = alphaMode;
    // AddLevelImage has counted the listed levels, but a known version takes the stored count
    // instead. A record announcing 5 levels therefore has m_LevelCount 5 with at most one level in
    // the list, and Write passes the 5 on.
    if (version == CURRENT_VERSION)
        m_LevelCount = int32_t(storedLevelCount);
    return true;
}

void TTexture::SetName(const char* name)
{
    ReplaceText(m_pName, name);
}

void TTexture::SetBumpName(const char* name)
{
    ReplaceText(m_pBumpName, name);
}

void TTexture::SetEnvironmentName(const char* name)
{
    ReplaceText(m_pEnvironmentName, name);
}

bool TTexture::AddLevelImage(int32_t key, uint32_t width, uint32_t height, const char* name)
{
    TTextureLevel* level = const_cast<TTextureLevel*>(FindLevel(width, height));
    if (level)
    {
        TTextureImage** tail = &level->m_pImages;
        // The walk checks every key and ends at the last empty link, so images keep the order in
        // which they were added.
        for (; *tail; tail = &(*tail)->m_pNext)
        {
            if ((*tail)->m_Key == key)
                return false;
        }
        *tail = new TTextureImage{nullptr, CopyText(name ? name : ""), key};
        ++level->m_ImageCount;
        return true;
    }

    level = new TTextureLevel{nullptr, nullptr, width, height, 0};
    level->m_pImages = new TTextureImage{nullptr, CopyText(name ? name : ""), key};
    level->m_ImageCount = 1;

    // Before the first level strictly smaller in the new level's larger dimension.
    const bool byWidth = width > height;
    const uint32_t mine = byWidth ? width : height;
    TTextureLevel** slot = &m_pLevels;
    // Levels of equal size are passed too, so a new one goes behind them. Adding 128 x 128 to 256
    // x 256 and 64 x 64 compares heights, passes 256, stops at 64 and lands between the two.
    while (*slot && (byWidth ? (*slot)->m_Width : (*slot)->m_Height) >= mine)
        slot = &(*slot)->m_pNext;
    level->m_pNext = *slot;
    *slot = level;
    ++m_LevelCount;
    return true;
}

const TTextureLevel* TTexture::FindLevel(uint32_t width, uint32_t height) const
{
    for (const TTextureLevel* level = m_pLevels; level; level = level->m_pNext)
    {
        if (level->m_Width == width && level->m_Height == height)
            return level;
    }
    return nullptr;
}

uint32_t TTexture::GetWidth() const
{
    return m_pLevels ? m_pLevels->m_Width : 0;
}

uint32_t TTexture::GetHeight() const
{
    return m_pLevels ? m_pLevels->m_Height : 0;
}

bool TTexture::GetSmallestLevelSize(uint32_t& width, uint32_t& height) const
{
    width = 0;
    height = 0;
    if (!m_pLevels)
        return false;
    const TTextureLevel* last = m_pLevels;
    while (last->m_pNext)
        last = last->m_pNext;
    width = last->m_Width;
    height = last->m_Height;
    return true;
}

bool TTexture::FindLevelImageLength(int32_t key, uint32_t width, uint32_t height, int32_t& length) const
{
    const TTextureLevel* level = FindLevel(width, height);
    if (!level)
        return false;
    for (const TTextureImage* image = level->m_pImages; image; image = image->m_pNext)
    {
        if (image->m_Key == key)
        {
            // The extra 1 makes room for a terminator: "wall" gives 5. When nothing is found,
            // length is left untouched.
            length = int32_t(std::strlen(image->m_pName)) + 1;
            return true;
        }
    }
    return false;
}

TString TTexture::GetLevelImage(int32_t key, uint32_t width, uint32_t height) const
{
    const TTextureLevel* level = FindLevel(width, height);
    if (!level)
        return TString();
    for (const TTextureImage* image = level->m_pImages; image; image = image->m_pNext)
    {
        if (image->m_Key == key)
            return TString(image->m_pName);
    }
    return TString();
}

TString TTexture::GetName() const
{
    return TString(m_pName);
}

TString TTexture::GetBumpName() const
{
    return TString(m_pBumpName);
}

TString TTexture::GetEnvironmentName() const
{
    return TString(m_pEnvironmentName);
}

TBuffer TTexture::Write() const
{
    const TTextureLevel* level = m_pLevels;
    if (!level)
        dbg_ThrowError("TTexture::Write: texture '%s' has no level\n", m_pName ? m_pName : "");
    // Width and height are stored as 16 bits each, so a larger value would be cut.
    if (level->m_Width > 0xFFFF || level->m_Height > 0xFFFF)
        dbg_ThrowError("TTexture::Write: level %u x %u does not fit the record\n", level->m_Width, level->m_Height);
    CheckWritableText("bump texture name", m_pBumpName);
    CheckWritableText("environment texture name", m_pEnvironmentName);
    CheckWritableText("texture name", m_pName);

    // The terms follow the fields written below: 16 for the header, 3 flags, each name with its
    // length byte, the size rule, mipmap flag and bias, then 8 for the level's size and image
    // count. With no names and one image "wall" this is 37 + 10 = 47 bytes. A field added below
    // must be added here.
    int64_t bytes = 16 + 3 + 1 + int64_t(TextLength(m_pBumpName)) + 1 + 1 + int64_t(TextLength(m_pEnvironmentName)) +
                    1 + 1 + 4 + 1 + int64_t(TextLength(m_pName)) + 8;
    for (const TTextureImage* image = level->m_pImages; image; image = image->m_pNext)
    {
        CheckWritableText("image name", image->m_pName);
        bytes += 5 + int64_t(TextLength(image->m_pName)) + 1;
    }

    TBuffer record{int32_t(bytes)};
    uint8_t* p = record.LockPtr();
    TRecordWriter out(p);
    // Parse compares only the first three of these bytes.
    out.Chars("TTEX", 4);
    out.U32(CURRENT_VERSION);
    out.U32(uint32_t(m_LevelCount));
    out.U32(uint32_t(m_AlphaMode));
    out.U8(m_bWrapU ? 1 : 0);
    out.U8(m_bWrapV ? 1 : 0);
    out.U8(m_bBumpMap ? 1 : 0);
    out.Text(m_pBumpName);
    out.U8(m_bEnvironmentMap ? 1 : 0);
    out.Text(m_pEnvironmentName);
    out.U8(m_SizeRule);
    out.U8(m_bMipmaps ? 1 : 0);
    out.F32(m_LodBias);
    out.Text(m_pName);
    out.U16(level->m_Width);
    out.U16(level->m_Height);
    int32_t imageCount = 0;
    for (const TTextureImage* image = level->m_pImages; image; image = image->m_pNext)
        ++imageCount;
    out.U32(uint32_t(imageCount));
    for (const TTextureImage* image = level->m_pImages; image; image = image->m_pNext)
    {
        const size_t n = TextLength(image->m_pName);
        out.U32(uint32_t(image->m_Key));
        out.U8(uint32_t(n + 1));
        out.Chars(image->m_pName, n);
        out.U8(0);
    }
    record.UnlockPtr(p);
    return record;
}
