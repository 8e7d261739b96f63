// The power-up placement editor: a developer tool run from the free camera. A 30-unit ray from the
// camera puts the cursor on the track; a small menu steps through the types, places one at the
// cursor, deletes the one pointed at and saves the level's power-ups. Two recorder keys append the
// camera's positions to text files for mission scripts: camera-to-cursor arrows to
// "positionshitter.txt" and a path of camera points to "path.txt", both in the user folder.
//
// Keys (the game controls' placement actions): Page Up and Page Down move the menu row, Home
// ("<HOME>") selects, End ("<END>") cancels; keypad + records a position, keypad - a path point.
#include <cstdio>
#include <string>

#include "Core/controls/GameControls.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "effects/TEffectManager.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/input/TInputManager.h"
#include "library/math/Geometry.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "rules/PowerupManager.h"

namespace
{
// With nothing in the way the cursor sits at the end of the ray, so there is a cursor point on
// every frame the editor runs, even when it looks at the sky.
constexpr float RAY_LENGTH = 30.0f;
// Power-ups are pointed at this far above their position, within this squared distance of the ray.
constexpr float POINT_LIFT = 0.5f;
// Squared, so the reach is about 0.71 units.
constexpr float POINT_REACH_SQ = 0.5f;
// A recorder press closer than this to the camera writes a break instead.
constexpr float RECORD_MIN_DISTANCE = 3.0f;
constexpr float PLACE_LIFT = 0.5f;
constexpr float PLACE_DROP = 1.0f;
// Sizes MENU_TEXTS and is the modulus of the row wrap, so a new row needs a text and a ROW_ value
// as well.
constexpr int32_t MENU_ROWS = 5;
constexpr uint32_t COLOUR_CURRENT = 0xFFFFFFFFu;
// Differs from COLOUR_CURRENT in the top byte alone.
constexpr uint32_t COLOUR_OTHER = 0x00FFFFFFu;
constexpr uint32_t COLOUR_TEXT = 0xFFFFFFFFu;
constexpr float TEXT_LEFT = 10.0f;
constexpr float TEXT_TOP = 120.0f;
constexpr int32_t HELMET_ICON = 1;
constexpr uint32_t ICON_DRAW_PASS = 0x80000000u;

constexpr const char* BREAK_LINE = "//---====BREAK====-----\n";
// Indexed by the ROW_ values: the draw code prints these by row number and the select code
// switches on the same number, so both orders must agree.
const char* const MENU_TEXTS[MENU_ROWS] = {"Next Powerup", "Prev Powerup", "Save Powerups", "Shit Powerup", "Delete"};

enum : int32_t
{
    // The menu leads to the other two modes. End leaves MODE_DELETE, Home leaves MODE_SAVED, and
    // both return to the menu.
    MODE_MENU = 0,
    MODE_DELETE = 1,
    MODE_SAVED = 2,
};

enum : int32_t
{
    ROW_NEXT = 0,
    ROW_PREV = 1,
    ROW_SAVE = 2,
    ROW_PLACE = 3,
    ROW_DELETE = 4,
};

// Each recorder key acts once a press; the path's points are numbered from its last break.
bool s_bPositionLatch = false;
bool s_bPathLatch = false;
int32_t s_iPathCounter = 0;

// Null while there are no game controls; both key helpers below read that as a key that is up.
TInputControl* Action(GameAction action)
{
    return g_pGameControls != nullptr ? g_pGameControls->GetAction(action) : nullptr;
}

bool KeyDown(GameAction action)
{
    TInputControl* control = Action(action);
    return control != nullptr && control->IsDown();
}

// Went down since the last call; asked every frame so that the change is never stale.
bool KeyPressed(GameAction action)
{
    TInputControl* control = Action(action);
    if (control == nullptr)
        return false;
    // A release is a change too, so the key must also be down now for the change to count as a
    // press.
    const bool changed = control->HasChanged();
    return changed && control->IsDown();
}

// A press of a held key acts once: true on the frame it goes down.
bool Latched(bool down, bool& latch)
{
    // The latch clears only when the key is seen up. Down, down, up, down gives true, false,
    // false, true.
    if (!down)
    {
        latch = false;
        return false;
    }
    if (latch)
        return false;
    latch = true;
    return true;
}

void AppendLine(const char* fileName, const char* line)
{
    // The folder is made first because fopen creates a missing file but not a missing folder. The
    // file is opened and closed for each line, so a recorded line does not wait in an open stream.
    // If the open fails the line is dropped silently.
    sys_MakeDirs(sys_GetUserDir().c_str());
    const std::string path = powerup_UserFilePath(fileName);
    FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr)
        return;
    std::fputs(line, file);
    std::fclose(file);
}

