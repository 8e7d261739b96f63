// The demo car bent and split: which wheels follow a bend and how they are knocked askew, what the
// undo and the mount reset give back, the two half bodies and hierarchies of a split and the car made
// whole again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "library/car/TCar.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/THierarchy.h"
#include "tests/car/CarFixture.h"

namespace
{
using cartest::CarFixture;

// Turns in the table's range, a pivot ahead of the middle, the rear end as the reference: the front
// of the car beyond the pivot bends.
constexpr float kAngleX = 0.3f;
constexpr float kAngleY = -0.5f;
const Vec3 kPivot{0.0f, 0.5f, 0.5f};
constexpr float kRearZ = -2.2f;

bool Near(const Vec3& a, const Vec3& b, float tolerance = 1e-5f)
{
    return (a - b).Length() <= tolerance;
}

bool Near(const Mat34& a, const Mat34& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a.At(r, c) - b.At(r, c)) <= tolerance))
                return false;
    return true;
}

class CarBreakage : public CarFixture
{
protected:
    void SetUp() override
    {
        CarFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (int32_t i = 0; i < m_pCar->m_WheelCount; ++i)
        {
            m_Mounts.push_back(m_pCar->m_pWheels[i].m_Mount);
            m_Tilts.push_back(m_pCar->m_pWheels[i].m_Tilt);
            const TCollisionShape& shape = *m_pCar->m_pBody->m_pShape;
            m_ProbeStarts.push_back(shape.m_pVertices[shape.m_pProbes[i].a]);
            m_ProbeEnds.push_back(shape.m_pVertices[shape.m_pProbes[i].b]);
        }
    }
    TCarWheel& Wheel(int32_t i) const { return m_pCar->m_pWheels[i]; }
    bool AsBuilt(int32_t i) const
    {
        const TCollisionShape& shape = *m_pCar->m_pBody->m_pShape;
        return Near(Wheel(i).m_Mount, m_Mounts[size_t(i)]) && Near(Wheel(i).m_Tilt, m_Tilts[size_t(i)]) &&
               Near(shape.m_pVertices[shape.m_pProbes[i].a], m_ProbeStarts[size_t(i)]) &&
               Near(shape.m_pVertices[shape.m_pProbes[i].b], m_ProbeEnds[size_t(i)]);
    }

    std::vector<Mat34> m_Mounts;
    std::vector<Mat34> m_Tilts;
    std::vector<Vec3> m_ProbeStarts;
    std::vector<Vec3> m_ProbeEnds;
};

