// The presets file and the rule that applies a preset to a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SetupTestUtil.h"
#include "library/foundation/dbg.h"
#include "library/render/setup/ChipsetPresets.h"
#include "tests/common/TempLog.h"

namespace
{
using namespace setuptest;

// Copies the id list into a plain vector so that a test can compare it with ==. idCount sets how
// far it reads, so a preset without ids gives an empty vector.
std::vector<uint32_t> Ids(const TChipsetPreset& p)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < p.idCount; ++i)
        ids.push_back(*p.ids.Peek(int32_t(i)));
    return ids;
}

class PresetsTest : public ::testing::Test
{
protected:
    // The preset table and the API pointer are globals that outlive a test. gtest runs TearDown
    // before it destroys the fixture, so the API held by ApplyTest below is unhooked while it
    // still exists.
    void TearDown() override
    {
        FreeChipsetPresets();
        SetChipsetPresetAPI(nullptr);
    }
};

TEST_F(PresetsTest, ReadsEveryFieldOfAPreset)
{
    PresetsFolder folder(StandardPresets());
    // ASSERT rather than EXPECT, since the lines below dereference GetChipsetPreset(), which
    // returns null for an index outside the table.
    ASSERT_EQ(LoadChipsetPresets(CHIPSET_PRESETS_FILE), S_OK);
    ASSERT_EQ(GetChipsetPresetCount(), 3u);
    const TChipsetPreset& def = *GetChipsetPreset(0);
    EXPECT_STREQ(def.name.c_str(), "Default");
    // Width 0 marks a preset without display fields: in the files written by the tests below, the
    // id list follows the 0 directly.
    EXPECT_EQ(def.width, 0u);
    EXPECT_EQ(def.idCount, 0u);

    const TChipsetPreset& fast = *GetChipsetPreset(1);
    EXPECT_STREQ(fast.name.c_str(), "Fast 16");
    EXPECT_EQ(fast.width, 800u);
    EXPECT_EQ(fast.height, 600u);
    EXPECT_EQ(fast.bits, 16u);
    EXPECT_EQ(fast.textureQuality, 1u);
    EXPECT_EQ(fast.depthBits, 16u);
    EXPECT_EQ(fast.refresh, 0u);
    EXPECT_EQ(fast.stencilBits, 0u);
    EXPECT_EQ(fast.opaque.kind, kRgb565Kind);
    EXPECT_EQ(fast.opaque.channels, kRgb565Channels);
    EXPECT_EQ(fast.translucent.kind, kArgb4444Kind);
    EXPECT_EQ(fast.translucent.channels, kArgb4444Channels);
    EXPECT_EQ(fast.transparent.channels, kArgb1555Channels);
    EXPECT_EQ(fast.transparencyMethod, 0x10u);
    EXPECT_EQ(fast.minFilter, 2u);
    EXPECT_EQ(fast.magFilter, 2u);
    EXPECT_EQ(fast.mipFilter, 1u);
    EXPECT_EQ(fast.anisotropy, 1u);
    EXPECT_EQ(fast.fogChoice, 0u);
    EXPECT_EQ(Ids(fast), (std::vector<uint32_t>{0x10DE0020, 0x10DE0028}));
    EXPECT_EQ(Ids(*GetChipsetPreset(2)), (std::vector<uint32_t>{0x12340001, 0x12340002, 0x12340003}));
    // With three presets, 3 is the first index past the end. Both it and a negative index give
    // null, which callers must check for.
    EXPECT_EQ(GetChipsetPreset(3), nullptr);
    EXPECT_EQ(GetChipsetPreset(-1), nullptr);
}

