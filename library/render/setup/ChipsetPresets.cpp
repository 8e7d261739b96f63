/*
 * Reads a text table of display presets and writes a chosen one into a render device's settings.
 * The table has to be loaded, the render API set and each device's settings saved before the first
 * preset is applied, in that an API change discards the saved settings and each application starts
 * from them. A chipset id taken from the device leads, through a search of the id lists, to the
 * preset index that ApplyChipsetPreset expects. That function resolves the globals and hands plain
 * references to ApplyChipsetPresetTo, which does the matching against what the device offers.
 */
#include "library/render/setup/ChipsetPresets.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/FileRoutines.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "platform/sys/SysFolders.h"

namespace
{
TChipsetPreset* g_pPresets = nullptr;
uint32_t g_PresetCount = 0;
TRenderAPI* g_pAPI = nullptr;

struct SavedSettings
{
    bool valid = false;
    TDeviceSettings settings{};
};
SavedSettings g_Saved[CHIPSET_SAVED_DEVICES];

// The fewest bytes one preset can take in the file: an empty name and a one-digit width.
constexpr int64_t MIN_PRESET_BYTES = 3;

// Each field is read in its own statement because the order of the reads is the order in the file.
// A 16-bit format with 0, 5, 6 and 5 channel bits gets channels 0x00050605 and kind 16 << 24 |
// flags.
TChipsetFormatKey ReadFormatKey(TLex& lex)
{
    const uint32_t bpp = uint32_t(lex.GetInt());
    const uint32_t flags = uint32_t(lex.GetInt());
    const uint32_t alpha = uint32_t(lex.GetInt());
    const uint32_t red = uint32_t(lex.GetInt());
    const uint32_t green = uint32_t(lex.GetInt());
    const uint32_t blue = uint32_t(lex.GetInt());
    TChipsetFormatKey key;
    key.kind = bpp << 24 | flags;
    key.channels = alpha << 24 | red << 16 | green << 8 | blue;
    return key;
}

void AddId(TChipsetPreset& p, uint32_t id) { *p.ids.At(int32_t(p.idCount++)) = id; }

// Ids up to the next name or the end: integers are ids; any other token makes the next integer the
// end of a range that starts after the last single id.
void ReadIds(TLex& lex, TChipsetPreset& p)
{
    uint32_t last = 0;
    bool range = false;
    while (lex.TokenType() != TLEX_STRING && lex.TokenType() != TLEX_END)
    {
        // The tokenizer reads a lone sign as an integer without digits: that is the "-" of a range.
        const char* t = lex.Token();
        const bool sign = (t[0] == '-' || t[0] == '+') && t[1] == '\0';
        if (lex.TokenType() != TLEX_INTEGER || sign)
        {
            range = true;
            lex.NextToken();
            continue;
        }
        const uint32_t id = uint32_t(lex.GetInt());
        if (!range)
        {
            AddId(p, id);
            last = id;
            continue;
        }
        range = false;
        // Without sign: an end below the start is a huge range.
        if (id - last >= CHIPSET_RANGE_MAX)
        {
            dbg_Printf("presets.txt: Incorrectly formatted ID range for '%s', ignoring range.\n", p.name.c_str());
            continue;
        }
        // last already went in as a single id, so counting starts at 1: "10 - 13" adds 10, then
        // 11, 12 and 13. An end equal to the start adds nothing more.
        for (uint32_t n = 1; n <= id - last; ++n)
            AddId(p, last + n);
    }
}

void ReadPreset(TLex& lex, TChipsetPreset& p)
{
    p.name = lex.GetString();
    p.width = uint32_t(lex.GetInt());
    // A width of 0 is followed directly by the ids; reading the other settings anyway would
    // swallow ids as numbers.
    if (p.width != 0)
    {
        p.height = uint32_t(lex.GetInt());
        p.bits = uint32_t(lex.GetInt());
        p.textureQuality = uint32_t(lex.GetInt());
        p.depthBits = uint32_t(lex.GetInt());
        p.opaque = ReadFormatKey(lex);
        p.translucent = ReadFormatKey(lex);
        p.transparent = ReadFormatKey(lex);
        p.transparencyMethod = uint32_t(lex.GetInt());
        p.minFilter = uint32_t(lex.GetInt());
        p.magFilter = uint32_t(lex.GetInt());
        p.mipFilter = uint32_t(lex.GetInt());
        p.anisotropy = uint32_t(lex.GetInt());
        p.fogChoice = uint32_t(lex.GetInt());
    }
    ReadIds(lex, p);
}

bool ReadLoose(const std::string& path, TBuffer& out)
{
    if (!file_Exists(path.c_str()) || file_DirExists(path.c_str()))
        return false;
    out = file_Load(path.c_str());
    return true;
}

// The file's bytes: through the asset manager when it holds the name, else from the disk, a relative
// path from the current folder and then from the game folder.
bool ReadFile(const char* path, TBuffer& out)
{
    if (g_pAssetMgr && g_pAssetMgr->TryGet(path, out))
        return true;
    if (ReadLoose(path, out))
        return true;
    const bool relative = path[0] != '/' && path[0] != '\\';
    return relative && ReadLoose(sys_GetGameDir() + "/" + path, out);
}
} // namespace

