#pragma once
// The column of text buttons the start menu and the options hub are made of: rows 40 menu units
// apart from y 328 down, at x 220 and 240 wide, or at x 270 and 204 wide where a country's captions
// are longer.
#include <cstdint>

#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuPrimitives.h"

constexpr float MENUCOLUMN_FIRST_ROW = 328.0f;
constexpr float MENUCOLUMN_ROW_STEP = 40.0f;
constexpr float MENUCOLUMN_X = 220.0f;
constexpr float MENUCOLUMN_WIDTH = 240.0f;
constexpr float MENUCOLUMN_NARROW_X = 270.0f;
constexpr float MENUCOLUMN_NARROW_WIDTH = 204.0f;
constexpr float MENUCOLUMN_ROW_HEIGHT = 32.0f;
constexpr int32_t MENUCOLUMN_FONT = 4;

class MenuButtonColumn
{
public:
    MenuButtonColumn(TMenu* screen, bool narrow)
        : m_pScreen(screen),
          m_fX(narrow ? MENUCOLUMN_NARROW_X : MENUCOLUMN_X),
          m_fWidth(narrow ? MENUCOLUMN_NARROW_WIDTH : MENUCOLUMN_WIDTH)
    {
    }

    // The next row's button, owned by the screen.
    MenuButton* Add(const char* caption, MenuCallback fn, void* owner, intptr_t user)
    {
        const float y = MENUCOLUMN_FIRST_ROW - MENUCOLUMN_ROW_STEP * float(m_iRows++);
        auto* button = new MenuButton(m_fX * GetScreenScaleX(), y * GetScreenScaleY(), m_fWidth, MENUCOLUMN_ROW_HEIGHT,
                                      caption, MenuManager::GetMenuFont(MENUCOLUMN_FONT), nullptr, 0);
        button->SetCallback(fn, owner, user);
        m_pScreen->AddOwned(button);
        return button;
    }

private:
    TMenu* m_pScreen;
    float m_fX;
    float m_fWidth;
    int32_t m_iRows = 0;
};
