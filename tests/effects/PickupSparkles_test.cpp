#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/TPickupSparkleEmitter.h"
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
// The corner k of a drawn quad: x, y, z, colour, u, v.
float Corner(const EffectsRender::PolygonCall& c, size_t k, size_t field)
{
    return WordFloat(c.words[1 + 6 * k + field]);
}

class SparkleFixture : public fxtest::EmitterFixture
{
protected:
    float levelTime = 4.0f;
};

// The gradient runs from the first colour through the second at a half to the third; an index that is
// not a power-up's draws the first power-up's.
TEST(SparkleGradient, RunsThroughThePowerUpsThreeColours)
{
    const struct
    {
        int32_t index;
        float f;
        uint32_t colour;
    } cases[] = {
        {3, 0.0f, 0xA2FFFF}, {3, 0.5f, 0x46C3FF}, {3, 1.0f, 0x3E006E}, {3, 0.25f, 0x74E1FF},
        {10, 0.75f, 0xED3315}, {1, 0.0f, 0xFFEA00}, {0, 0.0f, 0xFFEA00}, {11, 1.0f, 0xFF00F6},
        {-4, 0.5f, 0xFF9C00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPickupSparkleEmitter::GradientColour(c.index, c.f), c.colour) << c.index << " at " << c.f;
}

// A spawn takes the level time and 16 to 32 sparkles, each within half a radius of the point, of size
// 0.32 to 0.64, thrown up by 3 to 7.5 and sideways by less than 1, in the power-up's colours.
TEST_F(SparkleFixture, ASpawnThrowsSixteenToThirtyTwoSparklesUp)
{
    TPickupSparkleEmitter sparkles(&levelTime, 32);
    int32_t fewest = 99, most = 0;
    for (int i = 0; i < 200; ++i)
    {
        sparkles.Spawn(Vec3{1, 2, 3}, 0.8f, 0);
        const SparkleBurst& b = *sparkles.Pool().Cursor();
        EXPECT_EQ(b.birth, 4.0f);
        EXPECT_EQ(b.end, 6.5f);
        EXPECT_EQ(b.colourIndex, 1) << "index 0 is the first gradient";
        fewest = std::min(fewest, b.count);
        most = std::max(most, b.count);
        for (int32_t k = 0; k < b.count; ++k)
        {
            const Sparkle& s = b.sparkle[k];
            EXPECT_GE(s.timeOffset, 0.0f);
            EXPECT_LT(s.timeOffset, 0.5f);
            EXPECT_LE(std::fabs(s.offset.x), 0.4f);
            EXPECT_LE(std::fabs(s.offset.y), 0.4f);
            EXPECT_GE(s.size, 0.32f);
            EXPECT_LT(s.size, 0.64f);
            EXPECT_GE(s.velocity.y, 3.0f);
            EXPECT_LT(s.velocity.y, 7.5f);
            EXPECT_LT(std::fabs(s.velocity.z), 1.0f + 1e-6f);
            EXPECT_EQ(s.colour >> 24, 0u) << "the alpha is the draw's";
        }
    }
    EXPECT_EQ(fewest, 16);
    EXPECT_EQ(most, 32);
}

// The flash of a radius-0.8 burst spreads to 6.4 across at a quarter second with alpha 127, in the
// gradient's middle colour, and is gone from half a second on.
TEST_F(SparkleFixture, TheFlashSpreadsAndFadesInHalfASecond)
{
    const struct
    {
        float age;
        bool drawn;
        float width;
        uint32_t alpha;
    } cases[] = {{0.0f, true, 0.0f, 255}, {0.25f, true, 6.4f, 127}, {0.375f, true, 9.6f, 63}, {0.5f, false, 0, 0},
                 {1.0f, false, 0, 0}};
    TPickupSparkleEmitter sparkles(&levelTime, 4);
    SparkleBurst* b = sparkles.Emit(0.0f, Vec3{5, 0, 5}, 0.8f, 3, 0);
    ASSERT_NE(b, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "age " << c.age);
        sparkles.Update(c.age);
        render.polygonCalls.clear();
        sparkles.Draw();
        ASSERT_EQ(render.polygonCalls.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        const EffectsRender::PolygonCall& call = render.polygonCalls[0];
        EXPECT_EQ(EffectsRender::NameOf(call.texture), "PickupSphere");
        EXPECT_EQ(call.renderFlags, 0u) << "flat on the ground";
        EXPECT_EQ(call.world.pos.x, 5.0f);
        EXPECT_NEAR(Corner(call, 2, 0) - Corner(call, 0, 0), c.width, 1e-4f);
        EXPECT_EQ(Corner(call, 0, 1), 0.0f);
        EXPECT_NEAR(Corner(call, 0, 2) - Corner(call, 1, 2), c.width, 1e-4f);
        EXPECT_EQ(call.words[1 + 3] >> 24, c.alpha);
        EXPECT_EQ(call.words[1 + 3] & 0xFFFFFFu, TPickupSparkleEmitter::GradientColour(3, c.age / 0.5f));
    }
}

// Even sparkles play the atlas at ten frames a second from their time offset, fading from frame 13,
// and are not drawn past frame 23; odd ones keep the whole texture at full alpha for the burst's life.
TEST_F(SparkleFixture, EvenSparklesAnimateAndOddOnesStay)
{
    const struct
    {
        const char* name;
        int32_t index;  // of the sparkle: its parity decides
        float offset;
        float age;
        bool drawn;
        uint32_t alpha;
        float u, v;  // of the first corner
        const char* texture;
    } cases[] = {
        {"even at birth", 0, 0.0f, 0.0f, true, 255, 0.0f, 0.0f, "Sparkie"},
        {"even, frame 3", 0, 0.0f, 0.35f, true, 255, 0.75f, 0.0f, "Sparkie"},
        {"even, frame 5", 0, 0.1f, 0.45f, true, 255, 0.25f, 0.5f, "Sparkie"},
        {"even, frame 13 at 1.3", 0, 0.0f, 1.3f, true, 252, 0.25f, 0.5f, "Sparkie"},
        {"even, frame 20", 0, 0.0f, 2.05f, true, 112, 0.0f, 0.5f, "Sparkie"},
        {"even, frame 23", 2, 0.35f, 2.0f, true, 52, 0.75f, 0.5f, "Sparkie"},
        {"even, gone at 2.4", 0, 0.0f, 2.4f, false, 0, 0, 0, ""},
        {"odd at 2.4", 1, 0.0f, 2.4f, true, 255, 0.0f, 0.0f, "TobrinSparkie"},
        {"odd at 2.5", 1, 0.45f, 2.5f, true, 255, 0.0f, 0.0f, "TobrinSparkie"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TPickupSparkleEmitter sparkles(&levelTime, 4);
        SparkleBurst* b = sparkles.Emit(0.0f, Vec3{0, 0, 0}, 0.8f, 5, c.index + 1);
        for (int32_t i = 0; i <= c.index; ++i)
            b->sparkle[i].timeOffset = c.offset;
        sparkles.Update(c.age);
        ASSERT_EQ(sparkles.Pool().LiveCount(), 1);
        render.polygonCalls.clear();
        sparkles.Draw();
        // The flash first while it lasts, then the sparkles in order.
        std::vector<EffectsRender::PolygonCall> drawn;
        for (const auto& call : render.polygonCalls)
            if (call.renderFlags == RFLAG_CAMERAFACING)
                drawn.push_back(call);
        const auto mine = std::find_if(drawn.begin(), drawn.end(), [&](const EffectsRender::PolygonCall& call) {
            return std::fabs(call.world.pos.x - (b->sparkle[c.index].offset.x +
                                                 b->sparkle[c.index].velocity.x * (c.offset + c.age))) < 1e-4f;
        });
        ASSERT_EQ(mine != drawn.end(), c.drawn);
        if (!c.drawn)
            continue;
        EXPECT_EQ(EffectsRender::NameOf(mine->texture), c.texture);
        EXPECT_EQ(mine->words[1 + 3] >> 24, c.alpha);
        EXPECT_NEAR(Corner(*mine, 0, 4), c.u, 1e-5f);
        EXPECT_NEAR(Corner(*mine, 0, 5), c.v, 1e-5f);
        const float cell = c.index % 2 ? 0.9999f : 0.249f;
        EXPECT_NEAR(Corner(*mine, 2, 4) - Corner(*mine, 0, 4), cell, 1e-5f);
        const float half = 0.5f * b->sparkle[c.index].size * 0.8f;
        EXPECT_NEAR(Corner(*mine, 0, 1), half, 1e-5f) << "half the size times the radius";
    }
}

// A sparkle falls under half gravity: one thrown up at 3 is back at its starting height after 3 /
// 2.4525 s; the burst dies after 2.5 s with its death event.
TEST_F(SparkleFixture, SparklesFallUnderHalfGravityAndTheBurstLivesTwoAndAHalfSeconds)
{
    fxtest::EventSpy<TPickupSparkleEmitter> sparkles(&levelTime, 4);
    SparkleBurst* b = nullptr;
    rig.Record(1.0f, [&] { b = sparkles.Emit(1.0f, Vec3{0, 10, 0}, 0.8f, 2, 2); });
    Sparkle& s = b->sparkle[1];
    s.timeOffset = 0.0f;
    s.offset = Vec3{0, 0, 0};
    s.velocity = Vec3{0, 3, 0};
    const float back = 3.0f / 2.4525f;
    rig.Record(1.0f + back, [&] { sparkles.Update(1.0f + back); });
    sparkles.Draw();
    ASSERT_FALSE(render.polygonCalls.empty());
    EXPECT_NEAR(render.polygonCalls.back().world.pos.y, 10.0f, 1e-4f);
    rig.Record(3.5f, [&] { sparkles.Update(3.5f); });
    EXPECT_EQ(sparkles.Pool().LiveCount(), 1) << "at 2.5 s";
    rig.Record(3.51f, [&] { sparkles.Update(3.51f); });
    EXPECT_EQ(sparkles.Pool().LiveCount(), 0);
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, sparkles);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, Payload({2, Bits(1.0f), Bits(0.8f), 0, Bits(10), 0, 2}));
    EXPECT_EQ(events[1].payload, Payload({0x80000002u, Bits(1.0f), Bits(0.8f), 0, Bits(10), 0, 2}));
}

