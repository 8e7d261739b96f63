// The ENet back end over real sockets on 127.0.0.1. Every machine of a session runs on a thread of
// its own that keeps polling, as a game's frame loop would, so that a join that waits for the host
// is answered. Every wait is bounded.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "library/tnet/TNet.h"
#include "platform/net/Net.h"
#include "platform/net/NetWire.h"
#include "tests/common/TempDir.h"

namespace
{
using namespace std::chrono_literals;

// Sessions here are hosted under kApp unless a test passes another application. kOtherApp stands
// for a different program: a search with it must bring no answers, and a join with it must be
// refused.
const NetGuid kApp{{0x424B4E32, 0x30303020, 0x11223344, 0x55667788}};
const NetGuid kOtherApp{{1, 2, 3, 4}};

// One machine: a transport owned by a thread that runs posted calls and polls between them.
class Machine
{
public:
    Machine()
        : m_Thread([this] { Loop(); })
    {
    }
    ~Machine()
    {
        // The close has to be posted before m_Stop is set. Once the loop sees m_Stop it leaves
        // without looking at m_Calls again, so a call posted later would never run and Do would
        // wait forever.
        Do([](NetTransport& t) { t.Close(); });
        m_Stop = true;
        m_Thread.join();
    }

    // Runs fn on the machine's thread and waits for it.
    void Do(const std::function<void(NetTransport&)>& fn)
    {
        // The posted call refers to fn and done on this stack frame, which is sound because Do
        // does not return before done is set. The wait releases m_Mutex, so the loop can take the
        // call. Do must not be called from inside fn: the loop would be busy running fn and could
        // never reach the inner call.
        std::unique_lock lock(m_Mutex);
        bool done = false;
        m_Calls.push_back([&] {
            fn(*m_Net);
            // fn has already run without the lock, so it may take its time or block on the
            // network. The lock guards done alone, so the waiting thread cannot miss the change
            // between testing it and going to sleep.
            std::lock_guard inner(m_Mutex);
            done = true;
            m_Changed.notify_all();
        });
        m_Changed.wait(lock, [&] { return done; });
    }

    // With polling off, posted calls still run but Receive is not called, so arrived messages stay
    // in the transport instead of moving to m_Got. The flag is atomic because the test thread sets
    // it while the loop reads it.
    void SetPolling(bool on) { m_Polling = on; }

    // Waits (at most 5 s) until pred holds over the messages received so far.
    bool WaitFor(const std::function<bool(const std::vector<NetMessage>&)>& pred)
    {
        // pred runs with m_Mutex held. It must look only at the vector it is given; calling Got or
        // Do on the same machine from it would lock the mutex a second time and hang. The messages
        // stay in m_Got, so a later wait sees them again.
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, 5s, [&] { return pred(m_Got); });
    }
    std::vector<NetMessage> Got()
    {
        // The caller gets a copy, so it can walk the messages without the lock while the loop goes
        // on adding new ones.
        std::lock_guard lock(m_Mutex);
        return m_Got;
    }

private:
    void Loop()
    {
        // The transport is created, used and destroyed on this one thread. The test thread reaches
        // it only through calls posted by Do.
        m_Net = net_CreateEnetTransport();
        while (!m_Stop)
        {
            std::function<void()> call;
            {
                // The lock covers just the taking of the call. Held while the call runs, it would
                // deadlock when the call locks m_Mutex to set done.
                std::lock_guard lock(m_Mutex);
                if (!m_Calls.empty())
                {
                    call = std::move(m_Calls.front());
                    m_Calls.pop_front();
                }
            }
            if (call)
            {
                call();
                // Going straight back to the queue lets all waiting calls run, in the order they
                // were posted, before the next poll.
                continue;
            }
            NetMessage m;
            // Receive runs outside the lock, which is taken anew for each message, so a thread in
            // WaitFor can test its predicate after each arrival.
            while (m_Polling && m_Net->Receive(m) == NetResult::Ok)
            {
                std::lock_guard lock(m_Mutex);
                m_Got.push_back(std::move(m));
                m_Changed.notify_all();
            }
            std::this_thread::sleep_for(2ms);
        }
        m_Net.reset();
    }

    std::unique_ptr<NetTransport> m_Net;
    std::mutex m_Mutex;
    // Signalled both when a posted call is done and when a message arrives. Waiters of both kinds
    // may be asleep on it, hence notify_all and a predicate in each wait.
    std::condition_variable m_Changed;
    std::deque<std::function<void()>> m_Calls;
    std::vector<NetMessage> m_Got;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Polling{true};
    // Must stay the last member. Members are built in the order they are declared, and the thread
    // starts running Loop at once, using the mutex, the queue and the flags above.
    std::thread m_Thread;
};

// A system message is told from a player's data by its sender, which is 0. The kind and dpid
// fields are compared only for such messages.
bool HasSystem(const std::vector<NetMessage>& got, uint32_t kind, uint32_t dpid)
{
    for (const NetMessage& m : got)
        if (m.from == 0 && m.system.kind == kind && m.system.dpid == dpid)
            return true;
    return false;
}

// Counts the system messages of one kind whichever player they concern, so a test can show that
// one came exactly once or not at all.
size_t CountSystem(const std::vector<NetMessage>& got, uint32_t kind)
{
    size_t n = 0;
    for (const NetMessage& m : got)
        n += m.from == 0 && m.system.kind == kind ? 1 : 0;
    return n;
}

// Keeps the order of arrival, which the tests of ordered delivery rely on. Passing the host's dpid
// yields what the host sent as a player, not the system messages.
std::vector<NetMessage> DataFrom(const std::vector<NetMessage>& got, uint32_t from)
{
    std::vector<NetMessage> found;
    for (const NetMessage& m : got)
        if (m.from == from)
            found.push_back(m);
    return found;
}

