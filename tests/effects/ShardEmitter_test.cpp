#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "effects/TShardEmitter.h"
#include "library/anim/TSkinnedModel.h"
#include "library/foundation/Random.h"
#include "library/render/MeshRecord.h"
#include "library/scene/HierarchyWriter.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterEventsUtil.h"

using fxtest::Bits;
using fxtest::EffectsRender;
using fxtest::WordFloat;

namespace
{
// Base speed, random range, the unread third, push factor, largest spin.
constexpr float PARAMS[5] = {1.0f, 5.0f, 1.5f, 2.0f, 6.0f};

void Put(std::vector<uint32_t>& out, const Vec3& v)
{
    out.push_back(Bits(v.x));
    out.push_back(Bits(v.y));
    out.push_back(Bits(v.z));
}

// One polygon in a vertex format of position, [colour,] u, v, counted.
std::vector<uint32_t> Polygon(const std::vector<Vec3>& corners, const std::vector<uint32_t>& colours)
{
    std::vector<uint32_t> out{uint32_t(corners.size())};
    for (size_t i = 0; i < corners.size(); ++i)
    {
        Put(out, corners[i]);
        if (!colours.empty())
            out.push_back(colours[i]);
        out.push_back(Bits(corners[i].x * 0.1f));
        out.push_back(Bits(corners[i].z * 0.1f));
    }
    return out;
}

// A shard group's event: state, birth, texture handle, count, then the shards given, each at
// (startX, 2, 3) facing up and forward, with three white corners along x.
std::vector<uint32_t> GroupEvent(uint32_t state, float birth, int32_t handle, uint32_t count, uint32_t shardsGiven,
                                 float startX = 1.0f)
{
    std::vector<uint32_t> w{state, Bits(birth), uint32_t(handle), count};
    for (uint32_t i = 0; i < shardsGiven; ++i)
    {
        Put(w, Vec3{startX, 2, 3});
        Put(w, Vec3{0, 1, 0});
        Put(w, Vec3{0, 0, 1});
        for (int k = 0; k < 3; ++k)
        {
            Put(w, Vec3{float(k), 0, 0});
            w.insert(w.end(), {0xFFFFFFFFu, 0, 0});
        }
    }
    return w;
}

float Area(const Vec3& a, const Vec3& b, const Vec3& c)
{
    return 0.5f * CrossProduct(b - a, c - a).Length();
}

// The world corners of a shard at its pose.
void WorldCorners(const Shard& s, Vec3 (&out)[3])
{
    for (int k = 0; k < 3; ++k)
        s.pose.TransformPoint(&out[k], s.vertex[k].local);
}

std::vector<const Shard*> Shards(const ShardGroup& g)
{
    std::vector<const Shard*> out;
    TShardEmitter::ForEachShard(g, [&](const Shard& s) { out.push_back(&s); });
    return out;
}

class ShardFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rnd_Seed(1);
        identity.SetIdentity();
        texture = render.LoadTexture("Glass");
    }

    // A group of one triangle's pieces, split with the seed.
    static void Break(TShardEmitter& shards, uint32_t format, const std::vector<uint32_t>& polygon,
                      TTextureRecord* texture, const Mat34& model, float scale = 1.0f)
    {
        shards.ShatterPolygons(format, polygon.data(), PARAMS, model, Vec3{0, 1, 0}, Vec3{1, 0, 0}, texture, scale);
    }

    float levelTime = 2.0f;
    fxtest::ReplayRig rig;
    EffectsRender render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &render};
    Mat34 identity;
    TTextureRecord* texture = nullptr;
};

