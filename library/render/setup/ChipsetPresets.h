#pragma once
// Chipset presets: named display settings for the display chipsets they suit, read from the game's
// "assets\presets.txt". A device whose chipset id (PCI vendor id << 16 | PCI device id) a preset lists
// gets that preset when the display is set up; the player may pick another.
//
// The table, and the settings each device had before any preset touched it, are module-wide: the
// display configuration dialog fills them and works on them while it is open.
#include <cstdint>

#include "library/foundation/TGrowArray.h"
#include "library/foundation/TString.h"
#include "library/render/device/TRenderDevice.h"

class TRenderAPI;

// A texture format by its key (TTextureFormat::kind and channels).
struct TChipsetFormatKey
{
    uint32_t kind = 0;
    uint32_t channels = 0;
};

struct TChipsetPreset
{
    TString name;
    uint32_t width = 0; // 0: the preset sets nothing
    uint32_t height = 0;
    uint32_t bits = 0;
    uint32_t refresh = 0; // always any
    uint32_t depthBits = 0;
    uint32_t stencilBits = 0;
    uint32_t textureQuality = 0;
    TChipsetFormatKey opaque;
    TChipsetFormatKey translucent;
    TChipsetFormatKey transparent;
    uint32_t transparencyMethod = 0; // 0x8 colour key, 0x10 alpha test
    uint32_t minFilter = 0;
    uint32_t magFilter = 0;
    uint32_t mipFilter = 0;
    uint32_t anisotropy = 0;
    uint32_t fogChoice = 0; // 0: vertex fog where there is a choice; other: pixel and vertex fog
    uint32_t idCount = 0;
    TGrowArray<uint32_t> ids;
};

// The presets file of the game folder.
constexpr const char* CHIPSET_PRESETS_FILE = "assets\\presets.txt";
// A range of chipset ids spanning this many or more is taken for a typing error and skipped.
constexpr uint32_t CHIPSET_RANGE_MAX = 512;
// Devices whose settings the dialog saves and restores.
constexpr uint32_t CHIPSET_SAVED_DEVICES = 128;

// Reads the file into the table (replacing what it held). E_FAIL, with an empty table, when the file
// does not exist; a malformed file raises the tokenizer's lexical error.
HRESULT LoadChipsetPresets(const char* path);
void FreeChipsetPresets();
uint32_t GetChipsetPresetCount();
// Null for an index outside the table.
const TChipsetPreset* GetChipsetPreset(int32_t index);
// The first preset, in file order, that lists the id; -1 when none does.
int32_t FindChipsetPreset(uint32_t chipsetId);

// The render API the presets are applied to; null stops ApplyChipsetPreset from doing anything.
void SetChipsetPresetAPI(TRenderAPI* api);
TRenderAPI* GetChipsetPresetAPI();
// Keeps the device's current settings as the ones every preset starts from (devices below
// CHIPSET_SAVED_DEVICES only).
void SaveChipsetDeviceSettings(uint32_t device);
// The chipset id of one of the API's devices; 0 for a device without one (not a hardware device).
uint32_t GetChipsetIdOf(TRenderAPI* api, uint32_t device);

// Applies a preset to a device (-1: the API's selected device), starting from the device's saved
// settings. A preset index outside the table applies nothing.
void ApplyChipsetPreset(int32_t preset, int32_t device);
// The same rule on one device's records: `saved` (null: none) is restored first.
void ApplyChipsetPresetTo(const TChipsetPreset& preset, TRenderDevice& device, const TDeviceSettings* saved);
