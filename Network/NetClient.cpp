/*
 * Plays the client's side of a network session: it reports what the local player does to the
 * server and applies what arrives to the local copy of the game. Outgoing messages are built in
 * the one shared g_OutPacket and sent before another is begun. Incoming data enters at
 * HandleMessage, which handles system notices itself and passes player data to net_WalkMessage;
 * HandlePacket then checks the sender and picks a Recv method by type. Players wait in
 * m_ConnectedList until SpawnPlayer takes them out, and NextLevel puts them back. Removals and the
 * end of the session are noted in m_DropQueue and m_bServerQuit, and Update acts on them later.
 */
#include "Network/NetClient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/ChatDisplay.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetDiag.h"
#include "Network/NetGame.h"
#include "Network/NetGameModes.h"
#include "Network/NetGame_BritishBulldogs.h"
#include "Network/NetGame_FoxNHounds.h"
#include "Network/NetGame_HotNut.h"
#include "Network/NetManager.h"
#include "Network/NetPlayer.h"
#include "Network/PacketRecords.h"
#include "Scripts/GameScripts.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "frontend/menu/MenuManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"
#include "library/props/AnimatedProp.h"
#include "library/props/AnimatedPropList.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TTyreMarks.h"
#include "library/tnet/TNet.h"
#include "rules/PowerupEffects.h"
#include "rules/PowerupManager.h"
#include "vehicles/NetCarDriver.h"

namespace
{
// Flag value given to NetManager::Send for guaranteed delivery; the send helpers pass 0 for
// packets that may be lost.
constexpr uint32_t SEND_GUARANTEED = 1;

float Now() { return float(tmr_GetTime()); }

// The log lines print ids with %08lx, which needs an unsigned long. A uint32_t may be a plain
// unsigned int, and passing that through a variable argument list under %lx is undefined.
unsigned long Id(uint32_t dpid) { return static_cast<unsigned long>(dpid); }

const char* NameOf(const PlayerInfo* player) { return player != nullptr ? player->m_DriverName.c_str() : "?"; }

// Answers 0 when the player or its network half is missing. On the wire 0 stands for nobody, so
// SendWastedBy can pass a null culprit straight through.
uint32_t DpidOf(const PlayerInfo* player)
{
    return player != nullptr && player->m_pNetPlayer != nullptr ? player->m_pNetPlayer->m_dpid : 0;
}

GameOptions* Options() { return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr; }

// True when at least one of the three random car options is set. Both RecvGameInfo and
// RecvLevelInit use it to decide whether the local car comes from GetRandomCar.
bool RandomCarBits(uint32_t bits)
{
    return (bits & (NET_RANDOM_FAST_CARS | NET_RANDOM_NOVELTY_CARS | NET_RANDOM_ANY_CARS)) != 0;
}

// A received text as a name: at most NET_NAME_MAX characters.
TString ReadName(PacketReader& r)
{
    char name[NET_NAME_MAX + 1];
    net_CopyName(name, r.ReadString());
    return TString(name);
}

// Checks the byte count before reading, so a short packet fails with the output untouched: 7
// floats need 28 bytes. A false answer after the read means that the values were not sane, so
// callers must drop the message and not use what is in out.
bool ReadFloats(PacketReader& r, float* out, int32_t count)
{
    if (r.Remaining() < uint32_t(count) * 4u)
        return false;
    for (int32_t i = 0; i < count; ++i)
        out[i] = r.ReadF32();
    return net_AreSaneFloats(out, count);
}

// Position of an item in the list, or -1 when it is not there. Null entries are counted too, so
// the index agrees with the loops in RecvLevelInit, which also count each slot.
int32_t ListIndexOf(const TPtrList& list, const void* item)
{
    int32_t i = 0;
    for (void* p : list)
    {
        if (p == item)
            return i;
        ++i;
    }
    return -1;
}

// Sets the car and its name together, since WritePlayerInfo and RecvPlayerInfo use both. When
// GetCar finds nothing for the index, the player keeps the car it had.
void SetCar(PlayerInfo* player, int32_t index)
{
    if (player == nullptr || g_pBleakDB == nullptr)
        return;
    if (CarInfo* car = g_pBleakDB->GetCar(index))
    {
        player->m_pCarInfo = car;
        player->m_CarName = car->m_Name;
    }
}

Vec3 PositionOf(const PlayerPoseRecord& pose)
{
    return Vec3{pose.position[0], pose.position[1], pose.position[2]};
}

Quat OrientationOf(const PlayerPoseRecord& pose)
{
    Quat q;
    q.Set(pose.orientation[0], pose.orientation[1], pose.orientation[2], pose.orientation[3]);
    return q;
}

// A client speaks for its own car alone: the server refuses (and drops) a sender whose body, split,
// pivot or damage message names another player, and that player's own machine reports it anyway.
bool IsLocal(const PlayerInfo* player)
{
    return player != nullptr && player->m_pNetPlayer != nullptr && player->m_pNetPlayer->m_bRemote == 0;
}

// Null when there is no player, no vehicle yet, or a vehicle driven by another kind of driver. A
// dynamic_cast of a null pointer gives null, so callers need just the one test.
NetCarDriver* NetDriverOf(const PlayerInfo* player)
{
    return player != nullptr ? dynamic_cast<NetCarDriver*>(player->m_pVehicle) : nullptr;
}
}  // namespace

// --- life ------------------------------------------------------------------------------------------

NetClient::NetClient(uint32_t dpid, bool serverDedicated)
    : m_LocalDpid(dpid), m_fLastReceiveTime(Now()), m_bServerDedicated(serverDedicated ? 1 : 0)
{
    // The order matters: SendLocalPlayerInfo describes whatever GetLocalPlayer answers, so the
    // local player must be adopted before it is announced.
    AdoptLocalPlayer(dpid);
    SendLocalPlayerInfo();
}

NetClient::~NetClient() { FreeAllPlayers(); }

// --- sending -----------------------------------------------------------------------------------------

bool NetClient::SendToServer(const void* data, uint32_t length, bool guaranteed)
{
    if (g_pNetManager == nullptr)
        return false;
    return g_pNetManager->Send(m_LocalDpid, NET_SERVER_DPID, data, length, guaranteed ? SEND_GUARANTEED : 0);
}

// In a client-server session the given recipient is ignored and the packet goes to the server. In
// a peer session it goes straight to toId. RecvPing uses this so that one reply path serves both
// kinds of session.
bool NetClient::SendToPeersOrServer(uint32_t toId, const void* data, uint32_t length, bool guaranteed)
{
    if (g_pNetManager == nullptr)
        return false;
    const uint32_t to = g_pNetManager->IsClientServerSession() ? NET_SERVER_DPID : toId;
    return g_pNetManager->Send(m_LocalDpid, to, data, length, guaranteed ? SEND_GUARANTEED : 0);
}

namespace
{
// Sends whatever g_OutPacket holds at this moment. The buffer is shared, so nothing that builds a
// packet of its own may run between Begin and this call, or its bytes would go out instead.
bool SendOut(NetClient& client, bool guaranteed)
{
    return client.SendToServer(g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), guaranteed);
}
}  // namespace

// Leaves a finished player info packet in g_OutPacket without sending it; the caller must send it
// before another packet is begun. A null player still gives a well-formed packet, filled with the
// record's defaults.
void WritePlayerInfo(PlayerInfo* player)
{
    PlayerInfoRecord record;
    NetPlayer* net = player != nullptr ? player->m_pNetPlayer : nullptr;
    if (player != nullptr)
    {
        // The local player's rates are refreshed first, because they are copied into the record
        // further down. A remote player's rates are left as they were last set.
        if (net != nullptr && net->m_bRemote == 0)
            net->RefreshLocalRates();
        record.dpid = DpidOf(player);
        net_CopyName(record.name, player->m_DriverName.c_str());
        // Before a CarInfo has been assigned, the stored car name is sent in its place, so the
        // receiver still has a name to look up.
        const CarInfo* car = player->m_pCarInfo;
        net_CopyName(record.carName, car != nullptr ? car->m_Name.c_str() : player->m_CarName.c_str());
        // The signed counters travel as unsigned 32-bit values. RecvPlayerInfo casts the points
        // back, so -5 goes out as 0xFFFFFFFB and is -5 again on arrival.
        record.points = uint32_t(player->m_iPoints);
        record.finished = uint32_t(player->m_iFinishStatus);
        record.wasted = player->m_pVehicle != nullptr ? player->m_pVehicle->m_Car.m_Damage.m_bWasted : 0;
        record.lapsCompleted = uint32_t(player->m_iLaps);
        record.nextCheckpoint = uint32_t(player->m_iNextCheckpoint);
        if (net != nullptr)
        {
            record.maxDataRate = net->m_fMaxDataRate;
            record.dataRateFalloff = net->m_fDataRateFalloff;
        }
    }
    g_OutPacket.Begin(NETMSG_PLAYER_INFO);
    record.Write(g_OutPacket);
    record.Trace();
}

void NetClient::SendLocalPlayerInfo()
{
    net_DiagPrintf(1, "SendLocalPlayerInfo");
    WritePlayerInfo(GetLocalPlayer());
    SendOut(*this, true);
    net_DiagPrintf(1, "SendLocalPlayerInfo done.");
}

void NetClient::SendDoneLevelInit()
{
    g_OutPacket.Begin(NETMSG_DONE_LEVEL_INIT);
    SendOut(*this, true);
    net_DiagPrintf(1, "client sent done level init");
}

// Besides asking the server, this sets m_bRespawnRequested. RecvSpawnPlayer reads the flag to tell
// a spawn the player asked for from one that arrives while the score sheet is up, and clears it
// once a spawn gets past that test.
void NetClient::SendRespawnRequest()
{
    g_OutPacket.Begin(NETMSG_RESPAWN_REQUEST);
    SendOut(*this, true);
    m_bRespawnRequested = 1;
    net_DiagPrintf(1, "client sent respawn request");
}

