// The hardware render device: creation over the recording graphics backend (every step, its
// failure box and its undo), the capability summary, default options, the profile block, and
// creation on the real headless GL context.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "RenderApiTestUtil.h"
#include "library/foundation/fpu.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "platform/gfx/GfxFake.h"
#include "platform/window/Window.h"
#include "tests/common/TempLog.h"

namespace
{
// Message boxes are not suppressed: headless, the system layer answers them at once.
using LogCapture = TempLog;
using rapitest::FileText;
using rapitest::Format;
using rapitest::TextFile;

// A hidden window and the recording backend for the life of a test.
class D3DDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rapitest::KeepVideoRunning();
        m_Backend = std::make_unique<GfxFakeBackend>();
        gfx_SetBackend(m_Backend.get());
        m_Window = wnd_Create("device test", 640, 480, WND_HIDDEN);
        ASSERT_NE(m_Window, nullptr) << wnd_GetLastError();
        // Read last, as the baseline for TearDown: whatever a test pushes beyond this depth must
        // be popped again.
        m_FpuDepth = fpu_GetStackDepth();
    }
    void TearDown() override
    {
        // The device goes first. Its release works through the backend and the window, and the
        // control word it holds must be popped before the depth is compared.
        m_Device.reset();
        EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth) << "every live device must give its control word back";
        wnd_Destroy(m_Window);
        gfx_SetBackend(nullptr);
    }

    GfxFakeDriverConfig& Driver() { return m_Backend->Config().drivers[0]; }
    GfxFakeDeviceConfig& FakeDevice() { return Driver().devices[0]; }

    // Builds settings that the standard fake machine can serve. The guids are read from the
    // configuration at the moment of the call, so settings built earlier do not follow a later
    // change of the configuration.
    TDeviceSettings Settings(bool fullScreen = true) const
    {
        TDeviceSettings s{};
        s.hWnd = m_Window;
        s.bFullScreen = fullScreen ? 1 : 0;
        s.nBuffers = 2;
        s.mode = TDisplayMode{640, 480, 16, 0};
        s.depthBits = 16;
        // With -1 here creation chooses all the default options, not just the opaque format. With
        // a real index the other options stay as given, and only format choices that the device
        // lacks are replaced.
        s.opaqueFormat = -1;
        s.driverGuid = GuidFromGfx(m_Backend->Config().drivers[0].desc.guid);
        s.deviceGuid = GuidFromGfx(m_Backend->Config().drivers[0].devices[0].desc.guid);
        return s;
    }

    // Creates the device; a live one is released (and its control word popped) before the test ends.
    HRESULT Create(const TDeviceSettings& s)
    {
        // The assignment deletes the device of an earlier call, and Releaser first releases it if
        // it is live. A test can therefore call Create repeatedly without leaving control words
        // behind.
        m_Device = std::unique_ptr<TRenderDevice_D3D, Releaser>(new TRenderDevice_D3D);
        return m_Device->Create(s);
    }

    // The calls of these kinds, in the order they were made.
    std::vector<GfxCall> Calls(const std::vector<GfxCall>& kinds) const
    {
        // The kinds must be distinct: one listed twice would enter each of its records twice.
        std::vector<GfxCall> out;
        for (const GfxRecord& r : m_Backend->Records())
            for (GfxCall k : kinds)
                if (r.call == k)
                    out.push_back(r.call);
        return out;
    }

    struct Releaser
    {
        void operator()(TRenderDevice_D3D* d) const
        {
            // Release does not pop the control word, so both steps are needed for a live device. A
            // device whose creation failed has popped its own already, and a second pop would take
            // a word that belongs to somebody else.
            if (d->IsLive())
            {
                d->Release();
                fpu_PopControlWord();
            }
            delete d;
        }
    };

    std::unique_ptr<GfxFakeBackend> m_Backend;
    // Declared after the backend, so it is also destroyed before it.
    std::unique_ptr<TRenderDevice_D3D, Releaser> m_Device;
    WndWindow* m_Window = nullptr;
    int m_FpuDepth = 0;
};

