/*
 * Lets a developer pick a registered path, one of its sequences and a control point, shift points
 * and save them, all from a menu driven by four keys. Update reads the keys first, which changes
 * the menu state, a selection index or the pending movement in m_Move, then applies that movement
 * to the selected path and clears it. Draw reads the same indices to print the menu and show the
 * path. Point queries answer for the path's current sequence, so code that walks several sequences
 * sets each in turn and puts the selected or earlier one back afterwards.
 */
#include "library/scene/TSplineEditor.h"

#include <cstring>
#include <vector>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/GameSwitches.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineLinear.h"
#include "library/render/DebugArrows.h"
#include "library/render/font/TFont.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

// The order must match the State enum: choosing entry i in the menu makes i the new state. Entry 0
// is the title and shares its number with STATE_MENU.
const char* const TSplineEditor::s_MenuTexts[MENU_ITEM_COUNT] = {
    "-Spline Editor", "-Select Spline File", "-Select Spline", "-Select Vertice", "-Move Spline",
    "-Move Vertice",  "-Save Spline",        "-Update Control", "-Set Speed",
};
// Indexed by m_iSpeed, so the starting value 3 is "-Normal Speed".
const char* const TSplineEditor::s_SpeedTexts[7] = {
    "-Reverse", "-Stop", "-Half Speed", "-Normal Speed", "-Double Speed", "-Quad Speed", "-Warp Speed",
};
const char* const TSplineEditor::s_UpdateControlTexts[2] = {"-Dont Update Position", "-Update the Position"};

namespace
{
// Last index of s_SpeedTexts. DrawMenu loops up to and including it, so it has to follow the
// length of that array.
constexpr int32_t SPEED_MAX = 6;
// Stepping past the fastest speed falls back one step rather than wrapping to "-Reverse", so that a
// held key can never flip a running path's direction.
constexpr int32_t SPEED_PAST_MAX = 5;
constexpr float MOVE_RATE = 8.0f;  // units a second while a move key is held
constexpr float ARROW_LENGTH = 6.0f;
constexpr uint32_t COLOUR_HIGHLIGHT = 0xFFFFFFFFu;
// Differs from the highlight colour only in its top byte.
constexpr uint32_t COLOUR_NORMAL = 0x00FFFFFFu;
constexpr uint32_t COLOUR_AXIS_SELECTED = 0xFF0000FFu;
constexpr uint32_t COLOUR_AXIS_OTHER = 0xFFFF0000u;
// Length of the folder the point files go to, "assets\\modifiedsplines\\".
constexpr size_t POINT_FOLDER_LENGTH = sizeof("assets\\modifiedsplines\\") - 1;

bool EditorOn()
{
    return g_GameSwitches.DebugSwitches[SPLINE_EDITOR_DEBUG_SWITCH] != 0;
}

// -1 becomes count - 1 and count becomes 0; a count of 0 leaves 0.
int32_t Wrap(int32_t value, int32_t count)
{
    // Keeps an empty list from producing -1 as an index through count - 1.
    if (count <= 0)
        return 0;
    if (value < 0)
        return count - 1;
    if (value >= count)
        return 0;
    return value;
}

// Returns a reference so that callers can write one axis of the vector. An axis other than 0 or 1
// means z; NextAxis keeps m_iAxis within 0..2.
float& Component(Vec3& v, int32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}
} // namespace

TSplineEditor::TSplineEditor(TSplineEditorKey* finish, TSplineEditorKey* previous, TSplineEditorKey* next,
                             TSplineEditorKey* select, TFont* font)
    : m_iSpeed(3),
      m_iUpdateControl(1),
      m_pFinish(finish),
      m_pPrevious(previous),
      m_pNext(next),
      m_pSelect(select),
      m_pFont(font),
      m_fScaleX(1.0f),
      m_fScaleY(1.0f),
      m_fTextX(10.0f),
      m_fTextY(120.0f),
      m_Rect{0, 0, 640, 480},
      m_iListCount(0),
      m_pHead(nullptr),
      m_pTail(nullptr),
      m_pCursor(nullptr),
      m_iControlPoint(0),
      m_iAxis(0),
      m_iSpline(0),
      m_iSequence(0),
      m_Move{0.0f, 0.0f, 0.0f},
      m_iSplineCount(0),
      m_iMenuItem(0),
      m_iState(STATE_MENU)
{
    if (g_pRender)
        g_pRender->GetViewport(&m_Rect);
    // The factors are 1/640 and 1/480, which turn menu coordinates into viewport pixels: a
    // viewport 1280 wide gives a scale of 2.
    m_fScaleX = float(m_Rect.width) * 0.0015625f;
    m_fScaleY = float(m_Rect.height) * 0.0020833334f;
}

