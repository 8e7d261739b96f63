#pragma once
// The rows the option screens are laid out in, from y 328 down: a label at x 100 and beside it a
// 32-unit check box at x 350 or a slider whose knob travels from x 370 to 570, its value shown 80
// units left of the track. Also the Accept and Cancel pair under the rows, and the caption that shows
// a slider's value as a share of its range.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuText.h"

constexpr float MENUROWS_FIRST_Y = 328.0f;
constexpr float MENUROWS_LABEL_X = 100.0f;
constexpr int32_t MENUROWS_LABEL_FONT = 0;
constexpr float MENUROWS_CHECKBOX_X = 350.0f;
constexpr float MENUROWS_CHECKBOX_SIZE = 32.0f;
constexpr float MENUROWS_TRACK_START = 370.0f;
constexpr float MENUROWS_TRACK_END = 570.0f;
// The track lies this far above its row, and in front of the screen.
constexpr float MENUROWS_TRACK_LIFT = 16.0f;
constexpr float MENUROWS_TRACK_Z = 3.0f;
constexpr float MENUROWS_CAPTION_LEFT = 80.0f;

constexpr float MENUROWS_ACCEPT_X = 178.0f;
constexpr float MENUROWS_CANCEL_X = 350.0f;
constexpr float MENUROWS_BUTTON_Y = 50.0f;
constexpr float MENUROWS_BUTTON_WIDTH = 172.0f;
constexpr float MENUROWS_BUTTON_HEIGHT = 32.0f;
constexpr int32_t MENUROWS_BUTTON_FONT = 4;

// The value as a percentage of the slider's range: whole percent in float mode, the integer part
// otherwise. A slider with no range reads 0%.
inline void PercentCaption(MenuValueSlider* slider, char* buffer, size_t size)
{
    const float range = slider->GetMax() - slider->GetMin();
    const double percent = range != 0.0f ? double(slider->GetValue()) * 100.0 / double(range) : 0.0;
    if (slider->IsFloatMode())
        std::snprintf(buffer, size, "%-3.0f%%", percent);
    else
    {
        // Kept inside what an int holds before it is cut to its integer part.
        const double whole = std::isfinite(percent) ? std::clamp(percent, -2147483648.0, 2147483647.0) : 0.0;
        std::snprintf(buffer, size, "%-3d%%", int(whole));
    }
}

// Every widget made here is owned by the screen. Positions go to the nodes in pixels.
class MenuOptionRows
{
public:
    // firstY: the first row's height in menu units, for a screen whose rows start elsewhere.
    MenuOptionRows(TMenu* screen, float step, float firstY = MENUROWS_FIRST_Y)
        : m_pScreen(screen), m_fStep(step), m_fFirstY(firstY)
    {
    }

    // Menu units.
    float RowY(int32_t row) const { return m_fFirstY - m_fStep * float(row); }

    MenuText* Label(int32_t row, const char* text)
    {
        auto* label = new MenuText(text, MenuManager::GetMenuFont(MENUROWS_LABEL_FONT));
        label->SetPosition(MENUROWS_LABEL_X * GetScreenScaleX(), RowY(row) * GetScreenScaleY(), 1.0f);
        m_pScreen->AddOwned(label);
        return label;
    }

    // With centredOn, the box's middle is level with that label's middle; else its foot is on the row.
    MenuCheckbox* Checkbox(int32_t row, uint8_t* mirror, const MenuText* centredOn = nullptr)
    {
        float y = RowY(row) * GetScreenScaleY();
        if (centredOn != nullptr)
            y += centredOn->GetHeight() * 0.5f - MENUROWS_CHECKBOX_SIZE * 0.5f * GetScreenScaleY();
        auto* box = new MenuCheckbox(MENUROWS_CHECKBOX_X * GetScreenScaleX(), y, MENUROWS_CHECKBOX_SIZE,
                                     MENUROWS_CHECKBOX_SIZE, mirror);
        m_pScreen->AddOwned(box);
        return box;
    }

    // The slider's first arrow sits at its origin, one arrow's width before the track.
    MenuValueSlider* Slider(int32_t row, bool floatMode, float min, float max, float step, MenuSliderFormat format)
    {
        const float sx = GetScreenScaleX();
        const float arrow = 32.0f;
        auto* slider = new MenuValueSlider(floatMode);
        slider->SetPosition((MENUROWS_TRACK_START - arrow) * sx, (RowY(row) + MENUROWS_TRACK_LIFT) * GetScreenScaleY(),
                            0.0f);
        slider->SetMin(min);
        slider->SetMax(max);
        slider->SetStart(Vec3{arrow * sx, 0.0f, MENUROWS_TRACK_Z});
        slider->SetEnd(Vec3{(arrow + MENUROWS_TRACK_END - MENUROWS_TRACK_START) * sx, 0.0f, MENUROWS_TRACK_Z});
        slider->SetStep(step);
        slider->SetFormatCallback(format);
        // The track set-up centres the caption over the track; these screens show it to the left.
        if (MenuText* caption = slider->GetCaption())
            caption->SetX((arrow - MENUROWS_CAPTION_LEFT) * sx);
        m_pScreen->AddOwned(slider);
        return slider;
    }

    MenuButton* Button(float x, float width, const char* text, MenuCallback fn, void* owner, intptr_t user = 0)
    {
        auto* button = new MenuButton(x * GetScreenScaleX(), MENUROWS_BUTTON_Y * GetScreenScaleY(), width,
                                      MENUROWS_BUTTON_HEIGHT, text, MenuManager::GetMenuFont(MENUROWS_BUTTON_FONT),
                                      nullptr, 0);
        button->SetCallback(fn, owner, user);
        m_pScreen->AddOwned(button);
        return button;
    }

private:
    TMenu* m_pScreen;
    float m_fStep;
    float m_fFirstY;
};