TEST_F(D3DDeviceTest, FullScreenCreationDescribesTheDeviceAndChoosesDefaults)
{
    LogCapture log;
    ASSERT_EQ(Create(Settings()), S_OK);
    TRenderDevice_D3D& d = *m_Device;
    EXPECT_TRUE(d.IsLive());
    EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth + 1) << "a live device keeps its control word pushed";
    EXPECT_EQ(log.Count("Message Box"), 0);

    EXPECT_STREQ(d.GetDriverName(), "fake");
    EXPECT_STREQ(d.GetDriverDescription(), "Fake display");
    EXPECT_STREQ(d.GetDeviceName(), "Recording device");
    EXPECT_STREQ(d.GetDeviceDescription(), "Fake recording device");
    EXPECT_EQ(d.m_DriverId, gfx_FoldName("fake"));
    EXPECT_EQ(d.m_DeviceId, gfx_FoldDeviceName("Fake", "Recording device"));
    // The id of the whole device is the XOR of the driver's and the device's name folds, so a
    // change of either name changes it.
    EXPECT_EQ(d.GetDeviceId(), d.m_DriverId ^ d.m_DeviceId);

    // The steps in the order creation takes them.
    const std::vector<GfxCall> expected = {
        GfxCall::OpenDriver,          GfxCall::GetIdentifier,       GfxCall::GetDriverCaps,
        GfxCall::EnumerateDevices,    GfxCall::EnumerateDepthFormats, GfxCall::EnumerateDisplayModes,
        GfxCall::SetCooperativeLevel, GfxCall::SetDisplayMode,      GfxCall::CreateColourBuffers,
        GfxCall::CreateDepthBuffer,   GfxCall::CreateDevice,        GfxCall::EnumerateTextureFormats};
    // The same list is both the filter and the expected result, so a step that is missing,
    // repeated or out of order breaks the equality.
    EXPECT_EQ(Calls(expected), expected);
    const std::vector<GfxRecord> buffers = m_Backend->Find(GfxCall::CreateColourBuffers);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].width, 640u);
    EXPECT_EQ(buffers[0].height, 480u);
    EXPECT_EQ(buffers[0].value, 16u);
    EXPECT_EQ(buffers[0].state, 1u);
    EXPECT_EQ(buffers[0].count, 2u);

    ASSERT_EQ(d.GetDepthFormatCount(), 3u);
    EXPECT_EQ(d.FindDepthBufferFormat(24, 8), 2);
    // The top byte of kind is the bits per pixel, 0x10 for 16 and 0x20 for 32, and its lowest bit
    // marks alpha. The second value holds the alpha, red, green and blue bit counts in one byte
    // each: 0x01050505 is ARGB 1-5-5-5. The order matters, because the settings name formats by
    // their position in this list.
    const std::vector<std::pair<uint32_t, uint32_t>> formats = {
        {0x10000000, 0x00050605}, {0x10000000, 0x00050505}, {0x10000001, 0x01050505},
        {0x10000001, 0x04040404}, {0x20000000, 0x00080808}, {0x20000001, 0x08080808}};
    ASSERT_EQ(d.GetTextureFormatCount(), formats.size());
    for (uint32_t i = 0; i < formats.size(); ++i)
    {
        EXPECT_EQ(d.GetTextureFormat(i)->kind, formats[i].first) << i;
        EXPECT_EQ(d.GetTextureFormat(i)->channels, formats[i].second) << i;
    }
    EXPECT_GE(d.FindDisplayMode(TDisplayMode{640, 480, 16, 0}), 0);
    EXPECT_GE(d.FindDisplayMode(TDisplayMode{1024, 768, 32, 60}), 0);

    const TDeviceCaps& c = *d.GetCaps();
    EXPECT_EQ(c.deviceFlags, 0x5u);
    EXPECT_EQ(c.rasterFlags, 0x2Du);
    EXPECT_EQ(c.textureFlags, 0xD9u);
    EXPECT_EQ(c.minFilterFlags, 7u);
    EXPECT_EQ(c.magFilterFlags, 7u);
    EXPECT_EQ(c.mipFilterFlags, 3u);
    EXPECT_EQ(c.maxAnisotropy, 16u);
    EXPECT_EQ(c.maxTextureWidth, 2048u);
    EXPECT_EQ(c.textureUnits, 2u);
    EXPECT_EQ(c.blendStages, 2u);

    const TDeviceSettings& s = *d.GetSettings();
    EXPECT_EQ(s.opaqueFormat, 0);       // RGB 5-6-5
    EXPECT_EQ(s.translucentFormat, 3);  // ARGB 4-4-4-4
    EXPECT_EQ(s.transparentFormat, 2);  // ARGB 1-5-5-5, with alpha test
    EXPECT_EQ(s.bumpFormat, -1);
    // This is 0xD9 from the capabilities without 0x08. The device offers both transparency
    // methods, 0x18 together, and the default keeps alpha test, 0x10, and drops the colour key.
    EXPECT_EQ(s.textureFlags, 0xD1u);
    EXPECT_EQ(s.renderFlags, 0x2Du);
    // The value 2 is linear filtering. The device also offers anisotropic filtering up to 16, but
    // the defaults stay at linear with an anisotropy of 1.
    EXPECT_EQ(s.minFilter, 2u);
    EXPECT_EQ(s.magFilter, 2u);
    EXPECT_EQ(s.mipFilter, 2u);
    EXPECT_EQ(s.maxAnisotropy, 1u);
    EXPECT_EQ(s.bFilterTransparency, 1);

    // Releasing the live objects keeps the description.
    d.ReleaseObjects();
    // ReleaseObjects leaves the control word pushed. The device is no longer live after it, so
    // Releaser will not pop the word either, and the test has to.
    fpu_PopControlWord();
    EXPECT_FALSE(d.IsLive());
    EXPECT_EQ(d.GetDirectDraw(), nullptr);
    EXPECT_EQ(d.GetTextureFormatCount(), formats.size());
    EXPECT_STREQ(d.GetDeviceName(), "Recording device");
    EXPECT_EQ(m_Backend->Count(GfxCall::ReleaseDevice), 1u);
    EXPECT_EQ(m_Backend->Count(GfxCall::ReleaseDriver), 1u);
    EXPECT_EQ(m_Backend->Count(GfxCall::RestoreDisplayMode), 1u);
}

TEST_F(D3DDeviceTest, WindowedCreationTakesTheDesktopDepthAndDoubleBuffers)
{
    TDeviceSettings s = Settings(false);
    // Three buffers are asked for, and the settings come back with 2.
    s.nBuffers = 3;
    ASSERT_EQ(Create(s), S_OK);
    EXPECT_EQ(m_Backend->Count(GfxCall::SetDisplayMode), 0u);
    EXPECT_EQ(m_Backend->Count(GfxCall::EnumerateDisplayModes), 0u) << "no mode list in a window";
    EXPECT_EQ(m_Device->GetSettings()->nBuffers, 2u);
    const std::vector<GfxRecord> levels = m_Backend->Find(GfxCall::SetCooperativeLevel);
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels[0].state, uint32_t(GfxCooperation::Normal));
    EXPECT_EQ(m_Device->m_pClipper, m_Window);
}

// Each failing step shows its box, undoes what it made, and leaves nothing live.
struct StepFailure
{
    const char* name;
    GfxCall call;
    // The result can decide which box appears: out of video memory while making the colour buffers
    // has a text and caption of its own, apart from those of the failed step.
    GfxResult result;
    const char* text;
    const char* caption;
    // Empty for the steps before the display mode is touched, where giving back an opened driver
    // is all there is to undo; that is checked for all cases alike.
    std::vector<GfxCall> undo;  // calls that must follow the failure
};

// gtest finds this function through the argument type and prints the name of a case where it would
// otherwise dump the bytes of the struct.
void PrintTo(const StepFailure& failure, std::ostream* os)
{
    *os << failure.name;
}

// Each parameter runs as a test of its own with a new window and backend, so a failure injected
// for one step cannot reach the next.
class D3DDeviceStepTest : public D3DDeviceTest, public ::testing::WithParamInterface<StepFailure>
{
};

