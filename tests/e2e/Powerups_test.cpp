// The block race with its power-ups, the game itself headless: the car runs up the east side through
// the engine boost, the cash and the jumps, backs down the road onto the boost's place, waits there
// while the boost is gone, takes it again the frame it is back and fires a jump. The log shows each
// pickup and its effect, the boost ending after its 20 s, coming back where it stood 120 s after its
// pickup and the cash never coming back; the shot, taken while the boost runs and the jumps are held,
// shows the display's power-up panel.
//
// The run is made on a step of 0.08 s (two world steps a frame), in a small window, without the
// race's field and without the crowd: the wait for the respawn is most of the run, a car standing
// still that long is hunted and shoved off its place by the opponents, and walkers that stray into
// the car's way change its course. The shot is taken at 640 x 480 in a run of its own that ends soon
// after it (the two runs are the same to that frame).
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
using namespace e2e;

constexpr double kFrame = 0.08;
constexpr double kBoostSeconds = 20.0;
constexpr double kRespawnSeconds = 120.0;
constexpr const char* kRaceInfo = "assets/tracks/DemoCity/DemoCity_RaceInfo.txt";

struct Event
{
    std::string what;
    int type = 0, as = 0;
    double x = 0, y = 0, z = 0, left = 0, t = 0;
};

class PowerupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(m_User));
        ASSERT_NO_FATAL_FAILURE(LeaveTheFieldHome(m_User));
        m_Run = RunPowerups(m_User, 1620);
        m_Log = ReadFile(m_User.Path() + "/dbg.txt");
        const std::regex pickup(R"(powerup: pickup type=(-?\d+) as=(-?\d+) at (\S+) (\S+) (\S+) t=(\S+))");
        const std::regex respawn(R"(powerup: respawn type=(-?\d+) at (\S+) (\S+) (\S+) t=(\S+))");
        const std::regex startEnd(R"(powerup: (start|end) type=(-?\d+) t=(\S+))");
        const std::regex fire(R"(powerup: fire type=(-?\d+) left=(\S+) t=(\S+))");
        std::smatch m;
        for (const std::string& line : OutputLines(m_Log, "powerup: "))
        {
            Event e;
            if (std::regex_match(line, m, pickup))
                e = {"pickup", std::stoi(m[1]), std::stoi(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), 0,
                     std::stod(m[6])};
            else if (std::regex_match(line, m, respawn))
                e = {"respawn", std::stoi(m[1]), 0, std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), 0, std::stod(m[5])};
            else if (std::regex_match(line, m, startEnd))
                e = {m[1], std::stoi(m[2]), 0, 0, 0, 0, 0, std::stod(m[3])};
            else if (std::regex_match(line, m, fire))
                e = {"fire", std::stoi(m[1]), 0, 0, 0, 0, std::stod(m[2]), std::stod(m[3])};
            else
                continue;
            m_Events.push_back(e);
        }
    }

    // The block's race as the game folder has it, its field and its crowd left at home; the user
    // folder's copy is found first.
    static void LeaveTheFieldHome(const TempDir& user)
    {
        user.Write("assets/Options.txt", std::string("OPTIONS M_PEDSON 0 END\n"));
        std::string race = ReadFile(GameDir() + "/" + kRaceInfo);
        const size_t at = race.find("NUM_OPPONENTS 3");
        ASSERT_NE(at, std::string::npos) << race;
        race.replace(at, 15, "NUM_OPPONENTS 0");
        user.Write(kRaceInfo, race);
    }

    // The block race from the first frame, driven by the stored script, for `frames` frames.
    static ChildResult RunPowerups(const TempDir& user, int frames)
    {
        return RunChild(GamePath(),
                        {"-fixedStep", "0.08", "-frames", std::to_string(frames), "-seed", "1", "-raceIndex", std::to_string(DEMO_BLOCK_RACE_INDEX),
                         "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/powerups.txt"},
                        GameRunOptions(user.Path(), 800.0));
    }

    // The index of the first event of the kind and type after `after`; -1 when there is none.
    int Find(const char* what, int type, int after = -1) const
    {
        for (int i = after + 1; i < int(m_Events.size()); ++i)
            if (m_Events[size_t(i)].what == what && m_Events[size_t(i)].type == type)
                return i;
        return -1;
    }

    const Event& At(int i) const { return m_Events[size_t(i)]; }

    static bool SamePoint(const Event& a, const Event& b)
    {
        return std::fabs(a.x - b.x) < 0.05 && std::fabs(a.y - b.y) < 0.05 && std::fabs(a.z - b.z) < 0.05;
    }

    TempDir m_User{"powerups"};
    ChildResult m_Run;
    std::string m_Log;
    std::vector<Event> m_Events;
};

