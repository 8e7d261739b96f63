#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "effects/TSparkEmitter.h"
#include "library/foundation/Random.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterEventsUtil.h"

using fxtest::Bits;
using fxtest::EffectsRender;
using fxtest::WordFloat;

namespace
{
// A 48-byte spark event: count word, birth, half size, position, direction, spread axis.
std::vector<uint8_t> Payload(uint32_t count, float birth, float halfSize, const Vec3& p, const Vec3& d, const Vec3& s)
{
    return fxtest::Payload({count, Bits(birth), Bits(halfSize), Bits(p.x), Bits(p.y), Bits(p.z), Bits(d.x), Bits(d.y),
                            Bits(d.z), Bits(s.x), Bits(s.y), Bits(s.z)});
}

class SparkFixture : public fxtest::EmitterFixture
{
protected:
    // The colours of every spark of the emitter's newest burst.
    static std::set<uint32_t> Colours(const SparkBurst& b)
    {
        std::set<uint32_t> out;
        for (int32_t i = 0; i < b.count; ++i)
            out.insert(b.spark[i].colour & 0xFFFFFFu);
        return out;
    }
};

// The count asks for about count x U sparks, never more than the burst holds; none for a count that
// is negative or no number.
TEST_F(SparkFixture, SpawnCountIsHeldToTen)
{
    struct Case
    {
        const char* name;
        float count;
        int32_t most;
        bool someMore;  // more than half the most seen at least once
    };
    const Case cases[] = {
        {"25 asks for more than ten", 25.0f, 10, true},
        {"8", 8.0f, 8, true},
        {"the wall's 6", 6.0f, 6, true},
        {"under a half rounds to none", 0.4f, 0, false},
        {"negative", -5.0f, 0, false},
        {"no number", NAN, 0, false},
    };
    TSparkEmitter sparks(20);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int32_t most = 0;
        for (int i = 0; i < 200; ++i)
        {
            sparks.Spawn(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, c.count, 0.1f, 0);
            const SparkBurst& b = *sparks.Pool().Cursor();
            ASSERT_GE(b.count, 0);
            most = std::max(most, b.count);
            EXPECT_EQ(b.halfSize, 0.05f);
        }
        EXPECT_LE(most, c.most);
        if (c.someMore)
        {
            EXPECT_EQ(most, c.most) << "the draw reaches the top";
        }
    }
}

// The sparks' starts and velocities: along the direction by 1 to 1.4, the spread axis by 0.1 to 0.3
// and their cross product (the side) by 0.2 to 0.3, from within 0.05 of the point across the ground.
TEST_F(SparkFixture, EmitThrowsAlongTheDirectionWithASpread)
{
    struct Case
    {
        const char* name;
        Vec3 direction, spread, side;  // side: normalised direction x spread
        float directionLength;
    };
    const Case cases[] = {
        {"up, spread east", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 1.0f},
        {"a long direction is not normalised for its part", {0, 0, 2}, {1, 0, 0}, {0, 1, 0}, 2.0f},
        {"no direction: the spread alone", {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, 0.0f},
    };
    TSparkEmitter sparks(20);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SparkBurst* b = sparks.Emit(2.0f, Vec3{5, 1, -3}, c.spread, c.direction, 10, 0.1f, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->count, 10);
        EXPECT_EQ(b->owner, &sparks);
        for (int32_t i = 0; i < b->count; ++i)
        {
            const Spark& s = b->spark[i];
            EXPECT_NEAR(s.start.x, 5.0f, 0.05f);
            EXPECT_EQ(s.start.y, 1.0f);
            EXPECT_NEAR(s.start.z, -3.0f, 0.05f);
            EXPECT_EQ(s.colour, 0xFFFFFFFFu);
            const Vec3 d = c.directionLength > 0.0f ? c.direction * (1.0f / c.directionLength) : Vec3{0, 0, 0};
            const float along = DotProduct(s.velocity, d) / std::max(c.directionLength, 1e-30f);
            const float spread = DotProduct(s.velocity, c.spread);
            const float side = DotProduct(s.velocity, c.side);
            if (c.directionLength > 0.0f)
            {
                EXPECT_GE(along, 1.0f);
                EXPECT_LE(along, 1.4f);
                EXPECT_GE(side, 0.2f);
                EXPECT_LE(side, 0.3f);
            }
            EXPECT_GE(spread, 0.1f);
            EXPECT_LE(spread, 0.3f);
            EXPECT_TRUE(std::isfinite(s.velocity.x) && std::isfinite(s.velocity.y) && std::isfinite(s.velocity.z));
        }
    }
}

