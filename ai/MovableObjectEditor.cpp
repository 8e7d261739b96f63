// The object placement editor inside the movable-object manager: a small menu drawn over the view,
// a preview of the kind to place that follows the free camera's aim, placing, deleting, going to the
// nearest object, freezing everything, the palette's cull distance of a kind and the save of the
// placement file. It runs while debug switch 0 is on.
//
// The palette rewrite of the cull distance never touches the served file: the new text goes to the
// user folder's "assets\movableobjects\MO_Palette.txt" through a temporary file and a rename, and
// that copy is searched first from then on.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "Core/controls/PlacementKeys.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "ai/MovableObjectManager.h"
#include "ai/PlacementMenu.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "vehicles/HumanDriver.h"

// The order must match the ITEM_ constants: DrawEditorLines highlights a text by its index and
// MenuSelect acts on the same number.
const char* const MovableObjectManager::EDITOR_MENU_TEXTS[EDITOR_MENU_ITEMS] = {
    "Palette", "Freeze", "Save", "Info", "Help", "Exit", "Set Cull Distance"};

namespace
{
enum : int32_t
{
    PAGE_MAIN = 1,
    PAGE_PALETTE = 2,
    PAGE_INFO = 3,
    PAGE_HELP = 4,
    PAGE_SAVED = 5,
};

enum : int32_t
{
    ITEM_PALETTE = 0,
    ITEM_FREEZE = 1,
    ITEM_SAVE = 2,
    ITEM_INFO = 3,
    ITEM_HELP = 4,
    ITEM_EXIT = 5,
    ITEM_CULL_DISTANCE = 6,
};

constexpr uint32_t COLOUR_WHITE = 0xFFFFFFFFu;
constexpr uint32_t COLOUR_OTHER = 0x00FFFFFFu;
constexpr uint32_t EDITOR_STATE = 16;
constexpr uint32_t PREVIEW_STATE = 384;
constexpr uint32_t MODEL_DRAW_PASS = 0x80000000u;
constexpr float RAY_LENGTH = 100.0f;
constexpr float ROTATE_SPEED = 0.5f;
constexpr float PREVIEW_LIFT = 0.5f;
constexpr float SIGHT_SIZE = 32.0f;
constexpr float SIGHT_UV = 0.9999f;
constexpr const char* SIGHT_TEXTURE = "ShitCrossHairs";
constexpr size_t WORD_LIMIT = 1000;

}  // namespace

// Drawn top to bottom, one entry a line. The count must match the list, since an entry left
// without text would be a null pointer passed on to the drawing.
const char* const MovableObjectManager::EDITOR_HELP_LINES[EDITOR_HELP_LINE_COUNT] = {
    "Object Placement Help",
    "----------------------------",
    "PgUp     - Move menu cursor up",
    "PgDn     - Move menu cursor down",
    "End      - Select what's under menu cursor",
    "Home     - Place an object (and make it the selected object)",
    "Keypad / - Delete selected object",
    "Delete   - Goto closest object (and make it the selected object)",
    " ",
    "Tips:",
    "- 'Object To Place' is the object that will be placed when you press Home",
    "- 'Selected Object' is the object that will be deleted when you press Keypad /",
    "- Use End to get out of menus like Info and Save",
    "- Nudge objects with the car to tweak their position",
    "- Don't Save until all objects have stopped moving",
    "- Placed bins hurt less than the real ones: keep your eyes on the road",
};

