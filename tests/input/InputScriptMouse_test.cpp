// A script's mouse words as the input manager sees them: the cursor in menu units inside 640 x 480,
// and the buttons as menu select.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/input/TInputManager.h"
#include "platform/input/InputScript.h"
#include "tests/input/InputTestFixture.h"

namespace
{
using InputScriptMouse = InputFixture;

TEST_F(InputScriptMouse, MovesTheCursorAndPressesSelect)
{
    const std::string text = "0.1 move -10000 -10000\n" // homes the cursor: left edge, top of the range
                             "0.2 move 100 50\n"
                             "0.3 move 25 0\n0.3 move 0 -25\n"
                             "0.4 down mouse0\n"
                             "0.6 up mouse0\n"
                             "0.7 down mouse1\n0.7 move 10000 10000\n"
                             "0.8 up mouse1\n0.8 down mouse5\n"
                             "0.9 down 28\n";
    std::vector<InpScriptEvent> events;
    std::string error;
    ASSERT_TRUE(inp_ParseScript(text.data(), text.size(), events, error)) << error;
    TInputManager& m = Make();
    m.EnableMouseAxes(true);
    InpScriptPlayer player(fake, std::move(events));
    struct Frame
    {
        double now;
        float x, y;
        bool pressed, released;
    };
    // 0.64 menu units a count; moving the mouse down lowers y.
    const Frame frames[] = {
        {0.0, 320.0f, 240.0f, false, false},
        {0.1, 0.0f, 480.0f, false, false},
        {0.2, 64.0f, 448.0f, false, false},
        {0.3, 80.0f, 464.0f, false, false},
        {0.4, 80.0f, 464.0f, true, false},
        {0.5, 80.0f, 464.0f, false, false}, // held: no new edge
        {0.6, 80.0f, 464.0f, false, true},
        {0.7, 640.0f, 0.0f, true, false},
        {0.8, 640.0f, 0.0f, false, true}, // the system mouse has no sixth button
        {0.9, 640.0f, 0.0f, true, false}, // keys still arrive beside the mouse
    };
    for (const Frame& f : frames)
    {
        SCOPED_TRACE(f.now);
        player.Play(f.now);
        m.Poll(0.1f);
        EXPECT_NEAR(m.GetCursorX(), f.x, 0.01f);
        EXPECT_NEAR(m.GetCursorY(), f.y, 0.01f);
        EXPECT_EQ(m.MenuSelectPressed(), f.pressed);
        EXPECT_EQ(m.MenuSelectReleased(), f.released);
    }
    EXPECT_TRUE(player.Finished());
}
} // namespace
