/*
 * Drives the player's car: each step turns the controls into throttle, brake, steering and gear,
 * then lets the car and the base driver act on them. Part damage is applied last, over what the
 * player asked for. Around this it watches the car's flight for a rewarded stunt and its position
 * for a fall out of the world. Recovery takes its pose from the trail recorded at the end of each
 * step. Many timers compare against the game clock, with 0 meaning that a moment has not been set.
 */
#include "vehicles/HumanDriver.h"

#include <cmath>
#include <numbers>

#include "Core/controls/GameControls.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetClient.h"
#include "Network/NetManager.h"
#include "Network/NetServer.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "library/car/CarGameValues.h"
#include "library/car/CarParts.h"
#include "library/collision/TCollisionHit.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "library/math/TFrame.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/CarControls.h"
#include "vehicles/PoseTrail.h"
#include "vehicles/TCamera.h"

namespace
{
// The player's car starts higher than the others and with this turn of its body pose.
constexpr float kPlayerLift = 21.5f;
constexpr float kPlayerTurnY = 0.9515152f;

constexpr float kRepairLatchWindow = 0.5f;
constexpr float kKeySteerRate = 5.0f;
constexpr float kKeySteerMax = 0.5f;
// The hand brake stops working when either rear brake is this damaged.
constexpr int32_t kHandBrakeDeadDamage = 60;
// A part has to be damaged beyond this before its faults can start; the excess over it sets their
// chance and length.
constexpr int32_t kFaultDamage = 40;
constexpr uint32_t kSoundFlags2D = 129;

constexpr float kOutsideWorldInterval = 2.0f;
// The world box reaches this much higher for the check (its top rises by twice this).
constexpr float kWorldTopMargin = 30.0f;
constexpr float kRecoverFadeRate = 0.1f;

constexpr float kStuntMinAirTime = 2.0f;
constexpr float kStuntMinGap = 10.0f;
constexpr float kStuntMaxTouchdownDelay = 0.3f;
constexpr float kStuntSettleTime = 0.5f;
// An up vector below -0.8 means the car is turned more than about 143 degrees from upright.
constexpr float kStuntUpsideDown = -0.8f;

bool IsDown(const TInputControl* c)
{
    return c && c->IsDown();
}
float ValueOf(const TInputControl* c)
{
    return c ? c->GetValue() : 0.0f;
}
// The control's change report (taken every time it is asked) with its down state.
bool NewPress(TInputControl* c)
{
    // HasChanged is asked first, so a release uses up the report as well, and asking twice in a
    // step would lose the press.
    return c && c->HasChanged() && c->IsDown();
}

PlayerInfo* LocalPlayerRecord()
{
    return g_pPlayerDB ? g_pPlayerDB->FindLocalPlayer() : nullptr;
}

bool RaceClockRunning()
{
    const RaceInfo* race = g_pBleakDB ? g_pBleakDB->m_pCurrentRace : nullptr;
    // Without a race there is no countdown to wait for, so the clock counts as running.
    return !race || race->m_bCountdownRunning;
}

// The free camera while it is the view; null while a car camera is.
const TFrame* ActiveFreeCamera()
{
    const TFrame* camera = kzGame::s_pFreeCamera;
    return camera && kzGame::s_pCurrentCamera == camera ? camera : nullptr;
}

// The game core's recover action; null without the game controls or a keyboard.
TInputControl* RecoverControl()
{
    return g_pGameControls ? g_pGameControls->GetAction(GAME_ACTION_RECOVER) : nullptr;
}

// What the network game allows its players (its option bits); nothing without the manager.
bool NetworkAllows(uint32_t bit)
{
    return g_pNetManager && (g_pNetManager->m_uGameOptionBits & bit) != 0;
}

bool WastedOption()
{
    const GameOptions* options = g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
    // The options' own default keeps a wasted car stopped.
    return options && options->m_bWastedOn;
}

// A fault's timer: while active (t > 0) it runs down over this step and answers true; when idle it
// may start with chance (damage - 40) x dt x startRate, for dt + 0.005 x durationScale x (damage - 40)
// x a random fraction.
bool RunFault(float& t, float dt, int32_t damage, float startRate, float durationScale)
{
    if (t > 0.0f)
    {
        // At damage 99 and above the last part of the run also answers true, where a lighter fault
        // ends one step earlier.
        if (t > dt || damage >= 99)
        {
            t -= dt;
            return true;
        }
        // Any value of 0 or less means idle, so the next call draws again.
        t = -dt;
        return false;
    }
    const int32_t r = rnd_Rand();
    // The left side runs from 0 to 100, so the right side is a percentage. Steering damage 90 at
    // dt 0.02 gives 50 x 0.02 x 0.0045 = 0.0045 percent for the step.
    if (float(r) * 100.0f / float(RND_MAX) < float(damage - kFaultDamage) * dt * startRate)
    {
        const int32_t r2 = rnd_Rand();
        // With steering damage 90 the fault lasts at most 0.005 x 25 x 50 = 6.25 beyond dt. This
        // call still answers false, so the effect begins with the next step.
        t = dt + 0.005f * durationScale * float(damage - kFaultDamage) * float(r2) / float(RND_MAX);
    }
    return false;
}
}  // namespace

