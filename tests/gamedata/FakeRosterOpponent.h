#pragma once
// A computer opponent for tests that look at only a few of its answers: in play and not wasted as
// the members say, no driver, body or pursuit target, and every operation does nothing. A test
// derives from it and overrides what it needs.
#include "gamedata/RosterOpponent.h"
#include "library/foundation/TString.h"

class FakeRosterOpponent : public TRosterOpponent
{
public:
    FakeRosterOpponent() = default;
    FakeRosterOpponent(bool inPlay, bool wasted) : m_bInPlay(inPlay), m_bWasted(wasted) {}

    CarDriver* GetDriver() override { return nullptr; }
    TRigidBody* GetBody() override { return nullptr; }
    const TString& GetDescriptorName() const override { return m_Name; }
    bool IsCop() const override { return false; }
    bool IsInPlay() const override { return m_bInPlay; }
    bool IsWasted() const override { return m_bWasted; }
    void EnterPlay() override {}
    void LeavePlay() override {}
    void SuspendFor(float) override {}
    void Resume() override {}
    void PlaceCar(float, float, float, float, float, float, bool) override {}
    void SetDisplayName(const char*) override {}
    void SetDamage(float) override {}
    void Update(float) override {}
    void Simulate(float, float, float) override {}
    void Draw() override {}
    void UpdateSounds() override {}
    bool HasPursuitTarget() const override { return false; }
    void SetPursuitTarget(CarDriver*) override {}
    void SetNastinessFactor(float) override {}
    void SetPursuitFactor(float) override {}
    void SetPursuitRanges(float, float) override {}
    void SetPursuitSkills(float, float, float) override {}

    TString m_Name;
    bool m_bInPlay = true;
    bool m_bWasted = false;
};
