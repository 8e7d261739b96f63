// The network layer over ENet. Channel 0 carries guaranteed sends and the layer's own control
// messages, channel 1 the rest. Every ENet packet starts with a kind byte:
//   Data   from u32, to u32, payload       (a client's `from` is ignored: its connection says it)
//   Chat   from u32, to u32, text
//   Join   version u32, application 16 bytes         client -> host
//   Accept session record                             host -> client
//   Refuse                                            host -> client
//   Player name                                       client -> host: make my player
//   PlayerId dpid u32                                 host -> client
//   Create dpid u32, name                             host -> client: a new member
//   Destroy dpid u32                                  host -> client: a member left
// Enumeration datagrams reach the host's ENet socket and are taken off it before ENet sees them.
#include <enet/enet.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <thread>

#include "platform/net/Net.h"

#include "platform/net/NetWire.h"

namespace
{
using namespace netwire;

constexpr uint8_t CHANNEL_RELIABLE = 0;
constexpr uint8_t CHANNEL_UNRELIABLE = 1;
// Connections the hosted ENet socket can hold, joined or not; a session's own player limit is
// checked separately when a Join arrives.
constexpr size_t MAX_PEERS = 32;
// Room for the largest message and our header; ENet's own default would let a peer make us hold
// 32 MB of fragments.
constexpr size_t MAX_PACKET = 8192;
constexpr size_t MAX_WAITING = 256 * 1024;
// Limit of one WaitFor. Join waits twice, for the connection and then for the answer, so it can
// block for about 6 seconds; a client's CreatePlayer can add 3 more.
constexpr int CONNECT_WAIT_MS = 3000;
constexpr int CLOSE_WAIT_MS = 200;
// The data holds nothing but the kind; the dpid, name and chat text travel in the system member
// alone.
NetMessage SystemMessage(uint32_t kind)
{
    NetMessage m;
    m.from = 0;
    m.system.kind = kind;
    Writer w;
    w.U32(kind);
    m.data = std::move(w.bytes);
    return m;
}

NetMessage PlayerNotice(uint32_t kind, uint32_t dpid, const std::string& name)
{
    NetMessage m = SystemMessage(kind);
    m.system.dpid = dpid;
    m.system.playerName = name;
    return m;
}

// The static's initialiser runs on the first call only, so creating further transports does not
// initialise ENet again.
void InitializeEnetOnce()
{
    static const bool done = enet_initialize() == 0;
    (void)done;
}

std::string AddressHost(const ENetAddress& a)
{
    char text[64] = {0};
    if (enet_address_get_host_ip(&a, text, sizeof text) != 0)
        return {};
    return text;
}

class EnetTransport;
// The transport whose host is being serviced: ENet's intercept callback carries no user pointer.
thread_local EnetTransport* s_Servicing = nullptr;

// What a guaranteed packet in flight counts against, released when ENet frees the packet (after
// its acknowledgement, or when the connection goes).
struct InFlight
{
    // Not owned. The transport has to outlive its packets, which holds because DestroyHost frees
    // them through enet_host_destroy while the transport still exists.
    EnetTransport* owner;
    uint32_t dpid;
    uint32_t bytes;
};

// Plays both roles over one ENet host: m_IsHost tells whether it serves the session or is a client
// with the single connection m_Server. The order of use is Initialize, then Host or Join, then
// CreatePlayer, then sends and Receive, then Close. ENet events are handled only inside Service,
// which Receive, GetQueue and the blocking waits run; Handle passes packets to HostReceived or
// ClientReceived, and what the game should see ends up in m_Inbox.
class EnetTransport final : public NetTransport
{
public:
    EnetTransport() { InitializeEnetOnce(); }
    ~EnetTransport() override
    {
        // Ends the session while the members that the packet callbacks touch are still alive. The
        // enumeration socket is separate from the session and lasts until here.
        Close();
        if (m_EnumSocket != ENET_SOCKET_NULL)
            enet_socket_destroy(m_EnumSocket);
    }

    const char* GetName() const override { return "enet"; }

    bool Initialize(const NetAddress& address) override
    {
        // Resolved into a local first, so a failed lookup leaves the earlier address in use.
        ENetAddress resolved{};
        if (enet_address_set_host(&resolved, address.host.empty() ? "127.0.0.1" : address.host.c_str()) != 0)
            return false;
        resolved.port = address.port;
        m_Address = address;
        m_Resolved = resolved;
        m_Initialized = true;
        return true;
    }

