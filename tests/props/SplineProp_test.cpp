// Spline props: loop and back-and-forth travel along their paths, the phase sounds, the rotator's spin,
// the smoke emitter's puffs and colours, and the descriptions they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "library/math/SplineBezier.h"
#include "library/props/SplineProp.h"
#include "library/scene/TSmokeEmitter.h"
#include "tests/props/PropTestUtil.h"
#include "tests/common/ScopedGlobal.h"

using namespace proptest;

namespace
{
class SplinePropTest : public ::testing::Test
{
protected:
    std::unique_ptr<SplineProp> Make(const std::string& path, const std::string& rest, const std::string& sound = "")
    {
        m_World.Add("rider.txt", "\"prop.hie\" \"floor_col.txt\" \"" + path + "\" \"" + sound + "\"\n" + rest);
        return std::make_unique<SplineProp>("rider.txt");
    }
    static void Steps(AnimatedProp& prop, int n)
    {
        for (int i = 0; i < n; ++i)
            prop.Update(kStep);
    }
    // Where the prop's pivot is in the world.
    static Vec3 PivotAt(const AnimatedProp& prop) { return prop.LocalToWorld(kPivot); }
    static Vec3 PathPoint(SplineProp& prop, float u)
    {
        Vec3 p;
        return *prop.GetPath()->GetPoint(&p, u);
    }

