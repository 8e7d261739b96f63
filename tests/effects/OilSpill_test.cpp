#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/TOilSpillEmitter.h"
#include "library/foundation/Random.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterEventsUtil.h"

using fxtest::Bits;
using fxtest::EffectsRender;
using fxtest::Payload;
using fxtest::WordFloat;

namespace
{
constexpr uint32_t RED = 0xFFC00000u;
constexpr uint32_t BLACK = 0xFF000000u;
constexpr uint32_t TRACK = 0x00402010u;

// A spill event: birth, owner, position, colour, track colour, start size (with its sign), rate, time.
std::vector<uint8_t> SpillPayload(float birth, const Vec3& p, uint32_t colour, uint32_t sizeWord, float rate,
                                  float time)
{
    return Payload({Bits(birth), 0, Bits(p.x), Bits(p.y), Bits(p.z), colour, TRACK, sizeWord, Bits(rate), Bits(time)});
}

// Counter-clockwise about +y seen from above, so that its normal is up.
TDemoCollisionPolygon Flat(float x0, float z0, float x1, float z1, float y)
{
    return TDemoCollisionPolygon{0, {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}};
}

class SpillFixture : public fxtest::EmitterFixture
{
protected:
    // A blood pool of the pedestrians' curve at the point, born at the time.
    static Spill* Pedestrian(TOilSpillEmitter& spills, float birth, const Vec3& at)
    {
        return spills.Emit(birth, nullptr, at, 0xFFFFFFFFu, TRACK, 0.2f, 0.6f, 1.5f);
    }

    fxtest::StaticGround ground{{Flat(-30.0f, -30.0f, 30.0f, 30.0f, 0.0f)}};
};

// A pool grows from its start size by its rate for its growth time and then keeps its size: playing
// forward nothing ever kills it, and no death is recorded however old it grows.
TEST_F(SpillFixture, APoolGrowsForItsGrowthTimeAndNeverDiesPlayingForward)
{
    const struct
    {
        float age;
        float size;
    } cases[] = {{0.0f, 0.2f}, {0.5f, 0.5f}, {1.0f, 0.8f}, {1.5f, 1.1f}, {2.0f, 1.1f}, {1.0e6f, 1.1f}};
    fxtest::EventSpy<TOilSpillEmitter> spills(8, "Human_Blood_Spill");
    rig.Record(2.0f, [&] { ASSERT_NE(Pedestrian(spills, 2.0f, Vec3{1, 1, 1}), nullptr); });
    for (const auto& c : cases)
    {
        rig.Record(2.0f + c.age, [&] { spills.Update(2.0f + c.age); });
        ASSERT_EQ(spills.Pool().LiveCount(), 1) << "age " << c.age;
        EXPECT_NEAR(spills.Pool().Cursor()->size, c.size, 1e-5f) << "age " << c.age;
    }
    // Played forward far past its growth, still there.
    rig.Play(1);
    spills.Update(5.0e6f);
    EXPECT_EQ(spills.Pool().LiveCount(), 1) << "in playback too";
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, spills);
    ASSERT_EQ(events.size(), 1u) << "its birth alone";
    EXPECT_EQ(events[0].payload, SpillPayload(2.0f, Vec3{1, 0.1f, 1}, 0xFFFFFFFFu, Bits(0.2f), 0.6f, 1.5f));
}

// A pool lies 0.1 above the ground found within 4 units below its point, along the axes of the ground's
// normal; with no ground there it is not made and nothing is recorded.
TEST_F(SpillFixture, APoolLiesOnTheGroundBelowItsPointOrIsNotMade)
{
    const struct
    {
        const char* name;
        Vec3 at;
        bool made;
    } cases[] = {
        {"just above", {3, 0.5f, -2}, true},
        {"3.9 above", {3, 3.9f, -2}, true},
        {"4.1 above", {3, 4.1f, -2}, false},
        {"off the ground's edge", {40, 1, 0}, false},
        {"a point of no number", {NAN, 1, 0}, false},
    };
    fxtest::EventSpy<TOilSpillEmitter> spills(8, "Human_Blood_Spill");
    int32_t made = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Spill* s = nullptr;
        rig.Record(1.0f, [&] { s = Pedestrian(spills, 1.0f, c.at); });
        ASSERT_EQ(s != nullptr, c.made);
        if (!s)
            continue;
        ++made;
        EXPECT_NEAR(s->position.x, c.at.x, 1e-4f);
        EXPECT_NEAR(s->position.y, 0.1f, 1e-4f);
        EXPECT_NEAR(s->position.z, c.at.z, 1e-4f);
        EXPECT_NEAR(s->normal.y, 1.0f, 1e-5f);
        // Flat ground takes the x axis: tangent (0, 0, -1), bitangent (-1, 0, 0).
        EXPECT_NEAR(s->tangent.z, -1.0f, 1e-5f);
        EXPECT_NEAR(s->bitangent.x, -1.0f, 1e-5f);
    }
    EXPECT_EQ(spills.Pool().LiveCount(), made);
    EXPECT_EQ(fxtest::RecordedEvents(rig, spills).size(), size_t(made)) << "a birth for each pool made, no more";
}

