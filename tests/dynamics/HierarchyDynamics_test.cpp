/*
 * Exercises the dynamics interface that a hierarchy uses for its bodies and shapes, with real
 * rigid bodies and collision shapes behind it. The fixture installs that interface globally, so a
 * THierarchy built during a test makes its bodies through it. Two tests call the interface
 * directly; the other two write a small .hie descriptor and its body descriptions as assets and
 * build a THierarchy from them. Bodies must be destroyed or deactivated before a test ends, since
 * the teardown expects an empty world.
 */
#include "library/dynamics/HierarchyDynamics.h"

#include <memory>

#include "library/collision/TCollisionShape.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
class HierarchyDynamicsTest : public ::testing::Test
{
protected:
    void SetUp() override { hie_SetDynamics(dyn_GetHierarchyDynamics()); }
    void TearDown() override
    {
        hie_SetDynamics(nullptr);
        dyntest::ExpectWorldEmpty();
    }
    THierarchyDynamics* m_pDyn = dyn_GetHierarchyDynamics();
};

// The links are positions in the descriptor's node list, with -1 for no child or no sibling; for a
// body node, index picks the entry in the descriptor's bodies.
THieWriteDesc::Node Node(uint32_t kind, int32_t index, int32_t child = -1, int32_t sibling = -1)
{
    THieWriteDesc::Node n;
    n.kind = kind;
    n.index = index;
    n.firstChild = child;
    n.nextSibling = sibling;
    return n;
}
}  // namespace

TEST_F(HierarchyDynamicsTest, BodiesComeFromTheirDescriptionsNamedAndGrouped)
{
    const std::vector<uint8_t> block = dyntest::BodyBlock(3.0f, {1, 2, 1});
    const TString name("chassis.dcol");
    TRigidBody* body = m_pDyn->CreateBody(TBuffer(block.data(), int32_t(block.size())), name, 17);
    ASSERT_NE(body, nullptr);
    // The body keeps the address of the name rather than a copy, so the TString has to outlive the
    // body.
    EXPECT_EQ(body->m_pName, &name);
    EXPECT_EQ(body->m_groupId, 17u);
    EXPECT_FLOAT_EQ(body->m_mass, 3.0f);
    body->SetPose(Pose{{0, 0, 0, 1}, {1, 2, 3}});
    Mat34 m;
    m_pDyn->GetBodyMatrix(body, &m);
    EXPECT_VEC3_NEAR(m.pos, 1, 2, 3, 0);
    m_pDyn->DestroyBody(body);

    // A mass of zero is refused, and the error names the asset so that the bad description can be
    // found.
    const std::vector<uint8_t> bad = dyntest::BodyBlock(0.0f, {1, 1, 1});
    const TString badName("broken.dcol");
    EXPECT_NE(dyntest::ErrorOf([&] { m_pDyn->CreateBody(TBuffer(bad.data(), int32_t(bad.size())), badName, 1); })
                  .find("broken.dcol"),
              std::string::npos)
        << "and the half-made body is freed (the leak checker watches)";

    m_pDyn->DestroyShape(new TCollisionShape(1.0f, 0.5f));
}

