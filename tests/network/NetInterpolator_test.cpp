// The network state interpolator: the frame intake and its order, the target each kind of history
// gives, the cubic between the body's motion and that target, Snap's teleport after a reset and its
// blend otherwise, ApplyLatest, and the lead and window from a lag.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Network/NetDiag.h"
#include "Network/NetInterpolator.h"
#include "library/dynamics/TRigidBody.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "vehicles/NetCarDriver.h"

namespace
{

constexpr float kTol = 1e-3f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

Quat TurnY(float angle)
{
    return Quat{0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)};
}

void ExpectVec(const Vec3& got, const Vec3& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, kTol) << what;
    EXPECT_NEAR(got.y, want.y, kTol) << what;
    EXPECT_NEAR(got.z, want.z, kTol) << what;
}

// The same rotation whatever the sign.
void ExpectQuat(const Quat& got, const Quat& want, const std::string& what)
{
    EXPECT_NEAR(std::fabs(quat_Dot(got, want)), 1.0f, 1e-4f) << what;
}

// The curve the interpolator fitted, at tau seconds from its start.
Vec3 CurveAt(const NetInterpolator& n, float tau)
{
    return n.m_vStartPos + n.m_vStartVel * tau + n.m_vAccel * (tau * tau * 0.5f) + n.m_vJerk * (tau * tau * tau / 6.0f);
}

Vec3 CurveVelocityAt(const NetInterpolator& n, float tau)
{
    return n.m_vStartVel + n.m_vAccel * tau + n.m_vJerk * (tau * tau * 0.5f);
}

class NetInterpolatorTest : public ::testing::Test
{
protected:
    NetInterpolatorTest() : m_Diag(2), m_UseDiag(g_pNetDiag, &m_Diag), m_Frame(g_nNetFrame, 50)
    {
        // A body moving at (1, 0, 0) m/s at x = 2.
        m_Body.m_pose.pos = Vec3{2.0f, 0.0f, 0.0f};
        m_Body.m_prevPose.pos = Vec3{2.0f - 0.04f, 0.0f, 0.0f};
        m_Body.m_velocity = Vec3{1.0f, 0.0f, 0.0f};
    }

    // Takes the pending teleport, so that the next Snap blends.
    void SettleSnap()
    {
        const Pose keep = m_Body.m_pose;
        const Pose keepPrev = m_Body.m_prevPose;
        m_Interp.Snap(&m_Body, 0.0f);
        m_Body.m_pose = keep;
        m_Body.m_prevPose = keepPrev;
        m_Body.m_velocity = Vec3{1.0f, 0.0f, 0.0f};
        ASSERT_EQ(m_Interp.m_bSnapPending, 0);
    }

    TempLog m_Log;
    NetDiag m_Diag;
    ScopedGlobal<NetDiag*> m_UseDiag;
    ScopedGlobal<int32_t> m_Frame;
    TRigidBody m_Body;
    NetInterpolator m_Interp;
};

}  // namespace

TEST_F(NetInterpolatorTest, ConstructedClearWithItsDefaults)
{
    EXPECT_FLOAT_EQ(m_Interp.m_fLead, 0.01f);
    EXPECT_FLOAT_EQ(m_Interp.m_fWindow, 0.1f);
    EXPECT_EQ(m_Interp.m_bSnapPending, 1);
    EXPECT_EQ(m_Interp.m_Prev.valid, 0);
    EXPECT_EQ(m_Interp.m_Next.valid, 0);
    // Without a frame there is nothing to apply.
    m_Interp.ApplyLatest(&m_Body);
    ExpectVec(m_Body.m_pose.pos, Vec3{2, 0, 0}, "no frame, no move");
    ExpectVec(m_Body.m_velocity, Vec3{1, 0, 0}, "no frame, no move");
}

