#pragma once
// The in-game spline editor: a developer menu that lists the loaded Bezier paths, shows one path's
// sequences and control points as debug arrows, moves a whole sequence or one control point along a
// world axis, and saves the control points to the point file that the path reads back on its next
// load. One editor exists while a level is loaded; every path registers with it.
//
// The keys come through TSplineEditorKey so that this library stays below the input library: the
// game core wraps its four game controls (finish, previous, next, select) in it.
#include <cstdint>
#include <string>

#include "library/math/MathTypes.h"
#include "library/math/SplineBezier.h"
#include "library/render/TRender.h"

class TFont;

// One key as the editor polls it; the game core adapts a TInputControl to it.
class TSplineEditorKey
{
public:
    virtual ~TSplineEditorKey() = default;
    virtual bool IsDown() const = 0;
    // True when the key changed since the last call.
    virtual bool HasChanged() = 0;
};

// Index of the game core's debug switch that turns the editor on.
constexpr int SPLINE_EDITOR_DEBUG_SWITCH = 1;

class TSplineEditor : public TSplineRegistry
{
public:
    enum State : int32_t
    {
        STATE_MENU = 0,
        STATE_SELECT_FILE = 1,
        STATE_SELECT_SPLINE = 2,
        STATE_SELECT_VERTEX = 3,
        STATE_MOVE_SPLINE = 4,
        STATE_MOVE_VERTEX = 5,
        STATE_SAVE = 6,
        STATE_UPDATE_CONTROL = 7,
        STATE_SET_SPEED = 8,
    };
    static constexpr int32_t MENU_ITEM_COUNT = 9;
    static const char* const s_MenuTexts[MENU_ITEM_COUNT];
    static const char* const s_SpeedTexts[7];
    static const char* const s_UpdateControlTexts[2];

    // The point file's path "assets\modifiedsplines\<stem>.bin" must fit this buffer.
    static constexpr size_t POINT_FILE_PATH_BUFFER = 100;

    // The viewport of g_pRender sets the text scales (640 x 480 without a renderer). font may be
    // null: the menu is then not drawn.
    TSplineEditor(TSplineEditorKey* finish, TSplineEditorKey* previous, TSplineEditorKey* next,
                  TSplineEditorKey* select, TFont* font);
    ~TSplineEditor() override;
    TSplineEditor(const TSplineEditor&) = delete;
    TSplineEditor& operator=(const TSplineEditor&) = delete;

    void AddSpline(SplineBezier* spline) override;
    void RemoveSpline(SplineBezier* spline) override;

    // Both do nothing while the debug switch is off.
    void Update(float dt);
    void Draw();
    void DrawMenu();
    // Virtual so that a tool can send the menu somewhere other than the screen.
    virtual void DrawLine(const char* text, uint32_t colour);

    void NextAxis() { m_iAxis = (m_iAxis + 1) % 3; }
    void AddMove(float amount);

    // The selected path (walking the list from its head, wrapping); null when none is registered.
    SplineBezier* GetSelectedSpline();
    // Writes the selected path's control points, every line set in order, to its point file under
    // the user folder. False when nothing was written: no path, a name that is empty, too long or
    // would leave the folder, or a failed write.
    bool SaveSelected();

    // The point file's path relative to the user folder ("assets/modifiedsplines/<stem>.bin") for a
    // path name; empty when the name cannot be saved.
    static std::string PointFileName(const char* splineName);

    int32_t m_iSpeed;          // 0..6 ("-Set Speed")
    int32_t m_iUpdateControl;  // 0 or 1 ("-Update Control")
    TSplineEditorKey* m_pFinish;
    TSplineEditorKey* m_pPrevious;
    TSplineEditorKey* m_pNext;
    TSplineEditorKey* m_pSelect;
    TFont* m_pFont;
    float m_fScaleX;
    float m_fScaleY;
    float m_fTextX;
    float m_fTextY;
    TRenderRect m_Rect;

    struct Node
    {
        SplineBezier* spline;
        Node* next;
    };
    int32_t m_iListCount;
    Node* m_pHead;
    Node* m_pTail;
    Node* m_pCursor;

    int32_t m_iControlPoint;
    int32_t m_iAxis;  // 0 x, 1 y, 2 z
    int32_t m_iSpline;
    int32_t m_iSequence;
    Vec3 m_Move;
    int32_t m_iSplineCount;
    int32_t m_iMenuItem;  // 1..8; 0, the title, until the first key press
    int32_t m_iState;

private:
    bool Pressed(TSplineEditorKey* key);
    bool Held(const TSplineEditorKey* key) const { return key && key->IsDown(); }
    void HandleKeys();
};
