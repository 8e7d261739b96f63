/*
 * Runs the page where a player picks a network session, with a name line, a car line, an address
 * and a list of sessions. Open finds the connection named in the options and keeps it in
 * m_pConnection; while that is null, Update does no network work and a chosen session is refused.
 * Update drives the net manager and rebuilds the list when it is dirty. A row carries its
 * session's position, which OnSessionChosen looks up again in the net manager's list. The popup's
 * Enter callbacks receive no owner, so they reach the page through s_pLive.
 */
#include "frontend/MenuJoinGame.h"

#include <cstdio>
#include <cstring>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "frontend/MenuGarage.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/dbg.h"
#include "library/tnet/TNet.h"

namespace
{
using garage::LocalPlayer;
using screens::MiscText;
using screens::Options;
using screens::RedMessage;
constexpr auto MakeButton = JoinGame_MakeButton;

constexpr int32_t BOX_FONT = 0;
constexpr int32_t BUTTON_FONT = 4;
constexpr uint32_t LINE_OPTIONS = MENUTEXTBOX_TITLE_STRIP;
constexpr int32_t LINE_CAPACITY = 128;
constexpr float LINE_X = 104.0f;
constexpr float LINE_W = 397.0f;
constexpr float ROW_H = 32.0f;
constexpr float SMALL_BUTTON_X = 509.0f;
constexpr float SMALL_BUTTON_W = 64.0f;
}  // namespace

// The position is scaled to the screen here, while width and height are handed over unscaled, so
// callers pass plain layout units for all of them. The screen takes ownership of the button, and
// the returned pointer is only for later access.
MenuButton* JoinGame_MakeButton(TMenu* screen, float x, float y, float w, const char* text, MenuCallback fn,
                                void* owner, intptr_t user)
{
    auto* button = new MenuButton(x * GetScreenScaleX(), y * GetScreenScaleY(), w, ROW_H, text,
                                  MenuManager::GetMenuFont(BUTTON_FONT), nullptr, 0);
    button->SetCallback(fn, owner, user);
    screen->AddOwned(button);
    return button;
}

MenuInputPopup* JoinGame_ShowPopup(MenuManager* manager, const char* text, MenuTextBoxEnterCallback fn)
{
    if (manager == nullptr)
        return nullptr;
    // A popup that is already visible is left alone, so a second request cannot replace the text
    // and Enter callback of an entry in progress. The caller gets null in that case.
    if (const MenuInputPopup* busy = manager->GetInputPopup(); busy != nullptr && !busy->IsHidden())
        return nullptr;
    manager->ShowInputPopup();
    // The popup is fetched again after being shown, because the earlier pointer may have been
    // null.
    MenuInputPopup* popup = manager->GetInputPopup();
    if (popup == nullptr)
        return nullptr;
    popup->GetTextBox()->SetText(text);
    popup->SetEnterCallback(fn, 0);
    return popup;
}

// With a local player the name is stored there first and the option is then copied from the
// player, so both hold the same text. Without one only the option changes. The options are saved
// in either case.
void JoinGame_TakeNetName(MenuManager* manager, GameOptions& options, const char* name)
{
    if (PlayerInfo* player = LocalPlayer(manager))
    {
        player->m_DriverName = name;
        options.m_NetPlayerName = player->m_DriverName;
    }
    else
        options.m_NetPlayerName = name;
    options.Save();
}

