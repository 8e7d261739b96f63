// The mission interpreter: construction and load (with the preload passes), the per-frame update,
// the run loop and the statement reader, the flow commands, the timer ring, the label cache and the
// error report.
#include "rules/Mission.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "Core/hud/TRadar.h"
#include "ai/MovableObjectManager.h"
#include "ai/Pathfollower.h"
#include "effects/TEffectManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace
{
constexpr const char* TARGET_TEXTURE = "MissionTarget";
constexpr const char* STRINGS_PAGE = "MissionStrings";
constexpr const char* FOLLOWER_NAME = "heee";
constexpr float DEFAULT_FAR_CLIP = 500.0f;
constexpr float TWO_PI = 6.2831855f;
constexpr float ARROW_RESPAWN_DELAY = 1.0f;  // seconds between spawns of one arrow
constexpr float ARROW_NEAR_SQ = 2500.0f;     // within 50 units of the arrow's start
// Larger than ARROW_RESPAWN_DELAY, so an arrow reset to this value can spawn on the first update
// that finds the car near it, without waiting out the delay.
constexpr float ARROW_CLEARED_TIMER = 10.0f;
constexpr int32_t ARROW_EFFECT_TYPE = 4;
constexpr float OFFSCREEN_DAMPING = 0.5f;  // the rate the unseen car is slowed in a scripted shot
constexpr int32_t CAMERA_MODE_CHASE_HIGH = 1;

TCamera* MainCamera() { return kzGame::s_pPlayerCamera; }

TRigidBody* PlayerBody()
{
    return kzGame::s_pLocalCar != nullptr ? kzGame::s_pLocalCar->m_Car.m_pBody : nullptr;
}

RaceInfo* CurrentRace() { return g_pBleakDB != nullptr ? g_pBleakDB->m_pCurrentRace : nullptr; }

// Moves the reader to the next word; false at the end of the text.
bool SkipToWord(TLex& lex)
{
    // The word found is left as the current token, so a caller in a loop must read it and then
    // call NextToken itself, or the next call would stop on the same word.
    while (lex.TokenType() != TLEX_WORD)
    {
        if (lex.TokenType() == TLEX_END)
            return false;
        lex.NextToken();
    }
    return true;
}

// Moves the reader just past the first word or quoted text equal to label (exact case); false when
// the text has none.
bool SkipPastLabel(TLex& lex, const char* label)
{
    while (lex.TokenType() != TLEX_END)
    {
        const int32_t type = lex.TokenType();
        // The comparison is made before NextToken because Token() shows the current token. On a
        // match the reader therefore stands on whatever follows the label.
        const bool match = (type == TLEX_WORD || type == TLEX_STRING) && std::strcmp(lex.Token(), label) == 0;
        lex.NextToken();
        if (match)
            return true;
    }
    return false;
}

// --- the timer ring: one node per timer, so the pool never runs out ---

void ResetTimerRing(Mission& m)
{
    for (uint8_t& running : m.m_bTimerRunning)
        running = 0;
    m.m_nRunningTimers = 0;
    m.m_pTimerCursor = nullptr;
    m.m_pFreeTimerNodes = nullptr;
    if (m.m_pTimerNodes == nullptr)
        return;
    // Pushing from the last slot to the first leaves node 0 at the head of the free list, with the
    // others behind it in rising order.
    for (int32_t i = Mission::kSlots - 1; i >= 0; --i)
    {
        m.m_pTimerNodes[i].timer = nullptr;
        m.m_pTimerNodes[i].previous = nullptr;
        m.m_pTimerNodes[i].next = m.m_pFreeTimerNodes;
        m.m_pFreeTimerNodes = &m.m_pTimerNodes[i];
    }
}

// Moves a node from the free list into the ring. Timer n must be in range and not yet running,
// since a second node for the same timer would count it down twice per frame; SetTimer checks
// both.
void StartTimer(Mission& m, int32_t n)
{
    MissionTimerNode* node = m.m_pFreeTimerNodes;
    if (node == nullptr)
        return;
    m.m_pFreeTimerNodes = node->next;
    node->timer = &m.m_fTimers[n];
    if (m.m_pTimerCursor == nullptr)
    {
        // A lone node is its own neighbour on both sides, so the ring has no null ends and later
        // insertions need no special case.
        node->next = node->previous = node;
        m.m_pTimerCursor = node;
    }
    else
    {
        // Just before the cursor.
        node->next = m.m_pTimerCursor;
        // The cursor's old previous node has to be read here, before the last line of this branch
        // overwrites that link with the new node.
        node->previous = m.m_pTimerCursor->previous;
        node->previous->next = node;
        m.m_pTimerCursor->previous = node;
    }
    ++m.m_nRunningTimers;
    m.m_bTimerRunning[n] = 1;
}

void UnlinkTimerNode(Mission& m, MissionTimerNode* node)
{
    // The last node's neighbours are itself, so there is nothing to relink and the ring is emptied
    // by clearing the cursor.
    if (m.m_nRunningTimers <= 1)
        m.m_pTimerCursor = nullptr;
    else
    {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        if (m.m_pTimerCursor == node)
            m.m_pTimerCursor = node->next;
    }
    --m.m_nRunningTimers;
    // The timer's index is recovered from its address: a node pointing at m_fTimers + 3 gives 3.
    // This must come before the node's timer pointer is cleared on the next line.
    m.m_bTimerRunning[node->timer - m.m_fTimers] = 0;
    node->timer = nullptr;
    node->previous = nullptr;
    node->next = m.m_pFreeTimerNodes;
    m.m_pFreeTimerNodes = node;
}

void StopTimer(Mission& m, int32_t n)
{
    MissionTimerNode* node = m.m_pTimerCursor;
    // The ring has no end to run into, so the walk is bounded by the number of running timers. A
    // timer that is not in the ring leaves everything unchanged.
    for (int32_t i = 0; i < m.m_nRunningTimers && node != nullptr; ++i, node = node->next)
    {
        if (node->timer == &m.m_fTimers[n])
        {
            UnlinkTimerNode(m, node);
            return;
        }
    }
}

void CountDownTimers(Mission& m, float dt)
{
    MissionTimerNode* node = m.m_pTimerCursor;
    // The count is taken once because UnlinkTimerNode lowers m_nRunningTimers during the walk.
    // With three timers running and the first expiring, the loop must still make three steps to
    // reach the other two.
    const int32_t count = m.m_nRunningTimers;
    for (int32_t i = 0; i < count && node != nullptr; ++i)
    {
        // Read ahead of the unlink, which reuses the node's next link for the free list; following
        // it afterwards would lead out of the ring.
        MissionTimerNode* next = node->next;
        *node->timer -= dt;
        // An expired timer leaves the ring but keeps its last value, so 0.01 less a step of 0.03
        // stays at -0.02 until something sets it again.
        if (*node->timer <= 0.0f)
            UnlinkTimerNode(m, node);
        node = next;
    }
}

void SetTimer(Mission& m, int32_t n, float value)
{
    // The timer number comes from the script text, and this range check is what keeps it from
    // indexing outside m_fTimers and m_bTimerRunning.
    if (n < 0 || n >= Mission::kSlots)
        return;
    if (!m.m_bTimerRunning[n])
        StartTimer(m, n);
    else if (value == Mission::kOff)
        StopTimer(m, n);
    // A timer that is already running keeps its node and simply counts down from the new value.
    m.m_fTimers[n] = value;
}

// --- the label cache ---

void ClearLabels(MissionLabelCache& cache)
{
    MissionLabel* label = cache.head;
    while (label != nullptr)
    {
        MissionLabel* next = label->next;
        delete label;
        label = next;
    }
    // Resets head, tail and count together; a tail left pointing at a deleted entry would be
    // written to by the next append in NextCommand_GOTO.
    cache = MissionLabelCache{};
}

// --- readers ---

void FreeReader(Mission& m, TLex*& reader)
{
    // Cached labels are keyed by the reader's address. They go first, because a later reader could
    // be allocated at the same address and would then match positions saved for another text.
    m.DropLabels(reader);
    delete reader;
    reader = nullptr;
}

// Back to the saved reader where it stopped.
void ReturnFromSubroutine(Mission& m)
{
    FreeReader(m, m.m_pLex);
    // Ownership moves from m_pSavedLex to m_pLex, and the null left behind is what marks the
    // mission as not being in a subroutine.
    m.m_pLex = m.m_pSavedLex;
    m.m_pSavedLex = nullptr;
}

// Skips a branch word by word to its ELSE or ENDIF (after an ELSE: to its ENDIF), keeping count of
// the IFs opened on the way; the reader stands after the word that ended it.
void SkipBranch(Mission& m, bool afterElse, const char* endOfText)
{
    if (m.m_pLex == nullptr)
        return;
    TLex& lex = *m.m_pLex;
    int32_t depth = 0;
    // An IF directly after an ELSE continues the same chain and shares its ENDIF, so it must not
    // add to the depth. Starting with ELSE here covers the case where the skipped ELSE branch
    // itself begins with an IF: in ELSE IF ... ENDIF the depth stays 0 and that ENDIF ends the
    // skip.
    int32_t previous = afterElse ? Mission::TOKEN_ELSE : Mission::TOKEN_NONE;
    for (;;)
    {
        if (!SkipToWord(lex))
        {
            m.ReportError(endOfText);
            return;
        }
        // Operands and labels pass through the lookup as well as statements; words that are not
        // one of the three branch keywords only update previous.
        const int32_t id = Mission::LookupKeyword(lex.Token(), Mission::s_Commands);
        lex.NextToken();
        if (id == Mission::TOKEN_IF)
        {
            if (previous != Mission::TOKEN_ELSE)
                ++depth;
        }
        else if (id == Mission::TOKEN_ENDIF)
        {
            // At depth 0 this ENDIF closes the branch being skipped; otherwise it closes an inner
            // IF. For IF a, IF b, ENDIF, ENDIF with a false, the inner IF raises the depth to 1,
            // the first ENDIF lowers it to 0 and the second one stops the loop.
            if (depth == 0)
                break;
            --depth;
        }
        else if (id == Mission::TOKEN_ELSE && depth == 0 && !afterElse)
            break;
        previous = id;
    }
    // Clears the failed test or the ELSE that led here, so that RunScript goes on to read the next
    // statement instead of evaluating the old test again.
    m.m_nCommand = Mission::TOKEN_NONE;
}

// An IF reads its test through the statement reader, which may meet another IF at once: a text of
// nothing but IFs would otherwise go as deep as it is long.
constexpr int32_t MAX_IF_DEPTH = 64;
int32_t s_iIfDepth = 0;

// Nexcommand reads the test into m_nCommand, and the nested RunScript evaluates it in a single
// pass, setting m_nCommand to TOKEN_NONE if it passed. A test still pending afterwards has
// therefore failed, and its branch is skipped rather than waited on.
void CommandIf(Mission& m, float dt)
{
    if (s_iIfDepth >= MAX_IF_DEPTH)
    {
        m.ReportError("TOKEN_IF: Nested too deeply.");
        return;
    }
    // The test with its operands, then one evaluation of it.
    ++s_iIfDepth;
    m.Nexcommand(dt);
    m.RunScript(dt);
    --s_iIfDepth;
    // Compared with 0 and not with 1, because the nested RunScript has already turned a fresh
    // error into -1.
    if (m.m_nError != 0)
        return;
    if (m.m_nCommand != Mission::TOKEN_NONE)
        SkipBranch(m, false, "TOKEN_IF: Reached the end of file.");
}

void CommandJump(Mission& m)
{
    MissionWord condition;
    if (!m.GetWord(condition))
        return;
    const int32_t kind = Mission::LookupKeyword(condition.text, Mission::s_JumpConditions);
    if (kind == 0)
    {
        m.ReportError(
            TString::Format("TOKEN_JUMP: Unknown Jump type %s (JMP+<GT,GE,EQ,LE,LT,NE>)", condition.text));
        return;
    }
    const float value = m.GetFloat();
    if (m.m_nError != 0)
        return;
    bool holds = false;
    switch (kind)
    {
    case Mission::JMP_GT: holds = value > 0.0f; break;
    case Mission::JMP_GE: holds = value >= 0.0f; break;
    case Mission::JMP_EQ: holds = value == 0.0f; break;
    case Mission::JMP_LE: holds = value <= 0.0f; break;
    case Mission::JMP_LT: holds = value < 0.0f; break;
    // JMP_NE is the remaining kind, as unknown words were turned away above. A value of 0
    // therefore jumps for GE, EQ and LE, while -2 jumps for LE, LT and NE.
    default: holds = value != 0.0f; break;
    }
    MissionWord label;
    // The label is read even when the condition fails, so that the reader ends up at the next
    // statement and not in front of this one's operand.
    m.GetLabelWord(label);
    if (!holds)
        return;
    // The result can be ignored: a label that is not found has already been reported through
    // ReportError, which stops the run loop.
    NextCommand_GOTO(&m, m.m_pLex, label.text, m.m_Labels);
    m.m_nCommand = Mission::TOKEN_NONE;
}

void CommandLoadFile(Mission& m)
{
    // Both operands belong to the calling script, so they must be read before m_pLex is switched
    // to the new file.
    const TString file = m.GetString();
    const TString label = m.GetLabel();
    TBuffer text;
    if (g_pAssetMgr == nullptr || !g_pAssetMgr->TryGet(file.c_str(), text))
    {
        m.ReportError("LOAD_FILE: Cannot find file.");
        return;
    }
    if (text.Size() == 0)
    {
        m.ReportError("LOAD_FILE: Empty File.");
        return;
    }
    // Subroutines do not nest: the reader saved before is released.
    FreeReader(m, m.m_pSavedLex);
    // The caller's reader is kept just past the operands, which is where RETURN resumes. If A
    // loads B and B loads C, A's reader is released, C returns to B, and a RETURN in B is then an
    // error.
    m.m_pSavedLex = m.m_pLex;
    m.m_pLex = new TLex(text);
    // "@start" means the top of the file and is not searched for, so the file need not contain it.
    if (label == "@start" || SkipPastLabel(*m.m_pLex, label.c_str()))
        return;
    // The caller's reader comes back before the report, so the message gives the line in the
    // script that made the call.
    ReturnFromSubroutine(m);
    m.ReportError("LOAD_FILE: Label not found in file");
}

// Everything the mission holds, as its destruction frees it.
void ReleaseAll(Mission& m)
{
    FreeReader(m, m.m_pLex);
    FreeReader(m, m.m_pSavedLex);
    if (m.m_hTargetTexture != nullptr && g_pRender != nullptr)
        g_pRender->ReleaseTexture(m.m_hTargetTexture);
    m.m_hTargetTexture = nullptr;
    // The markers are handled as a pair: both must exist for either one to be taken off the radar.
    if (m.m_pObjectiveMarkers[0] != nullptr && m.m_pObjectiveMarkers[1] != nullptr && kzGame::s_pRadar != nullptr)
    {
        kzGame::s_pRadar->RemoveMarker(m.m_pObjectiveMarkers[0]);
        kzGame::s_pRadar->RemoveMarker(m.m_pObjectiveMarkers[1]);
    }
    m.m_pObjectiveMarkers[0] = m.m_pObjectiveMarkers[1] = nullptr;
    m.DestroyCreatedObjects();
    ClearLabels(m.m_Labels);
    // The nodes are freed after DestroyCreatedObjects, which rebuilds the timer ring and still
    // writes to them.
    delete[] m.m_pTimerNodes;
    m.m_pTimerNodes = nullptr;
}

// The statements the interpreter itself carries out; false for the others.
bool ExecuteFlowCommand(Mission& m, int32_t command, float dt)
{
    // A true return means the statement is finished, and Nexcommand does nothing more with it. It
    // must not look at m_nCommand afterwards, since a jump or a skipped branch may have changed
    // it.
    switch (command)
    {
    case Mission::TOKEN_IF:
        CommandIf(m, dt);
        return true;
    case Mission::TOKEN_ELSE:
        // Reached by running the IF branch: the ELSE branch is passed over.
        SkipBranch(m, true, "TOKEN_ELSE: Reached the end of file.");
        return true;
    case Mission::TOKEN_ENDIF:
    // Neither needs any work here. WAITVBL takes effect by remaining in m_nCommand, where
    // RunScript sees it and ends the passes for this frame.
    case Mission::TOKEN_WAITVBL:
        return true;
    case Mission::TOKEN_JUMP:
        CommandJump(m);
        return true;
    case Mission::TOKEN_GOTO:
    {
        MissionWord label;
        m.GetLabelWord(label);
        NextCommand_GOTO(&m, m.m_pLex, label.text, m.m_Labels);
        m.m_nCommand = Mission::TOKEN_NONE;
        return true;
    }
    case Mission::TOKEN_LOAD_FILE:
        CommandLoadFile(m);
        return true;
    case Mission::TOKEN_RETURN:
        if (m.m_pSavedLex != nullptr)
            ReturnFromSubroutine(m);
        else
            m.ReportError("RETURN: Not in a subroutine (LOAD_FILE token)");
        return true;
    case Mission::TOKEN_SET_TIMER:
    {
        const int32_t n = m.GetInt();
        const float value = m.GetFloat();
        SetTimer(m, n, value);
        return true;
    }
    default:
        return false;
    }
}
}  // namespace

