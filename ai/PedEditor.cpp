// The pedestrian placement editor inside the pedestrian manager: a menu over the view, a cursor
// pedestrian of the type to place standing where the free camera looks, placing, deleting the one
// nearest the cursor, adding a crowd on the walkways and saving the level pedestrian file. It runs
// while debug switch 6 is on.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "Core/controls/PlacementKeys.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "ai/PedManager.h"
#include "ai/PedNav.h"
#include "ai/PlacementMenu.h"
#include "ai/Pedestrian.h"
#include "effects/MarkerBox.h"
#include "library/anim/TAnimSet.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"

// Turns the placement keys and the free camera's view into changes to m_Peds. EditorKeys
// dispatches to the menu, place and delete actions; menu choices are kept in the object, mode and
// special animation members until a pedestrian is added. DrawEditor does more than draw: it builds
// the cursor pedestrian and moves it to the aimed point, which EditorPlace and EditorDeleteClosest
// then read, while EditorKeys turns its body. New pedestrians come from EditorAddPed or
// EditorAddRandom, and after the list changes the navigation, when there is one, is handed the
// array again.
const char* const PedManager::EDITOR_MENU_TEXTS[EDITOR_MENU_ITEMS] = {
    "Palette", "Change Mode", "Change Standard Animation", "Randomly Add Peds", "Save", "Info", "Help", "Exit"};

namespace
{
// Values of m_iEditorPage. The two cursor methods, EditorSelect and DrawEditor each switch on it,
// so a new page needs a case wherever it has a cursor, an action or text; without one in
// EditorSelect the user could not leave it.
enum : int32_t
{
    PAGE_MAIN = 1,
    PAGE_PALETTE = 2,
    PAGE_MODE = 3,
    PAGE_SPECIAL = 4,
    PAGE_INFO = 5,
    PAGE_HELP = 6,
    PAGE_SAVED = 7,
};

// Row numbers of the main page, which must equal the positions in EDITOR_MENU_TEXTS: ITEM_RANDOM
// is 3 and text 3 is "Randomly Add Peds". Reordering only one of the two makes a row run another
// row's action.
enum : int32_t
{
    ITEM_PALETTE = 0,
    ITEM_MODE = 1,
    ITEM_SPECIAL = 2,
    ITEM_RANDOM = 3,
    ITEM_SAVE = 4,
    ITEM_INFO = 5,
    ITEM_HELP = 6,
    ITEM_EXIT = 7,
};

constexpr int32_t RANDOM_PEDS = 20;
constexpr float TURN_SPEED = 3.0f;
constexpr float DELETE_REACH_SQ = 2.0f;
constexpr float RAY_LENGTH = 100.0f;
constexpr uint32_t EDITOR_STATE = 16;
constexpr uint32_t COLOUR_CURRENT = 0xFFFFFFFFu;
constexpr uint32_t COLOUR_OTHER_TOP = 0x00FFFFFFu;
constexpr uint32_t COLOUR_OTHER_BOTTOM = 0xFFFFFFFFu;

}  // namespace

const char* const PedManager::EDITOR_HELP_LINES[EDITOR_HELP_LINE_COUNT] = {
    "Object Placement Help",
    "----------------------------",
    "PgUp     - Move menu cursor up",
    "PgDn     - Move menu cursor down",
    "End      - Select what's under menu cursor",
    "Home     - Place an object (and make it the selected object)",
    "Keypad / - Delete selected object",
    "Delete   - Goto closest object (and make it the selected object)",
    "Tips:",
    "- 'Object To Place' is the object that will be placed when you press Home",
    "- 'Selected Object' is the object that will be deleted when you press Keypad /",
    "- Use End to get out of menus like Info and Save",
};

namespace
{

// The skin's clips beyond the standard ones; null when it has none of its own.
const TAnimClipList* NonStandardClips(const Pedestrian* ped)
{
    // The last clip list is the one LoadLevelPeds indexes with a placement's standardAnim, so a
    // row chosen from it here means the same clip after a save and a load.
    const TAnimSet* set = ped != nullptr ? ped->GetAnimSet() : nullptr;
    const TAnimClipList* list = set != nullptr ? set->GetClipList(ANIM_TYPE_COUNT - 1) : nullptr;
    return list != nullptr && list->m_bHasOwnClips ? list : nullptr;
}

Mat34 PoseMatrix(const Pose& pose)
{
    Mat34 m;
    pose.GetMatrix(&m);
    return m;
}
}  // namespace

