/*
 * Builds the connection screen once, refills it on Open from the network manager's connections and
 * the game options, and writes choices back into those options. Create and Join do not read the
 * list: they ask ChosenConnection, which looks up the protocol name saved by ShowConnection. Rows
 * and connections are matched by place, so the list must be filled in the manager's own order. A
 * modem join is split in two: OnJoinGame raises a flag and waits in a modal dialog, while Update
 * selects the connection, watches for a session and ends that dialog.
 */
#include "frontend/MenuNetConnection.h"

#include <iterator>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetDiag.h"
#include "Network/NetManager.h"
#include "frontend/MenuGarage.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/tnet/TNet.h"

// A row's place is the user value of its selector entry, so OnDataRateChosen indexes this table
// directly. The row without a shown text must stay last, because FULL_RATE takes the last place.
const NetDataRate kNetDataRates[NETCONNECTION_DATA_RATES] = {
    {"14400", false, 800.0f, 1.0f},   {"28800", false, 1700.0f, 1.0f}, {"38400", false, 2200.0f, 0.5f},
    {"56000", false, 3300.0f, 0.25f}, {"128000", false, 7000.0f, 0.25f}, {nullptr, false, -1.0f, 0.0f},
};

namespace
{
using screens::MiscText;
using screens::Options;
using screens::RedMessage;

// Positions are unscaled and are multiplied by the screen scale where the widgets are placed;
// widths and heights are handed over as they stand.
constexpr float BUTTON_X = 424.0f;
constexpr float CREATE_Y = 203.0f;
constexpr float JOIN_Y = 161.0f;
constexpr float CANCEL_Y = 119.0f;
constexpr float BUTTON_W = 156.0f;
constexpr float BUTTON_H = 32.0f;
constexpr int32_t BUTTON_FONT = 4;
constexpr int32_t TEXT_FONT = 0;
constexpr float HEADING_X = 100.0f;
constexpr float HEADING_Y = 370.0f;
constexpr float LIST_X = 100.0f;
constexpr float LIST_Y = 270.0f;
constexpr float LIST_W = 500.0f;
constexpr float LIST_H = 96.0f;
constexpr float PANEL_X = 100.0f;
constexpr int32_t BOX_CAPACITY = 128;
constexpr uint32_t BOX_OPTIONS = MENUTEXTBOX_EDITABLE | MENUTEXTBOX_TITLE_STRIP;
constexpr float SELECTOR_W = 224.0f;
constexpr float SELECTOR_LIST_H = 96.0f;
// 6 - 1 = 5, the place of the row with no limit.
constexpr int32_t FULL_RATE = NETCONNECTION_DATA_RATES - 1;

// The options store a place in these three tables, not a port or a speed: STR_RTS is kept as 3.
// Reordering a table, or inserting anywhere but at its end, changes what an already saved option
// means.
const char* const kComPorts[] = {"STR_COM1", "STR_COM2", "STR_COM3", "STR_COM4"};
const char* const kFlows[] = {"STR_NONE", "STR_DTR", "STR_RTSDTR", "STR_RTS", "STR_XONOFF"};
const char* const kBauds[] = {"STR_38400", "STR_56000", "STR_57600", "STR_115200", "STR_128000", "STR_256000"};

// Changes the options in memory only. A caller that wants the rate kept must call Save itself, as
// OnDataRateChosen does.
void SetRate(GameOptions& options, const NetDataRate& rate)
{
    options.m_bNetAutoDataRate = rate.automatic;
    options.m_fNetMaxDataRate = rate.maxRate;
    options.m_fNetDataRateFalloff = rate.falloff;
}

// A modem-panel list's choice (its entry's user value) stored in the option it sets and saved at
// once; false when the event is not a click or there is nothing to store.
bool SaveChoice(int32_t GameOptions::*option, intptr_t user, int32_t event)
{
    // The checks come before the write, so a rejected event leaves the option and the saved copy
    // as they were.
    GameOptions* options = Options();
    if (event != MENU_EVENT_CLICK || options == nullptr || user < 0)
        return false;
    // The member pointer names the field, which lets one body serve the modem, port, flow and baud
    // lists.
    options->*option = int32_t(user);
    options->Save();
    return true;
}

// Walks the manager's list, counting from 0. A negative index, one past the end, or a manager
// without its transport gives null. The count has to agree with FillFromConnections, which numbers
// its rows in the same walk.
NetConnection* ConnectionAt(int32_t index)
{
    if (g_pNetManager == nullptr || g_pNetManager->GetTNet() == nullptr || index < 0)
        return nullptr;
    int32_t i = 0;
    for (void* item : g_pNetManager->GetConnectionList())
        if (i++ == index)
            return static_cast<NetConnection*>(item);
    return nullptr;
}

// Goes by the saved protocol name, not by the selected row, so it returns what ShowConnection last
// stored. Null means there is no transport, no options or no connection of that name, and the
// callers must handle it.
NetConnection* ChosenConnection()
{
    const GameOptions* options = Options();
    if (g_pNetManager == nullptr || g_pNetManager->GetTNet() == nullptr || options == nullptr)
        return nullptr;
    return g_pNetManager->FindConnectionByName(options->m_NetProtocol.c_str());
}

// Takes unscaled coordinates and scales them here. The text has no parent yet: the caller gives it
// to AddOwned or hangs it in a panel.
MenuText* Heading(const char* key, float x, float y)
{
    auto* text = new MenuText(MiscText(key).GetText(), MenuManager::GetMenuFont(TEXT_FONT));
    text->SetPosition(x * GetScreenScaleX(), y * GetScreenScaleY(), 1.0f);
    return text;
}

// The x stays 0 because the panel it will hang under already stands at PANEL_X.
MenuArrowSelector* Selector(const char* titleKey, float y)
{
    auto* selector = new MenuArrowSelector(MiscText(titleKey).GetText(), MenuManager::GetMenuFont(TEXT_FONT),
                                           SELECTOR_W, SELECTOR_LIST_H);
    selector->SetPosition(0.0f, y * GetScreenScaleY(), 1.0f);
    return selector;
}
}  // namespace

