#pragma once
// Render APIs: the ways the game can draw. Each finds and profiles its devices, keeps them as
// descriptions, checks on later runs that the display hardware is unchanged (a 32-bit signature),
// reads and writes its block of the display profile, hosts its settings page, creates a live
// device from chosen settings and the renderer on it.
#include <cstdint>
#include <cstdio>

#include "library/foundation/TGrowArray.h"
#include "library/render/device/TRenderDevice.h"

class TRender;
class TRenderDevice_D3D;
class GfxDriver;
struct GfxDriverDesc;
struct GfxDeviceDesc;

// Dialog resources of the two settings pages.
constexpr uint32_t RENDERAPI_D3D_PAGE = 116;
constexpr uint32_t RENDERAPI_SOFTWARE_PAGE = 118;

// Work buffers the renderers are created with.
constexpr int32_t RENDERAPI_WORK_BUFFER = 4194304;
constexpr int32_t RENDERAPI_DEDICATED_WORK_BUFFER = 1024;

// Title of the window shown while a device is profiled.
constexpr const char* RENDERAPI_PROFILING_TITLE = "Profiling ... Please Wait ...";

class TRenderAPI
{
public:
    explicit TRenderAPI(uint32_t settingsPage);
    TRenderAPI(const TRenderAPI&) = delete;
    TRenderAPI& operator=(const TRenderAPI&) = delete;

    virtual HRESULT LoadProfile(FILE* file) = 0;
    virtual HRESULT SaveProfile(FILE* file) = 0;
    virtual ~TRenderAPI();
    virtual void ReleaseDevices() = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    virtual uint32_t GetDeviceCount() { return m_DeviceCount; }
    virtual int32_t GetSelectedDevice() { return m_SelectedDevice; }
    // Ignored when the index is not below the device count.
    virtual void SelectDevice(int32_t index);
    virtual TRenderDevice* GetDevice(uint32_t index) = 0;
    // The settings of GetDevice(index), or null when there is no such device.
    virtual TDeviceSettings* GetDeviceSettings(uint32_t index);
    // A new live device made from the settings, or null.
    virtual TRenderDevice* CreateDevice(const TDeviceSettings* settings) = 0;
    virtual void DestroyDevice(TRenderDevice* device) = 0;
    // Profiles the machine's devices.
    virtual HRESULT Enumerate() = 0;
    virtual void* CreateSettingsPage(void* parent) = 0;
    virtual void DestroySettingsPage(void* page) = 0;
    // The renderer on a live device, or null.
    virtual TRender* CreateRenderer(TRenderDevice* device) = 0;
    virtual void DestroyRenderer(TRender* renderer);

    uint32_t GetSettingsPageId() const { return m_SettingsPageDialog; }
    void* GetSettingsPageWindow() const { return m_hSettingsPage; }

public:
    uint32_t m_SettingsPageDialog;
    void* m_hSettingsPage;     // null when no page is open
    int32_t m_SelectedDevice;  // -1 = none
    uint32_t m_DeviceCount;

protected:
    // Opens the page through the installed page hooks, as the owner of the page kind's one slot.
    void* OpenSettingsPage(TRenderAPI*& activeOwner, void* parent);
    void CloseSettingsPage(TRenderAPI*& activeOwner, void* page);
};

// The settings pages are dialogs of their own (the options property sheet embeds them). The render
// set-up's pages are installed in g_pSettingsPages at start-up; while it is null no page can be
// opened and CreateSettingsPage answers null.
class TSettingsPages
{
public:
    virtual ~TSettingsPages() = default;

    // A modeless page for the API: dialog id, parent window, initialisation value (the API's
    // selected device). Null when it cannot be made.
    virtual void* Create(TRenderAPI* api, uint32_t dialogId, void* parent, int32_t initValue) = 0;
    // True while the page is still a window.
    virtual bool IsWindow(void* page) = 0;
    // Closes and destroys the page.
    virtual void Destroy(void* page) = 0;
};

// The render APIs' settings pages; null while none are installed.
extern TSettingsPages* g_pSettingsPages;

// The software API's device belongs to the software renderer, which installs it here. While
// g_pSoftwareDevices is null the software API finds no device: profiling still takes the display's
// signature, and a stored software device block cannot be read.
class TSoftwareDevices
{
public:
    virtual ~TSoftwareDevices() = default;

