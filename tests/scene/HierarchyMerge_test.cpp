// Merging loaded hierarchies into a generic merged set: filing by texture and material, translucent
// textures in their own list, node matrices baked into the copies, the nodes the walk skips, pools
// edited after loading, and the hierarchies the merge refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/math/SplineLinear.h"
#include "library/render/StaticMeshMerge.h"
#include "library/scene/HierarchyMergeSource.h"
#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;

namespace
{
// The scene renderer, with every texture it loads registered under its handle, as a device
// renderer's loader does, so that handles lead back to their records.
class MergeRender : public SceneRender
{
public:
    TTextureRecord* LoadTexture(const char* name) override
    {
        // The base loader has to run first, because the handle to register is read from the record
        // it returns. Groups() later goes the other way, from a group's handle to the record and
        // its name.
        TTextureRecord* t = SceneRender::LoadTexture(name);
        RegisterTexture(t, t->handle);
        return t;
    }
};

// The number of triangles SetUp() stores as t0.msh to t5.msh. Build() uses it for the default mesh
// pool, and SourceOf() searches no further than this.
constexpr int MESHES = 6;

// Mesh i is a triangle of colour MeshColour(i) at (10 i, 0, 0), so copies can be told apart.
uint32_t MeshColour(int i)
{
    // The index is added into the low byte, so mesh 3 is 0x112203. The top byte stays 0 here,
    // which is why SourceOf() masks it off before comparing.
    return 0x112200u + uint32_t(i);
}

// The three vertices differ in u and v, and the indices run 0, 2, 1 rather than in vertex order,
// so a merge that rebuilt either instead of copying it would show up in the word comparisons.
std::vector<uint8_t> Triangle(int i)
{
    const float x = 10.0f * float(i);
    const uint32_t c = MeshColour(i);
    std::vector<uint8_t> out;
    hie_AppendIndexedVertexMesh(out, false, {Vertex(x, 0, 0, c, 0.0f, 0.25f), Vertex(x + 1, 0, 0, c, 1.0f, 0.5f), Vertex(x, 1, 0, c, 0.5f, 1.0f)},
                                {0, 2, 1});
    return out;
}

// n counts 32-bit words from the start of the mesh data, not bytes. The copy through memcpy avoids
// reading the raw bytes through a pointer of another type. Nothing checks n against the record's
// size, so callers must stay inside the layout.
uint32_t Word(const TMeshRecord* mesh, size_t n)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(mesh->Data()) + n * 4, 4);
    return w;
}

