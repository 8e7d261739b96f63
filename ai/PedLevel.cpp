// The manager's side of the data files: the level's pedestrians made from the level file, saved
// again for the editor, the bleeding values, and the walkways filled from the node file.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "ai/PedData.h"
#include "ai/PedManager.h"
#include "ai/PedNav.h"
#include "ai/Pedestrian.h"
#include "ai/TAIPath.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/anim/TAnimSet.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/sys/SysText.h"

// Turns data records into live objects and back: node records into the navigation network, level
// placements into pedestrians, and the pedestrians into placements for saving. LoadLevelPeds
// parses first, then replaces the whole list, hands each placed pedestrian to StartPed for its
// first state and gives the finished array to the navigation. SaveLevelPeds writes the spawn
// values kept since loading or placing, not where the pedestrians have walked to. Nodes are linked
// in a second pass here, since a link may point to a node later in the file.
void ped_BuildNavNodes(const std::vector<PedNodeRecord>& nodes, PedNavNetwork& net, TAIPath* path)
{
    // Link targets count from the start of their own file, so nodes already in the network shift
    // them: with 40 present, target 3 is node 43.
    const int32_t first = net.GetNodeCount();
    for (const PedNodeRecord& r : nodes)
        if (!net.AddNode(r.position, r.valueA, r.valueB))
            dbg_ThrowError("The pedestrian network holds at most %d nodes", int(PED_NAV_MAX_NODES));
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        PedNavNode* node = net.GetNode(first + int32_t(i));
        for (const PedNodeLink& l : nodes[i].links)
        {
            PedNavNode* target = net.GetNode(first + l.target);
            // The road is looked up from the node the link leaves, and stays -1 when the record
            // has no road flag or there is no path.
            const int32_t road = l.roadFlag >= 0 && path ? path->NearestIntersection(node->m_Position) : -1;
            if (!target || !node->AddLink(target, road))
                continue;
            // AddLink has just appended the link, so the last entry is the new one. After a
            // refused link this would overwrite the weight of an earlier one, hence the continue
            // above.
            node->m_Links[node->m_iLinkCount - 1].m_fWeight = l.weight;
        }
    }
    net.BuildTree();
}

void ped_LoadNavNodes(const char* file, PedNavNetwork& net, TAIPath* path)
{
    if (!g_pAssetMgr)
        dbg_ThrowError("Missing Asset: %s", file ? file : "");
    const TBuffer bytes = g_pAssetMgr->Get(file);
    std::vector<PedNodeRecord> nodes;
    ped_ReadNodeFile(bytes.GetData(), bytes.Size(), file, nodes);
    ped_BuildNavNodes(nodes, net, path);
}

// --- the manager's level files --------------------------------------------------------------------

namespace
{
Mat34 YawFrame(float angle, const Vec3& position)
{
    // The angle is in radians about the y axis, so callers convert from degrees first.
    Mat34 m;
    mat33_RotationY(&m.rot, angle);
    m.pos = position;
    return m;
}

// Orientation, heading and facing of a pedestrian standing at position with the frame's yaw.
void Place(Pedestrian* ped, float angle, const Vec3& position)
{
    ped->m_ModelFrame = YawFrame(angle, position);
    ped->m_Heading = ped->m_ModelFrame.rot.Row(2);
    ped->m_Facing = ped->m_Heading;
}

// The flag woman at the start: by the track's own flag-waver setting, else before the grid of a
// race that is not a mission. False when she has no place.
bool PlaceFlagWoman(Pedestrian* ped)
{
    TrackInfo* track = kzGame::s_pTrack;
    if (track && track->m_iFlagWaverOn)
    {
        const Vec3 at{track->m_FlagWaverPos[0], track->m_FlagWaverPos[1], track->m_FlagWaverPos[2]};
        // A track angle of 0 gives a yaw of -90 degrees, the same as the fixed yaw used below with
        // spawn direction 0.
        Place(ped, (track->m_fFlagWaverAngle - 90.0f) * std::numbers::pi_v<float> / 180.0f, at);
        ped->m_fSpawnDirection = track->m_fFlagWaverAngle;
        ped->m_SpawnPosition = at;
        return true;
    }
    if (!track || !kzGame::s_pRace || kzGame::s_pRace->m_bMission)
        return false;
    // The offset is given in the grid's own axes, 2.2 across and 35 along, and turned by the start
    // angle so that it follows the track's direction.
    Quat q;
    quat_Identity(&q);
    quat_RotateUnitAxis(&q, Vec3{0.0f, 1.0f, 0.0f}, track->m_fStartAngle);
    Vec3 offset;
    quat_RotateVector(&offset, q, Vec3{2.2f, 0.0f, 35.0f});
    Vec3 at = Vec3{track->m_StartPos[0], track->m_StartPos[1], track->m_StartPos[2]} + offset;
    Place(ped, -std::numbers::pi_v<float> / 2.0f, at);
    ped->m_fSpawnDirection = 0.0f;
    // The line runs from 1 above the point to 10 below it, so ground slightly higher than the
    // start position is found too.
    const TCollisionHit hit = TStaticCollision::LineTest(at + Vec3{0.0f, 1.0f, 0.0f}, at - Vec3{0.0f, 10.0f, 0.0f}, false,
                                                         false);
    if (hit.m_kind != COL_HIT_NONE)
    {
        ped->m_GroundNormal = hit.m_normal;
        // 0.707 is the cosine of 45 degrees: steeper surfaces give their normal but not their
        // height, and she keeps the computed position.
        if (hit.m_normal.y > 0.707f)
            at = hit.m_point;
    }
    ped->m_ModelFrame.pos = at;
    ped->m_SpawnPosition = at;
    track->m_iFlagWaverOn = 1;
    return true;
}
}  // namespace

