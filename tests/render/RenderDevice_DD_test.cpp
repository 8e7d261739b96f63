// The software render device: creation over the recording software display (modes kept, every
// step with its undo), the capability summary, the profile block, and profiling through the
// software render API.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RenderApiTestUtil.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/soft/TRenderDevice_DD.h"
#include "platform/gfx/GfxFake.h"
#include "platform/gfx/GfxSoft.h"
#include "platform/window/Window.h"
#include "tests/common/TempLog.h"

namespace
{
using rapitest::FileText;
using rapitest::TextFile;

// Each test gets its own recording display, hidden window and, through Create, a device. The
// display is installed as a process-wide raw pointer, so the fixture must outlast every device
// that uses it and clear the pointer before m_Backend is destroyed.
class DDDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rapitest::KeepVideoRunning();
        m_Backend = std::make_unique<GfxSoftFakeBackend>();
        gfx_SetSoftBackend(m_Backend.get());
        m_Window = wnd_Create("soft device test", 320, 240, WND_HIDDEN);
        ASSERT_NE(m_Window, nullptr) << wnd_GetLastError();
    }
    void TearDown() override
    {
        // The device goes first so that the two counts below show what it failed to free. The
        // window follows, since a windowed device's clipper refers to it, and the backend pointer
        // is cleared last.
        m_Device.reset();
        EXPECT_EQ(m_Backend->LiveSurfaceCount(), 0u);
        EXPECT_EQ(m_Backend->LiveDriverCount(), 0u);
        wnd_Destroy(m_Window);
        gfx_SetSoftBackend(nullptr);
    }

    // The default mode has refresh 0, which matches any rate of that size and depth. Two buffers
    // mean the front buffer plus one back buffer. The GUID is read from the backend's
    // configuration at the time of the call.
    TDeviceSettings Settings(bool fullScreen, TDisplayMode mode = TDisplayMode{320, 240, 8, 0}) const
    {
        TDeviceSettings s{};
        s.hWnd = m_Window;
        s.bFullScreen = fullScreen ? 1 : 0;
        s.nBuffers = 2;
        s.mode = mode;
        s.depthBits = 16;
        s.textureQuality = 1;
        s.driverGuid = GuidFromGfx(m_Backend->Config().identifier.identifier);
        return s;
    }

    // The new object replaces the previous device, whose destructor therefore runs before Create
    // touches the display. The object is kept even when Create fails, so tests can inspect what a
    // failed creation leaves behind.
    HRESULT Create(const TDeviceSettings& s)
    {
        m_Device = std::make_unique<TRenderDevice_DD>();
        return m_Device->Create(s);
    }

    std::unique_ptr<GfxSoftFakeBackend> m_Backend;
    std::unique_ptr<TRenderDevice_DD> m_Device;
    WndWindow* m_Window = nullptr;
};

TEST_F(DDDeviceTest, ConstructionStateAndTheAnswersOfADeviceWithoutFormats)
{
    // Create is never called on this local device, so every answer below comes from the
    // constructor alone.
    TRenderDevice_DD d;
    const TDeviceCaps& c = *d.GetCaps();
    EXPECT_EQ(c.deviceFlags, 0u);
    EXPECT_EQ(c.minTextureWidth, 1u);
    EXPECT_EQ(c.maxTextureWidth, 1024u);
    EXPECT_EQ(c.maxTextureHeight, 1024u);
    EXPECT_EQ(c.textureUnits, 1u);
    EXPECT_EQ(c.blendStages, 1u);
    EXPECT_EQ(d.GetDepthFormatCount(), 0u);
    EXPECT_EQ(d.GetTextureFormatCount(), 0u);
    EXPECT_EQ(d.GetDepthFormat(0), nullptr);
    EXPECT_EQ(d.GetTextureFormat(0), nullptr);
    // Index 0 is already past the empty format list. Creating a depth buffer still succeeds, while
    // the lookups answer null and the searches -1.
    EXPECT_EQ(d.CreateDepthBuffer(0), S_OK);
    EXPECT_EQ(d.FindDepthBufferFormat(16, 0), -1);
    EXPECT_EQ(d.FindTextureFormat(0, 0x00050605, 0), -1);
    EXPECT_EQ(d.FindTextureFormatMasked(0, 0, 0, 0, 0), -1);
    EXPECT_EQ(d.GetDisplayModeCount(), 0u);
    EXPECT_EQ(d.GetDisplayMode(0), nullptr);
    EXPECT_EQ(d.GetSettings(), d.GetSettings());
    EXPECT_STREQ(d.GetDeviceName(), "");
    EXPECT_FALSE(d.IsLive());
    EXPECT_EQ(d.RestoreDisplayMode(), S_OK) << "nothing to restore without a driver";
}

