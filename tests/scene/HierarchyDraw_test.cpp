// The draw walk into a recording renderer: node matrices over the world matrix, textures and
// materials per subtree, distance ranges, the transform subtypes that hide, turn or follow, lights,
// texture pairs and the renderer state a draw leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "library/render/TGlowSprite.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/common/ScopedGlobal.h"

using namespace scenetest;

namespace
{
// Compares each component within an absolute 1e-5, which suits the small coordinates used here. A
// component that is not a number makes the result false.
bool Near(const Vec3& a, const Vec3& b)
{
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// A dynamics with one fixed pose for every body it makes, its centre of mass, without a turn; the
// model frame lies the centre of mass away from it.
class PoseDynamics : public THierarchyDynamics
{
public:
    // Counts up from 1, so the first hierarchy built on a fresh object has its bodies in group 1.
    int32_t NewGroupId() override { return ++groups; }
    // Each body is a heap int behind a cast pointer: it has an address of its own to compare, but
    // must not be used as a real TRigidBody. The name and group are recorded in order of creation;
    // the description's bytes are ignored.
    TRigidBody* CreateBody(const TBuffer&, const TString& name, int32_t groupId) override
    {
        names.push_back(name.c_str());
        groupIds.push_back(groupId);
        return reinterpret_cast<TRigidBody*>(new int(0));
    }
    void DestroyBody(TRigidBody* body) override
    {
        ++destroyed;
        // The body was allocated as an int, so it has to be cast back before the delete.
        delete reinterpret_cast<int*>(body);
    }
    void GetBodyMatrix(const TRigidBody*, Mat34* out) override { *out = pose; }
    // Gives (7, 8, 9) - (0.5, -0.25, 1) = (6.5, 8.25, 8). The offset can be subtracted as it
    // stands only because the pose has no rotation; a turned pose would need the offset turned
    // first.
    void GetBodyModelMatrix(const TRigidBody*, Mat34* out) override
    {
        *out = pose;
        out->pos -= centreOfMass;
    }
    void AttachChild(TRigidBody* parent, TRigidBody* child) override { attached.push_back({parent, child}); }
    void StepChildren(TRigidBody*, float dt) override { stepped += dt; }
    // Returns the number of attached pairs, so a caller can tell this result from the -1 a
    // hierarchy gives when it has no body node.
    int32_t InterpolateChildren(TRigidBody*, float) override { return int32_t(attached.size()); }
    void DestroyShape(TCollisionShape*) override {}

    Mat34 pose = Translation(7.0f, 8.0f, 9.0f);
    Vec3 centreOfMass{0.5f, -0.25f, 1.0f};
    int32_t groups = 0;
    int destroyed = 0;
    float stepped = 0.0f;
    std::vector<std::string> names;
    std::vector<int32_t> groupIds;
    std::vector<std::pair<TRigidBody*, TRigidBody*>> attached;
};
}  // namespace

class HierarchyDrawTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        AddAsset("sq0.msh", SquareMesh(0.0f));
        AddAsset("sq1.msh", SquareMesh(1.0f));
        AddAsset("sq2.msh", SquareMesh(2.0f));
    }

    // The descriptor with three one-square meshes, loaded.
    std::unique_ptr<THierarchy> Build(THieWriteDesc desc)
    {
        // The descriptor is a copy, so filling in the meshes leaves the caller's untouched. The
        // asset name is the same for every call, and the next Build overwrites it.
        desc.meshCount = 3;
        desc.meshNames = {"sq0.msh", "sq1.msh", "sq2.msh"};
        // A test that gives no matrices gets one that moves nothing, so matrix index 0 can always
        // be used.
        if (desc.matrices.empty())
            desc.matrices.push_back(Matrix(Translation(0.0f, 0.0f, 0.0f)));
        AddAsset("model.hie", hie_WriteDescriptor(desc));
        return std::make_unique<THierarchy>("model.hie", "", "", "", "");
    }

    // Which of the three meshes the last draw drew, in order.
    std::vector<int> DrawnMeshes(const THierarchy& h) const
    {
        std::vector<int> out;
        // The renderer's list grows with every Draw until a test clears it. After two draws
        // without a clear this returns the meshes of both.
        for (const SceneRender::MeshDraw& d : m_pRender->draws)
        {
            for (int i = 0; i < h.m_iMeshCount; ++i)
            {
                if (d.mesh == h.m_ppMeshes[i])
                    out.push_back(i);
            }
        }
        return out;
    }
};

