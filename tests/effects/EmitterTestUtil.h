#pragma once
// What the emitter tests share: a replay stream of the test's own (made before the emitters, which
// register with it), frames recorded on it and played back, the events an emitter is handed, the
// ring's consistency, and the renderer state a draw must leave as it found it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/TEmitter.h"
#include "library/foundation/Random.h"
#include "library/foundation/TReplayStream.h"
#include "library/render/TRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/EffectsTestUtil.h"

namespace fxtest
{
class ReplayRig
{
public:
    TReplayStream stream{1u << 20};

    // One recorded frame at the time: f runs between its begin and its end. Every frame holds a record
    // of the rig's own, as every frame of a game holds the cars' poses, so that none is left out of the
    // ring for being empty.
    template <class F>
    void Record(float time, F&& f)
    {
        stream.BeginFrame(time);
        f();
        stream.WriteRecord(m_iTickChannel, &time, sizeof time);
        stream.EndFrame();
    }
    void Play(int32_t direction)
    {
        stream.SetMode(REPLAY_MODE_PLAYBACK);
        stream.SetDirection(direction);
    }

private:
    ScopedGlobal<TReplayStream*> m_Use{g_pReplayStream, &stream};
    int32_t m_iTickChannel = stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, -1});
};

// The live ring of a pool: n records around from the cursor each way, their links agreeing, none
// marked free; every free record marked and the counts adding up.
template <class R>
void ExpectConsistent(const TParticlePool<R>& pool)
{
    const int32_t n = pool.LiveCount();
    ASSERT_EQ(pool.InUse(), n);
    if (n == 0)
    {
        EXPECT_EQ(pool.Cursor(), nullptr);
    }
    else
    {
        R* r = pool.Cursor();
        ASSERT_NE(r, nullptr);
        for (int32_t i = 0; i < n; ++i)
        {
            ASSERT_FALSE(TParticlePool<R>::IsFree(r)) << "live record " << i;
            ASSERT_EQ(r->next->prev, r) << "live record " << i;
            r = r->next;
        }
        EXPECT_EQ(r, pool.Cursor()) << "the ring closes after the live count";
    }
    int32_t free = 0;
    for (R* f = pool.FreeHead(); f; f = f->next)
    {
        ASSERT_TRUE(TParticlePool<R>::IsFree(f)) << "free record " << free;
        ASSERT_LE(++free, int32_t(pool.Capacity()));
    }
    EXPECT_EQ(free + n, int32_t(pool.Capacity()));
}

// What a draw may change on the renderer, all of it.
struct RenderState
{
    uint32_t state;
    uint32_t renderFlags;
    int32_t sortMode;
    uint32_t vertexFormat;
    TTextureRecord* texture;
    Mat34 world;

    static RenderState Of(TRender& render)
    {
        RenderState s{};
        s.state = render.GetState();
        s.renderFlags = render.GetRenderFlags();
        s.sortMode = render.GetSortMode();
        s.vertexFormat = render.GetVertexFormat();
        s.texture = render.GetTexture();
        render.GetWorldMatrix(&s.world);
        return s;
    }
    bool operator==(const RenderState& o) const
    {
        return state == o.state && renderFlags == o.renderFlags && sortMode == o.sortMode &&
               vertexFormat == o.vertexFormat && texture == o.texture && std::memcmp(&world, &o.world, sizeof world) == 0;
    }
};

// Whether draw() gives the renderer back its state, sort mode, texture and world matrix as it found
// them, with its state and matrix stacks as deep; the vertex format and the render flags are each
// draw's own to set.
template <class F>
::testing::AssertionResult DrawLeavesState(TRender& render, F&& draw)
{
    const RenderState before = RenderState::Of(render);
    const int32_t states = render.GetStateStackDepth();
    const int32_t matrices = render.GetMatrixStackDepth();
    draw();
    RenderState after = RenderState::Of(render);
    after.vertexFormat = before.vertexFormat;
    after.renderFlags = before.renderFlags;
    if (!(after == before))
        return ::testing::AssertionFailure() << "the draw left the renderer's state changed";
    if (render.GetStateStackDepth() != states || render.GetMatrixStackDepth() != matrices)
        return ::testing::AssertionFailure() << "the draw left the state stack " << render.GetStateStackDepth()
                                             << " deep (was " << states << ") and the matrix stack "
                                             << render.GetMatrixStackDepth() << " deep (was " << matrices << ")";
    return ::testing::AssertionSuccess();
}

// What an emitter's test stands on: the shared generator seeded alike each time, a replay stream of
// the test's own, and the recording renderer as the one the emitters draw through.
class EmitterFixture : public ::testing::Test
{
protected:
    void SetUp() override { rnd_Seed(1); }

    ReplayRig rig;
    EffectsRender render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &render};
};
}  // namespace fxtest