TEST_F(DDDeviceTest, FullScreenCreationKeepsOnlyTheThreeModesAndFlipsIntoAChain)
{
    // The list is read during creation, so it has to be in place before Create. Four of these
    // eight modes survive: 640 x 480 at 8 or 16 bits and 320 x 240 at 8 bits, whatever their
    // refresh rate.
    m_Backend->Config().displayModes = {gfx_SoftMode(640, 480, 8, 60), gfx_SoftMode(640, 480, 8, 75),
                                        gfx_SoftMode(320, 240, 16, 60), gfx_SoftMode(320, 240, 8, 60),
                                        gfx_SoftMode(640, 480, 16, 0), gfx_SoftMode(800, 600, 8, 60),
                                        gfx_SoftMode(640, 480, 32, 60), gfx_SoftMode(1024, 768, 16, 60)};
    ASSERT_EQ(Create(Settings(true)), S_OK);
    TRenderDevice_DD& d = *m_Device;
    ASSERT_TRUE(d.IsLive());
    // The order of the display is kept, and both rates of 640 x 480 x 8 stay as separate entries.
    // A rate of 0 is stored as reported.
    const std::vector<TDisplayMode> expected = {{640, 480, 8, 60}, {640, 480, 8, 75}, {320, 240, 8, 60}, {640, 480, 16, 0}};
    ASSERT_EQ(d.GetDisplayModeCount(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i)
    {
        const TDisplayMode* m = d.GetDisplayMode(i);
        EXPECT_EQ(m->width, expected[i].width) << i;
        EXPECT_EQ(m->height, expected[i].height) << i;
        EXPECT_EQ(m->bits, expected[i].bits) << i;
        EXPECT_EQ(m->refresh, expected[i].refresh) << i;
    }
    // The result is an index into the kept list, not the display's own: 640 x 480 x 16 is fifth on
    // the display but index 3 here.
    EXPECT_EQ(d.FindDisplayMode(TDisplayMode{640, 480, 8, 0}), 0) << "refresh 0 takes the first listed";
    EXPECT_EQ(d.FindDisplayMode(TDisplayMode{640, 480, 8, 75}), 1);
    EXPECT_EQ(d.FindDisplayMode(TDisplayMode{320, 240, 16, 0}), -1) << "16-bit 320 x 240 is never listed";

    EXPECT_EQ(m_Backend->CooperativeLevel(), GfxCooperation::Exclusive);
    EXPECT_EQ(m_Backend->CurrentMode().width, 320u);
    EXPECT_EQ(d.m_pBackBuffer->GetWidth(), 320u);
    EXPECT_EQ(d.m_pBackBuffer->GetFormat(), gfx_SoftFormatForBits(8));
    EXPECT_FALSE(d.m_pBackBuffer->IsPrimary());
    EXPECT_TRUE(d.m_pFrontBuffer->IsPrimary());
    EXPECT_EQ(d.m_pClipper, nullptr) << "full screen has no clipper";
    // One creation call is enough in full screen, because the back buffer is fetched from the
    // primary surface's chain. Its count of 1 is the two requested buffers less the front one.
    const auto surfaces = m_Backend->Find(GfxSoftCall::CreateSurface);
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(surfaces[0].value, GFXSOFT_SURFACE_PRIMARY | GFXSOFT_SURFACE_FLIP);
    EXPECT_EQ(surfaces[0].count, 1u);

    // The device id is not the GUID itself but its folded form, so it can be compared as a single
    // number.
    EXPECT_EQ(d.GetDeviceId(), FoldGuid(GuidFromGfx(m_Backend->Config().identifier.identifier)));
    EXPECT_STREQ(d.GetDriverDescription(), "Fake Soft Display");
    EXPECT_EQ(d.GetCaps()->deviceFlags, uint32_t(DEVCAP_WINDOWED));
    EXPECT_EQ(d.GetCaps()->videoMemory, 8u << 20);
    EXPECT_EQ(d.GetCaps()->reserved, 6u << 20);

    // This drops the live objects but keeps the mode list. Release goes further and also clears
    // the names, the id, the modes and the capabilities.
    d.ReleaseObjects();
    EXPECT_FALSE(d.IsLive());
    // A width of 0 is how the fake display reports that no mode is set, and the later tests rely
    // on the same reading.
    EXPECT_EQ(m_Backend->CurrentMode().width, 0u) << "the display is given back with the driver";
    EXPECT_EQ(d.GetDisplayModeCount(), expected.size()) << "the description stays";
}

TEST_F(DDDeviceTest, WindowedCreationDrawsIntoAnOffscreenBufferClippedToTheWindow)
{
    // The mode is larger than the 320 x 240 window on purpose: the back buffer checks below then
    // show that its size follows the mode and not the window.
    TDeviceSettings s = Settings(false, TDisplayMode{640, 480, 8, 0});
    s.nBuffers = 3;
    ASSERT_EQ(Create(s), S_OK);
    TRenderDevice_DD& d = *m_Device;
    // A windowed device lowers the three requested buffers to two, one front and one back, and
    // writes the number into its own settings.
    EXPECT_EQ(d.GetSettings()->nBuffers, 2u);
    EXPECT_EQ(d.GetDisplayModeCount(), 0u) << "modes are listed for full screen only";
    EXPECT_EQ(m_Backend->CooperativeLevel(), GfxCooperation::Normal);
    EXPECT_EQ(m_Backend->Count(GfxSoftCall::SetDisplayMode), 0u);
    ASSERT_TRUE(d.m_pClipper);
    EXPECT_EQ(d.m_pClipper->GetWindow(), m_Window);
    EXPECT_EQ(d.m_pBackBuffer->GetWidth(), 640u);
    EXPECT_EQ(d.m_pBackBuffer->GetHeight(), 480u);
    EXPECT_EQ(d.m_pBackBuffer->GetFormat(), gfx_SoftFormatForBits(8)) << "the back buffer takes the mode's depth";
    // Without a flipping chain the two buffers are separate surfaces, so there are two creation
    // calls: the primary at index 0 and the offscreen back buffer at index 1.
    const auto surfaces = m_Backend->Find(GfxSoftCall::CreateSurface);
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[1].value, GFXSOFT_SURFACE_OFFSCREEN | GFXSOFT_SURFACE_VIDEOMEMORY);
}

