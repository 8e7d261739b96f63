/*
 * Builds the level's traffic from text assets and then steps, moves and draws it. Construction
 * parses the drone list, sizes the one static array of drone pointers, and for each type loads a
 * model, node numbers and sounds that all drones of the type share. A type whose model has no body
 * leaves its slots null, so each walk over the array has to allow for empty slots. The game core's
 * calls fan out from here to the drones, and the path network is reached through the manager for
 * obstacles and the debug view. The manager that filled the array also empties it, deleting drones
 * before the models they point to.
 */
#include "ai/TAIDroneManager.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "ai/TAIDrone.h"
#include "ai/TAIPath.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysText.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundSample.h"

TAIDrone** TAIDroneManager::s_ppDrones = nullptr;
int32_t TAIDroneManager::s_iNumDrones = 0;
float TAIDroneManager::s_fSpacing = DRONE_DEFAULT_SPACING;
Vec3 TAIDroneManager::s_StartPosition = {0.0f, 0.0f, 0.0f};

namespace
{
constexpr const char* OPTION_FILE = "DroneVehiclesOptionDesc.txt";
constexpr const char* CAPTION = "AiDrone";

// Refilled by LoadDronesOptionDesc. Load copies the sample numbers out into its types, so a later
// refill does not disturb drones already made.
std::vector<TAIDroneSoundOption> s_SoundOptions;

bool Contains(const char* word, const char* part)
{
    return std::strstr(word, part) != nullptr;
}

// The next integer token after the current one, skipping punctuation; false at the end of the text.
bool NextInteger(TLex& lex, int32_t* out)
{
    while (lex.TokenType() != TLEX_END)
    {
        if (lex.TokenType() == TLEX_INTEGER)
        {
            *out = lex.GetInt();
            return true;
        }
        // A word ends the search without being consumed, so the caller's loop meets it as the next
        // name. A name without a number therefore leaves its field in the record as it was.
        if (lex.TokenType() == TLEX_WORD)
            return false;
        lex.NextToken();
    }
    return false;
}

int32_t FindSample(const TString& name)
{
    // An empty name gives -1, the value a sound option starts with, without a search.
    return name.IsEmpty() ? -1 : Sound_FindSample(name.c_str());
}
}  // namespace

// --- the asset texts -------------------------------------------------------------------------------

TAIDroneList drone_ReadList(const TBuffer& text, const char* assetName)
{
    TAIDroneList list;
    TLex lex(text);
    const int32_t types = lex.GetInt();
    if (types < 0 || types > DRONE_MAX_DRONES)
        dbg_ThrowError("%s: %d drone types (0 to %d)", assetName, int(types), int(DRONE_MAX_DRONES));
    // The optional spacing is told apart by its token kind alone: it must be written as a real.
    // The text 2 45.0 "a" 3 "b" 2 gives spacing 45 and five drones, while without the 45.0 the
    // default spacing stands.
    if (lex.TokenType() == TLEX_REAL)
        list.m_fSpacing = float(lex.GetReal());
    // Written as a negated comparison so that a NaN, which fails every comparison, is refused too.
    if (!(list.m_fSpacing >= 0.0f) || list.m_fSpacing > 1.0e6f)
        dbg_ThrowError("%s: drone spacing %g is not a distance", assetName, double(list.m_fSpacing));
    for (int32_t i = 0; i < types; ++i)
    {
        TAIDroneList::Type type;
        type.m_Name = lex.GetString();
        type.m_iCount = lex.GetInt();
        // Compared with what is still free instead of adding first, so a huge count cannot
        // overflow the sum. With 250 drones already counted, 6 more pass and 7 are fatal.
        if (type.m_iCount < 0 || type.m_iCount > DRONE_MAX_DRONES - list.m_iDroneCount)
            dbg_ThrowError("%s: drone type \"%s\" asks for %d drones (at most %d in all)", assetName,
                           type.m_Name.c_str(), int(type.m_iCount), int(DRONE_MAX_DRONES));
        list.m_iDroneCount += type.m_iCount;
        list.m_Types.push_back(type);
    }
    return list;
}