    bool RequestSessions(const NetGuid& application) override
    {
        if (!m_Initialized)
            return false;
        // Made on the first request and kept for later ones. It must not block, because
        // TakeSessionAnswers reads until nothing is waiting.
        if (m_EnumSocket == ENET_SOCKET_NULL)
        {
            m_EnumSocket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
            if (m_EnumSocket == ENET_SOCKET_NULL)
                return false;
            enet_socket_set_option(m_EnumSocket, ENET_SOCKOPT_NONBLOCK, 1);
        }
        Writer w;
        w.Raw(QUERY_TAG, 4);
        w.U32(NET_ENUM_VERSION);
        w.Guid(application);
        // Remembered so that TakeSessionAnswers can discard answers for a different application,
        // including late ones to an earlier request.
        m_EnumApplication = application;
        ENetBuffer buffer{w.bytes.data(), w.bytes.size()};
        // True means the datagram was handed to the system, not that a host exists; answers turn
        // up later in TakeSessionAnswers.
        return enet_socket_send(m_EnumSocket, &m_Resolved, &buffer, 1) >= 0;
    }

    std::vector<NetSessionDesc> TakeSessionAnswers() override
    {
        std::vector<NetSessionDesc> answers;
        if (m_EnumSocket == ENET_SOCKET_NULL)
            return answers;
        uint8_t data[1024];
        // At most 64 datagrams are read per call, so a stream of them cannot hold the caller; the
        // rest wait for the next call.
        for (int i = 0; i < 64; ++i)
        {
            ENetAddress from{};
            ENetBuffer buffer{data, sizeof data};
            int got = enet_socket_receive(m_EnumSocket, &from, &buffer, 1);
            if (got <= 0)
                break;
            NetSessionDesc s;
            if (!net_ReadSessionAnswer(data, static_cast<size_t>(got), s) || !(s.application == m_EnumApplication))
                continue;
            // The address is taken from the datagram's source, because the host cannot know under
            // which address this machine reaches it.
            s.address.host = AddressHost(from);
            s.address.port = from.port;
            bool replaced = false;
            // A repeated answer overwrites the older one in its place, keeping the order of first
            // arrival: A, B, then a newer A gives the newer A followed by B.
            for (NetSessionDesc& a : answers)
                if (a.instance == s.instance)
                {
                    a = s;
                    replaced = true;
                }
            if (!replaced)
                answers.push_back(std::move(s));
        }
        return answers;
    }

    bool Host(const NetSessionDesc& desc) override
    {
        m_HostError.clear();
        if (!m_Initialized || m_Host != nullptr)
        {
            m_HostError = m_Initialized ? "a session is already open" : "the transport is not initialised";
            return false;
        }
        ENetAddress bind{};
        bind.host = ENET_HOST_ANY;
        bind.port = m_Address.port;
        // Cleared first so that a value left by some earlier call is not reported as the reason
        // for this failure.
        errno = 0;
        if (!MakeHost(&bind, MAX_PEERS))
        {
            // The host's creation fails on its socket's bind or creation, which leave errno set.
            m_HostError = errno != 0 ? std::strerror(errno) : "the host could not be created";
            return false;
        }
        // ENet calls this for each datagram before parsing it, which lets enumeration share the
        // session's port.
        m_Host->intercept = &EnetTransport::Intercept;
        m_Session = desc;
        std::random_device random;
        // A fresh random instance lets a searching machine tell this session from another;
        // TakeSessionAnswers merges answers by it.
        for (uint32_t& w : m_Session.instance.words)
            w = random();
        m_Session.currentPlayers = 0;
        m_Session.address = m_Address;
        if (m_Session.name.size() > NET_MAX_SESSION_NAME)
            m_Session.name.resize(NET_MAX_SESSION_NAME);
        m_IsHost = true;
        // Numbering starts again with each session; 1 is kept for the host's own player.
        m_NextDpid = 2;
        return true;
    }