namespace
{

struct TUV
{
    float u, v;
};

TRigidBody* PlayerCarBody()
{
    return kzGame::s_pLocalCar != nullptr ? kzGame::s_pLocalCar->m_Car.m_pBody : nullptr;
}

Vec3 Rotate(const Quat& q, const Vec3& v)
{
    Vec3 out;
    quat_RotateVector(&out, q, v);
    return out;
}

// The camera's aim: 100 units ahead, shortened to the first hit on the world, then on a body.
Vec3 AimPoint(const TFrame& camera)
{
    const Vec3 from = camera.m_position;
    // The camera looks along its own negative z axis.
    Vec3 to = from + Rotate(camera.m_orientation, Vec3{0.0f, 0.0f, -RAY_LENGTH});
    const TCollisionHit world = TStaticCollision::LineTest(from, to, false, false);
    if (world.m_kind != COL_HIT_NONE)
        to = world.m_point;
    // The body test runs on the line already cut at the world hit. With a wall at 30, a barrel at
    // 40 is not found, while one at 20 moves the point to 20.
    const TCollisionHit body = TDynamics::FindNearestBodyHit(from, to);
    if (body.m_kind != COL_HIT_NONE)
        to = body.m_point;
    return to;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next word of the text from at: its start and end; false at the end of the text. A word longer
// than the limit is taken in pieces of the limit.
bool NextWord(const std::string& text, size_t& at, size_t& start, size_t& end)
{
    // The position is carried over from call to call. If only white space is left the answer is
    // false, and start and end keep their old values.
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    if (at >= text.size())
        return false;
    start = at;
    // A run of 1500 characters comes back as one word of 1000 and then one of 500.
    while (at < text.size() && !IsSpace(text[at]) && at - start < WORD_LIMIT)
        ++at;
    end = at;
    return true;
}

bool WordEquals(const std::string& text, size_t start, size_t end, const std::string& word)
{
    // The lengths are compared first, so the start of a longer word is no match and the comparison
    // stays inside the text. Case is ignored.
    return end - start == word.size() && strncasecmp(text.data() + start, word.data(), word.size()) == 0;
}

}  // namespace

// Returns the whole palette text with one kind's distance changed and everything else kept as it
// was. An empty result means the name was not found, which SetCullDistance treats as failure.
std::string mo_RewriteCullDistance(const std::string& text, const char* name, float d)
{
    // The quotes are part of the word looked for. Words end at white space, so the quoted name has
    // to be a single word.
    const std::string token = std::string("\"") + name + "\"";
    size_t at = 0, start = 0, end = 0;
    bool found = false;
    while (NextWord(text, at, start, end))
        if (WordEquals(text, start, end, token))
        {
            found = true;
            break;
        }
    if (!found)
        return std::string();
    // The loop below overwrites end, and the place behind the name is still needed if the kind has
    // no distance yet.
    const size_t nameEnd = end;
    // A distance is the root of a float, at most about 1.8e19 or 27 characters as printed here, so
    // even with the 17 characters of the keyword line it fits.
    char value[64];
    while (NextWord(text, at, start, end))
    {
        // Stops at the end of this kind, so the distance of the next one is never changed by
        // mistake.
        if (WordEquals(text, start, end, "END_OBJECT"))
            break;
        if (!WordEquals(text, start, end, "CULL_DISTANCE"))
            continue;
        size_t valueStart = 0, valueEnd = 0;
        std::snprintf(value, sizeof value, "%f", double(d));
        // The keyword is the last word of the text: the number is added behind it, with a space
        // between.
        if (!NextWord(text, at, valueStart, valueEnd))
            return text.substr(0, end) + " " + value + text.substr(end);
        // Only the old number is replaced. With d = 120, CULL_DISTANCE 500 becomes CULL_DISTANCE
        // 120.000000, and the spacing and comments around it survive.
        return text.substr(0, valueStart) + value + text.substr(valueEnd);
    }
    // The kind has no distance of its own, so a new line with one goes in directly behind its
    // name.
    std::snprintf(value, sizeof value, "\r\n\tCULL_DISTANCE %f", double(d));
    return text.substr(0, nameEnd) + value + text.substr(nameEnd);
}

// --- keys and menu --------------------------------------------------------------------------------

void MovableObjectManager::EditorKeys(const PlacementKeys& keys, float dt)
{
    // The three menu keys are given the visible flag along with their action; placing, deleting
    // and selecting below work whether the menu is shown or not.
    placement_MenuKey(keys.select, m_bMenuVisible, [this] { MenuSelect(); });
    placement_MenuKey(keys.up, m_bMenuVisible, [this] { MenuUp(); });
    placement_MenuKey(keys.down, m_bMenuVisible, [this] { MenuDown(); });
    if (keys.place)
        PlaceAtView();
    if (keys.remove)
        DeleteSelected();
    if (keys.selectClosest)
        SelectClosest();
    if (m_pPreview == nullptr)
        return;
    // Turns the preview's pose itself. DrawEditorLines replaces just the position, so the turn
    // lasts from frame to frame and PlaceAtView hands it to the new object.
    placement_Turn(m_pPreview->m_pBody->m_pose.q, keys.rotateFirst, keys.rotateSecond, ROTATE_SPEED, dt);
}

// One key does everything: on the main page it runs the item under the cursor, on the palette page
// it takes the kind, and on the other pages it goes back.
void MovableObjectManager::MenuSelect()
{
    switch (m_iMenuPage)
    {
    case PAGE_MAIN:
        switch (m_iMainMenuCursor)
        {
        case ITEM_PALETTE: m_iMenuPage = PAGE_PALETTE; break;
        case ITEM_FREEZE: FreezeAll(); break;
        case ITEM_SAVE:
            // A failed save has said so in the log; the menu stays where it is.
            if (SavePlacements(m_SaveName.c_str()))
                m_iMenuPage = PAGE_SAVED;
            break;
        case ITEM_INFO: m_iMenuPage = PAGE_INFO; break;
        case ITEM_HELP: m_iMenuPage = PAGE_HELP; break;
        case ITEM_EXIT:
            // The page is reset along with hiding, so the menu starts at its main page when it is
            // shown again.
            m_bMenuVisible = 0;
            m_iMenuPage = PAGE_MAIN;
            break;
        case ITEM_CULL_DISTANCE: SetCullDistance(); break;
        default: break;
        }
        break;
    case PAGE_PALETTE:
        // Only the choice is stored here. The model is loaded when the preview is built or the
        // object is placed.
        m_pObjectToPlace = PaletteEntry(m_iPaletteCursor);
        m_iMenuPage = PAGE_MAIN;
        break;
    case PAGE_INFO:
    case PAGE_HELP:
    case PAGE_SAVED: m_iMenuPage = PAGE_MAIN; break;
    default: break;
    }
}

void MovableObjectManager::MenuUp()
{
    // Going up from the first item asks placement_Wrap for -1, which has to come back as a valid
    // index. Pages without a cursor ignore the key.
    if (m_iMenuPage == PAGE_MAIN)
        m_iMainMenuCursor = placement_Wrap(m_iMainMenuCursor - 1, EDITOR_MENU_ITEMS);
    else if (m_iMenuPage == PAGE_PALETTE)
        m_iPaletteCursor = placement_Wrap(m_iPaletteCursor - 1, NumPalette());
}

void MovableObjectManager::MenuDown()
{
    if (m_iMenuPage == PAGE_MAIN)
        m_iMainMenuCursor = placement_Wrap(m_iMainMenuCursor + 1, EDITOR_MENU_ITEMS);
    else if (m_iMenuPage == PAGE_PALETTE)
        m_iPaletteCursor = placement_Wrap(m_iPaletteCursor + 1, NumPalette());
}

// --- placing, deleting, going to ------------------------------------------------------------------

void MovableObjectManager::PlaceObject(const Vec3& position, const Quat& orientation)
{
    // Nothing is placed while the editor switch is off or before a kind has been chosen from the
    // palette.
    if (kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_OBJECT_EDITOR) == 0 || m_pObjectToPlace == nullptr)
        return;
    // Must come before the constructor: a kind has no model until it is first needed, and its
    // objects share that one.
    LoadModel(m_pObjectToPlace);
    auto* object = new MovableObject(m_pObjectToPlace, position, orientation, -1, 0);
    AddObject(object);
    // The newest object becomes the selected one, so the delete key right after placing takes it
    // away again.
    m_pSelected = object;
    // The body is woken before the callbacks below are set, so this first wake does not reach
    // OnBodyWake through them.
    object->m_pBody->Wake();
    object->m_pBody->SetUserData(object);
    object->m_pBody->SetSleepCallback(&MovableObject::OnBodySleep);
    object->m_pBody->SetWakeCallback(&MovableObject::OnBodyWake);
    // A recording has to hold the creation, and the awake flag with it, for playback to show the
    // object too.
    if (g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD)
        WriteRecord(MO_RECORD_CREATED | MO_RECORD_AWAKE, object);
    mo::LogEvent(*object, "placed");
}

