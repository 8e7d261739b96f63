/*
 * Supplies the default behaviour of a widget: pointer presses and releases become callback events,
 * keys and characters are refused, and focus changes do nothing. Derived widgets override what
 * they need and report through FireCallback, which is the single place the stored callback is
 * called.
 */
#include "frontend/menu/MenuControl.h"

MenuControl* MenuControl::s_pFocused = nullptr;

MenuControl::MenuControl() : MenuNode(MENUNODE_KIND_CONTROL)
{
    // Widgets lie in front of the page they are placed on.
    m_Matrix.pos.z = 1.0f;
}

MenuControl::~MenuControl()
{
    // Keyboard input goes through this static pointer, so it must not outlive the control it
    // names.
    if (s_pFocused == this)
        s_pFocused = nullptr;
}

void MenuControl::Update(float dt)
{
    MenuNode::Update(dt);
    m_fActivationTime += dt;
}

void MenuControl::Activate() { m_fActivationTime = 0.0f; }
// Replaces the user value alone; the callback function and its owner stay as set.
void MenuControl::SetUserData(intptr_t value) { m_Callback.user = value; }
intptr_t MenuControl::GetUserData() const { return m_Callback.user; }
bool MenuControl::HandleKey(int32_t) { return false; }
bool MenuControl::HandleChar(int32_t) { return false; }
void MenuControl::OnPointerDown(float, float) { FireCallback(MENU_EVENT_PRESSED); }
void MenuControl::OnPointerUp(float, float) { FireCallback(MENU_EVENT_CLICK); }
void MenuControl::GainFocus() {}
void MenuControl::LoseFocus() {}
void MenuControl::Enable() { m_bEnabled = 1; }
void MenuControl::Disable() { m_bEnabled = 0; }

void MenuControl::SetCallback(MenuCallback fn, void* owner, intptr_t user)
{
    m_Callback.fn = fn;
    m_Callback.owner = owner;
    m_Callback.user = user;
}

bool MenuControl::FireCallback(int32_t event)
{
    if (m_Callback.fn == nullptr)
        return false;
    // No member is read once the callback returns.
    m_Callback.fn(m_Callback.owner, m_Callback.user, this, event);
    return true;
}
