/*
 * Builds and runs the options sheet: display, sound and replay capture pages, plus a password page
 * for some countries. Each page is a template paired with a handler that keeps its state in a
 * shared object, filled on Init and let go on Destroy. The render settings pages reach back
 * through a global switch to widen or narrow the sheet, and that switch is in place only while the
 * sheet runs. Display choices are saved on Apply; sound and replay choices are written when their
 * pages are destroyed. The end of the code reads and writes the replay preferences file and
 * scrambles the password.
 */
#include "Core/entry/OptionsSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Core/app/Pregame.h"
#include "Core/entry/AppEntry.h"
#include "Core/game/ReplayCapture.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/UserFile.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/FileRoutines.h"
#include "library/foundation/dbg.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/api/TRenderProfile.h"
#include "library/render/setup/RenderSettingsPages.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/Audio.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/sys/SysMessageBox.h"
#include "platform/sys/SysText.h"
#include "platform/video/Video.h"

// Null means the lock page and the country lookup use the options of the game's database. When
// set, this object is taken first, so the sheet can run with no database loaded.
GameOptions* g_pOptionsSheetOptions = nullptr;

namespace
{
// Looks up a text by key and returns its own std::string, so callers may use c_str() on the result
// only within the same expression.
std::string Text(const char* key)
{
    return Pregame_GetString(key).c_str();
}

int Box(const char* text, const char* caption)
{
    return g_pAppMessageBox->Show(text, caption, SYS_MB_OK | SYS_MB_ICONERROR | SYS_MB_TOPMOST);
}

// Any fixed text of printable characters; the options file's PASSWORD is stored against it.
constexpr char kPasswordKey[] = "GreaseMonkeyOnTheHardShoulder";

// --- advanced view ------------------------------------------------------------------------------

struct Advanced
{
    // True from Widen until Narrow, the display page's Init or the end of the sheet. While it is
    // true, firstWidth holds the width to go back to.
    bool widened = false;
    int32_t firstWidth = 0;
    // The settings page whose Advanced button widened the sheet, for its button text.
    Dialog* settingsPage = nullptr;
} s_Advanced;

// Handed to the render settings pages through g_pSettingsAdvanced, so their Advanced button can
// change the sheet's width without those pages knowing this code.
class AdvancedSwitch final : public TSettingsAdvanced
{
public:
    void ToggleAdvanced(void* parent) override { OptionsSheet_ToggleAdvanced(parent); }
} s_AdvancedSwitch;

// Undoes Widen. Without the check on widened, a call on a narrow sheet would set the width to
// firstWidth, which is 0 before the first widening. Only the width goes back; a sheet that Widen
// moved to the left stays where it is.
void Narrow(DlgSheet& sheet)
{
    if (!s_Advanced.widened)
        return;
    if (s_Advanced.settingsPage)
        s_Advanced.settingsPage->SetText(RSP_ADVANCED, Text("ADVANCED_OUT"));
    sheet.SetWidth(s_Advanced.firstWidth);
    s_Advanced.widened = false;
}

// Must run only on a narrow sheet, since it records the present width as the one Narrow restores;
// a second call in a row would record the wide one. OptionsSheet_ToggleAdvanced keeps to this by
// looking at widened first.
void Widen(DlgSheet& sheet)
{
    int32_t ax = 0, ay = 0, aw = 0, ah = 0;
    dlg_GetWorkArea(ax, ay, aw, ah);
    if (s_Advanced.settingsPage)
        s_Advanced.settingsPage->SetText(RSP_ADVANCED, Text("ADVANCED_IN"));
    s_Advanced.firstWidth = sheet.GetWidth();
    int32_t width = s_Advanced.firstWidth;
    int32_t x = sheet.GetX();
    // The sheet grows in steps of 8 up to past the advanced width, kept inside the screen.
    while (width <= OPTIONS_ADVANCED_WIDTH)
    {
        // The last step ends 1 to 8 units above OPTIONS_ADVANCED_WIDTH; a sheet already wider than
        // that does not grow. When the right edge passes the work area, the sheet slides left.
        // With a work area from 0 to 1024, x at 500 and a width of 600, the edge would be at 1100,
        // so x becomes 424. The left edge never goes below ax, even when the sheet is wider than
        // the screen.
        width += 8;
        if (x + width > ax + aw)
            x = std::max(ax, ax + aw - width);
    }
    sheet.SetWidth(width);
    if (x != sheet.GetX())
        sheet.SetPosition(x, sheet.GetY());
    s_Advanced.widened = true;
}

// --- display page -----------------------------------------------------------------------------

// Where the render settings pages sit on the display page.
constexpr int32_t DISPLAY_FRAME_TOP = 40;

// Owns the render settings pages shown inside the display page's frame. The dialog holds them as
// children by plain pointer, so a page must be taken out of the dialog before it is freed.
struct DisplayPage
{
    // One settings page per listed API, by API index.
    struct ApiPage
    {
        uint32_t api = 0;
        std::unique_ptr<Dialog> page;
    };
    std::vector<ApiPage> pages;
    // The API index of the page on show, not its place in the list, or -1 before the first
    // ShowOnly.
    int32_t shownApi = -1;

    // Searches by API index because the vector skips APIs without devices, so a position in it is
    // not an API index. Gives null for -1 or an API that has no page.
    Dialog* PageOf(int32_t api)
    {
        for (ApiPage& p : pages)
            if (int32_t(p.api) == api)
                return p.page.get();
        return nullptr;
    }

    // Makes one settings page visible and also points s_Advanced at it, so that the next Widen or
    // Narrow changes the text of the button the user can see. An API without a page hides them all
    // and leaves that pointer null.
    void ShowOnly(int32_t api)
    {
        for (ApiPage& p : pages)
            p.page->SetVisible(int32_t(p.api) == api);
        shownApi = api;
        s_Advanced.settingsPage = PageOf(api);
    }