HRESULT LoadChipsetPresets(const char* path)
{
    FreeChipsetPresets();
    TBuffer text;
    if (!path || !ReadFile(path, text))
        return E_FAIL;
    TLex lex(text);
    const int32_t count = lex.GetInt();
    // A count the rest of the file cannot hold is a damaged file, refused before anything is made.
    if (count < 0 || int64_t(count) * MIN_PRESET_BYTES > lex.BytesLeft())
        lex.LexError(__FILE__, __LINE__);
    if (count == 0)
        return S_OK;
    TChipsetPreset* presets = new TChipsetPreset[size_t(count)];
    // The globals are set only after every preset has been read, so a lexical error partway
    // through frees the new array and leaves the table empty, not half filled.
    try
    {
        for (int32_t i = 0; i < count; ++i)
            ReadPreset(lex, presets[i]);
    }
    catch (...)
    {
        delete[] presets;
        throw;
    }
    g_pPresets = presets;
    g_PresetCount = uint32_t(count);
    return S_OK;
}

void FreeChipsetPresets()
{
    delete[] g_pPresets;
    g_pPresets = nullptr;
    g_PresetCount = 0;
}

uint32_t GetChipsetPresetCount() { return g_PresetCount; }

const TChipsetPreset* GetChipsetPreset(int32_t index)
{
    // The pointer refers into the table and dangles after the next LoadChipsetPresets or
    // FreeChipsetPresets; the -1 of a failed FindChipsetPreset gives null.
    return index >= 0 && uint32_t(index) < g_PresetCount ? &g_pPresets[index] : nullptr;
}

int32_t FindChipsetPreset(uint32_t chipsetId)
{
    for (uint32_t i = 0; i < g_PresetCount; ++i)
    {
        const TChipsetPreset& p = g_pPresets[i];
        for (uint32_t k = 0; k < p.idCount; ++k)
            if (*p.ids.Peek(int32_t(k)) == chipsetId)
                return int32_t(i);
    }
    return -1;
}

void SetChipsetPresetAPI(TRenderAPI* api)
{
    g_pAPI = api;
    // Saved settings are indexed by device number, which means something only within one API, so a
    // change of API invalidates them all.
    for (SavedSettings& s : g_Saved)
        s.valid = false;
}

TRenderAPI* GetChipsetPresetAPI() { return g_pAPI; }

// Call it before the first preset is applied to the device; later the copy would contain that
// preset's values and become the base of the next ones.
void SaveChipsetDeviceSettings(uint32_t device)
{
    if (!g_pAPI || device >= CHIPSET_SAVED_DEVICES)
        return;
    TRenderDevice* d = device < g_pAPI->GetDeviceCount() ? g_pAPI->GetDevice(device) : nullptr;
    if (!d)
        return;
    g_Saved[device].settings = *d->GetSettings();
    g_Saved[device].valid = true;
}

uint32_t GetChipsetIdOf(TRenderAPI* api, uint32_t device)
{
    auto* d3d = dynamic_cast<TRenderAPI_D3D*>(api);
    TRenderDevice_D3D* dev = d3d ? d3d->GetD3DDevice(device) : nullptr;
    return dev ? dev->GetChipsetId() : 0;
}

