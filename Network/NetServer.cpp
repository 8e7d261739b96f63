/*
 * Runs the server's side of a session: it takes in messages, checks them against their sender,
 * applies them to the server's own game and tells the other players. A player moves between three
 * lists: deferred, connected while waiting, and active while in play. Everything goes out through
 * the one shared packet, so each message must be filled and sent before the next is begun.
 * Dropping a player only queues its dpid; Update closes connections and frees records later,
 * outside message handling. Levels run from InitiateLevelInit through DoneLevelInit to NextLevel.
 */
#include "Network/NetServer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/ChatDisplay.h"
#include "Network/GameScript.h"
#include "Network/NetClient.h"
#include "Network/NetDiag.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "Network/NetPlayer.h"
#include "Network/Packet.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "effects/SpawnSparkles.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/props/AnimatedProp.h"
#include "library/props/AnimatedPropList.h"
#include "library/scene/THierarchy.h"
#include "library/tnet/TNet.h"
#include "rules/PowerupEffects.h"
#include "rules/PowerupManager.h"
#include "vehicles/CarDriver.h"
#include "vehicles/NetCarDriver.h"

namespace
{
NetPlayer* Net(const PlayerInfo* player)
{
    return player != nullptr ? player->m_pNetPlayer : nullptr;
}

// Zero stands for nobody: SendToPlayer sends nothing to it, and messages that name a missing
// target or culprit carry it. A null player or one without a network record is therefore accepted
// by the senders.
uint32_t DpidOf(const PlayerInfo* player)
{
    const NetPlayer* net = Net(player);
    return net != nullptr ? net->m_dpid : 0;
}

const char* NameOf(const PlayerInfo* player)
{
    return player != nullptr ? player->m_DriverName.c_str() : "";
}

float Now()
{
    return float(tmr_GetTime());
}

GameOptions* Options()
{
    return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
}

RaceInfo* SelectedRace()
{
    // The upper bound matters beyond a bad setting: the search for the next race answers with the
    // list's length when it finds none, and that index gives null here. SendGameInfo then sends an
    // empty race name.
    if (g_pBleakDB == nullptr || kzGame::s_iRaceIndex < 0 || kzGame::s_iRaceIndex >= g_pBleakDB->m_Races.Count())
        return nullptr;
    int32_t i = 0;
    for (void* item : g_pBleakDB->m_Races)
        if (i++ == kzGame::s_iRaceIndex)
            return static_cast<RaceInfo*>(item);
    return nullptr;
}

TrackInfo* SelectedTrack()
{
    // Same rule as for the race: an index outside the list means no track, and callers skip their
    // step.
    if (g_pBleakDB == nullptr || kzGame::s_iTrackIndex < 0 || kzGame::s_iTrackIndex >= g_pBleakDB->m_Tracks.Count())
        return nullptr;
    int32_t i = 0;
    for (void* item : g_pBleakDB->m_Tracks)
        if (i++ == kzGame::s_iTrackIndex)
            return static_cast<TrackInfo*>(item);
    return nullptr;
}

// The server's level is the one a client that has loaded plays in: in game or on its score sheet, but
// not on the last sheet of a level whose next one is already announced. A client that loads the next
// level within the second before the server starts it would otherwise be spawned into the old one,
// whose close takes its car, and play the next level with no car on the server.
bool InPlay()
{
    const int32_t state = kzGame::GetGameState();
    if (state == GAMESTATE_INGAME_SCORESHEET && kzGame::s_pNetGame != nullptr &&
        kzGame::s_pNetGame->m_bGoingToNextLevel != 0)
        return false;
    return state == GAMESTATE_INGAME || state == GAMESTATE_INGAME_SCORESHEET;
}

uint32_t OptionBits()
{
    return g_pNetManager != nullptr ? g_pNetManager->m_uGameOptionBits : 0;
}

constexpr uint32_t RANDOM_CAR_BITS = NET_RANDOM_FAST_CARS | NET_RANDOM_NOVELTY_CARS | NET_RANDOM_ANY_CARS;

// The car list's entry, or the default car for an index the list does not hold.
CarInfo* CarOrDefault(int32_t index)
{
    if (g_pBleakDB == nullptr)
        return nullptr;
    // A negative index means that no car was set and goes straight to the default car. The result
    // can still be null when there is no database or it has no default car, so callers test it.
    CarInfo* car = index >= 0 ? g_pBleakDB->GetCar(index) : nullptr;
    return car != nullptr ? car : g_pBleakDB->m_pDefaultCar;
}

bool BodyPosition(const PlayerInfo* player, Vec3* out)
{
    // When it returns false, `out` is left untouched.
    if (player == nullptr || player->m_pVehicle == nullptr || player->m_pVehicle->m_Car.m_pBody == nullptr)
        return false;
    *out = player->m_pVehicle->m_Car.m_pBody->m_pose.pos;
    return true;
}

// Adds only the record; the caller begins the packet. The order to spawn and the news of a spawn
// share this layout.
void WritePose(Packet& p, uint32_t dpid, const Vec3& position, const Quat& orientation)
{
    PlayerPoseRecord rec;
    rec.dpid = dpid;
    rec.position[0] = position.x;
    rec.position[1] = position.y;
    rec.position[2] = position.z;
    rec.orientation[0] = orientation.x;
    rec.orientation[1] = orientation.y;
    rec.orientation[2] = orientation.z;
    rec.orientation[3] = orientation.w;
    rec.Write(p);
}

// The lag measured for each player in play sets how far ahead its car is interpolated here.
void SetCarLags(const TPtrList& list)
{
    for (void* item : list)
    {
        auto* player = static_cast<PlayerInfo*>(item);
        const NetPlayer* net = Net(player);
        // A waiting player's lag is left alone, and the cast passes over a car that is not network
        // driven, as well as a player without one.
        if (net != nullptr && net->m_nActiveState == NETPLAYER_IN_PLAY)
            if (auto* car = dynamic_cast<NetCarDriver*>(player->m_pVehicle))
                car->m_Interp.SetLag(net->m_fLatency);
    }
}

// ForwardFilter is a static function handed to the transport and has no object of its own, so it
// reaches the server through this pointer.
NetServer* s_pServer = nullptr;
}  // namespace

NetServer* net_GetServer()
{
    return s_pServer;
}

// The filter is set here so that the transport asks this server before it passes one client's
// message on to another. The server's own player begins as joined, like everyone else, and comes
// into play only through SpawnPlayer.
NetServer::NetServer(uint32_t dpid) : m_Dpid(dpid)
{
    s_pServer = this;
    if (g_pNetManager != nullptr && g_pNetManager->GetTNet() != nullptr)
        g_pNetManager->GetTNet()->SetForwardFilter(&NetServer::ForwardFilter);
    if (PlayerInfo* local = AdoptLocalPlayer(dpid))
        local->m_pNetPlayer->m_nActiveState = NETPLAYER_JOINED;
}

NetServer::~NetServer()
{
    // The list holds void pointers, so each record is cast and deleted before the list is cleared.
    for (void* item : m_DeferredPlayers)
        delete static_cast<PlayerInfo*>(item);
    m_DeferredPlayers.Clear();
    FreeAllPlayers();
    if (g_pNetManager != nullptr && g_pNetManager->GetTNet() != nullptr)
        g_pNetManager->GetTNet()->SetForwardFilter(nullptr);
    // Cleared only if it still names this object, so a server made in the meantime stays
    // registered.
    if (s_pServer == this)
        s_pServer = nullptr;
}

// --- finding players ---------------------------------------------------------------------------------

PlayerInfo* NetServer::FindDeferredPlayer(uint32_t dpid) const
{
    for (void* item : m_DeferredPlayers)
        if (DpidOf(static_cast<PlayerInfo*>(item)) == dpid)
            return static_cast<PlayerInfo*>(item);
    return nullptr;
}

PlayerInfo* NetServer::FindSender(uint32_t dpid)
{
    // The deferred list is searched as well, so that a client held back is still recognised and
    // its messages are not logged as a stranger's.
    if (PlayerInfo* player = FindPlayerAnywhere(dpid))
        return player;
    return FindDeferredPlayer(dpid);
}

TPtrList* NetServer::ActiveList()
{
    return g_pBleakDB != nullptr ? &g_pBleakDB->m_Players : nullptr;
}

// --- sending -----------------------------------------------------------------------------------------

void NetServer::SendToPlayer(PlayerInfo* player, const uint8_t* data, uint32_t length, bool guaranteed)
{
    const uint32_t dpid = DpidOf(player);
    // Dpid 0 belongs to no player, so a null or half-built record ends here quietly.
    if (dpid == 0 || g_pNetManager == nullptr)
        return;
    g_pNetManager->Send(m_Dpid, dpid, data, length, guaranteed ? NET_SEND_GUARANTEED : 0);
}

void NetServer::SendToAllExcept(PlayerInfo* except, const uint8_t* data, uint32_t length, bool guaranteed)
{
    auto sendTo = [&](const TPtrList& list) {
        for (void* item : list)
        {
            auto* player = static_cast<PlayerInfo*>(item);
            const uint32_t dpid = DpidOf(player);
            // The server's own player is skipped in both lists. That shapes the senders below:
            // whatever an event does to the server's own game must be done by a direct call, since
            // its own broadcast never comes back. Deferred players are not reached either.
            if (player == except || dpid == 0 || dpid == m_Dpid)
                continue;
            SendToPlayer(player, data, length, guaranteed);
        }
    };
    if (const TPtrList* active = ActiveList())
        sendTo(*active);
    sendTo(m_ConnectedList);
}

void NetServer::SendToAll(const uint8_t* data, uint32_t length, bool guaranteed)
{
    SendToAllExcept(nullptr, data, length, guaranteed);
}

namespace
{
// Most senders only name a player: the packet is that dpid alone.
void BeginWithDpid(uint8_t type, uint32_t dpid)
{
    // Begins the shared packet anew, which discards anything unsent in it. Callers append their
    // fields after the dpid and send at once.
    g_OutPacket.Begin(type);
    g_OutPacket.WriteU32(dpid);
}
}  // namespace

void NetServer::SendGameClock(float value)
{
    // Goes out unguaranteed, as a clock value is worth nothing once it is late; the one-time
    // events below are guaranteed.
    g_OutPacket.Begin(NETMSG_GAME_CLOCK);
    g_OutPacket.WriteF32(value);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
}

