// The render API manager and the display profile file: profiling, the round trip through the user
// folder, refused files (moved aside, never half-read), the current-API fix-ups and the fall-back
// to the software API when the hardware device cannot be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "RenderApiTestUtil.h"
#include "library/render/api/TRenderProfile.h"
#include "tests/common/TempLog.h"

namespace
{
using namespace rapitest;

const char* const kName = "BKN2000.gfx";

class RenderProfileTest : public FakeMachine
{
protected:
    std::string Read(const std::string& name = kName) const { return m_User.Read(name); }
    bool Exists(const std::string& name) const { return m_User.Exists(name); }

    // A saved profile of the fake machine (Direct3D current), as text.
    std::string SavedProfile()
    {
        TRenderProfile p;
        p.SetFileName(kName);
        EXPECT_EQ(p.SelectFirstUsable(), S_OK);
        EXPECT_EQ(p.Save(), S_OK);
        return Read();
    }
    std::string Signature()
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%08x", DeviceFold(Driver().devices[0]) ^ DriverFold());
        return text;
    }
    std::string SoftwareSignature()
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%08x", DriverFold());
        return text;
    }
};

TEST_F(RenderProfileTest, ManagerBasics)
{
    TRenderProfile p;
    EXPECT_STREQ(p.GetFileName(), "Profile.gfx");
    EXPECT_EQ(p.GetAPICount(), 2u);
    EXPECT_EQ(p.GetCurrentAPI(), 0);
    EXPECT_STREQ(p.GetAPI(0)->GetName(), "Direct3D Renderer");
    EXPECT_STREQ(p.GetAPI(0)->GetDescription(), "Direct3D Renderer (using DirectX v7.x)");
    EXPECT_STREQ(p.GetAPI(1)->GetName(), "Software Renderer");
    EXPECT_EQ(p.GetAPI(0)->GetSettingsPageId(), 116u);
    EXPECT_EQ(p.GetAPI(1)->GetSettingsPageId(), 118u);
    EXPECT_EQ(p.GetAPI(2), nullptr);
    p.SetCurrentAPI(1);
    EXPECT_EQ(p.GetCurrentAPI(), 1);
    p.SetCurrentAPI(2);
    EXPECT_EQ(p.GetCurrentAPI(), 1) << "an index past the APIs is ignored";
    p.SetCurrentAPI(uint32_t(-1));
    EXPECT_EQ(p.GetCurrentAPI(), 1);

    const std::string longName(600, 'x');
    p.SetFileName(longName.c_str());
    EXPECT_EQ(std::string(p.GetFileName()), longName.substr(0, 511));
    p.SetFileName(p.GetFileName() + 1);  // a name taken from the field itself
    EXPECT_EQ(std::string(p.GetFileName()), longName.substr(0, 510));
}

TEST_F(RenderProfileTest, RoundTripThroughTheUserFolder)
{
    ScopedSoftwareDevice plug;
    const std::string text = SavedProfile();
    EXPECT_EQ(text.rfind("RenderProfile 010a\n0\n1\n0\n" + Signature() + "\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n" + SoftwareSignature() + "\n\n320,240\n\n"), std::string::npos) << text;
    EXPECT_EQ(m_User.CountEntries(), 1) << "no temporary file is left beside the profile";

    TRenderProfile loaded;
    loaded.SetFileName(kName);
    ASSERT_EQ(loaded.Load(), S_OK);
    EXPECT_EQ(loaded.GetCurrentAPI(), 0);
    EXPECT_EQ(loaded.GetAPI(0)->GetDeviceCount(), 1u);
    EXPECT_EQ(loaded.GetAPI(0)->GetSelectedDevice(), 0);
    EXPECT_STREQ(loaded.GetAPI(0)->GetDevice(0)->GetDeviceName(), "Recording device");
    EXPECT_EQ(loaded.GetAPI(1)->GetDeviceCount(), 1u);
    ASSERT_EQ(loaded.Save(), S_OK);
    EXPECT_EQ(Read(), text) << "a loaded profile saves back the same";
}

