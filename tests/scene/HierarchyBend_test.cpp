// The body's bends, split halves, node matrices and the body changes other players send, on small
// hand-made bodies without a dynamics.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/dbg.h"
#include "tests/common/TempLog.h"
#include "tests/scene/DamageTestCar.h"
#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;
using namespace damagetest;

namespace
{
class HierarchyBendTest : public SceneTest
{
protected:
    std::unique_ptr<THierarchy> Load(CarBuilder& b, int root)
    {
        const std::string name = "bend" + std::to_string(m_iCars++);
        b.Write([this](const std::string& n, const std::vector<uint8_t>& bytes) { AddAsset(n, bytes); }, name + ".hie");
        AddAsset(name + "_damage.txt", kDamageHead);
        auto h = std::make_unique<THierarchy>((name + ".hie").c_str(), "", "", "", "");
        h->SetupDeformation((name + "_damage.txt").c_str(), root);
        return h;
    }

    // Node 1 the root transform, node 2 a transform at `place` over the mesh (node 3).
    std::unique_ptr<THierarchy> OneMesh(const std::vector<Vec3>& positions, const Mat34& place = Identity(),
                                        const std::vector<std::array<float, 6>>& uvs = {})
    {
        CarBuilder b("mesh" + std::to_string(m_iCars));
        const int root = b.Transform(b.Group(), Identity());
        b.Mesh(b.Transform(root, place), positions, {}, uvs);
        return Load(b, root);
    }

    int m_iCars = 0;
};
}  // namespace

TEST_F(HierarchyBendTest, ABendTurnsOnlyThePartBeyondThePivot)
{
    // Pivot z 1.0, reference z -2.3: the vertices in front of z = 1.0 turn about the pivot.
    const std::vector<Vec3> body = {{0, 1, 1.5f}, {0, 1, 1.0f}, {0, 1, 0.5f}, {0.3f, 0, 2.0f}};
    const Vec3 pivot{0, 1, 1};
    auto h = OneMesh(body);
    const float radius = h->m_ppMeshes[0]->radius;
    h->Bend(0.5f, 0, 0, pivot, -2.3f);
    std::vector<Vec3> bent = Positions(*h, 0);
    Mat34 r = Identity();
    r.RotateX(0.5f);
    for (size_t i = 0; i < body.size(); ++i)
    {
        SCOPED_TRACE(i);
        Vec3 expect = body[i];
        if (body[i].z > pivot.z)
        {
            (body[i] - pivot).Rotate(&expect, r.rot);
            expect += pivot;
        }
        EXPECT_NEAR(bent[i].x, expect.x, 1e-6f);
        EXPECT_NEAR(bent[i].y, expect.y, 1e-6f);
        EXPECT_NEAR(bent[i].z, expect.z, 1e-6f);
    }
    EXPECT_TRUE(SameBits({bent[1], bent[2]}, {body[1], body[2]})) << "on the pivot plane and behind it nothing moves";
    EXPECT_GE(h->m_ppMeshes[0]->radius, radius) << "the sphere grows to hold what moved";

    // With the reference in front, the part behind the pivot turns instead.
    auto behind = OneMesh(body);
    behind->Bend(0.5f, 0, 0, pivot, 1.7f);
    bent = Positions(*behind, 0);
    EXPECT_TRUE(SameBits({bent[0], bent[1], bent[3]}, {body[0], body[1], body[3]}));
    EXPECT_NE(bent[2].y, body[2].y);

    // No angle, no change at all.
    auto still = OneMesh(body);
    still->Bend(0, 0, 0, pivot, -2.3f);
    EXPECT_TRUE(SameBits(Positions(*still, 0), body));
}

