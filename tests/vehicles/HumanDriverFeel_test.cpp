// The player car's force feedback on a scripted wheel and its sounds heard through the sound
// library's front: what the effects receive as the car moves, leaves the ground and slows,
// and which messages the engine, gearbox, impacts and backfires send.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/car/TCar.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/input/TForceEffect.h"
#include "library/input/TInputManager.h"
#include "library/sound/SoundMessages.h"
#include "platform/input/InputFake.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "vehicles/CarControls.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace
{
// Force feedback is advanced in logic steps and sounds in frames of a sixtieth of a second, so
// each test uses the constant that belongs to the method it calls.
constexpr float kStep = cartest::kLogicStep;
constexpr float kFrame = 1.0f / 60.0f;

// --- the sound seam ---

struct SoundMsg
{
    bool is3D;
    std::string sample;
    float volume;
    uint32_t message;
    float pitch;
};

// A name's place in the table plus kFirstId is its sample number: ENGINE is 40, BACKFIRE 41 and
// the last name 55. The order is free, since the tests go by name only.
const char* const kNames[] = {"ENGINE",  "BACKFIRE", "GEARCHANGE", "DTRAIN",     "BIGCRASH", "CRASH",
                              "SCRAPE",  "ROOFSCRAPE", "METALSCRAPE", "SCREECH", "RSTRIP",   "PINBALL",
                              "CARWASTED", "HOVER",  "SPIKEGRIND", "FART"};
// Starting at 40 keeps the values 0 and -1 from being taken for one of the named samples.
constexpr int32_t kFirstId = 40;

struct SoundLog
{
    std::vector<SoundMsg> msgs;
    int32_t nextHandle = 0;
};
// Global because the hooks are plain functions without an object to write to. The fixture empties
// it before and after each test.
SoundLog g_Sound;

// A number outside the table becomes text such as #39, so a message with an unexpected sample
// still shows up in the log.
std::string NameOf(int32_t sample)
{
    const int32_t i = sample - kFirstId;
    return i >= 0 && i < int32_t(std::size(kNames)) ? kNames[i] : "#" + std::to_string(sample);
}

int32_t FindSampleHook(const char* name)
{
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (std::string(kNames[i]) == name)
            return kFirstId + int32_t(i);
    // Negative like any missing sample, but different from the -1 the tests write themselves.
    return -3;
}

// A caller that already has a handle keeps it. A negative one gets the next free number, counted
// from 0, as if a new sound had started.
int32_t Answer(int32_t handle)
{
    return handle >= 0 ? handle : g_Sound.nextHandle++;
}

int32_t Msg2DHook(int32_t sample, float volume, uint32_t message, float pitch, int32_t handle)
{
    g_Sound.msgs.push_back({false, NameOf(sample), volume, message, pitch});
    return Answer(handle);
}

int32_t Msg3DHook(int32_t sample, float volume, uint32_t message, const float*, const float*, float pitch,
                  int32_t handle)
{
    // The two vectors are left out: the tests check that a sound is placed in space, not where.
    g_Sound.msgs.push_back({true, NameOf(sample), volume, message, pitch});
    return Answer(handle);
}

const TSoundFront kFront{FindSampleHook, Msg2DHook, Msg3DHook};

class HumanDriverFeel : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_Sound = SoundLog{};
        // The front is in place before the driver is built, so sample names looked up from then on
        // get the numbers of the table above.
        Sound_SetFront(&kFront);

        // The order matters: the fake backend and its wheel must exist before the input manager is
        // made, the manager before the controls, and the controls before the driver that is given
        // them.
        inp_SetBackend(&m_Fake);
        m_Wheel = m_Fake.AddJoystick("Wheel", true);
        m_pManager = std::make_unique<TInputManager>(nullptr, true);
        m_pControls = std::make_unique<CarControls>(m_pManager.get());
        BindRightToWheel();
        m_pDriver = std::make_unique<HumanDriver>(m_pControls.get(), 0, DEMO_CAR_DESCRIPTOR);
        ASSERT_GE(Car().m_WheelCount, 2);
        m_Bumpy.ffbBumpiness = 0.5f;
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, because the driver holds a pointer to the
        // controls and they hold one to the manager. The backend is removed only when none of the
        // three is left.
        m_pDriver.reset();
        m_pControls.reset();
        m_pManager.reset();
        inp_SetBackend(nullptr);
        Sound_SetFront(nullptr);
        g_Sound = SoundLog{};
        VehicleWorldFixture::TearDown();
    }

    void BindRightToWheel()
    {
        TInputControl* right = m_pControls->m_pRight;
        ASSERT_NE(right, nullptr);
        int index = 0;
        // SetControlBinding wants an index, so the control is searched for by name. A null name
        // ends the list; if the control were not in it, the last check of this function would
        // fail.
        while (m_pManager->GetControlName(index) && std::string(m_pManager->GetControlName(index)) != right->GetName())
            ++index;
        TInputDevice* device = m_pManager->FindDevice(m_Wheel);
        ASSERT_NE(device, nullptr);
        TInputBinding b;
        b.m_pDevice = device;
        b.m_Type = INPUT_ABSOLUTE_AXIS | INPUT_POSITIVE_HALF;
        b.m_Offset = int32_t(INP_JOY_OFFSET_X);
        // Points into the device's own state, so the binding is good only as long as the device
        // lives.
        b.m_pValue = device->GetState() + INP_JOY_OFFSET_X;
        m_pManager->SetControlBinding(index, b);
        ASSERT_EQ(right->GetDevice(), device);
    }

    TCar& Car() const { return m_pDriver->m_Car; }
    TRigidBody& Body() const { return *m_pDriver->m_Car.m_pBody; }

    // The car level, moving forward at the speed, its wheels on the ground (or not) over the surface.
    void Moving(float speed, bool touching = true, const TSurfaceAttribute* surface = nullptr)
    {
        // Upright and a unit turn (the player's start pose is neither).
        Body().m_pose.q.Set(0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f));
        // The car's own forward, +z, turned by the pose just set. The half angle of 0.3 makes a
        // turn of 0.6 radians, so the velocity runs along the car and not along a world axis.
        Vec3 forward;
        Body().m_pose.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
        Body().m_velocity = forward * speed;
        Body().m_angularVelocity = Vec3{0.0f, 0.0f, 0.0f};
        for (int32_t i = 0; i < Car().m_WheelCount; ++i)
        {
            Car().m_pWheels[i].m_bTouching = touching ? 1 : 0;
            Car().m_pWheels[i].m_pSurface = const_cast<TSurfaceAttribute*>(surface);
            Car().m_pWheels[i].m_SteerAngle = 0.0f;
        }
        // Wipes the last hit, so no jolt from an earlier case gets mixed in.
        Car().m_Collision = TCarCollisionState{};
    }
    // Long enough for every effect's timer to pass its resend interval.
    void Feel(float seconds = 0.6f)
    {
        for (float t = 0.0f; t < seconds; t += kStep)
            m_pDriver->UpdateForceFeedback(kStep);
    }

    // The effect of the kind as the device holds it; null when none was made.
    const InpEffectParams* Device(InpEffectKind kind) const
    {
        // A creation record holds the values the effect was made with. It serves only to find the
        // handle, through which the present values are then fetched. The first successful creation
        // of the kind decides.
        for (const InpRecord& r : m_Fake.Records())
            if (r.call == InpCall::CreateEffect && r.result == INP_OK && r.params.kind == kind)
                return m_Fake.EffectParams(r.effect);
        return nullptr;
    }
    int32_t Coefficient(InpEffectKind kind) const
    {
        const InpEffectParams* p = Device(kind);
        // -1 stands for no effect at all, so that it cannot be mistaken for an effect of strength
        // 0.
        return p ? p->condition.positiveCoefficient : -1;
    }

    // Sets the driven wheels spinning so that the engine reads the rpm.
    void Revs(float rpm)
    {
        // The engine speed grows in proportion to the wheels' spin. It is read once at spin 1 and
        // the spin is then scaled: if 1 reads as 50 rpm, 5000 rpm needs a spin of 100. The gear is
        // set first because the reading depends on it. A negative rpm simply spins the wheels
        // backwards.
        TCar& car = Car();
        car.m_Gear = 2;
        for (int32_t i = 0; i < car.m_WheelCount; ++i)
            car.m_pWheels[i].m_Spin = 1.0f;
        const float perSpin = car.GetEngineRpm();
        // Guards the division below against a reading of zero.
        ASSERT_GT(std::fabs(perSpin), 0.0f);
        for (int32_t i = 0; i < car.m_WheelCount; ++i)
            car.m_pWheels[i].m_Spin = rpm / perSpin;
        ASSERT_NEAR(car.GetEngineRpm(), rpm, std::fabs(rpm) * 1e-4f);
    }
    // The sound state of a car about to be heard: the engine sample, standing still in second gear.
    void Audible()
    {
        // Without an engine sample UpdateSounds sends nothing at all, so the other sound tests
        // need this.
        Car().m_SampleLoop = FindSampleHook("ENGINE");
        Car().m_SampleAux = -1;
        Moving(0.0f);
        Revs(2000.0f);
    }
    std::vector<SoundMsg> Sent(const std::string& sample) const
    {
        std::vector<SoundMsg> found;
        for (const SoundMsg& m : g_Sound.msgs)
            if (m.sample == sample)
                found.push_back(m);
        return found;
    }

    InpFakeBackend m_Fake;
    InpGuid m_Wheel;
    std::unique_ptr<TInputManager> m_pManager;
    std::unique_ptr<CarControls> m_pControls;
    std::unique_ptr<HumanDriver> m_pDriver;
    TSurfaceAttribute m_Bumpy;
};

