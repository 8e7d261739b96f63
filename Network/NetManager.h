#pragma once
// The network manager: the one object through which the program uses the network. It is made at
// start-up and lives until shutdown; networking itself is switched on only for network play. So far
// no transport exists, so the manager stays inactive: its per-frame update does nothing and it has no
// node. Beside it: the automatic launch from the command line (as a client to an address, or as the
// host) and the server name of hosted sessions.
#include <cstdint>
#include <string>

class NetNode;
class NetConnection;
class BleakDB;

// Longest automatic-launch address; the buffer holds one more for the terminator.
constexpr int32_t NET_AUTOLAUNCH_ADDR_MAX = 127;

// Bits of the game option bits (m_uGameOptionBits) that the drivers read.
constexpr uint32_t NET_RECOVER = 0x1;
constexpr uint32_t NET_REPAIR = 0x2;
// The other players' cars are shown on the radar.
constexpr uint32_t NET_CARS_ON_MAP = 0x8;

// Connection kinds.
constexpr int32_t NET_CONNECTION_NONE = -1;
constexpr int32_t NET_CONNECTION_IPX = 0;
constexpr int32_t NET_CONNECTION_TCPIP = 1;
constexpr int32_t NET_CONNECTION_SERIAL = 2;
constexpr int32_t NET_CONNECTION_MODEM = 3;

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

    // Ends the automatic launch and the current network game; while inactive nothing more.
    void Deactivate();
    // Once per game tick: nothing while inactive.
    void Update();
    // The server when hosting, else the client, else none.
    NetNode* GetNode() const;
    bool IsActive() const { return m_bActive; }
    // The session has one server that relays to its clients (rather than every machine to every
    // other); this program hosts it.
    bool IsClientServerSession() const { return m_bClientServer; }
    bool IsHosting() const { return m_pServer != nullptr; }
    // Sends a chat text from the local player to everybody through the transport's sender; without
    // one it goes nowhere.
    void SendChatMessage(const char* text);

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

    bool m_bActive = false;
    NetNode* m_pServer = nullptr;
    NetNode* m_pClient = nullptr;
    NetConnection* m_pCurrentConnection = nullptr;
};

// The program's one manager, from CreateInstance to DestroyInstance.
extern NetManager* g_pNetManager;

// Deactivate ends the current network game through this. Waiting for the network game modes: the
// game core's level will install its close of the mode object once one is made; null until then.
inline void (*net_pfnDestroyNetGame)() = nullptr;

// The transport's chat sender, installed by the network play once it exists; null until then.
inline void (*net_pfnSendChatMessage)(const char* text) = nullptr;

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

// --- server name -----------------------------------------------------------------------------------
// The name of hosted sessions from the command line; "given" when the command line named one.
void net_SetServerName(const std::string& name);
void net_ClearServerName();
bool net_IsServerNameGiven();
const std::string& net_GetServerName();
