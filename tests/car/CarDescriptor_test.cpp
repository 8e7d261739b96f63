/*
 * Runs the car descriptor reader on small texts and checks the values, log messages and fatal
 * errors that come out. A test changes one section of a default DescText, and Read stores it as
 * car.txt and parses it into the fixture's descriptor, with FakeNodes standing in for the loaded
 * hierarchy. The reader hands the half-read descriptor to that source, then judges node numbers by
 * its answers. Faults come in two kinds: a misplaced header word is logged and reading goes on,
 * while a bad item ends the read with an error. The skins and defines files must exist before the
 * first Read, and a TempLog before the Read whose output it counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "library/car/TCarDescriptor.h"
#include "tests/car/CarTestUtil.h"
#include "tests/common/TempLog.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
using cartest::DescText;
using cartest::Wheel;

// A hierarchy of a given size whose nodes are all matrix nodes but the ones listed.
class FakeNodes : public TCarNodeSource
{
public:
    // Takes down what the descriptor holds at the moment of the call. The skin count shows the
    // order of loading, since it would be 0 if the hierarchy came before the skins.
    void OnHierarchy(const TCarDescriptor& d) override
    {
        ++m_Loads;
        m_Hierarchy = d.m_HierarchyFile.c_str();
        m_SkinsAtLoad = d.m_Skins.Count();
    }
    int32_t NodeCount() const override { return m_Count; }
    // Looks only at the list, so a number outside the hierarchy, such as 20 or -1, also counts as
    // a matrix node here. Range checks are therefore left to the reader.
    bool IsMatrixNode(int32_t node) const override { return m_NotMatrix.count(node) == 0; }

    // Valid nodes run from 0 to 19, which makes 20 the first number past the end in the cases
    // below.
    int32_t m_Count = 20;
    // Node 19 is in range but no matrix node, so a refusal of it can't come from the range check.
    std::set<int32_t> m_NotMatrix{19};
    int m_Loads = 0;
    std::string m_Hierarchy;
    int32_t m_SkinsAtLoad = 0;
};

class CarDescriptor : public ::testing::Test
{
protected:
    CarDescriptor()
    {
        // A misplaced header word raises a message box, which would hold up an unattended run. The
        // text still reaches the log, where the tests count it.
        dbg_SetMessageBoxesSuppressed(true);
        m_Assets.Add("car.skins", cartest::kSkins);
        m_Assets.Add("car.h", cartest::kDefines);
    }
    ~CarDescriptor() override { dbg_SetMessageBoxesSuppressed(false); }

    void Read(const DescText& d)
    {
        // Tests that read several texts store them under this same name and reuse m_Desc, so a
        // later Read has to replace lists such as the wheels, not add to them.
        m_Assets.Add("car.txt", d.Text());
        m_Desc.Read("car.txt", m_Nodes);
    }
    std::string ErrorOf(const DescText& d)
    {
        return dyntest::ErrorOf([&] { Read(d); });
    }

    dyntest::AssetFolder m_Assets;
    FakeNodes m_Nodes;
    TCarDescriptor m_Desc;
};

TEST_F(CarDescriptor, WithoutAHeaderEveryHeaderValueKeepsItsDefault)
{
    Read(DescText{});
    EXPECT_FLOAT_EQ(m_Desc.m_SteerMax, 1.0f);
    EXPECT_FLOAT_EQ(m_Desc.m_SteerSpeedDep, 1.0f);
    EXPECT_FALSE(m_Desc.m_bCustomSteering);
    EXPECT_FALSE(m_Desc.m_bHoverAllowed);
    EXPECT_FALSE(m_Desc.m_bSpikesAllowed);
    for (int i = 0; i < 2; ++i)
    {
        // -1 stands for no node; 0 would not do, being a valid node number.
        EXPECT_EQ(m_Desc.m_SmokeNodes[i], -1);
        EXPECT_EQ(m_Desc.m_FlameNodes[i], -1);
    }
}

TEST_F(CarDescriptor, PositionalValuesLandInTheirFields)
{
    Read(DescText{});
    EXPECT_STREQ(m_Desc.m_SkinFile.c_str(), "car.skins");
    EXPECT_EQ(m_Desc.m_Skins.Count(), 2);
    // The hierarchy is loaded once, after the skins that choose its textures.
    EXPECT_EQ(m_Nodes.m_Loads, 1);
    EXPECT_EQ(m_Nodes.m_Hierarchy, "car.hie");
    EXPECT_EQ(m_Nodes.m_SkinsAtLoad, 2);
    EXPECT_STREQ(m_Desc.m_BodyFile.c_str(), "car.dcol");
    EXPECT_STREQ(m_Desc.m_DamageFile.c_str(), "car.dmg");
    EXPECT_STREQ(m_Desc.m_HornSound.c_str(), "horn");
    EXPECT_STREQ(m_Desc.m_EngineSound.c_str(), "NONE");
    EXPECT_STREQ(m_Desc.m_BrakeLightTexture.c_str(), "lights");
    EXPECT_FLOAT_EQ(m_Desc.m_BrakeLightRect[2], 0.5f);
    EXPECT_FLOAT_EQ(m_Desc.m_BrakeLightSize, 0.25f);
    // Quoted names go through the defines, integers are taken as they stand; the name match is
    // exact, so "body" does not shadow "BODY".
    EXPECT_EQ(m_Desc.m_BrakeLightNodes, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(m_Desc.m_DoorNodes, (std::vector<int32_t>{6}));
    EXPECT_TRUE(m_Desc.m_BonnetNodes.empty());
    EXPECT_EQ(m_Desc.m_BodyNode, 2);
    EXPECT_EQ(m_Desc.m_FireNodes, (std::vector<int32_t>{7, 8}));
    EXPECT_FLOAT_EQ(m_Desc.m_FinalDrive, 3.9f);
    EXPECT_FLOAT_EQ(m_Desc.m_EngineReals[2], 3.0f);
    // The file gives revolutions per minute and the field holds radians per second: 900 x pi / 30
    // is about 94.25.
    EXPECT_FLOAT_EQ(m_Desc.m_IdleSpeed, 900.0f * float(M_PI) / 30.0f);
    EXPECT_STREQ(m_Desc.m_CurveFiles[7].c_str(), "c8");
    // Stops the test here on a wrong count, before wheel 0 is indexed.
    ASSERT_EQ(m_Desc.m_Wheels.size(), 4u);
    EXPECT_FLOAT_EQ(m_Desc.m_WheelWidth, 0.3f);
    const TCarWheel& w = m_Desc.m_Wheels[0];
    EXPECT_EQ(w.m_CentredNode, 9);
    EXPECT_EQ(w.m_OffsetNode, 10);
    EXPECT_FLOAT_EQ(w.m_Mass, 20.0f);
    // Derived from the mass at load, 1 / 20 = 0.05, which is why a mass of 0 is refused further
    // down.
    EXPECT_FLOAT_EQ(w.m_InvMass, 1.0f / 20.0f);
    EXPECT_FLOAT_EQ(w.m_SpinInertia, 1.5f);
    // Normalised at load.
    EXPECT_FLOAT_EQ(w.m_SuspDir.y, 1.0f);
    EXPECT_FLOAT_EQ(w.m_SuspTop, -0.1f);
    EXPECT_FLOAT_EQ(w.m_SuspBottom, 0.2f);
    EXPECT_FLOAT_EQ(w.m_TiltDeg, 5.0f);
    EXPECT_FLOAT_EQ(w.m_Radius, 0.35f);
    EXPECT_FLOAT_EQ(w.m_Stiffness, 30000.0f);
    EXPECT_FLOAT_EQ(w.m_Damping, 2000.0f);
}

TEST_F(CarDescriptor, HeaderKeywordsInAnyCase)
{
    DescText d;
    d.header = "tokens_start HoverMode SPIKES steering_max_angle 45.0 STEERING_SPEED_DEPENDENCY 0.5\n"
               "SMOKE_NULL1 \"EXHAUST\" smoke_null2 12 FLAME_NULL1 \"NOPE\" FLAME_NULL2 13 TOKENS_END\n";
    Read(d);
    EXPECT_TRUE(m_Desc.m_bHoverAllowed);
    EXPECT_TRUE(m_Desc.m_bSpikesAllowed);
    EXPECT_TRUE(m_Desc.m_bCustomSteering);
    // Degrees times pi/90: 45 comes out as a right angle.
    EXPECT_FLOAT_EQ(m_Desc.m_SteerMax, float(M_PI) / 2.0f);
    EXPECT_FLOAT_EQ(m_Desc.m_SteerSpeedDep, 0.5f);
    // A name given in the header resolves once the defines are read; an unknown one is none.
    EXPECT_EQ(m_Desc.m_SmokeNodes[0], 17);
    EXPECT_EQ(m_Desc.m_SmokeNodes[1], 12);
    // An unknown name is quietly none, whereas a number past the nodes is fatal: FLAME_NULL2 20 is
    // one of the bad items below.
    EXPECT_EQ(m_Desc.m_FlameNodes[0], -1);
    EXPECT_EQ(m_Desc.m_FlameNodes[1], 13);
}

TEST_F(CarDescriptor, AnExhaustNodeGivenTwiceTakesTheLastForm)
{
    DescText d;
    // A name then a number, a number then a name, and an empty name, which no define has.
    d.header = "TOKENS_START SMOKE_NULL1 \"EXHAUST\" SMOKE_NULL1 12 SMOKE_NULL2 11 SMOKE_NULL2 \"EXHAUST\"\n"
               "FLAME_NULL1 4 FLAME_NULL1 \"\" TOKENS_END\n";
    Read(d);
    // Names wait for the defines while numbers are known at once. The later 12 must also discard
    // the waiting name, or EXHAUST would resolve afterwards and put 17 here.
    EXPECT_EQ(m_Desc.m_SmokeNodes[0], 12);
    EXPECT_EQ(m_Desc.m_SmokeNodes[1], 17);
    // The later name matches no define, so it ends as none and the earlier 4 does not survive.
    EXPECT_EQ(m_Desc.m_FlameNodes[0], -1);
}

TEST_F(CarDescriptor, EitherSteeringKeywordAloneMarksCustomSteering)
{
    // Both values are written without a decimal point, so this also shows that the header accepts
    // an integer where a real is meant.
    for (const char* header : {"TOKENS_START STEERING_SPEED_DEPENDENCY 2 TOKENS_END\n",
                               "TOKENS_START STEERING_MAX_ANGLE 30 TOKENS_END\n"})
    {
        DescText d;
        d.header = header;
        Read(d);
        EXPECT_TRUE(m_Desc.m_bCustomSteering) << header;
    }
}

TEST_F(CarDescriptor, AMisplacedKeywordIsReportedOnceAndReadingGoesOn)
{
    // In order: an end before any start, a second start, a keyword after the end, a keyword with
    // no start at all, and an unknown word inside the block.
    const char* const headers[] = {
        "TOKENS_END TOKENS_START TOKENS_END\n",
        "TOKENS_START TOKENS_START TOKENS_END\n",
        "TOKENS_START TOKENS_END HOVERMODE\n",
        "HOVERMODE\n",
        "TOKENS_START BOGUS TOKENS_END\n",
    };
    for (const char* header : headers)
    {
        // A fresh log for each header keeps the counts of 1 from adding up over the loop.
        TempLog log;
        DescText d;
        d.header = header;
        Read(d);
        // The pattern stops before the line number, so it matches wherever the word stood.
        EXPECT_EQ(log.Count("Message Box Text:\nError in car Descriptor\nLINE: "), 1) << header;
        EXPECT_EQ(log.Count("Message Box Caption:\ncar.txt\n"), 1) << header;
        // Out of place, HOVERMODE does nothing; the rest of the descriptor is read as usual.
        EXPECT_FALSE(m_Desc.m_bHoverAllowed) << header;
        // Four wheels, from the last part of the text, show that the positional values were still
        // read in step after the bad word.
        EXPECT_EQ(m_Desc.m_Wheels.size(), 4u) << header;
    }
}

TEST_F(CarDescriptor, TheHeaderMessageNamesTheWord)
{
    TempLog log;
    DescText d;
    d.header = "TOKENS_START TOKENS_END spikes\n";
    Read(d);
    // Keywords match in any case, but the message repeats the word as the file spells it.
    EXPECT_EQ(log.Count("\nTOKEN: spikes\n"), 1) << log.Text();
    EXPECT_FALSE(m_Desc.m_bSpikesAllowed);
}

TEST_F(CarDescriptor, AGearCountOfOneGivesReverseAndNeutral)
{
    DescText d;
    // One real only: the final drive follows at once.
    d.gears = "1 -3.0\n";
    Read(d);
    EXPECT_EQ(m_Desc.m_GearRatios, (std::vector<float>{-3.0f, 0.0f}));
    // If the reader took a second real for the gears, it would swallow the 3.9 and the final drive
    // would be wrong.
    EXPECT_FLOAT_EQ(m_Desc.m_FinalDrive, 3.9f);
}

TEST_F(CarDescriptor, NeutralIsNotWrittenAndForwardGearsFollowIt)
{
    Read(DescText{});
    // The count in the file leaves neutral out: the reader puts 0 in after reverse, so n written
    // ratios become n + 1 entries.
    EXPECT_EQ(m_Desc.m_GearRatios, (std::vector<float>{-3.5f, 0.0f, 3.2f, 2.1f}));
}

TEST_F(CarDescriptor, FourFireNodesLoad)
{
    DescText d;
    d.fires = "4 1 2 3 4\n";
    Read(d);
    EXPECT_EQ(m_Desc.m_FireNodes, (std::vector<int32_t>{1, 2, 3, 4}));
}

// The flags are a union of two codes. Placement gives 0x04 for 1 and 3, 0x08 for -1 and -3, and
// 0x10 for -1, 0 and 1; the other values tried give nothing. Of steering only the sign counts:
// above 0 gives 0x01, below 0 gives 0x03. So placement 3 with steering -4 is 0x04 | 0x03 = 0x07.
TEST_F(CarDescriptor, WheelCodesGiveTheirFlags)
{
    struct Case
    {
        int placement;
        int steering;
        uint32_t flags;
    };
    const Case cases[] = {
        {3, 0, 0x04}, {1, 0, 0x14}, {0, 0, 0x10}, {-1, 0, 0x18}, {-3, 0, 0x08}, {2, 0, 0x00},
        {-2, 0, 0x00}, {7, 0, 0x00}, {0, 1, 0x11}, {2, 5, 0x01}, {2, -1, 0x03}, {3, -4, 0x07},
    };
    DescText d;
    // This count must equal the number of rows in the table and stay within the limit of 14
    // wheels.
    d.wheels = "12 0.3\n";
    for (const Case& c : cases)
        d.wheels += Wheel("1", "2", c.placement, c.steering);
    Read(d);
    ASSERT_EQ(m_Desc.m_Wheels.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(m_Desc.m_Wheels[i].m_Flags, cases[i].flags)
            << "placement " << cases[i].placement << " steering " << cases[i].steering;
}

// The highest count allowed; fifteen is among the bad items.
TEST_F(CarDescriptor, FourteenWheelsLoad)
{
    DescText d;
    d.wheels = "14 0.3\n";
    for (int i = 0; i < 14; ++i)
        d.wheels += Wheel("1", "2", 3, 0);
    Read(d);
    EXPECT_EQ(m_Desc.m_Wheels.size(), 14u);
}

// A direction too long for its float square still normalises, and one past the float range is refused.
TEST_F(CarDescriptor, SuspensionDirectionsAtTheEdgeOfTheFloatRange)
{
    DescText d;
    // Descriptors write no exponents: 3 x 10^38, twice.
    const std::string big = "3" + std::string(38, '0') + ".0";
    d.wheels = "1 0.3\n" + Wheel("1", "2", 3, 0, "10 1", "0.0 " + big + " " + big);
    Read(d);
    ASSERT_EQ(m_Desc.m_Wheels.size(), 1u);
    const Vec3 dir = m_Desc.m_Wheels[0].m_SuspDir;
    EXPECT_FLOAT_EQ(dir.x, 0.0f);
    // Two equal components give 1 / sqrt(2) each, about 0.707; an overflowed length would have
    // given 0.
    EXPECT_FLOAT_EQ(dir.y, float(M_SQRT1_2));
    EXPECT_FLOAT_EQ(dir.z, float(M_SQRT1_2));

    // 10^40 is past the float range, so the component itself becomes infinite and no scaling can
    // save it.
    d.wheels = "1 0.3\n" + Wheel("1", "2", 3, 0, "10 1", "0.0 1" + std::string(40, '0') + ".0 0.0");
    EXPECT_NE(ErrorOf(d).find("Wheel 1 suspension direction is not finite"), std::string::npos) << ErrorOf(d);
}

TEST_F(CarDescriptor, ADefinesFileIsNamedInTheLog)
{
    TempLog log;
    Read(DescText{});
    EXPECT_EQ(log.Count("car.h\n"), 1);
}

// Each case breaks one item; the fatal error names the descriptor and gives the item's message.
TEST_F(CarDescriptor, BadItemsAreFatalWithTheirOwnMessage)
{
    struct Case
    {
        const char* what;
        // A pointer to the DescText member that the case overwrites, so one table can reach any
        // section.
        std::string DescText::*section;
        std::string text;
        const char* message;
    };
    const std::string good = Wheel("1", "2", 3, 0);
    // Two checks guard a count, and the fixed maximum comes first: 500 fire nodes or 15 wheels
    // with too little text get the maximum's message. Ten wheels are within the limit, but the
    // text holds one, so the count itself is refused. Items are numbered from 1 in the messages,
    // hence "BrakeLight 2" for the second entry. "Body" fails because names are compared exactly.
    const Case cases[] = {
        {"five fire nodes", &DescText::fires, "5 1 2 3 4 5\n", "4 is the maximum number of firesmoke nodes"},
        {"many fire nodes, short text", &DescText::fires, "500 1\n", "4 is the maximum number of firesmoke nodes"},
        {"negative fire nodes", &DescText::fires, "-1\n", "-1 is not a valid number of firesmoke nodes"},
        {"undefined brake light", &DescText::brakeLights, "\"l\" 0.0 0.0 1.0 1.0 1.0 2 3 \"NOPE\"\n",
         "BrakeLight 2 node is invalid"},
        {"brake light past the nodes", &DescText::brakeLights, "\"l\" 0.0 0.0 1.0 1.0 1.0 1 20\n",
         "BrakeLight 1 node is invalid"},
        {"negative brake lights", &DescText::brakeLights, "\"l\" 0.0 0.0 1.0 1.0 1.0 -2\n",
         "-2 is not a valid number of brake lights"},
        {"brake lights past the text", &DescText::brakeLights, "\"l\" 0.0 0.0 1.0 1.0 1.0 100000\n",
         "100000 is not a valid number of brake lights"},
        {"negative door", &DescText::doorsBonnets, "2 1 -1\n0\n", "Door 2 node is invalid"},
        {"door past the nodes", &DescText::doorsBonnets, "1 25\n0\n", "Door 1 node is invalid"},
        {"negative doors", &DescText::doorsBonnets, "-1\n0\n", "-1 is not a valid number of doors"},
        {"undefined bonnet", &DescText::doorsBonnets, "0\n1 \"nope\"\n", "Bonnet 1 node is invalid"},
        {"negative bonnets", &DescText::doorsBonnets, "0\n-3\n", "-3 is not a valid number of bonnets"},
        {"undefined body", &DescText::body, "\"Body\" \"x\" \"y\"\n", "Car body node is invalid"},
        {"body past the nodes", &DescText::body, "20 \"x\" \"y\"\n", "Car body node is invalid"},
        {"no gears", &DescText::gears, "0\n", "0 is not a valid number of gears"},
        {"negative gears", &DescText::gears, "-2\n", "-2 is not a valid number of gears"},
        {"fifteen wheels", &DescText::wheels, "15 0.3\n" + good, "14 is the maximum number of wheels"},
        {"negative wheels", &DescText::wheels, "-1 0.3\n", "-1 is not a valid number of wheels"},
        {"wheels past the text", &DescText::wheels, "10 0.3\n" + good, "10 is not a valid number of wheels"},
        {"undefined centred node", &DescText::wheels, "2 0.3\n" + good + Wheel("\"none\"", "2", 3, 0),
         "Wheel 2 Centered hierarchy node is invalid"},
        {"offset node past the nodes", &DescText::wheels, "1 0.3\n" + Wheel("1", "20", 3, 0),
         "Wheel 1 Offset instance node is invalid"},
        {"zero mass", &DescText::wheels, "1 0.3\n" + Wheel("1", "2", 3, 0, "0.0 1.0"), "Wheel 1 mass must be above 0"},
        {"zero spin inertia", &DescText::wheels, "2 0.3\n" + good + Wheel("1", "2", 3, 0, "10.0 0"),
         "Wheel 2 spin inertia must be above 0"},
        {"zero radius", &DescText::wheels, "1 0.3\n" + Wheel("1", "2", 3, 0, "10 1", "0 1 0", "0.0"),
         "Wheel 1 radius must be above 0"},
        {"zero suspension direction", &DescText::wheels, "1 0.3\n" + Wheel("1", "2", 3, 0, "10 1", "0.0 0 0.0"),
         "Wheel 1 suspension direction is zero"},
        {"exhaust past the nodes", &DescText::header, "TOKENS_START FLAME_NULL2 20 TOKENS_END\n",
         "Flame node 2 is invalid"},
    };
    for (const Case& c : cases)
    {
        // Starts from the default text for each case, so the section replaced below is the only
        // one that differs.
        DescText d;
        d.*c.section = c.text;
        const std::string error = ErrorOf(d);
        EXPECT_NE(error.find(std::string("Error in descriptor file: car.txt\n ") + c.message), std::string::npos)
            << c.what << ": " << error;
    }
}

TEST_F(CarDescriptor, AFireNodeMustBeAMatrixNode)
{
    // In order: a node in range that is no matrix node, a name no define has, and a number past
    // the nodes. FakeNodes would call 20 a matrix node, so the last case passes only if the reader
    // checks the range as well. All three share one message, which gives no item number.
    for (const char* fires : {"1 19\n", "1 \"NOPE\"\n", "1 20\n"})
    {
        DescText d;
        d.fires = fires;
        EXPECT_NE(ErrorOf(d).find("Error in car, the fire node isn't a matrix node! descriptor file: car.txt\n"),
                  std::string::npos)
            << fires;
    }
}
}  // namespace