// --- force feedback ---

TEST_F(HumanDriverFeel, ForceFeedbackOffCreatesAndSendsNothing)
{
    m_pControls->m_bForceFeedback = 0;
    // Drops what the setup did with the device, so that the checks count this test's calls alone.
    m_Fake.ClearRecords();
    m_pControls->CreateForceFeedback();
    EXPECT_FALSE(m_pControls->m_bEffectsCreated);
    Moving(10.0f, true, &m_Bumpy);
    Feel();
    EXPECT_EQ(m_Fake.Count(InpCall::CreateEffect), 0u);
    EXPECT_EQ(m_Fake.Count(InpCall::UpdateEffect), 0u);

    // On, but not yet created: the driver still leaves the device alone.
    m_pControls->m_bForceFeedback = 1;
    Feel();
    EXPECT_EQ(m_Fake.Records().size(), 0u) << m_Fake.Log();
}

TEST_F(HumanDriverFeel, CreationMakesFiveEffectsOnceAndStartsThemEveryCall)
{
    m_pControls->CreateForceFeedback();
    ASSERT_TRUE(m_pControls->m_bEffectsCreated);
    EXPECT_EQ(m_Fake.LiveEffectCount(), 5);
    EXPECT_EQ(Coefficient(InpEffectKind::Spring), 5000);
    EXPECT_EQ(Coefficient(InpEffectKind::Friction), 0);
    // Moves the spring away from its starting strength, so the next call can be seen to bring it
    // back to 5000 without making a new effect.
    m_pControls->m_pSpring->Update(9000);
    m_pControls->CreateForceFeedback();
    EXPECT_EQ(m_Fake.Count(InpCall::CreateEffect), 5u);
    EXPECT_EQ(Coefficient(InpEffectKind::Spring), 5000) << "restarted at its starting strength";

    m_pControls->ResetForceFeedback();
    EXPECT_EQ(m_Fake.Count(InpCall::ReleaseEffect), 5u);
    // Ten in all: the first five and the five that replace them, of which only the new ones are
    // still alive.
    EXPECT_EQ(m_Fake.Count(InpCall::CreateEffect), 10u);
    EXPECT_EQ(m_Fake.LiveEffectCount(), 5);
}

