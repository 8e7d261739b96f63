// The display configuration dialog's logic, driven control by control without a window.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SetupTestUtil.h"
#include "library/foundation/GameSwitches.h"
#include "library/render/setup/ChipsetPresets.h"
#include "library/render/setup/DisplayConfig.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
using namespace setuptest;

TString Texts(const char* key)
{
    static const std::map<std::string, std::string> texts = {
        {"WIZARD_TITLE", "Display set-up"}, {"WIZARD_LIST", "Devices"}, {"WIZARD_CHIPSET", "Chipset"},
        {"WIZARD_RES", "Resolution"},       {"WIZARD_PLAY", "Go"},
    };
    // A null key is looked up as an empty one, since a std::string cannot be made from null. Keys
    // not in the table give "XXXX".
    auto it = texts.find(key ? key : "");
    return it == texts.end() ? TString("XXXX") : TString(it->second.c_str());
}
class StoredTexts final : public TPregameTexts
{
public:
    TString GetString(const char* key) override { return Texts(key); }
};

// Reads a list control's texts in the order shown, so that a test can compare the whole list at
// once.
std::vector<std::string> Items(const Dialog& dlg, int32_t id)
{
    std::vector<std::string> items;
    for (int32_t i = 0; i < dlg.GetItemCount(id); ++i)
        items.push_back(dlg.GetItemText(id, i));
    return items;
}

// Builds a dialog over hand-made devices and plays the user's part through calls such as
// UserSelect and UserClick. A test adds its devices to api first and calls Start afterwards,
// because the lists are filled when the dialog is initialised.
class DisplayConfigTest : public ::testing::Test
{
protected:
    StoredTexts m_Texts;
    // Declared after m_Texts and so destroyed before it, while the texts it points to still exist.
    ScopedGlobal<TPregameTexts*> m_UseTexts{g_pPregameTexts, &m_Texts};

    void TearDown() override
    {
        // The dialog goes first, because its end is what frees the presets counted below.
        dlg.reset();
        EXPECT_EQ(GetChipsetPresetCount(), 0u) << "the dialog's end frees the presets";
    }
    // The dialog over the API, started as the run would start it.
    Dialog& Start(const char* presets = StandardPresets())
    {
        folder = std::make_unique<PresetsFolder>(presets);
        dlg = std::make_unique<Dialog>(DisplayConfig_Template(), DisplayConfig_Handler());
        // The handler gets the API as a plain integer, so nothing keeps it alive: api has to
        // outlive the dialog.
        dlg->Init(reinterpret_cast<intptr_t>(&api));
        return *dlg;
    }
    // A device with 16 and 32-bit modes, two depth formats and the common texture formats. Tests
    // vary the driver, the capability flags and the chipset, which decide whether it is listed and
    // which preset it gets.
    static DeviceSpec Card(const char* driver, uint32_t flags, uint32_t chipset, const char* device = "device")
    {
        DeviceSpec s;
        s.driverDescription = driver;
        s.driverName = std::string(driver) + ".drv";
        s.description = device;
        s.deviceFlags = flags;
        s.chipset = chipset;
        s.modes = BothDepths();
        s.depths = {Depth(16, 0), Depth(24, 0)};
        s.textures = CommonFormats();
        return s;
    }

    HandMadeAPI api;
    std::unique_ptr<PresetsFolder> folder;
    std::unique_ptr<Dialog> dlg;
};