// One triangle breaks into the split limit's 3 to 7 pieces, all at the triangle's centre with one
// velocity, that together cover it exactly; corner colours are interpolated along the splits.
TEST_F(ShardFixture, OneTriangleSplitsIntoThreeToSevenPiecesCoveringIt)
{
    const Vec3 a{0, 0, 0}, b{4, 0, 0}, c{0, 0, 3};
    const std::vector<uint32_t> triangle = Polygon({a, b, c}, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u});
    std::set<size_t> counts;
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        rnd_Seed(seed);
        TShardEmitter shards(&levelTime, 128);
        Break(shards, 0x49, triangle, texture, identity);
        ASSERT_EQ(shards.Groups().LiveCount(), 1);
        const ShardGroup& g = *shards.Groups().Cursor();
        EXPECT_EQ(g.birth, 2.0f) << "the level time";
        EXPECT_EQ(g.texture, texture);
        const std::vector<const Shard*> pieces = Shards(g);
        counts.insert(pieces.size());
        ASSERT_GE(pieces.size(), 3u);
        ASSERT_LE(pieces.size(), 7u);
        EXPECT_EQ(shards.ShardsInUse(), int32_t(pieces.size()));
        float area = 0.0f;
        for (const Shard* s : pieces)
        {
            EXPECT_EQ(s->pose.q.w, 1.0f) << "identity at birth";
            EXPECT_EQ((s->pose.pos - s->start).LengthSq(), 0.0f);
            EXPECT_NEAR((s->start - Vec3{4.0f / 3, 0, 1}).Length(), 0.0f, 1e-5f) << "the triangle's centre";
            EXPECT_EQ((s->velocity - pieces[0]->velocity).LengthSq(), 0.0f) << "one velocity for all";
            Vec3 w[3];
            WorldCorners(*s, w);
            area += Area(w[0], w[1], w[2]);
            for (int k = 0; k < 3; ++k)
            {
                // Inside the triangle: x / 4 + z / 3 <= 1, both not negative.
                EXPECT_GE(w[k].x, -1e-5f);
                EXPECT_GE(w[k].z, -1e-5f);
                EXPECT_LE(w[k].x / 4 + w[k].z / 3, 1.0f + 1e-5f);
                EXPECT_NEAR(w[k].y, 0.0f, 1e-6f);
                EXPECT_NEAR(s->vertex[k].u, w[k].x * 0.1f, 1e-5f) << "the UVs follow the corners";
                EXPECT_NEAR(s->vertex[k].v, w[k].z * 0.1f, 1e-5f);
                EXPECT_EQ(s->vertex[k].colour >> 24, 0xFFu);
            }
        }
        EXPECT_NEAR(area, Area(a, b, c), 1e-4f) << "the pieces cover the triangle";
    }
    EXPECT_EQ(counts, (std::set<size_t>{3, 4, 5, 6, 7}));
}