// A hosted session on a port of its own (ports are tried from one that depends on the process, so
// that test processes running side by side seldom meet).
struct Session
{
    Machine host;
    NetAddress address;
    NetSessionDesc desc;

    explicit Session(uint32_t maxPlayers = 8, NetGuid application = kApp, uint32_t flags = 0xA040)
    {
        desc.application = application;
        desc.flags = flags;
        desc.maxPlayers = maxPlayers;
        desc.name = "demo (BKN Net Version 1.1)";
        desc.user[0] = 1;
        bool hosted = false;
        for (int i = 0; i < 40 && !hosted; ++i)
        {
            // The port lies between 30000 and 59999, so it fits 16 bits. Process 1000 starts at
            // 30000 + 7000 = 37000 and tries 37131 next if that one cannot be hosted on, for up to
            // 40 attempts.
            address = NetAddress{"127.0.0.1", static_cast<uint16_t>(30000 + (getpid() * 7 + i * 131) % 30000)};
            host.Do([&](NetTransport& t) { hosted = t.Initialize(address) && t.Host(desc); });
        }
        EXPECT_TRUE(hosted);
        uint32_t dpid = 0;
        // The host makes its own player first and must get the reserved host dpid. That player
        // counts towards maxPlayers: a session for 2 has room for a single client.
        host.Do([&](NetTransport& t) { dpid = t.CreatePlayer("server", NET_PLAYER_SERVER); });
        EXPECT_EQ(dpid, NET_DPID_HOST);
    }

    NetSessionDesc Target() const
    {
        // desc holds no address, since the host passes its own to Initialize. A joiner needs one,
        // so it is filled in on a copy.
        NetSessionDesc s = desc;
        s.address = address;
        return s;
    }

    // Joins a client and makes its player; answers the dpid (0 on failure).
    uint32_t Join(Machine& client, const std::string& name = "player")
    {
        // Join blocks the client's thread until the host replies, which works because the host
        // polls on another thread. Each step is tried only if the one before succeeded, so a
        // failure leaves the dpid at 0.
        uint32_t dpid = 0;
        client.Do([&](NetTransport& t) {
            if (t.Initialize(address) && t.Join(Target()) == NetResult::Ok)
                dpid = t.CreatePlayer(name, 0);
        });
        return dpid;
    }
};

NetResult SendBytes(Machine& m, uint32_t from, uint32_t to, const std::vector<uint8_t>& bytes, uint32_t flags)
{
    // The bytes may be a temporary, as they outlive the call: Do returns only after Send has. An
    // accepted send answers Pending, not Ok, and that is what the tests compare with.
    NetResult r = NetResult::Failed;
    m.Do([&](NetTransport& t) { r = t.Send(from, to, bytes.data(), bytes.size(), flags); });
    return r;
}
} // namespace

namespace
{
// A peer that speaks the layer's wire forms itself, to send what a well-behaved transport never does.
class RawPeer
{
public:
    explicit RawPeer(const NetAddress& to)
    {
        enet_initialize();
        // No address means a host that only connects outwards. It has room for one peer and two
        // channels, with no bandwidth limit either way.
        m_Host = enet_host_create(nullptr, 1, 2, 0, 0);
        ENetAddress a{};
        enet_address_set_host(&a, to.host.c_str());
        a.port = to.port;
        m_Peer = enet_host_connect(m_Host, &a, 2, 0);
        // The handshake makes progress only while the host is serviced. If no connection comes
        // within 3 s the constructor still returns, so a test has to check Connected before
        // sending.
        Service([&] { return m_Connected; });
    }
    ~RawPeer()
    {
        // A reset drops the connection without telling the other side, so the session's host gets
        // no orderly leave from this peer.
        enet_peer_reset(m_Peer);
        enet_host_destroy(m_Host);
    }
    bool Connected() const { return m_Connected; }
    uint32_t Dpid() const { return m_Dpid; }

    void Send(const std::vector<uint8_t>& bytes, uint8_t channel = 0)
    {
        // Channel 0 is sent reliably and in order, any other channel unreliably. ENet copies the
        // bytes into the packet, so the vector may be a temporary.
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(m_Peer, channel, p);
        // Puts the packet on the wire now. Otherwise it would wait for the next Service call,
        // which many of the tests' sends are not followed by.
        enet_host_flush(m_Host);
    }
    // Services the connection until done holds (at most 3 s).
    bool Service(const std::function<bool()>& done)
    {
        auto end = std::chrono::steady_clock::now() + 3s;
        ENetEvent e;
        while (!done() && std::chrono::steady_clock::now() < end)
            if (enet_host_service(m_Host, &e, 10) > 0)
            {
                if (e.type == ENET_EVENT_TYPE_CONNECT)
                    m_Connected = true;
                if (e.type == ENET_EVENT_TYPE_DISCONNECT)
                    m_Connected = false;
                if (e.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    // A player id packet is exactly 5 bytes: the kind and a 32-bit dpid. The
                    // length is tested first, so a shorter packet is never read past its end. The
                    // dpid starts at an odd offset, hence the memcpy.
                    if (e.packet->dataLength == 5 && e.packet->data[0] == netwire::KIND_PLAYER_ID)
                        std::memcpy(&m_Dpid, e.packet->data + 1, 4);
                    // A received packet belongs to the receiver, so it is destroyed here whether
                    // or not it was of interest.
                    enet_packet_destroy(e.packet);
                }
            }
        return done();
    }

private:
    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
    bool m_Connected = false;
    uint32_t m_Dpid = 0;
};

// Lays out a packet as a kind byte, then 32-bit words, then loose bytes. Nothing checks that the
// parts agree, which is what lets a test write lies: a chat with tail {9, 'a'} claims 9 characters
// and carries one.
std::vector<uint8_t> Wire(uint8_t kind, std::initializer_list<uint32_t> words, std::vector<uint8_t> tail = {})
{
    netwire::Writer w;
    w.U8(kind);
    for (uint32_t word : words)
        w.U32(word);
    w.Raw(tail.data(), tail.size());
    // A member of a local is not moved from on return by itself, so without the move the bytes
    // would be copied.
    return std::move(w.bytes);
}
} // namespace

