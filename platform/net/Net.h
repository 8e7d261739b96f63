#pragma once
// The network layer: sessions of up to a few dozen players over UDP, in the terms the game's
// transport expects.
//
// - A session is hosted by one machine; its own player is dpid 1. The host hands out every other
//   dpid (never 0, never 0xFFFFFFFF, never reused within a session), so every machine knows a player
//   by the same number.
// - Clients connect to the host only. A client's send to another client, or to 0 (all other
//   players), goes to the host, which delivers it to itself when addressed and forwards it, unless
//   the session is client-server (NET_SESSION_CLIENT_SERVER), whose clients reach the host alone.
//   The sender's dpid is always the one of the connection it came in on, never anything in the
//   payload.
// - Sends with NET_SEND_GUARANTEED arrive once and in order; the rest may be lost, never reordered
//   against each other.
// - System messages come from dpid 0: a player created (sent to the members already there), a
//   player destroyed (a leave or a time-out), the session lost (a client whose host is gone) and
//   chat. There is no host migration.
// - Sessions are found by a datagram of our own ("BKNQ", a version, the application id) sent to the
//   host's port and answered from it with the session record. There is no broadcast: an empty host
//   asks 127.0.0.1.
//
// Every call is made from one thread; Receive also keeps the connections alive, so it must be
// polled every frame. The ENet back end is the default; tests install the scripted back end
// (NetFake.h) with net_SetTransportFactory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t NET_DPID_ALL = 0;           // as a recipient: every other player; as a sender: system
constexpr uint32_t NET_DPID_HOST = 1;          // the host's own player
constexpr uint32_t NET_DPID_INVALID = 0xFFFFFFFFu;

constexpr size_t NET_MAX_MESSAGE = 4096;       // the largest payload of one send
constexpr size_t NET_MAX_PLAYER_NAME = 31;     // longer names are cut
constexpr size_t NET_MAX_SESSION_NAME = 127;
constexpr size_t NET_MAX_CHAT = 255;
constexpr uint16_t NET_DEFAULT_PORT = 47624;   // BKN_NET_PORT overrides it
constexpr uint32_t NET_ENUM_VERSION = 1;       // of the enumeration datagram and the session record

constexpr uint32_t NET_SESSION_CLIENT_SERVER = 0x1000; // session flag: no client hears another

constexpr uint32_t NET_SEND_GUARANTEED = 0x1;
constexpr uint32_t NET_PLAYER_SERVER = 0x100;  // CreatePlayer: the host's own player

// Queue selectors of GetQueue.
constexpr uint32_t NET_QUEUE_SEND = 1;
constexpr uint32_t NET_QUEUE_RECEIVE = 2;

// First word of a system message's data, and the kinds of NetSystem.
constexpr uint32_t NET_SYS_CREATE_PLAYER = 3;
constexpr uint32_t NET_SYS_DESTROY_PLAYER = 5;
constexpr uint32_t NET_SYS_SESSION_LOST = 0x31;
constexpr uint32_t NET_SYS_HOST = 0x101;       // never sent: there is no host migration
constexpr uint32_t NET_SYS_CHAT = 0x109;
constexpr uint32_t NET_PLAYER_TYPE_PLAYER = 1; // the only player type there is (no groups)

// Where a session is: a host name or dotted address and a UDP port.
struct NetAddress
{
    std::string host;
    uint16_t port = NET_DEFAULT_PORT;
    bool operator==(const NetAddress&) const = default;
};

// The port when none is given: BKN_NET_PORT when it holds a port number (1-65535), else the default.
uint16_t net_DefaultPort();
// "host", "host:port" or "" (127.0.0.1). False, with `out` untouched, for a port that is not a number
// of 1-65535 or a host of more than 255 characters.
bool net_ParseAddress(const std::string& text, NetAddress& out);
std::string net_AddressText(const NetAddress& address);

struct NetGuid
{
    uint32_t words[4] = {0, 0, 0, 0};
    bool operator==(const NetGuid&) const = default;
};

// A session's record, as the host describes it and enumeration answers it.
struct NetSessionDesc
{
    NetGuid instance;      // made by the host when it opens the session
    NetGuid application;
    uint32_t flags = 0;
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    std::string name;      // at most NET_MAX_SESSION_NAME characters
    uint32_t user[4] = {0, 0, 0, 0};
    NetAddress address;    // where the answer came from: what Join connects to
};

// A system message, decoded (the data of the message holds its kind as the first word too).
struct NetSystem
{
    uint32_t kind = 0;
    uint32_t playerType = NET_PLAYER_TYPE_PLAYER;
    uint32_t dpid = 0;          // created or destroyed player
    std::string playerName;     // of a created player
    uint32_t chatFrom = 0;      // chat: sender and recipient as sent, and the text
    uint32_t chatTo = 0;
    std::string chatText;
};

