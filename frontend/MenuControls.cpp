/*
 * Lists the rebindable controls with their keys and edits three car switches. Choosing a line
 * stores its control index and starts a wait; Update polls once a frame and hands the captured
 * input to Bind, which settles conflicts and rewrites the lines concerned. Bindings change in the
 * input manager at once, so Cancel has to reload them, whereas the switches stay in their boxes
 * until Accept copies them to the car. The list exists only between Open and Close, and its lines
 * must follow the order that LineOf counts.
 */
#include "frontend/MenuControls.h"

#include <cstdio>
#include <cstring>

#include "Core/controls/GameControls.h"
#include "frontend/MenuOptionRows.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/input/TInputManager.h"
#include "vehicles/CarControls.h"

namespace
{
using screens::Country;
using screens::MiscText;
constexpr int32_t MENUCONTROLS_LIST_FONT = 0;

// Null while there are no game controls, which is why the callers test the result.
TInputManager* Input()
{
    return g_pGameControls != nullptr ? g_pGameControls->GetInputManager() : nullptr;
}

CarControls* Car()
{
    return g_pGameControls != nullptr ? g_pGameControls->GetCarControls() : nullptr;
}

// The Defaults button moves left where its caption is longer.
float DefaultsShift(int32_t country)
{
    // Added to the button's x: country 3 gives 407 - 134 = 273 menu units, and an unlisted country
    // stays at 407.
    switch (country)
    {
    case 2: return -110.0f;
    case 3: return -134.0f;
    case 4: return -120.0f;
    default: return 0.0f;
    }
}

// Where the switches' labels start: further left in the languages whose captions run longer.
float FlagLabelX(int32_t country)
{
    switch (country)
    {
    case 2: return 62.0f;
    case 3: return 52.0f;
    case 4: return 72.0f;
    case 5: return 82.0f;
    default: return 112.0f;
    }
}

// The page's text is never used as a format: the first "%s" takes the key's name and everything else
// stands as written.
std::string WithKeyName(const TString& text, const char* name)
{
    // "Key %s is taken" with the name F5 becomes "Key F5 is taken". A text without the marker
    // comes back unchanged.
    std::string out = text.c_str();
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, name);
    return out;
}

void LogLine(const std::string& text)
{
    std::printf("controls: %s\n", text.c_str());
    std::fflush(stdout);
}
}  // namespace

MenuControls::MenuControls(MenuManager* manager)
    : m_pManager(manager), m_Title(MiscText("MENU_OPTIONS_CONTROLS_TITLE"))
{
    AddOwned(new MenuPicture("generic"));
    const float X = GetScreenScaleX(), Y = GetScreenScaleY();
    const int32_t country = Country();

    MenuOptionRows rows(this, MENUCONTROLS_FLAG_STEP);
    rows.Button(MENUROWS_ACCEPT_X, MENUROWS_BUTTON_WIDTH, MiscText("MENU_OPTIONS_ACCEPT").GetText(), OnAccept, this);
    rows.Button(MENUROWS_CANCEL_X, MENUROWS_BUTTON_WIDTH, MiscText("MENU_OPTIONS_CANCEL").GetText(), OnCancel, this);
    auto* defaults = new MenuButton((MENUCONTROLS_DEFAULTS_X + DefaultsShift(country)) * X, MENUCONTROLS_DEFAULTS_Y * Y,
                                    MENUROWS_BUTTON_WIDTH, MENUROWS_BUTTON_HEIGHT,
                                    MiscText("MENU_OPTIONS_DEFAULTS").GetText(),
                                    MenuManager::GetMenuFont(MENUROWS_BUTTON_FONT), nullptr, 0);
    defaults->SetCallback(OnDefaults, this, 0);
    AddOwned(defaults);

    // The two arrays run in parallel: a label and its checkbox must keep the same position, or a
    // caption would stand beside the wrong switch.
    const char* const labels[MENUCONTROLS_FLAGS] = {"MENU_OPTIONS_CONTROL_AUTOMATIC", "MENU_OPTIONS_CONTROL_AUTO_REVERSE",
                                                    "MENU_OPTIONS_CONTROL_GAMEPAD"};
    MenuCheckbox** boxes[MENUCONTROLS_FLAGS] = {&m_pAutomatic, &m_pAutoReverse, &m_pGamepad};
    for (int32_t i = 0; i < MENUCONTROLS_FLAGS; ++i)
    {
        // The rows go downwards from 138: 138, 113 and 88 menu units, before scaling.
        const float y = (MENUCONTROLS_FIRST_FLAG_Y - MENUCONTROLS_FLAG_STEP * float(i)) * Y;
        auto* label = new MenuText(MiscText(labels[i]).GetText(), MenuManager::GetMenuFont(MENUROWS_LABEL_FONT));
        // Level with the middle of its box.
        label->SetPosition(FlagLabelX(country) * X,
                           y + (MENUROWS_CHECKBOX_SIZE * Y - label->GetHeight()) * 0.5f, 1.0f);
        AddOwned(label);
        *boxes[i] = new MenuCheckbox(MENUCONTROLS_CHECKBOX_X * X, y, MENUROWS_CHECKBOX_SIZE, MENUROWS_CHECKBOX_SIZE,
                                     nullptr);
        AddOwned(*boxes[i]);
    }
    // Only possible now, because ShowFlags uses all three boxes without testing them.
    ShowFlags();
}

