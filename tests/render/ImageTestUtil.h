/*
 * Turns short lists of numbers in a test into the library's types and back, so that expected and
 * actual pixels can be compared as plain vectors. RGBA, Indexed and Palette lock a buffer, store
 * the values and unlock it with the same pointer; Words, Indices and PaletteWords read them back.
 * Header gives the first bytes of a Targa file, to which a test adds the rest with Append.
 */
#pragma once
// Small builders for the image-library tests: images from pixel words, blocks from bytes, Targa
// files put together byte by byte (independently of the writer under test), and a log capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "library/render/image/TImage.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"

namespace imgtest
{
inline TBuffer Block(const std::vector<uint8_t>& bytes)
{
    return TBuffer(bytes.data(), int32_t(bytes.size()));
}

// A buffer without data gives an empty vector.
inline std::vector<uint8_t> BytesOf(const TBuffer& buffer)
{
    const uint8_t* p = buffer.GetData();
    return p ? std::vector<uint8_t>(p, p + buffer.Size()) : std::vector<uint8_t>();
}

inline TImage RGBA(int32_t width, int32_t height, const std::vector<uint32_t>& words)
{
    TImage image = img_NewImage(IMGFMT_RGBA32, width, height);
    uint8_t* p = image.m_Pixels.LockPtr();
    // Surplus words are ignored; with too few, the remaining pixels keep what img_NewImage left
    // there.
    for (size_t i = 0; i < words.size() && i < size_t(width * height); ++i)
        img_StoreWord(p + 4 * i, words[i]);
    image.m_Pixels.UnlockPtr(p);
    return image;
}

inline TImage Filled(int32_t width, int32_t height, uint32_t word)
{
    return RGBA(width, height, std::vector<uint32_t>(size_t(width * height), word));
}

inline TImage Indexed(int32_t width, int32_t height, const std::vector<uint8_t>& indices)
{
    TImage image = img_NewImage(IMGFMT_INDEX8, width, height);
    uint8_t* p = image.m_Pixels.LockPtr();
    for (size_t i = 0; i < indices.size() && i < size_t(width * height); ++i)
        p[i] = indices[i];
    image.m_Pixels.UnlockPtr(p);
    return image;
}

inline TPalette Palette(int32_t format, const std::vector<uint32_t>& words)
{
    // Four bytes go to each entry whatever the format says.
    TBuffer entries(int32_t(words.size() * 4));
    uint8_t* p = entries.LockPtr();
    for (size_t i = 0; i < words.size(); ++i)
        img_StoreWord(p + 4 * i, words[i]);
    entries.UnlockPtr(p);
    return TPalette(format, entries, int32_t(words.size()));
}

// Reads four bytes a pixel whatever m_Format says, so it is meant for the 32-bit formats: on an
// indexed image it would run past the pixels. The block's size is not checked against width and
// height.
inline std::vector<uint32_t> Words(const TImage& image)
{
    std::vector<uint32_t> out;
    const uint8_t* p = image.m_Pixels.GetData();
    const int32_t n = image.m_Width * image.m_Height;
    for (int32_t i = 0; p && i < n; ++i)
        out.push_back(img_LoadWord(p + 4 * i));
    return out;
}

inline std::vector<uint8_t> Indices(const TImage& image)
{
    const uint8_t* p = image.m_Pixels.GetData();
    const int32_t n = image.m_Width * image.m_Height;
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

inline std::vector<uint32_t> PaletteWords(const TPalette& palette)
{
    std::vector<uint32_t> out;
    const uint8_t* p = palette.m_Entries.GetData();
    for (int32_t i = 0; p && i < palette.m_Count; ++i)
        out.push_back(img_LoadWord(p + 4 * i));
    return out;
}

constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return img_PackRGBA(r, g, b, a);
}

// An 18-byte Targa header.
struct Header
{
    // The defaults make a usable header on their own: one uncompressed true-colour pixel of 32
    // bits, top row first.
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t imageType = 2;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t bpp = 32;
    uint8_t descriptor = 0x20;

    std::vector<uint8_t> Bytes() const
    {
        // Two-byte fields go low byte first, so a width of 300 is written as 2C 01 at offsets 12
        // and 13. The four zeros at offsets 8 to 11 are the picture's origin.
        return {idLength, mapType,   imageType, uint8_t(mapFirst), uint8_t(mapFirst >> 8), uint8_t(mapLength),
                uint8_t(mapLength >> 8), mapBits,   0,         0,         0,         0,
                uint8_t(width),          uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), bpp, descriptor};
    }
};

inline Header TrueColour32(uint16_t width, uint16_t height, uint8_t descriptor)
{
    Header h;
    h.width = width;
    h.height = height;
    h.descriptor = descriptor;
    return h;
}

// The 256 map entries of 24 bits take 768 bytes, which the caller has to append between header and
// indices.
inline Header ColourMapped(uint16_t width, uint16_t height)
{
    Header h;
    h.mapType = 1;
    h.imageType = 1;
    h.mapLength = 256;
    h.mapBits = 24;
    h.bpp = 8;
    h.width = width;
    h.height = height;
    return h;
}

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

using ::TempDir;

// The log for the life of the object, with message boxes kept off the screen (they are logged before
// they are answered, so a test can count them).
class LogCapture : public TempLog
{
public:
    // Suppression is set outright at both ends and not counted, so keep one capture alive at a
    // time.
    LogCapture() : TempLog("capture.log") { dbg_SetMessageBoxesSuppressed(true); }
    ~LogCapture() { dbg_SetMessageBoxesSuppressed(false); }
};
} // namespace imgtest