// A transform and lighting device takes the place of an earlier plain one of the same driver. A
// driver can still appear twice: Beta's plain device comes after its better one, and both of
// Delta's have the capability.
TEST_F(DisplayConfigTest, ListsEachDriverOnceByItsTransformAndLightingDevice)
{
    api.Add(Card("Alpha", DEVCAP_HWRASTER, 0, "plain"));                     // 0: replaced by 1
    api.Add(Card("ALPHA", DEVCAP_HWRASTER | DEVCAP_HWTNL, 0, "tnl"));        // 1: same driver, any case
    api.Add(Card("Beta", DEVCAP_HWRASTER | DEVCAP_HWTNL, 0));                // 2
    api.Add(Card("Beta", DEVCAP_HWRASTER, 0));                               // 3: added, nothing to replace
    api.Add(Card("Gamma", 0, 0));                                            // 4: no hardware rasterisation
    api.Add(Card("Delta", DEVCAP_HWRASTER | DEVCAP_HWTNL, 0));               // 5
    api.Add(Card("Delta", DEVCAP_HWRASTER | DEVCAP_HWTNL, 0));               // 6: a T&L item is kept
    // Device 2 is expected at position 1, because device 0 lost its place to device 1.
    api.m_SelectedDevice = 2;
    Dialog& d = Start();
    EXPECT_EQ(Items(d, DISPLAYCONFIG_DEVICES),
              (std::vector<std::string>{"ALPHA (ALPHA.drv)", "Beta (Beta.drv)", "Beta (Beta.drv)", "Delta (Delta.drv)",
                                        "Delta (Delta.drv)"}));
    std::vector<intptr_t> data;
    for (int32_t i = 0; i < d.GetItemCount(DISPLAYCONFIG_DEVICES); ++i)
        data.push_back(d.GetItemData(DISPLAYCONFIG_DEVICES, i));
    // Each item carries its device's index, which no longer equals its position once devices are
    // replaced or left out.
    EXPECT_EQ(data, (std::vector<intptr_t>{1, 2, 3, 5, 6}));
    EXPECT_EQ(d.GetSelection(DISPLAYCONFIG_DEVICES), 1) << "the API's selected device";
    EXPECT_EQ(d.GetFocus(), DISPLAYCONFIG_DEVICES);
    EXPECT_EQ(Items(d, DISPLAYCONFIG_CHIPSETS), (std::vector<std::string>{"Default", "Fast 16", "Sharp 32"}));
}

TEST_F(DisplayConfigTest, TextsComeFromThePregameTable)
{
    api.Add(Card("Alpha", DEVCAP_HWRASTER, 0));
    Dialog& d = Start();
    EXPECT_EQ(d.GetTitle(), "Display set-up");
    EXPECT_EQ(d.GetText(DISPLAYCONFIG_DEVICES_PROMPT), "Devices");
    EXPECT_EQ(d.GetText(DISPLAYCONFIG_CHIPSETS_PROMPT), "Chipset");
    EXPECT_EQ(d.GetText(DISPLAYCONFIG_RESOLUTIONS_PROMPT), "Resolution");
    EXPECT_EQ(d.GetText(DISPLAYCONFIG_PLAY), "Go");
}

// Every device whose chipset a preset lists gets it at once; choosing a device selects its preset,
// or the first when none lists it.
TEST_F(DisplayConfigTest, PresetsFollowTheChipsets)
{
    // The chipset numbers are chosen for their presets: the first gets "Fast 16", the second
    // "Sharp 32", and the third is in no preset's list.
    TRenderDevice_D3D* fast = api.Add(Card("Alpha", DEVCAP_HWRASTER, 0x10DE0028));
    TRenderDevice_D3D* sharp = api.Add(Card("Beta", DEVCAP_HWRASTER, 0x12340002));
    TRenderDevice_D3D* plain = api.Add(Card("Gamma", DEVCAP_HWRASTER, 0x55550000));
    Dialog& d = Start();
    EXPECT_EQ(fast->m_Settings.mode.width, 800u);
    EXPECT_EQ(sharp->m_Settings.mode.width, 1024u) << "applied before any device was chosen";
    // The 3 is what the device started with, so a preset applied to it by mistake would show here.
    EXPECT_EQ(plain->m_Settings.nBuffers, 3u) << "no preset lists its chipset: untouched";
    EXPECT_EQ(d.GetSelection(DISPLAYCONFIG_CHIPSETS), 1);
    ASSERT_TRUE(d.UserSelect(DISPLAYCONFIG_DEVICES, 1));
    EXPECT_EQ(api.GetSelectedDevice(), 1);
    EXPECT_EQ(d.GetSelection(DISPLAYCONFIG_CHIPSETS), 2);
    // The selection has to go back to the first preset and not stay at the 2 of the device before.
    ASSERT_TRUE(d.UserSelect(DISPLAYCONFIG_DEVICES, 2));
    EXPECT_EQ(d.GetSelection(DISPLAYCONFIG_CHIPSETS), 0) << "the Default preset";
    EXPECT_EQ(plain->m_Settings.nBuffers, 3u) << "Default sets nothing";
}

