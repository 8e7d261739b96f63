/*
 * Keeps the network record of one player and works out how often car states travel. Distance and
 * falloff give a wished interval, data budgets stretch or shrink it, and the local car's state
 * goes out through the shared packet once a receiver's interval has passed. Spawn loads a car if
 * there is none, clears what is left from the car's earlier life and puts the player into one of
 * two lists, which the server checks afterwards. Relay items live in blocks owned by the record
 * and move between a free pool and a circular list.
 */
#include "Network/NetPlayer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/controls/GameControls.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetClient.h"
#include "Network/NetDiag.h"
#include "Network/NetGameModes.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/Packet.h"
#include "Network/PacketRecords.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/tmr.h"
#include "rules/PowerupEffects.h"
#include "rules/PowerupManager.h"
#include "vehicles/NetCarDriver.h"
#include "vehicles/PoseTrail.h"

namespace
{
// Marks the `prev` of a relay item that is back in the pool. The pool is linked through `next`
// alone, so the value is never followed, and FindOrAddRelay overwrites it when the item is used
// again.
constexpr uintptr_t RELAY_POISON = 0xDEADC0DEu;

float Now() { return float(tmr_GetTime()); }

const GameOptions* Options() { return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr; }

// A rate from the options or a message as the rate model can use it: -1 (no limit) for a negative
// or non-finite one, and never below the least rate, so that an interval never divides by zero.
float UsableRate(float rate)
{
    if (!std::isfinite(rate) || rate < 0.0f)
        return NET_NO_DATA_RATE;
    return std::max(rate, NET_MIN_DATA_RATE);
}

// Unlike a bad rate, a bad falloff becomes 0: DistanceInterval then yields 0 for this record, and
// its callers lift that to the 0.04 s minimum, so distance no longer thins the traffic.
float UsableFalloff(float falloff)
{
    if (!std::isfinite(falloff) || falloff < 0.0f)
        return 0.0f;
    return std::min(falloff, NET_MAX_RATE_FALLOFF);
}

// Every other player's record: the active list, then the node's connected list.
template <typename F>
void ForEachOtherPlayer(const PlayerInfo* self, F&& f)
{
    // Records without a NetPlayer are passed over, so a callback may use m_pNetPlayer unchecked.
    // The player itself is recognised by its pointer, not its dpid. A record that stood in both
    // lists would be visited twice, which is why a player has to be in one of them only.
    if (g_pBleakDB != nullptr)
        for (void* p : g_pBleakDB->m_Players)
        {
            auto* player = static_cast<PlayerInfo*>(p);
            if (player != nullptr && player != self && player->m_pNetPlayer != nullptr)
                f(player);
        }
    NetNode* node = g_pNetManager != nullptr ? g_pNetManager->GetNode() : nullptr;
    if (node != nullptr)
        for (void* p : node->m_ConnectedList)
        {
            auto* player = static_cast<PlayerInfo*>(p);
            if (player != nullptr && player != self && player->m_pNetPlayer != nullptr)
                f(player);
        }
}

const TRigidBody* BodyOf(const PlayerInfo* player)
{
    return player != nullptr && player->m_pVehicle != nullptr ? player->m_pVehicle->m_Car.m_pBody : nullptr;
}

// A spawn is a fresh start: no lasting effect and nothing held carries over from before.
void EndLocalPowerups()
{
    PowerupManager* manager = kzGame::s_pPowerups;
    if (manager == nullptr)
        return;
    // The lasting effects are ended while the held items still exist; only then are the items
    // deleted and the lists emptied.
    netgame_EndPowerupEffects(nullptr);
    for (TPtrList* held : {&manager->Held1(), &manager->Held2()})
    {
        // The list stores plain void pointers, so the cast is needed for the item's destructor to
        // run. The two selections are set to null below because they could otherwise still point
        // at an item deleted here.
        for (void* item : *held)
            delete static_cast<HeldItem*>(item);
        held->Clear();
    }
    manager->Selected1() = nullptr;
    manager->Selected2() = nullptr;
}

uint32_t OptionBits() { return g_pNetManager != nullptr ? g_pNetManager->m_uGameOptionBits : 0; }

bool RandomCarBits(uint32_t bits)
{
    return (bits & (NET_RANDOM_FAST_CARS | NET_RANDOM_NOVELTY_CARS | NET_RANDOM_ANY_CARS)) != 0;
}
}  // namespace

