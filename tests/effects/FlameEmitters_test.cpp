#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/TFlameEmitter.h"
#include "library/foundation/Random.h"
#include "library/foundation/TReplayStream.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterTestUtil.h"

using fxtest::EffectsRender;

namespace
{
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

std::vector<uint8_t> Payload(const FlameEvent& e)
{
    std::vector<uint8_t> out(FlameEventCodec::PAYLOAD_SIZE);
    FlameEventCodec::Pack(out.data(), e);
    return out;
}

// The four UVs of a drawn quad of 25 words.
void QuadUV(const EffectsRender::PolygonCall& call, float (&uv)[4][2])
{
    for (int i = 0; i < 4; ++i)
    {
        uv[i][0] = fxtest::WordFloat(call.words[size_t(1 + 6 * i + 4)]);
        uv[i][1] = fxtest::WordFloat(call.words[size_t(1 + 6 * i + 5)]);
    }
}

Vec3 QuadCorner(const EffectsRender::PolygonCall& call, int i)
{
    return fxtest::PolygonPoint(call.words, 0, size_t(i), 6);
}

uint32_t QuadColour(const EffectsRender::PolygonCall& call)
{
    return call.words[4];
}

class FlameFixture : public ::testing::Test
{
protected:
    void SetUp() override { rnd_Seed(3); }