HumanDriver::HumanDriver(CarControls* controls, int32_t kind, const char* descriptorName)
    : CarDriver(kind, descriptorName, false), m_pControls(controls)
{
    ResetFeelAndSoundState();
    ResetStuntTracking();
    m_LastStuntTime = 0.0f;
    m_RepairReleaseTime = 0.0f;
    m_OutsideWorldTimer = 0.0f;
    m_bIsPlayer = 1;
    m_RepairState = 0;
    m_bLaunchReady = 0;
    m_bControlsEnabled = 1;
    m_Car.Reset();
    if (TRigidBody* body = m_Car.m_pBody)
    {
        body->m_pose.pos.y += kPlayerLift;
        body->m_pose.q.y += kPlayerTurnY;
    }
    // One zeroed value per wheel, owned by this driver and freed in the destructor. A count of
    // zero or less gives an empty array.
    m_pWheelSurface = new float[size_t(m_Car.m_WheelCount > 0 ? m_Car.m_WheelCount : 0)]();
    // The player's car tracks its surface sound.
    for (int32_t& flag : m_Car.m_PlayerFlags)
        flag = 1;
    m_Car.LoadMortarTail();
}

HumanDriver::~HumanDriver()
{
    delete[] m_pWheelSurface;
    m_pWheelSurface = nullptr;
    m_Car.FreeMortarTail();
}

// The order matters: the world check may move the car, the controls must be set before the car
// steps, and the trail and the stunt test look at the result.
void HumanDriver::Update(float dt)
{
    if (m_Car.m_pBody)
        m_Car.m_pBody->Wake();
    CheckOutsideWorld(dt);
    // Time since the last gear change; ReadGearbox compares it with DRIVER_SHIFT_DELAY and sets it
    // back to 0 on a shift.
    m_GearChangeTimer += dt;
    if (m_bControlsEnabled)
        ReadControls(dt);
    m_Car.Update(dt);
    CarDriver::Update(dt);
    UpdateForceFeedback(dt);
    if (m_pTrail)
        m_pTrail->Update(dt);
    DetectStunt();
}

void HumanDriver::ResetStuntTracking()
{
    m_TouchdownTime = 0.0f;
    m_AirborneEndTime = 0.0f;
    m_AirborneStartTime = 0.0f;
    m_UpsideDownMoment = 0.0f;
    m_StuntSpare = 0.0f;
}

