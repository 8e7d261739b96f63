// The game camera on the real demo car and the demo block: placing the first view, fitting tall
// cars, zoom, shake, the automatic out-of-control view, the network rule, the TV zoom, mouse look and
// the cockpit toggle, the spin view, the look-at view's wall margin, the line of sight, the blend,
// and the camera points file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "gamedata/GameDataSettings.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "tests/car/CarFixture.h"
#include "tests/common/ShippedTexts.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tests/common/AssetFolder.h"
#include "tools/carsim/CarsimScene.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCamera.h"
#include "vehicles/TCarCockpit.h"

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// ReadControls is overridden empty, so the driver adds no steering or throttle of its own. A case
// sets the car's wheels, velocity and spin by hand.
class CameraTestDriver : public CarDriver
{
public:
    CameraTestDriver() : CarDriver(0, CARSIM_CAR_DESCRIPTOR, false) {}
    void ReadControls(float /*dt*/) override {}
};

// Holds one driver with the demo car and one camera looking at it. The members are public because
// the table cases in EdgeCases are plain lambdas that reach the fixture only through their
// reference parameter.
class CameraTest : public VehicleWorldFixture
{
public:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        // A fatal failure inside the base SetUp only leaves that function, so it has to be asked
        // for here. Returning early leaves m_pDriver and m_pCamera null, which TearDown allows
        // for.
        if (HasFatalFailure())
            return;
        g_GameDataSettings.bNetworkGame = false;
        m_pDriver = std::make_unique<CameraTestDriver>();
        // Remembered once, because cases set the driver's own pointer to null. GiveCockpit and
        // TearDown hand this one back.
        m_pCockpit = m_pDriver->m_pCockpit;
        m_pCamera = std::make_unique<TCamera>();
    }
    void TearDown() override
    {
        // The camera goes before the driver, because SetTarget has given it that driver to look
        // at.
        m_pCamera.reset();
        // The driver gets its cockpit pointer back before it is destroyed, even when the last case
        // had taken it away. The check covers a SetUp that stopped before making the driver.
        if (m_pDriver)
            m_pDriver->m_pCockpit = m_pCockpit;
        m_pDriver.reset();
        // The flag is a global and would carry over into the next test.
        g_GameDataSettings.bNetworkGame = false;
        VehicleWorldFixture::TearDown();
    }

    TRigidBody& Body() const { return *m_pDriver->m_Car.m_pBody; }
    // The body's pose (its centre of mass) at p, turned by yaw about +y (0 faces +z), at rest, its
    // wheels on the ground.
    void PlaceBody(const Vec3& p, float yaw = 0.0f) const
    {
        Pose pose;
        // A quaternion for a turn about +y takes half the angle. A yaw of pi/2 gives (0, 0.707, 0,
        // 0.707), which turns the car from +z to +x.
        pose.q.Set(0.0f, std::sin(0.5f * yaw), 0.0f, std::cos(0.5f * yaw));
        pose.pos = p;
        Body().SetPose(pose);
        // Clears the velocity and spin an earlier case wrote to the same body. The wheel count
        // below is set by hand as well, since the cases step only the camera and not the physics.
        Body().ResetMotion();
        m_pDriver->m_Car.m_WheelsTouching = 4;
    }
    // On the open road of the block's east side.
    Vec3 RoadPoint() const { return Vec3{cartest::kRoadX, 1.0f, cartest::kRoadZ}; }
    void Updates(int32_t n, float dt) const
    {
        for (int32_t i = 0; i < n; ++i)
            m_pCamera->Update(dt);
    }
    // The position the camera reports for the frame, as opposed to m_Eye, the eye it has built.
    // The two part while a blend runs, so many checks look at both.
    Vec3 FramePosition() const
    {
        Vec3 p;
        m_pCamera->GetPosition(&p);
        return p;
    }
    // The cases start without a cockpit; this gives the driver back the demo car's own.
    void GiveCockpit() { m_pDriver->m_pCockpit = m_pCockpit; }
    // False also when the driver was made without a cockpit.
    bool CockpitShows() const { return m_pCockpit && m_pCockpit->m_bActive; }

    std::unique_ptr<CameraTestDriver> m_pDriver;
    std::unique_ptr<TCamera> m_pCamera;
    // The driver's own cockpit, kept here while a case takes it away.
    TCarCockpit* m_pCockpit = nullptr;
};

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// One row of the EdgeCases table. The name goes into the failure trace, and run receives the
// fixture after the loop has reset it.
struct EdgeCase
{
    const char* name;
    std::function<void(CameraTest&)> run;
};