// Id lists and their ranges; a bad range is logged with the preset's name and reading goes on.
TEST_F(PresetsTest, IdRanges)
{
    // A skipped range still keeps its start: 4096 - 4608 leaves 4096 in the list, drops the rest
    // and carries on with 4700. The limit is on end minus start, so 4607 - 4096 = 511 passes and
    // 512 does not.
    struct Case
    {
        const char* ids;
        std::vector<uint32_t> expected;
        size_t count; // when the list is too long to write out: its length, first and last
        int logged;
    } cases[] = {
        {"4097 - 4099", {4097, 4098, 4099}, 0, 0},
        {"4097 4099", {4097, 4099}, 0, 0},
        {"4097 to 4099", {4097, 4098, 4099}, 0, 0},   // a word marks a range as well
        {"4097 1.5 4099", {4097, 4098, 4099}, 0, 0},  // and a real number
        {"4096 - 4607", {}, 512, 0},                  // 511 past the start: added
        {"4096 - 4608 4700", {4096, 4700}, 0, 1},     // 512 past the start: skipped
        {"5000 - 4999 6000", {5000, 6000}, 0, 1},     // an end below the start counts as huge
        {"0x10 - 0x12", {16, 17, 18}, 0, 0},
        {"", {}, 0, 0},
    };
    for (const Case& c : cases)
    {
        TempLog log;
        // The ids under test sit between two quoted names. The second name is what ends the list,
        // so "After" is found with its id 77 only if the reader is still in step after a skipped
        // range.
        PresetsFolder folder(std::string("2 \"Ranged\" 0 ") + c.ids + "\n\"After\" 0 77\n");
        ASSERT_EQ(LoadChipsetPresets(CHIPSET_PRESETS_FILE), S_OK) << c.ids;
        const std::vector<uint32_t> ids = Ids(*GetChipsetPreset(0));
        if (c.count)
        {
            // 4096 to 4607 inclusive makes 512 ids. The ASSERT also keeps front() and back() away
            // from an empty vector, where calling them is undefined.
            ASSERT_EQ(ids.size(), c.count) << c.ids;
            EXPECT_EQ(ids.front(), 4096u);
            EXPECT_EQ(ids.back(), 4607u);
        }
        else
            EXPECT_EQ(ids, c.expected) << c.ids;
        EXPECT_EQ(log.Count("presets.txt: Incorrectly formatted ID range for 'Ranged', ignoring range.\n"), c.logged)
            << c.ids;
        EXPECT_EQ(Ids(*GetChipsetPreset(1)), (std::vector<uint32_t>{77})) << "reading stopped after " << c.ids;
    }
}

TEST_F(PresetsTest, FindTakesTheFirstPresetInFileOrder)
{
    // The three presets share one line: a quoted name closes an id list, not a line end. Each of
    // the ids 10, 20 and 30 is in two presets, and the lower index must win, so 30 gives 1 (B) and
    // not 2 (C).
    PresetsFolder folder("3 \"A\" 0 10 20  \"B\" 0 20 30  \"C\" 0 30 10\n");
    ASSERT_EQ(LoadChipsetPresets(CHIPSET_PRESETS_FILE), S_OK);
    EXPECT_EQ(FindChipsetPreset(10), 0);
    EXPECT_EQ(FindChipsetPreset(20), 0);
    EXPECT_EQ(FindChipsetPreset(30), 1);
    EXPECT_EQ(FindChipsetPreset(40), -1);
    // An id that was found a moment ago must give -1 once the table is freed, so no old entry may
    // stay reachable.
    FreeChipsetPresets();
    EXPECT_EQ(GetChipsetPresetCount(), 0u);
    EXPECT_EQ(FindChipsetPreset(10), -1);
}

TEST_F(PresetsTest, MissingFileFailsWithAnEmptyTable)
{
    // A good load comes first, so that the zero count below shows a failed load also dropping the
    // presets that were there before.
    PresetsFolder folder(StandardPresets());
    ASSERT_EQ(LoadChipsetPresets(CHIPSET_PRESETS_FILE), S_OK);
    ASSERT_EQ(GetChipsetPresetCount(), 3u);
    EXPECT_EQ(LoadChipsetPresets("assets\\nopresets.txt"), E_FAIL);
    EXPECT_EQ(GetChipsetPresetCount(), 0u);
    EXPECT_EQ(LoadChipsetPresets("assets"), E_FAIL) << "a folder is no file";
}

// Damaged files raise the tokenizer's error, naming the line, and leave the table empty.
TEST_F(PresetsTest, MalformedFilesRaiseTheLexicalError)
{
    struct Case
    {
        const char* text;
        const char* line;
    } cases[] = {
        {"2\n\"A\" 0\n\"B\" 800 600", "Line: 3"},           // fields missing at the end
        {"1\n\"A\" 800 600 sixteen\n", "Line: 2"},          // a word where a number belongs
        {"1\nA 0\n", "Line: 2"},                            // a name without quotes
        {"99999999 \"A\" 0\n", "Line: 1"},                  // more presets than the file can hold
        {"-1 \"A\" 0\n", "Line: 1"},
        {"\"A\" 0\n", "Line: 1"},                           // no count
    };
    for (const Case& c : cases)
    {
        PresetsFolder folder(c.text);
        try
        {
            LoadChipsetPresets(CHIPSET_PRESETS_FILE);
            // Without this, a load that returned normally would bypass the catch block and its
            // check. It records a failure but lets the remaining cases run.
            ADD_FAILURE() << "no error for " << c.text;
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.GetText()).find(c.line), std::string::npos) << c.text << ": " << e.GetText();
        }
        // In the first case preset A is complete before the error comes, so presets already read
        // must go as well.
        EXPECT_EQ(GetChipsetPresetCount(), 0u) << c.text;
    }
}

