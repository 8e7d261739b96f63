/*
 * Finds the Direct3D and software render devices of the machine, keeps a description of each, and
 * makes live devices and renderers on request. Enumerate profiles the hardware by creating each
 * device briefly under a temporary window; SaveProfile stores the result as text, and LoadProfile
 * restores it without profiling if the drivers still fold to the same signature. Devices in an
 * API's list are owned by it, whereas those from CreateDevice belong to the caller and go back
 * through DestroyDevice. The software side works through g_pSoftwareDevices, so it has to be
 * installed before any software device can be made.
 */
#include "library/render/api/TRenderAPI.h"

#include <cstring>
#include <vector>

#include "library/foundation/GameSwitches.h"
#include "library/foundation/dbg.h"
#include "library/foundation/fpu.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "library/render/soft/TRenderDevice_DD.h"
#include "library/render/soft/TSoftRender.h"
#include "platform/gfx/Gfx.h"
#include "platform/window/Window.h"

// While this is null, OpenSettingsPage logs a message and returns null.
TSettingsPages* g_pSettingsPages = nullptr;
// Null until rapi_InstallSoftwareRenderer is called; not owned.
TSoftwareDevices* g_pSoftwareDevices = nullptr;

namespace
{
// One settings page of each kind can be open; its owner answers GetActivePage.
TRenderAPI* s_pActiveD3DPage = nullptr;
TRenderAPI* s_pActiveSoftwarePage = nullptr;

// A profile never lists more devices than this; a larger count is a damaged file.
constexpr uint32_t kMaxProfileDevices = 256;

// False when no line can be read or it holds no number in the given format. The && order keeps
// sscanf off a buffer that was not filled.
bool ScanProfileLine(FILE* file, const char* format, uint32_t& value)
{
    char line[PROFILE_LINE_MAX + 1];
    return ReadProfileLine(file, line, int(sizeof(line))) && std::sscanf(line, format, &value) == 1;
}

// True when a further non-empty line follows; the file position stays where it was.
bool MoreLines(FILE* file)
{
    // A file without a position cannot be rewound, so it is reported as having no more lines
    // before anything is read.
    const long at = std::ftell(file);
    if (at < 0)
        return false;
    char line[PROFILE_LINE_MAX + 1];
    const bool more = ReadProfileLine(file, line, int(sizeof(line)));
    std::fseek(file, at, SEEK_SET);
    return more;
}

// The window a device is profiled under: a black top-most popup.
WndWindow* OpenProfilingWindow(int width, int height)
{
    WndWindow* window = wnd_Create(RENDERAPI_PROFILING_TITLE, width, height, WND_BORDERLESS | WND_TOPMOST);
    if (!window)
    {
        dbg_Printf("Profiling: no window could be made (%s)\n", wnd_GetLastError().c_str());
        return nullptr;
    }
    wnd_Show(window);
    return window;
}

// The device must not be null; callers test for that first.
void ReleaseAndDelete(TRenderDevice* device)
{
    device->Release();
    delete device;
}

// The device made live from the settings; when that fails it is dropped and the answer is null.
TRenderDevice* CreatedOrNull(TRenderDevice* device, const TDeviceSettings& settings)
{
    if (SUCCEEDED(device->Create(settings)))
        return device;
    ReleaseAndDelete(device);
    return nullptr;
}

// A device's description followed by the blank line that ends its block.
HRESULT SaveDeviceBlock(FILE* file, TRenderDevice& device)
{
    // The separator is written only after a complete description.
    const HRESULT hr = device.SaveDescription(file);
    if (SUCCEEDED(hr))
        std::fputc('\n', file);
    return hr;
}
}  // namespace

// --- TRenderAPI -------------------------------------------------------------------------------

TRenderAPI::TRenderAPI(uint32_t settingsPage)
    : m_SettingsPageDialog(settingsPage), m_hSettingsPage(nullptr), m_SelectedDevice(-1), m_DeviceCount(0)
{
}

TRenderAPI::~TRenderAPI() = default;

void TRenderAPI::SelectDevice(int32_t index)
{
    // The cast turns a negative index into a very large one, so -1 is refused like an index past
    // the end and the old selection stays.
    if (uint32_t(index) < m_DeviceCount)
        m_SelectedDevice = index;
}

