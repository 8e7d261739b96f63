// The game itself driving its demo race headless: the picture of frame 90 at 640 x 480 against the
// stored reference of the renderer.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
// After a change meant to alter the picture (the frame, the demo level, the car), the references
// are made again with the game itself: the two runs of RunRace below, "-sh" naming
// tests/e2e/reference/race_frame90_<gl|soft>_640x480.tga (a failing run keeps its picture in the
// build folder as race_<gl|soft>.actual.tga), and looked at before they are kept.

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The demo race starts round the menus, its level loaded at the first frame; the run ends 84 frames
// of 0.02 s into the level, its last one written to shot. A first short run makes the display profile
// for the renderer; it then shows 640 x 480.
ChildResult RunRace(TempDir& user, int32_t api, const std::string& shot)
{
    e2e::MakePictureProfile(user, api);
    return RunChild(e2e::GamePath(),
                    {"-fs", "0.02", "-fr", "85", "-sd", "1", "-ra", std::to_string(api), "-ri", "0", "-sh", shot},
                    e2e::GameRunOptions(user.Path()));
}

}  // namespace

TEST(GameRaceScreenshot, FrameNinetyOfTheDemoRaceOnEachRenderer)
{
    const struct
    {
        int32_t api;
        const char* reference;
        const char* name;
    } cases[] = {
        {0, "race_frame90_gl_640x480.tga", "race_gl"},
        {1, "race_frame90_soft_640x480.tga", "race_soft"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir user("bkn_e2e");
        const ChildResult r = RunRace(user, c.api, user / "shot.tga");
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_TRUE(Contains(r.out, "bkn2000: level frames=")) << "the run ends in the race: " << r.out;
        const std::string log = user.Read("dbg.txt");
        EXPECT_TRUE(Contains(log, "Loading Race/Mission..<assets\\tracks\\")) << log;
        EXPECT_FALSE(Contains(log, "s_pCurrentCam is zero")) << log;
        e2e::ExpectMatchesReference(user / "shot.tga", c.reference, c.name);
    }
}