// ---------------------------------------------------------------------------------------------------

class ApplyTest : public PresetsTest
{
protected:
    void SetUp() override
    {
        folder = std::make_unique<PresetsFolder>(StandardPresets());
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to apply
        // presets from a table that did not load.
        ASSERT_EQ(LoadChipsetPresets(CHIPSET_PRESETS_FILE), S_OK);
        SetChipsetPresetAPI(&api);
    }
    // Saves the new device's settings at once, under the last index. ApplyChipsetPreset starts
    // from that copy, so whatever a test writes to m_Settings afterwards is an edit that applying
    // a preset undoes.
    TRenderDevice_D3D* Add(DeviceSpec spec)
    {
        TRenderDevice_D3D* d = api.Add(spec);
        SaveChipsetDeviceSettings(api.GetDeviceCount() - 1);
        return d;
    }
    // A device on which preset 1 finds its mode, depth and formats. The tests below take something
    // away from it to reach a particular fallback.
    static DeviceSpec Full()
    {
        DeviceSpec s;
        s.modes = BothDepths(60);
        s.depths = {Depth(16, 0), Depth(24, 8), Depth(24, 0)};
        s.textures = CommonFormats();
        return s;
    }
    std::unique_ptr<PresetsFolder> folder;
    HandMadeAPI api;
};

TEST_F(ApplyTest, SetsTheDeviceFromThePreset)
{
    TRenderDevice_D3D* d = Add(Full());
    ApplyChipsetPreset(1, 0);
    const TDeviceSettings& s = d->m_Settings;
    EXPECT_EQ(s.bFullScreen, 1);
    EXPECT_EQ(s.nBuffers, 2u);
    EXPECT_EQ(s.mode.width, 800u);
    EXPECT_EQ(s.mode.height, 600u);
    EXPECT_EQ(s.mode.bits, 16u);
    EXPECT_EQ(s.mode.refresh, 60u) << "the device's own mode, refresh and all";
    EXPECT_EQ(s.depthBits, 16u);
    EXPECT_EQ(s.stencilBits, 0u);
    EXPECT_EQ(s.bFilterTransparency, 1);
    EXPECT_EQ(s.maxAnisotropy, 1u);
    EXPECT_EQ(s.bumpFormat, -1);
    // Formats are stored as indexes into the device's own list. There 565, 1555 and 4444 stand at
    // 0, 1 and 2, hence opaque 0, transparent 1 and translucent 2.
    EXPECT_EQ(s.opaqueFormat, 0);
    EXPECT_EQ(s.translucentFormat, 2);
    EXPECT_EQ(s.transparentFormat, 1);
    EXPECT_EQ(s.minFilter, 2u);
    EXPECT_EQ(s.magFilter, 2u);
    EXPECT_EQ(s.mipFilter, 1u);
    EXPECT_EQ(s.textureQuality, 1u);
    EXPECT_EQ(s.textureFlags, 0x1u | 0x10u) << "colour key replaced by the preset's alpha test";
}

TEST_F(ApplyTest, StartsFromTheSavedSettingsAndAPresetOfWidthZeroStopsThere)
{
    TRenderDevice_D3D* d = Add(Full());
    const TDeviceSettings saved = d->m_Settings;
    ApplyChipsetPreset(2, 0);
    // If preset 2 had changed nothing, the comparison below would hold without any restoring.
    ASSERT_EQ(d->m_Settings.mode.bits, 32u);
    d->m_Settings.renderFlags = 0x1; // an edit the next preset must not keep
    ApplyChipsetPreset(0, 0);
    EXPECT_EQ(std::memcmp(&d->m_Settings, &saved, sizeof(saved)), 0) << "width 0 leaves the saved settings";
    ApplyChipsetPreset(1, 0);
    EXPECT_EQ(d->m_Settings.renderFlags, 0u);
    EXPECT_EQ(d->m_Settings.nBuffers, 2u);
}