void ShowArrow(const Vec3& from, const Vec3& to)
{
    if (TEffectManager::s_pInstance != nullptr)
        TEffectManager::s_pInstance->Spawn(EFFECT_ARROW, from, to);
}

bool EditorCameraIsCurrent()
{
    // The null test matters: without it, two null cameras would compare equal and count as the
    // editor's view.
    return kzGame::s_pFreeCamera != nullptr && kzGame::s_pCurrentCamera == kzGame::s_pFreeCamera;
}

const char* TypeName(const PowerupManager& manager, int32_t type)
{
    const char* name = manager.GetPowerupName(type);
    return name != nullptr ? name : "--Undefined--";
}
}  // namespace

void PowerupManager::NextEditorType()
{
    // Runs through 1 to POWERUP_TYPE_COUNT - 1 and wraps to 1. Type 0 is skipped, because the
    // editor uses it for "nothing pointed at".
    m_iEditorType = m_iEditorType >= POWERUP_TYPE_COUNT - 1 ? 1 : m_iEditorType + 1;
}

void PowerupManager::PrevEditorType()
{
    m_iEditorType = m_iEditorType <= 1 ? POWERUP_TYPE_COUNT - 1 : m_iEditorType - 1;
}

void PowerupManager::RunPlacementEditor(TFrame* camera)
{
    if (!m_bEnabled || camera == nullptr)
        return;
    const Vec3 eye = camera->m_position;
    Mat33 rotation;
    camera->GetRotationMatrix(&rotation);
    // The camera looks along the negative of its matrix's third row, hence the subtraction.
    const Vec3 rayEnd = eye - rotation.Row(2) * RAY_LENGTH;
    const TCollisionHit hit = TStaticCollision::LineTest(eye, rayEnd, false, false);
    m_EditorCursor = hit.m_kind != COL_HIT_NONE ? hit.m_point : rayEnd;

    // Found afresh each frame, so a pointer from an earlier frame is not carried into the delete
    // step below.
    m_iEditorPointedType = 0;
    m_pEditorPointed = nullptr;
    if (m_iEditorMode == MODE_DELETE)
    {
        // Starting from the reach instead of a huge number makes one comparison do both jobs:
        // items out of reach never win, and among the rest the nearest does. On a tie the earlier
        // item in the list stays.
        float best = POINT_REACH_SQ;
        for (void* item : m_Placed)
        {
            auto* placed = static_cast<PlacedPowerup*>(item);
            Vec3 closest;
            // The segment ends at the cursor, not at the full ray length, so a wall that stops the
            // ray also hides the power-ups well behind it.
            const float d = geom_ClosestPointOnSegment(eye, m_EditorCursor,
                                                       placed->position + Vec3{0.0f, POINT_LIFT, 0.0f}, &closest);
            if (d < best)
            {
                best = d;
                m_pEditorPointed = placed;
            }
        }
        if (m_pEditorPointed != nullptr)
        {
            // The cursor snaps to the item so that the icon is drawn on it. This comes before the
            // recorder code, so a position recorded in delete mode holds the item's position, not
            // the point the ray hit.
            m_EditorCursor = m_pEditorPointed->position;
            m_iEditorPointedType = m_pEditorPointed->type;
        }
    }

    // Looking at a surface 2 units away therefore asks for a break, while a ray that hits nothing
    // is 30 units long and records a point.
    const bool farEnough = (m_EditorCursor - eye).Length() >= RECORD_MIN_DISTANCE;
    if (Latched(KeyDown(GAME_ACTION_PLACEMENT_ROTATE), s_bPositionLatch))
    {
        if (farEnough)
        {
            char line[256];
            // OPT_VEL receives the cursor's own position, not the difference from the camera,
            // matching the two points given to ShowArrow.
            std::snprintf(line, sizeof line, "CREATE_EFFECT EFF_ARROW OPT_POS %f %f %f  OPT_VEL %f %f %f CREATE_END\n",
                          double(eye.x), double(eye.y), double(eye.z), double(m_EditorCursor.x),
                          double(m_EditorCursor.y), double(m_EditorCursor.z));
            AppendLine(POSITION_FILE, line);
            ShowArrow(eye, m_EditorCursor);
        }
        else
            AppendLine(POSITION_FILE, BREAK_LINE);
    }
    if (Latched(KeyDown(GAME_ACTION_PLACEMENT_ROTATE_2), s_bPathLatch))
    {
        if (farEnough)
        {
            // Counted up before the write, so the first point after a break ends in "//1".
            ++s_iPathCounter;
            char line[160];
            std::snprintf(line, sizeof line, "%f %f %f//%d\n", double(eye.x), double(eye.y), double(eye.z),
                          s_iPathCounter);
            AppendLine(PATH_FILE, line);
            // A path point has no target, so a one-unit arrow straight down from the camera marks
            // it.
            ShowArrow(eye, eye - Vec3{0.0f, 1.0f, 0.0f});
        }
        else
        {
            AppendLine(PATH_FILE, BREAK_LINE);
            s_iPathCounter = 0;
        }
    }

    // Adding MENU_ROWS - 1 steps back without going negative: row 0 gives 4 % 5 = 4, and row 3
    // gives 7 % 5 = 2.
    if (KeyPressed(GAME_ACTION_PLACEMENT_UP))
        m_iEditorRow = (m_iEditorRow + MENU_ROWS - 1) % MENU_ROWS;
    if (KeyPressed(GAME_ACTION_PLACEMENT_DOWN))
        m_iEditorRow = (m_iEditorRow + 1) % MENU_ROWS;
    // Both keys are read before the switch, whatever the mode, because a read inside a case would
    // be skipped in the other modes.
    const bool select = KeyPressed(GAME_ACTION_PLACE);
    const bool cancel = KeyPressed(GAME_ACTION_PLACEMENT_SELECT);
    switch (m_iEditorMode)
    {
    case MODE_MENU:
        if (!select)
            break;
        switch (m_iEditorRow)
        {
        case ROW_NEXT: NextEditorType(); break;
        case ROW_PREV: PrevEditorType(); break;
        case ROW_SAVE:
            SavePlacements();
            m_iEditorMode = MODE_SAVED;
            break;
        case ROW_PLACE:
            // The item goes in half a unit above the cursor, which usually lies on the surface the
            // ray hit.
            AddPowerup(m_iEditorType, m_EditorCursor.x, m_EditorCursor.y + PLACE_LIFT, m_EditorCursor.z, PLACE_DROP);
            break;
        case ROW_DELETE: m_iEditorMode = MODE_DELETE; break;
        default: break;
        }
        break;
    case MODE_DELETE:
        // Cancel is tested first, so pressing both keys in one frame deletes nothing.
        if (cancel)
            m_iEditorMode = MODE_MENU;
        else if (select && m_pEditorPointed != nullptr)
        {
            // The list holds plain pointers, so the item leaves it before being freed. The pointer
            // and type are then cleared because DrawPlacementEditor reads both.
            m_Placed.Remove(m_pEditorPointed);
            delete m_pEditorPointed;
            m_pEditorPointed = nullptr;
            m_iEditorPointedType = 0;
        }
        break;
    case MODE_SAVED:
        if (select)
            m_iEditorMode = MODE_MENU;
        break;
    // An unknown mode falls back to the menu instead of leaving the editor stuck.
    default: m_iEditorMode = MODE_MENU; break;
    }
}

