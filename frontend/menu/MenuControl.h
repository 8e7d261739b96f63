#pragma once
// Pages and controls: the two kinds of node that carry the front end's behaviour. A page is a screen
// (or a screen-like panel) that reacts to back and can be activated; a control is a widget the
// pointer presses and clicks and the keyboard types into. Both report through one callback form,
// fn(owner, user, sender, event).
#include <cstdint>

#include "frontend/menu/MenuNode.h"

class MenuControl;

// Callback events.
enum : int32_t
{
    MENU_EVENT_BACK = 4,   // a page: back while it is the current screen
    MENU_EVENT_CLICK = 4,  // a control: select released over the control it went down on
    MENU_EVENT_PRESSED = 8,
    MENU_EVENT_VALUE_CHANGED = 16,
    MENU_EVENT_ACTION = 32,
};

// owner: given with the callback (usually the screen or the manager); user: a value given with it;
// sender: the control that fires (null when a page fires).
using MenuCallback = void (*)(void* owner, intptr_t user, MenuControl* sender, int32_t event);

// Control types, as GetControlType answers them.
enum : int32_t
{
    MENU_CONTROL_LABEL = 1,
    MENU_CONTROL_LIST_ITEM = 2,
    MENU_CONTROL_TEXT_BOX = 3,
    MENU_CONTROL_IMAGE_BUTTON = 4,
    MENU_CONTROL_BUTTON = 5,
    MENU_CONTROL_CHECKBOX = 6,
    MENU_CONTROL_IMAGE = 7,
    MENU_CONTROL_PANEL = 9,
    MENU_CONTROL_VALUE_SLIDER = 11,
    MENU_CONTROL_LIST = 12,
    MENU_CONTROL_ARROW_SELECTOR = 13,
    MENU_CONTROL_TILED_BACKGROUND = 14,
    MENU_CONTROL_TEXT = 15,
};

class MenuControl : public MenuNode
{
public:
    MenuControl();
    // Destroying the focused control leaves no control focused.
    ~MenuControl() override;

    // The node's motion, and the time since the last Activate.
    void Update(float dt) override;
    void Activate() override;

    virtual int32_t GetControlType() const = 0;
    // Two queries nothing in the front end asks; every control answers false.
    virtual bool IsQueryA() const { return false; }
    virtual bool IsQueryB() const { return false; }
    virtual void SetUserData(intptr_t value);
    virtual intptr_t GetUserData() const;
    // True when the key (DirectInput scan code) or character was used.
    virtual bool HandleKey(int32_t key);
    virtual bool HandleChar(int32_t ch);
    // Fire MENU_EVENT_PRESSED and MENU_EVENT_CLICK.
    virtual void OnPointerDown(float x, float y);
    virtual void OnPointerUp(float x, float y);
    virtual void GainFocus();
    virtual void LoseFocus();
    virtual void Enable();
    virtual void Disable();

    void SetCallback(MenuCallback fn, void* owner, intptr_t user);
    // Calls the callback with this control as sender; false when none is set.
    bool FireCallback(int32_t event);

    bool IsEnabled() const { return m_bEnabled != 0; }
    float GetActivationTime() const { return m_fActivationTime; }
    MenuCallback GetCallback() const { return m_Callback.fn; }
    void* GetCallbackOwner() const { return m_Callback.owner; }

    // The control that receives keyboard input; null when none.
    static MenuControl* s_pFocused;

protected:
    struct Callback
    {
        MenuCallback fn = nullptr;
        intptr_t user = 0;
        void* owner = nullptr;
    };
    float m_fActivationTime = 0.0f;
    Callback m_Callback;
    uint8_t m_bEnabled = 1;
    int32_t m_iReserved = 0;
};