    // Removes the children first and frees them second, so the dialog never keeps a pointer to a
    // freed page. It also clears the pointer in s_Advanced, which would otherwise dangle. A second
    // call finds an empty vector and does nothing, so Destroy may follow Apply or Reset.
    void DestroyPages(Dialog& dlg)
    {
        for (ApiPage& p : pages)
            dlg.RemoveChild(p.page.get());
        pages.clear();
        s_Advanced.settingsPage = nullptr;
    }
};

DlgTemplate DisplayTemplate()
{
    DlgTemplate t;
    t.id = OPTIONS_DISPLAY_PAGE;
    t.title = "DISPLAY";
    t.width = 420;
    t.height = 330;
    t.Add(DlgControlKind::Static, OPT_DISPLAY_API_LABEL, "", 10, 10, 120, 20)
        .Add(DlgControlKind::ComboBox, OPT_DISPLAY_API_LIST, "", 140, 8, 270, 24)
        .Add(DlgControlKind::Static, OPT_DISPLAY_FRAME, "", 0, DISPLAY_FRAME_TOP, 420, 290);
    return t;
}

// The state is held by a shared_ptr inside the lambda, so copies of the handler work on the same
// pages and the state lives as long as the last copy.
DlgHandler DisplayHandler()
{
    auto state = std::make_shared<DisplayPage>();
    return [state](Dialog& dlg, const DlgMessage& msg) -> bool {
        TRenderProfile* profile = g_pRenderProfile;
        switch (msg.event)
        {
        case DlgEvent::Init:
        {
            s_Advanced.widened = false;
            if (DlgSheet* sheet = dlg.Sheet())
            {
                int32_t ax = 0, ay = 0, aw = 0, ah = 0;
                dlg_GetWorkArea(ax, ay, aw, ah);
                int32_t height = 0;
                for (size_t i = 0; i < sheet->GetPageCount(); ++i)
                    height = std::max(height, sheet->Page(i).Template().height);
                // Centres the sheet in the work area, using the tallest page as its height. In an
                // area of 1024 by 768 at 0, 0, a sheet 420 wide with pages 330 tall goes to x 302,
                // y 219.
                sheet->SetPosition(ax + (aw - sheet->GetWidth()) / 2, ay + (ah - height) / 2);
            }
            const DlgControl* frame = nullptr;
            for (const DlgControl& c : dlg.Template().controls)
                if (c.id == OPT_DISPLAY_FRAME)
                    frame = &c;
            if (profile)
                for (uint32_t i = 0; i < profile->GetAPICount(); ++i)
                {
                    TRenderAPI* api = profile->GetAPI(i);
                    if (!api || api->GetDeviceCount() == 0)
                        continue;
                    // The API index travels as item data, because skipped APIs shift the list. If
                    // API 0 has no devices, API 1 becomes entry 0 and carries the value 1.
                    dlg.AddItem(OPT_DISPLAY_API_LIST, api->GetDescription(), intptr_t(i));
                    DlgPage def = RenderSettings_SheetPage(api);
                    auto page = std::make_unique<Dialog>(def.tmpl, def.handler);
                    // The page joins the dialog at the frame's corner and is hidden before its own
                    // Init runs; ShowOnly reveals one of them at the end. Moving the unique_ptr
                    // into the vector does not move the Dialog, so the child pointer stays valid.
                    dlg.AddChild(page.get(), frame ? frame->x : 0, frame ? frame->y : 0);
                    page->SetVisible(false);
                    page->Init(def.initParam);
                    state->pages.push_back(DisplayPage::ApiPage{i, std::move(page)});
                }
            const int32_t current = profile ? profile->GetCurrentAPI() : -1;
            // The profile's current API may have no entry, for example when it has no devices or
            // there is no profile. The first entry is then selected on the page, while the
            // profile's own choice is left as it was.
            int32_t entry = dlg.FindItemData(OPT_DISPLAY_API_LIST, current);
            if (entry < 0)
                entry = 0;
            dlg.SetSelection(OPT_DISPLAY_API_LIST, entry);
            dlg.SetText(OPT_DISPLAY_API_LABEL, Text("GRAPHICS_API"));
            state->ShowOnly(int32_t(dlg.GetItemData(OPT_DISPLAY_API_LIST, entry)));
            return true;
        }
        case DlgEvent::Command:
            if (msg.id == OPT_DISPLAY_API_LIST && msg.notify == DLG_SELCHANGE && profile)
            {
                // Narrows before the switch, while s_Advanced still points at the old page. After
                // ShowOnly the button text would be reset on the new page, and the old one would
                // keep its widened text.
                if (dlg.Sheet())
                    Narrow(*dlg.Sheet());
                const int32_t api =
                    int32_t(dlg.GetItemData(OPT_DISPLAY_API_LIST, dlg.GetSelection(OPT_DISPLAY_API_LIST)));
                if (api >= 0)
                {
                    // The choice goes into the profile at once, in memory. Apply writes it to disk
                    // and Reset drops it by loading the profile again.
                    profile->SetCurrentAPI(uint32_t(api));
                    state->ShowOnly(api);
                }
            }
            return true;
        case DlgEvent::KillActive:
            if (dlg.Sheet())
                Narrow(*dlg.Sheet());
            return true;
        case DlgEvent::Apply:
            // A failed save is only logged; the sheet still closes and the choice stays in force
            // in memory.
            if (profile && FAILED(profile->Save()))
                dbg_Printf("Options: the display profile could not be saved\n");
            state->DestroyPages(dlg);
            return true;
        case DlgEvent::Reset:
            // The settings pages were built from the API objects, so they go first, then the
            // devices are released, and only then is the profile loaded again over the user's
            // changes.
            state->DestroyPages(dlg);
            if (profile)
            {
                for (uint32_t i = 0; i < profile->GetAPICount(); ++i)
                    if (TRenderAPI* api = profile->GetAPI(i))
                        api->ReleaseDevices();
                if (FAILED(profile->Load()))
                    dbg_Printf("Options: the display profile could not be loaded again\n");
            }
            return true;
        case DlgEvent::Destroy:
            state->DestroyPages(dlg);
            return true;
        default: return false;
        }
    };
}

// --- sound page -------------------------------------------------------------------------------

struct SoundPage
{
    TSoundProviderList providers;
    std::vector<std::string> devices; // the output devices' descriptions, at most 30
    int32_t chosenDevice = 0;
    TBuffer file2D;
    TBuffer file3D;
    AudioVoice sample2D = 0;
    AudioVoice sample3D = 0;
    bool playing2D = false;
    bool playing3D = false;
    AudioListener listener = 0;
};
// The 3D test's angle in degrees. It lies outside the page's state, so a new test goes on from
// where the last one stopped, even after the sheet was closed and opened again.
float s_Sound3DAngle = 0.0f;

// Two switches silence the sound. The page's check box changes only Sound_bDisabled, so clearing
// the box does not bring sound back while Sound_bNoSound is set.
bool SoundOff()
{
    return Sound_bDisabled != 0 || Sound_bNoSound != 0;
}

// Brings the controls in line with the switches and the selected provider. The provider list is
// open only in manual mode and the four radio buttons only outside it. It may turn the test
// buttons off but never on: that is left to DeviceCheck and ProviderCheck, which know whether the
// device and the provider opened.
void SoundEnabling(Dialog& dlg, SoundPage& s)
{
    const bool on = !SoundOff();
    const bool manual = g_SoundPrefs.manual != 0;
    dlg.Enable(OPT_SOUND_MANUAL, on);
    dlg.Enable(OPT_SOUND_PROVIDERS, on && manual);
    for (int32_t id : {OPT_SOUND_EAX, OPT_SOUND_HARD, OPT_SOUND_MOST, OPT_SOUND_FASTEST})
    {
        dlg.Enable(id, on && !manual);
        dlg.SetCheck(id, false);
    }
    if (!on)
    {
        dlg.Enable(OPT_SOUND_TEST_2D, false);
        dlg.Enable(OPT_SOUND_TEST_3D, false);
    }
    // The radio button follows the name of the selected provider, not the button last pressed. The
    // first match wins, so a name holding both "EAX" and "DirectSound3D Hardware" marks EAX. A
    // name that matches nothing, or no selection, leaves all four clear.
    const char* name = s.providers.selected >= 0 ? s.providers.names[s.providers.selected] : "";
    if (std::strstr(name, "EAX"))
        dlg.SetCheck(OPT_SOUND_EAX, true);
    else if (std::strstr(name, "DirectSound3D Hardware"))
        dlg.SetCheck(OPT_SOUND_HARD, true);
    else if (std::strstr(name, "DirectSound3D Software"))
        dlg.SetCheck(OPT_SOUND_MOST, true);
    else if (std::strstr(name, "Fast 2D"))
        dlg.SetCheck(OPT_SOUND_FASTEST, true);
}

// The listener was opened on the provider, so it is closed before it. Zeroing the handle keeps a
// second call from closing the same listener twice.
void CloseListenerAndProvider(SoundPage& s)
{
    if (s.listener)
        audio_CloseListener(s.listener);
    s.listener = 0;
    Sound_CloseProvider();
}

// Closes everything from the listener down to the digital driver, then opens the driver again; the
// 2D test button follows the result. It names the selected provider but does not open it, so
// ProviderCheck has to come after it, as in Init and ChooseProvider.
void DeviceCheck(Dialog& dlg, SoundPage& s)
{
    if (s.devices.empty())
    {
        dlg.Enable(OPT_SOUND_TEST_2D, false);
        return;
    }
    CloseListenerAndProvider(s);
    Sound_CloseDigitalDriver();
    if (Sound_OpenDigitalDriver(nullptr))
    {
        dlg.Enable(OPT_SOUND_TEST_2D, !SoundOff());
        if (s.providers.selected >= 0)
            Sound_SetProvider(s.providers.handles[s.providers.selected]);
    }
    else
    {
        dlg.Enable(OPT_SOUND_TEST_2D, false);
        Sound_hDigitalDriver = 0;
    }
}

// Tries to open the selected provider and reports the outcome in the info text. Success leaves an
// open listener in the page's state and enables the 3D test. With sound off it changes only the
// text and opens nothing.
void ProviderCheck(Dialog& dlg, SoundPage& s)
{
    if (SoundOff())
    {
        dlg.SetText(OPT_SOUND_INFO, Text("SOUND_DISABLED"));
        return;
    }
    if (s.providers.count <= 0)
    {
        dlg.SetText(OPT_SOUND_INFO, Text("SOUND_FAILED_TO_INIT"));
        dlg.Enable(OPT_SOUND_TEST_3D, false);
        return;
    }
    CloseListenerAndProvider(s);
    const AudioProvider p = s.providers.selected >= 0 ? s.providers.handles[s.providers.selected] : 0;
    if (!p || !audio_OpenProvider(p))
    {
        char text[512];
        std::snprintf(text, sizeof text, "%s :\n%s", Text("SOUND_ERROR").c_str(),
                      "the 3D provider could not be opened");
        dlg.SetText(OPT_SOUND_INFO, text);
        dlg.Enable(OPT_SOUND_TEST_3D, false);
        // Clears the current provider so that Test3D finds 0 and allocates no voice on one that
        // failed to open.
        Sound_SetProvider(0);
        return;
    }
    Sound_SetProvider(p);
    dlg.SetText(OPT_SOUND_INFO, Text("SOUND_ENABLED"));
    dlg.Enable(OPT_SOUND_TEST_3D, true);
    s.listener = audio_OpenListener(p);
}

// Rebuilds the list in the order of the provider arrays, so that a list selection can be used
// directly as an index into names and handles.
void FollowProviderList(Dialog& dlg, SoundPage& s)
{
    dlg.ClearItems(OPT_SOUND_PROVIDERS);
    for (int32_t i = 0; i < s.providers.count; ++i)
        dlg.AddItem(OPT_SOUND_PROVIDERS, s.providers.names[i], i);
    dlg.SetSelection(OPT_SOUND_PROVIDERS, s.providers.selected);
}

// The common path for an automatic choice. The old provider is closed before a new one is
// selected, the device is opened before the provider on it, and the list is filled last, once the
// selection is settled.
void ChooseProvider(Dialog& dlg, SoundPage& s, uint32_t flags)
{
    CloseListenerAndProvider(s);
    Sound_SelectProvider(nullptr, s.providers, flags);
    DeviceCheck(dlg, s);
    ProviderCheck(dlg, s);
    FollowProviderList(dlg, s);
}

// Ends the test and gives its voice back. It returns at once when no test runs, so KillActive
// followed by Destroy releases the voice only once.
void Stop2D(Dialog& dlg, SoundPage& s)
{
    if (!s.playing2D)
        return;
    dlg.KillTimer(OPT_SOUND_TIMER_2D);
    if (audio_SampleStatus(s.sample2D) == AUDIO_VOICE_PLAYING)
        audio_EndSample(s.sample2D);
    audio_ReleaseSample(s.sample2D);
    s.sample2D = 0;
    s.playing2D = false;
    dlg.SetText(OPT_SOUND_TEST_2D, Text("SOUND_TEST_2D"));
}

void Stop3D(Dialog& dlg, SoundPage& s)
{
    if (!s.playing3D)
        return;
    if (audio_SampleStatus(s.sample3D) == AUDIO_VOICE_PLAYING)
        audio_EndSample(s.sample3D);
    dlg.SetText(OPT_SOUND_TEST_3D, Text("SOUND_TEST_3D"));
    dlg.KillTimer(OPT_SOUND_TIMER_3D);
    audio_ReleaseSample(s.sample3D);
    s.sample3D = 0;
    s.playing3D = false;
}

// Loads a test sample once and keeps it in the page's buffer, so later presses skip the asset
// lookup. Both a missing asset and an empty one count as failure; exceptions other than
// ErrorException pass through to the caller.
bool LoadSample(const char* name, TBuffer& buffer)
{
    if (buffer.Size() > 0)
        return true;
    // A missing sample disables its test button.
    try
    {
        buffer = GetAsset(name);
    }
    catch (const ErrorException&)
    {
        dbg_Printf("Options: the test sample \"%s\" is missing\n", name);
        return false;
    }
    return buffer.Size() > 0;
}

// Works as a toggle: a press during the test stops it. The timer handler uses the same path when
// the sample has run out, which also puts the button text back.
void Test2D(Dialog& dlg, SoundPage& s)
{
    if (s.playing2D)
    {
        Stop2D(dlg, s);
        return;
    }
    if (!Sound_hDigitalDriver)
        Sound_OpenDigitalDriver(nullptr);
    // The conditions are checked from left to right, so no voice is asked for when the sample is
    // missing or no driver is open. The 0 that results takes the failure branch below, which
    // disables the button.
    const AudioVoice voice =
        LoadSample("LeftRight.wav", s.file2D) && Sound_hDigitalDriver ? audio_AllocateSample(Sound_hDigitalDriver) : 0;
    if (!voice || !audio_SetSampleFile(voice, static_cast<const uint8_t*>(s.file2D.GetData()),
                                       size_t(s.file2D.Size()), false))
    {
        if (voice)
            audio_ReleaseSample(voice);
        dlg.Enable(OPT_SOUND_TEST_2D, false);
        return;
    }
    s.sample2D = voice;
    s.playing2D = true;
    dlg.SetText(OPT_SOUND_TEST_2D, Text("SOUND_STOP"));
    audio_SetSampleLoopCount(voice, 1);
    audio_StartSample(voice);
    dlg.SetTimer(OPT_SOUND_TIMER_2D, OPT_SOUND_2D_PERIOD);
}

// Puts the voice on a level circle of radius 25 around the origin. Angle 0 gives x 25, z 0; angle
// 90 gives x 0, z 25; the height stays 0.
void Place3D(SoundPage& s)
{
    const float a = s_Sound3DAngle * 3.14159265f / 180.0f;
    audio_SetSamplePosition(s.sample3D, 25.0f * std::cos(a), 0.0f, 25.0f * std::sin(a));
}

// A toggle like Test2D, but its timer only moves the voice and never looks for its end. The test
// therefore counts as playing until the button, a page change or Destroy calls Stop3D.
void Test3D(Dialog& dlg, SoundPage& s)
{
    if (s.playing3D)
    {
        Stop3D(dlg, s);
        return;
    }
    if (!Sound_hDigitalDriver)
        Sound_OpenDigitalDriver(nullptr);
    const AudioProvider p = Sound_GetProvider();
    const AudioVoice voice = LoadSample("bleak_highest.wav", s.file3D) && p ? audio_Allocate3DSample(p) : 0;
    if (!voice || !audio_SetSampleFile(voice, static_cast<const uint8_t*>(s.file3D.GetData()),
                                       size_t(s.file3D.Size()), false))
    {
        if (voice)
            audio_ReleaseSample(voice);
        dlg.Enable(OPT_SOUND_TEST_3D, false);
        return;
    }
    s.sample3D = voice;
    s.playing3D = true;
    dlg.SetText(OPT_SOUND_TEST_3D, Text("SOUND_STOP"));
    audio_SetSampleLoopCount(voice, 0);
    audio_SetSampleDistances(voice, 20.0f, 200.0f);
    // The voice gets its first position before it starts; otherwise it would play from an unset
    // place until the first timer tick.
    Place3D(s);
    audio_StartSample(voice);
    dlg.SetTimer(OPT_SOUND_TIMER_3D, OPT_SOUND_3D_PERIOD);
}

DlgTemplate SoundTemplate()
{
    DlgTemplate t;
    t.id = OPTIONS_SOUND_PAGE;
    t.title = "SOUND";
    t.width = 420;
    t.height = 330;
    t.Add(DlgControlKind::Static, OPT_SOUND_SELECT_LABEL, "", 10, 10, 400, 20)
        .Add(DlgControlKind::Radio, OPT_SOUND_MOST, "", 10, 34, 200, 20, DLG_GROUP_START)
        .Add(DlgControlKind::Radio, OPT_SOUND_EAX, "EAX", 10, 56, 200, 20)
        .Add(DlgControlKind::Radio, OPT_SOUND_HARD, "", 10, 78, 200, 20)
        .Add(DlgControlKind::Radio, OPT_SOUND_FASTEST, "", 10, 100, 200, 20)
        .Add(DlgControlKind::CheckBox, OPT_SOUND_MANUAL, "", 220, 34, 190, 20)
        .Add(DlgControlKind::ListBox, OPT_SOUND_PROVIDERS, "", 220, 58, 190, 80)
        .Add(DlgControlKind::Static, OPT_SOUND_DRIVER_LABEL, "", 10, 150, 200, 20)
        .Add(DlgControlKind::Static, OPT_SOUND_EMU_LABEL, "", 10, 172, 200, 20)
        .Add(DlgControlKind::Static, OPT_SOUND_INFO, "", 10, 196, 400, 60)
        .Add(DlgControlKind::CheckBox, OPT_SOUND_DISABLE, "", 10, 262, 200, 20)
        .Add(DlgControlKind::Button, OPT_SOUND_TEST_2D, "", 10, 290, 120, 26)
        .Add(DlgControlKind::Button, OPT_SOUND_TEST_3D, "", 140, 290, 120, 26);
    return t;
}

DlgHandler SoundHandler()
{
    auto state = std::make_shared<SoundPage>();
    return [state](Dialog& dlg, const DlgMessage& msg) -> bool {
        SoundPage& s = *state;
        switch (msg.event)
        {
        case DlgEvent::Init:
            s.chosenDevice = 0;
            Sound_CloseDigitalDriver();
            // The output device: the primary one, a zero identifier.
            s.devices = {"Primary Sound Driver"};
            // The provider is selected from the stored preferences before the checks below,
            // because both work on s.providers.selected. SoundEnabling comes last, since it reads
            // the outcome and the manual flag.
            Sound_SelectProvider(nullptr, s.providers, SOUND_SELECT_FROM_PREFS);
            DeviceCheck(dlg, s);
            ProviderCheck(dlg, s);
            dlg.SetCheck(OPT_SOUND_MANUAL, g_SoundPrefs.manual != 0);
            FollowProviderList(dlg, s);
            dlg.SetCheck(OPT_SOUND_DISABLE, SoundOff());
            dlg.SetText(OPT_SOUND_SELECT_LABEL, Text("SOUND_SELECT"));
            dlg.SetText(OPT_SOUND_HARD, Text("RADIOHARD"));
            dlg.SetText(OPT_SOUND_MOST, Text("RADIOMOST"));
            dlg.SetText(OPT_SOUND_FASTEST, Text("RADIOFASTEST"));
            dlg.SetText(OPT_SOUND_DISABLE, Text("NOAUDIO_CHECKBOX"));
            dlg.SetText(OPT_SOUND_TEST_2D, Text("TEST_BUTTON"));
            dlg.SetText(OPT_SOUND_TEST_3D, Text("DTEST_BUTTON"));
            dlg.SetText(OPT_SOUND_DRIVER_LABEL, Text("SOUND_DRIVER"));
            dlg.SetText(OPT_SOUND_EMU_LABEL, Text("SOUND_EMU"));
            dlg.SetText(OPT_SOUND_MANUAL, Text("MANUAL_CHECKBOX"));
            SoundEnabling(dlg, s);
            return true;
        case DlgEvent::Command:
            switch (msg.id)
            {
            case OPT_SOUND_MOST: ChooseProvider(dlg, s, 1); break;
            case OPT_SOUND_EAX: ChooseProvider(dlg, s, 2); break;
            case OPT_SOUND_HARD: ChooseProvider(dlg, s, 4); break;
            case OPT_SOUND_FASTEST: ChooseProvider(dlg, s, 5); break;
            case OPT_SOUND_MANUAL:
                // Turning manual mode on only unlocks the list and keeps the current provider.
                // Turning it off lets the automatic selection choose again.
                g_SoundPrefs.manual = dlg.GetCheck(OPT_SOUND_MANUAL) ? 1 : 0;
                if (!g_SoundPrefs.manual)
                    ChooseProvider(dlg, s, 0);
                break;
            case OPT_SOUND_PROVIDERS:
            {
                Stop2D(dlg, s);
                Stop3D(dlg, s);
                const int32_t k = dlg.GetSelection(OPT_SOUND_PROVIDERS);
                // The list may have no selection, so the index is checked before it is used on the
                // handles. The chosen handle also goes into the preferences, to be stored on
                // Destroy.
                if (k >= 0 && k < s.providers.count)
                {
                    s.providers.selected = k;
                    Sound_SetProvider(s.providers.handles[k]);
                    g_SoundPrefs.provider = s.providers.handles[k];
                }
                ProviderCheck(dlg, s);
                break;
            }
            case OPT_SOUND_DISABLE:
                Sound_bDisabled = dlg.GetCheck(OPT_SOUND_DISABLE) ? 1 : 0;
                g_SoundPrefs.disabled = Sound_bDisabled;
                if (SoundOff())
                {
                    Stop2D(dlg, s);
                    Stop3D(dlg, s);
                    CloseListenerAndProvider(s);
                    dlg.SetText(OPT_SOUND_INFO, Text("SOUND_HAS_BEEN_DISABLED"));
                }
                else
                    ChooseProvider(dlg, s, 0);
                break;
            case OPT_SOUND_TEST_2D: Test2D(dlg, s); break;
            case OPT_SOUND_TEST_3D: Test3D(dlg, s); break;
            // An unknown control returns here, past the SoundEnabling call that follows every
            // handled command.
            default: return true;
            }
            SoundEnabling(dlg, s);
            return true;
        case DlgEvent::Timer:
            // The sound layer sees a voice's end when it is polled; nothing else polls it while the
            // sheet runs.
            if (msg.id == OPT_SOUND_TIMER_2D && s.playing2D)
                audio_Poll();
            if (msg.id == OPT_SOUND_TIMER_2D && s.playing2D &&
                audio_SampleStatus(s.sample2D) != AUDIO_VOICE_PLAYING)
            {
                // The voice has ended by itself. As playing2D is still set, the call to Test2D
                // takes its stop branch and releases the voice.
                dlg.KillTimer(OPT_SOUND_TIMER_2D);
                Test2D(dlg, s);
            }
            else if (msg.id == OPT_SOUND_TIMER_3D && s.playing3D)
            {
                // Each tick turns the sound by 2 degrees, so a full circle takes 180 steps. The
                // angle runs 0, 2, up to 360; the next step gives 362, which falls back to 0.
                s_Sound3DAngle += 2.0f;
                if (s_Sound3DAngle > 360.0f)
                    s_Sound3DAngle = 0.0f;
                Place3D(s);
            }
            return true;
        case DlgEvent::KillActive:
            Stop2D(dlg, s);
            Stop3D(dlg, s);
            return true;
        case DlgEvent::Destroy:
            Stop2D(dlg, s);
            Stop3D(dlg, s);
            // The preferences are written when the page goes, not on Apply. The tests are stopped
            // before this, and the listener and provider are closed before the driver they run on.
            if (!Sound_SavePrefs())
                dbg_Printf("Options: the sound preferences could not be saved\n");
            CloseListenerAndProvider(s);
            Sound_CloseDigitalDriver();
            return true;
        default: return false;
        }
    };
}

// --- replay video capture page -----------------------------------------------------------------

const char* const kResolutions[6] = {"320 x 240", "400 x 300", "512 x 384", "640 x 480", "800 x 600", "720 x 576"};

struct ReplayPage
{
    // The compressors listed, item data k + 1 for entry k; full frames is 0.
    std::vector<VideoCompressor> compressors;
};

// The index runs from 1 to 5 and stands for 5, 10, 15, 25 and 30 frames per second. Slot 0 is the
// fallback, so an index of 3 and an invalid one such as 9 both give "FPS : 15".
std::string FpsLabel(int32_t index)
{
    static const int32_t kFps[6] = {15, 5, 10, 15, 25, 30};
    return "FPS : " + std::to_string(kFps[index >= 1 && index <= 5 ? index : 0]);
}

void QualityLabel(Dialog& dlg, int32_t percent)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s : %d%%", Text("COMPRESSION_QUALITY").c_str(), percent);
    dlg.SetText(OPT_REPLAY_QUALITY_LABEL, text);
}