// Events rebuild a burst only at their exact length, a birth forward and a death backward, from finite
// values, with the count held to the burst's array, brought to the event's time.
TEST_F(SparkleFixture, ReplayEventsAreChecked)
{
    const struct
    {
        const char* name;
        int32_t direction;
        std::vector<uint8_t> payload;
        int32_t count;  // -1: none made
        int32_t index;
    } cases[] = {
        {"a birth forward", 1, Payload({20, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4}), 20, 4},
        {"a birth backward", -1, Payload({20, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4}), -1, 0},
        {"a death backward", -1, Payload({0x80000014u, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4}), 20, 4},
        {"a death forward", 1, Payload({0x80000014u, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4}), -1, 0},
        {"forty sparkles are thirty-two", 1, Payload({40, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4}), 32, 4},
        {"a count past any int", 1, Payload({0x7FFFFFFFu, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4}), 32, 4},
        {"an index past ten", 1, Payload({20, Bits(2.0f), Bits(0.8f), 0, 0, 0, 99}), 20, 1},
        {"a word short", 1, Payload({20, Bits(2.0f), Bits(0.8f), 0, 0, 0}), -1, 0},
        {"a radius of no number", 1, Payload({20, Bits(2.0f), Bits(NAN), 0, 0, 0, 4}), -1, 0},
        {"a position of no number", 1, Payload({20, Bits(2.0f), Bits(0.8f), Bits(INFINITY), 0, 0, 4}), -1, 0},
    };
    TPickupSparkleEmitter sparkles(&levelTime, 4);
    rig.Play(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sparkles.Clear();
        rig.stream.SetDirection(c.direction);
        sparkles.OnReplayEvent(sparkles.GetChannel(), 2.5f, 2.75f, uint32_t(c.payload.size()), c.payload.data());
        ASSERT_EQ(sparkles.Pool().LiveCount(), c.count < 0 ? 0 : 1);
        if (c.count < 0)
            continue;
        const SparkleBurst& b = *sparkles.Pool().Cursor();
        EXPECT_EQ(b.count, c.count);
        EXPECT_EQ(b.colourIndex, c.index);
        EXPECT_EQ(b.age, 0.75f) << "at the event's time";
    }
}