MenuControls::~MenuControls()
{
    // The list is attached with AddChild rather than AddOwned, so the screen deletes it itself.
    // After Close the pointer is null and this does nothing.
    delete m_pList;
}

std::string MenuControls::LineText(const TInputManager& input, int32_t control)
{
    const char* name = input.GetControlName(control);
    std::string text = name != nullptr ? name : "";
    text += " : ";
    const char* key = input.GetControlKeyText(control);
    text += input.IsControlBound(control) && key != nullptr ? key : MENUCONTROLS_UNBOUND;
    return text;
}

int32_t MenuControls::LineOf(const TInputManager& input, int32_t control) const
{
    int32_t line = 0;
    for (int32_t j = 0; j < control; ++j)
        line += input.IsControlUserBindable(j) ? 1 : 0;
    return line;
}

// Does nothing when the list is closed or has no such line; the text is then not logged either.
void MenuControls::SetLine(int32_t line, const std::string& text)
{
    MenuListItem* item = m_pList != nullptr ? m_pList->GetItem(line) : nullptr;
    if (item == nullptr)
        return;
    item->SetText(text.c_str());
    LogLine(text);
}

void MenuControls::ShowFlags()
{
    // Without car controls the boxes keep the state they have.
    const CarControls* car = Car();
    if (car == nullptr)
        return;
    m_pAutomatic->SetState(car->m_bAutomatic != 0);
    m_pAutoReverse->SetState(car->m_bAutoReverse != 0);
    m_pGamepad->SetState(car->m_bDigitalSteering != 0);
}

void MenuControls::Open()
{
    if (m_pManager == nullptr)
        return;
    m_pManager->ShowScreen(this, m_Title.GetText(), false);
    m_pManager->SetMusic("STRUCTGARAGE");

    // A wait left from an earlier opening must not bind the next input to a control nobody has
    // just chosen.
    m_iWaiting = -1;
    delete m_pList;
    const float X = GetScreenScaleX(), Y = GetScreenScaleY();
    m_pList = new MenuScrollList(MenuManager::GetMenuFont(MENUCONTROLS_LIST_FONT), MENUCONTROLS_LIST_WIDTH,
                                 MENUCONTROLS_LIST_HEIGHT);
    m_pList->SetPosition(MENUCONTROLS_LIST_X * X, MENUCONTROLS_LIST_Y * Y, 1.0f);
    AddChild(m_pList);
    // Every control, the last registered included: the scan for a key already taken covers the same
    // range, so a key only a game function uses is refused rather than shared with it.
    if (const TInputManager* input = Input())
        for (int32_t i = 0; i < input->GetControlCount(); ++i)
        {
            if (!input->IsControlUserBindable(i))
                continue;
            const std::string text = LineText(*input, i);
            // The item carries the control's index, not its line number, because skipped controls
            // make the two differ.
            m_pList->AddItem(text.c_str(), OnBindingChosen, this, i);
            LogLine(text);
        }
    ShowFlags();
}

