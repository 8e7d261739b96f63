// The hardware renderer's object: device set-up, fog, matrices, clearing, frames and the bounded
// recovery from failed device calls, on the recording backend; clears, depth order and fog on the
// headless OpenGL context.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "D3DTestUtil.h"
#include "library/foundation/dbg.h"
#include "library/render/d3d/TD3DRender.h"

using d3dtest::D3DRig;
using d3dtest::FloatOf;
using d3dtest::PixelAt;

namespace
{
// Runs the renderer against two backends. The recording one stores device calls and can be told to
// fail them, so those tests compare render states, transforms and call counts. The OpenGL one
// draws for real, so those tests read pixels back. A rig owns the settings, the device and the
// renderer, which is built when Render() is first called, so render flags and failures meant for
// construction must be set before that. Failures are armed with FailNext and stay armed until used
// up or cleared, and call counts run from the last ClearRecords.
class D3DRenderFake : public ::testing::Test
{
protected:
    // An ASSERT that fails in SetUp makes the framework skip the test body, so the tests can use
    // the rig's device without checking it again.
    void SetUp() override { ASSERT_TRUE(rig.IsLive()); }
    // The framework builds a new fixture for each test, so device states, records and armed
    // failures do not pass from one test to the next.
    D3DRig rig{true};
};

TEST_F(D3DRenderFake, ConstructionLeavesTheDeviceInTheStartingState)
{
    TD3DRender& render = rig.Render();
    GfxFakeDevice& dev = rig.FakeDevice();
    struct Expect
    {
        GfxRenderState state;
        uint32_t value;
    };
    // Blending is off, but its factors are still set to One and Zero, which would write the source
    // colour unchanged. The alpha test with GreaterEqual and a reference of 1 rejects only pixels
    // whose alpha is 0.
    const Expect table[] = {
        {GfxRenderState::ZEnable, 1},
        {GfxRenderState::ZWriteEnable, 1},
        {GfxRenderState::ZFunc, gfx_Value(GfxCompare::LessEqual)},
        {GfxRenderState::CullMode, gfx_Value(GfxCull::None)},
        {GfxRenderState::AlphaBlendEnable, 0},
        {GfxRenderState::SrcBlend, gfx_Value(GfxBlend::One)},
        {GfxRenderState::DestBlend, gfx_Value(GfxBlend::Zero)},
        {GfxRenderState::AlphaTestEnable, 1},
        {GfxRenderState::AlphaFunc, gfx_Value(GfxCompare::GreaterEqual)},
        {GfxRenderState::AlphaRef, 1},
        {GfxRenderState::ColourKeyEnable, 0},
        {GfxRenderState::Lighting, 0},
        {GfxRenderState::SpecularEnable, 0},
        {GfxRenderState::FogColour, 0xFF000000u},
    };
    for (const Expect& e : table)
        EXPECT_EQ(dev.RenderState(e.state), e.value) << gfx_RenderStateName(e.state);
    // Every stage passes the incoming colour on, with nothing bound.
    for (uint32_t s = 0; s < rig.Device().GetCaps()->textureUnits; ++s)
    {
        EXPECT_EQ(dev.StageState(s, GfxStageState::ColourOp), gfx_Value(GfxTexOp::SelectArg2)) << s;
        EXPECT_EQ(dev.StageState(s, GfxStageState::AlphaOp), gfx_Value(GfxTexOp::SelectArg2)) << s;
        EXPECT_EQ(dev.BoundTexture(s), nullptr) << s;
    }
    EXPECT_EQ(render.GetAppliedPair().flags, RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    EXPECT_EQ(render.GetBatchVertexFormat(), GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE);
    // A screen vertex holds four floats, x, y, z and the reciprocal of w, 16 bytes in all, and the
    // packed diffuse colour adds 4.
    EXPECT_EQ(render.GetBatchVertexStride(), 20u);
    const GfxViewport& vp = dev.Viewport();
    // The viewport takes the size of the rig's back buffer, 64 by 48, while the display width
    // checked below comes from the desktop mode. The two must not be confused.
    EXPECT_EQ(vp.width, 64);
    EXPECT_EQ(vp.height, 48);
    EXPECT_EQ(render.GetDisplayWidth(), 1024);  // the display mode of the fake desktop
}

struct FogCase
{
    const char* name;
    uint32_t renderFlags;
    float start, end;
    float fogStart, fogEnd;  // what reaches the device
    float scale;
};

// Sets one range under several render flags and checks both what the device receives and what the
// renderer reports. Where fog runs on w, the device values are the distances less the near
// distance of 0.2, so 100 becomes 99.8. In the depth case 0.5005 equals (200 - 100) / (200 - 0.2)
// and the end is 0, so the start is the larger number there.
TEST_F(D3DRenderFake, FogRangeReachesTheDeviceInTheUnitsOfTheFogMode)
{
    // The scale is 255 divided by the length of the range for vertex fog: 255 / (200 - 100) =
    // 2.55, and 255 / (60 - 50) = 25.5. With pixel fog it stays 1.
    const FogCase cases[] = {
        {"vertex", 0x8, 100.0f, 200.0f, 99.8f, 199.8f, 2.55f},
        {"pixel from depth", 0x4, 100.0f, 200.0f, 0.5005f, 0.0f, 1.0f},
        {"pixel from w", 0x24, 100.0f, 200.0f, 99.8f, 199.8f, 1.0f},
        {"pixel from w, near range", 0x24, 10.0f, 20.0f, 9.8f, 19.8f, 1.0f},
        {"vertex, short range", 0x8, 50.0f, 60.0f, 49.8f, 59.8f, 25.5f},
    };
    for (const FogCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The flags take effect when the renderer is built, so the old one is dropped first, then
        // the flags change, and Render() builds a new one that sees them.
        rig.DropRender();
        rig.Settings().renderFlags = c.renderFlags;
        TD3DRender& render = rig.Render();
        render.SetFogRange(c.start, c.end);
        GfxFakeDevice& dev = rig.FakeDevice();
        EXPECT_NEAR(FloatOf(dev.RenderState(GfxRenderState::FogStart)), c.fogStart, 1e-4f);
        EXPECT_NEAR(FloatOf(dev.RenderState(GfxRenderState::FogEnd)), c.fogEnd, 1e-4f);
        EXPECT_NEAR(render.GetFogScale(), c.scale, 1e-5f);
        float start = 0, end = 0;
        // The getter answers the distances as the caller gave them, not the converted values sent
        // to the device, hence the exact comparison.
        render.GetFogRange(&start, &end);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        // Both out pointers may be null; the call only has to return without writing through them.
        render.GetFogRange(nullptr, nullptr);
    }
}

TEST_F(D3DRenderFake, FogModeFollowsSettingsAndDeviceFog)
{
    struct ModeCase
    {
        uint32_t flags;
        GfxFogMode table, vertex;
        uint32_t fromW;
    };
    // Bit 0x4 asks for pixel fog, which uses the table mode, and bit 0x8 for vertex fog. Bit 0x20
    // beside 0x4 makes the table run on w instead of depth. The last column matters only in the
    // rows with 0x4, since the check below is skipped for the others.
    const ModeCase cases[] = {
        {0x24, GfxFogMode::Linear, GfxFogMode::None, 1},
        {0x4, GfxFogMode::Linear, GfxFogMode::None, 0},
        {0x8, GfxFogMode::None, GfxFogMode::Linear, 1},
        {0x0, GfxFogMode::None, GfxFogMode::None, 1},
    };
    for (const ModeCase& c : cases)
    {
        SCOPED_TRACE(c.flags);
        rig.DropRender();
        rig.Settings().renderFlags = c.flags;
        rig.Render();
        GfxFakeDevice& dev = rig.FakeDevice();
        EXPECT_EQ(dev.RenderState(GfxRenderState::FogTableMode), gfx_Value(c.table));
        EXPECT_EQ(dev.RenderState(GfxRenderState::FogVertexMode), gfx_Value(c.vertex));
        if (c.flags & 0x4)
        {
            EXPECT_EQ(dev.RenderState(GfxRenderState::FogTableFromW), c.fromW);
        }
    }
}

TEST(D3DRenderFog, PixelFogIsDroppedWhenTheDeviceHasNoTableFog)
{
    // The callback edits the capabilities before the device exists, so the renderer finds a device
    // without table fog from the start.
    D3DRig rig(true, 64, 48, [](GfxFakeConfig& c) {
        GfxDeviceCaps& caps = c.drivers[0].devices[0].desc.caps;
        caps.fogTable = false;
        caps.fogW = false;
    });
    ASSERT_TRUE(rig.IsLive());
    rig.Settings().renderFlags = 0x24 | 0x8;
    rig.Render();
    // Building the renderer writes back into the settings: the bits 0x4, 0x20 and 0x40 are gone,
    // while vertex fog, also asked for through 0x8, is still in force.
    EXPECT_EQ(rig.Settings().renderFlags & 0x64u, 0u);
    EXPECT_EQ(rig.FakeDevice().RenderState(GfxRenderState::FogVertexMode), gfx_Value(GfxFogMode::Linear));
}

TEST_F(D3DRenderFake, FogColourIsPackedWithTruncatedChannels)
{
    TD3DRender& render = rig.Render();
    const struct
    {
        float r, g, b;
        uint32_t packed;
    } cases[] = {
        {1.0f, 0.5f, 0.0f, 0xFFFF7F00u},
        {0.0f, 0.0f, 1.0f, 0xFF0000FFu},
        {0.999f, 0.003f, 0.5f, 0xFFFE007Fu},
        {2.0f, -1.0f, 0.25f, 0xFFFF003Fu},  // held to 0..1, no spill into the next channel
    };
    for (const auto& c : cases)
    {
        render.SetFogColour(c.r, c.g, c.b);
        EXPECT_EQ(render.GetFogColour(), c.packed);
    }
}

// The device camera looks along the opposite z direction from the renderer's. The view matrix
// therefore has its z column negated, and the projection has its z row negated in turn, so the two
// signs cancel and clip coordinates come out as the renderer's own projection would give them. The
// world matrix is passed on without a change of sign.
TEST_F(D3DRenderFake, MatricesReachTheDeviceTurnedToItsCamera)
{
    TD3DRender& render = rig.Render();
    Mat34 view{};
    view.rot.m[0][0] = view.rot.m[1][1] = view.rot.m[2][2] = 1.0f;
    view.pos = Vec3{0.0f, 0.0f, -5.0f};
    render.SetViewMatrix(view);
    Mat34 world{};
    world.rot.m[0][1] = 1.0f;
    world.rot.m[1][0] = -1.0f;
    world.rot.m[2][2] = 1.0f;
    world.pos = Vec3{1.0f, 2.0f, 3.0f};
    render.SetWorldMatrix(world);
    render.FlushMatrices();
    EXPECT_FALSE(render.AreMatricesDirty());

    const GfxMatrix& v = rig.FakeDevice().Transform(GfxTransform::View);
    EXPECT_EQ(v.m[0][2], 0.0f);
    EXPECT_EQ(v.m[1][2], 0.0f);
    EXPECT_EQ(v.m[2][2], -1.0f);
    // Translation sits in the fourth row, since the device multiplies row vectors. The view's z of
    // -5 arrives as 5 because it lies in the negated column.
    EXPECT_EQ(v.m[3][2], 5.0f);
    EXPECT_EQ(v.m[3][3], 1.0f);
    EXPECT_EQ(v.m[0][3], 0.0f);

    const GfxMatrix& w = rig.FakeDevice().Transform(GfxTransform::World);
    EXPECT_EQ(w.m[0][1], 1.0f);
    EXPECT_EQ(w.m[1][0], -1.0f);
    EXPECT_EQ(w.m[3][0], 1.0f);
    EXPECT_EQ(w.m[3][2], 3.0f);
    EXPECT_EQ(w.m[2][3], 0.0f);

    const GfxMatrix& p = rig.FakeDevice().Transform(GfxTransform::Projection);
    const Mat44& used = render.GetProjectionInUse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const bool turned = r == 2 && (c == 2 || c == 3);
            EXPECT_EQ(p.m[r][c], turned ? -used.At(r, c) : used.At(r, c)) << r << "," << c;
        }

    // Nothing dirty: nothing sent again.
    rig.Fake().ClearRecords();
    // The first flush cleared the dirty flag, so this one must return without a SetTransform.
    render.FlushMatrices();
    EXPECT_EQ(rig.Fake().Count(GfxCall::SetTransform), 0u);
}

// The renderer's clear bits are in a different order from the device's: 1 is depth, 2 is colour
// and 4 is stencil. The rectangle must accompany the call, because a clear without one would not
// be held to the 20 by 10 viewport.
TEST_F(D3DRenderFake, ClearMapsFlagsAndStaysInsideTheViewport)
{
    TD3DRender& render = rig.Render();
    render.SetViewport(8, 4, 20, 10);
    render.SetClearValues(0xFF112233u, 0.5f, 7);
    const struct
    {
        uint32_t flags, mapped;
    } cases[] = {
        {1, GFX_CLEAR_DEPTH},
        {2, GFX_CLEAR_TARGET},
        {4, GFX_CLEAR_STENCIL},
        {7, GFX_CLEAR_DEPTH | GFX_CLEAR_TARGET | GFX_CLEAR_STENCIL},
    };
    for (const auto& c : cases)
    {
        rig.Fake().ClearRecords();
        render.Clear(c.flags);
        const std::vector<GfxRecord> clears = rig.Fake().Find(GfxCall::Clear);
        ASSERT_EQ(clears.size(), 1u);
        // A clear record keeps the mapped flags in state, the colour in value and the stencil
        // value in count.
        EXPECT_EQ(clears[0].state, c.mapped);
        ASSERT_TRUE(clears[0].hasRect);
        EXPECT_EQ(clears[0].rect.x, 8);
        EXPECT_EQ(clears[0].rect.y, 4);
        EXPECT_EQ(clears[0].rect.width, 20);
        EXPECT_EQ(clears[0].rect.height, 10);
        EXPECT_EQ(clears[0].value, 0xFF112233u);
        EXPECT_EQ(clears[0].z, 0.5f);
        EXPECT_EQ(clears[0].count, 7u);
    }
}

TEST_F(D3DRenderFake, InitializeResetsTheViewWithoutResendingDeviceStates)
{
    TD3DRender& render = rig.Render();
    // The near plane and viewport are moved off their defaults first, so that the checks after
    // Initialize show a real reset and not values that were never changed.
    render.SetNearPlane(1.0f);
    render.SetViewport(1, 1, 10, 10);
    rig.Fake().ClearRecords();
    render.Initialize(32, 24, 16);
    EXPECT_EQ(render.GetCurrentBlock().nearDist, 0.2f);
    EXPECT_EQ(render.GetCurrentBlock().renderFlags, uint32_t(RFLAG_MESHCULLING));
    EXPECT_EQ(render.GetDisplayWidth(), 32);
    EXPECT_EQ(rig.FakeDevice().Viewport().width, 32);
    EXPECT_EQ(rig.FakeDevice().Viewport().height, 24);
    EXPECT_EQ(rig.Fake().Count(GfxCall::SetRenderState), 0u);
    // The view starts over, so all three transforms go out again, though no render state does.
    EXPECT_EQ(rig.Fake().Count(GfxCall::SetTransform), 3u);
}

TEST_F(D3DRenderFake, PresentCountsTheFrameAndShowsItOnlyInAWindowWithRoom)
{
    TD3DRender& render = rig.Render();
    render.BeginFrame();
    render.EndFrame();
    render.Present();
    EXPECT_EQ(render.GetFrameCount(), 1u);
    EXPECT_EQ(rig.Fake().Count(GfxCall::Present), 1u);

    // Statistics from drawing are zero after the present, the frame counted, and without a window
    // to show it in nothing reaches the device.
    render.SetVertexFormat(VFMT_COLOUR);
    struct Vertex
    {
        float x, y, z;
        uint32_t colour;
    };
    // The vertices lie at z = -5, in front of the renderer's camera, so the triangle counts as
    // submitted.
    const Vertex data[3] = {{0, 0, -5, 0xFFFFFFFFu}, {1, 0, -5, 0xFFFFFFFFu}, {0, 1, -5, 0xFFFFFFFFu}};
    render.BeginFrame();
    render.DrawPolygons(data, 1);
    EXPECT_GT(render.GetStats().polygonsSubmitted, 0);
    render.EndFrame();
    void* window = rig.Settings().hWnd;
    // Only the window handle is taken away for this one Present, and it is put back at once
    // because the rig goes on using the same settings. The Present count stays at 1 from the first
    // frame.
    rig.Settings().hWnd = nullptr;
    render.Present();
    rig.Settings().hWnd = window;
    EXPECT_EQ(render.GetFrameCount(), 2u);
    EXPECT_EQ(render.GetStats().polygonsSubmitted, 0);
    EXPECT_EQ(rig.Fake().Count(GfxCall::Present), 1u);
}

// --- failures ------------------------------------------------------------------------------------

struct RecoveryCase
{
    const char* name;
    GfxCall failing;
    GfxResult result;
    int times;
    GfxCall recovery;   // a call the recovery makes
    size_t recoveries;  // how often
};

TEST_F(D3DRenderFake, RecoverableFailuresAreHandledAndTheCallRepeated)
{
    TD3DRender& render = rig.Render();
    // Each row arms a number of failures and counts one call of the recovery. Two lost surfaces
    // mean two restores, one for each failed try. A device still drawing is simply asked again,
    // with no restore. For the display taken away, two polls fail and the third succeeds, which
    // makes three.
    const RecoveryCase cases[] = {
        {"lost surfaces", GfxCall::SetRenderState, GfxResult::SurfaceLost, 2, GfxCall::RestoreAllSurfaces, 2},
        {"lost surfaces evict textures", GfxCall::SetRenderState, GfxResult::SurfaceLost, 1,
         GfxCall::EvictManagedTextures, 1},
        {"wrong mode", GfxCall::SetRenderState, GfxResult::WrongMode, 1, GfxCall::RestoreAllSurfaces, 1},
        {"still drawing", GfxCall::SetRenderState, GfxResult::StillDrawing, 3, GfxCall::RestoreAllSurfaces, 0},
        {"display taken away", GfxCall::TestCooperativeLevel, GfxResult::SurfaceLost, 2,
         GfxCall::TestCooperativeLevel, 3},
    };
    for (const RecoveryCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.Fake().ClearRecords();
        rig.Fake().ClearFailures();
        rig.Fake().FailNext(c.failing, c.result, c.times);
        // The cooperative level is polled only while recovering from a lost surface, so this row
        // also needs one failed state call to get there.
        if (c.failing == GfxCall::TestCooperativeLevel)
            rig.Fake().FailNext(GfxCall::SetRenderState, GfxResult::SurfaceLost, 1);
        render.SetFogColour(0.0f, 1.0f, 0.0f);
        EXPECT_EQ(rig.FakeDevice().RenderState(GfxRenderState::FogColour), 0xFF00FF00u);
        EXPECT_EQ(rig.Fake().Count(c.recovery), c.recoveries);
        // Back to black, so that the next row cannot pass its colour check on the green left by
        // this one.
        render.SetFogColour(0.0f, 0.0f, 0.0f);
    }
}

TEST_F(D3DRenderFake, WrongModeTwiceRestoresAgain)
{
    TD3DRender& render = rig.Render();
    rig.Fake().ClearRecords();
    rig.Fake().FailNext(GfxCall::SetRenderState, GfxResult::WrongMode, 1);
    // The failure now hits the recovery itself: the first restore answers with a wrong mode, is
    // handled in its turn, and the second succeeds before the state call is repeated.
    rig.Fake().FailNext(GfxCall::RestoreAllSurfaces, GfxResult::WrongMode, 1);
    render.SetFogColour(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(rig.Fake().Count(GfxCall::RestoreAllSurfaces), 2u);
    EXPECT_EQ(rig.FakeDevice().RenderState(GfxRenderState::FogColour), 0xFFFFFFFFu);
}

TEST_F(D3DRenderFake, DrawingOutsideASceneBeginsOne)
{
    TD3DRender& render = rig.Render();
    TClipVertex v[3] = {d3dtest::ClipVertex(0, 0, 0.5f, 1), d3dtest::ClipVertex(1, 0, 0.5f, 1),
                        d3dtest::ClipVertex(0, 1, 0.5f, 1)};
    TClipVertex* p[3] = {&v[0], &v[1], &v[2]};
    // No BeginFrame comes before this. The polygon waits in the batch, and EndFrame draws it: the
    // first draw is refused with NotInScene, a scene is begun, the same draw is repeated, and the
    // scene is closed again.
    render.EmitPolygon(p, 3, nullptr);
    rig.Fake().ClearRecords();
    render.EndFrame();
    const std::vector<GfxRecord> draws = rig.Fake().Find(GfxCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].result, GfxResult::NotInScene);
    EXPECT_EQ(draws[1].result, GfxResult::Ok);
    EXPECT_FALSE(rig.FakeDevice().InScene());
}

std::string ExpectedFatal(GfxResult r)
{
    char text[64];
    // The text is built from the same result word the renderer prints, so the tests need not spell
    // out the codes. It takes 26 characters and fits the buffer.
    std::snprintf(text, sizeof(text), "DirectX Error : 0x%08X", D3D_ResultWord(r));
    return text;
}

TEST_F(D3DRenderFake, FailuresThatNeverEndAreFatalAfterABoundedNumberOfTries)
{
    const struct
    {
        const char* name;
        GfxCall call;
        GfxResult result;
        // Results with no recovery are fatal on the first call. Recoverable ones get the first
        // call plus D3D_MAX_CALL_RETRIES repeats.
        size_t maxCalls;
    } cases[] = {
        {"unknown result", GfxCall::SetRenderState, GfxResult::Failed, 1},
        {"invalid call", GfxCall::SetRenderState, GfxResult::InvalidCall, 1},
        {"always lost", GfxCall::SetRenderState, GfxResult::SurfaceLost, D3D_MAX_CALL_RETRIES + 1},
        {"always drawing", GfxCall::SetRenderState, GfxResult::StillDrawing, D3D_MAX_CALL_RETRIES + 1},
    };
    TD3DRender& render = rig.Render();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.Fake().ClearRecords();
        rig.Fake().ClearFailures();
        // A count of -1 keeps the failure armed until ClearFailures, so only the renderer's own
        // limit can end the retries.
        rig.Fake().FailNext(c.call, c.result, -1);
        try
        {
            // The same grey is asked for in every row, and the count below shows that it still
            // reaches the device after an earlier failure.
            render.SetFogColour(0.5f, 0.5f, 0.5f);
            ADD_FAILURE() << "no fatal error";
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.what()).find(ExpectedFatal(c.result)), std::string::npos) << e.what();
        }
        EXPECT_EQ(rig.Fake().Count(c.call), c.maxCalls);
        // The desktop is shown before the error is raised.
        EXPECT_EQ(rig.Fake().Count(GfxCall::FlipToDesktop), 1u);
    }
    // The last failure is still armed and would otherwise hit later device calls, such as those
    // made while the rig is taken down.
    rig.Fake().ClearFailures();
}

