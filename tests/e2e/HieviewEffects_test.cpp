// The viewer's effect scenes, headless: the level's emitters fed by the cars, the crates, the pond
// and the calls of the pedestrians and props still to come, counted at one frame while the run is
// recorded and at that frame again when the recording is played back to its start and forward to
// its end; the picture of that frame on either renderer against a stored one. The blasts scene also
// reports its blast front reaching the cars and passing the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
// After a change meant to alter the scene, the references are made again with the viewer itself
// (SDL_VIDEODRIVER=offscreen, an empty BKN_USER_DIR, the arguments below and --screenshot
// tests/e2e/reference/effects_particles_<gl|soft>_320x240.tga; for the software renderer a profile
// naming render API 1) and looked at before they are kept. At the count every family but the fire
// has records within their life, none born or dying then, and a bottle has struck shortly before it,
// inside its life, so that the forward pass ends it as the recording did; the thirty frames after it
// let the sparks, the splash and the last bottle die, so that the backward pass rebuilds them.
constexpr int32_t kFrames = 180;
constexpr int32_t kCountAt = 150;
constexpr const char* kPlayedPasses[] = {"backward", "forward"};

// The blasts scene: the cars meet at 6.5 s, the blast and the figure's end follow; at the count every
// family has records in use, none born or dying then.
constexpr int32_t kBlastFrames = 240;
constexpr int32_t kBlastCountAt = 223;

struct TSceneRun
{
    const char* scene;
    int32_t frames;
    int32_t countAt;
};
constexpr TSceneRun kParticleRun{"particles", kFrames, kCountAt};
constexpr TSceneRun kBlastRun{"blasts", kBlastFrames, kBlastCountAt};

std::vector<std::string> SceneArguments(const std::string& shot, bool replay, const TSceneRun& run = kParticleRun)
{
    std::vector<std::string> a = {"--effects",  run.scene, "--frames", std::to_string(run.frames),
                                  "--count-at", std::to_string(run.countAt), "--seed", "1",
                                  "--size",     "320x240",  "--windowed", "--no-text",
                                  "--screenshot", shot};
    if (replay)
        a.push_back("--replay");
    return a;
}

// The "key=value" numbers of the lines starting with the prefix, a map a line.
std::vector<std::map<std::string, double>> FieldLines(const std::string& out, const std::string& prefix)
{
    std::vector<std::map<std::string, double>> found;
    for (const std::string& line : OutputLines(out, prefix))
    {
        std::map<std::string, double> fields;
        std::istringstream words(line.substr(prefix.size()));
        std::string word;
        while (words >> word)
            if (const size_t eq = word.find('='); eq != std::string::npos)
                fields[word.substr(0, eq)] = std::stod(word.substr(eq + 1));
        found.push_back(fields);
    }
    return found;
}

// "effects: <pass> <family> live=<n>" lines, by pass, in the order printed.
using TPassLines = std::map<std::string, std::vector<std::pair<std::string, int32_t>>>;
TPassLines ParseCounts(const std::string& out)
{
    TPassLines passes;
    for (const std::string& line : OutputLines(out))
    {
        char pass[32] = {}, family[32] = {};
        int live = -1;
        if (std::sscanf(line.c_str(), "effects: %31s %31s live=%d", pass, family, &live) == 3)
            passes[pass].emplace_back(family, live);
    }
    return passes;
}

int32_t PushedCrates(const std::string& out)
{
    const size_t at = out.find("crates: pushed=");
    int pushed = -1;
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "crates: pushed=%d", &pushed) != 1)
        return -1;
    return pushed;
}

// As for the block's other pictures: the tolerance only covers another build rounding an edge.
constexpr e2e::TShotTolerance kSceneTolerance{0.5, 0.002};
void ExpectShotMatches(const std::string& shotPath, const char* reference, const std::string& caseName)
{
    e2e::ExpectMatchesReference(shotPath, reference, caseName, kSceneTolerance);
}
}  // namespace