TDeviceSettings* TRenderAPI::GetDeviceSettings(uint32_t index)
{
    TRenderDevice* device = GetDevice(index);
    return device ? device->GetSettings() : nullptr;
}

void TRenderAPI::DestroyRenderer(TRender* renderer)
{
    delete renderer;
}

void* TRenderAPI::OpenSettingsPage(TRenderAPI*& activeOwner, void* parent)
{
    // A page opens only if neither this API nor another of its kind has one. A second call returns
    // the page already open; while a different owner holds the slot, the result is null.
    if (!m_hSettingsPage && !activeOwner)
    {
        if (!g_pSettingsPages)
        {
            dbg_Printf("%s: no settings page can be shown in this build\n", GetName());
            return nullptr;
        }
        // The page's set-up asks for its API, so the owner is known before the page exists.
        activeOwner = this;
        m_hSettingsPage = g_pSettingsPages->Create(this, m_SettingsPageDialog, parent, m_SelectedDevice);
        if (!m_hSettingsPage)
            activeOwner = nullptr;
    }
    return m_hSettingsPage;
}

void TRenderAPI::CloseSettingsPage(TRenderAPI*& activeOwner, void* page)
{
    if (page && page == m_hSettingsPage)
    {
        // The window may already have gone by itself; then the handle is only forgotten.
        if (g_pSettingsPages && g_pSettingsPages->IsWindow(page))
            g_pSettingsPages->Destroy(page);
        m_hSettingsPage = nullptr;
    }
    activeOwner = nullptr;
}

// --- TRenderAPI_D3D ---------------------------------------------------------------------------

TRenderAPI_D3D::TRenderAPI_D3D(uint32_t settingsPage)
    : TRenderAPI(settingsPage),
      m_Signature(0),
      m_CurrentDriverFold(0),
      m_CurrentDriverGuid{},
      m_pCurrentDirect3D7(nullptr),
      m_pCurrentDirectDraw7(nullptr),
      m_pDeviceCallback(&TRenderAPI_D3D::EnumProfileDevice)
{
}

TRenderAPI_D3D::~TRenderAPI_D3D()
{
    ReleaseDevices();
    m_Devices.Free();
}

// Empties the list and closes an open settings page as well, since the page was opened on devices
// that no longer exist. Used before each new enumeration or load and by the destructor.
void TRenderAPI_D3D::ReleaseDevices()
{
    for (uint32_t i = 0; i < m_DeviceCount; ++i)
    {
        TRenderDevice_D3D* device = *m_Devices.At(int32_t(i));
        if (device)
            ReleaseAndDelete(device);
        *m_Devices.At(int32_t(i)) = nullptr;
    }
    if (m_hSettingsPage)
        DestroySettingsPage(m_hSettingsPage);
    m_DeviceCount = 0;
    m_Devices.Free();
}

void TRenderAPI_D3D::AppendDevice(TRenderDevice_D3D* device)
{
    *m_Devices.At(int32_t(m_DeviceCount)) = device;
    ++m_DeviceCount;
}

// Null for an index past the list, which callers looping up to m_DeviceCount need not test.
TRenderDevice_D3D* TRenderAPI_D3D::GetD3DDevice(uint32_t index)
{
    return index < m_DeviceCount ? *m_Devices.At(int32_t(index)) : nullptr;
}

TRenderDevice* TRenderAPI_D3D::GetDevice(uint32_t index)
{
    return GetD3DDevice(index);
}

TRenderDevice* TRenderAPI_D3D::CreateDevice(const TDeviceSettings* settings)
{
    if (!settings)
        return nullptr;
    return CreatedOrNull(new TRenderDevice_D3D, *settings);
}

void TRenderAPI_D3D::DestroyDevice(TRenderDevice* device)
{
    if (!device)
        return;
    ReleaseAndDelete(device);
    // The live device kept the control word its creation pushed.
    fpu_PopControlWord();
}

// Runs the current device callback over each device of each driver. Only a failure to list the
// drivers is returned; a driver that cannot be opened is passed over.
HRESULT TRenderAPI_D3D::EnumerateDrivers()
{
    std::vector<GfxDriverDesc> drivers;
    const GfxResult result = gfx_Backend().EnumerateDrivers(drivers);
    if (!gfx_Succeeded(result))
        return HResultFromGfx(result);
    for (const GfxDriverDesc& driver : drivers)
        EnumDriver(driver);
    return S_OK;
}

