// carsim's replay of the crash, run as its own process twice: recorded with bottle flames, a wasting
// and a repair, played back to the start and forth again, every frame as the recording left it, the
// car bodies where their pose records put them, nothing dropped, and both runs alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
struct ReplaySummary
{
    bool read = false;
    int samples = 0, impacts = 0, wheels = 0, fires = 0, flames = 0;
    double poseError = 1.0;
    int vertexDiffs = -1, flameDiffs = -1, dropped = -1;
    std::string hash;
    std::vector<std::string> mismatches;
};

ReplaySummary ParseReplay(const std::string& text)
{
    ReplaySummary s;
    for (const std::string& line : OutputLines(text))
    {
        if (line.rfind("replay: ", 0) == 0)
            s.mismatches.push_back(line);
        char hash[32] = {};
        if (std::sscanf(line.c_str(),
                        "carsim replay: samples=%d impacts=%d wheels=%d fires=%d flames=%d pose_err=%lf "
                        "vertex_diffs=%d flame_diffs=%d dropped=%d hash=%31s",
                        &s.samples, &s.impacts, &s.wheels, &s.fires, &s.flames, &s.poseError, &s.vertexDiffs,
                        &s.flameDiffs, &s.dropped, hash) == 10)
        {
            s.read = true;
            s.hash = hash;
        }
    }
    return s;
}
}  // namespace

TEST(CarsimReplay, TheCrashReplaysBothWaysExactlyAndAlikeTwice)
{
    TempDir user("bkn_e2e_carsim_replay");
    const std::vector<std::string> arguments = {"--script",      "crash", "--replay", "--bend-chance", "0",
                                                "--split-chance", "0"};
    const ChildResult a = e2e::RunGameTool(BKN_E2E_CARSIM, user.Path(), arguments);
    const ChildResult b = e2e::RunGameTool(BKN_E2E_CARSIM, user.Path(), arguments);
    ASSERT_TRUE(a.Exited(0)) << a.Describe();
    ASSERT_TRUE(b.Exited(0)) << b.Describe();
    const ReplaySummary s = ParseReplay(a.out);
    ASSERT_TRUE(s.read) << a.out;
    EXPECT_TRUE(s.mismatches.empty()) << s.mismatches.front();
    // Ten seconds of frames, back and forth.
    EXPECT_EQ(s.samples, 2 * 600);
    EXPECT_GE(s.impacts, 2);
    EXPECT_GE(s.wheels, 2);
    EXPECT_GE(s.fires, 2);
    EXPECT_GE(s.flames, 2);
    EXPECT_LE(s.poseError, 1e-4);
    EXPECT_EQ(s.vertexDiffs, 0);
    EXPECT_EQ(s.flameDiffs, 0);
    EXPECT_EQ(s.dropped, 0);
    EXPECT_EQ(ParseReplay(b.out).hash, s.hash);
}