void NetClient::SendWasteRequest()
{
    g_OutPacket.Begin(NETMSG_WASTE_REQUEST);
    SendOut(*this, true);
    net_DiagPrintf(1, "client sent waste request");
}

// A null culprit is allowed and is written as 0, meaning that nobody is credited. The victim is
// not named in the packet.
void NetClient::SendWastedBy(PlayerInfo* culprit)
{
    g_OutPacket.Begin(NETMSG_WASTED_BY);
    g_OutPacket.WriteU32(DpidOf(culprit));
    SendOut(*this, true);
    net_DiagPrintf(1, "client sent wasted by");
}

// Both cars must still belong to known players, otherwise nothing is sent. The static time feeds
// the diagnostic line alone, which shows the milliseconds since the previous collision report; it
// does not limit how often reports go out.
void NetClient::SendCarToCarCollision(PlayerInfo* a, PlayerInfo* b)
{
    if (!net_PlayerExists(a) || !net_PlayerExists(b))
        return;
    static float s_fLast = 0.0f;
    const float now = Now();
    net_DiagPrintf(2, "SendCarToCarCollision  %ld", long((now - s_fLast) * 1000.0f));
    s_fLast = now;
    g_OutPacket.Begin(NETMSG_CAR_TO_CAR_COLLISION);
    g_OutPacket.WriteU32(DpidOf(a));
    g_OutPacket.WriteU32(DpidOf(b));
    SendOut(*this, true);
}

// The recovery is applied to the local game at once, without waiting for the server. That is done
// before Begin, so whatever PlayerRecovers does cannot disturb a half-built packet. RecvGameEvent
// skips a recover message naming the local player, so it is not applied twice.
void NetClient::SendRecover(PlayerInfo* player)
{
    if (kzGame::s_pNetGame != nullptr)
        kzGame::s_pNetGame->PlayerRecovers(player);
    g_OutPacket.Begin(NETMSG_RECOVER);
    SendOut(*this, true);
}

void NetClient::SendConfirmLocalPhysicsOn()
{
    g_OutPacket.Begin(NETMSG_CONFIRM_LOCAL_PHYSICS);
    SendOut(*this, true);
    net_DiagPrintf(1, "sent SendConfirmLocalPhysicsOn");
}

void NetClient::SendPlayerState(PlayerInfo* player, uint8_t state)
{
    g_OutPacket.Begin(NETMSG_PLAYER_STATE);
    g_OutPacket.WriteU32(DpidOf(player));
    g_OutPacket.WriteU8(state);
    SendOut(*this, true);
}

// --- the operation table -----------------------------------------------------------------------------

void NetClient::SendGotPowerup(PlayerInfo* /*player*/, int32_t type, const Vec3& position)
{
    g_OutPacket.Begin(NETMSG_GOT_POWERUP);
    g_OutPacket.WriteU32(m_LocalDpid);
    g_OutPacket.WriteU32(uint32_t(type));
    g_OutPacket.WriteF32(position.x);
    g_OutPacket.WriteF32(position.y);
    g_OutPacket.WriteF32(position.z);
    SendOut(*this, true);
}

void NetClient::SendShootSlaughterMortar(uint16_t id, PlayerInfo* player, const float values[9])
{
    if (player == nullptr || values == nullptr)
        return;
    g_OutPacket.Begin(NETMSG_SHOOT_SLAUGHTER_MORTAR);
    g_OutPacket.WriteU32(DpidOf(player));
    g_OutPacket.WriteU16(id);
    for (int32_t i = 0; i < 9; ++i)
        g_OutPacket.WriteF32(values[i]);
    SendOut(*this, true);
}

void NetClient::SendExcretion(PlayerInfo* player, const float values[6], uint8_t kind)
{
    if (player == nullptr || values == nullptr)
        return;
    g_OutPacket.Begin(NETMSG_EXCRETION);
    g_OutPacket.WriteU32(DpidOf(player));
    for (int32_t i = 0; i < 6; ++i)
        g_OutPacket.WriteF32(values[i]);
    g_OutPacket.WriteU8(kind);
    SendOut(*this, true);
}

// The type is cut to its low 8 bits. The state becomes a strict 0 or 1, where just the value 1
// counts as on: a 2 is sent as 0.
void NetClient::SendPowerupStateChange(PlayerInfo* player, int32_t type, int32_t on)
{
    if (player == nullptr)
        return;
    g_OutPacket.Begin(NETMSG_POWERUP_STATE_CHANGE);
    g_OutPacket.WriteU32(DpidOf(player));
    g_OutPacket.WriteU8(uint8_t(type));
    g_OutPacket.WriteU8(on == 1 ? 1 : 0);
    SendOut(*this, true);
}

// Does nothing on a client, so movable object events raised here are not sent to the server.
void NetClient::NotifyMobEvent(MovableObject* /*object*/, int32_t /*event*/) {}

void NetClient::SendRepulsification(PlayerInfo* player)
{
    if (player == nullptr)
        return;
    g_OutPacket.Begin(NETMSG_REPULSIFICATION);
    g_OutPacket.WriteU32(DpidOf(player));
    SendOut(*this, true);
}

void NetClient::SendThrowPowerup(PlayerInfo* player, uint32_t kind)
{
    if (player == nullptr)
        return;
    g_OutPacket.Begin(NETMSG_THROW_POWERUP_REQUEST);
    g_OutPacket.WriteU32(DpidOf(player));
    g_OutPacket.WriteU32(kind);
    SendOut(*this, true);
}

// A hierarchy that belongs to no player gives a null player, which IsLocal rejects before
// m_pNetPlayer is touched, so the order of the two tests must stay. With body sync off nothing is
// sent; RecvGameInfo and RecvLevelInit switch it off for the local player when the server's car is
// not known here.
void NetClient::SendBodyChange(THierarchy* hierarchy, uint16_t change)
{
    PlayerInfo* player = g_pBleakDB != nullptr ? g_pBleakDB->FindPlayerByHierarchy(hierarchy) : nullptr;
    if (!IsLocal(player) || player->m_pNetPlayer->m_bBodySync == 0)
        return;
    g_OutPacket.Begin(NETMSG_BODY_CHANGE);
    g_OutPacket.WriteU32(DpidOf(player));
    g_OutPacket.WriteU16(change);
    SendOut(*this, true);
}

void NetClient::SendSplitState(CarDriver* car, uint8_t axis)
{
    PlayerInfo* player = g_pBleakDB != nullptr ? g_pBleakDB->FindPlayerByCar(car) : nullptr;
    if (!IsLocal(player))
        return;
    g_OutPacket.Begin(NETMSG_SPLIT_STATE);
    g_OutPacket.WriteU32(DpidOf(player));
    g_OutPacket.WriteU8(axis);
    SendOut(*this, true);
}

void NetClient::SendPivotChange(CarDriver* car, uint8_t kind, const float values[7])
{
    PlayerInfo* player = g_pBleakDB != nullptr ? g_pBleakDB->FindPlayerByCar(car) : nullptr;
    if (!IsLocal(player) || values == nullptr)
        return;
    g_OutPacket.Begin(NETMSG_PIVOT_CHANGE);
    g_OutPacket.WriteU32(DpidOf(player));
    g_OutPacket.WriteU8(kind);
    for (int32_t i = 0; i < 7; ++i)
        g_OutPacket.WriteF32(values[i]);
    SendOut(*this, true);
}

// One cut copy of the name, at most NET_NAME_MAX characters, is used for the saved options, the
// local player and the packet, so the three agree. Without options or a local player the name is
// still sent.
void NetClient::SendPlayerName(const char* name)
{
    char cut[NET_NAME_MAX + 1];
    net_CopyName(cut, name);
    if (GameOptions* options = Options())
    {
        options->m_NetPlayerName = cut;
        options->Save();
    }
    if (PlayerInfo* local = GetLocalPlayer())
        local->m_DriverName = cut;
    g_OutPacket.Begin(NETMSG_PLAYER_NAME);
    g_OutPacket.WriteU32(m_LocalDpid);
    g_OutPacket.WriteString(cut);
    SendOut(*this, true);
}

// Sent without a guarantee. Each message holds the full set of levels and not a change, so a later
// one makes up for a lost one.
void NetClient::SendCarDamage(CarDriver* car, const int32_t levels[NET_DAMAGE_LEVELS])
{
    PlayerInfo* player = g_pBleakDB != nullptr ? g_pBleakDB->FindPlayerByCar(car) : nullptr;
    if (!IsLocal(player) || levels == nullptr)
        return;
    g_OutPacket.Begin(NETMSG_CAR_DAMAGE);
    g_OutPacket.WriteU32(DpidOf(player));
    // Each level travels as one byte. RecvBodyEvent reads it back as signed and clamps it to 0-99,
    // so -1 goes out as 0xFF and arrives as 0.
    for (int32_t i = 0; i < NET_DAMAGE_LEVELS; ++i)
        g_OutPacket.WriteU8(uint8_t(levels[i] & 0xFF));
    SendOut(*this, false);
}

// The falloff is written before the maximum rate, and RecvDataRate reads the pair in the same
// order after an id. When no options are loaded, a falloff of 1 and NET_NO_DATA_RATE are sent.
void NetClient::SendDataRate()
{
    const GameOptions* options = Options();
    g_OutPacket.Begin(NETMSG_DATA_RATE);
    g_OutPacket.WriteF32(options != nullptr ? options->m_fNetDataRateFalloff : 1.0f);
    g_OutPacket.WriteF32(options != nullptr ? options->m_fNetMaxDataRate : NET_NO_DATA_RATE);
    SendOut(*this, true);
}

// --- the local car -------------------------------------------------------------------------------------