TEST_F(D3DRenderFake, ARecoveryThatKeepsFailingEndsFatally)
{
    TD3DRender& render = rig.Render();
    // Only one state call fails, but every restore does, so the limit under test is the one on
    // handler rounds, not the one on call retries.
    rig.Fake().FailNext(GfxCall::RestoreAllSurfaces, GfxResult::SurfaceLost, -1);
    rig.Fake().FailNext(GfxCall::SetRenderState, GfxResult::SurfaceLost, 1);
    EXPECT_THROW(render.SetFogColour(0.5f, 0.5f, 0.5f), ErrorException);
    EXPECT_LE(rig.Fake().Count(GfxCall::RestoreAllSurfaces), size_t(D3D_MAX_HANDLER_ROUNDS));
    rig.Fake().ClearFailures();
}

TEST_F(D3DRenderFake, AQuitWhileWaitingForTheDisplayGivesTheCallUp)
{
    TD3DRender& render = rig.Render();
    rig.Fake().ClearRecords();
    rig.Fake().FailNext(GfxCall::SetRenderState, GfxResult::SurfaceLost, -1);
    rig.Fake().FailNext(GfxCall::TestCooperativeLevel, GfxResult::SurfaceLost, -1);
    WndEvent quit;
    quit.type = WndEventType::Quit;
    // The quit is posted before the call, so the wait for the display finds it after a single
    // poll. The state call is then neither repeated nor fatal.
    ASSERT_TRUE(wnd_PostEvent(quit));
    EXPECT_NO_THROW(render.SetFogColour(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(wnd_QuitRequested());  // left for the game loop
    EXPECT_EQ(rig.Fake().Count(GfxCall::SetRenderState), 1u);
    EXPECT_EQ(rig.Fake().Count(GfxCall::TestCooperativeLevel), 1u);
    // The quit request is global and would outlive the fixture, reaching whichever test runs next.
    wnd_ClearQuitRequest();
    rig.Fake().ClearFailures();
}

// --- on the OpenGL backend -----------------------------------------------------------------------

class D3DRenderGL : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rig.IsLive()) << "no OpenGL context on the offscreen driver"; }
    D3DRig rig{false, 64, 48};
};