// --- construction ----------------------------------------------------------------------------------

Mission::Mission(const TString& scriptName, uint8_t levelScript) : m_bLevelScript(levelScript)
{
    for (float& timer : m_fTimers)
        timer = kOff;
    // Needed before Load, which goes through DestroyCreatedObjects and ResetTimerRing and threads
    // these nodes onto the free list.
    m_pTimerNodes = new MissionTimerNode[kSlots];
    ResetTimerRing(*this);
    for (float& t : m_fArrowTimer)
        t = ARROW_CLEARED_TIMER;
    if (g_pRender != nullptr)
        m_hTargetTexture = g_pRender->LoadTexture(TARGET_TEXTURE);
    // A missing script or a damaged one is fatal; what was made by then is not left behind.
    try
    {
        Load(scriptName);
    }
    catch (...)
    {
        // C++ does not run the destructor of an object whose constructor throws, so the same
        // release has to be called by hand.
        ReleaseAll(*this);
        throw;
    }
    // A page that is not there would open the strings database's error box: it is loaded only when
    // its file is there, else one loaded already is taken.
    const bool pageFile = g_pAssetMgr != nullptr &&
                          g_pAssetMgr->Exists((TString(STRINGS_PAGE) + TStringsDatabase::GetSuffix()).c_str());
    m_hStringsPage = TStringsDatabase::GetPage(STRINGS_PAGE, pageFile);
}