// Makes the car named in the options the current one and returns the caption followed by its
// display name. Without a database, options or a usable car, the caption comes back alone and the
// current car is unchanged.
std::string JoinGame_TakeNetCar(MenuManager* manager, const char* caption)
{
    std::string line = caption != nullptr ? caption : "";
    BleakDB* db = g_pBleakDB;
    const GameOptions* options = Options();
    if (db == nullptr || options == nullptr)
        return line;
    int32_t index = -1;
    int32_t i = 0;
    for (void* item : db->m_Cars)
    {
        if (static_cast<CarInfo*>(item)->m_Name.Equals(options->m_NetPlayerCar))
        {
            index = i;
            break;
        }
        ++i;
    }
    // An option naming a car that is not in the database, or naming none, falls back to the
    // default car. Close later writes that car's name into the options.
    if (index < 0)
        index = db->m_iDefaultCarIndex;
    CarInfo* car = db->GetCar(index);
    if (car == nullptr)
        return line;
    // This has to come before the assignment below, while s_iCarIndex still holds the previous
    // index.
    net_RememberCarIndex();
    kzGame::s_iCarIndex = index;
    if (PlayerInfo* player = LocalPlayer(manager))
    {
        player->m_CarName = car->m_Name;
        player->m_pCarInfo = car;
    }
    line += car->m_DisplayName.GetText();
    return line;
}