// Rebuilds the list for one colour depth. Full frames always comes first with item data 0; a depth
// other than 16 or 24 leaves it as the only entry.
void FillCompressors(Dialog& dlg, ReplayPage& r, int32_t depth, uint32_t wanted)
{
    r.compressors.clear();
    dlg.ClearItems(OPT_REPLAY_COMPRESSOR);
    dlg.AddItem(OPT_REPLAY_COMPRESSOR, Text("FULL_FRAMES"), 0);
    if (wanted == VIDEO_HANDLER_RAW)
        dlg.SetSelection(OPT_REPLAY_COMPRESSOR, 0);
    // Each compressor this machine offers takes pictures of 16 and 24 bits.
    for (const VideoCompressor& c : video_ListCompressors())
    {
        if (c.handler == VIDEO_HANDLER_RAW || (depth != 16 && depth != 24))
            continue;
        r.compressors.push_back(c);
        // The vector has already grown by one, so its size is the entry's position plus 1.
        // SelectedCompressor takes that 1 off again, which keeps 0 free for full frames.
        const int32_t k = dlg.AddItem(OPT_REPLAY_COMPRESSOR, c.description, intptr_t(r.compressors.size()));
        if (c.handler == wanted)
            dlg.SetSelection(OPT_REPLAY_COMPRESSOR, k);
    }
}