TEST_F(NetInterpolatorTest, AddFramesOutOfOrderAndEqualTimes)
{
    m_Interp.AddFrame(10, Vec3{1, 0, 0}, Vec3{}, TurnY(0), Vec3{});
    EXPECT_EQ(m_Interp.m_Next.valid, 1);
    EXPECT_FLOAT_EQ(m_Interp.m_Next.time, 0.4f);
    EXPECT_EQ(m_Interp.m_Prev.valid, 0);

    m_Interp.AddFrame(12, Vec3{2, 0, 0}, Vec3{}, TurnY(0), Vec3{});
    EXPECT_FLOAT_EQ(m_Interp.m_Prev.position.x, 1.0f);
    EXPECT_FLOAT_EQ(m_Interp.m_Next.position.x, 2.0f);

    // Older than the newest: dropped with its line.
    m_Interp.AddFrame(11, Vec3{3, 0, 0}, Vec3{}, TurnY(0), Vec3{});
    EXPECT_EQ(m_Log.Count("Add Frames Out Of Order"), 1);
    EXPECT_FLOAT_EQ(m_Interp.m_Next.position.x, 2.0f);
    EXPECT_FLOAT_EQ(m_Interp.m_Prev.position.x, 1.0f);

    // The same time as the newest: accepted, the newest becomes the older.
    m_Interp.AddFrame(12, Vec3{4, 0, 0}, Vec3{}, TurnY(0), Vec3{});
    EXPECT_EQ(m_Log.Count("Add Frames Out Of Order"), 1);
    EXPECT_FLOAT_EQ(m_Interp.m_Next.position.x, 4.0f);
    EXPECT_FLOAT_EQ(m_Interp.m_Prev.position.x, 2.0f);
    EXPECT_FLOAT_EQ(m_Interp.m_Prev.time, m_Interp.m_Next.time);

    m_Interp.ShiftTime(0.2f);
    EXPECT_FLOAT_EQ(m_Interp.m_Prev.time, 0.68f);
    EXPECT_FLOAT_EQ(m_Interp.m_Next.time, 0.68f);

    m_Interp.ClearPrevious();
    EXPECT_EQ(m_Interp.m_Prev.valid, 0);
    EXPECT_EQ(m_Interp.m_Next.valid, 1);
}

// Each kind of history gives its target P and velocity V at the window's end, and the cubic runs
// from the body's position and velocity to them.
TEST_F(NetInterpolatorTest, TheCubicMeetsTheTargetOfEachHistory)
{
    // A car under a constant acceleration: its true path, which an older frame lets the target follow.
    const Vec3 x0{1.0f, 2.0f, 0.5f}, v0{3.0f, 1.0f, -2.0f}, g{0.5f, -10.0f, 2.0f};
    auto path = [&](float t) { return x0 + v0 * t + g * (t * t * 0.5f); };
    auto speed = [&](float t) { return v0 + g * t; };

    struct Frame
    {
        int32_t number;
        Vec3 position, velocity;
    };
    struct Case
    {
        const char* name;
        std::vector<Frame> frames;
        Vec3 p, v;  // the expected target at the window's end
    };
    // Calculated at the newest frame's time: the target lies lead + window on.
    const float ahead = 0.01f + 0.1f;
    const Case cases[] = {
        {"one frame: carried on at its velocity",
         {{25, Vec3{1, 2, 3}, Vec3{4, 0, -1}}},
         Vec3{1 + 4 * ahead, 2, 3 - ahead},
         Vec3{4, 0, -1}},
        {"two frames of one time: the newest as it stands",
         {{25, Vec3{9, 9, 9}, Vec3{}}, {25, Vec3{1, 2, 3}, Vec3{4, 0, -1}}},
         Vec3{1, 2, 3},
         Vec3{4, 0, -1}},
        {"two frames of a curved path: the path itself",
         {{25, path(1.0f), speed(1.0f)}, {27, path(1.08f), speed(1.08f)}},
         path(1.08f + ahead),
         speed(1.08f + ahead)},
    };
    for (const Case& c : cases)
    {
        NetInterpolator n;
        for (const Frame& f : c.frames)
            n.AddFrame(f.number, f.position, f.velocity, TurnY(0), Vec3{});
        const float time = n.m_Next.time;
        n.CalcInterpolants(&m_Body, time);
        EXPECT_FLOAT_EQ(n.m_fStartTime, time + 0.01f) << c.name;
        const float w = n.m_fWindow;
        ExpectVec(CurveAt(n, 0), Vec3{2, 0, 0}, std::string(c.name) + ": starts at the body");
        ExpectVec(CurveVelocityAt(n, 0), Vec3{1, 0, 0}, std::string(c.name) + ": with its velocity");
        ExpectVec(CurveAt(n, w), c.p, std::string(c.name) + ": meets P");
        ExpectVec(CurveVelocityAt(n, w), c.v, std::string(c.name) + ": with V");

        // Snap follows the curve, and past the window it holds the body at P.
        n.m_bSnapPending = 0;
        struct At
        {
            float time;
            Vec3 want;
        };
        for (const At at : {At{time, Vec3{2, 0, 0}}, At{time + 0.05f, CurveAt(n, 0.05f)}, At{time + w, c.p},
                            At{time + 0.5f, c.p}, At{time + 30.0f, c.p}})
        {
            n.Snap(&m_Body, at.time);
            ExpectVec(m_Body.m_nextPose.pos, at.want, std::string(c.name) + " at " + std::to_string(at.time));
            ExpectVec(m_Body.m_pose.pos, Vec3{2, 0, 0}, std::string(c.name) + ": the step moves it, not Snap");
        }
    }
}