TEST_F(HumanDriverFeel, AirborneCarGetsNoSpringAndNoVibration)
{
    m_pControls->CreateForceFeedback();
    Moving(10.0f, true, &m_Bumpy);
    Feel();
    EXPECT_EQ(Coefficient(InpEffectKind::Spring), 660) << "(10 + 1) x 60";
    const InpEffectParams* vibration = Device(InpEffectKind::Periodic);
    ASSERT_NE(vibration, nullptr);
    // With a bumpiness of 0.5 the magnitude comes to 975 and the period to roughly 495 thousand.
    EXPECT_EQ(vibration->periodic.magnitude, int32_t(std::lround(0.5f * 13.0f * 150.0f)));
    EXPECT_EQ(vibration->periodic.period, uint32_t(std::lround(0.5f * 1.0e7f / 10.1f)));

    // Speed and surface stay as they were, so only the lost contact with the ground can explain
    // the zeros.
    Moving(10.0f, false, &m_Bumpy);
    Feel();
    EXPECT_EQ(Coefficient(InpEffectKind::Spring), 0);
    EXPECT_EQ(Device(InpEffectKind::Periodic)->periodic.magnitude, 0);
}

TEST_F(HumanDriverFeel, FrictionFadesWithSpeed)
{
    m_pControls->CreateForceFeedback();
    // Without the effect's floor the device sees the driver's value itself.
    m_pControls->m_pFriction->m_MinFriction = 0;
    // The expected values fit road gain x (7000 - 400 x speed), held between 0 and 6000. At speed
    // 10 that is 3000, at 17.5 it reaches 0, and at rest 7000 is cut to 6000. With half the gain,
    // standing still gives 3500 and speed 5 gives 2500, so the limit applies after the gain.
    struct Case
    {
        float speed;
        float roadGain;
        int32_t friction;
    } cases[] = {{0.0f, 1.0f, 6000}, {10.0f, 1.0f, 3000}, {17.5f, 1.0f, 0}, {2.5f, 1.0f, 6000},
                 {30.0f, 1.0f, 0},   {0.0f, 0.5f, 3500},  {5.0f, 0.5f, 2500}};
    for (const Case& c : cases)
    {
        m_pControls->m_FFRoadGain = c.roadGain;
        Moving(c.speed);
        Feel();
        EXPECT_EQ(Coefficient(InpEffectKind::Friction), c.friction) << c.speed << " " << c.roadGain;
    }
    // Lifted front wheels let go at once.
    m_pControls->m_FFRoadGain = 1.0f;
    Moving(0.0f);
    Feel();
    Car().m_pWheels[0].m_bTouching = Car().m_pWheels[1].m_bTouching = 0;
    // A single step has to do: letting go may not wait for the resend interval that Feel allows
    // for.
    m_pDriver->UpdateForceFeedback(kStep);
    EXPECT_EQ(Coefficient(InpEffectKind::Friction), 0);
}

