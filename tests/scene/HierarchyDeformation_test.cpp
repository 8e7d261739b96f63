// The set-up of a hierarchy's body deformation: the head of the damage description, the limit box,
// the undamaged vertices kept per mesh, and the refusal of a description that does not read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/foundation/dbg.h"
#include "tests/common/TempLog.h"
#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;

// The do/while wrapper makes the three checks one statement, so the macro can stand under an `if`
// without braces. `v` is evaluated three times and should have no side effects. A tolerance of 0
// asks for exact equality.
#define EXPECT_VEC3_NEAR(v, ex, ey, ez, tol)                                                                   \
    do                                                                                                         \
    {                                                                                                          \
        EXPECT_NEAR((v).x, (ex), (tol));                                                                       \
        EXPECT_NEAR((v).y, (ey), (tol));                                                                       \
        EXPECT_NEAR((v).z, (ez), (tol));                                                                       \
    } while (0)

namespace
{
// Builds a deformable mesh of one triangle over positions 0, 1 and 2, so at least three positions
// are needed. The corners share a fixed normal along z, whatever way the triangle really faces.
std::vector<uint8_t> CornerMesh(const std::vector<Vec3>& positions)
{
    std::vector<uint8_t> out;
    const Vec3 n{0, 0, 1};
    hie_AppendIndexedCornerMesh(out, positions,
                                {THieMeshTriangle{{{0, 0xFFFFFF, 0.0f, 0.0f, n}, {1, 0xFFFFFF, 1.0f, 0.0f, n},
                                                   {2, 0xFFFFFF, 0.0f, 1.0f, n}}}});
    return out;
}

class HierarchyDeformationTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        dbg_SetMessageBoxesSuppressed(true);
    }
    void TearDown() override
    {
        // The switch is global, so it is put back for the tests that follow.
        dbg_SetMessageBoxesSuppressed(false);
        SceneTest::TearDown();
    }

    // Node 0 a group over: a plain transform with a deformable mesh (mesh 0), a transform excluded
    // from damage with a deformable mesh (mesh 1), and a plain transform with a polygon list (mesh 2).
    std::unique_ptr<THierarchy> Car()
    {
        // Matrix 1 names this animator and node 3 uses matrix 1, which makes node 3 the excluded
        // transform and mesh 1 the one that keeps no vertices.
        AddAsset("hidden.anim", hie_WriteAnimator(HSUB_HIDDEN, {}));
        AddAsset("body.msh", CornerMesh({Vec3{0, 0, 0}, Vec3{1, 2, 3}, Vec3{-1, 0.5f, 2}}));
        AddAsset("inner.msh", CornerMesh({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}));
        AddAsset("flat.msh", SquareMesh(0.25f));
        THieWriteDesc desc;
        Mat34 identity;
        identity.SetIdentity();
        desc.matrices = {Matrix(identity), Matrix(identity, "hidden.anim"), Matrix(identity)};
        desc.meshCount = 3;
        desc.meshNames = {"body.msh", "inner.msh", "flat.msh"};
        // After the kind come the index, the first child and the next sibling. Node 1 is transform
        // 0 with child 2 and sibling 3; node 3 has child 4 and sibling 5; node 5 has only child 6.
        desc.nodes = {Node(HNODE_GROUP, 0, 1),          Node(HNODE_TRANSFORM, 0, 2, 3), Node(HNODE_MESH, 0),
                      Node(HNODE_TRANSFORM, 1, 4, 5),   Node(HNODE_MESH, 1),            Node(HNODE_TRANSFORM, 2, 6),
                      Node(HNODE_MESH, 2)};
        AddAsset("car.hie", hie_WriteDescriptor(desc));
        return std::make_unique<THierarchy>("car.hie", "", "", "", "");
    }

    // Runs the set-up on `text` and returns the error's text, or an empty string when the set-up
    // went through. The asset is replaced on each call, so one hierarchy can be given several
    // descriptions in turn.
    std::string SetupError(THierarchy& h, const std::string& text, int32_t root = 0)
    {
        AddAsset("damage.txt", text);
        try
        {
            h.SetupDeformation("damage.txt", root);
        }
        catch (const ErrorException& e)
        {
            return e.GetText();
        }
        return "";
    }
};

