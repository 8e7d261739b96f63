// The line effects: the slot table and its eviction, the bolt laying its arcs, the arcs' flicker, the
// spring, fuse, arrow, beam and blast trail, their strips on the recording renderer, and their starts,
// ends and moved ends through a replay both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/TEffectManager.h"
#include "library/foundation/Random.h"
#include "library/math/TFrame.h"
#include "library/scene/ExplodeAnimManager.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/BlastAssets.h"
#include "tests/effects/EmitterEventsUtil.h"

using fxtest::EffectsRender;
using fxtest::WordFloat;

namespace
{
// The explosions a blast trail leaves.
class ExplosionLog : public ExplodeAnimManagerBase
{
public:
    struct Call
    {
        Vec3 position, velocity;
        float size;
        int32_t sound;
    };
    void SpawnBurst(const Vec3&, float, int32_t) override { ++bursts; }
    void SpawnAt(const Vec3& position, const Vec3& velocity, float size, int32_t sound) override
    {
        calls.push_back({position, velocity, size, sound});
    }
    std::vector<Call> calls;
    int bursts = 0;
};

class EffectManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(assets.mounted);
        rnd_Seed(5);
    }
    // The polygon calls of one Draw.
    std::vector<EffectsRender::PolygonCall> DrawnNow()
    {
        assets.render.polygonCalls.clear();
        fx->Draw();
        return assets.render.polygonCalls;
    }

    fxtest::ReplayRig rig;
    fxtest::BlastAssets assets;
    std::unique_ptr<fxtest::EventSpy<TEffectManager>> fx = std::make_unique<fxtest::EventSpy<TEffectManager>>();
    TFrame camera;  // at the origin, looking down -z
};

// Vertex k of a quad of the strip format (x y z colour u v).
Vec3 Corner(const EffectsRender::PolygonCall& c, int k)
{
    return fxtest::PolygonPoint(c.words, 0, size_t(k), 6);
}
float U(const EffectsRender::PolygonCall& c, int k)
{
    return WordFloat(c.words[1 + size_t(k) * 6 + 4]);
}
float V(const EffectsRender::PolygonCall& c, int k)
{
    return WordFloat(c.words[1 + size_t(k) * 6 + 5]);
}
uint32_t Colour(const EffectsRender::PolygonCall& c, int k)
{
    return c.words[1 + size_t(k) * 6 + 3];
}

