#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/car/CarDamage.h"
#include "library/car/TCarWheel.h"
#include "library/foundation/TLex.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
const char* const kHead = "\"None\" 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0 1.1\n";

class CarDamageLoad : public ::testing::Test
{
protected:
    void Load(const std::string& sets)
    {
        m_Assets.Add("car.dmg", kHead + sets);
        m_Damage.LoadDamageClauses("car.dmg", Vec3{0.0f, 0.5f, 0.25f}, Vec3{1.0f, 0.5f, 2.0f});
    }
    const TCarDamageClauseSet& Set(int32_t face) const { return m_Damage.m_DamageClauses[face]; }

    dyntest::AssetFolder m_Assets;
    TCarDamage m_Damage;
};

// Six sets whose single clause names the face's own part, so that a set read in the wrong place shows.
std::string Marked(int32_t face)
{
    return "1 \"\" 1 \"" + std::string(face == 0 ? "engine" : face == 1 ? "transmission" : face == 2 ? "steering"
                                                                : face == 3 ? "lf_wheel" : face == 4 ? "rf_wheel"
                                                                                                     : "driver") +
           "\" " + std::to_string(face + 1) + ".5\n";
}
const int32_t kMarkedPart[CARFACE_COUNT] = {CARPART_ENGINE,   CARPART_TRANSMISSION, CARPART_STEERING,
                                           CARPART_LF_WHEEL, CARPART_RF_WHEEL,     CARPART_DRIVER};

std::string SetsFrom(int32_t first)
{
    std::string s;
    for (int32_t f = first; f < CARFACE_COUNT; ++f)
        s += Marked(f);
    return s;
}

TEST_F(CarDamageLoad, SixSetsReadInFaceOrderAndTheBoxComesFromTheBody)
{
    Load("2\n"
         "\"x<0.25&z>0.5\" 2 \"engine\" 10.0 \"rr_brake\" 0.5\n"
         "\"\" 0\n" +
         SetsFrom(1));
    const TCarDamageClauseSet& top = Set(CARFACE_TOP);
    ASSERT_EQ(top.m_Count, 2);
    const TCarDamageClause& c = top.m_Clauses[0];
    ASSERT_EQ(c.m_ConditionCount, 2);
    EXPECT_EQ(c.m_Conditions[0].m_Axis, 0);
    EXPECT_EQ(c.m_Conditions[0].m_Sense, CARDAMAGE_BELOW);
    EXPECT_FLOAT_EQ(c.m_Conditions[0].m_Threshold, 0.25f);
    EXPECT_EQ(c.m_Conditions[1].m_Axis, 2);
    EXPECT_EQ(c.m_Conditions[1].m_Sense, CARDAMAGE_ABOVE);
    EXPECT_FLOAT_EQ(c.m_Conditions[1].m_Threshold, 0.5f);
    ASSERT_EQ(c.m_EffectCount, 2);
    EXPECT_EQ(c.m_Effects[0].m_Part, CARPART_ENGINE);
    EXPECT_FLOAT_EQ(c.m_Effects[0].m_Amount, 10.0f);
    EXPECT_EQ(c.m_Effects[1].m_Part, CARPART_RR_BRAKE);
    EXPECT_FLOAT_EQ(c.m_Effects[1].m_Amount, 0.5f);
    EXPECT_EQ(top.m_Clauses[1].m_ConditionCount, 0);
    EXPECT_EQ(top.m_Clauses[1].m_EffectCount, 0);
    for (int32_t f = CARFACE_BOTTOM; f < CARFACE_COUNT; ++f)
    {
        ASSERT_EQ(Set(f).m_Count, 1) << f;
        EXPECT_EQ(Set(f).m_Clauses[0].m_Effects[0].m_Part, kMarkedPart[f]) << f;
        EXPECT_FLOAT_EQ(Set(f).m_Clauses[0].m_Effects[0].m_Amount, float(f) + 1.5f) << f;
    }
    EXPECT_FLOAT_EQ(m_Damage.m_DamageBoxMin.x, -1.0f);
    EXPECT_FLOAT_EQ(m_Damage.m_DamageBoxMin.y, 0.0f);
    EXPECT_FLOAT_EQ(m_Damage.m_DamageBoxMin.z, -1.75f);
    EXPECT_FLOAT_EQ(m_Damage.m_DamageBoxMax.x, 1.0f);
    EXPECT_FLOAT_EQ(m_Damage.m_DamageBoxMax.y, 1.0f);
    EXPECT_FLOAT_EQ(m_Damage.m_DamageBoxMax.z, 2.25f);
}