void NetClient::SendLocalCarState()
{
    PlayerInfo* local = GetLocalPlayer();
    if (local == nullptr || local->m_pNetPlayer == nullptr || g_pNetManager == nullptr)
        return;
    if (!g_pNetManager->IsClientServerSession())
    {
        local->m_pNetPlayer->SendLocalCarStatePeers(this);
        return;
    }
    if (local->m_pVehicle == nullptr)
        return;
    // Starts from a large value and takes the smallest interval over the others: with 0.5 and 0.2
    // the result is 0.2 before net_FloorInterval is applied. With nobody else present 100 goes
    // into the floor, so states become rare.
    float interval = 100.0f;
    auto consider = [&](const TPtrList& list) {
        for (void* p : list)
        {
            auto* other = static_cast<PlayerInfo*>(p);
            if (other != nullptr && other != local && other->m_pNetPlayer != nullptr)
                interval = std::min(interval, other->m_pNetPlayer->IntervalTo(local->m_pNetPlayer));
        }
    };
    // Both lists are looked through, so players still waiting to be spawned here also count
    // towards the interval.
    if (g_pBleakDB != nullptr)
        consider(g_pBleakDB->m_Players);
    consider(m_ConnectedList);
    interval = net_FloorInterval(interval);
    m_fSendInterval = interval;
    const float now = Now();
    if (now - m_fLastSendTime < interval)
        return;
    // With the send queue full this tick, only every other due state goes out.
    if (net_bDroppedByThrottle != 0 && (std::rand() & 1) != 0)
        return;
    // The last argument tells the writer whether the interval is above NETPLAYER_FAR_INTERVAL. It
    // must come from the floored interval, the same one that decided the state was due.
    net_WriteLocalCarState(g_OutPacket, m_LocalDpid, interval > NETPLAYER_FAR_INTERVAL);
    SendOut(*this, false);
    m_fLastSendTime = now;
}

// --- players -------------------------------------------------------------------------------------------

PlayerInfo* NetClient::CreatePlayer(uint32_t dpid)
{
    net_DiagPrintf(1, "CreatePlayer(0x%08lx)", Id(dpid));
    if (PlayerInfo* known = FindPlayerAnywhere(dpid))
    {
        net_DiagPrintf(1, "player 0x%08lx already connected - not creating a new one", Id(dpid));
        return known;
    }
    if (dpid == 0 || dpid == PACKET_NO_DPID)
    {
        net_DiagPrintf(1, "CreatePlayer: 0x%08lx is no player id - refused", Id(dpid));
        return nullptr;
    }
    // The limit covers active and waiting players together. With 3 active and 2 waiting the count
    // is 5, and the new player is refused if that has reached NET_MAX_SESSION_PLAYERS.
    const int32_t count = (g_pBleakDB != nullptr ? g_pBleakDB->m_Players.Count() : 0) + m_ConnectedList.Count();
    if (count >= NET_MAX_SESSION_PLAYERS)
    {
        net_DiagPrintf(1, "CreatePlayer: session full (%d players) - 0x%08lx refused", int(count), Id(dpid));
        return nullptr;
    }
    auto* player = new PlayerInfo;
    player->m_PlayerFlag = 1;
    player->m_pNetPlayer = new NetPlayer(dpid, player, true);
    // A negative starting sum is raised to 0 before the cast, as it would otherwise turn into a
    // huge unsigned amount of credits.
    player->m_uCredits = g_pNetManager != nullptr ? uint32_t(std::max(g_pNetManager->m_iInitialMoney, 0)) : 0;
    m_ConnectedList.Append(player);
    net_DiagPrintf(1, "0x%08lx created ok", Id(dpid));
    if (g_pNetManager != nullptr)
        g_pNetManager->OnPlayerCreated(player);
    return player;
}

// Frees a player in whichever list it is. The local player is refused, since the rest of the
// client goes on using it. Losing the server's own player means that the session is over, so
// m_bServerQuit is set for Update to act on.
void NetClient::DestroyPlayer(uint32_t dpid)
{
    if (dpid == m_LocalDpid && dpid != 0)
    {
        net_DiagPrintf(1, "DestroyPlayer: 0x%08lx is the local player - ignored", Id(dpid));
        return;
    }
    // Worked out before the removal, because afterwards the player is in neither list. It affects
    // the log text alone.
    const bool wasConnected = FindActivePlayer(dpid) == nullptr && FindConnectedPlayer(dpid) != nullptr;
    if (RemoveAndFreePlayer(dpid) && dpid == NET_SERVER_DPID)
    {
        dbg_Printf(wasConnected ? "DestroyPlayer(server) (connected)\n" : "DestroyPlayer(server)\n");
        m_bServerQuit = 1;
    }
    // The manager is told even when no player with that id was found here.
    if (g_pNetManager != nullptr)
        g_pNetManager->OnPlayerDestroyed(dpid);
}

// Takes a player from the waiting list into the level. A player not in that list is refused, so a
// repeated spawn message does not place the same car twice.
void NetClient::SpawnPlayer(PlayerInfo* player, const Vec3& position, const Quat& orientation)
{
    if (player == nullptr || player->m_pNetPlayer == nullptr)
        return;
    if (!m_ConnectedList.Contains(player))
    {
        net_DiagPrintf(1, "SpawnPlayer: '%s' (0x%08lx) wasn't in connected list", NameOf(player), Id(DpidOf(player)));
        return;
    }
    m_ConnectedList.Remove(player);
    // Loading a car reads files, and the loading screen's tick must not run inside the spawn.
    const bool loading = kzGame::GetGameState() == GAMESTATE_START_LEVEL;
    if (loading)
        TLex::s_ProgressHook = nullptr;
    player->m_pNetPlayer->Spawn(position, orientation);
    if (loading)
        TLex::s_ProgressHook = SCR_LoadingTick;
    else if (player->m_pNetPlayer->m_bRemote == 0)
        GoActive();
    net_DiagPrintf(1, "SpawnPlayer: '%s' (0x%08lx) spawned at %.0f,%.0f,%.0f", NameOf(player), Id(DpidOf(player)),
                   double(position.x), double(position.y), double(position.z));
}

// Asks the net game which state and play mode a spawn should lead to, so a net game must already
// exist. When the game is in that state already, nothing is requested and the play mode stays as
// it is, which makes repeated calls harmless.
void NetClient::GoActive()
{
    net_DiagPrintf(1, "NetClient::GoActive");
    NetGame* game = kzGame::s_pNetGame;
    if (game == nullptr)
    {
        net_DiagPrintf(1, "GoActive(): No netgame exists yet!\n");
        dbg_Printf("GoActive(): No netgame exists yet!\n");
        return;
    }
    const int32_t state = game->SpawnGameState();
    if (kzGame::GetGameState() == state)
    {
        net_DiagPrintf(1, "already in gamestate %d", int(state));
        return;
    }
    kzGame::RequestGameState(state);
    g_GameDataSettings.iPlayMode = game->SpawnPlayMode();
}

// Update can call this on many frames in a row, since a timeout stays true once reached.
// m_bQuitHandled keeps the ticker message and the state request to the first call.
void NetClient::ServerQuit()
{
    if (m_bQuitHandled == 0)
    {
        m_bQuitHandled = 1;
        if (g_pHudMessages != nullptr)
            g_pHudMessages->AddTickerMessage(netgame_Text("STR_NetServerTerminatedTheGame").c_str());
        dbg_Printf("ServerQuit!\n");
        // The loading screen closes at once rather than wait for a level that will not come.
        if (kzGame::s_pTimerList != nullptr)
            if (Timer* closer = kzGame::s_pTimerList->FindByCallback(SCR_LoadingCloser))
            {
                closer->m_bOn = 1;
                SCR_LoadingCloser(closer, closer->m_pUserData, LOADING_CLOSER_FORCED);
            }
        g_GameDataSettings.iPlayMode = 0;
        kzGame::RequestGameState(GAMESTATE_UI_START);
    }
    // Outside the once-only block on purpose of effect: on each call made while a level is
    // loading, the load script's task is marked to close at once. This also catches a load task
    // that did not exist at the first call.
    if (kzGame::GetGameState() == GAMESTATE_START_LEVEL && kzGame::s_pTaskList != nullptr)
        if (Task* load = kzGame::s_pTaskList->FindById(TASK_LOAD_SCRIPT))
            if (auto* data = static_cast<TLoadScriptData*>(load->m_pUserData))
                data->bCloseImmediately = 1;
}

// Entering the game restarts the silence clock. Update checks the timeout just while m_bInGame is
// set, so time spent loading without traffic is not counted against the server.
void NetClient::SetInGame(bool flag)
{
    m_bInGame = flag ? 1 : 0;
    if (flag)
        m_fLastReceiveTime = Now();
}

// Moves the active players back to the waiting list, so that the next level spawns them afresh,
// and takes their cars off the radar and out of g_NetworkCars. The PlayerInfo objects are kept,
// and so is what they hold, such as names and points.
void NetClient::NextLevel()
{
    net_DiagPrintf(1, "NextLevel");
    if (g_pBleakDB != nullptr)
    {
        // The pointers are copied first because the loop below removes entries from m_Players,
        // which must not change while it is being walked.
        std::vector<PlayerInfo*> active;
        for (void* p : g_pBleakDB->m_Players)
            if (p != nullptr)
                active.push_back(static_cast<PlayerInfo*>(p));
        for (PlayerInfo* player : active)
        {
            g_pBleakDB->m_Players.Remove(player);
            if (!m_ConnectedList.Contains(player))
                m_ConnectedList.Append(player);
            if (CarDriver* driver = player->m_pVehicle)
            {
                driver->RemoveRadarMarker();
                if (g_NetworkCars.Contains(driver))
                {
                    net_RemoveNetworkCar(driver);
                    net_DiagPrintf(1, "removed '%s' from netcarlist", NameOf(player));
                }
            }
        }
    }
    kzGame::RequestGameState(GAMESTATE_START_LEVEL);
}

void NetClient::OnResendFailed(uint32_t requester)
{
    // What the server waits for can never come again: the session cannot go on.
    net_DiagPrintf(0, "resend to 0x%08lx impossible - leaving the session", Id(requester));
    dbg_Printf("NET: guaranteed stream to 0x%08lx broken, ending the session\n", Id(requester));
    // Just the flag is set here; Update does the leaving on its next run, so the session is not
    // torn down inside the call that found the broken stream.
    m_bServerQuit = 1;
}