TEST_F(NetInterpolatorTest, TheTargetOrientationTurnsWithTheSpin)
{
    m_Body.m_pose.q = TurnY(0.5f);
    m_Interp.AddFrame(25, Vec3{}, Vec3{}, TurnY(0.2f), Vec3{0, 2.0f, 0});
    m_Interp.CalcInterpolants(&m_Body, 1.0f);
    ExpectQuat(m_Interp.m_qStart, TurnY(0.5f), "starts at the body's orientation");
    // Spun on over the lead and the window: 2 rad/s for 0.11 s.
    ExpectQuat(m_Interp.m_qTarget, TurnY(0.2f + 2.0f * 0.11f), "ends at the frame's, spun on");
}

TEST_F(NetInterpolatorTest, NonPositiveTimeTakesThePreviousNetworkFrame)
{
    for (const float time : {0.0f, -1.0f})
    {
        NetInterpolator n;
        n.CalcInterpolants(&m_Body, time);
        EXPECT_FLOAT_EQ(n.m_fStartTime, 49 * 0.04f + 0.01f) << time;
    }
    EXPECT_EQ(m_Log.Count("CalcInterpolants Negative fLastTime"), 2);
}

TEST_F(NetInterpolatorTest, AfterResetSnapTeleportsWithItsTwoLines)
{
    m_Body.m_pose.pos = Vec3{5, 5, 5};
    m_Interp.AddFrame(25, Vec3{7, 7, 7}, Vec3{1, 1, 1}, TurnY(0), Vec3{});
    m_Interp.Reset(Vec3{1, 2, 3}, Vec3{9, 9, 9}, TurnY(0.3f), Vec3{0, 9, 0});
    EXPECT_EQ(m_Interp.m_Next.valid, 0) << "the frames are forgotten";
    EXPECT_EQ(m_Interp.m_Prev.valid, 0);

    m_Interp.Snap(&m_Body, 3.0f);
    ExpectVec(m_Body.m_pose.pos, Vec3{1, 2, 3}, "placed at once");
    ExpectQuat(m_Body.m_pose.q, TurnY(0.3f), "placed at once");
    ExpectVec(m_Body.m_prevPose.pos, Vec3{1, 2, 3}, "with no motion from where it was");
    ExpectVec(m_Body.m_velocity, Vec3{}, "at rest");
    ExpectVec(m_Body.m_angularVelocity, Vec3{}, "at rest");
    EXPECT_EQ(m_Log.Count("NET: Snap 5.000000 5.000000 5.000000\n"), 1);
    EXPECT_EQ(m_Log.Count("NET: to   1.000000 2.000000 3.000000\n"), 1);
    EXPECT_EQ(m_Interp.m_bSnapPending, 0);

    // Once only: the next Snap blends.
    m_Body.m_pose.pos = Vec3{4, 4, 4};
    m_Interp.Snap(&m_Body, 3.0f);
    ExpectVec(m_Body.m_pose.pos, Vec3{4, 4, 4}, "not teleported again");
    ExpectVec(m_Body.m_nextPose.pos, Vec3{1, 2, 3}, "driven there");
    EXPECT_EQ(m_Log.Count("NET: Snap "), 1);
}

