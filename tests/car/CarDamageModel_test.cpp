// The damage rules on their own: which face an impact strikes, which clauses of the face apply, the
// health percentage and what wastes a car.
#include <gtest/gtest.h>

#include <string>

#include "library/car/CarDamage.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
// A cube of side 2 about the origin, for the faces; a box of 2 x 1 x 4 for the clauses.
TCarDamage CubeDamage()
{
    TCarDamage d;
    d.m_DamageBoxMin = Vec3{-1.0f, -1.0f, -1.0f};
    d.m_DamageBoxMax = Vec3{1.0f, 1.0f, 1.0f};
    return d;
}

TEST(CarDamageFace, TheNearestFaceIsStruckZThenXThenYOnATie)
{
    struct Case
    {
        Vec3 point;
        int32_t face;
    };
    const Case cases[] = {
        // Equal distances to every face: a z face, and with both z faces equal, the front.
        {{0.0f, 0.0f, 0.0f}, CARFACE_FRONT},
        {{0.5f, 0.5f, 0.5f}, CARFACE_FRONT},
        {{-0.5f, -0.5f, -0.5f}, CARFACE_REAR},
        {{0.9f, 0.0f, 0.0f}, CARFACE_LEFT},
        {{-0.9f, 0.0f, 0.0f}, CARFACE_RIGHT},
        {{0.0f, 0.9f, 0.0f}, CARFACE_TOP},
        {{0.0f, -0.9f, 0.0f}, CARFACE_BOTTOM},
        {{0.0f, 0.0f, 0.9f}, CARFACE_FRONT},
        {{0.0f, 0.0f, -0.9f}, CARFACE_REAR},
        // x beats y on a tie, and z beats x.
        {{0.8f, 0.8f, 0.0f}, CARFACE_LEFT},
        {{0.0f, -0.8f, -0.8f}, CARFACE_REAR},
        {{-0.8f, 0.0f, 0.8f}, CARFACE_FRONT},
        // Outside the box the distance past a face counts as 0.
        {{3.0f, 0.0f, 0.5f}, CARFACE_LEFT},
        {{0.0f, -4.0f, 0.0f}, CARFACE_BOTTOM},
        {{0.2f, 0.0f, -5.0f}, CARFACE_REAR},
    };
    const TCarDamage d = CubeDamage();
    for (const Case& c : cases)
    {
        float fractions[3];
        EXPECT_EQ(d.FindStruckFace(c.point, fractions), c.face) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

TEST(CarDamageFace, PositionsAreFractionsOfTheBoxFromItsMinimumFace)
{
    TCarDamage d;
    d.m_DamageBoxMin = Vec3{-1.0f, 0.0f, -2.0f};
    d.m_DamageBoxMax = Vec3{1.0f, 1.0f, 2.0f};
    float f[3];
    EXPECT_EQ(d.FindStruckFace(Vec3{0.5f, 0.25f, 1.9f}, f), CARFACE_FRONT);
    EXPECT_FLOAT_EQ(f[0], 0.75f);
    EXPECT_FLOAT_EQ(f[1], 0.25f);
    EXPECT_FLOAT_EQ(f[2], 0.975f);
    // Below the box the fraction is 0, not negative.
    d.FindStruckFace(Vec3{0.0f, -1.0f, 0.0f}, f);
    EXPECT_EQ(f[1], 0.0f);
    // A box without size on an axis gives no fraction that is not a number.
    d.m_DamageBoxMax.x = d.m_DamageBoxMin.x;
    d.FindStruckFace(Vec3{-1.0f, 0.5f, 0.0f}, f);
    EXPECT_EQ(f[0], 0.0f);
}

// Each face's set names its own parts, so that clauses read from the wrong face show.
class CarDamageClauses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Assets.Add("car.dmg", "\"None\" 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0\n"
                                // top: one clause that always applies, with two effects.
                                "1 \"\" 2 \"driver\" 10.0 \"steering\" 5.0\n"
                                // bottom: dropped for its bad sense; the next set reads on from there.
                                "1 \"x=1\"\n"
                                // left: front and rear halves and a middle band.
                                "3 \"z>0.5\" 1 \"lf_wheel\" 10.0 \"z<0.5\" 1 \"lr_wheel\" 10.0 "
                                "\"z>0.25&z<0.75\" 1 \"lf_brake\" 10.0\n"
                                // right: none.
                                "0\n"
                                // front: the engine always, the wheels by side and height.
                                "3 \"\" 1 \"engine\" 10.0 \"x>0.5\" 1 \"lf_wheel\" 10.0 "
                                "\"x<0.5&y>0.5\" 1 \"rf_wheel\" 10.0\n"
                                // rear.
                                "1 \"\" 1 \"transmission\" 10.0\n");
        m_Damage.LoadDamageClauses("car.dmg", Vec3{0.0f, 0.5f, 0.0f}, Vec3{1.0f, 0.5f, 2.0f});
    }

    dyntest::AssetFolder m_Assets;
    TCarDamage m_Damage;
};

