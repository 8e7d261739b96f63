/*
 * The test script and the transports under test meet in one shared NetFakeState: NetFakeNetwork
 * fills it, and FakeTransport plays it back through the NetTransport interface. Calls such as Host
 * and Send build a record with Rec and pass it to Result, which asks for a scripted failure and
 * logs the outcome before any state changes. Host and Join end in Open, and Close undoes it.
 * Incoming traffic is one queue, pushed at the back by the script or by DropPlayer and popped at
 * the front by Receive. The network object must exist before the code under test creates its
 * transport, since its constructor installs the factory.
 */
#include "platform/net/NetFake.h"

#include <deque>

struct NetFakeState
{
    FakeRecorder<NetFakeRecord> recorder;
    FakeFailures<NetFakeCall, NetResult> failures;
    std::vector<NetSessionDesc> sessions;
    std::deque<NetMessage> arrivals;
    // Set by a successful RequestSessions and cleared by TakeSessionAnswers, so one request gives
    // one batch of answers.
    bool requested = false;
    bool open = false;
    bool host = false;
    uint32_t localDpid = 0;
    uint32_t clientDpid = 2;
    uint32_t sendMessages = 0;
    uint32_t sendBytes = 0;
    // Close leaves the old description here, so check open before reading it, as GetSession does.
    NetSessionDesc session;
    NetTransport::ForwardFilter filter;
};

namespace
{
NetFakeRecord Rec(NetFakeCall call, uint32_t from = 0, uint32_t to = 0, uint32_t flags = 0)
{
    NetFakeRecord r;
    r.call = call;
    r.from = from;
    r.to = to;
    r.flags = flags;
    return r;
}

NetMessage System(uint32_t kind)
{
    NetMessage m;
    m.system.kind = kind;
    // The body holds the kind as four little-endian bytes: 0x0105 becomes 05 01 00 00. A system
    // message therefore adds 4 bytes to GetQueue's receive count.
    for (int i = 0; i < 4; ++i)
        m.data.push_back(static_cast<uint8_t>(kind >> (8 * i)));
    return m;
}

class FakeTransport final : public NetTransport
{
public:
    explicit FakeTransport(std::shared_ptr<NetFakeState> state)
        : m_State(std::move(state))
    {
    }

    const char* GetName() const override { return "fake"; }

    bool Initialize(const NetAddress& address) override
    {
        NetFakeRecord r = Rec(NetFakeCall::Initialize);
        r.text = net_AddressText(address);
        return Ok(r);
    }

    bool RequestSessions(const NetGuid& application) override
    {
        (void)application;
        NetFakeRecord r = Rec(NetFakeCall::RequestSessions);
        if (!Ok(r))
            return false;
        m_State->requested = true;
        return true;
    }

    std::vector<NetSessionDesc> TakeSessionAnswers() override
    {
        if (!m_State->requested)
            return {};
        m_State->requested = false;
        // The list is copied now and not at the request, so sessions added or removed in between
        // still affect the answer.
        return m_State->sessions;
    }

    bool Host(const NetSessionDesc& desc) override
    {
        NetFakeRecord r = Rec(NetFakeCall::Host);
        r.text = desc.name;
        r.flags = desc.flags;
        // The record has no field for a player limit, so a Host record carries it in to.
        r.to = desc.maxPlayers;
        const bool ok = Ok(r);
        // A scripted failure's reason is its result's name.
        m_HostError = ok ? "" : net_ResultName(r.result);
        if (!ok)
            return false;
        Open(desc, true);
        return true;
    }

    std::string GetHostError() const override { return m_HostError; }

    // The session is not looked up in the scripted list: whatever description the caller passes is
    // opened and kept as a copy.
    NetResult Join(const NetSessionDesc& session) override
    {
        NetFakeRecord r = Rec(NetFakeCall::Join);
        r.text = session.name;
        NetResult result = Result(r, NetResult::Ok);
        if (result == NetResult::Ok)
            Open(session, false);
        return result;
    }

    uint32_t CreatePlayer(const std::string& name, uint32_t flags) override
    {
        NetFakeRecord r = Rec(NetFakeCall::CreatePlayer);
        r.text = name.substr(0, NET_MAX_PLAYER_NAME);
        r.flags = flags;
        // Ok comes first so that the call is recorded even when no session is open.
        if (!Ok(r) || !m_State->open)
            return 0;
        m_State->localDpid = m_State->host ? NET_DPID_HOST : m_State->clientDpid;
        return m_State->localDpid;
    }

    bool GetSession(NetSessionDesc& out) const override
    {
        if (!m_State->open)
            return false;
        out = m_State->session;
        return true;
    }

