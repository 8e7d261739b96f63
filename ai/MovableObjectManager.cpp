// The movable-object manager: palette, placements, spawns, removal, step, draw and replay records.
#include "ai/MovableObjectManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "Core/controls/PlacementKeys.h"
#include "Core/game/GameFrame.h"
#include "Core/game/kzGame.h"
#include "library/car/TCar.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

// Keeps the palette of object kinds and the live objects made from it, and takes each object from
// creation through stepping and drawing to deletion. Text files fill the palette and the
// placements; placements, spawns and replayed events then all construct a MovableObject on a
// palette entry and pass it to AddObject. Live objects stand in two containers, m_Objects for
// ownership and lookup and m_Walk for the per-frame passes, and both must hold the same set.
// Objects queued during a step wait in a ring that StepPhysics empties through RemoveObject once
// its walk is over. Objects point into the palette, so they must be deleted before it.
MovableObjectManager* MovableObjectManager::s_pInstance = nullptr;

namespace
{
// Draw flag of the objects' models.
constexpr uint32_t OBJECT_DRAW_PASS = 0x80000000u;
constexpr uint32_t RENDER_FLAG_64 = 64;

// Matches without regard to case, and the token must also be of word type, so a quoted string with
// the same letters does not count as a keyword.
bool WordIs(const TLex& lex, const char* word)
{
    return lex.TokenType() == TLEX_WORD && strcasecmp(lex.Token(), word) == 0;
}

float ReadReal(TLex& lex)
{
    return dyn_ReadReal(lex);
}

// The bits are copied through memcpy because reading a float through an integer pointer is
// undefined, and they go out little-endian so that a record reads the same on any host.
void PutF32(uint8_t* out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    le_WriteU32(out, bits);
}

// The game's asset manager searching the objects' folder first, for the life of the scope.
class ObjectSearch
{
public:
    // Each push here is paired with the pop in the destructor, so the previous search order comes
    // back even when parsing leaves the scope by an exception. Copying is deleted because a copy
    // would pop a second time.
    ObjectSearch()
    {
        if (g_pAssetMgr)
        {
            g_pAssetMgr->PushSearchState();
            g_pAssetMgr->StartSearchingAt(MovableObjectManager::SEARCH_FOLDER, false);
        }
    }
    ~ObjectSearch()
    {
        if (g_pAssetMgr)
            g_pAssetMgr->PopSearchState();
    }
    ObjectSearch(const ObjectSearch&) = delete;
    ObjectSearch& operator=(const ObjectSearch&) = delete;
};

// A resting object's step reads a few lines of the object and two of its body, which lie apart in
// memory: the walks ask for the object some places ahead and for its body when it is nearer.
constexpr size_t OBJECT_AHEAD = 8;
// With the walk at index 0, the object at 8 and the body of the object at 4 are requested. That
// object was itself requested four places earlier, so reading its m_pBody pointer should no longer
// stall.
constexpr size_t BODY_AHEAD = 4;

void PrefetchObject(const MovableObject* object)
{
    const char* bytes = reinterpret_cast<const char*>(object);
    for (size_t at = 0; at < sizeof(MovableObject); at += 64)
        __builtin_prefetch(bytes + at);
}

// Unlike PrefetchObject this really reads the object, for its m_pBody, so it must be given a live
// object and not just an address.
void PrefetchBody(const MovableObject* object)
{
    if (const TRigidBody* body = object->m_pBody)
    {
        __builtin_prefetch(&body->m_renderPose);
        __builtin_prefetch(&body->m_simulatedLink);
    }
}

// Both bounds are tested on their own, so near the end of the walk the bodies are still requested
// after the object requests have run out. In a walk of 10, index 2 requests no object but still
// requests the body at 6.
void PrefetchAhead(const std::vector<MovableObject*>& walk, size_t i)
{
    if (i + OBJECT_AHEAD < walk.size())
        PrefetchObject(walk[i + OBJECT_AHEAD]);
    if (i + BODY_AHEAD < walk.size())
        PrefetchBody(walk[i + BODY_AHEAD]);
}

TBuffer ObjectAsset(const char* name)
{
    if (!g_pAssetMgr)
        dbg_ThrowError("MovableObjectManager: no asset manager for '%s'\n", name);
    return g_pAssetMgr->Get(name);
}
}  // namespace