// Creates the widgets of all four panels up front, so changing connection later only flips hidden
// flags. Widgets that stand directly on the screen go to AddOwned; those inside a panel become its
// children instead, and the destructor has to delete them itself. What depends on the available
// connections is left to FillFromConnections.
MenuNetConnection::MenuNetConnection(MenuManager* manager) : m_pManager(manager)
{
    AddOwned(new MenuPicture("generic"));
    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();
    MenuFont* buttonFont = MenuManager::GetMenuFont(BUTTON_FONT);
    struct ButtonSpec
    {
        const char* key;
        float y;
        MenuCallback fn;
        MenuButton** out;
    };
    // Each row also carries the address of the member that receives its button, so one loop
    // creates the button, ties its callback to this screen and stores the pointer.
    const ButtonSpec buttons[] = {
        {"STR_Create", CREATE_Y, OnCreateGame, &m_pCreate},
        {"STR_Join", JOIN_Y, OnJoinGame, &m_pJoin},
        {"STR_Cancel", CANCEL_Y, OnCancelNetwork, &m_pCancel},
    };
    for (const ButtonSpec& b : buttons)
    {
        auto* button = new MenuButton(BUTTON_X * X, b.y * Y, BUTTON_W, BUTTON_H, MiscText(b.key).GetText(), buttonFont,
                                      nullptr, 0);
        button->SetCallback(b.fn, this, 0);
        AddOwned(button);
        *b.out = button;
    }
    AddOwned(Heading("STR_Protocol", HEADING_X, HEADING_Y));

    m_pConnectionList = new MenuScrollList(MenuManager::GetMenuFont(TEXT_FONT), LIST_W, LIST_H);
    m_pConnectionList->SetPosition(LIST_X * X, LIST_Y * Y, 1.0f);
    AddOwned(m_pConnectionList);

    // The loop variable is a reference, so the new nodes land in m_pPanels itself. All start
    // hidden; the end of the constructor reveals one.
    for (MenuNode*& panel : m_pPanels)
    {
        panel = new MenuNode(MENUNODE_KIND_PLAIN);
        panel->SetPosition(PANEL_X * X, 0.0f, 0.0f);
        panel->SetFlags(MENUNODE_HIDDEN);
        AddOwned(panel);
    }

    // TCP/IP: the host address and the data rate.
    MenuNode* tcp = m_pPanels[NET_CONNECTION_TCPIP];
    tcp->AddChild(Heading("STR_IPAddress", 0.0f, 174.0f));
    m_pAddressBox = new MenuTextBox(0.0f, 142.0f, 250.0f, 32.0f, BOX_CAPACITY, TEXT_FONT, BOX_OPTIONS);
    // The enter callback takes a single integer and no owner, so the screen's own pointer travels
    // in it and OnAddressEntered casts it back.
    m_pAddressBox->SetEnterCallback(OnAddressEntered, reinterpret_cast<intptr_t>(this));
    tcp->AddChild(m_pAddressBox);
    m_pDataRate = Selector("STR_MaxDataRate", 206.0f);
    for (int32_t i = 0; i < NETCONNECTION_DATA_RATES; ++i)
    {
        // A null shown text is the mark for a translated label; the other rows show their digits
        // as written in the table.
        const TString shown = kNetDataRates[i].shown != nullptr ? TString(kNetDataRates[i].shown)
                                                                : MiscText("STR_MaxDataRate_Full");
        m_pDataRate->AddItem(shown.GetText(), OnDataRateChosen, this, i);
    }
    tcp->AddChild(m_pDataRate);
    // IPX shares the data-rate choice; its panel shows only that (one selector cannot hang in two
    // panels, so IPX's is a second one writing the same options).
    auto* ipxRate = Selector("STR_MaxDataRate", 206.0f);
    for (int32_t i = 0; i < NETCONNECTION_DATA_RATES; ++i)
    {
        const TString shown = kNetDataRates[i].shown != nullptr ? TString(kNetDataRates[i].shown)
                                                                : MiscText("STR_MaxDataRate_Full");
        ipxRate->AddItem(shown.GetText(), OnDataRateChosen, this, i);
    }
    m_pPanels[NET_CONNECTION_IPX]->AddChild(ipxRate);

    // Modem: the installed modems and the number to dial.
    MenuNode* modem = m_pPanels[NET_CONNECTION_MODEM];
    modem->AddChild(Heading("STR_SelectAModem", 0.0f, 238.0f));
    m_pModemList = new MenuList(MenuManager::GetMenuFont(TEXT_FONT), 280.0f, 64.0f);
    m_pModemList->SetPosition(0.0f, 174.0f * Y, 1.0f);
    // The user value is the modem's place, which OnModemChosen stores in m_iNetModem.
    // FillFromConnections clears this list and fills it again on each Open.
    for (int i = 0; i < NetManager::GetModemCount(); ++i)
        m_pModemList->AddItem(NetManager::GetModemName(i), OnModemChosen, this, i);
    modem->AddChild(m_pModemList);
    modem->AddChild(Heading("STR_PhoneNumber", 0.0f, 148.0f));
    m_pPhoneBox = new MenuTextBox(0.0f, 116.0f, 200.0f, 32.0f, BOX_CAPACITY, TEXT_FONT, BOX_OPTIONS);
    m_pPhoneBox->SetEnterCallback(OnPhoneNumberEntered, reinterpret_cast<intptr_t>(this));
    modem->AddChild(m_pPhoneBox);

    // Serial cable: port, flow control and speed, stored as their positions in the lists.
    MenuNode* serial = m_pPanels[NET_CONNECTION_SERIAL];
    m_pComPort = Selector("STR_ComPort", 206.0f);
    for (int32_t i = 0; i < int32_t(std::size(kComPorts)); ++i)
        m_pComPort->AddItem(MiscText(kComPorts[i]).GetText(), OnComPortChosen, this, i);
    serial->AddChild(m_pComPort);
    m_pFlow = Selector("STR_Flow", 156.0f);
    for (int32_t i = 0; i < int32_t(std::size(kFlows)); ++i)
        m_pFlow->AddItem(MiscText(kFlows[i]).GetText(), OnFlowChosen, this, i);
    serial->AddChild(m_pFlow);
    m_pBaud = Selector("STR_Baud", 106.0f);
    for (int32_t i = 0; i < int32_t(std::size(kBauds)); ++i)
        m_pBaud->AddItem(MiscText(kBauds[i]).GetText(), OnBaudChosen, this, i);
    serial->AddChild(m_pBaud);

    // The selector shows its last row, the full rate, and the options in memory follow it.
    if (GameOptions* options = Options())
        SetRate(*options, kNetDataRates[FULL_RATE]);

    // m_pCurrentPanel must name the one visible panel, since ShowConnection hides only that one
    // before it shows another.
    m_pCurrentPanel = m_pPanels[NET_CONNECTION_TCPIP];
    m_pCurrentPanel->ClearFlags(MENUNODE_HIDDEN);
}

