#pragma once
// The hosting machine's node. It owns the authoritative view of the session: it admits players,
// answers the join handshake, chooses where cars spawn, spawns them, decides the wastings the cars
// report, passes every player event on to the others, pings the clients and announces the level's
// movable objects. The network manager builds it in CreateServer, hands it every received message
// and runs its Update once per frame.
//
// Every message is outside input: a packet that fails a value check, or that claims to act for a
// player other than its sender, has the sender dropped (through the destroy path, so the others hear
// of it) and the server goes on.
#include <cstdint>

#include "Network/NetNode.h"
#include "Network/PacketRecords.h"
#include "library/foundation/TPtrList.h"
#include "library/math/MathTypes.h"

class CarDriver;
class MovableObject;
class NetPlayer;
class PlayerInfo;
class THierarchy;
struct CarStateBlock;
struct SparklePoint;

// The most movable objects noted as moving within one update.
constexpr int32_t NETSERVER_MAX_MOVING = 100;
// The longest chat text relayed (the relay buffer holds one more for its terminator).
constexpr int32_t NETSERVER_CHAT_MAX = 263;
// Seconds between pings, and between the animated props' announcements.
constexpr float NETSERVER_PING_INTERVAL = 0.5f;
constexpr float NETSERVER_PROPS_INTERVAL = 3.0f;
// The server's notion of a frame.
constexpr float NETSERVER_FRAME = 0.04f;
// Movable-object events.
constexpr int32_t MOB_EVENT_FORGET = 0;
constexpr int32_t MOB_EVENT_STOPPED = 1;
constexpr int32_t MOB_EVENT_MOVING = 2;
constexpr int32_t MOB_EVENT_MOVED = 3;
// The wasted-cause bits a wasting report carries.
constexpr uint32_t NET_WASTED_BY_CAR = 2;
constexpr uint32_t NET_WASTED_SELF = 4;
// How long after its own wasting a player may still be named the culprit of another's. The victim's
// machine judged the crash while both cars were in play, and its report crosses the network after the
// server has already taken a culprit wasted in the same crash out of play.
constexpr float NET_WASTED_BY_GRACE = 2.0f;
// How many races NextLevel looks through before giving up.
constexpr int32_t NETSERVER_RACE_SEARCH_STEPS = 500;
// The race NextLevel falls back to for a game type without its own rule.
constexpr int32_t NETSERVER_FALLBACK_RACE = 49;

class NetServer : public NetNode
{
public:
    // The local player leaves the database's active list for the connected list, with a network
    // record that is not remote.
    explicit NetServer(uint32_t dpid);
    ~NetServer() override;
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // --- the node's operations ---
    void HandleMessage(uint32_t fromId, uint32_t toId, const uint8_t* data, uint32_t size, intptr_t extra) override;
    // The walk of a message: a sender dropped for a bad packet has the rest of its message skipped.
    bool CheckGuaranteed(PacketReader& reader, uint32_t sender) override;
    void HandlePacket(PacketReader& reader, uint32_t sender) override;
    void SendGotPowerup(PlayerInfo* player, int32_t type, const Vec3& position) override;
    void SendShootSlaughterMortar(uint16_t id, PlayerInfo* player, const float values[9]) override;
    void SendExcretion(PlayerInfo* player, const float values[6], uint8_t kind) override;
    void SendPowerupStateChange(PlayerInfo* player, int32_t type, int32_t on) override;
    void NotifyMobEvent(MovableObject* object, int32_t event) override;
    void SendRepulsification(PlayerInfo* player) override;
    void SendThrowPowerup(PlayerInfo* player, uint32_t kind) override;
    void SendBodyChange(THierarchy* hierarchy, uint16_t change) override;
    void SendSplitState(CarDriver* car, uint8_t axis) override;
    void SendPivotChange(CarDriver* car, uint8_t kind, const float values[7]) override;
    void SendPlayerName(const char* name) override;
    void SendCarDamage(CarDriver* car, const int32_t levels[NET_DAMAGE_LEVELS]) override;
    void SendDataRate() override;

