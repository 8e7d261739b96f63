#pragma once
// The client's node: it joins the server's session, follows the server's join and level-start
// handshake, keeps the records of everybody in the session, applies every game event the server
// sends, sends the local player's events and car state, measures latency and notices when the
// server is gone. Every received byte is outside input: a message that fails a check is skipped
// and logged, and the client goes on.
#include <cstdint>
#include <vector>

#include "Network/NetNode.h"

// Seconds without any message while in play before the server counts as gone.
constexpr float NETCLIENT_SERVER_TIMEOUT = 120.0f;
// Seconds between pings in peer mode (0.04 per update, so every 13th update).
constexpr float NETCLIENT_PING_INTERVAL = 0.5f;
constexpr float NETCLIENT_PING_STEP = 0.04f;

struct CarStateBlock;

// A spawn arrived before the network game existed: the level load reads and clears it.
inline uint8_t net_bEarlySpawn = 0;

// The player's information (NETMSG_PLAYER_INFO) into the outgoing packet; the local player's rates
// are refreshed from the options first.
void WritePlayerInfo(PlayerInfo* player);

class NetClient : public NetNode
{
public:
    // Takes the local player out of the active list into the connected list with a local network
    // record, then sends its player information to the server.
    NetClient(uint32_t dpid, bool serverDedicated);
    // Frees every record but the local one, empties the active list and the network car list.
    ~NetClient() override;

    // --- the operation table ---
    void HandleMessage(uint32_t fromId, uint32_t toId, const uint8_t* data, uint32_t size,
                       intptr_t extra) override;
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

    // --- beside the table ---
    bool IsServer() const override { return false; }
    void Update() override;
    // Client-server mode: the smallest interval toward anybody, to the server; peer mode: the peer
    // sender.
    void SendLocalCarState() override;
    void SpawnPlayer(PlayerInfo* player, const Vec3& position, const Quat& orientation) override;
    PlayerInfo* CreatePlayer(uint32_t dpid) override;
    void DestroyPlayer(uint32_t dpid) override;
    void SendPlayerState(PlayerInfo* player, uint8_t state) override;
    void NextLevel() override;

    // The game state the network game spawns into is requested (unless it is the current one).
    void GoActive();
    // Back to the front end once; the loading screen or the door task stopped every call.
    void ServerQuit();
    void SetInGame(bool flag);
    void SendLocalPlayerInfo();
    void SendDoneLevelInit();
    void SendRespawnRequest();
    void SendWasteRequest();
    void SendWastedBy(PlayerInfo* culprit);
    void SendCarToCarCollision(PlayerInfo* a, PlayerInfo* b);
    void SendRecover(PlayerInfo* player);
    void SendConfirmLocalPhysicsOn();
    // From the local dpid to the server.
    bool SendToServer(const void* data, uint32_t length, bool guaranteed);
    // To the server in client-server mode, else to toId (0 everybody).
    bool SendToPeersOrServer(uint32_t toId, const void* data, uint32_t length, bool guaranteed);

    // --- the packet dispatch ---
    void HandlePacket(PacketReader& reader, uint32_t sender) override;

    // --- fields ---
    uint32_t m_LocalDpid = 0;
    float m_fLastSendTime = 0.0f;
    float m_fSendInterval = 0.0001f;
    uint8_t m_bServerQuit = 0;
    uint8_t m_bQuitHandled = 0;
    float m_fLastReceiveTime = 0.0f;
    uint8_t m_bInGame = 0;
    uint8_t m_bRespawnRequested = 0;
    uint8_t m_bServerDedicated = 0;

    // Dpids to destroy at the next update (destroy notices and NETMSG_PLAYER_LEFT).
    std::vector<uint32_t> m_DropQueue;
    int32_t m_nLastPacketType = 0;
    float m_fPingAccumulator = 0.0f;

protected:
    // The server cannot fill a gap in what it sent: the session cannot go on.
    void OnResendFailed(uint32_t requester) override;

private:
    void RecvPlayerInfo(PacketReader& r);
    void RecvCarState(PacketReader& r);
    void RecvGameInfo(PacketReader& r);
    void RecvLevelInit(PacketReader& r);
    void RecvGoActive();
    void RecvSpawnPlayer(PacketReader& r);
    void RecvPlayerJustSpawned(PacketReader& r);
    void RecvWasted(PacketReader& r);
    void RecvMobUpdate(PacketReader& r);
    void RecvNewMob(PacketReader& r);
    void RecvPing(PacketReader& r, uint32_t sender);
    void RecvPingReply(PacketReader& r, uint32_t sender);
    void RecvPingTable(PacketReader& r);
    void RecvAnimatedProps(PacketReader& r);
    void RecvPlayerName(PacketReader& r);
    void RecvPlayerPose(PacketReader& r);
    void RecvGameEvent(PacketReader& r);
    void RecvPowerupEvent(PacketReader& r);
    void RecvBodyEvent(PacketReader& r);
    void RecvDataRate(PacketReader& r);
    // Takes a car state into the player's car; false when the player has no car.
    bool StoreCarState(PlayerInfo* player, const CarStateBlock& state);
    // A spawn pose that passes the checks of received floats.
    static bool SanePose(const Vec3& position, const Quat& orientation);
};
