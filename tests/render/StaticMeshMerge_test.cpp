/*
 * Exercises the merging of a node hierarchy into sets of meshes grouped by texture and then by
 * material flags, with vertices moved into level space. A fake hierarchy is built node by node,
 * MergeHierarchy walks it from a start node and fills a set, and the tests then read the set's
 * linked lists or draw it into a recording renderer. Texture records, the source mesh and the
 * renderer are shared through the fixture, and the set borrows the textures by reference count.
 * Hierarchies with broken links or indices must throw, while a start node that does not exist
 * returns -1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/render/StaticMeshMerge.h"
#include "tests/common/RecordingRender.h"

using namespace rendertest;

namespace
{
// A texture record with its kind word set, as the renderers' loaders make them.
struct KindedTexture
{
    KindedTexture(int32_t handle, int32_t refs, int32_t kind) : base{handle, refs, kind} {}
    TTextureRecord base;
};

// A hierarchy as the merge sees it, built node by node.
class FakeHierarchy : public TMergeSource
{
public:
    // A node's index picks an entry from one of the arrays below, and its kind decides which:
    // matrices for a transform, materials for a material, and so on.
    std::vector<TMergeSourceNode> nodes;
    std::vector<Mat34> matrices;
    std::vector<TTextureRecord*> textures;
    std::vector<uint32_t> materials;
    std::vector<TMeshRecord*> meshes;

    // Appends a node as the last child of parent (-1: a root); returns its number.
    int32_t Add(uint32_t kind, int32_t index, int32_t parent)
    {
        // Taken before the push, so it is the number the new node will have.
        const int32_t n = int32_t(nodes.size());
        nodes.push_back(TMergeSourceNode{kind, index, -1, -1});
        if (parent >= 0)
        {
            // Follows the chain of links to the first one that is -1 and stores n there. With
            // children 1 and 2 under node 0, adding node 3 goes from 0's firstChild to 1's
            // nextSibling to 2's nextSibling, which becomes 3. The pointer is taken after the push
            // above, since growing the vector would move the nodes. Roots are not linked to each
            // other.
            int32_t* link = &nodes[size_t(parent)].firstChild;
            while (*link >= 0)
                link = &nodes[size_t(*link)].nextSibling;
            *link = n;
        }
        return n;
    }
    // Stores the matrix and adds a node whose index is the matrix's place in the array: the first
    // one gets 0.
    int32_t Transform(const Mat34& m, int32_t parent)
    {
        matrices.push_back(m);
        return Add(MERGE_NODE_TRANSFORM, int32_t(matrices.size()) - 1, parent);
    }
    int32_t Material(uint32_t flags, int32_t parent)
    {
        materials.push_back(flags);
        return Add(MERGE_NODE_MATERIAL, int32_t(materials.size()) - 1, parent);
    }

    const char* GetName() const override { return "fake.hie"; }
    int32_t GetNodeCount() const override { return int32_t(nodes.size()); }
    // Returns false for a number outside the nodes and leaves out untouched, so the merge can tell
    // a broken link from a real node.
    bool GetNode(int32_t n, TMergeSourceNode& out) const override
    {
        if (n < 0 || n >= int32_t(nodes.size()))
            return false;
        out = nodes[size_t(n)];
        return true;
    }
    // The pointer leads into the vector and would dangle once another Transform made it grow, so a
    // hierarchy is built completely before it is merged.
    const Mat34* GetMatrix(int32_t i) const override
    {
        return i >= 0 && i < int32_t(matrices.size()) ? &matrices[size_t(i)] : nullptr;
    }
    // An index outside the slots, negative or too large, gives null, which the merge treats as no
    // texture rather than as an error.
    TTextureRecord* GetTextureSlot(int32_t i) const override
    {
        return i >= 0 && i < int32_t(textures.size()) ? textures[size_t(i)] : nullptr;
    }
    bool GetMaterialFlags(int32_t i, uint32_t& flags) const override
    {
        if (i < 0 || i >= int32_t(materials.size()))
            return false;
        flags = materials[size_t(i)];
        return true;
    }
    const TMeshRecord* GetMesh(int32_t i) const override
    {
        return i >= 0 && i < int32_t(meshes.size()) ? meshes[size_t(i)] : nullptr;
    }
};

Mat34 Turned(float x, float y, float z)
{
    // A quarter turn about z: the local x axis along world y.
    Mat34 m;
    // The rows are the images of the local axes, so a point (x, y, z) turns into (-y, x, z) before
    // pos is added: (10, 0, 0) becomes (0, 10, 0).
    m.rot.SetRow(0, Vec3{0, 1, 0});
    m.rot.SetRow(1, Vec3{-1, 0, 0});
    m.rot.SetRow(2, Vec3{0, 0, 1});
    m.pos = Vec3{x, y, z};
    return m;
}

// Position, colour and texture coordinates of one vertex. Tests fill it with plain braces, so the
// order of the fields matters.
struct VertexIn
{
    Vec3 p;
    float r, g, b;
    float u, v;
};

// The camera at the origin looking down -z with P[0] = P[5] = 1.
class MeshMerge : public ::testing::Test
{
protected:
    // Slots 0, 1 and 2 hold brick, stone and glass, registered with handles 3, 4 and 5. The
    // handles are what the tests read back from the groups. The renderer is set up first because
    // Mesh() converts through it.
    void SetUp() override
    {
        render.Initialize(640, 480, 32);
        render.SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 200.0f);
        render.RegisterTexture(&brick.base, 3);
        render.RegisterTexture(&stone.base, 4);
        render.RegisterTexture(&glass.base, 5);
        hie.textures = {&brick.base, &stone.base, &glass.base};
        triangle = Mesh({{{0, 0, 0}, 1, 0, 0, 0, 0}, {{1, 0, 0}, 0, 1, 0, 1, 0}, {{0, 1, 0}, 0, 0, 1, 0, 1}}, {0, 1, 2},
                        Vec3{0.3f, 0.3f, 0.0f}, 0.75f);
        hie.meshes = {triangle};
    }
    // The merged sets are locals of the tests and are gone by now; the source meshes go back
    // through the renderer while it still exists.
    void TearDown() override
    {
        for (TMeshRecord* m : owned)
            render.FreeMesh(m);
    }

    // An indexed coloured mesh, stored and converted the way the loader does it.
    TMeshRecord* Mesh(const std::vector<VertexIn>& vertices, const std::vector<uint32_t>& indices, const Vec3& centre,
                      float radius)
    {
        // Builds the stored form as 32-bit words: a header, the centre, the radius, the vertex
        // count, nine words per vertex and then the indices. The fixture's triangle takes 6 + 27 +
        // 3 = 36 words, or 144 bytes.
        std::vector<uint32_t> w;
        auto f = [&w](float x) { w.push_back(FloatBits(x)); };
        // The mesh type sits in the top byte and the triangle count in the low 24 bits, so three
        // indices give a count of 1.
        w.push_back(uint32_t(MESH_INDEXEDCOLOURED) << 24 | uint32_t(indices.size() / 3));
        f(centre.x);
        f(centre.y);
        f(centre.z);
        f(radius);
        w.push_back(uint32_t(vertices.size()));
        for (const VertexIn& v : vertices)
        {
            f(v.p.x);
            f(v.p.y);
            f(v.p.z);
            f(v.r);
            f(v.g);
            f(v.b);
            // Fills the word between colour and texture coordinates; without it, u and v would be
            // read one word too early.
            w.push_back(0);
            f(v.u);
            f(v.v);
        }
        for (uint32_t i : indices)
            w.push_back(i);
        TMeshRecord* record = nullptr;
        render.ConvertMesh(reinterpret_cast<const uint8_t*>(w.data()), w.size() * 4, &record, "test mesh");
        // Kept so that TearDown can free it. Callers get a plain pointer and must not free it
        // themselves.
        owned.push_back(record);
        return record;
    }

    // Collects the list from the head on, so index 0 is the group added last. The pointers belong
    // to the set and are good only while it lives.
    static std::vector<const TMergeMaterialGroup*> Materials(const TMergeTextureGroup* g)
    {
        std::vector<const TMergeMaterialGroup*> out;
        for (const TMergeMaterialGroup* m = g->m_pFirstMaterial; m; m = m->Next())
            out.push_back(m);
        return out;
    }
    static std::vector<const TMergeMeshBatch*> Batches(const TMergeMaterialGroup* m)
    {
        std::vector<const TMergeMeshBatch*> out;
        for (const TMergeMeshBatch* b = m->m_pFirstBatch; b; b = b->Next())
            out.push_back(b);
        return out;
    }
    // A null group gives an empty list, and the order is that of the links, newest first.
    static std::vector<int32_t> Handles(const TMergeTextureGroup* g)
    {
        std::vector<int32_t> out;
        for (; g; g = g->Next())
            out.push_back(g->m_Handle);
        return out;
    }
    static Vec3 VertexOf(const TMeshRecord* r, uint32_t i)
    {
        // The converted data starts with a 4-byte vertex count, followed by 24 bytes per vertex
        // with the position first. Vertex 2 is thus at byte 4 + 48 = 52.
        const uint8_t* p = static_cast<const uint8_t*>(r->Data()) + 4 + i * 24;
        Vec3 v;
        std::memcpy(&v, p, 12);
        return v;
    }

    RecordingRender render;
    // Each record starts with one reference, the test's own. Kinds 1 and 3 both end up among the
    // opaque groups.
    KindedTexture brick{0, 1, 1};
    KindedTexture stone{0, 1, 3};
    KindedTexture glass{0, 1, MERGE_TEXTURE_TRANSLUCENT};
    FakeHierarchy hie;
    TMeshRecord* triangle = nullptr;
    std::vector<TMeshRecord*> owned;
};

// A failure is reported at the lines in here, so the text in what is needed to tell which call it
// came from.
void ExpectVec(const Vec3& got, const Vec3& expected, const char* what)
{
    EXPECT_NEAR(got.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-5f) << what;
}
}  // namespace

TEST_F(MeshMerge, SameTextureAndMaterialUnderDifferentTransformsShareOneGroup)
{
    const int32_t root = hie.Add(MERGE_NODE_GROUP, 0, -1);
    const int32_t tex = hie.Add(MERGE_NODE_TEXTURE, 0, root);
    const int32_t mat = hie.Material(0x4, tex);
    // Nested transforms: the inner one applies first.
    const int32_t outer = hie.Transform(Turned(0, 0, -3), mat);
    // Vertex 0 shows the order: moved by 10 along x and then turned it lands at (0, 10, -3). With
    // the order reversed it would be at (10, 0, -3).
    const int32_t inner = hie.Transform(Translation(10, 0, 0), outer);
    hie.Add(MERGE_NODE_MESH, 0, inner);
    const int32_t beside = hie.Transform(Translation(0, 5, -20), mat);
    hie.Add(MERGE_NODE_MESH, 0, beside);

    TMergedMeshSetGeneric set(render);
    ASSERT_EQ(MergeHierarchy(set, hie, root), 0);
    EXPECT_EQ(set.GetTranslucentGroups(), nullptr);
    // Both meshes sit under one texture node and one material node, so different transforms must
    // add batches and not groups.
    ASSERT_EQ(Handles(set.GetOpaqueGroups()), std::vector<int32_t>{3});
    const auto materials = Materials(set.GetOpaqueGroups());
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0]->m_Flags, 0x4u);
    const auto batches = Batches(materials[0]);
    ASSERT_EQ(batches.size(), 2u);

    // The batch met last is at the head.
    const TMeshRecord* near = batches[1]->GetRecord();
    const TMeshRecord* far = batches[0]->GetRecord();
    EXPECT_EQ(near->header, uint32_t(MESH_INDEXEDCOLOURED) << 24 | 1u);
    EXPECT_EQ(near->format, triangle->format);
    // Turning and moving leave the bounding radius as it was; only the centre has to be
    // transformed.
    EXPECT_EQ(near->radius, triangle->radius);
    // The centre takes the same path as the vertices: (0.3, 0.3, 0) moves to (10.3, 0.3, 0), turns
    // to (-0.3, 10.3, 0) and drops to z = -3.
    ExpectVec(Vec3{near->centre[0], near->centre[1], near->centre[2]}, Vec3{-0.3f, 10.3f, -3.0f}, "moved centre");
    ExpectVec(VertexOf(near, 0), Vec3{0, 10, -3}, "vertex 0");
    ExpectVec(VertexOf(near, 1), Vec3{0, 11, -3}, "vertex 1");
    ExpectVec(VertexOf(near, 2), Vec3{-1, 10, -3}, "vertex 2");
    ExpectVec(VertexOf(far, 2), Vec3{0, 6, -20}, "the other batch");

    // Colours, texture coordinates and indices are copied word for word.
    const uint32_t* src = static_cast<const uint32_t*>(triangle->Data());
    // Word 0 is the vertex count, then come six words per vertex. Words 0 to 2 of a vertex are its
    // position and differ between the two records, so the comparison starts at word 3. The three
    // indices follow at word 1 + 18 = 19.
    const uint32_t* dst = static_cast<const uint32_t*>(near->Data());
    EXPECT_EQ(dst[0], 3u);
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t k = 3; k < 6; ++k)
            EXPECT_EQ(dst[1 + v * 6 + k], src[1 + v * 6 + k]);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(dst[1 + 18 + i], src[1 + 18 + i]);
}

TEST_F(MeshMerge, GroupsAreFoundByTextureAndFlagsAndListedNewestFirst)
{
    const int32_t root = hie.Add(MERGE_NODE_GROUP, 0, -1);
    const int32_t brickNode = hie.Add(MERGE_NODE_TEXTURE, 0, root);
    hie.Add(MERGE_NODE_MESH, 0, hie.Material(0x0, brickNode));
    const int32_t stoneNode = hie.Add(MERGE_NODE_TEXTURE, 1, root);
    hie.Add(MERGE_NODE_MESH, 0, stoneNode);
    // This node names the same slot as the first one, so its mesh joins the existing brick group.
    // That group also keeps its place in the list: it stays last instead of moving to the head.
    const int32_t brickAgain = hie.Add(MERGE_NODE_TEXTURE, 0, root);
    // The flags differ from the first brick material, which calls for a second material group
    // inside the same texture group.
    const int32_t shiny = hie.Material(0x8, brickAgain);
    // A negative material index keeps the flags in force.
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_MATERIAL, -1, shiny));
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_TEXTURE, -1, root));
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_TEXTURE, 99, root));
    // Light, body and line-set nodes pass through to their children; unknown kinds do not.
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_LIGHT, 0, stoneNode));
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_BODY, 0, stoneNode));
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_LINESET, 0, stoneNode));
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(9, 0, stoneNode));

    TMergedMeshSetGeneric set(render);
    ASSERT_EQ(MergeHierarchy(set, hie, root), 0);
    // The textures are met as brick, stone, none, and each new group goes to the head, which
    // reverses them. Handle 0 is the group without a texture.
    EXPECT_EQ(Handles(set.GetOpaqueGroups()), (std::vector<int32_t>{0, 4, 3})) << "no texture, stone, brick";
    const TMergeTextureGroup* untextured = set.GetOpaqueGroups();
    ASSERT_EQ(Materials(untextured).size(), 1u);
    EXPECT_EQ(Batches(Materials(untextured)[0]).size(), 2u) << "a negative slot and a slot past the slots";
    const TMergeTextureGroup* stoneGroup = untextured->Next();
    ASSERT_EQ(Materials(stoneGroup).size(), 1u);
    // The mesh directly below the stone node plus those below the light, body and line-set nodes.
    // The fifth, below kind 9, is left out.
    EXPECT_EQ(Batches(Materials(stoneGroup)[0]).size(), 4u);
    const auto brickMaterials = Materials(stoneGroup->Next());
    ASSERT_EQ(brickMaterials.size(), 2u);
    EXPECT_EQ(brickMaterials[0]->m_Flags, 0x8u);
    EXPECT_EQ(brickMaterials[1]->m_Flags, 0x0u);
}

TEST_F(MeshMerge, NothingUnderADistanceRangeIsMerged)
{
    const int32_t root = hie.Add(MERGE_NODE_GROUP, 0, -1);
    // One mesh hangs directly below the range and one below a texture inside it, so both ways in
    // are covered.
    const int32_t range = hie.Add(MERGE_NODE_RANGE, 0, root);
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_TEXTURE, 0, range));
    hie.Add(MERGE_NODE_MESH, 0, range);

    TMergedMeshSetGeneric set(render);
    // Skipping everything still counts as success. The texture below the range is not referenced
    // either, because no group is made for it.
    EXPECT_EQ(MergeHierarchy(set, hie, root), 0);
    EXPECT_EQ(set.GetOpaqueGroups(), nullptr);
    EXPECT_EQ(set.GetTranslucentGroups(), nullptr);
    EXPECT_EQ(brick.base.refCount, 1);
}

TEST_F(MeshMerge, GroupsHoldOneTextureReferenceUntilTheSetGoes)
{
    const int32_t root = hie.Add(MERGE_NODE_GROUP, 0, -1);
    for (int i = 0; i < 3; ++i)
        hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_TEXTURE, 0, root));
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_TEXTURE, 2, root));
    {
        // The block ends the set's life before the final counts are read. Three brick nodes share
        // one group and so raise the count from 1 to 2, not to 4; stone is never named and stays
        // at 1.
        TMergedMeshSetGeneric set(render);
        MergeHierarchy(set, hie, root);
        EXPECT_EQ(brick.base.refCount, 2);
        EXPECT_EQ(glass.base.refCount, 2);
        EXPECT_EQ(stone.base.refCount, 1);
    }
    EXPECT_EQ(brick.base.refCount, 1);
    EXPECT_EQ(glass.base.refCount, 1);
}

TEST_F(MeshMerge, DrawAppliesTexturesAndMaterialsAndSortsTranslucentMeshes)
{
    const int32_t root = hie.Add(MERGE_NODE_GROUP, 0, -1);
    const int32_t place = hie.Transform(Translation(0, 0, -10), root);
    // The nested calls read from the inside out: the texture goes under the transform, the
    // material under the texture and the mesh under the material.
    hie.Add(MERGE_NODE_MESH, 0, hie.Material(0x4, hie.Add(MERGE_NODE_TEXTURE, 0, place)));
    hie.Add(MERGE_NODE_MESH, 0, hie.Material(0x20, hie.Add(MERGE_NODE_TEXTURE, 2, place)));
    // Far off to the side: culled by its sphere.
    hie.Add(MERGE_NODE_MESH, 0, hie.Add(MERGE_NODE_TEXTURE, 1, hie.Transform(Translation(1000, 0, -10), root)));

    TMergedMeshSetGeneric set(render);
    ASSERT_EQ(MergeHierarchy(set, hie, root), 0);

    render.SetState(RSTATE_VERTEXCOLOUR | RSTATE_ENVMAP | RSTATE_FOG);
    render.SetSortMode(2);
    // Clears the counters so that the culled count covers this draw alone.
    render.ResetStats();
    set.Draw();

    // At a depth of 10 the view reaches 10 to the side, so the mesh at x = 1000 is far outside
    // while the other two are in front of the camera.
    EXPECT_EQ(render.GetStats().meshesCulled, 1);
    EXPECT_EQ(render.GetState(), uint32_t(RSTATE_VERTEXCOLOUR | RSTATE_ENVMAP | RSTATE_FOG));
    EXPECT_EQ(render.GetSortMode(), 2);
    EXPECT_EQ(render.GetRenderFlags() & RFLAG_MESHCULLING, 0u) << "the culling flag is the set's own";
    EXPECT_EQ(render.GetStateStackDepth(), 0);

    // The opaque triangle went out at once, the translucent one waits in the depth buckets.
    ASSERT_EQ(render.polygons.size(), 1u);
    EXPECT_EQ(render.polygons[0].state.texture, &brick.base);
    // The caller's vertex colour and fog pass through to the drawn state, but its environment map
    // does not, though it is back in the caller's state after the draw. The opaque mesh tests and
    // writes depth.
    EXPECT_EQ(render.polygons[0].state.flags, uint32_t(RSTATE_VERTEXCOLOUR | RSTATE_FOG | RSTATE_TWOSIDED |
                                                       RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE));
    EXPECT_EQ(render.GetDeferredCount(), 1);
    // Moves the waiting triangle into the polygon list, where it follows the opaque one. Its state
    // blends and tests depth but does not write it.
    render.FlushSortedPolygons();
    ASSERT_EQ(render.polygons.size(), 2u);
    EXPECT_EQ(render.polygons[1].state.texture, &glass.base);
    EXPECT_EQ(render.polygons[1].state.flags,
              uint32_t(RSTATE_VERTEXCOLOUR | RSTATE_FOG | RSTATE_ADDITIVE | RSTATE_BLEND | RSTATE_DEPTHTEST));
    // Level-space vertices drawn with the caller's identity world matrix.
    EXPECT_NEAR(render.polygons[0].vertices[0].w, 10.0f, 1e-5f);
}

TEST_F(MeshMerge, CullingFlagTheCallerSetStaysSet)
{
    const int32_t root = hie.Add(MERGE_NODE_GROUP, 0, -1);
    // No texture or material node lies above this mesh, so it lands in the group without a texture
    // and is drawn with a null one.
    hie.Add(MERGE_NODE_MESH, 0, hie.Transform(Translation(0, 0, -10), root));
    TMergedMeshSetGeneric set(render);
    MergeHierarchy(set, hie, root);
    render.SetState(RSTATE_VERTEXCOLOUR);
    // The set turns culling on for its own draw, so it may clear the flag afterwards only if the
    // caller had not set it already.
    render.AddRenderFlags(RFLAG_MESHCULLING);
    set.Draw();
    EXPECT_EQ(render.polygons.size(), 1u);
    EXPECT_EQ(render.polygons[0].state.texture, nullptr);
    EXPECT_NE(render.GetRenderFlags() & RFLAG_MESHCULLING, 0u);
}

TEST_F(MeshMerge, MissingStartNodeBuildsNothing)
{
    hie.Add(MERGE_NODE_MESH, 0, -1);
    TMergedMeshSetGeneric set(render);
    // Node 0 is the only one, so 1 is just past the end and -1 just before the start. Both give -1
    // without throwing, unlike a bad link met during the walk.
    EXPECT_EQ(MergeHierarchy(set, hie, 1), -1);
    EXPECT_EQ(MergeHierarchy(set, hie, -1), -1);
    EXPECT_EQ(set.GetOpaqueGroups(), nullptr);
}

TEST_F(MeshMerge, BadHierarchiesAreRefused)
{
    // A zeroed record with 4 bytes of room behind it, marked as a polygon list. The merge can tell
    // from the header and format that it is the wrong kind.
    TMeshRecord* polygonList = static_cast<TMeshRecord*>(std::calloc(1, sizeof(TMeshRecord) + 4));
    polygonList->header = uint32_t(MESH_POLYGONLIST) << 24;
    polygonList->format = MESH_FORMAT_POLYGONLIST;
    struct Case
    {
        const char* what;
        // A plain function pointer, so the builders below can capture nothing and work on the
        // hierarchy passed to them.
        void (*build)(FakeHierarchy&);
    };
    const Case cases[] = {
        {"a mesh that is not an indexed coloured record",
         [](FakeHierarchy& h) { h.Add(MERGE_NODE_MESH, 1, h.Add(MERGE_NODE_GROUP, 0, -1)); }},
        {"a matrix index past the matrices", [](FakeHierarchy& h) { h.Add(MERGE_NODE_TRANSFORM, 5, -1); }},
        {"a material index past the materials", [](FakeHierarchy& h) { h.Add(MERGE_NODE_MATERIAL, 2, -1); }},
        {"a child link past the nodes",
         [](FakeHierarchy& h) {
             h.Add(MERGE_NODE_GROUP, 0, -1);
             // Only node 0 exists, so the link to 7 has no target.
             h.nodes[0].firstChild = 7;
         }},
        {"a node that is its own descendant",
         [](FakeHierarchy& h) {
             const int32_t a = h.Add(MERGE_NODE_GROUP, 0, -1);
             const int32_t b = h.Add(MERGE_NODE_GROUP, 0, a);
             // Node 0 has child 1, whose first child is 0 again. Following the links without a
             // check would never end.
             h.nodes[size_t(b)].firstChild = a;
         }},
        {"siblings that loop",
         [](FakeHierarchy& h) {
             const int32_t a = h.Add(MERGE_NODE_GROUP, 0, -1);
             const int32_t b = h.Add(MERGE_NODE_GROUP, 0, a);
             const int32_t c = h.Add(MERGE_NODE_GROUP, 0, a);
             // The siblings run 1, 2, 1, 2 and so on: no node is its own ancestor here, so a check
             // on depth alone would not notice the loop.
             h.nodes[size_t(c)].nextSibling = b;
         }},
    };
    for (const Case& c : cases)
    {
        // A fresh hierarchy and set for each case, so that nothing built before one throw can
        // affect the next. Mesh 0 is the good triangle and mesh 1 the polygon list, which the
        // first case picks.
        FakeHierarchy h;
        h.meshes = {triangle, polygonList};
        c.build(h);
        TMergedMeshSetGeneric set(render);
        EXPECT_THROW(MergeHierarchy(set, h, 0), ErrorException) << c.what;
    }
    // It came from calloc and is not in owned, so it is freed here, after the last case that can
    // reach it.
    std::free(polygonList);
}
