// The scripted network back end that the node tests stand on.
#include <gtest/gtest.h>

#include "platform/net/NetFake.h"

TEST(NetFakeTest, TransportsShareTheScriptAndFollowTheSession)
{
    NetFakeNetwork fake;
    std::unique_ptr<NetTransport> net = net_CreateTransport();
    ASSERT_STREQ(net->GetName(), "fake");
    NetMessage m;
    EXPECT_EQ(net->Receive(m), NetResult::NoSession);
    EXPECT_EQ(net->Send(1, 0, "x", 1, 0), NetResult::NoSession);
    NetSessionDesc desc;
    desc.name = "s";
    ASSERT_TRUE(net->Host(desc));
    EXPECT_TRUE(fake.IsHost());
    EXPECT_EQ(net->CreatePlayer("host", NET_PLAYER_SERVER), NET_DPID_HOST);
    EXPECT_EQ(net->Receive(m), NetResult::NoMessages);

    // A dropped player comes back as its destroy notice; scripted arrivals keep their order.
    EXPECT_TRUE(net->DropPlayer(4));
    fake.Arrive(2, 1, {7});
    ASSERT_EQ(net->Receive(m), NetResult::Ok);
    EXPECT_EQ(m.from, 0u);
    EXPECT_EQ(m.system.kind, NET_SYS_DESTROY_PLAYER);
    EXPECT_EQ(m.system.dpid, 4u);
    ASSERT_EQ(net->Receive(m), NetResult::Ok);
    EXPECT_EQ(m.from, 2u);
    EXPECT_EQ(m.data, std::vector<uint8_t>{7});

    // The host's filter, asked as the host would ask it.
    EXPECT_TRUE(fake.Forwards(2, 0, {9}));
    net->SetForwardFilter([](uint32_t, uint32_t, const uint8_t* data, size_t size) { return size == 1 && data[0] == 3; });
    EXPECT_FALSE(fake.Forwards(2, 0, {9}));
    EXPECT_TRUE(fake.Forwards(2, 0, {3}));

    // Scripted failures answer instead of the call; oversized sends are refused.
    fake.FailNext(NetFakeCall::Send, NetResult::Failed);
    EXPECT_EQ(net->Send(1, 2, "x", 1, 0), NetResult::Failed);
    std::vector<uint8_t> big(NET_MAX_MESSAGE + 1);
    EXPECT_EQ(net->Send(1, 2, big.data(), big.size(), 0), NetResult::TooBig);
    fake.FailNext(NetFakeCall::Receive, NetResult::Failed);
    EXPECT_EQ(net->Receive(m), NetResult::Failed);

    // Close ends the session and forgets what was waiting.
    fake.Arrive(2, 1, {8});
    net->Close();
    EXPECT_FALSE(fake.SessionOpen());
    EXPECT_EQ(net->Receive(m), NetResult::NoSession);
    EXPECT_TRUE(fake.Forwards(2, 0, {9}));
    EXPECT_EQ(fake.Count(NetFakeCall::Close), 1u);
    EXPECT_NE(fake.Log().find("Send from=1 to=2 flags=0 size=1 -> Failed"), std::string::npos) << fake.Log();
}

TEST(NetFakeTest, GoneItPutsTheRealBackEndBack)
{
    {
        NetFakeNetwork fake;
        EXPECT_STREQ(net_CreateTransport()->GetName(), "fake");
    }
    EXPECT_STREQ(net_CreateTransport()->GetName(), "enet");
}