Mission::~Mission() { ReleaseAll(*this); }

// --- load ------------------------------------------------------------------------------------------

void Mission::Load(const TString& scriptName)
{
    m_fFarClip = DEFAULT_FAR_CLIP;
    if (g_pBleakDB != nullptr && g_pBleakDB->m_pOptions != nullptr)
        m_fFarClip = g_pBleakDB->m_pOptions->m_fFarClipDistance;

    m_Options = MissionOptions{};
    ClearLabels(m_Labels);
    m_ScriptName = scriptName;
    // Clears the created objects of an earlier load, but also the options and labels, so it has to
    // come before LoadOptions or the options just read would be lost.
    DestroyCreatedObjects();

    LoadOptions();

    FreeReader(*this, m_pLex);
    FreeReader(*this, m_pSavedLex);
    m_nCommand = m_nPrevCommand = m_nError = m_nResult = 0;
    m_bScriptCamera = 0;
    m_bForceTests = 0;

    m_SavedCamera = MissionSavedCamera{};
    m_SavedCamera.mode = CAMERA_MODE_CHASE_HIGH;
    if (TCamera* camera = MainCamera())
    {
        camera->m_FixedEye = m_SavedCamera.eye;
        camera->m_FixedLookAt = m_SavedCamera.lookAt;
        camera->m_Heading = m_SavedCamera.heading;
        camera->m_nMode = m_SavedCamera.mode;
    }

    if (RaceInfo* race = CurrentRace())
        race->ResetTimer();

    TRigidBody* body = PlayerBody();
    const TrackInfo* track = g_pBleakDB != nullptr ? g_pBleakDB->m_pCurrentTrack : nullptr;
    if (body != nullptr && track != nullptr)
    {
        // The car goes to the track's start point, turned about the vertical axis by the start
        // angle, and its motion is reset so that no speed is carried over into the mission.
        body->m_pose.pos = Vec3{track->m_StartPos[0], track->m_StartPos[1], track->m_StartPos[2]};
        quat_Identity(&body->m_pose.q);
        quat_RotateUnitAxis(&body->m_pose.q, Vec3{0.0f, 1.0f, 0.0f}, track->m_fStartAngle);
        body->ResetMotion();
    }

    // Without a script the state above is still reset, but m_pLex stays null and Update returns at
    // once.
    if (scriptName.IsEmpty())
        return;
    // The preload passes scan the whole script with readers of their own, so the reader made after
    // them starts at the first statement.
    PreloadFollowers();
    PreloadStatics();
    m_pLex = new TLex(GetAsset(scriptName.c_str()));
}

