// db_dump run as its own process over the built game folder: it prints the demo database, and the
// options it writes at exit land in the user folder alone, the same bytes run after run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gamedata/GameOptions.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
// Each test runs the tool through Dump, which gives it the shared game folder and a user folder
// held by the fixture, then checks exit code, captured output and the files left behind. The
// output is cut into lines and picked out by leading words, so a check on one kind of record does
// not depend on what is printed around it. googletest builds a new fixture for each test, so one
// test's user files are not another's, while dumps within a test share the folder and a later one
// finds what an earlier one wrote.
class DbDumpTest : public ::testing::Test
{
protected:
    ChildResult Dump(const std::vector<std::string>& args) const
    {
        ChildOptions options;
        options.environment["BKN_GAME_DIR"] = e2e::GameDir();
        options.environment["BKN_USER_DIR"] = m_User.Path();
        options.timeoutSeconds = 60.0;
        return RunChild(BKN_E2E_DB_DUMP, args, options);
    }
    std::string UserFile(const std::string& relative) const
    {
        const std::string path = m_User / relative;
        // An absent file reads as a marker text, so a test can assert absence with a plain
        // equality.
        return std::filesystem::exists(path) ? e2e::ReadFile(path) : "<missing>";
    }

    TempDir m_User{"bkn_db_dump"};
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline and yields no empty line after a final one: "a\nb\n" gives two
    // lines, so back() is the last line printed.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// What the game reads of its folder, with sizes and times of last change: every file of the asset
// tree and the loose files beside the programs (archives, logs, options put in the wrong place). The
// programs themselves are left out: other suites' builds may replace them.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    {
        if (!e.is_regular_file())
            continue;
        // The iterator's paths begin with the folder as it was passed in, so this textual test
        // needs a folder without a trailing slash.
        const bool inAssets = e.path().string().rfind(folder + "/assets/", 0) == 0;
        const auto perms = e.status().permissions();
        // The owner's execute bit marks a program, and only outside the assets; an asset with that
        // bit set is still recorded.
        if (!inAssets && (perms & std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
            continue;
        std::ostringstream s;
        // The time is recorded as well as the size, so rewriting a file with the same bytes still
        // shows as a change.
        s << e.file_size() << " " << e.last_write_time().time_since_epoch().count();
        files[e.path().string()] = s.str();
    }
    return files;
}
}  // namespace

TEST_F(DbDumpTest, PrintsTheDemoDatabase)
{
    const ChildResult r = Dump({});
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "db_dump: " + std::to_string(DEMO_TRACK_COUNT) + " tracks, " + std::to_string(DEMO_DATABASE_RACE_COUNT) +
                                " races, " + std::to_string(DEMO_CAR_COUNT) + " cars, default car " + DEMO_DEFAULT_CAR);

    const std::vector<std::string> races = Starting(lines, "race ");
    // Stops the test on a wrong count, before the loop below indexes the lines.
    ASSERT_EQ(int32_t(races.size()), DEMO_DATABASE_RACE_COUNT) << r.out;
    // The list's races; the tracks' own follow, the block's among them.
    for (int32_t i = 0; i < DEMO_RACE_COUNT - 1; ++i)
        EXPECT_EQ(races[size_t(i)].rfind(std::string("race ") + g_DemoRaces[i].name + " world \"" + g_DemoRaces[i].world + "\"", 0), 0u)
            << "list order: " << races[size_t(i)];
    EXPECT_EQ(Starting(lines, "race DemoWreckers ")[0],
              "race DemoWreckers world \"B\" track DemoCity type 2 mission laps 2 checkpoints 3 id 2 dependency 1 timers 200 160 120");
    EXPECT_EQ(Starting(lines, "car "), (std::vector<std::string>{"car DemoCar descriptor DemoCarDescriptor.txt cost 80000 addon",
                                                                "car kestrel4 descriptor kestrel4Descriptor.txt cost 120000",
                                                                "car Tincan descriptor TincanDescriptor.txt cost 40000"}));
    // The index counts from zero in the order of the car lines above: kestrel4 is second, so 1.
    EXPECT_EQ(Starting(lines, "default car "), (std::vector<std::string>{"default car kestrel4 index 1"}));
    EXPECT_EQ(Starting(lines, "difficulty ").size(), 19u);
    EXPECT_EQ(Starting(lines, "difficulty APO_COST_POWER "), (std::vector<std::string>{"difficulty APO_COST_POWER 5000 6000 7000"}));
    const std::vector<std::string> tracks = Starting(lines, "track ");
    ASSERT_EQ(int32_t(tracks.size()), DEMO_TRACK_COUNT);
    int32_t block = 0;
    // Each comparison adds 1 for a track line holding this start and physics file, 0 otherwise.
    for (const std::string& t : tracks)
        block += t.find("start 36 0.8 -12 angle 0 physics \"DemoCity_physics.txt\"") != std::string::npos;
    EXPECT_EQ(block, 2) << "the block's and the final's, whose track file is the block's\n" << r.out;
    EXPECT_TRUE(Starting(lines, "option ").empty()) << "options only when asked";
}

