/*
 * Runs the chunk emitter through its whole life: reading a description file, making bursts, moving
 * and fading them, drawing, and recording and replaying them. Bursts and their chunks come from
 * two pools of fixed size, so a burst that ends has to hand its chunks back before others can use
 * them. Births and deaths go into a replay stream as 48-byte payloads, from which playback in
 * either direction makes bursts again. The fixture supplies the description, the stream and a
 * recording renderer, and a shared check confirms after many steps that the pools still add up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "effects/TChunkEmitter.h"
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
// The texture name in quotes comes first, then the number of images, then four numbers for each
// image: u and v of one corner, then u and v of the opposite one.
constexpr const char* DESCRIPTION = "\"Chunks\" 3\n0.0 0.0 0.25 0.25\n0.25 0.0 0.5 0.25\n0.5 0.5 1.0 1.0\n";

uint32_t Bits(float f)
{
    // Copying the bytes gives the float's bit pattern; a cast would convert its value instead.
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

std::vector<uint8_t> Payload(int32_t op, float birth, float end, const Vec3& v, const Vec3& s, float size,
                             int32_t chunks)
{
    std::vector<uint8_t> out;
    // The twelve words are operation, birth, end, velocity (3-5), start (6-8), spare (9, here
    // 7.0), size (10) and chunk count (11). The event checks below read fields by these indices.
    for (uint32_t w : {uint32_t(op), Bits(birth), Bits(end), Bits(v.x), Bits(v.y), Bits(v.z), Bits(s.x), Bits(s.y),
                       Bits(s.z), Bits(7.0f), Bits(size), uint32_t(chunks)})
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

std::vector<const Chunk*> ChunksOf(const ChunkBurst& b)
{
    std::vector<const Chunk*> out;
    // The chunks form a ring. Stepping before taking means the walk starts after the cursor and
    // ends on the cursor itself. A burst without chunks never has its cursor followed.
    const Chunk* c = b.chunkCursor;
    for (int32_t i = 0; i < b.chunkCount; ++i)
    {
        c = c->next;
        out.push_back(c);
    }
    return out;
}

class ChunkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed gives each test the same random offsets, angles and images on every run.
        rnd_Seed(5);
        // Emitters read this file in their constructor, so it has to exist before a test body
        // makes one.
        ASSERT_TRUE(assets.Put("Human_BloodyChunks.txt", DESCRIPTION));
    }

    // The pools agree: every chunk of every live burst in use, the free ones marked, none lost.
    static void ExpectChunksAddUp(const TChunkEmitter& e)
    {
        fxtest::ExpectConsistent(e.Bursts());
        int32_t inBursts = 0;
        const ChunkBurst* b = e.Bursts().Cursor();
        for (int32_t i = 0; i < e.Bursts().LiveCount(); ++i, b = b->next)
        {
            inBursts += b->chunkCount;
            for (const Chunk* c : ChunksOf(*b))
                EXPECT_FALSE(TParticlePool<Chunk>::IsFree(c));
        }
        int32_t free = 0;
        for (const Chunk* c = e.FreeChunks(); c; c = c->next)
        {
            EXPECT_TRUE(TParticlePool<Chunk>::IsFree(c));
            // The free list ends in null. Stopping once the count passes the capacity keeps a list
            // that loops back on itself from hanging the test.
            ASSERT_LE(++free, int32_t(e.ChunkCapacity()));
        }
        EXPECT_EQ(inBursts, e.ChunksInUse());
        // Each chunk is either in a live burst or on the free list. A sum below the capacity means
        // one was lost, a sum above it that one is held twice.
        EXPECT_EQ(inBursts + free, int32_t(e.ChunkCapacity()));
    }

    fxtest::DescriptionFolder assets{"bkn_chunks"};
    fxtest::ReplayRig rig;
    EffectsRender render;
    // Declared after the renderer, so it is destroyed first and the global is put back while the
    // renderer still exists.
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &render};
    float levelTime = 0.0f;
};

TEST_F(ChunkFixture, TheDescriptionGivesTheTextureAndTheImages)
{
    TChunkEmitter e("Human_BloodyChunks.txt", &levelTime, 32, 256);
    EXPECT_EQ(EffectsRender::NameOf(e.Texture()), "Chunks");
    ASSERT_EQ(e.ImageCount(), 3);
    const float expected[3][4] = {{0.0f, 0.0f, 0.25f, 0.25f}, {0.25f, 0.0f, 0.5f, 0.25f}, {0.5f, 0.5f, 1.0f, 1.0f}};
    for (int32_t i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(e.ImageUV(i)[k], expected[i][k]) << i << " " << k;
}

// Game data: no rectangles, fewer than the count, a value of no finite number stop the program,
// naming the file.
TEST_F(ChunkFixture, ABadDescriptionIsFatalNamingItsFile)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* says;
    };
    // A one and sixty zeros is a well-formed number, but it is past the largest float, about
    // 3.4e38, and so is not finite once stored.
    const std::string huge = "1" + std::string(60, '0') + ".0";
    const Case cases[] = {
        {"no rectangles", "\"C\" 0", "at least 1"},
        {"a negative count", "\"C\" -2 0.0 0.0 1.0 1.0", "at least 1"},
        {"a count past the rectangles", "\"C\" 3 0.0 0.0 1.0 1.0 0.0 0.0 1.0 1.0", "fewer rectangles"},
        {"a rectangle cut short", "\"C\" 1 0.0 0.0 1.0", ""},
        {"a corner of no finite number", "\"C\" 1 0.0 0.0 " + huge + " 1.0", "finite"},
        {"a huge count and one rectangle", "\"C\" 2147483647 0.0 0.0 1.0 1.0", "fewer rectangles"},
        {"no texture", "1 0.0 0.0 1.0 1.0", ""},
        {"a count as a real", "\"C\" 1.0 0.0 0.0 1.0 1.0", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(assets.Put("Bad.txt", c.text));
        // The constructor reads the description, so making the emitter is enough to raise the
        // error. The count of 2147483647 has to fail for want of rectangles, not by reserving room
        // for that many.
        const std::string error = ErrorOf([&] { TChunkEmitter e("Bad.txt", &levelTime, 4, 8); });
        ASSERT_NE(error, "");
        EXPECT_NE(error.find("Bad.txt"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    const std::string missing = ErrorOf([&] { TChunkEmitter e("Absent.txt", &levelTime, 4, 8); });
    EXPECT_NE(missing.find("Unable to retrieve asset: Absent.txt"), std::string::npos) << missing;
}

// Each chunk leaves from within 0.5 of the point, flies out at twice its offset's direction plus the
// burst's velocity plus a non-negative extra under 1 on each axis, shows one of the images, turned, at
// 0.3 to 0.8 of the burst's size.
TEST_F(ChunkFixture, AChunkFliesOutFromNearThePoint)
{
    TChunkEmitter e("Human_BloodyChunks.txt", &levelTime, 32, 256);
    const Vec3 start{4, 1, -2}, velocity{0, 3, 1};
    std::set<int32_t> images;
    // Ten bursts of 20 give 200 chunks, enough for each of the three images to turn up.
    for (int i = 0; i < 10; ++i)
    {
        ChunkBurst* b = e.EmitBurst(1.0f, 1.5f, start, velocity, 0.4f, 2.0f, 20);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->chunksMade, 20);
        EXPECT_EQ(b->chunkCount, 20);
        EXPECT_EQ(b->position.x, 4.0f);
        EXPECT_EQ(b->spare, 0.4f);
        for (const Chunk* c : ChunksOf(*b))
        {
            const Vec3 offset = c->start - start;
            EXPECT_LT(offset.Length(), 0.5f);
            // Taking away the burst's velocity and the outward part leaves the random extra. The
            // outward speed is four times the offset, so a chunk starting 0.25 from the point
            // flies out at 1 unit per second, and one near the limit of 0.5 at almost 2.
            const Vec3 extra = c->velocity - velocity - offset * 4.0f;
            for (float x : {extra.x, extra.y, extra.z})
            {
                EXPECT_GE(x, -1e-5f);
                EXPECT_LT(x, 1.0f + 1e-5f);
            }
            // The burst's size is 2, so 0.3 to 0.8 of it is 0.6 to 1.6.
            EXPECT_GE(c->size, 0.6f);
            EXPECT_LT(c->size, 1.6f);
            // Both values must come from the same angle, otherwise the drawn quad would be
            // stretched as well as turned.
            EXPECT_NEAR(c->sine * c->sine + c->cosine * c->cosine, 1.0f, 1e-5f);
            ASSERT_GE(c->image, 0);
            ASSERT_LT(c->image, 3);
            images.insert(c->image);
        }
        e.Clear();
    }
    EXPECT_EQ(images.size(), 3u);
    ExpectChunksAddUp(e);
}

// A burst of half a second grows from a quarter of its size and fades: scale 0.25 and alpha 255 at
// birth, 0.625 and 128 at 0.25; one that ends at its birth keeps fraction 0. Chunks and centre fall
// under 0.4 of gravity.
TEST_F(ChunkFixture, ABurstGrowsFadesAndFalls)
{
    struct Case
    {
        const char* name;
        float end;  // birth 2.0
        float at;
        float fraction;
        int32_t alpha;
    };
    // The fraction is age over life. For a burst that ends at its birth this would be 0 / 0, so
    // lives under a thousandth are held at fraction 0. At its very end a burst is still live, with
    // alpha 0. Half-way, 255 x 0.5 = 127.5 rounds to 128.
    const Case cases[] = {
        {"at birth", 2.5f, 2.0f, 0.0f, 255},       {"half-way", 2.5f, 2.25f, 0.5f, 128},
        {"at its end", 2.5f, 2.5f, 1.0f, 0},       {"no life at all", 2.0f, 2.0f, 0.0f, 255},
        {"a life under a thousandth", 2.0005f, 2.0f, 0.0f, 255},
    };
    TChunkEmitter e("Human_BloodyChunks.txt", &levelTime, 4, 64);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        e.Clear();
        ChunkBurst* b = e.EmitBurst(2.0f, c.end, Vec3{0, 10, 0}, Vec3{1, 2, 0}, 0.0f, 1.0f, 4);
        e.Update(c.at);
        ASSERT_EQ(e.Bursts().LiveCount(), 1);
        EXPECT_FLOAT_EQ(b->fraction, c.fraction);
        EXPECT_EQ(b->alpha, c.alpha);
        const float d = c.at - 2.0f;
        EXPECT_FLOAT_EQ(b->position.x, d);
        // The factor 1.962 is half of 0.4 x 9.81. Half-way, at d = 0.25, the centre stands at 10 +
        // 0.5 - 0.122625 = 10.377375.
        EXPECT_FLOAT_EQ(b->position.y, 10.0f + 2.0f * d - 1.962f * d * d);
        for (const Chunk* ch : ChunksOf(*b))
        {
            EXPECT_FLOAT_EQ(ch->position.y, ch->start.y + ch->velocity.y * d - 1.962f * d * d);
            EXPECT_FLOAT_EQ(ch->position.z, ch->start.z + ch->velocity.z * d);
        }
    }
    // The drawn size follows the fraction: 0.625 of the chunk's at half-way.
    e.Clear();
    ChunkBurst* b = e.EmitBurst(2.0f, 2.5f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 1);
    e.Update(2.25f);
    render.polygonCalls.clear();
    e.Draw();
    ASSERT_EQ(render.polygonCalls.size(), 1u);
    const Chunk& chunk = *b->chunkCursor;
    const std::vector<uint32_t>& w = render.polygonCalls[0].words;
    const float x = WordFloat(w[1]), y = WordFloat(w[2]);
    // Turning a corner keeps its distance from the middle, so the check needs no angle. The scale
    // is 0.25 + 0.75 x 0.5 = 0.625, and a corner lies that times the size out on both axes, hence
    // the root of two.
    EXPECT_NEAR(std::sqrt(x * x + y * y), 0.625f * chunk.size * std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(w[4], 128u << 24 | 0xFFFFFFu);
}

// Outside playback a burst dies outside [birth, end] with its event and gives its chunks back; with
// the chunk pool dry a burst gets what is left, possibly nothing.
TEST_F(ChunkFixture, BurstsDieAndShareTheChunks)
{
    fxtest::EventSpy<TChunkEmitter> e("Human_BloodyChunks.txt", &levelTime, 32, 256);
    rig.Record(1.0f, [&] {
        // Twelve bursts of 20 take 240 of the 256 chunks, so the thirteenth gets 16 and the
        // fourteenth none. Their ends run from 1.5 up in steps of 0.1.
        for (int i = 0; i < 12; ++i)
            e.Spawn(1.0f, 1.5f + 0.1f * float(i), Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 20);
        e.Spawn(1.0f, 3.0f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 20);
        e.Spawn(1.0f, 3.0f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 20);
    });
    ASSERT_EQ(e.Bursts().LiveCount(), 14);
    EXPECT_EQ(e.ChunksInUse(), 256);
    // The cursor is on the newest burst, so the one before it is the thirteenth.
    EXPECT_EQ(e.Bursts().Cursor()->prev->chunksMade, 16) << "what was left";
    EXPECT_EQ(e.Bursts().Cursor()->chunksMade, 0) << "nothing left";
    ExpectChunksAddUp(e);
    rig.Record(1.75f, [&] {
        // Updating before the spawn matters: the bursts ending at 1.5, 1.6 and 1.7 die here and
        // free 60 chunks, of which the new burst takes 30. Without it the pool would still be
        // empty.
        e.Update(1.75f);
        ExpectChunksAddUp(e);
        e.Spawn(1.75f, 2.0f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 30);
    });
    EXPECT_EQ(e.Bursts().LiveCount(), 14 - 3 + 1);
    EXPECT_EQ(e.Bursts().Cursor()->chunksMade, 30) << "three bursts gave theirs back";
    ExpectChunksAddUp(e);

    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, e);
    ASSERT_EQ(events.size(), 14u + 3u + 1u);
    int32_t deaths = 0;
    for (const fxtest::HandedEvent& ev : events)
    {
        ASSERT_EQ(ev.payload.size(), 48u);
        if (ev.Word(0) == 1)
        {
            ++deaths;
            // Field 2 is the recorded end and word 11 the number of chunks made. A death has to
            // carry both, as playing backward makes the burst again from this event alone.
            EXPECT_LT(ev.Field(2), 1.75f);
            EXPECT_EQ(ev.Word(11), 20u);
        }
        else
        {
            EXPECT_EQ(ev.Word(0), 0u);
        }
    }
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(events.back().Word(11), 30u);
}

// With every burst in use the oldest goes: its chunks back, its death first.
TEST_F(ChunkFixture, AFullPoolReusesTheOldestBurst)
{
    // Two bursts of 8 use up all 16 chunks, so the third can get its full 8 only if the oldest
    // burst gives its own back first.
    fxtest::EventSpy<TChunkEmitter> e("Human_BloodyChunks.txt", &levelTime, 2, 16);
    rig.Record(1.0f, [&] {
        for (float x : {1.0f, 2.0f, 3.0f})
            e.Spawn(1.0f, 2.0f, Vec3{x, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 8);
    });
    EXPECT_EQ(e.Bursts().LiveCount(), 2);
    EXPECT_EQ(e.Bursts().Cursor()->start.x, 3.0f);
    EXPECT_EQ(e.Bursts().Cursor()->chunksMade, 8) << "the oldest's chunks came back first";
    ExpectChunksAddUp(e);
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, e);
    ASSERT_EQ(events.size(), 4u);
    // Two births, then the death of the burst at x = 1, then the birth at x = 3. The death stands
    // before the birth that caused it, and field 6 is the start's x.
    const uint32_t ops[] = {0, 0, 1, 0};
    const float xs[] = {1.0f, 2.0f, 1.0f, 3.0f};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(events[i].Word(0), ops[i]) << i;
        EXPECT_EQ(events[i].Field(6), xs[i]) << i;
    }
}

// The software renderer makes one burst in eight spawns, counted over both emitters.
TEST_F(ChunkFixture, TheSoftwareRendererKeepsOneSpawnInEight)
{
    ASSERT_TRUE(assets.Put("Human_BloodSplatter.txt", DESCRIPTION));
    render.software = true;
    TChunkEmitter a("Human_BloodSplatter.txt", &levelTime, 32, 256);
    TChunkEmitter b("Human_BloodyChunks.txt", &levelTime, 32, 256);
    for (int i = 0; i < 24; ++i)
        (i % 2 == 0 ? a : b).Spawn(0.0f, 1.0f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 1);
    // Calls 8, 16 and 24, all three on b.
    EXPECT_EQ(a.Bursts().LiveCount(), 0);
    // Each emitter is called 12 times. Had each kept its own count, both would have made one burst
    // at their eighth call, instead of none and three.
    EXPECT_EQ(b.Bursts().LiveCount(), 3);
    render.software = false;
    // With the hardware renderer the very next spawn makes a burst, whatever the count stands at.
    a.Spawn(0.0f, 1.0f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 1);
    EXPECT_EQ(a.Bursts().LiveCount(), 1);
}

// Playback makes a burst again from a birth forward or a death backward, with the recorded count of
// chunks as far as the pool has them; other payloads are ignored.
TEST_F(ChunkFixture, ReplayEventsAreChecked)
{
    struct Case
    {
        const char* name;
        int32_t direction;
        std::vector<uint8_t> payload;
        int32_t chunks;  // -1: no burst
    };
    const Vec3 v{0, 1, 0}, s{1, 2, 3};
    // The exact length is 48 bytes. This one has 49, and the short case below drops two of them to
    // reach 47.
    std::vector<uint8_t> longer = Payload(0, 1.0f, 2.0f, v, s, 1.0f, 5);
    longer.push_back(0);
    const Case cases[] = {
        {"a birth forward", 1, Payload(0, 1.0f, 2.0f, v, s, 1.0f, 5), 5},
        {"a death backward", -1, Payload(1, 1.0f, 2.0f, v, s, 1.0f, 6), 6},
        {"a birth backward", -1, Payload(0, 1.0f, 2.0f, v, s, 1.0f, 5), -1},
        {"a death forward", 1, Payload(1, 1.0f, 2.0f, v, s, 1.0f, 5), -1},
        {"another operation", 1, Payload(2, 1.0f, 2.0f, v, s, 1.0f, 5), -1},
        {"more chunks than the pool", 1, Payload(0, 1.0f, 2.0f, v, s, 1.0f, 0x7FFFFFFF), 8},
        {"a negative count", 1, Payload(0, 1.0f, 2.0f, v, s, 1.0f, -3), 0},
        {"a byte long", 1, longer, -1},
        {"a byte short", 1, std::vector<uint8_t>(longer.begin(), longer.end() - 2), -1},
        {"an end of no number", 1, Payload(0, 1.0f, NAN, v, s, 1.0f, 5), -1},
        {"a start of no number", 1, Payload(0, 1.0f, 2.0f, v, Vec3{0, INFINITY, 0}, 1.0f, 5), -1},
    };
    TChunkEmitter e("Human_BloodyChunks.txt", &levelTime, 4, 8);
    rig.Play(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clearing returns all 8 chunks, so the case asking for 0x7FFFFFFF is limited by the whole
        // pool and not by what an earlier case left.
        e.Clear();
        rig.stream.SetDirection(c.direction);
        e.OnReplayEvent(e.GetChannel(), 1.0f, 1.0f, uint32_t(c.payload.size()), c.payload.data());
        // A negative count still makes a burst, one with no chunks; a payload that is refused
        // makes none.
        ASSERT_EQ(e.Bursts().LiveCount(), c.chunks < 0 ? 0 : 1);
        if (c.chunks < 0)
            continue;
        const ChunkBurst& b = *e.Bursts().Cursor();
        EXPECT_EQ(b.chunksMade, c.chunks);
        EXPECT_EQ(b.birth, 1.0f);
        EXPECT_EQ(b.end, 2.0f);
        EXPECT_EQ(b.start.z, 3.0f);
        EXPECT_EQ(b.spare, 7.0f);
        ExpectChunksAddUp(e);
    }
}

// Played backward over a reuse of a full pool, the burst the reuse ended comes back in place of the one
// the reuse made, not of the oldest, which the recording still held; the chunks go with their bursts.
TEST_F(ChunkFixture, PlayedBackwardOverAReuseTheOldestStays)
{
    TChunkEmitter e("Human_BloodyChunks.txt", &levelTime, 2, 32);
    rig.Record(1.0f, [&] {
        e.Spawn(1.0f, 3.0f, Vec3{1, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 4);
        e.Spawn(1.0f, 3.0f, Vec3{2, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 4);
    });
    // Both bursts are in use, so this spawn ends the one at x = 1 and records its death and then
    // the new birth, both at time 1.1.
    rig.Record(1.1f, [&] { e.Spawn(1.1f, 3.0f, Vec3{3, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 4); });
    rig.Play(-1);
    rig.stream.PlayTo(1.05f);
    ASSERT_EQ(e.Bursts().LiveCount(), 2);
    // The ring's order after playback does not matter here, so the two are compared sorted.
    // Replacing the oldest burst instead would have left 1 and 3.
    const float a = e.Bursts().Cursor()->start.x, b = e.Bursts().Cursor()->next->start.x;
    EXPECT_EQ(std::min(a, b), 1.0f);
    EXPECT_EQ(std::max(a, b), 2.0f);
    ExpectChunksAddUp(e);
}

// Backward over a burst's death it comes back from the death event; backward before its birth it goes
// silently, chunks and all.
TEST_F(ChunkFixture, PlayingBackwardOverADeathMakesTheBurstAgain)
{
    TChunkEmitter e("Human_BloodyChunks.txt", &levelTime, 4, 32);
    rig.Record(1.0f, [&] { e.Spawn(1.0f, 1.4f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 6); });
    // The burst ends at 1.4, but its death is found and recorded by this update, at time 2.0.
    // Playing back to 1.2 passes that event.
    rig.Record(2.0f, [&] { e.Update(2.0f); });
    ASSERT_EQ(e.Bursts().LiveCount(), 0);
    rig.Play(-1);
    rig.stream.PlayTo(1.2f);
    ASSERT_EQ(e.Bursts().LiveCount(), 1);
    EXPECT_EQ(e.Bursts().Cursor()->chunksMade, 6);
    // At 1.2 the burst is half-way through its 0.4 seconds, which gives alpha 128. The update to
    // 0.9 then lies before its birth at 1.0 and removes it.
    e.Update(1.2f);
    EXPECT_EQ(e.Bursts().Cursor()->alpha, 128);
    e.Update(0.9f);
    EXPECT_EQ(e.Bursts().LiveCount(), 0);
    EXPECT_EQ(e.ChunksInUse(), 0);
}

// Each chunk is a camera-facing quad of its image, turned by its angle, at its position, in the
// burst's alpha; oldest burst first; the renderer's state comes back.
TEST_F(ChunkFixture, DrawSendsAQuadAChunk)
{
    TChunkEmitter e("Human_BloodyChunks.txt", &levelTime, 4, 32);
    e.Draw();
    EXPECT_TRUE(render.polygonCalls.empty());
    e.EmitBurst(0.0f, 1.0f, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.0f, 1.0f, 2);
    e.EmitBurst(0.0f, 1.0f, Vec3{5, 0, 0}, Vec3{0, 0, 0}, 0.0f, 2.0f, 3);
    e.Update(0.0f);
    // Draw uses sort mode 1, so starting from 0 shows both that it sets the mode and that it puts
    // the old one back.
    render.SetSortMode(0);
    EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { e.Draw(); }));
    ASSERT_EQ(render.polygonCalls.size(), 5u);
    size_t call = 0;
    // With two live bursts, the one after the cursor is the older, which has to be drawn first.
    const ChunkBurst* b = e.Bursts().Cursor()->next;
    for (int burst = 0; burst < 2; ++burst, b = b->next)
        for (const Chunk* c : ChunksOf(*b))
        {
            SCOPED_TRACE(call);
            const EffectsRender::PolygonCall& pc = render.polygonCalls[call++];
            EXPECT_EQ(pc.state, TChunkEmitter::DRAW_STATE);
            EXPECT_EQ(pc.format, 0x49u);
            EXPECT_EQ(pc.sortMode, 1);
            EXPECT_EQ(pc.renderFlags & ~RFLAG_ORTHOGRAPHIC, uint32_t(RFLAG_CAMERAFACING));
            EXPECT_EQ(EffectsRender::NameOf(pc.texture), "Chunks");
            EXPECT_EQ(pc.world.pos.x, c->position.x);
            ASSERT_EQ(pc.words.size(), 25u);
            // At age 0 the scale is a quarter, so the quad reaches 0.25 of the chunk's size out
            // from its middle. The 25 words are one corner count and four corners of six words.
            const float g = 0.25f * c->size;
            const float* uv = e.ImageUV(c->image);
            const float flat[4][4] = {{g, g, uv[2], uv[3]}, {g, -g, uv[2], uv[1]}, {-g, -g, uv[0], uv[1]},
                                      {-g, g, uv[0], uv[3]}};
            for (size_t k = 0; k < 4; ++k)
            {
                const uint32_t* w = &pc.words[1 + 6 * k];
                // The flat corner is turned by the chunk's angle in the plane of the quad, while
                // its texture coordinates stay as they are, so the image turns with it.
                EXPECT_FLOAT_EQ(WordFloat(w[0]), c->cosine * flat[k][0] - c->sine * flat[k][1]);
                EXPECT_FLOAT_EQ(WordFloat(w[1]), c->sine * flat[k][0] + c->cosine * flat[k][1]);
                EXPECT_EQ(w[3], 0xFFFFFFFFu);
                EXPECT_EQ(WordFloat(w[4]), flat[k][2]);
                EXPECT_EQ(WordFloat(w[5]), flat[k][3]);
            }
        }
}
}  // namespace