TEST_P(D3DDeviceStepTest, FailingStepIsReportedAndUndone)
{
    const StepFailure& c = GetParam();
    LogCapture log;
    m_Backend->FailNext(c.call, c.result);
    EXPECT_EQ(Create(Settings()), E_FAIL);
    EXPECT_FALSE(m_Device->IsLive());
    EXPECT_EQ(m_Device->GetDirectDraw(), nullptr) << "nothing live stays behind";
    EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth) << "a failed creation pops its control word";
    // The added newline ties the text to the end of a logged line, so a longer message that merely
    // begins with it is not counted.
    EXPECT_EQ(log.Count(std::string(c.text) + "\n"), 1) << log.Text();
    EXPECT_EQ(log.Count(std::string(c.caption) + "\n"), 1) << log.Text();
    for (GfxCall undo : c.undo)
        EXPECT_GE(m_Backend->Count(undo), 1u) << gfx_CallName(undo);
    // Failed openings are recorded too, with their result, so only the successful ones are
    // counted. In the OpenDriver case this gives 0 and no release is expected; in the other cases
    // the releases must match the openings.
    size_t opened = 0;
    for (const GfxRecord& r : m_Backend->Find(GfxCall::OpenDriver))
        opened += gfx_Succeeded(r.result) ? 1 : 0;
    EXPECT_EQ(m_Backend->Count(GfxCall::ReleaseDriver), opened) << "an opened driver is always given back";
}

// Caption for the steps from opening the driver to listing its devices. The later steps report
// under kDeviceBox.
const char* const kDriverBox = "TRenderDevice_D3D::EnumCreateDriver";
const char* const kDeviceBox = "TRenderDevice_D3D::EnumCreateDevice";

// The cases follow the order of the creation steps, and the undo lists grow with the progress
// made. A failing depth buffer shows two boxes, one from the inner function and one from the step,
// so DepthOther and DepthStep inject the same failure and look for one box each. The lambda turns
// the name field into the test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, D3DDeviceStepTest,
    ::testing::Values(
        StepFailure{"OpenDriver", GfxCall::OpenDriver, GfxResult::Failed, "FAILED: DirectDrawCreateEx", kDriverBox, {}},
        StepFailure{"Identifier", GfxCall::GetIdentifier, GfxResult::Failed, "FAILED: IDirectDraw7->GetDeviceIdentifier",
                    kDriverBox, {}},
        StepFailure{"Caps", GfxCall::GetDriverCaps, GfxResult::Failed, "FAILED: IDirectDraw7->GetCaps", kDriverBox, {}},
        StepFailure{"Devices", GfxCall::EnumerateDevices, GfxResult::Failed, "FAILED: IDirect3D7->EnumDevices",
                    kDriverBox, {}},
        StepFailure{"DepthList", GfxCall::EnumerateDepthFormats, GfxResult::Failed, "FAILED: QueryDepthBufferFormats",
                    kDeviceBox, {}},
        StepFailure{"ModeList", GfxCall::EnumerateDisplayModes, GfxResult::Failed, "FAILED: QueryDisplayModes",
                    kDeviceBox, {}},
        StepFailure{"Mode", GfxCall::SetDisplayMode, GfxResult::Failed, "FAILED: SetDisplayMode", kDeviceBox,
                    {GfxCall::SetCooperativeLevel}},
        StepFailure{"ColourBuffers", GfxCall::CreateColourBuffers, GfxResult::OutOfVideoMemory,
                    "FAILED: m_pDirectDraw7->CreateSurface", "CreateColourBuffers Error",
                    {GfxCall::RestoreDisplayMode}},
        StepFailure{"ColourBuffersStep", GfxCall::CreateColourBuffers, GfxResult::Failed, "FAILED: CreateColourBuffers",
                    kDeviceBox, {GfxCall::RestoreDisplayMode}},
        StepFailure{"DepthMemory", GfxCall::CreateDepthBuffer, GfxResult::OutOfVideoMemory,
                    "FAILED(OUTOFVIDEOMEMORY): m_pDirectDraw7->CreateSurface", "CreateDepthBuffer Error",
                    {GfxCall::ReleaseColourBuffers, GfxCall::RestoreDisplayMode}},
        StepFailure{"DepthOther", GfxCall::CreateDepthBuffer, GfxResult::Failed, "FAILED(0x88760001): CreateDepthBuffer",
                    "CreateDepthBuffer Error", {GfxCall::ReleaseColourBuffers}},
        StepFailure{"DepthStep", GfxCall::CreateDepthBuffer, GfxResult::Failed, "FAILED: CreateDepthBuffer", kDeviceBox,
                    {GfxCall::ReleaseColourBuffers}},
        StepFailure{"Device", GfxCall::CreateDevice, GfxResult::Failed, "FAILED: Create3DDevice", kDeviceBox,
                    {GfxCall::ReleaseDepthBuffer, GfxCall::ReleaseColourBuffers, GfxCall::RestoreDisplayMode}},
        StepFailure{"TextureList", GfxCall::EnumerateTextureFormats, GfxResult::Failed, "FAILED: QueryTextureFormats",
                    kDeviceBox,
                    {GfxCall::ReleaseDevice, GfxCall::ReleaseDepthBuffer, GfxCall::ReleaseColourBuffers,
                     GfxCall::RestoreDisplayMode}}),
    [](const ::testing::TestParamInfo<StepFailure>& info) { return std::string(info.param.name); });

