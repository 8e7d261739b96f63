// The network car driver on the demo car: the states it takes into the interpolator and the counters
// it marks for the log, the frame offset that follows the lag, the position-jumped snap, the direct
// application for a slow sender or a slow machine, the three clamps, the damage sync's pace, the
// client's fall-back to local physics, the delayed recovery, the engine sound of another machine's
// car, the frame-rate figure and the draw of the network cars.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetDiag.h"
#include "Network/NetNode.h"
#include "Network/PacketRecords.h"
#include "gamedata/CarInfo.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/console/TConsole.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/QuietNetNode.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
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
    // Replaces the real drawing with a note of the body's position at that moment. The position
    // has to be read inside the call, because by the time the test looks at the body it has been
    // put back.
    void Draw() override
    {
        drawnAt = m_Car.m_pBody->m_pose.pos;
        ++draws;
    }
    Vec3 drawnAt{};
    int draws = 0;
};

// The node of this machine's role: what the driver sends through it.
class RecordingNode : public QuietNetNode
{
public:
    explicit RecordingNode(bool server) : m_bServer(server) {}

    // One damage message: the test clock when it was sent and the first level in it.
    struct Damage
    {
        float time;
        int32_t engine;
    };
    std::vector<Damage> damage;
    // The test's own clock. Nothing advances it but the test, which has to set it before the
    // update whose messages it wants to time.
    float now = 0.0f;

    // Keeps only the first of the levels, the one that the damage test drives through
    // m_PartDamage[0] and compares afterwards.
    void SendCarDamage(CarDriver*, const int32_t levels[NET_DAMAGE_LEVELS]) override
    {
        damage.push_back({now, levels[0]});
    }
    bool IsServer() const override { return m_bServer; }


private:
    bool m_bServer;
};

// The engine messages a car sends, as the sound front hears them.
struct SoundCall
{
    int32_t sample;
    float volume;
    uint32_t message;
    float pitch;
    int32_t handle;
};
// A global, since the sound front takes a plain function pointer that carries no object. A test
// clears it before the calls it wants to judge.
std::vector<SoundCall> g_SoundCalls;
int32_t HearMsg3D(int32_t sample, float volume, uint32_t message, const float*, const float*, float pitch,
                  int32_t handle)
{
    // The returned handle is the voice the car goes on with. The low four bits tell the messages
    // apart: 6 | 0x80 gives 6, a stop, and returns -1 for no voice. Otherwise a handle such as 12
    // is kept, and -1 becomes the new voice 40.
    g_SoundCalls.push_back({sample, volume, message, pitch, handle});
    // Playing keeps (or makes) the voice; stopping ends it.
    return (message & 0x0F) == 6 ? -1 : (handle >= 0 ? handle : 40);
}

// Parses the car from two scripts in memory, the second holding nothing but its END. The strings
// are named locals because the buffers are given their data pointers, so the text has to stay
// alive while the constructor reads it.
std::unique_ptr<CarInfo> DemoCarInfo()
{
    const std::string descriptor = std::string("NAME \"demo\"\nDESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR + "\"\nEND\n";
    const std::string strings = "END\n";
    TBuffer a(descriptor.data(), static_cast<int32_t>(descriptor.size()));
    TBuffer b(strings.data(), static_cast<int32_t>(strings.size()));
    TLex la(a), lb(b);
    return std::make_unique<CarInfo>(la, lb);
}

// A state on the ground plane: the height is fixed at 1 and the only speed is along z, so a test
// states just the numbers it is about. What isn't set here keeps the block's defaults.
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

Vec3 PositionOf(const CarStateBlock& s)
{
    return Vec3{s.position[0], s.position[1], s.position[2]};
}

float Distance(const Vec3& a, const Vec3& b)
{
    return (a - b).Length();
}

class NetCarDriverTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // asked for here before going on with a half-built world.
        if (HasFatalFailure())
            return;
        m_pCar = DemoCarInfo();
        // Fails the test at once if the script was not read as meant; later failures of the driver
        // would hide that cause.
        ASSERT_STREQ(m_pCar->m_Descriptor.c_str(), DEMO_CAR_DESCRIPTOR);
    }
    void TearDown() override
    {
        // The car data goes before the world it was made in. The drivers only hold a raw pointer
        // to it, and as locals of the test bodies they are gone by now.
        m_pCar.reset();
        VehicleWorldFixture::TearDown();
    }
    // The driver gets a raw pointer to the fixture's car data, so it must not outlive the fixture.
    std::unique_ptr<NetCarDriver> Make(bool local)
    {
        return std::make_unique<NetCarDriver>(local, m_pCar.get(), nullptr, 0, nullptr);
    }
    // One network frame of another machine's car: the state (when given) arrives, the car updates
    // and this machine's own car counts the frame.
    void Step(NetCarDriver& driver, const CarStateBlock* state = nullptr)
    {
        // Without a state this is a frame in which no packet came in; the car is updated all the
        // same.
        if (state != nullptr)
            driver.TakeState(*state, NETCAR_PACKET_CAR_STATE);
        driver.NetUpdate(NET_FRAME_SECONDS);
        // Another machine's car doesn't advance the frame counter itself, so the helper does it.
        // It comes after the update, so that the state is judged against the frame in which it
        // arrived.
        ++g_nNetFrame;
    }
    // Another machine's car standing at the state's place, its first state taken and its first
    // snap done, so that the next states blend.
    std::unique_ptr<NetCarDriver> Settled(const CarStateBlock& first)
    {
        auto driver = Make(false);
        Pose pose;
        // The car already stands where the first state is, so the snap in the step below changes
        // the pending flag but not the place.
        pose.pos = PositionOf(first);
        driver->SetPose(pose);
        Step(*driver, &first);
        // The callers rely on this: with a snap still pending, their next state would place the
        // car instead of blending.
        EXPECT_EQ(driver->m_Interp.m_bSnapPending, 0);
        return driver;
    }

    std::unique_ptr<CarInfo> m_pCar;
    ScopedGlobal<int32_t> m_KeepNetFrame{g_nNetFrame, 100};
    // Well above the limit of 13 below which states are applied directly, so a test sees blending
    // unless it lowers the rate itself.
    ScopedGlobal<float> m_KeepFrameRate{kzGame::s_fFrameRate, 60.0f};
    TempLog m_Log;
    NetDiag m_Diag{3};
    // Declared after m_Diag on purpose: members are destroyed in reverse order, so the global
    // pointer is put back before the object it points to goes away.
    ScopedGlobal<NetDiag*> m_UseDiag{g_pNetDiag, &m_Diag};
};

