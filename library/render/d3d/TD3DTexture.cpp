/*
 * Turns texture descriptors and mip-level lists into device textures, shares loaded ones by name
 * and frees them at their last release. LoadTexture looks the key up in the registry first; on a
 * miss LoadNamed parses the descriptor, sizes its image into a level list and passes that to
 * CreateTexture, which takes a handle and a pooled record, makes the surface and has
 * D3D_UploadTextureSurface fill it. The registry and the record pool are shared by all renderers,
 * while the handle table belongs to one, so Owns decides whose a record is. SetUpTextures has to
 * run before textures are made, because the fill reads the colour tables it builds.
 */
#include "library/render/d3d/TD3DTexture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "library/foundation/GameSwitches.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/FileRoutines.h"
#include "library/foundation/TString.h"
#include "library/foundation/TStringMap.h"
#include "library/foundation/dbg.h"
#include "library/render/image/ImageConvert.h"
#include "library/render/image/ImageResample.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "platform/sys/SysText.h"

namespace
{
// A device that reports no texture size limit is taken to manage 256.
constexpr uint32_t DEFAULT_TEXTURE_LIMIT = 256;
// Alpha above this is opaque for colour-keyed textures.
constexpr uint8_t KEY_ALPHA_THRESHOLD = 64;

// The map allocates one block of as many nodes as it has buckets at construction.
static_assert(D3D_REGISTRY_NODES == int32_t(D3D_REGISTRY_BUCKETS));
using TTextureRegistry = TStringMap<TD3DTextureRecord*>;

TTextureRegistry& Registry()
{
    // Built at the first call, which the TD3DTextures constructor makes. One map serves every
    // renderer in the process, so an entry found here may belong to another one.
    static TTextureRegistry s_Registry(D3D_REGISTRY_BUCKETS);
    return s_Registry;
}

// Records come from 1,024-byte blocks kept for the whole run; a freed record goes back on the free
// list, whose link is kept in the record's first bytes.
class TRecordPool
{
public:
    static constexpr size_t RECORDS_PER_BLOCK = D3D_POOL_BLOCK_SIZE / sizeof(TD3DTextureRecord);
    static_assert(RECORDS_PER_BLOCK >= 1);

    // Frees whole blocks without running record destructors, so no record may be used after the
    // pool is gone.
    ~TRecordPool()
    {
        while (Block* b = m_pBlocks)
        {
            m_pBlocks = b->next;
            ::operator delete(b);
        }
    }

    // Pops the head of the free list, adding a block first when the list is empty. The record
    // comes back value-initialised, so nothing of its previous use remains.
    TD3DTextureRecord* Take()
    {
        if (!m_pFree)
            AddBlock();
        void* slot = m_pFree;
        // The link has to be read out before the record is constructed, because both occupy the
        // same bytes.
        std::memcpy(&m_pFree, slot, sizeof(void*));
        return new (slot) TD3DTextureRecord{};
    }

    void Give(TD3DTextureRecord* record)
    {
        // The destructor runs before the link is written: the link overwrites the first bytes of
        // what was the record.
        record->~TD3DTextureRecord();
        void* slot = record;
        std::memcpy(slot, &m_pFree, sizeof(void*));
        m_pFree = slot;
    }

private:
    struct Block
    {
        Block* next;
        alignas(TD3DTextureRecord) unsigned char bytes[RECORDS_PER_BLOCK * sizeof(TD3DTextureRecord)];
    };

    void AddBlock()
    {
        Block* b = static_cast<Block*>(::operator new(sizeof(Block), std::nothrow));
        // The lines below use b without a further test, so they rely on this call not returning.
        if (!b)
            dbg_OutOfMemory(long(sizeof(Block)));
        b->next = m_pBlocks;
        m_pBlocks = b;
        // Threading from the last slot to the first leaves slot 0 at the head, so records are
        // handed out in rising address order.
        for (size_t i = RECORDS_PER_BLOCK; i-- > 0;)
        {
            void* slot = b->bytes + i * sizeof(TD3DTextureRecord);
            std::memcpy(slot, &m_pFree, sizeof(void*));
            m_pFree = slot;
        }
    }

