// The demo car's body as the crash finds it, built from the generated files with the dynamics on: the
// three damage nodes over dentable meshes, the doors and bonnet on their pivots over bits with bodies
// of their own, the bumper on its pivot strip, the part kept out of the damage, the bend shapes and
// the clauses; and which part a blow dents, breaks open and knocks loose, until the repair.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "library/car/TCar.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/MeshPositions.h"
#include "library/scene/THierarchy.h"
#include "tests/car/CarFixture.h"
#include "tools/demogen/DemoCarBody.h"

namespace
{
using cartest::CarAssetsFixture;

class DemoCarBody : public CarAssetsFixture
{
protected:
    void SetUp() override
    {
        CarAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        m_pCar = std::make_unique<TCar>(DEMO_CAR_DESCRIPTOR, false);
    }
    void TearDown() override
    {
        m_pCar.reset();
        TDynamics::Shutdown();
        hie_SetDynamics(nullptr);
        CarAssetsFixture::TearDown();
    }

    THierarchy& H() const { return *m_pCar->m_pHierarchy; }
    THierarchyNode& Node(int32_t n) const { return H().m_pNodes[n]; }
    // The mesh below a node's texture, the way every part of the body holds its paint.
    int32_t MeshBelow(int32_t n) const
    {
        const THierarchyNode* texture = Node(n).m_pFirstChild;
        EXPECT_NE(texture, nullptr);
        if (!texture)
            return -1;
        EXPECT_EQ(texture->m_uKind, HNODE_TEXTURE) << n;
        const THierarchyNode* mesh = texture->m_pFirstChild;
        EXPECT_TRUE(mesh && mesh->m_uKind == HNODE_MESH) << n;
        return mesh && mesh->m_uKind == HNODE_MESH ? mesh->m_iIndex : -1;
    }
    // The bit a pivot holds: the first child of its holder.
    static THierarchyNode* BitOf(THierarchyNode& pivot)
    {
        return pivot.m_pFirstChild ? pivot.m_pFirstChild->m_pFirstChild : nullptr;
    }
    // The bit's own body: its body node follows it below the holder.
    TRigidBody* BodyOf(const THierarchyNode& bit) const
    {
        for (const THierarchyNode* n = bit.m_pNextSibling; n; n = n->m_pNextSibling)
            if (n->m_uKind == HNODE_BODY)
                return n->m_iIndex >= 0 && n->m_iIndex < H().m_iBodyCount ? H().m_ppBodies[n->m_iIndex] : nullptr;
        return nullptr;
    }
    uint8_t ChildFlags(const TRigidBody* part) const
    {
        return dyn_GetHierarchyDynamics()->GetChildFlags(m_pCar->m_pBody, part);
    }
    bool IsChild(const TRigidBody* part) const
    {
        const TRigidBody& car = *m_pCar->m_pBody;
        for (int32_t i = 0; i < car.m_childCount; ++i)
            if (car.m_ppChildren[i] == part)
                return true;
        return false;
    }
    std::vector<Vec3> Positions(int32_t mesh) const
    {
        std::vector<Vec3> out;
        hie_ForEachPosition(H().m_ppMeshes[mesh], [&](uint8_t* p, int32_t) { out.push_back(hie_LoadVec3(p)); });
        return out;
    }
    // Vertices of the mesh off their undamaged places.
    int32_t Moved(int32_t mesh) const
    {
        const std::vector<Vec3> now = Positions(mesh);
        int32_t moved = 0;
        for (size_t i = 0; i < now.size(); ++i)
            moved += (now[i] - H().m_pOriginalVertices[mesh][i]).LengthSq() > 0.0f ? 1 : 0;
        return moved;
    }
    // A blow at a point of the car frame along a direction of it, as the impact handler gives it.
    void Blow(const Vec3& point, const Vec3& direction, float force, int32_t detachMode) const
    {
        Mat34 pose;
        m_pCar->m_pBody->m_modelPose.GetMatrix(&pose);
        Vec3 at, along;
        pose.TransformPoint(&at, point);
        pose.RotateVector(&along, direction);
        H().ApplyImpact(at, along, force, along, pose, detachMode, HIE_RECORD_NONE, true);
    }

