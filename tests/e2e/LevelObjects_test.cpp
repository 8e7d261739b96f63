// Race 0 with its level objects, the game itself headless on the fixed step: the car climbs onto the
// east pavement and runs down the row there, breaking the junction box (which goes dark) and the last
// lamp post loose and knocking the bins flying, then sets off the mine, whose seven pieces of
// shrapnel fly and blow up in their turn; the boat circles the pond and the bridge rests. The shot as
// the bins fly shows them, and the replay played back both ways stands every object where it was
// recorded.
//
// The run is made with the sound switched off in the player's preferences: a sound device plays in
// real time, and a sound of a variation group draws its variation from the game's one generator
// only when a voice of the group is free, so with a device the run's course after the first crash
// hangs on the machine's speed. Without sound the run is the same on every machine.
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/sound/SoundPrefs.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

struct ObjectEvent
{
    double t;
    int serial;
    std::string name, what;
};

struct CheckLine
{
    int records = -1, created = -1, removed = -1, mismatches = -1;
    double maxErr = -1.0;
};

class LevelObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TSoundPrefs silent;
        silent.disabled = 1;
        {
            std::ofstream prefs(m_User.Path() + "/" + SOUND_PREFS_FILE, std::ios::binary);
            prefs << sound_FormatPrefs(silent);
        }
        // 26 s: the last of the objects the checks follow comes to rest by 19 s, the boat has gone
        // round for 20; the replay's check plays back what the run recorded.
        m_Run = RunChild(GamePath(),
                         {"-fixedStep", "0.04", "-frames", "650", "-seed", "1", "-raceIndex", "0", "-replayCheck",
                          "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/level_objects.txt"},
                         GameRunOptions(m_User.Path(), 800.0));
        const std::regex event(R"(mo-event: t=(\S+) serial=(\d+) name=(\S+) what=(\w+))");
        const std::regex objects(
            R"(level-objects: palette=(\d+) placed=(\d+) drones=(\d+) bridges=(\d+) planks=(\d+) followers=(\d+))");
        const std::regex check(
            R"(replay-check: module=(\w+) records=(\d+) created=(\d+) removed=(\d+) max_err=(\S+) mismatches=(\d+))");
        const std::regex follower(R"(follower: t=(\S+) phase=(\S+) x=(\S+) z=(\S+) physical=(\d))");
        const std::regex bridge(R"(bridge: t=(\S+) min_y=(\S+) frozen=(\d))");
        std::smatch m;
        for (const std::string& line : OutputLines(m_Run.out))
        {
            if (std::regex_match(line, m, event))
                m_Events.push_back({std::stod(m[1]), std::stoi(m[2]), m[3], m[4]});
            else if (std::regex_match(line, m, objects))
                for (int i = 0; i < 6; ++i)
                    m_Counts[i] = std::stoi(m[size_t(i) + 1]);
            else if (std::regex_match(line, m, check))
                m_Checks[m[1]] = CheckLine{std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[6]),
                                           std::stod(m[5])};
            else if (std::regex_match(line, m, follower))
                m_Phases.push_back(std::stod(m[2]));
            else if (std::regex_match(line, m, bridge))
                m_BridgeFrozen = std::stoi(m[3]);
        }
    }

    int Count(const std::string& name, const std::string& what) const
    {
        int n = 0;
        for (const ObjectEvent& e : m_Events)
            n += (name.empty() || e.name == name) && e.what == what;
        return n;
    }

    TempDir m_User{"level_objects"};
    ChildResult m_Run;
    std::vector<ObjectEvent> m_Events;
    int m_Counts[6] = {-1, -1, -1, -1, -1, -1};
    std::map<std::string, CheckLine> m_Checks;
    std::vector<double> m_Phases;
    int m_BridgeFrozen = -1;
};

TEST_F(LevelObjectsTest, TheCarKnocksThePropsLooseSetsOffTheMineAndTheReplayStandsThemWhereTheyWere)
{
    ASSERT_TRUE(m_Run.Exited(0)) << m_Run.Describe();
    // The level's count of what it made, once the load prints it.
    if (m_Counts[0] >= 0)
    {
        EXPECT_EQ(m_Counts[0], 15) << "the palette's kinds";
        EXPECT_EQ(m_Counts[1], 13) << "the placements";
        EXPECT_EQ(m_Counts[3], 1) << "bridges";
        EXPECT_EQ(m_Counts[4], 5) << "planks";
        EXPECT_EQ(m_Counts[5], 1) << "followers";
    }

    EXPECT_GE(Count("DemoJunctionBox", "broke"), 1) << m_Run.out;
    EXPECT_GE(Count("DemoJunctionBox", "node"), 1) << "the box goes dark as it breaks loose";
    EXPECT_GE(Count("DemoLampPost", "broke"), 1);
    std::set<int> woke, rested;
    for (const ObjectEvent& e : m_Events)
    {
        if (e.what == "woke")
            woke.insert(e.serial);
        if (e.what == "rest" && woke.count(e.serial))
            rested.insert(e.serial);
    }
    EXPECT_GE(woke.size(), 3u) << "hit objects wake";
    EXPECT_GE(rested.size(), 3u) << "and come to rest again";
    EXPECT_EQ(Count("DingablesShrapnel1", "spawned") + Count("DingablesShrapnel2", "spawned"), 7) << "the mine's shrapnel";
    EXPECT_EQ(Count("DemoMine", "removed"), 1);
    EXPECT_GE(Count("", "removed"), 2) << "shrapnel blows up at the end of its flight";

    // The boat runs round the pond; the bridge, untouched, sleeps.
    ASSERT_GE(m_Phases.size(), 10u);
    int advances = 0;
    for (size_t i = 1; i < m_Phases.size(); ++i)
        advances += m_Phases[i] > m_Phases[i - 1] || m_Phases[i] < m_Phases[i - 1] - 0.5;
    EXPECT_GE(advances, int(m_Phases.size()) - 2);
    EXPECT_EQ(m_BridgeFrozen, 1);

    // Played back both ways, every object and the boat stand where they were recorded.
    ASSERT_TRUE(m_Checks.count("mo")) << m_Run.out;
    const CheckLine& mo = m_Checks["mo"];
    EXPECT_GT(mo.records, 0);
    EXPECT_GE(mo.created, 7);
    EXPECT_GE(mo.removed, 1);
    EXPECT_LE(mo.maxErr, 1e-3);
    EXPECT_EQ(mo.mismatches, 0);
    if (m_Checks.count("follower"))
    {
        EXPECT_LE(m_Checks["follower"].maxErr, 1e-3);
        EXPECT_EQ(m_Checks["follower"].mismatches, 0);
    }

    // The shot as the bins fly: the car on the pavement among the bins, the broken box dark and
    // sparking beside it, the last lamp post ahead.
    ExpectMatchesReference(m_User.Path() + "/ScreenShots/SH0000.BMP", "level_objects_knock.bmp", "level_objects_knock",
                           kRaceShotTolerance);
}
}  // namespace
