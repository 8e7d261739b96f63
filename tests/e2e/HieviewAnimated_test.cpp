// Everything on the block that moves without being a car, in one picture: the skinned figure
// mid-stride, the turnstile part-way through its quarter turn, the sign's script and the morphing
// beacon, watched from a camera that stays put, against the stored picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
// After a change meant to alter the picture, the reference is made again with the viewer itself
// (SDL_VIDEODRIVER=offscreen, an empty BKN_USER_DIR, the arguments below with --screenshot
// tests/e2e/reference/democity_animated_320x240.tga) and looked at before it is kept.
// Sixty frames are 1.97 s: the figure has blended into its walk and the turnstile is turning.
constexpr const char* kReference = "democity_animated_320x240.tga";
std::vector<std::string> ShotArguments(const std::string& shot, int32_t frames, bool movers)
{
    std::vector<std::string> a = {"--frames", std::to_string(frames), "--size", "320x240", "--windowed",
                                  "--sign", "--breakables", "--eye", "-3,10,38,3,0,10", "--screenshot", shot};
    if (movers)
        a.insert(a.end(), {"--figure", "--props"});
    return a;
}

constexpr int32_t kChannelThreshold = 24;
constexpr double kMaxMeanDifference = 0.5;
constexpr double kMaxShareOff = 0.002;

e2e::ImageDifference Compare(const std::string& a, const std::string& b)
{
    return e2e::CompareImages(e2e::ReadTarga(a), e2e::ReadTarga(b), kChannelThreshold);
}
}  // namespace

TEST(HieviewAnimated, TheFigureThePropsAndTheSignLeaveTheStoredPicture)
{
    TempDir user("bkn_e2e_animated");
    const ChildResult r = e2e::RunHieview(user.Path(), ShotArguments(user / "all.tga", 60, true));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const e2e::ImageDifference d = Compare(user / "all.tga", e2e::ReferenceDir() + "/" + kReference);
    ASSERT_TRUE(d.comparable) << "the screenshot or the reference " << kReference << " cannot be read";
    if (d.meanChannel > kMaxMeanDifference || d.pixelsOff > int32_t(d.pixels * kMaxShareOff))
    {
        const std::string kept = std::string(BKN_E2E_OUTPUT_DIR) + "/animated.actual.tga";
        std::error_code ec;
        std::filesystem::copy_file(user / "all.tga", kept, std::filesystem::copy_options::overwrite_existing, ec);
        ADD_FAILURE() << "the screenshot differs from " << kReference << ": " << d.Describe() << " (kept as " << kept << ")";
    }

    // The figure and the props are in the picture: without them the same frame loses only their pixels.
    const ChildResult still = e2e::RunHieview(user.Path(), ShotArguments(user / "still.tga", 60, false));
    ASSERT_TRUE(still.Exited(0)) << still.Describe();
    const e2e::ImageDifference movers = Compare(user / "all.tga", user / "still.tga");
    ASSERT_TRUE(movers.comparable);
    EXPECT_GT(movers.pixelsOff, 200) << movers.Describe();
    EXPECT_LT(movers.pixelsOff, movers.pixels / 10) << movers.Describe();

    // A few frames on, they have moved: the picture is not a still.
    const ChildResult later = e2e::RunHieview(user.Path(), ShotArguments(user / "later.tga", 66, true));
    ASSERT_TRUE(later.Exited(0)) << later.Describe();
    const e2e::ImageDifference moved = Compare(user / "all.tga", user / "later.tga");
    ASSERT_TRUE(moved.comparable);
    EXPECT_GT(moved.pixelsOff, 50) << moved.Describe();
}
