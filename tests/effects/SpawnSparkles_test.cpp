#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "effects/SpawnSparkles.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/BloodTestUtil.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterTestUtil.h"

using fxtest::EffectsRender;
using fxtest::WordFloat;

namespace
{
class SparklesFixture : public ::testing::Test
{
protected:
    fxtest::DescriptionFolder assets{"bkn_respawn"};
    EffectsRender render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &render};
};

// A run of entries of four reals to the end of the text; anything else, integers too, is the error
// naming the file.
TEST_F(SparklesFixture, TheDefinitionIsARunOfFourReals)
{
    struct Case
    {
        const char* name;
        std::string text;
        int32_t points;  // -1: the error
    };
    const Case cases[] = {
        {"two entries", "1.0 2.0 3.0 4.0\n-5.5 0.0 6.25 0.0\n", 2},
        {"with comments", "# respawn points\n1.0 2.0 3.0 4.0 // the first\n", 1},
        {"nothing at all", "", 0},
        {"only a comment", "// none yet\n", 0},
        {"three reals and the end", "1.0 2.0 3.0", -1},
        {"integers", "1 2 3 4", -1},
        {"one integer among reals", "1.0 2.0 3 4.0", -1},
        {"a word", "1.0 2.0 3.0 four", -1},
        {"a separator", "1.0, 2.0, 3.0, 4.0", -1},
        {"a real past any float", "1" + std::string(60, '0') + ".0 0.0 0.0 0.0", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(assets.Put("Points.txt", c.text));
        if (c.points < 0)
        {
            EXPECT_NE(ErrorOf([] { SpawnSparkles s("Points.txt"); }).find("Error in 'Points.txt'"), std::string::npos);
            continue;
        }
        SpawnSparkles s("Points.txt");
        ASSERT_EQ(int32_t(s.Points().size()), c.points);
        if (c.points == 2)
        {
            EXPECT_EQ(s.Points()[1].x, -5.5f);
            EXPECT_EQ(s.Points()[1].z, 6.25f);
            EXPECT_EQ(s.Points()[0].extra, 4.0f);
        }
    }
    EXPECT_NE(ErrorOf([] { SpawnSparkles s("Absent.txt"); }).find("Asset not found 'Absent.txt'"), std::string::npos);
    render.loads.clear();
    SpawnSparkles none("");
    EXPECT_TRUE(none.Points().empty());
    EXPECT_EQ(render.loads, std::vector<std::string>{"sparkly_for_spawn"});
    EXPECT_FLOAT_EQ(none.PhaseA(), 0.0f);
    EXPECT_FLOAT_EQ(none.PhaseB(), 10.0f * MATH_PI);
}

// The heads move at +6 and -3 rad/s within [0, 20 pi]: the second wraps below 0 to below 20 pi, the
// first above 20 pi to above 0.
TEST_F(SparklesFixture, ThePhasesWrap)
{
    struct Case
    {
        const char* name;
        float a, b, dt;
        float wantA, wantB;
    };
    const float T = 20.0f * MATH_PI;
    const Case cases[] = {
        {"a plain step", 1.0f, 5.0f, 0.1f, 1.6f, 4.7f},
        {"the second just below 0", 1.0f, 0.01f, 0.01f, 1.06f, T - 0.02f},
        {"the first just past 20 pi", T - 0.03f, 5.0f, 0.01f, 0.03f, 4.97f},
        {"the first is not held above 0", 0.0f, 5.0f, -0.1f, -0.6f, 5.3f},
        {"the second past 20 pi going back", 1.0f, T - 0.1f, -0.1f, 0.4f, 0.2f},
        {"a frame time of no number changes nothing", 1.0f, 5.0f, NAN, 1.0f, 5.0f},
    };
    SpawnSparkles s("");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s.SetPhases(c.a, c.b);
        s.Update(c.dt);
        EXPECT_NEAR(s.PhaseA(), c.wantA, 1e-4f);
        EXPECT_NEAR(s.PhaseB(), c.wantB, 1e-4f);
    }
}

TEST_F(SparklesFixture, TheHeightClimbsOverTenPiAndFallsOverTheNext)
{
    const float P = MATH_PI;
    const struct
    {
        float theta, height;
    } cases[] = {{0.0f, 0.0f}, {5.0f * P, 0.5f}, {10.0f * P, 1.0f}, {15.0f * P, 0.5f}, {20.0f * P, 0.0f},
                 {-P, 0.1f},   {-0.198f, 0.0063f}};
    for (const auto& c : cases)
        EXPECT_NEAR(SpawnSparkles::Height(c.theta), c.height, 1e-4f) << c.theta;
}