TEST_F(HierarchyDrawTest, NodeMatricesApplyBeforeTheWorldMatrixAndAreUndone)
{
    THieWriteDesc desc;
    Mat34 turn = Translation(0.0f, 2.0f, 0.0f);
    turn.rot.m[0][0] = 0.0f;
    turn.rot.m[0][1] = 1.0f;  // x axis onto y
    turn.rot.m[1][0] = -1.0f;
    turn.rot.m[1][1] = 0.0f;
    // The order of these matrices matters. Node 4's shift of (1, 0, 3) has to be applied before
    // node 3's turn; the other way round mesh 1 would land at (11, 2, 3) instead of (10, 3, 3).
    desc.matrices = {Matrix(Translation(1.0f, 0.0f, 0.0f)), Matrix(turn), Matrix(Translation(1.0f, 0.0f, 3.0f))};
    desc.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_TRANSFORM, 0, 2, 3), Node(HNODE_MESH, 0),
                  Node(HNODE_TRANSFORM, 1, 4), Node(HNODE_TRANSFORM, 2, 5), Node(HNODE_MESH, 1)};
    auto h = Build(desc);

    const Mat34 world = Translation(10.0f, 0.0f, 0.0f);
    hie_SetMatrix(world);
    h->Draw(0, VIS_INSIDE);
    ASSERT_EQ(DrawnMeshes(*h), (std::vector<int>{0, 1}));
    EXPECT_TRUE(Near(m_pRender->draws[0].world.pos, Vec3{11.0f, 0.0f, 0.0f}));
    // (1, 0, 3) turned onto y, moved up by 2, then by the world's 10 along x.
    EXPECT_TRUE(Near(m_pRender->draws[1].world.pos, Vec3{10.0f, 3.0f, 3.0f}));
    EXPECT_EQ(m_pRender->draws[1].hint, VIS_INSIDE);

    // The draw changes the world matrix and the state on its way down. The caller must get its own
    // matrix back, and both renderer stacks must be empty again.
    Mat34 after;
    m_pRender->GetWorldMatrix(&after);
    EXPECT_TRUE(Near(after.pos, world.pos));
    EXPECT_EQ(m_pRender->GetStateStackDepth(), 0);
    EXPECT_EQ(m_pRender->GetMatrixStackDepth(), 0);

    m_pRender->draws.clear();
    // Node 3 is the turning transform, so only mesh 1 lies below it; mesh 0 hangs under its
    // sibling, node 1.
    h->Draw(3, VIS_PARTIAL);
    EXPECT_EQ(DrawnMeshes(*h), (std::vector<int>{1})) << "a subtree draws without its siblings";
    EXPECT_EQ(m_pRender->draws[0].hint, VIS_PARTIAL);
    m_pRender->draws.clear();
    // The nodes are 0 to 5. An index past the end or below zero draws nothing and is no error.
    h->Draw(6, VIS_INSIDE);
    h->Draw(-1, VIS_INSIDE);
    EXPECT_TRUE(m_pRender->draws.empty());
}