// One allocation of relay items. Single items are never freed: they wander between pool and list,
// and the memory goes back block by block in the destructor.
struct NetPlayer::RelayBlock
{
    RelayBlock* next = nullptr;
    NetRelayItem* items = nullptr;
};

// --- the rate model --------------------------------------------------------------------------------

float DistanceInterval(const NetPlayer* a, const NetPlayer* b, float distance)
{
    // With falloff 1 the interval grows by 0.002 s per unit of distance: 50 units give 0.1 s, 250
    // units reach the 0.5 s cap, and the 10000 used for a missing car lands on the cap too. The
    // larger falloff wins, so either side can ask for thinner traffic. Without any record the
    // result is 0.
    float falloff = 0.0f;
    if (a != nullptr)
        falloff = a->m_fDataRateFalloff;
    if (b != nullptr)
        falloff = std::max(falloff, b->m_fDataRateFalloff);
    return std::min(falloff * distance * 0.05f * 0.04f, NETPLAYER_MAX_INTERVAL);
}

float BytesPerSecond(float interval)
{
    // The interval must be above zero; callers raise it to 0.04 first or scale such a value by a
    // positive factor. At 0.1 s the near form costs 680 bytes a second, at 0.2 s the far form
    // costs 205, so crossing 0.13 saves twice: fewer sends and smaller ones.
    const float bytes = interval > NETPLAYER_FAR_INTERVAL ? NETPLAYER_FAR_STATE_BYTES : NETPLAYER_NEAR_STATE_BYTES;
    return bytes / interval;
}

float net_PlayerDistance(const PlayerInfo* a, const PlayerInfo* b)
{
    const TRigidBody* bodyA = BodyOf(a);
    const TRigidBody* bodyB = BodyOf(b);
    if (bodyA == nullptr || bodyB == nullptr)
        return NETPLAYER_NO_CAR_DISTANCE;
    return (bodyA->m_pose.pos - bodyB->m_pose.pos).Length();
}

float net_FloorInterval(float interval)
{
    // Traced: 0.03 turns into 0 and then 0.07, 0.05 goes straight to 0.07, and 0.1 is kept. A car
    // is thus sent at most about 14 times a second.
    if (interval <= NETPLAYER_MIN_INTERVAL)
        interval = 0.0f;
    return std::max(interval, NETPLAYER_FLOOR_INTERVAL);
}

float NetPlayer::TotalRate() const
{
    // Uses the plain distance interval, not IntervalTo, which itself calls this sum to find its
    // factor; using it here would recurse without end.
    float sum = 0.0f;
    ForEachOtherPlayer(m_pPlayer, [&](PlayerInfo* other) {
        const float d = net_PlayerDistance(m_pPlayer, other);
        sum += BytesPerSecond(std::max(DistanceInterval(this, other->m_pNetPlayer, d), NETPLAYER_MIN_INTERVAL));
    });
    return sum;
}

