#pragma once
// Screen type 15: the rules of a free race. Every widget is bound to its game option, so a press or a
// slide takes effect at once; the options file is written whenever the screen closes. Done starts
// free driving as the start menu's entry does.
#include <cstdint>

#include "frontend/menu/MenuPage.h"
#include "library/foundation/TString.h"

class MenuManager;
class MenuButton;
class MenuCheckbox;
class MenuText;
class MenuValueSlider;

constexpr int32_t FREERACE_ROWS = 12;
// The rows run from here down; the rest of their layout is the other option screens'.
constexpr float FREERACE_FIRST_ROW = 368.0f;
constexpr float FREERACE_ROW_STEP = 25.0f;
constexpr float FREERACE_DONE_X = 240.0f;
constexpr float FREERACE_DONE_WIDTH = 220.0f;

class MenuFreeRaceOptions : public TMenu
{
public:
    explicit MenuFreeRaceOptions(MenuManager* manager);
    ~MenuFreeRaceOptions() override;

    void Open() override;
    void Close() override;

    // One row of the screen: its label and either its check box or its slider, with the option
    // it is bound to.
    struct Row
    {
        const char* labelKey;
        MenuText* label;
        MenuCheckbox* checkbox;  // null on a slider row
        MenuValueSlider* slider;  // null on a check-box row
        uint8_t* optionByte;
        int32_t* optionInt;
        float* optionFloat;
    };
    const Row& GetRow(int32_t index) const { return m_Rows[index]; }
    MenuButton* GetDoneButton() const { return m_pDone; }
    const TString& GetTitle() const { return m_Title; }

private:
    // The race time is a whole number of minutes, whatever pixel the knob was let go at.
    static void OnRaceTime(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    MenuManager* m_pManager;
    TString m_Title;
    Row m_Rows[FREERACE_ROWS] = {};
    MenuButton* m_pDone = nullptr;
};

// The factory's maker of screen type 15.
MenuPage* MenuFreeRaceOptions_Make(MenuManager* manager);