// Reinterprets the bits of the word as a float; it does not convert the integer value.
float Real(const TMeshRecord* mesh, size_t n)
{
    const uint32_t w = Word(mesh, n);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Word 0 of the data is the vertex count, then each vertex takes six words: x, y, z, colour, u, v.
// Vertex 1 therefore starts at word 7, and with three vertices the index words start at 1 + 3 * 6
// = 19.
Vec3 Position(const TMeshRecord* mesh, uint32_t v)
{
    return Vec3{Real(mesh, 1 + v * 6), Real(mesh, 2 + v * 6), Real(mesh, 3 + v * 6)};
}

// Which source mesh a merged record was copied from, by its colour; -1 when none.
int SourceOf(const TMeshRecord* mesh)
{
    // Word 4 is the colour of vertex 0: one count word, then x, y and z. One vertex is enough,
    // since Triangle() gives all three the same colour.
    const uint32_t colour = Word(mesh, 4) & 0x00FFFFFFu;
    for (int i = 0; i < MESHES; ++i)
        if (colour == MeshColour(i))
            return i;
    return -1;
}

// Compares each component on its own with an absolute tolerance, which leaves room for rounding
// when positions have gone through matrix products.
bool Near(const Vec3& a, const Vec3& b)
{
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// One material group of a set, flattened: which list, the texture's name, the flags and the source
// meshes of its batches in list order.
struct GroupView
{
    bool translucent;
    std::string texture;
    // Render-state bits as the set holds them, not the flag values written in a descriptor.
    uint32_t flags;
    std::vector<int> meshes;

    // Compares all four fields, the mesh list in order included, so comparing two vectors of views
    // checks the order of groups and of batches as well as their contents.
    bool operator==(const GroupView&) const = default;
};

// GoogleTest picks this up to print a readable group when an expectation over views fails.
std::ostream& operator<<(std::ostream& os, const GroupView& g)
{
    os << (g.translucent ? "translucent " : "opaque ") << "'" << g.texture << "' flags " << g.flags << " meshes";
    for (int m : g.meshes)
        os << ' ' << m;
    return os;
}
}  // namespace

class HierarchyMergeTest : public SceneTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first. The assignment below then destroys whatever renderer
        // m_pRender held, so hie_SetRender must be given the new one before anything is loaded.
        SceneTest::SetUp();
        m_pRender = std::make_unique<MergeRender>();
        hie_SetRender(m_pRender.get());
        for (int i = 0; i < MESHES; ++i)
            AddAsset("t" + std::to_string(i) + ".msh", Triangle(i));
    }

    // The descriptor over the six triangles (unless it names its own meshes), loaded.
    std::unique_ptr<THierarchy> Build(THieWriteDesc desc)
    {
        // A descriptor that names its own meshes must also set meshCount itself; the count is
        // filled in only along with the default names.
        if (desc.meshNames.empty())
        {
            desc.meshCount = MESHES;
            for (int i = 0; i < MESHES; ++i)
                desc.meshNames.push_back("t" + std::to_string(i) + ".msh");
        }
        // Gives transform nodes with index 0 something to refer to: a translation by zero, so
        // tests that do not care about placement see positions unchanged.
        if (desc.matrices.empty())
            desc.matrices.push_back(Matrix(Translation(0.0f, 0.0f, 0.0f)));
        // Every descriptor is stored under the same name, which the refusal test expects to find
        // in the error text.
        AddAsset("merge.hie", hie_WriteDescriptor(desc));
        return std::make_unique<THierarchy>("merge.hie", "", "", "", "");
    }

    // Walks the opaque list, then the translucent one, giving one view per material group. A
    // texture with two material groups thus appears twice in a row. The order of the lists is
    // kept, since the tests check it.
    std::vector<GroupView> Groups(const TMergedMeshSet& set) const
    {
        std::vector<GroupView> out;
        for (bool translucent : {false, true})
        {
            for (TMergeTextureGroup* g = translucent ? set.GetTranslucentGroups() : set.GetOpaqueGroups(); g; g = g->Next())
            {
                for (TMergeMaterialGroup* m = g->m_pFirstMaterial; m; m = m->Next())
                {
                    // A group without a texture comes out with an empty name, which is what the
                    // expected lists use for it.
                    GroupView v{translucent, m_pRender->TextureName(m_pRender->GetTextureRecord(g->m_Handle)), m->m_Flags, {}};
                    for (TMergeMeshBatch* b = m->m_pFirstBatch; b; b = b->Next())
                        v.meshes.push_back(SourceOf(b->GetRecord()));
                    out.push_back(v);
                }
            }
        }
        return out;
    }

    // Returns -1 for a name the renderer does not list, so that it cannot be mistaken for a count
    // of 0.
    int32_t RefCount(const char* texture) const
    {
        for (const auto& t : m_pRender->textures)
            if (t->name == texture)
                return t->refCount;
        return -1;
    }
};

