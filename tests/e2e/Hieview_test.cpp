// The viewer run as a player runs it, headless: the picture it leaves after a fixed number of frames,
// the display profile it keeps in the user folder, and the command lines it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
// After a change meant to alter the picture, the reference is made again with the viewer itself
// (SDL_VIDEODRIVER=offscreen, an empty BKN_USER_DIR, the arguments below and
// --screenshot tests/e2e/reference/democity_320x240.tga) and looked at before it is kept.
constexpr const char* kReference = "democity_320x240.tga";
std::vector<std::string> ShotArguments(const std::string& shot)
{
    return {"--frames", "30", "--size", "320x240", "--windowed", "--screenshot", shot};
}

// The rasteriser gives the same pixels run after run; the tolerance only covers another CPU or
// driver build rounding an edge differently.
constexpr int32_t kChannelThreshold = 24;
constexpr double kMaxMeanDifference = 0.5;
constexpr double kMaxShareOff = 0.002;

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Compares a screenshot with the stored reference; a picture that does not match is kept in the
// build folder, named after the case, so that it can be looked at.
void ExpectMatchesReference(const std::string& shotPath, const std::string& caseName)
{
    const TImage reference = e2e::ReadTarga(e2e::ReferenceDir() + "/" + kReference);
    ASSERT_FALSE(reference.IsEmpty()) << "the reference picture " << kReference << " cannot be read";
    const TImage shot = e2e::ReadTarga(shotPath);
    ASSERT_FALSE(shot.IsEmpty()) << "no screenshot at " << shotPath;
    const e2e::ImageDifference d = e2e::CompareImages(shot, reference, kChannelThreshold);
    ASSERT_TRUE(d.comparable) << "screenshot " << shot.m_Width << " x " << shot.m_Height << ", reference "
                              << reference.m_Width << " x " << reference.m_Height;
    const bool matches = d.meanChannel <= kMaxMeanDifference && d.pixelsOff <= int32_t(d.pixels * kMaxShareOff);
    if (!matches)
    {
        const std::string kept = std::string(BKN_E2E_OUTPUT_DIR) + "/" + caseName + ".actual.tga";
        std::error_code ec;
        std::filesystem::copy_file(shotPath, kept, std::filesystem::copy_options::overwrite_existing, ec);
        ADD_FAILURE() << "the screenshot differs from " << kReference << ": " << d.Describe() << " (kept as " << kept
                      << ")";
    }
}
}  // namespace

TEST(HieviewScreenshot, ThirtyFramesLeaveTheStoredPicture)
{
    TempDir user("bkn_e2e");
    const ChildResult r = e2e::RunHieview(user.Path(), ShotArguments(user / "shot.tga"));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    ExpectMatchesReference(user / "shot.tga", "screenshot");

    // The camera moves with the frames: a longer run ends on another picture.
    const ChildResult later = e2e::RunHieview(
        user.Path(), {"--frames", "90", "--size", "320x240", "--windowed", "--screenshot", user / "later.tga"});
    ASSERT_TRUE(later.Exited(0)) << later.Describe();
    const e2e::ImageDifference moved = e2e::CompareImages(e2e::ReadTarga(user / "later.tga"),
                                                          e2e::ReadTarga(user / "shot.tga"), kChannelThreshold);
    ASSERT_TRUE(moved.comparable);
    EXPECT_GT(moved.pixelsOff, moved.pixels / 10) << moved.Describe();
}

