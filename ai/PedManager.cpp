/*
 * Loads a level's crowd and then drives it from three entry points. Update runs the pedestrians'
 * own updates, the stepped navigation behaviour and the activation; Simulate advances size
 * changes, movement and animation; Draw renders the pedestrians within the draw distance. The eye
 * distance that Simulate stores on a pedestrian is read later by Activation, to pick a ground
 * check rate, and by Draw, to cull. The clock factor, scale and round-robin cursors live in
 * g_PedModule, which the loading constructor resets. Clock, size and tint changes also write a
 * record while a replay is recorded, and ApplyReplayEvent plays those records back in either
 * direction.
 */
#include "ai/PedManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Core/controls/PlacementKeys.h"
#include "Core/entry/AppEntry.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/TRadar.h"
#include "ai/PedNav.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/anim/TAnimController.h"
#include "library/anim/TAnimSet.h"
#include "library/anim/TSkinnedModel.h"
#include "library/collision/TCollisionShape.h"
#include "library/console/TConsole.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "library/render/TRender.h"
#include "vehicles/CarDriver.h"

PedModuleState g_PedModule;
PedManager* g_pPedManager = nullptr;

// Activation indexes this table with a pedestrian's m_iBehaviour, so the row order must match the
// PED_BEHAVIOUR_ values. The two numbers are squared distances to the car: 400 and 900 switch a
// behaviour on within 20 units and off beyond 30. The gap keeps a pedestrian near one limit from
// flipping on and off. A null callback is allowed, since Activation tests it before the call.
const PedBehaviour g_PedBehaviours[PED_BEHAVIOUR_COUNT] = {
    {"WAITER", 400.0f, 900.0f, ped_ActivateReact, ped_Deactivate},
    {"PATH FOLLOWER", 400.0f, 900.0f, ped_ActivatePathFollower, ped_Deactivate},
    {"THROWER", 225.0f, 250.0f, ped_ActivateThrower, ped_Deactivate},
    {"SHOOTER", 400.0f, 900.0f, ped_ActivateShooter, ped_Deactivate},
    {"WANDERER", 400.0f, 900.0f, ped_ActivateReact, ped_Deactivate},
    {"SMASHER", 400.0f, 900.0f, ped_ActivateSmasher, ped_Deactivate},
    {"FLAG WAVER", 10000.0f, 10000.0f, nullptr, ped_Deactivate},
    {"PLAYER CONTROLLED", 100.0f, 400.0f, nullptr, nullptr},
};

namespace
{
// Measured in pedestrian time, not real time: at a clock factor of 0.5 the network is stepped
// about every 0.4 real seconds.
constexpr float BEHAVIOUR_PERIOD = 0.2f;
constexpr float SCALE_SECONDS = 2.0f;
// Pedestrians tested per CountInVolume call, so a full pass over 100 of them is spread over five
// calls.
constexpr int32_t VOLUME_BATCH = 20;
constexpr uint32_t DRAW_STATE = 385;
constexpr uint32_t TRANSLUCENT_BIT = 16;
// The tints fill just the top byte of m_uTint; the setters mask with 0x00FFFFFF first, so the
// colour in the lower three bytes survives.
constexpr uint32_t TRANSLUCENT_TINT = 0x60000000u;
constexpr uint32_t OPAQUE_TINT = 0xFF000000u;
constexpr float PLACE_RADIUS = 10.0f;
constexpr int32_t RADAR_PED_ICON = 27;
constexpr float RADAR_PED_SIZE = 35.0f;
constexpr float RADAR_MISSION_SIZE = 70.0f;
constexpr float OFF_LINK = 2.0f;
constexpr const char* SET_ANIMATION = "SetAnimation";

// The manager's event records.
struct ScaleRecord
{
    // The kind comes first in both records because ApplyReplayEvent reads the leading four bytes
    // before it knows which record it holds.
    int32_t kind;
    Vec3 from;
    Vec3 to;
};
// These structs are written to the replay stream as raw bytes, so their size is part of the
// recorded format: 4 bytes of kind plus two vectors of 12.
static_assert(sizeof(ScaleRecord) == 28);

struct ClockRecord
{
    int32_t kind;
    // The record carries the state before the change as well as the new factor, so that playing
    // backwards can restore it.
    float lastChange;
    float oldFactor;
    float newFactor;
};
static_assert(sizeof(ClockRecord) == 16);

// A true result also proves that g_pReplayStream is not null, which the callers rely on when they
// write a record.
bool Recording()
{
    return g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD;
}

// Without a car or body the result is the world origin, so Activation then measures its distances
// from there.
Vec3 CarPosition(const CarDriver* car)
{
    const TRigidBody* body = car ? car->m_Car.m_pBody : nullptr;
    return body ? body->m_pose.pos : Vec3{0.0f, 0.0f, 0.0f};
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float t)
{
    return a + (b - a) * t;
}

// The user pointer is the manager that registered the command in its constructor. A missing,
// unreadable or negative argument selects clip 0. A set with too few clips is skipped, both when
// switching its pedestrians and when listing clip names in the output.
void SetAnimationCommand(void* user, const char* args, TString& output)
{
    auto* manager = static_cast<PedManager*>(user);
    int32_t clip = 0;
    if (!args || std::sscanf(args, "%d", &clip) != 1 || clip < 0)
        clip = 0;
    for (Pedestrian* ped : manager->m_Peds)
    {
        const TAnimSet* set = ped ? ped->GetAnimSet() : nullptr;
        if (set && clip < set->GetClipCount() && ped->m_pAnim)
            ped->m_pAnim->SetAnimationByIndex(clip);
    }
    for (const TAnimSet* set : manager->m_Library.animSets)
        if (set && clip < set->GetClipCount())
        {
            output += set->GetClip(clip)->m_TypeName.c_str();
            output += "  |  ";
        }
}

// The squared distance of a point from the segment a-b.
float SegmentDistSq(const Vec3& p, const Vec3& a, const Vec3& b)
{
    const Vec3 ab = b - a;
    const float lengthSq = ab.LengthSq();
    // Projects p onto the segment as a fraction t, with a zero-length segment treated as the point
    // a. For a=(0,0,0), b=(2,0,0) and p=(3,4,0), t is 6/4 = 1.5, clamped to 1, so the nearest
    // point is b and the result 1 + 16 = 17.
    float t = lengthSq > 0.0f ? DotProduct(p - a, ab) / lengthSq : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return (p - (a + ab * t)).LengthSq();
}

// A recorded cause wins over the state, and the state wins over the ragdoll flag, so the result is
// a non-empty text for a pedestrian in any state.
const char* DeathName(const Pedestrian& ped)
{
    if (ped.m_pHowKilled && *ped.m_pHowKilled)
        return ped.m_pHowKilled;
    switch (ped.m_iState)
    {
    case PED_STATE_GONE:
        return "blown_apart";
    case PED_STATE_BURNING:
        return "burnt";
    case PED_STATE_SWIM:
        return "drowned";
    default:
        break;
    }
    return ped.m_bRagdoll ? "knocked_down" : "killed";
}
}  // namespace