TEST_F(NetCarDriverTest, TheOwnerDecidesWhoSimulatesAndWhoReadsTheKeys)
{
    for (const bool local : {true, false})
    {
        const auto driver = Make(local);
        SCOPED_TRACE(local);
        EXPECT_EQ(driver->m_bLocalCar, local ? 1 : 0);
        EXPECT_EQ(driver->m_bLocalPhysics, local ? 1 : 0);
        // This flag and m_bControlsEnabled have opposite values: the local car has 0 here and 1
        // there, another machine's car 1 here and 0 there.
        EXPECT_EQ(driver->m_bReadsKeys, local ? 0 : 1);
        EXPECT_EQ(driver->m_Car.m_bRemote, local ? 0 : 1);
        EXPECT_EQ(driver->m_bControlsEnabled, local ? 1 : 0) << "another's car never reads this machine's keys";
        EXPECT_EQ(driver->m_fLastTime, -1.0f);
        EXPECT_EQ(driver->m_nUpdates, 0);
        EXPECT_EQ(driver->m_Interp.m_bSnapPending, 1);
    }
}

TEST_F(NetCarDriverTest, EachStateTakenGoesToTheInterpolatorAndTheFirstOfEachTenCountersToTheLog)
{
    // One driver runs through the whole table, so each row depends on the rows before it. Counter
    // 9 is refused only because 10 came first, and 13 is not logged because 10 already stands for
    // the counters 10 to 19.
    const auto driver = Make(false);
    const struct
    {
        const char* what;
        CarStateBlock state;
        int32_t type;
        bool stored;
        bool newest;      // the interpolator's newest frame is the state's
        int32_t logFrame; // -1: no net-car line waits
    } cases[] = {
        {"first state", State(7, 10.0f, 20.0f, 3.0f), NETCAR_PACKET_CAR_STATE, true, true, 7},
        {"the next tenth", State(10, 12.0f, 22.0f, 4.0f), NETCAR_PACKET_CAR_STATE, true, true, 10},
        {"older than the newest", State(9, 50.0f, 50.0f, 0.0f), NETCAR_PACKET_CAR_STATE, false, false, -1},
        {"the ignored type", State(11, 60.0f, 60.0f, 0.0f), NETCAR_PACKET_IGNORED, true, false, -1},
        {"within the logged tenth", State(13, 13.0f, 23.0f, 4.0f), NETCAR_PACKET_CAR_STATE, true, true, -1},
        {"past the next tenth, the ones between skipped", State(21, 14.0f, 24.0f, 5.0f), NETCAR_PACKET_CAR_STATE,
         true, true, 21},
        {"within it again", State(29, 15.0f, 24.0f, 5.0f), NETCAR_PACKET_CAR_STATE, true, true, -1},
        {"position jumped: no frame, the car is placed", State(30, -30.0f, 5.0f, 1.0f, NETCAR_FLAG_POSITION_JUMPED),
         NETCAR_PACKET_CAR_STATE, true, false, 30},
        {"the largest counter", State(uint32_t(INT32_MAX) - 2, 1.0f, 2.0f, 3.0f), NETCAR_PACKET_CAR_STATE, true, true,
         INT32_MAX - 2},
        {"the largest counter again", State(uint32_t(INT32_MAX), 1.0f, 2.0f, 3.0f), NETCAR_PACKET_CAR_STATE, true,
         true, INT32_MAX},
        {"a counter past it", State(uint32_t(INT32_MAX) + 5u, 9.0f, 9.0f, 0.0f), NETCAR_PACKET_CAR_STATE, false,
         false, -1},
    };
    int32_t taken = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so that a value found afterwards was set by this state and not by
        // an earlier one.
        driver->m_nLogFrame = -1;
        // A copy, not a reference: the calls below may change the interpolator's frame, and the
        // refused rows are compared with what it held before.
        const NetInterpFrame before = driver->m_Interp.m_Next;
        EXPECT_EQ(driver->TakeState(c.state, c.type), c.stored);
        EXPECT_EQ(driver->m_bNewState, c.stored ? 1 : 0);
        driver->NetGetInput(NET_FRAME_SECONDS);
        EXPECT_EQ(driver->m_bNewState, 0) << "a state is used once";
        // The ignored type is the odd case: TakeState returns true and raises m_bNewState for it,
        // yet it neither counts as taken nor changes the newest frame.
        if (c.stored && c.type == NETCAR_PACKET_CAR_STATE)
            ++taken;
        const NetInterpFrame& next = driver->m_Interp.m_Next;
        if (c.newest)
        {
            EXPECT_EQ(next.valid, 1);
            EXPECT_FLOAT_EQ(next.position.x, c.state.position[0]);
            EXPECT_FLOAT_EQ(next.position.z, c.state.position[2]);
            EXPECT_FLOAT_EQ(next.velocity.z, c.state.velocity[2]);
        }
        else if (c.stored && c.type == NETCAR_PACKET_CAR_STATE)
        {
            EXPECT_EQ(next.valid, 0) << "the interpolator starts again at the jump";
        }
        else
        {
            EXPECT_EQ(next.valid, before.valid);
            EXPECT_FLOAT_EQ(next.position.x, before.position.x) << "nothing taken";
        }
        EXPECT_EQ(driver->m_nStatesTaken, taken);
        // At the top of the range two neighbours are both logged: 2147483645 and 2147483647 lie in
        // the same ten, and each is expected here. The counter past INT32_MAX is refused and
        // leaves no line.
        EXPECT_EQ(driver->m_nLogFrame, c.logFrame);
    }
}

