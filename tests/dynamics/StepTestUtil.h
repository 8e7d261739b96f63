#pragma once
// A small world for the step's tests: the default grid, bodies placed with a velocity and a predicted
// pose, static floors, and everything taken down again in the fixture's TearDown.
#include <memory>
#include <vector>

#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TStaticCollision.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace steptest
{
constexpr float kDt = 0.04f;

class StepWorld : public ::testing::Test
{
protected:
    void SetUp() override { TDynamics::Init("", 0.0f); }
    void TearDown() override
    {
        bodies.clear();
        floors.clear();
        TDynamics::Shutdown();
        EXPECT_EQ(TStaticCollision::GetList().Count(), 0);
        dyntest::ExpectWorldEmpty();
    }

    // An active box of half extents h at the pose, moving at v, its next pose predicted without forces.
    TRigidBody* Box(const Pose& pose, const Vec3& v = {0, 0, 0}, float mass = 10.0f, const Vec3& h = {0.5f, 0.5f, 0.5f})
    {
        bodies.emplace_back(dyntest::MakeBody(mass, h));
        TRigidBody* body = bodies.back().get();
        body->Activate();
        Place(body, pose, v);
        return body;
    }
    static void Place(TRigidBody* body, const Pose& pose, const Vec3& v)
    {
        body->SetPose(pose);
        body->m_velocity = v;
        body->m_angularVelocity = Vec3{0, 0, 0};
        body->IntegratePose(kDt);
    }
    // A floor square of half size s at height y.
    void Floor(float y, float s = 50.0f)
    {
        floors.push_back(std::make_unique<TStaticCollision>(coltest::MakeMesh(coltest::FloorSpec(s, y))));
    }

    std::vector<std::unique_ptr<TRigidBody>> bodies;
    std::vector<std::unique_ptr<TStaticCollision>> floors;
};

inline Pose At(float x, float y, float z)
{
    return Pose{{0, 0, 0, 1}, {x, y, z}};
}
}  // namespace steptest
