/*
 * Draws a glow sprite, a lit marker box and a lens flare into a recording renderer, then reads
 * back the vertex words, states and quads they submitted. The base fixture points the global
 * renderer at its recorder before a test body runs, since the effects reach the renderer through
 * that global. The flare fixture builds on it with a loaded flare and the viewport's scale and
 * offset, from which expected screen positions are worked out. Several tests also set a sort mode
 * the draw must change, then check that it comes back with both save stacks empty.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "effects/MarkerBox.h"
#include "effects/TGlowSprite.h"
#include "effects/TLensFlare.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/common/ScopedGlobal.h"

using fxtest::EffectsRender;
using fxtest::WordFloat;

namespace
{
class GlowFixture : public ::testing::Test
{
protected:
    // The renderer must be in place before an effect exists: TGlowSprite already loads its texture
    // while being constructed.
    void SetUp() override { g_pRender = &render; }
    void TearDown() override { g_pRender = nullptr; }

    // The renderer's save stacks and sort mode, which every draw here must leave as it found them.
    void ExpectRestored(int32_t sortMode)
    {
        // A depth above zero means the draw pushed a state or matrix it never popped.
        EXPECT_EQ(render.GetStateStackDepth(), 0);
        EXPECT_EQ(render.GetMatrixStackDepth(), 0);
        EXPECT_EQ(render.GetSortMode(), sortMode);
    }

    EffectsRender render;
};

// --- glow sprite ---------------------------------------------------------------------------------------

TEST_F(GlowFixture, GlowSpriteDrawsOneCameraFacingQuadAndRestoresTheRenderer)
{
    {
        // The inner block destroys the sprite before the release list is read at the end of the
        // test.
        TGlowSprite glow;
        ASSERT_EQ(render.loads, std::vector<std::string>{"FlaresFx"});
        // Mode 0 differs from the 1 the draw itself uses, so a draw that failed to put the mode
        // back would show.
        render.SetSortMode(0);
        const uint32_t stateBefore = render.SetState(RSTATE_DEPTHTEST);
        static_cast<void>(stateBefore);
        glow.Draw(Vec3{1.0f, 2.0f, -20.0f}, 3.0f, 0x80FF4020u);

        ASSERT_EQ(render.polygonCalls.size(), 1u);
        const EffectsRender::PolygonCall& c = render.polygonCalls[0];
        EXPECT_EQ(c.count, 1);
        EXPECT_EQ(c.format, 0x49u);
        EXPECT_EQ(c.state, 0x15u);
        // The orthographic flag is masked out, so the comparison holds whether or not it is set.
        EXPECT_EQ(c.renderFlags & ~RFLAG_ORTHOGRAPHIC, uint32_t(RFLAG_CAMERAFACING));
        EXPECT_EQ(c.sortMode, 1);
        EXPECT_EQ(EffectsRender::NameOf(c.texture), "FlaresFx");
        EXPECT_EQ(c.world.pos.x, 1.0f);
        EXPECT_EQ(c.world.pos.y, 2.0f);
        EXPECT_EQ(c.world.pos.z, -20.0f);
        EXPECT_EQ(c.world.rot.m[0][0], 1.0f);
        EXPECT_EQ(c.world.rot.m[1][1], 1.0f);

        // One leading vertex count, then four vertices of six words: x, y, z, packed colour, u, v.
        // That makes 25 words.
        ASSERT_EQ(c.words.size(), 1u + 4u * 6u);
        EXPECT_EQ(c.words[0], 4u);
        // Each row is x, y, z, u, v. The size 3 is a half extent, so the quad is 6 across; its
        // corners stay around the origin because the world matrix carries the position.
        const float expected[4][5] = {
            {-3, 3, 0, 0.27f, 0.27f}, {-3, -3, 0, 0.27f, 0.48f}, {3, -3, 0, 0.48f, 0.48f}, {3, 3, 0, 0.48f, 0.27f}};
        for (size_t i = 0; i < 4; ++i)
        {
            // Skips the count word, so vertex 2 starts at word 13.
            const uint32_t* v = &c.words[1 + i * 6];
            EXPECT_EQ(WordFloat(v[0]), expected[i][0]) << i;
            EXPECT_EQ(WordFloat(v[1]), expected[i][1]) << i;
            EXPECT_EQ(WordFloat(v[2]), expected[i][2]) << i;
            EXPECT_EQ(v[3], 0x80FF4020u) << i;
            EXPECT_EQ(WordFloat(v[4]), expected[i][3]) << i;
            EXPECT_EQ(WordFloat(v[5]), expected[i][4]) << i;
        }
        ExpectRestored(0);
        EXPECT_EQ(render.GetRequestedPair().flags, uint32_t(RSTATE_DEPTHTEST)) << "the state pair comes back";
    }
    EXPECT_EQ(render.releases, std::vector<std::string>{"FlaresFx"}) << "the sprite gives its texture back";
}

TEST_F(GlowFixture, GlowSpriteServesTheEngineThroughItsPointer)
{
    TGlowSprite glow;
    {
        // The call goes through the base class pointer, as engine code makes it, and the block
        // closes before the sprite is destroyed.
        ScopedGlobal<TGlowSpriteBase*> useGlow(g_pGlowSprite, &glow);
        g_pGlowSprite->Draw(Vec3{0.0f, 0.0f, -5.0f}, 1.0f, 0xFFFFFFFFu);
    }
    EXPECT_EQ(render.polygonCalls.size(), 1u);
}

// --- marker box --------------------------------------------------------------------------------------

TEST_F(GlowFixture, MarkerBoxSendsSixOutwardLitFacesInOneCall)
{
    Mat34 world;
    world.SetIdentity();
    world.pos = Vec3{4.0f, 5.0f, 6.0f};
    render.SetWorldMatrix(world);
    DrawMarkerBox(1.0f, 2.0f, 3.0f);

    ASSERT_EQ(render.polygonCalls.size(), 1u);
    const EffectsRender::PolygonCall& c = render.polygonCalls[0];
    EXPECT_EQ(c.count, 6);
    EXPECT_EQ(c.format, 0x0Du);
    EXPECT_EQ(c.state, 0x185u);
    EXPECT_EQ(c.renderFlags & ~RFLAG_ORTHOGRAPHIC, uint32_t(RFLAG_COLOUREDLIGHT));
    EXPECT_EQ(c.texture, nullptr);
    EXPECT_EQ(c.world.pos.x, 4.0f) << "drawn under the caller's world matrix";

    // Three different half extents, so a box with two axes swapped fails.
    const float half[3] = {1.0f, 2.0f, 3.0f};
    // Indexed by axis, then by side: 0 for the negative face, 1 for the positive.
    int facesPerAxis[3][2] = {};
    for (size_t f = 0; f < 6; ++f)
    {
        // A face takes 29 words, a count and four vertices of seven, so face 2 starts at word 58.
        const size_t at = f * (1 + 4 * 7);
        ASSERT_EQ(c.words[at], 4u);
        Vec3 normal;
        // Past the count word and the three position words lie the normal's three floats, 12 bytes
        // copied out of the integer buffer.
        std::memcpy(&normal, &c.words[at + 1 + 3], 12);
        EXPECT_FLOAT_EQ(normal.Length(), 1.0f);
        // A slanted normal falls through to axis 2 and is caught below: (0.6, 0.8, 0) gives sign
        // 0, so the plane check wants z = 0 while the corner check wants |z| = 3.
        const int axis = std::fabs(normal.x) == 1.0f ? 0 : (std::fabs(normal.y) == 1.0f ? 1 : 2);
        const float sign = normal.Get(axis);
        ++facesPerAxis[axis][sign > 0.0f ? 1 : 0];
        for (size_t i = 0; i < 4; ++i)
        {
            const Vec3 p = fxtest::PolygonPoint(c.words, at, i, 7);
            Vec3 n;
            std::memcpy(&n, &c.words[at + 1 + i * 7 + 3], 12);
            EXPECT_EQ(n.x, normal.x);
            EXPECT_EQ(n.y, normal.y);
            EXPECT_EQ(n.z, normal.z);
            // On the face's plane and at a corner of the box.
            EXPECT_EQ(p.Get(axis), sign * half[axis]) << "face " << f;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(std::fabs(p.Get(k)), half[k]);
        }
    }
    // Six faces could still include a repeated side; one per side of each axis rules that out.
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ(facesPerAxis[axis][0], 1) << axis;
        EXPECT_EQ(facesPerAxis[axis][1], 1) << axis;
    }
    ExpectRestored(0);
}

// --- lens flare --------------------------------------------------------------------------------------

class FlareFixture : public GlowFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because Load needs the global renderer.
        GlowFixture::SetUp();
        flare.Load("FlaresFX");
        // A view slope s lands on screen at s * kx + ox, and likewise for y.
        kx = render.GetViewportScaleX();
        ky = render.GetViewportScaleY();
        ox = render.GetViewportOffsetX();
        oy = render.GetViewportOffsetY();
    }
    void TearDown() override
    {
        GlowFixture::TearDown();
    }

    // The unit direction from the camera whose view point lands at (sx, sy).
    static Vec3 Towards(float sx, float sy)
    {
        // The camera looks down negative z, so with z = -1 the slopes are sx and sy themselves.
        // Normalizing keeps the ratios: (0.5, 0.25) becomes about (0.436, 0.218, -0.873), and
        // 0.436 / 0.873 is 0.5 again.
        Vec3 d{sx, sy, -1.0f};
        return vec3_NormalizeInPlace(d);
    }

    TLensFlare flare;
    float kx = 0, ky = 0, ox = 0, oy = 0;
};

TEST_F(FlareFixture, SunAtTheCentreGivesFullIntensityWithEveryGhostOnTheSun)
{
    // The camera away from the origin: the sun's place comes from the direction, not from where the
    // camera stands.
    const Vec3 eye{250.0f, 12.0f, -80.0f};
    render.LookFrom(eye);
    render.SetSortMode(1);
    flare.Draw(eye, Vec3{0.0f, 0.0f, -1.0f}, 100.0f);

    ASSERT_EQ(render.quads.size(), 1u + LENSFLARE_GHOSTS);
    const EffectsRender::QuadCall& glow = render.quads[0];
    // A quad is recorded by its corner and size, so half the size is added to reach its centre.
    EXPECT_FLOAT_EQ(glow.x + glow.width * 0.5f, ox);
    EXPECT_FLOAT_EQ(glow.y + glow.height * 0.5f, oy);
    EXPECT_FLOAT_EQ(glow.width, kx * 0.5f);
    // The height takes the magnitude of ky, so it stays positive when the vertical scale is
    // negative.
    EXPECT_FLOAT_EQ(glow.height, std::fabs(ky) * 0.5f);
    EXPECT_FLOAT_EQ(glow.depth, render.GetFarPlane() - 0.1f);
    EXPECT_EQ(glow.format, 0x48u);
    EXPECT_EQ(glow.sortMode, 0);
    EXPECT_EQ(EffectsRender::NameOf(glow.texture), "FlaresFX");
    EXPECT_EQ(glow.state & 0x30u, 0x30u);
    EXPECT_EQ(glow.state & 0x180u, 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(glow.colour[i], 0xFFFFFFFFu);
    // Corners 0 and 2 are diagonal opposites, enough to fix the whole texture rectangle.
    EXPECT_EQ(glow.uv[0][0], 0.51f);
    EXPECT_EQ(glow.uv[0][1], 0.0f);
    EXPECT_EQ(glow.uv[2][0], 0.99f);
    EXPECT_EQ(glow.uv[2][1], 0.49f);

    for (int g = 0; g < LENSFLARE_GHOSTS; ++g)
    {
        const TLensFlareGhost& row = g_LensFlareGhosts[g];
        // The glow takes slot 0, so ghost g is quad 1 + g; the rows named below count from one,
        // row 10 being table index 9.
        const EffectsRender::QuadCall& q = render.quads[size_t(1 + g)];
        EXPECT_FLOAT_EQ(q.x + q.width * 0.5f, ox) << g;
        EXPECT_FLOAT_EQ(q.y + q.height * 0.5f, oy) << g;
        EXPECT_FLOAT_EQ(q.width, row.z * 1.5f * kx) << g;
        EXPECT_FLOAT_EQ(q.depth, 1.01f);
        EXPECT_EQ(q.uv[0][0], row.u0);
        EXPECT_EQ(q.uv[2][1], row.v1);
    }
    // Row 10 (p 0.30, red, k 0.4): red = truncate(0.4 x 255) = 102.
    EXPECT_EQ(render.quads[10].colour[0], 0xFF660000u);
    // Row 11 (p 0.40, green, k 0.15): truncate(0.15 x 255) = 38.
    EXPECT_EQ(render.quads[11].colour[0], 0xFF002600u);
    // Row 8 uses the ring rectangle.
    EXPECT_EQ(render.quads[8].uv[0][0], 0.5f);
    EXPECT_EQ(render.quads[8].uv[2][0], 1.0f);
    ExpectRestored(1);
}

TEST_F(FlareFixture, GhostsLieOnTheLineFromTheSunThroughTheCentre)
{
    flare.Draw(Vec3{0, 0, 0}, Towards(0.5f, 0.25f), 100.0f);
    ASSERT_EQ(render.quads.size(), 1u + LENSFLARE_GHOSTS);
    const EffectsRender::QuadCall& glow = render.quads[0];
    EXPECT_NEAR(glow.x + glow.width * 0.5f, 0.5f * kx + ox, 1e-3f);
    EXPECT_NEAR(glow.y + glow.height * 0.5f, 0.25f * ky + oy, 1e-3f);
    // f = 1 - |s| sqrt(2) / 6 with |s| = 0.5590: 0.8682, grey 221.
    EXPECT_EQ(glow.colour[0], 0xFFDDDDDDu);
    // The first ghost (p -0.7) lies 3.1 times as far out as the sun, on the same side.
    const EffectsRender::QuadCall& first = render.quads[1];
    // A ghost's offset is the sun's times 1 - 3p, so p = -0.7 gives 1 + 2.1 = 3.1.
    EXPECT_NEAR(first.x + first.width * 0.5f, 0.5f * 3.1f * kx + ox, 1e-2f);
    EXPECT_NEAR(first.y + first.height * 0.5f, 0.25f * 3.1f * ky + oy, 1e-2f);
    // The last (p 0.6) lies across the centre: 1 - 1.8 = -0.8 of the sun's offset.
    const EffectsRender::QuadCall& last = render.quads[LENSFLARE_GHOSTS];
    EXPECT_NEAR(last.x + last.width * 0.5f, -0.4f * kx + ox, 1e-2f);
    EXPECT_NEAR(last.y + last.height * 0.5f, -0.2f * ky + oy, 1e-2f);
}

TEST(LensFlareIntensity, FallsFromOneAtTheCentreToNothingAtSixOverRootTwo)
{
    // The expected value is 1 - r * sqrt(2) / 6, held at zero, with r the distance from the
    // centre. For (3, 0) that is 1 - 4.2426 / 6 = 0.2929; for (-5, 1) the raw value is about -0.20
    // and becomes 0.
    const struct
    {
        float sx, sy, f;
    } cases[] = {
        {0.0f, 0.0f, 1.0f},        {3.0f, 0.0f, 0.2928932f}, {0.0f, -3.0f, 0.2928932f}, {3.0f, 3.0f, 0.0f},
        {4.2427f, 0.0f, 0.0f},     {-5.0f, 1.0f, 0.0f},      {100.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(LensFlareIntensity(c.sx, c.sy), c.f, 1e-5f) << c.sx << ", " << c.sy;
}

TEST_F(FlareFixture, ASunPastTheFadeDistanceIsStillSubmittedButBlack)
{
    // 4.2426 lies just inside 6 / sqrt(2) = 4.24264, leaving an intensity near 0.00001, which
    // truncates to colour 0 under full alpha.
    flare.Draw(Vec3{0, 0, 0}, Towards(4.2426f, 0.0f), 100.0f);
    ASSERT_EQ(render.quads.size(), 1u + LENSFLARE_GHOSTS);
    for (const EffectsRender::QuadCall& q : render.quads)
        EXPECT_EQ(q.colour[0], 0xFF000000u);
    // Starts at 1 to pass over the glow, whose width is not part of this check.
    for (size_t g = 1; g < render.quads.size(); ++g)
        EXPECT_NEAR(render.quads[g].width, 0.0f, 1e-2f) << "the ghosts shrink with f";
}

TEST_F(FlareFixture, NothingIsDrawnBehindTheCameraOrOnTheSoftwareRenderer)
{
    // A direction with z = 0 is the boundary case and must be refused like one behind. The
    // software case points straight at the sun, so nothing but the renderer flag can stop the
    // draw.
    const struct
    {
        const char* what;
        Vec3 d;
        bool software;
    } cases[] = {
        {"sun behind the camera", {0.0f, 0.0f, 1.0f}, false},
        {"sun level with the camera", {1.0f, 0.0f, 0.0f}, false},
        {"software renderer", {0.0f, 0.0f, -1.0f}, true},
    };
    for (const auto& c : cases)
    {
        // The recorder keeps adding quads, so leftovers from an earlier case would spoil the
        // emptiness check.
        render.quads.clear();
        render.software = c.software;
        render.SetSortMode(1);
        flare.Draw(Vec3{0, 0, 0}, c.d, 100.0f);
        EXPECT_TRUE(render.quads.empty()) << c.what;
        ExpectRestored(1);
    }
}

TEST_F(FlareFixture, AStaticBuildingOnTheWayToTheSunHidesTheWholeFlare)
{
    // The line of sight runs down negative z for 100 units: the first box straddles it at 30 to
    // 40, the second starts at x = 20, and the third begins at 130, beyond its end.
    const struct
    {
        const char* what;
        Vec3 lo, hi;
        bool drawn;
    } cases[] = {
        {"building between camera and sun", {-5.0f, -5.0f, -40.0f}, {5.0f, 5.0f, -30.0f}, false},
        {"building beside the line", {20.0f, -5.0f, -40.0f}, {30.0f, 5.0f, -30.0f}, true},
        {"building past the test distance", {-5.0f, -5.0f, -140.0f}, {5.0f, 5.0f, -130.0f}, true},
    };
    for (const auto& c : cases)
    {
        render.quads.clear();
        // Scoped to one pass of the loop, so each building lives through its own draw and is
        // destroyed before the next is made.
        const fxtest::StaticGround building(fxtest::BoxPolygons(c.lo, c.hi));
        flare.Draw(Vec3{0, 0, 0}, Vec3{0.0f, 0.0f, -1.0f}, 100.0f);
        EXPECT_EQ(!render.quads.empty(), c.drawn) << c.what;
    }
}

TEST_F(GlowFixture, AFlareReleasesOnlyTheTextureItLoaded)
{
    {
        // Destroyed without a Load, so it has no texture to give back.
        TLensFlare never;
    }
    EXPECT_TRUE(render.releases.empty());
    {
        TLensFlare loaded;
        loaded.Load("FlaresFX");
        EXPECT_EQ(loaded.m_bLoaded, 1);
    }
    EXPECT_EQ(render.releases, std::vector<std::string>{"FlaresFX"});
}
}  // namespace
