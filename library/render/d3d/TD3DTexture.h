#pragma once
// The hardware renderer's textures. A texture is a TD3DTextureRecord registered in the base renderer's
// handle tables and, when it was loaded by name, in the registry under its lower-case name, so that
// every later load of that name shares it. LoadTexture reads a ".tx" descriptor and its Targa images,
// fits the size to the device and the quality setting, builds the mip chain and the bump and
// environment links; CreateTexture turns a mip-level list into a managed device texture in the
// format the player chose for the texture's class and fills it; ReleaseTexture drops a reference.
//
// TD3DTextures is the part of the renderer that owns all of it: the renderer keeps one, lends it its
// handle tables, keeps its device view (TD3DTextureDevice) up to date and forwards LoadTexture,
// CreateTexture and ReleaseTexture to it.
#include <cstdint>
#include <functional>
#include <utility>

#include "library/render/d3d/TexelConvert.h"
#include "library/render/image/TMipLevelList.h"
#include "library/render/TRender.h"
#include "library/render/device/TRenderDevice.h"
#include "platform/gfx/Gfx.h"

// Texture kinds.
enum : int32_t
{
    D3DTEX_OPAQUE = 1,
    D3DTEX_TRANSLUCENT = 2,  // alpha blended
    D3DTEX_ALPHATEST = 3,    // transparent by alpha test
    D3DTEX_COLOURKEY = 4,    // transparent by colour key (texel 0)
};

constexpr int D3D_TEXTURE_NAME_SIZE = 128;     // with the terminator
constexpr uint32_t D3D_REGISTRY_BUCKETS = 2053;
constexpr int32_t D3D_REGISTRY_NODES = 2053;
constexpr int32_t D3D_POOL_BLOCK_SIZE = 1024;  // bytes of one block of the record pool
// Name loaded for a bump-mapped texture that names no environment map of its own.
constexpr const char* D3D_DEFAULT_ENVIRONMENT = "spotlight";

struct TD3DTextureRecord;

// Bump and environment links of a texture, and the bump-environment stage values.
struct TD3DTextureExtension
{
    TD3DTextureRecord* environment;
    TD3DTextureRecord* bump;
    float bumpMatrix00;
    float bumpMatrix01;
    float bumpMatrix10;
    float bumpMatrix11;
    float luminanceScale;
    float luminanceOffset;
};

// The base record (handle, references, kind: one of the D3DTEX_ kinds) followed by the texture's own
// fields.
struct TD3DTextureRecord : TTextureRecord
{
    char name[D3D_TEXTURE_NAME_SIZE];  // lower-case load name; empty for CreateTexture alone
    GfxTexture* surface;               // owned: top of the mip chain
    bool wrapU;
    bool wrapV;
    bool mipMapped;
    float lodBias;
    TD3DTextureExtension* extension;   // owned, or null
    uint32_t bytes;                    // texture memory counted for it
};

// Links with the initial stage values (identity bump matrix, luminance scale 1, offset 0).
TD3DTextureExtension* D3D_NewTextureExtension(TD3DTextureRecord* bump, TD3DTextureRecord* environment);
// Frees the extension and clears the pointer; the linked textures are not touched.
void D3D_FreeTextureExtension(TD3DTextureExtension** extension);

// What the textures read of the renderer and its device. The renderer fills it from its cached device
// records at construction and at Initialize.
struct TD3DTextureDevice
{
    GfxDevice* device = nullptr;  // null: no texture can be made
    const TDeviceSettings* settings = nullptr;
    const TDeviceCaps* caps = nullptr;
    const TTextureFormat* bumpFormat = nullptr;  // null: none
    const TTextureFormat* opaqueFormat = nullptr;
    const TTextureFormat* translucentFormat = nullptr;
    const TTextureFormat* transparentFormat = nullptr;
    bool wideSurfaces = false;  // the driver makes surfaces wider than the display
    int32_t displayWidth = 0;
    bool bumpMapping = false;   // the renderer uses bump-mapped environment textures
    TD3DResultHandler checkResult;
};

// The base renderer's handle tables (RENDER_TEXTURE_SLOTS entries each), lent by the renderer.
struct TD3DHandleTables
{
    int32_t* slots;
    TTextureRecord** records;
    int32_t* nextHandle;
};