// The panel loop asks for the first child again after each delete, so it ends only because a
// deleted child leaves its parent.
MenuNetConnection::~MenuNetConnection()
{
    // The popup comes from the manager and can outlast this screen. Its callback may still carry
    // this screen's pointer, so it is cleared before the widgets go.
    if (m_pManager != nullptr)
        if (MenuInputPopup* popup = m_pManager->GetInputPopup())
            popup->SetEnterCallback(nullptr);
    // Names the base class on purpose: this class's own Close would also change the music and
    // start a new career.
    TMenu::Close();
    // The panels' widgets are not on the owned list (a node hangs under one parent): they go first,
    // while their panels still exist.
    for (MenuNode* panel : m_pPanels)
        while (MenuNode* child = panel->GetFirstChild())
            delete child;
}

MenuNode* MenuNetConnection::GetPanel(int32_t kind) const
{
    // The connection type is used as an array index, so a type outside 0 to 3 gives null, and
    // ShowConnection then shows no panel.
    return kind >= 0 && kind < NETCONNECTION_PANELS ? m_pPanels[kind] : nullptr;
}

void MenuNetConnection::ShowConnection(int32_t index)
{
    // Hiding comes before the lookup, so an index without a connection leaves no panel on show and
    // the saved protocol untouched.
    if (m_pCurrentPanel != nullptr)
        m_pCurrentPanel->SetFlags(MENUNODE_HIDDEN);
    m_pCurrentPanel = nullptr;
    NetConnection* connection = ConnectionAt(index);
    if (connection == nullptr)
        return;
    m_pCurrentPanel = GetPanel(connection->type);
    if (m_pCurrentPanel != nullptr)
        m_pCurrentPanel->ClearFlags(MENUNODE_HIDDEN);
    // Runs even when the type has no panel, because Create and Join find the connection through
    // this name.
    if (GameOptions* options = Options())
    {
        options->m_NetProtocol = connection->name;
        options->Save();
    }
}