void MovableObjectManager::PlaceAtView()
{
    if (placement_FreeCameraIsCurrent())
    {
        const TFrame& camera = *kzGame::s_pFreeCamera;
        if (m_pPreview != nullptr)
        {
            const TRigidBody& body = *m_pPreview->m_pBody;
            // The centre of mass is given in the body's own axes, so it is turned into the world
            // before it is added. For an unturned body with a centre at height 0.5, the new object
            // goes 0.5 above the aimed point.
            Vec3 position = body.m_pose.pos + Rotate(body.m_pose.q, body.m_centreOfMass);
            // A loose object starts half a unit higher and drops onto the surface; an attached one
            // stays exactly where it was aimed. The preview's own attached flag cannot be asked,
            // because BuildPreview clears it.
            if (!m_bPreviewWasAttached)
                position.y += PREVIEW_LIFT;
            PlaceObject(position, body.m_pose.q);
        }
        else
            PlaceObject(camera.m_position, camera.m_orientation);
        return;
    }
    const TRigidBody* car = PlayerCarBody();
    if (car == nullptr)
        return;
    // 8 ahead of and 2 above the car, in the car's frame.
    const Vec3 r = Rotate(car->m_pose.q, Vec3{0.0f, 1.0f, -4.0f});
    PlaceObject(car->m_pose.pos + r * 2.0f, car->m_pose.q);
}