TEST_F(CarBreakage, ABendTurnsTheWheelsBeyondThePivotAndKnocksThemAskew)
{
    TCar& car = *m_pCar;
    car.Bend(kAngleX, kAngleY, 0.0f, kPivot, kRearZ, true);
    ASSERT_TRUE(car.m_bBent);
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        SCOPED_TRACE(i);
        const bool front = m_Mounts[size_t(i)].pos.z > 0.0f;
        EXPECT_EQ(AsBuilt(i), !front) << "only the wheels beyond the pivot move";
        if (!front)
            continue;
        // The mount is the offset node's, carried through the bend, less the centre of mass.
        Mat34 node;
        car.m_pHierarchy->GetNodeMatrix(&node, Wheel(i).m_OffsetNode);
        Mat34 bent;
        node.Multiply(&bent, car.m_BendMatrix);
        bent.pos -= car.m_pBody->m_centreOfMass;
        EXPECT_TRUE(Near(Wheel(i).m_Mount, bent));
        // The askew turns: the plain tilt turned about z and then y by less than 20 and 25 degrees.
        EXPECT_FALSE(Near(Wheel(i).m_Tilt, m_Tilts[size_t(i)], 1e-3f));
        const Vec3 axle = Wheel(i).m_Tilt.rot.Row(0);
        EXPECT_GT(axle.x, std::cos(0.35f) * std::cos(0.44f));
        // The probe hangs from the bent wheel's lowest point.
        const TCollisionShape& shape = *car.m_pBody->m_pShape;
        Vec3 low;
        Mat34 model = Wheel(i).m_Mount;
        model.pos += car.m_pBody->m_centreOfMass;
        model.TransformPoint(&low, Wheel(i).m_Tilt.rot.Row(1) * -Wheel(i).m_Radius);
        EXPECT_TRUE(Near(shape.m_pVertices[shape.m_pProbes[i].a], low + Wheel(i).m_SuspDir * Wheel(i).m_SuspTop));
        EXPECT_TRUE(Near(shape.m_pVertices[shape.m_pProbes[i].b], low + Wheel(i).m_SuspDir * Wheel(i).m_SuspBottom));
    }
    // The matrix turns about the pivot.
    Vec3 p;
    car.m_BendMatrix.TransformPoint(&p, kPivot);
    EXPECT_TRUE(Near(p, kPivot));
    EXPECT_EQ(car.m_BendAngles[0], kAngleX);
    EXPECT_EQ(car.m_BendAngles[1], kAngleY);
    EXPECT_EQ(car.m_BendPivot.z, kPivot.z);
    EXPECT_EQ(car.m_BendReferenceZ, kRearZ);
    // A damaging bend gives every part 10 to 40.
    EXPECT_EQ(car.m_Damage.m_DamageEventCount, CAR_PART_COUNT);
    for (int32_t part = 0; part < CAR_PART_COUNT; ++part)
    {
        EXPECT_GE(car.m_Damage.m_PartDamage[part], 9) << part;
        EXPECT_LE(car.m_Damage.m_PartDamage[part], 40) << part;
    }

    // A second bend while bent is ignored.
    const Mat34 first = Wheel(0).m_Tilt;
    car.Bend(-kAngleX, kAngleY, 0.0f, kPivot, kRearZ, true);
    EXPECT_TRUE(Near(Wheel(0).m_Tilt, first, 0.0f));
    EXPECT_EQ(car.m_BendAngles[0], kAngleX);
    EXPECT_EQ(car.m_Damage.m_DamageEventCount, CAR_PART_COUNT);
}

// A pivot behind the reference bends the rear instead; a plain bend does no damage.
TEST_F(CarBreakage, APivotBehindTheReferenceBendsTheRearWithoutDamage)
{
    TCar& car = *m_pCar;
    car.Bend(kAngleX, kAngleY, 0.0f, Vec3{0.0f, 0.5f, -0.5f}, 2.2f, false);
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        EXPECT_EQ(AsBuilt(i), m_Mounts[size_t(i)].pos.z > 0.0f) << i;
    EXPECT_EQ(car.m_Damage.m_DamageEventCount, 0);
}

// The same bend always turns the same wheel the same way, so that another machine's copy or the
// replay's looks the same; another bend turns it otherwise.
TEST_F(CarBreakage, TheAskewTurnsFollowFromTheAngles)
{
    TCar other(DEMO_CAR_DESCRIPTOR, false);
    TCar third(DEMO_CAR_DESCRIPTOR, false);
    m_pCar->Bend(kAngleX, kAngleY, 0.0f, kPivot, kRearZ, false);
    other.Bend(kAngleX, kAngleY, 0.0f, kPivot, kRearZ, false);
    third.Bend(kAngleX + 0.05f, kAngleY, 0.0f, kPivot, kRearZ, false);
    EXPECT_TRUE(Near(m_pCar->m_pWheels[0].m_Tilt, other.m_pWheels[0].m_Tilt, 0.0f));
    EXPECT_TRUE(Near(m_pCar->m_pWheels[1].m_Tilt, other.m_pWheels[1].m_Tilt, 0.0f));
    EXPECT_FALSE(Near(m_pCar->m_pWheels[0].m_Tilt, m_pCar->m_pWheels[1].m_Tilt, 1e-4f)) << "each wheel its own";
    EXPECT_FALSE(Near(m_pCar->m_pWheels[0].m_Tilt, third.m_pWheels[0].m_Tilt, 1e-4f));
}