// --- per frame ---------------------------------------------------------------------------------------------

void NetClient::Update()
{
    const float now = Now();
    bool timedOut = false;
    if (m_bInGame != 0 && now - m_fLastReceiveTime > NETCLIENT_SERVER_TIMEOUT)
    {
        dbg_Printf("Reached SERVER_TIMEOUT_THRESHOLD!\n");
        timedOut = true;
    }
    // A quit reported by the session takes precedence over the timeout, so ServerQuit runs at most
    // once per frame. The flag is cleared before the call, which lets a later report be noticed
    // again.
    if (m_bServerQuit != 0)
    {
        m_bServerQuit = 0;
        ServerQuit();
    }
    else if (timedOut)
        ServerQuit();

    // The queue is moved out before it is walked, so an id added while players are being destroyed
    // waits for the next frame and does not disturb this loop. A moved-from vector has no promised
    // content, hence the clear.
    const std::vector<uint32_t> queue = std::move(m_DropQueue);
    m_DropQueue.clear();
    for (uint32_t dpid : queue)
        DestroyPlayer(dpid);

    if (g_pNetManager != nullptr && !g_pNetManager->IsClientServerSession())
    {
        // The accumulator grows by a fixed step for each call and not by measured time, so the
        // ping rate follows the frame rate. Pings are sent in peer sessions alone; in a
        // client-server session latencies can arrive through RecvPingTable.
        m_fPingAccumulator += NETCLIENT_PING_STEP;
        if (m_fPingAccumulator > NETCLIENT_PING_INTERVAL)
        {
            m_fPingAccumulator = 0.0f;
            g_OutPacket.Begin(NETMSG_PING);
            // The packet carries this machine's own clock. The receiver sends the same number
            // back, so the round trip is measured without the two clocks having to agree.
            g_OutPacket.WriteF32(now);
            g_pNetManager->Send(m_LocalDpid, 0, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), 0);
        }
    }
}

// --- receiving -----------------------------------------------------------------------------------------------

void NetClient::HandleMessage(uint32_t fromId, uint32_t /*toId*/, const uint8_t* data, uint32_t size, intptr_t extra)
{
    m_fLastReceiveTime = Now();
    if (fromId != 0)
    {
        if (data != nullptr)
            net_WalkMessage(data, size, fromId, *this, m_nLastPacketType);
        return;
    }
    if (data == nullptr || size < 4)
        return;
    switch (le_ReadU32(data))
    {
    case NET_SYS_SESSION_LOST:
        dbg_Printf("DPSYS_SESSIONLOST!\n");
        m_bServerQuit = 1;
        break;
    case NET_SYS_CREATE_PLAYER:
        CreatePlayer(uint32_t(extra));
        break;
    case NET_SYS_DESTROY_PLAYER:
        // Queued and not destroyed here, so the player stays valid for whatever is still using it;
        // Update frees it.
        m_DropQueue.push_back(uint32_t(extra));
        break;
    case NET_SYS_CHAT:
        if (kzGame::s_pChatDisplay != nullptr && extra != 0)
        {
            // For a chat notice extra is a pointer to a TNetChat and not a number, so a zero must
            // be ruled out before it is followed.
            const auto* chat = reinterpret_cast<const TNetChat*>(extra);
            if (chat->text != nullptr)
                kzGame::s_pChatDisplay->AddLine(chat->text);
        }
        break;
    default:
        break;
    }
}

// Needs finite, sane numbers as well as a quaternion of unit length, since an orientation with
// sane components can still fail to be a rotation.
bool NetClient::SanePose(const Vec3& position, const Quat& orientation)
{
    const float p[3] = {position.x, position.y, position.z};
    const float q[4] = {orientation.x, orientation.y, orientation.z, orientation.w};
    return net_AreSaneFloats(p, 3) && net_AreSaneFloats(q, 4) && net_IsUnitQuaternion(q);
}

// False means that the player has no network driver yet and the state was dropped.
bool NetClient::StoreCarState(PlayerInfo* player, const CarStateBlock& state)
{
    NetCarDriver* driver = NetDriverOf(player);
    if (driver == nullptr)
        return false;
    driver->TakeState(state, NETCAR_PACKET_CAR_STATE);
    return true;
}

// Creates the player if it is not known yet, so this message may arrive before the system's create
// notice. Information about the local player is ignored, because this machine is the one that
// decides it.
void NetClient::RecvPlayerInfo(PacketReader& r)
{
    PlayerInfoRecord info;
    if (!info.Read(r))
    {
        net_DiagPrintf(1, "bad player info skipped");
        return;
    }
    if (info.dpid == m_LocalDpid)
        return;
    PlayerInfo* player = FindPlayerAnywhere(info.dpid);
    if (player == nullptr)
    {
        net_DiagPrintf(1, "got player info for unknown player 0x%08lx", Id(info.dpid));
        player = CreatePlayer(info.dpid);
        if (player == nullptr)
            return;
    }
    net_DiagPrintf(1, "player 0x%08lx set name to '%s' and car to '%s'", Id(info.dpid), info.name, info.carName);
    if (std::strcmp(player->m_DriverName.c_str(), info.name) != 0)
    {
        net_DiagPrintf(1, "'%s' changed name to '%s'", player->m_DriverName.c_str(), info.name);
        player->m_DriverName = info.name;
    }
    NetPlayer* net = player->m_pNetPlayer;
    // The car is looked up when none is set or when the name differs, so a repeated info message
    // with the same car keeps the current one. An unknown name falls back to the default car.
    if (player->m_pCarInfo == nullptr || std::strcmp(player->m_CarName.c_str(), info.carName) != 0)
    {
        CarInfo* car = g_pBleakDB != nullptr ? g_pBleakDB->FindCar(info.carName, true) : nullptr;
        if (car == nullptr)
        {
            net_DiagPrintf(1, "unknown car '%s'  - loaded default car instead", info.carName);
            car = g_pBleakDB != nullptr ? g_pBleakDB->m_pDefaultCar : nullptr;
            net->m_bBodySync = 1;
        }
        if (car != nullptr)
        {
            player->m_pCarInfo = car;
            // Stores the name of the car really found. After a fallback it differs from the name
            // sent, so the next info message tries the lookup again.
            player->m_CarName = car->m_Name;
        }
    }
    player->m_iPoints = int32_t(info.points);
    player->m_iFinishStatus = 0;
    net->m_bWastedAtJoin = info.wasted != 0 ? 1 : 0;
    // Progress is kept on the NetPlayer, and m_bRaceStatsSet marks the values as filled in. This
    // allows the message to come while the player has no car.
    net->m_nLapsCompleted = info.lapsCompleted;
    net->m_nNextCheckpoint = info.nextCheckpoint;
    net->m_nPoints = info.points;
    net->m_bRaceStatsSet = 1;
    net->SetDataRates(info.dataRateFalloff, info.maxDataRate);
}

void NetClient::RecvCarState(PacketReader& r)
{
    const uint32_t dpid = r.ReadId();
    CarStateBlock state;
    if (!state.Read(r))
    {
        net_DiagPrintf(2, "bad car state for 0x%08lx skipped", Id(dpid));
        return;
    }
    if (dpid == m_LocalDpid)
        return;
    if (PlayerInfo* active = FindActivePlayer(dpid))
    {
        StoreCarState(active, state);
        return;
    }
    // A car state for a player still waiting shows that it is already driving elsewhere. If this
    // machine is in the game, the car is spawned at the position in the state, which covers a
    // player whose spawn notice was not seen here.
    PlayerInfo* connected = FindConnectedPlayer(dpid);
    if (connected == nullptr)
        return;
    StoreCarState(connected, state);
    if (m_bInGame != 0 && connected->m_pNetPlayer != nullptr && connected->m_pNetPlayer->m_bRemote != 0)
    {
        net_DiagPrintf(1, "spawning him because we're active");
        Quat q;
        q.Set(state.orientation[0], state.orientation[1], state.orientation[2], state.orientation[3]);
        SpawnPlayer(connected, Vec3{state.position[0], state.position[1], state.position[2]}, q);
    }
}

