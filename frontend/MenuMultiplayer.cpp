/*
 * Sets up a network game to host: the player's name, car, race, script and mode, then the server
 * itself. The constructor builds the controls, and Open refills the text lines from the options
 * each time, so changes made on the screens opened from here show on return. Text is edited
 * through the manager's shared popup, whose completions get no screen pointer and find it through
 * s_pLive. Play checks the script and the connection, creates the server and starts the level.
 */
#include "frontend/MenuMultiplayer.h"

#include <string>

#include "Core/app/CommandLine.h"
#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/GameScript.h"
#include "Network/NetManager.h"
#include "Network/NetServer.h"
#include "frontend/MenuGarage.h"
#include "frontend/MenuJoinGame.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/tnet/TNet.h"

namespace
{
using garage::LocalPlayer;
using screens::MiscText;
using screens::Options;
using screens::RedMessage;
using screens::SetEnabled;
constexpr auto MakeButton = JoinGame_MakeButton;

constexpr int32_t BOX_FONT = 0;
constexpr uint32_t LINE_OPTIONS = MENUTEXTBOX_TITLE_STRIP;
constexpr int32_t LINE_CAPACITY = 128;
constexpr int32_t SCRIPT_CAPACITY = 20;
constexpr float LINE_X = 104.0f;
constexpr float LINE_W = 397.0f;
constexpr float ROW_H = 32.0f;
constexpr float SMALL_BUTTON_X = 509.0f;
constexpr float SMALL_BUTTON_W = 64.0f;
constexpr float BIG_BUTTON_X = 380.0f;
constexpr float BIG_BUTTON_W = 220.0f;
constexpr float CHECKBOX_SIZE = 33.0f;

void AddHeading(TMenu* screen, const char* key, float x, float y)
{
    auto* text = new MenuText(MiscText(key).GetText(), MenuManager::GetMenuFont(BOX_FONT));
    text->SetPosition(x * GetScreenScaleX(), y * GetScreenScaleY(), 1.0f);
    screen->AddOwned(text);
}

// The user value is 0 because the handlers read the state from the checkbox that sent the event.
MenuCheckbox* AddCheckbox(TMenu* screen, float x, float y, MenuCallback fn, void* owner)
{
    auto* box = new MenuCheckbox(x * GetScreenScaleX(), y * GetScreenScaleY(), CHECKBOX_SIZE, CHECKBOX_SIZE, nullptr);
    box->SetCallback(fn, owner, 0);
    screen->AddOwned(box);
    return box;
}

// Any one of the three options is enough to take the choice of car away from the player.
bool RandomCars()
{
    const GameOptions* o = Options();
    return o != nullptr && (o->m_bNetRandomFastCars || o->m_bNetRandomNoveltyCars || o->m_bNetRandomAnyCars);
}

}  // namespace