TEST(NetAddressTest, ParsesHostAndPort)
{
    // The default port can come from this variable, so a value left in the environment would
    // change the cases that name no port.
    unsetenv("BKN_NET_PORT");
    struct Case
    {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"", true, "127.0.0.1", NET_DEFAULT_PORT},
        {"10.0.0.2", true, "10.0.0.2", NET_DEFAULT_PORT},
        {"10.0.0.2:5000", true, "10.0.0.2", 5000},
        {":6000", true, "127.0.0.1", 6000},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12x", false, "", 0},
        {"host:", false, "", 0},
    };
    for (const Case& c : cases)
    {
        // The address starts with a recognisable value to show that a refused text leaves it
        // alone. Port 65536 is one past what 16 bits hold and must be refused, not wrapped round
        // to 0.
        NetAddress a{"untouched", 1};
        EXPECT_EQ(net_ParseAddress(c.text, a), c.ok) << c.text;
        NetAddress expected = c.ok ? NetAddress{c.host, c.port} : NetAddress{"untouched", 1};
        EXPECT_EQ(a, expected) << c.text;
    }
    NetAddress a;
    EXPECT_FALSE(net_ParseAddress(std::string(256, 'h'), a));
}

TEST(NetAddressTest, EnvironmentSetsTheDefaultPort)
{
    // Zero, a number above 65535 and a text that is no number all fall back to the built-in
    // default, and an address without a port follows whatever the default then is.
    struct Case
    {
        const char* value;
        uint16_t port;
    } cases[] = {{"5123", 5123}, {"0", NET_DEFAULT_PORT}, {"99999", NET_DEFAULT_PORT}, {"abc", NET_DEFAULT_PORT}};
    for (const Case& c : cases)
    {
        setenv("BKN_NET_PORT", c.value, 1);
        EXPECT_EQ(net_DefaultPort(), c.port) << c.value;
        NetAddress a;
        ASSERT_TRUE(net_ParseAddress("1.2.3.4", a));
        EXPECT_EQ(a.port, c.port) << c.value;
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // read it.
    unsetenv("BKN_NET_PORT");
}

TEST(NetEnetTest, EnumerationAnswersTheSessionRecordForOurApplicationOnly)
{
    Session s;
    Machine client;
    Machine stranger;
    std::vector<NetSessionDesc> answers;
    std::vector<NetSessionDesc> strangers;
    client.Do([&](NetTransport& t) { ASSERT_TRUE(t.Initialize(s.address)); });
    stranger.Do([&](NetTransport& t) { ASSERT_TRUE(t.Initialize(s.address)); });
    // The question is repeated because neither it nor its answer is sure to arrive. Answers get 20
    // ms to come in per round, and the loop ends with the first round that has one. The stranger's
    // answers are gathered over all rounds, so a late one would be noticed too.
    for (int i = 0; i < 100 && answers.empty(); ++i)
    {
        client.Do([&](NetTransport& t) {
            t.RequestSessions(kApp);
            std::this_thread::sleep_for(20ms);
            answers = t.TakeSessionAnswers();
        });
        stranger.Do([&](NetTransport& t) {
            t.RequestSessions(kOtherApp);
            auto got = t.TakeSessionAnswers();
            strangers.insert(strangers.end(), got.begin(), got.end());
        });
    }
    ASSERT_EQ(answers.size(), 1u);
    const NetSessionDesc& a = answers[0];
    EXPECT_EQ(a.name, s.desc.name);
    EXPECT_EQ(a.flags, 0xA040u);
    EXPECT_EQ(a.maxPlayers, 8u);
    // The one player is the host's own, since nobody has joined.
    EXPECT_EQ(a.currentPlayers, 1u);
    EXPECT_EQ(a.user[0], 1u);
    EXPECT_EQ(a.application, kApp);
    EXPECT_EQ(a.address, s.address);
    // The instance is not set in the test's description, so the host is asked for the value it
    // uses.
    NetSessionDesc hosted;
    s.host.Do([&](NetTransport& t) { ASSERT_TRUE(t.GetSession(hosted)); });
    EXPECT_EQ(a.instance, hosted.instance);
    EXPECT_TRUE(strangers.empty());
}

TEST(NetEnetTest, PlayersGetDpidsAndMembersAlreadyThereHearOfThem)
{
    Session s;
    Machine a, b;
    uint32_t da = s.Join(a, "alpha");
    ASSERT_NE(da, 0u);
    uint32_t db = s.Join(b, std::string(40, 'b'));
    ASSERT_NE(db, 0u);
    EXPECT_NE(da, db);
    for (uint32_t d : {da, db})
    {
        EXPECT_NE(d, NET_DPID_HOST);
        EXPECT_NE(d, NET_DPID_INVALID);
    }
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) { return HasSystem(got, NET_SYS_CREATE_PLAYER, db); }));
    ASSERT_TRUE(a.WaitFor([&](auto& got) { return HasSystem(got, NET_SYS_CREATE_PLAYER, db); }));
    // No wait is needed: alpha joined before the second player, whose arrival the host has already
    // reported.
    EXPECT_TRUE(HasSystem(s.host.Got(), NET_SYS_CREATE_PLAYER, da));
    // The newcomer hears of nobody, and names are cut.
    for (const NetMessage& m : s.host.Got())
    {
        if (m.system.dpid == db)
        {
            EXPECT_EQ(m.system.playerName, std::string(NET_MAX_PLAYER_NAME, 'b'));
        }
    }
    // That something does not arrive cannot be waited for, so a stray message is given 100 ms to
    // show up before the count.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(CountSystem(b.Got(), NET_SYS_CREATE_PLAYER), 0u);
    NetSessionDesc hosted;
    s.host.Do([&](NetTransport& t) { t.GetSession(hosted); });
    // Two clients and the host's own player.
    EXPECT_EQ(hosted.currentPlayers, 3u);
}