void MovableObjectManager::DeleteSelected()
{
    if (m_pSelected != nullptr)
        RemoveObject(m_pSelected);
}

// Measures from the free camera if that is in use, otherwise from the car. With neither, the old
// selection stays.
void MovableObjectManager::SelectClosest()
{
    Vec3 from;
    if (placement_FreeCameraIsCurrent())
        from = kzGame::s_pFreeCamera->m_position;
    else if (const TRigidBody* car = PlayerCarBody())
        from = car->m_pose.pos;
    else
        return;
    MovableObject* best = nullptr;
    // The largest finite float, so the first object always beats it.
    float bestDistance = 3.402823466e38f;
    for (void* item : m_Objects)
    {
        auto* object = static_cast<MovableObject*>(item);
        const float d = (object->m_pBody->m_pose.pos - from).Length();
        // At equal distance the earlier object in the list stays chosen.
        if (d < bestDistance)
        {
            bestDistance = d;
            best = object;
        }
    }
    // With no objects at all this clears the selection, and GoToSelected then does nothing.
    m_pSelected = best;
    GoToSelected();
}

void MovableObjectManager::GoToSelected()
{
    if (m_pSelected == nullptr)
        return;
    const Pose& pose = m_pSelected->m_pBody->m_pose;
    if (placement_FreeCameraIsCurrent())
    {
        TFrame& camera = *kzGame::s_pFreeCamera;
        camera.m_position = pose.pos;
        // Steps 4 units along its own viewing direction from the object's position, which leaves
        // it beyond the object, so LookAt has to turn it back.
        camera.TranslateLocal(Vec3{0.0f, 0.0f, -4.0f});
        camera.LookAt(pose.pos, Vec3{0.0f, 1.0f, 0.0f});
        return;
    }
    TRigidBody* car = PlayerCarBody();
    if (car == nullptr)
        return;
    // The car lands 4 units along the object's own negative z axis and takes over its orientation,
    // so a tilted object gives a tilted car.
    const Vec3 p = pose.pos + Rotate(pose.q, Vec3{0.0f, 0.0f, -4.0f});
    car->ResetPose();
    // The previous pose gets the same values, so nothing that works between the two poses sees a
    // jump across the level.
    car->m_pose.pos = car->m_prevPose.pos = p;
    car->m_pose.q = car->m_prevPose.q = pose.q;
}