    Block* m_pBlocks = nullptr;
    void* m_pFree = nullptr;
};

TRecordPool& Pool()
{
    static TRecordPool pool;
    return pool;
}

// The registry key: lower-case, cut to 127 characters.
void MakeKey(const char* name, char (&key)[D3D_TEXTURE_NAME_SIZE])
{
    size_t n = 0;
    // A null name gives the empty key. The bound leaves room for the terminator, so two long names
    // that agree in their first 127 characters share one key.
    for (; name && name[n] && n < D3D_TEXTURE_NAME_SIZE - 1; ++n)
        key[n] = sys_FoldCase(name[n]);
    key[n] = '\0';
}

TString LowerBaseName(const char* path)
{
    TString base = file_GetBaseName(path);
    base.ToLower();
    return base;
}

// The largest power of two not above v, and 0 for 0: 5 gives 4, 640 gives 512.
uint32_t HighestBit(uint32_t v)
{
    uint32_t bit = 1;
    // Comparing v >> 1 with bit, rather than bit << 1 with v, keeps the shift from overflowing
    // when the top bit of v is set.
    while (v >> 1 >= bit)
        bit <<= 1;
    return v ? bit : 0;
}

// How many times v can be halved before it reaches 1.
uint32_t Halvings(uint32_t v)
{
    uint32_t n = 0;
    // Rounds down for sizes between powers of two: 256 gives 8, 100 gives 6, and both 0 and 1 give
    // 0.
    while (v > 1)
    {
        v >>= 1;
        ++n;
    }
    return n;
}

// Keeps the proportions until one side reaches 1, after which only the other shrinks: 512 x 2
// becomes 256 x 1, then 128 x 1.
void HalveBoth(uint32_t& w, uint32_t& h)
{
    w = std::max(1u, w >> 1);
    h = std::max(1u, h >> 1);
}

// The device limits of CreateTexture and LoadTexture: the texture size limit and, on drivers that
// cannot make surfaces wider than the display, the display width. True when the size had to shrink
// for the size limit.
bool FitSizeLimit(const TDeviceCaps* caps, uint32_t& w, uint32_t& h)
{
    const uint32_t maxW = caps && caps->maxTextureWidth ? caps->maxTextureWidth : DEFAULT_TEXTURE_LIMIT;
    const uint32_t maxH = caps && caps->maxTextureHeight ? caps->maxTextureHeight : DEFAULT_TEXTURE_LIMIT;
    bool reduced = false;
    // Both sides shrink even when one alone is too large: with a limit of 256, 1024 x 256 goes to
    // 512 x 128 and then 256 x 64.
    while ((w > maxW || h > maxH) && (w > 1 || h > 1))
    {
        HalveBoth(w, h);
        reduced = true;
    }
    return reduced;
}

void FitDisplayWidth(const TD3DTextureDevice& device, uint32_t& w, uint32_t& h)
{
    // A display width of 0 or less sets no limit. Otherwise the width alone is tested but both
    // sides are halved: on a 640-wide display 1024 x 1024 becomes 512 x 512.
    if (device.wideSurfaces || device.displayWidth <= 0)
        return;
    while (w > uint32_t(device.displayWidth) && w > 1)
        HalveBoth(w, h);
}

TBuffer GetAssetOrFail(const char* name)
{
    if (!g_pAssetMgr)
        dbg_ThrowError("No asset manager for '%s'\n", name);
    return g_pAssetMgr->Get(name);
}

// An RGBA copy of a level for the RGB fill paths, whatever the list holds.
TImage RGBALevel(const TImage& image, const TMipLevelList& list)
{
    // An empty result means there is nothing to convert. It is passed on as an empty image, not
    // raised as an error.
    if (image.IsEmpty() || !image.HasAllPixels())
        return TImage();
    switch (image.m_Format)
    {
    case IMGFMT_RGBA32:
        return image;
    case IMGFMT_INDEX8:
        // Indices mean nothing without their colours, so an 8-bit level needs a complete palette
        // in the list.
        if (list.m_Palette.m_Count <= 0 || !list.m_Palette.HasAllEntries())
            return TImage();
        return img_ToRGBA(image, &list.m_Palette);
    case IMGFMT_GREYALPHA32:
        return img_GreyAlphaToRGBA(image);
    default:
        return TImage();
    }
}

// Kind 1 ignores alpha; kind 4 keeps texels of alpha above 64 as opaque and makes every other one the
// colour key 0 in all four bytes.
TImage PrepareForKind(const TImage& rgba, int32_t kind)
{
    // The other kinds keep their alpha as it is.
    if (kind != D3DTEX_OPAQUE && kind != D3DTEX_COLOURKEY)
        return rgba;
    TImage out = rgba;
    uint8_t* p = out.m_Pixels.LockPtr();
    if (!p)
        return TImage();
    const size_t n = size_t(out.m_Width) * size_t(out.m_Height);
    for (size_t i = 0; i < n; ++i, p += 4)
    {
        // For the colour key, alpha 64 turns the texel into 0, 0, 0, 0, while alpha 65 keeps its
        // colour and becomes opaque.
        if (kind == D3DTEX_OPAQUE)
            p[3] = uint8_t(IMG_ALPHA_OPAQUE);
        else if (p[3] > KEY_ALPHA_THRESHOLD)
            p[3] = uint8_t(IMG_ALPHA_OPAQUE);
        else
            std::memset(p, 0, 4);
    }
    // The loop has moved p past the last texel, so it is wound back by n * 4 bytes to the pointer
    // LockPtr gave.
    out.m_Pixels.UnlockPtr(p - n * 4);
    return out;
}
}  // namespace

// --- extensions -------------------------------------------------------------------------------------