TEST_F(CameraTest, EdgeCases)
{
    // The cases share one driver and one car. The loop below renews the camera and the global
    // flags, but each case must place the body itself and undo other changes, such as the one to
    // the collision box.
    const EdgeCase cases[] = {
        {"a new target facing +z: 8.4 behind and 1.7 up, look-at 3.6 ahead and 1 up",
         [](CameraTest& t) {
             const Vec3 p = t.RoadPoint();
             t.PlaceBody(p);
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 7);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_CHASE_HIGH) << "mode 0 becomes 1";
             // The offsets are shares of the base follow distance 12: 0.7 * 12 = 8.4 behind the
             // car and 0.3 * 12 = 3.6 ahead of it.
             ExpectNear(t.m_pCamera->m_Eye, p + Vec3{0.0f, 1.7f, -8.4f}, 1e-4f);
             ExpectNear(t.m_pCamera->m_LookAt, p + Vec3{0.0f, 1.0f, 3.6f}, 1e-4f);
             // Headings are measured from +x towards +z and point from the car back to the eye. A
             // car facing +z gives atan2(1, 0) + pi = 1.5 pi, which is the direction -z, where the
             // eye stands.
             EXPECT_FLOAT_EQ(t.m_pCamera->m_Heading, std::atan2(1.0f, 0.0f) + kPi);
             EXPECT_FLOAT_EQ(t.m_pCamera->m_SmoothedHeading, 1.5f * kPi);
             // No Update has run yet, so SetTarget alone must leave a finished frame behind.
             ExpectNear(t.FramePosition(), t.m_pCamera->m_Eye, 1e-3f);
             EXPECT_EQ(t.m_pCamera->m_TargetTag, 7);
         }},
        {"a body box of half height 2 gives extra height 2 and distance about 15.76; 0.9 leaves 0 and 12",
         [](CameraTest& t) {
             t.PlaceBody(t.RoadPoint());
             // A reference into the body's own shape, which later cases use too. The old half
             // height is therefore saved and written back at the end of the case.
             AABox& box = t.Body().m_pShape->m_localBox;
             const float saved = box.half.y;
             box.half.y = 2.0f;
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             EXPECT_FLOAT_EQ(t.m_pCamera->m_ExtraHeight, 2.0f);
             // The distance is 12 * ln(height / 2 + 2.71828). A height of 2 gives 12 * ln(3.71828)
             // = 15.76, and a height of 0 gives 12 * ln(e) = 12, the base distance.
             EXPECT_NEAR(t.m_pCamera->m_FollowDistance, 12.0f * std::log(3.71828f), 1e-4f);
             EXPECT_NEAR(t.m_pCamera->m_FollowDistance, 15.76f, 0.01f);
             box.half.y = 0.9f;
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             EXPECT_EQ(t.m_pCamera->m_ExtraHeight, 0.0f);
             EXPECT_EQ(t.m_pCamera->m_FollowDistance, 12.0f);
             box.half.y = saved;
         }},
        {"ZoomOut (5) adds 10, stops at extra height 7; ZoomIn stops at the base distance with height 0",
         [](CameraTest& t) {
             t.PlaceBody(t.RoadPoint());
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             t.m_pCamera->ZoomOut(5.0f);
             EXPECT_FLOAT_EQ(t.m_pCamera->m_FollowDistance, 22.0f);
             // This is the inverse of the distance formula in the case above. ZoomOut adds twice
             // its argument, so the distance is 12 + 10 = 22, and 2 * (exp(22 / 12) - 2.71828) is
             // about 7.07. That is just past the limit of 7, so the next ZoomOut must change
             // nothing.
             EXPECT_NEAR(t.m_pCamera->m_ExtraHeight, 2.0f * (std::exp(22.0f / 12.0f) - 2.71828f), 1e-4f);
             ASSERT_GE(t.m_pCamera->m_ExtraHeight, 7.0f);
             t.m_pCamera->ZoomOut(1.0f);
             EXPECT_FLOAT_EQ(t.m_pCamera->m_FollowDistance, 22.0f) << "no more once the height reached 7";
             // Far more than the 10 units gained, to show that the distance stops at 12 and does
             // not go below it.
             t.m_pCamera->ZoomIn(100.0f);
             EXPECT_EQ(t.m_pCamera->m_FollowDistance, 12.0f);
             EXPECT_EQ(t.m_pCamera->m_ExtraHeight, 0.0f);
             t.m_pCamera->SetMode(CAMERA_IN_CAR, 0, 0);
             t.m_pCamera->ZoomOut(1.0f);
             EXPECT_EQ(t.m_pCamera->m_FollowDistance, 12.0f) << "the in-car view does not zoom";
         }},
        {"Shake (10) gives amplitude 5, Shake (1) keeps it; after 0.5 s the up vector is exactly (0, 1, 0)",
         [](CameraTest& t) {
             t.PlaceBody(t.RoadPoint());
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             t.m_pCamera->SetMode(CAMERA_CHASE_LOW, 0, 0);
             // The request for 10 is cut to 5. The weaker one that follows must not replace a
             // stronger shake already set.
             t.m_pCamera->Shake(10.0f);
             EXPECT_EQ(t.m_pCamera->m_ShakeAmplitude, 5.0f);
             t.m_pCamera->Shake(1.0f);
             EXPECT_EQ(t.m_pCamera->m_ShakeAmplitude, 5.0f);
             // Two frames reach 0.1 s, in the middle of the shake. The eight further down bring
             // the total to 0.5 s, where it ends.
             t.Updates(2, 0.05f);
             const Vec3 mid = t.m_pCamera->m_Up;
             EXPECT_FALSE(mid.x == 0.0f && mid.y == 1.0f && mid.z == 0.0f) << "it shakes at all";
             t.Updates(8, 0.05f);
             // Compared exactly: the up vector must be back at (0, 1, 0), not merely close to it,
             // or the picture would stay slightly tilted after a shake.
             EXPECT_EQ(t.m_pCamera->m_Up.x, 0.0f);
             EXPECT_EQ(t.m_pCamera->m_Up.y, 1.0f);
             EXPECT_EQ(t.m_pCamera->m_Up.z, 0.0f);
             EXPECT_EQ(t.m_pCamera->m_ShakeAmplitude, 5.0f) << "the amplitude itself never decreases";
         }},
        {"airborne 0.15 s, landing, then 0.1 s spinning switches to 15; touch-down returns to 1",
         [](CameraTest& t) {
             t.PlaceBody(t.RoadPoint());
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             TCar& car = t.m_pDriver->m_Car;
             car.m_WheelsTouching = 0;
             t.Updates(3, 0.05f);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_CHASE_HIGH) << "no spin, no switch";
             // Two wheels on the ground for 0.1 s do not clear the airborne time in this mode. The
             // second flight of 0.1 s adds to the first 0.15 s, and 0.25 s together with the spin
             // is enough to switch.
             car.m_WheelsTouching = 2;
             t.Updates(2, 0.05f);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_CHASE_HIGH);
             car.m_WheelsTouching = 0;
             t.Body().m_angularVelocity = Vec3{0.0f, 1.5f, 0.0f};
             t.Updates(2, 0.05f);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_OUTTA_CONTROL_AUTO) << "the timer kept the first flight";
             EXPECT_EQ(t.m_pCamera->m_ReturnMode, CAMERA_CHASE_HIGH);
             // One wheel is enough to end the automatic view. This return goes to m_ReturnMode and
             // also sets the airborne time back to 0.
             car.m_WheelsTouching = 1;
             t.Updates(1, 0.05f);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_CHASE_HIGH);
             EXPECT_EQ(t.m_pCamera->m_AirborneTime, 0.0f);
         }},
        {"a single 0.1 s spinning flight does not switch",
         [](CameraTest& t) {
             t.PlaceBody(t.RoadPoint());
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             t.m_pDriver->m_Car.m_WheelsTouching = 0;
             // The same spin as in the case above but without an earlier flight, so the 0.1 s
             // alone shows that spinning does not switch the view at once.
             t.Body().m_angularVelocity = Vec3{0.0f, 1.5f, 0.0f};
             t.Updates(2, 0.05f);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_CHASE_HIGH);
         }},
        {"in a network game mode 1 ignores speed: zoom 0.9 and offset factor 0.7",
         [](CameraTest& t) {
             for (const bool network : {true, false})
             {
                 SCOPED_TRACE(network ? "network" : "single player");
                 g_GameDataSettings.bNetworkGame = network;
                 const Vec3 p = t.RoadPoint();
                 t.PlaceBody(p);
                 t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
                 t.Body().m_velocity = Vec3{0.0f, 0.0f, 40.0f};
                 // Only one frame runs before the checks, so the view has to jump to its final
                 // offset instead of easing towards it.
                 t.m_pCamera->m_bSnap = 1;
                 t.m_pCamera->Update(0.04f);
                 // The square of the speed counts: 40 * 40 * 0.000057142857 is about 0.091. Single
                 // player then has zoom 0.809 and an offset of 0.609 * 12 = 7.30, while the
                 // network game keeps 0.9 and 8.4.
                 const float f = network ? 0.0f : 1600.0f * 0.000057142857f;
                 EXPECT_FLOAT_EQ(t.m_pCamera->m_fZoom, 0.9f - f);
                 // Only the horizontal distance is compared, since the eye's height is not part of
                 // this rule.
                 const Vec3 o = t.m_pCamera->m_Eye - p;
                 EXPECT_NEAR(std::sqrt(o.x * o.x + o.z * o.z), (0.7f - f) * 12.0f, 1e-3f);
             }
         }},
        {"TV zoom: about 2.515 at 100 units, 0.5 at 1, about 3.064 at 2000",
         [](CameraTest& t) {
             const Vec3 p = t.RoadPoint();
             t.PlaceBody(p);
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             t.m_pCamera->SetMode(CAMERA_TV, 0, 0);
             const struct
             {
                 float distance, zoom, tolerance;
             } zooms[] = {{100.0f, 2.515f, 1e-3f}, {1.0f, 0.5f, 0.0f}, {2000.0f, 3.064f, 1e-3f}};
             for (const auto& z : zooms)
             {
                 // The TV point is moved straight away from the car along +z, so z.distance is its
                 // distance from the body. The eye must stand at that point whatever the zoom.
                 t.m_pCamera->m_TvPoint = p + Vec3{0.0f, 0.0f, z.distance};
                 t.m_pCamera->Update(0.04f);
                 // A tolerance of 0 asks for exactly 0.5 at 1 unit. The other two values are
                 // rounded, so they get a small margin.
                 EXPECT_NEAR(t.m_pCamera->m_fZoom, z.zoom, z.tolerance) << z.distance;
                 ExpectNear(t.FramePosition(), t.m_pCamera->m_TvPoint, 1e-2f);
             }
         }},
        {"SetMode (18) twice leaves the mode, mouse look off, yaw and pitch 0; in mode 17 it does nothing",
         [](CameraTest& t) {
             t.PlaceBody(t.RoadPoint());
             // Mode 17 needs a cockpit, and the loop starts each case without one.
             t.GiveCockpit();
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             t.m_pCamera->SetMode(CAMERA_CHASE_LOW, 0, 0);
             t.m_pCamera->SetMode(CAMERA_MOUSE_LOOK, 0, 0);
             EXPECT_TRUE(t.m_pCamera->IsMouseLookOn());
             // Written by hand, so that the second SetMode has something to reset. With zeros here
             // the checks below would prove nothing.
             t.m_pCamera->m_MouseYaw = 0.3f;
             t.m_pCamera->m_MousePitch = -0.2f;
             t.m_pCamera->SetMode(CAMERA_MOUSE_LOOK, 0, 0);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_CHASE_LOW);
             EXPECT_FALSE(t.m_pCamera->IsMouseLookOn());
             EXPECT_EQ(t.m_pCamera->m_MouseYaw, 0.0f);
             EXPECT_EQ(t.m_pCamera->m_MousePitch, 0.0f);
             t.m_pCamera->SetMode(CAMERA_COCKPIT, 0, 0);
             // The rest has a meaning only inside the cockpit view, so the case stops here if the
             // view was refused.
             ASSERT_EQ(t.m_pCamera->m_nMode, CAMERA_COCKPIT);
             t.m_pCamera->SetMode(CAMERA_MOUSE_LOOK, 0, 0);
             EXPECT_FALSE(t.m_pCamera->IsMouseLookOn());
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_COCKPIT);
         }},
        {"SetMode (17, show, 1) in 17 returns to the previous mode and leaves the cockpit; toggle 0 does nothing",
         [](CameraTest& t) {
             t.PlaceBody(t.RoadPoint());
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             // Overhead is chosen as the mode to come back to because it differs from the mode
             // SetTarget picks. Returning to a default would therefore be noticed.
             t.m_pCamera->SetMode(CAMERA_OVERHEAD1, 0, 0);
             t.m_pCamera->SetMode(CAMERA_COCKPIT, 1, 1);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_OVERHEAD1) << "no cockpit, no cockpit view";
             t.GiveCockpit();
             TCamera::s_bCockpitViewAllowed = false;
             t.m_pCamera->SetMode(CAMERA_COCKPIT, 1, 1);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_OVERHEAD1) << "the race forbids it";
             TCamera::s_bCockpitViewAllowed = true;
             t.m_pCamera->SetMode(CAMERA_COCKPIT, 1, 1);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_COCKPIT);
             EXPECT_TRUE(t.CockpitShows());
             EXPECT_EQ(t.m_pCamera->m_fNearClip, COCKPIT_NEAR_CLIP) << "the cockpit's near clip";
             // With the last argument 0 a repeated request keeps the cockpit view. With 1, as in
             // the next call, the same request leaves it.
             t.m_pCamera->SetMode(CAMERA_COCKPIT, 1, 0);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_COCKPIT);
             EXPECT_TRUE(t.CockpitShows());
             t.m_pCamera->SetMode(CAMERA_COCKPIT, 1, 1);
             EXPECT_EQ(t.m_pCamera->m_nMode, CAMERA_OVERHEAD1);
             EXPECT_FALSE(t.CockpitShows());
         }},
        {"mode 11 from angle 0: after 13 s the angle is 6.5 - 2 pi, wrapped once",
         [](CameraTest& t) {
             t.PlaceBody(t.RoadPoint());
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             t.m_pCamera->SetMode(CAMERA_SPIN_VIEW, 0, 0);
             // Set after SetMode, so the turn starts from a known angle whatever the switch did.
             t.m_pCamera->m_SpinAngle = 0.0f;
             // 325 frames of 0.04 s make 13 s. At half a radian per second that is 6.5, just over
             // one turn of 6.283, which leaves 0.217 after a single wrap.
             t.Updates(325, 0.04f);
             EXPECT_NEAR(t.m_pCamera->m_SpinAngle, 6.5f - 2.0f * kPi, 1e-3f);
             EXPECT_NEAR(t.m_pCamera->m_SpinAngle, 0.217f, 1e-3f);
             EXPECT_EQ(t.m_pCamera->m_Heading, t.m_pCamera->m_SpinAngle);
         }},
        {"mode 10 with a wall 5 units behind the car: the eye ends 0.05 of the segment short of it",
         [](CameraTest& t) {
             // The first building's east wall stands at x = 23; the car 5 units east of it.
             const TDemoBuilding& b = g_DemoBuildings[0];
             const float wallX = b.x + b.halfX;
             const Vec3 p{wallX + 5.0f, 1.0f, b.z};
             t.PlaceBody(p);
             t.m_pCamera->SetTarget(t.m_pDriver.get(), 0);
             // The fixed point lies 17 units east of the wall, level with the look-at point 1
             // above the body. The line from it through the car therefore runs straight along -x
             // into the building.
             t.m_pCamera->SetEyePoint(wallX + 17.0f, p.y + 1.0f, b.z);
             t.m_pCamera->SetMode(CAMERA_LOOK_AT, 0, 0);
             t.m_pCamera->Update(0.04f);
             const Vec3 target = p + Vec3{0.0f, 1.0f, 0.0f};
             const Vec3 full = target + Vec3{-8.4f, 1.4f, 0.0f};
             // The wall is met at 5 / 8.4 = 0.595 of the way from the look-at point to the full
             // eye position. Taking off 0.05 leaves 0.545, so the eye stops about 4.6 units behind
             // the car, at x of about 23.4.
             const float hit = 5.0f / 8.4f;
             ExpectNear(t.FramePosition(), target + (full - target) * (hit - 0.05f), 2e-3f);
             // Seen from the south-east the line beyond the car clears the building: the eye goes the
             // whole way.
             const Vec3 fixed{wallX + 17.0f, p.y + 1.0f, b.z + 30.0f};
             t.m_pCamera->SetEyePoint(fixed.x, fixed.y, fixed.z);
             t.m_pCamera->Update(0.04f);
             // The direction is (-12, 0, -30) before normalising. Over 8.4 units that moves the
             // eye only about 3.1 towards -x, to x of about 24.9, which is still east of the wall
             // at 23.
             Vec3 away = target - fixed;
             vec3_NormalizeInPlace(away);
             ExpectNear(t.FramePosition(), target + away * 8.4f + Vec3{0.0f, 1.4f, 0.0f}, 2e-3f);
         }},
    };
    for (const EdgeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case starts from a new camera and the car at rest on its wheels.
        if (m_pCockpit)
            m_pCockpit->Leave();
        m_pCamera = std::make_unique<TCamera>();
        g_GameDataSettings.bNetworkGame = false;
        TCamera::s_bCockpitViewAllowed = true;
        // Without a cockpit a case cannot enter mode 17 by accident. Those that need the view call
        // GiveCockpit.
        m_pDriver->m_pCockpit = nullptr;
        c.run(*this);
    }
}

