// The hardware renderer's state mapping, texture stages and polygon batch on the recording backend;
// texturing, blending and the alpha test on the headless OpenGL context.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "D3DTestUtil.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/d3d/TD3DTexture.h"

using d3dtest::ClipVertex;
using d3dtest::D3DRig;
using d3dtest::MakeTexture;
using d3dtest::PixelAt;
using d3dtest::SolidImage;

namespace
{
class D3DStateFake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.IsLive());
        render = &rig.Render();
    }

    // Hands the pair straight to ApplyState, past the requested state that SetState and SetTexture
    // keep. Without a texture argument it applies the flags untextured.
    void Apply(uint32_t flags, TTextureRecord* texture = nullptr)
    {
        const TRenderStatePair pair{flags, texture};
        render->ApplyState(&pair);
    }

    // Device calls that set state since the last ClearRecords.
    size_t StateCalls() const
    {
        // Counts the three kinds of call that change device state, so a test can show that nothing
        // redundant was sent.
        return rig.Fake().Count(GfxCall::SetRenderState) + rig.Fake().Count(GfxCall::SetStageState) +
               rig.Fake().Count(GfxCall::SetTexture);
    }

    std::vector<GfxRecord> RenderStates(GfxRenderState state) const
    {
        std::vector<GfxRecord> out;
        // Picks out the calls for one state, in the order they were made; the count tells how
        // often it was sent, not just its present value.
        for (const GfxRecord& r : rig.Fake().Find(GfxCall::SetRenderState))
            if (r.state == uint32_t(state))
                out.push_back(r);
        return out;
    }

    std::vector<GfxRecord> TexturesSetOn(uint32_t stage) const
    {
        std::vector<GfxRecord> out;
        for (const GfxRecord& r : rig.Fake().Find(GfxCall::SetTexture))
            if (r.stage == stage)
                out.push_back(r);
        return out;
    }

    // n triangles of w = 1 across the viewport.
    void EmitTriangles(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The vertices live for one pass only while the batch is drawn later, so EmitPolygon
            // has to take what it needs before it returns. Each triangle adds three vertices and
            // three indices.
            TClipVertex v[3] = {ClipVertex(-0.5f, -0.5f, 0.5f, 1.0f), ClipVertex(0.5f, -0.5f, 0.5f, 1.0f),
                                ClipVertex(0.0f, 0.5f, 0.5f, 1.0f)};
            TClipVertex* p[3] = {&v[0], &v[1], &v[2]};
            render->EmitPolygon(p, 3, nullptr);
        }
    }

    // Reads what the fake device holds now. Unlike the records, this is not emptied by
    // ClearRecords.
    uint32_t DeviceState(GfxRenderState s) { return rig.FakeDevice().RenderState(s); }
    uint32_t StageState(uint32_t stage, GfxStageState s) { return rig.FakeDevice().StageState(stage, s); }

    D3DRig rig{true};
    TD3DRender* render = nullptr;
};

TEST_F(D3DStateFake, TheAppliedPairAgainSendsOnlyPendingValues)
{
    // This class gives the texture the alpha-tested kind, which raises the alpha reference to 128
    // although the flags ask for no blending.
    TTextureRecord* cutout = MakeTexture(*render, SolidImage(8, 8, 255, 0, 0, 128), TMipLevelList::CLASS_TRANSPARENT);
    TTextureRecord* opaque = MakeTexture(*render, SolidImage(8, 8, 0, 0, 255, 128));
    ASSERT_TRUE(cutout && opaque);
    ASSERT_EQ(static_cast<TD3DTextureRecord*>(cutout)->kind, D3DTEX_ALPHATEST);
    Apply(0x181, cutout);
    EXPECT_EQ(DeviceState(GfxRenderState::AlphaRef), 128u);  // alpha-tested without blending
    rig.Fake().ClearRecords();
    // The pair is the one already applied and nothing is pending, so the device must not be called
    // at all.
    Apply(0x181, cutout);
    EXPECT_EQ(StateCalls(), 0u);

    // Leaving the alpha-tested kind makes the reference pending again; the bind sends it once.
    rig.Fake().ClearRecords();
    // Binds by handle, past ApplyState. The change of kind alone has to bring the reference down
    // from 128 to 1.
    render->SetStageTexture(0, opaque->handle);
    const std::vector<GfxRecord> refs = RenderStates(GfxRenderState::AlphaRef);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].value, 1u);
    rig.Fake().ClearRecords();
    render->SetStageTexture(0, opaque->handle);
    EXPECT_EQ(RenderStates(GfxRenderState::AlphaRef).size(), 0u);
    EXPECT_EQ(rig.Fake().Count(GfxCall::SetRenderState), 0u);

    // Takes the texture out of the applied pair before the records it refers to are released.
    Apply(0x181, nullptr);
    render->ReleaseTexture(cutout);
    render->ReleaseTexture(opaque);
}

TEST_F(D3DStateFake, ChangingOnlyTheTextureRebindsTheBaseStageOnly)
{
    TTextureRecord* a = MakeTexture(*render, SolidImage(8, 8, 255, 0, 0, 128));
    TTextureRecord* b = MakeTexture(*render, SolidImage(8, 8, 0, 255, 0, 128));
    ASSERT_TRUE(a && b);
    Apply(0x181, a);
    rig.Fake().ClearRecords();
    // The flags are unchanged, so the one expected device bind is stage 0; the cull mode stands
    // for the states that must not be sent again.
    Apply(0x181, b);
    const std::vector<GfxRecord> binds = rig.Fake().Find(GfxCall::SetTexture);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].stage, 0u);
    EXPECT_EQ(rig.FakeDevice().BoundTexture(0), static_cast<TD3DTextureRecord*>(b)->surface);
    EXPECT_EQ(RenderStates(GfxRenderState::CullMode).size(), 0u);
    render->ReleaseTexture(a);
    render->ReleaseTexture(b);
}