// The four text boxes go in with AddChild and are deleted by the destructor; the buttons, headings
// and checkboxes belong to the screen.
MenuMultiplayer::MenuMultiplayer(MenuManager* manager) : m_pManager(manager)
{
    AddOwned(new MenuPicture("generic"));

    m_pNameLine = new MenuTextBox(LINE_X, 344.0f, LINE_W, ROW_H, LINE_CAPACITY, BOX_FONT, LINE_OPTIONS);
    AddChild(m_pNameLine);
    MakeButton(this, SMALL_BUTTON_X, 341.0f, SMALL_BUTTON_W, "<", OnEditServerPlayerName, this, 0);
    m_pCarLine = new MenuTextBox(LINE_X, 304.0f, LINE_W, ROW_H, LINE_CAPACITY, BOX_FONT, LINE_OPTIONS);
    AddChild(m_pCarLine);
    m_pCarButton = MakeButton(this, SMALL_BUTTON_X, 301.0f, SMALL_BUTTON_W, "<", MenuManager::OpenScreenCallback,
                              manager, MENUSCREEN_GARAGE);
    m_pRaceBox = new MenuTextBox(LINE_X, 232.0f, LINE_W, 64.0f, LINE_CAPACITY, BOX_FONT, 0);
    AddChild(m_pRaceBox);
    m_pRaceButton = MakeButton(this, SMALL_BUTTON_X, 261.0f, SMALL_BUTTON_W, "<", MenuManager::OpenScreenCallback,
                               manager, MENUSCREEN_NET_RACE_SELECT);

    // The script name's box reaches up over the checkbox: it goes in first, so that the checkbox,
    // tried after it, takes the pointer where the two overlap.
    m_pScriptBox = new MenuTextBox(100.0f, 140.0f, 160.0f, 64.0f, SCRIPT_CAPACITY, BOX_FONT, LINE_OPTIONS);
    // Disabled until SetScriptState turns it on.
    m_pScriptBox->Disable();
    AddChild(m_pScriptBox);
    AddHeading(this, "STR_UseServerScript", 133.0f, 180.0f);
    m_pScriptCheckbox = AddCheckbox(this, 100.0f, 164.0f, OnUseServerScript, this);

    AddHeading(this, "STR_ClientServerMode", 133.0f, 110.0f);
    m_pClientServerCheckbox = AddCheckbox(this, 100.0f, 94.0f, OnClientServerMode, this);
    // Read once, here; Open does not read it again, and OnClientServerMode writes later clicks
    // back to the option.
    if (const GameOptions* options = Options())
        m_pClientServerCheckbox->SetState(options->m_bNetClientServerMode);

    m_pCreate = MakeButton(this, BIG_BUTTON_X, 167.0f, BIG_BUTTON_W, MiscText("STR_Create").GetText(), Play, this, 0);
    m_pNetOptions = MakeButton(this, BIG_BUTTON_X, 125.0f, BIG_BUTTON_W, MiscText("STR_NetOptions").GetText(),
                               MenuManager::OpenScreenCallback, manager, MENUSCREEN_NET_SERVER_OPTIONS);
    MakeButton(this, BIG_BUTTON_X, 83.0f, BIG_BUTTON_W, MiscText("STR_Cancel").GetText(),
               MenuManager::OpenScreenCallback, manager, MENUSCREEN_NET_CONNECTION);
    s_pLive = this;
}

MenuMultiplayer::~MenuMultiplayer()
{
    // Calls the base class directly, so the manager and its popup are not touched here, and does
    // so before the boxes are deleted.
    TMenu::Close();
    delete m_pNameLine;
    delete m_pCarLine;
    delete m_pRaceBox;
    delete m_pScriptBox;
    // A newer screen may have taken the pointer already, and then it must stay.
    if (s_pLive == this)
        s_pLive = nullptr;
}

// Without options only the caption shows.
void MenuMultiplayer::ShowName()
{
    const GameOptions* options = Options();
    std::string line = MiscText("STR_NameCOLON").GetText();
    if (options != nullptr)
        line += options->m_NetPlayerName.GetText();
    m_pNameLine->SetText(line.c_str(), false);
}

void MenuMultiplayer::EnableCarChoice()
{
    const bool on = !RandomCars();
    SetEnabled(m_pCarLine, on);
    SetEnabled(m_pCarButton, on);
}