// Failures that come from what the hardware offers rather than from a failing call.
TEST_F(D3DDeviceTest, HardwareThatCannotServeTheSettingsFailsAtTheRightStep)
{
    struct Case
    {
        const char* name;
        // Changes the machine, the settings or both before Create. The lambdas in the table
        // capture nothing, which is what lets them convert to a plain function pointer.
        void (*configure)(GfxFakeConfig& config, TDeviceSettings& s);
        const char* text;
    };
    // No backend call is made to fail here; the request and the offer do not meet. For example,
    // the settings ask for 16-bit depth without stencil, and a list holding only 24-bit depth with
    // 8 stencil bits does not serve it.
    const Case cases[] = {
        {"mode not offered", [](GfxFakeConfig&, TDeviceSettings& s) { s.mode = TDisplayMode{333, 222, 16, 0}; },
         "FAILED: FindDisplayMode"},
        {"depth formats all with stencil",
         [](GfxFakeConfig& c, TDeviceSettings&) { c.drivers[0].devices[0].depthFormats = {{24, 8}}; },
         "FAILED: FindDepthBufferFormat"},
        {"no texture format with alpha",
         [](GfxFakeConfig& c, TDeviceSettings&) { c.drivers[0].devices[0].textureFormats = {GfxFormat::R5G6B5}; },
         "FAILED: IntegrityCheck"},
        {"no filters",
         [](GfxFakeConfig& c, TDeviceSettings&) {
             // Point, linear and anisotropic go off for minifying and magnifying, and point and
             // linear between mip levels, so the device is left without a filter of any kind.
             GfxDeviceCaps& k = c.drivers[0].devices[0].desc.caps;
             k.minFilterPoint = k.minFilterLinear = k.minFilterAnisotropic = false;
             k.magFilterPoint = k.magFilterLinear = k.magFilterAnisotropic = false;
             k.mipFilterPoint = k.mipFilterLinear = false;
         },
         "FAILED: IntegrityCheck"},
        {"neither alpha test nor colour key",
         [](GfxFakeConfig& c, TDeviceSettings&) {
             // Either method would do for transparent textures. With neither there is no default
             // to choose, the same rule that the preference-list test below checks without a
             // backend.
             c.drivers[0].devices[0].desc.caps.alphaCompareGreaterEqual = false;
             c.drivers[0].devices[0].desc.caps.textureColourKey = false;
         },
         "FAILED: SetDefaultOptions"},
        {"8-bit desktop in a window",
         [](GfxFakeConfig& c, TDeviceSettings& s) {
             // In a window the desktop's depth counts and not the 16 bits of s.mode, so changing
             // the desktop is enough to make the request fail.
             c.drivers[0].desktop.bits = 8;
             s.bFullScreen = 0;
         },
         "FAILED: Invalid desktop bit depth for windowed rendering"},
        {"device that cannot draw at the desktop depth",
         [](GfxFakeConfig& c, TDeviceSettings& s) {
             // The fake desktop is 32 bits deep, so a device that cannot draw at 32 bits is of no
             // use in a window. The box is the same as for an unusable desktop.
             c.drivers[0].devices[0].desc.caps.renders32 = false;
             s.bFullScreen = 0;
         },
         "FAILED: Invalid desktop bit depth for windowed rendering"},
        {"single buffer full screen", [](GfxFakeConfig&, TDeviceSettings& s) { s.nBuffers = 1; },
         "FAILED: m_pFrontBuffer->GetAttachedSurface"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GfxFakeConfig saved = m_Backend->Config();
        // Built before configure runs, which then overwrites single fields such as the mode or the
        // full-screen flag.
        TDeviceSettings s = Settings();
        c.configure(m_Backend->Config(), s);
        LogCapture log;
        EXPECT_EQ(Create(s), E_FAIL);
        EXPECT_FALSE(m_Device->IsLive());
        EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth);
        EXPECT_EQ(log.Count(std::string(c.text) + "\n"), 1) << log.Text();
        // The backend is shared by all cases of this test, so the machine must be whole again
        // before the next one.
        m_Backend->Config() = saved;
    }
}

TEST_F(D3DDeviceTest, UnknownDriverOrDeviceFailsWithoutABox)
{
    LogCapture log;
    TDeviceSettings s = Settings();
    // One flipped bit names a driver that the machine does not have. The driver list is searched
    // before anything is opened, so no OpenDriver is recorded.
    s.driverGuid.Data1 ^= 1;
    EXPECT_EQ(Create(s), E_FAIL);
    EXPECT_EQ(m_Backend->Count(GfxCall::OpenDriver), 0u);

    s = Settings();
    // Changing the last byte shows that the guid is compared to its end. Devices are looked up
    // after the driver is open, so this failure has a driver to give back; the first attempt had
    // none, which is why the count below is 1.
    s.deviceGuid.Data4[7] ^= 1;
    EXPECT_EQ(Create(s), E_FAIL);
    EXPECT_EQ(m_Device->GetDirectDraw(), nullptr);
    EXPECT_EQ(m_Backend->Count(GfxCall::ReleaseDriver), 1u) << "the opened driver is given back";
    EXPECT_EQ(log.Count("Message Box"), 0);
    EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth);
}

TEST_F(D3DDeviceTest, CapabilitySummaryFollowsTheHardware)
{
    // A device with separate texture memories and transform and lighting, on a driver that cannot
    // render in a window.
    Driver().caps.canRenderWindowed = false;
    // A reference into the live configuration, so the changes must all be in place before Create
    // reads them.
    GfxDeviceCaps& k = FakeDevice().desc.caps;
    k.hardwareTransformAndLight = true;
    k.separateTextureMemories = true;
    k.antiAliasSortIndependent = true;
    k.fogRange = true;
    k.fogW = false;
    k.fogZ = true;
    k.texturePow2Only = true;
    k.textureSquareOnly = true;
    k.anisotropy = false;
    k.mipLodBias = false;
    k.minFilterAnisotropic = k.magFilterAnisotropic = false;
    ASSERT_EQ(Create(Settings(false)), S_OK);
    const TDeviceCaps& c = *m_Device->GetCaps();
    // This is 0x1 | 0x2. Transform and lighting adds 0x2, and 0x4 is missing because the driver
    // cannot render in a window; the standard device gives 0x5.
    EXPECT_EQ(c.deviceFlags, 0x3u);
    EXPECT_EQ(m_Device->GetSettings()->bFullScreen, 1) << "a device that cannot draw windowed is full screen";
    // Against 0x2D for the standard device, 0x20 has gone with fogW, and 0x02, 0x10 and 0x40 have
    // come with the sort-independent anti-aliasing, range fog and Z fog switched on above.
    EXPECT_EQ(c.rasterFlags, 0x1u | 0x2 | 0x4 | 0x8 | 0x10 | 0x40);
    EXPECT_EQ(c.textureUnits, 1u) << "separate texture memories draw one texture a pass";
    // The bits 0x2 and 0x4 are new against the standard 0xD9 and come from the power-of-two and
    // square restrictions; 0x8 and 0x10 are the two transparency methods, which this device still
    // offers.
    EXPECT_EQ(c.textureFlags, 0x2u | 0x4 | 0x8 | 0x10);
    // The standard 7 without the anisotropic bit 0x4 leaves point and linear.
    EXPECT_EQ(c.minFilterFlags, 3u);
    // No pixel fog without W-based fog: only vertex fog by default.
    EXPECT_EQ(m_Device->GetSettings()->renderFlags, 0x1u | 0x8);
}