const VideoCompressor* SelectedCompressor(const Dialog& dlg, const ReplayPage& r)
{
    const intptr_t data = dlg.GetItemData(OPT_REPLAY_COMPRESSOR, dlg.GetSelection(OPT_REPLAY_COMPRESSOR));
    return data >= 1 && size_t(data) <= r.compressors.size() ? &r.compressors[size_t(data - 1)] : nullptr;
}

void CompressorChanged(Dialog& dlg, const ReplayPage& r)
{
    const VideoCompressor* c = SelectedCompressor(dlg, r);
    // None of the compressors has a configuration dialog.
    dlg.Enable(OPT_REPLAY_CONFIGURE, false);
    const bool quality = c && c->supportsQuality;
    dlg.Enable(OPT_REPLAY_QUALITY, quality);
    dlg.Enable(OPT_REPLAY_QUALITY_LABEL, quality);
    dlg.SetPos(OPT_REPLAY_QUALITY, 100);
    QualityLabel(dlg, 100);
}

// Relies on Init adding "16" before "24". Any selection other than the first, including none,
// counts as 24.
int32_t SelectedDepth(const Dialog& dlg)
{
    return dlg.GetSelection(OPT_REPLAY_DEPTH) == 0 ? 16 : 24;
}

// Opens the folder picker at the field's present text and changes the field only when a folder was
// picked. The focus then goes to the field, so leaving it runs the KILLFOCUS check on the new
// folder as well.
void BrowseInto(Dialog& dlg)
{
    std::string folder = dlg.GetText(OPT_REPLAY_FOLDER);
    if (dlg_BrowseFolder(Text("REPLAY_SELECT"), folder))
    {
        dlg.SetText(OPT_REPLAY_FOLDER, folder);
        dlg.SetFocus(OPT_REPLAY_FOLDER);
    }
}