// Works from the options alone, so it can run any number of times. It also brings the game in line
// with them: the local player's name and car and the current race index are set here, not only
// shown.
void MenuMultiplayer::Open()
{
    // Set again because another screen of this type may have been constructed since.
    s_pLive = this;
    const GameOptions* options = Options();
    if (m_pManager != nullptr)
        m_pManager->ShowScreen(this, MiscText("STR_CreateServer").GetText(), false);
    EnableCarChoice();
    ShowName();
    if (PlayerInfo* player = LocalPlayer(m_pManager); player != nullptr && options != nullptr)
        player->m_DriverName = options->m_NetPlayerName;
    m_pCarLine->SetText(JoinGame_TakeNetCar(m_pManager, MiscText("STR_CarCOLON").GetText()).c_str(), false);

    // The race named NET_PLAYER_RACE, exactly; none: race 0 with no name.
    const char* raceName = "";
    // Set before the search, so it holds when nothing matches or there is no database. A match on
    // the third race gives index 2, and the first of several equal names wins.
    kzGame::s_iRaceIndex = 0;
    if (g_pBleakDB != nullptr && options != nullptr)
    {
        int32_t i = 0;
        for (void* item : g_pBleakDB->m_Races)
        {
            const auto* race = static_cast<const RaceInfo*>(item);
            if (race->m_Name.Equals(options->m_NetPlayerRace))
            {
                kzGame::s_iRaceIndex = i;
                raceName = race->m_DisplayName.GetText();
                break;
            }
            ++i;
        }
    }
    // One box shows two lines, the track above and the game type below; without options the type
    // is 0.
    std::string race = MiscText("STR_TrackCOLON").GetText();
    race += raceName;
    race += "\n";
    race += MiscText("STR_TypeCOLON").GetText();
    race += net_GameTypeName(options != nullptr ? options->m_iNetSelectedType : 0);
    m_pRaceBox->SetText(race.c_str(), false);
    m_pScriptBox->SetText(options != nullptr ? options->m_NetScriptFile.c_str() : "", false);
}

// The popup belongs to the manager and can outlast this screen. Dropping its enter callback keeps
// a late entry from being handled for a closed screen, which s_pLive would still name.
void MenuMultiplayer::Close()
{
    if (m_pManager != nullptr)
        if (MenuInputPopup* popup = m_pManager->GetInputPopup())
            popup->SetEnterCallback(nullptr);
    TMenu::Close();
}

// A script replaces the choices of race, net options and car, so those controls and the script's
// box are never enabled by the same call. Play reads the switch set here to decide whether the
// script file must exist.
void MenuMultiplayer::SetScriptState(bool on)
{
    g_AppSwitches.bGameScriptOn = on;
    SetEnabled(m_pScriptBox, on);
    SetEnabled(m_pRaceBox, !on);
    SetEnabled(m_pNetOptions, !on);
    SetEnabled(m_pRaceButton, !on);
    if (on)
    {
        SetEnabled(m_pCarLine, false);
        SetEnabled(m_pCarButton, false);
    }
    else
        EnableCarChoice();
}

// Turning the script on also asks for its file name, starting from the stored one. Turning it off
// only switches the controls back and keeps the name.
void MenuMultiplayer::OnUseServerScript(void* owner, intptr_t, MenuControl* sender, int32_t event)
{
    auto* screen = static_cast<MenuMultiplayer*>(owner);
    auto* box = dynamic_cast<MenuCheckbox*>(sender);
    if (event != MENU_EVENT_CLICK || screen == nullptr || box == nullptr)
        return;
    screen->SetScriptState(box->IsOn());
    const GameOptions* options = Options();
    if (box->IsOn() && options != nullptr)
        JoinGame_ShowPopup(screen->m_pManager, options->m_NetScriptFile.c_str(), OnScriptNameEntered);
}

// Needs no screen, since the sender carries the state and the options take it.
void MenuMultiplayer::OnClientServerMode(void*, intptr_t, MenuControl* sender, int32_t event)
{
    auto* box = dynamic_cast<MenuCheckbox*>(sender);
    GameOptions* options = Options();
    if (event != MENU_EVENT_CLICK || box == nullptr || options == nullptr)
        return;
    options->m_bNetClientServerMode = box->IsOn();
}

// Runs when the popup's text is entered. The text is copied into the options first, and the saved
// file, GameScript and the box all take it from there. The popup is dismissed last, after its text
// has been read.
void MenuMultiplayer::OnScriptNameEntered(intptr_t)
{
    MenuMultiplayer* screen = s_pLive;
    GameOptions* options = Options();
    MenuInputPopup* popup = screen != nullptr && screen->m_pManager != nullptr ? screen->m_pManager->GetInputPopup()
                                                                               : nullptr;
    if (popup == nullptr || options == nullptr)
        return;
    options->m_NetScriptFile = popup->GetText();
    options->Save();
    GameScript::SetFileName(options->m_NetScriptFile.c_str());
    screen->m_pScriptBox->SetText(options->m_NetScriptFile.c_str(), false);
    popup->Dismiss();
}