TEST_F(D3DStateFake, DroppingTheTextureSwitchesTheBaseStageOff)
{
    TTextureRecord* a = MakeTexture(*render, SolidImage(8, 8, 255, 0, 0, 128));
    ASSERT_NE(a, nullptr);
    Apply(0x181, a);
    EXPECT_EQ(StageState(0, GfxStageState::ColourOp), gfx_Value(GfxTexOp::Modulate));
    // With the texture gone, both operations of the stage go to Disable. Leaving Modulate there
    // would keep a stage working without a texture.
    Apply(0x181, nullptr);
    EXPECT_EQ(rig.FakeDevice().BoundTexture(0), nullptr);
    EXPECT_EQ(StageState(0, GfxStageState::ColourOp), gfx_Value(GfxTexOp::Disable));
    EXPECT_EQ(StageState(0, GfxStageState::AlphaOp), gfx_Value(GfxTexOp::Disable));
    // And back: the stage samples and modulates again, alpha included.
    Apply(0x181, a);
    EXPECT_EQ(rig.FakeDevice().BoundTexture(0), static_cast<TD3DTextureRecord*>(a)->surface);
    EXPECT_EQ(StageState(0, GfxStageState::ColourOp), gfx_Value(GfxTexOp::Modulate));
    EXPECT_EQ(StageState(0, GfxStageState::AlphaOp), gfx_Value(GfxTexOp::Modulate));
    render->ReleaseTexture(a);
}