TEST_F(HierarchyDrawTest, TexturesAndMaterialsHoldForTheirSubtreeOnly)
{
    THieWriteDesc desc;
    desc.textures = {"brick", "glass"};
    THieWriteDesc::Material twoSided;
    twoSided.flags = 1;
    desc.materials = {twoSided};
    // root: texture 0 { material 0 { mesh 0 } , texture -1 { mesh 1 } }, texture 1 { mesh 2 }
    desc.nodes = {Node(HNODE_GROUP, 0, 1),        Node(HNODE_TEXTURE, 0, 2, 6), Node(HNODE_MATERIAL, 0, 3, 4),
                  Node(HNODE_MESH, 0),            Node(HNODE_TEXTURE, -1, 5),   Node(HNODE_MESH, 1),
                  Node(HNODE_TEXTURE, 1, 7),      Node(HNODE_MESH, 2)};
    auto h = Build(desc);
    h->Draw(0, VIS_INSIDE);
    ASSERT_EQ(DrawnMeshes(*h), (std::vector<int>{0, 1, 2}));
    const auto& d = m_pRender->draws;

    EXPECT_STREQ(m_pRender->TextureName(d[0].texture), "brick");
    EXPECT_TRUE(d[0].state & RSTATE_TWOSIDED);
    EXPECT_FALSE(d[0].state & RSTATE_BLEND);
    // Compared with the whole mask because a plain truth test would pass with only one of the two
    // bits set.
    EXPECT_EQ(d[0].state & (RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE), RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    EXPECT_EQ(d[0].sortMode, 0);

    // Texture index -1 sits inside the brick subtree and replaces brick with no texture; it does
    // not inherit it.
    EXPECT_EQ(d[1].texture, nullptr);
    EXPECT_FALSE(d[1].state & RSTATE_TWOSIDED) << "the material ends with its subtree";

    EXPECT_STREQ(m_pRender->TextureName(d[2].texture), "glass");
    EXPECT_TRUE(d[2].state & RSTATE_BLEND) << "translucent textures blend";
    EXPECT_FALSE(d[2].state & RSTATE_DEPTHWRITE);
    // Blended parts go out with sort mode 1, where the opaque brick part had 0.
    EXPECT_EQ(d[2].sortMode, 1);

    m_pRender->draws.clear();
    h->m_bTranslucent = true;
    h->m_bSortEnabled = false;
    // The draws above used modes 0 and 1, so 2 can only come from the caller.
    m_pRender->SetSortMode(2);
    h->Draw(0, VIS_INSIDE);
    EXPECT_TRUE(m_pRender->draws[0].state & RSTATE_BLEND) << "a translucent hierarchy blends ordinary textures";
    EXPECT_FALSE(m_pRender->draws[1].state & RSTATE_BLEND) << "untextured parts never blend";
    EXPECT_EQ(m_pRender->draws[2].sortMode, 2) << "without sorting the caller's sort mode stays";
}

TEST_F(HierarchyDrawTest, SolidHierarchiesDrawEveryTexturedPartWithOneOverride)
{
    THieWriteDesc desc;
    desc.textures = {"brick"};
    // Node 2 is the sibling of the first mesh and removes the texture for mesh 1. One draw
    // therefore gives a textured mesh followed by an untextured one.
    desc.nodes = {Node(HNODE_TEXTURE, 0, 1), Node(HNODE_MESH, 0, -1, 2), Node(HNODE_TEXTURE, -1, 3), Node(HNODE_MESH, 1)};
    {
        // The inner block destroys the hierarchy before the release of its override texture is
        // counted below.
        auto h = Build(desc);
        h->m_bSolid = true;
        h->Draw(0, VIS_INSIDE);
        h->Draw(0, VIS_INSIDE);
        EXPECT_STREQ(m_pRender->TextureName(m_pRender->draws[0].texture), "solidgranite");
        // Each draw adds two entries, so entry 2 is the textured mesh of the second draw.
        EXPECT_STREQ(m_pRender->TextureName(m_pRender->draws[2].texture), "solidgranite");
        EXPECT_EQ(std::count(m_pRender->loads.begin(), m_pRender->loads.end(), "solidgranite"), 1) << "loaded on first use only";
    }
    EXPECT_EQ(std::count(m_pRender->released.begin(), m_pRender->released.end(), "solidgranite"), 1);
}

TEST_F(HierarchyDrawTest, SlotsBeyondTheSlotArrayHoldNoTexture)
{
    THieWriteDesc desc;
    desc.textures = {"brick"};
    desc.nodes = {Node(HNODE_TEXTURE, 0, 1), Node(HNODE_MESH, 0)};
    auto h = Build(desc);
    TestTexture extra;
    extra.handle = 99;
    extra.refCount = 1;
    extra.kind = 1;
    extra.name = "extra";
    // Setting a slot past the end grows the array and returns what the slot held before, here
    // nothing. The slots in between must come out empty, not with leftover contents.
    EXPECT_EQ(h->SetTexture(9, &extra), nullptr);
    for (int32_t slot = 1; slot < 9; ++slot)
        EXPECT_EQ(h->GetTexture(slot), nullptr) << "grown slot " << slot;
    // Takes the texture out again. `extra` is declared after `h` and so is destroyed first; left
    // in its slot, the hierarchy would hold a pointer to a dead object when it goes.
    EXPECT_EQ(h->SetTexture(9, nullptr), &extra);
    EXPECT_EQ(h->GetTexture(1000), nullptr);

    // An owner points the texture node past every slot: nothing is read from outside the array.
    h->m_pNodes[0].m_iIndex = 5000;
    h->Draw(0, VIS_INSIDE);
    // The mesh is still drawn; only its texture is missing.
    ASSERT_EQ(m_pRender->draws.size(), 1u);
    EXPECT_EQ(m_pRender->draws[0].texture, nullptr);
    EXPECT_EQ(h->GetTexture(5000), nullptr);
}

TEST_F(HierarchyDrawTest, DistanceRangesByCameraDistance)
{
    struct Case
    {
        float farDist, nearDist, distance;
        bool drawn;
    };
    // A limit of -1 is switched off. The far limit includes its own distance and the near limit
    // does not: at exactly 10 the range {10, -1} draws and {-1, 10} does not, and at 10.5 it is
    // the other way round. Two ranges that meet at 10 therefore hand over without a gap or a
    // double draw.
    const Case cases[] = {
        {-1.0f, -1.0f, 1000.0f, true}, {10.0f, -1.0f, 10.0f, true},  {10.0f, -1.0f, 10.5f, false},
        {-1.0f, 10.0f, 10.0f, false},  {-1.0f, 10.0f, 10.5f, true},  {20.0f, 10.0f, 15.0f, true},
        {20.0f, 10.0f, 5.0f, false},   {20.0f, 10.0f, 25.0f, false},
    };
    for (const Case& c : cases)
    {
        THieWriteDesc desc;
        desc.ranges = {THieWriteDesc::Range{c.farDist, c.nearDist}};
        desc.nodes = {Node(HNODE_RANGE, 0, 1), Node(HNODE_MESH, 0)};
        auto h = Build(desc);
        m_pRender->draws.clear();
        // The camera stays where it is and the node is moved along z, so the length of the shift
        // is the distance tested.
        hie_SetMatrix(Translation(0.0f, 0.0f, -c.distance));
        h->Draw(0, VIS_INSIDE);
        EXPECT_EQ(m_pRender->draws.size(), c.drawn ? 1u : 0u)
            << "range {" << c.farDist << ", " << c.nearDist << "} at " << c.distance;
    }
}

TEST_F(HierarchyDrawTest, TransformSubtypesThatHideShowOrFlagTheirChildren)
{
    struct Case
    {
        const char* what;
        std::string animator;     // of the transform node under the root transform
        uint32_t parentWord0;     // the root transform's word 0
        bool drawn;
        bool cameraFacing;
    };
    // An animator text starts with the subtype, and typed fields follow: the root's "0 I 1" is
    // subtype 0 with word 0 set to 1. Some cases depend on the root's word and others on the
    // child's own, so a child that is off under a root that is on must still hide.
    const Case cases[] = {
        {"plain", "0", 0, true, false},
        {"never drawn", "11", 1, false, false},
        {"shown by a parent that is off", "2", 0, false, false},
        {"shown by a parent that is on", "2", 1, true, false},
        {"second kind shown by parent", "5", 3, true, false},
        {"flipbook off", "9 I 0 I 8 F 10.0 F 0.0", 1, false, false},
        {"flipbook on", "9 I 1 I 8 F 10.0 F 0.0", 1, true, false},
        {"switched off", "15 I 0", 1, false, false},
        {"switched on", "15 I 1", 1, true, false},
        {"camera facing", "10", 1, true, true},
        {"camera facing too", "12", 1, true, true},
    };
    for (const Case& c : cases)
    {
        AddAsset("root.anim", "0 I " + std::to_string(c.parentWord0));
        AddAsset("child.anim", c.animator);
        THieWriteDesc desc;
        desc.matrices = {Matrix(Translation(0.0f, 0.0f, 0.0f), "root.anim"), Matrix(Translation(0.0f, 1.0f, 0.0f), "child.anim")};
        desc.nodes = {Node(HNODE_TRANSFORM, 0, 1), Node(HNODE_TRANSFORM, 1, 2), Node(HNODE_MESH, 0)};
        auto h = Build(desc);
        // Loading does not set the parent links. The subtypes shown by their parent need them to
        // reach the root's word, so they are made before the draw.
        THierarchyNode::LinkChildren(&h->m_pNodes[0]);
        m_pRender->draws.clear();
        // Set on purpose before the draw. A plain transform has to clear the flag for its mesh, a
        // camera facing one has to have it set, and the caller must find it set again afterwards.
        m_pRender->AddRenderFlags(RFLAG_CAMERAFACING);
        h->Draw(0, VIS_INSIDE);
        // Stops the test on a wrong count, because entry 0 is read next.
        ASSERT_EQ(m_pRender->draws.size(), c.drawn ? 1u : 0u) << c.what;
        if (c.drawn)
        {
            EXPECT_EQ((m_pRender->draws[0].renderFlags & RFLAG_CAMERAFACING) != 0, c.cameraFacing) << c.what;
            EXPECT_TRUE(Near(m_pRender->draws[0].world.pos, Vec3{0.0f, 1.0f, 0.0f})) << c.what;
        }
        EXPECT_TRUE(m_pRender->GetRenderFlags() & RFLAG_CAMERAFACING) << "the caller's flags come back";
    }
}

TEST_F(HierarchyDrawTest, TurnedTransformRotatesByItsDegreesWithoutStoringIt)
{
    AddAsset("turn.anim", "4 I 2 F 90.0");
    AddAsset("still.anim", "4 I 2 F 0.0");
    for (const char* animator : {"turn.anim", "still.anim"})
    {
        THieWriteDesc desc;
        desc.matrices = {Matrix(Translation(1.0f, 0.0f, 0.0f), animator), Matrix(Translation(1.0f, 0.0f, 0.0f))};
        desc.nodes = {Node(HNODE_TRANSFORM, 0, 1), Node(HNODE_TRANSFORM, 1, 2), Node(HNODE_MESH, 0)};
        auto h = Build(desc);
        m_pRender->draws.clear();
        h->Draw(0, VIS_INSIDE);
        ASSERT_EQ(m_pRender->draws.size(), 1u);
        const Vec3 at = m_pRender->draws[0].world.pos;
        // The child's offset turned (nearly) a quarter about z by the animators' own degree factor.
        const float a = 90.0f * HIERARCHY_DEGREES;
        // The child lies 1 along x from the node, which itself is at x = 1. Turned by 90 degrees
        // it ends near (1, 1, 0); with an angle of 0 it stays at 1 + 1 = 2 along x.
        const Vec3 expected = std::string(animator) == "turn.anim" ? Vec3{1.0f + std::cos(a), std::sin(a), 0.0f} : Vec3{2.0f, 0.0f, 0.0f};
        EXPECT_TRUE(Near(at, expected)) << animator << ": " << at.x << ", " << at.y;
        // If the draw wrote the turn into the matrix, a second draw would turn the part further.
        EXPECT_EQ(h->m_pMatrices[0].rot.m[0][0], 1.0f) << "the node matrix is left as it was";
    }
}

TEST_F(HierarchyDrawTest, LightsDrawByPassAndSphereVisibility)
{
    struct Case
    {
        uint32_t pass;
        float centreZ;
        size_t drawn;
        uint32_t childHint;
    };
    const Case cases[] = {
        {VIS_HIDDEN, -5.0f, 0, 0},
        {VIS_INSIDE, 500.0f, 1, VIS_INSIDE},     // a wholly visible parent needs no test
        {VIS_PARTIAL, -5.0f, 1, VIS_INSIDE},     // in front of the camera: inside
        {VIS_PARTIAL, 50.0f, 0, 0},              // behind it: hidden
    };
    for (const Case& c : cases)
    {
        THieWriteDesc desc;
        desc.version = 3;
        // The last four of the ten numbers are the light's sphere: centre x, y, z and then the
        // radius. The glow test below reads the same four back. Only the centre's z changes
        // between the cases.
        desc.lights = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.centreZ, 1.0f}};
        desc.nodes = {Node(HNODE_LIGHT, 0, 1), Node(HNODE_MESH, 0)};
        auto h = Build(desc);
        m_pRender->draws.clear();
        h->Draw(0, c.pass);
        ASSERT_EQ(m_pRender->draws.size(), c.drawn) << "pass " << c.pass << " at z " << c.centreZ;
        if (c.drawn)
        {
            // Under a partly visible parent the light's own sphere decides. When it is wholly in
            // view, the children are drawn with VIS_INSIDE and not with the parent's VIS_PARTIAL.
            EXPECT_EQ(m_pRender->draws[0].hint, c.childHint);
        }
    }
}