    // Runs the handshake while blocking: connect, send Join, then wait for Accept or Refuse. Each
    // failure after MakeHost destroys the ENet host, so the caller can simply try again.
    NetResult Join(const NetSessionDesc& session) override
    {
        if (m_Host != nullptr)
            return NetResult::Failed;
        ENetAddress to{};
        if (enet_address_set_host(&to, session.address.host.c_str()) != 0)
            return NetResult::Failed;
        to.port = session.address.port;
        // No bind address and one peer slot: a client listens on no fixed port and talks to its
        // host alone.
        if (!MakeHost(nullptr, 1))
            return NetResult::Failed;
        m_Server = enet_host_connect(m_Host, &to, 2, 0);
        if (m_Server == nullptr || !WaitFor([&] { return m_Connected; }) || !m_Connected)
        {
            DestroyHost();
            return NetResult::Failed;
        }
        Writer w;
        w.U8(KIND_JOIN);
        w.U32(NET_ENUM_VERSION);
        w.Guid(session.application);
        SendTo(m_Server, w, true);
        // Clearing this after the send loses nothing, since SendTo only flushes and an answer can
        // be handled no earlier than in the wait below.
        m_Answer = 0;
        // A lost connection ends the wait too, instead of letting the whole time run out.
        WaitFor([&] { return m_Answer != 0 || !m_Connected; });
        if (m_Answer != KIND_ACCEPT)
        {
            // Worked out before DestroyHost, which resets m_Answer to 0.
            NetResult result = m_Answer == KIND_REFUSE ? NetResult::Refused : NetResult::Failed;
            DestroyHost();
            return result;
        }
        // ClientReceived has already stored the host's record; its address is replaced by the one
        // that was really used to connect.
        m_Session.address = session.address;
        return NetResult::Ok;
    }

    uint32_t CreatePlayer(const std::string& name, uint32_t flags) override
    {
        if (m_Host == nullptr || m_LocalDpid != 0)
            return 0;
        std::string cut = name.substr(0, NET_MAX_PLAYER_NAME);
        if (m_IsHost)
        {
            if ((flags & NET_PLAYER_SERVER) == 0)
                return 0;
            m_LocalDpid = NET_DPID_HOST;
            // Clients may have made their players before the host made its own, so they are
            // counted here as well.
            m_Session.currentPlayers = 1 + CountPlayers();
            return m_LocalDpid;
        }
        Writer w;
        w.U8(KIND_PLAYER);
        w.Text8(cut, NET_MAX_PLAYER_NAME);
        SendTo(m_Server, w, true);
        // The PlayerId message sets m_LocalDpid. If the connection breaks or time runs out it is
        // still 0, which is the failure value returned.
        WaitFor([&] { return m_LocalDpid != 0 || !m_Connected; });
        return m_LocalDpid;
    }

    std::string GetHostError() const override { return m_HostError; }

    bool GetSession(NetSessionDesc& out) const override
    {
        if (m_Host == nullptr)
            return false;
        // On a client this is the record as it stood on acceptance, apart from the address; later
        // joins and leaves do not change its player count.
        out = m_Session;
        return true;
    }

    NetResult Send(uint32_t from, uint32_t to, const void* data, size_t size, uint32_t flags) override
    {
        if (size > NET_MAX_MESSAGE)
            return NetResult::TooBig;
        Writer w;
        w.U8(KIND_DATA);
        w.U32(from);
        w.U32(to);
        w.Raw(data, size);
        return Route(from, to, w, (flags & NET_SEND_GUARANTEED) != 0);
    }

    NetResult SendChat(uint32_t from, uint32_t to, const std::string& text) override
    {
        Writer w;
        w.U8(KIND_CHAT);
        w.U32(from);
        w.U32(to);
        w.Text8(text, NET_MAX_CHAT);
        return Route(from, to, w, true);
    }

    bool GetQueue(uint32_t from, uint32_t to, uint32_t queue, uint32_t& messages, uint32_t& bytes) override
    {
        (void)from;
        messages = 0;
        bytes = 0;
        if (m_Host == nullptr)
            return false;
        if (queue & NET_QUEUE_RECEIVE)
        {
            // Services ENet first, so messages that have reached the socket are counted along with
            // those already in the inbox.
            Pump();
            for (const NetMessage& m : m_Inbox)
            {
                ++messages;
                bytes += static_cast<uint32_t>(m.data.size());
            }
        }
        // The host counts per recipient, so a guaranteed send to all with three client players
        // adds three messages. A client sends everything to the host, so all its entries count
        // whatever `to` is. The bytes include the layer's header: a 100-byte payload counts as
        // 109, for the kind byte and two dpids.
        if (queue & NET_QUEUE_SEND)
            for (const auto& [dpid, pending] : m_Pending)
                if (to == NET_DPID_ALL || dpid == to || !m_IsHost)
                {
                    messages += pending.messages;
                    bytes += pending.bytes;
                }
        return true;
    }

