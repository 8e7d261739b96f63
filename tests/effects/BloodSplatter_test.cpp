#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/BloodSplatterManager.h"
#include "library/foundation/Random.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/BloodTestUtil.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterEventsUtil.h"

using fxtest::EffectsRender;
using fxtest::WordFloat;

namespace
{
constexpr uint32_t BODY = 0x5EED0001u;
constexpr float PERIOD = BloodSplatterManager::DROP_PERIOD;

uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

std::vector<uint8_t> Payload(int32_t kind, uint32_t body, int32_t node, float birth, float end, const Vec3& v,
                             const Vec3& spin, const Pose& start)
{
    std::vector<uint8_t> out;
    for (uint32_t w : {uint32_t(kind), body, uint32_t(node), Bits(birth), Bits(end), Bits(v.x), Bits(v.y), Bits(v.z),
                       Bits(spin.x), Bits(spin.y), Bits(spin.z), Bits(start.q.x), Bits(start.q.y), Bits(start.q.z),
                       Bits(start.q.w), Bits(start.pos.x), Bits(start.pos.y), Bits(start.pos.z)})
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

Mat34 At(const Vec3& p)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = p;
    return m;
}

// The part's centre: the pose's position plus the pivot turned with it.
Vec3 Centre(const BloodSplatter& s)
{
    Vec3 turned;
    s.current.Rotate(&turned, s.pivot);
    return s.current.pos + turned;
}

int32_t DrawnDrops(const BloodSplatter& s)
{
    int32_t n = 0;
    for (const BloodDrop& d : s.drops)
        n += s.birth + PERIOD < d.time ? 1 : 0;
    return n;
}

class SplatterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rnd_Seed(9);
        ASSERT_TRUE(assets.Put("Human_BloodSplatter.txt", "\"BloodDrop\" 1 0.0 0.0 1.0 1.0"));
        // One triangle of the flying parts' format (position, normal, colour, UV) a mesh.
        for (int m = 0; m < 3; ++m)
        {
            meshes[m].assign(1 + 3 * 9, 0u);
            meshes[m][0] = 3;
            meshes[m][1] = Bits(float(m));
        }
        TPedBodyPart head;
        head.pivot = Vec3{0.0f, 0.2f, 0.0f};
        head.first = {meshes[0].data(), 1, render.LoadTexture("Skin")};
        head.second = {meshes[1].data(), 1, render.LoadTexture("Clothes")};
        head.head = {meshes[2].data(), 1, render.LoadTexture("Face")};
        TPedBodyPart arm = head;
        arm.pivot = Vec3{0.5f, 0.0f, 0.0f};
        TPedBodyPart bare;  // no meshes at all
        crowd.bodies.push_back({BODY, {head, arm, bare}});
        render.loads.clear();
    }

    fxtest::DescriptionFolder assets{"bkn_splatter"};
    fxtest::ReplayRig rig;
    EffectsRender render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &render};
    fxtest::PedCrowd crowd;
    ScopedGlobal<PedManager*> m_UseCrowd{g_pPedManager, &crowd};
    std::vector<uint32_t> meshes[3];
    float clock = 0.0f;
};

TEST_F(SplatterFixture, TheDescriptionsFirstTokenIsTheDropTexture)
{
    BloodSplatterManager m("Human_BloodSplatter.txt", &clock, 32);
    EXPECT_EQ(EffectsRender::NameOf(m.DropTexture()), "BloodDrop");
    const std::string missing = ErrorOf([&] { BloodSplatterManager b("Alien_BloodSplatter.txt", &clock, 4); });
    EXPECT_NE(missing.find("Unable to retrieve asset: Alien_BloodSplatter.txt"), std::string::npos) << missing;
    ASSERT_TRUE(assets.Put("Bad.txt", "3 \"BloodDrop\""));
    const std::string bad = ErrorOf([&] { BloodSplatterManager b("Bad.txt", &clock, 4); });
    EXPECT_NE(bad.find("Bad.txt"), std::string::npos) << bad;
}