TEST_F(CameraTest, TheTickerShowsTheLocalisedNamesOfThePage)
{
    std::vector<uint8_t> page;
    ASSERT_NO_FATAL_FAILURE(ReadShippedMiscStrings("UK", page));
    // The page must be in the strings database before LoadModeNames looks the names up.
    TStringsDatabase::AddPage("Misc_Strings_UK.txt", TBuffer(page.data(), int32_t(page.size())));
    TCamera::LoadModeNames();
    THudMessages hud(nullptr, 640, 480);
    // Declared after hud, so it is destroyed first and the global does not point at a dead object.
    ScopedGlobal useHud(g_pHudMessages, &hud);
    PlaceBody(RoadPoint());
    m_pCamera->SetTarget(m_pDriver.get(), 0);
    m_pCamera->SetMode(CAMERA_OVERHEAD1, 1, 0);
    // Turning mouse look on shows its own name. Turning it off with the same call shows the name
    // of the mode underneath, which is why the overhead name is expected twice.
    m_pCamera->SetMode(CAMERA_MOUSE_LOOK, 1, 0);
    m_pCamera->SetMode(CAMERA_MOUSE_LOOK, 1, 0);
    m_pCamera->SetMode(CAMERA_STILL, 1, 0);
    m_pCamera->SetMode(CAMERA_CHASE_HIGH, 0, 0);
    const std::vector<std::string> expected = {"Overhead view", "Mouse look", "Overhead view"};
    EXPECT_EQ(TickerTexts(hud), expected) << "an empty name and a request without the name show nothing";
    EXPECT_STREQ(TCamera::GetModeKey(CAMERA_OUTTA_CONTROL_AUTO), "OUTTA_CONTROL_AUTO");
}

