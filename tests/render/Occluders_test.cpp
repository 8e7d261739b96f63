/*
 * Checks occluder culling: a quad hides a sphere that lies wholly behind its plane and inside the
 * planes through the eye and its edges. A builder writes the occluder file in memory, a set is
 * loaded from it, and UpdateForView prepares the quads for the current camera before the sphere
 * queries and debug drawing are compared. The renderer is a recorder, so drawing is judged by the
 * polygons it kept. Sphere queries answer 0 for hidden and 1 for not hidden.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/TOccluderSet.h"
#include "tests/common/RecordingRender.h"

using namespace rendertest;

namespace
{
// An occluder file built word by word.
struct OccluderFile
{
    std::vector<Vec3> vertices;
    std::vector<std::vector<uint32_t>> polygons;

    // Adds fresh vertices for each corner, so the second quad of a file gets the indices 4, 5, 6
    // and 7. Corners in one place therefore still have different indices, and only their positions
    // give them away. An empty list adds a polygon without indices.
    OccluderFile& Polygon(const std::vector<Vec3>& corners)
    {
        std::vector<uint32_t> indices;
        for (const Vec3& c : corners)
        {
            indices.push_back(uint32_t(vertices.size()));
            vertices.push_back(c);
        }
        polygons.push_back(indices);
        return *this;
    }
    // A quad in the plane z = z, corners counter-clockwise as seen from +z.
    OccluderFile& WallZ(float z, float x0, float x1, float y0, float y1, bool reversed = false)
    {
        std::vector<Vec3> c = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
        if (reversed)
            c = {c[3], c[2], c[1], c[0]};
        return Polygon(c);
    }

    // Lays the file out as little-endian 32-bit words: vertex count, three floats per vertex,
    // polygon count, two zero words, then for each polygon eight words, the last being its index
    // count, followed by the indices. One quad takes 1 + 12 + 3 + 8 + 4 = 28 words. The
    // damaged-file cases write this layout by hand and must change with it.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> b;
        auto u = [&b](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        auto f = [&u](float x) { u(FloatBits(x)); };
        u(uint32_t(vertices.size()));
        for (const Vec3& v : vertices)
        {
            f(v.x);
            f(v.y);
            f(v.z);
        }
        u(uint32_t(polygons.size()));
        u(0);
        u(0);
        for (const auto& p : polygons)
        {
            for (int i = 0; i < 6; ++i)
                u(0xDEADBEEFu);
            u(7);
            u(uint32_t(p.size()));
            for (uint32_t index : p)
                u(index);
        }
        return b;
    }
    TBuffer Buffer() const
    {
        const std::vector<uint8_t> b = Bytes();
        return TBuffer(b.data(), int32_t(b.size()));
    }
};

// A recorder that hands out a texture record for the debug texture.
class TexturedRender : public RecordingRender
{
public:
    TTextureRecord flares{0, 0};
    std::vector<std::string> loaded;
    TTextureRecord* LoadTexture(const char* name) override
    {
        loaded.push_back(name);
        RegisterTexture(&flares, 9);
        ++flares.refCount;
        return &flares;
    }
};

// The camera at the origin looking down -z through a 90-degree frustum.
class Occluders : public ::testing::Test
{
protected:
    // A 2 by 2 window at distance 1 reaches 45 degrees to each side, so at z = -10 the view covers
    // x and y from -10 to 10.
    void SetUp() override
    {
        render.Initialize(640, 480, 32);
        render.SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 200.0f);
    }
    // Sets are locals of the test bodies and are destroyed before TearDown runs, so this drops any
    // pointer the renderer still holds to one.
    void TearDown() override { render.SetOccluders(nullptr); }

    TexturedRender render;
};

struct SphereCase
{
    const char* what;
    Vec3 centre;
    float radius;
    int32_t hidden;  // the expected answer: 0 hidden, 1 not
};

const SphereCase kWallCases[] = {
    {"straight behind the wall", {0, 0, -20}, 1.0f, 0},
    {"a point behind the wall", {0, 0, -20}, 0.0f, 0},
    {"far behind and large", {0, 0, -150}, 5.0f, 0},
    {"behind, inside the shadow of the right edge", {8, 0, -20}, 1.0f, 0},
    {"in front of the wall", {0, 0, -5}, 1.0f, 1},
    {"straddling the wall's plane", {0, 0, -10.5f}, 1.0f, 1},
    {"straddling the right edge's plane", {9.5f, 0, -20}, 1.0f, 1},
    {"straddling the top edge's plane", {0, 9.5f, -20}, 1.0f, 1},
    {"beside the shadow", {20, 0, -20}, 1.0f, 1},
};
}  // namespace

TEST_F(Occluders, WallHidesWhatLiesWhollyInItsShadowWhicheverWayItIsWound)
{
    for (bool reversed : {false, true})
    {
        TOccluderSet set(render, OccluderFile().WallZ(-10, -5, 5, -5, 5, reversed).Buffer(), "walls.occ");
        EXPECT_TRUE(set.UpdateForView());
        ASSERT_TRUE(set.GetOccluder(0).active);
        EXPECT_EQ(set.GetPassedCount(), 1);
        for (const SphereCase& c : kWallCases)
        {
            EXPECT_EQ(set.SphereHiddenWorld(c.centre, c.radius), c.hidden)
                << c.what << (reversed ? " (wound clockwise)" : "");
            if (c.hidden == 0)
            {
                EXPECT_EQ(set.GetLastHider(), &set.GetOccluder(0));
            }
        }
    }
}

TEST_F(Occluders, RendererVisibilityConsultsTheInstalledSet)
{
    TOccluderSet set(render, OccluderFile().WallZ(-10, -5, 5, -5, 5).Buffer(), "walls.occ");
    set.UpdateForView();
    EXPECT_EQ(render.SphereVisibleWorld(Vec3{0, 0, -20}, 1.0f), VIS_INSIDE);
    render.SetOccluders(&set);
    EXPECT_EQ(render.SphereVisibleWorld(Vec3{0, 0, -20}, 1.0f), VIS_HIDDEN);
    EXPECT_EQ(render.SphereVisibleWorld(Vec3{0, 0, -5}, 1.0f), VIS_INSIDE);
    // Object centres now go through the world matrix: 0 - 20 = -20 lies behind the wall, while 15
    // - 20 = -5 lies in front of it.
    render.SetWorldMatrix(Translation(0, 0, -20));
    EXPECT_EQ(render.SphereVisibleObject(Vec3{0, 0, 0}, 1.0f), VIS_HIDDEN);
    EXPECT_EQ(set.SphereHiddenObject(Vec3{0, 0, 15}, 1.0f), 1);
}

TEST_F(Occluders, TurnedCameraAndCameraFacingObjectsUseTheViewSpaceCentre)
{
    // The camera looks down world -x; the wall stands across it at x = -10.
    Mat34 view;
    // Row 0 carries world x into view z, so world (-20, 0, 0) lands at view z = -20, behind the
    // wall, and (-5, 0, 0) at -5, in front of it.
    view.rot.SetRow(0, Vec3{0, 0, 1});
    view.rot.SetRow(1, Vec3{0, 1, 0});
    view.rot.SetRow(2, Vec3{-1, 0, 0});
    view.pos = Vec3{0, 0, 0};
    render.SetViewMatrix(view);
    TOccluderSet set(render, OccluderFile().Polygon({{-10, -5, -5}, {-10, -5, 5}, {-10, 5, 5}, {-10, 5, -5}}).Buffer(),
                     "walls.occ");
    set.UpdateForView();
    ASSERT_TRUE(set.GetOccluder(0).active);
    EXPECT_EQ(set.SphereHiddenWorld(Vec3{-20, 0, 0}, 1.0f), 0);
    EXPECT_EQ(set.SphereHiddenWorld(Vec3{-5, 0, 0}, 1.0f), 1);

    // A camera-facing object: its origin goes through the view, its offset does not turn.
    render.SetWorldMatrix(Translation(-20, 0, 0));
    render.AddRenderFlags(RFLAG_CAMERAFACING);
    EXPECT_EQ(set.SphereHiddenObject(Vec3{0, 0, 0}, 1.0f), 0);
    // The offset is added after the origin has gone through the view: -20 + 12 = -8 in view z,
    // nearer than the wall at -10.
    EXPECT_EQ(set.SphereHiddenObject(Vec3{0, 0, 12}, 1.0f), 1) << "moved toward the eye in view space";
}

TEST_F(Occluders, EdgeOnQuadIsInactiveForTheFrame)
{
    struct Case
    {
        float offset;  // distance of the quad's plane from the eye
        bool active;
    };
    // The quad lies flat, so the eye's distance to its plane is the absolute value of y. The cases
    // put the limit between 0.01, still inactive, and 0.02, and check both sides of the plane.
    const Case cases[] = {{0.0f, false}, {0.005f, false}, {0.01f, false}, {-0.01f, false}, {0.02f, true}, {-0.5f, true}};
    for (const Case& c : cases)
    {
        const float y = c.offset;
        TOccluderSet set(render, OccluderFile().Polygon({{-5, y, -10}, {5, y, -10}, {5, y, -20}, {-5, y, -20}}).Buffer(),
                         "flat.occ");
        set.UpdateForView();
        EXPECT_EQ(set.GetOccluder(0).active, c.active) << "plane at y = " << c.offset;
        EXPECT_EQ(set.GetPassedCount(), c.active ? 1 : 0) << "plane at y = " << c.offset;
        if (!c.active)
        {
            EXPECT_EQ(set.SphereHiddenWorld(Vec3{0, 0, -15}, 0.0f), 1);
        }
    }
}

TEST_F(Occluders, PolygonsThatAreNotUsableQuadsNeverHide)
{
    struct Case
    {
        const char* what;
        std::vector<Vec3> corners;
        const char* logged;  // a line the log must hold once, or null
    };
    const Case cases[] = {
        {"five vertices", {{-5, -5, -10}, {5, -5, -10}, {6, 0, -10}, {5, 5, -10}, {-5, 5, -10}},
         "Occluder polys must have four vertices. location <-5,-5,-10> \n"},
        {"three vertices", {{-5, -5, -10}, {5, -5, -10}, {0, 5, -10}},
         "Occluder polys must have four vertices. location <-5,-5,-10> \n"},
        {"no vertices", {}, "Occluder polys must have four vertices. location <0,0,0> \n"},
        {"two corners in one place", {{-5, -5, -10}, {-5, -5, -10}, {5, 5, -10}, {-5, 5, -10}}, nullptr},
        {"corners on one line", {{-5, 0, -10}, {0, 0, -10}, {5, 0, -10}, {7, 0, -10}}, nullptr},
    };
    for (const Case& c : cases)
    {
        LogFile log;
        // The sphere at (0, 0, -20) lies in front of the good quad at z = -40, so only the bad
        // polygon could hide it. The good quad spans x from 20 to 30; at z = -80 its shadow spans
        // 40 to 60 and hides the sphere at x = 50.
        TOccluderSet set(render, OccluderFile().Polygon(c.corners).WallZ(-40, 20, 30, -5, 5).Buffer(), "bad.occ");
        set.UpdateForView();
        EXPECT_FALSE(set.GetOccluder(0).active) << c.what;
        EXPECT_TRUE(set.GetOccluder(1).active) << c.what << ": the good quad beside it still works";
        EXPECT_EQ(set.SphereHiddenWorld(Vec3{0, 0, -20}, 1.0f), 1) << c.what;
        EXPECT_EQ(set.SphereHiddenWorld(Vec3{50, 0, -80}, 1.0f), 0) << c.what;
        const std::string text = log.Text();
        if (c.logged)
        {
            const size_t at = text.find(c.logged);
            EXPECT_NE(at, std::string::npos) << c.what << "\n" << text;
            EXPECT_EQ(text.find(c.logged, at + 1), std::string::npos) << c.what << ": logged twice";
        }
        else
        {
            EXPECT_EQ(text.find("must have four vertices"), std::string::npos) << c.what;
        }
    }
}

TEST_F(Occluders, OccluderHiddenByAnotherIsDropped)
{
    for (bool installed : {false, true})
    {
        // Seen from the eye, the first wall's shadow at z = -30 spans -15 to 15 and swallows the
        // second quad, which spans -2 to 2.
        TOccluderSet set(render, OccluderFile().WallZ(-10, -5, 5, -5, 5).WallZ(-30, -2, 2, -2, 2).Buffer(), "walls.occ");
        render.SetOccluders(installed ? &set : nullptr);
        set.UpdateForView();
        EXPECT_TRUE(set.GetOccluder(0).active);
        EXPECT_FALSE(set.GetOccluder(1).active) << (installed ? "installed" : "not installed");
        EXPECT_EQ(set.GetPassedCount(), 1);
        // The set ends with this iteration, before TearDown, so it is uninstalled here.
        render.SetOccluders(nullptr);
    }
}

TEST_F(Occluders, TestsLookAtNoMoreThan140Occluders)
{
    // Decoys far outside the view never become active, but they take the first places.
    for (bool wallFirst : {true, false})
    {
        OccluderFile file;
        if (wallFirst)
            file.WallZ(-10, -5, 5, -5, 5);
        for (int i = 0; i < OCCLUDERS_MAX_ACTIVE; ++i)
            file.WallZ(-10, 1000.0f + 20.0f * float(i), 1010.0f + 20.0f * float(i), -5, 5);
        if (!wallFirst)
            file.WallZ(-10, -5, 5, -5, 5);
        TOccluderSet set(render, file.Buffer(), "many.occ");
        EXPECT_EQ(set.GetOccluderCount(), OCCLUDERS_MAX_ACTIVE + 1);
        set.UpdateForView();
        // This counts the quads looked at, not those whose active flag is set: the decoys take
        // places although they are out of view. The file holds one quad more than the limit, so a
        // wall placed last is not tested and the sphere stays unhidden.
        EXPECT_EQ(set.GetActiveCount(), OCCLUDERS_MAX_ACTIVE);
        EXPECT_EQ(set.SphereHiddenWorld(Vec3{0, 0, -20}, 1.0f), wallFirst ? 0 : 1) << (wallFirst ? "first" : "last");
    }
}

TEST_F(Occluders, EmptySetHidesNothingAndDrawsNothing)
{
    TOccluderSet set(render, OccluderFile().Buffer(), "empty.occ");
    EXPECT_EQ(set.GetOccluderCount(), 0);
    set.UpdateForView();
    for (const SphereCase& c : kWallCases)
    {
        EXPECT_EQ(set.SphereHiddenWorld(c.centre, c.radius), 1) << c.what;
        EXPECT_EQ(set.SphereHiddenObject(c.centre, c.radius), 1) << c.what;
    }
    const size_t states = render.appliedStates.size();
    EXPECT_EQ(set.DrawDebug(), 0);
    EXPECT_TRUE(render.polygons.empty());
    EXPECT_EQ(render.appliedStates.size(), states);
}

TEST_F(Occluders, DebugViewDrawsAtMostItsMaximum)
{
    TOccluderSet set(render, OccluderFile().WallZ(-10, -5, 5, -5, 5).Buffer(), "wall.occ");
    set.UpdateForView();
    for (const int32_t max : {0, 1, 3})
    {
        SCOPED_TRACE(max);
        render.polygons.clear();
        EXPECT_EQ(set.DrawDebug(max), 1) << "the count is the update's, whatever is drawn";
        EXPECT_EQ(render.polygons.size(), max == 0 ? 0u : 1u);
    }
}

TEST_F(Occluders, DebugViewShadesEachActiveQuadByTheLight)
{
    struct Case
    {
        Vec3 light;
        uint32_t colour;
    };
    // The expected low byte follows 255 * (0.5 + 0.5 * |d|), rounded down, where d is the dot
    // product of the quad's normal and the light. The normal lies along z, so d = 0 gives 127 (7F)
    // and |d| = 0.8 gives 229 (E5).
    const Case cases[] = {{{0, 0, -1}, 0xFFFFFFFFu}, {{1, 0, 0}, 0xFFFFFF7Fu}, {{0, 0.6f, 0.8f}, 0xFFFFFFE5u}};
    for (const Case& c : cases)
    {
        render.Clear();
        // Clear does not reset releasedTextures, so the count is compared with this starting
        // value. The inner block ends the set's life before that comparison.
        const int released = render.releasedTextures;
        {
            // The second quad stands at x = 50 to 60, outside the view, so only the first is
            // drawn.
            TOccluderSet set(render, OccluderFile().WallZ(-10, -5, 5, -5, 5).WallZ(-10, 50, 60, -5, 5).Buffer(),
                             "walls.occ");
            ASSERT_EQ(render.loaded.back(), "FlaresFX");
            set.UpdateForView();
            render.SetLightDirection(c.light);
            EXPECT_EQ(set.DrawDebug(), 1);
        }
        EXPECT_EQ(render.releasedTextures, released + 1) << "the debug texture is released with the set";
        ASSERT_EQ(render.polygons.size(), 1u);
        const RecordingRender::Polygon& p = render.polygons[0];
        EXPECT_EQ(p.state.flags, 21u);
        EXPECT_EQ(p.state.texture, &render.flares);
        ASSERT_EQ(p.vertices.size(), 4u);
        const float uv[4][2] = {{0.25f, 0.95f}, {0.45f, 0.75f}, {0.25f, 0.55f}, {0.05f, 0.75f}};
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(p.vertices[i].colour, c.colour);
            EXPECT_NEAR(p.vertices[i].u, uv[i][0], 1e-5f);
            EXPECT_NEAR(p.vertices[i].v, uv[i][1], 1e-5f);
        }
        EXPECT_EQ(render.GetStateStackDepth(), 0);
        EXPECT_EQ(render.GetMatrixStackDepth(), 0);
    }
}

TEST_F(Occluders, DamagedFilesAreRefused)
{
    auto words = [](std::vector<uint32_t> w) {
        std::vector<uint8_t> b;
        for (uint32_t v : w)
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        return b;
    };
    const uint32_t one = FloatBits(1.0f);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> good = OccluderFile().WallZ(-10, -5, 5, -5, 5).Bytes();
    // The word lists follow the layout of Bytes, each broken in one place. In the index case the
    // file has one vertex, so only index 0 exists and the third index, 1, is the first value out
    // of range.
    const Case cases[] = {
        {"no bytes", {}},
        {"cut inside the vertex count", {1, 0}},
        {"more vertices than the file holds", words({3, one, one, one, one, one, one})},
        {"a vertex count past the signed range", words({0x80000000u, 0, 0, 0})},
        {"no polygon count", words({1, one, one, one})},
        {"more polygons than the file holds", words({1, one, one, one, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"a polygon with more indices than the file holds",
         words({1, one, one, one, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10000000u, 0})},
        {"a vertex index out of range", words({1, one, one, one, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 1, 0})},
        {"a good file cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases)
    {
        const TBuffer data(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_THROW(TOccluderSet(render, data, "damaged.occ"), ErrorException) << c.what;
    }
    const TBuffer whole(good.data(), int32_t(good.size()));
    EXPECT_NO_THROW(TOccluderSet(render, whole, "good.occ"));
}
