#pragma once
// What the two placement editors share of their menus and keys: lines of text down the view from a
// spot on the 640x480 screen the menus were laid out on, scaled to the viewport, the part of a long
// list shown round its cursor, a cursor that wraps round its list, the menu keys' first press, the
// turn of the two rotate keys, and whether the view is the free camera's.
#include <cmath>
#include <cstdint>

#include "Core/game/kzGame.h"
#include "library/math/MathTypes.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"

constexpr float PLACEMENT_TEXT_LEFT = 10.0f;
constexpr float PLACEMENT_TEXT_TOP = 120.0f;
// A list window: the lines shown before the cursor's, and the lines in all.
constexpr int32_t PLACEMENT_CHOOSER_BEFORE = 4;
constexpr int32_t PLACEMENT_CHOOSER_LINES = 9;

// One line in the first font at (x, y) of the 640x480 screen, its colours top and bottom; y moves
// down a line. Nothing is drawn (and y stays) without a font or a render.
inline void placement_DrawLine(const char* text, float x, float& y, uint32_t top, uint32_t bottom)
{
    TFont* font = kzGame::s_pFonts[0];
    TRender* render = g_pRender;
    if (font == nullptr || render == nullptr)
        return;
    TRenderRect viewport;
    render->GetViewport(&viewport);
    const float sx = float(viewport.width) / 640.0f;
    const float sy = float(viewport.height) / 480.0f;
    const int32_t width = font->GetTextWidth(text);
    const int32_t height = font->GetLineHeight();
    const TRenderRect rect{viewport.x + int32_t(x * sx), viewport.y + int32_t(y * sy), int32_t(float(width) * sx),
                           int32_t(float(height) * sy)};
    font->DrawText(rect, 0.0f, top, bottom, text, false);
    y += float(height);
}

// The first entry of a list window with the cursor at the given entry.
inline int32_t placement_ChooserFirst(int32_t cursor)
{
    return cursor - PLACEMENT_CHOOSER_BEFORE > 0 ? cursor - PLACEMENT_CHOOSER_BEFORE : 0;
}

// A cursor moved past either end of a list of count entries comes round to the other end; 0 for an
// empty list.
inline int32_t placement_Wrap(int32_t value, int32_t count)
{
    if (count <= 0)
        return 0;
    return value < 0 ? count - 1 : (value >= count ? 0 : value);
}

// Turns q about the up axis by speed radians a second for dt while the first rotate key is held, and
// back while the second is.
inline void placement_Turn(Quat& q, bool first, bool second, float speed, float dt)
{
    const float turn = (first ? speed * dt : 0.0f) - (second ? speed * dt : 0.0f);
    if (turn == 0.0f)
        return;
    Quat about;
    about.Set(0.0f, std::sin(turn * 0.5f), 0.0f, std::cos(turn * 0.5f));
    quat_Multiply(&q, about, q);
}

// Whether the view is the free camera's: the editors place at its spot then, not at the player's car.
inline bool placement_FreeCameraIsCurrent()
{
    return kzGame::s_pFreeCamera != nullptr && kzGame::s_pCurrentCamera == kzGame::s_pFreeCamera;
}

// A menu key's press on a closed menu only opens it; on an open one it acts.
template <typename Flag, typename Action>
inline void placement_MenuKey(bool pressed, Flag& open, Action&& act)
{
    if (!pressed)
        return;
    if (!open)
        open = Flag(1);
    else
        act();
}