float NetPlayer::IntervalTo(const NetPlayer* other) const
{
    // Rates are -1 or at least the least rate, so this never divides by zero.
    const float c = m_fMaxDataRate >= 0.0f ? TotalRate() / m_fMaxDataRate : 1.0f;
    const float d = net_PlayerDistance(m_pPlayer, other != nullptr ? other->m_pPlayer : nullptr);
    // The factor works both ways. A record with a limit of 1360 bytes a second and one other
    // player 50 units off wants 0.1 s, or 680 bytes a second, so c is 0.5 and the interval shrinks
    // to 0.05 s; with a limit of 340 c is 2 and it grows to 0.2 s. The peer sender and the
    // server's relay both call this on the receiver's record, so the budget applied is the
    // receiver's. With no other player the sum is 0 and the distance interval stands.
    const float e = std::max(DistanceInterval(this, other, d), NETPLAYER_MIN_INTERVAL);
    return c > 0.0f ? e * c : e;
}

// --- the record ------------------------------------------------------------------------------------

NetPlayer::NetPlayer(uint32_t dpid, PlayerInfo* player, bool remote)
    : m_pPlayer(player), m_dpid(dpid), m_bRemote(remote ? 1 : 0)
{
    // A remote player starts with the local options too; they hold until its own rates arrive and
    // SetDataRates accepts them. A failed pool allocation is not fatal here, since FindOrAddRelay
    // tries to grow an empty pool again.
    RefreshLocalRates();
    GrowRelayPool(NETPLAYER_RELAY_FIRST_BLOCK);
}

NetPlayer::~NetPlayer()
{
    FreePendingMobs();
    while (m_pRelayBlocks != nullptr)
    {
        // The link is read before the block that holds it is deleted. Items in the pool and items
        // in use both lie inside these arrays, so neither list is walked.
        RelayBlock* next = m_pRelayBlocks->next;
        delete[] m_pRelayBlocks->items;
        delete m_pRelayBlocks;
        m_pRelayBlocks = next;
    }
}

void NetPlayer::RefreshLocalRates()
{
    if (const GameOptions* options = Options())
    {
        m_fMaxDataRate = UsableRate(options->m_fNetMaxDataRate);
        m_fDataRateFalloff = UsableFalloff(options->m_fNetDataRateFalloff);
    }
}

bool NetPlayer::SetDataRates(float falloff, float maxRate)
{
    // Both values are tested before either is stored, so a refusal leaves the earlier pair intact.
    // The server drops a client whose data-rate message is refused, but ignores a refusal of the
    // rates in its player info.
    if (!net_IsValidRateFalloff(falloff) || !net_IsValidDataRate(maxRate))
        return false;
    m_fDataRateFalloff = falloff;
    m_fMaxDataRate = maxRate;
    return true;
}

void NetPlayer::UpdateLatency(float t, float now)
{
    // An echoed time is the peer's word: a round trip outside 0-5 s is not one.
    const float trip = std::clamp(std::isfinite(now - t) ? now - t : 0.0f, 0.0f, 5.0f);
    // Half the round trip is the one-way time, and each reply moves the average by a tenth: from
    // 0.05 s, a trip of 0.2 s gives 0.045 + 0.01 = 0.055 s. Even a 5 s trip adds only 0.25 s at
    // once.
    m_fLatency = m_fLatency * 0.9f + trip * 0.5f * 0.1f;
}

bool NetPlayer::SetState(uint8_t state)
{
    if (state == m_nState)
        return false;
    // Stored before it is reported, and kept even when there is no node to report through. Because
    // an unchanged state returns above, a repeated report causes no new traffic.
    m_nState = state;
    NetNode* node = g_pNetManager != nullptr ? g_pNetManager->GetNode() : nullptr;
    if (node != nullptr)
        node->SendPlayerState(m_pPlayer, state);
    return true;
}

// --- relay timers ----------------------------------------------------------------------------------

bool NetPlayer::GrowRelayPool(int32_t count)
{
    auto* block = new (std::nothrow) RelayBlock;
    if (block == nullptr)
        return false;
    block->items = new (std::nothrow) NetRelayItem[size_t(count)];
    if (block->items == nullptr)
    {
        // The block enters the chain only when its items exist, so the destructor never meets a
        // half-built one.
        delete block;
        return false;
    }
    block->next = m_pRelayBlocks;
    m_pRelayBlocks = block;
    for (int32_t i = 0; i < count; ++i)
    {
        NetRelayItem* item = &block->items[i];
        item->next = m_pRelayPool;
        m_pRelayPool = item;
    }
    return true;
}