// Follows one jump over many steps. The car must spin in the air, pass upside down, land on all
// four wheels and stay on them before the bonus is paid. Example: spin starts at 10.0, upside down
// at 11.2, first wheels touch at 12.2, all four at 12.25, paid once 12.75 has passed.
void HumanDriver::DetectStunt()
{
    const TRigidBody* body = m_Car.m_pBody;
    if (!body)
        return;
    const float now = g_CarGameValues.fGameTime;
    const Vec3& w = body->m_angularVelocity;
    const Mat33& inertia = body->m_inertia;
    // The limit on spin falls as inertia rises. About x it is 1.0 at zero inertia and 0.5 at an
    // inertia of 3.3; about z it is 0.5 at an inertia of 0.44.
    const bool spinning = (inertia.m[0][0] + 3.3f) * 0.5f * std::fabs(w.x) > 1.65f ||
                          (inertia.m[2][2] + 0.44f) * 0.5f * std::fabs(w.z) > 0.22f;
    m_StuntSpare = 0.0f;

    const auto abandon = [this] {
        m_AirborneStartTime = 0.0f;
        m_AirborneEndTime = 0.0f;
        m_TouchdownTime = 0.0f;
        m_UpsideDownMoment = 0.0f;
    };

    if (m_Car.m_WheelsTouching < 4)
    {
        // Losing a wheel during the settling time starts that time again.
        m_TouchdownTime = 0.0f;
        if (m_Car.m_WheelsTouching == 0 && spinning)
        {
            if (m_AirborneStartTime == 0.0f)
                m_AirborneStartTime = now;
            Vec3 up;
            body->m_pose.Rotate(&up, Vec3{0.0f, 1.0f, 0.0f});
            if (up.y < kStuntUpsideDown)
                m_UpsideDownMoment = now;
        }
        else
        {
            // Moves on while the car is partly down or in the air without spin, so it holds the
            // last such moment before the landing is complete.
            m_AirborneEndTime = now;
        }
        return;
    }

    // A car that went from its spin straight onto four wheels never passed the branch above, so
    // its flight ends now.
    if (m_AirborneEndTime == 0.0f)
        m_AirborneEndTime = now;
    // The jump is dropped if no spin was seen, the last bonus is 10 or less ago, the flight was
    // shorter than 2, or the upside-down moment falls outside the flight.
    if (m_AirborneStartTime == 0.0f || now - m_LastStuntTime <= kStuntMinGap ||
        m_AirborneEndTime - m_AirborneStartTime < kStuntMinAirTime || m_UpsideDownMoment < m_AirborneStartTime ||
        m_UpsideDownMoment > m_AirborneEndTime)
    {
        abandon();
        return;
    }
    if (m_TouchdownTime == 0.0f)
    {
        // The end of the flight can lie this far back when the car bounced into a new spin after
        // it; such a landing does not count.
        if (now - m_AirborneEndTime >= kStuntMaxTouchdownDelay)
            abandon();
        else
            m_TouchdownTime = now;
        return;
    }
    if (now - m_TouchdownTime <= kStuntSettleTime)
        return;

    // The credits do not depend on the message: a missing text or HUD only leaves out the popup.
    if (PlayerInfo* player = LocalPlayerRecord())
        player->AddCredits(diff_Value(g_DifficultyTables.CunningStuntBonus), false);
    const TString& text = GetBonusString(CAR_BONUS_CUNNINGSTUNT);
    if (text.IsEmpty())
        dbg_Printf("Big time error, couldn't find the cunning stunt text string.\n");
    else if (g_pHudMessages)
        g_pHudMessages->AddPopupText(text.c_str());
    m_LastStuntTime = now;
    // Clearing the jump keeps the same landing from being paid again in the next step.
    abandon();
}

