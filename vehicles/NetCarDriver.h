#pragma once
// The driver of every car of a network game: the human driver with the network's state handling.
// This machine's own car is driven from the keys and simulated here; another machine's car takes
// each newest state received for it as it stands (no blending between states yet). The network
// node's receive handling stores each state in the packet fields (TakeState) and raises
// m_bNewState; the game core's world step calls NetworkStep (the network update) with the network
// step of NET_FRAME_SECONDS for every network car (the node's network car list, Network/NetNode.h).
#include <cstdint>

#include "library/math/MathTypes.h"
#include "vehicles/HumanDriver.h"

class CarControls;
class CarInfo;
class PlayerInfo;
struct CarStateBlock;

// One network frame.
constexpr float NET_FRAME_SECONDS = 0.04f;
// The message types a stored state may come from.
constexpr int32_t NETCAR_PACKET_CAR_STATE = 3;
constexpr int32_t NETCAR_PACKET_IGNORED = 13;
// Bits of m_nPacketFlags as the driver reads them.
constexpr uint8_t NETCAR_FLAG_BRAKING = 0x02;
constexpr uint8_t NETCAR_FLAG_DIRECT_UNMARKED = 0x04;
constexpr uint8_t NETCAR_FLAG_DIRECT = 0x08;
constexpr uint8_t NETCAR_FLAG_NO_HISTORY = 0x10;
constexpr uint8_t NETCAR_FLAG_POSITION_JUMPED = 0x20;
// Words of the car's damage block compared for the damage sync.
constexpr int32_t NETCAR_DAMAGE_WORDS = 12;

// The network frame counter: network frames of NET_FRAME_SECONDS; this machine's own car adds one
// per network update.
inline int32_t g_nNetFrame = 0;

// Every this many car states a car's position is logged ("net-car"): the sender's own car at those
// counters and another machine's car when it takes a state of such a counter, so the lines pair up.
constexpr int32_t NET_CAR_LOG_EVERY = 10;

class NetCarDriver : public HumanDriver
{
public:
    // local: the car is this machine's player's (it reads the keys then). car gives the descriptor.
    NetCarDriver(bool local, const CarInfo* car, CarControls* controls, int32_t kind, PlayerInfo* player);
    ~NetCarDriver() override;

    // --- the human driver's network hooks ---
    // Starts the delayed recovery, or cancels the one counting down.
    void RequestRecover() override;
    // ClearRecoverText.
    void NetworkIdle() override { ClearRecoverText(); }
    // UpdateRecover.
    void NetworkTick(float dt) override { UpdateRecover(dt); }
    // NetUpdate.
    void NetworkStep(float dt) override { NetUpdate(dt); }
    void Recover(const Pose* pose) override;
    // The local car's sounds are the human driver's; another machine's car plays none yet.
    void UpdateSounds(float dt, bool engineOnly) override;

    // --- network operations ---
    void NetUpdate(float dt);
    // Takes the newest stored state when one is new.
    void NetGetInput(float dt);
    // Puts the car at the newest stored state.
    void ApplyNetworkState();
    void SwitchPhysics(bool local);
    void ResetLocalPhysics();
    void ClearRecoverText();
    void UpdateRecover(float dt);
    // Stores a received car state (type NETCAR_PACKET_CAR_STATE or NETCAR_PACKET_IGNORED) in the
    // packet fields and raises m_bNewState. Older than the newest one taken, it is dropped (false).
    bool TakeState(const CarStateBlock& state, int32_t type);

    // --- fields ---
    uint8_t m_bLocalCar = 0;
    uint8_t m_bReadsKeys = 0;
    uint8_t m_bLocalPhysics = 0;
    PlayerInfo* m_pPlayer = nullptr;
    Vec3 m_PacketPosition{};
    Quat m_PacketOrientation{};
    Vec3 m_PacketVelocity{};
    Vec3 m_PacketAngularVelocity{};
    int32_t m_nPacketFrame = 0;
    uint8_t m_nPacketFlags = 0;
    float m_fPacketEngine = 0.0f;
    float m_fPacketRepair = 0.0f;
    uint8_t m_bNewState = 0;
    int32_t m_nPacketType = 0;
    int32_t m_nFrameOffset = 0;
    uint8_t m_bFirstState = 0;
    float m_fStateAge = 0.0f;
    float m_fLagErrorAvg = 0.0f;
    float m_fLastTime = -1.0f;
    float m_fDamageTimer = 0.0f;
    float m_fDamageChanged = 0.0f;
    int32_t m_aSentDamage[NETCAR_DAMAGE_WORDS] = {};
    uint8_t m_bPositionJmp = 0;
    float m_fRecoverCountdown = 0.0f;
    float m_fSmoothedRevs = 0.0f;
    // Network updates so far; the counter of every car state sent for this car.
    int32_t m_nUpdates = 0;
    // Car states taken (applied) so far, and the counter of the last one taken that the log shows
    // (a multiple of NET_CAR_LOG_EVERY; -1 when none waits for its line).
    int32_t m_nStatesTaken = 0;
    int32_t m_nLogFrame = -1;
};

// Subtracted from every network car's body position while it is drawn; cleared after the list.
inline Vec3 g_NetCarPosCorrection{};