TEST_F(NetInterpolatorTest, SnapDrivesTheBodysNextStep)
{
    m_Body.m_centreOfMass = Vec3{0.0f, 0.5f, 1.0f};
    m_Interp.AddFrame(25, Vec3{3, 1, 0}, Vec3{2, 0, 0}, TurnY(0.2f), Vec3{});
    m_Interp.AddFrame(25, Vec3{3, 1, 0}, Vec3{2, 0, 0}, TurnY(0.2f), Vec3{});
    m_Interp.CalcInterpolants(&m_Body, 1.0f);
    SettleSnap();

    m_Interp.Snap(&m_Body, 1.0f + 0.1f);
    const Vec3 q{3, 1, 0};
    ExpectVec(m_Body.m_nextPose.pos, q, "the target pose");
    ExpectQuat(m_Body.m_nextPose.q, TurnY(0.2f), "the target pose");
    Vec3 com;
    Pose{TurnY(0.2f), Vec3{}}.Rotate(&com, m_Body.m_centreOfMass);
    ExpectVec(m_Body.m_nextModelPose.pos, q - com, "the model moved back by the turned centre of mass");
    // Mostly the received velocity, a tenth towards the target, a tenth the old velocity.
    ExpectVec(m_Body.m_velocity, Vec3{2, 0, 0} * 0.8f + (q - Vec3{2, 0, 0}) * (0.1f / 0.04f) + Vec3{1, 0, 0} * 0.1f,
              "blended velocity");
    // The turn from the present orientation (none) to 0.2 rad about y in one network frame.
    ExpectVec(m_Body.m_angularVelocity, Vec3{0, 0.2f / 0.04f, 0}, "spin");

    // Already there: no turn.
    m_Body.m_pose.q = m_Body.m_nextPose.q;
    m_Interp.Snap(&m_Body, 1.0f + 0.1f);
    ExpectVec(m_Body.m_angularVelocity, Vec3{}, "no spin when turned already");
}

// -q is the orientation q: the car turns by 0.2 rad, not by a whole turn less 0.2.
TEST_F(NetInterpolatorTest, AnOrientationOfTheOtherSignTurnsTheShortWay)
{
    const Quat q = TurnY(0.2f);
    const Quat flipped{-q.x, -q.y, -q.z, -q.w};
    m_Interp.AddFrame(25, Vec3{2, 0, 0}, Vec3{}, flipped, Vec3{});
    m_Interp.CalcInterpolants(&m_Body, 1.0f);
    SettleSnap();
    m_Interp.Snap(&m_Body, 1.0f + 0.05f);
    ExpectQuat(m_Body.m_nextPose.q, TurnY(0.1f), "half-way along the short way");

    // The body's own quaternion of the other sign, towards a target of this one.
    NetInterpolator n;
    n.AddFrame(25, Vec3{2, 0, 0}, Vec3{}, q, Vec3{});
    n.CalcInterpolants(&m_Body, 1.0f);
    n.m_bSnapPending = 0;
    m_Body.m_pose.q = Quat{0, 0, 0, -1};
    n.Snap(&m_Body, 1.0f + 0.1f);
    ExpectVec(m_Body.m_angularVelocity, Vec3{0, 0.2f / 0.04f, 0}, "the short turn's spin");
}

TEST_F(NetInterpolatorTest, SnapGivesNoVelocityThatIsNotANumber)
{
    m_Interp.AddFrame(25, Vec3{3, 1, 0}, Vec3{kNaN, 0, 0}, Quat{kNaN, 0, 0, 1}, Vec3{});
    m_Interp.CalcInterpolants(&m_Body, 1.0f);
    SettleSnap();
    m_Body.m_angularVelocity = Vec3{1, 1, 1};
    m_Interp.Snap(&m_Body, 1.05f);
    ExpectVec(m_Body.m_velocity, Vec3{}, "velocity");
    ExpectVec(m_Body.m_angularVelocity, Vec3{}, "spin");
}