// The undo bend puts the bent side's mounts and probes back without the askew turns; the wheel-mount
// reset then puts every wheel back as built. Unbend does both.
TEST_F(CarBreakage, TheUndoBendLeavesTheAskewTurnsOutAndTheResetRestoresEveryMount)
{
    TCar& car = *m_pCar;
    car.Bend(kAngleX, kAngleY, 0.0f, kPivot, kRearZ, false);
    // The back wheels' mounts knocked out of place by hand: only the reset puts them back.
    Wheel(2).m_Mount.pos.y += 0.25f;
    car.ApplyBend(-kAngleX, -kAngleY, 0.0f, kPivot, kRearZ, CARBEND_UNDO);
    EXPECT_TRUE(car.m_bBent) << "ApplyBend leaves the flag to Bend and Unbend";
    EXPECT_TRUE(AsBuilt(0));
    EXPECT_TRUE(AsBuilt(1));
    EXPECT_FALSE(AsBuilt(2));
    car.ResetWheelMounts();
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        EXPECT_TRUE(AsBuilt(i)) << i;
    EXPECT_EQ(car.m_Damage.m_DamageEventCount, 0) << "an undo does no damage";

    car.m_bBent = 0;
    car.Bend(kAngleX, kAngleY, 0.0f, kPivot, kRearZ, false);
    car.Unbend(kAngleX, kAngleY, 0.0f, kPivot, kRearZ);
    EXPECT_FALSE(car.m_bBent);
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        EXPECT_TRUE(AsBuilt(i)) << i;
    EXPECT_EQ(car.m_BendAngles[0], -kAngleX);
    // Unbending a car that is not bent changes nothing.
    Wheel(0).m_Mount.pos.x += 1.0f;
    car.Unbend(kAngleX, kAngleY, 0.0f, kPivot, kRearZ);
    EXPECT_FALSE(AsBuilt(0));
}

