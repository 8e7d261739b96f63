#pragma once
// The software renderer's textures: a texture name becomes a block of 8-bit texel levels, largest
// first, each with the span routine of its kind and size (SoftRaster.h). Loaded textures are shared by
// their lower-case name with a reference count and registered in the renderer's handle tables; the
// last release frees them and gives the slot back. TSoftRender::LoadTexture and ReleaseTexture are
// defined here over these functions.
//
// The texels come from the ".tx" descriptor's 32-bit image, mapped onto the 256-colour palette by the
// software core's encoders: nearest colour for opaque textures, the 2-2-2-2 translucent texel for
// blended ones, nearest colour other than index 0 for keyed ones (alpha below 65 is the hole, texel 0).
#include <cstdint>

#include "library/render/soft/SoftRaster.h"
#include "library/render/soft/TSoftRender.h"

class TTexture;
struct TDeviceSettings;
struct TDeviceCaps;

// Texture names, with the terminator, as the loader copies them.
constexpr int32_t SOFT_TEXTURE_NAME_SIZE = 260;
// Largest texture handle.
constexpr int32_t SOFT_MAX_TEXTURE_HANDLE = RENDER_TEXTURE_SLOTS - 1;
// Alpha (on the image's 0..128 scale) below which a keyed texel is the hole.
constexpr int32_t SOFT_KEY_ALPHA = 65;
// Smaller side at or below which a texture gets no further mip level.
constexpr uint32_t SOFT_MIP_STOP = 8;

// Replaces, in place, a whole name the software renderer has its own version of ("tyre", "flaresfx",
// "spark", "surround1".."surround6", compared without regard to case) by that version's lower-case
// name. The buffer holds SOFT_TEXTURE_NAME_SIZE bytes.
void swt_SubstituteName(char* name);

// Textures whose blended alpha the software renderer draws keyed: when the descriptor's alpha mode is
// blend and the descriptor's file name is one of the list, the mode becomes key.
void swt_ForceKeyed(TTexture& descriptor, const char* descriptorName);

// Size and levels of a texture after the device and quality rules: the descriptor's largest size
// rounded down to powers of two, halved to the device's limits (and to the rasteriser's 1,024), then
// reduced by the quality setting, and the number of mip levels.
struct TSoftTextureSize
{
    uint32_t width;
    uint32_t height;
    int32_t levels;
};
// settings and caps may be null (no quality reduction, no device limit).
TSoftTextureSize swt_ChooseSize(uint32_t width, uint32_t height, uint8_t sizeRule, bool mipmaps,
                                const TDeviceSettings* settings, const TDeviceCaps* caps);

// Encodes one IMGFMT_RGBA32 pixel (bytes red, green, blue, alpha 0..128) for a texture of that alpha
// mode through the software core's installed tables.
uint8_t swt_EncodeTexel(int32_t alphaMode, const uint8_t* rgba);

// Loads (or shares) the texture of that name into the tables. On a dedicated server every load uses
// the first name ever loaded. A missing descriptor or image is the asset manager's fatal error, more
// textures than the handle tables hold is fatal too; a descriptor that cannot be read, or a name that
// does not fit the buffer, gives null with one log line.
TTextureRecord* swt_LoadTexture(const TSoftTextureTables& tables, const TDeviceSettings* settings,
                                const TDeviceCaps* caps, const char* name);
// Drops one reference; the last one frees the levels, the name entry and the slot.
void swt_ReleaseTexture(const TSoftTextureTables& tables, TTextureRecord* record);
// Frees every texture still in the name table whatever its references (for the renderer's end).
void swt_FreeAllTextures(const TSoftTextureTables& tables);

// The name a dedicated server loads every texture under; empty until the first load.
const char* swt_GetDedicatedName();
// Forgets it, so that the next load on a dedicated server remembers its own name.
void swt_ForgetDedicatedName();