TEST_F(D3DRenderGL, ClearsTouchOnlyTheViewport)
{
    TD3DRender& render = rig.Render();
    render.BeginFrame();
    render.SetClearValues(0xFF0000FFu, 1.0f, 0);
    render.Clear(3);
    render.SetViewport(16, 8, 20, 10);
    render.SetClearValues(0xFFFF0000u, 1.0f, 0);
    render.Clear(2);
    // A depth-only clear leaves the colour alone.
    render.SetClearValues(0xFF00FF00u, 0.0f, 0);
    render.Clear(1);
    render.EndFrame();
    // The viewport starts at 16, 8 and is 20 by 10, so its last pixel is 35, 17. The checks take
    // its first and last pixels and then their neighbours just outside, where an error of one
    // would show.
    EXPECT_EQ(PixelAt(render, 16, 8), 0xFF0000u);
    EXPECT_EQ(PixelAt(render, 35, 17), 0xFF0000u);
    EXPECT_EQ(PixelAt(render, 15, 8), 0x0000FFu);
    EXPECT_EQ(PixelAt(render, 36, 17), 0x0000FFu);
    EXPECT_EQ(PixelAt(render, 16, 18), 0x0000FFu);
    EXPECT_EQ(PixelAt(render, 0, 0), 0x0000FFu);
}

