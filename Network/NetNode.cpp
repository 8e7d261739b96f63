/*
 * Implements the bookkeeping that server and client nodes share: which players are joined, which
 * are active, and which drivers are network cars. A player record moves between the node's
 * connected list and the database's active list, and lookups by dpid search one or both. Removing
 * a player follows a fixed order: the record leaves the lists, its power-up effects end, its
 * driver is forgotten and deleted, and the record itself goes last. The network car list and the
 * node pointer are globals, so the teardown here also clears the references other modules reach
 * through them.
 */
#include "Network/NetNode.h"

#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetDiag.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "Network/NetPlayer.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "rules/PowerupEffects.h"
#include "rules/PowerupManager.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"

TPtrList g_NetworkCars;
NetNode* g_pNetNode = nullptr;

int32_t net_NetworkCarCount() { return g_NetworkCars.Count(); }

CarDriver* net_NetworkCar(int32_t index)
{
    if (index < 0)
        return nullptr;
    // The index counts down as the list is walked: for index 2 the tests see 2, 1, 0 and the third
    // entry is returned. An index past the end runs out of entries and gives null.
    for (void* p : g_NetworkCars)
        if (index-- == 0)
            return static_cast<CarDriver*>(p);
    return nullptr;
}

void net_AddNetworkCar(CarDriver* driver)
{
    if (driver == nullptr)
        return;
    // Removing first keeps a driver that is added again from being listed twice, which would leave
    // a dangling entry once it is deleted.
    g_NetworkCars.Remove(driver);
    g_NetworkCars.Append(driver);
}

void net_RemoveNetworkCar(CarDriver* driver)
{
    // Repeats until Remove finds nothing, so duplicates go too; a null driver ends the loop at
    // once.
    while (driver != nullptr && g_NetworkCars.Remove(driver))
    {
    }
}

NetNode::NetNode() { g_pNetNode = this; }

NetNode::~NetNode()
{
    // Cleared only while it still names this node, so destroying an older node leaves a newer
    // one's registration alone.
    if (g_pNetNode == this)
        g_pNetNode = nullptr;
    m_ConnectedList.Clear();
}

CarBodyChange NetNode::PivotChangeFromValues(uint8_t kind, const float values[7])
{
    CarBodyChange change{};
    change.m_Kind = kind;
    change.m_Angles[0] = values[0];
    change.m_Angles[1] = values[1];
    change.m_Angles[2] = values[2];
    change.m_Pivot = Vec3{values[3], values[4], values[5]};
    change.m_ReferenceZ = values[6];
    return change;
}

// Falls back to a database search when the game core has no local player set. With neither, it
// returns null before touching a list.
PlayerInfo* NetNode::AdoptLocalPlayer(uint32_t dpid)
{
    PlayerInfo* local = kzGame::s_pLocalPlayer;
    if (local == nullptr && g_pBleakDB != nullptr)
        local = g_pBleakDB->FindLocalPlayer();
    if (local == nullptr)
        return nullptr;
    if (g_pBleakDB != nullptr)
        g_pBleakDB->m_Players.Remove(local);
    if (!m_ConnectedList.Contains(local))
        m_ConnectedList.Append(local);
    // The record owns its network record, so the one from an earlier session is freed before the
    // new dpid takes its place.
    delete local->m_pNetPlayer;
    local->m_pNetPlayer = new NetPlayer(dpid, local, false);
    return local;
}

PlayerInfo* NetNode::FindConnectedPlayer(uint32_t dpid)
{
    for (void* p : m_ConnectedList)
    {
        auto* player = static_cast<PlayerInfo*>(p);
        // A record may have no network record yet; such a player matches no dpid.
        if (player != nullptr && player->m_pNetPlayer != nullptr && player->m_pNetPlayer->m_dpid == dpid)
            return player;
    }
    return nullptr;
}

