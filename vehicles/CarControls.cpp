/*
 * Registers the player's car actions with the input manager and keeps what goes with them: gearbox
 * options, steering response and force-feedback effects. The constructor walks one table of keys,
 * stores each returned control in the member ActionField names, then builds the steering table and
 * reads the force-feedback option. It makes no effects: CreateForceFeedback does that, using the
 * right-steering control registered here. m_bForceFeedback decides whether effects are wanted,
 * m_bEffectsCreated whether they have been made.
 */
#include "vehicles/CarControls.h"

#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TLinearTable.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/input/TForceEffect.h"
#include "library/input/TInputManager.h"

// The index ties each row to the entry at the same place in ActionField's list, so a new or moved
// action must change in both: row 4, CONTROLS_HAND_BRAKE, fills m_pHandBrake.
const TCarControlAction g_CarControlActions[CAR_CONTROL_ACTION_COUNT] = {
    {"CONTROLS_ACCELERATE", 200},   {"CONTROLS_BRAKE", 208},       {"CONTROLS_LEFT", 203},
    {"CONTROLS_RIGHT", 205},        {"CONTROLS_HAND_BRAKE", 57},   {"CONTROLS_WHEEL_SPIN", 44},
    {"CONTROLS_GEAR_UP", 16},       {"CONTROLS_GEAR_DOWN", 17},    {"CONTROLS_REPAIR", 14},
    {"CONTROLS_DOORS", 32},         {"CONTROLS_REVERSE_GEAR", 11}, {"CONTROLS_FIRST_GEAR", 2},
    {"CONTROLS_SECOND_GEAR", 3},    {"CONTROLS_THIRD_GEAR", 4},    {"CONTROLS_FOURTH_GEAR", 5},
    {"CONTROLS_FIFTH_GEAR", 6},     {"CONTROLS_SIXTH_GEAR", 7},
};

namespace
{
const GameOptions* Options()
{
    return g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
}
} // namespace

TInputControl** CarControls::ActionField(int action)
{
    // Rebuilt on each call because it holds addresses inside this object. The order is that of the
    // action table, not of the member declarations, and action must lie in 0 to 16.
    TInputControl** const fields[CAR_CONTROL_ACTION_COUNT] = {
        &m_pAccelerate, &m_pBrake,      &m_pLeft,       &m_pRight,      &m_pHandBrake, &m_pWheelSpin,
        &m_pGearUp,     &m_pGearDown,   &m_pRepair,     &m_pDoors,      &m_pReverseGear, &m_pFirstGear,
        &m_pSecondGear, &m_pThirdGear,  &m_pFourthGear, &m_pFifthGear,  &m_pSixthGear,
    };
    return fields[action];
}

CarControls::CarControls(TInputManager* inputManager) : m_pInputManager(inputManager)
{
    // The game controls have opened the page; without it the actions go by their keys.
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    for (int i = 0; i < CAR_CONTROL_ACTION_COUNT; ++i)
    {
        const TCarControlAction& a = g_CarControlActions[i];
        // A named local, so that the characters passed on stay valid until AddControl returns.
        const TString text = TStringsDatabase::FindText(page, a.textKey);
        *ActionField(i) = m_pInputManager ? m_pInputManager->AddControl(a.scancode, text.IsEmpty() ? a.textKey : text.c_str(),
                                                                        true, false)
                                          : nullptr;
    }

    // The points step by 0.1 in single precision while below 1, which gives nine between the ends.
    m_pSteeringCurve = new TLinearTable(CAR_STEERING_CURVE_POINTS);
    m_pSteeringCurve->Insert(0.0f, 0.0f);
    // The curve is x * (0.1 + 0.9x), which softens small steering movements: 0.1 gives 0.019 and
    // 0.5 gives 0.275. The end points are inserted separately so that both are exact.
    for (float x = 0.1f; x < 1.0f; x += 0.1f)
        m_pSteeringCurve->Insert(x, x * (1.0f - (1.0f - x) * 0.9f));
    m_pSteeringCurve->Insert(1.0f, 1.0f);

    ReadForceFeedbackOption();
}

CarControls::~CarControls()
{
    ReleaseEffects();
    delete m_pSteeringCurve;
}

void CarControls::ReleaseEffects()
{
    delete m_pConstantForce;
    delete m_pVibration;
    delete m_pFriction;
    delete m_pSpring;
    delete m_pDamper;
    // Nulled so that a second release, such as the destructor's after a reset, deletes null
    // pointers, which does nothing.
    m_pConstantForce = nullptr;
    m_pVibration = nullptr;
    m_pFriction = nullptr;
    m_pSpring = nullptr;
    m_pDamper = nullptr;
}

void CarControls::CreateForceFeedback()
{
    if (!m_bForceFeedback)
        return;
    if (!m_bEffectsCreated)
    {
        // Steering left and right share the wheel's axis: either control names the device.
        m_pConstantForce = new TConstantForceEffect(m_pRight);
        m_pVibration = new TVibrationEffect(m_pRight);
        m_pFriction = new TFrictionEffect(m_pRight);
        m_pSpring = new TSpringEffect(m_pRight);
        m_pDamper = new TDamperEffect(m_pRight);
        m_bEffectsCreated = 1;
    }
    m_pSpring->Update(5000);
    m_pVibration->Update(0, 0, true);
    m_pFriction->Update(0, true, true);
    m_pConstantForce->Update(0, true);
    m_pDamper->Update(0, true);
}

void CarControls::ResetForceFeedback()
{
    ReleaseEffects();
    ReadForceFeedbackOption();
    // The flag must drop between release and creation: left at 1, CreateForceFeedback would skip
    // making the effects and call Update through null pointers. If the option is now off it stays
    // 0, so a later call can still make them.
    m_bEffectsCreated = 0;
    CreateForceFeedback();
}

TInputCarOptions CarControls::GetFileOptions() const
{
    TInputCarOptions o;
    o.m_bAutomatic = m_bAutomatic;
    o.m_bAutoReverse = m_bAutoReverse;
    o.m_HighestGear = m_GearLimit;
    o.m_bGamepad = m_bDigitalSteering;
    return o;
}

void CarControls::SetFileOptions(const TInputCarOptions& options)
{
    m_bAutomatic = options.m_bAutomatic;
    m_bAutoReverse = options.m_bAutoReverse;
    m_GearLimit = options.m_HighestGear;
    m_bDigitalSteering = options.m_bGamepad;
}

void CarControls::SetForceFeedbackStrengths(const float strengths[4])
{
    m_FFMasterGain = strengths[0];
    m_FFVibrationGain = strengths[1];
    m_FFImpactGain = strengths[2];
    m_FFRoadGain = strengths[3];
}

void CarControls::ReadForceFeedbackOption()
{
    const GameOptions* options = Options();
    m_bForceFeedback = !options || options->m_bCtrlForceFeedbackOn ? 1 : 0;
}

float CarControls::SteeringCurve(float magnitude) const
{
    return m_pSteeringCurve->Evaluate(magnitude);
}
