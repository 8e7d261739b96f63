#pragma once
// The local player's driver: reads the player's car controls into the car's inputs, lets damaged
// steering, gearbox and brakes spoil them, runs the repair and door controls, pays for cunning
// stunts and puts the car back on the road from its trail of safe poses (also when it leaves the
// world). The network car driver derives from it.
#include <cstdint>

#include "vehicles/CarDriver.h"

class CarControls;
class TRigidBody;

// Where a car's 3D sounds play from: its body's position and velocity (at and moving point at
// them), or nowhere (both null) without a body. Held in place: the pointers are into itself.
struct CarSoundPlace
{
    explicit CarSoundPlace(const TRigidBody* body);
    CarSoundPlace(const CarSoundPlace&) = delete;
    CarSoundPlace& operator=(const CarSoundPlace&) = delete;

    float position[3] = {};
    float velocity[3] = {};
    const float* at = nullptr;
    const float* moving = nullptr;
};

class HumanDriver : public CarDriver
{
public:
    HumanDriver(CarControls* controls, int32_t kind, const char* descriptorName);
    ~HumanDriver() override;

    // --- primary interface ---
    void ReadControls(float dt) override;
    // The fixed step of a network game's drivers, in place of Update; the network driver fills it.
    virtual void NetworkStep(float /*dt*/) {}
    // Once a frame, the car's sounds (engineOnly: only the engine and drive train).
    virtual void UpdateSounds(float dt, bool engineOnly);
    // To the pose, or (null) to the newest free spot of the trail, fading in; the camera snaps behind.
    virtual void Recover(const Pose* pose);
    // Pops the trail to the newest pose the car can stand at; false when the trail runs out.
    virtual bool FindRecoveryPose(Pose* out);
    // Every logic step, the steering device's force-feedback effects.
    virtual void UpdateForceFeedback(float dt);
    // The effect timers and the car-sound state are shared (there is one human driver); a new driver
    // starts them afresh, its samples looked up again for the level that made it.
    static void ResetFeelAndSoundState();

    // --- car interface ---
    void Update(float dt) override;

    // Every 2 s while in game: a car outside the world's box (60 higher at the top) recovers.
    void CheckOutsideWorld(float dt);
    void ResetStuntTracking();
    // Whether another body stands in the car's collision box placed, unrotated, at the pose.
    bool IsRecoverySpotBlocked(const Pose& pose) const;

    // --- fields ---
    CarControls* m_pControls; // not owned
    // Cleared by the game core during the race-start scripts.
    uint8_t m_bControlsEnabled = 1;
    // One per wheel: the surface bumpiness felt in the last step.
    float* m_pWheelSurface = nullptr;
    // Stunt state, game-clock seconds (0: not yet).
    float m_LastStuntTime = 0.0f;
    float m_TouchdownTime = 0.0f;
    float m_AirborneEndTime = 0.0f;
    float m_AirborneStartTime = 0.0f;
    float m_UpsideDownMoment = 0.0f;
    float m_StuntSpare = 0.0f;
    float m_RepairReleaseTime = 0.0f;
    float m_OutsideWorldTimer = 0.0f;
    // The wheel-spin control went down before the race clock started.
    uint8_t m_bLaunchReady = 0;
    // The player's siren, switched by its game key.
    uint8_t m_bSiren = 0;

private:
    void DetectStunt();
    // Steering input of this step from the analogue devices or the keys.
    float ReadSteering(float dt);
    void ReadGearbox(float a, float b);
    void ApplyFaults(float dt);

    // The repair control's state in the last step.
    bool m_bRepairWasDown = false;
    // "DOOROPEN", looked up on the first read.
    bool m_bDoorSampleLooked = false;
    int32_t m_DoorOpenSample = -1;
};
