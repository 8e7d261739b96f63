/*
 * Fills and edits the settings pages of the two renderers: the Direct3D page works on the device
 * chosen in its combos, the software page on device 0. Each message first finds its API, then the
 * edited device, and writes the change straight into that device's settings, with no step to
 * confirm or cancel. Combo rows carry a list index or flag as item data, which is what the
 * handlers store. A page either sits in a sheet with a fixed API or is opened modeless through a
 * page maker, which keeps its open pages in one shared list. RenderSettings_InstallPages publishes
 * that maker and RenderSettings_RemovePages withdraws it and closes the pages.
 */
#include "library/render/setup/RenderSettingsPages.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "library/foundation/GameSwitches.h"
#include "library/render/api/TRenderAPI.h"

// While this is null the Advanced button does nothing; ToggleAdvanced checks it on each press.
TSettingsAdvanced* g_pSettingsAdvanced = nullptr;

namespace
{
// Combo texts are read at most this long, as the driver combo's text is.
constexpr size_t kComboTextMax = 511;


std::string Text(const char* key)
{
    return game_PregameText(key).c_str();
}

// Besides being shown, this text is the key that ties devices to a driver: FillDeviceCombo lists
// those whose text equals the driver combo's. The buffer takes two texts of DEVICE_TEXT_MAX plus
// the brackets, and snprintf cuts anything longer.
std::string DriverText(TRenderDevice& device)
{
    char text[2 * DEVICE_TEXT_MAX + 8];
    std::snprintf(text, sizeof(text), "%s (%s)", device.GetDriverDescription(), device.GetDriverName());
    return text;
}

// Only the width is padded, so 640 by 480 at 16 bits reads " 640 x 480 x 16", with the refresh
// added when it is not 0.
std::string ModeText(const TDisplayMode& mode, uint32_t bits)
{
    char text[64];
    if (mode.refresh)
        std::snprintf(text, sizeof(text), "%4d x %d x %d  (%d Hz)", int(mode.width), int(mode.height), int(bits),
                      int(mode.refresh));
    else
        std::snprintf(text, sizeof(text), "%4d x %d x %d", int(mode.width), int(mode.height), int(bits));
    return text;
}

// The item data of the selection, or -1.
intptr_t SelectedData(const Dialog& dlg, int32_t id)
{
    const int32_t sel = dlg.GetSelection(id);
    return sel < 0 ? -1 : dlg.GetItemData(id, sel);
}

// When no row carries the data, firstOtherwise decides between showing row 0 and showing no
// selection at all.
void SelectData(Dialog& dlg, int32_t id, intptr_t data, bool firstOtherwise)
{
    const int32_t item = dlg.FindItemData(id, data);
    dlg.SetSelection(id, item >= 0 ? item : firstOtherwise ? 0 : -1);
}

void SetTrack(Dialog& dlg, int32_t id, int32_t minimum, int32_t maximum, int32_t pos)
{
    // The range goes in before the position, so the position is not set against the range of a
    // previous fill.
    dlg.SetRange(id, minimum, maximum);
    dlg.SetLineSize(id, 1);
    dlg.SetPageSize(id, 1);
    dlg.SetPos(id, pos);
}

// Ticks a box for a switch the device may not have: disabled and clear without it.
void SetSwitch(Dialog& dlg, int32_t id, bool available, bool on)
{
    dlg.Enable(id, available);
    dlg.SetCheck(id, available && on);
}

// --- Filling ---------------------------------------------------------------------------------

void FillResolutions(Dialog& dlg, TRenderDevice& device, bool onlyIndexed)
{
    dlg.ClearItems(RSP_RESOLUTION);
    for (uint32_t i = 0; i < device.GetDisplayModeCount(); ++i)
    {
        const TDisplayMode& m = *device.GetDisplayMode(i);
        // The software page lists 8-bit modes only. The row still carries the index in the full
        // mode list, which ChooseMode needs.
        if (onlyIndexed && m.bits != 8)
            continue;
        dlg.AddItem(RSP_RESOLUTION, ModeText(m, onlyIndexed ? 8 : m.bits), intptr_t(i));
    }
    // This only moves the selection. The settings keep their mode until the player picks a row.
    SelectData(dlg, RSP_RESOLUTION, device.FindDisplayMode(device.GetSettings()->mode), true);
}

// The maximum is the number of halvings allowed: 2 on the Direct3D page goes down to 25%, 4 on the
// software page down to 6%.
void FillQuality(Dialog& dlg, const TDeviceSettings& settings, int32_t maximum)
{
    SetTrack(dlg, RSP_TEXTUREQUALITY, 0, maximum, int32_t(settings.textureQuality));
    dlg.SetText(RSP_TEXTUREQUALITY_TEXT, RenderSettings_QualityText(settings.textureQuality));
}

// Formats whose kind passes: AND `mask` equal to `value`.
void FillFormats(Dialog& dlg, int32_t id, TRenderDevice& device, uint32_t mask, uint32_t value, int32_t selected)
{
    dlg.ClearItems(id);
    for (uint32_t i = 0; i < device.GetTextureFormatCount(); ++i)
    {
        const TTextureFormat& f = *device.GetTextureFormat(i);
        // With mask 0xFC and value 0 a format passes when none of bits 2 to 7 is set; with
        // TEXKIND_ALPHA for both it passes when it has alpha.
        if ((f.kind & mask) == value)
            dlg.AddItem(id, RenderSettings_FormatName(f), intptr_t(i));
    }
    SelectData(dlg, id, selected, true);
}

// The transparency method decides which formats make sense: a colour key takes the same ones as
// opaque textures, an alpha test needs alpha. If both flags are set the colour key wins, and with
// neither the list stays empty.
void FillTransparent(Dialog& dlg, TRenderDevice& device)
{
    const TDeviceSettings& s = *device.GetSettings();
    if (s.textureFlags & TEXCAP_COLOURKEY)
        FillFormats(dlg, RSP_TRANSPARENT, device, 0xFC, 0, s.transparentFormat);
    else if (s.textureFlags & TEXCAP_ALPHATEST)
        FillFormats(dlg, RSP_TRANSPARENT, device, TEXKIND_ALPHA, TEXKIND_ALPHA, s.transparentFormat);
    else
        dlg.ClearItems(RSP_TRANSPARENT);
}

// A filter combo: the texts of the filters the flags allow, the first whose bit the setting has.
void FillFilter(Dialog& dlg, int32_t id, uint32_t flags, uint32_t setting)
{
    dlg.ClearItems(id);
    static const struct
    {
        const char* key;
        uint32_t bit;
    } kFilters[] = {{"POINT", FILTERCAP_POINT}, {"LINEAR", FILTERCAP_LINEAR}, {"ANISOTROPIC", FILTERCAP_ANISOTROPIC}};
    for (const auto& f : kFilters)
        if (flags & f.bit)
            dlg.AddItem(id, Text(f.key), intptr_t(f.bit));
    // Row 0 stays selected when none of the listed filters matches the setting, for instance one
    // the device does not offer.
    int32_t item = 0;
    for (int32_t i = 0; i < dlg.GetItemCount(id); ++i)
        if (uint32_t(dlg.GetItemData(id, i)) & setting)
        {
            item = i;
            break;
        }
    dlg.SetSelection(id, item);
}

void UpdateLodBias(Dialog& dlg, const TDeviceSettings& s, const TDeviceCaps& caps)
{
    // The bias acts on mipmap selection, so the slider needs a mip filter as well as a device that
    // supports the bias.
    const bool on = s.mipFilter != 0 && (caps.textureFlags & TEXCAP_LODBIAS);
    dlg.Enable(RSP_LODBIAS_TEXT, on);
    dlg.Enable(RSP_LODBIAS, on);
    // A disabled slider keeps its old text and position; they are refreshed the next time it is
    // enabled.
    if (!on)
        return;
    char text[128];
    std::snprintf(text, sizeof(text), "%s : %.2f", Text("LODBIAS").c_str(), double(s.lodBias));
    dlg.SetText(RSP_LODBIAS_TEXT, text);
    // The bias comes from the player's profile: a damaged value must not overflow the conversion.
    const float quarters = s.lodBias * 4.0f;
    // The slider counts quarters, so its range of -32 to 32 means a bias of -8.0 to 8.0. A bias of
    // -0.5 gives position -2, and 0.3 gives 1.2 quarters, cut to 1. D3DTrack multiplies by 0.25 to
    // go back.
    int32_t pos = 0; // also for a value that is not a number
    if (quarters > 32.0f)
        pos = 32;
    else if (quarters < -32.0f)
        pos = -32;
    else if (quarters == quarters)
        pos = int32_t(quarters);
    SetTrack(dlg, RSP_LODBIAS, -32, 32, pos);
}

void UpdateAnisotropy(Dialog& dlg, const TDeviceSettings& s, const TDeviceCaps& caps)
{
    // One anisotropic filter, for minifying or magnifying, is enough to enable the slider.
    const bool on = ((s.minFilter | s.magFilter) & FILTERCAP_ANISOTROPIC) != 0;
    dlg.Enable(RSP_ANISOTROPY_TEXT, on);
    dlg.Enable(RSP_ANISOTROPY, on);
    char text[128];
    // With the slider off the text says 1 whatever the setting holds; the stored maximum is left
    // alone and shows again when the filter returns.
    if (on)
    {
        std::snprintf(text, sizeof(text), "%s : %d", Text("ANISOTROPY").c_str(), int(s.maxAnisotropy));
        SetTrack(dlg, RSP_ANISOTROPY, 1, int32_t(caps.maxAnisotropy), int32_t(s.maxAnisotropy));
    }
    else
        std::snprintf(text, sizeof(text), "%s : 1", Text("ANISOTROPY").c_str());
    dlg.SetText(RSP_ANISOTROPY_TEXT, text);
}

// Refreshes every control that depends on the device, reading its settings and capabilities
// without writing either. It has to run after each change of device, or the page would show one
// device while editing another.
void FillD3DControls(Dialog& dlg, TRenderDevice& device)
{
    const TDeviceSettings& s = *device.GetSettings();
    const TDeviceCaps& caps = *device.GetCaps();
    FillResolutions(dlg, device, false);
    FillQuality(dlg, s, 2);
    FillFormats(dlg, RSP_OPAQUE, device, 0xFC, 0, s.opaqueFormat);
    FillFormats(dlg, RSP_TRANSLUCENT, device, TEXKIND_ALPHA, TEXKIND_ALPHA, s.translucentFormat);

    dlg.ClearItems(RSP_TRANSPARENCY);
    if (caps.textureFlags & TEXCAP_ALPHATEST)
        dlg.AddItem(RSP_TRANSPARENCY, Text("ALPHATEST"), TEXCAP_ALPHATEST);
    if (caps.textureFlags & TEXCAP_COLOURKEY)
        dlg.AddItem(RSP_TRANSPARENCY, Text("COLORKEY"), TEXCAP_COLOURKEY);
    // Shows the first listed method that the settings have switched on, or row 0 if there is none.
    // FillTransparent then lists formats from the settings.
    int32_t method = 0;
    for (int32_t i = 0; i < dlg.GetItemCount(RSP_TRANSPARENCY); ++i)
        if (uint32_t(dlg.GetItemData(RSP_TRANSPARENCY, i)) & s.textureFlags & (TEXCAP_ALPHATEST | TEXCAP_COLOURKEY))
        {
            method = i;
            break;
        }
    dlg.SetSelection(RSP_TRANSPARENCY, method);
    FillTransparent(dlg, device);

    dlg.ClearItems(RSP_DEPTH);
    for (uint32_t i = 0; i < device.GetDepthFormatCount(); ++i)
    {
        const TDepthFormat& f = *device.GetDepthFormat(i);
        // Formats with stencil bits are not offered. Rows still carry the index in the full list,
        // since D3DSelection uses it to look the format up.
        if (f.stencilBits != 0)
            continue;
        char text[32];
        std::snprintf(text, sizeof(text), "%2d bpp", int(f.depthBits));
        dlg.AddItem(RSP_DEPTH, text, intptr_t(i));
    }
    // No fallback here: when the stored format is not among the rows, the combo shows no selection
    // instead of a depth the device is not set to.
    SelectData(dlg, RSP_DEPTH, device.FindDepthBufferFormat(s.depthBits, s.stencilBits), false);

    FillFilter(dlg, RSP_MINFILTER, caps.minFilterFlags, s.minFilter);
    FillFilter(dlg, RSP_MAGFILTER, caps.magFilterFlags, s.magFilter);

    dlg.ClearItems(RSP_MIPFILTER);
    // NONE carries 0, which no bit test can match, so it is reached as the default row 0. Choosing
    // it stores 0 and thereby disables the bias slider.
    dlg.AddItem(RSP_MIPFILTER, Text("NONE"), 0);
    if (caps.mipFilterFlags & FILTERCAP_POINT)
        dlg.AddItem(RSP_MIPFILTER, Text("POINT"), FILTERCAP_POINT);
    if (caps.mipFilterFlags & FILTERCAP_LINEAR)
        dlg.AddItem(RSP_MIPFILTER, Text("LINEAR"), FILTERCAP_LINEAR);
    int32_t mip = 0;
    if (s.mipFilter != 0)
        for (int32_t i = 0; i < dlg.GetItemCount(RSP_MIPFILTER); ++i)
            if (uint32_t(dlg.GetItemData(RSP_MIPFILTER, i)) & s.mipFilter)
            {
                mip = i;
                break;
            }
    dlg.SetSelection(RSP_MIPFILTER, mip);
    UpdateLodBias(dlg, s, caps);
    UpdateAnisotropy(dlg, s, caps);

    dlg.SetCheck(RSP_FILTERTRANSPARENCY, s.bFilterTransparency != 0);
    SetSwitch(dlg, RSP_DITHER, caps.rasterFlags & RASTERCAP_DITHER, s.renderFlags & RENDERSET_DITHER);
    SetSwitch(dlg, RSP_ANTIALIAS, caps.rasterFlags & RASTERCAP_ANTIALIAS, s.renderFlags & RENDERSET_ANTIALIAS);
    // Pixel fog needs both capabilities, so the masked value is compared with the whole mask; a
    // plain non-zero test would accept a device with just one.
    constexpr uint32_t kPixelFogCaps = RASTERCAP_TABLEFOG | RASTERCAP_WFOG;
    SetSwitch(dlg, RSP_PIXELFOG, (caps.rasterFlags & kPixelFogCaps) == kPixelFogCaps,
              (s.renderFlags & RENDERSET_PIXELFOG) == RENDERSET_PIXELFOG);
    // Every device is offered triple buffering. The box stands for a count of 3 buffers, and
    // clearing it gives 2.
    SetSwitch(dlg, RSP_TRIPLEBUFFER, true, s.nBuffers == 3);
    SetSwitch(dlg, RSP_WINDOWED, caps.deviceFlags & DEVCAP_WINDOWED, s.bFullScreen == 0);
}

// Lists the devices of the driver chosen in the driver combo and shows one: `device`, or with -1
// the driver's first device that rasterises in hardware without transforming and lighting.
void FillDeviceCombo(Dialog& dlg, TRenderAPI& api, int32_t device)
{
    // The driver is read back as text, not as item data, because several devices can share one
    // driver row.
    std::string driver = dlg.GetText(RSP_DRIVER);
    if (driver.size() > kComboTextMax)
        driver.resize(kComboTextMax);
    dlg.ClearItems(RSP_DEVICE);
    for (uint32_t i = 0; i < api.GetDeviceCount(); ++i)
    {
        TRenderDevice* d = api.GetDevice(i);
        if (d && DriverText(*d) == driver)
            dlg.AddItem(RSP_DEVICE, d->GetDeviceDescription(), intptr_t(i));
    }
    // Without a matching device the API's selection and the other controls stay as they were.
    if (dlg.GetItemCount(RSP_DEVICE) == 0)
        return;
    int32_t item = 0;
    if (device < 0)
    {
        for (int32_t i = 0; i < dlg.GetItemCount(RSP_DEVICE); ++i)
        {
            TRenderDevice* d = api.GetDevice(uint32_t(dlg.GetItemData(RSP_DEVICE, i)));
            // Both bits are masked and compared with one, so a device with hardware rasterising
            // and transform-and-lighting is passed over. If none qualifies, row 0 is used.
            if ((d->GetCaps()->deviceFlags & (DEVCAP_HWRASTER | DEVCAP_HWTNL)) == DEVCAP_HWRASTER)
            {
                item = i;
                break;
            }
        }
    }
    else if (TRenderDevice* d = api.GetDevice(uint32_t(device)))
    {
        const int32_t found = dlg.FindItemPrefix(RSP_DEVICE, d->GetDeviceDescription());
        item = found >= 0 ? found : 0;
    }
    dlg.SetSelection(RSP_DEVICE, item);
    const int32_t chosen = int32_t(dlg.GetItemData(RSP_DEVICE, item));
    // The API's selected device follows the combo, and the controls are then filled from that same
    // device.
    api.SelectDevice(chosen);
    FillD3DControls(dlg, *api.GetDevice(uint32_t(chosen)));
}

// The device the Direct3D page edits: the one of the device combo's selection.
TRenderDevice* EditedD3DDevice(const Dialog& dlg, TRenderAPI& api)
{
    const intptr_t index = SelectedData(dlg, RSP_DEVICE);
    return index < 0 ? nullptr : api.GetDevice(uint32_t(index));
}

void SetLabels(Dialog& dlg, const std::vector<std::pair<const char*, int32_t>>& labels)
{
    for (const auto& [key, id] : labels)
        dlg.SetText(id, Text(key));
}

// The numbers are control ids that RenderSettings_Template also writes as plain numbers, such as
// 1145 for the label beside the driver combo. A number changed in one place must change in the
// other, or the control stays without its text.
const std::vector<std::pair<const char*, int32_t>>& D3DLabels()
{
    static const std::vector<std::pair<const char*, int32_t>> kLabels = {
        {"DD_DRIVER", 1145},         {"DD_DEVICE", 1146},         {"DD_RES", 1147},
        {"DD_WINDOWEDCHECK", 1028},  {"DD_TEXTUREQUALITY", 1158}, {"DD_PRESET", 1148},
        {"DD_BTN_ADVANCED", 1031},   {"DD_TEXTURES", 1149},       {"DD_OPAQUE", 1150},
        {"DD_MIN", 1151},            {"DD_TRANSLUCENT", 1152},    {"DD_MAG", 1153},
        {"DD_STATICTRANSPARENT", 1027}, {"DD_STATICMIPFILTER", 1020}, {"DD_TRANSPARENT_FORMAT", 1154},
        {"DD_FILTERTRANSPARENCY", 1025}, {"DD_STATICLODBIAS", 1022}, {"DD_STATICANISOTROPY", 1021},
        {"DD_DEPTH", 1155},          {"DD_WBUFFERCHECK", 1014},   {"DD_RENDERING", 1156},
        {"DD_ANTIALIASCHECK", 1033}, {"DD_DITHERCHECK", 1026},    {"DD_MISC", 1157},
        {"DD_GAMMALINEARCHECK", 1061}, {"DD_WFOGCHECK", 1114},    {"DD_TRIPLEBUFFERCHECK", 1062},
    };
    return kLabels;
}

const std::vector<std::pair<const char*, int32_t>>& SoftwareLabels()
{
    static const std::vector<std::pair<const char*, int32_t>> kLabels = {
        {"SOFT_DRIVER", 1142}, {"SOFT_RES", 1143}, {"SOFT_TEXTURE_QUALITY", 1144}, {"SOFT_TRIPLEBUFFERCHECK", 1062}};
    return kLabels;
}

// --- Messages shared by both pages --------------------------------------------------------------

// The parent of a page, for the Advanced button: its sheet, or the window it was opened under.
void* PageParent(Dialog& dlg);

// The parent is worked out at each press, since the same handler serves pages in a sheet and pages
// opened on their own.
void ToggleAdvanced(Dialog& dlg)
{
    if (g_pSettingsAdvanced)
        g_pSettingsAdvanced->ToggleAdvanced(PageParent(dlg));
}

// Buttons both pages may carry; false for other controls.
bool CommonButton(Dialog& dlg, TRenderDevice* device, int32_t id)
{
    if (id == RSP_ADVANCED)
    {
        ToggleAdvanced(dlg);
        return true;
    }
    // Without a device the two boxes still count as handled, though there is nothing to change.
    if (!device)
        return id == RSP_TRIPLEBUFFER || id == RSP_WINDOWED;
    TDeviceSettings& s = *device->GetSettings();
    // Triple buffering copies the state of the box, while the windowed box flips the stored flag.
    // The flip relies on the box having been filled from that flag.
    if (id == RSP_TRIPLEBUFFER)
        s.nBuffers = dlg.GetCheck(RSP_TRIPLEBUFFER) ? 3 : 2;
    else if (id == RSP_WINDOWED)
        s.bFullScreen = s.bFullScreen ? 0 : 1;
    else
        return false;
    return true;
}

// Copies the whole mode, refresh included. The index is checked against the device's list, and no
// selection leaves the settings untouched.
void ChooseMode(Dialog& dlg, TRenderDevice& device)
{
    const intptr_t mode = SelectedData(dlg, RSP_RESOLUTION);
    if (mode >= 0 && uint32_t(mode) < device.GetDisplayModeCount())
        device.GetSettings()->mode = *device.GetDisplayMode(uint32_t(mode));
}

// --- The Direct3D page --------------------------------------------------------------------------

void D3DInit(Dialog& dlg, TRenderAPI& api, int32_t initDevice)
{
    dlg.ClearItems(RSP_DRIVER);
    for (uint32_t i = 0; i < api.GetDeviceCount(); ++i)
    {
        TRenderDevice* d = api.GetDevice(i);
        if (!d)
            continue;
        const std::string text = DriverText(*d);
        // Devices of one driver produce the same text, so a driver is added at its first device
        // only.
        if (dlg.FindItemPrefix(RSP_DRIVER, text) < 0)
            dlg.AddItem(RSP_DRIVER, text, intptr_t(i));
    }
    // A negative initDevice leaves driver and device unselected, and the other controls are not
    // filled until the player picks a driver.
    if (TRenderDevice* d = initDevice >= 0 ? api.GetDevice(uint32_t(initDevice)) : nullptr)
    {
        const int32_t item = dlg.FindItemPrefix(RSP_DRIVER, DriverText(*d));
        if (item >= 0)
        {
            // The driver must be selected first, because FillDeviceCombo reads the text of that
            // selection.
            dlg.SetSelection(RSP_DRIVER, item);
            FillDeviceCombo(dlg, api, initDevice);
        }
    }
    SetLabels(dlg, D3DLabels());
}

void D3DSelection(Dialog& dlg, TRenderAPI& api, int32_t id)
{
    // Handled before the edited device is looked up, as the device combo still lists the previous
    // driver's devices. The -1 lets FillDeviceCombo choose one.
    if (id == RSP_DRIVER)
    {
        FillDeviceCombo(dlg, api, -1);
        return;
    }
    TRenderDevice* device = EditedD3DDevice(dlg, api);
    if (!device)
        return;
    TDeviceSettings& s = *device->GetSettings();
    const TDeviceCaps& caps = *device->GetCaps();
    const intptr_t data = SelectedData(dlg, id);
    if (data < 0)
        return;
    switch (id)
    {
    // The device found above is already the new one, since EditedD3DDevice reads the combo that
    // has just changed.
    case RSP_DEVICE:
        api.SelectDevice(int32_t(data));
        FillD3DControls(dlg, *device);
        break;
    case RSP_RESOLUTION: ChooseMode(dlg, *device); break;
    // The settings hold bit counts, not an index, so the row's format is looked up and both of its
    // counts are copied.
    case RSP_DEPTH:
        if (uint32_t(data) < device->GetDepthFormatCount())
        {
            s.depthBits = device->GetDepthFormat(uint32_t(data))->depthBits;
            s.stencilBits = device->GetDepthFormat(uint32_t(data))->stencilBits;
        }
        break;
    case RSP_OPAQUE: s.opaqueFormat = int32_t(data); break;
    case RSP_TRANSLUCENT: s.translucentFormat = int32_t(data); break;
    case RSP_TRANSPARENT: s.transparentFormat = int32_t(data); break;
    // Choosing or leaving the anisotropic filter may enable or disable the slider, hence the
    // update after storing; the same goes for the magnifying filter.
    case RSP_MINFILTER:
        s.minFilter = uint32_t(data);
        UpdateAnisotropy(dlg, s, caps);
        break;
    case RSP_MAGFILTER:
        s.magFilter = uint32_t(data);
        UpdateAnisotropy(dlg, s, caps);
        break;
    case RSP_MIPFILTER:
        s.mipFilter = uint32_t(data);
        UpdateLodBias(dlg, s, caps);
        break;
    // Both method bits are cleared before the chosen one is set, so the methods exclude each other
    // while the other texture flags survive. The format list is then refilled, because each method
    // allows different formats.
    case RSP_TRANSPARENCY:
        s.textureFlags = (s.textureFlags & ~uint32_t(TEXCAP_ALPHATEST | TEXCAP_COLOURKEY)) | uint32_t(data);
        FillTransparent(dlg, *device);
        break;
    default: break;
    }
}

void D3DButton(Dialog& dlg, TRenderAPI& api, int32_t id)
{
    TRenderDevice* device = EditedD3DDevice(dlg, api);
    // CommonButton is asked even when no device is selected, so that the Advanced button still
    // works. The device test after it protects the code below.
    if (CommonButton(dlg, device, id) || !device)
        return;
    TDeviceSettings& s = *device->GetSettings();
    // These boxes flip the stored value without reading the control.
    switch (id)
    {
    case RSP_FILTERTRANSPARENCY: s.bFilterTransparency = s.bFilterTransparency ? 0 : 1; break;
    case RSP_DITHER: s.renderFlags ^= RENDERSET_DITHER; break;
    case RSP_ANTIALIAS: s.renderFlags ^= RENDERSET_ANTIALIAS; break;
    case RSP_PIXELFOG: s.renderFlags ^= RENDERSET_PIXELFOG; break;
    default: break;
    }
}

void D3DTrack(Dialog& dlg, TRenderAPI& api, int32_t id)
{
    TRenderDevice* device = EditedD3DDevice(dlg, api);
    if (!device)
        return;
    TDeviceSettings& s = *device->GetSettings();
    const int32_t pos = dlg.GetPos(id);
    // Position -6 becomes a bias of -1.5. UpdateLodBias then rewrites the text from the stored
    // value and sets the slider to the same position.
    if (id == RSP_LODBIAS)
    {
        s.lodBias = float(pos) * 0.25f;
        UpdateLodBias(dlg, s, *device->GetCaps());
    }
    else if (id == RSP_ANISOTROPY)
    {
        s.maxAnisotropy = uint32_t(pos);
        UpdateAnisotropy(dlg, s, *device->GetCaps());
    }
    else if (id == RSP_TEXTUREQUALITY)
    {
        s.textureQuality = uint32_t(pos);
        dlg.SetText(RSP_TEXTUREQUALITY_TEXT, RenderSettings_QualityText(s.textureQuality));
    }
}

// --- The software page --------------------------------------------------------------------------

TRenderDevice* SoftwareDevice(TRenderAPI& api)
{
    return api.GetDeviceCount() > 0 ? api.GetDevice(0) : nullptr;
}

void SoftwareInit(Dialog& dlg, TRenderAPI& api)
{
    dlg.ClearItems(RSP_DRIVER);
    if (TRenderDevice* d = SoftwareDevice(api))
    {
        const std::string text = DriverText(*d);
        int32_t item = dlg.FindItemPrefix(RSP_DRIVER, text);
        if (item < 0)
            item = dlg.AddItem(RSP_DRIVER, text, 0);
        dlg.SetSelection(RSP_DRIVER, item);
        // Passing true limits the list to 8-bit modes, and the 4 gives five quality steps: 100,
        // 50, 25, 12 and 6%.
        FillResolutions(dlg, *d, true);
        FillQuality(dlg, *d->GetSettings(), 4);
        SetSwitch(dlg, RSP_TRIPLEBUFFER, true, d->GetSettings()->nBuffers == 3);
    }
    SetLabels(dlg, SoftwareLabels());
}

void SoftwareCommand(Dialog& dlg, TRenderAPI& api, int32_t id, int32_t notify)
{
    TRenderDevice* device = SoftwareDevice(api);
    // The resolution is the only combo that changes a setting here. Every other notification is
    // treated as a button press and goes to CommonButton.
    if (notify == DLG_SELCHANGE)
    {
        if (id == RSP_RESOLUTION && device)
            ChooseMode(dlg, *device);
        return;
    }
    CommonButton(dlg, device, id);
}

void SoftwareTrack(Dialog& dlg, TRenderAPI& api, int32_t id)
{
    TRenderDevice* device = SoftwareDevice(api);
    if (id != RSP_TEXTUREQUALITY || !device)
        return;
    device->GetSettings()->textureQuality = uint32_t(dlg.GetPos(id));
    dlg.SetText(RSP_TEXTUREQUALITY_TEXT, RenderSettings_QualityText(device->GetSettings()->textureQuality));
}

// --- Pages opened by the render APIs --------------------------------------------------------------

struct OpenPage
{
    DlgModeless dialog;
    void* parent = nullptr;
};

std::vector<OpenPage>& OpenPages()
{
    static std::vector<OpenPage> s_Pages;
    return s_Pages;
}

// A sheet takes precedence over the list of open pages. A modeless page enters that list only
// after dlg_CreateModeless returns, so a lookup before then gives null.
void* PageParent(Dialog& dlg)
{
    if (dlg.Sheet())
        return dlg.Sheet();
    for (const OpenPage& p : OpenPages())
        if (p.dialog.get() == &dlg)
            return p.parent;
    return nullptr;
}

// Callers know a page by the address of its Dialog, passed as a plain pointer. IsWindow and
// Destroy only compare it with the open pages and do not follow it, so a handle to a page already
// closed is simply not found.
class Pages final : public TSettingsPages
{
public:
    void* Create(TRenderAPI* api, uint32_t dialogId, void* parent, int32_t initValue) override;
    bool IsWindow(void* page) override;
    void Destroy(void* page) override;
};

Pages s_PageMaker;

// The API argument is unused: the handler is made without one and looks up the active page's API
// at each message. For the Direct3D page initValue arrives in Init as the device to show first.
void* Pages::Create(TRenderAPI*, uint32_t dialogId, void* parent, int32_t initValue)
{
    if (dialogId != RENDERAPI_D3D_PAGE && dialogId != RENDERAPI_SOFTWARE_PAGE)
        return nullptr;
    OpenPage page;
    page.parent = parent;
    page.dialog = dlg_CreateModeless(RenderSettings_Template(dialogId), RenderSettings_Handler(dialogId), initValue);
    // On failure nothing has entered the list, so there is nothing to undo.
    if (!page.dialog)
        return nullptr;
    // The address is taken before the page is moved into the list; afterwards the local page no
    // longer holds the dialog.
    Dialog* dialog = page.dialog.get();
    OpenPages().push_back(std::move(page));
    return dialog;
}

bool Pages::IsWindow(void* page)
{
    for (const OpenPage& p : OpenPages())
        if (p.dialog.get() == page)
            return true;
    return false;
}

void Pages::Destroy(void* page)
{
    auto& pages = OpenPages();
    for (auto it = pages.begin(); it != pages.end(); ++it)
        if (it->dialog.get() == page)
        {
            // Out of the list first: the page's Destroy message must find a consistent list.
            OpenPage closing = std::move(*it);
            // The dialog goes away when `closing` leaves scope, after the row is erased. Returning
            // at once also matters because erasing invalidates the iterator. An unknown handle
            // changes nothing.
            pages.erase(it);
            return;
        }
}

// Static texts and controls of a template row: a label at the left, a control at the right.
void Row(DlgTemplate& t, int32_t label, DlgControlKind kind, int32_t id, int32_t x, int32_t y, int32_t width)
{
    // The label is 110 wide and the control begins 115 to the right: at x = 10 the label ends at
    // 120 and the control starts at 125. The 3 added to y centres the shorter text roughly on the
    // control.
    t.Add(DlgControlKind::Static, label, "", x, y + 3, 110, 18);
    t.Add(kind, id, "", x + 115, y, width, 22);
}
} // namespace