// The fade over the last quarter, the half-gravity fall, a second's life.
TEST_F(SparkFixture, SparksFadeAndFall)
{
    struct Case
    {
        float age;
        uint32_t alpha;
    };
    const Case cases[] = {
        {0.0f, 255}, {0.5f, 255}, {0.7499f, 255}, {0.75f, 191}, {0.875f, 96}, {0.999f, 1}, {0.9995f, 0}, {1.0f, 0},
    };
    TSparkEmitter sparks(4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.age);
        sparks.Clear();
        SparkBurst* b = sparks.Emit(3.0f, Vec3{0, 10, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, 2, 0.1f, 0);
        b->spark[0].velocity = Vec3{0, 0, 0};
        b->spark[1].velocity = Vec3{1, 2, 0};
        sparks.Update(3.0f + c.age);
        ASSERT_EQ(sparks.Pool().LiveCount(), 1);
        const float drop = 2.4525f * c.age * c.age;
        EXPECT_FLOAT_EQ(b->spark[0].position.y, b->spark[0].start.y - drop);
        EXPECT_FLOAT_EQ(b->spark[0].position.x, b->spark[0].start.x);
        EXPECT_FLOAT_EQ(b->spark[1].position.x, b->spark[1].start.x + c.age);
        EXPECT_NEAR(b->spark[1].position.y, b->spark[1].start.y + 2.0f * c.age - drop, 1e-5f);
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(b->spark[i].colour >> 24, c.alpha) << i;
    }
    // Still with its sparks at exactly a second (2.4525 below the start when thrown with no speed),
    // gone past it.
    EXPECT_FLOAT_EQ(sparks.Pool().Cursor()->spark[0].position.y, sparks.Pool().Cursor()->spark[0].start.y - 2.4525f);
    sparks.Update(4.001f);
    EXPECT_EQ(sparks.Pool().LiveCount(), 0);
}

// Kind 1 flickers among the four blues, anything else the four yellows; a replayed burst always
// flickers in the first palette, the palette not being recorded.
TEST_F(SparkFixture, PalettesAndTheirReplay)
{
    const std::set<uint32_t> yellows{0xFFFF00, 0xFFC000, 0xFFA000, 0xFF9000};
    const std::set<uint32_t> blues{0x00FFFF, 0x00C0FF, 0x00A0FF, 0x0090FF};
    TSparkEmitter sparks(20);
    std::set<uint32_t> seen[3];
    rig.Record(1.0f, [&] {
        for (int i = 0; i < 20; ++i)
        {
            sparks.Emit(1.0f, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, 10, 0.1f, i < 10 ? 4 : 0);
            sparks.Update(1.0f);
            for (uint32_t c : Colours(*sparks.Pool().Cursor()))
                seen[i < 10 ? 1 : 0].insert(c);
        }
    });
    EXPECT_EQ(seen[0], yellows);
    EXPECT_EQ(seen[1], blues);
    ASSERT_EQ(sparks.Pool().Cursor()->count, 10);
    // Backward from the end: the twenty bursts' deaths are not there, so forward over their births.
    sparks.Clear();
    rig.Play(-1);
    rig.stream.PlayTo(0.5f);
    rig.stream.SetDirection(1);
    rig.stream.PlayTo(1.0f);
    sparks.Update(1.0f);
    ASSERT_EQ(sparks.Pool().LiveCount(), 20);
    for (int i = 0; i < 20; ++i)
    {
        SparkBurst& b = *sparks.Pool().Cursor();
        for (uint32_t c : Colours(b))
            seen[2].insert(c);
        sparks.Pool().Free(&b);
    }
    EXPECT_EQ(seen[2], yellows);
}

// Every spark of every burst, oldest burst first, as a camera-facing quad of the burst's size in the
// spark's colour at the spark's position.
TEST_F(SparkFixture, DrawSendsAQuadASpark)
{
    TSparkEmitter sparks(4);
    sparks.Emit(0.0f, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, 2, 0.05f, 0);
    sparks.Emit(0.0f, Vec3{9, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, 0, 0.5f, 0);
    sparks.Emit(0.0f, Vec3{5, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, 3, 0.2f, 4);
    sparks.Update(0.5f);
    render.SetSortMode(0);
    EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { sparks.Draw(); }));

    ASSERT_EQ(render.polygonCalls.size(), 5u) << "the empty burst draws nothing";
    size_t call = 0;
    SparkBurst* b = sparks.Pool().Cursor()->next;
    for (int burst = 0; burst < 3; ++burst, b = b->next)
    {
        for (int32_t i = 0; i < b->count; ++i, ++call)
        {
            const EffectsRender::PolygonCall& c = render.polygonCalls[call];
            EXPECT_EQ(c.state, TSparkEmitter::DRAW_STATE);
            EXPECT_EQ(c.format, 0x49u);
            EXPECT_EQ(c.sortMode, 1);
            EXPECT_EQ(c.renderFlags & ~RFLAG_ORTHOGRAPHIC, uint32_t(RFLAG_CAMERAFACING));
            EXPECT_EQ(EffectsRender::NameOf(c.texture), "Spark");
            EXPECT_EQ(c.world.pos.x, b->spark[i].position.x);
            EXPECT_EQ(c.world.pos.y, b->spark[i].position.y);
            EXPECT_EQ(c.world.pos.z, b->spark[i].position.z);
            ASSERT_EQ(c.words.size(), 25u);
            EXPECT_EQ(c.words[0], 4u);
            const float s = b->halfSize;
            const float corners[4][4] = {{-s, s, 0, 0}, {-s, -s, 0, 0.99f}, {s, -s, 0.99f, 0.99f}, {s, s, 0.99f, 0}};
            for (size_t k = 0; k < 4; ++k)
            {
                const uint32_t* w = &c.words[1 + 6 * k];
                EXPECT_EQ(WordFloat(w[0]), corners[k][0]);
                EXPECT_EQ(WordFloat(w[1]), corners[k][1]);
                EXPECT_EQ(WordFloat(w[2]), 0.0f);
                EXPECT_EQ(w[3], b->spark[i].colour);
                EXPECT_FLOAT_EQ(WordFloat(w[4]), corners[k][2]);
                EXPECT_FLOAT_EQ(WordFloat(w[5]), corners[k][3]);
            }
        }
    }
}