DlgTemplate ReplayTemplate()
{
    DlgTemplate t;
    t.id = OPTIONS_REPLAY_PAGE;
    t.title = "REPLAY";
    t.width = 420;
    t.height = 330;
    t.Add(DlgControlKind::Static, OPT_REPLAY_FOLDER_LABEL, "", 10, 10, 400, 20)
        .Add(DlgControlKind::Edit, OPT_REPLAY_FOLDER, "", 10, 32, 360, 22)
        .Add(DlgControlKind::Button, OPT_REPLAY_BROWSE, "..", 376, 32, 34, 22)
        .Add(DlgControlKind::Static, OPT_REPLAY_DEPTH_LABEL, "", 10, 64, 120, 20)
        .Add(DlgControlKind::ComboBox, OPT_REPLAY_DEPTH, "", 140, 62, 80, 24)
        .Add(DlgControlKind::Static, OPT_REPLAY_RES_LABEL, "", 10, 94, 120, 20)
        .Add(DlgControlKind::ComboBox, OPT_REPLAY_RESOLUTION, "", 140, 92, 140, 24)
        .Add(DlgControlKind::Static, OPT_REPLAY_FPS_LABEL, "", 10, 124, 120, 20)
        .Add(DlgControlKind::TrackBar, OPT_REPLAY_FPS, "", 140, 122, 200, 24)
        .Add(DlgControlKind::Static, OPT_REPLAY_COMPRESSOR_LABEL, "", 10, 160, 120, 20)
        .Add(DlgControlKind::ComboBox, OPT_REPLAY_COMPRESSOR, "", 140, 158, 270, 24)
        .Add(DlgControlKind::Static, OPT_REPLAY_OPTIONS_LABEL, "", 10, 194, 400, 20)
        .Add(DlgControlKind::Button, OPT_REPLAY_CONFIGURE, "", 10, 218, 120, 26)
        .Add(DlgControlKind::Static, OPT_REPLAY_QUALITY_LABEL, "", 10, 254, 200, 20)
        .Add(DlgControlKind::TrackBar, OPT_REPLAY_QUALITY, "", 10, 278, 300, 24);
    return t;
}