float HumanDriver::ReadSteering(float dt)
{
    CarControls& c = *m_pControls;
    if (c.m_pRight && c.m_pRight->IsAxis() && !c.m_bDigitalSteering)
    {
        // Each direction goes through the curve on its own and the left is subtracted, so equal
        // values on both cancel out.
        float steer = c.SteeringCurve(ValueOf(c.m_pRight)) - c.SteeringCurve(ValueOf(c.m_pLeft));
        if (m_Car.m_bCustomSteering)
            steer *= 0.5f;
        return steer;
    }
    // Keys: ease towards the held side, and back to the centre (without crossing it) when none is.
    float& s = m_KeyboardSteer;
    // The share of the distance that remains after this step, which makes the easing independent
    // of the step length. With right held from 0 and dt 0.1, e is about 0.607 and the steering
    // reaches about 0.197.
    const float e = std::exp(-kKeySteerRate * dt);
    const bool right = IsDown(c.m_pRight);
    const bool left = IsDown(c.m_pLeft);
    if (right && !left)
        s = kKeySteerMax - e * (kKeySteerMax - s);
    else if (left && !right)
        s = e * (s + kKeySteerMax) - kKeySteerMax;
    else if (!left && !right)
    {
        // Going back to the centre aims at the opposite limit and stops at 0, so the centre is
        // reached exactly instead of only approached. With both keys held, none of the branches
        // runs and the value stays.
        if (s > 0.0f)
        {
            s = e * (s + kKeySteerMax) - kKeySteerMax;
            if (s < 0.0f)
                s = 0.0f;
        }
        else if (s < 0.0f)
        {
            s = kKeySteerMax - e * (kKeySteerMax - s);
            if (s > 0.0f)
                s = 0.0f;
        }
    }
    return s;
}

void HumanDriver::ReadGearbox(float a, float b)
{
    CarControls& c = *m_pControls;
    TCar& car = m_Car;
    const int32_t limit = c.m_GearLimit;

    // The gear controls' new presses, asked once each in this step.
    TInputControl* const selectors[7] = {c.m_pReverseGear, c.m_pFirstGear, c.m_pSecondGear, c.m_pThirdGear,
                                         c.m_pFourthGear, c.m_pFifthGear, c.m_pSixthGear};
    // From gear limit - 1 upwards the automatic shift takes over even in manual mode, but it may
    // not drop the car below limit - 1.
    const auto topUp = [&] {
        if (car.m_Gear >= limit - 1)
        {
            AutoShift();
            if (car.m_Gear < limit - 1)
                car.m_Gear = limit - 1;
        }
    };

    if (c.m_bAutoReverse)
    {
        // The third wheel tells whether the car still rolls backwards; a car with fewer reads 0.
        const float spin = car.m_WheelCount > 2 ? car.m_pWheels[2].m_Spin : 0.0f;
        // In reverse the pedals change roles: the brake control drives the car backwards and the
        // accelerator slows it. The car goes into first only when the accelerator is pressed
        // harder and the wheel no longer rolls backwards.
        if (car.m_Gear == 0)
        {
            car.m_Brake = a;
            car.m_Throttle = b;
            if (a > b && spin >= 0.0f)
            {
                car.m_Gear = 1;
                car.m_Throttle = ValueOf(c.m_pAccelerate);
                car.m_Brake = ValueOf(c.m_pBrake);
            }
        }
        else
        {
            car.m_Throttle = a;
            car.m_Brake = b;
            // The mirror case: braking harder than accelerating selects reverse once the wheel no
            // longer turns forwards, so a moving car brakes first.
            if (b > a && spin <= 0.0f)
            {
                car.m_Gear = 0;
                car.m_Brake = ValueOf(c.m_pAccelerate);
                car.m_Throttle = ValueOf(c.m_pBrake);
            }
        }
        if (c.m_bAutomatic)
        {
            AutoShift();
        }
        else if (m_GearChangeTimer > DRIVER_SHIFT_DELAY)
        {
            if (NewPress(c.m_pGearUp) && car.m_Gear < limit - 1 && car.m_Gear < car.m_GearCount - 1)
            {
                ++car.m_Gear;
                m_GearChangeTimer = 0.0f;
            }
            // Stops at gear 1, because in this mode reverse is reached through the brake and not
            // through the gear key.
            if (NewPress(c.m_pGearDown) && car.m_Gear > 1)
            {
                --car.m_Gear;
                m_GearChangeTimer = 0.0f;
            }
            // First to sixth: gears 2 to 7.
            for (int32_t i = 1; i < 7; ++i)
            {
                const int32_t gear = i + 1;
                if (NewPress(selectors[i]) && gear < limit - 2)
                    car.m_Gear = gear;
            }
            topUp();
        }
        return;
    }

    car.m_Throttle = a;
    car.m_Brake = b;
    if (c.m_bAutomatic)
    {
        AutoShift();
        // Both reports are taken before the delay is tested, so a press that comes too early is
        // dropped and not kept for later. Here the keys only switch between reverse and gear 1.
        const bool up = NewPress(c.m_pGearUp);
        const bool down = NewPress(c.m_pGearDown);
        if (up && car.m_Gear == 0 && m_GearChangeTimer > DRIVER_SHIFT_DELAY)
        {
            car.m_Gear = 1;
            m_GearChangeTimer = 0.0f;
        }
        else if (down && car.m_Gear != 0 && m_GearChangeTimer > DRIVER_SHIFT_DELAY)
        {
            car.m_Gear = 0;
            m_GearChangeTimer = 0.0f;
        }
        return;
    }
    if (NewPress(c.m_pGearUp) && car.m_Gear < limit - 1)
    {
        ++car.m_Gear;
        m_GearChangeTimer = 0.0f;
    }
    // Without automatic reverse the down key may go all the way to gear 0.
    if (NewPress(c.m_pGearDown) && car.m_Gear > 0)
    {
        --car.m_Gear;
        m_GearChangeTimer = 0.0f;
    }
    // Reverse and first to sixth: gears 0 to 6 (so first is neutral).
    for (int32_t gear = 0; gear < 7; ++gear)
        if (NewPress(selectors[gear]) && gear < limit)
            car.m_Gear = gear;
    topUp();
}

