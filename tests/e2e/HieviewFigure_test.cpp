// The viewer's skinned figure, headless: watched from a camera that stays put, only the figure moves
// between two frames, and a run of a fixed frame count always ends on the same stride.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
std::vector<std::string> Arguments(int32_t frames, const std::string& shot)
{
    return {"--figure", "--frames", std::to_string(frames), "--size", "320x240", "--windowed", "--no-text",
            "--screenshot", shot};
}
constexpr int32_t kThreshold = 24;
}  // namespace

TEST(HieviewFigure, TheFigureWalksFrameByFrame)
{
    TempDir user("bkn_e2e");
    const std::string shots[3] = {user / "a.tga", user / "b.tga", user / "a_again.tga"};
    const int32_t frames[3] = {40, 44, 40};
    for (int i = 0; i < 3; ++i)
    {
        const ChildResult r = e2e::RunHieview(user.Path(), Arguments(frames[i], shots[i]));
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
    }
    const TImage a = e2e::ReadTarga(shots[0]);
    const e2e::ImageDifference moved = e2e::CompareImages(a, e2e::ReadTarga(shots[1]), kThreshold);
    ASSERT_TRUE(moved.comparable);
    // A figure about 40 pixels tall takes a few hundred; the block around it stays.
    EXPECT_GT(moved.pixelsOff, 60) << moved.Describe();
    EXPECT_LT(moved.pixelsOff, moved.pixels / 25) << moved.Describe();
    const e2e::ImageDifference same = e2e::CompareImages(a, e2e::ReadTarga(shots[2]), kThreshold);
    ASSERT_TRUE(same.comparable);
    EXPECT_EQ(same.pixelsOff, 0) << same.Describe();
}

TEST(HieviewFigure, TheOptionIsListed)
{
    TempDir user("bkn_e2e");
    const ChildResult r = e2e::RunHieview(user.Path(), {"--help"});
    EXPECT_NE(r.out.find("--figure"), std::string::npos) << r.Describe();
}