    PropWorld m_World;
};

// A closed path of length 100.6 at speed 10: 0.1 of the path a second, at an even parameter speed,
// the pivot on the path.
TEST_F(SplinePropTest, LoopOnAClosedPathRunsAtAnEvenRate)
{
    auto prop = Make("loop.hie", "10.0\n");
    EXPECT_FLOAT_EQ(prop->m_fRate, 0.1f);
    EXPECT_FLOAT_EQ(prop->GetDuration(), 20.0f);
    EXPECT_NEAR((PivotAt(*prop) - PathPoint(*prop, 0.0f)).Length(), 0.0f, 1e-4f);
    for (const float seconds : {2.0f, 5.0f, 7.0f})
    {
        auto fresh = Make("loop.hie", "10.0\n");
        Steps(*fresh, int(std::lround(seconds / kStep)));
        EXPECT_NEAR(fresh->m_fSegTime, seconds * 0.1f, 1e-4f) << seconds;
        EXPECT_NEAR((PivotAt(*fresh) - PathPoint(*fresh, seconds * 0.1f)).Length(), 0.0f, 1e-3f) << seconds;
    }
}

// On an open path the parameter eases in and out, and the prop jumps back to the start on wrapping.
TEST_F(SplinePropTest, LoopOnAnOpenPathEasesAndJumpsBack)
{
    auto prop = Make("line.hie", "10.0\n");
    EXPECT_FLOAT_EQ(prop->m_fRate, 0.2f);
    Steps(*prop, 25);  // 1 s: a fifth of the path's parameter
    const float eased = (1.0f - std::cos(kPi * 0.2f)) * 0.5f;
    EXPECT_NEAR((PivotAt(*prop) - PathPoint(*prop, eased)).Length(), 0.0f, 1e-3f);
    Steps(*prop, 100);  // 5 s: back at the start after the wrap
    EXPECT_LT(prop->m_fSegTime, 0.01f);
    EXPECT_LT((PivotAt(*prop) - PathPoint(*prop, 0.0f)).Length(), 0.01f);
    EXPECT_LT(prop->m_AngularVelocity.LengthSq(), 1e-12f);
}

struct PhaseCase
{
    float seconds;
    int32_t phase;
    float along;  // eased place on the path, 0 at the start, 1 at the end
};

// Back and forth at 10 along 50 with a pause of 2: 2 s waiting, 5 out, 2 waiting, 5 back; entering
// each phase plays that phase's entry. Unknown option words are skipped.
TEST_F(SplinePropTest, PingPongWaitsTravelsAndSoundsEachPhase)
{
    m_World.Add("phases.txt", "SFX_ON_MOVEMENT 4 \"A\" \"B\" \"C\" \"D\"\n");
    auto prop = Make("line.hie", "10.0 wobble pingpong 2.0 sideways\n", "phases.txt");
    ASSERT_TRUE(prop->m_bPingPong);
    EXPECT_FLOAT_EQ(prop->GetDuration(), 14.0f);
    const PhaseCase cases[] = {{1.0f, 0, 0.0f},  {4.5f, 1, 0.5f},  {8.0f, 2, 1.0f},
                               {11.5f, 3, 0.5f}, {13.8f, 3, 0.04f}, {15.0f, 0, 0.0f}};
    float at = 0.0f;
    for (const PhaseCase& c : cases)
    {
        prop->Update(c.seconds - at);
        at = c.seconds;
        EXPECT_EQ(prop->m_iCurKey, c.phase) << c.seconds;
        // The path's far end is asked just below 1, where an open path still is at its end.
        const float u = std::min((1.0f - std::cos(kPi * c.along)) * 0.5f, 0.9999f);
        EXPECT_NEAR((PivotAt(*prop) - PathPoint(*prop, u)).Length(), 0.0f, 0.01f) << c.seconds;
    }
    std::vector<int32_t> played;
    for (const SoundMsg& m : Heard())
        played.push_back(m.sample);
    // B, C, D as the phases come, then A at the start of the next cycle.
    EXPECT_EQ(played, (std::vector<int32_t>{12, 13, 14, 11}));
}

struct SpinCase
{
    const char* name;
    float speed;  // along the prop's forward axis
    float angle;  // the spin after one 0.5-s frame
};

class RotatorTest : public SplinePropTest, public ::testing::WithParamInterface<SpinCase>
{
};

// A rotator of factor 2 on a prop moving at 3 along its forward axis spins by -6 dt radians a frame.
TEST_P(RotatorTest, SpinsWithTheForwardSpeed)
{
    const SpinCase& c = GetParam();
    auto prop = Make("line.hie", "10.0 ROTATOR 1 2.0\n");
    ASSERT_EQ(prop->GetAttachmentCount(), 1);
    auto* rotator = dynamic_cast<PropRotator*>(prop->GetAttachment(0));
    ASSERT_NE(rotator, nullptr);
    prop->m_Pose = Pose{{0, 0, 0, 1}, {0, 0, 0}};
    prop->m_LinearVelocity = Vec3{c.speed, 0.0f, 0.0f};
    rotator->Update(*prop, 0.5f);
    EXPECT_NEAR(rotator->m_Spin.rot.m[0][0], std::cos(c.angle), 1e-5f);
    EXPECT_NEAR(rotator->m_Spin.rot.m[0][1], std::sin(c.angle), 1e-5f);
    EXPECT_NEAR(rotator->m_Spin.rot.m[2][2], 1.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Speeds, RotatorTest,
                         ::testing::Values(SpinCase{"Forwards", 3.0f, -3.0f}, SpinCase{"Backwards", -3.0f, 3.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

class CountingSmoke : public TSmokeEmitterBase
{
public:
    void Spawn(const Vec3* position, const Vec3*, float size, uint32_t colour) override
    {
        puffs.push_back(Puff{*position, size, colour});
    }
    struct Puff
    {
        Vec3 at;
        float size;
        uint32_t colour;
    };
    std::vector<Puff> puffs;
};

struct ColourCase
{
    const char* name;
    const char* components;
    uint32_t colour;
};

class SmokeTest : public SplinePropTest, public ::testing::WithParamInterface<ColourCase>
{
};

// A puff each time the frame time passes 0.1 s, at the node as the prop draws it; components above 255
// are clamped instead of spilling into their neighbours.
TEST_P(SmokeTest, PuffsAtTheNodeInItsColour)
{
    const ColourCase& c = GetParam();
    CountingSmoke smoke;
    ScopedGlobal<TSmokeEmitterBase*> useSmoke(g_pSmokeEmitter, &smoke);
    auto prop = Make("line.hie", std::string("10.0 SMOKE_NULL 1 ") + c.components + "\n");
    const auto frame = [&] {
        prop->Update(kStep);
        prop->Interpolate(kStep, 1.0f);
    };
    for (int i = 0; i < 9; ++i)
        frame();
    ASSERT_EQ(smoke.puffs.size(), 3u);
    EXPECT_EQ(smoke.puffs[0].colour, c.colour);
    EXPECT_FLOAT_EQ(smoke.puffs[0].size, 1.2f);
    const Vec3 node = prop->LocalToWorld(prop->NodePosition(1));
    EXPECT_NEAR((smoke.puffs[2].at - node).Length(), 0.0f, 1e-4f);
    frame();
    frame();
    EXPECT_EQ(smoke.puffs.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Colours, SmokeTest,
                         ::testing::Values(ColourCase{"InRange", "255 128 0", 0xFFFF8000u},
                                           ColourCase{"Clamped", "300 -5 1000", 0xFFFF00FFu}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SplineRefusal
{
    const char* name;
    const char* path;
    const char* rest;
    const char* expect;
};

class SplineRefusalTest : public SplinePropTest, public ::testing::WithParamInterface<SplineRefusal>
{
};

TEST_P(SplineRefusalTest, IsAFatalErrorNamingTheFile)
{
    const SplineRefusal& c = GetParam();
    const std::string error = ErrorOf([&] { Make(c.path, c.rest); });
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, SplineRefusalTest,
    ::testing::Values(
        SplineRefusal{"PathShorterThanAUnit", "tiny.hie", "10.0\n", "\"rider.txt\" cannot be used: its path is shorter"},
        SplineRefusal{"RotatorNodeOutsideTheModel", "line.hie", "10.0 ROTATOR 7 1.0\n", "ROTATOR names node 7"},
        SplineRefusal{"RenderNodeOutsideTheModel", "line.hie", "10.0 MAIN_RENDER_NULL -1\n",
                      "MAIN_RENDER_NULL names node -1"},
        SplineRefusal{"SmokeNodeOutsideTheModel", "line.hie", "10.0 SMOKE_NULL 2 1 2 3\n", "SMOKE_NULL names node 2"},
        SplineRefusal{"NegativePause", "line.hie", "10.0 pingpong -1.0\n", "\"rider.txt\" cannot be used: its pause"},
        SplineRefusal{"SpeedMissing", "line.hie", "\n", "Error! Line"},
        SplineRefusal{"StandingStill", "line.hie", "0.0\n", "\"rider.txt\" cannot be used: its speed"},
        SplineRefusal{"BackAndForthBackwards", "line.hie", "-5.0 pingpong 1.0\n",
                      "\"rider.txt\" cannot be used: it goes back and forth"}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
