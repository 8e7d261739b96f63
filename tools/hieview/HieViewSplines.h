#pragma once
// The viewer's spline editor: the editor's menu over the block, on the block's path, with the four
// keys of the game controls that the game gives it (END, PAGE UP, PAGE DOWN, HOME). In a run of a
// fixed frame count the keys come from the holds (--hold SC:T0-T1) through the fake input back end.
#include <memory>
#include <string>
#include <vector>

#include "tools/hieview/HieViewDrive.h"

class InpFakeBackend;
class SplineBezier;
class TFont;
class TRender;
class TSplineEditor;
struct SplineEditorKeys;

class THieViewSplines
{
public:
    // Needs the game controls started. Turns the editor's debug switch on, and prints
    // "splines: <path> sequences=<N> point=<x> <y> <z>", the first sequence's first point.
    THieViewSplines(TFont* font, std::vector<THieViewHold> holds, InpFakeBackend* fake);
    // Prints "splines: <path> point=<x> <y> <z> state=<S>" for the selected point of the selected
    // sequence; turns the switch off again.
    ~THieViewSplines();
    THieViewSplines(const THieViewSplines&) = delete;
    THieViewSplines& operator=(const THieViewSplines&) = delete;

    // Once a frame at run time t: plays the holds, polls the game controls and updates the editor.
    void Update(double t, float frameDt);
    // The menu and the path's arrows.
    void Draw(TRender& render);

private:
    std::string PointLine() const;

    std::unique_ptr<SplineEditorKeys> m_pKeys;
    std::unique_ptr<TSplineEditor> m_pEditor;
    std::unique_ptr<SplineBezier> m_pPath;
    std::vector<THieViewHold> m_Holds;
    InpFakeBackend* m_pFake;
};