TEST_F(HierarchyDrawTest, VisibleLightsGlowWithTheDebugSwitchAndDropMeshCulling)
{
    // Takes the place of the glow sprite and keeps the arguments of every call, so the test can
    // check centre, size and colour without drawing.
    struct GlowRecorder : TGlowSpriteBase
    {
        void Draw(const Vec3& centre, float size, uint32_t colour) override { glows.push_back({centre, size, colour}); }
        struct Glow
        {
            Vec3 centre;
            float size;
            uint32_t colour;
        };
        std::vector<Glow> glows;
    } recorder;
    THieWriteDesc desc;
    desc.version = 3;
    desc.lights = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f, -20.0f, 3.0f}};
    desc.nodes = {Node(HNODE_LIGHT, 0, 1), Node(HNODE_MESH, 0)};
    auto h = Build(desc);
    {
        // The recorder is a local object, so the global pointer may refer to it only within this
        // block.
        ScopedGlobal<TGlowSpriteBase*> useGlow(g_pGlowSprite, &recorder);
        m_pRender->AddRenderFlags(RFLAG_MESHCULLING);
        h->Draw(0, VIS_PARTIAL);
        EXPECT_TRUE(recorder.glows.empty()) << "no glow while the debug switch is off";
        m_pRender->m_bDebugMeshSpheres = true;
        h->Draw(0, VIS_PARTIAL);
    }
    ASSERT_EQ(recorder.glows.size(), 1u);
    EXPECT_TRUE(Near(recorder.glows[0].centre, Vec3{1.0f, 2.0f, -20.0f}));
    EXPECT_EQ(recorder.glows[0].size, 3.0f);
    EXPECT_EQ(recorder.glows[0].colour, 0xff00ff00u);
    // The mesh under the light is drawn both times, with the debug switch off and on.
    ASSERT_EQ(m_pRender->draws.size(), 2u);
    EXPECT_FALSE(m_pRender->draws[0].renderFlags & RFLAG_MESHCULLING) << "hierarchies with lights draw without mesh culling";
    // Culling is dropped only for the time of the draw; the caller's flag is back afterwards.
    EXPECT_TRUE(m_pRender->GetRenderFlags() & RFLAG_MESHCULLING);
}