void ped_SetGlobalScale(bool scaled, float x, float y, float z)
{
    g_PedModule.scaled = scaled;
    g_PedModule.scale = Vec3{x, y, z};
    // Scale 1 needs its own case: the line would give 0.66668 there, while normal size must have
    // no offset. At x = 0.5 the offset is about 1, and at x = 2 about 0.
    g_PedModule.pitchOffset = x != 1.0f ? 1.33335f - 0.66667f * x : 0.0f;
}

// ---------------------------------------------------------------------------------------------------
// Construction

PedManager::PedManager() = default;

// The order matters here: the replay channels must exist before SetScale and SetTimeScale, which
// may write to the event channel, and g_PedModule must be reset before they store their values in
// it.
PedManager::PedManager(TAIPath* path, const char* descriptionName)
{
    if (g_pReplayStream && m_iClientId >= 0)
    {
        m_iEventChannel = g_pReplayStream->AddChannel({REPLAY_CHANNEL_EVENT, m_iClientId});
        m_iFrameChannel = g_pReplayStream->AddChannel({0, m_iClientId});
    }
    g_PedModule = PedModuleState{};
    g_PedModule.lastClockChange = kzGame::s_fLevelTime;
    SetScale(false, 1.0f, 1.0f, 1.0f);
    SetTimeScale(1.0f);
    if (g_pConsole)
    {
        g_pConsole->AddCommand(SET_ANIMATION, SetAnimationCommand, this, false);
        m_bCommandAdded = true;
    }
    m_iFlagWoman = -1;

    const GameOptions* options = g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
    const char* pedType = options ? options->m_PedType.c_str() : "Human";
    const TrackInfo* track = kzGame::s_pTrack;
    const bool withFlag = (track && track->m_iFlagWaverOn) || (kzGame::s_pRace && !kzGame::s_pRace->m_bMission);
    // The conditions short-circuit, so a null or empty name never reaches ped_LoadLibrary. An
    // inactive manager keeps an empty crowd and a null m_pNav, which is why Update and Draw test
    // m_pNav before using it.
    m_bInactive = !descriptionName || !*descriptionName || !ped_LoadLibrary(descriptionName, pedType, withFlag, m_Library);
    if (!m_bInactive)
    {
        ped_LoadBonusStrings();
        m_fDrawDistance = 100.0f;
        m_LevelPedsFile = m_Library.desc.levelFile;
        // The network and its nodes have to be ready before LoadLevelPeds, which hands the new
        // pedestrians to it.
        m_pNav = new PedNavNetwork;
        m_pNav->Init(m_Library.desc.initialCount, nullptr, path);
        ped_LoadNavNodes(m_Library.desc.nodeFile.c_str(), *m_pNav, path);
        m_iVolumeCursor = m_iVolumeRunning = m_iVolumeLast = 0;
        ResetEditor();
        LoadLevelPeds();
        m_iEditorMode = 0;
        LoadBloodDesc();
        int32_t links = 0;
        for (int32_t i = 0; i < m_pNav->GetNodeCount(); ++i)
            if (const PedNavNode* node = m_pNav->GetNode(i))
                links += node->m_iLinkCount;
        dbg_Printf("peds: loaded n=%d flag_woman=%d types=%d kinds=%s blood=0x%08X nodes=%d links=%d\n",
                   NumPeds(), m_iFlagWoman >= 0 ? 1 : 0, int32_t(m_Library.types.size()), KindList().c_str(),
                   m_Library.bloodColour, m_pNav->GetNodeCount(), links);
    }
    m_bDebugDraw = false;
    // SetScale above started a two-second change. Equal scales and a negative timer cancel it, so
    // that Simulate does not run a blend at the start of the level.
    m_TargetScale = m_StartScale = Vec3{1.0f, 1.0f, 1.0f};
    m_fScaleTimer = -1.0f;
}