TEST_F(EffectManagerTest, TheManagerLoadsItsTexturesAndModelAndGivesThemBack)
{
    const std::vector<std::string> loads(assets.render.loads.begin(), assets.render.loads.end());
    EXPECT_EQ(loads, (std::vector<std::string>{"Spring", "ElectroBastard", "Sparkst"}));
    for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
        ASSERT_EQ(fx->Slot(i).type, EFFECT_NONE) << i;
    // The spring's profile: 0.3 cos of twentieths of a turn.
    EXPECT_FLOAT_EQ(TEffectManager::SpringProfile()[0], 0.3f);
    EXPECT_NEAR(TEffectManager::SpringProfile()[5], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(TEffectManager::SpringProfile()[10], -0.3f);
    fx.reset();
    const std::vector<std::string> releases(assets.render.releases.begin(), assets.render.releases.end());
    EXPECT_EQ(releases, (std::vector<std::string>{"Spring", "ElectroBastard", "Sparkst"}));
}

// Each type's lifetime from its start; a spawn between coinciding points or of no type makes nothing.
TEST_F(EffectManagerTest, SpawnGivesEachTypeItsLifetime)
{
    struct Case
    {
        int32_t type;
        Vec3 end;
        float lifetime;
    };
    const Vec3 start{1, 2, -10};
    const Case cases[] = {
        {EFFECT_ARC, {4, 2, -10}, 0.17f},
        {EFFECT_BOLT, {1, 12, -10}, 0.1f},  // 0.01 of its length
        {EFFECT_SPRING, {4, 2, -10}, 0.4f},
        {EFFECT_FUSE, {0, 0, 3}, 3.0f},  // the end is an offset: its length
        {EFFECT_ARROW, {4, 2, -10}, 1.0f},
        {EFFECT_BEAM, {4, 2, -10}, 999999.0f},
        {EFFECT_BLAST_TRAIL, {61, 2, -10}, 2.0f},  // a thirtieth of its length
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        const int32_t slot = fx->Spawn(c.type, start, c.end);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(fx->Slot(slot).type, c.type);
        EXPECT_NEAR(fx->Slot(slot).lifetime, c.lifetime, 1e-5f);
        EXPECT_EQ(fx->Slot(slot).age, 0.0f);
        EXPECT_EQ(fx->Slot(slot).updated, 0);
        EXPECT_EQ(fx->Slot(slot).colour, 0xFFFFFFFFu);
    }
    EXPECT_EQ(fx->Spawn(EFFECT_BEAM, start, start), -1);
    EXPECT_EQ(fx->Spawn(7, start, Vec3{0, 0, 0}), -1);
    EXPECT_EQ(fx->Spawn(-1, start, Vec3{0, 0, 0}), -1);
    EXPECT_EQ(fx->Slot(7).type, EFFECT_NONE);
}

// A bolt's frame: its direction and two axes square to it, the reference axis changing for a bolt
// that points up.
TEST_F(EffectManagerTest, ABoltTakesAFrameSquareToItsDirection)
{
    const Vec3 ends[] = {{10, 0, 0}, {0, 10, 0}, {3, 4, -12}};
    for (const Vec3& end : ends)
    {
        const EffectSlot& s = fx->Slot(fx->Spawn(EFFECT_BOLT, Vec3{0, 0, 0}, end));
        EXPECT_NEAR(s.direction.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(s.normal.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(s.side.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(DotProduct(s.direction, s.normal), 0.0f, 1e-6f);
        EXPECT_NEAR(DotProduct(s.direction, s.side), 0.0f, 1e-6f);
        EXPECT_NEAR(DotProduct(s.normal, s.side), 0.0f, 1e-6f);
    }
}

// With every slot live a spawn takes the oldest, the lowest index among equals: slot 0 of a fresh
// table, and without an end event for what it overwrites.
TEST_F(EffectManagerTest, TheTwoHundredAndFirstSpawnTakesTheGreatestAge)
{
    const Vec3 a{0, 0, -5}, b{1, 0, -5};
    for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
        ASSERT_EQ(fx->Spawn(EFFECT_BEAM, a, b), i);
    EXPECT_EQ(fx->Spawn(EFFECT_ARROW, a, b), 0) << "a fresh table";
    EXPECT_EQ(fx->Slot(0).type, EFFECT_ARROW);
    fx->Kill(0);
    ASSERT_EQ(fx->Spawn(EFFECT_BEAM, a, b), 0);

    fx->Update(1.0f, camera);
    for (int32_t i = 0; i < 50; ++i)
        fx->Kill(i);
    for (int32_t i = 0; i < 50; ++i)
        ASSERT_EQ(fx->Spawn(EFFECT_BEAM, a, b), i) << "the first free slots";
    fx->Update(1.0f, camera);
    // Slots 50 and up are 2 s old, the others 1 s.
    int32_t events = 0;
    rig.Record(5.0f, [&] {
        EXPECT_EQ(fx->Spawn(EFFECT_SPRING, a, b), 50);
        EXPECT_EQ(fx->Spawn(EFFECT_SPRING, a, b), 51);
    });
    for (const fxtest::HandedEvent& e : fxtest::RecordedEvents(rig, *fx))
        if (e.Word(0) == 1)
            ++events;
    EXPECT_EQ(events, 0) << "an overwritten slot has no end event";
}

// The bolt grows at 100 units a second, laying a new point (and two arcs to it) each time its tip is
// more than 0.6 past the last one, frame after frame, and its last arc ends on its end.
TEST_F(EffectManagerTest, ABoltLaysArcsInStridesOfPointSixUpToItsEnd)
{
    struct Case
    {
        const char* name;
        Vec3 start, end;
        float dt;
    };
    const Case cases[] = {
        {"10 along x in frames of 0.05", {0, 0, -20}, {10, 0, -20}, 0.05f},
        {"10 along x in frames of 0.016", {0, 0, -20}, {10, 0, -20}, 0.016f},
        {"13 upwards in frames of 0.04", {2, -5, -30}, {2, 8, -30}, 0.04f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fx = std::make_unique<fxtest::EventSpy<TEffectManager>>();
        const int32_t bolt = fx->Spawn(EFFECT_BOLT, c.start, c.end);
        ASSERT_EQ(bolt, 0);
        fx->SetColour(bolt, 0x80123456u);
        int32_t frames = 0;
        while (fx->Slot(bolt).type == EFFECT_BOLT && frames < 100)
        {
            fx->Update(c.dt, camera);
            ++frames;
        }
        ASSERT_LT(frames, 100);
        // The arcs in the order laid: the main one of each pair, then its branch.
        const Vec3 dir = (c.end - c.start) * (1.0f / (c.end - c.start).Length());
        std::vector<const EffectSlot*> main;
        for (int32_t i = 1; i < EFFECT_SLOT_COUNT && fx->Slot(i).type == EFFECT_ARC; i += 2)
        {
            main.push_back(&fx->Slot(i));
            const EffectSlot& branch = fx->Slot(i + 1);
            ASSERT_EQ(branch.type, EFFECT_ARC);
            EXPECT_EQ(branch.start.x, fx->Slot(i).start.x);
            EXPECT_LE((branch.end - fx->Slot(i).end).Length(), 0.1f * std::sqrt(2.0f) + 1e-5f);
            EXPECT_EQ(fx->Slot(i).colour & 0xFFFFFF, 0x123456u);
            EXPECT_EQ(branch.colour & 0xFFFFFF, 0x123456u);
        }
        ASSERT_GT(main.size(), 10u);
        EXPECT_EQ(main.front()->start.x, c.start.x);
        EXPECT_EQ(main.front()->start.y, c.start.y);
        for (size_t k = 0; k < main.size(); ++k)
        {
            SCOPED_TRACE(k);
            if (k > 0)
            {
                EXPECT_EQ(main[k]->start.x, main[k - 1]->end.x) << "the arcs join up";
                EXPECT_EQ(main[k]->start.y, main[k - 1]->end.y);
            }
            const float stride = DotProduct(main[k]->end - main[k]->start, dir);
            const Vec3 off = (main[k]->end - c.start) - dir * DotProduct(main[k]->end - c.start, dir);
            if (k + 1 < main.size())
            {
                // The first stride may take two steps, the tip's first 0.6 being the threshold itself.
                EXPECT_NEAR(stride, k == 0 && stride > 0.9f ? 1.2f : 0.6f, 2e-4f);
                EXPECT_LE(off.Length(), 0.2f * std::sqrt(2.0f) + 1e-5f);
            }
            else
            {
                EXPECT_LE(stride, 0.6f + 0.3f);
            }
        }
        EXPECT_EQ(main.back()->end.x, c.end.x) << "the last arc ends on the end";
        EXPECT_EQ(main.back()->end.y, c.end.y);
        EXPECT_EQ(main.back()->end.z, c.end.z);
    }
}

// A bolt whose own slot goes to one of its arcs (the table full, the bolt the oldest) lays no more,
// and leaves the arc that took its slot as it was started.
TEST_F(EffectManagerTest, ABoltWhoseSlotIsTakenStops)
{
    const int32_t bolt = fx->Spawn(EFFECT_BOLT, Vec3{0, 0, -20}, Vec3{100, 0, -20});
    fx->Update(0.02f, camera);
    std::vector<EffectSlot> arcs;
    for (int32_t i = 1; fx->Slot(i).type == EFFECT_ARC; ++i)
        arcs.push_back(fx->Slot(i));
    ASSERT_GE(arcs.size(), 4u) << "the first pairs, laid with room to spare";
    for (int32_t free = EFFECT_SLOT_COUNT - 1 - int32_t(arcs.size()); free > 0; --free)
        ASSERT_GT(fx->Spawn(EFFECT_BEAM, Vec3{0, 0, -5}, Vec3{1, 0, -5}), 0);
    // The bolt and its arcs are 0.02 old, the beams new: the bolt's slot is the first of the oldest.
    fx->Update(0.02f, camera);
    const EffectSlot& taken = fx->Slot(bolt);
    EXPECT_EQ(taken.type, EFFECT_ARC) << "its next arc took its slot";
    EXPECT_EQ(taken.boltTip.LengthSq(), 0.0f);
    EXPECT_EQ(taken.scratch, 0.0f) << "as its start left it";
    EXPECT_NE(fx->Slot(1).end.x, arcs[0].end.x) << "the branch took the next oldest";
    for (size_t k = 1; k < arcs.size(); ++k)
    {
        EXPECT_EQ(fx->Slot(int32_t(k) + 1).start.x, arcs[k].start.x) << "arc " << k + 1 << " left alone";
        EXPECT_EQ(fx->Slot(int32_t(k) + 1).end.x, arcs[k].end.x) << "arc " << k + 1 << " left alone";
    }
}

// The arc's alpha: a triangle of 255 at 0.085, 0 from 0.17 on; killed once its age passes 0.17.
TEST_F(EffectManagerTest, AnArcFlickersUpAndDownOverItsLife)
{
    struct Case
    {
        float age;
        uint32_t alpha;
        bool alive;
    };
    const Case cases[] = {
        {0.0f, 0, true},     {0.0425f, 127, true}, {0.08f, 240, true}, {0.085f, 255, true},
        {0.1275f, 127, true}, {0.17f, 0, true},     {0.2f, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.age);
        const int32_t slot = fx->Spawn(EFFECT_ARC, Vec3{0, 0, -10}, Vec3{3, 0, -10});
        fx->Update(c.age, camera);
        fx->Update(0.0f, camera);
        EXPECT_EQ(fx->Slot(slot).colour >> 24, c.alpha);
        EXPECT_EQ(fx->Slot(slot).type == EFFECT_ARC, c.alive);
        EXPECT_EQ(fx->Slot(slot).scratch, 3.0f) << "the arc keeps its length";
        fx->Kill(slot);
    }
}

// The strip's side across the screen of the camera; points closer than 0.1, or ones that project to
// nothing, give (1, 0, 0).
TEST_F(EffectManagerTest, TheScreenSideIsSquareToTheSegmentOnScreen)
{
    struct Case
    {
        const char* name;
        Vec3 p0, p1, side;
    };
    const Case cases[] = {
        {"across the view", {-2, 0, -10}, {2, 0, -10}, {0, 1, 0}},
        {"up the view", {0, -2, -10}, {0, 2, -10}, {-1, 0, 0}},
        {"away from the eye, off centre", {1, 0, -5}, {1, 0, -50}, {0, -1, 0}},
        {"closer than 0.1", {1, 1, -10}, {1.05f, 1, -10}, {1, 0, 0}},
        {"in the eye's plane", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Vec3 s = TEffectManager::ScreenSide(c.p0, c.p1, camera);
        EXPECT_NEAR(s.x, c.side.x, 1e-5f);
        EXPECT_NEAR(s.y, c.side.y, 1e-5f);
        EXPECT_NEAR(s.z, c.side.z, 1e-5f);
    }
    // A camera turned a quarter about y: its screen's up is still the world's.
    TFrame turned;
    turned.RotateUnitAxis(Vec3{0, 1, 0}, 0.5f * MATH_PI);
    const Vec3 s = TEffectManager::ScreenSide(Vec3{-10, -1, 0}, Vec3{-10, 1, 0}, turned);
    EXPECT_NEAR(std::fabs(s.y), 0.0f, 1e-5f);
    EXPECT_NEAR(s.Length(), 1.0f, 1e-5f);
}

// An arc is cut into pieces of 2 units, each a quad of the strip texture's frame of the moment; the
// renderer is left as it was.
TEST_F(EffectManagerTest, AnArcIsDrawnInPiecesOfTwoUnits)
{
    const int32_t slot = fx->Spawn(EFFECT_ARC, Vec3{-1, 0, -10}, Vec3{4, 0, -10});
    EXPECT_TRUE(DrawnNow().empty()) << "not drawn before its first update";
    fx->Update(0.05f, camera);
    assets.render.SetSortMode(0);
    // The arcs give back the render flags as well.
    const uint32_t flags = assets.render.GetRenderFlags();
    std::vector<EffectsRender::PolygonCall> calls;
    EXPECT_TRUE(fxtest::DrawLeavesState(assets.render, [&] { calls = DrawnNow(); }));
    EXPECT_EQ(assets.render.GetRenderFlags(), flags);
    ASSERT_EQ(calls.size(), 3u) << "2 + 2 + 1";
    const float lengths[3] = {2.0f, 2.0f, 1.0f};
    const Vec3 side = fx->Slot(slot).side;
    EXPECT_NEAR(side.y, 0.03f, 1e-6f);
    float c0 = 0.0f;
    for (size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE(i);
        const EffectsRender::PolygonCall& c = calls[i];
        EXPECT_EQ(c.state, 0xb5u);
        EXPECT_EQ(c.format, 0x49u);
        EXPECT_EQ(c.renderFlags, 0u);
        EXPECT_EQ(EffectsRender::NameOf(c.texture), "ElectroBastard");
        EXPECT_EQ(c.world.pos.x, -1.0f) << "drawn relative to the start";
        EXPECT_FLOAT_EQ(Corner(c, 0).x, c0);
        EXPECT_FLOAT_EQ(Corner(c, 0).y, side.y);
        EXPECT_FLOAT_EQ(Corner(c, 1).y, -side.y);
        EXPECT_FLOAT_EQ(Corner(c, 2).x, c0 + lengths[i]);
        EXPECT_FLOAT_EQ(U(c, 2), 0.5f * lengths[i]);
        EXPECT_EQ(U(c, 0), 0.0f);
        // Age 0.05: frame truncate(0.05 x 5.882353 x 4) = 1 of the four down the texture.
        EXPECT_FLOAT_EQ(V(c, 0), 0.25f);
        EXPECT_FLOAT_EQ(V(c, 1), 0.5f);
        EXPECT_EQ(Colour(c, 0), fx->Slot(slot).colour);
        c0 += lengths[i];
    }
}

// A slot started and ended before any update is never drawn; one updated is drawn until killed.
TEST_F(EffectManagerTest, OnlyUpdatedSlotsAreDrawn)
{
    fx->Kill(fx->Spawn(EFFECT_BEAM, Vec3{0, 0, -10}, Vec3{2, 0, -10}));
    fx->Update(0.02f, camera);
    EXPECT_TRUE(DrawnNow().empty());
    const int32_t beam = fx->Spawn(EFFECT_BEAM, Vec3{0, 0, -10}, Vec3{2, 0, -10});
    EXPECT_TRUE(DrawnNow().empty());
    fx->Update(0.02f, camera);
    const std::vector<EffectsRender::PolygonCall> calls = DrawnNow();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].state, 0x95u);
    EXPECT_EQ(calls[0].sortMode, 1);
    EXPECT_EQ(Colour(calls[0], 0), 0xFF323232u);
    EXPECT_FLOAT_EQ(Corner(calls[0], 2).x, 2.0f);
    EXPECT_FLOAT_EQ(V(calls[0], 0), 0.25f);
    EXPECT_FLOAT_EQ(V(calls[0], 1), 0.5f);
    fx->SetAlpha(beam, 0x40);
    EXPECT_EQ(Colour(DrawnNow()[0], 0), 0x40323232u);
    fx->Kill(beam);
    EXPECT_TRUE(DrawnNow().empty());
}

// A fuse of end (0, 0, 3) lives 3 s and its strip shrinks from 6 units to nothing, its spark at the
// burning tip.
TEST_F(EffectManagerTest, AFuseBurnsDownWithASparkAtItsTip)
{
    struct Case
    {
        float age;
        float length;
        float sparkU;
    };
    const Case cases[] = {{0.0f, 6.0f, 0.0f}, {0.075f, 5.85f, 0.25f}, {1.5f, 3.0f, 0.5f}, {2.9f, 0.2f, 0.5f}};
    const Vec3 start{1, 0, -10};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.age);
        const int32_t slot = fx->Spawn(EFFECT_FUSE, start, Vec3{0, 0, 3});
        fx->Update(c.age, camera);
        fx->Update(0.0f, camera);
        fx->SetAlpha(slot, 0x90);
        const std::vector<EffectsRender::PolygonCall> calls = DrawnNow();
        ASSERT_EQ(calls.size(), 2u) << "the strip and the spark";
        EXPECT_EQ(EffectsRender::NameOf(calls[0].texture), "ElectroBastard");
        EXPECT_NEAR(Corner(calls[0], 2).z, c.length, 1e-4f);
        EXPECT_NEAR(U(calls[0], 2), c.length / 6.0f, 1e-5f);
        EXPECT_EQ(Colour(calls[0], 0), 0x90323232u);
        EXPECT_EQ(EffectsRender::NameOf(calls[1].texture), "Sparkst");
        EXPECT_NEAR(calls[1].world.pos.z, start.z + c.length, 1e-4f);
        EXPECT_EQ(Colour(calls[1], 0), 0x90FFFFFFu);
        EXPECT_FLOAT_EQ(U(calls[1], 0), c.sparkU) << "frame truncate(age x 20) mod 4";
        fx->Kill(slot);
    }
    // Killed by its own life just after 3 s.
    const int32_t slot = fx->Spawn(EFFECT_FUSE, start, Vec3{0, 0, 3});
    fx->Update(3.0f, camera);
    fx->Update(0.0f, camera);
    EXPECT_EQ(fx->Slot(slot).type, EFFECT_FUSE);
    EXPECT_TRUE(DrawnNow().empty()) << "nothing left to burn at its lifetime";
    fx->Update(0.01f, camera);
    fx->Update(0.0f, camera);
    EXPECT_EQ(fx->Slot(slot).type, EFFECT_NONE);
}

// The spring shoots out to its full length at 0.2 s and back by 0.4 s, fading on the way back; it is
// 100 quads of 5 coils.
TEST_F(EffectManagerTest, ASpringShootsOutAndBack)
{
    struct Case
    {
        float age;
        float extension;
        uint32_t alpha;
    };
    const Case cases[] = {{0.1f, 4.0f, 255}, {0.2f, 8.0f, 255}, {0.3f, 4.0f, 127}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.age);
        const int32_t slot = fx->Spawn(EFFECT_SPRING, Vec3{0, 0, -10}, Vec3{8, 0, -10});
        fx->Update(c.age, camera);
        fx->Update(0.0f, camera);
        EXPECT_NEAR(fx->Slot(slot).scratch, c.extension, 1e-4f);
        const std::vector<EffectsRender::PolygonCall> calls = DrawnNow();
        ASSERT_EQ(calls.size(), 100u);
        EXPECT_EQ(calls[0].format, 0x4du);
        EXPECT_EQ(EffectsRender::NameOf(calls[0].texture), "Spring");
        // x y z nx ny nz colour u v: the far edge of the last quad at the extension.
        const size_t w = 9;
        EXPECT_NEAR(WordFloat(calls.back().words[1 + 2 * w]), c.extension, 1e-4f);
        EXPECT_EQ(calls[0].words[1 + 6] >> 24, c.alpha);
        EXPECT_FLOAT_EQ(WordFloat(calls[19].words[1 + 2 * w + 7]), 1.0f) << "u reaches 1 at each coil's end";
        EXPECT_FLOAT_EQ(WordFloat(calls[20].words[1 + 7]), 0.0f) << "and starts again";
        fx->Kill(slot);
    }
}

// The arrow pulses red to blue over its second and bobs, drawn as its model at the bob.
TEST_F(EffectManagerTest, AnArrowPulsesAndBobs)
{
    const int32_t slot = fx->Spawn(EFFECT_ARROW, Vec3{0, 0, -10}, Vec3{0, 0, -20});
    fx->Update(0.25f, camera);
    fx->Update(0.0f, camera);
    const EffectSlot& s = fx->Slot(slot);
    const uint32_t a = uint32_t(255.0f * std::sin(MATH_PI * 0.25f));
    EXPECT_EQ(s.colour, a << 24 | 0xFF0000u | (255u - a));
    EXPECT_NEAR(s.normal.y, 0.6f, 1e-6f);
    assets.render.meshes.clear();
    fx->Draw();
    ASSERT_FALSE(assets.render.meshes.empty());
    EXPECT_NEAR(assets.render.meshes[0].world.pos.y, 0.6f, 1e-6f);
    EXPECT_EQ(assets.render.meshes[0].world.pos.z, -10.0f);
}

// The trail runs from its start at 30 units a second, leaving an explosion of size 1 each time more
// than 0.03 s have gone since the last, also in the frame in which it passes its end; a new end 60
// away gives it 2 s.
TEST_F(EffectManagerTest, ABlastTrailLeavesExplosionsAlongItsWay)
{
    ExplosionLog log;
    ScopedGlobal<ExplodeAnimManagerBase*> useLog(g_pExplodeAnimManager, &log);
    const int32_t slot = fx->Spawn(EFFECT_BLAST_TRAIL, Vec3{0, 1, 0}, Vec3{1, 1, 0});
    EXPECT_EQ(fx->SetEndpoints(slot, Vec3{0, 1, 0}, Vec3{60, 1, 0}), EFFECT_BLAST_TRAIL);
    EXPECT_NEAR(fx->Slot(slot).lifetime, 2.0f, 1e-5f);
    EXPECT_EQ(fx->Slot(slot).direction.x, 1.0f);
    fx->SetEndpoints(slot, Vec3{0, 1, 0}, Vec3{57, 1, 0});
    EXPECT_NEAR(fx->Slot(slot).lifetime, 1.9f, 1e-5f);
    for (int32_t i = 0; i < 60 && fx->Slot(slot).type == EFFECT_BLAST_TRAIL; ++i)
        fx->Update(0.04f, camera);
    EXPECT_EQ(fx->Slot(slot).type, EFFECT_NONE);
    ASSERT_EQ(log.calls.size(), 49u) << "ages 0 to 1.88, and 1.92 at which it goes";
    for (size_t i = 0; i < log.calls.size(); ++i)
    {
        EXPECT_NEAR(log.calls[i].position.x, 30.0f * 0.04f * float(i), 1e-3f) << i;
        EXPECT_EQ(log.calls[i].position.y, 1.0f);
        EXPECT_EQ(log.calls[i].size, 1.0f);
        EXPECT_EQ(log.calls[i].velocity.LengthSq(), 0.0f);
        EXPECT_EQ(log.calls[i].sound, 0);
    }
    // Played back, the explosions come from their own events.
    log.calls.clear();
    rig.Play(1);
    const int32_t replayed = fx->Spawn(EFFECT_BLAST_TRAIL, Vec3{0, 1, 0}, Vec3{57, 1, 0});
    for (int32_t i = 0; i < 10; ++i)
        fx->Update(0.04f, camera);
    EXPECT_EQ(fx->Slot(replayed).type, EFFECT_BLAST_TRAIL);
    EXPECT_TRUE(log.calls.empty());
}

// Recolouring and moving a slot outside the table answer -1 and change nothing; killing one does
// nothing.
TEST_F(EffectManagerTest, SlotsOutsideTheTableAreRefused)
{
    const int32_t beam = fx->Spawn(EFFECT_BEAM, Vec3{0, 0, -10}, Vec3{2, 0, -10});
    for (int32_t slot : {-1, 200, 1000, -7})
    {
        SCOPED_TRACE(slot);
        EXPECT_EQ(fx->SetColour(slot, 0x12345678u), -1);
        EXPECT_EQ(fx->SetAlpha(slot, 3), -1);
        EXPECT_EQ(fx->SetEndpoints(slot, Vec3{0, 0, 0}, Vec3{1, 1, 1}), -1);
        fx->Kill(slot);
        EXPECT_EQ(fx->SlotSerial(slot), 0u);
    }
    EXPECT_EQ(fx->Slot(beam).type, EFFECT_BEAM);
    EXPECT_EQ(fx->Slot(beam).colour, 0xFFFFFFFFu);
    EXPECT_EQ(fx->SetColour(beam, 0x11223344u), EFFECT_BEAM);
    EXPECT_EQ(fx->SetAlpha(beam, 0x99), EFFECT_BEAM);
    EXPECT_EQ(fx->Slot(beam).colour, 0x99223344u);
    EXPECT_EQ(fx->SetColour(beam + 1, 0), EFFECT_NONE) << "a free slot answers -1 as its type";
}

// The events on the channel: a start of 48 bytes with age 0 and white, an end with the age at the end
// and the colour then, moved ends of 32 bytes; bolts record nothing, blast trails no end.
TEST_F(EffectManagerTest, StartsEndsAndMovesAreRecorded)
{
    int32_t beam = -1, bolt = -1, trail = -1;
    rig.Record(1.0f, [&] {
        beam = fx->Spawn(EFFECT_BEAM, Vec3{1, 2, 3}, Vec3{4, 5, 6});
        bolt = fx->Spawn(EFFECT_BOLT, Vec3{0, 0, 0}, Vec3{0, 0, -1});
        fx->Kill(bolt);
        trail = fx->Spawn(EFFECT_BLAST_TRAIL, Vec3{0, 0, 0}, Vec3{30, 0, 0});
    });
    rig.Record(1.5f, [&] {
        fx->Update(0.5f, camera);
        fx->SetColour(beam, 0x7F00FF00u);
        fx->SetEndpoints(beam, Vec3{1, 2, 3}, Vec3{7, 8, 9});
    });
    rig.Record(2.0f, [&] {
        fx->Update(0.25f, camera);
        fx->Kill(beam);
        fx->Kill(trail);
    });
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, *fx);
    ASSERT_EQ(events.size(), 4u);
    const fxtest::HandedEvent& start = events[0];
    ASSERT_EQ(start.payload.size(), 48u);
    EXPECT_EQ(start.Word(0), 0u);
    EXPECT_EQ(start.Field(1), 0.0f);
    EXPECT_EQ(start.Field(2), 999999.0f);
    EXPECT_EQ(int32_t(start.Word(3)), beam);
    EXPECT_EQ(int32_t(start.Word(4)), EFFECT_BEAM);
    EXPECT_EQ(start.Field(8), 4.0f);
    EXPECT_EQ(start.Word(11), 0xFFFFFFFFu);
    EXPECT_EQ(events[1].Word(0), 0u) << "the trail's start";
    EXPECT_EQ(int32_t(events[1].Word(4)), EFFECT_BLAST_TRAIL);
    const fxtest::HandedEvent& moved = events[2];
    ASSERT_EQ(moved.payload.size(), 32u);
    EXPECT_EQ(moved.Word(0), 2u);
    EXPECT_EQ(int32_t(moved.Word(1)), beam);
    EXPECT_EQ(moved.Field(7), 9.0f);
    const fxtest::HandedEvent& end = events[3];
    ASSERT_EQ(end.payload.size(), 48u);
    EXPECT_EQ(end.Word(0), 1u);
    EXPECT_FLOAT_EQ(end.Field(1), 0.75f) << "the age at its end";
    EXPECT_EQ(end.Field(10), 9.0f) << "where its end was moved to";
    EXPECT_EQ(end.Word(11), 0x7F00FF00u) << "the colour at its end";
}

