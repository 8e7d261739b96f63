// A car body's bits drawn on real rigid bodies whose centre of mass lies off the bit's origin: a bit
// that breaks loose or hangs on its hinge is drawn where it was drawn on the body, not shifted by its
// centre of mass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TRigidBody.h"
#include "tests/dynamics/DynamicsTestUtil.h"
#include "tests/scene/DamageTestCar.h"
#include "tests/scene/SceneTestUtil.h"

using namespace damagetest;

namespace
{
const Vec3 kCarAt{10.0f, 0.0f, 5.0f};
// The bits' bodies balance well away from their origin, on all three axes.
const Vec3 kBitCentreOfMass{0.04f, 0.2f, -0.3f};

bool Near(const Mat34& a, const Mat34& b, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a.At(r, c) - b.At(r, c)) <= tolerance))
                return false;
    return true;
}

class HierarchyBitDrawTest : public scenetest::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        dbg_SetMessageBoxesSuppressed(true);
        AddAsset("chassis.dcol", dyntest::BodyBlock(10.0f, {0.9f, 0.6f, 2.0f}));
        AddAsset("bit.dcol", dyntest::BodyBlock(1.0f, {0.1f, 0.5f, 0.5f}, kBitCentreOfMass));
        AddAsset("damage.txt", std::string(kDamageHead));

        // The chassis body node over a detachable bit (a holder over the bit, its mesh and its body
        // beside it) and a door pivot about y over a bit of the same kind.
        CarBuilder b("bitcar");
        const int root = b.Body(b.Group(), "chassis.dcol");
        const std::vector<Vec3> panel = {{0, 0.2f, 0}, {0, -0.2f, 0}, {0, 0, 0.3f}};
        const int holder = b.Transform(root, Identity(), HSUB_BODYOWNER, {THieAnimatorField::Int(0)});
        const int bit = b.Transform(holder, At(0.8f, 0.3f, 0.0f), HSUB_FOLLOWBODY, DamageFields(1, 0, 1e26f, 0, 100));
        m_BitMesh = b.Mesh(bit, panel);
        b.Body(holder, "bit.dcol");
        m_Pivot = b.Transform(root, At(0.9f, 0.3f, 0.5f), HSUB_TURNED, PivotFields(1, 0, 0, 60));
        const int doorHolder = b.Transform(m_Pivot, Identity(), HSUB_BODYOWNER, {THieAnimatorField::Int(0)});
        const int door = b.Transform(doorHolder, At(0.0f, 0.0f, -0.4f), HSUB_FOLLOWBODY, DamageFields(1, 0, 1e26f, 0, 100));
        m_DoorMesh = b.Mesh(door, panel);
        b.Body(doorHolder, "bit.dcol");
        b.Write([this](const std::string& n, const std::vector<uint8_t>& bytes) { AddAsset(n, bytes); }, "bitcar.hie");

        m_pCar = std::make_unique<THierarchy>("bitcar.hie", "", "", "", "");
        TRigidBody* chassis = m_pCar->GetBody(0);
        ASSERT_NE(chassis, nullptr);
        m_pCar->AttachChildBodies();
        m_pCar->SetupDeformation("damage.txt", root);
        // Turned, so that a centre of mass shifted in the wrong frame would show too.
        chassis->SetPose(Pose{{0.0f, std::sin(0.35f), 0.0f, std::cos(0.35f)}, kCarAt});
        chassis->m_pArticulatedBody = &m_Joints;
        chassis->Activate();
    }
    void TearDown() override
    {
        m_Joints.Clear();
        m_pCar.reset();
        dbg_SetMessageBoxesSuppressed(false);
        SceneTest::TearDown();
        dyntest::ExpectWorldEmpty();
    }

    Mat34 CarWorld() const
    {
        Mat34 m;
        m_pCar->GetBody(0)->m_modelPose.GetMatrix(&m);
        return m;
    }

    // The world matrix of the mesh node's draw, as the car draws its body.
    Mat34 DrawnAt(int meshNode)
    {
        m_pRender->draws.clear();
        m_pRender->SetWorldMatrix(CarWorld());
        m_pCar->Draw(0, VIS_INSIDE);
        const TMeshRecord* mesh = m_pCar->m_ppMeshes[m_pCar->m_pNodes[meshNode].m_iIndex];
        for (const auto& d : m_pRender->draws)
            if (d.mesh == mesh)
                return d.world;
        ADD_FAILURE() << "mesh node " << meshNode << " was not drawn";
        return Identity();
    }

    TArticulatedBody m_Joints;
    std::unique_ptr<THierarchy> m_pCar;
    int m_BitMesh = -1;
    int m_Pivot = -1;
    int m_DoorMesh = -1;
};
}  // namespace

TEST_F(HierarchyBitDrawTest, ABitOffTheBodyIsDrawnWhereItWasNotAtItsCentreOfMass)
{
    struct Case
    {
        const char* what;
        int* meshNode;
        std::function<void()> takeOff;
    };
    TConstraint* hinges[2] = {nullptr, nullptr};
    const Case cases[] = {
        {"broken loose by the crush", &m_BitMesh,
         [&] {
             // Far from every mesh: only the detach rule acts.
             m_pCar->ApplyImpact(kCarAt + Vec3{0, -30, 0}, {0, 1, 0}, 1.0f, Vec3{0, 0, 0}, CarWorld(),
                                 HIE_DETACH_ALWAYS, HIE_RECORD_NONE, true);
         }},
        {"hung on its hinge", &m_DoorMesh, [&] { m_pCar->HingePart(m_Pivot, &m_Joints, hinges); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Mat34 before = DrawnAt(*c.meshNode);
        c.takeOff();
        const THierarchyNode* holder = m_pCar->m_pNodes[*c.meshNode].m_pParent->m_pParent;
        ASSERT_EQ(holder->GetWord0(), 1u) << "off the body";
        const Mat34 after = DrawnAt(*c.meshNode);
        EXPECT_TRUE(Near(after, before, 1e-4f));
        EXPECT_TRUE(Near(m_pCar->m_pMatrices[holder->m_iIndex], before, 1e-4f)) << "kept as the holder's matrix";
    }
}
