#pragma once
// The node a machine runs in a network session: the server or a client. The rest of the program
// sends its game events through the node's operations without knowing which role it plays; the
// node keeps the players that have joined but are not spawned (the connected list). Spawned
// players are in the game database's player list (the active list) and their cars, other than this
// machine's own, in the network car list.
#include <cstdint>

#include "Network/GuaranteedStore.h"
#include "Network/Packet.h"
#include "library/foundation/TPtrList.h"

class PlayerInfo;
class CarDriver;
struct CarBodyChange;
class THierarchy;
class MovableObject;
struct Vec3;
struct Quat;

// Damage levels of a car as message 61 carries them.
constexpr int32_t NET_DAMAGE_LEVELS = 11;
// The server's own player in every session.
constexpr uint32_t NET_SERVER_DPID = 1;
// Most players a session holds: sixteen, and a dedicated server's own player beside them (the
// guaranteed-delivery lists track as many).
constexpr int32_t NET_MAX_SESSION_PLAYERS = 17;
static_assert(GUARANTEED_LIST_SIZE >= NET_MAX_SESSION_PLAYERS - 1, "a full session's other players are all tracked");

class NetNode : public PacketHandler
{
public:
    NetNode();
    // Frees the list's nodes, never the records.
    ~NetNode() override;
    NetNode(const NetNode&) = delete;
    NetNode& operator=(const NetNode&) = delete;

    // --- the operation table ---
    // One received transport message: fromId 0 is a system message (its first word its kind, extra
    // the created or destroyed dpid, or the chat record); any other sender's packets are walked.
    virtual void HandleMessage(uint32_t fromId, uint32_t toId, const uint8_t* data, uint32_t size,
                               intptr_t extra) = 0;
    // The player of the connected list whose network record has the dpid; null when none.
    virtual PlayerInfo* FindConnectedPlayer(uint32_t dpid);
    virtual void SendGotPowerup(PlayerInfo* player, int32_t type, const Vec3& position) = 0;
    virtual void SendShootSlaughterMortar(uint16_t id, PlayerInfo* player, const float values[9]) = 0;
    virtual void SendExcretion(PlayerInfo* player, const float values[6], uint8_t kind) = 0;
    virtual void SendPowerupStateChange(PlayerInfo* player, int32_t type, int32_t on) = 0;
    virtual void NotifyMobEvent(MovableObject* object, int32_t event) = 0;
    virtual void SendRepulsification(PlayerInfo* player) = 0;
    virtual void SendThrowPowerup(PlayerInfo* player, uint32_t kind) = 0;
    // change: low 14 bits the node index, top 2 the action.
    virtual void SendBodyChange(THierarchy* hierarchy, uint16_t change) = 0;
    // axis 0 or 2 splits, 0xFF joins.
    virtual void SendSplitState(CarDriver* car, uint8_t axis) = 0;
    virtual void SendPivotChange(CarDriver* car, uint8_t kind, const float values[7]) = 0;
    virtual void SendPlayerName(const char* name) = 0;
    virtual void SendCarDamage(CarDriver* car, const int32_t levels[NET_DAMAGE_LEVELS]) = 0;
    virtual void SendDataRate() = 0;

    // --- beside the table, on both sides ---
    virtual bool IsServer() const = 0;
    // Once a frame from the network manager.
    virtual void Update() = 0;
    // Every frame in play: the local car's state to whoever is due one.
    virtual void SendLocalCarState() = 0;
    virtual void SpawnPlayer(PlayerInfo* player, const Vec3& position, const Quat& orientation) = 0;
    virtual PlayerInfo* CreatePlayer(uint32_t dpid) = 0;
    virtual void DestroyPlayer(uint32_t dpid) = 0;
    // NETMSG_PLAYER_STATE for the player: to the server from a client, to all from the server.
    virtual void SendPlayerState(PlayerInfo* player, uint8_t state) = 0;
    // End of a round: every spawned player back to the connected list, and the next level.
    virtual void NextLevel() = 0;

    // The guaranteed-delivery check of each received packet (the network manager's).
    bool CheckGuaranteed(PacketReader& reader, uint32_t sender) override;

    // The player with the dpid in the active list, then the connected list; null when none.
    PlayerInfo* FindPlayerAnywhere(uint32_t dpid);
    // The player with the dpid in the game database's player list; null when none.
    static PlayerInfo* FindActivePlayer(uint32_t dpid);
    // The local player's record (the one whose network record is not remote); null when none.
    static PlayerInfo* GetLocalPlayer();

    // Joined players not yet spawned (PlayerInfo*, not owned).
    TPtrList m_ConnectedList;

protected:
    // A resend request from the requester: the stored copy straight to the transport. When the copy
    // is gone the gap can never be filled, so the side decides what to do (OnResendFailed).
    void RecvResendRequest(PacketReader& reader, uint32_t requester);
    virtual void OnResendFailed(uint32_t requester) = 0;
    // Helpers of the destroy path shared by both sides: takes the player out of whichever list
    // holds it and off the network car list, tells the network game, and frees the record. False
    // (logged) when neither list holds it.
    bool RemoveAndFreePlayer(uint32_t dpid);
    // Frees every record but the local one and empties the lists (the nodes' destructors).
    void FreeAllPlayers();
    // The nodes' constructors: the local player leaves the database's active list for the connected
    // list and gets a fresh local network record with this machine's dpid. Null without one.
    PlayerInfo* AdoptLocalPlayer(uint32_t dpid);
    // The pivot change a message's kind and seven values describe: three angles, the pivot and the
    // reference height, in the order both sides write them.
    static CarBodyChange PivotChangeFromValues(uint8_t kind, const float values[7]);
};

// The node this machine runs, from its construction to its destruction (at most one exists); null
// outside a session. The power-ups and the other modules send their events through it.
extern NetNode* g_pNetNode;

// The network cars: the drivers of spawned players other than this machine's own, in spawn order
// (CarDriver*, owned by their records). The world step, the frame, target selection and the
// power-ups walk it.
extern TPtrList g_NetworkCars;
int32_t net_NetworkCarCount();
// Null outside the list.
CarDriver* net_NetworkCar(int32_t index);
// Moves the driver to the end of the list (adding it when missing).
void net_AddNetworkCar(CarDriver* driver);
void net_RemoveNetworkCar(CarDriver* driver);
