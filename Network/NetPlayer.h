#pragma once
// The network side of one player of a session, the local one included: its dpid, join and spawn
// state, latency and data-rate settings, the race statistics the server reported, the server's relay
// timers and the timing of car-state sends. Beside it: spawning a player's car at a pose and the
// distance-weighted rate at which car states go out, the main bandwidth control of network play
// (far cars are sent less often, and without their velocities).
#include <cstdint>

#include "library/math/MathTypes.h"

class PlayerInfo;
class NetNode;
class Packet;
struct CarStateBlock;

// Car-state intervals, seconds.
constexpr float NETPLAYER_MIN_INTERVAL = 0.04f;     // one network frame
constexpr float NETPLAYER_FLOOR_INTERVAL = 0.07f;   // no car is sent more often than this
constexpr float NETPLAYER_FAR_INTERVAL = 0.13f;     // above it the car goes without its motion
constexpr float NETPLAYER_MAX_INTERVAL = 0.5f;
// Estimated bytes of one car state: near (with motion) and far.
constexpr float NETPLAYER_NEAR_STATE_BYTES = 68.0f;
constexpr float NETPLAYER_FAR_STATE_BYTES = 41.0f;
// Distance between two players when either has no car.
constexpr float NETPLAYER_NO_CAR_DISTANCE = 10000.0f;
// A client of a dedicated server sends it its own car this often too.
constexpr float NETPLAYER_DEDICATED_INTERVAL = 0.2f;
// A relay timer that has not fired for this long is given back.
constexpr float NETPLAYER_RELAY_EXPIRY = 10.0f;
// Relay timers made with the record, and how many more when the pool runs dry.
constexpr int32_t NETPLAYER_RELAY_FIRST_BLOCK = 16;
constexpr int32_t NETPLAYER_RELAY_GROW_BLOCK = 2;

// The server's active state of a player.
constexpr int32_t NETPLAYER_JOINED = 0;
constexpr int32_t NETPLAYER_IN_PLAY = 1;

// One movable object still to be announced to a joining player.
struct NetPendingMob
{
    float position[3] = {};
    float orientation[4] = {0, 0, 0, 1};
    int16_t id = 0;
    int16_t paletteIndex = 0;
};

// A relay timer: when the server last passed a car state on to `player`.
struct NetRelayItem
{
    float time = 0.0f;
    PlayerInfo* player = nullptr;
    NetRelayItem* next = nullptr;
    NetRelayItem* prev = nullptr;
};

class NetPlayer
{
public:
    // Rates from the local options; the first block of relay timers.
    NetPlayer(uint32_t dpid, PlayerInfo* player, bool remote);
    ~NetPlayer();
    NetPlayer(const NetPlayer&) = delete;
    NetPlayer& operator=(const NetPlayer&) = delete;

    // False when unchanged; else stores it and reports it: the server to all, a client to the
    // server (NETMSG_PLAYER_STATE).
    bool SetState(uint8_t state);
    // Places the player's car at the pose (choosing and loading the car first when it has none), puts
    // the player in play and logs "Spawn: ...". Nothing when the car cannot be loaded.
    void Spawn(const Vec3& position, const Quat& orientation);
    // The car of that name (the default car when there is none) with a new network driver.
    bool LoadCar(const char* carName);

    // Estimated bytes per second this player's car states would cost everybody else.
    float TotalRate() const;
    // The car-state interval from this player toward other (seconds).
    float IntervalTo(const NetPlayer* other) const;
    // The peer sender of the local car: each other player gets its state at its own interval.
    void SendLocalCarStatePeers(NetNode* node);

    // Latency from a ping reply carrying the sender's time t, received at now.
    void UpdateLatency(float t, float now);
    // Stores received rates; values that would be unsafe are refused (false), nothing changed.
    bool SetDataRates(float falloff, float maxRate);
    // Refreshes the local record's rates from the options.
    void RefreshLocalRates();