TEST_F(D3DStateFake, EnvironmentStageNeedsVertexNormals)
{
    TTextureRecord* env = MakeTexture(*render, SolidImage(8, 8, 0, 0, 255, 128));
    TTextureRecord* base = MakeTexture(*render, SolidImage(8, 8, 255, 255, 255, 128));
    ASSERT_TRUE(env && base);
    render->AddTextureRef(env->handle);  // the link's own reference, as a loader takes it
    // Links the environment texture to the base one. The link holds the reference taken above and
    // gives it up when the base is released, so env needs its own release at the end.
    static_cast<TD3DTextureRecord*>(base)->extension =
        D3D_NewTextureExtension(nullptr, static_cast<TD3DTextureRecord*>(env));

    const struct
    {
        const char* name;
        uint32_t vertexFormat;
        bool envStage;
    } cases[] = {{"no normals", VFMT_COLOUR | VFMT_UV, false}, {"normals", VFMT_NORMAL | VFMT_COLOUR | VFMT_UV, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this step the second case would apply the same flags and texture as the first
        // and be skipped as unchanged, and the new vertex format would go unnoticed.
        Apply(0x181, nullptr);
        render->SetVertexFormat(c.vertexFormat);
        Apply(0x181, base);
        // The caller asks for 0x181 in both cases. The renderer adds the environment bit itself
        // when the texture has a link and the vertices have normals.
        EXPECT_EQ((render->GetAppliedPair().flags & RSTATE_ENVMAP) != 0, c.envStage);
        if (c.envStage)
        {
            EXPECT_EQ(rig.FakeDevice().BoundTexture(1), static_cast<TD3DTextureRecord*>(env)->surface);
            EXPECT_EQ(StageState(1, GfxStageState::ColourOp), gfx_Value(GfxTexOp::Add));
            // Stage 1 reads the second coordinate set, which is why the batch layout must carry
            // one below. Stage 2 is disabled to end the chain of stages.
            EXPECT_EQ(StageState(1, GfxStageState::TexCoordIndex), 1u);
            EXPECT_EQ(StageState(2, GfxStageState::ColourOp), gfx_Value(GfxTexOp::Disable));
            EXPECT_EQ(render->GetBatchVertexFormat() & GFX_VERTEX_TEX2, uint32_t(GFX_VERTEX_TEX2));
        }
        else
        {
            EXPECT_EQ(rig.FakeDevice().BoundTexture(1), nullptr);
            EXPECT_EQ(render->GetBatchVertexFormat() & GFX_VERTEX_TEX2, 0u);
        }
    }
    Apply(0x181, nullptr);
    render->ReleaseTexture(base);  // gives the link's reference back
    render->ReleaseTexture(env);
}

TEST_F(D3DStateFake, BlendingCutOutAndAdditiveSwitches)
{
    struct Expect
    {
        GfxRenderState state;
        uint32_t value;
    };
    const struct
    {
        const char* name;
        // Both ends matter, since a state is sent on a change and can depend on where it came
        // from. Cut-out back to opaque, for instance, leaves the reference at 128, while blending
        // brings it to 1.
        uint32_t from, to;
        std::vector<Expect> expect;
    } cases[] = {
        {"blend on", 0x181, 0x191,
         {{GfxRenderState::AlphaBlendEnable, 1}, {GfxRenderState::SrcBlend, gfx_Value(GfxBlend::SrcAlpha)},
          {GfxRenderState::DestBlend, gfx_Value(GfxBlend::InvSrcAlpha)}, {GfxRenderState::AlphaRef, 1}}},
        {"blend to cut-out", 0x191, 0x381,
         {{GfxRenderState::AlphaBlendEnable, 0}, {GfxRenderState::SrcBlend, gfx_Value(GfxBlend::Zero)},
          {GfxRenderState::DestBlend, gfx_Value(GfxBlend::One)}, {GfxRenderState::AlphaRef, 128}}},
        {"cut-out back to blend", 0x381, 0x191,
         {{GfxRenderState::AlphaBlendEnable, 1}, {GfxRenderState::SrcBlend, gfx_Value(GfxBlend::SrcAlpha)},
          {GfxRenderState::DestBlend, gfx_Value(GfxBlend::InvSrcAlpha)}, {GfxRenderState::AlphaRef, 1}}},
        {"cut-out back to opaque", 0x381, 0x181,
         {{GfxRenderState::AlphaBlendEnable, 0}, {GfxRenderState::SrcBlend, gfx_Value(GfxBlend::One)},
          {GfxRenderState::DestBlend, gfx_Value(GfxBlend::Zero)}, {GfxRenderState::AlphaRef, 128}}},
        {"blend to additive", 0x191, 0x1B1,
         {{GfxRenderState::AlphaBlendEnable, 1}, {GfxRenderState::DestBlend, gfx_Value(GfxBlend::One)}}},
        {"additive on at once", 0x181, 0x1B1,
         {{GfxRenderState::AlphaBlendEnable, 1}, {GfxRenderState::DestBlend, gfx_Value(GfxBlend::One)}}},
        {"two-sided", 0x181, 0x185, {{GfxRenderState::CullMode, gfx_Value(GfxCull::None)}}},
        {"culled", 0x185, 0x181, {{GfxRenderState::CullMode, gfx_Value(GfxCull::Clockwise)}}},
        {"no depth test or write", 0x181, 0x001,
         {{GfxRenderState::ZFunc, gfx_Value(GfxCompare::Always)}, {GfxRenderState::ZWriteEnable, 0}}},
        {"specular", 0x181, 0x1C1, {{GfxRenderState::SpecularEnable, 1}}},
        {"fog", 0x181, 0x183, {{GfxRenderState::FogEnable, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Establishes the starting point, so the second call is a real transition and not a first
        // application.
        Apply(c.from);
        Apply(c.to);
        // Only the states named in the table are compared. A row lists what its transition has to
        // settle, not everything the device holds.
        for (const Expect& e : c.expect)
            EXPECT_EQ(DeviceState(e.state), e.value) << gfx_RenderStateName(e.state);
        EXPECT_EQ(render->GetAppliedPair().flags, c.to);
    }
}

TEST_F(D3DStateFake, OnlyChangedBitsReachTheDevice)
{
    Apply(0x191);
    rig.Fake().ClearRecords();
    // 0x191 and 0x195 differ in the bit 0x004 alone, so one call is expected although blending and
    // depth are set in both.
    Apply(0x195);  // two-sided only
    const std::vector<GfxRecord> states = rig.Fake().Find(GfxCall::SetRenderState);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].state, uint32_t(GfxRenderState::CullMode));
}

TEST_F(D3DStateFake, VertexLayoutFollowsTheAppliedState)
{
    TTextureRecord* tex = MakeTexture(*render, SolidImage(4, 4, 1, 2, 3, 128));
    ASSERT_NE(tex, nullptr);
    const struct
    {
        uint32_t renderFlags;
        uint32_t flags;
        bool textured;
        uint32_t code;
        // Sixteen bytes of screen position, 4 for each colour and 8 for a texture coordinate pair:
        // the row with both colours and a texture gives 16 + 4 + 4 + 8 = 32.
        uint32_t stride;
    } cases[] = {
        {0x24, 0x000, false, GFX_VERTEX_SCREEN, 16},
        {0x24, 0x001, false, GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE, 20},
        {0x24, 0x041, false, GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_SPECULAR, 24},
        {0x24, 0x003, false, GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE, 20},
        {0x08, 0x003, false, GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_SPECULAR, 24},
        {0x08, 0x043, true, GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_SPECULAR | GFX_VERTEX_TEX1, 32},
        {0x24, 0x001, true, GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_TEX1, 28},
        {0x24, 0x000, true, GFX_VERTEX_SCREEN | GFX_VERTEX_TEX1, 24},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " textured " << c.textured);
        // The setting is changed on a live renderer, so the layout has to be worked out when a
        // pair is applied.
        rig.Settings().renderFlags = c.renderFlags;
        Apply(c.flags ^ 0x100, nullptr);  // something else first, so the pair below is a change
        Apply(c.flags, c.textured ? tex : nullptr);
        EXPECT_EQ(render->GetBatchVertexFormat(), c.code);
        EXPECT_EQ(render->GetBatchVertexStride(), c.stride);
        // The stride the renderer keeps must agree with the one derived from the format code, or
        // the device would step through the vertices wrongly.
        EXPECT_EQ(gfx_VertexStride(c.code), c.stride);
    }
    Apply(0x181);
    render->ReleaseTexture(tex);
}

TEST_F(D3DStateFake, BatchIsDrawnBeforeItWouldReach600Indices)
{
    // A batch may hold 597 indices but not 600. From 198 triangles, 594 + 3 stays batched; from
    // 199, 597 + 3 would reach the limit, so the 597 are drawn first and the new triangle starts
    // the next batch.
    const struct
    {
        int before;             // triangles already batched
        size_t drawsAfterOne;   // draws made by one more triangle
        int indicesAfter;
    } cases[] = {
        {198, 0, 597},
        {199, 1, 3},
        {1, 0, 6},
    };
    // Opens the frame that the first pass closes. Each pass ends the previous frame, which draws
    // what is left and gives the case an empty batch.
    render->BeginFrame();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.before);
        render->EndFrame();
        render->BeginFrame();
        EmitTriangles(c.before);
        EXPECT_EQ(render->GetBatchIndexCount(), 3 * c.before);
        rig.Fake().ClearRecords();
        EmitTriangles(1);
        const std::vector<GfxRecord> draws = rig.Fake().Find(GfxCall::DrawIndexedPrimitive);
        ASSERT_EQ(draws.size(), c.drawsAfterOne);
        if (!draws.empty())
        {
            // Vertices are not shared between triangles, so both counts are 597 and the last
            // triangle begins with index 594.
            EXPECT_EQ(draws[0].count2, 597u);
            EXPECT_EQ(draws[0].count, 597u);
            EXPECT_EQ(draws[0].indices[594], 594u);
        }
        EXPECT_EQ(render->GetBatchIndexCount(), c.indicesAfter);
    }
    render->EndFrame();
}