// A fan of n corners is n - 2 triangles; the format's flags say how the polygon is laid out; without
// the UV flag or a texture nothing breaks, and without the colour flag every corner is white.
TEST_F(ShardFixture, PolygonsBreakByTheirFormat)
{
    const std::vector<Vec3> quad = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    std::vector<uint32_t> faced = Polygon(quad, {});
    faced.insert(faced.begin() + 1, {0, Bits(1), 0});  // a face normal after the count
    const std::vector<uint32_t> coloured = Polygon(quad, {1, 2, 3, 4});
    const struct
    {
        const char* name;
        uint32_t format;
        std::vector<uint32_t> polygon;
        bool textured;
        bool group;
        size_t fewest, most;  // pieces
        float area;
        bool white;
    } cases[] = {
        {"a quad of two triangles", 0x49, coloured, true, true, 6, 14, 4.0f, false},
        {"no colours", 0x41, Polygon(quad, {}), true, true, 6, 14, 4.0f, true},
        {"a face normal", 0x43, faced, true, true, 6, 14, 4.0f, true},
        {"uncounted: one triangle", 0x48, std::vector<uint32_t>(coloured.begin() + 1, coloured.end()), true, true, 3, 7,
         2.0f, false},
        {"no UVs", 0x09, coloured, true, false, 0, 0, 0.0f, false},
        {"no texture", 0x49, coloured, false, false, 0, 0, 0.0f, false},
        {"two corners: a group of nothing", 0x49, Polygon({{0, 0, 0}, {1, 0, 0}}, {1, 2}), true, true, 0, 0, 0.0f,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TShardEmitter shards(&levelTime, 128);
        Break(shards, c.format, c.polygon, c.textured ? texture : nullptr, identity);
        const int32_t n = shards.ShardsInUse();
        EXPECT_GE(size_t(n), c.fewest);
        EXPECT_LE(size_t(n), c.most);
        ASSERT_EQ(shards.Groups().LiveCount(), c.group ? 1 : 0);
        if (!c.group)
            continue;
        float area = 0.0f;
        for (const Shard* s : Shards(*shards.Groups().Cursor()))
        {
            Vec3 w[3];
            WorldCorners(*s, w);
            area += Area(w[0], w[1], w[2]);
            for (const ShardVertex& v : s->vertex)
            {
                if (c.white)
                {
                    EXPECT_EQ(v.colour, 0xFFFFFFFFu);
                }
                else
                {
                    EXPECT_LE(v.colour, 4u) << "blended from the corners' colours";
                }
            }
        }
        EXPECT_NEAR(area, c.area, 1e-4f);
    }
}

// The pieces' corners are scaled about the centre and the centre placed by the model matrix; the
// velocity is the random range about the base speed along the direction plus the push; the spin's
// axis has no negative part.
TEST_F(ShardFixture, APieceIsThrownFromWhereTheModelPutsItsCentre)
{
    Mat34 model;
    model.SetIdentity();
    model.RotateY(MATH_PI / 2);
    model.pos = Vec3{10, 5, -2};
    TShardEmitter shards(&levelTime, 512);
    for (int i = 0; i < 30; ++i)
    {
        shards.Clear();
        Break(shards, 0x41, Polygon({{1, 0, 0}, {4, 0, 0}, {1, 0, 3}}, {}), texture, model, 0.5f);
        for (const Shard* s : Shards(*shards.Groups().Cursor()))
        {
            Vec3 centre;
            model.TransformPoint(&centre, Vec3{2, 0, 1});
            EXPECT_NEAR((s->start - centre).Length(), 0.0f, 1e-4f);
            // Base speed 1 along +y, 5 either way on each axis, up to twice (1, 0, 0) of push.
            EXPECT_GE(s->velocity.x, -5.0f);
            EXPECT_LE(s->velocity.x, 7.0f);
            EXPECT_GE(s->velocity.y, -4.0f);
            EXPECT_LE(s->velocity.y, 6.0f);
            EXPECT_LE(std::fabs(s->velocity.z), 5.0f);
            EXPECT_GE(s->spin.x, 0.0f);
            EXPECT_GE(s->spin.y, 0.0f);
            EXPECT_GE(s->spin.z, 0.0f);
            EXPECT_LE(s->spin.Length(), 6.0f * TShardEmitter::SPLIT_SPIN + 1e-4f);
            for (const ShardVertex& v : s->vertex)
                EXPECT_LE(v.local.Length(), 0.5f * std::sqrt(8.0f) + 1e-4f) << "half the corners' distance at most";
        }
    }
}

// A mesh of indexed triangles breaks one shard a triangle, each corner kept in the mesh's colour (or
// white without the colour flag), scaled about the triangle's centre.
TEST_F(ShardFixture, AMeshBreaksIntoOneShardATriangle)
{
    std::vector<uint8_t> stored;
    const std::vector<Vec3> positions = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {3, 3, 0}};
    const Vec3 n{0, 0, 1};
    hie_AppendIndexedCornerMesh(stored, positions,
                                {THieMeshTriangle{{{0, 0x112233, 0, 0, n}, {1, 0x445566, 1, 0, n}, {2, 0x778899, 0, 1, n}}},
                                 THieMeshTriangle{{{1, 0xAABBCC, 1, 0, n}, {3, 0xDDEEFF, 1, 1, n}, {2, 0x010203, 0, 1, n}}}});
    TMeshRecord* mesh = nullptr;
    render.ConvertMesh(stored.data(), stored.size(), &mesh, "test mesh");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->Type(), uint32_t(MESH_INDEXEDCORNERS));
    const float carParams[5] = {1.0f, 5.0f, 1.5f, 0.0f, 2.0f * MATH_PI};

    fxtest::EventSpy<TShardEmitter> shards(&levelTime, 128);
    rig.Record(2.0f, [&] { shards.ShatterMesh(mesh, carParams, identity, Vec3{0, 0, 1}, Vec3{0, 1, 0}, texture, 0.5f); });
    ASSERT_EQ(shards.Groups().LiveCount(), 1);
    const std::vector<const Shard*> pieces = Shards(*shards.Groups().Cursor());
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR((pieces[0]->start - Vec3{1, 1, 0}).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR((pieces[0]->vertex[1].local - Vec3{1, -0.5f, 0}).Length(), 0.0f, 1e-5f) << "half of (3, 0) - (1, 1)";
    EXPECT_EQ(pieces[0]->vertex[1].colour & 0xFFFFFFu, 0x445566u);
    EXPECT_EQ(pieces[0]->vertex[1].u, 1.0f);
    EXPECT_EQ(pieces[1]->vertex[2].colour & 0xFFFFFFu, 0x010203u);
    EXPECT_NEAR((pieces[1]->start - Vec3{2, 2, 0}).Length(), 0.0f, 1e-5f);
    ASSERT_EQ(fxtest::RecordedEvents(rig, shards).size(), 1u) << "one event for the whole break";

    // The same triangles without colours: white corners.
    std::vector<uint32_t> words = {uint32_t(MESH_INDEXEDCORNERS) << 24 | 2u, 0, 0, 0, Bits(5), 0x41u, 4u};
    for (const Vec3& p : positions)
        Put(words, p);
    for (const uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u})
        words.push_back(i);  // indices, then the UVs, per triangle
    words.insert(words.begin() + 7 + 12 + 3, {0, 0, Bits(1), 0, 0, Bits(1)});
    words.insert(words.end(), {Bits(1), 0, Bits(1), Bits(1), 0, Bits(1)});
    TShardEmitter plain(&levelTime, 128);
    plain.ShatterMesh(reinterpret_cast<const TMeshRecord*>(words.data()), carParams, identity, Vec3{0, 0, 1},
                      Vec3{0, 1, 0}, texture, 1.0f);
    ASSERT_EQ(plain.ShardsInUse(), 2);
    for (const Shard* s : Shards(*plain.Groups().Cursor()))
        for (const ShardVertex& v : s->vertex)
            EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    EXPECT_NEAR((Shards(*plain.Groups().Cursor())[1]->start - Vec3{2, 2, 0}).Length(), 0.0f, 1e-5f);

    // Nothing without a texture, nor from a mesh without triangles.
    TShardEmitter none(&levelTime, 128);
    none.ShatterMesh(mesh, carParams, identity, Vec3{0, 0, 1}, Vec3{0, 1, 0}, nullptr, 0.5f);
    words[0] = uint32_t(MESH_INDEXEDCORNERS) << 24;
    none.ShatterMesh(reinterpret_cast<const TMeshRecord*>(words.data()), carParams, identity, Vec3{0, 0, 1},
                     Vec3{0, 1, 0}, texture, 1.0f);
    EXPECT_EQ(none.Groups().LiveCount(), 0);
    render.FreeMesh(mesh);
}