// A head that reads: the bend shape name, six limit box fractions (three for the minimum, three
// for the maximum) and five bend reals. The set-up succeeds without the zeros after them too, as
// the integer test at the end shows.
const char* const kHead = "\"None\" 1.0 0.0 0.5 0.0 2.0 1.0  0.1 -1.2 1.4 0.75 9.0\n 0\n 0\n 0\n 0\n 0\n 0\n";
}  // namespace

TEST_F(HierarchyDeformationTest, WithoutABodyTheDefaultBoxGivesTheLimitsAndTheBendRealsAreKept)
{
    auto h = Car();
    ASSERT_EQ(SetupError(*h, kHead, 1), "");
    EXPECT_EQ(h->m_RootNode, 1);
    EXPECT_VEC3_NEAR(h->m_BodyBoxMin, -0.9f, -0.2f, -2.3f, 0.0f);
    EXPECT_VEC3_NEAR(h->m_BodyBoxMax, 0.9f, 1.0f, 1.7f, 0.0f);
    // e = (1.8, 1.2, 4.0): min + e/4 * (1, 0, 0.5), max - e/4 * (0, 2, 1).
    EXPECT_VEC3_NEAR(h->m_LimitMin, -0.45f, -0.2f, -1.8f, 1e-6f);
    // In y this is 1.0 - 0.3 * 2 = 0.4 and in z 1.7 - 1.0 * 1 = 0.7. The x fraction is 0, so that
    // face stays on the box.
    EXPECT_VEC3_NEAR(h->m_LimitMax, 0.9f, 0.4f, 0.7f, 1e-6f);
    const float bend[5] = {0.1f, -1.2f, 1.4f, 0.75f, 9.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(h->m_BendReals[i], bend[i]) << i;
    // The shape name "None" loads nothing, so the kept shape and both bend shapes stay null.
    EXPECT_EQ(h->m_pKeptShape, nullptr);
    EXPECT_EQ(h->m_pBendShapes[0], nullptr);
    EXPECT_EQ(h->m_pBendShapes[1], nullptr);
}

TEST_F(HierarchyDeformationTest, DeformableMeshesKeepTheirVerticesExceptUnderAnExcludedTransform)
{
    TempLog log;
    auto h = Car();
    ASSERT_EQ(h->m_pNodes[2].m_pParent, nullptr) << "the loader leaves the parent links to the owner";
    ASSERT_EQ(SetupError(*h, kHead), "");
    // The set-up links the parents itself. Finding out that a mesh lies under an excluded
    // transform depends on the nodes above it.
    EXPECT_EQ(h->m_pNodes[2].m_pParent, &h->m_pNodes[1]);
    EXPECT_EQ(h->m_pNodes[6].m_pParent, &h->m_pNodes[5]);

    ASSERT_EQ(THierarchy::GetMeshVertexCount(h->m_ppMeshes[0]), 3);
    ASSERT_NE(h->m_pOriginalVertices[0], nullptr);
    EXPECT_VEC3_NEAR(h->m_pOriginalVertices[0][1], 1, 2, 3, 0);
    EXPECT_VEC3_NEAR(h->m_pOriginalVertices[0][2], -1, 0.5f, 2, 0);
    EXPECT_EQ(h->m_pOriginalVertices[1], nullptr) << "a mesh excluded from damage keeps nothing";

    // The polygon list is not deformable: reported, and its vertices are kept all the same.
    EXPECT_EQ(log.Count("Tried to use a non-deformable mesh as a deformable one!"), 1);
    ASSERT_EQ(THierarchy::GetMeshVertexCount(h->m_ppMeshes[2]), 4);
    ASSERT_NE(h->m_pOriginalVertices[2], nullptr);
    EXPECT_VEC3_NEAR(h->m_pOriginalVertices[2][0], -0.5f, -0.5f, 0.25f, 0);
    EXPECT_VEC3_NEAR(h->m_pOriginalVertices[2][3], -0.5f, 0.5f, 0.25f, 0);

    // A second set-up keeps the arrays it has: dents already made stay measured from the original.
    Vec3* kept = h->m_pOriginalVertices[0];
    ASSERT_EQ(SetupError(*h, kHead), "");
    // The same pointer shows that the array was not made anew. The report count also stays at 1,
    // so a mesh that already has its array is not reported again.
    EXPECT_EQ(h->m_pOriginalVertices[0], kept);
    EXPECT_EQ(log.Count("Tried to use a non-deformable mesh as a deformable one!"), 1);
}

TEST_F(HierarchyDeformationTest, ADescriptionThatDoesNotReadIsRefusedNamingIt)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* expect;
    };
    // Values are counted from 1 within their group: `half` is the third of the six fractions, and
    // a text that stops after 0.1 -1.2 lacks the third bend real. The first case holds all its
    // numbers and fails only for want of the name.
    const Case cases[] = {
        {"no bend shape name", "1.0 0.0 0.5 0.0 2.0 1.0 0.1 -1.2 1.4 0.75 9.0", "bend shape asset"},
        {"a word for a fraction", "\"None\" 1.0 0.0 half 0.0 2.0 1.0 0.1 -1.2 1.4 0.75 9.0", "limit box fraction 3"},
        {"the text ends in the bend reals", "\"None\" 1.0 0.0 0.5 0.0 2.0 1.0 0.1 -1.2", "bend value 3"},
        {"empty", "", "bend shape asset"},
        {"a fraction past the largest float",
         "\"None\" 1.0 0.0 0.5 0.0 2.0 1000000000000000000000000000000000000000.0 0.1 -1.2 1.4 0.75 9.0",
         "limit box fraction 6 is not finite"},
        // Finite, but its limit is not: the dents would be put at infinity.
        {"a fraction whose limit overflows",
         "\"None\" 300000000000000000000000000000000000000.0 0.0 0.5 0.0 2.0 1.0 0.1 -1.2 1.4 0.75 9.0",
         "too large for the body box"},
    };
    for (const Case& c : cases)
    {
        // Each case gets a fresh hierarchy, so nothing kept by an earlier set-up can affect it.
        auto h = Car();
        const std::string error = SetupError(*h, c.text);
        EXPECT_NE(error.find("Error in damage description damage.txt"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.what << ": " << error;
    }
    auto h = Car();
    // The car has nodes 0 to 6, so 7 is the first index past the end and -1 lies just below the
    // start. The head itself reads well here, so only the root can be the reason for the refusal.
    EXPECT_NE(SetupError(*h, kHead, 7).find("root node 7"), std::string::npos);
    EXPECT_NE(SetupError(*h, kHead, -1).find("root node -1"), std::string::npos);
    EXPECT_EQ(h->m_pOriginalVertices[0], nullptr) << "a refused set-up keeps nothing";
}

TEST_F(HierarchyDeformationTest, IntegerFractionsReadAsReals)
{
    auto h = Car();
    ASSERT_EQ(SetupError(*h, "\"None\" 0 0 0 0 0 4 0 0 0 1 0"), "");
    EXPECT_VEC3_NEAR(h->m_LimitMin, -0.9f, -0.2f, -2.3f, 0);
    // A fraction of 4 brings the front face all the way to the rear one.
    EXPECT_VEC3_NEAR(h->m_LimitMax, 0.9f, 1.0f, -2.3f, 1e-6f);
    // The fourth of the five bend reals, also written without a decimal point.
    EXPECT_FLOAT_EQ(h->m_BendReals[3], 1.0f);
}