void HumanDriver::ApplyFaults(float dt)
{
    TCar& car = m_Car;
    const int32_t* damage = car.m_Damage.m_PartDamage;

    const int32_t steering = damage[CARPART_STEERING];
    // The damage test comes first, so a part at 40 or below neither draws a random number nor
    // moves its timer.
    if (steering > kFaultDamage && RunFault(m_SteerFaultTimer, dt, steering, 0.0045f, 25.0f))
        car.m_Steer = -car.m_Steer;

    const int32_t gearbox = damage[CARPART_TRANSMISSION];
    if (gearbox > kFaultDamage && RunFault(m_GearFaultTimer, dt, gearbox, 0.006f, 50.0f))
    {
        // Forced again in each step of the fault, after ReadGearbox, so the player cannot shift
        // out of it.
        car.m_Gear = 1;
        m_GearChangeTimer = 0.0f;
    }

    const int32_t brakes = damage[CARPART_LF_BRAKE] + damage[CARPART_RF_BRAKE] + damage[CARPART_LR_BRAKE] +
                           damage[CARPART_RR_BRAKE];
    // An arithmetic shift, not a division: it rounds towards minus infinity. The product is taken
    // wider than a float, so that an average of 55 (45 x 0.02 just above 0.9 there) still brakes fully.
    const double fade = double(100 - (brakes >> 2)) * double(0.02f);
    // An average brake damage of 70 leaves 60 percent of the brake. Only an average above 100
    // makes the factor negative, and it is then taken as 0.
    if (fade <= double(0.9f))
        car.m_Brake *= fade < 0.0 ? 0.0f : float(fade);
}