void ApplyChipsetPreset(int32_t preset, int32_t device)
{
    if (!g_pAPI)
        return;
    // -1 is resolved first, so that the range test also covers the index the API reports as
    // selected.
    if (device == -1)
        device = g_pAPI->GetSelectedDevice();
    if (device < 0 || uint32_t(device) >= g_pAPI->GetDeviceCount())
        return;
    const TChipsetPreset* p = GetChipsetPreset(preset);
    TRenderDevice* d = g_pAPI->GetDevice(uint32_t(device));
    if (!p || !d)
        return;
    const bool saved = uint32_t(device) < CHIPSET_SAVED_DEVICES && g_Saved[device].valid;
    ApplyChipsetPresetTo(*p, *d, saved ? &g_Saved[device].settings : nullptr);
}

void ApplyChipsetPresetTo(const TChipsetPreset& p, TRenderDevice& device, const TDeviceSettings* saved)
{
    TDeviceSettings& s = *device.GetSettings();
    // Restoring undoes an earlier preset, so choices do not pile up. The copy stops before
    // driverGuid: that member and those after it keep the device's present values, which makes the
    // member order of TDeviceSettings matter.
    if (saved)
        std::memcpy(&s, saved, offsetof(TDeviceSettings, driverGuid));
    // Tested after the restore, so a preset of width 0 puts the device back to its saved settings.
    if (p.width == 0)
        return;
    s.bFullScreen = 1;
    s.nBuffers = 2;

    const TDisplayMode key{p.width, p.height, p.bits, 0};
    // An unavailable mode falls back to mode 0; a device that lists no modes keeps the mode
    // already in s.
    const int32_t mode = device.FindDisplayMode(key);
    if (mode >= 0)
        s.mode = *device.GetDisplayMode(uint32_t(mode));
    else if (device.GetDisplayModeCount() > 0)
        s.mode = *device.GetDisplayMode(0);

    const int32_t depth = device.FindDepthBufferFormat(p.depthBits, 0);
    if (depth >= 0)
    {
        const TDepthFormat& f = *device.GetDepthFormat(uint32_t(depth));
        s.depthBits = f.depthBits;
        s.stencilBits = f.stencilBits;
    }

    s.bFilterTransparency = 1;
    s.maxAnisotropy = p.anisotropy;
    s.bumpFormat = -1;

    // A missing opaque format leaves -1, so that the device chooses all its defaults when it is made.
    // A missing translucent or transparent format keeps the device's saved choice instead: nothing
    // would replace a -1 there before the renderer uses it.
    s.opaqueFormat = device.FindTextureFormat(p.opaque.kind, p.opaque.channels, 0);
    const int32_t translucent = device.FindTextureFormat(p.translucent.kind, p.translucent.channels, 0);
    if (translucent >= 0)
        s.translucentFormat = translucent;
    const int32_t transparent = device.FindTextureFormat(p.transparent.kind, p.transparent.channels, 0);
    if (transparent >= 0)
        s.transparentFormat = transparent;

    s.minFilter = p.minFilter;
    s.magFilter = p.magFilter;
    s.mipFilter = p.mipFilter;
    s.textureQuality = p.textureQuality;

    const TDeviceCaps& caps = *device.GetCaps();
    // Both method bits are cleared first, so the restored choice does not survive beside the new
    // one. With caps 0x18 a method of 0x8 leaves 0x8 set; with caps 0x10 it leaves neither.
    s.textureFlags &= ~uint32_t(0x18);
    if ((caps.textureFlags & 0x18 & p.transparencyMethod) != 0)
        s.textureFlags |= p.transparencyMethod;

    // Both bits of 0x24 are required here, so 0x20 alone does not count as pixel fog.
    const bool pixelFog = (caps.rasterFlags & 0x24) == 0x24;
    const bool vertexFog = (caps.rasterFlags & 0x8) != 0;
    if (p.fogChoice == 0)
    {
        // Where both kinds are available the pixel fog bit has to be cleared, since the restored
        // settings may have it set.
        if (pixelFog && vertexFog)
            s.renderFlags = (s.renderFlags & ~uint32_t(RENDERSET_PIXELFOG)) | RENDERSET_VERTEXFOG;
        else if (pixelFog)
            s.renderFlags |= RENDERSET_PIXELFOG;
        else if (vertexFog)
            s.renderFlags |= RENDERSET_VERTEXFOG;
    }
    else
    {
        if (pixelFog)
            s.renderFlags |= RENDERSET_PIXELFOG;
        if (vertexFog)
            s.renderFlags |= RENDERSET_VERTEXFOG;
    }
}