TEST_F(NetCarDriverTest, TheFrameOffsetPlacesStatesOneFrameAheadAndMovesWhenTheLagChanges)
{
    // A state's time is its counter plus the offset, in network frames. The first state gives 100
    // - 10 = 90 and lands on the current frame. Counter 13 at frame 106 would land on 103, already
    // past, so the offset becomes 1 + 106 - 13 = 94 and it lands on 107. Counter 20 at frame 107
    // would land on 114, so the offset drops to 88 and it lands on 108.
    const auto driver = Make(false);
    const struct
    {
        int32_t counter;
        int32_t netFrame;
        int32_t offset;
    } cases[] = {
        {10, 100, 90}, // the first state: where it lands now
        {11, 101, 90}, // one a frame keeps it
        {12, 102, 90},
        {13, 106, 94}, // four frames late: one frame ahead of now again
        {14, 107, 94},
        {16, 107, 94}, // one early is within the average
        {20, 107, 1 + 107 - 20},
    };
    int32_t previousOffset = 0;
    float previousTime = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.counter);
        // The frame counter is set by hand here instead of through Step, so that states can come
        // late or early.
        g_nNetFrame = c.netFrame;
        driver->TakeState(State(uint32_t(c.counter), 1.0f, 2.0f, 0.0f), NETCAR_PACKET_CAR_STATE);
        driver->NetGetInput(NET_FRAME_SECONDS);
        EXPECT_EQ(driver->m_nFrameOffset, c.offset);
        EXPECT_NEAR(driver->m_Interp.m_Next.time, float(c.counter + c.offset) * NET_FRAME_SECONDS, 1e-4f);
        // The first state has no older frame to compare. When the offset goes from 90 to 94, the
        // frame of counter 12 moves from 102 to 106 while counter 13 lands on 107: the two stay
        // one frame apart, where an unmoved older frame would stretch the blend to five.
        if (c.counter != 10)
            EXPECT_NEAR(driver->m_Interp.m_Prev.time, previousTime + float(c.offset - previousOffset) * NET_FRAME_SECONDS,
                        1e-4f)
                << "the older frame moves with the offset";
        previousOffset = c.offset;
        previousTime = driver->m_Interp.m_Next.time;
    }
}

TEST_F(NetCarDriverTest, APositionJumpedStatePlacesTheCarAtOnceWhereAnyOtherBlends)
{
    for (const uint8_t flags : {uint8_t(0), NETCAR_FLAG_POSITION_JUMPED})
    {
        SCOPED_TRACE(int(flags));
        // At 25 a second and 0.04 s a frame the car covers 1 in a frame, which is just where the
        // second state lies. Both runs use the same pair of states, and only the flag differs.
        const CarStateBlock first = State(10, 0.0f, 0.0f, 25.0f);
        const auto driver = Settled(first);
        TRigidBody* body = driver->m_Car.m_pBody;
        ASSERT_NE(body, nullptr);
        const Vec3 before = body->m_pose.pos;
        // The log belongs to the fixture and keeps the lines of the earlier run, so the test
        // counts from here.
        const int lines = m_Log.Count("NET: FCUP_POSITION_JUMPED");
        const CarStateBlock moved = State(11, 0.0f, 1.0f, 25.0f, flags);
        Step(*driver, &moved);
        EXPECT_EQ(m_Log.Count("NET: FCUP_POSITION_JUMPED"), lines + (flags != 0 ? 1 : 0));
        if (flags != 0)
        {
            EXPECT_LT(Distance(body->m_pose.pos, PositionOf(moved)), 1e-4f) << "placed";
            // Placing the car also takes its speed away, although the state carries 25.
            EXPECT_LT(body->m_velocity.Length(), 1e-6f);
        }
        else
        {
            // Step doesn't run the world's dynamics, so a blended car has only been given a
            // velocity and hasn't moved yet.
            EXPECT_LT(Distance(body->m_pose.pos, before), 1e-4f) << "the dynamics moves it";
            EXPECT_GT(body->m_velocity.z, 1.0f) << "towards the state";
        }
    }
}