TEST_F(HumanDriverFeel, ImpactJoltPushesTheWheelAndDecays)
{
    m_pControls->CreateForceFeedback();
    // Slow and straight: no self-aligning pull, only the jolt.
    Moving(6.0f);
    TSurfaceAttribute wall;
    Vec3 side;
    // The car's own x axis turned into the world, so the hit comes straight from the side whatever
    // the pose.
    Body().m_pose.Rotate(&side, Vec3{1.0f, 0.0f, 0.0f});
    Car().m_Collision = TCarCollisionState{5.0f, side, &wall};
    m_pDriver->UpdateForceFeedback(kStep);
    const int32_t first = Device(InpEffectKind::Constant)->constant;
    // (200 x 5 x 0.1) x 0.909: too small to pass the filter unless it is forced after 0.5 s.
    EXPECT_EQ(first, 0);
    // By the sum above this would come to about 9090, far past the filter and still under the
    // device's limit of 10000.
    Car().m_Collision.m_HitImpulse = 500.0f;
    Feel(0.2f);
    const int32_t pushed = Device(InpEffectKind::Constant)->constant;
    EXPECT_GT(pushed, 4000);
    EXPECT_LE(pushed, 10000);
    // With the hit gone nothing feeds the jolt any more. The force may swing to the other side
    // while it settles, so its size is compared.
    Car().m_Collision = TCarCollisionState{};
    Feel(3.0f);
    EXPECT_LT(std::abs(Device(InpEffectKind::Constant)->constant), pushed / 4) << "the jolt dies away";
}

// --- sounds ---

TEST_F(HumanDriverFeel, NoEngineSampleNoSound)
{
    Audible();
    // All else is ready to be heard and even a heavy impact is waiting, so the silence comes from
    // the missing engine sample alone.
    Car().m_SampleLoop = -1;
    Car().m_ImpactBits = CAR_IMPACT_HEAVY;
    m_pDriver->UpdateSounds(kFrame, false);
    EXPECT_TRUE(g_Sound.msgs.empty());
}

