/*
 * Shows the automatic launch's status line and starts the launch once the doors have opened or the
 * wait for them has ended. Status and exit delay are kept in file-level variables, so they can be
 * set before a screen exists; Open copies them in, and later changes go straight to the live
 * screen. Update then counts the delay down and requests the program's exit.
 */
#include "frontend/MenuConnect.h"

#include <cstring>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysClock.h"

namespace
{
char s_Status[MENUCONNECT_STATUS_SIZE] = {};
float s_fExitDelay = 0.0f;
MenuConnect* s_pLive = nullptr;
// Open runs game ticks while it waits for the doors; a tick must not start the launch again.
bool s_bOpening = false;
}  // namespace

void MenuConnectLabel::SetYZ(float y, float z)
{
    SetPosition(0.0f, y, z);
}

MenuConnect::MenuConnect(MenuManager* manager) : m_pManager(manager)
{
    AddOwned(new MenuPicture("generic"));
    if (m_pManager != nullptr)
        if (MenuTiledBackground* frame = m_pManager->GetFrameBackground())
            frame->ClearFlags(MENUNODE_HIDDEN);
    m_pLabel = new MenuConnectLabel("", MenuManager::GetMenuFont(1));
    m_pLabel->SetYZ(MENUCONNECT_STATUS_Y * GetScreenScaleY(), MENUCONNECT_STATUS_Z);
    AddOwned(m_pLabel);
    s_pLive = this;
}

MenuConnect::~MenuConnect()
{
    // A newer screen may have registered itself before this one is destroyed; its entry must then
    // stay.
    if (s_pLive == this)
        s_pLive = nullptr;
    TMenu::Close();
}

void MenuConnect::SetStatusText(const char* text)
{
    const char* safe = text != nullptr ? text : "";
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    // Of a 300-character text the first 259 remain.
    std::strncpy(s_Status, safe, MENUCONNECT_STATUS_SIZE - 1);
    s_Status[MENUCONNECT_STATUS_SIZE - 1] = '\0';
    if (s_pLive != nullptr)
        s_pLive->m_pLabel->SetText(s_Status);
}

void MenuConnect::SetExitDelay(float seconds)
{
    s_fExitDelay = seconds;
    if (s_pLive != nullptr)
        s_pLive->m_fCountdown = seconds;
}

const char* MenuConnect::GetStatusText() { return s_Status; }
float MenuConnect::GetExitDelay() { return s_fExitDelay; }
MenuConnect* MenuConnect::GetLive() { return s_pLive; }

void MenuConnect::Open()
{
    // A nested call returns before touching anything; the flag falls again only when the outer
    // call has finished its launch.
    if (s_bOpening)
        return;
    s_bOpening = true;
    if (m_pManager != nullptr)
    {
        m_pManager->ShowTitle("Connect", false);
        if (MenuScene* scene = m_pManager->GetScene())
        {
            Detach();
            scene->AddChildFirst(this);
        }
    }
    m_fCountdown = s_fExitDelay;
    m_pLabel->SetText(s_Status);

    if (pMenuDoors != nullptr)
    {
        pMenuDoors->Open(false);
        int32_t waits = 0;
        // At most 1000 sleeps of 10 ms, about 10 seconds plus the time of the ticks. The doors
        // pointer is tested again each round because a tick runs game code in between.
        while (pMenuDoors != nullptr && !pMenuDoors->IsOpen() && !kzGame::s_bQuit &&
               waits++ < MENUCONNECT_MAX_DOOR_WAITS)
        {
            sys_Sleep(10);
            kzGame::Tick();
        }
    }

    // Only a launch from the command line has anything to start: the screen opened otherwise (a sweep
    // of the screens) leaves the network alone.
    if (!net_IsAutolaunch())
        dbg_Printf("NET: Connect screen opened without an automatic launch\n");
    else if (net_IsAutolaunchAsHost())
        dbg_Printf(net_AutolaunchCreateServer() ? "NET: Autolaunch server created\n" : "NET: Autolaunch server failed\n");
    else
        dbg_Printf(net_AutolaunchConnect() ? "NET: Autolaunch client connected\n"
                                           : "NET: Autolaunch client failed to connect\n");
    s_bOpening = false;
}

void MenuConnect::Update(float dt)
{
    TMenu::Update(dt);
    // Zero means that no exit is pending.
    if (m_fCountdown == 0.0f)
        return;
    m_fCountdown -= dt;
    if (m_fCountdown <= 0.0f)
    {
        // Set to exactly zero, so the next Update returns early and the exit is requested once per
        // delay.
        m_fCountdown = 0.0f;
        kzGame::RequestGameStateDelayed(MENUCONNECT_EXIT_FADE, GAMESTATE_EXIT, RACEPHASE_NONE, true);
    }
}

void MenuConnect::Close()
{
    TMenu::Close();
}

MenuPage* MenuConnect_Make(MenuManager* manager)
{
    return new MenuConnect(manager);
}
