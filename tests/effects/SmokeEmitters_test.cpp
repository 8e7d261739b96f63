#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "effects/TSmokeEmitter.h"
#include "library/foundation/Random.h"
#include "library/foundation/TReplayStream.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterEventsUtil.h"

using fxtest::EffectsRender;

namespace
{
constexpr float PI = 3.14159265f;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

enum class Family
{
    MISC,
    SMOKE,
    SLOW_SMOKE
};

const char* Name(Family f)
{
    return f == Family::MISC ? "misc" : f == Family::SMOKE ? "smoke" : "slow smoke";
}

// What the tests read of a record of either kind.
struct Look
{
    Vec3 position;
    uint32_t colour;
    float corners[4][2];
};

// The half extent of a turned square from its first corner (half-diagonal h times root 2), and the
// direction that corner points in.
float HalfExtent(const float (&c)[4][2])
{
    return std::hypot(c[0][0], c[0][1]) / std::sqrt(2.0f);
}

float Heading(const float (&c)[4][2])
{
    return std::atan2(c[0][1], c[0][0]);
}

float WrapAngle(float a)
{
    while (a > PI)
        a -= 2.0f * PI;
    while (a <= -PI)
        a += 2.0f * PI;
    return a;
}

// One emitter of a family, with access to its newest record and the events it is handed back.
class Emitter
{
public:
    Emitter(Family family, uint32_t capacity) : m_Family(family)
    {
        if (family == Family::MISC)
            m_pMisc = std::make_unique<TMiscParticles>(capacity);
        else if (family == Family::SMOKE)
            m_pSmoke = std::make_unique<TSmokeEmitter>(capacity);
        else
            m_pSmoke = std::make_unique<TSmokeEmitter2>(capacity);
    }

    TRotatingQuadEmitter& Base() { return m_pMisc ? static_cast<TRotatingQuadEmitter&>(*m_pMisc) : *m_pSmoke; }
    void Spawn(const Vec3& at, const Vec3& velocity, float size, uint32_t colour)
    {
        if (m_pMisc)
            m_pMisc->Spawn(at, velocity, size, colour);
        else
            m_pSmoke->Spawn(&at, &velocity, size, colour);
    }
    int32_t Live() const { return m_pMisc ? m_pMisc->Pool().LiveCount() : m_pSmoke->Pool().LiveCount(); }
    // The newest record (the cursor), or the one `steps` after it along the ring.
    Look At(int steps = 0) const
    {
        Look l{};
        if (m_pMisc)
        {
            const MiscParticle* p = m_pMisc->Pool().Cursor();
            for (int i = 0; i < steps; ++i)
                p = p->next;
            l.position = p->position;
            l.colour = p->colour;
            std::memcpy(l.corners, p->corners, sizeof(l.corners));
        }
        else
        {
            const SmokeParticle* p = m_pSmoke->Pool().Cursor();
            for (int i = 0; i < steps; ++i)
                p = p->next;
            l.position = p->position;
            l.colour = p->colour;
            std::memcpy(l.corners, p->corners, sizeof(l.corners));
        }
        return l;
    }
    float Birth(int steps = 0) const
    {
        if (m_pMisc)
        {
            const MiscParticle* p = m_pMisc->Pool().Cursor();
            for (int i = 0; i < steps; ++i)
                p = p->next;
            return p->birth;
        }
        const SmokeParticle* p = m_pSmoke->Pool().Cursor();
        for (int i = 0; i < steps; ++i)
            p = p->next;
        return p->birth;
    }
    // The recorded velocity and size fields of the newest record.
    Vec3 VelocityField() const { return m_pMisc ? m_pMisc->Pool().Cursor()->velocity : m_pSmoke->Pool().Cursor()->drift; }
    float SizeField() const { return m_pMisc ? m_pMisc->Pool().Cursor()->halfSize : m_pSmoke->Pool().Cursor()->size0; }