void NetServer::SendGameClockTo(PlayerInfo* player, float value)
{
    g_OutPacket.Begin(NETMSG_GAME_CLOCK);
    g_OutPacket.WriteF32(value);
    SendToPlayer(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
}

void NetServer::SendGotNut(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_GOT_NUT, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendBlowUpTheNut(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_BLOW_UP_THE_NUT, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendBulldogsState(PlayerInfo* player, uint32_t event)
{
    BeginWithDpid(NETMSG_BULLDOGS_STATE, DpidOf(player));
    g_OutPacket.WriteU32(event);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendStartRace()
{
    g_OutPacket.Begin(NETMSG_START_RACE);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendStartRaceTo(PlayerInfo* player)
{
    g_OutPacket.Begin(NETMSG_START_RACE);
    SendToPlayer(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendCompletedAllLaps(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_COMPLETED_ALL_LAPS, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendFinalLap(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_FINAL_LAP, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendLapCompleted(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_LAP_COMPLETED, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendScore(PlayerInfo* player, int32_t points)
{
    BeginWithDpid(NETMSG_SCORE, DpidOf(player));
    // Points travel as 16 signed bits, so they have to lie within -32768 and 32767. A score of -5
    // goes out as 0xFFFB, and the narrowing through int16_t keeps that sign pattern.
    g_OutPacket.WriteU16(uint16_t(int16_t(points)));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendCheckpointPassed(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_CHECKPOINT_PASSED, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendWrongCheckpoint(PlayerInfo* player)
{
    // Carries no dpid, because only the player it concerns receives it.
    g_OutPacket.Begin(NETMSG_WRONG_CHECKPOINT);
    SendToPlayer(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendKnockedOut(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_KNOCKED_OUT, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendAssignTheFox(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_ASSIGN_THE_FOX, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendFoxIsTheWinner(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_FOX_IS_THE_WINNER, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendPlayerLeft(uint32_t dpid)
{
    BeginWithDpid(NETMSG_PLAYER_LEFT, dpid);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendPlayerState(PlayerInfo* player, uint8_t state)
{
    BeginWithDpid(NETMSG_PLAYER_STATE, DpidOf(player));
    g_OutPacket.WriteU8(state);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendUpdateGameParams(PlayerInfo* player)
{
    const uint8_t over = kzGame::s_pNetGame != nullptr ? kzGame::s_pNetGame->m_bGameOver : 0;
    g_OutPacket.Begin(NETMSG_UPDATE_GAME_PARAMS);
    g_OutPacket.WriteU8(over);
    SendToPlayer(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
    net_DiagPrintf(1, "SendUpdateGameParams AlreadyOver=%d", over);
}

void NetServer::SendRecover(PlayerInfo* player)
{
    // The server's game is told first and directly. The broadcast skips the server itself, and
    // HandlePacket ignores a recover message that comes from the server's own dpid, so the
    // recovery counts once.
    if (kzGame::s_pNetGame != nullptr)
        kzGame::s_pNetGame->PlayerRecovers(player);
    BeginWithDpid(NETMSG_RECOVER, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendGoActive()
{
    g_OutPacket.Begin(NETMSG_GO_ACTIVE);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendGoActiveTo(PlayerInfo* player)
{
    g_OutPacket.Begin(NETMSG_GO_ACTIVE);
    SendToPlayer(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

// --- the node's operations -------------------------------------------------------------------------

void NetServer::SendGotPowerup(PlayerInfo* player, int32_t type, const Vec3& position)
{
    BeginWithDpid(NETMSG_GOT_POWERUP, DpidOf(player));
    g_OutPacket.WriteU32(uint32_t(type));
    g_OutPacket.WriteF32(position.x);
    g_OutPacket.WriteF32(position.y);
    g_OutPacket.WriteF32(position.z);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

// The nine values are three vectors in a row. The server fires its own mortar and then tells the
// clients, both for its own player and for a client's shot passed on by RecvPowerupEvent. The
// packet is begun only after the local shot, so nothing that shot might send can overwrite it.
void NetServer::SendShootSlaughterMortar(uint16_t /*id*/, PlayerInfo* player, const float values[9])
{
    // The server's own mortar is its object; the clients' copies carry no id.
    ShootSlaughterMortar(player, Vec3{values[0], values[1], values[2]}, Vec3{values[3], values[4], values[5]},
                         Vec3{values[6], values[7], values[8]});
    BeginWithDpid(NETMSG_SHOOT_SLAUGHTER_MORTAR, DpidOf(player));
    g_OutPacket.WriteU16(0);
    for (int32_t i = 0; i < 9; ++i)
        g_OutPacket.WriteF32(values[i]);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendExcretion(PlayerInfo* player, const float values[6], uint8_t kind)
{
    // Carried out on the server first, then announced. The message to the clients has a 16-bit id
    // between the dpid and the floats that the clients' own message lacks, so the two directions
    // differ in length: 31 bytes of payload out, 29 in.
    DropExcretion(player, Vec3{values[0], values[1], values[2]}, Vec3{values[3], values[4], values[5]}, kind);
    BeginWithDpid(NETMSG_EXCRETION, DpidOf(player));
    // The dropped object has no network id of its own here: the clients make theirs.
    g_OutPacket.WriteU16(0);
    for (int32_t i = 0; i < 6; ++i)
        g_OutPacket.WriteF32(values[i]);
    g_OutPacket.WriteU8(kind);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
    net_DiagPrintf(2, "SendExcretion");
}

void NetServer::SendPowerupStateChange(PlayerInfo* player, int32_t type, int32_t on)
{
    BeginWithDpid(NETMSG_POWERUP_STATE_CHANGE, DpidOf(player));
    g_OutPacket.WriteU8(uint8_t(type));
    // Any value other than 1 is sent as off, so receivers that accept only 0 and 1 never see
    // anything else.
    g_OutPacket.WriteU8(on == 1 ? 1 : 0);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::NotifyMobEvent(MovableObject* object, int32_t event)
{
    switch (event)
    {
    case MOB_EVENT_FORGET:
        // An object that is going away must leave the table, or a slot would keep a pointer to it
        // until the next update.
        RemoveMob(object);
        return;
    case MOB_EVENT_STOPPED:
    {
        net_DiagPrintf(2, "MOB_STOPPED_MOVING");
        if (object == nullptr || object->m_pBody == nullptr)
            return;
        MobUpdateRecord rec;
        // Object ids take 16 bits on the wire, here and in the list for joining players, so both
        // name an object alike.
        rec.objectId = int16_t(object->m_iSerial);
        const Vec3 p = object->m_pBody->m_pose.pos;
        const Vec3 w = object->GetAngularVelocity();
        rec.position[0] = p.x;
        rec.position[1] = p.y;
        rec.position[2] = p.z;
        rec.motion[0] = w.x;
        rec.motion[1] = w.y;
        rec.motion[2] = w.z;
        g_OutPacket.Begin(NETMSG_MOB_UPDATE);
        rec.WriteStopped(g_OutPacket);
        SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
        return;
    }
    case MOB_EVENT_MOVING:
    case MOB_EVENT_MOVED:
        // Serial 0 is not tracked. The search keeps an object that reports several times within
        // one update in a single slot, and when the table is full the object is left out. Update
        // empties the table each time, so the object gets a new chance with its next report.
        if (object == nullptr || object->m_iSerial == 0)
            return;
        for (int32_t i = 0; i < m_nMoving; ++i)
            if (m_pMoving[i] == object)
                return;
        if (m_nMoving < NETSERVER_MAX_MOVING)
            m_pMoving[m_nMoving++] = object;
        return;
    default:
        dbg_ThrowError("Network\\net_server(1131): unknown movable object event %d", event);
    }
}

void NetServer::SendMobBlown(MovableObject* object)
{
    if (object == nullptr)
        return;
    // Guaranteed, unlike the message for a stopped object, because this one is sent once and
    // nothing repeats it. An object without a body is still announced, with the record's initial
    // position. Afterwards its slot is cleared.
    MobUpdateRecord rec;
    rec.objectId = int16_t(object->m_iSerial);
    if (object->m_pBody != nullptr)
    {
        const Vec3 p = object->m_pBody->m_pose.pos;
        rec.position[0] = p.x;
        rec.position[1] = p.y;
        rec.position[2] = p.z;
    }
    g_OutPacket.Begin(NETMSG_MOB_UPDATE);
    rec.WriteBlown(g_OutPacket);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
    RemoveMob(object);
}

void NetServer::RemoveMob(MovableObject* object)
{
    // Slots are set to null and not closed up, so m_nMoving and the places of the other objects
    // stay valid for a loop in progress. Code that walks the table has to expect null entries.
    for (int32_t i = 0; i < m_nMoving; ++i)
        if (m_pMoving[i] == object)
            m_pMoving[i] = nullptr;
}

void NetServer::SendRepulsification(PlayerInfo* player)
{
    BeginWithDpid(NETMSG_REPULSIFICATION, DpidOf(player));
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendThrowPowerup(PlayerInfo* player, uint32_t kind)
{
    // The server picks the target, for its own player and for a client's request alike, and sends
    // it along, so every machine throws at the same one. Without a target its dpid goes out as 0.
    // The packet is sent before the throw is carried out here, so the throw may reuse it.
    PlayerInfo* target = FindThrowTarget(player);
    BeginWithDpid(NETMSG_THROW_POWERUP, DpidOf(player));
    g_OutPacket.WriteU32(DpidOf(target));
    g_OutPacket.WriteU32(kind);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
    ThrowPowerup(player, target, int32_t(kind));
}

void NetServer::SendBodyChange(THierarchy* hierarchy, uint16_t change)
{
    PlayerInfo* player = g_pBleakDB != nullptr ? g_pBleakDB->FindPlayerByHierarchy(hierarchy) : nullptr;
    const NetPlayer* net = Net(player);
    // A player whose body syncing is off gets no body messages. Spawn turns it off on a client
    // when the server imposes a car but no valid index for it is known.
    if (net == nullptr || !net->m_bBodySync)
        return;
    BeginWithDpid(NETMSG_BODY_CHANGE, net->m_dpid);
    g_OutPacket.WriteU16(change);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendSplitState(CarDriver* car, uint8_t axis)
{
    PlayerInfo* player = g_pBleakDB != nullptr ? g_pBleakDB->FindPlayerByCar(car) : nullptr;
    // The car alone is known here, so its owner is looked up; a car that belongs to no network
    // player is not announced.
    if (Net(player) == nullptr)
        return;
    BeginWithDpid(NETMSG_SPLIT_STATE, DpidOf(player));
    g_OutPacket.WriteU8(axis);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendPivotChange(CarDriver* car, uint8_t kind, const float values[7])
{
    PlayerInfo* player = g_pBleakDB != nullptr ? g_pBleakDB->FindPlayerByCar(car) : nullptr;
    if (Net(player) == nullptr)
        return;
    BeginWithDpid(NETMSG_PIVOT_CHANGE, DpidOf(player));
    g_OutPacket.WriteU8(kind);
    for (int32_t i = 0; i < 7; ++i)
        g_OutPacket.WriteF32(values[i]);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendPlayerName(const char* name)
{
    if (name == nullptr)
        return;
    if (GameOptions* options = Options())
    {
        // Stored in the options as well as in the record, since InitiateLevelInit copies the
        // option back into the record at each level; a name set only in the record would be lost
        // there.
        options->m_NetPlayerName = name;
        options->Save();
    }
    PlayerInfo* local = GetLocalPlayer();
    if (local != nullptr)
        local->m_DriverName = name;
    BeginWithDpid(NETMSG_PLAYER_NAME, m_Dpid);
    g_OutPacket.WriteString(name);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendCarDamage(CarDriver* car, const int32_t levels[NET_DAMAGE_LEVELS])
{
    PlayerInfo* player = g_pBleakDB != nullptr ? g_pBleakDB->FindPlayerByCar(car) : nullptr;
    if (Net(player) == nullptr)
        return;
    BeginWithDpid(NETMSG_CAR_DAMAGE, DpidOf(player));
    for (int32_t i = 0; i < NET_DAMAGE_LEVELS; ++i)
        g_OutPacket.WriteU8(uint8_t(levels[i]));
    // The owner is left out, as each client reports the damage of its own car. One byte per level
    // is enough for small values; a receiver that reads it as signed gets -1 back from 0xFF.
    SendToAllExcept(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
}

void NetServer::SendDataRate()
{
    const GameOptions* options = Options();
    // Without options the message says falloff 1 and no limit, the same values a new NetPlayer
    // starts with.
    const float falloff = options != nullptr ? options->m_fNetDataRateFalloff : 1.0f;
    const float rate = options != nullptr ? options->m_fNetMaxDataRate : NET_NO_DATA_RATE;
    BeginWithDpid(NETMSG_DATA_RATE, m_Dpid);
    g_OutPacket.WriteF32(falloff);
    g_OutPacket.WriteF32(rate);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::SendLocalCarState()
{
    if (PlayerInfo* local = GetLocalPlayer(); local != nullptr && local->m_pNetPlayer != nullptr)
        local->m_pNetPlayer->SendLocalCarStatePeers(this);
}

// --- receiving -------------------------------------------------------------------------------------

void NetServer::HandleMessage(uint32_t fromId, uint32_t /*toId*/, const uint8_t* data, uint32_t size, intptr_t extra)
{
    // Dpid 0 marks the transport's own notices, which have no player behind them and must be
    // handled before the sender is looked up.
    if (fromId == 0)
    {
        HandleSystemMessage(data, size, extra);
        return;
    }
    PlayerInfo* sender = FindSender(fromId);
    if (sender == nullptr)
    {
        net_DiagPrintf(1, "recved pkt from unknown player 0x%08lx", static_cast<unsigned long>(fromId));
        return;
    }
    // A player already being dropped is heard no more.
    for (int32_t i = 0; i < m_nDisconnectQueue; ++i)
        if (m_DisconnectQueue[i] == fromId)
            return;
    // Need, IsOwn and DropHostilePlayer go by these two members, so they are valid only while this
    // message is walked and are reset afterwards. Once the flag is set, HandlePacket ignores the
    // remaining packets of the same message.
    m_pSender = sender;
    m_bSenderDropped = false;
    const WalkResult walk = net_WalkMessage(data, size, fromId, *this, m_iLastPacketType);
    // Our own clients never send a broken header: whoever does is not playing the game.
    if (walk != WalkResult::Complete && !m_bSenderDropped)
        DropHostilePlayer(fromId, "malformed message");
    m_pSender = nullptr;
    m_bSenderDropped = false;
}

void NetServer::HandleSystemMessage(const uint8_t* data, uint32_t size, intptr_t extra)
{
    if (data == nullptr || size < 4)
        return;
    uint32_t kind = 0;
    // Copied and not read through a cast pointer, because the bytes need not be aligned for a
    // 32-bit value. What `extra` means depends on the kind: a dpid for players coming and going, a
    // pointer for chat.
    std::memcpy(&kind, data, 4);
    switch (kind)
    {
    case NET_SYS_CREATE_PLAYER:
        CreatePlayer(uint32_t(extra));
        break;
    case NET_SYS_DESTROY_PLAYER:
        // Only queued: this runs inside the transport's receiving, and the record must outlive any
        // loop that still uses it. Update does the destroying.
        QueueDrop(uint32_t(extra));
        break;
    case NET_SYS_CHAT:
    {
        const auto* chat = reinterpret_cast<const TNetChat*>(extra);
        if (chat == nullptr || chat->text == nullptr)
            break;
        if (kzGame::s_pChatDisplay != nullptr)
            kzGame::s_pChatDisplay->AddLine(chat->text);
        // Clients of a client-server session hear only the server: it says their chat again.
        if (g_pNetManager != nullptr && g_pNetManager->IsClientServerSession())
        {
            // The text is printed through "%s", so a percent sign typed in the chat is not taken
            // as a format, and the copy is cut to the buffer and always terminated.
            std::snprintf(m_ChatRelay, sizeof(m_ChatRelay), "%s", chat->text);
            g_pNetManager->SendChatMessage(m_ChatRelay);
        }
        break;
    }
    default:
        break;
    }
}

bool NetServer::CheckGuaranteed(PacketReader& reader, uint32_t sender)
{
    // Once its sender is dropped, a packet is not put to the base class's check at all;
    // HandlePacket ignores it anyway.
    if (m_bSenderDropped)
        return true;
    return NetNode::CheckGuaranteed(reader, sender);
}

void NetServer::QueueDrop(uint32_t dpid)
{
    // One player can be reported more than once before the next update, for example by a drop here
    // and by the transport's notice of the closed connection. Each dpid is queued once, so its
    // record is destroyed once per round.
    for (int32_t i = 0; i < m_nDropQueue; ++i)
        if (m_DropQueue[i] == dpid)
            return;
    if (m_nDropQueue < DROP_QUEUE_SIZE)
        m_DropQueue[m_nDropQueue++] = dpid;
    else
        net_DiagPrintf(0, "drop queue full: 0x%08lx left for the transport's notice", static_cast<unsigned long>(dpid));
}

void NetServer::DropHostilePlayer(uint32_t dpid, const char* why)
{
    // The flag is set before the test for repeats, so the rest of the current message is skipped
    // even if the player was queued earlier. The null test is needed because the filter can call
    // this while no message is being handled.
    if (m_pSender != nullptr && DpidOf(m_pSender) == dpid)
        m_bSenderDropped = true;
    // Once is enough: its further messages until the next update are skipped unlogged.
    for (int32_t i = 0; i < m_nDisconnectQueue; ++i)
        if (m_DisconnectQueue[i] == dpid)
            return;
    net_DiagPrintf(0, "dropping 0x%08lx: %s", static_cast<unsigned long>(dpid), why);
    dbg_Printf("NetServer: dropping 0x%08lx: %s\n", static_cast<unsigned long>(dpid), why);
    // Two queues do two jobs: this one leads to the record being destroyed, the one below to the
    // connection being closed.
    QueueDrop(dpid);
    // The connection is closed at the next update, outside the transport's own receive loop that
    // this runs in.
    if (m_nDisconnectQueue < DROP_QUEUE_SIZE)
        m_DisconnectQueue[m_nDisconnectQueue++] = dpid;
}

void NetServer::OnResendFailed(uint32_t requester)
{
    // The missing message can no longer be supplied, so this client's guaranteed stream would stay
    // broken; dropping it ends the wait.
    DropHostilePlayer(requester, "a resend it asked for is no longer kept");
}

bool NetServer::ForwardFilter(uint32_t from, uint32_t /*to*/, const uint8_t* data, size_t size)
{
    // The size is compared at full width before it is narrowed to 32 bits; in the other order a
    // huge size could shrink to a small one and pass. True lets the transport forward the message.
    if (size <= PACKET_MAX_MESSAGE && net_IsRelayableMessage(data, uint32_t(size)))
        return true;
    // Our clients send each other nothing else: whoever does is not playing the game.
    if (s_pServer != nullptr)
        s_pServer->DropHostilePlayer(from, "a message for other clients that is not a car state or ping");
    return false;
}

namespace
{
bool ReadFloats(PacketReader& r, float* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        // Checked float by float, so a short packet ends the loop before anything is read past its
        // end. On false part of `out` may be unset, and callers must not use it; they drop the
        // sender.
        if (r.RemainingInPacket() < 4)
            return false;
        out[i] = r.ReadF32();
    }
    return net_AreSaneFloats(out, count);
}
}  // namespace

bool NetServer::Need(const PacketReader& r, uint32_t bytes)
{
    // Measures what is left in this one packet, not in the whole message, so a short packet cannot
    // borrow bytes from the next. On false the sender is already dropped and the caller only has
    // to return.
    if (r.RemainingInPacket() >= bytes)
        return true;
    // A field the packet does not hold: the sender built it wrong, on purpose or by fault.
    DropHostilePlayer(DpidOf(m_pSender), "short packet");
    return false;
}

bool NetServer::IsOwn(uint32_t dpid)
{
    // A payload dpid that acts on a player must be the sender's own.
    if (dpid == DpidOf(m_pSender))
        return true;
    DropHostilePlayer(DpidOf(m_pSender), "packet names another player");
    return false;
}

void NetServer::HandlePacket(PacketReader& r, uint32_t senderDpid)
{
    // The sender found by HandleMessage is used when there is one; the lookup serves calls from
    // outside a message walk. Who a packet is about comes from the transport's sender dpid, and
    // ids inside the payload are either ignored or compared with it.
    PlayerInfo* sender = m_pSender != nullptr ? m_pSender : FindSender(senderDpid);
    if (sender == nullptr || m_bSenderDropped)
        return;
    NetPlayer* net = Net(sender);
    const bool fromSelf = senderDpid == m_Dpid;
    const uint8_t type = r.GetType();

    switch (type)
    {
    case NETMSG_PLAYER_INFO:
        RecvPlayerInfo(r, sender);
        return;
    case NETMSG_CAR_STATE:
    {
        // Read only to move past it. The state is applied to the sender's own car, so a wrong id
        // here cannot move another player's.
        r.ReadId();
        CarStateBlock block;
        if (!block.Read(r))
        {
            DropHostilePlayer(senderDpid, "bad car state");
            return;
        }
        // The newest state goes to the sender's car; without a car there is nothing to keep it for.
        if (auto* car = dynamic_cast<NetCarDriver*>(sender->m_pVehicle))
            car->TakeState(block, NETCAR_PACKET_CAR_STATE);
        // Only in a client-server session do clients depend on the server for each other's states;
        // otherwise they exchange them directly.
        if (g_pNetManager != nullptr && g_pNetManager->IsClientServerSession())
            RelayCarState(sender, block);
        return;
    }
    case NETMSG_GOT_POWERUP:
        RecvPowerupEvent(r, sender);
        return;
    case NETMSG_SHOOT_SLAUGHTER_MORTAR:
        RecvPowerupEvent(r, sender);
        return;
    case NETMSG_EXCRETION:
        RecvPowerupEvent(r, sender);
        return;
    case NETMSG_PING:
    {
        const float t = r.ReadF32();
        g_OutPacket.Begin(NETMSG_PING_REPLY);
        // The time goes back exactly as it came, as only the clock of the player who sent it can
        // make sense of it.
        g_OutPacket.WriteF32(t);
        SendToPlayer(sender, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
        return;
    }
    case NETMSG_PING_REPLY:
    {
        if (!Need(r, 4))
            return;
        const float t = r.ReadF32();
        if (!std::isfinite(t))
        {
            DropHostilePlayer(senderDpid, "bad ping reply");
            return;
        }
        // The echoed time is the server's own clock reading from the ping in Update, so the
        // difference is a true round trip on one clock. The table goes out in answer to the reply,
        // which gives each client fresh values once per ping round.
        if (net != nullptr)
            net->UpdateLatency(t, Now());
        if (g_pNetManager != nullptr && g_pNetManager->IsClientServerSession())
            SendPingTable(sender);
        return;
    }
    case NETMSG_PLAYER_NAME:
    {
        // Four bytes of dpid and at least the string's end.
        if (!Need(r, 5))
            return;
        const uint32_t dpid = r.ReadId();
        if (!IsOwn(dpid))
            return;
        char name[NET_NAME_MAX + 1];
        net_CopyName(name, r.ReadString());
        char line[2 * NET_NAME_MAX + 32];
        // Built before the name is replaced, because it quotes the old one. The fixed text takes
        // 21 characters, so the 32 spare bytes hold it together with the terminator.
        std::snprintf(line, sizeof(line), "'%s' changed name to '%s'", NameOf(sender), name);
        if (kzGame::s_pChatDisplay != nullptr)
            kzGame::s_pChatDisplay->AddLine(line);
        net_DiagPrintf(1, "%s", line);
        sender->m_DriverName = name;
        BeginWithDpid(NETMSG_PLAYER_NAME, dpid);
        g_OutPacket.WriteString(name);
        SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
        return;
    }
    case NETMSG_RECOVER:
        // The server's own player was already handled in SendRecover; counting the message as well
        // would tell the game twice.
        if (!fromSelf && kzGame::s_pNetGame != nullptr)
            kzGame::s_pNetGame->PlayerRecovers(sender);
        return;
    case NETMSG_PLAYER_LEFT:
        r.ReadId();
        return;
    case NETMSG_CAR_CONTROLS:
    case NETMSG_SPARE_STATE:
        // Accepted for compatibility; nothing in this program sends them.
        return;
    case NETMSG_DONE_LEVEL_INIT:
        net_DiagPrintf(1, "RecvDoneLevelInit from '%s' (0x%08lx)", NameOf(sender), static_cast<unsigned long>(senderDpid));
        // A client that finishes loading while the level runs goes in at once: told to go active,
        // spawned, then given the movable objects. If the server is not there yet, the client is
        // only marked ready, and DoneLevelInit spawns it with the others.
        if (InPlay())
        {
            SendGoActiveTo(sender);
            SendSpawnPlayer(sender);
            SetupClientsMovableList(sender);
        }
        else if (net != nullptr)
        {
            net->m_bReady = 1;
        }
        return;
    case NETMSG_CAR_TO_CAR_COLLISION:
    {
        if (!Need(r, 8))
            return;
        const uint32_t a = r.ReadId();
        const uint32_t b = r.ReadId();
        // The sender must be one of the two cars: player 5 may report 5 with 9, but a report of 8
        // with 9 gets it dropped. Both also have to be in play, else the report is ignored without
        // blame, since one may have left play while it travelled.
        if (a != senderDpid && b != senderDpid)
        {
            DropHostilePlayer(senderDpid, "collision between two other players");
            return;
        }
        PlayerInfo* pa = FindActivePlayer(a);
        PlayerInfo* pb = FindActivePlayer(b);
        if (pa != nullptr && pb != nullptr && kzGame::s_pNetGame != nullptr)
            kzGame::s_pNetGame->CarToCarCollision(pa->m_pVehicle, pb->m_pVehicle);
        return;
    }
    case NETMSG_SYNC:
        if (net != nullptr)
            net->m_nSync = r.ReadU8();
        return;
    case NETMSG_RESPAWN_REQUEST:
        SendSpawnPlayer(sender);
        return;
    case NETMSG_WASTE_REQUEST:
    case NETMSG_WASTED_BY:
        RecvWasteRequest(r, sender);
        return;
    case NETMSG_PLAYER_JUST_SPAWNED:
    {
        PlayerPoseRecord rec;
        if (!rec.Read(r))
        {
            DropHostilePlayer(senderDpid, "bad spawn pose");
            return;
        }
        if (!IsOwn(rec.dpid))
            return;
        net_DiagPrintf(1, "RecvPlayerJustSpawned for '%s' (0x%08lx)", NameOf(sender), static_cast<unsigned long>(rec.dpid));
        g_OutPacket.Begin(NETMSG_PLAYER_JUST_SPAWNED);
        rec.Write(g_OutPacket);
        // Passed on to everybody, the sender included. This is how the other clients learn of a
        // remote player's spawn: SendSpawnPlayer tells only the player concerned, and its answer
        // comes through here.
        SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
        return;
    }
    case NETMSG_POWERUP_STATE_CHANGE:
        RecvPowerupEvent(r, sender);
        return;
    case NETMSG_REPULSIFICATION:
        RecvPowerupEvent(r, sender);
        return;
    case NETMSG_THROW_POWERUP_REQUEST:
        RecvPowerupEvent(r, sender);
        return;
    case NETMSG_BODY_CHANGE:
        RecvBodyEvent(r, sender);
        return;
    case NETMSG_SPLIT_STATE:
        RecvBodyEvent(r, sender);
        return;
    case NETMSG_PIVOT_CHANGE:
        RecvBodyEvent(r, sender);
        return;
    case NETMSG_CAR_DAMAGE:
        RecvBodyEvent(r, sender);
        return;
    case NETMSG_CONFIRM_LOCAL_PHYSICS:
        net_DiagPrintf(1, "RecvConfirmLocalPhysicsOn CANCEL");
        return;
    case NETMSG_PLAYER_STATE:
    {
        if (!Need(r, 5))
            return;
        const uint32_t dpid = r.ReadId();
        const uint8_t state = r.ReadU8();
        if (!IsOwn(dpid))
            return;
        if (net != nullptr)
            net->SetState(state);
        return;
    }
    case NETMSG_RESEND_REQUEST:
        RecvResendRequest(r, senderDpid);
        return;
    case NETMSG_GUARANTEED_PROBE:
        return;
    case NETMSG_DATA_RATE:
    {
        if (!Need(r, 8))
            return;
        const float falloff = r.ReadF32();
        const float rate = r.ReadF32();
        // Stored first, because the check that the values are usable is part of storing; only
        // accepted rates are passed on. The client's message has no dpid, so the server adds the
        // sender's, and the sender itself gets no copy.
        if (net == nullptr || !net->SetDataRates(falloff, rate))
        {
            DropHostilePlayer(senderDpid, "bad data rate");
            return;
        }
        BeginWithDpid(NETMSG_DATA_RATE, senderDpid);
        g_OutPacket.WriteF32(falloff);
        g_OutPacket.WriteF32(rate);
        SendToAllExcept(sender, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
        return;
    }
    default:
        net_DiagPrintf(1, "recv unknown pkt type %d", int(type));
        return;
    }
}

void NetServer::RecvPlayerInfo(PacketReader& r, PlayerInfo* sender)
{
    const uint32_t senderDpid = DpidOf(sender);
    NetPlayer* net = Net(sender);
    switch (r.GetType())
    {
    case NETMSG_PLAYER_INFO:
    {
        PlayerInfoRecord rec;
        if (!rec.Read(r))
        {
            DropHostilePlayer(senderDpid, "bad player info");
            return;
        }
        net_DiagPrintf(1, "RecvPlayerInfo from '%s' (0x%08lx)", NameOf(sender), static_cast<unsigned long>(senderDpid));
        // A record that carries the server's own dpid changes nothing, but the replies below still
        // go out. Any other has to be the sender's own.
        if (rec.dpid != m_Dpid)
        {
            if (!IsOwn(rec.dpid))
                return;
            if (std::strcmp(rec.name, sender->m_DriverName.c_str()) != 0)
            {
                net_DiagPrintf(1, "'%s' changed name to '%s'", NameOf(sender), rec.name);
                sender->m_DriverName = rec.name;
            }
            const CarInfo* current = sender->m_pCarInfo;
            if (current == nullptr || std::strcmp(current->m_Name.c_str(), rec.carName) != 0)
            {
                // The car's info and name are always changed as a pair. A car this server does not
                // know is replaced by the default one, and the broadcast below then names that
                // car, so all machines agree on it.
                const int32_t index = g_pBleakDB != nullptr ? g_pBleakDB->GetCarIndex(rec.carName) : -1;
                if (index >= 0)
                {
                    net_DiagPrintf(1, "'%s' changed car to '%s'", NameOf(sender), rec.carName);
                    sender->m_pCarInfo = g_pBleakDB->GetCar(index);
                    sender->m_CarName = rec.carName;
                }
                else
                {
                    net_DiagPrintf(1, "unknown car '%s'  - loaded default car instead", rec.carName);
                    if (g_pBleakDB != nullptr && g_pBleakDB->m_pDefaultCar != nullptr)
                    {
                        sender->m_pCarInfo = g_pBleakDB->m_pDefaultCar;
                        sender->m_CarName = g_pBleakDB->m_pDefaultCar->m_Name;
                    }
                    if (net != nullptr)
                        net->m_bBodySync = 1;
                }
            }
            if (net != nullptr)
                net->SetDataRates(rec.dataRateFalloff, rec.maxDataRate);
        }
        // The order is what the client needs to load: the game's settings, the players already
        // here, then the order to load. The settings carry the option bits that tell whether the
        // level message holds a car name. The broadcast also reaches the newcomer, so it learns
        // the car the server settled on.
        SendGameInfo(sender);
        SendExistingPlayerInfo(sender);
        BroadcastPlayerInfo(sender);
        SendLevelInit(sender);
        if (net != nullptr)
            net->m_nActiveState = NETPLAYER_JOINED;
        return;
    }
    default:
        return;
    }
}

void NetServer::RecvPowerupEvent(PacketReader& r, PlayerInfo* sender)
{
    // Each case follows the same steps: check the length, read past the payload's dpid, check the
    // values, then apply the event to the transport's sender and announce it. Values out of range
    // get the sender dropped, while an event that merely comes at the wrong time is ignored.
    const uint32_t senderDpid = DpidOf(sender);
    const bool fromSelf = senderDpid == m_Dpid;
    switch (r.GetType())
    {
    case NETMSG_GOT_POWERUP:
    {
        // Dpid, kind and three floats: 4 + 4 + 12 bytes.
        if (!Need(r, 20))
            return;
        r.ReadId();
        const uint32_t kind = r.ReadU32();
        float pos[3];
        if (!ReadFloats(r, pos, 3) || !net_IsPowerupType(kind))
        {
            DropHostilePlayer(senderDpid, "bad power-up pickup");
            return;
        }
        // The server's own event is not applied or broadcast a second time from here.
        if (fromSelf)
            return;
        if (kzGame::s_pPowerups != nullptr)
            kzGame::s_pPowerups->PlayerGotPowerup(sender, int32_t(kind), pos[0], pos[1], pos[2]);
        net_DiagPrintf(1, "'%s' (0x%08lx) got powerup %ld at %.f,%.f,%.f", NameOf(sender),
                       static_cast<unsigned long>(senderDpid), static_cast<long>(kind), pos[0], pos[1], pos[2]);
        SendGotPowerup(sender, int32_t(kind), Vec3{pos[0], pos[1], pos[2]});
        return;
    }
    case NETMSG_SHOOT_SLAUGHTER_MORTAR:
    {
        // Covers only the dpid and the id; ReadFloats checks the room for the nine floats itself.
        if (!Need(r, 6))
            return;
        r.ReadId();
        const uint16_t id = r.ReadU16();
        float values[9];
        if (!ReadFloats(r, values, 9))
        {
            DropHostilePlayer(senderDpid, "bad mortar shot");
            return;
        }
        // Not grounds for a drop: a shot can still be on its way when the server takes its player
        // out of play.
        if (FindActivePlayer(senderDpid) == nullptr)
        {
            net_DiagPrintf(1, "RecvShootSlaughterMortar for inactive player '%s' 0x%08lx", NameOf(sender),
                           static_cast<unsigned long>(senderDpid));
            return;
        }
        SendShootSlaughterMortar(id, sender, values);
        return;
    }
    case NETMSG_EXCRETION:
    {
        if (!Need(r, 4 + 24 + 1))
            return;
        r.ReadId();
        float values[6];
        const bool sane = ReadFloats(r, values, 6);
        // May be read before `sane` is looked at, because the length check above already covers
        // all 29 bytes, this one included.
        const uint8_t kind = r.ReadU8();
        if (!sane || kind > 3)
        {
            DropHostilePlayer(senderDpid, "bad dropping");
            return;
        }
        if (FindActivePlayer(senderDpid) == nullptr)
        {
            net_DiagPrintf(1, "RecvExcretion for inactive player '%s' 0x%08lx", NameOf(sender),
                           static_cast<unsigned long>(senderDpid));
            return;
        }
        SendExcretion(sender, values, kind);
        return;
    }
    case NETMSG_POWERUP_STATE_CHANGE:
    {
        if (!Need(r, 6))
            return;
        r.ReadId();
        const uint8_t kind = r.ReadU8();
        const uint8_t on = r.ReadU8();
        if (!net_IsPowerupType(kind) || on > 1)
        {
            DropHostilePlayer(senderDpid, "bad power-up state");
            return;
        }
        if (fromSelf)
            return;
        // Applied here and then announced; the broadcast leaves out the server, so both calls are
        // needed. `on` is 0 or 1 at this point.
        DoPowerupStateChange(sender, kind, on == 1);
        SendPowerupStateChange(sender, kind, on);
        return;
    }
    case NETMSG_REPULSIFICATION:
        if (FindActivePlayer(senderDpid) == nullptr)
        {
            net_DiagPrintf(1, "RecvRepulsification for inactive player '%s' 0x%08lx", NameOf(sender),
                           static_cast<unsigned long>(senderDpid));
            return;
        }
        // The message has no payload to check, so being in play is its only condition.
        Repulsify(sender);
        SendRepulsification(sender);
        return;
    case NETMSG_THROW_POWERUP_REQUEST:
    {
        if (!Need(r, 8))
            return;
        r.ReadId();
        const uint32_t kind = r.ReadU32();
        if (!net_IsPowerupType(kind))
        {
            DropHostilePlayer(senderDpid, "bad throw");
            return;
        }
        // The request names no target. SendThrowPowerup chooses one, announces it and carries out
        // the throw here.
        SendThrowPowerup(sender, kind);
        return;
    }
    default:
        return;
    }
}

void NetServer::RecvBodyEvent(PacketReader& r, PlayerInfo* sender)
{
    const uint32_t senderDpid = DpidOf(sender);
    NetPlayer* net = Net(sender);
    // Here the payload's dpid is compared with the sender's, and each accepted change is passed on
    // before it is applied to the server's copy of the car. Damage is the exception: it is stored
    // and not passed on.
    switch (r.GetType())
    {
    case NETMSG_BODY_CHANGE:
    {
        if (!Need(r, 6))
            return;
        const uint32_t dpid = r.ReadId();
        const uint16_t change = r.ReadU16();
        if (!IsOwn(dpid))
            return;
        PlayerInfo* player = FindActivePlayer(dpid);
        if (player == nullptr)
            return;
        THierarchy* body = player->m_pVehicleHierarchy;
        // The low 14 bits are the node's index and have to be inside the car's own tree. For a car
        // of 5 nodes, 0x8004 means node 4 and passes, 0x8005 means node 5 and gets the sender
        // dropped. The two upper bits are handed on unexamined.
        if (body != nullptr && int32_t(change & 0x3FFF) >= body->m_iNodeCount)
        {
            DropHostilePlayer(senderDpid, "body change of a node the car lacks");
            return;
        }
        BeginWithDpid(NETMSG_BODY_CHANGE, dpid);
        g_OutPacket.WriteU16(change);
        SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
        // The other players hear of the change even when the server itself does not apply it,
        // because it has no body for the player or syncing is off.
        if (body != nullptr && net != nullptr && net->m_bBodySync)
            body->ApplyRemoteBodyChange(change);
        return;
    }
    case NETMSG_SPLIT_STATE:
    {
        if (!Need(r, 5))
            return;
        const uint32_t dpid = r.ReadId();
        const uint8_t axis = r.ReadU8();
        if (!IsOwn(dpid))
            return;
        // 0xFF is how -1 travels in one byte; it is turned back into -1 when the state is applied.
        // Of the real axes only 0 and 2 are accepted.
        if (axis != 0 && axis != 2 && axis != 0xFF)
        {
            DropHostilePlayer(senderDpid, "bad split axis");
            return;
        }
        PlayerInfo* player = FindActivePlayer(dpid);
        if (player == nullptr)
            return;
        BeginWithDpid(NETMSG_SPLIT_STATE, dpid);
        g_OutPacket.WriteU8(axis);
        SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
        if (player->m_pVehicle != nullptr)
            player->m_pVehicle->ApplySplitState(axis == 0xFF ? -1 : int32_t(axis));
        return;
    }
    case NETMSG_PIVOT_CHANGE:
    {
        // Dpid and kind take 5 bytes, the seven floats 28. With the length known, all fields are
        // read first and judged afterwards.
        if (!Need(r, 5 + 28))
            return;
        const uint32_t dpid = r.ReadId();
        const uint8_t kind = r.ReadU8();
        float values[7];
        const bool sane = ReadFloats(r, values, 7);
        if (!IsOwn(dpid))
            return;
        if (!sane || kind > 1)
        {
            DropHostilePlayer(senderDpid, "bad pivot change");
            return;
        }
        PlayerInfo* player = FindActivePlayer(dpid);
        if (player == nullptr)
            return;
        BeginWithDpid(NETMSG_PIVOT_CHANGE, dpid);
        g_OutPacket.WriteU8(kind);
        for (float v : values)
            g_OutPacket.WriteF32(v);
        SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
        if (player->m_pVehicle != nullptr)
            player->m_pVehicle->ApplyPivotChange(PivotChangeFromValues(kind, values));
        return;
    }
    case NETMSG_CAR_DAMAGE:
    {
        if (!Need(r, 4 + NET_DAMAGE_LEVELS))
            return;
        const uint32_t dpid = r.ReadId();
        if (!IsOwn(dpid))
            return;
        int8_t levels[NET_DAMAGE_LEVELS];
        // The bytes are read as signed, so 0xFF becomes a level of -1 and not 255.
        for (int8_t& level : levels)
            level = int8_t(r.ReadU8());
        // Searches waiting players as well as active ones, unlike the other cases, so a report
        // that arrives after its player left play still reaches the car.
        PlayerInfo* player = FindPlayerAnywhere(dpid);
        if (player == nullptr)
            return;
        if (player->m_pVehicle == nullptr)
        {
            net_DiagPrintf(1, "RecvCarDamage for player without cardriver '%s' 0x%08lx", NameOf(player),
                           static_cast<unsigned long>(dpid));
            return;
        }
        for (int32_t i = 0; i < NET_DAMAGE_LEVELS; ++i)
            player->m_pVehicle->m_Car.m_Damage.m_PartDamage[i] = levels[i];
        return;
    }
    default:
        return;
    }
}

void NetServer::RecvWasteRequest(PacketReader& r, PlayerInfo* sender)
{
    const uint32_t senderDpid = DpidOf(sender);
    const uint8_t type = r.GetType();
    switch (r.GetType())
    {
    case NETMSG_WASTE_REQUEST:
    case NETMSG_WASTED_BY:
    {
        // Stays null for a plain request, which then counts as the player's own doing.
        PlayerInfo* culprit = nullptr;
        if (type == NETMSG_WASTED_BY)
        {
            if (!Need(r, 4))
                return;
            culprit = FindWastedByCulprit(r.ReadId());
            net_DiagPrintf(1, "RecvWastedBy from '%s' (0x%08lx)", NameOf(sender), static_cast<unsigned long>(senderDpid));
        }
        else
        {
            net_DiagPrintf(1, "RecvWasteRequest from '%s' (0x%08lx)", NameOf(sender), static_cast<unsigned long>(senderDpid));
        }
        CarDriver* car = sender->m_pVehicle;
        if (car == nullptr)
            return;
        // Nothing is announced here. Setting the damage and calling CheckWasted leaves it to the
        // car to become wasted; ReportWastings finds it so in Update and tells everyone, by the
        // same road as a wasting on the server itself.
        car->m_Car.m_Damage.m_PartDamage[0] = 99;
        car->m_Car.CheckWasted();
        uint32_t& flags = car->m_Car.m_Damage.m_DamageFlags;
        // Both bits are cleared first, so exactly one of them is set afterwards. They are written
        // after CheckWasted and are therefore what ReportWastings reads. A culprit that is the
        // player itself, or that has no car, counts as none.
        flags &= ~(NET_WASTED_BY_CAR | NET_WASTED_SELF);
        if (culprit != nullptr && culprit != sender && culprit->m_pVehicle != nullptr)
        {
            flags |= NET_WASTED_BY_CAR;
            car->m_Car.m_Damage.m_DamageSource = culprit->m_pVehicle;
        }
        else
        {
            flags |= NET_WASTED_SELF;
        }
        return;
    }
    default:
        return;
    }
}

PlayerInfo* NetServer::FindWastedByCulprit(uint32_t dpid)
{
    // Two cars can wreck each other at almost the same time. The first to be wasted may already be
    // waiting when the second one's report names it, so a waiting player still counts if its own
    // wasting was reported no longer ago than the grace time. The time is -1 for a player never
    // wasted, which rules it out.
    if (PlayerInfo* active = FindActivePlayer(dpid))
        return active;
    PlayerInfo* waiting = FindConnectedPlayer(dpid);
    const NetPlayer* net = Net(waiting);
    if (net == nullptr || net->m_fWastedTime < 0.0f || Now() - net->m_fWastedTime > NET_WASTED_BY_GRACE)
        return nullptr;
    return waiting;
}

void NetServer::SendPingTable(PlayerInfo* to)
{
    const NetPlayer* toNet = Net(to);
    const float extra = toNet != nullptr ? toNet->m_fLatency : 0.0f;
    PingTableRecord table;
    auto add = [&](const TPtrList& list) {
        for (void* item : list)
        {
            const NetPlayer* net = Net(static_cast<PlayerInfo*>(item));
            if (net == nullptr || table.count >= NET_PING_TABLE_MAX)
                continue;
            table.dpid[table.count] = net->m_dpid;
            // What a player feels toward another is both ways to the server added up: with 0.04 s
            // for the receiver and 0.06 s for the other, the table says 0.10 s. The receiver's own
            // row shows its plain 0.04 s.
            table.latency[table.count] = net == toNet ? net->m_fLatency : net->m_fLatency + extra;
            ++table.count;
        }
    };
    if (const TPtrList* active = ActiveList())
        add(*active);
    add(m_ConnectedList);
    g_OutPacket.Begin(NETMSG_PING_TABLE);
    table.Write(g_OutPacket);
    SendToPlayer(to, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
}

void NetServer::RelayCarState(PlayerInfo* from, const CarStateBlock& block)
{
    NetPlayer* fromNet = Net(from);
    if (fromNet == nullptr)
        return;
    const float now = Now();
    auto relay = [&](const TPtrList& list) {
        for (void* item : list)
        {
            auto* to = static_cast<PlayerInfo*>(item);
            NetPlayer* toNet = Net(to);
            if (to == from || toNet == nullptr || toNet->m_dpid == m_Dpid)
                continue;
            NetRelayItem* timer = toNet->FindOrAddRelay(to);
            if (timer == nullptr)
                continue;
            // Asked of the receiver's record, so the receiver's budget and its distance to the
            // sending car set the pace. At the minimum or below, the interval becomes 0 and no
            // state is held back; the 0.07 s floor of the peer sender is not applied here.
            float interval = toNet->IntervalTo(fromNet);
            if (interval <= NETPLAYER_MIN_INTERVAL)
                interval = 0.0f;
            if (now - timer->time < interval)
                continue;
            // A copy for each receiver, so that the far flag set for a distant one does not stick
            // to the state the next receiver gets.
            CarStateBlock out = block;
            if (interval > NETPLAYER_FAR_INTERVAL)
                out.flags |= CARSTATE_FAR;
            BeginWithDpid(NETMSG_CAR_STATE, fromNet->m_dpid);
            out.Write(g_OutPacket);
            SendToPlayer(to, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
            timer->time = now;
        }
    };
    if (const TPtrList* active = ActiveList())
        relay(*active);
    relay(m_ConnectedList);
    // Runs after the relaying and gives back at most one timer per record, which spreads the
    // cleaning over many calls.
    auto expire = [&](const TPtrList& list) {
        for (void* item : list)
            if (NetPlayer* net = Net(static_cast<PlayerInfo*>(item)))
                net->ExpireOneRelay(now);
    };
    if (const TPtrList* active = ActiveList())
        expire(*active);
    expire(m_ConnectedList);
}

// --- per frame -----------------------------------------------------------------------------------------

void NetServer::Update()
{
    // A host's world step updates it once a sub-step of NETSERVER_FRAME; a dedicated server steps no
    // world and updates it once a frame, of whatever length, so its clocks go by the frame: counted
    // in updates they would ping and send the props several times as often as they are meant to.
    const float step = kzGame::s_bDedicated ? std::max(kzGame::s_fFrameTime, 0.0f) : NETSERVER_FRAME;
    // The sums are set back to 0 when they pass their limit and the excess is dropped, so two
    // pings are never closer together than the interval but may be up to one step further apart.
    m_fPingAccumulator += step;
    if (m_fPingAccumulator > NETSERVER_PING_INTERVAL)
    {
        m_fPingAccumulator = 0.0f;
        g_OutPacket.Begin(NETMSG_PING);
        g_OutPacket.WriteF32(Now());
        SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
    }
    m_fPropsAccumulator += step;
    if (m_fPropsAccumulator > NETSERVER_PROPS_INTERVAL)
    {
        m_fPropsAccumulator = 0.0f;
        SendAnimatedProps();
    }

    // Connections are closed before the records go. A refused newcomer is only in this queue, as
    // it never got a record. If closing brings the transport's notice at once, the dpid is still
    // in the drop queue and is not added again.
    if (m_nDisconnectQueue > 0)
    {
        TNet* tnet = g_pNetManager != nullptr ? g_pNetManager->GetTNet() : nullptr;
        const int32_t count = m_nDisconnectQueue;
        m_nDisconnectQueue = 0;
        for (int32_t i = 0; i < count && tnet != nullptr; ++i)
            tnet->DropPlayer(m_DisconnectQueue[i]);
    }
    // Destroying can queue more (a record's removal may tell the transport), so take a copy first.
    uint32_t drops[DROP_QUEUE_SIZE];
    const int32_t dropCount = m_nDropQueue;
    std::memcpy(drops, m_DropQueue, sizeof(uint32_t) * size_t(dropCount));
    m_nDropQueue = 0;
    for (int32_t i = 0; i < dropCount; ++i)
        DestroyPlayer(drops[i]);

    // Comes after the drops, so a player who has left is neither reported nor given lags or
    // objects. The table of moving objects is emptied last and fills up again until the next
    // update.
    ReportWastings();
    if (const TPtrList* active = ActiveList())
        SetCarLags(*active);
    SetCarLags(m_ConnectedList);
    AnnouncePendingMobs();
    m_nMoving = 0;
}

void NetServer::SendAnimatedProps()
{
    const TAnimatedPropList* props = kzGame::s_pAnimatedProps;
    if (props == nullptr || props->GetCount() == 0)
        return;
    g_OutPacket.Begin(NETMSG_ANIMATED_PROPS);
    g_OutPacket.WriteU32(uint32_t(props->GetCount()));
    for (int32_t i = 0; i < props->GetCount(); ++i)
    {
        const AnimatedProp* prop = props->GetProp(i);
        // A missing prop still gets its entry, with -1 and 0, because the clients can match the
        // entries to props by position alone. Each takes 5 bytes, so 20 props need 104 with the
        // count.
        g_OutPacket.WriteF32(prop != nullptr ? prop->m_fSegTime : -1.0f);
        g_OutPacket.WriteU8(prop != nullptr ? uint8_t(prop->m_iCurKey) : 0);
    }
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
}

void NetServer::ReportWastings()
{
    const TPtrList* active = ActiveList();
    if (active == nullptr)
        return;
    // The network game may move players between the lists when told of a wasting: collect first.
    std::vector<PlayerInfo*> victims;
    for (void* item : *active)
    {
        auto* victim = static_cast<PlayerInfo*>(item);
        const CarDriver* car = victim->m_pVehicle;
        // The flag is a one-time signal from the car. It is looked for among active players only
        // and cleared below, so each wasting is reported once.
        if (Net(victim) != nullptr && car != nullptr && car->m_Car.m_Damage.m_bJustGotWasted)
            victims.push_back(victim);
    }
    for (PlayerInfo* victim : victims)
    {
        CarDriver* car = victim->m_pVehicle;
        const uint32_t how = car->m_Car.m_Damage.m_DamageFlags;
        PlayerInfo* culprit = nullptr;
        if (CarDriver* source = car->m_Car.m_Damage.m_DamageSource)
        {
            auto match = [&](const TPtrList& list) {
                // The source is only compared with the players' cars and never followed, so a car
                // whose owner is gone simply finds no match. Waiting players are searched too,
                // since the culprit may have been wasted in the meantime.
                for (void* other : list)
                    if (static_cast<PlayerInfo*>(other)->m_pVehicle == source)
                        return static_cast<PlayerInfo*>(other);
                return static_cast<PlayerInfo*>(nullptr);
            };
            culprit = match(*active);
            if (culprit == nullptr)
                culprit = match(m_ConnectedList);
        }
        BeginWithDpid(NETMSG_WASTED, DpidOf(victim));
        g_OutPacket.WriteU8(uint8_t(how & 0xFF));
        // Zero when nobody was found; the byte before it holds the low 8 bits of the damage flags,
        // which RecvWasteRequest may have set.
        g_OutPacket.WriteU32(DpidOf(culprit));
        SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
        if (culprit != nullptr)
            net_DiagPrintf(1, "'%s' (0x%08lx) just got wasted by '%s' (0x%08lx)  how = %c", NameOf(victim),
                           static_cast<unsigned long>(DpidOf(victim)), NameOf(culprit),
                           static_cast<unsigned long>(DpidOf(culprit)), char('0' + (how & 7)));
        else if (car->m_Car.m_Damage.m_DamageSource != nullptr)
            net_DiagPrintf(1, "'%s' (0x%08lx) got wasted but couldn't find the culprit!", NameOf(victim),
                           static_cast<unsigned long>(DpidOf(victim)));
        else
            net_DiagPrintf(1, "'%s' (0x%08lx) got wasted - no culprit!", NameOf(victim),
                           static_cast<unsigned long>(DpidOf(victim)));
        // Flag and time are settled before the network game is told, as it may move the player.
        // The time is what FindWastedByCulprit measures its grace from.
        car->m_Car.m_Damage.m_bJustGotWasted = 0;
        Net(victim)->m_fWastedTime = Now();
        if (kzGame::s_pNetGame != nullptr)
            kzGame::s_pNetGame->PlayerWasted(victim, culprit, int32_t(how & 0xFF));
    }
}

void NetServer::AnnouncePendingMobs()
{
    auto announce = [&](const TPtrList& list) {
        for (void* item : list)
        {
            auto* player = static_cast<PlayerInfo*>(item);
            NetPlayer* net = Net(player);
            if (net == nullptr || net->m_dpid == m_Dpid)
                continue;
            // A player still loading keeps its list until it is in play; the objects wait for the
            // spawn.
            if (net->m_nActiveState == NETPLAYER_JOINED)
                continue;
            if (net->m_nActiveState != NETPLAYER_IN_PLAY)
                dbg_ThrowError("Server: Unhandled client state %d", net->m_nActiveState);
            if (net->m_nPendingMobs <= 0 || net->m_pPendingMobs == nullptr)
                continue;
            // One object per player and update, taken from the end of the array, so 40 objects
            // need 40 updates and the guaranteed messages do not go out in one burst. The count
            // doubles as the index of the next one, and at 0 the array is freed.
            const NetPendingMob& mob = net->m_pPendingMobs[net->m_nPendingMobs - 1];
            g_OutPacket.Begin(NETMSG_NEW_MOB);
            g_OutPacket.WriteU16(uint16_t(mob.paletteIndex));
            g_OutPacket.WriteU16(uint16_t(mob.id));
            for (float v : mob.position)
                g_OutPacket.WriteF32(v);
            for (float v : mob.orientation)
                g_OutPacket.WriteF32(v);
            SendToPlayer(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
            if (--net->m_nPendingMobs == 0)
                net->FreePendingMobs();
        }
    };
    if (const TPtrList* active = ActiveList())
        announce(*active);
    announce(m_ConnectedList);
}

void NetServer::SetupClientsMovableList(PlayerInfo* player)
{
    net_DiagPrintf(2, "Setup clients movable list");
    NetPlayer* net = Net(player);
    const MovableObjectManager* manager = kzGame::s_pMovableObjects;
    if (net == nullptr || manager == nullptr)
        return;
    const int32_t count = manager->NumObjects();
    if (count == 0)
    {
        // An earlier list must go even when there is nothing to send now, or the player would
        // still be told of objects from before.
        net->FreePendingMobs();
        return;
    }
    // The array is sized by NumObjects and filled by walking Objects, so the two have to agree. An
    // object without a body keeps the record's zero position and unrotated orientation.
    // SetPendingMobs makes its own copy, so this one is deleted below.
    auto* mobs = new NetPendingMob[size_t(count)];
    int32_t n = 0;
    for (void* item : manager->Objects())
    {
        const auto* object = static_cast<const MovableObject*>(item);
        NetPendingMob& mob = mobs[n++];
        if (const TRigidBody* body = object->m_pBody)
        {
            mob.position[0] = body->m_pose.pos.x;
            mob.position[1] = body->m_pose.pos.y;
            mob.position[2] = body->m_pose.pos.z;
            mob.orientation[0] = body->m_pose.q.x;
            mob.orientation[1] = body->m_pose.q.y;
            mob.orientation[2] = body->m_pose.q.z;
            mob.orientation[3] = body->m_pose.q.w;
        }
        mob.id = int16_t(object->m_iSerial);
        mob.paletteIndex = int16_t(manager->GetPaletteIndex(object));
    }
    net->SetPendingMobs(mobs, n);
    delete[] mobs;
}

// --- players -------------------------------------------------------------------------------------------

PlayerInfo* NetServer::CreatePlayer(uint32_t dpid)
{
    net_DiagPrintf(1, "CreatePlayer(0x%08lx)", static_cast<unsigned long>(dpid));
    // Makes a repeated notice harmless: the record that exists is returned, whichever of the three
    // lists it is in.
    if (PlayerInfo* known = FindSender(dpid))
    {
        net_DiagPrintf(1, "player 0x%08lx already connected - not creating a new one", static_cast<unsigned long>(dpid));
        return known;
    }
    const TPtrList* active = ActiveList();
    // All three lists count toward the limit, since a deferred or waiting client takes up a place
    // just like one in play.
    const int32_t players = (active != nullptr ? active->Count() : 0) + m_ConnectedList.Count() + m_DeferredPlayers.Count();
    if (players >= NET_MAX_SESSION_PLAYERS)
    {
        // The guaranteed layer tracks no more: a player beyond it could never be answered reliably.
        net_DiagPrintf(0, "session full: refusing 0x%08lx", static_cast<unsigned long>(dpid));
        // Only the connection is queued: there is no record to destroy. Callers get null.
        if (m_nDisconnectQueue < DROP_QUEUE_SIZE)
            m_DisconnectQueue[m_nDisconnectQueue++] = dpid;
        return nullptr;
    }
    auto* player = new PlayerInfo();
    player->m_PlayerFlag = 1;
    player->m_pNetPlayer = new NetPlayer(dpid, player, true);
    player->m_pNetPlayer->m_nActiveState = NETPLAYER_JOINED;
    if (g_pNetManager != nullptr)
        player->m_uCredits = uint32_t(g_pNetManager->m_iInitialMoney);
    // In the list before the manager is told, so that anything it does in response can already
    // find the player.
    m_ConnectedList.Append(player);
    if (g_pNetManager != nullptr)
        g_pNetManager->OnPlayerCreated(player);
    net_DiagPrintf(1, "0x%08lx created ok", static_cast<unsigned long>(dpid));
    return player;
}

void NetServer::DestroyPlayer(uint32_t dpid)
{
    net_DiagPrintf(1, "destroying 0x%08lx...", static_cast<unsigned long>(dpid));
    // Deferred players are handled here, because they stand in a list of their own. The network
    // game is told while the record still exists, and only then is it deleted.
    if (PlayerInfo* deferred = FindDeferredPlayer(dpid))
    {
        net_DiagPrintf(1, "'%s' (0x%08lx) left the game (was inactive)", NameOf(deferred), static_cast<unsigned long>(dpid));
        m_DeferredPlayers.Remove(deferred);
        if (kzGame::s_pNetGame != nullptr)
            kzGame::s_pNetGame->PlayerLeft(deferred);
        delete deferred;
        net_DiagPrintf(1, "destroyed 0x%08lx ok (connected)", static_cast<unsigned long>(dpid));
    }
    else
    {
        RemoveAndFreePlayer(dpid);
    }
    if (g_pNetManager != nullptr)
        g_pNetManager->OnPlayerDestroyed(dpid);
    // Sent last, when the record is out of the lists, so nothing is addressed to the player who
    // left. From here on only the dpid can be used.
    SendPlayerLeft(dpid);
}

// --- the join and level-start handshake ----------------------------------------------------------------

const char* NetServer::ServerCarName() const
{
    // The pointer returned belongs to the car's record, so callers copy or send it and do not free
    // it. With no index set this names the default car.
    const int32_t index = g_pNetManager != nullptr ? g_pNetManager->m_iServerCarIndex : -1;
    if (const CarInfo* car = CarOrDefault(index))
        return car->m_Name.c_str();
    return "";
}

void NetServer::InitiateLevelInit()
{
    dbg_Printf("InitiateLevelInit()\n");
    kzGame::s_bFreeDriving = false;
    const GameScriptEntry* script = nullptr;
    if (g_AppSwitches.bGameScriptOn && g_pNetManager != nullptr)
    {
        g_pNetManager->LoadGameScript();
        // The script is applied before the option bits are read below, so a game that changes them
        // decides the car rules of its own level.
        script = g_pNetManager->GetGameScript()->GetCurrentGame();
        if (script != nullptr)
            script->Apply();
    }
    PlayerInfo* local = GetLocalPlayer();
    GameOptions* options = Options();
    const uint32_t bits = OptionBits();
    if (script != nullptr && (bits & NET_SERVER_SET_CAR) != 0 && g_pBleakDB != nullptr)
        g_pNetManager->m_iServerCarIndex = g_pBleakDB->GetCarIndex(script->m_ServerCar.c_str());
    int32_t carIndex = g_pNetManager != nullptr ? g_pNetManager->m_iServerCarIndex : -1;
    // A car set by the server comes before a random one, in the same order as in NetPlayer::Spawn,
    // so the record made here and the car loaded later agree.
    if ((bits & NET_SERVER_SET_CAR) == 0 && (bits & RANDOM_CAR_BITS) != 0 && g_pNetManager != nullptr)
        carIndex = g_pNetManager->GetRandomCar(m_Dpid);
    CarInfo* car = CarOrDefault(carIndex);
    // Only a freely chosen car is written to the options; one forced by the rules or drawn at
    // random must not replace the player's own setting.
    if ((bits & (NET_SERVER_SET_CAR | RANDOM_CAR_BITS)) == 0 && options != nullptr && car != nullptr)
        options->m_Car = car->m_Name;
    if (local != nullptr)
    {
        if (car != nullptr)
        {
            local->m_pCarInfo = car;
            local->m_CarName = car->m_Name;
        }
        if (options != nullptr)
            local->m_DriverName = options->m_NetPlayerName;
    }
    if (options != nullptr)
    {
        if (const TrackInfo* track = SelectedTrack())
            options->m_Track = track->m_Name;
        if (const RaceInfo* race = SelectedRace())
            options->m_Race = race->m_Name;
    }
    // Only the connected list is told, because NextLevel has moved the players of the last level
    // there. Each goes back to joined and reports when it has loaded.
    for (void* item : m_ConnectedList)
    {
        auto* player = static_cast<PlayerInfo*>(item);
        NetPlayer* net = Net(player);
        if (net == nullptr || net->m_dpid == m_Dpid)
            continue;
        SendLevelInit(player);
        net->m_nActiveState = NETPLAYER_JOINED;
    }
}

void NetServer::SendGameInfo(PlayerInfo* player)
{
    const RaceInfo* race = SelectedRace();
    const char* raceName = race != nullptr ? race->m_Name.c_str() : "";
    dbg_Printf("SendGameInfo(0x%x): <%s>\n", DpidOf(player), raceName);
    if (Net(player) == nullptr)
        return;
    const GameOptions* options = Options();
    GameInfoRecord rec;
    net_CopyName(rec.raceName, raceName);
    rec.gameType = options != nullptr ? uint8_t(options->m_iNetSelectedType) : 0;
    if (g_pNetManager != nullptr)
    {
        rec.optionBits = g_pNetManager->m_uGameOptionBits;
        rec.wastedLimit = g_pNetManager->m_uWastedLimit;
        rec.timeLimit = g_pNetManager->m_uTimeLimit;
        rec.recoverDelay = g_pNetManager->m_uRecoverDelay;
        rec.initialMoney = uint32_t(g_pNetManager->m_iInitialMoney);
        // The seed goes along because NetPlayer::Spawn also runs on the clients and asks
        // GetRandomCar for a car by dpid; with another seed they could load a different car than
        // the server.
        rec.randomCarSeed = uint8_t(g_pNetManager->m_iRandomCarSeed);
    }
    rec.laps = options != nullptr ? uint32_t(options->m_iNetNumberLaps) : 1;
    rec.gameOver = kzGame::s_pNetGame != nullptr ? kzGame::s_pNetGame->m_bGameOver : 0;
    rec.dedicatedServer = kzGame::s_bDedicated;
    net_CopyName(rec.serverCar, ServerCarName());
    g_OutPacket.Begin(NETMSG_GAME_INFO);
    rec.Write(g_OutPacket);
    SendToPlayer(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
    net_DiagPrintf(1, "sent game info to '%s' (0x%08lx)", NameOf(player), static_cast<unsigned long>(DpidOf(player)));
    net_DiagPrintf(2, "sendgameinfo: %s", raceName);
    const NetPlayer* own = Net(GetLocalPlayer());
    // Only when the server's own player is in play in a game that is not over is there a running
    // level whose objects the newcomer has to learn.
    if (own != nullptr && own->m_nActiveState == NETPLAYER_IN_PLAY && rec.gameOver == 0)
        SetupClientsMovableList(player);
}

void NetServer::SendLevelInit(PlayerInfo* player)
{
    g_OutPacket.Begin(NETMSG_LEVEL_INIT);
    // The name is in the packet only when the server sets the car. The receiver can tell from the
    // option bits, which SendGameInfo has to deliver beforehand.
    if (OptionBits() & NET_SERVER_SET_CAR)
        g_OutPacket.WriteString(ServerCarName());
    SendToPlayer(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
    net_DiagPrintf(1, "sent level init to '%s' (0x%08lx)", NameOf(player), static_cast<unsigned long>(DpidOf(player)));
}

void NetServer::SendExistingPlayerInfo(PlayerInfo* to)
{
    net_DiagPrintf(2, "SendExistingPlayerInfo to '%s' (0x%08lx)", NameOf(to), static_cast<unsigned long>(DpidOf(to)));
    auto sendList = [&](const TPtrList& list) {
        for (void* item : list)
        {
            auto* player = static_cast<PlayerInfo*>(item);
            if (Net(player) == nullptr)
                continue;
            // The player of a dedicated server drives no car, so clients are not told of it.
            if (kzGame::s_bDedicated && DpidOf(player) == m_Dpid)
                continue;
            WritePlayerInfo(player);
            SendToPlayer(to, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
            net_DiagPrintf(2, " sent '%s' (0x%08lx)", NameOf(player), static_cast<unsigned long>(DpidOf(player)));
        }
    };
    net_DiagPrintf(2, "active players :");
    if (const TPtrList* active = ActiveList())
        sendList(*active);
    net_DiagPrintf(2, "connected players :");
    sendList(m_ConnectedList);
    net_DiagPrintf(2, "Done.");
}

void NetServer::BroadcastPlayerInfo(PlayerInfo* player)
{
    net_DiagPrintf(2, "BroadcastPlayerInfo for '%s' (0x%08lx)", NameOf(player), static_cast<unsigned long>(DpidOf(player)));
    WritePlayerInfo(player);
    SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
}

void NetServer::DoneLevelInit()
{
    // Clients hear that the level is active before any order to spawn. Those who have not finished
    // loading are not in the list below; they are spawned when their own notice arrives.
    SendGoActive();
    net_DiagPrintf(1, "sent go active to all clients");
    // Spawning takes a player out of the connected list: walk a copy.
    std::vector<PlayerInfo*> ready;
    for (void* item : m_ConnectedList)
    {
        auto* player = static_cast<PlayerInfo*>(item);
        const NetPlayer* net = Net(player);
        if (net != nullptr && net->m_bReady && net->m_dpid != m_Dpid)
            ready.push_back(player);
    }
    for (PlayerInfo* player : ready)
    {
        player->AddPoints(0);
        if (auto* car = dynamic_cast<NetCarDriver*>(player->m_pVehicle))
            car->ResetLocalPhysics();
        SendSpawnPlayer(player);
    }
    // A server whose player has no record has nobody to spawn, and a spawn can fail, so
    // GoingActive is called below in any case and not only through SpawnPlayer.
    if (PlayerInfo* local = GetLocalPlayer())
        SendSpawnPlayer(local);
    GoingActive();
    net_DiagPrintf(1, "server done level init");
}

void NetServer::GoingActive()
{
    net_DiagPrintf(1, "going active");
    NetGame* game = kzGame::s_pNetGame;
    if (game == nullptr)
        return;
    // The rules of the current game choose both the state and the phase, so a mode can begin with
    // something other than plain racing.
    kzGame::RequestGameState(game->SpawnGameState());
    kzGame::s_iRacePhase = game->SpawnPlayMode();
}

void NetServer::SendSpawnPlayer(PlayerInfo* player)
{
    if (Net(player) == nullptr)
        return;
    const unsigned long dpid = DpidOf(player);
    net_DiagPrintf(1, "spawning '%s' (0x%08lx)", NameOf(player), dpid);
    Vec3 position{};
    Quat orientation{0, 0, 0, 1};
    if (!GetRespawnPoint(player, &position, &orientation))
    {
        net_DiagPrintf(1, "couldn't get a respawn point for '%s' (0x%08lx)", NameOf(player), dpid);
        return;
    }
    // A remote player is ordered to spawn and the server places its own copy of the car at the
    // same pose; the others hear of it when the client confirms. For the server's own player the
    // order is turned round: spawn first, then tell everyone, since no confirmation will come.
    if (Net(player)->m_bRemote)
    {
        g_OutPacket.Begin(NETMSG_SPAWN_PLAYER);
        WritePose(g_OutPacket, uint32_t(dpid), position, orientation);
        SendToPlayer(player, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
        SpawnPlayer(player, position, orientation);
        net_DiagPrintf(1, "SendSpawnPlayer: telling '%s' (0x%08lx) to spawn at %d,%d,%d", NameOf(player), dpid,
                       int(position.x), int(position.y), int(position.z));
    }
    else
    {
        net_DiagPrintf(1, "SendSpawnPlayer: '%s' (0x%08lx) about to spawn at %d,%d,%d", NameOf(player), dpid,
                       int(position.x), int(position.y), int(position.z));
        SpawnPlayer(player, position, orientation);
        g_OutPacket.Begin(NETMSG_PLAYER_JUST_SPAWNED);
        WritePose(g_OutPacket, uint32_t(dpid), position, orientation);
        SendToAll(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), true);
    }
}

void NetServer::SpawnPlayer(PlayerInfo* player, const Vec3& position, const Quat& orientation)
{
    NetPlayer* net = Net(player);
    if (net == nullptr)
        return;
    // Being in the connected list is the condition for a spawn, which keeps a player already in
    // play from being spawned again.
    if (!m_ConnectedList.Contains(player))
    {
        net_DiagPrintf(1, "SpawnPlayer: '%s' (0x%08lx) wasn't in connected list", NameOf(player),
                       static_cast<unsigned long>(net->m_dpid));
        return;
    }
    // Taken out first, because Spawn itself adds the player to the active list, or back to this
    // one if it joined wasted. Being in neither afterwards can only mean that the car failed to
    // load.
    m_ConnectedList.Remove(player);
    if (kzGame::s_pNetGame != nullptr)
        kzGame::s_pNetGame->PlayerSpawned(player);
    net->Spawn(position, orientation);
    const TPtrList* active = ActiveList();
    if (!m_ConnectedList.Contains(player) && (active == nullptr || !active->Contains(player)))
    {
        // The car could not be loaded: the player stays joined rather than falling out of every
        // list, where its messages would count as a stranger's and its record would never be freed.
        m_ConnectedList.Append(player);
        net->m_nActiveState = NETPLAYER_JOINED;
        return;
    }
    net->m_nActiveState = NETPLAYER_IN_PLAY;
    if (!net->m_bRemote)
        GoingActive();
    net_DiagPrintf(1, "SpawnPlayer: '%s' (0x%08lx) spawned at %.0f,%.0f,%.0f", NameOf(player),
                   static_cast<unsigned long>(net->m_dpid), position.x, position.y, position.z);
}

bool NetServer::GetRespawnPoint(PlayerInfo* player, Vec3* position, Quat* orientation)
{
    // Three sources in falling order: the game's own choice, the level's start points, the track's
    // start position. The last one yields a pose even without a track, so the caller gets a place
    // to spawn in any case.
    if (kzGame::s_pNetGame != nullptr && kzGame::s_pNetGame->ChooseSpawnPose(player, position, orientation))
        return true;
    const SpawnSparkles* sparkles = kzGame::s_pSpawnSparkles;
    if (sparkles != nullptr && !sparkles->Points().empty())
    {
        const std::vector<SparklePoint>& points = sparkles->Points();
        std::vector<Vec3> cars;
        if (const TPtrList* active = ActiveList())
            for (void* item : *active)
            {
                Vec3 p;
                // The player's own car is left out; otherwise its old place would push the choice
                // away from itself. Cars without a body have no place to keep clear of.
                if (item != player && BodyPosition(static_cast<PlayerInfo*>(item), &p))
                    cars.push_back(p);
            }
        const int32_t chosen = net_ChooseStartPoint(points.data(), int32_t(points.size()), cars.data(),
                                                    int32_t(cars.size()), &m_iNextStartPoint);
        // The point list is not empty here, so the chosen index is never -1 and can be used
        // directly.
        net_StartPointPose(points[size_t(chosen)], position, orientation);
        return true;
    }
    const TrackInfo* track = kzGame::s_pTrack;
    *position = track != nullptr ? Vec3{track->m_StartPos[0], track->m_StartPos[1], track->m_StartPos[2]} : Vec3{};
    orientation->Set(0.0f, 0.0f, 0.0f, 1.0f);
    return true;
}

int32_t net_ChooseStartPoint(const SparklePoint* points, int32_t count, const Vec3* cars, int32_t carCount,
                             int32_t* nextInTurn)
{
    if (points == nullptr || count <= 0)
        return -1;
    if (cars == nullptr || carCount <= 0)
    {
        // With nobody to keep away from, the points are used in turn: of three, calls give 0, 1, 2
        // and 0 again. The stored value is checked first, since it may come from a level with more
        // points.
        int32_t next = nextInTurn != nullptr ? *nextInTurn : 0;
        if (next < 0 || next >= count)
            next = 0;
        if (nextInTurn != nullptr)
            *nextInTurn = (next + 1) % count;
        return next;
    }
    int32_t chosen = 0;
    // Finds the point whose nearest car is farthest away. With points at 0, 10 and 20 on a line
    // and cars at 2 and 19, the smallest squares are 4, 64 and 1, so the middle one wins. Squares
    // order like distances and need no root. Starting at -1 lets the first point win even with a
    // car exactly on it.
    float best = -1.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        float nearest = INFINITY;
        for (int32_t c = 0; c < carCount; ++c)
        {
            const float dx = points[i].x - cars[c].x, dy = points[i].y - cars[c].y, dz = points[i].z - cars[c].z;
            nearest = std::fmin(nearest, dx * dx + dy * dy + dz * dz);
        }
        // Strictly farther only: a tie keeps the earlier point.
        if (nearest > best)
        {
            best = nearest;
            chosen = i;
        }
    }
    return chosen;
}

void net_StartPointPose(const SparklePoint& point, Vec3* position, Quat* orientation)
{
    *position = Vec3{point.x, point.y, point.z};
    orientation->Set(0.0f, 0.0f, 0.0f, 1.0f);
    // `extra` is the point's turn about the y axis, applied to an unrotated orientation.
    quat_RotateUnitAxis(orientation, Vec3{0.0f, 1.0f, 0.0f}, point.extra);
}

void NetServer::ReturnToConnected(PlayerInfo* player)
{
    // Moves nobody between lists; it only takes the car off the radar and out of the network cars.
    // NextLevel does the moving before it calls this.
    if (player->m_pVehicle != nullptr)
    {
        player->m_pVehicle->RemoveRadarMarker();
        net_RemoveNetworkCar(player->m_pVehicle);
        net_DiagPrintf(1, "removed '%s' from netcarlist", NameOf(player));
    }
}

namespace
{
// The next race after the current one (wrapping) whose flags have the bit; the list's length when
// none is found within the search's steps.
int32_t NextRaceWith(int32_t current, int32_t bit)
{
    const int32_t count = g_pBleakDB != nullptr ? g_pBleakDB->m_Races.Count() : 0;
    if (count == 0)
        return 0;
    std::vector<const RaceInfo*> races;
    for (void* item : g_pBleakDB->m_Races)
        races.push_back(static_cast<const RaceInfo*>(item));
    // The search starts one past the current race, so that one is tried again only after a full
    // round. In C++ the remainder of a negative number is negative: with 5 races and current -3
    // the first step gives -2, which is lifted to 3.
    int32_t index = current;
    for (int32_t step = 0; step < NETSERVER_RACE_SEARCH_STEPS; ++step)
    {
        index = (index + 1) % count;
        if (index < 0)
            index += count;
        if (races[size_t(index)]->m_iType & bit)
            return index;
    }
    return count;
}

int32_t RaceNamed(const char* name)
{
    int32_t i = 0;
    // The name is compared without regard to case. If it is not found, the answer is the list's
    // length, which SelectedRace reads as no race.
    const int32_t count = g_pBleakDB != nullptr ? g_pBleakDB->m_Races.Count() : 0;
    if (count == 0)
        return 0;
    for (void* item : g_pBleakDB->m_Races)
    {
        if (strcasecmp(static_cast<const RaceInfo*>(item)->m_Name.c_str(), name) == 0)
            return i;
        ++i;
    }
    return count;
}
}  // namespace

int32_t net_NextRaceFor(int32_t gameType, int32_t current)
{
    // What a race must offer depends on the type: one of two flags, or for British Bulldogs a
    // fixed race found by name, where the current one plays no part. An unknown type gets a fixed
    // index that is not checked against the list.
    switch (gameType)
    {
    case NETGAME_DEATH_RACE:
    case NETGAME_KNOCKOUT_RACE:
        return NextRaceWith(current, 0x10);
    case NETGAME_FREE_FOR_ALL:
    case NETGAME_FOX_N_HOUNDS:
    case NETGAME_HOT_NUT:
        return NextRaceWith(current, 0x40);
    case NETGAME_BRITISH_BULLDOGS:
        return RaceNamed("bulldogs");
    default:
        return NETSERVER_FALLBACK_RACE;
    }
}

void NetServer::NextLevel()
{
    if (g_pNetManager != nullptr)
        ++g_pNetManager->m_iGamesPlayed;
    if (kzGame::s_pNetGame != nullptr)
        kzGame::s_pNetGame->m_bGameOver = 0;
    if (g_pNetManager != nullptr)
        g_pNetManager->NewRandomCarSeed();
    GameScript* script = g_pNetManager != nullptr ? g_pNetManager->GetGameScript() : nullptr;
    // The rotation's next game names the type, the race and the limits; a script without games
    // leaves the choice to the game type, as without one.
    if (script != nullptr)
        script->NextGame();
    // The script decides alone when it has a game to apply; the branch is for everything else and
    // then picks the server's random car and the next race.
    if (script == nullptr || !script->ApplyCurrent())
    {
        const uint32_t bits = OptionBits();
        if ((bits & RANDOM_CAR_BITS) != 0 && g_pNetManager != nullptr)
        {
            if (PlayerInfo* local = GetLocalPlayer())
                if (CarInfo* car = CarOrDefault(g_pNetManager->GetRandomCar(m_Dpid)))
                {
                    local->m_pCarInfo = car;
                    local->m_CarName = car->m_Name;
                }
        }
        const GameOptions* options = Options();
        const int32_t type = options != nullptr ? options->m_iNetSelectedType : 0;
        kzGame::s_iRaceIndex = net_NextRaceFor(type, kzGame::s_iRaceIndex);
    }

    // Everybody in play goes back to waiting for the next level.
    if (TPtrList* active = ActiveList())
    {
        // Gathered first, because players are removed from the active list while they are moved. A
        // record without network data stays where it is.
        std::vector<PlayerInfo*> spawned;
        for (void* item : *active)
            if (Net(static_cast<PlayerInfo*>(item)) != nullptr)
                spawned.push_back(static_cast<PlayerInfo*>(item));
        for (PlayerInfo* player : spawned)
        {
            active->Remove(player);
            // Everyone is set to joined before SendGameInfo runs below, which looks at the
            // server's own state to decide whether to list movable objects; those of the finished
            // level are of no use to the next.
            Net(player)->m_nActiveState = NETPLAYER_JOINED;
            m_ConnectedList.Append(player);
        }
    }
    for (void* item : m_ConnectedList)
    {
        auto* player = static_cast<PlayerInfo*>(item);
        ReturnToConnected(player);
        if (DpidOf(player) != m_Dpid)
            SendGameInfo(player);
    }
    kzGame::RequestGameStateDelayed(1.0f, GAMESTATE_START_LEVEL, RACEPHASE_RACING, false);
}

void NetServer::DeferClients(bool defer)
{
    if (defer)
    {
        net_DiagPrintf(1, "DeferClients is true");
        // Only sets the flag; players already connected are not moved.
        m_bDefer = true;
        return;
    }
    net_DiagPrintf(1, "DeferClients is false");
    m_bDefer = false;
    if (m_DeferredPlayers.IsEmpty())
    {
        net_DiagPrintf(1, "no clients to undefer");
        return;
    }
    net_DiagPrintf(1, "undeferring clients...");
    for (void* item : m_DeferredPlayers)
    {
        auto* player = static_cast<PlayerInfo*>(item);
        net_DiagPrintf(1, "Undeferring '%s' (0x%08lx)", NameOf(player), static_cast<unsigned long>(DpidOf(player)));
        m_ConnectedList.Append(player);
    }
    // The records have changed lists and not owners twice over: the connected list holds them now,
    // so this one is emptied without deleting them.
    m_DeferredPlayers.Clear();
}