TD3DTextureExtension* D3D_NewTextureExtension(TD3DTextureRecord* bump, TD3DTextureRecord* environment)
{
    TD3DTextureExtension* e = new (std::nothrow) TD3DTextureExtension;
    if (!e)
        dbg_OutOfMemory(long(sizeof(TD3DTextureExtension)));
    // The extension takes over the caller's reference on each link, and either may be null.
    // ReleaseTexture gives them back when the owning texture dies.
    e->environment = environment;
    e->bump = bump;
    // Neutral values: an identity matrix, a luminance scale of 1 and an offset of 0.
    e->bumpMatrix00 = 1.0f;
    e->bumpMatrix01 = 0.0f;
    e->bumpMatrix10 = 0.0f;
    e->bumpMatrix11 = 1.0f;
    e->luminanceScale = 1.0f;
    e->luminanceOffset = 0.0f;
    return e;
}

// Takes the address of the owner's pointer so that it is null afterwards. The linked textures are
// not released here; a caller that still needs them must copy the pointers first.
void D3D_FreeTextureExtension(TD3DTextureExtension** extension)
{
    if (!extension)
        return;
    delete *extension;
    *extension = nullptr;
}

// --- the texture set --------------------------------------------------------------------------------

TD3DTextures::TD3DTextures(TRender& render, const TD3DHandleTables& tables)
    : m_TexturesAlive(0),
      m_TextureBytes(0),
      m_SurfacesFilled(0),
      m_Render(render),
      m_Tables(tables),
      m_OpaqueTables{},
      m_TranslucentTables{},
      m_TransparentTables{},
      m_BumpTables{},
      m_Loading{},
      m_LoadDepth(0)
{
    // Made before the first textures, so it outlives them.
    Registry();
}

// Frees every record in the handle table whatever its reference count. Links are not followed,
// since a linked texture has a slot of its own and would otherwise be freed twice.
TD3DTextures::~TD3DTextures()
{
    // Whatever is still referenced dies with the renderer: its surfaces and links go now.
    for (int32_t slot = 1; slot < RENDER_TEXTURE_SLOTS; ++slot)
    {
        TTextureRecord* base = m_Tables.records[slot];
        if (!base)
            continue;
        TD3DTextureRecord* record = static_cast<TD3DTextureRecord*>(base);
        // The registry entry is found by the record's name, so it has to go while the record still
        // exists.
        RegistryRemove(record->name, record);
        delete record->surface;
        D3D_FreeTextureExtension(&record->extension);
        m_Tables.records[slot] = nullptr;
        FreeRecord(record);
    }
}

void TD3DTextures::SetUpTextures()
{
    struct
    {
        const TTextureFormat* format;
        TD3DColourTables* tables;
        const char* label;
    } rows[] = {
        {m_Device.opaqueFormat, &m_OpaqueTables, "Opaque texture format"},
        {m_Device.translucentFormat, &m_TranslucentTables, "Translucent texture format"},
        {m_Device.transparentFormat, &m_TransparentTables, "Transparent texture format"},
    };
    // Each table is reset before its format is looked at, so a class that lost its format keeps no
    // masks from an earlier set-up.
    for (auto& row : rows)
    {
        *row.tables = TD3DColourTables{};
        if (!row.format)
            continue;
        // A palettized format skips the table build, and with it the warning about missing masks.
        if (!(row.format->kind & TEXKIND_PALETTIZED) && !D3D_BuildColourTables(row.format->pixelFormat, *row.tables))
            dbg_Printf("%s has no colour masks: textures of that class cannot be made\n", row.label);
        D3D_PixelFormatDump(row.label, row.format->pixelFormat);
    }
    m_BumpTables = TD3DBumpTables{};
    if (m_Device.bumpFormat)
    {
        if (!D3D_BuildBumpTables(m_Device.bumpFormat->pixelFormat, m_BumpTables))
            dbg_Printf("Bump texture format has no du/dv masks: bump maps cannot be made\n");
        D3D_PixelFormatDump("Bump texture format", m_Device.bumpFormat->pixelFormat);
    }
}

// Alpha test and colour key share one set of tables because CreateTexture makes both from the
// transparent class. The choice has to agree with FormatOfClass, or texels would be packed for a
// different format than the surface has.
const TD3DColourTables& TD3DTextures::GetColourTables(int32_t kind) const
{
    switch (kind)
    {
    case D3DTEX_TRANSLUCENT:
        return m_TranslucentTables;
    case D3DTEX_ALPHATEST:
    case D3DTEX_COLOURKEY:
        return m_TransparentTables;
    default:
        return m_OpaqueTables;
    }
}

// Null means that no format was chosen for the class or that the class is unknown. CreateTexture
// refuses such a texture; LoadNamed treats it as not indexed.
const TTextureFormat* TD3DTextures::FormatOfClass(int32_t textureClass) const
{
    switch (textureClass)
    {
    case TMipLevelList::CLASS_OPAQUE:
        return m_Device.opaqueFormat;
    case TMipLevelList::CLASS_TRANSLUCENT:
        return m_Device.translucentFormat;
    case TMipLevelList::CLASS_TRANSPARENT:
        return m_Device.transparentFormat;
    case TMipLevelList::CLASS_BUMPMAP:
        return m_Device.bumpFormat;
    default:
        return nullptr;
    }
}