TEST_F(HierarchyBendTest, TheBendThatUndoesABendMovesTheVerticesItMoved)
{
    // Vertex 0 lies just in front of the pivot plane; turned down by -0.5 it ends behind it, where a
    // second bend that only tested sides would leave it. Vertex 1 lies behind the plane and must stay.
    const std::vector<Vec3> body = {{0, 1.0f, 1.05f}, {0, -0.2f, 0.9f}, {0.2f, 0.5f, 1.6f}};
    const Vec3 pivot{0, 0, 1};
    // The mesh sits under a moved transform: the bend is in the model frame, the side test in the mesh's.
    auto h = OneMesh(body, At(0.1f, 0.2f, 0.0f));
    h->Bend(-0.5f, 0.2f, 0.1f, pivot, -2.3f);
    const std::vector<Vec3> bent = Positions(*h, 0);
    ASSERT_LT(bent[0].z, pivot.z) << "the case needs a vertex that crosses the plane";
    EXPECT_TRUE(SameBits({bent[1]}, {body[1]}));
    h->Bend(0.5f, -0.2f, -0.1f, pivot, -2.3f);
    const std::vector<Vec3> back = Positions(*h, 0);
    for (size_t i = 0; i < body.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(back[i].x, body[i].x, 2e-6f);
        EXPECT_NEAR(back[i].y, body[i].y, 2e-6f);
        EXPECT_NEAR(back[i].z, body[i].z, 2e-6f);
    }
    EXPECT_TRUE(SameBits({back[1]}, {body[1]}));

    // Once undone, a bend tests the sides again.
    h->Bend(-0.5f, 0.2f, 0.1f, pivot, -2.3f);
    EXPECT_LT(Positions(*h, 0)[0].z, pivot.z);
}

TEST_F(HierarchyBendTest, ASplitHalfKeepsOneSideAndSquashesTheOther)
{
    // Every vertex on the positive x side: side 0 keeps them, side 1 squashes them.
    const std::vector<Vec3> body = {{0.2f, 0, 0}, {0.6f, 1, 0}, {0.4f, 0, 1}};
    auto h = OneMesh(body);
    const float r = h->m_ppMeshes[0]->radius;
    std::unique_ptr<THierarchy> kept(h->MakeSplitHalf(0, 0));
    std::unique_ptr<THierarchy> squashed(h->MakeSplitHalf(0, 1));
    ASSERT_TRUE(kept->m_bInstance);
    const std::vector<Vec3> k = Positions(*kept, 0);
    const std::vector<Vec3> s = Positions(*squashed, 0);
    for (size_t i = 0; i < body.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(k[i].x, 0.9f * body[i].x + 0.1f * r, 1e-6f);
        EXPECT_NEAR(s[i].x, (body[i].x - r) * 0.1f, 1e-6f);
        EXPECT_LE(s[i].x, 0.0f);
        EXPECT_GE(s[i].x, -0.1f * r - 1e-6f) << "in the slab between the plane and the kept part";
        EXPECT_EQ(k[i].y, body[i].y);
        EXPECT_EQ(k[i].z, body[i].z);
    }
    EXPECT_TRUE(SameBits(Positions(*h, 0), body)) << "the whole body keeps its own meshes";
    EXPECT_EQ(kept->m_pOriginalVertices, h->m_pOriginalVertices);

    // Along z, front and rear: side 1 keeps the rear.
    std::unique_ptr<THierarchy> rear(h->MakeSplitHalf(2, 1));
    EXPECT_NEAR(Positions(*rear, 0)[2].z, (1.0f - r) * 0.1f, 1e-6f);
    EXPECT_NEAR(Positions(*rear, 0)[0].z, -0.1f * r, 1e-6f) << "z = 0 counts as the front";
}

