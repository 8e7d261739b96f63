// The career simulation run as its own process on the built game folder: a new career wins races,
// a second run continues the autosave, every save reloads field for field, and a run killed while
// it replaces a file of the user folder leaves the old file whole.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <csignal>

#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
std::string LastLine(const std::string& out)
{
    std::string text = out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

ChildResult RunCareerSim(const std::string& user, const std::vector<std::string>& arguments)
{
    return e2e::RunGameTool(BKN_E2E_CAREER_SIM, user, arguments);
}

// The files a career keeps in the user folder.
const char* const kKept[] = {"Save/Bkn2000A.sve", "218UCI2.dat", "218UCI.dat"};

std::map<std::string, std::string> Snapshot(const std::string& user)
{
    std::map<std::string, std::string> files;
    for (const char* name : kKept)
        files[name] = e2e::ReadFile(user + "/" + name);
    return files;
}
}  // namespace

TEST(CareerSimTest, NewCareerWinsThenContinuesAndReloadsIdentically)
{
    TempDir user("bkn_e2e_career_sim");
    const ChildResult first = RunCareerSim(user.Path(), {"--races", "2"});
    ASSERT_TRUE(first.Exited(0)) << first.Describe();
    EXPECT_NE(first.out.find("career_sim: new career\n"), std::string::npos) << first.out;
    const std::string last = LastLine(first.out);
    EXPECT_EQ(last.rfind("career_sim: won 2 races, credits ", 0), 0u) << first.out;
    EXPECT_NE(last.find(" reload identical"), std::string::npos) << first.out;
    for (const char* name : kKept)
        EXPECT_FALSE(e2e::ReadFile(user.Path() + "/" + name).empty()) << name;

    const ChildResult second = RunCareerSim(user.Path(), {"--races", "1"});
    ASSERT_TRUE(second.Exited(0)) << second.Describe();
    EXPECT_NE(second.out.find("career_sim: continued, 2 races won\n"), std::string::npos) << second.out;
    EXPECT_EQ(LastLine(second.out).rfind("career_sim: won 3 races, ", 0), 0u) << second.out;
}

// Killed after the new contents are written and before they replace the old file: the file being
// replaced stays byte for byte as it was (files written earlier in the run may have moved on), and
// the next run continues the career from what is on disk.
TEST(CareerSimTest, KilledWhileReplacingAFileLeavesTheOldOneWhole)
{
    TempDir user("bkn_e2e_career_sim");
    const ChildResult setup = RunCareerSim(user.Path(), {"--races", "1"});
    ASSERT_TRUE(setup.Exited(0)) << setup.Describe();

    // The option's file name, and the file as the user folder holds it; an empty name is the run's
    // first write, the unlocked-races file as the first race is won.
    const std::pair<std::string, std::string> cases[] = {
        {"Bkn2000A.sve", "Save/Bkn2000A.sve"}, {"218UCI2.dat", "218UCI2.dat"}, {"218UCI.dat", "218UCI.dat"}, {"", "218UCI.dat"}};
    for (const auto& [option, file] : cases)
    {
        SCOPED_TRACE(option.empty() ? "first write" : option);
        const auto before = Snapshot(user.Path());
        const std::string flag = option.empty() ? "--crash-before-rename" : "--crash-before-rename=" + option;
        const ChildResult crashed = RunCareerSim(user.Path(), {"--races", "1", flag});
        EXPECT_EQ(crashed.signal, SIGKILL) << crashed.Describe();
        EXPECT_NE(crashed.out.find("career_sim: killed before renaming"), std::string::npos) << crashed.out;
        EXPECT_EQ(e2e::ReadFile(user.Path() + "/" + file), before.at(file));

        const ChildResult after = RunCareerSim(user.Path(), {"--races", "0"});
        ASSERT_TRUE(after.Exited(0)) << after.Describe();
        EXPECT_NE(after.out.find("career_sim: continued, "), std::string::npos) << after.out;
        EXPECT_NE(LastLine(after.out).find(" reload identical"), std::string::npos) << after.out;
    }
}

TEST(CareerSimTest, RefusesABadCommandLine)
{
    TempDir user("bkn_e2e_career_sim");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--races"}, {"--races", "-1"}, {"--races", "65"}, {"--races", "x"}, {"--bogus"}})
    {
        const ChildResult r = RunCareerSim(user.Path(), args);
        EXPECT_TRUE(r.Exited(2)) << r.Describe();
        EXPECT_NE(r.err.find("usage: career_sim"), std::string::npos) << r.err;
    }
}