PedManager::~PedManager()
{
    // The command is removed by name, so the flag keeps a manager that never registered it from
    // removing one that belongs to another.
    if (g_pConsole && m_bCommandAdded)
        g_pConsole->RemoveCommand(SET_ANIMATION);
    // Also when the console switched the pedestrians off since the load: the texts were loaded then.
    ped_FreeBonusStrings();
    // Pedestrians point into the types of m_Library, so they and the cursor pedestrian are deleted
    // before the library is released.
    for (Pedestrian* ped : m_Peds)
        delete ped;
    m_Peds.clear();
    delete m_pCursorPed;
    m_pCursorPed = nullptr;
    delete m_pNav;
    m_Library.Release();
}

// Kinds appear in the order of their first type: types of kind 2, 1, 2 list kind 2 and then kind
// 1. A kind outside the name table is shown with the name of kind 0.
std::string PedManager::KindList() const
{
    std::string kinds;
    std::vector<int32_t> seen;
    for (const PedType& type : m_Library.types)
    {
        if (std::find(seen.begin(), seen.end(), type.m_iKind) != seen.end())
            continue;
        seen.push_back(type.m_iKind);
        if (!kinds.empty())
            kinds += ',';
        kinds += g_PedKindNames[type.m_iKind >= 0 && type.m_iKind < PED_KIND_COUNT ? type.m_iKind : 0];
    }
    return kinds;
}

Pedestrian* PedManager::GetPed(int32_t index) const
{
    return index >= 0 && index < int32_t(m_Peds.size()) ? m_Peds[size_t(index)] : nullptr;
}

