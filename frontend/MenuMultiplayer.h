#pragma once
// Screen type 7: what a hosted game needs (the network name, the car, the race and game type, the
// server options, the rotation script and the client-server switch), and Create, which hosts the
// session, makes the server and starts the first level.
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class MenuManager;
class MenuButton;
class MenuCheckbox;
class MenuTextBox;

class MenuMultiplayer : public TMenu
{
public:
    explicit MenuMultiplayer(MenuManager* manager);
    ~MenuMultiplayer() override;

    void Open() override;
    void Close() override;
    void Update(float) override {}
    void Draw() override {}

    // Create: the script must exist, then the connection, the session, the server and the level.
    static void Play(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnEditServerPlayerName(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnUseServerScript(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnClientServerMode(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnServerPlayerNameEntered(intptr_t user);
    static void OnScriptNameEntered(intptr_t user);

    static MenuMultiplayer* GetLive() { return s_pLive; }

    MenuTextBox* GetNameLine() const { return m_pNameLine; }
    MenuTextBox* GetCarLine() const { return m_pCarLine; }
    MenuTextBox* GetRaceBox() const { return m_pRaceBox; }
    MenuTextBox* GetScriptBox() const { return m_pScriptBox; }
    MenuButton* GetCarButton() const { return m_pCarButton; }
    MenuButton* GetRaceButton() const { return m_pRaceButton; }
    MenuButton* GetNetOptionsButton() const { return m_pNetOptions; }
    MenuButton* GetCreateButton() const { return m_pCreate; }
    MenuCheckbox* GetScriptCheckbox() const { return m_pScriptCheckbox; }
    MenuCheckbox* GetClientServerCheckbox() const { return m_pClientServerCheckbox; }

private:
    void ShowName();
    // The car line and its button, enabled unless a random-cars option is set.
    void EnableCarChoice();
    void SetScriptState(bool on);

    static inline MenuMultiplayer* s_pLive = nullptr;

    MenuManager* m_pManager;
    MenuTextBox* m_pNameLine = nullptr;
    MenuTextBox* m_pCarLine = nullptr;
    MenuTextBox* m_pRaceBox = nullptr;
    MenuTextBox* m_pScriptBox = nullptr;
    MenuButton* m_pCarButton = nullptr;
    MenuButton* m_pRaceButton = nullptr;
    MenuButton* m_pNetOptions = nullptr;
    MenuButton* m_pCreate = nullptr;
    MenuCheckbox* m_pScriptCheckbox = nullptr;
    MenuCheckbox* m_pClientServerCheckbox = nullptr;
};

// The factory's maker of screen type 7.
MenuPage* MenuMultiplayer_Make(MenuManager* manager);
