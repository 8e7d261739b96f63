// The viewer's morph mesh and breakable fence, headless: the car tool's drive runs into the fence
// across the road and shatters the panes it strikes, and the beacon beside the road morphs from its
// first key (a yellow column) to its second (a magenta block) on its one-second keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
struct ViewerRun
{
    int standing = -1;
    int panes = -1;
    int key = -1;
    float timeInKey = -1.0f;
    TImage shot;
};

// frames at 1/30 s, 320 x 240, the car's drive at full throttle when car is set.
ViewerRun Breakables(const std::string& userDir, int frames, bool car)
{
    const std::string shot = userDir + "/breakables_" + std::to_string(frames) + ".tga";
    std::vector<std::string> arguments = {"--frames", std::to_string(frames), "--size", "320x240", "--windowed",
                                          "--no-text", "--breakables", "--screenshot", shot};
    if (car)
        arguments.insert(arguments.end(), {"--car", "throttle"});
    const ChildResult child = e2e::RunHieview(userDir, arguments);
    ViewerRun run;
    EXPECT_TRUE(child.Exited(0)) << child.Describe();
    const size_t at = child.out.find("breakables: ");
    EXPECT_NE(at, std::string::npos) << child.out;
    if (at != std::string::npos)
    {
        EXPECT_EQ(std::sscanf(child.out.c_str() + at, "breakables: panes=%d/%d morph key=%d t=%f", &run.standing,
                              &run.panes, &run.key, &run.timeInKey),
                  4)
            << child.out;
    }
    run.shot = e2e::ReadTarga(shot);
    return run;
}

// The beacon's sides as the demo colours them: the column's yellow and the block's magenta at half
// strength plus a grey lift. Nothing else on the block comes within a few steps of either.
constexpr int kColumnSide[3] = {159, 136, 48};
constexpr int kBlockSide[3] = {144, 48, 96};

// Pixels within 5 steps a channel of the colour.
int32_t PixelsNear(const TImage& image, const int* c)
{
    const int r = c[0], g = c[1], b = c[2];
    const uint8_t* p = image.m_Pixels.GetData();
    int32_t count = 0;
    for (int32_t i = 0; i < image.m_Width * image.m_Height; ++i, p += 4)
        if (std::abs(p[0] - r) < 6 && std::abs(p[1] - g) < 6 && std::abs(p[2] - b) < 6)
            ++count;
    return count;
}
}  // namespace

TEST(HieviewBreakables, TheDrivingCarShattersThePanesItStrikes)
{
    TempDir user("bkn_e2e_hieview_breakables");
    // At 2 s the car is still on its way; by 4 s it has passed through the fence.
    const ViewerRun before = Breakables(user.Path(), 60, true);
    const ViewerRun after = Breakables(user.Path(), 120, true);
    EXPECT_EQ(before.panes, 6);
    EXPECT_EQ(before.standing, 6) << "nothing has struck the fence yet";
    EXPECT_EQ(after.panes, 6);
    EXPECT_GE(after.standing, 2) << "the car is narrower than the road: the panes beside it stand";
    EXPECT_LE(after.standing, 5) << "the panes in the car's way are gone";
}

TEST(HieviewBreakables, TheBeaconMorphsOnItsOneSecondKeys)
{
    TempDir user("bkn_e2e_hieview_morph");
    // Frame N is drawn at (N - 1) / 30 s: frame 16 halfway through the first key, frame 46 halfway
    // through the second. The car's camera has the beacon in view at both.
    const ViewerRun first = Breakables(user.Path(), 16, true);
    const ViewerRun second = Breakables(user.Path(), 46, true);
    EXPECT_EQ(first.key, 0);
    EXPECT_NEAR(first.timeInKey, 0.5f, 1e-3f);
    EXPECT_EQ(second.key, 1);
    EXPECT_NEAR(second.timeInKey, 0.5f, 1e-3f);
    ASSERT_TRUE(first.shot.HasAllPixels() && second.shot.HasAllPixels());
    // The first key's subtree (the yellow column) is drawn, then the second's (the magenta block).
    EXPECT_GT(PixelsNear(first.shot, kColumnSide), 100);
    EXPECT_LT(PixelsNear(first.shot, kBlockSide), 5);
    EXPECT_GT(PixelsNear(second.shot, kBlockSide), 100);
    EXPECT_LT(PixelsNear(second.shot, kColumnSide), 5);
}