TEST_F(DbDumpTest, TwoRunsLeaveTheSameUserOptionsAndTheGameFolderUntouched)
{
    // Must be taken before the first dump, or a change made by that run would be in both
    // snapshots.
    const auto before = Snapshot(e2e::GameDir());
    const ChildResult first = Dump({});
    ASSERT_TRUE(first.Exited(0)) << first.Describe();
    // Kept now, because the second run uses the same user folder and may write this file again.
    const std::string afterFirst = UserFile("assets/Options.txt");
    // The indent and the newline are part of the search, so the whole value is matched: 0 and not
    // a longer number.
    EXPECT_NE(afterFirst.find("  RUNNING_FIRST_TIME 0\n"), std::string::npos) << afterFirst;
    const ChildResult second = Dump({});
    ASSERT_TRUE(second.Exited(0)) << second.Describe();
    EXPECT_EQ(UserFile("assets/Options.txt"), afterFirst);
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(Snapshot(e2e::GameDir()), before);
    const std::string installed = e2e::ReadFile(e2e::GameDir() + "/" + DEMO_OPTIONS_FILE);
    EXPECT_NE(installed.find("  RUNNING_FIRST_TIME 1\n"), std::string::npos) << "the installed copy keeps its flag";
}

TEST_F(DbDumpTest, OptionsAndAnotherOptionsFile)
{
    // Sets just two options, on one line; the checks below expect every value to be printed and
    // the file to be saved back in full, one option to a line.
    m_User.Write("assets/Mine.txt", std::string("OPTIONS LAPS 5 CAR \"DemoCar\" END\n"));
    const ChildResult r = Dump({"--options", "--options-file", "Mine.txt"});
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::vector<std::string> options = Starting(Lines(r.out), "option ");
    EXPECT_EQ(int32_t(options.size()), GameOptions::VALUE_LINE_COUNT);
    EXPECT_EQ(Starting(options, "option LAPS "), (std::vector<std::string>{"option LAPS 5"}));
    EXPECT_EQ(Starting(options, "option CAR "), (std::vector<std::string>{"option CAR \"DemoCar\""}));
    const std::string saved = UserFile("assets/Mine.txt");
    EXPECT_NE(saved.find("  LAPS 5\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("  USE_TIMER 1\n"), std::string::npos) << "written whole at exit: " << saved;
    // Naming another file moves the saving there too: no default options file appears beside it.
    EXPECT_EQ(UserFile("assets/Options.txt"), "<missing>");

    // An option without its value is a usage error, code 2; a well-formed name with no file behind
    // it fails with code 1 and is named on standard error.
    const ChildResult usage = Dump({"--options-file"});
    EXPECT_TRUE(usage.Exited(2)) << usage.Describe();
    const ChildResult missing = Dump({"--options-file", "Nowhere.txt"});
    EXPECT_TRUE(missing.Exited(1)) << missing.Describe();
    EXPECT_NE(missing.err.find("Nowhere.txt"), std::string::npos) << missing.err;
}