// The body identifier is simply an index into the library's types. The polygon and texture
// pointers are passed on without copying, so the caller must not free them.
bool PedManager::GetBodyPart(uint32_t body, int32_t node, TPedBodyPart* out) const
{
    if (!out || body >= m_Library.types.size() || node < 0 || node >= PED_PART_COUNT)
        return false;
    const PedType& type = m_Library.types[body];
    const TSkinnedModel* model = type.m_pModel;
    if (!model)
        return false;
    const TSkinCapRecord& first = model->m_FirstCaps[node];
    const TSkinCapRecord& second = model->m_SecondCaps[node];
    out->pivot = first.m_Point;
    out->first = {first.m_pPolygons, first.m_iPolygonCount, type.m_pSecondTexture};
    out->second = {second.m_pPolygons, second.m_iPolygonCount, type.m_pStumpTexture};
    // Cleared for each node, so an out structure used before for a head does not keep its face
    // mesh.
    out->head = {};
    if (node == PED_PART_HEAD)
    {
        // The head's extra mesh is stored under a separate face entry of the first caps, and it
        // takes the first texture where the other two meshes take the second and the stump
        // texture.
        const TSkinCapRecord& face = model->m_FirstCaps[PED_PART_FACE];
        out->head = {face.m_pPolygons, face.m_iPolygonCount, type.m_pFirstTexture};
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The tick

void PedManager::Update(float dt, CarDriver* car)
{
    // The combo clock runs on the plain dt, so changing the pedestrians' clock factor does not
    // stretch or shorten it.
    if (PlayerInfo* player = kzGame::s_pLocalPlayer)
        player->m_fPedComboClock += dt;

    g_PedModule.behaviourAccumulator += dt * g_PedModule.clockFactor;
    // At most one step runs per call, and the surplus is carried over. With dt 0.07 and factor 1
    // the sum reaches 0.21 on the third call, one step of 0.2 runs and 0.01 remains. A long frame
    // is worked off over the following calls instead of in one burst.
    if (g_PedModule.behaviourAccumulator > BEHAVIOUR_PERIOD)
    {
        if (m_pNav)
            m_pNav->BehaviourStep(BEHAVIOUR_PERIOD, car);
        g_PedModule.behaviourAccumulator -= BEHAVIOUR_PERIOD;
    }

    for (Pedestrian* ped : m_Peds)
    {
        if (!ped || !ped->m_bActive)
            continue;
        ped->m_pCar = car;
        ped->Update(dt);
        ped->UpdateSounds();
    }
    Activation(dt, car);
    // Runs after the pedestrian updates, so a death they cause is logged in the same tick.
    NoteDeaths();
    LogCrowd(kzGame::s_fLevelTime);
}

// Spreads the distance work over four calls, one quarter of the array each, with the last quarter
// taking the remainder. Ten pedestrians are handled as 0-1, 2-3, 4-5 and 6-9; with fewer than
// four, the first three calls find nothing and the fourth handles them all.
void PedManager::Activation(float dt, CarDriver* car)
{
    const int32_t count = int32_t(m_Peds.size());
    const int32_t cursor = g_PedModule.activationCursor;
    g_PedModule.activationCursor = (cursor + 1) & 3;
    const int32_t quarter = count / 4;
    const int32_t begin = quarter * cursor;
    const int32_t end = cursor == 3 ? count : quarter * (cursor + 1);
    const Vec3 carPos = CarPosition(car);
    for (int32_t i = begin; i < end; ++i)
    {
        Pedestrian* ped = m_Peds[size_t(i)];
        if (!ped || !ped->m_bActive || ped->m_bRagdoll)
            continue;
        const float d = (ped->m_ModelFrame.pos - carPos).LengthSq();
        ped->m_fCarDistSq = d;
        const float eye = ped->m_fEyeDistSq;
        // The limits are squared eye distances of 50, 20 and 5 units, and nearer pedestrians get a
        // higher rate. At 10 units the squared distance is 100, which gives 8.0. The distance is
        // the one stored by the last Simulate that had a renderer.
        const float rate = eye > 2500.0f ? 1.6f : eye > 400.0f ? 3.2f : eye > 25.0f ? 8.0f : 20.0f;
        ped->CheckGround(dt * rate);
        // Guards the table index below; such a pedestrian has still had its distance stored and
        // its ground checked.
        if (ped->m_iBehaviour < 0 || ped->m_iBehaviour >= PED_BEHAVIOUR_COUNT)
            continue;
        const PedBehaviour& row = g_PedBehaviours[ped->m_iBehaviour];
        // Between the two limits nothing changes. A waiter 25 units away (625) stays active if it
        // was, and stays idle if it was not.
        if (d > row.deactivateDistSq)
        {
            if (ped->m_bActivated)
            {
                ped->m_bActivated = false;
                if (row.deactivate)
                    row.deactivate(ped);
            }
        }
        else if (d < row.activateDistSq && !ped_ModeOn(PED_MODE_PASSIVE) && !ped->m_bActivated)
        {
            ped->m_bActivated = true;
            if (row.activate)
                row.activate(ped);
        }
    }
}

void PedManager::Simulate(float dt, float physicsFraction)
{
    if (m_bInactive)
        return;
    // The editor is served before movement, so a pedestrian placed by its keys takes part in the
    // rest of this call.
    if (kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_PED_EDITOR) != 0)
    {
        EditorKeys(placement_ReadKeys(g_pGameControls), dt);
        // Pedestrians placed by hand would replay as nobody: nothing is recorded meanwhile.
        if (g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD)
            g_pReplayStream->SetMode(REPLAY_MODE_OFF);
    }

    // A negative timer means that no size change is running. The timer uses the plain dt, so the
    // change takes two seconds whatever the clock factor.
    if (m_fScaleTimer >= 0.0f)
    {
        m_fScaleTimer += dt;
        if (m_fScaleTimer > SCALE_SECONDS)
        {
            if (Recording() && m_iEventChannel >= 0)
            {
                const ScaleRecord r{m_bReturning ? PEDMGR_EVENT_RETURN_DONE : PEDMGR_EVENT_SCALE_DONE, m_StartScale,
                                    m_TargetScale};
                g_pReplayStream->WriteRecord(m_iEventChannel, &r, sizeof(r));
            }
            // Only the y scale sets the factor for the bodies. Growing from 1 to 2 gives 2, and
            // returning from 2 to 1 gives 0.5, which undoes it. It must be computed before
            // m_StartScale is overwritten, and a zero start leaves the bodies as they are.
            const float r = m_StartScale.y != 0.0f ? m_TargetScale.y / m_StartScale.y : 1.0f;
            m_StartScale = m_TargetScale;
            m_fScaleTimer = -1.0f;
            for (Pedestrian* ped : m_Peds)
                if (ped && ped->m_pBody)
                    ped->m_pBody->m_centreOfMass.Scale(r);
            // These shapes belong to the animation sets, so they are scaled once per set; scaling
            // them in the pedestrian loop would multiply the factor for each pedestrian sharing a
            // set.
            for (TAnimSet* set : m_Library.animSets)
                if (set && set->m_pBody && set->m_pBody->m_pShape)
                    set->m_pBody->m_pShape->Scale(r);
            // After a return the scaled flag goes off, whereas during the blend it is on in both
            // directions.
            ped_SetGlobalScale(!m_bReturning, m_TargetScale.x, m_TargetScale.y, m_TargetScale.z);
        }
        else
        {
            // Linear in time: one second into a change from 1 to 3 the scale is 2.
            const Vec3 s = Lerp(m_StartScale, m_TargetScale, m_fScaleTimer / SCALE_SECONDS);
            ped_SetGlobalScale(true, s.x, s.y, s.z);
        }
    }

    const float scaled = dt * g_PedModule.clockFactor;
    for (Pedestrian* ped : m_Peds)
    {
        if (!ped)
            continue;
        // Done before the active test, so the marker of an inactive pedestrian also follows its
        // model.
        if (ped->m_pRadarMarker)
            ped->m_pRadarMarker->position = ped->m_ModelFrame.pos;
        if (!ped->m_bActive)
            continue;
        // A ragdoll is posed by its physics body, interpolated between physics steps, so Move and
        // Animate are left out for it.
        if (ped->m_bRagdoll)
        {
            if (ped->m_pAnim)
                ped->m_pAnim->Advance(scaled);
            if (ped->m_pBody)
                ped->m_pBody->Interpolate(physicsFraction);
        }
        else
        {
            ped->Move(scaled);
            ped->Animate(scaled);
        }
        if (g_pRender)
            ped->m_fEyeDistSq = g_pRender->DistanceSqToEye(ped->m_ModelFrame.pos);
    }
    WaterTest();
}

void PedManager::WaterTest()
{
    const SpecialVolume* volumes = TDynamics::GetSpecialVolumes();
    const int32_t count = int32_t(m_Peds.size());
    if (!volumes || count == 0)
        return;
    // The crowd can shrink between calls, for example through the editor, so the stored cursor is
    // clamped before use.
    int32_t from = std::clamp(g_PedModule.waterCursor, 0, count);
    // Tests about two percent per call, and the extra one guarantees progress for crowds under 50.
    // With 120 pedestrians that is 2 + 1 = 3 per call, so a pass takes 40 calls.
    int32_t to = from + int32_t(float(count) * 0.02f) + 1;
    if (to >= count)
    {
        to = count;
        g_PedModule.waterCursor = 0;
    }
    else
        g_PedModule.waterCursor = to;
    for (int32_t i = from; i < to; ++i)
        if (Pedestrian* ped = m_Peds[size_t(i)]; ped && ped->m_bActive)
            ped->CheckWater(volumes);
}

// The editor and the network's debug lines come before the inactive test, so they can appear
// without a loaded crowd.
void PedManager::Draw()
{
    if (kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_PED_EDITOR) != 0)
        DrawEditor();
    if (m_bDebugDraw && m_pNav)
        m_pNav->DebugDraw();
    if (m_bInactive)
        return;
    TRender* render = g_pRender;
    if (!render)
        return;
    // Each pop below depends on the result of its push, so a push that failed does not take
    // someone else's entry off the stack.
    const bool pushedState = render->PushState();
    const bool pushedMatrices = render->PushMatrices();
    render->SetState(DRAW_STATE);
    render->SetRenderFlags(0);
    if (ped_ModeOn(PED_MODE_TRANSLUCENT))
        render->AddStateBits(TRANSLUCENT_BIT);
    const int32_t sortMode = render->GetSortMode();
    render->SetSortMode(0);
    const float limitSq = m_fDrawDistance * m_fDrawDistance;
    for (Pedestrian* ped : m_Peds)
    {
        if (!ped)
            continue;
        // Compares squares, so the default draw distance of 100 means 10000; a pedestrian exactly
        // at the limit is still drawn.
        const bool within = ped->m_bActive && !(ped->m_fEyeDistSq > limitSq);
        if (!within)
        {
            // A walker that leaves the view picks up the walkways again from where it stands.
            if (ped->m_bWasVisible && ped->m_bActive && ped->m_iBehaviour == PED_BEHAVIOUR_PATH_FOLLOWER &&
                ped->m_iState != PED_STATE_WALK && !ped->m_bRagdoll && m_pNav)
                m_pNav->PlacePed(ped, PLACE_RADIUS);
            ped->m_bVisible = false;
            ped->m_bWasVisible = false;
            continue;
        }
        // Records being in range, not being drawn: m_bVisible, read after PrepareDraw, may still
        // keep the pedestrian from drawing.
        ped->m_bWasVisible = true;
        ped->PrepareDraw();
        if (ped->m_bVisible)
            ped->Draw();
    }
    render->SetSortMode(sortMode);
    if (pushedMatrices)
        render->PopMatrices();
    if (pushedState)
        render->PopState();
}

