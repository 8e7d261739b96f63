/*
 * Shows the display configuration dialog from within the start-up's step hook and saves the
 * player's choice in the display profile. The hook waits for the step named "display profile" to
 * have started, then RunSetup shows the dialog. A scripted run answers the dialog through a frame
 * hook that is taken off again once the dialog returns.
 */
#include "tools/hieview/HieViewSetup.h"

#include <cstdio>
#include <cstring>

#include "Core/app/Pregame.h"
#include "Core/startup/GameStartup.h"
#include "library/foundation/dbg.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/api/TRenderProfile.h"
#include "library/render/setup/DisplayConfig.h"
#include "platform/dialog/DialogImGui.h"

namespace
{
void RunSetup(const THieViewSetup& setup)
{
    TRenderProfile* profile = core_GetStartupState().pProfile;
    TRenderAPI* api = profile ? profile->GetAPI(RENDER_API_D3D) : nullptr;
    if (!api)
        return;
    // The dialog's labels are the game folder's pregame texts, as the game reads them.
    if (Pregame_GetStringCount() == 0)
        Pregame_Load();
    bool presetMissing = false;
    if (setup.scripted)
        dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
            // Acting on a single frame number keeps the preset and Play from being sent again on
            // later frames.
            if (!f.dialog || f.frame != 2)
                return;
            if (!setup.preset.empty() && !f.dialog->UserSelectText(DISPLAYCONFIG_CHIPSETS, setup.preset))
            {
                // Only noted here: the error is raised after the dialog has returned and the hook
                // is off.
                presetMissing = true;
                f.dialog->UserClose();
                return;
            }
            f.dialog->UserClick(DISPLAYCONFIG_PLAY);
        });
    const int32_t result = ShowDisplayConfiguration(api, nullptr);
    // The hook holds references to this function's locals, so it must not outlast them.
    dlg_ImGuiSetFrameHook(nullptr);
    if (presetMissing)
        dbg_ThrowError("hieview: there is no chipset preset \"%s\".", setup.preset.c_str());
    if (result != DISPLAYCONFIG_PLAYED)
        return;
    profile->SetCurrentAPI(RENDER_API_D3D);
    if (FAILED(profile->Save()))
        dbg_ThrowError("Error whilst saving profile data");
    const int32_t selected = api->GetSelectedDevice();
    if (const TDeviceSettings* s = selected >= 0 ? api->GetDeviceSettings(uint32_t(selected)) : nullptr)
        std::printf("hieview: set up %u x %u x %u on device %d\n", s->mode.width, s->mode.height, s->mode.bits,
                    int(selected));
}
} // namespace

void hv_InstallSetup(TStartupOptions& startup, const THieViewSetup& setup)
{
    // Both the earlier hook and the setup are copied into the new one, which runs after this
    // function has returned.
    auto previous = startup.onStep;
    startup.onStep = [previous, setup](const TStartupStep& step, bool started) {
        if (previous)
            previous(step, started);
        if (started && std::strcmp(step.name, "display profile") == 0)
            RunSetup(setup);
    };
}
