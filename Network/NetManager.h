#pragma once
// The network manager: the one object through which the program uses the network. It is made at
// start-up and lives until shutdown; networking itself is switched on (Activate) for network play and
// off (Deactivate) when the player leaves it. While active it owns the transport, the network log,
// the wasted-message texts, the game-type names and at most one node: the server when this machine
// hosts, else the client. Every message goes out through Send (the send-queue throttle, the
// guaranteed layer's numbering and the byte counts) and comes in through net_Callback, which the
// transport's update calls from Update once per tick.
//
// Beside it: the automatic launch from the command line (as a client to an address, or as the host)
// and the server name of hosted sessions.
#include <cstdint>
#include <string>

#include "Network/GuaranteedStore.h"
#include "Network/PacketRecords.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

class NetNode;
class NetServer;
class NetClient;
class GameScript;
class NetDiag;
class PacketReader;
class PlayerInfo;
class TNet;
struct NetConnection;
struct NetSessionDesc;
class BleakDB;

// Longest automatic-launch address; the buffer holds one more for the terminator.
constexpr int32_t NET_AUTOLAUNCH_ADDR_MAX = 127;

// The game option bits (m_uGameOptionBits); the same value travels in the game information message.
constexpr uint32_t NET_RECOVER = 0x1;
constexpr uint32_t NET_REPAIR = 0x2;
constexpr uint32_t NET_WEAPONS = 0x4;
// The other players' cars are shown on the radar.
constexpr uint32_t NET_CARS_ON_MAP = 0x8;
constexpr uint32_t NET_USE_TIME_LIMIT = 0x10;
constexpr uint32_t NET_USE_WASTED_LIMIT = 0x20;
constexpr uint32_t NET_SERVER_SET_CAR = 0x40;
constexpr uint32_t NET_RANDOM_FAST_CARS = 0x80;
constexpr uint32_t NET_RANDOM_NOVELTY_CARS = 0x100;
constexpr uint32_t NET_RANDOM_ANY_CARS = 0x200;
constexpr uint32_t NET_FREE_GIFT_POWERUPS = 0x400;

// Connection kinds.
constexpr int32_t NET_CONNECTION_NONE = -1;
constexpr int32_t NET_CONNECTION_IPX = 0;
constexpr int32_t NET_CONNECTION_TCPIP = 1;
constexpr int32_t NET_CONNECTION_SERIAL = 2;
constexpr int32_t NET_CONNECTION_MODEM = 3;

// Hosted sessions are named "<name> (BKN Net Version 1.1)"; a joining machine takes only its own
// version.
constexpr int32_t NET_VERSION_MAJOR = 1;
constexpr int32_t NET_VERSION_MINOR = 1;
constexpr const char* NET_VERSION_TAG = " (BKN Net Version ";

// Session flags of a hosted session: keep-alive, the transport's own protocol, optimised latency;
// client-server adds NET_SESSION_CLIENT_SERVER (0x1000).
constexpr uint32_t NET_SESSION_FLAGS = 0xA040;
// Bit 0 of a session's first user word: its server is dedicated (its own player does not drive).
constexpr uint32_t NET_SESSION_USER_DEDICATED = 0x1;

// The compiled-in car table that the random-car pools index.
constexpr int32_t NET_CAR_TABLE_SIZE = 50;

// The automatic launch's status lines and its polling: rounds of ticks while sessions are sought.
constexpr int32_t NET_AUTOCONNECT_ROUNDS = 12;
constexpr int32_t NET_AUTOCONNECT_TICKS_PER_ROUND = 25;
constexpr float NET_AUTOLAUNCH_EXIT_DELAY = 5.0f;

class NetManager
{
public:
    // Builds the one manager from the game database's options (without a database: the defaults),
    // keeps it in g_pNetManager and answers it. A second call answers the manager that exists.
    static NetManager* CreateInstance();
    // Destroys it (deactivating it first) and clears the pointer; nothing without one.
    static void DestroyInstance();

    NetManager(const NetManager&) = delete;
    NetManager& operator=(const NetManager&) = delete;

    // Switches networking on: the network log (when none runs), the wasted texts and game-type
    // names, the game core's network flag, the transport; a new random-car seed. A second call
    // while active is the fatal "NET: Activate called when system was already active\n".
    void Activate();
    // Ends the automatic launch and the current network game; while active also the enumeration,
    // the node, the transport, the log and the texts.
    void Deactivate();
    bool IsActive() const { return m_bActive; }