TEST_F(HierarchyDrawTest, MatrixStackHoldsTheWorldMatrixWithinItsSize)
{
    hie_SetMatrix(Translation(1.0f, 0.0f, 0.0f));
    ASSERT_TRUE(hie_PushMatrix());
    hie_MultMatrix(Translation(0.0f, 2.0f, 0.0f));
    Mat34 world;
    m_pRender->GetWorldMatrix(&world);
    EXPECT_TRUE(Near(world.pos, Vec3{1.0f, 2.0f, 0.0f}));
    ASSERT_TRUE(hie_PopMatrix());
    m_pRender->GetWorldMatrix(&world);
    EXPECT_TRUE(Near(world.pos, Vec3{1.0f, 0.0f, 0.0f}));

    rendertest::LogFile log;
    int pushed = 0;
    // The stack is empty here, so the successful pushes count its full size. The push that no
    // longer fits returns false and logs a message; it must not write past the end.
    while (hie_PushMatrix())
        ++pushed;
    EXPECT_EQ(pushed, HIERARCHY_MATRIX_STACK_SIZE);
    EXPECT_NE(log.Text().find("matrix stack is full"), std::string::npos);
    // Pops until one fails on the empty stack. The counter returns to 0 only if there were as many
    // successful pops as pushes.
    while (hie_PopMatrix())
        --pushed;
    EXPECT_EQ(pushed, 0);
    EXPECT_EQ(hie_GetMatrixStackDepth(), 0);
    EXPECT_NE(log.Text().find("matrix stack is empty"), std::string::npos);
}