// One recorded run played back both ways: the record pass's counts as they were when the scene was
// made, every family but the fire live, the two played passes alike with it, the bomb's blast
// through the crates, and the picture of the count frame.
TEST(HieviewEffects, TheParticleSceneCountsTheSameRecordedBackwardAndForward)
{
    TempDir user("bkn_e2e_effects");
    const ChildResult r = e2e::RunHieview(user.Path(), SceneArguments(user / "shot.tga", true));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const TPassLines passes = ParseCounts(r.out);

    struct Golden
    {
        const char* family;
        int32_t live;
    };
    const Golden golden[] = {{"smoke", 29},  {"smoke2", 15}, {"splash", 1},      {"bubbles", 2},
                             {"flames", 2},  {"fire", 0},    {"sparks", 11},     {"debris", 3},
                             {"projectiles", 1}, {"misc", 5}, {"tyremarks", 3}};
    ASSERT_EQ(passes.count("record"), 1u) << r.out;
    const auto& record = passes.at("record");
    ASSERT_EQ(record.size(), std::size(golden)) << r.out;
    for (size_t i = 0; i < std::size(golden); ++i)
    {
        SCOPED_TRACE(golden[i].family);
        EXPECT_EQ(record[i].first, golden[i].family);
        EXPECT_EQ(record[i].second, golden[i].live);
        // Only replay events make fires; every other family has something to show.
        if (record[i].first == "fire")
            EXPECT_EQ(record[i].second, 0);
        else
            EXPECT_GT(record[i].second, 0);
    }
    for (const char* pass : kPlayedPasses)
    {
        SCOPED_TRACE(pass);
        ASSERT_EQ(passes.count(pass), 1u) << r.out;
        EXPECT_EQ(passes.at(pass), record);
    }
    EXPECT_EQ(passes.size(), 1 + std::size(kPlayedPasses)) << r.out;
    EXPECT_GT(PushedCrates(r.out), 0) << r.out;

    ExpectShotMatches(user / "shot.tga", "effects_particles_gl_320x240.tga", "effects_particles_gl");
}

// The crash's blast and what it leaves: every family of the scene in use at the count, the replayed
// ones alike in the played passes (steam and the respawn spirals are no replay's), the front
// reaching each car once with the speed it gave, passing the camera once with its sound, its shake
// and the fall-out; and the picture of the count frame.
TEST(HieviewEffects, TheBlastSceneLeavesEveryFamilyAndReplaysThem)
{
    TempDir user("bkn_e2e_effects_blasts");
    const ChildResult r = e2e::RunHieview(user.Path(), SceneArguments(user / "shot.tga", true, kBlastRun));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const TPassLines passes = ParseCounts(r.out);

    struct Golden
    {
        const char* family;
        int32_t live;
        bool replayed;
    };
    const Golden golden[] = {
        {"tyremarks", 12, true},     {"sparkles", 1, true},     {"explosions", 34, true}, {"effects", 3, true},
        {"steam", 15, false},        {"spills", 3, true},       {"shards", 128, true},    {"bloodparts", 10, true},
        {"splatterchunks", 1, true}, {"bloodychunks", 1, true}, {"respawn", 4, false},
    };
    ASSERT_EQ(passes.count("record"), 1u) << r.out;
    const auto& record = passes.at("record");
    ASSERT_EQ(record.size(), std::size(golden)) << r.out;
    for (size_t i = 0; i < std::size(golden); ++i)
    {
        SCOPED_TRACE(golden[i].family);
        EXPECT_EQ(record[i].first, golden[i].family);
        EXPECT_EQ(record[i].second, golden[i].live);
        EXPECT_GT(record[i].second, 0);
    }
    for (const char* pass : kPlayedPasses)
    {
        SCOPED_TRACE(pass);
        ASSERT_EQ(passes.count(pass), 1u) << r.out;
        const auto& played = passes.at(pass);
        ASSERT_EQ(played.size(), record.size());
        for (size_t i = 0; i < std::size(golden); ++i)
            if (golden[i].replayed)
                EXPECT_EQ(played[i], record[i]) << golden[i].family;
    }

    const auto cars = FieldLines(r.out, "blast: car=");
    ASSERT_EQ(cars.size(), 2u) << "the front reaches each car once: " << r.out;
    std::vector<int32_t> reached;
    for (const auto& line : FieldLines(r.out, "blast: "))
        if (line.count("car"))
        {
            reached.push_back(int32_t(line.at("car")));
            EXPECT_GT(line.at("dv"), 0.0) << r.out;
        }
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, (std::vector<int32_t>{0, 1})) << r.out;
    const auto camera = FieldLines(r.out, "blast: camera ");
    ASSERT_EQ(camera.size(), 1u) << r.out;
    EXPECT_GT(camera[0].at("volume"), 0.0);
    EXPECT_LE(camera[0].at("volume"), 1.0);
    EXPECT_GT(camera[0].at("shake"), 0.0);
    EXPECT_EQ(camera[0].at("fallout"), 1.0);

    ExpectShotMatches(user / "shot.tga", "effects_blasts_gl_320x240.tga", "effects_blasts_gl");
}

