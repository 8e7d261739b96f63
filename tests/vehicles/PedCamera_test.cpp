// The pedestrian camera: the first view behind a pedestrian and its heading, the follow smoothing,
// the mode rules without a target or with an inactive one, and the fixed eye's line of sight and up
// vector on the demo block.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "ai/PedManager.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TStaticCollision.h"
#include "tests/car/CarFixture.h"
#include "tools/demogen/DemoCity.h"
#include "vehicles/TPedCamera.h"

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// A pedestrian at p facing along the horizontal unit direction d.
std::unique_ptr<Pedestrian> MakePedestrian(const Vec3& p, const Vec3& d, bool active = true)
{
    auto ped = std::make_unique<Pedestrian>();
    ped->m_bActive = active ? 1 : 0;
    const Vec3 up{0.0f, 1.0f, 0.0f};
    ped->m_ModelFrame.rot.SetRow(0, CrossProduct(up, d));
    ped->m_ModelFrame.rot.SetRow(1, up);
    ped->m_ModelFrame.rot.SetRow(2, d);
    ped->m_ModelFrame.pos = p;
    return ped;
}

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

bool Finite(const TFrame& frame)
{
    return std::isfinite(frame.m_orientation.x) && std::isfinite(frame.m_orientation.y) &&
           std::isfinite(frame.m_orientation.z) && std::isfinite(frame.m_orientation.w) &&
           std::isfinite(frame.m_position.x) && std::isfinite(frame.m_position.y) && std::isfinite(frame.m_position.z);
}

TEST(PedCamera, TheFirstViewStandsBehindThePedestrianWithItsHeading)
{
    const Vec3 p{3.0f, 0.0f, -2.0f};
    const struct
    {
        const char* name;
        Vec3 facing;
        Vec3 behind;  // the eye's horizontal offset
        float heading;
    } cases[] = {
        {"facing +z", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -8.4f}, 1.5f * kPi},
        {"facing +x", {1.0f, 0.0f, 0.0f}, {-8.4f, 0.0f, 0.0f}, kPi},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto ped = MakePedestrian(p, c.facing);
        TPedCamera camera;
        camera.SetTarget(ped.get());
        EXPECT_EQ(camera.m_nMode, PEDCAMERA_FOLLOW);
        ExpectNear(camera.m_Eye, p + c.behind + Vec3{0.0f, 1.7f, 0.0f}, 1e-5f);
        ExpectNear(camera.m_LookAt, p + c.facing * 3.6f + Vec3{0.0f, 1.0f, 0.0f}, 1e-5f);
        EXPECT_NEAR(camera.m_Heading, c.heading, 1e-5f);
    }
}

TEST(PedCamera, TheFollowEyeCoversOneMinusEToTheMinusOneOfItsWayInAFifthOfASecond)
{
    const auto ped = MakePedestrian(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 1.0f});
    TPedCamera camera;
    camera.SetTarget(ped.get());
    const Vec3 start = camera.m_Eye;
    const Vec3 goal{0.0f, 3.0f, -6.0f};
    camera.Update(0.2f);
    const float k = 1.0f - std::exp(-1.0f);
    ExpectNear(camera.m_Eye, start + (goal - start) * k, 1e-5f);
    // The look-at takes its target at once.
    ExpectNear(camera.m_LookAt, Vec3{0.0f, 1.0f, 2.0f}, 1e-6f);
    Vec3 position;
    camera.GetPosition(&position);
    ExpectNear(position, camera.m_Eye, 1e-4f);
    EXPECT_EQ(camera.m_fZoom, 1.0f);
}

TEST(PedCamera, ModesNeedAnActiveTarget)
{
    TPedCamera camera;
    camera.SetMode(PEDCAMERA_FIXED_EYE);
    EXPECT_EQ(camera.m_nMode, PEDCAMERA_NONE) << "no target";

    const auto inactive = MakePedestrian(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 1.0f}, false);
    camera.SetTarget(inactive.get());
    EXPECT_EQ(camera.m_nMode, PEDCAMERA_NONE);
    EXPECT_EQ(camera.m_pTarget, inactive.get()) << "stored all the same";

    const auto ped = MakePedestrian(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 1.0f});
    camera.SetTarget(ped.get());
    camera.SetMode(PEDCAMERA_FIXED_EYE);
    EXPECT_EQ(camera.m_nMode, PEDCAMERA_FIXED_EYE);
    camera.SetTarget(nullptr);
    EXPECT_EQ(camera.m_nMode, PEDCAMERA_NONE);
}

class PedCameraOnTheBlock : public cartest::CarAssetsFixture
{
protected:
    void SetUp() override
    {
        cartest::CarAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
    }
    void TearDown() override
    {
        m_pFloor.reset();
        TDynamics::Shutdown();
        cartest::CarAssetsFixture::TearDown();
    }
    std::unique_ptr<TStaticCollision> m_pFloor;
};

TEST_F(PedCameraOnTheBlock, TheFixedEyeKeepsItsSightAndAnUpVectorAcrossTheView)
{
    // A pedestrian east of the first building, the stored eye inside it: the frame's eye comes out
    // onto the pedestrian's side of the wall and the stored eye stays.
    const TDemoBuilding& b = g_DemoBuildings[0];
    const float wallX = b.x + b.halfX;
    const auto ped = MakePedestrian(Vec3{wallX + 4.0f, 0.0f, b.z}, Vec3{0.0f, 0.0f, 1.0f});
    TPedCamera camera;
    camera.SetTarget(ped.get());
    camera.SetMode(PEDCAMERA_FIXED_EYE);
    const Vec3 stored{wallX - 3.0f, 3.0f, b.z};
    camera.m_Eye = stored;
    camera.Update(0.04f);
    Vec3 position;
    camera.GetPosition(&position);
    EXPECT_GT(position.x, wallX);
    EXPECT_LT(position.x, wallX + 0.5f);
    ExpectNear(camera.m_Eye, stored, 0.0f);

    // Straight above the pedestrian the view runs along the world's up: the frame still has an up
    // vector across the view (the test on eye and look-at as vectors from the origin would not
    // notice, since they are not parallel).
    ped->m_ModelFrame.pos = Vec3{cartest::kRoadX, 0.0f, cartest::kRoadZ};
    camera.m_Eye = ped->m_ModelFrame.pos + Vec3{0.0f, 20.0f, 0.0f};
    camera.Update(0.04f);
    ASSERT_TRUE(Finite(camera));
    Mat33 rows;
    camera.GetRotationMatrix(&rows);
    // The camera looks down its -z: that axis points straight down.
    EXPECT_NEAR(rows.m[2][1], 1.0f, 1e-5f);
    camera.GetPosition(&position);
    ExpectNear(position, camera.m_Eye, 1e-3f);
}
}  // namespace