NetRelayItem* NetPlayer::FindOrAddRelay(PlayerInfo* receiver)
{
    // The list in use is a ring without a null end, so the walk stops when it is back at the head;
    // the outer test is what covers the empty list.
    if (NetRelayItem* item = m_pRelayList)
        do
        {
            if (item->player == receiver)
                return item;
            item = item->next;
        } while (item != m_pRelayList);
    if (m_pRelayPool == nullptr && !GrowRelayPool(NETPLAYER_RELAY_GROW_BLOCK))
        return nullptr;
    NetRelayItem* item = m_pRelayPool;
    m_pRelayPool = item->next;
    item->player = receiver;
    // Time 0 makes a new timer due as soon as the clock has passed one interval.
    item->time = 0.0f;
    if (m_pRelayList == nullptr)
    {
        item->next = item->prev = item;
        m_pRelayList = item;
    }
    else
    {
        // Inserting before the head means appending at the end: with A and B in the ring, C goes
        // between B and A, and A stays the head.
        item->next = m_pRelayList;
        item->prev = m_pRelayList->prev;
        m_pRelayList->prev->next = item;
        m_pRelayList->prev = item;
    }
    ++m_nRelayCount;
    return item;
}

void NetPlayer::ExpireOneRelay(float now)
{
    NetRelayItem* item = m_pRelayList;
    if (item == nullptr)
        return;
    do
    {
        // The absolute value also catches a clock that was set back: a timer stamped 500 seen at 3
        // is 497 s off and goes, instead of blocking its relay until the clock catches up. At most
        // one item is given back per call, so the ring is never walked further after it has
        // changed.
        if (std::fabs(now - item->time) > NETPLAYER_RELAY_EXPIRY)
        {
            if (item->next == item)
                m_pRelayList = nullptr;
            else
            {
                item->prev->next = item->next;
                item->next->prev = item->prev;
                if (m_pRelayList == item)
                    m_pRelayList = item->next;
            }
            --m_nRelayCount;
            item->player = nullptr;
            item->prev = reinterpret_cast<NetRelayItem*>(RELAY_POISON);
            item->next = m_pRelayPool;
            m_pRelayPool = item;
            return;
        }
        item = item->next;
    } while (item != m_pRelayList);
}

// --- pending movable objects -------------------------------------------------------------------------

void NetPlayer::SetPendingMobs(const NetPendingMob* mobs, int32_t count)
{
    // The old list is freed before the copy, so `mobs` must not be this record's own array. The
    // caller keeps ownership of what it passes in.
    FreePendingMobs();
    if (mobs == nullptr || count <= 0)
        return;
    m_pPendingMobs = new NetPendingMob[size_t(count)];
    std::copy(mobs, mobs + count, m_pPendingMobs);
    m_nPendingMobs = m_nPendingMobsTotal = count;
}

void NetPlayer::FreePendingMobs()
{
    delete[] m_pPendingMobs;
    m_pPendingMobs = nullptr;
    m_nPendingMobs = m_nPendingMobsTotal = 0;
}

// --- cars --------------------------------------------------------------------------------------------

