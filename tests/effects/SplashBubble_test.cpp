/*
 * Checks how the splash and bubble emitters spawn, age, draw, record and replay. Each test builds
 * its emitter as a local over the fixture's levelTime, then makes effects with Emit or Spawn,
 * moves them with Update and reads the pool or the polygon calls, or works through replay events:
 * recorded ones are compared word by word, handmade ones go straight to OnReplayEvent. Update
 * takes an absolute time, so an age is reached by adding it to the birth. Random fields are
 * overwritten where an exact result is wanted and held to ranges elsewhere. The sound logs are
 * file-wide and start empty in SetUp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/TBubbleEmitter.h"
#include "effects/TSplashEmitter.h"
#include "library/foundation/Random.h"
#include "library/foundation/tmr.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterEventsUtil.h"

using fxtest::Bits;
using fxtest::EffectsRender;
using fxtest::Payload;
using fxtest::WordFloat;

namespace
{
// What the splash plays, heard through a sound front.
struct HeardSound
{
    int32_t sample;
    float volume;
    uint32_t message;
    Vec3 position;
    // Only whether a velocity pointer came with the call, not what it pointed to.
    bool velocity;
    float pitch;
    // The handle passed in by the caller, not the one Play3D gave back.
    int32_t handle;
};
// The sound front holds plain functions, which have no way to reach the fixture, so what they hear
// is logged at file scope.
std::vector<HeardSound> g_Heard;
std::vector<std::string> g_Looked;

// Logs every name asked for, so a repeated lookup shows up as an extra entry. The two known names
// get different numbers, and any other name gets -1.
int32_t FindSample(const char* name)
{
    g_Looked.push_back(name);
    return std::string(name) == "SPLASH" ? 7 : (std::string(name) == "SPLASHOUT" ? 8 : -1);
}

// Copies the position out during the call and gives each sound its own handle, so a later call
// shows whose voice it was handed.
int32_t Play3D(int32_t sample, float volume, uint32_t message, const float* position, const float* velocity, float pitch,
               int32_t handle)
{
    g_Heard.push_back({sample, volume, message, Vec3{position[0], position[1], position[2]}, velocity != nullptr, pitch,
                       handle});
    // The entry is already in the log here, so the first sound gets 101 and the thirtieth 130.
    return 100 + int32_t(g_Heard.size());
}

class WaterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wobble test reads g_pSinTable and g_pCosTable directly, so they have to be built
        // before any test body runs.
        BuildSineTable();
        // A fixed seed gives each test the same start, which matters to the checks that every
        // droplet count turns up in 30 spawns.
        rnd_Seed(1);
        g_Heard.clear();
        g_Looked.clear();
    }

    // The corner i of a drawn quad: position, colour, UVs.
    struct Corner
    {
        Vec3 p;
        uint32_t colour;
        float u, v;
    };
    static Corner CornerOf(const EffectsRender::PolygonCall& c, size_t i)
    {
        // Word 0 stands before the corners, and each corner then takes six words: x, y, z, colour,
        // u, v. Corner 2 therefore starts at word 1 + 2 * 6 = 13.
        const uint32_t* w = &c.words[1 + i * 6];
        return {Vec3{WordFloat(w[0]), WordFloat(w[1]), WordFloat(w[2])}, w[3], WordFloat(w[4]), WordFloat(w[5])};
    }

    fxtest::ReplayRig rig;
    EffectsRender render;
    // Declared after render, so it is destroyed first, while the render it refers to still exists.
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &render};
    // The emitters get its address, so a test sets the birth time of the next Spawn by assigning
    // here. Emit takes its birth as an argument instead.
    float levelTime = 0.0f;
};

// --- splash ------------------------------------------------------------------------------------------

// One splash of one droplet, its fields set by hand, drawn at an age: the droplet's frame and corners,
// the ripple's size and alpha.
TEST_F(WaterFixture, SplashDropletFramesAndRippleFollowTheAge)
{
    // Holds the droplet's time offset and scale along with what they should lead to. With
    // dropletDrawn false, u0 and v0 are not looked at.
    struct Case
    {
        const char* name;
        float timeOffset, age, strength, scale;
        bool dropletDrawn;
        float u0, v0;       // the frame's cell corner
        float rippleHalf;   // the ripple's half width
        uint32_t alpha;     // the ripple's
    };
    // The frame is (age + offset) * 15 cut to a whole number, in a sheet of four by four cells
    // 0.25 wide. Age 5.5 / 15 gives frame 5, column 1 of row 1, so (0.25, 0.25). Offset 0.05 gives
    // 15.75 at age 1, the last frame, and just over 16 at 1.0167, so no droplet. The ripple's half
    // width is age * strength * 0.65, and its alpha falls from 255 to 0 over two seconds: 127.5 at
    // age 1 is cut to 127.
    const Case cases[] = {
        {"first frame at birth", 0.0f, 0.0f, 1.0f, 0.5f, true, 0.0f, 0.0f, 0.0f, 255},
        {"frame 5 is the second row's second cell", 0.0f, 5.5f / 15.0f, 1.0f, 0.5f, true, 0.25f, 0.25f,
         5.5f / 15.0f * 0.65f, uint32_t(255.0f * (1.0f - 5.5f / 30.0f))},
        {"offset 0.05 shows frame 15 at age 1", 0.05f, 1.0f, 2.0f, 0.5f, true, 0.75f, 0.75f, 1.3f, 127},
        {"and frame 16, past the last, from 1.0167", 0.05f, 1.0167f, 2.0f, 0.5f, false, 0, 0, 1.0167f * 1.3f, 125},
        {"the ripple is gone at the end", 0.0f, 2.0f, 1.0f, 0.5f, false, 0, 0, 1.3f, 0},
    };
    TSplashEmitter splashes(&levelTime, 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both the pool and the captured calls are emptied, as the counts below are for this case
        // alone.
        splashes.Clear();
        render.polygonCalls.clear();
        Splash* s = splashes.Emit(10.0f, Vec3{1.0f, 2.0f, 3.0f}, c.strength, 1);
        ASSERT_NE(s, nullptr);
        // Emit fills the droplet with random values, so all three fields are replaced before the
        // first Update and Draw.
        s->droplet[0] = SplashDroplet{c.timeOffset, Vec3{0.1f, 0.0f, -0.2f}, c.scale};
        splashes.Update(10.0f + c.age);
        ASSERT_EQ(splashes.Pool().LiveCount(), 1);
        splashes.Draw();
        // The droplet comes first and the ripple last. The ripple is sent even at age 2, when its
        // alpha is 0, so there is at least one call in every case.
        ASSERT_EQ(render.polygonCalls.size(), c.dropletDrawn ? 2u : 1u);
        for (const EffectsRender::PolygonCall& call : render.polygonCalls)
        {
            EXPECT_EQ(call.state, TSplashEmitter::DRAW_STATE);
            EXPECT_EQ(call.format, 0x49u);
            EXPECT_EQ(call.sortMode, 1);
            // The matrix carries the splash's own position; the droplet's offset and all sizes are
            // already in the corners.
            EXPECT_EQ(call.world.pos.x, 1.0f);
            EXPECT_EQ(call.world.pos.y, 2.0f);
            EXPECT_EQ(call.world.pos.z, 3.0f);
            EXPECT_EQ(call.world.rot.m[0][0], 1.0f);
        }
        if (c.dropletDrawn)
        {
            const EffectsRender::PolygonCall& d = render.polygonCalls[0];
            EXPECT_EQ(EffectsRender::NameOf(d.texture), "WaterSplash");
            // The orthographic flag is masked out, so the check holds whether or not it is set.
            EXPECT_EQ(d.renderFlags & ~RFLAG_ORTHOGRAPHIC, uint32_t(RFLAG_AXISFACING));
            // The quad is size wide and stands from 0.2 * size below the splash to 0.8 * size
            // above it. Strength 2 and scale 0.5 give size 1, so x runs from -0.4 to 0.6 once the
            // offset of 0.1 is added. The cell is 0.249 across, not 0.25, which stops the quad
            // just short of the neighbouring frame.
            const float size = c.strength * c.scale;
            const float corners[4][4] = {{-0.5f, 0.8f, 0.0f, 0.0f},
                                         {-0.5f, -0.2f, 0.0f, 0.249f},
                                         {0.5f, -0.2f, 0.249f, 0.249f},
                                         {0.5f, 0.8f, 0.249f, 0.0f}};
            for (size_t i = 0; i < 4; ++i)
            {
                const Corner k = CornerOf(d, i);
                EXPECT_FLOAT_EQ(k.p.x, corners[i][0] * size + 0.1f) << i;
                EXPECT_FLOAT_EQ(k.p.y, corners[i][1] * size) << i;
                EXPECT_FLOAT_EQ(k.p.z, -0.2f) << i;
                EXPECT_EQ(k.colour, 0xFFFFFFFFu) << i;
                EXPECT_FLOAT_EQ(k.u, c.u0 + corners[i][2]) << i;
                EXPECT_FLOAT_EQ(k.v, c.v0 + corners[i][3]) << i;
            }
        }
        const EffectsRender::PolygonCall& r = render.polygonCalls.back();
        EXPECT_EQ(EffectsRender::NameOf(r.texture), "WaterRipple");
        // No facing flag: the ripple keeps its own orientation, flat in the x-z plane at the
        // splash's height.
        EXPECT_EQ(r.renderFlags & ~RFLAG_ORTHOGRAPHIC, 0u);
        // The first two columns scale x and z, the last two are the UVs.
        const float ripple[4][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 0.99f}, {1, 1, 0.99f, 0.99f}, {1, -1, 0.99f, 0}};
        for (size_t i = 0; i < 4; ++i)
        {
            const Corner k = CornerOf(r, i);
            EXPECT_NEAR(k.p.x, ripple[i][0] * c.rippleHalf, 1e-5f) << i;
            EXPECT_EQ(k.p.y, 0.0f) << i;
            EXPECT_NEAR(k.p.z, ripple[i][1] * c.rippleHalf, 1e-5f) << i;
            EXPECT_EQ(k.colour, 0x00FFFFFFu | c.alpha << 24) << i;
            EXPECT_FLOAT_EQ(k.u, ripple[i][2]) << i;
            EXPECT_FLOAT_EQ(k.v, ripple[i][3]) << i;
        }
        EXPECT_EQ(render.GetStateStackDepth(), 0);
        EXPECT_EQ(render.GetMatrixStackDepth(), 0);
    }
}

// A spawn makes one to four droplets within the strength's reach, at the level time, and sounds on
// the emitter's one voice: the entering and the leaving sample, each looked up once.
TEST_F(WaterFixture, SplashSpawnDropletsAndSound)
{
    TSoundFront front;
    front.pfnFindSample = FindSample;
    front.pfnMsg3D = Play3D;
    Sound_SetFront(&front);
    // Room for all 30 spawns, so none of them has to reuse a live splash.
    TSplashEmitter splashes(&levelTime, 32);
    levelTime = 4.0f;
    // Indexed by droplet count, so entry 0 stays unused. The two asserts on the count end the test
    // before a value outside 1 to 4 could index it.
    int32_t seen[5] = {};
    for (int i = 0; i < 30; ++i)
    {
        // Even turns pass 1 and should sound sample 7, odd turns pass 0 and should sound sample 8.
        splashes.Spawn(Vec3{1.0f, 0.5f, -2.0f}, 3.0f, i % 2 == 0 ? 1 : 0);
        const Splash& s = *splashes.Pool().Cursor();
        EXPECT_EQ(s.birth, 4.0f);
        EXPECT_EQ(s.end, 6.0f);
        EXPECT_EQ(s.strength, 3.0f);
        ASSERT_GE(s.count, 1);
        ASSERT_LE(s.count, 4);
        ++seen[s.count];
        for (int32_t k = 0; k < s.count; ++k)
        {
            const SplashDroplet& d = s.droplet[k];
            // At 15 frames a second an offset below 0.1 puts a droplet less than a frame and a
            // half ahead of the splash's age.
            EXPECT_GE(d.timeOffset, 0.0f);
            EXPECT_LT(d.timeOffset, 0.1f);
            // The reach is 0.6 to either side at this strength of 3, across the water only: y
            // stays exactly 0.
            EXPECT_GE(d.offset.x, -0.6f);
            EXPECT_LT(d.offset.x, 0.6f);
            EXPECT_GE(d.offset.z, -0.6f);
            EXPECT_LT(d.offset.z, 0.6f);
            EXPECT_EQ(d.offset.y, 0.0f);
            EXPECT_GE(d.scale, 0.4f);
            EXPECT_LT(d.scale, 0.8f);
        }
    }
    Sound_SetFront(nullptr);
    for (int n = 1; n <= 4; ++n)
        EXPECT_GT(seen[n], 0) << n << " droplets never came";
    EXPECT_EQ(g_Looked, (std::vector<std::string>{"SPLASH", "SPLASHOUT"}));
    ASSERT_EQ(g_Heard.size(), 30u);
    for (size_t i = 0; i < g_Heard.size(); ++i)
    {
        const HeardSound& h = g_Heard[i];
        EXPECT_EQ(h.sample, i % 2 == 0 ? 7 : 8) << i;
        EXPECT_EQ(h.volume, 1.0f);
        EXPECT_EQ(h.message, 129u);
        EXPECT_EQ(h.position.x, 1.0f);
        EXPECT_EQ(h.position.y, 0.5f);
        EXPECT_EQ(h.position.z, -2.0f);
        EXPECT_FALSE(h.velocity);
        EXPECT_EQ(h.pitch, 0.0f);
        // The first asks for a new voice, every later one the voice the one before got.
        EXPECT_EQ(h.handle, i == 0 ? -1 : 100 + int32_t(i)) << i;
    }
    // What the thirtieth Play3D returned, kept for the next splash to pass back.
    EXPECT_EQ(splashes.GetSoundHandle(), 130);
}

// The samples are kept by the emitter that looked them up: a splash of an earlier level, sounded
// while no sample had those names, leaves the next level's emitter to look them up anew.
TEST_F(WaterFixture, EachEmitterLooksItsSamplesUpOnItsFirstSplash)
{
    TSoundFront silent;
    // Every name is unknown to this front, and the lookups are not logged, so g_Looked needs no
    // clearing before the second half.
    silent.pfnFindSample = [](const char*) { return -1; };
    silent.pfnMsg3D = Play3D;
    Sound_SetFront(&silent);
    {
        // The inner scope destroys this emitter before the second one is built. Were the samples
        // shared between emitters, the -1 found here would carry over.
        TSplashEmitter earlier(&levelTime, 4);
        earlier.Spawn(Vec3{0.0f, 0.0f, 0.0f}, 1.0f, 1);
    }
    TSoundFront front;
    front.pfnFindSample = FindSample;
    front.pfnMsg3D = Play3D;
    Sound_SetFront(&front);
    // The earlier splash may have been logged through Play3D too; only the second emitter's sounds
    // are to be counted.
    g_Heard.clear();
    TSplashEmitter splashes(&levelTime, 4);
    // Leaving comes first on purpose: SPLASH still heads the lookups below, which shows that the
    // first splash looks up both names, whichever it plays.
    splashes.Spawn(Vec3{0.0f, 0.0f, 0.0f}, 1.0f, 0);
    splashes.Spawn(Vec3{0.0f, 0.0f, 0.0f}, 1.0f, 1);
    // The front is a local of this test, so it is taken out before it goes.
    Sound_SetFront(nullptr);
    EXPECT_EQ(g_Looked, (std::vector<std::string>{"SPLASH", "SPLASHOUT"})) << "once, by the new emitter";
    ASSERT_EQ(g_Heard.size(), 2u);
    EXPECT_EQ(g_Heard[0].sample, 8);
    EXPECT_EQ(g_Heard[1].sample, 7);
}

// The lifetime of two seconds: a splash at exactly 2 s still shows, past it it dies with its event;
// in playback it is dropped silently.
TEST_F(WaterFixture, SplashLivesTwoSeconds)
{
    fxtest::EventSpy<TSplashEmitter> splashes(&levelTime, 4);
    // Born at 1 with two seconds to live, so the end is 3: the update at 3.0 must keep it and the
    // one at 3.01 must not.
    rig.Record(1.0f, [&] { splashes.Emit(1.0f, Vec3{0, 0, 0}, 2.0f, 3); });
    rig.Record(3.0f, [&] { splashes.Update(3.0f); });
    EXPECT_EQ(splashes.Pool().LiveCount(), 1);
    rig.Record(3.01f, [&] { splashes.Update(3.01f); });
    EXPECT_EQ(splashes.Pool().LiveCount(), 0);
    fxtest::ExpectConsistent(splashes.Pool());
    // Birth, then death: the second carries the sign bit on the same fields.
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, splashes);
    ASSERT_EQ(events.size(), 2u);
    // The words are count, birth, strength and position. The death repeats the birth time instead
    // of giving its own, so playing backward can rebuild the splash at its right age; the moment
    // of death is the block's time.
    EXPECT_EQ(events[0].payload, Payload({3, Bits(1.0f), Bits(2.0f), 0, 0, 0}));
    EXPECT_EQ(events[1].payload, Payload({0x80000003u, Bits(1.0f), Bits(2.0f), 0, 0, 0}));
    EXPECT_EQ(events[1].blockTime, 3.01f);
}

// Replay events rebuild splashes only from payloads of their exact length, a birth while playing
// forward and a death while playing backward, with the droplet count held to the array.
TEST_F(WaterFixture, SplashReplayEventsAreChecked)
{
    struct Case
    {
        const char* name;
        int32_t direction;
        std::vector<uint8_t> payload;
        int32_t count;  // droplets made; -1 none
    };
    // f2 serves as the birth and f1 as the strength in the payloads below.
    const float f2 = 2.0f, f1 = 1.5f;
    // The top bit of the count decides which direction accepts an event. 0x7FFFFFFF is the largest
    // count without that bit, so it is still a birth and is cut to four. A count of 0 is valid and
    // makes a splash without droplets, unlike -1, where nothing is made.
    const Case cases[] = {
        {"a birth forward", 1, Payload({2, Bits(f2), Bits(f1), Bits(1), Bits(2), Bits(3)}), 2},
        {"a birth backward", -1, Payload({2, Bits(f2), Bits(f1), Bits(1), Bits(2), Bits(3)}), -1},
        {"a death backward", -1, Payload({0x80000003u, Bits(f2), Bits(f1), Bits(1), Bits(2), Bits(3)}), 3},
        {"a death forward", 1, Payload({0x80000003u, Bits(f2), Bits(f1), Bits(1), Bits(2), Bits(3)}), -1},
        {"nine droplets are four", 1, Payload({9, Bits(f2), Bits(f1), Bits(1), Bits(2), Bits(3)}), 4},
        {"a count past any int", 1, Payload({0x7FFFFFFFu, Bits(f2), Bits(f1), Bits(1), Bits(2), Bits(3)}), 4},
        {"no droplets", 1, Payload({0, Bits(f2), Bits(f1), Bits(1), Bits(2), Bits(3)}), 0},
        {"a word short", 1, Payload({2, Bits(f2), Bits(f1), Bits(1), Bits(2)}), -1},
        {"a word long", 1, Payload({2, Bits(f2), Bits(f1), Bits(1), Bits(2), Bits(3), 0}), -1},
        {"a birth of no number", 1, Payload({2, Bits(NAN), Bits(f1), Bits(1), Bits(2), Bits(3)}), -1},
        {"a position of no number", 1, Payload({2, Bits(f2), Bits(f1), Bits(1), Bits(INFINITY), Bits(3)}), -1},
    };
    TSplashEmitter splashes(&levelTime, 4);
    rig.Play(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        splashes.Clear();
        rig.stream.SetDirection(c.direction);
        // The handler is called directly, past the stream. The two times differ so that the age
        // shows which one is used: 2.5 - 2.0 gives the 0.5 checked below, where 2.6 would give
        // 0.6.
        splashes.OnReplayEvent(splashes.GetChannel(), 2.5f, 2.6f, uint32_t(c.payload.size()), c.payload.data());
        ASSERT_EQ(splashes.Pool().LiveCount(), c.count < 0 ? 0 : 1);
        if (c.count < 0)
            continue;
        const Splash& s = *splashes.Pool().Cursor();
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(s.birth, 2.0f);
        // The payload has no end, so it is worked out again as birth plus two seconds.
        EXPECT_EQ(s.end, 4.0f);
        EXPECT_EQ(s.strength, 1.5f);
        EXPECT_EQ(s.position.x, WordFloat(Bits(1)));
        EXPECT_EQ(s.age, 0.5f) << "brought to the event's time";
    }
}

// --- bubbles -----------------------------------------------------------------------------------------

// The rise and the wobble: half a unit a second up, a circle of the bubble's size round the start,
// the wobble rate in half turns a second (an index step of 128 a second per unit of rate).
TEST_F(WaterFixture, BubbleRisesAndWobbles)
{
    struct Case
    {
        const char* name;
        float rate, age;
        int32_t index;  // into the 256-step table
    };
    // The index is age * rate * 128, wrapped at 256. Rate 1 at 2.5 s gives 320, which wraps to 64;
    // rate 0.25 at ten seconds gives 320 as well.
    const Case cases[] = {
        {"at birth", 1.0f, 0.0f, 0},
        {"rate 1 after a second: half a turn", 1.0f, 1.0f, 128},
        {"rate 1 after 2.5 s: a turn and a quarter", 1.0f, 2.5f, 64},
        {"rate 0.5 after a second: a quarter", 0.5f, 1.0f, 64},
        {"rate 0 holds still", 0.0f, 7.0f, 0},
        {"ten seconds rise five units", 0.25f, 10.0f, 64},
    };
    TBubbleEmitter bubbles(&levelTime, 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bubbles.Clear();
        Bubble* b = bubbles.Emit(3.0f, Vec3{0, 0, 0}, 100.0f, 0.08f);
        ASSERT_NE(b, nullptr);
        // Replaces the jittered start, and the next line the random rate, so the path can be
        // worked out exactly.
        b->start = Vec3{1.0f, -20.0f, 2.0f};
        b->wobbleRate = c.rate;
        // The oldest case updates at 13, just where the shortest random life would end. A later
        // end keeps lifetime out of this test.
        b->end = 20.0f;
        bubbles.Update(3.0f + c.age);
        ASSERT_EQ(bubbles.Pool().LiveCount(), 1);
        // Sine moves x and cosine moves z, so at index 0 the bubble is not on its start but a full
        // size away from it along z, at 2.08.
        EXPECT_NEAR(b->position.x, 1.0f + 0.08f * g_pSinTable[c.index], 1e-6f);
        EXPECT_NEAR(b->position.y, -20.0f + 0.5f * c.age, 1e-5f);
        EXPECT_NEAR(b->position.z, 2.0f + 0.08f * g_pCosTable[c.index], 1e-6f);
    }
}

// A spawn: size 0.06 to 0.1, ten to twelve seconds, the start jittered by up to 0.1 on each axis, a
// wobble rate below 2; a bubble lives to its end and dies with its event, and outside playback one
// not yet born stays.
TEST_F(WaterFixture, BubbleSpawnAndLifetime)
{
    TBubbleEmitter bubbles(&levelTime, 64);
    levelTime = 5.0f;
    for (int i = 0; i < 40; ++i)
    {
        bubbles.Spawn(Vec3{1.0f, -3.0f, 2.0f}, 0.5f);
        const Bubble& b = *bubbles.Pool().Cursor();
        EXPECT_EQ(b.birth, 5.0f);
        EXPECT_GE(b.end, 15.0f);
        EXPECT_LT(b.end, 17.0f);
        EXPECT_GE(b.size, 0.06f);
        EXPECT_LT(b.size, 0.1f);
        EXPECT_EQ(b.surface, 0.5f);
        EXPECT_GE(b.wobbleRate, 0.0f);
        // A rate of 2 would be 256 table steps a second, so the wobble stays below one full turn a
        // second.
        EXPECT_LT(b.wobbleRate, 2.0f);
        EXPECT_NEAR(b.start.x, 1.0f, 0.1f);
        EXPECT_NEAR(b.start.y, -3.0f, 0.1f);
        EXPECT_NEAR(b.start.z, 2.0f, 0.1f);
        EXPECT_EQ(b.position.x, b.start.x);
    }

    fxtest::EventSpy<TBubbleEmitter> spied(&levelTime, 4);
    Bubble* b = nullptr;
    rig.Record(1.0f, [&] { b = spied.Emit(1.0f, Vec3{0, 0, 0}, 0.0f, 0.08f); });
    ASSERT_NE(b, nullptr);
    // Emit draws the life at random; a known end is needed to test the moments on either side of
    // it.
    b->end = 11.5f;
    // Copied while the bubble is alive, because its pool slot is given up before the events are
    // compared.
    const Vec3 start = b->start;
    // Half a second before the birth at 1.0.
    rig.Record(0.5f, [&] { spied.Update(0.5f); });
    EXPECT_EQ(spied.Pool().LiveCount(), 1) << "not yet born, but not dead";
    rig.Record(11.5f, [&] { spied.Update(11.5f); });
    EXPECT_EQ(spied.Pool().LiveCount(), 1) << "alive at its end";
    rig.Record(11.6f, [&] { spied.Update(11.6f); });
    EXPECT_EQ(spied.Pool().LiveCount(), 0);
    fxtest::ExpectConsistent(spied.Pool());
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, spied);
    ASSERT_EQ(events.size(), 2u);
    // The words are birth, size, surface and start. A size is positive, so its sign bit is free to
    // mark the death; the end is not recorded.
    const uint32_t size = Bits(0.08f);
    EXPECT_EQ(events[0].payload, Payload({Bits(1.0f), size, 0, Bits(start.x), Bits(start.y), Bits(start.z)}));
    EXPECT_EQ(events[1].payload,
              Payload({Bits(1.0f), size | 0x80000000u, 0, Bits(start.x), Bits(start.y), Bits(start.z)}));
}

// Only bubbles at or below their surface are drawn; the rest are still moved.
TEST_F(WaterFixture, BubbleAboveItsSurfaceIsNotDrawn)
{
    TBubbleEmitter bubbles(&levelTime, 4);
    Bubble* under = bubbles.Emit(0.0f, Vec3{0, 0, 0}, 0.0f, 0.08f);
    Bubble* at = bubbles.Emit(0.0f, Vec3{0, 0, 0}, 0.0f, 0.1f);
    Bubble* over = bubbles.Emit(0.0f, Vec3{0, 0, 0}, 0.0f, 0.06f);
    // Two seconds lift each bubble by 1, to -1, 0 and 0.5 against a surface at 0. The one exactly
    // at the surface must still be drawn.
    under->start = Vec3{0.0f, -2.0f, 0.0f};
    at->start = Vec3{1.0f, -1.0f, 0.0f};
    over->start = Vec3{2.0f, -0.5f, 0.0f};
    bubbles.Update(2.0f);
    EXPECT_EQ(over->position.y, 0.5f) << "moved";
    EXPECT_EQ(at->position.y, 0.0f);
    // Starts from a mode other than the 1 used for drawing, so the check at the end can tell that
    // Draw put it back.
    render.SetSortMode(0);
    bubbles.Draw();
    ASSERT_EQ(render.polygonCalls.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const EffectsRender::PolygonCall& c = render.polygonCalls[i];
        // Bubbles are drawn oldest first, so the calls follow the order of the Emits.
        const Bubble& b = i == 0 ? *under : *at;
        EXPECT_EQ(c.state, TBubbleEmitter::DRAW_STATE);
        EXPECT_EQ(c.format, 0x49u);
        EXPECT_EQ(c.sortMode, 1);
        EXPECT_EQ(c.renderFlags & ~RFLAG_ORTHOGRAPHIC, uint32_t(RFLAG_CAMERAFACING));
        EXPECT_EQ(EffectsRender::NameOf(c.texture), "WaterBubble");
        // Compared with the bubble's own position because its wobble rate was left random.
        EXPECT_EQ(c.world.pos.x, b.position.x);
        EXPECT_EQ(c.world.pos.y, b.position.y);
        // Here size is the full width, 0.08 giving corners at 0.04, whereas the wobble uses the
        // whole size as its radius.
        const float h = b.size * 0.5f;
        const float corners[4][4] = {{-h, h, 0, 0}, {-h, -h, 0, 0.99f}, {h, -h, 0.99f, 0.99f}, {h, h, 0.99f, 0}};
        for (size_t k = 0; k < 4; ++k)
        {
            const Corner v = CornerOf(c, k);
            EXPECT_EQ(v.p.x, corners[k][0]);
            EXPECT_EQ(v.p.y, corners[k][1]);
            EXPECT_EQ(v.p.z, 0.0f);
            EXPECT_EQ(v.colour, 0xFFFFFFFFu);
            EXPECT_FLOAT_EQ(v.u, corners[k][2]);
            EXPECT_FLOAT_EQ(v.v, corners[k][3]);
        }
    }
    EXPECT_EQ(render.GetSortMode(), 0);
    EXPECT_EQ(render.GetStateStackDepth(), 0);
    EXPECT_EQ(render.GetMatrixStackDepth(), 0);
}

// Replay events: exact length only, the size's sign telling a death, and the recorded start used as
// it is (it was jittered once, when the bubble was made).
TEST_F(WaterFixture, BubbleReplayEventsRebuildFromTheRecordedStart)
{
    struct Case
    {
        const char* name;
        int32_t direction;
        std::vector<uint8_t> payload;
        bool made;
    };
    const uint32_t size = Bits(0.07f);
    // A size that is no number is refused even though the length is right and the direction fits.
    const Case cases[] = {
        {"a birth forward", 1, Payload({Bits(1.0f), size, Bits(4.0f), Bits(1), Bits(2), Bits(3)}), true},
        {"a death backward", -1, Payload({Bits(1.0f), size | 0x80000000u, Bits(4.0f), Bits(1), Bits(2), Bits(3)}), true},
        {"a birth backward", -1, Payload({Bits(1.0f), size, Bits(4.0f), Bits(1), Bits(2), Bits(3)}), false},
        {"a death forward", 1, Payload({Bits(1.0f), size | 0x80000000u, Bits(4.0f), Bits(1), Bits(2), Bits(3)}), false},
        {"a word short", 1, Payload({Bits(1.0f), size, Bits(4.0f), Bits(1), Bits(2)}), false},
        {"a size of no number", 1, Payload({Bits(1.0f), Bits(NAN), Bits(4.0f), Bits(1), Bits(2), Bits(3)}), false},
    };
    TBubbleEmitter bubbles(&levelTime, 4);
    rig.Play(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bubbles.Clear();
        rig.stream.SetDirection(c.direction);
        bubbles.OnReplayEvent(bubbles.GetChannel(), 1.0f, 1.0f, uint32_t(c.payload.size()), c.payload.data());
        ASSERT_EQ(bubbles.Pool().LiveCount(), c.made ? 1 : 0);
        if (!c.made)
            continue;
        const Bubble& b = *bubbles.Pool().Cursor();
        EXPECT_EQ(b.birth, 1.0f);
        // Holds for the death event too, so the sign bit has been taken off before the size is
        // stored.
        EXPECT_EQ(b.size, 0.07f);
        EXPECT_EQ(b.surface, 4.0f);
        EXPECT_EQ(b.start.x, WordFloat(Bits(1)));
        EXPECT_EQ(b.start.y, WordFloat(Bits(2)));
        EXPECT_EQ(b.start.z, WordFloat(Bits(3)));
        // No event carries the end: the longest a bubble lives, for its death event to end it sooner.
        EXPECT_EQ(b.end, 1.0f + TBubbleEmitter::LONGEST_LIFE);
    }
}

}  // namespace