// Replay events: 48 bytes only, a birth forward and a death backward, the count held to ten, the
// fields in their order (direction before the spread axis).
TEST_F(SparkFixture, ReplayEventsAreChecked)
{
    struct Case
    {
        const char* name;
        int32_t direction;
        std::vector<uint8_t> payload;
        int32_t count;  // -1: no burst
    };
    const Vec3 p{1, 2, 3}, d{0, 0, 3}, s{0, 1, 0};
    std::vector<uint8_t> longer = Payload(4, 1.0f, 0.1f, p, d, s);
    longer.push_back(0);
    const Case cases[] = {
        {"a birth forward", 1, Payload(4, 1.0f, 0.1f, p, d, s), 4},
        {"a death backward", -1, Payload(0x80000006u, 1.0f, 0.1f, p, d, s), 6},
        {"a birth backward", -1, Payload(4, 1.0f, 0.1f, p, d, s), -1},
        {"a death forward", 1, Payload(0x80000006u, 1.0f, 0.1f, p, d, s), -1},
        {"25 sparks are ten", 1, Payload(25, 1.0f, 0.1f, p, d, s), 10},
        {"a huge count is ten", 1, Payload(0x7FFFFFFFu, 1.0f, 0.1f, p, d, s), 10},
        {"a byte long", 1, longer, -1},
        {"a byte short", 1, std::vector<uint8_t>(longer.begin(), longer.end() - 2), -1},
        {"a direction of no number", 1, Payload(4, 1.0f, 0.1f, p, Vec3{NAN, 0, 0}, s), -1},
    };
    TSparkEmitter sparks(4);
    rig.Play(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sparks.Clear();
        rig.stream.SetDirection(c.direction);
        sparks.OnReplayEvent(sparks.GetChannel(), 1.0f, 1.0f, uint32_t(c.payload.size()), c.payload.data());
        ASSERT_EQ(sparks.Pool().LiveCount(), c.count < 0 ? 0 : 1);
        if (c.count < 0)
            continue;
        const SparkBurst& b = *sparks.Pool().Cursor();
        EXPECT_EQ(b.count, c.count);
        EXPECT_EQ(b.birth, 1.0f);
        EXPECT_EQ(b.halfSize, 0.1f);
        EXPECT_EQ(b.position.z, 3.0f);
        EXPECT_EQ(b.direction.z, 3.0f);
        EXPECT_EQ(b.spreadAxis.y, 1.0f);
        for (int32_t i = 0; i < b.count; ++i)
            EXPECT_GE(b.spark[i].velocity.z, 3.0f) << "thrown along the direction";
    }
}

// With the pool full a spawn takes the oldest burst, the old one's death event going out first; the
// bursts die past their second with their events (newest first, as the update walks), the count's
// sign bit telling deaths from births.
TEST_F(SparkFixture, AFullPoolReusesTheOldestBurstAfterItsDeath)
{
    fxtest::EventSpy<TSparkEmitter> sparks(2);
    rig.Record(1.0f, [&] {
        for (float x : {1.0f, 2.0f, 3.0f})
            sparks.Emit(1.0f, Vec3{x, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, int32_t(x), 0.1f, 0);
    });
    EXPECT_EQ(sparks.Pool().LiveCount(), 2);
    EXPECT_EQ(sparks.Pool().Cursor()->position.x, 3.0f);
    EXPECT_EQ(sparks.Pool().Cursor()->next->position.x, 2.0f);
    rig.Record(2.5f, [&] { sparks.Update(2.5f); });
    EXPECT_EQ(sparks.Pool().LiveCount(), 0);
    fxtest::ExpectConsistent(sparks.Pool());

    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, sparks);
    struct Expected
    {
        uint32_t count;
        float x;
    };
    const Expected expected[] = {{1, 1.0f}, {2, 2.0f}, {0x80000001u, 1.0f}, {3, 3.0f}, {0x80000003u, 3.0f},
                                 {0x80000002u, 2.0f}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(events[i].payload.size(), 48u);
        EXPECT_EQ(events[i].Word(0), expected[i].count);
        EXPECT_EQ(events[i].Field(1), 1.0f);
        EXPECT_EQ(events[i].Field(2), 0.1f);
        EXPECT_EQ(events[i].Field(3), expected[i].x);
        // Direction, then the spread axis.
        EXPECT_EQ(events[i].Field(7), 1.0f);
        EXPECT_EQ(events[i].Field(9), 1.0f);
    }
}
}  // namespace