TEST_F(NetInterpolatorTest, ApplyLatestPlacesOrDrivesToTheNewestFrame)
{
    m_Body.m_centreOfMass = Vec3{0.0f, 0.5f, 0.0f};
    m_Interp.AddFrame(25, Vec3{3, 1, 0}, Vec3{2, 0, 0}, TurnY(0.4f), Vec3{0, 1, 0});

    // Pending: placed there with the frame's motion; still pending for the next Snap.
    m_Interp.ApplyLatest(&m_Body);
    ExpectVec(m_Body.m_pose.pos, Vec3{3, 1, 0}, "placed");
    ExpectVec(m_Body.m_prevPose.pos, Vec3{3, 1, 0}, "placed");
    ExpectQuat(m_Body.m_pose.q, TurnY(0.4f), "placed");
    ExpectVec(m_Body.m_velocity, Vec3{2, 0, 0}, "the frame's velocity");
    ExpectVec(m_Body.m_angularVelocity, Vec3{0, 1, 0}, "the frame's spin");
    EXPECT_EQ(m_Interp.m_bSnapPending, 1);

    // Settled: the next step goes there.
    m_Interp.m_bSnapPending = 0;
    m_Body.m_pose = Pose{TurnY(0), Vec3{2, 0, 0}};
    m_Body.m_velocity = Vec3{1, 0, 0};
    m_Interp.ApplyLatest(&m_Body);
    ExpectVec(m_Body.m_pose.pos, Vec3{2, 0, 0}, "not placed");
    ExpectVec(m_Body.m_nextPose.pos, Vec3{3, 1, 0}, "driven there");
    Vec3 com;
    Pose{TurnY(0.4f), Vec3{}}.Rotate(&com, m_Body.m_centreOfMass);
    ExpectVec(m_Body.m_nextModelPose.pos, Vec3{3, 1, 0} - com, "the model pose behind it");
    ExpectVec(m_Body.m_velocity, Vec3{2, 0, 0} * 0.8f + Vec3{1, 1, 0} * (0.1f / 0.04f) + Vec3{1, 0, 0} * 0.1f,
              "blended velocity");
    ExpectVec(m_Body.m_angularVelocity, Vec3{0, 1, 0}, "the frame's spin");

    // Components that are not numbers become 0, the others stay.
    m_Interp.AddFrame(26, Vec3{3, 1, 0}, Vec3{kNaN, 4, 0}, TurnY(0.4f), Vec3{0, kNaN, 3});
    m_Body.m_velocity = Vec3{0, 0, 0};
    m_Interp.ApplyLatest(&m_Body);
    EXPECT_EQ(m_Body.m_velocity.x, 0.0f);
    EXPECT_NEAR(m_Body.m_velocity.y, 4 * 0.8f + 1 * 0.1f / 0.04f, kTol);
    ExpectVec(m_Body.m_angularVelocity, Vec3{0, 0, 3}, "spin");
}

TEST_F(NetInterpolatorTest, SetLagGivesTheLeadAndTheWindow)
{
    struct Case
    {
        float lag, lead, window;
    };
    // Without a game database the lookahead priority is its default of 1.
    for (const Case c : {Case{0.0f, 0.0f, 0.1f}, Case{0.03f, 0.03f, 0.13f}, Case{0.1f, 0.1f, 0.2f},
                         Case{0.5f, 0.1f, 0.2f}, Case{-1.0f, 0.0f, 0.1f}, Case{kNaN, 0.0f, 0.1f}})
    {
        NetInterpolator n;
        n.SetLag(c.lag);
        EXPECT_FLOAT_EQ(n.m_fLead, c.lead) << c.lag;
        EXPECT_FLOAT_EQ(n.m_fWindow, c.window) << c.lag;
    }
}
