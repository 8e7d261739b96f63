#pragma once
// The race roster's view of a computer opponent and of the race path. The AI's opponent driver
// implements the opponent view and installs its factory at start-up; the race path comes with the
// road network, still to come. Without the factory and a path the roster makes no opponents.
#include <cstdint>

#include "library/math/MathTypes.h"

class CarDriver;
class CarInfo;
class TRigidBody;
class TString;

// The race path the opponents follow: sections with points along them.
class TRosterPath
{
public:
    virtual ~TRosterPath() = default;
    virtual int32_t GetSectionCount() const = 0;
    // A point of the section, fraction 0 at its start and 1 at its end.
    virtual Vec3 GetSectionPoint(int32_t section, float fraction) const = 0;
};

class TRosterOpponent
{
public:
    virtual ~TRosterOpponent() = default;

    // The driver as the player record and the rules see it, and its car's body.
    virtual CarDriver* GetDriver() = 0;
    virtual TRigidBody* GetBody() = 0;
    // The car's descriptor name.
    virtual const TString& GetDescriptorName() const = 0;

    virtual bool IsCop() const = 0;
    virtual bool IsInPlay() const = 0;
    virtual bool IsWasted() const = 0;
    virtual void EnterPlay() = 0;
    virtual void LeavePlay() = 0;
    virtual void SuspendFor(float seconds) = 0;
    virtual void Resume() = 0;
    virtual void PlaceCar(float x, float y, float z, float dx, float dy, float dz, bool flag) = 0;
    virtual void SetDisplayName(const char* name) = 0;
    virtual void SetDamage(float value) = 0;

    // The car interface's operations and the opponent's sounds.
    virtual void Update(float dt) = 0;
    virtual void Simulate(float dt, float f, float c) = 0;
    virtual void Draw() = 0;
    virtual void UpdateSounds() = 0;

    // Pursuit: whether it has a target, and setting one.
    virtual bool HasPursuitTarget() const = 0;
    virtual void SetPursuitTarget(CarDriver* target) = 0;
    // Non-cops: the nastiness factor. Cops: the first pursuit factor, the two pursuit ranges and the
    // three pursuit skill values.
    virtual void SetNastinessFactor(float factor) = 0;
    virtual void SetPursuitFactor(float factor) = 0;
    virtual void SetPursuitRanges(float first, float second) = 0;
    virtual void SetPursuitSkills(float a, float b, float c) = 0;
};

// What the roster still reaches through a table: the opponent factory the AI installs and, null
// until their modules exist, the race path loader with its debug lines (the road network) and the
// blast push (the blast manager). The AI's class-wide values, clock and route budget the roster
// sets on TAIOpponent directly.
struct TRosterAIHooks
{
    // A new opponent for the car; null on failure.
    TRosterOpponent* (*pfnCreateOpponent)(CarInfo* car, int32_t number, TRosterPath* path, bool cop,
                                          int32_t extra) = nullptr;
    // The race path from a path file in the current asset search; null on failure.
    TRosterPath* (*pfnLoadPath)(const char* fileName) = nullptr;
    // Draws the race-path lines when their debug switch is on.
    void (*pfnDrawRaceLine)() = nullptr;
    // The blast manager's push on one car.
    void (*pfnApplyBlast)(void* blastManager, CarDriver* car) = nullptr;
};

extern TRosterAIHooks g_RosterAIHooks;
