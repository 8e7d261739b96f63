// The update of a car another machine drives, on the demo car with its probes set by hand: the body is
// left as it is, the wheels turn with the ground speed, steer by the raw input and mark the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "library/collision/SurfaceAttributes.h"
#include "tests/car/CarFixture.h"

namespace
{
constexpr float kTwoPi = 6.2831855f;

class CarRemote : public cartest::CarFixture
{
protected:
    // Every wheel's probe hits flat ground half way down its travel, on the surface given.
    void ProbesHit(TSurfaceAttribute* surface)
    {
        TRigidBody& body = *m_pCar->m_pBody;
        ASSERT_GE(body.m_probeCount, m_pCar->m_WheelCount);
        for (int32_t i = 0; i < m_pCar->m_WheelCount; ++i)
        {
            TProbeHit& p = body.m_pProbes[i];
            p.hit = 1;
            p.normal = Vec3{0.0f, 1.0f, 0.0f};
            body.m_pose.TransformPoint(&p.point, m_pCar->m_pWheels[i].m_Mount.pos);
            p.point.y -= 0.5f;
            p.fraction = 0.5f;
            p.feature = 0;
            p.other = nullptr;
            p.otherVelocity = Vec3{0.0f, 0.0f, 0.0f};
            p.attribute = surface;
        }
    }
};
}  // namespace

TEST_F(CarRemote, WheelsFollowTheReceivedMotionAndTheBodyIsLeftAsItIs)
{
    PlaceOnRoad();
    TRigidBody& body = *m_pCar->m_pBody;
    Vec3 forward;
    body.m_pose.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
    body.m_velocity = forward * 12.0f;
    body.m_angularVelocity = Vec3{0.0f, 0.0f, 0.0f};
    body.m_hitKind = RB_HIT_CONTACT;
    body.m_hitImpulse = 5.0f;
    body.m_bHitByBody = true;
    TSurfaceAttribute plain;
    plain.effects = 0;
    ProbesHit(&plain);
    m_pCar->m_bBuilt = 1;

    const struct
    {
        float steer;
        float brake;
    } inputs[] = {{1.0f, 0.3f}, {-1.0f, 0.2f}, {0.25f, 0.0f}};
    for (const auto& in : inputs)
    {
        SCOPED_TRACE(in.steer);
        ProbesHit(&plain);
        m_pCar->m_Steer = in.steer;
        m_pCar->m_Brake = in.brake;
        const Pose pose = body.m_pose, modelPose = body.m_modelPose;
        const Vec3 velocity = body.m_velocity, spin = body.m_angularVelocity;
        m_pCar->UpdateRemote(cartest::kLogicStep);

        EXPECT_EQ(std::memcmp(&pose, &body.m_pose, sizeof pose), 0) << "the pose is the network's";
        EXPECT_EQ(std::memcmp(&modelPose, &body.m_modelPose, sizeof modelPose), 0);
        EXPECT_EQ(std::memcmp(&velocity, &body.m_velocity, sizeof velocity), 0);
        EXPECT_EQ(std::memcmp(&spin, &body.m_angularVelocity, sizeof spin), 0);
        EXPECT_EQ(m_pCar->m_bBrakeLightsOn, in.brake > 0.25f ? 1 : 0);
        EXPECT_EQ(body.m_hitKind, RB_HIT_NONE);
        EXPECT_EQ(body.m_hitImpulse, 0.0f);
        EXPECT_FALSE(body.m_bHitByBody);
        for (int32_t i = 0; i < m_pCar->m_WheelCount; ++i)
        {
            const TCarWheel& w = m_pCar->m_pWheels[i];
            EXPECT_EQ(body.m_pProbes[i].hit, 0) << "the probe's hit is used up, wheel " << i;
            EXPECT_EQ(w.m_bTouching, 1);
            EXPECT_FLOAT_EQ(w.m_SuspPos, 0.5f * (w.m_SuspTop + w.m_SuspBottom));
            EXPECT_EQ(w.m_Skid, 0.0f);
            if (w.m_Flags & CARWHEEL_STEERED)
            {
                const float expected = (w.m_Flags & CARWHEEL_STEERED_OPPOSITE) ? in.steer : -in.steer;
                EXPECT_EQ(w.m_SteerAngle, expected) << "raw radians, wheel " << i;
            }
            else
            {
                EXPECT_EQ(w.m_SteerAngle, 0.0f) << i;
            }
        }
    }
    // The spin is taken in the wheel's own axes, steered as they were when the step began: a steered
    // wheel sees the forward speed turned by its steering angle.
    ProbesHit(&plain);
    m_pCar->UpdateRemote(cartest::kLogicStep);
    for (int32_t i = 0; i < m_pCar->m_WheelCount; ++i)
    {
        const TCarWheel& w = m_pCar->m_pWheels[i];
        const float expected = 12.0f * std::cos(w.m_SteerAngle) / (kTwoPi * w.m_Radius);
        EXPECT_NEAR(w.m_Spin, expected, 1e-3f) << "revolutions per second, wheel " << i;
    }
}

TEST_F(CarRemote, SkidMarkSurfacesGetFullSkidAndAMissedProbeLeavesTheWheelHanging)
{
    PlaceOnRoad();
    TRigidBody& body = *m_pCar->m_pBody;
    body.m_velocity = Vec3{0.0f, 0.0f, 3.0f};
    TSurfaceAttribute marking;
    marking.effects = SURFACE_GENERATE_SKID_MARK;
    ProbesHit(&marking);
    body.m_pProbes[0].hit = 0;
    m_pCar->m_pWheels[0].m_RollPhase = 1.25f;
    m_pCar->m_bBuilt = 1;
    for (int32_t step = 0; step < 3; ++step)
    {
        m_pCar->UpdateRemote(cartest::kLogicStep);
        for (int32_t i = 1; i < m_pCar->m_WheelCount; ++i)
            EXPECT_EQ(m_pCar->m_pWheels[i].m_Skid, 1.0f) << "wheel " << i;
        const TCarWheel& missed = m_pCar->m_pWheels[0];
        EXPECT_EQ(missed.m_bTouching, 0);
        EXPECT_EQ(missed.m_SuspPos, missed.m_SuspBottom);
        EXPECT_EQ(missed.m_pSurface, nullptr);
        EXPECT_EQ(missed.m_RollPhase, 1.25f) << "a wheel off the ground keeps its phase";
        ProbesHit(&marking);
        body.m_pProbes[0].hit = 0;
    }
    // Not yet built: no surface effects, so no skid either.
    m_pCar->m_bBuilt = 0;
    m_pCar->UpdateRemote(cartest::kLogicStep);
    EXPECT_EQ(m_pCar->m_pWheels[1].m_Skid, 0.0f);
}