// The top byte of `kind` is the bits per pixel, and `channels` packs one width per byte, alpha
// highest. With 16 bits, channels 0x00050605 gives "16 bpp - RGB 565" and 0x04040404 gives "16 bpp
// - ARGB 4444". Palettised, bump and compressed kinds are tested first, so the channel widths
// decide only for what is left.
std::string RenderSettings_FormatName(const TTextureFormat& f)
{
    const int bits = int(f.kind >> 24);
    const int high = int(f.channels >> 24 & 0xFF), red = int(f.channels >> 16 & 0xFF), green = int(f.channels >> 8 & 0xFF),
              blue = int(f.channels & 0xFF);
    char text[96];
    if (f.kind & TEXKIND_PALETTIZED)
        std::snprintf(text, sizeof(text), " 8 bpp - %s", Text("INDEXED").c_str());
    else if ((f.kind & TEXKIND_BUMP) && blue != 0)
        std::snprintf(text, sizeof(text), "%d bpp - DuDvDl %d%d%d", bits, red, green, blue);
    else if (f.kind & TEXKIND_BUMP)
        std::snprintf(text, sizeof(text), "%d bpp - DuDv %d%d", bits, red, green);
    else if (f.kind & (TEXKIND_DXT1 | TEXKIND_DXT2 | TEXKIND_DXT3 | TEXKIND_DXT4 | TEXKIND_DXT5))
    {
        // Finds the lowest compressed-format bit by shifting up from TEXKIND_DXT1, so the five
        // flags must be neighbouring bits in order. The enclosing test has made sure one is set,
        // which is what ends the loop.
        int n = 1;
        while (!(f.kind & (TEXKIND_DXT1 << (n - 1))))
            ++n;
        std::snprintf(text, sizeof(text), "%d bpp - DXT%d", bits, n);
    }
    else if (high == 0)
        std::snprintf(text, sizeof(text), "%d bpp - RGB %d%d%d", bits, red, green, blue);
    else
        std::snprintf(text, sizeof(text), "%d bpp - ARGB %d%d%d%d", bits, high, red, green, blue);
    return text;
}

