/*
 * Ties the front end's screen types to the functions that make them, by walking one constant table
 * and handing each pair to the menu manager. No maker is called here, so registering builds no
 * screen. A new screen needs its header included above and a row in the table; the loop needs no
 * change.
 */
#include "frontend/FrontEndScreens.h"

#include "frontend/MenuCarPurchase.h"
#include "frontend/MenuConnect.h"
#include "frontend/MenuControls.h"
#include "frontend/MenuCredits.h"
#include "frontend/MenuDetails.h"
#include "frontend/MenuForceFeedback.h"
#include "frontend/MenuFreeRaceOptions.h"
#include "frontend/MenuGarage.h"
#include "frontend/MenuGaragePaint.h"
#include "frontend/MenuGraphics.h"
#include "frontend/MenuJoinGame.h"
#include "frontend/MenuLoadGame.h"
#include "frontend/MenuMultiplayer.h"
#include "frontend/MenuNetConnection.h"
#include "frontend/MenuNetRaceSelect.h"
#include "frontend/MenuNewGame.h"
#include "frontend/MenuOptions.h"
#include "frontend/MenuQuitConfirm.h"
#include "frontend/MenuServerOptions.h"
#include "frontend/MenuSound.h"
#include "frontend/MenuStart.h"
#include "frontend/MenuStatistics.h"
#include "frontend/TMenuRaceSelect.h"
#include "frontend/menu/MenuManager.h"

// Calls the manager through its class, so no manager object is needed at this point. Nothing is
// returned or checked.
void FrontEnd_RegisterScreens()
{
    // The two quit types have separate makers from the same header, so a change to one row leaves
    // the other screen as it is.
    static const struct
    {
        // Rows are filled by position, so the type must stay ahead of the maker.
        int32_t type;
        MenuScreenMaker maker;
    } kScreens[] = {
        {MENUSCREEN_START, MenuStart_Make},
        {MENUSCREEN_CREDITS, MenuCredits_Make},
        {MENUSCREEN_QUIT, MenuQuitConfirm_MakeProgram},
        {MENUSCREEN_QUIT_INGAME, MenuQuitConfirm_MakeGame},
        {MENUSCREEN_NET_CONNECTION, MenuNetConnection_Make},
        {MENUSCREEN_NET_JOIN, MenuJoinGame_Make},
        {MENUSCREEN_NET_CREATE, MenuMultiplayer_Make},
        {MENUSCREEN_NET_SERVER_OPTIONS, MenuServerOptions_Make},
        {MENUSCREEN_NET_RACE_SELECT, MenuNetRaceSelect_Make},
        {MENUSCREEN_RACE_SELECT, TMenuRaceSelect_Make},
        {MENUSCREEN_GARAGE, MenuGarage_Make},
        {MENUSCREEN_PAINT, MenuGaragePaint_Make},
        {MENUSCREEN_LOAD_SAVE, MenuLoadGame_Make},
        {MENUSCREEN_OPTIONS, MenuOptions_Make},
        {MENUSCREEN_FREE_RACE_OPTIONS, MenuFreeRaceOptions_Make},
        {MENUSCREEN_GRAPHICS_OPTIONS, MenuGraphics_Make},
        {MENUSCREEN_CONTROLS, MenuControls_Make},
        {MENUSCREEN_SOUND_OPTIONS, MenuSound_Make},
        {MENUSCREEN_FORCE_FEEDBACK, MenuForceFeedback_Make},
        {MENUSCREEN_DETAIL_OPTIONS, MenuDetails_Make},
        {MENUSCREEN_CAR_PURCHASE, MenuCarPurchase_Make},
        {MENUSCREEN_STATISTICS, MenuStatistics_Make},
        {MENUSCREEN_NEW_GAME, MenuNewGame_Make},
        {MENUSCREEN_CONNECT, MenuConnect_Make},
    };
    // The array takes its length from its rows, and they are registered from top to bottom.
    for (const auto& screen : kScreens)
        MenuManager::RegisterScreenMaker(screen.type, screen.maker);
}