// A skinned part breaks one shard a polygon at the bones' pose placed by the model matrix, unscaled,
// in the skin's UVs.
TEST_F(ShardFixture, ASkinnedPartBreaksAtItsPose)
{
    // Seven header words, the polygon count, then polygons of skin vertices (position, normal, bones)
    // followed by their texture records (a word, u, v).
    std::vector<uint8_t> block(8 * 4, 0);
    block[28] = 2;
    const auto polygon = [&](const std::vector<Vec3>& corners, uint8_t bone) {
        std::vector<uint32_t> w{uint32_t(corners.size())};
        for (const Vec3& p : corners)
        {
            Put(w, p);
            Put(w, Vec3{0, 1, 0});
            w.push_back(bone);
        }
        for (size_t i = 0; i < corners.size(); ++i)
            w.insert(w.end(), {0, Bits(0.25f * float(i)), Bits(0.5f)});
        const uint8_t* b = reinterpret_cast<const uint8_t*>(w.data());
        block.insert(block.end(), b, b + w.size() * 4);
    };
    polygon({{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, 1);
    polygon({{0, 0, 0}, {0, 0, 3}, {0, 3, 0}, {0, 3, 3}}, 0);
    Mat44 bones[1];
    mat44_Identity(&bones[0]);
    bones[0].m[12] = 10.0f;  // the first bone moves its vertices 10 along x
    Mat34 model;
    model.SetIdentity();
    model.pos = Vec3{0, 0, 5};
    const float skinParams[5] = {1.5f, 4.0f, 2.0f, 3.0f, 3.0f};
    TShardEmitter shards(&levelTime, 128);
    shards.ShatterSkinnedMesh(block.data(), bones, skinParams, model, Vec3{0, 1, 0}, Vec3{1, 0, 0}, texture);
    ASSERT_EQ(shards.ShardsInUse(), 2) << "a shard a polygon, of its first three corners";
    const std::vector<const Shard*> pieces = Shards(*shards.Groups().Cursor());
    EXPECT_NEAR((pieces[0]->start - Vec3{11, 1, 5}).Length(), 0.0f, 1e-5f) << "posed by the bone, then placed";
    EXPECT_NEAR((pieces[0]->vertex[1].local - Vec3{2, -1, 0}).Length(), 0.0f, 1e-5f) << "unscaled";
    EXPECT_NEAR((pieces[1]->start - Vec3{0, 1, 6}).Length(), 0.0f, 1e-5f) << "bone 0 keeps the position";
    EXPECT_EQ(pieces[1]->vertex[2].u, 0.5f);
    EXPECT_EQ(pieces[1]->vertex[2].v, 0.5f);
    EXPECT_EQ(pieces[1]->vertex[2].colour, 0xFFFFFFFFu);
    shards.ShatterSkinnedMesh(block.data(), bones, skinParams, model, Vec3{0, 1, 0}, Vec3{1, 0, 0}, nullptr);
    EXPECT_EQ(shards.Groups().LiveCount(), 1) << "no texture, no break";
}

// The flight: from the start along the velocity under full gravity, turning about the spin; a group
// is drawn until 5 s and is gone past it, its death event holding the shards of its birth.
TEST_F(ShardFixture, AGroupFliesForFiveSecondsAndDiesWithTheShardsItWasBornWith)
{
    fxtest::EventSpy<TShardEmitter> shards(&levelTime, 128);
    rig.Record(2.0f, [&] { Break(shards, 0x49, Polygon({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 2, 3}), texture, identity); });
    const Shard& s = *Shards(*shards.Groups().Cursor())[0];
    const struct
    {
        float age;
        bool live;
    } cases[] = {{0.0f, true}, {1.0f, true}, {2.5f, true}, {5.0f, true}, {5.001f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "age " << c.age);
        rig.Record(2.0f + c.age, [&] { shards.Update(2.0f + c.age); });
        ASSERT_EQ(shards.Groups().LiveCount(), c.live ? 1 : 0);
        if (!c.live)
            break;
        const Vec3 want = s.start + s.velocity * c.age - Vec3{0, 4.905f * c.age * c.age, 0};
        EXPECT_NEAR((s.pose.pos - want).Length(), 0.0f, 1e-4f);
        const float half = 0.5f * (s.spin * c.age).Length();
        EXPECT_NEAR(std::fabs(s.pose.q.w), std::cos(half), 1e-4f) << "turned by |spin| x age";
        render.polygonCalls.clear();
        shards.Draw();
        EXPECT_EQ(render.polygonCalls.size(), size_t(shards.ShardsInUse()));
    }
    EXPECT_EQ(shards.ShardsInUse(), 0) << "every shard back in the pool";
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, shards);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Word(0), 1u);
    EXPECT_EQ(events[1].Word(0), 2u);
    EXPECT_FLOAT_EQ(events[1].blockTime, 7.001f);
    ASSERT_EQ(events[0].payload.size(), events[1].payload.size());
    EXPECT_GE(events[0].Word(3), 3u);
    EXPECT_EQ(events[0].payload.size(), 16u + 108u * events[0].Word(3));
    EXPECT_TRUE(std::equal(events[0].payload.begin() + 4, events[0].payload.end(), events[1].payload.begin() + 4))
        << "the same birth, texture and shards";
    EXPECT_EQ(events[0].Field(1), 2.0f);
    EXPECT_EQ(events[0].Word(2), uint32_t(texture->handle));
}