// The first building's east wall stands at x = 23; the car 6 units east of it faces +x, so that the
// low chase view looking along -x puts the eye inside the building.
TEST_F(CameraTest, AnEyeBehindAWallComesBackToTheCarsSide)
{
    const TDemoBuilding& b = g_DemoBuildings[0];
    const float wallX = b.x + b.halfX;
    const Vec3 p{wallX + 5.0f, 1.0f, b.z};
    // A yaw of pi/2 faces the car along +x, with the building behind it.
    PlaceBody(p, 0.5f * kPi);
    m_pCamera->SetTarget(m_pDriver.get(), 0);
    m_pCamera->SetMode(CAMERA_CHASE_LOW, 0, 0);
    // Looking back along the car's travel: heading pi puts the eye 6 units to -x of the car.
    m_pCamera->m_SmoothedHeading = kPi;
    m_pCamera->Update(0.04f);
    // Both the built eye and the reported position have to be outside. Together with the upper
    // bound below, this pins the eye to the half unit in front of the wall.
    EXPECT_GT(m_pCamera->m_Eye.x, wallX) << "the eye was left inside the building";
    EXPECT_GT(FramePosition().x, wallX);
    EXPECT_LT(m_pCamera->m_Eye.x, wallX + 0.5f) << "it sits just off the wall";
}