TEST_F(ApplyTest, WhichDeviceAndWhichPreset)
{
    TRenderDevice_D3D* first = Add(Full());
    TRenderDevice_D3D* second = Add(Full());
    api.SelectDevice(1);
    ApplyChipsetPreset(1, -1);
    EXPECT_EQ(second->m_Settings.mode.width, 800u) << "-1 is the selected device";
    EXPECT_EQ(first->m_Settings.mode.width, 640u);
    // -1 and 3 lie just outside the table of three, 1000 far outside. An applied preset would set
    // nBuffers to 2, so the saved 3 shows that nothing was applied.
    for (int32_t preset : {-1, 3, 1000})
    {
        ApplyChipsetPreset(preset, 0);
        EXPECT_EQ(first->m_Settings.nBuffers, 3u) << "preset " << preset << " applied something";
    }
    ApplyChipsetPreset(1, 2); // no such device
    // With the selection itself at -1, asking for the selected device leads to no device, and the
    // call must change nothing.
    api.m_SelectedDevice = -1;
    ApplyChipsetPreset(1, -1);
    EXPECT_EQ(first->m_Settings.nBuffers, 3u);
}

TEST_F(ApplyTest, DevicesPastTheSavedTableAreNotRestored)
{
    // The <= adds one device more than the saved table holds. The last one gets index
    // CHIPSET_SAVED_DEVICES, for which there is no slot.
    for (uint32_t i = 0; i <= CHIPSET_SAVED_DEVICES; ++i)
        Add(Full());
    TRenderDevice_D3D* last = api.GetD3DDevice(CHIPSET_SAVED_DEVICES);
    TRenderDevice_D3D* kept = api.GetD3DDevice(CHIPSET_SAVED_DEVICES - 1);
    last->m_Settings.textureQuality = kept->m_Settings.textureQuality = 7;
    // Preset 0 has width 0 and does nothing beyond restoring, so the 7 written above survives
    // exactly where no copy was saved.
    ApplyChipsetPreset(0, int32_t(CHIPSET_SAVED_DEVICES));
    ApplyChipsetPreset(0, int32_t(CHIPSET_SAVED_DEVICES - 1));
    EXPECT_EQ(last->m_Settings.textureQuality, 7u) << "no saved copy to restore from";
    EXPECT_EQ(kept->m_Settings.textureQuality, 3u);
    ApplyChipsetPreset(1, int32_t(CHIPSET_SAVED_DEVICES));
    EXPECT_EQ(last->m_Settings.mode.width, 800u) << "the preset still applies";
}

TEST_F(ApplyTest, ModeAndDepthFallBacks)
{
    DeviceSpec only16 = Full();
    // Neither mode matches 1024 x 768 x 32, so the entry at index 0 is taken, here 512 x 384 x 16.
    // The order of this list decides the result.
    only16.modes = {{512, 384, 16, 0}, {640, 480, 16, 0}};
    only16.depths = {Depth(24, 8)};
    TRenderDevice_D3D* d = Add(only16);
    ApplyChipsetPreset(2, 0); // 1024 x 768 x 32 with 24-bit depth and no stencil
    EXPECT_EQ(d->m_Settings.mode.width, 512u) << "no matching mode: the first mode";
    EXPECT_EQ(d->m_Settings.mode.bits, 16u);
    EXPECT_EQ(d->m_Settings.depthBits, 24u) << "no depth format without stencil: unchanged";
    EXPECT_EQ(d->m_Settings.stencilBits, 8u);

    DeviceSpec none = Full();
    none.modes.clear();
    TRenderDevice_D3D* bare = Add(none);
    const TDisplayMode before = bare->m_Settings.mode;
    ApplyChipsetPreset(1, 1);
    EXPECT_EQ(bare->m_Settings.mode.width, before.width) << "no modes at all: unchanged";
}