TEST_F(CarDamageLoad, AHeadOfTheWrongKindIsTheTokenizersError)
{
    m_Assets.Add("car.dmg", "\"None\" 1 2 3 4 5 6 7 8 9 10 11\n" + SetsFrom(0));
    EXPECT_NE(dyntest::ErrorOf([&] { m_Damage.LoadDamageClauses("car.dmg", Vec3{}, Vec3{}); }), "");
}

// One set's text on its own, read through the set reader; what the tokenizer holds next shows where
// reading stopped.
struct SetCase
{
    const char* text;
    int32_t count;
    int32_t conditions;  // of the first clause, when count > 0
    int32_t effects;
    const char* nextToken;
};

TEST(CarDamageSet, ConditionStringsAndCountsTable)
{
    const SetCase cases[] = {
        // The empty string and a string that starts with no axis letter hold no conditions.
        {"1 \"\" 0 next", 1, 0, 0, "next"},
        {"1 \" x<0.5\" 0 next", 1, 0, 0, "next"},
        {"1 \"y>0.5\" 1 \"driver\" 2.0 next", 1, 1, 1, "next"},
        // The scan moves to the next "&" and stops where no axis letter follows it.
        {"1 \"x<0.5&y>0.2\" 0 next", 1, 2, 0, "next"},
        {"1 \"x<0.5& y>0.2\" 0 next", 1, 1, 0, "next"},
        {"1 \"x<0.5&\" 0 next", 1, 1, 0, "next"},
        // Zero clauses is an empty set, not an error.
        {"0 next", 0, 0, 0, "next"},
        // Twelve effects fit.
        {"1 \"\" 12 \"engine\" 1.0 \"engine\" 1.0 \"engine\" 1.0 \"engine\" 1.0 \"engine\" 1.0 \"engine\" 1.0 "
         "\"engine\" 1.0 \"engine\" 1.0 \"engine\" 1.0 \"engine\" 1.0 \"engine\" 1.0 \"engine\" 1.0 next",
         1, 0, 12, "next"},
        // A bad sense stops the set just past the condition string.
        {"1 \"x=0.5\" 0 next", 0, 0, 0, "0"},
        {"1 \"z\" 0 next", 0, 0, 0, "0"},
        // An unknown part name (compared exactly) stops it just past the name.
        {"1 \"\" 2 \"engine\" 1.0 \"Engine\" 2.0 next", 0, 0, 0, "2.0"},
        {"1 \"\" 1 \"wing\" 2.0 next", 0, 0, 0, "2.0"},
        // Over the clause's limits: the set is dropped where the excess is seen.
        {"1 \"x<0.1&y<0.2&z<0.3\" 0 next", 0, 0, 0, "0"},
        {"1 \"\" 13 \"engine\" 1.0 next", 0, 0, 0, "engine"},
        {"1 \"\" -1 \"engine\" 1.0 next", 0, 0, 0, "engine"},
        // A negative clause count, or more clauses than the text could hold.
        {"-1 \"\" 0 next", 0, 0, 0, ""},
        {"2147483647 \"\" 0", 0, 0, 0, ""},
        {"40 \"\" 0 \"\" 0", 0, 0, 0, ""},
    };
    for (const SetCase& c : cases)
    {
        const std::string text = c.text;
        TBuffer buffer(text.data(), int32_t(text.size()));
        TLex lex(buffer);
        const TCarDamageClauseSet set = TCarDamage::ReadDamageClauseSet(lex);
        EXPECT_EQ(set.m_Count, c.count) << c.text;
        EXPECT_LE(size_t(set.m_Count), set.m_Clauses.size()) << c.text;
        if (c.count > 0 && set.m_Count > 0)
        {
            EXPECT_EQ(set.m_Clauses[0].m_ConditionCount, c.conditions) << c.text;
            EXPECT_EQ(set.m_Clauses[0].m_EffectCount, c.effects) << c.text;
        }
        if (*c.nextToken)
        {
            EXPECT_STREQ(lex.Token(), c.nextToken) << c.text;
        }
    }
}