TEST_F(DDDeviceTest, DriverFacts)
{
    struct Case
    {
        const char* what;
        bool windowed;
        bool memoryKnown;
        bool fullScreenAfter;
        uint32_t deviceFlags;
        uint32_t videoMemory;
    };
    // Both cases ask for a window. In the first the display cannot render windowed, so Create
    // succeeds but switches the device to full screen and DEVCAP_WINDOWED is absent. In the
    // second, unknown memory is reported as 0 and does not stop creation.
    const Case cases[] = {
        {"cannot render windowed", false, true, true, 0, 8u << 20},
        {"video memory unknown", true, false, false, DEVCAP_WINDOWED, 0},
    };
    for (const Case& c : cases)
    {
        // The configuration outlives each pass, so every case sets both fields and inherits
        // nothing from the one before.
        m_Backend->Config().hardwareCaps.canRenderWindowed = c.windowed;
        m_Backend->Config().videoMemoryKnown = c.memoryKnown;
        // The mode has to be one that full screen keeps, because the first case ends up there; a
        // size such as 800 x 600 would fail the mode search.
        ASSERT_EQ(Create(Settings(false, TDisplayMode{640, 480, 16, 0})), S_OK) << c.what;
        EXPECT_EQ(m_Device->GetSettings()->bFullScreen != 0, c.fullScreenAfter) << c.what;
        EXPECT_EQ(m_Device->GetCaps()->deviceFlags, c.deviceFlags) << c.what;
        EXPECT_EQ(m_Device->GetCaps()->videoMemory, c.videoMemory) << c.what;
        if (!c.memoryKnown)
        {
            EXPECT_EQ(m_Device->GetCaps()->reserved, 0u) << c.what;
        }
        m_Device.reset();
    }
}

