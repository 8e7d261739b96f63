/*
 * Runs the dialog as a chain of three lists: a device change picks a chipset preset, a preset
 * change applies it and refills the resolutions, and a resolution change writes a display mode
 * into the selected device's settings. Each step ends by calling the next, so a change higher up
 * settles everything below it. The handler keeps no state; the helpers reach the API through the
 * preset module, where Init registers it and Destroy clears it. Init therefore has to come before
 * any command.
 */
#include "library/render/setup/DisplayConfig.h"

#include <cstdio>
#include <strings.h>

#include "library/foundation/GameSwitches.h"
#include "library/foundation/dbg.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/setup/ChipsetPresets.h"

namespace
{
TRenderAPI* Api() { return GetChipsetPresetAPI(); }

// Null without an API or when the selected index is out of range. The sign is tested before the
// cast, so -1 cannot turn into a huge unsigned index.
TRenderDevice* SelectedDevice()
{
    TRenderAPI* api = Api();
    if (!api)
        return nullptr;
    const int32_t i = api->GetSelectedDevice();
    return i >= 0 && uint32_t(i) < api->GetDeviceCount() ? api->GetDevice(uint32_t(i)) : nullptr;
}

std::string DriverText(TRenderDevice& d)
{
    return std::string(d.GetDriverDescription()) + " (" + d.GetDriverName() + ")";
}

// Two devices count as one driver only when both description and name agree, ignoring case.
bool SameDriver(TRenderDevice& a, TRenderDevice& b)
{
    return strcasecmp(a.GetDriverDescription(), b.GetDriverDescription()) == 0 &&
           strcasecmp(a.GetDriverName(), b.GetDriverName()) == 0;
}

void OnResolutionChange(Dialog& dlg)
{
    TRenderDevice* d = SelectedDevice();
    const int32_t sel = dlg.GetSelection(DISPLAYCONFIG_RESOLUTIONS);
    if (!d || sel < 0)
        return;
    // The item data is an index into the device's full mode list. It differs from the row number,
    // because FillResolutions skips modes of another colour depth.
    const intptr_t mode = dlg.GetItemData(DISPLAYCONFIG_RESOLUTIONS, sel);
    if (mode >= 0 && uint32_t(mode) < d->GetDisplayModeCount())
        d->GetSettings()->mode = *d->GetDisplayMode(uint32_t(mode));
}

void FillResolutions(Dialog& dlg)
{
    TRenderDevice* d = SelectedDevice();
    if (!d)
        return;
    dlg.ClearItems(DISPLAYCONFIG_RESOLUTIONS);
    const TDisplayMode current = d->GetSettings()->mode;
    for (uint32_t i = 0; i < d->GetDisplayModeCount(); ++i)
    {
        const TDisplayMode& m = *d->GetDisplayMode(i);
        if (m.bits == current.bits)
            dlg.AddItem(DISPLAYCONFIG_RESOLUTIONS, DisplayConfig_ModeText(m.width, m.height, m.refresh), intptr_t(i));
    }
    // The lookup is by prefix, so a current mode without a refresh, " 800 x  600", also finds "
    // 800 x  600  (60 Hz)".
    int32_t item = dlg.FindItemPrefix(DISPLAYCONFIG_RESOLUTIONS,
                                      DisplayConfig_ModeText(current.width, current.height, current.refresh));
    // The second choice is 640 x 480, at 60 Hz if the current mode names a refresh; the last
    // resort is the first row.
    if (item < 0)
        item = dlg.FindItemPrefix(DISPLAYCONFIG_RESOLUTIONS,
                                  DisplayConfig_ModeText(640, 480, current.refresh != 0 ? 60 : 0));
    if (item < 0)
        item = 0;
    dlg.SetSelection(DISPLAYCONFIG_RESOLUTIONS, item);
    // Stores the row just selected, so a fallback choice reaches the settings as well as the list.
    OnResolutionChange(dlg);
}

int32_t SelectedPreset(Dialog& dlg)
{
    const int32_t sel = dlg.GetSelection(DISPLAYCONFIG_CHIPSETS);
    return sel < 0 ? -1 : int32_t(dlg.GetItemData(DISPLAYCONFIG_CHIPSETS, sel));
}

void OnChipsetChange(Dialog& dlg)
{
    // The preset goes first: FillResolutions reads the mode and colour depth from the settings as
    // the preset leaves them.
    ApplyChipsetPreset(SelectedPreset(dlg), -1);
    FillResolutions(dlg);
}

void OnDeviceChange(Dialog& dlg)
{
    TRenderAPI* api = Api();
    const int32_t sel = dlg.GetSelection(DISPLAYCONFIG_DEVICES);
    if (!api || sel < 0)
        return;
    api->SelectDevice(int32_t(dlg.GetItemData(DISPLAYCONFIG_DEVICES, sel)));
    // Read back from the API, so the chipset is looked up for the device it really holds as
    // selected. An unknown chipset gets preset 0.
    const int32_t selected = api->GetSelectedDevice();
    int32_t preset = selected >= 0 ? FindChipsetPreset(GetChipsetIdOf(api, uint32_t(selected))) : -1;
    if (preset < 0)
        preset = 0;
    int32_t item = dlg.FindItemData(DISPLAYCONFIG_CHIPSETS, preset);
    if (item < 0)
        item = 0;
    dlg.SetSelection(DISPLAYCONFIG_CHIPSETS, item);
    OnChipsetChange(dlg);
}

void OnPlay(Dialog& dlg)
{
    ApplyChipsetPreset(SelectedPreset(dlg), -1);
    // Comes after the preset, so the resolution the player sees selected has the last word over
    // any mode the preset sets.
    OnResolutionChange(dlg);
    dlg.End(DISPLAYCONFIG_PLAYED);
}

void OnInit(Dialog& dlg, TRenderAPI* api)
{
    SetChipsetPresetAPI(api);
    LoadChipsetPresets(CHIPSET_PRESETS_FILE);
    const uint32_t count = api ? api->GetDeviceCount() : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Saved before a preset touches the device; swapping the two steps would save settings
        // already altered by the preset.
        SaveChipsetDeviceSettings(i);
        const int32_t preset = FindChipsetPreset(GetChipsetIdOf(api, i));
        if (preset >= 0)
            ApplyChipsetPreset(preset, int32_t(i));
    }