TEST_F(CameraTest, TheBlendRunsOnlyAfterASwitchHasSavedAPose)
{
    PlaceBody(RoadPoint());
    m_pCamera->SetTarget(m_pDriver.get(), 0);
    // No switch between 2 and 15 yet: the first frames show the view as built, not a blend towards
    // a pose nobody saved.
    m_pCamera->Update(0.04f);
    EXPECT_FALSE(m_pCamera->HasSavedPose());
    ExpectNear(FramePosition(), m_pCamera->m_Eye, 1e-3f);

    m_pCamera->SetMode(CAMERA_CHASE_TRY, 0, 0);
    Updates(5, 0.04f);
    // No wheels on the ground together with a spin are what start the automatic view, as in the
    // table cases above.
    m_pDriver->m_Car.m_WheelsTouching = 0;
    Body().m_angularVelocity = Vec3{2.0f, 0.0f, 0.0f};
    Body().m_velocity = Vec3{0.0f, 5.0f, 20.0f};
    Vec3 before = FramePosition();
    // Keeps the position shown just before the frame that switches, since that is the pose the
    // camera must save. The limit of 10 frames, 0.4 s, ends the loop if the switch never comes,
    // and the ASSERT below then reports it.
    for (int32_t i = 0; i < 10 && m_pCamera->m_nMode != CAMERA_OUTTA_CONTROL_AUTO; ++i)
    {
        before = FramePosition();
        m_pCamera->Update(0.04f);
    }
    ASSERT_EQ(m_pCamera->m_nMode, CAMERA_OUTTA_CONTROL_AUTO);
    ASSERT_TRUE(m_pCamera->HasSavedPose());
    ExpectNear(m_pCamera->m_SavedPosition, before, 1e-3f);
    // The switching frame shows the saved view; the next ones blend towards the view being built.
    ExpectNear(FramePosition(), before, 1e-3f);
    m_pCamera->Update(0.04f);
    // The weight of the new view grows by 2.5 per second and reaches 1 after 0.4 s. The two
    // ASSERTs make sure that the frame checked lies inside the blend and not at either end of it.
    const float w = 2.5f * m_pCamera->m_BlendTime;
    ASSERT_GT(w, 0.0f);
    ASSERT_LT(w, 1.0f);
    ExpectNear(FramePosition(), m_pCamera->m_SavedPosition * (1.0f - w) + m_pCamera->m_Eye * w, 0.05f);
}

