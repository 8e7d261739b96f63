#pragma once
// The spline editor's four keys over the game actions it shares with the movable-object placement
// editor: level load makes one of these and hands its keys to TSplineEditor.
#include "Core/controls/GameControls.h"
#include "library/input/TInputManager.h"
#include "library/scene/TSplineEditor.h"

class SplineEditorInputKey : public TSplineEditorKey
{
public:
    explicit SplineEditorInputKey(TInputControl* control) : m_pControl(control) {}
    // An unbound action is a key that is never down.
    bool IsDown() const override { return m_pControl && m_pControl->IsDown(); }
    bool HasChanged() override { return m_pControl && m_pControl->HasChanged(); }
    TInputControl* GetControl() const { return m_pControl; }

private:
    TInputControl* m_pControl;
};

struct SplineEditorKeys
{
    explicit SplineEditorKeys(const GameControls& controls)
        : finish(controls.GetAction(GAME_ACTION_PLACEMENT_SELECT)),
          previous(controls.GetAction(GAME_ACTION_PLACEMENT_UP)),
          next(controls.GetAction(GAME_ACTION_PLACEMENT_DOWN)),
          select(controls.GetAction(GAME_ACTION_PLACE))
    {
    }
    SplineEditorInputKey finish;    // END
    SplineEditorInputKey previous;  // PAGE UP
    SplineEditorInputKey next;      // PAGE DOWN
    SplineEditorInputKey select;    // HOME
};