// The popup starts with the stored name, and nothing changes until OnServerPlayerNameEntered runs.
void MenuMultiplayer::OnEditServerPlayerName(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuMultiplayer*>(owner);
    const GameOptions* options = Options();
    if (event != MENU_EVENT_CLICK || screen == nullptr || options == nullptr)
        return;
    JoinGame_ShowPopup(screen->m_pManager, options->m_NetPlayerName.c_str(), OnServerPlayerNameEntered);
}

void MenuMultiplayer::OnServerPlayerNameEntered(intptr_t)
{
    MenuMultiplayer* screen = s_pLive;
    GameOptions* options = Options();
    MenuInputPopup* popup = screen != nullptr && screen->m_pManager != nullptr ? screen->m_pManager->GetInputPopup()
                                                                               : nullptr;
    if (popup == nullptr || options == nullptr)
        return;
    JoinGame_TakeNetName(screen->m_pManager, *options, popup->GetText());
    // ShowName reads the name back from the options, so it has to follow JoinGame_TakeNetName.
    screen->ShowName();
    popup->Dismiss();
}

// Each step depends on the one before, and a failure shows its message and leaves the player on
// this screen. Only a modem wait that does not end in OK goes elsewhere, back to the connection
// screen.
void MenuMultiplayer::Play(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuMultiplayer*>(owner);
    const GameOptions* options = Options();
    if (event != MENU_EVENT_CLICK || screen == nullptr || options == nullptr)
        return;
    MenuManager* manager = screen->m_pManager;
    // Checked before the network is touched. Without an asset manager the script counts as not
    // found.
    if (g_AppSwitches.bGameScriptOn &&
        (g_pAssetMgr == nullptr || !g_pAssetMgr->Exists(options->m_NetScriptFile.c_str())))
    {
        if (manager != nullptr)
            manager->ShowMessage("Script not found.", true);
        return;
    }
    NetManager* net = g_pNetManager;
    // A missing net manager, a missing TNet and an unknown protocol name all end in null and share
    // one message. Past that check net is known to be set, since a connection can only come from
    // it.
    NetConnection* connection =
        net != nullptr && net->GetTNet() != nullptr ? net->FindConnectionByName(options->m_NetProtocol.c_str()) : nullptr;
    if (connection == nullptr)
    {
        RedMessage(manager, "STR_CouldnQUOTEtFindTCPFSLASHIPProviderHRMPH");
        return;
    }
    if (!net->SelectConnection(connection))
    {
        RedMessage(manager, "STR_CouldnQUOTEtInitialiseTCPFSLASHIPProviderHRMPH");
        return;
    }
    if (g_pRender != nullptr)
        g_pRender->FlipToGDISurface();
    if (!net->CreateServer())
    {
        RedMessage(manager, "STR_CouldntCreateServer");
        return;
    }
    // Only a modem connection has to wait for a caller. The dialog offers Cancel alone, so OK is
    // not a button the player can press here. Without a manager the wait is skipped.
    if (connection->type == NETCONNECTION_MODEM && manager != nullptr)
    {
        if (manager->ShowModalDialog(MiscText("STR_ModemReadyWaitingForCaller").GetText(), MENUDIALOG_CANCEL) !=
            MENUDIALOG_OK)
        {
            manager->OpenScreen(MENUSCREEN_NET_CONNECTION);
            return;
        }
    }
    // Fetched after the dialog and not kept from before it, since a modal dialog runs the game's
    // tick.
    if (net->GetServer() == nullptr)
        dbg_ThrowError("MenuMultiplayer::Play");
    // Starts the level on the server before the loading screen goes up; without a manager the
    // level still starts.
    net->GetServer()->InitiateLevelInit();
    if (manager != nullptr)
        manager->ShowLoadingScreen();
}

MenuPage* MenuMultiplayer_Make(MenuManager* manager)
{
    return new MenuMultiplayer(manager);
}
