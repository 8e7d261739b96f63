// The commands of a mission that act at once: the dispatch, and the level objects, the player's car,
// the opponents and the power-ups a script creates and removes. Objects that other modules own are
// made and removed through their managers; the mission keeps only the pointers in its slots.
#include <cstring>

#include "Core/game/GameLevel.h"
#include "Core/game/MissionSeams.h"
#include "Core/game/kzGame.h"
#include "Core/hud/TRadar.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "ai/Pathfollower.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "rules/MissionCommandsInternal.h"
#include "rules/PowerupManager.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCamera.h"

namespace mission
{
PlayerInfo* Player() { return kzGame::s_pLocalPlayer; }

// Yields null both without a player and for a player without a car, so callers need one test.
// PlayerBody builds on it in the same way and passes the null on.
CarDriver* PlayerCar()
{
    PlayerInfo* player = Player();
    return player ? player->m_pVehicle : nullptr;
}

TRigidBody* PlayerBody()
{
    CarDriver* car = PlayerCar();
    return car ? car->m_Car.m_pBody : nullptr;
}

// Null while the database is not there, and otherwise whatever race it currently points at, so
// callers test the result before use.
RaceInfo* CurrentRace() { return g_pBleakDB ? g_pBleakDB->m_pCurrentRace : nullptr; }

TCamera* Camera() { return kzGame::s_pPlayerCamera; }

// Reads the key from the strings page this mission holds in m_hStringsPage, so the same key can
// give different text in two missions.
TString PageText(const Mission& mission, const TString& key)
{
    return TStringsDatabase::SetSection(mission.m_hStringsPage, key);
}

// Yields the text unchanged up to 1023 bytes and its first 1023 bytes beyond that, which leaves
// one byte of the 1024 for the terminator. The cut counts bytes: a text of 1500 loses its last
// 477.
TString CutToDisplay(const TString& text)
{
    const int32_t limit = Mission::kTextBufferSize - 1;
    if (text.Length() <= limit)
        return text;
    TString cut;
    char* out = cut.Allocate(limit);
    std::memcpy(out, text.c_str(), size_t(limit));
    // The terminator goes to index 1023, one past the count asked for, so this relies on Allocate
    // leaving room for it.
    out[limit] = '\0';
    return cut;
}
}  // namespace mission

