// The launcher's Options sheet and the level test set, run by the program on scripted dialogs: the
// replay page's choices reach "BKN2000.rpl", the US content lock sets the zombie pedestrians, and
// the test set plays its two races a minute apart before it reports success.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

std::string Data(const char* name)
{
    return std::string(BKN_E2E_DATA_DIR) + "/" + name;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every step of the script was taken and none is left over.
void ExpectScriptPlayed(const std::string& log)
{
    EXPECT_EQ(log.find("dialog-script: refused"), std::string::npos) << log;
    EXPECT_NE(log.find("dialog-script: 0 steps left\n"), std::string::npos) << log;
}

void SetCountry(const TempDir& user, int country)
{
    const std::string path = user / "assets/Options.txt";
    std::string text = ReadFile(path);
    const size_t at = text.find("COUNTRY ");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find('\n', at);
    text.replace(at, end - at, "COUNTRY " + std::to_string(country));
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OptionsSheetRun, TheReplayPageWritesItsChoicesAndTheLockPageSetsZombies)
{
    TempDir user("options_sheet");
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));

    const ChildResult r = RunChild(GamePath(), {"-setup", "-dialogScript", Data("options_sheet.txt")},
                                   GameRunOptions(user.Path(), 120.0));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = ReadFile(user / "dbg.txt");
    ExpectScriptPlayed(log);
    EXPECT_NE(log.find("options: sheet ended with 1\n"), std::string::npos) << log;
    // The folder empty, full frames of 16 bits at quality 10000, 15 frames a second, 640 x 480, no state.
    EXPECT_EQ(Lines(ReadFile(user / "BKN2000.rpl")),
              (std::vector<std::string>{"*", "20424944", "16", "10000", "3", "4", "0"}));
    EXPECT_NE(ReadFile(user / "assets/Options.txt").find("PED_TYPE \"Human\""), std::string::npos);

    // With the US country the sheet has its fourth page: the empty password opens the pedestrian
    // buttons, and the zombies are saved with the options.
    ASSERT_NO_FATAL_FAILURE(SetCountry(user, 6));
    const ChildResult lock = RunChild(GamePath(), {"-setup", "-dialogScript", Data("options_lock.txt")},
                                      GameRunOptions(user.Path(), 120.0));
    ASSERT_TRUE(lock.Exited(0)) << lock.Describe();
    ExpectScriptPlayed(ReadFile(user / "dbg.txt"));
    EXPECT_NE(ReadFile(user / "assets/Options.txt").find("PED_TYPE \"Zombie\""), std::string::npos)
        << ReadFile(user / "assets/Options.txt");
}

// Under X the launcher's Options, the sheet's OK and the launcher's Close are clicked for real. The
// display profile of this display is made first by a run whose set-up dialog is scripted (and whose
// profiling question CI answers).
constexpr const char* kClickOptionsOkClose = R"sh(game="$1"
user="$2"
# win TITLE WIDTH: the shown window of that title and width (the loading notice shares the launcher's)
win() {
  n=0
  while [ $n -lt 300 ]; do
    for w in $(xwininfo -root -tree | grep -F "\"$1\": (" | awk '{print $1}'); do
      if xwininfo -id "$w" | grep -q IsViewable && { [ -z "$2" ] || xwininfo -id "$w" | grep -q "Width: $2\$"; }; then
        echo "$w"; return 0
      fi
    done
    sleep 0.1; n=$((n + 1))
  done
  return 1
}
# clickat WINDOW X Y: the pointer there, then the button held long enough for a slow frame
clickat() { xdotool mousemove --window "$1" "$2" "$3"; sleep 0.3; xdotool mousedown 1; sleep 0.2; xdotool mouseup 1; sleep 0.3; }
printf 'click 1132\n' > "$user/play.txt"
CI=1 "$game" -fs 0.02 -fr 1 -dls "$user/play.txt" > "$user/first_out.txt" 2>&1 || { echo "no profile"; exit 11; }
"$game" -setup > "$user/out.txt" 2>&1 &
pid=$!
launcher=$(win "BKN 2000" 320) || { echo "no launcher"; kill $pid; exit 12; }
clickat "$launcher" 265 142
sheet=$(win "BKN 2000 Options") || { echo "no sheet"; kill $pid; exit 13; }
sleep 0.5
w=$(xwininfo -id "$sheet" | awk '/Width/{print $2}')
h=$(xwininfo -id "$sheet" | awk '/Height/{print $2}')
clickat "$sheet" $((w - 140)) $((h - 20))
launcher=$(win "BKN 2000" 320) || { echo "no launcher after the sheet"; kill $pid; exit 14; }
clickat "$launcher" 265 202
n=0
while [ $n -lt 300 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
kill -0 $pid 2>/dev/null && { echo "Close did not end the program"; kill $pid; exit 15; }
wait $pid
)sh";

TEST(OptionsSheetWindow, OptionsOkAndCloseClickedForReal)
{
    const std::string missing = MissingWindowTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("options_window");
    const ChildResult r = RunScriptUnderX(user.Path(), kClickOptionsOkClose, GamePath(), kWindowScreen, 120.0);
    ASSERT_TRUE(r.Exited(0)) << r.Describe() << user.Read("dbg.txt");
    EXPECT_NE(user.Read("dbg.txt").find("options: sheet ended with 1\n"), std::string::npos) << user.Read("dbg.txt");
    // Nothing chosen: the page's defaults.
    EXPECT_EQ(Lines(ReadFile(user / "BKN2000.rpl")),
              (std::vector<std::string>{"*", "20424944", "24", "10000", "3", "2", "0"}));
}

TEST(OptionsSheetRun, TheTestSetPlaysEachRaceAMinuteThenReportsSuccess)
{
    TempDir user("test_set");
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
    // Each frame is two of the world's steps, the longest frame the level takes whole: the first race
    // is in play at frame 2 and the second at frame 754, so that the second minute is over at frame
    // 1504; the run ends two seconds after.
    const ChildResult r = RunChild(GamePath(),
                                   {"-setup", "-testSet", "-dialogScript", Data("test_set.txt"), "-fixedStep", "0.08",
                                    "-frames", "1530"},
                                   GameRunOptions(user.Path(), 400.0));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = ReadFile(user / "dbg.txt");
    ExpectScriptPlayed(log);
    // DemoMainRoad is the database's first race, DemoCity its eighth.
    ASSERT_TRUE(InOrder(log, {"test-set: race 0 in play at ", "test-set: race 7 in play at ",
                              "All levels tested ok.\n"}))
        << log;
    double first = 0, second = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find("test-set: race 0"), "test-set: race 0 in play at %lf", &first), 1);
    ASSERT_EQ(std::sscanf(log.c_str() + log.find("test-set: race 7"), "test-set: race 7 in play at %lf", &second), 1);
    // The second race opens a minute (and its load) after the first was in play.
    EXPECT_GT(second - first, 60.0);
    EXPECT_LT(second - first, 65.0);
    EXPECT_EQ(log.find("All levels tested ok."), log.rfind("All levels tested ok."));
}
} // namespace