// The axis a pool's tangent is made from is the one along which the normal is smallest; a tie with z
// keeps x or y.
TEST(SpillAxes, TheTangentComesFromTheNormalsSmallestAxis)
{
    const struct
    {
        Vec3 normal;
        Vec3 tangent;
    } cases[] = {
        {{0, 1, 0}, {0, 0, -1}},                // x and z tie: x
        {{0, 0, 1}, {0, 1, 0}},                 // x and y tie: x
        {{1, 0, 0}, {0, 0, 1}},                 // y and z tie: y
        {{0.6f, 0.8f, 0}, {0.8f, -0.6f, 0}},    // z smallest
        {{0.8f, 0.1f, 0.6f}, {-0.6f, 0, 0.8f}}, // y smallest
        {{0, 0.6f, 0.8f}, {0, 0.8f, -0.6f}},    // x smallest
    };
    for (const auto& c : cases)
    {
        const Vec3 n = c.normal;
        Vec3 t, b;
        TOilSpillEmitter::GroundAxes(n, t, b);
        SCOPED_TRACE(testing::Message() << "normal " << n.x << " " << n.y << " " << n.z);
        EXPECT_NEAR(t.x, c.tangent.x, 1e-5f);
        EXPECT_NEAR(t.y, c.tangent.y, 1e-5f);
        EXPECT_NEAR(t.z, c.tangent.z, 1e-5f);
        EXPECT_NEAR(DotProduct(t, n), 0.0f, 1e-5f);
        const Vec3 want = CrossProduct(n, t);
        EXPECT_NEAR((b - want).Length(), 0.0f, 1e-6f);
    }
}

// A wheel finds the pool it stands in by the pool's size, whatever radius it asks with, and the search
// leaves the cursor on the pool it found (a second wheel of the car finds it first).
TEST_F(SpillFixture, FindAtGivesTheTrackColourOfThePoolTheWheelStandsIn)
{
    TOilSpillEmitter spills(8, "Human_Blood_Spill");
    Spill* far = spills.Emit(0.0f, nullptr, Vec3{-20, 1, 0}, RED, 0x00111111u, 0.5f, 0.0f, 0.0f);
    Spill* pool = spills.Emit(0.0f, nullptr, Vec3{0, 1, 0}, RED, TRACK, 0.2f, 0.6f, 1.5f);
    Spill* other = spills.Emit(0.0f, nullptr, Vec3{20, 1, 0}, RED, 0x00222222u, 0.5f, 0.0f, 0.0f);
    ASSERT_TRUE(far && pool && other);
    spills.Update(1.5f);
    ASSERT_NEAR(pool->size, 1.1f, 1e-5f);
    const struct
    {
        const char* name;
        Vec3 wheel;
        float radius;
        bool found;
    } cases[] = {
        {"1.0 from the centre", {1.0f, 0.1f, 0}, 8.0f, true},
        {"1.0 across", {0, 0.1f, -1.0f}, 8.0f, true},
        {"1.2 from the centre", {1.2f, 0.1f, 0}, 8.0f, false},
        {"1.2 with a larger radius asked", {1.2f, 0.1f, 0}, 100.0f, false},
        {"the centre with no radius", {0, 0.1f, 0}, 0.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Spill* before = spills.Pool().Cursor();
        uint32_t colour = 0xDEADBEEFu;
        EXPECT_EQ(spills.FindAt(c.wheel, c.radius, &colour), c.found);
        EXPECT_EQ(colour, c.found ? TRACK : 0xDEADBEEFu);
        EXPECT_EQ(spills.Pool().Cursor(), c.found ? pool : before) << "found: on the pool; else round to where it was";
        fxtest::ExpectConsistent(spills.Pool());
    }
}

// With all pools taken the oldest is replaced, its death recorded before the new birth; the search
// moving the cursor changes which one that is.
TEST_F(SpillFixture, TheSixtyFifthPoolReplacesTheOldest)
{
    fxtest::EventSpy<TOilSpillEmitter> spills(64, "Human_Blood_Spill");
    std::vector<Spill*> pools;
    rig.Record(1.0f, [&] {
        for (int i = 0; i < 64; ++i)
            pools.push_back(Pedestrian(spills, 1.0f + 0.01f * float(i), Vec3{float(i % 8) * 3 - 12, 1, float(i / 8) * 3 - 12}));
    });
    rig.Record(2.0f, [&] { Pedestrian(spills, 2.0f, Vec3{25, 1, 25}); });
    EXPECT_EQ(spills.Pool().LiveCount(), 64);
    EXPECT_EQ(spills.Pool().Cursor(), pools[0]) << "the first pool's record is the new one";
    EXPECT_NEAR(pools[0]->position.x, 25.0f, 1e-4f);
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, spills);
    ASSERT_EQ(events.size(), 66u);
    EXPECT_EQ(events[64].payload, SpillPayload(1.0f, Vec3{-12, 0.1f, -12}, 0xFFFFFFFFu, Bits(0.2f) | 0x80000000u, 0.6f, 1.5f))
        << "the oldest's death, its birth values with the sign";
    EXPECT_EQ(events[65].payload, SpillPayload(2.0f, Vec3{25, 0.1f, 25}, 0xFFFFFFFFu, Bits(0.2f), 0.6f, 1.5f));

    // A wheel in the third pool leaves the cursor there: the fourth is the oldest now.
    TOilSpillEmitter fresh(4, "Human_Blood_Spill");
    Spill* a = Pedestrian(fresh, 0.0f, Vec3{-9, 1, 0});
    Pedestrian(fresh, 0.0f, Vec3{-3, 1, 0});
    Spill* c = Pedestrian(fresh, 0.0f, Vec3{3, 1, 0});
    Spill* d = Pedestrian(fresh, 0.0f, Vec3{9, 1, 0});
    uint32_t colour = 0;
    ASSERT_TRUE(fresh.FindAt(Vec3{3, 0.1f, 0}, 8.0f, &colour));
    EXPECT_EQ(Pedestrian(fresh, 1.0f, Vec3{0, 1, 9}), d);
    EXPECT_NE(a->position.z, 9.0f);
    EXPECT_NE(c->position.z, 9.0f);
}