// --- the camera points file ------------------------------------------------------------------------

std::vector<uint8_t> PointsFile(int32_t count, int32_t records, int32_t extra = 0)
{
    std::vector<uint8_t> bytes;
    // The count in the header is separate from the number of records written, so a file can claim
    // more points than it holds.
    le_PutI32(bytes, count);
    for (int32_t i = 0; i < records; ++i)
    {
        // Each record is three floats, 12 bytes. x and z have opposite signs from the second
        // record on, so swapped coordinates would be noticed.
        le_PutF32(bytes, float(i));
        le_PutF32(bytes, 0.5f);
        le_PutF32(bytes, -float(i));
    }
    // A positive extra appends zero bytes and a negative one cuts the end off. Two records with
    // extra -1 give 4 + 24 - 1 = 27 bytes.
    bytes.resize(size_t(int64_t(bytes.size()) + extra), 0);
    return bytes;
}

TEST(CameraPoints, LoadsTheCountedPointsRaisedBy12AndRefusesDamagedFiles)
{
    // Spare bytes after the records are accepted, missing ones are not. The last row guards the
    // size check: 0x7FFFFFFF * 12 wraps to -12 in 32 bits and would seem to fit in any file.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t loaded;  // -1: refused
    } cases[] = {
        {"none", PointsFile(0, 0), 0},
        {"two", PointsFile(2, 2), 2},
        {"two and spare bytes", PointsFile(2, 2, 5), 2},
        {"three bytes", std::vector<uint8_t>{1, 0, 0}, -1},
        {"empty", std::vector<uint8_t>{}, -1},
        {"negative count", PointsFile(-1, 1), -1},
        {"count past the end", PointsFile(3, 2), -1},
        {"a record cut short", PointsFile(2, 2, -1), -1},
        {"a count whose size overflows 32 bits", PointsFile(0x7FFFFFFF, 1), -1},
    };
    // Most rows are meant to fail to load, and a message box would hold up the run. Switched back
    // on at the end of the test.
    dbg_SetMessageBoxesSuppressed(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row has its own game folder, and the asset manager is created again once the file
        // is in it.
        TestGameFolders folders("bkn_campoints");
        folders.WriteGame("assets/stuff/blekcam.dat", c.bytes);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        if (c.loaded < 0)
        {
            // Written as try and catch instead of EXPECT_THROW, because the error text is checked
            // too: it must name the file that was refused.
            try
            {
                TCamera::LoadFixedPoints();
                ADD_FAILURE() << "loaded";
            }
            catch (const ErrorException& e)
            {
                EXPECT_NE(std::strstr(e.GetText(), "blekcam.dat"), nullptr) << e.GetText();
            }
            // A refused file must not leave a count behind without points to go with it.
            EXPECT_EQ(TCamera::GetFixedPointCount(), 0);
        }
        else
        {
            TCamera::LoadFixedPoints();
            ASSERT_EQ(TCamera::GetFixedPointCount(), c.loaded);
            for (int32_t i = 0; i < c.loaded; ++i)
            {
                EXPECT_EQ(TCamera::GetFixedPoints()[i].x, float(i));
                // The file holds 0.5, and loading adds 12 to the height only. x and z come through
                // unchanged.
                EXPECT_EQ(TCamera::GetFixedPoints()[i].y, 12.5f);
                EXPECT_EQ(TCamera::GetFixedPoints()[i].z, -float(i));
            }
        }
        // Also called after a refused load, so freeing has to work when there are no points.
        TCamera::FreeFixedPoints();
        EXPECT_EQ(TCamera::GetFixedPoints(), nullptr);
    }
    {
        SCOPED_TRACE("no file");
        TestGameFolders folders("bkn_campoints");
        // Another file is written so that the folder exists and only the points file is absent
        // from it.
        folders.WriteGame("assets/stuff/other.dat", PointsFile(0, 0));
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        EXPECT_THROW(TCamera::LoadFixedPoints(), ErrorException);
    }
    {
        SCOPED_TRACE("no folder");
        TestGameFolders folders("bkn_campoints");
        // The right name but one folder too high: the loader must not pick the file up from there.
        folders.WriteGame("assets/blekcam.dat", PointsFile(0, 0));
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        EXPECT_THROW(TCamera::LoadFixedPoints(), ErrorException);
    }
    {
        SCOPED_TRACE("the demo's file");
        TestGameFolders folders("bkn_campoints");
        std::string error;
        ASSERT_GT(demo_WriteFiles(folders.Root() + "/game", error), 0) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        TCamera::LoadFixedPoints();
        ASSERT_EQ(TCamera::GetFixedPointCount(), DEMO_CAMERA_POINT_COUNT);
        // The points written by the demo generator are raised by the same 12 as the handmade ones.
        EXPECT_EQ(TCamera::GetFixedPoints()[0].y, g_DemoCameraPoints[0].y + 12.0f);
        TCamera::FreeFixedPoints();
    }
    dbg_SetMessageBoxesSuppressed(false);
}

}  // namespace