    // A new device in its construction state; null when none can be made.
    virtual TRenderDevice* MakeDevice() = 0;
    // Drops the device's live objects, keeping its description.
    virtual void ReleaseObjects(TRenderDevice* device) = 0;
    // The software renderer on a live device with the given work buffers; null when this build has
    // none, which the software API reports.
    virtual TRender* MakeRenderer(TRenderDevice* device, int32_t recordStoreSize, int32_t vertexPoolSize) = 0;
};

// The software API's devices; null while no software renderer is installed.
extern TSoftwareDevices* g_pSoftwareDevices;

class TRenderAPI_D3D : public TRenderAPI
{
public:
    explicit TRenderAPI_D3D(uint32_t settingsPage = RENDERAPI_D3D_PAGE);
    ~TRenderAPI_D3D() override;

    HRESULT LoadProfile(FILE* file) override;
    HRESULT SaveProfile(FILE* file) override;
    void ReleaseDevices() override;
    const char* GetName() override { return "Direct3D Renderer"; }
    const char* GetDescription() override { return "Direct3D Renderer (using DirectX v7.x)"; }
    TRenderDevice* GetDevice(uint32_t index) override;
    TRenderDevice* CreateDevice(const TDeviceSettings* settings) override;
    void DestroyDevice(TRenderDevice* device) override;
    HRESULT Enumerate() override;
    void* CreateSettingsPage(void* parent) override;
    void DestroySettingsPage(void* page) override;
    TRender* CreateRenderer(TRenderDevice* device) override;

    TRenderDevice_D3D* GetD3DDevice(uint32_t index);
    uint32_t GetSignature() const { return m_Signature; }
    // XORs the current machine's signature into the stored value: 0 when the hardware is unchanged.
    // Fails when the drivers cannot be listed.
    HRESULT ComputeSignature(uint32_t stored, uint32_t& signature);

    // The API whose settings page is open, or null.
    static TRenderAPI_D3D* GetActivePage();

    // Driver and device callbacks of the enumeration.
    void EnumDriver(const GfxDriverDesc& driver);
    void EnumProfileDevice(const GfxDeviceDesc& device);
    void EnumSignatureDevice(const GfxDeviceDesc& device);

public:
    TGrowArray<TRenderDevice_D3D*> m_Devices;
    uint32_t m_Signature;
    uint32_t m_CurrentDriverFold;
    TGuid m_CurrentDriverGuid;
    GfxDriver* m_pCurrentDirect3D7;
    GfxDriver* m_pCurrentDirectDraw7;
    void (TRenderAPI_D3D::*m_pDeviceCallback)(const GfxDeviceDesc& device);

private:
    // Runs EnumDriver over every driver of the graphics layer.
    HRESULT EnumerateDrivers();
    void AppendDevice(TRenderDevice_D3D* device);
};

class TRenderAPI_Software : public TRenderAPI
{
public:
    explicit TRenderAPI_Software(uint32_t settingsPage = RENDERAPI_SOFTWARE_PAGE);
    ~TRenderAPI_Software() override;

    HRESULT LoadProfile(FILE* file) override;
    HRESULT SaveProfile(FILE* file) override;
    void ReleaseDevices() override;
    const char* GetName() override { return "Software Renderer"; }
    const char* GetDescription() override { return "Software Renderer"; }
    TRenderDevice* GetDevice(uint32_t index) override;
    TRenderDevice* CreateDevice(const TDeviceSettings* settings) override;
    void DestroyDevice(TRenderDevice* device) override;
    HRESULT Enumerate() override;
    void* CreateSettingsPage(void* parent) override;
    void DestroySettingsPage(void* page) override;
    TRender* CreateRenderer(TRenderDevice* device) override;

    uint32_t GetSignature() const { return m_Signature; }
    HRESULT ComputeSignature(uint32_t stored, uint32_t& signature);
    static TRenderAPI_Software* GetActivePage();

public:
    TRenderDevice* m_pDevice;  // owned, or null
    uint32_t m_Signature;
};

// Plugs the software device and this renderer into the software render API (g_pSoftwareDevices),
// so that the API can profile, create and draw on the software path; Remove takes them out again.
void rapi_InstallSoftwareRenderer();
void rapi_RemoveSoftwareRenderer();