TEST_F(D3DDeviceTest, SeparateTextureMemoriesKeepModesUpTo800Wide)
{
    FakeDevice().desc.caps.separateTextureMemories = true;
    FakeDevice().desc.caps.renders16 = false;
    // Settings() asks for 640 x 480 x 16. Modes are filtered by what the device can draw, so the
    // lookup finds no such mode although the display has one.
    ASSERT_EQ(Create(Settings()), E_FAIL) << "no 16-bit mode is listed for a device that cannot draw at 16 bits";
    TDeviceSettings s = Settings();
    // 800 is the widest mode that is kept, so this request sits exactly on the limit.
    s.mode = TDisplayMode{800, 600, 32, 0};
    ASSERT_EQ(Create(s), S_OK);
    // An empty list would let the loop below pass without looking at a single mode.
    EXPECT_GT(m_Device->GetDisplayModeCount(), 0u);
    for (uint32_t i = 0; i < m_Device->GetDisplayModeCount(); ++i)
    {
        EXPECT_LE(m_Device->GetDisplayMode(i)->width, 800u);
        EXPECT_EQ(m_Device->GetDisplayMode(i)->bits, 32u);
    }
    EXPECT_EQ(m_Device->FindDisplayMode(TDisplayMode{1024, 768, 32, 0}), -1);
}

TEST_F(D3DDeviceTest, DisplayModeChangesAndRestore)
{
    ASSERT_EQ(Create(Settings()), S_OK);
    TRenderDevice_D3D& d = *m_Device;
    // SetDisplayMode takes a position in the device's own mode list. A missing mode would give -1,
    // which the cast turns into an index far past the list, and the calls below would then be
    // refused.
    const uint32_t mode = uint32_t(d.FindDisplayMode(TDisplayMode{800, 600, 32, 0}));

    // Exclusive mode already held is not an error.
    m_Backend->ClearRecords();
    m_Backend->FailNext(GfxCall::SetCooperativeLevel, GfxResult::ExclusiveModeAlreadySet);
    EXPECT_EQ(d.SetDisplayMode(mode), S_OK);
    ASSERT_EQ(m_Backend->Find(GfxCall::SetDisplayMode).size(), 1u);
    EXPECT_EQ(m_Backend->Find(GfxCall::SetDisplayMode)[0].mode.width, 800u);

    // A refused mode falls back to the normal level.
    m_Backend->ClearRecords();
    m_Backend->FailNext(GfxCall::SetDisplayMode, GfxResult::Failed);
    EXPECT_LT(d.SetDisplayMode(mode), 0);
    const std::vector<GfxRecord> levels = m_Backend->Find(GfxCall::SetCooperativeLevel);
    // The first record is the attempt to take the full-screen level, the second the fall-back.
    // Without the second the window would keep a level taken for a mode that was never set.
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[1].state, uint32_t(GfxCooperation::Normal));

    EXPECT_LT(d.SetDisplayMode(d.GetDisplayModeCount()), 0) << "an index past the list is refused";

    // Clearing the flag by hand makes the live device look windowed, and a mode change is then
    // refused with -1. The flag goes back to 1 so that the calls below and the release see a
    // full-screen device again.
    d.GetSettings()->bFullScreen = 0;
    EXPECT_EQ(d.SetDisplayMode(mode), -1);
    d.GetSettings()->bFullScreen = 1;

    m_Backend->ClearRecords();
    EXPECT_EQ(d.RestoreDisplayMode(), S_OK);
    EXPECT_EQ(m_Backend->Count(GfxCall::RestoreDisplayMode), 1u);

    d.GetSettings()->hWnd = nullptr;
    EXPECT_LT(d.SetDisplayMode(mode), 0) << "no window, no mode change";
    // The window goes back in so that the release in TearDown works with the settings the device
    // was created from.
    d.GetSettings()->hWnd = m_Window;
}

// --- Default options ----------------------------------------------------------------------------