TSplineEditor::~TSplineEditor()
{
    // The paths belong to their owners; only the list goes.
    for (Node* n = m_pHead; n;)
    {
        Node* next = n->next;
        delete n;
        n = next;
    }
    m_pHead = m_pTail = m_pCursor = nullptr;
    m_iListCount = 0;
}

// Appends at the tail, so the list keeps registration order and the index of a path already
// selected does not shift. Duplicates are not looked for: a path added twice has two nodes, and
// RemoveSpline takes out one per call.
void TSplineEditor::AddSpline(SplineBezier* spline)
{
    ++m_iSplineCount;
    Node* node = new Node{spline, nullptr};
    if (m_pTail)
        m_pTail->next = node;
    else
        m_pHead = node;
    m_pTail = node;
    ++m_iListCount;
    m_pCursor = m_pHead;
}

// Unlinks the first node that holds the path; an unknown path leaves the list as it is. The
// selection is a position, not a path: with A, B, C and index 1 on B, removing A leaves index 1 on
// C.
void TSplineEditor::RemoveSpline(SplineBezier* spline)
{
    Node* prev = nullptr;
    for (Node* n = m_pHead; n; prev = n, n = n->next)
    {
        if (n->spline != spline)
            continue;
        (prev ? prev->next : m_pHead) = n->next;
        // When the sole node goes, prev is null and the tail becomes null with the head, which
        // sends the next AddSpline down its empty-list branch.
        if (m_pTail == n)
            m_pTail = prev;
        delete n;
        --m_iListCount;
        --m_iSplineCount;
        // Leaving here also keeps the loop's step from reading the node just deleted.
        break;
    }
    m_pCursor = m_pHead;
    // A selection past the shortened list would walk around it; keep it on a real path.
    if (m_iSplineCount > 0 && m_iSpline >= m_iSplineCount)
        m_iSpline = m_iSplineCount - 1;
}

// Steps m_iSpline times from the head, going back to the head after the tail: with three paths,
// index 4 ends on the second one. The cursor is set afresh on each call, so its earlier value does
// not matter.
SplineBezier* TSplineEditor::GetSelectedSpline()
{
    if (!m_pHead)
        return nullptr;
    m_pCursor = m_pHead;
    for (int32_t i = 0; i < m_iSpline; ++i)
        m_pCursor = m_pCursor->next ? m_pCursor->next : m_pHead;
    return m_pCursor->spline;
}

void TSplineEditor::AddMove(float amount)
{
    // Adds a rate in units a second, not a distance; Update multiplies it by dt. Holding both move
    // keys adds 8 and -8, which cancel out.
    Component(m_Move, m_iAxis) += amount;
}

bool TSplineEditor::Pressed(TSplineEditorKey* key)
{
    // The change is polled first so that it is consumed whether or not the key is down.
    return key && key->HasChanged() && key->IsDown();
}

