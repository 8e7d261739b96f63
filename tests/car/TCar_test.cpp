// The car built from the demo car's descriptor on the demo block: what construction makes of the
// descriptor (wheels, mounts, probes, gears, skins, the live list), what Reset and the destructor
// leave, and what a broken descriptor does to the live list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "library/car/TCar.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/THierarchy.h"
#include "tests/car/CarFixture.h"
#include "tests/common/TempLog.h"
#include "tests/dynamics/DynamicsTestUtil.h"
#include "tools/demogen/DemoCarBody.h"

namespace
{
using cartest::CarAssetsFixture;
using cartest::CarFixture;
using cartest::Replaced;

const float kPi = float(M_PI);

class CarBuild : public CarFixture
{
};

TEST_F(CarBuild, TheDemoCarHasFourWheelsWithTheFlagsOfTheirCodes)
{
    const TCar& car = *m_pCar;
    ASSERT_EQ(car.m_WheelCount, DEMO_CAR_WHEEL_COUNT);
    EXPECT_FLOAT_EQ(car.m_WheelWidth, DEMO_CAR_WHEEL_WIDTH);
    // Fronts: placement 0 (can come off), steered; rears: placement 1 (driven, can come off).
    const uint32_t flags[DEMO_CAR_WHEEL_COUNT] = {0x11, 0x11, 0x14, 0x14};
    // Front left, front right, rear left, rear right (x is the car's left).
    const int32_t parts[DEMO_CAR_WHEEL_COUNT] = {CARPART_LF_WHEEL, CARPART_RF_WHEEL, CARPART_LR_WHEEL,
                                                 CARPART_RR_WHEEL};
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        SCOPED_TRACE(i);
        const TCarWheel& w = car.m_pWheels[i];
        EXPECT_EQ(w.m_Flags, flags[i]);
        EXPECT_EQ(w.m_OffsetNode, DEMO_CAR_WHEEL_OFFSET_NODES[i]);
        EXPECT_EQ(w.m_CentredNode, DEMO_CAR_WHEEL_CENTRED_NODES[i]);
        EXPECT_EQ(car.GetWheelPart(i), parts[i]);
        // Its own body, out of the simulation until it comes off.
        ASSERT_NE(w.m_pWheelBody, nullptr);
        EXPECT_NE(w.m_pWheelBody, car.m_pBody);
        EXPECT_FLOAT_EQ(w.m_pWheelBody->m_mass, DEMO_CAR_WHEEL_MASS);
        EXPECT_FALSE(w.m_pWheelBody->IsSimulated());
        EXPECT_FLOAT_EQ(w.m_InvMass, 1.0f / DEMO_CAR_WHEEL_MASS);
    }
    EXPECT_EQ(car.GetWheelPart(-1), -1);
    EXPECT_EQ(car.GetWheelPart(car.m_WheelCount), -1);
}

// The mount is the offset node's matrix less the body's centre of mass; the probe hangs from the
// wheel's lowest point, top to bottom along the suspension, in the model frame.
TEST_F(CarBuild, MountsAreRelativeToTheCentreOfMassAndProbesHangFromTheWheels)
{
    const TCar& car = *m_pCar;
    const TRigidBody& body = *car.m_pBody;
    const Vec3 com = body.m_centreOfMass;
    // The centre of the hull's box, half way up the body.
    EXPECT_GT(com.y, 0.5f);
    ASSERT_EQ(body.m_probeCount, car.m_WheelCount);
    ASSERT_NE(body.m_pShape, nullptr);
    ASSERT_EQ(body.m_pShape->m_probeCount, car.m_WheelCount);
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        SCOPED_TRACE(i);
        const TCarWheel& w = car.m_pWheels[i];
        Mat34 node;
        car.m_pHierarchy->GetNodeMatrix(&node, w.m_OffsetNode);
        EXPECT_FLOAT_EQ(w.m_Mount.pos.x, node.pos.x - com.x);
        EXPECT_FLOAT_EQ(w.m_Mount.pos.y, node.pos.y - com.y);
        EXPECT_FLOAT_EQ(w.m_Mount.pos.z, node.pos.z - com.z);
        EXPECT_FLOAT_EQ(w.m_SuspDir.y, 1.0f);

        const TCollisionEdge probe = body.m_pShape->m_pProbes[i];
        const Vec3 start = body.m_pShape->m_pVertices[probe.a];
        const Vec3 end = body.m_pShape->m_pVertices[probe.b];
        // The wheel's lowest point, back in the model frame: under the node, a radius down.
        const Vec3 lowest{node.pos.x, node.pos.y - DEMO_CAR_WHEEL_RADIUS, node.pos.z};
        EXPECT_NEAR(start.x, lowest.x, 1e-5f);
        EXPECT_NEAR(start.y, lowest.y + DEMO_CAR_SUSP_TOP, 1e-5f);
        EXPECT_NEAR(start.z, lowest.z, 1e-5f);
        EXPECT_NEAR(end.y, lowest.y + DEMO_CAR_SUSP_BOTTOM, 1e-5f);
        EXPECT_NEAR(end.x, lowest.x, 1e-5f);
    }
}