bool NetPlayer::LoadCar(const char* carName)
{
    PlayerInfo* p = m_pPlayer;
    if (p == nullptr || g_pBleakDB == nullptr)
        return false;
    const char* name = carName != nullptr ? carName : "";
    CarInfo* car = g_pBleakDB->FindCar(name, true);
    if (car == nullptr)
    {
        net_DiagPrintf(1, "LoadCar: '%s' (0x%08lx) don't have car called '%s'  - loading default car instead",
                       p->m_DriverName.c_str(), static_cast<unsigned long>(m_dpid), name);
        car = g_pBleakDB->m_pDefaultCar;
        if (car == nullptr)
            return false;
    }
    // The name is taken from the car actually found, so after a fallback the record names the
    // default car and not the one asked for.
    p->m_CarName = car->m_Name;
    p->m_pCarInfo = car;
    if (g_pAssetMgr != nullptr)
    {
        // The car's folder is searched only while its driver is built. The push and the pop must
        // stay paired, so no early return may come between them.
        g_pAssetMgr->PushSearchState();
        g_pAssetMgr->StartSearchingAt((std::string("assets\\cars\\") + car->m_Name.c_str()).c_str(), false);
    }
    CarControls* controls = g_pGameControls != nullptr ? g_pGameControls->GetCarControls() : nullptr;
    auto* driver = new NetCarDriver(m_bRemote == 0, car, controls, 0, p);
    driver->m_DisplayName = p->m_DriverName;
    // The pointer is overwritten without freeing an earlier driver, so this may be called only for
    // a player without a car, as Spawn does.
    p->m_pVehicle = driver;
    p->m_pVehicleHierarchy = driver->m_Car.m_pHierarchy;
    if (g_pAssetMgr != nullptr)
        g_pAssetMgr->PopSearchState();
    kzGame::s_bClampOnce = 1;
    net_DiagPrintf(1, "LoadCar: '%s' (0x%08lx) loaded '%s'", p->m_DriverName.c_str(),
                   static_cast<unsigned long>(m_dpid), car->m_Name.c_str());
    return true;
}

