#pragma once
// The modal dialog box: a message over up to four buttons (Yes, No, OK, Cancel). It lives only while
// the menu manager's modal dialog runs, and takes every press while it shows.
#include <cstdint>

#include "frontend/menu/MenuPrimitives.h"

class MenuButton;
class MenuText;

// Buttons mask bits; a pressed button's result is its own bit.
enum : int32_t
{
    MENUDIALOG_YES = 1,
    MENUDIALOG_NO = 2,
    MENUDIALOG_OK = 4,
    MENUDIALOG_CANCEL = 8,
};

constexpr int32_t MENUDIALOG_MAX_BUTTONS = 4;
constexpr float MENUDIALOG_BUTTON_WIDTH = 96.0f;
constexpr float MENUDIALOG_MIN_WIDTH = 256.0f;

class MenuDialogBox : public MenuNode
{
public:
    MenuDialogBox(const char* text, int32_t buttons);
    ~MenuDialogBox() override;

    // 0 while no button has been pressed.
    int32_t GetResult() const { return m_iResult; }
    // Ends the dialog from outside its buttons (a wait that succeeded or failed on its own).
    void EndWith(int32_t result) { m_iResult = result; }
    void Draw() override;
    // Covers the whole screen, so nothing behind the box can be pressed.
    void GetBounds(MenuBounds* out) override;

    float GetWidth() const { return m_fWidth; }  // menu units
    int32_t GetButtonMask() const { return m_iButtons; }
    int32_t GetButtonCount() const { return m_iButtonCount; }
    MenuButton* GetButton(int32_t index) const;
    MenuText* GetMessage() const { return m_pMessage; }

private:
    static void OnButton(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    float m_fWidth;
    int32_t m_iButtons;
    int32_t m_iResult = 0;
    MenuScanLines* m_pScanLines = nullptr;
    MenuQuad m_Quad;
    TTextureRecord* m_pEndPanel = nullptr;
    TTextureRecord* m_pMiddlePanel = nullptr;
    MenuText* m_pMessage = nullptr;
    MenuButton* m_pButtons[MENUDIALOG_MAX_BUTTONS] = {};
    int32_t m_iButtonCount = 0;
};