TEST_F(HierarchyMergeTest, MeshesAreFiledByTextureAndMaterialAndDrawnGroupByGroup)
{
    THieWriteDesc desc;
    desc.textures = {"brick", "glass", "stone"};
    THieWriteDesc::Material twoSided, additive;
    // Descriptor flags are not render-state bits: 1 shows up as 0x4 in the merged groups, and 8 as
    // 0x20.
    twoSided.flags = 1;
    additive.flags = 8;
    desc.materials = {twoSided, additive};
    desc.matrices = {Matrix(Translation(0.0f, 5.0f, 0.0f))};
    // The last two arguments of Node are the indices of its first child and its next sibling in
    // this list. Node 1, for example, has its child at 2 and its sibling at 7. Depth first, the
    // meshes are met in the order 0, 1, 2, 3, 5, 4.
    desc.nodes = {
        Node(HNODE_GROUP, 0, 1),
        Node(HNODE_TEXTURE, 0, 2, 7),      // brick
        Node(HNODE_MATERIAL, 0, 3, 6),     //   two-sided
        Node(HNODE_TRANSFORM, 0, 4, 5),    //     moved
        Node(HNODE_MESH, 0),               //       0
        Node(HNODE_MESH, 1),               //     1: same group as 0, other matrix
        Node(HNODE_MESH, 2),               //   2: brick, no material
        Node(HNODE_TEXTURE, 1, 8, 10),     // glass (translucent)
        Node(HNODE_MATERIAL, 1, 9),        //   additive
        Node(HNODE_MESH, 3),               //     3
        Node(HNODE_TEXTURE, -1, 11, 12),   // no texture
        Node(HNODE_MESH, 5),               //   5
        Node(HNODE_MATERIAL, 0, 13),       // two-sided
        Node(HNODE_TEXTURE, 2, 14),        //   stone
        Node(HNODE_MATERIAL, -1, 15),      //     keeps two-sided
        Node(HNODE_MESH, 4),               //       4
    };
    auto h = Build(desc);

    TMergedMeshSetGeneric set(*m_pRender);
    ASSERT_EQ(MergeHierarchy(set, *h, 0), 0);
    // Groups and batches go in at the head of their lists: the reverse of first appearance.
    const std::vector<GroupView> expected = {
        {false, "stone", 0x4, {4}},
        {false, "", 0x0, {5}},
        {false, "brick", 0x0, {2}},
        {false, "brick", 0x4, {1, 0}},
        {true, "glass", 0x20, {3}},
    };
    // The opaque textures appear as brick, none, stone, so the list reads stone, none, brick. The
    // same reversal applies inside brick, where flags 0x4 came first and end up last, and inside
    // that group, where mesh 1 precedes mesh 0. Meshes 0 and 1 share a group although only mesh 0
    // hangs under the transform, because the matrix goes into the copy and is no part of the
    // grouping.
    EXPECT_EQ(Groups(set), expected);
    EXPECT_EQ(set.m_pCurrentTexture, nullptr) << "the walk leaves no texture in force";
    EXPECT_EQ(set.m_CurrentFlags, 0u);

    // Each texture group holds its own reference: the set outlives the hierarchy's textures.
    EXPECT_EQ(RefCount("brick"), 2);
    // One reference belongs to the hierarchy and one to the set. Brick has two material groups and
    // still counts 2, because the reference is taken per texture group.
    EXPECT_EQ(RefCount("glass"), 2);
    h.reset();
    EXPECT_EQ(RefCount("brick"), 1);
    EXPECT_EQ(RefCount("stone"), 1);

    // Gives the world matrix and the sort mode known values before drawing, so that the checks
    // after Draw() can tell a restored mode from one left at 1 by the translucent list.
    hie_SetMatrix(Translation(0.0f, 0.0f, 0.0f));
    m_pRender->SetSortMode(0);
    const uint32_t stateBefore = m_pRender->GetState();
    set.Draw();
    struct Drawn
    {
        int mesh;
        const char* texture;
        uint32_t flags;
        bool translucent;
    };
    // This is the expected group list flattened: the whole opaque list first, then the translucent
    // one, each batch in list order.
    const Drawn order[] = {{4, "stone", 0x4, false}, {5, "", 0x0, false}, {2, "brick", 0x0, false},
                           {1, "brick", 0x4, false}, {0, "brick", 0x4, false}, {3, "glass", 0x20, true}};
    const auto& draws = m_pRender->draws;
    // Has to stop the test on a mismatch, since the loop indexes order[] by draw number.
    ASSERT_EQ(draws.size(), std::size(order));
    for (size_t i = 0; i < draws.size(); ++i)
    {
        SCOPED_TRACE("draw " + std::to_string(i));
        const SceneRender::MeshDraw& d = draws[i];
        EXPECT_EQ(SourceOf(d.mesh), order[i].mesh);
        EXPECT_STREQ(m_pRender->TextureName(d.texture), order[i].texture);
        // The mask leaves out the depth and blend bits, which depend on the list rather than on
        // the material and are checked separately below.
        EXPECT_EQ(d.state & MERGE_MATERIAL_BITS, order[i].flags);
        EXPECT_EQ(d.hint, VIS_PARTIAL);
        EXPECT_TRUE(d.renderFlags & RFLAG_MESHCULLING);
        EXPECT_TRUE(d.state & RSTATE_DEPTHTEST);
        // Translucent batches blend and still test depth but do not write it, so they are hidden
        // by opaque geometry without hiding what is drawn after them.
        EXPECT_EQ((d.state & RSTATE_BLEND) != 0, order[i].translucent);
        EXPECT_EQ((d.state & RSTATE_DEPTHWRITE) != 0, !order[i].translucent);
        EXPECT_EQ(d.sortMode, order[i].translucent ? 1 : 0);
    }
    EXPECT_EQ(m_pRender->GetSortMode(), 0) << "the sort mode comes back";
    EXPECT_EQ(m_pRender->GetState(), stateBefore);
    EXPECT_EQ(m_pRender->GetStateStackDepth(), 0);
}