// Copies the server's settings into the manager and works out the local car, race and track from
// them. RecvLevelInit relies on the option bits and indices stored here, so the game info has to
// come before the level init.
void NetClient::RecvGameInfo(PacketReader& r)
{
    GameInfoRecord info;
    if (!info.Read(r))
    {
        net_DiagPrintf(1, "bad game info skipped");
        return;
    }
    net_DiagPrintf(1, "recved game info");
    NetManager* manager = g_pNetManager;
    if (manager == nullptr || g_pBleakDB == nullptr)
        return;
    manager->m_iGameType = info.gameType;
    manager->m_uGameOptionBits = info.optionBits;
    manager->m_uWastedLimit = info.wastedLimit;
    manager->m_uTimeLimit = info.timeLimit;
    manager->m_uRecoverDelay = info.recoverDelay;
    // The amount arrives unsigned and is stored signed. Capping it at 0x7FFFFFFF keeps 0xFFFFFFFF
    // from becoming -1.
    manager->m_iInitialMoney = int32_t(std::min<uint32_t>(info.initialMoney, 0x7FFFFFFFu));
    manager->m_bGameOver = info.gameOver;
    manager->m_bDedicatedServer = info.dedicatedServer;
    manager->m_iServerCarIndex = g_pBleakDB->GetCarIndex(info.serverCar);
    manager->m_iRandomCarSeed = info.randomCarSeed;
    if (GameOptions* options = Options())
        options->m_iNetNumberLaps = int32_t(info.laps);

    PlayerInfo* local = GetLocalPlayer();
    // Random cars win over a car chosen by the server. The random car is asked for by local id
    // after the seed has been stored above, so the seed must be set first.
    if (RandomCarBits(info.optionBits))
        SetCar(local, manager->GetRandomCar(m_LocalDpid));
    else if ((info.optionBits & NET_SERVER_SET_CAR) != 0)
    {
        const int32_t index = manager->m_iServerCarIndex;
        // The server's car is not in this machine's list. The index is set to -1 and the local
        // player's body sync is switched off, which stops SendBodyChange from sending for it.
        if (index < 0 || index >= g_pBleakDB->m_Cars.Count())
        {
            manager->m_iServerCarIndex = -1;
            if (local != nullptr && local->m_pNetPlayer != nullptr)
                local->m_pNetPlayer->m_bBodySync = 0;
        }
        else
            SetCar(local, index);
    }

    // The race is matched by name, ignoring case, and turned into this machine's own list index,
    // so the two machines' lists need not be in the same order. The index counts null entries as
    // well, and stays -1 when the name is unknown.
    int32_t raceIndex = -1;
    RaceInfo* race = nullptr;
    int32_t i = 0;
    for (void* p : g_pBleakDB->m_Races)
    {
        auto* candidate = static_cast<RaceInfo*>(p);
        if (candidate != nullptr && strcasecmp(candidate->m_Name.c_str(), info.raceName) == 0)
        {
            race = candidate;
            raceIndex = i;
            break;
        }
        ++i;
    }
    if (race == nullptr)
        net_DiagPrintf(1, "unknown race in game info '%s'", info.raceName);
    kzGame::s_iRaceIndex = raceIndex;
    if (race != nullptr)
    {
        TrackInfo* track = g_pBleakDB->FindTrack(race->m_Track.c_str());
        const int32_t trackIndex = track != nullptr ? ListIndexOf(g_pBleakDB->m_Tracks, track) : -1;
        if (trackIndex < 0)
            net_DiagPrintf(1, "unknown track '%s' in race '%s'", race->m_Track.c_str(), race->m_Name.c_str());
        kzGame::s_iTrackIndex = trackIndex;
    }
    net_DiagPrintf(1, "race = '%s' (%d)  gametype = %d  options = %ld", info.raceName, int(raceIndex),
                   int(info.gameType), long(info.optionBits));
    if (kzGame::GetGameState() == GAMESTATE_INGAME_SCORESHEET && kzGame::s_pNetGame != nullptr)
        kzGame::s_pNetGame->ExitScoreSheet();
}

// Prepares the local player and the options for loading. The car name is read just when the
// server-set-car bit is on; that bit comes from the stored game info, so both must describe the
// same game for the bytes to be read correctly.
void NetClient::RecvLevelInit(PacketReader& r)
{
    NetManager* manager = g_pNetManager;
    if (manager == nullptr || g_pBleakDB == nullptr)
        return;
    const uint32_t bits = manager->m_uGameOptionBits;
    PlayerInfo* local = GetLocalPlayer();
    if ((bits & NET_SERVER_SET_CAR) != 0)
    {
        char carName[NET_NAME_MAX + 1];
        net_CopyName(carName, r.ReadString());
        const int32_t index = g_pBleakDB->GetCarIndex(carName);
        if (index >= 0)
        {
            SetCar(local, index);
            manager->m_iServerCarIndex = index;
        }
        else
        {
            manager->m_iServerCarIndex = -1;
            if (local != nullptr && local->m_pNetPlayer != nullptr)
                local->m_pNetPlayer->m_bBodySync = 0;
        }
    }
    else if (RandomCarBits(bits))
        SetCar(local, manager->GetRandomCar(m_LocalDpid));
    GameOptions* options = Options();
    if (local != nullptr && options != nullptr)
        local->m_DriverName = options->m_NetPlayerName;
    kzGame::s_bFreeDriving = false;
    if (options != nullptr)
    {
        // The car is written to the options when the player chose it. A car imposed by the server
        // or drawn at random does not replace the saved choice.
        if ((bits & NET_SERVER_SET_CAR) == 0 && !RandomCarBits(bits) && local != nullptr)
            options->m_Car = local->m_CarName;
        if (kzGame::s_iTrackIndex >= 0)
        {
            int32_t i = 0;
            // The counter steps for null entries too, matching the way RecvGameInfo counted when
            // it set the index. The race loop below works the same way.
            for (void* p : g_pBleakDB->m_Tracks)
                if (i++ == kzGame::s_iTrackIndex && p != nullptr)
                    options->m_Track = static_cast<TrackInfo*>(p)->m_Name;
        }
        if (kzGame::s_iRaceIndex >= 0)
        {
            int32_t i = 0;
            for (void* p : g_pBleakDB->m_Races)
                if (i++ == kzGame::s_iRaceIndex && p != nullptr)
                    options->m_Race = static_cast<RaceInfo*>(p)->m_Name;
        }
    }
    if (pMenuSystem != nullptr)
        pMenuSystem->ShowLoadingScreen();
    net_DiagPrintf(1, "recved level init...");
}

// The order is ignored in the menus, during loading and on the score sheet, where a spawn or a new
// level leads back into play instead.
void NetClient::RecvGoActive()
{
    net_DiagPrintf(1, "RecvGoActive - preparing to go active...");
    const int32_t state = kzGame::GetGameState();
    if (state == GAMESTATE_UI || state == GAMESTATE_START_LEVEL || state == GAMESTATE_INGAME_SCORESHEET)
        return;
    GoActive();
    net_DiagPrintf(1, "local player ready to spawn");
}

// The server's order to place this machine's own car. The player must still be in the waiting list
// and the id must be the local one; other players' cars come through RecvPlayerJustSpawned. On
// success the same pose is sent back, which tells the server that the spawn took place.
void NetClient::RecvSpawnPlayer(PacketReader& r)
{
    net_DiagPrintf(1, "RecvPlayerSpawn");
    PlayerPoseRecord pose;
    if (!pose.Read(r))
    {
        net_DiagPrintf(1, "bad spawn skipped");
        return;
    }
    if (kzGame::GetGameState() == GAMESTATE_INGAME_SCORESHEET)
    {
        const int32_t type = g_pNetManager != nullptr ? g_pNetManager->m_iGameType : 0;
        // While the score sheet is up, a spawn is accepted if this player asked for it or if a
        // Death Race or Knockout Race is in state 1. Otherwise it is dropped and no notice goes
        // back.
        const bool round = (type == NETGAME_DEATH_RACE || type == NETGAME_KNOCKOUT_RACE) &&
                           kzGame::s_pNetGame != nullptr && kzGame::s_pNetGame->m_nState == 1;
        if (m_bRespawnRequested == 0 && !round)
        {
            net_DiagPrintf(1, "Didn't spawn ourselves because we're in scoresheet");
            m_bRespawnRequested = 0;
            return;
        }
    }
    m_bRespawnRequested = 0;
    const Vec3 position = PositionOf(pose);
    PlayerInfo* player = FindConnectedPlayer(pose.dpid);
    if (player == nullptr)
    {
        net_DiagPrintf(1, "unknown player 0x%08lx wanted to spawn at %.0f,%.0f,%.0f", Id(pose.dpid),
                       double(position.x), double(position.y), double(position.z));
        return;
    }
    if (pose.dpid != m_LocalDpid)
    {
        net_DiagPrintf(1, "should have been 0x%08lx but it was 0x%08lx", Id(m_LocalDpid), Id(pose.dpid));
        return;
    }
    // Spawning comes before the reply is begun, because it runs a lot of other code and the shared
    // packet buffer must be left alone between Begin and SendOut.
    SpawnPlayer(player, position, OrientationOf(pose));
    PlayerPoseRecord spawned = pose;
    g_OutPacket.Begin(NETMSG_PLAYER_JUST_SPAWNED);
    spawned.Write(g_OutPacket);
    SendOut(*this, true);
    // If the net game does not exist yet, the notice cannot be delivered, so net_bEarlySpawn
    // records that a spawn came first.
    if (kzGame::s_pNetGame != nullptr)
        kzGame::s_pNetGame->OnSpawnNotice();
    else
        net_bEarlySpawn = 1;
}

// Places another player's car. The local id is ignored, since RecvSpawnPlayer has already placed
// that car, and so is a player not in the waiting list, who may have been spawned early by
// RecvCarState or RecvPlayerPose.
void NetClient::RecvPlayerJustSpawned(PacketReader& r)
{
    PlayerPoseRecord pose;
    if (!pose.Read(r))
    {
        net_DiagPrintf(1, "bad spawn notice skipped");
        return;
    }
    PlayerInfo* player = FindConnectedPlayer(pose.dpid);
    if (player == nullptr)
    {
        if (pose.dpid != m_LocalDpid)
            net_DiagPrintf(1, "RecvPlayerJustSpawned for player 0x%08lx not in connected list - ignored", Id(pose.dpid));
        return;
    }
    if (pose.dpid == m_LocalDpid)
        return;
    net_DiagPrintf(1, "RecvPlayerJustSpawned for '%s' (0x%08lx)  %d,%d,%d", NameOf(player), Id(pose.dpid),
                   int(pose.position[0]), int(pose.position[1]), int(pose.position[2]));
    SpawnPlayer(player, PositionOf(pose), OrientationOf(pose));
}