void NetPlayer::Spawn(const Vec3& position, const Quat& orientation)
{
    PlayerInfo* p = m_pPlayer;
    if (p == nullptr)
        return;
    const bool local = m_bRemote == 0;
    if (p->m_pVehicle == nullptr)
    {
        const uint32_t bits = OptionBits();
        const bool server = g_pNetManager != nullptr && g_pNetManager->IsHosting();
        int32_t index = g_pBleakDB != nullptr ? g_pBleakDB->GetCarIndex(p->m_CarName.c_str()) : -1;
        uint8_t bodySync = m_bBodySync;
        // A car set by the server beats a random one, and both beat the player's own choice. If
        // the index leads to no car, the name in the record is tried, and LoadCar falls back to
        // the default car from there.
        if ((bits & NET_SERVER_SET_CAR) != 0)
        {
            const int32_t serverCar = g_pNetManager != nullptr ? g_pNetManager->m_iServerCarIndex : -1;
            if (serverCar >= 0)
                index = serverCar;
            else if (!server)
                bodySync = 0;
        }
        else if (RandomCarBits(bits) && g_pNetManager != nullptr)
            index = g_pNetManager->GetRandomCar(m_dpid);
        const CarInfo* car = g_pBleakDB != nullptr ? g_pBleakDB->GetCar(index) : nullptr;
        const std::string name = car != nullptr ? car->m_Name.c_str() : p->m_CarName.c_str();
        if (!LoadCar(name.c_str()))
        {
            net_DiagPrintf(1, "Spawn: couldn't spawn '%s' (0x%08lx)", p->m_DriverName.c_str(),
                           static_cast<unsigned long>(m_dpid));
            return;
        }
        // Body syncing changes only once a car is loaded; a failed spawn leaves the record as it
        // was.
        m_bBodySync = bodySync;
    }
    CarDriver* driver = p->m_pVehicle;
    driver->Repair(0.0f, false, true);
    Pose pose;
    pose.pos = position;
    pose.q = orientation;
    // The car's own placement resets its drive state and clears the body's motion.
    driver->SetPose(pose);
    if (TRigidBody* body = driver->m_Car.m_pBody)
        body->ResetMotion();
    for (TCarUpgrade& upgrade : driver->m_Car.m_Upgrades)
        upgrade = TCarUpgrade{1, 7, 30};
    driver->FadeIn(0.04f);
    auto* netDriver = dynamic_cast<NetCarDriver*>(driver);
    if (local)
    {
        if (netDriver != nullptr)
            netDriver->ClearRecoverText();
        if (TRigidBody* body = driver->m_Car.m_pBody)
            body->ResetMotion();
        EndLocalPowerups();
    }

    driver->m_Car.m_Damage.m_bWasted = m_bWastedAtJoin;
    NetNode* node = g_pNetManager != nullptr ? g_pNetManager->GetNode() : nullptr;
    // A player who joined already wasted gets its car but waits in the connected list; the others
    // go into the active one. NetServer::SpawnPlayer takes the player out of the connected list
    // beforehand and reads its presence in either list as success, so one of these appends has to
    // happen. The flag serves for a single spawn.
    if (m_bWastedAtJoin != 0)
    {
        if (node != nullptr && !node->m_ConnectedList.Contains(p))
            node->m_ConnectedList.Append(p);
    }
    else if (g_pBleakDB != nullptr && !g_pBleakDB->m_Players.Contains(p))
        g_pBleakDB->m_Players.Append(p);
    m_bWastedAtJoin = 0;

    if (g_pNetManager != nullptr && g_pNetManager->IsHosting())
        m_nActiveState = NETPLAYER_IN_PLAY;
    if (!local)
    {
        net_DiagPrintf(1, "adding %s to netcarlist", p->m_DriverName.c_str());
        net_AddNetworkCar(driver);
    }

    if (driver->m_pTrail != nullptr)
    {
        Pose dropped;
        while (driver->m_pTrail->Pop(&dropped))
        {
        }
    }
    if (local && g_pBleakDB != nullptr)
    {
        // The checkpoint test starts from here, not from where the car was before.
        g_pBleakDB->m_PrevTestPosition[0] = position.x;
        g_pBleakDB->m_PrevTestPosition[1] = position.y;
        g_pBleakDB->m_PrevTestPosition[2] = position.z;
    }
    m_SpawnPosition = position;
    // The states before the spawn are of the car's old life: the next snap places it here.
    if (netDriver != nullptr)
    {
        netDriver->m_Interp.Reset(position, Vec3{}, orientation, Vec3{});
        netDriver->m_bNewState = 0;
    }
    // Ready means waiting for the server to start a level, so a spawn uses it up.
    m_bReady = 0;
    net_DiagPrintf(1, "Spawn: '%s' (0x%08lx) spawned at %.0f,%.0f,%.0f", p->m_DriverName.c_str(),
                   static_cast<unsigned long>(m_dpid), double(position.x), double(position.y), double(position.z));
}

// --- sending the local car -----------------------------------------------------------------------------