// Corners of DrawScreenQuad in format 0x48: colour, u, v.
struct Corner
{
    // The renderer reads corners as raw memory in the order of the vertex format, colour before u
    // and v, so the fields must keep this order.
    uint32_t colour;
    float u, v;
};

void Quad(TD3DRender& render, float x, float y, float depth, float w, float h, uint32_t colour)
{
    const Corner corners[4] = {{colour, 0, 0}, {colour, 0, 1}, {colour, 1, 1}, {colour, 1, 0}};
    // The format must be set before the draw, because it tells the renderer how to read the
    // corners behind the pointer.
    render.SetVertexFormat(VFMT_COLOUR | VFMT_UV);
    render.DrawScreenQuad(x, y, depth, w, h, corners);
}

TEST_F(D3DRenderGL, NearerPolygonsHideFartherOnesWithTheDepthTest)
{
    const struct
    {
        const char* name;
        uint32_t state;
        bool nearFirst;
        uint32_t expected;
    } cases[] = {
        {"depth test, near first", 0x181, true, 0xFF0000u},
        {"depth test, far first", 0x181, false, 0xFF0000u},
        {"no depth test, near first", 0x101, true, 0x00FF00u},
        {"no depth test, far first", 0x101, false, 0xFF0000u},
    };
    TD3DRender& render = rig.Render();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        render.BeginFrame();
        render.SetClearValues(0xFF000000u, 1.0f, 0);
        render.Clear(3);
        render.SetState(c.state);
        render.SetTexture(nullptr);
        if (c.nearFirst)
        {
            Quad(render, 10, 10, 10.0f, 30, 20, 0xFFFF0000u);
            Quad(render, 20, 15, 50.0f, 30, 20, 0xFF00FF00u);
        }
        else
        {
            Quad(render, 20, 15, 50.0f, 30, 20, 0xFF00FF00u);
            Quad(render, 10, 10, 10.0f, 30, 20, 0xFFFF0000u);
        }
        render.EndFrame();
        EXPECT_EQ(PixelAt(render, 25, 20), c.expected);  // where both quads cover
        EXPECT_EQ(PixelAt(render, 45, 32), 0x00FF00u);   // the far one alone
        EXPECT_EQ(PixelAt(render, 12, 12), 0xFF0000u);   // the near one alone
    }
}