TEST_F(RenderProfileTest, AbsoluteFileNameIsKept)
{
    const std::string path = m_User / "elsewhere.gfx";
    TRenderProfile p;
    p.SetFileName(path.c_str());
    EXPECT_EQ(TRenderProfile::ResolveFileName(p.GetFileName()), path);
    EXPECT_EQ(TRenderProfile::ResolveFileName(kName), m_User / kName);
    ASSERT_EQ(p.SelectFirstUsable(), S_OK);
    ASSERT_EQ(p.Save(), S_OK);
    EXPECT_TRUE(Exists("elsewhere.gfx"));
}

TEST_F(RenderProfileTest, HeaderIsCheckedBeforeAnythingIsRead)
{
    const std::string saved = SavedProfile();
    const std::string body = saved.substr(saved.find('\n') + 1);
    struct Case
    {
        const char* name;
        std::string text;
        bool loads;
    };
    const Case cases[] = {
        {"word in any case", "renderprofile 010a\n" + body, true},
        {"newer version", "RenderProfile 010b\n" + body, true},
        {"old version", "RenderProfile 0109\n" + body, false},
        {"no version", "RenderProfile\n" + body, false},
        {"other word", "DisplayProfile 010a\n" + body, false},
        {"empty file", "", false},
        {"header only", "RenderProfile 010a\n", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::remove((m_User / "BKN2000.gfx.bad").c_str());
        m_User.Write(kName, c.text);
        TempLog log;
        TRenderProfile p;
        p.SetFileName(kName);
        const HRESULT hr = p.Load();
        EXPECT_EQ(SUCCEEDED(hr), c.loads);
        if (c.loads)
        {
            EXPECT_EQ(p.GetCurrentAPI(), 0);
            EXPECT_FALSE(Exists("BKN2000.gfx.bad"));
            continue;
        }
        EXPECT_FALSE(Exists(kName));
        EXPECT_EQ(Read("BKN2000.gfx.bad"), c.text) << "the refused file is kept aside whole";
        EXPECT_EQ(log.Count("moved aside as"), 1) << log.Text();
    }
}

TEST_F(RenderProfileTest, MissingFileFailsQuietly)
{
    TempLog log;
    TRenderProfile p;
    p.SetFileName(kName);
    EXPECT_EQ(p.Load(), E_FAIL);
    EXPECT_FALSE(Exists("BKN2000.gfx.bad"));
    EXPECT_EQ(log.Count("Display profile"), 0);
}

TEST_F(RenderProfileTest, CurrentAPIFollowsTheDevicesThatLoaded)
{
    const std::string d3dEmpty = "0\n4294967295\n" + Signature() + "\n\n";
    const std::string saved = SavedProfile();
    const size_t d3dStart = saved.find('\n', saved.find('\n') + 1) + 1;
    const size_t softStart = saved.rfind(SoftwareSignature() + "\n\n");
    const std::string d3dFull = saved.substr(d3dStart, softStart - d3dStart);
    const std::string softEmpty = SoftwareSignature() + "\n\n";
    struct Case
    {
        const char* name;
        bool softwareDevice;
        std::string current, d3d;
        HRESULT result;
        int32_t expected;
    };
    const Case cases[] = {
        {"Direct3D current without devices", true, "0", d3dEmpty, S_OK, 1},
        {"stored index past the APIs", true, "7", d3dFull, S_OK, 0},
        {"stored none", true, "4294967295", d3dFull, S_OK, 0},
        {"software current without its device", false, "1", d3dFull, S_OK, 0},
        {"no API with a device", false, "0", d3dEmpty, E_FAIL, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ScopedSoftwareDevice> plug(c.softwareDevice ? new ScopedSoftwareDevice : nullptr);
        m_User.Write(kName, "RenderProfile 010a\n" + c.current + "\n" + c.d3d + softEmpty);
        TRenderProfile p;
        p.SetFileName(kName);
        EXPECT_EQ(p.Load(), c.result);
        EXPECT_EQ(p.GetCurrentAPI(), c.expected);
        EXPECT_TRUE(Exists(kName)) << "a readable profile is never moved aside";
    }
}

TEST_F(RenderProfileTest, MachineWithoutDirect3DHardwareProfilesTheSoftwareAPI)
{
    Driver().devices = {DeviceConfig("Emulation", false, false)};
    ScopedSoftwareDevice plug;
    TRenderProfile p;
    p.SetFileName(kName);
    ASSERT_EQ(p.SelectFirstUsable(), S_OK);
    EXPECT_EQ(p.GetCurrentAPI(), 1);
    ASSERT_EQ(p.Save(), S_OK);
    char sig[16];
    std::snprintf(sig, sizeof(sig), "%08x", DeviceFold(Driver().devices[0]) ^ DriverFold());
    EXPECT_EQ(Read().rfind(std::string("RenderProfile 010a\n1\n0\n4294967295\n") + sig + "\n\n", 0), 0u) << Read();
}

// A profile written with the software API current opens on the next run with its one device
// selected, so that start-up finds the settings to create the display from.
TEST_F(RenderProfileTest, ProfileSavedOnTheSoftwareAPIReopensOnIt)
{
    Driver().devices = {DeviceConfig("Emulation", false, false)};
    ScopedSoftwareDevice plug;
    {
        TRenderProfile p;
        p.SetFileName(kName);
        ASSERT_EQ(p.SelectFirstUsable(), S_OK);
        ASSERT_EQ(p.GetCurrentAPI(), 1);
        ASSERT_EQ(p.GetAPI(1)->GetSelectedDevice(), 0);
        ASSERT_EQ(p.Save(), S_OK);
    }
    const std::string saved = Read();
    TRenderProfile loaded;
    loaded.SetFileName(kName);
    ASSERT_EQ(loaded.Load(), S_OK);
    ASSERT_EQ(loaded.GetCurrentAPI(), 1);
    TRenderAPI* api = loaded.GetAPI(1);
    ASSERT_EQ(api->GetDeviceCount(), 1u);
    ASSERT_EQ(api->GetSelectedDevice(), 0);
    ASSERT_NE(api->GetDeviceSettings(uint32_t(api->GetSelectedDevice())), nullptr);
    EXPECT_EQ(api->GetDeviceSettings(uint32_t(api->GetSelectedDevice()))->mode.width, 320u);
    ASSERT_EQ(loaded.Save(), S_OK);
    EXPECT_EQ(Read(), saved);

    // Loading again where no device can be made leaves nothing selected.
    m_User.Write("soft.txt", SoftwareSignature() + "\n\n");
    TRenderAPI_Software api2;
    for (const bool device : {true, false})
    {
        SCOPED_TRACE(device ? "device made" : "no device here");
        if (!device)
            g_pSoftwareDevices = nullptr;  // the plug puts it back
        FILE* f = std::fopen((m_User / "soft.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(api2.LoadProfile(f), S_OK);
        std::fclose(f);
        EXPECT_EQ(api2.GetDeviceCount(), device ? 1u : 0u);
        EXPECT_EQ(api2.GetSelectedDevice(), device ? 0 : -1);
    }
}

// The fall-back: when the hardware device cannot be created, the failing step is reported (headless,
// the box answers at once) and the software API becomes current.
TEST_F(RenderProfileTest, FailingHardwareFallsBackToTheSoftwareAPI)
{
    m_Backend->FailNext(GfxCall::CreateDevice, GfxResult::Failed, -1);
    for (const bool software : {true, false})
    {
        SCOPED_TRACE(software ? "software device present" : "no software device");
        std::unique_ptr<ScopedSoftwareDevice> plug(software ? new ScopedSoftwareDevice : nullptr);
        TempLog log;
        TRenderProfile p;
        EXPECT_EQ(p.SelectFirstUsable(), software ? S_OK : E_FAIL);
        EXPECT_EQ(p.GetCurrentAPI(), software ? 1 : -1);
        EXPECT_EQ(p.GetAPI(0)->GetDeviceCount(), 0u);
        EXPECT_EQ(log.Count("Message Box Text:\nFAILED: Create3DDevice\n"), 1) << log.Text();
    }
}

TEST_F(RenderProfileTest, DamagedBlocksAreNeverHalfRead)
{
    ScopedSoftwareDevice plug;
    const std::string saved = SavedProfile();
    const size_t softStart = saved.rfind(SoftwareSignature() + "\n\n");
    const size_t modeLine = saved.find("\n640,480,16,");
    ASSERT_NE(modeLine, std::string::npos);
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"device block cut short", saved.substr(0, modeLine + 1)},
        {"device line garbled", saved.substr(0, modeLine + 1) + "six hundred and forty" + saved.substr(saved.find('\n', modeLine + 1))},
        {"software device block damaged", saved.substr(0, softStart) + SoftwareSignature() + "\n\nwide\n"},
        {"current API not a number", "RenderProfile 010a\nsoft\n" + saved.substr(saved.find('\n', 19) + 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_User.Write(kName, c.text);
        TempLog log;
        TRenderProfile p;
        p.SetFileName(kName);
        EXPECT_EQ(p.Load(), E_PROFILE_DAMAGED);
        EXPECT_EQ(p.GetCurrentAPI(), -1);
        EXPECT_EQ(p.GetAPI(0)->GetDeviceCount(), 0u);
        EXPECT_EQ(p.GetAPI(1)->GetDeviceCount(), 0u);
        EXPECT_EQ(Read("BKN2000.gfx.bad"), c.text);
        EXPECT_EQ(log.Count("is damaged: moved aside as"), 1) << log.Text();

        // The caller profiles again and the rebuilt profile loads.
        ASSERT_EQ(p.SelectFirstUsable(), S_OK);
        ASSERT_EQ(p.Save(), S_OK);
        TRenderProfile again;
        again.SetFileName(kName);
        EXPECT_EQ(again.Load(), S_OK);
    }
}

TEST_F(RenderProfileTest, ChangedHardwareIsRefusedButNotMovedAside)
{
    const std::string saved = SavedProfile();
    Driver().devices.push_back(DeviceConfig("New", true, false));
    TempLog log;
    TRenderProfile p;
    p.SetFileName(kName);
    EXPECT_EQ(p.Load(), E_FAIL);
    EXPECT_EQ(p.GetAPI(0)->GetDeviceCount(), 0u);
    EXPECT_EQ(Read(), saved);
    EXPECT_FALSE(Exists("BKN2000.gfx.bad"));
    EXPECT_EQ(log.Count("moved aside"), 0);
}

TEST_F(RenderProfileTest, FailedSaveLeavesTheOldFileWhole)
{
    ScopedSoftwareDevice plug;
    const std::string saved = SavedProfile();
    TRenderProfile p;
    p.SetFileName(kName);
    ASSERT_EQ(p.Load(), S_OK);
    p.SetCurrentAPI(1);
    TestSoftDevice::s_FailSave = true;
    EXPECT_LT(p.Save(), 0);
    EXPECT_EQ(Read(), saved);
    EXPECT_EQ(m_User.CountEntries(), 1);
}
}  // namespace

namespace
{
// The whole start-up path on the real headless GL context: profile, save, load on the next run.
TEST(RenderProfileGL, ProfileOfTheGLMachineLoadsOnTheNextRun)
{
    KeepVideoRunning();
    gfx_SetBackend(nullptr);
    TempDir user("bkn_profile_gl");
    ScopedEnv env("BKN_USER_DIR", user.Path().c_str());
    {
        TRenderProfile p;
        p.SetFileName(kName);
        EXPECT_EQ(p.Load(), E_FAIL) << "no profile yet";
        ASSERT_EQ(p.SelectFirstUsable(), S_OK);
        EXPECT_EQ(p.GetCurrentAPI(), 0);
        ASSERT_EQ(p.Save(), S_OK);
    }
    TRenderProfile next;
    next.SetFileName(kName);
    ASSERT_EQ(next.Load(), S_OK) << user.Read(kName);
    EXPECT_EQ(next.GetCurrentAPI(), 0);
    ASSERT_EQ(next.GetAPI(0)->GetDeviceCount(), 1u);
    EXPECT_GE(next.GetAPI(0)->GetDevice(0)->GetDisplayModeCount(), 2u);
}
}  // namespace