TEST(D3DDeviceDefaults, PreferenceListsChooseTheFormats)
{
    // The bits per pixel sit in the top byte of a format's kind, so k16 is 0x10000000.
    constexpr uint32_t k16 = 16u << 24, k32 = 32u << 24;
    struct Case
    {
        const char* name;
        std::vector<TTextureFormat> formats;
        uint32_t textureCaps;
        HRESULT result;
        int32_t opaque, translucent, transparent, bump;
        uint32_t transparency;  // settings textureFlags & 0x18
    };
    // The expected numbers are positions in each case's own list. When no preferred format is
    // present, the first of a kind is taken: with bump, 4-4-4 and 2-8-8-8 the opaque choice is 1,
    // as position 0 is a bump format, and translucent and transparent are both 2. With a colour
    // key alone the transparent format needs no alpha and equals the opaque one. A palette with
    // alpha serves as both translucent and transparent.
    const Case cases[] = {
        {"5-5-5 and 4-4-4-4 with alpha test",
         {Format(k16, 0x00050505), Format(k16 | 1, 0x04040404)}, TEXCAP_ALPHATEST | TEXCAP_COLOURKEY, S_OK, 0, 1, 1, -1,
         TEXCAP_ALPHATEST},
        {"colour key only: transparent is opaque",
         {Format(k32 | 1, 0x08080808), Format(k16, 0x00050605)}, TEXCAP_COLOURKEY, S_OK, 1, 0, 1, -1, TEXCAP_COLOURKEY},
        {"no key matches: the first formats of each kind",
         {Format(k16 | 4, 0x00050506), Format(k16, 0x00040404), Format(k32 | 1, 0x02080808)}, TEXCAP_ALPHATEST, S_OK,
         1, 2, 2, -1, TEXCAP_ALPHATEST},
        {"palettized with alpha palette",
         {Format((8u << 24) | 3, 0), Format(k16, 0x00050605)}, TEXCAP_ALPHATEST, S_OK, 1, 0, 0, -1, TEXCAP_ALPHATEST},
        {"bump formats with the bump capability",
         {Format(k16, 0x00050605), Format(k16 | 1, 0x04040404), Format(k16 | 4, 0x00050506)},
         TEXCAP_ALPHATEST | TEXCAP_BUMPENV, S_OK, 0, 1, 1, 2, TEXCAP_ALPHATEST},
        {"bump formats without the capability",
         {Format(k16, 0x00050605), Format(k16 | 1, 0x04040404), Format(k16 | 4, 0x00080800)}, TEXCAP_ALPHATEST, S_OK, 0,
         1, 1, -1, TEXCAP_ALPHATEST},
        {"neither transparency method", {Format(k16, 0x00050605), Format(k16 | 1, 0x04040404)}, 0, E_FAIL, 7, 7, 7, 7, 0},
        {"no alpha format", {Format(k16, 0x00050605)}, TEXCAP_ALPHATEST, E_FAIL, 7, 7, 7, 7, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The device is not created. SetDefaultOptions works from the format list and the
        // capability flags, so filling these by hand is enough and no backend is needed.
        TRenderDevice_D3D d;
        for (const TTextureFormat& f : c.formats)
            d.m_TextureFormats.Append(f);
        // The bias bit is added to each case to see it carried into the settings. The bump bit
        // must not be carried over, even where the device offers it and a bump format is chosen.
        d.m_Caps.textureFlags = c.textureCaps | TEXCAP_LODBIAS;
        d.m_Caps.rasterFlags = RASTERCAP_DITHER | RASTERCAP_VERTEXFOG;
        // The different sets show how a filter is chosen: point alone gives 1, point together with
        // linear gives 2.
        d.m_Caps.minFilterFlags = FILTERCAP_POINT;
        d.m_Caps.magFilterFlags = FILTERCAP_POINT | FILTERCAP_LINEAR;
        d.m_Caps.mipFilterFlags = FILTERCAP_POINT;
        TDeviceSettings& s = *d.GetSettings();
        // 7 lies past the end of each list above, so finding it afterwards means that the field
        // was not touched. The quality of 3 works the same way, since a successful choice resets
        // it to 0.
        s.opaqueFormat = s.translucentFormat = s.transparentFormat = s.bumpFormat = 7;
        s.textureQuality = 3;
        ASSERT_EQ(d.SetDefaultOptions(), c.result);
        EXPECT_EQ(s.opaqueFormat, c.opaque);
        EXPECT_EQ(s.translucentFormat, c.translucent);
        EXPECT_EQ(s.transparentFormat, c.transparent);
        EXPECT_EQ(s.bumpFormat, c.bump);
        if (c.result != S_OK)
        {
            EXPECT_EQ(s.textureQuality, 3u) << "a failed choice leaves the settings alone";
            continue;
        }
        EXPECT_EQ(s.textureFlags & 0x18, c.transparency);
        EXPECT_EQ(s.textureFlags & TEXCAP_BUMPENV, 0u);
        EXPECT_EQ(s.textureFlags & TEXCAP_LODBIAS, TEXCAP_LODBIAS);
        EXPECT_EQ(s.renderFlags, RENDERSET_DITHER | RENDERSET_VERTEXFOG);
        EXPECT_EQ(s.minFilter, 1u);
        EXPECT_EQ(s.magFilter, 2u);
        EXPECT_EQ(s.mipFilter, 1u);
        EXPECT_EQ(s.textureQuality, 0u);
    }
}

TEST(D3DDeviceDefaults, TextureFormatRecordsFromPixelFormats)
{
    auto rgb = [](uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        TPixelFormat pf{};
        pf.flags = PIXFMT_RGB | flags;
        pf.bitCount = bits;
        pf.redMask = r;
        pf.greenMask = g;
        pf.blueMask = b;
        pf.alphaMask = a;
        return pf;
    };
    // Bump formats use the same mask fields as colours: du goes into red, dv into green and
    // luminance into blue, while the alpha mask stays 0.
    auto other = [](uint32_t flags, uint32_t bits, uint32_t fourCC, uint32_t du, uint32_t dv, uint32_t l) {
        TPixelFormat pf{};
        pf.flags = flags;
        pf.bitCount = bits;
        pf.fourCC = fourCC;
        pf.redMask = du;
        pf.greenMask = dv;
        pf.blueMask = l;
        return pf;
    };
    // The first letter goes into the lowest byte, so this code is 0x31545844.
    const uint32_t dxt1 = 'D' | 'X' << 8 | 'T' << 16 | uint32_t('1') << 24;
    const uint32_t dxt5 = 'D' | 'X' << 8 | 'T' << 16 | uint32_t('5') << 24;
    struct Case
    {
        const char* name;
        TPixelFormat pf;
        // The first two say what the device supports: a palette with alpha and bump formats are
        // each tried with their ability on. The last is the expected answer of MakeTextureFormat.
        bool alphaPalette, bumpOps, kept;
        uint32_t kind, channels;
    };
    // Each channel count is the number of bits set in its mask: 0xF800, 0x7E0 and 0x1F give 5, 6
    // and 5, so 0x00050605, and the luminance bump masks give 5, 5 and 6, so 0x00050506. kind is
    // put together from parts: 8 bits, palette 0x2 and alpha 0x1 make 0x08000003. For the
    // compressed formats the channels value is the four-character code itself.
    const Case cases[] = {
        {"RGB 5-6-5", rgb(0, 16, 0xF800, 0x7E0, 0x1F, 0), false, false, true, 0x10000000, 0x00050605},
        {"ARGB 1-5-5-5", rgb(PIXFMT_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), false, false, true, 0x10000001,
         0x01050505},
        {"palette", rgb(PIXFMT_PALETTEINDEXED8, 8, 0, 0, 0, 0), false, false, true, 0x08000002, 0},
        {"palette with alpha", rgb(PIXFMT_PALETTEINDEXED8 | PIXFMT_ALPHAPIXELS, 8, 0, 0, 0, 0xFF), true, false, true,
         0x08000003, 0},
        {"4-bit palette", rgb(PIXFMT_PALETTEINDEXED4, 4, 0, 0, 0, 0), true, false, false, 0, 0},
        {"DXT1", other(PIXFMT_FOURCC, 0, dxt1, 0, 0, 0), false, false, true, 0x08, dxt1},
        {"DXT5", other(PIXFMT_FOURCC, 0, dxt5, 0, 0, 0), false, false, true, 0x80, dxt5},
        {"other code", other(PIXFMT_FOURCC, 0, 0x32595559, 0, 0, 0), false, false, false, 0, 0},
        {"bump", other(PIXFMT_BUMPDUDV, 16, 0, 0xFF, 0xFF00, 0), false, true, true, 0x10000004, 0x00080800},
        {"bump luminance", other(PIXFMT_BUMPDUDV | PIXFMT_BUMPLUMINANCE, 16, 0, 0x1F, 0x3E0, 0xFC00), false, true, true,
         0x10000004, 0x00050506},
        {"bump without bump operations", other(PIXFMT_BUMPDUDV, 16, 0, 0xFF, 0xFF00, 0), false, false, false, 0, 0},
        {"depth", other(PIXFMT_ZBUFFER, 16, 0, 0, 0, 0), false, true, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TTextureFormat f;
        ASSERT_EQ(TRenderDevice_D3D::MakeTextureFormat(c.pf, c.alphaPalette, c.bumpOps, f), c.kept);
        // A refused format has no record to compare, so the zeros given for it in the table are
        // not looked at.
        if (!c.kept)
            continue;
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.channels, c.channels);
    }
}

// --- Profile block --------------------------------------------------------------------------------

TEST_F(D3DDeviceTest, ProfileBlockRoundTrip)
{
    TDeviceSettings s = Settings();
    ASSERT_EQ(Create(s), S_OK);
    TRenderDevice_D3D& d = *m_Device;
    // The vendor forms the upper half and the device the lower half of the chipset id, so these
    // two come back below as 0x10de0020.
    d.m_PciVendorId = 0x10de;
    d.m_PciDeviceId = 0x0020;
    // -0.75 is exact in binary and short in decimal, so it survives the text form and can be
    // compared for equality.
    d.GetSettings()->lodBias = -0.75f;
    d.GetSettings()->bumpFormat = -1;
    d.GetSettings()->driverGuid = TGuid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    d.m_DeviceName[0] = '\0';  // an empty text must not shift the fields after it

    FILE* file = TempFile();
    ASSERT_EQ(d.SaveDescription(file), S_OK);
    const std::string text = FileText(file);
    // The guid is written as four 32-bit words in hex without leading zeros, taken from memory in
    // little-endian order. 0x0506 and 0x0708 share the second word as 7080506, and the bytes 9,
    // 10, 11, 12 become c0b0a09.
    EXPECT_NE(text.find("\n1020304,7080506,c0b0a09,100f0e0d\n"), std::string::npos) << text;
    // The four format choices in the order bump, opaque, translucent, transparent. A bump choice
    // of -1 is written as ffffffff and must read back as -1.
    EXPECT_NE(text.find("\nffffffff,0,3,2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n1,-0.75\n"), std::string::npos) << text;

    std::rewind(file);
    TRenderDevice_D3D loaded;
    ASSERT_EQ(loaded.LoadDescription(file), S_OK);
    std::fclose(file);
    EXPECT_STREQ(loaded.GetDriverName(), d.GetDriverName());
    EXPECT_STREQ(loaded.GetDriverDescription(), d.GetDriverDescription());
    EXPECT_STREQ(loaded.GetDeviceName(), "");
    EXPECT_STREQ(loaded.GetDeviceDescription(), d.GetDeviceDescription());
    EXPECT_EQ(loaded.GetDeviceId(), d.GetDeviceId());
    EXPECT_EQ(loaded.GetChipsetId(), 0x10de0020u);
    // Compared byte by byte, so a capability with a non-zero value that was left out of the block
    // would show up here.
    EXPECT_EQ(std::memcmp(loaded.GetCaps(), d.GetCaps(), sizeof(TDeviceCaps)), 0);
    EXPECT_EQ(loaded.GetSettings()->bumpFormat, -1);
    EXPECT_EQ(loaded.GetSettings()->lodBias, -0.75f);
    EXPECT_TRUE(GuidEqual(loaded.GetSettings()->driverGuid, d.GetSettings()->driverGuid));
    EXPECT_TRUE(GuidEqual(loaded.GetSettings()->deviceGuid, d.GetSettings()->deviceGuid));
    ASSERT_EQ(loaded.GetTextureFormatCount(), d.GetTextureFormatCount());
    // ARGB 4-4-4-4 is at position 3, as in the created device. The saved choices are positions, so
    // the list must come back in the same order.
    EXPECT_EQ(loaded.FindTextureFormat(0x10000001, 0x04040404, 0), 3);
    EXPECT_EQ(loaded.GetDisplayModeCount(), d.GetDisplayModeCount());
    EXPECT_EQ(loaded.FindDepthBufferFormat(24, 8), 2);

    FILE* again = TempFile();
    ASSERT_EQ(loaded.SaveDescription(again), S_OK);
    EXPECT_EQ(FileText(again), text) << "what was read writes back the same";
    std::fclose(again);
}

TEST_F(D3DDeviceTest, DamagedProfileBlockIsRefusedWhole)
{
    ASSERT_EQ(Create(Settings()), S_OK);
    FILE* file = TempFile();
    ASSERT_EQ(m_Device->SaveDescription(file), S_OK);
    const std::string text = FileText(file);
    std::fclose(file);

    std::vector<std::string> lines;
    // The text must end with a newline. Otherwise the search would give npos, end + 1 would wrap
    // round to 0 and the loop would start over without end.
    for (size_t at = 0; at < text.size();)
    {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // Rebuilds the block with the lines from "from" up to but not including "to" replaced by the
    // inserted text, which must bring its own newline. join(12, 13, "1,2\n") swaps a single line,
    // and an empty insert simply cuts.
    auto join = [&](size_t from, size_t to, const std::string& insert) {
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            if (i == from)
                out += insert;
            if (i < from || i >= to)
                out += lines[i] + "\n";
        }
        return out;
    };
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Positions count from 0. The four names come first, so cutting from 4 keeps just those, and
    // 17 + 1 + 3 is 21, where the number of texture formats stands.
    const Case cases[] = {
        {"empty", ""},
        {"cut after the names", join(4, lines.size(), "")},
        {"cut in the mode list", join(lines.size() - 12, lines.size(), "")},
        {"last line missing", join(lines.size() - 1, lines.size(), "")},
        {"caps line with two of three", join(12, 13, "1,2\n")},
        {"word for a number", join(17, 18, "many\n")},
        {"huge texture format count", join(17 + 1 + 3, 17 + 1 + 3 + 1, "1000000\n")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRenderDevice_D3D d;
        // Values set beforehand tell a load that takes nothing from one that fills in fields until
        // it meets the damage.
        d.m_DriverId = 0x1234;
        d.GetSettings()->textureQuality = 2;
        FILE* f = TextFile(c.text);
        EXPECT_EQ(d.LoadDescription(f), E_PROFILE_DAMAGED);
        std::fclose(f);
        EXPECT_EQ(d.m_DriverId, 0x1234u) << "nothing of a damaged block is taken";
        EXPECT_EQ(d.GetSettings()->textureQuality, 2u);
        EXPECT_EQ(d.GetTextureFormatCount(), 0u);
    }
}

TEST_F(D3DDeviceTest, StoredFormatChoicesTheDeviceLacksAreReplaced)
{
    LogCapture log;
    TDeviceSettings s = Settings();
    s.opaqueFormat = 9;        // from a profile made on other hardware
    s.translucentFormat = -1;  // a preset that found no format
    // A valid position that is not the default, which would be 2. Getting 1 back therefore shows
    // that the choice was kept and not made anew.
    s.transparentFormat = 1;
    s.bumpFormat = 9;
    s.textureQuality = 2;
    // The default flags of this device would be 0xD1, so the colour key coming back alone shows
    // that the replacement did not touch the flags.
    s.textureFlags = TEXCAP_COLOURKEY;
    ASSERT_EQ(Create(s), S_OK);
    const TDeviceSettings& got = *m_Device->GetSettings();
    EXPECT_EQ(got.opaqueFormat, 0);
    EXPECT_EQ(got.translucentFormat, 3);
    EXPECT_EQ(got.transparentFormat, 1) << "a valid choice stays";
    EXPECT_EQ(got.bumpFormat, -1);
    EXPECT_EQ(got.textureQuality, 2u) << "the other options stay as chosen";
    EXPECT_EQ(got.textureFlags, TEXCAP_COLOURKEY);
    // One message covers the three replaced choices: opaque, translucent and bump.
    EXPECT_EQ(log.Count("replaced by its defaults"), 1);
}

// --- The real headless GL context -----------------------------------------------------------------

class D3DDeviceGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rapitest::KeepVideoRunning();
        // Null puts the real backend in use in place of a fake one.
        gfx_SetBackend(nullptr);
        m_Window = wnd_Create("gl device test", 640, 480, WND_HIDDEN);
        ASSERT_NE(m_Window, nullptr) << wnd_GetLastError();
    }
    void TearDown() override { wnd_Destroy(m_Window); }

    WndWindow* m_Window = nullptr;
};

