#pragma once
// Screen type 20: force feedback on or off and its four strengths (overall, vibration, collision,
// steering). The widgets edit copies; only Accept writes the game options, saves them and hands
// them to the car controls. The sliders' captions are PercentCaption's (frontend/MenuOptionRows.h).
#include <cstdint>

#include "frontend/menu/MenuPage.h"
#include "library/foundation/TString.h"

class MenuManager;
class MenuCheckbox;
class MenuValueSlider;

constexpr float MENUFORCEFEEDBACK_ROW_STEP = 25.0f;
constexpr int32_t MENUFORCEFEEDBACK_STRENGTHS = 4;
constexpr float MENUFORCEFEEDBACK_INTENSITY_MAX = 2.0f;
constexpr float MENUFORCEFEEDBACK_INTENSITY_STEP = 0.2f;
constexpr float MENUFORCEFEEDBACK_STRENGTH_MAX = 1.0f;
constexpr float MENUFORCEFEEDBACK_STRENGTH_STEP = 0.1f;
// The Spanish steering caption is longer: its label starts further left.
constexpr float MENUFORCEFEEDBACK_SPANISH_STEERING_X = 60.0f;

class MenuForceFeedback : public TMenu
{
public:
    explicit MenuForceFeedback(MenuManager* manager);
    ~MenuForceFeedback() override;

    void Open() override;
    void Close() override;

    // Owner the screen; act on MENU_EVENT_CLICK.
    static void OnAccept(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnCancel(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    const TString& GetTitle() const { return m_Title; }
    MenuCheckbox* GetSwitch() const { return m_pSwitch; }
    // 0 intensity, 1 vibration, 2 collision, 3 steering; null outside.
    MenuValueSlider* GetSlider(int32_t index) const;

private:
    // The widgets take the options' values.
    void ShowOptions();

    MenuManager* m_pManager;
    TString m_Title;
    MenuCheckbox* m_pSwitch = nullptr;
    MenuValueSlider* m_apSliders[MENUFORCEFEEDBACK_STRENGTHS] = {};
};

// The factory's maker of screen type 20.
MenuPage* MenuForceFeedback_Make(MenuManager* manager);
