#pragma once
// Spline props: animated props that travel along a Bezier path instead of a key cycle (a cable car,
// a tram, a boat), looping along it or going back and forth with a pause at each end. Attachments
// spin a node subtree with the prop's forward speed or puff coloured smoke at a node.
//
// In a spline prop segTime is the path parameter (0 to 1) in loop mode and seconds into the cycle in
// back-and-forth mode, where curKey holds the phase: 0 waiting at the start, 1 going out, 2 waiting at
// the far end, 3 coming back. The sound entries of a sound description are indexed by phase.
#include <cstdint>
#include <memory>

#include "library/props/AnimatedProp.h"

class SplineBezier;

class SplineProp : public AnimatedProp
{
public:
    // Loads the description asset. A missing description or model raises "Unable to retrieve asset:
    // %s"; a description that does not read, a path shorter than one unit, a speed of 0 or one that
    // is not a finite number (or not positive, back and forth), a pause that is negative or not finite
    // and a node the model lacks are refused with a fatal error naming it. SMOKE_NULL colour
    // components are clamped to 0..255.
    explicit SplineProp(const char* name);
    ~SplineProp() override;

    void OnReplayModeChanged(int32_t newMode) override;
    void Update(float dt) override;
    float GetDuration() override { return m_fCycleDuration; }
    Vec3 GetPointVelocity(const Vec3& point) override;

    SplineBezier* GetPath() const { return m_pPath.get(); }

    bool m_bPingPong = false;
    Mat34 m_RootMatrix{};
    float m_fCycleDuration = 0.0f;
    float m_fRate = 1.0f;
    float m_fTravelTime = 1.0f;
    float m_fLastStep = 0.04f;
    float m_fPause = 0.0f;

protected:
    void SaveLiveState() override;
    void RestoreLiveState() override;

private:
    void ReadOptions(TLex& lex);
    void SetPoseFromPath(float u);

    std::unique_ptr<SplineBezier> m_pPath;
    float m_fSavedLastStep = 0.04f;
};

// Spins the subtree of a node in proportion to the prop's forward speed (wheels, propellers).
class PropRotator : public PropAttachment
{
public:
    PropRotator(int32_t node, float factor);
    void Update(AnimatedProp& prop, float frameTime) override;
    void ReplayUpdate(AnimatedProp& prop, float step) override { Update(prop, step); }
    void Draw(AnimatedProp& prop, const Mat34& world) override;

    int32_t m_iNode;
    float m_fFactor;
    Mat34 m_Spin;
};

// Puffs smoke of one colour at a node every tenth of a second of frame time.
class PropSmokeEmitter : public PropAttachment
{
public:
    PropSmokeEmitter(int32_t node, uint32_t colour) : m_iNode(node), m_uColour(colour) {}
    void Update(AnimatedProp& prop, float frameTime) override;
    void ReplayUpdate(AnimatedProp&, float) override {}
    void Draw(AnimatedProp&, const Mat34&) override {}

    int32_t m_iNode;
    uint32_t m_uColour;
    float m_fTimer = 0.0f;
};

// The SMOKE_NULL colour: opaque, each component clamped to 0..255 so that none spills into the next.
uint32_t prop_SmokeColour(int32_t red, int32_t green, int32_t blue);
