/*
 * Turns a texture name into a block of palette-indexed mip levels and looks after that block until
 * its last release. A load folds and substitutes the name, looks for it in the shared name table,
 * and on a miss reads the descriptor, chooses a size, resamples the image and encodes each level.
 * The record handed out is the first element of the level array, so the name table, the handle
 * table and the callers all point at one allocation. Opaque and keyed texels are looked up in the
 * software core's palette tables while loading, so those tables must be installed first.
 */
#include "library/render/soft/SoftTexture.h"

#include <cstring>
#include <new>

#include "library/foundation/GameSwitches.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/FileRoutines.h"
#include "library/foundation/TString.h"
#include "library/foundation/dbg.h"
#include "library/render/image/ImageConvert.h"
#include "library/render/image/ImageResample.h"
#include "library/render/soft/SoftwareCore.h"
#include "library/render/device/TRenderDevice.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "platform/sys/SysText.h"

namespace
{
// The name a dedicated server gives every texture: the first one it was asked for.
char s_DedicatedName[SOFT_TEXTURE_NAME_SIZE];

struct TSubstitution
{
    const char* name;
    const char* replacement;
};
// The whole key is compared, folder included, so "tyre" is replaced but a name with a folder in
// front of it is not.
constexpr TSubstitution kSubstitutions[] = {
    {"tyre", "tyre_soft"},         {"flaresfx", "flaresfx_soft"}, {"spark", "spark_soft"},
    {"surround1", "xurround1"},    {"surround2", "xurround2"},    {"surround3", "xurround3"},
    {"surround4", "xurround4"},    {"surround5", "xurround5"},    {"surround6", "xurround6"},
};

// These carry the ".tx" ending because they are compared with the descriptor's file name, not with
// the texture's key.
constexpr const char* kForcedKeyed[] = {
    "tree1b.tx",       "tree2b.tx",       "321go.tx",          "HUD_soft.tx",
    "titleslider1.tx", "titleslider2.tx", "garage_slider1.tx", "garage_slider2.tx",
};

bool SameText(const char* a, const char* b)
{
    return sys_CompareNoCase(a, b) == 0;
}

// The file name after the last folder separator.
const char* FilePart(const char* path)
{
    const char* part = path;
    for (const char* p = path; *p; ++p)
    {
        if (*p == '\\' || *p == '/')
            part = p + 1;
    }
    return part;
}

// Rounds down to a power of two: 300 gives 256, and 0 stays 0. Comparing bit with v >> 1 rather
// than with v stops the doubling before bit could overflow when the top bit of v is set.
uint32_t HighestBit(uint32_t v)
{
    if (v == 0)
        return 0;
    uint32_t bit = 1;
    while (v >> 1 >= bit)
        bit <<= 1;
    return bit;
}

// Gives the exact exponent for a power of two, 256 giving 8; both callers pass sides that
// swt_ChooseSize has already rounded.
int32_t Log2(uint32_t powerOfTwo)
{
    int32_t n = 0;
    while ((uint32_t(1) << n) < powerOfTwo)
        ++n;
    return n;
}

void HalveBoth(uint32_t& w, uint32_t& h)
{
    w = w > 1 ? w >> 1 : 1;
    h = h > 1 ? h >> 1 : 1;
}

// Also used for a block that is only partly built: swt_LoadTexture allocates the levels zeroed, so
// those not yet reached hold null texels, which delete[] accepts.
void FreeLevels(TSoftTextureLevel* levels, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        delete[] levels[i].texels;
        levels[i].texels = nullptr;
        levels[i].span.draw = nullptr;
    }
    delete[] levels;
}

// Levels in the block of a first level.
int32_t LevelCount(const TSoftTextureLevel* first)
{
    // The first level's levelsLeft is the count of the whole block, so this must be given the
    // start of the block and not a later level.
    return first->levelsLeft > 0 ? first->levelsLeft : 1;
}