    // Relay timers (server): the one keyed by the receiver, taken from the pool when missing (null
    // when the pool cannot grow); the first that is older than the expiry is given back.
    NetRelayItem* FindOrAddRelay(PlayerInfo* receiver);
    void ExpireOneRelay(float now);
    int32_t GetRelayCount() const { return m_nRelayCount; }

    // Pending movable objects (server): replaced by a list of count records, or freed.
    void SetPendingMobs(const NetPendingMob* mobs, int32_t count);
    void FreePendingMobs();

    // --- fields, in the record's order ---
    PlayerInfo* m_pPlayer = nullptr;
    int32_t m_nActiveState = NETPLAYER_JOINED;
    uint8_t m_nSync = 0;
    uint8_t m_bReady = 0;
    NetPendingMob* m_pPendingMobs = nullptr;
    int32_t m_nPendingMobs = 0;
    int32_t m_nPendingMobsTotal = 0;
    uint8_t m_nState = 0;
    uint32_t m_dpid = 0;
    uint8_t m_bRemote = 0;
    float m_fLastSendTime = 0.0f;
    float m_fSendInterval = 0.0f;
    int32_t m_nGameModeValue = 0;
    float m_fLatency = 0.0f;
    float m_fMaxDataRate = -1.0f;
    float m_fDataRateFalloff = 1.0f;
    Vec3 m_SpawnPosition{};
    uint8_t m_bWastedAtJoin = 0;
    // Relay timers: the pool of free items and the circular list of the ones in use.
    NetRelayItem* m_pRelayPool = nullptr;
    NetRelayItem* m_pRelayList = nullptr;
    int32_t m_nRelayCount = 0;
    uint8_t m_bRaceStatsSet = 0;
    uint32_t m_nLapsCompleted = 0;
    uint32_t m_nNextCheckpoint = 0;
    uint32_t m_nPoints = 0;
    uint8_t m_bBodySync = 1;
    // The race modes' record: where the server's checkpoint test last probed the car (valid once
    // the probe flag is set; a spawn clears it), the game time of the player's last checkpoint
    // event, its race-position value and whether the in-game list last drew it as waiting.
    Vec3 m_LastProbePosition{};
    uint8_t m_bProbeSet = 0;
    float m_fCheckpointEventTime = 0.0f;
    float m_fRacePosition = 0.0f;
    uint8_t m_bWaiting = 0;
    // The server's game time when it last reported this player's wasting; -1 before any.
    float m_fWastedTime = -1.0f;

private:
    bool GrowRelayPool(int32_t count);
    // The blocks of relay items made so far, freed with the record.
    struct RelayBlock;
    RelayBlock* m_pRelayBlocks = nullptr;
    // When the peer sender first ran, for the dedicated server's own feed.
    float m_fFirstPeerSend = -1.0f;
    float m_fLastDedicatedSend = 0.0f;
};

// f x d x 0.05 x 0.04 with f the larger falloff of the two records (one may be null), at most 0.5.
float DistanceInterval(const NetPlayer* a, const NetPlayer* b, float distance);
// Bytes per second of car states sent every interval seconds (the far form above 0.13).
float BytesPerSecond(float interval);
// Between the two players' car bodies; NETPLAYER_NO_CAR_DISTANCE when either has none.
float net_PlayerDistance(const PlayerInfo* a, const PlayerInfo* b);
// The peer interval rules: 0.04 or less becomes 0, then anything below 0.07 becomes 0.07.
float net_FloorInterval(float interval);

// The local car's state into the packet (NETMSG_CAR_STATE with the local dpid); far drops its
// motion. Consumes the driver's one-shot event and value.
void net_WriteLocalCarState(Packet& packet, uint32_t dpid, bool far);
// Local car states written so far: each one goes out, and the game core logs the car as sent.
inline int32_t net_nLocalCarStatesWritten = 0;