TEST_F(CarDamageClauses, EveryClauseOfTheStruckFaceWhoseConditionsHoldGivesItsEffects)
{
    struct Case
    {
        const char* what;
        Vec3 point;
        float amount;
        int32_t part[2];
        int32_t damage[2];
        int32_t events;
    };
    const int32_t none = -1;
    const Case cases[] = {
        // 10 x 1 x 1.2 = 12 points; both effects of the one clause.
        {"roof", {0.0f, 1.0f, 0.0f}, 1.0f, {CARPART_DRIVER, CARPART_STEERING}, {12, 6}, 2},
        // 10 x 0.2 x 1.2 = 2.4: nothing, and no event; the steering's 5 x 0.2 x 1.2 neither.
        {"light roof", {0.0f, 1.0f, 0.0f}, 0.2f, {CARPART_DRIVER, CARPART_STEERING}, {0, 0}, 0},
        {"floor, a dropped set", {0.0f, 0.0f, 0.0f}, 1.0f, {none, none}, {0, 0}, 0},
        // z fraction 0.9 on the left: the front half; 0.4: the rear half and the band, two clauses.
        {"left front", {1.0f, 0.5f, 1.6f}, 1.0f, {CARPART_LF_WHEEL, CARPART_LF_BRAKE}, {12, 0}, 1},
        {"left middle", {1.0f, 0.5f, -0.4f}, 1.0f, {CARPART_LR_WHEEL, CARPART_LF_BRAKE}, {12, 12}, 2},
        // Exactly on a threshold neither "<" nor ">" holds.
        {"left on the line", {1.0f, 0.5f, 0.0f}, 1.0f, {CARPART_LF_BRAKE, none}, {12, 0}, 1},
        {"right, no clauses", {-1.0f, 0.5f, 0.0f}, 5.0f, {none, none}, {0, 0}, 0},
        {"front left", {0.8f, 0.2f, 2.0f}, 1.0f, {CARPART_ENGINE, CARPART_LF_WHEEL}, {12, 12}, 2},
        // x fraction 0.1: the second condition decides.
        {"front right high", {-0.8f, 0.8f, 2.0f}, 1.0f, {CARPART_ENGINE, CARPART_RF_WHEEL}, {12, 12}, 2},
        {"front right low", {-0.8f, 0.2f, 2.0f}, 1.0f, {CARPART_ENGINE, CARPART_RF_WHEEL}, {12, 0}, 1},
        {"rear", {0.0f, 0.5f, -2.5f}, 1.0f, {CARPART_TRANSMISSION, none}, {12, 0}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TCarDamage d = m_Damage;
        d.ApplyImpactClauses(c.point, c.amount, nullptr, 0);
        EXPECT_EQ(d.m_DamageEventCount, c.events);
        int32_t total = 0;
        for (int32_t p = 0; p < CAR_PART_COUNT; ++p)
            total += d.m_PartDamage[p];
        int32_t expected = 0;
        for (int32_t k = 0; k < 2; ++k)
        {
            if (c.part[k] == none)
                continue;
            EXPECT_EQ(d.m_PartDamage[c.part[k]], c.damage[k]) << k;
            expected += c.damage[k];
        }
        EXPECT_EQ(total, expected) << "no other part is hurt";
    }
}

TEST(CarDamageHealth, HealthComesFromTheEngineTheTransmissionAndTheWheelsMean)
{
    struct Case
    {
        int32_t engine, transmission;
        int32_t wheels[4];
        int32_t health;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0}, 100},
        // None past 75: 100 - (e + t + w) / 4.
        {40, 40, {40, 40, 40, 40}, 70},
        {75, 75, {75, 75, 75, 75}, 44},
        // The wheels' mean rounds down: 297 / 4 = 74.
        {0, 0, {99, 99, 99, 0}, 82},
        // One past 75: the worst of them alone.
        {76, 80, {0, 0, 0, 0}, 20},
        {80, 10, {0, 0, 0, 0}, 20},
        {90, 90, {0, 0, 0, 0}, 10},
        {0, 0, {99, 99, 99, 99}, 1},
        {10, 20, {80, 80, 80, 80}, 20},
    };
    for (const Case& c : cases)
    {
        TCarDamage d;
        d.m_PartDamage[CARPART_ENGINE] = c.engine;
        d.m_PartDamage[CARPART_TRANSMISSION] = c.transmission;
        for (int32_t i = 0; i < 4; ++i)
            d.m_PartDamage[CARPART_LF_WHEEL + i] = c.wheels[i];
        // Steering, brakes and the driver never count.
        d.m_PartDamage[CARPART_STEERING] = 99;
        d.m_PartDamage[CARPART_LR_BRAKE] = 99;
        d.m_PartDamage[CARPART_DRIVER] = 99;
        EXPECT_EQ(d.GetHealthPercent(), c.health) << c.engine << " " << c.transmission << " " << c.wheels[0];
    }
}

