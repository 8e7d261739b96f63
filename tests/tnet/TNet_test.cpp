// The transport over the scripted network layer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "library/tnet/TNet.h"
#include "platform/net/NetFake.h"

namespace
{
// Every TNet in these tests is built with this application id and MakeSession stamps it on its
// sessions, so the listed sessions and the object looking for them agree on the application.
const NetGuid kApp{{10, 20, 30, 40}};

struct Call
{
    uint32_t from;
    uint32_t to;
    std::vector<uint8_t> data;
    intptr_t extra;
    std::string chat;
};
// File-wide because Record is a plain function with no object to write to. SetUp empties it, so no
// test sees another's calls.
std::vector<Call> g_Calls;

// The callback handed to each TNet. It copies what it gets into g_Calls, so a test can compare the
// calls after Update has returned, without relying on the caller's buffer.
void Record(uint32_t from, uint32_t to, const void* data, uint32_t size, intptr_t extra)
{
    const auto* p = static_cast<const uint8_t*>(data);
    Call c{from, to, std::vector<uint8_t>(p, p + size), extra, {}};
    // A sender of 0 marks a system message, whose kind stands in the first two bytes, low byte
    // first. The size test comes before the reads of p[0] and p[1]. Only for chat is extra cast to
    // a TNetChat pointer, and the text is copied at once so that the pointer is not needed later.
    if (from == 0 && size >= 4 && p[0] == (NET_SYS_CHAT & 0xFF) && p[1] == (NET_SYS_CHAT >> 8))
        c.chat = reinterpret_cast<const TNetChat*>(extra)->text;
    g_Calls.push_back(std::move(c));
}

// The instance id repeats the number four times, so a test can name session 2 later as {{2, 2, 2,
// 2}} when it changes or removes it.
NetSessionDesc MakeSession(uint32_t id, const char* name, uint32_t players)
{
    NetSessionDesc s;
    s.instance = NetGuid{{id, id, id, id}};
    s.application = kApp;
    s.name = name;
    s.currentPlayers = players;
    return s;
}

// Gives each listed session as name/players, in list order, for example b/3. One vector comparison
// then checks membership, order and player counts together.
std::vector<std::string> ListedNames(const TNet& net)
{
    std::vector<std::string> names;
    for (void* item : net.GetSessions())
        names.push_back(static_cast<NetSessionDesc*>(item)->name + "/" +
                        std::to_string(static_cast<NetSessionDesc*>(item)->currentPlayers));
    return names;
}

class TNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        // The switches are global and outlive a TNet, so they are reset before and after each
        // test; otherwise packet dropping left on would reach the next test.
        g_TNetSwitches = TNetSwitches{};
    }
    void TearDown() override { g_TNetSwitches = TNetSwitches{}; }

    // As a fixture member it outlives the TNet objects, which are locals of the test bodies and
    // are destroyed first.
    NetFakeNetwork fake;
};
} // namespace

TEST_F(TNetTest, OffersOneTcpIpConnectionNoIpxAndNoModems)
{
    TNet net(kApp, Record);
    ASSERT_EQ(net.GetConnections().Count(), 1);
    auto* c = static_cast<NetConnection*>(net.GetConnections().Head()->pItem);
    EXPECT_EQ(c->type, NETCONNECTION_TCPIP);
    EXPECT_STREQ(c->name.GetText(), TNET_TCPIP_NAME);
    EXPECT_FALSE(net.IsIPXInstalled());
    EXPECT_EQ(TNet::GetModemCount(), 0);
    // Nine names are offered, 0 to 8. The count stops at the maximum, name 7 is the last one kept,
    // and asking for index 8 gives an empty string instead of failing.
    for (int i = 0; i < 9; ++i)
        TNet::AddModem(("modem " + std::to_string(i)).c_str());
    EXPECT_EQ(TNet::GetModemCount(), TNET_MAX_MODEMS);
    EXPECT_STREQ(TNet::GetModemName(7), "modem 7");
    EXPECT_STREQ(TNet::GetModemName(8), "");
}

TEST_F(TNetTest, InitializeConnectionTriesThreeTimes)
{
    struct Case
    {
        int failures;
        bool ok;
        size_t tries;
    } cases[] = {{0, true, 1}, {2, true, 3}, {3, false, 3}};
    // The failures are used up one per try: with two, the third try succeeds; with three, the
    // tries run out and the call answers false.
    for (const Case& c : cases)
    {
        TNet net(kApp, Record);
        // Clears the records of earlier cases, so the count and the first record below belong to
        // this case alone.
        fake.ClearRecords();
        fake.FailNext(NetFakeCall::Initialize, NetResult::Failed, c.failures);
        EXPECT_EQ(net.InitializeConnection(NetAddress{"127.0.0.1", 5000}), c.ok) << c.failures;
        EXPECT_EQ(fake.Count(NetFakeCall::Initialize), c.tries) << c.failures;
        EXPECT_EQ(fake.Find(NetFakeCall::Initialize)[0].text, "127.0.0.1:5000");
        fake.ClearFailures();
    }
}