void drone_ReadNodeHeader(const TBuffer& text, const char* assetName, TAIDroneNodes* nodes)
{
    // The exporter's "#define" lines: "#" is punctuation here, not a comment.
    TLex lex(text, true);
    while (lex.TokenType() != TLEX_END)
    {
        if (lex.TokenType() != TLEX_WORD)
        {
            lex.NextToken();
            continue;
        }
        const TString word = lex.GetWord();
        const char* w = word.c_str();
        // Names are matched by the parts they contain, and these are tested first, so a name
        // holding both COLLISION and WHEEL is dropped. GetWord has already moved past the word,
        // and the number behind it is skipped as a non-word on the next pass.
        if (Contains(w, "MAIN_NULL") || Contains(w, "define") || Contains(w, "COLLISION"))
            continue;
        int32_t value = -1;
        if (Contains(w, "LEFT_BRAKE"))
        {
            if (NextInteger(lex, &value))
                nodes->m_iLeftBrake = value;
        }
        else if (Contains(w, "RIGHT_BRAKE"))
        {
            if (NextInteger(lex, &value))
                nodes->m_iRightBrake = value;
        }
        else if (const char* wheel = std::strstr(w, "WHEEL"))
        {
            // Skips the five letters of WHEEL and takes at most two digits: WHEEL7 gives 7,
            // WHEEL12 gives 12, and WHEEL without a digit leaves k at -1, which the range test
            // below turns away.
            const char* digits = wheel + 5;
            int32_t k = -1;
            if (std::isdigit(static_cast<unsigned char>(digits[0])))
            {
                k = digits[0] - '0';
                if (std::isdigit(static_cast<unsigned char>(digits[1])))
                    k = 10 * k + (digits[1] - '0');
            }
            if (!NextInteger(lex, &value))
                continue;
            if (k < 1 || k > DRONE_WHEEL_SLOTS)
            {
                dbg_Printf("%s: %s names no wheel slot 1 to %d; ignored\n", assetName, w, int(DRONE_WHEEL_SLOTS));
                continue;
            }
            // Wheel names count from 1 and the slots from 0, so WHEEL1 fills slot 0.
            nodes->m_Wheels[k - 1] = value;
        }
        else if (NextInteger(lex, &value))
        {
            // Any other name with a number lands here, so the last one in the header wins.
            nodes->m_iSpare = value;
        }
    }
}

std::vector<TAIDroneSoundOption> drone_ReadSoundOptions(const TBuffer& text)
{
    // A first pass counts the END words to size the result. The extra entry takes a last vehicle
    // that lacks its END; otherwise it keeps its empty name, and that is where
    // drone_FindSoundOption stops its walk.
    int32_t ends = 0;
    {
        TLex lex(text);
        for (; lex.TokenType() != TLEX_END; lex.NextToken())
            if (lex.TokenType() == TLEX_WORD && lex.IsWord("END"))
                ++ends;
    }
    std::vector<TAIDroneSoundOption> entries(size_t(ends) + 1);
    TLex lex(text);
    int32_t entry = 0;
    while (lex.TokenType() != TLEX_END)
    {
        const bool stored = entry < int32_t(entries.size());
        if (!stored)
            dbg_MessageBox("LoadDronesOptionDesc():\nParse Error.", CAPTION, 0);
        TAIDroneSoundOption scratch;
        // An entry beyond the counted ones is still parsed, but into a scratch record, so nothing
        // is written past the end of the vector.
        TAIDroneSoundOption& e = stored ? entries[size_t(entry)] : scratch;
        e.m_Name = lex.GetString();
        while (lex.TokenType() != TLEX_END)
        {
            if (lex.TokenType() == TLEX_WORD && lex.IsWord("END"))
            {
                lex.NextToken();
                break;
            }
            if (lex.TokenType() == TLEX_WORD && lex.IsWord("OPT_SFX"))
            {
                lex.NextToken();
                e.m_iEngine = FindSample(lex.GetString());
            }
            else if (lex.TokenType() == TLEX_WORD && lex.IsWord("OPT_SFXHORN"))
            {
                lex.NextToken();
                e.m_iHorn = FindSample(lex.GetString());
            }
            else
            {
                dbg_MessageBox("LoadDronesOptionDesc():\nUnrecognized OPTION in DroneVechiclesDesc.txt", CAPTION, 0);
                // Steps over a single token so that the loop moves on. The unknown option's
                // argument is then looked at as an option in its turn.
                lex.NextToken();
            }
        }
        // Past the counted entries nothing more is kept.
        if (!stored)
            break;
        ++entry;
    }
    return entries;
}

const TAIDroneSoundOption* drone_FindSoundOption(const std::vector<TAIDroneSoundOption>& options, const char* name)
{
    for (const TAIDroneSoundOption& o : options)
    {
        if (o.m_Name.IsEmpty())
            break;
        if (name && sys_CompareNoCase(o.m_Name.c_str(), name) == 0)
            return &o;
    }
    return nullptr;
}