    std::unique_ptr<TMiscParticles> m_pMisc;
    std::unique_ptr<TSmokeEmitter> m_pSmoke;
    Family m_Family;
};

std::vector<uint8_t> Payload(const RotatingQuadEvent& e)
{
    std::vector<uint8_t> out(TRotatingQuadEmitter::PAYLOAD_SIZE);
    TRotatingQuadEmitter::PackEvent(out.data(), e);
    return out;
}

class SmokeFixture : public ::testing::Test
{
protected:
    void SetUp() override { rnd_Seed(7); }

    // A recorded frame: the stream's block at the time, what the caller does in it, the update.
    template <class F>
    void RecordFrame(float time, F&& work)
    {
        stream.BeginFrame(time);
        work();
        stream.EndFrame();
    }

    EffectsRender render;
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    TReplayStream stream{1u << 20};
    ScopedGlobal<TReplayStream*> useStream{g_pReplayStream, &stream};
};

// Size, turn, place and alpha of a particle at its ages, for each family from one spawn.
TEST_F(SmokeFixture, ParticlesGrowTurnMoveAndFadeWithAge)
{
    const struct
    {
        Family family;
        Vec3 velocity;
        float size;
        uint32_t colour;
        float age;
        Vec3 moved;        // from the spawn point
        float halfExtent;
        uint32_t alpha;
    } cases[] = {
        // Misc: half the size at birth, growing to the size at its death at age 2, falling freely.
        {Family::MISC, {0, 0, 0}, 0.5f, 0x80FFFFFFu, 0.0f, {0, 0, 0}, 0.25f, 0x80},
        {Family::MISC, {0, 0, 0}, 0.5f, 0x80FFFFFFu, 1.0f, {0, -4.905f, 0}, 0.375f, 0x80},
        {Family::MISC, {0, 0, 0}, 0.5f, 0x80FFFFFFu, 2.0f, {0, -19.62f, 0}, 0.5f, 0x80},
        {Family::MISC, {3, 9.81f, 0}, 0.5f, 0x40FFFFFFu, 1.0f, {3, 4.905f, 0}, 0.375f, 0x40},
        // Fast smoke: half the velocity, slowing to rest at its end, rising 1.2 a second; size 0 is
        // 0.02 |v| + the size, growing by 2 over the life; alpha fading out.
        {Family::SMOKE, {2, 0, 0}, 0.3f, 0x80FFFFFFu, 0.0f, {0, 0, 0}, 0.17f, 0x80},
        {Family::SMOKE, {2, 0, 0}, 0.3f, 0x80FFFFFFu, 0.5f, {0.375f, 0.6f, 0}, 0.67f, 0x40},
        {Family::SMOKE, {2, 0, 0}, 0.3f, 0x80FFFFFFu, 1.0f, {0.5f, 1.2f, 0}, 1.17f, 0x00},
        {Family::SMOKE, {0, 0, 0}, 1.0f, 0x80FFFFFFu, 0.995f, {0, 1.194f, 0}, 1.495f, 0x00},  // 0.64: below 1
        {Family::SMOKE, {0, 0, 0}, 1.0f, 0xFFFFFFFFu, 0.995f, {0, 1.194f, 0}, 1.495f, 0x01},  // 1.275
        // Slow smoke: a tenth of the velocity, 5 s, rising 0.35 a second.
        {Family::SLOW_SMOKE, {10, 0, 0}, 0.3f, 0x80FFFFFFu, 2.5f, {1.875f, 0.875f, 0}, 0.75f, 0x40},
        {Family::SLOW_SMOKE, {10, 0, 0}, 0.3f, 0x80FFFFFFu, 5.0f, {2.5f, 1.75f, 0}, 1.25f, 0x00},
    };
    const Vec3 from{1.0f, 2.0f, 3.0f};
    for (const auto& c : cases)
    {
        Emitter e(c.family, 4);
        RecordFrame(10.0f, [&] { e.Spawn(from, c.velocity, c.size, c.colour); });
        ASSERT_EQ(e.Live(), 1) << Name(c.family);
        e.Base().Update(10.0f + c.age);
        ASSERT_EQ(e.Live(), 1) << Name(c.family) << " still alive at age " << c.age;
        const Look l = e.At();
        EXPECT_NEAR(l.position.x, from.x + c.moved.x, 1e-4f) << Name(c.family) << " at " << c.age;
        EXPECT_NEAR(l.position.y, from.y + c.moved.y, 1e-4f) << Name(c.family) << " at " << c.age;
        EXPECT_NEAR(l.position.z, from.z + c.moved.z, 1e-4f) << Name(c.family) << " at " << c.age;
        EXPECT_NEAR(HalfExtent(l.corners), c.halfExtent, 1e-4f) << Name(c.family) << " at " << c.age;
        EXPECT_EQ(l.colour >> 24, c.alpha) << Name(c.family) << " at " << c.age;
        EXPECT_EQ(l.colour & 0xFFFFFFu, c.colour & 0xFFFFFFu) << Name(c.family) << " keeps its colour";
    }
}

// The square turns 60 steps of the 256 in a second (misc), in half the fast smoke's life, in half the
// slow smoke's; and each dies just past its lifetime.
TEST_F(SmokeFixture, SquaresTurnByTheTableAndDieAfterTheirLifetime)
{
    const struct
    {
        Family family;
        float sixtySteps;  // the age at which the square has turned 60 steps
        float lifetime;
    } cases[] = {{Family::MISC, 1.0f, 2.0f}, {Family::SMOKE, 0.5f, 1.0f}, {Family::SLOW_SMOKE, 2.5f, 5.0f}};
    for (const auto& c : cases)
    {
        Emitter e(c.family, 4);
        RecordFrame(0.0f, [&] { e.Spawn({0, 0, 0}, {0, 0, 0}, 1.0f, 0xFF808080u); });
        const float before = Heading(e.At().corners);
        e.Base().Update(c.sixtySteps);
        // The corners turn clockwise as the index grows.
        const float turned = WrapAngle(Heading(e.At().corners) - before);
        EXPECT_NEAR(turned, -60.0f * 2.0f * PI / 256.0f, 1e-4f) << Name(c.family);

        e.Base().Update(c.lifetime);
        EXPECT_EQ(e.Live(), 1) << Name(c.family) << " lives to the end of its lifetime";
        e.Base().Update(c.lifetime + 0.001f);
        EXPECT_EQ(e.Live(), 0) << Name(c.family) << " dies after it";
    }
}

TEST(RotatingQuadAngle, IndexIsTheRoundedAngleModulo256)
{
    const struct
    {
        float angle;
        int32_t index;
    } cases[] = {{0.0f, 0},     {0.49f, 0},   {0.5f, 1},   {255.4f, 255}, {255.6f, 0},      {256.0f, 0},
                 {300.0f, 44},  {-0.6f, 255}, {-1.0f, 255}, {-256.0f, 0}, {1.0e20f, 0},    {NaN, 0},
                 {INF, 0},      {-INF, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TRotatingQuadEmitter::AngleIndex(c.angle), c.index) << c.angle;
}

// On the software renderer one spawn in eight goes through, counted over both smoke emitters from
// the level's start.
TEST_F(SmokeFixture, SoftwareRendererKeepsEveryEighthSmokeSpawn)
{
    render.software = true;
    TSmokeEmitter smoke(16);
    TSmokeEmitter2 slow(16);
    std::vector<int32_t> made;
    RecordFrame(0.0f, [&] {
        for (int call = 1; call <= 16; ++call)
        {
            const Vec3 at{float(call), 0, 0}, v{0, 0, 0};
            if (call % 2)
                smoke.Spawn(&at, &v, 1.0f, 0xFFFFFFFFu);
            else
                slow.Spawn(&at, &v, 1.0f, 0xFFFFFFFFu);
            made.push_back(smoke.Pool().LiveCount() + slow.Pool().LiveCount());
        }
    });
    const std::vector<int32_t> expected = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2};
    EXPECT_EQ(made, expected);
    EXPECT_EQ(slow.Pool().Cursor()->next->position.x, 8.0f) << "the 8th call, on the slow smoke";
    EXPECT_EQ(slow.Pool().Cursor()->position.x, 16.0f) << "and the 16th";
    EXPECT_EQ(smoke.Pool().LiveCount(), 0) << "every odd call went to the fast smoke and was dropped";

    // Misc particles are not thinned, nor is smoke on the hardware renderer.
    TMiscParticles misc(4);
    RecordFrame(1.0f, [&] { misc.Spawn({0, 0, 0}, {0, 0, 0}, 1.0f, 0xFFFFFFFFu); });
    EXPECT_EQ(misc.Pool().LiveCount(), 1);
    render.software = false;
    RecordFrame(2.0f, [&] {
        const Vec3 at{0, 0, 0}, v{0, 0, 0};
        smoke.Spawn(&at, &v, 1.0f, 0xFFFFFFFFu);
    });
    EXPECT_EQ(smoke.Pool().LiveCount(), 1);
}

TEST_F(SmokeFixture, SmokeRefusesANonFiniteVelocityOrSizeButNotPosition)
{
    const struct
    {
        const char* what;
        Vec3 at;
        Vec3 velocity;
        float size;
        bool made;
    } cases[] = {
        {"NaN velocity", {0, 0, 0}, {0, NaN, 0}, 1.0f, false},
        {"infinite velocity", {0, 0, 0}, {-INF, 0, 0}, 1.0f, false},
        {"NaN size", {0, 0, 0}, {1, 0, 0}, NaN, false},
        {"infinite size", {0, 0, 0}, {1, 0, 0}, INF, false},
        {"NaN position", {NaN, 0, 0}, {1, 0, 0}, 1.0f, true},
        {"finite", {0, 0, 0}, {1, 0, 0}, 1.0f, true},
    };
    for (const auto& c : cases)
    {
        TempLog log;
        TSmokeEmitter smoke(4);
        TSmokeEmitter2 slow(4);
        RecordFrame(0.0f, [&] {
            smoke.Spawn(&c.at, &c.velocity, c.size, 0xFFFFFFFFu);
            slow.Spawn(&c.at, &c.velocity, c.size, 0xFFFFFFFFu);
        });
        EXPECT_EQ(smoke.Pool().LiveCount(), c.made ? 1 : 0) << c.what;
        EXPECT_EQ(slow.Pool().LiveCount(), c.made ? 1 : 0) << c.what;
        EXPECT_EQ(log.Count("#IND creating smoke particle \n"), c.made ? 0 : 2) << c.what;
        // A puff that stands nowhere is updated but never drawn.
        smoke.Update(0.5f);
        smoke.Draw();
    }
    EXPECT_EQ(render.polygonCalls.size(), 1u) << "only the finite puff is drawn";
}

// Each family draws its squares in the convention: the state, camera-facing flags, the format, the
// depth-sorted mode, one quad per particle at its position with its colour and the family's cell of
// its texture; the renderer's state comes back as it was. Nothing at all with no particle.
TEST_F(SmokeFixture, DrawSendsOneCameraFacingSquarePerParticle)
{
    const struct
    {
        Family family;
        const char* texture;
        float uv[4][2];
    } cases[] = {
        {Family::MISC, "MiscParticles", {{0.76f, 0.01f}, {0.76f, 0.49f}, {0.99f, 0.49f}, {0.99f, 0.01f}}},
        {Family::SMOKE, "FlaresFX", {{0.0f, 0.0f}, {0.0f, 0.24f}, {0.24f, 0.24f}, {0.24f, 0.0f}}},
        {Family::SLOW_SMOKE, "FlaresFX", {{0.0f, 0.0f}, {0.0f, 0.24f}, {0.24f, 0.24f}, {0.24f, 0.0f}}},
    };
    for (const auto& c : cases)
    {
        render.polygonCalls.clear();
        Emitter e(c.family, 4);
        render.SetSortMode(0);
        render.SetState(0x1);
        render.SetRenderFlags(0);
        const uint32_t stateBefore = render.GetState();

        e.Base().Draw();
        EXPECT_TRUE(render.polygonCalls.empty()) << Name(c.family) << ": an empty emitter draws nothing";

        RecordFrame(0.0f, [&] {
            e.Spawn({1, 2, 3}, {0, 0, 0}, 1.0f, 0x80112233u);
            e.Spawn({4, 5, 6}, {0, 0, 0}, 2.0f, 0x80445566u);
        });
        e.Base().Update(0.25f);
        const Look oldest = e.At(1), newest = e.At();
        e.Base().Draw();
        ASSERT_EQ(render.polygonCalls.size(), 2u) << Name(c.family);
        const Look* looks[2] = {&oldest, &newest};
        for (size_t k = 0; k < 2; ++k)
        {
            const EffectsRender::PolygonCall& call = render.polygonCalls[k];
            EXPECT_EQ(EffectsRender::NameOf(call.texture), c.texture) << Name(c.family);
            EXPECT_EQ(call.state, 0x95u);
            EXPECT_EQ(call.renderFlags & 0x6u, 0x2u);
            EXPECT_EQ(call.format, 0x49u);
            EXPECT_EQ(call.sortMode, 1);
            EXPECT_EQ(call.count, 1);
            EXPECT_EQ(call.world.pos.x, looks[k]->position.x) << Name(c.family) << " oldest first";
            EXPECT_EQ(call.world.pos.y, looks[k]->position.y);
            EXPECT_EQ(call.world.rot.m[0][0], 1.0f);
            EXPECT_EQ(call.world.rot.m[1][1], 1.0f);
            ASSERT_EQ(call.words.size(), 25u);
            EXPECT_EQ(call.words[0], 4u);
            for (int i = 0; i < 4; ++i)
            {
                const uint32_t* v = &call.words[size_t(1 + 6 * i)];
                EXPECT_EQ(fxtest::WordFloat(v[0]), looks[k]->corners[i][0]) << Name(c.family) << " corner " << i;
                EXPECT_EQ(fxtest::WordFloat(v[1]), looks[k]->corners[i][1]);
                EXPECT_EQ(fxtest::WordFloat(v[2]), 0.0f);
                EXPECT_EQ(v[3], looks[k]->colour);
                EXPECT_EQ(fxtest::WordFloat(v[4]), c.uv[i][0]) << Name(c.family) << " corner " << i;
                EXPECT_EQ(fxtest::WordFloat(v[5]), c.uv[i][1]);
            }
        }
        EXPECT_EQ(render.GetSortMode(), 0) << Name(c.family);
        EXPECT_EQ(render.GetState(), stateBefore);
        EXPECT_EQ(render.GetRenderFlags() & 0x6u, 0u);
    }
}

// The death event carries the size field with its sign bit set (the handler takes its magnitude);
// with the pool full, the oldest particle's death goes out before the new birth.
TEST_F(SmokeFixture, EventsCarryBirthAndDeathByTheSizeSign)
{
    for (Family family : {Family::MISC, Family::SMOKE, Family::SLOW_SMOKE})
    {
        fxtest::ReplayRig rig;
        std::unique_ptr<TRotatingQuadEmitter> emitter;
        fxtest::EventSpy<TMiscParticles>* misc = nullptr;
        fxtest::EventSpy<TSmokeEmitter>* smoke = nullptr;
        fxtest::EventSpy<TSmokeEmitter2>* slow = nullptr;
        if (family == Family::MISC)
            emitter.reset(misc = new fxtest::EventSpy<TMiscParticles>(1));
        else if (family == Family::SMOKE)
            emitter.reset(smoke = new fxtest::EventSpy<TSmokeEmitter>(1));
        else
            emitter.reset(slow = new fxtest::EventSpy<TSmokeEmitter2>(1));
        auto spawn = [&](float x, float size) {
            const Vec3 at{x, 0, 0}, v{0, 0, 0};
            if (misc)
                misc->Spawn(at, v, size, 0xFF000000u);
            else if (smoke)
                smoke->Spawn(&at, &v, size, 0xFF000000u);
            else
                slow->Spawn(&at, &v, size, 0xFF000000u);
        };
        rig.Record(0.0f, [&] { spawn(1.0f, 0.5f); });
        rig.Record(0.04f, [&] { spawn(2.0f, 0.25f); });  // reuses the first

        const std::vector<fxtest::HandedEvent> seen = misc    ? fxtest::RecordedEvents(rig, *misc)
                                                      : smoke ? fxtest::RecordedEvents(rig, *smoke)
                                                              : fxtest::RecordedEvents(rig, *slow);
        ASSERT_EQ(seen.size(), 3u) << Name(family);
        const fxtest::HandedEvent& birth1 = seen[0];
        const fxtest::HandedEvent& death1 = seen[1];
        const fxtest::HandedEvent& birth2 = seen[2];
        EXPECT_EQ(birth1.Field(1), 1.0f) << Name(family);
        EXPECT_EQ(death1.Field(1), 1.0f) << Name(family) << ": the reused particle's death comes first";
        EXPECT_EQ(birth2.Field(1), 2.0f) << Name(family);
        EXPECT_EQ(birth1.Word(7) & 0x80000000u, 0u) << Name(family);
        EXPECT_EQ(birth2.Word(7) & 0x80000000u, 0u) << Name(family);
        EXPECT_NE(death1.Word(7) & 0x80000000u, 0u) << Name(family);
        EXPECT_EQ(std::fabs(death1.Field(7)), birth1.Field(7)) << Name(family);
        emitter.reset();
    }
}

// A replayed particle is emitted again from its event, so its recorded velocity and size fields
// are scaled once more: a misc particle comes back at half its size, a puff drifting slower, larger.
// A puff rebuilt while playing backward keeps the alpha it was born with.
TEST_F(SmokeFixture, ReplayedParticlesAreEmittedAgainFromTheirFields)
{
    const struct
    {
        Family family;
        Vec3 velocity;
        float size;
        Vec3 field;        // the velocity field of the rebuilt particle
        float sizeField;   // its size field
    } cases[] = {
        {Family::MISC, {2, 0, 0}, 0.5f, {2, 0, 0}, 0.125f},
        {Family::SMOKE, {2, 0, 0}, 0.5f, {0.5f, 0, 0}, 0.54f + 0.02f},
        {Family::SLOW_SMOKE, {10, 0, 0}, 0.5f, {0.1f, 0, 0}, 0.7f + 0.02f},
    };
    for (const auto& c : cases)
    {
        TReplayStream local(1u << 20);
        ScopedGlobal<TReplayStream*> useLocal(g_pReplayStream, &local);
        Emitter e(c.family, 8);
        for (int frame = 0; frame <= 10; ++frame)
        {
            const float t = 0.1f * float(frame);
            local.BeginFrame(t);
            if (frame == 1)
                e.Spawn({0, 0, 0}, c.velocity, c.size, 0x80102030u);
            e.Base().Update(t);
            local.EndFrame();
        }
        // Emptied, back to the start, then forward over the birth.
        e.Base().Clear();
        local.SetMode(REPLAY_MODE_PLAYBACK);
        local.SetDirection(-1);
        local.PlayTo(0.0f);
        ASSERT_EQ(e.Live(), 0) << Name(c.family);
        local.SetDirection(1);
        local.PlayTo(0.1f);
        ASSERT_EQ(e.Live(), 1) << Name(c.family) << ": rebuilt from its birth event";
        EXPECT_FLOAT_EQ(e.Birth(), 0.1f);
        EXPECT_NEAR(e.VelocityField().x, c.field.x, 1e-5f) << Name(c.family);
        EXPECT_NEAR(e.SizeField(), c.sizeField, 1e-5f) << Name(c.family);
    }
}

TEST_F(SmokeFixture, BackwardPlaybackRebuildsAPuffFromItsDeathWithItsBirthAlpha)
{
    TSmokeEmitter smoke(8);
    for (int frame = 0; frame <= 15; ++frame)
    {
        const float t = 0.1f * float(frame);
        stream.BeginFrame(t);
        if (frame == 1)
        {
            const Vec3 at{0, 0, 0}, v{0, 0, 0};
            smoke.Spawn(&at, &v, 0.5f, 0x80102030u);
        }
        smoke.Update(t);
        stream.EndFrame();
    }
    ASSERT_EQ(smoke.Pool().LiveCount(), 0) << "died at 1.2";

    stream.SetMode(REPLAY_MODE_PLAYBACK);
    stream.SetDirection(-1);
    stream.PlayTo(0.9f);
    ASSERT_EQ(smoke.Pool().LiveCount(), 1) << "rebuilt from its death event";
    smoke.Update(0.6f);
    const SmokeParticle& p = *smoke.Pool().Cursor();
    EXPECT_EQ(p.alpha0, 0x80u);
    EXPECT_EQ(p.colour >> 24, 0x40u) << "half faded at half its life, as when it was recorded";
    EXPECT_EQ(p.colour & 0xFFFFFFu, 0x102030u);
    stream.PlayTo(0.05f);
    smoke.Update(0.05f);
    EXPECT_EQ(smoke.Pool().LiveCount(), 0) << "dropped again before its birth";
}

// Playing backward, misc particles and slow smoke go in before the cursor, so that the ring stays
// oldest first as their deaths come newest first; the fast smoke always goes in after it.
TEST_F(SmokeFixture, BackwardRebuildsKeepTheRingInBirthOrderWhereTheFamilyAsksForIt)
{
    const struct
    {
        Family family;
        bool insertsBefore;
    } cases[] = {{Family::MISC, true}, {Family::SMOKE, false}, {Family::SLOW_SMOKE, true}};
    for (const auto& c : cases)
    {
        TReplayStream local(1u << 20);
        ScopedGlobal<TReplayStream*> useLocal(g_pReplayStream, &local);
        Emitter e(c.family, 8);
        local.SetMode(REPLAY_MODE_PLAYBACK);
        local.SetDirection(-1);
        for (float birth : {2.0f, 1.0f})
        {
            const std::vector<uint8_t> death = Payload({birth, {birth, 0, 0}, {0, 0, 0}, 0.5f, 0x80FFFFFFu, true});
            e.Base().OnReplayEvent(e.Base().GetChannel(), 2.5f, 2.5f, uint32_t(death.size()), death.data());
        }
        ASSERT_EQ(e.Live(), 2);
        // The oldest, the cursor's next, is drawn first.
        EXPECT_EQ(e.Birth(1), c.insertsBefore ? 1.0f : 2.0f) << Name(c.family);
    }
}

// Only a payload of the family's length, of the kind the direction wants, with finite fields, makes
// a particle.
TEST_F(SmokeFixture, ReplayHandlerTakesOnlyWholeFinitePayloadsOfTheRightKind)
{
    const RotatingQuadEvent birth{1.0f, {1, 2, 3}, {0, 1, 0}, 0.5f, 0xFF808080u, false};
    RotatingQuadEvent death = birth;
    death.death = true;
    RotatingQuadEvent nanStart = birth;
    nanStart.start.y = NaN;
    RotatingQuadEvent infBirth = birth;
    infBirth.birth = INF;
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
        {"short", [&] { auto p = Payload(birth); p.pop_back(); return p; }(), 1, false},
        {"long", [&] { auto p = Payload(birth); p.push_back(0); return p; }(), 1, false},
        {"NaN start", Payload(nanStart), 1, false},
        {"infinite birth", Payload(infBirth), 1, false},
    };
    stream.SetMode(REPLAY_MODE_PLAYBACK);
    for (const auto& c : cases)
        for (Family family : {Family::MISC, Family::SMOKE, Family::SLOW_SMOKE})
        {
            Emitter e(family, 4);
            stream.SetDirection(c.direction);
            e.Base().OnReplayEvent(e.Base().GetChannel(), 1.0f, 1.0f, uint32_t(c.payload.size()), c.payload.data());
            EXPECT_EQ(e.Live(), c.made ? 1 : 0) << c.what << ", " << Name(family);
        }
}
}  // namespace
