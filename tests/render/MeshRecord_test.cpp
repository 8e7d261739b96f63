// Mesh records: conversion of the four stored types, refusal of damaged stored meshes, loading through
// the asset manager, sphere culling, the debug sprite, the vertex cache and the fast path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/render/TGlowSprite.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "library/render/MeshRecord.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

using rendertest::DataWord;
using rendertest::Translation;

namespace
{
// A stored mesh, written word by word little-endian as the files hold it.
class Stored
{
public:
    // Shifting makes the byte order independent of the host. The header 0x01000001 is stored as 01
    // 00 00 01, so byte 3 of a stored mesh holds its type.
    Stored& W(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Stores the bit pattern untouched, so a NaN can be written into a mesh as well. Like W it
    // returns the object, which allows the chained calls below.
    Stored& F(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return W(v);
    }
    Stored& V3(float x, float y, float z) { return F(x).F(y).F(z); }
    Stored& Append(const Stored& other)
    {
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// The three corners of a triangle facing the default camera at distance 10.
const float kCorner[3][3] = {{-1, -1, -10}, {1, -1, -10}, {0, 1, -10}};

// Type 0: one triangle whose corners are coloured (1.0, 0.5, 0.0).
Stored PolygonList(float cz = -10.0f, float radius = 2.0f, float cx = 0.0f)
{
    // The parameters move only the stored sphere; the corners stay at z = -10. The culling tests
    // rely on this, as a sphere can lie behind the camera while its triangle is in view. Each
    // corner takes 12 floats: position, normal, four colour values, u and v, with u set to the
    // corner's number.
    Stored s;
    s.W(1).W(3).V3(cx, 0, cz).F(radius);
    s.W(3).V3(0, 0, 1);
    for (int i = 0; i < 3; ++i)
        s.V3(kCorner[i][0], kCorner[i][1], kCorner[i][2]).V3(0, 0, 1).F(1.0f).F(0.5f).F(0.0f).F(1.0f).F(float(i)).F(0.5f);
    return s;
}

// Type 1: triangles over V shared positions, given as index triples.
Stored IndexedCorners(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices)
{
    // Here the vertex count comes before the sphere, while types 2 and 3 store it after. Indices
    // are written unchecked so that tests can pass bad ones. Each triangle takes 33 words: normal
    // 3, indices 3, colours 12, texture coordinates 6 and corner normals 9.
    Stored s;
    const uint32_t n = uint32_t(indices.size() / 3);
    s.W(1u << 24 | n).W(uint32_t(positions.size())).V3(0, 0, -10).F(3.0f);
    for (const Vec3& p : positions)
        s.V3(p.x, p.y, p.z);
    for (uint32_t t = 0; t < n; ++t)
    {
        s.V3(0, 0, 1);
        for (int c = 0; c < 3; ++c)
            s.W(indices[t * 3 + c]);
        for (int c = 0; c < 3; ++c)
            s.F(1.0f).F(0.5f).F(0.0f).F(1.0f);
        for (int c = 0; c < 3; ++c)
            s.F(0.25f).F(0.75f);
        for (int c = 0; c < 3; ++c)
            s.V3(0, 0, 1);
    }
    return s;
}

// Types 2 and 3.
Stored IndexedColoured(bool lit, const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices)
{
    // A vertex takes 9 words, or 12 when lit, because the normal goes between the position and the
    // colour. The colour has three parts and no alpha. The length of the index list should be a
    // multiple of three, since the header counts whole triangles.
    Stored s;
    const uint32_t n = uint32_t(indices.size() / 3);
    s.W((lit ? 3u : 2u) << 24 | n).V3(0, 0, -10).F(3.0f).W(uint32_t(positions.size()));
    for (const Vec3& p : positions)
    {
        s.V3(p.x, p.y, p.z);
        if (lit)
            s.V3(0, 0, 1);
        s.F(1.0f).F(0.5f).F(0.0f).W(0).F(0.25f).F(0.75f);
    }
    for (uint32_t i : indices)
        s.W(i);
    return s;
}

const std::vector<Vec3> kTriangle = {{-1, -1, -10}, {1, -1, -10}, {0, 1, -10}};
// Two triangles sharing an edge: four vertices, six corners.
const std::vector<Vec3> kQuad = {{-1, -1, -10}, {1, -1, -10}, {1, 1, -10}, {-1, 1, -10}};
// The second triangle begins with vertices 0 and 2, which are corners 0 and 2 of the first. The
// vertex cache test compares exactly these pairs.
const std::vector<uint32_t> kQuadIndices = {0, 1, 2, 0, 2, 3};

class MeshFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        r = std::make_unique<RecordingRender>();
        r->Initialize(640, 480, 32);
        r->SetState(RSTATE_VERTEXCOLOUR);
        // State and matrices are flushed before Clear, so that what the set-up causes to be
        // recorded is not counted by a test.
        r->FlushState();
        r->FlushMatrices();
        r->Clear();
    }
    // The records are freed through the renderer, so this has to happen while r still exists.
    void TearDown() override
    {
        for (TMeshRecord* m : meshes)
            r->FreeMesh(m);
    }
    // For meshes expected to convert. It also checks that the returned pointer is the end of the
    // data, and keeps the record for TearDown. Damaged meshes throw instead of returning, so their
    // tests call ConvertMesh directly.
    TMeshRecord* Convert(const Stored& s, const char* name = "test.msh")
    {
        TMeshRecord* record = nullptr;
        const uint8_t* end = r->ConvertMesh(s.bytes.data(), s.bytes.size(), &record, name);
        EXPECT_EQ(end, s.bytes.data() + s.bytes.size()) << name << ": the whole stored mesh is consumed";
        if (record)
            meshes.push_back(record);
        return record;
    }

    std::unique_ptr<RecordingRender> r;
    std::vector<TMeshRecord*> meshes;
};
}  // namespace

// --- conversion ------------------------------------------------------------------------------------

TEST_F(MeshFixture, EachStoredTypeConvertsToItsRunTimeLayout)
{
    struct Case
    {
        const char* what;
        Stored stored;
        uint32_t header;
        uint32_t format;
        int colourWord;  // where the first colour lands in the record's data
        uint32_t colour;
        int32_t size;    // GetMeshSize
    };
    // The stored colour (1.0, 0.5, 0.0) becomes 255, 127, 0 with alpha 255. Types 0 to 2 keep red
    // in the low byte, 0xFF007FFF, while type 3 has it in the third byte, 0xFFFF7F00. The colour
    // word follows from the layout: in type 2 it comes after the count and a position, 1 + 3 = 4;
    // in type 3 a normal is added, 1 + 3 + 3 = 7.
    const Case cases[] = {
        {"type 0", PolygonList(), 1, MESH_FORMAT_POLYGONLIST, 16, 0xFF007FFFu, 0},
        {"type 1", IndexedCorners(kTriangle, {0, 1, 2}), 1u << 24 | 1, MESH_FORMAT_INDEXEDCORNERS, 16, 0xFF007FFFu,
         3 * 12 + 96 + 28},
        {"type 2", IndexedColoured(false, kTriangle, {0, 1, 2}), 2u << 24 | 1, MESH_FORMAT_INDEXEDCOLOURED, 4,
         0xFF007FFFu, 0},
        {"type 3", IndexedColoured(true, kTriangle, {0, 1, 2}), 3u << 24 | 1, MESH_FORMAT_INDEXEDLIT, 7, 0xFFFF7F00u,
         0},
    };
    for (const Case& c : cases)
    {
        TMeshRecord* m = Convert(c.stored);
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(m->header, c.header) << c.what;
        EXPECT_EQ(m->format, c.format) << c.what;
        EXPECT_EQ(m->centre[2], -10.0f) << c.what;
        EXPECT_GT(m->radius, 0.0f) << c.what;
        EXPECT_EQ(DataWord(m, c.colourWord), c.colour) << c.what << ": 0.5 x 255 truncates to 127";
        EXPECT_EQ(r->GetMeshSize(m), c.size) << c.what;
        // Type 0 has zero in the top byte of its header and does not begin with a vertex count, so
        // it is left out.
        if (c.header >> 24)
        {
            EXPECT_EQ(DataWord(m, 0), 3u) << c.what << ": the data starts with the vertex count";
        }
    }
}

TEST_F(MeshFixture, ConversionConsumesOneStoredMeshAndLeavesUnknownTypesAlone)
{
    Stored both = PolygonList();
    const size_t firstSize = both.bytes.size();
    both.Append(IndexedColoured(false, kTriangle, {0, 1, 2}));
    TMeshRecord* first = nullptr;
    const uint8_t* end = r->ConvertMesh(both.bytes.data(), both.bytes.size(), &first, "two.mshs");
    ASSERT_NE(first, nullptr);
    meshes.push_back(first);
    // The returned pointer is where the next stored mesh begins, which is how a caller walks
    // through several meshes held in one block.
    EXPECT_EQ(end, both.bytes.data() + firstSize);
    TMeshRecord* second = nullptr;
    end = r->ConvertMesh(end, both.bytes.size() - firstSize, &second, "two.mshs");
    ASSERT_NE(second, nullptr);
    meshes.push_back(second);
    EXPECT_EQ(second->Type(), MESH_INDEXEDCOLOURED);
    EXPECT_EQ(end, both.bytes.data() + both.bytes.size());

    Stored unknown;
    unknown.W(4u << 24 | 1).W(0).W(0).W(0).W(0).W(0);
    TMeshRecord dummy{};
    // Starts out pointing at a real object, so finding null afterwards proves that ConvertMesh
    // wrote the result and did not just leave it alone.
    TMeshRecord* none = &dummy;
    end = r->ConvertMesh(unknown.bytes.data(), unknown.bytes.size(), &none, "odd.msh");
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(end, unknown.bytes.data()) << "nothing consumed";
}

TEST_F(MeshFixture, StoredColoursOutsideZeroToOneAreHeldToAByte)
{
    Stored s;
    s.W(2u << 24 | 1).V3(0, 0, -10).F(3.0f).W(3);
    for (const Vec3& p : kTriangle)
        s.V3(p.x, p.y, p.z).F(2.0f).F(-1.0f).F(std::nanf("")).W(0).F(0).F(0);
    s.W(0).W(1).W(2);
    TMeshRecord* m = Convert(s);
    ASSERT_NE(m, nullptr);
    // Word 4 is the first colour, after the count and a position. Red 2.0 is held to FF in the low
    // byte, green -1.0 becomes 00, and so does the NaN in blue.
    EXPECT_EQ(DataWord(m, 4), 0xFF0000FFu);
}

TEST_F(MeshFixture, DamagedStoredMeshesAreRefusedNamingTheAsset)
{
    struct Case
    {
        const char* what;
        Stored stored;
        const char* message;
    };
    // One complete polygon without a mesh header: corner count, normal and 3 x 12 floats. The
    // cases below put headers with wrong totals in front of it.
    Stored triangle;
    triangle.W(3).V3(0, 0, 1);
    for (int i = 0; i < 3 * 12; ++i)
        triangle.F(0.0f);
    Stored sumTooSmall;
    sumTooSmall.W(1).W(2).V3(0, 0, 0).F(1).Append(triangle);
    // The header promises 4 corners in one polygon and that polygon has 3. The second copy keeps
    // the data long enough, so the refusal comes from the total and not from running out of bytes.
    Stored sumTooLarge;
    sumTooLarge.W(1).W(4).V3(0, 0, 0).F(1).Append(triangle).Append(triangle);
    // The header's total agrees with the polygon and all the floats are there, so the polygon's
    // own corner count is the one thing left to refuse.
    Stored twoCorners;
    twoCorners.W(1).W(2).V3(0, 0, 0).F(1).W(2).V3(0, 0, 1);
    for (int i = 0; i < 2 * 12; ++i)
        twoCorners.F(0.0f);
    // The counts ask for far more than the single word that follows the sphere. They have to be
    // measured against the data's length before they are relied on.
    Stored huge;
    huge.W(0x00FFFFFFu).W(0xFFFFFFFFu).V3(0, 0, 0).F(1).W(3);
    // As with two corners, the total matches and the data is complete, so this reaches the upper
    // limit on the corners of one polygon.
    Stored tooManyCorners;
    tooManyCorners.W(1).W(129).V3(0, 0, 0).F(1).W(129).V3(0, 0, 1);
    for (int i = 0; i < 129 * 12; ++i)
        tooManyCorners.F(0.0f);

    // With 3 vertices the highest valid index is 2, so index 3 tests the exact edge. The meshes of
    // 2049 vertices use valid indices, which leaves the vertex count as the reason for refusal.
    const Case cases[] = {
        {"type 1 index equal to the vertex count", IndexedCorners(kTriangle, {0, 1, 3}), "out of range"},
        {"type 2 index far out", IndexedColoured(false, kTriangle, {0, 7000, 2}), "out of range"},
        {"type 3 index out of range", IndexedColoured(true, kTriangle, {3, 1, 2}), "out of range"},
        {"type 1 beyond the vertex cache", IndexedCorners(std::vector<Vec3>(2049, Vec3{0, 0, 0}), {0, 1, 2}),
         "2049 vertices"},
        {"type 2 beyond the vertex cache", IndexedColoured(false, std::vector<Vec3>(2049, Vec3{0, 0, 0}), {0, 1, 2}),
         "2049 vertices"},
        {"type 0 corners beyond the header's count", sumTooSmall, "more than the 2"},
        {"type 0 corners short of the header's count", sumTooLarge, "not the 4"},
        {"type 0 polygon of two corners", twoCorners, "2 vertices"},
        {"type 0 polygon of 129 corners", tooManyCorners, "129 vertices"},
        {"type 0 counts far beyond the data", huge, "truncated"},
    };
    for (const Case& c : cases)
    {
        TMeshRecord* record = nullptr;
        try
        {
            r->ConvertMesh(c.stored.bytes.data(), c.stored.bytes.size(), &record, "broken.msh");
            // Reached only when ConvertMesh did not throw. The record it made is then freed here,
            // as it was never put in the fixture's list.
            ADD_FAILURE() << c.what << ": accepted";
            r->FreeMesh(record);
        }
        catch (const ErrorException& e)
        {
            const std::string text = e.GetText();
            EXPECT_NE(text.find("broken.msh"), std::string::npos) << c.what << ": " << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
        }
        // A refusal must leave the caller's pointer null, so that no half-built record is left for
        // the caller to free.
        EXPECT_EQ(record, nullptr) << c.what;
    }
}

TEST_F(MeshFixture, TruncatedStoredMeshesAreRefusedWithoutReadingPastThem)
{
    const Stored whole[] = {PolygonList(), IndexedCorners(kQuad, kQuadIndices), IndexedColoured(false, kQuad, kQuadIndices),
                            IndexedColoured(true, kQuad, kQuadIndices)};
    for (const Stored& s : whole)
    {
        // Tries every proper prefix, from no bytes at all to one byte short. This puts a cut
        // inside each field of all four layouts, and each one has to throw.
        for (size_t length = 0; length < s.bytes.size(); ++length)
        {
            // An exact-size copy, so that a read past the end is a memory error.
            std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(length));
            TMeshRecord* record = nullptr;
            EXPECT_THROW(r->ConvertMesh(cut.data(), cut.size(), &record, "cut.msh"), ErrorException)
                << "type " << int(s.bytes[3]) << " cut to " << length << " bytes";
            EXPECT_EQ(record, nullptr);
        }
    }
}