void LoadDronesOptionDesc()
{
    // Cleared before the file is looked for, so a missing file does not leave an earlier level's
    // sounds in place.
    s_SoundOptions.clear();
    TBuffer text;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(OPTION_FILE, text))
        return;
    s_SoundOptions = drone_ReadSoundOptions(text);
}

const std::vector<TAIDroneSoundOption>& drone_SoundOptions()
{
    return s_SoundOptions;
}

// --- the manager -----------------------------------------------------------------------------------

TAIDroneManager::TAIDroneManager(const char* assetName, TAIPath* path, SplineBezier* spline)
    : m_pPath(path), m_pSpline(spline)
{
    // Such a manager never takes ownership: it leaves the static array as it is, both here and
    // when it is destroyed.
    if (!assetName)
        return;
    const TBuffer text = g_pAssetMgr->Get(assetName);
    const TAIDroneList list = drone_ReadList(text, assetName);
    // Ownership is taken only once the list has been read. A fatal error in the list comes before
    // the statics are touched and needs no cleaning up.
    m_bOwnsDrones = true;
    s_fSpacing = list.m_fSpacing;
    s_iNumDrones = list.m_iDroneCount;
    // The trailing parentheses set every slot to null. Load may stop halfway or skip slots, and
    // both the walks and the deletes rely on unfilled slots being null.
    s_ppDrones = s_iNumDrones > 0 ? new TAIDrone*[size_t(s_iNumDrones)]() : nullptr;
    // A model or header that stops the load takes what was made with it.
    try
    {
        Load(list);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the release has
        // to be done here before the error goes on.
        Release();
        throw;
    }
}

void TAIDroneManager::Load(const TAIDroneList& list)
{
    LoadDronesOptionDesc();
    // Runs on across the types, so the drones of one type occupy neighbouring slots in list order.
    int32_t slot = 0;
    for (const TAIDroneList::Type& entry : list.m_Types)
    {
        // The type enters the list before its model is made, so that Release finds the model if a
        // later step throws.
        m_Types.emplace_back();
        Type& type = m_Types.back();
        type.m_Name = entry.m_Name;
        type.m_iCount = entry.m_iCount;
        type.m_pModel = new THierarchy((entry.m_Name + ".hie").c_str(), nullptr, nullptr, nullptr, nullptr);
        type.m_Nodes.m_Name = entry.m_Name;
        const TString header = entry.m_Name + ".h";
        TBuffer headerText;
        // Without a header the node numbers all keep their -1.
        if (g_pAssetMgr->TryGet(header.c_str(), headerText))
            drone_ReadNodeHeader(headerText, header.c_str(), &type.m_Nodes);
        if (const TAIDroneSoundOption* o = drone_FindSoundOption(s_SoundOptions, entry.m_Name.c_str()))
        {
            type.m_iEngine = o->m_iEngine;
            type.m_iHorn = o->m_iHorn;
        }
        // A model without a body cannot take part in the traffic: its drones stay out.
        if (!type.m_pModel->GetBody(-666))
        {
            dbg_MessageBox("TAIDrone(): No collision data detected.", entry.m_Name.c_str(), 0);
            dbg_Printf("%s.hie has no body node: its %d drones are left out\n", entry.m_Name.c_str(),
                       int(entry.m_iCount));
            // The slots are passed over, not closed up. With types of 3 and 2 drones and no body
            // in the first, slots 0 to 2 stay null and the second type fills 3 and 4.
            slot += entry.m_iCount;
            continue;
        }
        for (int32_t k = 0; k < entry.m_iCount; ++k)
            s_ppDrones[slot++] = new TAIDrone(m_pPath, m_pSpline, this, type.m_pModel, type.m_Nodes, type.m_iEngine,
                                              type.m_iHorn);
    }
    // Spreads the starting timers evenly over a tenth of a second so that they do not run in step.
    // Four slots get 0, 0.025, 0.05 and 0.075.
    for (int32_t i = 0; i < s_iNumDrones; ++i)
        if (s_ppDrones[i])
            s_ppDrones[i]->m_fVisibilityTimer = 0.1f * float(i) / float(s_iNumDrones);
    m_bDebug = false;
}

TAIDroneManager::~TAIDroneManager()
{
    Release();
}