// The instance pointer is set before loading, so it already leads here while the placed objects
// are constructed. In a network game the placement file is skipped and only the palette is loaded.
MovableObjectManager::MovableObjectManager(const char* placementFile, const char* saveName, int32_t detailLevel,
                                           const char* extraPalette)
    : m_PlacementFile(placementFile ? placementFile : ""), m_SaveName(saveName ? saveName : ""),
      m_iDetailLevel(detailLevel)
{
    s_pInstance = this;
    try
    {
        LoadPalette(extraPalette);
        if (!kzGame::s_bNetworkGame && !m_PlacementFile.IsEmpty())
            LoadPlacements(m_PlacementFile.c_str(), detailLevel);
    }
    catch (...)
    {
        // A constructor that throws gets no destructor call, so whatever was loaded so far is
        // given back here, objects before palette, and the instance pointer is cleared before the
        // error goes on to the caller.
        DeleteAllObjects();
        DeletePalette();
        s_pInstance = nullptr;
        throw;
    }
    // Null when the palette is empty, so users of m_pObjectToPlace must allow for that.
    m_pObjectToPlace = PaletteEntry(0);
    if (g_pReplayStream)
        m_iReplayChannel = g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_iClientId});
}

MovableObjectManager::~MovableObjectManager()
{
    delete m_pPreview;
    m_pPreview = nullptr;
    if (m_pSightTexture && g_pRender)
        g_pRender->ReleaseTexture(m_pSightTexture);
    m_pSightTexture = nullptr;
    DeleteAllObjects();
    DeletePalette();
    // Another manager may have become the current one since, and its pointer must survive this
    // destructor.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

// Bulk teardown that does not go through RemoveObject: no replay records are written and the added
// and removed counters stay as they are. The ring is dropped by its head alone, since the objects
// holding its links are deleted right after.
void MovableObjectManager::DeleteAllObjects()
{
    m_pRingHead = nullptr;
    m_iRingCount = 0;
    for (void* item : m_Objects)
        delete static_cast<MovableObject*>(item);
    m_Objects.Clear();
    m_Walk.clear();
    m_pSelected = nullptr;
}

// Releases one model instance for each entry that has taken one through LoadModel; an entry no
// object ever used has a null model and nothing to release. Call it after DeleteAllObjects,
// because objects keep pointers to their entry.
void MovableObjectManager::DeletePalette()
{
    for (void* item : m_Palette)
    {
        auto* entry = static_cast<MovablePaletteEntry*>(item);
        if (entry->m_pModel)
            hie_ReleasInstancedHierarchy(entry->m_ModelFile.c_str());
        delete entry;
    }
    m_Palette.Clear();
}

// Walks the list counting from 0, so a negative index or one past the end matches nothing and
// gives null. Callers rely on that to reject bad indices from replay records.
MovablePaletteEntry* MovableObjectManager::PaletteEntry(int32_t index) const
{
    int32_t i = 0;
    for (void* item : m_Palette)
        if (i++ == index)
            return static_cast<MovablePaletteEntry*>(item);
    return nullptr;
}

// The first match in load order wins, so when the extra palette repeats a name of the main one,
// the main entry is the one found.
MovablePaletteEntry* MovableObjectManager::FindEntry(const char* name) const
{
    for (void* item : m_Palette)
    {
        auto* entry = static_cast<MovablePaletteEntry*>(item);
        if (strcasecmp(entry->m_Name.c_str(), name) == 0)
            return entry;
    }
    return nullptr;
}

// Inverse of PaletteEntry. A null object or an entry not in the palette gives the palette's size,
// an index that PaletteEntry turns into null.
int32_t MovableObjectManager::GetPaletteIndex(const MovableObject* object) const
{
    int32_t i = 0;
    for (void* item : m_Palette)
    {
        if (object && item == object->m_pEntry)
            return i;
        ++i;
    }
    return i;
}

// --- the palette ------------------------------------------------------------------------------

void MovableObjectManager::LoadPalette(const char* extraPalette)
{
    // Must outlive both reads below, as each looks up its file through this search order. The
    // extra palette is read second, so its entries are numbered on from the main ones.
    ObjectSearch search;
    {
        TLex lex(ObjectAsset(PALETTE_FILE));
        ReadPaletteEntries(lex);
    }
    if (extraPalette && extraPalette[0])
    {
        TLex lex(ObjectAsset(extraPalette));
        ReadPaletteEntries(lex);
    }
}

// Expects the word OBJECTS, then blocks from OBJECT and a name to END_OBJECT. Text that does not
// begin with OBJECTS adds nothing, and a word other than OBJECT between blocks ends the reading,
// with the entries before it kept.
void MovableObjectManager::ReadPaletteEntries(TLex& lex)
{
    if (!WordIs(lex, "OBJECTS"))
        return;
    lex.NextToken();
    while (lex.TokenType() == TLEX_WORD)
    {
        if (!WordIs(lex, "OBJECT"))
            return;
        lex.NextToken();
        // Held by a unique_ptr until the block is complete, so an error in the middle of it frees
        // the half-read entry instead of leaving it in the palette.
        auto entry = std::make_unique<MovablePaletteEntry>();
        entry->m_Name = lex.GetString();
        // Both file names come from the object's name: "crate" gives "crate.hie" and "crate.dcol".
        // The model is not loaded here but by LoadModel, when the first object of the kind is
        // made.
        entry->m_ModelFile = entry->m_Name + TString(".hie");
        entry->m_CollisionFile = entry->m_Name + TString(".dcol");
        while (!WordIs(lex, "END_OBJECT"))
        {
            // The keyword is consumed before it is compared, so a word matching no branch is
            // skipped and the loop goes on with the next token.
            const TString word = lex.GetWord();
            const char* w = word.c_str();
            if (strcasecmp(w, "OPTION_LIMIT") == 0)
                entry->m_fJointLimit = ReadReal(lex);
            else if (strcasecmp(w, "OPTION_NOFRICTION") == 0)
                entry->m_bFriction = 0;
            else if (strcasecmp(w, "RENDER_NODES") == 0)
            {
                entry->m_iFirstRenderNode = lex.GetInt();
                entry->m_iSecondRenderNode = lex.GetInt();
            }
            else if (strcasecmp(w, "ACTION_FIRST") == 0)
            {
                entry->m_fFirstActionValue = ReadReal(lex);
                entry->m_uFirstActionCode = uint8_t(lex.GetInt());
            }
            else if (strcasecmp(w, "ACTION_AFTER") == 0)
            {
                entry->m_fSecondActionValue = ReadReal(lex);
                entry->m_uSecondActionCode = uint8_t(lex.GetInt());
            }
            else if (strcasecmp(w, "TYPE") == 0)
            {
                const TString type = lex.GetWord();
                const char* t = type.c_str();
                const bool swinger = strcasecmp(t, "swinger") == 0;
                const bool springy = strcasecmp(t, "springyswinger") == 0;
                if (strcasecmp(t, "attached") == 0)
                    entry->m_bAttached = 1;
                else if (strcasecmp(t, "attachedelectric") == 0)
                    entry->m_bAttached = entry->m_bElectric = 1;
                else if (strcasecmp(t, "floater") == 0)
                    entry->m_bFloater = 1;
                if (swinger || springy)
                {
                    // Both swinging kinds count as attached too; code that tests m_bAttached sees
                    // them along with the plain attached ones.
                    entry->m_bAttached = 1;
                    (swinger ? entry->m_bSwinger : entry->m_bSpringySwinger) = 1;
                    // 0, 1 and 2 pick the x, y and z axis. Any other number makes the parser
                    // consume one more integer and leaves m_SwingAxis as it was constructed.
                    const int32_t axis = lex.GetInt();
                    if (axis == 0)
                        entry->m_SwingAxis = Vec3{1, 0, 0};
                    else if (axis == 1)
                        entry->m_SwingAxis = Vec3{0, 1, 0};
                    else if (axis == 2)
                        entry->m_SwingAxis = Vec3{0, 0, 1};
                    else
                        (void)lex.GetInt();
                }
            }
            else if (strcasecmp(w, "ACTION_SFX") == 0)
                entry->m_ActionSound = lex.GetString();
            else if (strcasecmp(w, "SFX") == 0)
                entry->m_ImpactSound = lex.GetString();
            else if (strcasecmp(w, "DETACH_SFX") == 0)
                entry->m_DetachSound = lex.GetString();
            else if (strcasecmp(w, "AMBIENT_SFX") == 0)
            {
                entry->m_AmbientSound = lex.GetString();
                entry->m_iAmbientRange = lex.GetInt();
                // The reciprocal is stored beside the range, with 0 standing in for a range of 0
                // so that nothing divides by zero. A range of 50 gives 0.02.
                entry->m_fAmbientRangeRecip = entry->m_iAmbientRange != 0 ? 1.0f / float(entry->m_iAmbientRange) : 0.0f;
            }
            else if (strcasecmp(w, "CULL_DISTANCE") == 0)
            {
                const float d = ReadReal(lex);
                // Squared because Draw compares it with a squared camera distance: 200 in the file
                // becomes 40000.
                entry->m_fCullDistanceSq = d * d;
            }
        }
        lex.NextToken();
        // The order of appending fixes the entry's index, which SpawnByIndex takes and replay
        // records store. Reordering palette files therefore changes what existing records refer
        // to.
        m_Palette.Append(entry.release());
    }
}

// Loads on first use and keeps the result, so an entry holds at most one instance, matching the
// single release in DeletePalette. It must run before an object of the entry is constructed.
void MovableObjectManager::LoadModel(MovablePaletteEntry* entry)
{
    if (!entry->m_pModel)
        entry->m_pModel = hie_GetInstancedHierarchy(entry->m_ModelFile.c_str());
}

// --- placements -------------------------------------------------------------------------------

void MovableObjectManager::LoadPlacements(const char* fileName, int32_t detailLevel)
{
    if (detailLevel == 0)
        return;
    // Fetched before the objects' folder is put in front, so the placement file itself is found by
    // the usual search order, while the models that ReadPlacements loads are looked for in the
    // objects' folder first.
    const TBuffer text = ObjectAsset(fileName);
    ObjectSearch search;
    TLex lex(text);
    ReadPlacements(lex, fileName);
}

// One record is a name, three position numbers, four quaternion numbers in x, y, z, w order and an
// optional integer. The objects start frozen with replay id -1, and since they bypass
// SpawnFromPalette, no creation record is written for them.
void MovableObjectManager::ReadPlacements(TLex& lex, const char* source)
{
    int32_t record = 0;
    while (lex.TokenType() != TLEX_END)
    {
        ++record;
        const TString name = lex.GetString();
        float v[7];
        for (float& x : v)
            x = ReadReal(lex);
        // The trailing integer is accepted but not used; it has to be consumed, or it would be
        // taken for the next record's name.
        if (lex.TokenType() == TLEX_INTEGER)
            (void)lex.GetInt();
        bool finite = true;
        for (const float x : v)
            finite = finite && std::isfinite(x);
        Quat q;
        q.Set(v[3], v[4], v[5], v[6]);
        const float norm = quat_Dot(q, q);
        // Written as !(norm > 0) so that NaN fails along with zero, which could not be normalized.
        // The separate test of the norm is needed because finite parts can still overflow: a
        // component of 1e20 squares to 1e40, beyond what a float holds.
        if (!finite || !(norm > 0.0f) || !std::isfinite(norm))
            dbg_ThrowError("MovableObjectManager: bad pose in record %d of '%s'\n", int(record), source);
        q.Normalize();
        MovablePaletteEntry* entry = FindEntry(name.c_str());
        if (!entry)
            dbg_ThrowError("MovableObjectManager: Unknown object type");
        LoadModel(entry);
        auto* object = new MovableObject(entry, Vec3{v[0], v[1], v[2]}, q, -1, 0);
        object->m_pBody->Freeze();
        AddObject(object);
    }
}

// Deletes the live objects and places those of the file again, so spawned objects are lost and
// outside pointers to objects become invalid. Level 0 leaves the world empty.
void MovableObjectManager::SetDetailLevel(int32_t level)
{
    DeleteAllObjects();
    m_iDetailLevel = level;
    if (!m_PlacementFile.IsEmpty())
        LoadPlacements(m_PlacementFile.c_str(), level);
}

// --- spawns and removal -----------------------------------------------------------------------

MovableObject* MovableObjectManager::Spawn(const TString& name, const Vec3& position, int32_t awake, int32_t owner)
{
    Quat identity;
    quat_Identity(&identity);
    return SpawnByName(name.c_str(), position, identity, awake, -1, owner);
}

MovableObject* MovableObjectManager::SpawnByName(const char* name, const Vec3& position, const Quat& orientation,
                                                 int32_t awake, int32_t replayId, int32_t owner)
{
    // A null or unknown name gives null here, whereas an unknown name in a placement file is an
    // error.
    MovablePaletteEntry* entry = name ? FindEntry(name) : nullptr;
    if (!entry)
        return nullptr;
    return SpawnFromPalette(entry, position, orientation, awake, replayId, owner);
}

MovableObject* MovableObjectManager::SpawnByIndex(int32_t index, int32_t serial, const Vec3& position,
                                                  const Quat& orientation)
{
    MovablePaletteEntry* entry = PaletteEntry(index);
    if (!entry)
        return nullptr;
    // A channel of its own: taking over channel 0 would replay the object into another client.
    MovableObject* object = SpawnFromPalette(entry, position, orientation, 0, -1, 0);
    if (object)
        object->m_iSerial = serial;
    return object;
}

// The shared end of the spawn calls. The object is fully set up and listed before its creation
// record is written, because the record takes its pose, palette index and render node from it.
MovableObject* MovableObjectManager::SpawnFromPalette(MovablePaletteEntry* entry, const Vec3& position,
                                                      const Quat& orientation, int32_t awake, int32_t replayId,
                                                      int32_t owner)
{
    if (!entry)
        return nullptr;
    LoadModel(entry);
    auto* object = new MovableObject(entry, position, orientation, replayId, owner);
    if (awake)
        object->m_pBody->Wake();
    else
        object->m_pBody->Freeze();
    AddObject(object);
    if (g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD)
        WriteRecord(awake ? MO_RECORD_CREATED | MO_RECORD_AWAKE : MO_RECORD_CREATED, object);
    mo::LogEvent(*object, "spawned");
    return object;
}

// Appends to both containers together. During a walk the new object lands behind the cursor's
// position, so the cursor needs no change, but push_back may move the vector's storage, so walks
// go by index and not by iterator.
void MovableObjectManager::AddObject(MovableObject* object)
{
    m_Objects.Append(object);
    m_Walk.push_back(object);
    ++m_iObjectsAdded;
}

void MovableObjectManager::RemoveObject(MovableObject* object)
{
    // The membership test comes before any access to the object, so a pointer the manager does not
    // hold is turned away without being read.
    if (!object || !m_Objects.Contains(object))
        return;
    // Must come before the unlinking and the delete below, as the record is built from the
    // object's body and entry.
    if (g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD)
        WriteRecord(object->m_pBody->IsSimulated() ? MO_RECORD_REMOVED | MO_RECORD_AWAKE : MO_RECORD_REMOVED, object);
    --m_iObjectsAdded;
    ++m_iObjectsRemoved;
    // An object removed directly while it waits in the ring leaves the ring too.
    if (object->m_bQueued && object->m_pRingNext)
    {
        if (object->m_pRingNext == object)
            m_pRingHead = nullptr;
        else
        {
            object->m_pRingPrev->m_pRingNext = object->m_pRingNext;
            object->m_pRingNext->m_pRingPrev = object->m_pRingPrev;
            if (m_pRingHead == object)
                m_pRingHead = object->m_pRingNext;
        }
        object->m_pRingNext = object->m_pRingPrev = nullptr;
        --m_iRingCount;
    }
    m_Objects.Remove(object);
    const auto at = std::find(m_Walk.begin(), m_Walk.end(), object);
    if (at != m_Walk.end())
    {
        // A walk past it goes on with the object after the one it is at.
        if (m_iWalkAt >= 0 && at - m_Walk.begin() <= m_iWalkAt)
            --m_iWalkAt;
        m_Walk.erase(at);
    }
    // The cars let go of the body while it still exists; after the delete below they would hold a
    // dangling pointer.
    TCar::ForgetBodyEverywhere(object->m_pBody);
    mo::LogEvent(*object, "removed");
    // The preview belongs to m_pPreview and is deleted in the destructor, so here it is just taken
    // off the lists.
    if (m_pPreview != object)
        delete object;
    m_pSelected = nullptr;
}

bool MovableObjectManager::Contains(const void* pointer) const
{
    return pointer && m_Objects.Contains(pointer);
}

// Defers deletion to the end of StepPhysics, so an object may be queued from inside its own step
// and still finish it. In the ring even a lone object links to itself, so a non-null m_pRingNext
// means already queued, and queuing twice has no effect.
void MovableObjectManager::QueueForRemoval(MovableObject* object)
{
    if (!object || object->m_pRingNext)
        return;
    if (!m_pRingHead)
    {
        m_pRingHead = object;
        object->m_pRingNext = object->m_pRingPrev = object;
    }
    else
    {
        // The head's previous link is the tail, so appending needs no search. With A alone, adding
        // B gives A to B to A in both directions, and A stays head, so removal follows the order
        // of queuing.
        MovableObject* tail = m_pRingHead->m_pRingPrev;
        tail->m_pRingNext = object;
        object->m_pRingPrev = tail;
        object->m_pRingNext = m_pRingHead;
        m_pRingHead->m_pRingPrev = object;
    }
    ++m_iRingCount;
}

void MovableObjectManager::WriteRecord(uint32_t flags, const MovableObject* object)
{
    if (!g_pReplayStream || m_iReplayChannel < 0)
        return;
    uint8_t record[MO_MANAGER_RECORD_SIZE];
    // Played backward, a removal is undone at its own frame, before the object's own records of that
    // frame reach it: the object made again stands where its last pose record has it, as the playback
    // forward showed it up to its removal, not where its last step took the body.
    const Pose& pose = (flags & MO_RECORD_REMOVED) && object->m_bPoseRecorded ? object->m_RecordedPose
                                                                               : object->m_pBody->m_pose;
    // Layout in bytes: flags at 0, replay id at 4, quaternion at 8 to 23, position at 24 to 35,
    // palette index at 36, render node at 40. ApplyReplayEvent reads the same offsets, so the two
    // must change together.
    le_WriteU32(record, flags);
    le_WriteU32(record + 4, uint32_t(object->m_iReplayId));
    PutF32(record + 8, pose.q.x);
    PutF32(record + 12, pose.q.y);
    PutF32(record + 16, pose.q.z);
    PutF32(record + 20, pose.q.w);
    PutF32(record + 24, pose.pos.x);
    PutF32(record + 28, pose.pos.y);
    PutF32(record + 32, pose.pos.z);
    // The entry's handle is its place in the palette, which lives as long as the manager.
    le_WriteU32(record + 36, uint32_t(GetPaletteIndex(object)));
    le_WriteU32(record + 40, uint32_t(object->m_iRenderNode));
    g_pReplayStream->WriteRecord(m_iReplayChannel, record, sizeof record);
}

// --- step, update, draw -----------------------------------------------------------------------

void MovableObjectManager::StepPhysics(float dt)
{
    if (m_iDetailLevel == 0)
        return;
    // Where several managers exist, the one being stepped becomes the current one, so code reached
    // from the objects' steps finds the manager that owns them.
    s_pInstance = this;
    // Models are shared by all objects of a kind, so they are animated once per step here; doing
    // it per object would advance them once for each object. Entries with no model loaded yet are
    // skipped.
    for (void* item : m_Palette)
        if (THierarchy* model = static_cast<MovablePaletteEntry*>(item)->m_pModel)
            model->Animate(dt, 1.0f);
    // Objects spawned during the walk join its tail and step in the same pass.
    for (m_iWalkAt = 0; m_iWalkAt < int32_t(m_Walk.size()); ++m_iWalkAt)
    {
        PrefetchAhead(m_Walk, size_t(m_iWalkAt));
        MovableObject* object = m_Walk[size_t(m_iWalkAt)];
        object->Step(dt);
        object->UpdateSounds();
    }
    // A cursor of -1 tells RemoveObject that no walk is running, so the removals below leave it
    // alone.
    m_iWalkAt = -1;
    while (m_pRingHead)
    {
        MovableObject* object = m_pRingHead;
        if (object->m_pRingNext == object)
            m_pRingHead = nullptr;
        else
        {
            object->m_pRingPrev->m_pRingNext = object->m_pRingNext;
            object->m_pRingNext->m_pRingPrev = object->m_pRingPrev;
            m_pRingHead = object->m_pRingNext;
        }
        // Unlinked before RemoveObject runs, which then sees a null link and skips its own ring
        // handling; otherwise the ring count would drop twice for one object.
        object->m_pRingNext = object->m_pRingPrev = nullptr;
        --m_iRingCount;
        RemoveObject(object);
    }
}

void MovableObjectManager::Update(float dt, float fraction)
{
    if (m_iDetailLevel == 0)
        return;
    for (m_iWalkAt = 0; m_iWalkAt < int32_t(m_Walk.size()); ++m_iWalkAt)
    {
        PrefetchAhead(m_Walk, size_t(m_iWalkAt));
        m_Walk[size_t(m_iWalkAt)]->Update(dt, fraction);
    }
    m_iWalkAt = -1;
    // Editor input is handled after the walk has ended.
    if (kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_OBJECT_EDITOR) != 0)
        EditorKeys(placement_ReadKeys(g_pGameControls), dt);
}