void Mission::PreloadStatics()
{
    TLex lex(GetAsset(m_ScriptName.c_str()));
    // Every word is checked regardless of branches and jumps, so a static in an IF branch that is
    // not taken is preloaded too.
    while (SkipToWord(lex))
    {
        const bool create = LookupKeyword(lex.Token(), s_Commands) == TOKEN_CREATE_STATIC;
        lex.NextToken();
        if (!create)
            continue;
        // The first operand is read just to get to the name; it does not choose the slot used
        // below.
        GetInt(&lex);
        const TString name = GetString(&lex);
        // The first empty slot from 1 upwards is taken, leaving slot 0 unused. Once all are full,
        // further statics are passed over without an error.
        for (int32_t slot = 1; slot < kSlots; ++slot)
        {
            if (m_pPreloadedStatics[slot] != nullptr)
                continue;
            m_PreloadedStaticNames[slot] = name;
            m_pPreloadedStatics[slot] = new TStaticCollision(name.c_str());
            // Out of the world until CREATE_STATIC puts it there.
            m_pPreloadedStatics[slot]->Unregister();
            break;
        }
    }
}

void Mission::PreloadFollowers()
{
    const TBuffer text = GetAsset(m_ScriptName.c_str());
    TLex lex(text);
    while (SkipToWord(lex))
    {
        const bool create = LookupKeyword(lex.Token(), s_Commands) == TOKEN_CREATE_FOLLOWER;
        lex.NextToken();
        if (!create)
            continue;
        GetInt(&lex);
        const TString label = GetLabel(&lex);
        MissionPosRef ignored;
        GetPosition(ignored, &lex);

        // A second reader looks up the definition from the top of the text, leaving the scanning
        // reader at its place behind the CREATE_FOLLOWER operands.
        TLex definition(text);
        // A label that is not in the text just yields no prototype; nothing is reported at load.
        if (!SkipPastLabel(definition, label.c_str()))
            continue;
        for (int32_t slot = 1; slot < kSlots; ++slot)
        {
            if (m_pFollowerPrototypes[slot] != nullptr)
                continue;
            // The prototype is read from the text that follows the label, where SkipPastLabel left
            // the reader.
            Pathfollower* prototype = new Pathfollower(definition, FOLLOWER_NAME);
            prototype->Deactivate();
            m_pFollowerPrototypes[slot] = prototype;
            m_FollowerLabels[slot] = label;
            break;
        }
    }
}