// Reuses the highest empty slot below the next-handle mark before raising the mark. With the mark
// at 5 and slots 2 and 4 empty it returns 4; with none empty it returns 5 and the mark becomes 6.
// The slot is not reserved, so the caller must store its record there before asking again.
int32_t TD3DTextures::TakeHandle()
{
    int32_t& next = *m_Tables.nextHandle;
    for (int32_t slot = std::min(next, RENDER_TEXTURE_SLOTS) - 1; slot >= 1; --slot)
    {
        if (!m_Tables.records[slot])
            return slot;
    }
    if (next >= RENDER_TEXTURE_SLOTS)
        dbg_ThrowError("Maximum number of textures exceeded !!!\n");
    return next++;
}

TD3DTextureRecord* TD3DTextures::NewRecord()
{
    return Pool().Take();
}

void TD3DTextures::FreeRecord(TD3DTextureRecord* record)
{
    Pool().Give(record);
}

// --- registry ---------------------------------------------------------------------------------------

TD3DTextureRecord* D3D_FindTexture(const char* key)
{
    if (!key)
        return nullptr;
    TD3DTextureRecord* record = nullptr;
    // Adds no reference and may return another renderer's record, so callers check Owns before
    // they use it as their own.
    return Registry().Find(key, record) ? record : nullptr;
}

// Counts the entries of all renderers, since they share the registry.
int32_t TD3DTextures::GetRegistryCount() const
{
    return Registry().Count();
}

bool TD3DTextures::Owns(const TD3DTextureRecord* record) const
{
    const int32_t handle = record ? record->handle : 0;
    // Handles are numbered per renderer, so another renderer's record can carry the same number.
    // Comparing the stored pointer tells them apart.
    return handle > 0 && handle < RENDER_TEXTURE_SLOTS && m_Tables.records[handle] == record;
}

bool TD3DTextures::RegistryInsert(const char* key, TD3DTextureRecord* record)
{
    TTextureRegistry& registry = Registry();
    // With no free node the texture still works but cannot be found by name, so loading that name
    // again makes a second one.
    if (!registry.HasFreeNode())
        return false;
    char cut[D3D_TEXTURE_NAME_SIZE];
    // strncpy writes no terminator when the key fills the buffer, hence the explicit one below.
    std::strncpy(cut, key, D3D_TEXTURE_NAME_SIZE - 1);
    cut[D3D_TEXTURE_NAME_SIZE - 1] = '\0';
    // One entry a name: a namesake of another renderer's keeps its place.
    if (registry.Lookup(cut))
        return false;
    registry.Insert(TString(cut), record);
    return true;
}

void TD3DTextures::RegistryRemove(const char* key, const TD3DTextureRecord* record)
{
    // CreateTexture leaves the name empty, so textures made directly from a level list have no
    // entry to remove.
    if (!key || !*key)
        return;
    // Only the record's own entry goes: a record that never got one leaves its namesake alone.
    if (D3D_FindTexture(key) != record)
        return;
    Registry().Remove(key);
}

void TD3DTextures::ReleaseRegistered()
{
    // Releasing one texture can release its links and so unlink other entries: collect first, then
    // release each entry that is still registered under its key.
    struct TEntry
    {
        TString key;
        TD3DTextureRecord* record;
    };
    std::vector<TEntry> entries;
    Registry().ForEach([&](const TString& key, TD3DTextureRecord* record) {
        if (Owns(record))
            entries.push_back(TEntry{key, record});
    });
    for (const TEntry& entry : entries)
    {
        TD3DTextureRecord* record = entry.record;
        // The registry is asked first because this compares pointers without reading the record,
        // which an earlier release may have freed. If A links to B and A's release frees B, B's
        // entry is gone and is skipped here.
        if (D3D_FindTexture(entry.key.c_str()) != record || !Owns(record))
            continue;
        dbg_Trace("Unfreed Textures: hash = %s, name = %s, refcount = %d\n", entry.key.c_str(), record->name,
                  record->refCount);
        // Gives back one reference, so a texture that is still held elsewhere stays alive.
        ReleaseTexture(record);
    }
}

// --- creation ---------------------------------------------------------------------------------------

