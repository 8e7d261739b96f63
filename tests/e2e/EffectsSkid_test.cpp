// The game's own run with its level's emitters: the demo race driven off the line and thrown into a
// hand-brake skid, the families' live counts printed at the last frame.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
ChildResult RunGame(const std::string& userDir, const std::vector<std::string>& arguments)
{
    ChildOptions options;
    options.environment = {{"SDL_VIDEODRIVER", "offscreen"},
                           {"ALSOFT_DRIVERS", "null"},
                           {"BKN_GAME_DIR", e2e::GameDir()},
                           {"BKN_USER_DIR", userDir},
                           {"LSAN_OPTIONS", e2e::DrawingChildLeakOptions()}};
    options.timeoutSeconds = 300.0;
    return RunChild(e2e::GamePath(), arguments, options);
}

const char* const kFamilies[] = {"smoke",      "smoke2",    "splash",      "bubbles",    "flames",
                                 "fire",       "sparks",    "debris",      "projectiles", "misc",
                                 "tyremarks",  "sparkles",  "explosions",  "effects",     "steam",
                                 "spills",     "shards",    "bloodparts",  "splatterchunks", "bloodychunks",
                                 "respawn"};

// The families' counts of the run's "effects: game" lines, which must name each family once, in
// order.
std::map<std::string, int> GameCounts(const std::string& out)
{
    const std::vector<std::string> lines = OutputLines(out, "effects: game ");
    std::map<std::string, int> counts;
    EXPECT_EQ(lines.size(), std::size(kFamilies)) << out;
    for (size_t i = 0; i < lines.size() && i < std::size(kFamilies); ++i)
    {
        std::istringstream in(lines[i].substr(std::string("effects: game ").size()));
        std::string family;
        in >> family;
        EXPECT_EQ(family, kFamilies[i]) << lines[i];
        const auto f = LineFields(lines[i]);
        if (f.count("live") == 1)
            counts[family] = std::stoi(f.at("live"));
        else
            ADD_FAILURE() << "no count: " << lines[i];
    }
    return counts;
}
}  // namespace

// The same drive with and without the skid: the exhausts smoke in both; locking the rear wheels at
// speed makes the tyres smoke as well and lays their marks.
TEST(EffectsSkid, TheHandBrakeSkidAddsTyreSmokeToTheExhausts)
{
    // Both scripts go to the user folder: the command line would split a path with a hyphen in it.
    const std::string script = std::string(BKN_E2E_DATA_DIR) + "/effects_skid.txt";
    const std::string skid = e2e::ReadFile(script);
    ASSERT_NE(skid.find("11.0100 down 57"), std::string::npos) << "the skid's lines moved: " << script;
    const std::string throttleOnly = skid.substr(0, skid.find("11.0100 down 203"));

    const struct
    {
        const char* name;
        bool skid;
    } runs[] = {{"throttle only", false}, {"skid", true}};
    std::map<std::string, int> counts[2];
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(runs[i].name);
        TempDir user("effects_skid");
        // Nobody looks at the frames: the run is drawn in a small window.
        ASSERT_NO_FATAL_FAILURE(e2e::MakeSmallWindowProfile(user));
        user.Write("keys.txt", runs[i].skid ? skid : throttleOnly);
        const ChildResult r =
            RunGame(user.Path(), {"-fs", "0.04", "-fr", "300", "-sd", "1", "-ri", "0", "-is", user / "keys.txt"});
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        ASSERT_EQ(OutputLines(r.out, "bkn2000: level frames=").size(), 1u) << "the run ends in the race: " << r.out;
        counts[i] = GameCounts(r.out);
        EXPECT_GT(counts[i]["smoke"], 0) << r.out;
    }
    EXPECT_GT(counts[1]["smoke"], counts[0]["smoke"]) << "the skid's tyre smoke";
    EXPECT_GT(counts[1]["tyremarks"], 0) << "the skid's marks";
    EXPECT_GT(counts[1]["tyremarks"], counts[0]["tyremarks"]) << "the skid's marks";
}
