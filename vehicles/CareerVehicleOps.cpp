/*
 * Fills the career's table of function pointers with adapters that work on a CarDriver, so that
 * the career code can reach the car through the table alone. The adapters keep no state of their
 * own; they read or write the driver's car directly. Installing sets the pointers and removing
 * puts an empty table in their place.
 */
#include "vehicles/CareerVehicleOps.h"

#include "gamedata/CareerGameValues.h"
#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"

namespace
{
// Per category: level (upgrades bought), slots bought, maximum.
void GetUpgrades(const CarDriver* vehicle, int32_t out[9])
{
    // The array is flat with three values per category, so category 2 sits at 6 to 8. SetUpgrades
    // reads the same layout back, and the two must change together.
    for (int32_t c = 0; c < CAR_UPGRADE_COUNT; ++c)
    {
        const TCarUpgrade& u = vehicle->m_Car.m_Upgrades[c];
        out[c * 3 + 0] = u.m_Level;
        out[c * 3 + 1] = u.m_Slots;
        out[c * 3 + 2] = u.m_Maximum;
    }
}

void SetUpgrades(CarDriver* vehicle, const int32_t values[9])
{
    for (int32_t c = 0; c < CAR_UPGRADE_COUNT; ++c)
    {
        TCarUpgrade& u = vehicle->m_Car.m_Upgrades[c];
        u.m_Level = values[c * 3 + 0];
        u.m_Slots = values[c * 3 + 1];
        u.m_Maximum = values[c * 3 + 2];
    }
}

bool IsWasted(const CarDriver* vehicle)
{
    return vehicle->m_Car.m_Damage.m_bWasted != 0;
}

void ClearWasted(CarDriver* vehicle)
{
    vehicle->m_Car.m_Damage.m_bWasted = 0;
}

// Only the player's driver puts its car back on the road; the argument asks for no particular pose,
// so the driver takes the best spot of its trail.
void Recover(CarDriver* vehicle, int32_t /*argument*/)
{
    // For any other kind of driver the cast gives null and the call does nothing.
    if (auto* human = dynamic_cast<HumanDriver*>(vehicle))
        human->Recover(nullptr);
}

bool GetPosition(const CarDriver* vehicle, Vec3* out)
{
    const TRigidBody* body = vehicle->m_Car.m_pBody;
    // Without a body the answer is false and the output is left untouched, so the caller must test
    // the result before using it.
    if (!body)
        return false;
    *out = body->m_pose.pos;
    return true;
}

void ShowAsTarget(CarDriver* vehicle, bool target)
{
    if (target)
        vehicle->ShowAsTarget();
    else
        vehicle->HideAsTarget();
}
} // namespace

void vehicles_InstallCareerVehicleOps()
{
    TCareerVehicleOps& ops = g_CareerGameValues.vehicle;
    ops.pfnGetUpgrades = GetUpgrades;
    ops.pfnSetUpgrades = SetUpgrades;
    ops.pfnIsWasted = IsWasted;
    ops.pfnClearWasted = ClearWasted;
    ops.pfnRecover = Recover;
    ops.pfnGetPosition = GetPosition;
    ops.pfnShowAsTarget = ShowAsTarget;
}

void vehicles_RemoveCareerVehicleOps()
{
    g_CareerGameValues.vehicle = TCareerVehicleOps{};
}
