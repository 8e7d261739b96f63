// The driver base on the real demo car: the automatic gearbox, the fade, the name label rule, the
// shared bonus texts and what construction does to the car.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/car/CarPowerTables.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/render/api/TRenderProfile.h"
#include "library/render/font/TFont.h"
#include "library/scene/TCarShadow.h"
#include "tests/core_hud/MessageRig.h"
#include "tests/car/CarFixture.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/carsim/CarsimScene.h"
#include "tools/dynsim/DynsimScene.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HierarchyToughness.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCarCockpit.h"

namespace
{
// A driver with no input of its own: the tests set the car's inputs.
class TestDriver : public CarDriver
{
public:
    explicit TestDriver(bool player = false) : CarDriver(0, CARSIM_CAR_DESCRIPTOR, false) { m_bIsPlayer = player; }
    void ReadControls(float /*dt*/) override {}
};

// The demo game folder (block, car, database texts) with the renderer the car's hierarchy loads into
// and the power tables, then the text language and the dynamics world with the block's floor.
class CarDriverTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
    }
    void TearDown() override
    {
        VehicleWorldFixture::TearDown();
    }

    // Every driven wheel turning at the speed that gives these revs in this gear.
    static void SetRevs(TCar& car, int32_t gear, float rpm)
    {
        const float spin = rpm / (car.m_pGearRatios[gear] * car.m_FinalDrive * 30.0f / std::numbers::pi_v<float>);
        for (int32_t i = 0; i < car.m_WheelCount; ++i)
            car.m_pWheels[i].m_Spin = spin;
    }

};
}  // namespace

// --- the automatic gearbox ----------------------------------------------------------------------

struct ShiftCase
{
    const char* name;
    bool player;
    int32_t touching;
    int32_t gearFrom;   // -1: the top gear
    float rpmAtFrom;    // revs of the start gear
    float timer;
    int32_t expected;   // -1: the top gear
};

TEST_F(CarDriverTest, AutoShiftFollowsTheRevsWithinItsRules)
{
    TestDriver probe;
    const int32_t top = probe.m_Car.m_GearCount - 1;
    ASSERT_GE(top, 4) << "the demo car needs three forward gears at least";
    const float up = probe.m_Car.m_MaxEngineRpm - 1500.0f;
    const ShiftCase cases[] = {
        {"reverse never shifts", false, 4, 0, up + 1000.0f, 1.0f, 0},
        {"too soon after a change", false, 4, 2, up + 1000.0f, 0.05f, 2},
        {"high revs shift up one gear", false, 4, 2, up + 1000.0f, 1.0f, 3},
        {"a player's car in the air keeps its gear", true, 0, 2, up + 1000.0f, 1.0f, 2},
        {"a computer car in the air shifts", false, 0, 2, up + 1000.0f, 1.0f, 3},
        {"the top gear does not shift up", false, 4, -1, up + 1000.0f, 1.0f, -1},
        {"neutral is left for the first gear", false, 4, 1, 0.0f, 1.0f, 2},
        {"low revs in top gear drop to the first forward gear", false, 4, -1, 10.0f, 1.0f, 2},
    };
    for (const ShiftCase& c : cases)
    {
        TestDriver d(c.player);
        TCar& car = d.m_Car;
        car.m_WheelsTouching = c.touching;
        car.m_Gear = c.gearFrom < 0 ? top : c.gearFrom;
        if (car.m_pGearRatios[car.m_Gear] != 0.0f)
            SetRevs(car, car.m_Gear, c.rpmAtFrom);
        d.m_GearChangeTimer = c.timer;
        const int32_t before = car.m_Gear;
        d.AutoShift();
        const int32_t expected = c.expected < 0 ? top : c.expected;
        EXPECT_EQ(car.m_Gear, expected) << c.name;
        EXPECT_EQ(d.m_GearChangeTimer, car.m_Gear != before ? 0.0f : c.timer) << c.name;
    }
}