    // --- connections and sessions ---
    // The transport's connections (of NetConnection); fatal without a transport.
    const TPtrList& GetConnectionList() const;
    NetConnection* FindConnectionByName(const char* name) const;
    NetConnection* FindConnectionByType(int32_t type) const;
    // List position of the first connection of the type; -1 when none.
    int32_t GetConnectionIndex(int32_t type) const;
    bool IsIPXInstalled() const;
    static int GetModemCount();
    // Null past the end.
    static const char* GetModemName(int index);
    // Initialises the connection ({host, port}: the launch address of a client's automatic launch,
    // else option NET_IP_ADDRESS) and starts looking for sessions. False for none or a failed
    // initialisation; a connection not in the list is fatal.
    bool SelectConnection(NetConnection* connection);
    void StartEnumeratingSessions();
    void StopEnumeratingSessions();
    // Of NetSessionDesc; null without a transport or a current connection.
    const TPtrList* GetSessionList() const;
    // Answers and clears the transport's changed flag (false without a transport or connection).
    bool SessionListIsDirty();
    // Hosts a session and builds the server; false (the manager as it was) when hosting or the
    // server's player fails.
    bool CreateServer();
    // Joins the session and builds the client; false when the join fails.
    bool CreateClient(const NetSessionDesc* session);
    // Player limit of the hosted session.
    int32_t GetMaxPlayers() const;
    // The database's active players and the node's connected ones.
    int32_t GetPlayerCount() const;

    // --- messages ---
    // Every message goes through here; flags bit 0 (NET_SEND_GUARANTEED) numbers and stores it
    // (unless addressed to the local player). An unguaranteed one that the throttle holds back is
    // dropped and answered as sent, with net_bDroppedByThrottle set.
    bool Send(uint32_t fromId, uint32_t toId, const void* data, uint32_t length, uint32_t flags);
    // A chat text from the local player to everybody through the transport.
    void SendChatMessage(const char* text);
    // The receiving side of the guaranteed layer for one packet of a message from the sender: true
    // when it is to be skipped (a gap, asked for again, or an old duplicate; an untracked sender).
    bool CheckGuaranteed(PacketReader& reader, uint32_t sender);
    // Asks the sender for the numbered packet again (transport-guaranteed, not numbered).
    void SendResendRequest(uint32_t sender, uint8_t seq);
    // Answers a resend request straight through the transport. NotFound means the gap can never be
    // filled: the node drops that player (server) or ends its session (client).
    ResendResult HandleResendRequest(uint32_t requester, uint8_t seq);

    // Once per game tick: the transport (received messages reach the node), the node's update and
    // the guaranteed probe. Nothing while inactive.
    void Update();
    // The server when hosting, else the client, else none.
    NetNode* GetNode() const { return m_pNode; }
    NetServer* GetServer() const { return m_pServer; }
    NetClient* GetClient() const { return m_pClient; }
    TNet* GetTNet() const { return m_pTNet; }
    GuaranteedStore& GetGuaranteedStore() { return m_GuaranteedStore; }
    // The local player's dpid in the session; 0 before a node exists.
    uint32_t GetLocalDpid() const { return m_LocalDpid; }
    // The session has one server that relays to its clients (rather than every machine to every
    // other); this program hosts it.
    bool IsClientServerSession() const { return m_bClientServer; }
    bool IsHosting() const { return m_pServer != nullptr; }

    // --- players and cars ---
    // Forgets what the guaranteed layer holds of a new player's dpid (not the server's, 1).
    void OnPlayerCreated(const PlayerInfo* player);
    void OnPlayerDestroyed(uint32_t dpid);
    // The car list index of the player's random car: the pool of the option bits (any, else
    // novelty, else fast), entry (dpid + seed) modulo its length; the default car when the table's
    // name is not in the car list. The same on every machine.
    int32_t GetRandomCar(uint32_t dpid) const;
    // The car table position GetRandomCar takes its name from.
    int32_t GetRandomCarTableIndex(uint32_t dpid) const;
    // seed = random number AND 255 (the server, at each new level).
    void NewRandomCarSeed();
    // Replaces the game script by a new one read from the game-script file.
    void LoadGameScript();
    GameScript* GetGameScript() const { return m_pGameScript; }

    // What was read from the options at construction.
    bool m_bThrottleOn = false;
    int32_t m_iThrottleMessageCount = 0;
    int32_t m_iThrottleByteCount = 0;
    // Index in the database's car list of the car the server sets; -1 when none or unknown.
    int32_t m_iServerCarIndex = -1;

    int32_t m_iConnectionKind = NET_CONNECTION_NONE;
    bool m_bEnumerating = false;
    // The connection was made without a built address, so the transport may show its own dialogs.
    bool m_bDialogConnection = true;
    // The game type as a client learnt it from the server (0 Free For All ... 5 Hot Nut).
    int32_t m_iGameType = 0;
    // Seconds, for the dedicated server's status page.
    float m_fServerUpTime = 0.0f;
    // Games this server has moved on from (each NextLevel), for the status page.
    int32_t m_iGamesPlayed = 0;
    int32_t m_iRandomCarSeed = 0;

    // Statistics: bytes since the statistics display last read them, the smoothed queue sizes and
    // the guaranteed-delivery counters.
    int32_t m_iBytesSent = 0;
    int32_t m_iBytesReceived = 0;
    float m_fSendQueueBytes = 0.0f;
    float m_fSendQueueMessages = 0.0f;
    float m_fReceiveQueueBytes = 0.0f;
    float m_fReceiveQueueMessages = 0.0f;
    int32_t m_iGuaranteedSent = 0;
    int32_t m_iGuaranteedReceived = 0;
    int32_t m_iResent = 0;
    int32_t m_iResendRequests = 0;