// Each creation step failing: Create fails, nothing stays live, the display is given back, and only
// the colour-buffer steps show their box.
TEST_F(DDDeviceTest, EveryFailingStepUndoesItsWork)
{
    // The fullScreen column picks the path that reaches the failing call: clippers exist only for
    // windowed devices, and the attached back buffer only for full screen. A case on the wrong
    // path would never meet its failure.
    struct Case
    {
        const char* what;
        bool fullScreen;
        GfxSoftCall call;
        const char* logged;
        bool box;
    };
    const Case cases[] = {
        {"driver", true, GfxSoftCall::OpenDriver, "FAILED: DirectDrawCreateEx", false},
        {"identifier", true, GfxSoftCall::GetIdentifier, "FAILED: IDirectDraw7->GetDeviceIdentifier", false},
        {"caps", true, GfxSoftCall::GetCaps, "FAILED: IDirectDraw7->GetCaps", false},
        {"modes", true, GfxSoftCall::EnumerateDisplayModes, "FAILED: QueryDisplayModes", false},
        {"mode change", true, GfxSoftCall::SetDisplayMode, "FAILED: SetDisplayMode", false},
        {"windowed level", false, GfxSoftCall::SetCooperativeLevel, "FAILED: m_pDirectDraw7->SetCooperativeLevel", false},
        {"primary", true, GfxSoftCall::CreateSurface, "FAILED: m_pDirectDraw7->CreateSurface", true},
        {"chain", true, GfxSoftCall::GetAttachedBackBuffer, "FAILED: m_pFrontBuffer->GetAttachedSurface", true},
        {"clipper", false, GfxSoftCall::CreateClipper, "FAILED: m_pDirectDraw7->CreateClipper", true},
        {"clipper window", false, GfxSoftCall::ClipperSetWindow, "FAILED: m_pClipper->SetHWnd", true},
        {"attach clipper", false, GfxSoftCall::SetClipper, "FAILED: m_pFrontBuffer->SetClipper", true},
    };
    for (const Case& c : cases)
    {
        // The log is created inside the loop, so a message from an earlier case cannot satisfy the
        // search of a later one.
        TempLog log;
        // A failure that an earlier case armed but never reached would otherwise strike this
        // creation at the wrong step.
        m_Backend->ClearFailures();
        m_Backend->FailNext(c.call, GfxResult::Failed);
        EXPECT_EQ(Create(Settings(c.fullScreen)), E_FAIL) << c.what;
        EXPECT_FALSE(m_Device->IsLive()) << c.what;
        EXPECT_EQ(m_Device->m_pDirectDraw7, nullptr) << c.what;
        EXPECT_EQ(m_Backend->LiveSurfaceCount(), 0u) << c.what;
        EXPECT_EQ(m_Backend->LiveDriverCount(), 0u) << c.what;
        EXPECT_EQ(m_Backend->CurrentMode().width, 0u) << c.what << ": the display mode stayed changed";
        const std::string text = log.Text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << "\n" << text;
        // Comparing the two truth values checks both directions: the box text must appear for the
        // colour-buffer steps and must be absent for all the others.
        EXPECT_EQ(text.find("CreateColourBuffers Error") != std::string::npos, c.box) << c.what << "\n" << text;
        if (c.box)
        {
            EXPECT_NE(text.find("FAILED: CreateColourBuffers"), std::string::npos) << c.what;
        }
    }
}