// Backward over an end the effect comes back with its age then as its lifetime, runs down and goes
// at its start; forward its start brings it back and an end before its time takes it away again.
TEST_F(EffectManagerTest, ReplaysRebuildEffectsBothWays)
{
    const float step = 0.1f;
    int32_t slot = -1;
    for (int32_t frame = 0; frame <= 10; ++frame)
    {
        rig.Record(step * float(frame), [&] {
            if (frame == 2)
                slot = fx->Spawn(EFFECT_BEAM, Vec3{0, 0, -10}, Vec3{3, 0, -10});
            if (frame == 6)
                fx->Kill(slot);
            fx->Update(step, camera);
        });
    }
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(fx->Slot(slot).type, EFFECT_NONE);

    rig.Play(-1);
    float previous = 1.0f;
    bool rebuilt = false;
    for (int32_t frame = 10; frame >= 0; --frame)
    {
        const float t = step * float(frame);
        rig.stream.PlayTo(t);
        if (frame == 6)
        {
            ASSERT_EQ(fx->Slot(slot).type, EFFECT_BEAM) << "back from its end";
            EXPECT_NEAR(fx->Slot(slot).lifetime, 0.4f, 1e-5f) << "its age at the end";
            EXPECT_NEAR(fx->Slot(slot).age, 0.4f, 1e-5f);
            rebuilt = true;
        }
        fx->Update(t - previous, camera);
        previous = t;
        if (frame < 6 && frame > 2)
        {
            EXPECT_EQ(fx->Slot(slot).type, EFFECT_BEAM) << frame;
        }
    }
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(fx->Slot(slot).type, EFFECT_NONE) << "gone once run down below age 0";

    rig.Play(1);
    previous = 0.0f;
    for (int32_t frame = 0; frame <= 10; ++frame)
    {
        const float t = step * float(frame);
        rig.stream.PlayTo(t);
        fx->Update(t - previous, camera);
        previous = t;
        EXPECT_EQ(fx->Slot(slot).type == EFFECT_BEAM, frame >= 2 && frame < 6) << frame;
    }
}

