// Doors and bonnets on a car built for them: the demo car's descriptor over a small body with two
// doors and a bonnet, each a bit under a pivot with a body of its own. Hinging, fixing back, the
// loose and broken parts, and placing, deactivating and splitting the car with its doors hanging.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/car/TCar.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/THierarchy.h"
#include "tests/car/CarFixture.h"
#include "tests/dynamics/DynamicsTestUtil.h"
#include "tests/scene/DamageTestCar.h"

namespace
{
using cartest::CarAssetsFixture;
using cartest::Replaced;
using damagetest::At;
using damagetest::CarBuilder;
using damagetest::DamageFields;
using damagetest::Identity;
using damagetest::PivotFields;

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

constexpr int32_t kDoors = 2;

class CarDoors : public CarAssetsFixture
{
protected:
    void SetUp() override
    {
        WriteDoorCar();
        CarAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        m_pCar = std::make_unique<TCar>("DoorCar.txt", false);
        ASSERT_EQ(m_pCar->m_DoorCount, kDoors);
        ASSERT_EQ(m_pCar->m_BonnetCount, 1);
        ASSERT_EQ(m_pCar->m_bOwnsBody, 0) << "the hierarchy's own body";
        Lift(Vec3{0.0f, 20.0f, 0.0f});
    }
    void TearDown() override
    {
        m_pCar.reset();
        TDynamics::Shutdown();
        hie_SetDynamics(nullptr);
        CarAssetsFixture::TearDown();
    }

    // The body with its parts at the node numbers the defines give; the demo car's descriptor (whose
    // doors, bonnet and fire points the defines name) with this model and these defines.
    void WriteDoorCar()
    {
        CarBuilder b("doorcar");
        const int root = b.Group();
        const int body = b.Transform(root, Identity());
        b.Body(body, "DoorCarBody.dcol");
        b.Mesh(body, {{0.8f, 1.0f, 2.0f}, {-0.8f, 1.0f, 2.0f}, {0.0f, 1.2f, -2.0f}});
        std::string defines = "#define BODY " + std::to_string(body) + "\n";
        const char* const wheels[4] = {"WHEEL_FL", "WHEEL_FR", "WHEEL_RL", "WHEEL_RR"};
        const Vec3 mounts[4] = {{0.9f, 0.35f, 1.4f}, {-0.9f, 0.35f, 1.4f}, {0.9f, 0.35f, -1.4f}, {-0.9f, 0.35f, -1.4f}};
        for (int i = 0; i < 4; ++i)
        {
            const int offset = b.Transform(body, At(mounts[i].x, mounts[i].y, mounts[i].z));
            const int centred = b.Transform(offset, Identity());
            defines += "#define " + std::string(wheels[i]) + "_OFFSET " + std::to_string(offset) + "\n";
            defines += "#define " + std::string(wheels[i]) + "_CENTRED " + std::to_string(centred) + "\n";
        }
        const struct
        {
            const char* name;
            Vec3 at;
        } points[] = {{"BRAKE_L", {0.6f, 0.8f, -2.2f}},
                      {"BRAKE_R", {-0.6f, 0.8f, -2.2f}},
                      {"EXHAUST", {0.5f, 0.35f, -2.25f}},
                      {"FIRE_ENGINE", {0.0f, 1.0f, 1.5f}},
                      {"FIRE_REAR", {0.0f, 1.0f, -1.7f}},
                      {"DRIVER", {0.3f, 1.0f, 0.0f}}};
        for (const auto& p : points)
            defines += "#define " + std::string(p.name) + " " +
                       std::to_string(b.Transform(body, At(p.at.x, p.at.y, p.at.z))) + "\n";
        // Doors turn about y, the bonnet about x, each from 0 to its second limit.
        const struct
        {
            const char* name;
            Vec3 at;
            int32_t axis;
            float limit;
        } parts[] = {{"DOOR_L", {0.85f, 0.6f, 0.9f}, 1, 70.0f},
                     {"DOOR_R", {-0.85f, 0.6f, 0.9f}, 1, -70.0f},
                     {"BONNET", {0.0f, 1.0f, 1.1f}, 0, -60.0f}};
        for (const auto& p : parts)
        {
            const int pivot = b.Transform(body, At(p.at.x, p.at.y, p.at.z), HSUB_TURNED, PivotFields(p.axis, 0.0f, 0.0f, p.limit));
            const int holder = b.Transform(pivot, Identity(), HSUB_BODYOWNER, {THieAnimatorField::Int(0)});
            const int bit = b.Transform(holder, Identity(), HSUB_FOLLOWBODY, DamageFields(1.0f, 0, 1e26f, 0.0f, 0.0f));
            b.Mesh(bit, {{0.0f, -0.3f, 0.0f}, {0.0f, 0.3f, 0.0f}, {0.0f, 0.0f, -0.9f}});
            m_PartBodyNodes.push_back(b.Body(holder, "DoorCarPanel.dcol"));
            defines += "#define " + std::string(p.name) + " " + std::to_string(pivot) + "\n";
        }
        const std::string folder = "assets/cars/DoorCar/";
        b.Write([&](const std::string& name, const std::vector<uint8_t>& bytes) { m_Folders.WriteGame(folder + name, bytes); },
                "DoorCar.hie");
        m_Folders.WriteGame(folder + "DoorCar_defines.h", Bytes(defines));
        m_Folders.WriteGame(folder + "DoorCarBody.dcol", dyntest::BodyBlock(1200.0f, {0.85f, 0.6f, 2.2f}));
        m_Folders.WriteGame(folder + "DoorCarPanel.dcol", dyntest::BodyBlock(20.0f, {0.05f, 0.3f, 0.45f}));
        std::string desc = demo_CarDescriptorText();
        desc = Replaced(desc, "\"" + std::string(DEMO_CAR_MODEL) + "\"", "\"DoorCar.hie\"");
        desc = Replaced(desc, "\"" + std::string(DEMO_CAR_DEFINES) + "\"", "\"DoorCar_defines.h\"");
        m_Folders.WriteGame(folder + "DoorCar.txt", Bytes(desc));
    }