// Along x the car's own half is the right (negative x) one, along z the rear; each body has half the
// mass and the car's last velocity, the whole one waits out of the world.
TEST_F(CarBreakage, SplittingGivesTwoHalvesWithHalfTheMassEach)
{
    for (const int32_t axis : {0, 2})
    {
        SCOPED_TRACE(axis);
        m_pCar.reset();
        const int32_t bodies = TRigidBody::GetLiveCount();
        const int32_t hierarchies = THierarchy::GetLiveCount();
        m_pCar = std::make_unique<TCar>(DEMO_CAR_DESCRIPTOR, false);
        TCar& car = *m_pCar;
        TRigidBody* whole = car.m_pBody;
        THierarchy* model = car.m_pHierarchy;
        const float velocity[6] = {1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f};
        std::copy(std::begin(velocity), std::end(velocity), car.m_LastVelocity);

        car.SplitBody(axis);
        ASSERT_TRUE(car.m_bSplit);
        EXPECT_EQ(car.m_SplitAxis, axis);
        EXPECT_EQ(car.m_pSavedBody, whole);
        EXPECT_EQ(car.m_pSavedHierarchy, model);
        ASSERT_NE(car.m_pBody, whole);
        ASSERT_NE(car.m_pSecondBody, nullptr);
        ASSERT_NE(car.m_pHierarchy, model);
        ASSERT_NE(car.m_pSecondHierarchy, nullptr);
        EXPECT_FALSE(whole->IsSimulated());
        EXPECT_EQ(car.m_Damage.m_bWasted, 0) << "SplitBody does no damage";
        const TRigidBody* halves[2] = {car.m_pBody, car.m_pSecondBody};
        for (int32_t k = 0; k < 2; ++k)
        {
            SCOPED_TRACE(k);
            const TRigidBody& half = *halves[k];
            EXPECT_TRUE(half.IsSimulated());
            EXPECT_FLOAT_EQ(half.m_mass, 0.5f * whole->m_mass);
            EXPECT_FLOAT_EQ(half.m_invMass, 2.0f * whole->m_invMass);
            EXPECT_EQ(half.m_pArticulatedBody, whole->m_pArticulatedBody);
            EXPECT_EQ(half.m_velocity.y, 2.0f);
            EXPECT_EQ(half.m_angularVelocity.z, 0.3f);
            ASSERT_NE(half.m_pShape, nullptr);
            ASSERT_NE(half.m_pShape, whole->m_pShape);
            const AABox box = half.m_pShape->m_localBox;
            const float lo = box.centre.Get(axis) - box.half.Get(axis);
            const float hi = box.centre.Get(axis) + box.half.Get(axis);
            if (k == 0)
            {
                EXPECT_LE(hi, 1e-5f) << "the car keeps the negative side";
                EXPECT_LT(lo, -0.5f);
            }
            else
            {
                EXPECT_GE(lo, -1e-5f) << "the second half the positive side";
                EXPECT_GT(hi, 0.5f);
            }
        }
        EXPECT_EQ(TRigidBody::GetLiveCount(), bodies + car.m_WheelCount + 3);

        // A second split, or one along y, is ignored.
        TRigidBody* first = car.m_pBody;
        car.SplitBody(2 - axis);
        car.SplitBody(1);
        EXPECT_EQ(car.m_pBody, first);
        EXPECT_EQ(car.m_SplitAxis, axis);

        // Whole again where the first half is, at rest and back in the world.
        Pose moved = car.m_pBody->m_pose;
        moved.pos.x += 5.0f;
        car.m_pBody->SetPose(moved);
        car.Unsplit();
        EXPECT_FALSE(car.m_bSplit);
        EXPECT_EQ(car.m_pBody, whole);
        EXPECT_EQ(car.m_pHierarchy, model);
        EXPECT_EQ(car.m_pSecondBody, nullptr);
        EXPECT_EQ(car.m_pSecondHierarchy, nullptr);
        EXPECT_EQ(car.m_pSavedBody, nullptr);
        EXPECT_EQ(car.m_pSavedHierarchy, nullptr);
        EXPECT_TRUE(whole->IsSimulated());
        EXPECT_FLOAT_EQ(whole->m_pose.pos.x, moved.pos.x);
        EXPECT_EQ(whole->m_velocity.LengthSq(), 0.0f);
        EXPECT_EQ(whole->m_angularVelocity.LengthSq(), 0.0f);
        EXPECT_EQ(TRigidBody::GetLiveCount(), bodies + car.m_WheelCount + 1);
        EXPECT_EQ(THierarchy::GetLiveCount(), hierarchies + 1);

        // A car destroyed while split leaves nothing behind.
        car.SplitBody(axis);
        m_pCar.reset();
        EXPECT_EQ(TRigidBody::GetLiveCount(), bodies);
        EXPECT_EQ(THierarchy::GetLiveCount(), hierarchies);
    }
}