// Counts the active pedestrians in water a batch at a time and returns the total of the last
// finished pass, so the number lags behind the crowd and stays 0 until the first pass is complete.
// With 100 pedestrians the sixth call publishes the first total.
int32_t PedManager::CountInVolume(SpecialVolume* volumes)
{
    const int32_t count = int32_t(m_Peds.size());
    if (!volumes || count == 0)
        return m_iVolumeLast;
    for (int32_t n = 0; n < VOLUME_BATCH; ++n)
    {
        // The wrap comes before the read, which also keeps the index valid when the array has
        // become shorter. A crowd smaller than the batch completes several passes in one call.
        if (m_iVolumeCursor >= count)
        {
            m_iVolumeLast = m_iVolumeRunning;
            m_iVolumeRunning = 0;
            m_iVolumeCursor = 0;
        }
        const Pedestrian* ped = m_Peds[size_t(m_iVolumeCursor++)];
        if (ped && ped->m_bActive && volumes->TestPoint(ped->m_ModelFrame.pos, SPECVOL_WATER1) >= 0)
            ++m_iVolumeRunning;
    }
    return m_iVolumeLast;
}

// Marks the first count pedestrians of the skin in array order, then goes on from the same index,
// so the marked ones keep their behaviour. For skins 3, 1, 3, 3 with count 2 and skin 3, entries 0
// and 2 are marked and entry 3 is made a waiter. Skin 0 leftovers become path followers instead.
void PedManager::MarkForMission(int32_t count, int32_t skinIndex)
{
    if (m_bInactive)
        return;
    size_t i = 0;
    for (; i < m_Peds.size() && count > 0; ++i)
    {
        Pedestrian* ped = m_Peds[i];
        if (!ped || ped->m_iSkinIndex != skinIndex)
            continue;
        ped->m_bMissionMarked = true;
        if (TRadar* radar = kzGame::s_pRadar)
        {
            // An ordinary marker is replaced, because the mission marker is added at twice its
            // size.
            if (ped->m_pRadarMarker)
                radar->RemoveMarker(ped->m_pRadarMarker);
            ped->m_pRadarMarker = radar->AddMarker(RADAR_PED_ICON, RADAR_MISSION_SIZE, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                   ped->m_ModelFrame.pos, Vec3{1.0f, 0.0f, 0.0f}, 0, 0);
        }
        ++g_PedModule.markedAlive;
        --count;
    }
    // The rest of that skin stays out of the way of the mission.
    for (; i < m_Peds.size(); ++i)
        if (Pedestrian* ped = m_Peds[i]; ped && ped->m_iSkinIndex == skinIndex)
            ped->m_iBehaviour = skinIndex == 0 ? PED_BEHAVIOUR_PATH_FOLLOWER : PED_BEHAVIOUR_WAITER;
}