    void Lift(const Vec3& at) const
    {
        Pose pose;
        pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
        pose.pos = at;
        m_pCar->m_pBody->SetPose(pose);
        m_pCar->m_pBody->ResetMotion();
    }

    TCarHingedPart& Door(int32_t i) const { return m_pCar->m_pDoors[i]; }
    TCarHingedPart& Bonnet() const { return m_pCar->m_pBonnets[0]; }
    // The body of the bit of door 0, door 1 or the bonnet (2).
    TRigidBody* PartBody(int32_t k) const
    {
        const THierarchy& h = *m_pCar->m_pHierarchy;
        return h.m_ppBodies[h.m_pNodes[m_PartBodyNodes[size_t(k)]].m_iIndex];
    }
    uint8_t ChildFlags(int32_t k) const
    {
        const TRigidBody& car = *m_pCar->m_pBody;
        const TRigidBody* part = PartBody(k);
        for (int32_t i = 0; i < car.m_childCount; ++i)
            if (car.m_ppChildren[i] == part)
                return car.m_pChildFlags[i];
        ADD_FAILURE() << "part " << k << " is no child of the car's body";
        return 0;
    }
    int32_t Joints() const { return m_pCar->m_pBody->m_pArticulatedBody->m_count; }
    bool Hangs(const TCarHingedPart& part, int32_t k) const
    {
        const bool hinged = (ChildFlags(k) & HBIT_HINGED) != 0 && (ChildFlags(k) & HBIT_OFF_BODY) != 0;
        const bool joined = part.m_pHinges[0] && part.m_pHinges[1];
        EXPECT_EQ(hinged, joined) << "the bit is off the body exactly while its two hinges hold it";
        return hinged && joined;
    }
    // The part's bit knocked loose in place, as the crush leaves it.
    void KnockLoose(int32_t k) const
    {
        TRigidBody& car = *m_pCar->m_pBody;
        for (int32_t i = 0; i < car.m_childCount; ++i)
            if (car.m_ppChildren[i] == PartBody(k))
                car.m_pChildFlags[i] |= HBIT_LOOSE;
    }

