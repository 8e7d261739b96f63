// Replay events fed to every emitter family, in both directions, as a damaged or hostile replay would
// hand them over: each family takes only payloads of its own length and the records it rebuilds stay
// in its pool, which keeps its shape; updating and drawing afterwards ends and stays in bounds.
//
// The input is a run of chunks: family (byte, modulo the families), flags (byte: bit 0 backward, bit 1
// draw afterwards), payload length (byte), time (4 bytes), then the payload's bytes.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/PedManager.h"
#include "effects/BloodSplatterManager.h"
#include "effects/ExplodeAnimManager.h"
#include "effects/TBubbleEmitter.h"
#include "effects/TChunkEmitter.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TEffectManager.h"
#include "effects/TFlameEmitter.h"
#include "effects/TOilSpillEmitter.h"
#include "effects/TPickupSparkleEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TShardEmitter.h"
#include "effects/TSkidMarks.h"
#include "effects/TSmokeEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"
#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TReplayStream.h"
#include "library/math/TFrame.h"
#include "tools/demogen/CollisionWriter.h"
#include "tools/demogen/DemoBlast.h"

namespace
{
// The live ring closes after the live count, no live record is marked free, and the free list holds
// the rest.
template <class R>
void CheckPool(const TParticlePool<R>& pool)
{
    // A full pool may have a live count equal to its capacity. The pool's own tally of records in
    // use has to agree with it before the walks below use it as their step limit.
    if (pool.LiveCount() < 0 || pool.LiveCount() > int32_t(pool.Capacity()) || pool.InUse() != pool.LiveCount())
        fuzz::Broken("the pool's counts left their range");
    R* r = pool.Cursor();
    if ((r == nullptr) != (pool.LiveCount() == 0))
        fuzz::Broken("a cursor that does not match the live count");
    // The walk is limited by the live count and not by meeting the cursor again, so damaged links
    // cannot keep it turning for ever. Testing next->prev at each step covers both directions of
    // the ring.
    for (int32_t i = 0; r && i < pool.LiveCount(); ++i, r = r->next)
        if (TParticlePool<R>::IsFree(r) || r->next->prev != r)
            fuzz::Broken("a broken live ring");
    // With a live count of 2 and three records in the ring, the walk stops on the third record and
    // not on the cursor. An empty pool passes, since both sides are null.
    if (r != pool.Cursor())
        fuzz::Broken("the live ring does not close after the live count");
    int32_t free = 0;
    // A free list that loops back on itself has no end, so the count is held against the capacity:
    // the step that would count one record too many is reported.
    for (R* f = pool.FreeHead(); f; f = f->next)
        if (!TParticlePool<R>::IsFree(f) || ++free > int32_t(pool.Capacity()))
            fuzz::Broken("a broken free list");
    // Each record is either live or free. With a capacity of 32 and 5 live records, the free list
    // must hold exactly 27; fewer means that an event unlinked a record without giving it back.
    if (free + pool.LiveCount() != int32_t(pool.Capacity()))
        fuzz::Broken("records lost between the ring and the free list");
}

// Every group's ring closes after its count, and the groups hold the shards in use between them.
void CheckShards(const TShardEmitter& e)
{
    // The groups are pooled records themselves, so their ring is proved first; the walk below then
    // follows links already checked.
    CheckPool(e.Groups());
    int32_t total = 0;
    const ShardGroup* g = e.Groups().Cursor();
    for (int32_t i = 0; g && i < e.Groups().LiveCount(); ++i, g = g->next)
    {
        // The count and the cursor have to agree on emptiness: a count above zero with a null
        // cursor would skip the inner walk and pass its closing test.
        if (g->count < 0 || g->count > int32_t(e.ShardCapacity()) || (g->count == 0) != (g->cursor == nullptr))
            fuzz::Broken("a shard group whose count left its range");
        const Shard* s = g->cursor;
        for (int32_t k = 0; s && k < g->count; ++k, s = s->next)
            if (s->next->prev != s)
                fuzz::Broken("a broken shard ring");
        if (s != g->cursor)
            fuzz::Broken("a shard ring that does not close after its count");
        total += g->count;
    }
    // Each group can look sound by itself while a shard belongs to none of them, so the sum over
    // the groups is compared with the number the shard pool has handed out.
    if (total != e.ShardsInUse())
        fuzz::Broken("shards lost between the groups and the pool");
}

// Every burst's ring closes after its count, and the bursts hold the chunks in use between them.
void CheckChunks(const TChunkEmitter& e)
{
    CheckPool(e.Bursts());
    int32_t total = 0;
    const ChunkBurst* b = e.Bursts().Cursor();
    for (int32_t i = 0; b && i < e.Bursts().LiveCount(); ++i, b = b->next)
    {
        // Besides the range, chunkCount must equal chunksMade, so a burst rebuilt from an event
        // may not claim more chunks than were made for it.
        if (b->chunkCount < 0 || b->chunkCount > int32_t(e.ChunkCapacity()) || b->chunkCount != b->chunksMade ||
            (b->chunkCount == 0) != (b->chunkCursor == nullptr))
            fuzz::Broken("a chunk burst whose count left its range");
        const Chunk* c = b->chunkCursor;
        // The image is an index into the emitter's table, so ImageCount() itself is already one
        // too far. It is tested on each chunk because the payload is hostile and each chunk
        // carries its own index.
        for (int32_t k = 0; c && k < b->chunkCount; ++k, c = c->next)
            if (c->next->prev != c || c->image < 0 || c->image >= e.ImageCount())
                fuzz::Broken("a broken chunk ring, or an image past the table");
        if (c != b->chunkCursor)
            fuzz::Broken("a chunk ring that does not close after its count");
        total += b->chunkCount;
    }
    if (total != e.ChunksInUse())
        fuzz::Broken("chunks lost between the bursts and the pool");
}

// One body the flying parts' events may name: identifier 7, eleven parts turning about their pivots.
class FuzzBodies : public PedManager
{
public:
    // Answers for body 7 and nodes 0 to 10 only. Any other pair returns false and leaves *out
    // untouched, which gives the emitters a body or part that cannot be found.
    bool GetBodyPart(uint32_t body, int32_t node, TPedBodyPart* out) const override
    {
        if (body != 7 || node < 0 || node > 10)
            return false;
        *out = TPedBodyPart{};
        // The pivots differ from node to node along x: node 0 lies at 0.0 and node 10 at 1.0. The
        // other fields keep the values of a fresh TPedBodyPart.
        out->pivot = Vec3{0.1f * float(node), 0.2f, 0.0f};
        return true;
    }
};

// Ground under the spills' events, so that their pools are made and grown.
void MakeGround()
{
    // One quad at height 0, from -500 to 500 in x and z, so an event placed near the origin has
    // ground below it.
    const std::vector<uint8_t> bytes =
        demo_WriteCollisionMesh({{0, {{-500, 0, -500}, {-500, 0, 500}, {500, 0, 500}, {500, 0, -500}}}});
    const TBuffer asset(bytes.data(), int32_t(bytes.size()));
    // Static, so that the ground lasts beyond this call and is there for each later input; the
    // function is called once, from the set-up below.
    static TStaticCollision s_Ground(new TCollisionMesh(asset, "fuzz ground", nullptr));
}

// The effect manager among the families: its events go to its own channel, and an update ages it by
// the step from the time before.
class EffectsFamily : public TEmitter
{
public:
    // The channel passed in is ignored and the manager's own is used instead, because this wrapper
    // and the manager are separate objects and the caller only knows the wrapper's channel.
    void OnReplayEvent(int32_t, float blockTime, float time, uint32_t length, const void* payload) override
    {
        effects.OnReplayEvent(effects.GetChannel(), blockTime, time, length, payload);
    }
    void Clear() override {}
    // Turns the absolute time into a step. Times 2.0, 5.0 and 4.0 give steps of 2.0, 3.0 and -1.0,
    // as the last time starts at zero and the clock may run backwards.
    void Update(float time) override
    {
        const float dt = time - m_fLast;
        m_fLast = time;
        // The difference of two finite times can still overflow: 3e38 minus -3e38 is infinite.
        // Such a step is skipped, but the last time has already moved on, so the next step counts
        // from the new time.
        if (std::isfinite(dt))
            effects.Update(dt, TFrame());
    }
    void Draw() override { effects.Draw(); }