// ---------------------------------------------------------------------------------------------------
// Level-wide changes

void PedManager::SetTimeScale(float factor)
{
    if (Recording())
    {
        // Built before the factor and the time stamp are overwritten, since it must hold the old
        // values. A change from 1 to 0.5 stores both, and rewinding past it restores 1.
        const ClockRecord r{PEDMGR_EVENT_CLOCK, g_PedModule.lastClockChange, g_PedModule.clockFactor, factor};
        if (m_iEventChannel >= 0)
            g_pReplayStream->WriteRecord(m_iEventChannel, &r, sizeof(r));
        g_PedModule.lastClockChange = kzGame::s_fLevelTime;
    }
    g_PedModule.clockFactor = factor;
}

// Pedestrians without a body are passed over, and no replay record is written for this change.
void PedManager::SetGravity(const Vec3& gravity)
{
    for (Pedestrian* ped : m_Peds)
        if (ped && ped->m_pBody)
            ped->m_pBody->m_gravity = gravity;
}

// Changes the tint of each pedestrian at once, for example 0xFF804020 to 0x60804020. The render
// state bit is separate: Draw adds it according to ped_ModeOn.
void PedManager::SetTranslucent()
{
    for (Pedestrian* ped : m_Peds)
        if (ped)
            ped->m_uTint = (ped->m_uTint & 0x00FFFFFFu) | TRANSLUCENT_TINT;
    if (Recording() && m_iEventChannel >= 0)
    {
        // The kind alone is enough, because the opposite kind is the state to restore when playing
        // backwards.
        const int32_t kind = PEDMGR_EVENT_TRANSLUCENT;
        g_pReplayStream->WriteRecord(m_iEventChannel, &kind, sizeof(kind));
    }
}

void PedManager::SetOpaque()
{
    for (Pedestrian* ped : m_Peds)
        if (ped)
            ped->m_uTint = (ped->m_uTint & 0x00FFFFFFu) | OPAQUE_TINT;
    if (Recording() && m_iEventChannel >= 0)
    {
        const int32_t kind = PEDMGR_EVENT_OPAQUE;
        g_pReplayStream->WriteRecord(m_iEventChannel, &kind, sizeof(kind));
    }
}

// Only starts the change; Simulate blends towards the target and finishes it. With stayScaled
// false the target counts as normal size, and the module's scaled flag is cleared at the end.
void PedManager::SetScale(bool stayScaled, float x, float y, float z)
{
    if (Recording() && m_iEventChannel >= 0)
    {
        // m_TargetScale still holds the previous target here, which serves as the record's
        // starting scale, so the write must precede the assignment below.
        const ScaleRecord r{stayScaled ? PEDMGR_EVENT_SCALE_STAY : PEDMGR_EVENT_SCALE_RETURN, m_TargetScale,
                            Vec3{x, y, z}};
        g_pReplayStream->WriteRecord(m_iEventChannel, &r, sizeof(r));
    }
    m_fScaleTimer = 0.0f;
    m_fScaleStartTime = kzGame::s_fLevelTime;
    m_bReturning = !stayScaled;
    m_TargetScale = Vec3{x, y, z};
}

