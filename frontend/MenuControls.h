#pragma once
// Screen type 17: every action the player may rebind, one line each with its key, and the car
// controls' automatic gearbox, automatic reverse and gamepad switches. Choosing a line waits for the
// next key, button or axis over the frames that follow, while the game goes on; the input then
// moves to that action, taken from any other listed action that had it. Accept saves the bindings
// file; Cancel reads it back; Defaults reads the shipped defaults.
#include <cstdint>
#include <string>

#include "frontend/menu/MenuPage.h"
#include "library/foundation/TString.h"

class MenuManager;
class MenuCheckbox;
class MenuScrollList;
class TInputManager;
struct TInputBinding;

constexpr int32_t MENUCONTROLS_FLAGS = 3;
constexpr float MENUCONTROLS_FIRST_FLAG_Y = 138.0f;
constexpr float MENUCONTROLS_FLAG_STEP = 25.0f;
constexpr float MENUCONTROLS_CHECKBOX_X = 350.0f;
constexpr float MENUCONTROLS_DEFAULTS_X = 407.0f;
constexpr float MENUCONTROLS_DEFAULTS_Y = 128.0f;
constexpr float MENUCONTROLS_LIST_X = 112.0f;
constexpr float MENUCONTROLS_LIST_Y = 168.0f;
constexpr float MENUCONTROLS_LIST_WIDTH = 448.0f;
constexpr float MENUCONTROLS_LIST_HEIGHT = 224.0f;
// What an unbound action's line shows after its name.
constexpr const char* MENUCONTROLS_UNBOUND = "------";

class MenuControls : public TMenu
{
public:
    explicit MenuControls(MenuManager* manager);
    ~MenuControls() override;

    // While a line waits for its input: one look a frame, and the binding once it comes.
    void Update(float dt) override;
    void Open() override;
    void Close() override;

    // Owner the screen; act on MENU_EVENT_CLICK.
    static void OnAccept(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnCancel(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnDefaults(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    // user: the control's index in the input manager. Starts the wait for its new input.
    static void OnBindingChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    const TString& GetTitle() const { return m_Title; }
    // Null while the screen is closed.
    MenuScrollList* GetList() const { return m_pList; }
    MenuCheckbox* GetAutomatic() const { return m_pAutomatic; }
    MenuCheckbox* GetAutoReverse() const { return m_pAutoReverse; }
    MenuCheckbox* GetGamepad() const { return m_pGamepad; }
    // The control whose line waits for its input; -1 for none.
    int32_t GetWaitingControl() const { return m_iWaiting; }

    // "name : key", or "name : ------" for an unbound control.
    static std::string LineText(const TInputManager& input, int32_t control);

private:
    // The input came (or the wait gave up): moved to the control unless another one may not give
    // it up, then the press is flushed.
    void Bind(TInputManager& input, int32_t control, const TInputBinding& captured);
    // The line showing the control: the user-bindable controls before it.
    int32_t LineOf(const TInputManager& input, int32_t control) const;
    void SetLine(int32_t line, const std::string& text);
    // The boxes take the car controls' flags.
    void ShowFlags();

    MenuManager* m_pManager;
    TString m_Title;
    MenuScrollList* m_pList = nullptr;
    MenuCheckbox* m_pAutomatic = nullptr;
    MenuCheckbox* m_pAutoReverse = nullptr;
    MenuCheckbox* m_pGamepad = nullptr;
    int32_t m_iWaiting = -1;
};

// The factory's maker of screen type 17.
MenuPage* MenuControls_Make(MenuManager* manager);
