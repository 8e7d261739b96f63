/*
 * Shows the options hub and carries out its reset to defaults. The constructor turns a fixed table
 * into a column of buttons, each of which opens another screen through the manager or calls
 * OnDefaults. After the player confirms, OnDefaults reloads the bindings, resets and saves the
 * options, then saves the bindings and passes the new force feedback strengths to the live car
 * controls. That order matters, because the strengths are copied from the options that were just
 * reset.
 */
#include "frontend/MenuOptions.h"

#include "Core/controls/GameControls.h"
#include "frontend/MenuButtonColumn.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/render/api/TRenderProfile.h"
#include "vehicles/CarControls.h"

namespace
{
using screens::MiscText;
using screens::Options;

struct HubButton
{
    const char* textKey;
    int32_t screen;  // -1: the defaults
};

// The column is filled in this order, so moving a row moves its button.
const HubButton kButtons[] = {
    {"MENU_OPTIONS_CONTROLS", MENUSCREEN_CONTROLS},
    {"MENU_OPTIONS_FORCE_FEED_BACK", MENUSCREEN_FORCE_FEEDBACK},
    {"MENU_OPTIONS_GRAPHICS", MENUSCREEN_GRAPHICS_OPTIONS},
    {"MENU_OPTIONS_SOUND", MENUSCREEN_SOUND_OPTIONS},
    {"STR_Details", MENUSCREEN_DETAIL_OPTIONS},
    {"MENU_OPTIONS_DEFAULTS", -1},
    {"MAIN_MENU", MENUSCREEN_START},
};

// Changes the structure only; the caller saves it. A field not set here, such as the country or
// the net player name, keeps its value.
void ResetOptions(GameOptions& o)
{
    o.m_bAutosave = true;
    o.m_bRunningFirstTime = false;
    o.m_bCtrlForceFeedbackOn = true;
    for (float& strength : o.m_CtrlForceFeedback)
        strength = 1.0f;
    o.m_bCarShadows = true;
    o.m_bLandShadows = false;
    o.m_fDetail = 1.0f;
    o.m_fFarClipDistance = 300.0f;

    o.m_bNetUseWastedLimit = false;
    o.m_bNetUseTimeLimit = false;
    o.m_bNetRecover = true;
    o.m_bNetRepair = true;
    o.m_bNetWeapons = true;
    o.m_bNetCarsOnMap = true;
    o.m_bNetRandomFastCars = false;
    o.m_bNetRandomNoveltyCars = false;
    o.m_bNetRandomAnyCars = false;
    o.m_bNetServerSetCar = false;
    o.m_bNetFreeGiftPowerups = true;
    o.m_NetSessionName = "noname server";
    // The limit has a starting value of 10 although its switch, m_bNetUseWastedLimit, is set off
    // above.
    o.m_iNetWastedLimit = 10;
    o.m_iNetTimeLimit = 0;
    o.m_iNetRecoverDelay = 3;
    o.m_iNetMaxPlayers = 8;
    o.m_iNetInitialMoney = 10000;
    o.m_NetIpAddress = "";

    o.m_iSpeakerConfiguration = 0;
    o.m_fSoundFxVolume = 1.0f;
    o.m_fSoundAmbientVolume = 1.0f;
    o.m_fSoundMusicVolume = 1.0f;
    o.m_bSoundAmbient = true;
    o.m_bSoundFx = true;
    o.m_bSoundMusic = true;

    o.m_bDronesOn = true;
    o.m_bParticles = true;
    o.m_bNukes = true;
    o.m_bAnimTextures = true;
    o.m_bPathFollowers = true;
    o.m_bHud = true;
    o.m_bAnimProps = true;
    o.m_bPedsOn = true;
    o.m_bRadar = true;

    // The software renderer cannot afford these.
    if (g_pRenderProfile != nullptr && g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE))
    {
        // These override the general defaults, so they must come after them: detail, for example,
        // is set to 1.0 above and ends at 0.0 here. The other fields keep the values they were
        // just given.
        o.m_bDronesOn = false;
        o.m_bParticles = false;
        o.m_bNukes = false;
        o.m_fDetail = 0.0f;
    }
}
}  // namespace