TEST_F(D3DStateFake, LargePolygonsBecomeFansAndFitAnEmptyBatch)
{
    // The largest polygon the clipper may hand over. Its fan has two triangles fewer than it has
    // vertices: 126 for 128 vertices, which is the 378 indices named below.
    std::vector<TClipVertex> v(RENDER_MAX_CLIP_VERTICES);
    // These point into v, so v must keep its size while they are in use.
    std::vector<TClipVertex*> p(v.size());
    for (size_t i = 0; i < v.size(); ++i)
    {
        const float a = float(i) * 6.2831853f / float(v.size());
        v[i] = ClipVertex(0.5f * std::cos(a), 0.5f * std::sin(a), 0.5f, 1.0f);
        p[i] = &v[i];
    }
    render->BeginFrame();
    EmitTriangles(100);  // 300 indices; the fan's 378 would pass 600
    rig.Fake().ClearRecords();
    // 300 + 378 would be 678, so the batch is drawn first and the whole fan goes into the empty
    // one. A polygon is not split between two batches.
    render->EmitPolygon(p.data(), int32_t(p.size()), nullptr);
    EXPECT_EQ(rig.Fake().Count(GfxCall::DrawIndexedPrimitive), 1u);
    EXPECT_EQ(render->GetBatchIndexCount(), 3 * (RENDER_MAX_CLIP_VERTICES - 2));
    EXPECT_EQ(render->GetBatchVertexCount(), RENDER_MAX_CLIP_VERTICES);
    rig.Fake().ClearRecords();
    render->EndFrame();
    const std::vector<GfxRecord> draws = rig.Fake().Find(GfxCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    // Fan order: (0, i + 1, i + 2).
    EXPECT_EQ(draws[0].indices[0], 0u);
    EXPECT_EQ(draws[0].indices[1], 1u);
    EXPECT_EQ(draws[0].indices[2], 2u);
    EXPECT_EQ(draws[0].indices[3], 0u);
    // The second triangle is 0, 2, 3. With the first at 0, 1, 2, this tells a fan from a strip or
    // a plain list.
    EXPECT_EQ(draws[0].indices[5], 3u);
    EXPECT_EQ(draws[0].indices.back(), uint16_t(RENDER_MAX_CLIP_VERTICES - 1));
}

TEST_F(D3DStateFake, AVertexWithoutPositiveWDropsItsPolygon)
{
    // NaN compares false with everything, so a check written as w <= 0 would let it through; the
    // test has to be that w is greater than zero. Negative zero counts as zero.
    const float bad[] = {0.0f, -1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()};
    render->BeginFrame();
    EmitTriangles(2);
    for (float w : bad)
    {
        SCOPED_TRACE(w);
        // The bad vertex comes last, after two good ones. Whatever was written for those must not
        // stay behind, so both counts are checked for the six of the triangles before.
        TClipVertex v[3] = {ClipVertex(0, 0, 0.5f, 1), ClipVertex(1, 0, 0.5f, 1), ClipVertex(0, 1, 0.5f, w)};
        TClipVertex* p[3] = {&v[0], &v[1], &v[2]};
        render->EmitPolygon(p, 3, nullptr);
        EXPECT_EQ(render->GetBatchIndexCount(), 6);
        EXPECT_EQ(render->GetBatchVertexCount(), 6);
    }
    // Nothing of the dropped polygons reaches the device either.
    rig.Fake().ClearRecords();
    render->EndFrame();
    const std::vector<GfxRecord> draws = rig.Fake().Find(GfxCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 6u);
}

TEST_F(D3DStateFake, EmittedVerticesLandInPixelsWithMergedColours)
{
    // The mask keeps the vertex's colour and drops its alpha, then the constant is merged in:
    // 0xFF102030 & 0x00FFFFFF is 0x102030, and with 0x80000000 it becomes 0x80102030.
    render->SetConstantColour(0x80000000u);
    render->SetConstantColourMask(0x00FFFFFFu);
    render->BeginFrame();
    // With w = 2 the division shows: x becomes -1, y becomes 1 and z becomes 0.5. The fourth float
    // of the finished vertex is 1 / w, also 0.5.
    TClipVertex v[3] = {ClipVertex(-2.0f, 2.0f, 1.0f, 2.0f, 0xFF102030u), ClipVertex(2.0f, 2.0f, 1.0f, 2.0f),
                        ClipVertex(0.0f, -2.0f, 1.0f, 2.0f)};
    TClipVertex* p[3] = {&v[0], &v[1], &v[2]};
    render->EmitPolygon(p, 3, nullptr);
    rig.Fake().ClearRecords();
    render->EndFrame();
    const std::vector<GfxRecord> draws = rig.Fake().Find(GfxCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), 3u * 20u);
    float f[4];
    uint32_t colour;
    // The device receives plain bytes: four floats, then the colour at offset 16. They are copied
    // out because the vector does not hold typed vertices.
    std::memcpy(f, draws[0].vertices.data(), 16);
    std::memcpy(&colour, draws[0].vertices.data() + 16, 4);
    // x = -2 / 2 on a 64 x 48 viewport is the left edge, y = 2 / 2 the top.
    EXPECT_NEAR(f[0], 0.0f, 1e-3f);
    EXPECT_NEAR(f[1], 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(f[2], 0.5f);
    EXPECT_FLOAT_EQ(f[3], 0.5f);
    EXPECT_EQ(colour, 0x80102030u);
}

TEST_F(D3DStateFake, VertexFogFactorsRideInTheSpecularAlpha)
{
    // The render flags are changed between dropping the renderer and asking for it again, so the
    // one used here starts with them. The fixture's pointer has to be fetched anew after the drop.
    rig.DropRender();
    rig.Settings().renderFlags = 0x8;
    render = &rig.Render();
    render->SetFogRange(100.0f, 200.0f);
    const struct
    {
        float w;
        uint32_t factor;
    } cases[] = {{50.0f, 0xFF000000u}, {100.0f, 0xFF000000u}, {150.0f, 128u << 24}, {199.0f, 3u << 24},
                 {200.0f, 0u},         {300.0f, 0u}};
    for (const auto& c : cases)
        EXPECT_EQ(render->D3D_FogFactor(c.w), c.factor) << c.w;

    // Lit specular keeps its colour and gives its alpha byte to the fog.
    Apply(RSTATE_VERTEXCOLOUR | RSTATE_SPECULAR | RSTATE_FOG);
    render->BeginFrame();
    TClipVertex v[3] = {ClipVertex(0, 0, 1, 150), ClipVertex(1, 0, 1, 150), ClipVertex(0, 1, 1, 150)};
    for (TClipVertex& x : v)
        x.specular = 0xFF123456u;
    TClipVertex* p[3] = {&v[0], &v[1], &v[2]};
    render->EmitPolygon(p, 3, nullptr);
    rig.Fake().ClearRecords();
    render->EndFrame();
    const std::vector<GfxRecord> draws = rig.Fake().Find(GfxCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    // Fixes the layout before the bytes are read: the specular colour sits at 20 only when 16
    // bytes of position and 4 of diffuse come before it.
    ASSERT_EQ(draws[0].value, uint32_t(GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_SPECULAR));
    uint32_t specular;
    std::memcpy(&specular, draws[0].vertices.data() + 20, 4);
    EXPECT_EQ(specular, 0x80123456u);
}

TEST_F(D3DStateFake, DrawRect2DMustLieInsideTheViewport)
{
    // The viewport reaches from 4 to 44 across and from 4 to 34 down. Touching the edge is
    // allowed, but 4 + 41 = 45 and 10 + 25 = 35 pass it, and such rectangles are refused whole,
    // not clipped.
    render->SetViewport(4, 4, 40, 30);
    const struct
    {
        float x, y, w, h;
        bool drawn;
    } cases[] = {
        {4, 4, 40, 30, true}, {4, 4, 41, 30, false}, {3, 4, 10, 10, false}, {10, 10, 10, 25, false}, {10, 10, 5, 5, true},
    };
    const uint32_t colours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    render->BeginFrame();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        // Drawing the rectangle may need other device state, but what the caller requested has to
        // read the same afterwards, drawn or not.
        const TRenderStatePair before = render->GetRequestedPair();
        rig.Fake().ClearRecords();
        EXPECT_EQ(render->DrawRect2DChecked(c.x, c.y, c.w, c.h, colours), c.drawn);
        const std::vector<GfxRecord> draws = rig.Fake().Find(GfxCall::DrawPrimitive);
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
        EXPECT_EQ(render->GetRequestedPair().flags, before.flags);
        if (!c.drawn)
            continue;
        EXPECT_EQ(draws[0].state, uint32_t(GfxPrimitive::TriangleFan));
        ASSERT_EQ(draws[0].vertices.size(), 4u * 20u);
        float corner[4];
        uint32_t colour;
        // Looks at the third of the four vertices. The corners run top left, bottom left, bottom
        // right, top right, so this one has both the width and the height added and takes
        // colours[2].
        std::memcpy(corner, draws[0].vertices.data() + 2 * 20, 16);
        std::memcpy(&colour, draws[0].vertices.data() + 2 * 20 + 16, 4);
        EXPECT_EQ(corner[0], c.x + c.w);
        EXPECT_EQ(corner[1], c.y + c.h);
        EXPECT_FLOAT_EQ(corner[2], 0.1f);
        EXPECT_EQ(corner[3], 1.0f);
        EXPECT_EQ(colour, colours[2]);
    }
    render->EndFrame();
}

TEST_F(D3DStateFake, ImmediateDrawsComeAfterWhatIsBatched)
{
    render->BeginFrame();
    // These triangles are still waiting in the batch. The immediate draws must send them first, or
    // things emitted earlier would be painted over things drawn later.
    EmitTriangles(2);
    rig.Fake().ClearRecords();
    const uint32_t colours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    render->DrawRect2D(1, 1, 4, 4, colours);
    render->FillViewport(colours);
    std::vector<GfxCall> order;
    // Reduces the record to its draw calls, because the state calls between them do not matter for
    // the order.
    for (const GfxRecord& r : rig.Fake().Records())
        if (r.call == GfxCall::DrawIndexedPrimitive || r.call == GfxCall::DrawPrimitive)
            order.push_back(r.call);
    const std::vector<GfxCall> expected = {GfxCall::DrawIndexedPrimitive, GfxCall::DrawPrimitive,
                                           GfxCall::DrawPrimitive};
    EXPECT_EQ(order, expected);
    render->EndFrame();
}

TEST_F(D3DStateFake, FillViewportDrawsTheGradientOverTheViewport)
{
    render->SetViewport(10, 5, 30, 20);
    // The small values only number the corners, so the check below shows which colour went to
    // which vertex.
    const uint32_t colours[4] = {1, 2, 3, 4};
    render->BeginFrame();
    rig.Fake().ClearRecords();
    const TRenderStatePair before = render->GetRequestedPair();
    render->FillViewport(colours);
    render->EndFrame();
    const std::vector<GfxRecord> draws = rig.Fake().Find(GfxCall::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].value, uint32_t(GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE));
    ASSERT_EQ(draws[0].vertices.size(), 80u);
    // The right and bottom edges stop 0.01 short of the viewport's end: 10 + 30 - 0.01 = 39.99 and
    // 5 + 20 - 0.01 = 24.99.
    const float expected[4][2] = {{10, 5}, {10, 24.99f}, {39.99f, 24.99f}, {39.99f, 5}};
    for (int i = 0; i < 4; ++i)
    {
        float f[4];
        uint32_t c;
        std::memcpy(f, draws[0].vertices.data() + i * 20, 16);
        std::memcpy(&c, draws[0].vertices.data() + i * 20 + 16, 4);
        EXPECT_NEAR(f[0], expected[i][0], 1e-4f) << i;
        EXPECT_NEAR(f[1], expected[i][1], 1e-4f) << i;
        EXPECT_EQ(f[2], 0.5f);
        EXPECT_EQ(f[3], 2.0f);
        EXPECT_EQ(c, colours[i]);
    }
    // The fill leaves blending on in the device while the requested pair is untouched, so the
    // device state and the request may differ at this point.
    EXPECT_EQ(DeviceState(GfxRenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(render->GetRequestedPair().flags, before.flags);
}

TEST_F(D3DStateFake, StageSamplersAreCachedAndSentWhenTheyChange)
{
    rig.Settings().minFilter = 2;
    rig.Settings().magFilter = 2;
    rig.Settings().mipFilter = 2;
    rig.Settings().bFilterTransparency = 1;
    TTextureRecord* a = MakeTexture(*render, SolidImage(8, 8, 9, 9, 9, 128));
    TTextureRecord* b = MakeTexture(*render, SolidImage(8, 8, 7, 7, 7, 128));
    ASSERT_TRUE(a && b);
    // Changed before the first bind, because the sampler values are taken from the record when a
    // texture is bound.
    static_cast<TD3DTextureRecord*>(a)->wrapU = false;
    static_cast<TD3DTextureRecord*>(a)->mipMapped = false;
    render->SetStageTexture(1, a->handle);
    EXPECT_EQ(StageState(1, GfxStageState::MinFilter), gfx_Value(GfxFilter::Linear));
    EXPECT_EQ(StageState(1, GfxStageState::MagFilter), gfx_Value(GfxFilter::Linear));
    EXPECT_EQ(StageState(1, GfxStageState::MipFilter), gfx_Value(GfxFilter::Point));  // not mip-mapped
    EXPECT_EQ(StageState(1, GfxStageState::AddressU), gfx_Value(GfxAddress::Clamp));
    EXPECT_EQ(StageState(1, GfxStageState::AddressV), gfx_Value(GfxAddress::Wrap));

    rig.Fake().ClearRecords();
    // The values for this stage are already cached, so binding the same texture again sends no
    // sampler state.
    render->SetStageTexture(1, a->handle);
    EXPECT_EQ(rig.Fake().Count(GfxCall::SetStageState), 0u);

    rig.Fake().ClearRecords();
    // The textures differ only in mip-mapping and wrapping across; the other entries match the
    // cache and are not repeated.
    render->SetStageTexture(1, b->handle);  // mip-mapped and wrapping: two entries change
    EXPECT_EQ(rig.Fake().Count(GfxCall::SetStageState), 2u);
    EXPECT_EQ(StageState(1, GfxStageState::MipFilter), gfx_Value(GfxFilter::Linear));
    EXPECT_EQ(StageState(1, GfxStageState::AddressU), gfx_Value(GfxAddress::Wrap));

    // Stages the device does not have are refused.
    rig.Fake().ClearRecords();
    // Stages count from 0, so the number of units is the first index out of range. Both calls must
    // stop before the device, since the index would also fall outside the cached values.
    render->SetStageTexture(int32_t(rig.Device().GetCaps()->textureUnits), a->handle);
    render->SetStageTexture(-1, a->handle);
    EXPECT_EQ(rig.Fake().Count(GfxCall::SetTexture), 0u);
    render->SetStageTexture(1, 0);
    render->ReleaseTexture(a);
    render->ReleaseTexture(b);
}

TEST_F(D3DStateFake, AKindChangeWithoutFilteredTransparencyPointFilters)
{
    rig.Settings().minFilter = 2;
    rig.Settings().magFilter = 2;
    rig.Settings().mipFilter = 2;
    // With this off, the bind that changes the texture's kind uses point filtering, although the
    // settings ask for linear.
    rig.Settings().bFilterTransparency = 0;
    TTextureRecord* opaque = MakeTexture(*render, SolidImage(8, 8, 9, 9, 9, 128));
    TTextureRecord* keyed = MakeTexture(*render, SolidImage(8, 8, 9, 9, 9, 128), TMipLevelList::CLASS_TRANSLUCENT);
    ASSERT_TRUE(opaque && keyed);
    render->SetStageTexture(0, opaque->handle);
    render->SetStageTexture(0, keyed->handle);
    EXPECT_EQ(StageState(0, GfxStageState::MinFilter), gfx_Value(GfxFilter::Point));
    EXPECT_EQ(StageState(0, GfxStageState::MagFilter), gfx_Value(GfxFilter::Point));
    render->SetStageTexture(0, keyed->handle);  // same kind again: the settings' filters
    EXPECT_EQ(StageState(0, GfxStageState::MinFilter), gfx_Value(GfxFilter::Linear));
    // Handle 0 unbinds the stage and also forgets the last kind, so the next bind is judged as a
    // change again.
    render->SetStageTexture(0, 0);
    EXPECT_EQ(render->GetLastBoundKind(), 0);
    render->ReleaseTexture(opaque);
    render->ReleaseTexture(keyed);
}

TEST_F(D3DStateFake, BindingAStageTextureDrawsTheBatchFirst)
{
    TTextureRecord* a = MakeTexture(*render, SolidImage(8, 8, 9, 9, 9, 128));
    ASSERT_NE(a, nullptr);
    render->BeginFrame();
    EmitTriangles(1);
    rig.Fake().ClearRecords();
    // The waiting triangle belongs to the old binding. Drawing it after the new texture is set
    // would texture it wrongly, so the draw has to be the first call recorded.
    render->SetStageTexture(0, a->handle);
    ASSERT_FALSE(rig.Fake().Records().empty());
    EXPECT_EQ(rig.Fake().Records().front().call, GfxCall::DrawIndexedPrimitive);
    EXPECT_EQ(render->GetBatchIndexCount(), 0);
    render->EndFrame();
    render->SetStageTexture(0, 0);
    render->ReleaseTexture(a);
}

TEST(D3DStateSingleStage, OneStageCarriesTextureAndVertexColour)
{
    // Limits the device to one texture at a time, which puts the renderer on its single-stage
    // path, where one operation has to cover both texture and vertex colour.
    D3DRig rig(true, 64, 48, [](GfxFakeConfig& c) { c.drivers[0].devices[0].desc.caps.maxSimultaneousTextures = 1; });
    ASSERT_TRUE(rig.IsLive());
    TD3DRender& render = rig.Render();
    ASSERT_FALSE(render.IsMultiStage());
    TTextureRecord* tex = MakeTexture(render, SolidImage(8, 8, 9, 9, 9, 128));
    ASSERT_NE(tex, nullptr);
    const struct
    {
        uint32_t flags;
        bool textured;
        GfxTexOp op;
    } cases[] = {
        {0x181, true, GfxTexOp::Modulate},
        {0x181, false, GfxTexOp::SelectArg2},
        {0x180, true, GfxTexOp::SelectArg1},
        {0x180, false, GfxTexOp::SelectArg1},
    };
    for (const auto& c : cases)
    {
        const TRenderStatePair pair{c.flags, c.textured ? tex : nullptr};
        render.ApplyState(&pair);
        EXPECT_EQ(rig.FakeDevice().StageState(0, GfxStageState::ColourOp), gfx_Value(c.op)) << c.flags << c.textured;
        EXPECT_EQ(rig.FakeDevice().StageState(0, GfxStageState::AlphaOp), gfx_Value(c.op));
        EXPECT_EQ(rig.FakeDevice().BoundTexture(0), c.textured ? static_cast<TD3DTextureRecord*>(tex)->surface : nullptr);
    }
    const TRenderStatePair plain{0x181, nullptr};
    render.ApplyState(&plain);
    render.ReleaseTexture(tex);
}

// --- on the OpenGL backend -----------------------------------------------------------------------

void ExpectColourNear(uint32_t actual, uint32_t expected, int tolerance)
{
    // Compares channel by channel, since a difference of one in red would look huge in the packed
    // number. The loop ends at bit 16, so alpha is ignored.
    for (int shift = 0; shift <= 16; shift += 8)
        EXPECT_NEAR(int((actual >> shift) & 0xFF), int((expected >> shift) & 0xFF), tolerance)
            << std::hex << actual << " vs " << expected;
}

// Corner attributes as DrawRect2D reads them: the colour when the state has vertex colour, then
// u, v when a texture is set.
void Rect(TD3DRender& render, float x, float y, float w, float h, uint32_t colour)
{
    // The layout follows the requested state, so SetState and SetTexture have to come before this
    // call. A mismatch would make DrawRect2D read the attributes at the wrong offsets.
    const bool withColour = (render.GetState() & RSTATE_VERTEXCOLOUR) != 0;
    const bool withUV = render.GetTexture() != nullptr;
    // Corners in drawing order: top left, bottom left, bottom right, top right, with v growing
    // downwards.
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    std::vector<uint8_t> attributes;
    for (int i = 0; i < 4; ++i)
    {
        auto put = [&](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            attributes.insert(attributes.end(), b, b + n);
        };
        // The attributes are packed without gaps, colour first: 12 bytes per corner with both, 8
        // or 4 with one, and a null pointer when there is neither.
        if (withColour)
            put(&colour, 4);
        if (withUV)
            put(uv[i], 8);
    }
    render.DrawRect2D(x, y, w, h, attributes.empty() ? nullptr : attributes.data());
}

class D3DStateGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.IsLive()) << "no OpenGL context on the offscreen driver";
        render = &rig.Render();
        // The frame is left open with a black picture. Each test ends it before reading pixels and
        // closes it before returning.
        render->BeginFrame();
        render->SetClearValues(0xFF000000u, 1.0f, 0);
        render->Clear(3);
    }
    D3DRig rig{false, 64, 48};
    TD3DRender* render = nullptr;
};

