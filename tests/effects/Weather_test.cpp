/*
 * Runs a weather particle field through its whole life and checks every stage: reading a one-line
 * text description, moving and testing particles, drawing them, and choosing a level's
 * description. The usual path is to write a description with Put, build a TWeather from its name,
 * step it with Update and then look at its particles or at what Draw submitted. The particles live
 * in an array that the tests both read and overwrite, in coordinates relative to the camera.
 * Update tests only a fifth of the field per call, taking up where the last call stopped, so many
 * cases need five updates before every particle has had its turn. Textures, draws and render state
 * are read back from the fixture's renderer, which records them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effects/Weather.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/math/SpecialVolume.h"
#include "tests/common/ErrorOf.h"
#include "tests/effects/WeatherTestUtil.h"

using weathertest::Description;
using weathertest::WeatherTest;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The default tolerance absorbs float rounding after a few additions. Passing 0 demands equal
// values, for cases where nothing may have moved.
void ExpectVec(const Vec3& got, const Vec3& want, float tolerance = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Returns copies, so a snapshot taken before an update can be compared with the field after it;
// GetParticles gives the live array.
std::vector<Vec3> Positions(const TWeather& w)
{
    std::vector<Vec3> out;
    for (int32_t i = 0; i < w.GetCount(); ++i)
        out.push_back(w.GetParticles()[i].position);
    return out;
}

// Looks at the dead flag only. A particle that is merely hidden still counts as alive.
int32_t Alive(const TWeather& w)
{
    int32_t n = 0;
    for (int32_t i = 0; i < w.GetCount(); ++i)
        n += w.GetParticles()[i].dead ? 0 : 1;
    return n;
}
}  // namespace

// --- the shared helpers ----------------------------------------------------------------------------

TEST(WeatherHelpers, RandomSpreadStaysInItsRangeAndTakesOneDraw)
{
    // A spread of zero must give exactly zero whatever number is drawn, hence equality and not a
    // tolerance.
    rnd_Seed(7);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(RandomSpread(0.0f), 0.0f) << i;

    rnd_Seed(7);
    // Each start value lies on the wrong side of its final check, so neither check can pass
    // without real draws.
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 5000; ++i)
    {
        const float v = RandomSpread(5.0f);
        ASSERT_GE(v, -5.0f);
        ASSERT_LE(v, 5.0f);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    // The strip from -5 to -4.5 is a twentieth of the range, so an even spread puts about 250 of
    // 5000 draws there. A spread covering one sign only, or half the width, fails here.
    EXPECT_LT(lo, -4.5f);
    EXPECT_GT(hi, 4.5f);

    // One number of the shared sequence a call: the next draw is the sequence's second.
    rnd_Seed(11);
    (void)rnd_Rand();
    const int32_t second = rnd_Rand();
    rnd_Seed(11);
    (void)RandomSpread(3.0f);
    EXPECT_EQ(rnd_Rand(), second);
}

TEST(WeatherHelpers, Vec3IsFiniteLooksAtEachValue)
{
    // Each bad value stands in one place with ordinary numbers beside it, so a check that skipped
    // a component would be caught. Large numbers such as 1e30 still count as finite.
    const struct
    {
        float x, y, z;
        bool finite;
    } cases[] = {
        {0, 0, 0, true},           {-1e30f, 1e30f, 3, true}, {kNaN, 0, 0, false}, {0, kNaN, 0, false},
        {0, 0, kNaN, false},       {kInf, 0, 0, false},      {0, -kInf, 0, false}, {0, 0, kInf, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vec3IsFinite(c.x, c.y, c.z), c.finite) << c.x << " " << c.y << " " << c.z;
}

// --- loading ---------------------------------------------------------------------------------------

TEST_F(WeatherTest, LoadReadsTheSevenValuesAndFillsTheBox)
{
    // The order is kind, particle count, fall speed, wobble amplitude, wobble divisor, box
    // half-edge, particle size. Here that is kind 2, 300 particles, fall 25, amplitude 0.5,
    // divisor 1, box from -12 to 12 and size 0.25.
    Put("Rain.txt", "2 300 25 0.5 1 12 0.25");  // reals written as integers are taken too
    TWeather w("Rain.txt");
    EXPECT_EQ(w.GetKind(), 2);
    ASSERT_EQ(w.GetCount(), 300);
    EXPECT_FLOAT_EQ(w.GetFallSpeed(), 25.0f);
    EXPECT_FLOAT_EQ(w.GetAmplitude(), 0.5f);
    EXPECT_EQ(w.GetWobbleDivisor(), 1);
    EXPECT_FLOAT_EQ(w.GetBoxHalf(), 12.0f);
    EXPECT_FLOAT_EQ(w.GetSize(), 0.25f);
    // A new field starts with wrapping on, no drift and phase 0; none of these come from the
    // description.
    EXPECT_TRUE(w.GetWrap());
    ExpectVec(w.GetDrift(), {0, 0, 0});
    EXPECT_EQ(w.GetPhase(), 0.0f);
    ASSERT_EQ(render.loads, std::vector<std::string>{"weather"});
    EXPECT_EQ(w.GetTexture(), &render.texture);

    // One flag per axis and side, set once a particle lies in the outer half of that side, beyond
    // 6 of 12. In an even spread about 75 of the 300 lie there, so a missing flag means an axis
    // was filled on one side only or not at all.
    bool below[3] = {}, above[3] = {};
    for (const Vec3& p : Positions(w))
        for (int a = 0; a < 3; ++a)
        {
            ASSERT_LE(std::fabs(p.Get(a)), 12.0f);
            below[a] |= p.Get(a) < -6.0f;
            above[a] |= p.Get(a) > 6.0f;
        }
    for (int a = 0; a < 3; ++a)
        EXPECT_TRUE(below[a] && above[a]) << "axis " << a << " is not spread over the box";
    for (int32_t i = 0; i < w.GetCount(); ++i)
    {
        // Particles count as visible from the load on, before an update has tested them.
        EXPECT_EQ(w.GetParticles()[i].visible, 1);
        EXPECT_EQ(w.GetParticles()[i].dead, 0);
    }

    // The wobble table: a step of the amplitude, a quarter turn between sine and cosine.
    EXPECT_NEAR(w.GetSine(0), 0.0f, 1e-6f);
    // The table has 256 steps to a full turn, so entry 64 is 90 degrees and gives the whole
    // amplitude, 0.5. Entry 32 is 45 degrees and gives 0.5 * 0.7071, about 0.354.
    EXPECT_NEAR(w.GetSine(64), 0.5f, 1e-6f);
    EXPECT_NEAR(w.GetSine(128), 0.0f, 1e-6f);
    EXPECT_NEAR(w.GetSine(192), -0.5f, 1e-6f);
    EXPECT_NEAR(w.GetSine(32), 0.5f * std::sqrt(0.5f), 1e-6f);
}

TEST_F(WeatherTest, TemplatesHaveTheKindsCornersAndUVs)
{
    // One field of kind 0 is enough, since the templates of all three kinds can be asked of it.
    // The size of 0.5 becomes the triangle's leg length below.
    Put("Snow.txt", Description(0, 10, 1, 0, 0, 10, 0.5f));
    TWeather w("Snow.txt");
    const struct
    {
        int kind;
        float uv[6];
    } cases[] = {
        {0, {1, 0, 1, 0.5f, 0, 0.5f}},
        {1, {0, 0, 0, 0.5f, 1, 0}},
        {2, {0, 0.5f, 0, 1, 1, 0.5f}},
    };
    const float corners[3][3] = {{0, 0, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const float* t = w.GetTemplate(c.kind);
        ASSERT_NE(t, nullptr);
        // The first slot of the float array holds the vertex count as integer bits. It is copied
        // out byte by byte because reading it as a float would give a meaningless tiny number.
        uint32_t n;
        std::memcpy(&n, t, 4);
        EXPECT_EQ(n, 3u);
        // After the count come three vertices of five floats: x, y, z, u, v. Vertex 2 therefore
        // starts at index 11, and its u and v are at 14 and 15.
        for (int v = 0; v < 3; ++v)
        {
            for (int a = 0; a < 3; ++a)
                EXPECT_FLOAT_EQ(t[1 + v * 5 + a], corners[v][a]);
            EXPECT_FLOAT_EQ(t[1 + v * 5 + 3], c.uv[v * 2]);
            EXPECT_FLOAT_EQ(t[1 + v * 5 + 4], c.uv[v * 2 + 1]);
        }
    }
    // Kinds outside 0 to 2 have no template, and callers get null for them.
    EXPECT_EQ(w.GetTemplate(3), nullptr);
    EXPECT_EQ(w.GetTemplate(-1), nullptr);
}

TEST_F(WeatherTest, EmptyNameHasNoParticlesAndNeverDraws)
{
    TWeather w("");
    EXPECT_EQ(w.GetCount(), 0);
    EXPECT_EQ(w.GetParticles(), nullptr);
    EXPECT_TRUE(render.loads.empty()) << "no texture without a description";
    const TFrame camera = CameraAt(1, 2, 3);
    // Kept to show that drawing an empty field does not even touch the requested render state.
    const uint32_t state = render.GetRequestedPair().flags;
    for (int i = 0; i < 3; ++i)
    {
        w.Update(&camera, 0.04f, nullptr);
        w.Draw();
    }
    EXPECT_TRUE(render.draws.empty());
    EXPECT_EQ(render.GetRequestedPair().flags, state);
    // The updates were given a camera at (1, 2, 3), yet it was not recorded: with no particles,
    // Update leaves before taking it.
    ExpectVec(w.GetLastCamera(), {0, 0, 0});

    // Something can load a description into it later (the fall-out of a blast), and it is then
    // drawn with the weather's texture, taken once.
    Put("Rain.txt", Description(1, 20, 1, 0, 0, 10, 0.5f));
    w.Load("Rain.txt");
    EXPECT_EQ(w.GetCount(), 20);
    EXPECT_EQ(w.GetTexture(), &render.texture);
    // The second load finds the texture already held, so the list of loads still has one entry.
    w.Load("Rain.txt");
    EXPECT_EQ(render.loads, std::vector<std::string>{"weather"});
}

TEST_F(WeatherTest, BadDescriptionsAreRefusedNamingTheFile)
{
    // All the refused loads below go to this one live field, so any part of it they overwrote
    // would show.
    Put("Good.txt", Description(1, 40, 2, 0.1f, 1, 10, 0.5f));
    TWeather w("Good.txt");
    const std::vector<Vec3> before = Positions(w);
    // Most rows break one value and expect the message to name it. A count of 65537 is one over
    // the limit. 3e38 fits in a float, but twice that, 6e38, exceeds the float maximum of about
    // 3.4e38. The divisor is cut to a 32-bit integer, which cannot hold 3000000000.
    const struct
    {
        const char* text;
        const char* what;
    } cases[] = {
        {"1 -1 2.0 0.1 1.0 10.0 0.5", "particle count"},
        {"1 65537 2.0 0.1 1.0 10.0 0.5", "particle count"},
        {"1 99999999999 2.0 0.1 1.0 10.0 0.5", "particle count"},
        {"1 10 2.0 0.1 1.0 0.0 0.5", "box half-edge"},
        {"1 10 2.0 0.1 1.0 -4.0 0.5", "box half-edge"},
        {"1 10 2.0 0.1 1.0 1000000000000000000000000000000000000000.0 0.5", "box half-edge"},
        // Finite as a float, but its box edge is not.
        {"1 10 2.0 0.1 1.0 300000000000000000000000000000000000000.0 0.5", "box half-edge"},
        {"1 10 2.0 0.1 1.0 10.0 0.0", "particle size"},
        {"1 10 2.0 0.1 1.0 10.0 -0.5", "particle size"},
        {"1 10 2.0 0.1 1.0 10.0 1000000000000000000000000000000000000000.0", "particle size"},
        {"1 10 2.0 0.1 3000000000.0 10.0 0.5", "wobble divisor"},
        {"1 10 2.0 0.1 -3000000000.0 10.0 0.5", "wobble divisor"},
        {"1 10 1000000000000000000000000000000000000000.0 0.1 1.0 10.0 0.5", "fall speed"},
        {"1 10 2.0 -1000000000000000000000000000000000000000.0 1.0 10.0 0.5", "wobble amplitude"},
        {"1 1.5 2.0 0.1 1.0 10.0 0.5", "Error"},  // a count must be an integer
        {"1 10 2.0 0.1 1.0 10.0", "Error"},       // a value short
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        Put("Bad.txt", c.text);
        const std::string error = ErrorOf([&] { w.Load("Bad.txt"); });
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
        // Rows marked "Error" fail while the text is being read, before the value checks, and only
        // the word is looked for. The file name is demanded just of the value checks.
        if (std::string(c.what) != "Error")
        {
            EXPECT_NE(error.find("Bad.txt"), std::string::npos) << error;
        }
        // Nothing of the field changed.
        ASSERT_EQ(w.GetCount(), 40);
        EXPECT_FLOAT_EQ(w.GetBoxHalf(), 10.0f);
        const std::vector<Vec3> after = Positions(w);
        // A refused load that had refilled the box would have drawn new positions. The count
        // asserted above keeps the indexes within both snapshots.
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(after[i].x, before[i].x);
    }

    // The limits themselves are taken: 65,536 particles, the widest integer divisors.
    for (const char* text : {"1 65536 2.0 0.1 1.0 10.0 0.5", "1 0 2.0 0.1 2147483647.0 10.0 0.5",
                             "1 3 2.0 0.1 -2147483648.0 0.001 0.001"})
    {
        SCOPED_TRACE(text);
        // A count of 0 is valid too: it makes a field without particles, not an error.
        Put("Edge.txt", text);
        EXPECT_EQ(ErrorOf([&] { w.Load("Edge.txt"); }), "");
    }
    EXPECT_NE(ErrorOf([&] { w.Load("Missing.txt"); }).find("Asset not found 'Missing.txt'"), std::string::npos);
}

TEST_F(WeatherTest, RefusedDescriptionGivesTheTextureBack)
{
    Put("Bad.txt", "0 -5 1.0 1.0 1.0 1.0 1.0");
    // The constructor throws here, and C++ runs no destructor for an object whose constructor
    // failed. The texture, loaded before the description was refused, must therefore be released
    // on the way out.
    EXPECT_NE(ErrorOf([] { TWeather w("Bad.txt"); }), "");
    EXPECT_EQ(render.loads.size(), 1u);
    EXPECT_EQ(render.releasedTextures, 1);

    Put("Good.txt", Description(0, 5, 1, 1, 1, 1, 1));
    {
        // Leaving this scope runs the destructor, which makes the second release.
        TWeather w("Good.txt");
    }
    EXPECT_EQ(render.releasedTextures, 2);
}

// --- the update ------------------------------------------------------------------------------------

// R 10 and one test an update (five particles): each correction waits for the particle's turn and
// puts one axis right; only wrapping at the bottom brings a dead particle back.
TEST_F(WeatherTest, WrapCorrectsOneAxisAtTheParticlesTurn)
{
    // Fall, amplitude and divisor are all 0 and the camera stays put, so the wrap is the only
    // thing that can move a particle.
    Put("Box.txt", Description(1, 5, 0, 0, 0, 10, 0.5f));
    // A correction adds or takes one box edge, 20, so -10.5 becomes 9.5. The field named first is
    // the state after the particle's first turn, second after its next. From -30.5 one turn gives
    // only -10.5, still outside, and the next gives 9.5. Out on two axes, x is put right first and
    // y a turn later.
    const struct
    {
        Vec3 start;
        bool dead;
        Vec3 first;
        bool deadAfter;
        Vec3 second;
    } cases[] = {
        {{-10.5f, 0, 0}, false, {9.5f, 0, 0}, false, {9.5f, 0, 0}},
        {{10.5f, 0, 0}, false, {-9.5f, 0, 0}, false, {-9.5f, 0, 0}},
        {{0, -10.5f, 0}, true, {0, 9.5f, 0}, false, {0, 9.5f, 0}},
        {{0, 10.5f, 0}, true, {0, -9.5f, 0}, true, {0, -9.5f, 0}},
        {{0, 0, -10.5f}, false, {0, 0, 9.5f}, false, {0, 0, 9.5f}},
        {{0, 0, 10.5f}, false, {0, 0, -9.5f}, false, {0, 0, -9.5f}},
        {{-10.5f, -10.5f, 0}, false, {9.5f, -10.5f, 0}, false, {9.5f, 9.5f, 0}},
        {{-30.5f, 0, 0}, false, {-10.5f, 0, 0}, false, {9.5f, 0, 0}},
        {{3, -4, 5}, false, {3, -4, 5}, false, {3, -4, 5}},
    };
    const TFrame camera = CameraAt(0, 0, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start.x << " " << c.start.y << " " << c.start.z);
        TWeather w("Box.txt");
        // Puts the other particles well inside the box, so that only the two placed below need
        // correcting.
        PlaceAll(w, {0, 0, 0});
        WeatherParticle& p = w.GetParticles()[0];
        p.position = c.start;
        p.dead = c.dead;
        // Another particle out of the box waits for its own turn.
        w.GetParticles()[1].position = {-10.5f, 0, 0};

        w.Update(&camera, 0.04f, nullptr);
        ExpectVec(p.position, c.first);
        EXPECT_EQ(p.dead != 0, c.deadAfter);
        // Reached in the row that wraps at the top: the particle stays dead, and a dead one must
        // also be marked hidden.
        if (p.dead)
        {
            EXPECT_EQ(p.visible, 0);
        }
        EXPECT_FLOAT_EQ(w.GetParticles()[1].position.x, -10.5f);
        // The index names the next particle to test, so particle 1 is corrected in the following
        // update and not in this one.
        EXPECT_EQ(w.GetCheckIndex(), 1);

        w.Update(&camera, 0.04f, nullptr);
        EXPECT_FLOAT_EQ(w.GetParticles()[1].position.x, 9.5f);
        // These make six updates in all. Particle 0 had its turn in the first and, with five
        // particles at one a call, has the next in the sixth.
        for (int i = 0; i < 4; ++i)
            w.Update(&camera, 0.04f, nullptr);
        ExpectVec(p.position, c.second);
    }
}

// The field moves against the camera and by its fall; a move longer than 7 is a jump and is dropped,
// the drift still applies.
TEST_F(WeatherTest, CameraMotionAndFallMoveTheFieldUnlessTheCameraJumps)
{
    Put("Rain.txt", Description(0, 50, 4, 0, 0, 100, 0.5f));
    // The shift is the drift minus the camera's step, minus fall speed times dt on y. In the last
    // row y is -2 - 4 * 0.25 = -3, and the drift gives z -1. In the fifth, a step of 6 with a fall
    // of 4 has length sqrt(52), about 7.2, so the whole move is dropped, although neither part
    // alone is over 7.
    const struct
    {
        const char* what;
        Vec3 to;
        float dt;
        Vec3 drift;
        Vec3 shift;
    } cases[] = {
        {"a step of 3 is followed", {3, 0, 0}, 0, {0, 0, 0}, {-3, 0, 0}},
        {"a jump of 8 clears the move", {8, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"exactly 7 is still followed", {0, 0, -7}, 0, {0, 0, 0}, {0, 0, 7}},
        {"the fall alone", {0, 0, 0}, 0.5f, {0, 0, 0}, {0, -2, 0}},
        {"the fall counts towards the jump", {6, 0, 0}, 1.0f, {0, 0, 0}, {0, 0, 0}},
        {"a jump keeps the drift", {0, 8, 0}, 0, {1, 0, 0.5f}, {1, 0, 0.5f}},
        {"drift and step add up", {0, 2, 0}, 0.25f, {0, 0, -1}, {0, -3, -1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TWeather w("Rain.txt");
        // Starting away from the origin shows that motion is measured from the previous camera and
        // not from zero.
        const TFrame start = CameraAt(10, 20, 30);
        w.Update(&start, 0.0f, nullptr);  // the first update only takes the camera
        const std::vector<Vec3> before = Positions(w);
        w.SetDrift(c.drift);
        const TFrame moved = CameraAt(10 + c.to.x, 20 + c.to.y, 30 + c.to.z);
        w.Update(&moved, c.dt, nullptr);
        // The camera is recorded even after a jump; otherwise the next update would measure from
        // the old place and see a jump again.
        ExpectVec(w.GetLastCamera(), {10 + c.to.x, 20 + c.to.y, 30 + c.to.z});
        const std::vector<Vec3> after = Positions(w);
        for (size_t i = 0; i < after.size(); ++i)
            ExpectVec(after[i], before[i] + c.shift);
    }
}

TEST_F(WeatherTest, CameraOrStepThatIsNotANumberSkipsTheUpdate)
{
    // Fall, wobble and phase are all active, so an update that wrongly went ahead would show in
    // the positions, the phase or the check index.
    Put("Rain.txt", Description(0, 50, 4, 0.3f, 1, 10, 0.5f));
    TWeather w("Rain.txt");
    const TFrame start = CameraAt(1, 2, 3);
    w.Update(&start, 0.1f, nullptr);
    const std::vector<Vec3> before = Positions(w);
    const float phase = w.GetPhase();
    const int32_t check = w.GetCheckIndex();
    const TFrame bad[] = {CameraAt(kNaN, 0, 0), CameraAt(0, kInf, 0), CameraAt(0, 0, -kInf)};
    for (const TFrame& c : bad)
        w.Update(&c, 0.1f, nullptr);
    w.Update(&start, kNaN, nullptr);
    w.Update(&start, kInf, nullptr);
    w.Update(nullptr, 0.1f, nullptr);
    // Had a NaN camera been stored, every later difference from it would be NaN as well, and the
    // positions with it.
    ExpectVec(w.GetLastCamera(), {1, 2, 3});
    EXPECT_EQ(w.GetPhase(), phase);
    EXPECT_EQ(w.GetCheckIndex(), check);
    const std::vector<Vec3> after = Positions(w);
    for (size_t i = 0; i < after.size(); ++i)
        ExpectVec(after[i], before[i], 0.0f);

    // A drift that is not a number is no drift.
    w.SetDrift({kNaN, 1, 1});
    // One bad component clears the whole drift, the two good ones included.
    ExpectVec(w.GetDrift(), {0, 0, 0});
}

// As a blast blows the field away: particles die as they leave the box and none come back.
TEST_F(WeatherTest, WrapOffWithOutwardDriftKillsWithoutReplacing)
{
    // Drift is the only motion. Ten of the 50 are tested per update, so each particle is tested
    // once in five. By the sixth update even one that began at -10 stands at 14, outside the box,
    // so updates six to ten kill whatever is left. Twelve steps leave some margin.
    Put("Rain.txt", Description(1, 50, 0, 0, 0, 10, 0.5f));
    TWeather w("Rain.txt");
    const TFrame camera = CameraAt(0, 0, 0);
    w.SetWrap(false);
    w.SetDrift({4, 0, 0});
    int32_t alive = Alive(w);
    ASSERT_EQ(alive, 50);
    std::vector<Vec3> last = Positions(w);
    for (int step = 0; step < 12; ++step)
    {
        SCOPED_TRACE(step);
        // Must be read before Update, which moves the index on past the particles it tests.
        const int32_t checkFrom = w.GetCheckIndex();
        w.Update(&camera, 0.04f, nullptr);
        // Dead particles keep drifting with the rest, so the shift of 4 is checked for all of
        // them. A wrap would show as a change of 4 - 20.
        const std::vector<Vec3> now = Positions(w);
        for (size_t i = 0; i < now.size(); ++i)
            ASSERT_FLOAT_EQ(now[i].x, last[i].x + 4.0f) << "particle " << i << " wrapped";
        // The ten tested this update die exactly when they are outside.
        for (int32_t k = 0; k < 10; ++k)
        {
            const int32_t i = (checkFrom + k) % 50;
            // The test looks at the position after this update's move, so the new x decides.
            const bool outside = std::fabs(now[size_t(i)].x) > 10.0f;
            if (outside)
            {
                EXPECT_EQ(w.GetParticles()[i].dead, 1) << "particle " << i;
            }
            else if (step == 0)
            {
                EXPECT_EQ(w.GetParticles()[i].dead, 0) << "particle " << i;
            }
        }
        const int32_t n = Alive(w);
        EXPECT_LE(n, alive);
        alive = n;
        last = now;
    }
    EXPECT_EQ(alive, 0);
    w.Draw();
    EXPECT_TRUE(render.draws.empty());

    // A new description turns the wrap back on and clears the drift; killed particles enter from
    // the top as they wrap at the bottom.
    w.Load("Rain.txt");
    EXPECT_TRUE(w.GetWrap());
    ExpectVec(w.GetDrift(), {0, 0, 0});
    w.KillAll();
    EXPECT_EQ(Alive(w), 0);
    PlaceAll(w, {0, -10.5f, 0});
    // Five updates of ten tests reach all 50 particles once. Each goes from -10.5 to 9.5 and comes
    // alive again.
    for (int step = 0; step < 5; ++step)
        w.Update(&camera, 0.0f, nullptr);
    EXPECT_EQ(Alive(w), 50);
    for (const Vec3& p : Positions(w))
        EXPECT_FLOAT_EQ(p.y, 9.5f);
}

TEST_F(WeatherTest, WobbleDivisorOneCyclesOnceASecondLargerOnesHoldPhaseZero)
{
    // With divisor 1 the phase grows by dt. Four updates of 0.25 give 1.0, which is kept; the
    // fifth gives 1.25, which becomes 0.25. The first update advances the phase too, although it
    // moves nothing for the camera.
    const struct
    {
        float divisor;
        int updates;
        float phase;
    } cases[] = {
        {1, 1, 0.25f}, {1, 3, 0.75f}, {1, 4, 1.0f}, {1, 5, 0.25f}, {1, 7, 0.75f}, {1, 9, 0.25f},
        {1.9f, 3, 0.75f},  // truncated to 1
        {2, 9, 0.0f},      {3, 9, 0.0f},      {1000, 9, 0.0f}, {0, 9, 0.0f}, {-1, 9, 0.0f},
        {0.5f, 9, 0.0f},   // truncated to 0: off
    };
    const TFrame camera = CameraAt(0, 0, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "divisor " << c.divisor << ", " << c.updates << " updates");
        Put("Wobble.txt", Description(1, 8, 0, 0.2f, c.divisor, 50, 0.5f));
        TWeather w("Wobble.txt");
        for (int i = 0; i < c.updates; ++i)
            w.Update(&camera, 0.25f, nullptr);
        EXPECT_NEAR(w.GetPhase(), c.phase, 1e-6f);
    }

    // A long step still lands in [0, 1], in one go.
    Put("Wobble.txt", Description(1, 8, 0, 0.2f, 1, 50, 0.5f));
    TWeather w("Wobble.txt");
    // Taking off 1 at a time would never end here: floats near 1e9 are 64 apart, so 1e9 - 1 rounds
    // back to 1e9.
    w.Update(&camera, 1e9f + 0.5f, nullptr);
    EXPECT_GE(w.GetPhase(), 0.0f);
    EXPECT_LE(w.GetPhase(), 1.0f);
}

// The wobble steps each particle by the amplitude in a horizontal direction set by its offset and the
// phase, at a rate of its own for each quarter of the particles.
TEST_F(WeatherTest, WobbleStepsByTheAmplitudeAlongThePhasesDirection)
{
    const float amplitude = 0.2f;
    const float rates[4] = {225, 265, 285, 300};
    const TFrame camera = CameraAt(0, 0, 0);
    for (const float divisor : {2.0f, 1.0f})
    {
        SCOPED_TRACE(divisor);
        Put("Wobble.txt", Description(1, 8, 0, amplitude, divisor, 50, 0.5f));
        TWeather w("Wobble.txt");
        // From the origin, the position after one update is the wobble step itself.
        PlaceAll(w, {0, 0, 0});
        w.Update(&camera, 0.75f, nullptr);
        const float phase = divisor == 1.0f ? 0.75f : 0.0f;
        ASSERT_NEAR(w.GetPhase(), phase, 1e-6f);
        for (int32_t i = 0; i < 8; ++i)
        {
            const WeatherParticle& p = w.GetParticles()[i];
            // Expected table index: the particle's own offset plus phase times rate, cut to an
            // integer and folded at 256. With phase 0.75 and rate 265 the product 198.75 is cut to
            // 198; an offset of 100 then gives 298, which folds to 42. At phase 0 only the offset
            // counts.
            const int32_t j = (p.wobbleOffset + int32_t(phase * rates[i % 4])) % 256;
            const double angle = 2.0 * M_PI * j / 256.0;
            // x takes the sine and z the cosine of the same angle, so the step is as long as the
            // amplitude in any direction.
            EXPECT_NEAR(p.position.x, amplitude * std::sin(angle), 1e-5) << i;
            EXPECT_NEAR(p.position.z, amplitude * std::cos(angle), 1e-5) << i;
            EXPECT_EQ(p.position.y, 0.0f);
            const Vec3 step{p.position.x, 0, p.position.z};
            EXPECT_NEAR(step.Length(), amplitude, 1e-5) << i;
        }
    }
}

// Visibility is the renderer's sphere test at the world position, whatever world matrix the last
// draw left; a visible particle in a sheltered volume dies, a hidden one is not tested.
TEST_F(WeatherTest, VisibilityAndShelterTests)
{
    SpecialVolumeTypeText types[SPECVOL_TYPE_COUNT];
    for (auto& t : types)
        t = SpecialVolumeTypeText{{0, 0, 0, 0}, {"NONE", "NONE", "NONE"}};
    dir.Write("assets/specvol.txt", SpecialVolume_WriteTypeTable(types));
    Put("Rain.txt", Description(1, 10, 0, 0, 0, 20, 0.5f));
    std::vector<Vec3> vertices;
    std::vector<SpecialVolumeMeshQuad> quads;
    Mat34 at;
    at.SetIdentity();
    // Shelters around world (100, 0, 95), in front of the camera, and (100, 0, 105), behind it.
    at.pos = {100, 0, 95};
    SpecialVolume_AddBox(vertices, quads, at, {1, 1, 1}, 3);
    at.pos = {100, 0, 105};
    SpecialVolume_AddBox(vertices, quads, at, {1, 1, 1}, 3);
    const std::vector<uint8_t> mesh =
        SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()));
    const std::string header = "#define WATER1 3\n";
    SpecialVolume volumes(TBuffer(mesh.data(), int32_t(mesh.size())),
                          TBuffer(header.data(), int32_t(header.size())));

    // The camera at (100, 0, 100) looks down -z.
    Mat34 view;
    // The view matrix shifts the world by minus the camera's position, with no rotation, which
    // brings (100, 0, 100) to the origin.
    view.SetIdentity();
    view.pos = {-100, 0, -100};
    render.SetViewMatrix(view);
    // A leftover world matrix 1000 along z. If the sphere test went through it, particles ahead of
    // the camera would land far behind it and be reported hidden.
    Mat34 elsewhere;
    elsewhere.SetIdentity();
    elsewhere.pos = {0, 0, 1000};
    render.SetWorldMatrix(elsewhere);

    // Positions are relative to the camera. (0, 0, -5) is world (100, 0, 95), the middle of the
    // first shelter; (1.5, 0, -5) is world x 101.5, just past its side.
    const struct
    {
        Vec3 at;
        bool visible, dead;
    } cases[] = {
        {{0, 0, -10}, true, false},   // ahead
        {{0, 0, 10}, false, false},   // behind
        {{0, 0, -5}, false, true},    // ahead, sheltered
        {{0, 0, 5}, false, false},    // behind, in a shelter: not tested
        {{1.5f, 0, -5}, true, false}, // ahead, beside the shelter
    };
    TWeather w("Rain.txt");
    // Each case is given to two particles. Two are tested per update, so five updates cover all
    // ten, and with no fall and a still camera they stay where they are put.
    for (int32_t i = 0; i < 10; ++i)
        w.GetParticles()[i].position = cases[i % 5].at;
    const TFrame camera = CameraAt(100, 0, 100);
    for (int step = 0; step < 5; ++step)
        w.Update(&camera, 0.0f, &volumes);
    for (int32_t i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.GetParticles()[i].visible != 0, cases[i % 5].visible);
        EXPECT_EQ(w.GetParticles()[i].dead != 0, cases[i % 5].dead);
    }

    // Without volumes nothing is sheltered.
    TWeather open("Rain.txt");
    for (int32_t i = 0; i < 10; ++i)
        open.GetParticles()[i].position = cases[i % 5].at;
    for (int step = 0; step < 5; ++step)
        open.Update(&camera, 0.0f, nullptr);
    EXPECT_EQ(Alive(open), 10);
    // Particle 2 is the one that died in the shelter above; here the same spot leaves it alive and
    // visible.
    EXPECT_EQ(open.GetParticles()[2].visible, 1);
}

// --- drawing ---------------------------------------------------------------------------------------

TEST_F(WeatherTest, DrawSubmitsAFifthOfTheLiveVisibleParticlesInTheirOwnState)
{
    const TFrame camera = CameraAt(100, 2, 50);
    // Kinds without a template load and update like the others but must submit nothing.
    const struct
    {
        int kind;
        uint32_t renderFlags;
        size_t draws;
    } cases[] = {
        {0, RFLAG_AXISFACING, 2}, {1, RFLAG_CAMERAFACING, 2}, {2, RFLAG_CAMERAFACING, 2},
        {3, 0, 0},                {-1, 0, 0},                 {7, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        Put("Rain.txt", Description(c.kind, 10, 0, 0, 0, 20, 0.5f));
        TWeather w("Rain.txt");
        // Gives the field its camera, which Draw adds to the particle positions. The particles are
        // set by hand afterwards, so this update's tests cannot change them.
        w.Update(&camera, 0.0f, nullptr);
        WeatherParticle* p = w.GetParticles();
        for (int32_t i = 0; i < 10; ++i)
        {
            p[i].position = {float(i), -1.0f, -3.0f};
            p[i].visible = 1;
            p[i].dead = 0;
        }
        p[0].dead = 1;
        p[1].visible = 0;
        // Particles 2 and 3 are drawn; the fifth is used up before 4 and on.

        render.draws.clear();
        // Set to something other than the 0 expected during the draws, so that both the change and
        // its undoing can be seen.
        render.SetSortMode(1);
        const TRenderStatePair pairBefore = render.GetRequestedPair();
        const uint32_t flagsBefore = render.GetRenderFlags();
        Mat34 worldBefore;
        render.GetWorldMatrix(&worldBefore);
        // The renderer's total keeps growing from case to case, so only the difference counts.
        const int submittedBefore = render.GetStats().polygonsSubmitted;
        w.Draw();

        ASSERT_EQ(render.draws.size(), c.draws);
        for (size_t d = 0; d < render.draws.size(); ++d)
        {
            const auto& draw = render.draws[d];
            EXPECT_EQ(draw.state, 0xb4u);
            EXPECT_EQ(draw.renderFlags, c.renderFlags);
            EXPECT_EQ(draw.vertexFormat, 0x41u);
            EXPECT_EQ(draw.sortMode, 0);
            EXPECT_EQ(draw.texture, &render.texture);
            EXPECT_EQ(draw.count, 1);
            // Camera (100, 2, 50) plus offset (2, -1, -3) gives (102, 1, 47) for the first draw;
            // the second, particle 3, is one further along x.
            ExpectVec(draw.world.pos, Vec3{100.0f + float(2 + d), 1.0f, 47.0f});
            ExpectVec(draw.world.rot.Row(0), {1, 0, 0}, 0.0f);
            ExpectVec(draw.world.rot.Row(1), {0, 1, 0}, 0.0f);
            ExpectVec(draw.world.rot.Row(2), {0, 0, 1}, 0.0f);
            // Every particle of a kind sends the same template unchanged; only the world matrix
            // places it.
            for (int k = 0; k < TWeather::TEMPLATE_FLOATS; ++k)
                EXPECT_EQ(draw.data[size_t(k)], w.GetTemplate(c.kind)[k]);
        }
        // The renderer took each triangle as one well-formed polygon.
        EXPECT_EQ(render.GetStats().polygonsSubmitted - submittedBefore, int(c.draws));
        EXPECT_EQ(render.GetStats().polygonsRejected, 0);

        // Everything the draw changed is put back, the sort mode too.
        EXPECT_EQ(render.GetSortMode(), 1);
        EXPECT_EQ(render.GetRequestedPair().flags, pairBefore.flags);
        EXPECT_EQ(render.GetRequestedPair().texture, pairBefore.texture);
        EXPECT_EQ(render.GetRenderFlags(), flagsBefore);
        Mat34 worldAfter;
        render.GetWorldMatrix(&worldAfter);
        ExpectVec(worldAfter.pos, worldBefore.pos, 0.0f);
        render.SetSortMode(0);
    }
}

// --- the level's weather ---------------------------------------------------------------------------

TEST_F(WeatherTest, LevelTakesTheRaceDescriptionOrTheTracksInFreeDriving)
{
    dir.Write("assets/tracks/Demo/Demo.txt", "NAME \"Demo\"\nWEATHER_DESCRIPTOR \"Rain.txt\"\n");
    // Count and kind differ between the two descriptions, 15 and 2 against 25 and 0, so the loaded
    // field tells which file was read.
    dir.Write("assets/stuff/Snow.txt", Description(2, 15, 1, 0, 0, 10, 0.5f));
    Put("Rain.txt", Description(0, 25, 1, 0, 0, 10, 0.5f));
    TrackInfo track("Demo.txt");
    RaceInfo race;
    race.m_WeatherDesc = "Snow.txt";
    RaceInfo dry;
    // The track leaves the searches starting in its folder; the weather's own start is undone.
    const int32_t trackStart = g_pAssetMgr->GetFirstEntry()->pSource->m_iSearchStart;
    // A start of 0 would not show whether the old value was put back or merely reset.
    ASSERT_NE(trackStart, 0);

    const struct
    {
        const char* what;
        const RaceInfo* race;
        bool freeDriving;
        const char* name;
        int32_t count;
        int32_t kind;
    } cases[] = {
        {"a race takes its own", &race, false, "Snow.txt", 15, 2},
        {"free driving takes the track's", &race, true, "Rain.txt", 25, 0},
        {"no race takes the track's", nullptr, false, "Rain.txt", 25, 0},
        {"a race without one has none", &dry, false, "", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        render.loads.clear();
        EXPECT_STREQ(weather_DescriptorName(track, c.race, c.freeDriving).c_str(), c.name);
        TWeather* w = weather_CreateForLevel(track, c.race, c.freeDriving);
        // A level without weather still gets an object, an empty one with no texture. The caller
        // owns it and deletes it.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->GetCount(), c.count);
        EXPECT_EQ(w->GetKind(), c.kind);
        EXPECT_EQ(render.loads.size(), c.count ? 1u : 0u);
        delete w;
        EXPECT_EQ(g_pAssetMgr->GetFirstEntry()->pSource->m_iSearchStart, trackStart);
    }

    // A refusal on the way still puts the searches back.
    dir.Write("assets/stuff/Snow.txt", "2 -15 1.0 0.0 0.0 10.0 0.5");
    // The folder is mounted again after the file was rewritten, and the track is built anew to set
    // the search start once more.
    ASSERT_TRUE(MountAssetFolder(dir.Path()));
    TrackInfo again("Demo.txt");
    const int32_t againStart = g_pAssetMgr->GetFirstEntry()->pSource->m_iSearchStart;
    // The delete matters only if no error comes; it then frees the weather that should not have
    // been made.
    EXPECT_NE(ErrorOf([&] { delete weather_CreateForLevel(again, &race, false); }).find("Snow.txt"), std::string::npos);
    EXPECT_EQ(g_pAssetMgr->GetFirstEntry()->pSource->m_iSearchStart, againStart);
}
