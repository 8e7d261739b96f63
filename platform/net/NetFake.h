#pragma once
// The scripted network: a back end that records every call and plays the sessions, players,
// arrivals and failures a test gives it. While a NetFakeNetwork lives, net_CreateTransport builds
// transports over it; they all share its script and records, so a test reads what the code under
// test did through the transport it made itself.
//
// - Enumeration answers the listed sessions (AddSession, RemoveSession, SetSessionPlayers) at the
//   next TakeSessionAnswers after a request.
// - Host makes the local player 1; a client's CreatePlayer gets SetClientDpid's dpid (2 at first).
// - Arrivals (Arrive*, LoseSession) wait in order until Receive takes them; they count in the
//   receive queue. The send queue answers SetSendQueue's counts.
// - A call with a failure scripted (FailNext) answers it and does nothing else: NetResult calls
//   answer the result, bool calls false, CreatePlayer 0.
#include <memory>

#include "platform/fake/FakeCalls.h"
#include "platform/net/Net.h"

enum class NetFakeCall : uint8_t
{
    Initialize,
    RequestSessions,
    Host,
    Join,
    CreatePlayer,
    Send,
    SendChat,
    GetQueue,
    DropPlayer,
    Receive,
    Close,
    Count
};
const char* net_FakeCallName(NetFakeCall call);

struct NetFakeRecord
{
    NetFakeCall call = NetFakeCall::Initialize;
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> data;
    std::string text; // an address, a session or player name, a chat text
    NetResult result = NetResult::Ok;
    std::string ToString() const;
};

struct NetFakeState;

class NetFakeNetwork
{
public:
    NetFakeNetwork();  // installs the factory
    ~NetFakeNetwork(); // puts ENet back
    NetFakeNetwork(const NetFakeNetwork&) = delete;
    NetFakeNetwork& operator=(const NetFakeNetwork&) = delete;

    // Sessions that enumeration finds.
    void AddSession(const NetSessionDesc& session);
    void RemoveSession(const NetGuid& instance);
    void SetSessionPlayers(const NetGuid& instance, uint32_t players);
    void SetClientDpid(uint32_t dpid);

    // Arrivals, taken by Receive in order.
    void Arrive(uint32_t from, uint32_t to, std::vector<uint8_t> data);
    void ArriveCreate(uint32_t dpid, const std::string& name, uint32_t playerType = NET_PLAYER_TYPE_PLAYER);
    void ArriveDestroy(uint32_t dpid, uint32_t playerType = NET_PLAYER_TYPE_PLAYER);
    void ArriveChat(uint32_t from, uint32_t to, const std::string& text);
    void LoseSession();
    void SetSendQueue(uint32_t messages, uint32_t bytes);

    void FailNext(NetFakeCall call, NetResult result, int times = 1);
    void ClearFailures();

    const std::vector<NetFakeRecord>& Records() const;
    size_t Count(NetFakeCall call) const;
    std::vector<NetFakeRecord> Find(NetFakeCall call) const;
    std::string Log() const;
    void ClearRecords();

    // The session the last transport hosts or joined; none after Close.
    bool SessionOpen() const;
    bool IsHost() const;
    // The forward filter the host installed, asked the way the host would ask it; true without one.
    bool Forwards(uint32_t from, uint32_t to, const std::vector<uint8_t>& data) const;

private:
    std::shared_ptr<NetFakeState> m_State;
};