void MovableObjectManager::Draw()
{
    TRender* render = g_pRender;
    if (m_iDetailLevel == 0 || !render)
        return;
    render->PushState();
    render->RemoveRenderFlags(RENDER_FLAG_64);
    Mat34 world;
    if (kzGame::s_bStaticCollisionView)
    {
        for (void* item : m_Objects)
        {
            auto* object = static_cast<MovableObject*>(item);
            const TRigidBody& body = *object->m_pBody;
            // Cleared before the visibility tests, so an object skipped this frame does not keep
            // the mark of an earlier one.
            object->m_bDrawn = 0;
            if (!render->SphereVisibleWorld(body.m_renderModelPose.pos, object->m_fRadius))
                continue;
            body.m_renderModelPose.GetMatrix(&world);
            render->SetWorldMatrix(world);
            if (body.m_pShape)
                body.m_pShape->DebugDraw();
            object->m_bDrawn = 1;
        }
    }
    else
    {
        const float farPlane = render->GetFarPlane();
        const float limit = farPlane * farPlane;
        for (void* item : m_Objects)
        {
            auto* object = static_cast<MovableObject*>(item);
            const TRigidBody& body = *object->m_pBody;
            object->m_bDrawn = 0;
            // Distances are compared squared, which saves the root: a far plane of 500 gives
            // 250000, and an object 600 away, at 360000, is skipped. The negated form also skips
            // an object whose distance is NaN.
            if (!(object->m_fCameraDistSq < limit) || !(object->m_fCameraDistSq < object->m_pEntry->m_fCullDistanceSq))
                continue;
            if (!render->SphereVisibleWorld(body.m_renderModelPose.pos, object->m_fRadius))
                continue;
            body.m_renderModelPose.GetMatrix(&world);
            render->SetWorldMatrix(world);
            // The kind's model is shared: an alpha of one object is given back for the next.
            if (object->m_uAlpha != 255)
                object->m_pModel->SetAlpha(object->m_uAlpha);
            object->m_pModel->Draw(object->m_iRenderNode, OBJECT_DRAW_PASS);
            if (object->m_uAlpha != 255)
                object->m_pModel->SetAlpha(255);
            object->m_bDrawn = 1;
        }
    }
    render->PopState();
    if (kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_OBJECT_EDITOR) != 0)
        DrawEditor();
}