TEST_F(CarBuild, GearsEngineSteeringAndExhaustComeFromTheDescriptor)
{
    const TCar& car = *m_pCar;
    ASSERT_EQ(car.m_GearCount, DEMO_CAR_GEAR_TABLE);
    for (int32_t g = 0; g < car.m_GearCount; ++g)
        EXPECT_FLOAT_EQ(car.m_pGearRatios[g], DEMO_CAR_GEAR_RATIOS[g]) << g;
    EXPECT_EQ(car.m_pGearRatios[1], 0.0f);
    EXPECT_FLOAT_EQ(car.m_FinalDrive, DEMO_CAR_FINAL_DRIVE);
    EXPECT_FLOAT_EQ(car.m_IdleSpeed, DEMO_CAR_IDLE_RPM * kPi / 30.0f);
    EXPECT_TRUE(car.m_bCustomSteering);
    EXPECT_FLOAT_EQ(car.m_SteerMax, DEMO_CAR_STEER_DEGREES * kPi / 90.0f);
    EXPECT_EQ(car.m_SmokeNodes[0], DEMO_CAR_EXHAUST_NODE);
    EXPECT_EQ(car.m_SmokeNodes[1], -1);
    EXPECT_EQ(car.m_FlameNodes[0], -1);
    for (int32_t i = 0; i < CAR_CURVE_COUNT; ++i)
        EXPECT_EQ(car.m_Curves[i].GetKind(), Math_Function::KIND_LINEAR) << i;
    // "NONE" is no sound; "FIRE" is looked up, and there is no sample list here.
    EXPECT_EQ(car.m_SampleAux, -1);
    EXPECT_EQ(car.m_SampleLoop, -1);
    EXPECT_LT(car.m_SampleFire, 0);
    // Over the engine, then over the boot.
    ASSERT_EQ(car.m_FireNodeCount, 2);
    EXPECT_EQ(car.m_pFireNodes[0].m_Node, DEMO_CAR_FIRE_NODE);
    EXPECT_EQ(car.m_pFireNodes[1].m_Node, DEMO_CAR_REAR_FIRE_NODE);
    for (int32_t i = 0; i < car.m_FireNodeCount; ++i)
        EXPECT_EQ(car.m_pFireNodes[i].m_Effect, -1) << i;
}

