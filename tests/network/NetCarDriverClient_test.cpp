// The network car driver of a client's own car on the scripted network: its wasting reported to the
// server with the player whose car did it (or as a plain request), its delayed recovery announced,
// and a spawn that starts its interpolator afresh at the spawn pose.
#include <gtest/gtest.h>

#include "Network/PacketRecords.h"
#include "tests/network/ClientFixture.h"
#include "vehicles/NetCarDriver.h"

using namespace clienttest;

namespace
{
class NetCarDriverClientTest : public ClientFixture
{
protected:
    void TearDown() override
    {
        // The own car, spawned by the server's word, goes before the world it is in.
        delete m_pLocal->m_pVehicle;
        m_pLocal->m_pVehicle = nullptr;
        ClientFixture::TearDown();
    }
    // The local player spawned by the server: its car is a network car driver of this machine.
    NetCarDriver* SpawnLocal(float x, float y, float z)
    {
        m_Drivers.Start();
        FromServer(Bytes(NETMSG_SPAWN_PLAYER).U32(LOCAL).Pose(x, y, z).Data());
        auto* driver = dynamic_cast<NetCarDriver*>(m_pLocal->m_pVehicle);
        EXPECT_NE(driver, nullptr);
        if (driver != nullptr)
            EXPECT_EQ(driver->m_bLocalCar, 1);
        return driver;
    }
};

TEST_F(NetCarDriverClientTest, TheOwnWastingGoesToTheServerWithThePlayerWhoseCarDidIt)
{
    PlayerInfo* ann = Known(ANN, "Ann");
    NetCarDriver* driver = SpawnLocal(1.0f, 2.0f, 3.0f);
    ASSERT_NE(driver, nullptr);
    // Ann's own state puts her car in play.
    m_pClient->SetInGame(true);
    const auto state = Bytes(NETMSG_CAR_STATE).U32(ANN).U8(CARSTATE_FAR).Pose(9.0f, 1.0f, 0.0f).F32(1000.0f).U32(7)
                           .Data();
    m_pClient->HandleMessage(ANN, LOCAL, state.data(), uint32_t(state.size()), 0);
    ASSERT_NE(ann->m_pVehicle, nullptr);
    ASSERT_TRUE(g_pBleakDB->m_Players.Contains(ann));
    CarDriver* stranger = m_Drivers.Target();
    const struct
    {
        const char* what;
        CarDriver* source;
        uint8_t type;
        uint32_t culprit; // for NETMSG_WASTED_BY
    } cases[] = {
        {"by Ann's car", ann->m_pVehicle, NETMSG_WASTED_BY, ANN},
        {"by nobody", nullptr, NETMSG_WASTE_REQUEST, 0},
        {"by a car no player drives", stranger, NETMSG_WASTE_REQUEST, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Net.ClearRecords();
        TCarDamage& damage = driver->m_Car.m_Damage;
        damage.m_bJustGotWasted = 1;
        damage.m_DamageSource = c.source;
        driver->NetUpdate(NET_FRAME_SECONDS);
        driver->NetUpdate(NET_FRAME_SECONDS);
        EXPECT_EQ(damage.m_bJustGotWasted, 0);
        const auto sent = Sent(c.type);
        ASSERT_EQ(sent.size(), 1u) << "reported once";
        EXPECT_EQ(sent[0].to, SERVER);
        if (c.type == NETMSG_WASTED_BY)
        {
            PacketReader r(sent[0].data.data(), uint32_t(sent[0].data.size()));
            EXPECT_EQ(r.ReadU32(), c.culprit);
        }
        EXPECT_TRUE(Sent(c.type == NETMSG_WASTED_BY ? NETMSG_WASTE_REQUEST : NETMSG_WASTED_BY).empty());
    }
}

TEST_F(NetCarDriverClientTest, TheDelayedRecoveryIsAnnouncedWhenItsCountdownEnds)
{
    NetCarDriver* driver = SpawnLocal(1.0f, 2.0f, 3.0f);
    ASSERT_NE(driver, nullptr);
    g_pNetManager->m_uRecoverDelay = 2;
    driver->RequestRecover();
    EXPECT_FLOAT_EQ(driver->m_fRecoverCountdown, 2.0f);
    m_Net.ClearRecords();
    driver->UpdateRecover(1.5f);
    EXPECT_TRUE(Sent(NETMSG_RECOVER).empty()) << "still counting";
    driver->UpdateRecover(1.0f);
    EXPECT_EQ(Sent(NETMSG_RECOVER).size(), 1u);
    EXPECT_EQ(driver->m_bPositionJmp, 1) << "the next state tells the others to place the car";
    driver->UpdateRecover(1.0f);
    EXPECT_EQ(Sent(NETMSG_RECOVER).size(), 1u) << "once";
}

TEST_F(NetCarDriverClientTest, ASpawnStartsTheInterpolatorAfreshAtTheSpawnPose)
{
    NetCarDriver* driver = SpawnLocal(1.0f, 2.0f, 3.0f);
    ASSERT_NE(driver, nullptr);
    driver->m_Interp.AddFrame(5, Vec3{40.0f, 0.0f, 0.0f}, Vec3{}, Quat{0, 0, 0, 1}, Vec3{});
    driver->m_Interp.m_bSnapPending = 0;
    driver->m_bNewState = 1;
    // Out of play again (wasted), it waits in the connected list for its respawn.
    g_pBleakDB->m_Players.Remove(m_pLocal);
    m_pClient->m_ConnectedList.Append(m_pLocal);
    FromServer(Bytes(NETMSG_SPAWN_PLAYER).U32(LOCAL).Pose(7.0f, 8.0f, 9.0f).Data());
    EXPECT_EQ(driver->m_Interp.m_bSnapPending, 1);
    EXPECT_EQ(driver->m_Interp.m_Next.valid, 0) << "the old life's states are gone";
    EXPECT_FLOAT_EQ(driver->m_Interp.m_vStartPos.x, 7.0f);
    EXPECT_FLOAT_EQ(driver->m_Interp.m_vStartPos.z, 9.0f);
    EXPECT_EQ(driver->m_bNewState, 0);
}
}  // namespace