TTextureRecord* TD3DTextures::CreateTexture(TMipLevelList& list)
{
    if (list.m_Count < 1 || !list.m_pLevels)
    {
        dbg_Printf("CreateTexture: a mip-level list without levels\n");
        return nullptr;
    }
    if (list.m_Class < TMipLevelList::CLASS_OPAQUE || list.m_Class > TMipLevelList::CLASS_BUMPMAP)
    {
        dbg_Printf("CreateTexture: texture class %d has no texture format\n", list.m_Class);
        return nullptr;
    }

    // The handle and record are taken before the remaining checks, so each failure from here on
    // that returns null has to go through refuse.
    const int32_t handle = TakeHandle();
    TD3DTextureRecord* record = NewRecord();
    m_Tables.slots[handle] = handle;
    m_Tables.records[handle] = record;
    record->handle = handle;
    // This one reference belongs to the caller, who ends it with ReleaseTexture.
    record->refCount = 1;
    record->wrapU = true;
    record->wrapV = true;
    record->mipMapped = true;
    record->lodBias = 0.0f;
    record->extension = nullptr;
    record->name[0] = '\0';
    record->surface = nullptr;
    record->bytes = 0;

    // A texture that cannot be made gives its handle and record back.
    auto refuse = [&](const char* why) -> TTextureRecord* {
        dbg_Printf("CreateTexture: %s\n", why);
        // The next-handle mark is not lowered; TakeHandle finds the emptied slot again by its
        // scan.
        m_Tables.records[handle] = nullptr;
        FreeRecord(record);
        return nullptr;
    };

    int32_t largestW = 0, largestH = 0;
    list.GetLargestSize(largestW, largestH);
    if (!img_IsSizeAllowed(largestW, largestH))
        return refuse("the levels have no size a texture can take");
    uint32_t w = uint32_t(largestW), h = uint32_t(largestH);

    const TDeviceCaps* caps = m_Device.caps;
    // Shifts that pad the shorter side to a square on devices that need one. For 512 x 128, hs
    // becomes 2; if a limit of 256 then shrinks the picture to 256 x 64, the surface is 256 x 256.
    // Halving both sides keeps the ratio, so the shifts can be found before the size is fitted.
    uint32_t ws = 0, hs = 0;
    if (caps && (caps->textureFlags & TEXCAP_SQUAREONLY))
    {
        if (h > w)
            while ((w << ws) < h)
                ++ws;
        else if (w > h)
            while ((h << hs) < w)
                ++hs;
    }
    FitSizeLimit(caps, w, h);
    FitDisplayWidth(m_Device, w, h);

    const TDeviceSettings* settings = m_Device.settings;
    GfxTextureDesc desc;
    desc.width = w << ws;
    desc.height = h << hs;
    // One level is enough when the list has no more or mip filtering is off. The count is then
    // capped at the longest chain the surface size allows.
    desc.levels = (list.m_Count > 1 && settings && settings->mipFilter != 0) ? uint32_t(list.m_Count) : 1u;
    desc.levels = std::min(desc.levels, gfx_MaxMipLevels(desc.width, desc.height));

    int32_t kind = D3DTEX_OPAQUE;
    const uint32_t textureFlags = settings ? settings->textureFlags : 0;
    switch (list.m_Class)
    {
    case TMipLevelList::CLASS_TRANSLUCENT:
        kind = D3DTEX_TRANSLUCENT;
        break;
    case TMipLevelList::CLASS_TRANSPARENT:
        // The alpha test is preferred when both ways are enabled. Without settings the flags are
        // 0, and transparent textures are refused.
        if (textureFlags & TEXCAP_ALPHATEST)
            kind = D3DTEX_ALPHATEST;
        else if (textureFlags & TEXCAP_COLOURKEY)
            kind = D3DTEX_COLOURKEY;
        else
            return refuse("transparent textures need the alpha test or the colour key");
        break;
    default:
        break;
    }
    const TTextureFormat* format = FormatOfClass(list.m_Class);
    if (!format)
        return refuse("no texture format chosen for the class");
    if (!m_Device.device)
        return refuse("no device");
    desc.format = D3D_GfxFormatOf(format->pixelFormat);
    // Palettized, bump and compressed formats have no device texture here.
    if (desc.format == GfxFormat::Unknown || !GetColourTables(kind).valid)
        return refuse("the texture format of the class cannot be made on this device");
    desc.colourKey = kind == D3DTEX_COLOURKEY;
    record->kind = kind;

    ++m_TexturesAlive;
    std::unique_ptr<GfxTexture> texture;
    GfxResult result = GfxResult::Ok;
    for (int tries = 1;; ++tries)
    {
        texture = m_Device.device->CreateTexture(desc, result);
        if (texture && gfx_Succeeded(result))
            break;
        texture.reset();
        // These two results would be the same for the same description, so the texture is refused
        // at once. Other failures are tried again, up to D3D_MAX_CALL_RETRIES attempts, and then
        // raise an error.
        if (result == GfxResult::Unsupported || result == GfxResult::InvalidCall)
        {
            --m_TexturesAlive;
            return refuse(gfx_ResultName(result));
        }
        if (tries >= D3D_MAX_CALL_RETRIES)
            dbg_ThrowError("DirectX Error : 0x%08X", D3D_ResultWord(result));
        // A success result without a texture is reported as Failed, so that the handler does not
        // take it for a success.
        if (m_Device.checkResult)
            m_Device.checkResult(gfx_Succeeded(result) ? GfxResult::Failed : result);
    }
    record->surface = texture.release();

    // The upload adds its bytes to the running total; the difference is stored in the record so
    // that its release subtracts exactly the same amount.
    const int64_t before = m_TextureBytes;
    TD3DUploadContext context{kind, ws, hs, &list, this};
    D3D_UploadTextureSurface(*record->surface, 0, context);
    record->bytes = uint32_t(m_TextureBytes - before);
    return record;
}