// With the shard pool dry a break gets what is free, possibly nothing, and is recorded with that
// many; an eleventh group gives up the oldest, whose death is recorded first.
TEST_F(ShardFixture, FullPoolsGiveFewerShardsAndTheOldestGroup)
{
    fxtest::EventSpy<TShardEmitter> shards(&levelTime, 8);
    const std::vector<uint32_t> square = Polygon({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}}, {1, 2, 3, 4});
    std::vector<int32_t> counts;
    rig.Record(2.0f, [&] {
        for (int i = 0; i < 3; ++i)
        {
            Break(shards, 0x49, square, texture, identity);
            counts.push_back(shards.Groups().Cursor()->count);
        }
    });
    EXPECT_GE(counts[0], 6);
    EXPECT_EQ(counts[0] + counts[1], 8) << "the second takes what the first left";
    EXPECT_EQ(counts[2], 0);
    EXPECT_EQ(shards.ShardsInUse(), 8);
    rig.Record(3.0f, [&] {
        for (int i = 0; i < 8; ++i)
            Break(shards, 0x49, square, texture, identity);
    });
    EXPECT_EQ(shards.Groups().LiveCount(), 10);
    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, shards);
    ASSERT_EQ(events.size(), 12u) << "eleven births and the first group's death";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(events[size_t(i)].Word(3), uint32_t(counts[size_t(i)]));
    EXPECT_EQ(events[10].Word(0), 2u) << "the oldest's death before the eleventh birth";
    EXPECT_EQ(events[10].Word(3), uint32_t(counts[0]));
    EXPECT_EQ(events[11].Word(0), 1u);
    EXPECT_GT(events[11].Word(3), 0u) << "the freed shards go to the new group";
}

