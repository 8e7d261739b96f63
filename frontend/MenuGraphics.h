#pragma once
// Screen type 16: car and land shadows, the level of detail and the draw distance. The widgets edit
// copies; only Accept writes the game options and saves them. The software renderer draws no
// shadows, so under it the screen has no shadow rows.
#include <cstdint>

#include "frontend/menu/MenuPage.h"
#include "library/foundation/TString.h"

class MenuManager;
class MenuCheckbox;
class MenuValueSlider;

constexpr float MENUGRAPHICS_ROW_STEP = 25.0f;
constexpr float MENUGRAPHICS_DETAIL_STEP = 0.1f;
constexpr float MENUGRAPHICS_DRAW_DISTANCE_MIN = 100.0f;
constexpr float MENUGRAPHICS_DRAW_DISTANCE_MAX = 1500.0f;
constexpr float MENUGRAPHICS_DRAW_DISTANCE_STEP = 100.0f;

class MenuGraphics : public TMenu
{
public:
    explicit MenuGraphics(MenuManager* manager);
    ~MenuGraphics() override;

    void Open() override;
    void Close() override;

    // Owner the screen; act on MENU_EVENT_CLICK.
    static void OnAccept(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnCancel(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    const TString& GetTitle() const { return m_Title; }
    // Null under the software renderer.
    MenuCheckbox* GetCarShadows() const { return m_pCarShadows; }
    MenuCheckbox* GetLandShadows() const { return m_pLandShadows; }
    MenuValueSlider* GetDetail() const { return m_pDetail; }
    MenuValueSlider* GetDrawDistance() const { return m_pDrawDistance; }

private:
    // The widgets take the options' values.
    void ShowOptions();

    MenuManager* m_pManager;
    TString m_Title;
    MenuCheckbox* m_pCarShadows = nullptr;
    MenuCheckbox* m_pLandShadows = nullptr;
    MenuValueSlider* m_pDetail = nullptr;
    MenuValueSlider* m_pDrawDistance = nullptr;
};

// The factory's maker of screen type 16.
MenuPage* MenuGraphics_Make(MenuManager* manager);