TEST_F(DisplayConfigTest, ResolutionsShowOnlyTheCurrentDepth)
{
    DeviceSpec spec = Card("Alpha", DEVCAP_HWRASTER, 0);
    // Two modes have 16 bits and three have 32, so each depth gives a list of its own. A refresh
    // of 0 is shown without a rate.
    spec.modes = {{640, 480, 16, 60}, {800, 600, 16, 0}, {640, 480, 32, 0}, {1024, 768, 32, 75}, {1280, 1024, 32, 0}};
    TRenderDevice_D3D* dev = api.Add(spec);
    Dialog& d = Start();
    // Default keeps the device's own 16-bit mode.
    EXPECT_EQ(Items(d, DISPLAYCONFIG_RESOLUTIONS), (std::vector<std::string>{" 640 x  480  (60 Hz)", " 800 x  600"}));
    EXPECT_EQ(d.GetSelection(DISPLAYCONFIG_RESOLUTIONS), 0);
    // Choosing a preset changes the device's depth from 16 to 32 bits, and the resolution list has
    // to be filled again to follow it.
    ASSERT_TRUE(d.UserSelectText(DISPLAYCONFIG_CHIPSETS, "Sharp 32"));
    EXPECT_EQ(Items(d, DISPLAYCONFIG_RESOLUTIONS),
              (std::vector<std::string>{" 640 x  480", "1024 x  768  (75 Hz)", "1280 x 1024"}));
    EXPECT_EQ(d.GetText(DISPLAYCONFIG_RESOLUTIONS), "1024 x  768  (75 Hz)") << "the preset's own mode";
    // Position 2 among the 32-bit items is mode 4 of the device, 1280 x 1024. Taking the position
    // as the mode's index would give 640 x 480.
    ASSERT_TRUE(d.UserSelect(DISPLAYCONFIG_RESOLUTIONS, 2));
    EXPECT_EQ(dev->m_Settings.mode.width, 1280u);
    EXPECT_EQ(dev->m_Settings.mode.bits, 32u);
    // The preset replaces the 1280 x 1024 chosen by hand, so the choice does not survive a change
    // of preset.
    ASSERT_TRUE(d.UserSelectText(DISPLAYCONFIG_CHIPSETS, "Fast 16"));
    // 800 x 600 is the preset's size; 16-bit modes again.
    EXPECT_EQ(d.GetText(DISPLAYCONFIG_RESOLUTIONS), " 800 x  600");
}

// With the settings' own mode missing from the list, 640 x 480 is chosen (at 60 Hz when the mode had a
// refresh), else the first item.
TEST_F(DisplayConfigTest, ResolutionFallBacks)
{
    // The device's own 512 x 384 is in none of the lists. With no refresh, plain 640 x 480 is
    // taken although it comes second; with 70 Hz, the 60 Hz one is taken. In the third case 640 x
    // 480 runs at 72 Hz only, and in the fourth it is absent, so the first item is chosen.
    struct Case
    {
        std::vector<TDisplayMode> modes;
        TDisplayMode own;
        const char* chosen;
    } cases[] = {
        {{{800, 600, 16, 0}, {640, 480, 16, 0}}, {512, 384, 16, 0}, " 640 x  480"},
        {{{800, 600, 16, 0}, {640, 480, 16, 60}}, {512, 384, 16, 70}, " 640 x  480  (60 Hz)"},
        {{{800, 600, 16, 0}, {640, 480, 16, 72}}, {512, 384, 16, 70}, " 800 x  600"},
        {{{800, 600, 16, 0}, {1024, 768, 16, 0}}, {512, 384, 16, 0}, " 800 x  600"},
    };
    for (const Case& c : cases)
    {
        HandMadeAPI local;
        DeviceSpec spec = Card("Alpha", DEVCAP_HWRASTER, 0);
        spec.modes = c.modes;
        // The device's mode is set before Init, because the selection is worked out while the
        // dialog starts.
        local.Add(spec)->m_Settings.mode = c.own;
        PresetsFolder f("0\n");
        // Declared after the API and the folder, so it is destroyed first and frees its presets
        // before the next case loads them.
        Dialog d(DisplayConfig_Template(), DisplayConfig_Handler());
        d.Init(reinterpret_cast<intptr_t>(&local));
        EXPECT_EQ(d.GetText(DISPLAYCONFIG_RESOLUTIONS), c.chosen);
    }
}