// Backward from after a break the group comes back from its death event at its birth time and its
// shards fly back; passing the birth takes them away. Forward, its birth event brings it back.
TEST_F(ShardFixture, ReplayRebuildsAGroupBothWays)
{
    fxtest::EventSpy<TShardEmitter> shards(&levelTime, 128);
    rig.Record(2.0f, [&] { Break(shards, 0x49, Polygon({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 2, 3}), texture, identity); });
    const Shard first = *Shards(*shards.Groups().Cursor())[0];
    for (float t = 3.0f; t <= 8.0f; t += 1.0f)
        rig.Record(t, [&] { shards.Update(t); });
    ASSERT_EQ(shards.Groups().LiveCount(), 0);
    rig.Play(-1);
    rig.stream.PlayTo(6.5f);
    shards.Update(6.5f);
    ASSERT_EQ(shards.Groups().LiveCount(), 1) << "from its death event";
    const ShardGroup& g = *shards.Groups().Cursor();
    EXPECT_EQ(g.birth, 2.0f);
    EXPECT_EQ(g.texture, texture) << "the handle looked up";
    const Shard& back = *Shards(g)[0];
    EXPECT_EQ((back.start - first.start).LengthSq(), 0.0f);
    EXPECT_EQ((back.velocity - first.velocity).LengthSq(), 0.0f);
    EXPECT_EQ(back.vertex[2].colour, first.vertex[2].colour);
    rig.stream.PlayTo(1.5f);
    shards.Update(1.5f);
    EXPECT_EQ(shards.Groups().LiveCount(), 0) << "passing its birth backward";
    EXPECT_EQ(shards.ShardsInUse(), 0);
    rig.stream.SetDirection(1);
    rig.stream.PlayTo(3.5f);
    shards.Update(3.5f);
    EXPECT_EQ(shards.Groups().LiveCount(), 1) << "from its birth event";
}

// A replay played slowly goes over a frame several times: the group its event rebuilds is rebuilt
// once, not at every pass.
TEST_F(ShardFixture, ASlowReplayRebuildsAGroupOnce)
{
    TShardEmitter shards(&levelTime, 128);
    rig.Record(1.0f, [&] { shards.Update(1.0f); });
    rig.Record(2.0f, [&] { Break(shards, 0x49, Polygon({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 2, 3}), texture, identity); });
    rig.Record(3.0f, [&] { shards.Update(3.0f); });
    shards.Clear();
    rig.Play(-1);
    rig.stream.PlayTo(0.0f);
    rig.stream.SetDirection(1);
    for (float t = 2.0f; t < 3.0f; t += 0.125f)
    {
        rig.stream.PlayTo(t);
        shards.Update(t);
    }
    EXPECT_EQ(shards.Groups().LiveCount(), 1);
}