namespace
{
using namespace mission;

// --- level objects ---------------------------------------------------------------------------------

void CreateDingable(Mission& m)
{
    // Slot, name, position and orientation are all read before any check, so a refused command
    // still leaves the reader at the next statement.
    const int32_t slot = m.GetInt();
    const TString name = m.GetString();
    const Vec3 position = m.GetPosition(m.m_PosRefs[Mission::POSREF_A]);
    Quat orientation{0.0f, 0.0f, 0.0f, 1.0f};
    // Only a real number opens the orientation: integers after the position are statements' business.
    if (TokenKind(m) == TLEX_REAL)
    {
        // One real number commits the command to four reads, in the order x, y, z, w. An
        // orientation written as "0 0 0 1" starts with an integer, so it is left in the text and
        // the identity above stays.
        orientation.x = m.GetFloat();
        orientation.y = m.GetFloat();
        orientation.z = m.GetFloat();
        orientation.w = m.GetFloat();
    }
    // This test also stands before the "freeze" form: that form stores nothing in its slot, yet it
    // runs only when the slot it names is in range and empty.
    if (!SlotInRange(slot) || m.m_pDingables[slot])
        return;
    MovableObjectManager* objects = kzGame::s_pMovableObjects;
    if (SameWord(name, "freeze"))
    {
        // A slot may still name an object the manager removed since the frame began.
        for (MovableObject* object : m.m_pDingables)
            if (object && objects && objects->Contains(object) && object->m_pBody)
                object->m_pBody->Freeze();
        return;
    }
    if (!objects)
    {
        m.ReportError("TOKEN_CREATE_DINGABLE: Movable object manager not initialized.");
        return;
    }
    // The object's damage counts as the player's while the damage owner is 0.
    const int32_t owner = m.m_nDamageOwner == 0 && PlayerBody() ? 1 : 0;
    // With the default damage owner of -1 the last argument is 0. It becomes 1 only after a script
    // has set the owner to 0 and while the player has a body.
    MovableObject* object = objects->SpawnByName(name.c_str(), position, orientation, 1, -1, owner);
    if (!object)
    {
        m.ReportError("TOKEN_CREATE_DINGABLE: Movable object not found.");
        return;
    }
    object->m_bSave = 0;
    // The manager keeps ownership and may remove the object at any time, so the slot is only a
    // borrowed pointer. Check it with Contains before following it, as the freeze loop and
    // RemoveDingable do.
    m.m_pDingables[slot] = object;
}

// Hands out a static that was loaded beforehand and never loads one itself. Each preloaded entry
// serves one command, so two statics of the same name need two entries. A name without an entry
// does nothing and reports nothing.
void CreateStatic(Mission& m)
{
    const int32_t slot = m.GetInt();
    const TString name = m.GetString();
    if (!SlotInRange(slot) || m.m_pStatics[slot])
        return;
    for (int32_t i = 1; i < Mission::kSlots; ++i)
    {
        if (!m.m_pPreloadedStatics[i] || !m.m_PreloadedStaticNames[i].Equals(name))
            continue;
        // Ownership moves from the preload list to the slot. The old entry must be nulled, or two
        // pointers would own a static that RemoveStatic deletes through the slot.
        m.m_pStatics[slot] = m.m_pPreloadedStatics[i];
        m.m_pPreloadedStatics[i] = nullptr;
        m.m_PreloadedStaticNames[i].Clear();
        m.m_pStatics[slot]->Register();
        return;
    }
}

void CreateSpecialVolumes(Mission& m)
{
    const int32_t slot = m.GetInt();
    // A bad slot leaves the two names to be met as statements.
    if (!SlotInRange(slot) || m.m_pSpecialVolumes[slot])
        return;
    const TString volumes = m.GetString();
    const TString header = m.GetString();
    // Both files are the level's data: a missing one is a broken installation and raises.
    const TBuffer mesh = GetAsset(volumes.c_str());
    // Both files are read before the slot is written, so a raise from either one leaves the slot
    // empty.
    const TBuffer defines = GetAsset(header.c_str());
    m.m_pSpecialVolumes[slot] = new SpecialVolume(mesh, defines);
}

void CreateFollower(Mission& m)
{
    const int32_t slot = m.GetInt();
    // GetLabel puts "@" in front of the word, so "path" is looked up as "@path" and the stored
    // follower labels must carry the "@" too.
    const TString label = m.GetLabel();
    const Vec3 position = m.GetPosition(m.m_PosRefs[Mission::POSREF_A]);
    if (!SlotInRange(slot))
    {
        m.ReportError("CREATE_FOLLOWER: Bad Index.");
        return;
    }
    if (m.m_pFollowers[slot])
    {
        m.ReportError("CREATE_FOLLOWER: Follower already exists.");
        return;
    }
    const Pathfollower* prototype = nullptr;
    // The prototype's index has nothing to do with the slot asked for: the label alone decides,
    // and the first match ends the loop. One prototype can serve many followers, since each gets
    // its own copy.
    for (int32_t i = 0; i < Mission::kSlots && !prototype; ++i)
        if (m.m_pFollowerPrototypes[i] && m.m_FollowerLabels[i].Equals(label))
            prototype = m.m_pFollowerPrototypes[i];
    if (!prototype)
    {
        m.ReportError("CREATE_FOLLOWER: Follower not found.");
        return;
    }
    // A follower runs only in the level's manager, which also deletes it.
    PathfollowerManager* followers = kzGame::s_pPathFollowers;
    if (!followers)
        return;
    // The copy is made only after every check has passed, so none of the early returns above can
    // leak it.
    auto* follower = new Pathfollower(prototype);
    // A zero position means that none was given, and the copy keeps the place its constructor gave
    // it. A script therefore cannot ask for the exact origin.
    if (!IsZero(position))
        follower->SetPosition(position.x, position.y, position.z);
    followers->Add(follower);
    m.m_pFollowers[slot] = follower;
}

void CreatePeds(Mission& m)
{
    // The script gives the group first and the count second, while MarkForMission takes them the
    // other way round. Keep the swap when touching either side.
    const int32_t group = m.GetInt();
    const int32_t count = m.GetInt();
    if (PedManager* peds = kzGame::s_pPedManager)
        peds->MarkForMission(count, group);
}

void RemoveStatic(Mission& m)
{
    const int32_t slot = m.GetInt();
    if (!SlotInRange(slot))
        return;
    // The mission owns its statics, so it deletes them itself, and an empty slot is harmless
    // because deleting null does nothing. Clearing the pointer lets a later CREATE_STATIC use the
    // slot again.
    delete m.m_pStatics[slot];
    m.m_pStatics[slot] = nullptr;
}

void RemoveSpecialVolumes(Mission& m)
{
    const int32_t slot = m.GetInt();
    if (!SlotInRange(slot))
        return;
    delete m.m_pSpecialVolumes[slot];
    m.m_pSpecialVolumes[slot] = nullptr;
}

void RemoveFollower(Mission& m)
{
    const int32_t slot = m.GetInt();
    if (!SlotInRange(slot) || !m.m_pFollowers[slot])
        return;
    // The manager deletes the followers it holds, so deleting here as well would free one twice.
    // The direct delete is only for the case where no manager is left to do it.
    if (PathfollowerManager* followers = kzGame::s_pPathFollowers)
        followers->Remove(m.m_pFollowers[slot]);
    else
        delete m.m_pFollowers[slot];
    m.m_pFollowers[slot] = nullptr;
}

void RemoveDingable(Mission& m)
{
    const int32_t slot = m.GetInt();
    if (!SlotInRange(slot))
        return;
    MovableObjectManager* objects = kzGame::s_pMovableObjects;
    // The object may already be gone from the manager, for which the slot would hold a dangling
    // pointer. Contains is asked first, and the slot is emptied whatever the answer.
    if (m.m_pDingables[slot] && objects && objects->Contains(m.m_pDingables[slot]))
        objects->RemoveObject(m.m_pDingables[slot]);
    m.m_pDingables[slot] = nullptr;
}

// --- the player's car and the opponents ---------------------------------------------------------

void SetCar(Mission& m)
{
    const TString name = m.GetString();
    // The car counts as present when its name followed by "Descriptor.txt" is an asset. This is
    // tested before the hook and the search path change, so an unknown name leaves both as they
    // were.
    if (!g_pAssetMgr || !g_pAssetMgr->Exists((name + "Descriptor.txt").c_str()))
    {
        m.ReportError("TOKEN_SET_CAR: Car Doesnt exist.");
        return;
    }
    // The car's files are read at once: no loading screen steps while they are.
    void (*progress)() = TLex::s_ProgressHook;
    // The hook is saved, switched off and put back at the end. A return added between these points
    // would leave loading progress switched off for good.
    TLex::s_ProgressHook = nullptr;
    // The car's folder joins the search before the change of car, which needs to find its files
    // there.
    g_pAssetMgr->StartSearchingAt((TString("assets\\cars\\") + name).c_str(), true);
    // ChangePlayerCar may be unset. The command then only prints a note and the player keeps the
    // present car.
    if (kzGame::ChangePlayerCar)
        kzGame::ChangePlayerCar(name.c_str());
    else
        dbg_Printf("SET_CAR %s: the player's car cannot be changed in this build\n", name.c_str());
    TLex::s_ProgressHook = progress;
}

// A bad slot number and an empty slot both give null, so callers handle the two with a single
// test.
TAIOpponent* OpponentIn(const Mission& m, int32_t slot) { return SlotInRange(slot) ? m.m_pOpponents[slot] : nullptr; }

void CreateOpponent(Mission& m)
{
    RaceRoster* roster = kzGame::s_pRaceRoster;
    if (!roster)
        return;
    if (!PlayerCar())
    {
        m.ReportError("TOKEN_CREATE_OPPONENT: No player car found");
        return;
    }
    // The word after the slot selects one of two forms. Four reserved words act on an opponent
    // already in the slot, and anything else is taken as the name of a car to spawn.
    const int32_t slot = m.GetInt();
    const TString word = m.GetString();
    const bool stun = SameWord(word, "stun"), unstun = SameWord(word, "unstun");
    const bool cheatSpeed = SameWord(word, "maxCheatSpeed"), target = SameWord(word, "targetaicar");
    if (stun || unstun || cheatSpeed || target)
    {
        TAIOpponent* opponent = OpponentIn(m, slot);
        if (!opponent)
        {
            m.ReportError("TOKEN_CREATE_OPPONENT: Unable to set status of a car that does not exist.");
            return;
        }
        // A stun is a very long suspension rather than a separate state, which is why "unstun" has
        // only to call Resume.
        if (stun)
            opponent->SuspendFor(100000.0f);
        else if (unstun)
            opponent->Resume();
        else if (cheatSpeed)
        {
            // Only this form has a further operand. Zero, a negative number or the -1 of a failed
            // read leaves the speed alone, but the cap is lifted in every case.
            const float speed = m.GetFloat();
            if (speed > 0.0f)
                opponent->m_fCheatSpeed = speed;
            opponent->m_bCapCheatSpeed = 0;
        }
        else if (PlayerInfo* player = Player())
        {
            // Automatic targeting is turned off first, even when this opponent is already the
            // target, so that the script's choice can stand.
            player->m_bAutoTarget = 0;
            if (player->m_pTarget != opponent)
            {
                // The highlight calls take no argument and work on the current target, so the old
                // one must be unhighlighted before the pointer changes and the new one highlighted
                // after.
                player->UnhighlightTarget();
                player->m_pTarget = opponent;
                player->HighlightTarget();
            }
        }
        return;
    }

    const Vec3 position = m.GetPosition(m.m_PosRefs[Mission::POSREF_A]);
    float angle = m.GetFloat();
    const TString mode = m.GetString();
    CarInfo* car = nullptr;
    // A bad slot, an occupied slot, a missing database and an unknown name all leave car null and
    // end in the same error. The operands have been read by then, so the script goes on at its
    // next statement.
    if (SlotInRange(slot) && !m.m_pOpponents[slot] && g_pBleakDB)
    {
        car = g_pBleakDB->FindCar(word.c_str(), false);
        if (!car)
            car = g_pBleakDB->FindCar(word.c_str(), true);
    }
    if (!car)
    {
        m.ReportError("TOKEN_CREATE_OPPONENT: Unable to spawn car.");
        return;
    }
    float start[3] = {position.x, position.y, position.z};
    // Position and angle must both be zero for the roster to choose the start and write both
    // values. The origin with an angle of 90 is used as given.
    if (IsZero(position) && angle == 0.0f)
        roster->RandomPathStart(start, &angle);
    // The mode word becomes independent flags. RACE gives racer alone, KILLCHEAT gives attacker
    // and cheat, and COP gives cop, attacker and cheat. Any other word sets none, and the opponent
    // then gets no mode call.
    const bool racer = SameWord(mode, "RACE") || SameWord(mode, "RACECHEAT");
    const bool cop = SameWord(mode, "COP");
    const bool attacker = SameWord(mode, "KILL") || SameWord(mode, "KILLCHEAT") || cop;
    const bool cheat = SameWord(mode, "RACECHEAT") || SameWord(mode, "KILLCHEAT") || cop;
    TAIOpponent* opponent = roster->AddOpponent(car, start[0], start[1], start[2], angle, slot, cop, cheat ? 1 : 0);
    if (!opponent)
    {
        m.ReportError("TOKEN_CREATE_OPPONENT: Unable to spawn car.");
        return;
    }
    if (racer)
        opponent->SetRacerMode();
    else if (attacker)
        opponent->SetAttackMode();
    m.m_pOpponents[slot] = opponent;
    // Out of play until CREATE_OPPONENT_ADD brings it in.
    opponent->LeavePlay();
}

void AddOpponentToPlay(Mission& m)
{
    TAIOpponent* opponent = OpponentIn(m, m.GetInt());
    if (!opponent)
    {
        m.ReportError("TOKEN_CREATE_OPPONENT_ADD: Unable to spawn car.");
        return;
    }
    // The clock is static, so bringing one opponent into play restarts it for all of them.
    TAIOpponent::s_Clock = 0.0f;
    opponent->EnterPlay();
}

void SetOpponentStatus(Mission& m)
{
    const int32_t slot = m.GetInt();
    const TString mode = m.GetString();
    TAIOpponent* opponent = kzGame::s_pRaceRoster ? OpponentIn(m, slot) : nullptr;
    if (!opponent)
        return;
    // These comparisons are exact, case included, and know two words only: "race", "RACECHEAT" and
    // "COP" change nothing here. A missing opponent is passed over without an error.
    if (std::strcmp(mode.c_str(), "RACE") == 0)
        opponent->SetRacerMode();
    else if (std::strcmp(mode.c_str(), "KILL") == 0)
        opponent->SetAttackMode();
}

// --- power-ups --------------------------------------------------------------------------------------

void RemoveObjectiveMarkers(Mission& m, TRadar& radar)
{
    // Either marker may be missing when the pool ran dry; each one there goes back.
    for (TRadarMarker*& marker : m.m_pObjectiveMarkers)
        if (marker)
        {
            // The loop variable refers to the member itself, so the null below lands in the
            // mission. With a copy, the next call would hand back a marker that was already
            // returned.
            radar.RemoveMarker(marker);
            marker = nullptr;
        }
}

// The objective's two radar markers at the point: the icon of the kind and the ring round it.
void MarkObjective(Mission& m, TRadar& radar, int32_t icon, float size, const Vec3& at)
{
    // Both pointers are overwritten without a look at what they held, so RemoveObjectiveMarkers
    // has to run first or the old markers could no longer be taken down.
    const Vec3 direction{0.0f, 0.0f, -1.0f};
    m.m_pObjectiveMarkers[0] = radar.AddMarker(icon, size, 0xFFFFFFFFu, 0xFF00FF00u, at, direction, 2, 2);
    m.m_pObjectiveMarkers[1] = radar.AddMarker(15, size, 0x80FFFFFFu, 0xFF00FF00u, at, direction, 0, 0);
}

void CreatePowerup(Mission& m)
{
    PowerupManager* powerups = kzGame::s_pPowerups;
    int32_t type = 0;
    // The kind of the first token selects the form. A bare word is a key into the strings page and
    // leaves type at 0, a pure objective; a quoted string may name a power-up.
    if (TokenKind(m) == TLEX_WORD)
    {
        m.m_ObjectiveText = CutToDisplay(PageText(m, m.GetString()));
    }
    else
    {
        const TString text = m.GetString();
        // The text as written is the fallback. It stays when there is no power-up manager or the
        // type has no display name, so a quoted sentence can serve as an objective.
        m.m_ObjectiveText = CutToDisplay(text);
        if (powerups)
        {
            type = powerups->FindTypeByInternalName(text.c_str());
            const char* name = powerups->GetPowerupName(type);
            if (name && *name)
                m.m_ObjectiveText = CutToDisplay(TString(name));
        }
    }
    TString option;
    // The option is recognised only in quotes. Without one, the token is left for the position
    // that follows.
    if (TokenKind(m) == TLEX_STRING)
        option = m.GetString();
    const Vec3 position = m.GetPosition(m.m_PosRefs[Mission::POSREF_A]);

    TRadar* radar = kzGame::s_pRadar;
    // The list takes texts of two characters or more, while the marker below needs only one. A
    // single space therefore marks the point without adding a line to the list.
    if (!SameWord(option, "OBJECTIVE_OFF") && m.m_ObjectiveText.Length() > 1 && radar)
        radar->AddObjective(m.m_ObjectiveText.c_str());
    if (type == 0)
    {
        if (!radar)
            return;
        // The old markers go even when the new text is empty, so an empty objective clears the
        // radar and puts nothing back.
        RemoveObjectiveMarkers(m, *radar);
        if (!m.m_ObjectiveText.IsEmpty())
            MarkObjective(m, *radar, 11, 60.0f, position);
        return;
    }
    if (!powerups)
        return;
    // The power-up is placed with or without a radar; only the markers depend on one.
    powerups->AddPowerupAt(type, position.x, position.y, position.z);
    if (radar)
    {
        RemoveObjectiveMarkers(m, *radar);
        MarkObjective(m, *radar, 29, 30.0f, position);
    }
}

void MarkPowerup(Mission& m)
{
    const TString name = m.GetString();
    PowerupManager* powerups = kzGame::s_pPowerups;
    if (!powerups)
    {
        m.ReportError("MARK_POWERUP: PowerupManager not initialized..");
        return;
    }
    const int32_t type = powerups->FindTypeByInternalName(name.c_str());
    // Type 0 is the answer for an unknown name.
    if (type == 0)
    {
        m.ReportError("MARK_POWERUP: Powerup type not found.");
        return;
    }
    powerups->ShowTypeOnRadar(type);
}

void RemoveUsablePowerup(Mission& m)
{
    const TString name = m.GetString();
    // The count is optional, and any integer that follows the name is taken for it. Left out or 0,
    // it clears everything held of the type; a 2 takes away two.
    const int32_t count = TokenKind(m) == TLEX_INTEGER ? m.GetInt() : 0;
    PowerupManager* powerups = kzGame::s_pPowerups;
    if (!powerups)
    {
        m.ReportError("TOKEN_REMOVE_USABLE_POWERUP: PowerUpManager not found.");
        return;
    }
    // The type goes into the field the tests use for their operand, so this command overwrites
    // what an earlier test left there.
    m.m_nTestType = powerups->FindTypeByInternalName(name.c_str());
    if (count == 0)
        powerups->ClearHeld(m.m_nTestType);
    else
        powerups->ReduceHeld(m.m_nTestType, float(count));
}
}  // namespace