// The range is tested before the handle is used as an index, and the pointer comparison rejects a
// record whose handle now belongs to another texture.
bool IsRegistered(const TSoftTextureTables& tables, const TTextureRecord* record)
{
    return record->handle >= 1 && record->handle <= SOFT_MAX_TEXTURE_HANDLE && tables.records[record->handle] == record;
}

// Takes the record out of the name table, the handle tables and memory.
void FreeTexture(const TSoftTextureTables& tables, TSoftTextureLevel* first)
{
    // The name is found by walking the table for the record's pointer. The key is copied and
    // removed after the loop, so the table does not change while it is being iterated.
    TSoftNameTable& names = *tables.names;
    TString key;
    TTextureRecord* value = nullptr;
    TString found;
    bool haveKey = false;
    names.StartIteration();
    while (names.NextEntry(key, value))
    {
        if (value == first)
        {
            found = key;
            haveKey = true;
            break;
        }
    }
    if (haveKey)
        names.Remove(found);
    if (IsRegistered(tables, first))
    {
        // A null record is what TakeSlot recognises as a free slot, so this is the step that lets
        // the handle be used again.
        tables.records[first->handle] = nullptr;
        tables.slots[first->handle] = -1;
    }
    // This has to come last, because the handle and the level count are read from the block being
    // deleted.
    FreeLevels(first, LevelCount(first));
}

// The first free slot from 1 upward, else a new one. Raises when the tables are full.
int32_t TakeSlot(const TSoftTextureTables& tables)
{
    // nextHandle is one past the highest slot used so far. With slots 1 to 4 handed out and 2
    // released, next is 5 and the result is 2; with none released it is 5. The slot is merely
    // chosen here: swt_LoadTexture fills the tables and raises the counter.
    const int32_t next = *tables.nextHandle;
    for (int32_t slot = 1; slot < next && slot <= SOFT_MAX_TEXTURE_HANDLE; ++slot)
    {
        if (!tables.records[slot])
            return slot;
    }
    if (next > SOFT_MAX_TEXTURE_HANDLE)
        dbg_ThrowError("Maximum number of textures exceeded !!!\n");
    return next;
}

// The largest level's image as RGBA: an 8-bit Targa is expanded through its own colour map.
TImage LoadTopImage(const char* assetName)
{
    // Each unusable case comes back as an empty image, which the loader tests for once.
    const TBuffer file = GetAsset(assetName);
    TImage image = tga_Parse(file);
    if (image.m_Format == IMGFMT_INDEX8)
    {
        const TPalette palette = tga_ParsePalette(file);
        if (palette.m_Count <= 0)
            return TImage();
        image = img_ToRGBA(image, &palette);
    }
    if (image.m_Format != IMGFMT_RGBA32 || !image.HasAllPixels())
        return TImage();
    return image;
}

// A result of 0 stands for an alpha mode without a drawing kind, and the loader refuses such a
// texture.
int32_t KindOfAlphaMode(int32_t alphaMode)
{
    switch (alphaMode)
    {
    case TEXALPHA_OPAQUE:
        return SOFTTEX_OPAQUE;
    case TEXALPHA_BLEND:
        return SOFTTEX_TRANSLUCENT;
    case TEXALPHA_KEY:
        return SOFTTEX_KEYED;
    default:
        return 0;
    }
}
}  // namespace

void swt_SubstituteName(char* name)
{
    if (!name)
        return;
    for (const TSubstitution& s : kSubstitutions)
    {
        if (SameText(name, s.name))
        {
            // Every replacement is shorter than the name buffer.
            std::strcpy(name, s.replacement);
            return;
        }
    }
}

void swt_ForceKeyed(TTexture& descriptor, const char* descriptorName)
{
    // Only blended descriptors are changed. The loader must call this before it derives the kind
    // and encodes texels, since both steps read m_AlphaMode.
    if (descriptor.m_AlphaMode != TEXALPHA_BLEND || !descriptorName)
        return;
    const char* file = FilePart(descriptorName);
    for (const char* keyed : kForcedKeyed)
    {
        if (SameText(file, keyed))
        {
            descriptor.m_AlphaMode = TEXALPHA_KEY;
            return;
        }
    }
}