void MovableObjectManager::FreezeAll()
{
    // The preview is not in this list, since BuildPreview never adds it, so it still follows the
    // aim.
    for (void* item : m_Objects)
        static_cast<MovableObject*>(item)->m_pBody->Freeze();
}

// Takes the present distance from the eye to the selected object as the cull distance of its whole
// kind, then stores it in the palette text. The return value tells whether the file was written.
bool MovableObjectManager::SetCullDistance()
{
    if (m_pSelected == nullptr || g_pRender == nullptr)
        return false;
    const float d2 = g_pRender->DistanceSqToEye(m_pSelected->m_pBody->m_pose.pos);
    MovablePaletteEntry* entry = m_pSelected->m_pEntry;
    // The entry is shared, so all objects of the kind change at once, and they keep the new value
    // even if a later step fails. Memory holds the square and the file the plain distance: 2500
    // here is 50 there.
    entry->m_fCullDistanceSq = d2;
    const float d = std::sqrt(d2);

    TBuffer served;
    {
        bool pushed = false;
        if (g_pAssetMgr)
        {
            // The search folder is changed just for this read; the old state is put back before
            // the failure return below, so other lookups are not affected.
            g_pAssetMgr->PushSearchState();
            g_pAssetMgr->StartSearchingAt(SEARCH_FOLDER, false);
            pushed = true;
        }
        const bool got = g_pAssetMgr && g_pAssetMgr->TryGet(PALETTE_FILE, served);
        if (pushed)
            g_pAssetMgr->PopSearchState();
        if (!got)
            return false;
    }
    // Built with its length, since the buffer need not end in a zero.
    const std::string text(reinterpret_cast<const char*>(served.GetData()), size_t(served.Size()));
    const std::string rewritten = mo_RewriteCullDistance(text, entry->m_Name.c_str(), d);
    if (rewritten.empty())
        return false;

    // The same file is spelled in two ways: with a backslash for the asset manager, and with the
    // system's separators for the disk.
    const std::string relative = std::string(SEARCH_FOLDER) + "\\" + PALETTE_FILE;
    const std::string folder =
        sys_ResolvePath((sys_GetUserDir() + "/" + sys_ToSystemSeparators(SEARCH_FOLDER)).c_str());
    const std::string path = folder + "/" + PALETTE_FILE;
    // The folder may not exist before the first change, and a read-only copy would block the
    // write.
    sys_MakeDirs(folder.c_str());
    if (sys_IsReadOnly(path.c_str()))
        sys_MakeWritable(path.c_str());
    if (!sys_WriteFileAtomic(path.c_str(), rewritten.data(), rewritten.size()))
        return false;
    // Registered only after a successful write, so the asset manager is never told of a file that
    // was not finished.
    if (g_pAssetMgr)
        g_pAssetMgr->AddFile(relative.c_str());
    return true;
}

// --- drawing --------------------------------------------------------------------------------------

void MovableObjectManager::DrawMenuLine(const char* text, uint32_t colour)
{
    // All lines share the text position that DrawEditorLines puts back to the top left corner at
    // the start of every drawing.
    placement_DrawLine(text, m_fTextX, m_fTextY, colour, colour);
}

