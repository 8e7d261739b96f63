/*
 * Edits the force feedback settings in widgets that are not bound to the game options. ShowOptions
 * copies the options into the widgets, at construction and at each Open; OnAccept copies them
 * back, saves and passes them to the car controls, while OnCancel copies the options in once more
 * and drops the edits. The strength table, the sliders and the options' array share one index, so
 * their orders must agree.
 */
#include "frontend/MenuForceFeedback.h"

#include "Core/controls/GameControls.h"
#include "frontend/MenuOptionRows.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"
#include "vehicles/CarControls.h"

namespace
{
using screens::MiscText;
using screens::Options;
constexpr int32_t COUNTRY_SPANISH = 5;

struct StrengthRow
{
    const char* labelKey;
    float max;
    float step;
};

// In the options' order: intensity, vibration, collision, steering.
const StrengthRow kStrengths[MENUFORCEFEEDBACK_STRENGTHS] = {
    {"MENU_OPTIONS_FORCE_FEED_BACK_INTENSITY", MENUFORCEFEEDBACK_INTENSITY_MAX, MENUFORCEFEEDBACK_INTENSITY_STEP},
    {"MENU_OPTIONS_FORCE_FEED_BACK_VIBRATION", MENUFORCEFEEDBACK_STRENGTH_MAX, MENUFORCEFEEDBACK_STRENGTH_STEP},
    {"MENU_OPTIONS_FORCE_FEED_BACK_COLLISION", MENUFORCEFEEDBACK_STRENGTH_MAX, MENUFORCEFEEDBACK_STRENGTH_STEP},
    {"MENU_OPTIONS_FORCE_FEED_BACK_STEERING", MENUFORCEFEEDBACK_STRENGTH_MAX, MENUFORCEFEEDBACK_STRENGTH_STEP},
};
}  // namespace

MenuForceFeedback::MenuForceFeedback(MenuManager* manager)
    : m_pManager(manager), m_Title(MiscText("MENU_OPTIONS_FORCE_FEED_BACK_TITLE"))
{
    AddOwned(new MenuPicture("generic"));
    MenuOptionRows rows(this, MENUFORCEFEEDBACK_ROW_STEP);
    // Both buttons pass the page itself as owner, which the static callbacks cast back.
    rows.Button(MENUROWS_ACCEPT_X, MENUROWS_BUTTON_WIDTH, MiscText("MENU_OPTIONS_ACCEPT").GetText(), OnAccept, this);
    rows.Button(MENUROWS_CANCEL_X, MENUROWS_BUTTON_WIDTH, MiscText("MENU_OPTIONS_CANCEL").GetText(), OnCancel, this);

    const MenuText* onLabel = rows.Label(0, MiscText("MENU_OPTIONS_FORCE_FEED_BACK_ON").GetText());
    // No mirror byte is given, so a press changes only the box until OnAccept reads it.
    m_pSwitch = rows.Checkbox(0, nullptr, onLabel);

    const GameOptions* options = Options();
    const bool spanish = options != nullptr && options->m_iCountry == COUNTRY_SPANISH;
    for (int32_t i = 0; i < MENUFORCEFEEDBACK_STRENGTHS; ++i)
    {
        const StrengthRow& r = kStrengths[i];
        // Row 0 holds the switch, so strength i sits in row i + 1: steering, index 3, is in row 4.
        MenuText* label = rows.Label(i + 1, MiscText(r.labelKey).GetText());
        // Only the last strength, steering, is moved.
        if (spanish && i == MENUFORCEFEEDBACK_STRENGTHS - 1)
            label->SetX(MENUFORCEFEEDBACK_SPANISH_STEERING_X * GetScreenScaleX());
        m_apSliders[i] = rows.Slider(i + 1, true, 0.0f, r.max, r.step, PercentCaption);
    }
    // Comes last because it uses the switch and all the sliders without checking for null.
    ShowOptions();
}

MenuForceFeedback::~MenuForceFeedback() = default;

MenuValueSlider* MenuForceFeedback::GetSlider(int32_t index) const
{
    // Indexes -1 and 4 give null.
    return index >= 0 && index < MENUFORCEFEEDBACK_STRENGTHS ? m_apSliders[index] : nullptr;
}

void MenuForceFeedback::ShowOptions()
{
    const GameOptions* options = Options();
    if (options == nullptr)
        return;
    m_pSwitch->SetState(options->m_bCtrlForceFeedbackOn);
    // A stored strength outside its slider's range leaves the knob where it is.
    for (int32_t i = 0; i < MENUFORCEFEEDBACK_STRENGTHS; ++i)
        m_apSliders[i]->SetValue(options->m_CtrlForceFeedback[i]);
}

void MenuForceFeedback::Open()
{
    if (m_pManager == nullptr)
        return;
    m_pManager->ShowScreen(this, m_Title.GetText(), false);
    // Drops edits left in the widgets when the page was last closed without Accept.
    ShowOptions();
    m_pManager->SetMusic("STRUCTGARAGE");
}

void MenuForceFeedback::Close()
{
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

void MenuForceFeedback::OnAccept(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuForceFeedback*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr)
        return;
    if (GameOptions* options = Options())
    {
        // The options are written first, because Save and the strengths handed to the car controls
        // both take the new values from there.
        options->m_bCtrlForceFeedbackOn = self->m_pSwitch->IsOn();
        for (int32_t i = 0; i < MENUFORCEFEEDBACK_STRENGTHS; ++i)
            options->m_CtrlForceFeedback[i] = self->m_apSliders[i]->GetValue();
        options->Save();
        // The driver reads these every frame; the effects themselves are left as they are.
        if (CarControls* car = g_pGameControls != nullptr ? g_pGameControls->GetCarControls() : nullptr)
        {
            car->ReadForceFeedbackOption();
            car->SetForceFeedbackStrengths(options->m_CtrlForceFeedback);
        }
    }
    // The page goes back even when there was no options record to write.
    if (self->m_pManager != nullptr)
        self->m_pManager->RequestBack();
}

void MenuForceFeedback::OnCancel(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuForceFeedback*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr)
        return;
    // The page outlives the visit, so the widgets are put back to the stored values before it
    // goes.
    self->ShowOptions();
    if (self->m_pManager != nullptr)
        self->m_pManager->RequestBack();
}

MenuPage* MenuForceFeedback_Make(MenuManager* manager)
{
    return new MenuForceFeedback(manager);
}