TEST(NetEnetTest, AFullSessionOrAnotherApplicationIsRefused)
{
    // Two places, one of them taken by the host's player. If the idle connection counted as well,
    // the join of a would already fail.
    Session s(2);
    Machine a, b, c;
    // A connection that never asks to join takes no place.
    RawPeer idle(s.address);
    ASSERT_TRUE(idle.Connected());
    ASSERT_NE(s.Join(a), 0u);
    // Starts as Ok, so the check cannot pass unless the join was tried. A failed Initialize gives
    // Failed, which keeps it apart from a refusal.
    NetResult full = NetResult::Ok;
    b.Do([&](NetTransport& t) { full = t.Initialize(s.address) ? t.Join(s.Target()) : NetResult::Failed; });
    EXPECT_EQ(full, NetResult::Refused);
    NetSessionDesc other = s.Target();
    other.application = kOtherApp;
    NetResult wrong = NetResult::Ok;
    c.Do([&](NetTransport& t) { wrong = t.Initialize(s.address) ? t.Join(other) : NetResult::Failed; });
    EXPECT_EQ(wrong, NetResult::Refused);
}

TEST(NetEnetTest, NobodyAnsweringFailsTheJoin)
{
    Machine c;
    NetSessionDesc nowhere;
    nowhere.application = kApp;
    // A port the system just handed out and took back: nobody listens there.
    ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress bound{};
    enet_address_set_host(&bound, "127.0.0.1");
    // Bound with port 0, the socket gets a free port from the system, which is then read back into
    // bound before the socket is closed.
    ASSERT_EQ(enet_socket_bind(probe, &bound), 0);
    ASSERT_EQ(enet_socket_get_address(probe, &bound), 0);
    enet_socket_destroy(probe);
    nowhere.address = NetAddress{"127.0.0.1", bound.port};
    NetResult r = NetResult::Ok;
    // Starts at a value other than 0, so the check shows that CreatePlayer itself answered 0 after
    // the failed join.
    uint32_t dpid = 5;
    c.Do([&](NetTransport& t) {
        r = t.Join(nowhere);
        dpid = t.CreatePlayer("x", 0);
    });
    EXPECT_EQ(r, NetResult::Failed);
    EXPECT_EQ(dpid, 0u);
}

TEST(NetEnetTest, SendsReachTheirRecipientsWithTheConnectionsDpid)
{
    Session s;
    Machine a, b;
    uint32_t da = s.Join(a), db = s.Join(b);
    ASSERT_TRUE(da && db);
    // Guaranteed sends arrive in order, the largest message too; one byte more is refused.
    for (uint8_t i = 0; i < 50; ++i)
        ASSERT_EQ(SendBytes(a, da, NET_DPID_HOST, {i, 7}, NET_SEND_GUARANTEED), NetResult::Pending);
    std::vector<uint8_t> big(NET_MAX_MESSAGE, 0x5A);
    EXPECT_EQ(SendBytes(a, da, db, big, NET_SEND_GUARANTEED), NetResult::Pending);
    big.push_back(0);
    EXPECT_EQ(SendBytes(a, da, db, big, NET_SEND_GUARANTEED), NetResult::TooBig);
    // A send as somebody else, or to nobody, goes nowhere.
    EXPECT_EQ(SendBytes(a, db, NET_DPID_HOST, {1}, 0), NetResult::NoPlayer);
    EXPECT_EQ(SendBytes(s.host, NET_DPID_HOST, 99, {1}, 0), NetResult::NoPlayer);
    // The large message went to b alone, so the host counts just the 50 small ones. Each carries
    // its index in the first byte, which shows below that none was lost or overtaken.
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) { return DataFrom(got, da).size() == 50; }));
    auto fromA = DataFrom(s.host.Got(), da);
    for (size_t i = 0; i < fromA.size(); ++i)
    {
        EXPECT_EQ(fromA[i].data, (std::vector<uint8_t>{static_cast<uint8_t>(i), 7}));
        EXPECT_EQ(fromA[i].to, NET_DPID_HOST);
    }
    ASSERT_TRUE(b.WaitFor([&](auto& got) { return DataFrom(got, da).size() == 1; }));
    EXPECT_EQ(DataFrom(b.Got(), da)[0].data.size(), NET_MAX_MESSAGE);
    EXPECT_EQ(DataFrom(b.Got(), da)[0].to, db);
    // A send to all reaches the host and the other client, never the sender.
    EXPECT_EQ(SendBytes(b, db, NET_DPID_ALL, {9, 9}, NET_SEND_GUARANTEED), NetResult::Pending);
    EXPECT_EQ(SendBytes(s.host, NET_DPID_HOST, NET_DPID_ALL, {8}, NET_SEND_GUARANTEED), NetResult::Pending);
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) { return DataFrom(got, db).size() == 1; }));
    ASSERT_TRUE(a.WaitFor([&](auto& got) { return DataFrom(got, db).size() == 1 && DataFrom(got, 1).size() == 1; }));
    ASSERT_TRUE(b.WaitFor([&](auto& got) { return DataFrom(got, 1).size() == 1; }));
    EXPECT_TRUE(DataFrom(b.Got(), db).empty());
    // A message sent to all keeps that as its recipient; it is not rewritten to the dpid of the
    // client that got it.
    EXPECT_EQ(DataFrom(a.Got(), db)[0].to, NET_DPID_ALL);
}