void PedManager::LoadLevelPeds()
{
    const char* file = !m_LevelPedsFile.IsEmpty() ? m_LevelPedsFile.c_str() : m_Library.desc.levelFile.c_str();
    // Without an asset manager the present pedestrians stay as they are. A missing file raises its
    // error before the old list is touched.
    if (!g_pAssetMgr)
        return;
    TBuffer text;
    if (!g_pAssetMgr->TryGet(file, text))
        dbg_ThrowError("Missing Asset: %s", file);
    const GameOptions* options = g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
    // The limit applies to free driving only; otherwise -1 is passed. Clamping at 0 keeps a
    // negative option from being mistaken for that -1.
    const int32_t cap = kzGame::s_bFreeDriving && options ? std::max(0, int32_t(options->m_iNumberPeds)) : -1;
    std::vector<PedPlacement> placements;
    ped_ReadLevelPeds(text, file, int32_t(m_Library.types.size()), cap, placements);

    for (Pedestrian* p : m_Peds)
        delete p;
    m_Peds.clear();
    m_iFlagWoman = -1;
    // An empty level gets no flag woman either, and the navigation is given an empty list so that
    // it drops the pointers just deleted.
    if (placements.empty())
    {
        if (m_pNav)
            m_pNav->SetPeds(nullptr, 0);
        return;
    }

    // She is added before the placements and so has index 0, which SaveLevelPeds relies on to
    // leave her out. She joins the list only once she has a place.
    const int32_t flagType = ped_FindFlagWomanType(m_Library.types);
    if (flagType >= 0)
    {
        Pedestrian* woman = new Pedestrian(&m_Library.types[size_t(flagType)]);
        woman->m_iSkinIndex = flagType;
        if (PlaceFlagWoman(woman))
        {
            woman->SetActive(true);
            woman->m_iBehaviour = PED_BEHAVIOUR_FLAG_WAVER;
            woman->m_iProp = 0;
            woman->SetState(PED_STATE_IDLE);
            m_Peds.push_back(woman);
            m_iFlagWoman = 0;
        }
        else
            delete woman;
    }

    for (const PedPlacement& p : placements)
    {
        PedType* type = &m_Library.types[size_t(p.skin)];
        Pedestrian* ped = new Pedestrian(type);
        m_Peds.push_back(ped);
        ped->m_iSkinIndex = p.skin;
        // The file's direction becomes a yaw by 90 minus the angle: 90 gives yaw 0, facing +z, and
        // 0 gives a quarter turn. EditorAddPed computes the direction the opposite way.
        Place(ped, (90.0f - p.direction) * std::numbers::pi_v<float> / 180.0f, p.position);
        ped->m_SpawnPosition = p.position;
        ped->m_fSpawnDirection = p.direction;
        ped->SetActive(true);
        ped->m_iBehaviour = p.behaviour;
        if (p.standardAnim >= 0)
        {
            ped->m_iStandardIndex = p.standardAnim;
            const TAnimSet* set = type->GetAnimSet();
            const TAnimClipList* list = set ? set->GetClipList(ANIM_TYPE_COUNT - 1) : nullptr;
            ped->m_pStandardClip = list && list->m_bHasOwnClips ? list->Get(p.standardAnim) : nullptr;
        }
        const TAnimSet* set = type->GetAnimSet();
        // Behaviours this skin has no clip for become waiting, and shooters do so whatever the
        // skin. This has to come before StartPed, which picks the first state by behaviour.
        if (ped->m_iBehaviour == PED_BEHAVIOUR_THROWER && !ped_SetHasClip(set, PED_ANIM_MISSILE_ATTACK_START))
            ped->m_iBehaviour = PED_BEHAVIOUR_WAITER;
        if (ped->m_iBehaviour == PED_BEHAVIOUR_SHOOTER)
            ped->m_iBehaviour = PED_BEHAVIOUR_WAITER;
        if (ped->m_iBehaviour == PED_BEHAVIOUR_SMASHER && !ped_SetHasClip(set, PED_ANIM_CHARGE))
            ped->m_iBehaviour = PED_BEHAVIOUR_WAITER;

        StartPed(ped);
        // Removed from play but kept in m_Peds, so the positions of the others do not change.
        if (sys_CompareNoCase(type->GetModelName(), "HORSE") == 0)
            ped->Remove();
    }
    if (m_pNav)
        m_pNav->SetPeds(m_Peds.data(), int32_t(m_Peds.size()));
}

