/*
 * Draws the ground shadow of a car through a recording renderer and checks the triangles that come
 * out. A shadow is built from the car's box, which loads the texture and sets the texture scales.
 * Drawing then takes the ground triangles, drops those turned from the light, cuts the rest at the
 * car's floor and splits long ones before they reach the renderer. The fixture's renderer must be
 * in place before a shadow is built, and the recorded words are turned back into vertices so that
 * positions, colours and texture coordinates can be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/TCarShadow.h"
#include "library/foundation/dbg.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/EffectsTestUtil.h"

using fxtest::EffectsRender;
using fxtest::WordFloat;

namespace
{
const Vec3 DOWN{0.0f, -1.0f, 0.0f};
// A car of 2 x 4 units whose floor is at its origin.
const Vec3 BOX_MIN{-1.0f, 0.0f, -2.0f};
const Vec3 BOX_MAX{1.0f, 1.5f, 2.0f};

// One drawn triangle, read back from the renderer.
struct Drawn
{
    TShadowVertex v[3];
};

class CarShadowFixture : public ::testing::Test
{
protected:
    // Shadows load and release their texture through this global. A shadow local to a test body is
    // destroyed before TearDown runs, so its release still finds the renderer.
    void SetUp() override { g_pRender = &render; }
    void TearDown() override { g_pRender = nullptr; }

    std::vector<Drawn> Triangles() const
    {
        std::vector<Drawn> out;
        for (const EffectsRender::PolygonCall& c : render.polygonCalls)
        {
            // These are EXPECT checks because the fatal ASSERT forms return without a value, which
            // a function returning a vector cannot do.
            EXPECT_EQ(c.format, 0x49u);
            EXPECT_EQ(c.count, 1);
            EXPECT_EQ(c.words[0], 3u);
            Drawn d;
            for (size_t i = 0; i < 3; ++i)
            {
                // Word 0 is the corner count and each corner takes six words: position, colour, u,
                // v. Corner 2 therefore starts at word 13 and ends at word 18.
                const uint32_t* w = &c.words[1 + i * 6];
                d.v[i].pos = Vec3{WordFloat(w[0]), WordFloat(w[1]), WordFloat(w[2])};
                d.v[i].colour = w[3];
                d.v[i].u = WordFloat(w[4]);
                d.v[i].v = WordFloat(w[5]);
            }
            out.push_back(d);
        }
        return out;
    }

    static Mat34 Placed(const Vec3& pos)
    {
        Mat34 m;
        m.SetIdentity();
        m.pos = pos;
        return m;
    }

    EffectsRender render;
};

// A flat triangle at height y whose normal points up (or down when flipped).
TDemoCollisionPolygon Flat(float x0, float z0, float x1, float z1, float y, bool facingDown = false)
{
    // Counter-clockwise about +y seen from above: (x0, z0), (x0, z1), (x1, z0).
    TDemoCollisionPolygon p{0, {{x0, y, z0}, {x0, y, z1}, {x1, y, z0}}};
    // Swapping two corners reverses the winding, which turns the normal from +y to -y and leaves
    // the covered area as it was.
    if (facingDown)
        std::swap(p.corners[1], p.corners[2]);
    return p;
}

TEST_F(CarShadowFixture, SetIntensityPutsTheRoundedAlphaOverBlack)
{
    TCarShadow shadow(BOX_MIN, BOX_MAX);
    EXPECT_EQ(shadow.m_Colour, 0xFF000000u) << "a new shadow is full black";
    // The intensity is held to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128 (0x80),
    // 0.25 gives 63.75 and so 64 (0x40). Values outside the range stop at its ends, and one that
    // is not a number gives alpha 0.
    const struct
    {
        float i;
        uint32_t colour;
    } cases[] = {{0.5f, 0x80000000u}, {1.0f, 0xFF000000u}, {0.0f, 0x00000000u},
                 {0.25f, 0x40000000u}, {1.5f, 0xFF000000u}, {-0.5f, 0x00000000u},
                 {std::numeric_limits<float>::quiet_NaN(), 0x00000000u}};
    for (const auto& c : cases)
    {
        shadow.SetIntensity(c.i);
        EXPECT_EQ(shadow.m_Colour, c.colour) << c.i;
    }
}

TEST_F(CarShadowFixture, ABoxWithoutATextureMappingIsRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The box's maximum x and z divide the texture scales, so a zero or a value that is not a
    // number there leaves no usable mapping. A negative x of -0.5 still gives a finite scale,
    // 13/64 / -0.5 = -0.40625.
    const struct
    {
        const char* what;
        Vec3 hi;
        bool refused;
    } cases[] = {
        {"maximum x of 0", {0.0f, 1.0f, 2.0f}, true},
        {"maximum z of 0", {1.0f, 1.0f, 0.0f}, true},
        {"maximum x not a number", {nan, 1.0f, 2.0f}, true},
        {"negative maximum x only mirrors", {-0.5f, 1.0f, 2.0f}, false},
        {"maximum y of 0 is no divisor", {1.0f, 0.0f, 2.0f}, false},
    };
    for (const auto& c : cases)
    {
        if (c.refused)
        {
            EXPECT_THROW(TCarShadow(Vec3{-1.0f, 0.0f, -2.0f}, c.hi), ErrorException) << c.what;
        }
        else
        {
            const TCarShadow shadow(Vec3{-1.0f, 0.0f, -2.0f}, c.hi);
            EXPECT_TRUE(std::isfinite(shadow.m_uScale) && std::isfinite(shadow.m_vScale)) << c.what;
        }
    }
    // Three of the five boxes throw. Two loads in total mean that the box is checked before the
    // texture is asked for, so a refused shadow leaves no reference behind.
    EXPECT_EQ(render.loads.size(), 2u) << "only the accepted shadows load the texture";
}

TEST_F(CarShadowFixture, ALongGroundTriangleIsSplitAndOnlyPiecesOnTheTextureAreDrawn)
{
    const fxtest::StaticGround ground({Flat(-30.0f, -30.0f, 30.0f, 30.0f, 0.0f)});
    TCarShadow shadow(BOX_MIN, BOX_MAX);
    // The base interface takes the placement, the intensity and the light, while the shadow's own
    // Draw takes the light and then the placement. The intensity of 0.5 passed here is what gives
    // the alpha of 0x80 checked below.
    TCarShadowBase& asTheCarSeesIt = shadow;
    asTheCarSeesIt.Draw(Placed(Vec3{0.0f, 0.5f, 0.0f}), 0.5f, DOWN);

    const std::vector<Drawn> drawn = Triangles();
    ASSERT_FALSE(drawn.empty());
    float area = 0.0f;
    bool coversCentre = false;
    for (const Drawn& t : drawn)
    {
        for (int i = 0; i < 3; ++i)
        {
            const TShadowVertex& a = t.v[i];
            const TShadowVertex& b = t.v[(i + 1) % 3];
            EXPECT_LE((b.pos - a.pos).Length(), 25.0f + 1e-3f) << "no drawn edge passes 25";
            EXPECT_EQ(a.colour, 0x80000000u);
            EXPECT_EQ(a.pos.y, 0.0f);
        }
        // A piece counts as off the texture only when all three corners lie beyond the same edge.
        // Corners beyond different edges may still span the texture, so such a piece is allowed.
        const bool allLeft = t.v[0].u < 0 && t.v[1].u < 0 && t.v[2].u < 0;
        const bool allRight = t.v[0].u > 1 && t.v[1].u > 1 && t.v[2].u > 1;
        const bool allBelow = t.v[0].v < 0 && t.v[1].v < 0 && t.v[2].v < 0;
        const bool allAbove = t.v[0].v > 1 && t.v[1].v > 1 && t.v[2].v > 1;
        EXPECT_FALSE(allLeft || allRight || allBelow || allAbove) << "a piece off the texture was drawn";
        const Vec3 e1 = t.v[1].pos - t.v[0].pos;
        const Vec3 e2 = t.v[2].pos - t.v[0].pos;
        area += 0.5f * CrossProduct(e1, e2).Length();
        // The car's centre (0, 0, 0) inside the piece (on the ground plane).
        const float d0 = CrossProduct(t.v[1].pos - t.v[0].pos, Vec3{0, 0, 0} - t.v[0].pos).y;
        const float d1 = CrossProduct(t.v[2].pos - t.v[1].pos, Vec3{0, 0, 0} - t.v[1].pos).y;
        const float d2 = CrossProduct(t.v[0].pos - t.v[2].pos, Vec3{0, 0, 0} - t.v[2].pos).y;
        // The signs must agree, but either winding will do. The centre lies on the big triangle's
        // long edge, from (-30, 30) to (30, -30), so a cross product of zero has to count as
        // inside.
        coversCentre |= (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
    }
    EXPECT_TRUE(coversCentre) << "the ground under the car is drawn";
    EXPECT_LT(area, 0.5f * 1800.0f) << "most of the 1800-unit triangle lies off the texture";
    // Each state and matrix that drawing pushes has to be popped again, or later drawing would
    // inherit the shadow's settings.
    EXPECT_EQ(render.GetStateStackDepth(), 0);
    EXPECT_EQ(render.GetMatrixStackDepth(), 0);
}

TEST_F(CarShadowFixture, TheBoxCoversTheTextureMiddleAlongTheHeading)
{
    // Box corners on the ground land at u 0.297-0.703 across and v 0.168-0.832 along the heading.
    const fxtest::StaticGround ground({Flat(-30.0f, -30.0f, 30.0f, 30.0f, 0.0f)});
    const struct
    {
        const char* what;
        bool turned;  // a quarter turn about y: the heading along world +x
    } cases[] = {{"heading +z", false}, {"heading +x", true}};
    for (const auto& c : cases)
    {
        render.polygonCalls.clear();
        Mat34 car = Placed(Vec3{0.0f, 0.5f, 0.0f});
        if (c.turned)
        {
            // The rows are the car's axes in the world: X becomes (0, 0, -1) and Z, the heading,
            // becomes (1, 0, 0).
            car.rot.m[0][0] = 0.0f;
            car.rot.m[0][2] = -1.0f;
            car.rot.m[2][0] = 1.0f;
            car.rot.m[2][2] = 0.0f;
        }
        TCarShadow shadow(BOX_MIN, BOX_MAX);
        shadow.Draw(DOWN, car);
        const std::vector<Drawn> drawn = Triangles();
        ASSERT_FALSE(drawn.empty()) << c.what;
        for (const Drawn& t : drawn)
            for (const TShadowVertex& v : t.v)
            {
                const float along = c.turned ? v.pos.x : v.pos.z;
                // u grows towards the car's -x side. After the quarter turn that side points along
                // world +z, hence the change of both axis and sign.
                const float across = c.turned ? v.pos.z : -v.pos.x;
                // At the box's ends (2 along, 1 across): v 0.832 and u 0.703.
                EXPECT_NEAR(v.v, 0.5f + along * (85.0f / 256.0f) / 2.0f, 1e-4f) << c.what;
                EXPECT_NEAR(v.u, 0.5f + across * (13.0f / 64.0f) / 1.0f, 1e-4f) << c.what;
            }
    }
}

TEST_F(CarShadowFixture, OnlyGroundFacingTheLightBelowTheFloorIsDrawn)
{
    // The light slants along +x; the clip plane is the car's floor at y = 0.5.
    Vec3 slanted{1.0f, -1.0f, 0.0f};
    vec3_NormalizeInPlace(slanted);
    // Each case that draws nothing breaks a single rule. Both walls top out at 0.4, under the
    // floor at 0.5, so only their winding tells them apart: the first has its normal along -x,
    // against the light. The slab at y = 1 faces the light but lies wholly above the floor.
    const struct
    {
        const char* what;
        TDemoCollisionPolygon polygon;
        Vec3 light;
        bool drawn;
    } cases[] = {
        {"wall facing the light", {0, {{1.5f, -1.0f, -2.0f}, {1.5f, -1.0f, 2.0f}, {1.5f, 0.4f, 0.0f}}}, slanted, true},
        {"wall facing away", {0, {{1.5f, -1.0f, -2.0f}, {1.5f, 0.4f, 0.0f}, {1.5f, -1.0f, 2.0f}}}, slanted, false},
        {"ground facing up", Flat(-3.0f, -3.0f, 3.0f, 3.0f, 0.0f), DOWN, true},
        {"ground facing down", Flat(-3.0f, -3.0f, 3.0f, 3.0f, 0.0f, true), DOWN, false},
        {"slab above the floor", Flat(-3.0f, -3.0f, 3.0f, 3.0f, 1.0f), DOWN, false},
    };
    for (const auto& c : cases)
    {
        render.polygonCalls.clear();
        const fxtest::StaticGround ground({c.polygon});
        TCarShadow shadow(BOX_MIN, BOX_MAX);
        shadow.Draw(c.light, Placed(Vec3{0.0f, 0.5f, 0.0f}));
        EXPECT_EQ(!render.polygonCalls.empty(), c.drawn) << c.what;
    }
}

TEST_F(CarShadowFixture, GroundCrossingTheFloorIsCutAtIt)
{
    // A ramp from y = -1 to y = 2 under the car, whose floor is at 0.5.
    const fxtest::StaticGround ground({{0, {{-3.0f, -1.0f, -3.0f}, {-3.0f, 2.0f, 3.0f}, {3.0f, -1.0f, -3.0f}}}});
    TCarShadow shadow(BOX_MIN, BOX_MAX);
    shadow.Draw(DOWN, Placed(Vec3{0.0f, 0.5f, 0.0f}));
    const std::vector<Drawn> drawn = Triangles();
    ASSERT_FALSE(drawn.empty());
    // The ramp rises by half a unit per unit of z and meets the floor height 0.5 at z = 0, right
    // under the car. A higher maximum would mean no cut was made, a lower one that the crossing
    // triangle was dropped instead of cut. The start value lies below the whole ramp.
    float highest = -10.0f;
    for (const Drawn& t : drawn)
        for (const TShadowVertex& v : t.v)
            highest = std::fmax(highest, v.pos.y);
    EXPECT_NEAR(highest, 0.5f, 1e-4f);
}

TEST_F(CarShadowFixture, TheSplitterStopsOnCornersThatAreNotNumbersAndAtItsDepth)
{
    TCarShadow shadow(BOX_MIN, BOX_MAX);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TShadowVertex a{{0.0f, 0.0f, 0.0f}, 0, 0.5f, 0.5f};
    const TShadowVertex b{{1.0f, 0.0f, 0.0f}, 0, 0.6f, 0.5f};
    const TShadowVertex far{{inf, 0.0f, 0.0f}, 0, 0.5f, 0.5f};
    const TShadowVertex lost{{nan, 0.0f, 0.0f}, 0, nan, 0.5f};
    // Halving an edge that reaches infinity never makes it shorter, and comparisons with a value
    // that is not a number are false, so such corners have to end the splitting without drawing.
    shadow.Submit(a, b, far, 0);
    shadow.Submit(a, lost, b, 0);
    EXPECT_TRUE(render.polygonCalls.empty());

    // A huge finite triangle over the texture: split 16 times at most along any path, then drawn.
    const TShadowVertex h0{{-1e6f, 0.0f, -1e6f}, 0, 0.5f, 0.5f};
    const TShadowVertex h1{{-1e6f, 0.0f, 1e6f}, 0, 0.5f, 0.5f};
    const TShadowVertex h2{{1e6f, 0.0f, -1e6f}, 0, 0.5f, 0.5f};
    shadow.Submit(h0, h1, h2, 0);
    // Each split makes two pieces, so 16 levels give 65536. An area of 2e12 shared among them
    // leaves about 3e7 each, far more than edges of 25 can enclose, so the depth limit is what
    // ends the splitting. With every u and v at 0.5, no piece is dropped as off the texture.
    EXPECT_EQ(render.polygonCalls.size(), size_t(1) << CARSHADOW_SPLIT_DEPTH);
}

TEST_F(CarShadowFixture, TheInstalledFactoryMakesTheShadowOfTheCarsBox)
{
    ScopedGlobal keep(g_pCarShadowFactory);
    TCarShadow::InstallFactory();
    ASSERT_EQ(g_pCarShadowFactory, &TCarShadow::Factory());
    // Create takes the box's centre and half extents: y runs from 0.75 - 0.75 = 0 to 1.5, and z
    // reaches 0 + 2 = 2.
    TCarShadowBase* made = g_pCarShadowFactory->Create(Vec3{0.0f, 0.75f, 0.0f}, Vec3{1.0f, 0.75f, 2.0f});
    TCarShadow::RemoveFactory();
    EXPECT_EQ(g_pCarShadowFactory, nullptr);
    auto* shadow = dynamic_cast<TCarShadow*>(made);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->m_BoxMin.y, 0.0f);
    EXPECT_EQ(shadow->m_BoxMax.z, 2.0f);
    EXPECT_FLOAT_EQ(shadow->m_uScale, 13.0f / 64.0f);
    EXPECT_FLOAT_EQ(shadow->m_vScale, 85.0f / 512.0f);
    EXPECT_EQ(render.loads, std::vector<std::string>{"CarShadow"});
    // The caller owns what the factory makes. Deleting through the base pointer must still run the
    // shadow's own destructor, which gives the texture back, even though the factory has been
    // removed by now.
    delete made;
    EXPECT_EQ(render.releases, std::vector<std::string>{"CarShadow"});
}

TEST_F(CarShadowFixture, NoGroundNoShadow)
{
    TCarShadow shadow(BOX_MIN, BOX_MAX);
    shadow.Draw(DOWN, Placed(Vec3{0.0f, 0.5f, 0.0f}));
    EXPECT_TRUE(render.polygonCalls.empty());
    // Finding no ground must leave the state stack as balanced as a full draw does.
    EXPECT_EQ(render.GetStateStackDepth(), 0);
}
}  // namespace
