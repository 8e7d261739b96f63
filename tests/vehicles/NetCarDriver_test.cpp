// The network car driver on the demo car: another machine's car takes each newest received state as
// it stands (pose and motion), drops one older than the newest, ignores the ignored type and marks
// the counters the log shows; this machine's own car counts the network frames; the physics switch
// and the delayed recovery.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Core/game/GameLevel.h"
#include "Network/NetNode.h"
#include "Network/PacketRecords.h"
#include "gamedata/CarInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/demogen/DemoCity.h"
#include "vehicles/NetCarDriver.h"

namespace
{
// Notes where its body stood while it was drawn.
class DrawnNetCar : public NetCarDriver
{
public:
    using NetCarDriver::NetCarDriver;
    void Draw() override
    {
        drawnAt = m_Car.m_pBody->m_pose.pos;
        ++draws;
    }
    Vec3 drawnAt{};
    int draws = 0;
};

std::unique_ptr<CarInfo> DemoCarInfo()
{
    const std::string descriptor = std::string("NAME \"demo\"\nDESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR + "\"\nEND\n";
    const std::string strings = "END\n";
    TBuffer a(descriptor.data(), static_cast<int32_t>(descriptor.size()));
    TBuffer b(strings.data(), static_cast<int32_t>(strings.size()));
    TLex la(a), lb(b);
    return std::make_unique<CarInfo>(la, lb);
}

CarStateBlock State(uint32_t counter, float x, float z, float vz, uint8_t flags = 0)
{
    CarStateBlock s;
    s.flags = flags;
    s.position[0] = x;
    s.position[1] = 1.0f;
    s.position[2] = z;
    s.velocity[2] = vz;
    s.counter = counter;
    return s;
}

class NetCarDriverTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_pCar = DemoCarInfo();
        ASSERT_STREQ(m_pCar->m_Descriptor.c_str(), DEMO_CAR_DESCRIPTOR);
    }
    void TearDown() override
    {
        m_pCar.reset();
        VehicleWorldFixture::TearDown();
    }
    std::unique_ptr<NetCarDriver> Make(bool local)
    {
        return std::make_unique<NetCarDriver>(local, m_pCar.get(), nullptr, 0, nullptr);
    }

    std::unique_ptr<CarInfo> m_pCar;
    ScopedGlobal<int32_t> m_KeepNetFrame{g_nNetFrame};
};

TEST_F(NetCarDriverTest, TheOwnerDecidesWhoSimulatesAndWhoReadsTheKeys)
{
    for (const bool local : {true, false})
    {
        const auto driver = Make(local);
        SCOPED_TRACE(local);
        EXPECT_EQ(driver->m_bLocalCar, local ? 1 : 0);
        EXPECT_EQ(driver->m_bLocalPhysics, local ? 1 : 0);
        EXPECT_EQ(driver->m_bReadsKeys, local ? 0 : 1);
        EXPECT_EQ(driver->m_bControlsEnabled, local ? 1 : 0) << "another's car never reads this machine's keys";
        EXPECT_EQ(driver->m_fLastTime, -1.0f);
        EXPECT_EQ(driver->m_nUpdates, 0);
    }
}

TEST_F(NetCarDriverTest, AnotherMachinesCarTakesEachNewestStateAsItStands)
{
    const auto driver = Make(false);
    g_nNetFrame = 100;
    const struct
    {
        const char* what;
        CarStateBlock state;
        int32_t type;
        bool stored;
        bool moves;       // the body goes to the state's position
        int32_t logFrame; // -1: no net-car line waits
    } cases[] = {
        {"first state", State(7, 10.0f, 20.0f, 3.0f), NETCAR_PACKET_CAR_STATE, true, true, -1},
        {"a logged counter", State(10, 12.0f, 22.0f, 4.0f), NETCAR_PACKET_CAR_STATE, true, true, 10},
        {"older than the newest", State(9, 50.0f, 50.0f, 0.0f), NETCAR_PACKET_CAR_STATE, false, false, -1},
        {"the ignored type", State(11, 60.0f, 60.0f, 0.0f), NETCAR_PACKET_IGNORED, true, false, -1},
        {"newer again", State(21, 14.0f, 24.0f, 5.0f), NETCAR_PACKET_CAR_STATE, true, true, -1},
        {"position jumped", State(30, -30.0f, 5.0f, 1.0f, NETCAR_FLAG_POSITION_JUMPED), NETCAR_PACKET_CAR_STATE,
         true, true, 30},
    };
    int32_t taken = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        driver->m_nLogFrame = -1;
        TRigidBody* body = driver->m_Car.m_pBody;
        ASSERT_NE(body, nullptr);
        const Vec3 before = body->m_pose.pos;
        EXPECT_EQ(driver->TakeState(c.state, c.type), c.stored);
        EXPECT_EQ(driver->m_bNewState, c.stored ? 1 : 0);
        driver->NetGetInput(NET_FRAME_SECONDS);
        EXPECT_EQ(driver->m_bNewState, 0) << "a state is used once";
        if (c.moves)
        {
            ++taken;
            EXPECT_FLOAT_EQ(body->m_pose.pos.x, c.state.position[0]);
            EXPECT_FLOAT_EQ(body->m_pose.pos.z, c.state.position[2]);
            EXPECT_FLOAT_EQ(body->m_velocity.z, c.state.velocity[2]);
        }
        else
        {
            EXPECT_FLOAT_EQ(body->m_pose.pos.x, before.x);
            EXPECT_FLOAT_EQ(body->m_pose.pos.z, before.z);
        }
        EXPECT_EQ(driver->m_nStatesTaken, taken);
        EXPECT_EQ(driver->m_nLogFrame, c.logFrame);
    }
    EXPECT_EQ(driver->m_nFrameOffset, 100 - 7) << "placed on the local time line by the first state";
}

