// The radar and the chat in the block race, the game itself headless on the fixed step with
// -localChat: after GO the chat key, "hi" and Enter put the player's line on the screen; Print Screen
// takes the minimap with the race-line ribbon, the cars and the checkpoints and the green line
// (SH0000.BMP); Tab opens the full map view, and Print Screen takes it with its readout panel and
// the small scene picture (SH0001.BMP).
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
using namespace e2e;

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

TEST(RadarChat, TheMinimapTheChatLineAndTheFullMapView)
{
    TempDir user("bkn_e2e_radar");
    // 11 s: the second picture is taken at 9.2 s.
    const ChildResult r = RunChild(GamePath(),
                                   {"-fixedStep", "0.0333333", "-frames", "330", "-seed", "1", "-raceIndex", std::to_string(DEMO_BLOCK_RACE_INDEX),
                                    "-localChat", "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/radar_chat.txt"},
                                   GameRunOptions(user.Path(), 600.0));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_TRUE(Contains(r.out, "bkn2000: level frames=")) << "the run ends in the race: " << r.out;
    const std::string log = user.Read("dbg.txt");
    // The block's race line is a closed loop of the opponents' path.
    EXPECT_TRUE(Contains(log, "radar: ribbon vertices=80 race line=12")) << log;
    ExpectMatchesReference(user / "ScreenShots/SH0000.BMP", "radar_chat_minimap.bmp", "radar_chat_minimap",
                           kRaceShotTolerance);
    ExpectMatchesReference(user / "ScreenShots/SH0001.BMP", "radar_chat_map_view.bmp", "radar_chat_map_view",
                           kRaceShotTolerance);
}
}  // namespace