TEST_F(TNetTest, EnumerationMergesEachAnswerByInstance)
{
    TNet net(kApp, Record);
    ASSERT_TRUE(net.InitializeConnection(NetAddress{}));
    fake.AddSession(MakeSession(1, "a", 1));
    fake.AddSession(MakeSession(2, "b", 2));
    net.StartEnumeratingSessions();
    // Reading the flag also clears it, which is why the second call in a row answers false. Each
    // step below relies on this to see only its own change.
    EXPECT_TRUE(net.SessionListIsDirty()); // the list was emptied
    EXPECT_FALSE(net.SessionListIsDirty());
    // The steps run in order on one TNet and each starts from the list the one before left, so
    // they cannot be reordered or run singly.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool dirty;
        std::vector<std::string> listed;
    } steps[] = {
        {"first answer", [] {}, true, {"a/1", "b/2"}},
        {"the same answer", [] {}, false, {"a/1", "b/2"}},
        {"a player joins b", [&] { fake.SetSessionPlayers(NetGuid{{2, 2, 2, 2}}, 3); }, true, {"a/1", "b/3"}},
        // One lost answer, or one asked too late to be answered, does not take a session off.
        {"a stops answering", [&] { fake.RemoveSession(NetGuid{{1, 1, 1, 1}}); }, false, {"a/1", "b/3"}},
        {"a is silent again", [] {}, false, {"a/1", "b/3"}},
        {"a is silent a third time: gone", [] {}, true, {"b/3"}},
        {"c is new", [&] { fake.AddSession(MakeSession(3, "c", 1)); }, true, {"b/3", "c/1"}},
    };
    for (const Step& s : steps)
    {
        s.change();
        net.EnumSessionsNow();
        EXPECT_EQ(net.SessionListIsDirty(), s.dirty) << s.what;
        EXPECT_EQ(ListedNames(net), s.listed) << s.what;
    }
    // A request that fails leaves the list as it is: the round after it merges nothing, so c, gone
    // at once, is still listed after three more rounds and off after the fourth.
    fake.FailNext(NetFakeCall::RequestSessions, NetResult::Failed);
    net.EnumSessionsNow();
    // Removed only after the failed request, so the count of silent rounds starts late: the first
    // round adds nothing, the next two make two silent answers, and the fourth makes the third,
    // which takes c off.
    fake.RemoveSession(NetGuid{{3, 3, 3, 3}});
    for (int round = 0; round < 3; ++round)
        net.EnumSessionsNow();
    EXPECT_EQ(ListedNames(net), (std::vector<std::string>{"b/3", "c/1"}));
    net.EnumSessionsNow();
    EXPECT_EQ(ListedNames(net), (std::vector<std::string>{"b/3"}));
    // Nothing is asked while a session is open.
    ASSERT_TRUE(net.HostSession(0xA040, "mine", 4, 0));
    // The count runs over the whole test, so the check compares with the value just before the
    // call. The test has not stopped enumeration itself; the open session is what holds the
    // request back.
    size_t asked = fake.Count(NetFakeCall::RequestSessions);
    net.EnumSessionsNow();
    EXPECT_EQ(fake.Count(NetFakeCall::RequestSessions), asked);
}

TEST_F(TNetTest, UpdateAsksAgainOnlyAfterHalfASecond)
{
    TNet net(kApp, Record);
    ASSERT_TRUE(net.InitializeConnection(NetAddress{}));
    net.StartEnumeratingSessions();
    net.Update();
    // Starting and the first update together make one request, not two.
    EXPECT_EQ(fake.Count(NetFakeCall::RequestSessions), 1u);
    // Real time is waited for, with 100 ms to spare over the half second. The same wait after
    // StopEnumeratingSessions shows that the silence comes from the stop and not from the
    // interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    net.Update();
    EXPECT_EQ(fake.Count(NetFakeCall::RequestSessions), 2u);
    net.StopEnumeratingSessions();
    EXPECT_FALSE(net.IsEnumerating());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    net.Update();
    EXPECT_EQ(fake.Count(NetFakeCall::RequestSessions), 2u);
}

