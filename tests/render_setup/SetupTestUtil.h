#pragma once
// Shared pieces of the display set-up tests: hardware devices made by hand (names, capabilities and
// lists as profiling would leave them), a Direct3D API holding them, and a presets file in a
// temporary game folder that is the current directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/render/api/TRenderAPI.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "tests/common/TempDir.h"

namespace setuptest
{
constexpr uint32_t Kind(uint32_t bpp, uint32_t flags) { return bpp << 24 | flags; }
constexpr uint32_t Channels(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The texture formats the presets below name, and one they do not.
constexpr uint32_t kRgb565Kind = Kind(16, 0), kRgb565Channels = Channels(0, 5, 6, 5);
constexpr uint32_t kArgb4444Kind = Kind(16, 1), kArgb4444Channels = Channels(4, 4, 4, 4);
constexpr uint32_t kArgb1555Kind = Kind(16, 1), kArgb1555Channels = Channels(1, 5, 5, 5);
constexpr uint32_t kArgb8888Kind = Kind(32, 1), kArgb8888Channels = Channels(8, 8, 8, 8);
constexpr uint32_t kRgb888Kind = Kind(32, 0), kRgb888Channels = Channels(0, 8, 8, 8);

struct DeviceSpec
{
    std::string driverDescription = "Fake display";
    std::string driverName = "fake";
    std::string description = "Fake device";
    uint32_t deviceFlags = DEVCAP_HWRASTER;
    uint32_t chipset = 0; // vendor << 16 | device
    std::vector<TDisplayMode> modes;
    std::vector<TDepthFormat> depths;
    std::vector<TTextureFormat> textures;
    uint32_t rasterFlags = 0;
    uint32_t textureCaps = TEXCAP_COLOURKEY | TEXCAP_ALPHATEST;
};

inline TTextureFormat TexFormat(uint32_t kind, uint32_t channels)
{
    TTextureFormat f{};
    f.kind = kind;
    f.channels = channels;
    return f;
}

inline TDepthFormat Depth(uint32_t depth, uint32_t stencil)
{
    TDepthFormat f{};
    f.depthBits = depth;
    f.stencilBits = stencil;
    return f;
}

// Modes at 16 and 32 bits of the common sizes, with a refresh.
inline std::vector<TDisplayMode> BothDepths(uint32_t refresh = 0)
{
    std::vector<TDisplayMode> modes;
    for (uint32_t bits : {16u, 32u})
        for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}})
            modes.push_back({w, h, bits, refresh});
    return modes;
}

inline std::vector<TTextureFormat> CommonFormats()
{
    return {TexFormat(kRgb565Kind, kRgb565Channels), TexFormat(kArgb1555Kind, kArgb1555Channels),
            TexFormat(kArgb4444Kind, kArgb4444Channels), TexFormat(kArgb8888Kind, kArgb8888Channels),
            TexFormat(kRgb888Kind, kRgb888Channels)};
}

inline TRenderDevice_D3D* MakeDevice(const DeviceSpec& spec)
{
    auto* d = new TRenderDevice_D3D;
    std::snprintf(d->m_DriverDescription, sizeof(d->m_DriverDescription), "%s", spec.driverDescription.c_str());
    std::snprintf(d->m_DriverName, sizeof(d->m_DriverName), "%s", spec.driverName.c_str());
    std::snprintf(d->m_DeviceDescription, sizeof(d->m_DeviceDescription), "%s", spec.description.c_str());
    std::snprintf(d->m_DeviceName, sizeof(d->m_DeviceName), "%s", spec.description.c_str());
    d->m_PciVendorId = spec.chipset >> 16;
    d->m_PciDeviceId = spec.chipset & 0xFFFF;
    d->m_Caps.deviceFlags = spec.deviceFlags;
    d->m_Caps.rasterFlags = spec.rasterFlags;
    d->m_Caps.textureFlags = spec.textureCaps;
    for (const TDisplayMode& m : spec.modes)
        d->m_DisplayModes.Append(m);
    for (const TDepthFormat& f : spec.depths)
        d->m_DepthFormats.Append(f);
    for (const TTextureFormat& f : spec.textures)
        d->m_TextureFormats.Append(f);
    TDeviceSettings& s = d->m_Settings;
    s.bFullScreen = 0;
    s.nBuffers = 3;
    s.mode = spec.modes.empty() ? TDisplayMode{320, 200, 8, 0} : spec.modes.front();
    s.depthBits = 24;
    s.stencilBits = 8;
    s.textureQuality = 3;
    s.maxAnisotropy = 1;
    s.minFilter = s.magFilter = 1;
    s.mipFilter = 0;
    s.bumpFormat = 2;
    s.opaqueFormat = 0;
    s.translucentFormat = 1;
    s.transparentFormat = 2;
    s.textureFlags = 0x8 | 0x1;
    return d;
}

// A Direct3D API that holds hand-made devices; the first is selected.
class HandMadeAPI : public TRenderAPI_D3D
{
public:
    TRenderDevice_D3D* Add(const DeviceSpec& spec)
    {
        TRenderDevice_D3D* d = MakeDevice(spec);
        *m_Devices.At(int32_t(m_DeviceCount++)) = d;
        if (m_SelectedDevice < 0)
            m_SelectedDevice = 0;
        return d;
    }
};

// The presets text below the game folder, with the game folder as the current directory.
class PresetsFolder
{
public:
    explicit PresetsFolder(const std::string& text) : m_Dir("bkn_presets"), m_Cwd((m_Dir.MakeDir("assets"), m_Dir.Path()))
    {
        m_Dir.Write("assets/presets.txt", text);
    }
    std::string Path() const { return m_Dir / "assets/presets.txt"; }

private:
    TempDir m_Dir;
    ScopedCwd m_Cwd;
};

// Three presets: one that sets nothing, a 16-bit and a 32-bit one, each with its chipsets.
inline const char* StandardPresets()
{
    return "3\n"
           "\"Default\" 0\n"
           "// name width height bits quality depth, opaque, translucent, transparent, method, filters, fog\n"
           "\"Fast 16\" 800 600 16 1 16\n"
           "  16 0 0 5 6 5   16 1 4 4 4 4   16 1 1 5 5 5   0x10 2 2 1 1 0\n"
           "  0x10DE0020 0x10DE0028\n"
           "\"Sharp 32\" 1024 768 32 0 24\n"
           "  32 0 0 8 8 8   32 1 8 8 8 8   32 1 8 8 8 8   0x8 4 2 2 8 1\n"
           "  0x12340001 - 0x12340003\n";
}
} // namespace setuptest
