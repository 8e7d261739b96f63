// The computer opponent as the race roster drives it, on the real demo car: suspension, play,
// placement, the opponents' chain and the module's class-wide values.
#include <gtest/gtest.h>

#include <memory>

#include "ai/TAIOpponent.h"
#include "gamedata/CarInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/math/MathTypes.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/carsim/CarsimScene.h"
#include "vehicles/CarDriver.h"
#include "Core/base/kzGame.h"

namespace
{
class AIOpponentTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        TAIOpponent::ResetModule();
        const std::string record = std::string("NAME \"kes\" DESCRIPTOR \"") + CARSIM_CAR_DESCRIPTOR + "\" DRIVER_TYPE 3 END";
        const std::string strings = "DISPLAY_NAME \"Kestrel\" END";
        const TBuffer a(record.data(), int32_t(record.size()));
        const TBuffer b(strings.data(), int32_t(strings.size()));
        TLex la(a), lb(b);
        m_pCar = std::make_unique<CarInfo>(la, lb);
    }
    std::unique_ptr<TAIOpponent> Make(int32_t number, bool cop)
    {
        return std::make_unique<TAIOpponent>(number, m_pCar.get(), nullptr, cop, true);
    }

    ScopedGlobal<float> m_KeepClock{TAIOpponent::s_Clock};
    ScopedGlobal<int32_t> m_KeepPathSteps{TAIOpponent::s_PathSteps};
    ScopedGlobal<bool> m_KeepRouteSearched{TAIOpponent::s_bRouteSearched};
    ScopedGlobal<int32_t> m_KeepRouteSearches{TAIOpponent::s_RouteSearches};
    std::unique_ptr<CarInfo> m_pCar;
};
} // namespace

TEST_F(AIOpponentTest, SuspensionKeepsTheLaterEnd)
{
    std::unique_ptr<TAIOpponent> o = Make(1, false);
    ASSERT_NE(o, nullptr);
    TAIOpponent::s_Clock += 2.0f;
    o->SuspendFor(10.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendUntil, 12.0f);
    o->SuspendFor(5.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendUntil, 12.0f) << "a later end already set stays";
    o->SuspendFor(20.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendUntil, 22.0f);
    EXPECT_TRUE(o->IsSuspended());
    TAIOpponent::s_Clock += 20.5f;
    EXPECT_FALSE(o->IsSuspended()) << "the clock passed the end";
    o->SuspendFor(1.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendUntil, 23.5f);
    o->Resume();
    EXPECT_FALSE(o->IsSuspended());
    o->SuspendFor(1.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendUntil, 23.5f) << "after a resume the new end counts from now";
}

// The race path waits for the road network. The route budget and the module reset clear what the
// roster asks them to.
TEST_F(AIOpponentTest, NoRacePathYetAndTheModuleResets)
{
    EXPECT_EQ(RaceRoster::s_pfnLoadPath, nullptr) << "no race path without the road network";
    TAIOpponent::s_Clock = 1.5f;
    TAIOpponent::s_PathSteps = 5;
    TAIOpponent::s_RouteSearches = 2;
    TAIOpponent::s_bRouteSearched = true;
    TAIOpponent::ResetRouteBudget();
    EXPECT_FALSE(TAIOpponent::s_bRouteSearched);
    EXPECT_EQ(TAIOpponent::s_Clock, 1.5f) << "the budget alone";
    TAIOpponent::s_bRouteSearched = true;
    TAIOpponent::ResetModule();
    EXPECT_EQ(TAIOpponent::s_Clock, 0.0f);
    EXPECT_EQ(TAIOpponent::s_PathSteps, 0);
    EXPECT_EQ(TAIOpponent::s_RouteSearches, 0);
    EXPECT_FALSE(TAIOpponent::s_bRouteSearched);
}

TEST_F(AIOpponentTest, CreatedOpponentsJoinTheChainAndLeaveItWhenDeleted)
{
    std::unique_ptr<TAIOpponent> a = Make(1, false);
    std::unique_ptr<TAIOpponent> b = Make(2, true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_Number, 1);
    EXPECT_TRUE(b->IsCop());
    EXPECT_STREQ(a->m_DisplayName.c_str(), "Kestrel");
    EXPECT_EQ(a->m_DriverType, 3);
    EXPECT_EQ(a->GetDriver(), static_cast<CarDriver*>(a.get()));
    EXPECT_EQ(FindDriverByBody(a->GetBody()), a.get());
    EXPECT_EQ(FindDriverByBody(b->GetBody()), b.get());
    a.reset();
    EXPECT_EQ(kzGame::s_pFirstOpponent, b.get());
    EXPECT_EQ(b->m_pNextOpponent, nullptr);
    b.reset();
    EXPECT_EQ(kzGame::s_pFirstOpponent, nullptr);
}

TEST_F(AIOpponentTest, PlayAndPlacement)
{
    std::unique_ptr<TAIOpponent> o = Make(1, true);
    ASSERT_NE(o, nullptr);
    o->PlaceCar(cartest::kRoadX, 1.0f, cartest::kRoadZ, 1.0f, 0.0f, 0.0f, false);
    TRigidBody* body = o->GetBody();
    Vec3 forward;
    quat_RotateVector(&forward, body->m_pose.q, Vec3{0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);

    // Out of play the driver does nothing in its step; in play its controls stay idle. The drivers
    // ask a car's driver whether it is a computer opponent.
    const auto* asRoster = dynamic_cast<const TAIOpponent*>(static_cast<const CarDriver*>(o.get()));
    ASSERT_NE(asRoster, nullptr);
    o->LeavePlay();
    EXPECT_FALSE(asRoster->IsInPlay());
    o->m_Car.m_Throttle = 1.0f;
    o->Update(cartest::kLogicStep);
    EXPECT_EQ(o->m_Car.m_Throttle, 1.0f);
    o->EnterPlay();
    EXPECT_TRUE(asRoster->IsInPlay());
    o->Update(cartest::kLogicStep);
    EXPECT_EQ(o->m_Car.m_Throttle, 0.0f);
    o->SetDamage(98.0f);
    EXPECT_EQ(o->m_Damage, 98.0f);
    EXPECT_FALSE(o->IsWasted());
    o->m_Car.m_Damage.m_bWasted = 1;
    EXPECT_TRUE(o->IsWasted()) << "the car's own wasted state counts";
}
