#pragma once
// The engine's network transport: connections, sessions, the local player, sends and the polling of
// received messages, over the network layer. Everything runs on the main thread, polled from
// Update, which hands every message to the one receive callback.
//
// There is one connection, TCP/IP; IPX is never installed and there are no modems.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"
#include "platform/net/Net.h"

// Connection types.
constexpr int32_t NETCONNECTION_IPX = 0;
constexpr int32_t NETCONNECTION_TCPIP = 1;
constexpr int32_t NETCONNECTION_SERIAL = 2;
constexpr int32_t NETCONNECTION_MODEM = 3;
constexpr int32_t NETCONNECTION_OTHER = -1;

// The game's application id: the same on every machine, so that a host answers only its own kind.
constexpr NetGuid TNET_APPLICATION{{0x424B4E32, 0x3030306E, 0x65746761, 0x6D650101}};

// The name of our one connection, as the options store it.
constexpr const char* TNET_TCPIP_NAME = "TCP/IP";
constexpr int TNET_MAX_MODEMS = 8;
constexpr int TNET_RECEIVES_PER_UPDATE = 200;
constexpr float TNET_ENUM_INTERVAL = 0.5f;
// A listed session missing from this many answers in a row is gone. One empty answer proves
// nothing: a datagram can be lost, and a request asked just before the merge has had no time to be
// answered (the automatic connect asks between the half-second rounds).
constexpr int TNET_SESSION_MISSES_TO_DROP = 3;

struct NetConnection
{
    std::vector<uint8_t> address; // the service provider's own address; ours has none
    TString name;
    NetGuid serviceProvider;
    int32_t type = NETCONNECTION_OTHER;
};

// What a chat system message carries as its extra.
struct TNetChat
{
    uint32_t size = 12;
    uint32_t flags = 0;
    const char* text = "";
};

// fromId 0 is a system message: data holds its kind as the first word; extra is the created or
// destroyed player's dpid, a TNetChat pointer for chat, 0 otherwise.
using TNetCallback = void (*)(uint32_t fromId, uint32_t toId, const void* data, uint32_t size, intptr_t extra);

// The developer console's network switches, set by the game.
struct TNetSwitches
{
    bool bDropPackets = false;      // drop one guaranteed send in six, answered as sent
    int32_t nDroppedPackets = 0;    // how many were dropped
};
extern TNetSwitches g_TNetSwitches;

class TNet
{
public:
    TNet(const NetGuid& application, TNetCallback callback);
    ~TNet();
    TNet(const TNet&) = delete;
    TNet& operator=(const TNet&) = delete;

    bool EnumConnectionsInternal();
    const TPtrList& GetConnections() const { return m_Connections; } // of NetConnection
    bool InitializeConnection(const NetAddress& address);

    void StartEnumeratingSessions();
    void EnumSessionsNow();
    void StopEnumeratingSessions();
    const TPtrList& GetSessions() const { return m_Sessions; } // of NetSessionDesc, oldest first
    // Answers and clears the changed flag.
    bool SessionListIsDirty();

    bool HostSession(uint32_t flags, const char* name, int32_t maxPlayers, uint32_t user1);
    // The port the connection was initialised with (a hosted session listens on it), and why the
    // last HostSession failed.
    uint16_t GetPort() const { return m_iPort; }
    std::string GetHostError() const;
    bool JoinSession(const NetSessionDesc* session);
    uint32_t CreatePlayer(const char* name, uint32_t flags);

    bool Send(uint32_t fromId, uint32_t toId, const void* data, uint32_t length, uint32_t flags);
    bool SendChatMessage(uint32_t fromId, uint32_t toId, const char* text);
    bool GetMessageQueue(uint32_t fromId, uint32_t toId, uint32_t flags, uint32_t* messages, uint32_t* bytes);
    // For the host: which client sends go on to other clients, and dropping a player.
    void SetForwardFilter(NetTransport::ForwardFilter filter);
    bool DropPlayer(uint32_t dpid);

    void Update();
    NetResult Receive();

    bool EnumModems();
    bool CheckIPXInstalled();
    static int GetModemCount() { return s_nModems; }
    static const char* GetModemName(int index);
    static void AddModem(const char* name);

    bool IsHost() const { return m_bHost; }
    bool IsEnumerating() const { return m_bEnumerating; }
    bool IsSessionOpen() const { return m_bSessionOpen; }
    bool IsIPXInstalled() const { return m_bIPXInstalled; }
    int32_t GetMaxPlayers() const { return m_nMaxPlayers; }

private:
    void FreeSessions();
    void FreeConnections();
    void MergeSessions(const std::vector<NetSessionDesc>& answer);
    float Now() const;

    std::unique_ptr<NetTransport> m_pNet;
    NetGuid m_Application;
    TNetCallback m_pfnCallback;
    int32_t m_nMaxPlayers = 0;
    uint16_t m_iPort = 0;
    TPtrList m_Connections;
    TPtrList m_Sessions;
    bool m_bHost = false;
    bool m_bEnumerating = false;
    bool m_bSessionsChanged = false;
    float m_fLastEnumeration = 0.0f;
    bool m_bSessionOpen = false;
    bool m_bIPXInstalled = false;
    bool m_bEnumRequested = false; // a request is out whose answers the next round merges
    struct SessionMisses
    {
        NetGuid instance;
        int misses = 0;
    };
    std::vector<SessionMisses> m_SessionMisses; // of the listed sessions, in no order
    // Large enough for the largest message the layer delivers.
    std::vector<uint8_t> m_ReceiveBuffer;

    static TString s_Modems[TNET_MAX_MODEMS];
    static int s_nModems;
};