PlayerInfo* NetNode::FindActivePlayer(uint32_t dpid)
{
    if (g_pBleakDB == nullptr)
        return nullptr;
    for (void* p : g_pBleakDB->m_Players)
    {
        auto* player = static_cast<PlayerInfo*>(p);
        if (player != nullptr && player->m_pNetPlayer != nullptr && player->m_pNetPlayer->m_dpid == dpid)
            return player;
    }
    return nullptr;
}

PlayerInfo* NetNode::FindPlayerAnywhere(uint32_t dpid)
{
    if (PlayerInfo* player = FindActivePlayer(dpid))
        return player;
    return FindConnectedPlayer(dpid);
}

PlayerInfo* NetNode::GetLocalPlayer()
{
    PlayerInfo* local = kzGame::s_pLocalPlayer;
    // The game core's local player counts as local even without a network record, as before a
    // session. Only when it is missing or marked remote is the active list searched; the connected
    // list is not.
    if (local != nullptr && (local->m_pNetPlayer == nullptr || local->m_pNetPlayer->m_bRemote == 0))
        return local;
    if (g_pBleakDB != nullptr)
        for (void* p : g_pBleakDB->m_Players)
        {
            auto* player = static_cast<PlayerInfo*>(p);
            if (player != nullptr && player->m_pNetPlayer != nullptr && player->m_pNetPlayer->m_bRemote == 0)
                return player;
        }
    return nullptr;
}

bool NetNode::CheckGuaranteed(PacketReader& reader, uint32_t sender)
{
    // Without a manager the answer is false, meaning the packet is not skipped.
    return g_pNetManager != nullptr && g_pNetManager->CheckGuaranteed(reader, sender);
}

void NetNode::RecvResendRequest(PacketReader& reader, uint32_t requester)
{
    // Read before the manager check, so the reader moves past the sequence byte in either case.
    const uint8_t seq = reader.ReadU8();
    if (g_pNetManager == nullptr)
        return;
    if (g_pNetManager->HandleResendRequest(requester, seq) == ResendResult::NotFound)
        OnResendFailed(requester);
}

namespace
{
// A driver about to be deleted must not stay anybody's target or the local car.
void ForgetDriver(CarDriver* driver)
{
    if (driver == nullptr)
        return;
    net_RemoveNetworkCar(driver);
    if (g_pBleakDB != nullptr)
        for (void* p : g_pBleakDB->m_Players)
        {
            auto* player = static_cast<PlayerInfo*>(p);
            if (player != nullptr && player->m_pTarget == driver)
                player->m_pTarget = nullptr;
        }
    // The local player may be in the connected list rather than the active one, so the walk above
    // can miss it.
    if (kzGame::s_pLocalPlayer != nullptr && kzGame::s_pLocalPlayer->m_pTarget == driver)
        kzGame::s_pLocalPlayer->m_pTarget = nullptr;
}

// The lasting effects on a leaving player end while its car is still there: their timers would
// otherwise keep the freed record.
void EndPowerupTimersOf(PlayerInfo* player)
{
    PowerupManager* manager = kzGame::s_pPowerups;
    if (manager == nullptr)
        return;
    // Gathered first because the second loop removes entries from the list this one walks.
    std::vector<PowerupEffectTimer*> mine;
    for (void* item : manager->Timers())
        if (auto* timer = static_cast<PowerupEffectTimer*>(item); timer != nullptr && timer->player == player)
            mine.push_back(timer);
    for (PowerupEffectTimer* timer : mine)
    {
        // The timer leaves the manager's list before its effect ends, but is deleted only
        // afterwards because its type is still needed.
        manager->Timers().Remove(timer);
        EndPowerupEffect(manager, player, timer->type);
        delete timer;
    }
}

void DeletePlayerDriver(PlayerInfo* player)
{
    // The local car is left alone here, and the record keeps pointing at it.
    CarDriver* driver = player->m_pVehicle;
    if (driver == nullptr || driver == kzGame::s_pLocalCar)
        return;
    ForgetDriver(driver);
    // Both vehicle pointers are cleared before the delete, so the record, which outlives its
    // driver, never refers to freed memory.
    player->m_pVehicle = nullptr;
    player->m_pVehicleHierarchy = nullptr;
    delete driver;
}
}  // namespace

