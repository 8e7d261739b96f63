// A car body's bits on real rigid bodies: breaking loose onto a breakable hinge, the playback and the
// repair that put them back, the pivot mesh a hinge may lie on, doors and bonnets hung on their pivot
// hinge and fixed back, and the body changes other players send.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TConstraint.h"
#include "library/foundation/ByteOrder.h"
#include "library/scene/HierarchyDamageHooks.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/ScopedHierarchyRender.h"
#include "tests/common/TempLog.h"
#include "tests/dynamics/DynamicsTestUtil.h"
#include "tests/scene/DamageTestCar.h"

using namespace damagetest;

namespace
{
const Vec3 kZero{0.0f, 0.0f, 0.0f};
const Vec3 kCarAt{10.0f, 0.0f, 5.0f};

class NetworkHooks : public THierarchyDamageHooks
{
public:
    bool IsNetworkGame() override { return network; }
    void SendBodyChange(THierarchy&, uint16_t code) override { sent.push_back(code); }
    void WriteChangeRecord(THierarchy&, const uint8_t*, int32_t) override {}

    bool network = true;
    std::vector<uint16_t> sent;
};

// The nodes of the test car.
struct TCarNodes
{
    int root;        // the chassis body node
    int bits[2];     // detachable bits with a body beside them
    int bitMeshes[2];
    int bare;        // a detachable bit without a collision node
    int bareMesh;
    int pivot;       // a door pivot over a bit
    int doorBit;
    int doorMesh;
};

class HierarchyBreakageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        dbg_SetMessageBoxesSuppressed(true);
        m_Assets.Add("chassis.dcol", dyntest::BodyBlock(10.0f, {0.9f, 0.6f, 2.0f}));
        m_Assets.Add("door.dcol", dyntest::BodyBlock(1.0f, {0.1f, 0.5f, 0.5f}));
        m_Assets.Add("damage.txt", std::string(kDamageHead));
    }
    void TearDown() override
    {
        if (m_pCar)
            m_Joints.Clear();
        m_pCar.reset();
        dbg_SetMessageBoxesSuppressed(false);
        hie_SetDynamics(nullptr);
        dyntest::ExpectWorldEmpty();
    }

    // Group 0 over the chassis body node (the root), under which: two bits at the car's sides, each a
    // pass-through holder over the bit transform with its mesh and, beside the bit, its body; a bit
    // with no body; and a door pivot about Y (limits 0 and 60 degrees) over a holder and a bit.
    // `pivotChild` builds what a bit's excluded child holds (the pivot mesh), for bit 0.
    THierarchy& Build(const std::function<void(CarBuilder&, int)>& pivotChild = {})
    {
        CarBuilder b("car" + std::to_string(m_iCars));
        const int root = b.Body(b.Group(), "chassis.dcol");
        m_Nodes.root = root;
        const std::vector<Vec3> panel = {{0, 0.2f, 0}, {0, -0.2f, 0}, {0, 0, 0.3f}};
        for (int i = 0; i < 2; ++i)
        {
            const int holder = b.Transform(root, Identity(), HSUB_BODYOWNER, {THieAnimatorField::Int(0)});
            m_Nodes.bits[i] = b.Transform(holder, At(i == 0 ? 0.8f : -0.8f, 0.3f, 0.0f), HSUB_FOLLOWBODY,
                                          DamageFields(1, 0, 1e26f, 0, 100));
            m_Nodes.bitMeshes[i] = b.Mesh(m_Nodes.bits[i], panel);
            if (i == 0 && pivotChild)
                pivotChild(b, m_Nodes.bits[i]);
            b.Body(holder, "door.dcol");
        }
        const int bareHolder = b.Transform(root, Identity(), HSUB_BODYOWNER, {THieAnimatorField::Int(0)});
        m_Nodes.bare = b.Transform(bareHolder, At(0, 0.9f, 0), HSUB_FOLLOWBODY, DamageFields(1, 0, 1e26f, 0, 100));
        m_Nodes.bareMesh = b.Mesh(m_Nodes.bare, panel);
        m_Nodes.pivot = b.Transform(root, At(0.9f, 0.3f, 0.5f), HSUB_TURNED, PivotFields(1, 0, 0, 60));
        const int doorHolder = b.Transform(m_Nodes.pivot, Identity(), HSUB_BODYOWNER, {THieAnimatorField::Int(0)});
        m_Nodes.doorBit = b.Transform(doorHolder, Identity(), HSUB_FOLLOWBODY, DamageFields(1, 0, 1e26f, 0, 100));
        m_Nodes.doorMesh = b.Mesh(m_Nodes.doorBit, panel);
        b.Body(doorHolder, "door.dcol");
        const std::string name = "car" + std::to_string(m_iCars++) + ".hie";
        b.Write([this](const std::string& n, const std::vector<uint8_t>& bytes) { m_Assets.Add(n, bytes); }, name);

        m_pCar = std::make_unique<THierarchy>(name.c_str(), "", "", "", "");
        TRigidBody* chassis = m_pCar->GetBody(0);
        EXPECT_NE(chassis, nullptr);
        m_pCar->AttachChildBodies();
        m_pCar->SetupDeformation("damage.txt", root);
        chassis->SetPose(Pose{{0, 0, 0, 1}, kCarAt});
        chassis->m_pArticulatedBody = &m_Joints;
        chassis->Activate();
        return *m_pCar;
    }

    TRigidBody* Chassis() { return m_pCar->GetBody(0); }
    TRigidBody* BodyBeside(int bit) { return m_pCar->m_ppBodies[m_pCar->m_pNodes[bit].m_pNextSibling->m_iIndex]; }
    uint32_t Detached(int bit) { return m_pCar->m_pNodes[bit].m_pParent->GetWord0(); }
    uint8_t Flags(int bit)
    {
        TRigidBody* body = BodyBeside(bit);
        return Chassis()->m_pChildFlags[body->m_childIndex];
    }

    Mat34 CarWorld()
    {
        Mat34 m;
        Chassis()->m_modelPose.GetMatrix(&m);
        return m;
    }

    // Detach mode 2 hits far from every mesh: only the detach rule acts.
    THierarchyImpactResult* BreakAll(int32_t mode, bool allowDetach = true)
    {
        return m_pCar->ApplyImpact(kCarAt + Vec3{0, -30, 0}, {0, 1, 0}, 1.0f, kZero, CarWorld(), HIE_DETACH_ALWAYS, mode,
                                   allowDetach);
    }

    // The header flags the change record gives a mesh (0 when it has no header).
    static uint32_t RecordFlags(const THierarchy& h, int meshNode)
    {
        const uint8_t* p = THierarchy::GetChangeRecord();
        const int32_t mesh = h.m_pNodes[meshNode].m_iIndex;
        for (int32_t at = 0; at + 8 <= THierarchy::GetChangeRecordLength();
             at += 8 + 28 * int32_t(le_ReadU32(p + at + 4) & HCHANGE_COUNT_MASK))
            if (int32_t(le_ReadU32(p + at)) == mesh)
                return le_ReadU32(p + at + 4) & ~HCHANGE_COUNT_MASK;
        return 0;
    }

    dyntest::AssetFolder m_Assets;
    ScopedHierarchyRender m_Render;
    TArticulatedBody m_Joints;
    std::unique_ptr<THierarchy> m_pCar;
    TCarNodes m_Nodes{};
    int m_iCars = 0;
};