    bool IsServer() const override { return true; }

    // --- per frame ---
    void Update() override;
    // The server's own car state to the peers (every frame in game).
    void SendLocalCarState() override;

    // --- players ---
    PlayerInfo* CreatePlayer(uint32_t dpid) override;
    void DestroyPlayer(uint32_t dpid) override;
    // The sender of a message that failed its checks: queued for the destroy path, and its connection
    // closed by the transport at the next update.
    void DropHostilePlayer(uint32_t dpid, const char* why);
    PlayerInfo* FindDeferredPlayer(uint32_t dpid) const;
    // Active list, then connected list, then deferred list.
    PlayerInfo* FindSender(uint32_t dpid);

    // --- the join and level-start handshake ---
    void InitiateLevelInit();
    void SendGameInfo(PlayerInfo* player);
    void SendLevelInit(PlayerInfo* player);
    void SendExistingPlayerInfo(PlayerInfo* player);
    void BroadcastPlayerInfo(PlayerInfo* player);
    void DoneLevelInit();
    void GoingActive();
    void SendSpawnPlayer(PlayerInfo* player);
    void SpawnPlayer(PlayerInfo* player, const Vec3& position, const Quat& orientation) override;
    // Always succeeds: the network game's choice, else the level's start points, else the level's
    // default start position.
    bool GetRespawnPoint(PlayerInfo* player, Vec3* position, Quat* orientation);
    void SetupClientsMovableList(PlayerInfo* player);
    void NextLevel() override;
    void DeferClients(bool defer);
    // The status page (NetStatusPage.h): the dedicated server's whole page, on any other server its
    // frame rate; drawn every frame while m_bShowStatusPage is on. Its frame counts the rate and the
    // manager's uptime.
    void DrawStatusPage();

    // --- senders ---
    void SendToPlayer(PlayerInfo* player, const uint8_t* data, uint32_t length, bool guaranteed);
    void SendToAll(const uint8_t* data, uint32_t length, bool guaranteed);
    void SendToAllExcept(PlayerInfo* player, const uint8_t* data, uint32_t length, bool guaranteed);
    void SendGameClock(float value);
    void SendGameClockTo(PlayerInfo* player, float value);
    void SendGotNut(PlayerInfo* player);
    void SendBlowUpTheNut(PlayerInfo* player);
    void SendBulldogsState(PlayerInfo* player, uint32_t event);
    void SendStartRace();
    void SendStartRaceTo(PlayerInfo* player);
    void SendCompletedAllLaps(PlayerInfo* player);
    void SendFinalLap(PlayerInfo* player);
    void SendLapCompleted(PlayerInfo* player);
    void SendScore(PlayerInfo* player, int32_t points);
    void SendCheckpointPassed(PlayerInfo* player);
    void SendWrongCheckpoint(PlayerInfo* player);
    void SendKnockedOut(PlayerInfo* player);
    void SendAssignTheFox(PlayerInfo* player);
    void SendFoxIsTheWinner(PlayerInfo* player);
    void SendPlayerLeft(uint32_t dpid);
    void SendPlayerState(PlayerInfo* player, uint8_t state) override;
    void SendUpdateGameParams(PlayerInfo* player);
    void SendRecover(PlayerInfo* player);
    void SendGoActive();
    void SendGoActiveTo(PlayerInfo* player);
    void SendMobBlown(MovableObject* object);
    void RemoveMob(MovableObject* object);

    // The host passes a client's message on to other clients only when it walks cleanly and holds
    // nothing but car states and pings; a sender of anything else is dropped. The server installs it
    // on the transport for its life.
    static bool ForwardFilter(uint32_t from, uint32_t to, const uint8_t* data, size_t size);

    uint32_t GetDpid() const { return m_Dpid; }
    int32_t GetMovingCount() const { return m_nMoving; }
    bool IsDeferring() const { return m_bDefer; }
    const TPtrList& DeferredPlayers() const { return m_DeferredPlayers; }
    int32_t DropQueueCount() const { return m_nDropQueue; }