TEST_F(D3DStateGL, ATexturedQuadShowsItsTexels)
{
    // 4 x 4: a red centre of 2 x 2 in a blue border.
    TImage image = SolidImage(4, 4, 0, 0, 255, 128);
    uint8_t* px = image.m_Pixels.Lock();
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x)
        {
            // Takes the texel from blue to red by swapping the two full channels; green stays 0
            // and alpha keeps its 128.
            px[4 * (y * 4 + x) + 0] = 255;
            px[4 * (y * 4 + x) + 2] = 0;
        }
    image.m_Pixels.Unlock();
    TTextureRecord* tex = MakeTexture(*render, image);
    ASSERT_NE(tex, nullptr);
    const struct
    {
        const char* name;
        uint32_t state;
        uint32_t vertexColour;
        uint32_t centre, corner;
    } cases[] = {
        {"texture alone", 0x100, 0xFF00FF00u, 0xFF0000u, 0x0000FFu},
        {"modulated by white", 0x101, 0xFFFFFFFFu, 0xFF0000u, 0x0000FFu},
        {"modulated by grey", 0x101, 0xFF808080u, 0x800000u, 0x000080u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        render->Clear(2);
        render->SetState(c.state);
        render->SetTexture(tex);
        // Each texel covers 8 x 8 pixels. (32, 24) is the middle of the quad, where the four red
        // texels meet, and (17, 9) is in the blue corner, so both keep their colour even when
        // filtered.
        Rect(*render, 16, 8, 32, 32, c.vertexColour);
        // Reading back needs the batch drawn, so the frame ends first; BeginFrame at the bottom
        // opens one for the next case.
        render->EndFrame();
        ExpectColourNear(PixelAt(*render, 32, 24), c.centre, 4);
        ExpectColourNear(PixelAt(*render, 17, 9), c.corner, 4);
        EXPECT_EQ(PixelAt(*render, 8, 8), 0u);
        render->BeginFrame();
    }
    render->SetTexture(nullptr);
    render->EndFrame();
    render->ReleaseTexture(tex);
}