int JointCount(const TArticulatedBody& list)
{
    return list.m_count;
}
}  // namespace

TEST_F(HierarchyBreakageTest, DetachModeTwoFreesEveryIntactBitOntoABreakableHinge)
{
    struct Case
    {
        const char* what;
        bool allowDetach;
        bool network;
        bool frees;
    };
    const Case cases[] = {
        {"allowed, not a network game", true, false, true},
        {"not allowed", false, false, false},
        {"a network game", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Joints.Clear();
        THierarchy& h = Build();
        NetworkHooks hooks;
        hooks.network = c.network;
        ScopedGlobal<THierarchyDamageHooks*> useHooks(g_pHierarchyDamageHooks, &hooks);
        TempLog log;
        BreakAll(HIE_RECORD, c.allowDetach);
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(Detached(m_Nodes.bits[i]), c.frees ? 1u : 0u);
            EXPECT_EQ(Flags(m_Nodes.bits[i]), c.frees ? HBIT_OFF_BODY | HBIT_COLLIDES : 0);
            EXPECT_EQ(BodyBeside(m_Nodes.bits[i])->IsSimulated(), c.frees);
            EXPECT_EQ(BodyBeside(m_Nodes.bits[i])->m_bNoBodyCollision, c.frees);
            EXPECT_EQ(RecordFlags(h, m_Nodes.bitMeshes[i]), c.frees ? HCHANGE_BROKE_LOOSE : 0u);
        }
        EXPECT_EQ(JointCount(m_Joints), c.frees ? 2 : 0);
        // A bit without a body beside it or below it stays on, with the message.
        EXPECT_EQ(Detached(m_Nodes.bare), 0u);
        EXPECT_EQ(log.Count("A collision mesh is missing for a detachable bit."), c.frees ? 1 : 0);
        EXPECT_EQ(h.m_bMeshError, c.frees ? 1 : 0);
        // The door under its pivot only comes loose in place.
        EXPECT_EQ(Detached(m_Nodes.doorBit), 0u);
        EXPECT_EQ(Flags(m_Nodes.doorBit), c.frees ? HBIT_LOOSE : 0);
        EXPECT_EQ(h.IsBitLoose(m_Nodes.pivot), c.frees);
        EXPECT_TRUE(hooks.sent.empty()) << "a break is never sent: a network game breaks nothing";
    }
}