TEST(NetEnetTest, TheForwardFilterKeepsMessagesFromOtherClients)
{
    Session s;
    Machine a, b;
    uint32_t da = s.Join(a), db = s.Join(b);
    ASSERT_TRUE(da && db);
    s.host.Do([](NetTransport& t) {
        // A message goes on to other clients only where the filter answers true, here when its
        // first byte is 3. The size is tested first because a message may be empty.
        t.SetForwardFilter([](uint32_t, uint32_t, const uint8_t* data, size_t size) { return size > 0 && data[0] == 3; });
    });
    SendBytes(a, da, NET_DPID_ALL, {4}, NET_SEND_GUARANTEED);
    SendBytes(a, da, db, {4, 1}, NET_SEND_GUARANTEED);
    SendBytes(a, da, NET_DPID_ALL, {3}, NET_SEND_GUARANTEED);
    ASSERT_TRUE(b.WaitFor([&](auto& got) { return !DataFrom(got, da).empty(); }));
    // The host gets both sends to all, {4} and {3}, whatever the filter says, but not {4, 1},
    // which was meant for b. The {3} was sent last, so anything that had slipped past the filter
    // should have reached b before it.
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) { return DataFrom(got, da).size() == 2; }));
    auto atB = DataFrom(b.Got(), da);
    ASSERT_EQ(atB.size(), 1u);
    EXPECT_EQ(atB[0].data, std::vector<uint8_t>{3});
}

TEST(NetEnetTest, ChatArrivesAsASystemMessage)
{
    Session s;
    Machine a;
    uint32_t da = s.Join(a);
    ASSERT_NE(da, 0u);
    NetResult r = NetResult::Failed;
    a.Do([&](NetTransport& t) { r = t.SendChat(da, NET_DPID_ALL, "hello there"); });
    EXPECT_EQ(r, NetResult::Pending);
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) { return CountSystem(got, NET_SYS_CHAT) == 1; }));
    for (const NetMessage& m : s.host.Got())
        if (m.system.kind == NET_SYS_CHAT)
        {
            EXPECT_EQ(m.system.chatText, "hello there");
            EXPECT_EQ(m.system.chatFrom, da);
            ASSERT_GE(m.data.size(), 4u);
            // The raw bytes of a system message begin with its kind in 16 bits, low byte first.
            // The bytes widen to int in the expression, hence the cast on the other side.
            EXPECT_EQ(m.data[0] | m.data[1] << 8, static_cast<int>(NET_SYS_CHAT));
        }
}

TEST(NetEnetTest, LeavingDroppingAndClosingTellTheOthers)
{
    Session s;
    Machine a, b, c;
    uint32_t da = s.Join(a), db = s.Join(b), dc = s.Join(c);
    ASSERT_TRUE(da && db && dc);
    a.Do([](NetTransport& t) { t.Close(); });
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) { return HasSystem(got, NET_SYS_DESTROY_PLAYER, da); }));
    ASSERT_TRUE(b.WaitFor([&](auto& got) { return HasSystem(got, NET_SYS_DESTROY_PLAYER, da); }));
    bool dropped = false, unknown = true;
    s.host.Do([&](NetTransport& t) {
        dropped = t.DropPlayer(db);
        // The first player has already left, and the host was seen to notice it above, so its dpid
        // is no longer one that can be dropped.
        unknown = t.DropPlayer(da);
    });
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(unknown);
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) { return HasSystem(got, NET_SYS_DESTROY_PLAYER, db); }));
    ASSERT_TRUE(c.WaitFor([&](auto& got) { return HasSystem(got, NET_SYS_DESTROY_PLAYER, db); }));
    // The dropped client learns of it as the loss of its session, while the others hear that a
    // player is gone.
    ASSERT_TRUE(b.WaitFor([&](auto& got) { return CountSystem(got, NET_SYS_SESSION_LOST) == 1; }));
    s.host.Do([](NetTransport& t) { t.Close(); });
    ASSERT_TRUE(c.WaitFor([&](auto& got) { return CountSystem(got, NET_SYS_SESSION_LOST) == 1; }));
    NetResult r = NetResult::Ok;
    c.Do([&](NetTransport& t) { r = t.Send(dc, NET_DPID_HOST, "x", 1, 0); });
    EXPECT_EQ(r, NetResult::NoSession);
    // The side that closes the session itself is not told that it was lost.
    EXPECT_EQ(CountSystem(s.host.Got(), NET_SYS_SESSION_LOST), 0u);
}