namespace
{
// A recovery snaps the game camera, the one made last that still exists.
TEST_F(CameraTest, TheRecoverySnapsTheGameCameraWhileItExists)
{
    PlaceBody(RoadPoint());
    m_pCamera->SetTarget(m_pDriver.get(), 0);
    // The fixture's camera was made last, so it is the registered one.
    ASSERT_EQ(TCamera::s_pGameCamera, m_pCamera.get());
    const Vec3 p{cartest::kRoadX, 1.0f, cartest::kRoadZ + 10.0f};
    // The car is moved 10 units along +z and turned to face +x without any camera update, so the
    // eye still belongs to the old place until the snap.
    PlaceBody(p, 0.5f * kPi);
    TCamera::s_pGameCamera->SnapBehindTarget();
    // Behind a car facing +x is -x, so the 8.4 now lies on that axis. The heading is atan2(0, 1) +
    // pi = pi.
    ExpectNear(m_pCamera->m_Eye, p + Vec3{-8.4f, 1.7f, 0.0f}, 1e-4f);
    EXPECT_NEAR(m_pCamera->m_Heading, kPi, 1e-5f);
    // Destroying the camera must also clear the global pointer, or a later recovery would use a
    // dead object.
    m_pCamera.reset();
    EXPECT_EQ(TCamera::s_pGameCamera, nullptr);
}
}  // namespace

