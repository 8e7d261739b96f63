// hieview --setup: the display configuration dialog runs before the window opens, and the viewer then
// draws with the device, preset and resolution chosen, which the saved display profile keeps.
#include <gtest/gtest.h>

#include <string>

#include "E2ETestUtil.h"

namespace
{
TEST(HieviewSetup, DrawsWithThePresetChosenAndKeepsItInTheProfile)
{
    struct Case
    {
        const char* preset;
        int32_t width, height;
        const char* line;
    } cases[] = {
        {"Sharp (32-bit)", 800, 600, "hieview: set up 800 x 600 x 32 on device 0"},
        {"Fast (16-bit)", 640, 480, "hieview: set up 640 x 480 x 16 on device 0"},
    };
    for (const Case& c : cases)
    {
        TempDir user("bkn_e2e_setup");
        const ChildResult r = e2e::RunHieview(
            user.Path(), {"--setup", "--preset", c.preset, "--frames", "2", "--windowed", "--screenshot", user / "shot.tga"});
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        const TImage shot = e2e::ReadTarga(user / "shot.tga");
        EXPECT_EQ(shot.m_Width, c.width) << c.preset;
        EXPECT_EQ(shot.m_Height, c.height) << c.preset;

        // The next run without the dialog opens on what was chosen.
        const ChildResult again = e2e::RunHieview(user.Path(), {"--frames", "1", "--windowed", "--screenshot", user / "again.tga"});
        ASSERT_TRUE(again.Exited(0)) << again.Describe();
        const TImage next = e2e::ReadTarga(user / "again.tga");
        EXPECT_EQ(next.m_Width, c.width) << c.preset;
        EXPECT_EQ(next.m_Height, c.height) << c.preset;
    }
}

TEST(HieviewSetup, AnUnknownPresetIsAnError)
{
    TempDir user("bkn_e2e_setup");
    const ChildResult r = e2e::RunHieview(user.Path(), {"--setup", "--preset", "No such preset", "--frames", "1"});
    EXPECT_TRUE(r.Exited(1)) << r.Describe();
    EXPECT_NE(r.err.find("there is no chipset preset \"No such preset\""), std::string::npos) << r.err;
}
} // namespace
