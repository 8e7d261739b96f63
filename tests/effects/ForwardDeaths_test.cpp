// Records that die before their end (a thrown weapon struck or killed, a record reused from a full
// pool, a bubble whose lifetime was drawn at random) played back to the start and forward again: the
// forward pass frees each where the recording did, and only the record its death event names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/TBubbleEmitter.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TFlameEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TSmokeEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
#include "library/foundation/Random.h"
#include "library/foundation/tmr.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterEventsUtil.h"

using fxtest::EventSpy;
using fxtest::HandedEvent;
using fxtest::ReplayRig;

namespace
{
constexpr float kFrame = 0.05f;
constexpr int kFrames = 11;

// How the first record dies early in the recording.
enum class Early
{
    KILL,    // the emitter's Kill
    STRUCK,  // KillCurrent from the dynamics' walk over the projectiles
    REUSE,   // a spawn into the full pool takes its place
};

// An emitter of a family under test, spying on the events it is handed, and the ids of its live
// records: every record is spawned at (id, 0, 0) and keeps that start.
struct Made
{
    std::unique_ptr<TEmitter> emitter;
    std::vector<HandedEvent>* seen = nullptr;
    std::function<void(int id, float birth)> spawn;
    std::function<void(int id)> kill;  // KILL and STRUCK only
    std::function<std::vector<int>()> live;
    std::function<void()> consistent;
};

template <class E, class... A>
std::unique_ptr<EventSpy<E>> Spy(A&&... args)
{
    return std::make_unique<EventSpy<E>>(std::forward<A>(args)...);
}

// The ids of a pool's live records, in order, from a record's start.
template <class R, class Start>
std::vector<int> Ids(const TParticlePool<R>& pool, Start start)
{
    std::vector<int> ids;
    const R* r = pool.Cursor();
    for (int32_t i = 0; i < pool.LiveCount() && r; ++i, r = r->next)
        ids.push_back(int(std::lround(start(*r).x)));
    std::sort(ids.begin(), ids.end());
    return ids;
}

template <class E, class Start>
void Watch(Made& m, EventSpy<E>* e, Start start)
{
    m.seen = &e->seen;
    m.live = [e, start] { return Ids(e->Pool(), start); };
    m.consistent = [e] { fxtest::ExpectConsistent(e->Pool()); };
}

Vec3 At(int id)
{
    return Vec3{float(id), 0.0f, 0.0f};
}

bool DeathBit(const HandedEvent& e, int word)
{
    return (e.Word(word) & 0x80000000u) != 0;
}

struct FamilyCase
{
    const char* name;
    Early early;
    std::function<Made()> make;  // capacity 2
    std::function<bool(const HandedEvent&)> isDeath;
};

class ForwardDeathsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildSineTable();
        rnd_Seed(7);
        dir.Write("assets/Animation/w.txt", "\"Sheet\" 0 0 1 1 0.5 4 0");
        ASSERT_TRUE(MountAssetFolder(dir.Path()));
    }
    void TearDown() override { AssetMgr_Destroy(); }

public:
    // A quad list's case: thrown weapons or debris pieces living four seconds.
    Made Weapons()
    {
        auto e = Spy<TQuadEmitter>(&clock, 2u);
        QuadShape* shape = e->LoadShape("w.txt");
        Made m;
        EventSpy<TQuadEmitter>* w = e.get();
        m.spawn = [w, shape](int id, float birth) { w->Emit(shape, birth, birth + 4.0f, At(id), Vec3{1, 2, 0}, 0.5f); };
        m.kill = [w](int id) {
            // As the dynamics strikes: its walk stands on the projectile it kills.
            for (TQuadParticle* p = w->FirstLive(); p; p = w->NextLive())
                if (static_cast<QuadParticle*>(p)->start.x == float(id))
                    w->KillCurrent();
        };
        Watch(m, w, [](const QuadParticle& p) { return p.start; });
        m.emitter = std::move(e);
        return m;
    }

    fxtest::EffectsRender render;
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    TempDir dir{"bkn_forward_deaths"};
    float clock = 0.0f;
};

