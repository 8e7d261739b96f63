#pragma once
// Screen type 25: the automatic launch's connect screen. It waits for the doors to open, then hosts
// or joins the launch's game at once; the launch reports through a status line and, when it fails,
// an exit delay after which the program ends (once the line has been readable for that long).
#include <cstdint>

#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuText.h"

class MenuManager;

// The status buffer: at most 259 characters and the terminator; a longer text is cut.
constexpr int32_t MENUCONNECT_STATUS_SIZE = 260;
// Menu units of the status line's height and depth.
constexpr float MENUCONNECT_STATUS_Y = 262.0f;
constexpr float MENUCONNECT_STATUS_Z = 1.0f;
// Seconds of the fade before the exit.
constexpr float MENUCONNECT_EXIT_FADE = 0.8f;
// Most waits of 10 ms for the doors: a door model that never opens does not hold the launch for ever.
constexpr int32_t MENUCONNECT_MAX_DOOR_WAITS = 1000;

// A text that always stands centred, placed by its height and depth alone (x stays 0).
class MenuConnectLabel : public MenuText
{
public:
    using MenuText::MenuText;
    void SetText(const char* text) override { SetTextCentred(text); }
    void SetYZ(float y, float z);
};

class MenuConnect : public TMenu
{
public:
    explicit MenuConnect(MenuManager* manager);
    ~MenuConnect() override;

    void Open() override;
    void Update(float dt) override;
    void Close() override;
    void Draw() override {}

    // Kept while no screen exists; a live screen shows it at once.
    static void SetStatusText(const char* text);
    static void SetExitDelay(float seconds);
    static const char* GetStatusText();
    static float GetExitDelay();
    // The live screen; null when none.
    static MenuConnect* GetLive();

    MenuConnectLabel* GetLabel() const { return m_pLabel; }
    float GetCountdown() const { return m_fCountdown; }

private:
    MenuManager* m_pManager;
    MenuConnectLabel* m_pLabel = nullptr;
    float m_fCountdown = 0.0f;
};

// The factory's maker of screen type 25.
MenuPage* MenuConnect_Make(MenuManager* manager);