TEST_F(HierarchyBreakageTest, TheHingeLiesOnTheBitsBoxAtTheEdgeTowardTheCar)
{
    Build();
    BreakAll(HIE_RECORD_NONE);
    ASSERT_EQ(JointCount(m_Joints), 2);
    const TConstraint* joint = m_Joints.m_pHead->joint;
    TRigidBody* bit = BodyBeside(m_Nodes.bits[0]);
    EXPECT_EQ(joint->m_pBodyA, Chassis());
    EXPECT_EQ(joint->m_pBodyB, bit);
    EXPECT_FLOAT_EQ(joint->m_limit1, 0.0f);
    EXPECT_FLOAT_EQ(joint->m_limit2, 0.0f);
    EXPECT_FLOAT_EQ(joint->m_breakCos, 0.1f);
    // The box (half 0.1, 0.5, 0.5) is thinnest along x; the car's centre lies on its -x side: the anchor
    // is the box's edge (-0.1, 0.5, 0.5) from the bit at (0.8, 0.3, 0).
    const Vec3 expect = kCarAt + Vec3{0.7f, 0.8f, 0.5f};
    Vec3 world;
    Chassis()->m_pose.TransformPoint(&world, joint->m_anchorA);
    EXPECT_NEAR(world.x, expect.x, 1e-5f);
    EXPECT_NEAR(world.y, expect.y, 1e-5f);
    EXPECT_NEAR(world.z, expect.z, 1e-5f);
    EXPECT_FLOAT_EQ(joint->m_axisA.x, -1.0f);
    EXPECT_FLOAT_EQ(joint->m_axisB.y, 1.0f);
    EXPECT_FLOAT_EQ(joint->m_axis2B.z, 1.0f);
    // The bit's body stands where the bit was drawn.
    EXPECT_NEAR(bit->m_modelPose.pos.x, kCarAt.x + 0.8f, 1e-5f);
    EXPECT_NEAR(bit->m_modelPose.pos.y, kCarAt.y + 0.3f, 1e-5f);
    Mat34 holder;
    m_pCar->GetNodeMatrix(&holder, int32_t(m_pCar->m_pNodes[m_Nodes.bits[0]].m_pParent - m_pCar->m_pNodes));
    EXPECT_NEAR(holder.pos.x, kCarAt.x + 0.8f, 1e-5f) << "the holder keeps the bit's world matrix";

    // The hinge breaking lets the bit fall as a body of its own.
    joint->m_pfnOnBreak(joint->m_pBreakUserData);
    EXPECT_EQ(Flags(m_Nodes.bits[0]), HBIT_OFF_BODY);
    EXPECT_TRUE(bit->m_bRegistered);
    EXPECT_FALSE(bit->m_bNoBodyCollision);
    EXPECT_TRUE(bit->InBodyCollision());
}