void NetClient::RecvWasted(PacketReader& r)
{
    // Victim, how, culprit (0 for none).
    if (r.RemainingInPacket() < 9)
    {
        net_DiagPrintf(1, "bad wasted skipped");
        return;
    }
    const uint32_t victimId = r.ReadId();
    const uint8_t how = r.ReadU8();
    const uint32_t culpritId = r.ReadId();
    net_DiagPrintf(1, "RecvWasted for 0x%08lx", Id(victimId));
    if (kzGame::s_pNetGame == nullptr)
    {
        net_DiagPrintf(1, "RecvWasted but no net game is up.");
        return;
    }
    PlayerInfo* victim = FindPlayerAnywhere(victimId);
    if (victim == nullptr)
    {
        net_DiagPrintf(1, "RecvWasted for unknown player 0x%08lx", Id(victimId));
        return;
    }
    PlayerInfo* culprit = culpritId != 0 ? FindPlayerAnywhere(culpritId) : nullptr;
    // A culprit gone before the message came: the wasting still happened, credited to nobody.
    if (culpritId != 0 && culprit == nullptr)
        net_DiagPrintf(1, "RecvWasted by unknown player 0x%08lx", Id(culpritId));
    // A player who wastes itself is reported with no culprit, so it cannot be credited with its
    // own wreck.
    if (culprit == victim)
        culprit = nullptr;
    // The server puts a player in play when it tells it to spawn and passes on the player's word that
    // it has only when that comes back, so a wasting (a knock-out) can reach this machine before the
    // car does: the spawn notice that follows must place the car as the wreck it is on the server,
    // not as a racer this machine would wait on for ever.
    if (victim->m_pVehicle == nullptr && victim->m_pNetPlayer != nullptr)
        victim->m_pNetPlayer->m_bWastedAtJoin = 1;
    kzGame::s_pNetGame->PlayerWasted(victim, culprit, how);
    // The body is looked up after PlayerWasted and not before, so the effects use what the victim
    // has at that point. A victim with no car here gets the game event but no effects.
    const TRigidBody* body = victim->m_pVehicle != nullptr ? victim->m_pVehicle->m_Car.m_pBody : nullptr;
    if (g_pExplodeAnimManager != nullptr && body != nullptr)
        g_pExplodeAnimManager->SpawnBurst(body->m_pose.pos, 3.0f, 1);
    if (g_pOilSpillEmitter != nullptr && body != nullptr)
        g_pOilSpillEmitter->Spawn(nullptr, body->m_pose.pos, 0xFF000000u, 0xFF000000u, 0.6f, 0.6f, 3.0f);
}

void NetClient::RecvMobUpdate(PacketReader& r)
{
    MobUpdateRecord mob;
    if (!mob.Read(r))
    {
        net_DiagPrintf(2, "bad mob update skipped");
        return;
    }
    MovableObjectManager* manager = kzGame::s_pMovableObjects;
    if (manager == nullptr)
        return;
    MovableObject* object = nullptr;
    for (void* p : manager->Objects())
        if (p != nullptr && static_cast<MovableObject*>(p)->m_iSerial == mob.objectId)
            object = static_cast<MovableObject*>(p);
    if (object == nullptr)
        return;
    TRigidBody* body = object->m_pBody;
    // Woken before the update is applied, whichever form it has.
    if (body != nullptr)
        body->Wake();
    switch (mob.Form())
    {
    case MobUpdateForm::Blown:
        object->Explode();
        net_DiagPrintf(1, "RecvMobUpdate Blown %d", int(mob.objectId));
        break;
    case MobUpdateForm::Stopped:
        if (body != nullptr)
        {
            // The pose is copied and just the position replaced, so the object keeps the
            // orientation it has here. Resetting the motion afterwards stops it from drifting away
            // from the place where the server says it came to rest.
            Pose pose = body->m_pose;
            pose.pos = Vec3{mob.position[0], mob.position[1], mob.position[2]};
            body->SetPose(pose);
            body->ResetMotion();
        }
        net_DiagPrintf(2, "Recved movable stopped moving");
        break;
    case MobUpdateForm::Moving:
        // This program's server never sends the moving form.
        break;
    }
}

// The seven floats are a position in 0-2 and a quaternion in 3-6, which must have unit length. The
// palette index is checked against this level's palette before it is used, so a negative or too
// large one spawns nothing.
void NetClient::RecvNewMob(PacketReader& r)
{
    const int16_t palette = r.ReadI16();
    const int16_t id = r.ReadI16();
    float values[7];
    if (!ReadFloats(r, values, 7) || !net_IsUnitQuaternion(values + 3))
    {
        net_DiagPrintf(1, "bad new mob skipped");
        return;
    }
    net_DiagPrintf(2, "RecvNewMob %d %d %f %f %f", int(palette), int(id), double(values[0]), double(values[1]),
                   double(values[2]));
    MovableObjectManager* manager = kzGame::s_pMovableObjects;
    if (manager == nullptr)
        return;
    if (palette < 0 || palette >= manager->NumPalette())
    {
        net_DiagPrintf(1, "RecvNewMob: palette index %d out of range - skipped", int(palette));
        return;
    }
    Quat q;
    q.Set(values[3], values[4], values[5], values[6]);
    manager->SpawnByIndex(palette, id, Vec3{values[0], values[1], values[2]}, q);
}

// Returns the sender's time stamp unchanged and without a guarantee: a resent reply would arrive
// late and show a latency that is too high.
void NetClient::RecvPing(PacketReader& r, uint32_t sender)
{
    const float t = r.ReadF32();
    g_OutPacket.Begin(NETMSG_PING_REPLY);
    g_OutPacket.WriteF32(t);
    SendToPeersOrServer(sender, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), false);
}

void NetClient::RecvPingReply(PacketReader& r, uint32_t sender)
{
    // This is the time this machine wrote into its own ping, so comparing it with Now() gives the
    // round trip. The resulting latency is also given to the car's interpolation as its lag.
    const float t = r.ReadF32();
    PlayerInfo* player = FindPlayerAnywhere(sender);
    if (player != nullptr && player->m_pNetPlayer != nullptr)
    {
        player->m_pNetPlayer->UpdateLatency(t, Now());
        if (NetCarDriver* driver = NetDriverOf(player))
            driver->m_Interp.SetLag(player->m_pNetPlayer->m_fLatency);
    }
}

void NetClient::RecvPingTable(PacketReader& r)
{
    PingTableRecord table;
    if (!table.Read(r))
    {
        net_DiagPrintf(2, "bad ping table skipped");
        return;
    }
    // The table replaces latencies measured here with the ones sent, and sets the same lag on each
    // car so that the shown ping and the interpolation agree. Ids not known here are passed over.
    for (int32_t i = 0; i < table.count; ++i)
        if (PlayerInfo* player = FindPlayerAnywhere(table.dpid[i]); player != nullptr && player->m_pNetPlayer != nullptr)
        {
            player->m_pNetPlayer->m_fLatency = table.latency[i];
            if (NetCarDriver* driver = NetDriverOf(player))
                driver->m_Interp.SetLag(table.latency[i]);
        }
}

void NetClient::RecvAnimatedProps(PacketReader& r)
{
    const uint32_t count = r.ReadU32();
    TAnimatedPropList* props = kzGame::s_pAnimatedProps;
    // The count is the server's word: never more pairs than the bytes hold or the level has props.
    const uint32_t n = net_AnimatedPropCount(count, r, props != nullptr ? uint32_t(props->GetCount()) : 0);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Both fields are read before the prop is tested, so a missing prop or a bad time skips
        // one entry and the next pair is still read from the right place.
        const float time = r.ReadF32();
        const uint8_t state = r.ReadU8();
        AnimatedProp* prop = props->GetProp(int32_t(i));
        if (prop != nullptr && net_IsSaneFloat(time) && time >= 0.0f)
            prop->SyncTo(time, state);
    }
}

void NetClient::RecvPlayerName(PacketReader& r)
{
    const uint32_t dpid = r.ReadId();
    const TString name = ReadName(r);
    if (dpid == m_LocalDpid)
        return;
    PlayerInfo* player = FindActivePlayer(dpid);
    if (player == nullptr)
        return;
    // The line is formatted while the player still has the old name, so the assignment has to stay
    // at the end.
    const TString line = TString::Format("'%s' changed name to '%s'", player->m_DriverName.c_str(), name.c_str());
    if (kzGame::s_pChatDisplay != nullptr)
        kzGame::s_pChatDisplay->AddLine(line.c_str());
    net_DiagPrintf(1, "%s", line.c_str());
    player->m_DriverName = name;
}

// Moves the body of an active player directly to the pose, or spawns a waiting one there once this
// machine is in the game. The local car is left alone, since it is driven here.
void NetClient::RecvPlayerPose(PacketReader& r)
{
    PlayerPoseRecord pose;
    if (!pose.Read(r) || pose.dpid == m_LocalDpid)
        return;
    if (PlayerInfo* active = FindActivePlayer(pose.dpid))
    {
        if (active->m_pVehicle != nullptr && active->m_pVehicle->m_Car.m_pBody != nullptr)
        {
            Pose p;
            p.pos = PositionOf(pose);
            p.q = OrientationOf(pose);
            active->m_pVehicle->m_Car.m_pBody->SetPose(p);
        }
    }
    else if (PlayerInfo* connected = FindConnectedPlayer(pose.dpid); connected != nullptr && m_bInGame != 0)
        SpawnPlayer(connected, PositionOf(pose), OrientationOf(pose));
}