// Played backward and forward again, every frame shows each effect as the recording showed it in that
// frame: drawn or not, and at the same age; an arrow that lives out its second and a beam taken away
// early, both in frames of 0.1 s.
TEST_F(EffectManagerTest, EveryReplayedFrameShowsTheRecordedAges)
{
    const float step = 0.1f;
    const int32_t frames = 20;
    struct Shown
    {
        bool drawn[2];
        float age[2];
    };
    int32_t slots[2] = {-1, -1};
    const auto shown = [&](float dt) {
        Shown out{};
        for (int k = 0; k < 2; ++k)
        {
            const EffectSlot& s = fx->Slot(slots[k]);
            out.drawn[k] = s.type != EFFECT_NONE && s.updated;
            out.age[k] = s.age - dt; // the update shows the age it found, then ages the slot
        }
        return out;
    };
    std::vector<Shown> recorded;
    for (int32_t frame = 0; frame < frames; ++frame)
    {
        rig.Record(step * float(frame), [&] {
            if (frame == 3)
            {
                slots[0] = fx->Spawn(EFFECT_ARROW, Vec3{0, 0, -10}, Vec3{0, 1, -10});
                slots[1] = fx->Spawn(EFFECT_BEAM, Vec3{0, 0, -10}, Vec3{3, 0, -10});
            }
            if (frame == 9)
                fx->Kill(slots[1]);
            fx->Update(step, camera);
        });
        recorded.push_back(slots[0] < 0 ? Shown{} : shown(step));
    }
    ASSERT_EQ(fx->Slot(slots[0]).type, EFFECT_NONE) << "the arrow lived out its second";
    const auto compare = [&](int32_t frame, float dt, const char* pass) {
        if (frame < 3)
            return;
        const Shown now = shown(dt);
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ(now.drawn[k], recorded[size_t(frame)].drawn[k]) << pass << " frame " << frame << " effect " << k;
            if (now.drawn[k] && recorded[size_t(frame)].drawn[k])
                EXPECT_NEAR(now.age[k], recorded[size_t(frame)].age[k], 1e-4f) << pass << " frame " << frame << " effect " << k;
        }
    };
    rig.Play(-1);
    float previous = step * float(frames - 1);
    for (int32_t frame = frames - 1; frame >= 0; --frame)
    {
        const float t = step * float(frame);
        rig.stream.PlayTo(t);
        fx->Update(t - previous, camera);
        compare(frame, t - previous, "backward");
        previous = t;
    }
    rig.Play(1);
    for (int32_t frame = 0; frame < frames; ++frame)
    {
        const float t = step * float(frame);
        rig.stream.PlayTo(t);
        const float dt = frame == 0 ? 0.0f : t - previous;
        fx->Update(dt, camera);
        compare(frame, dt, "forward");
        previous = t;
    }
}