// A first gear with a ratio of its own is the floor of the downshift: several gears in one call, none
// below 1.
TEST_F(CarDriverTest, AutoShiftDropsSeveralGearsAtOnceButNotBelowOne)
{
    TestDriver d;
    TCar& car = d.m_Car;
    car.m_pGearRatios[1] = car.m_pGearRatios[2] * 1.5f;
    car.m_WheelsTouching = 4;
    car.m_Gear = car.m_GearCount - 1;
    SetRevs(car, car.m_Gear, 10.0f);
    d.m_GearChangeTimer = 1.0f;
    d.AutoShift();
    EXPECT_EQ(car.m_Gear, 1);
}

// The shift up lands on the ratio-0 gear, whose revs are the carried neutral revs: with those high
// the downshift leaves it alone and the neutral is stepped over; with them at 0 the downshift runs
// back through it to the first gear's neutral and the step over lands on the first forward gear.
TEST_F(CarDriverTest, AutoShiftStepsOverAGearWithRatioZero)
{
    const struct
    {
        float neutralRevs;
        int32_t expected;
    } cases[] = {{1.0f, 4}, {0.0f, 2}};
    for (const auto& c : cases)
    {
        TestDriver d;
        TCar& car = d.m_Car;
        ASSERT_GE(car.m_GearCount, 5);
        car.m_pGearRatios[3] = 0.0f;
        car.m_WheelsTouching = 4;
        car.m_Gear = 2;
        car.m_Throttle = 0.0f;  // no flutter of the neutral revs
        car.m_NeutralRevs = c.neutralRevs;
        SetRevs(car, 2, car.m_MaxEngineRpm);
        d.m_GearChangeTimer = 1.0f;
        d.AutoShift();
        EXPECT_EQ(car.m_Gear, c.expected) << "neutral revs " << c.neutralRevs;
    }
}

// --- fade ---------------------------------------------------------------------------------------

// The rate is a fraction a frame: the frames to full opacity do not depend on the frame time.
TEST_F(CarDriverTest, FadeInTakesTheSameFramesAtAnyFrameTime)
{
    int32_t frames[3] = {};
    const float dts[3] = {0.01f, 0.04f, 0.1f};
    for (int k = 0; k < 3; ++k)
    {
        TestDriver d;
        d.FadeIn(0.1f);
        ASSERT_TRUE(d.m_bFading);
        ASSERT_TRUE(d.m_Car.m_pHierarchy->m_bTranslucent);
        while (d.m_bFading && frames[k] < 1000)
        {
            d.Simulate(dts[k], 1.0f, 0.0f);
            d.Draw();
            ++frames[k];
        }
        EXPECT_EQ(d.m_Alpha, 1.0f);
        EXPECT_FALSE(d.m_Car.m_pHierarchy->m_bTranslucent);
    }
    EXPECT_GT(frames[0], 10);
    EXPECT_LT(frames[0], 1000);
    EXPECT_EQ(frames[0], frames[1]);
    EXPECT_EQ(frames[0], frames[2]);
}

// --- label --------------------------------------------------------------------------------------

TEST_F(CarDriverTest, NoNameLabelForTheLocalPlayersCar)
{
    HumanDriver local(nullptr, 0, CARSIM_CAR_DESCRIPTOR);
    TestDriver other(true);
    other.m_DisplayName = "Other";
    THud hud(nullptr, 640, 480);
    hud.m_bDriverNames = 1;
    ScopedGlobal useHud(g_pHud, &hud);
    ScopedGlobal useLocal(kzGame::s_pLocalCar, &local);
    local.m_bCulled = other.m_bCulled = 0;
    EXPECT_FALSE(local.WantsNameLabel());
    EXPECT_TRUE(other.WantsNameLabel());
    other.m_bCulled = 1;
    EXPECT_FALSE(other.WantsNameLabel());
    other.m_bCulled = 0;
    hud.m_bDriverNames = 0;
    EXPECT_FALSE(other.WantsNameLabel());
}

namespace
{
class CountingShadow : public TCarShadowBase
{
public:
    explicit CountingShadow(int& draws) : m_Draws(draws) {}
    void Draw(const Mat34& /*bodyMatrix*/, float /*intensity*/, const Vec3& /*down*/) override { ++m_Draws; }

private:
    int& m_Draws;
};
}  // namespace

