// The viewer's car view, headless: the driving demo car drawn through its driver, seen from the
// camera that follows it, in its selected (blue) skin in the middle of the lower half of the picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
// Pixels of the blue paint in the middle third of the lower half: the block's own colours there are
// the greys of the road and the green of the grass.
int32_t BluePixelsBelowTheMiddle(const TImage& image)
{
    const uint8_t* p = image.m_Pixels.GetData();
    int32_t count = 0;
    for (int32_t y = image.m_Height / 2; y < image.m_Height; ++y)
    {
        for (int32_t x = image.m_Width / 3; x < 2 * image.m_Width / 3; ++x)
        {
            const uint8_t* rgba = p + 4 * (y * image.m_Width + x);
            const int32_t r = rgba[0], g = rgba[1], b = rgba[2];
            if (b > 100 && b > r + 60 && b > g + 40)
                ++count;
        }
    }
    return count;
}

TImage Shot(const std::string& userDir, const std::vector<std::string>& extra, const std::string& shot)
{
    std::vector<std::string> arguments = {"--frames", "30", "--size", "320x240", "--windowed", "--no-text",
                                          "--screenshot", shot};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ChildResult run = e2e::RunHieview(userDir, arguments);
    EXPECT_TRUE(run.Exited(0)) << run.Describe();
    return e2e::ReadTarga(shot);
}
}  // namespace

TEST(HieviewCar, TheDrivingCarIsDrawnInFrontOfTheCamera)
{
    TempDir user("bkn_e2e_hieview_car");
    const TImage block = Shot(user.Path(), {}, user.Path() + "/block.tga");
    const TImage car = Shot(user.Path(), {"--car", "throttle"}, user.Path() + "/car.tga");
    ASSERT_EQ(block.m_Format, IMGFMT_RGBA32);
    ASSERT_EQ(car.m_Format, IMGFMT_RGBA32);
    ASSERT_TRUE(block.HasAllPixels() && car.HasAllPixels());
    EXPECT_EQ(BluePixelsBelowTheMiddle(block), 0) << "the block alone already shows the car's paint";
    // The car's back covers a good part of the middle (about 1400 of 12800 pixels at this size).
    EXPECT_GT(BluePixelsBelowTheMiddle(car), 500);
}

TEST(HieviewCar, AnUnknownScriptIsRefused)
{
    TempDir user("bkn_e2e_hieview_car_bad");
    const ChildResult run = e2e::RunHieview(user.Path(), {"--car", "drift", "--frames", "1"});
    EXPECT_TRUE(run.Exited(2)) << run.Describe();
}