TEST_F(CarBuild, BrakeLightsSitAtTheirNodesAndTheBodyIsTheCarsOwn)
{
    const TCar& car = *m_pCar;
    ASSERT_EQ(car.m_BrakeLightCount, DEMO_CAR_BRAKE_LIGHT_COUNT);
    EXPECT_FLOAT_EQ(car.m_BrakeLightSize, 0.25f);
    for (int32_t i = 0; i < car.m_BrakeLightCount; ++i)
    {
        const TCarBrakeLight& light = car.m_pBrakeLights[i];
        EXPECT_EQ(light.m_Node, DEMO_CAR_BRAKE_LIGHT_NODES[i]);
        ASSERT_NE(light.m_pSprite, nullptr);
        Mat34 node;
        car.m_pHierarchy->GetNodeMatrix(&node, light.m_Node);
        EXPECT_EQ(light.m_Position.z, node.pos.z);
        EXPECT_LT(light.m_Position.z, -2.0f) << "at the rear";
    }
    // The left light is on the car's left (+x).
    EXPECT_GT(car.m_pBrakeLights[0].m_Position.x, 0.0f);
    EXPECT_LT(car.m_pBrakeLights[1].m_Position.x, 0.0f);
    // Two doors and a bonnet, each at its pivot, all closed.
    ASSERT_EQ(car.m_DoorCount, DEMO_CAR_DOOR_COUNT);
    for (int32_t i = 0; i < car.m_DoorCount; ++i)
        EXPECT_EQ(car.m_pDoors[i].m_PivotNode, DEMO_CAR_DOOR_NODES[i]) << i;
    ASSERT_EQ(car.m_BonnetCount, 1);
    EXPECT_EQ(car.m_pBonnets[0].m_PivotNode, DEMO_CAR_BONNET_NODE);
    EXPECT_FALSE(car.m_bDoorsOpen);

    // Without the dynamics the hierarchy's bodies are only named, so the body is built from the
    // rigid-body descriptor.
    ASSERT_NE(car.m_pBody, nullptr);
    EXPECT_TRUE(car.m_bOwnsBody);
    EXPECT_FLOAT_EQ(car.m_pBody->m_mass, DEMO_CAR_MASS);
    EXPECT_TRUE(car.m_pBody->IsSimulated());
    EXPECT_EQ(car.m_BodyNode, DEMO_CAR_BODY_NODE);
    const AABox box = car.m_pBody->m_pShape->m_localBox;
    EXPECT_FLOAT_EQ(car.m_BodyDiameter, 2.0f * box.half.Length());
    // The damage box is the hull's, taken before the probes reached below it.
    EXPECT_FLOAT_EQ(car.m_Damage.m_DamageBoxMin.y, DEMO_CAR_HULL_SIDE[0][1]);
    EXPECT_FLOAT_EQ(car.m_Damage.m_DamageBoxMax.y, DEMO_CAR_HULL_SIDE[3][1]);
    EXPECT_FLOAT_EQ(car.m_Damage.m_DamageBoxMin.z, DEMO_CAR_HULL_SIDE[0][0]);
    EXPECT_FLOAT_EQ(car.m_Damage.m_DamageBoxMax.x, DEMO_CAR_HULL_HALF_WIDTH);
    EXPECT_LT(box.centre.y - box.half.y, DEMO_CAR_HULL_SIDE[0][1]);
    // The damage description's six faces, each with its clauses.
    for (const TCarDamageClauseSet& set : car.m_Damage.m_DamageClauses)
        EXPECT_GT(set.m_Count, 0);

    // The constraint list, registered with the world.
    ASSERT_NE(car.m_pBody->m_pArticulatedBody, nullptr);
    EXPECT_TRUE(TArticulatedBody::ArticulatedBodyList.Contains(car.m_pBody->m_pArticulatedBody));
    for (const TCarUpgrade& track : car.m_Upgrades)
    {
        EXPECT_EQ(track.m_Level, 0);
        EXPECT_EQ(track.m_Slots, 4);
        EXPECT_EQ(track.m_Maximum, 30);
    }
    EXPECT_TRUE(car.m_bBuilt);
    EXPECT_TRUE(car.m_bVisualsCurrent);
    EXPECT_EQ(car.m_MaxEngineRpm, 8000.0f);
}

// The selected blue skin replaces the base texture and the base skin's damaged texture by its own.
TEST_F(CarBuild, TheSelectedSkinDressesTheHierarchy)
{
    const TCar& car = *m_pCar;
    EXPECT_STREQ(car.m_SkinFile.c_str(), DEMO_CAR_SKINS);
    ASSERT_EQ(car.m_Skins.Count(), DEMO_CAR_SKIN_COUNT);
    EXPECT_EQ(car.m_Skins.CurrentIndex(), 0);
    EXPECT_STREQ(car.GetCurrentTexturePack().m_Texture.c_str(), DEMO_CAR_SELECTED_SKIN);
    const THierarchy& h = *car.m_pHierarchy;
    EXPECT_STREQ(h.m_OldTexture1.c_str(), DEMO_CAR_BASE_SKIN);
    EXPECT_STREQ(h.m_NewTexture1.c_str(), DEMO_CAR_SELECTED_SKIN);
    EXPECT_STREQ(h.m_OldTexture2.c_str(), DEMO_CAR_BASE_SKIN_DAMAGED);
    EXPECT_STREQ(h.m_NewTexture2.c_str(), DEMO_CAR_SELECTED_SKIN_DAMAGED);
}

