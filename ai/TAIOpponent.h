#pragma once
// The computer driver of one car, as the race roster creates and walks it. It is a car driver like
// the player's, chained with the other opponents through the driver's links. Its driving (route
// finding, pursuit, steering) is the AI's own work still to come: until then its controls stay idle
// and the car only rolls where the world pushes it.
#include <cstdint>

#include "vehicles/CarDriver.h"

class CarInfo;
class TPtrList;
class TRosterPath;

class TAIOpponent : public CarDriver
{
public:
    // A driver kind of its own among the drivers.
    static constexpr int32_t DRIVER_KIND = 2;

    TAIOpponent(int32_t number, CarInfo* car, TRosterPath* path, bool cop, bool extra);
    ~TAIOpponent() override;

    // --- car driver ---
    void ReadControls(float dt) override;
    void Update(float dt) override;
    void Simulate(float dt, float f, float c) override;
    void Draw() override;

    // --- what the roster, the rules and the display ask and set ---
    CarDriver* GetDriver() { return this; }
    TRigidBody* GetBody() { return m_Car.m_pBody; }
    const TString& GetDescriptorName() const { return m_DescriptorName; }
    bool IsCop() const { return m_bCop != 0; }
    bool IsInPlay() const { return m_bInPlay != 0; }
    bool IsWasted() const { return m_bWasted != 0 || m_Car.m_Damage.m_bWasted != 0; }
    void EnterPlay();
    void LeavePlay();
    // Driving waits until the AI clock reaches now + seconds; an end already later stays.
    void SuspendFor(float seconds);
    void Resume();
    bool IsSuspended() const;
    // The car at the point, turned about the vertical to face the direction's horizontal part.
    void PlaceCar(float x, float y, float z, float dx, float dy, float dz, bool flag);
    void SetDisplayName(const char* name) { m_DisplayName = name; }
    void SetDamage(float value) { m_Damage = value; }
    // Called by the roster after each simulate.
    virtual void UpdateSounds();

    bool HasPursuitTarget() const { return m_pPursuitTarget != nullptr; }
    void SetPursuitTarget(CarDriver* target) { m_pPursuitTarget = target; }
    void SetNastinessFactor(float factor) { m_NastinessFactor = factor; }
    void SetPursuitFactor(float factor) { m_PursuitFactor = factor; }
    void SetPursuitRanges(float first, float second)
    {
        m_PursuitRange[0] = first;
        m_PursuitRange[1] = second;
    }
    void SetPursuitSkills(float a, float b, float c)
    {
        m_PursuitSkill[0] = a;
        m_PursuitSkill[1] = b;
        m_PursuitSkill[2] = c;
    }

    // Clears the one-route-search-per-frame flag.
    static void ResetRouteBudget();
    // Level close: the clock and the counters back to 0.
    static void ResetModule();

    // --- fields ---
    int32_t m_Number = 0;
    TRosterPath* m_pPath = nullptr;
    uint8_t m_bCop = 0;
    uint8_t m_bExtra = 0;
    uint8_t m_bInPlay = 1;
    uint8_t m_bWasted = 0;
    uint8_t m_bSuspended = 0;
    float m_SuspendUntil = 0.0f;
    float m_Damage = 0.0f;
    CarDriver* m_pPursuitTarget = nullptr;
    float m_NastinessFactor = 1.0f;
    float m_PursuitFactor = 1.0f;
    float m_PursuitRange[2] = {};
    float m_PursuitSkill[3] = {};

    // --- class-wide values, set by the race roster ---
    static TPtrList* s_pOpponentList;
    static float s_Nastiness;
    static int32_t s_AggressionLevel;
    static float s_Clock;
    static TRosterPath* s_pRacePath;
    static int32_t s_PathSteps;
    static bool s_bRouteSearched;
    static int32_t s_RouteSearches;
};