void MenuControls::Close()
{
    // Ends the wait, so Update no longer polls for a line that is about to be deleted.
    m_iWaiting = -1;
    TMenu::Close();
    delete m_pList;
    m_pList = nullptr;
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

void MenuControls::Update(float dt)
{
    TMenu::Update(dt);
    if (m_iWaiting < 0)
        return;
    // If the input manager has gone, the wait is dropped instead of staying pending.
    TInputManager* input = Input();
    if (input == nullptr)
    {
        m_iWaiting = -1;
        return;
    }
    TInputBinding captured;
    // False means nothing has arrived yet; the wait goes on in the next frame.
    if (!input->PollWaitForInput(captured))
        return;
    const int32_t control = m_iWaiting;
    // Cleared first: the refusal's dialog runs the game's frames, this Update among them.
    m_iWaiting = -1;
    Bind(*input, control, captured);
}

// Keys are compared by their displayed names. If control 5 captures a key that bindable control 2
// holds, 5 gets it and 2 becomes unbound. A holder that is not bindable keeps its key, and the
// request is refused unless that key may be shared.
void MenuControls::Bind(TInputManager& input, int32_t control, const TInputBinding& captured)
{
    // A wait that gave up leaves every binding as it was; comparing its stale name would unbind
    // whichever action showed it.
    if (captured.m_pValue != nullptr)
    {
        int32_t conflict = -1;
        for (int32_t j = 0; j < input.GetControlCount(); ++j)
        {
            // The control's own binding is no conflict, so pressing its present key again simply
            // sets it once more.
            if (j == control || !input.IsControlBound(j))
                continue;
            const char* key = input.GetControlKeyText(j);
            if (key == nullptr || std::strcmp(key, captured.m_Name) != 0)
                continue;
            if (input.IsControlUserBindable(j))
            {
                conflict = j;
                break;
            }
            // A shareable key stays with its holder too; the search goes on, as a later control
            // may still object.
            if (input.IsControlKeyShareable(j))
                continue;
            if (m_pManager != nullptr)
                m_pManager->ShowModalDialog(WithKeyName(MiscText("STR_KeyNotAvailable"), captured.m_Name).c_str(),
                                            MENUDIALOG_OK);
            // This path returns early and so needs its own flush of the captured press.
            input.Poll(0.0f);
            return;
        }
        input.SetControlBinding(control, captured);
        if (conflict >= 0)
        {
            // Both bindings are settled before either line is rebuilt, so the lines show the final
            // state: the new key on one and dashes on the other.
            input.UnbindControl(conflict);
            SetLine(LineOf(input, control), LineText(input, control));
            SetLine(LineOf(input, conflict), LineText(input, conflict));
        }
        else
            SetLine(LineOf(input, control), LineText(input, control));
    }
    else
        SetLine(LineOf(input, control), LineText(input, control));
    // The press that was captured must not also act on the menu this frame.
    input.Poll(0.0f);
}

void MenuControls::OnBindingChosen(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuControls*>(owner);
    TInputManager* input = Input();
    // While one line waits, clicks on others are ignored, so the captured input goes to the line
    // chosen first.
    if (event != MENU_EVENT_CLICK || self == nullptr || input == nullptr || self->m_iWaiting >= 0)
        return;
    // The value comes from the list item as a plain integer, so it is checked against the control
    // range before it is stored as an index.
    if (user < 0 || user >= input->GetControlCount() || !input->IsControlUserBindable(int32_t(user)))
        return;
    self->m_iWaiting = int32_t(user);
    input->BeginWaitForInput();
}

void MenuControls::OnAccept(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuControls*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr)
        return;
    if (CarControls* car = Car())
    {
        car->m_bAutomatic = self->m_pAutomatic->IsOn() ? 1 : 0;
        car->m_bAutoReverse = self->m_pAutoReverse->IsOn() ? 1 : 0;
        car->m_bDigitalSteering = self->m_pGamepad->IsOn() ? 1 : 0;
        // The pointer needs no test here, since Car returns non-null only when the game controls
        // exist. Without a car nothing is saved, but the screen still goes back.
        g_pGameControls->SaveBindings();
        car->ResetForceFeedback();
    }
    if (self->m_pManager != nullptr)
        self->m_pManager->RequestBack();
}

void MenuControls::OnCancel(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuControls*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr)
        return;
    // Bind has already changed the live bindings, so undoing them means reading the saved ones
    // again.
    if (g_pGameControls != nullptr && !g_pGameControls->LoadBindings())
    {
        // No player's file (or a damaged one, now moved aside): a run without one starts on the
        // shipped keys, so those are what the rebindings are undone to.
        g_pGameControls->LoadDefaultBindings();
    }
    // The boxes drop any clicks that were not accepted and show the car's flags again.
    self->ShowFlags();
    if (self->m_pManager != nullptr)
        self->m_pManager->RequestBack();
}

void MenuControls::OnDefaults(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuControls*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr || self->m_pManager == nullptr)
        return;
    // The two answers are combined into one set of buttons; anything but Yes leaves bindings and
    // boxes as they were.
    if (self->m_pManager->ShowModalDialog(MiscText("STR_AreYouSure").GetText(), MENUDIALOG_YES | MENUDIALOG_NO) !=
        MENUDIALOG_YES)
        return;
    if (g_pGameControls != nullptr)
        g_pGameControls->LoadDefaultBindings();
    // Comes after the load, so the boxes show the flags as they stand now.
    self->ShowFlags();
    self->m_pManager->RequestBack();
}

MenuPage* MenuControls_Make(MenuManager* manager)
{
    return new MenuControls(manager);
}