struct NetMessage
{
    uint32_t from = 0; // 0: a system message
    uint32_t to = 0;
    std::vector<uint8_t> data;
    NetSystem system;  // filled when from is 0
};

enum class NetResult : uint8_t
{
    Ok,
    Pending,     // accepted, on its way (a send)
    NoMessages,  // Receive: nothing waiting
    TooBig,      // a send over NET_MAX_MESSAGE
    NoSession,
    NoPlayer,    // an unknown sender or recipient
    Refused,     // the host turned the join down (full, another application)
    Failed,
};
const char* net_ResultName(NetResult result);

// The datagram that answers an enumeration with a session's record, and its reading: false, with
// `out` untouched, for anything but one whole answer of our version (its address is the caller's).
std::vector<uint8_t> net_WriteSessionAnswer(const NetSessionDesc& session);
bool net_ReadSessionAnswer(const uint8_t* data, size_t size, NetSessionDesc& out);

class NetTransport
{
public:
    virtual ~NetTransport() = default;
    virtual const char* GetName() const = 0;

    // Makes the transport ready to find, host and join sessions at that address (the host's; the
    // port is also the one a hosted session listens on).
    virtual bool Initialize(const NetAddress& address) = 0;

    // Sends one enumeration datagram for the application to the initialised address.
    virtual bool RequestSessions(const NetGuid& application) = 0;
    // The complete answers that arrived since the last call, one per session, oldest first.
    virtual std::vector<NetSessionDesc> TakeSessionAnswers() = 0;

    // Opens a session on the initialised port. desc's instance and current players are the
    // transport's; its address is ignored.
    virtual bool Host(const NetSessionDesc& desc) = 0;
    // Why the last Host failed, in the system's words (the port taken, say); empty when it did not
    // fail or the back end cannot tell.
    virtual std::string GetHostError() const { return {}; }
    // Connects to the session's host. Bounded in time: false when the host does not answer.
    virtual NetResult Join(const NetSessionDesc& session) = 0;
    // The local player: the host's own (NET_PLAYER_SERVER) is 1, a client's is the dpid the host
    // gives it. 0 on failure. One player per machine.
    virtual uint32_t CreatePlayer(const std::string& name, uint32_t flags) = 0;
    // The hosted or joined session's record (the host's current player count on the host).
    virtual bool GetSession(NetSessionDesc& out) const = 0;

    // A send from the local player to one player or to all others (NET_DPID_ALL).
    virtual NetResult Send(uint32_t from, uint32_t to, const void* data, size_t size, uint32_t flags) = 0;
    // Chat, guaranteed; it arrives as a system message of kind NET_SYS_CHAT.
    virtual NetResult SendChat(uint32_t from, uint32_t to, const std::string& text) = 0;
    // Send queue: guaranteed sends not yet acknowledged (to `to`, or to every peer for 0). Receive
    // queue: messages received and not yet polled. False without a session.
    virtual bool GetQueue(uint32_t from, uint32_t to, uint32_t queue, uint32_t& messages, uint32_t& bytes) = 0;

    // The host hands every client's send (not chat) that is addressed to other clients to this
    // filter first; false keeps it from them (the host itself still receives a send to 0). None: all
    // pass.
    using ForwardFilter = std::function<bool(uint32_t from, uint32_t to, const uint8_t* data, size_t size)>;
    virtual void SetForwardFilter(ForwardFilter filter) = 0;
    // Drops a player from the hosted session: its connection is closed and everybody, the host
    // too, gets its destroy notice. False for an unknown dpid or on a client.
    virtual bool DropPlayer(uint32_t dpid) = 0;

    // The next message. Ok fills `out`; NoMessages when none waits; NoSession without a session.
    virtual NetResult Receive(NetMessage& out) = 0;

    // Leaves or ends the session: every peer is told, waiting at most 200 ms. The transport can be
    // initialised again afterwards.
    virtual void Close() = 0;
};

// Bytes the back end has taken off the wire (headers, acknowledgements and resends included) since
// the program started; a statistic for the log.
inline uint64_t g_NetWireBytesReceived = 0;

// Builds the back end: the installed factory's, else ENet.
using NetTransportFactory = std::function<std::unique_ptr<NetTransport>()>;
std::unique_ptr<NetTransport> net_CreateTransport();
void net_SetTransportFactory(NetTransportFactory factory); // empty: back to ENet
std::unique_ptr<NetTransport> net_CreateEnetTransport();