TEST_F(HierarchyDrawTest, TexturePairsChooseBySwitchAndWriteTheSlotBack)
{
    // Field 3 is the value the cases change, field 6 the 0.5 it is compared with, and the last two
    // fields name the pair's textures. A value of 0.25 takes lamp_on and 0.75 takes lamp_off.
    AddAsset("pair.anim", hie_WriteAnimator(6, {THieAnimatorField::Int(0), THieAnimatorField::Int(0), THieAnimatorField::Int(0),
                                                THieAnimatorField::Float(0.0f), THieAnimatorField::Int(0),
                                                THieAnimatorField::Int(0), THieAnimatorField::Float(0.5f),
                                                THieAnimatorField::Text("lamp_on"), THieAnimatorField::Text("lamp_off")}));
    THieWriteDesc desc;
    desc.textures = {"brick"};
    THieWriteDesc::Material shiny;
    shiny.flags = 2;  // environment map
    desc.materials = {shiny};
    desc.matrices = {Matrix(Translation(0.0f, 0.0f, 0.0f), "pair.anim")};
    desc.nodes = {Node(HNODE_TRANSFORM, 0, 1), Node(HNODE_MATERIAL, 0, 2), Node(HNODE_TEXTURE, 0, 3), Node(HNODE_MESH, 0)};
    auto h = Build(desc);
    THierarchyNode::LinkChildren(&h->m_pNodes[0]);
    THierarchyNode& pair = h->m_pNodes[0];
    // One slot comes from the descriptor's brick and two from the names in the animator.
    ASSERT_EQ(h->GetTextureCount(), 3);

    struct Case
    {
        float value;
        bool second;
        const char* texture;
        bool envMap;
    };
    // The third case keeps the low value and still gets lamp_off, because the hierarchy's own
    // switch overrides the comparison. The material asks for an environment map throughout, but it
    // is applied only with the first texture.
    const Case cases[] = {
        {0.25f, false, "lamp_on", true},
        {0.75f, false, "lamp_off", false},
        {0.25f, true, "lamp_off", false},
    };
    for (const Case& c : cases)
    {
        pair.SetFieldFloat(3, c.value);
        h->m_bSecondTexture = c.second;
        m_pRender->draws.clear();
        h->Draw(0, VIS_INSIDE);
        ASSERT_EQ(m_pRender->draws.size(), 1u);
        EXPECT_STREQ(m_pRender->TextureName(m_pRender->draws[0].texture), c.texture) << c.value << " " << c.second;
        EXPECT_EQ((m_pRender->draws[0].state & RSTATE_ENVMAP) != 0, c.envMap) << c.value << " " << c.second;
        // Node 2 is the texture node. Its index is changed for good, so each case starts from the
        // slot the case before it chose.
        EXPECT_EQ(h->m_pNodes[2].m_iIndex, h->FindTextureSlot(c.texture)) << "the chosen slot is written back";
    }
}