// The centre flies as a ball thrown with the velocity, whatever the spin; the part turns about it by the
// spin times the age. Thrown up at 5 it is highest at 5 / 9.81 = 0.51 s.
TEST_F(SplatterFixture, APartFliesAndTurnsAboutItsPivot)
{
    struct Case
    {
        const char* name;
        int32_t node;
        Vec3 velocity, spin;
    };
    const Case cases[] = {
        {"straight up, no spin", 1, {0, 5, 0}, {0, 0, 0}},
        {"sideways, spinning about y", 1, {2, 1, 0}, {0, 3, 0}},
        {"tumbling about a slant", 0, {0, 2, -1}, {1, -2, 0.5f}},
        {"a body nobody knows: no pivot", 7, {1, 0, 0}, {0, 0, 2}},
    };
    BloodSplatterManager m("Human_BloodSplatter.txt", &clock, 32);
    const Vec3 p{3, 1, -4};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m.Clear();
        BloodSplatter* s = m.Spawn(2.0f, 3.0f, At(p), c.velocity, c.spin, BODY, c.node);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->end, 5.0f);
        const Vec3 pivot = c.node == 1 ? Vec3{0.5f, 0, 0} : (c.node == 0 ? Vec3{0, 0.2f, 0} : Vec3{0, 0, 0});
        EXPECT_EQ(s->pivot.x, pivot.x);
        EXPECT_EQ(s->pivot.y, pivot.y);
        // With no turn at birth the centre is the pose's position plus the pivot.
        EXPECT_FLOAT_EQ(s->start.pos.x, p.x + pivot.x);
        for (float a : {0.0f, 0.25f, 0.51f, 1.5f})
        {
            m.Update(2.0f + a);
            const Vec3 centre = Centre(*s);
            EXPECT_NEAR(centre.x, p.x + pivot.x + c.velocity.x * a, 1e-4f) << a;
            EXPECT_NEAR(centre.y, p.y + pivot.y + c.velocity.y * a - 4.905f * a * a, 1e-4f) << a;
            EXPECT_NEAR(centre.z, p.z + pivot.z + c.velocity.z * a, 1e-4f) << a;
            // The turn so far: the angle between the start and now is the spin's length times the age.
            const float cosHalf = std::fabs(quat_Dot(s->current.q, s->start.q));
            float turn = std::fmod(c.spin.Length() * a, 2.0f * MATH_PI);
            turn = std::min(turn, 2.0f * MATH_PI - turn);
            EXPECT_NEAR(2.0f * std::acos(std::min(cosHalf, 1.0f)), turn, 2e-3f) << a;
        }
    }
    // The top of the throw.
    m.Clear();
    BloodSplatter* s = m.Spawn(0.0f, 3.0f, At(Vec3{0, 0, 0}), Vec3{0, 5, 0}, Vec3{0, 0, 0}, BODY, 1);
    float height[3];
    for (int i = 0; i < 3; ++i)
    {
        m.Update(0.50f + 0.01f * float(i));
        height[i] = Centre(*s).y;
    }
    EXPECT_GT(height[1], height[0]);
    EXPECT_GT(height[1], height[2]);
}