// Each step halves the size: 0 gives 100%, 1 gives 50% and 3 gives 12%, rounded down. Large values
// are answered with 0 without shifting, as a shift by the full width of the type or more is
// undefined.
std::string RenderSettings_QualityText(uint32_t quality)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d%%", quality < 31 ? int(100u >> quality) : 0);
    return text;
}

// Any id other than the software page's gets the Direct3D layout; Pages::Create rejects other ids
// beforehand. The texts are empty here because the Init message fills the labels, and the value
// texts come from the fill functions.
DlgTemplate RenderSettings_Template(uint32_t dialogId)
{
    DlgTemplate t;
    t.id = int32_t(dialogId);
    if (dialogId == RENDERAPI_SOFTWARE_PAGE)
    {
        t.title = "Software Renderer";
        t.width = 400;
        t.height = 170;
        Row(t, 1142, DlgControlKind::ComboBox, RSP_DRIVER, 10, 10, 260);
        Row(t, 1143, DlgControlKind::ComboBox, RSP_RESOLUTION, 10, 40, 260);
        Row(t, 1144, DlgControlKind::TrackBar, RSP_TEXTUREQUALITY, 10, 70, 200);
        t.Add(DlgControlKind::Static, RSP_TEXTUREQUALITY_TEXT, "", 335, 73, 50, 18);
        t.Add(DlgControlKind::CheckBox, RSP_TRIPLEBUFFER, "", 10, 105, 250, 22);
        return t;
    }
    t.title = "Direct3D Renderer";
    t.width = 640;
    t.height = 420;
    // Display.
    Row(t, 1145, DlgControlKind::ComboBox, RSP_DRIVER, 10, 10, 200);
    Row(t, 1146, DlgControlKind::ComboBox, RSP_DEVICE, 10, 38, 200);
    Row(t, 1147, DlgControlKind::ComboBox, RSP_RESOLUTION, 10, 66, 200);
    t.Add(DlgControlKind::CheckBox, RSP_WINDOWED, "", 10, 94, 200, 22);
    Row(t, 1158, DlgControlKind::TrackBar, RSP_TEXTUREQUALITY, 10, 122, 150);
    t.Add(DlgControlKind::Static, RSP_TEXTUREQUALITY_TEXT, "", 280, 125, 45, 18);
    Row(t, 1148, DlgControlKind::ComboBox, RSP_PRESET, 10, 150, 200);
    t.Add(DlgControlKind::Button, RSP_ADVANCED, "", 10, 180, 120, 24);
    // Textures.
    t.Add(DlgControlKind::Static, 1149, "", 340, 10, 280, 18);
    Row(t, 1150, DlgControlKind::ComboBox, RSP_OPAQUE, 340, 30, 170);
    Row(t, 1152, DlgControlKind::ComboBox, RSP_TRANSLUCENT, 340, 58, 170);
    Row(t, 1027, DlgControlKind::ComboBox, RSP_TRANSPARENCY, 340, 86, 170);
    Row(t, 1154, DlgControlKind::ComboBox, RSP_TRANSPARENT, 340, 114, 170);
    Row(t, 1151, DlgControlKind::ComboBox, RSP_MINFILTER, 340, 142, 170);
    Row(t, 1153, DlgControlKind::ComboBox, RSP_MAGFILTER, 340, 170, 170);
    Row(t, 1020, DlgControlKind::ComboBox, RSP_MIPFILTER, 340, 198, 170);
    // For this slider and the next, the label itself shows the value, so its id is the text
    // control that UpdateLodBias or UpdateAnisotropy rewrites.
    Row(t, RSP_LODBIAS_TEXT, DlgControlKind::TrackBar, RSP_LODBIAS, 340, 226, 170);
    Row(t, RSP_ANISOTROPY_TEXT, DlgControlKind::TrackBar, RSP_ANISOTROPY, 340, 254, 170);
    t.Add(DlgControlKind::CheckBox, RSP_FILTERTRANSPARENCY, "", 340, 282, 280, 22);
    // Depth, rendering, other.
    Row(t, 1155, DlgControlKind::ComboBox, RSP_DEPTH, 10, 220, 200);
    t.Add(DlgControlKind::CheckBox, RSP_WBUFFER, "", 10, 248, 200, 22);
    t.Add(DlgControlKind::Static, 1156, "", 10, 278, 200, 18);
    t.Add(DlgControlKind::CheckBox, RSP_DITHER, "", 10, 298, 150, 22);
    t.Add(DlgControlKind::CheckBox, RSP_ANTIALIAS, "", 170, 298, 150, 22);
    t.Add(DlgControlKind::CheckBox, RSP_PIXELFOG, "", 10, 322, 150, 22);
    t.Add(DlgControlKind::Static, 1157, "", 10, 352, 200, 18);
    t.Add(DlgControlKind::CheckBox, RSP_LINEARGAMMA, "", 10, 372, 150, 22);
    t.Add(DlgControlKind::CheckBox, RSP_TRIPLEBUFFER, "", 170, 372, 150, 22);
    return t;
}