// Whatever the user folder holds, the viewer ends with a sound display profile there and the same
// picture; what it cannot use is profiled again, and a refused file is kept aside.
TEST(HieviewScreenshot, TheDisplayProfileIsKeptOrMadeAgain)
{
    struct Case
    {
        const char* name;
        const char* profile;  // what the user folder holds before the run; null: nothing
        bool reuse;           // the profile a first run saved instead
        bool profiles;
        bool setAside;
    };
    const Case cases[] = {
        {"no_profile", nullptr, false, true, false},
        {"saved_profile", nullptr, true, false, false},
        {"old_version", "RenderProfile 0109\n0\n", false, true, true},
        {"damaged", "RenderProfile 010a\nnot a number\n", false, true, true},
        {"wrong_kind_of_file", "\x89PNG\r\n\x1a\n", false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir user("bkn_e2e");
        if (c.reuse)
        {
            const ChildResult first = e2e::RunHieview(user.Path(), {"--frames", "1", "--size", "320x240", "--windowed"});
            ASSERT_TRUE(first.Exited(0)) << first.Describe();
            ASSERT_TRUE(user.Exists("BKN2000.gfx"));
        }
        if (c.profile)
            user.Write("BKN2000.gfx", c.profile);

        const ChildResult r = e2e::RunHieview(user.Path(), ShotArguments(user / "shot.tga"));
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        // No driver thread outlives the window and context it served.
        EXPECT_FALSE(Contains(r.err, "still running after shutdown")) << r.err;
        const std::string log = user.Read("hieview.txt");
        EXPECT_EQ(Contains(log, "profiling the display"), c.profiles) << log;
        EXPECT_EQ(user.Exists("BKN2000.gfx.bad"), c.setAside);
        if (c.setAside)
        {
            EXPECT_EQ(user.Read("BKN2000.gfx.bad"), c.profile) << "the refused file is kept as it was";
        }
        EXPECT_EQ(user.Read("BKN2000.gfx").rfind("RenderProfile 010a\n", 0), 0u) << user.Read("BKN2000.gfx");
        ExpectMatchesReference(user / "shot.tga", c.name);
    }
}

// Each renderer's shot after N frames shows frame N. With the profile saved on either render API the
// viewer opens on that API again; the shot after a single frame is that frame, sky at the top, and
// not the back buffer as it was before anything was presented.
TEST(HieviewScreenshot, EitherRendererShowsTheFrameJustDrawn)
{
    TempDir first("bkn_e2e");
    const ChildResult made = e2e::RunHieview(first.Path(), {"--frames", "1", "--size", "320x240", "--windowed"});
    ASSERT_TRUE(made.Exited(0)) << made.Describe();
    const std::string profile = first.Read("BKN2000.gfx");
    const size_t line2 = profile.find('\n') + 1;
    ASSERT_EQ(profile.compare(line2, 2, "0\n"), 0) << profile;
    struct Case
    {
        const char* name;
        const char* api;  // the current render API the profile names
        const char* mode;
    };
    const Case cases[] = {
        {"hardware", "0", "--windowed"},
        {"software, windowed", "1", "--windowed"},
    };
    const uint32_t sky = 0x7FA7D9u;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir user("bkn_e2e");
        user.Write("BKN2000.gfx", profile.substr(0, line2) + c.api + profile.substr(line2 + 1));
        for (const int frames : {1, 2})
        {
            SCOPED_TRACE(frames);
            const std::string shot = user / ("shot" + std::to_string(frames) + ".tga");
            const ChildResult r = e2e::RunHieview(
                user.Path(), {"--frames", std::to_string(frames), "--size", "320x240", c.mode, "--screenshot", shot});
            ASSERT_TRUE(r.Exited(0)) << r.Describe();
            EXPECT_FALSE(Contains(user.Read("hieview.txt"), "profiling the display")) << "the saved profile opened";
            EXPECT_EQ(user.Read("BKN2000.gfx").substr(line2, 2), std::string(c.api) + "\n");
            // 32-bit from the hardware renderer, 24-bit from the software one; rows bottom first.
            const std::string file = e2e::ReadFile(shot);
            ASSERT_GT(file.size(), 18u);
            const auto* d = reinterpret_cast<const uint8_t*>(file.data());
            const size_t w = size_t(d[12] | d[13] << 8), h = size_t(d[14] | d[15] << 8), bytes = d[16] / 8u;
            ASSERT_EQ(w, 320u);
            ASSERT_EQ(h, 240u);
            ASSERT_TRUE(bytes == 3 || bytes == 4);
            ASSERT_GE(file.size(), 18 + w * h * bytes);
            for (const size_t x : {size_t(0), size_t(160), size_t(319)})
            {
                const uint8_t* px = d + 18 + ((h - 1) * w + x) * bytes;  // the top row
                const int rgb[3] = {px[2], px[1], px[0]};
                const int want[3] = {int(sky >> 16) & 0xFF, int(sky >> 8) & 0xFF, int(sky & 0xFF)};
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(rgb[k], want[k], 40) << "column " << x << ", channel " << k;
            }
        }
    }
}

