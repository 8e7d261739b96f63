// The per-player network record: the distance-weighted rate model, the peer sender's intervals and
// far marks under a data-rate limit, state reports, latency, received rates, relay timers, and the
// spawn of a car whose name nobody knows.
#include <gtest/gtest.h>

#include <cmath>

#include "Network/PacketRecords.h"
#include "rules/PowerupManager.h"
#include "tests/network/ClientFixture.h"
#include "vehicles/NetCarDriver.h"

using namespace clienttest;

namespace
{
// One row of the rate table. The distance and both falloffs go in, and the other fields are what
// is expected at successive stages: the raw interval, the same raised to at least one frame, that
// raised again by net_FloorInterval, and whether the floored interval exceeds the far mark.
struct RateCase
{
    float distance;
    float falloffA;
    float falloffB;
    float interval;     // DistanceInterval
    float sumInterval;  // what the rate sum takes (at least one frame)
    float sent;         // the peer sender's final interval
    bool far;
};

TEST(NetPlayerRates, DistanceIntervalsAndWhatThePeerSenderMakesOfThem)
{
    // The raw interval is distance x larger falloff x 0.002, capped at 0.5. For 50 apart with
    // falloffs 0.5 and 2.0 that is 50 x 2.0 x 0.002 = 0.2. The order of the two falloffs must not
    // matter, so the larger stands first in one row and second in another.
    const RateCase cases[] = {
        {100.0f, 1.0f, 1.0f, 0.2f, 0.2f, 0.2f, true},        // 100 x 0.002
        {1000.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, true},       // 2.0 capped
        {10.0f, 1.0f, 1.0f, 0.02f, 0.04f, 0.07f, false},     // raised to a frame, then the floor
        {50.0f, 0.5f, 2.0f, 0.2f, 0.2f, 0.2f, true},         // the larger falloff counts
        {35.0f, 1.0f, 0.0f, 0.07f, 0.07f, 0.07f, false},
        {100.0f, 0.0f, 0.0f, 0.0f, 0.04f, 0.07f, false},     // no falloff: every frame the floor allows
    };
    for (const RateCase& c : cases)
    {
        NetPlayer a(10, nullptr, true), b(11, nullptr, true);
        a.m_fDataRateFalloff = c.falloffA;
        b.m_fDataRateFalloff = c.falloffB;
        const float interval = DistanceInterval(&a, &b, c.distance);
        EXPECT_NEAR(interval, c.interval, 1e-5f) << c.distance;
        EXPECT_NEAR(std::max(interval, NETPLAYER_MIN_INTERVAL), c.sumInterval, 1e-5f) << c.distance;
        // The frame minimum is applied before the floor. At distance 10 the raw 0.02 becomes 0.04
        // for the rate sum and 0.07 for the sender, so the sum can count a peer at a shorter
        // interval than it is sent at.
        EXPECT_NEAR(net_FloorInterval(std::max(interval, NETPLAYER_MIN_INTERVAL)), c.sent, 1e-5f) << c.distance;
        EXPECT_EQ(net_FloorInterval(interval) > NETPLAYER_FAR_INTERVAL, c.far) << c.distance;
    }
    NetPlayer only(12, nullptr, true);
    only.m_fDataRateFalloff = 2.0f;
    EXPECT_NEAR(DistanceInterval(&only, nullptr, 10.0f), 0.04f, 1e-6f) << "one record: its falloff alone";
    EXPECT_EQ(DistanceInterval(nullptr, nullptr, 10.0f), 0.0f);
}

TEST(NetPlayerRates, BytesPerSecondCountsFarStatesAsTheSmallerForm)
{
    // The byte count per state changes with the interval: 68 / 0.04 = 1700 for the full form, but
    // 41 / 0.2 = 205 and 41 / 0.5 = 82 for the far form. In this table the change falls between
    // 0.13 and 0.2.
    const struct
    {
        float interval;
        float bytes;
    } cases[] = {{0.04f, 1700.0f}, {0.13f, 68.0f / 0.13f}, {0.2f, 205.0f}, {0.5f, 82.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(BytesPerSecond(c.interval), c.bytes, 0.01f) << c.interval;
}

TEST(NetPlayerRates, ReceivedRatesThatWouldDivideOrAreNoNumberAreRefused)
{
    NetPlayer p(10, nullptr, true);
    // A rate of -1 is accepted as a special value, while 0 and 99 are refused and 100 is accepted.
    // The falloff is checked as well: 11, -1 and NaN are refused even beside a good rate of 500.
    const struct
    {
        float falloff;
        float rate;
        bool taken;
    } cases[] = {
        {1.0f, -1.0f, true},  {2.0f, 100.0f, true},     {0.5f, 3000.0f, true}, {1.0f, 0.0f, false},
        {1.0f, 99.0f, false}, {1.0f, NAN, false},       {NAN, 500.0f, false},  {11.0f, 500.0f, false},
        {-1.0f, 500.0f, false}, {1.0f, INFINITY, false},
    };
    for (const auto& c : cases)
    {
        // 7 and 777 appear in no row, so a refused pair shows that both fields were left alone,
        // even when only one of the two values was bad.
        p.m_fDataRateFalloff = 7.0f;
        p.m_fMaxDataRate = 777.0f;
        EXPECT_EQ(p.SetDataRates(c.falloff, c.rate), c.taken) << c.falloff << " " << c.rate;
        EXPECT_EQ(p.m_fDataRateFalloff, c.taken ? c.falloff : 7.0f);
        EXPECT_EQ(p.m_fMaxDataRate, c.taken ? c.rate : 777.0f);
    }
}

TEST(NetPlayerRates, LatencyIsSmoothedAndAnEchoedTimeOutsideFiveSecondsIsClamped)
{
    NetPlayer p(10, nullptr, true);
    p.UpdateLatency(9.8f, 10.0f);  // 0.2 s round trip: 0.1 one way, a tenth of it taken
    EXPECT_NEAR(p.m_fLatency, 0.01f, 1e-5f);
    // The second sample moves the average a tenth of the remaining way: 0.01 + (0.1 - 0.01) x 0.1
    // = 0.019.
    p.UpdateLatency(9.8f, 10.0f);
    EXPECT_NEAR(p.m_fLatency, 0.019f, 1e-5f);
    NetPlayer future(11, nullptr, true);
    future.UpdateLatency(50.0f, 10.0f);
    EXPECT_EQ(future.m_fLatency, 0.0f) << "a time from the future is no negative trip";
    NetPlayer ancient(12, nullptr, true);
    // The huge trip is cut to 5 s, which is 2.5 s one way, and a tenth of that gives 0.25.
    ancient.UpdateLatency(-1e9f, 10.0f);
    EXPECT_NEAR(ancient.m_fLatency, 0.25f, 1e-5f) << "at most five seconds";
}

TEST(NetPlayerRelay, OneTimerPerReceiverFromAPoolThatGrowsAndTakesExpiredTimersBack)
{
    NetPlayer p(10, nullptr, true);
    PlayerInfo receivers[NETPLAYER_RELAY_FIRST_BLOCK + 3];
    std::vector<NetRelayItem*> items;
    for (PlayerInfo& r : receivers)
        items.push_back(p.FindOrAddRelay(&r));
    EXPECT_EQ(p.GetRelayCount(), NETPLAYER_RELAY_FIRST_BLOCK + 3) << "the pool grew past its first block";
    // These pointers were collected while the pool was still growing, so finding the same ones
    // again also shows that growth does not move timers already handed out.
    for (size_t i = 0; i < items.size(); ++i)
    {
        ASSERT_NE(items[i], nullptr);
        EXPECT_EQ(p.FindOrAddRelay(&receivers[i]), items[i]) << "the same receiver finds its own timer";
    }
    // With the clock at 100, the timers set to 80 and 85 are 20 and 15 seconds old and count as
    // stale, while the rest have age 0. Three calls follow for two stale timers, so the last one
    // must remove nothing.
    for (NetRelayItem* item : items)
        item->time = 100.0f;
    items[4]->time = 80.0f;
    items[9]->time = 85.0f;
    p.ExpireOneRelay(100.0f);
    EXPECT_EQ(p.GetRelayCount(), NETPLAYER_RELAY_FIRST_BLOCK + 2) << "one a call";
    p.ExpireOneRelay(100.0f);
    p.ExpireOneRelay(100.0f);
    EXPECT_EQ(p.GetRelayCount(), NETPLAYER_RELAY_FIRST_BLOCK + 1) << "only the two stale timers go";
    // The timer of this receiver has expired, so the lookup has to add one. Its time must be 0 and
    // not the 80 left from its earlier use.
    NetRelayItem* again = p.FindOrAddRelay(&receivers[4]);
    EXPECT_EQ(again->time, 0.0f) << "a new timer starts at 0";
}

// Puts the local player and remote players on the road without going through SpawnPlayer. The
// helpers attach a fixture car and move the record from the connected list to the active list,
// which is the same move the spawn test expects of SpawnPlayer.
class NetPlayerTest : public ClientFixture
{
protected:
    // A remote player spawned with a car at x along the road.
    PlayerInfo* Driving(uint32_t dpid, const char* name, float x)
    {
        PlayerInfo* player = Known(dpid, name);
        EXPECT_NE(player, nullptr);
        m_pClient->m_ConnectedList.Remove(player);
        g_pBleakDB->m_Players.Append(player);
        player->m_pVehicle = m_Drivers.Target(Vec3{x, 0.0f, 0.0f});
        return player;
    }
    void LocalCarAt(float x)
    {
        m_pLocal->m_pVehicle = m_Drivers.Player(Vec3{x, 0.0f, 0.0f});
        m_pClient->m_ConnectedList.Remove(m_pLocal);
        g_pBleakDB->m_Players.Append(m_pLocal);
    }
    void TearDown() override
    {
        // The drivers are the fixture's, not the records'.
        for (void* p : g_pBleakDB->m_Players)
            static_cast<PlayerInfo*>(p)->m_pVehicle = nullptr;
        // This comes last because the loop above still needs g_pBleakDB and its player list.
        ClientFixture::TearDown();
    }
    // Receiver and flag byte of each car state recorded since the last ClearRecords. The flags sit
    // four bytes past the packet header.
    std::vector<std::pair<uint32_t, uint8_t>> CarStatesSent() const
    {
        std::vector<std::pair<uint32_t, uint8_t>> out;
        for (const NetFakeRecord& r : Sent(NETMSG_CAR_STATE))
            out.emplace_back(r.to, r.data[PACKET_HEADER_SIZE + 4]);
        return out;
    }
};

TEST_F(NetPlayerTest, ARateLimitScalesEveryPeerIntervalAndANegativeOneScalesNothing)
{
    LocalCarAt(0.0f);
    // 34 apart: 0.068 s each, 1000 bytes a second each, 2000 together.
    PlayerInfo* ann = Driving(ANN, "Ann", 34.0f);
    PlayerInfo* bob = Driving(BOB, "Bob", -34.0f);
    // Under a limit of 1000 the sum of 2000 is twice too high, so 0.068 doubles to 0.136 and both
    // states go out as far. The scale acts on the unfloored interval, since doubling 0.07 would
    // give 0.14. With -1 or 4000 nothing is scaled and 0.068 is only raised to the floor of 0.07.
    const struct
    {
        float maxRate;
        float interval;
        bool far;
    } cases[] = {{1000.0f, 0.136f, true}, {-1.0f, 0.07f, false}, {4000.0f, 0.07f, false}};
    for (const auto& c : cases)
    {
        g_pBleakDB->m_pOptions->m_fNetMaxDataRate = c.maxRate;
        // Resetting the send times makes both peers due again, so the interval left by the
        // previous row cannot hold a packet back.
        ann->m_pNetPlayer->m_fLastSendTime = bob->m_pNetPlayer->m_fLastSendTime = 0.0f;
        m_Net.ClearRecords();
        m_pLocal->m_pNetPlayer->SendLocalCarStatePeers(m_pClient);
        EXPECT_NEAR(ann->m_pNetPlayer->m_fSendInterval, c.interval, 1e-4f) << c.maxRate;
        EXPECT_NEAR(bob->m_pNetPlayer->m_fSendInterval, c.interval, 1e-4f) << c.maxRate;
        const auto sent = CarStatesSent();
        ASSERT_EQ(sent.size(), 2u) << c.maxRate;
        for (const auto& [to, flags] : sent)
        {
            EXPECT_TRUE(to == ANN || to == BOB);
            EXPECT_EQ((flags & CARSTATE_FAR) != 0, c.far) << c.maxRate << " to " << to;
        }
    }
}

TEST_F(NetPlayerTest, EachPeerGetsTheLocalCarOnlyOnceItsIntervalHasPassed)
{
    LocalCarAt(0.0f);
    Driving(ANN, "Ann", 10.0f);    // near: 0.07
    Driving(BOB, "Bob", 1000.0f);  // far: 0.5
    // Time counts from the last actual send to that peer. Ann gets one at 100.08, so at 100.12
    // only 0.04 has passed and she waits until 100.16. Bob's 0.5 has run out at 100.51. The steps
    // share this state and must stay in ascending order.
    const struct
    {
        float time;
        std::vector<uint32_t> to;
    } steps[] = {
        {100.0f, {ANN, BOB}}, {100.05f, {}}, {100.08f, {ANN}}, {100.12f, {}}, {100.16f, {ANN}}, {100.51f, {ANN, BOB}},
    };
    for (const auto& s : steps)
    {
        SetTime(s.time);
        // Clearing at each step means the guaranteed-flag check after the loop sees only the
        // packets of the last step, one each to Ann and Bob.
        m_Net.ClearRecords();
        m_pLocal->m_pNetPlayer->SendLocalCarStatePeers(m_pClient);
        std::vector<uint32_t> to;
        for (const auto& [dpid, flags] : CarStatesSent())
            to.push_back(dpid);
        EXPECT_EQ(to, s.to) << s.time;
    }
    for (const NetFakeRecord& r : Sent(NETMSG_CAR_STATE))
        EXPECT_EQ(r.flags & NET_SEND_GUARANTEED, 0u) << "car states are never guaranteed";
}

TEST_F(NetPlayerTest, SettingTheSameStateTwiceReportsItOnce)
{
    // Drops whatever was recorded before, so the count of two below covers only these SetState
    // calls. The return value tells whether the state changed, and only a change sends a packet to
    // the server.
    m_Net.ClearRecords();
    NetPlayer* net = m_pLocal->m_pNetPlayer;
    EXPECT_TRUE(net->SetState(1));
    EXPECT_FALSE(net->SetState(1));
    EXPECT_TRUE(net->SetState(0));
    const auto sent = Sent(NETMSG_PLAYER_STATE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].to, SERVER);
    EXPECT_EQ(sent[0].data[PACKET_HEADER_SIZE + 4], 1);
    EXPECT_EQ(sent[1].data[PACKET_HEADER_SIZE + 4], 0);
}

TEST_F(NetPlayerTest, SpawningAPlayerWhoseCarNobodyKnowsLoadsTheDefaultCar)
{
    m_Drivers.Start();
    PlayerInfo* ann = Known(ANN, "Ann");
    ASSERT_NE(ann, nullptr);
    ann->m_CarName = "Moth";
    // With no car info on the record and a name that matches no car, the spawn falls back to the
    // default. It then overwrites both fields, so the record names the car really loaded.
    ann->m_pCarInfo = nullptr;
    m_pClient->SpawnPlayer(ann, Vec3{5.0f, 1.0f, 2.0f}, Quat{0.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_NE(ann->m_pVehicle, nullptr);
    EXPECT_NE(dynamic_cast<NetCarDriver*>(ann->m_pVehicle), nullptr);
    EXPECT_EQ(ann->m_pCarInfo, g_pBleakDB->m_pDefaultCar);
    EXPECT_STREQ(ann->m_CarName.c_str(), "DemoCar");
    EXPECT_TRUE(g_pBleakDB->m_Players.Contains(ann)) << "spawned: in the active list";
    EXPECT_FALSE(m_pClient->m_ConnectedList.Contains(ann));
    EXPECT_EQ(net_NetworkCar(0), ann->m_pVehicle) << "another's car is a network car";
    EXPECT_NEAR(ann->m_pVehicle->m_Car.m_pBody->m_pose.pos.x, 5.0f, 1e-4f);
    EXPECT_EQ(ann->m_pNetPlayer->m_SpawnPosition.x, 5.0f);
    EXPECT_TRUE(Logged("LoadCar: 'Ann' (0x00000003) don't have car called 'Moth'  - loading default car instead"));
    EXPECT_TRUE(Logged("Spawn: 'Ann' (0x00000003) spawned at 5,1,2"));

    m_pClient->DestroyPlayer(ANN);
    EXPECT_EQ(net_NetworkCarCount(), 0) << "its car leaves the list with it";
}
}  // namespace

namespace
{
TEST_F(NetPlayerTest, TheLocalSpawnEndsEveryLastingEffectAndEmptiesWhatIsHeld)
{
    m_Drivers.Start();
    PowerupManager manager{PowerupManager::EmptyTag{}};
    // The manager is declared before this guard, so it is destroyed after it and outlives the
    // guard that was given its address.
    ScopedGlobal<PowerupManager*> useManager(kzGame::s_pPowerups, &manager);
    manager.Timers().Append(new PowerupEffectTimer{30, 5.0f, m_pLocal, 5});
    manager.AddHeldItem(40, 3.0f);
    // At least one held slot must be filled here, or the emptiness checks after the spawn would
    // pass without proving anything.
    ASSERT_FALSE(manager.Held1().IsEmpty() && manager.Held2().IsEmpty());
    // 99 differs from the spawn's x of -7, so the later check can only pass if the spawn rewrites
    // the value.
    g_pBleakDB->m_PrevTestPosition[0] = 99.0f;

    m_pClient->SpawnPlayer(m_pLocal, Vec3{-7.0f, 1.0f, 3.0f}, Quat{0.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_NE(m_pLocal->m_pVehicle, nullptr) << "the local player's car is loaded at its first spawn";
    EXPECT_TRUE(manager.Timers().IsEmpty());
    EXPECT_TRUE(manager.Held1().IsEmpty());
    EXPECT_TRUE(manager.Held2().IsEmpty());
    EXPECT_EQ(g_pBleakDB->m_PrevTestPosition[0], -7.0f) << "the checkpoint test starts at the spawn";
    EXPECT_EQ(net_NetworkCarCount(), 0) << "the local car is no network car";
    EXPECT_TRUE(g_pBleakDB->m_Players.Contains(m_pLocal));
    // This car was loaded by SpawnPlayer and is not one of the fixture's drivers. TearDown only
    // clears the pointers, so the test deletes the car itself and then nulls the pointer so that
    // no stale address is left on the record.
    delete m_pLocal->m_pVehicle;
    m_pLocal->m_pVehicle = nullptr;
}
}  // namespace