std::vector<FamilyCase> Cases(ForwardDeathsFixture& f, float* clock)
{
    const auto quadDeath = [](const HandedEvent& e) { return e.Word(0) == 1; };
    const auto debris = [clock] {
        auto e = Spy<TDebrisEmitter>(clock, "Debris", 2u);
        Made m;
        EventSpy<TDebrisEmitter>* d = e.get();
        m.spawn = [d](int id, float) { d->Spawn(At(id), Vec3{0, 3, 0}, 1.0f, id); };
        m.kill = [d](int id) {
            for (QuadParticle* p = d->Pool().Cursor(); p; p = p->next)
                if (p->start.x == float(id))
                {
                    d->Kill(p);
                    return;
                }
        };
        Watch(m, d, [](const QuadParticle& p) { return p.start; });
        m.emitter = std::move(e);
        return m;
    };
    const auto flames = [clock] {
        auto e = Spy<TFlameEmitter>(clock, 2u);
        Made m;
        EventSpy<TFlameEmitter>* fl = e.get();
        m.spawn = [fl](int id, float) { fl->Spawn(At(id), 1.0f, 0x383838u, 3, 6.0f); };
        Watch(m, fl, [](const FlameRecord& r) { return r.m_Position; });
        m.emitter = std::move(e);
        return m;
    };
    const auto splash = [clock] {
        auto e = Spy<TSplashEmitter>(clock, 2u);
        Made m;
        EventSpy<TSplashEmitter>* s = e.get();
        m.spawn = [s](int id, float birth) { s->Emit(birth, At(id), 2.0f, 3); };
        Watch(m, s, [](const Splash& r) { return r.position; });
        m.emitter = std::move(e);
        return m;
    };
    const auto bubbles = [clock] {
        auto e = Spy<TBubbleEmitter>(clock, 2u);
        Made m;
        EventSpy<TBubbleEmitter>* b = e.get();
        m.spawn = [b](int id, float birth) { b->Emit(birth, At(id), 5.0f, 0.08f); };
        Watch(m, b, [](const Bubble& r) { return r.start; });
        m.emitter = std::move(e);
        return m;
    };
    const auto sparks = [] {
        auto e = Spy<TSparkEmitter>(2u);
        Made m;
        EventSpy<TSparkEmitter>* s = e.get();
        m.spawn = [s](int id, float birth) { s->Emit(birth, At(id), Vec3{0, 1, 0}, Vec3{0, 10, 0}, 4, 0.5f, 0); };
        Watch(m, s, [](const SparkBurst& r) { return r.position; });
        m.emitter = std::move(e);
        return m;
    };
    const auto smoke = [] {
        auto e = Spy<TSmokeEmitter>(2u);
        Made m;
        EventSpy<TSmokeEmitter>* s = e.get();
        m.spawn = [s](int id, float birth) { s->Emit(birth, At(id), Vec3{0, 1, 0}, 0.5f, 0x80202020u); };
        Watch(m, s, [](const SmokeParticle& r) { return r.start; });
        m.emitter = std::move(e);
        return m;
    };
    const auto slowSmoke = [] {
        auto e = Spy<TSmokeEmitter2>(2u);
        Made m;
        EventSpy<TSmokeEmitter2>* s = e.get();
        m.spawn = [s](int id, float birth) { s->Emit(birth, At(id), Vec3{0, 1, 0}, 0.5f, 0x80202020u); };
        Watch(m, s, [](const SmokeParticle& r) { return r.start; });
        m.emitter = std::move(e);
        return m;
    };
    const auto misc = [] {
        auto e = Spy<TMiscParticles>(2u);
        Made m;
        EventSpy<TMiscParticles>* s = e.get();
        m.spawn = [s](int id, float birth) { s->Emit(birth, At(id), Vec3{0, 1, 0}, 0.5f, 0xFFFFFFFFu); };
        Watch(m, s, [](const MiscParticle& r) { return r.start; });
        m.emitter = std::move(e);
        return m;
    };
    const auto flameDeath = [](const HandedEvent& e) { return e.Word(0) == 1; };
    const auto countDeath = [](const HandedEvent& e) { return DeathBit(e, 0); };
    return {
        {"a struck projectile", Early::STRUCK, [&f] { return f.Weapons(); }, quadDeath},
        {"a reused projectile", Early::REUSE, [&f] { return f.Weapons(); }, quadDeath},
        {"a killed debris piece", Early::KILL, debris, quadDeath},
        {"a reused debris piece", Early::REUSE, debris, quadDeath},
        {"a reused flame", Early::REUSE, flames, flameDeath},
        {"a reused splash", Early::REUSE, splash, countDeath},
        {"a reused bubble", Early::REUSE, bubbles, [](const HandedEvent& e) { return DeathBit(e, 1); }},
        {"a reused spark burst", Early::REUSE, sparks, countDeath},
        {"a reused smoke puff", Early::REUSE, smoke, [](const HandedEvent& e) { return DeathBit(e, 7); }},
        {"a reused slow smoke puff", Early::REUSE, slowSmoke, [](const HandedEvent& e) { return DeathBit(e, 7); }},
        {"a reused misc particle", Early::REUSE, misc, [](const HandedEvent& e) { return DeathBit(e, 7); }},
    };
}
}  // namespace