TEST_F(HumanDriverFeel, HighRevsRaiseTheEngineLevel)
{
    struct Case
    {
        int32_t camera;
        float rpm;
        float level;
    } cases[] = {{0, 5000.0f, 0.4f},  {0, 8400.0f, 0.9f}, {CAMERA_COCKPIT, 5000.0f, 0.6f},
                 {CAMERA_COCKPIT, 8400.0f, 1.0f}, {0, 12000.0f, 1.0f}, {0, -3000.0f, 1.0f}};
    Audible();
    // The game core's current camera, in the case's mode.
    TFrame camera;
    // Puts the former current camera back when the test ends, also when an ASSERT leaves the loop
    // early.
    ScopedGlobal useCamera(kzGame::s_pCurrentCamera, &camera);
    for (const Case& c : cases)
    {
        camera.m_nMode = c.camera;
        // The engine speed alone moves the level: outside, 5000 rpm gives 0.4 and 8400 gives 0.9,
        // while the cockpit hears 0.6 and 1.0 for the same two.
        Revs(c.rpm);
        g_Sound.msgs.clear();
        m_pDriver->UpdateSounds(kFrame, true);
        const auto drive = Sent("DTRAIN");
        ASSERT_EQ(drive.size(), 1u) << c.rpm;
        EXPECT_TRUE(drive[0].is3D);
        EXPECT_EQ(drive[0].message, 385u);
        EXPECT_NEAR(drive[0].volume, c.level, 1e-5f) << c.camera << " " << c.rpm;
        ASSERT_EQ(Sent("ENGINE").size(), 1u);
    }
}

TEST_F(HumanDriverFeel, BackfireOnlyAfterAPauseFollowingALongPull)
{
    // A seed whose first draw passes the 0.4 chance, and one whose draw does not: found, not assumed.
    uint32_t lucky = 0, unlucky = 0;
    // A draw above 0.6 of the full range passes, which is a chance of 0.4. The search stops once
    // there is one seed of each sort.
    for (uint32_t s = 1; s < 200 && (!lucky || !unlucky); ++s)
    {
        rnd_Seed(s);
        (float(rnd_Rand()) / 32768.0f > 0.6f ? lucky : unlucky) = s;
    }
    ASSERT_TRUE(lucky && unlucky);

    struct Case
    {
        float onSeconds;
        uint32_t seed;
        bool backfires;
    } cases[] = {{1.2f, lucky, true}, {0.9f, lucky, false}, {1.2f, unlucky, false}, {2.0f, lucky, true}};
    for (const Case& c : cases)
    {
        // This state is static and not part of the driver, so without the reset the throttle time
        // of one case would count towards the next.
        HumanDriver::ResetFeelAndSoundState();
        Audible();
        // Seeded right before the run, so the first draw in it is the one the seed was chosen for.
        rnd_Seed(c.seed);
        g_Sound.msgs.clear();
        Car().m_Throttle = 1.0f;
        for (float t = 0.0f; t < c.onSeconds; t += kFrame)
            m_pDriver->UpdateSounds(kFrame, false);
        EXPECT_TRUE(Sent("BACKFIRE").empty()) << "never on the throttle";
        Car().m_Throttle = 0.0f;
        int firstFrame = -1;
        // 90 frames are a second and a half, long enough to catch a second backfire as well.
        for (int f = 1; f <= 90; ++f)
        {
            m_pDriver->UpdateSounds(kFrame, false);
            if (firstFrame < 0 && !Sent("BACKFIRE").empty())
                firstFrame = f;
        }
        EXPECT_EQ(firstFrame >= 0, c.backfires) << c.onSeconds << " seed " << c.seed;
        if (firstFrame >= 0)
        {
            // 0.15 s is 9 frames and the upper bound is 11, so the backfire is expected at about
            // the tenth frame after the throttle is let go.
            EXPECT_GT(float(firstFrame) * kFrame, 0.15f);
            EXPECT_LT(float(firstFrame) * kFrame, 0.15f + 2.0f * kFrame) << "at the first chance";
            const auto b = Sent("BACKFIRE");
            ASSERT_EQ(b.size(), 1u) << "one chance a lift-off";
            EXPECT_FALSE(b[0].is3D);
            EXPECT_EQ(b[0].message, 129u);
        }
    }
}