// Played backward past its birth a pool goes; played forward again past the birth it is rebuilt from
// its birth event with the same size curve.
TEST_F(SpillFixture, BackwardPastItsBirthAPoolGoesAndForwardItComesBack)
{
    fxtest::EventSpy<TOilSpillEmitter> spills(8, "Human_Blood_Spill");
    rig.Record(1.0f, [&] { spills.Update(1.0f); });
    rig.Record(2.0f, [&] { Pedestrian(spills, 2.0f, Vec3{0, 1, 0}); });
    rig.Record(3.0f, [&] { spills.Update(3.0f); });
    rig.Record(4.0f, [&] { spills.Update(4.0f); });
    rig.Play(-1);
    rig.stream.PlayTo(2.5f);
    spills.Update(2.5f);
    ASSERT_EQ(spills.Pool().LiveCount(), 1) << "no event frees a pool";
    EXPECT_NEAR(spills.Pool().Cursor()->size, 0.5f, 1e-5f);
    rig.stream.PlayTo(1.5f);
    spills.Update(1.5f);
    EXPECT_EQ(spills.Pool().LiveCount(), 0) << "before its birth, playing backward";
    rig.stream.SetDirection(1);
    rig.stream.PlayTo(3.5f);
    spills.Update(3.5f);
    ASSERT_EQ(spills.Pool().LiveCount(), 1);
    EXPECT_EQ(spills.Pool().Cursor()->birth, 2.0f);
    EXPECT_NEAR(spills.Pool().Cursor()->size, 1.1f, 1e-5f);
    EXPECT_NEAR(spills.Pool().Cursor()->position.y, 0.1f, 1e-5f) << "on the ground again, not 0.1 higher";
    fxtest::ExpectConsistent(spills.Pool());
}