TEST(CarDamageSet, AHugeCountTakesNoStorage)
{
    const std::string text = "2147483647 \"\" 0";
    TBuffer buffer(text.data(), int32_t(text.size()));
    TLex lex(buffer);
    const TCarDamageClauseSet set = TCarDamage::ReadDamageClauseSet(lex);
    EXPECT_EQ(set.m_Count, 0);
    EXPECT_TRUE(set.m_Clauses.empty());
}

TEST(CarDamageSet, ADroppedSetKeepsTheStorageItTook)
{
    const std::string text = "3 \"\" 0 \"x!\" 0";
    TBuffer buffer(text.data(), int32_t(text.size()));
    TLex lex(buffer);
    const TCarDamageClauseSet set = TCarDamage::ReadDamageClauseSet(lex);
    EXPECT_EQ(set.m_Count, 0);
    EXPECT_EQ(set.m_Clauses.size(), 3u);
}

// The rest of a faulty set is the next set's text: here the bad top set leaves "1" of its own
// effect count and its effects for the bottom set to read.
TEST_F(CarDamageLoad, ABadPartNameEmptiesItsSetAndTheNextReadsOnFromThere)
{
    Load("1 \"\" 1 \"bumper\" 1 \"\" 1 \"steering\" 7.5\n" + SetsFrom(2));
    EXPECT_EQ(Set(CARFACE_TOP).m_Count, 0);
    ASSERT_EQ(Set(CARFACE_BOTTOM).m_Count, 1);
    EXPECT_EQ(Set(CARFACE_BOTTOM).m_Clauses[0].m_Effects[0].m_Part, CARPART_STEERING);
    EXPECT_FLOAT_EQ(Set(CARFACE_BOTTOM).m_Clauses[0].m_Effects[0].m_Amount, 7.5f);
    for (int32_t f = CARFACE_LEFT; f < CARFACE_COUNT; ++f)
    {
        ASSERT_EQ(Set(f).m_Count, 1) << f;
        EXPECT_EQ(Set(f).m_Clauses[0].m_Effects[0].m_Part, kMarkedPart[f]) << f;
    }
}

TEST_F(CarDamageLoad, ABadSenseEmptiesItsSetAndTheNextReadsOnFromThere)
{
    // The top set stops after "y=1"; its effect count 0 is then the bottom set's clause count.
    Load("1 \"y=1\" 0\n" + SetsFrom(2));
    EXPECT_EQ(Set(CARFACE_TOP).m_Count, 0);
    EXPECT_EQ(Set(CARFACE_BOTTOM).m_Count, 0);
    for (int32_t f = CARFACE_LEFT; f < CARFACE_COUNT; ++f)
    {
        ASSERT_EQ(Set(f).m_Count, 1) << f;
        EXPECT_EQ(Set(f).m_Clauses[0].m_Effects[0].m_Part, kMarkedPart[f]) << f;
    }
}

TEST_F(CarDamageLoad, ANegativeClauseCountEmptiesOnlyItsSet)
{
    Load(Marked(0) + "-3\n" + SetsFrom(2));
    EXPECT_EQ(Set(CARFACE_TOP).m_Count, 1);
    EXPECT_EQ(Set(CARFACE_BOTTOM).m_Count, 0);
    for (int32_t f = CARFACE_LEFT; f < CARFACE_COUNT; ++f)
        EXPECT_EQ(Set(f).m_Count, 1) << f;
}

