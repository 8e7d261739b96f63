// The whole run: a machine profiled through the recording graphics back end, the dialog played by the
// scripted dialog back end, and what the player chose read back from the saved display profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "SetupTestUtil.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/api/TRenderProfile.h"
#include "library/render/setup/ChipsetPresets.h"
#include "library/render/setup/DisplayConfig.h"
#include "platform/dialog/DialogFake.h"
#include "platform/gfx/GfxFake.h"
#include "platform/window/Window.h"

namespace
{
using namespace setuptest;

// Joins a recording graphics back end, a scripted dialog back end, a user folder of its own and
// the standard presets, so that a test can run the dialog from profiling to the saved file without
// a screen.
class DisplayConfigRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a driver that the environment already names.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        static const bool s_Video = wnd_Init(); // kept running: see the render profile tests
        (void)s_Video;
        GfxFakeConfig config = gfx_FakeStandardConfig();
        // The vendor and device numbers decide which preset the dialog selects by itself: the
        // first test expects "Fast 16" for this pair.
        config.drivers[0].identifier.pciVendorId = 0x10DE;
        config.drivers[0].identifier.pciDeviceId = 0x0020;
        gfx = std::make_unique<GfxFakeBackend>(config);
        gfx_SetBackend(gfx.get());
        dlg_SetBackend(&dialogs);
    }
    void TearDown() override
    {
        // Both back ends were registered as plain pointers to members, so they are taken out
        // before the fixture is destroyed.
        dlg_SetBackend(nullptr);
        gfx_SetBackend(nullptr);
    }

    // Members are built in the order written, and userEnv needs the path of user.
    TempDir user{"bkn_setup_user"};
    ScopedEnv userEnv{"BKN_USER_DIR", user.Path().c_str()};
    PresetsFolder folder{StandardPresets()};
    std::unique_ptr<GfxFakeBackend> gfx;
    DialogFakeBackend dialogs;
};

TEST_F(DisplayConfigRunTest, WhatThePlayerChoseIsInTheSavedProfile)
{
    // Declared outside the block, because it is compared after the first profile is gone; what is
    // loaded later then has to come from the file.
    TDisplayMode shown{};
    {
        TRenderProfile profile;
        profile.SetFileName("Setup.gfx");
        ASSERT_EQ(profile.SelectFirstUsable(), S_OK);
        ASSERT_EQ(profile.GetCurrentAPI(), int32_t(RENDER_API_D3D));
        TRenderAPI* api = profile.GetAPI(RENDER_API_D3D);
        ASSERT_GE(api->GetDeviceCount(), 1u);

        // The steps are only queued here and run inside ShowDisplayConfiguration. The chipset
        // comes before the resolution, since choosing a preset refills the resolution list.
        dialogs.Inspect([&](Dialog& d) {
                EXPECT_EQ(d.GetText(DISPLAYCONFIG_CHIPSETS), "Fast 16") << "the chipset's own preset";
            })
            .Select(DISPLAYCONFIG_DEVICES, 0)
            .SelectText(DISPLAYCONFIG_CHIPSETS, "Sharp 32")
            .SelectText(DISPLAYCONFIG_RESOLUTIONS, " 800 x  600")
            .Inspect([&](Dialog& d) {
                // The item's data, not its position, is the index of the device's mode, because
                // the list leaves out modes of another depth.
                const intptr_t mode = d.GetItemData(DISPLAYCONFIG_RESOLUTIONS, d.GetSelection(DISPLAYCONFIG_RESOLUTIONS));
                shown = *api->GetDevice(0)->GetDisplayMode(uint32_t(mode));
            })
            .Click(DISPLAYCONFIG_PLAY);
        EXPECT_EQ(ShowDisplayConfiguration(api, nullptr), DISPLAYCONFIG_PLAYED);
        EXPECT_EQ(dialogs.Refused(), 0u) << dialogs.Log();
        EXPECT_EQ(dialogs.PendingSteps(), 0u);
        ASSERT_EQ(profile.Save(), S_OK);
    }
    ASSERT_EQ(shown.width, 800u);
    ASSERT_EQ(shown.bits, 32u);

    TRenderProfile loaded;
    loaded.SetFileName("Setup.gfx");
    ASSERT_EQ(loaded.Load(), S_OK);
    TRenderAPI* api = loaded.GetAPI(RENDER_API_D3D);
    EXPECT_EQ(api->GetSelectedDevice(), 0);
    // The player's 800 x 600 has to win over the preset's own size, while values such as
    // textureQuality 0 and minFilter 4 come from "Sharp 32".
    const TDeviceSettings& s = *api->GetDeviceSettings(0);
    EXPECT_EQ(s.mode.width, 800u);
    EXPECT_EQ(s.mode.height, 600u);
    EXPECT_EQ(s.mode.bits, 32u);
    EXPECT_EQ(s.mode.refresh, shown.refresh);
    EXPECT_EQ(s.bFullScreen, 1);
    EXPECT_EQ(s.nBuffers, 2u);
    EXPECT_EQ(s.textureQuality, 0u);
    EXPECT_EQ(s.minFilter, 4u);
    EXPECT_EQ(s.magFilter, 2u);
    EXPECT_EQ(s.mipFilter, 2u);
    EXPECT_EQ(s.maxAnisotropy, 8u);
    EXPECT_EQ(s.depthBits, 24u);
    EXPECT_EQ(s.stencilBits, 0u);
}

TEST_F(DisplayConfigRunTest, ClosingTheDialogAnswersOne)
{
    TRenderProfile profile;
    profile.SetFileName("Setup.gfx");
    ASSERT_EQ(profile.SelectFirstUsable(), S_OK);
    dialogs.CloseBox();
    EXPECT_EQ(ShowDisplayConfiguration(profile.GetAPI(RENDER_API_D3D), nullptr), DISPLAYCONFIG_CLOSED);
    // A dialog that cannot run gives the same answer as one the player closed, so the caller
    // cannot tell them apart, and the presets are freed in both cases.
    dialogs.FailNext(DlgCall::RunModal, "no display");
    EXPECT_EQ(ShowDisplayConfiguration(profile.GetAPI(RENDER_API_D3D), nullptr), DISPLAYCONFIG_CLOSED);
    EXPECT_EQ(GetChipsetPresetCount(), 0u);
}
} // namespace