DlgHandler ReplayHandler()
{
    auto state = std::make_shared<ReplayPage>();
    return [state](Dialog& dlg, const DlgMessage& msg) -> bool {
        ReplayPage& r = *state;
        switch (msg.event)
        {
        case DlgEvent::Init:
        {
            dlg.Enable(OPT_REPLAY_CONFIGURE, false);
            dlg.Enable(OPT_REPLAY_QUALITY_LABEL, false);
            dlg.Enable(OPT_REPLAY_QUALITY, false);
            dlg.SetRange(OPT_REPLAY_QUALITY, 1, 100);
            dlg.SetLineSize(OPT_REPLAY_QUALITY, 1);
            dlg.SetPageSize(OPT_REPLAY_QUALITY, 10);
            dlg.SetPos(OPT_REPLAY_QUALITY, 100);
            dlg.SetRange(OPT_REPLAY_FPS, 1, 5);
            dlg.SetLineSize(OPT_REPLAY_FPS, 1);
            dlg.SetPageSize(OPT_REPLAY_FPS, 1);
            dlg.SetPos(OPT_REPLAY_FPS, 3);
            VideoPrefsValues v;
            // The result may be ignored: when the file is missing or damaged, v keeps its own
            // start values and the page shows those.
            VideoPrefs_Read(v, nullptr);
            dlg.SetText(OPT_REPLAY_FOLDER, v.folder);
            dlg.SetText(OPT_REPLAY_FPS_LABEL, FpsLabel(v.frameRateIndex));
            dlg.SetPos(OPT_REPLAY_FPS, v.frameRateIndex);
            FillCompressors(dlg, r, v.depth, v.handler);
            QualityLabel(dlg, v.quality / 100);
            dlg.AddItem(OPT_REPLAY_DEPTH, "16", 16);
            dlg.AddItem(OPT_REPLAY_DEPTH, "24", 24);
            dlg.SetSelection(OPT_REPLAY_DEPTH, v.depth == 16 ? 0 : 1);
            for (int32_t i = 0; i < 6; ++i)
                dlg.AddItem(OPT_REPLAY_RESOLUTION, kResolutions[i], i + 1);
            // The stored index counts from 1 and the list from 0, so 4 selects entry 3, "640 x
            // 480". An index outside 1 to 6 selects entry 1, "400 x 300", the same size that
            // Destroy falls back to with index 2.
            dlg.SetSelection(OPT_REPLAY_RESOLUTION,
                             v.resolutionIndex >= 1 && v.resolutionIndex <= 6 ? v.resolutionIndex - 1 : 1);
            dlg.SetText(OPT_REPLAY_FOLDER_LABEL, Text("REPLAY_FOLDER"));
            dlg.SetText(OPT_REPLAY_DEPTH_LABEL, Text("REPLAY_BIT_DEPTH"));
            dlg.SetText(OPT_REPLAY_RES_LABEL, Text("REPLAY_RES"));
            dlg.SetText(OPT_REPLAY_COMPRESSOR_LABEL, Text("REPLAY_COMPRESSOR"));
            dlg.SetText(OPT_REPLAY_OPTIONS_LABEL, Text("REPLAY_OPTIONS"));
            dlg.SetText(OPT_REPLAY_CONFIGURE, Text("CONFIGURE"));
            dlg.SetText(OPT_REPLAY_QUALITY_LABEL, Text("STATIC_QUALITY"));
            CompressorChanged(dlg, r);
            return true;
        }
        case DlgEvent::Command:
            if (msg.id == OPT_REPLAY_COMPRESSOR && msg.notify == DLG_SELCHANGE)
                CompressorChanged(dlg, r);
            else if (msg.id == OPT_REPLAY_DEPTH && msg.notify == DLG_SELCHANGE)
            {
                // A new depth may change which compressors are offered, so the list is built again
                // and the selection goes back to full frames.
                FillCompressors(dlg, r, SelectedDepth(dlg), VIDEO_HANDLER_RAW);
                CompressorChanged(dlg, r);
            }
            else if (msg.id == OPT_REPLAY_BROWSE && msg.notify == DLG_CLICKED)
                BrowseInto(dlg);
            else if (msg.id == OPT_REPLAY_FOLDER && msg.notify == DLG_KILLFOCUS)
            {
                std::string folder = dlg.GetText(OPT_REPLAY_FOLDER);
                if (folder.size() > OPTIONS_FOLDER_FIELD_MAX)
                    folder.resize(OPTIONS_FOLDER_FIELD_MAX);
                // An empty field is the capture's own folder, not a folder to refuse.
                if (!folder.empty() && !file_DirExists(folder.c_str()))
                {
                    Box(Text("REPLAY_NO_EXIST").c_str(), Text("ERROR").c_str());
                    // A folder that does not exist is reported, cleared and replaced through the
                    // picker. If the user cancels the picker, the field stays empty, which is
                    // allowed.
                    dlg.SetText(OPT_REPLAY_FOLDER, "");
                    BrowseInto(dlg);
                }
            }
            return true;
        case DlgEvent::TrackBar:
            if (msg.id == OPT_REPLAY_FPS)
                dlg.SetText(OPT_REPLAY_FPS_LABEL, FpsLabel(dlg.GetPos(OPT_REPLAY_FPS)));
            else if (msg.id == OPT_REPLAY_QUALITY)
                QualityLabel(dlg, dlg.GetPos(OPT_REPLAY_QUALITY));
            return true;
        case DlgEvent::Destroy:
        {
            VideoPrefsValues v;
            v.frameRateIndex = dlg.GetPos(OPT_REPLAY_FPS);
            std::vector<uint8_t> savedState;
            if (const VideoCompressor* c = SelectedCompressor(dlg, r))
            {
                v.handler = c->handler;
                // The slider holds percent and the file hundredths of a percent: 75 is stored as
                // 7500. Full frames always stores 10000, which is 100 percent.
                v.quality = dlg.GetPos(OPT_REPLAY_QUALITY) * 100;
                // The compressors keep no state of their own to save.
            }
            else
            {
                v.handler = VIDEO_HANDLER_RAW;
                v.quality = 10000;
            }
            v.depth = SelectedDepth(dlg);
            v.resolutionIndex =
                int32_t(dlg.GetItemData(OPT_REPLAY_RESOLUTION, dlg.GetSelection(OPT_REPLAY_RESOLUTION)));
            if (v.resolutionIndex < 1)
                v.resolutionIndex = 2;
            v.folder = dlg.GetText(OPT_REPLAY_FOLDER);
            v.stateLength = int32_t(savedState.size());
            if (!VideoPrefs_Write(v, savedState))
                dbg_Printf("Options: \"%s\" could not be written\n", REPLAY_PREFS_FILE);
            r.compressors.clear();
            return true;
        }
        default: return false;
        }
    };
}