    NetResult Send(uint32_t from, uint32_t to, const void* data, size_t size, uint32_t flags) override
    {
        NetFakeRecord r = Rec(NetFakeCall::Send, from, to, flags);
        const auto* p = static_cast<const uint8_t*>(data);
        r.data.assign(p, p + size);
        // A closed session outranks an oversized message, and a message of exactly NET_MAX_MESSAGE
        // bytes still gets Pending. The bytes are in the record whichever result is chosen, and
        // nothing is looped back into arrivals.
        NetResult fallback = !m_State->open ? NetResult::NoSession
                             : size > NET_MAX_MESSAGE ? NetResult::TooBig
                                                      : NetResult::Pending;
        return Result(r, fallback);
    }

    NetResult SendChat(uint32_t from, uint32_t to, const std::string& text) override
    {
        NetFakeRecord r = Rec(NetFakeCall::SendChat, from, to, NET_SEND_GUARANTEED);
        r.text = text;
        return Result(r, m_State->open ? NetResult::Pending : NetResult::NoSession);
    }

    // The queue bits are recorded as flags, and from and to do not narrow the counts. With both
    // bits set the two queues add up: a scripted send queue of 3 messages and 200 bytes plus one
    // waiting system message gives 4 and 204.
    bool GetQueue(uint32_t from, uint32_t to, uint32_t queue, uint32_t& messages, uint32_t& bytes) override
    {
        NetFakeRecord r = Rec(NetFakeCall::GetQueue, from, to, queue);
        // Cleared before the checks, so a false return still leaves both counts defined.
        messages = 0;
        bytes = 0;
        if (!Ok(r) || !m_State->open)
            return false;
        if (queue & NET_QUEUE_SEND)
        {
            messages += m_State->sendMessages;
            bytes += m_State->sendBytes;
        }
        if (queue & NET_QUEUE_RECEIVE)
            for (const NetMessage& m : m_State->arrivals)
            {
                ++messages;
                bytes += static_cast<uint32_t>(m.data.size());
            }
        return true;
    }

    void SetForwardFilter(ForwardFilter filter) override { m_State->filter = std::move(filter); }

    bool DropPlayer(uint32_t dpid) override
    {
        NetFakeRecord r = Rec(NetFakeCall::DropPlayer, 0, dpid);
        if (!Ok(r) || !m_State->host)
            return false;
        // The drop reaches the host as an ordinary arrival, behind those already waiting. The dpid
        // is not checked against the players announced so far.
        NetMessage m = System(NET_SYS_DESTROY_PLAYER);
        m.system.dpid = dpid;
        m_State->arrivals.push_back(std::move(m));
        return true;
    }

    NetResult Receive(NetMessage& out) override
    {
        // Not recorded: a frame polls until nothing waits, which would bury every other record.
        if (auto failure = m_State->failures.Next(NetFakeCall::Receive))
            return *failure;
        // Waiting messages are handed out whether or not a session is open; open only decides the
        // answer for an empty queue. A scripted failure returns before this point and leaves the
        // queue as it was.
        if (m_State->arrivals.empty())
            return m_State->open ? NetResult::NoMessages : NetResult::NoSession;
        out = std::move(m_State->arrivals.front());
        m_State->arrivals.pop_front();
        return NetResult::Ok;
    }

    void Close() override
    {
        // Closing without an open session returns early, so repeated calls add no records.
        if (!m_State->open)
            return;
        m_State->recorder.Add(Rec(NetFakeCall::Close));
        m_State->open = false;
        m_State->host = false;
        m_State->localDpid = 0;
        // Unread arrivals go with the session, while the scripted session list, failures, send
        // counts and client dpid stay for the next one.
        m_State->arrivals.clear();
        m_State->filter = nullptr;
    }

private:
    // Replaces the session in place. Arrivals, filter and local dpid carry over if no Close came
    // before.
    void Open(const NetSessionDesc& session, bool host)
    {
        m_State->open = true;
        m_State->host = host;
        m_State->session = session;
    }

    bool Ok(NetFakeRecord& r) { return Result(r, NetResult::Ok) == NetResult::Ok; }

    // Fill in the record's text, data and flags before calling, because it is logged here as it
    // stands. A scripted result wins over the fallback, even over NoSession or TooBig, and is
    // written back into r so that Host can name it.
    NetResult Result(NetFakeRecord& r, NetResult fallback)
    {
        auto failure = m_State->failures.Next(r.call);
        r.result = failure ? *failure : fallback;
        m_State->recorder.Add(r);
        return r.result;
    }

    std::shared_ptr<NetFakeState> m_State;
    std::string m_HostError;
};
} // namespace

const char* net_FakeCallName(NetFakeCall call)
{
    static const char* const names[] = {"Initialize", "RequestSessions", "Host", "Join", "CreatePlayer", "Send",
                                        "SendChat", "GetQueue", "DropPlayer", "Receive", "Close"};
    // Catches a call added to the enum without a name. It checks the number only, so the names
    // must be kept in the enum's order by hand.
    static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(NetFakeCall::Count));
    size_t i = static_cast<size_t>(call);
    return i < static_cast<size_t>(NetFakeCall::Count) ? names[i] : "?";
}