// Events rebuild pools only at their exact length, a birth forward and a death backward, from finite
// values; the owner is never taken from an event.
TEST_F(SpillFixture, ReplayEventsAreChecked)
{
    const Vec3 at{4, 1, 4};
    const struct
    {
        const char* name;
        int32_t direction;
        std::vector<uint8_t> payload;
        bool made;
    } cases[] = {
        {"a birth forward", 1, SpillPayload(2.0f, at, RED, Bits(0.3f), 0.5f, 1.0f), true},
        {"a birth backward", -1, SpillPayload(2.0f, at, RED, Bits(0.3f), 0.5f, 1.0f), false},
        {"a death backward", -1, SpillPayload(2.0f, at, RED, Bits(0.3f) | 0x80000000u, 0.5f, 1.0f), true},
        {"a death forward", 1, SpillPayload(2.0f, at, RED, Bits(0.3f) | 0x80000000u, 0.5f, 1.0f), false},
        {"a word short", 1, Payload({Bits(2.0f), 0, Bits(4), Bits(1), Bits(4), RED, TRACK, Bits(0.3f), Bits(0.5f)}),
         false},
        {"a birth of no number", 1, SpillPayload(NAN, at, RED, Bits(0.3f), 0.5f, 1.0f), false},
        {"a rate of no number", 1, SpillPayload(2.0f, at, RED, Bits(0.3f), INFINITY, 1.0f), false},
        {"a point off the ground", 1, SpillPayload(2.0f, Vec3{4, 9, 4}, RED, Bits(0.3f), 0.5f, 1.0f), false},
    };
    TOilSpillEmitter spills(8, "Human_Blood_Spill");
    rig.Play(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        spills.Clear();
        rig.stream.SetDirection(c.direction);
        spills.OnReplayEvent(spills.GetChannel(), 2.0f, 2.0f, uint32_t(c.payload.size()), c.payload.data());
        ASSERT_EQ(spills.Pool().LiveCount(), c.made ? 1 : 0);
        if (!c.made)
            continue;
        const Spill& s = *spills.Pool().Cursor();
        EXPECT_EQ(s.owner, nullptr);
        EXPECT_EQ(s.startSize, 0.3f) << "without its sign";
        EXPECT_EQ(s.colour, RED);
        EXPECT_EQ(s.trackColour, TRACK);
    }
    spills.OnReplayEvent(spills.GetChannel(), 2.0f, 2.0f, 0, nullptr);
}

// Playing forward, a pool's death (its reuse in the recording) frees the pool of its birth fields, and
// only that one.
TEST_F(SpillFixture, ADeathPlayedForwardFreesThePoolOfItsBirth)
{
    TOilSpillEmitter spills(8, "Human_Blood_Spill");
    rig.Play(1);
    const std::vector<uint8_t> first = SpillPayload(1.0f, Vec3{0, 1, 0}, RED, Bits(0.3f), 0.5f, 1.0f);
    const std::vector<uint8_t> second = SpillPayload(2.0f, Vec3{5, 1, 0}, RED, Bits(0.3f), 0.5f, 1.0f);
    spills.OnReplayEvent(spills.GetChannel(), 1.0f, 1.0f, uint32_t(first.size()), first.data());
    spills.OnReplayEvent(spills.GetChannel(), 2.0f, 2.0f, uint32_t(second.size()), second.data());
    ASSERT_EQ(spills.Pool().LiveCount(), 2);
    const struct
    {
        const char* name;
        std::vector<uint8_t> payload;
        int32_t left;
    } cases[] = {
        {"another birth's death", SpillPayload(1.5f, Vec3{0, 1, 0}, RED, Bits(0.3f) | 0x80000000u, 0.5f, 1.0f), 2},
        {"another size's death", SpillPayload(1.0f, Vec3{0, 1, 0}, RED, Bits(0.4f) | 0x80000000u, 0.5f, 1.0f), 2},
        {"the first's death", SpillPayload(1.0f, Vec3{0, 1, 0}, RED, Bits(0.3f) | 0x80000000u, 0.5f, 1.0f), 1},
        {"the first's death again", SpillPayload(1.0f, Vec3{0, 1, 0}, RED, Bits(0.3f) | 0x80000000u, 0.5f, 1.0f), 1},
    };
    for (const auto& c : cases)
    {
        spills.OnReplayEvent(spills.GetChannel(), 3.0f, 3.0f, uint32_t(c.payload.size()), c.payload.data());
        EXPECT_EQ(spills.Pool().LiveCount(), c.left) << c.name;
        fxtest::ExpectConsistent(spills.Pool());
    }
    EXPECT_EQ(spills.Pool().Cursor()->birth, 2.0f) << "the second stays";
}

// Played backward over a reuse, the death of the pool the reuse took rebuilds it in place of the pool
// the reuse made, not of the oldest, which the recording still held.
TEST_F(SpillFixture, BackwardOverAReuseTheReusingPoolGivesWay)
{
    fxtest::EventSpy<TOilSpillEmitter> spills(2, "Human_Blood_Spill");
    for (int i = 1; i <= 3; ++i)
        rig.Record(float(i), [&] { Pedestrian(spills, float(i), Vec3{float(i) * 4, 1, 0}); });
    rig.Record(4.0f, [&] { spills.Update(4.0f); });
    rig.Play(-1);
    rig.stream.PlayTo(3.0f);
    std::vector<float> births;
    const Spill* s = spills.Pool().Cursor();
    for (int32_t i = 0; i < spills.Pool().LiveCount(); ++i, s = s->next)
        births.push_back(s->birth);
    std::sort(births.begin(), births.end());
    EXPECT_EQ(births, (std::vector<float>{1.0f, 2.0f}));
}