// --- replay and save --------------------------------------------------------------------------

void MovableObjectManager::ApplyReplayEvent(int32_t channelId, float /*blockTime*/, float /*replayTime*/,
                                            uint32_t length, const void* payload)
{
    // A longer payload is accepted and just its first MO_MANAGER_RECORD_SIZE bytes count; a
    // shorter one is dropped before any field is read.
    if (!payload || channelId != m_iReplayChannel || length < MO_MANAGER_RECORD_SIZE || !g_pReplayStream)
        return;
    const auto* p = static_cast<const uint8_t*>(payload);
    const uint32_t flags = le_ReadU32(p);
    const int32_t replayId = le_ReadI32(p + 4);
    const bool forward = g_pReplayStream->GetDirection() >= 0;
    const bool created = (flags & MO_RECORD_CREATED) != 0;
    const bool removed = (flags & MO_RECORD_REMOVED) != 0;
    // Counted in forward playback alone, and before the pose is checked, so a record rejected
    // below still counts.
    if (forward)
        (created ? m_iReplayCreated : m_iReplayRemoved) += created || removed ? 1 : 0;
    // Playing backward swaps the meaning: undoing a removal makes the object again, and undoing a
    // creation removes it. That is why both kinds of record carry the full pose, palette index and
    // render node.
    if ((created && forward) || (removed && !forward))
    {
        MovablePaletteEntry* entry = PaletteEntry(le_ReadI32(p + 36));
        Quat q;
        q.Set(le_ReadF32(p + 8), le_ReadF32(p + 12), le_ReadF32(p + 16), le_ReadF32(p + 20));
        const Vec3 position{le_ReadF32(p + 24), le_ReadF32(p + 28), le_ReadF32(p + 32)};
        const float norm = quat_Dot(q, q);
        // Record contents are checked as the placements are, but a bad one is ignored so that
        // playback goes on.
        if (!entry || !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
            !(norm > 0.0f) || !std::isfinite(norm))
            return;
        q.Normalize();
        LoadModel(entry);
        // Takes the recorded replay id, by which later records find the object again, and goes
        // straight to AddObject so that no new record is written.
        auto* object = new MovableObject(entry, position, q, replayId, 0);
        object->m_iRenderNode = le_ReadI32(p + 40);
        if (flags & MO_RECORD_AWAKE)
            object->m_pBody->Wake();
        else
            object->m_pBody->Freeze();
        AddObject(object);
    }
    else if (created || removed)
    {
        for (void* item : m_Objects)
        {
            auto* object = static_cast<MovableObject*>(item);
            if (object->m_iReplayId == replayId)
            {
                RemoveObject(object);
                // RemoveObject has just changed the list this loop runs over, so the loop must not
                // continue.
                break;
            }
        }
    }
}