// Looks in the active list first, then the connected one; the list that matched only affects the
// log text and which removal runs first. An unknown dpid changes nothing and returns false.
bool NetNode::RemoveAndFreePlayer(uint32_t dpid)
{
    PlayerInfo* player = FindActivePlayer(dpid);
    const char* how = "active";
    if (player != nullptr)
    {
        net_DiagPrintf(1, "'%s' (0x%08lx) left the game", player->m_DriverName.c_str(), static_cast<unsigned long>(dpid));
        g_pBleakDB->m_Players.Remove(player);
    }
    else if ((player = FindConnectedPlayer(dpid)) != nullptr)
    {
        net_DiagPrintf(1, "'%s' (0x%08lx) left the game (was inactive)", player->m_DriverName.c_str(),
                       static_cast<unsigned long>(dpid));
        m_ConnectedList.Remove(player);
        how = "connected";
    }
    else
    {
        net_DiagPrintf(1, "unknown player 0x%08lx dropped", static_cast<unsigned long>(dpid));
        net_DiagPrintf(1, "WARNING! Player wasn't properly removed");
        return false;
    }
    // Both lists may hold a record once at most, but a stale second entry would dangle.
    if (g_pBleakDB != nullptr)
        while (g_pBleakDB->m_Players.Remove(player))
        {
        }
    while (m_ConnectedList.Remove(player))
    {
    }
    // Must precede the driver's deletion, since ending an effect may need the car.
    EndPowerupTimersOf(player);
    DeletePlayerDriver(player);
    // The network game is told while the record is still valid, though by now it is in neither
    // list.
    if (kzGame::s_pNetGame != nullptr)
        kzGame::s_pNetGame->PlayerLeft(player);
    // The local record belongs to the game core; a peer naming our own dpid cannot free it.
    if (player != kzGame::s_pLocalPlayer)
        delete player;
    net_DiagPrintf(1, "destroyed 0x%08lx ok (%s)", static_cast<unsigned long>(dpid), how);
    return true;
}

void NetNode::FreeAllPlayers()
{
    // Looked up before the lists are emptied, because the search may depend on the active list and
    // the record is put back at the end.
    PlayerInfo* local = GetLocalPlayer();
    std::vector<PlayerInfo*> doomed;
    auto collect = [&](TPtrList& list) {
        for (void* p : list)
        {
            auto* player = static_cast<PlayerInfo*>(p);
            if (player != nullptr && player != local && player != kzGame::s_pLocalPlayer)
                doomed.push_back(player);
        }
    };
    if (g_pBleakDB != nullptr)
        collect(g_pBleakDB->m_Players);
    collect(m_ConnectedList);
    for (PlayerInfo* player : doomed)
    {
        if (g_pBleakDB != nullptr)
            g_pBleakDB->m_Players.Remove(player);
        m_ConnectedList.Remove(player);
        EndPowerupTimersOf(player);
        DeletePlayerDriver(player);
    }
    // Freeing waits for a second pass, so every doomed record is still valid memory while timers
    // and drivers are torn down.
    for (PlayerInfo* player : doomed)
        delete player;
    // Any driver left on the list belongs to no record any more.
    std::vector<CarDriver*> cars;
    for (void* p : g_NetworkCars)
        cars.push_back(static_cast<CarDriver*>(p));
    // Emptied before the deletions; the loop below works from the copy, since ForgetDriver also
    // removes from this list.
    g_NetworkCars.Clear();
    for (CarDriver* driver : cars)
        if (driver != kzGame::s_pLocalCar)
        {
            ForgetDriver(driver);
            delete driver;
        }
    // The local record goes back to the database's list, where the game core looks for it.
    m_ConnectedList.Clear();
    if (g_pBleakDB != nullptr)
    {
        g_pBleakDB->m_Players.Clear();
        if (local != nullptr)
            g_pBleakDB->m_Players.Append(local);
    }
}