// A back buffer made again at another size and depth stays on its device: a texture made before it
// draws into it, and its depth buffer hides what lies behind.
TEST_F(D3DRenderGL, ABackBufferMadeAgainKeepsTheTexturesAndTheDepthBuffer)
{
    TD3DRender& render = rig.Render();
    // The texture is made before the resizes and used after each of them, which would fail if the
    // back buffer came back on a new device.
    TTextureRecord* red = d3dtest::MakeTexture(render, d3dtest::SolidImage(4, 4, 255, 0, 0, 128));
    ASSERT_NE(red, nullptr);
    GfxDevice* device = render.GetGfxDevice();
    struct Case
    {
        uint32_t width, height, bits;
        GfxFormat format;
    };
    // Read before the loop, since the first case switches the buffer to 16 bits and the second
    // must return to this format.
    const GfxFormat display = device->GetBackBufferFormat();
    const Case cases[] = {{32, 24, 16, GfxFormat::R5G6B5}, {64, 48, 32, display}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(device->ResizeBackBuffer(c.width, c.height, c.bits), GfxResult::Ok);
        EXPECT_EQ(device->GetBackBufferWidth(), c.width);
        EXPECT_EQ(device->GetBackBufferHeight(), c.height);
        EXPECT_EQ(device->GetBackBufferFormat(), c.format);
        // The resize changes only the device's buffer. The renderer must be initialised to the
        // same size, or its viewport would still fit the old one.
        render.Initialize(int32_t(c.width), int32_t(c.height), int32_t(c.bits));
        render.BeginFrame();
        render.SetClearValues(0xFF000000u, 1.0f, 0);
        render.Clear(3);
        render.SetState(0x181);
        render.SetTexture(red);
        // The textured quad covers the left half at depth 10, and the green one then covers
        // everything at depth 50. Red stays on the left only if the depth buffer works. Channels
        // are 0 or 255, so exact comparison also holds in the 16-bit buffer.
        Quad(render, 0, 0, 10.0f, float(c.width / 2), float(c.height), 0xFFFFFFFFu);
        render.SetTexture(nullptr);
        Quad(render, 0, 0, 50.0f, float(c.width), float(c.height), 0xFF00FF00u);
        render.EndFrame();
        EXPECT_EQ(PixelAt(render, int(c.width / 4), int(c.height / 2)), 0xFF0000u) << "the texture, in front";
        EXPECT_EQ(PixelAt(render, int(c.width * 3 / 4), int(c.height / 2)), 0x00FF00u);
        EXPECT_EQ(PixelAt(render, int(c.width) - 1, int(c.height) - 1), 0x00FF00u) << "the whole buffer is drawn";
    }
    // A size of nothing is refused and changes nothing.
    EXPECT_EQ(device->ResizeBackBuffer(0, 48, 32), GfxResult::InvalidCall);
    // The last case left the buffer 64 wide, and the refused call must keep it so.
    EXPECT_EQ(device->GetBackBufferWidth(), 64u);
}

