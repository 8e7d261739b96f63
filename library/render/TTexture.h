#pragma once
// The ".tx" texture descriptor: the images of a texture by size and kind, and its options. Both
// texture loaders read it, the paint shop writes it; the byte record is read and written field by
// field so that every reader and writer agrees.
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"

// Alpha modes.
enum : int32_t
{
    TEXALPHA_OPAQUE = 0,
    TEXALPHA_BLEND = 1,  // graded alpha
    TEXALPHA_KEY = 2,    // cut-out: transparent or opaque
};

// Keys of the images of one level.
enum : int32_t
{
    TEXIMG_RGBA32 = 1,  // the 32-bit image of that size
    TEXIMG_INDEX8 = 2,  // the 8-bit paletted image of that size
};

// One image file of a level; the name is the asset name without its ".tga".
struct TTextureImage
{
    TTextureImage* m_pNext;
    char* m_pName;  // owned
    int32_t m_Key;
};

// One image size.
struct TTextureLevel
{
    TTextureImage* m_pImages;
    TTextureLevel* m_pNext;
    uint32_t m_Width;
    uint32_t m_Height;
    int32_t m_ImageCount;
};

class TTexture
{
public:
    // Version a descriptor has after parsing a known version, and the one written.
    static constexpr uint32_t CURRENT_VERSION = 6;
    // Size rule that keeps the image at full size without a mip chain.
    static constexpr uint8_t SIZE_RULE_FULL = 255;

    TTexture();
    // Parses a ".tx" asset (see Parse).
    explicit TTexture(const TBuffer& record);
    ~TTexture();
    TTexture(const TTexture&) = delete;
    TTexture& operator=(const TTexture&) = delete;

    // Replaces this descriptor by the record's contents. A block that does not start with "TTE"
    // leaves the empty descriptor, and so does a record that announces more bytes than the block
    // holds: nothing is read past the block. True when a whole record was read.
    bool Parse(const TBuffer& record);

    void SetName(const char* name);
    void SetBumpName(const char* name);
    void SetEnvironmentName(const char* name);

    // Adds an image to the level of exactly this size, creating and placing the level when there is
    // none. False (nothing changes) when that level already holds an image of this key.
    bool AddLevelImage(int32_t key, uint32_t width, uint32_t height, const char* name);

    // Size of the first (largest) level; 0 without levels.
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    // Size of the last level; false and 0 x 0 without levels.
    bool GetSmallestLevelSize(uint32_t& width, uint32_t& height) const;
    // Name length plus 1 of the image of that key in the level of that exact size.
    bool FindLevelImageLength(int32_t key, uint32_t width, uint32_t height, int32_t& length) const;
    // That image's name; empty when the level or the key is absent.
    TString GetLevelImage(int32_t key, uint32_t width, uint32_t height) const;
    TString GetName() const;
    TString GetBumpName() const;
    TString GetEnvironmentName() const;

    // The record of this descriptor with its first level. A descriptor without a level, or with a
    // name or size the record cannot hold, is a caller's fault and raises.
    TBuffer Write() const;

    uint32_t m_Version;
    bool m_bWrapU;
    bool m_bWrapV;
    bool m_bBumpMap;
    char* m_pBumpName;  // owned, or null for none
    bool m_bEnvironmentMap;
    char* m_pEnvironmentName;  // owned, or null for none
    uint8_t m_SizeRule;
    bool m_bMipmaps;
    float m_LodBias;
    int32_t m_AlphaMode;
    char* m_pName;  // owned, or null for none
    TTextureLevel* m_pLevels;
    int32_t m_LevelCount;

private:
    void SetDefaults();
    void FreeAll();
    const TTextureLevel* FindLevel(uint32_t width, uint32_t height) const;
};