namespace
{
class MeshAssets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both folders are pointed at the temporary one, replacing values already set, before the
        // assets are mounted.
        setenv("BKN_GAME_DIR", m_Dir.Path().c_str(), 1);
        setenv("BKN_USER_DIR", m_Dir.Path().c_str(), 1);
        m_Dir.Write("assets/box.msh", PolygonList().bytes);
        ASSERT_TRUE(MountAssetFolder(m_Dir.Path()));
    }
    // Runs before the fixture's members are destroyed, so the asset manager is gone before the
    // folder it was mounted on.
    void TearDown() override { AssetMgr_Destroy(); }
    rendertest::TempFolder m_Dir;
};
}  // namespace

TEST_F(MeshAssets, LoadMeshConvertsTheNamedAsset)
{
    RecordingRender r;
    // The file was written as assets/box.msh. The lookup has to ignore case and supply the folder
    // itself.
    TMeshRecord* record = r.LoadMesh("BOX.msh");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Type(), MESH_POLYGONLIST);
    EXPECT_EQ(record->Count(), 1u);
    r.FreeMesh(record);
    // A missing asset is reported by an exception, so callers do not get a null record for it.
    EXPECT_THROW(r.LoadMesh("missing.msh"), ErrorException);
}

// --- drawing -----------------------------------------------------------------------------------------