// Drops are emitted one by one, 0.02 s apart, and each fades from 221 while it grows over its 0.16 s;
// none is drawn before it was emitted, so none in the part's first instant.
TEST_F(SplatterFixture, TheDropsTrailThePartAndFade)
{
    BloodSplatterManager m("Human_BloodSplatter.txt", &clock, 32);
    BloodSplatter* s = m.Spawn(1.0f, 3.0f, At(Vec3{0, 10, 0}), Vec3{4, 0, 0}, Vec3{0, 0, 0}, BODY, 1);
    m.Update(1.0f);
    EXPECT_EQ(DrawnDrops(*s), 0) << "at birth";
    m.Update(1.01f);
    EXPECT_EQ(DrawnDrops(*s), 0) << "only the first drop is out, and it is not drawn on its first emission";
    m.Update(1.05f);
    EXPECT_EQ(DrawnDrops(*s), 2) << "drops 1 and 2 emitted";
    const BloodDrop& d1 = s->drops[1];
    EXPECT_FLOAT_EQ(d1.time, 1.0f + 0.02f + PERIOD);
    EXPECT_NEAR(d1.alpha, (d1.time - 1.05f) / PERIOD * 221.0f, 1.0f);
    EXPECT_NEAR(d1.growth, 1.0f - (d1.time - 1.05f) / PERIOD, 1e-5f);
    const Vec3 centre = Centre(*s);
    EXPECT_LE(std::fabs(d1.position.x - centre.x), 0.15f);
    EXPECT_LE(std::fabs(d1.position.y - centre.y), 0.15f);
    EXPECT_LE(std::fabs(d1.position.z - centre.z), 0.15f);
    // Fading: the same drop later in its period, then emitted again when its time is past.
    const float at = 1.15f;
    m.Update(at);
    EXPECT_NEAR(d1.alpha, (d1.time - at) / PERIOD * 221.0f, 1.0f);
    EXPECT_LT(d1.alpha, 221 / 3);
    const float before = d1.time;
    m.Update(before + 0.001f);
    EXPECT_FLOAT_EQ(d1.time, before + PERIOD);
    EXPECT_GE(d1.alpha, 218);
    m.Update(1.5f);
    EXPECT_EQ(DrawnDrops(*s), 8) << "all eight trail the part";
}

// The part's meshes in its pose (the head only on node 0), then its drops facing the camera; on the
// software renderer the drops are left out, and a part of no known body draws its drops only.
TEST_F(SplatterFixture, DrawSendsTheMeshesThenTheDrops)
{
    struct Case
    {
        const char* name;
        int32_t node;
        bool software;
        std::vector<std::string> meshes;
    };
    const Case cases[] = {
        {"the head", 0, false, {"Skin", "Clothes", "Face"}},
        {"an arm", 1, false, {"Skin", "Clothes"}},
        {"an arm, software", 1, true, {"Skin", "Clothes"}},
        {"a part without meshes", 2, false, {}},
        {"a part of no known body", 9, false, {}},
    };
    BloodSplatterManager m("Human_BloodSplatter.txt", &clock, 4);
    m.Draw();
    EXPECT_TRUE(render.polygonCalls.empty());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m.Clear();
        render.software = c.software;
        Mat34 pose;
        pose.SetIdentity();
        pose.RotateY(0.5f);
        pose.pos = Vec3{1, 2, 3};
        BloodSplatter* s = m.Spawn(0.0f, 3.0f, pose, Vec3{0, 0, 0}, Vec3{0, 1, 0}, BODY, c.node);
        m.Update(0.2f);
        const int32_t drops = DrawnDrops(*s);
        ASSERT_GT(drops, 0);
        render.polygonCalls.clear();
        render.SetSortMode(2);
        EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { m.Draw(); }));

        const size_t expected = c.meshes.size() + (c.software ? 0u : size_t(drops));
        ASSERT_EQ(render.polygonCalls.size(), expected);
        Mat34 world;
        s->current.GetMatrix(&world);
        for (size_t i = 0; i < c.meshes.size(); ++i)
        {
            const EffectsRender::PolygonCall& pc = render.polygonCalls[i];
            EXPECT_EQ(EffectsRender::NameOf(pc.texture), c.meshes[i]);
            EXPECT_EQ(pc.format, 0x4Du);
            EXPECT_EQ(pc.state, 0x181u);
            EXPECT_EQ(pc.renderFlags & ~RFLAG_ORTHOGRAPHIC, 8u);
            EXPECT_EQ(pc.sortMode, 0);
            EXPECT_EQ(pc.count, 1);
            EXPECT_EQ(std::memcmp(&pc.world, &world, sizeof world), 0);
        }
        size_t call = c.meshes.size();
        for (const BloodDrop& d : s->drops)
        {
            if (c.software || !(s->birth + PERIOD < d.time))
                continue;
            const EffectsRender::PolygonCall& pc = render.polygonCalls[call++];
            EXPECT_EQ(EffectsRender::NameOf(pc.texture), "BloodDrop");
            EXPECT_EQ(pc.format, 0x49u);
            EXPECT_EQ(pc.state, 0x95u);
            EXPECT_EQ(pc.renderFlags & ~RFLAG_ORTHOGRAPHIC, uint32_t(RFLAG_CAMERAFACING));
            EXPECT_EQ(pc.sortMode, 1);
            EXPECT_EQ(pc.world.pos.x, d.position.x);
            EXPECT_EQ(pc.world.rot.m[0][0], 1.0f);
            ASSERT_EQ(pc.words.size(), 25u);
            const float h = (d.growth * 0.75f + 0.25f) * 0.4f;
            const float flat[4][4] = {{h, h, 0.25f, 0.5f}, {h, -h, 0.25f, 0}, {-h, -h, 0, 0}, {-h, h, 0, 0.5f}};
            for (size_t k = 0; k < 4; ++k)
            {
                const uint32_t* w = &pc.words[1 + 6 * k];
                EXPECT_FLOAT_EQ(WordFloat(w[0]), flat[k][0] * d.cosine - flat[k][1] * d.sine);
                EXPECT_FLOAT_EQ(WordFloat(w[1]), flat[k][0] * d.sine + flat[k][1] * d.cosine);
                EXPECT_EQ(w[3], uint32_t(d.alpha) << 24 | 0xFFFFFFu);
                EXPECT_EQ(WordFloat(w[4]), flat[k][2]);
                EXPECT_EQ(WordFloat(w[5]), flat[k][3]);
            }
        }
    }
}