void HumanDriver::ReadControls(float dt)
{
    if (!m_pControls)
        return;
    CarControls& c = *m_pControls;
    TCar& car = m_Car;
    const bool network = g_GameDataSettings.bNetworkGame;
    const float now = g_CarGameValues.fGameTime;

    if (!m_bDoorSampleLooked)
    {
        m_DoorOpenSample = Sound_FindSample("DOOROPEN");
        m_bDoorSampleLooked = true;
    }

    // A wasted car can still be driven only outside network play, and only when both the game's
    // flag and the option permit it. Otherwise the pedals and hand brake are released and nothing
    // else is read.
    if (car.m_Damage.m_bWasted && !(!network && kzGame::s_bWastedDriving && WastedOption()))
    {
        car.m_Throttle = 0.0f;
        car.m_Brake = 0.0f;
        car.m_bHandbrake = 0;
        return;
    }

    if (!RaceClockRunning() && !m_bLaunchReady)
    {
        // A ratio of 0 in gear 1 shows that it is neutral. Only then may the engine be revved
        // before the start, since the car cannot move.
        if (car.m_pGearRatios && car.m_GearCount > 1 && car.m_pGearRatios[1] == 0.0f)
        {
            car.m_Gear = 1;
            car.m_Throttle = IsDown(c.m_pAccelerate) ? 1.0f : ValueOf(c.m_pAccelerate);
        }
        // Takes effect from the next step: the launch flag then lets the full controls through
        // although the clock is not running.
        if (IsDown(c.m_pWheelSpin))
            m_bLaunchReady = 1;
        return;
    }

    if (network)
        NetworkTick(dt);

    if (NewPress(RecoverControl()))
    {
        const TFrame* freeCamera = ActiveFreeCamera();
        if (network)
        {
            // A network recovery is only requested here, if the game's options permit it and the
            // free camera is not the view.
            if (NetworkAllows(NET_RECOVER) && !freeCamera)
                RequestRecover();
        }
        else if (freeCamera)
        {
            // Facing away from the camera's view: turned by half a turn about the vertical.
            Pose camera;
            freeCamera->GetPose(&camera);
            Pose pose = camera;
            const Quat halfTurn{0.0f, 1.0f, 0.0f, 0.0f};
            quat_Multiply(&pose.q, halfTurn, camera.q);
            SetPose(pose);
        }
        else if (PlayerInfo* player = LocalPlayerRecord())
        {
            player->Recover(0);
        }
    }

    const bool repairDown = IsDown(c.m_pRepair);
    if (kzGame::s_bRepairsDisabled)
    {
        // Shown on the step the key goes down, not for as long as it is held.
        if (repairDown && !m_bRepairWasDown && g_pHudMessages)
        {
            const TString& text = GetBonusString(CAR_BONUS_REPAIRSDISABLED);
            g_pHudMessages->AddTickerMessage(text.c_str());
        }
    }
    m_bRepairWasDown = repairDown;
    if (!kzGame::s_bRepairsDisabled && (!network || NetworkAllows(NET_REPAIR)))
    {
        if (repairDown)
        {
            // A second press within 0.5 of the last release gives state 2. Released at 10.0,
            // pressed at 10.3 and let go at 10.4, it stays 2, as a release clears only state 1.
            // Held past 10.5 it falls back to 1 and ends on release.
            m_RepairState = now - kRepairLatchWindow < m_RepairReleaseTime ? 2 : 1;
        }
        else if (m_RepairState == 1)
        {
            m_RepairState = 0;
            m_RepairReleaseTime = now;
        }
    }

    car.m_Steer = ReadSteering(dt);

    float b = ValueOf(c.m_pBrake);
    float a = ValueOf(c.m_pAccelerate);
    // Reversed controls swap the pedals and the steering sign before the gearbox sees them, so its
    // reverse logic works on the swapped values.
    if (m_bControlsReversed)
    {
        const float t = a;
        a = b;
        b = t;
        car.m_Steer = -car.m_Steer;
    }
    ReadGearbox(a, b);

    car.m_bHandbrake = IsDown(c.m_pHandBrake) && car.m_Damage.m_PartDamage[CARPART_LR_BRAKE] < kHandBrakeDeadDamage &&
                               car.m_Damage.m_PartDamage[CARPART_RR_BRAKE] < kHandBrakeDeadDamage
                           ? 1
                           : 0;
    car.m_bHandbrake2 = IsDown(c.m_pWheelSpin) ? 1 : 0;

    if (NewPress(c.m_pDoors))
    {
        SendSoundMsg2D(m_DoorOpenSample, 1.0f, kSoundFlags2D, 0.0f, -1);
        m_bDoorRequest = 1;
    }

    // Must stay last: the faults change the steering, gear and brake set above, and an earlier
    // call would be overwritten.
    ApplyFaults(dt);
}