// Deleting the cursor pedestrian and setting its type to -1 belong together: DrawEditor builds a
// new one only when the type to place differs from m_iCursorPedType. With an empty library both
// are -1, so no cursor pedestrian is built.
void PedManager::ResetEditor()
{
    m_iEditorPage = PAGE_MAIN;
    m_bEditorMenuOpen = false;
    m_iEditorMainCursor = 0;
    m_iEditorPaletteCursor = 0;
    m_iEditorModeCursor = 0;
    m_iEditorObjectToPlace = m_Library.types.empty() ? -1 : 0;
    m_iEditorMode = 0;
    m_pEditorSpecialAnim = nullptr;
    delete m_pCursorPed;
    m_pCursorPed = nullptr;
    m_iCursorPedType = -1;
}

// Counts from the cursor pedestrian's set, so the result is 0 until DrawEditor has built one.
int32_t PedManager::EditorSpecialCount() const
{
    const TAnimClipList* list = NonStandardClips(m_pCursorPed);
    return list != nullptr ? list->Count() : 0;
}

// --- keys and menu --------------------------------------------------------------------------------

void PedManager::EditorKeys(const PlacementKeys& keys, float dt)
{
    placement_MenuKey(keys.select, m_bEditorMenuOpen, [this] { EditorSelect(); });
    placement_MenuKey(keys.up, m_bEditorMenuOpen, [this] { EditorCursorUp(); });
    placement_MenuKey(keys.down, m_bEditorMenuOpen, [this] { EditorCursorDown(); });
    // Placing and deleting do not test the menu flag, so they work with the menu open or closed.
    if (keys.place)
        EditorPlace();
    if (keys.remove)
        EditorDeleteClosest();
    if (m_pCursorPed == nullptr || m_pCursorPed->m_pBody == nullptr)
        return;
    // Turns the body's quaternion in place. DrawEditor copies it into the model frame and
    // EditorPlace reads it for the new pedestrian, so the angle carries over from one placement to
    // the next.
    placement_Turn(m_pCursorPed->m_pBody->m_pose.q, keys.rotateFirst, keys.rotateSecond, TURN_SPEED, dt);
}

// Moves only the cursor of the page shown; nothing is chosen until EditorSelect. A step may leave
// the range, as from 0 to -1, and placement_Wrap is given the row count to bring it back.
void PedManager::EditorCursorUp()
{
    switch (m_iEditorPage)
    {
    case PAGE_MAIN: m_iEditorMainCursor = placement_Wrap(m_iEditorMainCursor - 1, EDITOR_MENU_ITEMS); break;
    case PAGE_PALETTE:
        m_iEditorPaletteCursor = placement_Wrap(m_iEditorPaletteCursor - 1, int32_t(m_Library.types.size()));
        break;
    case PAGE_MODE: m_iEditorModeCursor = placement_Wrap(m_iEditorModeCursor - 1, PED_BEHAVIOUR_COUNT); break;
    // One row more than there are clips, because row 0 is "None": three clips give rows 0 to 3.
    case PAGE_SPECIAL: m_iEditorSpecialCursor = placement_Wrap(m_iEditorSpecialCursor - 1, EditorSpecialCount() + 1); break;
    default: break;
    }
}

void PedManager::EditorCursorDown()
{
    switch (m_iEditorPage)
    {
    case PAGE_MAIN: m_iEditorMainCursor = placement_Wrap(m_iEditorMainCursor + 1, EDITOR_MENU_ITEMS); break;
    case PAGE_PALETTE:
        m_iEditorPaletteCursor = placement_Wrap(m_iEditorPaletteCursor + 1, int32_t(m_Library.types.size()));
        break;
    case PAGE_MODE: m_iEditorModeCursor = placement_Wrap(m_iEditorModeCursor + 1, PED_BEHAVIOUR_COUNT); break;
    case PAGE_SPECIAL: m_iEditorSpecialCursor = placement_Wrap(m_iEditorSpecialCursor + 1, EditorSpecialCount() + 1); break;
    default: break;
    }
}