namespace
{
class RecordingGlow : public TGlowSpriteBase
{
public:
    struct Call
    {
        Vec3 centre;
        float size;
        uint32_t colour;
    };
    std::vector<Call> calls;
    void Draw(const Vec3& centre, float size, uint32_t colour) override { calls.push_back({centre, size, colour}); }
};

// Puts a sprite in g_pGlowSprite for the length of a scope. Declare it after the sprite, so that
// it is destroyed while the sprite still exists.
struct GlowScope
{
    explicit GlowScope(TGlowSpriteBase* sprite) : use(g_pGlowSprite, sprite) {}
    ScopedGlobal<TGlowSpriteBase*> use;
};
}  // namespace

TEST_F(MeshFixture, MeshCullingTestsTheBoundingSphere)
{
    TMeshRecord* visible = Convert(PolygonList(-10.0f, 2.0f));
    // Only the sphere is behind the camera, as the corners stay at z = -10. That is why the draw
    // without mesh culling below still gives one polygon.
    TMeshRecord* behind = Convert(PolygonList(+10.0f, 2.0f));  // its sphere is behind the camera

    EXPECT_TRUE(r->DrawMesh(behind, VIS_PARTIAL)) << "without mesh culling the caller's hint is trusted";
    EXPECT_EQ(r->polygons.size(), 1u);

    r->Clear();
    r->AddRenderFlags(RFLAG_MESHCULLING);
    // The hint claims the mesh is wholly inside, yet the sphere test rejects it. DrawMesh then
    // returns false and counts the mesh as culled.
    EXPECT_FALSE(r->DrawMesh(behind, VIS_INSIDE));
    EXPECT_EQ(r->GetStats().meshesCulled, 1);
    EXPECT_EQ(r->polygons.size(), 0u);
    EXPECT_TRUE(r->DrawMesh(visible, VIS_HIDDEN)) << "the sphere test replaces the hint";
    EXPECT_EQ(r->polygons.size(), 1u);
    EXPECT_EQ(r->GetStats().meshesCulled, 1);
}