// Outside playback a part dies past its end with its death event; a 33rd part takes the oldest, whose
// death event (ended at the level clock) goes first.
TEST_F(SplatterFixture, PartsDieAndTheOldestIsReused)
{
    fxtest::EventSpy<BloodSplatterManager> m("Human_BloodSplatter.txt", &clock, 32);
    clock = 1.5f;
    rig.Record(1.5f, [&] {
        for (int i = 0; i < 33; ++i)
            m.Spawn(1.0f, 0.5f + float(i), At(Vec3{float(i), 0, 0}), Vec3{0, 0, 0}, Vec3{0, 0, 0}, BODY, 1);
    });
    EXPECT_EQ(m.Pool().LiveCount(), 32);
    rig.Record(3.0f, [&] { m.Update(3.0f); });
    EXPECT_EQ(m.Pool().LiveCount(), 31) << "the part ending at 2.5 went; the first had been reused";
    fxtest::ExpectConsistent(m.Pool());
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, m);
    ASSERT_EQ(events.size(), 33u + 1u + 1u);
    EXPECT_EQ(events[32].Word(0), 1u) << "the reused part's death";
    EXPECT_EQ(events[32].Field(4), 1.5f) << "ended at the clock";
    EXPECT_EQ(events[32].Field(15), 0.5f) << "the first part's centre";
    EXPECT_EQ(events[33].Word(0), 0u);
    EXPECT_EQ(events[33].Field(15), 32.5f);
    EXPECT_EQ(events[33].Word(1), BODY);
    EXPECT_EQ(events[33].Word(2), 1u);
    EXPECT_EQ(events[34].Word(0), 1u);
    EXPECT_EQ(events[34].Field(4), 2.5f);
    EXPECT_EQ(events[34].Field(15), 1.5f);
}