// Reset puts the car at rest at the origin in neutral with the engine idling, whatever it was doing.
TEST_F(CarBuild, ResetPutsTheCarAtRestInNeutral)
{
    TCar& car = *m_pCar;
    PlaceOnRoad();
    car.m_pBody->m_velocity = Vec3{3.0f, 0.0f, 1.0f};
    car.m_Gear = 4;
    car.m_Throttle = 1.0f;
    car.m_Steer = -0.5f;
    car.m_Brake = 0.3f;
    car.m_Control3 = 2.0f;
    car.m_bHandbrake = car.m_bHandbrake2 = 1;
    car.m_bBrakeLightsOn = 1;
    car.m_StepRemainder = 0.003f;
    car.m_bHorn = 1;
    car.m_ImpactBits = 8;
    car.m_Collision.m_HitImpulse = 5.0f;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        car.m_pWheels[i].m_Spin = 40.0f;
        car.m_pWheels[i].m_SuspPos = 0.1f;
        car.m_pWheels[i].m_Skid = 1.0f;
    }
    // Damage stays; the wobble it gives comes back.
    car.m_Damage.m_PartDamage[CARPART_LF_WHEEL] = 30;

    car.Reset();
    EXPECT_EQ(car.m_Gear, 1);
    EXPECT_FLOAT_EQ(car.m_EngineSpeed, car.m_IdleSpeed);
    EXPECT_EQ(car.m_Throttle, 0.0f);
    EXPECT_EQ(car.m_Steer, 0.0f);
    EXPECT_EQ(car.m_Brake, 0.0f);
    EXPECT_EQ(car.m_Control3, 0.0f);
    EXPECT_FALSE(car.m_bHandbrake);
    EXPECT_FALSE(car.m_bHandbrake2);
    EXPECT_FALSE(car.m_bBrakeLightsOn);
    EXPECT_FALSE(car.m_bHorn);
    EXPECT_EQ(car.m_ImpactBits, 0u);
    EXPECT_EQ(car.m_StepRemainder, 0.0f);
    EXPECT_EQ(car.m_Collision.m_HitImpulse, 0.0f);
    EXPECT_EQ(car.m_pBody->m_pose.pos.x, 0.0f);
    EXPECT_EQ(car.m_pBody->m_velocity.x, 0.0f);
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        SCOPED_TRACE(i);
        const TCarWheel& w = car.m_pWheels[i];
        EXPECT_EQ(w.m_Spin, 0.0f);
        EXPECT_EQ(w.m_Skid, 0.0f);
        EXPECT_EQ(w.m_SuspPos, DEMO_CAR_SUSP_BOTTOM);
        EXPECT_GE(w.m_BumpPhase, 0.0f);
        EXPECT_LT(w.m_BumpPhase, kPi);
        EXPECT_FLOAT_EQ(w.m_Wobble, i == 0 ? 30.0f * 0.0022689279f : 0.0f);
    }
}

TEST_F(CarBuild, DamageGoesToThePartsAndBendsTheWheelsOfThisCar)
{
    TCar& car = *m_pCar;
    car.AddPartDamage(CARPART_RR_WHEEL, 25);
    EXPECT_EQ(car.m_Damage.m_PartDamage[CARPART_RR_WHEEL], 25);
    EXPECT_FLOAT_EQ(car.m_pWheels[3].m_Wobble, 25.0f * 0.0022689279f);
    EXPECT_EQ(car.m_pWheels[2].m_Wobble, 0.0f);
    // 10 x 0.5 x 1.2 = 6 points.
    car.DamagePartScaled(CARPART_ENGINE, 10.0f, 0.5f);
    EXPECT_EQ(car.m_Damage.m_PartDamage[CARPART_ENGINE], 6);
    EXPECT_EQ(car.m_Damage.m_DamageEventCount, 2);
}

TEST_F(CarBuild, SpikeSetsSitEitherSideOfTheWheel)
{
    const TCar& car = *m_pCar;
    const float c = 0.6f * (DEMO_CAR_WHEEL_WIDTH + 0.4f);
    for (int32_t k = 0; k < 2; ++k)
    {
        const float side = k == 0 ? -1.0f : 1.0f;
        const TCarSpikeSet& set = car.m_SpikeQuads[k];
        EXPECT_FLOAT_EQ(set.m_Vertices[0][0].m_Position.x, side * c);
        EXPECT_FLOAT_EQ(set.m_Vertices[0][0].m_Position.y, 0.045f);
        EXPECT_FLOAT_EQ(set.m_Vertices[0][1].m_Position.y, -0.045f);
        EXPECT_FLOAT_EQ(set.m_Vertices[1][1].m_Position.z, -0.045f);
        EXPECT_FLOAT_EQ(set.m_Vertices[0][3].m_Position.y, 0.3f);
        EXPECT_EQ(set.m_Vertices[0][3].m_Position.x, 0.0f);
        EXPECT_EQ(set.m_Vertices[1][2].m_Position.z, -0.3f);
        EXPECT_EQ(set.m_Vertices[0][2].m_Normal.y, 1.0f);
        EXPECT_EQ(set.m_Vertices[1][2].m_Normal.x, 1.0f);
        EXPECT_EQ(set.m_Vertices[1][2].m_Colour, 0xff44ffffu);
        EXPECT_FLOAT_EQ(set.m_Vertices[1][2].m_UV[0], 0.35f);
        EXPECT_FLOAT_EQ(set.m_Vertices[1][2].m_UV[1], 0.85f);
    }
}