TEST_F(HierarchyDrawTest, BodiesAreBuiltByTheDynamicsAndFollowedWhenSwitchedOn)
{
    PoseDynamics dynamics;
    // This has to come before Build, because the bodies are created while the hierarchy loads.
    // `dynamics` is declared outside the inner block so that it is still there when the hierarchy
    // gives its bodies back.
    hie_SetDynamics(&dynamics);
    AddAsset("chassis.bdy", "mass 1");
    AddAsset("door.bdy", "mass 2");
    AddAsset("owner.anim", "15 I 1");
    AddAsset("follow.anim", hie_WriteAnimator(3, {THieAnimatorField::Int(0), THieAnimatorField::Int(0), THieAnimatorField::Int(0),
                                                  THieAnimatorField::Float(0.0f), THieAnimatorField::Int(0),
                                                  THieAnimatorField::Int(0), THieAnimatorField::Float(1.0f),
                                                  THieAnimatorField::Text("a"), THieAnimatorField::Text("b")}));
    THieWriteDesc desc;
    desc.version = 2;
    desc.bodies = {"chassis.bdy", "door.bdy"};
    // The third matrix is far off along z so that it would be noticed: once node 2 has become a
    // group its shift is not applied, and the mesh stays at z = 8 instead of 108.
    desc.matrices = {Matrix(Translation(1.0f, 0.0f, 0.0f), "owner.anim"), Matrix(Translation(0.0f, 5.0f, 0.0f), "follow.anim"),
                     Matrix(Translation(0.0f, 0.0f, 100.0f))};
    // owner { follow { plain transform { mesh 0 } }, body 0, body 1 }
    desc.nodes = {Node(HNODE_TRANSFORM, 0, 1), Node(HNODE_TRANSFORM, 1, 2, 4), Node(HNODE_TRANSFORM, 2, 3),
                  Node(HNODE_MESH, 0),         Node(HNODE_BODY, 0, -1, 5),     Node(HNODE_BODY, 1)};
    {
        auto h = Build(desc);
        EXPECT_EQ(dynamics.names, (std::vector<std::string>{"chassis.bdy", "door.bdy"}));
        EXPECT_EQ(dynamics.groupIds, (std::vector<int32_t>{1, 1})) << "one group for the bodies of one hierarchy";
        // The argument -666 gives the first body without looking for a node, so the body node is
        // still unset on the next line.
        EXPECT_EQ(h->GetBody(-666), h->m_ppBodies[0]);
        EXPECT_EQ(h->InterpolateChildBodies(0.5f), -1) << "no body node looked up yet";
        // This look-up starts at node 0, finds body node 4 and stores it in m_iBodyNode.
        // InterpolateChildBodies returns -1 until that has happened, so the order of these checks
        // matters.
        EXPECT_EQ(h->GetBody(0), h->m_ppBodies[0]);
        EXPECT_EQ(h->m_iBodyNode, 4);
        h->AttachChildBodies();
        // Two bodies give one pair, because the first body is the parent and is not attached to
        // itself.
        ASSERT_EQ(dynamics.attached.size(), 1u);
        EXPECT_EQ(dynamics.attached[0].second, h->m_ppBodies[1]);
        EXPECT_EQ(h->InterpolateChildBodies(0.5f), 1);
        h->StepChildBodies(0.04f);
        EXPECT_FLOAT_EQ(dynamics.stepped, 0.04f);

        THierarchyNode::LinkChildren(&h->m_pNodes[0]);
        EXPECT_EQ(h->m_pNodes[2].m_uKind, HNODE_GROUP) << "a plain transform under a follower becomes a group";
        h->Draw(0, VIS_INSIDE);
        ASSERT_EQ(m_pRender->draws.size(), 1u);
        EXPECT_TRUE(Near(m_pRender->draws[0].world.pos, Vec3{6.5f, 8.25f, 8.0f}))
            << "the body's model frame, not its centre of mass, and not multiplied";
        // The owner's matrix held (1, 0, 0) and is overwritten by the body's frame. Later draws
        // start from the stored value.
        EXPECT_TRUE(Near(h->m_pMatrices[0].pos, Vec3{6.5f, 8.25f, 8.0f})) << "stored as the parent's matrix";

        // Switched off, the follower is an ordinary transform.
        h->m_pNodes[0].SetWord0(2);
        m_pRender->draws.clear();
        h->Draw(0, VIS_INSIDE);
        ASSERT_EQ(m_pRender->draws.size(), 1u);
        // The owner's matrix still holds the body's last frame, and the follower now adds its own
        // shift: 8.25 + 5 = 13.25 in y. Word 0 is 2, which is not zero, so it is the lowest bit
        // that switches following on.
        EXPECT_TRUE(Near(m_pRender->draws[0].world.pos, Vec3{6.5f, 13.25f, 8.0f}));
    }
    EXPECT_EQ(dynamics.destroyed, 2);
}

TEST_F(HierarchyDrawTest, BodyQueriesWithoutBodies)
{
    THieWriteDesc desc;
    desc.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_MESH, 0)};
    auto h = Build(desc);
    // With no bodies even -666 has to give null, not an entry of an empty array.
    EXPECT_EQ(h->GetBody(-666), nullptr);
    EXPECT_EQ(h->GetBody(0), nullptr);
    // A search that finds no body node leaves the index at -1, so interpolating afterwards still
    // reports that there is nothing to do.
    EXPECT_EQ(h->m_iBodyNode, -1);
    EXPECT_EQ(h->InterpolateChildBodies(0.5f), -1);
}
