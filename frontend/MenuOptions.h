#pragma once
// The options hub (screen type 14): a column of buttons to the option screens, one that puts every
// user setting back to its default once the player confirms, and one back to the start menu.
#include <cstdint>

#include "frontend/menu/MenuPage.h"
#include "library/foundation/TString.h"

class MenuManager;

// The column, in menu units: the first button's top and the step down to the next.
constexpr float MENUOPTIONS_FIRST_Y = 328.0f;
constexpr float MENUOPTIONS_STEP = 40.0f;
constexpr float MENUOPTIONS_X = 220.0f;
constexpr float MENUOPTIONS_WIDTH = 240.0f;
// French, German and Italian captions need the narrower, right-shifted column.
constexpr float MENUOPTIONS_NARROW_X = 270.0f;
constexpr float MENUOPTIONS_NARROW_WIDTH = 204.0f;
constexpr float MENUOPTIONS_BUTTON_HEIGHT = 32.0f;
constexpr int32_t MENUOPTIONS_FONT = 4;

class MenuOptions : public TMenu
{
public:
    explicit MenuOptions(MenuManager* manager);
    ~MenuOptions() override;

    void Open() override;
    void Close() override;

    // Owner the manager; on a confirmed click puts the bindings and the user options back to their
    // defaults and saves both.
    static void OnDefaults(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    const TString& GetTitle() const { return m_Title; }

private:
    MenuManager* m_pManager;
    TString m_Title;
};

// The factory's maker of screen type 14.
MenuPage* MenuOptions_Make(MenuManager* manager);