TEST(NetEnetTest, QueueCountsWhatIsUnacknowledgedAndUnpolled)
{
    Session s;
    Machine a;
    uint32_t da = s.Join(a);
    ASSERT_NE(da, 0u);
    // With polling on, the loop would empty the host's receive queue before it could be counted.
    s.host.SetPolling(false);
    for (int i = 0; i < 3; ++i)
        SendBytes(a, da, NET_DPID_HOST, {1, 2, 3, 4, 5}, NET_SEND_GUARANTEED);
    uint32_t messages = 0, bytes = 0;
    for (int i = 0; i < 500 && messages < 3; ++i)
    {
        // The caller's own player is named first and the other one second, for both queues: the
        // host asks with its dpid first here, the client with its own below. Three messages of 5
        // bytes make 15.
        s.host.Do([&](NetTransport& t) { ASSERT_TRUE(t.GetQueue(1, da, NET_QUEUE_RECEIVE, messages, bytes)); });
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(messages, 3u);
    EXPECT_EQ(bytes, 15u);
    // Acknowledged, the client's sends leave its queue.
    uint32_t sending = 1;
    for (int i = 0; i < 500 && sending != 0; ++i)
    {
        a.Do([&](NetTransport& t) { ASSERT_TRUE(t.GetQueue(da, NET_DPID_HOST, NET_QUEUE_SEND, sending, bytes)); });
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(sending, 0u);
    // A transport in no session has no queue to report, so the call answers false.
    Machine idle;
    idle.Do([&](NetTransport& t) { EXPECT_FALSE(t.GetQueue(0, 0, NET_QUEUE_SEND, messages, bytes)); });
}


TEST(NetEnetTest, AHostilePeerCannotForgeCrashOrStallTheHost)
{
    Session s;
    // Datagrams that are no ENet and no whole query.
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(sock, ENET_SOCKET_NULL);
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = s.address.port;
    // The seed is fixed, so each run sends the same garbage. Lengths run from 0 to 1399 bytes, and
    // the datagrams bypass ENet by going out through a bare socket.
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> garbage = {{}, {'B', 'K', 'N'}, {'B', 'K', 'N', 'Q', 9, 0, 0, 0}, {'B', 'K', 'N', 'Q', 1}};
    for (int i = 0; i < 50; ++i)
    {
        std::vector<uint8_t> g(random() % 1400);
        for (uint8_t& b : g)
            b = static_cast<uint8_t>(random());
        garbage.push_back(std::move(g));
    }
    for (auto& g : garbage)
    {
        ENetBuffer b{g.data(), g.size()};
        enet_socket_send(sock, &to, &b, 1);
    }
    enet_socket_destroy(sock);

    RawPeer raw(s.address);
    ASSERT_TRUE(raw.Connected());
    // The writer lays out the application id just as the transport does, so the one proper join
    // below matches the session's.
    std::vector<uint8_t> appBytes;
    {
        netwire::Writer w;
        w.Guid(kApp);
        appBytes = w.bytes;
    }
    // Before it has a player nothing it sends is taken; then it joins as anyone would.
    raw.Send(Wire(netwire::KIND_DATA, {1, 1}, {42}));
    raw.Send(Wire(netwire::KIND_PLAYER, {}, {1, 'x'}));
    raw.Send(Wire(netwire::KIND_JOIN, {NET_ENUM_VERSION}, {1, 2}));
    raw.Send(Wire(netwire::KIND_JOIN, {NET_ENUM_VERSION}, appBytes));
    raw.Send(Wire(netwire::KIND_PLAYER, {}, {200, 'x'})); // a name longer than its bytes
    raw.Send(Wire(netwire::KIND_PLAYER, {}, {3, 'e', 'v', 'e'}));
    // Of the packets above, the last join and the last player request are well formed. The dpid
    // that comes back shows that the bad ones before them did not cost the peer its connection.
    ASSERT_TRUE(raw.Service([&] { return raw.Dpid() != 0; }));
    uint32_t evil = raw.Dpid();
    // Then: nothing, an unknown kind, a short data header, a chat whose length lies, a payload over
    // the largest message, a second player, packets meant for clients, and one message that claims to
    // be from the host.
    raw.Send({});
    raw.Send({200, 1, 2});
    raw.Send(Wire(netwire::KIND_DATA, {1}));
    raw.Send(Wire(netwire::KIND_CHAT, {1, 1}, {9, 'a'}));
    raw.Send(Wire(netwire::KIND_DATA, {1, 1}, std::vector<uint8_t>(NET_MAX_MESSAGE + 1, 7)));
    raw.Send(Wire(netwire::KIND_PLAYER, {}, {1, 'y'}));
    raw.Send(Wire(netwire::KIND_DESTROY, {1}));
    raw.Send(Wire(netwire::KIND_PLAYER_ID, {5}));
    raw.Send(Wire(netwire::KIND_DATA, {NET_DPID_HOST, NET_DPID_HOST}, {77}), 1);
    raw.Send(Wire(netwire::KIND_DATA, {NET_DPID_HOST, NET_DPID_HOST}, {78}));
    // Both messages claim to come from the host, yet they are looked for under the peer's own
    // dpid, as the host goes by the connection and not by the packet. The 78 is the last on the
    // reliable channel, so the packets sent before it there have been dealt with by then.
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) { return DataFrom(got, evil).size() == 2; }));
    std::vector<NetMessage> got = s.host.Got();
    for (const NetMessage& m : got)
    {
        EXPECT_NE(m.from, NET_DPID_HOST);
        EXPECT_LE(m.data.size(), NET_MAX_MESSAGE);
    }
    // The two channels keep no order between them.
    std::vector<uint8_t> firstBytes;
    for (const NetMessage& m : DataFrom(got, evil))
        firstBytes.push_back(m.data.at(0));
    std::sort(firstBytes.begin(), firstBytes.end());
    EXPECT_EQ(firstBytes, (std::vector<uint8_t>{77, 78}));
    // The one player is "eve": the early request, the overlong name and the second player made
    // none.
    EXPECT_EQ(CountSystem(got, NET_SYS_CREATE_PLAYER), 1u);
    EXPECT_EQ(CountSystem(got, NET_SYS_CHAT), 0u);
    EXPECT_EQ(CountSystem(got, NET_SYS_DESTROY_PLAYER), 0u);
    // The host runs on: a later client joins and is heard.
    Machine later;
    uint32_t d = s.Join(later);
    ASSERT_NE(d, 0u);
    EXPECT_NE(d, evil);
    SendBytes(later, d, NET_DPID_HOST, {5}, NET_SEND_GUARANTEED);
    EXPECT_TRUE(s.host.WaitFor([&](auto& all) { return DataFrom(all, d).size() == 1; }));
}