    std::unique_ptr<TCar> m_pCar;
    std::vector<int> m_PartBodyNodes;
};

TEST_F(CarDoors, OpeningHangsEveryIntactDoorOnTwoBreakableHingesAndClosingFixesThemBack)
{
    TCar& car = *m_pCar;
    const int32_t joints = Joints();
    // The second door's hinge broke before: the toggle never hangs it.
    Door(1).m_bBroken = 1;
    EXPECT_TRUE(car.ToggleDoors(0));
    EXPECT_TRUE(car.m_bDoorsOpen);
    EXPECT_TRUE(Hangs(Door(0), 0));
    EXPECT_FALSE(Hangs(Door(1), 1));
    EXPECT_FALSE(Hangs(Bonnet(), 2)) << "the bonnet is no door";
    EXPECT_EQ(Joints(), joints + 2);
    for (TConstraint* hinge : Door(0).m_pHinges)
    {
        EXPECT_EQ(hinge->m_pBroken, &Door(0).m_bBroken);
        EXPECT_EQ(hinge->m_breakImpulse, 1000.0f);
        EXPECT_FLOAT_EQ(hinge->m_breakDistanceSq, 0.04f);
        EXPECT_EQ(hinge->m_pBodyA, car.m_pBody);
        EXPECT_EQ(hinge->m_pBodyB, PartBody(0));
    }

    EXPECT_TRUE(car.ToggleDoors(0));
    EXPECT_FALSE(car.m_bDoorsOpen);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(ChildFlags(k) & (HBIT_OFF_BODY | HBIT_COLLIDES | HBIT_LOOSE), 0) << k;
    EXPECT_EQ(Door(0).m_pHinges[0], nullptr);
    EXPECT_EQ(Joints(), joints);
    // Opening open doors or closing closed ones does nothing.
    car.CloseDoors();
    EXPECT_EQ(Joints(), joints);
    car.OpenDoors();
    car.OpenDoors();
    EXPECT_EQ(Joints(), joints + 2);
}

// The crush leaves a bit loose; after the impact the part hangs (an open door hangs already). Loose
// parts are not intact: the doors' toggle leaves them hanging.
TEST_F(CarDoors, LooseDoorsAndBonnetsHangAfterTheImpactWhateverTheDoorsDo)
{
    TCar& car = *m_pCar;
    const int32_t joints = Joints();
    car.UpdateDetachedParts();
    EXPECT_EQ(Joints(), joints) << "nothing loose, nothing hangs";
    KnockLoose(0);
    KnockLoose(2);
    car.UpdateDetachedParts();
    EXPECT_TRUE(Door(0).m_bLoose);
    EXPECT_FALSE(Door(1).m_bLoose);
    EXPECT_TRUE(Bonnet().m_bLoose);
    EXPECT_TRUE(Hangs(Door(0), 0));
    EXPECT_TRUE(Hangs(Bonnet(), 2));
    EXPECT_EQ(Joints(), joints + 4);
    // Asked again, a loose part is not hung twice.
    car.UpdateDetachedParts();
    EXPECT_EQ(Joints(), joints + 4);

    car.ToggleDoors(0);
    EXPECT_TRUE(Hangs(Door(1), 1));
    car.ToggleDoors(0);
    EXPECT_TRUE(Hangs(Door(0), 0)) << "the loose door still hangs once the doors are closed";
    EXPECT_FALSE(Hangs(Door(1), 1));
    EXPECT_EQ(Joints(), joints + 4);

    // The repair fixes the loose parts back.
    car.RepairDoorsAndBonnets();
    EXPECT_FALSE(Door(0).m_bLoose);
    EXPECT_FALSE(Bonnet().m_bLoose);
    EXPECT_FALSE(Hangs(Door(0), 0));
    EXPECT_FALSE(Hangs(Bonnet(), 2));
    EXPECT_EQ(Joints(), joints);
}

TEST_F(CarDoors, TheRepairMendsBrokenHingesAndHangsTheDoorAgainWhileTheDoorsAreOpen)
{
    TCar& car = *m_pCar;
    const int32_t joints = Joints();
    car.OpenDoors();
    // The first door's hinge breaks: the flag is the solver's.
    Door(0).m_bBroken = 1;
    KnockLoose(2);
    car.UpdateDetachedParts();
    Bonnet().m_bBroken = 1;
    car.RepairDoorsAndBonnets();
    EXPECT_FALSE(Door(0).m_bBroken);
    EXPECT_FALSE(Door(0).m_bLoose);
    EXPECT_TRUE(Hangs(Door(0), 0)) << "hung again on new hinges";
    EXPECT_TRUE(Hangs(Door(1), 1));
    EXPECT_FALSE(Bonnet().m_bBroken);
    EXPECT_FALSE(Hangs(Bonnet(), 2));
    EXPECT_EQ(Joints(), joints + 4);
}

// Placed somewhere else with the doors open, the car's doors hang there; the body's own joints are
// cleared, the hinges made again.
TEST_F(CarDoors, PlacingTheCarWithTheDoorsOpenKeepsThemHangingAtTheNewPlace)
{
    TCar& car = *m_pCar;
    car.OpenDoors();
    KnockLoose(2);
    car.UpdateDetachedParts();
    const int32_t joints = Joints();
    TConstraint* before = Door(0).m_pHinges[0];
    ASSERT_NE(before, nullptr);
    // A joint of the body that cannot break goes.
    car.m_pBody->m_pArticulatedBody->Add(car.m_pBody, nullptr, Vec3{0.0f, 0.0f, 0.0f}, -1.0f);

    Pose pose;
    pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    pose.pos = Vec3{30.0f, 20.0f, -40.0f};
    car.SetPose(pose);
    EXPECT_EQ(car.m_pBody->m_pose.pos.x, 30.0f);
    EXPECT_EQ(Joints(), joints);
    for (int32_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_TRUE(Hangs(Door(k), k));
        EXPECT_LT((PartBody(k)->m_pose.pos - pose.pos).Length(), 3.0f) << "the door went with the car";
    }
    EXPECT_TRUE(Hangs(Bonnet(), 2));
    EXPECT_LT((PartBody(2)->m_pose.pos - pose.pos).Length(), 3.0f);
    EXPECT_TRUE(car.m_bDoorsOpen);
}

TEST_F(CarDoors, DeactivatingFixesTheHangingPartsAndActivatingHangsThemAgain)
{
    TCar& car = *m_pCar;
    const int32_t joints = Joints();
    car.OpenDoors();
    KnockLoose(2);
    car.UpdateDetachedParts();
    car.Deactivate();
    EXPECT_TRUE(car.m_bDeactivated);
    EXPECT_FALSE(car.m_pBody->IsSimulated());
    for (int32_t k = 0; k < 2; ++k)
        EXPECT_FALSE(Hangs(Door(k), k)) << k;
    EXPECT_FALSE(Hangs(Bonnet(), 2));
    EXPECT_EQ(Joints(), joints);
    EXPECT_TRUE(Bonnet().m_bLoose) << "still loose, only fixed while the car is away";

    car.Activate();
    EXPECT_FALSE(car.m_bDeactivated);
    EXPECT_TRUE(car.m_pBody->IsSimulated());
    for (int32_t k = 0; k < 2; ++k)
        EXPECT_TRUE(Hangs(Door(k), k)) << k;
    EXPECT_TRUE(Hangs(Bonnet(), 2));
    EXPECT_EQ(Joints(), joints + 6);
}

// A split car closes its doors and puts back what hung loose: with the doors open or closed, the car
// made whole again has every part on its body and nothing loose.
TEST_F(CarDoors, SplittingPutsEveryHangingPartBackAndClosesTheDoors)
{
    for (const bool open : {true, false})
    {
        SCOPED_TRACE(open);
        TCar& car = *m_pCar;
        const int32_t joints = Joints();
        if (open)
            car.OpenDoors();
        KnockLoose(0);
        KnockLoose(2);
        car.UpdateDetachedParts();
        ASSERT_TRUE(Hangs(Door(0), 0));
        car.SplitBody(0);
        ASSERT_TRUE(car.m_bSplit);
        EXPECT_FALSE(car.m_bDoorsOpen);
        EXPECT_FALSE(Door(0).m_bLoose);
        EXPECT_FALSE(Bonnet().m_bLoose);
        EXPECT_EQ(Joints(), joints) << "no hinge is left on the whole body's joints";
        car.Unsplit();
        ASSERT_FALSE(car.m_bSplit);
        for (int32_t k = 0; k < 2; ++k)
            EXPECT_FALSE(Hangs(Door(k), k)) << k;
        EXPECT_FALSE(Hangs(Bonnet(), 2));
    }
}
}  // namespace