// The software renderer draws the same frames; its smoke takes one spawn in eight, so only the
// pictures are compared.
TEST(HieviewEffects, TheSoftwareRendererShowsTheCountFrame)
{
    TempDir user("bkn_e2e_effects_soft");
    const ChildResult made = e2e::RunHieview(user.Path(), {"--frames", "1", "--size", "320x240", "--windowed"});
    ASSERT_TRUE(made.Exited(0)) << made.Describe();
    const std::string profile = user.Read("BKN2000.gfx");
    const size_t line2 = profile.find('\n') + 1;
    ASSERT_EQ(profile.compare(line2, 2, "0\n"), 0) << profile;
    user.Write("BKN2000.gfx", profile.substr(0, line2) + "1" + profile.substr(line2 + 1));

    const struct
    {
        TSceneRun run;
        const char* reference;
        const char* kept;
    } scenes[] = {
        {kParticleRun, "effects_particles_soft_320x240.tga", "effects_particles_soft"},
        {kBlastRun, "effects_blasts_soft_320x240.tga", "effects_blasts_soft"},
    };
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE(scene.run.scene);
        const std::string shot = user / (std::string(scene.run.scene) + "_soft.tga");
        const ChildResult r = e2e::RunHieview(user.Path(), SceneArguments(shot, false, scene.run));
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_EQ(user.Read("BKN2000.gfx").substr(line2, 2), "1\n") << "the software renderer did not open";
        ExpectShotMatches(shot, scene.reference, scene.kept);
    }
}

// What the scene's options cannot take is refused before anything opens.
TEST(HieviewEffects, TheSceneOptionsAreCheckedFirst)
{
    const std::vector<std::string> refused[] = {
        {"--effects", "craters", "--frames", "10"},                      // no such scene
        {"--effects", "particles"},                                      // no frame count
        {"--effects", "particles", "--frames", "10", "--count-at", "10"}, // the count after the last frame
        {"--frames", "10", "--replay"},                                  // nothing to replay
        {"--frames", "10", "--count-at", "5"},
        {"--effects", "particles", "--frames", "10", "--screenshot", "shot.tga"},  // no frame for the shot
        {"--effects", "particles", "--frames", "10", "--crates"},
        {"--effects", "particles", "--frames", "10", "--seed", "-1"},
    };
    for (const std::vector<std::string>& arguments : refused)
    {
        std::string text;
        for (const std::string& a : arguments)
            text += a + " ";
        SCOPED_TRACE(text);
        TempDir user("bkn_e2e_effects_options");
        const ChildResult r = e2e::RunHieview(user.Path(), arguments);
        EXPECT_TRUE(r.Exited(2)) << r.Describe();
        EXPECT_NE(r.err.find("usage: hieview"), std::string::npos) << r.Describe();
    }
}