    // Each driver once, by its transform-and-lighting device when it has one.
    for (uint32_t i = 0; i < count; ++i)
    {
        TRenderDevice* d = api->GetDevice(i);
        if (!d || (d->GetCaps()->deviceFlags & DEVCAP_HWRASTER) == 0)
            continue;
        const bool tnl = (d->GetCaps()->deviceFlags & DEVCAP_HWTNL) != 0;
        // A transform-and-lighting device removes earlier rows of its driver that lack it: if
        // device 0 is plain and device 1 has it, only device 1 stays. The loop runs backwards
        // because deleting a row shifts those after it.
        for (int32_t k = dlg.GetItemCount(DISPLAYCONFIG_DEVICES) - 1; tnl && k >= 0; --k)
        {
            TRenderDevice* listed = api->GetDevice(uint32_t(dlg.GetItemData(DISPLAYCONFIG_DEVICES, k)));
            if (listed && SameDriver(*listed, *d) && (listed->GetCaps()->deviceFlags & DEVCAP_HWTNL) == 0)
                dlg.DeleteItem(DISPLAYCONFIG_DEVICES, k);
        }
        dlg.AddItem(DISPLAYCONFIG_DEVICES, DriverText(*d), intptr_t(i));
    }

    for (uint32_t i = 0; i < GetChipsetPresetCount(); ++i)
        dlg.AddItem(DISPLAYCONFIG_CHIPSETS, GetChipsetPreset(int32_t(i))->name.c_str(), intptr_t(i));

    // Opens on the device the API already has selected, or on the first row if that device was not
    // listed.
    int32_t item = api ? dlg.FindItemData(DISPLAYCONFIG_DEVICES, api->GetSelectedDevice()) : -1;
    if (item < 0)
        item = 0;
    dlg.SetSelection(DISPLAYCONFIG_DEVICES, item);
    // Runs the whole chain once, so the preset and resolution lists are consistent before the
    // player touches anything.
    OnDeviceChange(dlg);
    dlg.SetFocus(DISPLAYCONFIG_DEVICES);

