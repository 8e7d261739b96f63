// The viewer's collision view: the block's static collision and the car's body shape drawn over the
// scene change the picture where the ground is, and leave the sky as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
std::vector<std::string> Arguments(const std::string& shot, bool collision)
{
    std::vector<std::string> a = {"--frames", "30", "--size", "320x240", "--windowed", "--no-text", "--screenshot", shot};
    if (collision)
        a.push_back("--collision");
    return a;
}

// Pixels of the rows first..last (from the top) whose colour differs by more than threshold in a channel.
int32_t RowsDiffer(const TImage& a, const TImage& b, int32_t first, int32_t last, int32_t threshold)
{
    const uint8_t* pa = a.m_Pixels.GetData();
    const uint8_t* pb = b.m_Pixels.GetData();
    int32_t off = 0;
    for (int32_t y = first; y <= last; ++y)
        for (int32_t x = 0; x < a.m_Width; ++x)
        {
            const size_t at = 4 * (size_t(y) * size_t(a.m_Width) + size_t(x));
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(pa[at + c]) - int(pb[at + c])) > threshold)
                {
                    ++off;
                    break;
                }
        }
    return off;
}
}  // namespace

TEST(HieviewCollision, TheCollisionViewShowsOverTheFloor)
{
    TempDir user("bkn_e2e");
    const ChildResult plain = e2e::RunHieview(user.Path(), Arguments(user / "plain.tga", false));
    ASSERT_TRUE(plain.Exited(0)) << plain.Describe();
    const ChildResult shown = e2e::RunHieview(user.Path(), Arguments(user / "collision.tga", true));
    ASSERT_TRUE(shown.Exited(0)) << shown.Describe();

    const TImage a = e2e::ReadTarga(user / "plain.tga");
    const TImage b = e2e::ReadTarga(user / "collision.tga");
    const e2e::ImageDifference whole = e2e::CompareImages(a, b, 24);
    ASSERT_TRUE(whole.comparable) << "the two screenshots cannot be compared";
    ASSERT_EQ(a.m_Height, 240);

    // The camera looks down on the block from above: the lower rows are ground, the top ones sky.
    const int32_t floorOff = RowsDiffer(a, b, 150, 235, 24);
    EXPECT_GT(floorOff, 320 * 86 / 10) << "the collision view hardly shows over the floor: " << whole.Describe();
    EXPECT_EQ(RowsDiffer(a, b, 0, 5, 24), 0) << "the sky changed";
}

// The crate drop, seen from a camera that stays put: between the first frame (the crates in the air)
// and the fortieth (landed) only the middle of the picture changes, where the crates fall; the sky
// above stays as it was, and the drop plays the same every run.
TEST(HieviewCollision, TheCratesFallInTheMiddleOfTheBlock)
{
    TempDir user("bkn_e2e");
    const auto run = [&](const char* frames, const std::string& shot) {
        const ChildResult r = e2e::RunHieview(user.Path(), {"--frames", frames, "--size", "320x240", "--windowed",
                                                            "--no-text", "--screenshot", user / shot, "--crates"});
        EXPECT_TRUE(r.Exited(0)) << r.Describe();
        return e2e::ReadTarga(user / shot);
    };
    const TImage start = run("1", "start.tga");
    const TImage landed = run("40", "landed.tga");
    const TImage again = run("40", "again.tga");

    const e2e::ImageDifference moved = e2e::CompareImages(start, landed, 24);
    ASSERT_TRUE(moved.comparable) << "the screenshots cannot be compared";
    ASSERT_EQ(landed.m_Height, 240);
    EXPECT_GT(RowsDiffer(start, landed, 40, 239, 24), 320 * 200 / 50) << moved.Describe();
    EXPECT_EQ(RowsDiffer(start, landed, 0, 5, 24), 0) << "the sky changed";

    const e2e::ImageDifference same = e2e::CompareImages(landed, again, 0);
    ASSERT_TRUE(same.comparable);
    EXPECT_EQ(same.pixelsOff, 0) << same.Describe();
}