    // --- fields ---
    uint32_t m_Dpid = 0;
    uint8_t m_uSyncValue = 0;
    MovableObject* m_pMoving[NETSERVER_MAX_MOVING] = {};
    int32_t m_nMoving = 0;
    bool m_bDefer = true;
    // The dedicated server's status page is shown (the game core and the network log page toggle it).
    bool m_bShowStatusPage = true;

protected:
    void OnResendFailed(uint32_t requester) override;

private:

    void HandleSystemMessage(const uint8_t* data, uint32_t size, intptr_t extra);
    void QueueDrop(uint32_t dpid);
    void ReportWastings();
    void SendPingTable(PlayerInfo* to);
    // The handlers of the larger messages, with the sender's record.
    void RecvPlayerInfo(PacketReader& r, PlayerInfo* sender);
    void RecvPowerupEvent(PacketReader& r, PlayerInfo* sender);
    void RecvBodyEvent(PacketReader& r, PlayerInfo* sender);
    void RecvWasteRequest(PacketReader& r, PlayerInfo* sender);
    // The culprit a wasting report names: a player in play, or one waiting whose own wasting the
    // server reported at most NET_WASTED_BY_GRACE seconds ago; null for anyone else.
    PlayerInfo* FindWastedByCulprit(uint32_t dpid);
    // False, with the sender dropped, when the packet holds fewer bytes than its fields need, or
    // when its dpid names a player other than the sender.
    bool Need(const PacketReader& r, uint32_t bytes);
    bool IsOwn(uint32_t dpid);
    // Client-server mode: the sender's car state on to every other player that is due one.
    void RelayCarState(PlayerInfo* from, const CarStateBlock& block);
    void AnnouncePendingMobs();
    void SendAnimatedProps();
    // Every active player goes back to the connected list (NextLevel).
    void ReturnToConnected(PlayerInfo* player);
    const char* ServerCarName() const;
    // The game database's active list.
    static TPtrList* ActiveList();

    TPtrList m_DeferredPlayers; // PlayerInfo, not owned until undeferred
    static constexpr int32_t DROP_QUEUE_SIZE = 64;
    uint32_t m_DropQueue[DROP_QUEUE_SIZE] = {};
    int32_t m_nDropQueue = 0;
    // Players whose connection the transport is to close at the next update.
    uint32_t m_DisconnectQueue[DROP_QUEUE_SIZE] = {};
    int32_t m_nDisconnectQueue = 0;
    float m_fPingAccumulator = 0.0f;
    float m_fPropsAccumulator = 0.0f;
    int32_t m_iLastPacketType = 0;
    char m_ChatRelay[NETSERVER_CHAT_MAX + 1] = {};
    // The sender of the message being walked, and whether it was found hostile on the way.
    PlayerInfo* m_pSender = nullptr;
    bool m_bSenderDropped = false;
    // The next start point used while nobody is active.
    int32_t m_iNextStartPoint = 0;
};

// The running server, or null: the game modes and the game core reach it here.
NetServer* net_GetServer();

// The race NextLevel moves to from the current one for the game type: Death and Knockout races the
// next race of type bit 0x10, Free For All, Fox'n'Hounds and Hot Nut the next of bit 0x40 (both
// after the current one, wrapping, the list's length when none is found), British Bulldogs the race
// named "bulldogs", any other type NETSERVER_FALLBACK_RACE.
int32_t net_NextRaceFor(int32_t gameType, int32_t current);
// The start point a spawn takes: with other cars about, the point whose nearest car is farthest (a
// tie keeps the earlier point); with none, the points in turn from *nextInTurn, which moves on and
// wraps. -1 without points.
int32_t net_ChooseStartPoint(const SparklePoint* points, int32_t count, const Vec3* cars, int32_t carCount,
                             int32_t* nextInTurn);
// A start point's pose: its position, turned about the vertical by its heading.
void net_StartPointPose(const SparklePoint& point, Vec3* position, Quat* orientation);