// Pedestrians that already have a marker are skipped, so repeated calls add no duplicates and a
// mission marker keeps its larger size.
void PedManager::ShowOnRadar()
{
    TRadar* radar = kzGame::s_pRadar;
    if (!radar)
        return;
    for (Pedestrian* ped : m_Peds)
        if (ped && !ped->m_pRadarMarker && !ped->m_bDead)
            ped->m_pRadarMarker = radar->AddMarker(RADAR_PED_ICON, RADAR_PED_SIZE, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                   ped->m_ModelFrame.pos, Vec3{1.0f, 0.0f, 0.0f}, 0, 0);
}

void PedManager::HideFromRadar()
{
    TRadar* radar = kzGame::s_pRadar;
    if (!radar)
        return;
    // Markers of mission pedestrians stay, since the mission still needs them after the general
    // display ends.
    for (Pedestrian* ped : m_Peds)
        if (ped && ped->m_pRadarMarker && !ped->m_bMissionMarked)
            radar->RemoveMarker(ped->m_pRadarMarker);
}

// The styles for a missing leg are left alone, because a pedestrian has one style at a time and
// dancing would replace the injury. SetAllDrunk follows the same rule.
void PedManager::SetAllDancing()
{
    for (Pedestrian* ped : m_Peds)
        if (ped && ped->m_iStyle != PED_STYLE_NO_LEFT_LEG && ped->m_iStyle != PED_STYLE_NO_RIGHT_LEG)
            ped->SetLocomotionStyle(PED_STYLE_DANCING);
}

// Touches only those still dancing, so pedestrians that have since become drunk or lost a leg keep
// that style.
void PedManager::ClearDancing()
{
    for (Pedestrian* ped : m_Peds)
        if (ped && ped->m_iStyle == PED_STYLE_DANCING)
            ped->SetLocomotionStyle(PED_STYLE_NORMAL);
}

void PedManager::SetAllDrunk()
{
    for (Pedestrian* ped : m_Peds)
        if (ped && ped->m_iStyle != PED_STYLE_NO_LEFT_LEG && ped->m_iStyle != PED_STYLE_NO_RIGHT_LEG)
            ped->SetLocomotionStyle(PED_STYLE_DRUNK);
}

void PedManager::ClearDrunk()
{
    for (Pedestrian* ped : m_Peds)
        if (ped && ped->m_iStyle == PED_STYLE_DRUNK)
            ped->SetLocomotionStyle(PED_STYLE_NORMAL);
}

void PedManager::StartFlagWoman()
{
    // Without a flag woman the index is -1, for which GetPed returns null and nothing happens.
    if (Pedestrian* woman = GetPed(m_iFlagWoman))
        woman->SetState(PED_STATE_TAUNT, false);
}

// ---------------------------------------------------------------------------------------------------
// Replay

void PedManager::ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                                  const void* payload)
{
    // The two channels share the work: records on the event channel set the ends and start time of
    // a size change, and calls on the frame channel compute the scale for the current replay time
    // from them.
    if (!g_pReplayStream)
        return;
    const bool forward = g_pReplayStream->GetDirection() >= 0;
    if (channelId == m_iEventChannel)
    {
        if (!payload || length < sizeof(int32_t))
            return;
        int32_t kind = 0;
        // Copied rather than cast, because the payload is plain bytes with no promised alignment.
        std::memcpy(&kind, payload, sizeof(kind));
        switch (kind)
        {
        case PEDMGR_EVENT_TRANSLUCENT:
        case PEDMGR_EVENT_OPAQUE:
        {
            // Playing backwards reverses the meaning: a translucent record passed in reverse gives
            // opaque, and an opaque one gives translucent.
            const bool translucent = (kind == PEDMGR_EVENT_TRANSLUCENT) == forward;
            g_AppGlobalEffectSwitches[PED_MODE_TRANSLUCENT] = translucent ? 1 : 0;
            for (Pedestrian* ped : m_Peds)
                if (ped)
                    ped->m_uTint = (ped->m_uTint & 0x00FFFFFFu) | (translucent ? TRANSLUCENT_TINT : OPAQUE_TINT);
            break;
        }
        case PEDMGR_EVENT_SCALE_STAY:
        case PEDMGR_EVENT_SCALE_DONE:
        case PEDMGR_EVENT_SCALE_RETURN:
        case PEDMGR_EVENT_RETURN_DONE:
        {
            if (length < sizeof(ScaleRecord))
                return;
            ScaleRecord r;
            std::memcpy(&r, payload, sizeof(r));
            // A change is entered at its start record when playing forward and at its end record
            // when playing backward. The other two combinations leave the scales and start time
            // alone.
            const bool starts = kind == PEDMGR_EVENT_SCALE_STAY || kind == PEDMGR_EVENT_SCALE_RETURN;
            if (starts && forward)
            {
                m_StartScale = r.from;
                m_TargetScale = r.to;
                m_fScaleStartTime = blockTime;
            }
            else if (!starts && !forward)
            {
                m_StartScale = r.from;
                m_TargetScale = r.to;
                // Entered from its end, the change began two seconds earlier. For an end record at
                // 12.0 the start is 10.0, so at replay time 11.5 the blend stands at 0.75.
                m_fScaleStartTime = blockTime - SCALE_SECONDS;
            }
            if (kind == PEDMGR_EVENT_SCALE_DONE)
                m_bReturning = false;
            else if (kind == PEDMGR_EVENT_SCALE_RETURN || kind == PEDMGR_EVENT_RETURN_DONE)
                m_bReturning = true;
            break;
        }
        case PEDMGR_EVENT_CLOCK:
        {
            if (length < sizeof(ClockRecord))
                return;
            ClockRecord r;
            std::memcpy(&r, payload, sizeof(r));
            // Forward takes the new factor, backward the factor and time stamp from before the
            // change.
            if (forward)
            {
                g_PedModule.lastClockChange = blockTime;
                g_PedModule.clockFactor = r.newFactor;
            }
            else
            {
                g_PedModule.lastClockChange = r.lastChange;
                g_PedModule.clockFactor = r.oldFactor;
            }
            break;
        }
        default:
            break;
        }
        return;
    }
    // A negative start time means no size change is in progress, so the frame has nothing to
    // compute.
    if (channelId != m_iFrameChannel || m_fScaleStartTime < 0.0f)
        return;
    const float e = replayTime - m_fScaleStartTime;
    // Leaving the change at either end settles both scales on that end and clears the start time,
    // so later frames do no work until another record is met.
    if (forward && e >= SCALE_SECONDS)
    {
        m_fScaleStartTime = -1.0f;
        m_StartScale = m_TargetScale;
        ped_SetGlobalScale(!m_bReturning, m_TargetScale.x, m_TargetScale.y, m_TargetScale.z);
    }
    else if (!forward && e < 0.0f)
    {
        m_fScaleStartTime = -1.0f;
        m_TargetScale = m_StartScale;
        // Rewinding past the start of a return lands in the scaled state, and past the start of a
        // growth in normal size, hence the flag is the opposite of the forward case.
        ped_SetGlobalScale(m_bReturning, m_StartScale.x, m_StartScale.y, m_StartScale.z);
    }
    else
    {
        const Vec3 s = Lerp(m_StartScale, m_TargetScale, e / SCALE_SECONDS);
        ped_SetGlobalScale(true, s.x, s.y, s.z);
    }
}