TEST_F(DDDeviceTest, FullScreenFailsWithoutAKeptModeOrABackBuffer)
{
    TempLog log;
    // Each mode misses the filter in its own way: the first by size, the second because 320 x 240
    // is kept at 8 bits only, the third by depth. The kept list ends up empty and the mode search
    // fails.
    m_Backend->Config().displayModes = {gfx_SoftMode(800, 600, 8, 60), gfx_SoftMode(320, 240, 16, 60),
                                        gfx_SoftMode(640, 480, 32, 60)};
    EXPECT_EQ(Create(Settings(true)), E_FAIL);
    EXPECT_EQ(m_Device->GetDisplayModeCount(), 0u);
    EXPECT_NE(log.Text().find("FAILED: FindDisplayMode"), std::string::npos);

    // The standard modes come back first, since otherwise this creation would stop at the mode
    // search again and never reach the buffer step.
    m_Backend->Config() = gfx_SoftFakeStandardConfig();
    TDeviceSettings s = Settings(true);
    // A single buffer leaves zero back buffers for the chain, so the primary surface has nothing
    // attached to hand out.
    s.nBuffers = 1;
    EXPECT_EQ(Create(s), E_FAIL) << "a flipping chain needs a back buffer";
    EXPECT_NE(log.Text().find("FAILED: m_pFrontBuffer->GetAttachedSurface"), std::string::npos);
    EXPECT_EQ(m_Backend->CurrentMode().width, 0u);
}

TEST_F(DDDeviceTest, SetDisplayModeRules)
{
    ASSERT_EQ(Create(Settings(true)), S_OK);
    TRenderDevice_DD& d = *m_Device;
    // Valid indices run from 0 to the count less one, so the count itself is the first bad one.
    // Only the sign is checked, as a failing HRESULT is negative.
    EXPECT_LT(d.SetDisplayMode(d.GetDisplayModeCount()), 0) << "an index past the list";
    // The device holds the exclusive level since its creation.
    m_Backend->FailNext(GfxSoftCall::SetCooperativeLevel, GfxResult::ExclusiveModeAlreadySet);
    // Index 1 of the standard list is 640 x 480 x 8, which gives the width checked next.
    EXPECT_EQ(d.SetDisplayMode(1), S_OK) << "exclusive mode already set is no failure";
    EXPECT_EQ(m_Backend->CurrentMode().width, 640u);
    m_Backend->FailNext(GfxSoftCall::SetDisplayMode, GfxResult::Failed);
    // The records are emptied so that the search below sees only the level requests of the next
    // call. The armed failure is not affected by this.
    m_Backend->ClearRecords();
    EXPECT_LT(d.SetDisplayMode(0), 0);
    const auto levels = m_Backend->Find(GfxSoftCall::SetCooperativeLevel);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[1].value, uint32_t(GfxCooperation::Normal)) << "a failed mode change falls back to normal";
    // GetSettings hands out the device's own block, so this write takes effect at the next call
    // without a new Create. A device that is not full screen refuses a mode change with -1.
    d.GetSettings()->bFullScreen = 0;
    EXPECT_EQ(d.SetDisplayMode(0), -1);
    d.GetSettings()->hWnd = nullptr;
    EXPECT_LT(d.SetDisplayMode(0), 0);
}

TEST_F(DDDeviceTest, ReleaseReturnsToTheConstructionState)
{
    ASSERT_EQ(Create(Settings(true)), S_OK);
    TRenderDevice_DD& d = *m_Device;
    d.Release();
    EXPECT_FALSE(d.IsLive());
    EXPECT_STREQ(d.GetDriverName(), "");
    EXPECT_EQ(d.GetDisplayModeCount(), 0u);
    EXPECT_EQ(d.GetDeviceId(), 0u);
    const TDeviceCaps defaults = TRenderDevice_DD::DefaultCaps();
    // The raw bytes are compared, so a field added to the capabilities later is covered without a
    // new check.
    EXPECT_EQ(std::memcmp(d.GetCaps(), &defaults, sizeof(defaults)), 0);
    EXPECT_EQ(m_Backend->LiveSurfaceCount(), 0u);
}