// Told of a texture at its last release, before its surface goes, so that whoever still holds the
// record (state pairs, device stages) lets go of it: the pool hands the same record to the next texture.
using TD3DForgetHandler = std::function<void(TD3DTextureRecord*)>;

class TD3DTextures;

// The context of one fill: kind, replication shifts and the list the levels come from, and the
// textures whose conversion tables, counters and result handler the fill uses. (The graphics layer
// offers no palettized textures, so no palette or index remap travels with it.)
struct TD3DUploadContext
{
    int32_t kind;
    uint32_t widthShift;
    uint32_t heightShift;
    TMipLevelList* list;
    TD3DTextures* textures;
};

// The registry's record for a lower-case key, or null. The registry is one for the program, as its
// Direct3D renderer is.
TD3DTextureRecord* D3D_FindTexture(const char* key);
// Fills one level of the texture from the context's list, then every level below it; returns 1.
int32_t D3D_UploadTextureSurface(GfxTexture& surface, uint32_t level, TD3DUploadContext& context);

class TD3DTextures
{
public:
    TD3DTextures(TRender& render, const TD3DHandleTables& tables);
    // Frees the surfaces of records still alive (the renderer goes away with them), takes their names
    // out of the registry and gives every record back to the pool. The renderer runs
    // ReleaseRegistered first.
    ~TD3DTextures();
    TD3DTextures(const TD3DTextures&) = delete;
    TD3DTextures& operator=(const TD3DTextures&) = delete;

    void SetDevice(const TD3DTextureDevice& device) { m_Device = device; }
    void SetForgetHandler(TD3DForgetHandler handler) { m_ForgetHandler = std::move(handler); }
    const TD3DTextureDevice& GetDevice() const { return m_Device; }

    // Conversion tables of the chosen formats (each RGB one; the bump one when it exists), each
    // format dumped to the debug trace.
    void SetUpTextures();
    const TD3DColourTables& GetColourTables(int32_t kind) const;
    const TD3DBumpTables& GetBumpTables() const { return m_BumpTables; }

    TTextureRecord* LoadTexture(const char* name);
    TTextureRecord* CreateTexture(TMipLevelList& list);
    // Drops one reference; the last one tells the forget handler, then frees the surface, the links
    // (one reference each), the registry entry, the handle and the record.
    void ReleaseTexture(TTextureRecord* record);
    // The renderer's destruction sweep: for every registry entry of these textures, bucket by bucket
    // and along each chain, one trace line and one release.
    void ReleaseRegistered();

    // Entries in the registry.
    int32_t GetRegistryCount() const;

    // Counters kept for the renderer's statistics.
    int32_t m_TexturesAlive;
    int64_t m_TextureBytes;
    int32_t m_SurfacesFilled;

private:
    const TTextureFormat* FormatOfClass(int32_t textureClass) const;
    int32_t TakeHandle();
    TD3DTextureRecord* NewRecord();
    void FreeRecord(TD3DTextureRecord* record);
    bool RegistryInsert(const char* key, TD3DTextureRecord* record);
    void RegistryRemove(const char* key, const TD3DTextureRecord* record);
    // The record is alive in these textures' handle tables.
    bool Owns(const TD3DTextureRecord* record) const;
    TTextureRecord* LoadNamed(const char* name, const char* key);
    TD3DTextureRecord* LoadLink(const char* name);
    bool IsLoading(const char* key) const;

    TRender& m_Render;
    TD3DHandleTables m_Tables;
    TD3DTextureDevice m_Device;
    TD3DForgetHandler m_ForgetHandler;

    TD3DColourTables m_OpaqueTables;
    TD3DColourTables m_TranslucentTables;
    TD3DColourTables m_TransparentTables;
    TD3DBumpTables m_BumpTables;

    // Keys of the loads in progress, innermost last: a link back to one of them would never end.
    static constexpr int MAX_LOAD_DEPTH = 16;
    char m_Loading[MAX_LOAD_DEPTH][D3D_TEXTURE_NAME_SIZE];
    int32_t m_LoadDepth;
};