// Gives a pedestrian its first state by behaviour, for both loading and the editor. Frame and
// behaviour must be set before the call. A path follower the network cannot place stands idle
// instead.
void PedManager::StartPed(Pedestrian* ped)
{
    switch (ped->m_iBehaviour)
    {
    case PED_BEHAVIOUR_PATH_FOLLOWER:
        if (!m_pNav || !m_pNav->PlacePed(ped, 10.0f))
            ped->SetState(PED_STATE_IDLE);
        break;
    case PED_BEHAVIOUR_WANDERER:
    {
        ped->SetState(PED_STATE_WANDER_PAUSE);
        // Home is taken before the random shift, so it stays the centre of the area.
        ped->m_Home = ped->m_ModelFrame.pos;
        const float r = ped->m_fWanderRadius;
        // Maps a random draw to a factor from -1 up to just under 1: 0 gives -1, 16384 gives 0 and
        // 24576 gives 0.5, which is 2.5 units for a radius of 5.
        ped->m_ModelFrame.pos.x += r * (2.0f * float(rnd_Rand()) / 32768.0f - 1.0f);
        ped->m_ModelFrame.pos.z += r * (2.0f * float(rnd_Rand()) / 32768.0f - 1.0f);
        break;
    }
    case PED_BEHAVIOUR_SMASHER:
        ped->m_iProp = 0;
        ped->SetState(PED_STATE_IDLE);
        break;
    default:
        ped->SetState(PED_STATE_IDLE);
        break;
    }
}

bool PedManager::SaveLevelPeds()
{
    std::vector<PedPlacement> out;
    // The flag woman is made anew at each load from the track's data, so she is not written as a
    // placement.
    const size_t first = m_iFlagWoman >= 0 ? 1 : 0;
    for (size_t i = first; i < m_Peds.size(); ++i)
    {
        const Pedestrian* ped = m_Peds[i];
        PedPlacement p;
        p.behaviour = ped->m_iBehaviour;
        p.skin = 0;
        // The skin is found by the address of the type, so the library's types must not move while
        // pedestrians exist. Without a match it stays 0.
        for (size_t t = 0; t < m_Library.types.size(); ++t)
            if (&m_Library.types[t] == ped->m_pType)
                p.skin = int32_t(t);
        p.standardAnim = ped->m_pStandardClip ? ped->m_iStandardIndex : -1;
        // A wanderer is saved by its home, the unshifted centre, so that repeated saving and
        // loading does not make it drift.
        p.position = ped->m_iBehaviour == PED_BEHAVIOUR_WANDERER ? ped->m_Home : ped->m_SpawnPosition;
        p.direction = ped->m_fSpawnDirection;
        out.push_back(p);
    }
    const char* name = !m_LevelPedsFile.IsEmpty() ? m_LevelPedsFile.c_str() : m_Library.desc.levelFile.c_str();
    const char* track = kzGame::s_pTrack ? kzGame::s_pTrack->m_Id.c_str() : "";
    const TString logical = TString::Format("assets\\tracks\\%s\\Level Peds\\%s", track, name);
    // The game folder is never written: the user folder's tree is searched first and takes it.
    const TString logicalFolder = TString::Format("assets\\tracks\\%s\\Level Peds", track);
    const std::string folder =
        sys_ResolvePath((sys_GetUserDir() + "/" + sys_ToSystemSeparators(logicalFolder.c_str())).c_str());
    const std::string path = folder + "/" + name;
    const std::string text = ped_FormatLevelPeds(out);
    // The folder may not exist yet in the user's tree, so it is made before the write.
    sys_MakeDirs(folder.c_str());
    if (sys_IsReadOnly(path.c_str()))
        sys_MakeWritable(path.c_str());
    // The editor's work stays in memory when the file cannot be written: it may be saved again.
    if (!sys_WriteFileAtomic(path.c_str(), text.data(), text.size()))
    {
        dbg_Printf("Ped Management: Error saving to '%s'\n", logical.c_str());
        return false;
    }
    // Registered only after a successful write, under the logical name and not the path on disk.
    if (g_pAssetMgr)
        g_pAssetMgr->AddFile(logical.c_str());
    dbg_Printf("editor: saved \"%s\" n=%d\n", logical.c_str(), int(out.size()));
    return true;
}

void PedManager::LoadBloodDesc()
{
    // Reset to the defaults first, so that nothing from an earlier load remains and a missing file
    // leaves the defaults in force.
    g_PedBlood = PedBloodDesc();
    TBuffer text;
    if (g_pAssetMgr && g_pAssetMgr->TryGet("BloodDesc.txt", text))
        ped_ReadBloodDesc(text, "BloodDesc.txt", g_PedBlood);
}