// Applies the row under the current page's cursor. The three choosers store their choice and
// return to the main page; info, help and saved have nothing to choose, so selecting there only
// returns.
void PedManager::EditorSelect()
{
    switch (m_iEditorPage)
    {
    case PAGE_MAIN:
        switch (m_iEditorMainCursor)
        {
        case ITEM_PALETTE: m_iEditorPage = PAGE_PALETTE; break;
        case ITEM_MODE: m_iEditorPage = PAGE_MODE; break;
        case ITEM_SPECIAL: m_iEditorPage = PAGE_SPECIAL; break;
        case ITEM_RANDOM: EditorAddRandom(RANDOM_PEDS); break;
        case ITEM_SAVE:
            // A failed save has said so in the log; the menu stays on the main page.
            if (SaveLevelPeds())
                m_iEditorPage = PAGE_SAVED;
            break;
        case ITEM_INFO: m_iEditorPage = PAGE_INFO; break;
        case ITEM_HELP: m_iEditorPage = PAGE_HELP; break;
        case ITEM_EXIT:
            m_bEditorMenuOpen = false;
            m_iEditorPage = PAGE_MAIN;
            break;
        default: break;
        }
        break;
    case PAGE_PALETTE:
        // With an empty library no cursor value passes this test, and the object to place keeps
        // its old value.
        if (m_iEditorPaletteCursor >= 0 && m_iEditorPaletteCursor < int32_t(m_Library.types.size()))
            m_iEditorObjectToPlace = m_iEditorPaletteCursor;
        m_iEditorPage = PAGE_MAIN;
        break;
    case PAGE_MODE:
        m_iEditorMode = m_iEditorModeCursor;
        m_iEditorPage = PAGE_MAIN;
        break;
    case PAGE_SPECIAL:
    {
        // Cleared first, so that row 0, a missing list or a row past its end all leave no special
        // animation. Otherwise the row is one above the clip index: row 3 takes clip 2.
        m_pEditorSpecialAnim = nullptr;
        const TAnimClipList* list = NonStandardClips(m_pCursorPed);
        if (m_iEditorSpecialCursor > 0 && list != nullptr && m_iEditorSpecialCursor - 1 < list->Count())
            m_pEditorSpecialAnim = list->Get(m_iEditorSpecialCursor - 1);
        m_iEditorPage = PAGE_MAIN;
        break;
    }
    case PAGE_INFO:
    case PAGE_HELP:
    case PAGE_SAVED: m_iEditorPage = PAGE_MAIN; break;
    default: break;
    }
}

// --- placing, deleting, adding --------------------------------------------------------------------

void PedManager::EditorPlace()
{
    if (!placement_FreeCameraIsCurrent())
        return;
    Mat34 matrix;
    // The body's pose comes first because EditorKeys turns only the body; the model frame serves a
    // cursor pedestrian without one. With no cursor pedestrian at all, the camera's own pose is
    // used.
    if (m_pCursorPed != nullptr && m_pCursorPed->m_pBody != nullptr)
        matrix = PoseMatrix(m_pCursorPed->m_pBody->m_pose);
    else if (m_pCursorPed != nullptr)
        matrix = m_pCursorPed->m_ModelFrame;
    else
    {
        Pose pose;
        kzGame::s_pFreeCamera->GetPose(&pose);
        matrix = PoseMatrix(pose);
    }
    EditorAddPed(matrix, m_iEditorObjectToPlace);
}