namespace
{
// The view runs along the first building's east wall, 0.3 units from it: the near plane's rectangle
// crosses the wall, and the eye is pushed off it, the same with the renderer's viewport as with the
// viewport assumed without a display.
TEST_F(CameraTest, TheNearPlaneIsPushedOutOfAWallAlongTheView)
{
    const TDemoBuilding& b = g_DemoBuildings[0];
    const Vec3 p{b.x + b.halfX + 0.3f, 1.0f, b.z};
    Vec3 eyes[2];
    for (int32_t withRenderer = 0; withRenderer < 2; ++withRenderer)
    {
        SCOPED_TRACE(withRenderer ? "the renderer's viewport" : "no viewport");
        // A viewport of 0 by 0 stands for running without a display. It is set before the camera
        // is made and updated.
        m_Render.SetViewport(0, 0, withRenderer ? 640 : 0, withRenderer ? 480 : 0);
        // A new camera for each pass, so the push history of the first cannot reach the second.
        m_pCamera = std::make_unique<TCamera>();
        PlaceBody(p);
        m_pCamera->SetTarget(m_pDriver.get(), 0);
        m_pCamera->SetMode(CAMERA_CHASE_LOW, 0, 0);
        m_pCamera->Update(0.04f);
        // After one update the newest push is found in slot 4. The wall lies on the -x side of the
        // view, so the push has to point to +x.
        const Vec3 push = m_pCamera->m_PushHistory[4];
        EXPECT_GT(push.LengthSq(), 0.0f) << "the rectangle crosses the wall";
        EXPECT_GT(push.x, 0.0f) << "pushed away from the wall";
        eyes[withRenderer] = m_pCamera->m_Eye;
    }
    // The assumed viewport and the renderer's 640 by 480 must lead to the same eye, so results
    // without a display hold for the game as well.
    ExpectNear(eyes[0], eyes[1], 1e-4f);
}
}  // namespace
