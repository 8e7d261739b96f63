// The game itself driving its demo race headless: the picture of frame 90 at 640 x 480 against the
// stored reference of the renderer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/ProfileScreens.h"
#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
// After a change meant to alter the picture (the frame, the demo level, the car), the references
// are made again with the game itself: the two runs of RunRace below, "-sh" naming
// tests/e2e/reference/race_frame90_<gl|soft>_640x480.tga (a failing run keeps its picture in the
// build folder as race_<gl|soft>.actual.tga), and looked at before they are kept.

constexpr int32_t kChannelThreshold = 24;
constexpr double kMaxMeanDifference = 0.5;
constexpr double kMaxShareOff = 0.002;

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

ChildResult RunGame(const std::string& userDir, const std::vector<std::string>& arguments)
{
    ChildOptions options;
    options.environment = {{"SDL_VIDEODRIVER", "offscreen"},
                           {"ALSOFT_DRIVERS", "null"},
                           {"BKN_GAME_DIR", e2e::GameDir()},
                           {"BKN_USER_DIR", userDir},
                           {"LSAN_OPTIONS", e2e::DrawingChildLeakOptions()}};
    options.timeoutSeconds = 240.0;
    return RunChild(e2e::GamePath(), arguments, options);
}

// Enter at the menu starts the demo race; the run ends after 90 frames of 0.02 s, its last one
// written to shot.
ChildResult RunRace(TempDir& user, int32_t api, const std::string& shot)
{
    user.Write("keys.txt", std::string("0.1 down 28\n0.2 up 28\n"));
    const std::string apiText = std::to_string(api);
    // A first short run makes the display profile for the renderer; it then shows 640 x 480.
    const ChildResult first = RunGame(user.Path(), {"-fs", "0.02", "-fr", "1", "-ra", apiText});
    EXPECT_TRUE(first.Exited(0)) << first.Describe();
    EXPECT_GE(RewriteProfileScreens(user / "BKN2000.gfx", {640, 480, false}), 1);
    return RunGame(user.Path(), {"-fs", "0.02", "-fr", "90", "-sd", "1", "-ra", apiText, "-is", user / "keys.txt",
                                 "-sh", shot});
}

// A screenshot as RGBA: the software renderer writes 24-bit Targa files, which the game's reader does
// not take; their pixels are widened to 32 bits first.
TImage ReadShot(const std::string& path)
{
    std::string bytes = e2e::ReadFile(path);
    if (bytes.size() >= 18 && bytes[2] == 2 && bytes[16] == 24)
    {
        const size_t w = uint8_t(bytes[12]) | size_t(uint8_t(bytes[13])) << 8;
        const size_t h = uint8_t(bytes[14]) | size_t(uint8_t(bytes[15])) << 8;
        const size_t start = 18 + uint8_t(bytes[0]);
        if (bytes.size() < start + 3 * w * h)
            return TImage();
        std::string wide = bytes.substr(0, 18);
        wide[0] = 0;
        wide[16] = 32;
        for (size_t i = 0; i < w * h; ++i)
            wide += bytes.substr(start + 3 * i, 3) + '\xFF';
        bytes = wide;
    }
    return bytes.empty() ? TImage() : tga_Parse(TBuffer(bytes.data(), int32_t(bytes.size())));
}

void ExpectMatchesReference(const std::string& shotPath, const char* referenceName, const std::string& caseName)
{
    const TImage reference = ReadShot(e2e::ReferenceDir() + "/" + referenceName);
    ASSERT_FALSE(reference.IsEmpty()) << "the reference picture " << referenceName << " cannot be read";
    const TImage shot = ReadShot(shotPath);
    ASSERT_FALSE(shot.IsEmpty()) << "no screenshot at " << shotPath;
    EXPECT_EQ(shot.m_Width, 640);
    EXPECT_EQ(shot.m_Height, 480);
    const e2e::ImageDifference d = e2e::CompareImages(shot, reference, kChannelThreshold);
    ASSERT_TRUE(d.comparable) << "screenshot " << shot.m_Width << " x " << shot.m_Height << ", reference "
                              << reference.m_Width << " x " << reference.m_Height;
    const bool matches = d.meanChannel <= kMaxMeanDifference && d.pixelsOff <= int32_t(d.pixels * kMaxShareOff);
    if (!matches)
    {
        const std::string kept = std::string(BKN_E2E_OUTPUT_DIR) + "/" + caseName + ".actual.tga";
        std::error_code ec;
        std::filesystem::copy_file(shotPath, kept, std::filesystem::copy_options::overwrite_existing, ec);
        ADD_FAILURE() << "the screenshot differs from " << referenceName << ": " << d.Describe() << " (kept as "
                      << kept << ")";
    }
}
}  // namespace

TEST(GameRaceScreenshot, FrameNinetyOfTheDemoRaceOnEachRenderer)
{
    const struct
    {
        int32_t api;
        const char* reference;
        const char* name;
    } cases[] = {
        {0, "race_frame90_gl_640x480.tga", "race_gl"},
        {1, "race_frame90_soft_640x480.tga", "race_soft"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir user("bkn_e2e");
        const ChildResult r = RunRace(user, c.api, user / "shot.tga");
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_TRUE(Contains(r.out, "bkn2000: level frames=")) << "the run ends in the race: " << r.out;
        const std::string log = user.Read("dbg.txt");
        EXPECT_TRUE(Contains(log, "Loading Race/Mission..<assets\\tracks\\")) << log;
        EXPECT_FALSE(Contains(log, "s_pCurrentCam is zero")) << log;
        ExpectMatchesReference(user / "shot.tga", c.reference, c.name);
    }
}