TEST(D3DRenderGLFog, FogIsFullAtTheFogEnd)
{
    const struct
    {
        const char* name;
        uint32_t renderFlags;
    } cases[] = {{"pixel fog from w", 0x24}, {"vertex fog", 0x8}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new rig for each mode, because the fog flags have to be in the settings before its
        // renderer is built.
        D3DRig rig(false, 64, 48);
        ASSERT_TRUE(rig.IsLive());
        rig.Settings().renderFlags = c.renderFlags;
        TD3DRender& render = rig.Render();
        render.SetFogColour(0.0f, 0.0f, 1.0f);
        render.SetFogRange(20.0f, 60.0f);
        render.BeginFrame();
        render.Clear(3);
        render.SetState(RSTATE_VERTEXCOLOUR | RSTATE_FOG);
        render.SetTexture(nullptr);
        Quad(render, 0, 0, 60.0f, 20, 20, 0xFFFF0000u);   // at the fog end: all fog
        Quad(render, 30, 0, 10.0f, 20, 20, 0xFFFF0000u);  // before the fog start: none
        // At depth 40 the fog factor is (60 - 40) / (60 - 20) = 0.5, so red and blue each come out
        // near 128.
        Quad(render, 0, 24, 40.0f, 20, 20, 0xFFFF0000u);  // halfway
        render.EndFrame();
        EXPECT_EQ(PixelAt(render, 10, 10), 0x0000FFu);
        EXPECT_EQ(PixelAt(render, 40, 10), 0xFF0000u);
        const uint32_t half = PixelAt(render, 10, 34);
        // The tolerance of 20 allows for small differences in how each fog mode computes the mix,
        // yet still tells half fog from none or full, where a channel would be 0 or 255.
        EXPECT_NEAR(double(half >> 16), 128.0, 20.0);
        EXPECT_NEAR(double(half & 0xFF), 128.0, 20.0);
    }
}
}  // namespace
