// Render APIs: profiling the devices of a machine, the hardware signature, the profile blocks,
// creating live devices and renderers, and the settings-page slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/foundation/GameSwitches.h"
#include "RenderApiTestUtil.h"
#include "library/render/TRender.h"
#include "platform/window/Window.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"

namespace
{
using namespace rapitest;

// Runs the hardware and software render APIs on a fake machine whose drivers, devices and failures
// the tests set up, then on the real GL context. A test changes the fake configuration, lets
// Enumerate profile it, and checks the device list, selection and signature, which then feed
// SaveProfile, LoadProfile, CreateDevice and CreateRenderer. The configuration must be changed
// before Enumerate reads it, and a profile loads only while the machine still gives the signature
// stored in it. The settings-page and software tests plug recording hooks into global pointers for
// one scope. A live device holds a pushed control word until DestroyDevice.
class RenderAPITest : public FakeMachine
{
protected:
    // One driver with a transform-and-lighting device, a plain hardware device and a device that
    // does not rasterise in hardware, in that order.
    void ThreeDevices()
    {
        Driver().devices = {DeviceConfig("TnL", true, true), DeviceConfig("HAL", true, false),
                            DeviceConfig("Emulation", false, false)};
    }
    // Works the signature out independently of the API, by XOR over the devices of each driver,
    // profiled or not. The driver's fold goes in once per device, so it survives an odd number of
    // devices and cancels for an even one: ThreeDevices gives TnL ^ HAL ^ Emulation ^ driver.
    uint32_t ExpectedSignature()
    {
        uint32_t s = 0;
        for (size_t i = 0; i < Config().drivers.size(); ++i)
            for (const GfxFakeDeviceConfig& d : Driver(i).devices)
                s ^= DeviceFold(d) ^ DriverFold(i);
        return s;
    }
};

TEST_F(RenderAPITest, ProfilingListsHardwareDevicesAndSelectsThePlainOne)
{
    ThreeDevices();
    TRenderAPI_D3D api;
    ASSERT_EQ(api.Enumerate(), S_OK);
    ASSERT_EQ(api.GetDeviceCount(), 2u) << "only hardware-rasterising devices are profiled";
    EXPECT_STREQ(api.GetDevice(0)->GetDeviceName(), "TnL");
    EXPECT_STREQ(api.GetDevice(1)->GetDeviceName(), "HAL");
    // The two values differ in 0x2 alone, which comes from hardwareTransformAndLight. The device
    // without that bit is selected, although index 0 rasterises in hardware too.
    EXPECT_EQ(api.GetDevice(0)->GetCaps()->deviceFlags, 0x7u);
    EXPECT_EQ(api.GetDevice(1)->GetCaps()->deviceFlags, 0x5u);
    EXPECT_EQ(api.GetSelectedDevice(), 1);
    EXPECT_EQ(api.GetDevice(2), nullptr);
    EXPECT_EQ(api.GetDeviceSettings(2), nullptr);
    EXPECT_EQ(api.GetSignature(), ExpectedSignature()) << "every device counts, profiled or not";
    EXPECT_NE(api.GetSignature(), 0u);

    // Each profiled device was created once, full screen at 640 x 480 x 16, under its own window,
    // and is a description afterwards.
    const std::vector<GfxRecord> buffers = m_Backend->Find(GfxCall::CreateColourBuffers);
    // Two records for three devices: Emulation counts in the signature without being created.
    ASSERT_EQ(buffers.size(), 2u);
    for (const GfxRecord& r : buffers)
    {
        EXPECT_EQ(r.width, 640u);
        EXPECT_EQ(r.height, 480u);
        EXPECT_EQ(r.value, 16u);
        EXPECT_EQ(r.state, 1u);
        EXPECT_FALSE(wnd_IsWindow(static_cast<const WndWindow*>(r.object))) << "the profiling window is gone";
    }
    // A null here would make the check above say nothing about a window that has gone.
    EXPECT_NE(buffers[0].object, nullptr);
    for (uint32_t i = 0; i < 2; ++i)
    {
        auto* d = api.GetD3DDevice(i);
        EXPECT_FALSE(d->IsLive());
        EXPECT_EQ(d->GetSettings()->hWnd, nullptr) << "no description keeps the dead profiling window";
        EXPECT_EQ(d->GetSettings()->opaqueFormat, 0) << "profiling chose the default options";
        EXPECT_EQ(d->GetSettings()->mode.width, 640u);
    }
}

// E_FAIL means that nothing could be selected, not that the list is empty: a lone
// transform-and-lighting device is still listed, with a count of 1 and a selection of -1. Of two
// plain devices the first is chosen.
TEST_F(RenderAPITest, DeviceSelectionOutcomes)
{
    struct Case
    {
        const char* name;
        std::vector<GfxFakeDeviceConfig> devices;
        HRESULT result;
        uint32_t count;
        int32_t selected;
    };
    const Case cases[] = {
        {"only transform and lighting", {DeviceConfig("TnL", true, true)}, E_FAIL, 1, -1},
        {"no hardware", {DeviceConfig("Emulation", false, false)}, E_FAIL, 0, -1},
        {"no devices", {}, E_FAIL, 0, -1},
        {"two plain devices", {DeviceConfig("A", true, false), DeviceConfig("B", true, false)}, S_OK, 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Driver().devices = c.devices;
        TRenderAPI_D3D api;
        EXPECT_EQ(api.Enumerate(), c.result);
        EXPECT_EQ(api.GetDeviceCount(), c.count);
        EXPECT_EQ(api.GetSelectedDevice(), c.selected);
    }
}

TEST_F(RenderAPITest, ADriverThatFailsIsSkippedAndTheNextIsProfiled)
{
    // The second driver starts as a copy and gets the driver guid 0x5EC0 and the hardware
    // identifier 0x1D2. The two must differ, because the settings keep the first and the signature
    // folds the second.
    GfxFakeDriverConfig second = Driver();
    second.desc.guid = gfx_GuidFromId(0x5EC0);
    second.desc.name = "second";
    second.identifier.identifier = gfx_GuidFromId(0x1D2);
    second.devices = {DeviceConfig("Second", true, false)};
    Config().drivers.push_back(second);

    TempLog log;
    // The failure is used up by opening the first driver, so the second one opens normally.
    m_Backend->FailNext(GfxCall::OpenDriver, GfxResult::Failed);
    TRenderAPI_D3D api;
    ASSERT_EQ(api.Enumerate(), S_OK);
    ASSERT_EQ(api.GetDeviceCount(), 1u);
    EXPECT_STREQ(api.GetDevice(0)->GetDriverName(), "second");
    EXPECT_EQ(api.GetDevice(0)->GetSettings()->driverGuid.Data1, 0x5EC0u);
    EXPECT_EQ(api.GetSignature(), DeviceFold(second.devices[0]) ^ 0x1D2u) << "the skipped driver adds nothing";
    EXPECT_EQ(log.Count("Message Box"), 0) << "a driver that cannot be opened is skipped silently";
}

TEST_F(RenderAPITest, SignatureFollowsDriversAndDevicesOnly)
{
    // The odd number of devices matters for the last case: with two, the driver's fold would go in
    // twice and cancel, and a replaced identifier would not show in the signature.
    ThreeDevices();
    TRenderAPI_D3D api;
    ASSERT_EQ(api.Enumerate(), S_OK);
    const uint32_t stored = api.GetSignature();
    struct Case
    {
        const char* name;
        void (*change)(GfxFakeConfig& config);
        bool changed;
    };
    const Case cases[] = {
        {"nothing", [](GfxFakeConfig&) {}, false},
        {"desktop mode and refresh", [](GfxFakeConfig& c) { c.drivers[0].desktop = {800, 600, 16, 85}; }, false},
        {"display modes", [](GfxFakeConfig& c) { c.drivers[0].displayModes.resize(1); }, false},
        {"device added", [](GfxFakeConfig& c) { c.drivers[0].devices.push_back(DeviceConfig("New", true, false)); },
         true},
        {"device removed", [](GfxFakeConfig& c) { c.drivers[0].devices.pop_back(); }, true},
        {"driver added",
         [](GfxFakeConfig& c) {
             // The copy keeps only TnL, whose guid is the same as in the first driver. Its fold
             // therefore enters a second time and cancels, while the new identifier's fold enters
             // once, and the result still differs from the stored one.
             GfxFakeDriverConfig d = c.drivers[0];
             d.desc.guid = gfx_GuidFromId(77);
             d.identifier.identifier = gfx_GuidFromId(78);
             d.devices.resize(1);
             c.drivers.push_back(d);
         },
         true},
        {"display hardware replaced",
         [](GfxFakeConfig& c) { c.drivers[0].identifier.identifier = gfx_GuidFromId(0xBEEF); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const GfxFakeConfig saved = Config();
        c.change(Config());
        // ComputeSignature leaves 0 when the machine matches the stored value. Starting at 1 keeps
        // an output that was not written from passing as unchanged.
        uint32_t signature = 1;
        ASSERT_EQ(api.ComputeSignature(stored, signature), S_OK);
        EXPECT_EQ(signature != 0, c.changed);
        // Each case must start from the same three-device machine, or its change would add to the
        // one before.
        Config() = saved;
    }
    // The failure shows in the result alone: the signature is 0 beforehand, the value that also
    // stands for an unchanged machine, so a caller must look at the result first.
    m_Backend->FailNext(GfxCall::EnumerateDrivers, GfxResult::Failed);
    uint32_t signature = 0;
    EXPECT_LT(api.ComputeSignature(stored, signature), 0);
}

TEST_F(RenderAPITest, ProfileBlockRoundTrip)
{
    ThreeDevices();
    TRenderAPI_D3D api;
    ASSERT_EQ(api.Enumerate(), S_OK);
    FILE* file = TempFile();
    ASSERT_EQ(api.SaveProfile(file), S_OK);
    const std::string text = FileText(file);
    char head[64];
    // The block opens with the device count, the selected index, the signature as eight hex digits
    // and a blank line. The search below starts at position 0 and goes no further, which makes
    // rfind a prefix test.
    std::snprintf(head, sizeof(head), "2\n1\n%08x\n\n", api.GetSignature());
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;

    // FileText leaves the stream at its end, so without this the load would find nothing to read.
    std::rewind(file);
    TRenderAPI_D3D loaded;
    ASSERT_EQ(loaded.LoadProfile(file), S_OK);
    std::fclose(file);
    EXPECT_EQ(loaded.GetDeviceCount(), 2u);
    EXPECT_EQ(loaded.GetSelectedDevice(), 1);
    EXPECT_EQ(loaded.GetSignature(), api.GetSignature());
    EXPECT_STREQ(loaded.GetDevice(1)->GetDeviceDescription(), "HAL device");
    EXPECT_FALSE(loaded.GetD3DDevice(1)->IsLive()) << "loaded devices stay descriptions";
    FILE* again = TempFile();
    ASSERT_EQ(loaded.SaveProfile(again), S_OK);
    EXPECT_EQ(FileText(again), text);
    std::fclose(again);

    // A selection of none is written as 4294967295 and reads back as -1.
    Driver().devices = {DeviceConfig("TnL", true, true)};
    TRenderAPI_D3D none;
    // E_FAIL still leaves the one device listed, so there is a block to save.
    ASSERT_EQ(none.Enumerate(), E_FAIL);
    FILE* noneFile = TempFile();
    ASSERT_EQ(none.SaveProfile(noneFile), S_OK);
    EXPECT_EQ(FileText(noneFile).rfind("1\n4294967295\n", 0), 0u);
    std::rewind(noneFile);
    // Loading into an object that already holds two devices replaces them: the count becomes 1,
    // not 3. The signature matches because the fake machine still has just the TnL device that
    // this block was made from.
    ASSERT_EQ(loaded.LoadProfile(noneFile), S_OK);
    std::fclose(noneFile);
    EXPECT_EQ(loaded.GetSelectedDevice(), -1);
    EXPECT_EQ(loaded.GetDeviceCount(), 1u);
}

TEST_F(RenderAPITest, RefusedBlocks)
{
    ThreeDevices();
    TRenderAPI_D3D api;
    ASSERT_EQ(api.Enumerate(), S_OK);
    FILE* file = TempFile();
    ASSERT_EQ(api.SaveProfile(file), S_OK);
    const std::string text = FileText(file);
    std::fclose(file);
    // The first empty line follows the signature, so the body begins with the newline that ends
    // the signature's line. Count, selection, signature and body joined again give a complete
    // block, in which one field at a time can be spoilt.
    const std::string body = text.substr(text.find("\n\n"));  // from the blank line after the signature
    char sig[16];
    std::snprintf(sig, sizeof(sig), "%08x", api.GetSignature());

    struct Case
    {
        const char* name;
        std::string text;
        HRESULT result;
    };
    // Two kinds of refusal are told apart: E_FAIL for a block of another machine,
    // E_PROFILE_DAMAGED for text that does not hold together. Two devices allow the selections 0
    // and 1, so 2 is damage, and a count of 3 asks for a block that the text does not have.
    const Case cases[] = {
        {"other hardware", "2\n1\n" + std::string("0badf00d") + body, E_FAIL},
        {"selection past the devices", "2\n2\n" + std::string(sig) + body, E_PROFILE_DAMAGED},
        {"count not a number", "two\n1\n" + std::string(sig) + body, E_PROFILE_DAMAGED},
        {"more devices than blocks", "3\n1\n" + std::string(sig) + body, E_PROFILE_DAMAGED},
        {"cut in the second device", text.substr(0, text.size() - 200), E_PROFILE_DAMAGED},
        {"empty", "", E_PROFILE_DAMAGED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRenderAPI_D3D loaded;
        FILE* f = TextFile(c.text);
        EXPECT_EQ(loaded.LoadProfile(f), c.result);
        std::fclose(f);
        EXPECT_EQ(loaded.GetDeviceCount(), 0u) << "a refused block keeps no device";
        EXPECT_EQ(loaded.GetSelectedDevice(), -1);
    }
}

TEST_F(RenderAPITest, LiveDeviceAndRendererFromTheSelectedSettings)
{
    TRenderAPI_D3D api;
    ASSERT_EQ(api.Enumerate(), S_OK);
    WndWindow* window = wnd_Create("game", 640, 480, WND_HIDDEN);
    ASSERT_NE(window, nullptr);
    // This is a copy, so the window and the windowed mode set below do not reach the stored
    // description. The description holds no window, so the caller must supply one.
    TDeviceSettings settings = *api.GetDeviceSettings(uint32_t(api.GetSelectedDevice()));
    settings.hWnd = window;
    settings.bFullScreen = 0;

    EXPECT_EQ(api.CreateDevice(nullptr), nullptr);
    EXPECT_EQ(api.CreateRenderer(api.GetDevice(0)), nullptr) << "a description has no 3-D device";
    EXPECT_EQ(api.CreateRenderer(nullptr), nullptr);

    TRenderDevice* device = api.CreateDevice(&settings);
    ASSERT_NE(device, nullptr);
    // CreateDevice leaves one control word pushed for the live device and DestroyDevice pops it,
    // which the second comparison below confirms.
    EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth + 1);
    EXPECT_FALSE(api.GetD3DDevice(0)->IsLive()) << "the description stays as it was";
    TRender* renderer = api.CreateRenderer(device);
    ASSERT_NE(renderer, nullptr);
    EXPECT_FALSE(renderer->IsSoftware());
    // Everything goes in the reverse order of its making: the renderer was made from the device,
    // and the device from settings that name the window.
    api.DestroyRenderer(renderer);
    api.DestroyDevice(device);
    EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth);
    wnd_Destroy(window);
}

// The fall-back when a live device cannot be made: the step's box is logged (and, headless,
// answered at once), nothing is left live, and the caller gets null.
TEST_F(RenderAPITest, FailedCreationReportsAndReturnsNull)
{
    TRenderAPI_D3D api;
    ASSERT_EQ(api.Enumerate(), S_OK);
    WndWindow* window = wnd_Create("game", 640, 480, WND_HIDDEN);
    ASSERT_NE(window, nullptr);
    TDeviceSettings settings = *api.GetDeviceSettings(0);
    // With a window in place, the injected failure is what stops the creation. The fixture's
    // TearDown then checks that no control word was left pushed.
    settings.hWnd = window;

    TempLog log;
    m_Backend->FailNext(GfxCall::CreateDevice, GfxResult::OutOfVideoMemory);
    EXPECT_EQ(api.CreateDevice(&settings), nullptr);
    EXPECT_EQ(log.Count("FAILED: Create3DDevice\n"), 1) << log.Text();
    EXPECT_EQ(log.Count("Message Box Caption:\nTRenderDevice_D3D::EnumCreateDevice\n"), 1);
    wnd_Destroy(window);
}

TEST_F(RenderAPITest, SelectDeviceKeepsToTheList)
{
    ThreeDevices();
    TRenderAPI_D3D api;
    ASSERT_EQ(api.Enumerate(), S_OK);
    // The pairs run in sequence on one object, so each builds on the one before: 0 moves the
    // selection off 1, 1 moves it back, and 2, -1 and 7 leave it there. Even -1, the value for no
    // selection, cannot be set this way.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}, {7, 1}};
    api.SelectDevice(1);
    for (const auto& [index, expected] : cases)
    {
        api.SelectDevice(index);
        EXPECT_EQ(api.GetSelectedDevice(), expected) << index;
    }
}

// --- Settings pages ---------------------------------------------------------------------------

struct PageLog
{
    // Counts the pages made and also picks the next address in s_Pages.
    static inline int s_Created = 0;
    static inline int s_Destroyed = 0;
    static inline uint32_t s_Dialog = 0;
    static inline int32_t s_Init = 0;
    static inline bool s_Fail = false;
    static inline TRenderAPI* s_ActiveDuringCreate = nullptr;
    // The addresses serve as page handles; the contents are not read.
    static inline int s_Pages[4];
};

// Pages that record what the APIs ask of them, installed for the object's life.
class ScopedPages : public TSettingsPages
{
public:
    // m_Use has already installed the object when this body runs. s_Dialog, s_Init and
    // s_ActiveDuringCreate keep their old values, so they mean something only after a call of
    // Create.
    ScopedPages()
    {
        PageLog::s_Created = PageLog::s_Destroyed = 0;
        PageLog::s_Fail = false;
    }
    void* Create(TRenderAPI* api, uint32_t dialog, void*, int32_t init) override
    {
        PageLog::s_Dialog = dialog;
        PageLog::s_Init = init;
        // Looked up during the call, because the slot must already name the API while its page is
        // being made. The dialog tells which API's slot to read.
        PageLog::s_ActiveDuringCreate = dialog == RENDERAPI_D3D_PAGE
                                            ? static_cast<TRenderAPI*>(TRenderAPI_D3D::GetActivePage())
                                            : TRenderAPI_Software::GetActivePage();
        (void)api;
        if (PageLog::s_Fail)
            return nullptr;
        // The index wraps after four pages, so a fifth would get the address of the first. A
        // failed call returns earlier and leaves the counter alone.
        return &PageLog::s_Pages[PageLog::s_Created++ % 4];
    }
    bool IsWindow(void*) override { return true; }
    void Destroy(void*) override { ++PageLog::s_Destroyed; }

private:
    ScopedGlobal<TSettingsPages*> m_Use{g_pSettingsPages, this};
};

TEST_F(RenderAPITest, OnePageOfEachKind)
{
    TRenderAPI_D3D d3d;
    TRenderAPI_Software soft;
    ASSERT_EQ(d3d.Enumerate(), S_OK);
    {
        // Without a page implementation no page opens and nothing is left owning the slot.
        EXPECT_EQ(d3d.CreateSettingsPage(nullptr), nullptr);
        EXPECT_EQ(TRenderAPI_D3D::GetActivePage(), nullptr);
    }
    // Declared after d3d and soft, so it is destroyed before them. The test closes both pages
    // while these hooks are still installed.
    ScopedPages pages;
    void* page = d3d.CreateSettingsPage(nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(PageLog::s_Dialog, RENDERAPI_D3D_PAGE);
    EXPECT_EQ(PageLog::s_Init, d3d.GetSelectedDevice());
    EXPECT_EQ(PageLog::s_ActiveDuringCreate, &d3d) << "the page finds its API while it is made";
    EXPECT_EQ(TRenderAPI_D3D::GetActivePage(), &d3d);
    EXPECT_EQ(d3d.CreateSettingsPage(nullptr), page) << "an open page is answered again, not made twice";
    EXPECT_EQ(PageLog::s_Created, 1);

    TRenderAPI_D3D other;
    // The slot belongs to the object that opened the page: d3d gets its page back on a second
    // call, while another API of the same kind gets null.
    EXPECT_EQ(other.CreateSettingsPage(nullptr), nullptr) << "the slot of the kind is taken";
    void* softPage = soft.CreateSettingsPage(nullptr);
    EXPECT_NE(softPage, nullptr) << "the other kind has its own slot";
    EXPECT_EQ(PageLog::s_Dialog, RENDERAPI_SOFTWARE_PAGE);
    EXPECT_EQ(TRenderAPI_Software::GetActivePage(), &soft);

    d3d.DestroySettingsPage(page);
    EXPECT_EQ(PageLog::s_Destroyed, 1);
    EXPECT_EQ(d3d.GetSettingsPageWindow(), nullptr);
    EXPECT_EQ(TRenderAPI_D3D::GetActivePage(), nullptr);
    EXPECT_EQ(TRenderAPI_Software::GetActivePage(), &soft);

    // The slot is free again since d3d closed its page, so the null that follows comes from the
    // failing hook and not from a taken slot.
    PageLog::s_Fail = true;
    EXPECT_EQ(other.CreateSettingsPage(nullptr), nullptr);
    EXPECT_EQ(TRenderAPI_D3D::GetActivePage(), nullptr) << "a page that could not be made owns nothing";

    soft.ReleaseDevices();
    EXPECT_EQ(PageLog::s_Destroyed, 2) << "releasing the devices closes the page";
    EXPECT_EQ(TRenderAPI_Software::GetActivePage(), nullptr);
}

// --- The software API -------------------------------------------------------------------------

TEST_F(RenderAPITest, SoftwareAPIWithoutItsDevice)
{
    TempLog log;
    TRenderAPI_Software api;
    // An empty device list is a success here, where the hardware API answers E_FAIL.
    ASSERT_EQ(api.Enumerate(), S_OK) << "the software API always profiles successfully";
    EXPECT_EQ(api.GetDeviceCount(), 0u);
    EXPECT_EQ(api.GetDevice(0), nullptr);
    EXPECT_EQ(api.GetSignature(), DriverFold());
    TDeviceSettings settings{};
    EXPECT_EQ(api.CreateDevice(&settings), nullptr);
    EXPECT_EQ(log.Count("no software display device"), 1);

    // Its block still records the display's signature, and reads back.
    FILE* file = TempFile();
    ASSERT_EQ(api.SaveProfile(file), S_OK);
    char expected[16];
    // This block has no count and no selection: the signature and a blank line come first, then
    // the device's own lines if there is a device.
    std::snprintf(expected, sizeof(expected), "%08x\n\n", DriverFold());
    EXPECT_EQ(FileText(file), expected);
    std::rewind(file);
    TRenderAPI_Software loaded;
    EXPECT_EQ(loaded.LoadProfile(file), S_OK);
    EXPECT_EQ(loaded.GetSignature(), DriverFold());
    std::fclose(file);

    // A display that cannot be opened still gives S_OK, but the signature falls to 0 and does not
    // keep its earlier value.
    m_Backend->FailNext(GfxCall::OpenDriver, GfxResult::Failed);
    ASSERT_EQ(api.Enumerate(), S_OK);
    EXPECT_EQ(api.GetSignature(), 0u);
}

TEST_F(RenderAPITest, SoftwareAPIProfilesItsDevice)
{
    ScopedSoftwareDevice plug;
    TRenderAPI_Software api;
    ASSERT_EQ(api.Enumerate(), S_OK);
    ASSERT_EQ(api.GetDeviceCount(), 1u);
    EXPECT_EQ(api.GetSelectedDevice(), 0);
    // Refers to the static record of the last Create, so it must be read before the second
    // Enumerate below can overwrite it.
    const TDeviceSettings& made = TestSoftDevice::s_LastCreate;
    EXPECT_EQ(made.bFullScreen, 1);
    EXPECT_EQ(made.nBuffers, 2u);
    EXPECT_EQ(made.mode.width, 320u);
    EXPECT_EQ(made.mode.height, 240u);
    EXPECT_EQ(made.mode.bits, 8u);
    EXPECT_EQ(made.depthBits, 16u);
    EXPECT_EQ(made.textureQuality, 1u);
    EXPECT_EQ(FoldGuid(made.driverGuid), DriverFold()) << "the device is named by the display's identifier";
    EXPECT_NE(made.hWnd, nullptr);
    // The objects are released once after profiling while the description stays, with its window
    // cleared.
    EXPECT_EQ(TestSoftDevice::s_ObjectsReleased, 1);
    EXPECT_EQ(api.GetDevice(0)->GetSettings()->hWnd, nullptr);
    EXPECT_EQ(api.GetDevice(1), nullptr);
    // As an index, -1 becomes 4294967295 and lies past the list, so a selection of none can be
    // passed on and gives null.
    EXPECT_EQ(api.GetDevice(uint32_t(-1)), nullptr);
    EXPECT_EQ(api.GetDeviceSettings(0), api.GetDevice(0)->GetSettings());

    // The software renderer itself is not part of this build.
    TempLog log;
    EXPECT_EQ(api.CreateRenderer(api.GetDevice(0)), nullptr);
    EXPECT_EQ(log.Count("software renderer is not part of this build"), 1);

    // The flag is static and outlives this test; the constructor of the next ScopedSoftwareDevice
    // clears it.
    TestSoftDevice::s_FailCreate = true;
    ASSERT_EQ(api.Enumerate(), S_OK);
    EXPECT_EQ(api.GetDeviceCount(), 0u) << "a device that cannot be made is not kept";
}

TEST_F(RenderAPITest, SoftwareRendererWorkBuffers)
{
    // The software devices, keeping the work buffers a renderer is asked for.
    class SizeRecordingDevices final : public TSoftwareDevices
    {
    public:
        TRenderDevice* MakeDevice() override { return new TestSoftDevice; }
        void ReleaseObjects(TRenderDevice*) override {}
        TRender* MakeRenderer(TRenderDevice*, int32_t records, int32_t vertices) override
        {
            sizes[0] = records;
            sizes[1] = vertices;
            return nullptr;
        }
        int32_t sizes[2] = {};
    } devices;
    ScopedGlobal useDevices(g_pSoftwareDevices, &devices);
    TRenderAPI_Software api;
    TestSoftDevice device;
    // Put back by hand at the end. The loop has no ASSERT that could leave the test early, so the
    // restoring line is reached.
    const uint8_t dedicated = g_GameSwitches.bDedicated;
    // 4194304 is 4 x 1024 x 1024. A dedicated server gets 1024 instead, for records and vertices
    // alike.
    for (const auto& [server, size] : {std::pair<uint8_t, int32_t>{0, 4194304}, {1, 1024}})
    {
        g_GameSwitches.bDedicated = server;
        api.CreateRenderer(&device);
        EXPECT_EQ(devices.sizes[0], size);
        EXPECT_EQ(devices.sizes[1], size);
    }
    g_GameSwitches.bDedicated = dedicated;
}

TEST_F(RenderAPITest, SoftwareBlockWithAndWithoutItsDevice)
{
    ScopedSoftwareDevice plug;
    char sig[32];
    std::snprintf(sig, sizeof(sig), "%08x\n\n", DriverFold());
    struct Case
    {
        const char* name;
        std::string text;
        HRESULT result;
        uint32_t count;
        uint32_t width;
    };
    // A block that ends after the signature loads with one device whose mode is 0 wide: the device
    // is plugged in but had no line to read. A line that cannot be parsed, such as "wide", keeps
    // no device at all.
    const Case cases[] = {
        {"with its device", std::string(sig) + "320,240\n\n", S_OK, 1, 320},
        {"saved without a device", sig, S_OK, 1, 0},
        {"damaged device block", std::string(sig) + "wide\n", E_PROFILE_DAMAGED, 0, 0},
        {"other display", "12345678\n\n320,240\n", E_FAIL, 0, 0},
        {"no signature", "", E_PROFILE_DAMAGED, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRenderAPI_Software api;
        FILE* f = TextFile(c.text);
        EXPECT_EQ(api.LoadProfile(f), c.result);
        std::fclose(f);
        ASSERT_EQ(api.GetDeviceCount(), c.count);
        // A refused block leaves no device 0 to look at.
        if (c.count)
        {
            EXPECT_EQ(api.GetDevice(0)->GetSettings()->mode.width, c.width);
        }
    }
}
}  // namespace

// --- The real headless GL context -------------------------------------------------------------

class RenderAPIGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeepVideoRunning();
        // Null puts the real backend in use, whatever an earlier test had installed.
        gfx_SetBackend(nullptr);
    }
};

TEST_F(RenderAPIGLTest, ProfilesTheGLDeviceAndDrawsThroughIt)
{
    TempLog log;
    const int depth = fpu_GetStackDepth();
    TRenderAPI_D3D api;
    ASSERT_EQ(api.Enumerate(), S_OK) << log.Text();
    ASSERT_EQ(api.GetDeviceCount(), 1u);
    EXPECT_EQ(api.GetSelectedDevice(), 0);
    uint32_t signature = 1;
    ASSERT_EQ(api.ComputeSignature(api.GetSignature(), signature), S_OK);
    EXPECT_EQ(signature, 0u) << "the same machine gives the same signature";
    EXPECT_EQ(fpu_GetStackDepth(), depth);

    WndWindow* window = wnd_Create("game", 640, 480, WND_HIDDEN);
    ASSERT_NE(window, nullptr);
    TDeviceSettings settings = *api.GetDeviceSettings(0);
    settings.hWnd = window;
    settings.bFullScreen = 0;
    // Smaller than the 640 x 480 window, so the width of 320 checked below shows that the back
    // buffer follows the mode and not the window.
    settings.mode = TDisplayMode{320, 200, 32, 0};
    TRenderDevice* device = api.CreateDevice(&settings);
    ASSERT_NE(device, nullptr) << log.Text();
    TRender* renderer = api.CreateRenderer(device);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(static_cast<TRenderDevice_D3D*>(device)->GetD3DDevice()->GetBackBufferWidth(), 320u);
    api.DestroyRenderer(renderer);
    api.DestroyDevice(device);
    EXPECT_EQ(fpu_GetStackDepth(), depth);
    wnd_Destroy(window);
    EXPECT_EQ(log.Count("Message Box"), 0) << log.Text();
}
