// The driver base on the real demo car: the automatic gearbox, the fade, the radar marker, the name
// label rule, the shared bonus texts and what construction does to the car.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Core/hud/TRadar.h"
#include "Network/NetManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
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
#include "tests/common/AssetFolder.h"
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

// --- radar marker -------------------------------------------------------------------------------

namespace
{
// The level's radar: every marker it was asked for, the icons it was told and the markers it took
// back. A full pool answers null.
class RecordingRadar : public TRadar
{
public:
    struct Added
    {
        int32_t type;
        float size;
        uint32_t colour;
        uint32_t edgeColour;
        int32_t flags;
        int32_t pings;
    };
    TRadarMarker* AddMarker(int32_t type, float size, uint32_t colour, uint32_t edgeColour, const Vec3& position,
                            const Vec3& direction, int32_t flags, int32_t pings) override
    {
        added.push_back({type, size, colour, edgeColour, flags, pings});
        if (full)
            return nullptr;
        markers.push_back(std::make_unique<TRadarMarker>());
        TRadarMarker* m = markers.back().get();
        m->type = type;
        m->flags = flags;
        m->position = position;
        m->direction = direction;
        return m;
    }
    void SetMarkerIcon(TRadarMarker* marker, int32_t cell) override { icons.emplace_back(marker, cell); }
    void RemoveMarker(TRadarMarker*& marker) override { removed.push_back(marker); }

    bool full = false;
    std::vector<Added> added;
    std::vector<std::unique_ptr<TRadarMarker>> markers;
    std::vector<std::pair<TRadarMarker*, int32_t>> icons;
    std::vector<TRadarMarker*> removed;
};

// The network manager for one test, with the game's option bits.
class ScopedNetManager
{
public:
    explicit ScopedNetManager(uint32_t bits) { NetManager::CreateInstance()->m_uGameOptionBits = bits; }
    ~ScopedNetManager() { NetManager::DestroyInstance(); }
};
}  // namespace

// Who gets a marker and how it looks: friends and players green-edged 18, hostile computer cars
// red-edged 16, all white, size 70, no flags, no pings; none for a wasted car, nor in a network game
// for another player's car unless the game puts the cars on the map.
TEST_F(CarDriverTest, TheFirstUpdateMakesTheMarkerOfTheDriversKind)
{
    const struct
    {
        const char* name;
        bool player, hostile, wasted, network;
        uint32_t bits;
        int32_t icon;  // 0: no marker asked for
        uint32_t edgeColour;
    } cases[] = {
        {"a player", true, true, false, false, 0, 18, 0xFF00FF00u},
        {"a friendly computer car", false, false, false, false, 0, 18, 0xFF00FF00u},
        {"a hostile computer car", false, true, false, false, 0, 16, 0xFF0000FFu},
        {"a wasted car", false, true, true, false, 0, 0, 0},
        {"another player's car, cars not on the map", true, false, false, true, NET_RECOVER, 0, 0},
        {"another player's car on the map", true, false, false, true, NET_CARS_ON_MAP, 18, 0xFF00FF00u},
    };
    ASSERT_EQ(g_pNetManager, nullptr);
    for (const auto& c : cases)
    {
        RecordingRadar radar;
        ScopedGlobal<TRadar*> useRadar(kzGame::s_pRadar, &radar);
        ScopedGlobal<bool> network(g_GameDataSettings.bNetworkGame, c.network);
        ScopedNetManager net(c.bits);
        {
            TestDriver d(c.player);
            d.m_bHostile = c.hostile ? 1 : 0;
            d.m_Car.m_Damage.m_bWasted = c.wasted ? 1 : 0;
            d.UpdateRadarMarker();
            d.UpdateRadarMarker();
            if (c.icon == 0)
            {
                EXPECT_TRUE(radar.added.empty()) << c.name;
                EXPECT_EQ(d.m_pRadarMarker, nullptr) << c.name;
                continue;
            }
            ASSERT_EQ(radar.added.size(), 1u) << c.name << ": made once, then moved";
            const RecordingRadar::Added& a = radar.added[0];
            EXPECT_EQ(a.type, c.icon) << c.name;
            EXPECT_EQ(a.size, 70.0f) << c.name;
            EXPECT_EQ(a.colour, 0xFFFFFFFFu) << c.name;
            EXPECT_EQ(a.edgeColour, c.edgeColour) << c.name;
            EXPECT_EQ(a.flags, 0) << c.name;
            EXPECT_EQ(a.pings, 0) << c.name;
            EXPECT_EQ(d.m_pRadarMarker, radar.markers[0].get()) << c.name;
        }
        EXPECT_EQ(radar.removed.size(), 1u) << c.name << ": the driver takes its marker with it";
    }
}