// The display shows the names: another car's name is drawn over its roof in the display's font.
TEST_F(CarDriverTest, TheNameOfAnotherCarIsDrawnOverIt)
{
    TestDriver other(true);
    other.m_DisplayName = "Ivy";
    other.m_bCulled = 0;
    // The display's first font, from a folder of its own.
    TempDir fonts("bkn_labelfont");
    fonts.Write("assets/LabelFont.ftc", msgtest::FontDescriptor(msgtest::FONT_A_HEIGHT));
    auto* source = new AssetSource_Index();
    source->SetRoot(AssetMgr_FolderRoot(fonts.Path().c_str()).c_str());
    ASSERT_TRUE(source->ScanFolder("assets", true, true, true));
    g_pAssetMgr->AddSource(source);
    msgtest::GlyphRender render;
    render.Initialize(640, 480, 32);
    TFont font(&render, "LabelFont");
    ScopedGlobal useFont(kzGame::s_pFonts[0], &font);
    ScopedGlobal useRender(g_pRender, static_cast<TRender*>(&render));
    // Looking down -z at the car 10 units ahead: the label's scale is 1.
    const Vec3 car = other.m_Car.m_pBody->m_renderPose.pos;
    Mat34 view;
    view.SetIdentity();
    view.pos = Vec3{-car.x, -car.y, -car.z - 10.0f};
    render.SetViewMatrix(view);
    Mat44 projection{};
    projection.At(0, 0) = projection.At(1, 1) = projection.At(2, 2) = 1.0f;
    projection.At(2, 3) = -1.0f;
    render.SetProjectionMatrix(projection);

    const auto labels = [&] {
        render.glyphs.clear();
        if (other.WantsNameLabel())
            other.DrawNameLabel();
        std::vector<std::string> texts;
        for (const msgtest::Text& t : msgtest::Texts(render.glyphs))
            texts.push_back(t.text);
        return texts;
    };
    EXPECT_TRUE(labels().empty()) << "no display, no names";
    THud hud(nullptr, 640, 480);
    ScopedGlobal useHud(g_pHud, &hud);
    EXPECT_TRUE(labels().empty()) << "the names switch is off";
    hud.m_bDriverNames = 1;
    EXPECT_EQ(labels(), std::vector<std::string>{"Ivy"});
    ASSERT_FALSE(render.glyphs.empty());
    EXPECT_EQ(render.glyphs[0].top, 0x990000FFu) << "the label's colour";
}

// On the hardware renderer with the car shadows option on, a car seen from outside draws its shadow.
TEST_F(CarDriverTest, ACarInViewDrawsItsShadowOnTheHardwareRendererWithTheOption)
{
    TestDriver d;
    int shadows = 0;
    d.m_Car.m_pShadow = new CountingShadow(shadows);
    // The eye 10 units behind the car on +z, looking down -z at it.
    Mat34 view;
    view.SetIdentity();
    view.pos = (d.m_Car.m_pBody->m_renderPose.pos + Vec3{0.0f, 0.0f, 10.0f}) * -1.0f;
    m_Render.SetViewMatrix(view);
    m_Render.FlushMatrices();
    TRenderProfile profile;
    ScopedGlobal useProfile(g_pRenderProfile, &profile);
    BleakDB db("Options.txt");
    ScopedGlobal useDB(g_pBleakDB, &db);
    ASSERT_NE(db.m_pOptions, nullptr);

    struct Case
    {
        const char* name;
        int32_t api;
        bool option;
        bool drawn;
    };
    const Case cases[] = {
        {"hardware, option on", int32_t(RENDER_API_D3D), true, true},
        {"hardware, option off", int32_t(RENDER_API_D3D), false, false},
        {"software, option on", int32_t(RENDER_API_SOFTWARE), true, false},
        {"no renderer chosen", -1, true, false},
    };
    for (const Case& c : cases)
    {
        profile.m_CurrentAPI = c.api;
        db.m_pOptions->m_bCarShadows = c.option;
        shadows = 0;
        d.Draw();
        ASSERT_FALSE(d.m_bCulled) << c.name;
        EXPECT_EQ(shadows, c.drawn ? 1 : 0) << c.name;
    }
}

// --- construction and the shared texts ----------------------------------------------------------