    std::unique_ptr<TCar> m_pCar;
};

// The body in three parts along the car, each a damage node that swings open on the damaged paint,
// over one mesh of vertices a tenth apart (no more than the renderer's cache holds); together they
// run from the tail to the nose.
TEST_F(DemoCarBody, TheBodyIsThreeDamageNodesOverDentableMeshes)
{
    const struct
    {
        const char* name;
        float z0, z1;
    } parts[DEMO_CAR_DAMAGE_NODE_COUNT] = {{"front", 0.7f, 2.2f}, {"middle", -1.3f, 0.7f}, {"rear", -2.2f, -0.9f}};
    const int32_t paint = H().FindTextureSlot(DEMO_CAR_SELECTED_SKIN);
    const int32_t damaged = H().FindTextureSlot(DEMO_CAR_SELECTED_SKIN_DAMAGED);
    ASSERT_GE(paint, 0);
    ASSERT_GE(damaged, 0);
    for (int32_t p = 0; p < DEMO_CAR_DAMAGE_NODE_COUNT; ++p)
    {
        SCOPED_TRACE(parts[p].name);
        const THierarchyNode& node = Node(DEMO_CAR_DAMAGE_NODES[p]);
        ASSERT_EQ(node.m_uKind, HNODE_TRANSFORM);
        EXPECT_EQ(node.m_uSubtype, HSUB_TEXTUREPAIR);
        EXPECT_EQ(node.m_pParent, &Node(DEMO_CAR_BODY_GROUP_NODE));
        EXPECT_EQ(node.GetFieldFloat(HDAMAGE_SOFTNESS), DEMO_CAR_SOFTNESS);
        EXPECT_EQ(node.GetFieldInt(HDAMAGE_KIND), 0);
        EXPECT_EQ(node.GetFieldFloat(HDAMAGE_ANGLE), 0.0f) << "closed";
        EXPECT_EQ(node.GetFieldFloat(HDAMAGE_OPEN_ANGLE), DEMO_CAR_OPEN_ANGLE);
        // The skin's paint while closed, its damaged paint once open.
        EXPECT_EQ(node.GetFieldInt(4), paint);
        EXPECT_EQ(node.GetFieldInt(5), damaged);

        const int32_t mesh = MeshBelow(DEMO_CAR_DAMAGE_NODES[p]);
        ASSERT_GE(mesh, 0);
        EXPECT_EQ(H().m_ppMeshes[mesh]->Type(), MESH_INDEXEDCORNERS);
        ASSERT_NE(H().m_pOriginalVertices[mesh], nullptr);
        const std::vector<Vec3> v = Positions(mesh);
        EXPECT_LE(int32_t(v.size()), DEMO_CAR_MESH_VERTICES_MAX);
        float zMin = v.at(0).z, zMax = v.at(0).z, widest = 0.0f;
        for (size_t i = 0; i < v.size(); ++i)
        {
            zMin = std::fmin(zMin, v[i].z);
            zMax = std::fmax(zMax, v[i].z);
            float nearest = 1.0e9f;
            for (size_t j = 0; j < v.size(); ++j)
                if (j != i)
                    nearest = std::fmin(nearest, (v[j] - v[i]).Length());
            widest = std::fmax(widest, nearest);
        }
        EXPECT_LE(widest, DEMO_CAR_VERTEX_SPACING * 1.05f) << "a vertex lies farther than a tenth from any other";
        EXPECT_NEAR(zMin, parts[p].z0, 1e-5f);
        EXPECT_NEAR(zMax, parts[p].z1, 1e-5f);
    }
}

// Each door and the bonnet turns on a pivot the car names, over a bit (in its holder, attached) that
// dents like the body and has a body of its own among the car body's children; the bumper is such a
// bit without a pivot, which hangs from its pivot strip once it is knocked off; the part kept out of
// the damage keeps no undamaged vertices.
TEST_F(DemoCarBody, TheDoorsBonnetAndBumperAreBitsWithBodiesOfTheirOwn)
{
    const TCar& car = *m_pCar;
    ASSERT_EQ(car.m_DoorCount, DEMO_CAR_DOOR_COUNT);
    ASSERT_EQ(car.m_BonnetCount, 1);
    EXPECT_EQ(car.m_bOwnsBody, 0) << "the hierarchy's own body";
    ASSERT_EQ(car.m_pBody, H().GetBody(DEMO_CAR_BODY_NODE));
    EXPECT_EQ(Node(DEMO_CAR_BODY_COLLISION_NODE).m_uKind, HNODE_BODY);
    const struct
    {
        const char* name;
        int32_t pivot;   // -1: none
        int32_t bit;
        int32_t axis;    // about which the pivot turns
        float detach;
    } parts[] = {
        {"left door", DEMO_CAR_DOOR_NODES[0], -1, 1, DEMO_CAR_DOOR_DETACH},
        {"right door", DEMO_CAR_DOOR_NODES[1], -1, 1, DEMO_CAR_DOOR_DETACH},
        {"bonnet", DEMO_CAR_BONNET_NODE, -1, 0, DEMO_CAR_BONNET_DETACH},
        {"bumper", -1, DEMO_CAR_BUMPER_NODE, -1, DEMO_CAR_BUMPER_DETACH},
    };
    std::set<const TRigidBody*> bodies;
    for (const auto& part : parts)
    {
        SCOPED_TRACE(part.name);
        THierarchyNode* bit = part.bit >= 0 ? &Node(part.bit) : nullptr;
        if (part.pivot >= 0)
        {
            THierarchyNode& pivot = Node(part.pivot);
            ASSERT_EQ(pivot.m_uKind, HNODE_TRANSFORM);
            EXPECT_EQ(pivot.m_uSubtype, HSUB_TURNED);
            EXPECT_EQ(pivot.GetFieldInt(HPIVOT_AXIS), part.axis);
            EXPECT_EQ(pivot.GetFieldFloat(HPIVOT_ANGLE), 0.0f) << "shut";
            EXPECT_EQ(pivot.GetFieldFloat(HPIVOT_LIMIT1), 0.0f);
            EXPECT_GE(std::fabs(pivot.GetFieldFloat(HPIVOT_LIMIT2)), 60.0f);
            bit = BitOf(pivot);
            EXPECT_FALSE(H().IsBitLoose(part.pivot));
        }
        ASSERT_NE(bit, nullptr);
        ASSERT_EQ(bit->m_uKind, HNODE_TRANSFORM);
        EXPECT_EQ(bit->m_uSubtype, HSUB_FOLLOWBODY);
        ASSERT_NE(bit->m_pParent, nullptr);
        EXPECT_EQ(bit->m_pParent->m_uSubtype, HSUB_BODYOWNER);
        EXPECT_EQ(bit->m_pParent->GetWord0(), 0u) << "attached";
        EXPECT_EQ(bit->GetFieldFloat(HDAMAGE_SOFTNESS), DEMO_CAR_SOFTNESS);
        EXPECT_EQ(bit->GetFieldFloat(HDAMAGE_DETACH), part.detach);
        const int32_t mesh = MeshBelow(int32_t(bit - H().m_pNodes));
        ASSERT_GE(mesh, 0);
        EXPECT_NE(H().m_pOriginalVertices[mesh], nullptr);
        const TRigidBody* body = BodyOf(*bit);
        ASSERT_NE(body, nullptr) << "no collision node";
        EXPECT_TRUE(IsChild(body));
        EXPECT_EQ(ChildFlags(body), 0) << "on the body";
        EXPECT_TRUE(bodies.insert(body).second) << "a body of its own";
        EXPECT_GT(body->m_mass, 0.0f);
        EXPECT_EQ(body->m_centreOfMass.LengthSq(), 0.0f) << "at the bit's own frame, where its drawing follows it";
    }
    for (int32_t i = 0; i < DEMO_CAR_DOOR_COUNT; ++i)
        EXPECT_EQ(car.m_pDoors[i].m_PivotNode, DEMO_CAR_DOOR_NODES[i]);
    EXPECT_EQ(car.m_pBonnets[0].m_PivotNode, DEMO_CAR_BONNET_NODE);

    // The bumper's pivot strip: hidden, under a material and a texture.
    const THierarchyNode* strip = nullptr;
    for (const THierarchyNode* c = Node(DEMO_CAR_BUMPER_NODE).m_pFirstChild; c; c = c->m_pNextSibling)
        if (c->m_uKind == HNODE_TRANSFORM && c->m_uSubtype == HSUB_HIDDEN)
            strip = c;
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->m_pFirstChild && strip->m_pFirstChild->m_uKind == HNODE_MATERIAL);
    const THierarchyNode* stripTexture = strip->m_pFirstChild->m_pFirstChild;
    ASSERT_TRUE(stripTexture && stripTexture->m_uKind == HNODE_TEXTURE);
    ASSERT_TRUE(stripTexture->m_pFirstChild && stripTexture->m_pFirstChild->m_uKind == HNODE_MESH);
    EXPECT_EQ(H().m_pOriginalVertices[stripTexture->m_pFirstChild->m_iIndex], nullptr);