void Mission::DestroyCreatedObjects()
{
    ClearLabels(m_Labels);
    m_Options = MissionOptions{};

    for (int32_t i = 0; i < kSlots; ++i)
    {
        m_vArrowStart[i] = Vec3{0.0f, 0.0f, 0.0f};
        m_vArrowEnd[i] = Vec3{0.0f, 0.0f, 0.0f};
        m_fArrowTimer[i] = ARROW_CLEARED_TIMER;
    }
    m_nArrows = 0;

    // Copies share their prototype's spline and mesh, so they go first. Without the manager nobody
    // else holds them.
    PathfollowerManager* followers = kzGame::s_pPathFollowers;
    // Takes the pointer by reference so that the array entry itself is cleared. With a manager the
    // follower is handed to it for removal; otherwise it is deleted here.
    auto removeFollower = [followers](Pathfollower*& follower) {
        if (follower == nullptr)
            return;
        if (followers != nullptr)
            followers->Remove(follower);
        else
            delete follower;
        follower = nullptr;
    };
    for (Pathfollower*& follower : m_pFollowers)
        removeFollower(follower);
    for (int32_t i = 0; i < kSlots; ++i)
    {
        removeFollower(m_pFollowerPrototypes[i]);
        m_FollowerLabels[i].Clear();
    }

    for (float& timer : m_fTimers)
        timer = kOff;
    // Setting the values to kOff does not touch the ring, so it is rebuilt as well; otherwise
    // CountDownTimers would go on counting the old nodes down.
    ResetTimerRing(*this);

    for (int32_t i = 0; i < kSlots; ++i)
    {
        // The mission owns what is in both static arrays. One object must not be in m_pStatics and
        // m_pPreloadedStatics at the same time, or it would be deleted twice here.
        delete m_pStatics[i];
        m_pStatics[i] = nullptr;
        delete m_pPreloadedStatics[i];
        m_pPreloadedStatics[i] = nullptr;
        m_PreloadedStaticNames[i].Clear();
        delete m_pSpecialVolumes[i];
        m_pSpecialVolumes[i] = nullptr;
    }

    MovableObjectManager* objects = kzGame::s_pMovableObjects;
    for (MovableObject*& object : m_pDingables)
    {
        // These objects are removed through their manager and not deleted. If the manager is gone,
        // the pointers are simply forgotten.
        if (object != nullptr && objects != nullptr)
            objects->RemoveObject(object);
        object = nullptr;
    }
    for (int32_t i = 0; i < kSlots; ++i)
    {
        m_vVecArray[i] = Vec3{0.0f, 0.0f, 0.0f};
        m_fVarArray[i] = 0.0f;
    }
}