// --- content lock page -------------------------------------------------------------------------

struct LockPage
{
    std::string typed;
    std::string fresh;
    std::string confirm;
    std::string current;
    bool changing = false;
};

// May return null when neither the override nor the database is there. Callers check for that, and
// the lock page then works on its own state without storing anything.
GameOptions* Options()
{
    if (g_pOptionsSheetOptions)
        return g_pOptionsSheetOptions;
    return g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
}

// Cuts the field to OPTIONS_PASSWORD_MAX. Init cuts the stored password to the same length;
// without both cuts a long password could never compare equal.
std::string Field(const Dialog& dlg, int32_t id)
{
    std::string text = dlg.GetText(id);
    if (text.size() > OPTIONS_PASSWORD_MAX)
        text.resize(OPTIONS_PASSWORD_MAX);
    return text;
}

// The options file holds PASSWORD between quotes, as it stands: a password whose scrambled form
// holds a quote, a backslash or a control character could not be read back (the whole file would
// be refused), so the page does not offer to store it.
bool StorablePassword(const std::string& plain)
{
    // The test is made on the scrambled form, the one that reaches the file. For instance, the
    // first character is combined with 7, so a leading % (0x25) would become 0x22, a quote, and
    // the password is refused. An empty password passes.
    std::string stored = plain;
    ScramblePassword(stored);
    for (char c : stored)
        if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E || c == '"' || c == '\\')
            return false;
    return true;
}

void PedButtons(Dialog& dlg, bool enabled)
{
    dlg.Enable(OPT_LOCK_HUMAN, enabled);
    dlg.Enable(OPT_LOCK_ZOMBIE, enabled);
}

DlgTemplate LockTemplate()
{
    DlgTemplate t;
    t.id = OPTIONS_LOCK_PAGE;
    t.title = "ParentalLock";
    t.width = 420;
    t.height = 330;
    t.Add(DlgControlKind::Static, 0, "Password", 10, 10, 200, 20)
        .Add(DlgControlKind::Edit, OPT_LOCK_PASSWORD, "", 10, 32, 250, 22)
        .Add(DlgControlKind::Radio, OPT_LOCK_HUMAN, "Human", 10, 70, 200, 20, DLG_GROUP_START)
        .Add(DlgControlKind::Radio, OPT_LOCK_ZOMBIE, "Zombie", 10, 92, 200, 20)
        .Add(DlgControlKind::Static, 0, "New password", 10, 130, 200, 20)
        .Add(DlgControlKind::Edit, OPT_LOCK_NEW, "", 10, 152, 250, 22)
        .Add(DlgControlKind::Static, 0, "Confirm", 10, 180, 200, 20)
        .Add(DlgControlKind::Edit, OPT_LOCK_CONFIRM, "", 10, 202, 250, 22)
        .Add(DlgControlKind::Button, OPT_LOCK_CHANGE, "Change password", 10, 240, 160, 26);
    return t;
}

DlgHandler LockHandler()
{
    auto state = std::make_shared<LockPage>();
    return [state](Dialog& dlg, const DlgMessage& msg) -> bool {
        LockPage& l = *state;
        GameOptions* options = Options();
        switch (msg.event)
        {
        case DlgEvent::Init:
            l.current = options ? options->m_Password.c_str() : "";
            // Scrambling is its own inverse, so this call turns the stored form back into plain
            // text.
            ScramblePassword(l.current);
            if (l.current.size() > OPTIONS_PASSWORD_MAX)
            {
                dbg_Printf("Options: the stored password is longer than %d characters; it is cut\n",
                           int(OPTIONS_PASSWORD_MAX));
                l.current.resize(OPTIONS_PASSWORD_MAX);
            }
            dlg.SetText(OPT_LOCK_NEW, "");
            dlg.SetText(OPT_LOCK_CONFIRM, "");
            dlg.Enable(OPT_LOCK_NEW, false);
            dlg.Enable(OPT_LOCK_CONFIRM, false);
            // The page starts locked. The two choices and the change button open only when the
            // password field sends a command and its text equals the current password.
            PedButtons(dlg, false);
            dlg.Enable(OPT_LOCK_CHANGE, false);
            dlg.SetCheck(options && sys_CompareNoCase(options->m_PedType.c_str(), "Zombie") == 0 ? OPT_LOCK_ZOMBIE
                                                                                               : OPT_LOCK_HUMAN,
                         true);
            l.changing = false;
            return true;
        case DlgEvent::Command:
            switch (msg.id)
            {
            case OPT_LOCK_PASSWORD:
            {
                l.typed = Field(dlg, OPT_LOCK_PASSWORD);
                // Any edit of the password field drops a change in progress and judges the lock
                // anew, so a wrong character locks the choices again.
                l.changing = false;
                dlg.Enable(OPT_LOCK_NEW, false);
                dlg.Enable(OPT_LOCK_CONFIRM, false);
                const bool match = l.typed == l.current;
                PedButtons(dlg, match);
                dlg.Enable(OPT_LOCK_CHANGE, match);
                break;
            }
            case OPT_LOCK_HUMAN:
            case OPT_LOCK_ZOMBIE:
                l.changing = false;
                dlg.Enable(OPT_LOCK_NEW, false);
                dlg.Enable(OPT_LOCK_CONFIRM, false);
                dlg.Enable(OPT_LOCK_CHANGE, true);
                if (options)
                    options->m_PedType = msg.id == OPT_LOCK_ZOMBIE ? "Zombie" : "Human";
                break;
            case OPT_LOCK_CHANGE:
                if (!l.changing)
                {
                    dlg.Enable(OPT_LOCK_CHANGE, false);
                    dlg.Enable(OPT_LOCK_NEW, true);
                    dlg.Enable(OPT_LOCK_CONFIRM, true);
                    // Both new fields start with the present password. The button stays off until
                    // an edit makes them equal to each other, different from the present one and
                    // storable.
                    dlg.SetText(OPT_LOCK_NEW, l.current);
                    dlg.SetText(OPT_LOCK_CONFIRM, l.current);
                    l.changing = true;
                }
                else
                {
                    dlg.Enable(OPT_LOCK_CHANGE, false);
                    dlg.Enable(OPT_LOCK_NEW, false);
                    dlg.Enable(OPT_LOCK_CONFIRM, false);
                    PedButtons(dlg, false);
                    // Reached only through the enabled button, so confirm equals fresh and has
                    // passed StorablePassword. The choices are locked again, and the password
                    // field is from now on compared with the new password.
                    l.current = l.confirm;
                    std::string stored = l.current;
                    ScramblePassword(stored);
                    // Changes the options object in memory only; this page writes no file.
                    if (options)
                        options->m_Password = stored.c_str();
                    l.changing = false;
                }
                break;
            case OPT_LOCK_NEW:
            case OPT_LOCK_CONFIRM:
                l.fresh = Field(dlg, OPT_LOCK_NEW);
                l.confirm = Field(dlg, OPT_LOCK_CONFIRM);
                dlg.Enable(OPT_LOCK_CHANGE,
                           l.fresh == l.confirm && l.fresh != l.current && StorablePassword(l.fresh));
                break;
            default: break;
            }
            return true;
        default: return false;
        }
    };
}