    EffectsRender render;
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    fxtest::ReplayRig rig;
    float levelTime = 0.0f;
};

// The sprite's atlas is four frames across and two down: u moves a quarter a frame, every four
// frames the row steps down half the sheet, and the eighth frame is the first again.
TEST(FlameSprite, FramesWalkTheFourByTwoAtlas)
{
    const struct
    {
        float frame;
        float u0, v0;
    } cases[] = {{0, 0.0f, 0.0f}, {1, 0.25f, 0.0f}, {3, 0.75f, 0.0f}, {4, 0.0f, 0.5f},  {5, 0.25f, 0.5f},
                 {7, 0.75f, 0.5f}, {8, 0.0f, 0.0f}, {9, 0.25f, 0.0f}, {12, 0.0f, 0.5f}, {17, 0.25f, 0.0f}};
    for (const auto& c : cases)
    {
        float uv[4][2];
        TFlameEmitter::FrameUV(c.frame, uv);
        EXPECT_FLOAT_EQ(uv[0][0], c.u0) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(uv[0][1], c.v0) << "frame " << c.frame;
        EXPECT_NEAR(uv[2][0], c.u0 + 0.249f, 1e-6f) << "frame " << c.frame;
        EXPECT_NEAR(uv[2][1], c.v0 + 0.49f, 1e-6f) << "frame " << c.frame;
    }
}

TEST_F(FlameFixture, InitFlameStartsARecordAtTheLevelTime)
{
    TFlameEmitter flames(&levelTime, 4);
    levelTime = 12.5f;
    FlameRecord mine{};
    flames.InitFlame(&mine, Vec3{1, 2, 3}, 2.0f, 0xAB383838u, FLAME_SPRITE | FLAME_PUFFS, 6.0f);
    EXPECT_EQ(mine.m_StartTime, 12.5f);
    EXPECT_EQ(mine.m_EndTime, 18.5f);
    EXPECT_EQ(mine.m_Size, 2.0f);
    EXPECT_EQ(mine.m_Flags, FLAME_SPRITE | FLAME_PUFFS);
    EXPECT_EQ(mine.m_Colour, 0x383838) << "the colour's top byte is dropped";
    EXPECT_EQ(mine.m_Age, 0.0f);
    for (const FlamePuff& puff : mine.m_Puffs)
    {
        EXPECT_GE(puff.m_Birth, 12.5f);
        EXPECT_LT(puff.m_Birth, 13.5f);
        EXPECT_EQ(puff.m_Position.y, 2.0f);
        EXPECT_EQ(puff.m_Velocity.y, 3.0f);
    }
    EXPECT_EQ(flames.Pool().LiveCount(), 0) << "a record of the caller's own is not the pool's";
}

// Each puff is moved on by whole seconds once more than a second old, or (once the flame is a
// second old) when not yet born; a moved puff rises anew from the base, or from a quarter of the
// flame's size up its velocity when the sprite is drawn too.
TEST_F(FlameFixture, UpdateFlameRecyclesPuffsByWholeSeconds)
{
    const struct
    {
        const char* what;
        float flameBirth;
        float puffBirth;
        float time;
        uint32_t flags;
        float newBirth;  // NaN: untouched
    } cases[] = {
        {"d 2.3", 0.0f, 0.5f, 2.8f, FLAME_PUFFS, 2.5f},
        {"d 0.7", 0.0f, 0.5f, 1.2f, FLAME_PUFFS, NaN},
        {"d 1.0 exactly", 0.0f, 0.5f, 1.5f, FLAME_PUFFS, NaN},
        {"d -0.3, flame 2 s old", 0.0f, 2.3f, 2.0f, FLAME_PUFFS, 1.3f},
        {"d -1.5, flame 2 s old", 0.0f, 3.5f, 2.0f, FLAME_PUFFS, 1.5f},
        {"d -0.3, flame young", 0.0f, 0.8f, 0.5f, FLAME_PUFFS, NaN},
        {"without puffs", 0.0f, 0.5f, 2.8f, FLAME_SPRITE, NaN},
        {"with the sprite", 0.0f, 0.5f, 2.8f, FLAME_PUFFS | FLAME_SPRITE, 2.5f},
    };
    TFlameEmitter flames(&levelTime, 4);
    for (const auto& c : cases)
    {
        levelTime = c.flameBirth;
        FlameRecord f{};
        flames.InitFlame(&f, Vec3{10, 0, 0}, 2.0f, 0x383838u, c.flags, 100.0f);
        for (FlamePuff& p : f.m_Puffs)
            p.m_Birth = c.puffBirth;
        flames.UpdateFlame(&f, c.time);
        EXPECT_EQ(f.m_Age, c.time - c.flameBirth) << c.what;
        const FlamePuff& p = f.m_Puffs[0];
        if (std::isnan(c.newBirth))
        {
            EXPECT_EQ(p.m_Birth, c.puffBirth) << c.what;
            EXPECT_EQ(p.m_Velocity.x, 0.0f) << c.what;
            EXPECT_EQ(p.m_Velocity.y, 3.0f) << c.what;
            continue;
        }
        EXPECT_NEAR(p.m_Birth, c.newBirth, 1e-5f) << c.what;
        EXPECT_GE(p.m_Velocity.y, 2.7f) << c.what;
        EXPECT_LT(p.m_Velocity.y, 3.3f) << c.what;
        EXPECT_GE(p.m_Velocity.x, -0.4f) << c.what;
        EXPECT_LT(p.m_Velocity.x, 0.4f) << c.what;
        const Vec3 lift = c.flags & FLAME_SPRITE ? p.m_Velocity * 0.5f : Vec3{0, 0, 0};
        EXPECT_NEAR(p.m_Position.x, 10.0f + lift.x, 1e-5f) << c.what;
        EXPECT_NEAR(p.m_Position.y, lift.y, 1e-5f) << c.what;
    }
}

// The sprite: the frame of the age at 15 a second, standing on the flame's base, upright-facing, in
// white; the puffs: camera-facing, fading with their age o, growing (o + 0.5) x 1.5 x size, risen
// along their velocity. The renderer is left as it was.
TEST_F(FlameFixture, DrawFlameSendsTheSpriteAndThePuffs)
{
    TFlameEmitter flames(&levelTime, 4);
    FlameRecord f{};
    flames.InitFlame(&f, Vec3{1, 2, 3}, 2.0f, 0x102030u, FLAME_SPRITE | FLAME_PUFFS, 100.0f);
    // One puff half a second old, the rest not born yet.
    for (int i = 0; i < FLAME_PUFF_COUNT; ++i)
        f.m_Puffs[i].m_Birth = i == 5 ? 0.1f : 0.7f;
    f.m_Puffs[5].m_Velocity = Vec3{0.2f, 3.0f, 0.0f};
    f.m_Age = 0.6f;  // frame 9

    render.SetSortMode(0);
    // The vertex format is every draw's own to set; the rest must come back.
    render.SetVertexFormat(0x49);
    const fxtest::RenderState before = fxtest::RenderState::Of(render);
    flames.DrawFlame(&f);
    EXPECT_TRUE(fxtest::RenderState::Of(render) == before);
    ASSERT_EQ(render.polygonCalls.size(), 2u);

    const EffectsRender::PolygonCall& sprite = render.polygonCalls[0];
    EXPECT_EQ(EffectsRender::NameOf(sprite.texture), "AllFlames");
    EXPECT_EQ(sprite.renderFlags & 0x6u, 0x4u);
    EXPECT_EQ(sprite.state, 0x95u);
    EXPECT_EQ(sprite.format, 0x49u);
    EXPECT_EQ(sprite.sortMode, 1);
    EXPECT_EQ(sprite.world.pos.x, 1.0f);
    EXPECT_EQ(sprite.world.pos.y, 2.0f);
    EXPECT_EQ(QuadColour(sprite), 0xFFFFFFFFu);
    EXPECT_EQ(QuadCorner(sprite, 0).x, -0.5f);
    EXPECT_EQ(QuadCorner(sprite, 0).y, 2.0f);
    EXPECT_EQ(QuadCorner(sprite, 2).x, 0.5f);
    EXPECT_EQ(QuadCorner(sprite, 2).y, 0.0f);
    float uv[4][2];
    QuadUV(sprite, uv);
    EXPECT_FLOAT_EQ(uv[0][0], 0.25f) << "frame 9 shows frame 1's cell";
    EXPECT_FLOAT_EQ(uv[0][1], 0.0f);
    EXPECT_FLOAT_EQ(uv[1][1], 0.49f);

    const EffectsRender::PolygonCall& puff = render.polygonCalls[1];
    EXPECT_EQ(EffectsRender::NameOf(puff.texture), "FlaresFX");
    EXPECT_EQ(puff.renderFlags & 0x6u, 0x2u);
    EXPECT_EQ(QuadColour(puff), 0x7F102030u) << "alpha 255 (1 - 0.5)";
    EXPECT_NEAR(QuadCorner(puff, 2).x, 0.5f * 1.0f * 2.0f * 1.5f, 1e-5f);
    EXPECT_NEAR(puff.world.pos.x, 1.0f + 0.1f, 1e-5f);
    EXPECT_NEAR(puff.world.pos.y, 2.0f + 1.5f, 1e-5f);
    QuadUV(puff, uv);
    EXPECT_FLOAT_EQ(uv[2][0], 0.249f);
    EXPECT_FLOAT_EQ(uv[2][1], 0.249f);

    // Flags pick what is drawn; none draws nothing.
    render.polygonCalls.clear();
    f.m_Flags = FLAME_SPRITE;
    flames.DrawFlame(&f);
    f.m_Flags = 0;
    flames.DrawFlame(&f);
    ASSERT_EQ(render.polygonCalls.size(), 1u);
    EXPECT_EQ(EffectsRender::NameOf(render.polygonCalls[0].texture), "AllFlames");
}

// A pool flame from Spawn lives from the level time to its end, recorded by a birth and a death
// event; with the pool full the oldest is ended at the level time before the new one starts.
TEST_F(FlameFixture, SpawnedFlamesAreRecordedAndRebuiltWithBothFlags)
{
    std::vector<FlameEvent> seen;
    struct Spy : TFlameEmitter
    {
        Spy(const float* t, uint32_t n, std::vector<FlameEvent>& out) : TFlameEmitter(t, n), events(out) {}
        void OnReplayEvent(int32_t channel, float blockTime, float time, uint32_t length, const void* payload) override
        {
            FlameEvent e;
            if (FlameEventCodec::Unpack(e, payload, length))
                events.push_back(e);
            TFlameEmitter::OnReplayEvent(channel, blockTime, time, length, payload);
        }
        std::vector<FlameEvent>& events;
    };
    Spy flames(&levelTime, 1, seen);
    levelTime = 1.0f;
    rig.Record(1.0f, [&] { flames.Spawn(Vec3{1, 0, 0}, 1.0f, 0x383838u, 1, 6.0f); });
    EXPECT_EQ(flames.Pool().Cursor()->m_Flags, 1u);
    levelTime = 2.0f;
    rig.Record(2.0f, [&] { flames.Spawn(Vec3{2, 0, 0}, 0.5f, 0x383838u, 3, 0.5f); });
    levelTime = 3.0f;
    rig.Record(3.0f, [&] { flames.Update(3.0f); });
    EXPECT_EQ(flames.Pool().LiveCount(), 0) << "past its end";

    rig.Play(-1);
    rig.stream.PlayTo(0.0f);
    seen.clear();
    rig.Play(1);
    rig.stream.PlayTo(1.0f);
    ASSERT_EQ(flames.Pool().LiveCount(), 1) << "rebuilt from its birth";
    EXPECT_EQ(flames.Pool().Cursor()->m_Flags, FLAME_SPRITE | FLAME_PUFFS) << "a rebuilt flame has both flags";
    EXPECT_EQ(flames.Pool().Cursor()->m_Colour, 0x383838);
    rig.stream.PlayTo(3.0f);
    ASSERT_EQ(seen.size(), 4u);
    const struct
    {
        int32_t operation;
        float birth, end, x;
    } expected[] = {{0, 1.0f, 7.0f, 1.0f}, {1, 1.0f, 2.0f, 1.0f}, {0, 2.0f, 2.5f, 2.0f}, {1, 2.0f, 2.5f, 2.0f}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(seen[i].operation, expected[i].operation) << i;
        EXPECT_EQ(seen[i].birth, expected[i].birth) << i;
        EXPECT_EQ(seen[i].end, expected[i].end) << i << ": a reused flame ends at the level time";
        EXPECT_EQ(seen[i].position.x, expected[i].x) << i;
    }
}

// Playing, a flame or fire goes past its end forward or before its birth backward and is dropped;
// outside its life the other way it stays.
TEST_F(FlameFixture, PlaybackDropsRecordsByTheDirection)
{
    TFlameEmitter flames(&levelTime, 4);
    TFireEmitter fires(&levelTime, 4);
    const std::vector<uint8_t> birth = Payload({0, 1.0f, 3.0f, {0, 0, 0}, 1.0f, 0x404040u});
    const struct
    {
        int32_t direction;
        float time;
        bool live;
    } cases[] = {{1, 2.0f, true}, {1, 3.0f, true}, {1, 3.01f, false}, {1, 0.5f, true},
                 {-1, 2.0f, true}, {-1, 1.0f, true}, {-1, 0.99f, false}, {-1, 4.0f, true}};
    for (const auto& c : cases)
    {
        rig.Play(1);
        flames.OnReplayEvent(flames.GetChannel(), 1.0f, 1.0f, uint32_t(birth.size()), birth.data());
        fires.OnReplayEvent(fires.GetChannel(), 1.0f, 1.0f, uint32_t(birth.size()), birth.data());
        rig.Play(c.direction);
        flames.Update(c.time);
        fires.Update(c.time);
        EXPECT_EQ(flames.Pool().LiveCount(), c.live ? 1 : 0) << c.direction << " at " << c.time;
        EXPECT_EQ(fires.Pool().LiveCount(), c.live ? 1 : 0) << c.direction << " at " << c.time;
        flames.Clear();
        fires.Clear();
    }
}

// Only a whole payload of the direction's operation with finite fields rebuilds a record.
TEST_F(FlameFixture, ReplayHandlersTakeOnlyWholeFinitePayloadsOfTheRightOperation)
{
    const FlameEvent birth{0, 1.0f, 3.0f, {1, 2, 3}, 1.0f, 0x404040u};
    FlameEvent death = birth;
    death.operation = 1;
    FlameEvent other = birth;
    other.operation = 2;
    FlameEvent nanEnd = birth;
    nanEnd.end = NaN;
    FlameEvent nanSize = birth;
    nanSize.size = NaN;
    const struct
    {
        const char* what;
        std::vector<uint8_t> payload;
        int32_t direction;
        bool made;
    } cases[] = {
        {"birth forward", Payload(birth), 1, true},
        {"death backward", Payload(death), -1, true},
        {"birth backward", Payload(birth), -1, false},
        {"death forward", Payload(death), 1, false},
        {"operation 2", Payload(other), 1, false},
        {"short", [&] { auto p = Payload(birth); p.pop_back(); return p; }(), 1, false},
        {"long", [&] { auto p = Payload(birth); p.push_back(0); return p; }(), 1, false},
        {"NaN end", Payload(nanEnd), 1, false},
        {"NaN size", Payload(nanSize), 1, false},
    };
    TFlameEmitter flames(&levelTime, 4);
    TFireEmitter fires(&levelTime, 4);
    for (const auto& c : cases)
    {
        rig.Play(c.direction);
        flames.OnReplayEvent(flames.GetChannel(), 1.0f, 1.0f, uint32_t(c.payload.size()), c.payload.data());
        fires.OnReplayEvent(fires.GetChannel(), 1.0f, 1.0f, uint32_t(c.payload.size()), c.payload.data());
        EXPECT_EQ(flames.Pool().LiveCount(), c.made ? 1 : 0) << c.what;
        EXPECT_EQ(fires.Pool().LiveCount(), c.made ? 1 : 0) << c.what;
        if (c.made)
        {
            EXPECT_EQ(fires.Pool().Cursor()->kind, 3) << c.what;
        }
        flames.Clear();
        fires.Clear();
    }
}

TEST(FireLook, RampsOfTheFlameAndTheSmokePhase)
{
    const struct
    {
        float w;
        uint32_t colour;
        float size;
    } flame[] = {
        {0.0f, 0xFFFFFFFFu, 0.0f},
        {0.2f, 0xCCFFEB66u, 0.9f},    // green 255 - 19.8, blue 255 - 153
        {0.33f, 0xAAFFDE00u, 1.5f},   // the middle band from 0.33 on
        {0.5f, 0x7FFFAD00u, 1.143f},  // green 222 - 288 x 0.17 = 173
        {0.66f, 0x56FF7E00u, 0.8f},
        {0.9f, 0x19744F00u, 0.44f},   // red 255 - 138.96, green 126 - 46.08
    };
    for (const auto& c : flame)
    {
        const FireLook look = TFireEmitter::FlameLook(c.w);
        EXPECT_EQ(look.colour, c.colour) << "flame at " << c.w;
        EXPECT_NEAR(look.size, c.size, 1e-4f) << "flame at " << c.w;
    }
    const struct
    {
        float w;
        uint32_t alpha;
        float size;
    } smoke[] = {{0.0f, 64, 0.0f}, {0.25f, 120, 0.75f}, {0.5f, 176, 1.5f}, {0.75f, 88, 2.25f}, {0.999f, 0, 2.997f}};
    for (const auto& c : smoke)
    {
        const FireLook look = TFireEmitter::SmokeLook(c.w, 0xAB123456u);
        EXPECT_EQ(look.colour, (c.alpha << 24) | 0x123456u) << "smoke at " << c.w;
        EXPECT_NEAR(look.size, c.size, 1e-4f) << "smoke at " << c.w;
    }
}

// A spark is drawn in the flame phase until age 0.8, not at 0.8 exactly, and as smoke from just
// after 0.8 until 2.0.
TEST_F(FlameFixture, FireSparksBurnThenSmoke)
{
    TFireEmitter fires(&levelTime, 2);
    const std::vector<uint8_t> birth = Payload({0, 0.0f, 10.0f, {0, 0, 0}, 2.0f, 0x304050u});
    rig.Play(1);
    fires.OnReplayEvent(fires.GetChannel(), 0.0f, 0.0f, uint32_t(birth.size()), birth.data());
    FireRecord& fire = *fires.Pool().Cursor();
    for (const FireSpark& s : fire.sparks)
        ASSERT_EQ(s.birth, FIRE_SPARK_FREE) << "rebuilt forward, a fire has no sparks yet";
    fire.sparks[0] = {0.0f, {1, 2, 3}, {0, 2.5f, 0}};

    const struct
    {
        float age;
        const char* texture;  // null: not drawn
        uint32_t colour;
        float extent;
    } cases[] = {
        {0.0f, nullptr, 0, 0},
        {0.4f, "FireParticle1", 0x7FFFAD00u, 1.143f * 2.0f * 0.5f},
        {0.79f, "FireParticle1", 0x03413F00u, 0.30875f * 2.0f * 0.5f},
        {0.8f, nullptr, 0, 0},
        {1.3f, "FlaresFX", 0x9D304050u, 1.25f * 2.0f * 0.5f},
        {1.99f, "FlaresFX", 0x02304050u, 2.975f * 2.0f * 0.5f},
        {2.0f, nullptr, 0, 0},
    };
    for (const auto& c : cases)
    {
        render.polygonCalls.clear();
        fire.age = c.age;
        fires.Draw();
        if (!c.texture)
        {
            EXPECT_TRUE(render.polygonCalls.empty()) << "age " << c.age;
            continue;
        }
        ASSERT_EQ(render.polygonCalls.size(), 1u) << "age " << c.age;
        const EffectsRender::PolygonCall& call = render.polygonCalls[0];
        EXPECT_EQ(EffectsRender::NameOf(call.texture), c.texture) << "age " << c.age;
        const bool flame = std::strcmp(c.texture, "FireParticle1") == 0;
        EXPECT_EQ(call.state, flame ? 0xB5u : 0x95u) << "additive in the flame phase, age " << c.age;
        EXPECT_EQ(call.renderFlags & 0x6u, 0x2u);
        EXPECT_NEAR(call.world.pos.y, 2.0f + 2.5f * c.age, 1e-5f) << "age " << c.age;
        EXPECT_EQ(QuadColour(call), c.colour) << "age " << c.age;
        EXPECT_NEAR(QuadCorner(call, 2).x, c.extent, 1e-3f) << "age " << c.age;
    }
}

// Sparks of both phases in one draw, in any order: each quad has its own phase's texture and
// blending, whatever the quad before it had.
TEST_F(FlameFixture, FireSparksOfBothPhasesInOneDrawEachTakeTheirOwnLook)
{
    TFireEmitter fires(&levelTime, 2);
    const std::vector<uint8_t> birth = Payload({0, 0.0f, 10.0f, {0, 0, 0}, 2.0f, 0x304050u});
    rig.Play(1);
    fires.OnReplayEvent(fires.GetChannel(), 0.0f, 0.0f, uint32_t(birth.size()), birth.data());
    FireRecord& fire = *fires.Pool().Cursor();
    fire.age = 1.5f;
    // Each spark's age: below 0.8 the flame phase, above it the smoke.
    const float ages[] = {0.4f, 1.3f, 0.7f, 0.6f, 1.9f, 1.0f, 0.2f};
    for (size_t i = 0; i < std::size(ages); ++i)
        fire.sparks[i] = {fire.age - ages[i], {float(i), 0, 0}, {0, 2.5f, 0}};
    render.polygonCalls.clear();
    fires.Draw();
    ASSERT_EQ(render.polygonCalls.size(), std::size(ages));
    for (size_t i = 0; i < std::size(ages); ++i)
    {
        const EffectsRender::PolygonCall& call = render.polygonCalls[i];
        const bool flame = ages[i] < 0.8f;
        EXPECT_EQ(EffectsRender::NameOf(call.texture), flame ? "FireParticle1" : "FlaresFX") << "age " << ages[i];
        EXPECT_EQ(call.state, flame ? 0xB5u : 0x95u) << "age " << ages[i];
    }
}

// A live fire starts at most one spark an update, with chance 0.7, none in its last 2 s; sparks
// out of their two seconds are freed. Rebuilt backward, it meets its end with all 24 in the air.
TEST_F(FlameFixture, FireSparksStartAtRandomAndEndWithTheFire)
{
    FireRecord fire{};
    fire.birth = 0.0f;
    fire.end = 10.0f;
    fire.position = Vec3{5, 0, 0};
    fire.size = 1.0f;
    for (FireSpark& s : fire.sparks)
        s.birth = FIRE_SPARK_FREE;
    auto count = [&] {
        int n = 0;
        for (const FireSpark& s : fire.sparks)
            n += s.birth != FIRE_SPARK_FREE;
        return n;
    };
    TFireEmitter::StepSparks(fire, 1.0f, 0.7f);
    EXPECT_EQ(count(), 0) << "r 0.7 starts nothing";
    TFireEmitter::StepSparks(fire, 1.0f, 0.69f);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(fire.sparks[0].birth, 1.0f);
    EXPECT_NEAR(fire.sparks[0].position.x, 5.0f, 0.2f);
    EXPECT_NEAR(fire.sparks[0].velocity.y, 2.5f, 0.2f);
    TFireEmitter::StepSparks(fire, 1.5f, 0.0f);
    EXPECT_EQ(count(), 2) << "one more, in the next free slot";
    EXPECT_EQ(fire.sparks[1].birth, 1.5f);
    TFireEmitter::StepSparks(fire, 3.01f, 0.9f);
    EXPECT_EQ(count(), 1) << "the first is past its two seconds";
    TFireEmitter::StepSparks(fire, 8.0f, 0.0f);
    EXPECT_EQ(count(), 0) << "2 s before the end, nothing starts";

    TFireEmitter fires(&levelTime, 2);
    const std::vector<uint8_t> death = Payload({1, 0.0f, 10.0f, {5, 0, 0}, 1.0f, 0x304050u});
    rig.Play(-1);
    fires.OnReplayEvent(fires.GetChannel(), 10.0f, 10.0f, uint32_t(death.size()), death.data());
    ASSERT_EQ(fires.Pool().LiveCount(), 1);
    for (const FireSpark& s : fires.Pool().Cursor()->sparks)
    {
        EXPECT_GE(s.birth, 8.0f);
        EXPECT_LT(s.birth, 10.0f);
        EXPECT_NEAR(s.position.x, 5.0f, 0.2f);
    }
}
}  // namespace