// Called at each drawing with the free camera, but it does its work only when the chosen kind has
// changed.
void MovableObjectManager::BuildPreview()
{
    if (m_pObjectToPlace == m_pPreviewEntry)
        return;
    delete m_pPreview;
    m_pPreview = nullptr;
    m_bPreviewWasAttached = 0;
    // Noted before the null test, so that having no kind chosen also counts as handled and is not
    // repeated.
    m_pPreviewEntry = m_pObjectToPlace;
    if (m_pObjectToPlace == nullptr)
        return;
    LoadModel(m_pObjectToPlace);
    Quat identity;
    quat_Identity(&identity);
    m_pPreview = new MovableObject(m_pObjectToPlace, Vec3{0.0f, 0.0f, 0.0f}, identity, -1, 0);
    // The dynamics never moves the preview: it follows the aim.
    TRigidBody::DeactivateThunk(m_pPreview->m_pBody);
    if (m_pPreview->m_bAttached && m_pPreview->m_pJoints)
    {
        // The joints would tie the preview to the spot where it was made. The articulated body
        // leaves the global list before it is deleted, so the list keeps no pointer to it.
        TArticulatedBody::ArticulatedBodyList.Remove(m_pPreview->m_pJoints);
        if (m_pPreview->m_pJoint1)
            m_pPreview->m_pJoints->Remove(m_pPreview->m_pJoint1);
        if (m_pPreview->m_pJoint2)
            m_pPreview->m_pJoints->Remove(m_pPreview->m_pJoint2);
        delete m_pPreview->m_pJoints;
        m_pPreview->m_pJoints = nullptr;
        // The preview must not keep pointers to what has just been taken apart, because it is used
        // and later deleted like any other object.
        m_pPreview->m_pJoint1 = m_pPreview->m_pJoint2 = nullptr;
        m_pPreview->m_bAttached = 0;
        // Remembered for PlaceAtView, which places attached kinds without the lift.
        m_bPreviewWasAttached = 1;
    }
}

void MovableObjectManager::DrawEditor()
{
    TRender* render = g_pRender;
    if (render == nullptr)
        return;
    TRenderRect viewport;
    render->GetViewport(&viewport);
    // The push can fail, so its result decides about the pop at the end. The sort mode is read and
    // put back by hand alongside it.
    const bool pushed = render->PushState();
    const int32_t sortMode = render->GetSortMode();
    render->SetState(EDITOR_STATE);
    render->SetSortMode(0);
    DrawEditorLines(viewport);
    render->SetSortMode(sortMode);
    if (pushed)
        render->PopState();
}