    const THierarchyNode& hidden = Node(DEMO_CAR_HIDDEN_NODE);
    EXPECT_EQ(hidden.m_uSubtype, HSUB_HIDDEN);
    const int32_t hiddenMesh = MeshBelow(DEMO_CAR_HIDDEN_NODE);
    ASSERT_GE(hiddenMesh, 0);
    EXPECT_EQ(H().m_ppMeshes[hiddenMesh]->Type(), MESH_POLYGONLIST);
    EXPECT_EQ(H().m_pOriginalVertices[hiddenMesh], nullptr);
}

// The damage description names the bend shapes (both made, the second to be bent) and, over its six
// faces, every one of the car's twelve parts.
TEST_F(DemoCarBody, TheDamageDescriptionNamesTheBendShapesAndEveryPart)
{
    EXPECT_NE(H().m_pBendShapes[0], nullptr);
    EXPECT_NE(H().m_pBendShapes[1], nullptr);
    EXPECT_NE(H().m_pBendShapes[0], H().m_pBendShapes[1]);
    EXPECT_TRUE(H().m_bCanBend);
    EXPECT_TRUE(H().m_bCanSplit);
    std::set<int32_t> named;
    for (int32_t face = 0; face < CARFACE_COUNT; ++face)
    {
        const TCarDamageClauseSet& set = m_pCar->m_Damage.m_DamageClauses[face];
        EXPECT_GT(set.m_Count, 0) << "face " << face;
        for (int32_t c = 0; c < set.m_Count; ++c)
            for (int32_t e = 0; e < set.m_Clauses[size_t(c)].m_EffectCount; ++e)
                named.insert(set.m_Clauses[size_t(c)].m_Effects[e].m_Part);
    }
    std::set<int32_t> every;
    for (int32_t p = 0; p < CAR_PART_COUNT; ++p)
        every.insert(p);
    EXPECT_EQ(named, every);
}