void TAIDroneManager::Release()
{
    if (!m_bOwnsDrones)
        return;
    // Dropped first, so a second call, such as the destructor's, finds nothing to do.
    m_bOwnsDrones = false;
    // Deleting a null slot does nothing. The models must wait until this loop is over, as every
    // drone of a type was given the same model pointer.
    for (int32_t i = 0; i < s_iNumDrones; ++i)
        delete s_ppDrones[i];
    delete[] s_ppDrones;
    s_ppDrones = nullptr;
    s_iNumDrones = 0;
    for (Type& type : m_Types)
        delete type.m_pModel;
    m_Types.clear();
}

int32_t TAIDroneManager::CountDrones() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < s_iNumDrones; ++i)
        n += s_ppDrones[i] ? 1 : 0;
    return n;
}

void TAIDroneManager::StepPhysics(float dt)
{
    for (int32_t i = 0; i < s_iNumDrones; ++i)
        if (s_ppDrones[i])
            s_ppDrones[i]->StepPhysics(dt);
}

void TAIDroneManager::Update(float dt, float fraction)
{
    // A drone only wakes unseen ones near it: with none unseen there is nothing to wake.
    bool anyUnseen = false;
    for (int32_t i = 0; i < s_iNumDrones && !anyUnseen; ++i)
        anyUnseen = s_ppDrones[i] && !s_ppDrones[i]->m_bActive;
    // All drones get their Activate call before the first one moves, so the wake-ups do not depend
    // on how far the moves have got through the array.
    if (anyUnseen)
        for (int32_t i = 0; i < s_iNumDrones; ++i)
            if (s_ppDrones[i])
                s_ppDrones[i]->Activate();
    for (int32_t i = 0; i < s_iNumDrones; ++i)
        if (s_ppDrones[i])
            s_ppDrones[i]->Move(dt, fraction);
    if (m_bStatusDue)
    {
        // One request prints once. Several requests made before this point collapse into one, with
        // the last time given.
        m_bStatusDue = false;
        PrintStatus(m_fStatusTime);
    }
}

void TAIDroneManager::Draw(float dt)
{
    if (!g_pRender)
        return;
    // The push and pop keep render state set by the debug view or a drone from reaching what is
    // drawn afterwards.
    g_pRender->PushState();
    if (m_bDebug && m_pPath)
        m_pPath->DebugDraw();
    for (int32_t i = 0; i < s_iNumDrones; ++i)
        if (s_ppDrones[i])
            s_ppDrones[i]->Draw(dt);
    g_pRender->PopState();
}

void TAIDroneManager::RegisterObstacle(TRigidBody* body, TAIObstacleLinks* links)
{
    // Without a path network there is nowhere to register an obstacle, and both calls do nothing.
    if (m_pPath)
        m_pPath->InsertObstacle(body, links);
}

void TAIDroneManager::UnregisterObstacle(TRigidBody* body, TAIObstacleLinks* links)
{
    if (m_pPath)
        m_pPath->RemoveObstacle(body, links);
}

void TAIDroneManager::PrintStatus(float t) const
{
    for (int32_t i = 0; i < s_iNumDrones; ++i)
    {
        const TAIDrone* d = s_ppDrones[i];
        if (!d)
            continue;
        int32_t leader = -1;
        // Turns the leader's pointer into its slot number by comparing addresses, without reading
        // through it. It stays -1 when there is no leader or it is not in the array, and the gap
        // is then printed as 0.
        for (int32_t k = 0; k < s_iNumDrones && d->m_pLeader; ++k)
            if (s_ppDrones[k] == d->m_pLeader)
                leader = k;
        std::printf("drone: t=%.1f n=%d active=%d loose=%d speed=%.2f lateral=%.3f leader=%d gap=%.2f\n", double(t),
                    int(i), d->m_bActive ? 1 : 0, d->m_bLoose ? 1 : 0, double(d->m_fSpeed), double(d->LateralOffset()),
                    int(leader), double(leader >= 0 ? d->m_fGap : 0.0f));
    }
    // The first intersection's current phase is its node's fourth value.
    if (m_pPath)
        for (int32_t n = 0; THierarchyNode* node = m_pPath->GetNode(n); ++n)
            if (node->m_uKind == HNODE_TRANSFORM && node->m_uSubtype == AI_DATA_INTERSECTION &&
                node->m_iFieldCount == 4)
            {
                // Field numbers start at 0, so 3 is the fourth value; the count test above makes
                // sure that it exists.
                std::printf("light: t=%.1f phase=%d\n", double(t), int(node->GetFieldInt(3)));
                break;
            }
    // Output to a pipe or a file is buffered in blocks; the flush lets a reader see the lines as
    // they are printed.
    std::fflush(stdout);
}
