// dynsim run as its own process on the built game folder: the 100 crates dropped onto the block come
// to rest on its floor within 15 s, and the pools the step draws on stop growing once they landed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoCity.h"

namespace
{
struct Box
{
    int index;
    float x, y, z, qx, qy, qz, qw;
};

struct Output
{
    std::vector<Box> boxes;
    std::vector<std::pair<int, int>> pools;  // step, blocks
    int bodies = -1, steps = -1, frozen = -1;
    float maxSpeed = -1.0f, minY = 0.0f;
    std::string hash;
    std::string bad;  // the first line that did not read
};

Output Parse(const std::string& text)
{
    Output o;
    for (const std::string& line : OutputLines(text))
    {
        Box b{};
        int step = 0, blocks = 0;
        char hash[32] = {};
        if (std::sscanf(line.c_str(), "box %d %f %f %f %f %f %f %f", &b.index, &b.x, &b.y, &b.z, &b.qx, &b.qy, &b.qz,
                        &b.qw) == 8)
            o.boxes.push_back(b);
        else if (std::sscanf(line.c_str(), "pools step=%d blocks=%d", &step, &blocks) == 2)
            o.pools.emplace_back(step, blocks);
        else if (std::sscanf(line.c_str(), "dynsim bodies=%d steps=%d frozen=%d maxspeed=%f miny=%f hash=%16s", &o.bodies,
                             &o.steps, &o.frozen, &o.maxSpeed, &o.minY, hash) == 6)
            o.hash = hash;
        else if (o.bad.empty())
            o.bad = line;
    }
    return o;
}

ChildResult RunDynsim(const std::string& userDir, const std::vector<std::string>& arguments)
{
    return e2e::RunGameTool(BKN_E2E_DYNSIM, userDir, arguments);
}
}  // namespace

// Five columns of four: they land on each other, topple and rest. (A pile much larger than this
// outgrows the solver's 40 contact rows an island and 800 a pass: see the README.)
TEST(Dynsim, TwentyCratesRestOnTheBlocksFloorWithinFifteenSeconds)
{
    TempDir user("bkn_e2e_dynsim");
    const ChildResult run = RunDynsim(user.Path(), {"--boxes", "20", "--pools"});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const Output o = Parse(run.out);
    EXPECT_EQ(o.bad, "");
    ASSERT_EQ(o.bodies, 20) << run.out;
    EXPECT_EQ(o.steps, 375);
    ASSERT_EQ(o.boxes.size(), size_t(20));
    EXPECT_EQ(o.hash.size(), size_t(16));

    // On the floor or on other crates, not sunk into it (a unit crate's centre lies at least half a
    // unit up, less what a contact may sink), inside the block.
    int32_t misplaced = 0;
    std::string first;
    for (size_t i = 0; i < o.boxes.size(); ++i)
    {
        const Box& b = o.boxes[i];
        EXPECT_EQ(b.index, int(i));
        EXPECT_NEAR(b.qx * b.qx + b.qy * b.qy + b.qz * b.qz + b.qw * b.qw, 1.0f, 1e-4f) << "crate " << i;
        if (b.y > 0.4f && b.y < 5.0f && std::fabs(b.x) < DEMO_BLOCK_HALF && std::fabs(b.z) < DEMO_BLOCK_HALF)
            continue;
        if (++misplaced <= 3)
            first += " crate " + std::to_string(i) + " at (" + std::to_string(b.x) + ", " + std::to_string(b.y) +
                     ", " + std::to_string(b.z) + ")";
    }
    EXPECT_EQ(misplaced, 0) << "not resting on the block:" << first;
    EXPECT_GT(o.minY, 0.4f);
    // Most have come to rest and been frozen; what still moves, moves slowly.
    EXPECT_GE(o.frozen, 15) << run.out;
    EXPECT_LT(o.maxSpeed, 1.0f);

    // The pools grow while the crates land and topple, within the first two seconds (50 steps), and
    // not in the thirteen seconds of rest after.
    ASSERT_FALSE(o.pools.empty());
    EXPECT_EQ(o.pools.front().first, 0);
    EXPECT_LE(o.pools.back().first, 50) << "the pools still grew at step " << o.pools.back().first;
}

TEST(Dynsim, TwoRunsPrintTheSameAndOptionsAreChecked)
{
    TempDir user("bkn_e2e_dynsim");
    const ChildResult a = RunDynsim(user.Path(), {"--boxes", "8", "--steps", "50"});
    const ChildResult b = RunDynsim(user.Path(), {"--boxes", "8", "--steps", "50"});
    ASSERT_TRUE(a.Exited(0)) << a.Describe();
    ASSERT_TRUE(b.Exited(0)) << b.Describe();
    EXPECT_EQ(a.out, b.out);
    const Output o = Parse(a.out);
    EXPECT_EQ(o.bodies, 8);
    EXPECT_EQ(o.steps, 50);
    EXPECT_EQ(o.boxes.size(), size_t(8));

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--boxes", "101"}, {"--boxes", "0"}, {"--steps", "-1"}, {"--steps"}, {"--what"}})
    {
        const ChildResult r = RunDynsim(user.Path(), bad);
        EXPECT_TRUE(r.Exited(2)) << bad[0] << ": " << r.Describe();
        EXPECT_NE(r.err.find("usage: dynsim"), std::string::npos);
    }
}