TEST_F(D3DStateGL, BlendingMixesWithWhatIsThere)
{
    const struct
    {
        const char* name;
        uint32_t state;
        uint32_t colour;
        uint32_t expected;
    } cases[] = {
        {"half alpha", 0x111, 0x8000FF00u, 0x7F8000u},
        {"additive", 0x131, 0x8000FF00u, 0xFF8000u},
        {"opaque", 0x101, 0x8000FF00u, 0x00FF00u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        render->Clear(2);
        // Lays down opaque red first. The blended result depends on it, so it is drawn anew for
        // each case, before the state under test is set.
        render->SetState(0x101);
        render->SetTexture(nullptr);
        Rect(*render, 8, 8, 40, 30, 0xFFFF0000u);
        render->SetState(c.state);
        Rect(*render, 8, 8, 40, 30, c.colour);
        render->EndFrame();
        ExpectColourNear(PixelAt(*render, 20, 20), c.expected, 3);
        render->BeginFrame();
    }
    render->EndFrame();
}

TEST_F(D3DStateGL, TheAlphaTestCutsOutLowAlphaTexels)
{
    // Left half transparent (alpha 0), right half opaque white.
    TImage image = SolidImage(4, 4, 255, 255, 255, 128);
    uint8_t* px = image.m_Pixels.Lock();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            px[4 * (y * 4 + x) + 3] = 0;
    image.m_Pixels.Unlock();
    rig.Settings().minFilter = 1;
    rig.Settings().magFilter = 1;
    TTextureRecord* tex = MakeTexture(*render, image, TMipLevelList::CLASS_TRANSLUCENT);
    ASSERT_NE(tex, nullptr);
    render->SetState(0x101);
    render->SetTexture(nullptr);
    Rect(*render, 0, 0, 64, 48, 0xFF0000FFu);
    render->SetState(0x301);  // cut-out: no blending, alpha reference 128
    render->SetTexture(tex);
    // White vertices leave the texel's colour and alpha as they are under modulation, so the alpha
    // test sees the texture's own values.
    Rect(*render, 16, 8, 32, 32, 0xFFFFFFFFu);
    render->EndFrame();
    // (20, 24) falls in the first texel column, alpha 0, and is rejected, so the blue stays. (44,
    // 24) falls in the last; it passes and is written as full white, since nothing is blended.
    EXPECT_EQ(PixelAt(*render, 20, 24), 0x0000FFu);
    EXPECT_EQ(PixelAt(*render, 44, 24), 0xFFFFFFu);
    render->SetTexture(nullptr);
    render->ReleaseTexture(tex);
}
}  // namespace