void HumanDriver::Recover(const Pose* pose)
{
    // The car is about to jump to another place, so a flight in progress must not count towards a
    // stunt.
    ResetStuntTracking();
    if (pose)
    {
        SetPose(*pose);
    }
    else
    {
        Pose found;
        // If the trail offers no pose the car stays where it is, but the fade and the camera snap
        // still take place.
        if (FindRecoveryPose(&found))
            SetPose(found);
        FadeIn(kRecoverFadeRate);
    }
    if (TCamera::s_pGameCamera)
        TCamera::s_pGameCamera->SnapBehindTarget();
}

bool HumanDriver::FindRecoveryPose(Pose* out)
{
    if (!m_pTrail)
        return false;
    const TRigidBody* body = m_Car.m_pBody;
    Pose pose;
    // Pop takes poses off the trail, so a blocked one is gone for later calls as well.
    while (m_pTrail->Pop(&pose))
    {
        bool ownSpot = false;
        if (body && body->m_pShape)
        {
            // A pose near the car's present place is accepted untested, because the test could
            // find the car itself. Near means within the half diagonal of its box: half extents 1,
            // 0.5 and 2 give about 2.29.
            const Vec3 d = pose.pos - body->m_pose.pos;
            ownSpot = d.Length() < body->m_pShape->m_localBox.half.Length();
        }
        if (ownSpot || !IsRecoverySpotBlocked(pose))
        {
            *out = pose;
            return true;
        }
    }
    return false;
}

bool HumanDriver::IsRecoverySpotBlocked(const Pose& pose) const
{
    const TRigidBody* body = m_Car.m_pBody;
    if (!body || !body->m_pShape)
        return false;
    const AABox& box = body->m_pShape->m_localBox;
    const Vec3 centre = pose.pos + box.centre;
    // One line between two opposite corners of the box stands in for its volume. The box is placed
    // at the pose without the pose's rotation.
    const TCollisionHit hit = TDynamics::FindNearestBodyHit(centre + box.half, centre - box.half);
    return hit.m_kind != COL_HIT_NONE;
}

void HumanDriver::CheckOutsideWorld(float dt)
{
    if (m_OutsideWorldTimer <= kOutsideWorldInterval || kzGame::s_iGameState != GAMESTATE_INGAME)
    {
        m_OutsideWorldTimer += dt;
        return;
    }
    m_OutsideWorldTimer = 0.0f;
    const TRigidBody* body = m_Car.m_pBody;
    if (!body)
        return;
    AABox world = TStaticCollision::GetWorldBounds();
    // Raising centre and half extent by the same amount leaves the floor where it was, so a car
    // that falls through is still noticed.
    world.centre.y += kWorldTopMargin;
    world.half.y += kWorldTopMargin;
    const AABox car{body->m_renderPose.pos, Vec3{0.1f, 0.1f, 0.1f}};
    if (car.Overlaps(world))
        return;
    Recover(nullptr);
    // In a network game the others are told of the recovery too: each machine reports its own car.
    PlayerInfo* local = kzGame::s_pLocalPlayer;
    if (local == nullptr || local->m_pVehicle != this)
        return;
    // A cast of a null node gives null, so without a network nothing is sent.
    if (auto* client = dynamic_cast<NetClient*>(g_pNetNode))
        client->SendRecover(local);
    else if (auto* server = dynamic_cast<NetServer*>(g_pNetNode))
        server->SendRecover(local);
}
