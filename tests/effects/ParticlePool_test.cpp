// The particle pool and what every emitter does with it: the live ring and its cursor, reuse of the
// oldest record with its death event before the new birth, the lifetime rule in both playback
// directions, the free marker, and draws that leave the renderer as they found it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/TDebrisEmitter.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterTestUtil.h"

using fxtest::ExpectConsistent;
using fxtest::RenderState;
using fxtest::ReplayRig;

namespace
{
// The least a record needs for the pool: next links both the live ring and the free list, and prev
// links the live ring or holds the marker while the record is free. The id belongs to these tests.
struct Rec
{
    int32_t id;
    Rec* next;
    Rec* prev;
};

// The ids of the live ring from the cursor's next (the oldest) round to the cursor (the newest).
std::vector<int32_t> Ring(const TParticlePool<Rec>& pool)
{
    // An empty pool has a null cursor and gives an empty list. Each id is pushed before the cursor
    // test, so a ring of one, whose next is itself, still gives its id once. The loop ends at the
    // cursor alone, so a ring that does not close would hang here.
    std::vector<int32_t> ids;
    if (Rec* c = pool.Cursor())
        for (Rec* r = c->next;; r = r->next)
        {
            ids.push_back(r->id);
            if (r == c)
                break;
        }
    return ids;
}

// Allocates a record and labels it. The id is written after the allocation, so a reused record
// loses the id of its former piece, and Ring then shows the new one in its place.
Rec* Take(TParticlePool<Rec>& pool, int32_t id, bool backward = false, bool* reusedOut = nullptr)
{
    bool reused = false;
    Rec* r = pool.Allocate(reused, backward);
    if (r)
        r->id = id;
    if (reusedOut)
        *reusedOut = reused;
    return r;
}

// A debris emitter that notes every event it is handed in playback before it acts on it.
class LoggedDebris : public TDebrisEmitter
{
public:
    using TDebrisEmitter::TDebrisEmitter;
    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length, const void* payload) override
    {
        // The length is tested first so that a short payload is not unpacked. An event that fails
        // either test is left out of the notes but is still handed to the base class, whose own
        // checks then apply.
        QuadParticleEvent e{};
        if (length == PayloadSize() && UnpackRecord(e, static_cast<const uint8_t*>(payload)))
            seen.push_back(e);
        TDebrisEmitter::OnReplayEvent(channelId, blockTime, time, length, payload);
    }
    std::vector<QuadParticleEvent> seen;
};
}  // namespace

// --- the pool -----------------------------------------------------------------------------------------

TEST(ParticlePoolTest, ConstructionThreadsEveryRecordIntoTheFreeListInAddressOrder)
{
    TParticlePool<Rec> pool(5);
    EXPECT_EQ(pool.Capacity(), 5u);
    EXPECT_EQ(pool.FreeHead(), &pool.Records()[0]);
    for (int32_t i = 0; i < 5; ++i)
    {
        // The free list runs through next and ends in null at the fifth record.
        EXPECT_EQ(pool.Records()[i].next, i < 4 ? &pool.Records()[i + 1] : nullptr) << i;
        // The marker is no address to follow, so prev is compared as a number.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.Records()[i].prev), uintptr_t(0xDEADC0DE)) << i;
    }
    ExpectConsistent(pool);

    TParticlePool<Rec> none(0);
    // Starts true so that the check below proves Allocate clears it even when it returns no
    // record.
    bool reused = true;
    EXPECT_EQ(none.Allocate(reused), nullptr) << "no capacity, no record";
    EXPECT_FALSE(reused);
}