TEST_F(D3DDeviceGLTest, CreatesWindowedAndFullScreenOnTheGLDevice)
{
    // The settings must name a driver and a device by guid, so both guids are asked from the
    // backend before the device under test is made.
    std::vector<GfxDriverDesc> drivers;
    ASSERT_TRUE(gfx_Succeeded(gfx_Backend().EnumerateDrivers(drivers)));
    ASSERT_EQ(drivers.size(), 1u);
    GfxResult result;
    std::unique_ptr<GfxDriver> driver = gfx_Backend().OpenDriver(drivers[0].guid, result);
    ASSERT_TRUE(driver);
    std::vector<GfxDeviceDesc> devices;
    ASSERT_TRUE(gfx_Succeeded(driver->EnumerateDevices(devices)));
    ASSERT_EQ(devices.size(), 1u) << gfx_GetLastErrorText();
    // The driver opened for this query is closed before the device under test opens it again.
    driver.reset();

    LogCapture log;
    const int depth = fpu_GetStackDepth();
    for (const bool fullScreen : {false, true})
    {
        SCOPED_TRACE(fullScreen ? "full screen" : "windowed");
        TDeviceSettings s{};
        s.hWnd = m_Window;
        s.bFullScreen = fullScreen;
        s.nBuffers = 2;
        s.mode = TDisplayMode{640, 480, 16, 0};
        s.depthBits = 16;
        s.opaqueFormat = -1;
        s.driverGuid = GuidFromGfx(drivers[0].guid);
        s.deviceGuid = GuidFromGfx(devices[0].guid);
        TRenderDevice_D3D d;
        ASSERT_EQ(d.Create(s), S_OK) << log.Text();
        ASSERT_TRUE(d.IsLive());
        EXPECT_EQ(d.GetD3DDevice()->GetBackBufferWidth(), 640u);
        EXPECT_EQ(d.GetD3DDevice()->GetBackBufferHeight(), 480u);
        // The mask leaves out 0x4, the bit for rendering in a window, so the check covers hardware
        // rasterising and the absence of transform and lighting.
        EXPECT_EQ(d.GetCaps()->deviceFlags & 0x3, 0x1u) << "the GL device is the default kind";
        EXPECT_EQ(d.GetTextureFormatCount(), 6u);
        EXPECT_GE(d.GetSettings()->opaqueFormat, 0);
        EXPECT_GE(d.GetSettings()->transparentFormat, 0);
        EXPECT_STRNE(d.GetDeviceName(), "");
        // The fixture's Releaser does not hold this device, so the release and the pop are done by
        // hand in each round. Without the pop the depth compared after the loop would be off by
        // one for each device.
        d.Release();
        fpu_PopControlWord();
        EXPECT_FALSE(d.IsLive());
    }
    EXPECT_EQ(fpu_GetStackDepth(), depth);
    EXPECT_EQ(log.Count("Message Box"), 0) << log.Text();
}
}  // namespace
