#pragma once
// The driver of every car of a network game: the human driver with the network's state handling.
// On the server its own car reads the keys and is simulated there; a client's car follows the
// states that client sends, blended by the interpolator (or, in local-physics mode, is simulated
// from them). On a client its own car is simulated from the keys (local physics) unless the server
// orders it to follow the server's states (server physics), and falls back when they stop for
// 0.5 s; every other car follows the server's states. The network node's receive handling stores
// each state in the packet fields (TakeState) and raises m_bNewState; the game core's world step
// calls NetUpdate with NET_FRAME_SECONDS and then UpdateSounds for every network car (the node's
// network car list, Network/NetNode.h). The driver also keeps the damage in step across the
// machines, counts down the delayed recovery and reports its own wasting to the server.
#include <cstdint>

#include "Network/NetInterpolator.h"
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
// The damage block goes out at most this often, and at least this often while it is unchanged.
constexpr float NETCAR_DAMAGE_MIN_INTERVAL = 0.5f;
constexpr float NETCAR_DAMAGE_MAX_INTERVAL = 5.0f;
// A client's own car in server physics goes back to local physics after this long without a state.
constexpr float NETCAR_SERVER_STATE_TIMEOUT = 0.5f;
// Below this many frames a second (the sender's, or this machine's own) states are applied as they
// stand instead of blended.
constexpr float NETCAR_SLOW_FRAME_RATE = 13.0f;
// Engine speed to sample pitch.
constexpr float NETCAR_ENGINE_PITCH = 0.000125f;

// The network frame counter: network frames of NET_FRAME_SECONDS; this machine's own car adds one
// per network update.
inline int32_t g_nNetFrame = 0;

// The sender logs its own car's position ("net-car") at every state it sends; another machine's car
// logs the first state it takes in each run of this many counters, with that state's counter. The
// taker skips the states that arrive together (it takes the newest), so which counters it takes
// depends on timing; every one it logs still has the sender's line.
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
    // Only this machine's own car recovers: to the pose, or (null) to the trail's newest free spot.
    void Recover(const Pose* pose) override;
    // The local car's sounds are the human driver's; another machine's car plays its engine.
    void UpdateSounds(float dt, bool engineOnly) override;

    // --- network operations ---
    // The network update of one network frame of dt seconds.
    void NetUpdate(float dt);
    // Takes the newest stored state when one is new: the frame offset, the interpolator's frames and
    // curve, the brake and the repair.
    void NetGetInput(float dt);
    // Puts the body where the interpolator says for this network frame, within the clamps, and keeps
    // the velocity it is given as the one it enters the world step with.
    void ApplyNetworkState();
    // local: simulate here (the client's own car); false follows the server's states from the last.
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
    NetInterpolator m_Interp;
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
    // The body follows the interpolator's curve (set by ApplyNetworkState; a state sent far off
    // applies directly without it).
    uint8_t m_bNetworkDriven = 0;
    // The low four bits of the last state's flags, as a client's own car in server physics took them.
    uint8_t m_nCarPacketFlags = 0;
    // Car states taken (applied) so far, and the counter of the last one taken that the log shows
    // (-1 when none waits for its line); the next taken at or past m_nNextLogFrame is logged.
    int32_t m_nStatesTaken = 0;
    int32_t m_nLogFrame = -1;
    int32_t m_nNextLogFrame = 0;

private:
    void SyncDamage(float dt);
    // The interpolator starts afresh at the last received state.
    void ResetInterpolator();
    // Moves the frame offset, and the interpolator's frames with it.
    void SetFrameOffset(int32_t offset);
    // A car state used: counted, and marked for the log.
    void NoteStateTaken();
    // The received state joins the interpolator at its frame; when the sender's car jumped, the
    // interpolator starts afresh instead. Answers whether the state joined.
    bool AddPacketFrame();
    // The client's own car, once a network frame.
    void UpdateOwnClientCar(float dt);
    // The wasted-report flag of the client's own car goes to the server.
    void ReportOwnWasting();
    // ApplyNetworkState's placing of the body.
    void PlaceFromNetwork();
};

// Subtracted from every network car's body position while it is drawn; cleared after the list.
inline Vec3 g_NetCarPosCorrection{};