TEST(ParticlePoolTest, NewRecordsFollowTheCursorAndAFullPoolReusesTheOldest)
{
    TParticlePool<Rec> pool(3);
    for (int32_t id = 1; id <= 3; ++id)
    {
        Rec* r = Take(pool, id);
        EXPECT_EQ(pool.Cursor(), r) << "the newest is the cursor";
    }
    EXPECT_EQ(Ring(pool), (std::vector<int32_t>{1, 2, 3}));
    bool reused = false;
    // The ring is 1, 2, 3 with the cursor on 3, so the oldest is the cursor's next, record 0. It
    // keeps its place in the ring and the cursor moves onto it, which makes the order 2, 3, 4.
    Rec* r = Take(pool, 4, false, &reused);
    EXPECT_TRUE(reused);
    EXPECT_EQ(r, &pool.Records()[0]) << "the oldest record, in place";
    EXPECT_EQ(Ring(pool), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(pool.LiveCount(), 3);
    ExpectConsistent(pool);
}

TEST(ParticlePoolTest, BackwardInsertsBeforeTheCursorAndReusesTheCursorItself)
{
    TParticlePool<Rec> pool(3);
    Take(pool, 1);
    // With the cursor on 1, each backward record goes in just before it: 2 gives the ring 2, 1,
    // and 3 then lands between 2 and 1.
    Take(pool, 2, true);
    Take(pool, 3, true);
    EXPECT_EQ(pool.Cursor()->id, 1) << "the cursor stays";
    EXPECT_EQ(Ring(pool), (std::vector<int32_t>{2, 3, 1}));
    bool reused = false;
    // Backward, the record given up is the newest, not the oldest. Record 0 changes from id 1 to
    // id 4 where it stands, and with the cursor back on 3 the ring reads 4, 2, 3.
    Rec* r = Take(pool, 4, true, &reused);
    EXPECT_TRUE(reused);
    EXPECT_EQ(r, &pool.Records()[0]) << "the cursor's record";
    EXPECT_EQ(pool.Cursor()->id, 3) << "the cursor steps to its prev";
    EXPECT_EQ(Ring(pool), (std::vector<int32_t>{4, 2, 3}));
    ExpectConsistent(pool);
}

TEST(ParticlePoolTest, FreeingMovesTheCursorOnAndMarksTheRecord)
{
    TParticlePool<Rec> pool(4);
    Rec* a = Take(pool, 1);
    Rec* b = Take(pool, 2);
    Rec* c = Take(pool, 3);
    // b lies in the middle, so the cursor stays on c and a and c are joined around it.
    pool.Free(b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->prev), uintptr_t(0xDEADC0DE));
    EXPECT_EQ(pool.FreeHead(), b);
    EXPECT_EQ(Ring(pool), (std::vector<int32_t>{1, 3}));
    pool.Free(c);
    EXPECT_EQ(pool.Cursor(), a) << "the cursor freed: its next";
    // c is already on the free list; counting it again would take the live count to 0 while a is
    // still in the ring.
    pool.Free(c);
    EXPECT_EQ(pool.LiveCount(), 1) << "a record freed twice is freed once";
    pool.Free(a);
    EXPECT_EQ(pool.Cursor(), nullptr) << "the last one";
    ExpectConsistent(pool);
}

TEST(ParticlePoolTest, TheWalksVisitTheLiveCountAndLeaveTheCursorWhereItWas)
{
    TParticlePool<Rec> pool(5);
    for (int32_t id = 1; id <= 5; ++id)
        Take(pool, id);
    std::vector<int32_t> drawn;
    pool.DrawWalk([&](Rec& r) { drawn.push_back(r.id); });
    EXPECT_EQ(drawn, (std::vector<int32_t>{1, 2, 3, 4, 5})) << "oldest first";
    EXPECT_EQ(pool.Cursor()->id, 5);

    std::vector<int32_t> stepped;
    // The callback returns true when it has freed the record. By then the record's next belongs to
    // the free list, so the walk cannot go on through it.
    pool.UpdateWalk([&](Rec* r) {
        stepped.push_back(r->id);
        if (r->id % 2 == 0)
        {
            pool.Free(r);
            return true;
        }
        return false;
    });
    // Freeing 2 and 4 on the way skips neither 3 nor a later record, and 5, where the walk began,
    // survives as the cursor.
    EXPECT_EQ(stepped, (std::vector<int32_t>{5, 1, 2, 3, 4})) << "from the cursor along next, each once";
    EXPECT_EQ(Ring(pool), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(pool.Cursor()->id, 5);
    ExpectConsistent(pool);
}

// --- the emitters' replay rules --------------------------------------------------------------------

TEST(EmitterReplayTest, AFullPoolReusesTheOldestWithItsDeathEventBeforeTheNewBirth)
{
    ReplayRig rig;
    // The emitter holds a pointer to this clock, so changing it between two spawns changes the
    // time the emitter sees.
    float clock = 0.5f;
    LoggedDebris debris(&clock, "Debris", 2);
    rig.Record(0.5f, [&] {
        // The last argument picks the shape. Each piece gets a different one, so the shape tells
        // the pieces apart in the events below.
        debris.Spawn(Vec3{0, 0, 0}, Vec3{0, 1, 0}, 0.0f, 1);
        debris.Spawn(Vec3{1, 0, 0}, Vec3{0, 1, 0}, 0.0f, 2);
        clock = 0.75f;  // the level clock moved on: the reused piece's end is the clock's time
        debris.Spawn(Vec3{2, 0, 0}, Vec3{0, 1, 0}, 0.0f, 3);
    });
    EXPECT_EQ(debris.Pool().LiveCount(), 2);
    EXPECT_EQ(debris.Pool().Cursor()->shape, debris.m_pShapes[3]);
    EXPECT_EQ(debris.Pool().Cursor()->next->shape, debris.m_pShapes[2]);

    rig.Play(1);
    // All three spawns were recorded in the block at 0.5, so playing to that time hands over all
    // four events.
    rig.stream.PlayTo(0.5f);
    ASSERT_EQ(debris.seen.size(), 4u);
    const int32_t kinds[] = {0, 0, 1, 0};
    const int32_t shapes[] = {1, 2, 1, 3};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(debris.seen[i].kind, kinds[i]) << "event " << i;
        EXPECT_EQ(debris.seen[i].shape, shapes[i]) << "event " << i;
    }
    // The death carries the piece's own birth time but the time it was cut short, 0.75, in place
    // of its full end at 2.5.
    EXPECT_EQ(debris.seen[2].birth, 0.5f);
    EXPECT_EQ(debris.seen[2].end, 0.75f);
    // 2.5 is the recording time 0.5 plus a life of 2; counted from the moved clock it would be
    // 2.75.
    EXPECT_EQ(debris.seen[3].end, 2.5f) << "the new piece's own end";
}

