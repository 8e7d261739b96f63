// A texture's last release on the recording backend: the record goes back to the pool and the next
// texture gets the very same address, so nothing the renderer keeps may still point at it, and the
// device must not be left sampling the released surface.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "D3DTestUtil.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/d3d/TD3DTexture.h"

using d3dtest::ClipVertex;
using d3dtest::D3DRig;
using d3dtest::MakeTexture;
using d3dtest::SolidImage;

namespace
{
constexpr uint32_t kFlags = RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE;

GfxTexture* SurfaceOf(TTextureRecord* record)
{
    return static_cast<TD3DTextureRecord*>(record)->surface;
}

void EmitTriangle(TD3DRender& render)
{
    TClipVertex v[3] = {ClipVertex(-0.5f, -0.5f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0),
                        ClipVertex(0.5f, -0.5f, 0.5f, 1.0f, 0xFFFFFFFFu, 1, 0),
                        ClipVertex(0.0f, 0.5f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 1)};
    TClipVertex* p[3] = {&v[0], &v[1], &v[2]};
    render.EmitPolygon(p, 3, nullptr);
}

// For each batch drawn, the texture stage 0 had on the device at that moment; bound is what it had
// before the first record.
std::vector<const void*> Stage0AtEachDraw(const std::vector<GfxRecord>& records, const void* bound)
{
    std::vector<const void*> out;
    for (const GfxRecord& r : records)
    {
        if (r.call == GfxCall::SetTexture && r.stage == 0)
            bound = r.object;
        else if (r.call == GfxCall::DrawIndexedPrimitive)
            out.push_back(bound);
    }
    return out;
}

size_t IndexOf(const std::vector<GfxRecord>& records, GfxCall call)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].call == call)
            return i;
    return records.size();
}

// One frame: a triangle of the first texture, the texture released while the triangle is batched,
// then a triangle of a second texture that takes the first one's record. Both on a device with
// several stages and on one with a single stage, where the state mapping takes other paths.
TEST(D3DTextureRelease, TheNextTextureInTheSameRecordIsBoundAndDrawn)
{
    const struct
    {
        const char* name;
        uint32_t stages;
    } devices[] = {{"several stages", 0}, {"one stage", 1}};
    for (const auto& d : devices)
    {
        SCOPED_TRACE(d.name);
        D3DRig rig(true, 64, 48, [&](GfxFakeConfig& c) {
            if (d.stages)
                c.drivers[0].devices[0].desc.caps.maxSimultaneousTextures = d.stages;
        });
        ASSERT_TRUE(rig.IsLive());
        TD3DRender& render = rig.Render();
        ASSERT_EQ(render.IsMultiStage(), d.stages == 0);

        TTextureRecord* first = MakeTexture(render, SolidImage(8, 8, 255, 0, 0, 128));
        ASSERT_NE(first, nullptr);
        render.BeginFrame();
        render.SetState(kFlags);
        render.SetTexture(first);
        render.FlushState();
        ASSERT_EQ(rig.FakeDevice().BoundTexture(0), SurfaceOf(first));
        EmitTriangle(render);

        rig.Fake().ClearRecords();
        const void* firstSurface = SurfaceOf(first);
        render.ReleaseTexture(first);
        {
            const std::vector<GfxRecord>& released = rig.Fake().Records();
            EXPECT_LT(IndexOf(released, GfxCall::DrawIndexedPrimitive), IndexOf(released, GfxCall::ReleaseTexture))
                << "the batched triangle is drawn before its texture goes";
            EXPECT_EQ(Stage0AtEachDraw(released, firstSurface), std::vector<const void*>{firstSurface});
        }
        EXPECT_EQ(rig.FakeDevice().BoundTexture(0), nullptr) << "the device no longer samples it";
        EXPECT_EQ(render.GetAppliedPair().texture, nullptr);
        EXPECT_EQ(render.GetRequestedPair().texture, nullptr);
        EXPECT_EQ(render.GetAppliedPair().flags, kFlags);

        TTextureRecord* next = MakeTexture(render, SolidImage(8, 8, 0, 0, 255, 128));
        ASSERT_NE(next, nullptr);
        // The fault needs the record back from the pool: without that this test would show nothing.
        ASSERT_EQ(static_cast<void*>(next), static_cast<void*>(first));
        rig.Fake().ClearRecords();
        render.SetTexture(next);
        render.FlushState();
        EmitTriangle(render);
        render.EndFrame();
        // Whatever the device held before, the draw must follow a bind of the new surface.
        EXPECT_EQ(Stage0AtEachDraw(rig.Fake().Records(), nullptr), std::vector<const void*>{SurfaceOf(next)});
        EXPECT_EQ(rig.FakeDevice().BoundTexture(0), SurfaceOf(next));

        render.SetTexture(nullptr);
        render.FlushState();
        render.ReleaseTexture(next);
    }
}

// Where else the renderer keeps a record: each holder lets go of it at the last release, so that the
// next texture in the record is not taken for it.
TEST(D3DTextureRelease, EveryHolderLetsGoOfTheRecord)
{
    D3DRig rig(true);
    ASSERT_TRUE(rig.IsLive());
    TD3DRender& render = rig.Render();
    const uint32_t savedFlags = kFlags | RSTATE_BLEND;

    const struct
    {
        const char* name;
        void (*hold)(TD3DRender&, TTextureRecord*);
        void (*check)(TD3DRender&, D3DRig&, uint32_t);
    } cases[] = {
        {"requested but not yet applied",
         [](TD3DRender& r, TTextureRecord* t) {
             r.SetState(kFlags);
             r.SetTexture(t);
         },
         [](TD3DRender& r, D3DRig& rig, uint32_t) {
             EXPECT_EQ(r.GetTexture(), nullptr);
             r.FlushState();
             EXPECT_EQ(rig.FakeDevice().BoundTexture(0), nullptr);
         }},
        {"saved on the state stack",
         [](TD3DRender& r, TTextureRecord* t) {
             r.SetState(kFlags | RSTATE_BLEND);
             r.SetTexture(t);
             r.FlushState();
             ASSERT_TRUE(r.PushState());
             r.SetState(kFlags);
             r.SetTexture(nullptr);
             r.FlushState();
         },
         [](TD3DRender& r, D3DRig& rig, uint32_t flags) {
             ASSERT_TRUE(r.PopState());
             EXPECT_EQ(r.GetTexture(), nullptr);
             EXPECT_EQ(r.GetState(), flags) << "the saved flags come back";
             r.FlushState();
             EXPECT_EQ(rig.FakeDevice().BoundTexture(0), nullptr);
             EXPECT_EQ(r.GetStateStackDepth(), 0);
         }},
        {"bound to a further stage by handle",
         [](TD3DRender& r, TTextureRecord* t) { r.SetStageTexture(1, t->handle); },
         [](TD3DRender& r, D3DRig& rig, uint32_t) {
             EXPECT_EQ(rig.FakeDevice().BoundTexture(1), nullptr);
             EXPECT_EQ(r.GetStageSurface(1), nullptr);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TTextureRecord* held = MakeTexture(render, SolidImage(8, 8, 255, 255, 0, 128));
        ASSERT_NE(held, nullptr);
        c.hold(render, held);
        render.ReleaseTexture(held);
        TTextureRecord* next = MakeTexture(render, SolidImage(8, 8, 0, 255, 255, 128));
        ASSERT_EQ(static_cast<void*>(next), static_cast<void*>(held));
        c.check(render, rig, savedFlags);
        render.ReleaseTexture(next);
        render.SetState(kFlags);
        render.SetTexture(nullptr);
        render.FlushState();
    }
}
}  // namespace