// Part damage and the wheels it bends.
class CarDamageParts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const Vec3 mounts[4] = {{1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1}};
        for (int32_t i = 0; i < 4; ++i)
            m_Wheels[i].m_Mount.pos = mounts[i];
    }
    TCarDamage m_Damage;
    TCarWheel m_Wheels[4];
};

TEST_F(CarDamageParts, ScaledDamageBelowThreePointsIsNothing)
{
    struct Case
    {
        float amount, factor;
        int32_t expected;
        int32_t events;
    };
    const Case cases[] = {
        {2.9f / 1.2f, 1.0f, 0, 0}, {2.5f, 1.0f, 3, 1}, {10.0f, 0.5f, 6, 1}, {-40.0f, 1.0f, 0, 0},
        {1e30f, 1e9f, 99, 1},
    };
    for (const Case& c : cases)
    {
        TCarDamage d;
        d.DamagePartScaled(CARPART_ENGINE, c.amount, c.factor, nullptr, 0);
        EXPECT_EQ(d.m_PartDamage[CARPART_ENGINE], c.expected) << c.amount << " " << c.factor;
        EXPECT_EQ(d.m_DamageEventCount, c.events) << c.amount << " " << c.factor;
    }
}

TEST_F(CarDamageParts, AHitThatWouldReachTheTopCountsFromSixPoints)
{
    struct Case
    {
        int32_t before, hit, after;
    };
    const Case cases[] = {{96, 3, 96}, {96, 6, 99}, {50, 60, 99}, {50, 48, 98}, {10, 5, 15}, {0, 2147483647, 99}};
    for (const Case& c : cases)
    {
        TCarDamage d;
        d.m_PartDamage[CARPART_STEERING] = c.before;
        d.AddPartDamage(CARPART_STEERING, c.hit, nullptr, 0);
        EXPECT_EQ(d.m_PartDamage[CARPART_STEERING], c.after) << c.before << " + " << c.hit;
        EXPECT_EQ(d.m_DamageEventCount, 1);
    }
}

TEST_F(CarDamageParts, WheelDamageBendsTheWheelAtItsMountFromTwentyToFifty)
{
    struct Case
    {
        int32_t damage;
        float wobble;
    };
    const Case cases[] = {{19, 0.0f}, {20, 20 * 0.0022689279f}, {35, 35 * 0.0022689279f}, {70, 50 * 0.0022689279f}};
    for (const Case& c : cases)
    {
        TCarDamage d;
        for (TCarWheel& w : m_Wheels)
            w.m_Wobble = -1.0f;
        // Each wheel its own amount, so that a wheel reading another's part shows.
        d.m_PartDamage[CARPART_LR_WHEEL] = c.damage;
        d.AddPartDamage(CARPART_ENGINE, 1, m_Wheels, 4);
        EXPECT_FLOAT_EQ(m_Wheels[2].m_Wobble, c.wobble) << c.damage;
        EXPECT_EQ(m_Wheels[0].m_Wobble, 0.0f);
        EXPECT_EQ(m_Wheels[1].m_Wobble, 0.0f);
        EXPECT_EQ(m_Wheels[3].m_Wobble, 0.0f);
    }
    TCarDamage d;
    d.m_PartDamage[CARPART_LF_WHEEL] = 25;
    d.m_PartDamage[CARPART_RF_WHEEL] = 30;
    d.m_PartDamage[CARPART_RR_WHEEL] = 45;
    d.UpdateWheelMisalignment(m_Wheels, 4);
    EXPECT_FLOAT_EQ(m_Wheels[0].m_Wobble, 25 * 0.0022689279f);
    EXPECT_FLOAT_EQ(m_Wheels[1].m_Wobble, 30 * 0.0022689279f);
    EXPECT_FLOAT_EQ(m_Wheels[2].m_Wobble, 0.0f);
    EXPECT_FLOAT_EQ(m_Wheels[3].m_Wobble, 45 * 0.0022689279f);
}
}  // namespace