// At every point the first spiral head first, then the second tail first: 120 camera-facing quads, each
// at its place on the circle of 2.4 about the point, shrinking along the trail, in the trail's colours.
TEST_F(SparklesFixture, DrawWindsTwoSpiralsAboutEveryPoint)
{
    ASSERT_TRUE(assets.Put("Points.txt", "10.0 1.0 -4.0 0.0\n0.0 0.0 0.0 9.0\n"));
    SpawnSparkles s("Points.txt");
    s.SetPhases(0.0f, 15.0f * MATH_PI);
    render.SetSortMode(0);
    EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { s.Draw(); }));
    ASSERT_EQ(render.polygonCalls.size(), 240u);

    struct Case
    {
        size_t call;
        int32_t spiral, i;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {59, 0, 59}, {60, 1, 59}, {119, 1, 0}, {120, 0, 0}, {239, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        const EffectsRender::PolygonCall& pc = render.polygonCalls[c.call];
        EXPECT_EQ(pc.state, SpawnSparkles::DRAW_STATE);
        EXPECT_EQ(pc.format, 0x49u);
        EXPECT_EQ(pc.sortMode, 1);
        EXPECT_EQ(pc.renderFlags & ~RFLAG_ORTHOGRAPHIC, uint32_t(RFLAG_CAMERAFACING));
        EXPECT_EQ(EffectsRender::NameOf(pc.texture), "sparkly_for_spawn");
        const SparklePoint& p = s.Points()[c.call / 120];
        const float theta = s.Angle(c.spiral, c.i);
        EXPECT_NEAR(pc.world.pos.x, p.x + 2.4f * std::cos(theta), 1e-5f);
        EXPECT_NEAR(pc.world.pos.y, p.y + SpawnSparkles::Height(theta), 1e-5f);
        EXPECT_NEAR(pc.world.pos.z, p.z + 2.4f * std::sin(theta), 1e-5f);
        ASSERT_EQ(pc.words.size(), 25u);
        const float h = 0.2f - float(c.i) / 300.0f;
        const float corners[4][4] = {{-h, -h, 0, 0.99f}, {h, -h, 0.99f, 0.99f}, {h, h, 0.99f, 0}, {-h, h, 0, 0}};
        for (size_t k = 0; k < 4; ++k)
        {
            const uint32_t* w = &pc.words[1 + 6 * k];
            EXPECT_FLOAT_EQ(WordFloat(w[0]), corners[k][0]);
            EXPECT_FLOAT_EQ(WordFloat(w[1]), corners[k][1]);
            EXPECT_EQ(w[3], SpawnSparkles::Colour(c.spiral, c.i));
            EXPECT_EQ(WordFloat(w[4]), corners[k][2]);
            EXPECT_EQ(WordFloat(w[5]), corners[k][3]);
        }
    }
    // The first head at phase 0 stands on the circle level with the point; its next sparkle is a
    // little above, not below.
    EXPECT_NEAR(render.polygonCalls[0].world.pos.x, 12.4f, 1e-5f);
    EXPECT_NEAR(render.polygonCalls[0].world.pos.y, 1.0f, 1e-6f);
    EXPECT_NEAR(s.Angle(0, 1), -0.19833f, 1e-4f);
    EXPECT_NEAR(render.polygonCalls[1].world.pos.y, 1.0063f, 1e-4f);
    // The second head half-way down its second five turns.
    EXPECT_NEAR(render.polygonCalls[119].world.pos.y, 1.5f, 1e-4f);

    // In unsigned arithmetic the first spiral's red borrows from its alpha after the head: cyan, then
    // nearly white, then paler blues down the trail.
    const struct
    {
        int32_t spiral, i;
        uint32_t colour;
    } colours[] = {{0, 0, 0xFF00FFFFu}, {0, 1, 0xFEFFFEFFu}, {0, 59, 0xFEC5C4FFu},
                   {1, 59, 0xC4C4FFC4u}, {1, 58, 0xC5C5FFC5u}, {1, 0, 0xFFFFFFFFu}};
    for (const auto& c : colours)
        EXPECT_EQ(SpawnSparkles::Colour(c.spiral, c.i), c.colour) << c.spiral << " " << c.i;

    // Without points nothing is drawn and nothing changes.
    render.polygonCalls.clear();
    SpawnSparkles none("");
    none.Draw();
    EXPECT_TRUE(render.polygonCalls.empty());
}
}  // namespace