// Fills in the same fields as LoadLevelPeds does for a placement from the file, so that a placed
// pedestrian starts alike and can be saved. An index outside the library, such as the -1 of an
// empty one, adds nothing.
void PedManager::EditorAddPed(const Mat34& matrix, int32_t type)
{
    if (m_bInactive || type < 0 || type >= int32_t(m_Library.types.size()))
        return;
    auto* ped = new Pedestrian(&m_Library.types[size_t(type)]);
    ped->m_iSkinIndex = type;
    ped->m_ModelFrame = matrix;
    // Row 2 of the rotation is the forward direction; heading and facing both start from it, as in
    // Place for loaded pedestrians.
    ped->m_Heading = matrix.rot.Row(2);
    ped->m_Facing = ped->m_Heading;
    ped->SetActive(true);
    ped->m_iBehaviour = m_iEditorMode;
    if (m_pEditorSpecialAnim != nullptr)
    {
        ped->m_pStandardClip = m_pEditorSpecialAnim;
        ped->m_iStandardIndex = m_iEditorSpecialCursor - 1;
    }
    // The level file's angle in degrees, measured from +x towards +z: facing (1, 0, 0) gives 0 and
    // (0, 0, 1) gives 90. LoadLevelPeds turns it back into a yaw with 90 minus the angle.
    ped->m_fSpawnDirection =
        std::atan2(ped->m_Facing.z, ped->m_Facing.x) * 180.0f / std::numbers::pi_v<float>;
    // Taken before StartPed, which can move the pedestrian, so that saving writes the point that
    // was aimed at.
    ped->m_SpawnPosition = matrix.pos;
    m_Peds.push_back(ped);
    StartPed(ped);
    // push_back may have moved the array, so a pointer given to the navigation earlier may no
    // longer be valid.
    if (m_pNav)
        m_pNav->SetPeds(m_Peds.data(), int32_t(m_Peds.size()));
}

void PedManager::EditorDeleteClosest()
{
    if (m_pCursorPed == nullptr)
        return;
    // Measured from where DrawEditor last put the cursor pedestrian, not from the camera.
    const Vec3 at = m_pCursorPed->m_pBody != nullptr ? m_pCursorPed->m_pBody->m_pose.pos : m_pCursorPed->m_ModelFrame.pos;
    int32_t nearest = -1;
    // Starting at the reach instead of a huge value makes one pass do both jobs: anything farther
    // never becomes nearest. The comparison is strict, so of two at equal distance the earlier one
    // goes.
    float best = DELETE_REACH_SQ;
    for (size_t i = 0; i < m_Peds.size(); ++i)
    {
        const float d = (m_Peds[i]->m_ModelFrame.pos - at).LengthSq();
        if (d < best)
        {
            best = d;
            nearest = int32_t(i);
        }
    }
    if (nearest < 0)
        return;
    delete m_Peds[size_t(nearest)];
    m_Peds.erase(m_Peds.begin() + nearest);
    // Erasing shifts the later entries down by one, so an index kept beside the list must follow.
    // With the flag woman at 4, deleting 2 makes her 3, deleting 4 clears the index and deleting 6
    // changes nothing.
    if (nearest == m_iFlagWoman)
        m_iFlagWoman = -1;
    else if (nearest < m_iFlagWoman)
        --m_iFlagWoman;
    // m_DeadLogged runs parallel to m_Peds but may be shorter, hence the size test. Erasing the
    // same position keeps the remaining entries matched to their pedestrians.
    if (size_t(nearest) < m_DeadLogged.size())
        m_DeadLogged.erase(m_DeadLogged.begin() + nearest);
    if (m_pNav)
        m_pNav->SetPeds(m_Peds.data(), int32_t(m_Peds.size()));
}

void PedManager::EditorAddRandom(int32_t n)
{
    if (m_bInactive || m_iEditorObjectToPlace < 0 || m_iEditorObjectToPlace >= int32_t(m_Library.types.size()))
        return;
    // Marks where the new ones begin: with 7 pedestrians present and n of 20, the last loop covers
    // 7 to 26.
    const size_t first = m_Peds.size();
    for (int32_t i = 0; i < n; ++i)
    {
        auto* ped = new Pedestrian(&m_Library.types[size_t(m_iEditorObjectToPlace)]);
        ped->m_iSkinIndex = m_iEditorObjectToPlace;
        m_Peds.push_back(ped);
    }
    if (m_pNav == nullptr)
        return;
    // The navigation must have the longer array before DistributePeds, or the new pedestrians
    // would not be among those it works on.
    m_pNav->SetPeds(m_Peds.data(), int32_t(m_Peds.size()));
    m_pNav->DistributePeds();
    // Spawn position and direction are read back only after the distribution, since SaveLevelPeds
    // writes these and not the current frame.
    for (size_t i = first; i < m_Peds.size(); ++i)
    {
        Pedestrian* ped = m_Peds[i];
        ped->m_SpawnPosition = ped->m_ModelFrame.pos;
        ped->m_fSpawnDirection = std::atan2(ped->m_Facing.z, ped->m_Facing.x) * 180.0f / std::numbers::pi_v<float>;
    }
}

// --- drawing --------------------------------------------------------------------------------------

