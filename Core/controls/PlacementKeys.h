#pragma once
// The eight placement actions of the game controls as the two in-game placement editors (movable
// objects under debug switch 0, pedestrians under debug switch 6) read them once a frame: six act on a
// press (the action changed this frame and is down), the two rotate actions while held.
#include "Core/controls/GameControls.h"
#include "library/input/TInputManager.h"

namespace kzGame
{
constexpr int DEBUG_SWITCH_OBJECT_EDITOR = 0;
constexpr int DEBUG_SWITCH_PED_EDITOR = 6;
}  // namespace kzGame

struct PlacementKeys
{
    bool select = false;         // End
    bool up = false;             // Page Up
    bool down = false;           // Page Down
    bool place = false;          // Home
    bool remove = false;         // keypad /
    bool selectClosest = false;  // Delete
    bool rotateFirst = false;    // keypad +, held
    bool rotateSecond = false;   // keypad -, held
};

// Every action is asked every frame, so that a change is never left over for a later frame.
inline PlacementKeys placement_ReadKeys(const GameControls* controls)
{
    PlacementKeys keys;
    if (controls == nullptr)
        return keys;
    const auto pressed = [controls](GameAction action) {
        TInputControl* control = controls->GetAction(action);
        if (control == nullptr)
            return false;
        const bool changed = control->HasChanged();
        return changed && control->IsDown();
    };
    const auto held = [controls](GameAction action) {
        const TInputControl* control = controls->GetAction(action);
        return control != nullptr && control->IsDown();
    };
    keys.select = pressed(GAME_ACTION_PLACEMENT_SELECT);
    keys.up = pressed(GAME_ACTION_PLACEMENT_UP);
    keys.down = pressed(GAME_ACTION_PLACEMENT_DOWN);
    keys.place = pressed(GAME_ACTION_PLACE);
    keys.remove = pressed(GAME_ACTION_PLACEMENT_DELETE);
    keys.selectClosest = pressed(GAME_ACTION_PLACEMENT_SELECT_CLOSEST);
    keys.rotateFirst = held(GAME_ACTION_PLACEMENT_ROTATE);
    keys.rotateSecond = held(GAME_ACTION_PLACEMENT_ROTATE_2);
    return keys;
}