TEST_F(CarDriverTest, BonusTextsLoadWithTheFirstDriverAndGoWithTheLast)
{
    ASSERT_EQ(CarDriver::GetLiveCount(), 0);
    EXPECT_FALSE(CarDriver::AreBonusStringsLoaded());
    auto a = std::make_unique<TestDriver>();
    ASSERT_TRUE(CarDriver::AreBonusStringsLoaded());
    const TString* first = &CarDriver::GetBonusString(CAR_BONUS_HEADON);
    EXPECT_STREQ(first->c_str(), "Head-on!");
    EXPECT_STREQ(CarDriver::GetBonusString(CAR_BONUS_REPAIRSDISABLED).c_str(), "Repairs are switched off");
    auto b = std::make_unique<TestDriver>();
    EXPECT_EQ(&CarDriver::GetBonusString(CAR_BONUS_HEADON), first) << "a second driver reloaded the texts";
    a.reset();
    EXPECT_TRUE(CarDriver::AreBonusStringsLoaded());
    b.reset();
    EXPECT_FALSE(CarDriver::AreBonusStringsLoaded());
    EXPECT_EQ(CarDriver::GetLiveCount(), 0);
    EXPECT_STREQ(CarDriver::GetBonusString(CAR_BONUS_HEADON).c_str(), "");
}

TEST_F(CarDriverTest, ConstructionLiftsTheBodyAndDefaultsWithoutADatabase)
{
    float plainHeight = 0.0f, plainModelHeight = 0.0f;
    {
        TCar plain(CARSIM_CAR_DESCRIPTOR, false);
        plainHeight = plain.m_pBody->m_pose.pos.y;
        plainModelHeight = plain.m_pBody->m_modelPose.pos.y;
    }
    TestDriver d;
    EXPECT_EQ(d.m_Car.m_pBody->m_pose.pos.y, plainHeight + 30.0f);
    EXPECT_EQ(d.m_Car.m_pBody->m_modelPose.pos.y, plainModelHeight + 30.0f);
    EXPECT_EQ(veh_GetToughness(*d.m_Car.m_pHierarchy), 1.0f);
    EXPECT_EQ(d.m_DriverType, 0);
    for (int32_t flag : d.m_Car.m_PlayerFlags)
        EXPECT_EQ(flag, 0);
    EXPECT_TRUE(d.m_bCulled);
    EXPECT_EQ(d.m_TimeSinceContact, 1.0e23f);
    ASSERT_NE(d.m_pCockpit, nullptr);
    EXPECT_EQ(d.m_pCockpit->m_pOwner, &d);
    EXPECT_EQ(FindDriverByBody(d.m_Car.m_pBody), nullptr) << "a driver nobody listed was found";
    HumanDriver local(nullptr, 0, CARSIM_CAR_DESCRIPTOR);
    ScopedGlobal useLocal(kzGame::s_pLocalCar, &local);
    EXPECT_EQ(FindDriverByBody(local.m_Car.m_pBody), &local);
    EXPECT_EQ(FindDriverByBody(d.m_Car.m_pBody), nullptr);
    ScopedGlobal useOpponents(kzGame::s_pFirstOpponent, static_cast<CarDriver*>(&d));
    EXPECT_EQ(FindDriverByBody(d.m_Car.m_pBody), &d) << "the opponents' chain";
}

// --- on the demo block --------------------------------------------------------------------------

// Dropped from the start height, the car comes to stand on all four wheels within two seconds and
// stays there while it drives straight on.
TEST_F(CarDriverTest, TheDemoCarSettlesOnFourWheels)
{
    // The scene makes the world itself.
    m_pFloor.reset();
    TDynamics::Shutdown();
    {
        TCarsimScene scene(TCarsimScript::Throttle, 1);
        for (int32_t i = 0; i < 2 * CARSIM_STEPS_PER_SECOND; ++i)
            scene.Step();
        TCar& car = scene.Driver(0).m_Car;
        for (int32_t i = 0; i < CARSIM_STEPS_PER_SECOND; ++i)
        {
            scene.Step();
            EXPECT_EQ(car.m_WheelsTouching, 4) << "step " << scene.Steps();
        }
        Vec3 up;
        car.m_pBody->m_pose.Rotate(&up, Vec3{0.0f, 1.0f, 0.0f});
        EXPECT_GT(up.y, 0.99f);
    }
    TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
    m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
}