TEST_F(MeshFixture, TheDebugSwitchGlowsWhollyVisibleMeshesOnly)
{
    RecordingGlow glow;
    GlowScope scope(&glow);
    TMeshRecord* mesh = Convert(PolygonList(-10.0f, 2.0f));
    TMeshRecord* edge = Convert(PolygonList(-0.3f, 0.2f, -1.0f));  // moved onto the axis, it cuts the near plane
    r->AddRenderFlags(RFLAG_MESHCULLING);
    r->SetWorldMatrix(Translation(1.0f, 0.0f, 0.0f));

    r->DrawMesh(mesh, VIS_INSIDE);
    EXPECT_TRUE(glow.calls.empty()) << "switch off";

    r->m_bDebugMeshSpheres = true;
    r->DrawMesh(mesh, VIS_INSIDE);
    r->DrawMesh(edge, VIS_INSIDE);
    // The first mesh has its whole sphere in view and glows once. The edge mesh is also drawn with
    // the hint VIS_INSIDE but adds no call, so the sphere test decides and not the hint.
    ASSERT_EQ(glow.calls.size(), 1u);
    EXPECT_EQ(glow.calls[0].centre.x, 1.0f) << "the centre moved by the world translation";
    EXPECT_EQ(glow.calls[0].centre.z, -10.0f);
    // The glow takes the stored radius, 2.0, as its size.
    EXPECT_EQ(glow.calls[0].size, 2.0f);
    EXPECT_EQ(glow.calls[0].colour, 0xAAFF0000u);
}

