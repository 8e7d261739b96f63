/*
 * Wraps one network transport behind a polled interface: it lists sessions, hosts or joins one,
 * sends, and turns received messages into calls of a single callback. The constructor makes the
 * transport and the connection list; InitializeConnection then gives the transport its address.
 * Update drives the rest from the caller's loop: with a session open it drains messages through
 * Receive, and while enumerating it repeats a request-and-merge round on a timer. m_bSessionOpen
 * links the two, since it turns receiving on and enumeration rounds off. Listed sessions are heap
 * objects owned here, so pointers read from the list die when a merge or restart frees them.
 */
#include "library/tnet/TNet.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "library/foundation/dbg.h"

TNetSwitches g_TNetSwitches;
TString TNet::s_Modems[TNET_MAX_MODEMS];
int TNet::s_nModems = 0;

namespace
{
// The service provider of our one connection.
const NetGuid kTcpIpProvider{{0x36E95EE0, 0x11CF8577, 0xA0000D8A, 0xE4A50F24}};

// Reads the message kind as a little-endian word whatever the machine's own byte order: bytes 05
// 01 00 00 give 0x105. Data shorter than four bytes answers 0 instead of reading past the end.
uint32_t FirstWord(const std::vector<uint8_t>& data)
{
    if (data.size() < 4)
        return 0;
    return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}
} // namespace

TNet::TNet(const NetGuid& application, TNetCallback callback)
    : m_Application(application)
    , m_pfnCallback(callback)
    , m_ReceiveBuffer(NET_MAX_MESSAGE)
{
    // The modem table is static, so constructing a TNet forgets names added earlier; AddModem has
    // to come after.
    s_nModems = 0;
    EnumModems();
    m_bIPXInstalled = CheckIPXInstalled();
    m_pNet = net_CreateTransport();
    if (!m_pNet)
        DBG_ABORT();
    if (!EnumConnectionsInternal())
        DBG_ABORT();
}

TNet::~TNet()
{
    if (m_pNet)
        m_pNet->Close();
    FreeSessions();
    FreeConnections();
}

void TNet::FreeSessions()
{
    // The list holds bare void pointers, so each item must be deleted through its real type before
    // the list is cleared.
    for (void* item : m_Sessions)
        delete static_cast<NetSessionDesc*>(item);
    m_Sessions.Clear();
    m_SessionMisses.clear();
}

void TNet::FreeConnections()
{
    for (void* item : m_Connections)
        delete static_cast<NetConnection*>(item);
    m_Connections.Clear();
}

float TNet::Now() const
{
    using namespace std::chrono;
    // The static start is set once, at the first call by any instance, so only the difference
    // between two answers is meaningful.
    static const steady_clock::time_point start = steady_clock::now();
    return duration<float>(steady_clock::now() - start).count();
}

bool TNet::EnumConnectionsInternal()
{
    if (!m_pNet)
        DBG_ABORT();
    FreeConnections();
    auto* connection = new NetConnection;
    connection->name = TNET_TCPIP_NAME;
    connection->serviceProvider = kTcpIpProvider;
    connection->type = NETCONNECTION_TCPIP;
    m_Connections.Append(connection);
    return true;
}