// The draw: every pool a diamond on its ground in its colour, in the sort-deferred state 0x995, with
// the renderer's state, matrices and sort mode given back.
TEST_F(SpillFixture, PoolsAreDrawnAsDiamondsOnTheirGround)
{
    TOilSpillEmitter spills(8, "Human_Blood_Spill");
    spills.Draw();
    EXPECT_TRUE(render.polygonCalls.empty()) << "no pools, no draw";
    spills.Emit(0.0f, nullptr, Vec3{2, 1, 3}, RED, TRACK, 0.5f, 0.0f, 0.0f);
    spills.Update(1.0f);
    render.SetSortMode(0);
    EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { spills.Draw(); }));
    ASSERT_EQ(render.polygonCalls.size(), 1u);
    const EffectsRender::PolygonCall& call = render.polygonCalls[0];
    EXPECT_EQ(call.state, 0x995u);
    EXPECT_EQ(call.renderFlags, 0u);
    EXPECT_EQ(call.sortMode, 1);
    EXPECT_EQ(call.format, 0x49u);
    EXPECT_EQ(EffectsRender::NameOf(call.texture), "Human_Blood_Spill");
    EXPECT_EQ(call.world.pos.LengthSq(), 0.0f);
    ASSERT_EQ(call.words[0], 4u);
    // +tangent (0, 0, -1), +bitangent (-1, 0, 0), -tangent, -bitangent, half a unit each.
    const Vec3 want[4] = {{2, 0.1f, 2.5f}, {1.5f, 0.1f, 3}, {2, 0.1f, 3.5f}, {2.5f, 0.1f, 3}};
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (size_t k = 0; k < 4; ++k)
    {
        const Vec3 p = fxtest::PolygonPoint(call.words, 0, k, 6);
        EXPECT_NEAR((p - want[k]).Length(), 0.0f, 1e-5f) << "corner " << k;
        EXPECT_EQ(call.words[1 + 6 * k + 3], RED);
        EXPECT_EQ(WordFloat(call.words[1 + 6 * k + 4]), uv[k][0]);
        EXPECT_EQ(WordFloat(call.words[1 + 6 * k + 5]), uv[k][1]);
    }
}

// The software renderer does not tint: it draws black pools with "Oil_Spill" and coloured ones with the
// blood texture; the other renderers load no "Oil_Spill" at all.
TEST_F(SpillFixture, TheSoftwareRendererDrawsBlackPoolsWithTheOilTexture)
{
    {
        TOilSpillEmitter spills(8, "Zombie_Blood_Spill");
        EXPECT_EQ(spills.OilTexture(), nullptr);
    }
    EXPECT_EQ(render.loads, (std::vector<std::string>{"Zombie_Blood_Spill"}));
    EXPECT_EQ(render.releases, render.loads);
    render.software = true;
    render.loads.clear();
    render.releases.clear();
    {
        TOilSpillEmitter spills(8, "Zombie_Blood_Spill");
        EXPECT_EQ(render.loads, (std::vector<std::string>{"Zombie_Blood_Spill", "Oil_Spill"}));
        spills.Emit(0.0f, nullptr, Vec3{0, 1, 0}, BLACK, BLACK, 0.6f, 0.6f, 3.0f);
        spills.Emit(0.0f, nullptr, Vec3{5, 1, 0}, 0xFFFFFFFFu, TRACK, 0.2f, 0.6f, 1.5f);
        spills.Emit(0.0f, nullptr, Vec3{9, 1, 0}, 0x00000001u, TRACK, 0.2f, 0.6f, 1.5f);
        spills.Update(1.0f);
        spills.Draw();
        ASSERT_EQ(render.polygonCalls.size(), 3u);
        EXPECT_EQ(EffectsRender::NameOf(render.polygonCalls[0].texture), "Oil_Spill");
        EXPECT_EQ(EffectsRender::NameOf(render.polygonCalls[1].texture), "Zombie_Blood_Spill");
        EXPECT_EQ(EffectsRender::NameOf(render.polygonCalls[2].texture), "Zombie_Blood_Spill") << "any colour at all";
    }
    EXPECT_EQ(render.releases.size(), 2u) << "both textures given back";
}
}  // namespace