// The country decides whether the lock page appears. It comes from the loaded options when there
// are any, and otherwise from the pregame lookup.
int32_t CurrentCountry()
{
    if (GameOptions* options = Options())
        return options->m_iCountry;
    return Pregame_ReadCountry();
}
} // namespace

// --- the sheet ------------------------------------------------------------------------------------

std::vector<DlgPage> OptionsSheet_Pages(int32_t country)
{
    std::vector<DlgPage> pages;
    // Every page is as tall as the display page with the tallest render settings page in its frame;
    // the settings pages' right parts show when the Advanced button widens the sheet.
    int32_t height = 0;
    for (uint32_t id : {RENDERAPI_D3D_PAGE, RENDERAPI_SOFTWARE_PAGE})
        height = std::max(height, RenderSettings_Template(id).height);
    const auto add = [&](DlgTemplate t, DlgHandler h) {
        // Page titles enter as text keys and leave as the translated text. The height is the
        // larger of the page's own and the frame top plus the tallest settings page: with a
        // settings page 300 tall, 40 + 300 gives 340, which replaces the template's 330.
        t.height = std::max(t.height, DISPLAY_FRAME_TOP + height);
        t.title = Text(t.title.c_str());
        pages.push_back(DlgPage{std::move(t), std::move(h), 0});
    };
    add(DisplayTemplate(), DisplayHandler());
    add(SoundTemplate(), SoundHandler());
    add(ReplayTemplate(), ReplayHandler());
    if (country == 6 || country == 7)
        add(LockTemplate(), LockHandler());
    return pages;
}

int32_t OptionsSheet_Show(void* /*owner*/)
{
    // The previous switch is kept and put back on both ways out, so the settings pages never call
    // this sheet's switch once it has closed. The sheet is local to the try block and is destroyed
    // before the restore.
    TSettingsAdvanced* before = g_pSettingsAdvanced;
    g_pSettingsAdvanced = &s_AdvancedSwitch;
    int32_t result = DLG_FAILED;
    try
    {
        DlgSheet sheet(Text("OPTIONS"), OptionsSheet_Pages(CurrentCountry()));
        result = dlg_RunSheet(sheet);
    }
    catch (...)
    {
        g_pSettingsAdvanced = before;
        // Clears the widened flag and the page pointer, so the next sheet starts narrow with
        // nothing left from this one. The exception then goes on to the caller.
        s_Advanced = Advanced{};
        throw;
    }
    g_pSettingsAdvanced = before;
    s_Advanced = Advanced{};
    return result;
}

// The argument must be the DlgSheet itself, despite its name: the cast from void* cannot check it.
// Null is ignored.
void OptionsSheet_ToggleAdvanced(void* page)
{
    auto* sheet = static_cast<DlgSheet*>(page);
    if (!sheet)
        return;
    if (s_Advanced.widened)
        Narrow(*sheet);
    else
        Widen(*sheet);
}

bool OptionsSheet_IsWidened()
{
    return s_Advanced.widened;
}

float OptionsSheet_Sound3DAngle()
{
    return s_Sound3DAngle;
}

// --- the video preferences ---------------------------------------------------------------------

namespace
{
// With an empty user folder the result would point at the root of the drive, so both callers check
// for that before using the path.
std::string PrefsPath()
{
    return sys_GetUserDir() + "/" + REPLAY_PREFS_FILE;
}
} // namespace

// Returns false and leaves the caller's values untouched when the file is absent, unreadable or
// damaged. They change only after the whole file has been parsed, so a bad file cannot leave a mix
// of old and new values.
bool VideoPrefs_Read(VideoPrefsValues& values, std::vector<uint8_t>* state)
{
    const std::string path = PrefsPath();
    std::vector<uint8_t> bytes;
    if (sys_GetUserDir().empty() || !sys_IsRegularFile(path.c_str()) || !sys_ReadWholeFile(path.c_str(), bytes))
        return false;
    // The caller's present values go to the parser as its starting point. The frame size has two
    // names here: sizeIndex in the capture's structure is resolutionIndex in the page's.
    ReplayVideoPrefs start;
    start.folder = values.folder;
    start.handler = values.handler;
    start.depth = values.depth;
    start.quality = values.quality;
    start.frameRateIndex = values.frameRateIndex;
    start.sizeIndex = values.resolutionIndex;
    ReplayVideoPrefs read;
    if (!ReplayCapture_ParsePrefs(bytes.data(), bytes.size(), read, start))
    {
        gamedata_SetAside("Video preferences", path, "are damaged", ", the options take the defaults");
        return false;
    }
    values.folder = read.folder;
    values.handler = read.handler;
    values.depth = read.depth;
    values.quality = read.quality;
    values.frameRateIndex = read.frameRateIndex;
    values.resolutionIndex = read.sizeIndex;
    // The length is taken before the state is moved out below; after the move the vector's size
    // could no longer be relied on.
    values.stateLength = int32_t(read.state.size());
    if (state)
        *state = std::move(read.state);
    return true;
}

// Writes the folder closed by a star, then one number per line: handler in hexadecimal, depth,
// quality, frame rate index, resolution index, state length, and then the state bytes. Folder
// "clips", handler 0, depth 24, quality 10000, indices 3 and 2 and no state give the lines clips*,
// 0, 24, 10000, 3, 2, 0. The length comes from the vector, not from values.stateLength.
std::string VideoPrefs_Format(const VideoPrefsValues& values, const std::vector<uint8_t>& state)
{
    std::string folder = values.folder.substr(0, REPLAY_PREFS_MAX_FOLDER);
    // The folder ends at its star or line end when read back.
    folder = folder.substr(0, folder.find_first_of("*\n"));
    char line[128];
    std::string text = folder + "*\n";
    std::snprintf(line, sizeof line, "%lx\n%d\n%d\n%d\n%d\n%d\n", static_cast<unsigned long>(values.handler),
                  values.depth, values.quality, values.frameRateIndex, values.resolutionIndex, int(state.size()));
    text += line;
    for (uint8_t b : state)
    {
        // State bytes are written as signed numbers, so a byte of 200 appears as -56.
        std::snprintf(line, sizeof line, "%d\n", int(int8_t(b)));
        text += line;
    }
    return text;
}

// Refuses a state larger than REPLAY_PREFS_MAX_STATE instead of cutting it, and writes nothing in
// that case.
bool VideoPrefs_Write(const VideoPrefsValues& values, const std::vector<uint8_t>& state)
{
    if (sys_GetUserDir().empty() || state.size() > size_t(REPLAY_PREFS_MAX_STATE))
        return false;
    const std::string text = VideoPrefs_Format(values, state);
    return sys_WriteFileAtomic(PrefsPath().c_str(), text.data(), text.size());
}

// --- the password ----------------------------------------------------------------------------

void ScramblePassword(char* text)
{
    if (!text)
        return;
    for (size_t i = 0; text[i] != '\0'; ++i)
        text[i] = char(uint8_t(text[i]) ^ (uint8_t(kPasswordKey[i % (sizeof kPasswordKey - 1)]) & 0x1F));
}

// The same transformation, but it runs by size and not up to a zero, so a byte that becomes zero
// does not cut the text short.
void ScramblePassword(std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char(uint8_t(text[i]) ^ (uint8_t(kPasswordKey[i % (sizeof kPasswordKey - 1)]) & 0x1F));
}