TEST(EmitterReplayTest, PlaybackRecreatesFromDeathsBackwardAndBirthsForwardAndDropsPastTheLife)
{
    ReplayRig rig;
    float clock = 0.0f;
    TDebrisEmitter debris(&clock, "Debris", 4);
    constexpr int kFrames = 21;
    // An eighth is exact in binary, so the frame times, 0 to 2.5, carry no rounding and can be
    // compared with the end of life exactly.
    constexpr float kStep = 0.125f;
    std::vector<int32_t> live;
    std::vector<Vec3> at;
    for (int k = 0; k < kFrames; ++k)
    {
        clock = float(k) * kStep;
        rig.Record(clock, [&] {
            if (k == 1)
                debris.Spawn(Vec3{1, 2, 3}, Vec3{4, 5, 0}, 3.0f, 7);
            debris.Update(clock);
        });
        live.push_back(debris.Pool().LiveCount());
        // With no piece live the cursor is null, so a zero vector keeps the list in step with the
        // frames.
        at.push_back(live.back() ? debris.Pool().Cursor()->position : Vec3{});
    }
    // Born at 0.125, alive at its end 2.125, gone just after.
    for (int k = 0; k < kFrames; ++k)
        EXPECT_EQ(live[size_t(k)], k >= 1 && k <= 17 ? 1 : 0) << "recorded frame " << k;

    // Events are played up to the time before the update, so a piece rebuilt on this frame is
    // moved to its place before it is compared. A failed ASSERT leaves the lambda alone, and the
    // loops go on to the next frame.
    const auto check = [&](const char* pass, int k) {
        const float t = float(k) * kStep;
        rig.stream.PlayTo(t);
        debris.Update(t);
        ExpectConsistent(debris.Pool());
        // Backward the piece comes back at its death, still past its life there.
        const int32_t expected = std::string(pass) == "backward" && k == 18 ? 1 : live[size_t(k)];
        ASSERT_EQ(debris.Pool().LiveCount(), expected) << pass << " frame " << k;
        // Tests the recorded count, not the present one: at frame 18 backward a piece is live but
        // no position was recorded for it.
        if (live[size_t(k)])
        {
            const Vec3 p = debris.Pool().Cursor()->position;
            EXPECT_EQ(p.x, at[size_t(k)].x) << pass << " frame " << k;
            EXPECT_EQ(p.y, at[size_t(k)].y) << pass << " frame " << k;
        }
    };
    rig.Play(-1);
    for (int k = kFrames - 1; k >= 0; --k)
        check("backward", k);
    // The backward pass ends at frame 0 with the pool empty, so the forward pass has to make the
    // piece from its birth event.
    rig.stream.SetDirection(1);
    for (int k = 0; k < kFrames; ++k)
        check("forward", k);
}