void PowerupManager::PrintEditorLine(const char* text, uint32_t colour)
{
    // Without a font or text nothing is drawn and the text position does not move, so no blank
    // line is left.
    TFont* font = kzGame::s_pFonts[0];
    if (font == nullptr || text == nullptr)
        return;
    font->DrawString(m_fEditorTextX, m_fEditorTextY, 0.0f, colour, colour, text, false);
    // Each line moves the position down for the next, so the caller must set the start position
    // before its first line.
    m_fEditorTextY += float(font->GetLineHeight());
}

void PowerupManager::DrawPlacementEditor()
{
    if (!m_bEnabled)
        return;
    const bool editorView = EditorCameraIsCurrent();
    if (editorView && g_pRender != nullptr)
    {
        int32_t type = m_iEditorType;
        float scale = 1.0f;
        if (m_iEditorMode == MODE_DELETE)
        {
            type = m_iEditorPointedType;
            // The marker grows when it has caught an item and shrinks when it has not, which shows
            // whether Home would delete something.
            scale = m_pEditorPointed != nullptr ? 1.3f : 0.5f;
        }
        // The type is checked before it indexes the table. In delete mode the helmet stands in
        // when the type gives no model; in the other modes a missing model draws nothing.
        THierarchy* icon = PowerupTypeValid(type) ? IconModel(g_PowerupTypeInfo[type].icon) : nullptr;
        if (icon == nullptr && m_iEditorMode == MODE_DELETE)
            icon = IconModel(HELMET_ICON);
        if (icon != nullptr)
        {
            TRender* render = g_pRender;
            // The scaled world matrix must not leak into later drawing, so state and matrices are
            // saved here and restored in reverse order.
            render->PushState();
            render->PushMatrices();
            Mat34 world;
            world.SetIdentity();
            for (int i = 0; i < 3; ++i)
                world.rot.m[i][i] = scale;
            world.pos = m_EditorCursor;
            render->SetWorldMatrix(world);
            icon->Draw(0, ICON_DRAW_PASS);
            render->PopMatrices();
            render->PopState();
        }
    }

    // Reset every frame, since PrintEditorLine keeps moving the position down.
    m_fEditorTextX = TEXT_LEFT * kzGame::s_fScreenScaleX;
    m_fEditorTextY = TEXT_TOP * kzGame::s_fScreenScaleY;
    if (KeyDown(GAME_ACTION_PLACEMENT_ROTATE))
        PrintEditorLine("* Position Shitter  *", COLOUR_TEXT);
    else if (KeyDown(GAME_ACTION_PLACEMENT_ROTATE_2))
        PrintEditorLine("* Path Placement *", COLOUR_TEXT);
    else
        PrintEditorLine("* PowerUp Placement *", COLOUR_TEXT);
    // The heading above is printed from any camera while the editor is enabled; the menu and its
    // messages need the free camera.
    if (!editorView)
        return;
    switch (m_iEditorMode)
    {
    case MODE_SAVED: PrintEditorLine("Power Ups saved <HOME> to continue.", COLOUR_TEXT); break;
    case MODE_DELETE:
        PrintEditorLine("Point at a powerup and press <HOME> to delete.", COLOUR_TEXT);
        PrintEditorLine("To quit deleting stuff press <END>", COLOUR_TEXT);
        break;
    default:
        for (int32_t row = 0; row < MENU_ROWS; ++row)
            PrintEditorLine(MENU_TEXTS[row], row == m_iEditorRow ? COLOUR_CURRENT : COLOUR_OTHER);
        break;
    }
    PrintEditorLine("----------", COLOUR_TEXT);
    PrintEditorLine("Power up selected:", COLOUR_TEXT);
    PrintEditorLine(TypeName(*this, m_iEditorMode == MODE_DELETE ? m_iEditorPointedType : m_iEditorType), COLOUR_TEXT);
}