TEST_F(HierarchyBendTest, AFaceAcrossTheSplitTakesThePlanesTextureOnItsSquashedCorner)
{
    // Corner 0 left of the plane (u 0), corners 1 and 2 right of it (u 1): the plane is half way along
    // the edge from corner 0 to corner 1.
    const std::vector<Vec3> body = {{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    auto h = OneMesh(body, Identity(), {{0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f}});
    auto uvs = [](const THierarchy& half) {
        const uint8_t* data = static_cast<const uint8_t*>(half.m_ppMeshes[0]->Data());
        std::array<float, 6> out;
        std::memcpy(out.data(), data + 4 + 3 * 12 + 36, sizeof out);
        return out;
    };
    std::unique_ptr<THierarchy> right(h->MakeSplitHalf(0, 0));
    const std::array<float, 6> r = uvs(*right);
    EXPECT_FLOAT_EQ(r[0], 0.5f);
    EXPECT_FLOAT_EQ(r[1], 0.0f);
    EXPECT_FLOAT_EQ(r[2], 1.0f) << "kept corners keep theirs";
    EXPECT_FLOAT_EQ(r[5], 1.0f);
    std::unique_ptr<THierarchy> left(h->MakeSplitHalf(0, 1));
    const std::array<float, 6> l = uvs(*left);
    EXPECT_FLOAT_EQ(l[0], 0.0f);
    // Corner 1 goes toward corner 0, the kept one; so does corner 2.
    EXPECT_FLOAT_EQ(l[2], 0.5f);
    EXPECT_FLOAT_EQ(l[4], 0.5f);
    EXPECT_FLOAT_EQ(l[5], 0.5f);
    // The face normals follow the squashed corners.
    const uint8_t* tri = static_cast<const uint8_t*>(left->m_ppMeshes[0]->Data()) + 4 + 3 * 12;
    Vec3 n;
    std::memcpy(&n, tri, sizeof n);
    const std::vector<Vec3> p = Positions(*left, 0);
    const Vec3 expect = CrossProduct(p[1] - p[0], p[2] - p[0]);
    EXPECT_FLOAT_EQ(n.z, expect.z);
}

TEST_F(HierarchyBendTest, ANodeMatrixComposesEveryTransformDownToIt)
{
    // Node 1 at (1, 0, 0); node 2 a pivot about Y at 90 degrees placed at (0, 0, 2); node 3 a
    // pass-through; node 4 at (0, 0, 1) under it.
    CarBuilder b("matrices");
    const int top = b.Transform(b.Group(), At(1, 0, 0));
    const int pivot = b.Transform(top, At(0, 0, 2), HSUB_TURNED, PivotFields(1, 90, 0, 0));
    const int holder = b.Transform(pivot, At(5, 5, 5), HSUB_BODYOWNER, {THieAnimatorField::Int(0)});
    const int child = b.Transform(holder, At(0, 0, 1));
    auto h = Load(b, top);
    Mat34 m;
    ASSERT_TRUE(h->GetNodeWorldMatrix(child, &m));
    // (0,0,1) turned 90 degrees about Y is (1,0,0) or (-1,0,0) by the rotation's sense; the pass-through
    // adds nothing.
    Mat34 turn = Identity();
    turn.RotateY(90.0f * HIERARCHY_DEGREES);
    Vec3 offset;
    Vec3{0, 0, 1}.Rotate(&offset, turn.rot);
    EXPECT_NEAR(m.pos.x, 1.0f + offset.x, 1e-5f);
    EXPECT_NEAR(m.pos.y, 0.0f, 1e-5f);
    EXPECT_NEAR(m.pos.z, 2.0f + offset.z, 1e-5f);
    EXPECT_EQ(THierarchy::GetAccumulatedMatrix().pos.x, m.pos.x);
    Mat34 p;
    ASSERT_TRUE(h->GetNodeWorldMatrix(pivot, &p));
    EXPECT_NEAR(p.pos.z, 2.0f, 1e-6f);
    EXPECT_FALSE(h->GetNodeWorldMatrix(99, &m));
    EXPECT_EQ(m.pos.x, 0.0f);
}

TEST_F(HierarchyBendTest, RemoteBodyChangesActOnlyOnNodesOfThisBody)
{
    CarBuilder b("remote");
    const int root = b.Transform(b.Group(), Identity());
    const int damage = b.Transform(root, Identity(), HSUB_TEXTUREPAIR, DamageFields(1, 0, 1e26f, 0, 0.4f));
    const int damageMesh = b.Mesh(damage, {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}});
    const int plain = b.Transform(root, Identity());
    const int plainMesh = b.Mesh(plain, {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}});
    auto h = Load(b, root);
    THierarchyNode& node = h->m_pNodes[damage];
    struct Case
    {
        const char* what;
        uint32_t code;
        float expect;
    };
    const Case cases[] = {
        {"swing open", HBODY_SWING_OPEN | uint32_t(damageMesh), 0.4f},
        {"close", HBODY_CLOSE | uint32_t(damageMesh), 0.0f},
        {"swing open, the code's node being the damage node itself", HBODY_SWING_OPEN | uint32_t(damage), 0.4f},
        {"a node past the node count", HBODY_CLOSE | 0x3FFFu, 0.4f},
        {"close an ordinary transform's mesh", HBODY_CLOSE | uint32_t(plainMesh), 0.4f},
        {"break loose without a body to break from", HBODY_BREAK_LOOSE | uint32_t(damageMesh), 0.4f},
        {"re-attach without a body", HBODY_REATTACH | uint32_t(damageMesh), 0.4f},
    };
    TempLog log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        h->ApplyRemoteBodyChange(c.code);
        EXPECT_EQ(node.GetFieldFloat(HDAMAGE_ANGLE), c.expect);
    }
    EXPECT_EQ(log.Count("a body change names node 16383"), 1);
    EXPECT_EQ(h->m_pNodes[plain].GetFieldFloat(HDAMAGE_ANGLE), 0.0f);
    EXPECT_FALSE(h->IsBitLoose(plain));
}
