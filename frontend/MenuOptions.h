#pragma once
// The options hub (screen type 14): a column of buttons to the option screens, one that puts every
// user setting back to its default once the player confirms, and one back to the start menu.
#include <cstdint>

#include "frontend/menu/MenuPage.h"
#include "library/foundation/TString.h"

class MenuManager;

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