// Handles one state per call, so the press that opens a menu entry is not also taken as a press
// inside it.
void TSplineEditor::HandleKeys()
{
    const bool havePath = m_pHead != nullptr;
    switch (m_iState)
    {
    case STATE_MENU:
        // Wraps within 1..8 to skip the title: both 1 and the initial 0 step back to 8.
        if (Pressed(m_pPrevious))
            m_iMenuItem = m_iMenuItem - 1 < 1 ? MENU_ITEM_COUNT - 1 : m_iMenuItem - 1;
        // From 8 the selection returns to 1, and the initial 0 also moves to 1.
        if (Pressed(m_pNext))
            m_iMenuItem = m_iMenuItem + 1 > MENU_ITEM_COUNT - 1 ? 1 : m_iMenuItem + 1;
        // Selecting while the item is still 0 stays in the menu, as 0 is STATE_MENU.
        if (Pressed(m_pSelect))
            m_iState = m_iMenuItem;
        break;
    case STATE_SELECT_FILE:
        if (havePath)
        {
            if (Pressed(m_pPrevious))
                m_iSpline = Wrap(m_iSpline - 1, m_iSplineCount);
            if (Pressed(m_pNext))
                m_iSpline = Wrap(m_iSpline + 1, m_iSplineCount);
            // Another path may have fewer sequences, so an old index might not exist there. The
            // reset runs on every update in this state, even when the path stays the same.
            m_iSequence = 0;
        }
        if (Pressed(m_pSelect))
            m_iState = STATE_MENU;
        break;
    case STATE_SELECT_SPLINE:
        if (havePath)
        {
            // havePath guarantees a non-null path here. A path without line sets gives a count of
            // 0, for which Wrap leaves the index at 0.
            const int32_t count = GetSelectedSpline()->GetLineSetCount();
            if (Pressed(m_pPrevious))
                m_iSequence = Wrap(m_iSequence - 1, count);
            if (Pressed(m_pNext))
                m_iSequence = Wrap(m_iSequence + 1, count);
        }
        if (Pressed(m_pSelect))
            m_iState = STATE_MENU;
        break;
    case STATE_SELECT_VERTEX:
        // Not limited: the point is taken modulo the sequence's count.
        if (Pressed(m_pPrevious))
            --m_iControlPoint;
        if (Pressed(m_pNext))
            ++m_iControlPoint;
        if (Pressed(m_pSelect))
            m_iState = STATE_MENU;
        break;
    case STATE_MOVE_SPLINE:
    case STATE_MOVE_VERTEX:
        // Held, unlike Pressed, is true on every update while the key is down, which gives
        // continuous movement. The two move states share this input and part ways in Update.
        if (Held(m_pPrevious))
            AddMove(MOVE_RATE);
        if (Held(m_pNext))
            AddMove(-MOVE_RATE);
        // Select changes the axis here, so leaving these two states takes the finish key.
        if (Pressed(m_pSelect))
            NextAxis();
        if (Pressed(m_pFinish))
            m_iState = STATE_MENU;
        break;
    case STATE_SAVE:
        if (Pressed(m_pSelect))
        {
            // The menu returns whether or not the save succeeds, as the result is not used.
            m_iState = STATE_MENU;
            SaveSelected();
        }
        break;
    case STATE_UPDATE_CONTROL:
        // This choice stops at its ends instead of wrapping.
        if (Pressed(m_pPrevious) && m_iUpdateControl > 0)
            --m_iUpdateControl;
        if (Pressed(m_pNext) && m_iUpdateControl < 1)
            ++m_iUpdateControl;
        if (Pressed(m_pSelect))
            m_iState = STATE_MENU;
        break;
    case STATE_SET_SPEED:
        if (Pressed(m_pPrevious))
            m_iSpeed = m_iSpeed - 1 < 0 ? 0 : m_iSpeed - 1;
        if (Pressed(m_pNext))
            m_iSpeed = m_iSpeed + 1 > SPEED_MAX ? SPEED_PAST_MAX : m_iSpeed + 1;
        if (Pressed(m_pSelect))
            m_iState = STATE_MENU;
        break;
    default:
        // Brings a state number outside the enum back to the menu.
        m_iState = STATE_MENU;
        break;
    }
}