TEST_F(DDDeviceTest, ProfileBlockRoundTrip)
{
    ASSERT_EQ(Create(Settings(true)), S_OK);
    // The value differs from the 1 used at creation, which shows that saving takes the current
    // settings and not those first passed in.
    m_Device->GetSettings()->textureQuality = 3;
    FILE* file = TempFile();
    ASSERT_EQ(m_Device->SaveDescription(file), S_OK);
    const std::string text = FileText(file);
    // 640 x 480 x 32 and 800 x 600 x 16 of the fake display are not kept.
    EXPECT_EQ(text, "50f7d15b\ndisplay\nFake Soft Display\n8388608\n6291456\n4,0,0\n0,0,0\n0,1,1\n1,1\n400,400\n3\n"
                    "320,240,8,60\n640,480,8,60\n640,480,16,60\n1,2\n320,240,8,0\n3\n");

    // This device was never created, so whatever it reports beyond the construction state must
    // have come from the file.
    TRenderDevice_DD loaded;
    std::rewind(file);
    ASSERT_EQ(loaded.LoadDescription(file), S_OK);
    std::fclose(file);
    EXPECT_EQ(loaded.GetDeviceId(), m_Device->GetDeviceId());
    EXPECT_STREQ(loaded.GetDriverName(), "display");
    EXPECT_EQ(std::memcmp(loaded.GetCaps(), m_Device->GetCaps(), sizeof(TDeviceCaps)), 0);
    ASSERT_EQ(loaded.GetDisplayModeCount(), 3u);
    EXPECT_EQ(loaded.GetDisplayMode(2)->bits, 16u);
    const TDeviceSettings& s = *loaded.GetSettings();
    EXPECT_EQ(s.bFullScreen, 1);
    EXPECT_EQ(s.nBuffers, 2u);
    EXPECT_EQ(s.mode.width, 320u);
    EXPECT_EQ(s.textureQuality, 3u);
}

TEST_F(DDDeviceTest, ProfileBlockRefusals)
{
    // The second and third lines hold one space each, standing for an empty name and description.
    // In "2,2" the first number is the full-screen flag and the second the buffer count.
    const std::string good = "1234\n \n \n0\n0\n0,0,0\n0,0,0\n0,1,1\n1,1\n400,400\n1\n640,480,8,0\n2,2\n640,480,8,0\n0\n";
    {
        TRenderDevice_DD d;
        FILE* f = TextFile(good);
        ASSERT_EQ(d.LoadDescription(f), S_OK);
        std::fclose(f);
        EXPECT_STREQ(d.GetDriverName(), "") << "an empty text keeps its line";
        EXPECT_EQ(d.GetDeviceId(), 0x1234u);
        EXPECT_EQ(d.GetSettings()->bFullScreen, 0) << "only 1 reads as full screen";
    }
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Cutting four characters from the good text removes the quality line and the refresh of the
    // chosen mode, leaving "640,480,8," at the end. The short mode line has a width and height but
    // neither depth nor refresh.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 4)},
        {"mode line short", "1234\n \n \n0\n0\n0,0,0\n0,0,0\n0,1,1\n1,1\n400,400\n1\n640,480\n2,2\n640,480,8,0\n0\n"},
        {"mode count past the limit", "1234\n \n \n0\n0\n0,0,0\n0,0,0\n0,1,1\n1,1\n400,400\n5000\n"},
        {"letters for numbers", "zz\n \n \nmany\n0\n0,0,0\n0,0,0\n0,1,1\n1,1\n400,400\n0\n2,2\n640,480,8,0\n0\n"},
    };
    for (const Case& c : cases)
    {
        TRenderDevice_DD d;
        // The 7 is a marker. The truncated block breaks only near its end, after a complete mode
        // line, so values already read must not reach the device until the whole block has been
        // accepted.
        d.GetSettings()->textureQuality = 7;
        FILE* f = TextFile(c.text);
        EXPECT_EQ(d.LoadDescription(f), E_PROFILE_DAMAGED) << c.what;
        std::fclose(f);
        EXPECT_EQ(d.GetSettings()->textureQuality, 7u) << c.what << ": a refused block changes nothing";
        EXPECT_EQ(d.GetDisplayModeCount(), 0u) << c.what;
    }
}