// Events rebuild a group only when their count fits their length exactly, of state 1 forward or 2
// backward; an unknown handle draws untextured, a shard of no numbers is left out.
TEST_F(ShardFixture, ReplayEventsAreChecked)
{
    const int32_t handle = texture->handle;
    const struct
    {
        const char* name;
        int32_t direction;
        std::vector<uint32_t> payload;
        int32_t shards;  // -1: no group
        bool textured;
    } cases[] = {
        {"a birth forward", 1, GroupEvent(1, 2.0f, handle, 2, 2), 2, true},
        {"a birth backward", -1, GroupEvent(1, 2.0f, handle, 2, 2), -1, false},
        {"a death backward", -1, GroupEvent(2, 2.0f, handle, 2, 2), 2, true},
        {"a death forward", 1, GroupEvent(2, 2.0f, handle, 2, 2), -1, false},
        {"another state", 1, GroupEvent(3, 2.0f, handle, 2, 2), -1, false},
        {"a count past its length", 1, GroupEvent(1, 2.0f, handle, 3, 2), -1, false},
        {"a count short of its length", 1, GroupEvent(1, 2.0f, handle, 1, 2), -1, false},
        {"a count past any length", 1, GroupEvent(1, 2.0f, handle, 0x02000000u, 2), -1, false},
        {"no shards", 1, GroupEvent(1, 2.0f, handle, 0, 0), 0, true},
        {"a birth of no number", 1, GroupEvent(1, NAN, handle, 1, 1), -1, false},
        {"an unknown handle", 1, GroupEvent(1, 2.0f, 9999, 1, 1), 1, false},
        {"a negative handle", 1, GroupEvent(1, 2.0f, -5, 1, 1), 1, false},
        {"a shard of no numbers", 1, GroupEvent(1, 2.0f, handle, 2, 2, INFINITY), 0, true},
        {"short of a header", 1, {1, Bits(2.0f), uint32_t(handle)}, -1, false},
    };
    TShardEmitter shards(&levelTime, 128);
    rig.Play(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        shards.Clear();
        rig.stream.SetDirection(c.direction);
        shards.OnReplayEvent(shards.GetChannel(), 2.0f, 2.0f, uint32_t(c.payload.size() * 4), c.payload.data());
        ASSERT_EQ(shards.Groups().LiveCount(), c.shards < 0 ? 0 : 1);
        EXPECT_EQ(shards.ShardsInUse(), std::max(c.shards, 0));
        if (c.shards < 0)
            continue;
        EXPECT_EQ(shards.Groups().Cursor()->texture, c.textured ? texture : nullptr);
        EXPECT_EQ(shards.Groups().Cursor()->state, 1);
    }
    shards.OnReplayEvent(shards.GetChannel(), 2.0f, 2.0f, 0, nullptr);
}

// Playing forward, a group's death ends the group of its birth, texture and count, giving its shards
// back, and only that one.
TEST_F(ShardFixture, ADeathPlayedForwardEndsTheGroupOfItsBirth)
{
    const auto event = [&](uint32_t state, float birth, uint32_t count) {
        return GroupEvent(state, birth, texture->handle, count, count);
    };
    TShardEmitter shards(&levelTime, 128);
    rig.Play(1);
    for (const auto& birth : {event(1, 2.0f, 3), event(1, 2.5f, 2)})
        shards.OnReplayEvent(shards.GetChannel(), 2.0f, 2.0f, uint32_t(birth.size() * 4), birth.data());
    ASSERT_EQ(shards.ShardsInUse(), 5);
    const struct
    {
        const char* name;
        std::vector<uint32_t> payload;
        int32_t groups, inUse;
    } cases[] = {
        {"another count's death", event(2, 2.0f, 2), 2, 5},
        {"another birth's death", event(2, 2.25f, 3), 2, 5},
        {"the first's death", event(2, 2.0f, 3), 1, 2},
        {"the first's death again", event(2, 2.0f, 3), 1, 2},
    };
    for (const auto& c : cases)
    {
        shards.OnReplayEvent(shards.GetChannel(), 3.0f, 3.0f, uint32_t(c.payload.size() * 4), c.payload.data());
        EXPECT_EQ(shards.Groups().LiveCount(), c.groups) << c.name;
        EXPECT_EQ(shards.ShardsInUse(), c.inUse) << c.name;
    }
    EXPECT_EQ(shards.Groups().Cursor()->birth, 2.5f) << "the second stays";
}