TEST_F(HumanDriverFeel, GearChangeAndImpactSounds)
{
    Audible();
    // The first update only takes note of the gear; a change can be heard from the next one on.
    m_pDriver->UpdateSounds(kFrame, false);
    EXPECT_TRUE(Sent("GEARCHANGE").empty()) << "the starting gear is no change";
    g_Sound.msgs.clear();
    Car().m_Gear = 3;
    m_pDriver->UpdateSounds(kFrame, false);
    const auto gear = Sent("GEARCHANGE");
    ASSERT_EQ(gear.size(), 1u);
    EXPECT_NEAR(gear[0].volume, 0.5f, 1e-6f) << "outside: half the loud level";
    const auto drive = Sent("DTRAIN");
    // More than one drive train message may be sent in an update, and the last one decides what is
    // heard.
    ASSERT_FALSE(drive.empty());
    EXPECT_EQ(drive.back().message, 13u);
    EXPECT_EQ(drive.back().volume, 0.0f) << "the drive train hushes for the change";

    // Of several bits only the gravest is heard: heavy before medium, medium before small. A small
    // scrape is silent once the car has been upside down for 0.6, and a light touch has no sound
    // among these three.
    struct Case
    {
        uint32_t bits;
        float upsideDown;
        const char* sample; // null: none of the three
    } cases[] = {{CAR_IMPACT_HEAVY | CAR_IMPACT_MEDIUM, 0.0f, "BIGCRASH"},
                 {CAR_IMPACT_MEDIUM | CAR_IMPACT_SMALL, 0.0f, "CRASH"},
                 {CAR_IMPACT_SMALL, 0.0f, "SCRAPE"},
                 {CAR_IMPACT_SMALL, 0.6f, nullptr},
                 {CAR_IMPACT_LIGHT, 0.0f, nullptr}};
    for (const Case& c : cases)
    {
        g_Sound.msgs.clear();
        Car().m_ImpactBits = c.bits;
        m_pDriver->m_UpsideDownTime = c.upsideDown;
        m_pDriver->UpdateSounds(kFrame, false);
        // The bits are used up even when they made no sound; left standing they would be heard
        // again in the next frame.
        EXPECT_EQ(Car().m_ImpactBits, 0u);
        for (const char* name : {"BIGCRASH", "CRASH", "SCRAPE"})
        {
            EXPECT_EQ(Sent(name).size(), c.sample && std::string(c.sample) == name ? 1u : 0u) << c.bits << " " << name;
        }
    }
}

TEST_F(HumanDriverFeel, WastedCarStopsItsEngineAndOnlyFollowsItsWreckSound)
{
    Audible();
    // One update while the car is whole, so that there is a running engine to stop.
    m_pDriver->UpdateSounds(kFrame, false);
    Car().m_Damage.m_bWasted = 1;
    // The heavy bit is set as well, to show that the wreck sound takes the place of the crash.
    Car().m_ImpactBits = CAR_IMPACT_WASTED | CAR_IMPACT_HEAVY;
    Car().m_OneShotSample = -1;
    g_Sound.msgs.clear();
    m_pDriver->UpdateSounds(kFrame, false);
    ASSERT_EQ(Sent("CARWASTED").size(), 1u);
    EXPECT_EQ(Sent("CARWASTED")[0].message, 1u);
    ASSERT_EQ(Sent("ENGINE").size(), 1u);
    EXPECT_EQ(Sent("ENGINE")[0].message, 390u);
    ASSERT_EQ(Sent("DTRAIN").size(), 1u);
    EXPECT_EQ(Sent("DTRAIN")[0].message, 390u);
    EXPECT_EQ(g_Sound.msgs.size(), 3u) << "nothing more: no crash on top";
    g_Sound.msgs.clear();
    // The second update of the wreck no longer stops the engine or starts the sound again; it
    // sends one message for the sound already playing.
    m_pDriver->UpdateSounds(kFrame, false);
    ASSERT_EQ(g_Sound.msgs.size(), 1u);
    EXPECT_EQ(g_Sound.msgs[0].sample, "CARWASTED");
    EXPECT_EQ(g_Sound.msgs[0].message, 13u);
}
} // namespace
