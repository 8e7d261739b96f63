// The viewer's car view, headless: a car of the car tool's crash drawn alone at the origin from its
// left, and the screen box it prints for the front half of the car's body box, which the picture
// bears out: the car's paint fills the box and ends at its front edge.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

bool IsPaint(const TImage& image, int x, int y)
{
    const uint8_t* rgba = image.m_Pixels.GetData() + 4 * (y * image.m_Width + x);
    const int r = rgba[0], g = rgba[1], b = rgba[2];
    // The deep blue of the selected skin; the sky is a paler blue.
    return b > 100 && r < 80 && b > r + 60 && b > g + 40;
}

int PaintIn(const TImage& image, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.m_Height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.m_Width); ++x)
            count += IsPaint(image, x, y) ? 1 : 0;
    return count;
}
}  // namespace

TEST(HieviewCarView, TheFrontBoxCoversTheFrontHalfOfTheCarDrawnAlone)
{
    TempDir user("bkn_e2e_hieview_car_view");
    const std::string shot = user.Path() + "/car1.tga";
    const ChildResult run = e2e::RunHieview(
        user.Path(), {"--frames", "240", "--size", "320x240", "--windowed", "--no-text", "--car", "crash", "--car-view",
                      "1", "--screenshot", shot});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const size_t at = run.out.find("car view: front=");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(std::sscanf(run.out.c_str() + at, "car view: front=%d,%d,%d,%d", &x0, &y0, &x1, &y1), 4) << run.out;
    const TImage image = e2e::ReadTarga(shot);
    ASSERT_EQ(image.m_Width, kWidth);
    ASSERT_EQ(image.m_Height, kHeight);

    // Seen from its left the car's front is on the left; the body box's middle is the view's.
    EXPECT_GE(x0, 0);
    EXPECT_GE(y0, 0);
    EXPECT_LT(x0, x1);
    EXPECT_LT(y0, y1);
    EXPECT_LE(y1, kHeight);
    EXPECT_NEAR(x1, kWidth / 2, 1);
    // The paint fills a good part of the box, nothing of the car lies ahead of it, and its rear half
    // lies behind it.
    const int inside = PaintIn(image, x0, y0, x1, y1);
    EXPECT_GT(inside, (x1 - x0) * (y1 - y0) / 4) << run.out;
    EXPECT_EQ(PaintIn(image, 0, 0, x0 - 1, kHeight), 0);
    EXPECT_GT(PaintIn(image, x1 + 1, y0, kWidth, y1), inside / 2);
}

TEST(HieviewCarView, ACarTheDriveDoesNotHaveIsRefused)
{
    TempDir user("bkn_e2e_hieview_car_view_bad");
    const std::vector<std::vector<std::string>> bad = {
        {"--car", "throttle", "--car-view", "1"}, {"--car-view", "0"}, {"--car", "crash", "--car-view", "2"}};
    for (const auto& arguments : bad)
    {
        std::vector<std::string> all = arguments;
        all.insert(all.end(), {"--frames", "1"});
        const ChildResult run = e2e::RunHieview(user.Path(), all);
        EXPECT_TRUE(run.Exited(2)) << arguments[0] << ": " << run.Describe();
    }
}