DlgHandler RenderSettings_Handler(uint32_t dialogId, TRenderAPI* given)
{
    const bool software = dialogId == RENDERAPI_SOFTWARE_PAGE;
    return [software, given](Dialog& dlg, const DlgMessage& msg) {
        // A given API always wins and must outlive the handler. Without one, the active page is
        // asked at every message, so nothing stale is kept between messages; while there is none,
        // the message is reported as not handled.
        TRenderAPI* api = given ? given
                          : software ? static_cast<TRenderAPI*>(TRenderAPI_Software::GetActivePage())
                                     : static_cast<TRenderAPI*>(TRenderAPI_D3D::GetActivePage());
        if (!api)
            return false;
        switch (msg.event)
        {
        // Only the Direct3D page uses the parameter, as the index of the device to show first.
        case DlgEvent::Init:
            if (software)
                SoftwareInit(dlg, *api);
            else
                D3DInit(dlg, *api, int32_t(msg.param));
            return true;
        case DlgEvent::Command:
            if (software)
                SoftwareCommand(dlg, *api, msg.id, msg.notify);
            else if (msg.notify == DLG_SELCHANGE)
                D3DSelection(dlg, *api, msg.id);
            else
                D3DButton(dlg, *api, msg.id);
            return true;
        case DlgEvent::TrackBar:
            if (software)
                SoftwareTrack(dlg, *api, msg.id);
            else
                D3DTrack(dlg, *api, msg.id);
            return true;
        default: return false;
        }
    };
}

// Needs a non-null API, which the handler keeps using for as long as the page exists. The page
// opens on the device selected at the time of this call.
DlgPage RenderSettings_SheetPage(TRenderAPI* api)
{
    DlgPage page;
    page.tmpl = RenderSettings_Template(api->GetSettingsPageId());
    page.handler = RenderSettings_Handler(api->GetSettingsPageId(), api);
    page.initParam = api->GetSelectedDevice();
    return page;
}

void RenderSettings_InstallPages()
{
    g_pSettingsPages = &s_PageMaker;
}

// Pages another caller put there since (a test's) are not ours to take out.
void RenderSettings_RemovePages()
{
    if (g_pSettingsPages == &s_PageMaker)
        g_pSettingsPages = nullptr;
    // Runs whoever owns g_pSettingsPages now: pages opened through this maker are closed even if
    // another has replaced it.
    OpenPages().clear();
}

// Gives this module's own maker whether or not it is installed, so a caller can compare it with
// g_pSettingsPages.
const TSettingsPages* RenderSettings_GetPages()
{
    return &s_PageMaker;
}