TSoftTextureSize swt_ChooseSize(uint32_t width, uint32_t height, uint8_t sizeRule, bool mipmaps,
                                const TDeviceSettings* settings, const TDeviceCaps* caps)
{
    uint32_t w = HighestBit(width);
    uint32_t h = HighestBit(height);
    // Zero levels tells the loader that the size is unusable.
    if (w == 0 || h == 0)
        return TSoftTextureSize{0, 0, 0};

    // A device limit of 0 is no limit; the span routines never take more than 1,024 a side.
    const uint32_t rasterLimit = uint32_t(1) << SOFT_MAX_LOG2_SIZE;
    uint32_t maxW = caps && caps->maxTextureWidth ? caps->maxTextureWidth : rasterLimit;
    uint32_t maxH = caps && caps->maxTextureHeight ? caps->maxTextureHeight : rasterLimit;
    maxW = maxW < rasterLimit ? maxW : rasterLimit;
    maxH = maxH < rasterLimit ? maxH : rasterLimit;
    // Both sides are halved together to keep the proportions until one reaches 1. For example, 600
    // x 200 is first rounded to 512 x 128, and a device limit of 256 then makes it 256 x 64.
    while ((w > maxW || h > maxH) && (w > 1 || h > 1))
        HalveBoth(w, h);

    const bool fullSize = sizeRule == TTexture::SIZE_RULE_FULL;
    const int32_t quality = settings ? int32_t(settings->textureQuality) : 0;
    if (quality != 0 && !fullSize)
    {
        // Each quality step halves both sides once, so quality 1 turns 256 x 64 into 128 x 32. The
        // upper bound of 32 keeps the shift defined.
        if (quality > 0 && quality < 32 && (w >> quality) >= 1 && (h >> quality) >= 1)
        {
            w >>= quality;
            h >>= quality;
        }
        else
        {
            // A quality that would shift a side away to nothing, or a negative one, reduces the
            // texture until its smaller side is 1: 256 x 64 at quality 7 becomes 4 x 1.
            uint32_t smaller = w < h ? w : h;
            while (smaller > 1)
            {
                w >>= 1;
                h >>= 1;
                smaller >>= 1;
            }
        }
    }

    // The level count is the number of halvings that bring the smaller side down to SOFT_MIP_STOP,
    // and at least 1. A 128 x 32 texture halves 32 to 16 and then 8, so it gets two levels, 128 x
    // 32 and 64 x 16.
    int32_t levels = 1;
    if (mipmaps && !fullSize)
    {
        uint32_t m = w < h ? w : h;
        int32_t halvings = 0;
        while (m > SOFT_MIP_STOP)
        {
            m >>= 1;
            ++halvings;
        }
        levels = halvings > 0 ? halvings : 1;
    }
    return TSoftTextureSize{w, h, levels};
}

uint8_t swt_EncodeTexel(int32_t alphaMode, const uint8_t* rgba)
{
    // Moves the bytes into the order the encoders expect, with alpha in the top byte still on its
    // 0..128 scale.
    const uint32_t argb = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    switch (alphaMode)
    {
    case TEXALPHA_BLEND:
        return swc_TranslucentTexel(argb);
    case TEXALPHA_KEY:
        return swc_NearestOpaqueColour(argb);
    default:
        return swc_NearestColour(argb);
    }
}