    // The game's parameters as they travel in the game information message.
    uint32_t m_uGameOptionBits = 0;
    uint16_t m_uWastedLimit = 0;
    uint16_t m_uTimeLimit = 0;
    uint16_t m_uRecoverDelay = 0;
    int32_t m_iInitialMoney = 0;
    uint8_t m_bGameOver = 0;
    uint8_t m_bDedicatedServer = 0;
    // The session runs through one server (the client-server option).
    bool m_bClientServer = false;

private:
    explicit NetManager(const BleakDB* database);
    ~NetManager();

    void ReadGameParameters();
    void UpdateQueueStatistics();
    void Probe();
    void FreeDiag();

    bool m_bActive = false;
    TNet* m_pTNet = nullptr;
    GuaranteedStore m_GuaranteedStore;
    NetServer* m_pServer = nullptr;
    NetClient* m_pClient = nullptr;
    // The one that exists of the two, as the node.
    NetNode* m_pNode = nullptr;
    NetConnection* m_pCurrentConnection = nullptr;
    GameScript* m_pGameScript = nullptr;
    // The network log Activate made (g_pNetDiag while it lives); one that was there already is left
    // to its maker.
    NetDiag* m_pDiag = nullptr;
    uint32_t m_LocalDpid = 0;
    // Entries of the three random-car pools, counted at construction.
    int32_t m_nAnyCars = 0;
    int32_t m_nNoveltyCars = 0;
    int32_t m_nFastCars = 0;
};

// The program's one manager, from CreateInstance to DestroyInstance.
extern NetManager* g_pNetManager;

// The transport's receive callback: counts the bytes and hands the message to the server's
// HandleMessage, else the client's. Fatal without a manager or without a node.
void net_Callback(uint32_t fromId, uint32_t toId, const void* data, uint32_t size, intptr_t extra);

// The record is in the game database's active player list.
bool net_PlayerExists(const PlayerInfo* player);

// The six game types' names from "Misc_Strings", loaded by Activate and freed by Deactivate (empty
// meanwhile); index by game type.
extern TString net_GameTypeNames[NET_GAME_TYPE_COUNT];
// The name of the type, "" outside 0-5.
const char* net_GameTypeName(int32_t type);

// The car table's name at the index; "" outside it.
const char* net_CarTableName(int32_t index);

// The network-input frame offset the network car driver reads (truncated to whole frames); 1.1 at
// start; the console sets it.
void net_SetInputFrameOffset(float value);
float net_GetInputFrameOffset();

// Refreshes the modem list (a temporary transport enumerates them).
void net_EnumModems();

// Set by Send when the throttle held a message back; the game core clears it at every tick.
inline uint8_t net_bDroppedByThrottle = 0;
// The game core's network-statistics display: while on, Send smooths the queue sizes.
inline uint8_t net_bShowNetStats = 0;

// Test switch: hosted sessions announce version 1.0, which joining machines refuse. The environment
// variable BKN_NET_ANNOUNCE_1_0 set to "1" turns it on for a whole run (two-process tests).
inline bool net_bAnnounceOldVersion = false;
constexpr const char* NET_OLD_VERSION_ENV = "BKN_NET_ANNOUNCE_1_0";


// --- automatic launch ------------------------------------------------------------------------------
// Marks an automatic launch as the host ("create" on the command line).
void net_SetAutolaunchServer();
// Takes the address from the text's first decimal digit up to the first blank or newline; with one,
// logs "NET: Autolaunch addr '%s'", marks an automatic launch as a client and answers true. Without a
// digit, with nothing left, or with an address longer than NET_AUTOLAUNCH_ADDR_MAX, logs
// "NET: Bad autolaunch addr '%s'" and answers false, the launch state unchanged.
bool net_SetAutolaunchAddr(const char* text);
bool net_IsAutolaunch();
bool net_IsAutolaunchAsHost();
// The address of a launch as a client ("" when none was taken).
const char* net_GetAutolaunchAddr();
// Forgets the launch (Deactivate clears the launch flag; tests clear everything).
void net_ClearAutolaunch();
// Keeps the local player's car index of before network play, once, so that it can be restored:
// a second call keeps the first index.
void net_RememberCarIndex();
// The launches the connect screen runs: host a session and start its first level, or find the
// address's session of our version and join it. Each writes the connect screen's status line and,
// on failure, its exit delay; false then.
bool net_AutolaunchCreateServer();
bool net_AutolaunchConnect();
// The version a session's name announces after NET_VERSION_TAG; false when it names none.
bool net_ReadSessionVersion(const char* sessionName, int32_t& major, int32_t& minor);

// --- server name -----------------------------------------------------------------------------------
// The name of hosted sessions from the command line; "given" when the command line named one.
void net_SetServerName(const std::string& name);
void net_ClearServerName();
bool net_IsServerNameGiven();
const std::string& net_GetServerName();