// These messages start with the id of the player concerned, which is read once for all the cases;
// what follows depends on the type. The player is looked up among the active ones, and cases that
// accept waiting players search again.
void NetClient::RecvPowerupEvent(PacketReader& r)
{
    const uint8_t type = r.GetType();
    const uint32_t dpid = r.ReadId();
    PlayerInfo* player = FindActivePlayer(dpid);
    const bool local = dpid == m_LocalDpid;
    switch (type)
    {
    case NETMSG_GOT_POWERUP:
    {
        const uint32_t kind = r.ReadU32();
        float p[3];
        if (!ReadFloats(r, p, 3) || !net_IsPowerupType(kind))
        {
            net_DiagPrintf(1, "bad got powerup skipped");
            return;
        }
        if (player == nullptr)
            player = FindConnectedPlayer(dpid);
        if (player == nullptr)
        {
            net_DiagPrintf(1, "RecvGotPowerup for unknown player 0x%08lx", Id(dpid));
            return;
        }
        dbg_Printf("NetClient::RecvGotPowerup()  nType = %d  pos = %0.3f,%0.3f,%0.3f  dpid player = '%s'\n", int(kind),
                   double(p[0]), double(p[1]), double(p[2]), NameOf(player));
        // The local player's pickup was already handled on this machine when it was reported, so
        // the server's copy is just logged. The state change and repulsification cases skip the
        // local player in the same way.
        if (local)
            return;
        net_DiagPrintf(1, "'%s' (0x%08lx) got powerup %ld at %.f,%.f,%.f", NameOf(player), Id(dpid), long(kind),
                       double(p[0]), double(p[1]), double(p[2]));
        if (kzGame::s_pPowerups != nullptr)
            kzGame::s_pPowerups->PlayerGotPowerup(player, int32_t(kind), p[0], p[1], p[2]);
        return;
    }
    case NETMSG_POWERUP_STATE_CHANGE:
    {
        const uint8_t kind = r.ReadU8();
        const uint8_t on = r.ReadU8();
        if (player == nullptr)
        {
            net_DiagPrintf(1, "RecvPowerupStateChange for unknown player 0x%08lx", Id(dpid));
            return;
        }
        net_DiagPrintf(2, "'%s' (0x%08lx) PowerupStateChange type-%d %d", NameOf(player), Id(dpid), int(kind), int(on));
        if (!local)
            OnNetPowerupStateChange(player, kind, on);
        return;
    }
    case NETMSG_REPULSIFICATION:
        if (player == nullptr)
        {
            if (PlayerInfo* connected = FindConnectedPlayer(dpid))
                net_DiagPrintf(1, "RecvRepulsification for inactive player '%s' 0x%08lx", NameOf(connected), Id(dpid));
            else
                net_DiagPrintf(1, "RecvRepulsification for unknown player 0x%08lx", Id(dpid));
            return;
        }
        if (!local)
            Repulsify(player);
        return;
    case NETMSG_THROW_POWERUP:
    {
        const uint32_t targetId = r.ReadId();
        const uint32_t kind = r.ReadU32();
        // A throw is not skipped for the local player: SendThrowPowerup sends just a request, and
        // the throw happens when this message comes back. The thrower may still be waiting to
        // spawn, and a target id of 0 means that there is no target.
        PlayerInfo* thrower = FindPlayerAnywhere(dpid);
        if (thrower == nullptr)
        {
            net_DiagPrintf(1, "RecvRecvThrowPowerup for unknown player 0x%08lx", Id(dpid));
            return;
        }
        OnNetThrowPowerup(thrower, targetId != 0 ? FindPlayerAnywhere(targetId) : nullptr, int32_t(kind));
        return;
    }
    case NETMSG_SHOOT_SLAUGHTER_MORTAR:
    {
        const uint16_t id = r.ReadU16();
        float v[9];
        if (!ReadFloats(r, v, 9))
        {
            net_DiagPrintf(1, "bad mortar skipped");
            return;
        }
        net_DiagPrintf(2, "Recv Create Slaughter. ID: %d", int(id));
        if (player == nullptr)
        {
            net_DiagPrintf(1, "RecvShootSlaughterMortar for unknown player 0x%08lx", Id(dpid));
            return;
        }
        // The nine floats are three vectors in the order in which SendShootSlaughterMortar wrote
        // them.
        ShootSlaughterMortar(player, Vec3{v[0], v[1], v[2]}, Vec3{v[3], v[4], v[5]}, Vec3{v[6], v[7], v[8]});
        return;
    }
    case NETMSG_EXCRETION:
    {
        // Two bytes stand between the id and the floats and are not used here. They must still be
        // read, or the floats after them would be taken from the wrong place.
        r.ReadU16();
        float v[6];
        if (!ReadFloats(r, v, 6))
        {
            net_DiagPrintf(1, "bad excretion skipped");
            return;
        }
        const uint8_t kind = r.ReadU8();
        if (player == nullptr)
        {
            if (PlayerInfo* connected = FindConnectedPlayer(dpid))
                net_DiagPrintf(1, "RecvExcretion for inactive player '%s' 0x%08lx", NameOf(connected), Id(dpid));
            else
                net_DiagPrintf(1, "RecvExcretion for unknown player 0x%08lx", Id(dpid));
            return;
        }
        // Kinds 0 to 3 are accepted; the byte comes from the network, so it is checked before it
        // reaches DropExcretion.
        if (kind > 3)
        {
            net_DiagPrintf(1, "RecvExcretion: kind %d out of range - skipped", int(kind));
            return;
        }
        DropExcretion(player, Vec3{v[0], v[1], v[2]}, Vec3{v[3], v[4], v[5]}, kind);
        return;
    }
    default:
        return;
    }
}

// Applies damage and shape changes to another player's car; the local car is skipped because its
// own machine is this one. Damage is taken for waiting players too, the other events for active
// ones alone, and without a vehicle nothing is done.
void NetClient::RecvBodyEvent(PacketReader& r)
{
    const uint8_t type = r.GetType();
    const uint32_t dpid = r.ReadId();
    if (dpid == m_LocalDpid)
        return;
    PlayerInfo* player = type == NETMSG_CAR_DAMAGE ? FindPlayerAnywhere(dpid) : FindActivePlayer(dpid);
    CarDriver* driver = player != nullptr ? player->m_pVehicle : nullptr;
    if (driver == nullptr)
        return;
    switch (type)
    {
    case NETMSG_BODY_CHANGE:
    {
        const uint16_t change = r.ReadU16();
        THierarchy* body = driver->m_Car.m_pHierarchy;
        // The low 14 bits select the body node, and the two above them are left to
        // ApplyRemoteBodyChange. A change of 0xC005 names node 5, so it needs a body of at least 6
        // nodes.
        if (player->m_pNetPlayer->m_bBodySync == 0 || body == nullptr || (change & 0x3FFF) >= body->m_iNodeCount)
            return;
        body->ApplyRemoteBodyChange(change);
        return;
    }
    case NETMSG_SPLIT_STATE:
    {
        const uint8_t axis = r.ReadU8();
        // Axes 0 and 2 and the value 0xFF are accepted. 0xFF is the byte form of -1 and is turned
        // back into it below, since a uint8_t would otherwise be passed on as 255.
        if (axis != 0 && axis != 2 && axis != 0xFF)
            return;
        driver->ApplySplitState(axis == 0xFF ? -1 : axis);
        return;
    }
    case NETMSG_PIVOT_CHANGE:
    {
        const uint8_t kind = r.ReadU8();
        float v[7];
        if (!ReadFloats(r, v, 7) || kind > 1)
            return;
        driver->ApplyPivotChange(PivotChangeFromValues(kind, v));
        return;
    }
    case NETMSG_CAR_DAMAGE:
    {
        if (r.Remaining() < uint32_t(NET_DAMAGE_LEVELS))
            return;
        // The byte is read as signed and clamped: 120 becomes 99, and 200 is -56 and becomes 0.
        // The loop also stops at CAR_PART_COUNT, so it cannot write past the damage array if the
        // message holds more levels than the car has parts.
        for (int32_t i = 0; i < NET_DAMAGE_LEVELS && i < CAR_PART_COUNT; ++i)
            driver->m_Car.m_Damage.m_PartDamage[i] = std::clamp<int32_t>(int8_t(r.ReadU8()), 0, 99);
        return;
    }
    default:
        return;
    }
}