// Every successful call, shared or new, adds one reference that the caller gives back through
// swt_ReleaseTexture.
TTextureRecord* swt_LoadTexture(const TSoftTextureTables& tables, const TDeviceSettings* settings,
                                const TDeviceCaps* caps, const char* name)
{
    if (!name || !tables.slots || !tables.records || !tables.nextHandle || !tables.names)
    {
        dbg_Printf("LoadTexture: no texture name\n");
        return nullptr;
    }
    // Checked before the name is copied into either fixed buffer; 259 characters is the longest
    // that leaves room for the terminator.
    if (std::strlen(name) >= size_t(SOFT_TEXTURE_NAME_SIZE))
    {
        dbg_Printf("LoadTexture: texture name longer than %d characters refused\n", SOFT_TEXTURE_NAME_SIZE - 1);
        return nullptr;
    }
    // The name is remembered before its descriptor is read, so later loads use it even if this
    // first one fails.
    if (g_GameSwitches.bDedicated)
    {
        // A server draws nothing: one texture stands in for all of them.
        if (s_DedicatedName[0] == '\0')
            std::strcpy(s_DedicatedName, name);
        name = s_DedicatedName;
    }

    // Folding and substitution come before the lookup, so different spellings, and a name and its
    // replacement, end up sharing one record.
    char key[SOFT_TEXTURE_NAME_SIZE];
    size_t length = 0;
    for (; name[length]; ++length)
        key[length] = sys_FoldCase(name[length]);
    key[length] = '\0';
    swt_SubstituteName(key);

    TTextureRecord* shared = nullptr;
    if (tables.names->Find(key, shared) && shared)
    {
        // A shared texture keeps the size and levels of its first load; settings and caps are not
        // looked at again on this path.
        ++shared->refCount;
        return shared;
    }

    const TString descriptorName = TString(key) + ".tx";
    TTexture descriptor;
    if (!descriptor.Parse(GetAsset(descriptorName.c_str())) || descriptor.m_LevelCount <= 0)
    {
        dbg_Printf("LoadTexture: '%s' is not a usable texture descriptor\n", descriptorName.c_str());
        return nullptr;
    }
    swt_ForceKeyed(descriptor, descriptorName.c_str());
    const int32_t kind = KindOfAlphaMode(descriptor.m_AlphaMode);
    if (kind == 0)
    {
        dbg_Printf("LoadTexture: '%s' has alpha mode %d\n", descriptorName.c_str(), descriptor.m_AlphaMode);
        return nullptr;
    }
    const uint32_t descW = descriptor.GetWidth();
    const uint32_t descH = descriptor.GetHeight();
    const TSoftTextureSize size =
        swt_ChooseSize(descW, descH, descriptor.m_SizeRule, descriptor.m_bMipmaps, settings, caps);
    if (size.levels <= 0)
    {
        dbg_Printf("LoadTexture: '%s' has a size of %u x %u\n", descriptorName.c_str(), descW, descH);
        return nullptr;
    }

    // Nothing is registered before every level is built, so that a texture that fails leaves no trace.
    const int32_t slot = TakeSlot(tables);
    const TString imageName = file_GetPath(key) + descriptor.GetLevelImage(TEXIMG_RGBA32, descW, descH) + ".tga";
    const TImage top = LoadTopImage(imageName.c_str());
    if (top.IsEmpty())
    {
        dbg_Printf("LoadTexture: '%s' holds no usable image\n", imageName.c_str());
        return nullptr;
    }

    TSoftTextureLevel* levels = new TSoftTextureLevel[size.levels]();
    const int32_t log2W = Log2(size.width);
    const int32_t log2H = Log2(size.height);
    for (int32_t i = 0; i < size.levels; ++i)
    {
        TSoftTextureLevel& level = levels[i];
        // Each level halves the one before it: with logs of 7 and 5, level 1 has 6 and 4, which is
        // 64 x 16.
        const int32_t lw = log2W > i ? log2W - i : 0;
        const int32_t lh = log2H > i ? log2H - i : 0;
        const int32_t width = int32_t(1) << lw;
        const int32_t height = int32_t(1) << lh;
        // Every level is resampled from the top image rather than from the level above, so
        // rounding does not build up from one level to the next.
        const TImage image = img_Resize(top, width, height, nullptr);
        // The encoding loop reads width * height * 4 bytes, so an image of another size or format
        // must not get past this point.
        if (image.IsEmpty() || image.m_Format != IMGFMT_RGBA32 || image.m_Width != width ||
            image.m_Height != height || !image.HasAllPixels())
        {
            dbg_Printf("LoadTexture: '%s' could not be sized to %d x %d\n", imageName.c_str(), width, height);
            FreeLevels(levels, size.levels);
            return nullptr;
        }
        const int32_t count = width * height;
        level.texels = new uint8_t[size_t(count)];
        const uint8_t* pixels = image.m_Pixels.GetData();
        for (int32_t p = 0; p < count; ++p)
            level.texels[p] = swt_EncodeTexel(descriptor.m_AlphaMode, pixels + size_t(p) * 4);
        level.kind = kind;
        level.log2Width = lw;
        level.log2Height = lh;
        // Counts down to 1 at the smallest level; with two levels the values are 2 and 1.
        level.levelsLeft = size.levels - i;
        swr_BuildSpanRoutine(level.span, kind, level.texels, lw, lh);
    }

    // The handle and the reference count are set on the first level alone, as that is the element
    // used as the texture's record.
    levels[0].handle = slot;
    levels[0].refCount = 1;
    tables.records[slot] = levels;
    tables.slots[slot] = slot;
    // A reused slot lies below the counter and leaves it unchanged.
    if (slot == *tables.nextHandle)
        ++*tables.nextHandle;
    tables.names->Insert(TString(key), levels);
    return levels;
}