// Records 1 and 2 are born together into a pool of two; record 1 dies early at frame 3 (struck or
// killed, record 4 then taking its place at frame 5; or reused by record 3). The ids live at each
// recorded frame.
std::vector<std::vector<int>> RecordEarlyDeath(const FamilyCase& c, ReplayRig& rig, Made& m, float& clock)
{
    std::vector<std::vector<int>> recorded;
    for (int k = 0; k < kFrames; ++k)
    {
        clock = float(k) * kFrame;
        rig.Record(clock, [&] {
            if (k == 1)
            {
                m.spawn(1, clock);
                m.spawn(2, clock);
            }
            if (k == 3)
            {
                if (c.early == Early::REUSE)
                    m.spawn(3, clock);
                else
                    m.kill(1);
            }
            if (k == 5 && c.early != Early::REUSE)
                m.spawn(4, clock);
            m.emitter->Update(clock);
        });
        recorded.push_back(m.live());
    }
    return recorded;
}

// Played back to the first frame and forward again, every frame forward holds the records the
// recording held, none of them past its death; handed its death event once more, no record of the
// same birth is taken for it.
TEST_F(ForwardDeathsFixture, AnEarlyDeathEndsItsRecordWherePlayingForwardReachesIt)
{
    for (const FamilyCase& c : Cases(*this, &clock))
    {
        SCOPED_TRACE(c.name);
        ReplayRig rig;
        Made m = c.make();
        const std::vector<std::vector<int>> recorded = RecordEarlyDeath(c, rig, m, clock);
        const std::vector<int> afterDeath = c.early == Early::REUSE ? std::vector<int>{2, 3} : std::vector<int>{2};
        ASSERT_EQ(recorded[3], afterDeath) << "the recording";

        rig.Play(-1);
        for (int k = kFrames - 1; k >= 0; --k)
        {
            rig.stream.PlayTo(float(k) * kFrame);
            m.emitter->Update(float(k) * kFrame);
        }
        ASSERT_TRUE(m.live().empty()) << "back before the first birth";
        rig.stream.SetDirection(1);
        for (int k = 0; k < kFrames; ++k)
        {
            const float t = float(k) * kFrame;
            rig.stream.PlayTo(t);
            m.emitter->Update(t);
            EXPECT_EQ(m.live(), recorded[size_t(k)]) << "forward frame " << k;
            m.consistent();
        }

        // The first death of the recording is record 1's; record 2 has its birth.
        const auto first = std::find_if(m.seen->begin(), m.seen->end(), c.isDeath);
        ASSERT_NE(first, m.seen->end()) << "no death event";
        const std::vector<int> before = m.live();
        m.emitter->OnReplayEvent(m.emitter->GetChannel(), first->blockTime, first->blockTime,
                                 uint32_t(first->payload.size()), first->payload.data());
        EXPECT_EQ(m.live(), before) << "record 1's death again takes nothing";
    }
}

// Played backward, record 1 comes back at its early death and stays down to its birth. Over the
// reuse the full pool gives up record 3, born in that frame, and keeps record 2, which the recording
// held all along: at the reuse's frame the rebuilt record stands where the recording had record 3,
// at every other frame the pool holds what the recording held.
TEST_F(ForwardDeathsFixture, PlayedBackwardAnEarlyDeathComesBackAndLosesNoOtherRecord)
{
    for (const FamilyCase& c : Cases(*this, &clock))
    {
        SCOPED_TRACE(c.name);
        ReplayRig rig;
        Made m = c.make();
        const std::vector<std::vector<int>> recorded = RecordEarlyDeath(c, rig, m, clock);
        rig.Play(-1);
        for (int k = kFrames - 1; k >= 0; --k)
        {
            rig.stream.PlayTo(float(k) * kFrame);
            m.emitter->Update(float(k) * kFrame);
            const std::vector<int> expected = k == 3 ? std::vector<int>{1, 2} : recorded[size_t(k)];
            EXPECT_EQ(m.live(), expected) << "backward frame " << k;
            m.consistent();
        }
    }
}

