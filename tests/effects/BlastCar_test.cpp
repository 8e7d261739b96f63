// A blast front reaching the demo car: the body woken and pushed away from the centre by
// m = strength x min(strength / D x 0.25, 3), half of it on its velocity and a fifth on its spin, the
// body dented and the parts damaged, once a wave; a harmless wave leaves it alone.
#include <gtest/gtest.h>

#include <memory>

#include "effects/BlastManager.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/THierarchy.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "vehicles/CarDriver.h"

namespace
{
class ParkedCar : public CarDriver
{
public:
    ParkedCar() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) { m_Car.Reset(); }
    void ReadControls(float) override {}
};

int32_t PartDamage(const TCar& car)
{
    int32_t sum = 0;
    for (int32_t d : car.m_Damage.m_PartDamage)
        sum += d;
    return sum;
}

class BlastCarTest : public VehicleWorldFixture
{
protected:
    ScopedGlobal<ExplodeAnimManagerBase*> m_NoFireballs{g_pExplodeAnimManager, nullptr};
};

TEST_F(BlastCarTest, TheFrontPushesAndDentsACarOnce)
{
    struct Case
    {
        float strength, distance, m;
    };
    const Case cases[] = {
        {40.0f, 10.0f, 40.0f},                      // min(40 / 10 x 0.25, 3) = 1
        {40.0f, 30.0f, 40.0f * 40.0f / 30.0f * 0.25f},
        {40.0f, 3.0f, 120.0f},                      // held to 3
        {-40.0f, 10.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.strength << " at " << c.distance);
        ParkedCar car;
        TRigidBody* body = car.m_Car.m_pBody;
        ASSERT_NE(body, nullptr);
        body->m_velocity = Vec3{0, 0, 0};
        body->m_angularVelocity = Vec3{0, 0, 0};
        const Vec3 at = body->m_pose.pos;
        const Vec3 dir = Vec3{0.6f, 0.0f, -0.8f};
        BlastManager blasts(nullptr, nullptr);
        blasts.AddBlast(at - dir * c.distance, c.strength);
        const int32_t damage = PartDamage(car.m_Car);
        Vec3 gained{0, 0, 0}, spun{0, 0, 0};
        int32_t steps = 0;
        // Far from the camera, so that the wave goes on past the car.
        while (blasts.NumWaves() > 0 && steps < 20)
        {
            const Vec3 before = body->m_velocity, spinBefore = body->m_angularVelocity;
            blasts.Update(at + Vec3{0, 0, 5000}, 0.04f, nullptr);
            blasts.ApplyToCar(&car);
            gained += body->m_velocity - before;
            spun += body->m_angularVelocity - spinBefore;
            ++steps;
        }
        EXPECT_NEAR(gained.x, dir.x * c.m * 0.5f, 1e-3f);
        EXPECT_NEAR(gained.z, dir.z * c.m * 0.5f, 1e-3f);
        EXPECT_NEAR(gained.y, 0.0f, 1e-3f);
        EXPECT_NEAR(spun.x, dir.x * c.m * 0.2f, 1e-3f);
        EXPECT_NEAR(spun.z, dir.z * c.m * 0.2f, 1e-3f);
        if (c.m > 0.0f)
        {
            EXPECT_GT(PartDamage(car.m_Car), damage) << "the damage model took the impact";
        }
        else
        {
            EXPECT_EQ(PartDamage(car.m_Car), damage);
        }
    }
}
}  // namespace