TEST_F(HierarchyMergeTest, NodeMatricesAreBakedIntoTheCopiesOnce)
{
    AddAsset("hidden.anim", hie_WriteAnimator(HSUB_HIDDEN, {}));
    Mat34 turn = Translation(0.0f, 2.0f, 0.0f);
    // Each row is the image of an axis: (1, 0, 0) goes to (0, 1, 0) and (0, 1, 0) to (-1, 0, 0). A
    // quarter turn keeps lengths, so the bounding radius can be expected to come through
    // unchanged.
    turn.rot.m[0][0] = 0.0f;
    turn.rot.m[0][1] = 1.0f;  // x onto y, y onto -x
    turn.rot.m[1][0] = -1.0f;
    turn.rot.m[1][1] = 0.0f;
    THieWriteDesc desc;
    // The inner transform never draws, but its matrix still places the scenery.
    desc.matrices = {Matrix(turn), Matrix(Translation(1.0f, 0.0f, 3.0f), "hidden.anim")};
    // Mesh 0 hangs under both transforms, and mesh 2 is a child of mesh 0, so it inherits both
    // matrices. Mesh 1 is the sibling of the outer transform and must stay where it was, which
    // shows that the matrix is put back when the walk leaves a transform.
    desc.nodes = {Node(HNODE_GROUP, 0, 1),     Node(HNODE_TRANSFORM, 0, 2, 4), Node(HNODE_TRANSFORM, 1, 3),
                  Node(HNODE_MESH, 0, 5),      Node(HNODE_MESH, 1),            Node(HNODE_MESH, 2)};
    auto h = Build(desc);
    // Confirms that the animator asset really made this node hidden; otherwise the test would pass
    // without covering that case.
    ASSERT_EQ(h->m_pNodes[2].m_uSubtype, HSUB_HIDDEN);
    const TMeshRecord* source0 = h->m_ppMeshes[0];
    // Centre and radius are copied out before the merge, so a merge that changed the source record
    // in place could not agree with its own result.
    const Vec3 centre0{source0->centre[0], source0->centre[1], source0->centre[2]};
    const float radius0 = source0->radius;

    TMergedMeshSetGeneric set(*m_pRender);
    ASSERT_EQ(MergeHierarchy(set, *h, 0), 0);
    // Indexed by source mesh rather than by list position, so the checks below do not depend on
    // the order of insertion. Only the opaque list is walked, as no node here sets a texture.
    std::vector<const TMeshRecord*> merged(MESHES, nullptr);
    for (TMergeTextureGroup* g = set.GetOpaqueGroups(); g; g = g->Next())
        for (TMergeMaterialGroup* m = g->m_pFirstMaterial; m; m = m->Next())
            for (TMergeMeshBatch* b = m->m_pFirstBatch; b; b = b->Next())
                merged[size_t(SourceOf(b->GetRecord()))] = b->GetRecord();
    ASSERT_TRUE(merged[0] && merged[1] && merged[2]);
    EXPECT_EQ(set.m_CurrentMatrix.pos.x, 0.0f);

    // (x, y, z) moved by (1, 0, 3), turned to (-y, x, z), moved by (0, 2, 0): (-y, x + 3, z + 3).
    auto placed = [](const Vec3& p) { return Vec3{-p.y, p.x + 3.0f, p.z + 3.0f}; };
    struct Case
    {
        int mesh;
        bool underBoth;  // under both transforms; otherwise only the outer one or none
        bool underOuter;
    };
    const Case cases[] = {{0, true, true}, {2, true, true}, {1, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("mesh " + std::to_string(c.mesh));
        const TMeshRecord* m = merged[size_t(c.mesh)];
        const TMeshRecord* src = h->m_ppMeshes[c.mesh];
        EXPECT_EQ(m->Type(), MESH_INDEXEDCOLOURED);
        EXPECT_EQ(m->Count(), src->Count());
        EXPECT_EQ(m->format, src->format);
        EXPECT_EQ(m->radius, src->radius);
        ASSERT_EQ(Word(m, 0), 3u);
        for (uint32_t v = 0; v < 3; ++v)
        {
            const Vec3 p = Position(src, v);
            EXPECT_TRUE(Near(Position(m, v), c.underBoth ? placed(p) : p)) << "vertex " << v;
            // Words 3 to 5 of a vertex hold colour, u and v. They are compared as raw words
            // because no matrix may touch them.
            for (size_t k = 3; k < 6; ++k)
                EXPECT_EQ(Word(m, 1 + v * 6 + k), Word(src, 1 + v * 6 + k)) << "colour, u and v are copied";
        }
        // With three vertices the index words start at 1 + 3 * 6 = 19.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(Word(m, 19 + i), Word(src, 19 + i)) << "index words are copied";
    }
    const Vec3 centre{merged[0]->centre[0], merged[0]->centre[1], merged[0]->centre[2]};
    // The centre is moved as a point, with rotation and translation, just like the vertices;
    // otherwise culling would test a sphere in the wrong place.
    EXPECT_TRUE(Near(centre, placed(centre0)));
    EXPECT_EQ(merged[0]->radius, radius0);
    EXPECT_TRUE(Near(Position(h->m_ppMeshes[0], 1), Vec3{1.0f, 0.0f, 0.0f})) << "the hierarchy's own mesh is untouched";

    // The level's world matrix is the one in force when the set draws; nothing of the nodes.
    h.reset();
    // The hierarchy is already gone, so the set has to draw from its own copies. A matrix that was
    // baked in and then applied again at draw time would show up as a world matrix different from
    // this one.
    const Mat34 level = Translation(0.0f, 0.0f, 100.0f);
    hie_SetMatrix(level);
    set.Draw();
    ASSERT_EQ(m_pRender->draws.size(), 3u);
    for (const SceneRender::MeshDraw& d : m_pRender->draws)
    {
        EXPECT_TRUE(Near(d.world.pos, level.pos));
        EXPECT_TRUE(Near(d.world.rot.Row(0), Vec3{1.0f, 0.0f, 0.0f}));
    }
}

TEST_F(HierarchyMergeTest, RangesAndUnknownKindsHoldBackTheirSubtrees)
{
    std::vector<uint8_t> lins;
    const Vec3 line[] = {{0, 0, 0}, {1, 0, 0}};
    SplineLinear_WriteLins(lins, "path", line, 2);
    AddAsset("merge.lins", lins);
    THieWriteDesc desc;
    desc.version = 3;
    desc.lights = {std::vector<float>(10, 1.0f)};
    desc.bodies = {"chassis.bdy"};
    desc.lineSetCount = 1;
    desc.lineSetNames = {"merge.lins"};
    desc.ranges = {THieWriteDesc::Range{-1.0f, -1.0f}};
    // Nodes 1, 3, 5, 7 and 9 are siblings with one mesh each, so a missing mesh tells which kind
    // held it back. Mesh 0 is under the range and mesh 3 under kind 9; the body, light and line
    // set nodes let meshes 1, 2 and 4 through.
    desc.nodes = {
        Node(HNODE_GROUP, 0, 1),
        Node(HNODE_RANGE, 0, 2, 3),    // even a range that always draws stays out
        Node(HNODE_MESH, 0),
        Node(HNODE_BODY, 0, 4, 5),
        Node(HNODE_MESH, 1),
        Node(HNODE_LIGHT, 0, 6, 7),
        Node(HNODE_MESH, 2),
        Node(9, 0, 8, 9),              // a kind nothing draws
        Node(HNODE_MESH, 3),
        Node(HNODE_LINESET, 0, 10),
        Node(HNODE_MESH, 4),
    };
    auto h = Build(desc);
    // Pins the bounds used by the cases: 11 is the first number past the last node.
    ASSERT_EQ(h->m_iNodeCount, 11);

    struct Case
    {
        int32_t start;
        // 0 means the walk ran, even when it merged nothing; -1 means the start node is not one of
        // the hierarchy's nodes.
        int32_t result;
        std::vector<int> meshes;  // merged, in list order
    };
    // From node 0 the walk meets meshes 1, 2 and 4, which head insertion turns into 4, 2, 1.
    // Starting at node 3 gives only mesh 1, because the siblings of the start node are not
    // followed.
    const Case cases[] = {
        {0, 0, {4, 2, 1}},
        {1, 0, {}},  // a hierarchy whose meshes all hang under a range merges nothing
        {3, 0, {1}},
        {4, 0, {1}},  // a subtree without its siblings
        {7, 0, {}},
        {-1, -1, {}},
        {11, -1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("start node " + std::to_string(c.start));
        // Each case needs a new set, or the batches of earlier cases would still be in the lists.
        TMergedMeshSetGeneric set(*m_pRender);
        EXPECT_EQ(MergeHierarchy(set, *h, c.start), c.result);
        std::vector<int> meshes;
        for (const GroupView& g : Groups(set))
            meshes.insert(meshes.end(), g.meshes.begin(), g.meshes.end());
        EXPECT_EQ(meshes, c.meshes);
    }
}

TEST_F(HierarchyMergeTest, EditedPoolsAreReadWithoutGrowingOrLeakingBits)
{
    THieWriteDesc desc;
    desc.textures = {"brick"};
    THieWriteDesc::Material twoSided;
    twoSided.flags = 1;
    desc.materials = {twoSided};
    // Mesh 0 is under the texture. The material is the texture's sibling, so meshes 1 and 2 have
    // no texture; mesh 2 is a child of mesh 1, which lets the empty-slot case check that the walk
    // goes on below it.
    desc.nodes = {Node(HNODE_GROUP, 0, 1),  Node(HNODE_TEXTURE, 0, 2, 3), Node(HNODE_MESH, 0),
                  Node(HNODE_MATERIAL, 0, 4), Node(HNODE_MESH, 1, 5),     Node(HNODE_MESH, 2)};
    auto h = Build(desc);
    const int32_t capacity = h->m_TextureSlots.Capacity();

    struct Case
    {
        const char* name;
        // Edits act on one hierarchy shared by all cases. They may change only what the end of the
        // loop puts back: the index of node 1, texture slot 0, mesh slot 1 and the flags of
        // material 0. A new case that edits anything else must restore that too.
        std::function<void(THierarchy&)> edit;
        std::vector<GroupView> expected;
    };
    // A texture index out of range or an empty slot is no error: mesh 0 still merges, filed under
    // no texture.
    const Case cases[] = {
        {"as loaded", [](THierarchy&) {}, {{false, "", 0x4, {2, 1}}, {false, "brick", 0x0, {0}}}},
        {"texture slot beyond the slots", [](THierarchy& x) { x.m_pNodes[1].m_iIndex = 1000; },
         {{false, "", 0x4, {2, 1}}, {false, "", 0x0, {0}}}},
        {"empty texture slot", [](THierarchy& x) { x.SetTexture(0, nullptr); },
         {{false, "", 0x4, {2, 1}}, {false, "", 0x0, {0}}}},
        // An instance copy's mesh slot can be empty; what hangs below it still merges.
        {"empty mesh slot", [](THierarchy& x) { x.m_ppMeshes[1] = nullptr; }, {{false, "", 0x4, {2}}, {false, "brick", 0x0, {0}}}},
        // Only render-state bits of a material reach the render state.
        {"stray material bits", [](THierarchy& x) { x.m_pMaterials[0].flags = 0x4u | RSTATE_BLEND | 0x80000000u; },
         {{false, "", 0x4, {2, 1}}, {false, "brick", 0x0, {0}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both pointers are fetched before the edit, since a case may clear the slot that holds
        // them.
        TTextureRecord* const texture = h->GetTexture(0);
        TMeshRecord* const mesh = h->m_ppMeshes[1];
        c.edit(*h);
        {
            TMergedMeshSetGeneric set(*m_pRender);
            ASSERT_EQ(MergeHierarchy(set, *h, 0), 0);
            EXPECT_EQ(Groups(set), c.expected);
        }
        EXPECT_EQ(h->m_TextureSlots.Capacity(), capacity) << "reading a slot does not grow the slot array";
        // Everything is put back whether or not this case changed it. The flags return to 0x4, the
        // loaded form of descriptor flag 1.
        h->m_pNodes[1].m_iIndex = 0;
        h->SetTexture(0, texture);
        h->m_ppMeshes[1] = mesh;
        h->m_pMaterials[0].flags = 0x4;
    }
}

TEST_F(HierarchyMergeTest, BadHierarchiesAreRefusedNamingThem)
{
    AddAsset("square.msh", SquareMesh(0.0f));
    std::vector<uint8_t> lit;
    // The second argument asks for a lit record, whose vertices are longer than those of the
    // coloured layout the merge accepts.
    hie_AppendIndexedVertexMesh(lit, true, {Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)}, {0, 1, 2});
    AddAsset("lit.msh", lit);
    // A real node that belongs to no hierarchy, so a link to it is a valid address outside the
    // node array. It is declared ahead of the cases because one of them captures it by reference.
    THierarchyNode stray;

    struct Case
    {
        const char* name;
        const char* mesh1;  // the second mesh's asset
        std::function<void(THierarchy&)> edit;
        // A fragment of the message, which must also name the hierarchy.
        const char* expected;
    };
    // The pool counts serve as the first index past each pool. The link 4 bytes into node 2 lies
    // inside the node array, so a check of the address range alone would accept it; a link must
    // also fall on the start of a node. The cycle leads from the last node back to the root.
    const Case cases[] = {
        {"polygon-list mesh", "square.msh", [](THierarchy&) {}, "not an indexed coloured record"},
        {"lit mesh", "lit.msh", [](THierarchy&) {}, "not an indexed coloured record"},
        {"matrix beyond the pool", "t1.msh", [](THierarchy& x) { x.m_pNodes[1].m_iIndex = x.m_iMatrixCount; }, "matrix"},
        {"material beyond the pool", "t1.msh", [](THierarchy& x) { x.m_pNodes[3].m_iIndex = x.m_iMaterialCount; }, "material"},
        {"link out of the nodes", "t1.msh", [&stray](THierarchy& x) { x.m_pNodes[4].m_pFirstChild = &stray; }, "does not exist"},
        {"link into the middle of a node", "t1.msh",
         [](THierarchy& x) { x.m_pNodes[4].m_pFirstChild = reinterpret_cast<THierarchyNode*>(reinterpret_cast<uint8_t*>(&x.m_pNodes[2]) + 4); },
         "does not exist"},
        {"cycle", "t1.msh", [](THierarchy& x) { x.m_pNodes[4].m_pFirstChild = &x.m_pNodes[0]; }, "cycle"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        THieWriteDesc desc;
        desc.meshCount = 2;
        desc.meshNames = {"t0.msh", c.mesh1};
        desc.materials = {THieWriteDesc::Material{}};
        // Node 1 is the transform over mesh 0, node 3 the material over mesh 1, and node 4 the
        // mesh node without children whose link the cases redirect.
        desc.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_TRANSFORM, 0, 2, 3), Node(HNODE_MESH, 0),
                      Node(HNODE_MATERIAL, 0, 4), Node(HNODE_MESH, 1)};
        auto h = Build(desc);
        // Edited links and indices go back before the hierarchy is destroyed.
        struct Saved
        {
            int32_t index;
            THierarchyNode* firstChild;
        } saved[5];
        // The 5 here, in saved[] and in the restoring loop is the number of nodes above; the three
        // have to change together.
        for (int i = 0; i < 5; ++i)
            saved[i] = Saved{h->m_pNodes[i].m_iIndex, h->m_pNodes[i].m_pFirstChild};
        c.edit(*h);
        std::string error;
        {
            // Declared outside the try block but inside its own scope, so the set is destroyed
            // after a refused merge and before the nodes are restored.
            TMergedMeshSetGeneric set(*m_pRender);
            try
            {
                MergeHierarchy(set, *h, 0);
            }
            catch (const ErrorException& e)
            {
                error = e.GetText();
            }
        }
        // When nothing was thrown the text is still empty, so both searches fail and the case is
        // reported.
        EXPECT_NE(error.find("merge.hie"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        for (int i = 0; i < 5; ++i)
        {
            h->m_pNodes[i].m_iIndex = saved[i].index;
            h->m_pNodes[i].m_pFirstChild = saved[i].firstChild;
        }
    }
}