// --- labels ----------------------------------------------------------------------------------------

void Mission::DropLabels(const TLex* reader)
{
    if (reader == nullptr)
        return;
    // The list is singly linked, so the last entry kept is carried along to be joined to whatever
    // follows a removed one.
    MissionLabel* previous = nullptr;
    MissionLabel* label = m_Labels.head;
    while (label != nullptr)
    {
        MissionLabel* next = label->next;
        if (label->reader == reader)
        {
            if (previous != nullptr)
                previous->next = next;
            else
                m_Labels.head = next;
            // The tail steps back to the last entry kept, or to null when none is left, because
            // NextCommand_GOTO appends through it.
            if (m_Labels.tail == label)
                m_Labels.tail = previous;
            --m_Labels.count;
            delete label;
        }
        else
            previous = label;
        label = next;
    }
}

// Returns false once the reader has been moved to the label, and true when there is no reader or
// the label is not found. The first jump to a label searches the text and caches the position;
// later ones with the same reader restore it directly.
bool NextCommand_GOTO(Mission* mission, TLex* reader, const char* label, MissionLabelCache& cache)
{
    if (reader == nullptr)
        return true;
    bool restored = false;
    for (MissionLabel* entry = cache.head; entry != nullptr; entry = entry->next)
    {
        if (entry->reader == reader && strcasecmp(entry->label.c_str(), label) == 0)
        {
            reader->RestorePosition(entry->position);
            restored = true;
        }
    }
    if (restored)
        return false;

    // The search starts from the top, so a jump can also go backwards to a label the script has
    // already passed.
    reader->Rewind();
    if (!SkipPastLabel(*reader, label))
    {
        mission->ReportError(TString::Format("NextCommand_GOTO: %s label not found.", label));
        return true;
    }
    MissionLabel* entry = new MissionLabel;
    entry->label = label;
    entry->reader = reader;
    // Saved after SkipPastLabel, so a later cached jump lands just behind the label, exactly where
    // this first one does.
    reader->SavePosition(entry->position);
    if (cache.tail != nullptr)
        cache.tail->next = entry;
    else
        cache.head = entry;
    cache.tail = entry;
    ++cache.count;
    return false;
}

// --- errors ----------------------------------------------------------------------------------------

void Mission::ReportError(const TString& message)
{
    // This neither throws nor unwinds: the caller has to return by itself. RunScript makes no
    // further pass while the value is not 0.
    m_nError = 1;
    TString text;
    if (m_pLex != nullptr)
    {
        // The context alone may be a whole line: no fixed buffer.
        std::string s = "Mission error:\n(Line   : ";
        s += std::to_string(m_pLex->Line());
        s += ")\n(String : [";
        s += m_Context.c_str();
        s += "])\n(Message: [";
        s += message.c_str();
        s += "])\n";
        text = s.c_str();
    }
    else
        text = "Mission error occoured:- mLex doesnt exist";
    if (g_pHud != nullptr && g_pHudMessages != nullptr)
    {
        g_pHudMessages->AddTickerMessage(text.c_str());
        g_pHudMessages->SetCutsceneText(text.c_str());
    }
    // A log entry holds DBG_LOG_ENTRY_MAX bytes: a long context goes in pieces, so that the message
    // after it still reaches the log.
    std::string logged = text.c_str();
    if (logged.empty() || logged.back() != '\n')
        logged += '\n';
    constexpr size_t PIECE = DBG_LOG_ENTRY_MAX;
    // The last piece may be shorter, as substr stops at the end: two and a half pieces of text
    // take three calls. The text goes through "%s" so that a percent sign from the script is not
    // read as a format.
    for (size_t at = 0; at < logged.size(); at += PIECE)
        dbg_Printf("%s", logged.substr(at, PIECE).c_str());
}

// --- the update ------------------------------------------------------------------------------------