// A payload that does not read whole, a slot outside 0-199 or a type outside 0-6 is ignored.
TEST_F(EffectManagerTest, DamagedEventsAreIgnored)
{
    const auto payload = [](const EffectEvent& e) {
        std::vector<uint8_t> out(e.kind == 2 ? 32 : 48);
        TEffectManager::PackEvent(out.data(), e);
        return out;
    };
    EffectEvent good;
    good.kind = 0;
    good.lifetime = 999999.0f;
    good.slot = 7;
    good.type = EFFECT_BEAM;
    good.end = Vec3{1, 0, 0};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        EffectEvent e = good;
        e.slot = 200;
        cases.push_back({"slot 200", payload(e)});
        e.slot = -1;
        cases.push_back({"slot -1", payload(e)});
        e = good;
        e.type = 7;
        cases.push_back({"type 7", payload(e)});
        e.type = -1;
        cases.push_back({"type -1", payload(e)});
        e.type = EFFECT_BOLT;
        cases.push_back({"a bolt, which is never recorded", payload(e)});
        e = good;
        e.kind = -1;
        cases.push_back({"kind -1", payload(e)});
        e.kind = 3;
        cases.push_back({"kind 3", payload(e)});
        e = good;
        e.start.x = NAN;
        cases.push_back({"a start that is no number", payload(e)});
        e = good;
        e.age = INFINITY;
        cases.push_back({"an endless age", payload(e)});
        std::vector<uint8_t> shortStart = payload(good);
        shortStart.resize(44);
        cases.push_back({"short", shortStart});
        EffectEvent m;
        m.kind = 2;
        m.slot = 250;
        cases.push_back({"moved ends of slot 250", payload(m)});
        std::vector<uint8_t> longMove = payload(EffectEvent{2, 0, 0, 7, 0, {}, {}, 0});
        longMove.resize(48);
        cases.push_back({"moved ends of 48 bytes", longMove});
    }
    rig.Play(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fx->OnReplayEvent(fx->GetChannel(), 0.0f, 0.0f, uint32_t(c.bytes.size()), c.bytes.data());
        for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
            ASSERT_EQ(fx->Slot(i).type, EFFECT_NONE) << i;
    }
    fx->TEffectManager::OnReplayEvent(fx->GetChannel(), 0.0f, 0.0f, 48, nullptr);
    const std::vector<uint8_t> bytes = payload(good);
    fx->OnReplayEvent(fx->GetChannel(), 0.0f, 3.0f, uint32_t(bytes.size()), bytes.data());
    EXPECT_EQ(fx->Slot(7).type, EFFECT_BEAM) << "the good one";
    EXPECT_EQ(fx->LastEventTime(), 3.0f);
}
}  // namespace
