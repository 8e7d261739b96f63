#pragma once
// The player's car actions: the controls the human driver reads, the gearbox and steering options
// the bindings files keep, the analogue steering curve, and the force-feedback settings with the
// five effects on the steering device.
#include <cstdint>

#include "library/input/InputBindingsFile.h"

class TInputManager;
class TInputControl;
class TLinearTable;
class TSpringEffect;
class TVibrationEffect;
class TDamperEffect;
class TConstantForceEffect;
class TFrictionEffect;

// One registered car action: its text key in "Misc_Strings" and its default key.
struct TCarControlAction
{
    const char* textKey;
    int scancode;
};
// The car actions in registration order (which is also their order in the bindings files).
constexpr int CAR_CONTROL_ACTION_COUNT = 17;
extern const TCarControlAction g_CarControlActions[CAR_CONTROL_ACTION_COUNT];

// Points of the steering curve.
constexpr int CAR_STEERING_CURVE_POINTS = 11;

class CarControls
{
public:
    // Registers the car actions with the manager (each user-bindable and not shareable, named by the
    // localised text of its key, the key itself when the page has none).
    explicit CarControls(TInputManager* inputManager);
    ~CarControls();
    CarControls(const CarControls&) = delete;
    CarControls& operator=(const CarControls&) = delete;

    // The four options as the bindings files keep them.
    TInputCarOptions GetFileOptions() const;
    void SetFileOptions(const TInputCarOptions& options);
    // The four strengths of the game option: master, vibration, impact and road gains.
    void SetForceFeedbackStrengths(const float strengths[4]);
    // Re-reads whether force feedback is on from the game options (on when there are none).
    void ReadForceFeedbackOption();
    // With force feedback on: makes the five effects on the right-steering control's device the first
    // time, then (every call) sends their starting values.
    void CreateForceFeedback();
    // Releases the effects, re-reads the option and creates them again (the settings changed).
    void ResetForceFeedback();
    // Steering input for an analogue steering magnitude 0..1.
    float SteeringCurve(float magnitude) const;

    TInputManager* m_pInputManager; // not owned
    // Null when there is no keyboard.
    TInputControl* m_pAccelerate = nullptr;
    TInputControl* m_pBrake = nullptr;
    TInputControl* m_pHandBrake = nullptr;
    TInputControl* m_pLeft = nullptr;
    TInputControl* m_pRight = nullptr;
    TInputControl* m_pGearUp = nullptr;
    TInputControl* m_pGearDown = nullptr;
    TInputControl* m_pWheelSpin = nullptr;
    TInputControl* m_pRepair = nullptr;
    TInputControl* m_pDoors = nullptr;
    uint8_t m_bAutoReverse = 1;
    uint8_t m_bAutomatic = 1;
    // How many gears the controls may select.
    int32_t m_GearLimit = 7;
    // Kept with the options; the driver never reads it.
    int32_t m_GearCount2 = 7;
    TInputControl* m_pReverseGear = nullptr;
    TInputControl* m_pFirstGear = nullptr;
    TInputControl* m_pSecondGear = nullptr;
    TInputControl* m_pThirdGear = nullptr;
    TInputControl* m_pFourthGear = nullptr;
    TInputControl* m_pFifthGear = nullptr;
    TInputControl* m_pSixthGear = nullptr;
    TLinearTable* m_pSteeringCurve = nullptr; // owned
    uint8_t m_bForceFeedback = 0;
    // Analogue steering devices are read as keys.
    uint8_t m_bDigitalSteering = 0;

    // Force feedback. The unnamed gains are never read and keep their values.
    float m_FFMasterGain = 1.0f;
    float m_FFGainsA[3] = {2.0f, 0.0f, 1.0f};
    float m_FFVibrationGain = 1.0f;
    float m_FFGainsB[3] = {1.0f, 0.0f, 1.0f};
    float m_FFImpactGain = 1.0f;
    float m_FFGainsC[3] = {1.0f, 0.0f, 1.0f};
    float m_FFRoadGain = 1.0f;
    float m_FFGainsD[3] = {1.0f, 0.0f, 1.0f};
    uint8_t m_bEffectsCreated = 0;
    float m_FFTimeScale = 1.0f;
    TSpringEffect* m_pSpring = nullptr; // the effects are owned
    float m_SpringScale = 60.0f;
    TVibrationEffect* m_pVibration = nullptr;
    float m_VibrationMagnitudeScale = 150.0f;
    float m_VibrationPeriodScale = 10000000.0f;
    TDamperEffect* m_pDamper = nullptr;
    TConstantForceEffect* m_pConstantForce = nullptr;
    float m_AligningMinSpeed = 5.0f;
    float m_AligningMinYawRate = 4.0f;
    float m_ImpactMinSpeed = 5.0f;
    float m_AligningScale = 1000.0f;
    float m_ImpactScale = 200.0f;
    TFrictionEffect* m_pFriction = nullptr;
    float m_FrictionSpeedScale = 400.0f;

private:
    TInputControl** ActionField(int action);
    void ReleaseEffects();
};