// The software render API profiles the display with this device through its hooks.
TEST_F(DDDeviceTest, SoftwareApiProfilesTheDisplayWithThisDevice)
{
    // The hardware backend is declared outside the inner block, so the API and its devices are
    // destroyed while it is still installed. It is uninstalled only after that block closes.
    GfxFakeBackend hardware;
    gfx_SetBackend(&hardware);
    ScopedGlobal keepDevices(g_pSoftwareDevices);
    rapi_InstallSoftwareRenderer();
    {
        TRenderAPI_Software api;
        ASSERT_EQ(api.Enumerate(), S_OK);
        ASSERT_EQ(api.GetDeviceCount(), 1u);
        // The cast proves that the installed hooks built this device type. The plain static_cast
        // on the live device further down relies on the same hooks.
        auto* d = dynamic_cast<TRenderDevice_DD*>(api.GetDevice(0));
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->IsLive()) << "profiling keeps the description only";
        EXPECT_EQ(d->GetDisplayModeCount(), 3u);
        EXPECT_EQ(d->GetSettings()->mode.width, 320u);
        EXPECT_EQ(d->GetSettings()->textureQuality, 1u);
        EXPECT_EQ(m_Backend->CurrentMode().width, 0u);

        // A live device from the chosen settings.
        TDeviceSettings chosen = *d->GetSettings();
        chosen.hWnd = m_Window;
        chosen.bFullScreen = 0;
        TRenderDevice* live = api.CreateDevice(&chosen);
        ASSERT_NE(live, nullptr);
        EXPECT_TRUE(static_cast<TRenderDevice_DD*>(live)->IsLive());
        // A device made by CreateDevice is given back through the API that made it, and its
        // surfaces must be gone straight afterwards.
        api.DestroyDevice(live);
        EXPECT_EQ(m_Backend->LiveSurfaceCount(), 0u);
    }
    gfx_SetBackend(nullptr);
}
} // namespace

namespace
{
// The device on the real software display of the headless video driver: full screen takes the
// window over the display and gives it back.
TEST(DDDeviceSdl, FullScreenAndWindowedOnTheHeadlessDisplay)
{
    rapitest::KeepVideoRunning();
    // A null backend selects the real software display instead of a fake. This test does not use
    // the fixture, so it sets this itself.
    gfx_SetSoftBackend(nullptr);
    WndWindow* window = wnd_Create("soft device", 320, 240, WND_HIDDEN);
    ASSERT_NE(window, nullptr) << wnd_GetLastError();
    for (const bool fullScreen : {true, false})
    {
        TDeviceSettings s{};
        s.hWnd = window;
        s.bFullScreen = fullScreen ? 1 : 0;
        s.nBuffers = 2;
        s.mode = TDisplayMode{320, 240, 8, 0};
        // Each pass uses a new device on the same window, so the windowed pass also shows that
        // full screen left the window usable.
        TRenderDevice_DD d;
        ASSERT_EQ(d.Create(s), S_OK) << (fullScreen ? "full screen" : "windowed") << " " << gfx_GetLastErrorText();
        EXPECT_EQ(wnd_GetFullScreen(window) != WndFullScreen::Off, fullScreen);
        GfxSoftLock lock;
        ASSERT_EQ(d.m_pBackBuffer->Lock(GFX_LOCK_WRITEONLY, lock), GfxResult::Ok);
        // The fill covers pitch times height, since a row in memory may be wider than its 320
        // visible pixels. At 8 bits each byte is one pixel. The cast widens the product before it
        // is multiplied.
        std::memset(lock.bits, 1, size_t(lock.pitch) * lock.height);
        ASSERT_EQ(d.m_pBackBuffer->Unlock(), GfxResult::Ok);
        // Full screen presents by flipping the chain. A windowed device has no chain, so its
        // offscreen buffer is copied to the front buffer instead.
        if (fullScreen)
            EXPECT_EQ(d.m_pFrontBuffer->Flip(true), GfxResult::Ok);
        else
            EXPECT_EQ(d.m_pFrontBuffer->Blit(nullptr, d.m_pBackBuffer.get(), nullptr, true), GfxResult::Ok);
        // Release is called explicitly so that the window state is checked as a result of Release
        // and not of the destructor.
        d.Release();
        EXPECT_EQ(wnd_GetFullScreen(window), WndFullScreen::Off) << "the display is given back";
    }
    wnd_Destroy(window);
}
} // namespace