TEST(CarDamageHealth, EveryQueryClearsTheDriverAndAWastedCarHasNone)
{
    TCarDamage d;
    d.m_PartDamage[CARPART_DRIVER] = 60;
    d.m_PartDamage[CARPART_STEERING] = 60;
    EXPECT_EQ(d.GetHealthPercent(), 100);
    EXPECT_EQ(d.m_PartDamage[CARPART_DRIVER], 0);
    EXPECT_EQ(d.m_PartDamage[CARPART_STEERING], 60);

    d.m_bWasted = 1;
    d.m_PartDamage[CARPART_DRIVER] = 60;
    EXPECT_EQ(d.GetHealthPercent(), 0);
    EXPECT_EQ(d.m_PartDamage[CARPART_DRIVER], 60) << "a wasted car is not looked at";
}

TEST(CarDamageHealth, OnlyTheEngineTheTransmissionTheDriverOrAllFourWheelsWasteACar)
{
    struct Case
    {
        const char* what;
        int32_t parts[CAR_PART_COUNT];
        bool wastes;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"engine", {99}, true},
        {"engine 98", {98}, false},
        {"transmission", {0, 99}, true},
        {"steering", {0, 0, 99}, false},
        {"three wheels", {0, 0, 0, 99, 99, 99, 0}, false},
        {"four wheels", {0, 0, 0, 99, 99, 99, 99}, true},
        {"four brakes", {0, 0, 0, 0, 0, 0, 0, 99, 99, 99, 99}, false},
        {"driver", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99}, true},
        // Spikes can push a part past 99.
        {"engine 100", {100}, true},
    };
    for (const Case& c : cases)
    {
        TCarDamage d;
        for (int32_t p = 0; p < CAR_PART_COUNT; ++p)
            d.m_PartDamage[p] = c.parts[p];
        EXPECT_EQ(d.PartsWasteCar(), c.wastes) << c.what;
    }
}
}  // namespace