TEST_F(NetCarDriverTest, TheBrakeFlagBrakesAndOnlyTheOwnCarCountsTheFrames)
{
    const auto driver = Make(false);
    for (const uint8_t flags : {uint8_t(0), NETCAR_FLAG_BRAKING})
    {
        driver->TakeState(State(static_cast<uint32_t>(driver->m_nPacketFrame + 1), 36.0f, 0.0f, 0.0f, flags),
                          NETCAR_PACKET_CAR_STATE);
        const int32_t updates = driver->m_nUpdates;
        const int32_t frame = g_nNetFrame;
        driver->NetGetInput(NET_FRAME_SECONDS);
        EXPECT_EQ(driver->m_Car.m_Brake, (flags & NETCAR_FLAG_BRAKING) ? 1.0f : 0.0f);
        driver->NetworkStep(NET_FRAME_SECONDS);
        EXPECT_EQ(driver->m_nUpdates, updates + 1);
        EXPECT_EQ(g_nNetFrame, frame) << "only this machine's own car counts the network frames";
    }
}

TEST_F(NetCarDriverTest, TheOwnCarCountsTheNetworkFrames)
{
    const auto driver = Make(true);
    g_nNetFrame = 5;
    for (int32_t i = 1; i <= 3; ++i)
    {
        driver->NetworkStep(NET_FRAME_SECONDS);
        EXPECT_EQ(driver->m_nUpdates, i);
        EXPECT_EQ(g_nNetFrame, 5 + i);
    }
}

TEST_F(NetCarDriverTest, SwitchingToServerPhysicsMarksAJumpAndResetTakesThePhysicsAway)
{
    const auto driver = Make(true);
    driver->SwitchPhysics(true);
    EXPECT_EQ(driver->m_bPositionJmp, 0) << "no change, nothing marked";
    driver->m_fStateAge = 3.0f;
    driver->m_fLastTime = 2.0f;
    driver->SwitchPhysics(false);
    EXPECT_EQ(driver->m_bLocalPhysics, 0);
    EXPECT_EQ(driver->m_bPositionJmp, 1);
    EXPECT_EQ(driver->m_fStateAge, 0.0f);
    EXPECT_EQ(driver->m_fLastTime, -1.0f);
    driver->SwitchPhysics(true);
    EXPECT_EQ(driver->m_bLocalPhysics, 1);
    driver->m_fStateAge = 1.0f;
    driver->ResetLocalPhysics();
    EXPECT_EQ(driver->m_bLocalPhysics, 0);
    EXPECT_EQ(driver->m_fStateAge, 0.0f);
}

TEST_F(NetCarDriverTest, ASecondRecoverPressCancelsAndTheCountdownEndsInAJump)
{
    const auto driver = Make(true);
    driver->RequestRecover();
    EXPECT_GT(driver->m_fRecoverCountdown, 0.0f);
    driver->RequestRecover();
    EXPECT_EQ(driver->m_fRecoverCountdown, 0.0f) << "cancelled";
    driver->UpdateRecover(10.0f);
    EXPECT_EQ(driver->m_bPositionJmp, 0) << "nothing counts down";
    driver->RequestRecover();
    driver->UpdateRecover(10.0f);
    EXPECT_EQ(driver->m_fRecoverCountdown, 0.0f);
    EXPECT_EQ(driver->m_bPositionJmp, 1);
}
TEST_F(NetCarDriverTest, TheNetworkCarsAreDrawnWithTheCorrectionTakenOffTheirBodies)
{
    DrawnNetCar a(false, m_pCar.get(), nullptr, 0, nullptr);
    DrawnNetCar b(false, m_pCar.get(), nullptr, 0, nullptr);
    a.TakeState(State(1, 10.0f, 20.0f, 0.0f), NETCAR_PACKET_CAR_STATE);
    b.TakeState(State(1, -5.0f, 7.0f, 0.0f), NETCAR_PACKET_CAR_STATE);
    a.NetGetInput(NET_FRAME_SECONDS);
    b.NetGetInput(NET_FRAME_SECONDS);
    net_AddNetworkCar(&a);
    net_AddNetworkCar(&b);
    ScopedGlobal<Vec3> keep(g_NetCarPosCorrection);
    g_NetCarPosCorrection = Vec3{1.0f, 2.0f, 3.0f};
    kzGame::DrawNetworkCars();
    net_RemoveNetworkCar(&a);
    net_RemoveNetworkCar(&b);
    for (const DrawnNetCar* car : {&a, &b})
    {
        EXPECT_EQ(car->draws, 1);
        EXPECT_FLOAT_EQ(car->drawnAt.x, car->m_PacketPosition.x - 1.0f);
        EXPECT_FLOAT_EQ(car->drawnAt.z, car->m_PacketPosition.z - 3.0f);
        EXPECT_FLOAT_EQ(car->m_Car.m_pBody->m_pose.pos.x, car->m_PacketPosition.x) << "put back";
        EXPECT_FLOAT_EQ(car->m_Car.m_pBody->m_pose.pos.z, car->m_PacketPosition.z);
    }
    EXPECT_FLOAT_EQ(g_NetCarPosCorrection.y, 0.0f) << "cleared after the list";
}
}  // namespace