void MenuNetConnection::Open()
{
    if (m_pManager != nullptr)
    {
        const int32_t country = screens::Country();
        m_pManager->ShowScreen(this, MiscText("STR_MultiplayerGame").GetText(),
                               country == 2 || country == 4 || country == 5);
    }
    // The manager lives from start-up to shutdown; networking itself restarts here.
    if (g_pNetManager != nullptr)
    {
        // The restart has to come before FillFromConnections, which reads the transport and its
        // connection list from the manager.
        g_pNetManager->Deactivate();
        g_pNetManager->Activate();
    }
    FillFromConnections();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("STRUCTSTART");
    // With both flags cleared, Update leaves dialling alone until OnJoinGame asks for it.
    m_bDialRequested = false;
    m_bWaitingForSession = false;
}

void MenuNetConnection::FillFromConnections()
{
    GameOptions* options = Options();
    m_pConnectionList->Clear();
    // -1 means that no row matches the saved protocol name.
    int32_t chosen = -1;
    if (g_pNetManager != nullptr && g_pNetManager->GetTNet() != nullptr)
    {
        int32_t i = 0;
        for (void* item : g_pNetManager->GetConnectionList())
        {
            const auto* connection = static_cast<const NetConnection*>(item);
            m_pConnectionList->AddItem(connection->name.GetText(), OnConnectionChosen, this, i);
            // The walk goes on after a match, since the remaining connections still need their
            // rows.
            if (options != nullptr && connection->name.Equals(options->m_NetProtocol))
                chosen = i;
            ++i;
        }
        // An unknown saved name falls back to the first row. ShowConnection below then saves that
        // row's name, so the fallback replaces the old choice.
        if (chosen < 0)
            chosen = 0;
        // Without IPX installed its row stays in the list but is disabled, and it must not remain
        // the chosen one.
        if (!g_pNetManager->IsIPXInstalled())
        {
            const int32_t ipx = g_pNetManager->GetConnectionIndex(NET_CONNECTION_IPX);
            if (MenuListItem* entry = m_pConnectionList->GetItem(ipx))
                entry->Disable();
            // A saved IPX choice moves to TCP/IP. With TCP/IP at place 0 and IPX at place 1,
            // chosen goes from 1 to 0 and the options name TCP/IP before anything is selected.
            if (ipx >= 0 && ipx == chosen)
            {
                const NetConnection* tcp = g_pNetManager->FindConnectionByType(NET_CONNECTION_TCPIP);
                if (tcp != nullptr && options != nullptr)
                {
                    options->m_NetProtocol = tcp->name;
                    options->Save();
                    chosen = g_pNetManager->GetConnectionIndex(NET_CONNECTION_TCPIP);
                }
                else
                {
                    net_DiagPrintf(0, "NET: Couldn't find TCP/IP provider!\n");
                    chosen = 0;
                }
            }
        }
    }
    // Rows are added only in the block above, which also replaces -1, so a filled list means a row
    // has been chosen.
    if (m_pConnectionList->GetCount() > 0)
    {
        m_pConnectionList->Select(chosen);
        // Called outright, so the panel and the saved name follow the selection without waiting
        // for a click.
        ShowConnection(chosen);
    }
    else if (m_pCurrentPanel != nullptr)
    {
        // Nothing offered: no panel to show, and Create and Join find nothing to use.
        m_pCurrentPanel->SetFlags(MENUNODE_HIDDEN);
        m_pCurrentPanel = nullptr;
    }

    // Without options the connection rows are still usable; the boxes and selectors just keep what
    // they show.
    if (options == nullptr)
        return;
    m_pAddressBox->SetText(options->m_NetIpAddress.c_str(), false);
    m_pPhoneBox->SetText(options->m_NetPhoneNumber.c_str(), false);
    m_pModemList->Clear();
    for (int i = 0; i < NetManager::GetModemCount(); ++i)
        m_pModemList->AddItem(NetManager::GetModemName(i), OnModemChosen, this, i);
    // Modems can change between visits. A saved place outside 0 to count - 1, such as 2 with two
    // modems left, becomes 0 in memory.
    if (options->m_iNetModem >= 0 && options->m_iNetModem < NetManager::GetModemCount())
        m_pModemList->Select(options->m_iNetModem);
    else
        options->m_iNetModem = 0;
    m_pComPort->Select(options->m_iNetComPort);
    m_pBaud->Select(options->m_iNetBaudRate);
    m_pFlow->Select(options->m_iNetFlowControl);
}