// Fills the given level and those below it, adding the bytes of each to the owner's total. The
// result is 1 in every case, so it says nothing about success.
int32_t D3D_UploadTextureSurface(GfxTexture& texture, uint32_t level, TD3DUploadContext& context)
{
    if (!context.textures)
        return 1;
    TD3DTextures& owner = *context.textures;
    // The levels below this one are filled the same way, each after the one above it.
    for (uint32_t l = level; l < texture.GetLevelCount(); ++l)
    {
        ++owner.m_SurfacesFilled;
        TImage image;
        // The list holds pictures without the square padding, so the shifts are taken off the
        // surface size: a 256 x 256 level with a height shift of 2 asks for a 256 x 64 picture.
        if (context.list)
            context.list->FindLevel(image, int32_t(texture.GetWidth(l) >> context.widthShift),
                                    int32_t(texture.GetHeight(l) >> context.heightShift));
        const TImage rgba = context.list ? RGBALevel(image, *context.list) : TImage();
        const TImage prepared = PrepareForKind(rgba, context.kind);
        owner.m_TextureBytes += D3D_ConvertRGBA(owner.GetColourTables(context.kind), texture, l, prepared,
                                                context.kind == D3DTEX_COLOURKEY, context.widthShift,
                                                context.heightShift, owner.GetDevice().checkResult);
    }
    return 1;
}

// --- loading ----------------------------------------------------------------------------------------

bool TD3DTextures::IsLoading(const char* key) const
{
    // Only the first m_LoadDepth keys count; those above are left over from finished loads.
    for (int32_t i = 0; i < m_LoadDepth; ++i)
    {
        if (std::strcmp(m_Loading[i], key) == 0)
            return true;
    }
    return false;
}

TTextureRecord* TD3DTextures::LoadTexture(const char* name)
{
    if (!name)
        name = "";
    char key[D3D_TEXTURE_NAME_SIZE];
    MakeKey(name, key);

    if (TD3DTextureRecord* found = D3D_FindTexture(key))
    {
        if (Owns(found))
        {
            // A shared texture gets one more reference, so each successful LoadTexture needs its
            // own ReleaseTexture.
            m_Render.AddTextureRef(found->handle);
            return found;
        }
        // Another renderer's texture is no texture of this device: this one loads its own.
        dbg_Printf("LoadTexture: '%s' is registered by another renderer\n", key);
    }
    // A descriptor that links back to a texture still being loaded would load forever.
    if (IsLoading(key) || m_LoadDepth >= MAX_LOAD_DEPTH)
    {
        dbg_Printf("LoadTexture: '%s' links back to itself; the link is left out\n", key);
        return nullptr;
    }
    // The depth check above keeps this index below MAX_LOAD_DEPTH. The key stays listed while
    // links load, because the texture itself is registered only at the end of LoadNamed.
    std::memcpy(m_Loading[m_LoadDepth++], key, D3D_TEXTURE_NAME_SIZE);
    TTextureRecord* record = nullptr;
    // The depth has to drop on both ways out. A key left behind by an error would make later loads
    // of that name look like a link back to itself.
    try
    {
        record = LoadNamed(name, key);
    }
    catch (...)
    {
        --m_LoadDepth;
        throw;
    }
    --m_LoadDepth;
    return record;
}

// The result carries its own reference, which the linking texture holds through its extension.
TD3DTextureRecord* TD3DTextures::LoadLink(const char* name)
{
    return static_cast<TD3DTextureRecord*>(LoadTexture(name));
}