TEST_F(TNetTest, HostJoinAndPlayersPassThrough)
{
    TNet net(kApp, Record);
    ASSERT_TRUE(net.InitializeConnection(NetAddress{}));
    // The scripted failure is used up by one call, so the same HostSession succeeds the second
    // time. In between, the object must be neither host nor in a session.
    fake.FailNext(NetFakeCall::Host, NetResult::Failed);
    EXPECT_FALSE(net.HostSession(0xB040, "demo (BKN Net Version 1.1)", 8, 1));
    EXPECT_FALSE(net.IsSessionOpen());
    EXPECT_FALSE(net.IsHost());
    ASSERT_TRUE(net.HostSession(0xB040, "demo (BKN Net Version 1.1)", 8, 1));
    EXPECT_TRUE(net.IsHost());
    EXPECT_TRUE(net.IsSessionOpen());
    EXPECT_EQ(net.GetMaxPlayers(), 8);
    NetFakeRecord host = fake.Find(NetFakeCall::Host).back();
    EXPECT_EQ(host.flags, 0xB040u);
    // In a Host record the field named to carries the player limit, not a receiver.
    EXPECT_EQ(host.to, 8u);
    EXPECT_EQ(host.text, "demo (BKN Net Version 1.1)");
    EXPECT_EQ(net.CreatePlayer("server", NET_PLAYER_SERVER), NET_DPID_HOST);

    TNet client(kApp, Record);
    ASSERT_TRUE(client.InitializeConnection(NetAddress{}));
    NetSessionDesc s = MakeSession(1, "demo", 1);
    fake.FailNext(NetFakeCall::Join, NetResult::Refused);
    EXPECT_FALSE(client.JoinSession(&s));
    EXPECT_FALSE(client.IsSessionOpen());
    EXPECT_FALSE(client.JoinSession(nullptr));
    // Set before the join, so that the player created afterwards gets id 7 rather than the host's
    // id.
    fake.SetClientDpid(7);
    ASSERT_TRUE(client.JoinSession(&s));
    EXPECT_FALSE(client.IsHost());
    EXPECT_EQ(client.CreatePlayer("me", 0), 7u);
}