    void SetForwardFilter(ForwardFilter filter) override { m_Filter = std::move(filter); }

    bool DropPlayer(uint32_t dpid) override
    {
        if (!m_IsHost)
            return false;
        // Connections without a player all have dpid 0, so 0 must not match one of them.
        for (auto& [peer, info] : m_Peers)
            if (info.dpid == dpid && dpid != 0)
            {
                ENetPeer* gone = peer;
                enet_peer_disconnect_now(gone, 0); // no disconnect event comes for this one
                // Erases the map entry this loop stands on, so the return has to follow at once.
                PeerGone(gone);
                return true;
            }
        return false;
    }

    NetResult Receive(NetMessage& out) override
    {
        if (m_Host == nullptr && m_Inbox.empty())
            return NetResult::NoSession;
        // ENet is serviced only when the inbox is empty. The caller should therefore read until
        // NoMessages, or the connections are not kept alive.
        if (m_Inbox.empty())
            Pump();
        if (m_Inbox.empty())
            return NetResult::NoMessages;
        out = std::move(m_Inbox.front());
        m_Inbox.pop_front();
        return NetResult::Ok;
    }

    // Handles ENet's events itself rather than through Service, so closing puts no notices in the
    // inbox.
    void Close() override
    {
        if (m_Host == nullptr)
            return;
        size_t waiting = 0;
        for (size_t i = 0; i < m_Host->peerCount; ++i)
        {
            ENetPeer* peer = &m_Host->peers[i];
            if (peer->state != ENET_PEER_STATE_DISCONNECTED && peer->state != ENET_PEER_STATE_ZOMBIE)
            {
                enet_peer_disconnect(peer, 0);
                ++waiting;
            }
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLOSE_WAIT_MS);
        ENetEvent event;
        // Ends as soon as all the peers asked have confirmed; one that does not answer costs no
        // more than the time limit.
        while (waiting > 0 && std::chrono::steady_clock::now() < end)
        {
            s_Servicing = this;
            int got = enet_host_service(m_Host, &event, 10);
            s_Servicing = nullptr;
            if (got <= 0)
                continue;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                --waiting;
            else if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
        DestroyHost();
        m_Inbox.clear();
    }

    // Takes a freed packet off the send queue count. The entry may be gone, since PeerGone erases
    // it, and connections without a player share entry 0. The counts are unsigned, so both
    // subtractions stop at zero rather than wrap.
    void Released(InFlight* f)
    {
        auto it = m_Pending.find(f->dpid);
        if (it != m_Pending.end())
        {
            if (it->second.messages > 0)
                --it->second.messages;
            it->second.bytes -= std::min(it->second.bytes, f->bytes);
        }
    }

private:
    // A connection moves through three stages: connected, accepted by a valid Join, and given a
    // dpid by its Player message. Only the last takes part in traffic.
    struct PeerInfo
    {
        uint32_t dpid = 0; // 0 until its player is made
        bool accepted = false;
        std::string name;
    };
    struct Pending
    {
        uint32_t messages = 0;
        uint32_t bytes = 0;
    };

    bool MakeHost(const ENetAddress* bind, size_t peers)
    {
        // Two channels, as the sends need, and no bandwidth limit in either direction.
        m_Host = enet_host_create(bind, peers, 2, 0, 0);
        if (m_Host == nullptr)
            return false;
        m_Host->maximumPacketSize = MAX_PACKET;
        m_Host->maximumWaitingData = MAX_WAITING;
        return true;
    }

    // Resets what belongs to one session. The address, the enumeration socket, the forward filter
    // and the host error stay, so another session can be opened without a new Initialize.
    void DestroyHost()
    {
        if (m_Host != nullptr)
        {
            s_Servicing = this;
            // Frees the packets still queued, which calls PacketFreed and so Released; m_Pending
            // has to be intact until this returns.
            enet_host_destroy(m_Host);
            s_Servicing = nullptr;
        }
        m_Host = nullptr;
        m_Server = nullptr;
        m_Peers.clear();
        m_Pending.clear();
        m_IsHost = false;
        m_Connected = false;
        m_LocalDpid = 0;
        m_Answer = 0;
        m_Session = NetSessionDesc{};
    }

    uint32_t CountPlayers() const
    {
        uint32_t n = 0;
        for (const auto& [peer, info] : m_Peers)
            n += info.dpid != 0 ? 1 : 0;
        return n;
    }

    // Called by ENet whenever it destroys a guaranteed packet, whether acknowledged, dropped with
    // its connection or refused by enet_peer_send. It is the one place where the InFlight record
    // is deleted.
    static void PacketFreed(ENetPacket* packet)
    {
        auto* f = static_cast<InFlight*>(packet->userData);
        if (f != nullptr)
        {
            f->owner->Released(f);
            delete f;
        }
    }

    void SendTo(ENetPeer* peer, const Writer& w, bool reliable, uint32_t dpid = 0)
    {
        ENetPacket* packet =
            enet_packet_create(w.bytes.data(), w.bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (packet == nullptr)
            return;
        if (reliable)
        {
            // Counted before the send: if that fails, destroying the packet runs PacketFreed,
            // which takes the count back.
            Pending& pending = m_Pending[dpid];
            ++pending.messages;
            pending.bytes += static_cast<uint32_t>(w.bytes.size());
            packet->userData = new InFlight{this, dpid, static_cast<uint32_t>(w.bytes.size())};
            packet->freeCallback = &EnetTransport::PacketFreed;
        }
        // ENet owns the packet only after a successful send; otherwise it is still ours to
        // destroy.
        if (enet_peer_send(peer, reliable ? CHANNEL_RELIABLE : CHANNEL_UNRELIABLE, packet) != 0)
            enet_packet_destroy(packet);
        // Sends at once instead of at the next service. A flush raises no events, so m_Peers does
        // not change under callers that are looping over it.
        enet_host_flush(m_Host);
    }

    ENetPeer* PeerOf(uint32_t dpid)
    {
        for (auto& [peer, info] : m_Peers)
            if (info.dpid == dpid && dpid != 0)
                return peer;
        return nullptr;
    }

    NetResult Route(uint32_t from, uint32_t to, const Writer& w, bool reliable)
    {
        if (m_Host == nullptr || (!m_IsHost && !m_Connected))
            return NetResult::NoSession;
        // Only the local player may send, only once it exists, and not to itself: player 3 sending
        // to 3 gets NoPlayer.
        if (from != m_LocalDpid || from == 0 || to == from)
            return NetResult::NoPlayer;
        if (!m_IsHost)
        {
            // A client does not know the members, so `to` goes unchecked to the host, and an
            // unknown recipient still gives Pending here. The packet counts under the host's dpid
            // because the host is what acknowledges it.
            SendTo(m_Server, w, reliable, NET_DPID_HOST);
            return NetResult::Pending;
        }
        if (to == NET_DPID_ALL)
        {
            // Each member gets a packet of its own, so that its acknowledgement is counted under
            // its own dpid.
            for (auto& [peer, info] : m_Peers)
                if (info.dpid != 0)
                    SendTo(peer, w, reliable, info.dpid);
            return NetResult::Pending;
        }
        ENetPeer* peer = PeerOf(to);
        if (peer == nullptr)
            return NetResult::NoPlayer;
        SendTo(peer, w, reliable, to);
        return NetResult::Pending;
    }

    // Services ENet until `done` holds or the connect wait runs out; answers `done`.
    template <typename Done>
    bool WaitFor(Done done)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CONNECT_WAIT_MS);
        // Whatever arrives meanwhile is handled as usual, so notices can already be in the inbox
        // when the wait ends.
        while (!done() && m_Host != nullptr && std::chrono::steady_clock::now() < end)
            Service(10);
        // Asked again because the last Service call may have made it true just as time ran out.
        return done();
    }