TTextureRecord* TD3DTextures::LoadNamed(const char* name, const char* key)
{
    const TString descriptorName = TString(name) + ".tx";
    TTexture tx;
    if (!tx.Parse(GetAssetOrFail(descriptorName.c_str())) || tx.m_LevelCount <= 0)
    {
        dbg_Printf("LoadTexture: '%s' is not a usable texture descriptor\n", descriptorName.c_str());
        return nullptr;
    }
    // The image is looked for in the same folder as the descriptor.
    const TString prefix = file_GetPath(name);
    const uint32_t descW = tx.GetWidth();
    const uint32_t descH = tx.GetHeight();
    // The unsigned comparison comes first, so a huge value cannot turn negative in the casts that
    // follow.
    if (descW > uint32_t(IMG_MAX_DIMENSION) || descH > uint32_t(IMG_MAX_DIMENSION) ||
        !img_IsSizeAllowed(int32_t(descW), int32_t(descH)))
    {
        dbg_Printf("LoadTexture: '%s' has a size of %u x %u\n", descriptorName.c_str(), descW, descH);
        return nullptr;
    }
    uint32_t w = descW, h = descH;

    const TDeviceCaps* caps = m_Device.caps;
    if (caps && (caps->textureFlags & TEXCAP_POW2))
    {
        // Rounds each side down by itself: 640 x 480 becomes 512 x 256.
        w = HighestBit(w);
        h = HighestBit(h);
    }
    const bool reduced = FitSizeLimit(caps, w, h);

    const bool fullSize = tx.m_SizeRule == TTexture::SIZE_RULE_FULL;
    const uint64_t quality = m_Device.settings ? m_Device.settings->textureQuality : 0;
    // Quality 0 already halves the size once; r is 0 only when full textures are switched on. At
    // quality 1, r is 2 and 256 x 64 becomes 64 x 16.
    const uint64_t r = g_GameSwitches.bFullTextures ? 0 : quality + 1;
    if (r != 0 && !fullSize)
    {
        // Shifting a 32-bit value by 32 or more is undefined, and a side must not reach 0. Either
        // case halves only until the shorter side is 1: 256 x 64 with r = 8 gives k = 6 and 4 x 1.
        if (r >= 32 || (w >> r) == 0 || (h >> r) == 0)
        {
            const uint32_t k = Halvings(std::min(w, h));
            w >>= k;
            h >>= k;
        }
        else
        {
            w >>= r;
            h >>= r;
        }
    }
    FitDisplayWidth(m_Device, w, h);

    int32_t levels = 1;
    // The chain ends before the shorter side reaches 1: 256 x 64 gives six levels, the last being
    // 8 x 2. A full-size texture has a single level.
    if (tx.m_bMipmaps && !fullSize)
        levels = int32_t(std::max(1u, Halvings(std::min(w, h))));

    int32_t textureClass;
    if (tx.m_bBumpMap)
    {
        if (!m_Device.bumpMapping)
            return nullptr;
        textureClass = TMipLevelList::CLASS_BUMPMAP;
    }
    else if (tx.m_AlphaMode >= TEXALPHA_OPAQUE && tx.m_AlphaMode <= TEXALPHA_KEY)
    {
        // The alpha mode is used directly as the class, so the TEXALPHA values have to stay in
        // step with the CLASS constants of TMipLevelList.
        textureClass = tx.m_AlphaMode;
    }
    else
    {
        dbg_Printf("LoadTexture: '%s' has alpha mode %d\n", descriptorName.c_str(), tx.m_AlphaMode);
        return nullptr;
    }

    TMipLevelList list(levels);
    list.m_Class = textureClass;
    const TTextureFormat* format = FormatOfClass(textureClass);
    const bool indexed = format && (format->kind & (TEXKIND_PALETTIZED | TEXKIND_BUMP));
    const int32_t imageKey = indexed ? TEXIMG_INDEX8 : TEXIMG_RGBA32;
    // Asks for the image of the descriptor's own size, not the fitted one; the scaling to the
    // device's size is done below.
    const TString imageName = tx.GetLevelImage(imageKey, descW, descH);
    if (imageName.IsEmpty())
    {
        dbg_Printf("LoadTexture: '%s' names no %s image of its largest size\n", descriptorName.c_str(),
                   indexed ? "8-bit" : "32-bit");
        return nullptr;
    }
    const TString imageAsset = prefix + imageName + ".tga";
    const TBuffer imageFile = GetAssetOrFail(imageAsset.c_str());
    TImage top = tga_Parse(imageFile);
    if (top.IsEmpty())
    {
        dbg_Printf("LoadTexture: '%s' holds no image\n", imageAsset.c_str());
        return nullptr;
    }
    if (top.m_Format == IMGFMT_INDEX8)
        list.m_Palette = tga_ParsePalette(imageFile);
    if (indexed && top.m_Format != IMGFMT_INDEX8)
    {
        dbg_Printf("LoadTexture: '%s' is not an 8-bit image\n", imageAsset.c_str());
        return nullptr;
    }
    if (!indexed && top.m_Format == IMGFMT_INDEX8)
    {
        // An 8-bit file under the 32-bit key: its colours are what the texture shows.
        if (list.m_Palette.m_Count <= 0)
        {
            dbg_Printf("LoadTexture: '%s' has no colour map\n", imageAsset.c_str());
            return nullptr;
        }
        // The palette is needed for the expansion and then cleared, so that the list describes a
        // plain 32-bit picture.
        top = img_ToRGBA(top, &list.m_Palette);
        list.m_Palette.Clear();
    }
    list.m_BitDepth = indexed ? 8 : 32;
    const TPalette* palette = indexed ? &list.m_Palette : nullptr;

    for (int32_t i = 0; i < levels; ++i)
    {
        const int32_t lw = int32_t(std::max(1u, w >> i));
        const int32_t lh = int32_t(std::max(1u, h >> i));
        // Every level is scaled from the full image rather than from the level above, so rounding
        // does not build up. The area filter is used for the top level when the device's size
        // limit shrank it.
        list.m_pLevels[i] = (i == 0 && reduced) ? img_ResampleArea(top, lw, lh, palette)
                                                : img_Resize(top, lw, lh, palette);
        if (list.m_pLevels[i].IsEmpty())
        {
            dbg_Printf("LoadTexture: '%s' could not be sized to %d x %d\n", imageAsset.c_str(), lw, lh);
            return nullptr;
        }
    }

    TD3DTextureRecord* record = static_cast<TD3DTextureRecord*>(CreateTexture(list));
    if (!record)
        return nullptr;
    // Replaces the defaults that CreateTexture put into the record.
    record->wrapU = tx.m_bWrapU;
    record->wrapV = tx.m_bWrapV;
    record->mipMapped = levels > 1;
    record->lodBias = tx.m_LodBias;

    TD3DTextureRecord* bump = nullptr;
    TD3DTextureRecord* environment = nullptr;
    // A link whose descriptor is missing raises; the texture made so far goes with it.
    try
    {
        if (m_Device.bumpMapping && tx.m_pBumpName && *tx.m_pBumpName)
        {
            const TString bumpName = LowerBaseName(tx.m_pBumpName);
            TBuffer bumpData;
            // A missing bump descriptor is tolerated and leaves the texture without a bump map,
            // whereas a missing environment descriptor below raises an error.
            if (g_pAssetMgr && g_pAssetMgr->TryGet((bumpName + ".tx").c_str(), bumpData))
            {
                TTexture bumpTx;
                // The descriptor is parsed here to check that it really describes a bump map
                // before a texture is made from it; LoadLink then reads it again.
                if (bumpTx.Parse(bumpData) && bumpTx.m_bBumpMap)
                    bump = LoadLink(bumpName.c_str());
            }
        }
        if (tx.m_pEnvironmentName && *tx.m_pEnvironmentName)
        {
            const TString envName = LowerBaseName(tx.m_pEnvironmentName);
            TTexture envTx;
            if (envTx.Parse(GetAssetOrFail((envName + ".tx").c_str())) && envTx.m_bEnvironmentMap)
                environment = LoadLink(envName.c_str());
        }
        else if (bump)
        {
            // A bump map without a named environment gets the default one.
            environment = LoadLink(D3D_DEFAULT_ENVIRONMENT);
        }
    }
    catch (...)
    {
        // The links are not in an extension yet, so releasing the record would not reach them.
        // Those not loaded are null, which ReleaseTexture ignores.
        ReleaseTexture(bump);
        ReleaseTexture(environment);
        ReleaseTexture(record);
        throw;
    }
    if (bump || environment)
        record->extension = D3D_NewTextureExtension(bump, environment);

    // The name is stored before the entry is made because the release finds the entry by it. A
    // failed insert is ignored: the texture is usable but not shared.
    std::memcpy(record->name, key, D3D_TEXTURE_NAME_SIZE);
    RegistryInsert(key, record);
    return record;
}