void TRenderAPI_D3D::EnumDriver(const GfxDriverDesc& driver)
{
    m_pCurrentDirect3D7 = m_pCurrentDirectDraw7 = nullptr;
    // This GUID opens the driver, while the fold below comes from the identifier the driver
    // reports. Profiling needs the first to create devices, the signature needs the second.
    m_CurrentDriverGuid = GuidFromGfx(driver.guid);

    GfxResult result = GfxResult::Ok;
    std::unique_ptr<GfxDriver> opened = gfx_Backend().OpenDriver(driver.guid, result);
    if (!opened || !gfx_Succeeded(result))
        return;
    // Borrowed pointers: opened closes the driver when this method returns, so they are valid only
    // during the callbacks and are cleared again below.
    m_pCurrentDirectDraw7 = opened.get();
    m_pCurrentDirect3D7 = opened.get();
    GfxDriverIdentifier identifier;
    std::vector<GfxDeviceDesc> devices;
    if (gfx_Succeeded(opened->GetIdentifier(identifier)) && gfx_Succeeded(opened->EnumerateDevices(devices)))
    {
        m_CurrentDriverFold = FoldGuid(GuidFromGfx(identifier.identifier));
        // The callback is EnumProfileDevice for a full enumeration or EnumSignatureDevice when
        // only the signature is wanted.
        for (const GfxDeviceDesc& device : devices)
            (this->*m_pDeviceCallback)(device);
    }
    m_pCurrentDirect3D7 = m_pCurrentDirectDraw7 = nullptr;
}

void TRenderAPI_D3D::EnumSignatureDevice(const GfxDeviceDesc& device)
{
    // Exclusive or does not depend on the order of devices and undoes itself. If the device folds
    // to 0x0C and its driver to 0x05, a start of 0 gives 0x09, and a later pass starting from 0x09
    // gives 0.
    m_Signature ^= FoldGuid(GuidFromGfx(device.guid)) ^ m_CurrentDriverFold;
}

void TRenderAPI_D3D::EnumProfileDevice(const GfxDeviceDesc& device)
{
    // Comes before the hardware test because ComputeSignature folds in devices without hardware
    // rasterisation too; leaving them out here would make a saved signature fail to match.
    EnumSignatureDevice(device);
    if (!device.caps.hardwareRasterisation)
        return;

    WndWindow* window = OpenProfilingWindow(640, 480);
    if (!window)
        return;

    // A full-screen 640 x 480, 16-bit device is created just to learn what it can do. It uses the
    // driver being enumerated, so this only works inside EnumDriver.
    TDeviceSettings settings{};
    settings.hWnd = window;
    settings.bFullScreen = 1;
    settings.nBuffers = 2;
    settings.mode = TDisplayMode{640, 480, 16, 0};
    settings.depthBits = 16;
    settings.stencilBits = 0;
    settings.opaqueFormat = -1;
    settings.driverGuid = m_CurrentDriverGuid;
    settings.deviceGuid = GuidFromGfx(device.guid);

    auto* made = new TRenderDevice_D3D;
    if (FAILED(made->Create(settings)))
        delete made;
    else
    {
        AppendDevice(made);
        // The device stays in the list as a description. Its control word is popped here because
        // listed devices are later removed by ReleaseDevices, which does not pop one.
        made->ReleaseObjects();
        fpu_PopControlWord();
        // The profiling window is about to go: no description may keep it.
        made->GetSettings()->hWnd = nullptr;
    }
    wnd_Destroy(window);
}