// A bubble's lifetime is drawn at random, and a rebuilt one cannot draw the recorded one again:
// played forward it lives until its recorded death, whatever it drew.
TEST_F(ForwardDeathsFixture, AReplayedBubbleDiesWhereTheRecordingsDid)
{
    constexpr float kStep = 0.25f;
    constexpr int kSteps = 56;  // 14 s: every bubble's death inside
    ReplayRig rig;
    TBubbleEmitter bubbles(&clock, 8);
    std::vector<std::vector<float>> recorded;
    const auto births = [&] {
        std::vector<float> out;
        const Bubble* b = bubbles.Pool().Cursor();
        for (int32_t i = 0; i < bubbles.Pool().LiveCount() && b; ++i, b = b->next)
            out.push_back(b->birth);
        std::sort(out.begin(), out.end());
        return out;
    };
    for (int k = 0; k < kSteps; ++k)
    {
        clock = float(k) * kStep;
        rig.Record(clock, [&] {
            if (k >= 1 && k <= 6)
                bubbles.Emit(clock, Vec3{0, -10, 0}, 0.0f, 0.06f);
            bubbles.Update(clock);
        });
        recorded.push_back(births());
    }
    ASSERT_TRUE(recorded.back().empty());
    rig.Play(-1);
    for (int k = kSteps - 1; k >= 0; --k)
    {
        rig.stream.PlayTo(float(k) * kStep);
        bubbles.Update(float(k) * kStep);
    }
    rig.stream.SetDirection(1);
    for (int k = 0; k < kSteps; ++k)
    {
        rig.stream.PlayTo(float(k) * kStep);
        bubbles.Update(float(k) * kStep);
        EXPECT_EQ(births(), recorded[size_t(k)]) << "forward step " << k;
    }
}

// Fires come only from replay events: played forward, a fire's death event ends it, and a death of
// another fire, or of one in another colour, leaves it burning.
TEST_F(ForwardDeathsFixture, AFireEndsAtItsOwnDeathEventPlayingForward)
{
    ReplayRig rig;
    TFireEmitter fire(&clock, 4);
    const FlameEvent born{0, 1.0f, 9.0f, Vec3{1, 2, 3}, 1.5f, 0x404040u};
    const struct
    {
        const char* what;
        FlameEvent death;
        int32_t left;
    } cases[] = {
        {"its own, ended early", {1, 1.0f, 2.5f, Vec3{1, 2, 3}, 1.5f, 0x404040u}, 0},
        {"its own, at its end", {1, 1.0f, 9.0f, Vec3{1, 2, 3}, 1.5f, 0x404040u}, 0},
        {"another place", {1, 1.0f, 2.5f, Vec3{1, 2, 4}, 1.5f, 0x404040u}, 1},
        {"another birth", {1, 1.5f, 2.5f, Vec3{1, 2, 3}, 1.5f, 0x404040u}, 1},
        {"another size", {1, 1.0f, 2.5f, Vec3{1, 2, 3}, 1.0f, 0x404040u}, 1},
        {"another colour", {1, 1.0f, 2.5f, Vec3{1, 2, 3}, 1.5f, 0x404041u}, 1},
    };
    rig.Play(1);
    uint8_t payload[FlameEventCodec::PAYLOAD_SIZE];
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fire.Clear();
        FlameEventCodec::Pack(payload, born);
        fire.OnReplayEvent(fire.GetChannel(), 1.0f, 1.0f, sizeof payload, payload);
        ASSERT_EQ(fire.Pool().LiveCount(), 1);
        FlameEventCodec::Pack(payload, c.death);
        fire.OnReplayEvent(fire.GetChannel(), 2.5f, 2.5f, sizeof payload, payload);
        EXPECT_EQ(fire.Pool().LiveCount(), c.left);
        fxtest::ExpectConsistent(fire.Pool());
    }
}
