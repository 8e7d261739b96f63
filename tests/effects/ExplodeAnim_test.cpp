/*
 * Checks an explosion manager through its whole run: reading a text description, spawning, ageing,
 * drawing, and rebuilding explosions from replay events. A test writes a description into the
 * fixture's asset folder, builds a manager from it and drives that manager by hand, with explicit
 * times instead of a clock. Results are then read from the live ring of the pool, from the
 * recording renderer, from the sounds heard, or from the events a spy collects on playback. The
 * sign of an event's size ties the replay tests together: a plain size is a birth and a negated
 * one a death. Recording has to come before playback, which rebuilds records in the same pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/ExplodeAnimManager.h"
#include "effects/TSmokeEmitter.h"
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
// Sixteen frames on a 4 by 4 atlas. The duration of 1.0 is expected to come out as a lifetime of
// 1.3 s, so one frame lasts 1.3 / 16 = 0.08125 s; the frame numbers in the tests below follow from
// that.
constexpr const char* DESCRIPTION = "16 1.0 0.25 0.25 \"Explode\" \"BOOM\"";

// Copies the bits through memcpy because reading a float through an integer pointer is undefined
// behaviour. The sign of -0.0f survives, which the replay cases depend on.
uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Builds the 32 bytes of one explosion event by hand. The order of the floats fixes the indices
// used with Field: 0 is the birth, 1 to 3 the start, 4 to 6 the velocity and 7 the size, negative
// for a death.
std::vector<uint8_t> Payload(float birth, const Vec3& start, const Vec3& velocity, float size)
{
    std::vector<uint8_t> out;
    for (float f : {birth, start.x, start.y, start.z, velocity.x, velocity.y, velocity.z, size})
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(Bits(f) >> (8 * i)));
    return out;
}

// Member order matters here, since members are built from the top down and destroyed in reverse.
// The stream and the renderer are in place as globals before the smoke emitter is made, and they
// outlive it. The managers are locals of the tests, so they come after all of this and go first.
class ExplodeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The same seed before each test makes the random bursts repeatable, so a failing round
        // fails again on the next run.
        rnd_Seed(3);
        ASSERT_TRUE(assets.Put("ExplodeAnim.txt", DESCRIPTION));
    }

    // The explosions of the pool, oldest first.
    static std::vector<const ExplodeAnim*> Oldest(const ExplodeAnimManager& m)
    {
        std::vector<const ExplodeAnim*> out;
        // The cursor stands on the newest record and the ring closes on itself, so the step after
        // it is the oldest. With A, B, C added in that order the cursor is C and the walk gives A,
        // B, C. An empty pool has a null cursor, but the loop then runs zero times and never
        // follows it.
        const ExplodeAnim* r = m.Pool().Cursor();
        for (int32_t i = 0; i < m.Pool().LiveCount(); ++i)
        {
            r = r->next;
            out.push_back(r);
        }
        return out;
    }

    fxtest::DescriptionFolder assets{"bkn_explode"};
    fxtest::ReplayRig rig;
    EffectsRender render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &render};
    fxtest::HeardSounds sounds;
    TSmokeEmitter2 smoke{16};
    ScopedGlobal<TSmokeEmitter2*> m_UseSmoke{TSmokeEmitter2::s_pInstance, &smoke};
};

// The six tokens give the frames, the lifetime, the atlas and the sample; frames run along rows of
// round(1 / width).
TEST_F(ExplodeFixture, TheDescriptionGivesTheFramesAndTheirAtlasCells)
{
    struct Case
    {
        const char* text;
        int32_t frames;
        float lifetime, width, height;
        int32_t frame;
        float u, v;
    };
    // Expected lifetimes are 1.3 times the duration, so 2 gives 2.6 and 0.5 gives 0.65. For the
    // cells, a width of 0.25 makes rows of 4, so frame 5 is column 1 of row 1, at (0.25, 0.25). A
    // width of 0.3 makes rows of round(3.33) = 3, so frame 2 is still in row 0, at u = 0.6.
    const Case cases[] = {
        {DESCRIPTION, 16, 1.3f, 0.25f, 0.25f, 5, 0.25f, 0.25f},
        {DESCRIPTION, 16, 1.3f, 0.25f, 0.25f, 15, 0.75f, 0.75f},
        {"8 2 0.5 0.25 \"Sheet\" \"BANG\"", 8, 2.6f, 0.5f, 0.25f, 3, 0.5f, 0.25f},
        {"3 0.5 0.3 1.0 \"Sheet\" \"BANG\"", 3, 0.65f, 0.3f, 1.0f, 2, 0.6f, 0.0f},
        {"# a comment\n1 1.0 1 1 \"Sheet\" \"BANG\"", 1, 1.3f, 1.0f, 1.0f, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(assets.Put("case.txt", c.text));
        // Both logs build up over the cases, so they are emptied just before the constructor; what
        // they hold afterwards is that one manager's doing.
        render.loads.clear();
        sounds.looked.clear();
        ExplodeAnimManager m(4, "case.txt");
        EXPECT_EQ(m.FrameCount(), c.frames);
        EXPECT_FLOAT_EQ(m.Lifetime(), c.lifetime);
        EXPECT_EQ(m.FrameWidth(), c.width);
        EXPECT_EQ(m.FrameHeight(), c.height);
        EXPECT_FLOAT_EQ(m.FrameU(c.frame), c.u);
        EXPECT_FLOAT_EQ(m.FrameV(c.frame), c.v);
        ASSERT_EQ(render.loads.size(), 1u);
        // This compares pointers, not text. It works because the first two cases store the
        // DESCRIPTION pointer itself, and they are the ones that name the other sample.
        EXPECT_EQ(sounds.looked, std::vector<std::string>{c.text == DESCRIPTION ? "BOOM" : "BANG"});
        EXPECT_EQ(m.Sample(), 41);
    }
}

// The description is game data: what cannot be drawn stops the program, naming the file.
TEST_F(ExplodeFixture, ABadDescriptionIsFatalNamingItsFile)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* says;  // also in the error
    };
    // The tokenizer reads no exponents: a real past any float is written out.
    const std::string huge = "1" + std::string(60, '0') + ".0";
    // The bounds are probed from both sides: 0 is outside the open end of (0, 1] and 1.5 is past
    // the closed end. The huge real is 1 followed by 60 zeros, while a float ends near 3.4e38.
    const Case cases[] = {
        {"no frames", "0 1.0 0.25 0.25 \"E\" \"B\"", "frame count"},
        {"negative frames", "-4 1.0 0.25 0.25 \"E\" \"B\"", "frame count"},
        {"more frames than a table holds", "100000 1.0 0.25 0.25 \"E\" \"B\"", "frame count"},
        {"a width of 0", "16 1.0 0 0.25 \"E\" \"B\"", "(0, 1]"},
        {"a width past the atlas", "16 1.0 1.5 0.25 \"E\" \"B\"", "(0, 1]"},
        {"a negative height", "16 1.0 0.25 -0.25 \"E\" \"B\"", "(0, 1]"},
        {"a duration of 0", "16 0.0 0.25 0.25 \"E\" \"B\"", "duration"},
        {"a duration of no finite number", "16 " + huge + " 0.25 0.25 \"E\" \"B\"", "finite"},
        {"a width of no finite number", "16 1.0 " + huge + " 0.25 \"E\" \"B\"", "finite"},
        {"a frame count as a real", "16.0 1.0 0.25 0.25 \"E\" \"B\"", ""},
        {"the sample left out", "16 1.0 0.25 0.25 \"E\"", ""},
        {"the texture as a word", "16 1.0 0.25 0.25 E \"B\"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(assets.Put("Bad.txt", c.text));
        // The manager is built inside the lambda, so the constructor itself has to refuse the
        // description; nothing is spawned or drawn that could raise the error later.
        const std::string error = ErrorOf([] { ExplodeAnimManager m(4, "Bad.txt"); });
        ASSERT_NE(error, "");
        EXPECT_NE(error.find("Bad.txt"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // A file that isn't there takes another path from one that cannot be parsed, and its message
    // names the asset too.
    const std::string missing = ErrorOf([] { ExplodeAnimManager m(4, "Absent.txt"); });
    EXPECT_NE(missing.find("Asset not found 'Absent.txt'"), std::string::npos) << missing;
}

// A burst of size 2: one explosion of size 1 within x, z [-0.3, 0.3) and y [0, 0.5) of the point, with 3
// to 6 sub-explosions of 0.1 to 0.4 within 0.7 of it, born up to 0.1 s later; their events come first,
// and the sample plays once at the explosion.
TEST_F(ExplodeFixture, ABurstIsOneExplosionWithThreeToSixSmallerOnes)
{
    ExplodeAnimManager m(92, "ExplodeAnim.txt");
    const Vec3 p{10, 2, -5};
    // Started outside the possible range on both sides, so the first round replaces both values.
    int32_t fewest = 10, most = 0;
    // The number of sub-explosions is random, so one burst proves little. Forty rounds give both
    // ends, 3 and 6, a chance to turn up, and the checks after the loop demand that they did.
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE(i);
        // Without this the earlier bursts would still be in the pool, and the counts and the
        // oldest record would not belong to this round.
        m.Clear();
        sounds.plays.clear();
        const float t = 4.0f + float(i);
        // SpawnBurst is given no time. The births checked below have to come from the time of the
        // frame being recorded.
        rig.Record(t, [&] { m.SpawnBurst(p, 2.0f, 1); });
        const std::vector<const ExplodeAnim*> all = Oldest(m);
        ASSERT_GE(all.size(), 4u);
        ASSERT_LE(all.size(), 7u);
        fewest = std::min(fewest, int32_t(all.size()) - 1);
        most = std::max(most, int32_t(all.size()) - 1);
        // The parent was taken first, so it is the oldest.
        const ExplodeAnim& main = *all[0];
        EXPECT_EQ(main.size, 1.0f);
        EXPECT_EQ(main.birth, t);
        EXPECT_EQ(main.colour, 0xFFFFFFFFu);
        const Vec3 d = main.start - p;
        EXPECT_GE(d.x, -0.3f);
        EXPECT_LT(d.x, 0.3f);
        EXPECT_GE(d.y, 0.0f);
        EXPECT_LT(d.y, 0.5f);
        EXPECT_GE(d.z, -0.3f);
        EXPECT_LT(d.z, 0.3f);
        for (size_t k = 1; k < all.size(); ++k)
        {
            const ExplodeAnim& sub = *all[k];
            EXPECT_GE(sub.size, 0.1f);
            EXPECT_LT(sub.size, 0.4f);
            EXPECT_GE(sub.birth, t);
            EXPECT_LT(sub.birth, t + 0.1f);
            // Measured from the parent's own start, which is already shifted at random from p, and
            // not from p itself.
            const Vec3 e = sub.start - main.start;
            EXPECT_GE(e.x, -0.35f);
            EXPECT_LT(e.x, 0.35f);
            EXPECT_GE(e.y, 0.0f);
            EXPECT_LT(e.y, 0.7f);
            EXPECT_GE(e.z, -0.35f);
            EXPECT_LT(e.z, 0.35f);
        }
        // One play for four to seven explosions: the sub-explosions are silent. The position
        // checked below is the parent's shifted start, not the point asked for.
        ASSERT_EQ(sounds.plays.size(), 1u);
        EXPECT_EQ(sounds.plays[0].sample, m.Sample());
        EXPECT_EQ(sounds.plays[0].volume, 1.0f);
        EXPECT_EQ(sounds.plays[0].message, 0x81u);
        EXPECT_EQ(sounds.plays[0].position.x, main.start.x);
        EXPECT_FALSE(sounds.plays[0].moving);
        EXPECT_EQ(sounds.plays[0].handle, -1);
    }
    EXPECT_EQ(fewest, 3);
    EXPECT_EQ(most, 6);
}

TEST_F(ExplodeFixture, ABurstsEventsPutTheSubExplosionsBeforeTheirParent)
{
    // The pool cannot show this order, because the parent's record is taken first there while its
    // event is written last. The spy sees the events as the stream holds them.
    fxtest::EventSpy<ExplodeAnimManager> m(92, "ExplodeAnim.txt");
    rig.Record(2.0f, [&] { m.SpawnBurst(Vec3{0, 0, 0}, 4.0f, 0); });
    // Read before the playback, which clears and rebuilds records in this same pool.
    const int32_t n = m.Pool().LiveCount();
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, m);
    ASSERT_EQ(int32_t(events.size()), n);
    for (int32_t i = 0; i < n; ++i)
    {
        ASSERT_EQ(events[size_t(i)].payload.size(), 32u);
        const float size = events[size_t(i)].Field(7);
        // Only the last event may be the parent. Its size is half of the 4 asked for, and the
        // bound of 1.6 keeps the smaller ones clearly apart from that 2.
        if (i + 1 < n)
        {
            EXPECT_LT(size, 1.6f) << "a sub-explosion";
        }
        else
        {
            EXPECT_EQ(size, 2.0f) << "the parent last";
            EXPECT_EQ(events[size_t(i)].Field(0), 2.0f);
        }
        EXPECT_GT(size, 0.0f);
    }
    // Checked after the playback, so it covers both the silent burst and the explosions made again
    // from its events.
    EXPECT_TRUE(sounds.plays.empty()) << "no sound asked for";
}

// An explosion at the point: half the size, the drift, no subs; the pedestrians strictly within 2 are
// set burning, once each, without forcing.
TEST_F(ExplodeFixture, AnExplosionAtAPointSetsThePedestriansWithinTwoBurning)
{
    struct Case
    {
        Vec3 at;
        bool burns;
    };
    const Vec3 p{5, 0, 5};
    // Distances from p are 0, 1.9, exactly 2, 2 straight up, 1.99, about 2.05 and 10. The two at
    // exactly 2 show that the limit is strict. The one at (6.5, 1.4, 5) is within 2 on each axis
    // but not in all three together: the root of 1.5² + 1.4² is 2.05.
    const Case cases[] = {
        {{5, 0, 5}, true},      {{6.9f, 0, 5}, true},    {{7, 0, 5}, false},   {{5, 2, 5}, false},
        {{5, 0, 3.01f}, true},  {{6.5f, 1.4f, 5}, false}, {{-5, 0, 5}, false},
    };
    fxtest::PedCrowd crowd;
    // Added in table order, so crowd.peds[i] below belongs to cases[i].
    for (const Case& c : cases)
        crowd.Add(c.at);
    ScopedGlobal<PedManager*> useCrowd(g_pPedManager, &crowd);
    ExplodeAnimManager m(92, "ExplodeAnim.txt");
    m.SpawnAt(p, Vec3{1, 2, 3}, 3.0f, 0);
    ASSERT_EQ(m.Pool().LiveCount(), 1);
    const ExplodeAnim& e = *m.Pool().Cursor();
    EXPECT_EQ(e.size, 1.5f);
    EXPECT_EQ(e.velocity.z, 3.0f);
    EXPECT_EQ(e.start.x, 5.0f);
    EXPECT_TRUE(sounds.plays.empty());
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        const auto& states = crowd.peds[i]->states;
        if (!cases[i].burns)
        {
            EXPECT_TRUE(states.empty());
            continue;
        }
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].state, PED_STATE_BURNING);
        EXPECT_FALSE(states[0].force);
    }
    // Without pedestrians the explosion is all there is; with the sound flag, the sample.
    ScopedGlobal<PedManager*> noCrowd(g_pPedManager, nullptr);
    // The global is null at this point, so the manager must manage without a crowd. The first
    // explosion was never updated and is still live, hence a count of 2, while the single play
    // comes from this call alone.
    m.SpawnAt(p, Vec3{0, 0, 0}, 1.0f, 1);
    EXPECT_EQ(m.Pool().LiveCount(), 2);
    EXPECT_EQ(sounds.plays.size(), 1u);
}

// 16 frames over 1.3 s: the frame, the drift and the fade by age; the slow smoke puff once, in the
// update where the middle frame is first reached; the death past the lifetime.
TEST_F(ExplodeFixture, FramesFadeAndTheMiddleFrameLeavesOnePuff)
{
    struct Case
    {
        float age;
        int32_t frame;
        uint32_t alpha;
        int32_t puffs;  // in the smoke emitter afterwards
    };
    // Frames are age / 0.08125 rounded down: 0.61 gives 7.5, so 7, and 0.65 gives exactly 8, the
    // middle one. At 1.3 the quotient is 16, past the table, and the last frame 15 is kept. Alpha
    // falls in a straight line from 208 to 0 with fractions counted up: at 0.61 it is 208 × (1 −
    // 0.61 / 1.3) = 110.4, expected as 111.
    const Case cases[] = {
        {0.0f, 0, 208, 0},   {0.11f, 1, 191, 0},  {0.61f, 7, 111, 0},  {0.65f, 8, 104, 1},
        {0.66f, 8, 103, 1},  {0.76f, 9, 87, 1},   {1.26f, 15, 7, 1},   {1.3f, 15, 0, 1},
    };
    fxtest::EventSpy<ExplodeAnimManager> m(8, "ExplodeAnim.txt");
    rig.Record(0.0f, [&] { m.AddExplosion(0.0f, Vec3{1, 1, 1}, Vec3{2, 0, -1}, 0.5f, 0, false); });
    // The reference stays good while the explosion lives, as the cases update this one record in
    // place. It must not be read after the update at 1.31, which gives the record up.
    const ExplodeAnim& e = *m.Pool().Cursor();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.age);
        // The ages must rise from case to case, since the puff depends on the step from frame 7 to
        // frame 8. The smoke emitter is never updated here, so its live count is the total of
        // puffs made so far.
        m.Update(c.age);
        ASSERT_EQ(m.Pool().LiveCount(), 1);
        EXPECT_EQ(e.frame, c.frame);
        EXPECT_EQ(e.colour >> 24, c.alpha);
        EXPECT_EQ(e.colour & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_FLOAT_EQ(e.position.x, 1.0f + 2.0f * c.age);
        EXPECT_FLOAT_EQ(e.position.z, 1.0f - c.age);
        EXPECT_EQ(smoke.Pool().LiveCount(), c.puffs);
    }
    const SmokeParticle& puff = *smoke.Pool().Cursor();
    EXPECT_EQ(puff.colour & 0xFFFFFFu, 0x202020u);
    // Recorded, unlike the updates in the loop, so that the death is written to the stream. At
    // exactly 1.3 the explosion was still live; the end comes only past the lifetime.
    rig.Record(1.31f, [&] { m.Update(1.31f); });
    EXPECT_EQ(m.Pool().LiveCount(), 0);
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, m);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].Field(7), -0.5f) << "the death's size is negated";
    EXPECT_EQ(events[1].Field(4), 2.0f);
}

// Played back either way an explosion reaching its middle frame leaves no puff: the one made while
// recording comes back from the smoke's own events.
TEST_F(ExplodeFixture, PlaybackLeavesNoPuffOfItsOwn)
{
    ExplodeAnimManager m(8, "ExplodeAnim.txt");
    // The two updates step over the middle frame, from frame 3 at 0.3 to frame 8 at 0.65, just as
    // a live explosion would when it leaves its puff. Only the playback mode differs, and it is
    // tried both ways.
    for (int32_t direction : {1, -1})
    {
        SCOPED_TRACE(direction);
        rig.Play(direction);
        m.Clear();
        const ExplodeAnim* e = m.AddExplosion(0.0f, Vec3{1, 1, 1}, Vec3{0, 0, 0}, 0.5f, 0, false);
        m.Update(0.3f);
        m.Update(0.65f);
        EXPECT_EQ(e->frame, 8);
        EXPECT_EQ(smoke.Pool().LiveCount(), 0);
    }
}

// With all 92 in use the 93rd takes the oldest, whose death event (size negated) goes first.
TEST_F(ExplodeFixture, The93rdExplosionReusesTheOldest)
{
    fxtest::EventSpy<ExplodeAnimManager> m(92, "ExplodeAnim.txt");
    rig.Record(1.0f, [&] {
        // Size is the index plus one and x is the index, so an event can be traced to its
        // explosion. No size is 0, which keeps the negated one easy to tell.
        for (int i = 0; i < 93; ++i)
            m.AddExplosion(1.0f, Vec3{float(i), 0, 0}, Vec3{0, 0, 0}, 1.0f + float(i), 0, false);
    });
    EXPECT_EQ(m.Pool().LiveCount(), 92);
    // The newest, i = 92, sits at the cursor, and the next one round the ring is the oldest left,
    // i = 1.
    EXPECT_EQ(m.Pool().Cursor()->start.x, 92.0f);
    EXPECT_EQ(m.Pool().Cursor()->next->start.x, 1.0f) << "the second is the oldest now";
    fxtest::ExpectConsistent(m.Pool());
    // The pool checks have to stand above this line, because the playback fills the pool afresh.
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, m);
    // That is 93 births and one death. Events 0 to 91 are the births that filled the pool, 92 is
    // the death of i = 0 with size -1, and 93 is the birth that took its place, of size 93.
    ASSERT_EQ(events.size(), 94u);
    EXPECT_EQ(events[91].Field(7), 92.0f);
    EXPECT_EQ(events[92].Field(7), -1.0f) << "the first one's death";
    EXPECT_EQ(events[92].Field(1), 0.0f);
    EXPECT_EQ(events[93].Field(7), 93.0f);
}

// Playback makes an explosion again from a birth forward and a death backward, with its size made
// positive, never with subs, sounds or burning; other payloads are ignored.
TEST_F(ExplodeFixture, ReplayEventsAreChecked)
{
    struct Case
    {
        const char* name;
        int32_t direction;
        std::vector<uint8_t> payload;
        bool makes;
    };
    const Vec3 s{1, 2, 3}, v{0, 1, 0};
    std::vector<uint8_t> longer = Payload(1.0f, s, v, 2.0f);
    // Now 33 bytes, one over the event's length. The short case drops two from the end and is left
    // with 31.
    longer.push_back(0);
    // The cases with -0.0f tell a sign bit from a comparison: -0.0f < 0 is false, so a death of
    // size 0 is recognised only by its sign bit.
    const Case cases[] = {
        {"a birth forward", 1, Payload(1.0f, s, v, 2.0f), true},
        {"a death backward", -1, Payload(1.0f, s, v, -2.0f), true},
        {"a birth backward", -1, Payload(1.0f, s, v, 2.0f), false},
        {"a death forward", 1, Payload(1.0f, s, v, -2.0f), false},
        {"the death of a size of 0 backward", -1, Payload(1.0f, s, v, -0.0f), true},
        {"the death of a size of 0 forward", 1, Payload(1.0f, s, v, -0.0f), false},
        {"a byte long", 1, longer, false},
        {"a byte short", 1, std::vector<uint8_t>(longer.begin(), longer.end() - 2), false},
        {"a start of no number", 1, Payload(1.0f, Vec3{NAN, 0, 0}, v, 2.0f), false},
        {"an infinite size", 1, Payload(1.0f, s, v, INFINITY), false},
        {"a birth of no number", 1, Payload(NAN, s, v, 2.0f), false},
    };
    fxtest::PedCrowd crowd;
    // Placed exactly where the explosions start, at distance 0, so any burning done by a replayed
    // event would show on this pedestrian.
    crowd.Add(s);
    ScopedGlobal<PedManager*> useCrowd(g_pPedManager, &crowd);
    ExplodeAnimManager m(4, "ExplodeAnim.txt");
    rig.Play(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m.Clear();
        rig.stream.SetDirection(c.direction);
        // Handed straight to the manager, past the stream, because the stream's own writers would
        // not produce the malformed payloads. The mode and the direction still come from the rig's
        // stream.
        m.OnReplayEvent(m.GetChannel(), 1.0f, 1.0f, uint32_t(c.payload.size()), c.payload.data());
        ASSERT_EQ(m.Pool().LiveCount(), c.makes ? 1 : 0);
        if (!c.makes)
            continue;
        const ExplodeAnim& e = *m.Pool().Cursor();
        EXPECT_EQ(e.birth, 1.0f);
        EXPECT_GE(e.size, 0.0f);
        // Needed beside the check above, since -0.0f >= 0 is true and a size left negative at zero
        // would slip through.
        EXPECT_FALSE(std::signbit(e.size));
        EXPECT_EQ(e.start.z, 3.0f);
        EXPECT_EQ(e.velocity.y, 1.0f);
    }
    EXPECT_TRUE(crowd.peds[0]->states.empty());
    EXPECT_TRUE(sounds.plays.empty());
}

// Backward over an explosion's death it comes back from the death event; backward past its birth it
// goes, silently.
TEST_F(ExplodeFixture, PlayingBackwardOverADeathMakesTheExplosionAgain)
{
    ExplodeAnimManager m(8, "ExplodeAnim.txt");
    rig.Record(1.0f, [&] { m.AddExplosion(1.0f, Vec3{0, 3, 0}, Vec3{1, 0, 0}, 0.75f, 0, false); });
    // At 2.0 the age is 1.0, within the lifetime of 1.3, so the explosion lives on. The update at
    // 3.0 ends it, and the death event lies in that last frame.
    rig.Record(2.0f, [&] { m.Update(2.0f); });
    rig.Record(3.0f, [&] { m.Update(3.0f); });
    ASSERT_EQ(m.Pool().LiveCount(), 0);
    rig.Play(-1);
    // Going back to 1.5 passes the death in the frame at 3.0 but not the birth at 1.0, so the
    // explosion has to be there again.
    rig.stream.PlayTo(1.5f);
    ASSERT_EQ(m.Pool().LiveCount(), 1);
    // The playback gives back only the event's fields; position and frame come from an update. At
    // age 0.5 the drift of 1 gives x = 0.5, and 0.5 / 0.08125 = 6.15 gives frame 6.
    m.Update(1.5f);
    const ExplodeAnim& e = *m.Pool().Cursor();
    EXPECT_EQ(e.size, 0.75f);
    EXPECT_EQ(e.position.x, 0.5f);
    EXPECT_EQ(e.frame, 6);
    // Now before the birth at 1.0, so the explosion is taken away although its lifetime has not
    // run out.
    m.Update(0.9f);
    EXPECT_EQ(m.Pool().LiveCount(), 0);
}

// Played backward over a reuse of a full pool, the explosion the reuse ended comes back in place of the
// one the reuse made, not of the oldest, which the recording still held.
TEST_F(ExplodeFixture, PlayedBackwardOverAReuseTheOldestStays)
{
    ExplodeAnimManager m(2, "ExplodeAnim.txt");
    rig.Record(1.0f, [&] {
        m.AddExplosion(1.0f, Vec3{1, 0, 0}, Vec3{0, 0, 0}, 1.0f, 0, false);
        m.AddExplosion(1.0f, Vec3{2, 0, 0}, Vec3{0, 0, 0}, 1.0f, 0, false);
    });
    // The pool of 2 is full, so the third explosion ends the one at x = 1: this frame holds that
    // death and then the new birth.
    rig.Record(1.1f, [&] { m.AddExplosion(1.1f, Vec3{3, 0, 0}, Vec3{0, 0, 0}, 1.0f, 0, false); });
    rig.Play(-1);
    // The time lies between the two frames, so only the reuse is undone. Backward, the birth of x
    // = 3 is met before the death of x = 1.
    rig.stream.PlayTo(1.05f);
    std::vector<float> xs;
    for (const ExplodeAnim* e : Oldest(m))
        xs.push_back(e->start.x);
    // Sorted because the test asks which explosions are live, not where in the ring the returned
    // one was put.
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{1.0f, 2.0f}));
}

// Every explosion, oldest first, as a camera-facing quad of its frame's cell in its colour; the state
// pair, the matrices and the sort mode come back.
TEST_F(ExplodeFixture, DrawSendsAQuadAnExplosion)
{
    ExplodeAnimManager m(8, "ExplodeAnim.txt");
    m.Draw();
    EXPECT_TRUE(render.polygonCalls.empty()) << "nothing to draw";
    m.AddExplosion(0.0f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.5f, 0, false);
    // Born before time 0, so the update at 0 finds it 0.46 s old: frame 5, and alpha 208 × (1 −
    // 0.46 / 1.3) = 134.4, counted up to 135. The other is at age 0, so a cell or colour shared
    // between the quads would show.
    m.AddExplosion(-0.46f, Vec3{3, 0, 0}, Vec3{0, 0, 0}, 2.0f, 0, false);
    m.Update(0.0f);
    ASSERT_EQ(m.Pool().Cursor()->frame, 5);
    // Draw is expected to use sort mode 1. Starting from 0 makes both its change and the return to
    // the old mode visible.
    render.SetSortMode(0);
    EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { m.Draw(); }));

    ASSERT_EQ(render.polygonCalls.size(), 2u);
    struct Expected
    {
        float x, size, u, v;
        uint32_t alpha;
    };
    const Expected expected[] = {{0.0f, 0.5f, 0.0f, 0.0f, 208}, {3.0f, 2.0f, 0.25f, 0.25f, 135}};
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const EffectsRender::PolygonCall& c = render.polygonCalls[i];
        EXPECT_EQ(c.state, ExplodeAnimManager::DRAW_STATE);
        EXPECT_EQ(c.format, 0x49u);
        EXPECT_EQ(c.sortMode, 1);
        // The orthographic flag is masked out, so the check holds whether or not it is set.
        EXPECT_EQ(c.renderFlags & ~RFLAG_ORTHOGRAPHIC, uint32_t(RFLAG_CAMERAFACING));
        EXPECT_EQ(EffectsRender::NameOf(c.texture), "Explode");
        EXPECT_EQ(c.world.pos.x, expected[i].x);
        // One word for the vertex count, then four vertices of six words: three for position, one
        // for colour and two for the texture.
        ASSERT_EQ(c.words.size(), 25u);
        EXPECT_EQ(c.words[0], 4u);
        const float s = expected[i].size, u = expected[i].u, v = expected[i].v;
        // The size is half the side: a size of 2 gives a quad from -2 to 2. The corners run top
        // left, bottom left, bottom right, top right, with v growing downwards. They are centred
        // on the origin because the explosion's place is in the world matrix, checked above.
        const float corners[4][4] = {{-s, s, u, v}, {-s, -s, u, v + 0.25f}, {s, -s, u + 0.25f, v + 0.25f},
                                     {s, s, u + 0.25f, v}};
        for (size_t k = 0; k < 4; ++k)
        {
            const uint32_t* w = &c.words[1 + 6 * k];
            EXPECT_EQ(WordFloat(w[0]), corners[k][0]);
            EXPECT_EQ(WordFloat(w[1]), corners[k][1]);
            EXPECT_EQ(WordFloat(w[2]), 0.0f);
            EXPECT_EQ(w[3], expected[i].alpha << 24 | 0xFFFFFFu);
            EXPECT_FLOAT_EQ(WordFloat(w[4]), corners[k][2]);
            EXPECT_FLOAT_EQ(WordFloat(w[5]), corners[k][3]);
        }
    }
}
}  // namespace