// Live cars are listed and counted for exactly their lifetime; the destructor takes the body, the
// constraint list and every wheel body out of the world.
TEST_F(CarBuild, TheLiveListHoldsEachCarForItsLifetime)
{
    ASSERT_EQ(TCar::s_LiveCount, 1);
    ASSERT_EQ(TCar::s_LiveCars.Count(), 1);
    const int32_t jointLists = TArticulatedBody::ArticulatedBodyList.Count();
    {
        TCar second(DEMO_CAR_DESCRIPTOR, false);
        EXPECT_EQ(TCar::s_LiveCount, 2);
        EXPECT_TRUE(TCar::s_LiveCars.Contains(&second));
        EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), jointLists + 1);
        EXPECT_TRUE(second.m_pBody->IsSimulated());
        // A detached wheel flies in the world; the destructor takes it out first.
        second.m_pWheels[0].m_bDetached = 1;
        second.m_pWheels[0].m_pWheelBody->Activate();
    }
    EXPECT_EQ(TCar::s_LiveCount, 1);
    EXPECT_EQ(TCar::s_LiveCars.Count(), 1);
    EXPECT_TRUE(TCar::s_LiveCars.Contains(m_pCar.get()));
    EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), jointLists);
    m_pCar.reset();
    EXPECT_EQ(TCar::s_LiveCount, 0);
    EXPECT_TRUE(TCar::s_LiveCars.IsEmpty());
    EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), jointLists - 1);
    EXPECT_EQ(TDynamics::GetBodyRegistry().Count(), 0);
}
}  // namespace