// Turns one session into a list row, in one of three forms: joinable with player counts, no
// readable version, or a different version. Only the joinable form puts the index into line.user;
// the other two leave it at its initial value. Null captions count as empty.
JoinGameLine MenuJoinGame::FormatSessionLine(const NetSessionDesc& session, int32_t index, const char* playersText,
                                             const char* versionText, const char* cantJoinText)
{
    // The name is a remote server's: cut to the buffer before the tag is looked for, so that a tag
    // beyond it does not count and the numbers are read from what fits.
    char name[JOINGAME_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s", session.name.c_str());
    int32_t major = 0, minor = 0;
    if (!net_ReadSessionVersion(name, major, minor))
        major = minor = 0;
    // The tag and everything after it are cut from the shown name. The version must already have
    // been read, since its numbers go with the tag.
    if (char* tag = std::strstr(name, NET_VERSION_TAG))
        *tag = '\0';

    const char* players = playersText != nullptr ? playersText : "";
    const char* version = versionText != nullptr ? versionText : "";
    const char* cantJoin = cantJoinText != nullptr ? cantJoinText : "";
    char buffer[JOINGAME_NAME_SIZE + 256];
    JoinGameLine line;
    if (major == NET_VERSION_MAJOR && minor == NET_VERSION_MINOR)
    {
        // The counts are converted to long to match the %ld in the format, whatever integer type
        // the session uses.
        long current = long(session.currentPlayers);
        long most = long(session.maxPlayers);
        // A dedicated server's own player does not drive: it is not shown.
        if (session.user[0] & NET_SESSION_USER_DEDICATED)
        {
            // A dedicated server reporting 3 of 8 is shown as 2/7. A count of zero stays zero and
            // does not turn negative.
            current = current > 0 ? current - 1 : 0;
            most = most > 0 ? most - 1 : 0;
        }
        std::snprintf(buffer, sizeof buffer, "'%s'  %ld/%ld %s", name, current, most, players);
        line.user = index;
    }
    else if (major == 0 && minor == 0)
        std::snprintf(buffer, sizeof buffer, "'%s' <- tell owner to GET LATEST!", name);
    else
        std::snprintf(buffer, sizeof buffer, "'%s'  %s %d.%d  %s", name, version, major, minor, cantJoin);
    line.text = buffer;
    return line;
}

// The three text boxes are added with AddChild and deleted by the destructor, while the other
// widgets go in through AddOwned. A new widget must follow one of the two ways, or it is leaked or
// deleted twice.
MenuJoinGame::MenuJoinGame(MenuManager* manager) : m_pManager(manager)
{
    AddOwned(new MenuPicture("generic"));

    m_pNameLine = new MenuTextBox(LINE_X, 344.0f, LINE_W, ROW_H, LINE_CAPACITY, BOX_FONT, LINE_OPTIONS);
    AddChild(m_pNameLine);
    MakeButton(this, SMALL_BUTTON_X, 340.0f, SMALL_BUTTON_W, "<", OnEditJoinName, this, 0);
    m_pCarLine = new MenuTextBox(LINE_X, 304.0f, LINE_W, ROW_H, LINE_CAPACITY, BOX_FONT, LINE_OPTIONS);
    AddChild(m_pCarLine);
    // This button and Cancel need no handler of their own: the manager is the callback's owner and
    // the screen number travels as the user value.
    MakeButton(this, SMALL_BUTTON_X, 300.0f, SMALL_BUTTON_W, "<", MenuManager::OpenScreenCallback, manager,
               MENUSCREEN_GARAGE);

    auto* heading = new MenuText(MiscText("STR_ChooseServer").GetText(), MenuManager::GetMenuFont(BOX_FONT));
    heading->SetPosition(LINE_X * GetScreenScaleX(), 230.0f * GetScreenScaleY(), 1.0f);
    AddOwned(heading);
    m_pAddressBox = new MenuTextBox(393.0f, 221.0f, 200.0f, ROW_H, LINE_CAPACITY, BOX_FONT, LINE_OPTIONS);
    AddChild(m_pAddressBox);
    m_pChangeIP = MakeButton(this, 321.0f, 218.0f, SMALL_BUTTON_W, MiscText("STR_ChangeIP").GetText(), OnChangeIP,
                             this, 0);

    m_pSessionList = new MenuScrollList(MenuManager::GetMenuFont(BOX_FONT), 500.0f, 104.0f);
    m_pSessionList->SetPosition(LINE_X * GetScreenScaleX(), 122.0f * GetScreenScaleY(), 1.0f);
    AddOwned(m_pSessionList);
    MakeButton(this, 183.0f, 74.0f, 320.0f, MiscText("STR_Cancel").GetText(), MenuManager::OpenScreenCallback,
               manager, MENUSCREEN_NET_CONNECTION);
    s_pLive = this;
}

// The Enter callback is removed first, so the popup, which belongs to the manager and can outlive
// this page, no longer leads back here.
MenuJoinGame::~MenuJoinGame()
{
    if (m_pManager != nullptr)
        if (MenuInputPopup* popup = m_pManager->GetInputPopup())
            popup->SetEnterCallback(nullptr);
    // The base version is named outright, so this class's Close, which also writes the car option,
    // does not run during destruction.
    TMenu::Close();
    delete m_pNameLine;
    delete m_pCarLine;
    delete m_pAddressBox;
    // Another page may have registered itself since, and its pointer must survive this one's end.
    if (s_pLive == this)
        s_pLive = nullptr;
}

void MenuJoinGame::ShowName()
{
    const GameOptions* options = Options();
    std::string line = MiscText("STR_JoinName").GetText();
    if (options != nullptr)
        line += options->m_NetPlayerName.GetText();
    m_pNameLine->SetText(line.c_str(), false);
}

// Refreshes the lines from the options first, so name, car and address are shown even when no
// connection is found. The connection is looked up afresh on every opening because Close clears
// it.
void MenuJoinGame::Open()
{
    s_pLive = this;
    GameOptions* options = Options();
    if (m_pManager != nullptr)
    {
        const int32_t country = screens::Country();
        m_pManager->ShowScreen(this, MiscText("STR_JoinGame").GetText(), country == 3 || country == 4);
    }
    ShowName();
    PlayerInfo* player = LocalPlayer(m_pManager);
    // The name goes from the options to the player here, the opposite way to JoinGame_TakeNetName,
    // so the network name replaces the player's own.
    if (player != nullptr && options != nullptr)
        player->m_DriverName = options->m_NetPlayerName;
    m_pCarLine->SetText(JoinGame_TakeNetCar(m_pManager, MiscText("STR_JoinCar").GetText()).c_str(), false);
    m_pAddressBox->SetText(options != nullptr ? options->m_NetIpAddress.c_str() : "", false);

    m_pConnection = nullptr;
    if (g_pNetManager != nullptr && g_pNetManager->GetTNet() != nullptr && options != nullptr)
        m_pConnection = g_pNetManager->FindConnectionByName(options->m_NetProtocol.c_str());
    if (m_pConnection == nullptr)
    {
        // With m_pConnection still null the page stays open but idle: the player can edit the name
        // or cancel, and Update skips the net manager.
        RedMessage(m_pManager, "STR_CouldnQUOTEtFindTCPFSLASHIPProviderHRMPH");
        return;
    }
    // An address means something only to TCP/IP, so for other connections the box and its button
    // are disabled; OnChangeIP checks the button's state again.
    if (m_pConnection->type == NETCONNECTION_TCPIP)
    {
        m_pAddressBox->Enable();
        m_pChangeIP->Enable();
    }
    else
    {
        m_pAddressBox->Disable();
        m_pChangeIP->Disable();
    }
    // The modem was dialled by the connection screen.
    if (m_pConnection->type != NETCONNECTION_MODEM && !g_pNetManager->SelectConnection(m_pConnection))
        RedMessage(m_pManager, "STR_InitialisationErrorHRMPH");
}

// Records the car that s_iCarIndex names now as the network car, by name, which is how
// JoinGame_TakeNetCar finds it at the next opening. If the index yields no car, the option keeps
// its old name.
void MenuJoinGame::Close()
{
    if (m_pManager != nullptr)
        if (MenuInputPopup* popup = m_pManager->GetInputPopup())
            popup->SetEnterCallback(nullptr);
    if (GameOptions* options = Options())
        if (g_pBleakDB != nullptr)
            if (CarInfo* car = g_pBleakDB->GetCar(kzGame::s_iCarIndex))
                options->m_NetPlayerCar = car->m_Name;
    m_pConnection = nullptr;
    TMenu::Close();
}

// Rebuilds the whole list from the net manager's sessions. The caller must have checked
// g_pNetManager. A missing session list leaves the rows empty.
void MenuJoinGame::RefillSessions()
{
    m_pSessionList->Clear();
    const TPtrList* sessions = g_pNetManager->GetSessionList();
    if (sessions == nullptr)
        return;
    // The captions are held in local strings so that the text pointers passed on in the loop stay
    // valid until it ends.
    const TString players = MiscText("STR_QUOTEQUOTEDFSLASHdPlayers");
    const TString version = MiscText("STR_NetVersion");
    const TString cantJoin = MiscText("STR_CantJoin");
    int32_t index = 0;
    for (void* item : *sessions)
    {
        if (index >= JOINGAME_MAX_SESSIONS)
            break;
        const JoinGameLine line = FormatSessionLine(*static_cast<const NetSessionDesc*>(item), index,
                                                    players.GetText(), version.GetText(), cantJoin.GetText());
        m_pSessionList->AddItem(line.text.c_str(), OnSessionChosen, this, line.user);
        std::printf("join-list: %s\n", line.text.c_str());
        // Sessions that cannot be joined are counted too, so the index always equals the position
        // in the net manager's list. If the second of three has another version, the third row
        // still carries 2.
        ++index;
    }
    std::fflush(stdout);
}

// The net manager is updated before the dirty flag is read, so sessions that arrive in this step
// are shown in the same frame.
void MenuJoinGame::Update(float dt)
{
    TMenu::Update(dt);
    if (m_pConnection == nullptr || g_pNetManager == nullptr)
        return;
    g_pNetManager->Update();
    if (g_pNetManager->SessionListIsDirty())
        RefillSessions();
}

void MenuJoinGame::OnSessionChosen(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuJoinGame*>(owner);
    // A user value of -1 marks a row that cannot be joined, and clicking it does nothing, not even
    // a message.
    if (event != MENU_EVENT_CLICK || screen == nullptr || user == -1)
        return;
    MenuManager* manager = screen->m_pManager;
    if (screen->m_pConnection == nullptr || g_pNetManager == nullptr)
    {
        RedMessage(manager, "STR_CouldnQUOTEtJoinHRMPH");
        return;
    }
    const TPtrList* sessions = g_pNetManager->GetSessionList();
    // The session list can change after the rows were made, so the position is checked against the
    // present count.
    if (sessions == nullptr || user < 0 || user >= sessions->Count())
    {
        RedMessage(manager, "STR_CouldnQUOTEtJoinHRMPH");
        return;
    }
    const NetSessionDesc* session = nullptr;
    intptr_t i = 0;
    // The counter rises on every item, so a user value of 2 picks the third one. The range check
    // above ensures a match.
    for (void* item : *sessions)
        if (i++ == user)
            session = static_cast<const NetSessionDesc*>(item);
    // On failure the player is sent back to the connection page. On success this function opens no
    // other screen; it closes the doors and hides the pointer.
    if (!g_pNetManager->CreateClient(session))
    {
        if (manager != nullptr)
        {
            manager->ShowMessage("Failed to create client\n", true);
            manager->OpenScreen(MENUSCREEN_NET_CONNECTION);
        }
        return;
    }
    // The network layer starts the level once the server says so; until then the doors close.
    if (pMenuDoors != nullptr)
        pMenuDoors->Close(false);
    if (manager != nullptr && manager->GetPointer() != nullptr)
        manager->GetPointer()->SetFlags(MENUNODE_HIDDEN);
}

void MenuJoinGame::OnEditJoinName(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuJoinGame*>(owner);
    const GameOptions* options = Options();
    if (event != MENU_EVENT_CLICK || screen == nullptr || options == nullptr)
        return;
    JoinGame_ShowPopup(screen->m_pManager, options->m_NetPlayerName.c_str(), OnJoinNameEntered);
}

// The popup's text is taken before Dismiss. If the page or the options are gone, the entry is
// dropped.
void MenuJoinGame::OnJoinNameEntered(intptr_t)
{
    MenuJoinGame* screen = s_pLive;
    GameOptions* options = Options();
    MenuInputPopup* popup = screen != nullptr && screen->m_pManager != nullptr ? screen->m_pManager->GetInputPopup()
                                                                               : nullptr;
    if (popup == nullptr || options == nullptr)
        return;
    JoinGame_TakeNetName(screen->m_pManager, *options, popup->GetText());
    screen->ShowName();
    popup->Dismiss();
}

void MenuJoinGame::OnChangeIP(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuJoinGame*>(owner);
    const GameOptions* options = Options();
    if (event != MENU_EVENT_CLICK || screen == nullptr || options == nullptr || !screen->m_pChangeIP->IsEnabled())
        return;
    JoinGame_ShowPopup(screen->m_pManager, options->m_NetIpAddress.c_str(), OnAddressEntered);
}

// Stores and shows the new address, then selects the same connection again so that it is set up
// anew after the change.
void MenuJoinGame::OnAddressEntered(intptr_t)
{
    MenuJoinGame* screen = s_pLive;
    GameOptions* options = Options();
    MenuInputPopup* popup = screen != nullptr && screen->m_pManager != nullptr ? screen->m_pManager->GetInputPopup()
                                                                               : nullptr;
    if (popup == nullptr || options == nullptr)
        return;
    options->m_NetIpAddress = popup->GetText();
    options->Save();
    screen->m_pAddressBox->SetText(options->m_NetIpAddress.c_str(), false);
    popup->Dismiss();
    if (screen->m_pConnection != nullptr && g_pNetManager != nullptr &&
        !g_pNetManager->SelectConnection(screen->m_pConnection))
        RedMessage(screen->m_pManager, "STR_InitialisationErrorHRMPH");
    // The rows came from before the address change, so they are removed even if selecting failed.
    // Update fills the list again once the net manager reports a change.
    screen->m_pSessionList->Clear();
}

MenuPage* MenuJoinGame_Make(MenuManager* manager)
{
    return new MenuJoinGame(manager);
}