TEST_F(HierarchyBreakageTest, PlaybackAndRepairPutTheBitsBack)
{
    THierarchy& h = Build();
    BreakAll(HIE_RECORD);
    const std::vector<uint8_t> record(THierarchy::GetChangeRecord(),
                                      THierarchy::GetChangeRecord() + THierarchy::GetChangeRecordLength());
    ASSERT_EQ(Detached(m_Nodes.bits[0]), 1u);

    // Backward over the impact: every bit back on, out of the world, its hinge gone.
    h.ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_BACKWARD, true);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(Detached(m_Nodes.bits[i]), 0u);
        EXPECT_EQ(Flags(m_Nodes.bits[i]), 0);
        EXPECT_FALSE(BodyBeside(m_Nodes.bits[i])->IsSimulated());
        EXPECT_FALSE(BodyBeside(m_Nodes.bits[i])->m_bNoBodyCollision);
    }
    EXPECT_EQ(JointCount(m_Joints), 0);
    // Forward again: loose again.
    ASSERT_TRUE(THierarchy::LoadChangeRecord(record.data(), int32_t(record.size())));
    h.ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_FORWARD, true);
    EXPECT_EQ(Detached(m_Nodes.bits[0]), 1u);
    EXPECT_EQ(Detached(m_Nodes.bits[1]), 1u);
    EXPECT_EQ(JointCount(m_Joints), 2);

    // The repair puts a whole bit back and says so, to the record and to the other players.
    NetworkHooks hooks;
    ScopedGlobal<THierarchyDamageHooks*> useHooks(g_pHierarchyDamageHooks, &hooks);
    EXPECT_TRUE(h.Repair(1.0f, HIE_RECORD));
    EXPECT_EQ(Detached(m_Nodes.bits[0]), 0u);
    EXPECT_EQ(JointCount(m_Joints), 0);
    EXPECT_EQ(RecordFlags(h, m_Nodes.bitMeshes[0]), HCHANGE_REATTACHED);
    EXPECT_EQ(Flags(m_Nodes.doorBit), 0) << "the door loose on its pivot is put back too";
    const std::vector<uint16_t> sent = {uint16_t(HBODY_REATTACH | uint32_t(m_Nodes.bitMeshes[0])),
                                        uint16_t(HBODY_REATTACH | uint32_t(m_Nodes.bitMeshes[1])),
                                        uint16_t(HBODY_REATTACH | uint32_t(m_Nodes.doorMesh))};
    EXPECT_EQ(hooks.sent, sent);
    // Backward over the repair the bits come off again.
    hooks.network = false;
    h.ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_BACKWARD, true);
    EXPECT_EQ(Detached(m_Nodes.bits[1]), 1u);
}

