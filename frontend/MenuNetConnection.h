#pragma once
// Screen type 5: the first step of a network game from the menus. It restarts networking, lists the
// connections the transport offers and shows the chosen one's settings panel (the host address and
// data rate, the modem and number, or the serial port settings); every change is saved at once.
// Join and Create lead on to the session list and the create-server screen.
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class MenuManager;
class MenuArrowSelector;
class MenuButton;
class MenuList;
class MenuScrollList;
class MenuTextBox;

// The panels, by connection kind.
constexpr int32_t NETCONNECTION_PANELS = 4;

// One row of the data-rate selector: what it writes into the three options.
struct NetDataRate
{
    const char* shown;  // null: the "STR_MaxDataRate_Full" text
    bool automatic;
    float maxRate;      // -1: no limit
    float falloff;
};
constexpr int32_t NETCONNECTION_DATA_RATES = 6;
extern const NetDataRate kNetDataRates[NETCONNECTION_DATA_RATES];

class MenuNetConnection : public TMenu
{
public:
    explicit MenuNetConnection(MenuManager* manager);
    ~MenuNetConnection() override;

    void Open() override;
    void Close() override;
    void Update(float dt) override;

    // Hides the current panel; the panel of connection i's kind becomes current and shown, and
    // NET_PROTOCOL names the connection (saved).
    void ShowConnection(int32_t index);
    // Open's fill of the connection list from the network manager's connections, the selection and
    // the boxes and selectors from the options.
    void FillFromConnections();

    static void OnConnectionChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnCreateGame(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnJoinGame(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnCancelNetwork(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnDataRateChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnModemChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnComPortChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnFlowChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnBaudChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnAddressEntered(intptr_t user);
    static void OnPhoneNumberEntered(intptr_t user);

    MenuScrollList* GetConnectionList() const { return m_pConnectionList; }
    MenuNode* GetPanel(int32_t kind) const;
    MenuNode* GetCurrentPanel() const { return m_pCurrentPanel; }
    MenuTextBox* GetAddressBox() const { return m_pAddressBox; }
    MenuTextBox* GetPhoneBox() const { return m_pPhoneBox; }
    MenuList* GetModemList() const { return m_pModemList; }
    MenuArrowSelector* GetDataRateSelector() const { return m_pDataRate; }
    MenuArrowSelector* GetComPortSelector() const { return m_pComPort; }
    MenuArrowSelector* GetBaudSelector() const { return m_pBaud; }
    MenuArrowSelector* GetFlowSelector() const { return m_pFlow; }
    MenuButton* GetCreateButton() const { return m_pCreate; }
    MenuButton* GetJoinButton() const { return m_pJoin; }
    MenuButton* GetCancelButton() const { return m_pCancel; }
    bool IsDiallingRequested() const { return m_bDialRequested; }
    bool IsWaitingForSession() const { return m_bWaitingForSession; }

private:
    MenuManager* m_pManager;
    MenuNode* m_pPanels[NETCONNECTION_PANELS] = {};
    MenuNode* m_pCurrentPanel = nullptr;
    MenuScrollList* m_pConnectionList = nullptr;
    MenuTextBox* m_pAddressBox = nullptr;
    MenuTextBox* m_pPhoneBox = nullptr;
    MenuList* m_pModemList = nullptr;
    MenuArrowSelector* m_pDataRate = nullptr;
    MenuArrowSelector* m_pComPort = nullptr;
    MenuArrowSelector* m_pBaud = nullptr;
    MenuArrowSelector* m_pFlow = nullptr;
    MenuButton* m_pCreate = nullptr;
    MenuButton* m_pJoin = nullptr;
    MenuButton* m_pCancel = nullptr;
    bool m_bDialRequested = false;
    bool m_bWaitingForSession = false;
};

// The factory's maker of screen type 5.
MenuPage* MenuNetConnection_Make(MenuManager* manager);
