// The viewer's animated props: with --props the turnstile and the shuttle show on the block, small
// beside it, and a run of a fixed frame count draws the same picture every time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
std::vector<std::string> Arguments(const std::string& shot, const char* frames, bool props)
{
    std::vector<std::string> a = {"--frames", frames, "--size", "320x240", "--windowed", "--no-text", "--screenshot", shot};
    if (props)
        a.push_back("--props");
    return a;
}
}  // namespace

TEST(HieviewProps, ThePropsShowOnTheBlockTheSameEveryRun)
{
    TempDir user("bkn_e2e");
    const auto run = [&](const char* frames, bool props, const std::string& shot) {
        const ChildResult r = e2e::RunHieview(user.Path(), Arguments(user / shot, frames, props));
        EXPECT_TRUE(r.Exited(0)) << r.Describe();
        return e2e::ReadTarga(user / shot);
    };
    const TImage plain = run("30", false, "plain.tga");
    const TImage props = run("30", true, "props.tga");
    const TImage again = run("30", true, "again.tga");

    const e2e::ImageDifference shown = e2e::CompareImages(plain, props, 24);
    ASSERT_TRUE(shown.comparable) << "the screenshots cannot be compared";
    // Two props far off: a few hundred pixels, not the block.
    EXPECT_GT(shown.pixelsOff, 100) << shown.Describe();
    EXPECT_LT(shown.pixelsOff, 320 * 240 / 20) << shown.Describe();

    const e2e::ImageDifference same = e2e::CompareImages(props, again, 0);
    ASSERT_TRUE(same.comparable);
    EXPECT_EQ(same.pixelsOff, 0) << same.Describe();
}