// --- release ----------------------------------------------------------------------------------------

void TD3DTextures::ReleaseTexture(TTextureRecord* base)
{
    if (!base)
        return;
    TD3DTextureRecord* record = static_cast<TD3DTextureRecord*>(base);
    // A record that is not in the handle table under its own handle was released already.
    const int32_t handle = record->handle;
    // The pointer comparison also turns away a live record that belongs to another renderer.
    if (handle <= 0 || handle >= RENDER_TEXTURE_SLOTS || m_Tables.records[handle] != record)
    {
        dbg_Printf("ReleaseTexture: a texture that is not alive\n");
        return;
    }
    if (--record->refCount > 0)
        return;

    // The handler is told while the record and its surface still exist, so it can drop what it
    // keeps about them.
    if (m_ForgetHandler)
        m_ForgetHandler(record);
    --m_TexturesAlive;
    m_TextureBytes -= record->bytes;
    delete record->surface;
    record->surface = nullptr;

    // The links were loaded for this texture: its last release gives their references back.
    if (TD3DTextureExtension* e = record->extension)
    {
        // Both links are copied out first, because the extension is deleted before they are
        // released. Each release may in turn free that texture's own links.
        TD3DTextureRecord* bump = e->bump;
        TD3DTextureRecord* environment = e->environment;
        D3D_FreeTextureExtension(&record->extension);
        ReleaseTexture(bump);
        ReleaseTexture(environment);
    }

    RegistryRemove(record->name, record);
    // Emptying the slot makes the handle available again and lets a second release of the same
    // record be recognised.
    m_Tables.records[handle] = nullptr;
    FreeRecord(record);
}

// --- the renderer's texture operations --------------------------------------------------------------

TTextureRecord* TD3DRender::LoadTexture(const char* name)
{
    // The renderer's texture calls pass straight to m_Textures, which keeps the handles and
    // reference counts.
    return m_Textures.LoadTexture(name);
}

TTextureRecord* TD3DRender::CreateTexture(TMipLevelList& levels)
{
    return m_Textures.CreateTexture(levels);
}

void TD3DRender::ReleaseTexture(TTextureRecord* record)
{
    m_Textures.ReleaseTexture(record);
}
