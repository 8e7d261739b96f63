// The replay's video capture in the block race, the game headless on the fixed step: with video
// preferences of plain 24-bit frames at 25 frames per second and 320 x 240, two seconds recorded
// while the replay plays write "Replay Videos/BKN0000.AVI", which ffprobe reads at that size and
// rate with exactly the frames the stop line counts.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
using namespace e2e;

constexpr const char* FFPROBE = "/usr/bin/ffprobe";

TEST(ReplayCaptureRun, TwoSecondsOfPlaybackBecomeAnAviFfprobeReads)
{
    TempDir user("bkn_e2e_capture");
    // The game's frames are drawn in a small window, for less; the video's size is its own.
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
    // "DIB ", 24 bits, quality 0, 25 frames per second, 320 x 240, no saved state.
    user.Write("BKN2000.rpl", std::string("*\n20424944\n24\n0\n4\n1\n0\n"));
    const ChildResult r = RunChild(GamePath(),
                                   {"-fixedStep", "0.0333333", "-frames", "400", "-seed", "1", "-raceIndex", std::to_string(DEMO_BLOCK_RACE_INDEX),
                                    "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/replay_capture.txt"},
                                   GameRunOptions(user.Path(), 400.0));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string path = user.Path() + "/Replay Videos/BKN0000.AVI";
    ASSERT_NE(r.out.find("replay-capture: start \"" + path + "\""), std::string::npos) << r.out;
    const size_t stop = r.out.find("replay-capture: stop \"" + path + "\"");
    ASSERT_NE(stop, std::string::npos) << r.out;
    int frames = -1, width = 0, height = 0, depth = 0;
    unsigned bytes = 0;
    float fps = 0.0f;
    const size_t counts = r.out.find(" frames=", stop);
    ASSERT_NE(counts, std::string::npos);
    ASSERT_EQ(std::sscanf(r.out.c_str() + counts, " frames=%d bytes=%u size=%dx%d fps=%f depth=%d", &frames, &bytes,
                          &width, &height, &fps, &depth),
              6)
        << r.out.substr(stop, 200);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(fps, 25.0f);
    EXPECT_EQ(depth, 24);
    // Two seconds of the game's frames, one video frame each.
    EXPECT_GE(frames, 50);
    EXPECT_LE(frames, 70);
    EXPECT_EQ(bytes, unsigned(frames) * 320u * 240u * 3u);
    ASSERT_TRUE(user.Exists("Replay Videos/BKN0000.AVI"));
    EXPECT_FALSE(user.Exists("Replay Videos/BKN0000.AVI.part"));

    const ChildResult probe =
        RunChild(FFPROBE, {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                           "stream=width,height,r_frame_rate,nb_read_frames", "-of", "default=noprint_wrappers=1", path});
    ASSERT_TRUE(probe.Exited(0)) << probe.Describe();
    EXPECT_NE(probe.out.find("width=320\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("height=240\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("r_frame_rate=25/1\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << probe.out;
}
}  // namespace