void net_WriteLocalCarState(Packet& packet, uint32_t dpid, bool far)
{
    ++net_nLocalCarStatesWritten;
    PlayerInfo* local = NetNode::GetLocalPlayer();
    CarDriver* driver = local != nullptr ? local->m_pVehicle : nullptr;
    CarStateBlock state;
    if (driver != nullptr)
    {
        TCar& car = driver->m_Car;
        if (const TRigidBody* body = car.m_pBody)
        {
            const Pose& pose = body->m_pose;
            state.position[0] = pose.pos.x;
            state.position[1] = pose.pos.y;
            state.position[2] = pose.pos.z;
            state.orientation[0] = pose.q.x;
            state.orientation[1] = pose.q.y;
            state.orientation[2] = pose.q.z;
            state.orientation[3] = pose.q.w;
            state.velocity[0] = body->m_velocity.x;
            state.velocity[1] = body->m_velocity.y;
            state.velocity[2] = body->m_velocity.z;
            state.angularVelocity[0] = body->m_angularVelocity.x;
            state.angularVelocity[1] = body->m_angularVelocity.y;
            state.angularVelocity[2] = body->m_angularVelocity.z;
        }
        state.engineRpm = car.GetEngineRpm();
        if (car.m_Brake > 0.25f)
            state.flags |= CARSTATE_DRIVER_VALUE;
        if (auto* netDriver = dynamic_cast<NetCarDriver*>(driver))
        {
            state.counter = uint32_t(netDriver->m_nUpdates);
            // A recovery or a switch of physics moved the car: the receivers place it at once.
            if (netDriver->m_bPositionJmp)
            {
                state.flags |= CARSTATE_EVENT;
                netDriver->m_bPositionJmp = 0;
            }
        }
    }
    // Under 13 frames a second the receivers take the states as they stand instead of blending.
    if (kzGame::s_fFrameRate < NETCAR_SLOW_FRAME_RATE)
        state.flags |= CARSTATE_SLOW_SENDER;
    if (far)
    {
        // The flag and the zeroed motion belong together: a far state carries no speeds.
        state.flags |= CARSTATE_FAR;
        for (int i = 0; i < 3; ++i)
            state.velocity[i] = state.angularVelocity[i] = 0.0f;
    }
    packet.Begin(NETMSG_CAR_STATE);
    packet.WriteU32(dpid);
    state.Write(packet);
}

void NetPlayer::SendLocalCarStatePeers(NetNode* node)
{
    PlayerInfo* local = m_pPlayer;
    if (local == nullptr || local->m_pVehicle == nullptr || g_pNetManager == nullptr)
        return;
    if (const GameOptions* options = Options())
        m_fMaxDataRate = UsableRate(options->m_fNetMaxDataRate);

    float sum = 0.0f;
    // Two passes are needed, because the sum over all receivers must be known before any interval
    // is scaled. With two receivers at 0.1 s the sum is 1360 bytes a second; a local limit of 1000
    // stretches both to 0.136 s, which also turns them into far states. The floor comes last, so a
    // generous budget cannot push the rate past it.
    ForEachOtherPlayer(local, [&](PlayerInfo* other) {
        NetPlayer* q = other->m_pNetPlayer;
        q->m_fSendInterval = q->IntervalTo(this);
        sum += BytesPerSecond(q->m_fSendInterval);
    });
    const float now = Now();
    ForEachOtherPlayer(local, [&](PlayerInfo* other) {
        NetPlayer* q = other->m_pNetPlayer;
        if (m_fMaxDataRate >= 0.0f && sum > m_fMaxDataRate)
            q->m_fSendInterval *= sum / m_fMaxDataRate;
        q->m_fSendInterval = net_FloorInterval(q->m_fSendInterval);
        if (now - q->m_fLastSendTime > q->m_fSendInterval)
        {
            net_WriteLocalCarState(g_OutPacket, m_dpid, q->m_fSendInterval > NETPLAYER_FAR_INTERVAL);
            g_pNetManager->Send(m_dpid, q->m_dpid, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), 0);
            q->m_fLastSendTime = now;
        }
    });

    // A dedicated server drives no car of its own, so it is in nobody's peer traffic: it gets the
    // local car on its own clock.
    auto* client = dynamic_cast<NetClient*>(node);
    if (client != nullptr && client->m_bServerDedicated != 0)
    {
        // The negative start value marks the first run, which only starts the clock; the first
        // state follows 0.2 s later. This feed ignores the data budget and always carries the
        // motion.
        if (m_fFirstPeerSend < 0.0f)
            m_fFirstPeerSend = m_fLastDedicatedSend = now;
        if (now - m_fLastDedicatedSend >= NETPLAYER_DEDICATED_INTERVAL)
        {
            net_WriteLocalCarState(g_OutPacket, m_dpid, false);
            g_pNetManager->Send(m_dpid, NET_SERVER_DPID, g_OutPacket.GetBuffer(), g_OutPacket.GetLength(), 0);
            m_fLastDedicatedSend = now;
        }
    }
}
