// The console and the placement editors in the game itself, headless on the fixed step: the console's
// replies to a line of commands each, the text adventure's first step, and a bin and a pedestrian
// placed and saved by the two editors; a second run in the same user folder loads both files, each
// with one more than the first run had.
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

std::string Count(const std::string& text, const std::string& prefix, const std::string& key)
{
    const std::vector<std::string> lines = OutputLines(text, prefix);
    if (lines.size() != 1)
        return "";
    return LineFields(lines[0])[key];
}

// The console's printed lines, without their "console: " prefix.
std::vector<std::string> ConsoleLines(const std::string& log)
{
    std::vector<std::string> out;
    for (const std::string& line : OutputLines(log, "console: "))
        out.push_back(line.substr(9));
    return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& what)
{
    for (const std::string& line : lines)
        if (line.find(what) != std::string::npos)
            return true;
    return false;
}

TEST(ConsoleEditors, TheConsoleAnswersAndTheEditorsSaveWhatTheNextRunLoads)
{
    TempDir user{"console_editors"};
    MakeSmallWindowProfile(user);
    const ChildResult first = RunChild(GamePath(),
                                       {"-fixedStep", "0.0333333", "-frames", "1200", "-seed", "1", "-raceIndex", "0",
                                        "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/console_editors.txt"},
                                       GameRunOptions(user.Path(), 600.0));
    ASSERT_TRUE(first.Exited(0)) << first.Describe();
    const std::string log = ReadFile(user.Path() + "/dbg.txt");
    const std::vector<std::string> console = ConsoleLines(log);
    for (const char* reply :
         {"Version: 1.159", "Country: UK", "Would you like to play a game?", "Player awarded 10000 credits",
          "You are Invincible!!!", "FOG_SKY_NEAR   150.00", "FOG_TRACK_DIST   0.24", "Shitters Disabled.", "No AI Cars.",
          "Track not found.", "Current detail level is 8", "Welcome to", ">go north", "End Adventure"})
        EXPECT_TRUE(Has(console, reply)) << reply << "\n" << log;
    // difficulty replies nothing: the next line is the next command.
    for (size_t i = 0; i + 1 < console.size(); ++i)
        if (console[i] == "> difficulty 3")
            EXPECT_EQ(console[i + 1], "> debugswitch 9");
    bool listed = false;
    for (const std::string& line : console)
        listed = listed || (line.rfind("Tracks Available: ", 0) == 0 && line.find("<DemoMainRoad>") != std::string::npos);
    EXPECT_TRUE(listed) << log;

    const std::vector<std::string> saved = OutputLines(log, "editor: saved ");
    ASSERT_EQ(saved.size(), 2u) << log;
    EXPECT_NE(saved[0].find("DemoCity_objects.txt\" n=14"), std::string::npos) << saved[0];
    EXPECT_NE(saved[1].find("Level Peds\\DemoCity_Peds.txt\" n=41"), std::string::npos) << saved[1];
    // The bin stands where Home put it: 8 ahead of the car at the start (36, -12), facing -z.
    const std::string objects = ReadFile(user.Path() + "/assets/tracks/democity/DemoCity_objects.txt");
    const std::regex bin(R"re("DemoBin" (\S+) (\S+) (\S+) .*)re");
    bool ahead = false;
    for (const std::string& line : OutputLines(objects, "\"DemoBin\""))
    {
        std::smatch m;
        if (std::regex_match(line, m, bin))
            ahead = ahead || (std::fabs(std::stod(m[1]) - 36.0) < 0.5 && std::fabs(std::stod(m[3]) + 20.0) < 0.5);
    }
    EXPECT_TRUE(ahead) << objects;

    const std::string placed = Count(first.out, "level-objects: ", "placed");
    const std::string peds = Count(log, "peds: loaded ", "n");
    ASSERT_FALSE(placed.empty()) << first.out;
    ASSERT_FALSE(peds.empty()) << log;

    TempDir script{"console_editors_enter"};
    const std::string enter = script.Path() + "/enter.txt";
    {
        std::ofstream out(enter);
        out << "0.5 down 28\n0.6 up 28\n";
    }
    const ChildResult second = RunChild(GamePath(),
                                        {"-fixedStep", "0.0333333", "-frames", "60", "-seed", "1", "-raceIndex", "0",
                                         "-inputScript", enter},
                                        GameRunOptions(user.Path(), 300.0));
    ASSERT_TRUE(second.Exited(0)) << second.Describe();
    const std::string log2 = ReadFile(user.Path() + "/dbg.txt");
    EXPECT_EQ(Count(second.out, "level-objects: ", "placed"), std::to_string(std::stoi(placed) + 1)) << second.out;
    EXPECT_EQ(Count(log2, "peds: loaded ", "n"), std::to_string(std::stoi(peds) + 1)) << log2;
}
}  // namespace