namespace mission
{
// True means that the id belongs to this group, not that the command succeeded: a command that
// reported an error or did nothing still yields true, which stops the search for another handler.
bool ExecuteObjectCommand(Mission& m, int32_t command)
{
    switch (command)
    {
    case Mission::TOKEN_CREATE_DINGABLE: CreateDingable(m); return true;
    case Mission::TOKEN_CREATE_STATIC: CreateStatic(m); return true;
    case Mission::TOKEN_CREATE_SV: CreateSpecialVolumes(m); return true;
    case Mission::TOKEN_SET_CAR: SetCar(m); return true;
    case Mission::TOKEN_CREATE_OPPONENT: CreateOpponent(m); return true;
    case Mission::TOKEN_CREATE_OPPONENT_ADD: AddOpponentToPlay(m); return true;
    case Mission::TOKEN_CREATE_POWERUP: CreatePowerup(m); return true;
    case Mission::TOKEN_MARK_POWERUP: MarkPowerup(m); return true;
    case Mission::TOKEN_CREATE_FOLLOWER: CreateFollower(m); return true;
    case Mission::TOKEN_CREATE_PEDS: CreatePeds(m); return true;
    case Mission::TOKEN_REMOVE_STATIC: RemoveStatic(m); return true;
    case Mission::TOKEN_REMOVE_SV: RemoveSpecialVolumes(m); return true;
    case Mission::TOKEN_REMOVE_FOLLOWER: RemoveFollower(m); return true;
    case Mission::TOKEN_REMOVE_DINGABLE: RemoveDingable(m); return true;
    case Mission::TOKEN_REMOVE_USABLE_POWERUP: RemoveUsablePowerup(m); return true;
    case Mission::TOKEN_SET_OPPONENT_STATUS: SetOpponentStatus(m); return true;
    case Mission::TOKEN_SET_DAMAGE_OWNER: m.m_nDamageOwner = m.GetInt(); return true;
    default: return false;
    }
}
}  // namespace mission

bool Mission::ExecuteCommand(int32_t command, float /*dt*/)
{
    // The groups are asked in turn and the first to know the id ends the chain, so a command runs
    // at most once. An id added to two groups would run only in the earlier one.
    return mission::ExecuteObjectCommand(*this, command) || mission::ExecuteWorldCommand(*this, command) ||
           mission::ExecuteRuleCommand(*this, command);
}