void TSplineEditor::Update(float dt)
{
    if (!EditorOn())
        return;
    HandleKeys();

    SplineBezier* spline = GetSelectedSpline();
    // Done after the keys, which may have changed the path or the sequence, and before the point
    // calls below, which work on the current sequence.
    if (spline)
        spline->SetSequence(m_iSequence);

    if (spline && (m_Move.x != 0.0f || m_Move.y != 0.0f || m_Move.z != 0.0f))
    {
        // At a rate of 8 and a dt of 0.05 the step is 0.4 units.
        const Vec3 step{m_Move.x * dt, m_Move.y * dt, m_Move.z * dt};
        // HandleKeys may have left the move state in this same update; neither branch then matches
        // and the pending movement is dropped.
        if (m_iState == STATE_MOVE_SPLINE)
        {
            const int32_t n = spline->GetPointCount();
            for (int32_t i = 0; i < n; ++i)
                if (Vec3* p = spline->GetControlPoint(i))
                    *p = *p + step;
        }
        else if (m_iState == STATE_MOVE_VERTEX)
        {
            // Null when there is no point to move.
            if (Vec3* p = spline->GetControlPoint(m_iControlPoint))
                *p = *p + step;
        }
        // The points have been changed in place, so the current sequence is prepared again; a
        // negative index means none is current.
        if (spline->GetCurrentSequence() >= 0)
            spline->PrepareSequence();
    }
    // Cleared outside the condition, so movement lasts for one update and does not pile up while
    // no path is registered.
    m_Move = Vec3{0.0f, 0.0f, 0.0f};
}

std::string TSplineEditor::PointFileName(const char* splineName)
{
    if (!splineName)
        return std::string();
    // The stem ends at the first dot, so "a.b.c" gives "a" and a name starting with a dot gives an
    // empty stem, which is refused. No dot can remain in the stem.
    const char* dot = std::strchr(splineName, '.');
    // The folder takes 23 characters and ".bin" with its terminator 5, so in a buffer of 100 the
    // longest accepted stem has 72 characters.
    const size_t stem = dot ? size_t(dot - splineName) : std::strlen(splineName);
    // The path is built in a fixed buffer: folder, stem, ".bin" and the terminator.
    if (stem == 0 || POINT_FOLDER_LENGTH + stem + sizeof(".bin") > POINT_FILE_PATH_BUFFER)
        return std::string();
    // The loader looks for the point file in the folder itself, so a stem that names another folder
    // would never be read back, and one that climbs out would write outside the user folder.
    for (size_t i = 0; i < stem; ++i)
    {
        const char c = splineName[i];
        // The cast keeps bytes from 0x80 up from counting as negative, and so as control
        // characters, where char is signed.
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            return std::string();
    }
    return "assets/modifiedsplines/" + std::string(splineName, stem) + ".bin";
}

bool TSplineEditor::SaveSelected()
{
    SplineBezier* spline = GetSelectedSpline();
    if (!spline)
        return false;
    const std::string relative = PointFileName(spline->GetName().c_str());
    if (relative.empty())
    {
        dbg_Printf("Spline editor: <%s> cannot be saved as a point file\n", spline->GetName().c_str());
        return false;
    }

    // Holds three floats a point with no counts or names, so a reader must already know how many
    // line sets and points to expect. Two line sets of four points make 24 floats.
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < spline->GetLineSetCount(); ++i)
    {
        spline->SetSequence(i);
        const int32_t n = spline->GetPointCount();
        for (int32_t k = 0; k < n; ++k)
        {
            const Vec3* p = spline->GetControlPoint(k);
            le_PutF32(bytes, p->x);
            le_PutF32(bytes, p->y);
            le_PutF32(bytes, p->z);
        }
    }
    // The loop has left the path on its last line set; go back to the one being edited.
    spline->SetSequence(m_iSequence);

    const std::string user = sys_GetUserDir();
    const std::string folder = user + "/assets/modifiedsplines";
    // The folder must exist before the file can be written into it.
    if (!sys_MakeDirs(folder.c_str()))
        return false;
    return sys_WriteFileAtomic((user + "/" + relative).c_str(), bytes.data(), bytes.size());
}

void TSplineEditor::Draw()
{
    if (!EditorOn())
        return;
    DrawMenu();

    SplineBezier* spline = GetSelectedSpline();
    if (!spline)
        return;
    // Drawing switches the path's current sequence, so the one found here is put back at the end.
    const int32_t remembered = spline->GetCurrentSequence();
    for (int32_t i = 0; i < spline->GetLineSetCount(); ++i)
    {
        if (i == m_iSequence)
            continue;
        spline->SetSequence(i);
        spline->DrawDebug(false);
    }
    // The selected sequence is drawn after the others and stays current for the control point
    // lookup below.
    spline->SetSequence(m_iSequence);
    spline->DrawDebug(true);

    if (const Vec3* p = spline->GetControlPoint(m_iControlPoint))
    {
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            Vec3 dir{0.0f, 0.0f, 0.0f};
            // Sets one component of a zero vector, giving an arrow along x, y or z in turn.
            Component(dir, axis) = ARROW_LENGTH;
            dbg_AddArrow(*p, dir, axis == m_iAxis ? COLOUR_AXIS_SELECTED : COLOUR_AXIS_OTHER, false);
        }
    }
    spline->SetSequence(remembered);
}