void MovableObjectManager::DrawEditorLines(const TRenderRect& viewport)
{
    TRender* render = g_pRender;
    m_fTextX = PLACEMENT_TEXT_LEFT;
    m_fTextY = PLACEMENT_TEXT_TOP;

    // Names are of no fixed length; snprintf cuts a line that would not fit.
    char line[256];
    DrawMenuLine("* Object Placement *", COLOUR_WHITE);
    if (m_pObjectToPlace != nullptr)
    {
        std::snprintf(line, sizeof line, "Object To Place: '%s'", m_pObjectToPlace->m_Name.c_str());
        DrawMenuLine(line, COLOUR_WHITE);
    }
    else
        DrawMenuLine("Object To Place: (none)", COLOUR_WHITE);
    if (m_pSelected != nullptr)
    {
        const Vec3& p = m_pSelected->m_pBody->m_pose.pos;
        std::snprintf(line, sizeof line, "Selected Object: '%s' %.3f,%.3f,%.3f", m_pSelected->m_pEntry->m_Name.c_str(),
                      double(p.x), double(p.y), double(p.z));
        DrawMenuLine(line, COLOUR_WHITE);
    }
    else
        DrawMenuLine("Selected Object: (none)", COLOUR_WHITE);

    if (placement_FreeCameraIsCurrent())
    {
        BuildPreview();
        if (m_pPreview != nullptr)
        {
            TRigidBody& body = *m_pPreview->m_pBody;
            // Only the position comes from the aim. It is set before the matrix is taken, so the
            // model is drawn at this frame's point.
            body.m_pose.pos = AimPoint(*kzGame::s_pFreeCamera);
            render->SetState(PREVIEW_STATE);
            Mat34 world;
            body.m_pose.GetMatrix(&world);
            render->SetWorldMatrix(world);
            m_pPreview->m_pModel->Draw(0, MODEL_DRAW_PASS);
        }
        // Loaded at the first use and then kept. If loading fails, the sight is left out and the
        // next drawing tries again.
        if (m_pSightTexture == nullptr)
            m_pSightTexture = render->LoadTexture(SIGHT_TEXTURE);
        if (m_pSightTexture != nullptr)
        {
            render->SetTexture(m_pSightTexture);
            render->SetVertexFormat(VFMT_UV);
            const TUV corners[4] = {{0.0f, 0.0f}, {0.0f, SIGHT_UV}, {SIGHT_UV, SIGHT_UV}, {SIGHT_UV, 0.0f}};
            // The sight is centred in the viewport: with x 0 and width 640 the centre is 320 and
            // the left edge 304.
            const float cx = float(viewport.x) + float(viewport.width) * 0.5f;
            const float cy = float(viewport.y) + float(viewport.height) * 0.5f;
            render->DrawRect2D(cx - SIGHT_SIZE * 0.5f, cy - SIGHT_SIZE * 0.5f, SIGHT_SIZE, SIGHT_SIZE, corners);
        }
        // The preview and the sight change the render state, so the menu's own state is set again
        // before more text is drawn.
        render->SetState(EDITOR_STATE);
    }

    // The title, the two status lines and the preview above are shown even while the menu is
    // hidden.
    if (!m_bMenuVisible)
        return;
    switch (m_iMenuPage)
    {
    case PAGE_MAIN:
        for (int32_t i = 0; i < EDITOR_MENU_ITEMS; ++i)
            DrawMenuLine(EDITOR_MENU_TEXTS[i], i == m_iMainMenuCursor ? COLOUR_WHITE : COLOUR_OTHER);
        break;
    case PAGE_PALETTE:
    {
        DrawMenuLine("Choose an object to place:", COLOUR_WHITE);
        // Only a window of the palette is shown, starting at a line worked out from the cursor.
        // The list is walked from its head, with index counting the entries outside the window as
        // well.
        const int32_t first = placement_ChooserFirst(m_iPaletteCursor);
        int32_t index = 0;
        for (void* item : m_Palette)
        {
            if (index >= first && index < first + PLACEMENT_CHOOSER_LINES)
                DrawMenuLine(static_cast<MovablePaletteEntry*>(item)->m_Name.c_str(),
                             index == m_iPaletteCursor ? COLOUR_WHITE : COLOUR_OTHER);
            ++index;
        }
        break;
    }
    case PAGE_INFO:
        DrawMenuLine("Placed object info:", COLOUR_WHITE);
        std::snprintf(line, sizeof line, "%ld objects in palette.", long(NumPalette()));
        DrawMenuLine(line, COLOUR_OTHER);
        std::snprintf(line, sizeof line, "%ld objects placed.", long(NumObjects()));
        DrawMenuLine(line, COLOUR_OTHER);
        std::snprintf(line, sizeof line, "Filename is '%s'", m_SaveName.c_str());
        DrawMenuLine(line, COLOUR_OTHER);
        break;
    case PAGE_HELP:
        for (const char* text : EDITOR_HELP_LINES)
            DrawMenuLine(text, COLOUR_WHITE);
        break;
    case PAGE_SAVED:
        // MenuSelect opens this page only after SavePlacements has reported success.
        std::snprintf(line, sizeof line, "Saved '%s' ok", m_SaveName.c_str());
        DrawMenuLine(line, COLOUR_WHITE);
        break;
    default: break;
    }
}