bool TNet::InitializeConnection(const NetAddress& address)
{
    if (!m_pNet)
        DBG_ABORT();
    // Each failure replaces the transport, destroying the old one before its successor is made.
    // The pause follows the last failure too, so a complete failure blocks the caller for at least
    // 600 ms and leaves a fresh transport for another call.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (m_pNet->Initialize(address))
        {
            m_iPort = address.port;
            return true;
        }
        m_bSessionOpen = false;
        m_pNet.reset();
        m_pNet = net_CreateTransport();
        if (!m_pNet)
            dbg_ThrowError("TNET: InitializeConnection bad error\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

void TNet::StartEnumeratingSessions()
{
    FreeSessions();
    // The emptied list counts as changed, so a reader of SessionListIsDirty drops what it showed
    // before. The first round below can only ask, and its answers are merged by a later one.
    m_bSessionsChanged = true;
    m_bEnumerating = true;
    m_bEnumRequested = false;
    m_fLastEnumeration = Now();
    EnumSessionsNow();
}

void TNet::EnumSessionsNow()
{
    if (m_bSessionOpen || !m_pNet)
        return;
    // Answers come in while the next round waits: each round merges the answers to the last
    // request, then asks again.
    if (m_bEnumRequested)
        MergeSessions(m_pNet->TakeSessionAnswers());
    // A request that could not be made leaves the flag false, so the next round skips the merge
    // and charges no session with a miss.
    m_bEnumRequested = m_pNet->RequestSessions(m_Application);
}

// Updates or drops the listed sessions first, then appends newcomers at the tail, which keeps the
// oldest first. For a session already listed only the player count is refreshed; its other fields
// stay as first received.
void TNet::MergeSessions(const std::vector<NetSessionDesc>& answer)
{
    // Finds or creates a session's counter. The reference points into a vector, so it is good only
    // until an entry is added or erased.
    auto missesOf = [this](const NetGuid& instance) -> int& {
        for (SessionMisses& m : m_SessionMisses)
            if (m.instance == instance)
                return m.misses;
        m_SessionMisses.push_back(SessionMisses{instance, 0});
        return m_SessionMisses.back().misses;
    };
    TPtrListNode* prev = nullptr;
    TPtrListNode* node = m_Sessions.Head();
    while (node != nullptr)
    {
        auto* listed = static_cast<NetSessionDesc*>(node->pItem);
        TPtrListNode* next = node->pNext;
        const NetSessionDesc* found = nullptr;
        for (const NetSessionDesc& s : answer)
            if (s.instance == listed->instance)
                found = &s;
        int& misses = missesOf(listed->instance);
        // With a limit of 3, a session absent from two answers stays with a count of 2 and goes at
        // the third absence in a row; being seen in between sets the count back to 0.
        if (found == nullptr && ++misses >= TNET_SESSION_MISSES_TO_DROP)
        {
            // The counter goes first because the comparison reads the instance from the object
            // deleted next. prev does not move here, as it is still the node before next.
            std::erase_if(m_SessionMisses, [&](const SessionMisses& m) { return m.instance == listed->instance; });
            delete listed;
            m_Sessions.Unlink(prev, node);
            m_bSessionsChanged = true;
        }
        else
        {
            if (found != nullptr)
            {
                misses = 0;
                if (listed->currentPlayers != found->currentPlayers)
                {
                    listed->currentPlayers = found->currentPlayers;
                    m_bSessionsChanged = true;
                }
            }
            prev = node;
        }
        node = next;
    }
    for (const NetSessionDesc& s : answer)
    {
        // The list is searched afresh for each entry, so an instance that appears twice in one
        // answer is added once.
        bool listed = false;
        for (void* item : m_Sessions)
            listed = listed || static_cast<NetSessionDesc*>(item)->instance == s.instance;
        if (!listed)
        {
            m_Sessions.Append(new NetSessionDesc(s));
            missesOf(s.instance) = 0;
            m_bSessionsChanged = true;
        }
    }
}

void TNet::StopEnumeratingSessions()
{
    if (!m_bEnumerating)
        return;
    if (!m_pNet)
        DBG_ABORT();
    // Sessions found so far stay listed. With the request flag cleared, a later round asks anew
    // before it merges.
    m_bEnumerating = false;
    m_bEnumRequested = false;
}

bool TNet::SessionListIsDirty()
{
    bool changed = m_bSessionsChanged;
    m_bSessionsChanged = false;
    return changed;
}

bool TNet::HostSession(uint32_t flags, const char* name, int32_t maxPlayers, uint32_t user1)
{
    if (!m_pNet)
        return false;
    NetSessionDesc desc;
    desc.flags = flags;
    desc.application = m_Application;
    // A negative limit would become a huge unsigned number, so it goes out as 0, while
    // m_nMaxPlayers keeps the caller's value.
    desc.maxPlayers = maxPlayers > 0 ? static_cast<uint32_t>(maxPlayers) : 0;
    desc.name = name != nullptr ? name : "";
    desc.user[0] = user1;
    if (!m_pNet->Host(desc))
        return false;
    m_nMaxPlayers = maxPlayers;
    m_bHost = true;
    m_bSessionOpen = true;
    dbg_Printf("TNet::HostSession: Created a new session '%s' for %ld players\n", desc.name.c_str(),
               static_cast<long>(maxPlayers));
    return true;
}

std::string TNet::GetHostError() const
{
    return m_pNet ? m_pNet->GetHostError() : std::string("no network transport");
}

bool TNet::JoinSession(const NetSessionDesc* session)
{
    if (!m_pNet)
        DBG_ABORT();
    if (session == nullptr || m_pNet->Join(*session) != NetResult::Ok)
    {
        m_bSessionOpen = false;
        return false;
    }
    m_bSessionOpen = true;
    return true;
}

uint32_t TNet::CreatePlayer(const char* name, uint32_t flags)
{
    if (!m_pNet)
        return 0;
    return m_pNet->CreatePlayer(name != nullptr ? name : "", flags);
}

bool TNet::Send(uint32_t fromId, uint32_t toId, const void* data, uint32_t length, uint32_t flags)
{
    // The conditions stop at the first false one, so no random number is drawn while the switch is
    // off or for a send without the guaranteed flag.
    if (g_TNetSwitches.bDropPackets && (flags & NET_SEND_GUARANTEED) != 0 && std::rand() % 6 == 0)
    {
        ++g_TNetSwitches.nDroppedPackets;
        return true;
    }
    if (!m_pNet)
        return false;
    NetResult result = m_pNet->Send(fromId, toId, data, length, flags);
    return result == NetResult::Ok || result == NetResult::Pending;
}

bool TNet::SendChatMessage(uint32_t fromId, uint32_t toId, const char* text)
{
    if (!m_pNet)
        return false;
    NetResult result = m_pNet->SendChat(fromId, toId, text != nullptr ? text : "");
    return result == NetResult::Ok || result == NetResult::Pending;
}

bool TNet::GetMessageQueue(uint32_t fromId, uint32_t toId, uint32_t flags, uint32_t* messages, uint32_t* bytes)
{
    // The locals start at 0, so the caller's counters are written even without a transport. Either
    // pointer may be null.
    uint32_t m = 0, b = 0;
    bool ok = m_pNet && m_pNet->GetQueue(fromId, toId, flags, m, b);
    if (messages != nullptr)
        *messages = m;
    if (bytes != nullptr)
        *bytes = b;
    return ok;
}

void TNet::SetForwardFilter(NetTransport::ForwardFilter filter)
{
    // No copy is kept here, so a transport replaced by InitializeConnection starts without the
    // filter.
    if (m_pNet)
        m_pNet->SetForwardFilter(std::move(filter));
}

bool TNet::DropPlayer(uint32_t dpid)
{
    return m_pNet && m_pNet->DropPlayer(dpid);
}

void TNet::Update()
{
    // Receive also answers Ok for messages it drops or ignores, so those do not end the loop. The
    // cap bounds the work of one Update under heavy traffic.
    if (m_bSessionOpen)
        for (int i = 0; i < TNET_RECEIVES_PER_UPDATE; ++i)
            if (Receive() != NetResult::Ok)
                break;
    if (m_bEnumerating)
    {
        float now = Now();
        if (now - m_fLastEnumeration > TNET_ENUM_INTERVAL)
        {
            m_fLastEnumeration = now;
            EnumSessionsNow();
        }
    }
}

NetResult TNet::Receive()
{
    if (!m_pNet)
        return NetResult::NoSession;
    NetMessage message;
    NetResult result = m_pNet->Receive(message);
    if (result != NetResult::Ok)
        return result;
    if (message.data.size() > m_ReceiveBuffer.size())
    {
        dbg_Printf("TNET: dropped a message of %zu bytes from 0x%08x\n", message.data.size(), message.from);
        return NetResult::Ok;
    }
    // The buffer is shared by all calls, so the callback's data pointer holds only until the next
    // Receive; a handler that needs the bytes longer must copy them.
    uint32_t size = static_cast<uint32_t>(message.data.size());
    if (size > 0)
        std::memcpy(m_ReceiveBuffer.data(), message.data.data(), size);
    if (m_pfnCallback == nullptr)
        return NetResult::Ok;
    if (message.from != 0)
    {
        m_pfnCallback(message.from, message.to, m_ReceiveBuffer.data(), size, 0);
        return NetResult::Ok;
    }
    switch (FirstWord(message.data))
    {
    case NET_SYS_CREATE_PLAYER:
    case NET_SYS_DESTROY_PLAYER:
        if (message.system.playerType == NET_PLAYER_TYPE_PLAYER)
            m_pfnCallback(0, message.to, m_ReceiveBuffer.data(), size, static_cast<intptr_t>(message.system.dpid));
        break;
    case NET_SYS_HOST:
        // Set before the callback runs, so IsHost already answers true inside it.
        m_bHost = true;
        m_pfnCallback(0, message.to, m_ReceiveBuffer.data(), size, 0);
        break;
    case NET_SYS_SESSION_LOST:
        m_pfnCallback(0, message.to, m_ReceiveBuffer.data(), size, 0);
        break;
    case NET_SYS_CHAT: {
        // The chat record lives on this stack frame and its text in the local message, so both are
        // gone once the callback returns.
        TNetChat chat;
        chat.text = message.system.chatText.c_str();
        m_pfnCallback(0, message.to, m_ReceiveBuffer.data(), size, reinterpret_cast<intptr_t>(&chat));
        break;
    }
    default:
        break;
    }
    return NetResult::Ok;
}

bool TNet::EnumModems()
{
    // Only the TCP/IP connection exists: no modem provider to ask.
    dbg_Printf("EnumModems() no modem provider\n");
    return false;
}

bool TNet::CheckIPXInstalled()
{
    return false;
}

const char* TNet::GetModemName(int index)
{
    if (index < 0 || index >= s_nModems)
        return "";
    return s_Modems[index].GetText();
}

void TNet::AddModem(const char* name)
{
    if (s_nModems >= TNET_MAX_MODEMS)
        return;
    s_Modems[s_nModems++] = name != nullptr ? name : "";
}