    void Pump() { Service(0); }

    void Service(uint32_t waitMs)
    {
        ENetEvent event;
        // The cap keeps a flood of events from holding the caller; what remains is taken by the
        // next call.
        for (int i = 0; i < 1000 && m_Host != nullptr; ++i)
        {
            s_Servicing = this;
            // Only the first turn may wait; the later ones collect what is ready, so the call
            // blocks for about waitMs at most.
            int got = enet_host_service(m_Host, &event, i == 0 ? waitMs : 0);
            s_Servicing = nullptr;
            // ENet's counter has 32 bits; moving it into the 64-bit total and zeroing it keeps it
            // from wrapping.
            g_NetWireBytesReceived += m_Host->totalReceivedData;
            m_Host->totalReceivedData = 0;
            if (got <= 0)
                break;
            Handle(event);
        }
    }

    void Handle(ENetEvent& event)
    {
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            if (m_IsHost)
            {
                // ENet reuses its peer slots, so the same pointer can come back for a new
                // connection; the assignment starts it without acceptance or dpid.
                m_Peers[event.peer] = PeerInfo{};
                // ENet gives up on a peer that leaves guaranteed data unacknowledged: after 3
                // seconds at the earliest, once its resend back-off reaches the factor 32, and
                // after 10 seconds in any case.
                enet_peer_timeout(event.peer, 32, 3000, 10000);
            }
            else
            {
                m_Connected = true;
                enet_peer_timeout(event.peer, 32, 3000, 10000);
            }
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (m_IsHost)
                PeerGone(event.peer);
            else if (m_Connected)
            {
                m_Connected = false;
                // Without a player the loss shows in the return value of Join or CreatePlayer, so
                // no message is queued.
                if (m_LocalDpid != 0)
                    m_Inbox.push_back(SystemMessage(NET_SYS_SESSION_LOST));
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            // Kept for HostReceived, which forwards a send with the same guarantee it arrived
            // with.
            m_LastChannel = event.channelID;
            if (m_IsHost)
                HostReceived(event.peer, event.packet->data, event.packet->dataLength);
            else
                ClientReceived(event.packet->data, event.packet->dataLength);
            // The receivers work directly on the packet's memory, so anything kept past this point
            // must have been copied, as Deliver does.
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }

    // Shared by ENet's disconnect event and DropPlayer. A peer that is no longer in the map is
    // ignored, so a second call does nothing.
    void PeerGone(ENetPeer* peer)
    {
        auto it = m_Peers.find(peer);
        if (it == m_Peers.end())
            return;
        uint32_t dpid = it->second.dpid;
        // Erased before the notices go out, so the leaver is neither told of its own leaving nor
        // counted below.
        m_Peers.erase(it);
        m_Pending.erase(dpid);
        // The others never heard of a connection without a player, so its end needs no notice.
        if (dpid == 0)
            return;
        Writer w;
        w.U8(KIND_DESTROY);
        w.U32(dpid);
        for (auto& [other, info] : m_Peers)
            if (info.dpid != 0)
                SendTo(other, w, true, info.dpid);
        if (m_LocalDpid != 0)
            m_Inbox.push_back(PlayerNotice(NET_SYS_DESTROY_PLAYER, dpid, {}));
        m_Session.currentPlayers = (m_LocalDpid != 0 ? 1 : 0) + CountPlayers();
    }

    void HostReceived(ENetPeer* peer, const uint8_t* data, size_t size)
    {
        auto it = m_Peers.find(peer);
        if (it == m_Peers.end() || size < 1)
            return;
        PeerInfo& info = it->second;
        Reader r{data + 1, size - 1};
        switch (data[0])
        {
        case KIND_JOIN: {
            uint32_t version = r.U32();
            NetGuid application = r.Guid();
            // A second Join on an accepted connection and one cut short are ignored without an
            // answer.
            if (info.accepted || !r.ok)
                return;
            // Members are the host and the clients it accepted: connections that never ask to join
            // take no place.
            uint32_t members = 1;
            for (const auto& [other, o] : m_Peers)
                members += o.accepted ? 1 : 0;
            Writer w;
            // With maxPlayers 4, the host and three accepted clients make 4 members and the next
            // Join is refused; 0 is treated as 1, which leaves room for the host alone. Acceptance
            // takes the place before the player is made, so two clients cannot both be let in for
            // the last one.
            if (version != NET_ENUM_VERSION || !(application == m_Session.application) ||
                members >= std::max<uint32_t>(m_Session.maxPlayers, 1))
            {
                w.U8(KIND_REFUSE);
                SendTo(peer, w, true);
                // Disconnects only after the queued Refuse has been delivered, so the client can
                // tell a refusal from a broken connection.
                enet_peer_disconnect_later(peer, 0);
                return;
            }
            info.accepted = true;
            w.U8(KIND_ACCEPT);
            WriteSession(w, m_Session);
            SendTo(peer, w, true);
            return;
        }
        case KIND_PLAYER: {
            std::string name = r.Text8(NET_MAX_PLAYER_NAME);
            // A repeated request is ignored, so a connection cannot use up more than one dpid.
            if (!info.accepted || info.dpid != 0 || !r.ok)
                return;
            info.dpid = m_NextDpid++;
            info.name = name;
            Writer id;
            id.U8(KIND_PLAYER_ID);
            id.U32(info.dpid);
            // Goes out before any later Create on the same ordered channel, so the newcomer knows
            // its own dpid before it hears of other players.
            SendTo(peer, id, true, info.dpid);
            Writer create;
            create.U8(KIND_CREATE);
            create.U32(info.dpid);
            create.Text8(name, NET_MAX_PLAYER_NAME);
            // Only members with a player are told. The newcomer gets no Create for those who were
            // there before it.
            for (auto& [other, o] : m_Peers)
                if (o.dpid != 0 && other != peer)
                    SendTo(other, create, true, o.dpid);
            if (m_LocalDpid != 0)
                m_Inbox.push_back(PlayerNotice(NET_SYS_CREATE_PLAYER, info.dpid, name));
            m_Session.currentPlayers = (m_LocalDpid != 0 ? 1 : 0) + CountPlayers();
            return;
        }
        case KIND_DATA:
        case KIND_CHAT: {
            r.U32(); // the sender's own idea of its dpid counts for nothing
            uint32_t to = r.U32();
            if (info.dpid == 0 || !r.ok || r.left > NET_MAX_MESSAGE)
                return;
            const uint8_t* payload = r.p;
            size_t length = r.left;
            bool chat = data[0] == KIND_CHAT;
            // The first byte is the text's length: "hi" arrives as a 2 and two characters, 3 bytes
            // in all. Any other size is dropped, so Deliver can rely on that byte.
            if (chat && (length < 1 || length != 1u + payload[0]))
                return;
            // The host takes its copy before the filter runs, so a filter can stop only the
            // forwarding.
            if (to == NET_DPID_ALL || to == m_LocalDpid)
                Deliver(info.dpid, to, payload, length, chat);
            // Clients of a client-server session talk to the host alone.
            if (to == m_LocalDpid || to == info.dpid || (m_Session.flags & NET_SESSION_CLIENT_SERVER) != 0)
                return;
            if (!chat && m_Filter && !m_Filter(info.dpid, to, payload, length))
                return;
            // The header is written anew with the connection's dpid: if player 3 claims to be 7,
            // the others still see 3.
            Writer w;
            w.U8(data[0]);
            w.U32(info.dpid);
            w.U32(to);
            w.Raw(payload, length);
            bool reliable = chat || m_LastChannel == CHANNEL_RELIABLE;
            // A dpid that matches no member simply finds no recipient; the sender is not told.
            for (auto& [other, o] : m_Peers)
                if (o.dpid != 0 && other != peer && (to == NET_DPID_ALL || to == o.dpid))
                    SendTo(other, w, reliable, o.dpid);
            return;
        }
        default:
            return;
        }
    }

    void Deliver(uint32_t from, uint32_t to, const uint8_t* payload, size_t length, bool chat)
    {
        // Until the local player exists there is nobody to receive, so the message is dropped.
        if (m_LocalDpid == 0)
            return;
        if (chat)
        {
            NetMessage m = SystemMessage(NET_SYS_CHAT);
            m.system.chatFrom = from;
            m.system.chatTo = to;
            m.system.chatText.assign(reinterpret_cast<const char*>(payload + 1), payload[0]);
            m_Inbox.push_back(std::move(m));
            return;
        }
        NetMessage m;
        m.from = from;
        m.to = to;
        m.data.assign(payload, payload + length);
        m_Inbox.push_back(std::move(m));
    }

    void ClientReceived(const uint8_t* data, size_t size)
    {
        if (size < 1)
            return;
        Reader r{data + 1, size - 1};
        switch (data[0])
        {
        case KIND_ACCEPT: {
            NetSessionDesc s;
            // Join resets m_Answer to 0, so only the first Accept or Refuse counts and a later one
            // cannot replace the session's record.
            if (m_Answer == 0 && ReadSession(r, s))
            {
                m_Session = s;
                m_Answer = KIND_ACCEPT;
            }
            return;
        }
        case KIND_REFUSE:
            if (m_Answer == 0)
                m_Answer = KIND_REFUSE;
            return;
        case KIND_PLAYER_ID: {
            uint32_t dpid = r.U32();
            // Set once per session, and only to a number a client can have: not 0, the host's 1 or
            // the invalid value.
            if (r.ok && m_LocalDpid == 0 && dpid > NET_DPID_HOST && dpid != NET_DPID_INVALID)
                m_LocalDpid = dpid;
            return;
        }
        case KIND_CREATE:
        case KIND_DESTROY: {
            uint32_t dpid = r.U32();
            std::string name = data[0] == KIND_CREATE ? r.Text8(NET_MAX_PLAYER_NAME) : std::string();
            if (r.ok && m_LocalDpid != 0)
                m_Inbox.push_back(PlayerNotice(data[0] == KIND_CREATE ? NET_SYS_CREATE_PLAYER : NET_SYS_DESTROY_PLAYER,
                                               dpid, name));
            return;
        }
        case KIND_DATA:
        case KIND_CHAT: {
            uint32_t from = r.U32();
            uint32_t to = r.U32();
            // Sender 0 marks system messages, so a data or chat packet carrying it is dropped
            // rather than mistaken for one.
            if (!r.ok || r.left > NET_MAX_MESSAGE || from == 0)
                return;
            bool chat = data[0] == KIND_CHAT;
            if (chat && (r.left < 1 || r.left != 1u + r.p[0]))
                return;
            Deliver(from, to, r.p, r.left, chat);
            return;
        }
        default:
            return;
        }
    }

    // Enumeration queries arrive on the hosted session's socket; everything else goes on to ENet.
    static int Intercept(ENetHost* host, ENetEvent* event)
    {
        (void)event;
        EnetTransport* self = s_Servicing;
        // Returning 0 passes the datagram on to ENet; 1 tells ENet that it has been dealt with.
        if (self == nullptr || host->receivedDataLength < 4 || std::memcmp(host->receivedData, QUERY_TAG, 4) != 0)
            return 0;
        Reader r{host->receivedData + 4, host->receivedDataLength - 4};
        uint32_t version = r.U32();
        NetGuid application = r.Guid();
        // A malformed query, or one for another version or application, is consumed without an
        // answer; the searching machine just hears nothing.
        if (!r.ok || version != NET_ENUM_VERSION || !(application == self->m_Session.application))
            return 1;
        std::vector<uint8_t> answer = net_WriteSessionAnswer(self->m_Session);
        ENetBuffer buffer{answer.data(), answer.size()};
        // Sent from the session's own socket, so the source address the searcher records is the
        // one it can join.
        enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
        return 1;
    }

    NetAddress m_Address;
    std::string m_HostError; // why the last Host failed
    // The lookup result for m_Address, used by enumeration; a hosted session takes only the port
    // from m_Address.
    ENetAddress m_Resolved{};
    bool m_Initialized = false;
    ENetSocket m_EnumSocket = ENET_SOCKET_NULL;
    NetGuid m_EnumApplication;

    ENetHost* m_Host = nullptr;
    ENetPeer* m_Server = nullptr; // a client's connection to the host
    bool m_IsHost = false;
    bool m_Connected = false;
    // 0 while no answer has come, then KIND_ACCEPT or KIND_REFUSE.
    uint8_t m_Answer = 0;
    uint32_t m_LocalDpid = 0;
    uint32_t m_NextDpid = 2;
    uint8_t m_LastChannel = 0;
    NetSessionDesc m_Session;
    // Every open connection of a hosted session, including those that have not joined; it stays
    // empty on a client.
    std::map<ENetPeer*, PeerInfo> m_Peers;
    // Unacknowledged guaranteed sends by recipient dpid. Messages exchanged before a player
    // exists, such as Join and Accept, count under 0.
    std::map<uint32_t, Pending> m_Pending;
    std::deque<NetMessage> m_Inbox;
    ForwardFilter m_Filter;
};
} // namespace

std::unique_ptr<NetTransport> net_CreateEnetTransport()
{
    return std::make_unique<EnetTransport>();
}