    dlg.SetTitle(game_PregameText("WIZARD_TITLE").c_str());
    dlg.SetText(DISPLAYCONFIG_DEVICES_PROMPT, game_PregameText("WIZARD_LIST").c_str());
    dlg.SetText(DISPLAYCONFIG_CHIPSETS_PROMPT, game_PregameText("WIZARD_CHIPSET").c_str());
    dlg.SetText(DISPLAYCONFIG_RESOLUTIONS_PROMPT, game_PregameText("WIZARD_RES").c_str());
    dlg.SetText(DISPLAYCONFIG_PLAY, game_PregameText("WIZARD_PLAY").c_str());
}
} // namespace

// Width and height are padded to four places to line up in the list: 640, 480, 60 gives " 640 x
// 480  (60 Hz)".
std::string DisplayConfig_ModeText(uint32_t width, uint32_t height, uint32_t refresh)
{
    char text[64];
    if (refresh != 0)
        std::snprintf(text, sizeof(text), "%4d x %4d  (%d Hz)", int(width), int(height), int(refresh));
    else
        std::snprintf(text, sizeof(text), "%4d x %4d", int(width), int(height));
    return text;
}

DlgTemplate DisplayConfig_Template()
{
    DlgTemplate t;
    t.id = DISPLAYCONFIG_DIALOG;
    t.title = "Display Configuration";
    t.width = 420;
    t.height = 310;
    t.Add(DlgControlKind::Static, DISPLAYCONFIG_DEVICES_PROMPT, "", 10, 8, 400, 18)
        .Add(DlgControlKind::ListBox, DISPLAYCONFIG_DEVICES, "", 10, 28, 400, 76)
        .Add(DlgControlKind::Static, DISPLAYCONFIG_CHIPSETS_PROMPT, "", 10, 114, 195, 18)
        .Add(DlgControlKind::ListBox, DISPLAYCONFIG_CHIPSETS, "", 10, 134, 195, 126)
        .Add(DlgControlKind::Static, DISPLAYCONFIG_RESOLUTIONS_PROMPT, "", 215, 114, 195, 18)
        .Add(DlgControlKind::ListBox, DISPLAYCONFIG_RESOLUTIONS, "", 215, 134, 195, 126)
        .Add(DlgControlKind::Button, DISPLAYCONFIG_PLAY, "Play", 330, 274, 80, 26, DLG_DEFAULT_BUTTON);
    return t;
}

DlgHandler DisplayConfig_Handler()
{
    return [](Dialog& dlg, const DlgMessage& m) {
        switch (m.event)
        {
        // The API pointer travels through the dialog as an integer parameter and is turned back
        // here.
        case DlgEvent::Init: OnInit(dlg, reinterpret_cast<TRenderAPI*>(m.param)); return true;
        case DlgEvent::Command:
            if (m.id == DISPLAYCONFIG_PLAY)
                OnPlay(dlg);
            else if (m.notify == DLG_SELCHANGE && m.id == DISPLAYCONFIG_DEVICES)
                OnDeviceChange(dlg);
            else if (m.notify == DLG_SELCHANGE && m.id == DISPLAYCONFIG_CHIPSETS)
                OnChipsetChange(dlg);
            else if (m.notify == DLG_SELCHANGE && m.id == DISPLAYCONFIG_RESOLUTIONS)
                OnResolutionChange(dlg);
            return true;
        case DlgEvent::Close: dlg.End(DISPLAYCONFIG_CLOSED); return true;
        // Undoes OnInit; the API is unregistered here, so no later dialog finds a stale pointer.
        case DlgEvent::Destroy:
            FreeChipsetPresets();
            SetChipsetPresetAPI(nullptr);
            return true;
        default: return false;
        }
    };
}

// Blocks until the dialog ends. Every result other than DISPLAYCONFIG_PLAYED, a failure included,
// comes back as DISPLAYCONFIG_CLOSED.
int32_t ShowDisplayConfiguration(TRenderAPI* api, void* /*instance: the window icon comes from the program*/)
{
    const int32_t result = dlg_RunModal(DisplayConfig_Template(), DisplayConfig_Handler(), reinterpret_cast<intptr_t>(api));
    if (result == DLG_FAILED)
    {
        dbg_Printf("Display Configuration: the dialog cannot be shown\n");
        return DISPLAYCONFIG_CLOSED;
    }
    return result == DISPLAYCONFIG_PLAYED ? DISPLAYCONFIG_PLAYED : DISPLAYCONFIG_CLOSED;
}
