// The viewer's spline editor on the demo block's path: the menu walked with the editor's four keys
// through the scripted input back end, a control point moved and saved to the user folder, and the
// next run's path reading the moved point back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoCity.h"

namespace
{
// The editor's keys as the game binds them.
constexpr const char* kFinish = "207";    // END
constexpr const char* kPrevious = "201";  // PAGE UP
constexpr const char* kNext = "209";      // PAGE DOWN
constexpr const char* kSelect = "199";    // HOME

struct PointLine
{
    bool found = false;
    double x = 0, y = 0, z = 0;
    int state = -1;
};

// The first line "splines: <path> sequences=N point=..." and the last "splines: <path> point=... state=S".
void ReadLines(const std::string& out, PointLine& start, PointLine& end)
{
    const std::string head = std::string("splines: ") + DEMO_PATH_MODEL + " ";
    for (const std::string& text : OutputLines(out, head))
    {
        const char* rest = text.c_str() + head.size();
        int sequences = 0;
        PointLine p;
        if (std::sscanf(rest, "sequences=%d point=%lf %lf %lf", &sequences, &p.x, &p.y, &p.z) == 4 && !start.found)
        {
            p.found = true;
            start = p;
        }
        else if (std::sscanf(rest, "point=%lf %lf %lf state=%d", &p.x, &p.y, &p.z, &p.state) == 4)
        {
            p.found = true;
            end = p;
        }
    }
}

// One press of a key: held for 2 frames of the fixed clock from t.
std::vector<std::string> Press(const char* key, double t)
{
    char span[64];
    std::snprintf(span, sizeof(span), "%s:%.3f-%.3f", key, t, t + 0.05);
    return {"--hold", span};
}

ChildResult Edit(const std::string& userDir, const std::vector<std::vector<std::string>>& keys, int frames)
{
    std::vector<std::string> arguments = {"--edit-splines", "--frames", std::to_string(frames), "--size", "320x240",
                                          "--windowed", "--no-text"};
    for (const std::vector<std::string>& k : keys)
        arguments.insert(arguments.end(), k.begin(), k.end());
    return e2e::RunHieview(userDir, arguments);
}
}  // namespace

TEST(HieviewSplines, AMovedPointIsSavedUnderTheUserFolderAndReadBackByTheNextRun)
{
    TempDir user("bkn_e2e_splines");
    // Next five times from the title to "-Move Vertice", select it, hold next for half a second on the
    // x axis (8 units a second, downwards), finish, next to "-Save Spline", select it, select to save.
    std::vector<std::vector<std::string>> keys;
    for (int i = 0; i < 5; ++i)
        keys.push_back(Press(kNext, 0.1 + 0.1 * i));
    keys.push_back(Press(kSelect, 0.6));
    keys.push_back({"--hold", std::string(kNext) + ":0.7-1.2"});
    keys.push_back(Press(kFinish, 1.3));
    keys.push_back(Press(kNext, 1.4));
    keys.push_back(Press(kSelect, 1.5));
    keys.push_back(Press(kSelect, 1.6));
    const ChildResult run = Edit(user.Path(), keys, 60);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    PointLine before, after;
    ReadLines(run.out, before, after);
    ASSERT_TRUE(before.found && after.found) << run.out;
    EXPECT_NEAR(after.x, before.x - 4.0, 1e-3) << run.out;
    EXPECT_NEAR(after.y, before.y, 1e-6);
    EXPECT_NEAR(after.z, before.z, 1e-6);
    EXPECT_EQ(after.state, 0) << "back in the menu after saving";

    // The point file: 12 bytes a point, the first point first; the game folder is left alone.
    const std::string stem(DEMO_PATH_MODEL, std::strchr(DEMO_PATH_MODEL, '.'));
    const std::string file = user.Path() + "/assets/modifiedsplines/" + stem + ".bin";
    const std::string bytes = e2e::ReadFile(file);
    ASSERT_GE(bytes.size(), 12u) << file;
    EXPECT_EQ(bytes.size() % 12, 0u);
    float first[3];
    std::memcpy(first, bytes.data(), sizeof(first));
    EXPECT_NEAR(first[0], after.x, 1e-3);
    EXPECT_FALSE(std::filesystem::exists(e2e::GameDir() + "/assets/modifiedsplines"));

    // The next run's path starts from the saved point.
    const ChildResult again = Edit(user.Path(), {}, 2);
    ASSERT_TRUE(again.Exited(0)) << again.Describe();
    PointLine reloaded, unchanged;
    ReadLines(again.out, reloaded, unchanged);
    ASSERT_TRUE(reloaded.found) << again.out;
    EXPECT_NEAR(reloaded.x, after.x, 1e-3) << again.out;
}

TEST(HieviewSplines, WithoutASaveNothingIsWritten)
{
    TempDir user("bkn_e2e_splines_nosave");
    // The same move, but "-Save Spline" is never chosen: previous from the title wraps to "-Set Speed".
    std::vector<std::vector<std::string>> keys;
    for (int i = 0; i < 5; ++i)
        keys.push_back(Press(kNext, 0.1 + 0.1 * i));
    keys.push_back(Press(kSelect, 0.6));
    keys.push_back({"--hold", std::string(kPrevious) + ":0.7-1.2"});
    keys.push_back(Press(kFinish, 1.3));
    const ChildResult run = Edit(user.Path(), keys, 50);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    PointLine before, after;
    ReadLines(run.out, before, after);
    ASSERT_TRUE(before.found && after.found) << run.out;
    EXPECT_NEAR(after.x, before.x + 4.0, 1e-3) << "previous moves up the axis";
    EXPECT_FALSE(std::filesystem::exists(user.Path() + "/assets/modifiedsplines"));
}

TEST(HieviewSplines, TheEditorGoesWithoutTheOtherWorlds)
{
    TempDir user("bkn_e2e_splines_usage");
    const std::vector<std::vector<std::string>> refused = {
        {"--edit-splines", "--drive", "--frames", "1"},
        {"--edit-splines", "--crates", "--frames", "1"},
        {"--edit-splines", "--car", "throttle", "--frames", "1"},
        {"--edit-splines", "--frames", "1", "--hold-axis", "J0:X=1:0-1"},
        {"--edit-splines", "--hold", "199:0-1"},
    };
    for (const std::vector<std::string>& arguments : refused)
    {
        const ChildResult run = e2e::RunHieview(user.Path(), arguments);
        EXPECT_TRUE(run.Exited(2)) << arguments[1] << ": " << run.Describe();
    }
}