// Networking is left running, because the create and join screens need it; the Cancel button is
// what turns it off.
void MenuNetConnection::Close()
{
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
    // Every network game starts from a fresh player record.
    if (PlayerInfo* player = garage::LocalPlayer(m_pManager))
        player->NewCareer();
}

// Carries a modem join through two flags: a request to dial, then a wait for a session. Ending the
// dialog here is what lets ShowModalDialog return to OnJoinGame, and the result code tells it
// which way to go.
void MenuNetConnection::Update(float dt)
{
    TMenu::Update(dt);
    MenuDialogBox* dialog = m_pManager != nullptr ? m_pManager->GetModalDialog() : nullptr;
    if (m_bDialRequested)
    {
        // Cleared before the attempt, so one press of Join gives one dial whether it works or not.
        m_bDialRequested = false;
        // A connection is found only through g_pNetManager, so the manager needs no second null
        // check inside this branch.
        if (NetConnection* connection = ChosenConnection())
        {
            if (g_pNetManager->SelectConnection(connection))
                m_bWaitingForSession = true;
            else
            {
                // The dialog ends before the error message is shown. MENUDIALOG_NO sends
                // OnJoinGame down the same path as a cancel, which deselects the connection.
                if (dialog != nullptr)
                    dialog->EndWith(MENUDIALOG_NO);
                RedMessage(m_pManager, "STR_InitialisationErrorHRMPH");
            }
        }
        else
        {
            if (dialog != nullptr)
                dialog->EndWith(MENUDIALOG_NO);
            RedMessage(m_pManager, "STR_CouldnQUOTEtFindTCPFSLASHIPProviderHRMPH");
        }
    }
    // Checked on each Update, including the one that dialled. The wait ends with the first session
    // listed, or when OnJoinGame clears the flag after a cancel.
    if (m_bWaitingForSession && g_pNetManager != nullptr)
    {
        const TPtrList* sessions = g_pNetManager->GetSessionList();
        if (sessions != nullptr && sessions->Count() > 0)
        {
            // Clearing the flag first means the OK result is sent once, even if the session stays
            // listed.
            m_bWaitingForSession = false;
            if (dialog != nullptr)
                dialog->EndWith(MENUDIALOG_OK);
        }
    }
}