TEST_F(PowerupsTest, PickupsStartTheirEffectsTheBoostEndsComesBackAndIsTakenAgain)
{
    ASSERT_TRUE(m_Run.Exited(0)) << m_Run.Describe();
    EXPECT_EQ(m_Log.find("race-end: "), std::string::npos) << "the race runs to the end of the run:\n" << m_Log;

    // The boost, the cash and the jumps: each picked up as itself, then its effect started at once.
    for (const int type : {24, 71, 41})
    {
        SCOPED_TRACE(type);
        const int pickup = Find("pickup", type);
        ASSERT_GE(pickup, 0) << m_Log;
        EXPECT_EQ(At(pickup).as, type);
        const int start = Find("start", type, pickup);
        ASSERT_GE(start, 0) << m_Log;
        EXPECT_DOUBLE_EQ(At(start).t, At(pickup).t);
    }

    // The boost lasts its 20 s to within three frames.
    const int start = Find("start", 24);
    const int end = Find("end", 24, start);
    ASSERT_GE(end, 0) << m_Log;
    EXPECT_NEAR(At(end).t - At(start).t, kBoostSeconds, 3.0 * kFrame);

    // The boost is back where it stood 120 s after its pickup. The car waiting on its place took
    // nothing while it was gone and takes it on the frame it is back.
    const int first = Find("pickup", 24);
    const int back = Find("respawn", 24);
    ASSERT_GE(back, 0) << m_Log;
    EXPECT_TRUE(SamePoint(At(back), At(first)));
    EXPECT_NEAR(At(back).t - At(first).t, kRespawnSeconds, 3.0 * kFrame);
    const int again = Find("pickup", 24, first);
    ASSERT_GT(again, back) << "nothing taken while the boost was gone\n" << m_Log;
    EXPECT_TRUE(SamePoint(At(again), At(first)));
    EXPECT_LE(At(again).t - At(back).t, kFrame + 1e-6);
    EXPECT_GE(Find("start", 24, again), 0) << "the boost starts again";

    // A jump fired with Left Alt: one of the five spent.
    const int fire = Find("fire", 41);
    ASSERT_GE(fire, 0) << m_Log;
    EXPECT_GT(At(fire).t, At(Find("pickup", 41)).t);
    EXPECT_DOUBLE_EQ(At(fire).left, 4.0);

    // Cash is collected once a level.
    EXPECT_LT(Find("respawn", 71), 0) << m_Log;

    // The shot 20 s in, while the boost runs and the jumps are held: the panel with the jumps' icon
    // and count and the boost's timer.
    TempDir shotUser("powerups_hud");
    MakePictureProfile(shotUser, 0);
    ASSERT_NO_FATAL_FAILURE(LeaveTheFieldHome(shotUser));
    const ChildResult shotRun = RunPowerups(shotUser, 255);
    ASSERT_TRUE(shotRun.Exited(0)) << shotRun.Describe();
    ExpectMatchesReference(shotUser.Path() + "/ScreenShots/SH0000.BMP", "powerups_hud.bmp", "powerups_hud",
                           kRaceShotTolerance);
}
}  // namespace