// Where a blow lands decides what it does: the part struck dents and breaks open onto the damaged
// paint, a door or the bonnet it dents deep enough comes loose on its pivot (and hangs once the car
// looks), and the far parts are left alone; the repair puts everything back.
TEST_F(DemoCarBody, ABlowDentsOpensAndLoosensThePartsItReaches)
{
    enum Part
    {
        FRONT,
        MIDDLE,
        REAR,
        DOOR_L,
        DOOR_R,
        BONNET,
        BUMPER,
        PART_COUNT
    };
    const char* const names[PART_COUNT] = {"front", "middle", "rear", "left door", "right door", "bonnet", "bumper"};
    int32_t nodes[PART_COUNT] = {DEMO_CAR_DAMAGE_NODES[0], DEMO_CAR_DAMAGE_NODES[1], DEMO_CAR_DAMAGE_NODES[2], -1, -1, -1,
                                 DEMO_CAR_BUMPER_NODE};
    const int32_t pivots[PART_COUNT] = {-1, -1, -1, DEMO_CAR_DOOR_NODES[0], DEMO_CAR_DOOR_NODES[1], DEMO_CAR_BONNET_NODE, -1};
    for (int32_t p = DOOR_L; p <= BONNET; ++p)
        nodes[p] = int32_t(BitOf(Node(pivots[p])) - H().m_pNodes);

    const auto bit = [](Part p) { return 1u << p; };
    struct Case
    {
        const char* name;
        Vec3 point, direction;
        float force;
        uint32_t dented, untouched, opened, loose;
    };
    const Case cases[] = {
        {"the nose, head on", {0.0f, 0.9f, 2.2f}, {0.0f, 0.0f, -1.0f}, 1.2f,
         bit(FRONT) | bit(BONNET) | bit(BUMPER), bit(REAR) | bit(DOOR_L) | bit(DOOR_R), bit(FRONT), bit(BONNET)},
        {"the tail, from behind", {0.0f, 0.65f, -2.2f}, {0.0f, 0.0f, 1.0f}, 1.2f, bit(REAR),
         bit(FRONT) | bit(BONNET) | bit(BUMPER) | bit(DOOR_L) | bit(DOOR_R), bit(REAR), 0},
        {"the left door, side on", {0.87f, 0.68f, -0.15f}, {-1.0f, 0.0f, 0.0f}, 2.0f, bit(MIDDLE) | bit(DOOR_L),
         bit(DOOR_R) | bit(BUMPER), bit(MIDDLE) | bit(DOOR_L), bit(DOOR_L)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Blow(c.point, c.direction, c.force, HIE_DETACH_BY_THRESHOLD);
        EXPECT_EQ(H().m_bMeshError, 0) << "every bit has its collision node";
        m_pCar->UpdateDetachedParts();
        for (int32_t p = 0; p < PART_COUNT; ++p)
        {
            SCOPED_TRACE(names[p]);
            const uint32_t b = 1u << p;
            const int32_t moved = Moved(MeshBelow(nodes[p]));
            if (c.dented & b)
                EXPECT_GT(moved, 0);
            if (c.untouched & b)
                EXPECT_EQ(moved, 0);
            const THierarchyNode& node = Node(nodes[p]);
            const bool open = node.GetFieldFloat(HDAMAGE_ANGLE) >= node.GetFieldFloat(HDAMAGE_OPEN_ANGLE);
            if (c.opened & b)
                EXPECT_TRUE(open);
            if (c.untouched & b)
                EXPECT_FALSE(open);
            if (pivots[p] >= 0 && (c.loose & b || c.untouched & b))
            {
                const bool loose = (c.loose & b) != 0;
                EXPECT_EQ(H().IsBitLoose(pivots[p]), loose) << "loose";
                const TCarHingedPart& hinged = p == BONNET ? m_pCar->m_pBonnets[0] : m_pCar->m_pDoors[p - DOOR_L];
                EXPECT_EQ(hinged.m_bLoose != 0, loose);
                EXPECT_EQ(hinged.m_pHinges[0] != nullptr, loose) << "hangs on its hinges";
            }
        }
        EXPECT_EQ(Node(DEMO_CAR_BUMPER_NODE).m_pParent->GetWord0(), 0u) << "the bumper stays on";

        // The repair: every vertex back, every node closed, nothing loose.
        H().Repair(1.0e6f, HIE_RECORD_NONE);
        m_pCar->RepairDoorsAndBonnets();
        EXPECT_TRUE(H().Repair(1.0e6f, HIE_RECORD_NONE));
        for (int32_t p = 0; p < PART_COUNT; ++p)
        {
            SCOPED_TRACE(names[p]);
            EXPECT_EQ(Moved(MeshBelow(nodes[p])), 0);
            EXPECT_LT(Node(nodes[p]).GetFieldFloat(HDAMAGE_ANGLE), Node(nodes[p]).GetFieldFloat(HDAMAGE_OPEN_ANGLE));
            if (pivots[p] >= 0)
                EXPECT_FALSE(H().IsBitLoose(pivots[p]));
        }
    }
}

// Hung on their hinges (the doors opened, the bonnet knocked loose), the parts swing open: the doors
// out to the car's sides, the bonnet up off the nose. The car falls free high over the block, so that
// only the hinges' push moves the parts about it.
TEST_F(DemoCarBody, HungOnTheirHingesTheDoorsSwingOutAndTheBonnetUp)
{
    TCar& car = *m_pCar;
    Pose pose;
    pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    pose.pos = Vec3{0.0f, 40.0f, 0.0f};
    car.SetPose(pose);
    car.OpenDoors();
    TRigidBody* bonnet = BodyOf(*BitOf(Node(DEMO_CAR_BONNET_NODE)));
    ASSERT_NE(bonnet, nullptr);
    dyn_GetHierarchyDynamics()->SetChildFlags(car.m_pBody, bonnet, uint8_t(ChildFlags(bonnet) | HBIT_LOOSE));
    car.UpdateDetachedParts();
    ASSERT_TRUE(car.m_pBonnets[0].m_pHinges[0] && car.m_pBonnets[0].m_pHinges[1]);
    for (int32_t step = 0; step < 10; ++step)
        TDynamics::Step(cartest::kLogicStep);

    // Where each part's body lies in the car's frame.
    Mat34 carPose, fromCar;
    car.m_pBody->m_modelPose.GetMatrix(&carPose);
    carPose.GetRigidInverse(&fromCar);
    const auto local = [&](const TRigidBody* b) {
        Vec3 at;
        fromCar.TransformPoint(&at, b->m_pose.pos);
        return at;
    };
    const struct
    {
        const char* name;
        const TRigidBody* body;
        int32_t axis;  // the one the part swings out along
        float shut;    // its centre's place there when shut
        float sign;
    } parts[] = {
        {"left door", BodyOf(*BitOf(Node(DEMO_CAR_DOOR_NODES[0]))), 0, 0.855f, 1.0f},
        {"right door", BodyOf(*BitOf(Node(DEMO_CAR_DOOR_NODES[1]))), 0, -0.855f, -1.0f},
        {"bonnet", bonnet, 1, 1.005f, 1.0f},
    };
    for (const auto& part : parts)
    {
        SCOPED_TRACE(part.name);
        ASSERT_NE(part.body, nullptr);
        const Vec3 at = local(part.body);
        // Well open: the centre 0.3 out takes the part some 30 degrees round its pivot.
        EXPECT_GT(part.sign * (at.Get(part.axis) - part.shut), 0.3f) << at.x << " " << at.y << " " << at.z;
        EXPECT_LT((at - Vec3{0.0f, 0.7f, 0.0f}).Length(), 3.0f) << "it stays on the car";
    }
}

// Knocked off, the bumper hangs from the car by one breakable joint at its pivot strip, colliding as
// a body of its own; the repair takes the joint away and puts it back on the body.
TEST_F(DemoCarBody, TheBumperKnockedOffHangsFromItsPivotStripUntilTheRepair)
{
    THierarchyNode& bumper = Node(DEMO_CAR_BUMPER_NODE);
    const TRigidBody* body = BodyOf(bumper);
    ASSERT_NE(body, nullptr);
    const TArticulatedBody& list = *m_pCar->m_pBody->m_pArticulatedBody;
    const int32_t joints = list.m_count;
    Blow(Vec3{0.3f, 0.4f, 2.25f}, Vec3{0.0f, 0.0f, -1.0f}, 0.5f, HIE_DETACH_ALWAYS);
    EXPECT_EQ(H().m_bMeshError, 0);
    EXPECT_EQ(bumper.m_pParent->GetWord0(), 1u) << "fallen away";
    EXPECT_EQ(ChildFlags(body) & (HBIT_OFF_BODY | HBIT_COLLIDES), HBIT_OFF_BODY | HBIT_COLLIDES);
    ASSERT_EQ(list.m_count, joints + 1);
    ASSERT_NE(list.m_pTail, nullptr);
    const TConstraint* joint = list.m_pTail->joint;
    EXPECT_EQ(joint->m_pBodyA, m_pCar->m_pBody);
    EXPECT_EQ(joint->m_pBodyB, body);

    H().Repair(1.0e6f, HIE_RECORD_NONE);
    EXPECT_TRUE(H().Repair(1.0e6f, HIE_RECORD_NONE));
    EXPECT_EQ(bumper.m_pParent->GetWord0(), 0u);
    EXPECT_EQ(ChildFlags(body), 0);
    EXPECT_EQ(list.m_count, joints);
}
}  // namespace
