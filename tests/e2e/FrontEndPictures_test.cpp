// The front end's pictures end to end: the game on the fixed step at 640 x 480, its start menu and its
// free-driving hub (group A's race listed and selected, the garage car turning over the drawing) on
// both renderers, against stored references.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

// After a change meant to alter these pictures, the references are made again with the game itself,
// the runs of FrontEndPictures below with "-sh" naming
// tests/e2e/reference/front_end_<start|hub>_<gl|soft>_640x480.tga (a failing run keeps its picture in
// the build folder as front_end_<start|hub>_<gl|soft>.actual.tga), and looked at before they are kept.

// The game on the fixed step of 1/30 s, with the renderer's display profile made first and set to
// 640 x 480; `more` follows the common switches.
ChildResult RunFrontEnd(TempDir& user, int32_t api, const std::vector<std::string>& more)
{
    MakePictureProfile(user, api);
    std::vector<std::string> arguments = {"-fixedStep", "0.0333333", "-seed", "1", "-ra", std::to_string(api)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunChild(GamePath(), arguments, GameRunOptions(user.Path()));
}

// The last line of the output that starts with `start`, without its line end; empty when none does.
std::string LastLine(const std::string& out, const std::string& start)
{
    const size_t at = out.rfind(start);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

struct PictureCase
{
    int32_t api;
    int32_t frames;
    const char* script;  // of tests/e2e/data; null for none
    const char* screen;  // the line of the screen shown
    const char* title;   // the line of the title shown
    const char* name;    // of the reference picture, <name>_640x480.tga
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrontEndPictures : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P(FrontEndPictures, TheScreenMatchesItsReference)
{
    const PictureCase& c = GetParam();
    TempDir user("front_end_picture");
    std::vector<std::string> more = {"-frames", std::to_string(c.frames), "-sh", user / "shot.tga"};
    if (c.script != nullptr)
        more.insert(more.end(), {"-inputScript", std::string(BKN_E2E_DATA_DIR) + "/" + c.script});
    const ChildResult r = RunFrontEnd(user, c.api, more);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(LastLine(r.out, "frontend: screen "), c.screen) << r.out;
    EXPECT_EQ(LastLine(r.out, "frontend: title "), c.title) << r.out;
    ExpectMatchesReference(user / "shot.tga", (std::string(c.name) + "_640x480.tga").c_str(), c.name);
}

// The start menu is up and still by frame 300 on either renderer (the software renderer's doors are
// the slower). Free driving is pressed at 9 s; by frame 420 the hub is up and only its car moves, on
// the fixed step to the same angle in every run.
constexpr const char* kHub = "front_end_pictures_hub.txt";
constexpr const char* kStartTitle = "frontend: title \"Main menu\"";
constexpr const char* kHubTitle = "frontend: title \"Free driving\"";

INSTANTIATE_TEST_SUITE_P(
    StartMenuAndHubOnEachRenderer, FrontEndPictures,
    ::testing::Values(PictureCase{0, 300, nullptr, "frontend: screen 1", kStartTitle, "front_end_start_gl"},
                      PictureCase{1, 300, nullptr, "frontend: screen 1", kStartTitle, "front_end_start_soft"},
                      PictureCase{0, 420, kHub, "frontend: screen 10", kHubTitle, "front_end_hub_gl"},
                      PictureCase{1, 420, kHub, "frontend: screen 10", kHubTitle, "front_end_hub_soft"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });
}  // namespace