void MenuNetConnection::OnConnectionChosen(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuNetConnection*>(owner);
    // Control events other than a click are ignored here, as in the other control callbacks below.
    if (event != MENU_EVENT_CLICK || screen == nullptr || user < 0)
        return;
    screen->ShowConnection(int32_t(user));
}

void MenuNetConnection::OnCreateGame(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuNetConnection*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || screen->m_pManager == nullptr)
        return;
    const NetConnection* connection = ChosenConnection();
    if (connection == nullptr)
        return;
    // Hosting by modem needs at least one installed modem; the other connection types skip this
    // test.
    if (connection->type == NET_CONNECTION_MODEM && NetManager::GetModemCount() < 1)
    {
        RedMessage(screen->m_pManager, "STR_CouldntCreateServer");
        return;
    }
    screen->m_pManager->OpenScreen(MENUSCREEN_NET_CREATE);
}

void MenuNetConnection::OnJoinGame(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuNetConnection*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || screen->m_pManager == nullptr)
        return;
    const NetConnection* connection = ChosenConnection();
    if (connection == nullptr)
        return;
    // These connections can go straight to the session list. A modem has to reach the other
    // machine before there is a session to show.
    if (connection->type != NET_CONNECTION_MODEM)
    {
        screen->m_pManager->OpenScreen(MENUSCREEN_NET_JOIN);
        return;
    }
    // The modem dials from Update while the dialog runs the game's tick.
    screen->m_bDialRequested = true;
    // Does not return until the dialog ends: with NO or OK from Update, or with CANCEL from its
    // own button.
    const int32_t result =
        screen->m_pManager->ShowModalDialog(MiscText("STR_DiallingServerPleaseWait").GetText(), MENUDIALOG_CANCEL);
    // A cancel can come before Update has taken the request; left set, it would start a dial after
    // the dialog has gone.
    screen->m_bDialRequested = false;
    // Failure and cancel end alike, with the wait dropped and no connection selected. The join
    // screen opens only on OK.
    if (result == MENUDIALOG_NO || result == MENUDIALOG_CANCEL)
    {
        screen->m_bWaitingForSession = false;
        if (g_pNetManager != nullptr)
            g_pNetManager->SelectConnection(nullptr);
    }
    else if (result == MENUDIALOG_OK)
        screen->m_pManager->OpenScreen(MENUSCREEN_NET_JOIN);
}