TEST_F(NetCarDriverTest, ASlowSenderOrASlowMachineTakesEachStateAsItStands)
{
    const struct
    {
        const char* what;
        float frameRate;
        uint8_t flags;
        bool direct;
        bool networkDriven;
    } cases[] = {
        {"both fast: blended", 60.0f, 0, false, true},
        {"this machine at 13", 13.0f, 0, false, true},
        {"this machine below 13", 12.9f, 0, true, true},
        {"the sender below 13", 60.0f, NETCAR_FLAG_DIRECT, true, true},
        {"sent far off", 60.0f, NETCAR_FLAG_DIRECT_UNMARKED, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without history or speed the curve runs from one still state to the next.
        const auto driver = Settled(State(10, 0.0f, 0.0f, 0.0f));
        // Lowered only after the car has settled, so that the first state is handled alike in each
        // case.
        kzGame::s_fFrameRate = c.frameRate;
        const CarStateBlock next = State(11, 0.0f, 1.0f, 0.0f, uint8_t(c.flags | NETCAR_FLAG_NO_HISTORY));
        Step(*driver, &next);
        const TRigidBody* body = driver->m_Car.m_pBody;
        // The pose the body is heading for, not the one it has. Applied directly it is the state's
        // own position; blended it is a point on the curve, still more than 0.1 short of the state
        // that lies 1 away.
        const float off = Distance(body->m_nextPose.pos, PositionOf(next));
        if (c.direct)
        {
            EXPECT_LT(off, 1e-4f);
        }
        else
        {
            EXPECT_GT(off, 0.1f);
        }
        // The direct application and this flag are separate: the unmarked variant also takes the
        // state as it stands but leaves the car not network driven.
        EXPECT_EQ(driver->m_bNetworkDriven, c.networkDriven ? 1 : 0);
        EXPECT_EQ(m_Log.Count("Clamped"), 0);
        // Back to the fast rate before the next case settles its car.
        kzGame::s_fFrameRate = 60.0f;
    }
}

TEST_F(NetCarDriverTest, EachClampLogsItsLineAndPlacesTheCarAtTheState)
{
    const struct
    {
        const char* what;
        float fromX;
        float toX;
        uint8_t flags;
        const char* line; // null: no clamp
    } cases[] = {
        {"a short blend", 0.0f, 2.0f, NETCAR_FLAG_NO_HISTORY, nullptr},
        // A still car 20 away: a tenth of the curve in, the body is still 13 off the state.
        {"the curve far behind the state", 0.0f, 20.0f, NETCAR_FLAG_NO_HISTORY, "Clamped: Interpolation error too big"},
        // Applied directly, the body would move 6 in one frame without any speed.
        {"a jump without speed", 0.0f, 6.0f, NETCAR_FLAG_DIRECT, "Clamped: Position jump too big"},
        {"out of any level", 9998.0f, 10001.0f, NETCAR_FLAG_DIRECT, "Clamped: Invalid NextFrame"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto driver = Settled(State(10, c.fromX, 0.0f, 0.0f));
        // Counted after settling, so that the one line expected below can only come from the
        // second state.
        const int before = m_Log.Count("NET: Clamped");
        const CarStateBlock next = State(11, c.toX, 0.0f, 0.0f, c.flags);
        Step(*driver, &next);
        const TRigidBody* body = driver->m_Car.m_pBody;
        if (c.line != nullptr)
        {
            // The total for the whole test, not a difference: each kind of clamp belongs to a
            // single row, so exactly one line of its text may exist by then.
            EXPECT_EQ(m_Log.Count(std::string("NET: ") + c.line), 1) << m_Log.Text();
            EXPECT_EQ(m_Log.Count("NET: Clamped"), before + 1) << "one clamp at a time";
            // Looser than in the other tests because of the last row: near 10001 neighbouring
            // float values are about 0.001 apart.
            EXPECT_LT(Distance(body->m_pose.pos, PositionOf(next)), 1e-3f) << "placed at the state";
        }
        else
        {
            EXPECT_EQ(m_Log.Count("NET: Clamped"), before);
        }
    }
}

TEST_F(NetCarDriverTest, AnotherMachinesCarStaysWhereItWasSpawnedUntilItsFirstStatePlacesIt)
{
    const auto driver = Make(false);
    Pose pose;
    pose.pos = Vec3{40.0f, 1.0f, -7.0f};
    driver->SetPose(pose);
    // Three updates with no packet. The snap is still pending, but with no state there is nothing
    // to place the car at, so it must keep its spawn pose.
    for (int i = 0; i < 3; ++i)
        Step(*driver);
    const TRigidBody* body = driver->m_Car.m_pBody;
    EXPECT_LT(Distance(body->m_pose.pos, pose.pos), 1e-4f);
    // The sender has driven on since the spawn: its first state puts the car where it is, not on a
    // curve from the spawn.
    const CarStateBlock first = State(30, 40.0f, -4.0f, 8.0f);
    // The state lies 3 from the spawn along z. With the snap pending the car jumps there, and no
    // clamp line may appear for it.
    Step(*driver, &first);
    EXPECT_LT(Distance(body->m_pose.pos, PositionOf(first)), 1e-4f);
    EXPECT_EQ(m_Log.Count("NET: Clamped"), 0);
    // The next one blends from there.
    const CarStateBlock second = State(31, 40.0f, -3.68f, 8.0f);
    Step(*driver, &second);
    EXPECT_LT(Distance(body->m_pose.pos, PositionOf(first)), 1e-4f);
    EXPECT_GT(body->m_velocity.z, 1.0f);
}

// A crash is judged at the speeds the two cars entered the world step with. A car placed from the
// network enters it at the velocity its states gave it, on the server and on a client alike; what
// the step's collision leaves it with (here: standing) is not that speed.
TEST_F(NetCarDriverTest, ACarPlacedFromTheNetworkEntersTheStepAtItsStatesVelocity)
{
    const struct
    {
        const char* what;
        bool server;
        bool local;
    } cases[] = {
        {"a client's car on the server", true, false},
        {"another player's car on a client", false, false},
        {"a client's own car in server physics", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingNode node(c.server);
        const auto driver = Make(c.local);
        // The own car starts in local physics and has to be switched over before it follows the
        // server's states like the other two.
        if (c.local)
            driver->SwitchPhysics(false);
        Pose pose;
        pose.pos = Vec3{0.0f, 1.0f, 0.0f};
        driver->SetPose(pose);
        TRigidBody* body = driver->m_Car.m_pBody;
        ASSERT_NE(body, nullptr);
        for (uint32_t i = 0; i < 4; ++i)
        {
            // The states agree with themselves: 20 a second over 0.04 s is the 0.8 between two
            // positions, so the blend settles near the states' speed.
            const CarStateBlock state = State(20 + i, 0.0f, 0.8f * float(i), 20.0f);
            driver->TakeState(state, NETCAR_PACKET_CAR_STATE);
            driver->NetUpdate(NET_FRAME_SECONDS);
            // The own car counts the network frame inside its update; counting here as well would
            // make the frames run at twice the states' pace.
            if (!c.local)
                ++g_nNetFrame;
            // The world steps only between the updates. After the fourth there is none yet, so the
            // velocity read below is the one the car is about to enter the step with.
            if (i + 1 < 4)
                TDynamics::Step(NET_FRAME_SECONDS);
        }
        const Vec3 entered = body->m_velocity;
        // Fatal, since with a car that stands still the comparison below would hold even for the
        // speed after the collision.
        ASSERT_GT(entered.z, 10.0f) << "moving at its states' speed";
        TDynamics::Step(NET_FRAME_SECONDS);
        // Stands in for a collision that stops the car inside the step. The entering velocity has
        // to survive both the step and this.
        body->m_velocity = Vec3{0.0f, 0.0f, 0.0f};
        EXPECT_FLOAT_EQ(driver->GetEnteringVelocity().z, entered.z);
        EXPECT_FLOAT_EQ(driver->GetEnteringVelocity().x, entered.x);
    }
}

TEST_F(NetCarDriverTest, AClientsCarSimulatedOnTheServerTakesNothingOfItsStatesButTheCount)
{
    const auto driver = Make(false);
    // Set directly on a car made as another machine's: this is the server's view of a client's
    // car, simulated here while the client's states still come in.
    driver->m_bLocalPhysics = 1;
    Pose pose;
    pose.pos = Vec3{0.0f, 1.0f, 0.0f};
    driver->SetPose(pose);
    const CarStateBlock far = State(10, 30.0f, 30.0f, 5.0f, NETCAR_FLAG_BRAKING);
    for (int i = 0; i < 5; ++i)
    {
        CarStateBlock s = far;
        // The counter has to rise with each state, or the later ones would be refused as old and
        // not counted.
        s.counter += uint32_t(i);
        Step(*driver, &s);
    }
    EXPECT_EQ(driver->m_nStatesTaken, 5);
    EXPECT_EQ(driver->m_Interp.m_Next.valid, 0) << "no frame to follow";
    EXPECT_EQ(driver->m_Car.m_Brake, 0.0f) << "nor its brake";
    // The states lie about 42 away, so even a single one applied would break this limit. The 1
    // leaves room for the car's own simulated movement.
    EXPECT_LT(Distance(driver->m_Car.m_pBody->m_pose.pos, pose.pos), 1.0f) << "simulated where it is";
    // The age runs on although a state arrives in each frame: five frames give 0.2 s, as if none
    // had come.
    EXPECT_NEAR(driver->m_fStateAge, 5 * NET_FRAME_SECONDS, 1e-4f);
}

TEST_F(NetCarDriverTest, DamageGoesOutAtMostEveryHalfSecondAndAtLeastEveryFiveOnTheMachinesThatOwnIt)
{
    const struct
    {
        const char* what;
        bool server;
        bool local;
        bool changing; // the damage changes every frame
        bool sends;
    } cases[] = {
        {"server, its own car, unchanged", true, true, false, true},
        {"server, its own car, changing", true, true, true, true},
        {"server, a client's car, changing", true, false, true, true},
        {"client, its own car, unchanged", false, true, false, true},
        {"client, its own car, changing", false, true, true, true},
        {"client, another's car, changing", false, false, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingNode node(c.server);
        const auto driver = Make(c.local);
        // 500 frames of 0.04 s are 20 s, long enough for an unchanged car, which sends about every
        // five seconds, to reach the three messages asked for below.
        for (int frame = 1; frame <= 500; ++frame)
        {
            // Set before the update, so that a message sent in it carries this frame's time.
            node.now = float(frame) * NET_FRAME_SECONDS;
            if (c.changing)
                driver->m_Car.m_Damage.m_PartDamage[0] = frame % 90;
            driver->NetUpdate(NET_FRAME_SECONDS);
        }
        if (!c.sends)
        {
            EXPECT_TRUE(node.damage.empty());
            continue;
        }
        ASSERT_GE(node.damage.size(), 3u);
        float last = 0.0f;
        for (const auto& sent : node.damage)
        {
            // The first gap is measured from time 0, so the pace also holds for the first message
            // after the driver is made.
            const float gap = sent.time - last;
            EXPECT_GT(gap, NETCAR_DAMAGE_MIN_INTERVAL) << "at " << sent.time;
            // Messages can leave only on a frame, so one may be up to a frame late; the small rest
            // allows for float rounding.
            EXPECT_LE(gap, NETCAR_DAMAGE_MAX_INTERVAL + NET_FRAME_SECONDS + 1e-3f) << "at " << sent.time;
            if (c.changing)
            {
                EXPECT_LE(gap, NETCAR_DAMAGE_MIN_INTERVAL + NET_FRAME_SECONDS + 1e-3f) << "a change goes out soon";
                // The time gives back the frame number and with it the value set in that frame: a
                // message at 0.52 s belongs to frame 13 and must carry 13. Rounding is needed,
                // since the division may come out just below the whole number.
                EXPECT_EQ(sent.engine, int32_t(std::lround(sent.time / NET_FRAME_SECONDS)) % 90) << "the newest";
            }
            last = sent.time;
        }
    }
}

TEST_F(NetCarDriverTest, AClientsOwnCarGoesBackToLocalPhysicsHalfASecondAfterTheServersStatesStop)
{
    // 0 stands for a server that sends nothing, 10 for one that sends a state in every tenth
    // frame.
    for (const int every : {0, 10})
    {
        SCOPED_TRACE(every);
        RecordingNode node(false);
        const auto driver = Make(true);
        driver->SwitchPhysics(false);
        ASSERT_EQ(driver->m_bLocalPhysics, 0);
        const int before = m_Log.Count("NET: WARNING: Client Switch to local physics");
        int frames = 0;
        uint32_t counter = 50;
        // The limit ends the run in which the car rightly stays in server physics. 100 frames are
        // 4 s, eight times the timeout.
        while (driver->m_bLocalPhysics == 0 && frames < 100)
        {
            if (every != 0 && frames % every == 0)
            {
                // The counter rises so that the states are accepted as new; the position stays the
                // same, as only their arrival matters.
                const CarStateBlock state = State(counter++, 0.0f, 1.0f, 0.0f);
                driver->TakeState(state, NETCAR_PACKET_CAR_STATE);
            }
            driver->NetUpdate(NET_FRAME_SECONDS);
            ++frames;
        }
        if (every == 0)
        {
            EXPECT_EQ(m_Log.Count("NET: WARNING: Client Switch to local physics"), before + 1);
            // Together with the next line this fixes the exact update. With 0.5 s and 0.04 s a
            // frame the switch comes in the 14th: 13 frames before it are 0.52 s, past the limit,
            // while 12 are 0.48 s and still within it.
            EXPECT_GT(float(frames - 1) * NET_FRAME_SECONDS, NETCAR_SERVER_STATE_TIMEOUT);
            EXPECT_LE(float(frames - 2) * NET_FRAME_SECONDS, NETCAR_SERVER_STATE_TIMEOUT);
        }
        else
        {
            EXPECT_EQ(driver->m_bLocalPhysics, 0) << "a state every 0.4 s keeps the server's physics";
            EXPECT_EQ(m_Log.Count("NET: WARNING: Client Switch to local physics"), before);
        }
    }
}

TEST_F(NetCarDriverTest, TheBrakeFlagBrakesAndOnlyTheOwnCarCountsTheFrames)
{
    const auto driver = Make(false);
    for (const uint8_t flags : {uint8_t(0), NETCAR_FLAG_BRAKING})
    {
        // One past the newest counter the driver knows, so that the second round is not refused as
        // old.
        driver->TakeState(State(static_cast<uint32_t>(driver->m_nPacketFrame + 1), 36.0f, 0.0f, 0.0f, flags),
                          NETCAR_PACKET_CAR_STATE);
        // Read before NetGetInput, so the single step expected below also shows that reading the
        // input doesn't count as an update.
        const int32_t updates = driver->m_nUpdates;
        const int32_t frame = g_nNetFrame;
        // This is the call that carries the flag over to the brake, and also lets it go again for
        // a state without the flag.
        driver->NetGetInput(NET_FRAME_SECONDS);
        EXPECT_EQ(driver->m_Car.m_Brake, (flags & NETCAR_FLAG_BRAKING) ? 1.0f : 0.0f);
        driver->NetworkStep(NET_FRAME_SECONDS);
        EXPECT_EQ(driver->m_nUpdates, updates + 1);
        EXPECT_EQ(g_nNetFrame, frame) << "only this machine's own car counts the network frames";
    }
}

TEST_F(NetCarDriverTest, TheOwnCarCountsTheNetworkFrames)
{
    for (const bool server : {true, false})
    {
        SCOPED_TRACE(server);
        RecordingNode node(server);
        const auto driver = Make(true);
        // Set anew for each role, so that the expected numbers start from the same frame.
        g_nNetFrame = 5;
        for (int32_t i = 1; i <= 3; ++i)
        {
            driver->NetworkStep(NET_FRAME_SECONDS);
            EXPECT_EQ(driver->m_nUpdates, i);
            EXPECT_EQ(g_nNetFrame, 5 + i);
        }
    }
}

TEST_F(NetCarDriverTest, SwitchingToServerPhysicsStartsFromTheLastStateAndResetTakesThePhysicsAway)
{
    const auto driver = Make(true);
    // The car is in local physics already, so this call must do nothing.
    driver->SwitchPhysics(true);
    EXPECT_EQ(driver->m_bPositionJmp, 0) << "no change, nothing marked";
    driver->TakeState(State(3, 5.0f, 6.0f, 0.0f), NETCAR_PACKET_CAR_STATE);
    // Added by hand because NetGetInput isn't run here. Together with the lines below it gives the
    // switch something to clear: a valid frame, a finished snap, an age and a last time.
    driver->m_Interp.AddFrame(3, Vec3{5.0f, 1.0f, 6.0f}, Vec3{}, Quat{0, 0, 0, 1}, Vec3{});
    driver->m_Interp.m_bSnapPending = 0;
    driver->m_fStateAge = 3.0f;
    driver->m_fLastTime = 2.0f;
    driver->SwitchPhysics(false);
    EXPECT_EQ(driver->m_bLocalPhysics, 0);
    EXPECT_EQ(driver->m_bPositionJmp, 1);
    EXPECT_EQ(driver->m_fStateAge, 0.0f);
    EXPECT_EQ(driver->m_fLastTime, -1.0f);
    EXPECT_EQ(driver->m_Interp.m_bSnapPending, 1) << "the next snap places the car at the last state";
    EXPECT_FLOAT_EQ(driver->m_Interp.m_vStartPos.x, 5.0f);
    // The old frames go, but their last position is kept as the start of the snap, so the car is
    // placed where the server last had it.
    EXPECT_EQ(driver->m_Interp.m_Next.valid, 0);
    driver->SwitchPhysics(true);
    EXPECT_EQ(driver->m_bLocalPhysics, 1);
    driver->m_fStateAge = 1.0f;
    // Ends in server physics whatever was chosen just before, and clears the age, so the timeout
    // towards local physics starts from zero.
    driver->ResetLocalPhysics();
    EXPECT_EQ(driver->m_bLocalPhysics, 0);
    EXPECT_EQ(driver->m_fStateAge, 0.0f);
}

TEST_F(NetCarDriverTest, ASecondRecoverPressCancelsAndTheCountdownEndsInAJump)
{
    const auto driver = Make(true);
    driver->RequestRecover();
    EXPECT_GT(driver->m_fRecoverCountdown, 0.0f);
    // The same call starts and cancels: pressed while the countdown runs, it sets it back to zero.
    driver->RequestRecover();
    EXPECT_EQ(driver->m_fRecoverCountdown, 0.0f) << "cancelled";
    // Ten seconds are more than the countdown, as the second round shows, so a cancelled request
    // that still ran would end in a jump here.
    driver->UpdateRecover(10.0f);
    EXPECT_EQ(driver->m_bPositionJmp, 0) << "nothing counts down";
    driver->RequestRecover();
    driver->UpdateRecover(10.0f);
    EXPECT_EQ(driver->m_fRecoverCountdown, 0.0f);
    EXPECT_EQ(driver->m_bPositionJmp, 1);
}

TEST_F(NetCarDriverTest, AnotherMachinesCarRunsItsEngineFromTheReceivedRevs)
{
    struct Front
    {
        Front()
        {
            TSoundFront front;
            front.pfnMsg3D = HearMsg3D;
            Sound_SetFront(&front);
        }
        // In a destructor, so that the front is taken away even when a fatal assertion leaves the
        // test early; the listening function would otherwise go on serving later tests.
        ~Front() { Sound_SetFront(nullptr); }
    } hear;
    g_SoundCalls.clear();
    const auto driver = Make(false);
    TCar& car = driver->m_Car;
    car.m_SampleLoop = 7;
    // -1 means that no voice is playing, so the first engine message has to make one.
    car.m_Voices[0] = -1;
    car.m_Voices[1] = 12; // the drive train still playing
    // The heard revs start at 0 and close half the gap at each update: 2500, then 3750, then 3750
    // + 1250 / 2 = 4375. From there 4380 is only 5 away, so it is taken at once. The steps build
    // on each other, so their order matters.
    const struct
    {
        float revs;
        bool wasted;
        uint32_t message; // 0: none
        float volume;
        float pitch;
    } steps[] = {
        {5000.0f, false, 1, 0.75f, 2500.0f * NETCAR_ENGINE_PITCH}, // half the gap at a time, cut to whole revs
        {5000.0f, false, 1, 0.75f, 3750.0f * NETCAR_ENGINE_PITCH},
        {-5000.0f, false, 1, 0.75f, 4375.0f * NETCAR_ENGINE_PITCH}, // the magnitude
        {4380.0f, false, 1, 0.75f, 4380.0f * NETCAR_ENGINE_PITCH},  // within 10: as it is
        {4380.0f, true, 6 | 0x80, 1.0f, 0.0f},                       // wasted: the engine stops
        {4380.0f, true, 0, 0.0f, 0.0f},                              // and stays quiet
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.revs);
        g_SoundCalls.clear();
        car.m_EngineSpeed = s.revs;
        car.m_Damage.m_bWasted = s.wasted ? 1 : 0;
        driver->UpdateSounds(NET_FRAME_SECONDS, false);
        if (s.message == 0)
        {
            EXPECT_TRUE(g_SoundCalls.empty());
            continue;
        }
        ASSERT_FALSE(g_SoundCalls.empty());
        // The engine's message comes first. Others may follow in the same update, such as the one
        // that stops the drive train, so only the first is compared.
        const SoundCall& engine = g_SoundCalls.front();
        EXPECT_EQ(engine.sample, 7);
        EXPECT_EQ(engine.message, s.message);
        EXPECT_FLOAT_EQ(engine.volume, s.volume);
        EXPECT_FLOAT_EQ(engine.pitch, s.pitch);
    }
    car.m_Damage.m_bWasted = 0;
    g_SoundCalls.clear();
    car.m_Throttle = 0.5f;
    driver->UpdateSounds(NET_FRAME_SECONDS, false);
    // Exactly one call now: the engine again, after the wreck is cleared. The drive train's voice
    // ended in an earlier update and must not be stopped twice.
    ASSERT_EQ(g_SoundCalls.size(), 1u) << "the drive train was stopped once";
    // 1 with the throttle pressed, against 0.75 in the steps above without it.
    EXPECT_FLOAT_EQ(g_SoundCalls[0].volume, 1.0f) << "on the throttle";
    car.m_SampleLoop = -1;
    g_SoundCalls.clear();
    driver->UpdateSounds(NET_FRAME_SECONDS, false);
    EXPECT_TRUE(g_SoundCalls.empty()) << "no engine sample, no sound";
}

TEST(NetFrameRateTest, TheFigureFollowsTheMeasuredRateOrTheFixedStepAndTheConsoleShowsIt)
{
    const struct
    {
        const char* what;
        float frameTime;
        float fixedStep;
        int frames;
        float low, high;
    } cases[] = {
        {"fixed step of 0.04", 0.04f, 0.04f, 1, 25.0f, 25.0f},
        {"fixed step of 0.1", 0.1f, 0.1f, 1, 10.0f, 10.0f},
        {"one long frame is not a slow machine", 0.5f, 0.0f, 1, 13.0f, 60.0f},
        {"a slow machine", 0.1f, 0.0f, 60, 9.9f, 10.1f},
        {"a fast one", 0.01f, 0.0f, 100, 99.0f, 101.0f},
        {"no time passed", 0.0f, 0.0f, 5, 60.0f, 60.0f},
        {"a broken clock", std::numeric_limits<float>::quiet_NaN(), 0.0f, 5, 60.0f, 60.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The figure is passed in and returned, so each frame builds on the last. A fixed step
        // answers at once with 1 / 0.04 = 25. A measured frame only pulls the figure: one of 0.5
        // s, a rate of 2, must leave it at 13 or more, while sixty of 0.1 s bring it close to 10.
        float rate = 60.0f;
        for (int i = 0; i < c.frames; ++i)
            rate = kzGame::NextFrameRate(rate, c.frameTime, c.fixedStep);
        // These bounds also catch a figure that is not a number, since any comparison with it is
        // false.
        EXPECT_GE(rate, c.low);
        EXPECT_LE(rate, c.high);
    }
    ScopedGlobal<float> keep(kzGame::s_fFrameRate, 25.0f);
    TConsole console{nullptr, nullptr, nullptr};
    kzGame::AddConsoleCommands(&console);
    TString reply;
    EXPECT_TRUE(console.Execute("stats framerate", reply));
    EXPECT_STREQ(reply.c_str(), "Framerate is 25.000000");
}

TEST_F(NetCarDriverTest, TheNetworkCarsAreDrawnWithTheCorrectionTakenOffTheirBodies)
{
    DrawnNetCar a(false, m_pCar.get(), nullptr, 0, nullptr);
    DrawnNetCar b(false, m_pCar.get(), nullptr, 0, nullptr);
    const Vec3 at[] = {{10.0f, 1.0f, 20.0f}, {-5.0f, 1.0f, 7.0f}};
    DrawnNetCar* cars[] = {&a, &b};
    for (int i = 0; i < 2; ++i)
    {
        Pose pose;
        pose.pos = at[i];
        cars[i]->SetPose(pose);
        // The list the drawing goes through holds pointers to these two local cars, so they have
        // to be removed before the test ends.
        net_AddNetworkCar(cars[i]);
    }
    // Keeps the old correction and puts it back at the end; the value for the test is set on the
    // next line.
    ScopedGlobal<Vec3> keep(g_NetCarPosCorrection);
    g_NetCarPosCorrection = Vec3{1.0f, 2.0f, 3.0f};
    kzGame::DrawNetworkCars();
    // Taken off before the checks, so that no result below can leave a dead car in the list.
    net_RemoveNetworkCar(&a);
    net_RemoveNetworkCar(&b);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(cars[i]->draws, 1);
        // The correction is subtracted from both cars alike: x 10 becomes 9 and -5 becomes -6, z
        // 20 becomes 17 and 7 becomes 4. The second car shows that it isn't cleared after the
        // first one.
        EXPECT_FLOAT_EQ(cars[i]->drawnAt.x, at[i].x - 1.0f);
        EXPECT_FLOAT_EQ(cars[i]->drawnAt.z, at[i].z - 3.0f);
        // The shift is for the drawing only; a body left shifted would carry the correction into
        // the simulation.
        EXPECT_FLOAT_EQ(cars[i]->m_Car.m_pBody->m_pose.pos.x, at[i].x) << "put back";
        EXPECT_FLOAT_EQ(cars[i]->m_Car.m_pBody->m_pose.pos.z, at[i].z);
    }
    EXPECT_FLOAT_EQ(g_NetCarPosCorrection.y, 0.0f) << "cleared after the list";
}
}  // namespace