TEST(NetSessionAnswerTest, ReadsOnlyWholeAnswersOfOurVersion)
{
    NetSessionDesc s;
    s.instance = NetGuid{{1, 2, 3, 4}};
    s.application = kApp;
    s.flags = 0xB040;
    s.maxPlayers = 9;
    s.currentPlayers = 3;
    s.name = "demo (BKN Net Version 1.1)";
    s.user[0] = 1;
    s.user[3] = 0xDEADBEEF;
    std::vector<uint8_t> answer = net_WriteSessionAnswer(s);
    NetSessionDesc back;
    ASSERT_TRUE(net_ReadSessionAnswer(answer.data(), answer.size(), back));
    EXPECT_EQ(back.instance, s.instance);
    EXPECT_EQ(back.application, s.application);
    EXPECT_EQ(back.flags, s.flags);
    EXPECT_EQ(back.maxPlayers, 9u);
    EXPECT_EQ(back.currentPlayers, 3u);
    EXPECT_EQ(back.name, s.name);
    EXPECT_EQ(back.user[3], 0xDEADBEEFu);
    // Each case damages a valid answer in one way. The name's length byte lies at 4 + 4 + 16 + 16
    // + 12 + 16 = 68; set to 200, it claims far more than the 26 characters that follow.
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"cut short", [](auto& b) { b.pop_back(); }},
        {"a byte too many", [](auto& b) { b.push_back(0); }},
        {"another tag", [](auto& b) { b[3] = 'Q'; }},
        {"another version", [](auto& b) { b[4] = 2; }},
        {"a name longer than its bytes", [](auto& b) { b[4 + 4 + 16 + 16 + 12 + 16] = 200; }},
        {"nothing", [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = answer;
        c.damage(bad);
        // A refused answer must leave the description as it was, not partly filled in.
        NetSessionDesc untouched;
        untouched.name = "untouched";
        EXPECT_FALSE(net_ReadSessionAnswer(bad.data(), bad.size(), untouched)) << c.what;
        EXPECT_EQ(untouched.name, "untouched") << c.what;
    }
    // Names past the longest are cut when written.
    s.name = std::string(300, 'n');
    answer = net_WriteSessionAnswer(s);
    ASSERT_TRUE(net_ReadSessionAnswer(answer.data(), answer.size(), back));
    EXPECT_EQ(back.name.size(), NET_MAX_SESSION_NAME);
}

namespace
{
// The relay tool as a process of its own, on the first port of a few that it can bind.
class Relay
{
public:
    Relay(uint16_t to, const std::vector<std::string>& line)
    {
        for (int i = 0; i < 20 && m_Pid <= 0; ++i)
        {
            // Ports run from 20000 to 28999, below those the sessions use. Process 1000 gives
            // 13000 % 9000 = 4000, so it tries 24000 first and then 24257.
            uint16_t port = static_cast<uint16_t>(20000 + (getpid() * 13 + i * 257) % 9000);
            int out[2];
            if (pipe(out) != 0)
                return;
            std::vector<std::string> args = {BKN_NETRELAY, "--listen", std::to_string(port), "--to", std::to_string(to),
                                             "--seconds", "60"};
            args.insert(args.end(), line.begin(), line.end());
            // Made before the fork: the child of a process with threads may only exec.
            std::vector<char*> argv;
            // These point into the strings of args, which must not change or go away before execv.
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = fork();
            if (pid == 0)
            {
                // The child's standard output becomes the pipe, so the parent can read the banner.
                dup2(out[1], 1);
                close(out[0]);
                execv(argv[0], argv.data());
                // Reached only if execv failed. It ends the child without running the exit
                // handlers or flushing the buffers copied from the test process.
                _exit(127);
            }
            // Without this the parent would itself hold a writing end open, and the read below
            // would never see the end of the pipe when the relay quits without a banner.
            close(out[1]);
            char banner[256] = {0};
            ssize_t got = read(out[0], banner, sizeof banner - 1); // the banner comes once it is bound
            close(out[0]);
            if (got > 0)
            {
                m_Pid = pid;
                m_Port = port;
            }
            else
                waitpid(pid, nullptr, 0);
        }
    }
    ~Relay()
    {
        // The check matters: kill with -1 would signal every process this user may signal.
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    uint16_t Port() const { return m_Port; }

private:
    pid_t m_Pid = -1;
    uint16_t m_Port = 0;
};
} // namespace

TEST(NetEnetTest, ThroughALossyDelayingRelayGuaranteedSendsStillArriveInOrder)
{
    Session s;
    Relay relay(s.address.port, {"--loss", "5", "--delay", "40", "--jitter", "10", "--seed", "3"});
    ASSERT_NE(relay.Port(), 0);
    // Declared after the relay and so destroyed before it, which leaves the client's closing
    // messages a way to the host.
    Machine client;
    std::vector<NetSessionDesc> answers;
    client.Do([&](NetTransport& t) { ASSERT_TRUE(t.Initialize(NetAddress{"127.0.0.1", relay.Port()})); });
    for (int i = 0; i < 50 && answers.empty(); ++i)
        client.Do([&](NetTransport& t) {
            t.RequestSessions(kApp);
            std::this_thread::sleep_for(100ms);
            answers = t.TakeSessionAnswers();
        });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].address.port, relay.Port()); // joining goes through the relay too
    uint32_t dpid = 0;
    client.Do([&](NetTransport& t) {
        if (t.Join(answers[0]) == NetResult::Ok)
            dpid = t.CreatePlayer("far", 0);
    });
    ASSERT_NE(dpid, 0u);
    // The index travels in one byte, so this must not go above 256. The other byte tells the two
    // kinds apart: 1 for guaranteed, 0 for not.
    const int kSends = 150;
    for (int i = 0; i < kSends; ++i)
    {
        SendBytes(client, dpid, NET_DPID_HOST, {1, static_cast<uint8_t>(i)}, NET_SEND_GUARANTEED);
        SendBytes(client, dpid, NET_DPID_HOST, {0, static_cast<uint8_t>(i)}, 0);
    }
    // Only the guaranteed messages are waited for, as some of the others may never come.
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) {
        size_t guaranteed = 0;
        for (const NetMessage& m : DataFrom(got, dpid))
            guaranteed += m.data[0] == 1 ? 1 : 0;
        return guaranteed == kSends;
    }));
    // Guaranteed messages must count up without a gap: 0, 1, 2 and so on. The others need only
    // rise, so 0, 1, 3 passes but a repeat does not; starting from -1 lets index 0 through.
    int nextGuaranteed = 0, lastUnguaranteed = -1, unguaranteed = 0;
    for (const NetMessage& m : DataFrom(s.host.Got(), dpid))
    {
        if (m.data[0] == 1)
        {
            EXPECT_EQ(m.data[1], nextGuaranteed++);
        }
        else
        {
            EXPECT_GT(m.data[1], lastUnguaranteed); // lost perhaps, never out of order
            lastUnguaranteed = m.data[1];
            ++unguaranteed;
        }
    }
    EXPECT_LE(unguaranteed, kSends);
}