// ---------------------------------------------------------------------------------------------------
// The log

void PedManager::NoteDeaths()
{
    // Runs parallel to m_Peds: resizing keeps the existing flags and gives new pedestrians a 0, so
    // each index is logged once.
    m_DeadLogged.resize(m_Peds.size(), 0);
    for (size_t i = 0; i < m_Peds.size(); ++i)
    {
        const Pedestrian* ped = m_Peds[i];
        if (!ped || !ped->m_bDead || m_DeadLogged[i])
            continue;
        m_DeadLogged[i] = 1;
        dbg_Printf("ped-dead: t=%.2f ped=%d how=%s\n", double(kzGame::s_fLevelTime), int32_t(i), DeathName(*ped));
    }
}

// Prints when the whole second passes the last one logged: 3.2 and 3.9 give one line, and a jump
// from 3.9 to 6.1 gives a single line for second 6. The stored second starts at 0, so the first
// line comes at second 1.
void PedManager::LogCrowd(float levelTime) const
{
    const int32_t second = int32_t(std::floor(levelTime));
    if (second <= m_iLoggedSecond || levelTime < 0.0f)
        return;
    m_iLoggedSecond = second;
    int32_t live = 0, walking = 0, waiting = 0, fleeing = 0, ragdoll = 0, dead = 0, offLinks = 0;
    for (const Pedestrian* ped : m_Peds)
    {
        if (!ped)
            continue;
        // Counted before the active test, so inactive dead pedestrians are included, while the
        // other counts cover active ones.
        if (ped->m_bDead)
            ++dead;
        if (!ped->m_bActive)
            continue;
        if (!ped->m_bDead)
            ++live;
        // Ragdoll is counted apart from the states below, so one pedestrian can be in both counts
        // and the figures need not add up to live.
        if (ped->m_bRagdoll)
            ++ragdoll;
        if (ped->m_iState == PED_STATE_FLEE)
            ++fleeing;
        else if (ped->m_iState == PED_STATE_WAIT_ROAD)
            ++waiting;
        else if (ped->m_iState == PED_STATE_WALK)
        {
            ++walking;
            const PedNavNode* node = ped->m_pNavNode;
            const PedNavNode* target = node ? node->GetLinkTarget(ped->m_iNavLink) : nullptr;
            // A walker is off its link when it is more than 2 units from the segment between its
            // node and the link's target; the limit is squared to match the distance. Walkers
            // without a node or target are not counted.
            if (node && target &&
                SegmentDistSq(ped->m_ModelFrame.pos, node->m_Position, target->m_Position) > OFF_LINK * OFF_LINK)
                ++offLinks;
        }
    }
    dbg_Printf("peds: t=%.1f live=%d walking=%d waiting=%d fleeing=%d ragdoll=%d dead=%d off_links=%d\n",
               double(levelTime), live, walking, waiting, fleeing, ragdoll, dead, offLinks);
}