TEST(EmitterReplayTest, EventsOfAnotherLengthOrNamingNoShapeAreIgnored)
{
    float clock = 0.0f;
    TDebrisEmitter debris(&clock, "Debris", 4);
    // Larger than the 44 bytes of a record, so the case of length 45 still lies within the buffer.
    uint8_t payload[64] = {};
    QuadParticle p{};
    p.birth = 0.0f;
    p.end = 2.0f;
    p.shape = debris.m_pShapes[4];
    debris.PackRecord(payload, p, 0);
    // Just one thing is wrong in each refused case: a length one off or zero, or a shape just
    // outside 0 to 15. Shape 15 with the right length shows that the last shape is accepted.
    const struct
    {
        uint32_t length;
        int32_t shape;
        int32_t made;
    } cases[] = {
        {44, 4, 1}, {43, 4, 0}, {45, 4, 0}, {0, 4, 0}, {44, 16, 0}, {44, -1, 0}, {44, 15, 1},
    };
    for (const auto& c : cases)
    {
        debris.Clear();
        // The shape is the last word of the record, bytes 40 to 43. The rest stays as packed
        // above, a birth of kind 0.
        le_WriteU32(payload + 40, uint32_t(c.shape));
        debris.OnReplayEvent(debris.GetChannel(), 0.0f, 0.0f, c.length, payload);
        EXPECT_EQ(debris.Pool().LiveCount(), c.made) << "length " << c.length << ", shape " << c.shape;
    }
    // The last case left one piece and nothing cleared it, so a count of 1 means the null payload
    // added none.
    debris.OnReplayEvent(debris.GetChannel(), 0.0f, 0.0f, 44, nullptr);
    EXPECT_EQ(debris.Pool().LiveCount(), 1) << "no payload";
}

TEST(EmitterReplayTest, ARecordFreedByAnyPathHoldsTheMarker)
{
    ReplayRig rig;
    float clock = 0.0f;
    TDebrisEmitter debris(&clock, "Debris", 3);
    const auto marked = [&](const QuadParticle* r) {
        return reinterpret_cast<uintptr_t>(r->prev) == uintptr_t(0xDEADC0DE);
    };
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(marked(&debris.Pool().Records()[i])) << "made " << i;
    rig.Record(0.0f, [&] {
        debris.Spawn(Vec3{}, Vec3{}, 0.0f, 0);
        debris.Spawn(Vec3{}, Vec3{}, 0.0f, 1);
        debris.Spawn(Vec3{}, Vec3{}, 0.0f, 2);
    });
    QuadParticle* killed = debris.Pool().Cursor();
    // Kill takes the newest piece, and its result matches the two left.
    EXPECT_EQ(debris.Kill(killed), 2);
    EXPECT_TRUE(marked(killed)) << "killed";
    // The other two were born at 0 and live for 2, so an update at 3 frees them by age, a
    // different path from Kill.
    debris.Update(3.0f);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(marked(&debris.Pool().Records()[i])) << "dead " << i;
    ExpectConsistent(debris.Pool());
}

// --- drawing -------------------------------------------------------------------------------------------

TEST(EmitterDrawTest, AnEmptyDrawChangesNothingAndAFullOneRestoresWhatItChanged)
{
    fxtest::EffectsRender render;
    // Set before the emitter is made, and destroyed after it, so the emitter meets the test
    // renderer for its whole life.
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    float clock = 0.0f;
    TDebrisEmitter debris(&clock, "Debris", 4);
    // The flags and sort mode start at values other than those the draw uses, so a setting not
    // given back would show.
    render.SetState(RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    render.SetRenderFlags(0);
    render.SetSortMode(0);
    render.SetVertexFormat(VFMT_COUNTED);
    render.SetTexture(nullptr);
    const RenderState before = RenderState::Of(render);

    debris.Draw();
    EXPECT_TRUE(render.polygonCalls.empty());
    EXPECT_TRUE(RenderState::Of(render) == before) << "an empty draw";

    debris.Spawn(Vec3{1, 2, 3}, Vec3{}, 0.0f, 0);
    debris.Spawn(Vec3{4, 5, 6}, Vec3{}, 1.0f, 5);
    // 0.5 is within both lives, so neither piece is dropped before the draw.
    debris.Update(0.5f);
    debris.Draw();
    ASSERT_EQ(render.polygonCalls.size(), 2u);
    for (const auto& call : render.polygonCalls)
    {
        EXPECT_EQ(call.state, 0x95u);
        EXPECT_EQ(call.renderFlags, uint32_t(RFLAG_CAMERAFACING));
        EXPECT_EQ(call.sortMode, 1);
    }
    // The vertex format is each draw's own to set; the rest comes back.
    RenderState after = RenderState::Of(render);
    EXPECT_EQ(after.vertexFormat, 0x49u);
    // The old format is put in so that the comparison below covers everything else.
    after.vertexFormat = before.vertexFormat;
    EXPECT_TRUE(after == before) << "a draw with pieces";
}