// Playing forward a part made again is held at its birth until then and goes, silently, past its end;
// playing backward it goes before its birth.
TEST_F(SplatterFixture, PlaybackHoldsAndDropsParts)
{
    BloodSplatterManager m("Human_BloodSplatter.txt", &clock, 4);
    rig.Play(1);
    BloodSplatter* s = m.Spawn(2.0f, 1.0f, At(Vec3{0, 0, 0}), Vec3{1, 0, 0}, Vec3{0, 0, 0}, BODY, 2);
    m.Update(1.0f);
    ASSERT_EQ(m.Pool().LiveCount(), 1);
    EXPECT_EQ(Centre(*s).x, 0.0f) << "held at its birth";
    m.Update(2.5f);
    EXPECT_FLOAT_EQ(Centre(*s).x, 0.5f);
    m.Update(3.01f);
    EXPECT_EQ(m.Pool().LiveCount(), 0);
    rig.stream.SetDirection(-1);
    s = m.Spawn(2.0f, 1.0f, At(Vec3{0, 0, 0}), Vec3{1, 0, 0}, Vec3{0, 0, 0}, BODY, 2);
    m.Update(4.0f);
    EXPECT_EQ(m.Pool().LiveCount(), 1) << "after its end, played backward";
    m.Update(1.99f);
    EXPECT_EQ(m.Pool().LiveCount(), 0);
}

// A birth forward makes the part again born at the event's time, a death backward at its recorded
// birth with its drops staggered from its end on; the pose is taken as recorded, and the body looked
// up again. Anything else is ignored.
TEST_F(SplatterFixture, ReplayEventsAreChecked)
{
    struct Case
    {
        const char* name;
        int32_t direction;
        std::vector<uint8_t> payload;
        bool makes;
        float birth, firstDrop;
    };
    Pose start;
    start.q = Quat{0.0f, std::sin(0.25f), 0.0f, std::cos(0.25f)};
    start.pos = Vec3{1, 2, 3};
    const Vec3 v{0, 1, 0}, spin{0, 0, 1};
    std::vector<uint8_t> longer = Payload(0, BODY, 1, 1.0f, 4.0f, v, spin, start);
    longer.push_back(0);
    Pose broken = start;
    broken.q.w = NAN;
    const Case cases[] = {
        {"a birth forward", 1, Payload(0, BODY, 1, 1.0f, 4.0f, v, spin, start), true, 1.5f, 1.5f},
        {"a death backward", -1, Payload(1, BODY, 1, 1.0f, 4.0f, v, spin, start), true, 1.0f, 4.0f + 1.28f},
        {"a birth backward", -1, Payload(0, BODY, 1, 1.0f, 4.0f, v, spin, start), false, 0, 0},
        {"a death forward", 1, Payload(1, BODY, 1, 1.0f, 4.0f, v, spin, start), false, 0, 0},
        {"another kind", 1, Payload(5, BODY, 1, 1.0f, 4.0f, v, spin, start), false, 0, 0},
        {"a body nobody knows", 1, Payload(0, 0xDEADBEEFu, 1, 1.0f, 4.0f, v, spin, start), true, 1.5f, 1.5f},
        {"a node past the body", 1, Payload(0, BODY, 400, 1.0f, 4.0f, v, spin, start), true, 1.5f, 1.5f},
        {"a byte long", 1, longer, false, 0, 0},
        {"a byte short", 1, std::vector<uint8_t>(longer.begin(), longer.end() - 2), false, 0, 0},
        {"a turn of no number", 1, Payload(0, BODY, 1, 1.0f, 4.0f, v, spin, broken), false, 0, 0},
        {"an end of no number", 1, Payload(0, BODY, 1, 1.0f, NAN, v, spin, start), false, 0, 0},
    };
    BloodSplatterManager m("Human_BloodSplatter.txt", &clock, 4);
    rig.Play(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m.Clear();
        rig.stream.SetDirection(c.direction);
        m.OnReplayEvent(m.GetChannel(), 1.5f, 1.5f, uint32_t(c.payload.size()), c.payload.data());
        ASSERT_EQ(m.Pool().LiveCount(), c.makes ? 1 : 0);
        if (!c.makes)
            continue;
        const BloodSplatter& s = *m.Pool().Cursor();
        EXPECT_EQ(s.birth, c.birth);
        EXPECT_EQ(s.end, 4.0f);
        EXPECT_FLOAT_EQ(s.drops[0].time, c.firstDrop);
        EXPECT_FLOAT_EQ(s.drops[7].time, c.firstDrop + 0.14f);
        EXPECT_EQ(s.start.pos.x, 1.0f) << "the pivot is not added again";
        EXPECT_NEAR(std::fabs(quat_Dot(s.start.q, start.q)), 1.0f, 1e-5f);
        const bool known = s.node == 1 && s.body == BODY;
        EXPECT_EQ(s.pivot.x, known ? 0.5f : 0.0f);
    }
}