// Works in two steps. The first switch takes the messages that do not start with a player id, and
// recover, which looks among active players alone. The others then share one id read and one
// lookup. A message moved to the wrong step would have its first four bytes misread.
void NetClient::RecvGameEvent(PacketReader& r)
{
    NetGame* game = kzGame::s_pNetGame;
    const uint8_t type = r.GetType();
    switch (type)
    {
    case NETMSG_RECOVER:
    {
        const uint32_t dpid = r.ReadId();
        PlayerInfo* player = FindActivePlayer(dpid);
        if (player == nullptr)
            net_DiagPrintf(1, "RecvRecover for unknown player 0x%08lx", Id(dpid));
        else if (dpid != m_LocalDpid && game != nullptr)
            game->PlayerRecovers(player);
        return;
    }
    case NETMSG_GAME_CLOCK:
    {
        const float clock = r.ReadF32();
        if (game == nullptr || !net_IsSaneFloat(clock) || clock < 0.0f)
            return;
        // The server's clock ran out before ours: a clock of 0 is never stepped again, so ours runs
        // out here, or the game would never end on this machine.
        const bool ranOut = clock == 0.0f && game->m_fTimeRemaining > 0.0f;
        game->m_fTimeRemaining = clock;
        if (ranOut)
            game->OutOfTime();
        return;
    }
    case NETMSG_START_RACE:
        net_DiagPrintf(1, "RecvStartRace");
        if (game != nullptr)
            game->StartRace();
        return;
    case NETMSG_WRONG_CHECKPOINT:
        if (game != nullptr)
            game->WrongCheckpoint();
        return;
    case NETMSG_UPDATE_GAME_PARAMS:
    {
        // A flag: whatever byte came, the game is over or not.
        const uint8_t over = r.ReadU8() != 0 ? 1 : 0;
        net_DiagPrintf(1, "RecvGameUpdate AlreadyOver=%d", int(over));
        if (g_pNetManager != nullptr)
            g_pNetManager->m_bGameOver = over;
        if (game != nullptr)
            game->m_bGameOver = over;
        return;
    }
    default:
        break;
    }
    const uint32_t dpid = r.ReadId();
    PlayerInfo* player = FindPlayerAnywhere(dpid);
    switch (type)
    {
    case NETMSG_COMPLETED_ALL_LAPS:
        if (player == nullptr)
            dbg_Printf("RecvCompletedAllLaps(): Player not found.\n");
        else if (game != nullptr)
            game->CompletedAllLaps(player);
        return;
    case NETMSG_FINAL_LAP:
        if (player == nullptr)
            dbg_Printf("RecvFinalLap(): Player not found.\n");
        else if (game != nullptr)
            game->FinalLap(player);
        return;
    case NETMSG_CHECKPOINT_PASSED:
        if (player == nullptr)
            net_DiagPrintf(1, "RecvCheckpointPassed for unknown player 0x%08lx", Id(dpid));
        else if (game != nullptr)
            game->CheckpointPassed(player);
        return;
    case NETMSG_LAP_COMPLETED:
        // Laps count for active players alone, so this case searches again and does not use the
        // wider lookup made above.
        if (PlayerInfo* active = FindActivePlayer(dpid); active == nullptr)
            net_DiagPrintf(1, "RecvLapCompleted for unknown player 0x%08lx", Id(dpid));
        else if (game != nullptr)
            game->LapCompleted(active);
        return;
    case NETMSG_KNOCKED_OUT:
        // The victim may still be waiting here for its spawn notice; the wasting that follows wrecks
        // its car once it comes.
        if (player == nullptr)
            net_DiagPrintf(1, "RecvKnockedOut for unknown player 0x%08lx", Id(dpid));
        else if (game != nullptr)
            game->KnockedOut(player);
        return;
    case NETMSG_SCORE:
    {
        const int16_t points = r.ReadI16();
        if (player == nullptr)
            net_DiagPrintf(1, "RecvScore for unknown player 0x%08lx", Id(dpid));
        else
            player->AddPoints(int32_t(points) - player->m_iPoints);
        return;
    }
    case NETMSG_PLAYER_STATE:
    {
        const uint8_t state = r.ReadU8();
        if (player != nullptr && player->m_pNetPlayer != nullptr)
            player->m_pNetPlayer->SetState(state);
        return;
    }
    case NETMSG_ASSIGN_THE_FOX:
    case NETMSG_FOX_IS_THE_WINNER:
    {
        // Only a fox game acts on these; a fox named must be a player we know (0 is nobody, for 39).
        auto* fox = dynamic_cast<NetGame_FoxNHounds*>(game);
        if (fox == nullptr)
        {
            net_DiagPrintf(1, "%s without a Fox'n'Hounds game - skipped", net_MessageName(type));
            return;
        }
        PlayerInfo* named = dpid != 0 ? player : nullptr;
        // An id that is not 0 must belong to a known player for either message. An id of 0 is
        // accepted when the fox is assigned, where it leaves nobody as the fox, but is refused for
        // a winner.
        if (named == nullptr && (dpid != 0 || type == NETMSG_FOX_IS_THE_WINNER))
        {
            net_DiagPrintf(1, "%s for unknown player 0x%08lx - skipped", net_MessageName(type), Id(dpid));
            return;
        }
        if (type == NETMSG_ASSIGN_THE_FOX)
            fox->ClientAssignTheFox(named);
        else
            fox->ClientFoxIsTheWinner(named);
        return;
    }
    case NETMSG_GOT_NUT:
    case NETMSG_BLOW_UP_THE_NUT:
    {
        auto* nut = dynamic_cast<NetGame_HotNut*>(game);
        if (nut == nullptr)
        {
            net_DiagPrintf(1, "%s without a Hot Nut game - skipped", net_MessageName(type));
            return;
        }
        if (player == nullptr)
        {
            net_DiagPrintf(1, "%s for unknown player 0x%08lx - skipped", net_MessageName(type), Id(dpid));
            return;
        }
        if (type == NETMSG_GOT_NUT)
            nut->ClientAssignTheNut(player);
        else
            nut->ClientBlowUpTheNut(player);
        return;
    }
    case NETMSG_BULLDOGS_STATE:
    {
        const uint32_t code = r.ReadU32();
        auto* bulldogs = dynamic_cast<NetGame_BritishBulldogs*>(game);
        if (bulldogs == nullptr)
        {
            net_DiagPrintf(1, "%s without a British Bulldogs game - skipped", net_MessageName(type));
            return;
        }
        if (code >= BULLDOGS_EVENT_COUNT)
        {
            net_DiagPrintf(2, "%s with unknown event %lu ignored", net_MessageName(type), static_cast<unsigned long>(code));
            return;
        }
        // The round's start and end name nobody (0); every other event needs a player we know.
        const bool roundEvent = code == BULLDOGS_EVENT_ROUND_ENDED || code == BULLDOGS_EVENT_ROUND_STARTED;
        // A round start or end must carry the id 0 to pass without a player. With an unknown id
        // that is not 0 it is refused like the other events.
        if (player == nullptr && !(roundEvent && dpid == 0))
        {
            net_DiagPrintf(1, "%s for unknown player 0x%08lx - skipped", net_MessageName(type), Id(dpid));
            return;
        }
        bulldogs->OnEvent(player, code);
        return;
    }
    default:
        return;
    }
}

// Applies another player's rates once it is active here. SetDataRates judges the two values, and a
// refusal is just logged.
void NetClient::RecvDataRate(PacketReader& r)
{
    const uint32_t dpid = r.ReadId();
    const float falloff = r.ReadF32();
    const float rate = r.ReadF32();
    PlayerInfo* player = FindActivePlayer(dpid);
    if (player == nullptr || player->m_pNetPlayer == nullptr)
        return;
    if (!player->m_pNetPlayer->SetDataRates(falloff, rate))
        net_DiagPrintf(1, "bad data rates for 0x%08lx skipped", Id(dpid));
}

void NetClient::HandlePacket(PacketReader& r, uint32_t sender)
{
    const uint8_t type = r.GetType();
    // Only the server speaks for the session; another player reaches us with its own car state and
    // pings alone (all the host passes on), and a car state only for itself.
    if (sender != NET_SERVER_DPID)
    {
        const bool peerMessage = type == NETMSG_CAR_STATE || type == NETMSG_PING || type == NETMSG_PING_REPLY;
        // The sender's id is read through a copy of the reader, so r still stands at the start of
        // the body when RecvCarState reads the id for itself.
        PacketReader peek = r;
        if (!peerMessage || (type == NETMSG_CAR_STATE && peek.ReadId() != sender))
        {
            net_DiagPrintf(1, "%s from player 0x%08lx refused", net_MessageName(type), Id(sender));
            return;
        }
    }
    switch (type)
    {
    case NETMSG_PLAYER_INFO: RecvPlayerInfo(r); break;
    case NETMSG_CAR_STATE: RecvCarState(r); break;
    case NETMSG_GAME_INFO: RecvGameInfo(r); break;
    case NETMSG_LEVEL_INIT: RecvLevelInit(r); break;
    case NETMSG_GO_ACTIVE: RecvGoActive(); break;
    case NETMSG_SPAWN_PLAYER: RecvSpawnPlayer(r); break;
    case NETMSG_PLAYER_JUST_SPAWNED: RecvPlayerJustSpawned(r); break;
    case NETMSG_WASTED: RecvWasted(r); break;
    case NETMSG_MOB_UPDATE: RecvMobUpdate(r); break;
    case NETMSG_NEW_MOB: RecvNewMob(r); break;
    case NETMSG_PING: RecvPing(r, sender); break;
    case NETMSG_PING_REPLY: RecvPingReply(r, sender); break;
    case NETMSG_PING_TABLE: RecvPingTable(r); break;
    case NETMSG_ANIMATED_PROPS: RecvAnimatedProps(r); break;
    case NETMSG_PLAYER_NAME: RecvPlayerName(r); break;
    case NETMSG_PLAYER_POSE: RecvPlayerPose(r); break;
    case NETMSG_GOT_POWERUP:
    case NETMSG_SHOOT_SLAUGHTER_MORTAR:
    case NETMSG_EXCRETION:
    case NETMSG_POWERUP_STATE_CHANGE:
    case NETMSG_REPULSIFICATION:
    case NETMSG_THROW_POWERUP: RecvPowerupEvent(r); break;
    case NETMSG_BODY_CHANGE:
    case NETMSG_SPLIT_STATE:
    case NETMSG_PIVOT_CHANGE:
    case NETMSG_CAR_DAMAGE: RecvBodyEvent(r); break;
    case NETMSG_RECOVER:
    case NETMSG_GAME_CLOCK:
    case NETMSG_GOT_NUT:
    case NETMSG_BLOW_UP_THE_NUT:
    case NETMSG_BULLDOGS_STATE:
    case NETMSG_START_RACE:
    case NETMSG_COMPLETED_ALL_LAPS:
    case NETMSG_CHECKPOINT_PASSED:
    case NETMSG_WRONG_CHECKPOINT:
    case NETMSG_LAP_COMPLETED:
    case NETMSG_SCORE:
    case NETMSG_FINAL_LAP:
    case NETMSG_KNOCKED_OUT:
    case NETMSG_ASSIGN_THE_FOX:
    case NETMSG_FOX_IS_THE_WINNER:
    case NETMSG_PLAYER_STATE:
    case NETMSG_UPDATE_GAME_PARAMS: RecvGameEvent(r); break;
    // Queued like the system's destroy notice, so that packets later in the same message can still
    // refer to the player.
    case NETMSG_PLAYER_LEFT: m_DropQueue.push_back(r.ReadId()); break;
    case NETMSG_RESEND_REQUEST: RecvResendRequest(r, sender); break;
    // A probe carries nothing to act on here; it is listed so that it is not logged as an unknown
    // type.
    case NETMSG_GUARANTEED_PROBE: break;
    case NETMSG_DATA_RATE: RecvDataRate(r); break;
    case NETMSG_SERVER_PHYSICS:
        if (NetCarDriver* driver = NetDriverOf(GetLocalPlayer()))
            driver->SwitchPhysics(false);
        break;
    case NETMSG_LOCAL_PHYSICS:
        // The switch and the confirmation happen just when local physics is off, so a repeated
        // order is not confirmed a second time.
        if (NetCarDriver* driver = NetDriverOf(GetLocalPlayer()); driver != nullptr && driver->m_bLocalPhysics == 0)
        {
            driver->SwitchPhysics(true);
            SendConfirmLocalPhysicsOn();
        }
        break;
    case NETMSG_BODY_PART_POSE:
        // Accepted for old servers; this program never sends it.
        break;
    default:
        net_DiagPrintf(1, "recv unknown pkt type %d last pkt %d", int(type), int(m_nLastPacketType));
        break;
    }
}