bool MovableObjectManager::SavePlacements(const char* saveName)
{
    const std::string relative = std::string("assets\\") + (saveName ? saveName : "");
    const std::string path = sys_ResolvePath((sys_GetUserDir() + "/" + sys_ToSystemSeparators(relative.c_str())).c_str());

    std::vector<MovableObject*> objects;
    for (void* item : m_Objects)
        objects.push_back(static_cast<MovableObject*>(item));
    // A stable sort groups the kinds by name and keeps the present order within each kind, so
    // repeated saves of an unchanged scene list the objects in the same order.
    std::stable_sort(objects.begin(), objects.end(), [](const MovableObject* a, const MovableObject* b) {
        return strcasecmp(a->m_pEntry->m_Name.c_str(), b->m_pEntry->m_Name.c_str()) < 0;
    });
    // Both containers are refilled from the one sorted vector, so they hold the same objects in
    // the same order. The pointers are only moved around; no object is deleted or made. This
    // happens even if the write fails later.
    m_Objects.Clear();
    for (MovableObject* object : objects)
        m_Objects.Append(object);
    m_Walk.assign(objects.begin(), objects.end());

    std::string text;
    int32_t written = 0;
    for (const MovableObject* object : objects)
    {
        if (!object->m_bSave)
            continue;
        ++written;
        const Pose& pose = object->m_pBody->m_pose;
        // Field order matches what ReadPlacements reads, without the optional integer. Six
        // decimals are written, so very small components are rounded.
        const TString line = TString::Format("\"%s\" %f %f %f  %f %f %f %f\n", object->m_pEntry->m_Name.c_str(),
                                             double(pose.pos.x), double(pose.pos.y), double(pose.pos.z),
                                             double(pose.q.x), double(pose.q.y), double(pose.q.z), double(pose.q.w));
        text += line.c_str();
    }
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos)
        sys_MakeDirs(path.substr(0, slash).c_str());
    // A read-only file from an earlier save is made writable first, so that it can be replaced.
    if (sys_IsReadOnly(path.c_str()))
        sys_MakeWritable(path.c_str());
    if (!sys_WriteFileAtomic(path.c_str(), text.data(), text.size()))
    {
        dbg_Printf("MovableObjectManager: Error saving to '%s'\n", path.c_str());
        return false;
    }
    // A later load in this run (the detail command) reads the file just written.
    if (g_pAssetMgr)
        g_pAssetMgr->AddFile(relative.c_str());
    dbg_Printf("editor: saved \"%s\" n=%d\n", relative.c_str(), int(written));
    return true;
}