void swt_ReleaseTexture(const TSoftTextureTables& tables, TTextureRecord* record)
{
    if (!record || !tables.records || !tables.names)
        return;
    // A record that fails the check is logged and left alone, so the count cannot drop below zero.
    if (!IsRegistered(tables, record) || record->refCount <= 0)
    {
        dbg_Printf("ReleaseTexture: texture %d is not loaded\n", record->handle);
        return;
    }
    if (--record->refCount > 0)
        return;
    // The cast holds because swt_LoadTexture registers nothing but the first element of a
    // TSoftTextureLevel array.
    FreeTexture(tables, static_cast<TSoftTextureLevel*>(record));
}

void swt_FreeAllTextures(const TSoftTextureTables& tables)
{
    if (!tables.names)
        return;
    TString key;
    TTextureRecord* value = nullptr;
    for (;;)
    {
        // The iteration starts afresh after each removal, because removing an entry changes the
        // table being walked. Every pass takes one entry out, so the loop ends when the table is
        // empty.
        tables.names->StartIteration();
        if (!tables.names->NextEntry(key, value))
            break;
        if (!value)
        {
            // An entry without a record has nothing to free, but it must still be removed or it
            // would be met again on the next pass.
            tables.names->Remove(key);
            continue;
        }
        FreeTexture(tables, static_cast<TSoftTextureLevel*>(value));
    }
}

const char* swt_GetDedicatedName()
{
    return s_DedicatedName;
}

void swt_ForgetDedicatedName()
{
    s_DedicatedName[0] = '\0';
}

// --- the renderer's texture slots ---------------------------------------------------------------

TTextureRecord* TSoftRender::LoadTexture(const char* name)
{
    return swt_LoadTexture(GetTextureTables(), g_SoftCore.settings, g_SoftCore.caps, name);
}

void TSoftRender::ReleaseTexture(TTextureRecord* record)
{
    const TSoftTextureTables tables = GetTextureTables();
    // Repeats the tests of swt_ReleaseTexture, so the state forgets the texture just when the call
    // below is going to free it. While other references remain, the renderer's state is left as it
    // is.
    if (record && record->refCount == 1 && record->handle >= 1 && record->handle <= SOFT_MAX_TEXTURE_HANDLE &&
        tables.records[record->handle] == record)
    {
        // The last reference: nothing the renderer keeps may point at the record once it is freed.
        ForgetTextureInState(record);
    }
    swt_ReleaseTexture(tables, record);
}