TEST_F(HierarchyBreakageTest, APivotMeshBelowTheBitCarriesItsHinge)
{
    // Under the bit, an excluded transform over a material, a texture and the pivot mesh: a hinge line
    // along z at the bit's inner edge.
    const std::vector<Vec3> pivotMesh = {{-0.1f, 0.5f, -0.5f}, {-0.1f, 0.5f, 0.5f}, {-0.1f, 0.6f, 0.0f}};
    Build([&](CarBuilder& b, int bit) {
        const int hidden = b.Transform(bit, Identity(), HSUB_HIDDEN);
        b.Mesh(b.Texture(b.Material(hidden), "hinge"), pivotMesh);
    });
    // The impact is nearest the pivot mesh's second vertex.
    m_pCar->ApplyImpact(kCarAt + Vec3{0.7f, 0.8f, 0.6f}, {0, -1, 0}, 0.01f, kZero, CarWorld(), HIE_DETACH_ALWAYS,
                        HIE_RECORD_NONE, true);
    ASSERT_EQ(Detached(m_Nodes.bits[0]), 1u);
    const TConstraint* joint = m_Joints.m_pHead->joint;
    Vec3 world;
    Chassis()->m_pose.TransformPoint(&world, joint->m_anchorA);
    EXPECT_NEAR(world.x, kCarAt.x + 0.7f, 1e-5f);
    EXPECT_NEAR(world.y, kCarAt.y + 0.8f, 1e-5f);
    EXPECT_NEAR(world.z, kCarAt.z + 0.5f, 1e-5f);
    // The first axis is the face's normal turned inside out.
    const Vec3 n = CrossProduct(pivotMesh[1] - pivotMesh[0], pivotMesh[2] - pivotMesh[0]);
    const Vec3 unit = n * (1.0f / n.Length());
    EXPECT_NEAR(joint->m_axisA.x, -unit.x, 1e-5f);
    EXPECT_NEAR(joint->m_axisA.y, -unit.y, 1e-5f);
    EXPECT_NEAR(joint->m_axisA.z, -unit.z, 1e-5f);
    EXPECT_NEAR(joint->m_axisB.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(DotProduct(joint->m_axisB, joint->m_axis2B), 0.0f, 1e-5f);
}

TEST_F(HierarchyBreakageTest, AMalformedPivotMeshIsFatal)
{
    struct Case
    {
        const char* what;
        std::function<void(CarBuilder&, int)> build;
        const char* expect;
    };
    const std::vector<Vec3> tri = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Case cases[] = {
        {"no material", [&](CarBuilder& b, int bit) { b.Mesh(b.Transform(bit, Identity(), HSUB_HIDDEN), tri); },
         "Pivot Mesh Has no material"},
        {"no texture",
         [&](CarBuilder& b, int bit) { b.Mesh(b.Material(b.Transform(bit, Identity(), HSUB_HIDDEN)), tri); },
         "Pivot Mesh Has no texture"},
        {"no mesh",
         [&](CarBuilder& b, int bit) { b.Group(b.Texture(b.Material(b.Transform(bit, Identity(), HSUB_HIDDEN)), "t")); },
         "Pivot Mesh Has no mesh"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Joints.Clear();
        Build(c.build);
        const std::string error = dyntest::ErrorOf([&] { BreakAll(HIE_RECORD_NONE); });
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_EQ(Detached(m_Nodes.bits[0]), 0u) << "found before anything changed";
    }
}

TEST_F(HierarchyBreakageTest, ADoorHangsOnTwoJointsAlongItsPivotAndIsFixedBack)
{
    THierarchy& h = Build();
    TRigidBody* door = BodyBeside(m_Nodes.doorBit);
    TConstraint* slots[2] = {nullptr, nullptr};
    h.HingePart(m_Nodes.pivot, &m_Joints, slots);
    ASSERT_NE(slots[0], nullptr);
    ASSERT_NE(slots[1], nullptr);
    EXPECT_EQ(JointCount(m_Joints), 2);
    EXPECT_EQ(Detached(m_Nodes.doorBit), 1u);
    EXPECT_EQ(Flags(m_Nodes.doorBit), HBIT_OFF_BODY | HBIT_COLLIDES | HBIT_HINGED);
    EXPECT_EQ(h.m_pNodes[m_Nodes.pivot].GetFieldFloat(HPIVOT_ANGLE), 0.0f);
    // The door turns about its own origin, the pivot: from 0 to the half angle of 30 degrees the
    // car-to-door direction turns in the door's frame by cos 30 + (1 - cos 30) d.y^2 (d along Y stays).
    const Vec3 d = Vec3{0.9f, 0.3f, 0.5f} * (1.0f / Vec3{0.9f, 0.3f, 0.5f}.Length());
    const float c30 = std::cos(30.0f * HIERARCHY_DEGREES);
    EXPECT_NEAR(slots[0]->m_limit1, c30 + (1.0f - c30) * d.y * d.y + 0.01f, 1e-5f);
    EXPECT_FLOAT_EQ(slots[1]->m_limit1, -2.0f);
    // Both at the pivot, the second two units along its axis (Y).
    Vec3 a0, a1;
    Chassis()->m_pose.TransformPoint(&a0, slots[0]->m_anchorA);
    Chassis()->m_pose.TransformPoint(&a1, slots[1]->m_anchorA);
    EXPECT_NEAR(a0.x, kCarAt.x + 0.9f, 1e-5f);
    EXPECT_NEAR(a0.z, kCarAt.z + 0.5f, 1e-5f);
    EXPECT_NEAR(a1.y - a0.y, 2.0f, 1e-5f);
    EXPECT_NEAR(a1.x, a0.x, 1e-5f);
    // Placed at the closed angle and pushed open along x.
    EXPECT_NEAR(door->m_modelPose.pos.x, kCarAt.x + 0.9f, 1e-5f);
    EXPECT_NEAR(door->m_velocity.x, -8.0f, 1e-5f);
    EXPECT_TRUE(door->m_bNoBodyCollision);

    // A second hinge of a door already off only sets the pivot to its first limit.
    h.m_pNodes[m_Nodes.pivot].SetFieldFloat(HPIVOT_ANGLE, 45.0f);
    TConstraint* again[2] = {nullptr, nullptr};
    h.HingePart(m_Nodes.pivot, &m_Joints, again);
    EXPECT_EQ(again[0], nullptr);
    EXPECT_EQ(JointCount(m_Joints), 2);
    EXPECT_EQ(h.m_pNodes[m_Nodes.pivot].GetFieldFloat(HPIVOT_ANGLE), 0.0f);

    h.UnhingePart(m_Nodes.pivot, &m_Joints, slots);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(JointCount(m_Joints), 0);
    EXPECT_EQ(Detached(m_Nodes.doorBit), 0u);
    EXPECT_EQ(Flags(m_Nodes.doorBit), 0) << "no longer on a hinge either";
    EXPECT_FALSE(h.IsBitLoose(m_Nodes.pivot));
}

TEST_F(HierarchyBreakageTest, RemoteCodesBreakLooseAndPutBack)
{
    THierarchy& h = Build();
    TempLog log;
    h.ApplyRemoteBodyChange(HBODY_BREAK_LOOSE | uint32_t(m_Nodes.bitMeshes[1]));
    EXPECT_EQ(Detached(m_Nodes.bits[1]), 1u);
    EXPECT_EQ(Detached(m_Nodes.bits[0]), 0u);
    EXPECT_EQ(JointCount(m_Joints), 1);
    h.ApplyRemoteBodyChange(HBODY_BREAK_LOOSE | uint32_t(m_Nodes.bareMesh));
    EXPECT_EQ(log.Count("A collision mesh is missing for a detachable bit."), 1);
    h.ApplyRemoteBodyChange(HBODY_REATTACH | uint32_t(m_Nodes.bitMeshes[1]));
    EXPECT_EQ(Detached(m_Nodes.bits[1]), 0u);
    EXPECT_EQ(JointCount(m_Joints), 0);
    // Past the node count, nothing.
    h.ApplyRemoteBodyChange(HBODY_BREAK_LOOSE | 0x3FFFu);
    EXPECT_EQ(JointCount(m_Joints), 0);
}