namespace
{
// Steps 6 to 11 of the update, which a level script has none of: the arrows, the scripted and the
// objective cameras, and the end conditions.
void UpdateRaceWork(Mission& m, float dt, TCamera* camera)
{
    // At 2 radians per second a full turn takes about 3.14 seconds, so one subtraction is enough
    // to wrap the angle for any shorter frame step.
    m.m_fArrowAngle += 2.0f * dt;
    if (m.m_fArrowAngle > TWO_PI)
        m.m_fArrowAngle -= TWO_PI;

    // A body that is not null also means that s_pLocalCar is set, which the off-screen slowing
    // below relies on when it reads the car's hierarchy.
    TRigidBody* body = PlayerBody();
    for (int32_t i = 0; i < m.m_nArrows; ++i)
    {
        m.m_fArrowTimer[i] += dt;
        // The timer keeps growing while the car is away, so an arrow spawns at once when the car
        // comes near and then at most about once a second.
        if (body == nullptr || m.m_fArrowTimer[i] <= ARROW_RESPAWN_DELAY)
            continue;
        const Vec3 d = body->m_pose.pos - m.m_vArrowStart[i];
        // Squared distances avoid a square root. An offset of (30, 0, 40) gives 900 + 1600 = 2500,
        // which is not below the limit, so exactly 50 units counts as too far.
        if (d.x * d.x + d.y * d.y + d.z * d.z < ARROW_NEAR_SQ)
        {
            if (TEffectManager::s_pInstance != nullptr)
                TEffectManager::s_pInstance->Spawn(ARROW_EFFECT_TYPE, m.m_vArrowStart[i], m.m_vArrowEnd[i]);
            m.m_fArrowTimer[i] = 0.0f;
        }
    }

    if (m.m_bScriptCamera && camera != nullptr)
    {
        const Vec3 eye = m.ResolvePosition(m.m_PosRefs[Mission::POSREF_CAMERA_EYE]);
        const Vec3 target = m.ResolvePosition(m.m_PosRefs[Mission::POSREF_CAMERA_TARGET]);
        camera->SetEyePoint(eye.x, eye.y, eye.z);
        camera->SetLookAtPoint(target.x, target.y, target.z);
    }

    // A car out of the scripted shot is slowed, so that it is still close when the shot returns to it.
    if (m.m_bCutscene && m.m_bScriptCamera && body != nullptr && g_pRender != nullptr &&
        kzGame::s_pLocalCar->m_Car.m_pHierarchy != nullptr)
    {
        TRender* render = g_pRender;
        const bool state = render->PushState();
        const bool matrices = render->PushMatrices();
        Mat34 identity;
        identity.SetIdentity();
        // The car's position is already in world space, so the visibility test must not move it by
        // a world matrix left over from earlier drawing.
        render->SetWorldMatrix(identity);
        const float radius = kzGame::s_pLocalCar->m_Car.m_pHierarchy->GetRadius(0);
        if (render->SphereVisibleObject(body->m_pose.pos, radius) == 0)
        {
            // The exponential makes the slowing independent of the frame rate: over one second the
            // speed falls to exp(-0.5), about 0.61 of its value, whether in 30 steps or 60.
            const float k = std::exp(-OFFSCREEN_DAMPING * dt);
            body->m_velocity = body->m_velocity * k;
            body->m_angularVelocity = body->m_angularVelocity * k;
        }
        // Each pop is made only if its push succeeded, and in reverse order, to keep the
        // renderer's stacks balanced.
        if (matrices)
            render->PopMatrices();
        if (state)
            render->PopState();
    }

    // The scripted camera takes precedence: while it is on, the objective camera leaves the eye
    // and look-at points alone.
    if (m.m_bObjectiveCamera && !m.m_bScriptCamera && camera != nullptr &&
        kzGame::s_iGameState == GAMESTATE_INGAME)
    {
        const Vec3 eye = m.ResolvePosition(m.m_PosRefs[Mission::POSREF_OBJECTIVE_EYE]);
        const Vec3 target = m.ResolvePosition(m.m_PosRefs[Mission::POSREF_OBJECTIVE_TARGET]);
        camera->SetEyePoint(eye.x, eye.y, eye.z);
        camera->SetLookAtPoint(target.x, target.y, target.z);
    }

    if (!kzGame::s_bNetworkGame)
    {
        RaceInfo* race = CurrentRace();
        const bool outOfTime = race != nullptr && !kzGame::s_bFreeDriving && race->UpdateTimer(0.0f);
        const bool wasted = kzGame::s_pLocalCar != nullptr && kzGame::s_pLocalCar->m_Car.m_Damage.m_bWasted != 0;
        // Only a mission still running fails: a success already reported stands.
        if ((outOfTime || wasted) && m.m_nResult == Mission::RESULT_RUNNING)
            m.m_nResult = Mission::RESULT_FAILED;
    }
}
}  // namespace