// Played backward over the eleventh break, the group it gave up comes back in place of the one it made.
TEST_F(ShardFixture, BackwardOverAReuseTheReusingGroupGivesWay)
{
    fxtest::EventSpy<TShardEmitter> shards(&levelTime, 128);
    for (int i = 1; i <= 11; ++i)
    {
        levelTime = 0.25f * float(i);
        rig.Record(levelTime, [&] { Break(shards, 0x49, Polygon({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 2, 3}), texture, identity); });
    }
    rig.Play(-1);
    rig.stream.PlayTo(2.75f);
    std::vector<float> births;
    const ShardGroup* g = shards.Groups().Cursor();
    for (int32_t i = 0; i < shards.Groups().LiveCount(); ++i, g = g->next)
        births.push_back(g->birth);
    std::sort(births.begin(), births.end());
    ASSERT_EQ(births.size(), 10u);
    EXPECT_EQ(births.front(), 0.25f) << "the first group is back";
    EXPECT_EQ(births.back(), 2.5f) << "the eleventh gave way";
}

// The draw: every shard one triangle of world corners in its group's texture, in the three-vertex
// format without a count, the state 0x195 deferred by depth; the renderer's state comes back.
TEST_F(ShardFixture, ShardsAreDrawnAsWorldTrianglesOfTheirGroupsTexture)
{
    TShardEmitter shards(&levelTime, 128);
    shards.Draw();
    EXPECT_TRUE(render.polygonCalls.empty());
    TTextureRecord* wood = render.LoadTexture("Wood");
    Break(shards, 0x49, Polygon({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 2, 3}), texture, identity);
    levelTime = 3.0f;
    Break(shards, 0x49, Polygon({{5, 0, 0}, {6, 0, 0}, {5, 0, 1}}, {1, 2, 3}), wood, identity);
    shards.Update(3.5f);
    render.SetSortMode(0);
    EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { shards.Draw(); }));
    ASSERT_EQ(render.polygonCalls.size(), size_t(shards.ShardsInUse()));
    const ShardGroup& oldest = *shards.Groups().Cursor()->next;
    size_t call = 0;
    for (const ShardGroup* g : {&oldest, static_cast<const ShardGroup*>(oldest.next)})
        for (const Shard* s : Shards(*g))
        {
            const EffectsRender::PolygonCall& c = render.polygonCalls[call++];
            EXPECT_EQ(c.format, 0x48u);
            EXPECT_EQ(c.state, 0x195u);
            EXPECT_EQ(c.renderFlags, 0u);
            EXPECT_EQ(c.sortMode, 1);
            EXPECT_EQ(c.count, 1);
            EXPECT_EQ(c.texture, g->texture);
            EXPECT_EQ(c.world.pos.LengthSq(), 0.0f);
            ASSERT_EQ(c.words.size(), 18u);
            Vec3 w[3];
            WorldCorners(*s, w);
            for (size_t k = 0; k < 3; ++k)
            {
                const Vec3 drawn{WordFloat(c.words[6 * k]), WordFloat(c.words[6 * k + 1]), WordFloat(c.words[6 * k + 2])};
                EXPECT_NEAR((drawn - w[k]).Length(), 0.0f, 1e-5f);
                EXPECT_EQ(c.words[6 * k + 3], s->vertex[k].colour);
                EXPECT_EQ(WordFloat(c.words[6 * k + 4]), s->vertex[k].u);
            }
        }
    EXPECT_EQ(EffectsRender::NameOf(render.polygonCalls.front().texture), "Glass") << "the oldest group first";
}
}  // namespace
