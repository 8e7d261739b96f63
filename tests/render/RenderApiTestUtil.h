#pragma once
// Shared pieces of the render API and display profile tests: a machine played by the recording
// graphics backend, a stand-in for the software renderer's display device (which plugs into the
// software API through its hooks), and text files in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "library/foundation/fpu.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "platform/gfx/GfxFake.h"
#include "platform/window/Window.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"

namespace rapitest
{
inline std::string FileText(FILE* file)
{
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    return text;
}

inline FILE* TextFile(const std::string& text)
{
    FILE* file = TempFile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    return file;
}

// A texture-format record that only carries its key.
inline TTextureFormat Format(uint32_t kind, uint32_t channels)
{
    TTextureFormat f{};
    f.kind = kind;
    f.channels = channels;
    return f;
}

// A device of the standard fake machine under another identity and kind.
inline GfxFakeDeviceConfig DeviceConfig(const char* name, bool hardware, bool transformAndLight)
{
    GfxFakeDeviceConfig device = gfx_FakeStandardConfig().drivers[0].devices[0];
    device.desc.guid = gfx_GuidFromId(gfx_FoldDeviceName("Fake", name));
    device.desc.name = name;
    device.desc.description = std::string(name) + " device";
    device.desc.caps.hardwareRasterisation = hardware;
    device.desc.caps.hardwareTransformAndLight = transformAndLight;
    return device;
}

// The display device of the software API, as far as the API sees it: it is created, described in
// one profile line ("width,height" of its mode) and released.
class TestSoftDevice : public TRenderDevice
{
public:
    static inline int s_Made = 0;
    static inline int s_ObjectsReleased = 0;
    static inline bool s_FailCreate = false;
    static inline bool s_FailSave = false;
    static inline TDeviceSettings s_LastCreate{};

    TestSoftDevice() { ++s_Made; }

    HRESULT LoadDescription(FILE* file) override
    {
        char line[PROFILE_LINE_MAX + 1];
        if (!ReadProfileLine(file, line, int(sizeof(line))) ||
            std::sscanf(line, "%u,%u", &m_Settings.mode.width, &m_Settings.mode.height) != 2)
            return E_FAIL;
        return S_OK;
    }
    HRESULT SaveDescription(FILE* file) override
    {
        if (s_FailSave)
            return E_FAIL;
        std::fprintf(file, "%u,%u\n", m_Settings.mode.width, m_Settings.mode.height);
        return S_OK;
    }
    HRESULT Create(const TDeviceSettings& settings) override
    {
        m_Settings = settings;
        s_LastCreate = settings;
        m_bLive = !s_FailCreate;
        return m_bLive ? S_OK : E_FAIL;
    }
    void Release() override
    {
        ClearDescription();
        m_bLive = false;
    }
    uint32_t GetDeviceId() override { return m_DriverId; }
    uint32_t GetDepthFormatCount() override { return 0; }
    TDepthFormat* GetDepthFormat(uint32_t) override { return nullptr; }
    HRESULT CreateDepthBuffer(uint32_t) override { return S_OK; }
    int32_t FindDepthBufferFormat(uint32_t, uint32_t) override { return -1; }
    uint32_t GetTextureFormatCount() override { return 0; }
    TTextureFormat* GetTextureFormat(uint32_t) override { return nullptr; }
    int32_t FindTextureFormat(uint32_t, uint32_t, uint32_t) override { return -1; }
    int32_t FindTextureFormatMasked(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return -1; }
    HRESULT SetDisplayMode(uint32_t) override { return S_OK; }
    HRESULT RestoreDisplayMode() override { return S_OK; }

    bool m_bLive = false;
};

// Plugs the stand-in into the software API for one scope; this build has no software renderer.
class ScopedSoftwareDevice final : public TSoftwareDevices
{
public:
    ScopedSoftwareDevice()
    {
        TestSoftDevice::s_Made = TestSoftDevice::s_ObjectsReleased = 0;
        TestSoftDevice::s_FailCreate = TestSoftDevice::s_FailSave = false;
    }
    TRenderDevice* MakeDevice() override { return new TestSoftDevice; }
    void ReleaseObjects(TRenderDevice* d) override
    {
        ++TestSoftDevice::s_ObjectsReleased;
        static_cast<TestSoftDevice*>(d)->m_bLive = false;
    }
    TRender* MakeRenderer(TRenderDevice*, int32_t, int32_t) override { return nullptr; }

private:
    ScopedGlobal<TSoftwareDevices*> m_Use{g_pSoftwareDevices, this};
};

// Starts the video system once for the whole run and leaves it running: every start and stop of it
// loses a little memory inside the EGL driver, which the leak checker would report against the test.
inline void KeepVideoRunning()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    static const bool s_Started = wnd_Init();
    (void)s_Started;
}

// A machine played by the recording backend, with the user folder in a temporary folder. Every
// test must leave the control-word stack as it found it.
class FakeMachine : public ::testing::Test
{
protected:
    FakeMachine() : m_UserEnv("BKN_USER_DIR", m_User.Path().c_str()) {}

    void SetUp() override
    {
        KeepVideoRunning();
        m_Backend = std::make_unique<GfxFakeBackend>();
        gfx_SetBackend(m_Backend.get());
        m_FpuDepth = fpu_GetStackDepth();
    }
    void TearDown() override
    {
        EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth) << "control words pushed by live devices must be popped";
        gfx_SetBackend(nullptr);
    }

    GfxFakeConfig& Config() { return m_Backend->Config(); }
    GfxFakeDriverConfig& Driver(size_t i = 0) { return Config().drivers[i]; }
    uint32_t DriverFold(size_t i = 0) { return FoldGuid(GuidFromGfx(Driver(i).identifier.identifier)); }
    static uint32_t DeviceFold(const GfxFakeDeviceConfig& d) { return FoldGuid(GuidFromGfx(d.desc.guid)); }

    TempDir m_User{"bkn_profile"};
    ScopedEnv m_UserEnv;
    std::unique_ptr<GfxFakeBackend> m_Backend;
    int m_FpuDepth = 0;
};
}  // namespace rapitest