// Played backward over a reuse of the full pool, the part the reuse ended comes back in place of the one
// the reuse made, not of the oldest, which the recording still held.
TEST_F(SplatterFixture, PlayedBackwardOverAReuseTheOldestStays)
{
    BloodSplatterManager m("Human_BloodSplatter.txt", &clock, 2);
    rig.Record(1.0f, [&] {
        m.Spawn(1.0f, 3.0f, At(Vec3{1, 0, 0}), Vec3{0, 1, 0}, Vec3{0, 0, 0}, BODY, 2);
        m.Spawn(1.0f, 3.0f, At(Vec3{2, 0, 0}), Vec3{0, 1, 0}, Vec3{0, 0, 0}, BODY, 2);
    });
    clock = 1.1f;
    rig.Record(1.1f, [&] { m.Spawn(1.1f, 3.0f, At(Vec3{3, 0, 0}), Vec3{0, 1, 0}, Vec3{0, 0, 0}, BODY, 2); });
    rig.Play(-1);
    rig.stream.PlayTo(1.05f);
    ASSERT_EQ(m.Pool().LiveCount(), 2);
    const float a = m.Pool().Cursor()->start.pos.x, b = m.Pool().Cursor()->next->start.pos.x;
    EXPECT_EQ(std::min(a, b), 1.0f);
    EXPECT_EQ(std::max(a, b), 2.0f);
}

// Played backward from its death, the part retraces the flight it had forward, and each drop it
// trails stands where the centre was when the drop left it, within the scatter.
TEST_F(SplatterFixture, BackwardTheDropsTrailTheSameFlight)
{
    BloodSplatterManager m("Human_BloodSplatter.txt", &clock, 4);
    Pose start;
    quat_Identity(&start.q);
    start.pos = Vec3{0, 5, 0};
    const std::vector<uint8_t> death = Payload(1, BODY, 1, 0.0f, 2.0f, Vec3{3, 4, 0}, Vec3{0, 2, 0}, start);
    rig.Play(-1);
    m.OnReplayEvent(m.GetChannel(), 2.0f, 2.0f, uint32_t(death.size()), death.data());
    ASSERT_EQ(m.Pool().LiveCount(), 1);
    const BloodSplatter& s = *m.Pool().Cursor();
    int32_t checked = 0;
    for (float t = 2.0f; t > 0.2f; t -= 0.01f)
    {
        m.Update(t);
        const Vec3 centre = Centre(s);
        const float a = t;
        EXPECT_NEAR(centre.x, 3.0f * a, 1e-3f);
        EXPECT_NEAR(centre.y, 5.0f + 4.0f * a - 4.905f * a * a, 1e-3f);
        for (const BloodDrop& d : s.drops)
        {
            if (!(d.time - PERIOD <= 2.0f))
                continue;  // not yet brought down to the flight
            const float e = d.time - PERIOD;
            EXPECT_LE(std::fabs(d.position.x - 3.0f * e), 0.1501f);
            EXPECT_LE(std::fabs(d.position.y - (5.0f + 4.0f * e - 4.905f * e * e)), 0.1501f);
            EXPECT_LE(std::fabs(d.position.z), 0.1501f);
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}
}  // namespace