// A Send from 1 to 2 with flags 1 and five bytes starts "Send from=1 to=2 flags=1 size=5 -> ",
// followed by the result's name. The size counts data alone, so a chat shows size=0 and its text
// in quotes.
std::string NetFakeRecord::ToString() const
{
    std::string s = net_FakeCallName(call);
    s += " from=" + std::to_string(from) + " to=" + std::to_string(to) + " flags=" + std::to_string(flags) +
         " size=" + std::to_string(data.size());
    if (!text.empty())
        s += " '" + text + "'";
    s += " -> ";
    s += net_ResultName(result);
    return s;
}

NetFakeNetwork::NetFakeNetwork()
    : m_State(std::make_shared<NetFakeState>())
{
    // The factory captures its own shared pointer instead of this, so transports can outlive the
    // NetFakeNetwork and still have their state.
    std::shared_ptr<NetFakeState> state = m_State;
    net_SetTransportFactory([state] { return std::make_unique<FakeTransport>(state); });
}

NetFakeNetwork::~NetFakeNetwork()
{
    net_SetTransportFactory(nullptr);
}

void NetFakeNetwork::AddSession(const NetSessionDesc& session)
{
    m_State->sessions.push_back(session);
}

// Removes each listed session with this instance; no match changes nothing.
void NetFakeNetwork::RemoveSession(const NetGuid& instance)
{
    std::erase_if(m_State->sessions, [&](const NetSessionDesc& s) { return s.instance == instance; });
}

// Touches the listed sessions only. Answers already taken and the session already open are copies
// and keep their old count.
void NetFakeNetwork::SetSessionPlayers(const NetGuid& instance, uint32_t players)
{
    for (NetSessionDesc& s : m_State->sessions)
        if (s.instance == instance)
            s.currentPlayers = players;
}

// Takes effect at the next client CreatePlayer; a dpid already given out does not change.
void NetFakeNetwork::SetClientDpid(uint32_t dpid)
{
    m_State->clientDpid = dpid;
}

void NetFakeNetwork::Arrive(uint32_t from, uint32_t to, std::vector<uint8_t> data)
{
    NetMessage m;
    m.from = from;
    m.to = to;
    m.data = std::move(data);
    m_State->arrivals.push_back(std::move(m));
}

void NetFakeNetwork::ArriveCreate(uint32_t dpid, const std::string& name, uint32_t playerType)
{
    NetMessage m = System(NET_SYS_CREATE_PLAYER);
    m.system.dpid = dpid;
    m.system.playerName = name;
    m.system.playerType = playerType;
    m_State->arrivals.push_back(std::move(m));
}

void NetFakeNetwork::ArriveDestroy(uint32_t dpid, uint32_t playerType)
{
    NetMessage m = System(NET_SYS_DESTROY_PLAYER);
    m.system.dpid = dpid;
    m.system.playerType = playerType;
    m_State->arrivals.push_back(std::move(m));
}

void NetFakeNetwork::ArriveChat(uint32_t from, uint32_t to, const std::string& text)
{
    NetMessage m = System(NET_SYS_CHAT);
    m.system.chatFrom = from;
    m.system.chatTo = to;
    m.system.chatText = text;
    m_State->arrivals.push_back(std::move(m));
}

// Only queues the notice. The session stays open, and SessionOpen stays true, until the transport
// is closed.
void NetFakeNetwork::LoseSession()
{
    m_State->arrivals.push_back(System(NET_SYS_SESSION_LOST));
}

void NetFakeNetwork::SetSendQueue(uint32_t messages, uint32_t bytes)
{
    m_State->sendMessages = messages;
    m_State->sendBytes = bytes;
}

void NetFakeNetwork::FailNext(NetFakeCall call, NetResult result, int times)
{
    m_State->failures.FailNext(call, result, times);
}

void NetFakeNetwork::ClearFailures()
{
    m_State->failures.Clear();
}

const std::vector<NetFakeRecord>& NetFakeNetwork::Records() const
{
    return m_State->recorder.Records();
}

size_t NetFakeNetwork::Count(NetFakeCall call) const
{
    return m_State->recorder.Count(call);
}

std::vector<NetFakeRecord> NetFakeNetwork::Find(NetFakeCall call) const
{
    return m_State->recorder.Find(call);
}

std::string NetFakeNetwork::Log() const
{
    return m_State->recorder.Log();
}

void NetFakeNetwork::ClearRecords()
{
    m_State->recorder.Clear();
}

bool NetFakeNetwork::SessionOpen() const
{
    return m_State->open;
}

bool NetFakeNetwork::IsHost() const
{
    return m_State->host;
}

bool NetFakeNetwork::Forwards(uint32_t from, uint32_t to, const std::vector<uint8_t>& data) const
{
    return !m_State->filter || m_State->filter(from, to, data.data(), data.size());
}