TEST(NetHostileTest, TheHostilePlayerJoinsSendsItsCorpusAndTheHostRunsOn)
{
    // Hosted under the application id from the TNet library instead of kApp, because a join for
    // another application is refused.
    Session s(8, TNET_APPLICATION);
    TempDir dir;
    struct File
    {
        const char* name;
        size_t size;
    } files[] = {{"a_small", 3}, {"b_empty", 0}, {"c_huge", NET_MAX_MESSAGE + 900}};
    for (const File& f : files)
    {
        // The stream closes at the end of each pass, so the files are complete before the tool
        // reads them.
        std::ofstream out(dir.Path() + "/" + f.name, std::ios::binary);
        out << std::string(f.size, 'h');
    }
    std::string command = std::string(BKN_NETHOSTILE) + " --to " + std::to_string(s.address.port) + " --corpus " +
                          dir.Path() + " --garbage 100 --seed 4";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char line[512];
    // Reads until the tool closes its output, so it cannot stall on a full pipe, and the text is
    // at hand if a check fails.
    while (std::fgets(line, sizeof line, run) != nullptr)
        output += line;
    EXPECT_EQ(pclose(run), 0) << output;
    EXPECT_NE(output.find("sent 3 of 3 messages and 100 datagrams; still in the session"), std::string::npos)
        << output;
    // Its leave comes after everything it sent.
    ASSERT_TRUE(s.host.WaitFor([&](auto& all) { return CountSystem(all, NET_SYS_DESTROY_PLAYER) == 1; }));
    std::vector<NetMessage> got = s.host.Got();
    uint32_t hostile = 0;
    for (const NetMessage& m : got)
        if (m.from == 0 && m.system.kind == NET_SYS_CREATE_PLAYER && m.system.playerName == "hostile")
            hostile = m.system.dpid;
    ASSERT_NE(hostile, 0u);
    EXPECT_TRUE(HasSystem(got, NET_SYS_DESTROY_PLAYER, hostile));
    std::vector<size_t> sizes;
    for (const NetMessage& m : DataFrom(got, hostile))
        sizes.push_back(m.data.size());
    // One size per file, in the order of their names. The empty file arrives as an empty message,
    // and the one 900 bytes over the limit arrives cut to NET_MAX_MESSAGE.
    EXPECT_EQ(sizes, (std::vector<size_t>{3, 0, NET_MAX_MESSAGE}));
    Machine later;
    EXPECT_NE(s.Join(later), 0u);
}

TEST(NetEnetTest, ClientsOfAClientServerSessionReachTheHostAlone)
{
    // These flags differ from the default 0xA040 by 0x1000 alone, and with them clients no longer
    // hear each other. Elsewhere in these tests the host passes a client's sends on.
    Session s(8, kApp, 0xB040);
    Machine a, b;
    uint32_t da = s.Join(a), db = s.Join(b);
    ASSERT_TRUE(da && db);
    SendBytes(a, da, db, {1}, NET_SEND_GUARANTEED);
    SendBytes(a, da, NET_DPID_ALL, {2}, NET_SEND_GUARANTEED);
    a.Do([&](NetTransport& t) { t.SendChat(da, NET_DPID_ALL, "psst"); });
    // The host hears the send to all and the chat; b, which the host then sends to, hears only that.
    ASSERT_TRUE(s.host.WaitFor([&](auto& got) { return DataFrom(got, da).size() == 1 && CountSystem(got, NET_SYS_CHAT) == 1; }));
    EXPECT_EQ(DataFrom(s.host.Got(), da)[0].data, std::vector<uint8_t>{2});
    // Sent only after the host has handled the client's messages. Had any been passed on to b, it
    // should have arrived ahead of this one, so b's list can be checked without a further wait.
    SendBytes(s.host, NET_DPID_HOST, db, {3}, NET_SEND_GUARANTEED);
    ASSERT_TRUE(b.WaitFor([&](auto& got) { return DataFrom(got, NET_DPID_HOST).size() == 1; }));
    EXPECT_TRUE(DataFrom(b.Got(), da).empty());
    EXPECT_EQ(CountSystem(b.Got(), NET_SYS_CHAT), 0u);
}