namespace
{
// Descriptors of the demo car broken in one place each, written before the assets are indexed.
class CarBadDescriptor : public CarAssetsFixture
{
protected:
    void SetUp() override
    {
        const std::string demo = demo_CarDescriptorText();
        Write("FiveFires.txt", Replaced(demo, "2 \"FIRE_ENGINE\" \"FIRE_REAR\"", "5 23 23 23 23 23"));
        // Read whole, then refused by the curve loader once the body is in the world.
        Write("BadCurve.txt", Replaced(demo, "\"DemoCar_spare.fn\"", "\"Broken.fn\""));
        Write("Broken.fn", "\x01\xff\xff\xff\x7f");
        CarAssetsFixture::SetUp();
    }
    void Write(const std::string& name, const std::string& text) const
    {
        m_Folders.WriteGame("assets/cars/Broken/" + name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

// A descriptor that stops construction leaves no car behind: nothing listed, counted, simulated or
// registered, and (under the sanitizer) nothing allocated.
TEST_F(CarBadDescriptor, AFailedConstructionLeavesNothingLive)
{
    TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
    {
        TCar good(DEMO_CAR_DESCRIPTOR, false);
        const int32_t bodies = TDynamics::GetBodyRegistry().Count();
        const int32_t joints = TArticulatedBody::ArticulatedBodyList.Count();
        const struct
        {
            const char* descriptor;
            const char* error;
        } cases[] = {
            {"FiveFires.txt", "Error in descriptor file: FiveFires.txt\n 4 is the maximum number of firesmoke nodes"},
            {"BadCurve.txt", "curve 'Broken.fn' is damaged"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.descriptor);
            const std::string error = dyntest::ErrorOf([&] { TCar broken(c.descriptor, false); });
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(TCar::s_LiveCount, 1);
            EXPECT_EQ(TCar::s_LiveCars.Count(), 1);
            EXPECT_TRUE(TCar::s_LiveCars.Contains(&good));
            EXPECT_EQ(TDynamics::GetBodyRegistry().Count(), bodies);
            EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), joints);
        }
    }
    EXPECT_EQ(TCar::s_LiveCount, 0);
    TDynamics::Shutdown();
}

// The demo car's curves have the shapes its driving rests on.
TEST_F(CarBuild, TheDemoCurvesHaveTheirShapes)
{
    const Math_Function* curves = m_pCar->m_Curves;
    const Math_Function& torque = curves[0];
    // Pulls from idle to the limit, hardest in the middle, and brakes beyond it.
    for (float rpm = 0.0f; rpm <= 8000.0f; rpm += 250.0f)
        EXPECT_GT(torque.Evaluate(rpm), 50.0f) << rpm;
    EXPECT_GT(torque.Evaluate(5000.0f), torque.Evaluate(1000.0f));
    EXPECT_GT(torque.Evaluate(5000.0f), torque.Evaluate(8000.0f));
    EXPECT_LT(torque.Evaluate(9500.0f), 0.0f);
    // Grip: none without slip, best near a quarter, less when the tyre spins.
    const Math_Function& grip = curves[1];
    EXPECT_EQ(grip.Evaluate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(grip.Evaluate(0.25f), 1.0f);
    EXPECT_LT(grip.Evaluate(1.0f), grip.Evaluate(0.25f));
    EXPECT_GT(grip.Evaluate(10.0f), 0.5f);
    // Grip falls with camber; drag grows faster than speed.
    EXPECT_FLOAT_EQ(curves[4].Evaluate(0.0f), 1.0f);
    EXPECT_LT(curves[4].Evaluate(45.0f), curves[4].Evaluate(10.0f));
    const float drag100 = curves[5].Evaluate(100.0f) + curves[6].Evaluate(100.0f);
    const float drag200 = curves[5].Evaluate(200.0f) + curves[6].Evaluate(200.0f);
    EXPECT_GT(drag200, 3.0f * drag100);
    EXPECT_GT(curves[6].Evaluate(0.0f), 0.0f);
}
}  // namespace

namespace
{
// The hierarchy is made ready to dent from the body node down: every mesh keeps its undamaged
// vertices but the two kept out of the damage (the bumper's pivot strip and the hidden part, one of
// them a plain polygon list), and none of them is of the kind that cannot dent (a mesh that is not
// says so in a box).
TEST_F(CarBuild, TheHierarchyIsReadyToDentFromTheBodyNode)
{
    TempLog log;
    TCar car(DEMO_CAR_DESCRIPTOR, false);
    const THierarchy& h = *car.m_pHierarchy;
    EXPECT_EQ(h.m_RootNode, DEMO_CAR_BODY_NODE);
    ASSERT_NE(h.m_pOriginalVertices, nullptr);
    std::set<int32_t> excluded;
    for (int32_t n = 0; n < h.m_iNodeCount; ++n)
    {
        bool hidden = false;
        for (const THierarchyNode* a = &h.m_pNodes[n]; a; a = a->m_pParent)
            hidden = hidden || (a->m_uKind == HNODE_TRANSFORM && a->m_uSubtype == HSUB_HIDDEN);
        if (hidden && h.m_pNodes[n].m_uKind == HNODE_MESH)
            excluded.insert(h.m_pNodes[n].m_iIndex);
    }
    EXPECT_EQ(excluded.size(), 2u);
    for (int32_t m = 0; m < h.m_iMeshCount; ++m)
        EXPECT_EQ(h.m_pOriginalVertices[m] != nullptr, excluded.count(m) == 0) << m;
    EXPECT_EQ(log.Count("non-deformable"), 0) << log.Text();
}
}  // namespace

namespace
{
// With a replay stream the car is its client with two event channels of its own, given back when it
// goes.
TEST_F(CarBuild, TheCarRecordsOnTwoEventChannelsOfItsOwn)
{
    EXPECT_EQ(m_pCar->m_ReplayClientId, -1) << "no stream, no client";
    EXPECT_EQ(m_pCar->m_ReplayChannels[0], -1);
    TReplayStream stream(1 << 16);
    TReplayStream* const saved = g_pReplayStream;
    g_pReplayStream = &stream;
    auto car = std::make_unique<TCar>(DEMO_CAR_DESCRIPTOR, false);
    EXPECT_GE(car->m_ReplayClientId, 0);
    EXPECT_EQ(car->m_ReplayClientId, car->GetClientId());
    EXPECT_NE(car->m_ReplayChannels[0], car->m_ReplayChannels[1]);
    for (int32_t channel : car->m_ReplayChannels)
    {
        const TReplayChannel* c = stream.GetChannel(channel);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->flags, REPLAY_CHANNEL_EVENT);
        EXPECT_EQ(c->clientId, car->m_ReplayClientId);
    }
    const int32_t first = car->m_ReplayChannels[0];
    car.reset();
    EXPECT_NE(stream.GetChannel(first)->flags & REPLAY_CHANNEL_FREED, 0u);
    g_pReplayStream = saved;
}
}  // namespace