MenuOptions::MenuOptions(MenuManager* manager) : m_pManager(manager), m_Title(MiscText("MENU_OPTIONS_TITLE"))
{
    AddOwned(new MenuPicture("generic"));

    // Without options the country counts as 0, which gives the ordinary column, and the sound
    // button is left out.
    const GameOptions* options = Options();
    const int32_t country = options != nullptr ? options->m_iCountry : 0;
    // French, German and Italian captions need the narrower, right-shifted column.
    MenuButtonColumn column(this, country == 2 || country == 3 || country == 4);
    // Sound is read once: a screen built without it keeps the column it was built with.
    const bool sound = options != nullptr && options->m_bSoundFx;

    for (const HubButton& b : kButtons)
    {
        // Skipped before anything is added, so the column gets six buttons from the seven rows and
        // the later ones follow on without a gap.
        if (b.screen == MENUSCREEN_SOUND_OPTIONS && !sound)
            continue;
        const TString caption = MiscText(b.textKey);
        if (b.screen < 0)
            column.Add(caption.GetText(), OnDefaults, manager, 0);
        else
            column.Add(caption.GetText(), MenuManager::OpenScreenCallback, manager, b.screen);
    }
}

MenuOptions::~MenuOptions() = default;

void MenuOptions::Open()
{
    if (m_pManager == nullptr)
        return;
    m_pManager->ShowScreen(this, m_Title.GetText(), false);
    m_pManager->SetMusic("STRUCTGARAGE");
}

void MenuOptions::Close()
{
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

void MenuOptions::OnDefaults(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* manager = static_cast<MenuManager*>(owner);
    if (event != MENU_EVENT_CLICK || manager == nullptr)
        return;
    // The dialog's answer is needed before anything is touched; any result other than Yes leaves
    // bindings and options as they were.
    if (manager->ShowModalDialog(MiscText("STR_AreYouSure").GetText(), MENUDIALOG_YES | MENUDIALOG_NO) !=
        MENUDIALOG_YES)
        return;

    // Null when there are no game controls; the binding steps are then skipped, but the options
    // are still reset. A non-null car also proves that g_pGameControls is set, so it is used below
    // without another test.
    CarControls* car = g_pGameControls != nullptr ? g_pGameControls->GetCarControls() : nullptr;
    if (car != nullptr)
    {
        // The defaults file carries a gamepad byte too, but the player's choice of pad is not a
        // setting to reset.
        const uint8_t gamepad = car->m_bDigitalSteering;
        g_pGameControls->LoadDefaultBindings();
        car->m_bDigitalSteering = gamepad;
        // Set after the defaults are loaded, so these two values win over whatever the load put
        // there.
        car->m_bAutomatic = 1;
        car->m_bAutoReverse = 1;
    }

    GameOptions* options = Options();
    if (options != nullptr)
    {
        ResetOptions(*options);
        options->Save();
    }
    if (car != nullptr)
    {
        // Comes after the pad choice was put back and the two flags were set, so the save does not
        // run on the bare loaded defaults.
        g_pGameControls->SaveBindings();
        // The strengths are only read from the options at start-up; without this the effects would
        // keep the old ones until the next run.
        if (options != nullptr)
            car->SetForceFeedbackStrengths(options->m_CtrlForceFeedback);
        // Follows the copying of the strengths, so the reset runs with the new values, each 1.0,
        // already in place.
        car->ResetForceFeedback();
    }
    manager->ShowMessage(MiscText("STR_OptionsReset").GetText(), false);
}

MenuPage* MenuOptions_Make(MenuManager* manager)
{
    return new MenuOptions(manager);
}