// The marker follows the car: its position, and its heading flattened onto the ground.
TEST_F(CarDriverTest, TheMarkerMovesWithTheCarAndPointsAlongItOnTheGround)
{
    RecordingRadar radar;
    ScopedGlobal<TRadar*> useRadar(kzGame::s_pRadar, &radar);
    TestDriver d;
    d.UpdateRadarMarker();
    ASSERT_NE(d.m_pRadarMarker, nullptr);
    TRigidBody* body = d.m_Car.m_pBody;

    // A quarter turn about the vertical faces the car along +x.
    quat_Identity(&body->m_pose.q);
    quat_RotateUnitAxis(&body->m_pose.q, Vec3{0.0f, 1.0f, 0.0f}, std::numbers::pi_v<float> / 2.0f);
    body->m_pose.pos = Vec3{12.0f, 3.0f, -7.0f};
    d.UpdateRadarMarker();
    const TRadarMarker& m = *d.m_pRadarMarker;
    EXPECT_EQ(m.position.x, 12.0f);
    EXPECT_EQ(m.position.y, 3.0f);
    EXPECT_EQ(m.position.z, -7.0f);
    EXPECT_NEAR(m.direction.x, 1.0f, 1e-5f);
    EXPECT_NEAR(m.direction.y, 0.0f, 1e-6f);
    EXPECT_NEAR(m.direction.z, 0.0f, 1e-5f);

    // Nose up as well: the heading loses its height and keeps unit length.
    quat_RotateUnitAxis(&body->m_pose.q, Vec3{1.0f, 0.0f, 0.0f}, 0.6f);
    d.UpdateRadarMarker();
    EXPECT_EQ(m.direction.y, 0.0f);
    EXPECT_NEAR(m.direction.Length(), 1.0f, 1e-5f);
    EXPECT_EQ(radar.added.size(), 1u);
}

// A full pool gives no marker; the driver asks again on its next update.
TEST_F(CarDriverTest, AFullRadarIsAskedAgainOnTheNextUpdate)
{
    RecordingRadar radar;
    ScopedGlobal<TRadar*> useRadar(kzGame::s_pRadar, &radar);
    TestDriver d;
    radar.full = true;
    d.UpdateRadarMarker();
    EXPECT_EQ(d.m_pRadarMarker, nullptr);
    radar.full = false;
    d.UpdateRadarMarker();
    EXPECT_EQ(radar.added.size(), 2u);
    EXPECT_NE(d.m_pRadarMarker, nullptr);
}

// Shown as the target: flag 1 and icon 13; hidden again: flag 0 and the driver's own icon. Removed:
// the radar takes it back and the driver forgets it. Without a marker or a radar none does anything.
TEST_F(CarDriverTest, TargetLookAndRemovalChangeTheMarker)
{
    RecordingRadar radar;
    ScopedGlobal<TRadar*> useRadar(kzGame::s_pRadar, &radar);
    TestDriver hostile, friendly;
    hostile.m_bHostile = 1;

    hostile.ShowAsTarget();
    hostile.HideAsTarget();
    hostile.SetRadarMarkerIcon(5);
    hostile.RemoveRadarMarker();
    EXPECT_TRUE(radar.icons.empty()) << "no marker yet";
    EXPECT_TRUE(radar.removed.empty());

    for (TestDriver* d : {&hostile, &friendly})
    {
        d->UpdateRadarMarker();
        ASSERT_NE(d->m_pRadarMarker, nullptr);
        TRadarMarker* marker = d->m_pRadarMarker;
        const int32_t own = d == &hostile ? 16 : 18;
        radar.icons.clear();
        d->ShowAsTarget();
        EXPECT_EQ(marker->flags, 1);
        d->HideAsTarget();
        EXPECT_EQ(marker->flags, 0);
        d->SetRadarMarkerIcon(17);
        using Icons = std::vector<std::pair<TRadarMarker*, int32_t>>;
        EXPECT_EQ(radar.icons, (Icons{{marker, 13}, {marker, own}, {marker, 17}}));

        d->RemoveRadarMarker();
        EXPECT_EQ(radar.removed.back(), marker);
        EXPECT_EQ(d->m_pRadarMarker, nullptr);
    }
    EXPECT_EQ(radar.removed.size(), 2u);

    // A marker but no radar any more: nothing is touched.
    friendly.UpdateRadarMarker();
    TRadarMarker* marker = friendly.m_pRadarMarker;
    ASSERT_NE(marker, nullptr);
    radar.icons.clear();
    {
        ScopedGlobal<TRadar*> noRadar(kzGame::s_pRadar, nullptr);
        friendly.ShowAsTarget();
        friendly.SetRadarMarkerIcon(17);
        friendly.RemoveRadarMarker();
        friendly.UpdateRadarMarker();
    }
    EXPECT_EQ(marker->flags, 0);
    EXPECT_TRUE(radar.icons.empty());
    EXPECT_EQ(radar.removed.size(), 2u);
    EXPECT_EQ(friendly.m_pRadarMarker, marker);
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
    ASSERT_TRUE(AddAssetFolder(fonts.Path()));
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