// Fires and bottle flames on a bent car: a fire node beyond the pivot burns where the bend carries it,
// one on the other side where it was; a bottle flame stays where it burst while the car is bent and
// goes back with the body when the bend is undone; a flame lit before the bend is carried by it.
TEST_F(CarBreakage, FiresAndBottleFlamesFollowTheBentBody)
{
    ASSERT_GE(m_pCar->m_FireNodeCount, 1);
    PlaceCar(Vec3{cartest::kRoadX, 0.5f, cartest::kRoadZ}, 0.7f);
    TCar& car = *m_pCar;
    const TRigidBody& body = *car.m_pBody;
    Mat34 node, model;
    car.m_pHierarchy->GetNodeMatrix(&node, car.m_pFireNodes[0].m_Node);
    body.m_renderModelPose.GetMatrix(&model);
    const Vec3 fire = node.pos;
    auto world = [&](const Vec3& modelPoint) {
        Vec3 w;
        model.TransformPoint(&w, modelPoint);
        return w;
    };
    auto through = [](const Mat34& m, const Vec3& p) {
        Vec3 out;
        m.TransformPoint(&out, p);
        return out;
    };
    // A flame's point in the model frame, from where it burns now.
    auto modelOf = [&](const TCarBottleFlame& flame) {
        Mat34 inverse;
        model.GetRigidInverse(&inverse);
        return through(inverse, flame.m_Flame.m_Position);
    };
    const float kMoved = 0.1f;

    struct Case
    {
        const char* what;
        float referenceZ;
        bool fireBends;
    };
    const Case cases[] = {
        {"the front bends", -2.5f, true},
        {"the rear bends", 2.5f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Vec3 pivot{0.0f, 0.5f, fire.z - 0.5f};
        // A point of the body a whole unit to either side of the pivot, on the side the fire is on or
        // on the other one.
        const Vec3 bentSide{0.5f, 0.8f, c.fireBends ? pivot.z + 1.0f : pivot.z - 1.0f};
        const Vec3 fixedSide{-0.5f, 0.8f, c.fireBends ? pivot.z - 1.0f : pivot.z + 1.0f};

        // Lit before the bend.
        car.AddBottleFlame(world(bentSide));
        TCarBottleFlame* early = car.m_pCurrentFlame;
        ASSERT_NE(early, nullptr);
        const Vec3 earlyStraight = modelOf(*early);

        car.Bend(kAngleX, kAngleY, 0.0f, pivot, c.referenceZ, false);
        ASSERT_TRUE(car.m_bBent);
        const Mat34 bend = car.m_BendMatrix;
        Mat34 unbend;
        bend.GetRigidInverse(&unbend);

        car.StartFireNode(CAR_FIRE_DARK_SMOKE, 0);
        const Vec3 fireAt = world(c.fireBends ? through(bend, fire) : fire);
        EXPECT_TRUE(Near(car.m_pFireNodes[0].m_Flame.m_Position, fireAt, 1e-4f)) << "lit where it burns";
        car.UpdateFlames(0.04f, 1.0f);
        EXPECT_TRUE(Near(car.m_pFireNodes[0].m_Flame.m_Position, fireAt, 1e-4f));
        EXPECT_EQ(Near(fireAt, world(fire), kMoved), !c.fireBends);
        EXPECT_TRUE(Near(early->m_Flame.m_Position, world(through(bend, earlyStraight)), 1e-4f))
            << "the earlier flame is carried by the bend";
        EXPECT_FALSE(Near(early->m_Flame.m_Position, world(earlyStraight), kMoved));

        // Lit on the bent car, on either side: on the bent part where the bend has carried it.
        car.AddBottleFlame(world(through(bend, bentSide)));
        TCarBottleFlame* bent = car.m_pCurrentFlame;
        const Vec3 bentAt = bent->m_Flame.m_Position;
        car.AddBottleFlame(world(fixedSide));
        TCarBottleFlame* fixed = car.m_pCurrentFlame;
        const Vec3 fixedAt = fixed->m_Flame.m_Position;
        car.UpdateFlames(0.04f, 1.04f);
        EXPECT_TRUE(Near(bent->m_Flame.m_Position, bentAt, 1e-4f)) << "where it burst";
        EXPECT_TRUE(Near(fixed->m_Flame.m_Position, fixedAt, 1e-4f));

        car.Unbend(kAngleX, kAngleY, 0.0f, pivot, c.referenceZ);
        ASSERT_FALSE(car.m_bBent);
        car.UpdateFlames(0.04f, 1.08f);
        Mat34 inverse;
        model.GetRigidInverse(&inverse);
        const Vec3 bentStraight = world(through(unbend, through(inverse, bentAt)));
        EXPECT_TRUE(Near(bent->m_Flame.m_Position, bentStraight, 1e-4f)) << "back with the unbent body";
        EXPECT_FALSE(Near(bentStraight, bentAt, kMoved));
        EXPECT_TRUE(Near(fixed->m_Flame.m_Position, fixedAt, 1e-4f)) << "the fixed side does not move";
        EXPECT_TRUE(Near(early->m_Flame.m_Position, world(earlyStraight), 1e-4f));
        EXPECT_TRUE(Near(car.m_pFireNodes[0].m_Flame.m_Position, world(fire), 1e-4f));

        car.StopFireNode(0);
        while (car.m_pCurrentFlame)
            car.UnlinkBottleFlame(car.m_pCurrentFlame);
    }
}

// No driver is needed for a car body to hear of its contacts: the car dropped on its roof onto the
// road, whole or split, reports the hits of every body it has.
TEST_F(CarBreakage, EveryBodyOfACarKeepsItsContactReportsWithoutADriver)
{
    for (const int32_t axis : {-1, 0, 2})
    {
        SCOPED_TRACE(axis);
        m_pCar.reset();
        m_pCar = std::make_unique<TCar>(DEMO_CAR_DESCRIPTOR, false);
        TCar& car = *m_pCar;
        const AABox box = car.m_pBody->m_pShape->m_localBox;
        Pose roof;
        roof.q.Set(0.0f, 0.0f, 1.0f, 0.0f);
        Vec3 com;
        roof.Rotate(&com, car.m_pBody->m_centreOfMass);
        // The roof a little above the road.
        roof.pos = Vec3{cartest::kRoadX, box.centre.y + box.half.y + 0.2f, cartest::kRoadZ} + com;
        car.m_pBody->SetPose(roof);
        car.m_pBody->ResetMotion();
        if (axis >= 0)
        {
            car.SplitBody(axis);
            ASSERT_TRUE(car.m_bSplit);
        }
        TRigidBody* bodies[2] = {car.m_pBody, car.m_pSecondBody};
        bool reported[2] = {false, false};
        for (int32_t step = 0; step < 40 && !(reported[0] && (reported[1] || !bodies[1])); ++step)
        {
            car.Update(cartest::kLogicStep);
            TDynamics::Step(cartest::kLogicStep);
            for (int32_t k = 0; k < 2; ++k)
                if (bodies[k] && bodies[k]->m_pContactReports)
                    reported[k] = true;
        }
        EXPECT_TRUE(reported[0]) << "the car's body";
        if (axis >= 0)
        {
            EXPECT_TRUE(reported[1]) << "the second half";
            TRigidBody* whole = car.m_pSavedBody;
            car.Unsplit();
            ASSERT_EQ(car.m_pBody, whole);
            EXPECT_TRUE(car.m_pBody->m_bKeepContactReports) << "whole again";
        }
    }
}

TEST_F(CarBreakage, ASplitWastesTheCarAndMarksTheCause)
{
    TCar& car = *m_pCar;
    car.Split(2);
    EXPECT_TRUE(car.m_bSplit);
    EXPECT_EQ(car.m_Damage.m_PartDamage[CARPART_ENGINE], 99);
    EXPECT_TRUE(car.m_Damage.m_bWasted);
    EXPECT_TRUE(car.m_Damage.m_bJustGotWasted);
    EXPECT_EQ(car.m_Damage.m_DamageFlags, 1u) << "set after the wasting cleared it";
    // Unsplitting a car that is not split changes nothing but the flag.
    car.Unsplit();
    TRigidBody* body = car.m_pBody;
    car.m_bSplit = 1;
    car.Unsplit();
    EXPECT_FALSE(car.m_bSplit);
    EXPECT_EQ(car.m_pBody, body);
}
}  // namespace
