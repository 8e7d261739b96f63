#pragma once
// One wheel of a car: what the descriptor gives it, then the state the dynamics step and the visual
// update keep in it.
#include <cstdint>

#include "library/math/MathTypes.h"

class TRigidBody;
struct TProbeHit;
struct TSurfaceAttribute;

// m_Flags bits.
constexpr uint32_t CARWHEEL_STEERED = 0x01;
constexpr uint32_t CARWHEEL_STEERED_OPPOSITE = 0x02;
constexpr uint32_t CARWHEEL_DRIVEN = 0x04;
// An airborne driven wheel spins the other way round.
constexpr uint32_t CARWHEEL_SPIN_REVERSED = 0x08;
constexpr uint32_t CARWHEEL_DETACHABLE = 0x10;

// The bits of the descriptor's placement and steering codes.
uint32_t car_PlacementFlags(int32_t code);
uint32_t car_SteeringFlags(int32_t code);

struct TCarWheel
{
    // At rest on a fully extended suspension, with a fresh bump phase in [0, pi) from the shared
    // generator. The surface id goes to 0 here, not to -1.
    void Reset();
    // The step's probe found nothing: off the ground, the suspension fully out, no surface.
    void LoseGround();
    // The probe's hit: touching and loaded on its surface, point, normal and body, the suspension
    // where the hit stopped it.
    void TakeGround(const TProbeHit& probe);
    // The ground's bumps under a touching wheel: the bump phase goes on with the spin, and the contact
    // point, the suspension and the ground's velocity move with it by `amplitude`.
    void Bump(const TRigidBody& body, float amplitude, float dt);
    // The roll phase goes on with the spin, kept within a turn of zero.
    void Roll(float dt);
    // m_Matrix, the wheel as drawn: wobble, roll, steering and fold, then the tilt and the mount,
    // moved along the suspension.
    void UpdateMatrix();

    uint32_t m_Flags = 0;
    Mat34 m_Matrix{};
    TRigidBody* m_pContactBody = nullptr;
    uint8_t m_bHasPrevContact = 0;
    Vec3 m_PrevContactPoint{};
    Mat34 m_Mount{};
    int32_t m_OffsetNode = -1;
    int32_t m_CentredNode = -1;
    float m_SuspPos = 0.0f;
    float m_SuspTop = 0.0f;
    float m_SuspBottom = 0.0f;
    float m_Stiffness = 0.0f;
    float m_Damping = 0.0f;
    // Unit length.
    Vec3 m_SuspDir{};
    Mat34 m_Tilt{};
    float m_TiltDeg = 0.0f;
    float m_Radius = 0.0f;
    float m_SpinInertia = 0.0f;
    float m_Mass = 0.0f;
    float m_InvMass = 0.0f;
    float m_Spin = 0.0f;
    float m_RollPhase = 0.0f;
    float m_DriveTorque = 0.0f;
    float m_BrakeTorque = 0.0f;
    float m_RoadTorque = 0.0f;
    float m_BumpPhase = 0.0f;
    float m_SteerAngle = 0.0f;
    float m_FoldAngle = 0.0f;
    float m_Wobble = 0.0f;
    uint8_t m_bTouching = 0;
    uint8_t m_bLoaded = 0;
    Vec3 m_ContactNormal{};
    Vec3 m_GroundVelocity{};
    float m_SuspForce = 0.0f;
    float m_EffectTimers[3] = {};
    float m_Skid = 0.0f;
    uint8_t m_bMarking = 0;
    Vec3 m_LastMarkPoint{};
    Vec3 m_MarkSide{};
    int32_t m_SurfaceId = -1;
    TSurfaceAttribute* m_pSurface = nullptr;
    Vec3 m_ContactPoint{};
    Vec3 m_PrevContactPos{};
    uint8_t m_bDetached = 0;
    TRigidBody* m_pWheelBody = nullptr;
    // Low three bytes the tyre-mark colour, high byte the oil picked up.
    uint32_t m_MarkColour = 0;
};