TEST(HieviewCommandLine, WhatItCannotTakeIsRefusedBeforeAnythingOpens)
{
    const std::vector<std::string> refused[] = {
        {"--frames", "0"},
        {"--frames"},
        {"--frames", "12x"},
        {"--size", "320"},
        {"--size", "8x8"},
        {"--size", "320x99999"},
        {"--screenshot"},
        {"--screenshot", "shot.tga"},  // no frame count: there would be no last frame
        {"--fullscreen"},
    };
    for (const std::vector<std::string>& arguments : refused)
    {
        SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
        TempDir user("bkn_e2e");
        const ChildResult r = e2e::RunHieview(user.Path(), arguments);
        EXPECT_TRUE(r.Exited(2)) << r.Describe();
        EXPECT_TRUE(Contains(r.err, "usage: hieview")) << r.Describe();
        EXPECT_FALSE(user.Exists("hieview.txt")) << "nothing is opened for a command line it refuses";
        EXPECT_FALSE(user.Exists("BKN2000.gfx"));
    }
}

// With no display to show it on, a viewer that runs until Escape would never end: it refuses, unless
// a frame count ends it.
TEST(HieviewCommandLine, WithoutADisplayOnlyACountedRunStarts)
{
    struct Case
    {
        const char* name;
        const char* display;  // DISPLAY; null: unset
        const char* driver;   // SDL_VIDEODRIVER; null: unset
    };
    const Case noDisplay[] = {
        {"nothing named", nullptr, nullptr},
        {"an empty DISPLAY", "", nullptr},
        {"a headless driver asked for", ":0", "offscreen"},
    };
    for (const Case& c : noDisplay)
    {
        SCOPED_TRACE(c.name);
        TempDir user("bkn_e2e");
        std::map<std::string, std::optional<std::string>> env = {{"WAYLAND_DISPLAY", std::nullopt}};
        env["DISPLAY"] = c.display ? std::optional<std::string>(c.display) : std::nullopt;
        env["SDL_VIDEODRIVER"] = c.driver ? std::optional<std::string>(c.driver) : std::nullopt;
        const ChildResult r = e2e::RunHieview(user.Path(), {"--size", "320x240", "--windowed"}, env);
        EXPECT_TRUE(r.Exited(2)) << r.Describe();
        EXPECT_EQ(r.err, "no display: set DISPLAY, or run headless with --frames N\n");
        EXPECT_FALSE(user.Exists("hieview.txt")) << "nothing is opened before the refusal";
    }

    // The same with a frame count runs headless and ends.
    TempDir user("bkn_e2e");
    const ChildResult counted = e2e::RunHieview(user.Path(), {"--frames", "2", "--size", "320x240", "--windowed"},
                                                {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_TRUE(counted.Exited(0)) << counted.Describe();
    EXPECT_TRUE(user.Exists("hieview.txt"));
}

// The game itself starts through the same start-up as the viewer, answers the hardware question at
// once headless, runs its loop on the fixed clock into the front end for a counted number of frames
// and takes everything down again in order.
TEST(GameStartup, TheGameStartsAndShutsDownHeadless)
{
    TempDir user("bkn_e2e");
    ChildOptions options;
    options.environment = {{"SDL_VIDEODRIVER", "offscreen"},
                           {"BKN_GAME_DIR", e2e::GameDir()},
                           {"BKN_USER_DIR", user.Path()},
                           {"LSAN_OPTIONS", e2e::DrawingChildLeakOptions()}};
    const ChildResult r = RunChild(e2e::GamePath(), {"-fs", "0.02", "-fr", "30"}, options);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_TRUE(Contains(r.out, "bkn2000: 30 frames, first frame after ")) << r.out;
    EXPECT_FALSE(Contains(r.err, "still running after shutdown")) << r.err;
    const std::string log = user.Read("dbg.txt");
    EXPECT_TRUE(Contains(log, "Started: game controls\n")) << log;
    EXPECT_TRUE(Contains(log, "Stopping: game controls\n")) << log;
    EXPECT_TRUE(Contains(log, "UiInit()\n")) << log;
    EXPECT_FALSE(user.Exists("BKN2000.inp")) << "the player's bindings are read, not written, at start-up";
    // Only the exit handler writes after the shutdown.
    const std::string tail = "\nNormal shutdown.\nExit handler called.\n";
    EXPECT_EQ(log.rfind(tail), log.size() - tail.size()) << log;
    EXPECT_EQ(user.Read("BKN2000.gfx").rfind("RenderProfile 010a\n", 0), 0u);
}
