// The demo's presets file reads, and every preset in it finds its mode and formats on the OpenGL
// device.
#include <gtest/gtest.h>

#include <string>

#include "SetupTestUtil.h"
#include "library/render/setup/ChipsetPresets.h"
#include "tools/demogen/DemoPresets.h"

namespace
{
using namespace setuptest;

TEST(DemoPresets, EveryPresetFitsTheOpenGLDevice)
{
    TempDir game("bkn_demo_presets");
    std::string error;
    // These checks stop the test on failure, because the code below reads the presets by index up
    // to DEMO_PRESET_COUNT.
    ASSERT_GE(demo_WriteFileList(game.Path(), demo_BuildPresetFiles(), error), 0) << error;
    ASSERT_EQ(LoadChipsetPresets((game / DEMO_PRESETS_FILE).c_str()), S_OK);
    ASSERT_EQ(GetChipsetPresetCount(), uint32_t(DEMO_PRESET_COUNT));
    EXPECT_EQ(GetChipsetPreset(0)->width, 0u) << "the first preset leaves the profile alone";
    EXPECT_EQ(FindChipsetPreset(0x121A0003), 1) << "inside a range";

    DeviceSpec spec;
    for (const GfxDisplayMode& m : gfx_OfferedDisplayModes({{1024, 768, 32, 60}}, {1024, 768, 32, 60}))
        spec.modes.push_back({m.width, m.height, m.bits, m.refresh});
    for (const GfxDepthFormat& f : gfx_OpenGLDepthFormats())
        spec.depths.push_back(Depth(f.depthBits, f.stencilBits));
    // A format that MakeTextureFormat turns down is left out, so the indices checked below count
    // only the formats that were kept.
    for (GfxFormat f : gfx_OpenGLTextureFormats())
    {
        TTextureFormat t{};
        if (TRenderDevice_D3D::MakeTextureFormat(TRenderDevice_D3D::PixelFormatFromGfx(f), false, false, t))
            spec.textures.push_back(t);
    }
    // Starts at 1 because preset 0 has width 0 and chooses no mode to compare.
    for (int32_t i = 1; i < DEMO_PRESET_COUNT; ++i)
    {
        const TChipsetPreset& p = *GetChipsetPreset(i);
        // A new device for each preset, so that no setting carries over from the one before.
        std::unique_ptr<TRenderDevice_D3D> d(MakeDevice(spec));
        // 99 marks an index that the preset has to replace: left in place, it fails the upper
        // bounds below as long as at most 99 formats were kept. Only the opaque format also has a
        // lower bound.
        d->m_Settings.opaqueFormat = d->m_Settings.translucentFormat = d->m_Settings.transparentFormat = 99;
        ApplyChipsetPresetTo(p, *d, nullptr);
        const TDeviceSettings& s = d->m_Settings;
        EXPECT_EQ(s.mode.width, p.width) << p.name.c_str();
        EXPECT_EQ(s.mode.bits, p.bits) << p.name.c_str();
        EXPECT_EQ(s.depthBits, p.depthBits) << p.name.c_str();
        EXPECT_LT(s.opaqueFormat, int32_t(spec.textures.size())) << p.name.c_str();
        EXPECT_GE(s.opaqueFormat, 0) << p.name.c_str();
        EXPECT_LT(s.translucentFormat, int32_t(spec.textures.size())) << p.name.c_str();
        EXPECT_LT(s.transparentFormat, int32_t(spec.textures.size())) << p.name.c_str();
    }
    // The presets are shared by the whole program and p refers into them, so they are freed only
    // after the loop.
    FreeChipsetPresets();
}
} // namespace