void TSplineEditor::DrawMenu()
{
    // Each menu starts again at the top; DrawLine then moves m_fTextY down, so the order of the
    // calls is the layout.
    m_fTextX = 10.0f;
    m_fTextY = 100.0f;
    auto line = [this](const char* text, bool highlighted) {
        DrawLine(text, highlighted ? COLOUR_HIGHLIGHT : COLOUR_NORMAL);
    };
    SplineBezier* spline = GetSelectedSpline();
    switch (m_iState)
    {
    case STATE_MENU:
        for (int32_t i = 0; i < MENU_ITEM_COUNT; ++i)
            line(s_MenuTexts[i], i == m_iMenuItem);
        if (spline)
        {
            DrawLine("--------- Current Spline:", COLOUR_HIGHLIGHT);
            DrawLine(spline->GetName().c_str(), COLOUR_HIGHLIGHT);
        }
        break;
    case STATE_SELECT_FILE:
    {
        // Counts list positions, which is what m_iSpline refers to.
        int32_t i = 0;
        for (Node* n = m_pHead; n; n = n->next, ++i)
            line(n->spline->GetName().c_str(), i == m_iSpline);
        break;
    }
    case STATE_SELECT_SPLINE:
        if (spline)
            for (int32_t i = 0; i < spline->GetLineSetCount(); ++i)
                line(spline->GetLineSets()[i].m_Name.c_str(), i == m_iSequence);
        break;
    case STATE_SELECT_VERTEX:
        line("Use PAGE UP/DOWN to select the ", false);
        line("vertice you want. HOME to finish.", false);
        break;
    case STATE_MOVE_SPLINE:
        line("Use PAGE UP/DOWN to move the spline", false);
        line("On the selected Axis. END to finish", false);
        line("HOME to switch axis.", false);
        break;
    case STATE_MOVE_VERTEX:
        line("Use PAGE UP/DOWN to move the vertice", false);
        line("On the selected Axis. END to finish", false);
        line("HOME to switch axis.", false);
        break;
    case STATE_SAVE:
        line("Press HOME to save spline.", false);
        break;
    case STATE_UPDATE_CONTROL:
        for (int32_t i = 0; i < 2; ++i)
            line(s_UpdateControlTexts[i], i == m_iUpdateControl);
        break;
    case STATE_SET_SPEED:
        for (int32_t i = 0; i <= SPEED_MAX; ++i)
            line(s_SpeedTexts[i], i == m_iSpeed);
        break;
    default:
        break;
    }
}

void TSplineEditor::DrawLine(const char* text, uint32_t colour)
{
    if (!m_pFont || !g_pRender || !text)
        return;
    // Read again for each line because m_Rect is reused below as the text rectangle.
    g_pRender->GetViewport(&m_Rect);
    // Kept before the width and height in m_Rect are overwritten.
    const int32_t viewWidth = m_Rect.width;
    const int32_t viewHeight = m_Rect.height;
    m_Rect.x += int32_t(m_fTextX * m_fScaleX);
    m_Rect.y += int32_t(m_fTextY * m_fScaleY);
    // Converts from a 640-wide screen to the viewport: a text 100 wide in a 1280 viewport gives
    // 200. Multiplying before dividing keeps the integer division from losing the scale.
    m_Rect.width = m_pFont->GetTextWidth(text) * viewWidth / 640;
    m_Rect.height = viewHeight * m_pFont->GetLineHeight() / 480;
    // The value returned by DrawText moves the next line down, in the unscaled 640 x 480
    // coordinates.
    m_fTextY += float(m_pFont->DrawText(m_Rect, 1.01f, colour, COLOUR_HIGHLIGHT, text, false));
}