void Mission::Update(float dt)
{
    if (m_pLex == nullptr)
        return;
    // Kept so that the end of the mission is logged once, in the update where the result leaves
    // RESULT_RUNNING.
    const int32_t resultBefore = m_nResult;
    m_fPedSearchTimer -= dt;
    TCamera* camera = MainCamera();
    if (m_bCutscene && camera != nullptr)
        camera->m_fFarClip = m_fFarClip;

    if (MovableObjectManager* objects = kzGame::s_pMovableObjects)
    {
        // The search through the manager is made only when its removal count has changed. It comes
        // before the script runs, so that no statement works with a pointer to an object the
        // manager no longer holds.
        if (objects->m_iObjectsRemoved != m_nMovableObjectsStamp)
        {
            for (MovableObject*& object : m_pDingables)
                if (object != nullptr && !objects->Contains(object))
                    object = nullptr;
            m_nMovableObjectsStamp = objects->m_iObjectsRemoved;
        }
    }

    // Timers are counted down before the script runs, so its tests see this frame's values. This
    // applies to level scripts too.
    CountDownTimers(*this, dt);

    bool run = true;
    if (!m_bLevelScript)
    {
        // Runs before the script: if it sets RESULT_FAILED, RunScript makes no pass in this frame.
        UpdateRaceWork(*this, dt, camera);
        run = m_nCommand != TOKEN_SET_MISSION_STOP;
        if (run && m_StatsText.IsEmpty() && g_pHud != nullptr)
            g_pHud->SetMissionStatusText("");
    }
    if (run)
        RunScript(dt);

    if (resultBefore == RESULT_RUNNING && m_nResult != RESULT_RUNNING && !m_bLevelScript)
        dbg_Printf("mission: result=%d banked=%.2f t=%.2f\n", int(m_nResult), double(m_fBankedTime),
                   double(kzGame::s_fLevelTime));
}

// --- the run loop ----------------------------------------------------------------------------------

void Mission::RunScript(float dt)
{
    bool more = true;
    int32_t passes = 0;
    // The pass limit keeps a script that loops without a wait from holding up the frame; it
    // carries on in the next one.
    while (m_nCommand != TOKEN_SET_MISSION_STOP && m_nError == 0 && m_nResult == RESULT_RUNNING && more &&
           passes < kMaxPasses)
    {
        ++passes;
        // Evaluating a test ends the passes whether it holds or not. A failed one stays in
        // m_nCommand and is tried again next frame. For a SET_TIMER followed by a test, pass 1
        // sets the timer, pass 2 reads the test and pass 3 evaluates it and stops.
        more = false;
        if (IsTest(m_nCommand) || IsWait(m_nCommand))
        {
            if (EvaluateTest(m_nCommand))
                m_nCommand = TOKEN_NONE;
        }
        else
        {
            if (m_pLex != nullptr)
            {
                // Cut to what the display's text buffer holds (a token and the rest of its line may
                // be twice that).
                m_pLex->GetContext(m_Context.text, sizeof(m_Context.text));
            }
            Nexcommand(dt);
            more = m_nCommand != TOKEN_WAITVBL;
        }
        // Skipping the cut-scene drops a pending test as passed; the three commands that end it run.
        if (m_bSkipCutscene && m_nCommand != TOKEN_CAMERA_RESTORE && m_nCommand != TOKEN_SET_MISSION_SUCCESS &&
            m_nCommand != TOKEN_SET_MISSION_FAIL)
            m_nCommand = TOKEN_NONE;
    }
    if (m_nError == 1)
    {
        kzGame::RequestGameState(GAMESTATE_INGAME);
        // The value -1 still blocks the run loop but no longer matches the check above, so the
        // game state is requested once per error.
        m_nError = -1;
    }
}

void Mission::Nexcommand(float dt)
{
    if (m_pLex == nullptr)
        return;
    for (;;)
    {
        if (!SkipToWord(*m_pLex))
        {
            // The end of a subroutine file returns to the script that called it; the end of the
            // script is found again by every later pass.
            if (m_pSavedLex == nullptr)
                return;
            // The loop then goes on reading from the caller, so running off the end of a
            // subroutine file acts like a RETURN.
            ReturnFromSubroutine(*this);
            continue;
        }
        // A word starting with '@' is a label, a place to jump to and not a statement, so it is
        // stepped over when reached in sequence.
        if (m_pLex->Token()[0] != '@')
            break;
        m_pLex->NextToken();
    }
    m_nPrevCommand = m_nCommand;
    m_nCommand = LookupKeyword(m_pLex->Token(), s_Commands);
    if (m_nCommand == TOKEN_NONE)
    {
        // The word is copied before the reader moves on, since Token() would then give the next
        // token instead of the unknown one.
        const TString word(m_pLex->Token());
        m_pLex->NextToken();
        ReportError(TString::Format("Nexcommand(): Unknown token %s", word.c_str()));
        return;
    }
    // The reader must be past the statement's own word before any handler runs, because the
    // handlers read their operands from the current token onwards.
    m_pLex->NextToken();
    if (ExecuteFlowCommand(*this, m_nCommand, dt))
        return;
    // For a test only the operands are read here, and a wait is just left in m_nCommand; RunScript
    // evaluates both in its next pass. Other commands are carried out at once.
    if (IsTest(m_nCommand))
        ReadTest(m_nCommand);
    else if (!IsWait(m_nCommand))
        ExecuteCommand(m_nCommand, dt);
}