HRESULT TRenderAPI_D3D::Enumerate()
{
    m_Signature = 0;
    m_pCurrentDirect3D7 = m_pCurrentDirectDraw7 = nullptr;
    m_SelectedDevice = -1;
    // Runs after the selection is cleared and before the callbacks append, so devices from an
    // earlier run do not mix with the new ones.
    ReleaseDevices();

    m_pDeviceCallback = &TRenderAPI_D3D::EnumProfileDevice;
    const HRESULT hr = EnumerateDrivers();
    if (FAILED(hr))
        return hr;
    for (uint32_t i = 0; i < m_DeviceCount; ++i)
    {
        // Picks the first device that has DEVCAP_HWRASTER but not DEVCAP_HWTNL. If there is none,
        // the result is E_FAIL with selection -1, though the devices found stay in the list.
        if ((GetD3DDevice(i)->GetCaps()->deviceFlags & (DEVCAP_HWRASTER | DEVCAP_HWTNL)) == DEVCAP_HWRASTER)
        {
            m_SelectedDevice = int32_t(i);
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT TRenderAPI_D3D::ComputeSignature(uint32_t stored, uint32_t& signature)
{
    // Starting from the stored value makes the folds cancel it, so a result of 0 means the same
    // drivers and devices. m_Signature is overwritten on the way, and LoadProfile sets it again
    // afterwards.
    m_Signature = stored;
    m_pDeviceCallback = &TRenderAPI_D3D::EnumSignatureDevice;
    const HRESULT hr = EnumerateDrivers();
    // Put back even after a failure, so that the profiling callback stays the default.
    m_pDeviceCallback = &TRenderAPI_D3D::EnumProfileDevice;
    signature = m_Signature;
    return hr;
}

HRESULT TRenderAPI_D3D::LoadProfile(FILE* file)
{
    ReleaseDevices();
    m_SelectedDevice = -1;
    uint32_t count = 0, selected = 0, stored = 0;
    // The three header lines come in the order SaveProfile writes them: device count, selection,
    // signature in hexadecimal.
    if (!ScanProfileLine(file, "%u", count) || !ScanProfileLine(file, "%u", selected) ||
        !ScanProfileLine(file, "%x", stored))
        return E_PROFILE_DAMAGED;
    // The selection must name a listed device (or none), or it would be used past the list.
    if (count > kMaxProfileDevices || (int32_t(selected) != -1 && selected >= count))
        return E_PROFILE_DAMAGED;

    uint32_t signature = 0;
    // Readable text for different hardware gives E_FAIL, not E_PROFILE_DAMAGED, so a caller can
    // tell an outdated profile from a broken one.
    if (FAILED(ComputeSignature(stored, signature)) || signature != 0)
    {
        m_Signature = 0;
        return E_FAIL;
    }
    m_Signature = stored;

    for (uint32_t i = 0; i < count; ++i)
    {
        auto* device = new TRenderDevice_D3D;
        if (FAILED(device->LoadDescription(file)))
        {
            // The blocks after it would be read out of step: nothing of this profile is kept.
            delete device;
            ReleaseDevices();
            return E_PROFILE_DAMAGED;
        }
        AppendDevice(device);
    }
    // Set only after every block has loaded; until then the selection is -1, so an early return
    // leaves nothing selected.
    m_SelectedDevice = int32_t(selected);
    return S_OK;
}

HRESULT TRenderAPI_D3D::SaveProfile(FILE* file)
{
    if (!file)
        return E_FAIL;
    std::fprintf(file, "%u\n", m_DeviceCount);
    // A selection of -1 is printed as 4294967295, the form LoadProfile accepts for none.
    std::fprintf(file, "%u\n", uint32_t(m_SelectedDevice));
    std::fprintf(file, "%08x\n\n", m_Signature);
    for (uint32_t i = 0; i < m_DeviceCount; ++i)
    {
        const HRESULT hr = SaveDeviceBlock(file, *GetD3DDevice(i));
        if (FAILED(hr))
            return hr;
    }
    // The error flag of the stream stays set, so this one test also covers the fprintf calls
    // above, whose results are not looked at.
    return std::ferror(file) ? E_FAIL : S_OK;
}

void* TRenderAPI_D3D::CreateSettingsPage(void* parent)
{
    return OpenSettingsPage(s_pActiveD3DPage, parent);
}

void TRenderAPI_D3D::DestroySettingsPage(void* page)
{
    CloseSettingsPage(s_pActiveD3DPage, page);
}

TRenderAPI_D3D* TRenderAPI_D3D::GetActivePage()
{
    // The cast holds because only this class's CreateSettingsPage puts an owner in this slot.
    return static_cast<TRenderAPI_D3D*>(s_pActiveD3DPage);
}

TRender* TRenderAPI_D3D::CreateRenderer(TRenderDevice* device)
{
    // Refuses null and devices of another kind in one step; a Direct3D device must also be live
    // before a renderer is built on it.
    auto* d3d = dynamic_cast<TRenderDevice_D3D*>(device);
    if (!d3d || !d3d->IsLive())
        return nullptr;
    return new TD3DRender(d3d, RENDERAPI_WORK_BUFFER, RENDERAPI_WORK_BUFFER);
}

// --- TRenderAPI_Software ----------------------------------------------------------------------

TRenderAPI_Software::TRenderAPI_Software(uint32_t settingsPage)
    : TRenderAPI(settingsPage), m_pDevice(nullptr), m_Signature(0)
{
}

TRenderAPI_Software::~TRenderAPI_Software()
{
    ReleaseDevices();
}

void TRenderAPI_Software::ReleaseDevices()
{
    // Needs no g_pSoftwareDevices, so a device that is still held can be released after the
    // software renderer has been removed.
    if (m_pDevice)
    {
        ReleaseAndDelete(m_pDevice);
        m_pDevice = nullptr;
    }
    if (m_hSettingsPage)
        DestroySettingsPage(m_hSettingsPage);
    m_DeviceCount = 0;
}

TRenderDevice* TRenderAPI_Software::GetDevice(uint32_t index)
{
    // The list holds at most one device, so only index 0 can give one.
    return index < m_DeviceCount ? m_pDevice : nullptr;
}

TRenderDevice* TRenderAPI_Software::CreateDevice(const TDeviceSettings* settings)
{
    if (!settings)
        return nullptr;
    if (!g_pSoftwareDevices)
    {
        dbg_Printf("Software Renderer: no software display device in this build\n");
        return nullptr;
    }
    // The factory may return null, which CreatedOrNull does not accept, hence the test.
    TRenderDevice* device = g_pSoftwareDevices->MakeDevice();
    return device ? CreatedOrNull(device, *settings) : nullptr;
}

void TRenderAPI_Software::DestroyDevice(TRenderDevice* device)
{
    if (device)
        ReleaseAndDelete(device);
}

HRESULT TRenderAPI_Software::Enumerate()
{
    // The old device must be released before m_pDevice is cleared below, or it would be lost.
    ReleaseDevices();
    m_SelectedDevice = 0;
    m_DeviceCount = 0;
    m_pDevice = nullptr;
    m_Signature = 0;

    WndWindow* window = OpenProfilingWindow(320, 240);
    GfxResult result = GfxResult::Ok;
    std::unique_ptr<GfxDriver> driver = gfx_Backend().OpenDriver(GfxGuid{}, result);
    GfxDriverIdentifier identifier;
    if (driver && gfx_Succeeded(result) && gfx_Succeeded(driver->GetIdentifier(identifier)))
    {
        // The signature is taken even when no device can be made, so a profile without a device
        // can still be matched on loading.
        m_Signature ^= FoldGuid(GuidFromGfx(identifier.identifier));
        TRenderDevice* device = g_pSoftwareDevices && window ? g_pSoftwareDevices->MakeDevice() : nullptr;
        if (device)
        {
            TDeviceSettings settings{};
            settings.hWnd = window;
            settings.bFullScreen = 1;
            settings.nBuffers = 2;
            settings.mode = TDisplayMode{320, 240, 8, 0};
            settings.depthBits = 16;
            settings.stencilBits = 0;
            settings.textureQuality = 1;
            settings.driverGuid = GuidFromGfx(identifier.identifier);
            if (FAILED(device->Create(settings)))
                delete device;
            else
            {
                m_pDevice = device;
                m_DeviceCount = 1;
                // Goes through the factory because the device is known here only as a
                // TRenderDevice. The window handle is cleared next, since the window is destroyed
                // below while the description stays.
                g_pSoftwareDevices->ReleaseObjects(device);
                device->GetSettings()->hWnd = nullptr;
            }
        }
    }
    driver.reset();
    if (window)
        wnd_Destroy(window);
    // Succeeds without a device too; callers see that from a device count of 0.
    return S_OK;
}

HRESULT TRenderAPI_Software::ComputeSignature(uint32_t stored, uint32_t& signature)
{
    // Set before anything can fail, so on failure the caller gets the stored value back unchanged.
    signature = stored;
    GfxResult result = GfxResult::Ok;
    std::unique_ptr<GfxDriver> driver = gfx_Backend().OpenDriver(GfxGuid{}, result);
    if (!driver || !gfx_Succeeded(result))
        return gfx_Succeeded(result) ? E_FAIL : HResultFromGfx(result);
    GfxDriverIdentifier identifier;
    result = driver->GetIdentifier(identifier);
    if (!gfx_Succeeded(result))
        return HResultFromGfx(result);
    // The same identifier that Enumerate folds, so an unchanged driver cancels the stored value to
    // 0.
    signature ^= FoldGuid(GuidFromGfx(identifier.identifier));
    return S_OK;
}

HRESULT TRenderAPI_Software::LoadProfile(FILE* file)
{
    ReleaseDevices();
    m_SelectedDevice = -1;
    uint32_t stored = 0;
    if (!ScanProfileLine(file, "%x", stored))
        return E_PROFILE_DAMAGED;
    uint32_t signature = 0;
    if (FAILED(ComputeSignature(stored, signature)) || signature != 0)
        return E_FAIL;
    m_Signature = stored;

    if (!g_pSoftwareDevices)
        return S_OK;  // no device of this kind here; its block, if any, is the last part of the file
    TRenderDevice* device = g_pSoftwareDevices->MakeDevice();
    if (!device)
        return S_OK;
    // A block saved without a device leaves the new device at its construction defaults.
    if (MoreLines(file) && FAILED(device->LoadDescription(file)))
    {
        delete device;
        return E_PROFILE_DAMAGED;
    }
    m_pDevice = device;
    m_DeviceCount = 1;
    // The one device is the selected one, as after profiling; a reopened profile must find it.
    m_SelectedDevice = 0;
    return S_OK;
}

HRESULT TRenderAPI_Software::SaveProfile(FILE* file)
{
    if (!file)
        return E_FAIL;
    // Unlike the Direct3D profile, no count or selection is written, as there is at most one
    // device.
    std::fprintf(file, "%08x\n\n", m_Signature);
    if (m_pDevice)
    {
        const HRESULT hr = SaveDeviceBlock(file, *m_pDevice);
        if (FAILED(hr))
            return hr;
    }
    return std::ferror(file) ? E_FAIL : S_OK;
}

void* TRenderAPI_Software::CreateSettingsPage(void* parent)
{
    return OpenSettingsPage(s_pActiveSoftwarePage, parent);
}

void TRenderAPI_Software::DestroySettingsPage(void* page)
{
    CloseSettingsPage(s_pActiveSoftwarePage, page);
}

TRenderAPI_Software* TRenderAPI_Software::GetActivePage()
{
    return static_cast<TRenderAPI_Software*>(s_pActiveSoftwarePage);
}

TRender* TRenderAPI_Software::CreateRenderer(TRenderDevice* device)
{
    if (!device)
        return nullptr;
    // The one size is used for both the record store and the vertex pool of the renderer.
    const int32_t size = g_GameSwitches.bDedicated ? RENDERAPI_DEDICATED_WORK_BUFFER : RENDERAPI_WORK_BUFFER;
    TRender* render = g_pSoftwareDevices ? g_pSoftwareDevices->MakeRenderer(device, size, size) : nullptr;
    if (!render)
        dbg_Printf("Software Renderer: the software renderer is not part of this build\n");
    return render;
}

namespace
{
// The software renderer's display device and the renderer drawing on it.
class TSoftRendererDevices final : public TSoftwareDevices
{
public:
    TRenderDevice* MakeDevice() override { return dd_MakeDevice(); }
    void ReleaseObjects(TRenderDevice* device) override { dd_ReleaseDeviceObjects(device); }
    TRender* MakeRenderer(TRenderDevice* device, int32_t recordStoreSize, int32_t vertexPoolSize) override
    {
        return new TSoftRender(device, recordStoreSize, vertexPoolSize);
    }
};
// A static object, so installing and removing it only sets a pointer and nothing has to be freed.
TSoftRendererDevices s_SoftRendererDevices;
}  // namespace

void rapi_InstallSoftwareRenderer()
{
    g_pSoftwareDevices = &s_SoftRendererDevices;
}

void rapi_RemoveSoftwareRenderer()
{
    // Afterwards CreateDevice and CreateRenderer return null for the software API; devices already
    // made are not touched.
    g_pSoftwareDevices = nullptr;
}
