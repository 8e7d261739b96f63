// The main road: the game itself, headless on the fixed step, driven by the stored input script
// from the front-end stand-in round the ring road to the line and back to the front end.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/render/image/ImageDib.h"
#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

// The amounts of the "tally: N ..." lines, in order.
std::vector<int64_t> Tallies(const std::string& log)
{
    std::vector<int64_t> amounts;
    for (size_t at = log.find("tally: "); at != std::string::npos; at = log.find("tally: ", at + 1))
        amounts.push_back(std::stoll(log.substr(at + 7)));
    return amounts;
}

TImage ReadBMP(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    TImage image;
    if (bytes.size() <= 14 || bytes[0] != 'B' || bytes[1] != 'M' ||
        !img_FromDIB(reinterpret_cast<const uint8_t*>(bytes.data()) + 14, bytes.size() - 14, image))
        return TImage();
    return image;
}

class MainRoadTest : public ::testing::Test
{
protected:
    ChildResult Run()
    {
        ChildOptions options;
        options.environment = {{"BKN_GAME_DIR", GameDir()},
                               {"BKN_USER_DIR", m_User.Path()},
                               {"SDL_VIDEODRIVER", "offscreen"},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"ALSOFT_DRIVERS", "null"},
                               {"LSAN_OPTIONS", DrawingChildLeakOptions()}};
        options.timeoutSeconds = 290.0;
        return RunChild(GamePath(),
                        {"-fixedStep", "0.0333333", "-frames", "2400", "-seed", "1", "-inputScript",
                         std::string(BKN_E2E_DATA_DIR) + "/main_road.txt"},
                        options);
    }
    std::string Log() const { return ReadFile(m_User.Path() + "/dbg.txt"); }

    TempDir m_User{"main_road"};
};

TEST_F(MainRoadTest, TheScriptedLapWinsPaysTheTalliesAndReturnsToTheFrontEnd)
{
    const ChildResult r = Run();
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = Log();

    // A win by laps (status 4), not wasted, bound for the results screen.
    EXPECT_TRUE(InOrder(log, {"frontend: screen 0", "Loading Race/Mission..<assets\\tracks\\democity>",
                              "Screenshot \"", "race-end: status=4 wasted=0 screen=23\n", "tally: -1 ",
                              "tally: 20000 \"Completion bonus\"", "\"Time bonus\"", "tally: 30000 \"No recovery bonus\"",
                              " highlight \"Total cash\"", "credits: ", "LEVEL CLOSE START", "LEVEL CLOSE END",
                              "frontend: screen 23", "Normal shutdown."}));
    EXPECT_EQ(log.find("race-end: ", log.find("race-end: ") + 1), std::string::npos) << "one end only:\n" << log;

    // The time bonus and the wallet before the race are the run's golden numbers; the total is the
    // sum of the lines above it and is what the wallet gains.
    const std::vector<int64_t> tallies = Tallies(log);
    ASSERT_EQ(tallies.size(), 5u) << log;
    EXPECT_EQ(tallies[0], -1) << "the title line";
    EXPECT_EQ(tallies[2], 2394) << "the time bonus";
    const int64_t total = tallies[4];
    EXPECT_EQ(total, tallies[1] + tallies[2] + tallies[3]);

    const size_t creditsAt = log.find("credits: ");
    ASSERT_NE(creditsAt, std::string::npos) << log;
    const std::string credits = log.substr(creditsAt + 9, log.find('\n', creditsAt) - creditsAt - 9);
    const size_t arrow = credits.find(" -> ");
    ASSERT_NE(arrow, std::string::npos) << credits;
    const int64_t before = std::stoll(credits.substr(0, arrow));
    const int64_t after = std::stoll(credits.substr(arrow + 4));
    EXPECT_EQ(before, 7000) << "the start money and the checkpoints' pay";
    EXPECT_EQ(after - before, total);

    // The shot at 8 s: the car on the north side with the display over it.
    const std::string shot = m_User.Path() + "/ScreenShots/SH0000.BMP";
    const TImage image = ReadBMP(shot);
    ASSERT_FALSE(image.IsEmpty()) << shot;
    const TImage reference = ReadBMP(ReferenceDir() + "/main_road_hud.bmp");
    ASSERT_FALSE(reference.IsEmpty());
    const ImageDifference d = CompareImages(image, reference, 24);
    ASSERT_TRUE(d.comparable) << image.m_Width << "x" << image.m_Height;
    const bool close = d.pixelsOff <= d.pixels / 200 && d.meanChannel < 1.5;
    if (!close)
    {
        const std::string keep = std::string(BKN_E2E_OUTPUT_DIR) + "/main_road_hud_actual.bmp";
        const std::string bytes = ReadFile(shot);
        std::ofstream(keep, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    EXPECT_TRUE(close) << d.Describe();
}
}  // namespace