TEST_F(DisplayConfigTest, PlayAppliesThePresetAgainThenTheChosenResolution)
{
    TRenderDevice_D3D* dev = api.Add(Card("Alpha", DEVCAP_HWRASTER, 0));
    Dialog& d = Start();
    ASSERT_TRUE(d.UserSelectText(DISPLAYCONFIG_CHIPSETS, "Sharp 32"));
    ASSERT_TRUE(d.UserSelectText(DISPLAYCONFIG_RESOLUTIONS, " 640 x  480"));
    dev->m_Settings.textureQuality = 9; // changed behind the dialog's back: Play puts the preset back
    // A mode that is in no list: 640 x 480 at 32 bits can only return if Play writes the chosen
    // resolution itself.
    dev->m_Settings.mode = {1, 1, 1, 0};
    ASSERT_TRUE(d.UserClick(DISPLAYCONFIG_PLAY));
    EXPECT_TRUE(d.IsEnded());
    EXPECT_EQ(d.Result(), DISPLAYCONFIG_PLAYED);
    EXPECT_EQ(dev->m_Settings.textureQuality, 0u);
    EXPECT_EQ(dev->m_Settings.minFilter, 4u);
    // "Sharp 32" has its own size, 1024 x 768, so the resolution has to be applied after the
    // preset; the other way round the player's choice would be lost.
    EXPECT_EQ(dev->m_Settings.mode.width, 640u);
    EXPECT_EQ(dev->m_Settings.mode.height, 480u);
    EXPECT_EQ(dev->m_Settings.mode.bits, 32u);
}

TEST_F(DisplayConfigTest, ClosingEndsWithOne)
{
    api.Add(Card("Alpha", DEVCAP_HWRASTER, 0));
    Dialog& d = Start();
    d.UserClose();
    EXPECT_EQ(d.Result(), DISPLAYCONFIG_CLOSED);
}

TEST_F(DisplayConfigTest, WithoutPresetsTheDevicesKeepTheirSettings)
{
    TRenderDevice_D3D* dev = api.Add(Card("Alpha", DEVCAP_HWRASTER, 0x10DE0020));
    // Copied before the dialog starts, since presets can be applied as early as Init.
    const TDeviceSettings before = dev->m_Settings;
    // Start is not used, so that the presets file can be removed between setting up the folder and
    // starting the dialog. The path below is relative, so the folder has to come first.
    folder = std::make_unique<PresetsFolder>("");
    std::filesystem::remove("assets/presets.txt");
    dlg = std::make_unique<Dialog>(DisplayConfig_Template(), DisplayConfig_Handler());
    dlg->Init(reinterpret_cast<intptr_t>(&api));
    EXPECT_EQ(dlg->GetItemCount(DISPLAYCONFIG_CHIPSETS), 0);
    EXPECT_EQ(dlg->GetItemCount(DISPLAYCONFIG_RESOLUTIONS), 3) << "the device's 16-bit modes";
    ASSERT_TRUE(dlg->UserClick(DISPLAYCONFIG_PLAY));
    // Compares the whole structure, so a change to any field shows, including a mode written by
    // Play that is not the device's own.
    EXPECT_EQ(std::memcmp(&dev->m_Settings, &before, sizeof(before)), 0);
}

TEST_F(DisplayConfigTest, AnAPIWithoutDevicesGivesEmptyLists)
{
    Dialog& d = Start();
    EXPECT_EQ(d.GetItemCount(DISPLAYCONFIG_DEVICES), 0);
    EXPECT_EQ(d.GetItemCount(DISPLAYCONFIG_RESOLUTIONS), 0);
    // With nothing selected in either list there is no device to apply settings to, yet Play still
    // ends the dialog with its usual result.
    ASSERT_TRUE(d.UserClick(DISPLAYCONFIG_PLAY));
    EXPECT_EQ(d.Result(), DISPLAYCONFIG_PLAYED);
}
} // namespace
