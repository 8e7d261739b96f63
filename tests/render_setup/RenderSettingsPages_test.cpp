// The render settings pages: their handlers driven by control id on dialogs without a window, then
// the pages as the render APIs open them and as property-sheet pages, through the dialog layer's
// scripted back end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "SetupTestUtil.h"
#include "library/foundation/GameSwitches.h"
#include "library/render/setup/RenderSettingsPages.h"
#include "platform/dialog/DialogFake.h"
#include "platform/dialog/DialogImGui.h"
#include "tests/common/ScopedGlobal.h"

using namespace setuptest;

namespace
{
// Every pregame text reads as its key, so that a test sees which text went where.
// Every key reads as its own text.
class KeyAsText final : public TPregameTexts
{
public:
    // Returning the key makes expected texts such as "DD_DRIVER" independent of any language file.
    TString GetString(const char* key) override { return TString(key); }
};

// Packs the bit counts one to a byte, du highest: 5, 5 and 6 give 0x050506, which the format name
// shows as 556. A luminance of 0 gives a plain DuDv format.
TTextureFormat Bump(uint32_t bpp, uint32_t du, uint32_t dv, uint32_t luminance)
{
    return TexFormat(Kind(bpp, TEXKIND_BUMP), du << 16 | dv << 8 | luminance);
}

// A device with everything the Direct3D page can show.
DeviceSpec FullDevice(const std::string& driver, const std::string& description, uint32_t flags)
{
    // The lists are mixed on purpose for the tests below: one mode has a refresh rate and one has
    // 0, and the middle depth format has stencil bits, so that it is missing from the depth combo.
    // There is no antialias capability, which lets a test check a switch that is not offered.
    DeviceSpec card;
    card.driverDescription = driver;
    card.driverName = "drv";
    card.description = description;
    card.deviceFlags = flags;
    card.modes = {{640, 480, 16, 60}, {800, 600, 32, 0}};
    card.depths = {Depth(16, 0), Depth(24, 8), Depth(32, 0)};
    card.textures = CommonFormats();
    card.rasterFlags = RASTERCAP_DITHER | RASTERCAP_TABLEFOG | RASTERCAP_WFOG;
    card.textureCaps = TEXCAP_COLOURKEY | TEXCAP_ALPHATEST | TEXCAP_LODBIAS;
    return card;
}

TRenderDevice_D3D* AddFull(HandMadeAPI& api, const std::string& driver, const std::string& description, uint32_t flags)
{
    TRenderDevice_D3D* d = api.Add(FullDevice(driver, description, flags));
    // The filter capabilities go straight onto the finished device. Mip filtering gets no
    // anisotropic flag, so its combo ends at LINEAR while the other two go on to ANISOTROPIC.
    d->m_Caps.minFilterFlags = d->m_Caps.magFilterFlags = FILTERCAP_POINT | FILTERCAP_LINEAR | FILTERCAP_ANISOTROPIC;
    d->m_Caps.mipFilterFlags = FILTERCAP_POINT | FILTERCAP_LINEAR;
    d->m_Caps.maxAnisotropy = 8;
    // Depth 32 without stencil is one of the formats the depth combo lists, so the page has an
    // item to select when it opens.
    d->m_Settings.depthBits = 32;
    d->m_Settings.stencilBits = 0;
    return d;
}

// Reads a combo's texts in item order, so one comparison covers content, order and length. An
// empty combo gives an empty vector.
std::vector<std::string> Items(const Dialog& dlg, int32_t id)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i < dlg.GetItemCount(id); ++i)
        texts.push_back(dlg.GetItemText(id, i));
    return texts;
}

class SettingsPage : public ::testing::Test
{
protected:
    KeyAsText m_Texts;
    // Declared after m_Texts and so destroyed before it: the global stops pointing at the texts
    // while they still exist.
    ScopedGlobal<TPregameTexts*> m_UseTexts{g_pPregameTexts, &m_Texts};

    // The Direct3D page of `api`, started at the device `initDevice`.
    std::unique_ptr<Dialog> D3DPage(TRenderAPI& api, int32_t initDevice)
    {
        auto page = std::make_unique<Dialog>(RenderSettings_Template(RENDERAPI_D3D_PAGE),
                                             RenderSettings_Handler(RENDERAPI_D3D_PAGE, &api));
        // Init hands the start device to the page's handler, which fills the controls. No window
        // is opened, so the tests can read and operate the dialog straight away.
        page->Init(initDevice);
        return page;
    }