void PedManager::EditorPrint(const char* text, uint32_t colour)
{
    // The colour works only as a flag: any value but COLOUR_CURRENT is drawn with the pair of
    // other colours, so passing a new colour has no effect of its own.
    const bool current = colour == COLOUR_CURRENT;
    placement_DrawLine(text, m_fEditorTextX, m_fEditorTextY, current ? COLOUR_CURRENT : COLOUR_OTHER_TOP,
                       current ? COLOUR_CURRENT : COLOUR_OTHER_BOTTOM);
}

void PedManager::DrawEditor()
{
    TRender* render = g_pRender;
    if (render == nullptr)
        return;
    // The state is popped only if this push succeeded, so that a failed push cannot take away a
    // caller's entry. The sort mode is kept and put back separately.
    const bool pushed = render->PushState();
    const int32_t sortMode = render->GetSortMode();
    render->SetState(EDITOR_STATE);
    render->SetRenderFlags(0);
    render->SetSortMode(0);
    m_fEditorTextX = PLACEMENT_TEXT_LEFT;
    m_fEditorTextY = PLACEMENT_TEXT_TOP;

    char line[256];
    EditorPrint("* Ped Placement *", COLOUR_CURRENT);
    // A mode outside the table falls back to entry 0, because it indexes g_PedBehaviours directly.
    const int32_t mode = m_iEditorMode >= 0 && m_iEditorMode < PED_BEHAVIOUR_COUNT ? m_iEditorMode : 0;
    std::snprintf(line, sizeof line, "Mode: %s", g_PedBehaviours[mode].name);
    EditorPrint(line, COLOUR_CURRENT);
    const bool haveType = m_iEditorObjectToPlace >= 0 && m_iEditorObjectToPlace < int32_t(m_Library.types.size());
    if (haveType)
    {
        std::snprintf(line, sizeof line, "Object To Place: '%s'",
                      m_Library.types[size_t(m_iEditorObjectToPlace)].m_Name.c_str());
        EditorPrint(line, COLOUR_CURRENT);
    }
    else
        EditorPrint("Object To Place: (none)", COLOUR_CURRENT);
    EditorPrint("Selected Object: (none)", COLOUR_CURRENT);

    if (placement_FreeCameraIsCurrent())
    {
        // Rebuilt only when the type changes, not each frame. The type is recorded even when it is
        // not valid, so the test then stays quiet until another object is chosen.
        if (m_iEditorObjectToPlace != m_iCursorPedType)
        {
            delete m_pCursorPed;
            m_pCursorPed = nullptr;
            m_iCursorPedType = m_iEditorObjectToPlace;
            if (haveType)
            {
                m_pCursorPed = new Pedestrian(&m_Library.types[size_t(m_iEditorObjectToPlace)]);
                m_pCursorPed->m_iSkinIndex = m_iEditorObjectToPlace;
                m_pCursorPed->m_bVisible = true;
                // The cursor's body stays inactive; its pose is only a store for the position set
                // below and the rotation from EditorKeys.
                if (m_pCursorPed->m_pBody != nullptr)
                    m_pCursorPed->m_pBody->Deactivate();
            }
        }
        const TFrame& camera = *kzGame::s_pFreeCamera;
        Vec3 ahead;
        // The camera looks along its own -z, so a point RAY_LENGTH ahead is turned by its
        // orientation. If the line hits nothing, the cursor hangs at that point, 100 units away.
        quat_RotateVector(&ahead, camera.m_orientation, Vec3{0.0f, 0.0f, -RAY_LENGTH});
        Vec3 point = camera.m_position + ahead;
        const TCollisionHit hit = TStaticCollision::LineTest(camera.m_position, point, false, false);
        if (hit.m_kind != COL_HIT_NONE)
            point = hit.m_point;
        // A path follower belongs on the network, so the cursor snaps to it and shows the point
        // that will be placed.
        if (m_iEditorMode == PED_BEHAVIOUR_PATH_FOLLOWER && m_pNav != nullptr)
            m_pNav->NearestPoint(point, &point);
        if (m_pCursorPed != nullptr)
        {
            if (m_pCursorPed->m_pBody != nullptr)
            {
                // Position goes to both the body and the model frame, while rotation flows from
                // body to frame only. Writing the rotation the other way would undo the turning
                // done by EditorKeys.
                m_pCursorPed->m_pBody->m_pose.pos = point;
                quat_ToMat33(m_pCursorPed->m_pBody->m_pose.q, &m_pCursorPed->m_ModelFrame.rot);
            }
            m_pCursorPed->m_ModelFrame.pos = point;
            m_pCursorPed->m_fEyeDistSq = 0.0f;
            m_pCursorPed->PrepareDraw();
            m_pCursorPed->Draw();
        }
        if (m_iEditorMode == PED_BEHAVIOUR_WANDERER)
        {
            // The marker covers the area StartPed scatters a wanderer over. It shifts x and z
            // independently by up to the radius, so the area is a square and not a circle.
            const float r = m_pCursorPed != nullptr ? m_pCursorPed->m_fWanderRadius : 5.0f;
            const bool pushedMatrices = render->PushMatrices();
            Mat34 world;
            world.SetIdentity();
            world.pos = point;
            render->SetWorldMatrix(world);
            DrawMarkerBox(r, 0.5f, r);
            if (pushedMatrices)
                render->PopMatrices();
        }
        // Set again for the menu text, because the pedestrian and the marker have been drawn since
        // the first call.
        render->SetState(EDITOR_STATE);
        render->SetRenderFlags(0);
    }

    if (m_bEditorMenuOpen)
    {
        // Shared by the three choosers: prints the title and at most PLACEMENT_CHOOSER_LINES rows,
        // starting where placement_ChooserFirst puts the window for this cursor. The name callback
        // is asked only for rows below count, so it may index its table directly.
        const auto window = [this](const char* title, int32_t cursor, int32_t count, const auto& name) {
            EditorPrint(title, COLOUR_CURRENT);
            const int32_t first = placement_ChooserFirst(cursor);
            for (int32_t i = first; i < count && i < first + PLACEMENT_CHOOSER_LINES; ++i)
                EditorPrint(name(i), i == cursor ? COLOUR_CURRENT : COLOUR_OTHER_TOP);
        };
        switch (m_iEditorPage)
        {
        case PAGE_MAIN:
            for (int32_t i = 0; i < EDITOR_MENU_ITEMS; ++i)
                EditorPrint(EDITOR_MENU_TEXTS[i], i == m_iEditorMainCursor ? COLOUR_CURRENT : COLOUR_OTHER_TOP);
            break;
        case PAGE_PALETTE:
            window("Choose an object to place:", m_iEditorPaletteCursor, int32_t(m_Library.types.size()),
                   [this](int32_t i) { return m_Library.types[size_t(i)].m_Name.c_str(); });
            break;
        case PAGE_MODE:
            window("Choose ped placement node:", m_iEditorModeCursor, PED_BEHAVIOUR_COUNT,
                   [](int32_t i) { return g_PedBehaviours[i].name; });
            break;
        case PAGE_SPECIAL:
        {
            const TAnimClipList* list = NonStandardClips(m_pCursorPed);
            // The count includes the "None" row, so the callback takes clip i - 1 for row i,
            // matching EditorSelect.
            window("Choose special Animation:", m_iEditorSpecialCursor, EditorSpecialCount() + 1,
                   [list](int32_t i) -> const char* {
                       if (i == 0 || list == nullptr)
                           return "None";
                       const TAnimClip* clip = list->Get(i - 1);
                       return clip != nullptr ? clip->m_TypeName.c_str() : "";
                   });
            break;
        }
        case PAGE_INFO:
            std::snprintf(line, sizeof line, "%d peds placed.", NumPeds());
            EditorPrint(line, COLOUR_CURRENT);
            break;
        case PAGE_HELP:
            for (const char* text : EDITOR_HELP_LINES)
                EditorPrint(text, COLOUR_CURRENT);
            break;
        case PAGE_SAVED:
        {
            // Must choose the name as SaveLevelPeds does, or the message would report a file that
            // was not written.
            const char* name = !m_LevelPedsFile.IsEmpty() ? m_LevelPedsFile.c_str() : m_Library.desc.levelFile.c_str();
            std::snprintf(line, sizeof line, "Saved '%s' ok", name);
            EditorPrint(line, COLOUR_CURRENT);
            break;
        }
        default: break;
        }
    }
    render->SetSortMode(sortMode);
    if (pushed)
        render->PopState();
}