// A missing opaque format leaves -1 (the device then chooses its defaults); a missing translucent or
// transparent format keeps the saved choice, since nothing would replace a -1 there.
TEST_F(ApplyTest, MissingFormats)
{
    // The saved choices are translucent 1 and transparent 2, as the row without formats shows. In
    // "no 4444" the translucent 1 is therefore the kept choice, while the transparent 1 is the
    // index at which 1555 was found.
    struct Case
    {
        const char* name;
        std::vector<TTextureFormat> formats;
        int32_t opaque, translucent, transparent;
    } cases[] = {
        {"all there", CommonFormats(), 0, 2, 1},
        {"no 4444", {TexFormat(kRgb565Kind, kRgb565Channels), TexFormat(kArgb1555Kind, kArgb1555Channels)}, 0, 1, 1},
        {"no 1555", {TexFormat(kRgb565Kind, kRgb565Channels), TexFormat(kArgb4444Kind, kArgb4444Channels)}, 0, 1, 2},
        {"no 565", {TexFormat(kArgb4444Kind, kArgb4444Channels), TexFormat(kArgb1555Kind, kArgb1555Channels)}, -1, 0, 1},
        {"none", {}, -1, 1, 2},
    };
    for (const Case& c : cases)
    {
        DeviceSpec spec = Full();
        spec.textures = c.formats;
        TRenderDevice_D3D* d = Add(spec);
        ApplyChipsetPreset(1, int32_t(api.GetDeviceCount() - 1));
        EXPECT_EQ(d->m_Settings.opaqueFormat, c.opaque) << c.name;
        EXPECT_EQ(d->m_Settings.translucentFormat, c.translucent) << c.name;
        EXPECT_EQ(d->m_Settings.transparentFormat, c.transparent) << c.name;
    }
}

TEST_F(ApplyTest, TransparencyMethodNeedsTheCapability)
{
    // Flag 0x01 is no transparency method and must survive. Preset 1 asks for 0x10, which needs
    // TEXCAP_ALPHATEST; preset 2 asks for 0x08, which needs TEXCAP_COLOURKEY. Without the
    // capability no method bit is left, as in the second case, which ends at 0x01.
    struct Case
    {
        uint32_t caps;
        int32_t preset;
        uint32_t flags;
    } cases[] = {
        {TEXCAP_COLOURKEY | TEXCAP_ALPHATEST, 1, 0x11}, {TEXCAP_COLOURKEY, 1, 0x01}, {TEXCAP_ALPHATEST, 1, 0x11},
        {TEXCAP_COLOURKEY | TEXCAP_ALPHATEST, 2, 0x09}, {TEXCAP_ALPHATEST, 2, 0x01}, {0, 2, 0x01},
    };
    for (const Case& c : cases)
    {
        DeviceSpec spec = Full();
        spec.textureCaps = c.caps;
        TRenderDevice_D3D* d = Add(spec);
        ApplyChipsetPreset(c.preset, int32_t(api.GetDeviceCount() - 1));
        EXPECT_EQ(d->m_Settings.textureFlags, c.flags) << "caps " << c.caps << " preset " << c.preset;
    }
}

TEST_F(ApplyTest, FogFollowsThePresetsChoiceAndTheDevice)
{
    // Pixel fog needs both raster flags, table fog and W fog; vertex fog needs its one flag.
    const uint32_t pixel = RASTERCAP_TABLEFOG | RASTERCAP_WFOG, vertex = RASTERCAP_VERTEXFOG;
    // In the render flags 0x08 is vertex fog and 0x24 is pixel fog. Preset 1 on a device with both
    // clears 0x24 and sets 0x08, and falls back to 0x24 where vertex fog is missing. Preset 2 sets
    // what the device has: 0x08 | 0x24 = 0x2C. Other bits stay, so 0x02 becomes 0x0A.
    struct Case
    {
        uint32_t raster;
        uint32_t before;
        int32_t preset; // 1 prefers vertex fog, 2 takes both
        uint32_t after;
    } cases[] = {
        {pixel | vertex, 0x24, 1, 0x08},  {pixel, 0x00, 1, 0x24},         {vertex, 0x00, 1, 0x08},
        {0, 0x01, 1, 0x01},               {RASTERCAP_TABLEFOG | vertex, 0, 1, 0x08}, // table fog alone is no pixel fog
        {pixel | vertex, 0x00, 2, 0x2C},  {pixel, 0x00, 2, 0x24},         {vertex, 0x02, 2, 0x0A},
        {0, 0x00, 2, 0x00},
    };
    for (const Case& c : cases)
    {
        DeviceSpec spec = Full();
        spec.rasterFlags = c.raster;
        // Uses api.Add and not the fixture's Add, which would save too early: the flags in
        // "before" have to be in the saved copy, because applying a preset starts from it.
        TRenderDevice_D3D* d = api.Add(spec);
        d->m_Settings.renderFlags = c.before;
        SaveChipsetDeviceSettings(api.GetDeviceCount() - 1);
        ApplyChipsetPreset(c.preset, int32_t(api.GetDeviceCount() - 1));
        EXPECT_EQ(d->m_Settings.renderFlags, c.after) << "raster " << c.raster << " before " << c.before << " preset "
                                                      << c.preset;
    }
}
} // namespace