    HandMadeAPI m_Api;
};
} // namespace

TEST(RenderSettingsFormatName, NamesEachKindOfFormat)
{
    KeyAsText texts;
    // This test has no fixture, so it installs the key texts itself for the length of its body.
    ScopedGlobal useTexts(g_pPregameTexts, &texts);
    struct Case
    {
        TTextureFormat format;
        const char* text;
    };
    const Case cases[] = {
        {TexFormat(kRgb565Kind, kRgb565Channels), "16 bpp - RGB 565"},
        {TexFormat(kArgb1555Kind, kArgb1555Channels), "16 bpp - ARGB 1555"},
        {TexFormat(kArgb8888Kind, kArgb8888Channels), "32 bpp - ARGB 8888"},
        {TexFormat(Kind(8, TEXKIND_PALETTIZED | TEXKIND_ALPHA), 0), " 8 bpp - INDEXED"},
        {Bump(16, 8, 8, 0), "16 bpp - DuDv 88"},
        {Bump(16, 5, 5, 6), "16 bpp - DuDvDl 556"},
        {TexFormat(Kind(4, TEXKIND_DXT1), 0), "4 bpp - DXT1"},
        {TexFormat(Kind(8, TEXKIND_DXT3 | TEXKIND_DXT5), 0), "8 bpp - DXT3"}, // the lowest flag names it
        {TexFormat(Kind(8, TEXKIND_DXT5), 0), "8 bpp - DXT5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderSettings_FormatName(c.format), c.text);
}

TEST_F(SettingsPage, InitShowsTheGivenDevicesDriverDeviceAndSettingsWithTheLabels)
{
    AddFull(m_Api, "Card A", "A device", DEVCAP_HWRASTER);
    TRenderDevice_D3D* b = AddFull(m_Api, "Card B", "B device", DEVCAP_HWRASTER | DEVCAP_WINDOWED);
    // Equal to the second mode of FullDevice, so the resolution combo must open on item 1.
    b->m_Settings.mode = {800, 600, 32, 0};
    b->m_Settings.textureQuality = 2;
    b->m_Settings.opaqueFormat = 4;
    // Format index 3 is ARGB 8888. The translucent combo leaves out RGB 565, so the same format is
    // item 2 there; the page has to map indexes to items and not use them directly.
    b->m_Settings.translucentFormat = 3;
    auto page = D3DPage(m_Api, 1);

    EXPECT_EQ(Items(*page, RSP_DRIVER), (std::vector<std::string>{"Card A (drv)", "Card B (drv)"}));
    EXPECT_EQ(page->GetText(RSP_DRIVER), "Card B (drv)");
    // The device combo lists the devices of the chosen driver alone, although the index passed to
    // the page counts over all devices of the API.
    EXPECT_EQ(Items(*page, RSP_DEVICE), (std::vector<std::string>{"B device"}));
    EXPECT_EQ(m_Api.GetSelectedDevice(), 1);
    EXPECT_EQ(Items(*page, RSP_RESOLUTION), (std::vector<std::string>{" 640 x 480 x 16  (60 Hz)", " 800 x 600 x 32"}));
    EXPECT_EQ(page->GetSelection(RSP_RESOLUTION), 1);
    // Each quality step halves the texture size, so 0, 1 and 2 read 100%, 50% and 25%. Step 2 is
    // the end of this page's track bar.
    EXPECT_EQ(page->GetText(RSP_TEXTUREQUALITY_TEXT), "25%");
    EXPECT_EQ(page->GetRangeMax(RSP_TEXTUREQUALITY), 2);
    EXPECT_EQ(page->GetPos(RSP_TEXTUREQUALITY), 2);
    EXPECT_EQ(page->GetText(RSP_OPAQUE), "32 bpp - RGB 888");
    EXPECT_EQ(Items(*page, RSP_TRANSLUCENT),
              (std::vector<std::string>{"16 bpp - ARGB 1555", "16 bpp - ARGB 4444", "32 bpp - ARGB 8888"}));
    EXPECT_EQ(page->GetText(RSP_TRANSLUCENT), "32 bpp - ARGB 8888");
    EXPECT_EQ(page->GetText(1145), "DD_DRIVER");
    EXPECT_EQ(page->GetText(RSP_TRIPLEBUFFER), "DD_TRIPLEBUFFERCHECK");
    // The read-outs keep their labels until a filter or a slider changes.
    EXPECT_EQ(page->GetText(RSP_LODBIAS_TEXT), "DD_STATICLODBIAS");
    EXPECT_EQ(page->GetText(RSP_ANISOTROPY_TEXT), "DD_STATICANISOTROPY");
    // Labelled only.
    EXPECT_EQ(page->GetText(RSP_WBUFFER), "DD_WBUFFERCHECK");
    EXPECT_EQ(page->GetText(RSP_LINEARGAMMA), "DD_GAMMALINEARCHECK");
    EXPECT_EQ(page->GetItemCount(RSP_PRESET), 0);
    // Windowed is offered by this device and ticked for its windowed settings.
    EXPECT_TRUE(page->IsEnabled(RSP_WINDOWED));
    EXPECT_TRUE(page->GetCheck(RSP_WINDOWED));
}

TEST_F(SettingsPage, ChoosingADriverShowsItsFirstHardwareRasteriserWithoutTransformAndLighting)
{
    struct Case
    {
        // In the first case item 0 has transform and lighting and item 1 is no hardware
        // rasteriser. Items 2 and 3 both fit, and the earlier one is taken.
        std::vector<uint32_t> flags; // of the driver's devices, in order
        int32_t expected;            // the item chosen
    };
    const Case cases[] = {
        {{DEVCAP_HWRASTER | DEVCAP_HWTNL, 0, DEVCAP_HWRASTER, DEVCAP_HWRASTER}, 2},
        {{DEVCAP_HWRASTER, DEVCAP_HWRASTER | DEVCAP_HWTNL}, 0},
        {{0, DEVCAP_HWRASTER | DEVCAP_HWTNL}, 0}, // none fits: the first
    };
    for (const Case& c : cases)
    {
        HandMadeAPI api;
        AddFull(api, "Other", "Other device", DEVCAP_HWRASTER);
        for (size_t i = 0; i < c.flags.size(); ++i)
            AddFull(api, "Chosen", "Chosen " + std::to_string(i), c.flags[i]);
        // The page starts on the other driver, so that choosing "Chosen" is a real change that
        // refills the device combo.
        auto page = D3DPage(api, 0);
        ASSERT_TRUE(page->UserSelectText(RSP_DRIVER, "Chosen (drv)"));
        EXPECT_EQ(page->GetItemCount(RSP_DEVICE), int32_t(c.flags.size()));
        EXPECT_EQ(page->GetSelection(RSP_DEVICE), c.expected);
        // The device "Other" holds index 0 of the API, so item n of the chosen driver is device 1
        // + n.
        EXPECT_EQ(api.GetSelectedDevice(), 1 + c.expected);
        EXPECT_EQ(page->GetText(RSP_DEVICE), "Chosen " + std::to_string(c.expected));
    }
}

TEST_F(SettingsPage, MipFilterNoneDisablesTheLodBiasAndKeepsItsReadOut)
{
    TRenderDevice_D3D* d = AddFull(m_Api, "Card", "Device", DEVCAP_HWRASTER);
    d->m_Settings.mipFilter = FILTERCAP_LINEAR;
    d->m_Settings.lodBias = 0.5f;
    auto page = D3DPage(m_Api, 0);
    EXPECT_EQ(Items(*page, RSP_MIPFILTER), (std::vector<std::string>{"NONE", "POINT", "LINEAR"}));
    EXPECT_EQ(page->GetSelection(RSP_MIPFILTER), 2);
    EXPECT_TRUE(page->IsEnabled(RSP_LODBIAS));
    // The track bar moves in quarters: a bias of 0.5 stands at position 2, and position -3 below
    // gives -0.75.
    EXPECT_EQ(page->GetPos(RSP_LODBIAS), 2);

    ASSERT_TRUE(page->UserMoveTrack(RSP_LODBIAS, -3));
    EXPECT_FLOAT_EQ(d->m_Settings.lodBias, -0.75f);
    EXPECT_EQ(page->GetText(RSP_LODBIAS_TEXT), "LODBIAS : -0.75");

    // Item 0 is NONE, stored as filter 0. The items after it stand for the filter flags, so LINEAR
    // was item 2 above.
    ASSERT_TRUE(page->UserSelect(RSP_MIPFILTER, 0));
    EXPECT_EQ(d->m_Settings.mipFilter, 0u);
    EXPECT_FALSE(page->IsEnabled(RSP_LODBIAS));
    EXPECT_FALSE(page->IsEnabled(RSP_LODBIAS_TEXT));
    EXPECT_EQ(page->GetText(RSP_LODBIAS_TEXT), "LODBIAS : -0.75");

    // Without the bias capability the track bar stays off whatever the filter.
    d->m_Caps.textureFlags &= ~uint32_t(TEXCAP_LODBIAS);
    ASSERT_TRUE(page->UserSelect(RSP_MIPFILTER, 1));
    EXPECT_EQ(d->m_Settings.mipFilter, 1u);
    EXPECT_FALSE(page->IsEnabled(RSP_LODBIAS));
}

TEST_F(SettingsPage, LodBiasOutsideTheTrackBarIsShownAtItsEnd)
{
    struct Case
    {
        float bias;
        int32_t pos;
    };
    // At four steps to one unit, 0.6 gives 2.4 and so position 2. The ends at 32 stand for a bias
    // of 8. The huge values and NaN have to be caught before the conversion to an integer, which
    // is undefined for them in C++; NaN also fails every comparison with a limit, so clamping
    // alone need not catch it.
    const Case cases[] = {{0.6f, 2}, {-0.6f, -2}, {1e30f, 32}, {-1e30f, -32}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases)
    {
        HandMadeAPI api;
        TRenderDevice_D3D* d = AddFull(api, "Card", "Device", DEVCAP_HWRASTER);
        d->m_Settings.mipFilter = FILTERCAP_POINT;
        d->m_Settings.lodBias = c.bias;
        auto page = D3DPage(api, 0);
        EXPECT_EQ(page->GetPos(RSP_LODBIAS), c.pos) << c.bias;
    }
}

TEST_F(SettingsPage, AnisotropyFollowsTheFiltersAndItsTrackBar)
{
    TRenderDevice_D3D* d = AddFull(m_Api, "Card", "Device", DEVCAP_HWRASTER);
    auto page = D3DPage(m_Api, 0);
    EXPECT_EQ(Items(*page, RSP_MINFILTER), (std::vector<std::string>{"POINT", "LINEAR", "ANISOTROPIC"}));
    // The slider is off because neither the min nor the mag filter is anisotropic yet.
    EXPECT_FALSE(page->IsEnabled(RSP_ANISOTROPY));
    ASSERT_TRUE(page->UserSelect(RSP_MAGFILTER, 2));
    EXPECT_EQ(d->m_Settings.magFilter, uint32_t(FILTERCAP_ANISOTROPIC));
    EXPECT_TRUE(page->IsEnabled(RSP_ANISOTROPY));
    EXPECT_EQ(page->GetRangeMax(RSP_ANISOTROPY), 8);
    ASSERT_TRUE(page->UserMoveTrack(RSP_ANISOTROPY, 4));
    EXPECT_EQ(d->m_Settings.maxAnisotropy, 4u);
    EXPECT_EQ(page->GetText(RSP_ANISOTROPY_TEXT), "ANISOTROPY : 4");
    // Going back to LINEAR switches the slider off again, and the read-out falls from 4 to 1, the
    // value that means no anisotropy.
    ASSERT_TRUE(page->UserSelect(RSP_MAGFILTER, 1));
    EXPECT_FALSE(page->IsEnabled(RSP_ANISOTROPY));
    EXPECT_EQ(page->GetText(RSP_ANISOTROPY_TEXT), "ANISOTROPY : 1");
}

TEST_F(SettingsPage, TransparentFormatsFollowTheTransparencyMethod)
{
    struct Case
    {
        // The capabilities decide which methods the combo lists; the method bit in the settings
        // decides which formats follow. With neither bit set, as in the third case, the format
        // combo stays empty although both methods are listed.
        uint32_t caps;         // the device's transparency capabilities
        uint32_t flags;        // the settings' texture flags
        std::vector<std::string> methods;
        std::vector<std::string> transparent;
    };
    // Colour keying works on any colour format, so the whole list appears in the device's order.
    // Alpha testing needs an alpha channel, which drops RGB 565 and RGB 888.
    const std::vector<std::string> plain = {"16 bpp - RGB 565", "16 bpp - ARGB 1555", "16 bpp - ARGB 4444",
                                            "32 bpp - ARGB 8888", "32 bpp - RGB 888"};
    const std::vector<std::string> alpha = {"16 bpp - ARGB 1555", "16 bpp - ARGB 4444", "32 bpp - ARGB 8888"};
    const Case cases[] = {
        {TEXCAP_COLOURKEY | TEXCAP_ALPHATEST, 0x1 | TEXCAP_COLOURKEY, {"ALPHATEST", "COLORKEY"}, plain},
        {TEXCAP_COLOURKEY | TEXCAP_ALPHATEST, 0x1 | TEXCAP_ALPHATEST, {"ALPHATEST", "COLORKEY"}, alpha},
        {TEXCAP_COLOURKEY | TEXCAP_ALPHATEST, 0x1, {"ALPHATEST", "COLORKEY"}, {}},
        {0, 0x1, {}, {}},
    };
    for (const Case& c : cases)
    {
        HandMadeAPI api;
        TRenderDevice_D3D* d = AddFull(api, "Card", "Device", DEVCAP_HWRASTER);
        d->m_Caps.textureFlags = c.caps;
        d->m_Settings.textureFlags = c.flags;
        auto page = D3DPage(api, 0);
        EXPECT_EQ(Items(*page, RSP_TRANSPARENCY), c.methods);
        EXPECT_EQ(Items(*page, RSP_TRANSPARENT), c.transparent) << "flags " << c.flags;
    }
    // Changing the method keeps the other texture flags and refills the formats.
    TRenderDevice_D3D* d = AddFull(m_Api, "Card", "Device", DEVCAP_HWRASTER);
    d->m_Settings.textureFlags = 0x1 | TEXCAP_COLOURKEY;
    auto page = D3DPage(m_Api, 0);
    // ALPHATEST comes first in the combo, so the colour key is item 1 and selecting item 0 below
    // is a change of method.
    EXPECT_EQ(page->GetSelection(RSP_TRANSPARENCY), 1);
    ASSERT_TRUE(page->UserSelect(RSP_TRANSPARENCY, 0));
    EXPECT_EQ(d->m_Settings.textureFlags, 0x1u | TEXCAP_ALPHATEST);
    EXPECT_EQ(Items(*page, RSP_TRANSPARENT), alpha);
    // Item 1 of the alpha list is ARGB 4444, which is entry 2 of the device's formats.
    ASSERT_TRUE(page->UserSelect(RSP_TRANSPARENT, 1));
    EXPECT_EQ(d->m_Settings.transparentFormat, 2) << "item data is the format's index";
}

TEST_F(SettingsPage, DepthComboListsOnlyFormatsWithoutStencil)
{
    TRenderDevice_D3D* d = AddFull(m_Api, "Card", "Device", DEVCAP_HWRASTER);
    auto page = D3DPage(m_Api, 0);
    EXPECT_EQ(Items(*page, RSP_DEPTH), (std::vector<std::string>{"16 bpp", "32 bpp"}));
    // The 32-bit format is entry 2 of the device's list but item 1 here, because the 24-bit format
    // with stencil between them is left out.
    EXPECT_EQ(page->GetSelection(RSP_DEPTH), 1);
    ASSERT_TRUE(page->UserSelect(RSP_DEPTH, 0));
    EXPECT_EQ(d->m_Settings.depthBits, 16u);
    EXPECT_EQ(d->m_Settings.stencilBits, 0u);

    HandMadeAPI stencilled;
    TRenderDevice_D3D* s = AddFull(stencilled, "Card", "Device", DEVCAP_HWRASTER);
    // Replaces the depth formats with two that both have stencil. A single stencil bit is enough
    // to keep a format out of the combo.
    s->m_DepthFormats.Clear();
    s->m_DepthFormats.Append(Depth(24, 8));
    s->m_DepthFormats.Append(Depth(16, 1));
    auto empty = D3DPage(stencilled, 0);
    EXPECT_EQ(empty->GetItemCount(RSP_DEPTH), 0);
}

TEST_F(SettingsPage, SwitchesAreOfferedByTheDeviceAndToggleTheirSettings)
{
    TRenderDevice_D3D* d = AddFull(m_Api, "Card", "Device", DEVCAP_HWRASTER);
    d->m_Settings.renderFlags = RENDERSET_ANTIALIAS; // set, but the device cannot
    auto page = D3DPage(m_Api, 0);
    EXPECT_FALSE(page->IsEnabled(RSP_ANTIALIAS));
    EXPECT_FALSE(page->GetCheck(RSP_ANTIALIAS));
    EXPECT_FALSE(page->IsEnabled(RSP_WINDOWED));
    // Triple buffering is ticked when the settings ask for three buffers; the click further down
    // takes nBuffers to 2.
    EXPECT_TRUE(page->GetCheck(RSP_TRIPLEBUFFER));

    struct Case
    {
        int32_t id;
        uint32_t renderFlags; // after the click
    };
    // The clicks build on each other on one page, and the third takes dithering off again.
    // RENDERSET_ANTIALIAS stays in each result: the disabled box shows no tick, but the page
    // leaves the stored flag alone.
    const Case cases[] = {{RSP_DITHER, RENDERSET_ANTIALIAS | RENDERSET_DITHER},
                          {RSP_PIXELFOG, RENDERSET_ANTIALIAS | RENDERSET_DITHER | RENDERSET_PIXELFOG},
                          {RSP_DITHER, RENDERSET_ANTIALIAS | RENDERSET_PIXELFOG}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(page->UserClick(c.id));
        EXPECT_EQ(d->m_Settings.renderFlags, c.renderFlags);
    }
    ASSERT_TRUE(page->UserClick(RSP_TRIPLEBUFFER));
    EXPECT_EQ(d->m_Settings.nBuffers, 2u);
    ASSERT_TRUE(page->UserClick(RSP_FILTERTRANSPARENCY));
    EXPECT_EQ(d->m_Settings.bFilterTransparency, 1);
    ASSERT_TRUE(page->UserMoveTrack(RSP_TEXTUREQUALITY, 1));
    EXPECT_EQ(d->m_Settings.textureQuality, 1u);
    EXPECT_EQ(page->GetText(RSP_TEXTUREQUALITY_TEXT), "50%");
    ASSERT_TRUE(page->UserSelect(RSP_RESOLUTION, 1));
    EXPECT_EQ(d->m_Settings.mode.width, 800u);
    EXPECT_EQ(d->m_Settings.mode.bits, 32u);
}

TEST_F(SettingsPage, AnApiWithoutDevicesGivesEmptyCombosAndTouchesNothing)
{
    auto page = D3DPage(m_Api, -1);
    EXPECT_EQ(page->GetItemCount(RSP_DRIVER), 0);
    EXPECT_EQ(page->GetItemCount(RSP_DEVICE), 0);
    // The control still takes the click, but the handler finds no device whose settings it could
    // change.
    EXPECT_TRUE(page->UserClick(RSP_DITHER));
    EXPECT_TRUE(page->UserMoveTrack(RSP_TEXTUREQUALITY, 1));
    EXPECT_EQ(page->GetText(1145), "DD_DRIVER");
}

TEST_F(SettingsPage, SoftwarePageListsEightBitModesAndQualityDownToSixPercent)
{
    TRenderAPI_Software api;
    DeviceSpec card = FullDevice("Software", "Software device", 0);
    // The 16-bit mode in the middle must be left out, so item 1 of the combo is entry 2 of this
    // list, and choosing it has to set 800 x 600 at 60 Hz.
    card.modes = {{640, 480, 8, 0}, {640, 480, 16, 60}, {800, 600, 8, 60}};
    TRenderDevice_D3D* d = MakeDevice(card);
    d->m_Settings.mode = card.modes[0];
    d->m_Settings.textureQuality = 4;
    d->m_Settings.nBuffers = 2;
    // The device is hooked into the API by hand, and the count has to be set along with the
    // pointer.
    api.m_pDevice = d;
    api.m_DeviceCount = 1;
    Dialog page(RenderSettings_Template(RENDERAPI_SOFTWARE_PAGE), RenderSettings_Handler(RENDERAPI_SOFTWARE_PAGE, &api));
    page.Init(0);
    EXPECT_EQ(page.GetText(RSP_DRIVER), "Software (drv)");
    EXPECT_EQ(Items(page, RSP_RESOLUTION), (std::vector<std::string>{" 640 x 480 x 8", " 800 x 600 x 8  (60 Hz)"}));
    // Four halvings of 100 give 6.25, shown without its fraction. This page's track bar goes to
    // step 4, two further than the Direct3D page's; step 3 is 12.5 and reads 12%.
    EXPECT_EQ(page.GetText(RSP_TEXTUREQUALITY_TEXT), "6%");
    EXPECT_EQ(page.GetRangeMax(RSP_TEXTUREQUALITY), 4);
    EXPECT_FALSE(page.GetCheck(RSP_TRIPLEBUFFER));
    EXPECT_EQ(page.GetText(1142), "SOFT_DRIVER");
    EXPECT_EQ(page.GetText(RSP_TRIPLEBUFFER), "SOFT_TRIPLEBUFFERCHECK");

    ASSERT_TRUE(page.UserSelect(RSP_RESOLUTION, 1));
    EXPECT_EQ(d->m_Settings.mode.width, 800u);
    EXPECT_EQ(d->m_Settings.mode.refresh, 60u);
    ASSERT_TRUE(page.UserMoveTrack(RSP_TEXTUREQUALITY, 3));
    EXPECT_EQ(d->m_Settings.textureQuality, 3u);
    EXPECT_EQ(page.GetText(RSP_TEXTUREQUALITY_TEXT), "12%");
    ASSERT_TRUE(page.UserClick(RSP_TRIPLEBUFFER));
    EXPECT_EQ(d->m_Settings.nBuffers, 3u);
}

namespace
{
// These outlive a single test, so the ScriptedPage constructor resets them to keep one test's
// count out of the next.
void* s_AdvancedParent = nullptr;
int s_AdvancedCount = 0;
class RecordAdvanced : public TSettingsAdvanced
{
public:
    // Records the call and opens nothing. The parent is kept because it differs between a page
    // opened by the API and one in a property sheet.
    void ToggleAdvanced(void* parent) override
    {
        s_AdvancedParent = parent;
        ++s_AdvancedCount;
    }
};

class ScriptedPage : public SettingsPage
{
protected:
    ScriptedPage()
    {
        // The scripted back end goes in before the pages are installed, so nothing in these tests
        // opens a real window.
        dlg_SetBackend(&m_Fake);
        RenderSettings_InstallPages();
        s_AdvancedParent = nullptr;
        s_AdvancedCount = 0;
    }
    // A destructor's body runs before the members are destroyed, so the back end is unhooked while
    // m_Fake still exists.
    ~ScriptedPage() override
    {
        RenderSettings_RemovePages();
        dlg_SetBackend(nullptr);
    }
    DialogFakeBackend m_Fake;
    RecordAdvanced m_Advanced;
    // Declared after m_Advanced, so the global is put back before the object it points to is
    // destroyed.
    ScopedGlobal<TSettingsAdvanced*> m_UseAdvanced{g_pSettingsAdvanced, &m_Advanced};
};
} // namespace

TEST_F(ScriptedPage, TheApiOpensItsPageAndTheScriptedPlayerEditsTheSettings)
{
    AddFull(m_Api, "Card A", "A device", DEVCAP_HWRASTER);
    AddFull(m_Api, "Card B", "B TnL", DEVCAP_HWRASTER | DEVCAP_HWTNL);
    TRenderDevice_D3D* hal = AddFull(m_Api, "Card B", "B HAL", DEVCAP_HWRASTER);
    int parent = 0;
    // The script is queued before the page opens. Choosing Card B must pass over its first device,
    // which has transform and lighting, and the Inspect step checks that before the later steps
    // edit the settings of "B HAL".
    m_Fake.SelectText(RSP_DRIVER, "Card B (drv)")
        .Inspect([](Dialog& dlg) { EXPECT_EQ(dlg.GetText(RSP_DEVICE), "B HAL"); })
        .Select(RSP_MINFILTER, 1)
        .Check(RSP_DITHER, true)
        .Move(RSP_TEXTUREQUALITY, 2)
        .Click(RSP_ADVANCED);
    void* page = m_Api.CreateSettingsPage(&parent);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(TRenderAPI_D3D::GetActivePage(), &m_Api);
    EXPECT_EQ(m_Fake.Count(DlgCall::Open), 1u);
    // The page is modeless: CreateSettingsPage returns while it is still open, so the results are
    // looked at after the pump.
    dlg_PumpModeless();
    // A step that the dialog did not accept is counted and not thrown, so this check has to be
    // made; the log then tells which step it was.
    EXPECT_EQ(m_Fake.Refused(), 0u) << m_Fake.Log();
    // Index 2 is "B HAL", counted over both drivers' devices.
    EXPECT_EQ(m_Api.GetSelectedDevice(), 2);
    EXPECT_EQ(hal->m_Settings.minFilter, uint32_t(FILTERCAP_LINEAR));
    EXPECT_EQ(hal->m_Settings.renderFlags & RENDERSET_DITHER, uint32_t(RENDERSET_DITHER));
    EXPECT_EQ(hal->m_Settings.textureQuality, 2u);
    EXPECT_EQ(s_AdvancedCount, 1);
    EXPECT_EQ(s_AdvancedParent, &parent);

    m_Api.DestroySettingsPage(page);
    EXPECT_EQ(m_Fake.Count(DlgCall::Close), 1u);
    EXPECT_EQ(TRenderAPI_D3D::GetActivePage(), nullptr);
    // The back end still knows the control's last state after the page has closed, so the read-out
    // of quality step 2 can be checked here.
    EXPECT_EQ(m_Fake.LastControl(RSP_TEXTUREQUALITY_TEXT)->control.text, "25%");
}

TEST_F(ScriptedPage, ThePageRunsInAPropertySheet)
{
    TRenderDevice_D3D* d = AddFull(m_Api, "Card", "Device", DEVCAP_HWRASTER | DEVCAP_WINDOWED);
    d->m_Settings.bFullScreen = 1;
    std::vector<DlgPage> pages;
    pages.push_back(RenderSettings_SheetPage(&m_Api));
    // The pages are moved into the sheet, so the vector must not be used after this.
    DlgSheet sheet("Options", std::move(pages));
    // PressOk comes last because it ends the sheet, and dlg_RunSheet does not return before that.
    // The calls are queued first for the same reason.
    m_Fake.Click(RSP_WINDOWED).Select(RSP_DEPTH, 0).Click(RSP_ADVANCED).PressOk();
    EXPECT_EQ(dlg_RunSheet(sheet), 1);
    EXPECT_EQ(m_Fake.Refused(), 0u) << m_Fake.Log();
    EXPECT_EQ(d->m_Settings.bFullScreen, 0);
    EXPECT_EQ(d->m_Settings.depthBits, 16u);
    // Inside a sheet the advanced settings get the sheet itself as parent, where the API's own
    // page passes on the pointer given to CreateSettingsPage.
    EXPECT_EQ(s_AdvancedParent, &sheet);
}

TEST_F(SettingsPage, TheDirect3DPageIsDrawnAndTakesAClickOnTheRealDialogs)
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // The real dialogs need a video driver, so the test is skipped unless SDL's offscreen one was
    // asked for.
    if (!driver || std::string(driver) != "offscreen")
        GTEST_SKIP() << "needs SDL_VIDEODRIVER=offscreen";
    // Without a scripted back end the dialog layer uses its real one. This fixture is SettingsPage
    // and not ScriptedPage, so the test installs and removes the pages itself.
    dlg_SetBackend(nullptr);
    RenderSettings_InstallPages();
    TRenderDevice_D3D* d = AddFull(m_Api, "Card", "Device", DEVCAP_HWRASTER);
    bool drewCombo = false;
    dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
        float x = 0, y = 0, w = 0, h = 0;
        // Once the combo has been seen, the || keeps the answer true even if a later frame has no
        // rectangle for it.
        drewCombo = drewCombo || dlg_ImGuiControlRect(RSP_DRIVER, x, y, w, h);
        // Points the mouse 8 units inside the box's left edge at half its height and holds the
        // button down in one frame out of four, which gives a press and a release. The loop below
        // stops as soon as the flag is set, so a second click cannot clear it again.
        if (dlg_ImGuiControlRect(RSP_DITHER, x, y, w, h))
            dlg_ImGuiSetMouse(true, x + 8, y + h / 2, f.frame % 4 == 2);
    });
    void* page = m_Api.CreateSettingsPage(nullptr);
    ASSERT_NE(page, nullptr);
    // Move onto the box, press, release: a few frames.
    for (int i = 0; i < 12 && !(d->m_Settings.renderFlags & RENDERSET_DITHER); ++i)
        dlg_PumpModeless();
    // The hook refers to local variables of this test by reference, so it has to be removed before
    // they go out of scope.
    dlg_ImGuiSetFrameHook(nullptr);
    dlg_ImGuiSetMouse(false, 0, 0, false);
    m_Api.DestroySettingsPage(page);
    RenderSettings_RemovePages();
    EXPECT_TRUE(drewCombo);
    EXPECT_EQ(d->m_Settings.renderFlags & RENDERSET_DITHER, uint32_t(RENDERSET_DITHER));
}