TEST_F(MeshFixture, DrawMeshUsesTheRecordFormatAndRestoresTheCallers)
{
    TMeshRecord* mesh = Convert(IndexedColoured(false, kTriangle, {0, 1, 2}));
    r->SetVertexFormat(0x48);
    EXPECT_TRUE(r->DrawMesh(mesh, VIS_INSIDE));
    EXPECT_EQ(r->GetVertexFormat(), 0x48u);
    ASSERT_EQ(r->polygons.size(), 1u);
}

TEST_F(MeshFixture, SharedVerticesOfIndexedMeshesAreTransformedOncePerDraw)
{
    struct Case
    {
        const char* what;
        Stored stored;
    };
    const Case cases[] = {
        {"type 1", IndexedCorners(kQuad, kQuadIndices)},
        {"type 2", IndexedColoured(false, kQuad, kQuadIndices)},
        {"type 3", IndexedColoured(true, kQuad, kQuadIndices)},
    };
    for (const Case& c : cases)
    {
        TMeshRecord* mesh = Convert(c.stored);
        // One renderer serves all three cases, so the counters and polygons of the case before
        // must go first.
        r->ResetStats();
        r->Clear();
        r->DrawMesh(mesh, VIS_INSIDE);
        EXPECT_EQ(r->polygons.size(), 2u) << c.what;
        // Two triangles have six corners but four distinct vertices. Without the cache this would
        // be 6.
        EXPECT_EQ(r->GetStats().verticesTransformed, 4) << c.what;
        // The second triangle's first corner is the first triangle's first corner, transformed once.
        ASSERT_EQ(r->polygons.size(), 2u);
        EXPECT_EQ(r->polygons[1].vertices[0].x, r->polygons[0].vertices[0].x) << c.what;
        EXPECT_EQ(r->polygons[1].vertices[1].w, r->polygons[0].vertices[2].w) << c.what;

        r->ResetStats();
        r->DrawMesh(mesh, VIS_INSIDE);
        // A cache that lived on between draws would give 0 here, and would show old positions once
        // the world matrix had changed.
        EXPECT_EQ(r->GetStats().verticesTransformed, 4) << c.what << ": the cache starts afresh each draw";
    }
}