// Playing forward, a burst's death frees the burst of its birth fields, and only that one.
TEST_F(SparkleFixture, ADeathPlayedForwardFreesTheBurstOfItsBirth)
{
    TPickupSparkleEmitter sparkles(&levelTime, 4);
    rig.Play(1);
    const std::vector<uint8_t> first = Payload({20, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4});
    const std::vector<uint8_t> second = Payload({20, Bits(2.5f), Bits(0.8f), 0, 0, 0, 4});
    sparkles.OnReplayEvent(sparkles.GetChannel(), 2.0f, 2.0f, uint32_t(first.size()), first.data());
    sparkles.OnReplayEvent(sparkles.GetChannel(), 2.5f, 2.5f, uint32_t(second.size()), second.data());
    const struct
    {
        const char* name;
        std::vector<uint8_t> payload;
        int32_t left;
    } cases[] = {
        {"another count's death", Payload({0x80000015u, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4}), 2},
        {"another colour's death", Payload({0x80000014u, Bits(2.0f), Bits(0.8f), 0, 0, 0, 5}), 2},
        {"the first's death", Payload({0x80000014u, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4}), 1},
        {"the first's death again", Payload({0x80000014u, Bits(2.0f), Bits(0.8f), 0, 0, 0, 4}), 1},
    };
    for (const auto& c : cases)
    {
        sparkles.OnReplayEvent(sparkles.GetChannel(), 3.0f, 3.0f, uint32_t(c.payload.size()), c.payload.data());
        EXPECT_EQ(sparkles.Pool().LiveCount(), c.left) << c.name;
    }
    EXPECT_EQ(sparkles.Pool().Cursor()->birth, 2.5f) << "the second stays";
}

