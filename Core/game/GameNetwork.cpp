// The game core's side of a network game: the local car's network step and send, the network cars'
// steps, per-frame updates and draw, the waiting-for-players state's node calls, and the log lines
// that let two runs be compared: "net-car" (a car's position at a car-state counter, on the machine
// that sent it at every state sent and on the one that took it at about every tenth counter) and
// "net-stats" (the data rates of the level, at its close).
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/kzGame.h"

#include <cstdio>
#include <map>

#include "Network/NetClient.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "platform/net/Net.h"
#include "vehicles/NetCarDriver.h"

namespace kzGame
{
namespace
{
// The counters at the level's start, for the rates at its close.
int64_t s_LevelBytesReceived = 0;
int64_t s_LevelBytesSent = 0;
uint64_t s_LevelWireReceived = 0;

// Each network car's states in this level: the level times of the first and the last step that
// took one, so that a car that came late or went quiet has its rates over the time it sent.
struct CarStateSpan
{
    int32_t taken = 0;
    float first = 0.0f;
    float last = 0.0f;
};
std::map<uint32_t, CarStateSpan> s_CarStateSpans;

uint32_t DpidOf(const CarDriver* driver)
{
    const auto* net = dynamic_cast<const NetCarDriver*>(driver);
    PlayerInfo* player = net != nullptr ? net->m_pPlayer : nullptr;
    if (player == nullptr && g_pBleakDB != nullptr)
        player = g_pBleakDB->FindPlayerByCar(driver);
    return player != nullptr && player->m_pNetPlayer != nullptr ? player->m_pNetPlayer->m_dpid : 0u;
}

void PrintNetCarLine(int32_t frame, uint32_t dpid, bool local, const TRigidBody& body)
{
    std::printf("net-car: frame=%d dpid=0x%08x local=%d x=%.3f y=%.3f z=%.3f v=%.3f\n", static_cast<int>(frame),
                static_cast<unsigned>(dpid), local ? 1 : 0, static_cast<double>(body.m_pose.pos.x),
                static_cast<double>(body.m_pose.pos.y), static_cast<double>(body.m_pose.pos.z),
                static_cast<double>(body.m_velocity.Length()));
    std::fflush(stdout);
}

NetNode* Node()
{
    return s_pNetManager != nullptr ? s_pNetManager->GetNode() : nullptr;
}
}  // namespace

void StepNetworkLocalCar(float step)
{
    if (s_pLocalCar == nullptr)
        return;
    s_pLocalCar->NetworkStep(step);
    const int32_t written = net_nLocalCarStatesWritten;
    if (NetNode* node = Node())
        node->SendLocalCarState();
    // Every state sent, as the car stands when it is written: the other machine may take any of them.
    const auto* local = dynamic_cast<const NetCarDriver*>(s_pLocalCar);
    if (local != nullptr && local->m_Car.m_pBody != nullptr && net_nLocalCarStatesWritten != written)
        PrintNetCarLine(local->m_nUpdates, s_pNetManager != nullptr ? s_pNetManager->GetLocalDpid() : 0u, true,
                        *local->m_Car.m_pBody);
}

void StepNetworkCars(float step)
{
    if (s_pNetManager != nullptr && !s_bDedicated)
        s_pNetManager->Update();
    if (s_pNetGame != nullptr)
        s_pNetGame->Tick(s_fFrameTime);
    for (int32_t i = 0; i < net_NetworkCarCount(); ++i)
    {
        CarDriver* car = net_NetworkCar(i);
        auto* net = dynamic_cast<NetCarDriver*>(car);
        if (net == nullptr)
            continue;
        net->NetUpdate(step);
        net->UpdateSounds(step, false);
        const uint32_t dpid = net->m_nStatesTaken > 0 ? DpidOf(net) : 0u;
        if (dpid != 0)
        {
            auto [span, added] = s_CarStateSpans.try_emplace(dpid);
            if (added)
                span->second.first = s_fLevelTime;
            if (net->m_nStatesTaken != span->second.taken)
                span->second.last = s_fLevelTime;
            span->second.taken = net->m_nStatesTaken;
        }
    }
}

void PrintNetworkCarLines()
{
    for (int32_t i = 0; i < net_NetworkCarCount(); ++i)
    {
        auto* net = dynamic_cast<NetCarDriver*>(net_NetworkCar(i));
        if (net == nullptr || net->m_nLogFrame < 0)
            continue;
        if (net->m_Car.m_pBody != nullptr)
            PrintNetCarLine(net->m_nLogFrame, DpidOf(net), false, *net->m_Car.m_pBody);
        net->m_nLogFrame = -1;
    }
}

void InterpolateNetworkCars(float dt, float alpha)
{
    for (int32_t i = 0; i < net_NetworkCarCount(); ++i)
        if (CarDriver* car = net_NetworkCar(i))
            car->Simulate(dt, alpha, s_fLevelTime);
}

void DrawNetworkCars()
{
    for (int32_t i = 0; i < net_NetworkCarCount(); ++i)
    {
        CarDriver* car = net_NetworkCar(i);
        if (car == nullptr)
            continue;
        TRigidBody* body = car->m_Car.m_pBody;
        if (body != nullptr)
            body->m_pose.pos -= g_NetCarPosCorrection;
        car->Draw();
        if (body != nullptr)
            body->m_pose.pos += g_NetCarPosCorrection;
    }
    g_NetCarPosCorrection = Vec3{0.0f, 0.0f, 0.0f};
}

void OpenWaitingForPlayers()
{
    if (s_pNetManager == nullptr)
        return;
    if (NetServer* server = s_pNetManager->GetServer())
        server->DoneLevelInit();
    else if (NetClient* client = s_pNetManager->GetClient())
        client->SendDoneLevelInit();
}

void CloseWaitingForPlayers()
{
    if (s_pNetManager != nullptr)
        if (NetServer* server = s_pNetManager->GetServer())
            server->DeferClients(false);
}

void SetClientInGame(bool inGame)
{
    if (s_pNetManager != nullptr)
        if (NetClient* client = s_pNetManager->GetClient())
            client->SetInGame(inGame);
}

void NoteNetworkLevelStart()
{
    s_LevelBytesReceived = s_pNetManager != nullptr ? s_pNetManager->m_iBytesReceived : 0;
    s_LevelBytesSent = s_pNetManager != nullptr ? s_pNetManager->m_iBytesSent : 0;
    s_LevelWireReceived = g_NetWireBytesReceived;
    s_CarStateSpans.clear();
}

void PrintNetStats()
{
    if (s_pNetManager == nullptr || !(s_fLevelTime > 0.0f))
        return;
    const double seconds = s_fLevelTime;
    const double rx = static_cast<double>(s_pNetManager->m_iBytesReceived - s_LevelBytesReceived) / seconds;
    const double tx = static_cast<double>(s_pNetManager->m_iBytesSent - s_LevelBytesSent) / seconds;
    const double wire = static_cast<double>(g_NetWireBytesReceived - s_LevelWireReceived) / seconds;
    // The counters are this machine's; a peer's line gives them with the states taken for its car,
    // both over the level's seconds (level_s), and the seconds from the car's first state to its
    // last (car_s).
    for (int32_t i = 0; i < net_NetworkCarCount(); ++i)
    {
        const auto* net = dynamic_cast<const NetCarDriver*>(net_NetworkCar(i));
        if (net == nullptr)
            continue;
        const uint32_t dpid = DpidOf(net);
        const auto span = s_CarStateSpans.find(dpid);
        const double carSeconds =
            span != s_CarStateSpans.end() ? static_cast<double>(span->second.last - span->second.first) : 0.0;
        std::printf("net-stats: peer=0x%08x rx_Bps=%.1f tx_Bps=%.1f states_per_s=%.2f wire_rx_Bps=%.1f level_s=%.2f "
                    "car_s=%.2f\n",
                    static_cast<unsigned>(dpid), rx, tx, static_cast<double>(net->m_nStatesTaken) / seconds, wire,
                    seconds, carSeconds);
    }
    std::fflush(stdout);
}
}  // namespace kzGame