TEST_F(TNetTest, SendsAnswerTheLayersResult)
{
    TNet net(kApp, Record);
    ASSERT_TRUE(net.InitializeConnection(NetAddress{}));
    ASSERT_TRUE(net.HostSession(0xA040, "s", 4, 0));
    uint8_t bytes[3] = {1, 2, 3};
    struct Case
    {
        // Pending counts as sent just as Ok does, since the layer has accepted the message and
        // finishes later. The other results here make both Send and SendChatMessage answer false.
        NetResult layer;
        bool sent;
    } cases[] = {{NetResult::Pending, true}, {NetResult::Ok, true}, {NetResult::NoPlayer, false},
                 {NetResult::TooBig, false}, {NetResult::Failed, false}};
    for (const Case& c : cases)
    {
        fake.FailNext(NetFakeCall::Send, c.layer);
        EXPECT_EQ(net.Send(1, 2, bytes, 3, NET_SEND_GUARANTEED), c.sent) << net_ResultName(c.layer);
        fake.FailNext(NetFakeCall::SendChat, c.layer);
        EXPECT_EQ(net.SendChatMessage(1, 0, "hi"), c.sent) << net_ResultName(c.layer);
    }
    NetFakeRecord last = fake.Find(NetFakeCall::Send).back();
    EXPECT_EQ(last.data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(last.to, 2u);
    EXPECT_EQ(last.flags, NET_SEND_GUARANTEED);

    fake.SetSendQueue(21, 900);
    // Nothing calls Update in this test, so the message stays queued and the receive query finds
    // one message of two bytes.
    fake.Arrive(2, 1, {1, 2});
    uint32_t messages = 0, bytesQueued = 0;
    EXPECT_TRUE(net.GetMessageQueue(1, 2, NET_QUEUE_SEND, &messages, &bytesQueued));
    EXPECT_EQ(messages, 21u);
    EXPECT_EQ(bytesQueued, 900u);
    EXPECT_TRUE(net.GetMessageQueue(1, 2, NET_QUEUE_RECEIVE, &messages, &bytesQueued));
    EXPECT_EQ(messages, 1u);
    EXPECT_EQ(bytesQueued, 2u);
    fake.FailNext(NetFakeCall::GetQueue, NetResult::Failed);
    EXPECT_FALSE(net.GetMessageQueue(1, 2, NET_QUEUE_SEND, &messages, &bytesQueued));
    // The variable still held 1 from the receive query, so 0 here shows that a failed query clears
    // the output instead of leaving the old value.
    EXPECT_EQ(messages, 0u);
}

TEST_F(TNetTest, DropPacketsLosesSomeGuaranteedSendsAndAnswersThemSent)
{
    TNet net(kApp, Record);
    ASSERT_TRUE(net.InitializeConnection(NetAddress{}));
    ASSERT_TRUE(net.HostSession(0xA040, "s", 4, 0));
    g_TNetSwitches.bDropPackets = true;
    // A fixed seed makes the run repeat the same losses with the same C library.
    std::srand(1);
    uint8_t byte = 0;
    const int kSends = 600;
    for (uint32_t flags : {0u, NET_SEND_GUARANTEED})
    {
        // Both the records and the drop counter start afresh for each kind of send, because the
        // sum below must come to the 600 sends of this pass: each one either reached the layer or
        // was counted as dropped. Send answers true in both cases.
        fake.ClearRecords();
        g_TNetSwitches.nDroppedPackets = 0;
        for (int i = 0; i < kSends; ++i)
            ASSERT_TRUE(net.Send(1, 0, &byte, 1, flags));
        int left = static_cast<int>(fake.Count(NetFakeCall::Send));
        EXPECT_EQ(left + g_TNetSwitches.nDroppedPackets, kSends) << flags;
        if (flags == 0)
        {
            EXPECT_EQ(g_TNetSwitches.nDroppedPackets, 0);
        }
        else
        {
            // One in six, give or take what a fixed seed gives.
            EXPECT_GT(g_TNetSwitches.nDroppedPackets, kSends / 12);
            // Of 600 sends about 100 should be lost; the bounds accept 51 to 199.
            EXPECT_LT(g_TNetSwitches.nDroppedPackets, kSends / 3);
        }
    }
}

TEST_F(TNetTest, UpdateHandsMessagesToTheCallback)
{
    TNet net(kApp, Record);
    ASSERT_TRUE(net.InitializeConnection(NetAddress{}));
    ASSERT_TRUE(net.HostSession(0xA040, "s", 4, 0));
    fake.Arrive(2, 1, {41, 0, 0});
    fake.ArriveCreate(3, "carl");
    fake.ArriveCreate(4, "group", 2);  // groups are not players
    fake.ArriveDestroy(5, 2);
    fake.ArriveDestroy(3);
    fake.ArriveChat(3, 0, "gg");
    fake.LoseSession();
    net.Update();
    // Seven events were scripted, but the creation and the destruction of a group give no call,
    // which leaves five. The assertion stops the test before the indexing below could run past the
    // end.
    ASSERT_EQ(g_Calls.size(), 5u);
    EXPECT_EQ(g_Calls[0].from, 2u);
    EXPECT_EQ(g_Calls[0].to, 1u);
    EXPECT_EQ(g_Calls[0].data, (std::vector<uint8_t>{41, 0, 0}));
    EXPECT_EQ(g_Calls[0].extra, 0);
    struct Expect
    {
        uint8_t kind;
        // A value of -1 means extra is not compared: for chat it is a pointer, and its text is
        // checked through g_Calls[3] instead.
        intptr_t extra;
    } system[] = {{NET_SYS_CREATE_PLAYER, 3}, {NET_SYS_DESTROY_PLAYER, 3}, {NET_SYS_CHAT & 0xFF, -1},
                  {NET_SYS_SESSION_LOST, 0}};
    for (size_t i = 0; i < 4; ++i)
    {
        // Call 0 is the player message, so the system messages start at index 1.
        const Call& c = g_Calls[i + 1];
        EXPECT_EQ(c.from, 0u) << i;
        ASSERT_GE(c.data.size(), 4u) << i;
        EXPECT_EQ(c.data[0], system[i].kind) << i;
        if (system[i].extra >= 0)
        {
            EXPECT_EQ(c.extra, system[i].extra) << i;
        }
    }
    EXPECT_EQ(g_Calls[3].chat, "gg");

    // At most 200 messages an update; the rest wait for the next.
    g_Calls.clear();
    // Each message carries its own number, 0 to 249, so the last byte shows that the order was
    // kept across the two updates: 200 calls come first, then the 50 left over.
    for (int i = 0; i < 250; ++i)
        fake.Arrive(2, 1, {static_cast<uint8_t>(i)});
    net.Update();
    EXPECT_EQ(g_Calls.size(), 200u);
    net.Update();
    EXPECT_EQ(g_Calls.size(), 250u);
    EXPECT_EQ(g_Calls.back().data, std::vector<uint8_t>{249});
}