// Played backward over a reuse, the burst the reuse took comes back in place of the one it made.
TEST_F(SparkleFixture, BackwardOverAReuseTheReusingBurstGivesWay)
{
    fxtest::EventSpy<TPickupSparkleEmitter> sparkles(&levelTime, 2);
    for (int i = 1; i <= 3; ++i)
        rig.Record(0.5f * float(i), [&] { sparkles.Emit(0.5f * float(i), Vec3{float(i), 0, 0}, 0.8f, 2, 16); });
    rig.Record(2.0f, [&] { sparkles.Update(2.0f); });
    rig.Play(-1);
    rig.stream.PlayTo(1.5f);
    std::vector<float> births;
    const SparkleBurst* b = sparkles.Pool().Cursor();
    for (int32_t i = 0; i < sparkles.Pool().LiveCount(); ++i, b = b->next)
        births.push_back(b->birth);
    std::sort(births.begin(), births.end());
    EXPECT_EQ(births, (std::vector<float>{0.5f, 1.0f}));
}

// The draw keeps its state, its matrices and the sort mode to itself and loads its three textures
// once, giving them back at the end.
TEST_F(SparkleFixture, TheDrawKeepsItsStateToItself)
{
    {
        TPickupSparkleEmitter sparkles(&levelTime, 4);
        EXPECT_EQ(render.loads, (std::vector<std::string>{"Sparkie", "TobrinSparkie", "PickupSphere"}));
        sparkles.Draw();
        EXPECT_TRUE(render.polygonCalls.empty());
        sparkles.Emit(0.0f, Vec3{0, 0, 0}, 0.8f, 1, 6);
        sparkles.Update(0.1f);
        render.SetSortMode(0);
        EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { sparkles.Draw(); }));
        ASSERT_EQ(render.polygonCalls.size(), 7u) << "the flash and six sparkles";
        for (const auto& call : render.polygonCalls)
        {
            EXPECT_EQ(call.state, 0xB5u);
            EXPECT_EQ(call.format, 0x49u);
            EXPECT_EQ(call.sortMode, 1);
        }
    }
    EXPECT_EQ(render.releases.size(), 3u);
}
}  // namespace
