/*
 * Checks colour arithmetic on packed bytes, then how a light set lights an object, draws itself
 * and loads from a file. Lights are added to a TLightSet, PrepareForObject picks those in range of
 * one object and turns them into object-space directions with attenuated colours, and
 * GetVertexColour sums these for a normal. Preparation therefore has to come before vertex colours
 * are asked for. The drawing tests reach the set through g_pLightSet or DrawDebug, and the file
 * tests write text files and mount their folder before Load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/render/TLightSet.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"

using namespace rendertest;

namespace
{
// Builds the renderer's vertex stream of 32-bit words. Each call returns the object itself, so
// calls can be chained.
struct Words
{
    std::vector<uint32_t> w;
    Words& U(uint32_t v)
    {
        w.push_back(v);
        return *this;
    }
    Words& F(float f)
    {
        // The float's bit pattern is stored, not its rounded value: 1.0f becomes 0x3F800000.
        return U(FloatBits(f));
    }
    Words& V(const Vec3& v) { return F(v.x).F(v.y).F(v.z); }
};

// The rows are the object's axes in world coordinates, so the dot product of a row and a world
// offset is that offset along the axis.
Mat34 TranslatedRotation(const Vec3& row0, const Vec3& row1, const Vec3& row2, const Vec3& pos)
{
    Mat34 m;
    m.rot.SetRow(0, row0);
    m.rot.SetRow(1, row1);
    m.rot.SetRow(2, row2);
    m.pos = pos;
    return m;
}

TRenderMatrixBlock BlockAt(const Mat34& world)
{
    // Members not set below are zero, and an identity view makes view and world space the same.
    TRenderMatrixBlock block{};
    block.world = world;
    block.view = Identity34();
    return block;
}
}  // namespace

TEST(ColourArithmetic, BytewiseOperations)
{
    struct Case
    {
        const char* what;
        uint32_t got;
        uint32_t expected;
    };
    // Each byte can be worked out by itself. In the first case 80 + 80 and FF + 02 both stop at
    // FF, while 80 + 02 gives 82. Lerp rounds to nearest: halfway to 255 is 127.5 and gives 80
    // hex, and a quarter of the way down from 255 is 191.25 and gives BF.
    const Case cases[] = {
        {"saturating add clamps each byte", AddColourSaturate(0x80FF8040u, 0x80020280u), 0xFFFF82C0u},
        {"saturating add without carry between bytes", AddColourSaturate(0x00FF00FFu, 0x00010001u), 0x00FF00FFu},
        {"scale by 255 keeps the colour", ScaleColour(0xFF804020u, 255), 0xFF804020u},
        {"scale by 0 clears every byte", ScaleColour(0xFFFFFFFFu, 0), 0u},
        {"scale by 128 rounds each byte", ScaleColour(0xFF804020u, 128), 0x80402010u},
        {"scale by 127 of white", ScaleColour(0xFFFFFFFFu, 127), 0x7F7F7F7Fu},
        {"lerp at 0 is the first colour", LerpColour(0x11223344u, 0xAABBCCDDu, 0.0f), 0x11223344u},
        {"lerp at 1 is the second colour", LerpColour(0x11223344u, 0xAABBCCDDu, 1.0f), 0xAABBCCDDu},
        {"lerp halfway rounds up", LerpColour(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x80808080u},
        {"lerp downward per byte", LerpColour(0x000000FFu, 0x00000000u, 0.25f), 0x000000BFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(LightSet, RangeAttenuatesBetweenInnerAndOuterRadius)
{
    struct Case
    {
        const char* what;
        float distance;
        float inner, outer;
        bool prepared;
        uint32_t colour;
    };
    // The expected factor is linear in squared distance. With radii 0 and 2 and a distance of
    // sqrt(2) it is (4 - 2) / (4 - 0) = 0.5, and half of 255 gives 127, 7F hex. At the outer
    // radius the factor would be 0, and the light is left out instead of being prepared as black.
    const Case cases[] = {
        {"inside the inner radius: full colour", 1.0f, 2.0f, 4.0f, true, 0xFFFFFFFFu},
        {"exactly at the inner radius: still full colour", 2.0f, 2.0f, 4.0f, true, 0xFFFFFFFFu},
        {"halfway in squared distance", std::sqrt(2.0f), 0.0f, 2.0f, true, 0x7F7F7F7Fu},
        {"exactly at the outer radius: out of range", 4.0f, 2.0f, 4.0f, false, 0u},
        {"beyond the outer radius", 10.0f, 2.0f, 4.0f, false, 0u},
    };
    for (const Case& c : cases)
    {
        TLightSet set;
        // The object sits away from the origin so that the light's range is measured from it.
        const Vec3 object{10.0f, -3.0f, 5.0f};
        set.AddLight(MakeLightRecord(object + Vec3{c.distance, 0.0f, 0.0f}, c.inner, c.outer, 0xFFFFFFFFu));
        set.PrepareForObject(BlockAt(Translation(object.x, object.y, object.z)));
        ASSERT_EQ(set.m_PreparedCount, c.prepared ? 1 : 0) << c.what;
        if (c.prepared)
        {
            EXPECT_EQ(set.m_Prepared[0].colour, c.colour) << c.what;
        }
    }
}

TEST(LightSet, DirectionIsInObjectSpaceAndLightingWrapsAround)
{
    TLightSet set;
    // The light lies at (0, 5, 0) from the object, which is 5 along the object's x axis, so the
    // direction is (1, 0, 0). Using the matrix's columns for its rows would give x = -1 instead.
    set.AddLight(MakeLightRecord(Vec3{5.0f, 7.0f, 0.0f}, 100.0f, 200.0f, 0x00FF8040u));
    // The object's x axis points along world y and its y axis along world -x.
    set.PrepareForObject(BlockAt(TranslatedRotation({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5.0f, 2.0f, 0.0f})));
    ASSERT_EQ(set.m_PreparedCount, 1);
    const Vec3 d = set.m_Prepared[0].direction;
    EXPECT_NEAR(d.x, 1.0f, 1e-6f);
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);

    struct Case
    {
        const char* what;
        Vec3 normal;
        uint32_t colour;
    };
    // The expected factor is (1 + normal . direction) / 2 on a scale of 255: a dot product of 0
    // gives 127, and -0.9 gives 0.05, which is 12. The distance of 5 lies inside the inner radius,
    // so range takes nothing off.
    const Case cases[] = {
        {"facing the light", {1, 0, 0}, 0x00FF8040u},
        {"at right angles: half of it", {0, 0, 1}, ScaleColour(0x00FF8040u, 127)},
        {"exactly away from the light: none", {-1, 0, 0}, 0u},
        {"a normal past the back still gets a little", {-0.9f, 0.43589f, 0}, ScaleColour(0x00FF8040u, 12)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(set.GetVertexColour(c.normal), c.colour) << c.what;
}

TEST(LightSet, OnlyTheTwentyFourMostRecentLightsInRangeArePrepared)
{
    TLightSet set;
    for (uint32_t i = 0; i < 30; ++i)
        set.AddLight(MakeLightRecord(Vec3{1.0f, 0.0f, 0.0f}, 5.0f, 10.0f, i + 1));
    // One more light out of range does not take a place.
    set.AddLight(MakeLightRecord(Vec3{100.0f, 0.0f, 0.0f}, 5.0f, 10.0f, 0xFFu));
    set.PrepareForObject(BlockAt(Identity34()));
    ASSERT_EQ(set.m_PreparedCount, LIGHTSET_MAX_PREPARED);
    // The colours number the lights from 1 and the newest comes first: place 0 holds light 30 and
    // place 5 holds light 25, so the oldest are the ones dropped.
    for (int32_t k = 0; k < LIGHTSET_MAX_PREPARED; ++k)
        EXPECT_EQ(set.m_Prepared[k].colour, uint32_t(30 - k)) << "prepared light " << k;
}

TEST(LightSet, SumOfLightsSaturatesPerChannel)
{
    TLightSet set;
    // In red, C0 + 80 is 140 hex and stops at FF; in blue, 10 + 20 gives 30.
    set.AddLight(MakeLightRecord(Vec3{0.0f, 0.0f, 3.0f}, 10.0f, 20.0f, 0x00C00010u));
    set.AddLight(MakeLightRecord(Vec3{0.0f, 0.0f, 3.0f}, 10.0f, 20.0f, 0x00800020u));
    set.PrepareForObject(BlockAt(Identity34()));
    EXPECT_EQ(set.GetVertexColour(Vec3{0, 0, 1}), 0x00FF0030u);
}

TEST(LightSet, LightOnTheObjectOriginLightsEveryNormalAlike)
{
    TLightSet set;
    // The offset is zero and has no direction to normalise. The expected half colour is what a dot
    // product of 0 gives, whichever way the normal points.
    set.AddLight(MakeLightRecord(Vec3{2.0f, 2.0f, 2.0f}, 1.0f, 3.0f, 0x00FFFFFFu));
    set.PrepareForObject(BlockAt(Translation(2.0f, 2.0f, 2.0f)));
    ASSERT_EQ(set.m_PreparedCount, 1);
    for (const Vec3& n : {Vec3{1, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}})
        EXPECT_EQ(set.GetVertexColour(n), ScaleColour(0x00FFFFFFu, 127));
}

TEST(LightSet, ArrayGrowsOneLightEarlyAndKeepsEveryLight)
{
    TLightSet set;
    struct Step
    {
        int32_t count;
        int32_t capacity;
    };
    // Another 64 places are added as soon as the count reaches one below the capacity: 62 lights
    // leave it at 64, the 63rd makes it 128, the 127th makes it 192.
    const Step steps[] = {{62, 64}, {63, 128}, {126, 128}, {127, 192}, {191, 256}, {200, 256}};
    int32_t added = 0;
    for (const Step& s : steps)
    {
        while (added < s.count)
        {
            set.AddLight(MakeLightRecord(Vec3{float(added), 0.0f, 0.0f}, 1.0f, 2.0f, uint32_t(added)));
            ++added;
        }
        EXPECT_EQ(set.GetCapacity(), s.capacity) << "after " << s.count << " lights";
    }
    ASSERT_EQ(set.GetLightCount(), 200);
    // Colour and position were both set from the index, so a light lost or moved while the array
    // grew would show.
    for (int32_t i = 0; i < 200; ++i)
    {
        EXPECT_EQ(set.GetLight(i).position.x, float(i));
        EXPECT_EQ(set.GetLight(i).colour, uint32_t(i));
    }
}

TEST(LightSet, RendererAddsPreparedLightsToColouredVertexLighting)
{
    RecordingRender render;
    render.Initialize(640, 480, 32);
    render.SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 200.0f);
    // With ambient and light colour at zero, the light set is the one source of brightness left.
    render.SetAmbient(0.0f);
    render.SetLightColourRGB(0.0f, 0.0f, 0.0f);

    TLightSet set;
    // Straight in front of the triangle, in reach; a second lamp far away stays dark.
    set.AddLight(MakeLightRecord(Vec3{0.0f, 0.0f, -5.0f}, 6.0f, 10.0f, 0x00204080u));
    set.AddLight(MakeLightRecord(Vec3{500.0f, 0.0f, -10.0f}, 1.0f, 10.0f, 0x00FFFFFFu));
    // The renderer finds the set through this global, which is cleared again before set goes out
    // of scope.
    g_pLightSet = &set;

    render.SetState(RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED);
    render.AddRenderFlags(RFLAG_COLOUREDLIGHT);
    render.SetWorldMatrix(Translation(0.0f, 0.0f, -10.0f));
    render.SetVertexFormat(VFMT_COUNTED | VFMT_NORMAL | VFMT_COLOUR);
    Words poly;
    // The count comes first, then position, normal and colour for each vertex: 1 + 3 * 7 = 22
    // words.
    poly.U(3);
    poly.V({-1, -1, 0}).V({0, 0, 1}).U(0xFF000000u);
    poly.V({1, -1, 0}).V({0, 0, -1}).U(0xFF000000u);
    poly.V({0, 1, 0}).V({1, 0, 0}).U(0xFF000000u);
    render.DrawPolygons(poly.w.data(), 1);
    g_pLightSet = nullptr;

    ASSERT_EQ(render.polygons.size(), 1u);
    const auto& v = render.polygons[0].vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].colour, 0xFF204080u) << "normal toward the lamp";
    EXPECT_EQ(v[1].colour, 0xFF000000u) << "normal away from the lamp";
    EXPECT_EQ(v[2].colour, 0xFF000000u | ScaleColour(0x00204080u, 127)) << "normal across";
}

TEST(LightSet, DebugViewDrawsOneSquarePerLightOnlyWhenSwitchedOn)
{
    RecordingRender render;
    render.Initialize(640, 480, 32);
    render.SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 200.0f);
    render.SetState(RSTATE_DEPTHTEST);

    TLightSet set;
    set.AddLight(MakeLightRecord(Vec3{0.0f, 0.0f, -10.0f}, 2.0f, 6.0f, 0x10FF8000u));
    set.AddLight(MakeLightRecord(Vec3{3.0f, 0.0f, -20.0f}, 4.0f, 6.0f, 0x200000FFu));

    set.DrawDebug(render);
    EXPECT_TRUE(render.polygons.empty()) << "switched off";

    set.m_bDebugView = true;
    set.DrawDebug(render);
    ASSERT_EQ(render.polygons.size(), 2u);
    // The half side is half the inner radius: 2 gives 1 and 4 gives 2.
    const float halfSizes[2] = {1.0f, 2.0f};
    // The top byte is the light's own plus 66 hex: 10 becomes 76 and 20 becomes 86.
    const uint32_t colours[2] = {0x76FF8000u, 0x860000FFu};
    for (size_t i = 0; i < 2; ++i)
    {
        const RecordingRender::Polygon& p = render.polygons[i];
        EXPECT_EQ(p.state.flags, 405u);
        EXPECT_EQ(p.state.texture, nullptr);
        ASSERT_EQ(p.vertices.size(), 4u);
        const Vec3 centre = set.GetLight(int32_t(i)).position;
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const TClipVertex& v : p.vertices)
        {
            EXPECT_EQ(v.colour, colours[i]);
            EXPECT_NEAR(v.w, -centre.z, 1e-4f);
            minX = std::fmin(minX, v.x);
            maxX = std::fmax(maxX, v.x);
            minY = std::fmin(minY, v.y);
            maxY = std::fmax(maxY, v.y);
        }
        EXPECT_NEAR(minX, centre.x - halfSizes[i], 1e-4f);
        EXPECT_NEAR(maxX, centre.x + halfSizes[i], 1e-4f);
        EXPECT_NEAR(minY, -halfSizes[i], 1e-4f);
        EXPECT_NEAR(maxY, halfSizes[i], 1e-4f);
    }
    // Drawing has to leave the renderer as it found it, with both stacks empty and the earlier
    // state back in force.
    EXPECT_EQ(render.GetStateStackDepth(), 0);
    EXPECT_EQ(render.GetMatrixStackDepth(), 0);
    EXPECT_EQ(render.GetState(), uint32_t(RSTATE_DEPTHTEST));
    EXPECT_EQ(render.GetRenderFlags() & RFLAG_CAMERAFACING, 0u);
}

class LightFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("BKN_GAME_DIR", m_Dir.Path().c_str(), 1);
        setenv("BKN_USER_DIR", m_Dir.Path().c_str(), 1);
    }
    void TearDown() override { AssetMgr_Destroy(); }

    // Writes the files, then indexes the folder.
    void Files(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& f : files)
            m_Dir.Write("assets/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()));
        ASSERT_TRUE(MountAssetFolder(m_Dir.Path()));
    }

    TempFolder m_Dir;
};

TEST_F(LightFile, ReadsEveryLightWithPackedColours)
{
    Files({{"lamps.txt", "2\n"
                         "1.5 -2.0 3.25 2.0 6.0 0xFFFF8040 // a street lamp\n"
                         "-10.0 0.0 4.0 0.5 1.0 -16777216\n"},
           {"none.txt", "0\n"}});
    TLightSet set;
    set.Load("lamps.txt");
    ASSERT_EQ(set.GetLightCount(), 2);
    const TLightRecord& a = set.GetLight(0);
    EXPECT_EQ(a.position.x, 1.5f);
    EXPECT_EQ(a.position.y, -2.0f);
    EXPECT_EQ(a.position.z, 3.25f);
    // Radii are stored squared, 2 as 4 and 6 as 36, and the inverse range is 1 / (36 - 4).
    EXPECT_EQ(a.innerSq, 4.0f);
    EXPECT_EQ(a.outerSq, 36.0f);
    EXPECT_FLOAT_EQ(a.invRangeSq, 1.0f / 32.0f);
    EXPECT_EQ(a.colour, 0xFFFF8040u) << "a hexadecimal colour keeps its alpha byte";
    // -16777216 has the same 32 bits as 0xFF000000.
    EXPECT_EQ(set.GetLight(1).colour, 0xFF000000u);

    TLightSet empty;
    // A count of 0 is a valid file, unlike one with no count.
    empty.Load("none.txt");
    EXPECT_EQ(empty.GetLightCount(), 0);
}

TEST_F(LightFile, BadFilesAreRefused)
{
    // The files fail in turn by a count below 0, fewer lights than announced, a whole number where
    // a real is expected, a real where the colour is expected, a coordinate near 1e60 that a float
    // cannot hold, and no count at all.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"negative.txt", "-1\n"},
        {"short.txt", "2\n1.0 2.0 3.0 1.0 2.0 0xFF\n"},
        {"integer_radius.txt", "1\n1.0 2.0 3.0 1 2.0 0xFF\n"},
        {"real_colour.txt", "1\n1.0 2.0 3.0 1.0 2.0 255.0\n"},
        {"huge.txt", "1\n1.0 2.0 " + std::string(60, '9') + ".0 1.0 2.0 0xFF\n"},
        {"empty.txt", ""},
    };
    Files(files);
    for (const auto& f : files)
    {
        TLightSet set;
        EXPECT_THROW(set.Load(f.first.c_str()), ErrorException) << f.first;
    }
}