void MenuNetConnection::OnCancelNetwork(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuNetConnection*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr)
        return;
    // Networking goes down before the start screen opens, and it does so even when the screen has
    // no manager.
    if (g_pNetManager != nullptr)
        g_pNetManager->Deactivate();
    if (screen->m_pManager != nullptr)
        screen->m_pManager->OpenScreen(MENUSCREEN_START);
}

void MenuNetConnection::OnDataRateChosen(void*, intptr_t user, MenuControl*, int32_t event)
{
    GameOptions* options = Options();
    // The upper bound matters because user indexes kNetDataRates; valid rows are 0 to 5. Row 1,
    // for example, writes false, 1700 and 1. The owner is not used, so the TCP/IP and IPX
    // selectors can share this callback.
    if (event != MENU_EVENT_CLICK || options == nullptr || user < 0 || user >= NETCONNECTION_DATA_RATES)
        return;
    SetRate(*options, kNetDataRates[user]);
    options->Save();
}

void MenuNetConnection::OnModemChosen(void*, intptr_t user, MenuControl*, int32_t event)
{
    // A true result also proves that Options() is not null, so it can be dereferenced here.
    // Choosing a modem puts the rate back to the full row.
    if (SaveChoice(&GameOptions::m_iNetModem, user, event))
        SetRate(*Options(), kNetDataRates[FULL_RATE]);
}

void MenuNetConnection::OnComPortChosen(void*, intptr_t user, MenuControl*, int32_t event)
{
    SaveChoice(&GameOptions::m_iNetComPort, user, event);
}

void MenuNetConnection::OnFlowChosen(void*, intptr_t user, MenuControl*, int32_t event)
{
    SaveChoice(&GameOptions::m_iNetFlowControl, user, event);
}

// The stored value is a row of kBauds, so a click on 115200 saves 3.
void MenuNetConnection::OnBaudChosen(void*, intptr_t user, MenuControl*, int32_t event)
{
    SaveChoice(&GameOptions::m_iNetBaudRate, user, event);
}

void MenuNetConnection::OnAddressEntered(intptr_t user)
{
    // The user value is the screen pointer the constructor gave to SetEnterCallback.
    auto* screen = reinterpret_cast<MenuNetConnection*>(user);
    GameOptions* options = Options();
    if (screen == nullptr || options == nullptr)
        return;
    options->m_NetIpAddress = screen->m_pAddressBox->GetText();
    options->Save();
}

void MenuNetConnection::OnPhoneNumberEntered(intptr_t user)
{
    auto* screen = reinterpret_cast<MenuNetConnection*>(user);
    GameOptions* options = Options();
    if (screen == nullptr || options == nullptr)
        return;
    // FillFromConnections puts this text back into the box on the next Open.
    options->m_NetPhoneNumber = screen->m_pPhoneBox->GetText();
    options->Save();
}

MenuPage* MenuNetConnection_Make(MenuManager* manager)
{
    return new MenuNetConnection(manager);
}