TEST_F(MeshFixture, TheFastPathDrawsWhatTheGeneralPathDraws)
{
    TTextureRecord texture{1, 1};
    r->SetTexture(&texture);
    TMeshRecord* mesh = Convert(PolygonList());

    // Textured, unlit, one-sided: the fast path, with and without outcodes.
    r->DrawMesh(mesh, VIS_INSIDE);
    r->DrawMesh(mesh, VIS_PARTIAL | CLIP_LEFT);
    // Two-sided takes the general path.
    r->SetState(RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED);
    r->DrawMesh(mesh, VIS_INSIDE);
    // The three draws pile up without a Clear in between: 0 is the fast path, 1 the fast path with
    // outcodes, 2 the general path. The loop compares the last two with the first by exact
    // equality, so both paths must do the arithmetic alike.
    ASSERT_EQ(r->polygons.size(), 3u);
    for (int p = 1; p < 3; ++p)
    {
        for (int i = 0; i < 3; ++i)
        {
            const TClipVertex& a = r->polygons[0].vertices[i];
            const TClipVertex& b = r->polygons[p].vertices[i];
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.z, b.z);
            EXPECT_EQ(a.w, b.w);
            EXPECT_EQ(a.colour, b.colour);
            EXPECT_EQ(a.u, b.u);
            EXPECT_EQ(a.v, b.v);
        }
    }
    EXPECT_EQ(r->polygons[0].vertices[0].colour, 0xFF007FFFu);
    // PolygonList stores the corner's number as u, so corner 2 has 2.0.
    EXPECT_EQ(r->polygons[0].vertices[2].u, 2.0f);

    // A back-facing polygon is culled on the fast path as well.
    r->Clear();
    // Takes the two-sided bit off again. With it set, the back face would be drawn rather than
    // culled.
    r->SetState(RSTATE_VERTEXCOLOUR);
    Mat34 turned = rendertest::Identity34();
    // Half a turn about y takes the corners from z = -10 to +10, and the move by -20 brings them
    // back to -10. The triangle is in view again but faces away, so facing alone can remove it.
    turned.RotateY(3.14159265f);
    turned.pos = Vec3{0.0f, 0.0f, -20.0f};
    r->SetWorldMatrix(turned);
    r->DrawMesh(mesh, VIS_INSIDE);
    EXPECT_EQ(r->polygons.size(), 0u);
    EXPECT_EQ(r->GetStats().backFacesCulled, 1);
}

TEST_F(MeshFixture, ColouredAndLitIndexedRecords)
{
    // Type 2 always writes its colour; type 3 is lit from its vertex normals.
    TMeshRecord* coloured = Convert(IndexedColoured(false, kTriangle, {0, 1, 2}));
    TMeshRecord* lit = Convert(IndexedColoured(true, kTriangle, {0, 1, 2}));
    // Vertex colours are switched off in the state, and the type 2 record must still show its
    // stored colour.
    r->SetState(0);
    r->DrawMesh(coloured, VIS_INSIDE);
    ASSERT_EQ(r->polygons.size(), 1u);
    EXPECT_EQ(r->polygons[0].vertices[0].colour, 0xFF007FFFu);
    EXPECT_EQ(r->polygons[0].vertices[0].u, 0.25f);

    r->SetState(RSTATE_VERTEXCOLOUR);
    r->AddRenderFlags(RFLAG_GREYLIGHT);
    r->DrawMesh(lit, VIS_INSIDE);
    // The coloured polygon is still in the list, so the lit one is number 1.
    ASSERT_EQ(r->polygons.size(), 2u);
    // The lit record stores (1.0, 0.5, 0.0) like the others, so white shows that the result comes
    // from the light and not from the stored colour.
    EXPECT_EQ(r->polygons[1].vertices[0].colour, 0xFFFFFFFFu) << "facing the light at full level";
}