    TEffectManager effects;

private:
    float m_fLast = 0.0f;
};

// Every slot free or of one of the seven types.
void CheckEffects(const TEffectManager& e)
{
    for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
        if (e.Slot(i).type < EFFECT_NONE || e.Slot(i).type >= EFFECT_TYPE_COUNT)
            fuzz::Broken("an effect slot of no type");
}

// A row of the table: make builds a new emitter for each input, and check casts it back to the
// type that make built. The two must therefore name the same class, as the static_cast does not
// verify it.
struct Family
{
    const char* name;
    // Makes the family's emitter on the clock; the check looks at its pool.
    std::function<std::unique_ptr<TEmitter>(const float* clock)> make;
    std::function<void(TEmitter&)> check;
};

// The position in this table is the family number in the input. With 19 rows, byte 20 picks row 1,
// the debris. TChunkEmitter stands in it twice with different sizes, the second with 4 and 16 so
// that its pools fill up soon.
const std::vector<Family>& Families()
{
    static const std::vector<Family> s_Families = {
        {"projectiles",
         [](const float* clock) {
             auto e = std::make_unique<TQuadEmitter>(clock, 16);
             e->LoadShape("fuzz_Shape.txt");
             e->LoadShape("fuzz_Shape.txt");
             return std::unique_ptr<TEmitter>(std::move(e));
         },
         [](TEmitter& e) { CheckPool(static_cast<TQuadEmitter&>(e).Pool()); }},
        {"debris", [](const float* clock) { return std::make_unique<TDebrisEmitter>(clock, "Debris", 32); },
         [](TEmitter& e) { CheckPool(static_cast<TDebrisEmitter&>(e).Pool()); }},
        {"misc", [](const float*) { return std::make_unique<TMiscParticles>(128); },
         [](TEmitter& e) { CheckPool(static_cast<TMiscParticles&>(e).Pool()); }},
        {"smoke", [](const float*) { return std::make_unique<TSmokeEmitter>(128); },
         [](TEmitter& e) { CheckPool(static_cast<TSmokeEmitter&>(e).Pool()); }},
        {"slow smoke", [](const float*) { return std::make_unique<TSmokeEmitter2>(128); },
         [](TEmitter& e) { CheckPool(static_cast<TSmokeEmitter2&>(e).Pool()); }},
        {"flames", [](const float* clock) { return std::make_unique<TFlameEmitter>(clock, 48); },
         [](TEmitter& e) { CheckPool(static_cast<TFlameEmitter&>(e).Pool()); }},
        {"fire", [](const float* clock) { return std::make_unique<TFireEmitter>(clock, 48); },
         [](TEmitter& e) { CheckPool(static_cast<TFireEmitter&>(e).Pool()); }},
        {"splash", [](const float* clock) { return std::make_unique<TSplashEmitter>(clock, 32); },
         [](TEmitter& e) {
             const auto& pool = static_cast<TSplashEmitter&>(e).Pool();
             CheckPool(pool);
             // An empty pool has no cursor, hence the null test first. Only the record at the
             // cursor is looked at, and a count equal to MAX_DROPLETS is still allowed, being a
             // full splash.
             if (pool.Cursor() && (pool.Cursor()->count < 0 || pool.Cursor()->count > Splash::MAX_DROPLETS))
                 fuzz::Broken("a splash with more droplets than it holds");
         }},
        {"bubbles", [](const float* clock) { return std::make_unique<TBubbleEmitter>(clock, 64); },
         [](TEmitter& e) { CheckPool(static_cast<TBubbleEmitter&>(e).Pool()); }},
        {"sparks", [](const float*) { return std::make_unique<TSparkEmitter>(20); },
         [](TEmitter& e) {
             const auto& pool = static_cast<TSparkEmitter&>(e).Pool();
             CheckPool(pool);
             if (pool.Cursor() && (pool.Cursor()->count < 0 || pool.Cursor()->count > SparkBurst::MAX_SPARKS))
                 fuzz::Broken("a burst with more sparks than it holds");
         }},
        {"spills", [](const float*) { return std::make_unique<TOilSpillEmitter>(64, "Human_Blood_Spill"); },
         [](TEmitter& e) {
             auto& spills = static_cast<TOilSpillEmitter&>(e);
             CheckPool(spills.Pool());
             uint32_t colour = 0;
             // The query runs against whatever spills the events left behind. Its answer is not
             // used; the second pool check shows that searching leaves the ring and the free list
             // intact.
             spills.FindAt(Vec3{0, 0.1f, 0}, 8.0f, &colour);
             CheckPool(spills.Pool());
         }},
        {"shards", [](const float* clock) { return std::make_unique<TShardEmitter>(clock, 128); },
         [](TEmitter& e) { CheckShards(static_cast<TShardEmitter&>(e)); }},
        {"pickup sparkles", [](const float* clock) { return std::make_unique<TPickupSparkleEmitter>(clock, 32); },
         [](TEmitter& e) {
             const auto& pool = static_cast<TPickupSparkleEmitter&>(e).Pool();
             CheckPool(pool);
             // colourIndex counts from 1, so 0 is refused while COLOUR_COUNT itself is accepted.
             if (pool.Cursor() && (pool.Cursor()->count < 0 || pool.Cursor()->count > SparkleBurst::MAX_SPARKLES ||
                                   pool.Cursor()->colourIndex < 1 ||
                                   pool.Cursor()->colourIndex > TPickupSparkleEmitter::COLOUR_COUNT))
                 fuzz::Broken("a sparkle burst with more sparkles than it holds, or no gradient");
         }},
        {"tyre marks", [](const float*) { return std::make_unique<TSkidMarks>(); },
         [](TEmitter& e) {
             const auto& marks = static_cast<TSkidMarks&>(e);
             // The two upper limits differ: a full ring holds MARK_COUNT marks, but the write
             // index names a slot and has to stay below that number.
             if (marks.GetCount() < 0 || marks.GetCount() > TSkidMarks::MARK_COUNT || marks.GetWriteIndex() < 0 ||
                 marks.GetWriteIndex() >= TSkidMarks::MARK_COUNT)
                 fuzz::Broken("a mark count or write index outside the ring");
         }},
        // Appended, so that the seeds of the families above keep their numbers.
        {"explosions", [](const float*) { return std::make_unique<ExplodeAnimManager>(92, "fuzz_ExplodeAnim.txt"); },
         [](TEmitter& e) {
             const auto& explosions = static_cast<ExplodeAnimManager&>(e);
             CheckPool(explosions.Pool());
             const ExplodeAnim* r = explosions.Pool().Cursor();
             // All live records are visited here, not just the cursor's. signbit also catches a
             // size of -0.0, which a test for less than zero would let through.
             for (int32_t i = 0; r && i < explosions.Pool().LiveCount(); ++i, r = r->next)
                 if (r->frame < 0 || r->frame >= explosions.FrameCount() || std::signbit(r->size))
                     fuzz::Broken("an explosion past its frames, or of a negative size");
         }},
        {"body parts",
         [](const float* clock) { return std::make_unique<BloodSplatterManager>("fuzz_Splatter.txt", clock, 32); },
         [](TEmitter& e) { CheckPool(static_cast<BloodSplatterManager&>(e).Pool()); }},
        {"splatter chunks",
         [](const float* clock) { return std::make_unique<TChunkEmitter>("fuzz_Splatter.txt", clock, 32, 256); },
         [](TEmitter& e) { CheckChunks(static_cast<TChunkEmitter&>(e)); }},
        {"bloody chunks",
         [](const float* clock) { return std::make_unique<TChunkEmitter>("fuzz_Splatter.txt", clock, 4, 16); },
         [](TEmitter& e) { CheckChunks(static_cast<TChunkEmitter&>(e)); }},
        {"effects", [](const float*) { return std::make_unique<EffectsFamily>(); },
         [](TEmitter& e) { CheckEffects(static_cast<EffectsFamily&>(e).effects); }},
    };
    return s_Families;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process. The files have to be in place before the first emitter is made,
    // because several constructors and LoadShape are given them by name.
    static bool s_Ready = [] {
        fuzz::Assets::Get().Put("fuzz_Shape.txt", "\"Sheet\" 0 0 0.5 1 0.5 25 0");
        fuzz::Assets::Get().Put("fuzz_ExplodeAnim.txt", "16 1.0 0.25 0.25 \"Explode\" \"EXPLODE\"");
        fuzz::Assets::Get().Put("fuzz_Splatter.txt", "\"Blood\" 2 0.0 0.0 0.25 0.5 0.25 0.0 0.5 0.5");
        // Static because g_pPedManager keeps pointing at it for all later inputs; it is not reset
        // at the end as the stream and the renderer are.
        static FuzzBodies s_Bodies;
        g_pPedManager = &s_Bodies;
        MakeGround();
        // The effect manager's arrow.
        for (const TDemoFile& f : demo_BuildBlastFiles())
            if (f.path.find("ArrowArrow") != std::string::npos)
                fuzz::Assets::Get().Put(f.path.substr(f.path.rfind('/') + 1), f.bytes.data(), f.bytes.size());
        return true;
    }();
    (void)s_Ready;
    g_pRender = fuzz::QuietRender();
    TReplayStream stream(1u << 16);
    g_pReplayStream = &stream;
    fuzz::Refusable([&] {
        // Declared before the emitters, so it is destroyed after them: several families are given
        // its address when they are made.
        float clock = 0.0f;
        std::vector<std::unique_ptr<TEmitter>> emitters;
        for (const Family& f : Families())
            emitters.push_back(f.make(&clock));
        stream.SetMode(REPLAY_MODE_PLAYBACK);
        size_t at = 0;
        // A chunk's header takes 1 + 1 + 1 + 4 = 7 bytes. Fewer than 7 bytes at the end of the
        // input are ignored.
        while (at + 7 <= size)
        {
            const size_t which = data[at] % emitters.size();
            const uint8_t flags = data[at + 1];
            const size_t length = data[at + 2];
            float time;
            // The four bytes are taken as they are, so the time may be infinite or NaN. It goes
            // into the event unfiltered; only the clock below is protected from it.
            std::memcpy(&time, data + at + 3, 4);
            at += 7;
            // A length beyond the input is cut to what is left: 40 announced with 12 remaining
            // gives a payload of 12 bytes, and the loop then ends.
            const size_t available = std::min(length, size - at);
            // The payload in a buffer of its own exact size, so that a read past it is caught.
            std::vector<uint8_t> payload(data + at, data + at + available);
            at += available;
            stream.SetDirection(flags & 1 ? -1 : 1);
            TEmitter& e = *emitters[which];
            // An empty payload is passed as a null pointer with length 0, so a family has to test
            // the length before it reads.
            e.OnReplayEvent(e.GetChannel(), time, time, uint32_t(payload.size()), payload.empty() ? nullptr : payload.data());
            // Checked before the update as well as after it, so that damage done by the event is
            // told apart from damage done by ageing or drawing.
            Families()[which].check(e);
            // A time that is not finite leaves the clock at its last good value. A finite one may
            // lie before the current clock, so the updates must bear time running backwards.
            if (std::isfinite(time))
                clock = time;
            e.Update(clock);
            if (flags & 2)
                e.Draw();
            Families()[which].check(e);
        }
        // Back in record mode, every emitter is updated once more, including those that received
        // no event. From a clock of 12.5 they are updated to 112.5, a long jump for whatever
        // records remain.
        stream.SetMode(REPLAY_MODE_RECORD);
        for (size_t i = 0; i < emitters.size(); ++i)
        {
            emitters[i]->Update(clock + 100.0f);
            Families()[i].check(*emitters[i]);
        }
    });
    // The stream is local to this call, so the global must not outlive it. The emitters were
    // destroyed inside the lambda, while both globals were still set.
    g_pReplayStream = nullptr;
    g_pRender = nullptr;
    return 0;
}