TEST_F(HierarchyDynamicsTest, ChildFlagBitZeroStepsWithTheParent)
{
    std::unique_ptr<TRigidBody> parent(dyntest::MakeBody()), steps(dyntest::MakeBody()), stays(dyntest::MakeBody());
    m_pDyn->AttachChild(parent.get(), steps.get());
    m_pDyn->AttachChild(parent.get(), stays.get());
    // Flags are indexed in the order of attachment: 0 is the stepping child, 1 the one that only
    // collides.
    parent->m_pChildFlags[0] = RB_CHILD_STEPS;
    parent->m_pChildFlags[1] = RB_CHILD_COLLIDES;
    EXPECT_TRUE(parent->ChildCollides(1));
    EXPECT_FALSE(parent->ChildSteps(1));
    // Both children are simulated, so the flag alone decides which of them gains downward speed in
    // the step.
    steps->SetSimulated(true);
    stays->SetSimulated(true);
    m_pDyn->StepChildren(parent.get(), 0.04f);
    EXPECT_LT(steps->m_velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(stays->m_velocity.y, 0.0f);

    steps->AdvanceFrame();
    // Blending from x = 9 would pull the render pose away from 0, so an untouched 0 shows that
    // this child was skipped.
    stays->m_prevPose.pos = Vec3{9, 9, 9};
    stays->m_renderPose.pos = Vec3{0, 0, 0};
    // The result is 2 although only one child is moved: it does not count the interpolated ones.
    EXPECT_EQ(m_pDyn->InterpolateChildren(parent.get(), 0.5f), 2);
    EXPECT_LT(steps->m_renderPose.pos.y, 0.0f);
    EXPECT_FLOAT_EQ(stays->m_renderPose.pos.x, 0.0f) << "bit 1 alone is not interpolated";
    steps->Deactivate();
    stays->Deactivate();
}

TEST_F(HierarchyDynamicsTest, HierarchiesBuildRealBodiesAndFreeThem)
{
    dyntest::AssetFolder assets;
    assets.Add("chassis.dcol", dyntest::BodyBlock(4.0f, {1, 1, 2}));
    assets.Add("door.dcol", dyntest::BodyBlock(1.0f, {0.1f, 0.5f, 0.5f}));
    THieWriteDesc desc;
    desc.version = 2;
    desc.bodies = {"chassis.dcol", "door.dcol"};
    THieWriteDesc::Matrix matrix;
    matrix.matrix.SetIdentity();
    desc.matrices = {matrix};
    // The group's first child is node 1, the chassis, and node 2, the door, is its sibling. The
    // door is thus beside the chassis in the tree, yet AttachChildBodies makes it a child of the
    // chassis body.
    desc.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_BODY, 0, -1, 2), Node(HNODE_BODY, 1)};
    assets.Add("car.hie", hie_WriteDescriptor(desc));
    {
        // The inner scope ends the hierarchy while the dynamics interface is still installed,
        // before the teardown takes it away.
        THierarchy h("car.hie", "", "", "", "");
        ASSERT_EQ(h.m_iBodyCount, 2);
        TRigidBody* chassis = h.m_ppBodies[0];
        TRigidBody* door = h.m_ppBodies[1];
        ASSERT_NE(chassis, nullptr);
        EXPECT_FLOAT_EQ(chassis->m_mass, 4.0f);
        EXPECT_FLOAT_EQ(door->m_mass, 1.0f);
        EXPECT_STREQ(chassis->m_pName->c_str(), "chassis.dcol");
        EXPECT_EQ(chassis->m_groupId, door->m_groupId);
        EXPECT_NE(chassis->m_groupId, 0u);
        EXPECT_EQ(h.GetBody(0), chassis);
        h.AttachChildBodies();
        ASSERT_EQ(chassis->m_childCount, 1);
        EXPECT_EQ(chassis->m_ppChildren[0], door);
        EXPECT_EQ(h.InterpolateChildBodies(0.5f), 1);
        h.m_pKeptShape = new TCollisionShape(1.0f, 0.2f);
    }
    // The bodies and the shape went with the hierarchy: the lists hold nothing, the leak checker
    // sees nothing.
}

TEST_F(HierarchyDynamicsTest, DeformationTakesTheBodyBoxAndMakesTheBendShapesFromTheirAsset)
{
    dyntest::AssetFolder assets;
    assets.Add("chassis.dcol", dyntest::BodyBlock(4.0f, {1.0f, 0.5f, 2.0f}));
    assets.Add("bend.shp", coltest::BoxSpec({0.5f, 0.5f, 1.5f}).Block().b);
    assets.Add("none.txt", std::string("\"None\" 0.0 0.0 0.0 0.0 0.0 0.0 0 0 0 1 0"));
    assets.Add("bent.txt", std::string("\"bend.shp\" 1.0 1.0 1.0 1.0 1.0 1.0 0 0 0 1 0"));
    THieWriteDesc desc;
    desc.version = 2;
    desc.bodies = {"chassis.dcol"};
    THieWriteDesc::Matrix matrix;
    matrix.matrix.SetIdentity();
    desc.matrices = {matrix};
    desc.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_BODY, 0)};
    assets.Add("car.hie", hie_WriteDescriptor(desc));
    {
        THierarchy h("car.hie", "", "", "", "");
        // Node 1 is the chassis body node, whose half extents 1, 0.5 and 2 give the body box.
        h.SetupDeformation("none.txt", 1);
        EXPECT_VEC3_NEAR(h.m_BodyBoxMin, -1.0f, -0.5f, -2.0f, 1e-6f);
        EXPECT_VEC3_NEAR(h.m_BodyBoxMax, 1.0f, 0.5f, 2.0f, 1e-6f);
        EXPECT_EQ(h.m_pBendShapes[0], nullptr) << "\"None\" makes no bend shapes";
        EXPECT_EQ(h.m_pBendShapes[1], nullptr);

        h.SetupDeformation("bent.txt", 1);
        // Every fraction 1: each face moves in by a quarter of the box.
        EXPECT_VEC3_NEAR(h.m_LimitMin, -0.5f, -0.25f, -1.0f, 1e-6f);
        // Along z the box runs from -2 to 2, so a quarter of its length of 4 is 1 and the face at
        // 2 moves in to 1.
        EXPECT_VEC3_NEAR(h.m_LimitMax, 0.5f, 0.25f, 1.0f, 1e-6f);
        ASSERT_NE(h.m_pBendShapes[0], nullptr);
        ASSERT_NE(h.m_pBendShapes[1], nullptr);
        EXPECT_NE(h.m_pBendShapes[0], h.m_pBendShapes[1]) << "the bent shape is a copy of its own";
        // The copy starts with the asset's own half length of 1.5: setting up the deformation
        // bends nothing yet.
        EXPECT_FLOAT_EQ(h.m_pBendShapes[1]->m_localBox.half.z, 1.5f);
        EXPECT_EQ(h.m_pKeptShape, nullptr);
    }
    // Both shapes went with the hierarchy (the leak checker watches).
}
